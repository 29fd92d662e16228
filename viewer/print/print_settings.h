#pragma once
// The print settings: the margins, the print template that frames a
// message, the fonts and colours of text, preformatted text, quotes and
// links, the page-number line and the viewer profile of printouts. They are
// values 701-727 of a TMsgPrintControl (model/folder_settings.h), read and
// written here by name; a value never stored reads as its default. The
// global settings live in the print settings file (section "Print"), older
// folder records carry a folder's settings as one stored block.

#include <cstdint>
#include <string>

#include "config/config_db_items.h"
#include "model/folder_settings.h"

namespace viewer {

namespace prnv {
enum : std::int32_t {
  Unit = 701, DefColor, DefFont, DefPre, DefSize, DefStyle, HColor, MBottom, MLeft, MRight, MTop, NumAlign,
  Numbers, NumColor, NumFont, NumOnTop, NumSize, NumStyle, NumTemplate, NumUseTemplate, QColor, QFont, QSize,
  QStyle, OldTemplate, Template, VProfileID
};
}  // namespace prnv

// The alignments of the page-number line (any other value centres it).
constexpr std::int32_t alNone = 0, alLeft = 3, alRight = 4;
// The viewer profiles a printout may name besides a stored one.
constexpr std::int32_t kCurrentViewerProfile = -1, kGenericViewerProfile = 0;

// One getter and setter per setting. Colours are 0x00BBGGRR, font styles
// the TFontStyle bits, margins inches; _Unit is the unit the setup dialog
// shows them in (0 inches, 1 millimetres).
#define PELLAM_PRINT_SETTING(Type, Name)         \
  Type Name(TMsgPrintControl &C);                \
  void Set##Name(TMsgPrintControl &C, Type V);
PELLAM_PRINT_SETTING(std::int32_t, _Unit)
PELLAM_PRINT_SETTING(std::uint32_t, DefColor)
PELLAM_PRINT_SETTING(std::u16string, DefFont)
PELLAM_PRINT_SETTING(std::u16string, DefPre)
PELLAM_PRINT_SETTING(std::int32_t, DefSize)
PELLAM_PRINT_SETTING(std::uint32_t, DefStyle)
PELLAM_PRINT_SETTING(std::uint32_t, HColor)
PELLAM_PRINT_SETTING(double, MBottom)
PELLAM_PRINT_SETTING(double, MLeft)
PELLAM_PRINT_SETTING(double, MRight)
PELLAM_PRINT_SETTING(double, MTop)
PELLAM_PRINT_SETTING(std::int32_t, NumAlign)
PELLAM_PRINT_SETTING(bool, Numbers)
PELLAM_PRINT_SETTING(std::uint32_t, NumColor)
PELLAM_PRINT_SETTING(std::u16string, NumFont)
PELLAM_PRINT_SETTING(bool, NumOnTop)
PELLAM_PRINT_SETTING(std::int32_t, NumSize)
PELLAM_PRINT_SETTING(std::uint32_t, NumStyle)
PELLAM_PRINT_SETTING(std::u16string, NumTemplate)
PELLAM_PRINT_SETTING(bool, NumUseTemplate)
PELLAM_PRINT_SETTING(std::uint32_t, QColor)
PELLAM_PRINT_SETTING(std::u16string, QFont)
PELLAM_PRINT_SETTING(std::int32_t, QSize)
PELLAM_PRINT_SETTING(std::uint32_t, QStyle)
// The print template: value 726, else the 725 of older settings; setting it
// writes both.
PELLAM_PRINT_SETTING(std::u16string, TemplateW)
PELLAM_PRINT_SETTING(std::int32_t, VProfileID)
#undef PELLAM_PRINT_SETTING

// Stores every default, so that the values are there for a copy.
void SetPrintDefaults(TMsgPrintControl &C);

// The section "Print" of an INI file. Loading keeps what C holds for every
// key the file lacks; false when the file is missing. Margins are written
// with a decimal point and read with a point or a comma.
bool LoadFromIniFile(TMsgPrintControl &C, const std::u16string &FileName);
void SaveToIniFile(TMsgPrintControl &C, const std::u16string &FileName);
// The stored block of older folder records: items of id, length and value,
// ended by id -1. Items whose length runs past the buffer are cut at its end.
void LoadFromBlock(TMsgPrintControl &C, const void *Buf, std::size_t Size);

// Fills the model's print-settings reader and the filters' print-template
// hook (done at start-up).
void InstallPrintSettingsHooks();

}  // namespace viewer
