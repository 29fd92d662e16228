/*
 * Checks which linked message gets a reply, and with which account, template and documents. The
 * fixture replaces TNewMsgAction's RunMaker with a recorder, so no reply is really made: each run
 * adds one TReplyRun to Runs. Two accounts with a folder each make a wrong choice of account or
 * folder visible.
 */
#include "organizer/reply_msg_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "model/folder_settings.h"
#include "model/message_maker.h"

namespace {

// One run of the reply maker: the message it answers and how.
struct TReplyRun {
  // SetUp fills these fields by position, so their order must match its brace list.
  TMailFolder *Folder = nullptr;
  std::int32_t Index = -1;
  TUser *User = nullptr;
  std::u16string Template, Description;
  TMsgAutoMakerAction After = amaNone;
  int URLs = 0;
};

class ReplyMsgActionTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    // The hook is shared by the program; TearDown puts the saved one back.
    fSavedRun = TNewMsgAction::RunMaker();
    TNewMsgAction::RunMaker() = [this](TMsgAutoMaker &M) {
      EXPECT_TRUE(dynamic_cast<TAutoReplyMaker *>(&M));
      auto *src = dynamic_cast<TMsgMakerFolderSource *>(M.Source());
      // A failed ASSERT leaves only this lambda, so the run is then missing from Runs while the
      // test goes on.
      ASSERT_TRUE(src);
      Runs.push_back({src->GetFolder(), src->MessageIndex(), M.User(), M.Template(), M.GetWStr(amv::MakerValue),
                      M.AfterMake(), M.URLs().Count()});
    };
    Work = NewUser(u"Work");
    Home = NewUser(u"Home");
    UsersList() = {Work, Home};
    RootUser() = NewUser(u"root");
    WorkIn = NewTreeFolder(Work, u"Inbox");
    HomeIn = NewTreeFolder(Home, u"Letters");  // a base file of its own
    Fill(WorkIn, {1, 2, 3});
    Fill(HomeIn, {4});
  }
  void TearDown() override {
    TNewMsgAction::RunMaker() = fSavedRun;
    MsgActionsBaseTest::TearDown();
  }
  void Fire(TReplyMsgAction &A) {
    bool stop = false;
    A.Execute(stop);
    EXPECT_FALSE(stop);
  }
  TUser *Work = nullptr, *Home = nullptr;
  TMailFolder *WorkIn = nullptr, *HomeIn = nullptr;
  std::vector<TReplyRun> Runs;
  std::function<void(TMsgAutoMaker &)> fSavedRun;
};

// The four texts stand for no link, links of other kinds, a message the folder does not hold and
// an account that does not exist. The template is set, so a missing one cannot be the reason for
// the empty Runs.
TEST_F(ReplyMsgActionTest, AnEventWithoutALinkedStoredMessageMakesNoReply) {
  TReplyMsgAction A;
  A.SetWStr(nmav::TemplateW, u"Thanks");
  for (const char16_t *links : {u"", u"https://x.test/page\r\nmailto:a@x.test",
                                u"msgid:m9@example.org?folder=%5C%5CWork%5CInbox",
                                u"msgid:m2@example.org?folder=%5C%5CNobody%5CInbox"}) {
    A.SetWStr(taLinkDocs, links);
    Fire(A);
  }
  EXPECT_TRUE(Runs.empty());
}

// The first link finds nothing, the second finds message 4 at index 0 of its folder, and the third
// would match too but must not be answered.
TEST_F(ReplyMsgActionTest, OnlyTheFirstMessageFoundIsAnsweredInItsFoldersAccountWithItsFoldersTemplate) {
  SetReplyTemplateW(HomeIn, u"Home's reply template");
  TReplyMsgAction A;
  A.SetInt(nmav::Action, 1);
  A.SetBool(nmav::AttachLinks, true);
  A.SetWStr(taDescription, u"Answer the landlord");
  A.SetWStr(taLinkDocs, u"msgid:m9@example.org?folder=%5C%5CHome%5CLetters\r\n"
                        u"msgid:m4@example.org?folder=%5C%5CHome%5CLetters\r\n"
                        u"msgid:m2@example.org?folder=%5C%5CWork%5CInbox\r\n");
  Fire(A);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].Folder, HomeIn);
  EXPECT_EQ(Runs[0].Index, 0);
  EXPECT_EQ(Runs[0].User, Home);
  // The action has no template of its own yet, so the folder's is used.
  EXPECT_EQ(Runs[0].Template, u"Home's reply template");
  EXPECT_EQ(Runs[0].Description, u"Answer the landlord");
  EXPECT_EQ(Runs[0].After, amaQueue);
  EXPECT_EQ(Runs[0].URLs, 3) << "every linked document goes with the reply, the message links among them";

  // The action's own template comes before the folder's.
  Runs.clear();
  A.SetWStr(nmav::TemplateW, u"Own text");
  // The links stay the same; with the option off none of them reaches the maker.
  A.SetBool(nmav::AttachLinks, false);
  Fire(A);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].Template, u"Own text");
  EXPECT_EQ(Runs[0].URLs, 0);
}

}  // namespace
