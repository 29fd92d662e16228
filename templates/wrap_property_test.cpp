// Random texts through the three wrappers: ASCII words, ideographs, no-break
// spaces, quoted and unquoted lines, widths from 1 to 120. Every non-blank
// character survives in order and the lines keep within their width, except
// where a single word is longer than the width.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/workplace_settings.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "templates/quoting.h"
#include "templates/rewrap.h"

namespace {

// Feeds random lines from fixed seeds to WrapQuotedLine, WrapText, QuoteTextLines and
// TEmailWrapper and compares what comes out with what went in. TTextMaker draws the texts and also
// the widths and options, all from one generator, so an added or removed draw changes the rest of
// that test's rounds. The first two tests hand their pieces to CheckPieces; the quoting and rewrap
// tests have their own checks. NonBlanks reduces both sides to the characters that must survive,
// and HasInnerBlank excuses single words from the width limits.
class TTextMaker {
public:
  explicit TTextMaker(unsigned Seed) : fRandom(Seed) {}
  // Both ends are included, so Between(0, 3) == 0 holds once in four draws, and a caller picking
  // from a table passes its last index.
  int Between(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(fRandom); }

  std::u16string Word() {
    std::u16string w;
    const int kind = Between(0, 9);
    // Only kind 0, a run of ideographs, may reach 30 characters; the other kinds stop at 8.
    const int len = Between(1, kind == 0 ? 30 : 8);
    for (int i = 0; i < len; ++i) {
      if (kind <= 1)
        w += static_cast<char16_t>(0x4E00 + Between(0, 2000));  // ideographs
      else if (kind == 2 && i > 0 && Between(0, 3) == 0)
        w += u'\u00A0';  // a no-break space inside a word
      else
        w += static_cast<char16_t>(u'a' + Between(0, 25));
    }
    if (Between(0, 6) == 0) w += u'.';
    return w;
  }
  // About one gap in five is two blanks wide.
  std::u16string Gap() { return Between(0, 4) == 0 ? u"  " : u" "; }
  std::u16string Prefix() {
    // The 5 in the draw below is the last index of this table, so the two change together.
    static const char16_t *const kPrefixes[] = {u"> ", u">> ", u"JD> ", u" JD> ", u">", u"  > "};
    return kPrefixes[Between(0, 5)];
  }
  // One line of words, quoted about half of the time.
  std::u16string Line(bool AllowQuote = true) {
    // With AllowQuote false the draw is skipped too, not just its result.
    std::u16string l = AllowQuote && Between(0, 1) ? Prefix() : u"";
    // Zero words is a wanted case: the line is then empty, a bare prefix, or just the two blanks
    // added below.
    const int words = Between(0, 40);
    for (int i = 0; i < words; ++i) l += (i ? Gap() : u"") + Word();
    if (Between(0, 5) == 0) l += u"  ";
    return l;
  }

private:
  std::mt19937 fRandom;
};

// The flag decides whether a lost no-break space counts as a failure. The rewrap test passes
// false, so there they must survive; the other tests pass true.
std::u16string NonBlanks(std::u16string_view S, bool NoBreakIsBlank) {
  std::u16string out;
  for (char16_t c : S)
    if (c != u' ' && !(NoBreakIsBlank && c == u'\u00A0')) out += c;
  return out;
}

// A blank after the first character: the piece is more than one word.
bool HasInnerBlank(std::u16string_view S, bool NoBreakIsBlank) {
  // Starting at 1 lets a leading blank pass: " abc" is one word, while "ab c" and also "abc " have
  // an inner blank.
  for (std::size_t i = 1; i < S.size(); ++i)
    if (S[i] == u' ' || (NoBreakIsBlank && S[i] == u'\u00A0')) return true;
  return false;
}

// Gives one piece more than there are line breaks: "a\r\n" yields "a" and an empty piece, and an
// empty text yields one empty piece.
std::vector<std::u16string> SplitCrLf(const std::u16string &S) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = S.find(u"\r\n", start);
    out.push_back(S.substr(start, p == std::u16string::npos ? std::u16string::npos : p - start));
    if (p == std::u16string::npos) return out;
    start = p + 2;
  }
}

// Checks the pieces of one wrapped line against its prefix and width rules.
void CheckPieces(const std::u16string &Line, int Width, const std::vector<std::u16string> &Pieces, bool Justified) {
  const std::string where = "width " + std::to_string(Width) + " line [" + Utf16ToUtf8(Line) + "]";
  // The prefix is the one GetQuotePrefix recognises in the line, not the one the generator put
  // there.
  const std::u16string prefix = GetQuotePrefix(Line);
  std::u16string kept;
  // The text keeps at least 10 columns however long the prefix: width 40 with a prefix of 3 leaves
  // 37, width 5 still leaves 10.
  const std::ptrdiff_t room = std::max<std::ptrdiff_t>(Width - static_cast<std::ptrdiff_t>(prefix.size()), 10);
  for (std::size_t i = 0; i < Pieces.size(); ++i) {
    const std::u16string &piece = Pieces[i];
    // A failed ASSERT leaves only this function; the callers look at HasFailure() to stop their
    // rounds.
    ASSERT_EQ(piece.compare(0, prefix.size(), prefix), 0) << where << " piece " << i;
    const std::u16string text = piece.substr(prefix.size());
    kept += text;
    const bool last = i + 1 == Pieces.size();
    if (Pieces.size() == 1 || !HasInnerBlank(text, true)) continue;  // unchanged, or one word
    const std::ptrdiff_t len = static_cast<std::ptrdiff_t>(text.size());
    // A justified line stretched to the full width is accepted, measured without the minimum of
    // 10.
    if (Justified && len == Width - static_cast<std::ptrdiff_t>(prefix.size())) continue;
    // The limit depends on the position. With width 40 and a prefix of 3, the first piece may have
    // 36 characters with its prefix, a middle one 37 without it and the last one 38.
    if (i == 0)
      EXPECT_LE(static_cast<std::ptrdiff_t>(piece.size()), room - 1) << where;  // the prefix included
    else if (!last)
      EXPECT_LE(len, room) << where << " piece " << i;
    else
      EXPECT_LE(len, room + 1) << where << " last piece";
  }
  // Each piece repeats the prefix, so it was cut from each of them and is cut once from the line.
  // Comparing as UTF-8 keeps a failure message readable.
  EXPECT_EQ(Utf16ToUtf8(NonBlanks(kept, true)), Utf16ToUtf8(NonBlanks(Line.substr(prefix.size()), true))) << where;
}

// The settings outlive a single test and the quoting test changes QuoteWrapWidth, hence the reset
// on both sides.
class WrapPropertyTest : public ::testing::Test {
protected:
  void SetUp() override { ResetWorkplaceSettings(); }
  void TearDown() override { ResetWorkplaceSettings(); }
};

}  // namespace

TEST_F(WrapPropertyTest, WrapQuotedLinesKeepsCharactersAndWidths) {
  TTextMaker make(7);
  for (int round = 0; round < 3000; ++round) {
    const std::u16string line = make.Line();
    const int width = make.Between(1, 120);
    std::vector<std::u16string> pieces;
    WrapQuotedLine(line, width, pieces);
    ASSERT_FALSE(pieces.empty());
    // A line exactly as long as the width still fits, and must come back untouched with its prefix
    // and trailing blanks.
    if (static_cast<int>(line.size()) <= width) {
      EXPECT_EQ(pieces.size(), 1u);
      EXPECT_EQ(pieces[0], line);
      continue;
    }
    CheckPieces(line, width, pieces, false);
    if (HasFailure()) return;
  }
}

TEST_F(WrapPropertyTest, WrapTextKeepsCharactersAndWidths) {
  TTextMaker make(11);
  for (int round = 0; round < 600; ++round) {
    const int width = make.Between(1, 120);
    const bool justify = make.Between(0, 1) == 1;
    std::vector<std::u16string> lines;
    std::u16string text;
    const int count = make.Between(1, 6);
    for (int i = 0; i < count; ++i) {
      lines.push_back(make.Line());
      text += (i ? u"\r\n" : u"") + lines.back();
    }
    const std::vector<std::u16string> out = SplitCrLf(WrapText(text, width, justify));
    // The output lines follow the input lines in order: a short line stands
    // as it is (lines empty at the end of the text are dropped by the split).
    std::size_t at = 0;
    for (const std::u16string &line : lines) {
      // Once the output is used up, the remaining input lines can only be empty ones.
      if (at >= out.size()) {
        EXPECT_TRUE(line.empty()) << "lost [" << Utf16ToUtf8(line) << "]";
        continue;
      }
      if (static_cast<int>(line.size()) <= width) {
        EXPECT_EQ(out[at], line);
        ++at;
        continue;
      }
      std::vector<std::u16string> pieces;
      // Run only to learn how many output lines belong to this input line; the text that gets
      // checked is WrapText's own.
      WrapQuotedLine(line, width, pieces);
      // The end is clamped to the output, so a shortfall shows in the size assertion below instead
      // of as an iterator past the end.
      std::vector<std::u16string> got(out.begin() + static_cast<std::ptrdiff_t>(at),
                                      out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), at + pieces.size())));
      at += pieces.size();
      ASSERT_EQ(got.size(), pieces.size());
      CheckPieces(line, width, got, justify);
    }
    // No output line may be left over without an input line to account for it.
    EXPECT_EQ(at, out.size());
    if (HasFailure()) return;
  }
}

TEST_F(WrapPropertyTest, QuoteTextLinesKeepsEveryCharacter) {
  TTextMaker make(13);
  for (int round = 0; round < 300; ++round) {
    WorkplaceSettings().QuoteWrapWidth = make.Between(0, 120);
    // plain joins the lines without breaks, so the comparison does not depend on where the quoting
    // broke them.
    std::u16string text, plain;
    const int count = make.Between(1, 8);
    for (int i = 0; i < count; ++i) {
      const std::u16string line = make.Line(false);
      text += line + u"\r\n";
      plain += line;
    }
    const std::u16string quoted = QuoteTextLines(text, u"JD", true, true);
    std::u16string kept;
    for (const auto &l : SplitCrLf(quoted)) {
      if (l.empty()) continue;
      ASSERT_EQ(l.compare(0, 3, u"JD>"), 0) << Utf16ToUtf8(l);
      // Three characters are the added "JD>"; a blank after it falls away in NonBlanks.
      kept += l.substr(3);
    }
    EXPECT_EQ(Utf16ToUtf8(NonBlanks(kept, true)), Utf16ToUtf8(NonBlanks(plain, true))) << Utf16ToUtf8(text);
    if (HasFailure()) return;
  }
}

TEST_F(WrapPropertyTest, RewrapKeepsCharactersWidthsAndPoints) {
  TTextMaker make(17);
  const TWrapAlign aligns[] = {waLeft, waRight, waCentre, waJustify};
  for (int round = 0; round < 2000; ++round) {
    TEmailWrapper w;
    const int maxChars = make.Between(1, 120);
    w.SetMaxChars(maxChars);
    // In a third of the rounds both offsets are -1; the width check below therefore reads the
    // offsets back from the wrapper.
    const bool autoIndent = make.Between(0, 2) == 0;
    w.SetFirstLineOffset(autoIndent ? -1 : make.Between(0, 6));
    w.SetLeftOffset(autoIndent ? -1 : make.Between(0, 6));
    w.SetAlign(aligns[make.Between(0, 3)]);
    w.SetDoubleSpaceSyntax(make.Between(0, 1) == 1);
    // A quoted block (one prefix on every line) or an indented plain one.
    const bool quoted = make.Between(0, 1) == 1;
    const std::u16string prefix = quoted ? make.Prefix() : u"";
    TStringList src;
    const int count = make.Between(1, 5);
    for (int i = 0; i < count; ++i) {
      std::u16string indent = quoted ? u"" : std::u16string(static_cast<std::size_t>(make.Between(0, 4)), u' ');
      src.Add(prefix + indent + make.Line(false));
    }
    w.Assign(src);
    std::vector<int> ids;
    std::vector<TTextPos> at;
    for (int i = 0; i < 4; ++i) {
      const int y = make.Between(0, count - 1);
      // X may lie up to three places past the end of the line. Such points go through Wrap but are
      // left out of the position check.
      const int x = make.Between(0, static_cast<int>(src.Strings(y).size()) + 3);
      at.push_back({x, y});
      ids.push_back(w.AddPoint({x, y}, i == 0));
    }
    w.Wrap();
    const std::u16string qs = w.QuoteStart();
    const std::string where = "block " + std::to_string(round);

    std::u16string before, after;
    // substr throws when the start lies past the end, so a line shorter than the quote start is
    // cut at its own length.
    for (const auto &l : src) before += l.substr(std::min(qs.size(), l.size())) + u" ";
    for (int i = 0; i < w.Count(); ++i) {
      const std::u16string line = w.Strings(i);
      ASSERT_EQ(line.compare(0, qs.size(), qs), 0) << where;
      std::u16string text = line.substr(qs.size());
      after += text + u" ";
      // Width: what follows the quote start and the indent or padding.
      text.erase(0, text.find_first_not_of(u' ') == std::u16string::npos ? text.size() : text.find_first_not_of(u' '));
      while (!text.empty() && text.back() == u' ') text.pop_back();  // the caret's padding
      // The first line has its own offset, and at least one column remains: 3 characters less an
      // offset of 6 counts as 1.
      const int width = std::max(1, w.MaxChars() - (i == 0 ? w.FirstLineOffset() : w.LeftOffset()));
      const int len = static_cast<int>(text.size());
      // One character beyond the width is accepted if IsWordCharW gives 25 for the last one.
      const bool ideographEnd = !text.empty() && IsWordCharW(text.back()) == 25 && len == width + 1;
      if (HasInnerBlank(text, false) && !ideographEnd) {
        EXPECT_LE(len, width) << where << " line " << i;
      }
    }
    EXPECT_EQ(Utf16ToUtf8(NonBlanks(after, false)), Utf16ToUtf8(NonBlanks(before, false))) << where;

    // A point on a character of a word still sits on that character.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::u16string old = src.Strings(at[i].Y);
      // Points in the quote start, past the end or on a blank have no character to follow. A
      // no-break space does count as one.
      if (at[i].X < static_cast<int>(qs.size()) || at[i].X >= static_cast<int>(old.size()) ||
          old[static_cast<std::size_t>(at[i].X)] == u' ')
        continue;
      const TTextPos p = w.GetPoint(ids[i]);
      // These are assertions because the line and the character are fetched by index right after.
      ASSERT_GE(p.Y, 0) << where;
      ASSERT_LT(p.Y, w.Count()) << where;
      const std::u16string line = w.Strings(p.Y);
      ASSERT_LT(p.X, static_cast<int>(line.size())) << where;
      EXPECT_EQ(line[static_cast<std::size_t>(p.X)], old[static_cast<std::size_t>(at[i].X)]) << where;
    }

    // Wrapping the result once more changes nothing (but a quoted block
    // aligned right or centred reads its padding as part of the prefix).
    if (!qs.empty() && (w.Align() == waRight || w.Align() == waCentre)) continue;
    w.ClearPoints();
    TStringList first;
    // Wrap rewrites the wrapper's own lines, so the first result is copied before the second pass.
    first.Assign(w);
    if (!w.Wrap()) continue;
    // Only the caret's padding of the last line may go.
    ASSERT_EQ(w.Count(), first.Count()) << where;
    for (int i = 0; i < w.Count(); ++i) {
      std::u16string a = first.Strings(i);
      while (!a.empty() && a.back() == u' ') a.pop_back();
      // Only the first result was trimmed, so the second pass must itself leave no trailing
      // blanks.
      EXPECT_EQ(w.Strings(i), a) << where;
    }
    if (HasFailure()) return;
  }
}
