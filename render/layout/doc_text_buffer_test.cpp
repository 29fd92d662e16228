/*
 * Checks the text buffer's capacity and run moves, the identity of link entries, and the choice of
 * charset for a language. The buffer and link tests are sequences in which each expected number
 * depends on the calls before it, so steps cannot be reordered alone. The charset test runs a
 * table of independent cases and then checks the table lookups built on the same choice.
 */
#include "render/layout/doc_text_buffer.h"

#include <gtest/gtest.h>

namespace render {
namespace {

TEST(DocTextBuffer, GrowsByAMillionUnitsAndKeepsRunsReadableThroughItsPointer) {
  TDocTextBuffer b;
  // The pointer is taken while the buffer is still empty and is read after each growth, which
  // shows that it follows the string object and not its units.
  const std::u16string *runs = b.Buffer();
  int len = 0;
  EXPECT_EQ(b.AddWString("Hello &amp; more", GetXLatTableFor(csidWin1252), len), 0);
  EXPECT_EQ(len, 12);
  EXPECT_EQ(b.Capacity(), 12 + TDocTextBuffer::kGrowth);
  EXPECT_EQ(runs->substr(0, 12), u"Hello & more");
  EXPECT_EQ(b.AddUnits(u"abc"), 12);
  EXPECT_EQ(b.Capacity(), 12 + TDocTextBuffer::kGrowth);  // still room
  // The capacity becomes the requested size itself, with no reserve added.
  b.PreResizeBuffers(3 * TDocTextBuffer::kGrowth);
  EXPECT_EQ(b.Capacity(), 3 * TDocTextBuffer::kGrowth);
  EXPECT_EQ(runs->substr(12, 3), u"abc");
}

TEST(DocTextBuffer, TheLastRunGrowsInPlaceAndAnEarlierOneMovesToTheEnd) {
  TDocTextBuffer b;
  // The declarators are evaluated in order, so "first" takes units 0 to 4 and "last" starts at 5.
  int first = b.AddUnits(u"first"), last = b.AddUnits(u"last");
  // Used goes from 9 to 5 + 8 = 13, and shrinking to 2 units then gives 5 + 2 = 7.
  b.ResizeRun(last, 4, 8);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(b.Used(), 13);
  b.ResizeRun(last, 8, 2);
  EXPECT_EQ(b.Used(), 7);
  b.ResizeRun(first, 5, 9);  // an earlier run moves, its units copied
  // The moved run starts at the old end, 7, and the end becomes 7 + 9 = 16.
  EXPECT_EQ(first, 7);
  EXPECT_EQ(b.Used(), 16);
  EXPECT_EQ(std::u16string(b.At(first), 5), u"first");
  int moved = first;
  // An equal length must change neither the start nor the end.
  b.ResizeRun(moved, 9, 9);
  EXPECT_EQ(moved, first);
  int early = 0;
  b.ResizeRun(early, 5, 3);  // an earlier run that shrinks stays
  EXPECT_EQ(early, 0);
  EXPECT_EQ(b.Used(), 16);
}

TEST(UrlList, EqualEntriesShareOneIdAndANumericUrlHasNone) {
  TUrlList l;
  EXPECT_EQ(l.GetUrlId(u"http://a/", u"T", u"x"), 0);
  // Case differs in all three parts and the entry is still found; the next call differs only in
  // its empty anchor and gets a new id.
  EXPECT_EQ(l.GetUrlId(u"HTTP://A/", u"t", u"X"), 0);
  EXPECT_EQ(l.GetUrlId(u"http://a/", u"T", u""), 1);
  EXPECT_EQ(l.GetUrlId(u"42", u"", u""), -1);
  EXPECT_EQ(l.GetUrlId(u"-7", u"", u""), -1);
  // Digits followed by a letter are no number, and the id 2 shows that the two numeric URLs before
  // it added no entry.
  EXPECT_EQ(l.GetUrlId(u"42a", u"", u""), 2);
  std::u16string url, anchor, title;
  l.GetUrlStr(0, url, anchor, title);
  EXPECT_EQ(url, u"http://a/");
  EXPECT_EQ(title, u"T");
  EXPECT_EQ(anchor, u"x");
  l.GetUrlStr(-1, url, anchor, title);
  EXPECT_TRUE(url.empty() && anchor.empty() && title.empty());
}

TEST(LangToCharset, TheDocumentOrTheDefaultFirstAndTheLanguagesOwnWhereItDiffers) {
  // The initialisers of cs follow the field order User, Document, Default, CharSetPriority. The
  // csiderror case shows that an error code counts as unset, just like csiddefault.
  struct {
    TLangsCode lang;
    TDocCharsets cs;
    TCharSetsCode want;
  } cases[] = {
      {lnidDefault, {csiddefault, csidWin1250, csidWin1252, 0}, csidWin1250},
      {lnidDefault, {csiddefault, csidWin1250, csidWin1252, 1}, csidWin1252},
      {lnidDefault, {csiderror, csiddefault, csidWin1252, 0}, csidWin1252},
      {lnidDefault, {csidWin1257, csidWin1250, csidWin1252, 0}, csidWin1257},
      {lnidRusian, {csiddefault, csidWin1252, csidWin1252, 0}, csidWin1251},
      {lnidRusian, {csiddefault, csidkoi8r, csidWin1252, 0}, csidkoi8r},
      {lnidRusian, {csiddefault, csidUTF8, csidWin1252, 0}, csidUTF8},
      {lnidGerman, {csiddefault, csidWin1252, csidWin1252, 0}, csidWin1252},
      {lnidEnglish, {csiddefault, csidWin1252, csidWin1252, 0}, csidiso_8859_1},
  };
  for (const auto &c : cases) EXPECT_EQ(LangToCharset(c.lang, c.cs), c.want) << c.lang << " " << c.cs.Document;
  const TDocCharsets doc{csiddefault, csidWin1252, csidWin1252, 0};
  EXPECT_EQ(LangToWinCodPage(lnidRusian, doc), GetXLatTableFor(csidWin1251)->GetCodePage());
  EXPECT_EQ(LangToXlat(lnidJapan, doc), GetXLatTableFor(csiddefault));  // no table for ISO-2022-JP
  EXPECT_EQ(LangToWinCharset(lnidJapan, doc), 0);
  EXPECT_EQ(LangToInterCharset(lnidJapan, doc), 1);
}

}  // namespace
}  // namespace render
