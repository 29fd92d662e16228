/*
 * Feeds small templates to TTemplatePreviewer and checks what it shows: the text, the headers, the
 * option boxes, the attachment list and the pictures. The fixture builds a new account and a new
 * previewer for each test, and the previewer gets the account through a callback. A test sets a
 * template, in many cases after choosing a mode or handing over a message parsed by Load, and then
 * reads the widgets and accessors. The setters act at once, but a mode change posts its refresh,
 * so the event loop has to run before the result is read.
 */
#include "templates/ui/tpl_previewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTextDocument>
#include <QUrl>

#include <memory>
#include <string>

#include "foundation/messages.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/content_loader.h"
#include "model/accounts_list.h"
#include "tests/support/temp_dir.h"

namespace {

// From has a name and Reply-To is a bare address, so a reply has to combine the two. The subject
// already starts with "Re: ", which shows whether a prefix is doubled or dropped. The Message-ID
// is what replies and forwards are expected to put in References.
const char kReply[] =
    "From: John <john@example.org>\r\n"
    "Reply-To: reply@example.org\r\n"
    "To: me@example.org\r\n"
    "Subject: Re: Plans\r\n"
    "Message-ID: <m1@example.org>\r\n"
    "\r\n"
    "Body of the plans\r\n";

// Parses raw message text into the content object that SetMsgContent takes over. The stream and
// the loader live only for this call; the caller owns the result.
std::unique_ptr<TMsgContent> Load(const std::string &Raw) {
  TMemoryStream S(Raw);
  TMsgContentLoader L;
  return L.LoadFromStream(&S);
}

class TemplatePreviewerTest : public ::testing::Test {
protected:
  void SetUp() override {
    User.AfterConstruction();
    User.SetName(u"Me");
    // This is the From value that ModesFillTheHeaders expects in each mode.
    User.SetWStr(accv::FromAddr, u"Me <me@example.org>");
    P = std::make_unique<TTemplatePreviewer>();
    // The previewer calls this hook when it needs an account, and the hook stores a plain pointer
    // to the fixture's User. The hook belongs to one previewer object, so a test that replaces P
    // has to set it again.
    P->OnUserNeeded = [this] { P->User = &User; };
  }
  // Chooses a mode as the user does and lets the posted refresh run.
  void ChooseMode(int Index) {
    // Changing the index only posts the refresh. Without processEvents, Runs() and ShownText()
    // would still give the state from before the change.
    P->cbMode->setCurrentIndex(Index);
    QApplication::processEvents();
  }
  // User is declared before P, so P is destroyed first and its pointer to User stays valid for its
  // whole life.
  TUser User;
  std::unique_ptr<TTemplatePreviewer> P;
};

}  // namespace

// Runs() counts evaluations of the template, so each step below shows whether one kind of change
// causes a new run.
TEST_F(TemplatePreviewerTest, RunsAgainOnlyWhenSomethingChanged) {
  P->SetTemplate(u"Hello %OSUBJ");
  P->SetTemplate(u"Hello %OSUBJ");
  EXPECT_EQ(P->Runs(), 1) << "the same text twice runs once";
  // Without a test message %OSUBJ gives nothing, and only the literal text with its trailing space
  // is left.
  EXPECT_EQ(P->ShownText(), u"Hello ");
  ChooseMode(1);
  EXPECT_EQ(P->Runs(), 2) << "a new mode";
  P->SetMsgContent(Load(kReply));
  EXPECT_EQ(P->Runs(), 3) << "a new test message";
  // The message's subject is "Re: Plans", but %OSUBJ gives it without the reply prefix.
  EXPECT_EQ(P->ShownText(), u"Hello Plans");
  P->SetViewerProfile(7);
  EXPECT_EQ(P->Runs(), 4) << "a new viewer profile";
  // A null folder does not drop the test message; it only asks for another run. The count goes
  // from 4 to 5 while the text stays the same.
  P->SetMsg(nullptr, 0);
  EXPECT_EQ(P->Runs(), 5) << "no folder: a refresh";
  EXPECT_EQ(P->ShownText(), u"Hello Plans") << "the test message stays";
  EXPECT_EQ(P->Template(), u"Hello %OSUBJ");
  P->SetTemplate(u"Other");
  EXPECT_EQ(P->Runs(), 6);
  EXPECT_EQ(P->ShownText(), u"Other");
}

TEST_F(TemplatePreviewerTest, ModesFillTheHeaders) {
  // Mode is the index in cbMode: 0 replies, 1 starts a new message, 2 forwards. A reply has a
  // single "Re: ", so "Re: Plans" stays and "Q" becomes "Re: Q", while a forward puts "Fwd: "
  // before the whole subject. References is empty in the reply rows whose message has no
  // Message-ID.
  struct Case {
    const char *Label;
    std::string Raw;
    bool NoFromInReply;
    int Mode;
    std::u16string To, Subject, References;
  } cases[] = {
      {"reply, bare Reply-To gets the From's name", kReply, false, 0, u"John<reply@example.org>", u"Re: Plans",
       u"<m1@example.org>"},
      {"reply, the account wants the address alone", kReply, true, 0, u"reply@example.org", u"Re: Plans",
       u"<m1@example.org>"},
      {"reply, a named Reply-To stays", "From: John <john@example.org>\r\nReply-To: Desk <desk@example.org>\r\n"
                                        "Subject: Q\r\n\r\nx\r\n",
       false, 0, u"Desk <desk@example.org>", u"Re: Q", u""},
      {"reply, a From without name gives the bare address",
       "From: john@example.org\r\nReply-To: reply@example.org\r\nSubject: Q\r\n\r\nx\r\n", false, 0,
       u"reply@example.org", u"Re: Q", u""},
      {"reply without Reply-To goes to the From", "From: John <john@example.org>\r\nSubject: Q\r\n\r\nx\r\n", false,
       0, u"John <john@example.org>", u"Re: Q", u""},
      {"forward", kReply, false, 2, u"", u"Fwd: Re: Plans", u"<m1@example.org>"},
      {"new message", kReply, false, 1, u"", u"", u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    // The settings object is a temporary over User, so the value has to land in the account
    // itself. It is written for each row, true or false, because User is shared by the rows.
    TAccountSettings(User).Set_NoFromInReply(c.NoFromInReply);
    // A new previewer for each row keeps the headers, mode and message of the row before from
    // leaking into this one.
    P = std::make_unique<TTemplatePreviewer>();
    P->OnUserNeeded = [this] { P->User = &User; };
    P->cbMode->setCurrentIndex(c.Mode);
    QApplication::processEvents();
    P->SetMsgContent(Load(c.Raw));
    P->SetTemplate(u"%OFROMNAME wrote");
    EXPECT_EQ(P->HeaderValue(u"To"), c.To);
    EXPECT_EQ(P->HeaderValue(u"Subject"), c.Subject);
    EXPECT_EQ(P->HeaderValue(u"References"), c.References);
    // From comes from the account in each mode, not from the message that is answered.
    EXPECT_EQ(P->HeaderValue(u"From"), u"Me <me@example.org>");
  }
}

TEST_F(TemplatePreviewerTest, TheTemplateWritesItsHeadersBack) {
  // A new message starts with an empty To, so the addresses checked below can come only from the
  // template's own macros.
  ChooseMode(1);
  P->SetMsgContent(Load(kReply));
  P->SetTemplate(u"%TO=\"other@example.org\"%CC=\"cc@example.org\"text");
  EXPECT_EQ(P->HeaderValue(u"To"), u"other@example.org");
  EXPECT_EQ(P->HeaderValue(u"CC"), u"cc@example.org");
  // The header macros are used up and leave no trace in the text.
  EXPECT_EQ(P->ShownText(), u"text");
}

TEST_F(TemplatePreviewerTest, OptionsShowWhatTheTemplateAsked) {
  // A partially checked box means that the template says nothing about that option. The three
  // PGP/MIME radio buttons have no such state, so there "nothing said" shows as none of them being
  // checked.
  struct Case {
    const char *Label;
    std::u16string Template;
    bool Auto, On, Off;
    Qt::CheckState Rrq, UsePgp, Sign;
    const char *Priority;
  } cases[] = {
      {"PGP/MIME on", u"%PGPMIME", false, true, false, Qt::PartiallyChecked, Qt::PartiallyChecked,
       Qt::PartiallyChecked, "No change"},
      {"clear-signed is off", u"%CLEARSIGN", false, false, true, Qt::PartiallyChecked, Qt::PartiallyChecked,
       Qt::PartiallyChecked, "No change"},
      {"automatic", u"%AUTOPGPMIME", true, false, false, Qt::PartiallyChecked, Qt::PartiallyChecked,
       Qt::PartiallyChecked, "No change"},
      {"neither leaves the three unchecked", u"plain", false, false, false, Qt::PartiallyChecked,
       Qt::PartiallyChecked, Qt::PartiallyChecked, "No change"},
      {"check boxes and priority", u"%RCPTCONFIRM%NOUSEPGP%PRIORITY(high)", false, false, false, Qt::Checked,
       Qt::Unchecked, Qt::PartiallyChecked, "High"},
  };
  // One previewer serves all rows, so each row also shows that the options of the row before were
  // reset. For example, "plain" follows %AUTOPGPMIME and must clear the automatic button.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    P->SetTemplate(c.Template);
    EXPECT_EQ(P->cbPGPMIMEauto->isChecked(), c.Auto);
    EXPECT_EQ(P->cbPGPMIMEon->isChecked(), c.On);
    EXPECT_EQ(P->cbPGPMIMEoff->isChecked(), c.Off);
    EXPECT_EQ(P->cbRRQ->checkState(), c.Rrq);
    EXPECT_EQ(P->cbUsePGP->checkState(), c.UsePgp);
    EXPECT_EQ(P->cbSign->checkState(), c.Sign);
    EXPECT_EQ(P->cbPriority->currentText().toStdString(), c.Priority);
    // Index 0 is the "No change" entry; no template in the table names an account.
    EXPECT_EQ(P->cbUser->currentIndex(), 0);
  }
}

TEST_F(TemplatePreviewerTest, CopyAsMacros) {
  // A template without macros leaves the options at "no change", so the macros expected below come
  // only from the values set by hand.
  P->SetTemplate(u"x");
  P->cbPriority->setCurrentIndex(2);
  P->cbRRQ->setCheckState(Qt::Checked);
  P->cbUsePGP->setCheckState(Qt::Unchecked);
  // A checked box writes its macro, an unchecked one the "No" form, and a partially checked one
  // nothing. The priority comes before the check boxes.
  EXPECT_EQ(P->OptionsAsMacros(), u"%Priority=\"High\"%RcptConfirm%NoUsePGP");
  P->bCopy->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdU16String(), u"%Priority=\"High\"%RcptConfirm%NoUsePGP");

  // A line that would pass 60 characters goes on after "%-" and a line break.
  P->cbPriority->setCurrentIndex(0);
  for (QCheckBox *B : {P->cbRRQ, P->cbRCR, P->cbSign, P->cbEncrypt, P->cbUseSMIME, P->cbUsePGP, P->cbSplit})
    B->setCheckState(Qt::Checked);
  P->cbPGPMIMEoff->setChecked(true);
  // The first four macros take 12 + 12 + 13 + 16 = 53 characters. "%UseSMIME" has 9 and would make
  // 62, so the break comes before it. The remaining four take 32 and fit on the second line.
  EXPECT_EQ(P->OptionsAsMacros(),
            u"%RcptConfirm%ReadConfirm%SignComplete%EncryptComplete%-\n%UseSMIME%UsePGP%Split%NoPGPMime");
  // An account name with a double quote is written with it doubled.
  P->cbUser->addItem(QStringLiteral("Ann \"A\""));
  // addItem appends, so the new account is the last entry.
  P->cbUser->setCurrentIndex(P->cbUser->count() - 1);
  for (QCheckBox *B : {P->cbRRQ, P->cbRCR, P->cbSign, P->cbEncrypt, P->cbUseSMIME, P->cbUsePGP, P->cbSplit})
    B->setCheckState(Qt::PartiallyChecked);
  // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted for
  // a moment to get back to "none chosen".
  P->gPGPMIME->setExclusive(false);
  P->cbPGPMIMEoff->setChecked(false);
  P->gPGPMIME->setExclusive(true);
  // Each inner quote becomes two. The name ends in a quote, so its doubled quote and the closing
  // one stand as three in a row.
  EXPECT_EQ(P->OptionsAsMacros(), u"%Account=\"Ann \"\"A\"\"\"");
}

TEST_F(TemplatePreviewerTest, VCardsShowInTheAttachmentPane) {
  // The names in brackets are split at commas, trimmed and listed in sorted order. Detaching
  // ignores case, so "ann" removes "Ann", and a name that is not attached, such as "nobody",
  // changes nothing.
  struct Case {
    const char *Label;
    std::u16string Template;
    std::vector<std::string> Items;
  } cases[] = {
      {"own vCard", u"%ATTACHVCARD", {"Own vCard"}},
      {"nothing attached hides the pane", u"plain", {}},
      {"named vCards, sorted", u"%ATTACHVCARD(zed, Ann)", {"vCard of <Ann>", "vCard of <zed>"}},
      {"detached again", u"%ATTACHVCARD(zed,Ann)%DETACHVCARD(ann,nobody)", {"vCard of <zed>"}},
      {"own vCard dropped", u"%ATTACHVCARD%DONTATTACHVCARD", {}},
  };
  P->resize(600, 600);
  P->show();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    P->SetTemplate(c.Template);
    std::vector<std::string> Items;
    for (int i = 0; i < P->lvFiles->count(); ++i) Items.push_back(P->lvFiles->item(i)->text().toStdString());
    EXPECT_EQ(Items, c.Items);
    EXPECT_EQ(P->pnFiles->isHidden(), c.Items.empty());
    // handle(1) is the grip in front of the splitter's second widget. It is checked apart from the
    // pane because it is a widget of its own.
    EXPECT_EQ(P->pnSplit->handle(1)->isHidden(), c.Items.empty()) << "the splitter goes with the pane";
  }
}

TEST_F(TemplatePreviewerTest, PicturesComeOnlyFromThePartsAndTheTemplate) {
  TTempDir Dir;
  const QString Named = QString::fromStdString(Dir.Path()) + QStringLiteral("/named.png");
  const QString Other = QString::fromStdString(Dir.Path()) + QStringLiteral("/other.png");
  for (const QString &F : {Named, Other}) {
    QFile W(F);
    ASSERT_TRUE(W.open(QIODevice::WriteOnly));
    // The two files hold different bytes, so a result tells which file was read.
    W.write(F == Named ? "NAMED" : "OTHER");
  }
  // The original's HTML names a file too; it is not served.
  const std::string Raw =
      "From: John <john@example.org>\r\nSubject: Pics\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/html\r\n\r\n<html><body><img src=\"" +
      Other.toStdString() +
      "\"><img src=\"cid:logo1\"></body></html>\r\n"
      "--b\r\nContent-Type: image/png\r\nContent-ID: <logo1>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "TE9HTw==\r\n--b--\r\n";
  P->SetMsgContent(Load(Raw));
  // The template itself names only named.png. %TEXT brings in the original's HTML, and with it the
  // path of other.png and the cid: reference.
  P->SetTemplate(u"<HTML><body><img src=\"" + Named.toStdU16String() + u"\">%TEXT</body></HTML>");
  // ASSERT ends the test here if there is no HTML view, before the pointer is used below.
  ASSERT_NE(P->eHtmlText, nullptr);
  EXPECT_FALSE(P->eHtmlText->isHidden());
  // A file is served only if its exact name stands in the template. Both files are in one folder,
  // so "named.png/../other.png" would reach an existing file if the name were merely compared by
  // its beginning. Refused names give empty data.
  struct Case {
    const char *Label;
    QString Name;
    QByteArray Data;
  } cases[] = {
      {"a file the template names", Named, "NAMED"},
      {"a file only the original names", Other, ""},
      {"the test message's part", QStringLiteral("cid:logo1"), "LOGO"},
      {"a remote picture", QStringLiteral("http://127.0.0.1:9/x.png"), ""},
      {"a path that steps outside", Named + QStringLiteral("/../other.png"), ""},
      {"a longer name that starts like a named one", Named + QStringLiteral(".bak"), ""},
  };
  // The name ends in .bmp, but the bytes are expected to start with the PNG signature.
  EXPECT_TRUE(P->ImageData(QStringLiteral("htm_noimage.bmp")).startsWith("\x89PNG")) << "the built-in picture";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(P->ImageData(c.Name), c.Data);
  }
  // The view asks the previewer and reads no file by itself.
  auto Asked = [&](const QString &Src) {
    // The callback answers through these variables. A stream it sets belongs to the caller, hence
    // the unique_ptr; a null stream means no picture and ends up as an empty byte array.
    TStream *Stream = nullptr;
    std::u16string Name;
    void *Task = nullptr;
    P->eHtmlText->Viewer().FOnImageRequest(nullptr, Src.toStdU16String(), Stream, Name, Task, 1, 0);
    std::unique_ptr<TStream> Owned(Stream);
    std::string Bytes(Owned ? static_cast<std::size_t>(Owned->GetSize()) : 0, '\0');
    if (Owned) Owned->Read(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    return QByteArray::fromStdString(Bytes);
  };
  // The view may pass a file URL or a plain path, and both forms have to get the same answer.
  EXPECT_EQ(Asked(QUrl::fromLocalFile(Other).toString()), QByteArray());
  EXPECT_EQ(Asked(Other), QByteArray());
  EXPECT_EQ(Asked(Named), QByteArray("NAMED"));
  EXPECT_EQ(Asked(QUrl::fromLocalFile(Named).toString()), QByteArray("NAMED"));

  // A plain template hides the HTML view again.
  P->SetTemplate(u"plain");
  EXPECT_TRUE(P->eHtmlText->isHidden());
  EXPECT_EQ(P->ShownText(), u"plain");
}

TEST_F(TemplatePreviewerTest, AccountAndCharsetBoxesFollowTheTemplate) {
  TUser Second, Locked;
  for (auto [U, Name] : {std::pair{&Second, u"Second"}, std::pair{&Locked, u"Locked"}}) {
    U->AfterConstruction();
    U->SetName(Name);
  }
  // The password flag decides who is offered: Locked has it false and must be missing from the
  // box.
  Locked.SetOKPassword(false);
  Second.SetOKPassword(true);
  User.SetOKPassword(true);
  // The list is shared by the whole program and holds plain pointers, two of them to local
  // variables of this test.
  UsersList() = {&User, &Locked, &Second};
  // An unknown character set leaves the box on its empty entry, so it writes no macro either. The
  // macros are read from the boxes, which shows the way from template to boxes and back.
  struct Case {
    const char *Label;
    std::u16string Template;
    std::string Account, Charset;
    std::u16string Macros;
  } cases[] = {
      {"another account and a character set", u"%ACCOUNT=\"Second\"%CHARSET=\"utf-8\"", "Second", "utf-8",
       u"%Account=\"Second\"%Charset=\"utf-8\""},
      {"nothing changed", u"plain", "No change", "", u""},
      {"an unknown character set", u"%CHARSET=\"no-such-set\"", "No change", "", u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    P->SetTemplate(c.Template);
    EXPECT_EQ(P->cbUser->currentText().toStdString(), c.Account);
    EXPECT_EQ(P->cbCharset->currentData().toString().toStdString(), c.Charset);
    EXPECT_EQ(P->OptionsAsMacros(), c.Macros);
  }
  QStringList Listed;
  for (int i = 0; i < P->cbUser->count(); ++i) Listed << P->cbUser->itemText(i);
  // "No change" comes first, then the accounts in the order of the list without the locked one.
  EXPECT_EQ(Listed, QStringList({QStringLiteral("No change"), QStringLiteral("Me"), QStringLiteral("Second")}))
      << "a locked account is not offered";
  // Second and Locked are destroyed when the test returns, so the pointers have to leave the
  // shared list before that.
  UsersList().clear();
}

TEST_F(TemplatePreviewerTest, HtmlTemplatesTakeTheOriginalsHtml) {
  const std::string Raw =
      "From: John <john@example.org>\r\nSubject: Rich\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>Hello <b>there</b></p></body></html>\r\n";
  P->SetMsgContent(Load(Raw));
  // The body has three sources: fixed text, the original's HTML through %TEXT, and the sender's
  // name.
  P->SetTemplate(u"<HTML><body><p>Above</p>%TEXT<p>%OFROMNAME</p></body></HTML>");
  ASSERT_NE(P->eHtmlText, nullptr);
  const std::u16string Shown = P->ShownText();
  EXPECT_NE(Shown.find(u"Above"), std::u16string::npos) << QString::fromStdU16String(Shown).toStdString();
  // "there" is bold in the original. Finding "Hello there" in one piece shows that the markup was
  // taken as HTML and not shown as text.
  EXPECT_NE(Shown.find(u"Hello there"), std::u16string::npos) << QString::fromStdU16String(Shown).toStdString();
  EXPECT_NE(Shown.find(u"John"), std::u16string::npos);
  EXPECT_EQ(Shown.find(u'\x02'), std::u16string::npos) << "no placeholder is left";
  // An HTML template shows only the HTML view; the plain text box is hidden.
  EXPECT_TRUE(P->eText->isHidden());
}
