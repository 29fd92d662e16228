#include "templates/ui/template_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <memory>
#include <vector>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/dialog_utils.h"

namespace {

class TAnswerBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  int Answer = IDYES;
};

class TemplateFrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    fBoxes = std::make_shared<TAnswerBoxes>();
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    SetFileDialogHook({});
  }
  std::shared_ptr<TAnswerBoxes> fBoxes;
};

}  // namespace

TEST_F(TemplateFrameTest, TheTextChoosesTheEditor) {
  struct Case {
    const char *Label;
    std::u16string Text;
    bool Html;
    std::u16string PlainAfter;  // the plain text the editor holds
  } cases[] = {
      {"#H and HTML", u"#H<HTML><body>Hi</body></HTML>", true, u"Hi"},
      {"#H alone stays", u"#H", false, u"#H"},
      {"plain", u"Dear %TONAME", false, u"Dear %TONAME"},
      {"HTML without #H", u"<html><body>Yo</body></html>", true, u"Yo"},
  };
  for (bool Disable : {false, true}) {
    TFr_Template F;
    F.Init(Disable);
    EXPECT_NE(F.TxtDriver, nullptr);
    EXPECT_EQ(F.actFormat->isVisible() || F.actFormat->isEnabled(), !Disable);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.Label);
      F.SetTextW(c.Text);
      EXPECT_EQ(F.IsHtml(), c.Html);
      EXPECT_EQ(F.HtmlDriver != nullptr, c.Html);
      EXPECT_EQ(F.TxtDriver != nullptr, !c.Html);
      const QString Plain = c.Html ? F.HtmlDriver->toPlainText() : F.TxtDriver->toPlainText();
      EXPECT_EQ(Plain.toStdU16String(), c.PlainAfter);
      EXPECT_FALSE(F.Modified());
    }
  }
}

TEST_F(TemplateFrameTest, MacroMenusInsertTheMacroText) {
  TFr_Template F;
  F.Init(false);
  F.SetTextW(u"");
  F.PropertyChanged(u"DefineMacros", 265);
  EXPECT_EQ(F.GetTextW(), u"%SUBJECT=\"\"");
  F.PropertyChanged(u"TextMacros", 1);     // a separator inserts nothing
  F.PropertyChanged(u"TextMacros", 3672);  // beyond the table
  F.PropertyChanged(u"TextMacros", 180);
  EXPECT_EQ(F.GetTextW(), u"%SUBJECT=\"\"%CURSOR");
  EXPECT_TRUE(F.Modified());
}

TEST_F(TemplateFrameTest, FileMacrosQuoteTheirPaths) {
  struct Case {
    const char *Label;
    TFileMacro Kind;
    QStringList Files;
    int FilterIndex;
    std::u16string Inserted;
  } cases[] = {
      {"utf-8 include", TFileMacro::Include, {QStringLiteral("/d/a.txt")}, 4, u"%INCLUDE(\"/d/a.txt\",\"utf-8\")"},
      {"two files", TFileMacro::Put, {QStringLiteral("/d/a.txt"), QStringLiteral("/d/b.txt")}, 1,
       u"%PUT=\"/d/a.txt\"%-\n%PUT=\"/d/b.txt\""},
      {"percent and quote doubled", TFileMacro::Include, {QStringLiteral("/d/50%\"x\".txt")}, 10,
       u"%INCLUDE=\"/d/50%%\"\"x\"\".txt\""},
      {"attach has no character set", TFileMacro::Attach, {QStringLiteral("/d/p.pdf")}, 8, u"%ATTACH=\"/d/p.pdf\""},
      {"windows code page", TFileMacro::Cookie, {QStringLiteral("/c.txt")}, 6, u"%COOKIE(\"/c.txt\",\"windows-1252\")"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    TFr_Template F;
    F.Init(false);
    F.SetTextW(u"");
    SetFileDialogHook([&c](QFileDialog &) { return TFileDialogAnswer{c.Files, c.FilterIndex}; });
    F.InsertFileMacro(c.Kind);
    EXPECT_EQ(F.GetTextW(), c.Inserted);
  }
  // Cancelled: nothing is inserted.
  TFr_Template F;
  F.Init(false);
  SetFileDialogHook([](QFileDialog &) { return TFileDialogAnswer{}; });
  F.InsertFileMacro(TFileMacro::Include);
  EXPECT_EQ(F.GetTextW(), u"");
  EXPECT_EQ(TFr_Template::CharsetOfFilter(3), u"ibm850");
}

TEST_F(TemplateFrameTest, SwitchingToPlainAsksFirst) {
  TFr_Template F;
  F.Init(false);
  F.SetTextW(u"<HTML><body><b>Bold</b></body></HTML>");
  ASSERT_TRUE(F.IsHtml());
  fBoxes->Answer = IDNO;
  F.PropertyChanged(u"TplMessageFormat", 0);
  ASSERT_EQ(fBoxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes->Texts[0], GetLngString(3015));
  EXPECT_TRUE(F.IsHtml());
  EXPECT_TRUE(F.actFormat->isChecked());
  EXPECT_FALSE(F.Modified());

  fBoxes->Answer = IDYES;
  F.PropertyChanged(u"TplMessageFormat", 0);
  EXPECT_FALSE(F.IsHtml());
  ASSERT_NE(F.TxtDriver, nullptr);
  EXPECT_EQ(F.GetTextW(), u"Bold");
  EXPECT_TRUE(F.Modified()) << "a format switch counts as a change";
  F.SetModified(false);
  EXPECT_FALSE(F.Modified());
  F.PropertyChanged(u"TplMessageFormat", 1);
  EXPECT_EQ(fBoxes->Texts.size(), 2u) << "plain to HTML asks nothing";
  EXPECT_TRUE(F.IsHtml());
  EXPECT_TRUE(F.Modified());

  TFr_Template D;
  D.Init(true);
  D.PropertyChanged(u"TplMessageFormat", 1);
  EXPECT_FALSE(D.IsHtml());
}
