// The "Addresses" tab on the folder pane without widgets: its rows over a
// history in a test folder, the look-up of correspondents in an address book
// (photos, genders, names), results of an older look-up after a refill, the
// command states, the tab's commands, and the tab coming and going with the
// history's entries.

#include "addrbook/ui/addr_history_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "addrbook/mail_history.h"
#include "addrbook/ui/addr_history_dialogs.h"
#include "addrbook/ui/addr_history_scanner.h"
#include "addrbook/ui/book_test_support.h"
#include "composer/editor_calls.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/main_requests.h"
#include "msgbase/unix_msg_base.h"
#include "model/account.h"
#include "model/model_services.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/holders/address_history.h"
#include "msglist/pane/address_helpers.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/recording_canvas.h"
#include "addrbook/sample_contacts_test_support.h"
#include "uidef/model/collections.h"
#include "uidef/model/ident_cache.h"
#include "widgets/vista_tabs.h"

namespace {

// Gives the number behind a command's name. The tests rely on one name giving the same number at
// each call, since they define a property or send a command by calling this afresh.
std::uint32_t Cmd(const char16_t *Name) { return IdentCache().RegisterString(Name); }

// Runs the tab on a real pane, history and root account but with recorded message boxes and a
// fixed text measurer. A test first adds entries (and opens the book if it needs contacts), then
// calls OpenTab, then sends commands and reads the rows.
class AddrHistoryTabTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    SetMainThread();
    const std::u16string dir = Utf8ToUtf16(fDir);
    WorkplaceSectionHooks().WorkingDirectory = [dir] { return dir; };
    DecideWorkDir({u"--workdir=" + dir});
    SetFolderTabStoreDir(dir);
    // Made only after the store key and the working directory are set, because tests make the
    // history anew later and expect to read back what was saved under them.
    RecreateMailHistory();
    Root = NewUser(u"");
    Root->XList = std::make_unique<std::vector<TObject *>>();
    Root->CreateFolders();
    RootUser() = Root;
    Tree.Columns()->Add(1, 100);
    Tree.SetClientSize(300, 400);
    fBoxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(fBoxes);
    // No fill offers the set-up wizard unless a test asks for it.
    WorkplaceSettings().AddressHistoryInvite = false;
  }
  // The order follows who points at whom: look-up threads stop first, then the pane goes with its
  // rows, then the messages still queued are run, and only then are the address books and the
  // history freed, which rows and threads refer to.
  void TearDown() override {
    // HistoryTab() goes through Pane(), which would build a pane for a test that never used one,
    // so this is tested first.
    if (fPane)
      if (auto *tab = dynamic_cast<TAddrHistoryTab *>(HistoryTab())) tab->StopLookups();
    fPane.reset();
    CloseFolderTabStore();
    SetFolderTabStoreDir(u"");
    ProcessMessages();
    FreeAddrWindow();
    FinalizeMailHistory();
    SetMessageBoxPresenter(nullptr);
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
    ClearStoreKey();
    MsgActionsBaseTest::TearDown();
  }
  // The book "Home": Ann (female, no photo), Bob Hill (with a photo) and Cy
  // (no gender), each with a full name.
  void OpenBook() {
    // Call this before OpenTab: a look-up runs once per fill, so contacts added afterwards reach
    // the rows only through a new look-up.
    TAddrWindowData &data = CreateAddrWindow();
    OpenBookFile(data, fTemp.Path(), "Home", [](TAddressBook &B) {
      AddAnnAndBob(B, u"example.org");
      TAddressItem *cy = B.AddAddress(u"Cy", u"cy@example.org");
      cy->SetIdxAttr(afield::FirstName, u"Cyril");
    });
  }
  // Finds or creates the entry and announces it. The parked flag is set on each call, so adding a
  // parked address again without the flag unparks it. The pointer belongs to the history and must
  // not be used after the entry is removed or the history is made anew.
  TMailHistoryItem *Add(const std::u16string &Mail, const std::u16string &Name = {}, bool Parked = false) {
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    TMailHistory *H = GetMailHistory();
    TMailHistoryItem *E = H->FindItem(Mail, true, nullptr, Name);
    E->SetParked(Parked);
    H->UpdateItem(E);
    return E;
  }
  // Builds the pane at the first use, so whichever helper a test calls first decides when the pane
  // subscribes to the history and reads it.
  TFolderTreePane &Pane() {
    if (!fPane) {
      fPane = std::make_unique<TFolderTreePane>(Tree, Tabs);
      std::u16string form = u"MainForm";
      fPane->Setup(form);
    }
    return *fPane;
  }
  // Recognises the set by its tag, 4, and walks all sets, so the tab is found even while it is
  // withdrawn. Whether it is offered is the question TabShown answers.
  TFldTabHandler *HistoryTab() {
    TFolderSetCollection *sets = Pane().Sets();
    for (std::int32_t i = 0; sets && i < sets->Count(); ++i)
      if (sets->GetSet(i)->Tag() == 4) return sets->GetSet(i);
    return nullptr;
  }
  bool TabShown() {
    TFolderSetCollection *sets = Pane().Sets();
    return sets && sets->VisibleIndexOf(HistoryTab()) >= 0;
  }
  // The pane on the history, filled.
  TAddrHistoryTab &OpenTab() {
    // Brings the tab in at once when entries were added just before; otherwise it would wait for
    // the notifier's message. The history needs at least one entry here, since an empty one offers
    // no tab to select.
    Pane().RethinkTabs();
    EXPECT_TRUE(Pane().SelectTabByTag(4));
    auto *tab = dynamic_cast<TAddrHistoryTab *>(Pane().ActiveTab());
    EXPECT_NE(tab, nullptr);
    return *tab;
  }
  // The rows in the order of the nodes. The pointers last until the next refill, so fetch them
  // again after a command that changes the history.
  std::vector<TAddrHistoryTreeItem *> Rows() {
    std::vector<TAddrHistoryTreeItem *> out;
    Pane().Nodes().ForEach([&out](TObject *, std::int32_t, TObject *D, bool &) {
      if (auto *r = dynamic_cast<TAddrHistoryTreeItem *>(D)) out.push_back(r);
    });
    return out;
  }
  // Compares the address exactly, case included, and gives nullptr when no row shows it; several
  // tests use that to check that a row is missing.
  TAddrHistoryTreeItem *RowOf(const std::u16string &Mail) {
    for (TAddrHistoryTreeItem *r : Rows())
      if (r->Entry()->EMail() == Mail) return r;
    return nullptr;
  }
  // Finds the node by the row's entry, not by the row object, and returns 0 when there is no such
  // row.
  std::int32_t NodeOf(const std::u16string &Mail) {
    TAddrHistoryTreeItem *row = RowOf(Mail);
    return row ? Pane().FindData(row->Entry()) : 0;
  }
  // Runs the messages until every look-up thread ended and its results came.
  void WaitForLookups(TAddrHistoryTab &Tab) {
    // Gives the threads 500 rounds of 10 ms, so about five seconds, before the check below fails.
    // Messages must run meanwhile because the results reach the rows as messages on this thread.
    for (int i = 0; i < 500 && Tab.RunningLookups() > 0; ++i) {
      ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The last thread may have posted its results after the last round ran the messages, so they
    // are run once more.
    ProcessMessages();
    EXPECT_EQ(Tab.RunningLookups(), 0u);
  }
  // Goes through the pane and so acts on the selected row; select one first for a row command.
  void Command(const char16_t *Name) { Pane().HandleCommand(Cmd(Name)); }

  // The order of the members matters: the tree refers to the measurer and the pane to the tree and
  // the tabs, so each is declared after what it uses and destroyed before it.
  TFixedTextMeasurer Fixed;
  TXTreeViewCore Tree{Fixed};
  TMxVistaTabSetCore Tabs;
  std::unique_ptr<TFolderTreePane> fPane;
  std::shared_ptr<TRecordingBoxes> fBoxes;
  TUser *Root = nullptr;
};

TEST_F(AddrHistoryTabTest, RowsShowTheContactsTheirNamesAndThePhotoRowIsHigher) {
  OpenBook();
  Add(u"ann@example.org", u"ann@example.org");  // a name that is the address
  Add(u"bob@example.org", u"Robert");           // a name of its own
  Add(u"dan@example.org");                      // no contact
  Add(u"cy@example.org");
  TAddrHistoryTab &tab = OpenTab();
  // The rows exist before any look-up has ended; the contacts' names, glyphs and photos come
  // later.
  ASSERT_EQ(Rows().size(), 4u);
  WaitForLookups(tab);
  struct TCase {
    std::u16string Mail, Shown, Glyph;
  };
  // Ann's stored name is just her address, so the contact's name replaces it, while Bob's own
  // "Robert" wins over the contact's name. Dan has neither name nor contact and falls back to the
  // address and the "Email" glyph.
  const TCase cases[] = {
      {u"ann@example.org", u"Ann Lee", u"acFemale"},
      {u"bob@example.org", u"Robert", u""},  // the photo stands for him
      {u"cy@example.org", u"Cyril", u"acUnknownSex"},
      {u"dan@example.org", u"dan@example.org", u"Email"},
  };
  for (const TCase &c : cases) {
    TAddrHistoryTreeItem *row = RowOf(c.Mail);
    ASSERT_NE(row, nullptr) << Utf16ToUtf8(c.Mail);
    EXPECT_TRUE(row->ABChecked) << Utf16ToUtf8(c.Mail);
    EXPECT_EQ(row->GetWStr(1), c.Shown) << Utf16ToUtf8(c.Mail);
    EXPECT_EQ(row->IconGlyph(), c.Glyph) << Utf16ToUtf8(c.Mail);
  }
  // A row with a photo is at least 32 high, a row with a glyph stays below that. The photo counts
  // only once the look-up has delivered it, hence the wait above.
  EXPECT_GE(RowOf(u"bob@example.org")->GetHeight(nullptr), 32);
  EXPECT_LT(RowOf(u"dan@example.org")->GetHeight(nullptr), 32);
  // The name taken from the contact is stored.
  RecreateMailHistory();
  // Searched with creation off, so the search cannot itself make the entry that the test expects
  // to have been stored.
  EXPECT_EQ(GetMailHistory()->FindItem(u"ann@example.org", false)->Name(), u"Ann Lee");
}

TEST_F(AddrHistoryTabTest, AnOlderLookupReachesOnlyRowsThatStillShowItsEntries) {
  Add(u"ann@example.org");
  TMailHistoryItem *bob = Add(u"bob@example.org");
  Add(u"cy@example.org");
  TAddrHistoryTab &tab = OpenTab();
  // Taken before the refill on purpose: afterwards this number may belong to another row or to
  // none, which is the situation of a late look-up.
  const std::int32_t bobNode = NodeOf(u"bob@example.org");
  // A refill (Bob removed) while the older look-up still works on the first fill's nodes.
  {
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    // Removes Bob's entry, which may free it. From here on the variable bob is only a value to
    // compare and must not be dereferenced.
    GetMailHistory()->ProcessDontTrack(u"bob@example.org", 0, false, 0);
  }
  RefillAddressHistoryTabs();
  ASSERT_EQ(Rows().size(), 2u);
  // Builds by hand what a look-up thread would deliver. The male gender serves as the mark by
  // which the loop below sees which row took the result.
  auto found = [](std::int32_t Node, TMailHistoryItem *E, const std::u16string &Mail) {
    TABookScanOrderItem it;
    it.Node = Node;
    it.Item = E;
    it.EMail = Mail;
    it.Found.Contact = reinterpret_cast<TAddressItem *>(E);  // only compared
    it.Found.Gender = sexMale;
    return it;
  };
  // Read again after the refill, which made new rows and may have numbered the nodes differently.
  TMailHistoryItem *ann = RowOf(u"ann@example.org")->Entry();
  const std::int32_t annNode = NodeOf(u"ann@example.org"), cyNode = NodeOf(u"cy@example.org");
  struct TCase {
    const char *Name;
    TABookScanOrderItem Item;
    const void *Handler;
    std::u16string Changed;  // the row that takes the result, empty for none
  };
  // A result needs three matches: the handler that asked, a node that still exists, and the same
  // entry on that node. Each later case breaks one of them; the last relies on set 0 not being the
  // history.
  const TCase cases[] = {
      {"the same entry on its node", found(annNode, ann, u"ann@example.org"), &tab, u"ann@example.org"},
      {"another entry on the node now", found(cyNode, ann, u"ann@example.org"), &tab, u""},
      {"an entry that went", found(bobNode, bob, u"bob@example.org"), &tab, u""},
      {"another handler", found(annNode, ann, u"ann@example.org"), Pane().Sets()->GetSet(0), u""},
  };
  for (const TCase &c : cases) {
    // Clears what the case before left, so a mark can only come from this case.
    for (TAddrHistoryTreeItem *r : Rows()) r->TakeLookup({});
    TABookScanOrderApplicant a;
    a.CurHandler = c.Handler;
    a.Items = {c.Item};
    a.Apply(Pane().Nodes(), &tab);
    // Checks both directions: the named row must carry the mark and the others must not. With an
    // empty address no row may carry it.
    for (TAddrHistoryTreeItem *r : Rows())
      EXPECT_EQ(r->ABGender == sexMale, r->Entry()->EMail() == c.Changed) << c.Name << ": " << Utf16ToUtf8(r->Entry()->EMail());
  }
}

TEST_F(AddrHistoryTabTest, UnlinkIsOnlyEnabledForAnEntryWithAVirtualFolder) {
  TMailHistoryItem *plain = Add(u"ann@example.org");
  TMailHistoryItem *linked = Add(u"bob@example.org");
  linked->SetBool(mhv::VFolderLinked, true);
  OpenTab();
  // Plays the window's properties. It is not the pane's own collection, so the test hands it to
  // ItemFocused itself.
  TPropertyCollection win(nullptr, Cmd(u"MainForm"));
  auto enabled = [&](const char16_t *Name) { return win.DefineProperty(Cmd(Name))->IsEnabled(); };
  // The results are dropped: the calls serve to define the four properties before the first
  // ItemFocused sets their states.
  for (const char16_t *n : {u"AddrHstUnlinkVFolder", u"AddrHstNewMsg", u"AddrHstDontTrack", u"AddrHstRescan"}) enabled(n);
  // Selects the row by its entry and then reports the focus by hand. A failed ASSERT in here
  // leaves only the lambda, and the test goes on.
  auto focus = [&](TMailHistoryItem *E) {
    Pane().SetSelectedObject(E);
    auto *row = dynamic_cast<TFolderTreeItem *>(Pane().Nodes().GetData(Pane().Nodes().SelectedItem()));
    ASSERT_NE(row, nullptr);
    Pane().ActiveTab()->ItemFocused(row, &win, nullptr);
  };
  focus(plain);
  EXPECT_FALSE(enabled(u"AddrHstUnlinkVFolder"));
  EXPECT_TRUE(enabled(u"AddrHstRescan"));
  EXPECT_TRUE(enabled(u"AddrHstNewMsg"));
  EXPECT_TRUE(enabled(u"AddrHstDontTrack"));
  focus(linked);
  EXPECT_TRUE(enabled(u"AddrHstUnlinkVFolder"));
  // No row focused, so a command that needs a correspondent is disabled.
  Pane().ActiveTab()->ItemFocused(nullptr, &win, nullptr);
  EXPECT_FALSE(enabled(u"AddrHstNewMsg"));
  // Unlinking clears the link of the entry.
  focus(linked);
  Command(u"AddrHstUnlinkVFolder");
  EXPECT_FALSE(linked->GetBool(mhv::VFolderLinked));
  // A click on the parked column parks the entry, and the file keeps it.
  Pane().TreeItemClick(NodeOf(u"ann@example.org"), 27);
  EXPECT_TRUE(plain->Parked());
  // Reads the entries back from the file. The pointers plain and linked belong to the earlier
  // history, so the checks below look the entries up again.
  RecreateMailHistory();
  EXPECT_TRUE(GetMailHistory()->FindItem(u"ann@example.org", false)->Parked());
  EXPECT_FALSE(GetMailHistory()->FindItem(u"bob@example.org", false)->GetBool(mhv::VFolderLinked));
}

TEST_F(AddrHistoryTabTest, EmptyAsksAndKeepsParkedEntriesPurgeAppliesTheLimit) {
  Add(u"ann@example.org");
  Add(u"bob@example.org", u"", true);
  Add(u"cy@example.org");
  OpenTab();
  fBoxes->Answers = {IDCANCEL};
  Command(u"AddrHstEmpty");
  // Exactly one question was asked, and after Cancel all three rows are still there.
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(2832));
  EXPECT_EQ(Rows().size(), 3u);
  fBoxes->Answers = {IDOK};
  // The rows are counted right after the command without running messages, so the pane has to be
  // refilled by the time it returns.
  Command(u"AddrHstEmpty");
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0]->Entry()->EMail(), u"bob@example.org");

  Add(u"dan@example.org");
  Add(u"eve@example.org");
  RefillAddressHistoryTabs();
  TWorkplaceSettings &W = WorkplaceSettings();
  // The settings are shared by the whole program, so they are copied here and put back before the
  // checks, whatever those find.
  const TWorkplaceSettings saved = W;
  W.LimitTrackAddressHistory = true;
  W.AddressHistoryLimit = 2;
  W.AddressHistoryLimitUnits = 3;  // entries
  Command(u"AddrHstPurge");
  W = saved;
  // Three entries (Bob, Dan, Eve) with a limit of 2 leave two. Bob is one of them, so a parked
  // entry counts towards the limit but is not the one removed.
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_NE(RowOf(u"bob@example.org"), nullptr) << "parked";
}

TEST_F(AddrHistoryTabTest, SettingsCopyAndNewMessageCommands) {
  Add(u"ann@example.org", u"Ann Lee");
  Add(u"bob@example.org");
  OpenTab();
  std::vector<std::tuple<std::uint32_t, std::uintptr_t, std::uintptr_t>> posted;
  MainWindowServices().MainWindowExists = [] { return true; };
  MainWindowServices().PostToMainWindow = [&posted](std::uint32_t M, std::uintptr_t W, std::uintptr_t L) {
    posted.emplace_back(M, W, L);
  };
  Command(u"AddrHstSettings");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], std::make_tuple(WM_MAIN_REQUEST, std::uintptr_t{24}, std::uintptr_t{21}));

  Pane().SetSelectedObject(RowOf(u"ann@example.org")->Entry());
  Command(u"CopyAddrsToClipBrd");
  // Ann is selected, yet both rows are copied: the command takes the whole list. Each line is
  // name, tab, address; Bob has no name, so his address stands in both places.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Ann Lee\tann@example.org\r\nbob@example.org\tbob@example.org\r\n");

  posted.clear();
  Command(u"AddrHstNewMsg");
  ASSERT_EQ(posted.size(), 1u);
  // The call travels as a number in the message's last parameter and belongs to whoever receives
  // it. The test is the receiver here, so it takes ownership and frees it.
  std::unique_ptr<TMsgEditorCall> call(reinterpret_cast<TMsgEditorCall *>(std::get<2>(posted[0])));
  EXPECT_EQ(std::get<0>(posted[0]), WM_RUN_MSG_EDITOR_CALL);
  EXPECT_EQ(call->GetField(u"TO"), u"Ann Lee <ann@example.org>");
}

TEST_F(AddrHistoryTabTest, AddingToTheAddressBookLooksTheRowUpAgainAfterTheEditorsOK) {
  OpenBook();
  Add(u"new@example.org", u"Nia New");
  TAddrHistoryTab &tab = OpenTab();
  // Lets the first look-up finish, so that its "not found" cannot arrive late and overwrite the
  // result of the second one.
  WaitForLookups(tab);
  ASSERT_EQ(RowOf(u"new@example.org")->IconGlyph(), u"Email");
  const TMsgListAddressBookHooks saved = MsgListAddressBookHooks();
  std::u16string offered;
  TAddAddressCtrl *ctrl = nullptr;
  // Stands in for the contact editor: it keeps the controller so that the test can answer later,
  // as a user would after editing.
  MsgListAddressBookHooks().AddAddressInteractiveEx = [&](const std::u16string &A, TAddAddressCtrl *C, void *,
                                                          const std::u16string &) {
    offered = A;
    ctrl = C;
  };
  Pane().SetSelectedObject(RowOf(u"new@example.org")->Entry());
  Command(u"AddrHstToAddressBook");
  // Put back at once, since the replacement refers to local variables of this test.
  MsgListAddressBookHooks() = saved;
  EXPECT_EQ(offered, u"Nia New <new@example.org>");
  ASSERT_NE(ctrl, nullptr);
  // The editor stored the contact, then answered OK.
  {
    // Look-up threads read the books too, so the contact is added under their lock. The block ends
    // before OnOK, which consults the books again.
    std::lock_guard lock(AddrWindow()->CS);
    TAddressItem *nia = AddrWindow()->AddrBooks().front()->AddAddress(u"Nia", u"new@example.org");
    nia->SetSex(sexFemale);
  }
  ctrl->OnOK(nullptr);
  // With AutoKill the editor would delete the controller after its answer. No editor ran, so the
  // test deletes it.
  EXPECT_TRUE(ctrl->AutoKill());
  delete ctrl;
  // Checked without waiting for threads or running messages: the row has to be up to date when
  // OnOK returns.
  EXPECT_EQ(RowOf(u"new@example.org")->IconGlyph(), u"acFemale");
}

TEST_F(AddrHistoryTabTest, TheTabComesWithTheFirstEntryAndGoesWithTheLast) {
  // This first call also builds the pane, so its notifier is subscribed while the history is still
  // empty and sees the first entry come.
  EXPECT_FALSE(TabShown());
  Add(u"ann@example.org");
  // The history's change reaches the pane as a message, so the tab appears only once messages have
  // run.
  ProcessMessages();
  EXPECT_TRUE(TabShown());
  OpenTab();
  fBoxes->Answers = {IDOK};
  Command(u"AddrHstEmpty");
  ProcessMessages();
  EXPECT_FALSE(TabShown());
}

TEST_F(AddrHistoryTabTest, TheAdderAddsEveryAddressAndSelectsTheOnlyOne) {
  TMailHistoryItem *ann = Add(u"ann@example.org");
  OpenTab();
  Pane().SetSelectedObject(ann);
  struct TCase {
    const char *Name;
    QString Text;
    std::vector<std::u16string> Added;
    std::u16string Selected;
  };
  // The cases build on each other: the rows go from 1 to 3, then 4, then stay at 4. Two addresses
  // leave Ann selected, a single one selects Dan, and blank text keeps Dan selected.
  const TCase cases[] = {
      {"several", QStringLiteral(" Bob <bob@example.org>, cy@example.org "), {u"bob@example.org", u"cy@example.org"},
       u"ann@example.org"},
      {"one", QStringLiteral("\"Dan D\" <dan@example.org>"), {u"dan@example.org"}, u"dan@example.org"},
      {"nothing", QStringLiteral("   "), {}, u"dan@example.org"},
  };
  for (const TCase &c : cases) {
    const std::size_t before = Rows().size();
    TAddrHistoryAdder A;
    A.eAddr->setText(c.Text);
    A.bOKClick();
    ProcessMessages();
    EXPECT_EQ(Rows().size(), before + c.Added.size()) << c.Name;
    for (const std::u16string &m : c.Added) EXPECT_NE(RowOf(m), nullptr) << c.Name << " " << Utf16ToUtf8(m);
    auto *sel = dynamic_cast<TMailHistoryItem *>(Pane().SelectedObject());
    ASSERT_NE(sel, nullptr) << c.Name;
    EXPECT_EQ(sel->EMail(), c.Selected) << c.Name;
  }
  // The quotes around the name are dropped when the text is parsed, and without a contact the
  // stored name is shown.
  EXPECT_EQ(RowOf(u"dan@example.org")->GetWStr(1), u"Dan D");
}

TEST_F(AddrHistoryTabTest, ANotifierRegisteredAgainKeepsOneSubscriptionAndEndsItWhenItGoes) {
  // Built before counting, because the pane's own notifier subscribes as well and has to be part
  // of the starting numbers.
  TFolderTreePane &P = Pane();
  TMailHistory *H = GetMailHistory();
  const std::int32_t before = H->ChangeNotifiers.Count(), itemsBefore = H->ItemChangeNotifiers.Count();
  {
    TFldTabAddrHistoryNotifier n;
    n.RegisterNotificators(&P);
    // The second registration must replace the first: the counts rise by one, not two.
    n.RegisterNotificators(&P);
    EXPECT_EQ(H->ChangeNotifiers.Count(), before + 1);
    EXPECT_EQ(H->ItemChangeNotifiers.Count(), itemsBefore + 1);
  }
  EXPECT_EQ(H->ChangeNotifiers.Count(), before);
  EXPECT_EQ(H->ItemChangeNotifiers.Count(), itemsBefore);
  // Subscribed to a history made anew, the old one's ids are left alone.
  TFldTabAddrHistoryNotifier n;
  n.RegisterNotificators(&Pane());
  RecreateMailHistory();
  // The notifier still holds ids from the earlier history. Used on the new one they could hit
  // somebody else's subscription, so they are only forgotten, and CID returns to -1, its value
  // before any registration.
  n.UnregisterNotificators();
  EXPECT_EQ(n.CID, -1);
}

TEST_F(AddrHistoryTabTest, AnAddressWhoseScanStartsOrEndsRepaintsTheHistoryWhenItHasAnEntry) {
  Add(u"ann@example.org", u"Ann Lee");
  TMailHistory *H = GetMailHistory();
  int changes = 0;
  // Subscribes to the history directly, without a pane, so the callback runs within the call and
  // no messages are needed.
  const std::int32_t id = H->ItemChangeNotifiers.Register([&changes](TObject *) { ++changes; });
  struct TCase {
    const char16_t *Address;
    bool Mark;
    int Changes;  // after the step
  } cases[] = {
      {u"ANN@example.org", true, 1},   // its entry, without regard to case
      {u"ann@example.org", true, 1},   // scanned already: nothing changed
      {u"zed@example.org", true, 1},   // no entry: nothing to repaint
      {u"ann@example.org", false, 2},  // the scan ended
  };
  // The counts add up over the steps. The address is marked in capitals and unmarked in small
  // letters, and both mean the same scan.
  for (const TCase &c : cases) {
    if (c.Mark)
      MarkAddressScanning(c.Address);
    else
      UnmarkAddressScanning(c.Address);
    EXPECT_EQ(changes, c.Changes) << Utf16ToUtf8(c.Address);
  }
  // The marks outlive a test, so the one for zed is taken back here.
  UnmarkAddressScanning(u"zed@example.org");
  // The callback refers to the local counter, so it has to be gone before the test returns.
  H->ItemChangeNotifiers.Unregister(id);
}

TEST_F(AddrHistoryTabTest, DoNotTrackRemovesTheRowThroughTheRemovalDialog) {
  Add(u"ann@example.org");
  Add(u"bob@example.org");
  OpenTab();
  Pane().SetSelectedObject(RowOf(u"bob@example.org")->Entry());
  std::u16string offered;
  // Arranged before the command is sent: the dialog is modal, so the command returns only after
  // this handler has clicked OK.
  WhenModal<TAddrHistoryDeleter>([&offered](TAddrHistoryDeleter &D) {
    offered = D.eText->text().toStdU16String();
    D.cbAddDontTrack->setChecked(true);
    D.bOK->click();
  });
  Command(u"AddrHstDontTrack");
  EXPECT_EQ(offered, u"bob@example.org");
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0]->Entry()->EMail(), u"ann@example.org");
  ASSERT_EQ(GetMailHistory()->DontTrackList().size(), 1u);
  // The pattern is stored in capitals, although the dialog offered the address as the entry has
  // it.
  EXPECT_EQ(GetMailHistory()->DontTrackList()[0].Pattern, u"BOB@EXAMPLE.ORG");
}

TEST_F(AddrHistoryTabTest, SearchMessagesHandsTheRowsAddressToTheFinder) {
  Add(u"ann@example.org", u"Ann Lee");
  OpenTab();
  std::vector<std::u16string> searched;
  auto saved = AddrHistoryRowHooks().SearchMessages;
  AddrHistoryRowHooks().SearchMessages = [&searched](const std::u16string &A) { searched.push_back(A); };
  Rows().front()->HandleCommand(Cmd(u"AddrHstSearchMessages"), 0);
  AddrHistoryRowHooks().SearchMessages = saved;
  // Only the bare address is handed over, without the name "Ann Lee".
  EXPECT_EQ(searched, std::vector<std::u16string>{u"ann@example.org"});
}

TEST_F(AddrHistoryTabTest, VirtualFolderLinksTheEntryToTheFolderOfItsMessages) {
  TMailHistoryItem *E = Add(u"ann@example.org", u"Ann Lee");
  OpenTab();
  // Belongs to no account: the link consists of the folder's two ids and a flag in the entry, so
  // any folder object will do.
  TMailFolder folder;
  std::vector<std::pair<std::u16string, std::u16string>> asked;
  auto saved = AddrHistoryRowHooks().AddressVirtualFolder;
  AddrHistoryRowHooks().AddressVirtualFolder = [&](const std::u16string &A, const std::u16string &N) {
    asked.emplace_back(A, N);
    return &folder;
  };
  // Used to the end of the test, which works because no refill comes in between; a refill would
  // replace the row.
  TAddrHistoryTreeItem *row = Rows().front();
  row->HandleCommand(Cmd(u"AddrHistoryVirtualFolder"), 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(std::u16string(u"ann@example.org"), std::u16string(u"Ann Lee")));
  EXPECT_TRUE(E->GetBool(mhv::VFolderLinked));
  EXPECT_EQ(E->GetInt64(mhv::VFolderUID1), folder.UID1());
  EXPECT_EQ(E->GetInt64(mhv::VFolderUID2), folder.UID2());
  EXPECT_TRUE(row->GetBool(28));
  // The column's check unlinks and links again.
  row->SetBool(28, false);
  EXPECT_FALSE(E->GetBool(mhv::VFolderLinked));
  row->SetBool(28, true);
  EXPECT_TRUE(E->GetBool(mhv::VFolderLinked));
  // Asked once by the command and once by ticking the column; unticking asks for no folder.
  EXPECT_EQ(asked.size(), 2u);
  // Without a folder nothing is linked.
  row->SetBool(28, false);
  AddrHistoryRowHooks().AddressVirtualFolder = [](const std::u16string &, const std::u16string &) {
    return static_cast<TMailFolder *>(nullptr);
  };
  row->HandleCommand(Cmd(u"AddrHistoryVirtualFolder"), 0);
  EXPECT_FALSE(E->GetBool(mhv::VFolderLinked));
  AddrHistoryRowHooks().AddressVirtualFolder = saved;
}

TEST_F(AddrHistoryTabTest, TheFirstFillWhileTheSetUpIsPendingOffersTheWizardOnce) {
  Add(u"ann@example.org");
  std::vector<std::tuple<std::uint32_t, std::uintptr_t, std::uintptr_t>> posted;
  MainWindowServices().PostToMainWindow = [&posted](std::uint32_t M, std::uintptr_t W, std::uintptr_t L) {
    posted.emplace_back(M, W, L);
  };
  // Switched on only now, just before the first fill, because SetUp turns it off for all tests.
  WorkplaceSettings().AddressHistoryInvite = true;
  OpenTab();
  // The setting is still on at this second fill, yet no second offer may follow.
  Pane().Refill(false, nullptr, u"");
  WorkplaceSettings().AddressHistoryInvite = false;
  // Counts only this exact request, so other messages posted meanwhile do not matter.
  EXPECT_EQ(std::count(posted.begin(), posted.end(), std::make_tuple(WM_MAIN_REQUEST, std::uintptr_t{46}, std::uintptr_t{0})),
            1);
}

TEST_F(AddrHistoryTabTest, RescanAddsTheCorrespondentsFoundAndTheRowsKeepLiveEntries) {
  Add(u"ann@example.org", u"Ann Lee");
  TMailFolder *In = NewTreeFolder(Root, u"in");
  {
    TUnixMsgBase MB(In);
    ASSERT_TRUE(MB.BeginWrite());
    // Brings one new correspondent, Bob, and one already known. Ann's address comes without a name
    // here, which must not wipe out her stored one.
    TMemoryStream S(std::string("From: Bob <bob@example.org>\r\nTo: ann@example.org\r\nSubject: s\r\n\r\nbody\r\n"));
    MB.StoreMsgExMemo(&S, "", 0, 0, u"");
    MB.EndWrite();
  }
  OpenTab();
  ASSERT_EQ(Rows().size(), 1u);
  Rows().front()->HandleCommand(Cmd(u"AddrHstRescan"), 0);
  TAddrHistoryScanner *W = nullptr;
  // The wizard is not modal: the command has returned while it is open, so it is looked for among
  // the program's visible forms.
  ForEachBasicForm([&W](TBasicForm *F) {
    if (auto *S = qobject_cast<TAddrHistoryScanner *>(F); S && S->isVisible()) W = S;
  });
  ASSERT_NE(W, nullptr) << "the rescan opened no wizard";
  // Becomes null when the wizard is deleted, so the loop below can stop without touching a dead
  // object.
  QPointer<TAddrHistoryScanner> alive(W);
  ASSERT_EQ(W->Page(), TAddrHistoryScanner::pgFolders);
  W->bNext->click();
  QElapsedTimer t;
  t.start();
  // The scan needs the event loop to get on, so events are run until the results page shows, for
  // ten seconds at most.
  while (alive && W->Page() != TAddrHistoryScanner::pgResults && t.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(W->Page(), TAddrHistoryScanner::pgResults);
  W->cbTrackLimit->setChecked(false);
  W->bNext->click();
  ProcessMessages();
  // Plain event processing may leave a deleteLater() waiting, so deferred deletions are carried
  // out explicitly.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull() || !W->isVisible());
  // The rows shown meanwhile still show entries of the history; a refill adds Bob's.
  std::vector<TMailHistoryItem *> live;
  {
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    live = GetMailHistory()->GetAddrList();
  }
  // Compares pointers only, so a row holding a freed entry would be noticed without the entry
  // being read.
  for (TAddrHistoryTreeItem *R : Rows()) EXPECT_NE(std::find(live.begin(), live.end(), R->Entry()), live.end());
  Pane().Refill(false, nullptr, u"");
  ASSERT_NE(RowOf(u"bob@example.org"), nullptr);
  EXPECT_EQ(RowOf(u"bob@example.org")->Entry()->Name(), u"Bob");
  // The rescan found Ann again without a name and kept the one she had.
  EXPECT_EQ(RowOf(u"ann@example.org")->Entry()->Name(), u"Ann Lee");
}

}  // namespace
