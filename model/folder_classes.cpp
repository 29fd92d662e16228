#include "model/folder_classes.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>

#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "model/folder_store.h"
#include "model/model_startup.h"
#include "model/msgbase_wrappers.h"
#include "platform/utf.h"

namespace {

std::unique_ptr<TFolderCreator> &CreatorSlot() {
  static std::unique_ptr<TFolderCreator> c;
  return c;
}

std::unique_ptr<TMailFolder> NewContactsFolder() {
  auto F = std::make_unique<TMyContactsFolder>();
  F->AfterConstruction();
  return F;
}

}  // namespace

bool TFolderCreator::RegisterFldClassByFlags(std::uint32_t AHash, TMailFolderClass AClass) {
  if (!AClass) return false;
  if (fItems.count(AHash)) {
    WriteExLog(u"Records", u"RegFolderClass: Folder class with such flags (" + Utf8ToUtf16(std::to_string(AHash)) +
                               u") already registered");
    return false;
  }
  fItems.emplace(AHash, AClass);
  return true;
}

TMailFolderClass TFolderCreator::GetFolderClassByFlags(std::uint32_t Flags) const {
  auto it = fItems.find(Flags);
  return it == fItems.end() ? nullptr : it->second;
}

std::unique_ptr<TMailFolder> TFolderCreator::CreateFolderByFlags(std::uint32_t Flags, bool CouldUseDefault) const {
  if (TMailFolderClass C = GetFolderClassByFlags(Flags)) return C();
  if (!CouldUseDefault) return nullptr;
  auto F = std::make_unique<TMailFolder>();
  F->AfterConstruction();
  return F;
}

TFolderCreator *FolderCreator() { return CreatorSlot().get(); }

void CreateFolderCreator() {
  if (CreatorSlot()) return;
  CreatorSlot() = std::make_unique<TFolderCreator>();
  CreatorSlot()->RegisterFldClassByFlags(kContactsFolderFlags, NewContactsFolder);
}

void FreeFolderCreator() { CreatorSlot().reset(); }

// ---- TTmpMailFolder

TTmpMailFolder *TTmpMailFolder::CreateW(TUser *AUser, TMailFolder *AOwner, const std::u16string &AName,
                                        const std::u16string &AFName) {
  auto *F = new TTmpMailFolder();
  F->AfterConstruction();
  F->SetData(AUser, AOwner, AName);
  if (AOwner) F->Assign(AOwner);
  F->Owner = AOwner;
  if (AFName.empty()) {
    F->fFileNameW = MakeTempFileName();
    F->fOwnFile = !F->fFileNameW.empty();
  } else {
    F->fFileNameW = AFName;
  }
  return F;
}

TTmpMailFolder::~TTmpMailFolder() {
  if (fFileNameW.empty()) return;
  // A message file the user opened is never deleted: only one made here, or
  // one inside the program's temporary folder, goes with its index.
  const std::vector<std::u16string> files = FolderStore().BaseFiles(fFileNameW);
  for (std::size_t i = 0; i < files.size() && i < 2; ++i) {
    if (fOwnFile) FileDelete(files[i]);
    else DeleteTempFile(files[i]);
  }
}

void TTmpMailFolder::RegisterUse() {
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  ++fUseCount;
}

void TTmpMailFolder::UnregisterUse() {
  std::int32_t left;
  {
    std::lock_guard<TPellamCriticalSection> g(FolderLock());
    left = --fUseCount;
  }
  if (left <= 0) delete this;
}

// ---- TLocalDiskFolder

std::unique_ptr<TLocalDiskFolder> TLocalDiskFolder::Create(TUser *AUser, const std::u16string &ADirectory,
                                                           const std::u16string &AFile,
                                                           const std::u16string &ADisplayName) {
  std::unique_ptr<TLocalDiskFolder> F(new TLocalDiskFolder(ADirectory, AFile));
  F->AfterConstruction();
  F->SetData(AUser, nullptr, ADisplayName);
  F->fTitle = ADisplayName;
  return F;
}

void TLocalDiskFolder::RequestSingleFolderRescan() {
  std::vector<std::u16string> found;
  if (!fFile.empty()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::path(Utf16ToUtf8(fFile)), ec)) found.push_back(fFile);
  } else {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(std::filesystem::path(Utf16ToUtf8(fDirectory)), ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code fe;
      if (!it->is_regular_file(fe)) continue;
      const std::u16string name = Utf8ToUtf16(it->path().string());
      if (GetFileExtUpper(name) == u".EML") found.push_back(name);
    }
    std::sort(found.begin(), found.end());
  }
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  fFiles.swap(found);
}

std::vector<std::u16string> TLocalDiskFolder::FileNames() {
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  return fFiles;
}

void TLocalDiskFolder::FreeData() {
  std::lock_guard<TPellamCriticalSection> g(FolderLock());
  fFiles.clear();
}

std::unique_ptr<TLocalDiskFolder> TDiskListFolderCreator::MakeFolder() {
  return TLocalDiskFolder::Create(User, Path, u"", DisplayName);
}

std::unique_ptr<TLocalDiskFolder> TDiskEMLFolderCreator::MakeFolder() {
  std::u16string dir, name, ext;
  SplitFileNameW(Path, dir, name, ext);
  return TLocalDiskFolder::Create(User, dir, Path, DisplayName);
}

// ---- TMyContactsFolder

std::u16string TMyContactsFolder::DisplayName() { return GetLngString(2837); }

std::unique_ptr<TMsgBaseWrapper> TMyContactsFolder::GetMsgBaseWrapper() {
  return std::make_unique<TNoMsgBaseWrapper>(this);
}

void InstallFolderClassHooks() {
  ModelStartupServices().CreateFolderCreator = [] { CreateFolderCreator(); };
  ModelStartupServices().FreeFolderCreator = [] { FreeFolderCreator(); };
}
