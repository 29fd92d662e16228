/*
 * Runs the message actions that read stored messages and checks what they hand out: streams,
 * loaded content, a source file, ticker records and preview texts. A test fills a folder, adds
 * records or indexes to an action fetched by its keyword, sets the values the action reads and
 * calls MainAction directly. The export tests give the action the fixture's updater, which
 * collects deliveries and error codes for the checks after the run. Lists obtained from Records
 * carry uses that the tests give back through Release.
 */
#include "filters/msgactions/export_actions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "foundation/files_paths.h"
#include "model/auto_makers.h"

namespace {

// Hands out a memory stream per request and keeps what was written into it;
// content handed over instead is recorded by its text.
class TCollectingUpdater : public TTaskUpdater {
public:
  // The text is copied at once and OutStream stays empty, so a content delivery leaves nothing in
  // Written. With any other AData, null included, the caller gets a stream to fill.
  void TaskRequestStream(TObject *, TObject *AData, std::unique_ptr<TStream> &OutStream) override {
    if (auto *C = dynamic_cast<TMsgContent *>(AData)) {
      Contents.push_back(C->TextW());
      return;
    }
    OutStream = std::make_unique<TMemoryStream>();
  }
  // The bytes are copied out before the reset destroys the stream. A null stream or one of another
  // type adds nothing to Written.
  void TaskGotStream(TObject *, TObject *, std::unique_ptr<TStream> &OutStream) override {
    if (auto *M = dynamic_cast<TMemoryStream *>(OutStream.get())) Written.push_back(M->DataString());
    OutStream.reset();
  }
  void PostError(TObject *, std::int32_t Code, const std::u16string &) override { Errors.push_back(Code); }
  bool CheckStop() override { return false; }
  std::vector<std::string> Written;
  std::vector<std::u16string> Contents;
  std::vector<std::int32_t> Errors;
};

class ExportActionsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    fUser = NewUser(u"a");
    fUpdater = new TCollectingUpdater;
    // This use belongs to the fixture, so the collected vectors stay readable until TearDown,
    // whatever uses an action takes and gives back.
    fUpdater->IncUse();
  }
  void TearDown() override {
    fUpdater->DecUse();
    MsgActionsBaseTest::TearDown();
  }
  // Stores Raw in a write session of its own, which is closed before the return so that the action
  // under test can open the base afterwards.
  std::int32_t StoreRaw(TMailFolder *F, const std::string &Raw, std::uint32_t Flags = 0) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(Raw);
    const std::int32_t I = MB.StoreMsgExMemo(&S, "", Flags, 0, u"");
    MB.EndWrite();
    return I;
  }
  void Release(std::vector<TMailMessage *> &L) {
    for (TMailMessage *M : L) M->DecUse();
    L.clear();
  }
  TUser *fUser = nullptr;
  TCollectingUpdater *fUpdater = nullptr;
};

// In the last check 30 letters and 1000 blanks fill the first 1030 places, so the line with "tail"
// starts past the limit, and trimming leaves the 30 letters.
TEST(MakePreviewTextTest, AShortGreetingGoesBeforeOwnTextAndStaysWhenAlone) {
  // Quoted and blank lines go, the kept lines are trimmed and joined with CRLF, and a short
  // greeting goes only when own text follows it. With 21 characters the first line of the third
  // row no longer counts as a greeting and stays.
  struct {
    const char16_t *Text, *Preview;
  } cases[] = {
      {u"\r\nHi Bob,\r\n> you wrote\r\n> more of it\r\nMy own line\r\n", u"My own line"},
      {u"Hi Bob,\r\n> you wrote\r\n>> and before\r\n", u"Hi Bob,"},
      {u"Hello my dear friend!\nThe plan holds.", u"Hello my dear friend!\r\nThe plan holds."},  // 21 characters
      {u"Hi,\n\n  First  \n\n> q\n  Second\n", u"First\r\nSecond"},
      {u"", u""},
  };
  for (const auto &c : cases) EXPECT_EQ(MakePreviewText(c.Text), c.Preview) << Utf16ToUtf8(c.Text);
  // Only the first 1024 characters are read.
  EXPECT_EQ(MakePreviewText(std::u16string(30, u'a') + std::u16string(1000, u' ') + u"\ntail"),
            std::u16string(30, u'a'));
}

TEST_F(ExportActionsTest, ExportTakesTheFirstFolderOnlyAndComposesEachMessage) {
  TMailFolder *A = NewFolder(fUser, "a"), *B = NewFolder(fUser, "b");
  Fill(A, {1, 2});
  Fill(B, {3});
  auto LA = Records(A), LB = Records(B);
  auto X = Action(u"export");
  ASSERT_TRUE(X->AddMsg(LA[0]));
  // The first record has bound the action to folder A, so a record of B is refused and the count
  // below stays at 2.
  EXPECT_FALSE(X->AddMsg(LB[0]));
  ASSERT_TRUE(X->AddMsg(LA[1]));
  EXPECT_EQ(X->MessageCount(), 2);
  X->SetUpdater(fUpdater);
  X->MainAction();
  ASSERT_EQ(fUpdater->Written.size(), 2u);
  EXPECT_NE(fUpdater->Written[0].find("Subject: message 1"), std::string::npos);
  EXPECT_NE(fUpdater->Written[1].find("Subject: message 2"), std::string::npos);
  EXPECT_EQ(fUpdater->GetInt64(exportv::Progress), 1);  // the last report of +1
  Release(LA);
  Release(LB);
}

TEST_F(ExportActionsTest, ExportHandsTheLoadedContentWhenAskedTo) {
  TMailFolder *A = NewFolder(fUser, "a");
  StoreRaw(A, "From: a@example.org\r\nSubject: s\r\n\r\nBody text here\r\n");
  auto L = Records(A);
  auto X = Action(u"export");
  X->AddMsg(L[0]);
  // With this value set the updater is given a TMsgContent as AData instead of being asked for a
  // stream, which is why Written must stay empty.
  X->SetBool(exportv::DeliverContent, true);
  X->SetUpdater(fUpdater);
  X->MainAction();
  EXPECT_TRUE(fUpdater->Written.empty());
  ASSERT_EQ(fUpdater->Contents.size(), 1u);
  EXPECT_NE(fUpdater->Contents[0].find(u"Body text here"), std::u16string::npos);
  Release(L);
}

TEST_F(ExportActionsTest, AFolderWhoseBaseCannotOpenFailsTheRunAndRemoteMessagesAreSkipped) {
  TMailFolder *A = NewFolder(fUser, "a");
  fFiles.erase(A);  // no base file: the base cannot open
  // The record carries just its folder, which is enough for the run to look for a base. The test
  // holds its own use and gives it back after the run.
  auto *M = new TMailMessage();
  M->IncUse();
  M->Folder = A;
  auto X = Action(u"export");
  X->AddMsg(M);
  X->SetUpdater(fUpdater);
  X->MainAction();
  EXPECT_TRUE(X->CommonError);
  EXPECT_EQ(fUpdater->Errors, std::vector<std::int32_t>{-1});
  M->DecUse();

  TMailFolder *B = NewFolder(fUser, "b");
  Fill(B, {1, 2});
  auto L = Records(B);
  // The flag is added to those the first record has. The run passes over that record and goes on,
  // so the single stream written is that of message 2.
  L[0]->SetBaseFlags(L[0]->BaseFlags() | mmflag::Remote);
  auto Y = Action(u"export");
  for (TMailMessage *R : L) Y->AddMsg(R);
  Y->SetUpdater(fUpdater);
  Y->MainAction();
  ASSERT_EQ(fUpdater->Written.size(), 1u);
  EXPECT_NE(fUpdater->Written[0].find("Subject: message 2"), std::string::npos);
  Release(L);
}

TEST_F(ExportActionsTest, SourceViewShowsAFileWithTheComposedMessage) {
  TMailFolder *A = NewFolder(fUser, "a");
  Fill(A, {5});
  auto L = Records(A);
  std::string shown;
  TMailFolder *shownFolder = nullptr;
  TEditorDesk desk;  // puts the viewer hooks back afterwards
  // The hook reads the whole file into a string before it deletes it, because the checks run after
  // the action has finished.
  MsgViewerHooks().ShowSource = [&](const std::u16string &File, TMailFolder *F) {
    std::ifstream in(Utf16ToUtf8(File), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    shown = ss.str();
    shownFolder = F;
    DeleteTempFile(File);
  };
  // The window is opened by a task for the main window, and on its thread:
  // the main window runs on its own thread only the tasks that ask for it.
  std::vector<bool> guiTasks;
  const auto keptAdd = AutoMakerServices().AddSmallTaskToMainForm;
  // Running the task inside the call means that ShowSource has already filled the strings when
  // MainAction returns. The services are shared, so the kept function is put back right after the
  // run.
  AutoMakerServices().AddSmallTaskToMainForm = [&](std::unique_ptr<TSmallTask> T) {
    guiTasks.push_back(T->NeedsGUIThread());
    T->_Execute();
  };
  auto X = Action(u"viewSource");
  X->AddMsg(L[0]);
  X->MainAction();
  AutoMakerServices().AddSmallTaskToMainForm = keptAdd;
  EXPECT_EQ(guiTasks, std::vector<bool>{true});
  EXPECT_EQ(shownFolder, A);
  EXPECT_NE(shown.find("Subject: message 5"), std::string::npos);
  Release(L);
}

TEST_F(ExportActionsTest, TickerScanAddsOnlyUnreadMessagesThatAreNotDeleted) {
  TMailFolder *A = NewFolder(fUser, "a");
  Fill(A, {1});
  Fill(A, {2}, mmflag::Read);
  Fill(A, {3}, mmflag::Deleted);
  Fill(A, {4});
  // The loaded records themselves, or what Keep makes of each: the loaded
  // record then has no other use and goes once Keep returned.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept copies" : "loaded records");
    TTickerScanList list;
    std::vector<TMailMessage *> made;
    int loadedWithOtherUses = 0;
    if (keep)
      list.Keep = [&](TMailMessage *M) {
        // A wrong count is tallied here and checked once after the run, so the hook itself never
        // fails the test.
        if (M->UseCount() != 1) ++loadedWithOtherUses;
        made.push_back(M->SummaryCopy({13}));
        return made.back();
      };
    auto X = Action(u"scanTicker");
    X->SetPtr(exportv::Folder, A);
    X->SetPtr(exportv::TickerList, &list);
    X->MainAction();
    std::vector<std::int32_t> idx;
    for (TMailMessage *M : list.Records) {
      idx.push_back(M->BaseIdx);
      // Each record comes with a single use, which Release gives back at the end of the pass.
      EXPECT_EQ(M->UseCount(), 1);
    }
    // The four Fill calls store at indexes 0 to 3. Index 1 is read and index 2 is deleted, which
    // leaves 0 and 3.
    EXPECT_EQ(idx, (std::vector<std::int32_t>{0, 3}));
    if (keep) {
      // Pointers are compared, so the list must hold the very records that Keep returned, in the
      // same order.
      EXPECT_EQ(list.Records, made);
    }
    EXPECT_EQ(loadedWithOtherUses, 0);
    EXPECT_FALSE(X->CommonError);
    Release(list.Records);
  }
}

TEST_F(ExportActionsTest, PreviewTextsAreSetAndBroadcastToTheLists) {
  TMailFolder *A = NewFolder(fUser, "a");
  StoreRaw(A, "From: a@example.org\r\nSubject: s\r\n\r\nDear Ann,\r\n> earlier\r\nSee you at ten.\r\n");
  StoreRaw(A, "From: a@example.org\r\nSubject: t\r\n\r\nThanks!\r\n> earlier\r\n");
  auto X = Action(u"load.announce");
  EXPECT_FALSE(X->AddFolderIdx(A, 0, 0, 0));  // taken all the same
  EXPECT_FALSE(X->AddFolderIdx(A, 1, 0, 0));
  EXPECT_FALSE(X->AddFolderIdx(NewFolder(fUser, "b"), 0, 0, 0));
  // All three calls returned false, so the count is what tells them apart: the two indexes of A
  // were taken, the one of b was not.
  EXPECT_EQ(X->MessageCount(), 2);
  X->MainAction();
  std::vector<std::u16string> texts;
  // The texts are read back from the changers that reached the holders. The first message loses
  // its greeting and quote, while in the second "Thanks!" is all that remains without the quote,
  // so it stays.
  for (TMsgAnnounceChanger *C : fHolders->Of<TMsgAnnounceChanger>())
    for (const auto &R : C->fItems) texts.push_back(R.Announce);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"See you at ten.", u"Thanks!"}));
}

}  // namespace
