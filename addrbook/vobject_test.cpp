/*
 * Feeds short card texts to TVParser and checks the tree it builds, then checks the property class
 * on its own as a writer of escaped values, base64 lines and parameters. Awkward inputs sit in one
 * table, where each row carries its own check and gets a fresh parser. Tests about line ends and
 * chunk sizes flatten whole trees with Dump and compare the strings, so a difference anywhere in
 * the dumped parts shows up. The last test goes past the size cap and reads the log as well as the
 * tree.
 */
#include "addrbook/vobject.h"

#include <gtest/gtest.h>

#include <functional>

#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "tests/support/ex_log.h"
#include "tests/support/temp_dir.h"

namespace {

// The tree as text: blocks with their items (group, ID, options, preference, raw value, parameters).
std::string Dump(const TVObject *O, int Depth = 0) {
  // The parser has no root before the first BEGIN, so a null tree gets its own text instead of a
  // crash.
  if (!O) return "(none)";
  std::string s(static_cast<std::size_t>(Depth) * 2, ' ');
  s += "[" + O->VName + "]\n";
  for (const auto &I : O->Items) {
    s += std::string(static_cast<std::size_t>(Depth) * 2 + 2, ' ') + I->Group + "." + I->ID() + " " +
         I->Options.to_string().substr(0, 10) + " p" + std::to_string(I->Preference) + " =" + I->Raw();
    for (const std::u16string &p : I->Params()) s += " {" + Utf16ToUtf8(p) + "}";
    s += "\n";
  }
  // Child blocks follow all items of their parent, so the dump doesn't show how items and blocks
  // were interleaved in the input.
  for (const auto &C : O->Children) s += Dump(C.get(), Depth + 1);
  return s;
}

// Answers the top-level block at index N, or nullptr when there is no root or too few blocks, so a
// check can assert on it before use.
TVObject *Card(TVParser &P, std::size_t N = 0) {
  if (!P.Root() || P.Root()->Children.size() <= N) return nullptr;
  return P.Root()->Children[N].get();
}

// One row of the table: What names the case in failure output, Text is fed whole, and Check runs
// on the parser afterwards. Text is a std::string so that a row can be put together at run time,
// as the one with the 41-letter name is.
struct TItemCase {
  const char *What;
  std::string Text;
  std::function<void(TVParser &)> Check;
};

TEST(VObject, ParsesAwkwardText) {
  const std::vector<TItemCase> cases = {
      {"a second card is the root's second child", "BEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:b\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         ASSERT_EQ(P.Root()->Children.size(), 2u);
         EXPECT_EQ(Card(P, 1)->Find("FN")->Text(), u"b");
       }},
      {"begin : vcard opens VCARD", "begin : vcard\r\nfn:x\r\nend:vcard\r\n",
       [](TVParser &P) {
         ASSERT_NE(Card(P), nullptr);
         EXPECT_EQ(Card(P)->VName, "VCARD");
         EXPECT_EQ(Card(P)->Find("FN")->Text(), u"x");
       }},
      {"BEGIN:VCARD2 and a 41-letter name are ignored",
       "BEGIN:VCARD2\r\nFN:no\r\nBEGIN:" + std::string(41, 'A') + "\r\nFN:no\r\nBEGIN:VCARD\r\nFN:yes\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         // Neither refused BEGIN opens a block, and the FN:no lines after them are dropped too:
         // one card with one item is left.
         ASSERT_EQ(P.Root()->Children.size(), 1u);
         EXPECT_EQ(Card(P)->Items.size(), 1u);
         EXPECT_EQ(Card(P)->Find("FN")->Text(), u"yes");
       }},
      {"a group, TYPE list and parameter list", "BEGIN:VCARD\r\nitem1.EMAIL;TYPE=INTERNET,pref:x\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         TVObjectItem *I = Card(P)->Find("EMAIL");
         ASSERT_NE(I, nullptr);
         EXPECT_EQ(I->Group, "item1");
         // The bitsets are compared whole, so this also pins down that INTERNET sets no option
         // here; only pref does.
         TVOItemOptions want;
         want.set(vioPref);
         EXPECT_EQ(I->Options, want);
         EXPECT_EQ(I->Params(), std::vector<std::u16string>{u"TYPE=INTERNET,pref"});
       }},
      {"a quoted TYPE", "BEGIN:VCARD\r\nTEL;TYPE=\"work,voice\":1\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         TVObjectItem *I = Card(P)->Find("TEL");
         EXPECT_TRUE(I->Options[vioWork]);
         // The comma inside the quotes still separates two types for the options, while the stored
         // parameter stays one string without its quotes.
         EXPECT_TRUE(I->Options[vioIsVoice]);
         EXPECT_EQ(I->Params(), std::vector<std::u16string>{u"TYPE=work,voice"});
       }},
      {"a quoted-printable soft break", "BEGIN:VCARD\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=3Db=\r\nc\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         TVObjectItem *I = Card(P)->Find("NOTE");
         // The "=" at the line end and the break after it go while parsing, but "=3D" stays in the
         // raw value until Text decodes it to "=".
         EXPECT_EQ(I->Raw(), "a=3Dbc");
         EXPECT_EQ(I->Text(), u"a=bc");
       }},
      {"backslashes", "BEGIN:VCARD\r\nNOTE:x\\\\y\r\nTITLE:end\\\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         // After the C++ escapes the NOTE line holds two backslashes, which unescape to one. TITLE
         // ends in a single backslash with nothing behind it to escape, and that one is kept.
         EXPECT_EQ(Card(P)->Find("NOTE")->Text(), u"x\\y");
         EXPECT_EQ(Card(P)->Find("TITLE")->Text(), u"end\\");
       }},
      {"one and two blanks of folding", "BEGIN:VCARD\r\nNOTE:ab\r\n cd\r\nTITLE:ab\r\n  cd\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         // Only the first blank of a continuation line belongs to the folding. With two blanks the
         // second is part of the value, hence "ab cd".
         EXPECT_EQ(Card(P)->Find("NOTE")->Text(), u"abcd");
         EXPECT_EQ(Card(P)->Find("TITLE")->Text(), u"ab cd");
       }},
      {"PREF=2 does not carry over", "BEGIN:VCARD\r\nTEL;PREF=2:1\r\nTEL:2\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         // Items are taken by index because Find would answer the first TEL both times.
         EXPECT_EQ(Card(P)->Items[0]->Preference, 2);
         EXPECT_EQ(Card(P)->Items[1]->Preference, 0);
       }},
      {"escaped separators split into values", "BEGIN:VCARD\r\nADR:;;1\\, Main St\\; Apt;Town\\nEast\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         TVObjectItem *I = Card(P)->Find("ADR");
         // Only the three bare semicolons split: two empty values, the street and the town make
         // four. The escaped "\," and "\;" stay inside the third value.
         ASSERT_EQ(I->ValueCount(), 4);
         EXPECT_EQ(I->GetValue(2), u"1, Main St; Apt");
         EXPECT_EQ(I->GetValue(3), u"Town\r\nEast");
       }},
      {"a charset converts only when asked", "BEGIN:VCARD\r\nFN;CHARSET=windows-1251:\xc8\xe2\xe0\xed\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         TVObjectItem *I = Card(P)->Find("FN");
         EXPECT_EQ(I->CustomCharset, "windows-1251");
         // The CHARSET parameter only records the name; the caller has to set vioCustomCharset
         // before Text converts. The four bytes then become four Cyrillic letters, which take two
         // bytes each in the UTF-8 form below.
         I->Options.set(vioCustomCharset);
         EXPECT_EQ(I->Text(), u"\u0418\u0432\u0430\u043d");
         EXPECT_EQ(I->UnparsedUTF8(), "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd");
       }},
      {"a card without END keeps what it read", "BEGIN:VCARD\r\nFN:open\r\nTEL:1\r\n",
       [](TVParser &P) {
         ASSERT_NE(Card(P), nullptr);
         EXPECT_EQ(Card(P)->Find("FN")->Text(), u"open");
         // The last value is complete only once the next line begins.
         EXPECT_EQ(Card(P)->Find("TEL")->Raw(), "");
       }},
      {"nested blocks and a base64 photo",
       "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\nBEGIN:VCARD\r\n"
       "PHOTO;ENCODING=b;TYPE=JPEG:/9j/\r\n 4AA=\r\nEND:VCARD\r\n",
       [](TVParser &P) {
         ASSERT_EQ(P.Root()->Children.size(), 2u);
         ASSERT_EQ(Card(P)->Children.size(), 1u);
         EXPECT_EQ(Card(P)->Children[0]->VName, "VEVENT");
         TVObjectItem *I = Card(P, 1)->Find("PHOTO");
         // "/9j/" decodes to ff d8 ff and "4AA=" to e0 00, the blank of the fold being gone. The
         // length 5 is needed because the string would otherwise end before its zero byte.
         EXPECT_EQ(I->ValueBytes(), std::string("\xff\xd8\xff\xe0\x00", 5));
         bool eight = false;
         EXPECT_TRUE(I->IsBinaryContent(eight));
       }},
  };
  for (const TItemCase &c : cases) {
    SCOPED_TRACE(c.What);
    // A new parser for each row keeps open blocks and half-read lines of one case out of the next.
    TVParser p;
    p.AddData(c.Text);
    ASSERT_NE(p.Root(), nullptr);
    // A failed ASSERT inside Check leaves only that lambda, so the remaining rows still run; the
    // ASSERT on the root above ends the whole test.
    c.Check(p);
  }
}

// CR LF, LF and LF CR give the same tree, and so does feeding one byte per call.
TEST(VObject, LineEndsAndChunksGiveTheSameTree) {
  // Includes the spots where a line end matters most: a quoted-printable soft break, a folded
  // line, and a second card after the first has closed.
  const std::string crlf =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;J\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nb\r\nNOTE:x\r\n y\r\n"
      "item2.TEL;TYPE=CELL;PREF=3:5\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:two\r\nEND:VCARD\r\n";
  TVParser whole;
  whole.AddData(crlf);
  const std::string expected = Dump(whole.Root());
  for (const char *end : {"\n", "\n\r"}) {
    std::string text;
    // Rebuilds the text line by line with the other line end. The text ends in CR LF, so find
    // always succeeds and e + 2 lands on the next line or on the end.
    for (std::size_t at = 0; at < crlf.size();) {
      const std::size_t e = crlf.find("\r\n", at);
      text += crlf.substr(at, e - at) + end;
      at = e + 2;
    }
    TVParser p;
    p.AddData(text);
    EXPECT_EQ(Dump(p.Root()), expected) << end;
  }
  TVParser bytes;
  // Every boundary falls between two calls here, even the one between CR and LF, so the parser
  // must carry its whole state from call to call.
  for (char c : crlf) bytes.AddData(&c, 1);
  EXPECT_EQ(Dump(bytes.Root()), expected);
}

// Setting text escapes it; the wire form is the same bytes; a list joins escaped values.
TEST(VObject, WritesEscapedValues) {
  TVObjectItem I;
  I.SetText(u"a;b\r\nc");
  // CR LF counts as one line break and becomes a single "\n" escape, which Text turns back into CR
  // LF.
  EXPECT_EQ(I.Raw(), "a\\;b\\nc");
  EXPECT_EQ(I.UnparsedUTF8(), "a\\;b\\nc");
  EXPECT_EQ(I.Text(), u"a;b\r\nc");
  TVObjectItem L;
  // Empty values keep their place as bare separators, so "1, Main St" stays the third value.
  EXPECT_TRUE(L.SetValues({u"", u"", u"1, Main St", u"Town"}));
  EXPECT_EQ(L.UnparsedUTF8(), ";;1\\, Main St;Town");
  // The list isn't set again: the separator follows vioIsList at the time of writing, so the same
  // values now come out joined by commas.
  L.Options.set(vioIsList);
  EXPECT_EQ(L.UnparsedUTF8(), ",,1\\, Main St,Town");
  TVObjectItem B;
  B.SetValueData(std::string(100, 'x'));
  const std::string lines = B.Base64Lines();
  // 54 bytes make 54 / 3 * 4 = 72 characters, exactly one line without padding. The other 46 of
  // the 100 bytes go to the second line.
  EXPECT_EQ(lines.substr(0, 72), Base64Coder().EncodeStr(std::string(54, 'x')));
  EXPECT_EQ(lines.find("\r\n "), 72u);
  EXPECT_TRUE(lines.ends_with("\r\n"));
  TVObjectItem P;
  P.AddParam(u"TYPE=WORK");
  P.AddParam(u"PREF=1");
  // Names match without regard to case, so this replaces TYPE=WORK in its place at index 0 instead
  // of being appended after PREF=1.
  P.AddParam(u"type=HOME");
  EXPECT_EQ(P.Params(), (std::vector<std::u16string>{u"type=HOME", u"PREF=1"}));
  // "TYP" is only the start of a name: no "=" follows it in "type=HOME", so it doesn't match.
  EXPECT_EQ(P.IndexOfParam(u"TYP"), -1);
  EXPECT_EQ(P.IndexOfParam(u"PREF"), 1);
}

// A value beyond the cap drops its card, which is logged; the next card stays.
TEST(VObject, OverlongValueDropsItsCard) {
  TTempDir temp;
  SetExLogFolderForTest(Utf8ToUtf16(temp.Path()));
  TVParser p;
  p.AddData("BEGIN:VCARD\r\nNOTE:");
  const std::string chunk(1 << 20, 'n');
  // The cap is 16 chunks of 1 MiB, and "<=" sends 17, so the value passes the cap by one chunk
  // while still arriving in pieces.
  for (std::size_t i = 0; i <= kVObjectMaxValueSize / chunk.size(); ++i) p.AddData(chunk);
  p.AddData("\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:small\r\nEND:VCARD\r\n");
  // The whole first card is gone, not just its NOTE, so the small card is now at index 0.
  ASSERT_EQ(p.Root()->Children.size(), 1u);
  EXPECT_EQ(Card(p)->Find("FN")->Text(), u"small");
  EXPECT_NE(ExLogText().find("vObject"), std::string::npos);
  SetExLogFolderForTest(u"");
}

}  // namespace
