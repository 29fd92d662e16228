/*
 * Checks the status bar and tray rules with case tables for the stateless functions and an
 * injected tick count for the log view, so no test waits on a real clock. The log view tests send
 * one input through one view several times, so each step builds on the state the earlier ones
 * left.
 */
#include "mainwindow/status_log.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusLog, ALogLinesImageFollowsItsTypeCharacter) {
  // The space stands for a character outside the five known types.
  const std::pair<char16_t, int> cases[] = {{u'!', 1}, {u'*', 0}, {u'?', 0}, {u'<', 3}, {u'>', 2}, {u' ', kNoLogImage}};
  for (auto [type, image] : cases) EXPECT_EQ(LogLineImage(type), image) << static_cast<int>(type);
}

TEST(StatusLog, AnAccountWhosePasswordWasNotEnteredShowsNoLogLine) {
  TUserLogView v([] { return std::uint64_t(5000); });
  TUserLogInput in;
  in.HasAccount = true;
  in.PasswordEntered = true;
  in.Lines = {{u'>', u"USER work"}, {u'<', u"+OK"}};
  v.Update(in);
  EXPECT_EQ(v.Shown().Text, u"+OK");
  EXPECT_EQ(v.Shown().Image, 3);
  ASSERT_EQ(v.Hints().size(), 2u);
  EXPECT_EQ(v.Hints()[0].Image, 2);
  // The lines stay in the input, so the empty result comes from the password flag alone.
  in.PasswordEntered = false;
  v.Update(in);
  EXPECT_EQ(v.Shown().Text, u"");
  EXPECT_TRUE(v.Hints().empty());
  in.PasswordEntered = true;
  in.Lines = {{u'!', u"-ERR"}};
  v.Update(in);
  EXPECT_EQ(v.Shown().Image, 1);
  // An unlocked account without lines takes another path than a locked one: the hints shrink to
  // none and the shown line falls back to a default TLogLine.
  in.Lines.clear();
  v.Update(in);
  EXPECT_EQ(v.Shown().Text, u"");
}

TEST(StatusLog, TwoLogUpdatesWithinASecondReloadTheInformationPageOnce) {
  std::uint64_t now = 10000;
  // The tick is captured by reference, so later changes to now reach the view.
  TUserLogView v([&] { return now; });
  TUserLogInput in;
  in.HasAccount = in.PasswordEntered = in.ShowsInfoPage = true;
  in.Lines = {{u'*', u"connected"}};
  EXPECT_TRUE(v.Update(in));
  // At 11000 the difference is exactly 1000, still refused. The refusal leaves the stored tick at
  // 10000, so one more millisecond is enough.
  now += 1000;
  EXPECT_FALSE(v.Update(in));
  now += 1;
  EXPECT_TRUE(v.Update(in));
  // With a folder shown there is no information page to reload.
  in.ShowsInfoPage = false;
  // This is well past the limit, so the refusal can only come from ShowsInfoPage.
  now += 5000;
  EXPECT_FALSE(v.Update(in));
}

TEST(StatusLog, AnEncryptedStoreShowsOnTheFlyWithItsGlyphAndHint) {
  const TCryptoState on = CryptoStateOf(true);
  EXPECT_EQ(on.Caption, u"On-The-Fly");
  EXPECT_EQ(on.Glyph, u"OTFE");
  EXPECT_EQ(on.Hint,
            u"Displays whether the message base, address book and configuration files are protected using On-The-Fly "
            u"Encryption.");
  const TCryptoState off = CryptoStateOf(false);
  EXPECT_EQ(off.Caption, u"Non-encrypted");
  EXPECT_EQ(off.Glyph, u"Plain");
}

TEST(StatusLog, ATrayClickHidesAWindowThatWasInFrontAndRestoresOneBehind) {
  struct TCase {
    const char *What;
    bool Visible, Minimised;
    std::uint64_t Deactivated, Now;
    bool Hides;
  };
  // The hidden and minimised rows are only 100 ms after the deactivation, so their false cannot
  // come from the time limit.
  const TCase cases[] = {
      {"deactivated 300 ms before", true, false, 10000, 10300, true},
      {"deactivated 600 ms before", true, false, 10000, 10600, false},
      {"a wrapped tick counter", true, false, 10000, 200, false},
      {"hidden", false, false, 10000, 10100, false},
      {"minimised", true, true, 10000, 10100, false},
  };
  for (const TCase &c : cases) EXPECT_EQ(TrayClickHides(c.Visible, c.Minimised, c.Deactivated, c.Now), c.Hides) << c.What;
}

TEST(StatusLog, MinimisingHidesTheWindowOnlyWhileItsTrayIconShows) {
  struct TCase {
    bool MiniTray, AlwaysInTray, TaskBarShow, ShowTray, Hide;
  };
  const TCase cases[] = {
      {true, false, true, true, true},    {true, false, false, true, true},  {false, true, false, true, true},
      {false, true, true, true, false},   {false, false, true, false, false},
      // No tray icon and no task-bar button: minimised, not lost.
      {false, false, false, false, false},
  };
  for (const TCase &c : cases) {
    const TMinimizeAction a = MinimizeActionOf(c.MiniTray, c.AlwaysInTray, c.TaskBarShow);
    EXPECT_EQ(a.ShowTray, c.ShowTray) << c.MiniTray << c.AlwaysInTray << c.TaskBarShow;
    EXPECT_EQ(a.Hide, c.Hide) << c.MiniTray << c.AlwaysInTray << c.TaskBarShow;
  }
}

TEST(StatusLog, TheTrayHintNamesTheUnreadCount) {
  EXPECT_EQ(TrayHint(0), u"Pellam: no unread messages");
  EXPECT_EQ(TrayHint(7), u"Pellam: 7 unread messages");
}

}  // namespace
