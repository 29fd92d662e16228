#pragma once
// Real message bases in a private folder for the action tests: accounts and
// folders whose bases are files of the temporary folder, the folder store of
// the message base installed, actions handed on run at once, and the
// changers the lists were sent kept for the test.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/store_files.h"
#include "filters/msgactions/msg_action_registry.h"
#include "filters/msgactions/msglist_holders.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/msg_actions.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/folder_payloads.h"
#include "tests/support/folder_store_env.h"
#include "tests/support/temp_dir.h"

class TChangerLog : public IMsgListHolders {
public:
  void ContentAvailable(TMailFolder *, std::uint32_t,
                        const std::function<std::unique_ptr<TMsgContent>(TMsgLoadOptions)> &) override {}
  TMsgTextSelection *ViewSelection(void *) override { return nullptr; }
  void AddPreviewText(const std::u16string &, std::uint64_t) override {}
  // Readers and stores of several threads broadcast at once, as the
  // program's holders take them.
  void BroadcastChange(std::unique_ptr<TMsgListChanger> C) override {
    std::lock_guard<std::mutex> L(fLock);
    Changers.push_back(std::move(C));
  }
  template <class T>
  std::vector<T *> Of() {
    std::vector<T *> r;
    for (auto &C : Changers)
      if (auto *X = dynamic_cast<T *>(C.get())) r.push_back(X);
    return r;
  }
  std::vector<std::unique_ptr<TMsgListChanger>> Changers;

private:
  std::mutex fLock;
};

// A generated message, the same for the same seed.
inline std::string TestMessage(std::uint32_t Seed, std::size_t BodySize = 300) {
  std::string m = "From: sender" + std::to_string(Seed % 7) + "@example.org\r\nTo: rcpt@example.org\r\n"
                  "Subject: message " + std::to_string(Seed) + "\r\nMessage-ID: <m" + std::to_string(Seed) +
                  "@example.org>\r\nDate: Mon, 1 Jun 2026 10:00:00 +0000\r\n\r\n";
  for (std::size_t i = 0; m.size() < BodySize; ++i) m += "line " + std::to_string(Seed * 31 + i) + "\r\n";
  return m;
}

class MsgActionsBaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(false);
    fPrevName = MsgBaseFileNameOfFolder();
    MsgBaseFileNameOfFolder() = [this](TMailFolder *F) {
      auto it = fFiles.find(F);
      return it == fFiles.end() ? std::u16string() : it->second;
    };
    fPrevStore = SetFolderStore(nullptr);
    InstallUnixFolderStore();
    fPrevRunner = StdActionRunner();
    StdActionRunner() = [](TMailMessageAction *A, std::uint32_t Flags) {
      A->MainAction();
      if (!(Flags & 2)) delete A;
    };
    fHolders = std::make_shared<TChangerLog>();
    SetMsgListHolders(fHolders);
    InitMsgActions();
    RegisterMsgActions();
  }
  void TearDown() override {
    SetMsgListHolders(nullptr);
    FinalizeStdMsgActions();
    FreeMsgActionRegistry();
    FreeMsgActionAliases();
    StdActionRunner() = fPrevRunner;
    MsgActionHooks() = TMsgActionHooks();
    MainWindowServices() = TMainWindowServices();
    SetFolderStore(fPrevStore);
    FinalizeMBase();
    MsgBaseFileNameOfFolder() = fPrevName;
    UsersList().clear();
    RootUser() = nullptr;
    SetStoreEncrypted(true);
    SetExLogFolderForTest(u"");
  }
  TUser *NewUser(const std::u16string &Name) {
    fUsers.push_back(std::make_unique<TUser>());
    TUser *U = fUsers.back().get();
    U->AfterConstruction();
    U->SetName(Name);
    return U;
  }
  // A folder of the account with a base of its own in the temporary folder.
  TMailFolder *NewFolder(TUser *U, const std::string &Name) {
    fFolders.push_back(std::make_unique<TMailFolder>());
    TMailFolder *F = fFolders.back().get();
    F->User = U;
    fFiles[F] = Utf8ToUtf16(fDir + Name + ".PLB");
    return F;
  }
  // A folder of the account's tree (found by its path) with a base of its own.
  TMailFolder *NewTreeFolder(TUser *U, const std::u16string &Name) {
    TMailFolder *F = U->NewFolderObject();
    F->SetData(U, U->Folders, Name);
    U->Folders->AddSubFolder(F);
    fFiles[F] = Utf8ToUtf16(fDir + "tree-" + Utf16ToUtf8(Name) + ".PLB");
    return F;
  }
  // Stores the messages of the seeds; answers their indexes.
  std::vector<std::int32_t> Fill(TMailFolder *F, const std::vector<std::uint32_t> &Seeds, std::uint32_t Flags = 0) {
    std::vector<std::int32_t> r;
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    for (std::uint32_t s : Seeds) {
      TMemoryStream S(TestMessage(s));
      r.push_back(MB.StoreMsgExMemo(&S, "uid" + std::to_string(s), Flags, 0, u""));
    }
    MB.EndWrite();
    return r;
  }
  // The folder's message records, each with a use the caller lets go.
  std::vector<TMailMessage *> Records(TMailFolder *F) {
    std::vector<TMailMessage *> r;
    TUnixMsgBase MB(F);
    if (!MB.BeginRead()) return r;
    MB.GetMsgHeaders(r, F);
    MB.EndRead();
    return r;
  }
  // The stored payloads of the folder by index.
  std::vector<std::string> Payloads(TMailFolder *F, bool SkipDeleted = true) { return FolderPayloads(F, SkipDeleted); }
  std::uint32_t Flags(TMailFolder *F, std::int32_t Idx) {
    TUnixMsgBase MB(F);
    if (!MB.BeginRead()) return 0xFFFFFFFFu;
    const std::uint32_t f = MB.fIndex->GetFlags(Idx);
    MB.EndRead();
    return f;
  }
  std::unique_ptr<TMailMessageAction> Action(const std::u16string &K) { return CreateMsgAction(K, fcidStandard); }

  TTempDir fTemp{"msgactions"};
  std::string fDir;
  std::map<TMailFolder *, std::u16string> fFiles;
  std::vector<std::unique_ptr<TUser>> fUsers;
  std::vector<std::unique_ptr<TMailFolder>> fFolders;
  std::shared_ptr<TChangerLog> fHolders;
  std::function<std::u16string(TMailFolder *)> fPrevName;
  TFolderStore *fPrevStore = nullptr;
  std::function<void(TMailMessageAction *, std::uint32_t)> fPrevRunner;
};
