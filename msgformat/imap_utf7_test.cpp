#include "msgformat/imap_utf7.h"

#include <gtest/gtest.h>

namespace {

TEST(ImapUtf7, EncodesAndDecodesMailboxNames) {
  struct {
    std::u16string Wide;
    std::string Utf7;
  } const cases[] = {
      {u"Entw\u00FCrfe & Co", "Entw&APw-rfe &- Co"},
      {u"INBOX", "INBOX"},
      {u"", ""},
      {u"&", "&-"},
      {u"\u65E5\u672C\u8A9E", "&ZeVnLIqe-"},
      {u"~peter/mail/\u53F0\u5317/\u65E5\u672C\u8A9E", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
      {u"\U0001F600", "&2D3eAA-"},
      {u"a\tb", "a\tb"},  // control characters stay as they are
  };
  for (const auto &c : cases) {
    std::string a;
    EncodeImapUTF7(c.Wide, a);
    EXPECT_EQ(a, c.Utf7);
    std::u16string w;
    DecodeImapUTF7(c.Utf7, w);
    EXPECT_EQ(w, c.Wide) << c.Utf7;
  }
}

TEST(ImapUtf7, InvalidRunsGiveTheInputBack) {
  struct {
    std::string In;
    std::u16string Out;
  } const cases[] = {
      {"a&Jjo", u"a&Jjo"},            // no closing '-'
      {"a&Jj!o-b", u"a&Jj!o-b"},      // a byte outside the alphabet
      {"caf\xE9 &AOk-", u"caf\u00E9 \u00E9"},  // text outside runs in the ANSI code page
      {"x&", u"x&"},                  // '&' as the last byte
      {"&AOk", u"&AOk"},
      {"&-&-", u"&&"},
  };
  for (const auto &c : cases) {
    std::u16string w;
    DecodeImapUTF7(c.In, w);
    EXPECT_EQ(w, c.Out) << c.In;
  }
  std::u16string w;
  DecodeImapUTF7("a&Jjo", w);
  DecodeImapUTF7("x&AOk-y", w);  // the output is replaced, not appended to
  EXPECT_EQ(w, u"x\u00E9y");
}

}  // namespace
