#include "config/pref_message_list_pages.h"

#include <algorithm>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

std::u16string Number(int N) {
  const std::string s = std::to_string(N);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

std::u16string NewViewModeName(int ViewModeCount) { return GetLngString(2194) + Number(ViewModeCount + 1); }

bool RenameViewModeInPlace(TConfigDB &Db, TViewMode &Mode, const std::u16string &Name) {
  if (Mode.UniqueID() == "-1") return false;
  Mode.SetName(Name);
  Db.UpdateItem(&Mode);
  return true;
}

std::u16string NewTabName(const std::vector<std::u16string> &Lines) {
  for (int n = 1;; ++n) {
    const std::u16string name = GetLngString(3169) + u" " + Number(n);
    if (std::find(Lines.begin(), Lines.end(), name) == Lines.end()) return name;
  }
}

int CheckColourGroupHandle(const std::u16string &Handle, const std::vector<std::uint32_t> &OtherIds,
                           std::uint32_t &Id) {
  const std::u16string trimmed = TrimW(Handle);
  if (trimmed.empty()) return 915;
  Id = Crc32OfAnsi(Utf16ToUtf8(UpperCaseW(trimmed)));
  if (Id == 0 || std::find(OtherIds.begin(), OtherIds.end(), Id) != OtherIds.end()) return 913;
  return 0;
}

bool TagIgnored(TConfigDB &Db, const std::u16string &Tag) {
  TTagLabel *label = Db.GetTagLabel(Tag);
  return label && label->GetBool(kTagIgnoredValue);
}

void SetTagIgnored(TConfigDB &Db, const std::u16string &Tag, bool Ignored) {
  if (TTagLabel *label = Db.GetTagLabel(Tag)) {
    if (label->GetBool(kTagIgnoredValue) == Ignored) return;
    label->SetBool(kTagIgnoredValue, Ignored);
    Db.SetTagLabel(Tag, label);
    return;
  }
  TTagLabel label;
  label.SetName(Tag);
  label.SetBool(kTagIgnoredValue, Ignored);
  Db.SetTagLabel(Tag, &label);
}
