#include "msgformat/mime_coders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/peer_tool.h"

namespace {

// Runs a reference tool with an argument vector (no shell) and answers its
// standard output.
struct ToolRunner {
  std::string Run(const std::vector<std::string> &Args, const std::string &Input, int *ExitCode = nullptr) {
    return peer_tool::RunTool(Args, Input, ExitCode);
  }
};

std::string RandomBytes(std::mt19937 &Rng, std::size_t N) {
  std::string s(N, '\0');
  for (auto &c : s) c = static_cast<char>(Rng() & 0xFF);
  return s;
}

std::string Replace(std::string S, const std::string &From, const std::string &To) {
  std::size_t pos = 0;
  while ((pos = S.find(From, pos)) != std::string::npos) {
    S.replace(pos, From.size(), To);
    pos += To.size();
  }
  return S;
}

// Compares two byte strings and shows only the neighbourhood of the first
// difference, so that large inputs give readable failures.
::testing::AssertionResult SameBytes(const std::string &Got, const std::string &Want) {
  if (Got == Want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < Got.size() && i < Want.size() && Got[i] == Want[i]) ++i;
  auto show = [i](const std::string &s) {
    std::string r;
    for (std::size_t k = i >= 16 ? i - 16 : 0; k < s.size() && k < i + 16; ++k) {
      char b[5];
      snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(s[k]));
      r += b;
    }
    return r;
  };
  return ::testing::AssertionFailure() << "sizes " << Got.size() << " and " << Want.size() << ", first difference at "
                                       << i << "\n got:  " << show(Got) << "\n want: " << show(Want);
}

std::string EncodeStream(const TStreamMimeCoder &Coder, const std::string &Data, bool AddCRLF) {
  TMemoryStream in(Data), out;
  EXPECT_TRUE(Coder.EncodeStream(in, out, AddCRLF));
  return out.DataString();
}

std::string DecodeStream(const TStreamMimeCoder &Coder, const std::string &Text) {
  TMemoryStream in(Text), out;
  EXPECT_TRUE(Coder.DecodeStream(in, out));
  return out.DataString();
}

std::string QPEncode(const std::string &Data, bool AddCRLF) {
  TMemoryStream in(Data), out;
  EXPECT_TRUE(EncodeQuotedPrintableStream(in, out, AddCRLF));
  return out.DataString();
}

std::string QPDecode(const std::string &Text) {
  TMemoryStream in(Text), out;
  EXPECT_TRUE(DecodeQuotedPrintableStream(in, out));
  return out.DataString();
}

// The random inputs of the differential tests: every short length, the
// lengths around line and block boundaries, and one large input.
std::vector<std::size_t> DifferentialSizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 140; ++n) sizes.push_back(n);
  for (std::size_t n : {1000u, 27647u, 27648u, 27649u, 27700u, 55296u, 200001u}) sizes.push_back(n);
  return sizes;
}

}  // namespace

TEST(MimeCoder, EncodeTable) {
  struct Case {
    TBase64Table kind;
    std::string in, out;
  } cases[] = {
      {bsBase64, "", ""},
      {bsBase64, "\x41", "QQ=="},
      {bsBase64, "\x41\x42", "QUI="},
      {bsBase64, "\x41\x42\x43", "QUJD"},
      {bsBase64, "\xFF\xFF\xFF", "////"},
      {bsImapBase64, "\xFF\xFF\xFF", ",,,,"},
      {bsImapBase64, "\xFB\xF0", "+,A="},
      {bsUUE, "A", "00``"},
      {bsUUE, std::string(3, '\0'), "````"},
      {bsXXE, "A", "EE++"},
      {bsXXE, std::string(3, '\0'), "++++"},
  };
  for (const auto &c : cases) {
    TMimeCoder coder(c.kind);
    EXPECT_EQ(coder.EncodeStr(c.in), c.out) << c.kind << " " << c.in;
    EXPECT_EQ(coder.Encode(c.in.data(), c.in.size()), c.out);
  }
}

TEST(MimeCoder, KindsHaveTheirAlphabetPadAndLineLength) {
  TMimeCoder uu(bsUUE), xx(bsXXE), b64(bsBase64), imap(bsImapBase64);
  EXPECT_EQ(uu.Table()[0], '`');
  EXPECT_EQ(uu.Table()[1], '!');
  EXPECT_EQ(uu.Table()[63], '_');
  EXPECT_EQ(uu.MaxChars(), 45);
  EXPECT_EQ(b64.MaxChars(), 54);
  // Pads: a stop value for base64, an ordinary zero digit for uu and xx.
  EXPECT_EQ(b64.XChars()['='], kCoderStop);
  EXPECT_EQ(imap.XChars()['='], kCoderStop);
  EXPECT_EQ(uu.XChars()['`'], 0);
  EXPECT_EQ(uu.XChars()[' '], 0);
  EXPECT_EQ(xx.XChars()['+'], 0);
  EXPECT_EQ(b64.XChars()[0], kCoderStop);
  EXPECT_EQ(b64.XChars()['\n'], kCoderSkip);
  EXPECT_EQ(imap.XChars()['/'], kCoderSkip);
}

TEST(MimeCoder, DecodeStopsAtPadSkipsGarbageAndNeedsNoPadding) {
  TMimeCoder coder(bsBase64);
  struct Case {
    std::string in, out;
  } cases[] = {
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUI", "AB"},       // missing padding
      {"QQ", "A"},
      {"Q", ""},
      {"QQ==QUI=", "A"},   // the first pad ends decoding
      {"Q U\r\nJ*D", "ABC"},
      {std::string("QU\0JD", 5), "A"},
      {"!!!???", ""},
      {"", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(coder.DecodeStr(c.in), c.out) << c.in;
    std::vector<char> buf(c.in.size() + 1);
    EXPECT_EQ(coder.Decode(c.in, buf.data()), static_cast<int>(c.out.size()));
  }
}

TEST(MimeCoder, DecodeQPTable) {
  TMimeCoder coder(bsBase64);
  struct Case {
    std::string in, out;
  } cases[] = {
      {"caf=C3=A9_bar", "caf\xC3\xA9 bar"},
      {"a=zb", "azb"},
      {"50=", "50"},
      {"50=4", "50"},
      {"=4x", "\x04x"},
      {"=3d=3D", "=="},
      {"plain text", "plain text"},
      {"a_b", "a b"},
      {"==41", "A"},
  };
  for (const auto &c : cases) EXPECT_EQ(coder.DecodeQP(c.in), c.out) << c.in;
}

TEST(StreamMimeCoder, LineLayout) {
  const TStreamMimeCoder &b64 = Base64Coder();
  std::string out54 = EncodeStream(b64, std::string(54, 'x'), false);
  EXPECT_EQ(out54.size(), 72u);
  EXPECT_EQ(out54.find('\r'), std::string::npos);
  EXPECT_EQ(EncodeStream(b64, std::string(54, 'x'), true).substr(72), "\r\n");

  std::string out55 = EncodeStream(b64, std::string(55, 'x'), false);
  ASSERT_EQ(out55.size(), 72u + 2 + 4);
  EXPECT_EQ(out55.substr(72, 2), "\r\n");
  EXPECT_EQ(out55.substr(74), "eA==");

  std::string uu45 = EncodeStream(UUCoder(), std::string(45, 'x'), false);
  ASSERT_EQ(uu45.size(), 61u);
  EXPECT_EQ(uu45[0], 'M');
  EXPECT_EQ(EncodeStream(UUCoder(), "A", false), "!00``");
  EXPECT_EQ(EncodeStream(UUCoder(), "AB", true), "\"04(`\r\n");
  EXPECT_EQ(EncodeStream(b64, "", true), "");
}

// Whole lines of the stream coder spell every 12-bit half of a group as the
// group coder does: base64 and uuencode over every pair of byte values, in
// each place of a group, across the coder's block boundaries.
TEST(StreamMimeCoder, WholeLinesMatchTheGroupCoderForEveryByteValue) {
  std::string data;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      data += static_cast<char>(a);
      data += static_cast<char>(b);
      data += static_cast<char>(a ^ b ^ 0x5A);
    }
  data += data.substr(1) + data.substr(2);
  for (const TStreamMimeCoder *coder : {&Base64Coder(), &UUCoder()}) {
    const bool uue = coder == &UUCoder();
    const std::size_t m = static_cast<std::size_t>(coder->MaxChars());
    std::string want;
    for (std::size_t at = 0; at < data.size(); at += m) {
      const std::size_t n = std::min(m, data.size() - at);
      if (!want.empty()) want += "\r\n";
      if (uue) want += static_cast<char>(32 + n);
      want += coder->Encode(data.data() + at, n);
    }
    EXPECT_TRUE(SameBytes(EncodeStream(*coder, data, false), want)) << (uue ? "uuencode" : "base64");
  }
}

TEST(StreamMimeCoder, DecodeStreamContinuesAfterPadsAndNulsOnTheNextLine) {
  const TStreamMimeCoder &b64 = Base64Coder();
  EXPECT_EQ(DecodeStream(b64, "QQ==\r\nQUI=\r\n"), "AAB");
  EXPECT_EQ(DecodeStream(b64, "QQ==\nQUI="), "AAB");
  // A NUL discards the rest of its line and any unfinished group.
  EXPECT_EQ(DecodeStream(b64, std::string("QUJD\0QUJD\r\nQUJD", 15)), "ABCABC");
  EXPECT_EQ(DecodeStream(b64, std::string("QU\0JD\nQUJD", 10)), "AABC");
  EXPECT_EQ(DecodeStream(b64, " Q U J D \t*\r\n"), "ABC");
  EXPECT_EQ(DecodeStream(b64, "===="), "");
  EXPECT_EQ(DecodeStream(b64, ""), "");
  // Decoding starts at the stream's position.
  TMemoryStream in(std::string("garbageQUJD")), out;
  in.SetPosition(7);
  EXPECT_TRUE(b64.DecodeStream(in, out));
  EXPECT_EQ(out.DataString(), "ABC");
}

TEST(StreamMimeCoder, DecodeStreamRefillsItsWindowMidGroup) {
  // A group that straddles the 18,000-byte window and padded blocks in a row.
  // Two skipped bytes shift the groups so that QUJD spans bytes 17998 to 18001.
  std::string text = "**" + std::string(17996, 'A') + "QUJD" + "QQ==\r\nQQ==";
  EXPECT_TRUE(SameBytes(DecodeStream(Base64Coder(), text), std::string(17996 / 4 * 3, '\0') + "ABCAA"));
}

namespace {

// A stream that refuses to write or read beyond a limit.
class TLimitedStream : public TMemoryStream {
public:
  explicit TLimitedStream(std::int64_t Limit) : fLimit(Limit) {}
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    std::int64_t n = std::min(Count, fLimit - GetSize());
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }

private:
  std::int64_t fLimit;
};

// A stream whose size promises more than it can read.
class TShortReadStream : public TStream {
public:
  explicit TShortReadStream(std::string Data) : fData(std::move(Data)) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    std::int64_t n = std::min<std::int64_t>(Count, static_cast<std::int64_t>(fData.size()) - fPos);
    if (n <= 0) return 0;
    std::memcpy(Buffer, fData.data() + fPos, static_cast<std::size_t>(n));
    fPos += n;
    return n;
  }
  std::int64_t Write(const void *, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    fPos = (Origin == soBeginning ? 0 : Origin == soCurrent ? fPos : GetSize()) + Offset;
    return fPos;
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(fData.size()) + 100; }

private:
  std::string fData;
  std::int64_t fPos = 0;
};

}  // namespace

TEST(StreamMimeCoder, ShortReadsAndWritesAnswerFalse) {
  std::string data(100000, 'z');
  {
    TMemoryStream in(data);
    TLimitedStream out(1000);
    EXPECT_FALSE(Base64Coder().EncodeStream(in, out, true));
  }
  {
    TShortReadStream in(data);
    TMemoryStream out;
    EXPECT_FALSE(Base64Coder().EncodeStream(in, out, true));
  }
  {
    TMemoryStream in(std::string(100000, 'Q'));
    TLimitedStream out(1000);
    EXPECT_FALSE(Base64Coder().DecodeStream(in, out));
    EXPECT_LE(out.GetSize(), 1000);
  }
  {
    TMemoryStream in(data);
    TLimitedStream out(1000);
    EXPECT_FALSE(EncodeQuotedPrintableStream(in, out, true));
  }
  {
    TMemoryStream in(data);
    TLimitedStream out(1000);
    EXPECT_FALSE(DecodeQuotedPrintableStream(in, out));
  }
}

TEST(StreamMimeCoder, SharedCodersServeManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int i = 0; i < 300; ++i) {
        std::string data = RandomBytes(rng, 1 + rng() % 700);
        std::string enc = Base64Coder().EncodeStr(data);
        if (Base64Coder().DecodeStr(enc) != data) ++failures;
        if (XXCoder().DecodeStr(XXCoder().EncodeStr(data)).substr(0, data.size()) != data) ++failures;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(StreamMimeCoder, AgreesWithCoreutilsBase64) {
  ToolRunner tools;
  std::mt19937 rng(20240601);
  for (std::size_t n : DifferentialSizes()) {
    std::string data = RandomBytes(rng, n);
    std::string ref = tools.Run({"base64", "-w", "72"}, data);
    std::string ours = EncodeStream(Base64Coder(), data, true);
    ASSERT_TRUE(SameBytes(Replace(ours, "\r\n", "\n"), ref)) << n;
    EXPECT_TRUE(SameBytes(Base64Coder().EncodeStr(data), Replace(ref, "\n", ""))) << n;
    EXPECT_TRUE(SameBytes(DecodeStream(Base64Coder(), ref), data)) << n;
    EXPECT_TRUE(SameBytes(tools.Run({"base64", "-d", "-i"}, ours), data)) << n;

    // The IMAP alphabet differs from base64 only in ',' for '/'.
    std::string imapRef = ref;
    for (auto &c : imapRef) c = c == '/' ? ',' : c;
    std::string imap = EncodeStream(ImapBase64Coder(), data, true);
    ASSERT_TRUE(SameBytes(Replace(imap, "\r\n", "\n"), imapRef)) << n;
    EXPECT_TRUE(SameBytes(DecodeStream(ImapBase64Coder(), imap), data)) << n;
  }
}

TEST(StreamMimeCoder, XXEncodeIsBase64InItsOwnAlphabet) {
  ToolRunner tools;
  std::mt19937 rng(7);
  const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string xx = XXCoder().Table();
  for (std::size_t n : DifferentialSizes()) {
    std::string data = RandomBytes(rng, n);
    // 45 input bytes make 60 characters in both.
    std::string ref = tools.Run({"base64", "-w", "60"}, data);
    for (auto &c : ref) {
      if (c == '=') c = '+';
      else if (c != '\n') c = xx[b64.find(c)];
    }
    std::string ours = EncodeStream(XXCoder(), data, true);
    ASSERT_TRUE(SameBytes(Replace(ours, "\r\n", "\n"), ref)) << n;
    // The pad is a zero digit: the decoder gives whole groups, the caller cuts.
    EXPECT_TRUE(SameBytes(DecodeStream(XXCoder(), ours).substr(0, n), data)) << n;
  }
}

TEST(StreamMimeCoder, AgreesWithSharutilsUuencode) {
  ToolRunner tools;
  std::mt19937 rng(45);
  for (std::size_t n : DifferentialSizes()) {
    std::string data = RandomBytes(rng, n);
    std::string ref = tools.Run({"uuencode", "f"}, data);
    // The tool frames the data lines with "begin", a "`" line and "end".
    std::size_t bodyStart = ref.find('\n') + 1;
    std::size_t bodyEnd = ref.rfind("`\nend\n");
    ASSERT_NE(bodyEnd, std::string::npos);
    std::string refBody = ref.substr(bodyStart, bodyEnd - bodyStart);
    std::string ours = EncodeStream(UUCoder(), data, true);
    ASSERT_TRUE(SameBytes(Replace(ours, "\r\n", "\n"), refBody)) << n;

    // Callers strip the length character and keep that many bytes of a line.
    std::string decoded;
    std::size_t pos = 0;
    while (pos < refBody.size()) {
      std::size_t eol = refBody.find('\n', pos);
      std::string line = refBody.substr(pos, eol - pos);
      std::size_t len = static_cast<std::size_t>(line[0] - 32) & 63;
      decoded += UUCoder().DecodeStr(line.substr(1)).substr(0, len);
      pos = eol + 1;
    }
    EXPECT_TRUE(SameBytes(decoded, data)) << n;
    int rc = -1;
    std::string back = tools.Run({"uudecode", "-o", "/dev/stdout"}, "begin 644 f\n" + ours + "`\nend\n", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(SameBytes(back, data)) << n;
  }
}

TEST(QuotedPrintable, EncoderTable) {
  struct Case {
    std::string in, out;
    bool addCRLF;
  } cases[] = {
      {"From here", "From=20here", false},
      {"a \r\n", "a=20\r\n", false},
      {"\r\nabc", "=0D=0Aabc", false},  // an empty first line is escaped
      {"\r\n\r\n", "=0D=0A\r\n", false},
      {"a=b\tc\x7F\x80\xFF", "a=3Db=09c\x7F=80=FF", false},
      {"a\nb", "a=0Ab", false},                 // a lone LF is no line end
      {"a\rbc", "a=0D=62c", false},             // a lone CR escapes the byte after it
      {"a\r", "a=0D", false},                   // a final CR survives
      {"x", "x\r\n", true},
      {"x ", "x=20", false},
      {"", "\r\n", true},
      {"", "", false},
  };
  for (const auto &c : cases) EXPECT_EQ(QPEncode(c.in, c.addCRLF), c.out) << c.in;
}

TEST(QuotedPrintable, SoftBreaksKeepLinesWithin76Characters) {
  EXPECT_EQ(QPEncode(std::string(100, 'a'), false), std::string(75, 'a') + "=\r\n" + std::string(25, 'a'));
  EXPECT_EQ(QPEncode(std::string(76, 'a'), false), std::string(76, 'a'));
  // An escape is never split and starts a new line past 72 characters.
  EXPECT_EQ(QPEncode(std::string(73, 'a') + "=", false), std::string(73, 'a') + "=\r\n=3D");
  EXPECT_EQ(QPEncode(std::string(72, 'a') + "=", false), std::string(72, 'a') + "=3D");
  // An escape after a full line of 76 takes its last byte along.
  EXPECT_EQ(QPEncode(std::string(76, 'a') + "=", false), std::string(75, 'a') + "=\r\na=3D");
  // A trailing blank of a full line moves to a line of its own as "=20".
  EXPECT_EQ(QPEncode(std::string(75, 'a') + " \r\n", false), std::string(75, 'a') + "=\r\n=20\r\n");
  EXPECT_EQ(QPEncode(std::string(73, 'a') + " \r\n", false), std::string(73, 'a') + "=20\r\n");

  std::mt19937 rng(3);
  std::string enc = QPEncode(RandomBytes(rng, 50000), true);
  std::size_t pos = 0;
  while (pos < enc.size()) {
    std::size_t eol = enc.find("\r\n", pos);
    ASSERT_NE(eol, std::string::npos);
    ASSERT_LE(eol - pos, 76u);
    ASSERT_TRUE(eol == pos || enc[eol - 1] != ' ');
    pos = eol + 2;
  }
}

TEST(QuotedPrintable, DecoderTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a=3Db=\r\nc", "a=bc\r\n"},
      {"a=3Db=\nc\n", "a=bc\r\n"},
      {"x  \t\r\n", "x  \r\n"},       // controls at the end go, blanks stay
      {"=4x=zz=\r\n", "=4x=zz"},       // "=" without two digits stays; "=" at the end is a soft break
      {"=4\r\n", "=4\r\n"},
      {"id=QQ&k=v\r\n", "id=QQ&k=v\r\n"},
      {"caf=C3=a9\rnext\r\n", "caf\xC3\xA9\r\nnext\r\n"},
      {"", ""},
      {"=", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(QPDecode(c.in), c.out) << c.in;
    std::string mem = "left over";
    DecodeQuotedPrintable(c.in, mem);
    EXPECT_EQ(mem, c.out) << c.in;
  }
}

// Text of escapes, soft breaks, blanks, controls and every kind of line end,
// some long enough that the stream decoder reads them in several blocks (a
// CR LF split between two).
TEST(QuotedPrintable, DecodingInMemoryAgreesWithTheStreamDecoder) {
  static const char kAlphabet[] = "==Aa3F9  \t\r\n\nx\x01\xC3";
  std::mt19937 rng(29);
  for (std::size_t n : {0u, 1u, 2u, 3u, 7u, 40u, 200u, 65535u, 65536u, 65537u, 140000u}) {
    for (int round = 0; round < (n < 1000 ? 300 : 3); ++round) {
      std::string in(n, ' ');
      for (char &c : in) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
      if (n > 65536) in.replace(65535, 2, "\r\n");
      std::string mem;
      DecodeQuotedPrintable(in, mem);
      ASSERT_TRUE(SameBytes(mem, QPDecode(in))) << n << " " << round;
    }
  }
}

TEST(QuotedPrintable, RoundTripsEveryByte) {
  std::mt19937 rng(11);
  for (std::size_t n : {1u, 2u, 75u, 76u, 77u, 4095u, 4096u, 4097u, 70000u}) {
    std::string data = RandomBytes(rng, n);
    EXPECT_TRUE(SameBytes(QPDecode(QPEncode(data, true)), data + "\r\n")) << n;
  }
  std::string crlfs = "a\r\n\r\n \r\n\r\r\n\n\r";
  EXPECT_EQ(QPDecode(QPEncode(crlfs, true)), crlfs + "\r\n");
}

TEST(QuotedPrintable, AgreesWithQprint) {
  ToolRunner tools;
  std::mt19937 rng(76);
  for (std::size_t n : {1u, 10u, 75u, 76u, 77u, 300u, 5000u, 100000u}) {
    // Text of any bytes but CR, with CR LF pairs as the line ends.
    std::string data;
    while (data.size() < n) {
      unsigned r = rng() % 300;
      if (r < 12 && !data.empty()) data += "\r\n";
      else if (r < 40) data += ' ';
      else {
        char c = static_cast<char>(rng() & 0xFF);
        data += c == '\r' ? 'r' : c;
      }
    }
    if (data[0] == '\r') data[0] = 'x';
    // qprint reads our encoding back, its line ends as LF.
    int rc = -1;
    std::string ours = QPEncode(data, true);
    EXPECT_TRUE(SameBytes(tools.Run({"qprint", "-d"}, ours, &rc), Replace(data, "\r\n", "\n") + "\n")) << n;
    EXPECT_EQ(rc, 0);
    // We read qprint's binary encoding back byte for byte.
    std::string ref = tools.Run({"qprint", "-b", "-e"}, data);
    EXPECT_TRUE(SameBytes(QPDecode(ref), data)) << n;
    // And its text encoding, whose hard line ends stand for LF.
    std::string text = Replace(Replace(data, "\r\n", "\n"), "\r", "");
    std::string refText = tools.Run({"qprint", "-e"}, text);
    EXPECT_TRUE(SameBytes(QPDecode(refText), Replace(text, "\n", "\r\n"))) << n;
  }
}
