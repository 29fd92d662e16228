// The template edit frame with the editor drivers wired at start-up: its own
// tests run again over the "html" driver; the "txt" driver hands out the
// manual speller.

// The frame's tests are compiled into this binary as they stand; GCC takes
// the included file for a header and would warn about its fixture in an
// unnamed namespace.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#include "templates/ui/template_frame_test.cpp"
#pragma GCC diagnostic pop

#include <QSyntaxHighlighter>

#include "composer/edit_driver.h"
#include "platform/utf.h"
#include "templates/ui/tpl_html_editor.h"
#include "templates/ui/tpl_txt_editor.h"
#include "texteditor/spell/real_dictionary_test_support.h"

namespace {

// The binary's spell-checking centre over the system's dictionaries: live
// spelling in the "txt" driver asks it on its spell thread.
class TSpellCentreEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (HaveSystemHunspellDictionary("en_US")) fCentre = std::make_unique<TRealDictionaryCentre>();
  }
  void TearDown() override { fCentre.reset(); }

private:
  std::unique_ptr<TRealDictionaryCentre> fCentre;
};
[[maybe_unused]] ::testing::Environment *const gSpellCentre =
    ::testing::AddGlobalTestEnvironment(new TSpellCentreEnvironment);

TEST_F(TemplateFrameTest, TheHtmlEditorIsTheHtmlDriver) {
  ASSERT_TRUE(TplHtmlEditorFactory());
  TFr_Template F;
  F.Init(false);
  F.SetTextW(u"#H<HTML><body><p>Dear %TONAME</p></body></HTML>");
  ASSERT_NE(F.HtmlEditor(), nullptr);
  EXPECT_EQ(F.HtmlEditor()->Edit(), F.HtmlDriver);
  EXPECT_EQ(F.HtmlDriver->parentWidget(), F.pnREdit);
  EXPECT_FALSE(F.Modified());

  F.HtmlDriver->moveCursor(QTextCursor::End);
  F.InsertText(u" and more");
  EXPECT_TRUE(F.Modified());
  const std::u16string Saved = F.GetTextW();
  // Our writer's HTML, not the stand-in's.
  EXPECT_EQ(Saved.find(u"<!DOCTYPE"), std::u16string::npos);
  EXPECT_NE(Saved.find(u"Dear %TONAME and more"), std::u16string::npos) << Utf16ToUtf8(Saved);
  // Switching to plain text and back leaves the driver and makes a new one.
  F.PropertyChanged(u"TplMessageFormat", 0);
  EXPECT_EQ(F.HtmlEditor(), nullptr);
  EXPECT_NE(F.TxtDriver, nullptr);
  F.PropertyChanged(u"TplMessageFormat", 1);
  ASSERT_NE(F.HtmlEditor(), nullptr);
  EXPECT_NE(F.GetTextW().find(u"Dear %TONAME and more"), std::u16string::npos);
}

// Live spelling of HTML templates is the driver's, checked on the spell
// thread; the frame puts no highlighter of its own on the document.
TEST_F(TemplateFrameTest, TheHtmlDriverMarksSpellingOnTheSpellThread) {
  NEED_ENGLISH_DICTIONARY();
  TFr_Template F;
  F.Init(false);
  F.SetSpellLanguages(u"en_US");
  F.PropertyChanged(u"AutoSpell", 1);
  F.SetTextW(u"#H<HTML><body><p>Ths is a tset of <a href=\"http://x.org\">lnik</a></p></body></HTML>");
  ASSERT_NE(F.HtmlEditor(), nullptr);
  EXPECT_EQ(MarksOnceThey(F, {u"Ths", u"tset"}), (std::vector<std::u16string>{u"Ths", u"tset"}));
  EXPECT_TRUE(F.HtmlDriver->document()->findChildren<QSyntaxHighlighter *>().empty());
  F.PropertyChanged(u"AutoSpell", 0);
  EXPECT_TRUE(MarksOnceThey(F, {}).empty());
  EditorSettings().Autospell = true;
}

TEST_F(TemplateFrameTest, ThePlainTextEditorIsTheTxtDriver) {
  ASSERT_TRUE(TplTxtEditorFactory());
  TFr_Template F;
  F.Init(false);
  F.SetTextW(u"first line\nsecond");
  ASSERT_NE(F.TxtDriver, nullptr);
  // The driver's own control, not the frame's plain-text edit.
  EXPECT_EQ(std::string(F.TxtDriver->Widget()->metaObject()->className()).find("QPlainTextEdit"), std::string::npos);
  EXPECT_EQ(F.TxtDriver->Widget()->parentWidget(), F.pnREdit);
  EXPECT_EQ(F.GetTextW(), u"first line\nsecond");
  // Positions count the line break as one character.
  F.TxtDriver->Select(11, 17);
  EXPECT_TRUE(F.TxtDriver->HasSelection());
  EXPECT_EQ(F.TxtDriver->CaretPos(), 17);
  F.InsertText(u"%TONAME");
  EXPECT_EQ(F.GetTextW(), u"first line\n%TONAME");
  EXPECT_TRUE(F.Modified());
  F.PropertyChanged(u"Undo", 0);
  EXPECT_EQ(F.GetTextW(), u"first line\nsecond");
  // Switching to HTML takes the plain text along.
  F.PropertyChanged(u"TplMessageFormat", 1);
  EXPECT_EQ(F.TxtDriver, nullptr);
  EXPECT_NE(F.GetTextW().find(u"second"), std::u16string::npos);
}

TEST(EditDriverWiring, TheTxtDriverHandsOutTheManualSpeller) {
  QWidget host;
  auto d = CreateEditDriver(u"txt", &host, &host, nullptr);
  ASSERT_NE(d, nullptr);
  d->AfterCreate();
  EXPECT_NE(d->GetManualSpellChecker(), nullptr);
}

}  // namespace
