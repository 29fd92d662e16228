/*
 * Covers the tips from file choice to start-up request. The file tests work in a temporary folder,
 * so each sees just the files it writes itself; the cursor and due-date tests need no files. The
 * last test changes the shared workplace settings and counts the messages that reach a target
 * window of its own.
 */
#include "widgets/tips.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "config/workplace_settings.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class TipsTest : public ::testing::Test {
protected:
  void Write(const std::u16string &Name, const std::string &Text) {
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the test reads it.
    std::ofstream(Utf16ToUtf8(fDir + Name), std::ios::binary) << Text;
  }
  // Must stay declared before fDir, whose initializer asks it for the path.
  TTempDir fTemp{"tips"};
  std::u16string fDir = Utf8ToUtf16(fTemp.Path() + "/");
};

// 2026-03-14 12:00 and the next day.
constexpr TDateTime kDay = 46095.5, kNextDay = 46096.25;

}  // namespace

TEST_F(TipsTest, TheLanguagesOwnFileElseTheCommonOne) {
  EXPECT_EQ(GetTipsFileName(fDir, u"GER"), fDir + u"PELLAM.TIP");
  Write(u"PELLAM_GER.TIP", "Tipp\n");
  EXPECT_EQ(GetTipsFileName(fDir, u"GER"), fDir + u"PELLAM_GER.TIP");
  // The German file is still there, but another language must not pick it up.
  EXPECT_EQ(GetTipsFileName(fDir, u"ENG"), fDir + u"PELLAM.TIP");
}

// Without a file (a build's folder has none) the built-in tips are shown:
// none sends the user to edit a file in the program's folder.
TEST_F(TipsTest, WithoutAFileTheBuiltInTipsAreShownAndNoneNamesAFile) {
  const std::u16string file = GetTipsFileName(fDir, u"ENG");
  const auto tips = LoadTips(file, u"Pellam");
  // Five is the span of the built-in message numbers, 5739 to 5743.
  ASSERT_EQ(tips.size(), 5u);
  EXPECT_EQ(tips[0], u"F4 checks the current account for new mail, and Shift+F4 sends the messages waiting in its Outbox.");
  for (const std::u16string &t : tips) {
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(t.find(file), std::u16string::npos) << Utf16ToUtf8(t);
    // Upper-casing first catches the extension in any spelling.
    EXPECT_EQ(UpperCaseW(t).find(u".TIP"), std::u16string::npos) << Utf16ToUtf8(t);
  }
}

TEST_F(TipsTest, TipsOneALineWithTheProductName) {
  // Mixes both line endings and an empty line, so the carriage return must go before the blank
  // check.
  Write(u"PELLAM.TIP", "First ##NAME## tip\r\n\r\nSecond tip\n");
  const auto tips = LoadTips(fDir + u"PELLAM.TIP", u"Pellam");
  EXPECT_EQ(tips, (std::vector<std::u16string>{u"First Pellam tip", u"Second tip"}));
}

TEST(TipCursor, FiveTipsClosedAfterTheLastStartAgainAtTheFirst) {
  TTipCursor c(4, 5);
  EXPECT_EQ(c.Current(), 4);
  EXPECT_EQ(c.NextToStore(), 5);
  // A stored 5 is past the last index 4, so the constructor falls back to 0.
  TTipCursor next(c.NextToStore(), 5);
  EXPECT_EQ(next.Current(), 0);
  next.Move(-1);
  EXPECT_EQ(next.Current(), 4);
  next.Move(1);
  EXPECT_EQ(next.Current(), 0);
  TTipCursor negative(-3, 5);
  EXPECT_EQ(negative.Current(), 0);
}

TEST(TipCursor, NextWithASingleTipDoesNothing) {
  TTipCursor c(0, 1);
  c.Move(1);
  EXPECT_EQ(c.Current(), 0);
  c.Move(-1);
  EXPECT_EQ(c.Current(), 0);
}

TEST(TipOfTheDay, AtStartUpOnceADayFromTheMenuEveryTime) {
  EXPECT_EQ(TipDateText(kDay), "20260314");
  EXPECT_TRUE(TipOfTheDayDue(false, true, u"", kDay));
  // Shown once today: the second start-up request of the day is not due.
  EXPECT_FALSE(TipOfTheDayDue(false, true, u"20260314", kDay));
  // The same stored date is due again, since kNextDay gives "20260315".
  EXPECT_TRUE(TipOfTheDayDue(false, true, u"20260314", kNextDay));
  EXPECT_FALSE(TipOfTheDayDue(false, false, u"", kDay));
  EXPECT_TRUE(TipOfTheDayDue(true, false, u"20260314", kDay));
}

TEST(TipOfTheDay, TheStartUpRequestPostsOnlyWhenDueAndTheMenuAlways) {
  // A copy of the shared settings, put back at the end so that other tests find them unchanged.
  TWorkplaceSettings saved = WorkplaceSettings();
  int asked = 0;
  const HWND main = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    if (M.Msg == WM_TIP_OF_THE_DAY) ++asked;
    return 0;
  });
  WorkplaceSettings().ShowTips = true;
  WorkplaceSettings().TipShown = u"20260314";
  RequestTipOfTheDay(false, main, kDay);
  // Posted messages wait in the queue until this runs; without it the count would be 0 whatever
  // was posted.
  ProcessMessages();
  EXPECT_EQ(asked, 0);
  RequestTipOfTheDay(true, main, kDay);
  RequestTipOfTheDay(false, main, kNextDay);
  ProcessMessages();
  // One from the menu on the day already shown, one from start-up on the next day.
  EXPECT_EQ(asked, 2);
  DeallocateMessageTarget(main);
  WorkplaceSettings() = saved;
}
