// The Account Properties window and its small windows: the tree of the root
// account, the keys that walk the tree, OK that stores or keeps the window
// open, the IMAP mailbox made on a private Dovecot, the retrieval
// authentication window (biometric rule, a method without a button, one
// token action for a double click on a SoftHSM2 token), the dial-up login
// and the feed accounts' editor.

#include "dialogs/ui/user_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>

#include "crypto/token_api.h"
#include "crypto/token_test_support.h"
#include "dialogs/ui/account_window_test_support.h"
#include "dialogs/ui/ras_protocol_dialogs.h"
#include "dialogs/ui/rece_auth_form.h"
#include "dialogs/ui/rss_user_editor.h"
#include "imap/imap_folder_test_support.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/model_startup.h"
#include "net/auth/bio_library.h"
#include "net/ui/token_auth_controls.h"
#include "tests/support/recording_boxes.h"

namespace {

// The root account has its own tree and opens on asRootOptions, and its name cannot be edited.
// TreePages gives the page numbers in tree order and the vector comparison checks that order too,
// so 22 has to stand between 10 and 11.
TEST_F(AccountWindow, RootAccountIsTheCommonFoldersPreferences) {
  TUserDialog d(Root());
  EXPECT_EQ(d.windowTitle(), "Common Folders Preferences");
  EXPECT_FALSE(d.eName->isEnabled());
  EXPECT_EQ(d.TreePages(), (std::vector<int>{3, 5, 6, 7, 8, 9, 10, 22, 11, 14}));
  EXPECT_EQ(d.Book->currentIndex(), asRootOptions);
}

// The keys walk the tree as a ring: one step past the last node gives the first, and one step back
// from the first gives the last. They are sent to eName and to lTabs in turn, since the walk must
// work from either widget.
TEST_F(AccountWindow, CtrlTabWrapsAndReopeningShowsTheLastNode) {
  TUser *U = Account(u"Work", uptPop);
  {
    TUserDialog d(U);
    EXPECT_EQ(d.windowTitle(), "Account Properties - Work");
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    const std::vector<int> pages = d.TreePages();
    d.ShowPage(pages.back());
    QTest::keyClick(d.eName, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d.CurrentPage(), pages.front());
    EXPECT_EQ(d.Book->currentIndex(), apGeneral);
    // Qt reports Shift+Tab as Key_Backtab, so the backward step is sent as that key with both
    // modifiers.
    QTest::keyClick(d.lTabs, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(d.CurrentPage(), pages.back());
    d.ShowPage(apDeletion);
    // Cancelling is enough to remember the page. The second dialog is made only after this one is
    // destroyed, so the page cannot come from a window that is still open.
    d.reject();
  }
  TUserDialog again(U);
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  EXPECT_EQ(again.CurrentPage(), apDeletion);
  EXPECT_EQ(again.Book->currentIndex(), apDeletion);
}

// Delete does not remove a single character in these two edits: it replaces the whole path with
// the "<default>" text.
TEST_F(AccountWindow, DeleteKeyPutsTheDefaultFolder) {
  TUserDialog d(Account(u"Work", uptPop));
  d.eHomeDir->setText("/somewhere");
  d.eAttachDir->setText("/elsewhere");
  for (QLineEdit *e : {d.eHomeDir, d.eAttachDir}) {
    QTest::keyClick(e, Qt::Key_Delete);
    EXPECT_EQ(e->text(), "<default>");
  }
}

TEST_F(AccountWindow, OkStoresOrStaysOpenOnTheRefusedPage) {
  TUser *U = Account(u"Work", uptPop);
  TUserDialog d(U);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  // Starting on another page shows that the refusal itself brings the window to the page with the
  // bad field.
  d.ShowPage(apFiles);
  d.eName->setText("a:b");
  d.bOK->click();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.LastRefusal.Problem, aepInvalidName);
  EXPECT_EQ(d.CurrentPage(), apGeneral);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a "begins with" test and the
  // rest of the message may vary.
  EXPECT_EQ(fBoxes->Texts[0].rfind(u"You must specify a valid name of new account", 0), 0u);
  EXPECT_EQ(U->Name(), u"Work");

  // The same window goes on after the refusal, so LastRefusal and the page shown must not block a
  // second, valid OK.
  d.eName->setText("Work");
  d.eFromName->setText("Tess Tester");
  d.bOK->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // A second account object on the same directory loads the settings from disk. Reading them
  // through U would also pass if OK had changed only the values in memory.
  auto again = NewUser(u"Work");
  again->SetDirRelative(U->DirRelative());
  AccountFiles(*again).LoadSettings(false);
  EXPECT_EQ(TAccountSettings(*again).GetFromName(), u"Tess Tester");
}

// One signed number holds both the interval and its unit: below zero it counts seconds, above zero
// minutes. So -90 shows as 90 "seconds" and comes back as -90, while a stored 0 shows as 1
// "minutes" and OK then writes 1.
TEST_F(AccountWindow, CheckIntervalsInSecondsAreStoredNegative) {
  TUser *U = Account(u"Work", uptPop);
  TAccountSettings S(*U);
  struct TCase {
    std::int32_t Stored;
    int Shown;
    const char *Unit;
    std::int32_t StoredAgain;
  } cases[] = {{-90, 90, "seconds", -90}, {15, 15, "minutes", 15}, {0, 1, "minutes", 1}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Stored);
    // Two setters differ by an underscore only: Set_AutoCheck takes the on/off flag, SetAutoCheck
    // the interval.
    S.Set_AutoCheck(true);
    S.SetAutoCheck(c.Stored);
    TUserDialog d(U);
    EXPECT_EQ(d.eCheck->value(), c.Shown);
    EXPECT_EQ(d.cbPeriodTime->currentText(), c.Unit);
    EXPECT_TRUE(d.eCheck->isEnabled());
    d.bOK->click();
    EXPECT_EQ(S.GetAutoCheck(), c.StoredAgain);
  }
  // With the check switched off, both the number and its unit are disabled, and OK stores the flag
  // as false.
  TUserDialog d(U);
  d.cbAutoCheck->setChecked(false);
  EXPECT_FALSE(d.eCheck->isEnabled());
  EXPECT_FALSE(d.cbPeriodTime->isEnabled());
  d.bOK->click();
  EXPECT_FALSE(S.Get_AutoCheck());
}

TEST_F(AccountWindow, LeavingMessagesOnTheServer) {
  TUser *U = Account(u"Work", uptPop);
  TAccountSettings S(*U);
  S.Set_DelMessages(true);
  S.Set_DelOldMsgs(true);
  S.SetMaxDays(7);
  TUserDialog d(U);
  EXPECT_EQ(d.nbManagement->currentWidget(), d.pgManagementDefault);
  EXPECT_TRUE(d.cbDelete->isChecked());
  // Deleted at once: the later deletions do not apply.
  for (QWidget *w : {static_cast<QWidget *>(d.cbDelTrash), static_cast<QWidget *>(d.cbMaxDays),
                     static_cast<QWidget *>(d.eMaxDays)})
    EXPECT_FALSE(w->isEnabled());
  // Leaving messages on the server opens the later deletions. eMaxDays hangs on two conditions,
  // cbLeave and its own box cbMaxDays, so it is tested again with cbMaxDays off and on.
  d.cbLeave->setChecked(true);
  EXPECT_TRUE(d.cbMaxDays->isEnabled());
  EXPECT_TRUE(d.eMaxDays->isEnabled());
  d.cbMaxDays->setChecked(false);
  EXPECT_FALSE(d.eMaxDays->isEnabled());
  d.cbMaxDays->setChecked(true);
  d.eMaxDays->setValue(30);
  d.cbDelTrash->setChecked(true);
  d.bOK->click();
  EXPECT_FALSE(S.Get_DelMessages());
  EXPECT_TRUE(S.Get_DelOldMsgs());
  EXPECT_TRUE(S.Get_DelTrashMsgs());
  EXPECT_EQ(S.GetMaxDays(), 30);
  // An IMAP account gets the other page of nbManagement, so the POP controls tested above are not
  // the ones it shows.
  EXPECT_EQ(TUserDialog(Account(u"Imap", uptIMAP)).nbManagement->currentIndex(), 1);
}

// The two ways of marking exclude each other: ticking one box unticks the other, and the number of
// seconds can be edited only while the timed way is chosen.
TEST_F(AccountWindow, MarkingAsReadByTimeOrByWindow) {
  TUser *U = Account(u"Work", uptPop);
  TAccountSettings S(*U);
  S.Set_MarkReadTime(true);
  S.SetReadTime(12);
  TUserDialog d(U);
  TMarkReadControls &m = *d.MarkRead;
  EXPECT_TRUE(m.cbMarkRead->isChecked());
  EXPECT_EQ(m.eReadTime->value(), 12);
  EXPECT_TRUE(m.eReadTime->isEnabled());
  m.cbMarkReadOpen->click();
  EXPECT_FALSE(m.cbMarkRead->isChecked());
  EXPECT_FALSE(m.eReadTime->isEnabled());
  m.cbMarkRead->click();
  EXPECT_FALSE(m.cbMarkReadOpen->isChecked());
  EXPECT_TRUE(m.eReadTime->isEnabled());
  m.eReadTime->setValue(40);
  d.bOK->click();
  EXPECT_TRUE(S.Get_MarkReadTime());
  EXPECT_FALSE(S.Get_MarkReadOpen());
  EXPECT_EQ(S.GetReadTime(), 40);
  // The root account's values come from its own page.
  TUserDialog r(Root());
  // The two sets of controls get opposite choices on purpose of the check: MarkRead2 says "open"
  // and MarkRead says "time". What is stored afterwards tells which set counts for the root
  // account.
  r.MarkRead2->cbMarkReadOpen->click();
  r.MarkRead->cbMarkRead->setChecked(true);
  r.bOK->click();
  EXPECT_TRUE(TAccountSettings(*Root()).Get_MarkReadOpen());
  EXPECT_FALSE(TAccountSettings(*Root()).Get_MarkReadTime());
}

TEST_F(AccountWindow, NetworkValuesAndTheDialUpLogin) {
  TUser *U = Account(u"Work", uptPop);
  TAccountSettings S(*U);
  // The dial-up flags start as true although the window will show the local network choice, so the
  // false values read after OK must have been written by it.
  S.Set_Dialup(true);
  S.Set_AutoHangup(true);
  S.Set_DUNUseExisting(true);
  S.SetRASRedialDelay(30);
  S.SetRASLoginPassword(u"dial\r\nsecret ");
  TUserDialog d(U);
  EXPECT_TRUE(d.rbLAN->isChecked());
  EXPECT_FALSE(d.rbDUN->isEnabled());
  EXPECT_FALSE(d.lDUN->isEnabled());
  EXPECT_EQ(d.eDialHold->value(), 30);
  d.cbOwnConnection->setChecked(true);
  d.eTimeout->setValue(120);
  d.bOK->click();
  // A local network account stores no dial-up connection.
  EXPECT_FALSE(S.Get_Dialup());
  EXPECT_FALSE(S.Get_AutoHangup());
  EXPECT_FALSE(S.Get_DUNUseExisting());
  EXPECT_TRUE(S.Get_OwnConnection());
  EXPECT_EQ(S.GetTimeout(), 120);
  // Only the connection flags are cleared. The redial delay and the login password outlive a
  // switch to the local network.
  EXPECT_EQ(S.GetRASRedialDelay(), 30);
  // The password comes back on one line: the carriage return and the line feed each turn into a
  // space, which gives the two spaces in the middle, and the trailing space is gone.
  EXPECT_EQ(S.GetRASLoginPassword(), u"dial  secret");
}

TEST_F(AccountWindow, MemoAndCookiesAreStoredWithoutTrailingBreaks) {
  TUser *U = Account(u"Work", uptPop);
  const std::string file = fDir + "/cookies.txt";
  // The file ends with an empty line, which must not reach the cookies edit.
  std::ofstream(file) << "Second cookie\nThird cookie\n\n";
  TUserDialog d(U);
  // This replaces the choice of files by a fixed answer. The missing file comes first, so the test
  // also shows that a file that cannot be read does not stop the ones after it.
  d.ChooseCookieFiles = [&](QWidget *) {
    return std::vector<std::u16string>{Utf8ToUtf16(fDir + "/missing.txt"), Utf8ToUtf16(file)};
  };
  d.eMemo->setPlainText("A note\n\n");
  d.eCookies->setPlainText("First cookie");
  d.bAddCookies->click();
  EXPECT_EQ(d.eCookies->toPlainText(), "First cookie\nSecond cookie\nThird cookie");
  d.bOK->click();
  TAccountSettings S(*U);
  EXPECT_EQ(S.GetMemo(), u"A note");
  // The edit separates lines with a bare line feed, the stored value with a carriage return and a
  // line feed.
  EXPECT_EQ(S.GetCookies(), u"First cookie\r\nSecond cookie\r\nThird cookie");
  TUserDialog again(U);
  again.bClearCookies->click();  // answered OK
  EXPECT_TRUE(again.eCookies->toPlainText().isEmpty());
}

TEST_F(AccountWindow, NewMailSoundAndItsHours) {
  TUser *U = Account(u"Work", uptPop);
  TAccountSettings S(*U);
  TUserDialog d(U);
  // Qt calls a widget visible only when its parents are shown too, so the window must be open and
  // on the sound page before isVisible says anything about gbSound.
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  d.ShowPage(apSound);
  EXPECT_FALSE(d.gbSound->isVisible());
  d.cbSound->click();
  EXPECT_TRUE(d.gbSound->isVisible());
  d.eSound->setText("/sounds/ding.wav");
  d.eInterval->setText("08:30-17:45");
  d.bOK->click();
  EXPECT_TRUE(S.GetPlaySound());
  EXPECT_EQ(S.GetInSound(), u"/sounds/ding.wav");
  const TTimeRange r = S.GetSoundTime(&AccountFiles(*U).SoundTime);
  // The range is kept in minutes since midnight: 08:30 is 510 and 17:45 is 1065. A new window must
  // turn them back into the same text.
  EXPECT_EQ(r.StartMin, 8 * 60 + 30);
  EXPECT_EQ(r.EndMin, 17 * 60 + 45);
  EXPECT_EQ(TUserDialog(U).eInterval->text(), "08:30-17:45");
}

// Stored values 1 to 4 each pick their own button. A value outside that range, here 9, must still
// leave one button checked, and that is the one for 3.
TEST_F(AccountWindow, ImapConnectRules) {
  TUser *U = Account(u"Work", uptIMAP);
  struct TCase {
    std::int32_t Stored;
    const char *Checked;
  } cases[] = {{1, "when Pellam starts"},
               {2, "when the account is selected"},
               {3, "to load contents of a message or do another action"},
               {4, "only when the user explicitly invokes \"connect\" command"},
               {9, "to load contents of a message or do another action"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Stored);
    U->SetInt(accs::ImapConnectMode, c.Stored);
    TUserDialog d(U);
    // Starting from null lets the assertion below catch a window in which no button is checked at
    // all.
    QRadioButton *checked = nullptr;
    for (QRadioButton *b : {d.rbPellamStart, d.rbAccountSelected, d.rbLoadMsgContent, d.rbExplicitConnect})
      if (b->isChecked()) checked = b;
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->text(), c.Checked);
  }
  // OK also rewrites the value under 1000000: it is set to 5 here and must read 2 once the window
  // has stored.
  U->SetInt(1000000, 5);
  TUserDialog d(U);
  d.rbExplicitConnect->setChecked(true);
  d.bOK->click();
  EXPECT_EQ(U->GetInt(accs::ImapConnectMode), 4);
  EXPECT_EQ(U->GetInt(1000000), 2);
}

TEST_F(AccountWindow, ImapFineTuning) {
  TUser *U = Account(u"Work", uptIMAP);
  TAccountSettings S(*U);
  S.Set_ImapMultiPort(true);
  S.SetImapMaxMultiPort(4);
  S.Set_ImapGetTextOnly(false);
  S.Set_ImapAutoRefresh(false);
  TUserDialog d(U);
  EXPECT_EQ(d.eMultiPort->value(), 4);
  // The interval edit follows cbRefreshCounters, which starts unticked because the stored flag is
  // false.
  EXPECT_FALSE(d.eRefresh->isEnabled());
  d.cbRefreshCounters->setChecked(true);
  EXPECT_TRUE(d.eRefresh->isEnabled());
  d.eRefresh->setValue(5);
  d.cbRefreshType->setCurrentIndex(1);
  // These controls form a chain: cbGetTextOnly enables cbFullSmaller, and cbFullSmaller enables
  // the eFullSmaller number. They have to be ticked in this order.
  EXPECT_FALSE(d.cbFullSmaller->isEnabled());
  d.cbGetTextOnly->setChecked(true);
  d.cbFullSmaller->setChecked(true);
  EXPECT_TRUE(d.eFullSmaller->isEnabled());
  d.eFullSmaller->setValue(64);
  d.cbDontUseIdleCmd->setChecked(true);
  // Resending the IDLE command means nothing when IDLE is not used, so the second box is disabled
  // by the first.
  EXPECT_FALSE(d.cbResendIdleCmd->isEnabled());
  d.cbImapForceExpunge->setChecked(true);
  // "Allow up to" unchecked: one connection whatever the number shows.
  d.cbMultiPort->setChecked(false);
  d.bOK->click();
  EXPECT_TRUE(S.Get_ImapAutoRefresh());
  EXPECT_EQ(S.GetImapFolderRefresh(), 5);
  EXPECT_EQ(S.GetImapFolderRefreshType(), 1);
  EXPECT_TRUE(S.Get_ImapGetTextOnly());
  EXPECT_TRUE(S.Get_ImapUseGetTextLimit());
  EXPECT_EQ(S.GetImapFullTextLimit(), 64);
  EXPECT_TRUE(S.Get_ImapDontUseIdleCmd());
  EXPECT_TRUE(U->GetBool(33247));
  EXPECT_FALSE(S.Get_ImapMultiPort());
  // The count was stored as 4 and the edit was not touched, yet unticking the box brings the
  // stored maximum down to 1.
  EXPECT_EQ(S.GetImapMaxMultiPort(), 1);
}

// CheckBoxes pairs each box with the id of its stored value, so the loop also covers a box added
// to that table later. Running with true and then with false keeps a value left by one pass from
// hiding a box that is not stored in the next.
TEST_F(AccountWindow, EveryPlainCheckBoxRoundTrips) {
  TUser *U = Account(u"Work", uptIMAP);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    // The ids are copied out because the dialog and its boxes are gone by the time the stored
    // values are read.
    std::vector<std::int32_t> ids;
    {
      TUserDialog d(U);
      // The special mailboxes in use need names, which the server has.
      d.Hooks.CreateImapMailbox = [](TUser &, const std::u16string &, std::u16string &) { return true; };
      for (QComboBox *c : {d.eImapOutbox, d.eImapSent, d.eImapTrash}) c->setEditText("Kept");
      // An empty table would let the loops below pass without testing anything, so its size is
      // checked first.
      ASSERT_GE(d.CheckBoxes().size(), 20u);
      for (const auto &[box, id] : d.CheckBoxes()) {
        box->setChecked(on);
        ids.push_back(id);
      }
      d.bOK->click();
      // A refused OK stores nothing, and the comparisons below would then fail for a reason hard
      // to see, so the refusal is looked at first.
      ASSERT_EQ(d.LastRefusal.Problem, aepNone);
    }
    for (std::int32_t id : ids) EXPECT_EQ(U->GetBool(id), on) << id;
    TUserDialog again(U);
    for (const auto &[box, id] : again.CheckBoxes()) EXPECT_EQ(box->isChecked(), on) << id;
  }
  // The boxes that show the negation of their values ("Bind attachments"
  // has none with the encrypted store).
  std::vector<std::int32_t> inverted;
  {
    TUserDialog d(U);
    ASSERT_EQ(d.InvertedCheckBoxes().size(), 4u);
    for (const auto &[box, id] : d.InvertedCheckBoxes()) {
      // A ticked box here stands for a stored false, the opposite of the loop above.
      box->setChecked(true);
      inverted.push_back(id);
    }
    d.bOK->click();
  }
  EXPECT_EQ(inverted, (std::vector<std::int32_t>{33066, 33216, 33038, 33039}));
  for (std::int32_t id : inverted) EXPECT_FALSE(U->GetBool(id)) << id;
  // The root account's own boxes decide its values; another account's are
  // those of its Options page.
  TUserDialog root(Root());
  // The two tables are set against each other, the common boxes ticked and the root's own boxes
  // not. The false values below can then come only from the root's own boxes.
  for (const auto &[box, id] : root.CheckBoxes()) box->setChecked(true);
  for (const auto &[box, id] : root.RootCheckBoxes()) box->setChecked(false);
  root.bOK->click();
  EXPECT_FALSE(TAccountSettings(*Root()).Get_EmptyTrash());
  EXPECT_FALSE(TAccountSettings(*Root()).Get_CompressFoldersOnExit());
}

// Both ends of every range are stored and read back. The split size is the exception, as OK lifts
// anything below 16 to 16 whatever the edit allows.
TEST_F(AccountWindow, NumbersStayInTheirRangesAndSplitSizeIsAtLeast16) {
  TUser *U = Account(u"Work", uptPop);
  TUserDialog d(U);
  ASSERT_GE(d.Numbers().size(), 4u);
  // Each number at both ends of its range comes back.
  for (bool top : {false, true}) {
    SCOPED_TRACE(top);
    std::vector<std::pair<std::int32_t, int>> set;
    {
      TUserDialog w(U);
      for (const auto &[edit, id] : w.Numbers()) {
        edit->setValue(top ? edit->maximum() : edit->minimum());
        // The value is read back from the edit after setting it, so the list holds what the edit
        // really accepted.
        set.emplace_back(id, edit->value());
      }
      // The delivery choice alternates with the ends of the ranges: index 1 must be stored as
      // deferred sending, index 0 as not deferred.
      w.cbDelivery->setCurrentIndex(top ? 1 : 0);
      w.bOK->click();
    }
    for (const auto &[id, v] : set)
      EXPECT_EQ(U->GetInt(id), id == TAccountSettings::ID_MaxMsgSize && v < 16 ? 16 : v) << id;
    EXPECT_EQ(TAccountSettings(*U).Get_DeferredSend(), top);
  }
  // A split size of 5 is stored as 16.
  TUserDialog w(U);
  for (const auto &[edit, id] : w.Numbers())
    if (id == TAccountSettings::ID_MaxMsgSize) edit->setValue(5);
  w.bOK->click();
  EXPECT_EQ(TAccountSettings(*U).GetMaxMsgSize(), 16);
  w.bClearHome->click();
  EXPECT_EQ(w.eHomeDir->text(), "<default>");
}

TEST_F(AccountWindow, ImapRootAndDisconnectionWhenInactive) {
  TUser *U = Account(u"Work", uptIMAP);
  TAccountSettings S(*U);
  S.SetImapDCTime(7);
  S.SetImapDCTimeType(-1);  // shown as seconds
  // The encoding's index in the list is its stored number, so the 2 put here must show as the
  // third entry.
  S.Set_8BitEncode(static_cast<TUser8bitEncode>(2));
  {
    TUserDialog d(U);
    EXPECT_EQ(d.cbIMAPdcInterval->currentIndex(), 0);
    EXPECT_EQ(d.cb8bits->currentIndex(), 2);
    d.eIMAProot->setText(QString::fromUtf8("Büro"));
    d.eIMAPdcTime->setValue(30);  // not stored while disconnection is off
    d.cb8BitHeaders->setCurrentIndex(3);
    d.bOK->click();
  }
  // The root folder is stored in IMAP's modified UTF-7. The letter ü is U+00FC, whose 16 bits give
  // "APw" in base 64, and "&" and "-" enclose it.
  EXPECT_EQ(S.GetImapRootUtf7Encoded(), "B&APw-ro");
  // The 30 typed into the window was dropped and the 7 stored before is kept.
  EXPECT_EQ(S.GetImapDCTime(), 7);
  EXPECT_EQ(static_cast<int>(S.Get_HeaderEncoding()), 3);
  TUserDialog d(U);
  EXPECT_EQ(d.eIMAProot->text(), QString::fromUtf8("Büro"));
  // With disconnection ticked, the same edit is now stored, together with the index of its unit.
  d.cbIMAPAutoDisconnect->setChecked(true);
  d.eIMAPdcTime->setValue(30);
  d.cbIMAPdcInterval->setCurrentIndex(2);
  d.bOK->click();
  EXPECT_EQ(S.GetImapDCTime(), 30);
  EXPECT_EQ(S.GetImapDCTimeType(), 2);
}

// SerAddData takes a list of field names and a list of values that match by position. Each field
// it fills turns red along with its label, and the message names the changed fields.
TEST_F(AccountWindow, ProposedValuesAreMarkedAndNamedOnce) {
  TUserDialog d(Account(u"Work", uptPop));
  d.SerAddData({u"FromName", u"ReceivePass"}, {u"Proposed Name", u"proposed-secret"});
  d.SerAddData({u"FromAddress"}, {});  // unequal lengths: nothing
  EXPECT_EQ(d.eFromName->text(), "Proposed Name");
  EXPECT_EQ(d.ePopPsw->text(), "proposed-secret");
  EXPECT_TRUE(d.eFromName->styleSheet().contains("red"));
  // Their labels too.
  int redLabels = 0;
  for (QLabel *l : d.findChildren<QLabel *>())
    if (l->styleSheet().contains("red")) {
      // A label belongs to an edit through its buddy, so this shows that no other label was
      // coloured.
      EXPECT_TRUE(l->buddy() == d.eFromName || l->buddy() == d.ePopPsw) << l->text().toStdString();
      ++redLabels;
    }
  // The check inside the loop would pass with no red label at all, so they are counted as well.
  EXPECT_EQ(redLabels, 2);
  EXPECT_TRUE(d.eFromAddr->styleSheet().isEmpty());
  d.show();
  // The message comes some time after show, not within it, so the test has to wait for it.
  ASSERT_TRUE(WaitFor([&] { return !fBoxes->Texts.empty(); }));
  EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{u"The following properties have been changed : Full name, Password"});
  d.hide();
  d.show();
  // A second message would also arrive late, so pending events are handled before counting that
  // there is still one.
  QApplication::processEvents();
  EXPECT_EQ(fBoxes->Texts.size(), 1u);
}

// ---- The IMAP mailboxes on a private Dovecot

class AccountWindowDovecot : public imap_folder_test::ImapFolderListDovecot {
protected:
  void SetUp() override {
    ImapFolderListDovecot::SetUp();
    // A skip in the base SetUp only leaves that function, so the rest of this one would go on
    // without a server unless it stops here.
    if (IsSkipped()) return;
    fBoxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    ImapFolderListDovecot::TearDown();
  }
  // The list comes from Dovecot's own tool and not from the IMAP client, so a mailbox found here
  // really exists on the server.
  std::set<std::string> Listed() {
    std::string out;
    Doveadm({"mailbox", "list"}, &out);
    return imap_folder_test::Lines(out);
  }
  std::shared_ptr<TRecordingBoxes> fBoxes;
};

TEST_F(AccountWindowDovecot, OutboxIsMadeOnTheServerOrNothingIsStored) {
  Start({"slash"});
  // The account takes over the online session, through which the window makes the mailbox. Online
  // must not be used after this line.
  User->OnlineTask = std::move(Online);
  // The settings are written once before the test, so that the file has a known state to compare
  // with.
  AccountFiles(*User).StoreChanges();
  const std::u16string cfn = AccountFiles(*User).HomeDir() + GetAccountCfnFileName();
  // Each call opens the file again and reads it in binary, so any change on disk shows up.
  auto bytes = [&] {
    std::ifstream in(Utf16ToUtf8(cfn), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  {
    // A name the server refuses: message 3427, the window stays, nothing stored.
    const std::string before = bytes();
    TUserDialog d(User);
    d.show();
    d.cbIMAPOutbox->setChecked(true);
    d.eImapOutbox->setEditText("~Outbox");
    // This change is valid on its own. It must not be stored either, as a refusal on one page
    // holds back the values of all pages.
    d.eFromName->setText("Not stored");
    d.bOK->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.LastRefusal.Problem, aepImapCreate);
    EXPECT_EQ(d.CurrentPage(), apMsgManagement);
    ASSERT_FALSE(fBoxes->Texts.empty());
    EXPECT_EQ(fBoxes->Texts.back().rfind(u"Could not operate with the remote folder \"~Outbox\"", 0), 0u)
        << Utf16ToUtf8(fBoxes->Texts.back());
    EXPECT_EQ(bytes(), before);
    EXPECT_FALSE(TAccountSettings(*User).Get_ImapOutbox());
    d.reject();
  }
  TUserDialog d(User);
  d.show();
  d.cbIMAPOutbox->setChecked(true);
  d.eImapOutbox->setEditText("Drafts out");
  d.bOK->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.LastRefusal.Problem, aepNone);
  EXPECT_TRUE(Listed().count("Drafts out"));
  TAccountSettings S(*User);
  EXPECT_TRUE(S.Get_ImapOutbox());
  // A name in plain ASCII letters and spaces looks the same in the encoded form.
  EXPECT_EQ(S.GetImapOutboxUtf7Encoded(), "Drafts out");
}

// ---- Retrieval authentication

struct TFakeToken : TAbstractTokenAPI {
  // The Hardware flag is what the tests vary. The other calls give nothing or fail, so the form's
  // choice of method can rest only on HardwareAuthEnabled.
  explicit TFakeToken(bool Hardware) : fHardware(Hardware) {}
  std::unique_ptr<TTokenIdentity> StartupSelectID(HWND) override { return nullptr; }
  bool LoadMasterKey(HWND, const std::string &, TSecretBytes &) override { return false; }
  bool HardwareAuthEnabled() override { return fHardware; }
  bool fHardware;
};

class TFakeBio : public TBioApi {
public:
  // One reader at index 0, and false for the next index, which ends the enumeration.
  bool EnumReader(int Index, std::string &Name) override {
    if (Index != 0) return false;
    Name = "Reader";
    return true;
  }
  // Any reader opens, but both captures below fail: there is a library to find, yet no fingerprint
  // can be taken.
  std::intptr_t InitReader(const std::string &) override { return 1; }
  void CloseReader(std::intptr_t) override {}
  bool CaptureBIR(std::intptr_t, void *, std::size_t &) override { return false; }
  bool CaptureBIRGui(int, HWND, void *, std::size_t &) override { return false; }
};

// With biometrics on, the plain method 0 is not allowed. The form moves to method 3 when the token
// has hardware authentication and to method 2 when it has not.
TEST(ReceAuthForm, BiometricsMoveAPlainMethodToTheTokenOrCram) {
  SetBioLibrary(std::make_unique<TFakeBio>());
  for (bool hardware : {true, false}) {
    SCOPED_TRACE(hardware);
    SetTokenAPI(std::make_unique<TFakeToken>(hardware));
    TReceAuthForm f;
    f.SetMethod(0);
    f.Bio->EnableBIO = true;
    f.show();
    // OK becomes available only some time after show, once the form has finished its start, so the
    // selection is read after that.
    ASSERT_TRUE(WaitFor([&] { return f.bOK->isEnabled(); }));
    EXPECT_EQ(f.GetSelected(), hardware ? 3 : 2);
    EXPECT_FALSE(f.rbRegular->isEnabled());
    EXPECT_EQ(f.nb->currentWidget(), hardware ? f.pgIKEY : f.pgDefault);
    // Switched off, the plain methods come back; the choice stays.
    f.Bio->cbEnableBIO->click();
    EXPECT_TRUE(f.rbRegular->isEnabled());
    EXPECT_EQ(f.GetSelected(), hardware ? 3 : 2);
    f.reject();
  }
  // Both fakes are global, so they are taken out again before other tests run.
  SetBioLibrary(nullptr);
  SetTokenAPI(nullptr);
}

TEST(ReceAuthForm, AMethodWithoutAButtonComesBackUnchanged) {
  SetTokenAPI(std::make_unique<TFakeToken>(false));
  SetBioLibrary(nullptr);
  // The library setting is global too. It is cleared so that biometrics are unavailable here
  // whatever ran before.
  BioLibrarySetting().clear();
  TReceAuthForm f;
  f.SetMethod(6);
  f.Bio->BioReader = "Kept";
  f.show();
  ASSERT_TRUE(WaitFor([&] { return f.bOK->isEnabled(); }));
  // No button stands for method 6, and -1 says so. OK must then hand back the 6 it was given and
  // not this -1.
  EXPECT_EQ(f.GetSelected(), -1);
  EXPECT_FALSE(f.rbMutualCramGost->isVisible());
  EXPECT_FALSE(f.Bio->cbEnableBIO->isEnabled());
  f.bOK->click();
  EXPECT_EQ(f.Method(), 6);
  // The reader's name is kept too, although the biometric box is disabled and cannot be changed.
  EXPECT_EQ(f.Bio->BioReader, "Kept");
  SetTokenAPI(nullptr);
}

// The PKCS#11 token, counting the password actions asked of it.
struct TCountingToken : TPkcs11TokenAPI {
  bool SetAccPwd(HWND Owner, int Action, const std::string &AccountName, const std::string &TokenSernum,
                 int AFunction) override {
    // The call is counted before it is passed on, so an action that fails counts as well.
    ++Actions;
    return TPkcs11TokenAPI::SetAccPwd(Owner, Action, AccountName, TokenSernum, AFunction);
  }
  int Actions = 0;
};

class TPasswordBoxes : public token_test::TRecordingBoxes {
public:
  bool AskInput(const TInputRequest &Request, std::u16string &Answer) override {
    // Only password questions get the fixed answer. The others go to the recording base class.
    if (Request.Kind != TInputKind::Password) return TRecordingBoxes::AskInput(Request, Answer);
    Answer = u"pop-secret";
    return true;
  }
};

class ReceAuthFormOnToken : public token_test::TSoftHsmFixture {};

TEST_F(ReceAuthFormOnToken, SetPressedTwiceQuicklyActsOnce) {
  InitToken();
  SetMessageBoxPresenter(std::make_shared<TPasswordBoxes>());
  SetBioLibrary(nullptr);
  auto token = std::make_unique<TCountingToken>();
  // SetTokenAPI takes the ownership, so this pointer is valid only until the token is replaced at
  // the end of the test.
  TCountingToken *counting = token.get();
  SetTokenAPI(std::move(token));
  TReceAuthForm f;
  f.Token->AccountName = "Home";
  f.SetMethod(3);
  f.show();
  // Dirty stays set while the token controls are being brought up to date, so each step waits for
  // it to clear before it looks at the buttons.
  ASSERT_TRUE(WaitFor([&] { return f.bOK->isEnabled() && !f.Token->Dirty; }));
  ASSERT_TRUE(f.rbIKEY->isEnabled());
  f.Token->biKeyBrowse->click();
  ASSERT_FALSE(f.Token->FTokenSernum.empty());
  ASSERT_TRUE(WaitFor([&] { return !f.Token->Dirty; }));
  ASSERT_TRUE(f.Token->biKeySetPwd->isEnabled());
  f.Token->biKeySetPwd->click();
  // There is no wait between the two clicks, so the second meets the form while the first is still
  // being dealt with and must not start another action.
  f.Token->biKeySetPwd->click();
  ASSERT_TRUE(WaitFor([&] { return !f.Token->Dirty; }));
  EXPECT_EQ(counting->Actions, 1);
  // Once the account has a password on the token, setting gives way to changing it.
  EXPECT_FALSE(f.Token->biKeySetPwd->isEnabled());
  EXPECT_TRUE(f.Token->biKeyChangePwd->isEnabled());
  f.reject();
  SetTokenAPI(nullptr);
}

// ---- Dial-up login and the feed editor

TEST(AdvancedRASDlg, WithoutOverrideTheLoginIsOffAndCancelKeepsTheData) {
  TAdvancedRASDlg d;
  // The first member is the override flag. The login name is filled in even while the flag is off;
  // only the editing of it is disabled.
  d.SetData({false, u"ann", u"pw", u"home"});
  EXPECT_FALSE(d.gSpecialLogin->isEnabled());
  EXPECT_EQ(d.eUserName->text(), "ann");
  d.cbLoginOverride->click();
  EXPECT_TRUE(d.gSpecialLogin->isEnabled());
  d.eUserName->setText("bob");
  d.reject();
  // Data keeps what SetData gave it until OK, so neither the ticked box nor the new name reaches
  // it after a cancel.
  EXPECT_FALSE(d.Data().RasOverride);
  EXPECT_EQ(d.Data().Name, u"ann");
}

// The feed editor uses the same signed interval as the account window: -30 shows as 30 seconds,
// and OK without any change must write -30 again and not 30 minutes.
TEST_F(AccountWindow, FeedCheckedEverySecondsKeepsItsInterval) {
  TUser *U = Account(u"News", uptRSS);
  TAccountSettings S(*U);
  S.Set_AutoCheck(true);
  S.SetAutoCheck(-30);
  TRSSUserEditor e;
  e.SetData(U);
  EXPECT_EQ(e.eCheckTime->value(), 30);
  EXPECT_EQ(e.cbPeriodTime->currentText(), "seconds");
  EXPECT_TRUE(e.eCheckTime->isEnabled());
  e.bOK->click();
  EXPECT_EQ(S.GetAutoCheck(), -30);
  // Unticked, the interval cannot be changed.
  e.cbCheckAuto->setChecked(false);
  EXPECT_FALSE(e.cbPeriodTime->isEnabled());
}

}  // namespace
