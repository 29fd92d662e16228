#include "model/folder_classes.h"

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

// ---- TMyContactsFolder

std::u16string TMyContactsFolder::DisplayName() { return GetLngString(2837); }

std::unique_ptr<TMsgBaseWrapper> TMyContactsFolder::GetMsgBaseWrapper() {
  return std::make_unique<TNoMsgBaseWrapper>(this);
}

void InstallFolderClassHooks() {
  ModelStartupServices().CreateFolderCreator = [] { CreateFolderCreator(); };
  ModelStartupServices().FreeFolderCreator = [] { FreeFolderCreator(); };
}
