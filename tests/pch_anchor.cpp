// The translation unit that the tests' precompiled headers are built with; it has nothing of its own.
