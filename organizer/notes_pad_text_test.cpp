#include "organizer/notes_pad_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "organizer/file_times.h"

namespace {

struct TLines {
  std::vector<std::u16string> L;
  std::function<std::u16string(int)> Get() const {
    return [this](int I) { return L[static_cast<std::size_t>(I)]; };
  }
  int Count() const { return static_cast<int>(L.size()); }
};

TEST(NotesPadText, TimeTagLineCarriesTheLocaleTimeAndTheSortableDate) {
  const TFileTime at = EncodeDateFT(2027, 3, 5) + EncodeTimeFT(14, 7, 9, 0);
  const std::u16string line = TimeTagLine(at, "en_US");
  EXPECT_TRUE(line.starts_with(u">======< 3/5/2027 ")) << std::string(line.begin(), line.end());
  EXPECT_TRUE(line.ends_with(u" >====================(20270305)========"));
  EXPECT_EQ(TimeTagDate(line), u"20270305");
}

TEST(NotesPadText, FocusDateGoesToTheFirstTagOfTheDayOrLater) {
  const TLines pad{{u"notes", TimeTagLine(EncodeDateFT(2027, 3, 3), "en_US"), u"a", u"b",
                    TimeTagLine(EncodeDateFT(2027, 3, 5), "en_US"), u"c", u">= no tag ===(20270304)"}};
  struct {
    const char16_t *Date;
    int Line;
  } cases[] = {
      {u"20270301", 1},   // before every tag: the first one
      {u"20270303", 1},   // the day itself
      {u"20270304", 4},   // between the tags: the later one
      {u"20270305", 4},
      {u"20270306", -1},  // after every tag: the caret stays
  };
  for (const auto &c : cases) EXPECT_EQ(FocusDateLine(pad.Get(), pad.Count(), c.Date), c.Line) << c.Line;
}

TEST(NotesPadText, TabsWrapAroundAndCaptionsDropFolderAndLastExtension) {
  EXPECT_EQ(NeighbourTab(0, 3, -1), 2);
  EXPECT_EQ(NeighbourTab(2, 3, +1), 0);
  EXPECT_EQ(NeighbourTab(1, 3, +1), 2);
  EXPECT_EQ(NeighbourTab(0, 1, +1), 0);
  EXPECT_EQ(PadCaptionFromFileName(u"/home/ann/notes/shopping.list.txt"), u"shopping.list");
  EXPECT_EQ(PadCaptionFromFileName(u"ideas"), u"ideas");
}

TEST(NotesPadText, APageTabCaptionTooLongLosesItsEndToThreeDots) {
  auto width = [](const std::u16string &S) { return static_cast<int>(S.size()) * 10; };
  EXPECT_EQ(FitTabCaption(u"Notepad", 70, width), u"Notepad");
  EXPECT_EQ(FitTabCaption(u"Notepad", 69, width), u"Not...");
  EXPECT_EQ(FitTabCaption(u"A&B", 30, width), u"A&B") << "ampersands stand as they are";
  EXPECT_EQ(FitTabCaption(u"Notepad", 20, width), u"...");
}

TEST(NotesPadText, UsAsciiCountsAsNoCodePage) {
  EXPECT_TRUE(IsNoCodePageCharset("US-ASCII"));
  EXPECT_TRUE(IsNoCodePageCharset("us-ascii"));
  EXPECT_FALSE(IsNoCodePageCharset("iso-8859-1"));
}

TEST(NotesPadText, TypeAheadSearch) {
  const TLines pad{{u"Lorem ipsum", u"dolor sit", u"lorem again", u"end"}};
  struct {
    int Line, Char;
    const char16_t *Text;
    int Direction;
    std::optional<TPadSearchHit> Hit;
  } cases[] = {
      // From the caret itself: a growing text keeps its hit.
      {0, 0, u"lor", 0, TPadSearchHit{0, 0, 3, true}},
      {0, 0, u"lorem", 0, TPadSearchHit{0, 0, 5, true}},
      // From one column further: the next one, past lines without it.
      {0, 0, u"lor", +1, TPadSearchHit{1, 2, 3, true}},
      {1, 0, u"lorem", +1, TPadSearchHit{2, 0, 5, true}},
      // Wrapping from the last line to the top.
      {2, 0, u"lorem", +1, TPadSearchHit{0, 0, 5, true}},
      {3, 1, u"ipsum", 0, TPadSearchHit{0, 6, 5, true}},
      // Only the caret's own line before the caret: the caret moves there.
      {3, 2, u"en", 0, TPadSearchHit{3, 0, 2, false}},
      // Backwards, wrapping to the end.
      {2, 0, u"lorem", -1, TPadSearchHit{0, 0, 5, true}},
      {0, 0, u"end", -1, TPadSearchHit{3, 0, 3, true}},
      // Nothing found; an empty text searches nothing.
      {0, 0, u"zebra", +1, std::nullopt},
      {0, 0, u"", 0, std::nullopt},
  };
  for (const auto &c : cases) {
    const auto hit = TypeAheadSearch(pad.Get(), pad.Count(), c.Line, c.Char, c.Text, c.Direction);
    SCOPED_TRACE(std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text)));
    ASSERT_EQ(hit.has_value(), c.Hit.has_value());
    if (!hit) continue;
    EXPECT_EQ(hit->Line, c.Hit->Line);
    EXPECT_EQ(hit->Char, c.Hit->Char);
    EXPECT_EQ(hit->Length, c.Hit->Length);
    EXPECT_EQ(hit->Select, c.Hit->Select);
  }
}

}  // namespace
