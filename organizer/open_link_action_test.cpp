#include "organizer/open_link_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/log_window_services.h"
#include "foundation/posted_objects.h"
#include "model/message_record.h"
#include "platform/message_loop.h"

namespace {

// One request the main window got: its code and what it carried.
struct TRequest {
  WPARAM Code = 0;
  std::u16string Text;  // the link of 25, the folder of 26
  std::uint32_t UID = 0;
  bool operator==(const TRequest &) const = default;
};

class OpenLinkActionTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    fSaved = LogWindowServices().MainWindow;
    fWindow = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg != WM_MAIN_REQUEST) return 0;
      if (auto *S = dynamic_cast<TSentStringW *>(M.Object.get())) Got.push_back({M.WParam, S->SW, 0});
      if (auto *O = dynamic_cast<TOpenStoredMessage *>(M.Object.get())) Got.push_back({M.WParam, O->Folder, O->BaseUID});
      return 0;
    });
    LogWindowServices().MainWindow = [this] { return fWindow; };
    Work = NewUser(u"Work");
    UsersList() = {Work};
    RootUser() = NewUser(u"root");
    Inbox = NewTreeFolder(Work, u"Inbox");
    Archive = NewTreeFolder(Work, u"Archive");
    Fill(Inbox, {1});
    Fill(Inbox, {3}, mmflag::Read);
    Fill(Archive, {2});
    Fill(Archive, {3});
  }
  void TearDown() override {
    LogWindowServices().MainWindow = fSaved;
    DeallocateMessageTarget(fWindow);
    MsgActionsBaseTest::TearDown();
  }
  void Run(TOpenLinkAction &A, const std::u16string &Docs) {
    Got.clear();
    A.SetWStr(taLinkDocs, Docs);
    bool stop = false;
    A.Execute(stop);
    EXPECT_FALSE(stop);
    ProcessMessages();
  }
  TUser *Work = nullptr;
  TMailFolder *Inbox = nullptr, *Archive = nullptr;
  std::vector<TRequest> Got;
  HWND fWindow = 0;
  std::function<HWND()> fSaved;
};

TEST_F(OpenLinkActionTest, MessageLinksOpenTheStoredMessageAndOtherLinksGoToTheMainWindow) {
  TOpenLinkAction A;
  Run(A, u"MsGiD:m1@example.org?folder=%5C%5CWork%5CInbox\r\n"
         u"mid:m1@example.org\r\n"
         u"a line without a scheme\r\n"
         u"https://example.org/agenda\r\n"
         u"ftp://example.org/minutes.txt\r\n");
  EXPECT_EQ(Got, (std::vector<TRequest>{{kRequestOpenStoredMessage, u"\\\\Work\\Inbox", 1},
                                        {kRequestOpenLinkText, u"https://example.org/agenda", 0},
                                        {kRequestOpenLinkText, u"ftp://example.org/minutes.txt", 0}}))
      << "every other scheme goes to the main window, which asks before opening it";
}

TEST_F(OpenLinkActionTest, AMovedMessageIsFoundInTheOtherFoldersOnlyWhenAskedTo) {
  TOpenLinkAction A;
  A.SetWStr(olav::OtherFolders, u"\\\\Work\\Nowhere\r\n\\\\Work\\Archive\r\n");
  const std::u16string link = u"msgid:m2@example.org?folder=%5C%5CWork%5CInbox";
  Run(A, link);
  EXPECT_TRUE(Got.empty());
  A.SetBool(olav::SearchFolders, true);
  Run(A, link);
  EXPECT_EQ(Got, (std::vector<TRequest>{{kRequestOpenStoredMessage, u"\\\\Work\\Archive", 1}}));
}

TEST_F(OpenLinkActionTest, AMessageFailingTheConditionsInItsOwnFolderIsNotLookedForElsewhere) {
  TOpenLinkAction A;
  A.SetBool(olav::Filter, true);
  A.SetInt(olav::Read, 2);
  A.SetBool(olav::SearchFolders, true);
  A.SetWStr(olav::OtherFolders, u"\\\\Work\\Archive");
  // m3 is read in the Inbox, unread in the Archive.
  Run(A, u"msgid:m3@example.org?folder=%5C%5CWork%5CInbox");
  EXPECT_TRUE(Got.empty());
  A.SetInt(olav::Read, 1);
  Run(A, u"msgid:m3@example.org?folder=%5C%5CWork%5CInbox");
  EXPECT_EQ(Got, (std::vector<TRequest>{{kRequestOpenStoredMessage, u"\\\\Work\\Inbox", 2}}));
}

TEST(OpenLinkConditions, EachConditionAsksForThePropertyItsAbsenceOrNothing) {
  struct TCase {
    std::int32_t Value, Condition;
    std::uint32_t Flags, Group;
    bool Passes;
  } cases[] = {
      {olav::Replied, 1, 0, 0, false},
      {olav::Replied, 1, mmflag::Replied, 0, true},
      {olav::Read, 2, mmflag::Read, 0, false},
      {olav::Read, 2, 0, 0, true},
      {olav::Forwarded, 2, mmflag::Forwarded, 0, false},
      {olav::Flagged, 0, 0, 0, true},
      {olav::Flagged, 0, mmflag::Flagged, 0, true},
      {olav::Colour, 1, 0, 123, false},
      {olav::Colour, 1, 0, 345, true},
      {olav::Colour, 2, 0, 123, true},
      {olav::Colour, 2, 0, 345, false},
      {olav::Colour, 1, 0, 34, false},
  };
  for (const TCase &c : cases) {
    TOpenLinkAction A;
    A.SetWStr(olav::ColourGroups, u"12\r\n345\r\n");
    A.SetInt(c.Value, c.Condition);
    EXPECT_EQ(A.MeetsConditions(c.Flags, c.Group), c.Passes) << c.Value << " " << c.Condition << " " << c.Flags;
  }
}

TEST(OpenLinkActionLine, TheFiltersStoredLineRunsAsTheOpenLinkAction) {
  TimeActFinalizer();
  RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TOpenLinkAction>()});
  std::unique_ptr<TTimeAction> a = ReadTimeActionLine(u"4,ConfirmNotify:1;Filter:1;Replied:2");
  TimeActFinalizer();
  RegisterTimeActions({TimeActionClass<TZeroAction>()});
  auto *open = dynamic_cast<TOpenLinkAction *>(a.get());
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->GetBool(taConfirmNotify));
  EXPECT_TRUE(open->GetBool(olav::Filter));
  EXPECT_EQ(open->GetInt(olav::Replied), 2);
}

}  // namespace
