/*
 * Checks the attachment model through small parts built in memory, from the child tree and value
 * lookups to MIME writing, text and HTML conversion, icons and time text. Tables of cases build a
 * fresh part or stream per row, so that what one row stores cannot reach the next. Several getters
 * change the part they are asked about: choosing a transfer encoding stores it, and building HTML
 * marks the part as searched, so the order of calls on one object matters. The hooks of
 * AttachServices() are shared by the whole process; a test that replaces them first saves the
 * struct and puts it back at its end.
 */
#include "model/attachments.h"

#include <gtest/gtest.h>

#include "foundation/content_types.h"
#include "foundation/date_time.h"
#include "platform/utf.h"
#include "foundation/messages.h"
#include "model/attachment_storage.h"
#include "msgformat/charset_registry.h"
#include "msgformat/header_encoding.h"
#include "msgformat/header_names.h"

namespace {

// Gives the attachment a new memory stream and keeps no pointer to it, so the attachment is its
// only holder. Data is a std::string rather than a C string so that a case can carry zero bytes.
std::unique_ptr<TAttachRawStream> RawOf(const std::string &Data) {
  return std::make_unique<TAttachRawStream>(new TMemoryStream(Data), true);
}

// The smallest security object that can be created: the overrides are empty because the tests only
// count such objects and run no command on them.
class TBareSecurity : public TMailSecurityObject {
public:
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *) override {}
};

}  // namespace

// Covers index clamping, back pointers to the owner and the two ways a child can leave its node.
TEST(AttachmentTree, InsertClampsAndDeleteKeepsOrHandsOver) {
  TTreeDataContainer Node;
  EXPECT_EQ(Node.PartCount(), 0);
  EXPECT_EQ(Node.GetPart(0), nullptr);
  auto A = RawOf("a"), B = RawOf("b"), C = RawOf("c"), D = RawOf("d");
  // The plain pointers have to be taken before the moves, since each unique_ptr is empty once its
  // part has been handed to the node.
  TAttach *pa = A.get(), *pb = B.get(), *pc = C.get(), *pd = D.get();
  EXPECT_EQ(Node.AddPart(std::move(A)), 0);
  EXPECT_EQ(Node.AddPart(std::move(B)), 1);
  // With a, b in place, -5 is clamped to 0 and gives c, a, b; 99 is then clamped to the count, 3,
  // and gives c, a, b, d.
  EXPECT_EQ(Node.InsertPart(-5, std::move(C)), 0);
  EXPECT_EQ(Node.InsertPart(99, std::move(D)), 3);
  ASSERT_EQ(Node.PartCount(), 4);
  EXPECT_EQ(Node.GetPart(0), pc);
  EXPECT_EQ(Node.GetPart(1), pa);
  EXPECT_EQ(Node.GetPart(2), pb);
  EXPECT_EQ(Node.GetPart(3), pd);
  EXPECT_EQ(Node.GetPart(4), nullptr);
  EXPECT_EQ(Node.GetPart(-1), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Node.GetPart(i)->Owner(), &Node);

  // Kept until the node goes: the part stays usable.
  EXPECT_EQ(Node.DeletePart(pa, true), nullptr);
  EXPECT_EQ(Node.PartCount(), 3);
  EXPECT_EQ(pa->RawSourceA(), "a");
  // Handed over: the caller owns it.
  std::unique_ptr<TAttach> Mine = Node.DeletePart(pb, false);
  // Mine keeps b alive, so passing pb again below uses a valid pointer that simply is no longer
  // among the children.
  EXPECT_EQ(Mine.get(), pb);
  EXPECT_EQ(Node.PartCount(), 2);
  // Not a child: nothing happens.
  EXPECT_EQ(Node.DeletePart(pb, true), nullptr);
  EXPECT_EQ(Node.PartCount(), 2);

  Node.AddSecurityObject(std::make_unique<TBareSecurity>());
  // A null object is dropped instead of stored, which is why the size below is 1 and not 2.
  Node.AddSecurityObject(nullptr);
  EXPECT_EQ(Node.SecurityData.size(), 1u);
}

// Item fills the part's header items and Own goes through the setters. Only an enclosing pair of
// brackets is removed, after outer blanks are dropped: a lone "<" stays, and "<>" becomes empty.
TEST(Attachments, IdentifiersLoseTheirAngleBrackets) {
  struct Case {
    std::string Item;
    std::u16string Own, Expected;
  } Cases[] = {
      {"<part1@example.org>", u"", u"part1@example.org"},
      {"  <part1@example.org>  ", u"", u"part1@example.org"},
      {"<", u"", u"<"},
      {"plain", u"", u"plain"},
      {"<item@x>", u"<own@y>", u"own@y"},
      {"", u"<>", u""},
  };
  for (const auto &C : Cases) {
    TAttachRawStream A;
    A.SetAStr(part_item::ContentID, C.Item);
    A.SetAStr(part_item::ContentLocation, C.Item);
    // An empty Own skips the setters, so the getters have to fall back to the header item; where
    // both are set, as with item@x and own@y, the part's own value wins.
    if (!C.Own.empty()) {
      A.SetCID(C.Own);
      A.SetCLID(C.Own);
    }
    EXPECT_EQ(A.GetCID(), C.Expected) << C.Item;
    EXPECT_EQ(A.GetCLID(), C.Expected) << C.Item;
  }
}

// The two lookups differ on purpose in the table: "x-binhex" and "x-yenc" are known when updating
// but give dteNone in the loader, and an unknown token becomes binary in one and dteNone in the
// other.
TEST(Attachments, EncodingNamesBothWays) {
  struct Case {
    const char *Name;
    TDataEncoding Update, Loader;
  } Cases[] = {
      {"quoted-printable", dteQuoted, dteQuoted}, {"x-uuencode", dteUUE, dteUUE}, {"UUE", dteUUE, dteUUE},
      {"x-uue", dteUUE, dteUUE},                  {"uucode", dteUUE, dteUUE},     {"base64", dteBase64, dteBase64},
      {"7bit", dte7Bit, dte7Bit},                 {"binhex", dteBinHex, dteBinHex}, {"x-binhex", dteBinHex, dteNone},
      {"yenc", dteYenc, dteYenc},                 {"x-yenc", dteYenc, dteNone},   {"8bit", dteBinary, dteBinary},
      {"binary", dteBinary, dteBinary},           {"x-token", dteBinary, dteNone},
  };
  for (const auto &C : Cases) {
    std::uint32_t H = HeaderNameHash(C.Name);
    EXPECT_EQ(UpdateEncodingOfHash(H), C.Update) << C.Name;
    EXPECT_EQ(DataEncodingOfHash(H), C.Loader) << C.Name;
    TAttachRawStream A;
    A.UpdateEncoding(H);
    EXPECT_EQ(A.GetEncoding(), C.Update) << C.Name;
  }
  EXPECT_EQ(EncodingNameHashOf(dteUUE), HeaderNameHash("UUE"));
  EXPECT_EQ(EncodingNameHashOf(dteQuoted), HeaderNameHash("QUOTED-PRINTABLE"));
  // dteNone and dteBinary share one name, so the way back from that name gives dteBinary and the
  // difference is lost.
  EXPECT_EQ(EncodingNameHashOf(dteNone), HeaderNameHash("BINARY"));
  EXPECT_EQ(EncodingNameHashOf(dteBinary), HeaderNameHash("BINARY"));
}

TEST(Attachments, RemoteSizesAndEstimatedSizeTexts) {
  TAttachEncodedStream Remote(nullptr, false);
  // The size is the number before the slash and counts encoded bytes. As base64 it is scaled by
  // three quarters, 3000 * 3 / 4 = 2250; as quoted-printable it is taken unchanged.
  Remote.SetAStr(part_item::RemoteSize, "3000/BODY[2]");
  Remote.SetEncoding(dteBase64);
  EXPECT_TRUE(Remote.IsRemote());
  EXPECT_EQ(Remote.Size(), 2250);
  Remote.SetEncoding(dteQuoted);
  EXPECT_EQ(Remote.Size(), 3000);
  // Not a number, or too large to be one: no size.
  for (const char *D : {"abc/1", "/1", "99999999999999999999999999/1", "-5/1"}) {
    // The encoding is still quoted-printable here, so a number that was wrongly accepted would
    // show up unscaled. The row "-5/1" shows that a negative number counts as no size too.
    Remote.SetAStr(part_item::RemoteSize, D);
    EXPECT_EQ(Remote.Size(), 0) << D;
  }

  // Each example rounds down, not to the nearest: 99 gives 90. More digits are cleared as the
  // number grows: none of one, one of two, two of four, three of six.
  EXPECT_EQ(RoundEstimatedSize(123456), 123000);
  EXPECT_EQ(RoundEstimatedSize(99), 90);
  EXPECT_EQ(RoundEstimatedSize(5), 5);
  EXPECT_EQ(RoundEstimatedSize(5325), 5300);
  TAttachEncodedStream Est(nullptr, false);
  Est.SetInt64(attach_id::DecodedSize, 123456);
  EXPECT_FALSE(Est.SizeIsExact());
  // 123456 is first rounded to 123000, and 123000 / 1024 is about 120.1, hence 120 KB behind the
  // "~".
  EXPECT_EQ(Est.GetSizeStrW(), u"~120 KB");

  // 1023 is the last size below one kilobyte, so the text still counts bytes, with a thousands
  // separator.
  auto Exact = RawOf(std::string(1023, 'x'));
  EXPECT_TRUE(Exact->SizeIsExact());
  EXPECT_EQ(Exact->GetSizeStrW(), u"1,023 bytes");
  TAttachRawStream NoStream;
  // A part without a stream has an empty size text, not "0 bytes".
  EXPECT_EQ(NoStream.GetSizeStrW(), u"");
  EXPECT_EQ(NoStream.Size(), 0);
}

TEST(Attachments, DisplayNameShowsNameOriginalAndSize) {
  // The blanks around the name are gone in the result, and no original name appears because none
  // that differs was given.
  auto A = RawOf("12345");
  A->SetFileNameW(u"  report.txt ");
  EXPECT_EQ(A->GetDisplayNameW(), u"report.txt 5 bytes");
}

// In these rows an overlong line, a line starting with "From " and a trailing blank lead to
// quoted-printable, while an 8-bit byte or a zero byte leads to base64. Plain short lines need no
// header line and leave the encoding at dteNone. The zero-byte row passes its length, 8, because
// the literal would otherwise end at the zero.
TEST(Attachments, TransferEncodingIsChosenFromTheData) {
  struct Case {
    std::string Data;
    const char *Expected;
    TDataEncoding After;
  } Cases[] = {
      {std::string(1200, 'a'), "Content-transfer-encoding: quoted-printable\r\n", dteQuoted},
      {"caf\xE9\r\n", "Content-transfer-encoding: base64\r\n", dteBase64},
      {"short line\r\nanother\r\n", "", dteNone},
      {"From here\r\n", "Content-transfer-encoding: quoted-printable\r\n", dteQuoted},
      {"trailing blank \r\n", "Content-transfer-encoding: quoted-printable\r\n", dteQuoted},
      {std::string("nul\0byte", 8), "Content-transfer-encoding: base64\r\n", dteBase64},
  };
  for (const auto &C : Cases) {
    auto A = RawOf(C.Data);
    EXPECT_EQ(A->GetMIMEEncodingStr(), C.Expected) << C.Data.substr(0, 20);
    // Asking for the line also stores the choice in the part, so a later call or a writer sees the
    // same encoding.
    EXPECT_EQ(A->GetEncoding(), C.After);
  }
  // A set encoding is kept; a message part gets no line.
  auto Set = RawOf("x");
  Set->SetEncoding(dteUUE);
  EXPECT_EQ(Set->GetMIMEEncodingStr(), "Content-transfer-encoding: x-uue\r\n");
  auto Msg = RawOf(std::string(1200, 'a'));
  // The type is recognised in spite of its outer blanks and mixed case. The data is the
  // 1200-character line that gave quoted-printable above, so the empty answer comes from the
  // message type alone.
  Msg->SetBasicsW(u"m.eml", u" message/RFC822 ", dteNone);
  EXPECT_TRUE(Msg->IsMessage());
  EXPECT_EQ(Msg->GetMIMEEncodingStr(), "");
}

// The header flag needs every line before the empty one to fit: a folded line starting with a
// blank does, but an empty name or one line without a colon takes the flag away. A control
// character such as \x01 clears even the plain-text flag, leaving 0.
TEST(Attachments, AnalyzeTextStreamFlags) {
  struct Case {
    std::string Data;
    std::uint32_t Expected;
  } Cases[] = {
      {"Subject: x\r\nX-A: y\r\n continued\r\n\r\nbody\r\n", atsPlainText | atsHeaderLines | atsEmptyLine},
      {"not a header\r\n", atsPlainText},
      {"\r\nbody\r\n", atsPlainText | atsEmptyLine},
      {": no name\r\n", atsPlainText},
      {"Name: v\r\nno colon here\r\n", atsPlainText},
      {"A: \x01\r\n", 0},
      {"\xC3\xA9t\xC3\xA9", atsPlainText | atsEightBit},
  };
  for (const auto &C : Cases) {
    TMemoryStream M(C.Data);
    // 1000 is more than the whole data of any row, so the length limit plays no part in the
    // expected flags.
    EXPECT_EQ(AnalyzeTextStream(M, 1000), C.Expected) << C.Data;
  }
}

// The rows set only the two hashes, which shows that these masks are chosen without the type's
// text. Expected values come from the same string table as the code's, so they follow its
// language.
TEST(Attachments, NameMasksForPartsWithoutNames) {
  struct Case {
    const char *Type, *Sub;
    std::u16string Expected;
  } Cases[] = {
      {"TEXT", "RTF", GetLngString(2071)},          {"TEXT", "X-MS-RTF", GetLngString(2071)},
      {"TEXT", "RICHTEXT", GetLngString(2071)},     {"TEXT", "VCARD", GetLngString(2072)},
      {"TEXT", "X-HTML", GetLngString(2070)},       {"TEXT", "ENRICHED", u""},
      {"TEXT", "PLAIN", GetLngString(2073)},        {"MESSAGE", "DELIVERY-STATUS", GetLngString(2075)},
      {"MESSAGE", "DISPOSITION-NOTIFICATION", GetLngString(2075)},
      {"MESSAGE", "X-RFC822-HEADERS", GetLngString(2074)}, {"MESSAGE", "RFC822", GetLngString(2076)},
  };
  for (const auto &C : Cases) {
    TAttachRawStream A;
    A.SetDword(attach_id::TypeHash, HeaderNameHash(C.Type));
    A.SetDword(attach_id::SubTypeHash, HeaderNameHash(C.Sub));
    EXPECT_EQ(A.GetDefaultNameMaskW(), C.Expected) << C.Type << "/" << C.Sub;
  }
  EXPECT_EQ(GetLngString(2071), u"Message%.rtf");

  TAttachRawStream Png;
  // For other types the mask needs the type's text: " Image " and "PNG" are trimmed and matched
  // without regard to case, as image/png, and the extension for that is appended.
  Png.SetAStr(part_item::MainType, " Image ");
  Png.SetAStr(part_item::SubType, "PNG");
  Png.SetDword(attach_id::TypeHash, HeaderNameHash("IMAGE"));
  Png.SetDword(attach_id::SubTypeHash, HeaderNameHash("PNG"));
  std::u16string Ext = ContentTypeToExt(u"image/png");
  // An empty extension would make the expected mask a bare "Part%.", and the comparison would no
  // longer show that a lookup took place.
  ASSERT_FALSE(Ext.empty());
  EXPECT_EQ(Png.GetDefaultNameMaskW(), u"Part%." + Ext);

  TAttachRawStream Unknown;
  Unknown.SetAStr(part_item::MainType, "x-unknown");
  Unknown.SetAStr(part_item::SubType, "nothing-known");
  Unknown.SetDword(attach_id::TypeHash, HeaderNameHash("X-UNKNOWN"));
  EXPECT_EQ(Unknown.GetDefaultNameMaskW(), u"Part%.att");
}

TEST(Attachments, BasicsCustomDataAndDeletion) {
  TAttachRawStream A;
  A.SetBasicsExW(u"a.png", u"image/png", dteBase64, HeaderNameHash("IMAGE"), HeaderNameHash("PNG"));
  EXPECT_EQ(A.GetFileNameW(), u"a.png");
  // Until a tab name is set, the file name stands in for it.
  EXPECT_EQ(A.GetTabNameW(), u"a.png");
  A.SetTabNameW(u"tab");
  EXPECT_EQ(A.GetTabNameW(), u"tab");
  EXPECT_EQ(A.GetWStr(attach_id::ContentType), u"image/png");
  EXPECT_EQ(A.GetEncoding(), dteBase64);
  EXPECT_EQ(A.GetDword(attach_id::TypeHash), HeaderNameHash("IMAGE"));
  EXPECT_FALSE(A.IsMessage());

  const void *P = nullptr;
  std::int32_t N = 0;
  EXPECT_FALSE(A.HasCustomData());
  EXPECT_FALSE(A.GetCustomData(P, N));
  const char Block[] = "abc";
  EXPECT_TRUE(A.SetCustomData(Block, 3));
  EXPECT_FALSE(A.SetCustomData(Block, 0));
  EXPECT_FALSE(A.SetCustomData(Block, -1));
  // The two refused calls before this must leave the first block in place, so it still reads as
  // three bytes "abc". The pointer check after it shows that the part holds a copy and not the
  // caller's buffer.
  ASSERT_TRUE(A.GetCustomData(P, N));
  EXPECT_EQ(N, 3);
  EXPECT_EQ(std::string(static_cast<const char *>(P), 3), "abc");
  EXPECT_NE(P, static_cast<const void *>(Block));

  EXPECT_FALSE(A.CanBeDeleted());
  A.SetBool(attach_id::Deletable, true);
  // The flag alone is not enough; the part must also know its position in the source, which is set
  // next.
  EXPECT_FALSE(A.CanBeDeleted());
  A.SetInt64(attach_id::SourcePosition, 10);
  EXPECT_TRUE(A.CanBeDeleted());
}

TEST(Attachments, TextFromCharsetOrHtmlAndCached) {
  auto Latin = RawOf("caf\xE9");
  Latin->SetAStr(part_item::Charset, "iso-8859-1");
  EXPECT_EQ(Latin->TextW(), u"caf\u00E9");

  // No type is declared here: the markup is recognised from the data itself, even behind leading
  // blanks.
  auto Html = RawOf("  <html><body><p>Hello</p></body></html>");
  std::u16string T = Html->TextW();
  EXPECT_NE(T.find(u"Hello"), std::u16string::npos);
  EXPECT_EQ(T.find(u"<p>"), std::u16string::npos);

  auto Empty = std::make_unique<TAttachRssEntireText>();
  EXPECT_EQ(Empty->TextW(), u"");
}

TEST(Attachments, CharacterTableFallsBackToTheOwner) {
  TTreeDataContainer Root;
  auto Parent = RawOf("");
  Parent->SetAStr(attach_id::CharsetName, "koi8-r");
  TAttach *P = Parent.get();
  Root.AddPart(std::move(Parent));
  auto Child = RawOf("");
  TAttach *C = Child.get();
  P->AddPart(std::move(Child));
  TAbstractXLAT *Koi = XlatTables().GetXlatByName("koi8-r");
  // If koi8-r gave the default table, the checks below could not tell a charset that was found
  // from the fallback.
  ASSERT_NE(Koi, XlatTables().DefaultXlat());
  EXPECT_EQ(P->XTable(), Koi);
  EXPECT_EQ(C->XTable(), XlatTables().DefaultXlat());
  // The root takes the first child's table.
  EXPECT_EQ(Root.XTable(), Koi);
  // A child without a charset takes its owner's default, not the owner's own.
  EXPECT_EQ(C->GetDefaultXTable(true), XlatTables().DefaultXlat());
  // An explicit table index is enough to change the child's table, without any charset name.
  C->SetDword(attach_id::XTableIndex, XlatTables().IndexByName("koi8-r"));
  EXPECT_EQ(C->XTable(), Koi);
}

TEST(Attachments, CopiesCarryValuesOnly) {
  auto A = RawOf("data");
  A->SetFileNameW(u"x.bin");
  A->SetPartID(u"1.2");
  A->SetTmpFileName(u"/tmp/x");
  A->SetCustomData("c", 1);
  A->AddPart(RawOf("child"));
  A->AddSecurityObject(std::make_unique<TBareSecurity>());
  TTreeDataContainer Root;
  TAttach *Orig = A.get();
  // The original needs a real owner; otherwise the copy's null owner would prove nothing.
  Root.AddPart(std::move(A));
  std::unique_ptr<TAttach> Copy = Orig->GetCopy();
  ASSERT_TRUE(Copy);
  EXPECT_NE(dynamic_cast<TAttachRawStream *>(Copy.get()), nullptr);
  EXPECT_EQ(Copy->GetFileNameW(), u"x.bin");
  EXPECT_EQ(Copy->RawSourceA(), "data");
  EXPECT_EQ(Copy->Owner(), nullptr);
  EXPECT_EQ(Copy->PartID(), u"");
  EXPECT_EQ(Copy->TmpFileName(), u"");
  EXPECT_FALSE(Copy->HasCustomData());
  EXPECT_EQ(Copy->PartCount(), 0);
  EXPECT_TRUE(Copy->SecurityData.empty());
}

TEST(Attachments, MimeHeaderCarriesTypeNameIdsAndDisposition) {
  auto A = RawOf("x");
  A->SetBasicsW(u"report.pdf", u"application/pdf", dteBase64);
  // One identifier is given with brackets and the other without; the header writes both inside
  // exactly one pair.
  A->SetCID(u"<x@y>");
  A->SetCLID(u"loc");
  EXPECT_EQ(A->GetMIMEHeader("", nullptr),
            "Content-Type: application/pdf;\r\n name=report.pdf\r\nContent-ID: <x@y>\r\nContent-Location: <loc>\r\n"
            "Content-transfer-encoding: base64\r\nContent-Disposition: attachment;\r\n filename=report.pdf\r\n");

  // Without a type the name's extension gives it; a charset is appended; inline.
  auto T = RawOf("short text\r\n");
  T->SetFileNameW(u"notes.txt");
  // The data is short 7-bit text and no encoding is set, so the expected header has no
  // transfer-encoding line.
  T->SetAStr(attach_id::CharsetName, "us-ascii");
  T->SetBool(attach_id::Inline, true);
  EXPECT_EQ(T->GetMIMEHeader("", nullptr),
            "Content-Type: text/plain; charset=us-ascii;\r\n name=notes.txt\r\nContent-Disposition: inline;\r\n"
            " filename=notes.txt\r\n");

  // A message part, without a name.
  auto M = RawOf("Subject: x\r\n\r\nbody\r\n");
  // With an empty name both the name and the filename parameter are left out, rather than written
  // empty.
  M->SetBasicsW(u"", u"message/rfc822", dteNone);
  EXPECT_EQ(M->GetMIMEHeader("", nullptr), "Content-Type: message/rfc822\r\nContent-Disposition: attachment\r\n");
}

// The name is one that iso-8859-1 can carry, so the hooks alone decide between B words, Q words
// and raw bytes.
TEST(Attachments, MimeHeaderEncodesNamesByTheAccountsSettings) {
  TAttachServices Saved = AttachServices();
  auto A = RawOf("x");
  A->SetBasicsW(u"r\u00E9sum\u00E9.txt", u"text/plain", dte7Bit);
  std::string B = A->GetMIMEHeader("iso-8859-1", nullptr);
  EXPECT_NE(B.find("name=\"=?iso-8859-1?B?"), std::string::npos) << B;
  AttachServices().EightBitAsQuotedPrintable = [](TUser *) { return true; };
  std::string Q = A->GetMIMEHeader("iso-8859-1", nullptr);
  // In iso-8859-1 the accented letter is the byte E9, written =E9; the dot is escaped as well, as
  // =2E.
  EXPECT_NE(Q.find("name=\"=?iso-8859-1?Q?r=E9sum=E9=2Etxt?=\""), std::string::npos) << Q;
  // 8-bit bytes may stay as they are.
  AttachServices().HeaderEncodingMode = [](TUser *) { return static_cast<int>(hemNone); };
  std::string Raw = A->GetMIMEHeader("iso-8859-1", nullptr);
  EXPECT_NE(Raw.find("name=\"r\xE9sum\xE9.txt\""), std::string::npos) << Raw;
  // A default charset that cannot carry the name gives way to the best one.
  AttachServices() = Saved;
  auto W = RawOf("x");
  // The name mixes Chinese and Cyrillic letters, which iso-8859-1 lacks, and ends up in utf-8. The
  // hooks were restored just before, so a B word is expected again.
  W->SetBasicsW(u"\u4E2D\u6587\u0416.txt", u"text/plain", dte7Bit);
  std::string U = W->GetMIMEHeader("iso-8859-1", nullptr);
  EXPECT_NE(U.find("=?utf-8?B?"), std::string::npos) << U;
}

TEST(Attachments, HtmlFormWrapsAndReplaces) {
  auto Blank = RawOf(std::string(10, ' ') + "\r\n\r\n\t\t\t\t  ");
  TAbstractXLAT *X = nullptr;
  std::int64_t Size = -1;
  auto R = Blank->GetAsHtml(X, Size);
  ASSERT_TRUE(R);
  EXPECT_EQ(R->DataString(), "<HTML><BODY>");
  // DecodedSize is the length of the data before conversion: 10 blanks, 4 line-end characters, 4
  // tabs and 2 blanks make 20, although the result is only the opening tags.
  EXPECT_EQ(Size, 20);
  // Building the HTML form has the side effect of marking the part as searched.
  EXPECT_TRUE(Blank->GetBool(attach_id::InlineBlocksSearched));

  auto Short = RawOf("<p>short</p>");
  // 12 characters are returned untouched, while the 39 of the next paragraph are wrapped in HTML
  // tags; a text that already has them is not wrapped again.
  EXPECT_EQ(Short->GetAsHtml(X, Size)->DataString(), "<p>short</p>");

  const std::string P = "<p>A paragraph that is long enough.</p>";
  EXPECT_EQ(RawOf(P)->GetAsHtml(X, Size)->DataString(), "<HTML>" + P + "</HTML>");
  const std::string H = "<html><body>A document long enough to count.</body></html>";
  EXPECT_EQ(RawOf(H)->GetAsHtml(X, Size)->DataString(), H);

  auto Pre = RawOf("<HTML><pre class=x>a\r\nb\r\n</PRE>\r\nafter</HTML>");
  // The PRE tag is found in spite of its attribute and the different case of its end tag. The line
  // end after </PRE> lies outside the block and stays.
  EXPECT_EQ(Pre->GetAsHtml(X, Size)->DataString(), "<HTML><pre class=x>a<BR/>b<BR/></PRE>\r\nafter</HTML>");

  auto Latin = RawOf("<HTML><BODY>caf\xE9 and more text here</BODY></HTML>");
  Latin->SetAStr(part_item::Charset, "iso-8859-1");
  // The byte E9 is read with the declared charset as U+00E9 and written as a reference in
  // hexadecimal.
  EXPECT_EQ(Latin->GetAsHtml(X, Size)->DataString(), "<HTML><BODY>caf&#xE9; and more text here</BODY></HTML>");
  EXPECT_EQ(X, XlatTables().GetXlatByName("iso-8859-1"));

  TAttachRssEntireText None;
  EXPECT_EQ(None.GetAsHtml(X, Size), nullptr);
}

TEST(Attachments, InlineBlocksAreSearchedOnceForHtml) {
  TAttachServices Saved = AttachServices();
  int Searches = 0;
  std::string Seen;
  AttachServices().LooseArmourMatches = [](const std::string &S) { return S.find("BEGIN PGP") != std::string::npos; };
  // Captures local variables by reference, so this hook must be gone before the test returns.
  AttachServices().CheckPGPStuff = [&](TAttach &, TMemoryStream &M) {
    ++Searches;
    Seen = M.DataString();
  };
  auto A = RawOf("<html><body><p>-----BEGIN PGP MESSAGE-----</p></body></html>");
  TAbstractXLAT *X = nullptr;
  std::int64_t Size = 0;
  A->GetAsHtml(X, Size);
  A->GetAsHtml(X, Size);
  EXPECT_EQ(Searches, 1);
  // The search gets the text without its tags, so markup around an armoured block cannot hide it.
  EXPECT_EQ(Seen.find("<p>"), std::string::npos);
  EXPECT_NE(Seen.find("BEGIN PGP"), std::string::npos);

  // The text stream is searched and converted into the asked charset.
  Searches = 0;
  auto T = RawOf("caf\xE9");
  T->SetAStr(part_item::Charset, "iso-8859-1");
  std::unique_ptr<TMemoryStream> M;
  T->FillTextStream(M, "");
  ASSERT_TRUE(M);
  // This data does not satisfy the LooseArmourMatches hook set above, yet it is searched:
  // FillTextStream does not depend on that check, and this part was not marked as searched before.
  EXPECT_EQ(Searches, 1);
  // M came in empty, so the part's own data was used, and the empty charset name means UTF-8: E9
  // becomes C3 A9.
  EXPECT_EQ(M->DataString(), "caf\xC3\xA9");
  AttachServices() = Saved;
}

TEST(Attachments, IconIndexesAreSharedPerExtension) {
  // The icon cache lives as long as the process: every run of this test
  // uses extensions of its own.
  static int Run = 0;
  // Keeps the number in a static variable so that repeating the test in one process gives
  // extensions the cache has not met.
  const std::u16string N = Utf8ToUtf16(std::to_string(++Run));
  const std::u16string X = u".iconzz" + N, Y = u".iconyy" + N, None = u".none" + N;
  TAttachServices Saved = AttachServices();
  std::vector<std::u16string> Asked;
  AttachServices().AddShellIcons = [&](const std::u16string &Ext) {
    Asked.push_back(Ext);
    return Ext != None;
  };
  TAttachRawStream A, B, C, D;
  A.SetFileNameW(u"a" + X);
  // The same extension in capitals must share the entry of the first part, without the shell being
  // asked again.
  B.SetFileNameW(u"b.ICONZZ" + N);
  C.SetFileNameW(u"c" + Y);
  D.SetFileNameW(u"d" + None);
  int IA = A.GetIconIndex();
  // The exact index depends on what the process has already cached, so only its sign and the step
  // of one to the next new extension are checked.
  EXPECT_GE(IA, 0);
  EXPECT_EQ(B.GetIconIndex(), IA);
  EXPECT_EQ(C.GetIconIndex(), IA + 1);
  EXPECT_EQ(D.GetIconIndex(), -1);
  EXPECT_EQ(D.GetIconIndex(), -1);
  // Successful answers are remembered, so X and Y are asked for once; a failure is not, so None is
  // asked for on both calls.
  EXPECT_EQ(Asked, (std::vector<std::u16string>{X, Y, None, None}));
  AttachServices() = Saved;
}

TEST(AttachTimes, TimeTextShowsTheStoredFileTime) {
  auto a = std::make_unique<TAttachRawStream>();
  EXPECT_EQ(a->TimeStrW(), u"");
  // 1 is the highest value that still counts as no time.
  a->SetInt64(attach_id::FileTime, 1);
  EXPECT_EQ(a->TimeStrW(), u"");
  TSystemTime st;
  st.wYear = 2024;
  st.wMonth = 3;
  st.wDay = 5;
  st.wHour = 9;
  st.wMinute = 7;
  TFileTime t = 0;
  ASSERT_TRUE(SystemTimeToFileTime(st, t));
  a->SetInt64(attach_id::FileTime, t);
  std::string text = Utf16ToUtf8(a->TimeStrW());
  // Only fragments are compared because the locale decides the layout: "24" fits a year of two or
  // four digits, and "9:07" fits an hour with or without a leading zero.
  EXPECT_NE(text.find("24"), std::string::npos) << text;
  EXPECT_NE(text.find("9:07"), std::string::npos) << text;
}
