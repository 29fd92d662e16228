// OpenPGP on the editor's text through the real gpg: a signed block keeps
// its surroundings and stands between empty lines, the signed and the
// encrypted whole text are what gpg verifies and decrypts, and encrypting
// without recipients leaves the body as it was.

#include <gtest/gtest.h>

#include <QApplication>

#include "composer/security_backend.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "composer/header_fields.h"
#include "composer/gnupg_test_support.h"
#include "config/editor_sections.h"
#include "foundation/message_boxes.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "texteditor/editor_control.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"

namespace {

class MsgEditorPgpTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Home = TGnuPGTestHome::Make(); }
  static void TearDownTestSuite() { Home.reset(); }
  void SetUp() override {
    if (!Home) GTEST_SKIP() << "gpg is not installed (scripts/install-deps.sh --test installs it)";
    ASSERT_TRUE(Home->Ready()) << "gpg could not make the test key";
    Backend = std::make_unique<TGnuPGSecurity>(Home->Path());
    MessageSecurity() = Backend.get();
    OldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(Boxes);
    SavedHooks = MsgEditorCommandHooks();
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
    PropertyManager()->LockDefaultObjects();
    Gui = std::make_unique<TGuiController>(*PropertyManager());
    MsgEditorCommandHooks().Gui = Gui.get();
    E = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
    E->Show();
    E->Header().SetField(u"From", u"Ann <ann@example.test>");
  }
  void TearDown() override {
    MessageSecurity() = nullptr;
    if (!Backend) return;
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MsgEditorCommandHooks() = SavedHooks;
    Gui.reset();
    FinalizeParserScope();
    FinalizePropertyManager();
    SetMessageBoxPresenter(OldBoxes);
  }
  TDizezAdW &Plain() { return dynamic_cast<TPlainTextEditCtl &>(E->Body()).Editor(); }
  // The body's lines as the editor holds them.
  std::vector<std::string> BodyLines() {
    std::vector<std::string> out;
    std::string text = Utf16ToUtf8(E->Body().GetTextW(false)), line;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
        out.push_back(line);
        line.clear();
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
      } else {
        line += text[i];
      }
    }
    return out;
  }
  static std::string Join(const std::vector<std::string> &Lines, std::size_t From, std::size_t To) {
    std::string s;
    for (std::size_t i = From; i < To; ++i) s += Lines[i] + "\n";
    return s;
  }

  static std::unique_ptr<TGnuPGTestHome> Home;
  std::unique_ptr<TGnuPGSecurity> Backend;
  std::shared_ptr<TModelBoxLog> Boxes = std::make_shared<TModelBoxLog>();
  std::shared_ptr<TMessageBoxPresenter> OldBoxes;
  std::unique_ptr<TGuiController> Gui;
  TMsgEditorCommandHooks SavedHooks;
  TMsgEditor *E = nullptr;
};
std::unique_ptr<TGnuPGTestHome> MsgEditorPgpTest::Home;

TEST_F(MsgEditorPgpTest, ASignedBlockStandsBetweenEmptyLinesAndVerifies) {
  E->Body().SetTextW(u"Hello Bob,\r\nthe code is 4711   \r\nsee you\r\nAnn", false);
  // The second and third lines, with the line break after them.
  Plain().Caret().MoveTo(1, 0, false, true, esmClearSelection);
  Plain().Caret().MoveTo(3, 0, false, true, esmSelect);
  E->HandleCommand(u"gpSignBlock");
  const std::vector<std::string> lines = BodyLines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines.front(), "Hello Bob,");
  EXPECT_EQ(lines[1], "") << "an empty line before the block";
  EXPECT_EQ(lines[2], "-----BEGIN PGP SIGNED MESSAGE-----");
  std::size_t end = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "-----END PGP SIGNATURE-----") end = i;
  ASSERT_GT(end, 2u);
  EXPECT_EQ(lines[end + 1], "") << "an empty line after the block";
  EXPECT_EQ(lines.back(), "Ann");
  std::string out;
  EXPECT_EQ(Home->Gpg({"--decrypt"}, Join(lines, 2, end + 1), &out), 0) << "gpg verifies the block";
  EXPECT_EQ(out, "the code is 4711\nsee you\n") << "trailing blanks are dropped before signing";
  EXPECT_EQ(E->Body().GetParameter(ecpCanUndo), 0) << "the result is not undone in pieces";
}

TEST_F(MsgEditorPgpTest, TheWholeTextIsEncryptedForTheRecipientsOrLeftWithoutThem) {
  const std::u16string text = u"Grüße aus dem Büro\r\nAnn";
  E->Body().SetTextW(text, false);
  E->HandleCommand(u"GPEncryptText");
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"No recipients stated");
  EXPECT_EQ(E->Body().GetTextW(false), text);

  E->Header().SetField(u"To", u"Ann <ann@example.test>, ANN@example.test");
  E->HandleCommand(u"gpSignCrypt");
  const std::vector<std::string> lines = BodyLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "-----BEGIN PGP MESSAGE-----");
  std::string out;
  ASSERT_EQ(Home->Gpg({"--decrypt"}, Join(lines, 0, lines.size()), &out), 0);
  // Without a chosen charset the text goes in the charset the message would
  // be written in, one byte for each of these letters.
  EXPECT_EQ(out, "Gr\xFC\xDF" "e aus dem B\xFCro\r\nAnn\r\n");
  EXPECT_EQ(Boxes->Texts.size(), 1u);
}

TEST_F(MsgEditorPgpTest, AFailingBackEndLeavesTheBody) {
  // More text than a pipe holds: gpg refuses the unknown signer before it
  // has read it all, which must end the writing, not the program.
  std::u16string text;
  for (int i = 0; i < 30000; ++i) text += u"a line of the text\r\n";
  text += u"unchanged";
  E->Body().SetTextW(text, false);
  E->Header().SetField(u"From", u"Nobody <nobody@example.invalid>");
  E->HandleCommand(u"GPSignText");
  EXPECT_EQ(E->Body().GetTextW(false), text);
}

}  // namespace
