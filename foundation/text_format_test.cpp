/*
 * Checks FormatW through tables of results and expected texts, first for conversions that fit and
 * then for those that do not. The last test changes the process-wide separators and puts them
 * back.
 */
#include "foundation/text_format.h"

#include <gtest/gtest.h>

#include "platform/utf.h"

TEST(TextFormat, ConversionsFillFromTheirArguments) {
  // In "%0.0n" the first 0 is a width of zero, not zero padding; leading zeros come from the
  // precision, as in "%.3d".
  struct Case {
    std::u16string got, want;
  } cases[] = {
      {FormatW(u"Cannot open file \"%s\"", {u"a.txt"}), u"Cannot open file \"a.txt\""},
      {FormatW(u"%d of %d", {3, 10}), u"3 of 10"},
      {FormatW(u"%5d|%-5d|%.3d", {42, 42, 7}), u"   42|42   |007"},
      {FormatW(u"%x %.4x", {255, 10}), u"FF 000A"},
      {FormatW(u"%u", {-1}), u"4294967295"},
      {FormatW(u"%0.0n bytes", {1023}), u"1,023 bytes"},
      {FormatW(u"%0.2n MB", {1.0}), u"1.00 MB"},
      {FormatW(u"%0.2n", {1234567.891}), u"1,234,567.89"},
      {FormatW(u"%.1n", {-1234.56}), u"-1,234.6"},
      {FormatW(u"%f", {2.5}), u"2.50"},
      {FormatW(u"%.3s|%10s", {u"abcdef", u"right"}), u"abc|     right"},
      {FormatW(u"%1:s %0:s %s", {u"a", u"b"}), u"b a b"},
      {FormatW(u"%*d", {4, 7}), u"   7"},
      {FormatW(u"100%%", {}), u"100%"},
  };
  for (const auto &c : cases) EXPECT_EQ(Utf16ToUtf8(c.got), Utf16ToUtf8(c.want));
}

// Formats come from language files: a conversion that does not fit its
// argument, or has none left, stays as written and reads nothing.
TEST(TextFormat, MismatchedOrMissingArgumentsStayAsWritten) {
  // In "%q %s" the unknown type takes no argument, so the text is still there for %s. The very
  // long width is limited to 4096, which the size check relies on.
  struct Case {
    std::u16string got, want;
  } cases[] = {
      {FormatW(u"%s", {5}), u"%s"},
      {FormatW(u"%d", {u"five"}), u"%d"},
      {FormatW(u"%f", {u"x"}), u"%f"},
      {FormatW(u"%s and %s", {u"one"}), u"one and %s"},
      {FormatW(u"%q %s", {u"a"}), u"%q a"},
      {FormatW(u"%9:s", {u"a"}), u"%9:s"},
      {FormatW(u"end %", {}), u"end %"},
      {FormatW(u"%99999999999d", {1}).size() <= 4096 ? u"bounded" : u"unbounded", u"bounded"},
  };
  for (const auto &c : cases) EXPECT_EQ(Utf16ToUtf8(c.got), Utf16ToUtf8(c.want));
}

TEST(TextFormat, SeparatorsAreSettings) {
  SetFormatSeparators(u'.', u',');
  EXPECT_EQ(Utf16ToUtf8(FormatW(u"%0.2n", {1234.5})), "1.234,50");
  // Back to the defaults, which the other tests expect whatever order they run in.
  SetFormatSeparators(u',', u'.');
}
