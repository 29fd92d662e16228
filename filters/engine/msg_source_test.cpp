/*
 * Runs the filter engine's message sources against real messages and checks what they read,
 * export, save, reply to and log. Tests of content alone give raw text to an in-memory source. The
 * others store messages in a folder, bind a source to folder and index with SetData, then compare
 * the answers with the folder's payloads and the files on disk. Effects outside the source are
 * caught by fakes and callbacks set before the operation runs. Some hooks are shared by the whole
 * process and are put back after use. Tests that load records from a base make the source let go
 * of them before dropping their own use counts.
 */
#include "filters/engine/msg_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "filters/engine/msg_source_ops.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/account_services.h"
#include "model/content_loader.h"
#include "model/message_record.h"
#include "model/security_objects.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace {

// Expands "%S" to the subject of the source's content and "%N" to a fixed
// word; records the texts it was given.
class FakeTemplate : public IFilterTemplate {
public:
  explicit FakeTemplate(TContentMsgSource &S) : fSource(S) {}
  // One pass from left to right. The i + 1 check keeps the look-ahead inside the text, so a lone %
  // at the end is copied as it stands, and so is a % before any other letter. The extra ++i skips
  // the macro letter. For the subject "topic", "[%S]" gives "[topic]". Inserted text is not
  // scanned again, so a subject that itself holds "%N" stays literal.
  std::u16string Parse(const std::u16string &Text, bool) override {
    std::u16string r;
    for (std::size_t i = 0; i < Text.size(); ++i) {
      if (Text[i] == u'%' && i + 1 < Text.size() && Text[i + 1] == u'S') {
        r += fSource.GetFieldW(u"Subject", 0);
        ++i;
      } else if (Text[i] == u'%' && i + 1 < Text.size() && Text[i + 1] == u'N') {
        r += u"word";
        ++i;
      } else {
        r += Text[i];
      }
    }
    return r;
  }
  // Held by reference, so the source has to outlive the template made for it.
  TContentMsgSource &fSource;
};

class FilterSourceTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    // The factory is shared by the whole process, so each test of this fixture installs the fake
    // after the base fixture is ready, and TearDown clears it in the reverse order. Without that,
    // later tests would go on expanding macros with this fake.
    FilterTemplateFactory() = [](TContentMsgSource &S) { return std::make_unique<FakeTemplate>(S); };
  }
  void TearDown() override {
    FilterTemplateFactory() = nullptr;
    MsgActionsBaseTest::TearDown();
  }
  // Opens its own write session, so callers must not rely on a base they hold open themselves. The
  // returned index is what SetData needs to find the message again. A failed BeginWrite is
  // reported but does not stop the helper, because EXPECT_TRUE carries on.
  std::int32_t Store(TMailFolder *F, const std::string &Msg, std::uint32_t Flags = 0) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(Msg);
    const std::int32_t idx = MB.StoreMsgExMemo(&S, "", Flags, 0, u"");
    MB.EndWrite();
    return idx;
  }
  // Binary mode keeps CR LF pairs as stored, which the byte-for-byte comparisons depend on. A file
  // that is missing gives an empty string, not an error, so a comparison with expected content
  // still fails as it should.
  std::string ReadFile(const std::string &P) {
    std::ifstream f(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

// "Name" and "name" are two separate parameters, the second write to "Name" replaces the first,
// and the unknown "NAME" reads as empty. TestParam compares values by case as well. Results have
// no storage of their own: result 1 is the parameter "Result1", and writing "Result0" by name
// changes what GetResult(0) returns.
TEST(MsgSourceParams, NamesKeepTheirCaseAndResultsAreNumberedParameters) {
  TMemContentMsgSource S;
  S.SetParam(u"Name", u"upper");
  S.SetParam(u"name", u"lower");
  S.SetParam(u"Name", u"again");
  EXPECT_EQ(S.GetParam(u"Name"), u"again");
  EXPECT_EQ(S.GetParam(u"name"), u"lower");
  EXPECT_EQ(S.GetParam(u"NAME"), u"");
  EXPECT_TRUE(S.TestParam(u"name", u"lower"));
  EXPECT_FALSE(S.TestParam(u"name", u"Lower"));
  S.SetResult(1, u"second");
  EXPECT_EQ(S.GetParam(u"Result1"), u"second");
  S.SetParam(u"Result0", u"first");
  EXPECT_EQ(S.GetResult(0), u"first");
}

// The order of the gathered lines is fixed and does not follow the header: From, Reply-To,
// Return-Path, Sender, X-Sender for the sender, and To before Cc for the recipients. A field
// holding only blanks is left out without leaving an empty line, and Return-Path keeps its angle
// brackets.
TEST(MsgSourceTexts, SenderAndRecipientTextsGatherTheFieldsInTheirOrder) {
  struct Case {
    const char *Header;
    TMsgSrcFieldID ID;
    const char16_t *Expected;
  } cases[] = {
      {"Sender: s@example.org\r\nFrom: f@example.org\r\n", sfiSender, u"f@example.org\r\ns@example.org"},
      {"X-Sender: x@example.org\r\nSender: s@example.org\r\n"
       "Return-Path: <rp@example.org>\r\nReply-To: rt@example.org\r\nFrom: f@example.org\r\n",
       sfiSender, u"f@example.org\r\nrt@example.org\r\n<rp@example.org>\r\ns@example.org\r\nx@example.org"},
      {"From: f@example.org\r\nReply-To:   \r\nSender: s@example.org\r\n", sfiSender,
       u"f@example.org\r\ns@example.org"},
      {"Cc: c@example.org\r\nTo: t@example.org\r\n", sfiRecipient, u"t@example.org\r\nc@example.org"},
      {"Subject: hello there\r\n", sfiSubject, u"hello there"},
  };
  for (const Case &c : cases) {
    TMemContentMsgSource S;
    // Each header in the table ends with CR LF, so the Message-ID line can follow directly and the
    // blank line after it closes the header.
    S.SetData(std::string(c.Header) + "Message-ID: <a@b>\r\n\r\nbody\r\n");
    EXPECT_EQ(Utf16ToUtf8(S.GetTextW(c.ID)), Utf16ToUtf8(c.Expected)) << c.Header;
  }
}

// Fields is a cache in which an empty text is a valid value. Only the NotLoaded mark sends
// GetTextW back to the message: the empty subject stays empty, the mark brings back "real", and
// "cached" is returned although the message says something else.
TEST(MsgSourceTexts, OnlyTheNotLoadedMarkIsRecomputed) {
  TMemContentMsgSource S;
  S.SetData(std::string("Subject: real\r\n\r\nbody\r\n"));
  S.Fields[sfiSubject] = u"";
  EXPECT_EQ(S.GetTextW(sfiSubject), u"");
  S.Fields[sfiSubject] = TMsgSource::NotLoaded();
  EXPECT_EQ(S.GetTextW(sfiSubject), u"real");
  S.Fields[sfiSubject] = u"cached";
  EXPECT_EQ(S.GetTextW(sfiSubject), u"cached");
}

TEST(MsgSourceSignature, AnUnsignedMessageHasNoSignature) {
  TMemContentMsgSource S;
  S.SetData(std::string("From: a@example.org\r\nSubject: plain\r\n\r\nbody\r\n"));
  // The options are questions, not states, so two of them hold at once for an unsigned message: it
  // counts as not present and also as incorrect. A filter that asks for an incorrect signature
  // therefore matches unsigned mail too.
  const struct {
    TMsgVerifySignOption Option;
    bool Expected;
  } cases[] = {{vsaCorrect, false}, {vsaIncorrect, true}, {vsaPresent, false}, {vsaNotPresent, true}};
  for (const auto &c : cases) EXPECT_EQ(S.VerifySign(c.Option), c.Expected) << c.Option;
}

// The inputs cover no text at all, a header that is empty, a field without a value, a multipart
// that is cut off after its first boundary, and bytes that are not valid UTF-8. The results of
// GetTextW are dropped on purpose: the loop passes when no field throws or crashes.
TEST(MsgSourceFuzzSeeds, ArbitraryTextsNeverFail) {
  for (const char *m : {"", "\r\n\r\n", "From:\r\n", "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n",
                        "\xff\xfe:\x01\r\n\r\n\x80"}) {
    TMemContentMsgSource S;
    S.SetData(std::string(m));
    for (int id = 0; id < kMsgSrcFieldCount; ++id) S.GetTextW(static_cast<TMsgSrcFieldID>(id));
    std::u16string res;
    // No recipients to look up: every one of them is known.
    if (S.GetFieldCount(u"To") == 0) {
      EXPECT_TRUE(S.MatchAddresses(mamAllRcpts, u"", {}, res)) << m;
    }
  }
}

// An "all of them" question over nothing is true: no recipients means all recipients are known,
// and an empty tag list is found. Asking for tag "1" on a message without tags is false, so the
// empty list is a special case and not a general yes.
TEST_F(FilterSourceTest, RecordSourceAnswersEmptyListsAsAllFound) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  const std::int32_t idx = Store(F, "From: f@example.org\r\nSubject: s\r\n\r\nbody\r\n");
  TBaseMsgSource B;
  B.SetData(F, idx);
  std::u16string res;
  EXPECT_TRUE(B.RecordSource()->MatchAddresses(mamAllRcpts, u"", {}, res));
  // The sender must be known and there is no address book.
  EXPECT_FALSE(B.RecordSource()->MatchAddresses(mamSender, u"", {}, res));
  EXPECT_TRUE(B.RecordSource()->HasTags({}, true));
  EXPECT_FALSE(B.RecordSource()->HasTags({u"1"}, false));
}

// Index 0 of a field read from a base gives the complete recipient list, not its first address.
// The name is asked for as "TO" while the message has "To", so the lookup ignores case, unlike the
// parameter names.
TEST_F(FilterSourceTest, ToOfAMessageTakenFromABaseIsTheWholeList) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  const std::int32_t idx =
      Store(F, "From: f@example.org\r\nTo: one@example.org, two@example.org\r\nSubject: s\r\n\r\nbody\r\n");
  TBaseMsgSource B;
  B.SetData(F, idx);
  ASSERT_TRUE(B.Initialized());
  const std::u16string to = B.GetFieldW(u"TO", 0);
  EXPECT_NE(to.find(u"one@example.org"), std::u16string::npos) << Utf16ToUtf8(to);
  EXPECT_NE(to.find(u"two@example.org"), std::u16string::npos) << Utf16ToUtf8(to);
  EXPECT_EQ(B.GetFieldW(u"Subject", 0), u"s");
}

// The toggle is tried from both sides: the message stored without flags ends up read, the one
// stored with Read ends up unread. The new state is checked in the folder and through the source,
// since a source that kept its old flags would mislead the next condition of a filter.
TEST_F(FilterSourceTest, ToggleReadOnAnUnreadMessageSetsRead) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  const std::int32_t idx = Store(F, TestMessage(1));
  const std::int32_t readIdx = Store(F, TestMessage(2), mmflag::Read);
  for (auto [i, expectRead] : {std::pair{idx, true}, std::pair{readIdx, false}}) {
    TBaseMsgSource B;
    B.SetData(F, i);
    EXPECT_TRUE(B._SetFlags(MsgFilterFlag(mffToggleRead)));
    EXPECT_EQ((Flags(F, i) & mmflag::Read) != 0, expectRead) << i;
    EXPECT_EQ(B.TestFlag(fmfRead), expectRead) << i;
  }
}

// The headers are loaded and the base is closed before the source starts, so each text must be
// fetched by the source itself. BaseOpen is checked after each of the 1000 reads, because a base
// left open would otherwise show up only as files or locks piling up.
TEST_F(FilterSourceTest, RecentOnlySourceHoldsNoBaseOpenBetweenReads) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  std::vector<std::uint32_t> seeds;
  for (std::uint32_t i = 0; i < 1000; ++i) seeds.push_back(i);
  Fill(F, seeds);
  TUnixMsgBase MB(F);
  ASSERT_TRUE(MB.BeginRead());
  std::vector<TMailMessage *> recs;
  MB.GetMsgHeaders(recs, F);
  MB.EndRead();
  ASSERT_EQ(recs.size(), seeds.size());
  TRecentOnlyMsgSource S;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    S.SetMsg(recs[i]);
    const std::u16string all = S.GetTextW(sfiMessage);
    // The line end is part of the searched text. Without it, "Subject: message 1" would also be
    // found in message 10 or 100, and a mix-up of records could go unnoticed.
    EXPECT_NE(all.find(u"Subject: message " + Utf8ToUtf16(std::to_string(i)) + u"\r\n"), std::u16string::npos) << i;
    EXPECT_FALSE(S.BaseOpen()) << i;
  }
  // The source has to drop its record before the loop below gives up the test's own use counts, or
  // it would still point at a record that may be gone.
  S.SetMsg(nullptr);
  for (auto *R : recs) R->DecUse();
}

// Here the caller owns the open base and the source only borrows it. Both sources are destroyed
// inside the loop, so the IsOpen check afterwards shows that neither reading nor destruction
// closed it.
TEST_F(FilterSourceTest, SearchSourceUpperCasesRecordTextsAndKeepsTheBaseOpen) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  Fill(F, {1, 2});
  TUnixFolderBase MB(F);
  ASSERT_TRUE(MB.BeginRead());
  std::vector<TMailMessage *> recs;
  MB.LoadMsgHeaders(recs, F, mbdHide);
  ASSERT_EQ(recs.size(), 2u);
  for (bool ignoreCase : {false, true}) {
    // With ignoreCase set, the source hands out texts already in upper case, so whoever searches
    // them must bring an upper-case pattern. This holds for the subject, which comes from the
    // record, and for the whole message, which is read from the base.
    TMsgBaseMsgSource S(&MB, ignoreCase, false);
    for (std::size_t i = 0; i < recs.size(); ++i) {
      S.SetMessage(recs[i]);
      const std::u16string subj = u"message " + Utf8ToUtf16(std::to_string(i + 1));
      EXPECT_EQ(S.GetTextW(sfiSubject), ignoreCase ? UpperCaseW(subj) : subj);
      const std::u16string body = S.GetTextW(sfiMessage);
      EXPECT_NE(body.find(ignoreCase ? u"SUBJECT: MESSAGE" : u"Subject: message"), std::u16string::npos);
    }
    S.SetMessage(nullptr);
  }
  EXPECT_TRUE(MB.IsOpen());
  MB.EndRead();
  for (auto *R : recs) R->DecUse();
}

// The body text of a stored message comes from its text part wherever the
// files, images and sounds beside it stand, which the search does not decode.
TEST_F(FilterSourceTest, BodyTextComesFromTheTextPartBesideAttachments) {
  const std::string head = "From: a@x\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=B\r\n\r\n";
  const std::string image = "--B\r\nContent-Type: image/png; name=a.png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                            "ZmHDp2FkZSBoaWRkZW4=\r\n";
  const std::string file = "--B\r\nContent-Type: application/octet-stream; name=a.bin\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\nZmHDp2FkZSBoaWRkZW4=\r\n";
  const std::string text = "--B\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                           "the fa=C3=A7ade\r\n";
  // The literal is split after \xa7 because a hex escape takes every hex digit that follows.
  // Written in one piece, the a, d and e of the next word would become part of the escape.
  const std::string html = "--B\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>the fa\xc3\xa7" "ade</body></html>\r\n";
  struct TCase {
    std::string Parts, Body;
  } cases[] = {
      {image + text, "the fa\xc3\xa7" "ade"},
      {text + file + image, "the fa\xc3\xa7" "ade"},
      {file + html, "the fa\xc3\xa7" "ade"},
      {image + file, ""},
  };
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  // The messages are stored in table order, so recs[i] belongs to cases[i] below. Each part in the
  // table opens with its own boundary line, and only the closing one is added here.
  for (const TCase &c : cases) Store(F, head + c.Parts + "--B--\r\n");
  TUnixFolderBase MB(F);
  ASSERT_TRUE(MB.BeginRead());
  std::vector<TMailMessage *> recs;
  MB.LoadMsgHeaders(recs, F, mbdHide);
  ASSERT_EQ(recs.size(), std::size(cases));
  TMsgBaseMsgSource S(&MB, false, false);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    S.SetMessage(recs[i]);
    // Trimming takes away the line ends around the text, so the rows compare words only: the same
    // word is expected from a quoted-printable part and from an HTML part, and an empty text when
    // there are only attachments.
    const std::string body = Utf16ToUtf8(TrimW(S.GetTextW(sfiBody)));
    EXPECT_EQ(body, cases[i].Body) << i;
    EXPECT_EQ(body.find("hidden"), std::string::npos) << i;
  }
  S.SetMessage(nullptr);
  MB.EndRead();
  for (auto *R : recs) R->DecUse();
}

// The value goes through the template installed by the fixture, so the parameter reads back as
// "[topic]" and the macro itself is gone. The brackets show that text around a macro is kept.
TEST_F(FilterSourceTest, SetParamExpandsMacros) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  TBaseMsgSource B;
  B.SetData(F, Store(F, "Subject: topic\r\n\r\nbody\r\n"));
  B.SetParam(u"P", u"[%S]");
  EXPECT_EQ(B.GetParam(u"P"), u"[topic]");
}

// The counter has four digits and goes before the extension. With msg.txt and msg0001.txt taken,
// the export has to go on to msg0002.txt, and the existing files keep their content.
TEST_F(FilterSourceTest, IncrementingExportSkipsEveryTakenName) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  TBaseMsgSource B;
  B.SetData(F, Store(F, TestMessage(3)));
  const std::string dir = fDir + "out/";
  std::filesystem::create_directories(dir);
  for (const char *taken : {"msg.txt", "msg0001.txt"}) std::ofstream(dir + taken) << "old";
  const auto opts = OptBit(feoIncrementExist) | OptBit(feoFmtRFC822);
  EXPECT_TRUE(B.MakeExportW(u"", Utf8ToUtf16(dir + "msg.txt"), static_cast<TMsgFilterExportOptions>(opts)));
  EXPECT_EQ(ReadFile(dir + "msg0002.txt"), TestMessage(3));
  EXPECT_EQ(ReadFile(dir + "msg0001.txt"), "old");
}

// Only the text that comes from a macro is altered, not the folder written in the pattern. Each
// slash of "../../escape/x" becomes an underscore and the dots stay, which gives ".._.._escape_x".
// The test does not create exp/ itself, so the export has to make the folder as well.
TEST_F(FilterSourceTest, ExportNamesFromTheMessageStayOneComponent) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  TBaseMsgSource B;
  B.SetData(F, Store(F, "Subject: ../../escape/x\r\n\r\nbody\r\n"));
  const std::string dir = fDir + "exp/";
  EXPECT_TRUE(B.MakeExportW(u"", Utf8ToUtf16(dir) + u"%S.eml", OptBit(feoFmtRFC822)));
  EXPECT_TRUE(std::filesystem::exists(dir + ".._.._escape_x.eml"));
  EXPECT_FALSE(std::filesystem::exists(fDir + "escape"));
}

// In an mbox file a line starting with "From " begins a new message, so such a line in a body must
// get a ">" in front. The header field "From:" has a colon and is not affected. Both exports name
// the same file, and the second must be appended, since two messages are read back.
TEST_F(FilterSourceTest, MboxExportQuotesFromLinesAndReadsBack) {
  ASSERT_TRUE(peer_tool::HaveTool("python3"));
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  const std::string m1 = "From: a@example.org\r\nSubject: first\r\n\r\nFrom here on\r\nplain\r\n";
  const std::string m2 = "From: b@example.org\r\nSubject: second\r\n\r\nline\r\n";
  const std::string file = fDir + "box.mbox";
  for (const std::string &m : {m1, m2}) {
    TBaseMsgSource B;
    B.SetData(F, Store(F, m));
    EXPECT_TRUE(B.MakeExportW(u"", Utf8ToUtf16(file), OptBit(feoFmtUnix)));
  }
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("\n>From here on\n"), std::string::npos) << text;
  // Starts at a value that is not success, so a tool that was not run at all cannot pass for one
  // that ended with 0.
  int code = -1;
  const std::string out = peer_tool::RunTool(
      {"python3", "-c",
       "import mailbox,sys\n"
       "for m in mailbox.mbox(sys.argv[1]):\n"
       "  print(m['Subject'], repr(m.get_payload()))\n",
       file},
      "", &code);
  EXPECT_EQ(code, 0);
  // Python's mailbox module splits at the separator lines but does not remove the quoting, so the
  // ">" is still there. The payloads also show that the file uses plain LF line ends, although the
  // stored messages have CR LF.
  EXPECT_EQ(out, "first '>From here on\\nplain\\n'\nsecond 'line\\n'\n");
}

// The program gets the message as a file in place of %1, and cat returns it unchanged. With
// feoWait and feoImportResult together, that output is stored as a new message in the same folder
// and its index goes to OnImported, once. The folder then holds two identical payloads.
TEST_F(FilterSourceTest, ExternalProgramOutputBecomesAFilteredMessage) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  const std::string msg = "From: a@example.org\r\nSubject: piped\r\n\r\nbody\r\n";
  TBaseMsgSource B;
  B.SourceFolder = F;
  B.SetData(F, Store(F, msg));
  std::vector<std::int32_t> filtered;
  B.OnImported = [&](TMailFolder *To, std::int32_t Idx) {
    EXPECT_EQ(To, F);
    filtered.push_back(Idx);
  };
  EXPECT_TRUE(B.RunExternal(u"/bin/cat %1", u"",
                            static_cast<TMsgFilterExternalOptions>(OptBit(feoWait) | OptBit(feoImportResult))));
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(Payloads(F), (std::vector<std::string>{msg, msg}));
}

// The subject holds a semicolon, spaces, a command substitution and quotes. The script prints its
// arguments as a list, so a subject that was split at blanks or read by a shell would show up as
// several entries or as changed text.
TEST_F(FilterSourceTest, MacroTextReachesTheProgramAsOneLiteralArgument) {
  ASSERT_TRUE(peer_tool::HaveTool("python3"));
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  TBaseMsgSource B;
  B.SetData(F, Store(F, "From: a@example.org\r\nSubject: ; rm -rf ~ $(x) \"q\"\r\n\r\nbody\r\n"));
  B.OnImported = [](TMailFolder *, std::int32_t) {};
  const std::u16string cmd =
      u"python3 -c \"import sys; sys.stdout.write('Subject: '+repr(sys.argv[1:])+'\\r\\n\\r\\nx\\r\\n')\" %S";
  EXPECT_TRUE(B.RunExternal(cmd, u"",
                            static_cast<TMsgFilterExternalOptions>(OptBit(feoWait) | OptBit(feoImportResult))));
  const auto p = Payloads(F);
  ASSERT_EQ(p.size(), 2u);
  // p[0] is the stored message and p[1] the imported output. The list has exactly one entry, equal
  // to the subject. With -c, sys.argv[0] is "-c" itself, which is why the script prints from index
  // 1.
  EXPECT_EQ(p[1], "Subject: ['; rm -rf ~ $(x) \"q\"']\r\n\r\nx\r\n");
}

// Saving into the message's own folder succeeds without doing anything, even with fsvDelSource, so
// no message is lost or doubled. A parked message is copied but its original stays. When the
// folder cannot be found the answer is false and the source message is kept.
TEST_F(FilterSourceTest, SavingCopiesMovesAndLeavesParkedMessages) {
  TUser *U = NewUser(u"a");
  enum TTarget { tOwn, tOther, tNone };
  struct Case {
    const char *Name;
    TTarget To;
    std::uint32_t Flags;
    TMsgFilterSaveOptions Options;
    std::size_t LeftInSource, InTarget;
    bool Answer;
  } cases[] = {
      {"own folder", tOwn, 0, OptBit(fsvDelSource), 1, 0, true},
      {"copy", tOther, 0, 0, 1, 1, true},
      {"move", tOther, 0, OptBit(fsvDelSource), 0, 1, true},
      {"parked move", tOther, mmflag::Parked, OptBit(fsvDelSource), 1, 1, true},
      {"no folder", tNone, 0, OptBit(fsvDelSource), 1, 0, false},
  };
  std::uint32_t seed = 10;
  for (const Case &c : cases) {
    // The seed is part of the folder names, so each row starts with two empty folders and the
    // counts below need no correction for earlier rows.
    TMailFolder *In = NewFolder(U, "in" + std::to_string(seed));
    TMailFolder *Out = NewFolder(U, "out" + std::to_string(seed));
    TMailFolder *To = c.To == tOwn ? In : c.To == tOther ? Out : nullptr;
    TBaseMsgSource B;
    B.SetData(In, Store(In, TestMessage(seed), c.Flags));
    // Answers only for the name given to SaveFilteredW. In the "no folder" row To is null, which
    // is how a lookup reports that there is no such folder.
    B.FindFolder = [&](const std::u16string &T) { return T == u"target" ? To : nullptr; };
    EXPECT_EQ(B.SaveFilteredW(u"", u"target", c.Options), c.Answer) << c.Name;
    EXPECT_EQ(Payloads(In).size(), c.LeftInSource) << c.Name;
    EXPECT_EQ(Payloads(Out).size(), c.InTarget) << c.Name;
    // TargetFolder is set only when the message really left its source. After a copy, a parked
    // move or a save into the own folder it stays null, because the message is still where it was.
    EXPECT_EQ(B.TargetFolder, c.LeftInSource == 0 ? Out : nullptr) << c.Name;
    ++seed;
  }
}

// Each attachment carries "data of " and its own name as content, so a test can recognise a file
// whatever name it was saved under. The line end before the next boundary belongs to the boundary,
// so it is not part of the saved data.
std::string MessageWithFiles() {
  std::string m = "From: a@example.org\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                  "Content-Type: text/plain\r\n\r\nbody\r\n";
  for (const char *n : {"../../evil.txt", "notes.txt", "image.png"})
    m += std::string("--b\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Disposition: attachment; filename=\"") + n + "\"\r\n\r\ndata of " + n + "\r\n";
  return m + "--b--\r\n";
}

// File masks ignore case, as "*.PNG" finds image.png. Extraction takes only the files that fit its
// mask, so "*.txt" picks two of the three attachments and image.png is not written.
TEST_F(FilterSourceTest, ExtractedFilesStayInsideTheirFolder) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  TBaseMsgSource B;
  B.SetData(F, Store(F, MessageWithFiles()));
  const std::u16string list = B.GetFileListW();
  EXPECT_NE(list.find(u"notes.txt"), std::u16string::npos) << Utf16ToUtf8(list);
  EXPECT_TRUE(B.HasFileW(u"*.PNG"));
  EXPECT_FALSE(B.HasFileW(u"*.doc"));
  // Two levels deep, so that "../../evil.txt" taken literally would land in fDir itself, and with
  // one step up in deep/. Both places are checked below.
  const std::string dir = fDir + "deep/files";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/notes.txt") << "kept";
  // notes.txt already exists, and with eemIgnore it keeps its old content. The call answers false
  // here, yet the other matching attachment is still written, so false does not mean that nothing
  // was extracted.
  EXPECT_FALSE(B.ExtractFilesW(Utf8ToUtf16(dir), u"*.txt", eemIgnore, 0, u""));
  EXPECT_EQ(ReadFile(dir + "/notes.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir + "/image.png"));
  EXPECT_FALSE(std::filesystem::exists(fDir + "evil.txt"));
  EXPECT_FALSE(std::filesystem::exists(fDir + "deep/evil.txt"));
  // The hostile name became one file inside the folder.
  std::vector<std::string> withEvil;
  // Looks for the file by its content, since the name it gets is up to the extraction. Exactly one
  // match means that the attachment was neither lost nor written twice.
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (ReadFile(e.path()) == "data of ../../evil.txt") withEvil.push_back(e.path().filename());
  EXPECT_EQ(withEvil.size(), 1u);
}

// Stands in for the account that remembers replies. Times are kept under "sender|filter", so one
// sender can have a separate record for each filter.
class FakeReplyAccount : public IAutoReplyAccount {
public:
  bool IsOwnAddress(const std::u16string &A) override { return A == u"me@example.org"; }
  TDateTime LastReply(const std::u16string &S, const std::u16string &F) override {
    auto it = Replies.find(S + u"|" + F);
    // Zero means that no reply was recorded for this pair. The caller must read it as "long ago"
    // for the first reply to go out.
    return it == Replies.end() ? 0 : it->second;
  }
  void SetLastReply(const std::u16string &S, const std::u16string &F, TDateTime When) override {
    Replies[S + u"|" + F] = When;
  }
  std::map<std::u16string, TDateTime> Replies;
};

// A message is answered unless it shows signs of being automatic, from a list or one's own.
// "Auto-Submitted: no" counts as written by a person, while other values are matched without
// regard to case and with parameters after a semicolon. An empty Return-Path, a MAILER-DAEMON
// sender and an address the account calls its own also stop the reply.
TEST_F(FilterSourceTest, AutomaticRepliesSkipAutomaticAndListMessages) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  struct Case {
    const char *Header;
    bool Replied;
  } cases[] = {
      {"From: p@example.org\r\n", true},
      {"From: p2@example.org\r\nAuto-Submitted: no\r\n", true},
      {"From: p3@example.org\r\nAuto-Submitted: auto-generated\r\n", false},
      {"From: p4@example.org\r\nAuto-Submitted: Auto-Replied; x=1\r\n", false},
      {"From: p5@example.org\r\nPrecedence: bulk\r\n", false},
      {"From: p6@example.org\r\nPrecedence: junk\r\n", false},
      {"From: p7@example.org\r\nList-Id: <l.example.org>\r\n", false},
      {"From: p8@example.org\r\nReturn-Path: <>\r\n", false},
      {"From: MAILER-DAEMON@example.org\r\n", false},
      {"From: Me <me@example.org>\r\n", false},
  };
  // One account serves all rows, and it remembers whom it answered. That is why the senders differ
  // from row to row: a repeated one could be passed over because of an earlier reply and not
  // because of its header.
  FakeReplyAccount Acc;
  for (const Case &c : cases) {
    TBaseMsgSource B;
    B.SetData(F, Store(F, std::string(c.Header) + "Message-ID: <id@example.org>\r\nSubject: s\r\n\r\nbody\r\n"));
    B.ReplyAccount = &Acc;
    std::vector<TFilterMakeRequest> made;
    // Takes the place of the step that builds the reply, so the test sees the request itself and
    // nothing is sent.
    B.LaunchMaker = [&](TBaseMsgSource &, const TFilterMakeRequest &R) {
      made.push_back(R);
      return true;
    };
    // Leaving out a reply is not a failure: the answer is true for the skipped rows as well. Only
    // the number of requests tells the two outcomes apart.
    EXPECT_TRUE(B.MakeReplyW(u"tmpl", 0)) << c.Header;
    ASSERT_EQ(made.size(), c.Replied ? 1u : 0u) << c.Header;
    if (c.Replied) {
      // The reply marks itself as automatic, so that another responder following the same rules
      // does not answer it, and it names the message it answers.
      const auto &h = made[0].Headers;
      EXPECT_NE(std::find(h.begin(), h.end(), std::pair<std::string, std::string>("Auto-Submitted", "auto-replied")),
                h.end());
      EXPECT_NE(std::find(h.begin(), h.end(), std::pair<std::string, std::string>("In-Reply-To", "<id@example.org>")),
                h.end());
    }
  }
}

// Every call stores a new message from the same sender, so only the account's memory can hold a
// reply back. The second "away" is held back, while "other" has a record of its own and goes out
// at once.
TEST_F(FilterSourceTest, OneAutomaticReplyPerSenderAndFilterInSevenDays) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  FakeReplyAccount Acc;
  int made = 0;
  auto Reply = [&](const std::u16string &Filter) {
    TBaseMsgSource B;
    B.SetData(F, Store(F, "From: p@example.org\r\nSubject: s\r\n\r\nbody\r\n"));
    B.ReplyAccount = &Acc;
    B.CurFilterName = Filter;
    B.LaunchMaker = [&](TBaseMsgSource &, const TFilterMakeRequest &) { return ++made, true; };
    B.MakeReplyW(u"t", 0);
  };
  Reply(u"away");
  Reply(u"away");
  EXPECT_EQ(made, 1);
  Reply(u"other");
  EXPECT_EQ(made, 2);
  // TDateTime counts in days, so this moves the recorded reply eight days into the past, beyond
  // the limit of seven. The key must be spelled exactly as the account builds it, or the real
  // record would stay recent and the third reply would not go out.
  Acc.Replies[u"p@example.org|away"] -= 8;
  Reply(u"away");
  EXPECT_EQ(made, 3);
}

TEST_F(FilterSourceTest, ReadConfirmationsGoOnlyToTheReturnPath) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  struct Case {
    const char *Header;
    const char16_t *To;
  } cases[] = {
      {"Return-Path: <r@example.org>\r\nDisposition-Notification-To: R <R@example.org>\r\n", u"r@example.org"},
      {"Return-Path: <r@example.org>\r\nDisposition-Notification-To: other@example.org\r\n", nullptr},
      {"Disposition-Notification-To: r@example.org\r\n", nullptr},
      {"Return-Path: <r@example.org>\r\n", nullptr},
  };
  for (const Case &c : cases) {
    TBaseMsgSource B;
    B.SetData(F, Store(F, std::string(c.Header) + "From: f@example.org\r\n\r\nbody\r\n"));
    std::vector<std::u16string> to;
    B.LaunchMaker = [&](TBaseMsgSource &, const TFilterMakeRequest &R) { return to.push_back(R.Recipient), true; };
    B.MakeRCRW(u"", 0);
    EXPECT_EQ(to, c.To ? std::vector<std::u16string>{c.To} : std::vector<std::u16string>{}) << c.Header;
  }
}

}  // namespace

// An address book that records what the operations ask of it.
class RecordingBook : public IFilterAddressBook {
public:
  // Nobody is ever found, so this book suits tests of adding and deleting but not of address
  // matching.
  bool FindEntry(const std::u16string &, const std::vector<std::u16string> &, const std::u16string &,
                 std::u16string &) override {
    return false;
  }
  bool AddAddress(const std::u16string &Addr, const std::u16string &Groups,
                  const std::vector<std::string> &Certs) override {
    Added.push_back({Addr, Groups, Certs});
    return true;
  }
  // The mode is stored as received, so a test can check how the options were turned into a number.
  void DeleteAddress(const std::u16string &Addr, const std::u16string &Groups, int Mode) override {
    Deleted.push_back({Addr, Groups, Mode});
  }
  struct TAdd {
    std::u16string Addr, Groups;
    std::vector<std::string> Certs;
  };
  struct TDel {
    std::u16string Addr, Groups;
    int Mode;
  };
  std::vector<TAdd> Added;
  std::vector<TDel> Deleted;
};

// Each test gets a new source and an empty book, joined by a pointer. The address in From is in
// mixed case and has a display name, which the comparison with signer addresses has to cope with.
class MsgSourceBookTest : public ::testing::Test {
protected:
  void SetUp() override {
    S.SetData(std::string("From: Ann <Ann@Example.org>\r\nReply-To: desk@example.org\r\n"
                          "To: bob@example.org, carl@example.org\r\nSubject: hi\r\n\r\nbody\r\n"));
    S.AddressBook = &Book;
  }
  // The hook is shared by the whole process and would hand its made-up certificates to later
  // tests. It is cleared here, so this also happens when an ASSERT ends a test early.
  void TearDown() override { SignerCertificatesHook() = nullptr; }
  TMemContentMsgSource S;
  RecordingBook Book;
};

TEST_F(MsgSourceBookTest, OnlyAVerifiedSignatureOfTheAddedSenderGivesItsCertificate) {
  // A forged signature naming the sender, a valid one of somebody else and
  // the sender's valid one: only the last may reach the book.
  SignerCertificatesHook() = [](TMsgContent &) {
    return std::vector<TSignerCertificate>{{u"ann@example.org", false, "forged"},
                                           {u"mallory@example.org", true, "other"},
                                           {u"ANN@example.org", true, "good"}};
  };
  // Gives five entries in a fixed order: From, Reply-To, the two addresses in To one by one, then
  // the extra address with its blanks removed. All get the same group.
  EXPECT_TRUE(S.AddToBook(OptBit(mfmfFrom) | OptBit(mfmfReplyTo) | OptBit(mfmfTO), u"FRIENDS", u" dan@example.org "));
  ASSERT_EQ(Book.Added.size(), 5u);
  const std::vector<std::u16string> expected = {u"Ann <Ann@Example.org>", u"desk@example.org", u"bob@example.org",
                                                u"carl@example.org", u"dan@example.org"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Book.Added[i].Addr, expected[i]);
    EXPECT_EQ(Book.Added[i].Groups, u"FRIENDS");
    EXPECT_EQ(Book.Added[i].Certs, i == 0 ? std::vector<std::string>{"good"} : std::vector<std::string>{})
        << "entry " << i;
  }
}

TEST_F(MsgSourceBookTest, ARecipientSigningGetsNoCertificateAttached) {
  // Certificates go only to an entry from From or Reply-To, even when a
  // recipient's address signed.
  SignerCertificatesHook() = [](TMsgContent &) {
    return std::vector<TSignerCertificate>{{u"bob@example.org", true, "bob"}};
  };
  S.AddToBook(OptBit(mfmfTO), u"", u"");
  ASSERT_EQ(Book.Added.size(), 2u);
  for (const auto &a : Book.Added) EXPECT_TRUE(a.Certs.empty()) << std::string(a.Addr.begin(), a.Addr.end());
}

// Deleting completely gives mode 1 whatever the group option says. Otherwise the group option
// decides between 2 and 3. Each run deletes two entries, the From address first and then the extra
// one.
TEST_F(MsgSourceBookTest, DeletingChoosesTheModeFromTheOptions) {
  const struct {
    bool Completely, GroupComplete;
    int Mode;
  } cases[] = {{true, false, 1}, {true, true, 1}, {false, false, 2}, {false, true, 3}};
  for (const auto &c : cases) {
    // The book lasts for the whole test, so without this the second row would find four entries.
    Book.Deleted.clear();
    EXPECT_TRUE(S.DelFromBook(OptBit(mfmfFrom), u"G", c.Completely, c.GroupComplete, u"x@example.org"));
    ASSERT_EQ(Book.Deleted.size(), 2u);
    for (const auto &d : Book.Deleted) {
      EXPECT_EQ(d.Mode, c.Mode);
      EXPECT_EQ(d.Groups, u"G");
    }
    EXPECT_EQ(Book.Deleted[1].Addr, u"x@example.org");
  }
}

// Decrypting a plain message ends in EMS_NotEncrypted with every set of options tried, including
// the one that stores the result and deletes the original. The same source is used for all rows,
// so anything a failed attempt left behind would show in the subject check or in the next row.
TEST(MsgSourceDecrypt, APlainMessageIsNotEncryptedAndKeepsItsContent) {
  TMemContentMsgSource S;
  S.SetData(std::string("From: a@example.org\r\nSubject: plain\r\n\r\nbody\r\n"));
  const struct {
    TMsgSrcDecryptOptions Options;
  } cases[] = {{0}, {OptBit(msdoMustBeSigned)}, {static_cast<TMsgSrcDecryptOptions>(OptBit(msdoStore) | OptBit(msdoDeleteOriginal))}};
  for (const auto &c : cases) {
    EXPECT_THROW(S.Decrypt(c.Options, u""), EMS_NotEncrypted) << int(c.Options);
    EXPECT_EQ(S.GetFieldW(u"Subject", 0), u"plain");
  }
}

TEST_F(FilterSourceTest, OperationsReportToTheAccountLog) {
  // Puts the hooks back in its destructor, because a failing ASSERT returns from the test at once
  // and code at the end would be skipped.
  struct TRestore {
    ~TRestore() { AccountServicesHooks() = TAccountServicesHooks(); }
  } restore;
  std::vector<TAccountLogEvent> posted;
  AccountServicesHooks().PostLogEvent = [&posted](TUser *, const TAccountLogEvent &E) { posted.push_back(E); };
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  const std::string msg = "From: Ann <Ann@Example.org>\r\nSubject: s\r\n\r\nbody\r\n";
  // Args holds the texts that go with the event: the filter's name for programs, the wanted
  // folder's name for saving, and for a deletion the sender's bare address in lower case. A
  // missing folder gives 143, or 142 when fsvAutoFolder asks for it to be made.
  const struct {
    const char *Name;
    std::function<void(TBaseMsgSource &)> Run;
    int Id;
    std::vector<std::u16string> Args;
  } cases[] = {
      {"program started", [](TBaseMsgSource &B) { B.RunExternal(u"/bin/true %1", u"", OptBit(feoWait)); }, 2,
       {u"rule"}},
      {"program missing",
       [](TBaseMsgSource &B) { B.RunExternal(u"/nonexistent/program %1", u"", OptBit(feoWait)); }, 3, {u"rule"}},
      {"export without name", [](TBaseMsgSource &B) { B.MakeExportW(u"", u" ", 0); }, 4, {}},
      {"deleted", [](TBaseMsgSource &B) { B.Wipe(); }, 8, {u"ann@example.org"}},
      {"folder missing", [](TBaseMsgSource &B) { B.SaveFilteredW(u"", u"nowhere", 0); }, 143, {u"nowhere"}},
      {"folder to be made",
       [](TBaseMsgSource &B) { B.SaveFilteredW(u"", u"nowhere", OptBit(fsvAutoFolder)); }, 142, {u"nowhere"}},
  };
  for (const auto &c : cases) {
    // Cleared before the message is stored, so the check for exactly one event also covers the
    // setup: neither storing nor SetData may write to the log.
    posted.clear();
    // Each row has its own source and its own stored message, since the row that deletes would
    // leave nothing for the rows after it.
    TBaseMsgSource B;
    B.CurFilterName = u"rule";
    B.FindFolder = [](const std::u16string &) { return static_cast<TMailFolder *>(nullptr); };
    B.SetData(F, Store(F, msg));
    c.Run(B);
    ASSERT_EQ(posted.size(), 1u) << c.Name;
    EXPECT_EQ(posted[0].Id, c.Id) << c.Name;
    EXPECT_EQ(posted[0].Category, 4) << c.Name;
    EXPECT_EQ(posted[0].Args, c.Args) << c.Name;
  }
}

TEST_F(FilterSourceTest, LoadingAMessageTakesItAgainFromTheBase) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  // A local message needs nothing; one held on the server goes through the
  // folder's "load" action, after which the source answers from the base again.
  for (std::uint32_t flags : {0u, mmflag::Remote, mmflag::RemoteHdrOnly}) {
    TBaseMsgSource B;
    const std::int32_t idx = Store(F, "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n", flags);
    B.SetData(F, idx);
    ASSERT_TRUE(B.Initialized());
    // Initialized and the record are checked again after the call, since loading may replace the
    // record the source held. The index has to stay the same, so that the filter goes on with the
    // same message.
    EXPECT_TRUE(B.LoadFullMessage()) << flags;
    ASSERT_TRUE(B.Initialized()) << flags;
    ASSERT_NE(B.Msg(), nullptr);
    EXPECT_EQ(B.Msg()->BaseIdx, idx) << flags;
    EXPECT_EQ(B.GetFieldW(u"Subject", 0), u"s") << flags;
  }
}

namespace {

// The body text the content loader gives for a stored message.
std::u16string LoaderBodyText(const std::string &Raw, TMailFolder *F) {
  TMemoryStream S(Raw);
  // This is the reference the search source is measured against, so it goes through the loader for
  // every message, including those the source can read by a shorter way.
  TMsgContentLoader L(mloForceHTML);
  L.User = F->User;
  L.Folder = F;
  auto C = L.LoadFromStream(&S);
  // When the loader gives no content the result is an empty text, which a search source is
  // expected to give as well.
  return C ? C->TextW() : std::u16string();
}

}  // namespace

// No expected texts are written down. Each message is read once by the search source from the base
// and once by the loader from the raw text, and both must agree. A new shortcut in the source can
// be covered by adding a message here.
TEST_F(FilterSourceTest, TheBodyTextOfEveryKindOfMessageIsTheContentLoaders) {
  const std::string head = "From: a@example.test\r\nSubject: s\r\n";
  const std::string plain = "Content-Type: text/plain; charset=us-ascii\r\n";
  // Several messages differ from a simple one only in a detail that comes late. In "the first line
  // is long enough" the odd byte or the "<" stands in the second line, so a look at the start of
  // the body is not enough to choose the short way. "--MX" begins like the boundary "M" but is
  // ordinary text.
  const std::string cases[] = {
      // Plain ASCII text, which is read without the loader.
      head + plain + "\r\nfirst line\r\n> quoted\r\nhttp://example.test/x?y=1 :-)\r\n\r\n",
      head + "MIME-Version: 1.0\r\nContent-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n\r\nfolded type\r\n",
      head + "Content-Type: TEXT/PLAIN; CHARSET=UTF-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\nno end of line",
      "Subject: s\nContent-Type: text/plain; charset=iso-8859-1\n\nlines\nending in LF\n",
      head + plain + "\r\n",
      // What the loader reads: other encodings, charsets and structures.
      head + "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
             "caf=E9 soft=\r\nbreak\r\n",
      head + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8gd29ybGQ=\r\n",
      head + "Content-Type: text/plain; charset=utf-8\r\n\r\ncaf\xC3\xA9 8-bit\r\n",
      head + plain + "\r\nthe first line is long enough\r\nand then caf\xE9\r\n",
      head + plain + "\r\nthe first line is long enough\r\nand then a < b\r\n",
      head + "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\xD7\xC5\xD4\r\n",
      head + "Content-Type: text/plain; format=flowed; charset=us-ascii\r\n\r\nflowed \r\ntext\r\n",
      head + plain + "\r\n<html><body><b>looks like HTML</b></body></html>\r\n",
      head + "Content-Type: text/html; charset=us-ascii\r\n\r\n<p>an <b>HTML</b> body &amp; more</p>\r\n",
      head + plain + "\r\ntext\r\nbegin 644 file.txt\r\n#86)C\r\n`\r\nend\r\nafter\r\n",
      head + plain + "\r\n0123456789abcd\r\nBEGIN 644 file.txt\r\n#86)C\r\n`\r\nend\r\n",
      head + plain + "\r\n-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\nsigned\r\n",
      head + "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n"
             "Content-Type: text/plain; charset=us-ascii\r\n\r\nplain part\r\n--b\r\n"
             "Content-Type: text/html\r\n\r\n<p>html part</p>\r\n--b--\r\n",
      head + plain + "Content-Disposition: attachment; filename=a.txt\r\n\r\nattached text\r\n",
      head + "\r\nno content type\r\n",
      // The shapes read from the stored bytes, and their near misses.
      head + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
             "quoted-printable\r\n\r\nthe fa=C3=\r\n=A7ade and the FA=\r\n=C3=87ADE=20\r\nend=\r\n",
      head + "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\nK\xC3\xB6ln na\xC3\xAFve\r\n",
      head + "Content-Type: text/plain\r\n\r\nnot UTF-8: caf\xE9\r\n",
      head + "Content-Type: text/plain; charset=windows-1252\r\n\r\nK\xC3\xB6ln read as UTF-8\r\n",
      head + "Content-Type: text/plain; charset=utf-8\r\n\r\n\xEF\xBB\xBF" "a byte order mark\r\n",
      head + "Content-Type: text/plain; charset=utf-8\r\n\r\nbroken \xC3(\r\n",
      head + "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\npreamble\r\n--M\r\n"
             "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
             "ZmHDp2FkZSBpbiBiYXNlNjQNCg==\r\n--M\r\nContent-Type: image/png; name=\"p.png\"\r\n"
             "Content-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\nZmHDp2FkZQ==\r\n"
             "--M\r\nContent-Type: application/pdf; name=d.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
             "ZmHDp2FkZQ==\r\n--M--\r\nepilogue\r\n",
      head + "Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\nContent-Type: text/plain\r\n\r\n"
             "only the attachment holds it\r\n--M\r\nContent-Type: application/octet-stream\r\n\r\n"
             "fa\xC3\xA7" "ade\r\n--M--\r\n",
      head + "Content-Type: multipart/alternative; boundary=\"A\"\r\n\r\n--A\r\nContent-Type: text/plain; "
             "charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nplain fa=C3=A7ade\r\n--A\r\n"
             "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
             "<html><body><p>html FA=C3=87ADE &amp; <b>bold</b></p><p>two&nbsp;&eacute;</p></body></html>\r\n--A--\r\n",
      head + "Content-Type: multipart/mixed; boundary=M2\r\n\r\n--M2\r\nContent-Type: multipart/alternative; "
             "boundary=M\r\n\r\n--M\r\nContent-Type: text/plain\r\n\r\nnested plain\r\n--M\r\n"
             "Content-Type: text/html; charset=utf-8\r\n\r\n<p>nested <i>html</i></p>\r\n--M--\r\n--M2\r\n"
             "Content-Type: image/gif\r\n\r\nGIF89a\r\n--M2--\r\n",
      head + "Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\nContent-Type: text/plain\r\n\r\n"
             "no closing boundary\r\n--M\r\nContent-Type: image/png\r\n\r\nxx\r\n",
      head + "Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\nContent-Type: text/plain\r\n\r\n"
             "first text\r\n--MX not a boundary\r\n--M\r\nContent-Type: text/plain\r\n\r\nsecond text\r\n--M--\r\n",
      head + "Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\n\r\nno part header\r\n--M--\r\n",
      head + "Content-Type: text/plain; charset=utf-8\r\n\r\n\xC3\x89T\xC3\x89 \xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 "
             "stra\xC3\x9F" "e\r\n",
      "Subject: no MIME at all\r\n\r\nplain words\r\n",
  };
  TMailFolder *F = NewFolder(NewUser(u"a"), "inbox");
  for (const std::string &m : cases) Store(F, m);
  TUnixFolderBase MB(F);
  ASSERT_TRUE(MB.BeginRead());
  std::vector<TMailMessage *> recs;
  MB.LoadMsgHeaders(recs, F, mbdHide);
  ASSERT_EQ(recs.size(), std::size(cases));
  // The second round compares with the loader's text in upper case. Accented, Greek and German
  // letters in the table make sure that changing case works on characters beyond ASCII too, and
  // that both sides do it alike.
  for (bool ignoreCase : {false, true}) {
    TMsgBaseMsgSource S(&MB, ignoreCase, false);
    for (std::size_t i = 0; i < recs.size(); ++i) {
      S.SetMessage(recs[i]);
      const std::u16string want = LoaderBodyText(cases[i], F);
      EXPECT_EQ(S.GetTextW(sfiBody), ignoreCase ? UpperCaseW(want) : want) << cases[i];
    }
    // The source gives up its last record while the base is still open. Only after that are the
    // base closed and the use counts dropped.
    S.SetMessage(nullptr);
  }
  MB.EndRead();
  for (auto *R : recs) R->DecUse();
}
