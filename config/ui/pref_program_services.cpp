#include "config/ui/pref_program_services.h"

#include "foundation/hook_tables.h"

#include "config/config_db_items.h"

namespace {

class TProgramPrefPageServices : public TPrefPageServices {
public:
  void TrayStateChanged() override {
    if (auto &h = PrefPageHooks().TrayStateChanged) h();
  }
  void SetConnectionCentreMode(int Mode) override {
    if (auto &h = PrefPageHooks().SetConnectionCentreMode) h(Mode);
  }
  void DisplaySettingsApplied() override {
    if (auto &h = PrefPageHooks().DisplaySettingsApplied) h();
  }
  void UpdateBackupSchedule(TMiscOptions &Options) override {
    if (auto &h = PrefPageHooks().UpdateBackupSchedule) h(Options);
  }
  std::vector<TPrefTrackedAccount> TrackableAccounts() override {
    auto &h = PrefPageHooks().TrackableAccounts;
    return h ? h() : TPrefPageServices::TrackableAccounts();
  }
  void StoreTrackedAccounts(const std::vector<TPrefTrackedAccount> &Accounts) override {
    if (auto &h = PrefPageHooks().StoreTrackedAccounts) h(Accounts);
  }
  std::u16string FolderListNames(const std::u16string &Text) override {
    auto &h = PrefPageHooks().FolderListNames;
    return h ? h(Text) : TPrefPageServices::FolderListNames(Text);
  }
  std::optional<std::u16string> SelectAccounts(const std::u16string &Text) override {
    auto &h = PrefPageHooks().SelectAccounts;
    return h ? h(Text) : TPrefPageServices::SelectAccounts(Text);
  }
  bool ChooseColour(std::uint32_t &Colour) override {
    auto &h = PrefPageHooks().ChooseColour;
    return h ? h(Colour) : TPrefPageServices::ChooseColour(Colour);
  }
  bool ChooseFont(std::u16string &Name, int &Size) override {
    auto &h = PrefPageHooks().ChooseFont;
    return h ? h(Name, Size) : TPrefPageServices::ChooseFont(Name, Size);
  }
  std::vector<std::u16string> ChoosePluginFiles(bool AntiVirus) override {
    auto &h = PrefPageHooks().ChoosePluginFiles;
    return h ? h(AntiVirus) : TPrefPageServices::ChoosePluginFiles(AntiVirus);
  }
  std::vector<std::unique_ptr<TCardFileLink>> AddSubmissionForms() override {
    auto &h = PrefPageHooks().AddSubmissionForms;
    return h ? h() : TPrefPageServices::AddSubmissionForms();
  }
  bool EditSubmissionForm(TCardFileLink &Link, bool ReadOnly) override {
    auto &h = PrefPageHooks().EditSubmissionForm;
    return h ? h(Link, ReadOnly) : TPrefPageServices::EditSubmissionForm(Link, ReadOnly);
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
  void UseViewModeBy(TViewMode &VM) override {
    if (auto &h = PrefPageHooks().UseViewModeBy) h(VM);
  }
  bool ChangeHotKey(const std::u16string &Name, std::uint32_t &Key,
                    const std::function<bool(std::uint32_t)> &Verify) override {
    auto &h = PrefPageHooks().ChangeHotKey;
    return h ? h(Name, Key, Verify) : TPrefPageServices::ChangeHotKey(Name, Key, Verify);
  }
};

}  // namespace

PL_HOOK_TABLE(TPrefPageHooks, PrefPageHooks)

TPrefPageServices &ProgramPrefPageServices() {
  static TProgramPrefPageServices services;
  return services;
}

TPrefNeighbours &ProgramPrefNeighbours() {
  static TPrefNeighbours neighbours;
  return neighbours;
}

TPrefNeighbours WithProgramNeighbours(TPrefNeighbours N) {
  const TPrefNeighbours &P = ProgramPrefNeighbours();
  if (!N.EditorStyles) N.EditorStyles = P.EditorStyles;
  if (!N.HotKeys) N.HotKeys = P.HotKeys;
  if (!N.PropertyCollections) N.PropertyCollections = P.PropertyCollections;
  if (!N.DynamicItems) N.DynamicItems = P.DynamicItems;
  if (!N.MenuNavigators) N.MenuNavigators = P.MenuNavigators;
  if (!N.Account) N.Account = P.Account;
  if (!N.Plugins) N.Plugins = P.Plugins;
  if (!N.AntiVirus) N.AntiVirus = P.AntiVirus;
  return N;
}
