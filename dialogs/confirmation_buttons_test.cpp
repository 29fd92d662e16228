/*
 * Drives the confirmation box's flag decoding and layout arithmetic with tables of flag words and
 * expected results. The low four bits choose the buttons, the next four the icon and sound, and
 * the next four the default button, so several cases set neighbouring bits too and expect no
 * effect. The fixture fills the English texts before each test, because captions are compared as
 * English strings. The last test uses plain widths and no flags.
 */
#include "dialogs/confirmation_buttons.h"

#include <gtest/gtest.h>

#include "foundation/message_boxes.h"
#include "foundation/messages.h"

namespace {

class ConfirmationButtons : public ::testing::Test {
protected:
  void SetUp() override { FillEnglishLng(); }
};

// Cuts each UTF-16 unit down to one char, which is exact only for ASCII captions like those in the
// table below.
std::string Narrow(const std::u16string &S) { return std::string(S.begin(), S.end()); }

TEST_F(ConfirmationButtons, EverySetHasItsCaptionsOrderAndResults) {
  // Sets 0, 7 and 11 to 15 share this single button, so all sixteen values of the set mask have an
  // expected answer.
  const std::vector<std::pair<std::string, int>> ok = {{"&OK", IDOK}};
  const struct {
    int Set;
    std::vector<std::pair<std::string, int>> Buttons;
  } cases[] = {
      {0, ok},
      {1, {{"&OK", IDOK}, {"Cancel", IDCANCEL}}},
      {2, {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}}},
      {3, {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}}},
      {4, {{"&Yes", IDYES}, {"&No", IDNO}}},
      {5, {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}}},
      {6, {{"&OK", IDOK}, {"Send &later", IDYES}}},
      {7, ok},
      {8, {{"&Overwrite", IDOK}, {"&Append", IDYES}, {"Cancel", IDCANCEL}}},
      {9, {{"&Abort", IDABORT}, {"&Skip", IDNO}, {"Cancel", IDCANCEL}}},
      {10, {{"&Yes", IDYES}, {"&Skip", IDNO}, {"Cancel", IDCANCEL}}},
      {11, ok}, {12, ok}, {13, ok}, {14, ok}, {15, ok},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Set);
    // The other bits of the word do not change the set.
    const std::vector<TConfirmButton> got = ConfirmButtons(static_cast<std::uint32_t>(c.Set) | 0x01000230, u"Send &later");
    // A size mismatch ends the test here, because the loop below indexes c.Buttons by the length
    // of got.
    ASSERT_EQ(got.size(), c.Buttons.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(Narrow(got[i].Caption), c.Buttons[i].first);
      EXPECT_EQ(got[i].ModalResult, c.Buttons[i].second);
      EXPECT_EQ(got[i].IsCancel, c.Buttons[i].second == IDCANCEL);  // the custom button is no cancel button
    }
  }
}

// The fallback is no plain clamp: 0x300 with three buttons gives the last index, 2, but 0x200 with
// two buttons and 0x400 with three both give 0.
TEST_F(ConfirmationButtons, DefaultButtonFallsBackToOneShown) {
  const struct {
    std::uint32_t Flags;
    int Count, Default;
  } cases[] = {{0x100, 1, 0}, {0x100, 2, 1}, {0x200, 3, 2}, {0x300, 3, 2}, {0x200, 2, 0},
               {0x000, 3, 0}, {0x400, 3, 0}, {0xF00, 3, 0}, {0x101, 3, 1}};
  for (const auto &c : cases) EXPECT_EQ(ConfirmDefaultButton(c.Flags, c.Count), c.Default) << std::hex << c.Flags;
}

TEST_F(ConfirmationButtons, IconSoundAndCheckBoxFollowTheFlags) {
  const struct {
    std::uint32_t Flags;
    TConfirmIcon Icon;
    std::uint32_t Sound;
  } cases[] = {{0x10, TConfirmIcon::Error, 0x10},        {0x20, TConfirmIcon::Question, 0x20},
               {0x33, TConfirmIcon::Warning, 0x30},      {0x40, TConfirmIcon::Information, 0x40},
               {0x00, TConfirmIcon::Information, 0x40},  {0xF0, TConfirmIcon::Information, 0x40}};
  // 0x33 carries set 3 in its low bits and still reads as 0x30. Icon values outside the four known
  // ones, here 0x00 and 0xF0, end as information with sound 0x40.
  for (const auto &c : cases) {
    EXPECT_EQ(ConfirmIconOf(c.Flags), c.Icon) << std::hex << c.Flags;
    EXPECT_EQ(ConfirmSoundOf(c.Flags), c.Sound) << std::hex << c.Flags;
  }
  EXPECT_TRUE(ConfirmShowsCheckBox(kConfirmWithCheckBox, u"Do not ask again"));
  EXPECT_FALSE(ConfirmShowsCheckBox(kConfirmWithCheckBox, u""));
  EXPECT_FALSE(ConfirmShowsCheckBox(0, u"Do not ask again"));
}

TEST_F(ConfirmationButtons, ButtonsWidenToTheirTextAndStayCentred) {
  EXPECT_EQ(ConfirmButtonWidth(75, 40, 16), 75);   // never narrowed
  EXPECT_EQ(ConfirmButtonWidth(75, 70, 16), 86);   // text plus "AA"
  // Three buttons of 75 and two gaps of 6 span 237; half of the remaining 163 is 81, and each next
  // edge is 75 + 6 further on.
  EXPECT_EQ(CentredButtonLefts({75, 75, 75}, 6, 400), (std::vector<int>{81, 162, 243}));
  EXPECT_EQ(CentredButtonLefts({75, 120, 75}, 6, 400), (std::vector<int>{59, 140, 266}));
  EXPECT_EQ(CentredButtonLefts({75}, 6, 400), (std::vector<int>{162}));
  EXPECT_EQ(CentredButtonLefts({75, 76}, 6, 200), (std::vector<int>{21, 102}));  // half the free width, truncated
}

}  // namespace
