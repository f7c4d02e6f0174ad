#pragma once

#include <QIcon>

// How the desktop knows this program: the icon its windows carry and the desktop entry they belong
// to, so title bars, task bars and Wayland docks show the icon and group the windows with the menu
// entry.

// Base name of the installed desktop entry, share/applications/setup-zelvo.desktop.
inline constexpr char DESKTOP_FILE_NAME[] = "setup-zelvo";

// The application icon in every rendered size, from the resources compiled into the program.
QIcon app_icon();

// Names the desktop entry that the application's windows belong to. Call it once the application
// object exists. (The icon is the main window's own; its dialogs show it through their parent.)
void set_app_desktop_file_name();
