#pragma once
// The configuration database: the store file "CONFIG.EDB" ("CONFIG.CDB" in a
// plain store) of the working directory with the items too structured for the
// INI settings: header fields, view modes, tabs, viewer profiles, tag labels,
// confirmations, miscellaneous options and more. Besides the store's table it
// keeps one list or one field per item kind, so callers find their items
// without scanning. Several processes sharing the working directory see each
// other's changes at their next Update.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config_db_items.h"
#include "config/data_store.h"

// Address-security answers for one address.
enum TAddrSecurityOption : std::uint32_t {
  asoSign = 1u << 0, asoEncrypt = 1u << 1, asoSignAlways = 1u << 2, asoEncryptAlways = 1u << 3,
  asoSMIME = 1u << 4, asoPGP = 1u << 5, asoNoSMIME = 1u << 6, asoNoPGP = 1u << 7, asoPgpMime = 1u << 8,
  asoNoPGPMime = 1u << 9, asoPgpMimeAuto = 1u << 10
};
using TAddrSecurityOptions = std::uint32_t;

// A routine that answers the security options for one address.
class TAddressSecurityChecker {
public:
  virtual ~TAddressSecurityChecker() = default;
  virtual TAddrSecurityOptions GetAddrSecurity(const std::string &Address) = 0;
};
// The registry of checkers (nothing registers one in this edition).
void RegisterAddressSecurityChecker(std::unique_ptr<TAddressSecurityChecker> Checker);
int AddressSecurityCheckerCount();

class TConfigDB : public TDCStorageExplicitFilename {
public:
  explicit TConfigDB(std::u16string AFileName);
  ~TConfigDB() override;
  const char *ClassName() const override { return "TConfigDB"; }

  // Store overrides.
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;
  void CheckInItems(const TDCSItemList &AItems, bool Added) override;
  void ItemsDeleted(const TDCSItemList &AItems) override;
  bool CanImport(TStoredDC *D) override;
  void InitStorage() override;
  void ClearStorage() override;

  // The default items, made when missing.
  void EnsureDefaultRFCHeaders();
  void EnsureDefaultViewModes();
  void EnsureConfirmations();
  void EnsureMiscOptions();

  // Header fields, in display order.
  int RFCHeaderCount() const { return static_cast<int>(fHeaders.size()); }
  TRFCHeader *GetHeader(int Idx);
  TRFCHeader *FindRFCHeader(const std::string &AName);

  int CardFileCount() const { return static_cast<int>(fCardFiles.size()); }
  TCardFileLink *GetCardFile(int Idx);

  // View modes.
  int ViewModeCount() const { return static_cast<int>(fViewModes.size()); }
  TViewMode *GetViewMode(int Idx);
  TViewMode *GetViewModeById(const std::string &ID);
  TViewMode *GetViewModeByIdDef(const std::string &ID, int AViewTag);
  // The default view mode of a view tag (-1 the generic one); made and stored on first need.
  TViewMode *GetDefViewMode(int AViewTag);
  void SetDefViewMode(int AViewTag, int AViewModeIndex);
  // An unstored copy of Src (or of the generic view mode) without a unique
  // identifier; the caller owns it.
  std::unique_ptr<TViewMode> GetNewViewMode() { return GetNewViewModeFrom(nullptr); }
  std::unique_ptr<TViewMode> GetNewViewModeFrom(TViewMode *Src);
  // Adds every view mode to L; sorted: the generic one first, then by name.
  void GetViewModeList(std::vector<TViewMode *> &L, bool Sort);
  int GetViewModePos(TViewMode *VM);
  TViewMode *DefViewMode() const { return fDefViewMode; }
  int DefViewModeCount() const { return static_cast<int>(fDefViewModes.size()); }

  // Viewer profiles.
  int ViewProfileCount() const { return static_cast<int>(fViewProfiles.size()); }
  TMsgViewerProfile *GetViewProfile(int Index);
  TMsgViewerProfile *GetViewerProfileByDword(std::uint32_t ID);
  std::uint32_t GetCharsetViewerProfile(const std::string &ACharset);

  // Message-list tabs (in position order).
  int MsgListTabCount();
  TMessageListTab *GetMLTab(int Idx);
  void UpdateMLTabs(const std::vector<TMessageListTab *> &ATabs, const std::vector<TMessageListTab *> &DelTabs);

  // Tags.
  TTagLabel *GetTagLabel(const std::u16string &ATag);
  void SetTagLabel(const std::u16string &ATag, TTagLabel *ALabel);
  TConfigTagColors *TagColors();

  // Single items made on first use.
  TSpellerConfigBlock *SpellConfig();
  TConfigFolderSets *FolderSets(bool AutoCreate);
  const std::vector<TMsgHunterProfile *> &MHunterProfiles() const { return fMHunterProfiles; }
  TScreenProfile *GetScreenProfile(int ScreenX, int ScreenY, bool AutoCreate);
  TConfirmationStorage *Confirmations() const { return fConfirmations; }
  TMiscOptions *MiscOptions() const { return fMiscOptions; }
  TConfigBlock *Profile() const { return fProfile; }

  // Address security over an address-list text or a list of addresses.
  bool ChecksAddrSecurity();
  TAddrSecurityOptions GetAddrSecurity(const std::string &AddrList);
  TAddrSecurityOptions GetAddrSecurity(const std::vector<std::string> &L);

private:
  void CheckMLTabs();
  void SortMLTabs();
  void SetDefViewModeField();
  void SortHeaders();
  // Stores a new item of the kind; answers the store's object or nullptr.
  template <class T> T *StoreNew();
  // Frees deleted view modes once the store no longer uses them.
  void ReleaseDeletedViewModes();

  std::vector<TRFCHeader *> fHeaders;
  std::vector<TMLVColor *> fColors;
  TConfigBlock *fProfile = nullptr;
  std::vector<TViewMode *> fViewModes;
  std::vector<TViewMode *> fDefViewModes;
  TViewMode *fDefViewMode = nullptr;
  std::vector<std::pair<std::u16string, TTagLabel *>> fTags;
  std::vector<TOldMLTab *> fOldMLTabs;
  std::vector<TMessageListTab *> fMsgListTabs;
  std::vector<TCardFileLink *> fCardFiles;
  std::vector<TMsgListStoredFilter *> fMLFilters;
  std::vector<TMsgViewerProfile *> fViewProfiles;
  std::vector<TMsgHunterProfile *> fMHunterProfiles;
  std::vector<TScreenProfile *> fScreenProfiles;
  TSpellerConfigBlock *fSpellCfg = nullptr;
  TConfigTagColors *fTagColors = nullptr;
  TConfirmationStorage *fConfirmations = nullptr;
  TMiscOptions *fMiscOptions = nullptr;
  TConfigFolderSets *fFldSets = nullptr;
  bool fMsgListTabsConverted = false;
  bool fMsgListTabsChecked = false;
  bool fMsgListTabsSorted = false;
  // Items of the single kinds made in memory when their write failed.
  std::vector<std::unique_ptr<TStoredConfigItem>> fUnstoredSingles;
};

// The process's configuration database: made over the working directory's
// configuration file on the first call, with the default items ensured.
TConfigDB *GetConfigDB();
// Frees the process's database and empties the address-security registry (shutdown; tests).
void FreeConfigDB();
// The file GetConfigDB opens; empty restores the working directory's file.
void SetConfigDBFileNameForTest(const std::u16string &FileName);
// Makes a database over FileName and loads it.
std::unique_ptr<TConfigDB> CreateConfigDB(const std::u16string &FileName);
// Merges another configuration file into the process's database and deletes
// the file; errors are logged, never passed on.
void ImportConfigDB(const std::u16string &FileName);

// Value 3 of the header of that (trimmed) name; false when there is none.
bool IsRFCHeaderFlagSet(const std::string &Name);
// The view tags whose global choice of view mode the message list keeps here.
bool KeepsGlobalViewMode(int AViewTag);
// The Menu Navigator option of the workplace settings; no visual style of the
// system hides it here.
bool IsMenuNavigatorVisible();
