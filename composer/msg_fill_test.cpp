// How replies, forwards and reopened messages fill the editor's fields:
// subject prefixes, decrypted endings, recipients, References, the names of
// parts taken over, the recipient template and the template cookies.

#include "composer/msg_fill.h"

#include <gtest/gtest.h>

#include "foundation/streams.h"
#include "model/attachment_storage.h"
#include "model/content_loader.h"
#include "platform/utf.h"

namespace {

// Checks the functions that prepare the editor's fields when a message is answered, forwarded or
// opened again. The tests pass literal header texts, message parts and templates straight to those
// functions, so no window or account is involved. U8 turns UTF-16 texts into UTF-8, so that they
// compare with plain literals and read well in a failure message. No state is shared between
// tests; those that need chance seed their own generator.
std::string U8(const std::u16string &S) { return Utf16ToUtf8(S); }

// The new number is the sum of the old prefixes plus one: "AW: Re: x" counts 1 + 1 and gives
// Re[3], "re: Re[ 2 ] : z" counts 1 + 2 and gives Re[4]. Text that is no prefix stays in the
// subject: "Re[x]" has no number, "Re" no colon, and "Ready" merely starts with the same letters.
// SingleRe drops the number.
TEST(ReplySubject, PrefixesAreCountedAndReplaced) {
  struct {
    const char16_t *Subject;
    bool SingleRe;
    const char *Expected;
  } cases[] = {
      {u"Re[3]: Hello", false, "Re[4]: Hello"},
      {u"Re[3]: Hello", true, "Re: Hello"},
      {u"AW: Re: x", false, "Re[3]: x"},
      {u"Re[x]: y", false, "Re: Re[x]: y"},
      {u"re: Re[ 2 ] : z", false, "Re[4]: z"},
      {u"  Hello ", false, "Re: Hello"},
      {u"Re", false, "Re: Re"},
      {u"Ready: now", false, "Re: Ready: now"},
  };
  for (const auto &c : cases) EXPECT_EQ(U8(EditorReplySubject(c.Subject, c.SingleRe)), c.Expected) << U8(c.Subject);
}

// An ending that names no method, "(Decrypted)", turns PGP on. The space before the ending may be
// missing and one after it is tolerated.
TEST(ReplySubject, DecryptedEndingsGoAndTurnSecurityOn) {
  struct {
    const char16_t *Subject;
    bool Taken, PGP, SMIME;
    const char *Rest;
  } cases[] = {
      {u"Report (S/MIME Decrypted)", true, false, true, "Report"},
      {u"Report (PGP Decrypted) ", true, true, false, "Report"},
      {u"Report(Decrypted)", true, true, false, "Report"},
      {u"Report", false, false, false, "Report"},
  };
  for (const auto &c : cases) {
    std::u16string s = c.Subject;
    // Both start as true, so the rows that expect false prove that the function clears them, even
    // when it takes no ending.
    bool pgp = true, smime = true;
    EXPECT_EQ(TakeDecryptedEnding(s, pgp, smime), c.Taken) << U8(c.Subject);
    EXPECT_EQ(pgp, c.PGP);
    EXPECT_EQ(smime, c.SMIME);
    if (c.Taken) {
      EXPECT_EQ(U8(s), c.Rest);
    }
  }
}

TEST(ReplyRecipient, ABareReplyToTakesTheSendersNameAndTwoAddressesStayAsTheyAre) {
  TReplySource s;
  s.From = u"Ann <ann@example.org>";
  s.ReplyTo = u"list@example.org";
  EXPECT_EQ(U8(EditorReplyRecipient(s, false, true)), "Ann <list@example.org>");
  // The account that keeps the From name out of replies.
  EXPECT_EQ(U8(EditorReplyRecipient(s, false, false)), "list@example.org");
  // Reply to the sender even with a Reply-to.
  EXPECT_EQ(U8(EditorReplyRecipient(s, true, true)), "Ann <ann@example.org>");
  s.ReplyTo = u"a@example.org, b@example.org";
  EXPECT_EQ(U8(EditorReplyRecipient(s, false, true)), "a@example.org, b@example.org");
  s.ReplyTo = u"Bob <bob@example.org>";
  EXPECT_EQ(U8(EditorReplyRecipient(s, false, true)), "Bob <bob@example.org>");
  // No Reply-to: From, else Return-path, else the further sender field.
  TReplySource n;
  n.ReturnPath = u"<bounce@example.org>";
  n.Sender = u"s@example.org";
  EXPECT_EQ(U8(EditorReplyRecipient(n, false, true)), "<bounce@example.org>");
}

// Addresses compare without regard to case, and both commas and semicolons separate them. From To,
// me@ goes as the account's own and ann@ as a duplicate of the sender, which leaves Carl. The
// quoted comma does not split Dan's name, reply@ is the account's second address, and of the Bcc
// list only eve@ is new and joins CC.
TEST(ReplyRecipient, ReplyToAllLeavesOutTheAccountAndDuplicates) {
  TReplySource s;
  s.From = u"Ann <ann@example.org>";
  s.ReplyTo = u"ANN@example.org";
  s.To = u"me@example.org, Carl <carl@example.org>; ann@EXAMPLE.org";
  s.CC = u"\"Doe, Dan\" <dan@example.org>, reply@example.org";
  s.BCC = u"carl@example.org, eve@example.org";
  const TReplyAllText r = EditorReplyAll({u"Me <me@example.org>", u"reply@example.org"}, s);
  EXPECT_EQ(U8(r.To), "Ann <ann@example.org>, Carl <carl@example.org>");
  EXPECT_EQ(U8(r.CC), "\"Doe, Dan\" <dan@example.org>, eve@example.org");
}

// In-Reply-To stands in when References is empty. In the first row it repeats <b@x>, which still
// appears once, and the message's own identifier comes last.
TEST(ReplyReferences, ReferencesOrInReplyToThenTheMessageId) {
  EXPECT_EQ(U8(EditorReferences(u"<a@x> <b@x>", u"<b@x>", u"<c@x>")), "<a@x> <b@x> <c@x>");
  EXPECT_EQ(U8(EditorReferences(u"", u"<b@x>", u"<c@x>")), "<b@x> <c@x>");
  EXPECT_EQ(U8(EditorReferences(u"", u"", u"<c@x>")), "<c@x>");
}

std::unique_ptr<TAttach> Part(const std::u16string &Name, const std::u16string &Type, bool Inline,
                              const std::u16string &CID = u"") {
  auto *m = new TMemoryStream();
  m->Write("data", 4);
  auto a = std::make_unique<TAttachRawStream>(m, true);
  a->SetBasicsW(Name, Type, dteBase64);
  a->SetBool(attach_id::Inline, Inline);
  if (!CID.empty()) a->SetCID(CID);
  return a;
}

// Only unnamed parts that are taken over use up a number, so doc.pdf between Part2 and Part3
// leaves no gap. The inline text/plain and text/calendar parts are left out.
TEST(MessageParts, UnnamedPartsAreNumberedAndTheBodyIsSkipped) {
  TMsgContent c;
  c.AddPart(Part(u"", u"text/plain", true));
  c.AddPart(Part(u"", u"text/html", false));
  c.AddPart(Part(u"", u"image/png", false));
  c.AddPart(Part(u"", u"text/calendar", true));
  c.AddPart(Part(u"pic.png", u"image/png", true, u"pic1@x"));
  c.AddPart(Part(u"doc.pdf", u"application/pdf", false));
  c.AddPart(Part(u"", u"message/rfc822", false));
  // The list holds the content identifiers to leave out, here that of pic.png.
  const auto parts = CopyMessagePartsForEditor(c, {u"pic1@x"});
  std::vector<std::string> names;
  for (const auto &p : parts) names.push_back(U8(p->GetFileNameW()));
  EXPECT_EQ(names, (std::vector<std::string>{"Part1.html", "Part2.att", "doc.pdf", "Part3.eml"}));
  // The HTML part counts as HTML text although it is not inline.
  EXPECT_TRUE(IsHtmlTextPart(*c.GetPart(1)));
  EXPECT_FALSE(IsHtmlTextPart(*c.GetPart(0)));
}

// The result tells whether the template text changed. The last argument comes back false when a
// charset line was appended and true when the text was replaced.
TEST(RecipientTemplate, ACharsetLineIsAppendedOnceAndOtherTemplatesReplace) {
  std::u16string t = u"%QUOTE";
  bool clear = true;
  EXPECT_TRUE(ApplyRecipientTemplate(t, u"%CHARSET=koi8-r", clear));
  EXPECT_FALSE(clear);
  // Repeating the same charset line must not let the template grow.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ApplyRecipientTemplate(t, u"%CHARSET=koi8-r", clear));
  EXPECT_EQ(U8(t), "%QUOTE%CHARSET=koi8-r");
  EXPECT_TRUE(ApplyRecipientTemplate(t, u"Dear %TONAME", clear));
  EXPECT_TRUE(clear);
  EXPECT_EQ(U8(t), "Dear %TONAME");
  EXPECT_FALSE(ApplyRecipientTemplate(t, u"Dear %TONAME", clear));
}

// A single leading number sign names a file, which the callback reads after the blanks around the
// name are removed; a doubled one stands for the sign itself.
TEST(TemplateCookies, NumberSignsAndBackslashesAreUnescaped) {
  std::mt19937 random(7);
  EXPECT_EQ(U8(ChooseTemplateCookie(u"##word", random, nullptr)), "#word");
  // The cookie holds two backslashes and an n. The pair becomes one backslash and the n stays a
  // letter, whereas the single backslash with n in the next check becomes a line break.
  EXPECT_EQ(U8(ChooseTemplateCookie(u"a\\\\nb", random, nullptr)), "a\\nb");
  EXPECT_EQ(U8(ChooseTemplateCookie(u"one\\ntwo", random, nullptr)), "one\r\ntwo");
  std::u16string asked;
  EXPECT_EQ(U8(ChooseTemplateCookie(u"# quotes.txt ", random,
                                    [&](const std::u16string &F) {
                                      asked = F;
                                      return std::u16string(u"from file");
                                    })),
            "from file");
  EXPECT_EQ(U8(asked), "quotes.txt");
  EXPECT_EQ(U8(ChooseTemplateCookie(u"", random, nullptr)), "");
}

// 200 draws from three lines make each line turn up. The exact set also shows that no line break
// clings to a chosen line.
TEST(TemplateCookies, EveryLineCanBeChosen) {
  std::mt19937 random(1);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) seen.insert(U8(ChooseTemplateCookie(u"a\r\nb\r\nc", random, nullptr)));
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c"}));
}

TEST(PostponedSending, ADelayTextChoosesItsPairNoneOrTheUsersOwn) {
  // Names and delay texts alternate, so seven entries give three pairs and the last one, without a
  // partner, is dropped.
  const auto pairs = PostponedSendingPairs({u"+15 min", u"15m", u"+1 hour", u"1h", u"Next day", u"8:00 1d", u"odd"});
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[2].first, u"Next day");
  EXPECT_EQ(pairs[2].second, u"8:00 1d");
  const struct {
    const char16_t *Delay;
    int Choice;
  } cases[] = {{u"", kDelayNone}, {u"  ", kDelayNone}, {u"15m", 0}, {u" 1H ", 1}, {u"8:00 1D", 2},
               {u"2d 3h", kDelayUser}, {u"+15 min", kDelayUser}};
  // The choice is the index of the pair whose delay text matches, ignoring case and outer blanks:
  // " 1H " finds "1h" at 1. Pair names are not searched, so "+15 min" counts as the user's own
  // text.
  for (const auto &c : cases) EXPECT_EQ(SendDelayChoice(pairs, c.Delay), c.Choice) << Utf16ToUtf8(c.Delay);
}

}  // namespace
