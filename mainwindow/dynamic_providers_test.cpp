/*
 * Checks the quick template lists and the provider that turns them into menu entries, over
 * accounts the fixture makes. One test calls QuickTemplateEntries directly, changing the current
 * account and whether its password is known. The other goes through TMainFormProviders: Reset
 * comes first for an identifier, then the getters answer by index.
 */
#include "mainwindow/dynamic_providers.h"

#include <gtest/gtest.h>

#include <memory>

#include "mainwindow/main_form.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/template_stores.h"
#include "uidef/model/gui_tags.h"

namespace {

class DynamicProvidersTest : public AccountFixture {
protected:
  // A quick template of the account, for new messages and replies unless told otherwise.
  TQTemplate *Tpl(TUser *U, const std::u16string &Name, const std::u16string &Handle, bool Common,
                  bool New = true, bool Reply = true, bool Forward = false) {
    TQTemplate *t = AddTemplate(U, Handle, u"", Common, New);
    // n is taken after the add, so each template gets its own pair of keys. The two ranges stay
    // apart while n is below 0x400, so a key from the wrong list cannot pass by chance.
    const int n = static_cast<int>(fTemplates.size()) - 1;
    t->SetName(Name);
    t->SetForReply(Reply);
    t->SetForForward(Forward);
    t->SetNewMsgHotkey(0x4E00 + n);
    t->SetReplyHotkey(0x5200 + n);
    return t;
  }
  static std::vector<std::u16string> Captions(const std::vector<TQuickTemplateEntry> &E) {
    std::vector<std::u16string> r;
    for (const auto &e : E) r.push_back(e.Caption);
    return r;
  }
};

TEST_F(DynamicProvidersTest, TheTemplateListsTakeTheCurrentAccountsThenTheRootsThenOtherCommonOnes) {
  TUser *root = Root();
  TUser *A = Add(u"A");
  TUser *B = Add(u"B");
  Tpl(A, u"zeta", u"Z", false);
  Tpl(A, u"Alpha", u"A1", true);
  Tpl(A, u"fwd only", u"F", true, false, false, true);
  Tpl(root, u"beta", u"RB", false);
  Tpl(B, u"Gamma", u"BG", true);
  Tpl(B, u"hidden", u"BH", false);
  A->SetOKPassword(true);
  // "hidden" is missing because B is neither current nor root and the template is not common; "fwd
  // only" is not marked for new messages. Sorting by case would put "Gamma" before "beta".
  EXPECT_EQ(Captions(QuickTemplateEntries(TQTList::New, A)),
            (std::vector<std::u16string>{u"Alpha (A1)", u"beta (RB)", u"Gamma (BG)", u"zeta (Z)"}));
  EXPECT_EQ(Captions(QuickTemplateEntries(TQTList::Forward, A)), (std::vector<std::u16string>{u"fwd only (F)"}));
  // While the account's password is unknown, only its common templates.
  A->SetOKPassword(false);
  // Only "zeta" drops out: "beta" is not common either, but the root's templates do not depend on
  // A's password.
  EXPECT_EQ(Captions(QuickTemplateEntries(TQTList::New, A)),
            (std::vector<std::u16string>{u"Alpha (A1)", u"beta (RB)", u"Gamma (BG)"}));
  // Hot keys by list: the new-message key, the reply key, none for forwards.
  const auto news = QuickTemplateEntries(TQTList::New, B);
  const auto replies = QuickTemplateEntries(TQTList::Reply, B);
  ASSERT_FALSE(news.empty());
  EXPECT_EQ(news[0].Shortcut, news[0].Template->NewMsgHotkey());
  EXPECT_EQ(replies[0].Shortcut, replies[0].Template->ReplyHotkey());
  // The entry is A's "fwd only", which reaches B because it is common.
  EXPECT_EQ(QuickTemplateEntries(TQTList::Forward, B)[0].Shortcut, 0);
}

TEST_F(DynamicProvidersTest, TheProvidersAnswerFromTheirListsAndATestTagForOthers) {
  TUser *A = Add(u"A");
  A->SetOKPassword(true);
  TQTemplate *t = Tpl(A, u"Hello", u"H", false);
  TMainFormProviders P;
  P.CurrentAccount = [A] { return A; };
  const std::uint32_t id = CommandId(u"NewMessageQTList");
  EXPECT_TRUE(P.Reset(id));
  ASSERT_EQ(P.GetCount(id), 1);
  EXPECT_EQ(P.GetGuiTag(id, 0)->GetAsString(kCaptionIndex), u"Hello (H)");
  EXPECT_EQ(P.GetValue(id, 0), reinterpret_cast<std::intptr_t>(t));
  EXPECT_EQ(P.GetShortcut(id, 0), t->NewMsgHotkey());
  // An index past the single entry gives a null tag and the value 0.
  EXPECT_EQ(P.GetGuiTag(id, 5), nullptr);
  EXPECT_EQ(P.GetValue(id, 5), 0);

  const std::uint32_t other = CommandId(u"SomethingElse");
  EXPECT_TRUE(P.Reset(other));
  EXPECT_EQ(P.GetCount(other), 0);
  // An identifier without a list counts 0 entries, yet still hands out a tag with a fixed caption.
  EXPECT_EQ(P.GetGuiTag(other, 0)->GetAsString(kCaptionIndex), u"A Caption");
  EXPECT_EQ(P.GetShortcut(other, 0), 0);
  EXPECT_EQ(P.GetValue(other, 0), 0);
}

}  // namespace
