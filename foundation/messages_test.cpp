/*
 * Builds language files in memory byte by byte, writes them to a temporary folder and checks what
 * the loader makes of them, along with the message table, language codes, spelling changes and
 * shortcut texts. A writer turns section descriptions into signature, section headers and bodies;
 * the damage tests then patch single bytes of a good file at computed offsets, so those offsets
 * depend on the writer's field order. The message table and current language are state shared by
 * the whole process, so the tests refill the English texts before relying on them, and the fixture
 * also resets the language afterwards.
 */
#include "foundation/messages.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes language files field by field, little-endian.
class TLngWriter {
public:
  // Wide selects both the signature and the text width: two bytes per character when true, one
  // when false.
  explicit TLngWriter(bool Wide = true) : fWide(Wide) {}

  struct TSection {
    std::int32_t Number = 0;
    // Indexes count from 0 while GetLngString counts from 1, so index 261 is message 262.
    std::vector<std::pair<std::uint16_t, std::u16string>> Messages;  // index (number - 1), text
    std::vector<std::pair<std::u16string, std::u16string>> Forms;    // name, title (one control each)
    // Kept as raw bytes so that a test can supply text already encoded in a code page, which Str
    // cannot produce.
    std::string Ansi;  // 8-bit text of one extra record at index 99 (files without wide texts)
    std::string Extension;  // raw bytes after the message records
    // False leaves out the closing 0xFFFF, for files whose records stop short.
    bool EndMark = true;
  };

  static void Int32(std::string &out, std::int32_t v) {
    // The unsigned copy makes the shifts well defined for negative values; -1 comes out as FF FF
    // FF FF.
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(u >> (8 * i) & 0xFF));
  }
  static void U16(std::string &out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  }
  void Str(std::string &out, const std::u16string &s) const {
    // The length counts UTF-16 units, not bytes: "OK" is stored as 2 in either width, followed by
    // four bytes or two. It wraps above 65,535 units.
    U16(out, static_cast<std::uint16_t>(s.size()));
    for (char16_t c : s) {
      if (fWide) {
        U16(out, c);
      } else {
        // Keeps only the low byte, with no code page conversion, so narrow files should get plain
        // ASCII here and use Ansi for anything else.
        out.push_back(static_cast<char>(c));
      }
    }
  }

  std::string Body(const TSection &s) const {
    std::string body;
    Int32(body, static_cast<std::int32_t>(s.Forms.size()));
    for (const auto &[name, title] : s.Forms) {
      Str(body, name);
      Str(body, title);
      Int32(body, 1);        // one control
      Str(body, u"Button1");
      body.push_back(3);     // kind
      Int32(body, 1);        // one string
      Str(body, u"OK");
    }
    // The extra 8-bit record counts as a message; the end mark does not.
    Int32(body, static_cast<std::int32_t>(s.Messages.size() + (s.Ansi.empty() ? 0 : 1)));
    for (const auto &[index, text] : s.Messages) {
      U16(body, index);
      Str(body, text);
    }
    if (!s.Ansi.empty()) {
      U16(body, 99);
      U16(body, static_cast<std::uint16_t>(s.Ansi.size()));
      body += s.Ansi;
    }
    // The mark stands where the index of a further record would be.
    if (s.EndMark) U16(body, 0xFFFF);
    body += s.Extension;
    return body;
  }

  std::string Section(const TSection &s) const {
    std::string out;
    std::string body = Body(s);
    Int32(out, s.Number);
    // Size counts its own four bytes but not Number: a body of 20 bytes gives 24, and the next
    // section starts 24 bytes after the start of Size.
    Int32(out, static_cast<std::int32_t>(body.size() + 4));
    return out + body;
  }

  std::string File(const std::vector<TSection> &sections, std::size_t signatureOffset = 0) const {
    // Filler ahead of the signature, so that a test can place it at a chosen offset.
    std::string out(signatureOffset, 'x');
    out += fWide ? "FBPRW2W\r\n" : "FBPRPBP\r\n";
    for (const auto &s : sections) out += Section(s);
    return out;
  }

private:
  bool fWide;
};

class LanguageFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    // Loads overwrite texts one by one, so without a refill a text left by an earlier test would
    // show through.
    FillEnglishLng();
  }
  void TearDown() override { ResetLanguageForTest(); }
  std::u16string Write(const std::string &name, const std::string &data) {
    std::string path = fDir + "/" + name;
    // The temporary stream is closed at the end of this statement, so the data is on disk before
    // the path is handed to the loader. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << data;
    return Utf8ToUtf16(path);
  }
  TTempDir fTemp{"lng"};
  std::string fDir;
};

TEST(MessageTable, BuiltinTextsAndPlaceholders) {
  FillEnglishLng();
  EXPECT_EQ(GetLngString(262), u"Cannot open file \"%s\"");
  EXPECT_EQ(GetLngString(263), u"Stream read error");
  EXPECT_EQ(GetLngString(1706), u"Stream seek error");
  EXPECT_EQ(GetLngString(3671), u"Enter Login Data");
  EXPECT_EQ(GetLngString(633), u"All Files (*.*)|*.*");
  EXPECT_EQ(GetLngString(1), u"");  // an empty entry is a text, not a gap
  EXPECT_EQ(GetLngString(272), u"You have entered invalid password.\rPellam cannot log you on.");
  EXPECT_EQ(InvalidPasswordRetryText(), u"The password you had previously entered was invalid. Please try again.  ");
  // Covers the edges: 3672 is one past the table, 4000 one below the program's own range, and 4999
  // and 5000 lie inside that range but have no text.
  for (int n : {0, -1, 3672, 4000, 4999, 5000, 65535})
    EXPECT_EQ(GetLngString(n), u"[message " + Utf8ToUtf16(std::to_string(n)) + u"]");
  EXPECT_EQ(GetLngString(8), u"[message 8]");  // no text known for it
  // The program's own texts sit above the numbers of the language files.
  EXPECT_EQ(GetLngString(4005), u"No key token was found.");
}

TEST_F(LanguageFileTest, SectionReplacesTextsAndKeepsOthers) {
  TLngWriter w;
  TLngWriter::TSection ger;
  ger.Number = 8;
  ger.Messages = {{261, u"Datei \"%s\" kann nicht ge\u00f6ffnet werden"},
                  {0, u"never stored"},       // message 1
                  {3671, u"out of range"},    // message 3,672
                  {262, u""}};                // message 263 becomes empty
  ger.Forms = {{u"TMailerForm", u"Hauptfenster"}};
  TLngWriter::TSection rus;
  rus.Number = 1;
  rus.Messages = {{2, u"other language"}};
  // The wanted section comes second, so the loader has to step over the Russian one by its Size to
  // reach it.
  auto file = Write("ger.LNG", w.File({rus, ger}));

  ASSERT_TRUE(LoadLanguageFromFile(file, 8));
  EXPECT_EQ(CurrentLanguage(), 8);
  EXPECT_EQ(CurrentLanguageCodePage(), 1252);
  EXPECT_EQ(GetLngString(262), u"Datei \"%s\" kann nicht ge\u00f6ffnet werden");
  EXPECT_EQ(GetLngString(263), u"");
  EXPECT_EQ(GetLngString(264), u"Stream write error");
  EXPECT_EQ(GetLngString(1), u"");
  // Still the English text: the Russian section passed on the way, which carries message 3, must
  // not leak into the table.
  EXPECT_EQ(GetLngString(3), u"You cannot delete a default folder");
  ASSERT_EQ(LanguageFormEntries().size(), 1u);
  EXPECT_EQ(LanguageFormEntries()[0].Title, u"Hauptfenster");
  ASSERT_EQ(LanguageFormEntries()[0].Controls.size(), 1u);
  EXPECT_EQ(LanguageFormEntries()[0].Controls[0].Strings, std::vector<std::u16string>{u"OK"});

  // A missing section: false, texts stay.
  EXPECT_FALSE(LoadLanguageFromFile(file, 19));
  EXPECT_EQ(GetLngString(262), u"Datei \"%s\" kann nicht ge\u00f6ffnet werden");

  // Switching to another language keeps what it does not carry.
  ASSERT_TRUE(LoadLanguageFromFile(file, 1));
  EXPECT_EQ(GetLngString(3), u"other language");
  EXPECT_EQ(GetLngString(262), u"Datei \"%s\" kann nicht ge\u00f6ffnet werden");
}

TEST_F(LanguageFileTest, EightBitTextsUseTheLanguageCodePage) {
  TLngWriter w(false);
  TLngWriter::TSection rus;
  rus.Number = 1;
  rus.Ansi = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in windows-1251
  auto file = Write("rus.LNG", w.File({rus}));
  ASSERT_TRUE(LoadLanguageFromFile(file, 1));
  // Index 99 is message 100; the six bytes become six characters through code page 1251, 0xCF
  // giving U+041F.
  EXPECT_EQ(GetLngString(100), u"\u041f\u0440\u0438\u0432\u0435\u0442");
  EXPECT_EQ(CurrentLanguageCodePage(), 1251);
  EXPECT_EQ(CurrentLanguageCharset(), 204);
}

TEST_F(LanguageFileTest, SignatureOnlyAtMultiplesOf512) {
  TLngWriter w;
  TLngWriter::TSection s;
  s.Number = 8;
  s.Messages = {{2, u"at 1024"}};
  EXPECT_TRUE(LoadLanguageFromFile(Write("a.LNG", w.File({s}, 1024)), 8));
  EXPECT_EQ(GetLngString(3), u"at 1024");
  FillEnglishLng();
  // 100 is not a multiple of 512, whereas 1024 above is twice that.
  EXPECT_FALSE(LoadLanguageFromFile(Write("b.LNG", w.File({s}, 100)), 8));
  EXPECT_EQ(GetLngString(3), u"You cannot delete a default folder");
}

TEST_F(LanguageFileTest, DamagedFilesAreRefusedAndTextsStay) {
  TLngWriter w;
  TLngWriter::TSection s;
  s.Number = 8;
  s.Messages = {{2, u"damaged"}, {261, u"also damaged"}};
  std::string good = w.File({s});
  // Nine bytes of signature, then Number and Size of four bytes each: the body starts at offset
  // 17.
  const std::size_t bodyStart = 9 + 8;

  struct TCase {
    const char *Name;
    std::string Data;
  };
  std::vector<TCase> cases;
  cases.push_back({"no signature", good.substr(9)});
  cases.push_back({"signature at a wrong offset", std::string(7, ' ') + good});
  // Size keeps its old value, so the section now claims five bytes more than the file holds.
  cases.push_back({"truncated section", good.substr(0, good.size() - 5)});
  std::string hugeSize = good;
  // Offset 16 is the highest byte of the little-endian Size at 13 to 16, which becomes more than
  // two thousand million.
  hugeSize[9 + 4 + 3] = 0x7F;  // Size far beyond the file
  cases.push_back({"size beyond the file", hugeSize});
  std::string tinySize = good;
  tinySize.replace(9 + 4, 4, std::string("\x02\x00\x00\x00", 4));
  cases.push_back({"size below its own field", tinySize});
  std::string forms = good;
  forms.replace(bodyStart, 4, std::string("\xFF\xFF\x00\x00", 4));  // 65535 form entries
  cases.push_back({"form count beyond the file", forms});
  std::string negative = good;
  negative.replace(bodyStart, 4, std::string("\xFF\xFF\xFF\xFF", 4));
  cases.push_back({"negative form count", negative});
  std::string msgs = good;
  // There are no forms, so the form count is just four zero bytes and the message count follows it
  // directly.
  msgs.replace(bodyStart + 4, 4, std::string("\x00\x00\x01\x00", 4));  // 65536 messages
  cases.push_back({"message count beyond the file", msgs});
  std::string longText = good;
  // The first record starts after both counts; skipping its two-byte index reaches the length, set
  // here to 32,767.
  longText.replace(bodyStart + 8 + 2, 2, std::string("\xFF\x7F", 2));  // first text's length
  cases.push_back({"text length beyond the file", longText});
  TLngWriter::TSection noEnd = s;
  noEnd.EndMark = false;
  std::string cut = w.File({noEnd});
  cut.replace(bodyStart + 4, 4, std::string("\x05\x00\x00\x00", 4));  // promises 5 records, holds 2
  cases.push_back({"records end early", cut});

  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the English texts, so a text changed by one damaged file cannot be
    // blamed on the next.
    FillEnglishLng();
    EXPECT_FALSE(LoadLanguageFromFile(Write("bad.LNG", c.Data), 8));
    EXPECT_EQ(GetLngString(3), u"You cannot delete a default folder");
    EXPECT_EQ(GetLngString(262), u"Cannot open file \"%s\"");
  }
  FillEnglishLng();
  // The unpatched file loads, which shows that the cases above fail because of their damage and
  // not because of the base file.
  EXPECT_TRUE(LoadLanguageFromFile(Write("good.LNG", good), 8));
  EXPECT_EQ(GetLngString(3), u"damaged");
}

TEST_F(LanguageFileTest, ExtensionBlocksAreSkipped) {
  TLngWriter w;
  TLngWriter::TSection s;
  s.Number = 8;
  s.Messages = {{2, u"with blocks"}};
  std::string ext;
  TLngWriter::U16(ext, 0);  // read and dropped
  TLngWriter::Int32(ext, -1);
  // 12 covers the length field itself, the type and four bytes of data, four bytes each; the
  // marker before it is not counted.
  TLngWriter::Int32(ext, 12);
  TLngWriter::Int32(ext, 7);  // type 7: skipped, 4 + Length bytes from the marker
  ext += std::string(4, '\0');
  TLngWriter::Int32(ext, -1);
  TLngWriter::Int32(ext, 0);  // carries nothing
  TLngWriter::Int32(ext, 0);  // ends the blocks
  ext += std::string(8, '\0');
  s.Extension = ext;
  EXPECT_TRUE(LoadLanguageFromFile(Write("ext.LNG", w.File({s})), 8));
  EXPECT_EQ(GetLngString(3), u"with blocks");

  std::string bad;
  TLngWriter::U16(bad, 0);
  TLngWriter::Int32(bad, -1);
  TLngWriter::Int32(bad, 100000);  // a block longer than the file
  TLngWriter::Int32(bad, 7);
  bad += std::string(8, '\0');
  s.Extension = bad;
  s.Messages = {{2, u"bad blocks"}};
  // The message records precede the blocks and are sound, yet message 3 keeps its earlier text: a
  // fault found late in the section must discard the texts already read.
  EXPECT_FALSE(LoadLanguageFromFile(Write("ext2.LNG", w.File({s})), 8));
  EXPECT_EQ(GetLngString(3), u"with blocks");
}

TEST_F(LanguageFileTest, AmericanFormsWithLanguage41Only) {
  TLngWriter w;
  TLngWriter::TSection s;
  s.Number = 0;
  s.Messages = {{2, u"Colour and Behaviour"}};
  auto file = Write("eng.LNG", w.File({s}));
  ASSERT_TRUE(LoadLanguageFromFile(file, 0));
  EXPECT_EQ(GetLngString(3), u"Colour and Behaviour");
  // The file has no section 41. Language 41 reads section 0 and turns the American forms on, so
  // the same stored text now reads differently.
  ASSERT_TRUE(LoadLanguageFromFile(file, 41));
  EXPECT_EQ(CurrentLanguage(), 41);
  EXPECT_EQ(GetLngString(3), u"Color and Behavior");
}

TEST_F(LanguageFileTest, ListsTheLanguagesOfTheFile) {
  TLngWriter w;
  TLngWriter::TSection a, b, c;
  a.Number = 8;
  b.Number = 0;
  c.Number = 300;  // outside 0 ... 255: the scan stops
  auto file = Write("list.LNG", w.File({a, b, c, a}));
  std::vector<int> list{8};
  ASSERT_TRUE(ListAvailableLanguagesInFile(file, list));
  // The 8 already in the list is not added again, section 0 yields both 0 and 41, and 300 is left
  // out.
  EXPECT_EQ(list, (std::vector<int>{8, 0, 41}));

  struct utimbuf old {};
  old.actime = old.modtime = 900000000;  // 1998-07
  // Only the modification time changes here, and the same file that was listed above is now
  // refused.
  ASSERT_EQ(utime(Utf16ToUtf8(file).c_str(), &old), 0);
  std::vector<int> none;
  EXPECT_FALSE(ListAvailableLanguagesInFile(file, none));
  EXPECT_FALSE(ListAvailableLanguagesInFile(u"/nonexistent/x.LNG", none));
}

TEST(LanguageCodes, TableAndDefaults) {
  EXPECT_EQ(GetLanguageCode(-1), u"ENG");
  EXPECT_EQ(GetLanguageCode(8), u"GER");
  EXPECT_EQ(GetLanguageCode(4), u"ENG");
  // Starting from -1, which is neither expected answer, shows that both outputs are really
  // written, even for an unlisted language.
  int cp = -1, cs = -1;
  GetLanguageCharset(39, cp, cs);
  EXPECT_EQ(cs, 128);
  EXPECT_EQ(cp, 932);
  GetLanguageCharset(4, cp, cs);
  EXPECT_EQ(cs, 1);
  EXPECT_EQ(cp, 0);
}

TEST(UkToUs, StemsInBothCases) {
  std::u16string s = u"Colour colour; Organisation synchronising Favourite Centre";
  EXPECT_TRUE(UkToUsSpelling(s));
  EXPECT_EQ(s, u"Color color; Organization synchronizing Favorite Center");
  std::u16string plain = u"Nothing British";
  EXPECT_FALSE(UkToUsSpelling(plain));
}

TEST(ShortCutText, Combinations) {
  FillEnglishLng();
  struct TCase {
    // The low byte is the key; 0x2000 adds Shift, 0x4000 Ctrl and 0x8000 Alt. So 0xE070 is F1 with
    // all three.
    std::uint16_t Key;
    bool English;
    const char16_t *Text;
  } cases[] = {
      {0x4000 + 0x41, true, u"Ctrl+A"},
      {0x2000 + 0x4000 + 0x8000 + 0x70, true, u"Shift+Ctrl+Alt+F1"},
      {0x7B, true, u"F12"},
      {0x87, true, u"F24"},
      {0x2000 + 0x24, false, u"Shift+Home"},
      {0x8000 + 0xDC, true, u"Alt+\\"},
      {0x10, true, u" "},
      {0x4000 + 0x07, true, u""},  // in no table
      {0x4000, true, u""},
  };
  // A key without a name empties the whole text: 0x4007 and 0x4000 give "" rather than a dangling
  // "Ctrl+".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(ShortCutToLngText(c.Key, c.English), c.Text);
  }
}


TEST_F(LanguageFileTest, NamedTextBlockGoesToTheNamedTextHooks) {
  TLngWriter w;
  TLngWriter::TSection s;
  s.Number = 8;
  s.Messages = {{2, u"named"}};
  std::string ext;
  TLngWriter::U16(ext, 0);
  TLngWriter::Int32(ext, -1);
  // Four bytes of length, four of type and the five characters of "texts".
  TLngWriter::Int32(ext, 8 + 5);
  TLngWriter::Int32(ext, 3);  // the named texts, 4 + Length bytes from the marker
  ext += "texts";
  TLngWriter::Int32(ext, -1);
  TLngWriter::Int32(ext, 0);
  TLngWriter::Int32(ext, 0);
  ext += std::string(8, '\0');
  s.Extension = ext;
  int ensured = 0, codePage = -1;
  std::string bytes;
  SetNamedTextHooks([&] { ++ensured; },
                    [&](TStream &Stream, int CodePage) {
                      // Reads from the current position to the end, so the expected "texts" also
                      // proves that the stream handed over stops where the block does.
                      bytes = Stream.ReadString(Stream.GetSize() - Stream.GetPosition());
                      codePage = CodePage;
                    });
  EXPECT_TRUE(LoadLanguageFromFile(Write("named.LNG", w.File({s})), 8));
  // The hooks refer to local variables of this test and must be gone before it returns. The load
  // above is checked with EXPECT, not ASSERT, so a failed check still gets here.
  SetNamedTextHooks(nullptr, nullptr);
  EXPECT_EQ(GetLngString(3), u"named");
  EXPECT_EQ(ensured, 1);
  EXPECT_EQ(bytes, "texts");
  EXPECT_EQ(codePage, 0);  // a file of wide texts
}

}  // namespace
