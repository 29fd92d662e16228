#pragma once
// The two payloads whose content the archives define themselves: the hot
// keys (a count, then pairs of command identifier and key code) and the
// editor settings (tagged values in a fixed order, ended by the tag
// 0x7FFFFFFF and the byte 1). Numbers are variable-length unsigned integers
// (WriteVarUInt), texts UTF-8 behind their length.

#include <vector>

#include "config/window_layout.h"
#include "foundation/streams.h"

// Writes the hot keys of Keys.
void WriteHotKeys(TStream &S, const std::vector<THotkeyItemConfig> &Keys);
// Reads a hot-key payload into Keys: 0 when it was whole, 1 when it was cut
// short or counts more keys than it holds (Keys is then left empty).
int ReadHotKeys(TStream &S, std::vector<THotkeyItemConfig> &Keys);
// Writes the editor settings, colours and styles and the quoting values the
// editor uses, as the program holds them now.
void WriteEditorSettings(TStream &S);
// Reads an editor payload into the editor settings, colours and quoting
// values: 0 when it was whole (the end tag and its byte), 1 when it was cut
// short, a value did not fit or a tag is unknown; nothing changes then.
int ReadEditorSettings(TStream &S);
