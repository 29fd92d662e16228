/*
 * Drives CombineMessage over a real pane and inbox, with the folder picker, the thread start and
 * the message boxes replaced by recorders. A request that passes its checks leaves a thread in
 * Threads, not yet started, so a test can read its parameters first and run it afterwards. A
 * request that fails leaves its text in Box. A small handler and action, registered as "combine",
 * count the runs that received at least one part.
 */
#include "msglist/pane/combine_parts.h"

#include <algorithm>

#include "foundation/data_container.h"
#include "model/url_containers.h"
#include "msgbase/fld_task_thread.h"
#include "msgbase/folder_actions.h"
#include "msglist/pane/navigation_test_support.h"

namespace {

// The "combine" action as the test sees it: the parameters it ran with.
class TSeenCombine : public TFolderAction {
public:
  TSeenCombine(TMailFolder *F, int *Runs) : TFolderAction(F), fRuns(Runs) {}
  void Execute() override {
    // Counts a run only if the parameters arrived and report a part, so the counter proves more
    // than that Execute was called.
    if (Params && Params->GetInt(cmbv::PartsFound) > 0) ++*fRuns;
  }

private:
  // Points at a counter in the test's body, which must outlive the action.
  int *fRuns;
};

class TCombineHandler : public TFolderActionHandler {
public:
  explicit TCombineHandler(int *Runs) : fRuns(Runs) {}
  int ProcessesFolder(TMailFolder *) override { return 5; }
  std::unique_ptr<TFolderAction> CreateAction(TMailFolder *F) override {
    return std::make_unique<TSeenCombine>(F, fRuns);
  }

private:
  int *fRuns;
};

class CombinePartsTest : public PaneNavigationTest {
protected:
  void SetUp() override {
    PaneNavigationTest::SetUp();
    Box = std::make_shared<TCountingBoxes>();
    SetMessageBoxPresenter(Box);
    CombineHooks().SelectFolder = [this](TMsgListPane &, TUser *, TMailFolder *Pre, const std::u16string &Caption,
                                         bool &Checked) {
      Captions.push_back(Caption);
      // CombineMessage has to offer the box ticked. Unticking it next lets a test see that the
      // user's answer, not the initial value, reaches the parameters.
      EXPECT_TRUE(Checked);
      Checked = false;
      // Accepts the preselected folder, as a user would who just confirms.
      return Pre;
    };
    // Keeps the thread without starting it.
    CombineHooks().Execute = [this](std::unique_ptr<TFldTaskExecThread> T) { Threads.push_back(std::move(T)); };
  }
  void TearDown() override {
    // The kept threads own actions made for Inbox, so they go before the base class tears its
    // fixtures down.
    Threads.clear();
    // Drops the lambdas that captured this fixture; SetUp fills the slots again for the next test.
    CombineHooks() = TCombineHooks{};
    FinalizeFldActions();
    PaneNavigationTest::TearDown();
  }
  void MakePartial(std::int32_t I, const std::string &Id) {
    TMailMessage *M = Row(I);
    ASSERT_NE(M, nullptr);
    M->SetIsPartial(true);
    // The same item number from which PartialContentID reads the identifier.
    M->SetItem(24, Id);
  }
  std::shared_ptr<TCountingBoxes> Box;
  std::vector<std::u16string> Captions;
  std::vector<std::unique_ptr<TFldTaskExecThread>> Threads;
};

TEST_F(CombinePartsTest, WithoutAContentIDTheUserIsTold) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  // The focused row is an ordinary message, so neither a link nor the selection supplies an
  // identifier.
  Focus(Idx[0]);
  CombineMessage(P, nullptr);
  EXPECT_EQ(Box->Texts, std::vector<std::u16string>{u"No Content-ID provided for performing the Combine operation"});
  // The identifier is checked before the picker opens, so the user isn't asked for a folder in
  // vain.
  EXPECT_TRUE(Captions.empty());
}

TEST_F(CombinePartsTest, ALinkToAMissingFolderFindsNoSourceFolder) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  // The link carries an identifier, which takes the request past the first check and on to the
  // folder lookup.
  std::unique_ptr<TURLContainer> U = CreateURLContainer(u"combinemsg:part-id@example.org?parts=3&folder=Nowhere");
  CombineMessage(P, U.get());
  EXPECT_EQ(Box->Texts, std::vector<std::u16string>{u"Source folder not found"});
  EXPECT_TRUE(Threads.empty());
}

TEST_F(CombinePartsTest, TheCombineActionGetsTheListedPartsOfTheContentID) {
  int Runs = 0;
  RegisterFolderAction("combine", std::make_shared<TCombineHandler>(&Runs));
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2, 3, 4, 5});
  TMsgListPane &P = OpenPaging(Inbox, 5);
  // Of five messages three share one identifier, one is partial with another identifier and one is
  // ordinary; only the three may be collected.
  for (std::int32_t I : {Idx[0], Idx[2], Idx[4]}) MakePartial(I, "<split-7@example.org>");
  MakePartial(Idx[1], "<other@example.org>");
  Focus(Idx[2]);
  CombineMessage(P, nullptr);
  EXPECT_TRUE(Box->Texts.empty());
  EXPECT_EQ(Captions, std::vector<std::u16string>{u"Delete messages upon completion"});
  ASSERT_EQ(Threads.size(), 1u);
  TDataContainer &V = *Threads[0]->Params();
  EXPECT_EQ(V.GetAStr(cmbv::ContentID), "<split-7@example.org>");
  EXPECT_EQ(V.GetWStr(cmbv::SourceFolder), Inbox->FullNameSearchable());
  // The box was ticked on entry and unticked by the hook.
  EXPECT_FALSE(V.GetBool(cmbv::DeleteParts));
  ASSERT_EQ(V.GetInt(cmbv::PartsFound), 3);
  std::vector<std::int32_t> Indexes;
  std::vector<std::uint32_t> UIDs;
  for (std::int32_t i = 0; i < 3; ++i) {
    Indexes.push_back(V.GetInt(cmbv::PartIndexBase + i));
    UIDs.push_back(V.GetDword(cmbv::PartUIDBase + i));
  }
  // Parts are numbered in list order, which need not be base order, so both sides are compared
  // sorted.
  std::sort(Indexes.begin(), Indexes.end());
  EXPECT_EQ(Indexes, (std::vector<std::int32_t>{Idx[0], Idx[2], Idx[4]}));
  std::vector<std::uint32_t> Want{Row(Idx[0])->BaseUID(), Row(Idx[2])->BaseUID(), Row(Idx[4])->BaseUID()};
  std::sort(UIDs.begin(), UIDs.end());
  std::sort(Want.begin(), Want.end());
  EXPECT_EQ(UIDs, Want);
  // The thread runs the action with these values.
  std::shared_ptr<TFolderActionRun> Run = Threads[0]->Start();
  // The counter is read only after the run has ended, because the action may execute on another
  // thread.
  ASSERT_TRUE(Run->Wait(5000));
  EXPECT_EQ(Runs, 1);
}

TEST_F(CombinePartsTest, ALinkNamesTheContentIDAndTheTotalAndAFolderWithoutTheActionSaysSo) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = OpenPaging(Inbox, 2);
  MakePartial(Idx[0], "abc@example.org");
  // Names no folder, so the pane's current one is the source. The identifier must equal the stored
  // item exactly, here without angle brackets on both sides.
  std::unique_ptr<TURLContainer> U = CreateURLContainer(u"combinemsg:abc@example.org?parts=2");
  // No handler fits a local folder.
  CombineMessage(P, U.get());
  ASSERT_EQ(Box->Texts.size(), 1u);
  EXPECT_NE(Box->Texts[0].find(u"cannot combine"), std::u16string::npos);
  int Runs = 0;
  RegisterFolderAction("combine", std::make_shared<TCombineHandler>(&Runs));
  // The same link works once a handler is registered, so the handler is looked up anew for each
  // request.
  CombineMessage(P, U.get());
  ASSERT_EQ(Threads.size(), 1u);
  EXPECT_EQ(Threads[0]->Params()->GetInt(cmbv::TotalParts), 2);
  // The total of 2 comes from the link and the 1 from the list; neither corrects the other.
  EXPECT_EQ(Threads[0]->Params()->GetInt(cmbv::PartsFound), 1);
}

}  // namespace
