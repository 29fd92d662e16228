/*
 * Checks the parsed message model against small messages written out as string literals. Some
 * tests parse a memory stream, call DecodeParams where they need the numbered display items, and
 * then read items, address lists or the part tree; the others build TRFCMessagePart objects by
 * hand without the parser. A parsed message refers to its bodies by positions in the stream, so
 * each stream is a local declared before its message and outlives it. The data handler is global
 * state, so the test that installs one also clears it.
 */
#include "msgformat/rfc_message.h"

#include <gtest/gtest.h>

#include "foundation/messages.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"

namespace {

std::unique_ptr<TRFCMessage> Parse(TMemoryStream &S) { return ParseRFCMessageFromStream(&S); }

TEST(RFCMessage, DecodeParamsDisplayValues) {
  TMemoryStream one("From: =?utf-8?Q?J=C3=BCrgen?= <j@example.de>\r\nTo: Bob <bob@example.com>\r\n"
                    "Subject: =?utf-8?B?R3LDvMOfZQ==?=\r\n\r\n");
  auto m = Parse(one);
  m->DecodeParams();
  EXPECT_EQ(m->GetItem(114), "J\xC3\xBCrgen <j@example.de>");
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the e would become part of it.
  EXPECT_EQ(m->GetItem(116), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(m->GetItem(73), m->GetItem(71));
  EXPECT_EQ(m->GetItem(117), "Bob <bob@example.com>");
  EXPECT_EQ(m->SubjectW(), u"Gr\u00fc\u00dfe");

  TMemoryStream two("Reply-To: r@example.com\r\nTo: a@example.com\r\nCc: c@example.com\r\n\r\n");
  auto m2 = Parse(two);
  m2->DecodeParams();
  EXPECT_EQ(m2->GetItem(114), "r@example.com");  // no From: the Reply-To
  EXPECT_EQ(m2->GetItem(115), "a@example.com, c@example.com");
  // Only the To address goes into the format, not the Cc one. The expected text is built from the
  // same language string, so the check does not depend on the language in use.
  EXPECT_EQ(Utf8ToUtf16(m2->GetItem(117)), FormatW(GetLngString(1393), {std::u16string(u"a@example.com")}));
}

TEST(RFCMessage, UnparsedFieldsLimitAndCompaction) {
  TRFCMessagePart p;
  p.AddUnparsed("  X-A ", " 1 ");
  p.AddUnparsed("", "dropped");
  p.AddUnparsed("X-Empty", "   ");
  p.AddUnparsed("X-B", "caf\xC3\xA9");
  p.AddUnparsed("X-C", "3");
  // Two of the five calls add nothing, one for its empty name and one for a value that is blank
  // once trimmed. X-A, X-B and X-C are left at indexes 0 to 2.
  ASSERT_EQ(p.UnparsedCount(), 3);
  EXPECT_EQ(p.GetUnparsedField(0), "X-A");
  EXPECT_EQ(p.GetUnparsed(1), "caf\xC3\xA9");
  EXPECT_EQ(p.GetUnparsed(7), "");
  p.SetUnparsed(1, "  ");  // empties the pair: the list closes up
  ASSERT_EQ(p.UnparsedCount(), 2);
  EXPECT_EQ(p.GetUnparsedField(1), "X-C");
  // Emptying the name removes the pair just as emptying the value does: X-A goes, and X-C moves
  // from index 1 to 0 with its value 3.
  p.SetUnparsedField(0, "");
  ASSERT_EQ(p.UnparsedCount(), 1);
  EXPECT_EQ(p.GetUnparsed(0), "3");

  TRFCMessagePart full;
  // Adds X-0 to X-1000, which is 1001 fields. The last one is over the limit and is dropped
  // silently, so index 999 holds X-999.
  for (int i = 0; i < kMaxUnparsedFields + 1; ++i) full.AddUnparsed("X-" + std::to_string(i), "v");
  EXPECT_EQ(full.UnparsedCount(), kMaxUnparsedFields);
  EXPECT_EQ(full.GetUnparsedField(kMaxUnparsedFields - 1), "X-999");
}

TEST(RFCMessage, AttachmentRulesAndNames) {
  TMemoryStream s(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
      "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: fwd\r\n\r\ninner\r\n"
      "--b\r\nContent-Type: application/pkcs7-signature; name=smime.p7s\r\n\r\nsig\r\n"
      "--b\r\nContent-Type: image/png\r\nContent-Disposition: attachment; filename=\"b.png\"\r\n\r\npng\r\n"
      "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: fwd2\r\n\r\ninner2\r\n"
      "--b--\r\n");
  auto m = Parse(s);
  TRFCMessagePart *root = m->Structure();
  ASSERT_EQ(root->ChildCount(), 5);
  EXPECT_FALSE(root->Child(0)->IsAttachment());
  EXPECT_FALSE(root->Child(2)->IsAttachment());  // a signature is no attachment, even with a name
  EXPECT_TRUE(root->Child(3)->IsAttachment());
  EXPECT_TRUE(m->HasAttachments());
  // A signature part inside multipart/mixed does not make the message signed; the content type of
  // the enclosing part decides that.
  EXPECT_FALSE(m->IsSigned());
  // The list is wider than IsAttachment: the signature's name is in it too. Embedded messages
  // without a file name get a number that counts only such messages, so child 1 is 01.EML and
  // child 4 is 02.EML. A comma is followed by a blank, a semicolon is not.
  EXPECT_EQ(m->GetAttachListW(u','), u"01.EML, smime.p7s, b.png, 02.EML");
  EXPECT_EQ(m->GetAttachListW(u';'), u"01.EML;smime.p7s;b.png;02.EML");
  EXPECT_EQ(root->Child(1)->GetFileNameW(true, 0), u"MESSAGE.ATT");

  TMemoryStream alt("Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n\r\nx\r\n"
                    "--a\r\nContent-Type: image/gif; name=x.gif\r\n\r\ny\r\n--a--\r\n");
  // The named image is one of the alternative forms of the text, so it does not count as an
  // attachment.
  EXPECT_FALSE(Parse(alt)->HasAttachments());

  TMemoryStream sig("Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\n"
                    "Content-Type: multipart/signed; boundary=s\r\n\r\n--s\r\n\r\nt\r\n--s--\r\n--o--\r\n");
  // The multipart/signed part sits one level below the root, so IsSigned has to look further than
  // the root's own type.
  EXPECT_TRUE(Parse(sig)->IsSigned());
}

TEST(RFCMessage, FileNameChoices) {
  struct {
    const char *name, *filename, *want;
  } cases[] = {
      {"a.txt", "b.txt", "b.txt"},    // both valid: the disposition's
      {"a.txt", "", "a.txt"},
      {"", "b.txt", "b.txt"},
      {"a.txt", "b?.txt", "a.txt"},   // the disposition's name is no valid file name
      {"same", "same", "same"},
      {"=?utf-8?Q?=C3=A4.txt?=", "", "\xC3\xA4.txt"},
  };
  // Each case gets a fresh part with both names set directly, so no name is left over from the
  // case before and the parser plays no role.
  for (auto &c : cases) {
    TRFCMessagePart p;
    p.SetItem(part_item::Name, c.name);
    p.SetItem(part_item::DispositionName, c.filename);
    EXPECT_EQ(Utf16ToUtf8(p.GetFileNameW(false, 0)), c.want) << c.name << " / " << c.filename;
  }
}

TEST(RFCMessage, RawUtf8HeadersReadAsUtf8) {
  // No charset names the header's encoding; the text part says Latin-1.
  TMemoryStream s("From: J\xC3\xBCrgen M\xC3\xBCller <j@example.de>\r\n"
                  "To: Team: Zo\xC3\xAB <z@example.org>;\r\n"
                  "Subject: Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\r\n"
                  "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\nSch\xF6n\r\n"
                  "--b\r\nContent-Type: application/pdf; name=\"R\xC3\xA9sum\xC3\xA9.pdf\"\r\n\r\nx\r\n"
                  "--b\r\nContent-Type: application/pdf; name=\"caf\xE9.pdf\"\r\n\r\nx\r\n--b--\r\n");
  auto m = Parse(s);
  m->DecodeParams();
  EXPECT_EQ(m->SubjectW(), u"Gr\u00fc\u00dfe aus K\u00f6ln");
  EXPECT_EQ(m->GetItem(116), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
  EXPECT_EQ(m->GetItem(114), "J\xC3\xBCrgen M\xC3\xBCller <j@example.de>");
  ASSERT_NE(m->Addresses(TRFCMessage::alTo), nullptr);
  ASSERT_EQ(m->Addresses(TRFCMessage::alTo)->Count(), 1);  // the group's one member
  EXPECT_EQ(m->Addresses(TRFCMessage::alTo)->GetNameDecodedW(0), u"Zo\u00eb");
  EXPECT_EQ(m->GetItem(117), "Zo\xC3\xAB <z@example.org>");
  TRFCMessagePart *root = m->Structure();
  ASSERT_EQ(root->ChildCount(), 3);
  // The koi8-r index is passed to show that it is not used: C3 A9 is valid UTF-8 and reads as one
  // letter, where koi8-r would give two.
  EXPECT_EQ(root->Child(1)->GetFileNameW(false, XlatIndexByName("koi8-r")), u"R\u00e9sum\u00e9.pdf");
  // Bytes that are no UTF-8 keep the charset chain (here the ANSI code page).
  EXPECT_EQ(root->Child(2)->GetFileNameW(false, 0), u"caf\u00e9.pdf");
}

TEST(RFCMessage, DispositionFileNamesWithRfc2231Parameters) {
  // Piece numbers compare as numbers, not as text: 0, 1, 2, 10 gives abck, while text order would
  // put 10 before 2 and give abkc.
  struct {
    const char *disposition;
    const char16_t *want;
  } cases[] = {
      {"attachment; filename*=utf-8''R%C3%A9sum%C3%A9.pdf", u"R\u00e9sum\u00e9.pdf"},
      {"attachment;\r\n filename*0*=utf-8''%E2%82%AC%20rates%20;\r\n filename*1*=for_2026.txt",
       u"\u20ac rates for_2026.txt"},
      // Continuations join in the order of their numbers, plain ones as they stand.
      {"attachment; filename*1=\"_menu 100%.bin\"; filename*0*=ISO-8859-1'fr'caf%E9", u"caf\u00e9_menu 100%.bin"},
      {"attachment; filename*2=c; filename*10=k; filename*0=a; filename*1=b", u"abck"},
      // The extended form wins over the plain one.
      {"attachment; filename=\"fallback.pdf\"; filename*=UTF-8''%C3%BC.pdf", u"\u00fc.pdf"},
      {"inline; filename*=''plain%20name.txt", u"plain name.txt"},
  };
  for (const auto &c : cases) {
    TMemoryStream s(std::string("Content-Type: application/octet-stream\r\nContent-Disposition: ") + c.disposition +
                    "\r\n\r\nx\r\n");
    auto m = Parse(s);
    // The content type carries no name, so the disposition is the only source. A parameter that
    // was not read would show up as MESSAGE.ATT.
    EXPECT_EQ(m->Structure()->GetFileNameW(true, 0), c.want) << c.disposition;
  }
}

TEST(RFCMessage, TreeOperations) {
  TRFCMessagePart root;
  root.AddPart(nullptr);
  EXPECT_EQ(root.PartCount(), 0);
  // The parts are made with new and never deleted here, because AddPart hands them over to their
  // new owner.
  auto *a = new TRFCMessagePart;
  auto *b = new TRFCMessagePart;
  root.AddPart(a);
  root.AddPart(b);
  a->fSize = 10;
  a->fStart = 5;
  root.fStart = 100;
  auto *a1 = new TRFCMessagePart;
  a1->fSize = 3;
  a1->fStart = 2;
  a->AddPart(a1);
  a->AddPart(new TRFCMessagePart);  // size 0
  // Starts are relative to the owner, so the position is the sum up the tree: 100 + 5 + 2 = 107.
  EXPECT_EQ(a1->GetPos(), 107);
  EXPECT_EQ(a1->PartID(), "1.1");
  EXPECT_EQ(b->PartID(), "2");
  // Pack deletes the part b points to, so b must not be used after this line.
  root.Pack();  // b and a's second child have size 0
  EXPECT_EQ(root.PartCount(), 1);
  EXPECT_EQ(a->PartCount(), 1);
  EXPECT_EQ(root.GetSubPart(1), EmptyMessagePart());
  EXPECT_EQ(root.GetSubPart(-1), EmptyMessagePart());

  TRFCMessagePart copy;
  copy.Assign(&root);
  EXPECT_EQ(copy.PartCount(), 1);
  EXPECT_EQ(copy.GetSubPart(0)->Owner(), &copy);
  // The copied starts add up to 107 again, which works only if the copied children are linked to
  // the copy and its own root start was taken over.
  EXPECT_EQ(copy.GetSubPart(0)->GetSubPart(0)->GetPos(), 107);
}

TEST(RFCMessage, SendersRecipientsAndDataHandler) {
  TMemoryStream s("From: A <A@Example.com>\r\nTo: b@example.com\r\nBcc: C@X.org\r\nSender: s@example.com\r\n\r\n");
  auto m = Parse(s);
  std::vector<std::u16string> senders, recipients;
  m->GetSendersRecipients(&senders, &recipients);
  // From comes before Sender, To before Bcc, and the addresses come back in lower case without
  // their display names.
  EXPECT_EQ(senders, (std::vector<std::u16string>{u"a@example.com", u"s@example.com"}));
  EXPECT_EQ(recipients, (std::vector<std::u16string>{u"b@example.com", u"c@x.org"}));
  // No check follows: the call only has to return normally when one of the lists is null.
  m->GetSendersRecipients(static_cast<std::vector<std::u16string> *>(nullptr), &recipients);

  EXPECT_EQ(m->GetDataByID(1, nullptr, 0), 0);
  // The handler calls the inherited method, because GetDataByID would lead straight back into the
  // handler.
  MessageDataHandler() = [](TRFCMessage &M, std::int32_t ID, void *B, std::int32_t BSize) {
    return M.InheritedGetDataByID(ID, B, BSize) + 1000;
  };
  EXPECT_EQ(m->GetDataByID(74, nullptr, 0), 1000 + static_cast<std::int32_t>(m->GetItem(74).size()));
  // The handler is shared by the whole process; left in place, it would add 1000 to the answers in
  // tests that run later.
  MessageDataHandler() = nullptr;
  EXPECT_EQ(m->SetDataByID(1, "x", 1), 0);
}

}  // namespace
