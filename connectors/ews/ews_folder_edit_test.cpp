/*
 * Runs the folder page handler against a table-backed dialog and a scripted server bridge, with no
 * window and no network. A test fills the fake dialog's maps the way a user would fill the
 * controls, calls the handler, then reads the maps back together with the calls the bridge
 * recorded. The fixture makes the account and its folders and keeps the folder objects alive until
 * the account has been torn down. The first tests cover creating, renaming and moving on the
 * server and need a connected facade. The later ones cover how the page is set up, and work from
 * values set on the account and folders without connecting first.
 */
#include "connectors/ews/ews_folder_edit.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "connectors/ews/ews_base_test_support.h"
#include "connectors/ews/ews_mail_folder.h"

namespace {

using ews::TEwsMailFolder;
using ews_test::TFakeBridge;

// The dialog's controls as a table of what the handler set.
class TFakeFolderDialog : public ews::TEwsFolderDialog {
public:
  TMailFolder *Folder() override { return fFolder; }
  TMailFolder *Parent() override { return fParent; }
  void ClearFolder() override { Cleared = true; }
  // Reading through operator[] means that a control no one has set reads as empty text, and
  // likewise as unchecked or index 0 in the getters below. A test therefore fills in just the
  // controls it cares about.
  std::u16string Text(const std::string &C) override { return Texts[C]; }
  void SetText(const std::string &C, const std::u16string &T) override { Texts[C] = T; }
  std::u16string Caption(const std::string &C) override { return Captions[C]; }
  void SetCaption(const std::string &C, const std::u16string &T) override { Captions[C] = T; }
  void SetVisible(const std::string &C, bool V) override { Visible[C] = V; }
  void SetEnabled(const std::string &C, bool E) override { Enabled[C] = E; }
  bool ReadOnly(const std::string &C) override { return ReadOnlys.count(C) > 0; }
  // A set holds the read-only controls, so clearing the flag has to erase the name; ReadOnly tests
  // for presence alone.
  void SetReadOnly(const std::string &C, bool R) override {
    if (R) ReadOnlys.insert(C);
    else ReadOnlys.erase(C);
  }
  bool Checked(const std::string &C) override { return Checks[C]; }
  void SetChecked(const std::string &C, bool V) override { Checks[C] = V; }
  std::int32_t ItemIndex(const std::string &C) override { return Items[C]; }
  void SetItemIndex(const std::string &C, std::int32_t I) override { Items[C] = I; }
  void PutInPlaceOf(const std::string &C, const std::string &P) override { Places[C] = P; }
  void ErrorBox(const std::u16string &T) override { Errors.push_back(Utf16ToUtf8(T)); }
  void SetInheritedDwnPrefs(const std::vector<ews::TEwsDwnPrefsLine> &L) override {
    // Each call replaces the summary, so after several updates the tests see the lines of the last
    // one.
    Summary.clear();
    // Label and text are joined into one string to compare: the label "Unread messages: " with the
    // text "Get entire message" becomes "*Unread messages: *Get entire message". A line without a
    // label gets no asterisks, which keeps the two kinds apart.
    for (const ews::TEwsDwnPrefsLine &Line : L)
      Summary.push_back((Line.Label.empty() ? "" : "*" + Utf16ToUtf8(Line.Label) + "*") + Utf16ToUtf8(Line.Text));
  }

  TMailFolder *fFolder = nullptr, *fParent = nullptr;
  bool Cleared = false;
  std::map<std::string, std::u16string> Texts, Captions;
  std::map<std::string, bool> Visible, Enabled, Checks;
  std::map<std::string, std::int32_t> Items;
  std::map<std::string, std::string> Places;
  std::set<std::string> ReadOnlys;
  std::vector<std::string> Errors;
  // The inherited summary's lines, a bold label between asterisks.
  std::vector<std::string> Summary;
};

class EwsFolderEditTest : public ews_test::EwsBaseTest {
protected:
  void SetUp() override {
    EwsBaseTest::SetUp();
  }
  // The order matters. Each folder first leaves its owner's list while both objects exist, then
  // the base class tears the account down, and the folder objects are freed last. Freeing them
  // earlier would leave dangling pointers in the tree or in whatever the base teardown still looks
  // at.
  void TearDown() override {
    for (auto &F : fOwned) {
      if (F->Owner) F->Owner->DeleteSubFolder(F.get());
    }
    EwsBaseTest::TearDown();
    fOwned.clear();
  }
  // Gives an account whose facade is already connected, which TEwsServerFacade demands before it
  // hands one out. Extra holds further script lines for the bridge, such as refusals, placed after
  // the password line. B points at the fake so the test can read its calls later. The helper ends
  // its own use of the facade with RemoveJob and returns the account, not the facade.
  TUser *Connected(TFakeBridge *&B, const std::vector<std::string> &Extra = {}) {
    std::vector<std::string> Script = {"password\tS3cret-Pa55word"};
    Script.insert(Script.end(), Extra.begin(), Extra.end());
    B = &Fake(Script);
    TUser *U = Account();
    ews::TEwsFacade *F = ews::GetEwsFacade(U, U->ProtocolHandler(), std::make_shared<ews::TEwsTaskLink>());
    EXPECT_TRUE(F && F->Connected());
    if (F) F->RemoveJob();
    return U;
  }
  // Makes a folder directly under the account's root with the key and change key the server would
  // have given it. Pass an empty ChangeKey for a folder whose change key is not known yet.
  TEwsMailFolder *EwsFolder(TUser *U, const std::u16string &Name, const std::string &Key,
                            const std::string &ChangeKey = "ck") {
    // The vector holds unique_ptrs, so the raw pointers handed out stay valid when it grows.
    fOwned.push_back(std::make_unique<TEwsMailFolder>());
    TEwsMailFolder *F = fOwned.back().get();
    Folder(U, Name, F);
    F->SetAStr(ews::kEwsFolderKey, Key);
    F->SetAStr(ews::kEwsFolderChangeKey, ChangeKey);
    return F;
  }
  // The folder under Parent whose server key is Key.
  static TMailFolder *ByKey(TMailFolder *Parent, const std::string &Key) {
    // Looks at direct children, not deeper levels, and gives nullptr when none has the key.
    for (int I = 0; I < Parent->Count(); ++I)
      if (Parent->GetSubfolder(I)->GetAStr(ews::kEwsFolderKey) == Key) return Parent->GetSubfolder(I);
    return nullptr;
  }
  // F moved from the account's root under Parent.
  static void Under(TMailFolder *Parent, TMailFolder *F) {
    // F must have an owner already. It leaves the old owner's list before SetData gives it the new
    // parent, because F->Owner is the way to that list.
    F->Owner->DeleteSubFolder(F);
    F->SetData(F->User, Parent, F->Name());
    Parent->AddSubFolder(F);
  }
  // Download preferences: the mode, the occasions (periodical checks, the
  // receive command) and the levels of unread and read messages.
  static void Prefs(TDataContainer *C, std::int32_t Mode, bool OnTimer, bool OnManual, std::int32_t Unseen,
                    std::int32_t Seen) {
    // C may be the account or a folder, since both carry the same values. The levels are list
    // indexes, and as the summaries below show, 0 gets the header, 1 the header and textual parts,
    // 2 the entire message.
    C->SetInt(ews::kEwsDownloadMode, Mode);
    C->SetBool(ews::kEwsDownloadOnTimer, OnTimer);
    C->SetBool(ews::kEwsDownloadOnManual, OnManual);
    C->SetInt(ews::kEwsDownloadUnseen, Unseen);
    C->SetInt(ews::kEwsDownloadSeen, Seen);
  }
  std::vector<std::unique_ptr<TEwsMailFolder>> fOwned;
};

TEST_F(EwsFolderEditTest, ANewFolderIsMadeOnTheServerAndComesFromItsRecord) {
  TFakeBridge *B;
  // A refusal line names the call, the value it applies to and the error text to answer with. For
  // CreateFolder that value is the folder's name, while for UpdateFolder and MoveFolder in the
  // later tests it is the folder's key.
  TUser *U = Connected(B, {"refuse\tCreateFolder\tBad\tThe name is taken"});
  TEwsMailFolder *Parent = EwsFolder(U, u"Projects", "projects-key");
  TFakeFolderDialog D;
  D.fParent = U->Folders;
  // The blanks around the name are deliberate: the server call checked below carries "Reports"
  // without them.
  D.Texts["edName"] = u" Reports ";
  EXPECT_TRUE(ews::TEwsFolderEditHandler(nullptr, D).ValidateRest());
  EXPECT_TRUE(D.Cleared);
  // The fake server gives the new folder the key "new-Reports". Finding it right after
  // ValidateRest shows that the server's record has already been worked into the tree, while the
  // dialog was told to drop its own folder.
  TMailFolder *Made = ByKey(U->Folders, "new-Reports");
  ASSERT_TRUE(Made);
  EXPECT_TRUE(dynamic_cast<TEwsMailFolder *>(Made));
  TFakeFolderDialog Sub;
  Sub.fParent = Parent;
  // The refused case: the reason reaches the error box, the result is false so the dialog stays
  // open, and ClearFolder is not called.
  Sub.Texts["edName"] = u"Bad";
  EXPECT_FALSE(ews::TEwsFolderEditHandler(nullptr, Sub).ValidateRest());
  EXPECT_EQ(Sub.Errors, std::vector<std::string>{"The name is taken"});
  EXPECT_FALSE(Sub.Cleared);
  // The refused call is recorded too. The account's root goes out as an empty parent key, a folder
  // as its own key.
  EXPECT_EQ(B->CallsOf("CreateFolder"), (std::vector<std::string>{"CreateFolder parent= name=Reports",
                                                                  "CreateFolder parent=projects-key name=Bad"}));
}

TEST_F(EwsFolderEditTest, ARenameNeedsTheChangeKeyAndKeepsTheServersKey) {
  TFakeBridge *B;
  TUser *U = Connected(B, {"refuse\tUpdateFolder\tlocked-key\tAccess is denied"});
  // Without a change key the rename stops at the message asking for a refresh. No call with
  // old-key appears in the list at the end of this test.
  TEwsMailFolder *NoKey = EwsFolder(U, u"Old", "old-key", "");
  TFakeFolderDialog D;
  D.fFolder = NoKey;
  D.fParent = U->Folders;
  D.Texts["edName"] = u"New";
  EXPECT_FALSE(ews::TEwsFolderEditHandler(NoKey, D).ValidateRest());
  EXPECT_EQ(D.Errors, std::vector<std::string>{"Please refresh the folders structure by receive new mail."});
  TEwsMailFolder *F = EwsFolder(U, u"Draft ideas", "ideas-key", "ck-7");
  TFakeFolderDialog R;
  R.fFolder = F;
  R.fParent = U->Folders;
  R.Texts["edName"] = u"Ideas";
  EXPECT_TRUE(ews::TEwsFolderEditHandler(F, R).ValidateRest());
  // The server answers a rename with a new key, here "ideas-key#2", and the folder has to take it
  // over, as later calls name the folder by its key.
  EXPECT_EQ(F->GetAStr(ews::kEwsFolderKey), "ideas-key#2");
  EXPECT_EQ(Utf16ToUtf8(F->GetWStr(ews::kEwsFolderServerName)), "Ideas");
  // The folder already bears the new name at this point, so the flag keeps the dialog from
  // renaming it a second time.
  EXPECT_TRUE(R.Renamed);
  EXPECT_EQ(Utf16ToUtf8(F->Name()), "Ideas");
  TEwsMailFolder *Locked = EwsFolder(U, u"Locked", "locked-key");
  TFakeFolderDialog L;
  L.fFolder = Locked;
  L.fParent = U->Folders;
  L.Texts["edName"] = u"Unlocked";
  EXPECT_FALSE(ews::TEwsFolderEditHandler(Locked, L).ValidateRest());
  EXPECT_EQ(L.Errors, std::vector<std::string>{"Access is denied"});
  // The change key travels with the folder's key: "ck-7" as given for the first folder, the
  // helper's default "ck" for the second.
  EXPECT_EQ(B->CallsOf("UpdateFolder"), (std::vector<std::string>{"UpdateFolder key=ideas-key ck=ck-7 name=Ideas",
                                                                  "UpdateFolder key=locked-key ck=ck name=Unlocked"}));
}

TEST_F(EwsFolderEditTest, AnotherParentMovesTheFolderOnTheServer) {
  TFakeBridge *B;
  TUser *U = Connected(B, {"refuse\tMoveFolder\tstuck-key\tNot allowed"});
  TEwsMailFolder *Parent = EwsFolder(U, u"Parent", "parent-key");
  TEwsMailFolder *F = EwsFolder(U, u"Child", "child-key");
  TFakeFolderDialog D;
  D.fFolder = F;
  D.fParent = Parent;
  // The name field holds the folder's present display name, so the chosen parent is the one thing
  // that differs and the change is a plain move.
  D.Texts["edName"] = F->DisplayName();
  EXPECT_TRUE(ews::TEwsFolderEditHandler(F, D).ValidateRest());
  EXPECT_TRUE(D.Renamed);
  TEwsMailFolder *Stuck = EwsFolder(U, u"Stuck", "stuck-key");
  TFakeFolderDialog S;
  S.fFolder = Stuck;
  S.fParent = Parent;
  S.Texts["edName"] = Stuck->DisplayName();
  EXPECT_FALSE(ews::TEwsFolderEditHandler(Stuck, S).ValidateRest());
  // A refused move keeps the dialog open with the server's reason, just as a refused rename does.
  EXPECT_EQ(S.Errors, std::vector<std::string>{"Not allowed"});
  EXPECT_EQ(B->CallsOf("MoveFolder"), (std::vector<std::string>{"MoveFolder key=child-key parent=parent-key",
                                                                "MoveFolder key=stuck-key parent=parent-key"}));
}

TEST_F(EwsFolderEditTest, ThePageShowsWhatAnEwsFolderHas) {
  Fake({"password\tS3cret-Pa55word"});
  TUser *U = Account();
  TEwsMailFolder *F = EwsFolder(U, u"Archive", "archive-key");
  // Values that differ from the defaults, so that finding them in the controls after SetupDialog
  // proves they were read from the folder.
  F->SetInt(ews::kEwsDownloadMode, 2);
  F->SetBool(ews::kEwsDownloadOnManual, true);
  TFakeFolderDialog D;
  D.fFolder = F;
  // SetupDialog works from captions the dialog already has: "IMAP-Specific" turns into
  // "EWS-Specific", and the caption of cbImapCompressExit passes to the control that takes its
  // place. Both must therefore be there before the call.
  D.Captions["tsIMAP"] = u"IMAP-Specific";
  D.Captions["cbImapCompressExit"] = u"Compress on exit";
  // Starts read-only so that the check below can show SetupDialog making the name editable.
  D.SetReadOnly("edName", true);
  ews::TEwsFolderEditHandler H(F, D);
  H.SetupDialog();
  for (const char *C : {"bFlushImap", "eImapName", "lbImapName"}) EXPECT_TRUE(D.Visible[C]) << C;
  for (const char *C : {"tsPOP", "tsImapDownload", "tsDeletion", "tsSound", "gbImapExit", "cobDefCharset",
                        "lbDefCharset", "cbKeepMsgs", "eMaxMsgs", "cbImapKeepMsgs"})
    EXPECT_FALSE(D.Visible[C]) << C;
  EXPECT_EQ(D.Places["cbExitCompress"], "cbImapCompressExit");
  EXPECT_EQ(Utf16ToUtf8(D.Captions["cbExitCompress"]), "Compress on exit");
  EXPECT_EQ(Utf16ToUtf8(D.Captions["tsIMAP"]), "EWS-Specific");
  EXPECT_EQ(D.Items["cobDownloadMode"], 2);
  EXPECT_TRUE(D.Checks["cbDwnOnManual"]);
  EXPECT_FALSE(D.ReadOnly("edName"));
  EXPECT_TRUE(D.Enabled["bBrowse"]);
  // From here the other direction is tested: the controls are changed as a user would change them,
  // and CollectData must carry them into the folder.
  D.SetItemIndex("cobSeen", 1);
  D.SetChecked("cbDwnOnTimer", true);
  H.CollectData(F);
  EXPECT_EQ(F->GetInt(ews::kEwsDownloadSeen), 1);
  EXPECT_TRUE(F->GetBool(ews::kEwsDownloadOnTimer));
  // A new folder: no IMAP page, no cache button.
  TFakeFolderDialog N;
  ews::TEwsFolderEditHandler(nullptr, N).SetupDialog();
  EXPECT_FALSE(N.Visible["tsIMAP"]);
  EXPECT_FALSE(N.Visible["bFlushImap"]);
  // The account's root is a folder as well but not an EWS one, so the handler turns it down with
  // -1.
  EXPECT_EQ(ews::TEwsFolderEditHandler::IsMine(F), 100);
  EXPECT_EQ(ews::TEwsFolderEditHandler::IsMine(U->Folders), -1);
}

TEST_F(EwsFolderEditTest, ThePageSumsUpTheDownloadPreferencesTheFolderInherits) {
  Fake({"password\tS3cret-Pa55word"});
  TUser *U = Account();
  // From here on Account means this string and hides the fixture's Account(), which is why the
  // account is made on the line before. It is the summary line for unread level 2, the account's
  // setting.
  const std::string Account = "*Unread messages: *Get entire message";
  // Grandparent > Parent > Child; the account downloads at the periodical
  // checks, whole unread messages and only headers of read ones.
  struct TCase {
    const char *Name;
    // Mode 0 passes the question on to the next owner up, 1 holds for that folder alone, and 2
    // covers its sub-folders as well. The last case uses 7, which is none of these and has to be
    // passed over like 0.
    std::int32_t GrandMode, ParentMode;
    bool NewFolder;  // a new folder under Parent instead of Child
    std::vector<std::string> Summary;
  } Cases[] = {
      {"nothing decides: the account's", 0, 0, false,
       {"Download during periodical checks", Account, "*Read messages: *Get only message header"}},
      {"the parent's own settings are its own only", 0, 1, false,
       {"Download during periodical checks", Account, "*Read messages: *Get only message header"}},
      {"the parent's settings for its sub-folders", 0, 2, false,
       {"Download on \"Receive new mail\" command", "*Unread messages: *Get message header and textual parts",
        "*Read messages: *Get message header and textual parts"}},
      {"the grandparent's settings for its sub-folders", 2, 0, false,
       {"Download during periodical checks", "Download on \"Receive new mail\" command",
        "*Unread messages: *Get only message header", "*Read messages: *Get entire message"}},
      {"the nearer owner decides", 2, 2, false,
       {"Download on \"Receive new mail\" command", "*Unread messages: *Get message header and textual parts",
        "*Read messages: *Get message header and textual parts"}},
      {"a new folder inherits from the parent chosen", 0, 2, true,
       {"Download on \"Receive new mail\" command", "*Unread messages: *Get message header and textual parts",
        "*Read messages: *Get message header and textual parts"}},
      {"a new folder passes over the parent's settings of its own", 2, 1, true,
       {"Download during periodical checks", "Download on \"Receive new mail\" command",
        "*Unread messages: *Get only message header", "*Read messages: *Get entire message"}},
      {"a mode the page does not know leaves the account's", 7, 0, false,
       {"Download during periodical checks", Account, "*Read messages: *Get only message header"}},
  };
  // The fallback for the cases where no owner decides: periodical checks on, receive command off,
  // unread level 2, read level 0.
  Prefs(U, 0, true, false, 2, 0);
  TEwsMailFolder *Grand = EwsFolder(U, u"Grand", "grand-key");
  TEwsMailFolder *Parent = EwsFolder(U, u"Parent", "parent-key");
  TEwsMailFolder *Child = EwsFolder(U, u"Child", "child-key");
  // Both folders start at the account's root, and these two calls build the chain Grand > Parent >
  // Child that the search climbs.
  Under(Grand, Parent);
  Under(Parent, Child);
  // The child's own settings never count for what it inherits.
  Prefs(Child, 2, true, true, 0, 0);
  for (const TCase &C : Cases) {
    // Each case rewrites all the values of Grand and Parent, so nothing carries over from the case
    // before. The two differ in occasions and levels, which makes the summary tell whose settings
    // were used. With modes 2 and 2 it shows Parent's receive command and level 1 twice; with 2
    // and 0 it shows Grand's two occasions and levels 0 and 2.
    Prefs(Grand, C.GrandMode, true, true, 0, 2);
    Prefs(Parent, C.ParentMode, false, C.ParentMode == 2, 1, 1);
    TFakeFolderDialog D;
    D.fParent = Parent;
    // With no folder the search still starts at the dialog's parent, so a new folder and Child
    // must give the same result for the same modes.
    D.fFolder = C.NewFolder ? nullptr : Child;
    ews::TEwsFolderEditHandler(D.fFolder, D).SetupDialog();
    EXPECT_EQ(D.Summary, C.Summary) << C.Name;
  }
  // A folder at the top of the account inherits the account's.
  TFakeFolderDialog Top;
  // Grand still holds mode 7 and its own levels from the last case. With the account's root as
  // parent, the summary must come from the account and not from Grand's own values.
  Top.fParent = U->Folders;
  ews::TEwsFolderEditHandler(Grand, Top).SetupDialog();
  EXPECT_EQ(Top.Summary,
            (std::vector<std::string>{"Download during periodical checks", Account,
                                      "*Read messages: *Get only message header"}));
}

TEST_F(EwsFolderEditTest, TheDownloadModeShowsEitherTheInheritedSummaryOrTheFolderSettings) {
  Fake({"password\tS3cret-Pa55word"});
  TUser *U = Account();
  TEwsMailFolder *F = EwsFolder(U, u"Archive", "archive-key");
  TFakeFolderDialog D;
  D.fFolder = F;
  D.fParent = U->Folders;
  // The folder has no download mode set, so the page opens at index 0.
  ews::TEwsFolderEditHandler H(F, D);
  H.SetupDialog();
  // Mode 0, the parent's settings: the summary in place of the group.
  EXPECT_TRUE(D.Visible["reInheritedDwnPrefs"]);
  EXPECT_FALSE(D.Visible["gbDownloadPreferences"]);
  EXPECT_FALSE(D.Enabled["gbDownloadPreferences"]);
  EXPECT_FALSE(D.Summary.empty());
  // The walk ends at 0 on purpose: it shows that the summary comes back after the group has been
  // on view, not just that the group can appear.
  for (std::int32_t Mode : {1, 2, 0}) {
    // The fake merely stores the index, so the change has to be reported by calling
    // DownloadModeChanged by hand.
    D.SetItemIndex("cobDownloadMode", Mode);
    H.DownloadModeChanged();
    EXPECT_EQ(D.Visible["reInheritedDwnPrefs"], Mode == 0) << Mode;
    EXPECT_EQ(D.Visible["gbDownloadPreferences"], Mode != 0) << Mode;
    EXPECT_EQ(D.Enabled["gbDownloadPreferences"], Mode != 0) << Mode;
  }
  // A folder with settings of its own opens with the group shown.
  F->SetInt(ews::kEwsDownloadMode, 1);
  // A fresh dialog, because the loop above changed controls and not the folder. The stored mode 1
  // alone must bring up the group, through SetupDialog and without a change of the list.
  TFakeFolderDialog Own;
  Own.fFolder = F;
  ews::TEwsFolderEditHandler(F, Own).SetupDialog();
  EXPECT_TRUE(Own.Visible["gbDownloadPreferences"]);
  EXPECT_FALSE(Own.Visible["reInheritedDwnPrefs"]);
}

}  // namespace
