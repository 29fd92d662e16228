#pragma once
// Small pieces of the configuration: the default OpenPGP key-ring files, the
// colours of the message header pane, the collapsed sections of the account
// information view, the path-list form of older settings, the default font
// size of the folder tree.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/data_container.h"

// ---- OpenPGP key rings ----

// The three process-wide key-ring paths; empty until GetPgpKeyringFiles fills them.
struct TPgpKeyringFiles {
  std::u16string PubRing, SecRing, RandSeed;
};
TPgpKeyringFiles &PgpKeyringFiles();
// Fills the paths that are still empty, in one folder: $PGPPATH when it
// names an existing folder owned by this user, else the working directory
// when it exists, else the program's folder when it exists. When the public
// ring does not exist it is created, empty (no key ships with the program),
// as a new file that never replaces one.
void GetPgpKeyringFiles();

// ---- header pane colours ----

// The colours of the message header pane: value 10000 + i of the viewer and
// 20000 + i of the editor, for i from 0 to 9, all 0x20000000 (the default
// colour) at start. nullptr before the start-up step made it and after the
// shutdown step freed it.
TDataContainer *HeaderPaneColors();
inline constexpr std::int32_t kViewerHeaderColorBase = 10000;
inline constexpr std::int32_t kEditorHeaderColorBase = 20000;
inline constexpr int kHeaderColorCount = 10;
// The start-up and shutdown steps: makes the container with its defaults and
// chooses the folder tree's default font size; frees the container.
void InitializeMHColors();
void FinalizeMHColors();

// The folder tree's default font size: 9, or 11 on a system with a touch screen ready for input.
int FolderTreeDefaultFontSize();

// What the header-pane step asks of the windows: whether a touch screen is
// ready for input (Qt's input devices; without a display there is none).
struct TConfigItemHooks {
  std::function<bool()> TouchScreenReady = [] { return false; };
};
TConfigItemHooks &ConfigItemHooks();

// ---- account information view ----

// Removes the section id from the collapsed set when it is there, otherwise
// adds it; an empty id adds nothing. Ids compare without regard to case.
void ToggleInfoSection(const std::u16string &ID);
// True when the id is not in the collapsed set (or there is no set yet).
bool IsInfoSectionVisible(const std::u16string &ID);
// The collapsed set as the settings store it (sorted, one id a line), and its loading.
std::u16string CollapsedInfoSectionsText();
void SetCollapsedInfoSectionsText(const std::u16string &Text);

// ---- path lists ----

// The paths of a text holding one path a line, each with its path macro,
// joined with "*".
std::u16string PathsToMacroList(const std::u16string &Lines);
