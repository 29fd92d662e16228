// A message list in the tree/list widget, offscreen: a few records under the
// flat view's default columns, then the same list in the single-column view.
// PELLAM_WRITE_REFERENCE keeps both grabs in testdata/screenshots/.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

#include "foundation/ui/qt_test_main.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/list/announce_manager.h"
#include "msglist/list/ml_columns.h"
#include "msglist/list/ui/xt_messages_view.h"
#include "msglist/list/xt_messages.h"
#include "msglist/model/ml_test_support.h"

namespace {

class XTMessagesScreenshot : public MsgListModelBase {
protected:
  void TearDown() override {
    // The rows asked the preview loader for texts: it stops before the
    // fixture's folder goes.
    ResetAnnounceManagerForTest();
    MsgListModelBase::TearDown();
  }
};

TEST_F(XTMessagesScreenshot, FlatListAndSingleColumnViewDraw) {
  LoadControlGlyphs();

  const char16_t *subjects[] = {u"Quarterly figures", u"Re: Quarterly figures", u"Lunch on Friday?",
                                u"Build failed on main", u"Holiday pictures"};
  const char16_t *senders[] = {u"Ann Other", u"Bob Builder", u"Carla Jones", u"CI Robot", u"Dan Smith"};
  for (int i = 0; i < 5; ++i) {
    TMailMessage *m = Msg(i, subjects[i], Now - 0.3 * (5 - i));
    From(m, senders[i], "someone@example.org");
    m->SetUnread(i % 2 == 0);
    Holder.Add(m);
  }

  {
    TXTreeView view;
    auto nodes = std::make_unique<TXTMessages>();
    TXTMessages *list = nodes.get();
    auto columns = std::make_unique<TMsgListColumns>();
    TMsgListColumns *cols = columns.get();
    std::int32_t sort = 0;
    for (const TMLVDefaultColumn &c : GetDefaultColumnSetup(0, sort)) cols->Add(c.Id, c.Width);
    view.SetNodes(std::move(nodes));
    view.SetColumns(std::move(columns));
    TXTreeMsgListView adapter(view);
    list->SetListView(&adapter);
    list->SetAutoViewMode(false);
    view.Core().SetShowHeader(true);
    list->SetThreading(0);
    list->SetSorting({-6});
    list->SetHolder(&Holder);
    view.resize(640, 160);
    ASSERT_EQ(list->VisibleCount(), 5);
    list->FocusOn(12, false, false);

    const QImage flat = view.grab().toImage();
    cols->SetSingleColumnMode(true, 640 - 18);
    ASSERT_EQ(cols->Count(), 1);
    view.viewport()->update();
    const QImage single = view.grab().toImage();
    cols->SetSingleColumnMode(false, 640);
    EXPECT_EQ(cols->Count(), 10);

    ASSERT_FALSE(flat.isNull());
    EXPECT_EQ(flat.size(), QSize(640, 160));
    // Rows were drawn: the list is not one colour, and the two views differ.
    const QRgb corner = flat.pixel(flat.width() - 1, flat.height() - 1);
    bool varied = false;
    for (int y = 0; y < flat.height() && !varied; y += 3)
      for (int x = 0; x < flat.width() && !varied; x += 3) varied = flat.pixel(x, y) != corner;
    EXPECT_TRUE(varied);
    EXPECT_NE(flat, single);
    if (std::getenv("PELLAM_WRITE_REFERENCE")) {
      flat.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/message_list_flat.png"), "PNG");
      single.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/message_list_single.png"), "PNG");
    }
    list->SetHolder(nullptr);
  }
}

}  // namespace
