#pragma once
// The confirmation box's flag word and what it asks for: the button set
// (captions left to right with their modal results), the default button, the
// icon and sound, and the check box; and the arithmetic of the box's layout
// (buttons widened to their text and centred as a group).

#include <cstdint>
#include <string>
#include <vector>

#include "model/account_dialogs.h"  // kConfirmWithCheckBox

constexpr std::uint32_t kConfirmButtonSetMask = 0x0000000F;
constexpr std::uint32_t kConfirmIconMask = 0x000000F0;
constexpr std::uint32_t kConfirmDefaultMask = 0x00000F00;

enum class TConfirmIcon { Error, Question, Warning, Information };

struct TConfirmButton {
  std::u16string Caption;
  int ModalResult = 0;  // IDOK .. IDNO
  bool IsCancel = false;
};

// The buttons of the flags' set, left to right; Custom is the caption of set 6's second button.
std::vector<TConfirmButton> ConfirmButtons(std::uint32_t Flags, const std::u16string &Custom);
// The modal result of a button by its caption (the custom caption answers Yes).
int ConfirmButtonResult(const std::u16string &Caption, const std::u16string &Custom);
// The index (0..2) of the default button; past the last button shown it falls back as the box does.
int ConfirmDefaultButton(std::uint32_t Flags, int ButtonCount);
TConfirmIcon ConfirmIconOf(std::uint32_t Flags);
// The sound of the icon: 0x10, 0x20, 0x30, or 0x40 for information.
std::uint32_t ConfirmSoundOf(std::uint32_t Flags);
bool ConfirmShowsCheckBox(std::uint32_t Flags, const std::u16string &CheckText);

// A button's width for its text: the text plus "AA", never less than the designed width.
int ConfirmButtonWidth(int DesignedWidth, int TextWidth, int AAWidth);
// The left edges of buttons of these widths and gap, their span centred in ClientWidth.
std::vector<int> CentredButtonLefts(const std::vector<int> &Widths, int Gap, int ClientWidth);
