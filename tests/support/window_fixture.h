#pragma once

#include <QString>

class MainWindow;

// Drives the main window the way a user does, and checks that what it shows matches its link.
namespace window_fixture {

// The port list is not editable: the path is added as an entry, as a refresh would.
void select_port(MainWindow &window, const QString &port);

// Selects the port and clicks Connect; returns when the connect sequence has ended.
void click_connect(MainWindow &window, const QString &port);

// Whether the window is in its Connected state (link open, toolbar, watchdog, form, tabs).
bool looks_connected(MainWindow &window);

// Empty when the window is settled and consistent: either fully Connected or fully
// Disconnected, no upload or test claiming the link, no modal dialog open. Otherwise a sentence
// naming the first mismatch, for the test's failure message.
QString state_mismatch(MainWindow &window);

} // namespace window_fixture
