#include "render/ui/download_rule_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

class TQuietRuleDialog : public TfmDownloadRule {
public:
  using TfmDownloadRule::TfmDownloadRule;

protected:
  void ShowRegExpError(const QString &) override {}
};

TEST(DownloadRuleDialog, FolderAndEmailRulesMarkEveryExampleU) {
  TDownloadRuleValues V;
  V.Source = stFolder;
  V.Check = uctEqual;
  V.Pattern = u"Inbox";
  TQuietRuleDialog D(V, {u"http://a/1.png", u"http://b/2.png"});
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
  D.RefreshExamples();
  EXPECT_EQ(D.ErrorsShown(), 1);
  EXPECT_FALSE(D.OkButton().isEnabled());
  D.PatternEdit().setText(QStringLiteral("^http://a/"));
  D.RefreshExamples();
  EXPECT_TRUE(D.OkButton().isEnabled());
  EXPECT_EQ(D.ExampleMarks(), std::vector<std::u16string>{u"A"});
}

}  // namespace
