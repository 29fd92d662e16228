/*
 * Tests splitting and rebuilding by running them on messages held in memory and reading the
 * resulting temporary files back from disk. The splitting tests parse the pieces with ReadPiece
 * and join their bodies, which must give the source again byte for byte. The rebuilding tests use
 * a fixture with an attachment directory, and the result is checked with text searches and then
 * with Python's email package as an independent reader. The tests delete the temporary files they
 * receive.
 */
#include "msgformat/message_splitting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/files_paths.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads the raw bytes from disk without the store's stream layer, so the comparisons need a setup
// in which no wrapper changes them.
std::string ReadFile(const std::u16string &Name) {
  std::ifstream f(Utf16ToUtf8(Name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A message of about Size bytes with lines of 70 characters.
std::string MakeMessage(std::size_t Size, const std::string &MessageID = "<abc@host>") {
  std::string M = "From: a@b\r\nTo: c@d\r\nSubject: Big one\r\nMessage-ID: " + MessageID +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n";
  for (int i = 0; M.size() < Size; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    // 68 characters and the CRLF make the 70 bytes of a line; the running number makes lines that
    // are lost or swapped visible.
    line.resize(68, 'x');
    M += line + "\r\n";
  }
  // Cuts the last line so that the message has exactly Size bytes and still ends in CRLF.
  M.resize(Size - 2);
  M += "\r\n";
  return M;
}

// Number and Total stay 0 when the header lacks the expected parameters, so the checks on them
// fail instead of passing by chance.
struct TPiece {
  std::string Subject, Id, Body;
  int Number = 0, Total = 0;
};

TPiece ReadPiece(const std::string &Text) {
  TPiece P;
  const std::size_t end = Text.find("\r\n\r\n");
  P.Body = Text.substr(end + 4);
  // Keeps the line end of the last field, because the patterns below require a CRLF after it.
  const std::string H = Text.substr(0, end + 2);
  std::smatch m;
  if (std::regex_search(H, m, std::regex("Subject: ([^\r]*)\r\n"))) P.Subject = m[1];
  // Spells out the exact layout SplitW writes, with the folded line and its tab. A change there
  // must be repeated here.
  if (std::regex_search(H, m, std::regex("id=\"([^\"]*)\";\r\n\tnumber=(\\d+); total=(\\d+)\r\n"))) {
    P.Id = m[1];
    P.Number = std::stoi(m[2]);
    P.Total = std::stoi(m[3]);
  }
  return P;
}

TEST(MessageSplitting, LargeMessageBecomesPartialSeries) {
  const std::string Src = MakeMessage(100000);
  TMemoryStream S(Src);
  auto L = SplitW(S, 40000);
  ASSERT_TRUE(L);
  // The header estimate is 20 bytes of outer fields, 36 for two ids, 7 for the subject and 180
  // fixed, 243 in all. That leaves 39757 body bytes per piece; two pieces hold at most 79514 of
  // the 100000 bytes, so three are needed.
  ASSERT_EQ(L->Count(), 3);
  std::string Joined, Id;
  for (int i = 0; i < 3; ++i) {
    const std::string Text = ReadFile(L->Strings(i));
    EXPECT_LE(Text.size(), 40000u);
    const TPiece P = ReadPiece(Text);
    EXPECT_EQ(P.Subject, "Big one (part " + std::to_string(i + 1) + " of 3)");
    EXPECT_EQ(P.Number, i + 1);
    EXPECT_EQ(P.Total, 3);
    if (i == 0) Id = P.Id;
    EXPECT_EQ(P.Id, Id);
    const std::string Head = Text.substr(0, Text.find("\r\n\r\n") + 2);
    EXPECT_EQ(Head.find("text/plain"), std::string::npos) << "the outer header carries no Content- field of the source";
    // The split identifier contains abc@host, but the source's own Message-ID with its brackets
    // must not appear in the outer header.
    EXPECT_EQ(Head.find("<abc@host>"), std::string::npos);
    EXPECT_EQ(Head.rfind("From: a@b\r\nTo: c@d\r\nSubject: Big one (part ", 0), 0u) << Head;
    Joined += P.Body;
  }
  EXPECT_TRUE(std::regex_match(Id, std::regex("split@[0-9a-f]{4}abc@host"))) << Id;
  // The source header is part of the split content, so the joined bodies equal the whole message
  // and not just its body.
  EXPECT_EQ(Joined, Src);
  for (int i = 0; i < L->Count(); ++i) DeleteTempFile(L->Strings(i));
}

TEST(MessageSplitting, SmallMessageIsOneEqualCopy) {
  const std::string Src = MakeMessage(5000);
  TMemoryStream S(Src);
  // A limit equal to the size tests the edge of the comparison: the message still fits and is not
  // split.
  auto L = SplitW(S, static_cast<std::int64_t>(Src.size()));
  ASSERT_TRUE(L);
  ASSERT_EQ(L->Count(), 1);
  EXPECT_EQ(ReadFile(L->Strings(0)), Src);
  DeleteTempFile(L->Strings(0));
}

TEST(MessageSplitting, LongLineIsNeverCut) {
  // The header lines total 25 bytes and form the first piece. The long line of 60002 bytes stands
  // alone above the limit, and the short line after it starts a third piece.
  std::string Src = "From: a@b\r\nSubject: s\r\n\r\n" + std::string(60000, 'y') + "\r\nshort\r\n";
  TMemoryStream S(Src);
  auto L = SplitW(S, 40000);
  ASSERT_TRUE(L);
  std::string Joined;
  bool whole = false;
  for (int i = 0; i < L->Count(); ++i) {
    const TPiece P = ReadPiece(ReadFile(L->Strings(i)));
    whole = whole || P.Body.find(std::string(60000, 'y') + "\r\n") != std::string::npos;
    Joined += P.Body;
    DeleteTempFile(L->Strings(i));
  }
  EXPECT_TRUE(whole);
  EXPECT_EQ(Joined, Src);
}

TEST(MessageSplitting, IdentifiersWithoutMessageId) {
  const std::string Id = MakeSplitIdentifier("");
  // The 14 digits are the UTC date and time, from the four-digit year down to seconds.
  EXPECT_TRUE(std::regex_match(Id, std::regex("\\d+\\.\\d{14}@pellam\\.invalid"))) << Id;
  EXPECT_EQ(MakeSplitIdentifier("<\"a b\"@c>").find('"'), std::string::npos);
}

class RebuildEudoraTest : public ::testing::Test {
protected:
  TTempDir Dir{"eudora"};
  // Lies below Dir, so a test can place a file beside it that exists but is outside the attachment
  // directory. Dir must be declared first, as this member is built from it.
  std::string AttachDir = Dir / "attach";
  void SetUp() override { std::filesystem::create_directory(AttachDir); }
};

TEST_F(RebuildEudoraTest, NotMultipartWritesNothing) {
  TMemoryStream S(std::string("From: a@b\r\nContent-Type: text/plain\r\n\r\nATTACHMENT CONVERTED: \"/x\"\r\n"));
  std::u16string FN;
  EXPECT_FALSE(RebuildEudora(S, Utf8ToUtf16(AttachDir), FN));
  EXPECT_TRUE(FN.empty());
  // This message has a boundary but also a real first part, so the second refusal comes from the
  // size check and not from a missing boundary.
  TMemoryStream Full(std::string("From: a@b\r\nContent-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n--BB\r\n"
                                 "Content-Type: text/plain\r\n\r\nhello\r\n--BB--\r\n"));
  EXPECT_FALSE(RebuildEudora(Full, Utf8ToUtf16(AttachDir), FN));
  EXPECT_TRUE(FN.empty());
}

TEST_F(RebuildEudoraTest, ConvertedLinesBecomeParts) {
  std::string Bin;
  // Multiplying by 7 modulo 256 runs through every byte value, zero included, which forces base64
  // and exposes any byte that gets altered.
  for (int i = 0; i < 3000; ++i) Bin += static_cast<char>((i * 7) & 0xFF);
  const std::string Pdf = AttachDir + "/report.pdf";
  std::ofstream(Pdf, std::ios::binary) << Bin;
  const std::string Missing = AttachDir + "/gone.txt";
  const std::string Outside = Dir / "outside.txt";
  std::ofstream(Outside) << "secret";
  // The lines cover an inside file under a differently cased prefix, a missing file, and two paths
  // outside the directory.
  const std::string Src = "From: a@b\r\nSubject: imported\r\nContent-Type: multipart/mixed; boundary=\"BND\"\r\n\r\n"
                          "Hello there\r\n"
                          "Attachment Converted: \"" + Pdf + "\"\r\n"
                          "ATTACHMENT CONVERTED: \"" + Missing + "\"\r\n"
                          "ATTACHMENT CONVERTED: \"" + Outside + "\"\r\n"
                          "ATTACHMENT CONVERTED: \"/etc/passwd\"\r\n"
                          "Bye\r\n";
  TMemoryStream S(Src);
  std::u16string FN;
  ASSERT_TRUE(RebuildEudora(S, Utf8ToUtf16(AttachDir), FN));
  const std::string Out = ReadFile(FN);
  // Deleted before the checks, so that a failing one leaves no file behind.
  DeleteTempFile(FN);
  EXPECT_EQ(Out.find("gone.txt"), std::string::npos);
  EXPECT_NE(Out.find("ATTACHMENT CONVERTED: \"/etc/passwd\""), std::string::npos);
  EXPECT_NE(Out.find("ATTACHMENT CONVERTED: \"" + Outside + "\""), std::string::npos);
  EXPECT_EQ(Out.find("root:"), std::string::npos);

  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  // Unpacking the payload into exactly two names makes the script fail if the number of parts is
  // different.
  const char *Script = R"(
import sys, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.compat32)
print(m.get_content_type(), m.is_multipart(), len(m.get_payload()))
text, pdf = m.get_payload()
print(text.get_content_type(), repr(text.get_payload(decode=True).decode()))
print(pdf.get_content_type(), pdf.get_param("name"), pdf.get_payload(decode=True).hex())
)";
  std::string Py;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", Script}, Py, {}, Out));
  std::string Hex;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : Bin) Hex += std::string{kHex[c >> 4], kHex[c & 15]};
  // The lines for the attached and the missing file are gone, while the outside paths remain.
  // "Bye" has no line end because that CRLF belongs to the boundary line after it.
  EXPECT_EQ(Py, "multipart/mixed True 2\n"
                "text/plain 'Hello there\\r\\nATTACHMENT CONVERTED: \"" + Outside +
                    "\"\\r\\nATTACHMENT CONVERTED: \"/etc/passwd\"\\r\\nBye'\n"
                "application/pdf report.pdf " + Hex + "\n");
}

}  // namespace
