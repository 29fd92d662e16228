#pragma once
// Folder references besides a plain pointer: the 64-bit folder/message key,
// the sorted identifier list TFolderIDList with its text form (how folder
// choices are stored in settings), the small set TFolderSet, and the folder
// registry TFolderHash, which records which folders observe which (a virtual
// folder observes the folders whose messages it shows).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/locks.h"
#include "model/folder.h"
#include "platform/object.h"

// A key for a message of a folder: Index in the low 32 bits, the folder's
// key number in the high half (0 for no folder); a negative Index sets the
// whole high half. Two folders alive at once never share a number, so their
// messages never share a key.
std::int64_t FolderMsgKey64(std::int32_t Index, const TMailFolder *Folder);
// The live folder whose key number is Number (the high half of its message
// keys); nullptr when no folder has it.
TMailFolder *FolderKeyToObject(std::uint32_t Number);
// A new folder's key number, unused by any live folder and never 0; the
// folder gives it back when it goes.
std::uint32_t TakeFolderKeyNumber(TMailFolder *Folder);
void ReleaseFolderKeyNumber(std::uint32_t Number);

struct TFolderIDRecord {
  TMailFolder *F = nullptr;  // nullptr while unresolved
  std::int64_t ID_1 = 0;
  std::int64_t ID_2 = 0;
  TFldUIDRecord ID() const { return {ID_1, ID_2}; }
};

class TFolderIDList : public TObject {
public:
  TFolderIDList();

  // Grows the array to V entries (new ones zeroed); never shrinks.
  void SetCapacity(int V);
  int Capacity() const { return static_cast<int>(IDs.size()); }
  int Count() const { return fCount; }
  // Capacity back to 4, count 0.
  void Clear();
  // Appends the folder unless its identifiers are listed; the list becomes unsorted.
  void AddFolder(TMailFolder *AFolder);
  // Appends every folder of the list (no test for duplicates), then sorts.
  void FillFromList(const std::vector<TMailFolder *> &Folders);
  void Sort();
  bool Sorted() const { return fSorted; }
  // The entry with F's identifiers; when absent -1 with NeedExist, else the
  // insertion position (the count on an unsorted list). -1 for nullptr.
  int IndexOf(TMailFolder *F, bool NeedExist = true);
  // F listed, or with SubFolders on, any folder of F's owner chain listed.
  bool HasFolder(TMailFolder *F);
  // The entry's folder, resolved by identifiers on first use; nullptr outside the list.
  TMailFolder *GetFolder(int Idx);
  const TFolderIDRecord &Record(int Idx) const { return IDs[static_cast<std::size_t>(Idx)]; }
  // The folders, appended to AList. Without sub-folders one per entry (nullptr
  // when unresolved); with them each resolved folder with its subtree (an
  // account's root folder only through its sub-folders), each folder once and
  // virtual folders left out.
  void GetFolderList(std::vector<TMailFolder *> &AList, bool WithSubFolders);

  // "ID1:ID2:\\Account\Folder,ID1:ID2,..."
  std::u16string Text();
  void SetText(const std::u16string &S);

  bool fSubFolders = false;

private:
  std::int64_t EntryCompare(std::size_t I, std::int64_t ID1, std::int64_t ID2) const;

  std::vector<TFolderIDRecord> IDs;
  int fCount = 0;
  bool fSorted = false;
};

// A set of folders over a list the caller owns; no two Equal folders.
class TFolderSet {
public:
  explicit TFolderSet(std::vector<TMailFolder *> *AList) : fList(AList) {}
  void Add(TMailFolder *Fld);
  bool Has(TMailFolder *Fld) const;
  void Remove(TMailFolder *Fld);

private:
  std::vector<TMailFolder *> *fList;
};

struct TFolderInfo {
  std::int32_t Count = 0;
  std::vector<TMailFolder *> IsObserverFor;  // folders this folder observes
  std::vector<TMailFolder *> Observers;      // folders observing this folder
};

// Receives one kind of folder operation notice.
class TFolderOpObserver {
public:
  virtual ~TFolderOpObserver() = default;
  virtual void FolderOperation(TMailFolder *Fld) = 0;
};

enum : int { fopDeleted = 0, fopBaseChanged = 3, fopKinds = 6 };

class TFolderHash : public TObject {
public:
  static std::uint32_t FolderKey(TMailFolder *Fld);

  // The record of Fld's key, made when missing; nullptr for nullptr.
  TFolderInfo *GetFolder(TMailFolder *Fld);
  void AddObserver(TMailFolder *Fld, TMailFolder *Observer);
  void DelObserver(TMailFolder *Fld, TMailFolder *Observer);
  // Dest gets Src's relations in both roles.
  void CreateDup(TMailFolder *Dest, TMailFolder *Src);
  void FolderDeleted(TMailFolder *Fld);
  const std::vector<TMailFolder *> &GetObservers(TMailFolder *Fld);
  bool HasObservers(TMailFolder *Fld);

  void AddOpObserver(int Kind, TFolderOpObserver *O);
  void RemoveOpObserver(int Kind, TFolderOpObserver *O);
  void NotifyFldBaseChangedObservers(TMailFolder *Fld);
  void NotifyFldDeleteObservers(TMailFolder *Fld);

private:
  TFolderInfo *Find(TMailFolder *Fld);
  void NotifyOp(int Kind, TMailFolder *Fld);

  std::unordered_map<std::uint32_t, std::unique_ptr<TFolderInfo>> fHash;
  std::vector<TFolderOpObserver *> fOpObservers[fopKinds];
};

// The process's registry: made by the model's start-up, freed at its end;
// nullptr outside that time.
TFolderHash *FolderRegistry();
void CreateFolderRegistry();
void FreeFolderRegistry();
// The folder-observer lock (re-entrant), shared with the multi-folder filter records.
TPellamCriticalSection &FolderObserverLock();
// The virtual-folder lock (re-entrant): the list of live virtual folders and
// what their list holders hand to their background tasks.
TPellamCriticalSection &VirtualFolderLock();
