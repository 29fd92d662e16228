// The editor text as the OpenPGP back end takes it: recipients each once,
// lines in the message's charset without trailing blanks and empty ends.

#include "composer/editor_pgp_text.h"

#include <gtest/gtest.h>

#include "msgformat/charset_registry.h"

namespace {

TEST(EditorPgpText, AddressesComeOnceInTheOrderOfTheFields) {
  EXPECT_EQ(PgpFieldAddresses({u"Ann <ann@example.org>, bob@example.org", u"", u"ANN@EXAMPLE.ORG, \"Cy, C.\" <cy@x.org>"}),
            (std::vector<std::string>{"ann@example.org", "bob@example.org", "cy@x.org"}));
  EXPECT_TRUE(PgpFieldAddresses({u"", u"  "}).empty());
}

TEST(EditorPgpText, LinesLoseTrailingControlsAndBlanksAndTheEmptyEnd) {
  TAbstractXLAT *latin1 = GetXlatByName("iso-8859-1");
  ASSERT_NE(latin1, nullptr);
  struct TCase {
    std::u16string Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {u"a  \r\nb\t\r\n\r\n\r\n", {"a", "b"}},
      {u"one\rtwo\nthree", {"one", "two", "three"}},
      {u"\r\n  \r\nx", {"", "", "x"}},
      {u"Gr\u00FC\u00DFe", {"Gr\xFC\xDF" "e"}},
      {u"\r\n \r\n", {}},
  };
  for (const TCase &c : cases) EXPECT_EQ(PgpTextLines(c.Text, *latin1), c.Lines);
}

TEST(EditorPgpText, WithoutABackEndTheTextStays) {
  std::u16string text = u"unchanged";
  EXPECT_FALSE(PgpEncodeEditorText(text, false, *GetXlatByName("utf-8"), {}, {"a@b"}, nullptr, true, false));
  EXPECT_EQ(text, u"unchanged");
}

}  // namespace
