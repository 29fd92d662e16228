/*
 * Runs the background spell checker end to end. A test builds its own centre, registers recording
 * requesters, queues strings and pumps window messages until the results are back on the main
 * thread. Results are looked up by the identifier sent with the string, so their order of arrival
 * does not matter, and requesters are given up through FreeSpellRequester.
 */
#include "texteditor/spell/spell_thread.h"

#include <gtest/gtest.h>

#include "texteditor/spell/spell_test_support.h"

namespace {

TWMESpellWords W(std::initializer_list<std::pair<int, int>> L) {
  TWMESpellWords out;
  for (auto [s, n] : L) out.push_back({s, static_cast<std::uint16_t>(n)});
  return out;
}

TEST(BackgroundSpelling, ReportsMisspelledWordsButNotQuotesOrAddresses) {
  TTestSpellCentre centre;
  auto *r = new TRecorder;
  SpellCentre()->AddRequester(r);
  r->SetLanguages({centre.XX});
  // The expected pairs are zero-based start and length. In string 2 the address fills 5 to 26, so
  // the one word reported is "or" at 28.
  const std::pair<int, std::u16string> lines[] = {
      {0, u"good wrods here"},
      {1, u"> quoted wrods"},
      {2, u"mail bad.user@wrods.example or see http://wrods.example/xyzzy"},
      {3, u"  lnie,good.  Wrds"},
      {4, u""},
  };
  for (const auto &[id, s] : lines) SpellCentre()->AddString(r, id, {}, s);
  PumpMessagesUntil([&] { return r->Got.size() == std::size(lines); });
  EXPECT_EQ(r->Got[0], W({{5, 5}}));
  EXPECT_EQ(r->Got[1], W({}));
  EXPECT_EQ(r->Got[2], W({{28, 2}}));
  EXPECT_EQ(r->Got[3], W({{2, 4}, {14, 4}}));
  EXPECT_EQ(r->Got[4], W({}));
  // FreeSpellRequester takes a reference to a base class pointer and clears it, so a TRecorder
  // pointer cannot be passed directly.
  TWMESpellRequester *p = r;
  FreeSpellRequester(p);
}

TEST(BackgroundSpelling, LanguagesDecideWhatIsAccepted) {
  TTestSpellCentre centre;
  auto *both = new TRecorder;
  auto *none = new TRecorder;
  none->OnGetLanguages = [] { return TWMEIntArray{}; };
  auto *asked = new TRecorder;
  asked->OnGetLanguages = [&] { return TWMEIntArray{centre.ZZ}; };
  for (auto *r : {both, none, asked}) SpellCentre()->AddRequester(r);
  both->SetLanguages({centre.XX, centre.ZZ});
  // The handler is asked on the main thread, before a string is sent.
  EXPECT_EQ(asked->Count(), 1);
  for (auto *r : {both, none, asked}) SpellCentre()->AddString(r, 1, {}, u"onlyzz good nope");
  PumpMessagesUntil([&] { return both->Got.size() + none->Got.size() + asked->Got.size() == 3; });
  // "onlyzz" is accepted through ZZ and "good" through XX, so with both only "nope" at 12 fails,
  // with ZZ alone "good" at 7 fails too.
  EXPECT_EQ(both->Got[1], W({{12, 4}}));
  EXPECT_EQ(none->Got[1], W({}));
  EXPECT_EQ(asked->Got[1], W({{7, 4}, {12, 4}}));
  for (TWMESpellRequester *r : {both, none, asked}) FreeSpellRequester(r);
}

TEST(BackgroundSpelling, WithdrawnRequestersGetNothing) {
  TTestSpellCentre centre;
  auto *gate = new TRecorder;
  gate->Gate = true;
  std::atomic<bool> freed{false};
  auto *gone = new TRecorder;
  gone->Freed = &freed;
  for (auto *r : {gate, gone}) {
    SpellCentre()->AddRequester(r);
    r->SetLanguages({centre.XX});
  }
  SpellCentre()->AddString(gate, 1, {}, u"wrods");
  gate->WaitEntered();
  // Queued while the thread is busy, then withdrawn: no item, and the
  // requester lives until no batch refers to it.
  SpellCentre()->AddString(gone, 2, {}, u"wrods");
  EXPECT_EQ(SpellCentre()->Thread()->QueueCount(), 1);
  TWMESpellRequester *p = gone;
  FreeSpellRequester(p);
  EXPECT_FALSE(freed);
  // Only p was cleared; gone still holds the old address, and the closed gate keeps the object
  // from being freed before this line.
  EXPECT_FALSE(SpellCentre()->IsRegistered(gone));
  gate->Open();
  PumpMessagesUntil([&] { return !gate->Got.empty() && freed; });
  EXPECT_EQ(gate->Got[1], W({{0, 5}}));
  EXPECT_TRUE(freed);
  p = gate;
  FreeSpellRequester(p);
}

TEST(BackgroundSpelling, AnEmptyReportIsNeverPosted) {
  TTestSpellCentre centre;
  SpellCentre()->CheckWnd();
  auto empty = std::make_unique<TWMESpellReport>();
  TWMESpellReport *same = empty.get();
  // Read after CheckWnd, so that anything that call puts in the queue is not counted.
  const std::size_t queued = MessageQueueLength();
  auto back = SendSpellReport(std::move(empty), SpellCentre()->Handle());
  EXPECT_EQ(back.get(), same);
  EXPECT_EQ(MessageQueueLength(), queued);
}

TEST(BackgroundSpelling, MainAndSpellThreadShareTheDictionaries) {
  // Checked under ThreadSanitizer as well: the engine lock keeps the two apart.
  TTestSpellCentre centre;
  auto *r = new TRecorder;
  SpellCentre()->AddRequester(r);
  r->SetLanguages({centre.XX});
  for (int i = 0; i < 200; ++i) SpellCentre()->AddString(r, i, {}, u"good wrods here see line");
  IWMEUserDictionaryPtr dic = SpellCentre()->FindUserDic(u"Hunspell\\xx_YY.udc (xx_YY)");
  ASSERT_TRUE(dic);
  const std::u16string w = u"wrods";
  for (int i = 0; i < 50; ++i) {
    SpellCentre()->IsWordOK(centre.XX, w.data(), 5);
    TStringList s;
    GetSpellSuggestions(w, u"xx_YY", s);
  }
  EXPECT_EQ(dic->AddWord(u"wrods", udaIgnore, nullptr), 0);
  // Only the number of results is checked: whether a given string still reports "wrods" depends on
  // how far the thread was when the word was added.
  PumpMessagesUntil([&] { return r->Got.size() == 200; });
  EXPECT_EQ(SpellCentre()->IsWordOK(centre.XX, w.data(), 5), 0);
  TWMESpellRequester *p = r;
  FreeSpellRequester(p);
}

}  // namespace
