/*
 * Exercises the hook tables from both sides: freshly built tables must answer with nulls and empty
 * text, and hooks put into the shared tables must be what callers reach. The second part changes
 * process-wide state, so it copies each table first and assigns the copy back at the end.
 */
#include "msgformat/mail_services.h"

#include <gtest/gtest.h>

namespace {

// Records messages in the caller's vector through a reference, so the vector must outlive the
// action.
class FakeDeleteAction : public IMsgDeleteAction {
public:
  explicit FakeDeleteAction(std::vector<TObject *> &Added) : fAdded(Added) {}
  void AddMsg(TObject *Message) override { fAdded.push_back(Message); }
  std::vector<TObject *> &fAdded;
};

TEST(MailServices, DefaultsAnswerNeutrally) {
  TSortingOfficeServices so;
  EXPECT_EQ(so.CreateMsgDeleteAction(nullptr, kMsgDeleteInPlace), nullptr);
  TTemplateServices ts;
  EXPECT_TRUE(ts.GetUserFromAddress(nullptr).Address.empty());
  EXPECT_TRUE(ts.ProcessLngTemplate(u"welcome").empty());
  EXPECT_EQ(ts.CreateAccountTemplate(), nullptr);
  TOrganizerServices os;
  EXPECT_EQ(os.AddDelayedSendEvent(u"msgid:x", u"1h", u"t"), nullptr);
}

TEST(MailServices, FakesInstalledAreReached) {
  std::vector<TObject *> added;
  TObject folder, msg;
  // auto makes a copy here although the accessor returns a reference; the hook below captures
  // local variables by reference and must not stay installed after them.
  auto saved = SortingOfficeServices();
  SortingOfficeServices().CreateMsgDeleteAction = [&](TObject *f, int mode) -> std::unique_ptr<IMsgDeleteAction> {
    if (f != &folder || mode != kMsgDeleteInPlace) return nullptr;
    return std::make_unique<FakeDeleteAction>(added);
  };
  auto action = SortingOfficeServices().CreateMsgDeleteAction(&folder, kMsgDeleteInPlace);
  ASSERT_NE(action, nullptr);
  action->AddMsg(&msg);
  EXPECT_EQ(added.size(), 1u);
  SortingOfficeServices() = saved;

  auto savedOrg = OrganizerServices();
  std::u16string seen;
  OrganizerServices().AddDelayedSendEvent = [&](const std::u16string &url, const std::u16string &, const std::u16string &) {
    seen = url;
    auto r = std::make_shared<TTimeTemplateRef>();
    r->StoredID = 12;
    return r;
  };
  auto ev = OrganizerServices().AddDelayedSendEvent(DelayedSendUrl(u"<a@b>", u"Outbox"), u"10m", u"Send later");
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->StoredID, 12);
  EXPECT_EQ(seen, u"msgid:<a@b>?folder=Outbox");
  OrganizerServices() = savedOrg;
}

}  // namespace
