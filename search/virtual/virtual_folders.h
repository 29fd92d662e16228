#pragma once
// Folders of the folder tree without a message base of their own, whose
// content is gathered from other folders: the base TVirtualMailFolder (the
// handled folders, the pre-search flags and the refresh, counting and state
// options), the filter folder TFilterMailFolder (every message of its handled
// folders that passes the pre-search flags and, when in use, a condition), the
// chat folder TReferencesMailFolder and the aggregate folder TAggregateFolder
// (the content of its sub-folders together). Every virtual folder is on one
// global list, guarded by the model's virtual-folder lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/folder.h"
#include "model/folder_registry.h"
#include <mutex>

// Storage signatures by which the folder store makes these classes again.
constexpr std::uint32_t kVirtualFolderFlags = 0x41944194;
constexpr std::uint32_t kReferencesFolderFlags = 0x19441944;
constexpr std::uint32_t kAggregateFolderFlags = 0x17891888;

// Value identifiers of virtual folders.
namespace vfv {
constexpr std::int32_t Filter = 270;
constexpr std::int32_t PreSearchFlags = 275;
constexpr std::int32_t UseFilter = 276;
constexpr std::int32_t AutoSync = 277;
constexpr std::int32_t SaveState = 281;
constexpr std::int32_t UseCounters = 294;
constexpr std::int32_t HandledCount = 1000;
// id1 and id2 of handled folder i: HandledFirst + 2i and HandledFirst + 2i + 1.
constexpr std::int32_t HandledFirst = 1001;
}  // namespace vfv

// Pre-search flags: a message passes only when it is unread, parked,
// flagged, not replied, or has attachments.
namespace vfpre {
constexpr std::uint32_t Unread = 1;
constexpr std::uint32_t Parked = 2;
constexpr std::uint32_t Flagged = 4;
constexpr std::uint32_t NotReplied = 8;
constexpr std::uint32_t Attachments = 16;
}  // namespace vfpre

// The base flags a message must have all of (On) and none of (Off) to pass
// the pre-search flags; a message marked deleted never passes.
struct TVFFlagMasks {
  std::uint32_t On = 0, Off = 0;
  bool Pass(std::uint32_t Flags) const { return (Flags & On) == On && (Flags & Off) == 0; }
};
TVFFlagMasks PreSearchMasks(std::uint32_t PreSearchFlags);

class TVirtualMailFolder : public TMailFolder {
public:
  TVirtualMailFolder();
  ~TVirtualMailFolder() override;
  const char *ClassName() const override { return "TVirtualMailFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override;
  std::uint32_t GetStorageFlags() override { return kVirtualFolderFlags; }
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
  std::int32_t GetHolderID() const override { return 2; }
  std::u16string GetNewFolderNameW() override { return GetLngString(2300); }
  std::u16string GetCreateFolderCaptionW() override { return GetLngString(6750); }
  std::u16string DeleteFolderText() override;

  // The folders of the handled identifiers, in order; folders not found,
  // and those of accounts that are closed, are left out.
  void GetHandledFolders(std::vector<TMailFolder *> &AList);
  // Replaces the handled folders by AList (which keeps only what was new);
  // WillResync is set when the set changed. The folder itself is ignored.
  void SetHandledFolders(std::vector<TMailFolder *> &AList, bool &WillResync);
  // For a new folder: the handled folders and the condition text.
  void PresetData(std::vector<TMailFolder *> AFolders, const std::u16string &AFilter);
  // Reads the identifiers from the stored values and observes their folders.
  void InitHandledFolders();
  bool Handles(TMailFolder *Folder);
  const std::vector<TFldUIDRecord> &HandledIDs() const { return fUIDs; }
  // Once per process: restores the handled folders of every stored virtual
  // folder, and removes those that no longer belong to any account's tree.
  static void InitFolders();
  // Lets the next InitFolders run again (tests and a new profile).
  static void ResetInitFolders();

  // Asks the folder's list holder for a full refresh (made when missing).
  void RequestSync() override;
  // A virtual folder keeps no message base or index file of its own (its
  // list is scanned from the handled folders), so there is nothing on the
  // disk to drop: the windows are told the folder changed.
  std::int32_t ClearCache() override;
  void BeginUpdate() {}
  void EndUpdate() {}

  bool AutoSync() { return GetBool(vfv::AutoSync); }
  void SetAutoSync(bool Value);
  bool SaveState() { return GetBool(vfv::SaveState); }
  void SetSaveState(bool Value) { SetBool(vfv::SaveState, Value); }
  bool UseCounters() { return GetBool(vfv::UseCounters); }
  void SetUseCounters(bool Value) { SetBool(vfv::UseCounters, Value); }
  std::uint32_t PreSearchFlags() { return GetDword(vfv::PreSearchFlags); }
  void SetPreSearchFlags(std::uint32_t Value) { SetDword(vfv::PreSearchFlags, Value); }

  // Without UseCounters the folder's own counts stay out of its parents' totals.
  void GetBatchCounters(std::int32_t &ATotal, std::int32_t &ASubTotal, std::int32_t &AUnread,
                        std::int32_t &ASubUnread) override;
  bool PropagatesCounters() override { return UseCounters(); }

  // No base and no maintenance.
  bool NeedsBase() override { return false; }
  std::u16string BaseName() override { return {}; }
  bool DefaultOKTicker() const override { return false; }
  std::int32_t Empty() override { return 0; }
  std::int32_t Purge() override { return 0; }
  std::int32_t Compress(bool, bool) override { return 0; }
  std::int32_t KillDupes(void (*)(void *, TMailMessage *), void *) override { return 0; }

  // The account's virtual-folder template with "%Name" replaced by the own name.
  std::u16string DecodedName() override;
  // The own name, without the template.
  std::u16string GetName() { return TMailFolder::DecodedName(); }

protected:
  // Stores the identifiers as values 1000 and 1001 + 2i, 1002 + 2i.
  void StoreIDs();
  std::vector<TFldUIDRecord> fUIDs;
};

// The virtual folder proper: its list is built and kept by its holder (class 16).
class TFilterMailFolder : public TVirtualMailFolder {
public:
  TFilterMailFolder();
  ~TFilterMailFolder() override;
  const char *ClassName() const override { return "TFilterMailFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override;
  std::int32_t GetHolderID() const override { return 16; }

  std::u16string Filter() { return GetWStr(vfv::Filter); }
  bool GetUseFilter() { return GetBool(vfv::UseFilter); }
  // Stores the condition text and whether it is applied.
  void SetFilter(const std::u16string &Value, bool UseIt);
  // Whether scans test the condition.
  bool NeedsAdvFiltering() { return GetUseFilter() && !Filter().empty(); }
  void Assign(const TObject *O) override;
};

// The chat folder: a virtual folder of the chat kind. Nothing fills its
// lists of references and removed items yet, so it shows no messages.
class TReferencesMailFolder : public TVirtualMailFolder {
public:
  TReferencesMailFolder();
  const char *ClassName() const override { return "TReferencesMailFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override;
  std::uint32_t GetStorageFlags() override { return kReferencesFolderFlags; }
  TFolderMetaInfo ClassMetaInfo() const override { return (1u << fmtVirtual) | (1u << fmtChat); }
  std::u16string GetNewFolderNameW() override { return GetLngString(6751); }
  std::u16string GetCreateFolderCaptionW() override { return GetLngString(6752); }
  bool LoadFromStream(TStream &S) override;
  void SaveToStream(TStream &S) override;
  void Assign(const TObject *O) override;
  std::vector<std::u16string> fRefList, fDelList;
};

// A folder whose list shows its sub-folders' messages together (holder class 19).
class TAggregateFolder : public TVirtualMailFolder {
public:
  const char *ClassName() const override { return "TAggregateFolder"; }
  std::unique_ptr<TDataContainer> NewInstance() const override;
  void AfterConstruction() override;
  std::uint32_t GetStorageFlags() override { return kAggregateFolderFlags; }
  TFolderMetaInfo ClassMetaInfo() const override { return (1u << fmtVirtual) | (1u << fmtAggregator); }
  std::int32_t GetHolderID() const override { return 19; }
  // A group of feeds shows its own name, without the account's virtual-folder pattern.
  std::u16string DecodedName() override;
};

// A new folder of the class, constructed (the folder creator's makers).
std::unique_ptr<TMailFolder> NewFilterMailFolder();
std::unique_ptr<TMailFolder> NewReferencesMailFolder();
std::unique_ptr<TMailFolder> NewAggregateFolder();

// Appends every live virtual folder that is an AClass (dynamic_cast) and not deleted.
template <class AClass>
void CollectVirtualFolders(std::vector<AClass *> &AList);
// The live virtual folders (under the virtual-folder lock).
std::vector<TVirtualMailFolder *> VirtualFolderListSnapshot();

// A new filter folder named AName (made unique among Parent's sub-folders
// when empty or taken) under Parent, a folder of U or U's top level,
// gathering from AHandled; entered in the account's folder store, which is
// written. nullptr without an account, a parent or a store.
TFilterMailFolder *CreateFilterFolder(TUser *U, TMailFolder *Parent, std::vector<TMailFolder *> AHandled,
                                      const std::u16string &AName = {});
// Why AName cannot name an aggregate folder under Parent (Renamed: the
// folder being renamed, which may keep its name): the warning to show, empty
// when it can.
std::u16string AggregateFolderNameProblem(TMailFolder *Parent, TMailFolder *Renamed, const std::u16string &AName);
// A new aggregate folder named AName (trimmed) under Parent, just before the
// account's Trash when that is one of Parent's own folders (appended
// otherwise); the store is written and the account's totals recounted.
// nullptr for a name AggregateFolderNameProblem refuses or without a store.
TAggregateFolder *CreateAggregateFolder(TMailFolder *Parent, const std::u16string &AName);
// Renames F to AName (trimmed) and writes the store; whether the name changed.
bool RenameAggregateFolder(TMailFolder *F, const std::u16string &AName);
// The folders a filter folder made under Parent gathers from by default:
// Parent itself when it is a folder with messages of its own, else the
// account's Inbox.
std::vector<TMailFolder *> DefaultHandledFolders(TUser *U, TMailFolder *Parent);

// The start-up steps "InitVirtualFolders" and "FinalizeVFolders".
void InitVirtualFolders();
void FinalizeVFolders();

template <class AClass>
void CollectVirtualFolders(std::vector<AClass *> &AList) {
  std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
  for (TVirtualMailFolder *F : VirtualFolderListSnapshot())
    if (auto *C = dynamic_cast<AClass *>(F); C && !F->IsDeleted()) AList.push_back(C);
}
