#pragma once

#include <functional>

class QAbstractButton;
class QWidget;

// The window's keys: Ctrl+Q closes it (asking first, as closing does while an upload or a test
// holds the link), F5 presses the refresh button while it may be pressed, F1 runs `show_about`.
// Shortcuts of the window, not actions: the Help menu keeps its one entry, and no label gains a
// mnemonic.
void install_window_shortcuts(QWidget &window, QAbstractButton &refresh_btn, const std::function<void()> &show_about);
