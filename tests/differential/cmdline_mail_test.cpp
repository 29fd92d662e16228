// Messages that "/MAIL" makes, read by GMime 3: the command line's text and
// recipient arrive as the message's one text part and its To address.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/files_paths.h"
#include "model/account.h"
#include "model/auto_makers.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/model_services.h"
#include "msgbase/base_test_support.h"
#include "msgbase/cmdline_data_tasks.h"
#include "msgbase/store_action_test_support.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "tests/support/message_views.h"
#include "tests/support/peer_tool.h"

namespace {

using message_views::Hex;

// Runs the mail task on one command line, then lets two GMime helper programs read the message it
// stored. SetUp points the process-wide hooks for store target, base file name, folder store, main
// window and user list at this fixture's temporary base and its single user, keeping the old
// values that TearDown puts back. The test needs that order: the task writes through the hooks,
// and the base is then opened directly from the same path.
class CmdLineMailDifferential : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    RegisterTestStoreAction();
    const std::u16string base = fBase;
    TestStoreTarget() = [base](TMailFolder *) { return base; };
    // The made message is stored through the Outbox's session, over the one base.
    SavedBaseName = MsgBaseFileNameOfFolder();
    MsgBaseFileNameOfFolder() = [base](TMailFolder *) { return base; };
    SavedStore = SetFolderStore(nullptr);
    InstallUnixFolderStore();
    SavedMain = MainWindowServices();
    MainWindowServices().MainWindowExists = [] { return false; };
    User = std::make_unique<TUser>();
    User->AfterConstruction();
    User->SetName(u"Cmd");
    Outbox = std::make_unique<TMailFolder>();
    Outbox->AfterConstruction();
    Outbox->SetData(User.get(), nullptr, u"Outbox");
    User->Outbox = Outbox.get();
    SavedUsers = UsersList();
    UsersList() = {User.get()};
  }
  void TearDown() override {
    // The members are destroyed after this, Outbox before User, so the user must let go of the
    // folder first or it would briefly hold a dangling pointer.
    User->Outbox = nullptr;
    UsersList() = SavedUsers;
    MainWindowServices() = SavedMain;
    TestStoreTarget() = nullptr;
    SetFolderStore(SavedStore);
    MsgBaseFileNameOfFolder() = SavedBaseName;
    MsgBaseFolderTest::TearDown();
  }
  TMainWindowServices SavedMain;
  std::function<std::u16string(TMailFolder *)> SavedBaseName;
  TFolderStore *SavedStore = nullptr;
  std::vector<TUser *> SavedUsers;
  std::unique_ptr<TUser> User;
  std::unique_ptr<TMailFolder> Outbox;
};

TEST_F(CmdLineMailDifferential, GMimeReadsTheTextAndTheRecipient) {
  const std::string parts = PELLAM_GMIME_PARTS_HELPER, addrs = PELLAM_GMIME_HELPER;
  if (parts.empty() || access(parts.c_str(), X_OK) != 0) {
    // On CI a missing helper is a failure, since a skip there would let the check vanish
    // unnoticed.
    if (std::getenv("CI")) FAIL() << "GMime 3 helpers not built";
    GTEST_SKIP() << "GMime 3 helpers not built";
  }
  CmdLineMailTask(u"U=cmd;IT=Sent from a script.;TO=Bob Smith <bob@example.com>;QUEUE");
  TUnixMsgBase MB(fBase);
  ASSERT_TRUE(MB.BeginRead());
  ASSERT_EQ(MB.Count(), 1);
  std::string message;
  ASSERT_TRUE(MB.ReadMessage(0, message));
  MB.EndRead();
  const std::string file = fDir + "made.eml";
  std::ofstream(file, std::ios::binary) << message;
  int rc = -1;
  const std::vector<std::string> leaves = peer_tool::SplitLines(peer_tool::RunTool({parts}, file + "\n", &rc));
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].substr(0, leaves[0].find('|')), "text/plain");
  // Searching for the hex anywhere in the leaf line lets the stored body carry more than the given
  // text, such as a closing line end.
  EXPECT_NE(leaves[0].find(Hex("Sent from a script.")), std::string::npos) << leaves[0];
  const std::size_t at = message.find("\r\nTo:");
  ASSERT_NE(at, std::string::npos);
  // The match is five characters long, and the search for the line end starts at at + 2 to pass
  // the CR LF that opens the match. For "\r\nTo: x\r\n" at 0 the end is 7, so 7 - 0 - 5 = 2
  // characters, " x", remain.
  const std::string to = message.substr(at + 5, message.find("\r\n", at + 2) - at - 5);
  const std::vector<std::string> seen =
      peer_tool::SplitLines(peer_tool::RunTool({addrs}, "addr " + Hex(to) + "\n", &rc));
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], Hex("Bob Smith") + "," + Hex("bob@example.com"));
}

}  // namespace
