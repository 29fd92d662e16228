// The "Tag Message" dialog offscreen: typing makes "Add" the default button,
// Enter adds and keeps the dialog open, Enter in the empty field closes it
// with OK, a tag of the cloud clicked twice is chosen and then taken out
// again, and the typed text chooses the cloud's tags.

#include "search/ui/msg_tagger.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include "foundation/data_container.h"

namespace {

std::vector<std::u16string> Rows(const TMsgTagger &D) { return D.Choice().Rows(); }

TEST(MsgTagger, EnterAddsWhileTypingAndClosesWithOKWhenTheFieldIsEmpty) {
  TMsgTagger d({u"work", u"work"}, {});
  d.AfterConstruction();
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  EXPECT_TRUE(d.btOK->isDefault());
  QTest::keyClicks(d.edTag, QStringLiteral("Urgent"));
  EXPECT_TRUE(d.btAdd->isDefault());
  EXPECT_FALSE(d.btOK->isDefault());
  QTest::keyClick(d.edTag, Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Rows(d), (std::vector<std::u16string>{u"work", u"Urgent"}));
  EXPECT_TRUE(d.edTag->text().isEmpty());
  EXPECT_TRUE(d.btOK->isDefault());
  QTest::keyClick(d.edTag, Qt::Key_Return);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.Choice().Text(), u"work; Urgent");
  EXPECT_EQ(d.Choice().NewTags(), (std::vector<std::u16string>{u"Urgent"}));
}

TEST(MsgTagger, KnownTagsClickedAddAndRemoveAndRemoveTakesTheCurrentRow) {
  TMsgTagger d({u"a; b"}, {{u"a"}, {u"x"}, {u"to do"}});
  d.AfterConstruction();
  const QUrl x(QStringLiteral("xtag:x"));
  emit d.Cloud->anchorClicked(x);
  EXPECT_EQ(Rows(d), (std::vector<std::u16string>{u"a", u"b", u"x"}));
  EXPECT_NE(d.CloudHtml().find(u"<b>x</b>"), std::u16string::npos);  // chosen tags in bold
  emit d.Cloud->anchorClicked(x);
  EXPECT_EQ(Rows(d), (std::vector<std::u16string>{u"a", u"b"}));
  emit d.Cloud->anchorClicked(QUrl(QStringLiteral("xtag:a")));
  EXPECT_EQ(Rows(d), (std::vector<std::u16string>{u"b"}));
  // The link of a name with a blank, as the view hands it over; other links do nothing.
  emit d.Cloud->anchorClicked(QUrl(QStringLiteral("xtag:to do")));
  emit d.Cloud->anchorClicked(QUrl(QStringLiteral("http://example.test/")));
  EXPECT_EQ(Rows(d), (std::vector<std::u16string>{u"b", u"to do"}));
  d.btRemove->click();
  d.lbTags->setCurrentRow(0);
  d.btRemove->click();
  EXPECT_TRUE(Rows(d).empty());
  EXPECT_FALSE(d.btRemove->isEnabled());
  // The typed text is the cloud's key.
  d.edTag->setText(QStringLiteral("x"));
  EXPECT_EQ(d.CloudHtml().find(u"xtag:a\""), std::u16string::npos);
  EXPECT_NE(d.CloudHtml().find(u"xtag:x\""), std::u16string::npos);
}

// As the editor of a tag action: the caption follows the action's kind
// (value 2001) and the tags travel in value 2002.
TEST(MsgTagger, TheActionEditorsCaptionAndTagsComeFromItsData) {
  const std::pair<int, const char *> cases[] = {{1, "Add Tags"}, {2, "Clear Tags"}, {0, "Set Tags"}, {7, "Set Tags"}};
  for (const auto &[kind, caption] : cases) {
    TDataContainer data;
    data.SetInt(2001, kind);
    data.SetWStr(2002, u"work; later");
    TMsgTagger d({}, {});
    d.AfterConstruction();
    d.SetActionEditData(data);
    EXPECT_EQ(d.windowTitle().toStdString(), caption) << kind;
    EXPECT_EQ(Rows(d), (std::vector<std::u16string>{u"work", u"later"}));
    d.edTag->setText(QStringLiteral("urgent"));
    d.AddTyped();
    d.GetActionEditData(data);
    EXPECT_EQ(data.GetWStr(2002), u"work; later; urgent");
    EXPECT_EQ(data.GetInt(2001), kind);
  }
}

}  // namespace
