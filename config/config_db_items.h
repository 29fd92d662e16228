#pragma once
// The item classes of the configuration database. Each is a stored config
// item whose class identifier is its type word in the store file. The view
// mode carries the values its callers here use (the message list completes
// it); the confirmations' questions and dialog are in config/confirmations.h.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/data_store.h"
#include "foundation/text_format.h"
#include "platform/message_loop.h"

// Defines NewInstance and ClassName of an item class.
#define PELLAM_CONFIG_ITEM_BASICS(Cls, ID)                                                               \
  const char *ClassName() const override { return #Cls; }                                              \
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<Cls>(); }     \
  std::uint32_t GetClassID() const override { return ID; }

// The key name of a settings item that is the only one of its kind under
// the text of one of its values (a header field's name, a tag's name, a view
// mode's unique id): that text, in upper case when its case does not count
// there. A copy of such an item taken while it waits for its first write is
// known by it, so that the change through the copy does not store it twice.
std::u16string ValueKeyName(TDataContainer &Item, std::int32_t Value, bool IgnoreCase);

// A header field known to the viewer and the templates.
class TRFCHeader : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TRFCHeader, 0x0200)
  enum : std::int32_t {
    rhName = 1, rhDisplayName = 2, rhDecode = 3, rhPickList = 4, rhGroup = 5, rhPosition = 6,
    rhUserMade = 1001, rhKind = 1002
  };
  std::string Name() { return GetAStr(rhName); }
  // Names compare without regard to case.
  std::u16string KeyName() override { return ValueKeyName(*this, rhName, true); }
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

class TViewMode;
class TViewModeThreading;

// A cursor over the columns of one threading set-up: SetColIdx positions it,
// and the values it reads and writes are those of that column. A threading
// has one cursor, so only one of its columns is at hand at a time.
class TViewModeColumn {
public:
  explicit TViewModeColumn(TViewModeThreading *AOwner) : fVMThreading(AOwner) { SetColIdx(0); }
  int ColIdx() const { return fColIdx; }
  void SetColIdx(int V);
  int Idx();
  void SetIdx(int V);
  int Width();
  void SetWidth(int V);
  int RType();
  void SetRType(int V);

private:
  TViewModeThreading *fVMThreading;
  int fColIdx = 0;
  std::int32_t fColBase = 0;
};

// The set-up of one thread-by mode inside a view mode: its values lie from
// base 1000 + 1000 * thread-by mode on (columns from base + 6, the sort list
// from base + 500).
class TViewModeThreading {
public:
  static constexpr int kMaxColumns = 36;      // column values stay below base + 220
  static constexpr int kMaxSortColumns = 499; // sort entries stay below the next base

  TViewModeThreading(TViewMode *AVM, int AThreading);
  TViewMode *VM() const { return fVM; }
  std::int32_t GetBase() const { return fBase; }
  int Threading() const { return fThreading; }
  void SetThreading(int V);
  // The stored count, bounded to the columns that fit (0 to 36).
  int ColCount();
  void SetColCount(int V);
  // Positions the threading's one column cursor at Index and returns it.
  TViewModeColumn *GetColumn(int Index);
  bool SingleColumn();
  void SetSingleColumn(bool V);
  int SortBy();
  void SetSortBy(int V);
  // The stored count, bounded to the entries present.
  int SortColumnCount();
  void SetSortColumnCount(int V);
  int GetSortColumn(int Index);
  void SetSortColumn(int Index, int Column);

private:
  TViewMode *fVM;
  int fThreading = 0;
  std::int32_t fBase = 0;
  std::unique_ptr<TViewModeColumn> fColumn;
};

// A stored setup of the message list: the thread-by mode, the columns and
// sorting of every thread-by mode, date groups, expanded threads and an
// optional filter. The generic mode has the unique id "-1".
class TViewMode : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TViewMode, 0x1400)
  enum : std::int32_t {
    vmExpandAll = 1, vmAutoSize = 2, vmThreadBy = 3, vmName = 4, vmUniqueID = 5, vmFilterText = 6,
    vmUseFilter = 7, vmNewThreadSorting = 8, vmGroupDate = 9, vmNameKey = 10, vmViewTag = 11, vmTagDefault = 12
  };
  static constexpr int kThreadingCount = 10;
  static constexpr const char *kGenericID = "-1";

  TViewMode();
  ~TViewMode() override;
  void Assign(const TObject *O) override;

  bool ExpandAllThreads() { return GetBool(vmExpandAll); }
  void SetExpandAllThreads(bool V);
  bool AutoSize() { return GetBool(vmAutoSize); }
  void SetAutoSize(bool V);
  // The thread-by mode; a stored value outside 0 to 9 reads as none (0).
  int ThreadBy();
  void SetThreadBy(int V) { SetInt(vmThreadBy, V); }
  bool UseFilter() { return GetBool(vmUseFilter); }
  void SetUseFilter(bool V) { SetBool(vmUseFilter, V); }
  std::u16string FilterText() { return GetWStr(vmFilterText); }
  void SetFilterText(const std::u16string &V) { SetWStr(vmFilterText, V); }
  bool NewThreadSorting() { return GetBool(vmNewThreadSorting); }
  void SetNewThreadSorting(bool V) { SetBool(vmNewThreadSorting, V); }
  bool GroupDate() { return GetBool(vmGroupDate); }
  void SetGroupDate(bool V) { SetBool(vmGroupDate, V); }

  // The display name: "<Generic View Mode>" for the generic mode, the
  // interface text of the name key for a built-in mode, else the stored name.
  std::u16string Name();
  // Stores a new name (never on the generic mode) and makes the unique id
  // from it when the mode has none yet.
  void SetName(const std::u16string &V);
  bool IsGeneric() { return StoredUniqueID() == kGenericID; }
  // Value 5 as stored (empty when none was made yet).
  std::string StoredUniqueID() { return GetAStr(vmUniqueID); }
  // The stored unique id (none while it is not made yet).
  std::u16string KeyName() override { return ValueKeyName(*this, vmUniqueID, false); }
  // Value 5; when missing, one is made from the stored name and written with the item.
  std::string UniqueID();
  // The name followed by a random decimal number.
  static std::string MakeUniqueID(const std::string &AName);

  // The set-up of a thread-by mode (0 to 9), filled with its default columns
  // when it has none; CurThreading is the one of ThreadBy.
  TViewModeThreading *GetThreading(int AThreadBy);
  TViewModeThreading *CurThreading() { return GetThreading(ThreadBy()); }
  // Every set-up, and once more the current one, sorts by the one column AIndex.
  void SetAllSorting(int AIndex, bool AOrder);
  // Copies Source's values but keeps this mode's storage identity, unique id,
  // display name (written into value 4), name key and view-tag values.
  void AssignData(TViewMode *Source);
  // A mode the user made: stored, not a default of view tag 2 or 4, and named.
  bool IsCustom();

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
  std::u16string DisplayName(bool GenericByStore);

  bool fCheckedID = false;
  std::unique_ptr<TViewModeThreading> fVMThreadings[kThreadingCount];
};

// True for the same object, for nil and a mode without unique id, and for
// two modes of equal unique ids.
bool ViewModesEqual(TViewMode *A, TViewMode *B);
// The order of the view-mode lists: nil last, the generic mode first, the
// rest by display name ignoring case.
int CompareViewModes(TViewMode *A, TViewMode *B);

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
  // The tab of the newer form for this one: a view-mode tab whose view mode
  // the database (the item's store) knows, a status tab, or a folder tab whose
  // folder still exists; nullptr for anything else.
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

class TConfirmation;

// The questions the user can switch off, registered by number, and their
// on/off values: one Boolean under each number (true or absent: switched on).
// Only the values are stored; the registrations are made at every start.
// Callers ask by number: a switched-off or unknown question shows no dialog
// and answers the result that lets the operation go on.
class TConfirmationStorage : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TConfirmationStorage, 0x2000)
  TConfirmationStorage();
  ~TConfirmationStorage() override;

  // Takes ownership and files it under its number (replacing one of the same
  // number); nullptr is ignored.
  void RegisterConfirmation(std::unique_ptr<TConfirmation> C);
  // The registered confirmation, or nullptr for an unknown number.
  TConfirmation *GetItemById(std::int32_t ID);
  // The same, but nullptr when it is switched off.
  TConfirmation *GetEnabledItemById(std::int32_t ID);
  // Every registered confirmation, in the order of registration (the storage owns them).
  std::vector<TConfirmation *> GetUnsafeList();

  // True when switched off or unknown, else the answer of the dialog.
  bool OKCancel(HWND Owner, std::int32_t ID);
  bool OKCancel(HWND Owner, std::int32_t ID, const std::vector<TFormatArg> &Args);
  bool OKCancelCheck(HWND Owner, std::int32_t ID, bool &Check);
  bool OKCancelCheck(HWND Owner, std::int32_t ID, const std::vector<TFormatArg> &Args, bool &Check);
  // The modal result; 6 (Yes) when switched off or unknown.
  int YesNoCancel(HWND Owner, std::int32_t ID);
  int YesNoCancel(HWND Owner, std::int32_t ID, const std::vector<TFormatArg> &Args);
  // True for Yes; true when switched off or unknown.
  bool YesNo(HWND Owner, std::int32_t ID);
  bool YesNo(HWND Owner, std::int32_t ID, const std::vector<TFormatArg> &Args);

private:
  std::vector<std::unique_ptr<TConfirmation>> fHash;
  TConfirmation *fDummy = nullptr;  // the answer for unknown numbers
};

// Small remembered choices of dialogs and the settings of the backup
// function; the same item holds the default view modes of the view tags
// (ids 12001 to 12051, read through the generic value access). Values with a
// default store it on first read; their setters do nothing when the item
// already holds the value, and leave saving to the caller except for the two
// dialog choices (ids 0 and 1), which save the item at once. Paths (ids 18,
// 19) are stored with their path macro and read back expanded.
class TMiscOptions : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TMiscOptions, 0x2100)
  enum : std::int32_t {
    moPrevFolderMntChecks = 0, moPrevFolderEditTab = 1, moExtendDelay = 6, moBackUpAccountProp = 10,
    moBackUpFoldwMess = 11, moBackUpAddrBooks = 12, moBackUpGlobOptions = 14, moBackUpAttach = 15,
    moBackUpExtAttach = 16, moBackupIncremental = 17, moBackUpFileName = 18, moBackUpFileNameUpdate = 19,
    moAutoBackUp = 25, moBackUpInterval = 26, moBackUpStoredID = 27, moBackUpStart = 28, moBackupAccounts = 29,
    moBackupABs = 30, moBackupComment = 31, moBackupCommentTime = 32, moBackupUsePassword = 33,
    moBackupPassword = 34, moBackupSpecFoldersOnly = 37, moBackupSpecFolders = 38, moBackupSpecSubFolders = 39,
    moBackupFolderSet = 40, moBackupKeepToFldSet = 41
  };

  int PrevFolderMntChecks() { return IntDef(moPrevFolderMntChecks, 0); }
  void SetPrevFolderMntChecks(int V);
  int PrevFolderEditTab() { return IntDef(moPrevFolderEditTab, -1); }
  void SetPrevFolderEditTab(int V);
  bool ExtendDelay() { return BoolDef(moExtendDelay, false); }
  void SetExtendDelay(bool V) { SetBoolIfChanged(moExtendDelay, V); }
  bool BackUpAccountProp() { return BoolDef(moBackUpAccountProp, true); }
  void SetBackUpAccountProp(bool V) { SetBoolIfChanged(moBackUpAccountProp, V); }
  bool BackUpFoldwMess() { return BoolDef(moBackUpFoldwMess, true); }
  void SetBackUpFoldwMess(bool V) { SetBoolIfChanged(moBackUpFoldwMess, V); }
  bool BackUpAddrBooks() { return BoolDef(moBackUpAddrBooks, true); }
  void SetBackUpAddrBooks(bool V) { SetBoolIfChanged(moBackUpAddrBooks, V); }
  bool BackUpGlobOptions() { return BoolDef(moBackUpGlobOptions, true); }
  void SetBackUpGlobOptions(bool V) { SetBoolIfChanged(moBackUpGlobOptions, V); }
  bool BackUpAttach() { return BoolDef(moBackUpAttach, false); }
  void SetBackUpAttach(bool V) { SetBoolIfChanged(moBackUpAttach, V); }
  bool BackUpExtAttach() { return BoolDef(moBackUpExtAttach, false); }
  void SetBackUpExtAttach(bool V) { SetBoolIfChanged(moBackUpExtAttach, V); }
  bool BackupIncremental() { return BoolDef(moBackupIncremental, false); }
  void SetBackupIncremental(bool V) { SetBoolIfChanged(moBackupIncremental, V); }
  // Default: the working directory's "autobackup.plk".
  std::u16string BackUpFileName();
  void SetBackUpFileName(const std::u16string &V) { SetPathIfChanged(moBackUpFileName, V); }
  std::u16string BackUpFileNameUpdate();
  void SetBackUpFileNameUpdate(const std::u16string &V) { SetPathIfChanged(moBackUpFileNameUpdate, V); }
  bool AutoBackUp() { return BoolDef(moAutoBackUp, true); }
  void SetAutoBackUp(bool V) { SetBoolIfChanged(moAutoBackUp, V); }
  // In days.
  int BackUpInterval() { return IntDef(moBackUpInterval, 4); }
  void SetBackUpInterval(int V) { SetIntIfChanged(moBackUpInterval, V); }
  // The scheduler event that runs the automatic backup; 0 when none was made yet.
  std::uint32_t BackUpStoredID();
  void SetBackUpStoredID(std::uint32_t V);
  // An iCalendar UTC date-time text.
  std::u16string BackUpStart() { return WStrDef(moBackUpStart, u"20020823T130000Z"); }
  void SetBackUpStart(const std::u16string &V) { SetWStrIfChanged(moBackUpStart, V); }
  std::u16string BackupAccounts() { return WStrDef(moBackupAccounts, u"all"); }
  void SetBackupAccounts(const std::u16string &V) { SetWStr(moBackupAccounts, V); }
  std::u16string BackupABs() { return WStrDef(moBackupABs, u"all"); }
  void SetBackupABs(const std::u16string &V) { SetWStr(moBackupABs, V); }

  std::u16string BackupComment() { return GetWStr(moBackupComment); }
  void SetBackupComment(const std::u16string &V) { SetWStr(moBackupComment, V); }
  bool BackupCommentTime() { return GetBool(moBackupCommentTime); }
  void SetBackupCommentTime(bool V) { SetBool(moBackupCommentTime, V); }
  bool BackupUsePassword() { return GetBool(moBackupUsePassword); }
  void SetBackupUsePassword(bool V) { SetBool(moBackupUsePassword, V); }
  // Kept scrambled in this item, inside the encrypted configuration file;
  // empty for a malformed stored form.
  std::u16string BackupPassword();
  // Raises, leaving the stored value as it was, for a password longer than
  // 250 bytes in UTF-8.
  void SetBackupPassword(const std::u16string &V);
  bool BackupSpecFoldersOnly() { return GetBool(moBackupSpecFoldersOnly); }
  void SetBackupSpecFoldersOnly(bool V) { SetBool(moBackupSpecFoldersOnly, V); }
  std::u16string BackupSpecFolders() { return GetWStr(moBackupSpecFolders); }
  void SetBackupSpecFolders(const std::u16string &V) { SetWStr(moBackupSpecFolders, V); }
  bool BackupSpecSubFolders() { return GetBool(moBackupSpecSubFolders); }
  void SetBackupSpecSubFolders(bool V) { SetBool(moBackupSpecSubFolders, V); }
  std::u16string BackupFolderSet() { return GetWStr(moBackupFolderSet); }
  void SetBackupFolderSet(const std::u16string &V) { SetWStr(moBackupFolderSet, V); }
  bool BackupKeepToFldSet() { return GetBool(moBackupKeepToFldSet); }
  void SetBackupKeepToFldSet(bool V) { SetBool(moBackupKeepToFldSet, V); }

private:
  int IntDef(std::int32_t ID, int Default);
  bool BoolDef(std::int32_t ID, bool Default);
  std::u16string WStrDef(std::int32_t ID, const std::u16string &Default);
  // Answers whether the value was stored (false: the item held it already).
  bool SetIntIfChanged(std::int32_t ID, int V);
  void SetBoolIfChanged(std::int32_t ID, bool V);
  void SetWStrIfChanged(std::int32_t ID, const std::u16string &V);
  std::u16string PathDef(std::int32_t ID, const std::u16string &Default);
  void SetPathIfChanged(std::int32_t ID, const std::u16string &V);
};

// One of the twelve items the viewer draws (fonts[0] regular text ... fonts[11] search background).
enum TFontStyle : std::uint32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4 };
struct TFontDesc {
  std::u16string Name;
  std::int32_t Size = 0;
  std::uint32_t Color = 0;  // 0x00BBGGRR
  std::uint32_t Style = 0;  // TFontStyle bits
  bool operator==(const TFontDesc &) const = default;
};
inline constexpr int kViewerFontCount = 12;
struct TMsgViewerSettings {
  TFontDesc Fonts[kViewerFontCount];
};
// The names of the twelve viewer items, in the order of TMsgViewerSettings.Fonts.
extern const char16_t *const kViewerFontItemNames[kViewerFontCount];

// The fonts and colours with which a message in one of the profile's
// character sets is shown.
class TMsgViewerProfile : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TMsgViewerProfile, 0x2200)
  // Copies the values; the fonts and character sets are read anew.
  void Assign(const TObject *O) override;
  std::u16string NameW() { return GetWStr(331); }
  void SetNameW(const std::u16string &V) { SetWStr(331, V); }
  std::string Charsets() { return GetAStr(332); }
  void SetCharsets(const std::string &V);
  // Whether value 332 lists the character set (names separated by blanks,
  // commas or semicolons, compared without regard to case).
  bool OKCharset(const std::string &ACharset);
  // The fonts, read from the values once (until the next Assign).
  TMsgViewerSettings ViewSettings();
  // Stores all twelve fonts.
  void SetViewSettings(const TMsgViewerSettings &V);

private:
  std::string fCharsets;
  TMsgViewerSettings fFonts;
  bool fFontsLoaded = false;
};

class TSpellerConfigBlock : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TSpellerConfigBlock, 0x2300)
  // The user dictionary last edited.
  std::u16string GetLastEditedUDic() { return GetWStr(100); }
  void SetLastEditedUDic(const std::u16string &V) { SetWStr(100, V); }
};

// The names of the folder sets of the folder tree: value 10 + n for set n.
class TConfigFolderSets : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TConfigFolderSets, 0x2400)
  std::u16string SetName(int N) { return N >= 0 ? GetWStr(10 + N) : u""; }
  void SetSetName(int N, const std::u16string &V) {
    if (N >= 0) SetWStr(10 + N, V);
  }
};

class TOldMLTabsConverted : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TOldMLTabsConverted, 0x2600)
};

enum TTagType : std::int32_t {
  ttKeyword, ttNumeric, ttPercent, ttText, ttDate, ttTime, ttDateTime, ttListValue, ttMultiListValues
};

// How one tag looks and behaves. Colours are 0x00BBGGRR; 0x20000000 is the default colour.
class TTagLabel : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TTagLabel, 0x2700)
  enum : std::int32_t {
    tlName = 1701, tlUseColumn = 1703, tlColumnCaption = 1704, tlChangeFont = 1705, tlFontName = 1706,
    tlFontSize = 1707, tlColor = 1708, tlBlendRate = 1710, tlResetFontStyle = 1711, tlFontItalic = 1712,
    tlFontBold = 1713, tlFontUnderline = 1714, tlFontStrikeout = 1715, tlTagType = 1716,
    // Written by the tag editor, read by the tag list: an own colour group,
    // its id, and whether it overrides the message's own colour group.
    tlUseColorGroup = 1718, tlColorGroupID = 1719, tlColorGroupOverrides = 1720, tlFontColor = 1721
  };
  TTagLabel();
  std::u16string Name() { return GetWStr(tlName); }
  void SetName(const std::u16string &V) { SetWStr(tlName, V); }
  // Tags compare without regard to case.
  std::u16string KeyName() override { return ValueKeyName(*this, tlName, true); }
  bool UseColumn() { return GetBool(tlUseColumn); }
  void SetUseColumn(bool V) { SetBool(tlUseColumn, V); }
  std::u16string ColumnCaption() { return GetWStr(tlColumnCaption); }
  void SetColumnCaption(const std::u16string &V) { SetWStr(tlColumnCaption, V); }
  bool ChangeFont() { return GetBool(tlChangeFont); }
  void SetChangeFont(bool V) { SetBool(tlChangeFont, V); }
  std::u16string FontName() { return GetWStr(tlFontName); }
  void SetFontName(const std::u16string &V) { SetWStr(tlFontName, V); }
  int FontSize() { return GetInt(tlFontSize); }
  void SetFontSize(int V) { SetInt(tlFontSize, V); }
  std::int32_t Color() { return GetInt(tlColor); }
  void SetColor(std::int32_t V) { SetInt(tlColor, V); }
  int BlendRate() { return GetInt(tlBlendRate); }
  void SetBlendRate(int V) { SetInt(tlBlendRate, V); }
  bool ResetFontStyle() { return GetBool(tlResetFontStyle); }
  void SetResetFontStyle(bool V) { SetBool(tlResetFontStyle, V); }
  bool FontItalic() { return GetBool(tlFontItalic); }
  void SetFontItalic(bool V) { SetBool(tlFontItalic, V); }
  bool FontBold() { return GetBool(tlFontBold); }
  void SetFontBold(bool V) { SetBool(tlFontBold, V); }
  bool FontUnderline() { return GetBool(tlFontUnderline); }
  void SetFontUnderline(bool V) { SetBool(tlFontUnderline, V); }
  bool FontStrikeout() { return GetBool(tlFontStrikeout); }
  void SetFontStrikeout(bool V) { SetBool(tlFontStrikeout, V); }
  // A stored number outside the enumeration reads as ttKeyword.
  TTagType TagType();
  void SetTagType(TTagType V) { SetInt(tlTagType, static_cast<std::int32_t>(V)); }
  std::uint32_t FontColor() { return GetDword(tlFontColor); }
  void SetFontColor(std::uint32_t V) { SetDword(tlFontColor, V); }
};

// The common colours and font of the tag labels drawn in the message list.
class TConfigTagColors : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TConfigTagColors, 0x2800)
  enum : std::int32_t {
    tcPrimaryColor = 5100, tcSecondaryColor = 5101, tcPrimaryTextColor = 5102, tcSecondaryTextColor = 5103,
    tcFontName = 5104, tcFontSize = 5105, tcFontStyle = 5106, tcUseFont = 5107
  };
  TConfigTagColors();
};

// A search profile of the message finder; value 1801 its name.
class TMsgHunterProfile : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TMsgHunterProfile, 0x2900)
  std::u16string Name() { return GetWStr(1801); }
  void SetName(const std::u16string &V) { SetWStr(1801, V); }
};

// Window layout for one screen size; value 1 is the size key ("1920*1080").
class TScreenProfile : public TStoredConfigItem {
public:
  PELLAM_CONFIG_ITEM_BASICS(TScreenProfile, 0x2A00)
  std::string SizeKey() { return GetAStr(1); }
  std::u16string KeyName() override { return ValueKeyName(*this, 1, false); }
};

// A new item of the first class whose identifier equals the type word's high
// byte (AND 0xFF00); nullptr for a type word no class has.
std::unique_ptr<TStoredConfigItem> NewConfigItem(std::uint32_t ATypeWord);
