#pragma once
// Makes the program the desktop's handler of "mailto:" links: a desktop entry
// "pellam.desktop" for the running program in the user's applications folder
// ($XDG_DATA_HOME/applications), chosen as the default with xdg-mime. No
// system folder is touched.

#include <string>

// 0 installed, 1 the running program cannot be found, 2 the user's desktop
// entry cannot be written, 3 xdg-mime failed or is missing.
int InstallMailtoHandler();

// The text of the desktop entry that starts Program with the link ("%u").
std::string MailtoDesktopEntry(const std::string &Program);
// The user's applications folder: $XDG_DATA_HOME (an absolute path) or
// ~/.local/share, then "/applications".
std::string UserApplicationsDir();
