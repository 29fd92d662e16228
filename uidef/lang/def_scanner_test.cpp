/*
 * Checks the scanner together with TDefSources, and the identifier table by itself. Scan flattens
 * a whole run into one list of strings, so a test compares tokens and messages in a single step.
 * Since the scanner does not open sources itself, Scan plays the parser's part and opens one
 * whenever a string literal asks for it.
 */
#include "uidef/lang/def_scanner.h"

#include <gtest/gtest.h>

#include <map>

#include "uidef/lang/def_sources.h"

namespace {

// Scans the text of "root" (and what it includes through Files) into a
// readable list: identifiers as <name>, numbers as #n, strings quoted,
// keywords as themselves, messages as !message.
std::vector<std::string> Scan(const std::string &Text, std::map<std::string, std::string> Files = {},
                              std::vector<int> *Lines = nullptr) {
  Files["root"] = Text;
  std::vector<std::string> out;
  // Messages join the same list as the tokens, so their order is checked too: a fault met inside a
  // string comes before the string.
  auto report = [&](const std::string &M) { out.push_back("!" + M); };
  TDefSources sources(
      [&](const std::string &Name) -> std::optional<std::string> {
        auto it = Files.find(Name);
        if (it == Files.end()) return std::nullopt;
        return it->second;
      },
      report);
  TDefIdentTable idents;
  TDefScanner scanner(sources, idents, report);
  EXPECT_TRUE(sources.Open("root"));
  TDefTokenValue v;
  for (int code = scanner.Next(v); code != tkEnd; code = scanner.Next(v)) {
    if (Lines) Lines->push_back(v.Line);
    switch (code) {
      case tkIdent: out.push_back("<" + idents.Text(v.Ident) + ">"); break;
      case tkNumber: out.push_back("#" + std::to_string(v.Number)); break;
      case tkString:
        out.push_back("\"" + v.Str + "\"");
        // Opening between two calls of Next puts the new text ahead of what is left of the current
        // one; 5 is the length of "open ".
        if (v.Str.rfind("open ", 0) == 0) sources.Open(v.Str.substr(5));
        break;
      default: out.push_back(std::string(DefTokenText(code)));
    }
  }
  return out;
}

using Tokens = std::vector<std::string>;

// An unreadable character costs just itself: "[a b]" loses its two brackets and keeps both names,
// and the lone "-" in "- 5" is dropped while the 5 is still read.
TEST(DefScannerTest, TokenRules) {
  const std::pair<std::string, Tokens> cases[] = {
      {"[a b]", {"!illegal token", "<a>", "<b>", "!illegal token"}},
      {"\"C:\\\"\n", {"\"C:\"\""}},
      {"\"a\\nb\"", {"\"anb\""}},
      {"/* (* inner */ still */ x", {"<x>"}},
      {"1a", {"#1", "<a>"}},
      {"\xEF\xBB\xBFitem \xEF\xBB\xBF[item] items", {"item", "<item>", "<items>"}},
      {"-0 007 - 5", {"#0", "#7", "!illegal token", "#5"}},
      {"99999999999 -2147483648", {"#0", "#-2147483648"}},
      {"<hr><br> <nobr><tab> <x", {"<hr>", "<br>", "<nobr>", "<tab>", "!illegal token", "<x>"}},
      {"a.b .. ( ) , : { }", {"<a>", ".", "<b>", "..", "(", ")", ",", ":", "{", "}"}},
      {"Vedare vedare crc32 Crc32", {"Vedare", "<vedare>", "crc32", "<Crc32>"}},
      {"// note\nx / y \x01", {"<x>", "!illegal token", "<y>", "!illegal token"}},
      {"\"one\ntwo\"", {"!end of line inside string", "\"onetwo\""}},
      {"\"open", {"!end of file inside string", "\"open\""}},
      {"/* never closed", {"!unexpected eof in comment"}},
      {"[0] [_a1]", {"<0>", "<_a1>"}},
  };
  for (const auto &[text, expected] : cases) EXPECT_EQ(Scan(text), expected) << text;
}

TEST(DefScannerTest, IncludedTextsAreReadInPlaceAndANulEndsThem) {
  std::vector<int> lines;
  const Tokens t = Scan("a \"open inc\" b\nc", {{"inc", "x\ny" + std::string(1, '\0') + "z"}}, &lines);
  EXPECT_EQ(t, (Tokens{"<a>", "\"open inc\"", "<x>", "<y>", "<b>", "<c>"}));
  EXPECT_EQ(lines, (std::vector<int>{1, 1, 1, 2, 1, 2}));
}

// A name is refused while its text is still open. By the second "open i" the first has been read
// to its end and popped, so it opens again.
TEST(DefScannerTest, RefusedIncludesAreReportedAndReadingGoesOn) {
  EXPECT_EQ(Scan("\"open root\" a \"open missing\" b"),
            (Tokens{"\"open root\"", "!Circular reference is not allowed!", "<a>", "\"open missing\"",
                    "!Cannot open source file missing.", "<b>"}));
  // The same file twice in a row is read twice.
  EXPECT_EQ(Scan("\"open i\" \"open i\"", {{"i", "k"}}), (Tokens{"\"open i\"", "<k>", "\"open i\"", "<k>"}));
}

TEST(DefScannerTest, IdentifiersAreInternedBySpelling) {
  TDefIdentTable t;
  const std::intptr_t a = t.Intern("Item");
  EXPECT_EQ(t.Intern("Item"), a);
  EXPECT_NE(t.Intern("item"), a);
  EXPECT_EQ(t.Text(a), "Item");
  EXPECT_EQ(t.Text(99), "");
  EXPECT_EQ(DefTokenText(tkInclude), "include");
  EXPECT_EQ(DefTokenText(tkNot), "not");
  EXPECT_EQ(DefTokenText(tkIdent), "");
}

}  // namespace
