/*
 * Checks the action by replacing its run step with a recorder, so tests compare what the maker was
 * given and no message is made. Each test sets values on an action, calls Fire and inspects Runs.
 * The fixture changes state shared by the process, namely the action registry, the run hook and
 * the address window, and TearDown puts it back for later tests.
 */
#include "organizer/new_msg_action.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "foundation/messages.h"
#include "model/account_test_support.h"

namespace {

// One run of the maker as the action prepared it.
struct TRun {
  TUser *User = nullptr;
  std::u16string Recipient, Template, Description;
  TMsgAutoMakerAction After = amaNone;
  std::vector<std::u16string> URLs;
};

class NewMsgActionTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // Other tests of the binary leave the registry with the do-nothing action alone.
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TNewMsgAction>()});
    // Must come before the assignment below, which overwrites the hook's only copy.
    fSavedRun = TNewMsgAction::RunMaker();
    // The recorder captures this fixture, so TearDown has to restore the hook before the object is
    // gone.
    TNewMsgAction::RunMaker() = [this](TMsgAutoMaker &M) {
      // The values are copied out at once because a Separate action reuses one maker and changes
      // its recipient for the next run.
      TRun r{M.User(), M.Recipient(), M.Template(), M.GetWStr(amv::MakerValue), M.AfterMake(), {}};
      for (int i = 0; i < M.URLs().Count(); ++i) r.URLs.push_back(M.URLs().Strings(i));
      Runs.push_back(r);
    };
  }
  void TearDown() override {
    TNewMsgAction::RunMaker() = fSavedRun;
    FreeAddrWindow();
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>()});
    AccountFixture::TearDown();
  }
  // Also checks that Execute leaves the stop flag alone.
  void Fire(TNewMsgAction &A) {
    bool stop = false;
    A.Execute(stop);
    EXPECT_FALSE(stop);
  }
  std::vector<TRun> Runs;
  std::function<void(TMsgAutoMaker &)> fSavedRun;
};

TEST_F(NewMsgActionTest, WithoutAnAccountNameItRunsForTheRootAccount) {
  TUser *root = Root();
  // A second account makes the check meaningful: the root has to be chosen, not just be the only
  // one there.
  Add(u"Work");
  TNewMsgAction A;
  A.SetBool(nmav::UseAddr, true);
  A.SetWStr(nmav::To, u"ann@x.test");
  A.SetTemplateText(u"Hello");
  A.SetInt(nmav::Action, 1);
  Fire(A);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].User, root);
  EXPECT_EQ(Runs[0].Recipient, u"ann@x.test");
  EXPECT_EQ(Runs[0].Template, u"Hello");
  EXPECT_EQ(Runs[0].After, amaQueue);

  Runs.clear();
  A.SetWStr(nmav::User, u"Nobody");
  Fire(A);
  EXPECT_TRUE(Runs.empty()) << "an account that is gone makes nothing";
}

// Fires three times: with the source unset, which reads as 0 and finds an empty own text; with a
// quick template that does not exist; and with source 2, which is refused. Hence two runs, not
// three.
TEST_F(NewMsgActionTest, AnEmptyOrVanishedTemplateGivesTheDefaultTextWithTheEventDescription) {
  Root();
  TNewMsgAction A;
  A.SetBool(nmav::UseAddr, true);
  A.SetWStr(nmav::To, u"ann@x.test");
  A.SetWStr(taDescription, u"Dentist at nine");
  Fire(A);
  A.SetInt(nmav::Source, 1);
  A.SetWStr(nmav::QTName, u"gone");
  Fire(A);
  A.SetInt(nmav::Source, 2);
  Fire(A);
  ASSERT_EQ(Runs.size(), 2u) << "an unknown template source makes nothing";
  for (const TRun &r : Runs) {
    EXPECT_EQ(r.Template, GetLngString(2477));
    EXPECT_NE(r.Template.find(u"%EVENT"), std::u16string::npos);
    EXPECT_EQ(r.Description, u"Dentist at nine");
    // The action value was never set and reads as 0, which means send.
    EXPECT_EQ(r.After, amaSend);
  }
}

// Only the 8-bit value is set at first, so the text must come from the fallback.
TEST_F(NewMsgActionTest, TheTemplateWrittenBeforeTheUnicodeValueIsStillRead) {
  TNewMsgAction A;
  A.SetWStr(nmav::Template, u"old form");
  EXPECT_EQ(A.TemplateText(), u"old form");
  A.SetTemplateText(u"new form");
  // Writes the action to its line and reads it back, so the new text has to survive storage and
  // win over the fallback.
  std::unique_ptr<TTimeAction> back = ReadTimeActionLine(TimeActionLine(A));
  ASSERT_TRUE(back);
  EXPECT_EQ(dynamic_cast<TNewMsgAction &>(*back).TemplateText(), u"new form");
}

TEST_F(NewMsgActionTest, SeparateMessagesGoOneToEachLinkedPersonAndExpandGroupsOnlyThen) {
  Root();
  TAddrWindowData &data = CreateAddrWindow();
  TAddressBook *book = data.AddAddressBook(std::make_unique<TAddressBook>());
  book->SetBookUID(u"B1");
  TAddressGroup *team = book->AddGroup(u"Team", u"team");
  team->AddItem(book->AddAddress(u"Dan", u"dan@x.test"));
  // A member without an address, who must not appear among the recipients when the group is
  // expanded.
  team->AddItem(book->AddAddress(u"Nobody", u""));
  // The empty line between the first two links must be skipped.
  const std::u16string persons =
      u"pladdr:ann@x.test?name=Ann\r\n\r\nmailto:bob@x.test\r\npladdr:cleo@x.test\r\n"
      u"pladdr:team?name=Team&addrbook=B1&group=team\r\n";
  // Unexpanded, the group link is treated like a person: its name and handle give "Team <team>".
  EXPECT_EQ(LinkedPersonsToAddresses(persons, false), u"Ann <ann@x.test>, bob@x.test, cleo@x.test, Team <team>");

  TNewMsgAction A;
  A.SetWStr(taLinkAddrs, persons);
  A.SetBool(nmav::Separate, true);
  // 3 is none of the named choices, so the messages become drafts.
  A.SetInt(nmav::Action, 3);
  Fire(A);
  std::vector<std::u16string> to;
  for (const TRun &r : Runs) {
    to.push_back(r.Recipient);
    EXPECT_EQ(r.After, amaDraft);
  }
  // Four runs from four links: three persons, then the group replaced by Dan, its one member with
  // an address.
  EXPECT_EQ(to, (std::vector<std::u16string>{u"Ann <ann@x.test>", u"bob@x.test", u"cleo@x.test", u"Dan <dan@x.test>"}));

  Runs.clear();
  // The same links now give one joint message with the group left whole.
  A.SetBool(nmav::Separate, false);
  Fire(A);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].Recipient, u"Ann <ann@x.test>, bob@x.test, cleo@x.test, Team <team>");
}

TEST_F(NewMsgActionTest, LinkedDocumentsAreAttachedOnlyWhenAsked) {
  Root();
  TNewMsgAction A;
  A.SetBool(nmav::UseAddr, true);
  A.SetWStr(nmav::To, u"ann@x.test");
  A.SetWStr(taLinkDocs, u"https://x.test/a\r\nfile:///docs/b.txt\r\n");
  Fire(A);
  A.SetBool(nmav::AttachLinks, true);
  Fire(A);
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_TRUE(Runs[0].URLs.empty());
  // The expected order is that of the maker's list, not of the event's lines: the file link comes
  // first although it was written second.
  EXPECT_EQ(Runs[1].URLs, (std::vector<std::u16string>{u"file:///docs/b.txt", u"https://x.test/a"}));
}

}  // namespace
