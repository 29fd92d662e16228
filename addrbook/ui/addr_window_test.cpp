// The address book window offscreen: its tree over books in a temporary
// folder, the focus handler with its status lines and command states, log
// lines from another thread, and the grid control's row height.

#include "addrbook/ui/addr_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QFileDialog>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "addrbook/addr_profile.h"
#include "addrbook/book_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "addrbook/address_completion.h"
#include "addrbook/net/addr_search_run.h"
#include "addrbook/net/book_sync_runs.h"
#include "addrbook/net/radicale_test_support.h"
#include "net/tasks/base_cc_mail_task.h"
#include "addrbook/ui/addr_search_window.h"
#include "addrbook/ui/book_test_support.h"
#include "addrbook/ui/import_addr_form.h"
#include "addrbook/book_file.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "addrbook/ui/column_setup.h"
#include "config/ini_files.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/new_msg_to.h"
#include "addrbook/ui/abook_print.h"
#include <QPrinter>
#include <QRadioButton>
#include "tests/support/peer_server.h"
#include "tests/support/peer_tool.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "addrbook/group_edit.h"
#include "addrbook/ui/group_editor.h"
#include <QKeyEvent>
#include <QTimer>
#include "config/security_settings.h"
#include "config/store_files.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/ui/dialog_utils.h"
#include "foundation/ui/qt_test_main.h"
#include "model/model_services.h"
#include "filters/engine/msg_source.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "model/account.h"
#include "model/account_services.h"
#include "model/model_services.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "foundation/ui/xvfb_test_support.h"
#include "composer/address_search.h"
#include "composer/editor_address_book.h"
#include "msglist/pane/address_helpers.h"
#include "templates/template_processor.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"

namespace {

// An environment variable set while the object lives, then as it was.
class TEnvOverride {
public:
  // getenv gives a pointer into the environment, which the setenv that follows may invalidate, so
  // the old value is copied first. fHad tells a variable that was set to an empty text from one
  // that was not set, which fOld alone could not. Name is kept as a pointer, so it has to outlive
  // the object; the tests pass literals.
  TEnvOverride(const char *Name, const std::string &Value) : fName(Name) {
    const char *old = std::getenv(Name);
    fHad = old != nullptr;
    if (old) fOld = old;
    ::setenv(Name, Value.c_str(), 1);
  }
  // Objects that override the same variable have to end in the reverse order of their making, or
  // an override would be left behind as the restored value. Scopes give that order: the service
  // import test ends the login of one loop round before the next round sets its own.
  ~TEnvOverride() {
    if (fHad)
      ::setenv(fName, fOld.c_str(), 1);
    else
      ::unsetenv(fName);
  }
  // A copy would put the variable back a second time at a moment of its own, so copying is ruled
  // out.
  TEnvOverride(const TEnvOverride &) = delete;
  TEnvOverride &operator=(const TEnvOverride &) = delete;

private:
  const char *fName;
  std::string fOld;
  bool fHad = false;
};

class TCountingBoxes : public TMessageBoxPresenter {
public:
  // Keeps the box's text as UTF-8 for plain comparison and hands out the next prepared answer.
  // With Answers {IDYES, IDNO} the first box gets Yes, the second No and a third OK. An answer
  // that no box took stays for a later box, which is why tests that run in rounds set Answers
  // anew.
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(Utf16ToUtf8(R.Text));
    if (Answers.empty()) return IDOK;
    const int answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
  }
  std::vector<std::string> Texts;
  // The answers of the next boxes in turn; OK once they are used up.
  std::vector<int> Answers;
};

std::uint32_t Id(const char16_t *Name) { return UIIdentOf(Name); }

// One node of the tree as the test reads it: its depth, name and images.
struct TShownNode {
  int Level;
  std::string Name;
  int Image, Selected;
  // The defaulted comparison covers the four fields, so a whole tree can be compared in order with
  // one EXPECT_EQ; the stream operator below makes gtest print a differing node in readable form.
  bool operator==(const TShownNode &) const = default;
};
std::ostream &operator<<(std::ostream &O, const TShownNode &N) {
  return O << N.Level << " " << N.Name << " " << N.Image << "/" << N.Selected;
}

// The fixture gives a test its own temporary folder, address book data and message boxes. The
// window comes into being at the first call of Window(), so a test can open books before it, or
// drop fWindow and get a second window over the same data.
class AddrWindowTest : public ::testing::Test {
protected:
  // The counting presenter goes in first, so that a box raised during the set-up is recorded
  // instead of shown. If the built-in definitions do not compile, the ASSERT ends the test here,
  // before its body looks up a command that would be missing.
  void SetUp() override {
    fBoxes = std::make_shared<TCountingBoxes>();
    SetMessageBoxPresenter(fBoxes);
    SMIMESettings().Engine = 0;
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
  }
  // The window goes first, while the property manager that its commands were made with still
  // exists. The presenter is cleared after that, so a box shown by the closing window still
  // reaches the recorder.
  void TearDown() override {
    fWindow.reset();
    SetMessageBoxPresenter(nullptr);
    FinalizeParserScope();
    if (PropertyManager()) FinalizePropertyManager();
  }
  // Tests that call fWindow.reset() depend on this making a new window at the next call. A
  // reference taken from an earlier call is dead after such a reset.
  TAddrWindow &Window() {
    if (!fWindow) {
      fWindow = std::make_unique<TAddrWindow>(fData);
      fWindow->CreatePropertyManager();
    }
    return *fWindow;
  }
  // A book written to its file in the temporary folder and opened from it.
  TAddressBook *OpenBook(const std::string &Name, const std::function<void(TAddressBook &)> &Fill) {
    return OpenBookFile(fData, fTemp.Path(), Name, Fill);
  }
  // Lists the nodes in the order the tree walks them and leaves out nodes whose data is not a
  // TAddrTreeObject. The tree counts levels one higher than the tests do, so books come out as
  // level 0, their groups as 1, and Core below Projects and Alpha as 3.
  std::vector<TShownNode> Shown() {
    std::vector<TShownNode> r;
    TXTVNodes &n = Window().Tree().Nodes();
    n.ForEach([&](TObject *, std::int32_t Node, TObject *D, bool &) {
      auto *O = dynamic_cast<TAddrTreeObject *>(D);
      if (O) r.push_back({n.GetLevel(Node) - 1, Utf16ToUtf8(O->GetNameW()), O->ImageIndex, O->SelectedIndex});
    });
    return r;
  }
  // The walk stops at the first node with the name, so of the two groups named Team it finds the
  // one with the handle team-a. A missing name gives -1, and the callers take a value above 0 as
  // found.
  std::int32_t NodeOf(const std::string &Name) {
    TXTVNodes &n = Window().Tree().Nodes();
    std::int32_t found = -1;
    n.ForEach([&](TObject *, std::int32_t Node, TObject *D, bool &Stop) {
      if (auto *O = dynamic_cast<TAddrTreeObject *>(D); O && Utf16ToUtf8(O->GetNameW()) == Name) {
        found = Node;
        Stop = true;
      }
    });
    return found;
  }
  // Calls the window's focus handler directly and leaves the tree's selection where it was; a test
  // whose command reads the selected node needs Select instead. A failed ASSERT leaves this helper
  // but not the test that called it.
  void Focus(const std::string &Name) {
    const std::int32_t node = NodeOf(Name);
    ASSERT_GT(node, 0) << Name;
    Window().xTreeFocusItem(Window().Tree().Nodes().GetData(node));
  }
  // The node selected in the tree and focused, as a click on it leaves it.
  void Select(const std::string &Name) {
    const std::int32_t node = NodeOf(Name);
    ASSERT_GT(node, 0) << Name;
    // The tree reports a new selection a little later on its own, so the handler is called here at
    // once; the lines after Select can then rely on the grid being filled.
    Window().Tree().Nodes().MoveTo(node);
    Window().xTreeFocusItem(Window().Tree().Nodes().GetData(node));
  }
  // The grid's row of the contact named Name made the active and only selected one.
  void SelectContact(const char16_t *Name) {
    TAddressBookGrid &g = Window().Grid();
    // Rows are searched in their shown order and the first one with the name wins. A contact that
    // the focused node does not show is a failure, which keeps a test from going on unnoticed with
    // the previous selection.
    for (int row = 0; row < g.GetCount(); ++row)
      if (g.GetItem(row)->Name() == Name) {
        g.SelectCell(1, row, false, false, true);
        return;
      }
    FAIL() << Utf16ToUtf8(Name) << " is not shown";
  }
  // How many contacts of Book carry the address.
  static int Holds(TAddressBook &Book, const char16_t *Address) {
    // Returning the number, not just whether there is one, lets a test see a contact that was
    // added twice: Bert copied to Home and then moved there gives 2.
    std::vector<TAddressItem *> found;
    return Book.FindEmail(Address, &found) ? static_cast<int>(found.size()) : 0;
  }
  // How many contacts of Book's file, read anew, carry the address.
  static int StoredHolds(TAddressBook &Book, const char16_t *Address) {
    // Reads the file into a book of its own, so the result does not depend on what the open book
    // holds in memory. A change that was made but not saved shows as a difference between this and
    // Holds.
    TAddressBook stored;
    TBookFile::LoadFromFile(stored, Book.fFileName);
    return Holds(stored, Address);
  }
  // The result of FindProperty is used without a check, so the name has to be one from the
  // window's definition.
  bool Enabled(const char16_t *Command) { return Window().PropCol()->FindProperty(Id(Command))->IsEnabled(); }
  bool Visible(const char16_t *Command) { return Window().PropCol()->FindProperty(Id(Command))->IsVisible(); }

  // Work: Projects > Alpha > Core, and two groups named Team; People: a directory on a server.
  void OpenTwoBooks() {
    // A group's parent is named by fBookID, which exists once AddGroup has made the group, so the
    // links are set afterwards. The two Teams are added as team-b and then team-a, against the
    // order of their handles, so that a test can tell sorting from the order of adding. Anna is in
    // Core, Bert in no group.
    OpenBook("Work", [](TAddressBook &B) {
      TAddressGroup *projects = B.AddGroup(u"Projects", u"projects");
      TAddressGroup *alpha = B.AddGroup(u"Alpha", u"alpha");
      TAddressGroup *core = B.AddGroup(u"Core", u"core");
      alpha->fParentBookID = projects->fBookID;
      core->fParentBookID = alpha->fBookID;
      B.AddGroup(u"Team", u"team-b");
      B.AddGroup(u"Team", u"team-a");
      TAddressItem *anna = B.AddAddress(u"Anna", u"anna@example.test");
      B.AddAddress(u"Bert", u"bert@example.test");
      // New groups hide their members from the book's own list; this one does not.
      core->SetOptions(0);
      core->AddItem(anna);
    });
    OpenBook("People", [](TAddressBook &B) {
      B.fBookType = abhLdap;
      B.fLdapServer = u"ldap.example.test";
      B.AddAddress(u"Cleo", u"cleo@example.test");
    });
  }

  // A window over the program's own address book data, whose profile (no
  // books yet) is ADDRBOOK.ENI of the test folder, with the window's grid and
  // place as the profile's; EndProgramWindow frees both.
  std::unique_ptr<TAddrWindow> ProgramWindow() {
    // The profile name is set before the window is made and hooked up. The placement hook keeps a
    // plain pointer to the window, which stays good when W is returned, since moving a unique_ptr
    // does not move its object. EndProgramWindow has to be called before that object dies.
    FreeAddrWindow();
    TAddrWindowData &data = CreateAddrWindow();
    AddressBookServices().SetProfile(ProgramProfileFile());
    auto W = std::make_unique<TAddrWindow>(data);
    W->CreatePropertyManager();
    SetProgramProfileGrid(&W->Grid());
    TAddrWindow *window = W.get();
    SetProgramProfilePlacement([window](TAddrWindowPlacement &P) { return window->GetPlacement(P); }, {});
    return W;
  }
  // The grid and placement hooks are cleared before the window is destroyed, because both lead
  // into it: a profile stored in between would read a window that no longer exists.
  void EndProgramWindow(std::unique_ptr<TAddrWindow> &W) {
    SetProgramProfileGrid(nullptr);
    SetProgramProfilePlacement(nullptr, nullptr);
    W.reset();
    // The tests after this one find the program's data without a profile.
    AddressBookServices().SetProfile(u"");
    FreeAddrWindow();
  }
  std::u16string ProgramProfileFile() const { return Utf8ToUtf16(fTemp.Path() + "/ADDRBOOK.ENI"); }

  // Members are destroyed from the last to the first: the window, then the data it was built over,
  // and the temporary folder at the very end. Reordering these lines could leave the window with
  // data that is gone, or books without their folder.
  TTempDir fTemp{"addr-window"};
  TBookTestStore fStore{fTemp.Path()};
  std::shared_ptr<TCountingBoxes> fBoxes;
  TAddrWindowData fData;
  std::unique_ptr<TAddrWindow> fWindow;
};

// The two numbers of a node are its plain and its selected image: 0/1 for an ordinary book, 2/3
// for a directory, 7/8 and 9/10 for the two kinds of certificate books. Groups carry 6 for both.
// The search results and the deleted items close the list whatever books are open.
TEST_F(AddrWindowTest, TheTreeShowsBooksGroupsAndTheSpecialNodesWithTheirImages) {
  OpenTwoBooks();
  OpenBook("Roots", [](TAddressBook &B) { B.SetCA(1); });
  OpenBook("Intermediates", [](TAddressBook &B) { B.SetCA(2); });
  Window().FillTree(nullptr);
  const std::vector<TShownNode> expected = {
      {0, "Work", 0, 1},      {1, "Projects", 6, 6},  {2, "Alpha", 6, 6},        {3, "Core", 6, 6},
      {1, "Team", 6, 6},      {1, "Team", 6, 6},      {0, "People", 2, 3},       {0, "Roots", 7, 8},
      {0, "Intermediates", 9, 10}, {0, "Search results", 4, 4}, {0, "Deleted items", 5, 5}};
  EXPECT_EQ(Shown(), expected);
  // The two groups named Team come in the order of their handles.
  TXTVNodes &n = Window().Tree().Nodes();
  // Shown() reads both nodes as the same name, so the handles are taken from the groups
  // themselves. They were added in the opposite order, so this passes by sorting and not by
  // chance.
  std::vector<std::u16string> handles;
  n.ForEach([&](TObject *, std::int32_t, TObject *D, bool &) {
    if (auto *O = dynamic_cast<TAddrTreeObject *>(D); O && O->Group && O->Group->fName == u"Team")
      handles.push_back(O->Group->Handle());
  });
  EXPECT_EQ(handles, (std::vector<std::u16string>{u"team-a", u"team-b"}));
  EXPECT_TRUE(fBoxes->Texts.empty());
}

// No book is opened here, so the two nodes seen are the ones FillTree adds on its own.
TEST_F(AddrWindowTest, AnEmptyTreeStillHasSearchResultsAndDeletedItems) {
  Window().FillTree(nullptr);
  EXPECT_EQ(Shown(), (std::vector<TShownNode>{{0, "Search results", 4, 4}, {0, "Deleted items", 5, 5}}));
}

// Roots is marked as a certificate book by SetCA and Mine is not. With Engine at 1 the tree drops
// Roots, and of the two certificate commands the other one becomes visible. Switching the command
// off hides such books while Mine stays.
TEST_F(AddrWindowTest, CertificateBooksAreHiddenWithTheSystemStoreOrWhenTheirCommandIsOff) {
  OpenBook("Mine", [](TAddressBook &) {});
  OpenBook("Roots", [](TAddressBook &B) { B.SetCA(1); });
  Window().FillTree(nullptr);
  EXPECT_GT(NodeOf("Roots"), 0);
  SMIMESettings().Engine = 1;
  Window().FillTree(nullptr);
  EXPECT_LT(NodeOf("Roots"), 0);
  EXPECT_FALSE(Visible(u"CertificateDatabase"));
  EXPECT_TRUE(Visible(u"WindowsCertificateStore"));
  SMIMESettings().Engine = 0;
  Window().PropCol()->FindProperty(Id(u"CertificateDatabase"))->SetAsBoolean(false);
  EXPECT_LT(NodeOf("Roots"), 0);
  EXPECT_GT(NodeOf("Mine"), 0);
  // The tree no longer shows the book, so the data is asked instead: hiding must not close it.
  EXPECT_TRUE(fData.IsOpen(fData.AddrBooks()[1])) << "hidden, not closed";
}

// The id 4000 belongs to no group of the book, so Orphan points at a parent that is not there. The
// first fill names the book in one box and puts Orphan at the top level, after Zeta; the second
// fill is silent and sorts it before Zeta.
TEST_F(AddrWindowTest, AGroupWithAMissingParentIsRepairedOnceAndTheBookSaved) {
  Window();
  TAddressBook *book = OpenBook("Work", [](TAddressBook &B) {
    B.AddGroup(u"Zeta", u"zeta");
    B.AddGroup(u"Orphan", u"orphan")->fParentBookID = 4000;
  });
  Window().FillTree(nullptr);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_NE(fBoxes->Texts[0].find("Work"), std::string::npos);
  EXPECT_EQ(Shown(), (std::vector<TShownNode>{{0, "Work", 0, 1},
                                              {1, "Zeta", 6, 6},
                                              {1, "Orphan", 6, 6},
                                              {0, "Search results", 4, 4},
                                              {0, "Deleted items", 5, 5}}));
  Window().FillTree(nullptr);
  EXPECT_EQ(fBoxes->Texts.size(), 1u) << "the repair holds";
  // Now a group of the top level like any other.
  EXPECT_EQ(Shown()[1].Name, "Orphan");
  // The book is loaded from its file into a fresh object, because the open one would show the
  // repair even if it had not been saved.
  TAddressBook again;
  TBookFile::LoadFromFile(again, book->fFileName);
  ASSERT_NE(again.GroupByHandle(u"orphan"), nullptr);
  EXPECT_EQ(again.GroupByHandle(u"orphan")->fParentBookID, kNoParentGroup);
}

// Two nodes are opened and two left closed, so both a refill that closes everything and one that
// opens everything would fail. NodeOf is asked again after the refill, since node numbers taken
// before it may no longer fit.
TEST_F(AddrWindowTest, ExpandedNodesStayExpandedAcrossARefill) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  TXTVNodes &n = Window().Tree().Nodes();
  n.SetExpanded(NodeOf("Work"), true);
  n.SetExpanded(NodeOf("Projects"), true);
  Window().FillTree(nullptr);
  EXPECT_TRUE(n.GetExpanded(NodeOf("Work")));
  EXPECT_TRUE(n.GetExpanded(NodeOf("Projects")));
  EXPECT_FALSE(n.GetExpanded(NodeOf("Alpha")));
  EXPECT_FALSE(n.GetExpanded(NodeOf("People")));
}

// FirstShown is left alone here, while other tests set it to true in order to focus nodes without
// showing the window. The early Focus leaves the grid empty and CurObject null; after the show the
// node selected in the tree is taken up, with Work's two contacts.
TEST_F(AddrWindowTest, AFocusChangeBeforeTheFirstShowWaitsForTheShow) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Focus("Work");
  EXPECT_EQ(Window().Grid().GetCount(), 0);
  EXPECT_EQ(Window().CurObject, nullptr);
  Window().Tree().Nodes().MoveTo(NodeOf("Work"));
  Window().show();
  PumpQtEvents(50);
  EXPECT_EQ(Window().Grid().GetCount(), 2);
  ASSERT_NE(Window().CurObject, nullptr);
  EXPECT_EQ(Window().CurObject->GetNameW(), u"Work");
  Window().hide();
}

// One line per kind of node: a group with its handle, a directory with what was found, and a book
// with shown and total counts. Work shows 2 of 2 because Core does not hide Anna from the book's
// own list.
TEST_F(AddrWindowTest, TheStatusLineTellsWhatTheFocusedNodeShows) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  const std::pair<const char *, const char *> cases[] = {
      {"Core", "Group \"Core\" (handle - core) - 1 items"},
      {"People", "LDAP server \"People\" - 1 items found"},
      {"Work", "Address book \"Work\" - 2 items (2 total)"},
  };
  for (auto [node, text] : cases) {
    Focus(node);

    EXPECT_EQ(Window().StatusText().toStdString(), text);
  }
}

// "Show as QR Code" hands the active contact's card to the QR window, and
// "Import > vCard Files..." merges the cards of the chosen file into the current book.
TEST_F(AddrWindowTest, ShowAsQrCodeAndVCardImportActOnTheCurrentBook) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Focus("Work");
  TAddressItem *active = Window().Grid().ActiveItem();
  ASSERT_NE(active, nullptr);
  std::vector<TQrContact> shown;
  ModelOrganizerServices().ShowQrForContact = [&](const TQrContact &C) { shown.push_back(C); };
  Window().PropCol()->FindProperty(Id(u"TextShowQRCode"))->Trigger(0);
  // The recorder refers to the local list by reference, so a handler that does nothing takes its
  // place before the list goes out of scope.
  ModelOrganizerServices().ShowQrForContact = [](const TQrContact &) {};
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].VCard.find(u"\r\nFN:" + active->Name() + u"\r\n"), std::u16string::npos);
  EXPECT_TRUE(shown[0].VCard.starts_with(u"BEGIN:VCARD\r\nVERSION:3.0\r\n"));

  const std::string file = fTemp.Path() + "/import.vcf";
  std::ofstream(file, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dora\r\nEMAIL:dora@example.test\r\n"
                                           "X-TEMPLATE:kept\r\nEND:VCARD\r\n";
  // The dialog is answered by the hook with the file and the filter number 8, the same number that
  // is then given to the command as the kind to import.
  SetFileDialogHook([&](QFileDialog &) { return TFileDialogAnswer{{QString::fromStdString(file)}, 8}; });
  Window().PropCol()->FindProperty(Id(u"AddrBookImport"))->SetAsInteger(8);
  SetFileDialogHook(nullptr);
  TAddressBook *work = fData.AddrBooks()[0];
  std::vector<TAddressItem *> found;
  ASSERT_TRUE(work->FindEmail(u"dora@example.test", &found));
  EXPECT_EQ(found[0]->Name(), u"Dora");
  // A file the user imports keeps its templates.
  EXPECT_EQ(found[0]->GetIdxAttr(23), u"kept");
  // The only box is the import's report.
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"Import finished - 1 addresses have been added"});
}

// The cases separate the kind picked in the menu from the filter the dialog ends on. Menu 8 with
// filter 5 reads an address list, so the filter wins; menu 8 with filter 12 still reads vCards,
// because that filter says nothing about the kind. The last case adds no contact and therefore
// asks no question about the group.
TEST_F(AddrWindowTest, TheImportMenuReadsTheKindOfTheFileDialogsFilterAndOffersTheCurrentGroup) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Focus("Deleted items");
  EXPECT_FALSE(Enabled(u"AddrBookImport"));
  Focus("Work");
  EXPECT_TRUE(Enabled(u"AddrBookImport"));
  TAddressBook &work = *fData.AddrBooks()[0];
  struct TCase {
    const char *Name;
    int Kind;       // the menu entry
    int Filter;     // the filter the user ends on (12: "All files")
    const char *File, *Text;
    int Answer;     // to the question about the current group
    std::vector<std::string> Boxes;
    std::vector<const char16_t *> InCore;  // addresses the group Core then holds besides Anna's
  };
  const TCase cases[] = {
      {"comma-separated, Bert again dropped, into the group", 2, 2, "people.csv",
       "Name,E-mail,Company\r\nBert,bert@example.test,\r\nDora Dean,dora@example.test,\"Dean, Inc.\"\r\n", IDYES,
       {"Import finished - 1 addresses have been added. Do you want to place them into the current group?"},
       {u"dora@example.test"}},
      {"vCard text under All files keeps the menu's kind", 8, 12, "cards.txt",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Emil\r\nEMAIL:emil@example.test\r\nEND:VCARD\r\n", IDNO,
       {"Import finished - 1 addresses have been added. Do you want to place them into the current group?"}, {}},
      {"an address list chosen by its filter", 8, 5, "list.txt", "fritz@example.test\r\n", IDYES,
       {"Import finished - 1 addresses have been added. Do you want to place them into the current group?"},
       {u"fritz@example.test"}},
      {"nothing new", 5, 5, "empty.txt", "\r\n", IDOK, {"No addresses have been imported"}, {}},
  };
  int dialogs = 0;
  QString title, selected;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Focus("Core");
    ASSERT_NE(Window().CurGroup, nullptr);
    const std::string file = fTemp.Path() + "/" + c.File;
    test_files::WriteFile(file, c.Text);
    SetFileDialogHook([&](QFileDialog &D) {
      ++dialogs;
      title = D.windowTitle();
      selected = D.selectedNameFilter();
      return TFileDialogAnswer{{QString::fromStdString(file)}, c.Filter};
    });
    // The mapping dialog is confirmed as it comes up.
    QTimer confirm;
    // DoImport does not return until its dialogs are closed, so the test cannot act between its
    // lines. The timer fires inside the dialog's own event loop and accepts the mapping form when
    // that is the active one; for the kinds without a mapping form it finds nothing to do.
    QObject::connect(&confirm, &QTimer::timeout, [&] {
      if (auto *F = qobject_cast<TImportAddrForm *>(QApplication::activeModalWidget())) F->accept();
    });
    confirm.start(0);
    fBoxes->Texts.clear();
    fBoxes->Answers = {c.Answer};
    Window().DoImport(c.Kind);
    SetFileDialogHook(nullptr);
    EXPECT_EQ(fBoxes->Texts, c.Boxes);
    TAddressGroup *core = work.GroupByHandle(u"core");
    ASSERT_NE(core, nullptr);
    std::vector<std::u16string> members;
    for (int m = 0; m < core->Count(); ++m)
      if (core->GetItem(m)) members.push_back(core->GetItem(m)->MainEmail());
    // Anna is in the group from the start, so the wanted list begins with her and adds what the
    // case should bring. Both lists are sorted, as the order of the members is not what is tested.
    std::vector<std::u16string> want = {u"anna@example.test"};
    want.insert(want.end(), c.InCore.begin(), c.InCore.end());
    std::sort(members.begin(), members.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(members, want);
    // Let the group keep only Anna for the next case.
    for (int m = core->Count() - 1; m >= 0; --m)
      if (TAddressItem *I = core->GetItem(m); I && I->MainEmail() != u"anna@example.test") core->RemoveItem(I);
  }
  EXPECT_EQ(dialogs, 4);
  // The hook overwrites title and selected at each dialog, so these hold the last case's values.
  // Its menu kind is 5, and so the dialog came up with the address list filter.
  EXPECT_EQ(title, "Import addresses from a file");
  EXPECT_TRUE(selected.startsWith("Address lists (*.txt)")) << selected.toStdString();
  // The comma-separated file named Bert again, with an address the book already had; one match
  // shows that the repeat was dropped and not added as a second contact.
  EXPECT_EQ(Holds(work, u"bert@example.test"), 1);
  std::vector<TAddressItem *> dora;
  ASSERT_TRUE(work.FindEmail(u"dora@example.test", &dora));
  EXPECT_EQ(dora[0]->Name(), u"Dora Dean");
  EXPECT_EQ(dora[0]->GetIdxAttr(9), u"Dean, Inc.");
  EXPECT_EQ(Holds(work, u"emil@example.test"), 1);
  // What the import added is in the book's file.
  EXPECT_EQ(StoredHolds(work, u"fritz@example.test"), 1);
}

// Two kinds that carry more than plain rows. The book file brings two contacts, and the INI file
// one contact inside a folder. The folder has to appear as a group node although the test does not
// call FillTree again after the import.
TEST_F(AddrWindowTest, ImportingABookFileAddsItsContactsAndAnIniFileAddsItsGroupToTheTree) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Focus("Work");
  TAddressBook &work = *fData.AddrBooks()[0];
  const std::string bookFile = fTemp.Path() + "/Other.EBD", iniFile = fTemp.Path() + "/old.ini";
  {
    TAddressBook other;
    other.AddAddress(u"Gus", u"gus@example.test");
    other.AddAddress(u"Hanna", u"hanna@example.test");
    TBookFile::SaveToFile(other, Utf8ToUtf16(bookFile));
  }
  // Nesting is written in the section names: Address Book\1 is a folder inside the root, and
  // Address Book\1\1 a contact inside that folder. The \20 in the names stands for a space, as the
  // node found later as Old Friends shows.
  test_files::WriteFile(iniFile,
                        "[Address Book]\r\nName=Address\\20Book\r\nCount=1\r\nFolder=1\r\nMenu=0\r\n"
                        "[Address Book\\1]\r\nName=Old\\20Friends\r\nCount=1\r\nFolder=1\r\nMenu=1\r\n"
                        "[Address Book\\1\\1]\r\nName=Ida\r\nE-mail=ida@example.test\r\nFolder=0\r\n");
  for (const auto &[kind, file] : {std::pair{10, bookFile}, std::pair{4, iniFile}}) {
    SetFileDialogHook([&, kind = kind, file = file](QFileDialog &) {
      return TFileDialogAnswer{{QString::fromStdString(file)}, kind};
    });
    Window().DoImport(kind);
  }
  SetFileDialogHook(nullptr);
  EXPECT_EQ(fBoxes->Texts, (std::vector<std::string>{"Import finished - 2 addresses have been added",
                                                     "Import finished - 1 addresses have been added"}));
  EXPECT_EQ(StoredHolds(work, u"gus@example.test"), 1);
  EXPECT_EQ(StoredHolds(work, u"hanna@example.test"), 1);
  EXPECT_EQ(Holds(work, u"ida@example.test"), 1);
  EXPECT_GT(NodeOf("Old Friends"), 0);
}

TEST_F(AddrWindowTest, TheExportMenuWritesTheKindOfTheFileDialogsFilter) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Focus("Work");
  struct TCase {
    const char *Name;
    int Kind, Filter;  // the menu entry, and the filter the user ends on (0: the one shown)
    const char *File, *Starts;
  };
  const TCase cases[] = {
      {"vCard 3.0 under All files", 7, 0, "all", "BEGIN:VCARD\r\nVERSION:3.0\r\n"},
      {"vCard 3.0, then Business cards chosen", 7, 6, "cards.vcf", "BEGIN:VCARD\r\nVERSION:2.1\r\n"},
      {"INI file", 4, 0, "book.ini", "\xEF\xBB\xBF[Address Book]\r\nName=Address\\20Book\r\n"},
      {"address list", 5, 0, "book.txt", "\xEF\xBB\xBF"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = fTemp.Path() + "/" + c.File;
    SetFileDialogHook([&](QFileDialog &D) {
      // The list of filters counts from 0 and the answer from 1, hence the added one: a dialog
      // that comes up with its first filter gives 0 + 1 = 1.
      const int shown = static_cast<int>(D.nameFilters().indexOf(D.selectedNameFilter())) + 1;
      return TFileDialogAnswer{{QString::fromStdString(file)}, c.Filter ? c.Filter : shown};
    });
    Window().DoExport(c.Kind, false);
    SetFileDialogHook(nullptr);
    // A name without an extension gets the kind's.
    const std::string written = test_files::ReadFile(std::string(c.File) == "all" ? file + ".vcf" : file);
    EXPECT_TRUE(written.starts_with(c.Starts)) << written.substr(0, 80);
    EXPECT_NE(written.find("bert@example.test"), std::string::npos);
    // The whole book's cards end with its groups', each holding its members' cards.
    if (c.Kind == 7) {
      const std::size_t core = written.find("FN:Core\r\nUID:core\r\nBEGIN:VCARD\r\n");
      EXPECT_NE(core, std::string::npos) << written;
      // The search starts at the position of Core's card. Anna also has a card of her own among
      // the contacts, and a search from the beginning could find that one and prove nothing about
      // the group.
      EXPECT_NE(written.find("anna@example.test", core), std::string::npos) << written;
      EXPECT_NE(written.find("FN:Projects\r\nUID:projects\r\n"), std::string::npos) << written;
    }
  }
  EXPECT_TRUE(fBoxes->Texts.empty());
}

// The two refusals differ. DoImport without a book ends silently, DoExport without contacts shows
// a box, and the dialog count of 0 shows that neither got as far as asking for a file.
TEST_F(AddrWindowTest, ImportIsRefusedWithoutABookAndExportWithoutContacts) {
  EXPECT_FALSE(Enabled(u"AddrBookImport"));
  int dialogs = 0;
  SetFileDialogHook([&](QFileDialog &) {
    ++dialogs;
    return TFileDialogAnswer{};
  });
  Window().DoImport(2);
  EXPECT_EQ(dialogs, 0);
  Window().DoExport(2, true);
  SetFileDialogHook(nullptr);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"Nothing to export"});
}

TEST_F(AddrWindowTest, PropertiesADoubleClickAndNewContactOpenTheContactEditor) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Window().resize(900, 560);
  Focus("Work");
  ASSERT_EQ(Window().Grid().GetCount(), 2);
  // Finds an open editor by the name in its field and passes over hidden ones. An editor for a new
  // contact is found by the empty name.
  auto editorOf = [](const char16_t *Name) -> TAddressEditor * {
    for (TAddressEditor *E : TAddressEditor::Editors())
      if (E->ePresent->text().toStdU16String() == Name && E->isVisible()) return E;
    return nullptr;
  };
  TAddressItem *active = Window().Grid().ActiveItem();
  ASSERT_NE(active, nullptr);
  Window().PropCol()->FindProperty(Id(u"Properties"))->Trigger(0);
  TAddressEditor *first = editorOf(active->Name().c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Edits(active));
  // A double click on the other row opens that contact.
  TAddressBookGridView &view = Window().GridView();
  // With two rows, the one that is not active is row 1 if row 0 is active, and row 0 otherwise.
  const int other = Window().Grid().GetItem(0) == active ? 1 : 0;
  const QRect cell = view.CellRect(1, other);
  // Mouse events of a scrolling view go to its viewport, so the position is in the viewport's
  // coordinates, with the same point given once more for the screen.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(cell.center()), view.viewport()->mapToGlobal(cell.center()),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &dbl);
  TAddressItem *second = Window().Grid().GetItem(other);
  TAddressEditor *secondEditor = editorOf(second->Name().c_str());
  ASSERT_NE(secondEditor, nullptr);
  EXPECT_TRUE(secondEditor->Edits(second));
  // New Contact in a group: a new entry of the group's book, in the group.
  Focus("Core");
  Window().PropCol()->FindProperty(Id(u"NewContact"))->Trigger(0);
  TAddressEditor *fresh = editorOf(u"");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->eGroups->text(), QStringLiteral("core"));
  EXPECT_EQ(fresh->cbABook->currentText(), QStringLiteral("Work"));
  fresh->ePresent->setText(QStringLiteral("Dora"));
  fresh->eMail->setPlainText(QStringLiteral("dora@example.test"));
  // The button stores the contact, so what follows checks the book and not the dialog: the address
  // has to be in Work, and the group Core has to list the new contact's id.
  fresh->bOK->click();
  TAddressBook *work = fData.AddrBooks()[0];
  std::vector<TAddressItem *> found;
  ASSERT_TRUE(work->FindEmail(u"dora@example.test", &found));
  EXPECT_TRUE(work->GroupByHandle(u"core")->HasMember(found[0]->fBookID));
  // The editors for the two existing contacts are still open at this point; they go before the
  // fixture frees the books that hold those contacts.
  TAddressEditor::FreeAll();
}

// The nodes show that the right to add and the right to delete are separate. Deleted items accepts
// no new entries but can be emptied, the read-only book allows neither, and the search results are
// a view without changes. Synchronize is both hidden and disabled unless the book is a CardDAV
// one.
TEST_F(AddrWindowTest, NewEntriesNeedAWritableBookAndSynchronizeShowsForACardDavBook) {
  OpenBook("Mine", [](TAddressBook &) {});
  OpenBook("Shared", [](TAddressBook &) {})->fReadOnly = true;
  OpenBook("Cloud", [](TAddressBook &B) { B.fBookType = abhCardDAVServer; });
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  struct TCase {
    const char *Node;
    bool NewEntries, Delete, Sync;
  } cases[] = {
      {"Mine", true, true, false},
      {"Shared", false, false, false},
      {"Deleted items", false, true, false},
      {"Cloud", true, true, true},
      {"Search results", false, false, false},
  };
  for (const TCase &c : cases) {
    Focus(c.Node);
    EXPECT_EQ(Enabled(u"NewContact"), c.NewEntries) << c.Node;
    EXPECT_EQ(Enabled(u"NewGroup"), c.NewEntries) << c.Node;
    EXPECT_EQ(Enabled(u"Delete"), c.Delete) << c.Node;
    EXPECT_EQ(Visible(u"Synchronize"), c.Sync) << c.Node;
    EXPECT_EQ(Enabled(u"Synchronize"), c.Sync) << c.Node;
  }
}

// Runs against a real CardDAV server that holds two cards, and is skipped where that server is not
// installed. The result is followed through the places it has to reach: the grid, address
// completion, the book's log and the book's file.
TEST_F(AddrWindowTest, SynchronizeTakesTheServersCardsIntoTheWindowAndCompletion) {
  PELLAM_NEED_RADICALE();
  TRadicale server;
  ASSERT_TRUE(server.Put("anna.vcf", TRadicale::Card("anna", "Anna Cloud")));
  ASSERT_TRUE(server.Put("bert.vcf", TRadicale::Card("bert", "Bert Cloud")));
  TAddressBook *cloud = OpenBook("Cloud", [](TAddressBook &B) { B.fBookType = abhCardDAVServer; });
  cloud->fSyncServer = Utf8ToUtf16(server.Base + "/");
  cloud->fAuthUserID = u"test";
  // A wrong password: the 401 asks on the main thread, and the answer holds for the run.
  cloud->fAuthPass = u"wrong";
  cloud->fLdapAllowClearPassword = true;
  TMailTaskPromptHooks saved = MailTaskPromptHooks();
  int asked = 0;
  // The run works beside the main thread, but a password question needs the main one. The queued
  // call puts the work into the application's event loop, which the waiting loop further down
  // keeps turning; without that pumping the question would not be asked.
  MailTaskPromptHooks().OnMainThread = [](std::function<void()> Work, bool) {
    QMetaObject::invokeMethod(qApp, std::move(Work), Qt::QueuedConnection);
    return true;
  };
  MailTaskPromptHooks().AskLogin = [&](TMailLoginPrompt &P) {
    ++asked;
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(P.User, u"test");
    P.Password = u"secret";
    return true;
  };
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Select("Cloud");
  Window().PropCol()->FindProperty(Id(u"Synchronize"))->Trigger(0);
  // Two conditions have to be met, the end of the run and the two rows in the grid, because the
  // rows may come after the run has finished. The limit of 1000 rounds turns a hang into a failed
  // check.
  for (int i = 0; i < 1000 && (TBookSyncRuns::Instance().Running(*cloud) || Window().Grid().GetCount() < 2); ++i)
    PumpQtEvents(10);
  // Waited for before the prompt hooks are put back, since a run still going could call the login
  // hook, which counts in a local variable of this test.
  TBookSyncRuns::Instance().WaitAll();
  MailTaskPromptHooks() = saved;
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(Window().Grid().GetCount(), 2);
  std::set<std::u16string> names;
  for (int row = 0; row < 2; ++row) names.insert(Window().Grid().GetItem(row)->Name());
  EXPECT_EQ(names, (std::set<std::u16string>{u"Anna Cloud", u"Bert Cloud"}));
  std::vector<std::string> completed;
  // Completion works from the same data as the window. Empty items are left out of the list, so
  // the count of 1 stands for real proposals.
  ScanAddressPart(fData, nullptr, u"anna", [&](const std::u16string &Item, bool &) {
    if (!Item.empty()) completed.push_back(Utf16ToUtf8(Item));
  }, 0);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_NE(completed[0].find("anna@example.org"), std::string::npos);
  EXPECT_NE(cloud->Log().find("Synchronisation finished (2 downloaded, 0 uploaded, 0 deleted)"), std::string::npos);
  EXPECT_EQ(StoredHolds(*cloud, u"bert@example.org"), 1);
}

// The search window's local hits show under "Search results", which the
// start focuses; a new start empties it first.
TEST_F(AddrWindowTest, TheAddressSearchShowsItsHitsUnderSearchResults) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Select("Work");
  TABSearchWindow *S = ShowAddrSearchWindow(fData, &Window());
  ASSERT_TRUE(S);
  S->eName->setText("bert");
  S->bOKClick();
  // The search runs beside the test, so events are pumped until it ends, for at most 500 rounds;
  // the ASSERT after the loop tells a slow search from a wrong result.
  for (int i = 0; i < 500 && S->Run().Running(); ++i) PumpQtEvents(10);
  ASSERT_FALSE(S->Run().Running());
  // The test selected Work and has not focused another node since, so the move to the found book
  // is the work of the search's start.
  ASSERT_TRUE(Window().CurObject);
  EXPECT_EQ(Window().CurObject->fItems, &fData.FoundBook);
  ASSERT_EQ(Window().Grid().GetCount(), 1);
  EXPECT_EQ(Window().Grid().GetItem(0)->Name(), u"Bert");
  // The found row shows its name and address, though the results have no book.
  std::vector<std::u16string> cells;
  // Column 0 is left out and the rest are gathered into one list, so the check does not depend on
  // which column shows the name and which the address.
  for (int c = 1; c < Window().Grid().GridColumnCount(); ++c) cells.push_back(Window().Grid().GetEditText(c, 0));
  EXPECT_NE(std::find(cells.begin(), cells.end(), u"Bert"), cells.end());
  EXPECT_NE(std::find(cells.begin(), cells.end(), u"bert@example.test"), cells.end());

  S->bNewClick();
  S->eName->setText("nobody");
  S->bOKClick();
  for (int i = 0; i < 500 && S->Run().Running(); ++i) PumpQtEvents(10);
  EXPECT_EQ(Window().Grid().GetCount(), 0);
  EXPECT_TRUE(fData.FoundBook.empty());
  // The search window was built over fData and is deleted here, before the fixture takes that data
  // away.
  delete S;
}

TEST_F(AddrWindowTest, ALogLineFromAnotherThreadReachesTheStatusLine) {
  TAddressBook *book = OpenBook("Mine", [](TAddressBook &) {});
  Window().FillTree(nullptr);
  // The line is handed in from a second thread, which has ended before the main thread looks. So
  // the text cannot have been written to the widget while the worker ran alongside; it has to
  // arrive through the events pumped below.
  std::thread worker([&] { fData.AddLog(book, u"Imported 3 contacts"); });
  worker.join();
  // Stops as soon as a text is there and gives up after 50 rounds, in which case the comparison
  // below fails on an empty line.
  for (int i = 0; i < 50 && Window().StatusText().isEmpty(); ++i) PumpQtEvents(10);
  EXPECT_EQ(Window().StatusText(), QStringLiteral("Imported 3 contacts"));
}

const QSize kShot(900, 560);

// Runs on the Xvfb display only: the window with a book of 20 contacts in
// nested groups, the favourite and photo columns shown, grabbed from the screen.
TEST_F(AddrWindowTest, TheProfileKeepsThePlaceTreeWidthsAndToolbarLock) {
  struct TCase {
    const char *Name;
    bool Zoomed, Locked;
    int Separator;
  };
  const TCase cases[] = {{"normal, unlocked", false, false, 210}, {"maximised, locked", true, true, 180}};
  const int nameWidth = 170, totalWidth = 44;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::u16string profile = Utf8ToUtf16(fTemp.Path() + "/place.ini");
    std::remove(Utf16ToUtf8(profile).c_str());
    {
      TAddrWindow &W = Window();
      TAddrWindowPlacement unshown;
      // The order matters here: this has to be asked before show(), while the window has no place
      // of its own yet.
      EXPECT_FALSE(W.GetPlacement(unshown)) << "a window never shown has no place to keep";
      W.show();
      W.setGeometry(40, 30, 620, 420);
      W.SetPlacement({40, 30, 620, 420, c.Zoomed, c.Separator, c.Locked, nameWidth, totalWidth});
      W.FirstShown = true;
      TAddrProfile P(fData, &W.Grid());
      P.ProfileName = profile;
      P.GetPlacement = [&W](TAddrWindowPlacement &Pl) { return W.GetPlacement(Pl); };
      P.StoreProfile();
      // Ends the first window, so that the next Window() builds a new one and what it shows can
      // come from the file alone.
      fWindow.reset();
    }
    TAddrWindow &again = Window();
    // A size other than the stored 620 by 420, so that the geometry compared below cannot be left
    // over from the window's making.
    again.resize(500, 300);
    TAddrProfile P(fData, &again.Grid());
    P.GetPlacement = [&again](TAddrWindowPlacement &Pl) { return again.GetPlacement(Pl); };
    P.SetPlacement = [&again](const TAddrWindowPlacement &Pl) { again.SetPlacement(Pl); };
    P.SetProfile(profile);
    again.show();
    EXPECT_EQ(again.isMaximized(), c.Zoomed);
    // A maximised window gets its size from the screen, so its geometry and the tree's share of it
    // have no fixed value to compare; the toolbar lock and the column widths are checked in both
    // cases.
    if (!c.Zoomed) {
      EXPECT_EQ(again.geometry(), QRect(40, 30, 620, 420));
      EXPECT_EQ(again.findChild<QSplitter *>(QStringLiteral("spContact"))->sizes().value(0), c.Separator);
    }
    EXPECT_EQ(AreToolbarsLocked(*again.findChild<QMainWindow *>(QStringLiteral("Docks"))), c.Locked);
    EXPECT_EQ(again.Tree().Columns().GetWidth(0), nameWidth);
    EXPECT_EQ(again.Tree().Columns().GetWidth(1), totalWidth);
    fWindow.reset();
  }
}

// A first start has no stored place: the tree opens wide enough for its
// name and total columns, so that the books' names show whole.
TEST_F(AddrWindowTest, WithoutAStoredPlaceTheTreeOpensWideEnoughForItsColumns) {
  OpenTwoBooks();
  TAddrWindow &W = Window();
  TAddrProfile P(fData, &W.Grid());
  P.GetPlacement = [&W](TAddrWindowPlacement &Pl) { return W.GetPlacement(Pl); };
  P.SetPlacement = [&W](const TAddrWindowPlacement &Pl) { W.SetPlacement(Pl); };
  // The file does not exist, which stands for a first start: the profile has no place to hand
  // over, and the window has to find the tree's width by itself.
  P.SetProfile(Utf8ToUtf16(fTemp.Path() + "/none.ini"));
  W.FillTree(nullptr);
  const int columns = W.Tree().Columns().GetWidth(0) + W.Tree().Columns().GetWidth(1);
  auto *splitter = W.findChild<QSplitter *>(QStringLiteral("spContact"));
  // A window manager may show the window at a small size before it gets its own.
  W.resize(240, 300);
  W.show();
  PumpQtEvents(50);
  W.resize(900, 560);
  PumpQtEvents(50);
  EXPECT_GE(splitter->sizes().value(0), columns);
  // Growing and shrinking the window change the list's share, not the tree's.
  const int tree = splitter->sizes().value(0);
  W.resize(1200, 560);
  PumpQtEvents(50);
  EXPECT_EQ(splitter->sizes().value(0), tree);
}

// The program's profile is written when the user changes the sort and when
// the window is closed, not only when the program ends.
TEST_F(AddrWindowTest, TheProgramProfileIsWrittenAfterASortAndWhenTheWindowCloses) {
  auto W = ProgramWindow();
  const std::u16string profile = ProgramProfileFile();
  {
    auto book = std::make_unique<TAddressBook>();
    book->fName = u"Work";
    book->fFileName = Utf8ToUtf16(fTemp.Path() + "/Work.EBD");
    TBookFile::SaveToFile(*book, book->fFileName);
    AddrWindow()->AddAddressBook(std::move(book));
  }
  // Opens the file anew at each call, so it reads what is on the disk at that moment. The odd
  // default -12345 marks a key that is not there and cannot be mistaken for a sort column or a
  // width.
  auto read = [&](const char *Section, const char *Key) {
    TBigIniFile ini(profile, true);
    return ini.ReadInteger(Section, Key, -12345);
  };
  EXPECT_EQ(read("Profile", "Sort"), -12345) << "nothing is written before a change";
  // Changed through the command, as a user would do it, because the write to the profile hangs on
  // that path.
  W->PropCol()->FindProperty(Id(u"SortBy"))->SetAsInteger(afield::MainEmail);
  EXPECT_EQ(read("Profile", "Sort"), afield::MainEmail);
  EXPECT_EQ(read("Profile", "Address Books"), 1);

  W->show();
  W->FirstShown = true;
  // The width 640 set here is the value looked for in the file after the close, so the place is
  // taken from the window as it stood and not from its first size.
  W->setGeometry(50, 60, 640, 400);
  W->close();
  EXPECT_FALSE(W->isVisible());
  EXPECT_EQ(read("Window", "Width"), 640);
  EndProgramWindow(W);
}

TEST_F(AddrWindowTest, LoadSetOfBooksRefusesASetWithoutAnExistingBookAndSaveSetMakesTheDefault) {
  auto W = ProgramWindow();
  const std::u16string work = Utf8ToUtf16(fTemp.Path() + "/Work.EBD");
  {
    TAddressBook book;
    book.AddAddress(u"Anna", u"anna@example.test");
    TBookFile::SaveToFile(book, work);
  }
  // Builds a set by hand: the profile's ID, the number of books, and one numbered key per book,
  // counted from 1. Two books give Address Book #1 and Address Book #2. Flushing puts the file on
  // the disk before the dialog answers with it.
  auto writeSet = [&](const std::string &Name, const std::vector<std::u16string> &Books) {
    const std::u16string file = Utf8ToUtf16(fTemp.Path() + "/" + Name);
    TBigIniFile ini(file, true);
    ini.WriteStringU("Profile", "ID", TAddrProfile::ProfileID());
    ini.WriteInteger("Profile", "Address Books", static_cast<int>(Books.size()));
    for (std::size_t n = 0; n < Books.size(); ++n)
      ini.WriteStringU("Profile", "Address Book #" + std::to_string(n + 1), Books[n]);
    ini.FlushFile();
    return QString::fromStdU16String(file);
  };
  QString chooses;
  // The hook refers to chooses by reference, so a new value assigned before a command becomes the
  // answer of that command's dialog.
  SetFileDialogHook([&](QFileDialog &) { return TFileDialogAnswer{{chooses}, 1}; });
  // Certificate books are left out, as they are not part of what a set lists here.
  auto books = [] {
    std::vector<std::u16string> r;
    for (TAddressBook *B : AddrWindow()->AddrBooks())
      if (!IsCABook(*B)) r.push_back(B->fFileName);
    return r;
  };
  // Both books of this set are missing, one named without a folder and one with a path. The set is
  // refused with its bare file name in the message, and no book gets opened.
  chooses = writeSet("Gone.ENI", {u"Gone.EBD", u"/nowhere/Gone2.EBD"});
  W->PropCol()->FindProperty(Id(u"AddrBookLoadSet"))->Trigger(0);
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"The selected file Gone.ENI\rdoes not contain valid information"});
  EXPECT_TRUE(books().empty());

  fBoxes->Texts.clear();
  // One existing book is enough for the set to be taken. The missing one is passed over without a
  // box, and Work, listed without a folder, comes back with its full path in the test folder.
  chooses = writeSet("One.ENI", {u"Gone.EBD", u"Work.EBD"});
  W->PropCol()->FindProperty(Id(u"AddrBookLoadSet"))->Trigger(0);
  EXPECT_TRUE(fBoxes->Texts.empty());
  EXPECT_EQ(books(), std::vector<std::u16string>{work});
  EXPECT_EQ(ProgramProfileName(), chooses.toStdU16String());

  // Saved into the mail folder, the set is the default by its bare name.
  DecideWorkDir({u"--workdir=" + Utf8ToUtf16(fTemp.Path())});
  chooses = QString::fromStdString(fTemp.Path() + "/Saved.ENI");
  W->PropCol()->FindProperty(Id(u"AddrBookSaveSet"))->Trigger(0);
  EXPECT_EQ(WorkplaceSettings().AddressBookProfilePath, u"Saved.ENI");
  EXPECT_TRUE(IsValidProfileSet(chooses.toStdU16String(), true));
  SetFileDialogHook(nullptr);
  // The settings outlive the test, so the name of a set in this test's folder is taken out again.
  WorkplaceSettings().AddressBookProfilePath.clear();
  EndProgramWindow(W);
}

TEST_F(AddrWindowTest, CopyAndPasteCarryABookOrAGroupWithItsContactsIntoAnotherBook) {
  OpenTwoBooks();
  struct Case {
    const char *Copied;                       // the tree node focused for Copy
    std::vector<std::u16string> Contacts;     // of the target book after Paste
    std::vector<std::u16string> Groups;       // of the target book
  } cases[] = {
      {"Core", {u"Anna"}, {u"Core", u"Here"}},
      {"Work", {u"Anna", u"Bert"}, {u"Alpha", u"Core", u"Here", u"Projects", u"Team", u"Team"}},
  };
  Window().FirstShown = true;
  Window().show();
  Window().activateWindow();
  int n = 0;
  for (const Case &c : cases) {
    // Each target sorts before the earlier ones, so that its Here is the first the tree shows.
    const std::string home = "Home" + std::to_string(9 - ++n);
    TAddressBook *target = OpenBook(home, [](TAddressBook &B) { B.AddGroup(u"Here", u"here"); });
    Window().FillTree(nullptr);
    Select(c.Copied);
    // Copy goes by the keyboard focus: with the tree focused it takes the node's group or whole
    // book, otherwise the rows selected in the grid. The ASSERT after the events makes sure that
    // the focus really arrived, since a window without it would copy something else.
    Window().Tree().setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Window().Tree().hasFocus());
    Window().PropCol()->FindProperty(Id(u"Copy"))->Trigger(0);
    const QByteArray text = QApplication::clipboard()->mimeData()->data("text/plain");
    EXPECT_TRUE(text.startsWith("$$$ LDIF Clipboard format $$$\r\n")) << c.Copied;
    EXPECT_TRUE(text.endsWith('\0')) << c.Copied;
    Select("Here");
    Window().GridView().setFocus();
    Window().PropCol()->FindProperty(Id(u"Paste"))->Trigger(0);
    // The contents are compared as sorted names. Copying Core brings that group and its one
    // contact; copying Work brings its five groups, and the target's own Here is in both lists.
    std::vector<std::u16string> contacts, groups;
    for (int i = 0; i < target->Count(); ++i) contacts.push_back(target->GetItem(i)->Name());
    for (int i = 0; i < target->GroupCount(); ++i) groups.push_back(target->GetGroupIdx(i)->fName);
    std::sort(contacts.begin(), contacts.end());
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(contacts, c.Contacts) << c.Copied;
    EXPECT_EQ(groups, c.Groups) << c.Copied;
    EXPECT_EQ(Window().Grid().GetCount(), 0) << c.Copied << ": nothing joined the group pasted into";
  }
  EXPECT_GT(NodeOf("Projects"), 0) << "the tree shows the pasted groups";
}

TEST_F(AddrWindowTest, PasteTakesOnlyMarkedTextWithSomethingAfterTheMarkerAndLeavesTheCellEditorItsText) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Window().show();
  Window().activateWindow();
  Select("Work");
  // Three texts that have to be ignored: the marker alone, the marker with just a line break after
  // it, and a card without the marker. The book keeps its two contacts after each of them.
  for (const char *text : {"$$$ LDIF Clipboard format $$$", "$$$ LDIF Clipboard format $$$\r\n",
                           "dn: cn=Zora\r\nmail: zora@example.test\r\n"}) {
    QApplication::clipboard()->setText(QString::fromLatin1(text));
    Window().PropCol()->FindProperty(Id(u"Paste"))->Trigger(0);
    EXPECT_EQ(fData.AddrBooks()[0]->Count(), 2) << text;
  }
  // Ctrl+V in the open cell editor pastes text into the cell.
  SelectContact(u"Anna");
  Window().GridView().setFocus();
  Window().GridView().ShowEditor();
  QLineEdit *E = Window().GridView().Editor();
  ASSERT_NE(E, nullptr);
  ASSERT_TRUE(Window().GridView().EditorVisible());
  E->clear();
  QApplication::clipboard()->setText(QStringLiteral("$$$ LDIF Clipboard format $$$\r\ndn: cn=Zora\r\nmail: zora@example.test\r\n"));
  // Qt sends this event to the focused widget before it runs a shortcut; accepting it claims the
  // keys for the widget. So the check shows that Ctrl+V would reach the cell editor and not start
  // the window's command.
  QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
  QApplication::sendEvent(E, &over);
  EXPECT_TRUE(over.isAccepted()) << "the editor takes Ctrl+V before the window's Paste";
  // The command itself is fired too. With a cell editor open it has to hand over to that editor,
  // so even marked text that would otherwise be a contact ends up as plain text in the cell.
  Window().PropCol()->FindProperty(Id(u"Paste"))->Trigger(0);
  EXPECT_TRUE(E->text().startsWith(QStringLiteral("$$$ LDIF")));
  EXPECT_EQ(Holds(*fData.AddrBooks()[0], u"zora@example.test"), 0);
}

TEST_F(AddrWindowTest, PropertiesOfSeveralContactsEditsWhatTheyShareOnAll) {
  OpenTwoBooks();
  TAddressBook &work = *fData.AddrBooks()[0];
  // Attribute 9 is shown as the company and 1 as the home city. The companies differ and the
  // cities agree, so the template has to leave the first field empty and fill the second.
  work.GetItem(0)->SetIdxAttr(9, u"Acme");
  work.GetItem(1)->SetIdxAttr(9, u"Globex");
  for (int i = 0; i < 2; ++i) work.GetItem(i)->SetIdxAttr(1, u"Oslo");
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Window().show();
  Select("Work");
  // An empty field after OK means leave as it is: in the first case Acme and Globex survive. A
  // field with text goes to both contacts, as Initech and Bergen do in the second.
  struct Case {
    const char *Name;
    QString Company, City;  // typed into the editor
    std::vector<std::u16string> Companies, Cities;
  } cases[] = {
      {"left alone", QString(), QStringLiteral("Oslo"), {u"Acme", u"Globex"}, {u"Oslo", u"Oslo"}},
      {"typed", QStringLiteral("Initech"), QStringLiteral("Bergen"), {u"Initech", u"Initech"}, {u"Bergen", u"Bergen"}},
  };
  for (const Case &c : cases) {
    // This call selects both rows, as the check of the count confirms; with a single row the
    // Properties command would open the ordinary editor.
    Window().Grid().SetSelection(-1, -1, true);
    ASSERT_EQ(Window().Grid().SelCount(), 2);
    bool shown = false;
    // Set up before the command is triggered, because Trigger does not return until the dialog is
    // closed. The flag shown proves that the steps inside ran; otherwise their checks would be
    // missing without a failure.
    WhenModal<TAddressEditor>([&](TAddressEditor &E) {
      shown = true;
      EXPECT_EQ(E.windowTitle().toStdString(), "Mass edit of address properties");
      EXPECT_FALSE(E.eLastName->isEnabled());
      EXPECT_FALSE(E.ePresent->isEnabled());
      EXPECT_TRUE(E.eCompany->text().isEmpty()) << c.Name;
      EXPECT_EQ(E.eHomeCity->text(), QStringLiteral("Oslo")) << c.Name;
      E.eCompany->setText(c.Company);
      E.eHomeCity->setText(c.City);
      E.bOKClick();
    });
    Window().PropCol()->FindProperty(Id(u"Properties"))->Trigger(0);
    EXPECT_TRUE(shown) << c.Name;
    std::vector<std::u16string> companies, cities;
    // Compared from the file, so the edit has to have been saved as well as applied.
    TAddressBook stored;
    TBookFile::LoadFromFile(stored, work.fFileName);
    for (int i = 0; i < stored.Count(); ++i) {
      companies.push_back(stored.GetItem(i)->GetIdxAttr(9));
      cities.push_back(stored.GetItem(i)->GetIdxAttr(1));
    }
    EXPECT_EQ(companies, c.Companies) << c.Name;
    EXPECT_EQ(cities, c.Cities) << c.Name;
  }
}

TEST_F(AddrWindowTest, TheColumnsCommandChangesGridAndProfileOnlyOnOK) {
  auto W = ProgramWindow();
  const std::u16string profile = ProgramProfileFile();
  const std::vector<int> before = ShownColumnKeys(W->Grid());
  // Reads the profile from the disk at each call. An empty text means that the key has not been
  // written.
  auto stored = [&] {
    TBigIniFile ini(profile, true);
    return ini.ReadStringA("Columns", "Column #2", "");
  };
  for (const bool ok : {false, true}) {
    // Queued before the command is triggered: the dialog's event loop runs it once the dialog is
    // up. The steps clear the list of columns, add Mobile with a width of 77 and press either
    // button, so both rounds differ in the last click alone.
    QTimer::singleShot(0, [ok] {
      auto *D = dynamic_cast<TColumnSetup *>(QApplication::activeModalWidget());
      if (!D) return;
      D->bDelAll->click();
      D->lItems->setCurrentRow(-1);
      D->lItems->clearSelection();
      for (int r = 0; r < D->lItems->count(); ++r)
        if (D->lItems->item(r)->text() == QStringLiteral("Mobile")) D->lItems->item(r)->setSelected(true);
      D->bAdd->click();
      D->eWidth->setValue(77);
      (ok ? D->bOK : D->bCancel)->click();
    });
    W->PropCol()->FindProperty(Id(u"Columns"))->Trigger(0);
    if (!ok) {
      EXPECT_EQ(ShownColumnKeys(W->Grid()), before) << "Cancel leaves the grid";
      EXPECT_EQ(stored(), "") << "and the profile";
    }
  }
  // Key 7 is the column that the dialog lists as Mobile. It sits at index 1 in the grid, behind a
  // column that is not among the shown keys, and so it is stored as Column #2.
  EXPECT_EQ(ShownColumnKeys(W->Grid()), (std::vector<int>{7}));
  EXPECT_EQ(W->Grid().GetWidth(1), 77);
  // The stored text is the width and then the key: 77 pixels for column 7.
  EXPECT_EQ(stored(), "77:7");
  EndProgramWindow(W);
}

// A backup takes the grid's columns into a file of its own; restoring that
// file puts them back into the grid and the profile.
TEST_F(AddrWindowTest, TheColumnsABackupCarriesComeBackIntoTheGridAndTheProfile) {
  auto W = ProgramWindow();
  while (W->Grid().ColumnCount() > 1) W->Grid().DeleteColumn(W->Grid().ColumnCount() - 1);
  // A layout that the defaults do not give, so that its return later can come from the file alone.
  W->Grid().AddColumn(7, 77);
  const std::string dir = fTemp.Path() + "/backup-temp";
  std::filesystem::create_directories(dir);
  // Gives the path of the written file, or an empty text when there is nothing to write, as the
  // last check of this test shows.
  const std::u16string file = StoreProgramProfileColumnsIn(Utf8ToUtf16(dir));
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(BookFolderOf(file), Utf8ToUtf16(dir + "/"));
  while (W->Grid().ColumnCount() > 1) W->Grid().DeleteColumn(W->Grid().ColumnCount() - 1);
  W->Grid().FillDefaultColumns(true);
  ASSERT_NE(ShownColumnKeys(W->Grid()), (std::vector<int>{7}));
  // The grid was set to its default columns just before, so this call has to change it back, and
  // the profile read below shows that the columns were stored as well.
  ReadProgramProfileColumns(file);
  EXPECT_EQ(ShownColumnKeys(W->Grid()), (std::vector<int>{7}));
  EXPECT_EQ(W->Grid().GetWidth(1), 77);
  TBigIniFile ini(ProgramProfileFile(), true);
  EXPECT_EQ(ini.ReadStringA("Columns", "Column #2", ""), "77:7");
  EndProgramWindow(W);
  EXPECT_TRUE(StoreProgramProfileColumnsIn(Utf8ToUtf16(dir)).empty()) << "no window, no file";
}

TEST_F(AddrWindowTest, ClosingTheWindowTwiceStoresTheProfileOnce) {
  auto W = ProgramWindow();
  W->show();
  W->FirstShown = true;
  W->close();
  const std::string file = Utf16ToUtf8(ProgramProfileFile());
  ASSERT_TRUE(std::filesystem::exists(file));
  // The file is removed between the two calls of close(), so that a second write would show as a
  // file that is there again.
  std::filesystem::remove(file);
  W->close();
  EXPECT_FALSE(std::filesystem::exists(file)) << "the hidden window stored its profile again";
  EndProgramWindow(W);
}

// The DISABLED_ prefix keeps this out of an ordinary run. The screenshot test further down starts
// it by name on a display of its own and names the folder for the picture in the environment.
TEST_F(AddrWindowTest, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  LoadControlGlyphs();
  const char16_t *const first[] = {u"Anna", u"Bert", u"Cleo", u"Dora", u"Emil", u"Frida", u"Gustav",
                                   u"Hanna", u"Ivar",  u"Jonas", u"Karin", u"Lars", u"Maja",  u"Nils",
                                   u"Olga",  u"Per",   u"Rut",   u"Sven",  u"Tova", u"Ulf"};
  OpenBook("Friends", [&](TAddressBook &B) {
    TAddressGroup *family = B.AddGroup(u"Family", u"family");
    TAddressGroup *cousins = B.AddGroup(u"Cousins", u"cousins");
    TAddressGroup *far = B.AddGroup(u"Far away", u"far");
    cousins->fParentBookID = family->fBookID;
    far->fParentBookID = cousins->fBookID;
    B.AddGroup(u"Choir", u"choir");
    // Shown in the book's own list too.
    for (TAddressGroup *G : {family, cousins, far}) G->SetOptions(0);
    for (int i = 0; i < 20; ++i) {
      const std::u16string name = first[i];
      std::u16string mail;
      // Adds 32 to turn a capital letter into a small one, so Anna (A is 65, a is 97) becomes anna
      // in the address.
      for (char16_t c : name) mail += static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c + 32 : c);
      TAddressItem *I = B.AddAddress(name + u" Berg", mail + u"@example.test");
      I->SetIdxAttr(1, i % 2 ? u"Oslo" : u"Bergen");
      I->SetIdxAttr(4, u"Norway");
      // The sex repeats over three contacts: index 0 female, 1 male, 2 unknown, 3 female again.
      // Favourites fall on every fourth contact and photos on every fifth, so rows with different
      // signs stand next to each other.
      I->SetSex(i % 3 == 0 ? sexFemale : i % 3 == 1 ? sexMale : sexUnknown);
      if (i % 4 == 0) I->SetOption(aioFavourite, true);
      if (i % 5 == 0) I->SetLargeValue(TAddressItem::lvPhoto, std::string("\x89PNG photo"));
      // The first six contacts join Family and the first three of them Cousins as well, so members
      // are shared between nested groups.
      if (i < 6) family->AddItem(I);
      if (i < 3) cousins->AddItem(I);
      B.ItemModified(I);
    }
  });
  TAddrWindow &w = Window();
  w.Grid().InsertColumn(2, afield::PhotoPos, 40);
  w.FillTree(nullptr);
  w.Tree().Nodes().Expand(0, true);
  w.Tree().Nodes().MoveTo(NodeOf("Friends"));
  w.resize(kShot);
  w.move(0, 0);
  w.show();
  // Gives the window time to be laid out and painted before cells are selected; the second wait
  // further down does the same for the selection, since the picture is taken from the screen and
  // not from the widget.
  PumpQtEvents(300);
  w.Grid().SelectCell(3, 2, false, false, true);
  w.Grid().SelectCell(3, 4, true, false, true);
  PumpQtEvents(300);
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, kShot.width(), kShot.height()).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/address_book.png"), "PNG"));
}

TEST(AddrWindowScreenshot, TwentyContactsInNestedGroupsOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir dir("addr-window-shot");
  // Runs the grabbing test as a program of its own on a display of 1024 by 768, which holds the
  // whole 900 by 560 window.
  ASSERT_TRUE(RunShotOnOwnDisplay("AddrWindowTest.DISABLED_ShowAndGrab", dir.Path(), 1024, 768));
  const QImage shot(QString::fromStdString(dir / "address_book.png"));
  ASSERT_EQ(shot.size(), kShot);
  // With this variable set the run also replaces the stored reference picture. Without it the test
  // compares no pixels.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/address_book_window.png"), "PNG");
  std::set<QRgb> colours;
  // Looks at one pixel in nine, every third column of every third row, which is enough to tell a
  // painted window from a blank one: that would give a colour or two, not more than eight.
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 8u);
}

// The two programs of the clipboard test, run on one display: the first
// copies Work's contacts and keeps the clipboard until told it may end, the
// second pastes into a book of its own and writes the names it got.
TEST_F(AddrWindowTest, DISABLED_CopyOnASharedDisplay) {
  const std::string dir = std::getenv("PELLAM_CLIP_DIR");
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Window().show();
  Select("Work");
  Window().Grid().SetSelection(-1, -1, true);
  Window().GridView().setFocus();
  // Called directly and not through the command, with the grid focused, so the selected rows are
  // copied and not the whole book.
  ASSERT_TRUE(Window().CopyClick());
  PumpQtEvents(200);
  std::ofstream(dir + "/copied") << "1";
  // On X11 the program that copied hands out the text itself when another asks for it, so it has
  // to stay alive and keep handling events until the file done appears. The limit of 400 rounds
  // ends it if that file does not come.
  for (int i = 0; i < 400 && !std::filesystem::exists(dir + "/done"); ++i) PumpQtEvents(50);
}

TEST_F(AddrWindowTest, DISABLED_PasteOnASharedDisplay) {
  const std::string dir = std::getenv("PELLAM_CLIP_DIR");
  TAddressBook *home = OpenBook("Home", [](TAddressBook &) {});
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Window().show();
  Select("Home");
  Window().GridView().setFocus();
  // Time for the focus and the window to settle before the other program's clipboard is read.
  PumpQtEvents(200);
  Window().PasteClick();
  // The addresses go out one per line, into the file that the starting test reads back and sorts.
  std::ofstream out(dir + "/pasted");
  for (int i = 0; i < home->Count(); ++i) out << Utf16ToUtf8(home->GetItem(i)->MainEmail()) << "\n";
}

TEST(AddrWindowClipboard, ContactsCopiedInOneProgramArePastedInAnother) {
  PELLAM_NEED_XVFB();
  PELLAM_NEED_XCLIP();
  TXvfbServer xvfb(800, 600);
  ASSERT_FALSE(xvfb.Display().empty());
  TTempDir dir("addr-clipboard");
  const std::vector<std::string> env = {"PELLAM_CLIP_DIR=" + dir.Path(), "HOME=" + dir.Path()};
  std::string copierOut, pasterOut;
  int copierCode = -1;
  // RunSelfOnDisplay returns when the program it started has ended, so the copying program runs on
  // a thread of its own while this one goes on to read the clipboard and start the second.
  std::thread copier([&] {
    copierCode = RunSelfOnDisplay(xvfb.Display(), "AddrWindowTest.DISABLED_CopyOnASharedDisplay", env, copierOut);
  });
  // The file copied is the sign that the clipboard is filled. The wait ends after 400 rounds of 50
  // milliseconds, 20 seconds in all, and the result is then read once more into a flag.
  for (int i = 0; i < 400 && !std::filesystem::exists(dir / "copied"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool copied = std::filesystem::exists(dir / "copied");
  // The text on the display's clipboard as another client reads it.
  const std::string text =
      copied ? peer_tool::RunTool({"xclip", "-display", xvfb.Display(), "-selection", "clipboard", "-o", "-t",
                                   "text/plain"}, "")
             : std::string();
  int pasterCode = -1;
  if (copied) pasterCode = RunSelfOnDisplay(xvfb.Display(), "AddrWindowTest.DISABLED_PasteOnASharedDisplay", env, pasterOut);
  // Written whether or not the copy worked, because the copying program waits for this file and
  // join() below waits for that program.
  std::ofstream(dir / "done") << "1";
  copier.join();
  // The checks that can leave the test stand after join(): returning with a thread that was not
  // joined would end the whole test program through std::terminate.
  ASSERT_TRUE(copied) << copierOut;
  EXPECT_EQ(text.rfind("$$$ LDIF Clipboard format $$$\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("mail: anna@example.test"), std::string::npos) << text;
  EXPECT_EQ(copierCode, 0) << copierOut;
  ASSERT_EQ(pasterCode, 0) << pasterOut;
  std::ifstream in(dir / "pasted");
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"anna@example.test", "bert@example.test"}));
}

TEST(AddrBookSenders, TheListPanesAddToTheDefaultBookAndDeleteFromIt) {
  TAddressBook *book = ProgramWindowWithBook(u"Mine");
  ASSERT_NE(book, nullptr);
  // A viewer's link gives only its address, offered in the contact editor.
  auto confirmEditor = [] {
    ASSERT_FALSE(TAddressEditor::Editors().empty());
    TAddressEditor::Editors().back()->bOK->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  MsgListAddressBookHooks().AddAddressInteractiveEx(u"mailto:ann@example.test?subject=Hello", nullptr, nullptr, u"");
  // The address is not stored until OK is pressed in the editor, so the book is still empty here.
  // The name ann that it gets afterwards is the part before the @, as the link carried no name.
  EXPECT_EQ(book->Count(), 0);
  confirmEditor();
  ASSERT_EQ(book->Count(), 1);
  EXPECT_EQ(book->GetItem(0)->MainEmail(), u"ann@example.test");
  EXPECT_EQ(book->GetItem(0)->Name(), u"ann");
  // The editors complete typed addresses from the books and list those that hold a text.
  ASSERT_NE(EditorAddressScanner(), nullptr);
  std::u16string start, ending;
  ASSERT_TRUE(EditorAddressScanner()->CompleteAddress(u"AN", 1, start, ending));
  EXPECT_EQ(start + u"|" + ending, u"an|n <ann@example.test>");
  std::vector<std::u16string> listed;
  EditorAddressScanner()->ScanAddressPart(u"example", false, [&](const std::u16string &E) {
    listed.push_back(E);
    return true;
  });
  EXPECT_EQ(listed, std::vector<std::u16string>{u"ann <ann@example.test>"});
  // The result is the number of contacts deleted: 1 here, and 0 at the end of the test, when there
  // are no books to look in.
  EXPECT_EQ(MsgListAddressBookHooks().DeleteAddress(nullptr, u"ann@example.test"), 1);
  EXPECT_EQ(book->Count(), 0);
  // The message editor's "add to address book" of its address fields.
  ASSERT_TRUE(EditorAddressAdder());
  // Two addresses are given at once but the editors are confirmed in turn, and the count rises
  // from 1 to 2. The line break inside the second name has to be gone from the stored contact.
  EditorAddressAdder()(nullptr, {u"Bob <bob@example.test>", u"Cleo\r\n <cleo@example.test>"});
  confirmEditor();
  EXPECT_EQ(book->Count(), 1);
  confirmEditor();
  ASSERT_EQ(book->Count(), 2);
  EXPECT_EQ(book->GetItem(1)->Name(), u"Cleo");
  FreeAddressBookWindow();
  // The hooks stay installed after the window's data has been freed, so a call at that time has to
  // give an answer and not reach for books that are gone.
  EXPECT_EQ(MsgListAddressBookHooks().DeleteAddress(nullptr, u"ann@example.test"), 0);
}

TEST(AddrBookSenders, FiltersFindAddAndDeleteAddressesInTheBooks) {
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  TAddrWindowData &data = *AddrWindow();
  auto made = std::make_unique<TAddressBook>();
  made->SetBookUID(u"B1");
  TAddressBook *book = data.AddAddressBook(std::move(made));
  data.DefaultBook = book;
  TAddressGroup *team = book->AddGroup(u"Team", u"team");
  // A message source made now is given the books.
  IFilterAddressBook *filters = ProgramFilterAddressBook();
  ASSERT_NE(filters, nullptr);
  EXPECT_TRUE(filters->AddAddress(u"John Smith <john@example.test>", u"team", {}));
  std::u16string name;
  // The list of book ids narrows the search: B1 finds the contact and Z9 does not, while the empty
  // list used below stands for no limit. The group is given as TEAM though its handle is team, so
  // case does not matter there.
  EXPECT_TRUE(filters->FindEntry(u"john@example.test", {u"B1"}, u"TEAM", name));
  EXPECT_EQ(name, u"John Smith");
  EXPECT_FALSE(filters->FindEntry(u"john@example.test", {u"Z9"}, u"", name));
  // The last argument decides how far the deletion goes. With 2 the contact leaves the group and
  // stays in the book, as the counts 0 and 1 show; with 1, and no group named, it leaves the book.
  filters->DeleteAddress(u"john@example.test", u"team", 2);
  EXPECT_EQ(team->Count(), 0);
  EXPECT_EQ(book->Count(), 1);
  EXPECT_FALSE(filters->FindEntry(u"john@example.test", {}, u"TEAM", name));
  filters->DeleteAddress(u"john@example.test", u"", 1);
  EXPECT_EQ(book->Count(), 0);
  FreeAddressBookWindow();
  EXPECT_EQ(ProgramFilterAddressBook(), nullptr);
}

TEST(AddrBookSenders, TemplatesFindEntriesAndExpandHandles) {
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  TAddrWindowData &data = *AddrWindow();
  TAddressBook *book = data.AddAddressBook(std::make_unique<TAddressBook>());
  data.DefaultBook = book;
  TAddressItem *ann = book->AddAddress(u"Ann Lee", u"ann@example.test");
  ann->SetIdxAttr(9, u"Smithfield");
  ann->SetHandle(u"ann");
  // The entry is found by the address alone, without regard to case: the given name Ann differs
  // from the stored Ann Lee.
  ITemplateAddressEntry *E = TemplateAddressBook().FindAddress(u"Ann <ANN@example.test>");
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->GetIdxAttr(9), u"Smithfield");
  EXPECT_EQ(E->GetIdxEmail(0), u"ann@example.test");
  EXPECT_EQ(TemplateAddressBook().FindAddress(u"nobody@example.test"), nullptr);
  std::u16string to = u"ann, bob@example.test";
  // A word that is a contact's handle is replaced by that contact's name and address, and what is
  // already an address stays as it was. The text is changed in place.
  EXPECT_TRUE(TemplateAddressBook().ExpandAddressHandles(nullptr, to));
  EXPECT_EQ(to, u"Ann Lee <ann@example.test>, bob@example.test");
  FreeAddressBookWindow();
  EXPECT_EQ(TemplateAddressBook().FindAddress(u"ann@example.test"), nullptr);
}

TEST(AddressBookGridView, AFontBelowSixteenPixelsGivesRowsOfEighteen) {
  // The rows fit a rule: the text height, raised to at least 16, plus 2. So 12 and 16 both give
  // 18, and 20 gives 22. The height is supplied through the view's hook, which makes the result
  // independent of the fonts installed.
  const std::pair<int, int> cases[] = {{12, 18}, {16, 18}, {20, 22}};
  for (auto [text, row] : cases) {
    TAddressBookGridView view;
    view.TextHeight = [text = text](const QFont &) { return text; };
    EXPECT_EQ(view.RowHeight(), row) << text;
  }
}


TEST_F(AddrWindowTest, DeletedContactsGoToDeletedItemsWhereDeletingThemAsksFirst) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  TAddressBook &work = *fData.AddrBooks()[0];
  Select("Work");
  SelectContact(u"Bert");
  Window().DeleteClick(false);
  EXPECT_EQ(Holds(work, u"bert@example.test"), 0);
  EXPECT_EQ(Holds(fData.DeletedBook(), u"bert@example.test"), 1);
  EXPECT_TRUE(fBoxes->Texts.empty()) << "a copy is kept: nothing to ask";
  Select("Deleted items");
  ASSERT_EQ(Window().Grid().GetCount(), 1);
  SelectContact(u"Bert");
  // Contacts in Deleted items have no further place to go, so the deletion is asked about. Cancel
  // has to leave the book and the grid unchanged.
  fBoxes->Answers = {IDCANCEL};
  Window().DeleteClick(false);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_NE(fBoxes->Texts[0].find("for good"), std::string::npos);
  EXPECT_EQ(Holds(fData.DeletedBook(), u"bert@example.test"), 1);
  EXPECT_EQ(Window().Grid().GetCount(), 1);
  // The single prepared answer is used up, so the box now gets OK from the recorder and the
  // deletion goes through.
  Window().DeleteClick(false);
  EXPECT_EQ(Holds(fData.DeletedBook(), u"bert@example.test"), 0);
  EXPECT_EQ(Window().Grid().GetCount(), 0);
}

TEST_F(AddrWindowTest, DeletingABookAsksTwiceAndKeepsItsFileUnlessOK) {
  Window().FirstShown = true;
  // The first question is about closing the book, the second about its file. Cancel at the first
  // leaves both; OK and then Cancel closes the book and keeps the file; OK twice removes the file
  // too.
  struct TCase {
    std::vector<int> Answers;
    bool StaysOpen, FileStays;
  } cases[] = {
      {{IDCANCEL}, true, true},
      {{IDOK, IDCANCEL}, false, true},
      {{IDOK, IDOK}, false, false},
  };
  int n = 0;
  for (const TCase &c : cases) {
    const std::string name = "Book" + std::to_string(++n);
    TAddressBook *book = OpenBook(name, [](TAddressBook &B) { B.AddAddress(u"Anna", u"anna@example.test"); });
    const std::string file = Utf16ToUtf8(book->fFileName);
    Window().FillTree(nullptr);
    Select(name);
    fBoxes->Texts.clear();
    fBoxes->Answers = c.Answers;
    Window().DeleteClick(true);
    // As many boxes as answers: after Cancel at the first question the second one must not come.
    EXPECT_EQ(fBoxes->Texts.size(), c.Answers.size()) << name;
    EXPECT_EQ(fData.IsOpen(book), c.StaysOpen) << name;
    EXPECT_EQ(NodeOf(name) > 0, c.StaysOpen) << name;
    EXPECT_EQ(std::filesystem::exists(file), c.FileStays) << name;
    if (c.Answers.size() == 2) {
      EXPECT_NE(fBoxes->Texts[1].find(file), std::string::npos) << "the file is named";
    }
  }
}

// Core lies below Alpha, so deleting Alpha has to take both nodes and both groups, while Projects
// above them remains. Anna was a member of Core and is still in the book, since a group refers to
// contacts and does not own them.
TEST_F(AddrWindowTest, DeletingAGroupTakesItsNodeAndTheGroupsBelowButKeepsTheirContacts) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  TAddressBook &work = *fData.AddrBooks()[0];
  Select("Alpha");
  Window().DeleteClick(true);
  EXPECT_LT(NodeOf("Alpha"), 0);
  EXPECT_LT(NodeOf("Core"), 0);
  EXPECT_EQ(work.GroupByHandle(u"alpha"), nullptr);
  EXPECT_EQ(work.GroupByHandle(u"core"), nullptr);
  EXPECT_NE(work.GroupByHandle(u"projects"), nullptr);
  EXPECT_EQ(Holds(work, u"anna@example.test"), 1);
  ASSERT_NE(Window().CurObject, nullptr) << "another node took the focus";
  // The Deleted items node itself cannot be deleted.
  Select("Deleted items");
  Window().DeleteClick(true);
  EXPECT_GT(NodeOf("Deleted items"), 0);
}

TEST_F(AddrWindowTest, DroppedContactsAreMovedOrCopiedOnceAndNeverLeaveABookThatCannotGiveThemUp) {
  OpenTwoBooks();
  OpenBook("Home", [](TAddressBook &) {});
  OpenBook("Shared", [](TAddressBook &B) { B.AddAddress(u"Sam", u"sam@example.test"); })->fReadOnly = true;
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  TAddressBook &work = *fData.AddrBooks()[0];
  TAddressBook &shared = *fData.AddrBooks()[3];
  Select("Work");
  SelectContact(u"Bert");
  EXPECT_FALSE(Window().CanDropContacts(NodeOf("Work"))) << "the node they are shown from";
  EXPECT_FALSE(Window().CanDropContacts(NodeOf("Shared"))) << "a read-only book";
  // A drop onto the node the contacts are shown from is refused by the check above, and calling
  // the drop in spite of it changes nothing: Bert is still there once.
  Window().DropContacts(NodeOf("Work"), false);
  EXPECT_EQ(Holds(work, u"bert@example.test"), 1);
  // Each drag: from a node, the contact, onto a node, with Ctrl; then what the books hold.
  struct TDrag {
    const char *From;
    const char16_t *Contact;
    const char *To;
    bool Copy;
    const char16_t *Address;
    // unused
    int InSource, InTarget;
  } drags[] = {
      {"Work", u"Bert", "Home", true, u"bert@example.test", 1, 1},
      {"Work", u"Bert", "Home", false, u"bert@example.test", 0, 2},
      // Out of a group onto its own book: the contact leaves the group only.
      {"Core", u"Anna", "Work", false, u"anna@example.test", 1, 1},
      // Onto a hiding group Anna joins it; moved on from there she leaves her book.
      {"Work", u"Anna", "Team", false, u"anna@example.test", 1, 1},
      {"Team", u"Anna", "Home", false, u"anna@example.test", 0, 1},
      // A read-only book keeps what is moved out of it, and gives a copy.
      {"Shared", u"Sam", "Home", false, u"sam@example.test", 1, 0},
      {"Shared", u"Sam", "Home", true, u"sam@example.test", 1, 1},
  };
  // The drags build on one another, so their order matters. Bert copied to Home counts 1 in both
  // books, and the move after it makes 0 and 2. Anna leaves Core but not Work; once inside the
  // hiding Team, a move to Home takes her out of Work. Sam stays in the read-only book whatever is
  // tried, and the move brings no copy into Home.
  for (const TDrag &d : drags) {
    Select(d.From);
    SelectContact(d.Contact);
    Window().DropContacts(NodeOf(d.To), d.Copy);
    const std::string what = std::string(d.From) + " > " + d.To + (d.Copy ? " copy" : " move");
    // The books are read from the nodes after the drop, so a group's node leads to the book that
    // holds it: for Core and Team that is Work.
    TAddressBook &source = *static_cast<TAddrTreeObject *>(Window().Tree().Nodes().GetData(NodeOf(d.From)))->Book;
    TAddressBook &target = *static_cast<TAddrTreeObject *>(Window().Tree().Nodes().GetData(NodeOf(d.To)))->Book;
    EXPECT_EQ(Holds(source, d.Address), d.InSource) << what;
    EXPECT_EQ(StoredHolds(source, d.Address), d.InSource) << what << ", in the file";
    // In a drag inside one book the source check has already covered the target.
    if (&target != &source) {
      EXPECT_EQ(Holds(target, d.Address), d.InTarget) << what;
    }
  }
  EXPECT_EQ(work.GroupByHandle(u"core")->Count(), 0);
  EXPECT_EQ(Holds(shared, u"sam@example.test"), 1);
}

TEST_F(AddrWindowTest, AGroupDropsOnlyInsideItsBookAndNeverOnItselfItsParentOrBelowIt) {
  OpenTwoBooks();
  OpenBook("Home", [](TAddressBook &B) { B.AddGroup(u"Family", u"family"); });
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  // Refused are a group on itself, on the parent it already has, on its child and on a group
  // further down, on another book or a group of it, and on the search results. The last pair shows
  // that a whole book cannot be dropped as if it were a group.
  const std::pair<const char *, const char *> refused[] = {
      {"Alpha", "Alpha"}, {"Alpha", "Projects"}, {"Alpha", "Core"}, {"Projects", "Core"},
      {"Alpha", "Home"},  {"Alpha", "Family"},   {"Alpha", "Search results"}, {"Work", "Home"},
  };
  for (auto [node, target] : refused)
    EXPECT_FALSE(Window().IsValidGroupDrop(NodeOf(node), NodeOf(target))) << node << " on " << target;
  TAddressBook &work = *fData.AddrBooks()[0];
  // Core on its book's node becomes a top-level group, sorted among the others.
  ASSERT_TRUE(Window().IsValidGroupDrop(NodeOf("Core"), NodeOf("Work")));
  Window().DropGroup(NodeOf("Core"), NodeOf("Work"));
  EXPECT_EQ(work.GroupByHandle(u"core")->fParentBookID, kNoParentGroup);
  Window().Tree().Nodes().SetExpanded(NodeOf("Work"), true);
  std::vector<std::string> top;
  TXTVNodes &n = Window().Tree().Nodes();
  // Walks the direct children of the book's node, from the first one over its following siblings,
  // so groups deeper down do not enter the list.
  for (std::int32_t c = n.FirstChild(NodeOf("Work")); c > 0; c = n.NextTo(c))
    top.push_back(Utf16ToUtf8(static_cast<TAddrTreeObject *>(n.GetData(c))->GetNameW()));
  EXPECT_EQ(top, (std::vector<std::string>{"Core", "Projects", "Team", "Team"}));
  // Team under Projects: a child of that group, kept so in the book's file.
  Window().DropGroup(NodeOf("Team"), NodeOf("Projects"));
  TAddressGroup *projects = work.GroupByHandle(u"projects");
  EXPECT_EQ(work.GroupByHandle(u"team-a")->fParentBookID, projects->fBookID);
  TAddressBook again;
  TBookFile::LoadFromFile(again, work.fFileName);
  EXPECT_EQ(again.GroupByHandle(u"team-a")->fParentBookID, again.GroupByHandle(u"projects")->fBookID);
}


// The message editor's hooks replaced while it lives: every editor opened is
// recorded with what it was filled with, for an account that is logged on.
class TEditorRecorder {
public:
  // The three hooks are saved in the initialiser list, before the body replaces them. The
  // replacements point back to this object: logging on gives Account, opening gives a fake editor
  // kept in Editors, and filling adds the message data to Filled.
  TEditorRecorder() : fLogon(AccountServicesHooks().LogonUser), fOpen(MsgEditorHooks().OpenEditor),
                      fFill(MsgListWindowHooks().FillNewEditor) {
    Account.SetOKPassword(true);
    AccountServicesHooks().LogonUser = [this] { return &Account; };
    MsgEditorHooks().OpenEditor = [this](TUser *, TCreateMsgEditPurpose) -> IMsgEditor * {
      Editors.push_back(std::make_unique<TRecordingEditor>());
      return Editors.back().get();
    };
    MsgListWindowHooks().FillNewEditor = [this](IMsgEditor *, const TNewMessageData &D) { Filled.push_back(D); };
  }
  // The replaced hooks hold a pointer to this object, so they have to be put back before it is
  // gone; a later call would otherwise reach a dead recorder.
  ~TEditorRecorder() {
    AccountServicesHooks().LogonUser = fLogon;
    MsgEditorHooks().OpenEditor = fOpen;
    MsgListWindowHooks().FillNewEditor = fFill;
  }
  TUser Account;
  std::vector<std::unique_ptr<TRecordingEditor>> Editors;
  std::vector<TNewMessageData> Filled;

private:
  decltype(AccountServicesHooks().LogonUser) fLogon;
  decltype(MsgEditorHooks().OpenEditor) fOpen;
  decltype(MsgListWindowHooks().FillNewEditor) fFill;
};

TEST_F(AddrWindowTest, DroppedFilesGoToAMessageToTheRowOrAreImportedIntoTheNodesGroupAfterTheQuestion) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Window().resize(800, 500);
  Window().show();
  QCoreApplication::processEvents();
  TEditorRecorder rec;
  auto write = [&](const std::string &Name, const std::string &Text) {
    const std::string path = fTemp.Path() + "/" + Name;
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  };
  const std::string vera = write("vera.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Vera\r\nEMAIL:vera@example.test\r\nEND:VCARD\r\n");
  // The extension is in capitals on purpose: this file has to be recognised as a card just like
  // the one before it.
  const std::string walt = write("walt.VCF", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Walt\r\nEMAIL:walt@example.test\r\nEND:VCARD\r\n");
  const std::string notes = write("notes.txt", "not a card\r\n");
  auto mime = [](const std::vector<std::string> &Files) {
    auto *M = new QMimeData;
    QList<QUrl> urls;
    for (const std::string &F : Files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(F)));
    M->setUrls(urls);
    return std::unique_ptr<QMimeData>(M);
  };

  // Cards and a text file on Bert's row: a message to Bert with all three, no question.
  Select("Work");
  // Rows follow the grid's sorting, so Bert's row is looked up by name. The start value -1 makes a
  // missing contact fail at the ASSERT.
  int bert = -1;
  for (int row = 0; row < Window().Grid().GetCount(); ++row)
    if (Window().Grid().GetItem(row)->Name() == u"Bert") bert = row;
  ASSERT_GE(bert, 0);
  // The cell's place is given in the viewport's coordinates, while the events are sent to the
  // window, so the point is converted first.
  const QPoint at = Window().GridView().viewport()->mapTo(&Window(), Window().GridView().CellRect(1, bert).center());
  auto three = mime({vera, walt, notes});
  // The drag enters the window first, as a real one does, and so becomes its target.
  QDragEnterEvent enter(at, Qt::CopyAction, three.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&Window(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, three.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&Window(), &drop);
  QCoreApplication::processEvents();
  // Dropped on a contact, even cards are attachments: no question is asked, the three files go
  // into the message in their order, and no card enters the book.
  EXPECT_TRUE(fBoxes->Texts.empty());
  ASSERT_EQ(rec.Filled.size(), 1u);
  EXPECT_NE(rec.Filled[0].Address.find(u"bert@example.test"), std::u16string::npos);
  EXPECT_EQ(rec.Filled[0].Files, (std::vector<std::u16string>{Utf8ToUtf16(vera), Utf8ToUtf16(walt), Utf8ToUtf16(notes)}));
  EXPECT_EQ(Holds(*fData.AddrBooks()[0], u"vera@example.test"), 0);

  // Two cards on the node of Core: asked, and Yes imports both into Work and Core.
  fBoxes->Answers = {IDYES};
  auto two = mime({vera, walt});
  // The tree's drop handler is called directly with the node as its target, without drag events.
  // The two cards have to end up in the book and also in the group whose node was hit.
  Window().Tree().OnDragDrop(&Window().Tree(), two.get(), NodeOf("Core"));
  QCoreApplication::processEvents();
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"Do you wish to import VCF file(s) into the address book?"});
  TAddressBook &work = *fData.AddrBooks()[0];
  EXPECT_EQ(Holds(work, u"vera@example.test"), 1);
  EXPECT_EQ(Holds(work, u"walt@example.test"), 1);
  TAddressGroup *core = work.GroupByHandle(u"core");
  std::vector<std::u16string> members;
  for (int i = 0; i < core->Count(); ++i)
    if (TAddressItem *I = core->GetItem(i)) members.push_back(I->Name());
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::u16string>{u"Anna", u"Vera", u"Walt"}));
  // One message was made by the first drop; a second one here would mean that the cards had been
  // attached as well as imported.
  EXPECT_EQ(rec.Filled.size(), 1u) << "no message";
}

TEST_F(AddrWindowTest, NewMessageOpensAnEditorToTheSelectionOrTheFocusedGroup) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  TEditorRecorder rec;
  TProperty *command = Window().PropCol()->FindProperty(Id(u"MessageNew"));
  Select("Work");
  SelectContact(u"Bert");
  // Goes through the command, which takes Bert from the grid; the two messages after it call the
  // window's methods directly, so that the choice of the tree can be given without moving the
  // focus.
  command->Trigger(0);
  // The tree focused on a group writes to the group itself, on a book to all its rows.
  Select("Core");
  ASSERT_TRUE(Window().WriteMessage(Window().MessageRecipients(true), u""));
  Select("Work");
  ASSERT_TRUE(Window().WriteMessage(Window().MessageRecipients(true), u""));
  // Nothing to write to: no editor.
  Select("Deleted items");
  EXPECT_FALSE(Window().WriteMessage(Window().MessageRecipients(false), u""));
  ASSERT_EQ(rec.Filled.size(), 3u);
  EXPECT_EQ(Utf16ToUtf8(rec.Filled[0].Address), "Bert <bert@example.test>");
  EXPECT_EQ(rec.Filled[0].User, &rec.Account);
  // A group is addressed by its handle with the word list in place of an address, while a focused
  // book is written out as its contacts, one after the other.
  EXPECT_EQ(Utf16ToUtf8(rec.Filled[1].Address), "core <list>");
  EXPECT_EQ(Utf16ToUtf8(rec.Filled[2].Address), "Anna <anna@example.test>, Bert <bert@example.test>");
  ASSERT_EQ(rec.Editors.size(), 3u);
  EXPECT_EQ(rec.Editors[0]->Shown, 1);
  EXPECT_EQ(rec.Editors[0]->User, &rec.Account);
}

TEST_F(AddrWindowTest, MessageToListsTheAddressesOfTheOnlySelectedContactAndWritesToTheChosenOne) {
  OpenBook("Work", [](TAddressBook &B) {
    TAddressItem *d = B.AddAddress(u"Dora", u"dora@example.test");
    d->AddEmail(u"dora@home.test");
    d->AddEmail(u"d&o@work.test");
    B.AddAddress(u"Emil", u"emil@example.test");
  });
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  TEditorRecorder rec;
  Select("Work");
  IDynamicItemProvider *list = Window().PropCol()->GetDynamicItemProvider(Id(u"NewMsgTo"));
  ASSERT_NE(list, nullptr);
  // The list is offered when exactly one contact is selected and that contact has more than one
  // address. Dora alone gives 3, Emil with a single address gives 0, and Dora together with Emil
  // gives 0 again.
  const struct {
    const char16_t *Contact;
    bool AlsoSelectOther;
    int Items;
  } cases[] = {{u"Dora", false, 3}, {u"Emil", false, 0}, {u"Dora", true, 0}};
  for (const auto &c : cases) {
    SelectContact(c.Contact);
    if (c.AlsoSelectOther) Window().Grid().SetSelection(-1, -1, true);
    EXPECT_EQ(list->GetCount(Id(u"NewMsgTo")), c.Items) << Utf16ToUtf8(c.Contact);
    EXPECT_EQ(Visible(u"NewMsgTo"), c.Items > 0) << Utf16ToUtf8(c.Contact);
  }
  // The last case left both rows selected. Going to Emil and back to Dora makes her the one
  // selected contact, so the list is filled again.
  SelectContact(u"Emil");
  SelectContact(u"Dora");
  ASSERT_EQ(list->GetCount(Id(u"NewMsgTo")), 3);
  // In a menu a single & marks the key of the entry, so the caption has to double it to show d&o
  // as written.
  EXPECT_EQ(list->GetGuiTag(Id(u"NewMsgTo"), 2)->GetAsString(kMenuCaptionIndex), u"d&&o@work.test");
  // The number passed to the command is the one the list gives for its entry 1, Dora's second
  // address. The message has to use that address with her name, without making it her main one.
  Window().PropCol()->FindProperty(Id(u"NewMsgTo"))->SetAsInteger(list->GetValue(Id(u"NewMsgTo"), 1));
  ASSERT_EQ(rec.Filled.size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(rec.Filled[0].Address), "Dora <dora@home.test>");
  EXPECT_EQ(Window().Grid().ActiveItem()->MainEmail(), u"dora@example.test") << "the contact keeps its main address";
}


// "Address History With" offers the addresses "Message To" offers; the chosen
// one goes to the main window's address history with the contact's name.
TEST_F(AddrWindowTest, AddressHistoryWithTakesTheChosenAddressOfTheOnlySelectedContact) {
  OpenBook("Work", [](TAddressBook &B) {
    TAddressItem *d = B.AddAddress(u"Dora", u"dora@example.test");
    d->AddEmail(u"dora@home.test");
    B.AddAddress(u"Emil", u"emil@example.test");
  });
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  // The hook is program-wide, so the earlier one is kept and put back as soon as the request has
  // been recorded; the recorder refers to a local list.
  const auto saved = MsgListWindowHooks().PostMainWindowRequest;
  std::vector<std::pair<std::uint32_t, std::u16string>> posted;
  MsgListWindowHooks().PostMainWindowRequest = [&](std::uint32_t Code, std::intptr_t, const std::u16string &Text) {
    posted.emplace_back(Code, Text);
  };
  Select("Work");
  const struct {
    const char16_t *Contact;
    bool Shown;
  } cases[] = {{u"Emil", false}, {u"Dora", true}};
  // Emil has one address, which leaves nothing to choose from, so the command is hidden for him.
  for (const auto &c : cases) {
    SelectContact(c.Contact);
    EXPECT_EQ(Visible(u"ViewAHWith"), c.Shown) << Utf16ToUtf8(c.Contact);
  }
  // The entries come from the list of the other command, NewMsgTo, and the number it gives for
  // entry 1 is handed to this one. Both therefore have to count the addresses alike.
  IDynamicItemProvider *list = Window().PropCol()->GetDynamicItemProvider(Id(u"NewMsgTo"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(Id(u"NewMsgTo")), 2);
  Window().PropCol()->FindProperty(Id(u"ViewAHWith"))->SetAsInteger(list->GetValue(Id(u"NewMsgTo"), 1));
  MsgListWindowHooks().PostMainWindowRequest = saved;
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, 44u);
  EXPECT_EQ(Utf16ToUtf8(posted[0].second), "Dora <dora@home.test>");
  EXPECT_TRUE(fBoxes->Texts.empty());
}

TEST_F(AddrWindowTest, TheGroupDialogCleansTheHandleAsItIsTypedAndRefusesBadHandlesOnOK) {
  OpenTwoBooks();
  TAddressBook &work = *fData.AddrBooks()[0];
  TAGroupEditor D(work, nullptr, fData.AddrBooks());
  // The keys are sent one by one because the cleaning happens while typing. The spaces become
  // underscores at once, the last one included, although nothing follows it yet.
  for (QChar c : QStringLiteral("my team ")) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(D.eHandle, &key);
  }
  EXPECT_EQ(D.eHandle->text(), QStringLiteral("my_team_"));
  D.eHandle->clear();
  // insert() acts like pasted text, so angle brackets that come in as a block are turned into
  // square ones too.
  D.eHandle->insert(QStringLiteral("<a>"));
  EXPECT_EQ(D.eHandle->text(), QStringLiteral("[a]"));
  // The numbers are those of the messages to show, and 0 means that the handle is accepted. An
  // empty handle gives 492, a character that is not allowed 3428, and a handle already used in the
  // book 494.
  const std::pair<const char16_t *, int> checks[] = {
      {u"", 492}, {u"a<b", 3428}, {u"a\"b", 3428}, {u"a|b", 3428}, {u"team-a", 494}, {u"new", 0}};
  for (auto [handle, message] : checks)
    EXPECT_EQ(CheckGroupHandle(work, nullptr, handle), message) << Utf16ToUtf8(handle);
  // When a group is edited its own handle is already in the book, so that group is passed in and
  // left out of the search for duplicates.
  EXPECT_EQ(CheckGroupHandle(work, work.GroupByHandle(u"team-a"), u"team-a"), 0) << "its own handle";
  // OK with an empty handle shows 492 and keeps the dialog.
  D.eName->setText(QStringLiteral("Nameless"));
  D.eHandle->clear();
  EXPECT_FALSE(D.Store());
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], Utf16ToUtf8(GetLngString(492)));
  // Store gave up before a group was made, so there is none to return.
  EXPECT_EQ(D.Group(), nullptr);
}

TEST_F(AddrWindowTest, AHandleAnotherBookUsesIsAskedAboutOnceAndYesKeepsIt) {
  OpenTwoBooks();
  OpenBook("Home", [](TAddressBook &B) { B.AddGroup(u"Family", u"family"); });
  TAddressBook &work = *fData.AddrBooks()[0];
  // No comes first on purpose. It leaves the handle unused in Work, so the second round meets the
  // same question again, and this time stores the group.
  for (int answer : {IDNO, IDYES}) {
    TAGroupEditor D(work, nullptr, fData.AddrBooks());
    D.eName->setText(QStringLiteral("Relatives"));
    D.eHandle->setText(QStringLiteral("family"));
    fBoxes->Texts.clear();
    fBoxes->Answers = {answer};
    EXPECT_EQ(D.Store(), answer == IDYES);
    ASSERT_EQ(fBoxes->Texts.size(), 1u);
    EXPECT_NE(fBoxes->Texts[0].find("Home"), std::string::npos);
    EXPECT_EQ(work.GroupByHandle(u"family") != nullptr, answer == IDYES);
  }
}

TEST_F(AddrWindowTest, TurningHidingOffShowsTheMembersInNoOtherHidingGroup) {
  TAddressBook *book = OpenBook("Work", [](TAddressBook &B) {
    TAddressItem *anna = B.AddAddress(u"Anna", u"anna@example.test");
    TAddressItem *bert = B.AddAddress(u"Bert", u"bert@example.test");
    TAddressGroup *team = B.AddGroup(u"Team", u"team");
    TAddressGroup *board = B.AddGroup(u"Board", u"board");
    // Bert is in both hiding groups and Anna in one, so switching off hiding for Team may bring
    // Anna back into the book's list but not Bert.
    team->SetOptions(AgoBit(agoHide));
    board->SetOptions(AgoBit(agoHide));
    team->AddItems({anna, bert});
    board->AddItem(bert);
  });
  TAddressGroup *team = book->GroupByHandle(u"team");
  TGroupEditValues V;
  V.Name = u"Team";
  V.Handle = u"team";
  // The new options hold one flag and not the hiding one, which is how hiding gets switched off.
  // The template ends in blank lines that have to be gone when it is read back.
  V.Options = AgoBit(ago_New);
  V.Templates[0] = u"Hello\r\n\r\n";
  StoreGroupEdit(*book, team, V);
  std::vector<TAddressItem *> found;
  ASSERT_TRUE(book->FindEmail(u"anna@example.test", &found));
  EXPECT_FALSE(found[0]->HasOption(aioHidden));
  found.clear();
  ASSERT_TRUE(book->FindEmail(u"bert@example.test", &found));
  EXPECT_TRUE(found[0]->HasOption(aioHidden)) << "still in a hiding group";
  EXPECT_EQ(team->NewTemplateW(), u"Hello");
  EXPECT_TRUE(team->HasOption(ago_New));
}

TEST_F(AddrWindowTest, NewGroupOnAGroupNodeMakesAChildInTheSortedBranchAndSelectsIt) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  TAddressBook &work = *fData.AddrBooks()[0];
  Select("Projects");
  // Queued ahead of the command, because the dialog blocks the test until it is closed. If another
  // window were active nothing would be typed, and the missing group would fail the check below.
  QTimer::singleShot(0, [] {
    auto *D = dynamic_cast<TAGroupEditor *>(QApplication::activeModalWidget());
    if (!D) return;
    D->eName->setText(QStringLiteral("Aardvark"));
    D->eHandle->setText(QStringLiteral("aardvark"));
    D->bOK->click();
  });
  Window().PropCol()->FindProperty(Id(u"NewGroup"))->Trigger(0);
  TAddressGroup *made = work.GroupByHandle(u"aardvark");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->fParentBookID, work.GroupByHandle(u"projects")->fBookID);
  TXTVNodes &n = Window().Tree().Nodes();
  const std::int32_t projects = NodeOf("Projects");
  std::vector<std::string> children;
  for (std::int32_t c = n.FirstChild(projects); c > 0; c = n.NextTo(c))
    children.push_back(Utf16ToUtf8(static_cast<TAddrTreeObject *>(n.GetData(c))->GetNameW()));
  // The new group's name sorts before Alpha, so finding it in front shows that it was put into its
  // sorted place and not at the end.
  EXPECT_EQ(children, (std::vector<std::string>{"Aardvark", "Alpha"}));
  EXPECT_EQ(n.SelectedItem(), NodeOf("Aardvark"));
  ASSERT_NE(Window().CurGroup, nullptr);
  EXPECT_EQ(Window().CurGroup, made);
}


TEST(AddrBookSenders, TheMessageEditorAsksTheBooksForItsRecipientsTemplate) {
  ASSERT_NE(CreateAddressBookWindow(), nullptr);
  TAddressBook *book = AddrWindow()->AddAddressBook(std::make_unique<TAddressBook>());
  TAddressItem *ann = book->AddAddress(u"Ann Lee", u"ann@example.test");
  ann->SetReplyTemplateW(u"Dear Ann");
  ann->SetOption(aio_Reply, true);
  // The template is a reply template and the contact's option for it is switched on. The kind 1
  // finds it, while 0, another kind of message, gives an empty text even though the contact is the
  // same.
  EXPECT_EQ(EditorAddressBook().RecipientTemplate("Ann Lee <ann@example.test>", 1), u"Dear Ann");
  EXPECT_EQ(EditorAddressBook().RecipientTemplate("Ann Lee <ann@example.test>", 0), u"");
  FreeAddressBookWindow();
  EXPECT_EQ(EditorAddressBook().RecipientTemplate("Ann Lee <ann@example.test>", 1), u"");
}


// Goes through a table with a row per command: how it is fired and what has to be true afterwards.
// The rows run in order on one window and one set of books, with a common reset before each, so a
// row that changes the books has to undo it or be allowed for by later ones.
TEST_F(AddrWindowTest, EveryCommandOfTheWindowDoesItsWork) {
  // The program's menus and toolbars, for the quick-search field's commands.
  InitializeTBXProps();
  OpenTwoBooks();
  OpenBook("Roots", [](TAddressBook &B) { B.SetCA(1); });
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Window().show();
  TAddressBook &work = *fData.AddrBooks()[0];
  TEditorRecorder rec;
  std::vector<TQrContact> qr;
  ModelOrganizerServices().ShowQrForContact = [&](const TQrContact &C) { qr.push_back(C); };
  int fileDialogs = 0;
  // The file the next file dialog chooses (none: cancelled), and its title.
  QString chooses, dialogTitle;
  // Stands in for the file dialogs of the whole test. It counts them, keeps the title and cancels
  // unless a row has put a file into chooses.
  SetFileDialogHook([&](QFileDialog &D) {
    ++fileDialogs;
    dialogTitle = D.windowTitle();
    TFileDialogAnswer a;
    if (!chooses.isEmpty()) a.Files = {chooses};
    // The user leaves the filter the dialog came up with.
    a.FilterIndex = static_cast<int>(D.nameFilters().indexOf(D.selectedNameFilter())) + 1;
    return a;
  });
  const QString extraBook = QString::fromStdString(fTemp.Path() + "/Extra.EBD");
  {
    TAddressBook extra;
    extra.AddAddress(u"Dora", u"dora@example.test");
    TBookFile::SaveToFile(extra, extraBook.toStdU16String());
  }
  auto clipboardHas = [](const char *Text) {
    const QByteArray b = QApplication::clipboard()->mimeData()->data("text/plain");
    return b.startsWith("$$$ LDIF Clipboard format $$$") && b.contains(Text);
  };
  auto dialogTitled = [&](const char *Title) { return [&, Title] { return dialogTitle == Title; }; };
  // Every modal dialog a command opens is named here and cancelled.
  std::vector<std::string> modals;
  QTimer closer;
  closer.setInterval(0);
  // A command that opens a modal dialog would block the table for good. The timer fires inside the
  // dialog's loop, writes down the dialog's object name and rejects it, so that the row can check
  // which dialog came.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget *M = QApplication::activeModalWidget()) {
      modals.push_back(M->objectName().toStdString());
      if (auto *D = qobject_cast<QDialog *>(M)) D->reject();
    }
  });
  auto prop = [&](const char16_t *Name) { return Window().PropCol()->FindProperty(Id(Name)); };
  // Makes the action of a row that chooses a file. File and Command are copied into the inner
  // function, which runs long after this call; chooses is set just before the command, as the
  // reset has cleared it.
  auto choosing = [&](const QString &File, const char16_t *Command) {
    return [&, File, Command] {
      chooses = File;
      prop(Command)->Trigger(0);
    };
  };
  auto active = [&] { return Window().Grid().ActiveItem() ? Window().Grid().ActiveItem()->Name() : u""; };
  auto searchFor = [&](const char16_t *Text) { prop(u"QuickSearch")->SetAsString(Text); };
  // A quick template of the account the window's messages go to, which both template commands offer.
  TQTemplate hello;
  hello.SetName(u"Hello");
  hello.SetHandle(u"hi");
  hello.SetForNew(true);
  hello.SetTemplate(u"Hello from the template");
  TAccountFiles &files = AccountFiles(rec.Account);
  if (!files.QTemplates) files.QTemplates = NewQTemplateList();
  files.QTemplates->AddObject(u"hi", &hello);
  // The entry of a quick template is the template's address as a number. The list of entries is
  // brought up to date first, so that it contains hello.
  auto chooseTemplate = [&](const char16_t *Command) {
    Window().PropCol()->UpdateDynamicItemProvider(TQuickTemplateList::ListId());
    prop(Command)->SetAsInteger(reinterpret_cast<std::intptr_t>(&hello));
  };
  // The comparison is with a list of one name, so a second dialog, or the same one twice, fails
  // the row as well.
  auto modal = [&](const char *Name) { return [&modals, Name] { return modals == std::vector<std::string>{Name}; }; };
  // A command whose window comes later says so in a box that names it.
  auto later = [&](const char *Caption) {
    return [this, Caption] {
      return fBoxes->Texts == std::vector<std::string>{std::string(Caption) + " is not available yet."};
    };
  };
  // Without the service's address in the settings its commands say so.
  auto withoutService = [&](const char16_t *Command) {
    return [&, Command] {
      Window().ServiceURL = [] { return std::string(); };
      prop(Command)->Trigger(0);
      Window().ServiceURL = nullptr;
    };
  };
  auto saysNoService = [&] {
    return fBoxes->Texts.size() == 1 && fBoxes->Texts[0].starts_with("The contacts service has no address");
  };
  std::size_t booksBefore = 0;
  int editorsOpened = 0;
  std::vector<std::pair<std::uint32_t, std::u16string>> historyPosts;
  // Notes the number of books just before the command, since rows further up may have opened some;
  // otherStore compares against it.
  auto countingBooks = [&](const char16_t *Command) {
    return [&, Command] {
      booksBefore = fData.AddrBooks().size();
      prop(Command)->Trigger(0);
    };
  };
  auto otherStore = [&](std::vector<std::string> Boxes) {
    return [&, Boxes] { return fBoxes->Texts == Boxes && fData.AddrBooks().size() == booksBefore; };
  };
  auto editorFor = [](const char16_t *Name) {
    for (TAddressEditor *E : TAddressEditor::Editors())
      if (E->ePresent->text().toStdU16String() == Name && E->isVisible()) return true;
    return false;
  };
  // Both cancel commands after a filter: every row again and no search text.
  auto cancelAfterFilter = [&](const char16_t *Command) {
    // Filters down to Bert first, so that the cancelling command has both a filter and a search
    // text to take away.
    return [&, Command] {
      searchFor(u"Bert");
      prop(u"QSFilter")->Trigger(0);
      prop(Command)->Trigger(0);
    };
  };
  auto allRowsAndNoSearch = [&] { return Window().Grid().GetCount() == 2 && Window().QuickSearchText().empty(); };
  QLineEdit *edit = nullptr;
  // The table is built before the search field is looked up, so edit is captured by reference and
  // read when the row runs. A missing field makes the check false instead of reaching through
  // null.
  auto withEdit = [&](const std::function<bool(QLineEdit &)> &Check) {
    return [&edit, Check] { return edit && Check(*edit); };
  };

  struct TCase {
    const char16_t *Command;
    std::function<void()> Fire;  // nullptr: triggered
    std::function<bool()> Did;
  };
  const std::vector<TCase> cases = {
      {u"NewContact", nullptr, [&] { return editorFor(u""); }},
      {u"NewGroup", nullptr, modal("AGroupEditor")},
      {u"Properties", nullptr, [&] { return editorFor(u"Anna"); }},
      {u"Delete",
       [&] {
         // A contact made for this row is deleted, so Anna and Bert are still there for the rows
         // that count on two contacts.
         work.AddAddress(u"Zora", u"zora@example.test");
         Select("Work");
         SelectContact(u"Zora");
         prop(u"Delete")->Trigger(0);
       },
       [&] { return Holds(work, u"zora@example.test") == 0; }},
      {u"Cut",
       [&] {
         work.AddAddress(u"Zora", u"zora@example.test");
         Select("Work");
         SelectContact(u"Zora");
         Window().GridView().setFocus();
         prop(u"Cut")->Trigger(0);
       },
       [&] { return clipboardHas("zora@example.test") && Holds(work, u"zora@example.test") == 0; }},
      {u"Copy", nullptr, [&] { return clipboardHas("anna@example.test") && Holds(work, u"anna@example.test") == 1; }},
      {u"Paste",
       [&] {
         QApplication::clipboard()->setText(
             QStringLiteral("$$$ LDIF Clipboard format $$$\r\ndn: cn=Yara\r\ncn: Yara\r\nmail: yara@example.test\r\n"));
         prop(u"Paste")->Trigger(0);
       },
       [&] {
         // The pasted contact leaves again, so that the later rows find the book as it was.
         std::vector<TAddressItem *> found;
         const bool pasted = work.FindEmail(u"yara@example.test", &found) && found.size() == 1;
         for (TAddressItem *I : found) work.Delete(I);
         return pasted;
       }},
      {u"SelectAll", nullptr, [&] { return Window().Grid().SelCount() == Window().Grid().GetCount(); }},
      {u"MessageNew", nullptr, [&] { return rec.Filled.size() == 1; }},
      {u"NewMessageQT", [&] { chooseTemplate(u"NewMessageQT"); },
       [&] { return rec.Filled.size() == 1 && rec.Filled[0].Template.find(u"Hello from the template") != std::u16string::npos; }},
      {u"MassMessageQT", [&] { chooseTemplate(u"MassMessageQT"); }, modal("MassMailer")},
      {u"ActionEditQuckTemplates",
       [&] {
         const auto saved = MsgListWindowHooks().EditQuickTemplates;
         MsgListWindowHooks().EditQuickTemplates = [&](TUser *) { ++editorsOpened; };
         prop(u"ActionEditQuckTemplates")->Trigger(0);
         MsgListWindowHooks().EditQuickTemplates = saved;
       },
       [&] { return editorsOpened == 1 && fBoxes->Texts.empty(); }},
      {u"NewMsgTo",
       [&] {
         // Gives Anna a second address, without which the command has no list. Moving to Bert and
         // back makes the window read her addresses again.
         Window().Grid().ActiveItem()->AddEmail(u"anna@home.test");
         SelectContact(u"Bert");
         SelectContact(u"Anna");
         prop(u"NewMsgTo")->SetAsInteger(1);
       },
       [&] { return rec.Filled.size() == 1 && rec.Filled[0].Address == u"Anna <anna@home.test>"; }},
      {u"ViewAHWith",
       [&] {
         // The row before may already have added this address, so it is added only when Anna still
         // has fewer than two; the row then also works by itself.
         if (Window().Grid().ActiveItem()->Emails().size() < 2) Window().Grid().ActiveItem()->AddEmail(u"anna@home.test");
         SelectContact(u"Bert");
         SelectContact(u"Anna");
         const auto saved = MsgListWindowHooks().PostMainWindowRequest;
         MsgListWindowHooks().PostMainWindowRequest = [&](std::uint32_t Code, std::intptr_t, const std::u16string &Text) {
           historyPosts.emplace_back(Code, Text);
         };
         prop(u"ViewAHWith")->SetAsInteger(1);
         MsgListWindowHooks().PostMainWindowRequest = saved;
       },
       [&] {
         return historyPosts == std::vector<std::pair<std::uint32_t, std::u16string>>{{44u, u"Anna <anna@home.test>"}};
       }},
      {u"ViewAddrMsgHistory", nullptr, later("Message History")},
      {u"TextShowQRCode", nullptr, [&] { return qr.size() == 1; }},
      {u"AddrBookNew", nullptr, modal("ABookPropertyEditor")},
      {u"AddrBookOpen", choosing(extraBook, u"AddrBookOpen"), [&] { return fData.AddrBooks().size() == 4; }},
      {u"AddrBookSaveAs", choosing(QString::fromStdString(fTemp.Path() + "/Copy.EBD"), u"AddrBookSaveAs"),
       [&] { return std::filesystem::exists(fTemp.Path() + "/Copy.EBD"); }},
      {u"AddrBookRecover", choosing(QString::fromStdU16String(work.fFileName), u"AddrBookRecover"),
       [&] { return Holds(fData.DeletedBook(), u"bert@example.test") == 1; }},
      // The program's own window writes and loads sets (AddrWindowTest.ProfileSets...).
      {u"AddrBookSaveSet", nullptr, dialogTitled("Save Address Book Set as")},
      {u"AddrBookLoadSet", nullptr, dialogTitled("Load Address Book Set")},
      {u"AddrBookPrint",
       [&] {
         // The print dialog is opened with a made-up printer, so the row does not depend on what
         // is installed; the earlier function is put back once the dialog has closed.
         const auto installed = TABookPrint::InstalledPrinters();
         TABookPrint::InstalledPrinters() = [] { return QStringList{QStringLiteral("Office")}; };
         prop(u"AddrBookPrint")->Trigger(0);
         TABookPrint::InstalledPrinters() = installed;
       },
       modal("ABookPrint")},
      {u"AddrBookImport", [&] { prop(u"AddrBookImport")->SetAsInteger(8); },
       [&] { return fileDialogs == 1 && dialogTitle == "Import addresses from a file"; }},
      {u"AddrBookExport",
       [&] {
         // The file is named in the row itself because the command takes a kind as well, which the
         // common helper for choosing a file does not pass on.
         chooses = QString::fromStdString(fTemp.Path() + "/book.ldif");
         prop(u"AddrBookExport")->SetAsInteger(1);
       },
       [&] { return test_files::ReadFile(fTemp.Path() + "/book.ldif").find("mail: bert@example.test") != std::string::npos; }},
      {u"ExportSelection", choosing(QString::fromStdString(fTemp.Path() + "/selection.vcf"), u"ExportSelection"),
       [&] {
         const std::string t = test_files::ReadFile(fTemp.Path() + "/selection.vcf");
         return t.starts_with("BEGIN:VCARD\r\nVERSION:2.1\r\n") && t.find("BEGIN:VCARD", 1) == std::string::npos;
       }},
      // The other programs' stores are not on this system: each import says
      // so, and none of them makes a book.
      {u"AddrBookImportOutlookContacts", countingBooks(u"AddrBookImportOutlookContacts"),
       otherStore({"Cannot connect to Outlook Contacts folder"})},
      {u"AddrBookImportOutlookExpress", countingBooks(u"AddrBookImportOutlookExpress"),
       otherStore({Utf16ToUtf8(GetLngString(5621))})},
      {u"AddrBookImportWindowsMailVista", countingBooks(u"AddrBookImportWindowsMailVista"),
       otherStore({Utf16ToUtf8(GetLngString(5621))})},
      {u"AddrBookImportGoogleContacts", withoutService(u"AddrBookImportGoogleContacts"), saysNoService},
      {u"AddrBookExportGoogleContacts", withoutService(u"AddrBookExportGoogleContacts"), saysNoService},
      {u"Synchronize", nullptr, later("Synchronize")},
      {u"AddressBookLog", [&] { work.AddLog(u"Synchronized"); prop(u"AddressBookLog")->Trigger(0); },
       modal("MemoDisplay")},
      {u"Search", nullptr,
       [&] {
         // The search window, with a row per open book and the current book ticked.
         TABSearchWindow *S = ABSearchWindow();
         // The number of rows has to match the books open at this point, including the one opened
         // by an earlier row. The window is then closed, so that it does not stay in the way of
         // the next rows.
         const bool shown = S && S->isVisible() && S->Run().Rows().size() == fData.AddrBooks().size() &&
                            S->Run().Rows()[0].Book == &work && S->Run().Rows()[0].Selected;
         if (S) S->close();
         return shown;
       }},
      {u"QuickSearch", [&] { searchFor(u"bert"); }, [&] { return active() == u"Bert"; }},
      {u"QSFindNext", [&] { searchFor(u"example"); prop(u"QSFindNext")->Trigger(0); },
       [&] { return active() == u"Bert"; }},
      {u"QSFindPrev", [&] { searchFor(u"example"); prop(u"QSFindPrev")->Trigger(0); },
       [&] { return active() == u"Bert"; }},
      {u"QSFilter", [&] { searchFor(u"Bert"); prop(u"QSFilter")->Trigger(0); },
       [&] { return Window().Grid().GetCount() == 1; }},
      {u"FilterColumn", [&] { searchFor(u"Anna"); prop(u"FilterColumn")->Trigger(0); },
       [&] { return Window().Grid().GetCount() == 1 && active() == u"Anna"; }},
      {u"CancelFilter", cancelAfterFilter(u"CancelFilter"), allRowsAndNoSearch},
      {u"CancelSearch", cancelAfterFilter(u"CancelSearch"), allRowsAndNoSearch},
      {u"qsUndo", [&] { if (edit) { edit->setText("Ber"); edit->insert("t"); } prop(u"qsUndo")->Trigger(0); },
       withEdit([](QLineEdit &E) { return E.text() == "Ber"; })},
      {u"qsCut", [&] { if (edit) { edit->setText("Bert"); edit->selectAll(); } prop(u"qsCut")->Trigger(0); },
       withEdit([](QLineEdit &E) { return E.text().isEmpty() && QApplication::clipboard()->text() == "Bert"; })},
      {u"qsCopy", [&] { if (edit) { edit->setText("Anna"); edit->selectAll(); } prop(u"qsCopy")->Trigger(0); },
       withEdit([](QLineEdit &E) { return E.text() == "Anna" && QApplication::clipboard()->text() == "Anna"; })},
      {u"qsPaste", [&] { QApplication::clipboard()->setText("Cleo"); if (edit) edit->clear(); prop(u"qsPaste")->Trigger(0); },
       withEdit([](QLineEdit &E) { return E.text() == "Cleo"; })},
      {u"qsSelectAll", [&] { if (edit) edit->setText("Anna"); prop(u"qsSelectAll")->Trigger(0); },
       withEdit([](QLineEdit &E) { return E.selectedText() == "Anna"; })},
      {u"SortBy", [&] { prop(u"SortBy")->SetAsInteger(afield::MainEmail); },
       [&] { bool r = false; return Window().Grid().GetSorting(r) == afield::MainEmail; }},
      {u"SortReverse", [&] { prop(u"SortReverse")->SetAsBoolean(!prop(u"SortReverse")->GetAsBoolean()); },
       [&] { bool r = false; Window().Grid().GetSorting(r); return r == prop(u"SortReverse")->GetAsBoolean(); }},
      {u"Columns", nullptr, modal("ColumnSetup")},
      {u"CertificateDatabase", [&] { prop(u"CertificateDatabase")->SetAsBoolean(false); },
       [&] { return NodeOf("Roots") < 0; }},
      {u"WindowsCertificateStore", nullptr, later("System Certificate Store")},
      {u"ActionMenuNavigator", nullptr, later("Menu Navigator")},
      {u"NextWindow", nullptr, [&] { return !Window().isVisible(); }},
      {u"Refresh", [&] { Window().Grid().Filter(u"Anna", false); prop(u"Refresh")->Trigger(0); },
       [&] { return Window().Grid().GetCount() == 2; }},
      {u"Exit", nullptr, [&] { return !Window().isVisible(); }},
  };
  // The table holds every command of the window's definition.
  std::set<std::uint32_t> listed;
  for (const TCase &c : cases) listed.insert(Id(c.Command));
  // Looks from the other side: a command that is added to the window's definition without a row in
  // the table fails here, so the test cannot fall behind unnoticed.
  for (int n = 0; n < Window().PropCol()->GetPropertyCount(); ++n) {
    TProperty *P = Window().PropCol()->GetProperty(n);
    EXPECT_TRUE(listed.count(P->Id())) << "a command without its row: " << Utf16ToUtf8(P->SafeGuiTag()->GetMenuCaption());
  }
  edit = Window().QuickSearchEdit();
  EXPECT_NE(edit, nullptr);
  // The test focuses the tree's nodes itself: the tree's own notice, which
  // comes a little after a selection, would refill the grid in the middle of a case.
  auto focusNotice = Window().Tree().OnFocusItem;
  // Taken out for the length of the loop and put back after it. Select calls the window's handler
  // itself, so focusing still works.
  Window().Tree().OnFocusItem = nullptr;
  for (const TCase &c : cases) {
    const std::string name = Utf16ToUtf8(c.Command);
    Window().show();
    // The start state for a row: window shown, certificate books visible, sorted by name, no
    // search text, Work focused and Anna selected. Rows that hide the window or switch something
    // off rely on this being put back here.
    if (!prop(u"CertificateDatabase")->GetAsBoolean()) prop(u"CertificateDatabase")->SetAsBoolean(true);
    Window().Grid().SetSorting(afield::Name, false);
    prop(u"QuickSearch")->SetAsString(u"");
    Select("Work");
    SelectContact(u"Anna");
    fBoxes->Texts.clear();
    modals.clear();
    rec.Filled.clear();
    qr.clear();
    fileDialogs = 0;
    chooses.clear();
    dialogTitle.clear();
    // Runs during the row alone, so that a dialog opened outside one would not be dismissed
    // unseen.
    closer.start();
    if (c.Fire)
      c.Fire();
    else
      prop(c.Command)->Trigger(0);
    QCoreApplication::processEvents();
    closer.stop();
    EXPECT_TRUE(c.Did()) << name;
    // A contact editor opened by the row is closed, otherwise the search by name in a later row
    // could find it and pass wrongly.
    TAddressEditor::FreeAll();
  }
  Window().Tree().OnFocusItem = focusNotice;
  SetFileDialogHook(nullptr);
  ModelOrganizerServices().ShowQrForContact = [](const TQrContact &) {};
  // The window is ended before the template it offered is taken from the list and before the
  // toolbar definitions are finalised.
  fWindow.reset();
  // hello is a local object, so the account's list has to let go of it before the test returns.
  files.QTemplates->Delete(files.QTemplates->IndexOfObject(&hello));
  FinalizeTBXProps();
}

// Each account's import goes to its own book and file beside the default
// book; importing again adds nothing, and a refused login makes no book.
TEST_F(AddrWindowTest, TheServiceImportPutsEachAccountIntoABookOfItsOwn) {
  TPeerServer peer("gdata_peer.py", {PELLAM_SOURCE_DIR "/testdata/addrbook/gdata"});
  // The certificate file makes the local test server acceptable to the TLS library. Both variables
  // keep their values until the test ends and are then as before.
  TEnvOverride cert("SSL_CERT_FILE", peer.Value("CERT")), test("PELLAM_TEST", "1");
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  Window().ServiceURL = [&] { return "https://localhost:" + peer.Value("PORT"); };
  const std::size_t books = fData.AddrBooks().size();
  struct TCase {
    const char *Login;
    std::size_t Books;
    const char *Box;
  };
  // The rows build on one another through the number of books: a refused login adds none, the
  // first import one, the same account again none, and a second account one more.
  const TCase cases[] = {
      {"ann@example.test|wrong", books, "Cannot log in to Google Contacts: check the e-mail address and the password."},
      {"ann@example.test|s3cret&more", books + 1, "2 contacts imported from Google Contacts."},
      {"ann@example.test|s3cret&more", books + 1, "0 contacts imported from Google Contacts."},
      {"bob@example.test|s3cret&more", books + 2, "2 contacts imported from Google Contacts."},
  };
  for (const TCase &c : cases) {
    // Set inside the loop, so a round's login is put back before the next round begins.
    TEnvOverride login("PELLAM_TEST_LOGIN", c.Login);
    fBoxes->Texts.clear();
    Window().ImportServiceContacts();
    EXPECT_EQ(fData.AddrBooks().size(), c.Books) << c.Login;
    EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{c.Box}) << c.Login;
  }
  // The books of an enciphered store carry its books' extension.
  const std::string ext = IsStoreEncrypted() ? ".EBD" : ".ABD";
  // An account's book is recognised by its file, which carries the account's name in brackets, so
  // two accounts cannot share one. Both books hold two contacts, which also shows that the
  // repeated import doubled nothing.
  for (const char *account : {"ann@example.test", "bob@example.test"}) {
    const std::string file = fTemp.Path() + "/ImpGoogle[" + account + "]" + ext;
    TAddressBook *book = nullptr;
    for (TAddressBook *B : fData.AddrBooks())
      if (Utf16ToUtf8(B->fFileName) == file) book = B;
    ASSERT_NE(book, nullptr) << file;
    EXPECT_EQ(Utf16ToUtf8(book->fName), std::string("Imported Google Contacts [") + account + "]");
    EXPECT_EQ(book->Count(), 2);
    EXPECT_EQ(book->GroupCount(), 2);
  }
  // The current book goes back to the account the user names.
  fData.CurBook = fData.AddrBooks().back();
  TEnvOverride login("PELLAM_TEST_LOGIN", "ann@example.test|s3cret&more");
  fBoxes->Texts.clear();
  Window().ExportServiceContacts();
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"2 contacts exported to Google Contacts."});
}

// After a mail import the window offers that program's contacts; OK shows
// the window and runs the import, Cancel leaves the window hidden.
TEST_F(AddrWindowTest, TheOfferAfterAMailImportAsksAndOnOkRunsTheImport) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  const std::size_t books = fData.AddrBooks().size();
  struct TCase {
    TAddrWindow::TOtherStore Store;
    int Answer;
    std::vector<std::string> Boxes;
    bool Shown;
  };
  // The questions differ by store, so the text tells which import is being offered.
  const std::string outlook = "Do you wish to import Outlook Contacts?";
  const std::string express = "Do you wish to import Outlook Express (Windows Address Book) items?";
  const std::vector<TCase> cases = {
      {TAddrWindow::osOutlook, IDOK, {outlook, "Cannot connect to Outlook Contacts folder"}, true},
      {TAddrWindow::osOutlook, IDCANCEL, {outlook}, false},
      // The store exists only on another system: the box after OK says so.
      {TAddrWindow::osOutlookExpress, IDOK, {express, Utf16ToUtf8(GetLngString(5621))}, true},
      {TAddrWindow::osOutlookExpress, IDCANCEL, {express}, false},
  };
  for (const TCase &c : cases) {
    // Hidden before a case, since an earlier OK has shown the window and the visibility is part of
    // what is checked.
    Window().hide();
    fBoxes->Texts.clear();
    // One answer for the question; the box that follows an OK finds no answer left and gets the
    // recorder's OK.
    fBoxes->Answers = {c.Answer};
    Window().OfferImportAfterMailImport(c.Store);
    EXPECT_EQ(fBoxes->Texts, c.Boxes) << c.Store << " " << c.Answer;
    EXPECT_EQ(Window().isVisible(), c.Shown) << c.Store << " " << c.Answer;
    EXPECT_EQ(fData.AddrBooks().size(), books);
  }
}

// A reachable store of another program is read into its own book beside
// the default book; reading it again adds nothing.
TEST_F(AddrWindowTest, TheOtherProgramsStoresAreReadIntoBooksOfTheirOwn) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  // One contact lies in the folder itself and one in the folder Friends inside it. Both are
  // expected in the book, and the inner folder as a group, which the check near the end looks up
  // by its handle.
  TOutlookFolder folder;
  TOutlookItem ann;
  ann.Props = {{"FullName", u"Ann Outlook"}, {"Email1Address", u"ann@outlook.test"}};
  folder.Items = {ann};
  TOutlookItem bert;
  bert.Props = {{"FullName", u"Bert Outlook"}, {"Email1Address", u"bert@outlook.test"}};
  folder.Folders.push_back(TOutlookFolder{u"Friends", {}, {bert}});
  // The three readers are replaced by functions that fill in prepared contents and return true,
  // meaning that the store was reached. The window's own way of making a book out of them is what
  // runs.
  Window().OutlookContactsFolder = [&](TOutlookFolder &F) {
    F = folder;
    return true;
  };
  Window().WabContents = [](std::vector<TWabRow> &Rows) {
    Rows = {TWabRow{6, {{0x3001001F, std::u16string(u"Cleo Wab")}, {0x3003001F, std::u16string(u"cleo@wab.test")}}, {}}};
    return true;
  };
  Window().ContactsStoreContents = [](std::vector<TStoreContact> &Contacts) {
    Contacts = {{{TStoreProperty::spNode, "NameCollection/Name[1]", u"", 0, {}},
                 {TStoreProperty::spText, "NameCollection/Name[1]/FormattedName", u"Dora Store", 0, {}},
                 {TStoreProperty::spNode, "EmailAddressCollection/EmailAddress[1]", u"", 0, {}},
                 {TStoreProperty::spText, "EmailAddressCollection/EmailAddress[1]/Address", u"dora@store.test", 0, {}}}};
    return true;
  };
  struct TCase {
    TAddrWindow::TOtherStore Store;
    const char *Book, *File;
    int Contacts;
  };
  const TCase cases[] = {
      {TAddrWindow::osOutlook, "Imported Outlook Contacts", "IMPOL", 2},
      {TAddrWindow::osOutlookExpress, "Imported Outlook Express Addresses", "IMPOE", 1},
      {TAddrWindow::osWindowsContacts, "Imported Windows Mail Contacts", "IMPWMV", 1},
  };
  for (const TCase &c : cases) {
    const std::size_t books = fData.AddrBooks().size();
    // Two rounds with the same contents. The first makes the book, the second has to find it
    // again: the number of books stays at one more than before the case, and the contacts are not
    // doubled.
    for (int round = 0; round < 2; ++round) {
      fBoxes->Texts.clear();
      Window().ImportOtherStore(c.Store);
      EXPECT_TRUE(fBoxes->Texts.empty()) << c.Book << round;
      ASSERT_EQ(fData.AddrBooks().size(), books + 1) << c.Book << round;
      TAddressBook *book = fData.AddrBooks().back();
      EXPECT_EQ(Utf16ToUtf8(book->fName), c.Book);
      EXPECT_EQ(Utf16ToUtf8(book->fFileName), fTemp.Path() + "/" + c.File + (IsStoreEncrypted() ? ".EBD" : ".ABD"));
      EXPECT_EQ(book->Count(), c.Contacts) << c.Book << round;
      EXPECT_EQ(fData.CurBook, book);
    }
  }
  // The three imports each added a book at the end, so the first of them is the third from last:
  // with 5 books that is index 2.
  EXPECT_NE(fData.AddrBooks()[fData.AddrBooks().size() - 3]->GroupByHandle(u"Friends"), nullptr);
  // The readers refer to local data of this test and are taken out before it goes.
  Window().OutlookContactsFolder = nullptr;
  Window().WabContents = nullptr;
  Window().ContactsStoreContents = nullptr;
}

TEST_F(AddrWindowTest, AFailingCommandShowsItsMessageInAnErrorBoxAndTheWindowGoesOn) {
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  // Stands in for a command that fails in the middle of its work. The exception has to be caught
  // by the window and shown, not carried on into the event loop.
  fData.EditGroup = [](TAddressGroup &) -> bool { throw Exception(u"The group cannot be edited"); };
  Select("Team");
  // Team has no members, so there is no active contact, and Properties turns to the group and
  // thereby to the failing function.
  ASSERT_EQ(Window().Grid().ActiveItem(), nullptr);
  Window().PropCol()->FindProperty(Id(u"Properties"))->Trigger(0);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], "The group cannot be edited");
  // The window still answers its commands.
  Select("Work");
  SelectContact(u"Bert");
  Window().PropCol()->FindProperty(Id(u"Delete"))->Trigger(0);
  EXPECT_EQ(Holds(*fData.AddrBooks()[0], u"bert@example.test"), 0);
}

}  // namespace

namespace {

TEST_F(AddrWindowTest, TheBirthdayCheckAsksAndOpensAGreetingEditorForEachContactTheUserChooses) {
  // Anna and Bert share the 29th of February, and Cleo, a day earlier, must not be found. The day
  // is looked for in 2028, a leap year like the 1980 of the birthdays, so that the date exists.
  OpenBook("Friends", [](TAddressBook &B) {
    TSystemTime leap{};
    leap.wYear = 1980, leap.wMonth = 2, leap.wDay = 29;
    B.AddAddress(u"Anna", u"anna@example.test")->SetBirthday(leap);
    B.AddAddress(u"Bert", u"bert@example.test")->SetBirthday(leap);
    TSystemTime other = leap;
    other.wDay = 28;
    B.AddAddress(u"Cleo", u"cleo@example.test")->SetBirthday(other);
  });
  TSystemTime today{};
  today.wYear = 2028, today.wMonth = 2, today.wDay = 29, today.wHour = 9;
  TFileTime now = 0;
  ASSERT_TRUE(SystemTimeToFileTime(today, now));
  // The clock refers to now by reference, so changing that variable later in the test moves the
  // window to another day.
  Window().LocalNow = [&now] { return now; };
  // Without an account nothing is asked and the day stays open.
  EXPECT_FALSE(Window().CheckBirthdays(true));
  EXPECT_TRUE(fBoxes->Texts.empty());

  TEditorRecorder rec;
  TQTemplate happy;
  // The greeting text is found by this handle among the account's quick templates; the editors
  // opened below have to carry its text.
  happy.SetHandle(u"$HAPPYB$");
  happy.SetTemplate(u"Happy birthday!");
  TAccountFiles &files = AccountFiles(rec.Account);
  if (!files.QTemplates) files.QTemplates = NewQTemplateList();
  files.QTemplates->AddObject(u"$HAPPYB$", &happy);
  const std::string question = "Some people have their birthday today. Do you wish to create greeting messages now?";
  // Answers go to the boxes in order, so at start-up the first one belongs to the general
  // question. In the second case Yes opens the offer, No passes over Anna and Yes writes to Bert.
  // In the third that question is missing, and Cancel at Bert still counts as done.
  struct TCase {
    bool Startup;
    std::vector<int> Answers;
    bool Done;
    std::vector<std::string> Asked;
    std::vector<std::u16string> Greeted;
  } cases[] = {
      // No at start-up: the day stays open for the next check.
      {true, {IDNO}, false, {question}, {}},
      {true, {IDYES, IDNO, IDYES}, true,
       {question, "Create a birthday message for Anna <anna@example.test>?",
        "Create a birthday message for Bert <bert@example.test>?"},
       {u"Bert <bert@example.test>"}},
      // Later in the day no first question; Cancel ends the offer.
      {false, {IDYES, IDCANCEL}, true,
       {"Create a birthday message for Anna <anna@example.test>?",
        "Create a birthday message for Bert <bert@example.test>?"},
       {u"Anna <anna@example.test>"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Asked.size());
    fBoxes->Texts.clear();
    fBoxes->Answers = c.Answers;
    rec.Filled.clear();
    EXPECT_EQ(Window().CheckBirthdays(c.Startup), c.Done);
    EXPECT_EQ(fBoxes->Texts, c.Asked);
    // The greetings are gathered in the order they were opened, with the text and the account
    // checked along the way, and compared as a whole, so one too many also fails.
    std::vector<std::u16string> greeted;
    for (const TNewMessageData &D : rec.Filled) {
      greeted.push_back(D.Address);
      EXPECT_EQ(D.Template, u"Happy birthday!");
      EXPECT_EQ(D.User, &rec.Account);
    }
    EXPECT_EQ(greeted, c.Greeted);
  }
  // A day without birthdays is done at once.
  today.wDay = 1, today.wMonth = 3;
  ASSERT_TRUE(SystemTimeToFileTime(today, now));
  fBoxes->Texts.clear();
  EXPECT_TRUE(Window().CheckBirthdays(true));
  EXPECT_TRUE(fBoxes->Texts.empty());
  // The template is a local object, so the account's list gives it up before the test ends.
  files.QTemplates->Delete(files.QTemplates->IndexOfObject(&happy));
}

}  // namespace

namespace {

// Print of the entire list from the window: the page header names the
// focused group, else the focused book.
TEST_F(AddrWindowTest, PrintingTheEntireListOfAGroupNamesTheGroupInThePageHeader) {
  // The check reads the printed text back out of a PDF, so without that tool the test is skipped
  // instead of failed.
  if (!peer_tool::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is missing";
  OpenTwoBooks();
  Window().FillTree(nullptr);
  Window().FirstShown = true;
  const std::string pdf = fTemp.Path() + "/book.pdf";
  const auto installed = TABookPrint::InstalledPrinters();
  const auto prepare = TABookPrint::PreparePrinter();
  // A made-up printer lets the dialog open on a system without one, and the second function turns
  // the output into a PDF file at a known path.
  TABookPrint::InstalledPrinters() = [] { return QStringList{QStringLiteral("Office")}; };
  TABookPrint::PreparePrinter() = [&pdf](QPrinter &P) {
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(QString::fromStdString(pdf));
  };
  struct TCase {
    const char *Node, *Header;
  } cases[] = {{"Core", "Address Group Core"}, {"Work", "Address Book Work"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Node);
    Select(c.Node);
    QTimer press;
    press.setInterval(0);
    // PrintClick blocks until its dialog closes, so the choice of the entire list and the click on
    // OK are made from a timer that fires inside the dialog's loop.
    QObject::connect(&press, &QTimer::timeout, [&] {
      if (auto *D = qobject_cast<TABookPrint *>(QApplication::activeModalWidget())) {
        D->rEntireList->setChecked(true);
        D->bOK->click();
      }
    });
    press.start();
    Window().PrintClick();
    press.stop();
    std::string text;
    ASSERT_TRUE(peer_tool::RunToolOk({"pdftotext", "-layout", pdf, "-"}, text)) << text;
    // The header has to begin at the first character that is neither a space nor a line break, so
    // it is the first text on the page. Both cases write the same file, one after the other, and
    // read it before the next begins.
    EXPECT_EQ(text.find(c.Header), text.find_first_not_of(" \n")) << text;
    EXPECT_NE(text.find("Anna"), std::string::npos) << text;
  }
  // Both functions are shared by the whole program, and the one for the printer refers to the
  // local path, so the earlier ones come back here.
  TABookPrint::InstalledPrinters() = installed;
  TABookPrint::PreparePrinter() = prepare;
}

}  // namespace
