#include "config/account_list.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "config/damaged_files.h"
#include "config/file_write_failures.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// Values of the component stream form: a short string and the integer forms.
constexpr std::uint8_t kValString = 0x06;
constexpr std::uint8_t kValInt8 = 0x02;
constexpr std::uint8_t kValInt16 = 0x03;
constexpr std::uint8_t kValInt32 = 0x04;

std::u16string WorkingDir() {
  auto &hook = WorkplaceSectionHooks().WorkingDirectory;
  return hook ? hook() : GetDefaultMailDir();
}

bool IsDirectory(const std::u16string &Path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(Utf16ToUtf8(Path)), ec);
}

bool IsFile(const std::u16string &Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(Utf16ToUtf8(Path)), ec);
}

// Each character stored as its low byte, as the signature is written.
std::string LowBytes(const std::u16string &S) {
  std::string r;
  r.reserve(S.size());
  for (char16_t c : S) r.push_back(static_cast<char>(c & 0xFF));
  return r;
}

std::u16string Signature(const char16_t *What) {
  return GetInternalNameText() + What + u"\r\n\x1A";
}

// The frame of the groups file needs only these two value forms; the full
// value reader lives with the groups in the model, a layer above this one.
void WriteShortString(TStream &S, const std::string &Bytes) {
  std::size_t n = Bytes.size() > 255 ? 255 : Bytes.size();
  std::uint8_t head[2] = {kValString, static_cast<std::uint8_t>(n)};
  S.WriteBuffer(head, 2);
  S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(n));
}

std::string ReadShortString(TStream &S) {
  std::uint8_t head[2];
  S.ReadBuffer(head, 2);
  if (head[0] != kValString) throw Exception("Invalid property value");
  std::string r(head[1], '\0');
  if (head[1]) S.ReadBuffer(r.data(), head[1]);
  return r;
}

void WriteSmallestInteger(TStream &S, std::int32_t V) {
  if (V >= -128 && V <= 127) {
    std::uint8_t b[2] = {kValInt8, static_cast<std::uint8_t>(V)};
    S.WriteBuffer(b, 2);
  } else if (V >= -32768 && V <= 32767) {
    auto u = static_cast<std::uint16_t>(V);
    std::uint8_t b[3] = {kValInt16, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)};
    S.WriteBuffer(b, 3);
  } else {
    auto u = static_cast<std::uint32_t>(V);
    std::uint8_t b[5] = {kValInt32, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                         static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
    S.WriteBuffer(b, 5);
  }
}

std::int32_t ReadAnyInteger(TStream &S) {
  std::uint8_t tag;
  S.ReadBuffer(&tag, 1);
  std::uint8_t b[4] = {};
  switch (tag) {
    case kValInt8:
      S.ReadBuffer(b, 1);
      return static_cast<std::int8_t>(b[0]);
    case kValInt16:
      S.ReadBuffer(b, 2);
      return static_cast<std::int16_t>(b[0] | (b[1] << 8));
    case kValInt32:
      S.ReadBuffer(b, 4);
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                       (static_cast<std::uint32_t>(b[2]) << 16) |
                                       (static_cast<std::uint32_t>(b[3]) << 24));
    default:
      throw Exception("Invalid property value");
  }
}

}  // namespace

PL_HOOK_TABLE(TAccountListModel, AccountListModel)

std::u16string &DefaultMailtoName() {
  static std::u16string name;
  return name;
}

std::u16string AccountListFileName() { return AppendPathW(WorkingDir(), GetUserDeptIniFileName()); }
std::u16string GroupsFileName() { return AppendPathW(WorkingDir(), GetGroupsCfgFileName()); }

std::u16string GroupsFileSignature() { return Signature(u" Groups file"); }
std::u16string QuickTemplateFileSignature() { return Signature(u" User Quick Template file"); }

std::unique_ptr<TConfigStorageIni> OpenAccountListStorage(bool ReadOnly) {
  auto store = std::make_unique<TConfigStorageIni>(AccountListFileName());
  store->SetReadOnly(ReadOnly);
  store->SetSection(u"Users");
  return store;
}

bool LoadUsersDepotData(bool ReadOnly) {
  std::unique_ptr<TConfigStorageIni> store;
  try {
    store = OpenAccountListStorage(ReadOnly);
  } catch (const std::exception &e) {
    WriteExLog(u"Config", u"LoadUsersDepotData", &e);
    return false;
  }
  auto &model = AccountListModel();
  // The list is always written with its count, so a file without one (even
  // an empty one) did not read (another store key, damage): it is reported
  // and kept for its first rewrite to move aside.
  const std::u16string file = AccountListFileName();
  if (store->Ini().ReadStringA("Users", "Count", std::string()).empty() && IsFile(file)) {
    ReportDamagedFile(u"Config", file, u"it holds no account list");
    return false;
  }
  DefaultMailtoName() = store->ReadNonPathString(u"Default mailto User", u"");
  std::int32_t count = store->ReadInteger(u"Count", 0);
  StartupTimingLog(u"LoadUsersDepotData Count=" + IntToStrW(count));
  if (count <= 0) return false;

  // Every entry is written with a name and a folder: one without either (a
  // list cut short, a lost line) is damage. The sound entries load; none
  // stands in for a missing one (an empty folder would be the working
  // directory, whose files belong to the root account).
  TAStringList keys;
  store->Ini().ReadSection("Users", keys);
  const std::int32_t held = std::min(count, static_cast<std::int32_t>(keys.Count()));
  std::int32_t firstBad = held < count ? held + 1 : 0;
  std::u16string work = UpperCaseW(AddBackslash(WorkingDir()));
  for (std::int32_t n = 1; n <= held; ++n) {
    std::u16string name = store->ReadNonPathString(FormatW(u"User #%d", {n}), u"");
    std::u16string dir = TrimW(store->ReadPathString(FormatW(u"Dir #%d", {n}), u""));
    if (TrimW(name).empty() || dir.empty()) {
      if (firstBad == 0 || n < firstBad) firstBad = n;
      continue;
    }
    // The working directory itself, or a folder that has gone: the entry is
    // dropped, and the next store of the list leaves it out.
    if (UpperCaseW(AddBackslash(dir)) == work || !IsDirectory(dir)) continue;
    StartupTimingLog(u"TUser.Create");
    StartupTimingLog(u"TUserSetDirRelative " + name);
    StartupTimingLog(u"LoadSettings " + name);
    model.AddAccount(name, CollapsePathMacros(dir));
  }
  store.reset();
  if (firstBad > 0)
    ReportDamagedFile(u"Config", file,
                      FormatW(u"account %d of its %d has no name or no folder", {firstBad, count}));

  const std::u16string sorting[] = {GetAccountSortingFileName(), GetAccountSrxFileName(), u"/ACCOUNT.SRT"};
  for (std::size_t i = 0; i < model.Count(); ++i) {
    std::u16string home = model.DirExpanded(i);
    for (const auto &f : sorting) {
      if (IsFile(RemoveBackslash(home) + f)) {
        model.LoadSorting(i);
        break;
      }
    }
  }
  LoadUserGroups();
  return true;
}

void LoadAccountsAtStartup() {
  if (AccountListModel().Count() != 0) return;
  LoadUsersDepotData(true);
  CheckupFilters();
}

void AdjustDefaultUser() {
  StartupTimingLog(u"AdjustDefaultUserStart");
  auto &model = AccountListModel();
  const std::u16string &wanted = DefaultMailtoName();
  if (!wanted.empty()) {
    std::size_t count = model.Count();
    for (std::size_t i = 0; i < count; ++i) {
      if (CompareTextW(model.Name(i), wanted) != 0) continue;
      model.SetDefaultAccount(static_cast<std::ptrdiff_t>(i));
      for (std::size_t j = 0; j < count; ++j) {
        if (j == i || model.Locked(j) || !model.DefMailTo(j)) continue;
        model.ClearDefMailTo(j);
      }
      break;
    }
  }
  StartupTimingLog(u"AdjustDefaultUserEnd");
}

void WriteAccountListFile() {
  if (!KeepAsideIfReportedDamaged(u"Config", AccountListFileName())) throw ECantWriteUserDepot();
  std::unique_ptr<TConfigStorageIni> store;
  try {
    store = OpenAccountListStorage(false);
  } catch (const std::exception &e) {
    // The user is told that the list cannot be written; the log keeps why.
    WriteExLog(u"Config", u"WriteAccountListFile", &e);
    throw ECantWriteUserDepot();
  }
  auto &model = AccountListModel();
  std::size_t count = model.Count();
  store->WriteInteger(u"Count", static_cast<std::int32_t>(count));
  std::ptrdiff_t def = model.DefaultAccount();
  std::u16string defName =
      (def >= 0 && static_cast<std::size_t>(def) < count) ? model.Name(static_cast<std::size_t>(def)) : u"";
  store->WriteNonPathString(u"Default", defName);
  store->WriteNonPathString(u"Default mailto User", defName);
  for (std::size_t i = 0; i < count; ++i) {
    auto n = static_cast<std::int32_t>(i + 1);
    store->WriteNonPathString(FormatW(u"User #%d", {n}), model.Name(i));
    store->WritePathString(FormatW(u"Dir #%d", {n}), ExpandFileNameW(model.DirExpanded(i)));
  }
  store->Flush();
}

void StoreAccountList() {
  WriteAccountListFile();
  AccountListModel().StoreOrder();
}

void LoadUserGroups() {
  StartupTimingLog(u"LoadGroupsStart");
  auto &model = AccountListModel();
  model.ResetGroups();
  std::u16string file = GroupsFileName();
  if (IsFile(file)) {
    try {
      TMemoryStream data;
      if (LoadStoreFileToStream(file, data)) {
        std::string sig = LowBytes(GroupsFileSignature());
        std::string prefix;
        prefix.push_back(static_cast<char>(kValString));
        prefix.push_back(static_cast<char>(sig.size()));
        prefix += sig;
        const std::string &content = data.DataString();
        if (content.size() > prefix.size() && content.compare(0, prefix.size(), prefix) == 0) {
          data.SetPosition(0);
          if (ReadShortString(data) == sig) {
            std::int32_t count = ReadAnyInteger(data);
            // Each group takes more than one byte, so the content bounds the count.
            if (count < 0 || count > data.GetSize()) throw Exception("Invalid groups count");
            for (std::int32_t i = 0; i < count; ++i) model.LoadGroup(data);
          }
        }
      }
    } catch (const std::exception &e) {
      WriteExLog(u"Config", u"LoadGroups", &e);
    }
  }
  StartupTimingLog(u"LoadGroupsEnd");
}

void StoreUserGroups() {
  auto &model = AccountListModel();
  if (!model.GroupsExist()) return;
  TMemoryStream data;
  WriteShortString(data, LowBytes(GroupsFileSignature()));
  std::size_t count = model.GroupCount();
  WriteSmallestInteger(data, static_cast<std::int32_t>(count));
  for (std::size_t i = 0; i < count; ++i) model.StoreGroup(i, data);
  std::u16string file = GroupsFileName();
  std::error_code ec;
  std::filesystem::path p(Utf16ToUtf8(file));
  if (std::filesystem::exists(p, ec))
    std::filesystem::permissions(p, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  // Written as the program closes: a file the disk refuses now loses the
  // session's changes to the groups, which the user is told of; the
  // accounts' own files are still written after it.
  try {
    SaveStreamToStoreFile(file, data);
    NoteFileWritten(file);
  } catch (const std::exception &e) {
    NoteFileNotWritten(file, e, true);
  }
}

void CheckupFilters() {
  StartupTimingLog(u"CheckupFilters Start");
  auto &model = AccountListModel();
  std::vector<std::u16string> seen;
  auto visit = [&](std::size_t acc) {
    model.LoadFilters(acc);
    std::vector<std::u16string> ids = model.FilterIds(acc);
    bool changed = false;
    for (std::size_t f = 0; f < ids.size(); ++f) {
      bool dup = false;
      for (const auto &s : seen)
        if (s == ids[f]) {
          dup = true;
          break;
        }
      if (!dup) {
        seen.push_back(ids[f]);
        continue;
      }
      model.DelSharedFilter(ids[f]);
      std::u16string fresh = model.RenewFilterId(acc, f);
      if (!fresh.empty()) seen.push_back(fresh);
      changed = true;
    }
    if (changed) model.StoreFilterChanges(acc);
  };
  if (model.HasRoot()) visit(kRootAccountIndex);
  for (std::size_t i = 0; i < model.Count(); ++i) visit(i);
  StartupTimingLog(u"CheckupFilters End");
}
