#pragma once
// What the tag manager gives the message list and the preferences: the tag
// labels and colour-group looks of the list's rows, and the tags page's view
// of the tags.

#include <string>
#include <vector>

class TMsgListColumns;

// Gives message records, filter conditions, content loaders, tag actions, the
// list pane and the organizer's clock the tag manager (the step
// "InitTagmanager" does, once the manager exists).
void InstallTagHooks();

// Gives a message list's columns the tags' labels (two alternating styles,
// each tag's own colours) and the rows' colour-group looks.
void ConnectMsgListColumns(TMsgListColumns &Columns);

// The tags the manager knows, sorted by name; a tag name made known; the
// tags removed (one a line); the tag settings read again, and with
// Redisplay every message list's messages drawn anew.
std::vector<std::u16string> PrefTagNames();
void PrefRegisterTag(const std::u16string &Name);
void PrefRemoveTags(const std::u16string &Names);
void PrefTagSettingsChanged(bool Redisplay);
