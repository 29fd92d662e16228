/*
 * Saves whole messages and single MIME parts to memory streams and compares the exact header lines
 * and body bytes. The fixture fills process-wide hook tables with fixed addresses and counted
 * message identifiers, so the expected text is the same on each run; a test adds further hooks for
 * original parts, scheduling, S/MIME or the message base where it needs them. TearDown puts the
 * saved tables back, since they outlive the test. Parts are handed to a maker by unique_ptr, and
 * several tests keep a raw pointer to question a part that the maker now owns. The S/MIME worker
 * tests play the main thread with a second thread, so their order of release, join and scope end
 * matters.
 */
#include "model/message_maker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/text_utils.h"
#include "model/attachment_storage.h"
#include "model/content_loader.h"
#include "model/message_record.h"
#include "model/model_test_support.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mail_services.h"
#include "msgformat/new_header_maker.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

std::string Save(TMessageMaker &M) {
  TMemoryStream S;
  M.SaveToStream(S);
  return S.DataString();
}

// The header block of a message (up to the first empty line), and the body.
std::string HeadOf(const std::string &Msg) { return Msg.substr(0, Msg.find("\r\n\r\n") + 2); }
// Skips all four characters of the empty-line mark, while HeadOf keeps the first two so that its
// last header line still ends in CRLF. Both expect the mark to be there: without it, npos + 4
// wraps round to 3 and the result starts at the fourth character.
std::string BodyOf(const std::string &Msg) { return Msg.substr(Msg.find("\r\n\r\n") + 4); }

// The header names of a header block in order.
std::vector<std::string> HeaderNames(const std::string &Head) {
  std::vector<std::string> r;
  std::istringstream in(Head);
  std::string line;
  while (std::getline(in, line)) {
    // Folded continuation lines start with a blank or a tab and belong to the header before them,
    // so they give no name. getline cuts at the line feed only, so an empty CRLF line arrives as a
    // lone carriage return.
    if (line.empty() || line[0] == ' ' || line[0] == '\t' || line == "\r") continue;
    // "To: bob\r" gives "To". A line without a colon is kept whole, because substr with npos runs
    // to the end, so a stray line shows up in the comparison.
    r.push_back(line.substr(0, line.find(':')));
  }
  return r;
}

std::string ReadFile(const std::u16string &Name) {
  // Binary mode leaves the CRLF pairs as they are on disk. A file that cannot be opened reads as
  // an empty string, not as an error.
  std::ifstream f(Utf16ToUtf8(Name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A part that counts how it is asked and writes a fixed body.
class TFixedPart : public TMsgMakerSimplePart {
public:
  // With Raw set, the part writes its own boundary line and header before the body. Only one CRLF
  // is put after H, so an H that lacks a line end is followed by the body at once, with no empty
  // line between them.
  TFixedPart(std::string H, std::string B, bool Raw = false) : fH(std::move(H)), fB(std::move(B)), fRaw(Raw) {}
  std::string MIMEHeader() override {
    ++HeaderCalls;
    // A raw part has no separate header to give and answers with this exception. The call has been
    // counted by then.
    if (fRaw) throw EMsgMakerRawStream(u"raw");
    return fH;
  }
  void SaveToStream(TStream &S) override {
    if (fRaw)
      S.WriteString("--" + RawBoundary + "\r\n" + fH + "\r\n" + fB);
    else
      S.WriteString(fB);
  }
  bool IsRawStream() override { return fRaw; }
  // Has to come before SaveToStream on a raw part, which writes the boundary stored here into its
  // first line.
  void SetRawBoundary(const std::string &B) override { RawBoundary = B; }
  int HeaderCalls = 0;
  std::string RawBoundary;

private:
  // The header is given back exactly as passed in, with or without a final CRLF, so tests can feed
  // the maker untidy headers.
  std::string fH, fB;
  bool fRaw;
};

class MessageMakerTest : public ModelTest {
protected:
  // Runs before each test body, after the member initializers below have copied the hook tables in
  // their untouched state.
  void SetUp() override {
    // The original-message parts are faked where a test needs them; the
    // part savers' own makers come back afterwards.
    SavedParts = OriginalPartFactory();
    // An empty factory makes no original parts, so a test sees only the parts it adds unless it
    // fills the factory itself.
    OriginalPartFactory() = TOriginalPartFactory();
    User = NewUser(u"Work");
    User->SetWStr(33142, u"ACME Ltd.");
    // This hook and the next give the same address on purpose: a Reply-to equal to From is left
    // out of the header.
    TemplateServices().GetUserFromAddress = [](TObject *) { return TNameAddress{u"Ann Smith", u"ann@example.com"}; };
    TemplateServices().GetUserReplyToAddress = [](TObject *) { return TNameAddress{u"Ann Smith", u"ann@example.com"}; };
    // Ids starts at 0 for each test, so the first message identifier is id1 and every further
    // request raises the number. Tests use this to see how often an identifier was made. The
    // lambda holds the fixture's this pointer, so it must be gone before the fixture is.
    HeaderMakerServices().MakeMessageID = [this](TObject *) { return "<id" + std::to_string(++Ids) + "@example.com>"; };
  }
  // Hooks filled here and in tests capture the fixture or locals of a test by address. They are
  // replaced before the base class cleans up, so no later code calls into a finished test.
  void TearDown() override {
    OriginalPartFactory() = SavedParts;
    fMakerHooks.Restore();
    fTemplateHooks.Restore();
    fHeaderHooks.Restore();
    fOrganizerServices.Restore();
    ModelTest::TearDown();
  }
  // The hooks the tests fill, given back as the program's units filled them.
  TSavedState<TMessageMakerServices> fMakerHooks{MessageMakerServices()};
  // Copied when the fixture is constructed, which comes before SetUp. Taking the copy later would
  // save the test's own hooks and bring them back as if they were the program's.
  TSavedState<TTemplateServices> fTemplateHooks{TemplateServices()};
  TSavedState<THeaderMakerServices> fHeaderHooks{HeaderMakerServices()};
  TSavedState<TOrganizerServices> fOrganizerServices{OrganizerServices()};
  // Makes a maker with To and Subject set. An empty Text adds no part, so tests that call
  // GetPart(0) need a text. The maker gets a plain pointer to the fixture's User, which has to
  // outlive it.
  std::unique_ptr<TMessageMaker> NewMaker(const std::u16string &Text) {
    auto M = std::make_unique<TMessageMaker>(User.get());
    M->SetHeader("To", u"bob@example.org");
    M->SetHeader("Subject", u"Hello");
    if (!Text.empty()) M->AddPart(std::make_unique<TMsgMakerTextPart>(Text));
    return M;
  }
  std::unique_ptr<TUser> User;
  int Ids = 0;
  TOriginalPartFactory SavedParts;
};

TEST_F(MessageMakerTest, SingleTextPartEndsTheHeaderWithItsContentType) {
  auto M = NewMaker(u"Plain words only.");
  const std::string msg = Save(*M);
  const std::string head = HeadOf(msg);
  // The order counts, not just the presence: the maker writes its own headers in this fixed
  // sequence, and the content type of a single part closes the block when no extra headers are
  // set.
  const std::vector<std::string> expected = {"Date",    "From",       "Organization", "To",          "Message-ID",
                                             "Subject", "MIME-Version", "Content-Type"};
  EXPECT_EQ(HeaderNames(head), expected) << msg;
  // 7-bit text: no charset and no transfer-encoding line; the body is the text and a line end.
  EXPECT_NE(head.find("\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n"), std::string::npos) << head;
  EXPECT_TRUE(EndsStrW(Utf8ToUtf16(head), u"Content-Type: text/plain\r\n")) << head;
  EXPECT_EQ(BodyOf(msg), "Plain words only.\r\n");
  EXPECT_NE(head.find("From: Ann Smith <ann@example.com>\r\n"), std::string::npos);
  // Reply-To equals From: not written.
  EXPECT_EQ(head.find("Reply-to"), std::string::npos);
  EXPECT_NE(head.find("Message-ID: <id1@example.com>\r\n"), std::string::npos);
}

TEST_F(MessageMakerTest, TextAndAttachmentMakeMultipartMixed) {
  auto M = NewMaker(u"See the file.");
  // The explicit length 10 covers three control bytes and the seven characters of " binary". The
  // blank after \x03 also ends the escape, which would otherwise take the b as a further hex
  // digit.
  auto *A = new TAttachRawStream(new TMemoryStream(std::string("\x01\x02\x03 binary", 10)), true);
  A->SetFileNameW(u"data.bin");
  A->SetWStr(attach_id::ContentType, u"application/octet-stream");
  A->SetEncoding(dteBase64);
  M->AddAttachment(std::make_unique<TMsgMakerSinglePart>(A, true));
  // Blanks around the value and the quotes are stripped, so the text may come straight from a
  // header parameter. The maker adds its own quotes when it writes the boundary.
  M->SetBoundary("  \"b-123\" ");
  EXPECT_EQ(M->Boundary(), "b-123");
  const std::string msg = Save(*M);
  const std::string head = HeadOf(msg);
  EXPECT_NE(head.find("MIME-Version: 1.0\r\nContent-Type: multipart/mixed;  boundary=\"b-123\"\r\n"),
            std::string::npos)
      << head;
  const std::string body = BodyOf(msg);
  // The closing line is 11 characters long: two dashes, five for b-123, two dashes and CRLF.
  // Finding it at size - 11 proves that nothing follows it.
  EXPECT_EQ(body.rfind("--b-123--\r\n"), body.size() - 11) << body;
  // Two parts: each opens with the boundary, its header lines, an empty line.
  EXPECT_EQ(body.find("--b-123\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"), 0u) << body;
  // Starting at 5 passes over the opening boundary at position 0. The closing line cannot match
  // either, as dashes and not CRLF follow its boundary.
  const std::size_t second = body.find("--b-123\r\n", 5);
  ASSERT_NE(second, std::string::npos);
  const std::string part2 = body.substr(second);
  EXPECT_NE(part2.find("Content-Type: application/octet-stream;\r\n name="), std::string::npos) << part2;
  EXPECT_NE(LowerCaseAsciiA(part2).find("content-transfer-encoding: base64\r\n"), std::string::npos) << part2;
  // Ten bytes make three full base64 groups and one left-over byte, hence the two padding signs.
  // The CRLF before the closing boundary is the line end of the encoded body.
  EXPECT_NE(part2.find("\r\n\r\nAQIDIGJpbmFyeQ==\r\n--b-123--"), std::string::npos) << part2;
}

TEST_F(MessageMakerTest, SetHeaderRefusesUpperCaseReservedNamesAndSortsTheRest) {
  auto M = NewMaker(u"x");
  // The refusal is silent: no exception is thrown and nothing is stored, as the empty GetHeader
  // and the count of 2 below show. A name of blanks only is dropped in the same way.
  M->SetHeader("DATE", u"Mon, 1 Jan 2001 00:00:00 +0000");
  M->SetHeader("CONTENT-TYPE", u"text/html");
  M->SetHeader("   ", u"blank name");
  EXPECT_TRUE(M->GetHeader("date").empty());
  EXPECT_EQ(M->HeaderList().GetCount(), 2);  // To, Subject
  // Stored names get a capital first letter and small letters after it, so these two are written
  // as X-zeta and X-alpha. They are set in reverse order to show that the output is sorted by
  // name.
  M->SetHeader("x-zeta", u"last");
  M->SetHeader("X-Alpha", u"first");
  // The name is trimmed and compared without regard to case, so this replaces the Subject from
  // NewMaker instead of adding a second one.
  M->SetHeader(" subject ", u"Changed");
  EXPECT_EQ(M->GetHeader("SUBJECT"), u"Changed");
  // Mixed case passes: the maker itself sets Date like this.
  M->SetHeader("Content-type", u"ignored?");
  const std::string head = HeadOf(Save(*M));
  // Headers the maker does not place itself follow its own block, even after the Content-Type line
  // of the single part.
  const std::vector<std::string> expected = {"Date",         "From",         "Organization", "To",
                                             "Message-ID",   "Subject",      "MIME-Version", "Content-Type",
                                             "Content-type", "X-alpha",      "X-zeta"};
  EXPECT_EQ(HeaderNames(head), expected) << head;
  EXPECT_NE(head.find("Subject: Changed\r\n"), std::string::npos);
  EXPECT_NE(head.find("X-alpha: first\r\n"), std::string::npos);
}

TEST_F(MessageMakerTest, HeaderDefinitionsOfTheConfigurationGiveTheWrittenName) {
  // The hook returns a null container for every name but x-list, which means there is no
  // definition and the default spelling applies. With a definition, the name comes out as X-List,
  // not X-list.
  MessageMakerServices().FindHeaderDefinition = [](const std::string &Name) {
    std::unique_ptr<TDataContainer> D;
    if (CompareTextA(Name, "x-list") == 0) {
      D = std::make_unique<TDataContainer>();
      D->SetAStr(mmhdr::NameAsWritten, "X-List");
      D->SetAStr(mmhdr::Name, "X-List");
      D->SetBool(mmhdr::IsAddressList, true);
    }
    return D;
  };
  auto M = NewMaker(u"x");
  // The first display name holds a dot and arrives without quotes. The maker has to parse the list
  // and write it anew, because the dot is not allowed in an unquoted name.
  M->SetHeader("x-list", u"John Q. Public <john@example.org>, \"Doe, Jane\" <jane@example.org>");
  const std::string head = HeadOf(Save(*M));
  // An address list: display names with specials are written as quoted strings.
  EXPECT_NE(head.find("X-List: \"John Q. Public\" <john@example.org>, \"Doe, Jane\" <jane@example.org>\r\n"),
            std::string::npos)
      << head;
}

TEST_F(MessageMakerTest, HeaderValuesCannotAddLines) {
  auto M = NewMaker(u"x");
  M->SetHeader("Subject", u"Hi\r\nBcc: eve@example.net");
  // A header name is cleaned as well: "X-Note\r\nBcc" becomes one word and then gets the usual
  // spelling, X-notebcc.
  M->SetHeader("X-Note\r\nBcc", u"a\nb\0c");
  M->SetHeader("To", u"John Q. Public <john@example.org>, \"Smith\r\n, Ann\" <ann@example.org>");
  // The cast holds because NewMaker added a text part as the first part. The content type goes
  // into the header by another way than SetHeader, so it is tried separately.
  static_cast<TMsgMakerTextPart *>(M->GetPart(0))->SetContentType("text/html\r\nBcc: eve@example.net");
  const std::string head = HeadOf(Save(*M));
  // The letters Bcc may well stay inside a value. What must not happen is a line that starts with
  // that name, so the parsed names are checked and not the text.
  for (const std::string &N : HeaderNames(head)) EXPECT_NE(CompareTextA(N, "Bcc"), 0) << head;
  EXPECT_NE(head.find("Subject: HiBcc: eve@example.net\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("X-notebcc: ab"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Type: text/htmlBcc: eve@example.net\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("To: \"John Q. Public\" <john@example.org>, \"Smith, Ann\" <ann@example.org>\r\n"),
            std::string::npos)
      << head;
}

TEST_F(MessageMakerTest, AnEmptyLineInAPartHeaderDoesNotEndTheMessageHeader) {
  TMessageMaker M(User.get());
  M.AddPart(std::make_unique<TFixedPart>("Content-Type: text/plain\r\n\r\nX-Late: 1\r\n", "body\r\n"));
  M.SetHeader("X-After", u"set");
  const std::string msg = Save(M);
  // The part's header lines are copied into the message header and X-after is written behind them.
  // If the empty line were kept, X-Late and X-after would both turn into body text.
  EXPECT_NE(HeadOf(msg).find("Content-Type: text/plain\r\nX-Late: 1\r\nX-after: set\r\n"), std::string::npos) << msg;
  EXPECT_EQ(BodyOf(msg), "body\r\n");
}

TEST_F(MessageMakerTest, PriorityAndConfirmationRequests) {
  struct TCase {
    // Among these samples only the sign counts: 1 and 7 both give 2 (High), -1 gives 4 (Low) and 0
    // writes no header.
    int Priority;
    const char *Expected;  // nullptr: no X-Priority
  } cases[] = {{0, nullptr}, {1, "X-priority: 2 (High)\r\n"}, {7, "X-priority: 2 (High)\r\n"},
               {-1, "X-priority: 4 (Low)\r\n"}};
  for (const TCase &c : cases) {
    auto M = NewMaker(u"x");
    M->Options()->SetInt(mmopt::Priority, c.Priority);
    const std::string head = HeadOf(Save(*M));
    if (c.Expected)
      EXPECT_NE(head.find(c.Expected), std::string::npos) << c.Priority << head;
    else
      EXPECT_EQ(head.find("X-Priority"), std::string::npos) << head;
  }
  // The address: Return-path, else Reply-to, else From, else the account's.
  auto M = NewMaker(u"x");
  M->Options()->SetInt(mmopt::ReadConfirmation, 1);
  M->Options()->SetInt(mmopt::DeliveryReceipt, 1);
  M->PrepareContent();
  M->SetHeader("Reply-to", u"Desk <desk@example.com>");
  const std::string head = HeadOf(Save(*M));
  EXPECT_NE(head.find("X-confirm-reading-to: desk@example.com\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Disposition-notification-to: desk@example.com\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Return-receipt-to: desk@example.com\r\n"), std::string::npos) << head;
}

TEST_F(MessageMakerTest, ReferencesGiveInReplyToAndEachHeaderANewMessageID) {
  auto M = NewMaker(u"x");
  // Characters outside 7 bits do not hide the last identifier.
  M->SetHeader("References", u"<a@x> <b\u00e9@y> <last@z>");
  // The last identifier in References names the message being answered, so <last@z> becomes
  // In-reply-to. MIMEHeader is called directly, without a save.
  const std::string head = M->MIMEHeader();
  EXPECT_NE(head.find("Message-ID: <id1@example.com>\r\nIn-reply-to: <last@z>\r\nReferences: "), std::string::npos)
      << head;
  // Each call builds the header afresh and asks the hook again, so the identifier moves from id1
  // to id2. Calling it twice for one message yields two different identifiers.
  EXPECT_NE(M->MIMEHeader().find("Message-ID: <id2@example.com>\r\n"), std::string::npos);
}

TEST_F(MessageMakerTest, TransferEncodingOfTextParts) {
  // RFC 5322 limits a line to 998 characters, so 1100 letters are pure ASCII and still may not be
  // labelled 7bit.
  const std::string longLine(1100, 'a');
  struct TCase {
    std::u16string Text;
    // In these cases 0 sends a text that needs encoding as 8bit, 1 as quoted-printable and 2 as
    // base64. An ordinary ASCII text gets no encoding line at all.
    int EightBitOption;
    const char *Header;
    // A CRLF is added after the text, before encoding or after it: "From here" gives one base64
    // line and CRLF. An empty text stays empty and gets no line end. In the quoted-printable case
    // the blank before a line break becomes =20, because transport may strip it.
    std::string Body;
  } cases[] = {
      {u"plain\r\ntext", 0, "Content-Type: text/plain\r\n", "plain\r\ntext\r\n"},
      {u"caf\u00e9", 0, "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n",
       "caf\xe9\r\n"},
      {u"caf\u00e9", 1,
       "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n",
       "caf=E9\r\n"},
      {u"caf\u00e9", 2, "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: base64\r\n",
       "Y2Fm6Q==\r\n"},
      // 7-bit texts that cannot travel as they are: no charset is needed.
      {u"trailing \r\nblank", 1, "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n",
       "trailing=20\r\nblank\r\n"},
      {u"From here", 2, "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n", "RnJvbSBoZXJl\r\n"},
      {Utf8ToUtf16(longLine), 0, "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n",
       longLine + "\r\n"},
      {u"", 0, "Content-Type: text/plain\r\n", ""},
  };
  for (const TCase &c : cases) {
    // The account setting is read through the root maker, so it is set on the User before the part
    // is asked for its header.
    User->SetInt(accv::EightBitEncode, c.EightBitOption);
    TMessageMaker M(User.get());
    M.SetCharset("iso-8859-1");
    auto T = std::make_unique<TMsgMakerTextPart>(c.Text);
    // AddPart takes the ownership. The plain pointer stays good as long as M lives, that is, to
    // the end of this round of the loop.
    TMsgMakerTextPart *P = T.get();
    M.AddPart(std::move(T));
    EXPECT_EQ(P->MIMEHeader(), c.Header) << Utf16ToUtf8(c.Text);
    TMemoryStream S;
    P->SaveToStream(S);
    EXPECT_EQ(S.DataString(), c.Body) << Utf16ToUtf8(c.Text);
  }
}

TEST_F(MessageMakerTest, TextPartWithoutAccountCountsAs8Bit) {
  // The part is never added to a maker, so there is no account to ask for the encoding setting.
  // The result matches option 0 of the table above.
  TMsgMakerTextPart P(u"\u00fcber");
  P.SetCharset("iso-8859-1");
  EXPECT_EQ(P.MIMEHeader(), "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n");
}

TEST_F(MessageMakerTest, TextTheCharsetCannotHoldFallsBackToItsBestCharset) {
  TMessageMaker M(User.get());
  M.SetCharset("iso-8859-1");
  // Six Cyrillic letters, none of which exists in iso-8859-1. The test leaves open which charset
  // is chosen and only asks that it differs and can carry the text.
  const std::u16string text = u"\u041f\u0440\u0438\u0432\u0435\u0442";
  auto T = std::make_unique<TMsgMakerTextPart>(text);
  TMsgMakerTextPart *P = T.get();
  M.AddPart(std::move(T));
  const std::string h = P->MIMEHeader();
  const std::size_t at = h.find("charset=\"");
  ASSERT_NE(at, std::string::npos) << h;
  // The mark charset=" is 9 characters long, so the name starts at at + 9 and runs to the next
  // quote.
  const std::string cs = h.substr(at + 9, h.find('"', at + 9) - at - 9);
  EXPECT_NE(cs, "iso-8859-1");
  // Decoding with the charset named in the header gives the text back, which proves that header
  // and encoded bytes agree on one charset.
  EXPECT_EQ(GetXlatByName(cs)->ToUnicode(P->GetEncodedText()), text) << cs;
  // Text mixing scripts no single-byte charset holds goes as UTF-8.
  TMsgMakerTextPart Mixed(u"\u041f \u00e9 \u4e2d");
  Mixed.SetCharset("iso-8859-1");
  EXPECT_NE(Mixed.MIMEHeader().find("charset=\"utf-8\""), std::string::npos);
}

TEST_F(MessageMakerTest, TextNoCharsetCanHoldRaisesTheIntegrityError) {
  // 0xD800 is a high surrogate without its partner. It has no UTF-8 form, so even the last
  // fallback charset fails and MIMEHeader throws instead of writing a damaged text.
  TMsgMakerTextPart P(std::u16string(u"broken \xD800 surrogate"));
  P.SetCharset("iso-8859-1");
  try {
    P.MIMEHeader();
    ADD_FAILURE() << "no exception";
  } catch (const Exception &E) {
    EXPECT_NE(E.Message().find(u" integrity failed, cannot find the utf-8 charset"), std::u16string::npos)
        << Utf16ToUtf8(E.Message());
  }
}

TEST_F(MessageMakerTest, TextPartCharsetAndTextForms) {
  TMessageMaker M(User.get());
  // One CRLF and one lone line feed: both count as line ends, which makes three lines, numbered
  // from 0.
  auto T = std::make_unique<TMsgMakerTextPart>(u"one\r\ntwo\nthree");
  TMsgMakerTextPart *P = T.get();
  M.AddPart(std::move(T));
  EXPECT_EQ(P->LineCount(), 3);
  EXPECT_EQ(P->Line(1), u"two");
  // An unknown charset is not kept; a known one also goes to a root without one.
  P->SetCharset("no-such-charset");
  EXPECT_EQ(P->GetCharset(), M.GetCharset());
  // The maker has no charset of its own at this point and takes over koi8-r from the part. From
  // then on other parts below the same root can see it too.
  P->SetCharset("koi8-r");
  EXPECT_EQ(P->GetCharset(), "koi8-r");
  EXPECT_EQ(M.OwnCharset(), "koi8-r");
  // The bytes are decoded with the charset the part has now, so SetCharset must come first. The
  // call replaces the whole text, and the three lines from before become one.
  P->SetEncodedText("\xf0\xd2\xc9\xd7\xc5\xd4");
  EXPECT_EQ(P->LineCount(), 1);
  EXPECT_EQ(P->GetText(), u"\u041f\u0440\u0438\u0432\u0435\u0442");
  EXPECT_NE(P->MIMEHeader().find("charset=\"koi8-r\""), std::string::npos);
  // The charset is still koi8-r, but an ASCII text does not need it and the header leaves it out.
  // The header follows the text, not the setting.
  P->SetText(u"ascii");
  EXPECT_EQ(P->MIMEHeader(), "Content-Type: text/plain\r\n");
  P->SetContentType("text/html");
  EXPECT_EQ(P->MIMEHeader(), "Content-Type: text/html\r\n");
}

TEST_F(MessageMakerTest, PartsWithoutChildrenRefuseChildren) {
  TMsgMakerTextPart T(u"x");
  // The path does not exist, and constructing the part raises no error: the file is not needed at
  // this point.
  TMsgMakerURLPart U(u"/nonexistent");
  // The casts give both elements the same pointer type, without which the braced list has no type
  // to loop over.
  for (TMsgMakerPart *P : {static_cast<TMsgMakerPart *>(&T), static_cast<TMsgMakerPart *>(&U)}) {
    try {
      P->AddPart(std::make_unique<TMsgMakerTextPart>(u"y"));
      ADD_FAILURE() << "AddPart passed";
    } catch (const EMsgMakerPartError &E) {
      EXPECT_EQ(E.Message(), u"Cannot add a part to a single MIME part");
    }
    try {
      P->GetPart(0);
      ADD_FAILURE() << "GetPart passed";
    } catch (const EMsgMakerPartError &E) {
      EXPECT_EQ(E.Message(), u"There is no parts in a single MIME part");
    }
  }
}

TEST_F(MessageMakerTest, EnvironmentIsAskedOfTheRoot) {
  TMessageMaker M(User.get());
  auto Inner = std::make_unique<TMsgMakerMultiPart>();
  Inner->SetSubType("alternative");
  TMsgMakerMultiPart *I = Inner.get();
  M.AddPart(std::move(Inner));
  auto T = std::make_unique<TMsgMakerTextPart>(u"x");
  TMsgMakerTextPart *P = T.get();
  // This makes a tree of three levels: the maker, the alternative multipart and the text. The
  // calls on P below have to pass through the middle part to reach the maker.
  I->AddPart(std::move(T));
  EXPECT_EQ(P->User(), User.get());
  EXPECT_EQ(P->Options(), M.Options());
  // Setters called on a part change the root, so the choice holds for the whole message and not
  // for this part alone.
  P->SetIncludeOriginal(true);
  P->SetAttachOriginalFiles(u"*.pdf");
  EXPECT_TRUE(M.IncludeOriginal());
  EXPECT_EQ(M.AttachOriginalFiles(), u"*.pdf");
  P->SetHeader("Subject", u"via part");
  EXPECT_EQ(M.GetHeader("subject"), u"via part");
  // AddAttachment goes up to the root.
  P->Parent->AddAttachment(std::make_unique<TMsgMakerTextPart>(u"y"));
  EXPECT_EQ(M.Count(), 2);
  EXPECT_EQ(I->Count(), 1);
  // A part without a parent.
  TMsgMakerTextPart Lone(u"z");
  // Without a root the getters fall back to fixed answers: utf-8, no options and false. Options
  // gives a null pointer here, so callers have to test it.
  EXPECT_EQ(Lone.Charset(), "utf-8");
  EXPECT_EQ(Lone.Options(), nullptr);
  EXPECT_FALSE(Lone.IncludeOriginal());
}

TEST_F(MessageMakerTest, EncodeMimeHeaderKeepsCode128Plain) {
  TMsgMakerTextPart P(u"x");
  P.SetCharset("iso-8859-1");
  EXPECT_EQ(P.EncodeMimeHeader(u"plain name.txt"), "plain name.txt");
  // Code 128 counts as plain: converted to the ANSI code page, not encoded.
  const std::string at128 = P.EncodeMimeHeader(u"a\u0080b");
  EXPECT_EQ(at128.size(), 3u);
  EXPECT_EQ(at128.find("=?"), std::string::npos) << at128;
  // The first 15 characters are the start of the encoded word up to and including the Q marker.
  // The part's own charset is used while it can hold the text; the Chinese character after this
  // cannot be held, so that name goes as utf-8.
  EXPECT_EQ(P.EncodeMimeHeader(u"caf\u00e9.txt").substr(0, 15), "=?iso-8859-1?Q?");
  EXPECT_EQ(P.EncodeMimeHeader(u"\u4e2d.txt").substr(0, 8), "=?utf-8?");
}

TEST_F(MessageMakerTest, URLPartOfAFile) {
  const std::u16string dir = MakeTempDir();
  const std::u16string file = dir + u"/my notes.txt";
  std::ofstream(Utf16ToUtf8(file), std::ios::binary) << "hello";
  TMsgMakerURLPart P(u"file://" + file);
  EXPECT_EQ(P.MIMEHeader(),
            "Content-Type: text/plain;\r\n name=\"my notes.txt\"\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment;\r\n filename=\"my notes.txt\"\r\n");
  TMemoryStream S;
  P.SaveToStream(S);
  EXPECT_EQ(S.DataString(), "aGVsbG8=\r\n");
  // A name with a parameter special is quoted too; an encoded name is quoted.
  TMsgMakerURLPart Semi(dir + u"/a;b.bin");
  EXPECT_NE(Semi.MIMEHeader().find("name=\"a;b.bin\""), std::string::npos);
  // The part has no parent, so its charset is utf-8. The encoded word contains = and ?, which a
  // MIME parameter may hold only inside quotes.
  TMsgMakerURLPart Enc(dir + u"/r\u00e9sum\u00e9.pdf");
  EXPECT_NE(Enc.MIMEHeader().find("name=\"=?utf-8?"), std::string::npos) << Enc.MIMEHeader();
  // The file goes first, because rmdir removes only an empty directory.
  unlink(Utf16ToUtf8(file).c_str());
  rmdir(Utf16ToUtf8(dir).c_str());
}

TEST_F(MessageMakerTest, URLPartWithoutFileName) {
  struct TNoName : TMsgMakerURLContainer {
    std::u16string FileName() override { return u""; }
    // The stream is a member of the container and stays owned by it. The reader must give it back
    // through CloseStream and not delete it.
    TStream *OpenStream() override { return &S; }
    void CloseStream() override { ++Closed; }
    TMemoryStream S{std::string("abc")};
    int Closed = 0;
  };
  TNoName *Made = nullptr;
  // Stands in for the loader of addresses. It has to be filled before the part asks for its
  // container, and it expects the address to arrive unchanged.
  MessageMakerServices().CreateURLContainer = [&Made](const std::u16string &U) {
    EXPECT_EQ(U, u"http://example.com/x");
    auto C = std::make_unique<TNoName>();
    Made = C.get();
    return std::unique_ptr<TMsgMakerURLContainer>(std::move(C));
  };
  TMsgMakerURLPart P(u"http://example.com/x");
  // Without a file name there is nothing to derive a type from, so the general binary type is
  // used, and neither a name parameter nor a Content-Disposition line is written.
  EXPECT_EQ(P.MIMEHeader(), "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n");
  TMemoryStream S;
  P.SaveToStream(S);
  EXPECT_EQ(S.DataString(), "YWJj\r\n");
  ASSERT_NE(Made, nullptr);
  // Made is a plain pointer into a container the part owns, so it may be read only while P lives.
  // Exactly one close matches the one save.
  EXPECT_EQ(Made->Closed, 1);
}

TEST_F(MessageMakerTest, MultipartHeaderAndBodyByChildCount) {
  // The number of children decides the form: none writes nothing, a single ordinary child stands
  // in for the multipart with its own header and body, and two or more get boundaries.
  TMsgMakerMultiPart Empty;
  EXPECT_EQ(Empty.MIMEHeader(), "");
  TMemoryStream S0;
  Empty.SaveToStream(S0);
  EXPECT_EQ(S0.DataString(), "");

  TMsgMakerMultiPart One;
  One.AddPart(std::make_unique<TFixedPart>("Content-Type: text/x-one\r\n", "body\r\n"));
  EXPECT_EQ(One.MIMEHeader(), "Content-Type: text/x-one\r\n");
  TMemoryStream S1;
  One.SaveToStream(S1);
  EXPECT_EQ(S1.DataString(), "body\r\n");

  // One raw child keeps the multipart; it writes its own boundary line.
  TMsgMakerMultiPart Raw;
  Raw.SetBoundary("R");
  Raw.SetSubType(" related ");
  auto RP = std::make_unique<TFixedPart>("Content-Type: text/x-raw", "raw body\r\n", true);
  TFixedPart *R = RP.get();
  Raw.AddPart(std::move(RP));
  // The subtype was given as " related " and is written trimmed. The multipart form has to stay,
  // because a raw child cannot give up its header to the parent.
  EXPECT_EQ(Raw.MIMEHeader(), "Content-Type: multipart/related;  boundary=\"R\"\r\n");
  TMemoryStream S2;
  Raw.SaveToStream(S2);
  // The child learns the boundary from its parent before it writes. The parent itself adds only
  // the closing line.
  EXPECT_EQ(R->RawBoundary, "R");
  EXPECT_EQ(S2.DataString(), "--R\r\nContent-Type: text/x-raw\r\nraw body\r\n--R--\r\n");

  // Child header lines are trimmed on the right and empty lines dropped.
  TMsgMakerMultiPart Two;
  // An empty boundary could not separate anything, so a new one is made up instead. The test then
  // sets B to have a text it can compare.
  Two.SetBoundary("");
  EXPECT_FALSE(Two.Boundary().empty());
  Two.SetBoundary("B");
  Two.AddPart(std::make_unique<TFixedPart>("Content-Type: a/b  \r\n\r\nX-Y: z", "1\r\n"));
  // A part without header lines still gets the empty line after its boundary; a reader would
  // otherwise take the start of the body for headers.
  Two.AddPart(std::make_unique<TFixedPart>("", "2\r\n"));
  TMemoryStream S3;
  Two.SaveToStream(S3);
  EXPECT_EQ(S3.DataString(), "--B\r\nContent-Type: a/b\r\nX-Y: z\r\n\r\n1\r\n--B\r\n\r\n2\r\n--B--\r\n");
}

TEST_F(MessageMakerTest, OriginalPartsComeFromTheFactoryInOrder) {
  // Records each factory call in order. The lambdas hold it by reference, so it is declared before
  // anything that calls them.
  std::vector<std::string> made;
  OriginalPartFactory().OrigHeader = [&made](TMessageMakerSource *S) -> std::unique_ptr<TMsgMakerPart> {
    EXPECT_NE(S, nullptr);
    made.push_back("header");
    return std::make_unique<TFixedPart>("Content-Type: text/rfc822-header\r\n", "H: v\r\n");
  };
  OriginalPartFactory().OrigMessage = [&made](TMessageMakerSource *, bool StoreFiles) -> std::unique_ptr<TMsgMakerPart> {
    // StoreFiles arrives as false here because the test sets SetSkipOriginalAttachments(true), so
    // the entry is plain "message".
    made.push_back(StoreFiles ? "message+files" : "message");
    return std::make_unique<TFixedPart>("Content-Type: message/rfc822\r\n", "M\r\n");
  };
  OriginalPartFactory().OrigFiles = [&made](TMessageMakerSource *, const std::u16string &Mask)
      -> std::unique_ptr<TMsgMakerPart> {
    made.push_back("files " + Utf16ToUtf8(Mask));
    return std::make_unique<TFixedPart>("Content-Type: application/pdf", "F\r\n", true);
  };
  // The factory functions get the source as their argument, so the maker is given one, even if it
  // stands for an empty original.
  auto M = std::make_unique<TMessageMaker>(User.get(), std::make_unique<TMsgMakerEmptySource>(User.get(), nullptr));
  M->AddPart(std::make_unique<TMsgMakerTextPart>(u"Forwarded."));
  M->SetIncludeOriginalHeader(true);
  M->SetIncludeOriginal(true);
  M->SetSkipOriginalAttachments(true);
  M->SetAttachOriginalFiles(u"*.pdf");
  M->SetBoundary("Q");
  std::vector<TMsgMakerPart *> L;
  // Asking for the list is enough to create the original parts; no save is needed. The count of 4
  // is the text part plus the three from the factory.
  M->GetPartList(L);
  EXPECT_EQ(made, (std::vector<std::string>{"header", "message", "files *.pdf"}));
  ASSERT_EQ(L.size(), 4u);
  // Checked before the save, while building the list accounts for the only header request so far.
  EXPECT_EQ(static_cast<TFixedPart *>(L[1])->HeaderCalls, 1);
  const std::string body = BodyOf(Save(*M));
  EXPECT_EQ(made.size(), 3u);  // added once
  EXPECT_NE(body.find("--Q\r\nContent-Type: message/rfc822\r\n\r\nM\r\n--Q\r\nContent-Type: application/pdf\r\nF\r\n"
                      "--Q--\r\n"),
            std::string::npos)
      << body;
}

TEST_F(MessageMakerTest, DelayedSendingMakesASchedulerEvent) {
  // Creates the standard folders. The Outbox has to exist, as its name becomes part of the address
  // given to the scheduler.
  User->FillStdFolders();
  std::u16string url, delay, title;
  OrganizerServices().AddDelayedSendEvent = [&](const std::u16string &U, const std::u16string &D,
                                                const std::u16string &T) {
    url = U;
    delay = D;
    title = T;
    auto R = std::make_shared<TTimeTemplateRef>();
    // The number under which the scheduler keeps the event. It comes back in the
    // X-pellam-delay-event header and so ties the message to its event.
    R->StoredID = 77;
    return R;
  };
  auto M = NewMaker(u"later");
  M->SetDelay(u"+2h");
  const std::string head = HeadOf(Save(*M));
  EXPECT_EQ(delay, u"+2h");
  ASSERT_NE(User->Outbox, nullptr);
  // The address uses the identifier without angle brackets. It is the same id1 as in the header,
  // so one identifier is made for both; a second request would give id2 and the event would point
  // to another message.
  EXPECT_EQ(url, DelayedSendUrl(u"id1@example.com", User->Outbox->FullUserNameSearchable()));
  EXPECT_EQ(title, u"Postponed Sending of message \"Hello\"");
  EXPECT_NE(head.find("X-pellam-delay: +2h\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("X-pellam-delay-event: 77\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Message-ID: <id1@example.com>"), std::string::npos);
}

TEST_F(MessageMakerTest, SmimeThroughTheEventOrTheBackEnd) {
  // The event gets the written message and may answer processed.
  {
    auto M = NewMaker(u"secret");
    M->Options()->SetInt(mmopt::Sign, 1);
    M->Options()->SetInt(mmopt::UseSMIME, 1);
    std::string seen;
    M->OnSMIMEEncode = [&seen](TMessageMaker &, TStream &In, TStream &Out, bool Sign, bool Encrypt,
                               bool &Processed) {
      EXPECT_TRUE(Sign);
      EXPECT_FALSE(Encrypt);
      // Reads up to 1 MiB, far more than this message has, so one call gets all of it. The input
      // is the finished message with its header.
      seen = In.ReadString(1 << 20);
      Out.WriteString("SIGNED");
      Processed = true;
    };
    // With Processed set, the handler's output takes the place of the whole message, header
    // included.
    EXPECT_EQ(Save(*M), "SIGNED");
    EXPECT_NE(seen.find("\r\n\r\nsecret\r\n"), std::string::npos);
  }
  // Without the event the back end is asked, with mode 2 sign + 1 encrypt.
  int mode = -1;
  MessageMakerServices().SMIMEProcessStream = [&mode](TStream &, TStream &Out, int Mode, TUser *) {
    mode = Mode;
    Out.WriteString("ENC");
    return true;
  };
  auto M = NewMaker(u"secret");
  M->Options()->SetInt(mmopt::Sign, 1);
  M->Options()->SetInt(mmopt::Encrypt, 1);
  M->Options()->SetInt(mmopt::UseSMIME, 1);
  EXPECT_EQ(Save(*M), "ENC");
  EXPECT_EQ(mode, 3);
  // Failure raises the silent error.
  MessageMakerServices().SMIMEProcessStream = [](TStream &, TStream &, int, TUser *) -> bool {
    // The back end's own exception does not reach the caller as it is. The maker turns it into
    // EMsgMakerSMIMEError.
    throw Exception(u"no certificate");
  };
  auto F = NewMaker(u"secret");
  F->Options()->SetInt(mmopt::Encrypt, 1);
  F->Options()->SetInt(mmopt::UseSMIME, 1);
  TMemoryStream S;
  EXPECT_THROW(F->SaveToStream(S), EMsgMakerSMIMEError);
  // OpenPGP alone cannot be carried out: an error that names it, nothing written.
  auto P = NewMaker(u"secret");
  P->Options()->SetInt(mmopt::Sign, 1);
  P->Options()->SetInt(mmopt::UsePGP, 1);
  TMemoryStream pgpOut;
  try {
    P->SaveToStream(pgpOut);
    ADD_FAILURE() << "OpenPGP alone was accepted";
  } catch (const EMsgMakerSecurityModeError &e) {
    EXPECT_NE(Utf16ToUtf8(e.Message()).find("OpenPGP signing"), std::string::npos);
  }
  // The refusal comes before the first byte is written, so the caller's stream does not hold an
  // unprotected copy of the message.
  EXPECT_EQ(pgpOut.GetSize(), 0);
  // Sign without a method: the plain message.
  auto N = NewMaker(u"secret");
  N->Options()->SetInt(mmopt::Sign, 1);
  EXPECT_NE(Save(*N).find("secret"), std::string::npos);
}

TEST_F(MessageMakerTest, SmimeFromAWorkerIsHandedToTheMainThread) {
  // Makes the saving thread look like a worker, so the maker posts the task and waits instead of
  // calling the back end itself.
  MainWindowServices().IsMainThread = [] { return false; };
  MainWindowServices().MainWindowExists = [] { return true; };
  std::thread mainThread;
  std::atomic<int> posts{0};
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
    EXPECT_EQ(Msg, WM_MSGMAKER_TASK);
    EXPECT_EQ(W, kMsgMakerSMIMETaskCode);
    ++posts;
    // The post returns at once and the second thread runs the task while the save waits. L is
    // copied, because the callback's parameters are gone by the time the thread uses them.
    mainThread = std::thread([L] { EXPECT_TRUE(RunPostedMsgMakerTask(L)); });
  };
  MessageMakerServices().SMIMEProcessStream = [](TStream &In, TStream &Out, int, TUser *) {
    // The comparison yields 0 or 1, so S:1 says that the task got a message that was not empty.
    Out.WriteString("S:" + std::to_string(In.GetSize() > 0));
    return true;
  };
  auto M = NewMaker(u"secret");
  M->Options()->SetInt(mmopt::Sign, 1);
  M->Options()->SetInt(mmopt::UseSMIME, 1);
  EXPECT_EQ(Save(*M), "S:1");
  EXPECT_EQ(posts.load(), 1);
  // A std::thread that is still joinable ends the program when it is destroyed. The test for
  // joinable covers the case that nothing was posted.
  if (mainThread.joinable()) mainThread.join();
}

TEST_F(MessageMakerTest, SmimeWaitForTheMainThreadEndsSafely) {
  MainWindowServices().IsMainThread = [] { return false; };
  std::atomic<bool> windowExists{true};
  MainWindowServices().MainWindowExists = [&] { return windowExists.load(); };
  // Posted tickets are only collected in the first part, so the task is left waiting and the test
  // can try its ticket later.
  std::vector<std::uintptr_t> tickets;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t, std::uintptr_t, std::uintptr_t L) {
    tickets.push_back(L);
  };
  // The back end starts only when told, then writes to the task's output.
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  MessageMakerServices().SMIMEProcessStream = [&](TStream &In, TStream &Out, int, TUser *) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Out.WriteString("LATE" + In.ReadString(1 << 20));
    ran = true;
    return true;
  };
  auto Signing = [this] {
    auto M = NewMaker(u"secret");
    M->Options()->SetInt(mmopt::Sign, 1);
    M->Options()->SetInt(mmopt::UseSMIME, 1);
    // Short enough to let the deadline pass quickly in the two parts that wait for it. The last
    // part replaces it with a full minute.
    M->SMIMETaskTimeoutMs = 100;
    return M;
  };

  // Nobody runs the task: the wait ends at its deadline with the S/MIME
  // error, and the ticket is void afterwards.
  {
    auto M = Signing();
    TMemoryStream S;
    EXPECT_THROW(M->SaveToStream(S), EMsgMakerSMIMEError);
    EXPECT_EQ(S.GetSize(), 0);
  }
  ASSERT_EQ(tickets.size(), 1u);
  // False says that the ticket no longer stands for a task. The late call does nothing, and the
  // back end has not been started at this point.
  EXPECT_FALSE(RunPostedMsgMakerTask(tickets[0]));

  // The main thread takes the task but finishes it only after the maker gave
  // up and is gone: it works on its own streams (the address sanitizer build
  // would see a write into freed memory otherwise).
  std::thread mainThread;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t, std::uintptr_t, std::uintptr_t L) {
    // The thread enters the back end and stays in its loop, because release is still false. The
    // maker's 100 ms run out in the meantime.
    mainThread = std::thread([L] { EXPECT_TRUE(RunPostedMsgMakerTask(L)); });
  };
  {
    auto M = Signing();
    TMemoryStream S;
    EXPECT_THROW(M->SaveToStream(S), EMsgMakerSMIMEError);
    EXPECT_EQ(S.GetSize(), 0);
  }
  // Set only after the block above has destroyed the maker and its stream, so the back end writes
  // with both gone. It must also come before join, which would otherwise wait for ever.
  release = true;
  mainThread.join();
  EXPECT_TRUE(ran.load());

  // The main window goes away during the wait: the wait ends long before its deadline.
  release = false;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t, std::uintptr_t, std::uintptr_t) {
    // The window is still there when the maker posts and disappears in the same call, so it is the
    // waiting loop that has to notice the change.
    windowExists = false;
  };
  {
    auto M = Signing();
    M->SMIMETaskTimeoutMs = 60 * 1000;
    const std::uint64_t start = GetTickCount64();
    TMemoryStream S;
    EXPECT_THROW(M->SaveToStream(S), EMsgMakerSMIMEError);
    // The deadline is 60 seconds. Ending within 30 shows that the lost window ended the wait and
    // not the timeout.
    EXPECT_LT(GetTickCount64() - start, 30u * 1000u);
  }
}

TEST_F(MessageMakerTest, SaveToFileWritesTheNamedOrATemporaryFile) {
  auto M = NewMaker(u"to disk");
  // An empty name asks for a temporary file, and the return value is the only way to learn where
  // it is. The file stays on disk, so the test deletes it at the end.
  const std::u16string name = M->SaveToFileW(u"");
  ASSERT_FALSE(name.empty());
  const std::string text = ReadFile(name);
  EXPECT_NE(text.find("\r\n\r\nto disk\r\n"), std::string::npos);
  // Puts 10000 characters into the file, far more than the next message has. If the save only
  // overwrote the start, some of them would be left at the end.
  std::ofstream(Utf16ToUtf8(name), std::ios::binary) << std::string(10000, 'z');
  auto M2 = NewMaker(u"again");
  EXPECT_EQ(M2->SaveToFileW(name), name);
  EXPECT_EQ(ReadFile(name).find("zzzz"), std::string::npos);
  unlink(Utf16ToUtf8(name).c_str());
}

TEST_F(MessageMakerTest, SourcesGiveTheOriginal) {
  const std::string original = "From: a@example.com\r\nSubject: Orig\r\n\r\nBody\r\n";
  TMemoryStream in(original);
  // The stream is moved off its start on purpose: the source has to hand out the whole original,
  // from position 0.
  in.SetPosition(5);
  TMsgMakerStreamSource S(&in, User.get());
  TStream *L = S.GetLeasedStream();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->GetPosition(), 0);
  EXPECT_EQ(L->ReadString(1000), original);
  // The stream and the content are made once and then given out again. They belong to the source,
  // so callers must not delete them.
  EXPECT_EQ(S.GetLeasedStream(), L);
  TMsgContent *C = S.GetContent();
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(S.GetContent(), C);
  EXPECT_EQ(S.GetUser(), User.get());

  // A file source deletes its file when asked.
  const std::u16string file = MakeTempFileName();
  std::ofstream(Utf16ToUtf8(file), std::ios::binary) << original;
  {
    TMsgMakerFileSource F(file, true, User.get());
    EXPECT_EQ(F.GetLeasedStream()->ReadString(1000), original);
    EXPECT_NE(F.GetContent(), nullptr);
  }
  EXPECT_FALSE(IsExistingFile(file));
  // A missing file gives null content but still a valid, empty stream. Callers can read without a
  // test, and tell the two cases apart by the content.
  TMsgMakerFileSource Missing(file, false, User.get());
  EXPECT_EQ(Missing.GetContent(), nullptr);
  EXPECT_EQ(Missing.GetLeasedStream()->GetSize(), 0);

  // The empty source: an empty content in the Outbox, an empty leased stream.
  User->FillStdFolders();
  TMsgMakerEmptySource E(User.get(), nullptr);
  EXPECT_EQ(E.GetFolder(), User->Outbox);
  ASSERT_NE(E.GetContent(), nullptr);
  // The index -1 marks a content that is not stored in any message base; stored ones carry their
  // index, such as 4 in the folder test.
  EXPECT_EQ(E.GetContent()->BaseIndex, -1);
  EXPECT_EQ(E.GetContent()->Folder, User->Outbox);
  EXPECT_EQ(E.GetLeasedStream()->GetSize(), 0);

  // The maker frees a replaced source and forgets its content.
  TMessageMaker M(User.get(), std::make_unique<TMsgMakerStreamSource>(&in, User.get()));
  TMsgContent *First = M.GetContent();
  ASSERT_NE(First, nullptr);
  // First points into the old source and must not be used after this call. The check therefore
  // looks at the folder of the new content and does not compare pointers.
  M.SetSource(std::make_unique<TMsgMakerEmptySource>(User.get(), User->Inbox));
  EXPECT_EQ(M.GetContent()->Folder, User->Inbox);
}

TEST_F(MessageMakerTest, FolderSourceReadsThroughTheMessageBase) {
  User->FillStdFolders();
  const std::string original = "Subject: Stored\r\n\r\nText\r\n";
  int reads = 0;
  TFakeFolderStore store;
  store.Read = [&](TMailFolder *F, std::int32_t Idx, TStoredMessageRead &Out) {
    ++reads;
    // Only index 4 holds a message. Returning false is how the store reports that there is none,
    // which the request for index 9 at the end relies on.
    if (Idx != 4) return false;
    EXPECT_EQ(F, User->Inbox);
    Out.Stream = std::make_unique<TMemoryStream>(original);
    return true;
  };
  TMsgMakerFolderSource S(User->Inbox, 4);
  EXPECT_EQ(S.GetUser(), User.get());
  EXPECT_EQ(S.GetLeasedStream()->ReadString(1000), original);
  TMsgContent *C = S.GetContent();
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->BaseIndex, 4);
  // A message source holds its record until it goes.
  auto *Rec = new TMailMessage();
  Rec->Folder = User->Inbox;
  Rec->BaseIdx = 4;
  // The test takes a use of its own, so the count is 1 before the source adds the second. Without
  // it, the source's release would be the last one while the test still reads the record.
  Rec->IncUse();
  {
    TMsgMakerMessageSource MS(Rec);
    EXPECT_EQ(Rec->UseCount(), 2);
    EXPECT_EQ(MS.GetFolder(), User->Inbox);
    EXPECT_EQ(MS.GetLeasedStream()->ReadString(1000), original);
  }
  EXPECT_EQ(Rec->UseCount(), 1);
  // Gives back the test's own use. The record is not touched after this.
  Rec->DecUse();
  TMsgMakerFolderSource Missing(User->Inbox, 9);
  EXPECT_EQ(Missing.GetContent(), nullptr);
  EXPECT_EQ(Missing.GetLeasedStream()->GetSize(), 0);
}

TEST_F(MessageMakerTest, ExportHeadersSkipsTheTemplatesOwnFields) {
  // Implements the whole template interface but records only the extra headers; the other methods
  // do nothing or give empty answers.
  struct TRecorder : IAccountTemplate {
    void SetAccountData(TObject *, TObject *) override {}
    void AssignMsg(TObject *, bool) override {}
    void SetSubject(const std::u16string &) override {}
    std::u16string Parse(const std::u16string &T) override { return T; }
    std::vector<std::u16string> FilesToAttachW() override { return {}; }
    TObject *User() override { return nullptr; }
    void AddExtraHeader(const std::string &N, const std::string &V) override { Extra.push_back(N + "=" + V); }
    void CopyFrom(IAccountTemplate &, const std::vector<std::int32_t> &) override {}
    std::vector<std::string> Extra;
  } R;
  auto M = NewMaker(u"x");
  M->SetHeader("CC", u"c@example.org");
  M->SetHeader("X-Tag", u"t\u00e9");
  M->SetHeader("Keywords", u"k");
  TMsgMakerTextPart *P = static_cast<TMsgMakerTextPart *>(M->GetPart(0));
  // Called on the part, but the headers come from the root maker, where NewMaker and the lines
  // above have set them.
  P->ExportHeadersToTemplate(R);
  // To, Subject and CC are missing because the template has fields of its own for them. The rest
  // comes sorted by name, with the value in UTF-8: U+00E9 turns into the bytes C3 A9.
  EXPECT_EQ(R.Extra, (std::vector<std::string>{"Keywords=k", "X-tag=t\xc3\xa9"}));
}

}  // namespace
