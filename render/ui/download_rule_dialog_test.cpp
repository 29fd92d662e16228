/*
 * Drives the rule dialog through its widgets and checks the example marks, the OK button and the
 * remembered switch of the example list. The tests set values by list index and then call
 * RefreshExamples themselves, so nothing waits for the dialog's timer. A store kept in a map lets
 * a second dialog open on what the first one wrote.
 */
#include "render/ui/download_rule_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <map>

namespace {

class TQuietRuleDialog : public TfmDownloadRule {
public:
  using TfmDownloadRule::TfmDownloadRule;

protected:
  // Shows nothing, so a test never waits on a box; the report is still visible through
  // ErrorsShown.
  void ShowRegExpError(const QString &) override {}
};

TEST(DownloadRuleDialog, FolderAndEmailRulesMarkEveryExampleU) {
  TDownloadRuleValues V;
  V.Source = stFolder;
  V.Check = uctEqual;
  V.Pattern = u"Inbox";
  TQuietRuleDialog D(V, {u"http://a/1.png", u"http://b/2.png"});
  // The marks must be there right after construction, before any refresh.
  EXPECT_EQ(D.ExampleMarks(), (std::vector<std::u16string>{u"U", u"U"}));
  D.SourceList().setCurrentIndex(2);
  D.RefreshExamples();
  EXPECT_EQ(D.ExampleMarks(), (std::vector<std::u16string>{u"U", u"U"}));
  D.SourceList().setCurrentIndex(0);
  D.ComparisonList().setCurrentIndex(0);
  D.PatternEdit().setText(QStringLiteral("http://a/"));
  D.RefreshExamples();
  EXPECT_EQ(D.ExampleMarks(), (std::vector<std::u16string>{u"A", u"U"}));
  EXPECT_EQ(D.Values().Pattern, u"http://a/");
}

TEST(DownloadRuleDialog, ABrokenRegularExpressionShowsOnceAndKeepsOkDisabled) {
  TDownloadRuleValues V;
  TQuietRuleDialog D(V, {u"http://a/1.png"});
  EXPECT_TRUE(D.OkButton().isEnabled());
  D.ComparisonList().setCurrentIndex(3);
  D.PatternEdit().setText(QStringLiteral("([a-"));
  D.RefreshExamples();
  // The values have not changed since the first call, so the count must stay at 1.
  D.RefreshExamples();
  EXPECT_EQ(D.ErrorsShown(), 1);
  EXPECT_FALSE(D.OkButton().isEnabled());
  D.PatternEdit().setText(QStringLiteral("^http://a/"));
  D.RefreshExamples();
  EXPECT_TRUE(D.OkButton().isEnabled());
  EXPECT_EQ(D.ExampleMarks(), std::vector<std::u16string>{u"A"});
}

class TRuleEditorSizes : public TIntegerSaverAbstract {
public:
  void SetSection(const std::u16string &S) override { Section = S; }
  std::int32_t ReadIntegerDef(const std::u16string &N, std::int32_t D) override {
    // Keys join section and name, for example "\RuleEditorV1/showexample".
    auto It = Values.find(Section + u"/" + N);
    return It == Values.end() ? D : It->second;
  }
  void WriteInteger(const std::u16string &N, std::int32_t V) override { Values[Section + u"/" + N] = V; }
  std::u16string Section;
  std::map<std::u16string, std::int32_t> Values;
};

TEST(DownloadRuleDialog, ShowExampleIsKeptUnderRuleEditorV1AndResizesTheDialog) {
  TRuleEditorSizes Sizes;
  TDownloadRuleValues V;
  V.Pattern = u"http://a";
  {
    TQuietRuleDialog D(V, {u"http://a/1.png"}, nullptr, &Sizes);
    EXPECT_TRUE(D.ShowExampleBox().isChecked()) << "shown when nothing is stored";
    D.resize(400, 500);
    D.show();
    const int Before = D.height();
    D.ShowExampleBox().setChecked(false);
    EXPECT_TRUE(D.ExampleList().isHidden());
    EXPECT_LT(D.height(), Before);
    EXPECT_EQ(Sizes.Values[u"\\RuleEditorV1/showexample"], 0);
    const int Hidden = D.height();
    D.ShowExampleBox().setChecked(true);
    EXPECT_FALSE(D.ExampleList().isHidden());
    EXPECT_GT(D.height(), Hidden);
    // Leaves 0 in the store, which the second dialog below has to read back.
    D.ShowExampleBox().setChecked(false);
  }
  TQuietRuleDialog Again(V, {u"http://a/1.png"}, nullptr, &Sizes);
  EXPECT_FALSE(Again.ShowExampleBox().isChecked());
  EXPECT_TRUE(Again.ExampleList().isHidden());
}

}  // namespace
