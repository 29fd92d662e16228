#include "model/accounts_list.h"

#include "foundation/hook_tables.h"

#include "foundation/little_endian.h"

#include <algorithm>
#include <mutex>

#include "foundation/files_paths.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

TPellamCriticalSection &UsersListLock() {
  static TPellamCriticalSection CS(u"UsersListLock");
  return CS;
}

PL_HOOK_TABLE(TAccountsListServices, AccountsListServices)

void ReplaceUsersList(const std::vector<TUser *> &Users) {
  std::lock_guard<TPellamCriticalSection> g(UsersListLock());
  const std::vector<TUser *> copy = Users;  // Users may be the list itself
  UsersList() = copy;
}

TUser *LookupUserByName(const std::u16string &AName) {
  for (TUser *U : UsersList())
    if (U && CompareTextW(U->Name(), AName) == 0) return U;
  return nullptr;
}

std::vector<TCmdLineAccount> CmdLineAccounts() {
  std::vector<TCmdLineAccount> list;
  std::lock_guard<TPellamCriticalSection> guard(UsersListLock());
  for (TUser *U : UsersList()) {
    if (!U) continue;
    TCmdLineAccount a;
    a.Account = U;
    a.Name = U->Name();
    a.IgnoreAllCheck = TAccountSettings(*U).Get_IgnoreAllCheck();
    list.push_back(std::move(a));
  }
  return list;
}

TMailFolder *FindFolderByPath(const std::u16string &APath, TUser *AUser) {
  TUser *named = nullptr;
  std::u16string path = APath;
  if (APath.size() >= 2 && APath[0] == u'\\' && APath[1] == u'\\') {
    const std::size_t sep = APath.find(u'\\', 2);
    if (sep != std::u16string::npos) {
      named = FindUserByName(APath.substr(2, sep - 2));
      path = APath.substr(sep + 1);
    }
  }
  TUser *U = named ? named : AUser;
  return U ? U->FindFolder(path) : nullptr;
}

TMailFolder *MakeFolderBranch(const std::u16string &APath, std::uintptr_t, TUser *AUser, TMailFolder *AParent,
                              bool ASelect) {
  std::u16string path = TrimW(APath);
  bool created = false;
  TUser *U = AUser;
  TMailFolder *parent = AParent;
  TMailFolder *found = nullptr;
  if (path.rfind(u"\\\\", 0) != 0) {
    if (!path.empty() && path[0] == u'\\') {
      path.erase(0, 1);
      parent = U ? U->Folders : nullptr;
    }
    if (parent) found = parent->FindSubfolder(path);
  } else {
    if (RootUser()) found = RootUser()->FindFolder(path);
    if (path.size() > 2 && path[2] == u'\\') {
      U = RootUser();
      path.erase(0, 3);
    } else {
      const std::size_t sep = path.find(u'\\', 2);
      const std::u16string name =
          UpperCaseW(TrimW(path.substr(2, sep == std::u16string::npos ? std::u16string::npos : sep - 2)));
      U = LookupUserByName(name);
      if (!U) return found;
      U->UpdateFolders();
      path = sep == std::u16string::npos ? std::u16string() : path.substr(sep + 1);
      parent = U->Folders;
    }
  }
  if (!U && parent) U = parent->User;
  if (!U) return found;

  TMailFolder *result = found;
  if (!result) {
    if (path.empty()) {
      result = parent ? parent : U->Inbox;
    } else {
      TMailFolder *cur = parent;
      std::size_t p = 0;
      while (p <= path.size()) {
        std::size_t e = path.find(u'\\', p);
        if (e == std::u16string::npos) e = path.size();
        const std::u16string seg = path.substr(p, e - p);
        p = e + 1;
        if (seg.empty()) continue;
        TMailFolder *segParent = (!cur || cur == U->Folders) ? U->Folders : cur;
        if (!segParent) {
          cur = nullptr;
          continue;
        }
        cur = segParent->FindSubfolder(std::u16string_view(seg));
        if (!cur && IsValidFileName(seg, 0)) {
          TMailFolder *F = U->NewFolderObject();
          // The folder knows its account first: its storage directory is
          // drawn in the account's home directory, not the default one.
          F->SetData(U, segParent, seg);
          AccountsListServices().AssignWrapDirForCreatedFolder(F);
          segParent->AddSubFolder(F);
          if (RootUser() && segParent == RootUser()->Folders && RootUser()->XList) RootUser()->XList->push_back(F);
          AccountsListServices().RequestSingleFolderRescan(F);
          created = true;
          cur = F;
        }
      }
      result = cur;
    }
  }
  // The folder tree is written once for the whole branch.
  if (created) U->StoreFolders();
  if (ASelect && MainWindowServices().MainWindowExists())
    AccountsListServices().SendToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, 1, reinterpret_cast<std::uintptr_t>(result));
  else if (created && MainWindowServices().MainWindowExists())
    AccountsListServices().SendToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, 111, 0);
  U->RecalcTotals();
  return result;
}

void TUser::SortUserList() {
  TUser *R = RootUser();
  if (!IsRoot() && R && R != this) {
    R->SortUserList();
    return;
  }
  std::vector<TUser *> sorted;
  if (XList)
    for (TObject *O : *XList)
      if (TUser *A = dynamic_cast<TUser *>(O)) sorted.push_back(A);
  for (TUser *A : UsersList())
    if (std::find(sorted.begin(), sorted.end(), A) == sorted.end()) sorted.push_back(A);
  if (sorted == UsersList()) return;
  ReplaceUsersList(sorted);
  // The account-list writer stores the order file too.
  AccountsListServices().StoreAccountList();
}

// ---- Typed values

namespace {

void WriteTag(TStream &S, std::uint8_t Tag) { S.WriteBuffer(&Tag, 1); }

void WriteLE32(TStream &S, std::uint32_t V) {
  std::uint8_t b[4];
  PutU32LE(b, V);
  S.WriteBuffer(b, 4);
}

void ReadExact(TStream &S, void *B, std::int64_t N) {
  if (S.Read(B, N) != N) throw EFilerValueError("Stream read error");
}

std::uint8_t ReadU8(TStream &S) {
  std::uint8_t b;
  ReadExact(S, &b, 1);
  return b;
}

std::uint32_t ReadLE32(TStream &S) {
  std::uint8_t b[4];
  ReadExact(S, b, 4);
  return GetU32LE(b);
}

// A length read from the stream, checked against what is left of it.
std::int64_t CheckedLength(TStream &S, std::uint32_t Raw, std::int64_t Unit) {
  const std::int64_t n = static_cast<std::int32_t>(Raw);
  const std::int64_t left = S.GetSize() - S.GetPosition();
  if (n < 0 || n * Unit > left) throw EFilerValueError("Invalid string length");
  return n;
}

}  // namespace

void WriteIntegerValue(TStream &S, std::int32_t V) {
  if (V >= -128 && V <= 127) {
    WriteTag(S, vaInt8);
    const std::int8_t b = static_cast<std::int8_t>(V);
    S.WriteBuffer(&b, 1);
  } else if (V >= -32768 && V <= 32767) {
    WriteTag(S, vaInt16);
    const std::uint16_t u = static_cast<std::uint16_t>(V);
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)};
    S.WriteBuffer(b, 2);
  } else {
    WriteTag(S, vaInt32);
    WriteLE32(S, static_cast<std::uint32_t>(V));
  }
}

void WriteStringValue(TStream &S, const std::u16string &V) {
  const std::string u8 = Utf16ToUtf8(V);
  const bool ascii = std::all_of(u8.begin(), u8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!u8.empty() && ascii) {
    if (u8.size() <= 255) {
      WriteTag(S, vaString);
      const std::uint8_t n = static_cast<std::uint8_t>(u8.size());
      S.WriteBuffer(&n, 1);
    } else {
      WriteTag(S, vaLString);
      WriteLE32(S, static_cast<std::uint32_t>(u8.size()));
    }
    S.WriteBuffer(u8.data(), static_cast<std::int64_t>(u8.size()));
  } else if (!u8.empty() && u8.size() < 2 * V.size()) {
    WriteTag(S, vaUTF8String);
    WriteLE32(S, static_cast<std::uint32_t>(u8.size()));
    S.WriteBuffer(u8.data(), static_cast<std::int64_t>(u8.size()));
  } else {
    WriteTag(S, vaWString);
    WriteLE32(S, static_cast<std::uint32_t>(V.size()));
    std::string b;
    b.reserve(V.size() * 2);
    for (char16_t c : V) {
      b.push_back(static_cast<char>(c & 0xFF));
      b.push_back(static_cast<char>(c >> 8));
    }
    S.WriteBuffer(b.data(), static_cast<std::int64_t>(b.size()));
  }
}

std::int32_t ReadIntegerValue(TStream &S) {
  switch (ReadU8(S)) {
    case vaInt8: return static_cast<std::int8_t>(ReadU8(S));
    case vaInt16: {
      const std::uint8_t lo = ReadU8(S), hi = ReadU8(S);
      return static_cast<std::int16_t>(lo | (hi << 8));
    }
    case vaInt32: return static_cast<std::int32_t>(ReadLE32(S));
    default: throw EFilerValueError("Invalid property value");
  }
}

std::u16string ReadStringValue(TStream &S) {
  const std::uint8_t tag = ReadU8(S);
  std::int64_t n;
  switch (tag) {
    case vaString: n = ReadU8(S); break;
    case vaLString:
    case vaUTF8String: n = CheckedLength(S, ReadLE32(S), 1); break;
    case vaWString: {
      n = CheckedLength(S, ReadLE32(S), 2);
      std::string b(static_cast<std::size_t>(n * 2), '\0');
      ReadExact(S, b.data(), n * 2);
      std::u16string w(static_cast<std::size_t>(n), u'\0');
      for (std::int64_t i = 0; i < n; ++i)
        w[static_cast<std::size_t>(i)] = static_cast<char16_t>(static_cast<std::uint8_t>(b[2 * i]) |
                                                               (static_cast<std::uint8_t>(b[2 * i + 1]) << 8));
      return w;
    }
    default: throw EFilerValueError("Invalid property value");
  }
  std::string b(static_cast<std::size_t>(n), '\0');
  ReadExact(S, b.data(), n);
  if (tag == vaUTF8String) return Utf8ToUtf16(b);
  return std::u16string(b.begin(), b.end());  // ASCII (8-bit bytes kept as Latin-1)
}

// ---- Account groups

namespace {
std::u16string ScrambledValue(const std::u16string &Clear) {
  const std::string s = ScramblePassword(Clear, true);
  return std::u16string(s.begin(), s.end());
}

std::u16string Unscrambled(const std::u16string &Stored) {
  return UnscramblePassword(Utf16ToUtf8(Stored), true);
}

// Bounds a member count read from a file: a record cannot hold more members
// than the bytes it has left (two bytes the shortest member string).
std::int32_t CheckedCount(TStream &S, std::int32_t N) {
  const std::int64_t left = S.GetSize() - S.GetPosition();
  if (N < 0 || N > left / 2) throw EFilerValueError("Invalid member count");
  return N;
}
}  // namespace

void TUserGroup::StoreToStream(TStream &S) const {
  WriteStringValue(S, ScrambledValue(Name));
  WriteStringValue(S, ScrambledValue(Pass));
  WriteIntegerValue(S, static_cast<std::int32_t>(L.size()));
  for (TUser *U : L) WriteStringValue(S, ScrambledValue(U ? U->Name() : std::u16string()));
}

void TUserGroup::LoadFromStream(TStream &S) {
  L.clear();
  Name = Unscrambled(ReadStringValue(S));
  Pass = Unscrambled(ReadStringValue(S));
  const std::int32_t n = CheckedCount(S, ReadIntegerValue(S));
  for (std::int32_t i = 0; i < n; ++i) {
    const std::u16string member = UpperCaseW(Unscrambled(ReadStringValue(S)));
    for (TUser *U : UsersList()) {
      if (U && UpperCaseW(U->Name()) == member) {
        if (std::find(L.begin(), L.end(), U) == L.end()) L.push_back(U);
        break;
      }
    }
  }
}

std::unique_ptr<std::vector<std::unique_ptr<TUserGroup>>> &UserGroups() {
  static std::unique_ptr<std::vector<std::unique_ptr<TUserGroup>>> G;
  return G;
}

TUserGroup *FindUserGroup(const std::u16string &AName) {
  if (!UserGroups()) return nullptr;
  for (const auto &G : *UserGroups())
    if (G && CompareTextW(G->Name, AName) == 0) return G.get();
  return nullptr;
}

void FreeUserGroups() { UserGroups().reset(); }

namespace {
TStartupRegistration gFinalizeUserGroups(FreeUserGroups, slmShutdown, 19926, u"FinalizeUserGroups");
}  // namespace
