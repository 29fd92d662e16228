// The print layout over a recording canvas whose measurer gives every
// character one width: where each text lands, page by page.

#include "addrbook/book_print.h"

#include <gtest/gtest.h>

#include "addrbook/addrbook_test_support.h"
#include "tests/support/recording_canvas.h"
#include "tests/support/temp_dir.h"

#include <algorithm>

namespace {

// A page of 850 x 1100 dots at 100 dots an inch; the canvas records each page's calls.
class TRecordedPages : public IABookPrintPages {
public:
  TCanvas &Canvas() override { return Canvas_; }
  void NewPage() override { Canvas_.Calls.push_back("NewPage"); }
  int PageWidth() override { return 850; }
  int PageHeight() override { return 1100; }
  int DpiX() override { return 100; }
  int DpiY() override { return 100; }
  // The texts drawn, each as "x,y text", pages parted by "NewPage".
  std::vector<std::string> Texts() {
    std::vector<std::string> r;
    for (const std::string &c : Canvas_.Calls) {
      if (c == "NewPage") {
        r.push_back(c);
        continue;
      }
      if (c.rfind("Text \"", 0) != 0) continue;
      const std::size_t end = c.find("\" ", 6);
      const std::size_t comma = c.find(',', end + 2), comma2 = c.find(',', comma + 1);
      r.push_back(c.substr(end + 2, comma2 - end - 2) + " " + c.substr(6, end - 6));
    }
    return r;
  }
  TRecordingCanvas Canvas_;
};

// The y of the row whose text is Text, the text of the row drawn before it and that row's y.
struct TRowBefore {
  int Y = -1;
  std::string Before;
  int BeforeY = -1;
};
TRowBefore RowBefore(const std::vector<std::string> &T, const std::string &Text) {
  auto yOf = [](const std::string &t) { return std::stoi(t.substr(t.find(',') + 1)); };
  for (std::size_t i = 0; i < T.size(); ++i) {
    if (T[i].substr(T[i].find(' ') + 1) != Text) continue;
    for (std::size_t j = i; j-- > 0;)
      if (yOf(T[j]) != yOf(T[i])) return {yOf(T[i]), T[j].substr(T[j].find(' ') + 1), yOf(T[j])};
    return {yOf(T[i]), "", -1};
  }
  return {};
}

TEST(BookPrint, AMemoEntryHasABlankRowBeforeTheWorkAddressOnlyWhenRowsPrecedeIt) {
  TRecordedBook B;
  TAddressItem *alone = B.AddContact(u"zz", u"");
  alone->fFirstName.clear();
  alone->fLastName.clear();
  alone->SetIdxAttr(10, u"1 Alone Road");
  TAddressItem *named = B.AddContact(u"Bea Baker", u"");
  named->SetIdxAttr(10, u"2 Named Road");
  // Rows are 13 + 2 high. The title takes two (its text and its rule); a
  // blank row leaves two between the Name row and the address.
  const int row = 13 + 2;
  struct TCase {
    TAddressItem *Entry;
    std::string Before;
    int Distance;
  } cases[] = {{alone, "\u2022 zz", 2 * row}, {named, "Bea Baker", 2 * row}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Before);
    TRecordedPages P;
    TABookPrintLayout L(P, u"Address Book");
    L.Print({c.Entry}, psMemo);
    const TRowBefore r = RowBefore(P.Texts(), "B/Address");
    EXPECT_EQ(r.Before, c.Before);
    EXPECT_EQ(r.Y - r.BeforeY, c.Distance);
  }
}

TEST(BookPrint, AnEntryTallerThanTheSpaceLeftStartsANewPageWithItsHeaderAndEveryFooterHasItsNumber) {
  TRecordedBook B;
  std::vector<TAddressItem *> L;
  for (int n = 0; n < 12; ++n) {
    TAddressItem *I = B.AddContact(u"Person " + std::u16string(1, static_cast<char16_t>(u'A' + n)), u"p@example.test");
    for (int f : {5, 6, 7, 15, 16, 17, 9, 10, 11, 0, 1}) I->SetIdxAttr(f, u"value");
    L.push_back(I);
  }
  TRecordedPages P;
  TABookPrintLayout layout(P, u"Address Book Friends");
  layout.Print(L, psMemo);
  const std::vector<std::string> T = P.Texts();
  // Page by page: the header first, whole entries, the footer with the page's number last.
  std::vector<std::vector<std::string>> pages(1);
  for (const std::string &t : T) {
    if (t == "NewPage")
      pages.emplace_back();
    else
      pages.back().push_back(t.substr(t.find(' ') + 1));
  }
  ASSERT_GE(pages.size(), 2u);
  const int bottom = 1100 - 150 - 50;  // the footer line less one unit
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(pages[p].front(), "Address Book Friends");
    EXPECT_EQ(pages[p].back(), std::to_string(p + 1));
    int titles = 0, names = 0;
    for (const std::string &t : pages[p]) {
      titles += t.rfind("\u2022 ", 0) == 0;
      names += t == "Name";
    }
    EXPECT_EQ(titles, names) << "an entry is never split";
  }
  for (const std::string &t : T) {
    if (t == "NewPage") continue;
    const std::string text = t.substr(t.find(' ') + 1);
    const int y = std::stoi(t.substr(t.find(',') + 1));
    if (text.rfind("\u2022 ", 0) == 0 || text == "Name") {
      EXPECT_LT(y, bottom) << text;
    }
  }
  EXPECT_EQ(layout.PageNumber(), static_cast<int>(pages.size()) + 1);
}

TEST(BookPrint, TheSortKeyTakesTheLastNameFirstAndFallsBackToTheDisplayNameAndHandle) {
  TRecordedBook B;
  TAddressItem *full = B.AddContact(u"Ann Adams", u"");
  full->fMiddleName = u"M";
  TAddressItem *last = B.AddContact(u"x", u"");
  last->fFirstName.clear();
  last->fLastName = u"Zed";
  TAddressItem *display = B.AddContact(u"Display", u"");
  display->fFirstName.clear();
  display->fLastName.clear();
  EXPECT_EQ(PrintSortKey(*full), u"Adams, Ann M");
  EXPECT_EQ(PrintSortKey(*last), u"Zed");
  EXPECT_EQ(PrintSortKey(*display), u"Display");
  std::vector<std::u16string> order;
  for (TAddressItem *I : SortedPrintEntries({last, nullptr, display, full})) order.push_back(PrintSortKey(*I));
  EXPECT_EQ(order, (std::vector<std::u16string>{u"Adams, Ann M", u"Display", u"Zed"}));
}

}  // namespace

namespace {

std::string Fixture(const std::string &Name) {
  const std::vector<std::uint8_t> b = ReadAddrbookFixture("photos/" + Name);
  return std::string(b.begin(), b.end());
}

// The photo is stretched into its silver frame, whose right edge is at three
// quarters of the page; a photo that is no JPEG ends the style's drawing,
// and the page still gets its footer.
TEST(BookPrint, APhotoFillsItsFrameAndOneThatIsNoJpegEndsTheStyleWithTheFooterPrinted) {
  TTempDir dir("bookprint");
  SetExLogFolderForTest(Utf8ToUtf16(dir.Path()));
  TRecordedBook B;
  TAddressItem *ann = B.AddContact(u"Ann Adams", u"ann@example.test");
  ann->SetLargeValue(TAddressItem::lvPhoto, Fixture("tiny.jpg"));
  TAddressItem *bad = B.AddContact(u"Bob Brown", u"bob@example.test");
  bad->SetLargeValue(TAddressItem::lvPhoto, Fixture("png_named.jpg"));
  TAddressItem *cid = B.AddContact(u"Cid Cole", u"cid@example.test");
  TRecordedPages P;
  TABookPrintLayout L(P, u"Address Book");
  L.Print({ann, bad, cid}, psMemo);
  SetExLogFolderForTest(u"");
  // The frame is two margins wide and six fifths of that high.
  const std::vector<std::string> frames = P.Canvas_.CallsStartingWith("FillRect 537,");
  ASSERT_FALSE(frames.empty());
  const int top = std::stoi(frames[0].substr(std::string("FillRect 537,").size()));
  EXPECT_EQ(frames[0], "FillRect 537," + std::to_string(top) + ",637," + std::to_string(top + 120) + " #00C0C0C0");
  EXPECT_EQ(P.Canvas_.CallsStartingWith("BitmapScaled"),
            std::vector<std::string>{"BitmapScaled 537," + std::to_string(top) + " 12x15 to 100x120 part 0,0,100,120"});
  std::vector<std::string> texts;
  for (const std::string &t : P.Texts()) texts.push_back(t.substr(t.find(' ') + 1));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "\u2022 Brown, Bob"), texts.end()) << ::testing::PrintToString(texts);
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "\u2022 Cole, Cid"), texts.end());
  EXPECT_EQ(texts.back(), "1");
}

}  // namespace
