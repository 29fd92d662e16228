/*
 * Runs the shared action setup form and the controller against real Qt widgets, one form per test,
 * with an account holding an Inbox supplied by the fixture. Tests work mostly from tables: Prepare
 * picks a page by the hash of an action name, edits are filled by object name, and the outcome is
 * read back from the widgets. Message boxes and file pickers are replaced through the form's
 * callbacks, which record what was asked, so no nested dialog waits for a user. The path rules are
 * checked directly, without a form.
 */
#include "filters/ui/action_setup.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include "filters/msgactions/msgactions_test_support.h"
#include "filters/rules/filter_actions.h"
#include "foundation/messages.h"

namespace {

// Converts to UTF-8 so that results compare with plain literals and print readably when a check
// fails.
std::string A(const std::u16string &S) { return QString::fromStdU16String(S).toStdString(); }

class ActionSetupTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fUser = NewUser(u"Acc");
    UsersList().push_back(fUser);
    fInbox = NewTreeFolder(fUser, u"Inbox");
  }
  void TearDown() override {
    // The list is not a member of the fixture and would carry the account into the next test, so
    // it is emptied before the base class tears down.
    UsersList().clear();
    MsgActionsBaseTest::TearDown();
  }
  TUser *fUser = nullptr;
  TMailFolder *fInbox = nullptr;
};

TEST_F(ActionSetupTest, FolderPathRules) {
  const std::string onlyAccount = A(GetLngString(2483)), badAccount = A(GetLngString(2484)),
                    noBackslash = A(GetLngString(2485)),
                    badName = "A folder name must not contain non-printable characters,\r\", *, ?, /, \\, :  and trailing dots";
  struct Case {
    const char16_t *Path;
    std::string Reason;
  } cases[] = {
      {u"", noBackslash},
      {u"\\Inbox", noBackslash},
      {u"\\\\Acc", onlyAccount},
      {u"\\\\Acc\\", onlyAccount},
      {u"\\\\Acc\\  ", onlyAccount},
      {u"\\\\Nobody\\Inbox", badAccount},
      {u"\\\\Acc\\Inbox", ""},
      {u"  \\\\Acc\\Inbox\\Sub  ", ""},
      {u"\\\\%ACCOUNT%\\Inbox", ""},
      {u"\\\\\\Inbox", ""},
      {u"Inbox", ""},
      {u"Bad*Name", badName},
      {u"\\\\Acc\\Trailing.", badName},
      {u"\\\\Acc\\%SUBJECT%?", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(A(CheckFolderPath(c.Path)), c.Reason) << A(c.Path);
}

TEST_F(ActionSetupTest, OkWithAFailingPageKeepsTheFormOpen) {
  TActionSetup f;
  f.User = fUser;
  std::vector<std::string> shown;
  // Replaces the default message box, which would wait for a user.
  f.ShowError = [&](const std::u16string &t) { shown.push_back(A(t)); };
  // The Redirect row uses one blank instead of an empty text, so an entry of blanks must count as
  // unfilled.
  struct Case {
    std::uint32_t ID;
    const char *Edit;
    const char16_t *Bad, *Good;
    std::string Reason;
  } cases[] = {
      {FilterNameHash(u"MoveMessage"), "eFolder", u"\\\\Acc", u"\\\\Acc\\Inbox", A(GetLngString(2483))},
      {FilterNameHash(u"MoveMessage"), "eFolder", u"", u"Inbox", A(GetLngString(2485))},
      {FilterNameHash(u"Redirect"), "eRedirectAddr", u" ", u"ann@example.test", "Please, fill the redirect address"},
      {FilterNameHash(u"ExportMessage"), "eExportFile", u"", u"out.txt", "Please, fill the file name"},
      {FilterNameHash(u"ExtractFiles"), "eExtractDir", u"", u"/tmp/x", "Please, specify destination directory"},
      {FilterNameHash(u"UserParam"), "eParam", u"", u"p", "Please, fill the user parameter name"},
  };
  for (const Case &c : cases) {
    f.Prepare(c.ID);
    auto *e = f.findChild<QLineEdit *>(c.Edit);
    ASSERT_NE(e, nullptr) << c.Edit;
    e->setText(QString::fromStdU16String(c.Bad));
    // Unlike exec(), open() returns at once, which lets the test press OK itself.
    f.open();
    shown.clear();
    f.accept();
    EXPECT_TRUE(f.isVisible()) << c.Edit;
    ASSERT_EQ(shown.size(), 1u) << c.Edit;
    // The message is text 2482, an empty line, then the reason, with CR LF line ends.
    EXPECT_EQ(shown[0], A(GetLngString(2482)) + "\r\n\r\n" + c.Reason) << c.Edit;
    // The same open form is corrected and accepted again, so a refused OK must leave it usable.
    e->setText(QString::fromStdU16String(c.Good));
    f.accept();
    EXPECT_FALSE(f.isVisible()) << c.Edit;
    EXPECT_EQ(f.result(), QDialog::Accepted);
  }
  // Cancel closes without checks.
  f.Prepare(FilterNameHash(u"Redirect"));
  f.findChild<QLineEdit *>("eRedirectAddr")->clear();
  f.open();
  shown.clear();
  // QDialog::reject also ends in done(), which the form overrides, so the page check has to depend
  // on the result code.
  f.reject();
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(shown.empty());
}

TEST_F(ActionSetupTest, EveryActionClassOpensItsPage) {
  TActionSetup f;
  struct Case {
    const char16_t *IDName;
    int Page;
  } cases[] = {
      {u"MoveMessage", TActionSetup::tsFolder},       {u"CopyMessage", TActionSetup::tsFolder},
      {u"AddToAddressBook", TActionSetup::tsAddAddr}, {u"DeleteFromAddressBook", TActionSetup::tsDelAddr},
      {u"Print", TActionSetup::tsTemplate},           {u"SetMemo", TActionSetup::tsTemplate},
      {u"Reply", TActionSetup::tsTemplate},           {u"ConfirmRead", TActionSetup::tsTemplate},
      {u"Redirect", TActionSetup::tsRedirect},        {u"ExportMessage", TActionSetup::tsExport},
      {u"RunExternal", TActionSetup::tsExternal},     {u"ExtractFiles", TActionSetup::tsExtract},
      {u"PlaySound", TActionSetup::tsSound},          {u"SetColour", TActionSetup::tsColour},
      {u"Priority", TActionSetup::tsPriority},        {u"UserParam", TActionSetup::tsUserParam},
      {u"RemindLater", TActionSetup::tsRemindLater},  {u"decrypt", TActionSetup::tsDecrypt},
  };
  for (const Case &c : cases) {
    f.Prepare(FilterNameHash(c.IDName));
    EXPECT_EQ(f.PageIndex(), c.Page) << A(c.IDName);
  }
  // An identifier of no page leaves the page as it is.
  f.Prepare(0x12345678u);
  // The decrypt row comes last in the table, so its page is the one still shown; a row added after
  // it changes this expectation.
  EXPECT_EQ(f.PageIndex(), TActionSetup::tsDecrypt);
  // Only the copy shows "Mark the copy as read".
  f.Prepare(FilterNameHash(u"MoveMessage"));
  // isHidden() reads the control's own flag. The form was never shown, so isVisible() would be
  // false for both actions.
  EXPECT_TRUE(f.findChild<QCheckBox *>("cbCopyRead")->isHidden());
  f.Prepare(FilterNameHash(u"CopyMessage"));
  EXPECT_FALSE(f.findChild<QCheckBox *>("cbCopyRead")->isHidden());
}

TEST_F(ActionSetupTest, ControllerSetsAndReadsControlsByName) {
  TActionSetup f;
  // Set before Prepare so that the combo box has its entries. The index read below is the list
  // position: Home gives 1, not its number 9.
  f.ColourGroups = [] { return std::vector<std::pair<std::u16string, std::uint32_t>>{{u"Work", 3}, {u"Home", 9}}; };
  f.Prepare(FilterNameHash(u"SetColour"));
  TDialogController c(&f);
  // A combo box item is chosen ignoring case; a text it lacks goes into its edit.
  c.SetText(u"cobColour", u"HOME");
  EXPECT_EQ(c.GetIndex(u"cobColour"), 1);
  c.SetText(u"cobColour", u"Garden");
  EXPECT_EQ(A(c.GetText(u"cobColour")), "Garden");
  // The click handler runs, so dependent controls follow.
  auto *groups = f.findChild<QLineEdit *>("eDelGroups");
  EXPECT_FALSE(groups->isEnabled());
  c.SetCheck(u"cbDelFromGroups", true);
  EXPECT_TRUE(c.GetCheck(u"cbDelFromGroups"));
  EXPECT_TRUE(groups->isEnabled());
  c.SetCheck(u"cbDelFromGroups", false);
  EXPECT_FALSE(groups->isEnabled());
  // Names are case-insensitive; missing names give the defaults.
  c.SetText(u"ecmdline", u"prog %1");
  EXPECT_EQ(A(c.GetText(u"eCmdLine")), "prog %1");
  EXPECT_EQ(A(c.GetText(u"NoSuchControl", u"dflt")), "dflt");
  // 7 differs from the declared default of -1, so this shows that the caller's value comes back.
  EXPECT_EQ(c.GetIndex(u"NoSuchControl", 7), 7);
  EXPECT_TRUE(c.GetCheck(u"NoSuchControl", true));
  // The template is kept in a plain QObject, so the lookup by name must not be limited to widgets.
  c.SetTextW(u"eTemplate", u"%FROM wrote");
  EXPECT_EQ(A(c.GetTextW(u"eTemplate")), "%FROM wrote");
  c.SetIndex(u"rgPriority", 2);
  EXPECT_EQ(c.GetIndex(u"rgPriority"), 2);
  c.SetIndex(u"cbExportExists", 2);
  EXPECT_EQ(c.GetIndex(u"cbExportExists"), 2);
  c.OnOff(u"eParam", false);
  EXPECT_FALSE(f.findChild<QLineEdit *>("eParam")->isEnabled());
}

TEST_F(ActionSetupTest, BrowseButtonsFillTheirEdits) {
  TActionSetup f;
  std::vector<std::string> asked;
  f.BrowseFile = [&](const std::u16string &title, const std::u16string &filter, const std::u16string &ext,
                     std::u16string &path) {
    asked.push_back(A(title) + "|" + A(filter) + "|" + A(ext));
    // Built from the extension so that the edit shows which request filled it: txt gives
    // /chosen/txt.
    path = u"/chosen/" + ext;
    return true;
  };
  f.BrowseDirectory = [&](const std::u16string &title, std::u16string &path) {
    asked.push_back(A(title));
    // The blanks around the path must be gone when it reaches the edit.
    path = u"  /dir  ";
    return true;
  };
  // Records nothing, which is why the address row expects an empty request.
  f.PickAddresses = [](std::u16string &a) {
    a = u"ann@example.test";
    return true;
  };
  struct Case {
    const char *Button, *Edit;
    std::string Asked, Value;
  } cases[] = {
      {"bExportFile", "eExportFile", "Choose Export file||txt", "/chosen/txt"},
      {"bExternal", "eCmdLine", "Choose the program to be started|Applications|*.exe|All Files|*.*|EXE", "/chosen/EXE"},
      {"bSound", "eSound", "Select Sound file|Sound files (*.wav)|*.wav|All files (*.*)|*.*|WAV", "/chosen/WAV"},
      {"bExtractDir", "eExtractDir", "Choose directory", "/dir"},
      {"bAltExtDir", "eAltExtDir", "Choose directory", "/dir"},
      {"bRedirectAddr", "eRedirectAddr", "", "ann@example.test"},
  };
  for (const Case &c : cases) {
    asked.clear();
    auto *b = f.findChild<QAbstractButton *>(c.Button);
    ASSERT_NE(b, nullptr) << c.Button;
    // click() does nothing on a disabled button, and a button may depend on another control's
    // state.
    b->setEnabled(true);
    b->click();
    EXPECT_EQ(asked.empty() ? "" : asked[0], c.Asked) << c.Button;
    EXPECT_EQ(f.findChild<QLineEdit *>(c.Edit)->text().toStdString(), c.Value) << c.Button;
  }
}

TEST_F(ActionSetupTest, ShowingFocusesTheFirstControlOfThePage) {
  TActionSetup f;
  // Radio buttons count as first control only when checked, so the PlaySound row also requires
  // rbWAV to be checked.
  struct Case {
    const char16_t *IDName;
    const char *First;
  } cases[] = {
      {u"Redirect", "eRedirectAddr"},
      {u"UserParam", "eParam"},
      {u"PlaySound", "rbWAV"},
      {u"SetColour", "cobColour"},
  };
  for (const Case &c : cases) {
    f.Prepare(FilterNameHash(c.IDName));
    f.show();
    QApplication::processEvents();
    ASSERT_NE(f.FirstPageControl(), nullptr) << c.First;
    EXPECT_EQ(f.FirstPageControl()->objectName().toStdString(), c.First);
    // focusWidget() gives the form's focus child even if the window system has not activated the
    // window.
    EXPECT_EQ(f.focusWidget(), f.FirstPageControl()) << c.First;
    // Hidden again so that the next show() raises a new show event.
    f.hide();
  }
  // The Folder page also selects the folder its edit names.
  // Not the Inbox, which the tree selects by itself.
  TMailFolder *archive = NewTreeFolder(fUser, u"Archive");
  f.User = fUser;
  // User, its Inbox and the new folder must be in place before Prepare, after which the tree is
  // expected to have a selection.
  fUser->Inbox = fInbox;
  f.Prepare(FilterNameHash(u"MoveMessage"));
  ASSERT_NE(f.findChild<QTreeWidget *>("xtFolders")->currentItem(), nullptr);
  const QString name = QString::fromStdU16String(archive->FullUserNameSearchable());
  f.findChild<QLineEdit *>("eFolder")->setText(name);
  f.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  auto *tree = f.findChild<QTreeWidget *>("xtFolders");
  ASSERT_NE(tree->currentItem(), nullptr);
  // Tree items carry their folder's path in this role, the same text that was put into the edit.
  EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole + 1).toString(), name);
}

TEST_F(ActionSetupTest, ExecuteShowsDialogsOnly) {
  QWidget notAForm;
  notAForm.setObjectName("x");
  TDialogController none(&notAForm);
  // 2 is the answer for anything that is not a dialog.
  EXPECT_EQ(none.Execute(), 2);
  EXPECT_FALSE(notAForm.isVisible());

  TActionSetup f;
  f.Prepare(FilterNameHash(u"UserParam"));
  TDialogController c(&f);
  c.SetText(u"eParam", u"Score");
  // Execute blocks until the dialog closes, so OK is queued beforehand and fires inside its event
  // loop. The name set above is needed too, since an empty one would keep the form open.
  QTimer::singleShot(0, &f, [&f] { f.accept(); });
  EXPECT_EQ(c.Execute(), 1);
  EXPECT_EQ(A(c.GetText(u"eParam")), "Score");
}

}  // namespace
