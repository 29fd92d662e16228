#pragma once
// Readers of the account files of earlier versions: ACCOUNT.CFG (values),
// ACCOUNT.FLX (folder tree), ACCOUNT.SRX (rules) and ACCOUNT.QTN / ACCOUNT.QTP
// (quick templates). Each is read once, whole and only when its successor is
// missing; nothing here writes or deletes an older file. Damage ends a read
// with what was read so far.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TUser;
class TMailFolder;
class TDataContainer;
class TAbstractMessageFilter;
class TAbstractFilterStorage;
class TQTemplate;

// One rule of an older rules file (the rule class of the sorting office
// before it kept its filters in a store).
struct TLegacyRule {
  std::u16string Name;
  TMailFolder *Source = nullptr;
  TMailFolder *Target = nullptr;
  TMailFolder *CopyFolder = nullptr;
  std::vector<std::u16string> L;  // the condition, as lines
  std::map<int, std::vector<std::u16string>> AltConditions;
  bool Active = false;
  std::array<std::uint8_t, 11> Actions{};
  std::u16string ReplyTemplateW, NewTemplateW, ForwardTemplateW, ConfirmTemplateW, SaveTemplateW;
  std::u16string FwdAddr, RedirectAddr, NewAddr, ExtCmd, AddGroups, DelGroups, ExtFile, ExtractDir;
  std::u16string InAddrGroups, KillFile, SndFile, NoAddrGroups;
  std::int32_t Color = 0, AddAddrItems = 0, DelAddrItems = 0, HotKey = 0;
  std::int32_t SizeBigger = 0, SizeSmaller = 0, AgeOlder = 0, AgeNewer = 0;
  std::int32_t IsOfColor = 0, InAddrPos = 0, OutAddrPos = 0, KillMethod = 0, SysSound = 0;
  std::array<std::uint8_t, 8> SndTime{}, AllowTime{};
};
constexpr int kLegacyRuleSets = 5;
using TLegacyRuleLists = std::array<std::vector<std::unique_ptr<TLegacyRule>>, kLegacyRuleSets>;

// What the readers need of higher subsystems; each hook may stay empty.
struct TLegacyFileServices {
  // The rule class's defaults for the folders of a new rule (its constructor).
  std::function<void(TUser &, TLegacyRule &)> DefaultRuleFolders;
  // A filter of the store made from an older rule of set 1 to 5.
  std::function<std::shared_ptr<TAbstractMessageFilter>(TUser &, TAbstractFilterStorage &, const TLegacyRule &,
                                                        int Set)>
      ConvertOldRuleToFilter;
  // Opens a write session of the filter store, adds a filter to set 1 to 5,
  // writes a set, and closes the session (storing, compacting).
  std::function<void(TAbstractFilterStorage &)> BeginWrite;
  std::function<void(TAbstractFilterStorage &, int Set, const std::shared_ptr<TAbstractMessageFilter> &)> AddToSet;
  std::function<void(TAbstractFilterStorage &, int Set)> StoreSet;
  std::function<void(TAbstractFilterStorage &)> EndWrite;
  // The interface language's code page for rule tag 6 (0: the ANSI code page).
  std::function<int()> LanguageCodePage;
};
TLegacyFileServices &LegacyFileServices();

// A stored column setup (message list 0, virtual list 1, ticker 2) into the
// account's view mode of that list, with its expand-all flag; an empty block
// or a list without a view mode leaves it.
void ColumnSetupToViewMode(TUser &U, const std::string &Block, bool ExpandAll, int Which);

// The largest older file read (bytes); a larger one is not read.
constexpr std::int64_t kMaxLegacyFileSize = 64 * 1024 * 1024;
// The deepest nesting of folder records in ACCOUNT.FLX.
constexpr int kMaxLegacyFolderDepth = 64;

// The byte the quick-template file is scrambled with.
constexpr std::uint8_t kQuickTemplateScrambleKey = 0x5A;
// The older fixed signature of the quick-template file.
extern const char kLegacyQuickTemplateSignature[];

// ACCOUNT.CFG into the account's values.
void LoadLegacyValues(TUser &U);
// Applies the records of an ACCOUNT.CFG image; answers whether tag -1 was met.
bool ApplyLegacyValueRecords(TUser &U, const std::string &Data);
// ACCOUNT.FLX into the account's folder tree.
void LoadLegacyFolders(TUser &U);
// Reads the folder records of an ACCOUNT.FLX image under Root (made by the account).
void ReadLegacyFolderImage(TUser &U, const std::string &Data, TMailFolder *Root, bool *Expanded);
// An older rules file into the account's five rule lists: 0 read, 1 missing or failed.
int LoadLegacyRules(TUser &U, const std::u16string &FileName);
// Reads the rule sets of an ACCOUNT.SRX image into Lists (the rules of sets
// past the fifth are dropped); false when damage ended the read.
bool ReadLegacyRuleImage(TUser &U, const std::string &Data, TLegacyRuleLists &Lists);
// The account's rule lists into its filter store.
void ConvertRulesToStore(TUser &U);
// ACCOUNT.QTN (or ACCOUNT.QTP) into quick templates.
std::vector<std::unique_ptr<TQTemplate>> LoadLegacyTemplates(TUser &U);
// The templates of a quick-template image (scrambled or not).
std::vector<std::unique_ptr<TQTemplate>> ReadLegacyTemplateImage(TUser &U, std::string Data);

// Fills the account files' hooks of the older formats.
void InstallLegacyFileHooks();
