/*
 * Checks the built-in table of named texts and the lookups built on it. The first test parses the
 * resource itself and leaves the index aside, so it pins down the table's layout and counts. The
 * others ask through GetNamedUIString and the service tables, before and after a language block
 * made by LanguageBlock is added with AddNamedUITexts.
 */
#include "uidef/model/named_ui_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/neighbour_services.h"
#include "foundation/program_resources.h"
#include "foundation/streams.h"
#include "model/content_loader.h"
#include "platform/utf.h"

namespace {

class NamedUITextsTest : public ::testing::Test {
protected:
  // The index is shared by the whole process, so texts added by one test would otherwise still be
  // there in the next.
  void TearDown() override { ResetNamedUITextsForTest(); }
};

// The built-in table: 57 blocks of the sizes below, one "name=text" per line.
TEST(NamedUITextsTable, HoldsTheBlocksInOrder) {
  const std::vector<int> kBlockSizes = {
      34, 119, 43, 33, 33, 26, 32, 43, 34, 31, 32, 28, 31, 27, 27, 33, 31, 28, 28, 27,
      34, 47,  35, 37, 34, 25, 28, 29, 29, 29, 30, 30, 31, 29, 33, 31, 33, 30, 36, 33,
      32, 31,  21, 10, 89, 34, 55, 35, 77, 88, 153, 45, 68, 117, 178, 78, 22};
  const std::string *table = FindProgramResource(u"UITEXTS_TXT");
  ASSERT_NE(table, nullptr);
  std::vector<int> sizes;
  std::map<std::string, int> seen;
  std::size_t start = 0;
  while (start < table->size()) {
    std::size_t end = table->find('\n', start);
    if (end == std::string::npos) end = table->size();
    const std::string line = table->substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == ';') {
      // The new block is counted before its heading is checked, so the size already equals the
      // block's number: the third heading must read "; 3".
      sizes.push_back(0);
      EXPECT_EQ(line, "; " + std::to_string(sizes.size()));
      continue;
    }
    // A text line ahead of the first heading would belong to no block, and back() on an empty
    // vector is undefined, so the test stops here.
    ASSERT_FALSE(sizes.empty());
    ++sizes.back();
    const std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_GT(eq, 0u) << line;
    // For "a=b" the sign is at 1 and 2 is below the size of 3; for "a=" 2 is not below 2, and the
    // check fails.
    EXPECT_LT(eq + 1, line.size()) << "no text: " << line;
    ++seen[line.substr(0, eq)];
  }
  int total = 0;
  for (int s : sizes) total += s;
  EXPECT_EQ(sizes.size(), 57u);
  EXPECT_EQ(total, 2496);
  std::vector<std::string> twice;
  for (const auto &[name, count] : seen)
    if (count > 1) twice.push_back(name);
  // The order is that of the map, which compares bytes, so names with a capital come before those
  // starting in lower case.
  EXPECT_EQ(twice, (std::vector<std::string>{"CSet_xebcdicfinlandswedeneuro", "QREMAIL", "SearchSimple",
                                              "StatusBarAccountMenu", "mNewGroup", "mShowTicker", "mfSelectAll", "none"}));
  // Compared by size: the block list above must still describe the table.
  EXPECT_EQ(sizes, kBlockSizes);
}

TEST_F(NamedUITextsTest, TextsByName) {
  // A name without a text gives an empty string, and so does an empty name. Texts may contain line
  // breaks although the table has one line per name.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"mLockToolbars", u"Lock Toolbars"},
      {u"MLOCKTOOLBARS", u"Lock Toolbars"},  // names are compared without case
      {u"mCustomiseToolbar", u"&Customise..."},
      {u"hMoreButtons", u"More Buttons|"},
      {u"FltMsgIsIsNot", u"is|is not"},
      {u"sAddrBookFileInfo", u"%d records, size: %s.\r\nCan be compacted by %d%%.\r\nErrors found: %d"},
      {u"SpLng_AM", u"English (American)"},
      // Doubled names keep their later text.
      {u"mShowTicker", u"Always"},
      {u"mfSelectAll", u"Selection Action"},
      {u"StatusBarAccountMenu", u"Current Account Pop-up"},
      {u"none", u"none"},
      // The welcome message's body is a text to read, not a placeholder.
      {u"dlWelcomeMessageBody",
       u"Welcome to %SoftwareNameTitle!\r\n\r\nYour account is ready. New mail arrives in this Inbox when you check "
       u"for it with F4 or Get New Mail of the Account menu, and New Message of the File menu, Ctrl+N, writes a message "
       u"that goes out through the SMTP server you named.\r\n\r\nThe program's settings are in Preferences of the "
       u"Tools menu."},
      {u"NoSuchNameAnywhere", u""},
      {u"", u""},
  };
  for (const auto &[name, text] : cases) EXPECT_EQ(GetNamedUIString(name), text) << Utf16ToUtf8(name);
  // The same texts reach the units that ask through their service tables.
  EXPECT_EQ(InterfaceServices().GetNamedUIString(u"mLockToolbars"), u"Lock Toolbars");
  // This service takes 8-bit names and converts them from UTF-8. Both services are filled during
  // static initialisation, so the test does not set them up.
  EXPECT_EQ(MsgLoaderServices().NamedUIString("mLockToolbars"), u"Lock Toolbars");
}

// A language file's block: a count, then name and text pairs (32-bit lengths).
std::string LanguageBlock(const std::vector<std::pair<std::string, std::string>> &Texts, int Count = -1) {
  std::string out;
  // Writes the low byte first, so 2 becomes 02 00 00 00. The cast to unsigned keeps the shift well
  // defined for negative values.
  auto i32 = [&](std::int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i) & 0xFF));
  };
  // A negative Count stands for the true number of pairs; any other value is written as given, so
  // a block can promise more than it holds.
  i32(Count < 0 ? static_cast<std::int32_t>(Texts.size()) : Count);
  for (const auto &[name, text] : Texts) {
    // Lengths are in bytes of the 8-bit text, not in characters of the decoded one.
    i32(static_cast<std::int32_t>(name.size()));
    out += name;
    i32(static_cast<std::int32_t>(text.size()));
    out += text;
  }
  return out;
}

TEST_F(NamedUITextsTest, LanguageFileTextsReplaceTheBuiltInOnes) {
  TMemoryStream s;
  // The byte FC is a single character in code page 1252, U+00FC, which is what the lookup below
  // expects.
  const std::string block = LanguageBlock({{"mLockToolbars", "Werkzeugleisten sperren"}, {"NewName", "Neu \xfc"}});
  s.WriteBuffer(block.data(), static_cast<std::int64_t>(block.size()));
  // Writing leaves the position at the end, so the stream is rewound for reading to begin at the
  // count.
  s.SetPosition(0);
  EXPECT_TRUE(AddNamedUITexts(s, 1252));
  EXPECT_EQ(GetNamedUIString(u"mLockToolbars"), u"Werkzeugleisten sperren");
  EXPECT_EQ(GetNamedUIString(u"NewName"), u"Neu \u00fc");
  EXPECT_EQ(GetNamedUIString(u"hMoreButtons"), u"More Buttons|");  // the rest stays

  // A block that promises more than it holds changes nothing.
  TMemoryStream bad;
  // The count says 5 but one whole pair follows, so "Mehr" can be read before the data runs out
  // and still must not show up. The earlier German text has to survive too, as a failed load does
  // not fall back to the built-in texts.
  const std::string damaged = LanguageBlock({{"hMoreButtons", "Mehr"}}, 5);
  bad.WriteBuffer(damaged.data(), static_cast<std::int64_t>(damaged.size()));
  bad.SetPosition(0);
  EXPECT_FALSE(AddNamedUITexts(bad, 1252));
  EXPECT_EQ(GetNamedUIString(u"mLockToolbars"), u"Werkzeugleisten sperren");
  EXPECT_EQ(GetNamedUIString(u"hMoreButtons"), u"More Buttons|");
}

}  // namespace
