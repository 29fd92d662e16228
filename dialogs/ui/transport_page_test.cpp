// The servers of an account in its properties window: the port each
// connection mode shows, a change of kind, the EWS certificate checks, the
// password that is asked each time, the protocol logs, the window of one
// SMTP server, the list of servers and the choice of the current one
// "On-The-Go".

#include "dialogs/ui/transport_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QStackedWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "dialogs/ui/account_window_test_support.h"
#include "dialogs/ui/ras_protocol_dialogs.h"
#include "dialogs/ui/rece_auth_form.h"
#include "dialogs/ui/smtp_servers_dialogs.h"
#include "dialogs/ui/user_dialog.h"
#include "foundation/files_paths.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "net/http/http_test_support.h"
#include "net/ui/smtp_auth_options.h"
#include "net/ui/token_auth_controls.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

class AccountServers : public AccountWindow {
protected:
  // An account with its servers and logon.
  TUser *Account(const std::u16string &Name, TUserProtocolType T) {
    // The qualified name is required: a bare Account here would call this same method without end.
    // Because this method hides the base one, the tests below get an account that already has both
    // hosts, a user and a password.
    TUser *U = AccountWindow::Account(Name, T);
    TAccountSettings S(*U);
    S.SetReceiveHost(u"mail.example.test");
    S.SetSmtp(u"smtp.example.test");
    S.SetReceiveUser(u"tess");
    S.SetReceivePassword(u"secret");
    AccountFiles(*U).StoreChanges();
    return U;
  }
  // An account with servers A and B ("a.test", "b.test") on its list.
  TUser *WithServers(const std::u16string &Name) {
    TUser *U = Account(Name, uptPop);
    TSmtpServerList list;
    // Both entries start from the account's own sending fields, so they differ from each other
    // just in host and user: a.test goes with user-a.test and b.test with user-b.test. Later tests
    // recognise the servers by these users.
    for (const char16_t *host : {u"a.test", u"b.test"}) {
      TSendingFields f = SendingFieldsOf(*U);
      f.Smtp = host;
      f.SMTPAuth = true;
      f.SpecSMTP = true;
      f.User = std::u16string(u"user-") + host;
      list.push_back(SmtpServerFromFields(f));
    }
    SetSMTPServers(*U, &list);
    return U;
  }
};

// Connection index 0 shows the plain port and index 2 the TLS port, and the edit has to remember
// both while it shows one. The trace is 25, typed over as 2525, then 465 for TLS, then 2525 again
// on the way back.
TEST_F(AccountServers, EachConnectionModeShowsItsPort) {
  TUser *U = Account(u"Work", uptPop);
  TAccountSettings S(*U);
  S.SetPort_Smtp(25);
  S.SetPort_Smtp_TLS(465);
  TUserDialog d(U);
  TTransportPage &t = *d.Transport;
  EXPECT_EQ(t.eSendPort->text(), "25");
  t.eSendPort->clear();
  // Typed key by key, because setText would go past the filtering of keystrokes that this test is
  // about.
  QTest::keyClicks(t.eSendPort, "2525");
  t.cbSendConnection->setCurrentIndex(2);
  EXPECT_EQ(t.eSendPort->text(), "465");
  t.cbSendConnection->setCurrentIndex(0);
  EXPECT_EQ(t.eSendPort->text(), "2525");
  // A letter is refused; more than five digits do not fit.
  QTest::keyClicks(t.eSendPort, "x9");
  EXPECT_EQ(t.eSendPort->text(), "25259");
  QTest::keyClicks(t.eSendPort, "1");
  EXPECT_EQ(t.eSendPort->text(), "25259");
  // OK stores the port of the mode that is not shown as well: 465 is hidden behind the plain
  // connection at this moment and still has to come back unchanged.
  d.bOK->click();
  EXPECT_EQ(S.GetPort_Smtp(), 25259);
  EXPECT_EQ(S.GetPort_Smtp_TLS(), 465);

  // An IMAP account keeps its own pair of ports. None is set here, so the TLS connection starts at
  // 993, and editing it to 9993 must leave the plain port at 143.
  TUser *I = Account(u"Imap", uptIMAP);
  TAccountSettings(*I).SetConnRece(2);
  TUserDialog di(I);
  EXPECT_EQ(di.Transport->eRecePort->text(), "993");
  di.Transport->eRecePort->clear();
  QTest::keyClicks(di.Transport->eRecePort, "9993");
  di.bOK->click();
  EXPECT_EQ(TAccountSettings(*I).GetPort_Imap_TLS(), 9993);
  EXPECT_EQ(TAccountSettings(*I).GetPort_Imap(), 143);
}

TEST_F(AccountServers, AnExchangeAccountChangedToPop3StoresTheTransportPage) {
  TUser *U = Account(u"Office", uptExchange);
  TUserDialog d(U);
  d.ShowPage(apTransport);
  // The node selected in the tree is still Transport, but for an Exchange account the sheet behind
  // it is the Exchange one. The two numbers therefore differ here and agree again after the change
  // to POP3.
  EXPECT_EQ(d.Book->currentIndex(), asExchange);
  // The field belongs to the sheet that is not showing yet. Its text must survive the change of
  // protocol, and the blanks around it must be gone once stored.
  d.Transport->ePop->setText("  pop.example.test ");
  d.ePopUser->setText("tim");
  // Queued before the click, because the click blocks in the chooser's modal loop and the timer
  // can fire only inside that loop.
  QTimer::singleShot(0, [] {
    auto *f = qobject_cast<TChangeProtocolForm *>(QApplication::activeModalWidget());
    ASSERT_NE(f, nullptr);
    f->SetChosen(f->ProtoIndexPOP3);
    f->accept();
  });
  d.Transport->bExchangeChangeProto->click();
  EXPECT_EQ(d.CurrentPage(), apTransport);
  EXPECT_EQ(d.Book->currentIndex(), apTransport);
  d.bOK->click();
  EXPECT_EQ(U->ProtocolType(), uptPop);
  EXPECT_EQ(TAccountSettings(*U).GetReceiveHost(), u"pop.example.test");
  EXPECT_EQ(TAccountSettings(*U).GetReceiveUser(), u"tim");
}

TEST_F(AccountServers, EwsCertificateChecksAreShownAndStored) {
  // Back is what OK writes after the window was merely opened. Stored 12 shows the name and expiry
  // boxes checked and returns as 13, 1 shows all three boxes clear and stays 1, and 0 shows the
  // skip box checked and stays 0.
  const struct {
    std::int32_t Stored;
    bool Skip, NoName, NoExpiry;
    std::int32_t Back;
  } cases[] = {{12, false, true, true, 13}, {1, false, false, false, 1}, {0, true, false, false, 0}};
  TUser *U = Account(u"Ews", uptEws);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Stored);
    U->SetInt(kEwsSslFlags, c.Stored);
    TUserDialog d(U);
    TTransportPage &t = *d.Transport;
    EXPECT_EQ(t.cbSkipCertChecks->isChecked(), c.Skip);
    EXPECT_EQ(t.cbNoCommonName->isChecked(), c.NoName);
    EXPECT_EQ(t.cbNoExpiration->isChecked(), c.NoExpiry);
    // Skipping the checks altogether leaves nothing for the narrower exceptions to refine, so they
    // are disabled while that box is checked.
    EXPECT_EQ(t.cbNoCommonName->isEnabled(), !c.Skip);
    EXPECT_TRUE(t.gbSend->isHidden());
    EXPECT_TRUE(t.eRecePort->isHidden());
    EXPECT_TRUE(d.eTimeout->isHidden());
    d.bOK->click();
    EXPECT_EQ(U->GetInt(kEwsSslFlags), c.Back);
  }
}

TEST_F(AccountServers, EwsTestNowFillsTheEndpointOrSaysTryAgain) {
  THttpPeer peer;
  const QString answering = QStringLiteral("http://127.0.0.1:%1/echo").arg(peer.Port);
  TUser *U = Account(u"Ews", uptEws);
  TUserDialog d(U);
  TTransportPage &t = *d.Transport;
  d.ePopUser->setText(QStringLiteral("tess@ews.test"));
  d.ePopPsw->setText(QStringLiteral("s3cret"));
  const QString caption = t.lPop->text();
  // Runs one search to its end. Both event queues are pumped, since the answer may need either,
  // and 20 seconds bound the wait. The ASSERT leaves just the lambda, so the test itself goes on
  // after a timeout.
  auto test = [&](const QString &Server) {
    t.ePop->setText(Server);
    t.bTestEws->click();
    EXPECT_FALSE(t.ServerSearchAnimate->isHidden());
    QElapsedTimer timer;
    timer.start();
    while (t.EwsTestRunning() && timer.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      ProcessMessages();
    }
    ASSERT_FALSE(t.EwsTestRunning());
    EXPECT_TRUE(t.ServerSearchAnimate->isHidden());
  };
  // Nobody listens: the label says so and the typed server stays.
  test(QStringLiteral("https://127.0.0.1:1/ews/exchange.asmx"));
  EXPECT_TRUE(t.lPop->text().contains(QStringLiteral("Error. Try again"))) << t.lPop->text().toStdString();
  EXPECT_EQ(t.ePop->text(), QStringLiteral("https://127.0.0.1:1/ews/exchange.asmx"));
  // The next test puts the caption back; the endpoint that answers is kept.
  test(answering);
  EXPECT_EQ(t.lPop->text(), caption);
  EXPECT_EQ(t.ePop->text(), answering);
  EXPECT_TRUE(t.DebugDiscoverMemo->isHidden());
  const std::string log = peer.Log();
  EXPECT_NE(log.find("/echo"), std::string::npos) << log;
  // The clear-text box was not checked, so the request to the plain http endpoint must carry no
  // logon. The first letter is left out of the search so that both spellings, "Authorization" and
  // "authorization", are found.
  EXPECT_EQ(log.find("uthorization"), std::string::npos) << log;
}

TEST_F(AccountServers, APasswordAskedAtEachLogonIsNotStored) {
  TUser *U = Account(u"Work", uptPop);
  TUserDialog d(U);
  // Queued first for the same reason as any modal answer: EditReceiveAuth returns only after its
  // form has been closed.
  QTimer::singleShot(0, [] {
    auto *f = qobject_cast<TReceAuthForm *>(QApplication::activeModalWidget());
    ASSERT_NE(f, nullptr);
    f->cbPromptPwd->setChecked(true);
    f->accept();
  });
  d.EditReceiveAuth();
  EXPECT_FALSE(d.ePopPsw->isEnabled());
  d.bOK->click();
  TAccountSettings S(*U);
  EXPECT_TRUE(S.Get_AskReceivePassword());
  // The account began with the password "secret", so an empty value here proves that OK removed
  // the stored one and did not merely skip it.
  EXPECT_EQ(S.GetReceivePassword(), u"");
  EXPECT_TRUE(S.GetNewPassword());
}

TEST_F(AccountServers, ProtocolLogsAreWrittenOnlyWhenChanged) {
  for (TUserProtocolType kind : {uptPop, uptIMAP}) {
    const std::string section = kind == uptPop ? "POP" : "IMAP";
    SCOPED_TRACE(section);
    TUser *U = Account(Utf8ToUtf16(section), kind);
    const std::u16string ini = U->DirExpanded() + GetProtocolIniFileName();
    {
      // Opening the window and pressing OK without touching the logging must not create the
      // protocol settings file at all.
      TUserDialog d(U);
      d.bOK->click();
    }
    EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(ini)));
    TUserDialog d(U);
    TTransportPage &t = *d.Transport;
    EXPECT_FALSE(t.eRetrieveLogFile->isEnabled());
    t.cbRetrievalLogging->setChecked(true);
    EXPECT_TRUE(t.btnRetrievalLogFile->isEnabled());
    std::u16string folder;
    // Stands in for the file dialog. It notes the folder the page proposes and answers with
    // trace.log in it, so the two stored paths below can be predicted.
    t.ChooseLogFile = [&](QWidget *, const std::u16string &Folder) {
      folder = Folder;
      return Folder + u"trace.log";
    };
    t.btnRetrievalLogFile->click();
    EXPECT_EQ(folder, GetDefaultMailDir());
    d.bOK->click();
    TBigIniFile file(ini, IsStoreEncrypted());
    EXPECT_TRUE(file.ReadBool(section, "Logging", false));
    // The chosen file is stored twice: once relative to the mail directory through the %WDIR%
    // macro, and once as the full path.
    EXPECT_EQ(file.ReadStringU(section, "Log Relative", u""), u"%WDIR%/trace.log");
    EXPECT_EQ(file.ReadStringU(section, "Log", u""), GetDefaultMailDir() + u"trace.log");
    // The default passed is true, so false can only come from a written entry: once the file is
    // written, the untouched sending log is recorded as off too.
    EXPECT_FALSE(file.ReadBool("SMTP", "Logging", true));
  }
}

TEST_F(AccountServers, ServerWindowKeepsBothPorts) {
  TSmtpServer s;
  s.SetServer(u"smtp.example.test");
  s.SetConnectionType(2);
  s.SetPort(25);
  s.SetPortTLS(465);
  s.SetAuthType(0);
  s.SetUseAuth(true);
  TSmtpCfgForm f;
  f.SetServer(s);
  // The server has both ports, 25 and 465, and connection type 2 selects the second one for
  // display. The radio buttons then swap the two without losing what was typed for the hidden one.
  EXPECT_EQ(f.ePort->text(), "465");
  EXPECT_TRUE(f.Auth->rbMailRetrievalSettings->isChecked());
  f.rbNormal->click();
  EXPECT_EQ(f.ePort->text(), "25");
  f.ePort->clear();
  QTest::keyClicks(f.ePort, "2525");
  f.rbTLS->click();
  EXPECT_EQ(f.ePort->text(), "465");
  // STARTTLS shows the regular port, as a plain connection does.
  f.rbStartTLS->click();
  EXPECT_EQ(f.ePort->text(), "2525");
  // Back to TLS before reading, so that GetServer has to return 2525 from the port that is not
  // shown and 465 from the edit.
  f.rbTLS->click();
  f.GetServer(s);
  EXPECT_EQ(s.Port(), 2525);
  EXPECT_EQ(s.PortTLS(), 465);
  EXPECT_EQ(s.ConnectionType(), 2);
  // The authentication type went in as 0 and comes out as 2, although the retrieval settings
  // button was not touched in between.
  EXPECT_EQ(s.AuthType(), 2);
  // An empty port with TLS is the dedicated port's default.
  f.ePort->clear();
  // GetServer does more than read: for an empty TLS port it stores 465 and also puts that number
  // into the edit.
  f.GetServer(s);
  EXPECT_EQ(s.PortTLS(), 465);
  EXPECT_EQ(f.ePort->text(), "465");
  // Without authentication the whole group is disabled.
  f.Auth->cbSMTPAuth->click();
  EXPECT_FALSE(f.Auth->cbSMTPAuth->isChecked());
  EXPECT_FALSE(f.Auth->gbSMTPauth->isEnabled());
  EXPECT_FALSE(f.Auth->rbSpecificSettings->isEnabled());
}

TEST_F(AccountServers, ServerListAddsEditsMovesAndForgetsOnCancel) {
  TUser *U = WithServers(u"Work");
  // Takes the servers out of the loaded result into a local list. That list serves as the control:
  // after the form is gone it must still hold its two servers.
  TSmtpServerList list = std::move(*GetSMTPServers(*U));
  {
    // Two added and cancelled: nothing reaches the list (and both are freed).
    TMultiSmtpForm f;
    f.SetUser(U);
    f.SetServers(list);
    int n = 0;
    // Replaces the modal server window. The counter gives the additions distinct names, new1.test
    // and new2.test, so the question asked on removal shows which one is selected.
    f.RunServerForm = [&](TSmtpCfgForm &F) {
      // The token logons of the server window are the account's.
      EXPECT_EQ(F.Auth->Token->AccountName, "Work");
      F.eServer->setText(QString("new%1.test").arg(++n));
      return true;
    };
    f.AddServer();
    f.AddServer();
    EXPECT_EQ(f.Rows().size(), 4u);
    // Rows count from 0, so the second addition to a list of two sits at 3 and is the selected
    // one. After its removal the selection falls back to 2, the new last row.
    EXPECT_EQ(f.Selected(), 3);
    // Removing asks first; an added server goes at once.
    f.RemoveServer();
    ASSERT_FALSE(fBoxes->Texts.empty());
    EXPECT_EQ(fBoxes->Texts.back(), u"OK to delete the server new2.test?");
    EXPECT_EQ(f.Rows().size(), 3u);
    EXPECT_EQ(f.Selected(), 2);
  }
  EXPECT_EQ(list.size(), 2u);
  // Down on the first, then the account window's OK stores the order.
  TUserDialog d(U);
  TTransportPage &t = *d.Transport;
  // The account's single server, smtp.example.test, is not on the list of a.test and b.test, so
  // ticking the box appends it. That is why three servers are stored at the end.
  t.cbMultiSMTP->click();
  t.RunServerList = [](TMultiSmtpForm &F) {
    F.Select(0);
    F.bDown->click();
    EXPECT_EQ(F.Selected(), 1);
    return true;
  };
  t.bMultiSmtp->click();
  QApplication::processEvents();
  d.bOK->click();
  auto stored = GetSMTPServers(*U);
  ASSERT_EQ(stored->size(), 3u);
  EXPECT_EQ((*stored)[0]->Server(), u"b.test");
  EXPECT_EQ((*stored)[1]->Server(), u"a.test");
  EXPECT_EQ((*stored)[2]->Server(), u"smtp.example.test");
}

TEST_F(AccountServers, TickingOnTheGoSelectsOrAddsTheSingleServer) {
  // The list holds the single server: it is chosen and none is added.
  {
    TUser *U = WithServers(u"Work");
    TAccountSettings S(*U);
    // Host, authentication and user are set to match the second entry, so the page has to
    // recognise the single server at index 1 instead of adding a third row.
    S.SetSmtp(u"b.test");
    S.Set_SMTPAuth(true);
    S.Set_SpecSMTP(true);
    S.SetSA_SMTP_User(u"user-b.test");
    TUserDialog d(U);
    d.Transport->cbMultiSMTP->click();
    EXPECT_EQ(d.Transport->cbSMTP->count(), 2);
    EXPECT_EQ(d.Transport->cbSMTP->currentIndex(), 1);
  }
  // An empty list gets the single server first.
  {
    TUser *U = Account(u"Home", uptPop);
    TUserDialog d(U);
    d.Transport->cbMultiSMTP->click();
    // With no list to search, the single server becomes its first entry, and the combo box takes
    // the place of the plain host edit.
    ASSERT_EQ(d.Transport->cbSMTP->count(), 1);
    EXPECT_TRUE(d.Transport->cbSMTP->itemText(0).startsWith("smtp.example.test/"));
    EXPECT_FALSE(d.Transport->cbSMTP->isHidden());
    EXPECT_TRUE(d.Transport->eSMTP->isHidden());
    EXPECT_TRUE(d.Transport->bMultiSmtp->isEnabled());
    d.bOK->click();
    ASSERT_EQ(GetSMTPServers(*U)->size(), 1u);
    EXPECT_TRUE(U->GetBool(accs::ExtraSmtpInUse));
  }
}

TEST_F(AccountServers, SwitchingServersKeepsTheirAuthenticationEdits) {
  TUser *U = WithServers(u"Work");
  U->SetBool(accs::ExtraSmtpInUse, true);
  U->SetInt(accs::ExtraSmtpIndex, 7);
  TUserDialog d(U);
  TTransportPage &t = *d.Transport;
  // A stored index beyond the list chooses the last server.
  EXPECT_EQ(t.cbSMTP->currentIndex(), 1);
  // Setting the index from code does not count as a user's choice for a combo box, so the handler
  // of the choice is called by hand.
  auto choose = [&](int At) {
    t.cbSMTP->setCurrentIndex(At);
    t.SmtpServerSelected();
  };
  choose(0);
  // Returning true accepts the edit and false cancels it. The later two answers return false
  // because they are there to look at the fields, not to change them.
  t.RunSendAuth = [](TSMTPAdvancedOptions &F) {
    EXPECT_EQ(F.eSpecUser->text(), "user-a.test");
    F.eSpecUser->setText("alice");
    F.cbSpecMD5->setChecked(true);
    return true;
  };
  t.bSendAuth->click();
  choose(1);
  t.RunSendAuth = [](TSMTPAdvancedOptions &F) {
    EXPECT_EQ(F.eSpecUser->text(), "user-b.test");
    EXPECT_FALSE(F.cbSpecMD5->isChecked());
    return false;
  };
  t.bSendAuth->click();
  // Back on the first server, its fields must show "alice" and the checked box again, although the
  // second server's values were on the page in between.
  choose(0);
  t.RunSendAuth = [](TSMTPAdvancedOptions &F) {
    EXPECT_EQ(F.eSpecUser->text(), "alice");
    EXPECT_TRUE(F.cbSpecMD5->isChecked());
    return false;
  };
  t.bSendAuth->click();
  d.bOK->click();
  EXPECT_EQ(U->GetInt(accs::ExtraSmtpIndex), 0);
  TAccountSettings S(*U);
  // The server chosen at OK is also written as the account's single sending server, and the edited
  // user lands both there and in the server's entry on the list.
  EXPECT_EQ(S.GetSmtp(), u"a.test");
  EXPECT_EQ(S.GetSA_SMTP_User(), u"alice");
  EXPECT_TRUE(S.Get_SMTPAuth());
  EXPECT_EQ((*GetSMTPServers(*U))[0]->AuthUser(), u"alice");
}

}  // namespace
