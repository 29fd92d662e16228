#include "msgbase/folder_sync_copies.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"

namespace {

bool BaseFileExists(const std::u16string &Path) {
  struct stat st {};
  return !Path.empty() && ::lstat(Utf16ToUtf8(Path).c_str(), &st) == 0;
}

// Runs Copy with the source open for reading and TempBase for writing; a
// folder that never stored a message gives an empty result.
TFolderCopyResult WithBases(const std::u16string &SourceBase, TMailFolder *Folder, const std::u16string &TempBase,
                            const std::function<bool(TUnixMsgBase &, TUnixMsgBase &, TFolderCopyResult &)> &Copy) {
  TFolderCopyResult r;
  TUnixMsgBase temp(TempBase);
  if (!temp.BeginWrite()) {
    r.TargetError = u"the temporary base " + TempBase + u" cannot be made";
    return r;
  }
  if (!BaseFileExists(SourceBase)) {
    temp.EndWrite();
    r.OK = true;
    return r;
  }
  TUnixMsgBase source(SourceBase, Folder);
  if (source.BeginRead()) {
    r.OK = Copy(source, temp, r);
    source.EndRead();
    if (!r.OK) r.TargetError = temp.StoreError();
  }
  temp.EndWrite();
  return r;
}

}  // namespace

bool ReadFolderSyncList(const std::u16string &SourceBase, TMailFolder *Folder, std::string &List) {
  List.clear();
  if (!BaseFileExists(SourceBase)) return true;
  TUnixMsgBase source(SourceBase, Folder);
  if (!source.BeginRead()) return false;
  TMemoryStream s;
  const bool ok = source.SaveSyncInfo(s);
  source.EndRead();
  if (ok) List = s.DataString();
  return ok;
}

TFolderCopyResult CopyFolderForBackup(const std::u16string &SourceBase, TMailFolder *Folder,
                                      const std::u16string &TempBase, const std::string *OldList) {
  return WithBases(SourceBase, Folder, TempBase, [OldList](TUnixMsgBase &S, TUnixMsgBase &T, TFolderCopyResult &R) {
    return S.BackupMsgs2(T, OldList, R.Copied, R.NewList);
  });
}

TFolderCopyResult CopyFolderForPartner(const std::u16string &SourceBase, TMailFolder *Folder,
                                       const std::u16string &TempBase, const std::string &PartnerList) {
  return WithBases(SourceBase, Folder, TempBase, [&PartnerList](TUnixMsgBase &S, TUnixMsgBase &T,
                                                                TFolderCopyResult &R) {
    return S.CreateSyncBase(PartnerList, T, R.Copied);
  });
}

namespace {

// A folder without a base takes the copy's files as its own: the index and
// the UID file first, the base last, each renamed into place; a failed rename
// puts back what was moved. False when nothing was moved.
bool AdoptCopy(const std::u16string &FolderBase, const std::u16string &CopyBase) {
  struct stat st {};
  if (::lstat(Utf16ToUtf8(FolderBase).c_str(), &st) == 0 || errno != ENOENT) return false;
  const std::u16string from[] = {GetNewIndexFileNameOf(CopyBase), GetUIDFileName(CopyBase), CopyBase};
  const std::u16string to[] = {GetNewIndexFileNameOf(FolderBase), GetUIDFileName(FolderBase), FolderBase};
  // The folder's old index or UID file of an earlier base would not match the copy.
  for (int i = 0; i < 2; ++i)
    if (::lstat(Utf16ToUtf8(to[i]).c_str(), &st) == 0) return false;
  int moved = 0;
  for (; moved < 3; ++moved) {
    if (!BaseFileExists(from[moved]) && moved < 2) continue;
    if (::rename(Utf16ToUtf8(from[moved]).c_str(), Utf16ToUtf8(to[moved]).c_str()) != 0) break;
  }
  if (moved == 3) return true;
  for (int i = moved - 1; i >= 0; --i) ::rename(Utf16ToUtf8(to[i]).c_str(), Utf16ToUtf8(from[i]).c_str());
  return false;
}

}  // namespace

TFolderRestoreResult RestoreFolderFromCopy(const std::u16string &FolderBase, TMailFolder *Folder,
                                           const std::u16string &CopyBase, const std::string &List,
                                           bool FromPartner) {
  std::unique_ptr<TUnixMsgBase> copy;
  if (!CopyBase.empty()) {
    copy = std::make_unique<TUnixMsgBase>(CopyBase);
    if (!copy->BeginRead()) return TFolderRestoreResult::NotABase;
    if (!FromPartner) {
      // The copy holds its messages with the flags of the list: a folder
      // without a base takes it whole instead of a message-by-message copy.
      copy->EndRead();
      copy.reset();
      if (AdoptCopy(FolderBase, CopyBase)) return TFolderRestoreResult::Restored;
      copy = std::make_unique<TUnixMsgBase>(CopyBase);
      if (!copy->BeginRead()) return TFolderRestoreResult::Failed;
    }
  }
  TUnixMsgBase target(FolderBase, Folder);
  bool ok = target.BeginWrite();
  if (ok) {
    if (FromPartner && copy) {
      std::int32_t count = 0;
      ok = copy->CreateSyncBase(target.SyncList(), target, count);
    } else {
      ok = target.RestoreMsgs2(copy.get(), List);
    }
    ok = target.Commit() && ok;
    target.EndWrite();
  }
  if (copy) copy->EndRead();
  return ok ? TFolderRestoreResult::Restored : TFolderRestoreResult::Failed;
}
