#include "msglist/model/ml_test_support.h"

namespace {

class MsgListModelTest : public MsgListModelBase {};

TEST_F(MsgListModelTest, AnEmptyHolderGivesNoRowsAndReportsCountsOnlyWhenTheyChange) {
  int reports = 0;
  Root = CreateMsgListRoot(0, &Host);
  Root->OnMsgCountsChanged = [&](TMsgListRoot *) { ++reports; };
  Root->SetHolder(&Holder);
  EXPECT_EQ(Host.Nodes_.VisibleCount(), 0);
  EXPECT_EQ(Root->MsgsShown(), 0);
  EXPECT_EQ(Root->MsgsTotal(), 0);
  EXPECT_EQ(reports, 0);
  Holder.Add(Msg(1, u"one", 46000));
  Root->FillItems(true, false);
  EXPECT_EQ(reports, 1);
  Root->FillItems(true, false);
  EXPECT_EQ(reports, 1) << "an unchanged list reports nothing";
  EXPECT_EQ(Tree(), "one\n");
}

}  // namespace
