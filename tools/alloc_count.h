#pragma once

// Counts the heap allocations the threads of this process make, for the benchmark that reports the
// simulated device's allocations per request. Linking alloc_count.cpp puts counting wrappers in
// front of the C library's allocator (malloc and its family, which operator new and Qt's
// containers end in); they count only between start() and stop(), so that the process's figures
// are untouched otherwise.
namespace alloc_count {

// Counts from now on every allocation made on any thread but the calling one.
void start();
// Stops counting; the allocations counted since start().
unsigned long long stop();

} // namespace alloc_count
