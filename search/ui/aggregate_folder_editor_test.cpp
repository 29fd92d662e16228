// The "Aggregate Folder" dialog offscreen: OK refuses an empty name and a
// sibling's name with their warnings, and takes a folder's own name when it
// is renamed.

#include "search/ui/aggregate_folder_editor.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "model/folder.h"
#include "tests/support/recording_boxes.h"

namespace {

// Gives the tests a parent "Feeds" with one subfolder "News", and a recorder in place of the real
// message boxes, so that a warning lands in Boxes->Texts instead of waiting for a click.
class AggregateFolderEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    Parent.SetPhysicalName(u"Feeds");
    News.SetPhysicalName(u"News");
    // The link is set in both directions: the dialog finds the parent through Owner, and the
    // parent knows its child through AddSubFolder.
    News.Owner = &Parent;
    Parent.AddSubFolder(&News);
  }
  void TearDown() override {
    // News is destroyed before Parent, being declared after it, so it is taken out of the parent
    // first.
    Parent.DeleteSubFolder(&News);
    SetMessageBoxPresenter(nullptr);
  }
  std::shared_ptr<TRecordingBoxes> Boxes;
  TMailFolder Parent, News;
};

// Two spaces count as empty, "news" clashes with "News" in spite of the case, and " Blogs " passes
// with its outer spaces.
TEST_F(AggregateFolderEditorTest, OKWarnsOfAnEmptyOrTakenNameAndClosesOnAFreeOne) {
  struct TCase {
    const char16_t *Name;
    std::u16string Warning;  // empty: the dialog closes with OK
  } cases[] = {
      {u"  ", GetLngString(1833)},
      {u"news", FormatW(GetLngString(45), {std::u16string(u"news")})},
      {u" Blogs ", u""},
  };
  for (const TCase &c : cases) {
    TAggregateFolderEditor D(&Parent, nullptr);
    D.AfterConstruction();
    EXPECT_TRUE(D.edName->text().isEmpty());
    Boxes->Texts.clear();
    D.edName->setText(QString::fromStdU16String(c.Name));
    D.accept();
    if (c.Warning.empty()) {
      EXPECT_EQ(D.result(), QDialog::Accepted);
      EXPECT_TRUE(Boxes->Texts.empty());
    } else {
      EXPECT_NE(D.result(), QDialog::Accepted);
      EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{c.Warning});
    }
  }
}

TEST_F(AggregateFolderEditorTest, RenamingToItsOwnNameClosesWithOK) {
  // The parent is nullptr on purpose: the dialog has to take it from News.Owner.
  TAggregateFolderEditor D(nullptr, &News);
  D.AfterConstruction();
  EXPECT_EQ(D.edName->text(), QStringLiteral("News"));
  D.accept();
  EXPECT_EQ(D.result(), QDialog::Accepted);
  EXPECT_TRUE(Boxes->Texts.empty());
}

}  // namespace
