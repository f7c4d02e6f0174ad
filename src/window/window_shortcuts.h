#pragma once

class MainWindow;

// The window's keys: Ctrl+Q closes it (asking first, as closing does while an upload or a test
// holds the link), F5 refreshes the port list while its button may be pressed, F1 opens the About
// box. Shortcuts of the window, not actions: the Help menu keeps its one entry, and no label gains
// a mnemonic.
void install_window_shortcuts(MainWindow &window);
