#pragma once

#include <QIcon>

// How the desktop knows this program: the icon its windows carry and the desktop entry they belong
// to, so title bars, task bars and Wayland docks show the icon and group the windows with the menu
// entry.

// Base name of the installed desktop entry, share/applications/setup-zelvo.desktop.
inline constexpr char DESKTOP_FILE_NAME[] = "setup-zelvo";

// The application icon in every rendered size, from the resources compiled into the program.
QIcon app_icon();

// Gives the application object the icon (for every window and dialog) and the desktop file name.
// Call it once the application object exists.
void apply_app_identity();
