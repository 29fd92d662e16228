/*
 * Checks the payloads against bytes written out by hand, then reads them back whole and damaged.
 * The editor settings are shared by the whole program, so a test that changes them first takes a
 * snapshot whose destructor puts them back. The layout test walks the written stream itself
 * instead of calling ReadEditorSettings, so a mistake made alike in writer and reader would still
 * show.
 */
#include "backup/settings_payloads.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "config/editor_sections.h"
#include "config/workplace_settings.h"
#include "foundation/lists.h"

namespace {

// The program's editor settings as they were, given back at the end of a test.
struct TSavedEditorSettings {
  // The initialisers copy the settings at construction, so the object must be declared before the
  // test changes anything. Of the workplace settings just the wrap width is kept; a test that
  // changes another one has to add it here.
  TEditorSettings E = EditorSettings();
  TEditorColors C = EditorColors();
  int Wrap = WorkplaceSettings().QuoteWrapWidth;
  ~TSavedEditorSettings() {
    EditorSettings() = E;
    EditorColors() = C;
    WorkplaceSettings().QuoteWrapWidth = Wrap;
  }
};

// Editor settings that differ from the defaults in a text, a block, a
// quoting value and a style.
void SetTestEditorSettings() {
  EditorSettings().Font = u"Fixed \u00e9";
  EditorSettings().Options = {1, 2, 3, 4};
  // Above 127, so that the number takes more than one byte in the payload.
  WorkplaceSettings().QuoteWrapWidth = 300;
  EditorColors().Kinds[etkQuotation].Style = 5;
}

// Builds the string byte by byte, because a plain literal passed as a C string would end at the
// first zero byte.
std::string Bytes(std::initializer_list<int> B) {
  std::string s;
  for (int b : B) s += static_cast<char>(b);
  return s;
}

// Numbers go in groups of seven bits, highest group first, with the top bit set on all but the
// last byte. So 300 = 2 * 128 + 44 becomes 82 2C, and 0x4041 = 1 * 16384 + 0 * 128 + 65 becomes 81
// 80 41.
TEST(SettingsPayloadsTest, HotKeysAreACountAndPairsOfVariableLengthNumbers) {
  struct TCase {
    const char *Name;
    std::vector<THotkeyItemConfig> Keys;
    std::string Expected;
  } cases[] = {
      {"none", {}, Bytes({0x00})},
      {"one and two-group numbers", {{300, 0x4041}, {0, 0}}, Bytes({0x02, 0x82, 0x2C, 0x81, 0x80, 0x41, 0x00, 0x00})},
      {"the largest key code", {{1, 0xFFFF}}, Bytes({0x01, 0x01, 0x83, 0xFF, 0x7F})},
  };
  for (const TCase &c : cases) {
    TMemoryStream s;
    WriteHotKeys(s, c.Keys);
    EXPECT_EQ(s.DataString(), c.Expected) << c.Name;
  }
}

TEST(SettingsPayloadsTest, EditorSettingsAreTaggedValuesInTheTablesOrderWithTheEndTag) {
  TSavedEditorSettings saved;
  SetTestEditorSettings();
  TMemoryStream s;
  WriteEditorSettings(s);
  s.Seek(0, soBeginning);
  // The tags by kind: flags, numbers, texts and blocks.
  const std::set<std::uint32_t> flags = {0, 1, 12, 10, 30}, texts = {29, 17}, blocks = {13, 26, 27, 28};
  std::vector<std::uint32_t> tags;
  std::map<std::uint32_t, std::string> values;
  for (;;) {
    std::uint32_t tag = 0;
    ASSERT_TRUE(ReadVarUInt(s, tag));
    if (tag == 0x7FFFFFFF) {
      std::uint8_t last = 0;
      ASSERT_TRUE(ReadStreamByte(s, last));
      EXPECT_EQ(last, 1);
      break;
    }
    tags.push_back(tag);
    if (flags.count(tag)) {
      std::uint8_t b = 0;
      ASSERT_TRUE(ReadStreamByte(s, b));
      values[tag] = std::to_string(b);
    } else if (texts.count(tag) || blocks.count(tag)) {
      std::uint32_t n = 0;
      ASSERT_TRUE(ReadVarUInt(s, n));
      std::string v(n, '\0');
      ASSERT_EQ(s.Read(v.data(), n), static_cast<std::int64_t>(n));
      values[tag] = v;
    } else {
      // A tag missing from the three sets is taken for a number; the comparison of the tag list
      // below reports one that does not belong.
      std::uint32_t n = 0;
      ASSERT_TRUE(ReadVarUInt(s, n));
      values[tag] = std::to_string(n);
    }
  }
  // Nothing may follow the byte after the end tag.
  EXPECT_EQ(s.GetPosition(), s.GetSize());
  EXPECT_EQ(tags, (std::vector<std::uint32_t>{0, 1, 29, 12, 10, 13, 14, 30, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                              25, 26, 27, 28}));
  EXPECT_EQ(values[17], "Fixed \xC3\xA9");
  EXPECT_EQ(values[13], Bytes({1, 2, 3, 4}));
  EXPECT_EQ(values[14], "300");
  EXPECT_EQ(values[27], Bytes({5}));
  // SetTestEditorSettings leaves the background alone, so this expects the colour the program
  // starts with. Its top bit is set, which shows that colours are written in full 32 bits.
  EXPECT_EQ(values[20], std::to_string(0xFF000005u));
}

// The cut case loses the last byte of 0xFFFF. The count 0x7F claims 127 keys where two bytes can
// hold one at most, and 84 80 00 is 4 * 16384 = 65536, one more than a key code can be.
TEST(SettingsPayloadsTest, HotKeysReadBackAndACutOrOverlongPayloadGivesNone) {
  const std::vector<THotkeyItemConfig> keys = {{300, 0x4041}, {7, 0xFFFF}};
  TMemoryStream whole;
  WriteHotKeys(whole, keys);
  struct TCase {
    const char *Name;
    std::string Data;
    int Result;
    std::size_t Count;
  } cases[] = {
      {"whole", whole.DataString(), 0, 2},
      {"cut in the last key", whole.DataString().substr(0, whole.DataString().size() - 1), 1, 0},
      {"a count past the data", Bytes({0x7F, 0x01, 0x01}), 1, 0},
      {"a key code past 16 bits", Bytes({0x01, 0x01, 0x84, 0x80, 0x00}), 1, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream s(c.Data);
    // Starts with a key in it, so that the failing cases prove the list is emptied and not just
    // left alone.
    std::vector<THotkeyItemConfig> read = {{1, 1}};
    EXPECT_EQ(ReadHotKeys(s, read), c.Result);
    ASSERT_EQ(read.size(), c.Count);
    if (c.Count) {
      EXPECT_EQ(read[1].Key, 0xFFFF);
    }
  }
}

TEST(SettingsPayloadsTest, EditorSettingsReadBackWholeOrNotAtAll) {
  TSavedEditorSettings saved;
  SetTestEditorSettings();
  TMemoryStream written;
  WriteEditorSettings(written);
  // Taken before the first reset, so the payload keeps the test values while the live settings
  // change.
  const std::string data = written.DataString();
  // Gives the settings values that differ from the payload's before each case; otherwise a read
  // that changed nothing would look like a good one.
  const auto reset = [] {
    EditorSettings().Font = u"Courier New";
    EditorSettings().Options = {0, 0, 0, 0};
    WorkplaceSettings().QuoteWrapWidth = 70;
    EditorColors().Kinds[etkQuotation].Style = 0;
  };
  // Cutting six bytes removes the end tag and its byte but leaves every setting whole, so that
  // case shows that complete values alone are not applied.
  struct TCase {
    const char *Name;
    std::string Data;
    int Result;
  } cases[] = {
      {"whole", data, 0},
      {"without the end", data.substr(0, data.size() - 6), 1},
      {"a text longer than the payload", Bytes({17, 0x7F, 'a'}), 1},
      {"an unknown tag", Bytes({99, 1}) + data, 1},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    reset();
    TMemoryStream s(c.Data);
    EXPECT_EQ(ReadEditorSettings(s), c.Result);
    const bool read = c.Result == 0;
    EXPECT_EQ(EditorSettings().Font, read ? u"Fixed \u00e9" : u"Courier New");
    EXPECT_EQ(EditorSettings().Options, (read ? decltype(TEditorSettings::Options){1, 2, 3, 4}
                                              : decltype(TEditorSettings::Options){0, 0, 0, 0}));
    EXPECT_EQ(WorkplaceSettings().QuoteWrapWidth, read ? 300 : 70);
    EXPECT_EQ(EditorColors().Kinds[etkQuotation].Style, read ? 5 : 0);
  }
}

}  // namespace
