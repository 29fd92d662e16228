// The password buffer's ANSI mode: its refusal of a text that the code page
// would change or cut.

#include "dialogs/password_buffer.h"

#include <gtest/gtest.h>

#include "foundation/charsets.h"

namespace {

class AnsiPasswordBuffer : public ::testing::Test {
protected:
  void SetUp() override {
    fOld = LegacyAnsiCodePage();
    SetLegacyAnsiCodePage(850);
  }
  void TearDown() override { SetLegacyAnsiCodePage(fOld); }
  int fOld = 1252;
};

// Code page 850 has no euro sign: a substituted or cut password would make
// two different passwords the same bytes, so both are refused.
TEST_F(AnsiPasswordBuffer, RefusesWhatTheCodePageWouldChangeOrCut) {
  struct TCase {
    std::u16string Text;
    bool Fits;
  };
  const TCase cases[] = {
      {u"caf\u00e9", true},  // 0x82 in 850
      {std::u16string(255, u'a'), true},
      {u"\u20ac", false},
      {u"pass\u20acword", false},
      {std::u16string(256, u'a'), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text.size());
    TPasswordBuf buf{};
    if (!c.Fits) {
      EXPECT_THROW(AnsiStrToPasswordBuf(c.Text, buf), EPasswordNotInCodePage);
      EXPECT_EQ(buf[0], 0);
      continue;
    }
    AnsiStrToPasswordBuf(c.Text, buf);
    EXPECT_EQ(buf[0], c.Text.size());
    EXPECT_EQ(AnsiPasswordBufToStr(buf), c.Text);
  }
  TPasswordBuf buf{};
  AnsiStrToPasswordBuf(u"caf\u00e9", buf);
  EXPECT_EQ(buf[4], 0x82);
}

}  // namespace
