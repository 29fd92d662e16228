#pragma once
// The EWS tests over real message bases: the folders' bases are files of the
// test's temporary folder (through the program's folder store), the
// exception log is written there too, and the rescan after sending waits on
// the test's clock and records the loads it would queue.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "config/store_files.h"
#include "connectors/ews/ews_send.h"
#include "connectors/ews/ews_test_support.h"
#include "foundation/report_except.h"
#include "model/folder_store.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"

namespace ews_test {

class EwsBaseTest : public EwsTest {
protected:
  void SetUp() override {
    EwsTest::SetUp();
    SetExLogFolderForTest(Utf8ToUtf16(fDir.Path() + "/"));
    SetStoreEncrypted(false);
    fPrevName = MsgBaseFileNameOfFolder();
    MsgBaseFileNameOfFolder() = [this](TMailFolder *F) {
      auto it = fFiles.find(F);
      return it == fFiles.end() ? std::u16string() : it->second;
    };
    fPrevStore = SetFolderStore(nullptr);
    InstallUnixFolderStore();
    fWait = ews::EwsRescanWait();
    fQueue = ews::EwsQueueAccountLoad();
    ews::EwsRescanWait() = [this](std::chrono::milliseconds Ms) {
      std::lock_guard<std::mutex> G(fLock);
      Waited.push_back(Ms.count());
      return true;
    };
    ews::EwsQueueAccountLoad() = [this](TUser *U) {
      std::lock_guard<std::mutex> G(fLock);
      Loads.push_back(U);
    };
  }
  void TearDown() override {
    EXPECT_TRUE(ews::WaitEwsJobs(30000));
    ews::EwsRescanWait() = fWait;
    ews::EwsQueueAccountLoad() = fQueue;
    EwsTest::TearDown();
    SetFolderStore(fPrevStore);
    FinalizeMBase();
    MsgBaseFileNameOfFolder() = fPrevName;
    SetStoreEncrypted(true);
    SetExLogFolderForTest(u"");
  }
  // F (made by the caller or a plain folder) under the account's root, with a base of its own.
  TMailFolder *Folder(TUser *U, const std::u16string &Name, TMailFolder *F = nullptr) {
    if (!F) F = U->NewFolderObject();
    F->SetData(U, U->Folders, Name);
    U->Folders->AddSubFolder(F);
    fFiles[F] = Utf8ToUtf16(fDir.Path() + "/" + Utf16ToUtf8(Name) + ".PLB");
    return F;
  }
  std::string ExLog() {
    std::ifstream In(Utf16ToUtf8(GetExLogFileName()));
    std::stringstream S;
    S << In.rdbuf();
    // The log may be written in UTF-16: its ASCII letters read alone.
    std::string T = S.str();
    std::erase(T, '\0');
    return T;
  }

  std::mutex fLock;
  std::vector<std::int64_t> Waited;
  std::vector<TUser *> Loads;
  std::map<TMailFolder *, std::u16string> fFiles;
  std::function<std::u16string(TMailFolder *)> fPrevName;
  TFolderStore *fPrevStore = nullptr;
  std::function<bool(std::chrono::milliseconds)> fWait;
  std::function<void(TUser *)> fQueue;
};

}  // namespace ews_test
