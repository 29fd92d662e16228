/*
 * Turns FETCH text into tokens with the response reader, builds TImapMessage from them and checks
 * what comes out: part numbers, required and optional parts, partial sizes, the skeleton, and the
 * local record with its flags, addresses and dates. Structure makes a sized message from a body
 * structure, and PartsOf flattens its part tree into one comparable string. HasOptionalParts runs
 * before PartsOf and WriteSkeleton, since it settles which parts are required. The date test
 * replaces the UTC clock while it runs.
 */
#include "imap/imap_msg_record.h"

#include <gtest/gtest.h>

#include "imap/imap_folder_responses.h"
#include "model/message_record.h"

namespace {

// Lets unique_ptr release a record through its own Free() instead of delete, also when an ASSERT
// leaves the test early.
struct TFreeMsg {
  void operator()(TMailMessage *M) const { M->Free(); }
};

// The FETCH attribute list of one untagged FETCH line.
std::unique_ptr<TImapTokenList> ReadFetch(const std::string &Attrs) {
  TImapBufferSource src("* 1 FETCH (" + Attrs + ")\r\n");
  TImapResponseReader reader(src);
  return reader.ReadResponse(nullptr);
}

// In the answer "* 1 FETCH (...)" the items are "*", "1", "FETCH" and the list, hence index 3. The
// list alternates names and values, so the loop steps by two, and a trailing name without a value
// is never matched. The result points into R, which must outlive it.
const TImapAnswerToken *Attr(const TImapTokenList &R, const std::string &Name) {
  const TImapAnswerToken *l = R.GetSubItem(3);
  for (int i = 0; l && i + 1 < l->GetCount(); i += 2)
    if (l->GetSubStringA(i) == Name) return l->GetSubItem(i + 1);
  return nullptr;
}

// The size is set here because HasOptionalParts starts from it when it works out the partial size.
// A failed read is reported but still yields a message, only without a structure.
std::unique_ptr<TImapMessage> Structure(const std::string &BS, std::int64_t Size) {
  auto r = ReadFetch("BODYSTRUCTURE " + BS);
  EXPECT_TRUE(r);
  auto m = std::make_unique<TImapMessage>();
  m->SetSize(Size);
  if (r && Attr(*r, "BODYSTRUCTURE")) m->AddStructure(*Attr(*r, "BODYSTRUCTURE"));
  return m;
}

// "specifier type required" of every part in part-number order.
std::string PartsOf(TImapMessage &M) {
  // A root multipart has an empty specifier, so its entry starts with a blank, as in "
  // MULTIPART/MIXED opt". The walk goes down before it goes sideways: 1, 1.1, 1.2, 2.
  std::string r;
  M.StructRoot();
  do {
    if (!r.empty()) r += " | ";
    r += M.GetStructStr(imsp::Specifier) + " " + M.GetStructStr(imsp::FullType) + " " +
         (M.GetStructBool(imsp::Required) ? "req" : "opt");
  } while (M.StructNext());
  return r;
}

// One row of the classification table. The outermost parentheses of each BodyStructure literal
// belong to the raw string delimiter and are not part of the IMAP text.
struct TStructCase {
  const char *Name;
  const char *BodyStructure;
  std::int64_t Size;
  const char *Parts;
  bool Optional;
  // Message size less the optional leaves: 3000 - 700 = 2300 for the related row, where the PNG
  // stays required because of its content id. With a 900 byte video in a 100 byte message the
  // result would be -800, so the full 100 is expected although a part is optional.
  std::int64_t PartialSize;
  // Attachments does not follow from Optional: a named root image counts as an attachment yet is
  // required, while the unnamed audio part is optional and does not count.
  bool Attachments, Signed;
};

TEST(ImapMsgRecord, StructureTablesClassifyPartsForPartialDownload) {
  const TStructCase cases[] = {
      {"alternative of plain and html",
       R"((("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "7BIT" 10 1)("TEXT" "HTML" ("CHARSET" "utf-8") NIL NIL "7BIT" 20 1) "ALTERNATIVE"))",
       400, " MULTIPART/ALTERNATIVE req | 1 TEXT/PLAIN req | 2 TEXT/HTML req", false, 400, false, false},
      {"mixed with a pdf",
       R"((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 10 1)("APPLICATION" "PDF" ("NAME" "a.pdf") NIL NIL "BASE64" 20480 NIL ("ATTACHMENT" ("FILENAME" "a.pdf"))) "MIXED" ("BOUNDARY" "b1")))",
       30000, " MULTIPART/MIXED opt | 1 TEXT/PLAIN req | 2 APPLICATION/PDF opt", true, 30000 - 20480, true, false},
      {"signed is kept whole",
       R"((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 10 1)("APPLICATION" "PKCS7-SIGNATURE" ("NAME" "smime.p7s") NIL NIL "BASE64" 3000) "SIGNED"))",
       5000, " MULTIPART/SIGNED req | 1 TEXT/PLAIN req | 2 APPLICATION/PKCS7-SIGNATURE req", false, 5000, true, true},
      {"inline image with content id",
       R"((("TEXT" "HTML" NIL NIL NIL "7BIT" 10 1)("IMAGE" "PNG" NIL "<img1>" NIL "BASE64" 900)("IMAGE" "GIF" NIL NIL NIL "BASE64" 700) "RELATED"))",
       3000, " MULTIPART/RELATED opt | 1 TEXT/HTML req | 2 IMAGE/PNG req | 3 IMAGE/GIF opt", true, 2300, false, false},
      {"root image", R"(("IMAGE" "JPEG" NIL NIL NIL "BASE64" 5000))", 5200, "1 IMAGE/JPEG req", false, 5200, false,
       false},
      {"named root image", R"(("IMAGE" "JPEG" ("NAME" "p.jpg") NIL NIL "BASE64" 5000))", 5200, "1 IMAGE/JPEG req",
       false, 5200, true, false},
      {"named root text", R"(("TEXT" "PLAIN" ("NAME" "a.txt") NIL NIL "7BIT" 50 2))", 60, "1 TEXT/PLAIN req", false,
       60, false, false},
      {"digest parts default to messages",
       R"(((NIL NIL NIL NIL NIL "7BIT" 100 NIL NIL 4)(NIL NIL NIL NIL NIL "7BIT" 120 NIL NIL 5) "DIGEST"))", 500,
       " MULTIPART/DIGEST req | 1 MESSAGE/RFC822 req | 2 MESSAGE/RFC822 req", false, 500, true, false},
      {"nested mixed numbering",
       R"(((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 1 1)("TEXT" "HTML" NIL NIL NIL "7BIT" 1 1) "ALTERNATIVE")("AUDIO" "MPEG" NIL NIL NIL "BASE64" 50) "MIXED"))",
       200, " MULTIPART/MIXED opt | 1 MULTIPART/ALTERNATIVE req | 1.1 TEXT/PLAIN req | 1.2 TEXT/HTML req | 2 AUDIO/MPEG opt",
       true, 150, false, false},
      {"a size larger than the message", R"((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 1 1)("VIDEO" "MP4" NIL NIL NIL "BASE64" 900) "MIXED"))",
       100, " MULTIPART/MIXED opt | 1 TEXT/PLAIN req | 2 VIDEO/MP4 opt", true, 100, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto m = Structure(c.BodyStructure, c.Size);
    // No row expects -1, so a call that leaves the output unset fails the comparison.
    std::int64_t partial = -1;
    EXPECT_EQ(m->HasOptionalParts(partial), c.Optional);
    EXPECT_EQ(partial, c.PartialSize);
    // In these rows a multipart with an optional child is itself "opt", while a sibling branch
    // keeps its own state: the nested alternative stays "req" beside the optional audio part.
    EXPECT_EQ(PartsOf(*m), c.Parts);
    EXPECT_EQ(m->Has(imvAttachments), c.Attachments);
    EXPECT_EQ(m->Has(imvSigned), c.Signed);
  }
}

TEST(ImapMsgRecord, SkeletonMarksThePartLeftOnTheServer) {
  auto m = Structure(
      R"((("TEXT" "PLAIN" ("CHARSET" "us-ascii") NIL NIL "7BIT" 10 1)("APPLICATION" "PDF" ("NAME" "a.pdf") NIL NIL "BASE64" 20480 NIL ("ATTACHMENT" ("FILENAME" "a.pdf"))) "MIXED" ("BOUNDARY" "b1")))",
      30000);
  // Value 17 is the envelope subject; it is set directly because this message is built without an
  // ENVELOPE.
  m->SetValue(17, "Report");
  std::int64_t partial;
  ASSERT_TRUE(m->HasOptionalParts(partial));
  TMemoryStream s;
  m->WriteSkeleton(s);
  // The length is passed explicitly because the stream's memory is not a terminated string.
  std::string text(static_cast<const char *>(s.Memory()), static_cast<std::size_t>(s.GetSize()));
  EXPECT_NE(text.find("Subject: Report\r\nMIME-Version: 1.0\r\nContent-Type: MULTIPART/MIXED; boundary=\"b1\"\r\n"),
            std::string::npos)
      << text;
  // The optional PDF keeps its type, encoding and disposition lines, and the size from the
  // structure, 20480, goes into the extra header.
  EXPECT_NE(text.find("\r\n--b1\r\nContent-Type: APPLICATION/PDF; name=\"a.pdf\"\r\nContent-Transfer-Encoding: BASE64\r\n"
                      "Content-Disposition: ATTACHMENT; filename=\"a.pdf\"\r\nX-IMAP-Size: 20480/0\r\n"),
            std::string::npos)
      << text;
  // The text part of 10 bytes is required, so it is downloaded and must not get a size line.
  EXPECT_EQ(text.find("X-IMAP-Size: 10/"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n--b1--\r\n"), std::string::npos);
}

TEST(ImapMsgRecord, DeepOrWideStructuresBecomeOneOpaqueRequiredPart) {
  std::string deep = R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 1 1))";
  // Each pass wraps the structure in one more multipart, giving 34 levels around the text leaf
  // against a limit of 32.
  for (int i = 0; i < kMaxImapStructDepth + 2; ++i) deep = "(" + deep + " \"MIXED\")";
  std::string wide = "(";
  // 1001 sibling leaves exceed the part limit of 1000 although the nesting is shallow, so the two
  // bounds are tested separately.
  for (int i = 0; i < kMaxImapStructParts + 1; ++i) wide += R"(("IMAGE" "GIF" NIL NIL NIL "BASE64" 10))";
  wide += " \"MIXED\")";
  for (const std::string &bs : {deep, wide}) {
    auto m = Structure(bs, 7777);
    std::int64_t partial;
    EXPECT_FALSE(m->HasOptionalParts(partial));
    // Nothing may be left on the server for an opaque structure, so the partial size equals the
    // whole message.
    EXPECT_EQ(partial, 7777);
    EXPECT_TRUE(m->StructureTooComplex());
    // The parts parsed before the limit was hit must be gone too; a single part with specifier 1
    // remains.
    EXPECT_EQ(PartsOf(*m), "1 APPLICATION/OCTET-STREAM req");
  }
}

TEST(ImapMsgRecord, FurtherParametersStopAtTheirBlock) {
  std::string params;
  // Sends 55 parameters where 50 are kept. The parameters of part P start at P x 400 + 300 and the
  // next part begins at (P + 1) x 400, so for part 1 they must stay within 700 to 799.
  for (int i = 0; i < imsp::MaxFurtherParams + 5; ++i) params += "\"P" + std::to_string(i) + "\" \"v\" ";
  auto m = Structure(R"((("APPLICATION" "X" ()" + params + R"() NIL NIL "BASE64" 10)("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1) "MIXED"))", 100);
  ASSERT_TRUE(m->SeekPart("1"));
  EXPECT_EQ(m->GetStructInt(imsp::ParamCount), imsp::MaxFurtherParams);
  ASSERT_TRUE(m->SeekPart("2"));
  // Type and size of the second part would be the values damaged if the first part's parameters
  // ran on into its block.
  EXPECT_EQ(m->GetStructStr(imsp::FullType), "TEXT/PLAIN");
  EXPECT_EQ(m->GetStructInt(imsp::Size), 5);
}

TEST(ImapMsgRecord, EnvelopeAndFlagsFillTheLocalRecord) {
  auto r = ReadFetch(
      R"(UID 42 RFC822.SIZE 1234 FLAGS (\Seen \Recent \Flagged CG0000000A $Label1) ENVELOPE ("Mon, 7 Feb 1994 21:52:25 -0800" "Hello" (("\"Fred Foo\"" NIL "fred" "example.org")) NIL NIL ((NIL NIL "" "host.example")("Ann" NIL "ann" "example.com")) NIL NIL "<parent@x>" "<id1@x>"))");
  ASSERT_TRUE(r);
  TImapMessage m;
  m.SetUID(static_cast<std::uint32_t>(Attr(*r, "UID")->GetNumber()));
  m.SetSize(Attr(*r, "RFC822.SIZE")->GetNumber());
  m.AddFlags(*Attr(*r, "FLAGS"));
  m.AddEnvelope(*Attr(*r, "ENVELOPE"));
  // Keywords without a backslash are kept as text, the colour keyword included; \Recent shows up
  // neither here nor in the standard flags.
  EXPECT_EQ(m.Value(2), "CG0000000A $Label1");
  // The eight digits are hexadecimal: 0000000A is 10.
  EXPECT_EQ(m.Colour(), 10u);
  EXPECT_EQ(m.StdFlagsValue(), mmflag::Read | mmflag::Flagged);
  // The first recipient has an empty mailbox name, for which "postmaster" is filled in. Value 11
  // holds full addresses, while value 41 holds the name where there is one and the address
  // otherwise.
  EXPECT_EQ(m.Value(11), "postmaster@host.example, Ann <ann@example.com>");
  EXPECT_EQ(m.Value(41), "postmaster@host.example, Ann");
  // The quotes that were part of the sender's name in the envelope are removed for display.
  EXPECT_EQ(m.Value(40), "Fred Foo");
  EXPECT_TRUE(m.Has(imvEnvelopeDate));
  std::unique_ptr<TMailMessage, TFreeMsg> mm(m.MakeMailMessage(nullptr));
  // Remote is not among the server's flags; MakeMailMessage adds it because the content is still
  // on the server.
  EXPECT_EQ(mm->BaseFlags(), mmflag::Read | mmflag::Flagged | mmflag::Remote);
  EXPECT_EQ(mm->ServerDwordUID(), 42u);
  EXPECT_EQ(mm->ID(), "<id1@x>");
  EXPECT_EQ(mm->Ref(), "<parent@x>");
  EXPECT_EQ(mm->FromAddr(), "fred@example.org");
  EXPECT_EQ(mm->xColor(), 10u);
}

// A record made from a fetched body structure is marked signed or encrypted
// as the same message stored whole (UnixMsgBaseTest has the stored side).
TEST(ImapMsgRecord, TheRecordIsMarkedSignedOrEncryptedByTheContentTypesOfTheStructure) {
  // For PKCS7-MIME the SMIME-TYPE parameter decides: signed-data in any letter case means signed,
  // certs-only means neither, and a missing type counts as encrypted. The last row shows that a
  // nested part marks the whole message.
  const struct {
    const char *Name, *BodyStructure;
    bool Signed, Encrypted;
  } cases[] = {
      {"plain", R"(("TEXT" "PLAIN" ("CHARSET" "us-ascii") NIL NIL "7BIT" 10 1 NIL NIL NIL NIL))", false, false},
      {"PGP/MIME signed",
       R"((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 10 1 NIL NIL NIL NIL)("APPLICATION" "PGP-SIGNATURE" NIL NIL NIL "7BIT" 100 NIL NIL NIL NIL) "SIGNED" ("PROTOCOL" "application/pgp-signature" "BOUNDARY" "b") NIL NIL NIL))",
       true, false},
      {"PGP/MIME encrypted",
       R"((("APPLICATION" "PGP-ENCRYPTED" NIL NIL NIL "7BIT" 10 NIL NIL NIL NIL)("APPLICATION" "OCTET-STREAM" NIL NIL NIL "7BIT" 100 NIL NIL NIL NIL) "ENCRYPTED" ("PROTOCOL" "application/pgp-encrypted" "BOUNDARY" "b") NIL NIL NIL))",
       false, true},
      {"S/MIME enveloped",
       R"(("APPLICATION" "PKCS7-MIME" ("SMIME-TYPE" "enveloped-data" "NAME" "smime.p7m") NIL NIL "BASE64" 1000 NIL NIL NIL NIL))",
       false, true},
      {"S/MIME without a type",
       R"(("APPLICATION" "X-PKCS7-MIME" ("NAME" "smime.p7m") NIL NIL "BASE64" 1000 NIL NIL NIL NIL))", false, true},
      {"S/MIME keys only",
       R"(("APPLICATION" "PKCS7-MIME" ("SMIME-TYPE" "certs-only" "NAME" "smime.p7c") NIL NIL "BASE64" 1000 NIL NIL NIL NIL))",
       false, false},
      {"S/MIME opaque-signed",
       R"(("APPLICATION" "PKCS7-MIME" ("SMIME-TYPE" "Signed-Data" "NAME" "smime.p7m") NIL NIL "BASE64" 1000 NIL NIL NIL NIL))",
       true, false},
      {"S/MIME enveloped inside a mixed part",
       R"((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 10 1 NIL NIL NIL NIL)("APPLICATION" "PKCS7-MIME" ("SMIME-TYPE" "enveloped-data") NIL NIL "BASE64" 1000 NIL NIL NIL NIL) "MIXED" ("BOUNDARY" "b") NIL NIL NIL))",
       false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto m = Structure(c.BodyStructure, 2000);
    ASSERT_TRUE(m->Has(imvStructure));
    std::unique_ptr<TMailMessage, TFreeMsg> mm(m->MakeMailMessage(nullptr));
    // Despite their names, both getters also cover PGP/MIME, as the SIGNED and ENCRYPTED multipart
    // rows expect.
    EXPECT_EQ(mm->HasPKCS7Sig(), c.Signed);
    EXPECT_EQ(mm->HasPKCS7Enc(), c.Encrypted);
  }
}

TFileTime FixedNow() {
  TFileTime t = 0;
  SystemTimeToFileTime({2026, 3, 0, 4, 5, 6, 7, 0}, t);
  return t;
}

// A UTC date-time value of the fields.
TDateTime Utc(int Y, int Mo, int D, int H, int Mi, int S) {
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(Y);
  st.wMonth = static_cast<std::uint16_t>(Mo);
  st.wDay = static_cast<std::uint16_t>(D);
  st.wHour = static_cast<std::uint16_t>(H);
  st.wMinute = static_cast<std::uint16_t>(Mi);
  st.wSecond = static_cast<std::uint16_t>(S);
  return SystemTimeToDateTime(st);
}

TEST(ImapMsgRecord, TheRecordTakesTheEnvelopeDateAndTheServersArrival) {
  // Needed before any record is made, since the row without dates expects the current time and can
  // only be compared with a fixed one.
  SetUtcClock(FixedNow);
  const TDateTime now = FileTimeToDateTime(FixedNow());
  const std::string env = R"(ENVELOPE ("Mon, 7 Feb 1994 21:52:25 -0800" "Hi" NIL NIL NIL NIL NIL NIL NIL "<a@x>"))";
  const std::string noDate = R"(ENVELOPE (NIL "Hi" NIL NIL NIL NIL NIL NIL NIL "<a@x>"))";
  struct TCase {
    const char *Name;
    std::string Attrs;
    TDateTime Date, Received;
  } cases[] = {
      {"both", "UID 1 INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" " + env, Utc(1994, 2, 8, 5, 52, 25),
       Utc(1996, 7, 17, 9, 44, 25)},
      {"space-padded day, eastern zone", "UID 1 INTERNALDATE \" 8-Feb-1994 07:30:00 +0530\" " + env,
       Utc(1994, 2, 8, 5, 52, 25), Utc(1994, 2, 8, 2, 0, 0)},
      {"no internal date: received is the message's date", "UID 1 " + env, Utc(1994, 2, 8, 5, 52, 25),
       Utc(1994, 2, 8, 5, 52, 25)},
      {"a malformed internal date counts as none", "UID 1 INTERNALDATE \"17-Jly-1996 02:44:25 -0700\" " + env,
       Utc(1994, 2, 8, 5, 52, 25), Utc(1994, 2, 8, 5, 52, 25)},
      {"no envelope date: the arrival stands in", "UID 1 INTERNALDATE \"17-Jul-1996 02:44:25 +0000\" " + noDate,
       Utc(1996, 7, 17, 2, 44, 25), Utc(1996, 7, 17, 2, 44, 25)},
      {"neither: now, never the epoch", "UID 1 " + noDate, now, now},
  };
  for (const TCase &c : cases) {
    TImapBufferSource src("* 1 FETCH (" + c.Attrs + ")\r\n");
    TImapResponseReader reader(src);
    auto r = reader.ReadResponse(nullptr);
    ASSERT_TRUE(r) << c.Name;
    auto m = ImapMessageFromFetch(*r);
    ASSERT_TRUE(m) << c.Name;
    std::unique_ptr<TMailMessage, TFreeMsg> mm(m->MakeMailMessage(nullptr));
    // The dates are floating-point values, so a small tolerance absorbs conversion rounding.
    EXPECT_NEAR(mm->_DateUTC, c.Date, 1e-6) << c.Name;
    EXPECT_NEAR(mm->_RcvDateUTC, c.Received, 1e-6) << c.Name;
  }
  // Takes FixedNow out again so that later tests in the same process do not inherit it.
  SetUtcClock(nullptr);
}

TEST(ImapMsgRecord, ColourKeywordsNeedExactlyEightHexDigits) {
  // Digits may be in either case but the prefix must be upper case; seven digits, nine digits and
  // a non-hexadecimal digit are refused.
  const std::pair<const char *, bool> cases[] = {
      {"CG0000000A", true}, {"CG0000000a", true}, {"CG000000A", false}, {"CG0000000AB", false},
      {"cg0000000A", false}, {"CG0000000G", false}};
  for (auto [k, ok] : cases) {
    std::uint32_t g = 0;
    EXPECT_EQ(ParseImapColourKeyword(k, g), ok) << k;
  }
  EXPECT_EQ(ImapColourKeyword(10), "CG0000000A");
}

}  // namespace
