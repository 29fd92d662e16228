#include "msgformat/message_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "msgformat/external_attachments.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "msgformat/msgformat_test_support.h"

namespace {

namespace fs = std::filesystem;

using msgformat_test::Crlf;

struct TWriterDir {
  TTempDir Temp{"writer"};
  fs::path Dir = Temp.Path();
  std::string Put(const std::string &Name, const std::string &Data) {
    fs::path p = Dir / Name;
    std::ofstream(p, std::ios::binary) << Data;
    return p.string();
  }
};

struct TComposed {
  TMemoryStream Src;
  std::unique_ptr<TRFCMessage> Msg;
  TStringList CC;
  std::u16string From;
  std::string Out;
  bool Ok = false;
  TComposed(const std::string &Text, TRFCMsgComposeOptions Opt, bool Local = true) : Src(Text) {
    Msg = ParseRFCMessageFromStream(&Src, Local);
    TMemoryStream o;
    Ok = ComposeMsg(*Msg, &o, &CC, &From, Opt);
    Out = o.DataString();
  }
  std::string Header() const { return Out.substr(0, Out.find("\r\n\r\n") + 2); }
};

std::string Enc(std::uint32_t Hash, const std::string &In, bool AddCRLF = false, const std::u16string &Name = {}) {
  TMemoryStream s(In), o;
  EXPECT_TRUE(EncodeTransferEncoding(Hash, &s, &o, AddCRLF, Name));
  return o.DataString();
}

TEST(MessageWriter, AddressFieldsAreJoinedAndCollected) {
  TComposed c(Crlf("From: Ann <ann@x.org>\nTo: b@y.org\nSubject: s\nTo: Carl <c@z.org>\nBcc: hidden@q.org\n\nbody\n"), {});
  ASSERT_TRUE(c.Ok);
  EXPECT_EQ(c.Header(), Crlf("From: Ann <ann@x.org>\nTo: b@y.org, Carl <c@z.org>\nSubject: s\n"));
  ASSERT_EQ(c.CC.Count(), 3);
  EXPECT_EQ(c.CC.Strings(0), u"b@y.org");
  EXPECT_EQ(c.CC.Strings(1), u"c@z.org");
  EXPECT_EQ(c.CC.Strings(2), u"hidden@q.org");
  EXPECT_EQ(c.From, u"ann@x.org");
  EXPECT_EQ(c.Out.substr(c.Header().size()), "\r\nbody\r\n");

  TComposed saved(Crlf("To: b@y.org\nBcc: hidden@q.org\n\nbody\n"), {mcoSaveBCC});
  EXPECT_NE(saved.Out.find("BCC: hidden@q.org\r\n"), std::string::npos);
}

TEST(MessageWriter, EnvelopeSenderOrder) {
  struct {
    const char *header;
    const char16_t *from;
  } cases[] = {
      {"From: f@x\nSender: s@x\nReturn-Path: <r@x>\n", u"s@x"},
      {"From: f@x\nReturn-Path: <r@x>\nReply-To: t@x\n", u"r@x"},
      {"Reply-To: t@x\nFrom: f@x\n", u"f@x"},
      {"Reply-To: t@x\n", u"t@x"},
  };
  for (auto &k : cases) {
    TComposed c(Crlf(std::string(k.header) + "\nx\n"), {});
    EXPECT_EQ(c.From, k.from) << k.header;
  }
}

TEST(MessageWriter, GroupsAndFileMembers) {
  TWriterDir d;
  std::string members = d.Put("members.txt", "\xEF\xBB\xBFM One <m1@x.org>\r\n\r\nm2@x.org\n");
  GroupLookupHook() = [](const std::u16string &Group, TStringList &L) {
    if (Group == u"Team") {
      L.Add(u"Bob <bob@t.org>");
      L.Add(u"eve@t.org");
    }
  };
  std::string text = Crlf("To: \"Team\" <LIST>, a@x.org\nCc: \"" + members + "\" <FILE>\n\nhi\n");
  TComposed c(text, {});
  EXPECT_NE(c.Out.find("To: Bob <bob@t.org>, eve@t.org, a@x.org\r\n"), std::string::npos) << c.Out;
  EXPECT_NE(c.Out.find("CC: M One <m1@x.org>, m2@x.org\r\n"), std::string::npos) << c.Out;
  EXPECT_EQ(c.CC.Count(), 5);

  TComposed plain(text, {mcoIgnoreLists});
  EXPECT_NE(plain.Out.find("To: \"Team\" <LIST>, a@x.org\r\n"), std::string::npos) << plain.Out;
  EXPECT_EQ(plain.CC.Strings(0), u"LIST");

  // A received message never makes the writer read a file named in it.
  TComposed received(text, {}, false);
  EXPECT_EQ(received.Out.find("m1@x.org"), std::string::npos) << received.Out;
  GroupLookupHook() = nullptr;
}

TEST(MessageWriter, SinglePartWithFileBecomesMultipartMixed) {
  TWriterDir d;
  std::string data("\x00\x01\x02 binary \xff", 12);
  std::string path = d.Put("data.bin", data);
  std::string text = Crlf("From: a@x\nTo: b@y\nSubject: files\nContent-Type: text/plain; charset=us-ascii\n"
                          "Content-Transfer-Encoding: 7bit\nX-Pellam-Files: " +
                          path + "\nX-Pellam-Files-Subst: \"=?utf-8?B?UsOpc3Vtw6kuYmlu?=\" @ \"" + path + "\"\n\nHello\n");
  TComposed c(text, {});
  ASSERT_TRUE(c.Ok);
  EXPECT_EQ(c.Out.find("X-Pellam"), std::string::npos);
  EXPECT_NE(c.Out.find("\r\nMIME-Version: 1.0\r\n"), std::string::npos);
  std::string b = c.Msg->Structure()->GetItem(part_item::Boundary);
  ASSERT_FALSE(b.empty());
  EXPECT_NE(c.Header().find("Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n"), std::string::npos);
  std::string body = c.Out.substr(c.Header().size());
  std::string first = "\r\n--" + b + "\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHello\r\n--" + b + "\r\n";
  ASSERT_EQ(body.substr(0, first.size()), first);
  EXPECT_NE(body.find("name=\"=?"), std::string::npos);
  EXPECT_NE(body.find("Content-Disposition: attachment;\r\n filename=\"=?"), std::string::npos);
  EXPECT_NE(body.find("Content-Transfer-Encoding: base64\r\n\r\n" + Base64Coder().EncodeStr(data) + "\r\n--" + b + "--\r\n"),
            std::string::npos);

  // Read back: two parts, the second with its name and bytes.
  TMemoryStream back(c.Out);
  auto m = ParseRFCMessageFromStream(&back);
  ASSERT_EQ(m->Structure()->ChildCount(), 2);
  TRFCMessagePart *att = m->Structure()->Child(1);
  EXPECT_EQ(att->GetFileNameW(false, 0), u"R\u00e9sum\u00e9.bin");
  TMemoryStream dec;
  m->DecodePart(att, &dec);
  EXPECT_EQ(dec.DataString(), data);
}

TEST(MessageWriter, AsciiFileNameAndEncodingPrefix) {
  TWriterDir d;
  std::string path = d.Put("notes.txt", "line one\r\nline two\r\n");
  std::string bin = d.Put("x.dat", std::string("\0\0", 2));
  TComposed c(Crlf("To: b@y\nX-Pellam-Files: " + path + ", ?Q " + bin + "\n\nHi\n"), {});
  ASSERT_TRUE(c.Ok) << c.Out;
  EXPECT_NE(c.Out.find("Content-Type: text/plain;\r\n name=\"notes.txt\"\r\nContent-Disposition: attachment;\r\n filename=\"notes.txt\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\nline one\r\nline two\r\n\r\n--"),
            std::string::npos)
      << c.Out;
  EXPECT_NE(c.Out.find("name=\"x.dat\"\r\nContent-Disposition: attachment;\r\n filename=\"x.dat\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=00=00\r\n"),
            std::string::npos)
      << c.Out;
}

TEST(MessageWriter, BinaryAttachmentEncodingFollowsOptions) {
  TWriterDir d;
  std::string bin = d.Put("b.dat", std::string("\x00" "Cat", 4));
  const std::string text = Crlf("To: b@y\nX-Pellam-Files: " + bin + "\n\nHi\n");
  struct {
    TRFCMsgComposeOptions opt;
    std::string expect;
  } cases[] = {
      {{}, "Content-Transfer-Encoding: base64\r\n\r\nAENhdA==\r\n"},
      {{mcoEncodeQP}, "Content-Transfer-Encoding: quoted-printable\r\n\r\n=00Cat\r\n"},
      {{mcoEncodeUUE, mcoEncodeQP}, "Content-Transfer-Encoding: uuencode\r\n\r\nbegin 644 b.dat\r\n$`$-A=```\r\n`\r\nend\r\n"},
      {{mcoEncode8bit}, "Content-Type: application/octet-stream;\r\n name=\"b.dat\"\r\nContent-Disposition: attachment;\r\n filename=\"b.dat\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + std::string(1, '\0') + "Cat\r\n"},
  };
  for (auto &k : cases) {
    TComposed c(text, k.opt);
    EXPECT_NE(c.Out.find("name=\"b.dat\""), std::string::npos);
    EXPECT_NE(c.Out.find(k.expect), std::string::npos) << k.opt.Bits() << "\n" << c.Out;
  }
}

TEST(MessageWriter, MissingFilesAndForeignPrivateFields) {
  std::string text = Crlf("To: b@y\nX-Pellam-Files: /nonexistent/pellam/file.bin\n\nHi\n");
  TComposed strict(text, {});
  EXPECT_FALSE(strict.Ok);
  EXPECT_TRUE(strict.Out.empty());
  TComposed lenient(text, {mcoIgnoreErrors});
  EXPECT_TRUE(lenient.Ok);
  EXPECT_EQ(lenient.Out, Crlf("To: b@y\n\nHi\n"));

  // The private fields of a received message are dropped and never read.
  TWriterDir d;
  std::string secret = d.Put("secret.txt", "do not send");
  TComposed foreign(Crlf("To: b@y\nX-Pellam-Files: " + secret + "\nX-Content-File: " + secret + "\n\nHi\n"), {}, false);
  EXPECT_TRUE(foreign.Ok);
  EXPECT_EQ(foreign.Out, Crlf("To: b@y\n\nHi\n"));
}

TEST(MessageWriter, MultipartPartsAndBodyFiles) {
  TWriterDir d;
  std::string path = d.Put("body.txt", "from the file\r\n");
  std::string text = Crlf("To: b@y\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"BB\"\n\npreamble\n--BB\n"
                          "Content-Type: text/plain\n\none\n--BB\nContent-Type: text/plain\nX-Content-File: " +
                          path + "\n\n\n--BB--\nepilogue\n");
  TComposed c(text, {});
  ASSERT_TRUE(c.Ok);
  EXPECT_EQ(c.Out, Crlf("To: b@y\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"BB\"\n\n--BB\n"
                        "Content-Type: text/plain\n\none\n--BB\nContent-Type: text/plain\n"
                        "Content-Transfer-Encoding: 7bit\n\nfrom the file\n\n--BB--\n"));
}

TEST(MessageWriter, SignedBodyKeptAndDateRefresh) {
  std::string body = Crlf("--S\nContent-Type: text/plain\n\nsigned text \n--S\nContent-Type: application/pkcs7-signature\n\nAAAA\n--S--\n");
  std::string text = Crlf("To: b@y\nContent-Type: multipart/signed; boundary=S; protocol=\"application/pkcs7-signature\"\n\n") + body;
  TComposed c(text, {});
  ASSERT_TRUE(c.Ok);
  EXPECT_EQ(c.Out.substr(c.Out.find("\r\n\r\n") + 4), body);

  TComposed kept(Crlf("Date: Mon, 1 Jan 2001 00:00:00 +0000\nX-Pellam-Delay: 5\n\nx\n"), {});
  EXPECT_NE(kept.Out.find("Date: Mon, 1 Jan 2001"), std::string::npos);
  EXPECT_EQ(kept.Out.find("X-Pellam-Delay"), std::string::npos);
  TComposed refreshed(Crlf("Date: Mon, 1 Jan 2001 00:00:00 +0000\nX-Pellam-Delay: 5\n\nx\n"), {mcoCheckOutDate});
  EXPECT_EQ(refreshed.Out.find("2001"), std::string::npos);
  EXPECT_EQ(refreshed.Out.rfind("Date: ", 0), 0u);
  TComposed after(Crlf("X-Pellam-Delay-Event: e\nDate: Mon, 1 Jan 2001 00:00:00 +0000\n\nx\n"), {});
  EXPECT_EQ(after.Out.find("2001"), std::string::npos);
}

TEST(MessageWriter, QuotedPrintableLines) {
  struct {
    std::string in, out;
  } cases[] = {
      {"From here", "From=20here"},
      {"a \r\nb", "a=20\r\nb"},
      {"\r\nx", "=0D=0Ax"},
      {std::string(100, 'a'), std::string(75, 'a') + "=\r\n" + std::string(25, 'a')},
      {"a=b\x01\xe9", "a=3Db=01=E9"},
      {"x\ry", "x=0D=79"},
  };
  for (auto &k : cases) EXPECT_EQ(Enc(mime_hash::QUOTED_PRINTABLE, k.in), k.out) << k.in;
  EXPECT_EQ(Enc(mime_hash::QUOTED_PRINTABLE, "z", true), "z\r\n");
}

TEST(MessageWriter, OtherEncodings) {
  EXPECT_EQ(Enc(mime_hash::BASE64, "hello", true), "aGVsbG8=\r\n");
  EXPECT_EQ(Enc(mime_hash::BIT7, "abc", true), "abc\r\n");
  EXPECT_EQ(Enc(mime_hash::BIT7, "", true), "");
  std::string uu = Enc(mime_hash::UUE, "Cat", true, u"c.txt");
  EXPECT_EQ(uu, "begin 644 c.txt\r\n#0V%T\r\n`\r\nend\r\n");
  EXPECT_TRUE(EncodeTransferEncoding(mime_hash::BASE64, nullptr, nullptr, true, {}));
}

TEST(MessageWriter, DetectTransferEncoding) {
  std::string late(5000, 'a');
  late[10] = '\0';
  late[4500] = '\xe9';
  TMemoryStream s1(late), s2(std::string("caf\xe9\r\n\ttab")), s3(std::string("plain\r\n")), s4;
  EXPECT_EQ(DetectTransferEncoding(&s1), mime_hash::BINARY);
  EXPECT_EQ(DetectTransferEncoding(&s2), mime_hash::BIT8);
  EXPECT_EQ(DetectTransferEncoding(&s3), mime_hash::BIT7);
  EXPECT_EQ(DetectTransferEncoding(&s4), mime_hash::BIT7);
  EXPECT_EQ(DetectTransferEncoding(nullptr), mime_hash::BIT7);
  EXPECT_EQ(s2.GetPosition(), 0);
  std::string later(9000, 'b');
  later[100] = '\xe9';
  later[8500] = '\x01';
  TMemoryStream s5(later);
  EXPECT_EQ(DetectTransferEncoding(&s5), mime_hash::BINARY);
}

TEST(MessageWriter, FoldedHeader) {
  std::string v = "Subject:";
  while (v.size() < 100) v += " word";
  v.resize(100);
  TMemoryStream o;
  WriteFoldedHeader(v + "\r\n\r\n", o);
  std::string out = o.DataString();
  std::size_t cut = out.find("\r\n");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_LE(cut, 76u);
  EXPECT_EQ(out[cut + 2], ' ');
  EXPECT_EQ(out.substr(0, cut) + out.substr(cut + 2, out.size() - cut - 4), v);
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);

  TMemoryStream e, l;
  WriteFoldedHeader("\r\n", e);
  EXPECT_EQ(e.DataString(), "\r\n");
  std::string longword(90, 'x');
  WriteFoldedHeader("A: " + longword + " tail", l);
  // The only blank in reach is the one after the name: the line breaks there.
  EXPECT_EQ(l.DataString(), "A:\r\n " + longword + "\r\n tail\r\n");
}

TEST(MessageWriter, ReplacePartEncodesWithPartEncoding) {
  TRFCMessagePart p;
  p.fEncodingID = mime_hash::BASE64;
  TMemoryStream m(std::string("hello"));
  m.Seek(3, soBeginning);
  TRFCReplacePartObject r(&p, &m, true);
  EXPECT_EQ(r.M->DataString(), "aGVsbG8=\r\n");
  EXPECT_EQ(DefaultEncodingForOptions({}), mime_hash::BASE64);
  EXPECT_EQ(DefaultEncodingForOptions({mcoEncodeQP, mcoEncode8bit}), mime_hash::QUOTED_PRINTABLE);
  EXPECT_EQ(DefaultEncodingForOptions({mcoEncodeUUE, mcoEncodeQP}), mime_hash::UUE);
  EXPECT_EQ(DefaultEncodingForOptions({mcoEncode8bit}), mime_hash::BIT8);
  EXPECT_EQ(HeaderEncodingForOptions({mcoEncode64, mco8bitHeader}), hemBase64);
  EXPECT_EQ(HeaderEncodingForOptions({mco8bitHeader}), hemConversionOnly);
}

}  // namespace
