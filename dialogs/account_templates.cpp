/*
 * Moves an account's message templates between its settings and an array indexed by template
 * position, and converts the postponed-sending presets to and from one stored string. A single
 * table ties each position to its page, its accessors and its default text, and the template
 * functions all work through it. The preset functions use no account and are each other's inverse
 * for complete pairs.
 */
#include "dialogs/account_templates.h"

#include "dialogs/account_properties.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"

namespace {

// The getter and setter of each position's template and the message of its
// default text.
struct TTemplateSlot {
  int Page;
  std::u16string (TAccountSettings::*Get)();
  void (TAccountSettings::*Set)(const std::u16string &);
  int DefaultMsg;  // 0: the Quick Reply text
};
// A row's index is its position, so the rows must stay in the order of TAccountTemplatePos.
const TTemplateSlot kSlots[atpCount] = {
    {apNewMsg, &TAccountSettings::GetTemplateW, &TAccountSettings::SetTemplateW, 1051},
    {apReply, &TAccountSettings::GetReplyTemplateW, &TAccountSettings::SetReplyTemplateW, 1053},
    {apForward, &TAccountSettings::GetFwdTemplateW, &TAccountSettings::SetFwdTemplateW, 1054},
    {apConfirm, &TAccountSettings::GetConfirmTemplateW, &TAccountSettings::SetConfirmTemplateW, 1052},
    {apSaveTpl, &TAccountSettings::GetSaveTemplateW, &TAccountSettings::SetSaveTemplateW, 1055},
    {apQReply, &TAccountSettings::GetQReplyTemplateW, &TAccountSettings::SetQReplyTemplateW, 0},
};

}  // namespace

int AccountTemplatePosOfPage(int Page) {
  for (int i = 0; i < atpCount; ++i)
    if (kSlots[i].Page == Page) return i;
  return -1;
}

std::u16string DefaultAccountTemplate(int Pos) {
  // Also covers the -1 that AccountTemplatePosOfPage gives for a page without a template.
  if (Pos < 0 || Pos >= atpCount) return {};
  if (kSlots[Pos].DefaultMsg == 0) return u"%QBODY\r\n\r\n%QUOTES";
  return GetLngString(kSlots[Pos].DefaultMsg);
}

std::array<std::u16string, atpCount> AccountTemplates(TUser &U) {
  TAccountSettings S(U);
  std::array<std::u16string, atpCount> t;
  for (int i = 0; i < atpCount; ++i) t[static_cast<std::size_t>(i)] = (S.*kSlots[i].Get)();
  return t;
}

void StoreAccountTemplates(TUser &U, const std::array<std::u16string, atpCount> &Templates) {
  TAccountSettings S(U);
  for (int i = 0; i < atpCount; ++i) (S.*kSlots[i].Set)(TrimTrailingLineBreaks(Templates[static_cast<std::size_t>(i)]));
}

// Splits at U+0001, then pairs the pieces: "A", "1", "B", "2", each followed by the mark, give {A,
// 1} and {B, 2}.
std::vector<TPostponedPreset> ParsePostponedPresets(const std::u16string &Value) {
  std::vector<std::u16string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Value.size(); ++i)
    if (Value[i] == u'\x01') {
      pieces.push_back(Value.substr(start, i - start));
      start = i + 1;
    }
  // Accepts a last piece that lacks its closing mark.
  if (start < Value.size()) pieces.push_back(Value.substr(start));
  std::vector<TPostponedPreset> presets;
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) presets.push_back({pieces[i], pieces[i + 1]});
  return presets;
}

// Neither text may contain U+0001 itself, or the pairs would shift when read back.
std::u16string PostponedPresetsValue(const std::vector<TPostponedPreset> &Presets) {
  std::u16string v;
  for (const TPostponedPreset &p : Presets) v += p.Description + u'\x01' + p.Parameter + u'\x01';
  return v;
}
