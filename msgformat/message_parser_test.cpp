/*
 * Feeds literal, generated and fixture-file messages to ParseRFCMessageFromStream and checks the
 * resulting part tree, the header items and the decoded bodies. TParsed keeps the stream and the
 * parsed message together, because the tree records positions and a body is read from the stream
 * only when it is decoded. Tree and TreeOfMessage turn the structure into one string, so a single
 * comparison covers nesting, order and types. Further tests cover the stored form, the limits on
 * nesting, parts and fields, and the uuencode reader and buffered writer without a message around
 * them.
 */
#include "msgformat/message_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "msgformat/html_to_text.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace {

// Msg is declared after Stream and so is destroyed before it. Keep this order: the message is
// parsed from Stream and decodes its parts from it, so the stream has to live at least as long.
struct TParsed {
  TMemoryStream Stream;
  std::unique_ptr<TRFCMessage> Msg;
  explicit TParsed(std::string Text, bool Local = false) : Stream(std::move(Text)) {
    Msg = ParseRFCMessageFromStream(&Stream, Local);
  }
  // Runs a part through the message's own DecodePart, so the transfer encoding is undone and the
  // result can be compared as plain bytes. P must belong to this Msg or to a message embedded in
  // it.
  std::string Decode(TRFCMessagePart *P) {
    TMemoryStream out;
    Msg->DecodePart(P, &out);
    return out.DataString();
  }
};

// Turns every LF into CR LF. The input must hold bare LF only, as an existing CR LF would come out
// as CR CR LF. Text that already has its line ends is therefore joined on outside the call.
std::string Crlf(std::string S) {
  std::string r;
  for (char c : S) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

// The part structure as "type/subtype" with children in parentheses and
// embedded messages in brackets.
std::string Tree(TRFCMessagePart *P, int Depth = 0);
// The body of a message that is no multipart hangs as a single child below the root, so the child
// is printed in place of the root. A multipart with a boundary prints its root even with one part,
// which keeps "multipart/mixed(text/plain)" apart from "text/plain".
std::string TreeOfMessage(TRFCMessage *M, int Depth) {
  TRFCMessagePart *r = M->Structure();
  if ((!r->IsMultipart() || r->GetItem(part_item::Boundary).empty()) && r->ChildCount() == 1) return Tree(r->Child(0), Depth);
  return Tree(r, Depth);
}
std::string Tree(TRFCMessagePart *P, int Depth) {
  // An empty type or subtype counts as text/plain, the default for a part that names no type. The
  // parser stores these names in upper case ("HTML"), hence the conversion to lower case.
  std::string s = LowerCaseAsciiA(P->GetItem(part_item::MainType).empty() ? "text" : P->GetItem(part_item::MainType)) + "/" +
                  LowerCaseAsciiA(P->GetItem(part_item::SubType).empty() ? "plain" : P->GetItem(part_item::SubType));
  // Children come before an embedded message: a part that had both would show only its children.
  // Depth is merely passed along and has no effect on the text.
  if (P->ChildCount()) {
    s += "(";
    for (int i = 0; i < P->ChildCount(); ++i) s += (i ? "," : "") + Tree(P->Child(i), Depth + 1);
    s += ")";
  } else if (P->Embedded()) {
    s += "[" + TreeOfMessage(P->Embedded(), Depth + 1) + "]";
  }
  return s;
}

// The explicit length carries the constructor past the NUL; without it the string would end after
// "binary". The value also holds bytes above 127 and a CR LF, which a decoder that treats the data
// as text would damage.
const std::string kAttachment = std::string("binary\0data\xff\xfe with bytes \r\n and more", 33);

std::string MultipartFixture() {
  // The attachment is encoded before Crlf runs over the message. Its own CR LF is hidden inside
  // the base64 text by then, so the conversion of line ends cannot change the attachment.
  std::string b64 = Base64Coder().EncodeStr(kAttachment);
  return Crlf(
      "From: Ann <ann@example.com>\n"
      "To: bob@example.com, Carl <carl@example.org>\n"
      "Subject: Greetings\n"
      "MIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"outer\"\n"
      "\n"
      "preamble\n"
      "--outer\n"
      "Content-Type: multipart/alternative; boundary=inner\n"
      "\n"
      "--inner\n"
      "Content-Type: text/plain; charset=utf-8\n"
      "\n"
      "plain body\n"
      "--inner\n"
      "Content-Type: text/html\n"
      "\n"
      "<p>html body</p>\n"
      "--inner--\n"
      "--outer\n"
      "Content-Type: application/octet-stream; name=\"a.bin\"\n"
      "Content-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\n"
      "\n" +
      b64 +
      "\n"
      "--outer--\n"
      "epilogue\n");
}

TEST(MessageParser, MultipartTreeSubjectFromAndPartIds) {
  TParsed p(MultipartFixture());
  TRFCMessage *m = p.Msg.get();
  EXPECT_EQ(m->GetItem(1), "Greetings");
  ASSERT_NE(m->Addresses(TRFCMessage::alFrom), nullptr);
  EXPECT_EQ(m->Addresses(TRFCMessage::alFrom)->GetAddr(0), "ann@example.com");
  ASSERT_EQ(m->Addresses(TRFCMessage::alTo)->Count(), 2);
  EXPECT_EQ(m->Addresses(TRFCMessage::alTo)->GetAddr(1), "carl@example.org");
  // A header without a Cc field gives a null list, not an empty one, so callers have to test the
  // pointer before they use it.
  EXPECT_EQ(m->Addresses(TRFCMessage::alCc), nullptr);
  EXPECT_EQ(TreeOfMessage(m, 0), "multipart/mixed(multipart/alternative(text/plain,text/html),application/octet-stream)");

  TRFCMessagePart *root = m->Structure();
  TRFCMessagePart *alt = root->GetSubPart(0);
  TRFCMessagePart *html = alt->GetSubPart(1);
  // A part number is the path of positions counted from 1, while GetSubPart counts from 0:
  // GetSubPart(0) and then GetSubPart(1) lead to "1.2". The root has no number.
  EXPECT_EQ(alt->PartID(), "1");
  EXPECT_EQ(html->PartID(), "1.2");
  EXPECT_EQ(root->GetSubPart(1)->PartID(), "2");
  EXPECT_EQ(root->PartID(), "");
  // The line end before a delimiter line belongs to the delimiter, so "plain body" comes back
  // without CR LF. A body that runs to the end of the message keeps its last line end.
  EXPECT_EQ(p.Decode(alt->GetSubPart(0)), "plain body");
  EXPECT_EQ(p.Decode(html), "<p>html body</p>");
  EXPECT_EQ(alt->GetSubPart(0)->GetItem(part_item::Charset), "UTF-8");

  TRFCMessagePart *att = root->GetSubPart(1);
  EXPECT_EQ(p.Decode(att), kAttachment);
  EXPECT_EQ(att->GetFileNameW(false, 0), u"a.bin");
  EXPECT_TRUE(m->HasAttachments());
  EXPECT_EQ(m->GetAttachListW(u','), u"a.bin");
  // The out-of-range part is the shared empty one.
  EXPECT_EQ(root->GetSubPart(5), EmptyMessagePart());
  // The empty part is one object shared by all failed lookups, so nothing may write to it. Its
  // values must still read as an empty text part after the calls above.
  EXPECT_EQ(EmptyMessagePart()->fContentTypeID, mime_hash::TEXT);
  EXPECT_EQ(EmptyMessagePart()->fSize, 0);
}

TEST(MessageParser, StoredFormRoundTrips) {
  TParsed p(MultipartFixture());
  TMemoryStream s1;
  p.Msg->SaveToStream(s1);
  // The new message gets the original stream because the stored form carries positions of the
  // parts and not their bodies. Decoding a part of the loaded tree reads from that stream.
  TRFCMessage loaded(&p.Stream);
  // Saving leaves the position at the end of the stream, so it has to go back to the start before
  // loading.
  s1.Seek(0, soBeginning);
  loaded.LoadFromStream(s1);
  TMemoryStream s2;
  loaded.SaveToStream(s2);
  // A loaded container keeps no spare room, so compare a second generation.
  TRFCMessage again(&p.Stream);
  s2.Seek(0, soBeginning);
  again.LoadFromStream(s2);
  TMemoryStream s4;
  again.SaveToStream(s4);
  EXPECT_EQ(s2.DataString(), s4.DataString());
  EXPECT_EQ(loaded.GetItem(1), "Greetings");
  EXPECT_EQ(loaded.Structure()->GetSubPart(0)->GetSubPart(1)->PartID(), "1.2");
  EXPECT_EQ(TreeOfMessage(&loaded, 0), TreeOfMessage(p.Msg.get(), 0));
  EXPECT_EQ(loaded.Addresses(TRFCMessage::alTo)->Count(), 2);
  // Positions survive: the attachment decodes from the loaded tree.
  TMemoryStream out;
  loaded.DecodePart(loaded.Structure()->GetSubPart(1), &out);
  EXPECT_EQ(out.DataString(), kAttachment);
  // A copy made with Assign stores the same bytes.
  TRFCMessage copy(&p.Stream);
  copy.Assign(p.Msg.get());
  TMemoryStream s3;
  copy.SaveToStream(s3);
  TRFCMessage copyLoaded(&p.Stream);
  s3.Seek(0, soBeginning);
  copyLoaded.LoadFromStream(s3);
  TMemoryStream s5;
  copyLoaded.SaveToStream(s5);
  EXPECT_EQ(s2.DataString(), s5.DataString());
  // A truncated stored form raises instead of reading past the data.
  for (std::size_t cut : {std::size_t(5), s1.DataString().size() / 2, s1.DataString().size() - 1}) {
    // The cuts fall near the start, in the middle and just before the last byte. The last one
    // matters most: even a single missing byte has to raise.
    TMemoryStream t(s1.DataString().substr(0, cut));
    TRFCMessage m2(nullptr);
    EXPECT_ANY_THROW(m2.LoadFromStream(t)) << cut;
  }
}

TEST(MessageParser, LfOnlyMessageParsesLikeCrlf) {
  std::string lf = MultipartFixture();
  std::string stripped;
  for (char c : lf)
    if (c != '\r') stripped += c;
  TParsed p(stripped);
  EXPECT_EQ(p.Msg->GetItem(1), "Greetings");
  EXPECT_EQ(TreeOfMessage(p.Msg.get(), 0),
            "multipart/mixed(multipart/alternative(text/plain,text/html),application/octet-stream)");
  // Dropping every CR from the fixture leaves the attachment whole, since its CR LF exists only in
  // encoded form. The decoded bytes must therefore still equal kAttachment.
  EXPECT_EQ(p.Decode(p.Msg->Structure()->GetSubPart(1)), kAttachment);
  EXPECT_EQ(p.Decode(p.Msg->Structure()->GetSubPart(0)->GetSubPart(0)), "plain body");
}

TEST(MessageParser, MixedLineEndsEndLinesWhereverTheyAre) {
  // An LF message with one part that keeps CR LF (as calendar parts do): the
  // CR in the block must not hide the LF line ends before it.
  TParsed lf("From: a@x.org\nSubject: mixed\nContent-Type: multipart/mixed; boundary=b\n\n"
             "--b\nContent-Type: text/plain\n\nhello\n"
             "--b\nContent-Type: text/calendar\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"
             "--b--\n");
  EXPECT_EQ(lf.Msg->GetItem(74), "a@x.org");
  EXPECT_EQ(lf.Msg->GetItem(1), "mixed");
  EXPECT_EQ(TreeOfMessage(lf.Msg.get(), 0), "multipart/mixed(text/plain,text/calendar)");
  EXPECT_EQ(lf.Decode(lf.Msg->Structure()->GetSubPart(0)), "hello");
  // Line ends inside the part stay as they were written. Only the last CR LF goes, as a whole,
  // because it belongs to the delimiter line after it.
  EXPECT_EQ(lf.Decode(lf.Msg->Structure()->GetSubPart(1)), "BEGIN:VCALENDAR\r\nEND:VCALENDAR");

  // A CR LF message with one boundary line that ends in a lone LF, and one
  // header line that ends in a lone CR.
  TParsed crlf("Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
               "--b\r\n\r\none\r\n--b\nContent-Type: text/html\r\n\r\ntwo\r\n"
               "--b\rContent-Type: image/png\r\n\r\nthree\r\n--b--\r\n");
  EXPECT_EQ(TreeOfMessage(crlf.Msg.get(), 0), "multipart/mixed(text/plain,text/html,image/png)");
  EXPECT_EQ(crlf.Decode(crlf.Msg->Structure()->GetSubPart(1)), "two");
  EXPECT_EQ(crlf.Decode(crlf.Msg->Structure()->GetSubPart(2)), "three");
}

TEST(MessageParser, HeaderFieldRules) {
  TParsed p(Crlf("Subject: first\nSubject: second\nFrom: a@x.org\nFrom: B <b@y.org>\n"
                 "X-Priority: 2 (High)\nX-Unknown: folded\n  value\twith tab \n"
                 "Comments:   \nTo: t@z.org\nMessage-ID: <1@x>\n\nbody\n"));
  TRFCMessage *m = p.Msg.get();
  TRFCMessagePart *root = m->Structure();
  EXPECT_EQ(root->fStart, 0);
  // Repeated fields follow two rules. For Subject the last value wins and the earlier one moves to
  // the unparsed fields; address fields are joined with ", " so that no sender is lost.
  EXPECT_EQ(m->GetItem(1), "second");
  EXPECT_EQ(m->GetItem(74), "a@x.org, B <b@y.org>");
  EXPECT_EQ(m->Addresses(TRFCMessage::alFrom)->Count(), 2);
  // The item holds the normalised digit, "2" for "2 (High)". The full text survives only in the
  // unparsed list checked below.
  EXPECT_EQ(m->GetItem(14), "2");
  EXPECT_EQ(m->GetItem(3), "");
  EXPECT_EQ(m->GetItem(5), "<1@x>");
  // Unparsed: only the first Subject, no To, no empty Comments.
  std::vector<std::string> names;
  for (int i = 0; i < root->UnparsedCount(); ++i) names.push_back(root->GetUnparsedField(i) + "=" + root->GetUnparsed(i));
  std::vector<std::string> want = {"Subject=first", "From=a@x.org", "From=B <b@y.org>", "X-Priority=2 (High)",
                                   "X-Unknown=folded value with tab", "Message-ID=<1@x>"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(p.Decode(root->GetSubPart(0)), "body\r\n");

  // Letter case and text after a digit do not matter, and an empty value means 3. "urgent" gives 2
  // but "non-urgent" gives 3, so a plain search for "urgent" inside the value would be wrong.
  struct {
    const char *value;
    int want;
  } prio[] = {{"1", 1}, {"Highest", 1}, {"urgent", 2}, {"3", 3}, {"Normal", 3}, {"non-urgent", 3},
              {"4", 4}, {"LOW", 4}, {"5 (Lowest)", 5}, {"", 3}};
  for (auto &c : prio) EXPECT_EQ(NormalizePriority(c.value), c.want) << c.value;
}

std::string MessageFixture(const std::string &Name) {
  // Binary mode keeps the line ends of the fixture as they are on disk; text mode would turn CR LF
  // into LF on Windows. A file that cannot be opened gives an empty string, which the caller has
  // to check.
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/messages/" + Name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The entries of an address list as "name,address" with " | " between them.
std::string Entries(TRFCAddressList *L) {
  std::string r;
  // A null list gives the same empty string as a list without entries. A case that expects ""
  // therefore accepts either.
  for (int i = 0; L && i < L->Count(); ++i)
    r += (i ? " | " : "") + Utf16ToUtf8(L->GetNameDecodedW(i)) + "," + L->GetAddr(i);
  return r;
}

TEST(MessageParser, DamagedMessagesKeepWhatTheySay) {
  using TProbe = std::function<std::string(TParsed &)>;
  // The probe factories capture their arguments by value, because the returned function runs
  // later, in the loop below, when the factory's parameter is gone.
  const auto body = [](int i) -> TProbe {
    return [i](TParsed &p) { return p.Decode(p.Msg->Structure()->GetSubPart(i)); };
  };
  const auto item = [](int i) -> TProbe { return [i](TParsed &p) { return p.Msg->GetItem(i); }; };
  const auto list = [](int i) -> TProbe { return [i](TParsed &p) { return Entries(p.Msg->Addresses(i)); }; };
  const TProbe tree = [](TParsed &p) { return TreeOfMessage(p.Msg.get(), 0); };
  const TProbe fileName = [](TParsed &p) {
    return Utf16ToUtf8(p.Msg->Structure()->GetSubPart(0)->GetFileNameW(false, 0));
  };
  // Converts the same decoded part either as it stands or wrapped in html and body tags. Pairs of
  // cases with equal results show that a missing BODY does not change how blocks are separated.
  const auto html = [body](int i, bool InBody) -> TProbe {
    return [body, i, InBody](TParsed &p) {
      std::string source = body(i)(p);
      if (InBody) source = "<html><body>" + source + "</body></html>";
      std::u16string text;
      HtmlToPlainW(source, nullptr, false, text, false);
      return Utf16ToUtf8(text);
    };
  };
  struct Case {
    const char *File;
    TProbe Probe;
    std::string Want;
  } cases[] = {
      // A line without a colon ends the header and starts the body.
      {"header-text-line.eml", item(1), "x"},
      {"header-text-line.eml", body(0), "hello world\r\n\r\nbody\r\n"},
      {"no-header.eml", body(0), "hello world\r\nsecond line\r\n"},
      // A message that begins with a blank line has an empty header.
      {"leading-blank-line.eml", item(1), ""},
      {"leading-blank-line.eml", body(0), "Subject: not a header\r\n\r\nbody\r\n"},
      // Text after a blank behind the boundary does not hide the delimiter.
      {"boundary-trailing-text.eml", tree, "multipart/mixed(text/plain,text/plain)"},
      {"boundary-trailing-text.eml", body(0), "first part"},
      {"boundary-trailing-text.eml", body(1), "second part"},
      // An unquoted name with a blank keeps the blank.
      {"unquoted-filename.eml", fileName, "my file.txt"},
      // An angle-addr without '@' is no recipient.
      {"angle-addr-without-at.eml", list(TRFCMessage::alTo), ""},
      {"angle-addr-without-at.eml", list(TRFCMessage::alCc), "Ann,ann@example.com"},
      // A ':' inside an encoded word makes no group.
      {"encoded-word-colon.eml", list(TRFCMessage::alFrom), "Re: John,john@example.com"},
      {"encoded-word-colon.eml", list(TRFCMessage::alTo), "Team: Sales,sales@example.com | ,ann@example.com"},
      // Blocks at the top of a document without BODY are set apart as inside one.
      {"html-without-body.eml", html(0, false), "Hello\r\nWorld"},
      {"html-without-body.eml", html(0, true), "Hello\r\nWorld"},
      {"html-without-body.eml", html(1, false), "Text\r\nSub\r\n"},
      {"html-without-body.eml", html(1, true), "Text\r\nSub\r\n"},
  };
  for (const Case &c : cases) {
    const std::string source = MessageFixture(c.File);
    ASSERT_FALSE(source.empty()) << c.File;
    // The source is parsed anew for each case, so decoding done by one probe cannot influence the
    // next one on the same file.
    TParsed p(source);
    EXPECT_EQ(c.Probe(p), c.Want) << c.File;
  }
}

TEST(MessageParser, RepeatedFieldsAreJoinedOnce) {
  // Many repeated address and References fields: every value is kept, in
  // order, with the separators of one field after another.
  std::string m, to, refs;
  // The 3000 repeats exceed the 1000 fields that are kept unparsed, so the joined items cannot
  // depend on that list. Joining must also not add a separator before the first value.
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    m += "To: u" + n + "@x.org\r\nReferences: <" + n + "@r>\r\n";
    to += (i ? ", u" : "u") + n + "@x.org";
    refs += (i ? " <" : "<") + n + "@r>";
  }
  m += "Cc: a@x.org\r\nCc:\r\nCc: b@x.org\r\n\r\nbody\r\n";
  TParsed p(m);
  TRFCMessage *msg = p.Msg.get();
  ASSERT_NE(msg->Addresses(TRFCMessage::alTo), nullptr);
  EXPECT_EQ(msg->Addresses(TRFCMessage::alTo)->Count(), 3000);
  EXPECT_EQ(msg->GetItem(75), to);
  EXPECT_EQ(msg->GetItem(76), "a@x.org, b@x.org");
  // Repeated References fill two items: this one holds only the last identifier, <2999@r>, and the
  // next one the whole chain with blanks between the identifiers.
  EXPECT_EQ(msg->GetItem(24), "<2999@r>");
  EXPECT_EQ(msg->GetItem(57), refs);
}

TEST(MessageParser, BoundaryLineRules) {
  // "--b --" opens a part (what follows a blank is ignored); "--bb" is a
  // longer boundary and stays text; "--b--   " closes.
  TParsed p(Crlf("Content-Type: multipart/mixed; boundary=b\n\n"
                 "--b\n\none\n--b --\n--bb\n"
                 "--b\n\ntwo\n--b--   \nepilogue\n--b\n\nnot a part\n"));
  TRFCMessagePart *root = p.Msg->Structure();
  // "--b --" opens the second part. The line "--bb" after it has no colon, so it ends that part's
  // empty header and becomes its body without a blank line before it. The "--b" in the epilogue
  // opens nothing, or the count would be 4.
  ASSERT_EQ(root->ChildCount(), 3);
  EXPECT_EQ(p.Decode(root->Child(0)), "one");
  EXPECT_EQ(p.Decode(root->Child(1)), "--bb");
  EXPECT_EQ(p.Decode(root->Child(2)), "two");
}

TEST(MessageParser, MissingClosingBoundaryRunsToEnd) {
  TParsed p(Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\n\none\n--b\nContent-Type: text/html\n\ntwo\nthree"));
  TRFCMessagePart *root = p.Msg->Structure();
  ASSERT_EQ(root->ChildCount(), 2);
  TRFCMessagePart *last = root->Child(1);
  // Without a closing delimiter the last part has to reach exactly to the end of the stream. A
  // smaller size would lose the tail of the body, a larger one would point past the data.
  EXPECT_EQ(last->GetPos() + last->fSize, static_cast<std::int64_t>(p.Stream.GetSize()));
  EXPECT_EQ(p.Decode(last), "two\r\nthree");
  EXPECT_EQ(last->GetItem(part_item::SubType), "HTML");
}

TEST(MessageParser, DigestPartsAreEmbeddedMessages) {
  TParsed p(Crlf("Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: inner one\n\nbody one\n"
                 "--d\n\nSubject: inner two\nContent-Type: multipart/mixed; boundary=x\n\n--x\n\nhi\n--x--\n--d--\n"));
  TRFCMessagePart *root = p.Msg->Structure();
  ASSERT_EQ(root->ChildCount(), 2);
  TRFCMessagePart *one = root->Child(0);
  // Inside multipart/digest a part without a Content-Type is message/rfc822, not text/plain. The
  // blank line after the delimiter ends the part's own empty header, so the Subject that follows
  // belongs to the embedded message.
  EXPECT_EQ(one->fContentTypeID, mime_hash::MESSAGE);
  ASSERT_NE(one->Embedded(), nullptr);
  EXPECT_EQ(one->Embedded()->GetItem(1), "inner one");
  EXPECT_EQ(TreeOfMessage(p.Msg.get(), 0), "multipart/digest(message/rfc822[text/plain],message/rfc822[multipart/mixed(text/plain)])");
  // Parts of an embedded message decode from the outer stream and are
  // numbered below the part that holds them.
  TRFCMessagePart *hi = root->Child(1)->GetSubPart(0);
  EXPECT_EQ(p.Decode(hi), "hi");
  // The embedded message adds no level of its own to the number: the second part holds the
  // message, and the first part of the multipart in it is "2.1", not "2.1.1".
  EXPECT_EQ(hi->PartID(), "2.1");
  EXPECT_EQ(p.Decode(one->GetSubPart(0)), "body one");
}

TEST(MessageParser, ContentTypeParameters) {
  TParsed p(Crlf("Content-Type: text; charset=koi8-r\n"
                 "\n"));
  EXPECT_EQ(p.Msg->Structure()->fContentTypeID, mime_hash::TEXT);
  // "text" without a subtype still counts as text, but the charset given with it is not taken
  // over.
  EXPECT_EQ(p.Msg->Structure()->GetItem(part_item::Charset), "");

  TParsed q(Crlf("Content-Type: application/x-thing; filename*0*=utf-8''%C3%A4; filename*1*=b;\n"
                 " title*2*=c; title*10*=d; title*1*=a; protocol=\" application/pgp-signature \"\n"
                 "Content-Disposition: attachment\n\n"));
  TRFCMessagePart *r = q.Msg->Structure();
  // The numbered pieces are joined before decoding: utf-8''%C3%A4 and b become one encoded word
  // for "äb". Given in Content-Type, the filename parameter ends up in the Name item.
  EXPECT_EQ(r->GetItem(part_item::Name), "=?utf-8?Q?=C3=A4b?=");
  EXPECT_EQ(r->GetItem(part_item::Protocol), "application/pgp-signature");
  EXPECT_EQ(r->GetItem(part_item::ProtocolType), "application");
  EXPECT_EQ(r->GetItem(part_item::ProtocolSubType), "pgp-signature");
  EXPECT_EQ(r->GetFileNameW(false, 0), u"\u00e4b");
  EXPECT_EQ(r->fDispositionID, mime_hash::ATTACHMENT);

  TParsed both(Crlf("Content-Type: image/png; name=a.txt\nContent-Disposition: inline; filename=b.txt\n\n"));
  // When both fields name the file, the filename of Content-Disposition wins over the name of
  // Content-Type.
  EXPECT_EQ(both.Msg->Structure()->GetFileNameW(false, 0), u"b.txt");
}

TEST(MessageParser, EncodedEmbeddedMessagesAreDecodedAndOpened) {
  const std::string inner = Crlf("Subject: inner one\nContent-Type: multipart/mixed; boundary=i\n\n"
                                 "--i\n\nfirst\n--i\nContent-Transfer-Encoding: base64\n\n" +
                                 Base64Coder().EncodeStr("second") + "\n--i--\n");
  std::string b64;
  // 54 bytes make 72 base64 characters. As 54 is a multiple of 3, padding can occur only on the
  // last line, and the lines together read as one base64 text.
  for (std::size_t i = 0; i < inner.size(); i += 54) b64 += Base64Coder().EncodeStr(inner.substr(i, 54)) + "\r\n";
  // The encoded lines are added outside Crlf, as they already end in CR LF. Further down, the
  // Subject literal is split before its final e, because \x9F followed directly by e would be read
  // as one longer hex escape.
  TParsed p(Crlf("Content-Type: multipart/mixed; boundary=o\n\n--o\n\ntext\n"
                 "--o\nContent-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n") +
            b64 +
            Crlf("--o\nContent-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\n"
                 "Subject: =3D?utf-8?q?caf=3DC3=3DA9?=3D\n\nqp body =3D3D\n"
                 "--o\nContent-Type: message/global\n\nSubject: Gr\xC3\xBC\xC3\x9F" "e\n\nglobal body\n--o--\n"));
  EXPECT_EQ(TreeOfMessage(p.Msg.get(), 0),
            "multipart/mixed(text/plain,message/rfc822[multipart/mixed(text/plain,text/plain)],"
            "message/rfc822[text/plain],message/global[text/plain])");
  TRFCMessagePart *root = p.Msg->Structure();
  ASSERT_EQ(root->ChildCount(), 4);
  TRFCMessagePart *b = root->Child(1), *q = root->Child(2), *g = root->Child(3);
  ASSERT_TRUE(b->Embedded() && q->Embedded() && g->Embedded());
  EXPECT_EQ(b->Embedded()->GetItem(1), "inner one");
  // Two decodings are needed here: quoted-printable turns =3D?utf-8?q?caf=3DC3=3DA9?=3D into
  // =?utf-8?q?caf=C3=A9?=, and only then can the encoded word be read as "café".
  EXPECT_EQ(q->Embedded()->SubjectW(), u"caf\u00e9");
  EXPECT_EQ(g->Embedded()->SubjectW(), u"Gr\u00fc\u00dfe");
  // Parts inside decode from the decoded body, numbered below their host.
  EXPECT_EQ(p.Decode(b->GetSubPart(0)), "first");
  EXPECT_EQ(p.Decode(b->GetSubPart(1)), "second");
  EXPECT_EQ(b->GetSubPart(1)->PartID(), "2.2");
  // The host part's encoding turns =3D3D into =3D. The text part inside names no encoding, so =3D
  // has to stay; a second decoding would leave just "=".
  EXPECT_EQ(p.Decode(q->GetSubPart(0)), "qp body =3D\r\n");
  EXPECT_EQ(p.Decode(g->GetSubPart(0)), "global body");
  // The attached message itself still decodes to the message.
  EXPECT_EQ(p.Decode(b), inner);

  // A copy keeps the decoded body; a stored and loaded tree decodes it again.
  TRFCMessage copy(&p.Stream);
  copy.Assign(p.Msg.get());
  TMemoryStream out;
  copy.DecodePart(copy.Structure()->Child(1)->GetSubPart(1), &out);
  EXPECT_EQ(out.DataString(), "second");
  TMemoryStream stored;
  p.Msg->SaveToStream(stored);
  stored.Seek(0, soBeginning);
  TRFCMessage back(&p.Stream);
  back.LoadFromStream(stored);
  TMemoryStream again;
  back.DecodePart(back.Structure()->Child(1)->GetSubPart(1), &again);
  EXPECT_EQ(again.DataString(), "second");
}

TEST(MessageParser, MultipartWithoutBoundaryIsPlainText) {
  for (const char *ct : {"multipart/mixed; boundary=\"\"", "multipart/mixed", "multipart/mixed; boundary="}) {
    TParsed p(Crlf(std::string("Content-Type: ") + ct + "\n\nthe body stays visible\n--x\n"));
    TRFCMessagePart *root = p.Msg->Structure();
    // Without a usable boundary no parts can be found, so the type is changed to text/plain and
    // the body, including its "--x" line, remains readable as a single part.
    EXPECT_EQ(root->fContentTypeID, mime_hash::TEXT) << ct;
    EXPECT_EQ(root->fContentSubTypeID, mime_hash::PLAIN) << ct;
    ASSERT_EQ(root->PartCount(), 1) << ct;
    EXPECT_EQ(p.Decode(root->GetSubPart(0)), "the body stays visible\r\n--x\r\n") << ct;
  }
  // A signed one keeps its type: its body may be an S/MIME envelope.
  TParsed s(Crlf("Content-Type: multipart/signed; name=smime.p7m\n\nMIAGCSqGSIb3DQEHA6CAMIACAQA=\n"));
  EXPECT_TRUE(s.Msg->Structure()->IsMultipart());
}

TEST(MessageParser, QuotedPrintableAndUuencode) {
  TParsed p(Crlf("Content-Transfer-Encoding: quoted-printable\n\na=3Db=\nc\n"));
  // =3D becomes "=", and the "=" at the line end is a soft break that joins "c" to the line before
  // it.
  EXPECT_EQ(p.Decode(p.Msg->Structure()->GetSubPart(0)), "a=bc\r\n");
  // An "=" that starts no escape stays.
  TParsed lit(Crlf("Content-Transfer-Encoding: quoted-printable\n\n?id=QQ&k=v =4 =3D\n"));
  // An escape needs two hex digits. "=QQ", "=v" and "=4" with a blank after it lack them and stay
  // as written; only =3D is decoded.
  EXPECT_EQ(lit.Decode(lit.Msg->Structure()->GetSubPart(0)), "?id=QQ&k=v =4 =\r\n");

  std::string data = "uuencoded payload, long enough for two lines of data";
  std::string uue = "begin 644 \"my file.txt\"\n";
  for (std::size_t i = 0; i < data.size(); i += 45) {
    std::string chunk = data.substr(i, 45);
    // The first character of a data line is 32 plus its byte count. The 52 bytes of data give
    // lines of 45 ("M") and 7 (an apostrophe). Encoding works in groups of 3, so the count tells
    // the decoder to drop the 2 filler bytes of the last group.
    uue += std::string(1, static_cast<char>(32 + chunk.size())) + UUCoder().EncodeStr(chunk) + "\n";
  }
  // The backquote line stands for zero bytes and ends the data before "end".
  uue += "`\nend\n";
  TParsed u(Crlf("Content-Transfer-Encoding: x-uuencode\n\nsome text first\n" + uue));
  EXPECT_EQ(u.Decode(u.Msg->Structure()->GetSubPart(0)), data);

  // The name is cut to what follows the last slash or backslash, and "?" becomes "_". A quote
  // inside an unquoted name or a mode that is no number means that the line opens no file.
  struct {
    const char *line;
    bool ok;
    const char16_t *name;
  } begins[] = {{"begin 644 \"my file.txt\"\r\n", true, u"my file.txt"},
                {"  BEGIN 600 ../../etc/passwd\r\n", true, u"passwd"},
                {"begin 644 dir\\sub\\a?b.txt\r\n", true, u"a_b.txt"},
                {"begin 644 a\"b\r\n", false, u""},
                {"begin xyz name\r\n", false, u""}};
  for (auto &c : begins) {
    TMemoryStream s("");
    TRFCTextReader r(&s);
    r.FBuf = c.line;
    std::u16string fn;
    EXPECT_EQ(r.IsUUEStart(fn), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(fn, c.name) << c.line;
    }
  }
}

// A file stream on a full disk: every write raises, as the file streams do.
class TFullDiskStream : public TStream {
public:
  std::int64_t Read(void *, std::int64_t) override { return 0; }
  std::int64_t Write(const void *, std::int64_t) override {
    // Counted before the throw, so Writes gives the number of attempts and not of successes.
    ++Writes;
    throw EWriteError(u"Stream write error \"out.tmp\" No space left on device");
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
  int Writes = 0;
};

TEST(MessageParser, AWriteErrorWhileDecodingABlockReachesTheCaller) {
  // One line of 45 bytes; enough of them to fill the decoder's buffer.
  const std::string line = "M" + std::string(60, '!') + "\r\n";
  std::string many;
  // 400 lines of 45 bytes decode to 18000 bytes, more than the 16384 that TStreamBufWriter holds,
  // so a write has to happen before the block ends.
  for (int i = 0; i < 400; ++i) many += line;
  const struct {
    const char *what;
    std::string block;
    bool raises;  // false: the block is refused and what it held is dropped
  } cases[] = {
      {"a short block (written at its end)", line + "`\r\nend\r\n", true},
      {"a block larger than the buffer (written midway)", many + "`\r\nend\r\n", true},
      {"a block cut short (its decoded bytes written as the decoder ends)", line + line, false},
  };
  for (const auto &c : cases) {
    TMemoryStream src(c.block);
    TRFCTextReader r(&src);
    r.Reset(0);
    TFullDiskStream out;
    bool raised = false;
    try {
      // When the write raises, control leaves before this expectation is evaluated. It thus tests
      // only the refused block, and the raised flag tells the two outcomes apart.
      EXPECT_FALSE(r.UUDecode(&out)) << c.what;
    } catch (const EStreamError &e) {
      raised = true;
      EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << c.what;
    }
    // The write was tried once and its error went to the caller, or was
    // dropped with the refused block; a decoder's end that raised again
    // would have ended the program.
    EXPECT_EQ(raised, c.raises) << c.what;
    EXPECT_EQ(out.Writes, 1) << c.what;
  }
}

TEST(MessageParser, LocalFileFieldsNeedLocalOrigin) {
  std::string text = Crlf("X-Pellam-Files: a.txt\nX-Pellam-Messages: m.eml\nX-Content-File: /etc/passwd\n\nbody\n");
  TParsed outside(text);
  // TParsed passes LocalOrigin as false by default. The fields that name local files must then
  // have no effect, or a received message could have a file of this computer read as its body.
  EXPECT_EQ(outside.Msg->GetItem(39), "");
  EXPECT_EQ(outside.Msg->GetItem(40), "");
  EXPECT_EQ(outside.Msg->Structure()->GetItem(part_item::ContentFile), "");
  EXPECT_FALSE(outside.Msg->HasExtraFiles());
  // Kept as text, and the body comes from the message itself.
  EXPECT_EQ(outside.Msg->Structure()->GetUnparsedField(2), "X-Content-File");
  EXPECT_EQ(outside.Decode(outside.Msg->Structure()->GetSubPart(0)), "body\r\n");

  TParsed local(text, true);
  EXPECT_EQ(local.Msg->GetItem(39), "a.txt");
  EXPECT_EQ(local.Msg->Structure()->GetItem(part_item::ContentFile), "/etc/passwd");
  EXPECT_TRUE(local.Msg->HasExtraFiles());
}

TEST(MessageParser, HostileInputsGiveBoundedResults) {
  // 10,000 nested multiparts: the tree stops at the nesting limit.
  std::string deep;
  // The numbered boundaries are prefixes of one another, such as b1 and b10. This works only
  // because a delimiter must match the whole boundary, so "--b10" does not end the multipart of
  // b1.
  for (int i = 0; i < 10000; ++i) deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  deep += "\r\nleaf\r\n";
  TParsed d(deep);
  int depth = 0;
  for (TRFCMessagePart *p = d.Msg->Structure(); p->ChildCount() > 0; p = p->Child(0)) ++depth;
  EXPECT_GE(depth, kMaxPartNesting);
  EXPECT_LE(depth, kMaxPartNesting + 2);
  TMemoryStream stored;
  d.Msg->SaveToStream(stored);
  stored.Seek(0, soBeginning);
  TRFCMessage back(nullptr);
  // Loading has to accept the deepest tree that parsing can produce. No part is decoded here, so
  // the message needs no source stream.
  back.LoadFromStream(stored);

  // 10,000 sibling parts.
  std::string many = "Content-Type: multipart/mixed; boundary=s\r\n\r\n";
  for (int i = 0; i < 10000; ++i) many += "--s\r\n\r\nx\r\n";
  TParsed m(many);
  EXPECT_EQ(m.Msg->Structure()->ChildCount(), 10000);
  // Beyond the part budget boundary lines are body text of the last part.
  std::string flood = "Content-Type: multipart/mixed; boundary=s\r\n\r\n";
  for (int i = 0; i < kMaxPartsPerMessage + 5; ++i) flood += "--s\r\n\r\nx\r\n";
  flood += "--s--\r\n";
  TParsed f(flood);
  ASSERT_EQ(f.Msg->Structure()->ChildCount(), kMaxPartsPerMessage);
  // The last part holds "x" and then five times CR LF, "--s", CR LF, CR LF and "x", which is 10
  // bytes each, 51 in total. The closing delimiter is still recognised with the budget used up, or
  // the size would be larger.
  EXPECT_EQ(f.Decode(f.Msg->Structure()->Child(kMaxPartsPerMessage - 1)).size(), 1 + 5 * 10u);

  // NUL bytes read as blanks; more than a thousand fields keep 1000.
  std::string nul = std::string("Subject: a\0b\r\n", 14);
  for (int i = 0; i < 1500; ++i) nul += "X-F" + std::to_string(i) + ": v\r\n";
  nul += std::string("\r\nbody\0end\r\n", 12);
  TParsed n(nul);
  EXPECT_EQ(n.Msg->GetItem(1), "a b");
  EXPECT_EQ(n.Msg->Structure()->UnparsedCount(), kMaxUnparsedFields);
  // Only header text has its NUL replaced by a blank. The body keeps the byte, since it may be
  // binary data.
  EXPECT_EQ(n.Decode(n.Msg->Structure()->GetSubPart(0)), std::string("body\0end\r\n", 10));

  // Empty input, no header end, no colon.
  for (const char *t : {"", "\r\n\r\n", "no colon here", "Subject: x", ":\r\n\r\n"}) {
    // Parsing has to finish for these inputs and still give a root. With empty text the root has
    // no child, so code must not take Child(0) for granted.
    TParsed e(t);
    EXPECT_EQ(e.Msg->Structure()->ChildCount(), std::string(t).empty() ? 0 : e.Msg->Structure()->ChildCount());
  }
}

TEST(MessageParser, StreamBufWriter) {
  TMemoryStream out;
  {
    // The inner scope matters: the last 100 bytes are still in the buffer when the writes are
    // done, and the destructor passes them on before the output is compared. The 40000 bytes
    // exceed the buffer and must still come after the first 100.
    TStreamBufWriter w(&out);
    std::string small(100, 'a'), big(40000, 'b');
    EXPECT_TRUE(w.Write(small.data(), 100));
    EXPECT_TRUE(w.Write(big.data(), 40000));
    EXPECT_TRUE(w.Write(small.data(), 0));
    EXPECT_TRUE(w.Write(small.data(), 100));
  }
  EXPECT_EQ(out.DataString(), std::string(100, 'a') + std::string(40000, 'b') + std::string(100, 'a'));
}

}  // namespace
