/*
 * Tests the header maker with fake account hooks and reads its lines back in up to three ways: as
 * raw strings through Names and Line, through the program's own message parser, and through
 * Python's email package. The fixture puts the fakes in before each test and restores the saved
 * hook tables afterwards; the fakes read the fixture's members, so a test steers them by setting
 * those. The Python checks stand at the end of a test or loop pass because GTEST_SKIP returns from
 * the test function: when the tool cannot run, the checks before it have been made, but later
 * passes of the loop are not.
 */
#include "msgformat/new_header_maker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mail_services.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

// Puts fake account and configuration hooks in and restores the defaults.
class HeaderMakerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Both tables are copied before any hook is replaced, so that TearDown can put back whole
    // tables, including hooks a single test overrides.
    savedServices = HeaderMakerServices();
    savedTemplates = TemplateServices();
    HeaderMakerServices().GetProgramNameVersion = [] { return std::u16string(u"Pellam (v1.2)"); };
    HeaderMakerServices().AccountHeaderEncoding = [](TObject *) { return hemQuotedPrintable; };
    HeaderMakerServices().MakeMessageID = [this](TObject *) {
      // The count shows whether a second AddMessageId asked for a new identifier or reused the
      // first.
      ++idsMade;
      return std::string("<123.456@example.org>");
    };
    // The lambdas read the members when they are called, so a test may set the addresses after
    // SetUp has run.
    TemplateServices().GetUserReplyToAddress = [this](TObject *) { return TNameAddress{u"", accountReplyTo}; };
    TemplateServices().GetUserFromAddress = [this](TObject *) { return TNameAddress{u"", accountFrom}; };
  }
  void TearDown() override {
    // The fakes hold a pointer to this fixture, which is destroyed after the test; left in place
    // they would dangle.
    HeaderMakerServices() = savedServices;
    TemplateServices() = savedTemplates;
  }

  THeaderMakerServices savedServices;
  TTemplateServices savedTemplates;
  int idsMade = 0;
  // Empty unless a test sets them, so by default the account offers no fallback address.
  std::u16string accountReplyTo, accountFrom;
};

// The field names of the lines, in order.
std::vector<std::string> Names(const TMsgHeaderMaker &M) {
  std::vector<std::string> r;
  // A line without a colon would appear in full, since find then answers npos, and so would show
  // up in a comparison.
  for (int i = 0; i < M.Count(); ++i) r.push_back(M.Strings(i).substr(0, M.Strings(i).find(':')));
  return r;
}

// The whole header block as written.
std::string Block(const TMsgHeaderMaker &M) {
  std::string r;
  // A folded item holds its own CR LF and is still one entry. The blank line that ends a header is
  // not added here but by each reader.
  for (int i = 0; i < M.Count(); ++i) r += M.Strings(i) + "\r\n";
  return r;
}

// The line of that field, or empty.
std::string Line(const TMsgHeaderMaker &M, const std::string &Name) {
  // The match is anchored at the start and includes the colon, so "To" does not find "Reply-To".
  // It is case-sensitive, and the first of several equal fields wins.
  for (int i = 0; i < M.Count(); ++i)
    if (M.Strings(i).rfind(Name + ": ", 0) == 0) return M.Strings(i);
  return std::string();
}

// Every line break inside an item is a fold: CR LF followed by a blank.
bool OnlyFolds(const std::string &S) {
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == 0) return false;
    if (S[i] == '\n' && (i == 0 || S[i - 1] != '\r')) return false;
    // A CR needs two more characters after it, so a break at the very end fails as well: "a\r\n b"
    // passes, "a\r\nb" and "a\r\n" do not.
    if (S[i] == '\r' && (i + 2 >= S.size() || S[i + 1] != '\n' || (S[i + 2] != ' ' && S[i + 2] != '\t')))
      return false;
  }
  return true;
}

// Our parser on a header block followed by an empty body.
struct TParsedHeader {
  // Declared before Msg so that it is built first and destroyed last, because the parser is given
  // its address.
  TMemoryStream Stream;
  std::unique_ptr<TRFCMessage> Msg;
  explicit TParsedHeader(const std::string &Block) : Stream(Block + "\r\n") {
    Msg = ParseRFCMessageFromStream(&Stream);
  }
  // A list the message does not have counts as 0. Msg itself is not checked here, so tests assert
  // it first.
  int AddressCount(int List) const {
    TRFCAddressList *l = Msg->Addresses(List);
    return l ? l->Count() : 0;
  }
};

// Python's email parser on a header block: one line per field, "name\tvalue"
// with the value decoded and unfolded.
bool PythonFields(const std::string &Block, std::string &Out) {
  // From, To, Cc and Reply-To give an extra line for each address, indented by two blanks, as "
  // name\taddress". The indent keeps a search for a field at the start of a line from matching a
  // display name. Fields that occur twice are listed twice.
  const char *prog =
      "import sys, email, email.policy\n"
      "m = email.message_from_bytes(sys.stdin.buffer.read() + b'\\r\\n', policy=email.policy.default)\n"
      "out = []\n"
      "for k, v in m.items():\n"
      "    out.append(k + '\\t' + str(v))\n"
      "    if k.lower() in ('from', 'to', 'cc', 'reply-to'):\n"
      "        for a in v.addresses: out.append('  ' + a.display_name + '\\t' + a.addr_spec)\n"
      "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode('utf-8'))\n";
  return peer_tool::RunToolOk({"python3", "-c", prog}, Out, {}, Block);
}

}  // namespace

TEST_F(HeaderMakerTest, CreateTakesTableAndAccountEncoding) {
  TMsgHeaderMaker m(nullptr, 0);
  // Pointers are compared: the maker has to hold the registered converter itself. Index 0 also
  // turns AutoXlat on, while the koi8-r index below leaves it off.
  EXPECT_EQ(m.XTable, GetXlatByName("utf-8"));
  EXPECT_TRUE(m.AutoXlat);
  EXPECT_EQ(m.Encoding, hemQuotedPrintable);
  EXPECT_FALSE(m.Has8);
  EXPECT_FALSE(m.UseXMailer);

  TMsgHeaderMaker k(nullptr, XlatTables().IndexByName("koi8-r"));
  EXPECT_EQ(k.XTable, GetXlatByName("koi8-r"));
  EXPECT_FALSE(k.AutoXlat);
  // An index without a converter of its own falls back to UTF-8.
  TMsgHeaderMaker u(nullptr, 0x7654321);
  EXPECT_EQ(u.XTable, GetXlatByName("utf-8"));
}

TEST_F(HeaderMakerTest, EditorOrderWithEveryField) {
  TMsgHeaderMaker m(nullptr, 0);
  m.UseXMailer = true;
  m.AddMessageKEx(u"Replies <r@example.org>", u"Ret <ret@example.org>", u"Me <me@example.org>", u" reg",
                  u"Org", kMsgPriorityHigh);
  m.AddMessageId();
  m.Add_RCR_RRQ(u"Replies <r@example.org>", u"Me <me@example.org>", true, true);
  m.AddMessageF(u"to@example.org", u"cc@example.org", u"bcc@example.org", u"Subj", u"<a@b> <c@d>", u"Note");
  // The whole list is compared, so a missing, doubled or misplaced line fails, not only a wrong
  // name.
  EXPECT_EQ(Names(m), (std::vector<std::string>{"Return-Path", "Date", "From", "X-Mailer", "Reply-To",
                                                "Organization", "X-Priority", "Message-ID", "X-Confirm-Reading-To",
                                                "Disposition-Notification-To", "Return-Receipt-To", "To", "CC",
                                                "BCC", "Subject", "Comments", "In-Reply-To", "References"}));
  EXPECT_EQ(Line(m, "Return-Path"), "Return-Path: ret@example.org");
  EXPECT_EQ(Line(m, "X-Mailer"), "X-Mailer: Pellam (v1.2) reg");
  EXPECT_EQ(Line(m, "X-Priority"), "X-Priority: 2 (High)");
  EXPECT_EQ(Line(m, "Message-ID"), "Message-ID: <123.456@example.org>");
  EXPECT_EQ(Line(m, "Disposition-Notification-To"), "Disposition-Notification-To: r@example.org");
  // Of the two identifiers passed as AFollow the last becomes In-Reply-To, while References keeps
  // both.
  EXPECT_EQ(Line(m, "In-Reply-To"), "In-Reply-To: <c@d>");
  EXPECT_EQ(Line(m, "References"), "References: <a@b> <c@d>");
  EXPECT_FALSE(m.Has8);

  // The identifier is made once per maker.
  m.AddMessageId();
  EXPECT_EQ(idsMade, 1);
  // The second call adds a line although no new identifier is made, so the block parsed below
  // holds Message-ID twice; the later checks do not look at that field.
  EXPECT_EQ(m.Strings(m.Count() - 1), "Message-ID: <123.456@example.org>");

  TParsedHeader parsed(Block(m));
  ASSERT_TRUE(parsed.Msg);
  EXPECT_EQ(parsed.Msg->SubjectW(), u"Subj");
  EXPECT_EQ(parsed.AddressCount(TRFCMessage::alTo), 1);
  EXPECT_EQ(parsed.AddressCount(TRFCMessage::alCc), 1);
  EXPECT_EQ(parsed.AddressCount(TRFCMessage::alBcc), 1);
  EXPECT_EQ(parsed.AddressCount(TRFCMessage::alReplyTo), 1);

  std::string py;
  if (!PythonFields(Block(m), py)) GTEST_SKIP() << "python3 is needed (scripts/install-deps.sh installs it)";
  // The Python program does not split Return-Receipt-To into addresses, so its value stands on the
  // field's own line, while Reply-To is checked through its indented address line.
  EXPECT_NE(py.find("Return-Receipt-To\tr@example.org\n"), std::string::npos) << py;
  EXPECT_NE(py.find("  Replies\tr@example.org\n"), std::string::npos) << py;
}

TEST_F(HeaderMakerTest, EmptyValuesAddNoLineAndPriorityIsAlwaysWritten) {
  struct Case {
    int Pty;
    const char *Priority;
  } cases[] = {{kMsgPriorityHigh, "2 (High)"}, {kMsgPriorityNormal, "3 (Normal)"}, {kMsgPriorityLow, "4 (Low)"}};
  for (const Case &c : cases) {
    TMsgHeaderMaker m(nullptr, 0);
    // Empty strings and strings of blanks or tabs are mixed on purpose: both have to count as no
    // value. Date and X-Priority appear because they do not depend on these texts.
    m.AddMessageKEx(u"", u"  ", u"me@example.org", u"", u" \t ", c.Pty);
    m.AddMessageF(u"to@example.org", u"", u" ", u"   ", u"", u"");
    EXPECT_EQ(Names(m), (std::vector<std::string>{"Date", "From", "X-Priority", "To"})) << c.Pty;
    EXPECT_EQ(Line(m, "X-Priority"), std::string("X-Priority: ") + c.Priority);
  }
  // No X-Mailer unless the caller asks for it.
  TMsgHeaderMaker m(nullptr, 0);
  m.AddMessageKEx(u"", u"", u"", u"reg", u"", kMsgPriorityNormal);
  EXPECT_EQ(Line(m, "X-Mailer"), "");
}

TEST_F(HeaderMakerTest, LongSubjectsAreFoldedOnce) {
  std::u16string subject;
  for (int i = 0; i < 12; ++i) subject += u"abcdefghi ";  // 120 characters with blanks
  // The maker trims its values, so a final blank would be lost and the length would drop to 119.
  // Putting "j" in its place keeps 120 characters and gives the last word an ending of its own.
  subject.pop_back();
  subject += u"j";
  ASSERT_EQ(subject.size(), 120u);
  TMsgHeaderMaker m(nullptr, 0);
  m.AddHeader("Subject: ", subject);
  ASSERT_EQ(m.Count(), 1);
  const std::string line = m.Strings(0);
  ASSERT_NE(line.find("\r\n "), std::string::npos);
  EXPECT_TRUE(OnlyFolds(line));
  // The fold adds its own blank after the one it breaks at.
  std::string unfolded = line;
  // Taking out three characters for each fold, CR, LF and the added blank, has to give back the
  // subject exactly; a lost or doubled blank would show.
  for (std::size_t p; (p = unfolded.find("\r\n ")) != std::string::npos;) unfolded.erase(p, 3);
  EXPECT_EQ(unfolded, "Subject: " + Utf16ToUtf8(subject));

  // 100 characters stay on one line.
  TMsgHeaderMaker s(nullptr, 0);
  s.AddHeader("Subject: ", subject.substr(0, 100));
  EXPECT_EQ(s.Strings(0).find('\r'), std::string::npos);

  // Encoded words already folded by the encoder are left as they are.
  std::u16string cyr;
  for (int i = 0; i < 40; ++i) cyr += u"\u041F\u0440\u0438 ";
  TMsgHeaderMaker e(nullptr, 0);
  e.AddHeader("Subject: ", cyr);
  // The expected text comes from the same encoder, given the trimmed value the maker would pass.
  // Equality then shows that AddHeader did not wrap it a second time.
  const std::string encoded = GetXlatByName("utf-8")->EncodeHeader(TrimW(cyr), hemQuotedPrintable, "\r\n ");
  // Without a fold made by the encoder the comparison below would not reach the case it is meant
  // for.
  ASSERT_NE(encoded.find('\r'), std::string::npos);
  EXPECT_EQ(e.Strings(0), "Subject: " + encoded);
  EXPECT_TRUE(e.Has8);

  TParsedHeader parsed(Block(e));
  ASSERT_TRUE(parsed.Msg);
  EXPECT_EQ(parsed.Msg->SubjectW(), TrimW(cyr));

  std::string py;
  if (!PythonFields(Block(m) + Block(e), py)) GTEST_SKIP() << "python3 is needed";
  // Unfolding removes the CR LF but keeps the blank after it, so two blanks stand where the line
  // was broken. Only the start and the end of the subject are compared for that reason.
  EXPECT_NE(py.find("Subject\tabcdefghi abcdefghi"), std::string::npos) << py;
  EXPECT_NE(py.find("abcdefghi abcdefghij\n"), std::string::npos) << py;
  EXPECT_NE(py.find("Subject\t" + Utf16ToUtf8(TrimW(cyr)) + "\n"), std::string::npos) << py;
}

TEST_F(HeaderMakerTest, InternationalDomainsInAsciiForm) {
  TMsgHeaderMaker m(nullptr, 0);
  // The umlaut stands in the display name and in the domain, which take different ways: the name
  // becomes an encoded word in From, the domain its "xn--" form everywhere. Return-Path and the
  // confirmation fields drop the name.
  const std::u16string from = u"J\u00FCrgen <j@b\u00FCcher.de>";
  m.AddMessageKEx(u"", from, from, u"", u"", kMsgPriorityNormal);
  // The reply address is empty, so the confirmation address has to come from From.
  m.Add_RCR_RRQ(u"", from, true, true);
  EXPECT_EQ(Line(m, "Return-Path"), "Return-Path: j@xn--bcher-kva.de");
  EXPECT_EQ(Line(m, "X-Confirm-Reading-To"), "X-Confirm-Reading-To: j@xn--bcher-kva.de");
  EXPECT_EQ(Line(m, "Disposition-Notification-To"), "Disposition-Notification-To: j@xn--bcher-kva.de");
  EXPECT_EQ(Line(m, "Return-Receipt-To"), "Return-Receipt-To: j@xn--bcher-kva.de");
  EXPECT_EQ(Line(m, "From"), "From: =?utf-8?Q?J=C3=BCrgen?= <j@xn--bcher-kva.de>");
  // The flag describes the value given, not the line written: the From line above is pure ASCII.
  EXPECT_TRUE(m.Has8);
}

TEST_F(HeaderMakerTest, Has8FromAnyValue) {
  const std::u16string high = u"\u00E9t\u00E9";
  // Each pass fills just one of nine fields, numbered by the first argument of v, and leaves the
  // others empty, so the flag can only come from that field. Return-Path is not among them, as it
  // does not pass through the methods that set Has8.
  for (int field = 0; field < 9; ++field) {
    TMsgHeaderMaker m(nullptr, 0);
    const std::u16string addr = high + u" <a@example.org>";
    auto v = [&](int f, const std::u16string &s) { return field == f ? s : std::u16string(); };
    m.AddMessageKEx(v(0, addr), u"", v(1, addr), u"", v(2, high), kMsgPriorityNormal);
    // Field 7 does not depend on the machine's code page: In-Reply-To goes through it and may lose
    // the accents, but References is written from the original text and sets the flag.
    m.AddMessageF(v(3, addr), v(4, addr), v(5, addr), v(6, high), v(7, u"<" + high + u"@x>"), v(8, high));
    EXPECT_TRUE(m.Has8) << field;
  }
  TMsgHeaderMaker plain(nullptr, 0);
  plain.AddMessageKEx(u"a@b.c", u"a@b.c", u"A <a@b.c>", u"", u"Org", kMsgPriorityNormal);
  plain.AddMessageF(u"a@b.c", u"", u"", u"Hello", u"", u"");
  EXPECT_FALSE(plain.Has8);
}

TEST_F(HeaderMakerTest, ConfirmationAddressFallsBackInOrder) {
  // The first four rows empty one source after another: reply, From, the account's Reply-To, the
  // account's From. The fifth has no address at all and expects no line although both requests are
  // on; the last has an address but no request. Only the first row asks for a read confirmation
  // alone, which writes two lines.
  struct Case {
    std::u16string Reply, From, AccountReply, AccountFrom;
    bool Read, Rcpt;
    std::vector<std::string> Expected;
  } cases[] = {
      {u"R <r@x.org>", u"f@x.org", u"ar@x.org", u"af@x.org", true, false,
       {"X-Confirm-Reading-To: r@x.org", "Disposition-Notification-To: r@x.org"}},
      {u" ", u"F <f@x.org>", u"ar@x.org", u"af@x.org", false, true, {"Return-Receipt-To: f@x.org"}},
      {u"", u"", u" ar@x.org ", u"af@x.org", false, true, {"Return-Receipt-To: ar@x.org"}},
      {u"", u"", u"", u"af@x.org", false, true, {"Return-Receipt-To: af@x.org"}},
      {u"", u"", u"", u"", true, true, {}},
      {u"r@x.org", u"", u"", u"", false, false, {}},
  };
  for (const Case &c : cases) {
    accountReplyTo = c.AccountReply;
    accountFrom = c.AccountFrom;
    TMsgHeaderMaker m(nullptr, 0);
    m.Add_RCR_RRQ(c.Reply, c.From, c.Read, c.Rcpt);
    std::vector<std::string> lines;
    for (int i = 0; i < m.Count(); ++i) lines.push_back(m.Strings(i));
    EXPECT_EQ(lines, c.Expected) << Utf16ToUtf8(c.Reply) << "|" << Utf16ToUtf8(c.From);
  }
}

TEST_F(HeaderMakerTest, LineBreaksAndNulNeverReachTheHeader) {
  const std::u16string bad = std::u16string(u"x\r\nBcc: victim@evil.org\n\rY") + char16_t(0) + u"z";
  // Identifiers do not pass through CleanHeaderValueW but through a loop of their own in
  // AddMessageId, so they need a bad value of their own.
  HeaderMakerServices().MakeMessageID = [](TObject *) { return std::string("<1@x>\r\nBcc: v@evil.org"); };
  HeaderMakerServices().GetProgramNameVersion = [] { return std::u16string(u"P\r\nBcc: v@evil.org"); };
  TMsgHeaderMaker m(nullptr, 0);
  m.UseXMailer = true;
  m.AddMessageKEx(u"r@x.org\r\nBcc: v@evil.org", u"ret@x.org\r\nBcc: v@evil.org", u"Me\r\n <me@x.org>", bad,
                  bad, kMsgPriorityNormal);
  m.AddMessageId();
  m.Add_RCR_RRQ(u"", u"Me\n <me@x.org>\r\n", true, true);
  m.AddMessageF(u"To\r\nBcc: v@evil.org <t@x.org>", u"c@x.org\r\n", u"", bad, u"<a@b>\r\nBcc: v@evil.org", bad);
  for (int i = 0; i < m.Count(); ++i) EXPECT_TRUE(OnlyFolds(m.Strings(i))) << m.Strings(i);
  EXPECT_EQ(Line(m, "Subject"), "Subject: xBcc: victim@evil.orgYz");
  TParsedHeader parsed(Block(m));
  ASSERT_TRUE(parsed.Msg);
  // The BCC argument is empty, so a Bcc list could only come from text inside another value.
  EXPECT_EQ(parsed.AddressCount(TRFCMessage::alBcc), 0);
  EXPECT_EQ(parsed.AddressCount(TRFCMessage::alTo), 1);
  EXPECT_EQ(parsed.Msg->SubjectW(), u"xBcc: victim@evil.orgYz");

  std::string py;
  if (!PythonFields(Block(m), py)) GTEST_SKIP() << "python3 is needed";
  // Every smuggled field stayed inside the value it came with.
  EXPECT_EQ(py.find("\nBcc\t"), std::string::npos) << py;
  EXPECT_EQ(py.find("\nBCC\t"), std::string::npos) << py;
  // The name holds a colon and an "@", so it has to be written as a quoted string; read back, it
  // is one name in front of the real address.
  EXPECT_NE(py.find("  ToBcc: v@evil.org\tt@x.org\n"), std::string::npos) << py;
}

TEST_F(HeaderMakerTest, DisplayNamesWithSpecialsAreQuoted) {
  // An empty Written marks a row where the spelling of the name is left open and only the address
  // is checked. Name is the form without quotes and escapes, so the row with backslashes is
  // compared after Python has undone them.
  struct Case {
    std::u16string Input;
    std::string Written;
    std::string Name, Addr;
  } cases[] = {
      {u"John Q. Public <jqp@x.org>", "\"John Q. Public\" <jqp@x.org>", "John Q. Public", "jqp@x.org"},
      {u"\"Doe, Jane\" <jd@x.org>", "\"Doe, Jane\" <jd@x.org>", "Doe, Jane", "jd@x.org"},
      {u"Joe (Sales) Bloggs <jb@x.org>", "", "", "jb@x.org"},
      {uR"("a\\b\"c" <q@x.org>)", R"("a\\b\"c" <q@x.org>)", "a\\b\"c", "q@x.org"},
      {u"Plain Name <p@x.org>", "Plain Name <p@x.org>", "Plain Name", "p@x.org"},
      {u"bare@x.org", "bare@x.org", "", "bare@x.org"},
  };
  for (const Case &c : cases) {
    TMsgHeaderMaker m(nullptr, 0);
    m.AddAddress("To: ", c.Input);
    ASSERT_EQ(m.Count(), 1);
    if (!c.Written.empty()) { EXPECT_EQ(m.Strings(0), "To: " + c.Written); }
    // Our parser reads the same address back.
    TRFCAddressList back;
    // The first four characters are "To: ", which are not part of the address list.
    back.AddFromString(std::string_view(m.Strings(0).substr(4)));
    ASSERT_EQ(back.Count(), 1) << m.Strings(0);
    EXPECT_EQ(Utf16ToUtf8(back.GetAddress(0)->AddrW()), c.Addr);

    std::string py;
    if (!PythonFields(Block(m), py)) GTEST_SKIP() << "python3 is needed";
    // A bare address has an empty display name, so its line is two blanks, a tab and the address.
    if (!c.Written.empty())
      EXPECT_NE(py.find("  " + c.Name + "\t" + c.Addr + "\n"), std::string::npos) << py;
    else
      EXPECT_NE(py.find("\t" + c.Addr + "\n"), std::string::npos) << py;
  }
}

TEST_F(HeaderMakerTest, ValuesInTheMessageCharsetReadBack) {
  const std::u16string subject = u"\u041F\u0440\u0438\u0432\u0435\u0442, world";
  const std::u16string name = u"\u0418\u0432\u0430\u043D Petrov";
  for (THeaderEncodingMode mode : {hemAuto, hemQuotedPrintable, hemBase64}) {
    // The hook has to be replaced before the maker is built, since the constructor reads the
    // encoding once and keeps it.
    HeaderMakerServices().AccountHeaderEncoding = [mode](TObject *) { return mode; };
    TMsgHeaderMaker m(nullptr, XlatTables().IndexByName("koi8-r"));
    ASSERT_EQ(m.Encoding, mode);
    m.AddMessageKEx(u"", u"", name + u" <ip@example.org>", u"", u"", kMsgPriorityNormal);
    m.AddMessageF(u"to@example.org", u"", u"", subject, u"", u"");
    // The search stops before the letter that tells Q from B encoding, so the same check holds for
    // all three modes.
    EXPECT_NE(Line(m, "Subject").find("=?koi8-r?"), std::string::npos) << mode;
    EXPECT_NE(Line(m, "From").find("=?koi8-r?"), std::string::npos) << mode;
    EXPECT_TRUE(m.Has8);

    TParsedHeader parsed(Block(m));
    ASSERT_TRUE(parsed.Msg);
    EXPECT_EQ(parsed.Msg->SubjectW(), subject) << mode;
    ASSERT_EQ(parsed.AddressCount(TRFCMessage::alFrom), 1);
    // The raw name is still an encoded word in koi8-r; NameDecodedW has to give back the Cyrillic
    // and the Latin part with the blank between them.
    EXPECT_EQ(parsed.Msg->Addresses(TRFCMessage::alFrom)->GetAddress(0)->NameDecodedW(), name) << mode;

    std::string py;
    if (!PythonFields(Block(m), py)) GTEST_SKIP() << "python3 is needed";
    EXPECT_NE(py.find("Subject\t" + Utf16ToUtf8(subject) + "\n"), std::string::npos) << py;
    EXPECT_NE(py.find("  " + Utf16ToUtf8(name) + "\tip@example.org\n"), std::string::npos) << py;
  }
}
