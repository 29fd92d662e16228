/*
 * Reads from an archive's header and item lists which accounts and folders it holds, and turns the
 * user's choice into the account map and folder keys the restore worker matches against. Accounts
 * come from the header alone, while folder names take two steps: the top-level list, then the
 * region of each folder item. Names are compared without case, and the first spelling met is the
 * one kept.
 */
#include "backup/restore_selection.h"

#include <algorithm>

#include "foundation/file_streams.h"
#include "foundation/messages.h"
#include "foundation/string_container.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// A stored number of decimal digits; -1 for anything else.
std::int64_t StoredNumber(const std::string &S) {
  // Eighteen digits stay below 10^18, so stoll cannot overflow and the sum of two such numbers
  // still fits 64 bits.
  if (S.empty() || S.size() > 18 || S.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(S);
}

}  // namespace

std::vector<std::u16string> ArchiveAccountNames(TStringContainer &Header) {
  std::vector<std::u16string> out;
  for (std::int32_t id = 5100; id < 6100; ++id) {
    const std::string name = Header.GetItem(id);
    if (name.empty()) break;
    MergeAccountNames(out, {Utf8ToUtf16(name)});
  }
  return out;
}

std::u16string ArchiveAccountCaption(const std::u16string &Name) {
  return Name == std::u16string(1, u'\x01') ? GetLngString(1420) : Name;
}

void MergeAccountNames(std::vector<std::u16string> &Names, const std::vector<std::u16string> &Add) {
  for (const std::u16string &n : Add) {
    const bool known =
        std::any_of(Names.begin(), Names.end(), [&n](const std::u16string &m) { return CompareTextW(m, n) == 0; });
    // Names grows during the walk, so a name repeated within Add is taken once too.
    if (!known) Names.push_back(n);
  }
}

void SortArchiveAccounts(std::vector<std::u16string> &Names) {
  if (Names.size() <= 2) return;
  std::stable_sort(Names.begin(), Names.end(),
                   [](const std::u16string &A, const std::u16string &B) { return CompareTextW(A, B) < 0; });
}

std::vector<std::unique_ptr<TUserWrap>> RestoreAccountMap(const std::vector<std::u16string> &Names,
                                                          const std::vector<std::u16string> &Chosen,
                                                          const std::function<TUser *(const std::u16string &)> &Find) {
  std::vector<std::unique_ptr<TUserWrap>> out;
  for (const std::u16string &n : Names) {
    const bool chosen =
        std::any_of(Chosen.begin(), Chosen.end(), [&n](const std::u16string &c) { return CompareTextW(c, n) == 0; });
    auto w = std::make_unique<TUserWrap>();
    // An unchosen account keeps an entry with a null U. The worker asks this map first and skips
    // such an account; a name absent from the map could be looked up or created instead.
    w->U = chosen && Find ? Find(n) : nullptr;
    w->Name = n;
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<TArchiveFolder> ReadArchiveFolderNames(TStringContainer &Header) {
  std::vector<TArchiveFolder> out;
  const std::u16string path = Utf8ToUtf16(Header.GetItem(24));
  try {
    TDosStream s(path, foRead);
    const std::int64_t size = s.GetSize();
    const std::int64_t first = StoredNumber(Header.GetItem(26));
    if (first <= 0 || first > size) return out;
    TBckProcessThread reader;
    s.Seek(first, soBeginning);
    auto items = reader.GetDataListW(s, path, size);
    if (!items) return out;
    for (const auto &item : *items) {
      const std::string kind = item->GetItem(1);
      if (kind != "FOLDERS" && kind != "FOLDERSYNC2") continue;
      const std::int64_t at = StoredNumber(item->GetItem(26)), length = StoredNumber(item->GetItem(29));
      // The region must lie wholly inside the file; a missing or malformed number is -1 and drops
      // the item.
      if (at < 0 || length <= 0 || at + length > size) continue;
      s.Seek(at, soBeginning);
      auto folders = reader.GetDataListW(s, path, at + length);
      if (!folders) continue;
      for (const auto &f : *folders) {
        TArchiveFolder folder{Utf8ToUtf16(f->GetItem(11)), Utf8ToUtf16(f->GetItem(1))};
        // A folder without an account of its own belongs to the account of the item that lists it.
        if (folder.Account.empty()) folder.Account = Utf8ToUtf16(item->GetItem(11));
        if (!folder.Path.empty()) out.push_back(std::move(folder));
      }
    }
  } catch (const std::exception &) {
    // An archive that cannot be read offers no folders.
    out.clear();
  }
  return out;
}

std::u16string RestoreFolderKey(const TArchiveFolder &F) { return u"\\\\" + F.Account + u"\\" + F.Path; }

std::optional<std::vector<std::u16string>> DecideMissingAccounts(
    const std::vector<std::u16string> &Missing, bool AnswerAll, bool NoAccounts, bool SlaveLogin,
    const std::function<TCreateAnswer(const std::u16string &Name, bool &ApplyFurther)> &Ask) {
  if (AnswerAll || NoAccounts) return Missing;
  // An empty list means go on and make none; nullopt is kept for a cancelled restore.
  if (SlaveLogin) return std::vector<std::u16string>();
  std::vector<std::u16string> make;
  std::optional<TCreateAnswer> held;
  for (const std::u16string &n : Missing) {
    TCreateAnswer answer = caSkip;
    if (held) {
      answer = *held;
    } else {
      bool further = false;
      answer = Ask ? Ask(n, further) : caSkip;
      if (further) held = answer;
    }
    // Cancelling also drops the names already agreed to: create for A, then cancel at B, makes
    // nothing.
    if (answer == caCancel) return std::nullopt;
    if (answer == caCreate) make.push_back(n);
  }
  return make;
}
