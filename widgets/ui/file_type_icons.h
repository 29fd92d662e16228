#pragma once
// The icons of file types by file name extension, as the desktop's icon
// theme draws them: the one list that attachment lists take their icons
// from. Each icon holds every size the theme has, so one index serves the
// large and the small view. Main thread.

#include <QIcon>

#include <string>

// Appends the icon of the file type that Ext names (with its dot: ".pdf")
// to the list; false, and nothing appended, when the extension names no
// known file type or the theme has no icon for it.
bool AddFileTypeIcon(const std::u16string &Ext);
// The icon at Index, in the order the icons were added; a null icon when
// there is none.
QIcon FileTypeIcon(int Index);
