/*
 * Names a folder's base file from its server key, maps the server's folder kinds to the model's
 * types and keeps the cache of stored item ids. The cache pairs a hash set for lookups with a
 * vector for order, both changed under fUidsLock. A separate flag tells whether it was built,
 * since a built cache may hold no id.
 */
#include "connectors/ews/ews_mail_folder.h"

#include <algorithm>

#include "config/store_files.h"
#include "crypto/hashes.h"
#include "foundation/files_paths.h"
#include "model/folder_dirs.h"
#include "model/folder_store.h"
#include "platform/utf.h"

namespace ews {
namespace {

bool IsBase64Char(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') || C == u'+' ||
         C == u'/' || C == u'=';
}

std::u16string HexOf(const std::string &Bytes) {
  static const char16_t Digits[] = u"0123456789abcdef";
  std::u16string R;
  R.reserve(Bytes.size() * 2);
  // The unsigned type keeps bytes above 127 from becoming negative indexes: 0xd6 gives "d6".
  for (unsigned char B : Bytes) {
    R += Digits[B >> 4];
    R += Digits[B & 15];
  }
  return R;
}

}  // namespace

std::u16string EwsKeyFileName(const std::u16string &Key) {
  const bool Plain = !Key.empty() && Key.size() <= kEwsMaxKeyFileName &&
                     std::all_of(Key.begin(), Key.end(), IsBase64Char);
  if (!Plain) {
    const std::string Utf8 = Utf16ToUtf8(Key);
    return HexOf(DigestOf("SHA2-256", Utf8.data(), Utf8.size()));
  }
  // An underscore is not an accepted key character, so two plain keys cannot share a name: "a/b"
  // becomes "a_b", while the key "a_b" is hashed.
  std::u16string R = Key;
  std::replace(R.begin(), R.end(), u'/', u'_');
  return R;
}

std::int32_t EwsFolderTypeOfKind(const std::u16string &Kind) {
  if (Kind.empty()) return fldtKnown;
  static const std::map<std::u16string, std::int32_t> Types = {
      {u"0", 11}, {u"1", 10}, {u"2", 3}, {u"3", 6}, {u"4", 1}, {u"6", 10},
      {u"7", 2},  {u"8", 4},  {u"11", 8}, {u"13", 9}};
  auto It = Types.find(Kind);
  // A kind missing from the table, such as "5", gives 0, unlike an empty kind, which gives
  // fldtKnown.
  return It == Types.end() ? 0 : It->second;
}

TEwsMailFolder::TEwsMailFolder() = default;
TEwsMailFolder::~TEwsMailFolder() {
  std::lock_guard<TPellamCriticalSection> G(QueueCS);
  fWrite.reset();
  Bodies.clear();
}

void TEwsMailFolder::Init(TEwsFacade *fas) {
  TEwsFacade *None = nullptr;
  // The first facade wins; a later call with another one changes nothing.
  Facade.compare_exchange_strong(None, fas);
}

std::u16string TEwsMailFolder::PathName() { return AppendPathW(HomeDirOf(this), u"EWS"); }

std::u16string TEwsMailFolder::BaseName() {
  return AppendPathW(PathName(), EwsKeyFileName(GetWStr(392)) + GetMsgBaseExt());
}

std::int32_t TEwsMailFolder::GetFolderType() {
  const std::int32_t T = EwsFolderTypeOfKind(GetWStr(kEwsFolderKind));
  FolderType = T;
  return T;
}

bool TEwsMailFolder::KnownIdsEmpty() {
  std::lock_guard<std::mutex> G(fUidsLock);
  return !fUidsBuilt;
}

bool TEwsMailFolder::IsKnownId(const std::string &Id) {
  std::lock_guard<std::mutex> G(fUidsLock);
  return fUidSet.count(Id) != 0;
}

void TEwsMailFolder::AddKnownId(const std::string &Id) {
  std::lock_guard<std::mutex> G(fUidsLock);
  // The vector grows only when the set took the id, so a repeated id is not listed twice. The
  // built flag stays as it was.
  if (fUidSet.insert(Id).second) uids.push_back(Id);
}

void TEwsMailFolder::SetKnownIds(std::vector<std::string> Ids) {
  std::sort(Ids.begin(), Ids.end());
  Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
  std::lock_guard<std::mutex> G(fUidsLock);
  // The set must copy the ids before the vector takes them over by the move.
  fUidSet = std::unordered_set<std::string>(Ids.begin(), Ids.end());
  uids = std::move(Ids);
  fUidsBuilt = true;
}

void TEwsMailFolder::SortKnownIds() {
  std::lock_guard<std::mutex> G(fUidsLock);
  std::sort(uids.begin(), uids.end());
}

void TEwsMailFolder::ClearKnownIds() {
  std::lock_guard<std::mutex> G(fUidsLock);
  uids.clear();
  fUidSet.clear();
  fUidsBuilt = false;
}

std::vector<std::string> TEwsMailFolder::KnownIds() {
  std::lock_guard<std::mutex> G(fUidsLock);
  return uids;
}

}  // namespace ews
