#include "connectors/ews/ews_message.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "foundation/date_time.h"
#include "foundation/text_utils.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ews;

struct TRecord {
  std::u16string Type, Value;
};

// A multi-line value as the bridge delivers it: every line ended by CR LF.
std::u16string Lines(std::initializer_list<const char16_t *> L) {
  std::u16string R;
  for (const char16_t *S : L) R += std::u16string(S) + u"\r\n";
  return R;
}

TEwsMessage Item(const std::vector<TRecord> &Records) {
  TEwsMessage M(u"AAMkAGI2");
  for (const TRecord &R : Records) M.AddInfo(R.Type, R.Value);
  return M;
}

TDateTime At(int Year, int Month, int Day, int Hour, int Minute, int Second = 0) {
  TDateTime D = 0, T = 0;
  EXPECT_TRUE(TryEncodeDate(Year, Month, Day, D));
  EXPECT_TRUE(TryEncodeTime(Hour, Minute, Second, 0, T));
  return D + T;
}

// The composer without this machine's zone, identifiers or random numbers.
TRfcComposeOptions FixedOptions() {
  TRfcComposeOptions O;
  O.LocalToUtc = [](TDateTime Local) { return Local; };
  O.MakeMessageID = [](TUser *) { return std::string("<id1@test.invalid>"); };
  return O;
}

std::string Compose(const TEwsMessage &M) { return ComposeRfcMessage(nullptr, M, FixedOptions())->DataString(); }

// The header block of a message (up to its first empty line).
std::string Head(const std::string &Msg) { return Msg.substr(0, Msg.find("\r\n\r\n") + 2); }

bool HasLine(const std::string &Text, const std::string &Line) {
  return ("\r\n" + Text).find("\r\n" + Line + "\r\n") != std::string::npos;
}

// ---- the item's properties ----------------------------------------------------------

TEST(EwsMessage, PropertiesFillTheItem) {
  const struct {
    const char *Name;
    std::vector<TRecord> Records;
    std::function<void(const TEwsMessage &)> Check;
  } cases[] = {
      {"read, low importance, a tag and private sensitivity",
       {{u"flags", u"IsRead\tImportance: Low\tWork\tSensitivity: Private"}},
       [](const TEwsMessage &M) {
         EXPECT_EQ(M.FFlags, 0x2u);
         EXPECT_TRUE(M.FIsRead);
         EXPECT_EQ(M.FImportance, emiLow);
         EXPECT_EQ(M.FSensitivity, emsPrivate);
         EXPECT_EQ(M.FTags, u"Work,Sensitivity: Private,");
         EXPECT_EQ(M.TagList(), (std::vector<std::u16string>{u"Work", u"Sensitivity: Private"}));
       }},
      {"no importance token leaves normal importance",
       {{u"flags", u"IsRead"}},
       [](const TEwsMessage &M) {
         EXPECT_EQ(M.FImportance, emiNormal);
         EXPECT_EQ(M.FSensitivity, emsNormal);
         EXPECT_TRUE(M.FTags.empty());
       }},
      {"every local flag bit, empty tokens skipped",
       {{u"InReplyTo", u"<a@b.example>"},
        {u"flags", u"IsDraft\t\tIsResend\tIsDeliveryReceiptRequested\tIsReadReceiptRequested\t0x1090=2\t"
                   u"Importance: High\tSensitivity: Normal\t0x1090=0\t0x8504=x\tIsAssociated\tIsFromMe\t"
                   u"IsSubmitted\tIsUnmodified\tHasAttachments\tIsResponseRequested"}},
       [](const TEwsMessage &M) {
         EXPECT_EQ(M.FFlags, 0x4u | 0x8u | 0x80u | 0x2000u | 0x800000u | 0x40u);
         EXPECT_EQ(M.FImportance, emiHigh);
         EXPECT_TRUE(M.FIsDraft && M.FIsResend && M.FIsAssociated && M.FIsFromMe && M.FIsSubmitted &&
                     M.FIsUnmodified && M.FHasAttachments && M.FIsResponseRequested);
         EXPECT_FALSE(M.FIsRead);
         EXPECT_TRUE(M.FTags.empty());
       }},
      {"confidential sensitivity is a tag too; the tokens are case-sensitive",
       {{u"flags", u"Sensitivity: Confidential\tisread"}},
       [](const TEwsMessage &M) {
         EXPECT_EQ(M.FSensitivity, emsConfidential);
         EXPECT_EQ(M.FFlags, 0u);
         EXPECT_EQ(M.FTags, u"Sensitivity: Confidential,isread,");
       }},
      {"task reminder tokens",
       {{u"flags", u"0x8503=true\t0x8502=2024-03-04 05:06:07\t0x8560=2024-03-05 00:00:00\t"
                   u"0x8505=2024-03-06T01:02:03"}},
       [](const TEwsMessage &M) {
         EXPECT_EQ(M.FNonCalendarReminderIsSet, isTrue);
         EXPECT_DOUBLE_EQ(M.FNonCalendarReminderSignalTime, At(2024, 3, 4, 5, 6, 7));
         EXPECT_DOUBLE_EQ(M.FNonCalendarReminderPendingToOverdue, At(2024, 3, 5, 0, 0));
         EXPECT_DOUBLE_EQ(M.FNonCalendarReminderAppointmentMeeting, At(2024, 3, 6, 1, 2, 3));
         EXPECT_TRUE(M.FTags.empty());
       }},
      {"a reminder flag false, no times",
       {{u"flags", u"0x8503=false"}},
       [](const TEwsMessage &M) {
         EXPECT_EQ(M.FNonCalendarReminderIsSet, isFalse);
         EXPECT_EQ(M.FNonCalendarReminderSignalTime, 0);
       }},
      {"without a reminder token the flag stays undefined",
       {{u"flags", u"IsRead"}},
       [](const TEwsMessage &M) { EXPECT_EQ(M.FNonCalendarReminderIsSet, isUndefined); }},
      {"only the last modified time sets all three dates",
       {{u"times", Lines({u"LastModifiedTime: 01.02.2024 10:30"})}},
       [](const TEwsMessage &M) {
         const TDateTime T = At(2024, 2, 1, 10, 30);
         EXPECT_DOUBLE_EQ(M.FDateTimeReceived, T);
         EXPECT_DOUBLE_EQ(M.FDateTimeCreated, T);
         EXPECT_DOUBLE_EQ(M.FDateTimeModified, T);
       }},
      {"received and created; the modified time falls back to the created time",
       {{u"times", Lines({u"DateTimeReceived: 05.06.2024 08:00", u"DateTimeCreated: 04.06.2024 07:00"})}},
       [](const TEwsMessage &M) {
         EXPECT_DOUBLE_EQ(M.FDateTimeReceived, At(2024, 6, 5, 8, 0));
         EXPECT_DOUBLE_EQ(M.FDateTimeCreated, At(2024, 6, 4, 7, 0));
         EXPECT_DOUBLE_EQ(M.FDateTimeModified, At(2024, 6, 4, 7, 0));
       }},
      {"the reminder record",
       {{u"reminder", u" true \t 15 \t 86400"}},
       [](const TEwsMessage &M) {
         EXPECT_TRUE(M.FReminderIsSet);
         EXPECT_EQ(M.FReminderMinutesBeforeStart, 15);
         EXPECT_DOUBLE_EQ(M.FReminderDueBy, UnixToLocalDateTime(86400));
       }},
      {"a reminder without minutes and time",
       {{u"reminder", u"False\t\t"}},
       [](const TEwsMessage &M) {
         EXPECT_FALSE(M.FReminderIsSet);
         EXPECT_EQ(M.FReminderMinutesBeforeStart, 0);
         EXPECT_EQ(M.FReminderDueBy, 0);
       }},
      {"attachments: a file (8 lines) and an item (7 lines)",
       {{u"attachments", Lines({u"K1", u"img1@x", u"1", u"a.png", u"1", u"120", u"image/png", u"unused", u"K2",
                                u"", u"0", u"Fwd", u"0", u"many", u"message/rfc822"})}},
       [](const TEwsMessage &M) {
         ASSERT_EQ(M.FAttachments.size(), 2u);
         const TEwsAttachment &A = M.FAttachments[0], &B = M.FAttachments[1];
         EXPECT_EQ(A.Key, u"K1");
         EXPECT_EQ(A.ContentID, u"img1@x");
         EXPECT_TRUE(A.IsInline);
         EXPECT_EQ(A.Name, u"a.png");
         EXPECT_TRUE(A.IsFile);
         EXPECT_EQ(A.Size, 120);
         EXPECT_EQ(A.ContentType, u"image/png");
         EXPECT_TRUE(A.Content.empty());
         EXPECT_EQ(B.Key, u"K2");
         EXPECT_FALSE(B.IsInline || B.IsFile);
         EXPECT_EQ(B.Size, 0);
         EXPECT_EQ(B.ContentType, u"message/rfc822");
       }},
      {"texts; line breaks and NUL in single-line values become blanks",
       {{u"subject", std::u16string(u"Hi\r\nBcc: x\0y", 12)},
        {u"from", u"A <a@b.example>\n"},
        {u"to", u"t@b.example"},
        {u"cc", u"c@b.example"},
        {u"bcc", u"d@b.example"},
        {u"References", u"<r1@x>\r<r2@x>"},
        {u"body", Lines({u"line 1", u"line 2"})},
        {u"BodyType", u"HTML"},
        {u"Unknown", u"ignored"},
        {u"Subject", u"ignored too"}},
       [](const TEwsMessage &M) {
         EXPECT_EQ(M.FSubject, u"Hi  Bcc: x y");
         EXPECT_EQ(M.FFrom, u"A <a@b.example> ");
         EXPECT_EQ(M.FTo, u"t@b.example");
         EXPECT_EQ(M.FCC, u"c@b.example");
         EXPECT_EQ(M.FBCC, u"d@b.example");
         EXPECT_EQ(M.FReferences, u"<r1@x> <r2@x>");
         EXPECT_EQ(M.FBody, u"line 1\r\nline 2\r\n");
         EXPECT_TRUE(M.FIsHtml);
         EXPECT_EQ(M.FFlags, 0u);
       }},
      {"a plain text body",
       {{u"BodyType", u"TEXT"}},
       [](const TEwsMessage &M) { EXPECT_FALSE(M.FIsHtml); }},
  };
  for (const auto &C : cases) {
    SCOPED_TRACE(C.Name);
    C.Check(Item(C.Records));
  }
}

TFileTime FixedNow() { return UnixTimeToFileTime(1700000000); }

// A mail without a "times" record, or one that names no date, is dated now.
TEST(EwsMessage, MissingTimesAreNow) {
  SetUtcClock(&FixedNow);
  const TDateTime Now = NowLocal();
  const std::vector<TRecord> cases[] = {{}, {{u"times", Lines({u"Other: 01.02.2024 10:30"})}}};
  for (const auto &Records : cases) {
    const TEwsMessage M = Item(Records);
    EXPECT_DOUBLE_EQ(M.FDateTimeReceived, Now);
    EXPECT_DOUBLE_EQ(M.FDateTimeCreated, Now);
    EXPECT_DOUBLE_EQ(M.FDateTimeModified, Now);
  }
  const TEwsMessage M = Item({{u"times", Lines({u"DateTimeCreated: 04.06.2024 07:00"})}});
  EXPECT_DOUBLE_EQ(M.FDateTimeReceived, Now);
  EXPECT_DOUBLE_EQ(M.FDateTimeModified, At(2024, 6, 4, 7, 0));
  SetUtcClock(nullptr);
}

TEST(EwsMessage, UnreadableValuesRaise) {
  const TRecord cases[] = {
      {u"times", Lines({u"DateTimeCreated: yesterday"})},
      {u"times", Lines({u"LastModifiedTime: 31.02.2024 10:30"})},
      {u"flags", u"0x8502=2024/03/04"},
      {u"attachments", Lines({u"K1", u"", u"0", u"a.txt", u"1", u"3", u"text/plain"})},
      {u"attachments", Lines({u"K1", u"", u"0"})},
      {u"reminder", u"maybe\t1\t"},
      {u"reminder", u"true\tmany\t"},
      {u"reminder", u"true\t1\tsoon"},
  };
  for (const TRecord &R : cases) {
    SCOPED_TRACE(Utf16ToUtf8(R.Type + u" " + R.Value));
    TEwsMessage M(u"k");
    EXPECT_THROW(M.AddInfo(R.Type, R.Value), EEwsMessageError);
  }
}

// ---- the composed message -----------------------------------------------------------

std::string Tree(TRFCMessagePart *P);
std::string TreeOfMessage(TRFCMessage *M) {
  TRFCMessagePart *r = M->Structure();
  if ((!r->IsMultipart() || r->GetItem(part_item::Boundary).empty()) && r->ChildCount() == 1) return Tree(r->Child(0));
  return Tree(r);
}
std::string Tree(TRFCMessagePart *P) {
  const std::string t = P->GetItem(part_item::MainType), s = P->GetItem(part_item::SubType);
  std::string r = LowerCaseAsciiA(t.empty() ? "text" : t) + "/" + LowerCaseAsciiA(s.empty() ? "plain" : s);
  if (P->ChildCount()) {
    r += "(";
    for (int i = 0; i < P->ChildCount(); ++i) r += (i ? "," : "") + Tree(P->Child(i));
    r += ")";
  } else if (P->Embedded()) {
    r += "[" + TreeOfMessage(P->Embedded()) + "]";
  }
  return r;
}

using TPy = std::map<std::string, std::string>;

// Content as the bridge delivers an attachment: base64 text.
std::string EncodeBase64Lines(const std::string &Data) {
  TMemoryStream In(Data), Out;
  EXPECT_TRUE(Base64Coder().EncodeStream(In, Out, true));
  return Out.DataString();
}

// Python's reading of the message (tree, subject, header names, defects);
// empty without python3.
TPy PythonReading(const TTempDir &Dir, const std::string &Msg) {
  TPy R;
  if (!peer_tool::HaveTool("python3")) return R;
  const std::string File = Dir / "message.eml";
  std::ofstream(File, std::ios::binary) << Msg;
  int Code = 0;
  const std::string Out = peer_tool::RunTool(
      {"python3", std::string(PELLAM_SOURCE_DIR) + "/tests/mapi_fake/email_read_back.py", File}, "", &Code);
  EXPECT_EQ(Code, 0) << Out;
  std::istringstream In(Out);
  std::string Line;
  while (std::getline(In, Line)) {
    const auto Colon = Line.find(": ");
    R[Line.substr(0, Colon)] = Colon == std::string::npos ? std::string() : Line.substr(Colon + 2);
  }
  return R;
}

const std::u16string kPng = u"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const std::u16string kPdf = u"JVBERi0xLjQKJeLjz9MKMSAwIG9iago8PD4+CmVuZG9iagp0cmFpbGVyCjw8Pj4KJSVFT0YK";

// The inline attachments' and the other attachments' records.
std::vector<TRecord> WithAttachments(std::vector<TRecord> Records, std::u16string List) {
  Records.push_back({u"attachments", std::move(List)});
  return Records;
}

TEST(EwsMessage, ComposedMessagesReadBack) {
  TTempDir Dir{"ews-message"};
  const std::vector<TRecord> Plain = {{u"subject", u"Plain"}, {u"from", u"Ann <ann@b.example>"},
                                      {u"body", Lines({u"Hello"})}, {u"BodyType", u"TEXT"},
                                      {u"times", Lines({u"LastModifiedTime: 01.02.2024 10:30"})},
                                      {u"flags", u"IsRead"}};
  const std::string kMessage = "Subject: inner\r\nFrom: x@b.example\r\n\r\ninner body\r\n";
  const struct {
    const char *Name;
    std::vector<TRecord> Records;
    std::vector<std::string> AttachmentContents;  // in the order of the attachment groups
    std::string Tree;  // as both readers see it
    std::function<void(const std::string &Out, TRFCMessage &Parsed, TPy &Py)> Check;
  } cases[] = {
      {"flags: low importance, private sensitivity, tags",
       {{u"subject", u"Flags"}, {u"body", Lines({u"b"})}, {u"BodyType", u"TEXT"},
        {u"flags", u"IsRead\tImportance: Low\tWork\tSensitivity: Private"}},
       {},
       "text/plain",
       [](const std::string &Out, TRFCMessage &M, TPy &Py) {
         const std::string H = Head(Out);
         EXPECT_TRUE(HasLine(H, "X-Priority: 4 (Low)")) << H;
         EXPECT_TRUE(HasLine(H, "Sensitivity: Private")) << H;
         EXPECT_TRUE(HasLine(H, "X-Message-Tags: Work,Sensitivity: Private,")) << H;
         EXPECT_EQ(M.GetItem(14), "4");
         EXPECT_EQ(M.SubjectW(), u"Flags");
         if (!Py.empty()) { EXPECT_EQ(Py["subject"], "Flags"); }
       }},
      {"no importance token: no X-Priority; the item's own fields, MIME-Version once",
       Plain,
       {},
       "text/plain",
       [](const std::string &Out, TRFCMessage &M, TPy &Py) {
         const std::string H = Head(Out);
         EXPECT_EQ(H.find("X-Priority"), std::string::npos) << H;
         EXPECT_EQ(H.find("Sensitivity"), std::string::npos) << H;
         EXPECT_TRUE(HasLine(H, "Message-ID: <id1@test.invalid>")) << H;
         EXPECT_TRUE(M.GetItem(14).empty());
         EXPECT_EQ(Out.substr(Out.find("\r\n\r\n") + 4), "Hello\r\n");
         if (!Py.empty()) {
           EXPECT_EQ(Py["headers"],
                     "Subject,Date,Message-ID,From,MIME-Version,Content-Type,Content-Transfer-Encoding"); }
       }},
      {"only the last modified time dates the message, in English",
       Plain,
       {},
       "text/plain",
       [](const std::string &Out, TRFCMessage &, TPy &) {
         EXPECT_TRUE(HasLine(Head(Out), "Date: Thu, 1 Feb 2024 10:30:00 +0000")) << Head(Out);
       }},
      {"the created time dates the message",
       {{u"times", Lines({u"DateTimeReceived: 05.06.2024 08:00", u"DateTimeCreated: 04.06.2024 07:00"})},
        {u"body", Lines({u"b"})}, {u"BodyType", u"HTML"}, {u"flags", u""}},
       {},
       "text/html",
       [](const std::string &Out, TRFCMessage &, TPy &) {
         EXPECT_TRUE(HasLine(Head(Out), "Date: Tue, 4 Jun 2024 07:00:00 +0000")) << Head(Out);
         EXPECT_TRUE(HasLine(Head(Out), "Content-Type: text/html; charset=utf-8"));
       }},
      {"the item's own header block: no Subject, Date or Message-ID of the composer; From to Bcc after it",
       {{u"headers", Lines({u"Received: from a by b;", u"\tMon, 1 Jan 2024 00:00:00 +0000", u"Subject: Own",
                            u"Content-Type: multipart/alternative;", u"\tboundary=\"x\"",
                            u"Content-Transfer-Encoding: 7bit", u"X-Mailer: Böx", u"From: old@b.example",
                            u"Date: Mon, 1 Jan 2024 00:00:00 +0000", u"Message-ID: <own@b.example>"})},
        {u"subject", u"Ignored"}, {u"from", u"Ann <ann@b.example>"}, {u"to", u"t@b.example"},
        {u"cc", u"c@b.example"}, {u"bcc", u"d@b.example"}, {u"body", Lines({u"b"})}, {u"BodyType", u"TEXT"},
        {u"flags", u"Importance: High"}},
       {},
       "text/plain",
       [](const std::string &Out, TRFCMessage &M, TPy &Py) {
         const std::string H = Head(Out);
         EXPECT_EQ(H.find("Ignored"), std::string::npos) << H;
         EXPECT_EQ(H.find("old@b.example"), std::string::npos) << H;
         EXPECT_EQ(H.find("multipart"), std::string::npos) << H;
         EXPECT_EQ(H.find("7bit"), std::string::npos) << H;
         EXPECT_EQ(H.find("<id1@test.invalid>"), std::string::npos) << H;
         EXPECT_TRUE(HasLine(H, "X-Priority: 2 (High)")) << H;
         EXPECT_EQ(M.SubjectW(), u"Own");
         EXPECT_EQ(M.GetItem(5), "<own@b.example>");
         if (!Py.empty()) {
           EXPECT_EQ(Py["headers"],
                     "Received,Subject,X-Mailer,Date,Message-ID,From,To,Cc,Bcc,X-Priority,MIME-Version,"
                     "Content-Type,Content-Transfer-Encoding");
           EXPECT_EQ(Py["subject"], "Own");
         }
       }},
      {"an own header block with MIME-Version gets no second one",
       {{u"headers", Lines({u"Subject: Own", u"MIME-Version: 1.0"})}, {u"body", Lines({u"b"})},
        {u"flags", u"IsRead"}},
       {},
       "text/plain",
       [](const std::string &Out, TRFCMessage &, TPy &Py) {
         EXPECT_EQ(Head(Out).find("MIME-Version"), Head(Out).rfind("MIME-Version")) << Head(Out);
         if (!Py.empty()) { EXPECT_EQ(Py["headers"], "Subject,MIME-Version,Content-Type,Content-Transfer-Encoding"); }
       }},
      {"an inline image and a PDF: mixed holding related (body and image), then the PDF",
       WithAttachments({{u"subject", u"Pic"}, {u"body", Lines({u"<img src=\"cid:img1@x\">"})},
                        {u"BodyType", u"HTML"}, {u"flags", u"IsRead"}},
                       Lines({u"K1", u"img1@x", u"1", u"a.png", u"1", u"68", u"image/png", u"", u"K2", u"", u"0",
                              u"report.pdf", u"1", u"50", u"application/pdf", u""})),
       {Utf16ToUtf8(kPng), Utf16ToUtf8(kPdf)},
       "multipart/mixed(multipart/related(text/html,image/png),application/pdf)",
       [](const std::string &Out, TRFCMessage &, TPy &) {
         EXPECT_NE(Out.find("Content-ID: <img1@x>\r\n"), std::string::npos);
         EXPECT_NE(Out.find("Content-Disposition: inline\r\n"), std::string::npos);
         EXPECT_NE(Out.find("Content-Disposition: attachment;\r\n filename=\"report.pdf\"\r\n"), std::string::npos);
       }},
      {"only inline attachments: related",
       WithAttachments({{u"body", Lines({u"b"})}, {u"flags", u"IsRead"}},
                       Lines({u"K1", u"img1@x", u"1", u"a.png", u"1", u"68", u"image/png", u""})),
       {Utf16ToUtf8(kPng)},
       "multipart/related(text/plain,image/png)",
       [](const std::string &, TRFCMessage &, TPy &) {}},
      {"an attached message is a message/rfc822 part, decoded, under 8bit",
       WithAttachments({{u"subject", u"Fwd"}, {u"body", Lines({u"see"})}, {u"BodyType", u"TEXT"},
                        {u"flags", u"IsRead"}},
                       Lines({u"K1", u"", u"0", u"inner", u"0", u"0", u"message/rfc822"})),
       {EncodeBase64Lines(kMessage)},
       "multipart/mixed(text/plain,message/rfc822[text/plain])",
       [&](const std::string &Out, TRFCMessage &M, TPy &) {
         EXPECT_NE(Out.find("Content-Type: message/rfc822;"), std::string::npos);
         EXPECT_NE(Out.find("Content-Transfer-Encoding: 8bit\r\n\r\n" + kMessage), std::string::npos) << Out;
         TRFCMessagePart *Inner = M.Structure()->Child(1);
         ASSERT_NE(Inner, nullptr);
         ASSERT_NE(Inner->Embedded(), nullptr);
         EXPECT_EQ(Inner->Embedded()->SubjectW(), u"inner");
       }},
      {"an empty type: the registered type of the extension, else application/octet-stream",
       WithAttachments({{u"body", Lines({u"b"})}, {u"BodyType", u"TEXT"}, {u"flags", u"IsRead"}},
                       Lines({u"K1", u"", u"0", u"data.unregisteredext", u"1", u"3", u"", u"", u"K2", u"", u"0",
                              u"doc.pdf", u"1", u"3", u"", u"", u"K3", u"", u"0", u"noext", u"1", u"3",
                              u"not a type", u""})),
       {"YWJj", "YWJj", "YWJj"},
       "multipart/mixed(text/plain,application/octet-stream,application/pdf,application/octet-stream)",
       [](const std::string &Out, TRFCMessage &, TPy &) {
         EXPECT_NE(Out.find("Content-Type: application/octet-stream;\r\n name=\"data.unregisteredext\""),
                   std::string::npos);
       }},
      {"In-Reply-To and References arrive as themselves",
       {{u"subject", u"Re: x"}, {u"InReplyTo", u"<orig@b.example>"}, {u"References", u"<r0@b.example> <orig@b.example>"},
        {u"body", Lines({u"b"})}, {u"BodyType", u"TEXT"}, {u"flags", u"IsRead"}},
       {},
       "text/plain",
       [](const std::string &Out, TRFCMessage &, TPy &Py) {
         const std::string H = Head(Out);
         EXPECT_TRUE(HasLine(H, "In-Reply-To: <orig@b.example>")) << H;
         EXPECT_EQ(H.find("Reply-To: <"), H.find("In-Reply-To: <") + 3) << H;
         EXPECT_TRUE(HasLine(H, "References: <r0@b.example> <orig@b.example>")) << H;
         if (!Py.empty()) {
           EXPECT_EQ(Py["headers"], "Subject,Date,Message-ID,In-Reply-To,References,MIME-Version,Content-Type,"
                                    "Content-Transfer-Encoding"); }
       }},
      {"non-ASCII subject, names and file names; no value adds a field",
       WithAttachments({{u"subject", u"Grüße\r\nBcc: evil@b.example"}, {u"from", u"Jörg <j@b.example>"},
                        {u"body", Lines({u"Grüße"})}, {u"BodyType", u"TEXT"}, {u"flags", u"Täg"}},
                       Lines({u"K1", u"", u"0", u"Bericht \"ä\".pdf", u"1", u"3", u"application/pdf", u""})),
       {"YWJj"},
       "multipart/mixed(text/plain,application/pdf)",
       [](const std::string &Out, TRFCMessage &M, TPy &Py) {
         EXPECT_EQ(M.SubjectW(), u"Grüße  Bcc: evil@b.example");
         EXPECT_NE(Out.find("Grüße\r\n"), std::string::npos);
         if (!Py.empty()) {
           EXPECT_EQ(Py["subject"], "Grüße  Bcc: evil@b.example");
           EXPECT_EQ(Py["headers"],
                     "Subject,Date,Message-ID,From,X-Message-Tags,MIME-Version,Content-Type");
         }
         ASSERT_EQ(M.Structure()->ChildCount(), 2);
         EXPECT_EQ(M.Structure()->Child(1)->GetFileNameW(false, 0), u"Bericht \"ä\".pdf");
       }},
  };
  for (const auto &C : cases) {
    SCOPED_TRACE(C.Name);
    TEwsMessage M = Item(C.Records);
    ASSERT_EQ(M.FAttachments.size(), C.AttachmentContents.size());
    for (std::size_t i = 0; i < C.AttachmentContents.size(); ++i) M.FAttachments[i].Content = C.AttachmentContents[i];
    const std::string Out = Compose(M);
    TMemoryStream S(Out);
    std::unique_ptr<TRFCMessage> Parsed = ParseRFCMessageFromStream(&S, false);
    ASSERT_NE(Parsed, nullptr);
    TPy Py = PythonReading(Dir, Out);
    EXPECT_EQ(TreeOfMessage(Parsed.get()), C.Tree) << Out;
    if (!Py.empty()) {
      EXPECT_EQ(Py["tree"], C.Tree) << Out;
      EXPECT_EQ(Py["defects"], "0") << Out;
    }
    C.Check(Out, *Parsed, Py);
  }
}

}  // namespace
