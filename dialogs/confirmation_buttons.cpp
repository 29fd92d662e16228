#include "dialogs/confirmation_buttons.h"

#include <algorithm>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"

namespace {

// The message numbers of each set's captions; 0 stands for the custom caption.
std::vector<int> SetMessages(int Set) {
  switch (Set) {
    case 1: return {251, 252};
    case 2: return {260, 259, 258};
    case 3: return {253, 254, 252};
    case 4: return {253, 254};
    case 5: return {259, 252};
    case 6: return {251, 0};
    case 8: return {2907, 2906, 252};
    case 9: return {260, 2908, 252};
    case 10: return {253, 2908, 252};
    default: return {251};
  }
}

}  // namespace

int ConfirmButtonResult(const std::u16string &Caption, const std::u16string &Custom) {
  if (!Custom.empty() && Caption == Custom) return IDYES;
  const struct {
    int Message, Result;
  } kResults[] = {{253, IDYES}, {2906, IDYES}, {251, IDOK},    {2907, IDOK},  {254, IDNO},   {2908, IDNO},
                  {258, IDIGNORE}, {259, IDRETRY}, {260, IDABORT}, {252, IDCANCEL}};
  for (const auto &r : kResults)
    if (Caption == GetLngString(r.Message)) return r.Result;
  return IDCANCEL;
}

std::vector<TConfirmButton> ConfirmButtons(std::uint32_t Flags, const std::u16string &Custom) {
  std::vector<TConfirmButton> buttons;
  for (int message : SetMessages(static_cast<int>(Flags & kConfirmButtonSetMask))) {
    TConfirmButton b;
    b.Caption = message == 0 ? Custom : GetLngString(message);
    b.ModalResult = message == 0 ? IDYES : ConfirmButtonResult(b.Caption, u"");
    b.IsCancel = message == 252;
    buttons.push_back(std::move(b));
  }
  return buttons;
}

int ConfirmDefaultButton(std::uint32_t Flags, int ButtonCount) {
  const std::uint32_t bits = Flags & kConfirmDefaultMask;
  int wanted = bits == 0x100 ? 1 : (bits == 0x200 || bits == 0x300) ? 2 : 0;
  // The third when it is the default and shown, else the second likewise, else the first.
  if (wanted == 2 && ButtonCount < 3) wanted = 0;
  if (wanted == 1 && ButtonCount < 2) wanted = 0;
  return wanted;
}

TConfirmIcon ConfirmIconOf(std::uint32_t Flags) {
  switch (Flags & kConfirmIconMask) {
    case 0x10: return TConfirmIcon::Error;
    case 0x20: return TConfirmIcon::Question;
    case 0x30: return TConfirmIcon::Warning;
    default: return TConfirmIcon::Information;
  }
}

std::uint32_t ConfirmSoundOf(std::uint32_t Flags) {
  const std::uint32_t icon = Flags & kConfirmIconMask;
  return icon == 0x10 || icon == 0x20 || icon == 0x30 ? icon : 0x40;
}

bool ConfirmShowsCheckBox(std::uint32_t Flags, const std::u16string &CheckText) {
  return !CheckText.empty() && (Flags & kConfirmWithCheckBox) != 0;
}

int ConfirmButtonWidth(int DesignedWidth, int TextWidth, int AAWidth) {
  return std::max(DesignedWidth, TextWidth + AAWidth);
}

std::vector<int> CentredButtonLefts(const std::vector<int> &Widths, int Gap, int ClientWidth) {
  int span = 0;
  for (std::size_t i = 0; i < Widths.size(); ++i) span += Widths[i] + (i ? Gap : 0);
  std::vector<int> lefts;
  int x = (ClientWidth - span) / 2;
  for (int w : Widths) {
    lefts.push_back(x);
    x += w + Gap;
  }
  return lefts;
}
