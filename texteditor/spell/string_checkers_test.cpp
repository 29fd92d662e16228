#include "texteditor/spell/string_checkers.h"

#include <gtest/gtest.h>

#include "texteditor/editor_control.h"
#include "texteditor/spell/spell_test_support.h"

namespace {

TWMESpellWords Mark(int Start) { return {{Start, 3}}; }

// A store of N lines and a gate that holds the spell thread, so that what
// the checkers send stays in the queue where the test can count it.
class CheckerTest : public ::testing::Test {
protected:
  void Fill(int N, bool WithLanguages = true) {
    for (int i = 0; i < N; ++i) Store.Add(u"line " + Utf8ToUtf16(std::to_string(i)));
    if (WithLanguages) Store.SetLanguages({Centre.XX});
    Gate = new TRecorder;
    Gate->Gate = true;
    SpellCentre()->AddRequester(Gate);
    Gate->SetLanguages({Centre.XX});
    SpellCentre()->AddString(Gate, 0, {}, u"x");
    Gate->WaitEntered();
  }
  int Queued() { return SpellCentre()->Thread()->QueueCount(); }
  void TearDown() override {
    for (TWMESpellRequester *r : {static_cast<TWMESpellRequester *>(Checker), static_cast<TWMESpellRequester *>(Gate)})
      FreeSpellRequester(r);
    if (Gate) Gate->Open();
  }
  TTestSpellCentre Centre;
  TWTextStrings Store;
  TRecorder *Gate = nullptr;
  spell::TWMEStringChecker *Checker = nullptr;
};

TEST_F(CheckerTest, WholeTextGoesInBatchesOf32) {
  Fill(70);
  auto *all = new spell::TWMEAllTextChecker(&Store);
  Checker = all;
  all->SetStopped(false);
  int sent = 0;
  for (int batch : {32, 32, 6}) {
    sent += batch;
    EXPECT_EQ(Queued(), sent);
    all->Idle();  // the batch in flight is not answered yet
    EXPECT_EQ(Queued(), sent);
    for (int i = sent - batch; i < sent; ++i) all->GotString(i, Mark(i % 3));
    all->Idle();
  }
  EXPECT_EQ(Queued(), 70);
  EXPECT_TRUE(all->Stopped());
  EXPECT_EQ(Store.GetSpelling(69), Mark(0));
}

TEST_F(CheckerTest, WholeTextDoesNotStartWithoutLanguages) {
  Fill(5, false);
  auto *all = new spell::TWMEAllTextChecker(&Store);
  Checker = all;
  all->SetStopped(false);
  EXPECT_TRUE(all->Stopped());
  EXPECT_EQ(Queued(), 0);
}

TEST_F(CheckerTest, ResultsFollowTheirLinesThroughDeletions) {
  Fill(10);
  auto *all = new spell::TWMEAllTextChecker(&Store);
  Checker = all;
  all->SetStopped(false);
  // Line 5 goes while its result is on its way; line 7's lands on line 6.
  Store.Delete(5);
  all->LineDeleted(5);
  all->GotString(5, Mark(1));
  all->GotString(7, Mark(2));
  EXPECT_EQ(Store.GetSpelling(6), Mark(2));
  EXPECT_EQ(Store.GetSpelling(5), TWMESpellWords{});
  EXPECT_EQ(Store.GetSpelling(4), TWMESpellWords{});
  // Deleting line 0 moves every later result up and drops line 0's.
  Store.Delete(0);
  all->LineDeleted(0);
  all->GotString(0, Mark(1));
  all->GotString(3, Mark(4));
  all->GotString(9, Mark(5));
  EXPECT_EQ(Store.GetSpelling(0), TWMESpellWords{});
  EXPECT_EQ(Store.GetSpelling(2), Mark(4));
  EXPECT_EQ(Store.GetSpelling(7), Mark(5));
  all->LineInserted(0);
  all->GotString(1, Mark(6));  // through every change in order: 1, 0, 1
  EXPECT_EQ(Store.GetSpelling(1), Mark(6));
}

TEST_F(CheckerTest, EditedLinesWaitWhileMovedRequestsAreOutstanding) {
  Fill(10);
  auto *online = new spell::TWMEOnlineSpellchecker(&Store);
  Checker = online;
  online->SetStopped(false);
  online->AddLine(2);
  online->AddLine(2);
  online->Idle();
  EXPECT_EQ(Queued(), 1);
  // A line inserted above: the request in flight now stands for line 3.
  Store.Insert(0, u"new");
  online->LineInserted(0);
  online->AddLine(6);
  online->Idle();
  EXPECT_EQ(Queued(), 1);  // waits for the answer
  online->GotString(2, Mark(1));
  EXPECT_EQ(Store.GetSpelling(3), Mark(1));
  EXPECT_EQ(online->Outstanding(), 0);
  online->Idle();
  EXPECT_EQ(Queued(), 2);
  // A queued line that is deleted is not sent; later ones move down.
  online->AddLine(8);
  online->AddLine(9);
  Store.Delete(8);
  online->LineDeleted(8);
  online->GotString(6, Mark(2));
  online->Idle();
  EXPECT_EQ(Queued(), 3);
  EXPECT_EQ(Store.GetSpelling(6), Mark(2));
}

TEST(LineStoreSpelling, MarksMisspelledWordsOfTheWholeTextAndOfTypedLines) {
  TTestSpellCentre centre;
  TWTextStrings store;
  store.SetText(u"good words\nsee wrods here\n> quoted wrods\nmail me@wrods.example\n");
  store.SetLanguages({centre.XX});
  store.SetAutoSpellCheck(true);
  PumpMessagesUntil([&] { return !store.GetSpelling(1).empty(); });
  EXPECT_EQ(store.GetSpelling(1), (TWMESpellWords{{4, 5}}));
  for (int i = 0; i < 40; ++i) {  // long enough for a stray result to arrive
    WaitForMessages(10);
    ProcessMessages();
  }
  for (int line : {0, 2, 3}) EXPECT_EQ(store.GetSpelling(line), TWMESpellWords{}) << line;
  // Typing a blank after a word checks the line at once.
  store.InsertStr(0, u" nwe", 10);
  store.InsertStr(0, u" ", 14);
  PumpMessagesUntil([&] { return !store.GetSpelling(0).empty(); });
  EXPECT_EQ(store.GetSpelling(0), (TWMESpellWords{{11, 3}}));
  store.SetAutoSpellCheck(false);
}

TEST(LineStoreSpelling, TheEditorControlChecksWhileTyping) {
  TTestSpellCentre centre;
  TDizezAdW edit;
  // The languages as the centre's list text reach the line store as indexes.
  edit.SetSpellLanguages(u"no_SUCH, xx_YY");
  EXPECT_EQ(edit.SpellLngIDs(), (std::vector<int>{centre.XX}));
  EXPECT_EQ(edit.Driver().Lines().LngIDs(), (std::vector<int>{centre.XX}));
  EXPECT_EQ(edit.SpellLanguages(), SpellCentre()->GetLngList({centre.XX}));
  edit.SetText(u"good words\nsee wrods here");
  edit.SetAutoSpellcheck(true);
  PumpMessagesUntil([&] { return !edit.Driver().Lines().GetSpelling(1).empty(); });
  std::u16string word;
  EXPECT_FALSE(edit.GetSpellInfo(1, 6, word));
  EXPECT_EQ(word, u"wrods");
  EXPECT_TRUE(edit.GetSpellInfo(1, 1, word));
  // A read-only editor does not check, and its marks go.
  edit.SetReadOnly(true);
  EXPECT_FALSE(edit.AutoSpellcheck());
  EXPECT_TRUE(edit.Driver().Lines().GetSpelling(1).empty());
}

}  // namespace
