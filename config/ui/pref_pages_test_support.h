/*
 * Lets tests drive the preferences dialog without the other subsystems' windows. The fixture
 * creates a database and stores, then puts their addresses and the recording services into
 * fNeighbours, from which a test builds its dialog. Calls the pages make to their neighbours end
 * up in the recorder, which notes them in public fields and answers from other fields the test
 * fills beforehand. Message boxes are answered the same way through a presenter. After storing,
 * ReadBack loads the settings again so that a test can compare what reached the file.
 */
#pragma once
// A preferences dialog over a test folder: global.ini and CONFIG.CDB of a
// temporary working directory, and a recording stand-in for the dialogs and
// windows of other subsystems.

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/confirmations.h"
#include "config/other_config_items.h"
#include "config/pref_general_pages.h"
#include "config/settings_test_support.h"
#include "config/ui/pref_dialog.h"
#include "foundation/message_boxes.h"
#include "foundation/ui/dialog_utils.h"

// The counters and lists start empty and nothing here clears them, so a test that acts twice sees
// the sum of both steps.
class TRecordingServices : public TPrefPageServices {
public:
  void TrayStateChanged() override { ++TrayChanges; }
  void SetConnectionCentreMode(int Mode) override { CCModes.push_back(Mode); }
  void ReapplyTabThemes() override { ++Themes; }
  // The bits pile up: calls with 1 and then 4 leave 5, which shows what was asked for but not how
  // often or in which order.
  void UpdateMessageListFrames(std::uint32_t Bits) override { FrameBits |= Bits; }
  bool EditAutoBackup(TDataContainer &D) override {
    // The old comment is noted before it is overwritten, so a test can check both what the page
    // passed in and what it took back.
    BackupSeen.push_back(D.GetWStr(kBckComment));
    D.SetWStr(kBckComment, u"edited in the dialog");
    return true;
  }
  void UpdateBackupSchedule(TMiscOptions &) override { ++Schedules; }
  std::vector<TPrefTrackedAccount> TrackableAccounts() override { return Accounts; }
  void StoreTrackedAccounts(const std::vector<TPrefTrackedAccount> &A) override { StoredAccounts = A; }
  void AddressHistoryTrackingChanged(bool On) override { Tracking.push_back(On); }
  // The notes pad: its options when there is one, and each hand-over.
  bool ReadNotesPadOptions(TNotesPadOptions &O) override {
    if (!NotesPad) return false;
    O = *NotesPad;
    return true;
  }
  void ApplyNotesPadOptions(const TNotesPadOptions &O) override { NotesPadApplied.push_back(O); }
  std::optional<TNotesPadOptions> NotesPad;
  std::vector<TNotesPadOptions> NotesPadApplied;
  std::optional<std::u16string> SelectAccounts(const std::u16string &Text) override {
    // Only the latest text is kept, and the answer is the same two names whatever was asked.
    AccountsAsked = Text;
    return std::u16string(u"Work;Home");
  }
  bool EditViewerProfile(TMsgViewerProfile &P) override {
    ++ProfileEdits;
    // The name changes even when ProfileEditorAnswer is false, like a dialog cancelled after
    // typing, so a test can see whether the page drops the edit. An empty NewProfileName leaves
    // the name alone.
    if (!NewProfileName.empty()) P.SetNameW(NewProfileName);
    return ProfileEditorAnswer;
  }
  void DisplaySettingsApplied() override { ++DisplayApplied; }
  // The header-field editor types what HeaderInputs hold, one opening after
  // another, until the check accepts one or they run out (the user cancels).
  bool EditHeaderField(TRFCHeader &F, bool, const std::function<bool(TRFCHeader &)> &Check) override {
    while (!HeaderInputs.empty()) {
      // The pair is copied, not referenced, because the next line erases the element it came from.
      const auto [rfc, display] = HeaderInputs.front();
      HeaderInputs.erase(HeaderInputs.begin());
      F.SetAStr(TRFCHeader::rhName, rfc);
      F.SetWStr(TRFCHeader::rhDisplayName, display);
      if (Check(F)) return true;
      // Only refused names land here. With two inputs of which the first is refused, this list
      // gets one entry, the second input is accepted, and HeaderInputs ends up empty. When all are
      // refused, F still carries the last one tried.
      CheckedNames.push_back(F.Name());
    }
    return false;
  }
  void HeaderFieldsChanged() override { ++HeaderChanges; }
  // The hot-key dialog offers each key of KeyInputs until one is accepted.
  bool ChangeHotKey(const std::u16string &, std::uint32_t &Key,
                    const std::function<bool(std::uint32_t)> &Verify) override {
    // KeyInputs is not used up, unlike HeaderInputs: the next opening starts again at the first
    // key. Key is written only on acceptance, so a run of refusals leaves the caller's value as it
    // was.
    for (std::uint32_t k : KeyInputs) {
      if (Verify(k)) {
        Key = k;
        return true;
      }
      RefusedKeys.push_back(k);
    }
    return false;
  }
  std::vector<std::u16string> ChoosePluginFiles(bool) override { return PluginFiles; }
  void ShowPluginInfo(const std::u16string &Text, bool Html) override { InfoShown.push_back({Text, Html}); }
  bool EditViewMode(TViewMode &M) override {
    ViewModeNames.push_back(M.Name());
    return ViewModeAnswer;
  }
  void ViewModesChanged() override { ++ViewModeChanges; }
  bool TickerExists() override { return TickerAlive; }
  std::u16string TickerFontName() override { return u"Sans"; }
  int TickerFontSize() override { return 10; }
  void EditTickerFolders() override { TickerDialogs.push_back("folders"); }
  void EditTickerAgeLimits() override { TickerDialogs.push_back("age"); }
  bool TickerAlive = false;
  std::vector<std::string> TickerDialogs;
  void UseViewModeBy(TViewMode &M) override {
    // An unset UseBy must be skipped, since calling an empty std::function throws.
    if (UseBy) UseBy(M);
  }
  std::function<void(TViewMode &)> UseBy;
  bool EditMessageListTab(TMessageListTab &T) override {
    TabNames.push_back(T.NameW());
    return TabAnswer;
  }
  // The information tab's dialog sees the bits and answers InfoTabBits (nullopt: Cancel).
  bool EditInformationTab(int &Bits) override {
    InfoTabSeen.push_back(Bits);
    if (!InfoTabBits) return false;
    Bits = *InfoTabBits;
    return true;
  }
  std::vector<int> InfoTabSeen;
  std::optional<int> InfoTabBits;
  bool ChooseColour(std::uint32_t &C) override {
    if (NextColour == 0xFFFFFFFFu) return false;
    C = NextColour;
    return true;
  }
  std::uint32_t NextColour = 0xFFFFFFFFu;  // no colour: the dialog is cancelled
  std::vector<std::unique_ptr<TCardFileLink>> AddSubmissionForms() override {
    std::vector<std::unique_ptr<TCardFileLink>> out;
    for (const std::string &name : FormNames) {
      // The caller gets fresh objects and owns them. FormNames stays filled, so a second call
      // returns the same names again. Field 1 is also the one the form editor below writes.
      out.push_back(std::make_unique<TCardFileLink>());
      out.back()->SetAStr(1, name);
    }
    return out;
  }
  std::vector<std::string> FormNames;
  // The form editor names the form FormEdits' next name (none left: Cancel).
  bool EditSubmissionForm(TCardFileLink &L, bool ReadOnly) override {
    // The flag is noted before the Cancel check, so a cancelled opening counts too. It is only
    // recorded: a read-only form is still renamed when FormEdits has a name.
    FormEditorReadOnly.push_back(ReadOnly);
    if (FormEdits.empty()) return false;
    L.SetAStr(1, FormEdits.front());
    FormEdits.erase(FormEdits.begin());
    return true;
  }
  void ShowSubmissionFormLists() override { ++FormListsShown; }
  std::vector<std::string> FormEdits;
  std::vector<bool> FormEditorReadOnly;
  int FormListsShown = 0;
  std::vector<TPrefColourGroup> ColourGroups() override { return Groups; }
  // The group editor types each handle of HandleInputs until the check accepts one.
  bool EditColourGroup(TPrefColourGroup &G, bool,
                       const std::function<int(const std::u16string &, std::uint32_t &)> &Check) override {
    while (!HandleInputs.empty()) {
      const std::u16string h = HandleInputs.front();
      HandleInputs.erase(HandleInputs.begin());
      std::uint32_t id = 0;
      // Zero from the check means accepted. The handle "vip" then gives the group name "vip
      // group"; refused handles are used up and leave G untouched. The id the check may fill in is
      // not passed on.
      if (Check(h, id) == 0) {
        G.Name = h + u" group";
        G.Handle = h;
        return true;
      }
    }
    return false;
  }
  void StoreColourGroups(const std::vector<TPrefColourGroup> &G) override { StoredGroups = G; }
  std::vector<TPrefColourGroup> Groups, StoredGroups;
  std::vector<std::u16string> HandleInputs;
  std::vector<std::u16string> TagNames() override { return Tags; }
  void TagSettingsChanged() override { ++TagChanges; }
  // The tag editor types the names TagInputs hold, one opening after another;
  // Cancel when they run out.
  bool EditTag(TTagLabel &L, bool NameReadOnly) override {
    TagEditorReadOnly.push_back(NameReadOnly);
    if (TagInputs.empty()) return false;
    // A read-only name is kept, but the opening still takes one entry of TagInputs and sets the
    // colour. Editing an existing tag therefore needs an entry as well, whatever its text; without
    // one the editor answers Cancel.
    if (!NameReadOnly) L.SetName(TagInputs.front());
    L.SetColor(0x00FF00);
    TagInputs.erase(TagInputs.begin());
    return true;
  }
  void RegisterTag(const std::u16string &Name) override {
    // Registering a name twice keeps one entry, so TagNames() gives no duplicates from here.
    if (std::find(Tags.begin(), Tags.end(), Name) == Tags.end()) Tags.push_back(Name);
  }
  void RemoveTags(const std::u16string &Text) override { RemovedTags.push_back(Text); }
  void RefreshTagDisplay() override { ++TagRefreshes; }
  std::vector<std::u16string> Tags, TagInputs, RemovedTags;
  std::vector<bool> TagEditorReadOnly;
  int TagChanges = 0, TagRefreshes = 0;
  std::vector<std::u16string> ViewModeNames, TabNames;
  bool ViewModeAnswer = false, TabAnswer = false;
  int ViewModeChanges = 0;
  std::vector<std::u16string> PluginFiles;
  std::vector<std::pair<std::u16string, bool>> InfoShown;
  std::vector<std::pair<std::string, std::u16string>> HeaderInputs;
  std::vector<std::string> CheckedNames;
  int HeaderChanges = 0;
  std::vector<std::uint32_t> KeyInputs, RefusedKeys;
  int TrayChanges = 0, Themes = 0, Schedules = 0, ProfileEdits = 0, DisplayApplied = 0;
  bool ProfileEditorAnswer = true;
  std::u16string NewProfileName = u"New profile";
  std::vector<int> CCModes;
  std::uint32_t FrameBits = 0;
  std::vector<std::u16string> BackupSeen;
  // One account with its flag off and one with it on, so a change in either direction can be
  // tested.
  std::vector<TPrefTrackedAccount> Accounts{{u"Work", false}, {u"Home", true}};
  std::vector<TPrefTrackedAccount> StoredAccounts;
  std::vector<bool> Tracking;
  std::u16string AccountsAsked;
};

// Message boxes answered with Answer; their texts are kept.
class TAnswerBoxes : public TMessageBoxPresenter {
public:
  // Answer holds until the test changes it, so several boxes raised by one step get the same
  // reply.
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDOK;
};

// Db is borrowed and must outlive this object. Settings are written with the same flags and file
// that ReadBack reads, which is what makes the round trip comparable.
class TFolderStores : public TPrefStores {
public:
  TFolderStores(std::u16string Ini, TConfigDB *Db) : fIni(std::move(Ini)), fDb(Db) {}
  void StoreGlobalSettings() override { StoreWorkplaceSettingsEx(kMainSettingsStoreFlags, fIni); }
  void CompressConfigStore() override { fDb->Compress(); }

private:
  std::u16string fIni;
  TConfigDB *fDb;
};

class PrefPagesTest : public SettingsSectionsTest {
protected:
  void SetUp() override {
    // The base is set up first here and torn down last below, so its state surrounds everything
    // this fixture adds.
    SettingsSectionsTest::SetUp();
    fCdb = WorkDir() + u"CONFIG.CDB";
    fDb = CreateConfigDB(fCdb);
    // The confirmations are ensured before the next line asks the database for them.
    fDb->EnsureConfirmations();
    RegisterAllConfirmations(fDb->Confirmations());
    fDb->EnsureMiscOptions();
    fStores = std::make_unique<TFolderStores>(Ini(), fDb.get());
    // fNeighbours holds plain addresses of the fixture's members, so a dialog built from it must
    // be gone before TearDown releases the database.
    fNeighbours.Stores = fStores.get();
    fNeighbours.ConfigDB = fDb.get();
    fNeighbours.PageServices = &fServices;
    EditorSettings().PreferenceIndex = 0;
    InitializeMHColors();
    // The fixture keeps its own share so that tests can read Texts and set Answer while the
    // presenter is installed.
    fBoxes = std::make_shared<TAnswerBoxes>();
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    // The presenter is global, so it is taken out here; otherwise boxes raised after this test
    // would still be answered by it.
    SetMessageBoxPresenter(nullptr);
    FinalizeMHColors();
    fDb.reset();
    SettingsSectionsTest::TearDown();
  }
  // Shows a page so that its lazily loaded controls are filled.
  static void ShowPage(TGlobalPrefDlg &D, const char *Name) {
    // The page's index in the book leads to its tree node, and selecting that node switches pages
    // the way a click in the tree does.
    D.tvTree->setCurrentItem(TTreePageLink::NodeAt(D.tvTree, D.Book->indexOf(D.Page(QString::fromLatin1(Name)))));
  }
  template <class W> static W *Find(TGlobalPrefDlg &D, const char *Name) {
    W *w = D.findChild<W *>(QString::fromLatin1(Name));
    // A missing control fails the test but does not stop it, and null is still returned.
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }
  // What a fresh start reads from the files.
  void ReadBack() {
    // Values in memory are reset first, so a setting that never reached the file cannot pass for
    // one that was read back.
    ResetAll();
    LoadWorkplaceSettingsEx(kMainSettingsStoreFlags, Ini());
  }

  std::shared_ptr<TAnswerBoxes> fBoxes;
  std::u16string fCdb;
  std::unique_ptr<TConfigDB> fDb;
  std::unique_ptr<TFolderStores> fStores;
  TRecordingServices fServices;
  TPrefNeighbours fNeighbours;
};
