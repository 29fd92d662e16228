#include "foundation/regexp.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/regexp_unicode.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

std::string Narrow(const std::u16string &S) { return Utf16ToUtf8(S); }

TEST(TPcre, GroupsOutOfRangeAnswerPositionOneAndSizeZero) {
  TPcre re;
  re.SetPattern("(b)");
  ASSERT_EQ(re.Match("abc"), 2);
  struct {
    int Group, Pos, Size;
    const char *Text;
  } cases[] = {{0, 2, 1, "b"}, {1, 2, 1, "b"}, {2, 1, 0, ""}, {-1, 1, 0, ""}, {99, 1, 0, ""}};
  for (const auto &c : cases) {
    EXPECT_EQ(re.GetPos(c.Group), c.Pos) << c.Group;
    EXPECT_EQ(re.GetSize(c.Group), c.Size) << c.Group;
    EXPECT_EQ(re.GetMatch(c.Group), c.Text) << c.Group;
  }
}

TEST(TPcre, MatchAtCountsPositionsFromTheStartOfTheSubject) {
  TPcre re;
  re.SetPattern("c");
  EXPECT_EQ(re.MatchAt("abc", 3), 1);
  EXPECT_EQ(re.GetPos(0), 3);
  EXPECT_EQ(re.GetMatch(0), "c");
  // A start beyond the subject searches an empty subject.
  EXPECT_EQ(re.MatchAt("abc", 4), -1);
  re.SetPattern("^");
  EXPECT_EQ(re.MatchAt("abc", 9), 1);
  EXPECT_EQ(re.GetPos(0), 9);
  // An empty buffer without bytes is an empty subject.
  re.SetPattern("x*");
  EXPECT_EQ(re.MatchAtBuf(nullptr, 0), 1);
  EXPECT_EQ(re.GetSize(0), 0);
}

TEST(TPcre, SixHundredGroupsAreAllReported) {
  std::string pattern, subject;
  for (int i = 0; i < 600; ++i) {
    pattern += "(.)";
    subject += static_cast<char>('a' + i % 26);
  }
  TPcre re;
  re.SetPattern(pattern);
  ASSERT_EQ(re.Match(subject), 601);
  EXPECT_TRUE(re.Study());
  EXPECT_EQ(re.MatchesMax(), 601);
  EXPECT_EQ(re.CaptureCount(), 600);
  EXPECT_EQ(re.GetPos(600), 600);
  EXPECT_EQ(re.GetMatch(600), std::string(1, static_cast<char>('a' + 599 % 26)));
  // Escaped parentheses do not count in the estimate, but the vector follows
  // the compiled pattern: a group hidden from the estimate is still reported.
  re.SetPattern("x\\\\(y)");
  ASSERT_EQ(re.Match("x\\y"), 2);
  EXPECT_EQ(re.MatchesMax(), 1);
  EXPECT_EQ(re.GetMatch(1), "y");
}

TEST(TPcre, BadPatternRaisesWithTheLibraryText) {
  TPcre re;
  re.SetPattern("ab(c");
  EXPECT_FALSE(re.Study());
  EXPECT_FALSE(re.ErrMsg().empty());
  EXPECT_EQ(re.ErrPtr(), 5);
  try {
    re.Match("abc");
    FAIL() << "no exception";
  } catch (const ERegExp &e) {
    EXPECT_EQ(Narrow(e.Message()), "Regexp \"ab(c\" is wrong: " + re.ErrMsg());
  }
  // A corrected pattern compiles again.
  re.SetPattern("ab(c)");
  EXPECT_TRUE(re.Study());
  EXPECT_TRUE(re.ErrMsg().empty());
  EXPECT_EQ(re.Match("xabc"), 2);
}

TEST(TPcre, CatastrophicBacktrackingEndsWithAnError) {
  TPcre re;
  re.SetPattern("(a+)+$");
  int rc = re.Match(std::string(40, 'a') + "b");
  EXPECT_LT(rc, -1);
  EXPECT_EQ(re.MatchCount(), rc);
  EXPECT_EQ(re.GetPos(0), 1);
  EXPECT_EQ(re.GetSize(0), 0);
}

TEST(TPcre, OptionSetsKeepTheirStoredBitsAndClassicFlags) {
  TPattOptions all{poAnchored, poCaseless, poDollarEndOnly, poDotAll, poExtended,
                   poExtra,    poMultiline, poUngreedy,     poNotEmpty, poUTF8};
  EXPECT_EQ(all.Bits(), 0x3FF);
  EXPECT_EQ(PattOptionsToFlags(all), 0xE7Fu);
  EXPECT_EQ(PattOptionsFromFlags(0xE7F), all);
  EXPECT_EQ(PattOptionsToFlags(TPattOptions{poCaseless, poUTF8}), 0x801u);
  EXPECT_EQ(MatchOptionsToFlags(TMatchOptions{moNotBol, moNotEol}), 0x180u);
  // poExtra changes nothing in matching.
  TPcre re;
  re.SetPattOptions(TPattOptions{poExtra});
  re.SetPattern("a.b");
  EXPECT_EQ(re.Match("a\nb"), -1);
}

// ---- against pcre2test

struct TOracleCase {
  const char *Pattern;
  TPattOptions Options;
  TMatchOptions MatchOptions;
  std::string Subject;
};

// The characters of a UTF-8 text, surrogate pairs joined.
std::vector<char32_t> CodePoints(const std::string &S) {
  std::vector<char32_t> r;
  const std::u16string w = Utf8ToUtf16(S);
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    r.push_back(c);
  }
  return r;
}

std::string EscapeLikePcre2Test(const std::string &S, bool Utf) {
  std::string r;
  char buf[16];
  if (Utf) {
    for (char32_t c : CodePoints(S)) {
      if (c >= 32 && c < 127) {
        r += static_cast<char>(c);
      } else {
        std::snprintf(buf, sizeof buf, "\\x{%02x}", static_cast<unsigned>(c));
        r += buf;
      }
    }
    return r;
  }
  for (unsigned char c : S) {
    if (c >= 32 && c < 127) {
      r += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      r += buf;
    }
  }
  return r;
}

// Every byte of the subject as an escape, so that pcre2test reads it exactly.
std::string SubjectLine(const std::string &S, bool Utf) {
  std::string r = "    ";
  char buf[16];
  if (Utf) {
    for (char32_t c : CodePoints(S)) {
      std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
      r += buf;
    }
  } else {
    for (unsigned char c : S) {
      std::snprintf(buf, sizeof buf, "\\x{%x}", c);
      r += buf;
    }
  }
  return r;
}

std::string OracleInput(const TOracleCase &C) {
  // Single-letter modifiers come first.
  std::string mods;
  if (C.Options.Has(poCaseless)) mods += "i";
  if (C.Options.Has(poMultiline)) mods += "m";
  if (C.Options.Has(poDotAll)) mods += "s";
  if (C.Options.Has(poExtended)) mods += "x";
  mods += mods.empty() ? "allaftertext" : ",allaftertext";
  if (C.Options.Has(poAnchored)) mods += ",anchored";
  if (C.Options.Has(poDollarEndOnly)) mods += ",dollar_endonly";
  if (C.Options.Has(poUngreedy)) mods += ",ungreedy";
  if (C.Options.Has(poUTF8)) mods += ",utf,match_invalid_utf";
  std::string subj = SubjectLine(C.Subject, C.Options.Has(poUTF8));
  std::string smods;
  if (C.Options.Has(poNotEmpty)) smods += ",notempty";
  if (C.MatchOptions.Has(moNotBol)) smods += ",notbol";
  if (C.MatchOptions.Has(moNotEol)) smods += ",noteol";
  if (!smods.empty()) subj += "\\=" + smods.substr(1);
  return "/" + std::string(C.Pattern) + "/" + mods + "\n" + subj + "\n";
}

// What pcre2test would print for our match: every group with the text after it.
std::string OurRendering(const TOracleCase &C) {
  TPcre re;
  re.SetPattOptions(C.Options);
  re.SetMatchOptions(C.MatchOptions);
  re.SetPattern(C.Pattern);
  int rc = re.Match(C.Subject);
  if (rc == -1) return "No match\n";
  if (rc < -1) return "error " + std::to_string(rc) + "\n";
  bool utf = C.Options.Has(poUTF8);
  std::ostringstream o;
  for (int g = 0; g < rc; ++g) {
    TVector v;
    if (!re.GetVector(g, v)) {
      o << (g < 10 ? " " : "") << g << ": <unset>\n";
      continue;
    }
    EXPECT_EQ(re.GetPos(g), v.Start + 1);
    EXPECT_EQ(re.GetSize(g), v.End - v.Start);
    o << (g < 10 ? " " : "") << g << ": " << EscapeLikePcre2Test(re.GetMatch(g), utf) << "\n";
    o << (g < 10 ? " " : "") << g << "+ " << EscapeLikePcre2Test(C.Subject.substr(static_cast<std::size_t>(v.End)), utf)
      << "\n";
  }
  return o.str();
}

// pcre2test's answer without the echoed pattern and subject lines.
std::string OracleRendering(const TOracleCase &C) {
  std::string out = peer_tool::RunTool({"pcre2test", "-q"}, OracleInput(C));
  std::istringstream in(out);
  std::string line, r;
  int n = 0;
  while (std::getline(in, line)) {
    if (n++ < 2 || line.empty()) continue;
    r += line + "\n";
  }
  return r;
}

TEST(TPcre, OffsetsAndGroupsEqualPcre2Test) {
  if (!peer_tool::HaveTool("pcre2test")) GTEST_SKIP() << "pcre2test is not installed (package pcre2-utils)";
  const TOracleCase cases[] = {
      {"abc", {}, {}, "xxabcxx"},
      {"(a)(b)?(c)", {}, {}, "ac"},
      {"(\\d+)-(\\d+)", {}, {}, "tel 555-1234 x"},
      {"^foo", {poMultiline}, {}, "bar\nfoo"},
      {"^foo", {}, {}, "bar\nfoo"},
      {"bar$", {}, {}, "foo bar\n"},
      {"bar$", {poDollarEndOnly}, {}, "foo bar\n"},
      {"a.c", {}, {}, "a\nc"},
      {"a.c", {poDotAll}, {}, "a\nc"},
      {"HELLO", {poCaseless}, {}, "say hello"},
      {"a b  c # comment", {poExtended}, {}, "xabc"},
      {"a+", {poUngreedy}, {}, "aaa"},
      {"a+?", {poUngreedy}, {}, "aaa"},
      {"b", {poAnchored}, {}, "ab"},
      {"x*", {poNotEmpty}, {}, "abxx"},
      {"^a", {}, {moNotBol}, "abc"},
      {"c$", {}, {moNotEol}, "abc"},
      {"(\xc3\xa9+)", {poUTF8}, {}, "caf\xc3\xa9\xc3\xa9!"},
      {"(.)(.)", {poUTF8}, {}, "\xe2\x82\xacuro"},
      {"(.)(.)", {}, {}, "\xe2\x82\xacuro"},
      {"\xc3\x84" "BC", {poUTF8, poCaseless}, {}, "x\xc3\xa4" "bc"},
      {"(\\w+)@(\\w+)\\.com", {}, {}, "mail: joe@example.com."},
      {"(?<year>\\d{4})-(?<mon>\\d\\d)", {}, {}, "on 2024-05-17"},
      {"(a|b)*c", {}, {}, "ababc"},
      {"\\bcat\\b", {}, {}, "concatenate cat"},
      {"(?<=\\$)\\d+", {}, {}, "cost $42"},
      {"([\\x{1F600}-\\x{1F64F}]+)", {poUTF8}, {}, "hi \xf0\x9f\x98\x80\xf0\x9f\x98\x81!"},
      {"(a)|(b)", {}, {}, "b"},
      {"(\\xe9)", {}, {}, "caf\xe9"},
      {"(\\r\\n|\\n)(.)", {}, {}, "a\r\nb"},
      {"(b)", {poUTF8}, {}, "a\xff\xfe" "b"},
      {"(?m)^(\\S+)\\s*$", {}, {}, "one\n two \nthree"},
      {"an (\\S+)", {poUTF8, poCaseless}, {}, "und an Ren\xc3\xa9\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(OracleInput(c));
    EXPECT_EQ(OurRendering(c), OracleRendering(c));
  }
}

// ---- TRegExpUnicodeHelper

struct TLine {
  const char16_t *Text;
  bool WithCR;
};

std::unique_ptr<TRegExpUnicodeHelper> Helper(std::initializer_list<TLine> Lines) {
  auto h = std::make_unique<TRegExpUnicodeHelper>();
  int n = 10;
  for (const auto &l : Lines) h->AddLine(l.Text, n++, l.WithCR);
  return h;
}

TEST(TRegExpUnicodeHelper, HitsAndPositions) {
  struct TCase {
    const char *Name;
    std::initializer_list<TLine> Lines;
    const char16_t *Pattern;
    TURESearchOptions Options;
    // Expected hits as start line, start position, end line, end position.
    std::vector<std::array<int, 4>> Hits;
  };
  const TCase cases[] = {
      {"a word boundary alone finds nothing", {{u"the cat", true}}, u"\\b", {}, {}},
      {"a non-boundary alone finds nothing", {{u"the cat", true}}, u"\\B", {}, {}},
      {"an empty pattern ends after the last character",
       {{u"ab", false}},
       u"x*",
       {},
       {{10, 0, 10, 0}, {10, 1, 10, 1}, {10, 2, 10, 2}}},
      {"an empty hit steps over a whole character",
       {{u"\u00e9\U0001F600", false}},
       u"x*",
       {},
       {{10, 0, 10, 0}, {10, 1, 10, 1}, {10, 3, 10, 3}}},
      {"whole words skip a word inside another", {{u"concatenate", true}}, u"cat", {ureWholeWords}, {}},
      {"whole words find a word between blanks", {{u"the cat sat", true}}, u"cat", {ureWholeWords}, {{10, 4, 10, 7}}},
      {"whole words find a word at the line's ends",
       {{u"cat", false}, {u"cat.", true}, {u"\u00abcat\u00bb", true}},
       u"cat",
       {ureWholeWords},
       // A hit that ends where the next line starts ends on that line.
       {{10, 0, 11, 0}, {11, 0, 11, 3}, {12, 1, 12, 4}}},
      {"whole words need a delimiter, not a letter, after a non-ASCII letter",
       {{u"\u00e9cat cat\u00e9", true}},
       u"cat",
       {ureWholeWords},
       {}},
      {"without whole words every occurrence counts",
       {{u"concatenate cat", true}},
       u"cat",
       {},
       {{10, 3, 10, 6}, {10, 12, 10, 15}}},
      {"a hit across a line break has two lines",
       {{u"end of one", true}, {u"start of two", true}},
       u"one\\nstart",
       {},
       {{10, 7, 11, 5}}},
      {"case is ignored unless asked for", {{u"Cat CAT cat", true}}, u"cat", {}, {{10, 0, 10, 3}, {10, 4, 10, 7}, {10, 8, 10, 11}}},
      {"case sensitive", {{u"Cat CAT cat", true}}, u"cat", {ureCaseSensitive}, {{10, 8, 10, 11}}},
      {"ungreedy unless greed is asked for", {{u"<a><b>", true}}, u"<.+>", {}, {{10, 0, 10, 3}, {10, 3, 10, 6}}},
      {"greedy", {{u"<a><b>", true}}, u"<.+>", {ureGreed}, {{10, 0, 10, 6}}},
      {"positions count UTF-16 units", {{u"\U0001F600\u00e9x", true}}, u"x", {}, {{10, 3, 10, 4}}},
      {"a line start is seen from the whole text", {{u"aaa", true}}, u"^a", {}, {{10, 0, 10, 1}}},
      {"a bad pattern gives no hit", {{u"abc", true}}, u"a(", {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto h = Helper(c.Lines);
    int n = h->ApplyRegExp(c.Pattern, c.Options);
    ASSERT_EQ(n, static_cast<int>(c.Hits.size()));
    for (int i = 0; i < n; ++i) {
      TREResult r;
      h->GetResult(i, r);
      std::array<int, 4> got{r.StartLine, r.StartCharPos, r.EndLine, r.EndCharPos};
      EXPECT_EQ(got, c.Hits[static_cast<std::size_t>(i)]) << "hit " << i;
    }
  }
}

TEST(TRegExpUnicodeHelper, GroupsAreHandedOverAsUtf16) {
  auto h = Helper({{u"Gr\u00fc\u00dfe an Jos\u00e9", true}, {u"und an Ren\u00e9", true}});
  ASSERT_EQ(h->ApplyRegExp(u"an (\\S+)|(x)", {ureGreed}), 2);
  TREResult r;
  h->GetResult(1, r);
  ASSERT_NE(r.Sub, nullptr);
  ASSERT_EQ(r.Sub->GetCount(), 1);
  EXPECT_EQ(r.Sub->Get(0), u"Ren\u00e9");
  auto taken = h->ReleaseSub(1);
  ASSERT_NE(taken, nullptr);
  h->GetResult(1, r);
  EXPECT_EQ(r.Sub, nullptr);
  EXPECT_EQ(h->ReleaseSub(1), nullptr);
  EXPECT_EQ(h->ReleaseSub(5), nullptr);
  // No groups: no list.
  ASSERT_EQ(h->ApplyRegExp(u"an", {}), 2);
  h->GetResult(0, r);
  EXPECT_EQ(r.Sub, nullptr);
  // Out of range: all zeros.
  r.StartLine = 7;
  h->GetResult(9, r);
  EXPECT_EQ(r.StartLine, 0);
  EXPECT_EQ(r.EndCharPos, 0);
}

TEST(TRegExpUnicodeHelper, WithoutLinesNothingIsSearched) {
  TRegExpUnicodeHelper h;
  EXPECT_EQ(h.ApplyRegExp(u"x*", {}), 0);
  EXPECT_EQ(h.ResultCount(), 0);
}

TEST(TRegExpUnicodeHelper, TextJoinsLinesWithLineFeedsWhereAsked) {
  auto h = Helper({{u"a", true}, {u"\u00e9", false}, {u"c", true}});
  EXPECT_EQ(h->Text(), "a\n\xc3\xa9" "c\n");
}

TEST(TRegExpUnicodeHelper, DelimiterClasses) {
  struct {
    char32_t Ch;
    bool Delimiter;
  } cases[] = {{U' ', true},     {U'\t', true},   {U'\n', true},   {0x00A0, true},  {U'-', true},
               {0x2014, true},   {U'"', true},    {0x00AB, true},  {U'.', true},   {U'!', true},
               {U'(', true},     {0xFFFE, true},  {0x3005, true},  {U'a', false},  {U'Z', false},
               {U'5', false},    {0x00E9, false}, {U'_', false},   {0x4E00, false}, {0x1F600, false}};
  for (const auto &c : cases) EXPECT_EQ(IsRegExpWordDelimiter(c.Ch), c.Delimiter) << std::hex << static_cast<unsigned>(c.Ch);
}

}  // namespace
