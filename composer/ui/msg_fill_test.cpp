// The message editor filled as the message actions, the templates, the
// attachment commands and the editor requests fill it: a reply made by the
// "reply" action on a stored message of the shared test data, reply to all,
// edits as new and forwards; the template following the To field, quick
// templates and cookies; attachments by dialog, drop and deletion; body
// editor kinds; and editor requests.

#include "composer/ui/msg_fill.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QSplitter>
#include <QPointer>

#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <sys/stat.h>

#include "composer/editor_address_book.h"
#include "composer/header_fields.h"
#include "composer/msg_fill.h"
#include "composer/ui/editor_calls.h"
#include "composer/ui/editor_picture_content.h"
#include "composer/ui/msg_editor.h"
#include "widgets/ui/drag_drop_qt.h"
#include "texteditor/ui/dizezad_widget.h"
#include "texteditor/text_transfer.h"
#include "viewer/parts/attach_openers.h"
#include "composer/ui/header_grid.h"
#include "composer/ui/header_field_editor.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/editor_sections.h"
#include "config/workplace_settings.h"
#include "widgets/ui/vista_status_bar.h"
#include "widgets/drag_drop.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "model/account_files.h"
#include "model/attachment_files.h"
#include "model/account_settings.h"
#include "model/content_loader.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/properties.h"
#include "uidef/model/property_manager.h"

namespace {

// Comparisons go through UTF-8 so that both sides are byte strings, which gtest prints readably
// when an expectation fails.
std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

// Binary mode keeps CR LF pairs and arbitrary bytes as they are on disk. No stream state is
// checked, so a path that can't be opened yields an empty string, not an error.
std::string ReadFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A body editor of another kind that records what the window asks of it.
class TRecordingBody : public TEditCtl {
public:
  // Kind is the number the window passed to the CreateBodyEditor hook. Tests read it back to see
  // which editor was asked for, and SupportsHTML is derived from it: kinds 2 and 3 answer true,
  // kind 0 false.
  TRecordingBody(TEditCtlHost *H, int K) : TEditCtl(H), Kind(K) {}
  bool SupportFeature(TSupportFeature) override { return false; }
  void Deactivated() override {}
  void XLatChange(const std::string &) override {}
  bool SupportsHTML() override { return Kind >= 2; }
  void InsertPictureF(const std::u16string &) override {}
  // Replaces the text without touching Modified. In this class only SetModified changes that flag,
  // so a test sees exactly the modified state the window or the test itself has set.
  void SetTextW(const std::u16string &T, bool) override {
    Text = T;
    ++Sets;
  }
  std::u16string GetTextW(bool) override { return Text; }
  bool IsModified() override { return Modified; }
  void SetModified(bool V) override { Modified = V; }
  bool SelectionVisible() override { return false; }
  // The temporary modify state is the same flag as Modified, and SetTempModify drops its value, so
  // the two can't drift apart.
  bool GetTempModify() override { return Modified; }
  void SetTempModify(bool) override {}
  void Clear() override { Text.clear(); }
  void SetAutoSpell(bool) override {}
  bool SpellCheckingValid() override { return true; }
  bool AutoSpellSupported() override { return false; }
  void CancelSpellChecking() override {}
  // There is no caret here: GetCarretPos reports 0 and inserted text goes to the end, so pieces
  // appear in the order in which the window inserts them.
  void InsertQT(const std::u16string &T, bool, bool) override { Text += T; }
  std::u16string GetCurrentWord(bool) override { return {}; }
  std::u16string DeleteCurrentWord(bool) override { return {}; }
  int GetParameter(int) override { return 0; }
  bool SetParameter(int, int) override { return false; }
  void ClearUndoInfo() override {}
  void GetContent(TEditContent &) override {}
  // UTF-16 bytes, as the plain-text editor takes them over.
  std::unique_ptr<TMemoryStream> GetBodyW(bool) override {
    std::string b;
    // Low byte first, two bytes per UTF-16 unit: u'A' (0x0041) becomes 41 00. A surrogate pair
    // simply gives four bytes.
    for (char16_t c : Text) {
      b.push_back(static_cast<char>(c & 0xFF));
      b.push_back(static_cast<char>(c >> 8));
    }
    return std::make_unique<TMemoryStream>(b);
  }
  std::string GetCharset() override { return "utf-8"; }
  int GetCarretPos() override { return 0; }
  void SetCarretPos(int) override {}
  // Takes over another editor's text when the window converts one body into another. The counter
  // lets tests tell a conversion (Assigns is 1) from a template expanded afresh into the new
  // editor (Assigns stays 0).
  void Assign(TEditCtl &Source) override {
    Text = Source.GetTextW(false);
    ++Assigns;
  }
  int Kind, Sets = 0, Assigns = 0;
  bool Modified = false;
  std::u16string Text;
};

// The address book's lookup until the address book exists: templates by
// recipient text ("*" for any), counting the questions.
class TFakeAddressBook : public IEditorAddressBook {
public:
  // An exact recipient text wins over the "*" entry, and with neither the answer is an empty
  // string, meaning no template. Asked goes up even when nothing is found, so it counts questions,
  // not hits.
  std::u16string RecipientTemplate(const std::string &To, int Kind) override {
    ++Asked;
    LastKind = Kind;
    auto it = Templates.find(To);
    if (it == Templates.end()) it = Templates.find("*");
    return it == Templates.end() ? std::u16string() : it->second;
  }
  std::map<std::string, std::u16string> Templates;
  // LastKind starts at -1 so that a question with kind 0 can be told from no question at all.
  int Asked = 0, LastKind = -1;
};

// Fixture for the tests below: an account with known addresses and a reply template, an inbox, and
// global hooks reset to a known state. Tests open an editor, fill it through one of its entry
// points, then read back fields, body and attachments. Hooks, editor settings and the address book
// are process-wide, so whatever a test changes there has to be put back.
class MsgFillTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    User = NewUser(u"acct");
    TAccountSettings s(*User);
    s.SetFromName(u"Me Myself");
    s.SetFromAddr(u"me@example.org");
    s.SetReplyAddr(u"reply@example.org");
    // The reply test depends on the parts of this template: the body must start with "Hello,",
    // hold quoted lines where %QUOTES stands, and leave the caret just before the line break and
    // "Bye".
    s.SetReplyTemplateW(u"Hello,\r\n%QUOTES\r\n%Cursor\r\nBye");
    // With this off, repeated replies are counted in the subject: "Re: X" answered again becomes
    // "Re[2]: X", as the reply test expects.
    s.Set_SingleRe(false);
    In = NewFolder(User, "inbox");
    // The reply test needs this hook: it is how the InReply flag gets set on the stored original
    // and is taken off again when the editor closes.
    MsgEditorStoreHooks().FlagMessage = RunEditorFlagAction;
    // Composing and storing is cut off: the hook does nothing and reports false, so a test that
    // reaches it writes no message.
    MsgEditorStoreHooks().ComposeAndStoreMessage = [](TMsgEditor &, bool, bool, std::unique_ptr<TPostStoreAction>,
                                                      bool) { return false; };
    MsgEditorFillHooks() = TMsgEditorFillHooks();
    // Tests change Format and ReplyHtml, and closing editors write their pane layout here too. The
    // copy is what TearDown puts back.
    fSavedEditorSettings = EditorSettings();
  }
  void TearDown() override {
    // Editors go before the hooks, the address book and the accounts, because their closing code
    // may still use them. Reversing the order would leave open windows with pointers into a
    // torn-down account.
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    // Editors a test closed go now, before the accounts they point to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Closing editors remember their panes in the settings.
    EditorSettings() = fSavedEditorSettings;
    MsgEditorFillHooks() = TMsgEditorFillHooks();
    MsgEditorStoreHooks() = TMsgEditorStoreHooks();
    AttachFileServices() = TAttachFileServices();
    SetEditorAddressBook(nullptr);
    MsgActionsBaseTest::TearDown();
  }
  // Stores a message text in the inbox; its index.
  std::int32_t Store(const std::string &Text) {
    // Parses nothing itself: the text is written to the folder's message base as a raw stream
    // inside one write session. The returned index is what Flags, AddFolderIdx and
    // TMsgEditOpenExistingCall expect together with the folder.
    TUnixMsgBase MB(In);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so can't be
    // used in a function that returns one.
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(Text);
    // The counter gives each stored message an id of its own. Load draws on the same counter for
    // its file names, so neither kind repeats within a test.
    const std::int32_t i = MB.StoreMsgExMemo(&S, "uid" + std::to_string(++fUid), 0, 0, u"");
    MB.EndWrite();
    return i;
  }
  // Sends the text through a real file and the content loader, so tests get the part structure a
  // message file would have. The caller owns the result and must check it for null, which stands
  // for a failed load.
  std::unique_ptr<TMsgContent> Load(const std::string &Text) {
    const std::string path = fDir + "m" + std::to_string(++fUid) + ".eml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(path, std::ios::binary) << Text;
    TMsgContentLoader l;
    l.User = User;
    auto c = l.LoadFromFileW(Utf8ToUtf16(path));
    if (c) c->User = User;
    return c;
  }
  // Opens an empty new message for the test account. The test may delete or close the returned
  // window; whatever is still in the list of open editors is deleted by TearDown.
  TMsgEditor *Open() {
    auto *e = CreateMsgEditorWindow(nullptr, User, cemNewMessage, u"");
    // Qt reports a child as visible, or gives it the focus, only when its window is shown, and
    // several tests check both.
    e->Show();
    return e;
  }
  static std::string Field(TMsgEditor *E, const char16_t *Name) { return U8(E->Header().GetField(Name)); }
  static std::string BodyText(TMsgEditor *E) { return U8(E->Body().GetTextW(false)); }
  // Sends key presses straight to the body's widget, so no focus is needed and the text is there
  // on return. The cast holds only while the plain-text editor is the body; don't call this after
  // switching to a recording body.
  static void Type(TMsgEditor *E, const QString &Text) {
    QWidget *w = static_cast<TPlainTextEditCtl &>(E->Body()).EditorWidget();
    for (QChar c : Text) {
      // The key code is counted from the letter A: 'q' gives Key_A + 16, which is Key_Q. This
      // holds for the letters A to Z only; the character itself travels as the event's text.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
    }
  }
  TUser *User = nullptr;
  TMailFolder *In = nullptr;
  TBoxesInstalled Boxes;
  TEditorSettings fSavedEditorSettings;
  int fUid = 0;
};

// Built for reply to all: Reply-To differs from From, the account's own addresses appear in both
// To and CC, Ann is repeated in CC, and the subject carries the marker of a decrypted message.
const char kAnnMessage[] =
    "From: Ann <ann@example.org>\r\n"
    "Reply-To: list@example.org\r\n"
    "To: me@example.org, Carl <carl@example.org>\r\n"
    "CC: ann@example.org, Dan <dan@example.org>, reply@example.org\r\n"
    "Subject: Report (S/MIME Decrypted)\r\n"
    "Message-ID: <m1@example.org>\r\n"
    "\r\n"
    "The text.\r\n";

// Runs the whole chain: a stored message, the folder's "reply" action, the editor it opens, and
// the flag on the original. The flag has to live as long as the window and no longer.
TEST_F(MsgFillTest, TheReplyActionOpensTheEditorWithTheReplyTemplateAndMarksTheOriginalUntilItCloses) {
  const std::int32_t idx = Store(ReadFile(PELLAM_SOURCE_DIR "/testdata/mime-messages/epilogue.txt"));
  std::unique_ptr<TMailMessageAction> a = In->GetMessageAction(u"reply");
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->AddFolderIdx(In, idx, 0, 0));
  a->MainAction();
  const auto editors = TMsgEditor::OpenEditorList();
  ASSERT_EQ(editors.size(), 1u);
  TMsgEditor *e = editors[0];
  EXPECT_EQ(Field(e, u"To"), "Peter Urka <pcu@umich.edu>");
  // The stored subject already begins with "Re: " (the forward test below shows it in full), so
  // the answer counts up to Re[2].
  EXPECT_EQ(Field(e, u"Subject"), "Re[2]: The Once and Future OS");
  EXPECT_EQ(Field(e, u"From"), "Me Myself <me@example.org>");
  // Where composition reads In-Reply-To and References.
  EXPECT_EQ(Field(e, u"References"),
            "<3ohapq$h3b@gandalf.rutgers.edu> <3notqh$b52@ns2.ny.ubs.com> <3npoh0$2oo@news.blkbox.com> "
            "<3nqp09$r7t@ns2.ny.ubs.com> <07May1621030321@urkabox.chem.lsa.umich.edu>");
  EXPECT_EQ(U8(e->Fill.OMsgID), "<07May1621030321@urkabox.chem.lsa.umich.edu>");
  const std::string body = BodyText(e);
  // rfind with position 0 can match only at the very start, so this reads as "begins with". The
  // same form is used further down for message box texts.
  EXPECT_EQ(body.rfind("Hello,", 0), 0u) << body;
  EXPECT_NE(body.find("> Don't you mean"), std::string::npos) << body;
  EXPECT_NE(body.find("\r\nBye"), std::string::npos) << body;
  // The caret stands where the template put its cursor: before the line "Bye".
  auto &plain = static_cast<TPlainTextEditCtl &>(e->Body());
  const std::u16string w = plain.GetTextW(false);
  EXPECT_EQ(U8(w.substr(static_cast<std::size_t>(plain.GetCarretPos()))), "\r\nBye");
  EXPECT_NE(U8(e->Fill.OriginalTextW).find("Don't you mean"), std::string::npos);
  // Filling by template must not count as the user's change, otherwise closing an untouched reply
  // would ask about saving.
  EXPECT_FALSE(e->IsModified());
  EXPECT_TRUE(Flags(In, idx) & mmflag::InReply);
  QPointer<QWidget> p(e);
  e->close();
  // A widget closed with deferred deletion lives until its DeferredDelete event is delivered, and
  // processEvents alone doesn't deliver it here. Sending it by hand makes the QPointer go null and
  // lets the flag check below see the state after destruction.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(p.isNull());
  EXPECT_FALSE(Flags(In, idx) & mmflag::InReply);
}

TEST_F(MsgFillTest, ReplyToAllLeavesOutTheAccountAndDecryptedSubjectsTurnSMimeOn) {
  auto c = Load(kAnnMessage);
  ASSERT_NE(c, nullptr);
  TMsgEditor *e = Open();
  e->ReplyFromContent(c.get(), User, nullptr, u"", nullptr, u"", MeoBit(meoQuotes) | MeoBit(meoReplyAll), u"");
  EXPECT_EQ(Field(e, u"To"), "Ann <ann@example.org>, list@example.org, Carl <carl@example.org>");
  EXPECT_EQ(Field(e, u"CC"), "Dan <dan@example.org>");
  // The marker in parentheses is cut from the subject and turns into settings instead: encryption
  // on, with S/MIME chosen and PGP not.
  EXPECT_EQ(Field(e, u"Subject"), "Re: Report");
  EXPECT_TRUE(e->PropertyOn(u"Crypt"));
  EXPECT_TRUE(e->PropertyOn(u"ApplySMIME"));
  EXPECT_FALSE(e->PropertyOn(u"ApplyPGP"));
  // The caller's content may go now: the editor holds a copy of its own or none.
  c.reset();
  // Filling again after the content is freed would read dead memory if the editor had kept the
  // caller's pointer.
  e->SetDocument();
}

TEST_F(MsgFillTest, AMessageEditedAsNewKeepsItsSubjectAndAddresses) {
  auto c = Load(
      "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nCC: carl@example.org\r\nBCC: dan@example.org\r\n"
      "Subject: Plans\r\nMessage-ID: <p@x>\r\n\r\nBody text\r\n");
  ASSERT_NE(c, nullptr);
  TMsgEditor *e = Open();
  // Edit as new is a forward without a forward's marks: no "Fwd:" before the subject, the original
  // sender stays in From instead of the account, and BCC is carried over too.
  e->ForwardFromContent(c.get(), MeoBit(meoEditAsNew));
  e->SetNoForward();
  EXPECT_EQ(Field(e, u"Subject"), "Plans");
  EXPECT_EQ(Field(e, u"From"), "Ann <ann@example.org>");
  EXPECT_EQ(Field(e, u"To"), "bob@example.org");
  EXPECT_EQ(Field(e, u"CC"), "carl@example.org");
  EXPECT_EQ(Field(e, u"BCC"), "dan@example.org");
  EXPECT_NE(BodyText(e).find("Body text"), std::string::npos);
}

TEST_F(MsgFillTest, AMessageFileOpensForEditingAndAnUnreadableOneClosesTheWindow) {
  const std::string path = fDir + "draft.eml";
  std::ofstream(path, std::ios::binary)
      << "From: me@example.org\r\nTo: bob@example.org\r\nSubject: Draft\r\nX-Priority: 1\r\n\r\nUnfinished\r\n";
  TMsgEditor *e = Open();
  e->LoadFromFileW(Utf8ToUtf16(path), User);
  EXPECT_EQ(Field(e, u"To"), "bob@example.org");
  EXPECT_EQ(Field(e, u"Subject"), "Draft");
  EXPECT_NE(BodyText(e).find("Unfinished"), std::string::npos);
  // Loading a draft sets fields and body, but the result counts as the unmodified starting point.
  EXPECT_FALSE(e->IsModified());
  // Held only through a QPointer, because this window is expected to destroy itself and a plain
  // pointer would dangle.
  QPointer<QWidget> gone(Open());
  static_cast<TMsgEditor *>(gone.data())->LoadFromFileW(Utf8ToUtf16(fDir + "missing.eml"), User);
  // Two steps are needed: the first runs the closing that the failed load left for the event loop,
  // the second delivers the deferred deletion that follows from it.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

// Goes through both outcomes of the body editor hook: with an HTML editor the markup reaches it as
// kind 3, and when the hook returns null the window falls back to kind 0 and still shows the
// words.
TEST_F(MsgFillTest, AStoredHtmlMessageOpensInTheHtmlEditorOrFallsBackToPlainText) {
  const char *html =
      "From: me@example.org\r\nTo: bob@example.org\r\nSubject: Styled\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><b>Bold</b> words</body></html>\r\n";
  for (bool withHtmlEditor : {true, false}) {
    std::vector<TRecordingBody *> made;
    // Returning null tells the window that this kind can't be made. The raw pointers in made are
    // for looking only; the editor owns the body, so they are valid no longer than it.
    MsgEditorFillHooks().CreateBodyEditor = [&](int Kind, TEditCtlHost *H, QWidget *) -> std::unique_ptr<TEditCtl> {
      if (!withHtmlEditor) return nullptr;
      auto b = std::make_unique<TRecordingBody>(H, Kind);
      made.push_back(b.get());
      return b;
    };
    auto c = Load(html);
    ASSERT_NE(c, nullptr);
    TMsgEditor *e = Open();
    e->EditExisting(c.get(), In, 3, 30, 300);
    EXPECT_EQ(Field(e, u"Subject"), "Styled");
    // EditExisting has to remember folder and index, so that a later request for the same message
    // can recognise this window.
    EXPECT_TRUE(e->EditsMessage(In, 3));
    if (withHtmlEditor) {
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(e->EditorKind(), 3);
      EXPECT_NE(made[0]->Text.find(u"<b>Bold</b>"), std::u16string::npos);
    } else {
      EXPECT_EQ(e->EditorKind(), 0);
      EXPECT_NE(BodyText(e).find("Bold"), std::string::npos);
    }
    // The HTML part became the body, so it must not show up a second time as an attachment.
    EXPECT_TRUE(e->Attachments().empty());
    e->Body().SetModified(false);
    // The hook refers to locals of this pass, so the editor is destroyed before they go out of
    // scope.
    delete e;
  }
}

TEST_F(MsgFillTest, AForwardTakesTheUnnamedPartsAsNumberedAttachments) {
  auto c = Load(ReadFile(PELLAM_SOURCE_DIR "/testdata/mime-messages/epilogue.txt"));
  ASSERT_NE(c, nullptr);
  TMsgEditor *e = Open();
  e->ForwardMIW(User, nullptr, nullptr, MeoBit(meoIsForward), c.get());
  // A forward puts its prefix before the subject as it stands; an existing "Re:" is kept and not
  // counted up.
  EXPECT_EQ(Field(e, u"Subject"), "Fwd: Re: The Once and Future OS");
  // The loader names the PostScript part; a named part is taken as it is.
  ASSERT_EQ(e->Attachments().size(), 1u);
  EXPECT_EQ(U8(e->Attachments()[0]->GetFileNameW()), "Part.ps");
}

TEST_F(MsgFillTest, TheTemplateFollowsToUntilTheBodyIsTyped) {
  for (bool typeFirst : {true, false}) {
    TMsgEditor *e = Open();
    e->SetDataW(nullptr, User, true, 0, u"", u"", u"ann@example.org", u"", u"Dear %TO", nullptr);
    EXPECT_EQ(BodyText(e), "Dear ann@example.org");
    if (typeFirst) Type(e, QStringLiteral("x"));
    e->Header().SetField(u"To", u"bob@example.org");
    // The test changes the field first and then enters the body; by the time BodyEntered returns,
    // the template must have been expanded with the new To.
    e->BodyEntered();
    if (typeFirst)
      EXPECT_NE(BodyText(e).find("ann@example.org"), std::string::npos) << BodyText(e);
    else
      EXPECT_EQ(BodyText(e), "Dear bob@example.org");
    delete e;
  }
}

// A recipient template that holds only a charset adds to the current template instead of replacing
// it. It comes back for every recipient here, so the test makes sure it isn't added again on each
// change of To.
TEST_F(MsgFillTest, ACharsetRecipientTemplateIsAppendedOnce) {
  auto book = std::make_shared<TFakeAddressBook>();
  book->Templates["*"] = u"%CHARSET=koi8-r";
  SetEditorAddressBook(book);
  const int &asked = book->Asked;
  TMsgEditor *e = Open();
  e->SetDataW(nullptr, User, true, 0, u"", u"", u"a@example.org", u"", u"Hi", nullptr);
  for (const char16_t *to : {u"b@example.org", u"c@example.org", u"d@example.org"}) {
    e->Header().SetField(u"To", to);
    e->BodyEntered();
  }
  // One question from SetDataW and one for each of the three changed recipients make 4. Although
  // all four answers were the same, the template below holds %CHARSET only once.
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(U8(e->Fill.fTemplateW), "Hi%CHARSET=koi8-r");
  SetEditorAddressBook(nullptr);
}

TEST_F(MsgFillTest, ATemplateAskingForHtmlSwitchesOnce) {
  std::vector<TRecordingBody *> made;
  MsgEditorFillHooks().CreateBodyEditor = [&](int Kind, TEditCtlHost *H, QWidget *) -> std::unique_ptr<TEditCtl> {
    auto b = std::make_unique<TRecordingBody>(H, Kind);
    made.push_back(b.get());
    return b;
  };
  TMsgEditor *e = Open();
  // The number in the %EDITOR macro is one above the editor kind: 4 leads to kind 3. The macro
  // itself leaves nothing in the text, so the body is just "Text".
  e->SetDataW(nullptr, User, true, 0, u"", u"", u"a@example.org", u"", u"%EDITOR(4)Text", nullptr);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->Kind, 3);
  EXPECT_EQ(e->EditorKind(), 3);
  // The template was expanded into the new editor, not converted.
  EXPECT_EQ(made[0]->Assigns, 0);
  EXPECT_EQ(U8(made[0]->Text), "Text");
  e->Header().SetField(u"To", u"b@example.org");
  e->SetDocument();
  // The template still holds the macro when the document is set again, but the editor already has
  // the wanted kind, so no second one is made.
  EXPECT_EQ(made.size(), 1u);
}

TEST_F(MsgFillTest, SwitchingWhileTheTemplateIsUntouchedExpandsItInTheNewEditor) {
  std::vector<TRecordingBody *> made;
  MsgEditorFillHooks().CreateBodyEditor = [&](int Kind, TEditCtlHost *H, QWidget *) -> std::unique_ptr<TEditCtl> {
    auto b = std::make_unique<TRecordingBody>(H, Kind);
    made.push_back(b.get());
    return b;
  };
  TMsgEditor *e = Open();
  e->SetDataW(nullptr, User, true, 0, u"", u"", u"ann@example.org", u"", u"Dear %TO", nullptr);
  // Nothing has been typed, so the switch expands the template again in the new editor instead of
  // converting its old result. The stored template keeps %TO unexpanded.
  e->ChangeEditorType(3);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->Assigns, 0);
  EXPECT_EQ(U8(made[0]->Text), "Dear ann@example.org");
  EXPECT_EQ(U8(e->Fill.fTemplateW), "Dear %TO");
}

TEST_F(MsgFillTest, SwitchingCarriesTypedTextAndUnknownKindsArePlain) {
  std::vector<TRecordingBody *> made;
  MsgEditorFillHooks().CreateBodyEditor = [&](int Kind, TEditCtlHost *H, QWidget *) -> std::unique_ptr<TEditCtl> {
    auto b = std::make_unique<TRecordingBody>(H, Kind);
    made.push_back(b.get());
    return b;
  };
  TMsgEditor *e = Open();
  e->SetDataW(nullptr, User, true, 0, u"", u"", u"", u"", u"Tpl", nullptr);
  // One typed letter makes the body the user's own. From here a switch must carry the text over
  // with Assign and drop the template, or a later expansion would overwrite what was typed.
  Type(e, QStringLiteral("q"));
  e->ChangeEditorType(3);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->Assigns, 1);
  EXPECT_NE(made[0]->Text.find(u"q"), std::u16string::npos);
  EXPECT_TRUE(e->Fill.fTemplateW.empty());
  // 7 is not a known kind. The hook would have answered with a recording body, so the cast below
  // proves that the window built its own plain-text editor, and the typed letter must survive this
  // switch as well.
  e->SetEditor(7);
  EXPECT_EQ(e->EditorKind(), 0);
  EXPECT_NE(dynamic_cast<TPlainTextEditCtl *>(&e->Body()), nullptr);
  EXPECT_NE(BodyText(e).find("q"), std::string::npos);
}

// Focus stops are numbered: 0 is the header grid, 2 the body and 3 the attachment list. With no
// header fields, no original text and no attachments, the cycle has to come back to 2 in both
// directions.
TEST_F(MsgFillTest, WithOnlyTheBodyFocusableTabAndShiftTabStayInTheBody) {
  TMsgEditor *e = Open();
  e->Header().ClearFields();
  e->ShowOriginalText(u"");
  e->activateWindow();
  auto &plain = static_cast<TPlainTextEditCtl &>(e->Body());
  plain.SetFocus();
  QWidget *w = plain.EditorWidget();
  for (auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // Asked directly as well, since the text control may deal with the key itself and never pass
    // it to the window.
    e->NextControl(2, key == Qt::Key_Backtab);
    EXPECT_EQ(e->FocusedPart(), 2);
  }
}

// A body editor whose control leaves Tab to the window.
class TLineBody : public TRecordingBody {
public:
  // The line edit belongs to its Qt parent, not to this class, which keeps a bare pointer.
  // QLineEdit doesn't use Tab for itself, so the key goes on to the parent window, unlike in a
  // text editor that inserts it.
  TLineBody(TEditCtlHost *H, int K, QWidget *Parent) : TRecordingBody(H, K), Edit(new QLineEdit(Parent)) {
    Edit->show();
  }
  void SetFocus() override { Edit->setFocus(Qt::OtherFocusReason); }
  bool HasFocus() const override { return Edit->hasFocus(); }
  QLineEdit *Edit;
};

TEST_F(MsgFillTest, TabThatTheBodysControlLeavesToTheWindowMovesOnFromTheBody) {
  TLineBody *body = nullptr;
  MsgEditorFillHooks().CreateBodyEditor = [&](int Kind, TEditCtlHost *H, QWidget *P) -> std::unique_ptr<TEditCtl> {
    auto b = std::make_unique<TLineBody>(H, Kind, P);
    body = b.get();
    return b;
  };
  TMsgEditor *e = Open();
  e->ShowOriginalText(u"");
  e->ChangeEditorType(3);
  ASSERT_NE(body, nullptr);
  auto p = std::make_unique<TAttachRawStream>(new TMemoryStream(std::string("x")), true);
  p->SetBasicsW(u"a.txt", u"text/plain", dteBase64);
  // The attachment list is a focus stop only when it has something in it, so one part is added
  // before Tab is expected to reach it.
  e->AddNewAttachment(std::move(p));
  e->FillFiles();
  // Focus moves only in an active window, and the activation has to be processed before hasFocus
  // can be relied on.
  e->activateWindow();
  QApplication::processEvents();
  // Forward to the attachment list, backward (Shift held) to the header grid.
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Part;
  } cases[] = {{Qt::Key_Tab, Qt::NoModifier, 3}, {Qt::Key_Backtab, Qt::ShiftModifier, 0}};
  for (const auto &c : cases) {
    body->SetFocus();
    ASSERT_EQ(e->FocusedPart(), 2);
    QKeyEvent press(QEvent::KeyPress, c.Key, c.Modifiers);
    // Sent to the line edit and not to the window: Qt passes an ignored key on to the parents, and
    // that path is what is being tested.
    QApplication::sendEvent(body->Edit, &press);
    EXPECT_EQ(e->FocusedPart(), c.Part) << c.Key;
  }
}

TEST_F(MsgFillTest, SetAsDefaultMakesTheCurrentKindTheDefaultOfNewEditors) {
  MsgEditorFillHooks().CreateBodyEditor = [&](int Kind, TEditCtlHost *H, QWidget *) -> std::unique_ptr<TEditCtl> {
    return std::make_unique<TRecordingBody>(H, Kind);
  };
  EditorSettings().Format = 0;
  TMsgEditor *e = Open();
  EXPECT_EQ(e->EditorKind(), 0);
  e->ChangeEditorType(2);
  // Stores the current editor's kind, 2, as the preference; the window opened next must start with
  // it without any switch.
  e->HandleCommand(u"EdSetDefault");
  EXPECT_EQ(EditorSettings().Format, 2);
  EXPECT_EQ(Open()->EditorKind(), 2);
  // A kind out of range in the preferences opens the plain-text editor.
  EditorSettings().Format = 9;
  EXPECT_EQ(Open()->EditorKind(), 0);
}

TEST_F(MsgFillTest, APresetHtmlTemplateStartsTheHtmlEditorOtherTemplatesTheDefaultKind) {
  MsgEditorFillHooks().CreateBodyEditor = [&](int Kind, TEditCtlHost *H, QWidget *) -> std::unique_ptr<TEditCtl> {
    return std::make_unique<TRecordingBody>(H, Kind);
  };
  EditorSettings().Format = 2;
  // An empty template or plain text gets the preferred kind, 2. Only text that begins with an HTML
  // opening is taken for HTML and gets kind 3; the last case starts with a space and so stays with
  // 2.
  const struct {
    const char16_t *Template;
    int Kind;
  } cases[] = {{u"<html><body>Hi</body></html>", 3},
               {u"<!doctype html public \"-//W3C//DTD HTML 4.0//EN\">", 3},
               {u"Dear %TO", 2},
               {u"", 2},
               {u" <HTML>", 2}};
  for (const auto &c : cases) {
    auto *e = CreateMsgEditorWindow(nullptr, User, cemNewMessage, c.Template);
    EXPECT_EQ(e->EditorKind(), c.Kind) << U8(c.Template);
  }
}

TEST_F(MsgFillTest, TheStatusBarOffersOnlyWhatTheBodyEditorCanDo) {
  MsgEditorFillHooks().CreateBodyEditor = [&](int Kind, TEditCtlHost *H, QWidget *) -> std::unique_ptr<TEditCtl> {
    return std::make_unique<TRecordingBody>(H, Kind);
  };
  TMsgEditor *e = Open();
  // The plain-text editor reports its caret and has block types, wrapping and formatting.
  for (int no : {2, 11, 12, 13, 20}) {
    ASSERT_NE(e->StatusElement(no), nullptr) << no;
    EXPECT_TRUE(e->StatusElement(no)->Visible()) << no;
  }
  e->ChangeEditorType(3);
  // The recording body denies every feature, so the elements that depend on the plain-text editor
  // must disappear. Element 2 is checked for visibility only, the others must be disabled too.
  for (int no : {2, 11, 12, 13, 20}) {
    EXPECT_FALSE(e->StatusElement(no)->Visible()) << no;
    if (no != 2) {
      EXPECT_FALSE(e->StatusElement(no)->Enabled()) << no;
    }
  }
  // Going back to kind 0 must bring them back, so hiding has to follow the current body and not
  // happen just once.
  e->ChangeEditorType(0);
  for (int no : {2, 11, 12, 13, 20}) EXPECT_TRUE(e->StatusElement(no)->Visible()) << no;
}

TEST_F(MsgFillTest, OrgIsTheOrganizationFieldAddedOnlyForAText) {
  TMsgEditor *e = Open();
  e->Header().ClearFields();
  // An empty text must not create the field, but once the field exists an empty text clears it, as
  // the last call shows.
  e->SetOrg(u"");
  EXPECT_EQ(e->Header().FindField(u"Organization"), nullptr);
  e->SetOrg(u"Acme Ltd");
  EXPECT_EQ(Field(e, u"Organization"), "Acme Ltd");
  EXPECT_EQ(U8(e->Org()), "Acme Ltd");
  e->SetOrg(u"");
  EXPECT_EQ(U8(e->Org()), "");
}

// "kr" is an exact handle and is replaced on the spot; "xy" matches nothing, so the selector is
// asked, with the word before the caret as its filter.
TEST_F(MsgFillTest, QuickTemplatesReplaceTheirHandleOrOpenTheSelectorFiltered) {
  auto q = std::make_unique<TQTemplate>();
  q->SetTemplate(u"Kind regards");
  q->User = User;
  // A list of this test's own, the account's list back at the end (the
  // account's files outlive the test and clear their list when freed).
  auto saved = std::exchange(AccountFiles(*User).QTemplates, NewQTemplateList());
  // The list gets a bare pointer while q keeps the ownership. The test's list is replaced at the
  // end of the test, before q is destroyed, so it never holds a dead template.
  AccountFiles(*User).QTemplates->AddObject(u"KR", q.get());
  q->SetHandle(u"kr");
  std::u16string filter;
  MsgEditorFillHooks().SelectQuickTemplate = [&](QWidget *, const std::vector<TQTemplate *> &L,
                                                 const std::u16string &F) -> TQTemplate * {
    filter = F;
    EXPECT_EQ(L.size(), 1u);
    // Null stands for closing the selector without a choice, so the body keeps what was typed.
    return nullptr;
  };
  TMsgEditor *e = Open();
  Type(e, QStringLiteral("kr"));
  e->QuickCommand();
  EXPECT_EQ(BodyText(e), "Kind regards");
  // Still empty, which shows that an exact handle never opened the selector.
  EXPECT_TRUE(filter.empty());
  Type(e, QStringLiteral("xy"));
  e->QuickCommand();
  // The word before the caret, as the body editor delimits words.
  EXPECT_EQ(U8(filter), "regardsxy");
  AccountFiles(*User).QTemplates = std::move(saved);
}

TEST_F(MsgFillTest, CookiesUnescapeNumberSignsAndBackslashes) {
  TMsgEditor *e = Open();
  TAccountSettings(*User).SetCookies(u"##word");
  e->InsertCookie();
  EXPECT_EQ(BodyText(e), "#word");
  e->Body().Clear();
  // In the C++ literal this is two backslashes and an n. The pair becomes one backslash, and the n
  // after it stays a letter: the result is backslash and n, not a line break.
  TAccountSettings(*User).SetCookies(u"\\\\n");
  e->InsertCookie();
  EXPECT_EQ(BodyText(e), "\\n");
}

TEST_F(MsgFillTest, FilesByDialogAttachOnceAndCopiesNowEveryTime) {
  const std::string file = fDir + "report.pdf";
  std::ofstream(file) << "pdf";
  TMsgEditor *e = Open();
  e->AddFilesByDialog({Utf8ToUtf16(file)}, etBase64);
  // By dialog, a file already attached by name isn't added again, so the count stays 1.
  e->AddFilesByDialog({Utf8ToUtf16(file)}, etBase64);
  ASSERT_EQ(e->Attachments().size(), 1u);
  EXPECT_EQ(U8(e->Attachments()[0]->GetFileNameW()), "report.pdf");
  EXPECT_EQ(e->Attachments()[0]->RawSourceA(), "pdf");
  // With the third argument set, the contents are copied now, and a copy is not compared with what
  // is there: 1 from the dialog plus 2 copies makes 3.
  EXPECT_TRUE(e->DoAttachFiles({Utf8ToUtf16(file)}, etDefault, true, false));
  EXPECT_TRUE(e->DoAttachFiles({Utf8ToUtf16(file)}, etDefault, true, false));
  EXPECT_EQ(e->Attachments().size(), 3u);
  EXPECT_TRUE(e->IsModified());
}

// The copy is written through the store's encryption and must come back as plain contents when the
// part is read. The key is a simple byte pattern, as its values don't matter.
TEST_F(MsgFillTest, CopiesMadeNowReadBackThroughTheStoresCipher) {
  const std::string file = fDir + "secret.txt";
  std::ofstream(file) << "secret contents";
  SetStoreEncrypted(true);
  std::uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  SetStoreKey(key, sizeof key, 2);
  // The store's cipher is ready, so the copy goes through it.
  std::unique_ptr<TStream> probe = std::make_unique<TMemoryStream>();
  EXPECT_NO_THROW(WrapStoreStream(std::move(probe)));
  TMsgEditor *e = Open();
  EXPECT_TRUE(e->DoAttachFiles({Utf8ToUtf16(file)}, etDefault, true, false));
  ASSERT_EQ(e->Attachments().size(), 1u);
  EXPECT_EQ(e->Attachments()[0]->RawSourceA(), "secret contents");
  // The editor goes while the key is still set, since its copy can be read only with it. Key and
  // encryption switch are global and are undone afterwards, so that later tests work on a plain
  // store.
  delete e;
  ClearStoreKey();
  SetStoreEncrypted(false);
}

TEST_F(MsgFillTest, ADroppedFolderIsReportedAndTheNamesAfterItAreNotAttached) {
  const std::string dir = fDir + "folder";
  ::mkdir(dir.c_str(), 0700);
  const std::string a = fDir + "a.txt", b = fDir + "b.txt";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  TMsgEditor *e = Open();
  // One name: the failure is shown in a box.
  EXPECT_FALSE(e->DoAttachFiles({Utf8ToUtf16(dir), Utf8ToUtf16(b)}, etDefault, false, false));
  ASSERT_EQ(Boxes.Boxes->Texts.size(), 1u);
  EXPECT_EQ(U8(Boxes.Boxes->Texts[0]).rfind("Failed to attach file " + dir, 0), 0u);
  EXPECT_TRUE(e->Attachments().empty());
  // Several names: the failure goes to the log, and b.txt after the folder is not attached.
  EXPECT_TRUE(e->AttachDroppedFiles({Utf8ToUtf16(a), Utf8ToUtf16(dir), Utf8ToUtf16(b)}));
  ASSERT_EQ(e->Attachments().size(), 1u);
  EXPECT_EQ(U8(e->Attachments()[0]->GetFileNameW()), "a.txt");
  EXPECT_EQ(Boxes.Boxes->Texts.size(), 1u);
}

TEST_F(MsgFillTest, FilesDroppedAsAnUriListAreAttached) {
  const std::string a = fDir + "drop me.txt";
  std::ofstream(a) << "dropped";
  TMsgEditor *e = Open();
  QMimeData data;
  // The file name contains a space, so it must survive being encoded in the URI list and decoded
  // again.
  data.setData(QStringLiteral("text/uri-list"),
               QByteArray::fromStdString(FilesToUriList({Utf8ToUtf16(a)})));
  EXPECT_TRUE(e->acceptDrops());
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // QWidget declares event protected while QObject has it public; the virtual call still ends in
  // the editor's own handler.
  static_cast<QObject *>(e)->event(&enter);
  EXPECT_TRUE(enter.isAccepted());
  // Delivered to the window as the drag loop delivers it, without a real drag.
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject *>(e)->event(&drop);
  ASSERT_EQ(e->Attachments().size(), 1u);
  EXPECT_EQ(U8(e->Attachments()[0]->GetFileNameW()), "drop me.txt");
  EXPECT_EQ(e->Attachments()[0]->RawSourceA(), "dropped");
}

TEST_F(MsgFillTest, FilesDroppedOnThePlainBodyAreAttachedAndTheirPathsNotTyped) {
  const std::string a = fDir + "body drop.txt";
  std::ofstream(a) << "on the body";
  TMsgEditor *e = Open();
  auto &plain = static_cast<TPlainTextEditCtl &>(e->Body());
  // The plain body registers a drop target of its own, so drops on it don't pass through the
  // window's drop handler tested above.
  TMETextTarget *target = plain.Widget()->DropTarget();
  ASSERT_NE(target, nullptr);
  struct TCase {
    bool Files;
    const char *Text;
    std::size_t Attachments;
    const char *Body;
  };
  // A file drop that also carries its path as text; then plain text alone.
  for (const TCase &c : {TCase{true, "/some/path.txt", 1, ""}, TCase{false, "typed", 1, "typed"}}) {
    QMimeData data;
    if (c.Files) data.setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(FilesToUriList({Utf8ToUtf16(a)})));
    data.setText(QString::fromUtf8(c.Text));
    TQtDragData drag(&data);
    std::uint32_t effect = DROPEFFECT_COPY;
    target->DragEnter(&drag, 0, {5, 5}, effect);
    EXPECT_NE(effect, DROPEFFECT_NONE) << c.Text;
    // The effect is passed by reference and DragEnter may have changed it, so it is set again
    // before the drop.
    effect = DROPEFFECT_COPY;
    target->Drop(&drag, 0, {5, 5}, effect);
    // One attachment in both cases: the file of the first drop is still there when the second
    // brings only text. The first must leave the body empty, as the path sent along as text is not
    // to be typed.
    ASSERT_EQ(e->Attachments().size(), c.Attachments) << c.Text;
    EXPECT_EQ(U8(e->Attachments()[0]->GetFileNameW()), "body drop.txt");
    EXPECT_EQ(BodyText(e), c.Body) << c.Text;
  }
}

TEST_F(MsgFillTest, TheAccountsVCardIsAttachedOnce) {
  const std::string home = fDir + "home";
  ::mkdir(home.c_str(), 0700);
  // Puts the account's directory inside the test's own folder, so that the card's file name points
  // to a place the test can write to.
  User->SetDirRelative(Utf8ToUtf16(home));
  const std::u16string card = AccountFiles(*User).vCardFName();
  ASSERT_FALSE(card.empty());
  std::ofstream(Utf16ToUtf8(card), std::ios::binary) << "BEGIN:VCARD\r\nFN:Me\r\nEND:VCARD\r\n";
  TMsgEditor *e = Open();
  // The command of the menus, when the window has its collection of commands.
  if (TProperty *p = e->PropCol() ? e->PropCol()->FindProperty(UIIdentOf(u"AttachvCard")) : nullptr)
    p->SetAsBoolean(true);
  else
    e->AttachVCard();
  // The second request must change neither the list of parts nor the list view, whichever way the
  // first one came.
  e->AttachVCard();
  ASSERT_EQ(e->Attachments().size(), 1u);
  EXPECT_EQ(e->AttachmentListView()->count(), 1);
  EXPECT_EQ(U8(e->Attachments()[0]->GetFileNameW()), "vCard.VCF");
  EXPECT_NE(e->Attachments()[0]->RawSourceA().find("FN:Me"), std::string::npos);
  EXPECT_TRUE(e->Fill.VCardAttached);
}

TEST_F(MsgFillTest, DeletingThreeAsksOnceAndDeletingTheVCardEnablesItAgain) {
  TMsgEditor *e = Open();
  std::vector<std::unique_ptr<TAttach>> parts;
  for (const char16_t *n : {u"1.txt", u"2.txt", u"3.txt", u"vCard.VCF"}) {
    auto *m = new TMemoryStream();
    auto p = std::make_unique<TAttachRawStream>(m, true);
    p->SetBasicsW(n, std::u16string(n) == u"vCard.VCF" ? u"text/x-vcard" : u"text/plain", dteBase64);
    parts.push_back(std::move(p));
  }
  e->AddAttachments(std::move(parts));
  // Set by hand, as the part was added directly and not by AttachVCard. Deleting it later must
  // take the flag back and enable the command again.
  e->Fill.VCardAttached = true;
  Boxes.Boxes->Answers = {IDYES};
  // Three indices, one question with the count in it. Afterwards the card has moved up to index 0,
  // which the next deletion uses.
  e->DeleteAttachments({0, 1, 2});
  EXPECT_EQ(Boxes.Boxes->Texts.size(), 1u);
  EXPECT_EQ(U8(Boxes.Boxes->Texts[0]), "Delete 3 attachments?");
  ASSERT_EQ(e->Attachments().size(), 1u);
  Boxes.Boxes->Answers = {IDYES};
  e->DeleteAttachments({0});
  EXPECT_EQ(U8(Boxes.Boxes->Texts.back()).rfind("OK to remove the attachment named as \"vCard.VCF", 0), 0u);
  EXPECT_TRUE(e->Attachments().empty());
  EXPECT_FALSE(e->Fill.VCardAttached);
  EXPECT_TRUE(e->PropertyOn(u"AttachvCard"));
}

TEST_F(MsgFillTest, StoredMessagesAttachAsMessagePartsAndReopenThroughTheEditAction) {
  const std::int32_t idx = Store(
      "From: me@example.org\r\nTo: bob@example.org\r\nSubject: Waiting\r\nMessage-ID: <w@x>\r\n\r\nHeld back\r\n");
  TMailMessage *m = nullptr;
  {
    TFolderSession s(In, TSessionKind::Read);
    ASSERT_TRUE(s);
    m = s->GetMsgHeader(idx, In);
    ASSERT_NE(m, nullptr);
    // The header belongs to the read session, which ends with this block. The use count keeps it
    // alive until AttachMsgs is done with it, and DecUse then gives it back.
    m->IncUse();
  }
  TMsgEditor *e = Open();
  // The null entry is passed over: one message in, one part out, named by its number.
  e->AttachMsgs({m, nullptr});
  m->DecUse();
  ASSERT_EQ(e->Attachments().size(), 1u);
  TAttach *a = e->Attachments()[0].get();
  EXPECT_EQ(U8(a->GetFileNameW()), "1.eml");
  EXPECT_TRUE(a->IsMessage());
  EXPECT_NE(a->RawSourceA().find("Subject: Waiting"), std::string::npos);
  delete e;

  // The sending side's request: the folder's "edit" action opens the stored message with the note.
  TMsgEditOpenExistingCall open(In, idx, u"Could not be sent");
  EXPECT_EQ(open.GetUser(), User);
  open.Execute();
  const auto editors = TMsgEditor::OpenEditorList();
  ASSERT_EQ(editors.size(), 1u);
  EXPECT_EQ(Field(editors[0], u"Subject"), "Waiting");
  EXPECT_TRUE(editors[0]->EditsMessage(In, idx));
  ASSERT_FALSE(Boxes.Boxes->Texts.empty());
  EXPECT_EQ(U8(Boxes.Boxes->Texts.back()), "Could not be sent");
  // Nothing opens for a position without a message.
  TMsgEditOpenExistingCall none(In, 99, u"");
  none.Execute();
  EXPECT_EQ(TMsgEditor::OpenEditorList().size(), 1u);
}

TEST_F(MsgFillTest, EditorRequestsMatchFieldsLooselyTakeTheFoldersAccountAndAttachANameOnce) {
  // Field names are trimmed and compared without regard to case, so " To ", "to" and "TO" are one
  // field and the later value replaces the earlier. A name of blanks only sets nothing.
  TMsgEditorCall call;
  call.SetField(u" To ", u"first@example.org");
  call.SetField(u"to", u"ann@example.org");
  call.SetField(u"  ", u"ignored");
  EXPECT_EQ(U8(call.GetField(u"TO")), "ann@example.org");
  call.SetFolder(In);
  EXPECT_EQ(call.GetUser(), User);
  const std::string file = fDir + "notes.txt";
  std::ofstream(file) << "notes";
  // The same name twice in a list that is added twice: four mentions must end as one file.
  const std::vector<std::u16string> names{Utf8ToUtf16(file), Utf8ToUtf16(file)};
  call.AddFileNames(&names);
  call.AddFileNames(&names);
  EXPECT_EQ(call.FileNames().size(), 1u);
  call.SetTemplate(u"Body for %TO");
  TMsgEditor *e = call.Execute();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Field(e, u"To"), "ann@example.org");
  EXPECT_EQ(Field(e, u"From"), "Me Myself <me@example.org>");
  ASSERT_EQ(e->Attachments().size(), 1u);
  EXPECT_EQ(BodyText(e), "Body for ann@example.org");
  // Attachments the request brought count as the user's: closing asks.
  EXPECT_TRUE(e->IsModified());
}


// Attachments as an attachment in the editor window: the file is chosen in
// the add-file dialog, listed in the pane, and saved back as it was.
TEST_F(MsgFillTest, AnAttachedFileIsListedAndSavedBackByteEqualUnderASafeName) {
  // The length is given because the text starts with a zero byte, which would otherwise end the
  // string at once. Lone CR and LF and then the values 0 to 255 follow, so any conversion of text
  // or line ends on the way would show.
  std::string bytes("\x00\x01\xff\r\nline\rlast\n", 14);
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  const std::string file = fDir + "re:port?.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  std::u16string title;
  MsgEditorFillHooks().ChooseFiles = [&](QWidget *, const std::u16string &T, const std::u16string &,
                                         std::vector<std::u16string> &Files) {
    title = T;
    Files = {Utf8ToUtf16(file)};
    return true;
  };
  TMsgEditor *e = Open();
  EXPECT_FALSE(e->AttachmentsShown());
  e->HandleCommand(u"AddMIME");
  EXPECT_EQ(U8(title), "Add a File (MIME/Base64)");
  ASSERT_EQ(e->Attachments().size(), 1u);
  QListWidget *list = e->AttachmentListView();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text().toStdU16String(), e->Attachments()[0]->GetDisplayNameW());
  EXPECT_TRUE(e->AttachmentsShown());
  EXPECT_TRUE(list->isVisible());

  const std::string target = fDir + "saved";
  ::mkdir(target.c_str(), 0700);
  std::u16string proposed;
  MsgEditorFillHooks().ChooseSavePath = [&](QWidget *, const std::u16string &, const std::u16string &Proposed,
                                             std::u16string &Path) {
    proposed = Proposed;
    Path = Utf8ToUtf16(target + "/") + Proposed;
    return true;
  };
  // Nothing selected: nothing to save.
  e->HandleCommand(u"atSave");
  EXPECT_TRUE(proposed.empty());
  list->item(0)->setSelected(true);
  e->HandleCommand(u"atSave");
  // The characters that don't belong in a safe file name are replaced one for one: "re:port?.bin"
  // is proposed as "re_port_.bin", while the bytes written must equal the original.
  EXPECT_EQ(U8(proposed), "re_port_.bin");
  EXPECT_EQ(ReadFile(target + "/re_port_.bin"), bytes);
  // A cancelled save is no error.
  MsgEditorFillHooks().ChooseSavePath = [](QWidget *, const std::u16string &, const std::u16string &,
                                            std::u16string &) { return false; };
  e->HandleCommand(u"atSave");
  EXPECT_TRUE(Boxes.Boxes->Texts.empty());
  // The next dialog opens where the last save went.
  std::u16string folder;
  MsgEditorFillHooks().ChooseSavePath = [&](QWidget *, const std::u16string &F, const std::u16string &,
                                            std::u16string &) {
    folder = F;
    return false;
  };
  e->HandleCommand(u"atSave");
  EXPECT_EQ(U8(folder), target + "/");
}

TEST_F(MsgFillTest, ADoubleClickViewsAPictureAndRemovingActsOnTheSelection) {
  TMsgEditor *e = Open();
  std::vector<std::unique_ptr<TAttach>> parts;
  for (const char16_t *n : {u"photo.png", u"notes.txt"}) {
    auto p = std::make_unique<TAttachRawStream>(new TMemoryStream(std::string("data")), true);
    // The declared type says nothing about a picture, so only the name's extension can decide what
    // the picture viewer gets.
    p->SetBasicsW(n, u"application/octet-stream", dteBase64);
    parts.push_back(std::move(p));
  }
  e->AddAttachments(std::move(parts));
  QListWidget *list = e->AttachmentListView();
  ASSERT_EQ(list->count(), 2);
  std::vector<std::u16string> viewed;
  MsgEditorFillHooks().ViewPicture = [&](QWidget *, TAttach &A) {
    viewed.push_back(A.GetFileNameW());
    return true;
  };
  list->item(0)->setSelected(true);
  // The signal is emitted directly; no mouse position has to be worked out, and the same handler
  // runs as for a real double click.
  emit list->itemDoubleClicked(list->item(0));
  EXPECT_EQ(viewed, std::vector<std::u16string>{u"photo.png"});
  // One selected of two: one question, and only that one goes.
  list->clearSelection();
  list->item(1)->setSelected(true);
  Boxes.Boxes->Answers = {IDYES};
  e->HandleCommand(u"atDel");
  ASSERT_EQ(e->Attachments().size(), 1u);
  EXPECT_EQ(U8(e->Attachments()[0]->GetFileNameW()), "photo.png");
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(Boxes.Boxes->Texts.size(), 1u);
}

TEST_F(MsgFillTest, ViewingAPictureOpensTheProgramsPictureViewerUnlessPicturesGoToTheSystem) {
  TMsgEditor *e = Open();
  std::vector<std::unique_ptr<TAttach>> parts;
  for (const char16_t *n : {u"photo.jpg", u"notes.txt"}) {
    auto p = std::make_unique<TAttachRawStream>(new TMemoryStream(std::string("data")), true);
    p->SetBasicsW(n, u"application/octet-stream", dteBase64);
    parts.push_back(std::move(p));
  }
  e->AddAttachments(std::move(parts));
  std::vector<std::u16string> shown;
  // TearDown doesn't reset the opener hooks or the workplace settings, so this test keeps the old
  // values and puts them back itself.
  const auto saved = AttachOpenerHooks().ShowPictureViewer;
  AttachOpenerHooks().ShowPictureViewer = [&](std::unique_ptr<TContentAccess> C, bool) {
    shown.push_back(C->GetItemName(-1));
  };
  // What goes to its associated program is stopped here by the protection
  // list, which tells so in a box.
  const std::u16string savedDisable = WorkplaceSettings().ProtectDisableOpen;
  WorkplaceSettings().ProtectDisableOpen = u"*";
  e->AttachmentListView()->selectAll();
  e->HandleCommand(u"atView");
  EXPECT_EQ(shown, std::vector<std::u16string>{u"photo.jpg"});
  // Of the two selected parts, the picture went to the viewer and the text file to its program,
  // where the protection list stopped it with one box. With the external viewer on, both are
  // stopped: 1 + 2 = 3 boxes, and shown stays at 1.
  EXPECT_EQ(Boxes.Boxes->Texts.size(), 1u) << "the text file went to its program";
  const bool savedExternal = WorkplaceSettings().ExternalImageViewer;
  WorkplaceSettings().ExternalImageViewer = true;
  e->HandleCommand(u"atView");
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(Boxes.Boxes->Texts.size(), 3u) << "both went to their programs";
  WorkplaceSettings().ExternalImageViewer = savedExternal;
  WorkplaceSettings().ProtectDisableOpen = savedDisable;
  AttachOpenerHooks().ShowPictureViewer = saved;
}

TEST_F(MsgFillTest, ThePictureViewerStepsThroughTheEditorsPicturesAndKeepsThemAfterItCloses) {
  TMsgEditor *e = Open();
  auto part = [](const char16_t *Name, const char *Data) {
    auto p = std::make_unique<TAttachRawStream>(new TMemoryStream(std::string(Data)), true);
    p->SetBasicsW(Name, u"application/octet-stream", dteBase64);
    return p;
  };
  std::vector<std::unique_ptr<TAttach>> parts;
  parts.push_back(part(u"a.png", "A"));
  parts.push_back(part(u"notes.txt", "T"));
  parts.push_back(part(u"b.JPG", "B"));
  e->AddAttachments(std::move(parts));
  // The content lists only the editor's pictures, a.png and b.JPG, so the part at index 2 of the
  // attachments is picture 1. The extension counts in any case.
  TMEPictureContent c(e, e->Attachments()[2].get());
  ASSERT_EQ(c.Count(), 2);
  EXPECT_EQ(c.GetItemIndex(), 1);
  EXPECT_EQ(c.GetItemName(-1), u"b.JPG");
  EXPECT_EQ(c.GetItemName(0), u"a.png");
  // An index past the end gives an empty name, while -1 stands for the current picture.
  EXPECT_EQ(c.GetItemName(2), u"");
  // A negative index is ignored and the current picture stays. An index equal to the count goes
  // round to the first: 2 of 2 pictures becomes 0.
  c.SetItemIndex(-1);
  EXPECT_EQ(c.GetItemIndex(), 1);
  c.SetItemIndex(2);
  EXPECT_EQ(c.GetItemIndex(), 0);
  // A picture added to the editor joins the list; the current one stays current.
  e->AddNewAttachment(part(u"c.gif", "C"));
  e->FillFiles();
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.GetItemName(-1), u"a.png");
  // After the editor has gone the viewer goes on with copies.
  c.SetItemIndex(2);
  QPointer<QWidget> gone(e);
  // Closes without asking about the changed message; the window is gone only after the event loop
  // and the deferred deletion have run.
  e->PostCloseUnasked();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(gone.isNull());
  EXPECT_FALSE(c.Live());
  // The viewer must have taken its own copies before the parts were destroyed. Position and names
  // are unchanged, and the stream, owned by the caller, holds the one byte "C".
  ASSERT_EQ(c.Count(), 3);
  EXPECT_EQ(c.GetItemName(-1), u"c.gif");
  std::unique_ptr<TStream> s(c.GetCurrentStream(nullptr));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSize(), 1);
}

TEST_F(MsgFillTest, TheAttachmentPaneMovesToItsSideAndTheSideIsRememberedAtClosing) {
  TMsgEditor *e = Open();
  std::vector<std::unique_ptr<TAttach>> parts;
  auto p = std::make_unique<TAttachRawStream>(new TMemoryStream(std::string("x")), true);
  p->SetBasicsW(u"a.txt", u"text/plain", dteBase64);
  parts.push_back(std::move(p));
  e->AddAttachments(std::move(parts));
  QWidget *pane = e->findChild<QWidget *>(QStringLiteral("pnAttachments"));
  auto *split = e->findChild<QSplitter *>(QStringLiteral("spAttachments"));
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(split, nullptr);
  // Left and right lay the splitter out horizontally, top and bottom vertically; the pane comes
  // first (index 0) on the left and top and second on the right and bottom. The last row returns
  // to side 1, whose letter "B" is expected in the settings.
  const struct {
    int Side;
    Qt::Orientation Orientation;
    int Index;
    const char *Letter;
  } sides[] = {{1, Qt::Vertical, 1, "B"}, {2, Qt::Horizontal, 1, "R"}, {3, Qt::Vertical, 0, "T"},
               {0, Qt::Horizontal, 0, "L"}, {1, Qt::Vertical, 1, "B"}};
  for (const auto &c : sides) {
    e->SetAttachPaneSide(c.Side);
    EXPECT_EQ(split->orientation(), c.Orientation) << c.Letter;
    EXPECT_EQ(split->indexOf(pane), c.Index) << c.Letter;
    EXPECT_TRUE(e->AttachmentsShown()) << c.Letter;
  }
  // Takes the state with the added part as the original one, so that closing finds no change to
  // ask about.
  e->RememberOriginal();
  e->close();
  EXPECT_EQ(U8(EditorSettings().AttPaneDock), "B");
  TMsgEditor *again = Open();
  // A new editor takes over the remembered side but keeps the pane hidden, since it has no
  // attachments yet.
  EXPECT_EQ(again->AttachPaneSide(), 1);
  EXPECT_FALSE(again->AttachmentsShown());
}

TEST_F(MsgFillTest, TabLeavesTheHeaderGridAndTheListAndACommandGivesTheFocusBack) {
  TMsgEditor *e = Open();
  e->ShowOriginalText(u"");
  e->activateWindow();
  QApplication::processEvents();
  // Tab in the last header field leaves the grid for the body.
  auto *site = dynamic_cast<TXTHeaderGridSite *>(e->Header().Host);
  ASSERT_NE(site, nullptr);
  TXHeaderField *subject = e->Header().FindField(u"Subject");
  ASSERT_NE(subject, nullptr);
  site->EditRow(subject->Node);
  QApplication::processEvents();
  QWidget *edit = site->FieldEditor()->Edit();
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  // The key goes to the edit control of the grid's open row, the one that would have the focus.
  QApplication::sendEvent(edit, &tab);
  EXPECT_EQ(e->FocusedPart(), 2);
  // With an attachment the list joins the cycle after the body, then the grid follows.
  auto p = std::make_unique<TAttachRawStream>(new TMemoryStream(std::string("x")), true);
  p->SetBasicsW(u"a.txt", u"text/plain", dteBase64);
  e->AddNewAttachment(std::move(p));
  e->FillFiles();
  e->NextControl(2, false);
  EXPECT_EQ(e->FocusedPart(), 3);
  EXPECT_TRUE(e->AttachmentListView()->item(0)->isSelected()) << "entering the list selects its first item";
  QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
  QApplication::sendEvent(e->AttachmentListView(), &backtab);
  EXPECT_EQ(e->FocusedPart(), 2);
  // The add-file dialog took the focus away; it comes back to the body.
  MsgEditorFillHooks().ChooseFiles = [&](QWidget *, const std::u16string &, const std::u16string &,
                                         std::vector<std::u16string> &) {
    // Stands in for the dialog by moving the focus from the body to the list, and then reports a
    // cancelled choice.
    e->NextControl(2, false);
    return false;
  };
  e->HandleCommand(u"AddMIME");
  // Directly after the command the focus is still where the dialog left it. It is given back
  // through the event loop, hence the change to 2 only after processEvents.
  EXPECT_EQ(e->FocusedPart(), 3);
  QApplication::processEvents();
  EXPECT_EQ(e->FocusedPart(), 2);
}

TEST_F(MsgFillTest, APostponedSendingShowsItsEntryTheUsersOwnOrNone) {
  // Caption and delay alternate, each ended by the byte 1. The literals are split after \x01
  // because the digits that follow would otherwise be read as part of the hex escape.
  TAccountSettings(*User).SetPostponedSendings(u"+15 min\x01" u"15m\x01+1 hour\x01" u"1h\x01");
  MsgEditorFillHooks().AskSendDelay = nullptr;
  TMsgEditor *e = Open();
  e->SetDataW(nullptr, User, true, 0, u"", u"", u"", u"", u"", nullptr);
  TMxVistaStatusBarElement *el = e->StatusElement(21);
  ASSERT_NE(el, nullptr);
  // The delay is matched against the list without blanks or case: " 1H " finds "1h", entry 1
  // counted from 0, and the hint shows its caption. "2d 3h" is in no entry, so it counts as the
  // user's own and is its own hint.
  const struct {
    const char16_t *Delay;
    int Choice;
    bool Checked;
    const char *Hint;
  } cases[] = {{u" 1H ", 1, true, "+1 hour"}, {u"2d 3h", kDelayUser, true, "2d 3h"},
               {u"", kDelayNone, false, "Message Delay None"}, {u"15m", 0, true, "+15 min"}};
  for (const auto &c : cases) {
    e->SetSendDelay(c.Delay);
    QApplication::processEvents();
    EXPECT_EQ(e->Fill.DelayChoice, c.Choice) << U8(c.Delay);
    EXPECT_EQ(el->Checked(), c.Checked) << U8(c.Delay);
    EXPECT_EQ(U8(el->Hint), c.Hint) << U8(c.Delay);
  }
  // The dialog: Cancel keeps the choice, OK sets its text as the user's own.
  e->ChooseUserDelay(false);
  QApplication::processEvents();
  EXPECT_EQ(U8(e->SendDelay()), "15m");
  EXPECT_EQ(e->Fill.DelayChoice, 0);
  MsgEditorFillHooks().AskSendDelay = [](QWidget *, std::u16string &Delay) {
    // The dialog starts from the delay now in force and hands back its text through the same
    // reference.
    EXPECT_EQ(Delay, u"15m");
    Delay = u"8:00 2d";
    return true;
  };
  e->ChooseUserDelay(false);
  QApplication::processEvents();
  EXPECT_EQ(U8(e->SendDelay()), "8:00 2d");
  EXPECT_EQ(e->Fill.DelayChoice, kDelayUser);
  EXPECT_TRUE(e->Fill.LastGetUserDelay);
  e->ChooseListedDelay(1, false);
  QApplication::processEvents();
  EXPECT_EQ(U8(e->SendDelay()), "1h");
  // Picking a listed delay takes back the note that the last one came from the dialog.
  EXPECT_FALSE(e->Fill.LastGetUserDelay);
  // Priority: the sign of the value, shown on element 15.
  e->SetMailPriority(5);
  EXPECT_EQ(e->Fill.Priority, 1);
  EXPECT_TRUE(e->StatusElement(15)->Checked());
  e->SetMailPriority(0);
  EXPECT_FALSE(e->StatusElement(15)->Checked());
}

TEST_F(MsgFillTest, AReopenedMessageBringsItsDelayRepliedMessageConfirmationsAndConfiguredHeaders) {
  // The configuration database is global and stays open once used, so it is freed before its file
  // name is changed; the next access then opens the file in the test's folder. The end of the test
  // does the same in reverse.
  FreeConfigDB();
  SetConfigDBFileNameForTest(Utf8ToUtf16(fDir + "CONFIG.EDB"));
  TConfigDB *db = GetConfigDB();
  ASSERT_NE(db, nullptr);
  for (const auto &[name, addr] : {std::pair<const char *, bool>{"X-Project", false}, {"X-Watchers", true}}) {
    TRFCHeader h;
    h.SetAStr(TRFCHeader::rhName, name);
    h.SetWStr(TRFCHeader::rhDisplayName, u"");
    h.SetBool(TRFCHeader::rhDecode, addr);
    h.SetBool(TRFCHeader::rhUserMade, true);
    db->UpdateItem(&h);
  }
  auto c = Load(
      "From: me@example.org\r\nTo: bob@example.org\r\nSubject: Draft\r\nX-Priority: 5\r\n"
      "X-Pellam-Delay: 2d 3h\r\n"
      "X-Pellam-Referred-Message: msg://inbox?id=1&action=forward\r\n"
      "Disposition-Notification-To:  ann@example.org \r\n"
      "X-Project: Apollo\r\nX-Project: Gemini\r\nX-Watchers: a@example.org\r\nX-Watchers: b@example.org\r\n"
      "X-Mailer: Something 1.0\r\n\r\nBody\r\n");
  ASSERT_NE(c, nullptr);
  // The message base's priority of the record (positive high, negative low).
  c->SetInt(content_id::Priority, -2);
  TMsgEditor *e = Open();
  e->SetMsgInfo(c.get());
  QApplication::processEvents();
  EXPECT_EQ(U8(e->SendDelay()), "2d 3h");
  EXPECT_TRUE(e->StatusElement(21)->Checked());
  // Only the sign of the stored priority is kept: -2 becomes -1.
  EXPECT_EQ(e->Fill.Priority, -1);
  EXPECT_EQ(U8(e->Fill.RepliedMsgID), "msg://inbox?id=1&action=forward");
  // The action named in the reference chooses between forward and reply; exactly one of the two is
  // set.
  EXPECT_TRUE(e->DoForward);
  EXPECT_FALSE(e->DoReply);
  // The blanks around the address in the header are trimmed, and having an address at all switches
  // the read confirmation on.
  EXPECT_EQ(U8(e->Fill.RCR_Addr), "ann@example.org");
  EXPECT_TRUE(e->PropertyOn(u"ReadConfirm"));
  EXPECT_FALSE(e->PropertyOn(u"RcptConfirm"));
  EXPECT_EQ(Field(e, u"X-Project"), "Apollo Gemini");
  EXPECT_EQ(Field(e, u"X-Watchers"), "a@example.org, b@example.org");
  // A built-in header that composition writes itself stays out of the grid.
  EXPECT_EQ(e->Header().FindField(u"X-Mailer"), nullptr);
  EXPECT_FALSE(e->IsModified());
  delete e;
  FreeConfigDB();
  SetConfigDBFileNameForTest(u"");
}

TEST_F(MsgFillTest, AReplyToAMessageTheViewerShowsAsHtmlAsksForTheHtmlEditor) {
  const char *html =
      "From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: Styled\r\nMessage-ID: <s@x>\r\n"
      "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><b>Bold</b></body></html>\r\n";
  auto c = Load(html);
  ASSERT_NE(c, nullptr);
  ASSERT_GT(c->PartCount(), 0);
  const std::u16string part = c->GetPart(0)->PartID();
  // HTML is asked for only when the viewer shows the HTML view (1) and the ReplyHtml preference is
  // on. In the second row it is asked for but no editor can be made, so the kind falls back to 0
  // while the wish stays recorded.
  const struct {
    int View;
    bool ReplyHtml, WithHtmlEditor;
    int Kind;
    bool Asked;
  } cases[] = {{1, true, true, 3, true}, {1, true, false, 0, true}, {0, true, true, 0, false}, {1, false, true, 0, false}};
  const bool savedReplyHtml = EditorSettings().ReplyHtml;
  for (const auto &k : cases) {
    EditorSettings().ReplyHtml = k.ReplyHtml;
    // Plays the viewer: it reports which view is open and which part it shows, here the message's
    // own HTML part.
    MsgEditorFillHooks().ViewerState = [&](int &View, std::u16string &PartID) {
      View = k.View;
      PartID = part;
      return true;
    };
    MsgEditorFillHooks().CreateBodyEditor = [&](int Kind, TEditCtlHost *H, QWidget *) -> std::unique_ptr<TEditCtl> {
      if (!k.WithHtmlEditor) return nullptr;
      return std::make_unique<TRecordingBody>(H, Kind);
    };
    TMsgEditor *e = Open();
    e->ReplyFromContent(c.get(), User, nullptr, u"", nullptr, u"", MeoBit(meoQuotes), u"");
    EXPECT_EQ(e->EditorKind(), k.Kind) << k.View << k.ReplyHtml << k.WithHtmlEditor;
    EXPECT_EQ(e->Fill.ReplyInHtml, k.Asked) << k.View << k.ReplyHtml << k.WithHtmlEditor;
    e->Body().SetModified(false);
    delete e;
  }
  EditorSettings().ReplyHtml = savedReplyHtml;
}

TEST_F(MsgFillTest, TheAddressBooksTemplateForTheRecipientsReplacesTheTemplate) {
  auto book = std::make_shared<TFakeAddressBook>();
  book->Templates["ann@example.org"] = u"Dear Ann,%Cursor";
  SetEditorAddressBook(book);
  TMsgEditor *e = Open();
  e->SetDataW(nullptr, User, true, 0, u"", u"", u"bob@example.org", u"", u"Hello %TO", nullptr);
  EXPECT_EQ(BodyText(e), "Hello bob@example.org");
  e->Header().SetField(u"To", u"ann@example.org");
  e->BodyEntered();
  EXPECT_EQ(BodyText(e), "Dear Ann,");
  EXPECT_EQ(book->LastKind, 0);
}

TEST_F(MsgFillTest, AMessageFileForAnAccountWithoutAKnownInboxLoadsItsFoldersFirst) {
  const std::string path = fDir + "new.eml";
  std::ofstream(path, std::ios::binary) << "From: me@example.org\r\nTo: bob@example.org\r\nSubject: S\r\n\r\nB\r\n";
  ASSERT_EQ(User->Inbox, nullptr);
  int loads = 0;
  // Stands for the loading of the account's folders, which has to leave an Inbox behind. The
  // second editor finds it set, so the count must stay at 1.
  MsgEditorFillHooks().LoadAccountFolders = [&](TUser &U) {
    ++loads;
    U.Inbox = In;
  };
  TMsgEditor *e = Open();
  e->LoadFromFileW(Utf8ToUtf16(path), User);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(Field(e, u"Subject"), "S");
  e->Body().SetModified(false);
  delete e;
  // A known Inbox is used as it is.
  TMsgEditor *again = Open();
  again->LoadFromFileW(Utf8ToUtf16(path), User);
  EXPECT_EQ(loads, 1);
  // The fixture's folder was put into the account by this test, so the pointer is taken out again
  // before both are torn down.
  User->Inbox = nullptr;
}

}  // namespace
