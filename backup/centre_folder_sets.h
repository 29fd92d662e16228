#pragma once
// Folder sets: named, stored choices of folders (with whether sub-folders go
// with them) that the folder pages of the maintenance centre save and apply.
// The store's container keeps N at 9 and set i's name, folder list text and
// flag at 10 + i, 10000010 + i and 20000010 + i; a set keeps its number, and
// deleting one moves the last set into the freed slot.
//
// TShadowFolderChecker: the folders of a set as their searchable full names,
// each of which ticks one node of an archive's folder tree.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class TConfigFolderSets;

struct TStoredFolderSet {
  int Number = 0;
  std::u16string Name;
  std::u16string Folders;  // the text form of a TFolderIDList
  bool SubFolders = false;
  bool operator==(const TStoredFolderSet &) const = default;
};

class TCentreFolderSets {
public:
  // The store's container: made when AutoCreate asks, else nullptr when missing.
  using TStoreOf = std::function<TConfigFolderSets *(bool AutoCreate)>;
  explicit TCentreFolderSets(TStoreOf Store);

  // Reads the stored sets, in name order (case ignored); only the first call reads.
  void Load();
  bool Loaded() const { return fLoaded; }
  // The sets in name order.
  const std::vector<TStoredFolderSet> &Sets() const { return fSets; }
  const TStoredFolderSet *ByNumber(int Number) const;
  // Whether a set has the name (case ignored).
  bool NameTaken(const std::u16string &Name) const;
  // "Folder set n" with the smallest n from 1 that no set has.
  std::u16string ProposedName() const;

  // A new set under the next number, stored at once (the container made when missing).
  const TStoredFolderSet &Add(const std::u16string &Name, const std::u16string &Folders, bool SubFolders);
  // Takes the set out; in the store the last set moves into its slot.
  void Delete(int Number);
  // The set's new name; the store changes only when its container exists.
  void Rename(int Number, const std::u16string &Name);
  // The set's folders and flag; the store is written only when they changed it.
  void Save(int Number, const std::u16string &Folders, bool SubFolders);

private:
  TStoredFolderSet *Find(int Number);
  void SortByName();

  TStoreOf fStore;
  std::vector<TStoredFolderSet> fSets;
  bool fLoaded = false;
};

// The store's identifiers of set i.
constexpr std::int32_t kFolderSetCount = 9;
constexpr std::int32_t FolderSetNameId(int I) { return 10 + I; }
constexpr std::int32_t FolderSetListId(int I) { return 10000010 + I; }
constexpr std::int32_t FolderSetSubId(int I) { return 20000010 + I; }

class TShadowFolderChecker {
public:
  // The searchable full names ("\\Account\Folder\Sub") of a set's folders.
  explicit TShadowFolderChecker(const std::vector<std::u16string> &Names);
  // Whether an archive node of that path is ticked: true for a name of the
  // set, which is then used up (one name ticks one node). Case is ignored.
  bool CheckShadow(const std::u16string &Path);

private:
  std::multiset<std::u16string> fNames;
};
