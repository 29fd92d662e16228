/*
 * Checks that mail URL texts are split into numbered values, composed back, titled and opened as
 * streams. Tests build a container with CreateURLContainer, or fill a concrete class by hand, then
 * read the values and compare FullCompile with an exact text, so parameter order, letter case and
 * escaping are all pinned. Streams are drained through ReadAll and compared byte by byte. The last
 * test sets up a root account, a user and a fake folder store first, because message links are
 * resolved through them.
 */
#include "model/url_containers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "foundation/date_time.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_test_support.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads from the current position until Read returns zero or less, which leaves the stream at its
// end. Appending by count keeps NUL bytes, as in the UTF-16 card below.
std::string ReadAll(TStream &S) {
  std::string R;
  char buf[4096];
  for (std::int64_t n; (n = S.Read(buf, sizeof buf)) > 0;) R.append(buf, static_cast<std::size_t>(n));
  return R;
}

TEST(URLContainers, SchemesPickTheirClasses) {
  struct Case {
    const char16_t *URL;
    const char *Class;
    TUrlProtocol Protocol;
  };
  // The upper-case rows show that scheme matching ignores case. An http URL gets the generic class
  // and upUnknown, even though the enum has upHttp.
  const Case cases[] = {
      {u"MAILTO:a@b", "TURLMailTo", upMailTo},
      {u"http://example.com/x", "TURLGeneric", upUnknown},
      {u"pop://h", "TURLPOPProtocol", upPop},
      {u"pops://h", "TURLPOPSProtocol", upPops},
      {u"imap://h/INBOX", "TURLImap", upImap},
      {u"IMAPS://h/INBOX", "TURLImapS", upImaps},
      {u"msgid:abc@host", "TURLMsgID", upMsgId},
      {u"mid:abc@host/part", "TURLMID", upMid},
      {u"file:///tmp/x", "TURLFile", upFile},
      {u"pladdr:a@b?name=A", "TURLAddrBook", upPLAddr},
      {u"combinemsg:id?parts=3", "TURLCombineMsg", upCombineMsg},
      {u"no scheme at all", "TURLGeneric", upUnknown},
  };
  for (const Case &c : cases) {
    auto U = CreateURLContainer(c.URL);
    ASSERT_TRUE(U);
    EXPECT_STREQ(U->ClassName(), c.Class) << Utf16ToUtf8(c.URL);
    EXPECT_EQ(U->Protocol, c.Protocol) << Utf16ToUtf8(c.URL);
  }
  auto G = CreateURLContainer(u"http://example.com/x");
  EXPECT_EQ(G->GetWStr(urlv::Rest), u"http://example.com/x");
  EXPECT_EQ(G->FullCompile(), u"http://example.com/x");
}

TEST(URLContainers, MailToJoinsAddressAndParameters) {
  // The address before "?" comes first, and a "to" parameter is appended after a comma and a
  // space. Names match in any case, so "Subject" fills the same value as "subject".
  auto U = CreateURLContainer(u"mailto:a@b?to=c@d&Subject=Hi%20there");
  EXPECT_EQ(U->GetWStr(urlv::To), u"a@b, c@d");
  EXPECT_EQ(U->GetWStr(urlv::Subject), u"Hi there");
  EXPECT_EQ(U->TitleW(), u"E-mail to a@b, c@d");

  auto One = CreateURLContainer(u"mailto:x%20y@b?subject=S%C3%A9");
  EXPECT_EQ(One->GetWStr(urlv::To), u"x y@b");
  EXPECT_EQ(One->GetWStr(urlv::Subject), u"S\u00e9");
}

TEST(URLContainers, MailToHeaderValuesLoseLineBreaks) {
  // Removed line breaks leave no space behind: "x%0D%0ABcc:" becomes "xBcc:", so the text stays in
  // the subject and BCC stays empty. In the body the lone %0A after l1 grows to CR LF, while the
  // pair after l2 is not doubled.
  auto U = CreateURLContainer(u"mailto:a@b?subject=x%0D%0ABcc:%20e@f&cc=g@h%0Abcc:%20i@j%00&body=l1%0Al2%0D%0Al3");
  EXPECT_EQ(U->GetWStr(urlv::Subject), u"xBcc: e@f");
  EXPECT_EQ(U->GetWStr(urlv::CC), u"g@hbcc: i@j");
  EXPECT_EQ(U->GetWStr(urlv::BCC), u"");
  EXPECT_EQ(U->GetWStr(urlv::Body), u"l1\r\nl2\r\nl3");
  // Unescaping happens before the directory part is cut, so "..%2F..%2Fetc%2Fpasswd" keeps just
  // its last component.
  auto T = CreateURLContainer(u"mailto:a@b?template=..%2F..%2Fetc%2Fpasswd");
  EXPECT_EQ(T->GetWStr(urlv::Template), u"passwd");
  // A bare ".." has no separator to cut at, so it must be emptied separately.
  auto Dots = CreateURLContainer(u"mailto:a@b?template=..");
  EXPECT_EQ(Dots->GetWStr(urlv::Template), u"");
}

TEST(URLContainers, MailToComposesBackAndPythonReadsTheEscapes) {
  TURLMailTo M;
  M.SetWStr(urlv::To, u"a@b");
  M.SetWStr(urlv::Subject, u"Gr\u00fc\u00dfe & (more) = 100%");
  M.SetWStr(urlv::Body, u"line 1\r\nline 2");
  const std::u16string Full = M.FullCompile();
  EXPECT_EQ(Full.rfind(u"mailto:a@b?subject=", 0), 0u) << Utf16ToUtf8(Full);
  // Composing must leave the stored recipient as it was.
  EXPECT_EQ(M.GetWStr(urlv::To), u"a@b");

  auto Back = CreateURLContainer(Full);
  EXPECT_EQ(Back->GetWStr(urlv::To), u"a@b");
  EXPECT_EQ(Back->GetWStr(urlv::Subject), M.GetWStr(urlv::Subject));
  EXPECT_EQ(Back->GetWStr(urlv::Body), u"line 1\r\nline 2");

  // Two recipients go to the "to" parameter.
  TURLMailTo Two;
  Two.SetWStr(urlv::To, u"a@b, \"C D\" <c@d>");
  EXPECT_EQ(CreateURLContainer(Two.FullCompile())->GetWStr(urlv::To), u"a@b, \"C D\" <c@d>");

  // GTEST_SKIP leaves the test here, so checks that don't need Python belong above this line.
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const char *Script = R"(
import sys, urllib.parse
u = sys.stdin.read()
q = urllib.parse.urlsplit(u)
print(q.scheme, q.path)
for k, v in urllib.parse.parse_qsl(q.query, keep_blank_values=True):
    print(k, repr(v))
)";
  std::string Py;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", Script}, Py, {}, Utf16ToUtf8(Full)));
  // Python's repr prints CR LF as backslash escapes, hence the doubled backslashes. An extra
  // parameter, even an empty one, would add a line and fail the comparison.
  EXPECT_EQ(Py, "mailto a@b\nsubject 'Grüße & (more) = 100%'\nbody 'line 1\\r\\nline 2'\n");
}

TEST(URLContainers, PopURLRoundTrips) {
  const std::u16string URL = u"pop://u;AUTH=+APOP@h:1110/42";
  auto U = CreateURLContainer(URL);
  EXPECT_EQ(U->GetWStr(urlv::User), u"u");
  EXPECT_EQ(U->GetWStr(urlv::AuthMech), u"APOP");
  // The "+" before APOP is held as choice 1 and not as part of the mechanism name; FullCompile
  // puts it back.
  EXPECT_EQ(U->GetInt(urlv::AuthChoice), 1);
  EXPECT_EQ(U->GetWStr(urlv::Host), u"h");
  EXPECT_EQ(U->Port(), 1110);
  EXPECT_EQ(U->GetWStr(urlv::Path), u"42");
  EXPECT_EQ(U->FullCompile(), URL);
  EXPECT_EQ(U->TitleW(), u"Message 42 on POP3 server h");

  // The escaped %40 belongs to the user name, and the plain "@" ends it. Composing must escape it
  // again, and writes "AUTH" in capitals whatever the input used.
  auto Any = CreateURLContainer(u"pops://us%40er;auth=*@h");
  EXPECT_EQ(Any->GetWStr(urlv::User), u"us@er");
  EXPECT_EQ(Any->GetInt(urlv::AuthChoice), 0);
  EXPECT_EQ(Any->GetWStr(urlv::AuthMech), u"*");
  EXPECT_EQ(Any->FullCompile(), u"pops://us%40er;AUTH=*@h");
  // A port that is not a number reads as 0, the same value that stands for the standard port.
  auto BadPort = CreateURLContainer(u"pop://h:x1");
  EXPECT_EQ(BadPort->Port(), 0);
}

TEST(URLContainers, ImapMailboxesAndParameters) {
  auto U = CreateURLContainer(u"imap://h/INBOX;UID=7");
  EXPECT_EQ(U->GetWStr(urlv::Mailbox), u"INBOX");
  EXPECT_EQ(U->GetInt(urlv::Path), 7);

  // Parameters are taken from both sides of the "?": uidvalidity before it, uid after the search
  // text. The closing "/" does not become part of the uid.
  auto S = CreateURLContainer(u"imap://h/Box;uidvalidity=5?ALL;uid=9/");
  EXPECT_EQ(S->GetWStr(urlv::Mailbox), u"Box");
  EXPECT_EQ(S->GetWStr(urlv::Search), u"ALL");
  EXPECT_EQ(S->GetWStr(urlv::UIDValidity), u"5");
  EXPECT_EQ(S->GetWStr(urlv::Path), u"9");

  TURLImap Empty;
  Empty.SetWStr(urlv::Host, u"h");
  EXPECT_EQ(Empty.FullCompile(), u"imap://h/inbox");
  Empty.SetWStr(urlv::Path, u"7");
  EXPECT_EQ(Empty.FullCompile(), u"imap://h/inbox/;uid=7");
  // A slash in a mailbox name is kept as it is, but one in the search text becomes %2F. The search
  // is written twice, after "?" and as a parameter.
  Empty.SetWStr(urlv::Mailbox, u"Lists/Work & Play");
  Empty.SetWStr(urlv::Search, u"FROM a/b");
  EXPECT_EQ(Empty.FullCompile(), u"imap://h/Lists/Work%20%26%20Play?FROM%20a%2Fb/;uid=7;search=FROM%20a%2Fb");
}

TEST(URLContainers, MsgIdDateAndParameters) {
  auto U = CreateURLContainer(u"msgid:abc@host?date=2024&SUBJECT=x");
  EXPECT_EQ(U->GetWStr(urlv::MsgID), u"abc@host");
  EXPECT_EQ(U->GetWStr(urlv::Subject), u"x");
  TDateTime expected = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 1, 1, expected));
  // A date of just a year means 1 January, with 10 milliseconds added as a fraction of a day. The
  // tolerance of 1e-9 days is under 0.1 ms, so losing those 10 ms would fail.
  expected += 10.0 / 86400000.0;
  EXPECT_NEAR(U->GetFloat(urlv::Date), expected, 1e-9);
  // Parameters come out in a fixed order with lower-case names, so subject precedes date although
  // the input had them the other way round.
  EXPECT_EQ(U->FullCompile(), u"msgid:abc@host?subject=x&date=2024");

  auto Full = CreateURLContainer(u"msgid:id?date=20240229123456");
  TDateTime d = 0, t = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, d));
  ASSERT_TRUE(TryEncodeTime(12, 34, 56, 10, t));
  EXPECT_NEAR(Full->GetFloat(urlv::Date), d + t, 1e-9);
  // Month 13 and day 99 give no date at all, which reads as 0.0, instead of falling back to the
  // year.
  EXPECT_EQ(CreateURLContainer(u"msgid:id?date=20241399")->GetFloat(urlv::Date), 0.0);
  EXPECT_EQ(CreateURLContainer(u"msgid:id")->FullCompile(), u"msgid:id");
}

TEST(URLContainers, FileURLs) {
  auto W = CreateURLContainer(u"file:///C|/a%20b.txt");
  EXPECT_EQ(W->GetWStr(urlv::FullPath), u"C:\\a b.txt");
  EXPECT_EQ(W->GetWStr(urlv::FileName), u"a b.txt");
  EXPECT_EQ(W->GetWStr(urlv::FileDir), u"C:\\");
  EXPECT_EQ(W->FullCompile(), u"file:///C|/a%20b.txt");

  TTempDir Dir("urlfile");
  const std::string Path = Dir / "a b.txt";
  // The temporary stream closes at the end of this statement, so all five bytes are on disk before
  // the URL is parsed and Size is read.
  std::ofstream(Path) << "hello";
  const std::u16string URL = u"file:///" + URLEscapeW(Utf8ToUtf16(Path.substr(1)));
  auto F = CreateURLContainer(URL);
  EXPECT_EQ(F->GetWStr(urlv::FullPath), Utf8ToUtf16(Path));
  EXPECT_EQ(F->GetWStr(urlv::FileName), u"a b.txt");
  EXPECT_EQ(F->GetInt64(urlv::Size), 5);
  EXPECT_EQ(F->FullCompile(), URL);
  EXPECT_EQ(F->TitleW(), u"a b.txt");
  EXPECT_EQ(F->ContentType(), u"text/plain");
  // A link from a received message never opens the file.
  EXPECT_EQ(F->OpenStream(false), nullptr);
  auto S = F->OpenStream(true);
  ASSERT_TRUE(S);
  EXPECT_EQ(ReadAll(*S), "hello");
}

TEST(URLContainers, AddressBookCardEscapesItsValues) {
  auto U = CreateURLContainer(u"pladdr:a@b?name=Doe%3B%20John%0D%0AEMAIL:x@y");
  EXPECT_EQ(U->TitleW(), u"Doe; John\r\nEMAIL:x@y <a@b>");
  // The default address-book services find no entry, so the card is built from the name and
  // address. The line break in the name turns into a literal \n, which keeps "EMAIL:x@y" inside
  // the FN line.
  auto S = U->OpenStream(false);
  ASSERT_TRUE(S);
  const std::string Bytes = ReadAll(*S);
  std::u16string Text;
  // Joins byte pairs, low byte first. Without the unsigned casts, bytes from 0x80 up could
  // sign-extend and corrupt the upper half.
  for (std::size_t i = 0; i + 1 < Bytes.size(); i += 2)
    Text += static_cast<char16_t>(static_cast<unsigned char>(Bytes[i]) | (static_cast<unsigned char>(Bytes[i + 1]) << 8));
  EXPECT_EQ(Text, u"begin:vCard\r\nFN:Doe\\; John\\nEMAIL:x@y\r\nEMAIL;PREF;INTERNET:a@b\r\nend:vCard\r\n");
}

TEST(URLContainers, ShortcutTextKeepsTheURLOnOneLine) {
  TURLMID M;
  // Setting the value directly skips Parse, so the line break is still there when the stream is
  // made and has to be dropped on output.
  M.SetWStr(urlv::MsgID, u"a\r\nb@c");
  auto S = M.OpenStream(false);
  ASSERT_TRUE(S);
  EXPECT_EQ(ReadAll(*S), "[DEFAULT]\r\nBASEURL=mid:ab@c\r\n[InternetShortcut]\r\nURL=mid:ab@c\r\n");
  auto C = CreateURLContainer(u"combinemsg:p1?parts=3&msgid=m&folderid=1:2&folder=%5CA%5CB");
  EXPECT_EQ(C->GetWStr(urlv::PartialID), u"p1");
  EXPECT_EQ(C->GetWStr(urlv::Folder), u"\\A\\B");
  EXPECT_EQ(C->GetWStr(urlv::FolderID), u"1:2");
  EXPECT_EQ(C->OpenStream(true), nullptr);
}

TEST(URLContainers, EscapingRules) {
  EXPECT_EQ(URLEscapeW(u"plain"), u"plain");
  EXPECT_EQ(URLEscapeW(u"a b%\u00e9", "?"), u"a%20b%25%C3%A9");
  EXPECT_EQ(URLEscapeW(u"a?b", "?"), u"a%3Fb");
  // "%zz" turns into a NUL and the cut-off "%4" stays as text. The explicit length 4 is needed
  // because the literal would otherwise end at that NUL.
  EXPECT_EQ(URLUnescapeW(u"%41%zz%4"), std::u16string(u"A\0%4", 4));
  EXPECT_EQ(URLUnescapeW(u"%E9t%E9"), u"\u00e9t\u00e9");  // not UTF-8: the ANSI code page
}

// A base of two messages, found by base UID 7 and by Message-ID <b@x>.
class TTwoMessageBase : public TFakeFolderBase {
public:
  using TFakeFolderBase::TFakeFolderBase;
  // The ID arrives here in angle brackets, though the links carry it without them. Both lookups
  // return a base index, or -1 for none.
  std::int32_t FindMsgID(const std::string &ID) override { return ID == "<b@x>" ? 1 : -1; }
  std::int32_t FindBaseUID(std::uint32_t UID) override { return UID == 7 ? 0 : -1; }
};

using URLContainersOverFolders = ModelTest;

TEST_F(URLContainersOverFolders, MessageLinksOpenTheStoredMessage) {
  auto Root = std::make_unique<TUser>();
  Root->AfterConstruction();
  Root->XList = std::make_unique<std::vector<TObject *>>();
  // The global takes a raw pointer, as does UsersList below; Root and Home keep ownership and must
  // outlive the lookups.
  RootUser() = Root.get();
  auto Home = NewUser(u"Home");
  UsersList() = {Home.get()};
  Home->FillStdFolders();
  TFakeFolderStore Store;
  Store.Create = [](TMailFolder *F) -> std::unique_ptr<TFolderBase> {
    return std::make_unique<TTwoMessageBase>(F, [](TMailFolder *, std::int32_t Idx, TStoredMessageRead &R) {
      R.Stream = std::make_unique<TMemoryStream>(Idx == 0 ? std::string("Subject: a\r\n\r\nA\r\n")
                                                          : std::string("Subject: b\r\n\r\nB\r\n"));
      return true;
    });
  };
  struct Case {
    const char16_t *URL;
    const char *Want;  // nullptr: no stream
  };
  // Uid 7 finds index 0 although a@x matches no Message-ID here. Uid 9 misses, so b@x decides and
  // gives index 1, as it does with no uid. The last two rows fail on an unknown ID and an unknown
  // account.
  const Case cases[] = {
      {u"msgid:a@x?folder=%5C%5CHome%5CInbox&uid=7", "Subject: a\r\n\r\nA\r\n"},
      {u"msgid:b@x?folder=%5C%5CHome%5CInbox&uid=9", "Subject: b\r\n\r\nB\r\n"},
      {u"msgid:b@x?folder=%5C%5CHome%5CInbox", "Subject: b\r\n\r\nB\r\n"},
      {u"msgid:c@x?folder=%5C%5CHome%5CInbox", nullptr},
      {u"msgid:b@x?folder=%5C%5CNobody%5CInbox", nullptr},
  };
  for (const Case &c : cases) {
    auto U = CreateURLContainer(c.URL);
    auto S = U->OpenStream(false);
    if (!c.Want) {
      EXPECT_EQ(S, nullptr) << Utf16ToUtf8(c.URL);
      continue;
    }
    ASSERT_TRUE(S) << Utf16ToUtf8(c.URL);
    EXPECT_EQ(ReadAll(*S), c.Want) << Utf16ToUtf8(c.URL);
  }
  // The title is built from the link's own parameters, so folder "x" need not exist.
  EXPECT_EQ(CreateURLContainer(u"msgid:a@x?folder=x&from=Ann&subject=Hi")->TitleW(),
            u"Message from Ann, subject \"Hi\", folder \"x\"");
}

}  // namespace
