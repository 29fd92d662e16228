#pragma once
// The main window's system hot keys: the mail commands bound to the ids of
// the program's hot-key list, the keys of the settings loaded into it, and
// the grabs of the display. Bind runs once the window is set up, Release
// when it goes.

void BindMainHotKeys();
void ReleaseMainHotKeys();
