/*
 * Checks the option word, the folder and filter lookups and the whole path from action to posted
 * task. The fixture puts a message target of its own in place of the main window and records the
 * folders and options of each task that arrives. Filters come from a fake store fed by the Filters
 * map, keyed by account name. The services it changes are shared by the program, so TearDown puts
 * them back.
 */
#include "organizer/refilter_action.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/log_window_services.h"
#include "foundation/main_requests.h"
#include "model/account_files.h"
#include "model/model_test_support.h"
#include "net/tasks/task_executor.h"
#include "platform/message_loop.h"

namespace {

class RefilterActionTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    // Kept so that TearDown can restore the window answered before the test.
    fSavedWindow = LogWindowServices().MainWindow;
    fWindow = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_MAIN_REQUEST && M.WParam == kMainRequestRunSmallTask)
        if (auto *T = dynamic_cast<TRefilterTask *>(M.Object.get())) {
          // The values are copied out because the task itself belongs to the message.
          Posted.push_back(T->Folders);
          Options.push_back(T->Options);
        }
      return 0;
    });
    LogWindowServices().MainWindow = [this] { return fWindow; };
    fSavedFiles = AccountFilesServices();
    AccountFilesServices().CreateFilterStore = [](TUser &U, const std::u16string &Name) {
      AccountFilters(U).CreateFilterDB(Name);
    };
    AccountFilterServices().CreateFilterStorage = [this](TUser &U, const std::u16string &) {
      // The map is read when the storage is made, so a test fills Filters before its first lookup.
      // An account without an entry gets an empty list.
      return std::make_unique<TFakeFilterStore>(std::map<int, std::vector<std::u16string>>{{1, Filters[U.Name()]}}, u"");
    };
    Work = NewUser(u"Work");
    UsersList() = {Work};
    RootUser() = NewUser(u"root");
    Inbox = NewTreeFolder(Work, u"Inbox");
    Archive = NewTreeFolder(Work, u"Archive");
    // Gets neither messages nor a total, which gives the tests a listed folder with nothing to run
    // over.
    Empty = NewTreeFolder(Work, u"Empty");
    Fill(Inbox, {1, 2});
    Fill(Archive, {3});
    // The counters as the message base keeps them.
    Inbox->SetTotal(2);
    Archive->SetTotal(1);
  }
  // The window service is restored before the target is freed, so MainWindow no longer answers a
  // handle that is gone.
  void TearDown() override {
    AccountFilterServices() = TAccountFilterServices();
    AccountFilesServices() = fSavedFiles;
    LogWindowServices().MainWindow = fSavedWindow;
    DeallocateMessageTarget(fWindow);
    MsgActionsBaseTest::TearDown();
  }
  // Execute only posts, so the messages must be processed here before Posted can show a task. The
  // stop flag has to come back unchanged.
  void Run(TRefilterAction &A) {
    bool stop = false;
    A.Execute(stop);
    EXPECT_FALSE(stop);
    ProcessMessages();
  }
  static std::vector<std::u16string> Uids(const std::vector<TFilterRef> &L) {
    std::vector<std::u16string> out;
    for (const auto &f : L) out.push_back(f->UID());
    return out;
  }
  TUser *Work = nullptr;
  TMailFolder *Inbox = nullptr, *Archive = nullptr, *Empty = nullptr;
  std::map<std::u16string, std::vector<std::u16string>> Filters;
  std::vector<std::vector<TMailFolder *>> Posted;
  std::vector<std::uint16_t> Options;
  HWND fWindow = 0;
  std::function<HWND()> fSavedWindow;
  TAccountFilesServices fSavedFiles;
};

// Sets 5 and 0 both reach the default branch and give the custom bit. The first row works out as
// 0x08 | 0x80 | 0x100 = 0x188.
TEST(RefilterOptions, TheFilterSetAndTheLogTypeGiveTheWindowsOptions) {
  using namespace refilteropt;
  struct TCase {
    std::int32_t FilterSet, LogType;
    std::uint16_t Options;
  } cases[] = {
      {4, 1, Replied | NoLog | AutoClose},  // replied messages: not the custom list
      {1, 0, Incoming | Hide | AutoClose},
      {2, 1, Outgoing | NoLog | AutoClose},
      {3, 2, Read | AutoClose},  // extended details: the window with its whole log
      {5, 1, Custom | NoLog | AutoClose},
      {0, 1, Custom | NoLog | AutoClose},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(RefilterOptions(c.FilterSet, c.LogType), c.Options) << c.FilterSet << " " << c.LogType;
}

// One ";" may close a path and open the next, as in ";Archive;Inbox;". A path without its opening
// or closing ";" is not taken, and "Arch" does not stand for "Archive".
TEST_F(RefilterActionTest, OnlyFoldersWhosePathStandsBetweenSemicolonsAreTaken) {
  struct TCase {
    std::u16string Folders;
    std::vector<TMailFolder *> Taken;
  } cases[] = {
      {u";Archive;Inbox;", {Inbox, Archive}},  // in the tree's order
      {u";Inbox;Archive", {Inbox}},             // the last path lacks its ";"
      {u"Inbox;", {}},
      {u";Inbox\\Sub;Arch;", {}},
      {u"", {}},
  };
  for (const TCase &c : cases) EXPECT_EQ(CollectRefilterFolders(*Work, c.Folders), c.Taken) << Utf16ToUtf8(c.Folders);
}

// The same action runs three times: with a total of 0, with an unknown account, and with a total
// of 0 + 1 = 1. Only the last run may post.
TEST_F(RefilterActionTest, FoldersWithMessagesArePostedAsATaskAndEmptyOnesOpenNoWindow) {
  TRefilterAction A;
  A.Init();
  A.SetWStr(rfav::User, u"Work");
  A.SetWStr(rfav::Folders, u";Empty;");
  Run(A);
  EXPECT_TRUE(Posted.empty());
  A.SetWStr(rfav::User, u"Nobody");
  A.SetWStr(rfav::Folders, u";Inbox;");
  Run(A);
  EXPECT_TRUE(Posted.empty());
  A.SetWStr(rfav::User, u"Work");
  A.SetWStr(rfav::Folders, u";Empty;Archive;");
  A.SetInt(rfav::FilterSet, 4);
  A.SetInt(rfav::LogType, 0);
  Run(A);
  ASSERT_EQ(Posted.size(), 1u);
  // The empty folder goes along with the full one, and the order is the tree's, not that of the
  // text.
  EXPECT_EQ(Posted[0], (std::vector<TMailFolder *>{Archive, Empty}));
  EXPECT_EQ(Options[0], refilteropt::Replied | refilteropt::Hide | refilteropt::AutoClose);
}

// Both accounts hold a filter "B", so the test can tell which owner is asked first.
TEST_F(RefilterActionTest, CustomFiltersResolveInTheTextsOrderAndDeletedOnesAreDropped) {
  Filters[u"Work"] = {u"B", u"X"};
  Filters[u"root"] = {u"A", u"B"};
  // "gone" matches no filter and leaves no gap. The empty pieces around the outer ";" are skipped
  // as well.
  EXPECT_EQ(Uids(ResolveRefilterFilters(*Work, u";A;gone;B;")), (std::vector<std::u16string>{u"A", u"B"}));
  // The account's own filter comes before the root account's of the same id.
  const std::vector<TFilterRef> own = ResolveRefilterFilters(*Work, u";B;");
  ASSERT_EQ(own.size(), 1u);
  // Comparing the references, not the ids, shows that the filter is the account's own.
  EXPECT_EQ(own[0], AccountFilters(*Work).GetFilterByUID(u"B"));

  TRefilterAction A;
  A.Init();
  A.SetWStr(rfav::User, u"Work");
  A.SetWStr(rfav::Folders, u";Inbox;");
  A.SetInt(rfav::FilterSet, 5);
  // "X" exists only in the account and "A" only in the root account, so one list draws on both
  // owners.
  A.SetWStr(rfav::Filters, u";X;A;");
  std::unique_ptr<TRefilterTask> task = A.MakeTask();
  ASSERT_TRUE(task);
  EXPECT_EQ(Uids(task->Filters), (std::vector<std::u16string>{u"X", u"A"}));
  // The stored filter text stays as it was; only the changed set keeps it out of the task.
  A.SetInt(rfav::FilterSet, 4);
  task = A.MakeTask();
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->Filters.empty()) << "replied messages run their own set, not the custom list";
}

}  // namespace
