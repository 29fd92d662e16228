/*
 * Connects the preferences pages to the rest of the program through tables of hooks.
 * TProgramPrefPageServices passes a call to the hook of the same name in the page, ticker or
 * history table. Where the hook is unset, a method without a result does nothing, and one with a
 * result gives the answer of TPrefPageServices, except for EditAutoBackup. WithProgramNeighbours
 * applies the same idea to the neighbour pointers: what the caller left null is taken from the
 * program's table.
 */
#include "config/ui/pref_program_services.h"

#include "foundation/hook_tables.h"

#include "config/config_db_items.h"

namespace {

// Holds no state of its own. The table is read anew at each call, so a hook that is set or
// replaced later takes effect at once, even for a dialog that is already open.
class TProgramPrefPageServices : public TPrefPageServices {
public:
  void TrayStateChanged() override {
    // The hook is bound by reference, so it is tested and called in place without a copy. The
    // methods below without a result follow this pattern.
    if (auto &h = PrefPageHooks().TrayStateChanged) h();
  }
  void SetConnectionCentreMode(int Mode) override {
    if (auto &h = PrefPageHooks().SetConnectionCentreMode) h(Mode);
  }
  void DisplaySettingsApplied() override {
    if (auto &h = PrefPageHooks().DisplaySettingsApplied) h();
  }
  void NotifyViewFrames(std::uint32_t Changes) override {
    if (auto &h = PrefPageHooks().NotifyViewFrames) h(Changes);
  }
  // Without a hook this answers false itself instead of asking the base class, and D stays as it
  // was.
  bool EditAutoBackup(TDataContainer &D) override {
    auto &h = PrefPageHooks().EditAutoBackup;
    return h && h(D);
  }
  // The hook gets the caller's own options and may change them; unset, they stay untouched.
  void UpdateBackupSchedule(TMiscOptions &Options) override {
    if (auto &h = PrefPageHooks().UpdateBackupSchedule) h(Options);
  }
  bool ReadNotesPadOptions(TNotesPadOptions &Options) override {
    auto &h = PrefPageHooks().ReadNotesPadOptions;
    // The base class must be named in this call. Unqualified, it would go through virtual dispatch
    // back to this override and never end. The same holds for the other fallbacks below.
    return h ? h(Options) : TPrefPageServices::ReadNotesPadOptions(Options);
  }
  void ApplyNotesPadOptions(const TNotesPadOptions &Options) override {
    if (auto &h = PrefPageHooks().ApplyNotesPadOptions) h(Options);
  }
  std::vector<TPrefTrackedAccount> TrackableAccounts() override {
    auto &h = PrefPageHooks().TrackableAccounts;
    return h ? h() : TPrefPageServices::TrackableAccounts();
  }
  // The counterpart of TrackableAccounts, but with a hook of its own. If only the reading hook is
  // set, the pages can list accounts while the list handed in here goes nowhere.
  void StoreTrackedAccounts(const std::vector<TPrefTrackedAccount> &Accounts) override {
    if (auto &h = PrefPageHooks().StoreTrackedAccounts) h(Accounts);
  }
  void EditDoNotTrackList() override {
    if (auto &h = PrefHistoryHooks().EditDoNotTrackList) h();
  }
  void RunAddressScanWizard() override {
    if (auto &h = PrefHistoryHooks().RunAddressScanWizard) h();
  }
  void AddressHistoryTrackingChanged(bool Tracking) override {
    if (auto &h = PrefHistoryHooks().AddressHistoryTrackingChanged) h(Tracking);
  }
  std::u16string FolderListNames(const std::u16string &Text) override {
    auto &h = PrefPageHooks().FolderListNames;
    return h ? h(Text) : TPrefPageServices::FolderListNames(Text);
  }
  // An empty optional and an empty string are different answers, and both are passed on as they
  // come.
  std::optional<std::u16string> SelectAccounts(const std::u16string &Text) override {
    auto &h = PrefPageHooks().SelectAccounts;
    return h ? h(Text) : TPrefPageServices::SelectAccounts(Text);
  }
  bool ChooseColour(std::uint32_t &Colour) override {
    auto &h = PrefPageHooks().ChooseColour;
    return h ? h(Colour) : TPrefPageServices::ChooseColour(Colour);
  }
  // Name and Size are in-out values: the hook sees the present font and writes the chosen one into
  // them.
  bool ChooseFont(std::u16string &Name, int &Size) override {
    auto &h = PrefPageHooks().ChooseFont;
    return h ? h(Name, Size) : TPrefPageServices::ChooseFont(Name, Size);
  }
  std::vector<std::u16string> ChoosePluginFiles(bool AntiVirus) override {
    auto &h = PrefPageHooks().ChoosePluginFiles;
    return h ? h(AntiVirus) : TPrefPageServices::ChoosePluginFiles(AntiVirus);
  }
  // Ownership of the returned links passes to the caller with the pointers.
  std::vector<std::unique_ptr<TCardFileLink>> AddSubmissionForms() override {
    auto &h = PrefPageHooks().AddSubmissionForms;
    return h ? h() : TPrefPageServices::AddSubmissionForms();
  }
  bool EditSubmissionForm(TCardFileLink &Link, bool ReadOnly) override {
    auto &h = PrefPageHooks().EditSubmissionForm;
    return h ? h(Link, ReadOnly) : TPrefPageServices::EditSubmissionForm(Link, ReadOnly);
  }
  // The caller has already decided whether the text is HTML; the flag is passed on, not worked out
  // from the text here.
  void ShowPluginInfo(const std::u16string &Text, bool Html) override {
    if (auto &h = PrefPageHooks().ShowPluginInfo) h(Text, Html);
  }
  // Check is only handed over. It is up to the hook to call it, and nothing here checks the field
  // again after the hook returns.
  bool EditHeaderField(TRFCHeader &F, bool BuiltIn, const std::function<bool(TRFCHeader &)> &Check) override {
    auto &h = PrefPageHooks().EditHeaderField;
    return h ? h(F, BuiltIn, Check) : TPrefPageServices::EditHeaderField(F, BuiltIn, Check);
  }
  void ShowSubmissionFormLists() override {
    if (auto &h = PrefPageHooks().ShowSubmissionFormLists) h();
  }
  std::u16string EditTemplateText(const std::u16string &Text) override {
    auto &h = PrefPageHooks().EditTemplateText;
    return h ? h(Text) : TPrefPageServices::EditTemplateText(Text);
  }
  bool EditViewerProfile(TMsgViewerProfile &P) override {
    auto &h = PrefPageHooks().EditViewerProfile;
    return h ? h(P) : TPrefPageServices::EditViewerProfile(P);
  }
  int ImageRule() override {
    auto &h = PrefPageHooks().ImageRule;
    return h ? h() : TPrefPageServices::ImageRule();
  }
  // Reading and setting the rule use separate hooks. With this one unset the new rule is dropped,
  // and ImageRule goes on giving what it gave before.
  void SetImageRule(int Rule) override {
    if (auto &h = PrefPageHooks().SetImageRule) h(Rule);
  }
  void OpenImageRules() override {
    if (auto &h = PrefPageHooks().OpenImageRules) h();
  }
  bool BrowserHtmlViewerBuilt() override {
    auto &h = PrefPageHooks().BrowserHtmlViewerBuilt;
    return h ? h() : TPrefPageServices::BrowserHtmlViewerBuilt();
  }
  // VM is changed in place by the hook; without one the caller's view mode stays as it is.
  void UseViewModeBy(TViewMode &VM) override {
    if (auto &h = PrefPageHooks().UseViewModeBy) h(VM);
  }
  std::vector<TPrefColourGroup> ColourGroups() override {
    auto &h = PrefPageHooks().ColourGroups;
    return h ? h() : TPrefPageServices::ColourGroups();
  }
  // Group is edited in place and the result goes back to the caller. As with Check in
  // EditHeaderField, CheckHandle is run only if the hook calls it.
  bool EditColourGroup(TPrefColourGroup &Group, bool IsNew,
                       const std::function<int(const std::u16string &, std::uint32_t &)> &CheckHandle) override {
    auto &h = PrefPageHooks().EditColourGroup;
    return h ? h(Group, IsNew, CheckHandle) : TPrefPageServices::EditColourGroup(Group, IsNew, CheckHandle);
  }
  void StoreColourGroups(const std::vector<TPrefColourGroup> &Groups) override {
    if (auto &h = PrefPageHooks().StoreColourGroups) h(Groups);
  }
  std::vector<std::u16string> TagNames() override {
    auto &h = PrefPageHooks().TagNames;
    return h ? h() : TPrefPageServices::TagNames();
  }
  void TagSettingsChanged() override {
    if (auto &h = PrefPageHooks().TagSettingsChanged) h();
  }
  void RegisterTag(const std::u16string &Name) override {
    if (auto &h = PrefPageHooks().RegisterTag) h(Name);
  }
  void RemoveTags(const std::u16string &Names) override {
    if (auto &h = PrefPageHooks().RemoveTags) h(Names);
  }
  bool EditTag(TTagLabel &Label, bool NameReadOnly) override {
    auto &h = PrefPageHooks().EditTag;
    return h ? h(Label, NameReadOnly) : TPrefPageServices::EditTag(Label, NameReadOnly);
  }
  void RefreshTagDisplay() override {
    if (auto &h = PrefPageHooks().RefreshTagDisplay) h();
  }
  // Name, size and style of the font come from three independent hooks. They should be set
  // together, otherwise the font is a mixture of the program's values and those of the base class.
  std::u16string MessageListFontName() override {
    auto &h = PrefPageHooks().MessageListFontName;
    return h ? h() : TPrefPageServices::MessageListFontName();
  }
  int MessageListFontSize() override {
    auto &h = PrefPageHooks().MessageListFontSize;
    return h ? h() : TPrefPageServices::MessageListFontSize();
  }
  int MessageListFontStyle() override {
    auto &h = PrefPageHooks().MessageListFontStyle;
    return h ? h() : TPrefPageServices::MessageListFontStyle();
  }
  // From here to EditTickerAgeLimits the hooks come from the ticker's own table, so they can be
  // filled apart from those of the pages.
  bool TickerExists() override {
    auto &h = PrefTickerHooks().TickerExists;
    return h ? h() : TPrefPageServices::TickerExists();
  }
  void ApplyTicker(int Colour, int Opacity, int Options, bool Show) override {
    if (auto &h = PrefTickerHooks().ApplyTicker) h(Colour, Opacity, Options, Show);
  }
  void TickerSettingsChanged(int ShowMode) override {
    if (auto &h = PrefTickerHooks().TickerSettingsChanged) h(ShowMode);
  }
  std::u16string TickerFontName() override {
    auto &h = PrefTickerHooks().TickerFontName;
    return h ? h() : TPrefPageServices::TickerFontName();
  }
  int TickerFontSize() override {
    auto &h = PrefTickerHooks().TickerFontSize;
    return h ? h() : TPrefPageServices::TickerFontSize();
  }
  int TickerFontStyle() override {
    auto &h = PrefTickerHooks().TickerFontStyle;
    return h ? h() : TPrefPageServices::TickerFontStyle();
  }
  // Takes all three font values in one call, although they are read back through three hooks.
  void SetTickerFont(const std::u16string &Name, int Size, int Style) override {
    if (auto &h = PrefTickerHooks().SetTickerFont) h(Name, Size, Style);
  }
  void EditTickerFolders() override {
    if (auto &h = PrefTickerHooks().EditTickerFolders) h();
  }
  void EditTickerAgeLimits() override {
    if (auto &h = PrefTickerHooks().EditTickerAgeLimits) h();
  }
  // Key is an in-out value, and Verify goes to the hook so that it can test a key before accepting
  // it.
  bool ChangeHotKey(const std::u16string &Name, std::uint32_t &Key,
                    const std::function<bool(std::uint32_t)> &Verify) override {
    auto &h = PrefPageHooks().ChangeHotKey;
    return h ? h(Name, Key, Verify) : TPrefPageServices::ChangeHotKey(Name, Key, Verify);
  }
};

}  // namespace

PL_HOOK_TABLE(TPrefPageHooks, PrefPageHooks)
PL_HOOK_TABLE(TPrefTickerHooks, PrefTickerHooks)
PL_HOOK_TABLE(TPrefHistoryHooks, PrefHistoryHooks)

TPrefPageServices &ProgramPrefPageServices() {
  // Made at the first call, which C++ keeps to one construction even with several threads, and
  // then shared by all callers until the program ends. Callers get a reference and must not delete
  // it.
  static TProgramPrefPageServices services;
  return services;
}

PL_HOOK_TABLE(TPrefNeighbours, ProgramPrefNeighbours)

TPrefNeighbours WithProgramNeighbours(TPrefNeighbours N) {
  // N came by value, so the caller's own structure is not altered; the result is a filled copy.
  const TPrefNeighbours &P = ProgramPrefNeighbours();
  // Each pointer is decided by itself. A caller that sets only Plugins, as a test does with its
  // own host, keeps that one and gets the other seven from the program. A pointer that is null on
  // both sides stays null, so users of the result must still test it.
  if (!N.EditorStyles) N.EditorStyles = P.EditorStyles;
  if (!N.HotKeys) N.HotKeys = P.HotKeys;
  if (!N.PropertyCollections) N.PropertyCollections = P.PropertyCollections;
  if (!N.DynamicItems) N.DynamicItems = P.DynamicItems;
  if (!N.MenuNavigators) N.MenuNavigators = P.MenuNavigators;
  if (!N.Account) N.Account = P.Account;
  if (!N.Plugins) N.Plugins = P.Plugins;
  // A member added to TPrefNeighbours needs its own line in this list, or the program's value for
  // it will not reach the dialog.
  if (!N.AntiVirus) N.AntiVirus = P.AntiVirus;
  return N;
}
