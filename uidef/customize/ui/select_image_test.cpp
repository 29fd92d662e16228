/*
 * Checks the chooser first as a form filled directly and then through the modal SelectGlyph call.
 * Expected counts, ids and names are read from the loaded glyph definitions, so the tests follow
 * changes to them.
 */
#include "uidef/customize/ui/select_image.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "widgets/treeview/ui/xtree_view.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/model/ident_cache.h"

namespace {

TEST(SelectImageTest, TheSpecialEntriesComeFirstAndEveryGlyphFollows) {
  TfrmSelectImage form;
  form.Fill(0);
  const TXMLGlyphParser &glyphs = GlyphResources().Glyphs();
  ASSERT_GT(glyphs.GetGlyphDefCount(), 0);
  ASSERT_EQ(form.EntryCount(), glyphs.GetGlyphDefCount() + 2);
  EXPECT_EQ(form.Entry(0).S, u"<default>");
  EXPECT_EQ(form.Entry(1).S, u"<none>");
  EXPECT_EQ(form.Entry(2).Id, glyphs.GetGlyphId(0));
  EXPECT_EQ(form.Entry(2).S, GetCRC32Name(glyphs.GetGlyphId(0)));
  // The preview shows real glyphs only.
  form.show();
  EXPECT_FALSE(form.PreviewShown());
  form.SelectId(1);
  EXPECT_FALSE(form.PreviewShown());
  form.SelectId(glyphs.GetGlyphId(0));
  EXPECT_TRUE(form.PreviewShown());
}

TEST(SelectImageTest, SelectGlyphAnswersTheChosenIdOrMinusOne) {
  // Index 3 relies on at least four glyph definitions.
  const std::uint32_t glyph = GlyphResources().Glyphs().GetGlyphId(3);
  struct Case {
    std::uint32_t Start, Choose;
    bool Ok;
    std::int64_t Result;
  };
  // Two cases go from a glyph to a special entry and one the other way. The last selects a glyph
  // and then cancels, which must give -1 and not the glyph's id.
  for (const Case &c : {Case{glyph, 0, true, 0}, Case{glyph, 1, true, 1}, Case{0, glyph, true, glyph},
                        Case{0, glyph, false, -1}}) {
    // The dialog runs modally; the answer comes from inside its loop.
    QTimer::singleShot(0, [&c] {
      auto *form = qobject_cast<TfrmSelectImage *>(QApplication::activeModalWidget());
      if (!form) return ADD_FAILURE() << "no dialog";
      EXPECT_TRUE(form->Selected() && form->Selected()->Id == c.Start);
      form->SelectId(c.Choose);
      (c.Ok ? form->btOK : form->btCancel)->click();
    });
    // Runs the event loop that fires the timer, so the timer has to be queued first. The call
    // returns after the dialog closes, which keeps the captured case alive long enough.
    EXPECT_EQ(SelectGlyph(nullptr, c.Start), c.Result);
  }
}

}  // namespace
