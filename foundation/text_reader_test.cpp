#include "foundation/text_reader.h"
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Lines(const std::string &Text, bool Strict = false) {
  TMemoryStream stream(Text);
  auto reader = NewTextReader(&stream);
  std::vector<std::string> lines;
  if (!reader) return lines;
  std::string s;
  // As the loaders do: the empty line that comes with Eof is no line.
  while (!reader->Eof) {
    if (Strict) reader->GetStrStrict(s);
    else reader->GetStr(s);
    if (reader->Eof && s.empty()) break;
    lines.push_back(s);
  }
  return lines;
}

using V = std::vector<std::string>;

}  // namespace

TEST(TextReader, LineEndsOfEveryKind) {
  struct Case {
    std::string in;
    V lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"abc", {"abc"}},
      {"a\r\n", {"a"}},
      {"\n", {}},  // one line end alone gives no line
  };
  for (const auto &c : cases) EXPECT_EQ(Lines(c.in), c.lines) << c.in;
}

TEST(TextReader, FilePosIsTheOffsetOfTheNextLine) {
  TMemoryStream stream(std::string("ab\r\ncd\n\nx"));
  auto r = NewTextReader(&stream);
  ASSERT_TRUE(r);
  std::string s;
  r->GetStr(s);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(r->FilePos, 4);
  r->GetStr(s);
  EXPECT_EQ(s, "cd");
  EXPECT_EQ(r->FilePos, 7);  // the second LF was put back
  r->GetStr(s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(r->FilePos, 8);
  r->GetStr(s);
  EXPECT_EQ(s, "x");
  EXPECT_TRUE(r->Eof);
  r->GetStr(s);
  EXPECT_EQ(s, "");
}

TEST(TextReader, LineEndSplitAcrossTheFill) {
  const std::string head(16383, 'x');
  {
    TMemoryStream stream(head + "\r\ny\r\n");
    auto r = NewTextReader(&stream);
    std::string s;
    r->GetStr(s);
    EXPECT_EQ(s, head);
    EXPECT_TRUE(r->Skip1);
    EXPECT_EQ(r->FilePos, 16384);  // at the LF that completes the pair
    r->GetStr(s);
    EXPECT_EQ(s, "y");
    EXPECT_EQ(r->FilePos, 16388);
  }
  // Two LF split by the fill are a line end and an empty line.
  EXPECT_EQ(Lines(head + "\n\ny"), (V{head, "", "y"}));
  EXPECT_EQ(Lines(head + "\r\r\ny"), (V{head, "", "y"}));
  EXPECT_EQ(Lines(head + "\n\ry"), (V{head, "y"}));
  // A line longer than the window is joined from its fills.
  const std::string longLine(40000, 'q');
  EXPECT_EQ(Lines(longLine + "\r\nz"), (V{longLine, "z"}));
}

TEST(TextReader, StrictLinesEndOnlyAtCRLF) {
  EXPECT_EQ(Lines("a\nb\r\nc", true), (V{"a\nb", "c"}));
  EXPECT_EQ(Lines("a\rb\r\r\n", true), (V{"a\rb\r"}));
  const std::string head(16383, 'x');
  EXPECT_EQ(Lines(head + "\r\nend", true), (V{head, "end"}));
}

TEST(TextReader, RangeXorAndCreation) {
  TMemoryStream stream(std::string("abc\ndef\nghi"));
  stream.SetPosition(4);
  auto r = NewTextReaderRange(&stream, 4);
  ASSERT_TRUE(r);
  std::string s;
  r->GetStr(s);
  EXPECT_EQ(s, "def");
  r->GetStr(s);
  EXPECT_TRUE(r->Eof);
  EXPECT_EQ(s, "");

  std::string secret = "one\ntwo";
  for (auto &c : secret) c = static_cast<char>(c ^ 0x5A);
  TMemoryStream xs(secret);
  std::vector<std::string> lines;
  auto xr = NewTextReaderXor(&xs, 0x5A);
  ASSERT_TRUE(xr);
  ReadAllLinesA(*xr, lines);
  EXPECT_EQ(lines, (V{"one", "two"}));

  EXPECT_EQ(NewTextReader(nullptr), nullptr);
  // An empty rest of the stream gives a reader that is at its end.
  TMemoryStream empty;
  auto atEnd = NewTextReader(&empty);
  ASSERT_TRUE(atEnd);
  EXPECT_TRUE(atEnd->Eof);
  // A stream that reads nothing although it has bytes left gives none.
  TMemoryStream shortStream(std::string("abc"));
  shortStream.SetPosition(3);
  EXPECT_EQ(NewTextReaderRange(&shortStream, 5), nullptr);
  TMemoryStream some(std::string("abc"));
  auto zero = NewTextReaderRange(&some, 0);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->Eof);
}

TEST(TextReader, LoadersAddNoLineForTheFinalLineEnd) {
  std::vector<std::string> lines{"old"};
  EXPECT_TRUE(ReadTextLinesA("a\r\nb\r\n", lines));
  EXPECT_EQ(lines, (V{"a", "b"}));
  EXPECT_TRUE(ReadTextLinesA("", lines));
  EXPECT_TRUE(lines.empty());

  const TTempDir temp("reader");
  std::filesystem::path dir = temp.Path();
  {
    std::ofstream f(dir / "t.txt", std::ios::binary);
    f << "caf\xC3\xA9\r\ncaf\xE9\nplain\n";
  }
  std::u16string name = (dir / "t.txt").u16string();
  std::vector<std::u16string> wide{u"keep"};
  EXPECT_TRUE(AppendTextFileLines(name, wide));
  EXPECT_EQ(wide, (std::vector<std::u16string>{u"keep", u"caf\u00E9", u"caf\u00E9", u"plain"}));
  EXPECT_TRUE(LoadTextFileLinesA(name, lines));
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_FALSE(LoadTextFileLinesA((dir / "missing.txt").u16string(), lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(OpenTextReader(dir.u16string()), nullptr);
}

TEST(TextReader, MixedLineEndsAcrossFills) {
  // Lines of one or more bytes, each ended by CR LF, a lone LF or a lone CR,
  // over several 16 KB fills so that line ends fall on every side of a fill
  // boundary; FilePos after each line is where the next one starts.
  std::mt19937 rng(29);
  static const char *kEnds[] = {"\r\n", "\n", "\r"};
  for (int round = 0; round < 20; ++round) {
    std::string text;
    V want;
    std::vector<std::int64_t> starts;
    while (text.size() < 50000) {
      std::string line(1 + rng() % 40, 'a' + static_cast<char>(rng() % 26));
      want.push_back(line);
      text += line + kEnds[rng() % 3];
      starts.push_back(static_cast<std::int64_t>(text.size()));
    }
    TMemoryStream stream(text);
    auto r = NewTextReader(&stream);
    ASSERT_TRUE(r);
    std::string s;
    for (std::size_t i = 0; i < want.size(); ++i) {
      r->GetStr(s);
      ASSERT_EQ(s, want[i]) << "round " << round << " line " << i;
      // Where a CR LF is split by a fill, the LF is taken by the next call.
      if (!r->Skip1) {
        ASSERT_EQ(r->FilePos, starts[i]) << "round " << round << " line " << i;
      }
    }
    r->GetStr(s);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(r->Eof);
  }
}
