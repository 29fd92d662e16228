/*
 * Checks the account look-ups against accounts built by the fixture: the order in which a template
 * handle is searched, the encodings derived from the attachment setting, and the encoding of
 * header text. The template test fills several accounts with overlapping handles and runs a table
 * of searches through both FindTemplateByHandle and FindTemplate, so that the two must agree.
 */
#include "model/account_lookups.h"

#include <gtest/gtest.h>

#include <set>

#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/attachments.h"
#include "msgformat/header_names.h"

namespace {

class AccountLookupsTest : public AccountFixture {
protected:
  // Takes Common before the text, the reverse of AddTemplate, so that the calls below read as
  // account, handle, common flag, text.
  TQTemplate *Tpl(TUser *U, const std::u16string &Handle, bool Common, const std::u16string &Text) {
    return AddTemplate(U, Handle, Text, Common);
  }
};

TEST_F(AccountLookupsTest, FindTemplateByHandleSearchesOwnThenRootThenCommonOfUnlockedAccounts) {
  TUser *root = Root();
  TUser *A = Add(u"A");
  TUser *B = Add(u"B");
  TUser *C = Add(u"C");
  TUser *D = Add(u"D");
  // The hook holds this set by reference, so changing the set later changes which accounts are
  // locked without a new hook.
  std::set<TUser *> locked = {C};
  AccountFilesServices().IsLocked = [&locked](TUser &U) { return locked.count(&U) != 0; };
  // Handles are stored in upper case because the search upper-cases what it is given before
  // looking it up.
  Tpl(A, u"SIG", false, u"a-sig");
  Tpl(A, u"MINE", true, u"a-mine");
  Tpl(root, u"ROOTONLY", false, u"root-only");
  Tpl(root, u"BOTH", false, u"root-both");
  Tpl(B, u"BOTH", true, u"b-both");
  Tpl(B, u"COMMON", true, u"b-common");
  Tpl(B, u"PRIVATE", false, u"b-private");
  Tpl(C, u"LOCKED", true, u"c-locked");
  // D repeats COMMON after B has it, which shows that the earlier account in the list wins.
  Tpl(D, u"COMMON", true, u"d-common");
  // Not common, so it must not stand in for C's template of the same handle while C is locked.
  Tpl(D, u"LOCKED", false, u"d-locked-private");
  struct {
    TUser *From;
    const char16_t *Handle;
    const char16_t *Text;  // nullptr: none found
  } cases[] = {
      {A, u"  sig\t", u"a-sig"},        // trimmed, any case
      {A, u"RootOnly", u"root-only"},   // the root's, common or not
      {A, u"both", u"root-both"},       // the root before other accounts
      {A, u"common", u"b-common"},      // the first account of the list
      {A, u"private", nullptr},         // not common
      {A, u"locked", nullptr},          // common, but its account is locked
      {B, u"mine", u"a-mine"},          // another account's common template
      {B, u"sig", nullptr},
      {B, u"private", u"b-private"},    // its own, common or not
      {root, u"common", u"b-common"},
      {A, u"", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Handle));
    TQTemplate *t = FindTemplateByHandle(*c.From, c.Handle);
    if (!c.Text) {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(FindTemplate(*c.From, c.Handle), u"");
    } else {
      // ASSERT rather than EXPECT: it leaves the test before the next line would dereference null.
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->Template(), c.Text);
      EXPECT_EQ(FindTemplate(*c.From, c.Handle), c.Text);
    }
  }
  // With C unlocked, the search that found nothing in the table now reaches C's common template.
  locked.clear();
  EXPECT_EQ(FindTemplate(*A, u"locked"), u"c-locked");
}

TEST_F(AccountLookupsTest, EncodingsFollowTheAttachmentSetting) {
  TUser *A = Add(u"A");
  // S writes to the account, and the functions under test read it through a settings object of
  // their own.
  TAccountSettings S(*A);
  S.Set_AttachmentEncode(uaeUUE);
  EXPECT_EQ(DefaultAttEncoding(*A), etUUcode);
  EXPECT_EQ(DefaultEncoding(*A), dteUUE);
  EXPECT_EQ(DefaultEncodingID(*A), HeaderNameHash("UUE"));
  // The values without an encoding of their own here must all end at base64.
  for (TUserAttachmentEncode e : {uaeBase64, uaeYEnc, uaeBinHex}) {
    S.Set_AttachmentEncode(e);
    EXPECT_EQ(DefaultAttEncoding(*A), etBase64);
    EXPECT_EQ(DefaultEncoding(*A), dteBase64);
    EXPECT_EQ(DefaultEncodingID(*A), HeaderNameHash("BASE64"));
  }
}

TEST_F(AccountLookupsTest, EncodeHeaderUsesEncodedWordsAndAddressLists) {
  TUser *A = Add(u"A");
  EXPECT_EQ(EncodeHeader(*A, u"Plain subject", "utf-8", false), "Plain subject");
  // Only the charset tag is looked for, since the header encoding mode is left as the account has
  // it.
  const std::string subject = EncodeHeader(*A, u"Gr\u00FC\u00DFe", "utf-8", false);
  EXPECT_NE(subject.find("=?utf-8?"), std::string::npos) << subject;
  // The display name needs encoding, while both addresses must stay readable in the result.
  const std::string to = EncodeHeader(*A, u"J\u00FCrgen <j@example.org>, bob@example.org", "utf-8", true);
  EXPECT_NE(to.find("=?utf-8?"), std::string::npos) << to;
  EXPECT_NE(to.find("<j@example.org>"), std::string::npos) << to;
  EXPECT_NE(to.find("bob@example.org"), std::string::npos) << to;
}

}  // namespace
