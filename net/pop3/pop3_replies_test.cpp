/*
 * Feeds TPopReplyReader from a string instead of a socket. Over hands the text out in pieces of a
 * chosen size, so the same answers must parse alike however the bytes are split. The second test
 * looks at a line that arrived early and checks that Reset discards it.
 */
#include "net/pop3/pop3_replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// A reader over Text handing out at most Chunk bytes per read.
TPopReplyReader Over(const std::string &Text, std::size_t Chunk, std::size_t &Pos, std::size_t MaxLine = 100) {
  // The reader keeps references to Text and Pos, so both must outlive it; with the text used up N
  // is 0, which it takes as the end.
  return TPopReplyReader(
      [&Text, Chunk, &Pos](void *Buf, std::int64_t Len) -> std::int64_t {
        const std::size_t N = std::min({Chunk, static_cast<std::size_t>(Len), Text.size() - Pos});
        std::memcpy(Buf, Text.data() + Pos, N);
        Pos += N;
        return static_cast<std::int64_t>(N);
      },
      MaxLine);
}

TEST(PopReplyReader, MultiLineAnswers) {
  struct TCase {
    const char *Name;
    std::string Text;
    bool KeepEmpty;
    TPopReplyReader::TMultiResult Want;
    std::string WantText;
  };
  // Joined, the two 60-byte lines make 60 + 2 + 60 = 122, over the limit of 100; the 150-byte line
  // already fails the reader's own bound of 100.
  const TCase Cases[] = {
      {"dot-stuffed lines lose one dot", "a\r\n..b\r\n...\r\n.\r\n", false, TPopReplyReader::pmOK, "a\r\n.b\r\n.."},
      {"empty lines dropped", "a\r\n\r\nb\r\n.\r\n", false, TPopReplyReader::pmOK, "a\r\nb"},
      {"empty lines kept", "a\r\n\r\nb\r\n.\r\n", true, TPopReplyReader::pmOK, "a\r\n\r\nb"},
      {"no terminator", "a\r\nb\r\n", false, TPopReplyReader::pmBroken, ""},
      {"a bare LF is no line end", "a\n.\n", false, TPopReplyReader::pmBroken, ""},
      {"beyond the limit", std::string(60, 'x') + "\r\n" + std::string(60, 'y') + "\r\n.\r\n", false,
       TPopReplyReader::pmTooLong, ""},
      {"a line beyond the longest", std::string(150, 'z') + "\r\n.\r\n", false, TPopReplyReader::pmTooLong, ""},
  };
  for (const TCase &C : Cases) {
    // One byte per read also splits CR from LF.
    for (std::size_t Chunk : {1u, 3u, 4096u}) {
      std::size_t Pos = 0;
      TPopReplyReader R = Over(C.Text, Chunk, Pos);
      // The old content shows that a failure empties Out too.
      std::string Out = "junk";
      EXPECT_EQ(R.ReadMultiLine(C.KeepEmpty, 100, Out), C.Want) << C.Name << " chunk " << Chunk;
      EXPECT_EQ(Out, C.WantText) << C.Name << " chunk " << Chunk;
    }
  }
}

TEST(PopReplyReader, ALineSentAheadIsSeen) {
  const std::string Text = "+OK in\r\n+OK extra\r\n";
  std::size_t Pos = 0;
  TPopReplyReader R = Over(Text, 4096, Pos);
  std::string L;
  ASSERT_EQ(R.ReadLine(L), TPopReplyReader::prLine);
  EXPECT_EQ(L, "+OK in");
  EXPECT_TRUE(R.HasCompleteLine());
  EXPECT_EQ(R.BufferedLine(), "+OK extra");
  R.Reset();
  EXPECT_FALSE(R.HasCompleteLine());
  EXPECT_EQ(R.ReadLine(L), TPopReplyReader::prEnd);
}

}  // namespace
