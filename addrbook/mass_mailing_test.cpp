/*
 * Checks the decisions a mass mailing rests on: which contacts remain, how a recipient is written,
 * and which templates are offered for an account. Contacts come from a recorded book and accounts
 * from the fixture; no message is made or stored here.
 */
#include "addrbook/mass_mailing.h"

#include <gtest/gtest.h>

#include <memory>

#include "addrbook/addrbook_test_support.h"
#include "model/account_files.h"
#include "model/account_test_support.h"
#include "model/template_stores.h"

namespace {

std::vector<std::u16string> Names(const std::vector<TAddressItem *> &L) {
  std::vector<std::u16string> r;
  for (TAddressItem *I : L) r.push_back(I->Name());
  return r;
}

TEST(MassMailing, DuplicatesDifferingInCaseAndBlanksKeepTheLongerDisplayNameInKeyOrder) {
  TRecordedBook B;
  TAddressItem *ann = B.AddContact(u"Ann", u"ann@example.test");
  TAddressItem *zed = B.AddContact(u"Zed", u"zed@example.test");
  TAddressItem *annLong = B.AddContact(u"Ann Smith", u"ann@example.test");
  // Upper case and blanks around it are the same address.
  annLong->SetIdxEmail(0, u"  ANN@Example.TEST ");
  // Zoe is as long as Zed and comes later in the list, so Zed stays.
  TAddressItem *same = B.AddContact(u"Zoe", u"zed@example.test");
  // The list starts with Zed, yet Ann Smith is expected first: the result is ordered by key, and
  // ANN@ sorts before ZED@.
  EXPECT_EQ(Names(SkipDuplicateRecipients({zed, ann, nullptr, annLong, same})),
            (std::vector<std::u16string>{u"Ann Smith", u"Zed"}));
  // Without duplicates every contact stays.
  EXPECT_EQ(SkipDuplicateRecipients({zed, ann}).size(), 2u);
}

TEST(MassMailing, TheRecipientIsOneMailboxWithoutControlCharacters) {
  struct TCase {
    const char16_t *Name, *Email, *Want;
  } cases[] = {
      {u"Ann", u"ann@example.test", u"Ann <ann@example.test>"},
      {u"Ann\r\nBcc: eve@example.test", u"ann@example.test", u"\"AnnBcc: eve@example.test\" <ann@example.test>"},
      {u"Ann", u"ann@example.test, eve@example.test", u""},
      {u"Ann", u"ann@example.test>eve@example.test", u""},
      {u"Ann", u"", u""},
  };
  // In the second case the line break goes and the rest of the name stays, now in quotes. A second
  // mailbox gives an empty recipient, whether a comma or an angle bracket divides the two.
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Email, c.Email + std::char_traits<char16_t>::length(c.Email)));
    TRecordedBook B;
    TAddressItem *I = B.AddContact(u"x", u"");
    I->SetName(c.Name);
    if (*c.Email) I->SetIdxEmail(0, c.Email);
    EXPECT_EQ(MassMailingRecipient(*I), c.Want);
  }
}

class MassMailingTemplates : public AccountFixture {
protected:
  TQTemplate *Tpl(TUser *U, const std::u16string &Handle, bool Common, bool New = true) {
    return AddTemplate(U, Handle, u"", Common, New);
  }
};

TEST_F(MassMailingTemplates, AnotherAccountsTemplateIsOfferedOnlyWhenCommon) {
  TUser *A = Add(u"A");
  TUser *B = Add(u"B");
  TUser *C = Add(u"C");
  TQTemplate *a = Tpl(A, u"a", false);
  // Not for new messages, so it is missing even from its own account's lists.
  Tpl(A, u"reply only", false, false);
  TQTemplate *b = Tpl(B, u"b", false);
  TQTemplate *c = Tpl(C, u"c", false);
  TQTemplate *cc = Tpl(C, u"cc", true);
  // The request's account, the main window's one, the common ones of the rest.
  EXPECT_EQ(CollectNewMessageTemplates(A, B), (std::vector<TQTemplate *>{a, b, cc}));
  EXPECT_EQ(CollectNewMessageTemplates(A, A), (std::vector<TQTemplate *>{a, cc}));
  // cc belongs to C and is common, yet appears once: the account itself is left out of the pass
  // over the others.
  EXPECT_EQ(AccountNewMessageTemplates(C), (std::vector<TQTemplate *>{c, cc}));
  EXPECT_EQ(AccountNewMessageTemplates(A), (std::vector<TQTemplate *>{a, cc}));
}

}  // namespace
