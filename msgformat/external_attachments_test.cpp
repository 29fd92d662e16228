/*
 * Tests the substitution list, the choice of file names, both extraction routines and the writer
 * that leaves out external parts. The messages are built as text with CRLF line ends and parsed
 * from memory, while extracted files go to a temporary folder and are read back. Rebuilt messages
 * are compared as text or parsed again, so the tests also cover whether the reader accepts what
 * the extraction wrote.
 */
#include "msgformat/external_attachments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "msgformat/message_writer.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "msgformat/msgformat_test_support.h"

namespace {

namespace fs = std::filesystem;

using msgformat_test::Crlf;
using msgformat_test::ReadAll;

// Dir is initialised from Temp, so Temp has to be declared first.
struct TExtractDir {
  TTempDir Temp{"extract"};
  fs::path Dir = Temp.Path();
  std::u16string W() const { return Utf8ToUtf16(Dir.string()); }
  void Put(const std::string &Name, const std::string &Data) const { std::ofstream(Dir / Name, std::ios::binary) << Data; }
};

// Uses the same encoder as the rebuilding code, so the blocks in these tests have the form that
// code writes itself.
std::string UUBlock(const std::string &Name, const std::string &Data) {
  TMemoryStream in(Data), out;
  EXPECT_TRUE(EncodeTransferEncoding(mime_hash::UUE, &in, &out, true, Utf8ToUtf16(Name)));
  return out.DataString();
}

TEST(SubstList, PairsAndLookups) {
  TSubstList L;
  // The last entry has no @ and is dropped, which leaves two pairs.
  L.AddFiles("\"Report 2026.pdf\" @ \"/att/A1.pdf\", \"Budget.xls\" @ \"/att/B2.xls\"; junk");
  ASSERT_EQ(L.Count(), 2);
  EXPECT_EQ(L.FindRealFile(u"/ATT/b2.XLS"), u"Budget.xls");
  EXPECT_EQ(L.GetRealFile(0), u"Report 2026.pdf");
  EXPECT_EQ(L.GetRealFile(2), u"");
  EXPECT_EQ(L.GetRealFile(-1), u"");
  EXPECT_EQ(L.FindRealFile(u"/att/none"), u"");
  // The path differs from the listed one only in case, so the display name is replaced and the
  // count stays at two.
  L.AddFile(u"New name", u"/att/a1.PDF");
  EXPECT_EQ(L.Count(), 2);
  EXPECT_EQ(L.FindRealFile(u"/att/A1.pdf"), u"New name");
  // The bytes behind w6k= are the UTF-8 form of é. The actual name is given without quotes here.
  L.AddFiles("\"=?utf-8?B?w6k=?=\" @ x");
  EXPECT_EQ(L.FindRealFile(u"x"), u"\u00e9");
}

TEST(ExtractFiles, NumberedNamesInTheFolder) {
  TExtractDir d;
  d.Put("report.txt", "old");
  d.Put("report3.txt", "old");
  // Places a fresh temporary file and returns the bare file name. When nothing was placed the
  // temporary file is still there, and deleting it is up to the caller.
  auto place = [&](const std::u16string &Wanted, bool Override = false, bool Ignore = false) {
    std::u16string tmp = MakeTempFileName();
    std::ofstream(Utf16ToUtf8(tmp), std::ios::binary) << "new";
    std::u16string r = PlaceExtractedFile(tmp, d.W(), Wanted, Override, Ignore);
    if (r.empty()) FileDelete(tmp);
    return r.empty() ? std::string() : fs::path(Utf16ToUtf8(r)).filename().string();
  };
  // The name is taken and the highest number in the folder is 3, so 4 follows; the free numbers 1
  // and 2 are not used.
  EXPECT_EQ(place(u"report.txt"), "report4.txt");
  // The name is free and is used as it stands, without eight digits.
  EXPECT_EQ(place(u"1.EML"), "1.EML");
  d.Put("00000007.EML", "m");
  // 1.EML exists by now. Its numeric base is dropped, the folder holds the numbers 1 and 7, and
  // the next one is 8.
  EXPECT_EQ(place(u"1.EML"), "00000008.EML");
  EXPECT_EQ(place(u"report.txt", false, true), "");
  EXPECT_EQ(place(u"report.txt", true), "report.txt");
  EXPECT_EQ(ReadAll(d.Dir / "report.txt"), "new");
  // A name from a message never leaves the folder.
  EXPECT_EQ(place(u"../../escape.txt"), "escape.txt");
  EXPECT_TRUE(fs::exists(d.Dir / "escape.txt"));
  EXPECT_EQ(place(u""), "FILE.DAT");
  // Whatever the wanted name looks like, the result has to be a regular file directly inside the
  // folder.
  for (const char16_t *hostile : {u"..", u".", u"/", u"a/..", u"..\\..\\win.ini", u"/etc/passwd", u"x\u0000y"}) {
    std::string n = place(hostile);
    ASSERT_FALSE(n.empty()) << Utf16ToUtf8(hostile);
    EXPECT_NE(n, "..");
    EXPECT_NE(n, ".");
    EXPECT_TRUE(fs::is_regular_file(d.Dir / n)) << n;
  }
}

TEST(ExtractFiles, PartsAndUUEBlocksBecomeFiles) {
  TExtractDir d;
  const std::string data("\x01\x02 payload \xff", 12);
  // The block sits between two lines of text, so the test shows that both sides are kept and
  // joined.
  std::string text = Crlf("From: a@x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n--B\n"
                          "Content-Type: text/plain\n\nbefore\n") +
                     UUBlock("cat.bin", data) +
                     Crlf("after\n--B\nContent-Type: application/octet-stream; name=\"../evil.bin\"\n"
                          "Content-Transfer-Encoding: base64\n\n") +
                     Base64Coder().EncodeStr(data) + Crlf("\n--B\nContent-Type: message/rfc822\n\nSubject: inner\n\nhi\n--B--\n");
  TMemoryStream src(text);
  TRFCMessageParser p(&src);
  std::u16string fn;
  // Two parts placed as files plus one block cut out of the text.
  EXPECT_EQ(ExtractFilesW(p, d.W(), fn, false, false, false, false), 3);
  ASSERT_FALSE(fn.empty());
  EXPECT_EQ(ReadAll(d.Dir / "cat.bin"), data);
  EXPECT_EQ(ReadAll(d.Dir / "evil.bin"), data);
  // The line break before the closing boundary belongs to the boundary, so the decoded message
  // ends without it.
  EXPECT_EQ(ReadAll(d.Dir / "1.EML"), Crlf("Subject: inner\n\nhi"));
  std::string rebuilt = ReadAll(Utf16ToUtf8(fn));
  FileDelete(fn);
  const std::string dir = d.Dir.string();
  // Takes the header with its last line break but without the blank line. cat.bin comes first
  // because the parts are handled in order.
  EXPECT_EQ(rebuilt.substr(0, rebuilt.find("\r\n\r\n") + 2),
            Crlf("X-PELLAM-FILES: " + dir + "/cat.bin," + dir + "/evil.bin\nX-PELLAM-MESSAGES: " + dir +
                 "/1.EML\nFrom: a@x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n"));
  // Of three parts only the text is left, without its block; the extracted parts are gone together
  // with their boundary lines.
  EXPECT_EQ(rebuilt.substr(rebuilt.find("\r\n\r\n") + 4), Crlf("--B\nContent-Type: text/plain\n\nbefore\nafter\n--B--\n"));
  // Read back as a local message, the rebuilt text names the files again.
  TMemoryStream back(rebuilt);
  auto m = ParseRFCMessageFromStream(&back, true);
  EXPECT_TRUE(m->HasExtraFiles());
}

TEST(ExtractFiles, RebuildOnlyTurnsBlocksIntoParts) {
  const std::string data = "hello uu\r\n";
  std::string text = Crlf("From: a@x\nContent-Type: text/plain\nContent-Transfer-Encoding: 7bit\n\ntext\n") +
                     UUBlock("a b.txt", data) + Crlf("tail\n");
  TMemoryStream src(text);
  TRFCMessageParser p(&src);
  std::u16string fn;
  // Only the block counts. The empty folder name does not matter, since RebuildOnly places nothing
  // in a folder.
  EXPECT_EQ(ExtractFilesW(p, u"", fn, true, false, false, false), 1);
  ASSERT_FALSE(fn.empty());
  std::string rebuilt = ReadAll(Utf16ToUtf8(fn));
  FileDelete(fn);
  TMemoryStream back(rebuilt);
  auto m = ParseRFCMessageFromStream(&back);
  TRFCMessagePart *root = m->Structure();
  ASSERT_TRUE(root->IsMultipart()) << rebuilt;
  // The old body became the first part and the decoded block the second.
  ASSERT_EQ(root->ChildCount(), 2) << rebuilt;
  TMemoryStream first, second;
  m->DecodePart(root->Child(0), &first);
  m->DecodePart(root->Child(1), &second);
  EXPECT_EQ(first.DataString(), Crlf("text\ntail\n"));
  // The original Content-Type has moved from the message header to the first part.
  EXPECT_EQ(root->Child(0)->fContentSubTypeID, mime_hash::PLAIN);
  EXPECT_EQ(second.DataString(), data);
  EXPECT_EQ(root->Child(1)->GetFileNameW(false, 0), u"a b.txt");
  // The source has no MIME-Version field, so one is added in front of the new Content-Type.
  EXPECT_NE(rebuilt.find("MIME-Version: 1.0\r\nContent-Type: multipart/mixed"), std::string::npos);

  TMemoryStream none(Crlf("Subject: x\n\nno files\n"));
  TRFCMessageParser q(&none);
  EXPECT_EQ(ExtractFilesW(q, u"", fn, false, false, false, false), 0);
  // fn still held the name from the first call, so this also shows that it is cleared.
  EXPECT_TRUE(fn.empty());
}

TEST(ExtractFilesEx, DetachesPartsAndTheWriterPutsThemBack) {
  TExtractDir d;
  // The literal is split because the b of binary is a hex digit and would otherwise become part of
  // the \x01 escape. The length is given because of the zero byte.
  const std::string pdf("%PDF\x00\x01" "binary", 12);
  std::string text = Crlf("From: a@x\nTo: b@y\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"O\"\n\n--O\n"
                          "Content-Type: multipart/alternative; boundary=\"A\"\n\n--A\nContent-Type: text/plain\n\nplain\n"
                          "--A\nContent-Type: text/html\n\n<p>html</p>\n--A--\n--O\n"
                          "Content-Type: application/pdf; name=\"doc.pdf\"\nContent-Transfer-Encoding: base64\n\n") +
                     Base64Coder().EncodeStr(pdf) +
                     Crlf("\n--O\nContent-Type: application/pkcs7-signature\n\nSIG\n--O\nContent-Type: message/rfc822\n\n"
                          "Subject: in\n\nx\n--O--\n");
  // An existing number in the folder makes the unnamed message become 00000004.EML.
  d.Put("00000003.EML", "m");
  TMemoryStream src(text);
  TRFCMessageParser p(&src);
  std::u16string fn;
  // The PDF and the embedded message are detached; the two alternative texts and the signature
  // stay.
  EXPECT_EQ(ExtractFilesExW(p, d.W(), fn, false, false, false, false), 2);
  ASSERT_FALSE(fn.empty());
  EXPECT_EQ(ReadAll(d.Dir / "doc.pdf"), pdf);
  EXPECT_EQ(ReadAll(d.Dir / "00000004.EML"), Crlf("Subject: in\n\nx"));
  std::string rebuilt = ReadAll(Utf16ToUtf8(fn));
  FileDelete(fn);
  // JVBER is how base64 text of data starting with %PDF begins, so finding it would mean that the
  // body was left in the message.
  EXPECT_EQ(rebuilt.find("JVBER"), std::string::npos) << rebuilt;
  EXPECT_NE(rebuilt.find("X-Content-File: " + (d.Dir / "doc.pdf").string() + "\r\nContent-Type: application/pdf"),
            std::string::npos)
      << rebuilt;
  EXPECT_NE(rebuilt.find("<p>html</p>"), std::string::npos);
  EXPECT_NE(rebuilt.find("SIG"), std::string::npos);

  // The stored copy, read as a local message and composed, carries the
  // files again.
  TMemoryStream stored(rebuilt);
  TRFCMessageParser q(&stored);
  q.LocalOrigin = true;
  TMemoryStream sent;
  ASSERT_TRUE(ComposeMsg(q, &sent, nullptr, nullptr, {}));
  TMemoryStream back(sent.DataString());
  auto m = ParseRFCMessageFromStream(&back);
  // The alternative part, the PDF, the signature and the embedded message, in their old order.
  ASSERT_EQ(m->Structure()->ChildCount(), 4) << sent.DataString();
  TMemoryStream dec;
  m->DecodePart(m->Structure()->Child(1), &dec);
  EXPECT_EQ(dec.DataString(), pdf);
  // The reference to a local file must not appear in the text that is sent.
  EXPECT_EQ(sent.DataString().find("X-Content-File"), std::string::npos);

  TMemoryStream none(Crlf("Subject: x\n\nno files\n"));
  TRFCMessageParser r(&none);
  EXPECT_EQ(ExtractFilesExW(r, d.W(), fn, false, false, false, false), 0);
  EXPECT_TRUE(fn.empty());
}

TEST(DetachExtraFiles, LeavesOutExternalParts) {
  TMemoryStream plain(Crlf("Subject: x\n\nbody\n"));
  TRFCMessageParser p(&plain);
  TMemoryStream out;
  EXPECT_FALSE(DetachExtraFiles(p, &out));
  // The check for external files comes before the first write, so nothing reaches the output.
  EXPECT_EQ(out.GetSize(), 0);

  // Has both kinds of reference: a list in the message header and a part with its own
  // X-Content-File field.
  std::string text = Crlf("Subject: x\nX-Pellam-Files: /att/a.bin\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
                          "Content-Type: text/plain\n\nkept\n--B\nContent-Type: image/png\nX-Content-File: /att/p.png\n\n\n--B--\n");
  TMemoryStream s(text);
  TRFCMessageParser q(&s);
  q.LocalOrigin = true;
  EXPECT_TRUE(HasExtraFiles(q));
  TMemoryStream o2;
  EXPECT_TRUE(DetachExtraFiles(q, &o2));
  // The list header and the image part with its boundary line are gone; the rest matches the
  // source byte for byte.
  EXPECT_EQ(o2.DataString(),
            Crlf("Subject: x\nContent-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nkept\n--B--\n"));
}

}  // namespace
