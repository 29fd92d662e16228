#pragma once
// The item classes of the configuration database. Each is a stored config
// item whose class identifier is its type word in the store file. The header
// fields and message-list tabs are complete here; the view mode, the
// confirmations, the miscellaneous options, the viewer profiles, the tag
// labels and the other kinds carry their stored form and the few operations
// the database itself uses; their subsystems complete them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/data_store.h"

// Defines NewInstance and ClassName of an item class.
#define PELLAM_CONFIG_ITEM_BASICS(Cls, ID)                                                               \
  const char *ClassName() const override { return #Cls; }                                              \
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<Cls>(); }     \
  std::uint32_t GetClassID() const override { return ID; }

// A header field known to the viewer and the templates.
class TRFCHeader : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TRFCHeader, 0x0200)
  enum : std::int32_t {
    rhName = 1, rhDisplayName = 2, rhDecode = 3, rhPickList = 4, rhGroup = 5, rhPosition = 6,
    rhUserMade = 1001, rhKind = 1002
  };
  std::string Name() { return GetAStr(rhName); }
  // The localised name of the built-in kind, else value 2; with a ":" added
  // when the name holds none.
  std::u16string GetDisplayNameW();
};

// The display text of a built-in header kind; empty for a kind without one.
std::u16string BuiltInHeaderDisplayName(int Kind);

class TMLVColor : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TMLVColor, 0x1300)
};

class TConfigBlock : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TConfigBlock, 0x0000)
};

// A message-list view mode: the values its callers here use. The message
// list completes it (columns, sorting lists, fixed records).
class TViewMode : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TViewMode, 0x1400)
  enum : std::int32_t {
    vmExpandAll = 1, vmAutoSize = 2, vmThreadBy = 3, vmName = 4, vmUniqueID = 5, vmFilterText = 6,
    vmUseFilter = 7, vmNameKey = 10, vmViewTag = 11, vmTagDefault = 12
  };
  void Assign(const TObject *O) override;

  std::u16string Name() { return GetWStr(vmName); }
  void SetName(const std::u16string &V) { SetWStr(vmName, V); }
  int ThreadBy() { return GetInt(vmThreadBy); }
  void SetThreadBy(int V) { SetInt(vmThreadBy, V); }
  bool UseFilter() { return GetBool(vmUseFilter); }
  void SetUseFilter(bool V) { SetBool(vmUseFilter, V); }
  std::u16string FilterText() { return GetWStr(vmFilterText); }
  void SetFilterText(const std::u16string &V) { SetWStr(vmFilterText, V); }
  // Value 5 as stored (empty when none was made yet).
  std::string StoredUniqueID() { return GetAStr(vmUniqueID); }
  // Value 5; when missing, one is made from the name and written with the item.
  std::string UniqueID();
  // The name followed by a random decimal number.
  static std::string MakeUniqueID(const std::string &AName);

  // Threading set-ups: value base 1000 + 1000 * thread-by mode.
  static std::int32_t ThreadingBase(int ThreadBy) { return 1000 + 1000 * ThreadBy; }
  int SortBy(int ThreadBy) { return GetInt(ThreadingBase(ThreadBy) + 1); }
  void SetSortBy(int ThreadBy, int Column) { SetInt(ThreadingBase(ThreadBy) + 1, Column); }
  int ColCount(int ThreadBy) { return GetInt(ThreadingBase(ThreadBy) + 2); }
  int ColumnID(int ThreadBy, int Col) { return GetInt(ThreadingBase(ThreadBy) + 6 * Col + 6); }
  // Fills the threading of a thread-by mode (0 to 9) with its default columns and sort.
  void SetDefaultColumns(int ThreadBy);
  // The sort column of the current thread-by mode.
  void SetCurSortBy(int Column) { SetSortBy(ThreadBy(), Column); }

private:
  bool fCheckedID = false;
};

// The sort column and the columns of the default set of a thread-by mode.
void GetDefaultColumnSetup(int ThreadBy, int &SortBy, std::vector<int> &Columns);
// The default width of a message-list column, 0 for one without.
int DefaultColumnWidth(int Column);

class TMessageListTab : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TMessageListTab, 0x2500)
  enum : std::int32_t {
    mtOldName = 201, mtKind = 202, mtColor = 207, mtIdent1 = 209, mtIdent2 = 210, mtFolder1 = 212,
    mtFolder2 = 213, mtUID = 214, mtNotSet = 216, mtName = 218, mtStatusOn = 220, mtTextOn = 240,
    mtText = 241, mtPosition = 246
  };
  TMessageListTab();

  bool Temporary = false;
  int ID() { return GetInt(mtKind); }
  void SetID(int V) { SetInt(mtKind, V); }
  std::u16string NameW() { return GetWStr(mtName); }
  void SetNameW(const std::u16string &V);
  std::u16string DisplayNameW();
  std::u16string FilterText();
  bool EqualFolderTab(TMessageListTab *Other);
  // Value 214; made on first use (and the tab written to its store).
  std::int64_t UID();
  std::uint32_t Color();
  void SetColor(std::uint32_t V) { SetDword(mtColor, V); }
};

// A message-list tab of the older form; converted once into a TMessageListTab.
class TOldMLTab : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TOldMLTab, 0x1500)
  // A new tab with the values of this one, for the message list to complete.
  virtual std::unique_ptr<TMessageListTab> ConvertToNew();
};

class TCardFileLink : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TCardFileLink, 0x1600)
  std::string Name() { return GetAStr(1); }
};

class TMsgListStoredFilter : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TMsgListStoredFilter, 0x1700)
};

// The on/off values of the confirmations, one Boolean under each number.
class TConfirmationStorage : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TConfirmationStorage, 0x2000)
};

// Miscellaneous options; among them the default view modes of view tags.
class TMiscOptions : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TMiscOptions, 0x2100)
};

class TMsgViewerProfile : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TMsgViewerProfile, 0x2200)
  void Assign(const TObject *O) override;
  std::u16string NameW() { return GetWStr(331); }
  std::string Charsets() { return GetAStr(332); }
  void SetCharsets(const std::string &V);
  // Whether value 332 lists the character set (names separated by blanks, commas or semicolons).
  bool OKCharset(const std::string &ACharset);

private:
  std::string fCharsets;
};

class TSpellerConfigBlock : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TSpellerConfigBlock, 0x2300)
};

class TConfigFolderSets : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TConfigFolderSets, 0x2400)
};

class TOldMLTabsConverted : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TOldMLTabsConverted, 0x2600)
};

class TTagLabel : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TTagLabel, 0x2700)
  TTagLabel();
  std::u16string Name() { return GetWStr(1701); }
  void SetName(const std::u16string &V) { SetWStr(1701, V); }
};

class TConfigTagColors : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TConfigTagColors, 0x2800)
  TConfigTagColors();
};

class TMsgHunterProfile : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TMsgHunterProfile, 0x2900)
};

// Window layout for one screen size; value 1 is the size key ("1920*1080").
class TScreenProfile : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TScreenProfile, 0x2A00)
  std::string SizeKey() { return GetAStr(1); }
};

// A new item of the first class whose identifier equals the type word's high
// byte (AND 0xFF00); nullptr for a type word no class has.
std::unique_ptr<TStoredConfigItem> NewConfigItem(std::uint32_t ATypeWord);
