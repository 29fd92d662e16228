#pragma once
// What the virtual-folder tests share: an account with two folders of real
// message bases in a temporary folder, the registry of holders, and filter
// folders placed in the account's tree for the test's life.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "filters/msgactions/msglist_changers.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder_classes.h"
#include "model/folder_registry.h"
#include "msgbase/folder_actions.h"
#include "msgbase/unix_msg_base.h"
#include "msglist/holders/holders_test_support.h"
#include "search/virtual/vf_holder.h"
#include "search/virtual/virtual_folders.h"

class VirtualFoldersTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    if (!FolderRegistry()) {
      CreateFolderRegistry();
      fOwnRegistry = true;
    }
    RegisterVirtualFolderHolders();
    InitializeFldActions();
    RegisterVirtualFolderActions();
    TVirtualMailFolder::ResetInitFolders();
    U = NewUser(u"A");
    U->SetOKPassword(true);
    U->CreateFolders();
    UsersList().push_back(U);
    A = NewTreeFolder(U, u"a");
    B = NewTreeFolder(U, u"b");
  }
  void TearDown() override {
    FreeMLHolders();
    ProcessMessages();
    for (auto &F : fVFolders)
      if (F->Owner) F->Owner->DeleteSubFolder(F.get());
    fVFolders.clear();
    if (fOwnRegistry) FreeFolderRegistry();
    FinalizeFldActions();
    TVirtualMailFolder::ResetInitFolders();
    HoldersTest::TearDown();
  }
  // A filter folder under the account's top level gathering from Handled.
  TFilterMailFolder *NewFilterFolder(std::vector<TMailFolder *> Handled, std::uint32_t PreSearch = 0,
                                     const std::u16string &Condition = {}) {
    fVFolders.push_back(std::unique_ptr<TFilterMailFolder>(static_cast<TFilterMailFolder *>(NewFilterMailFolder().release())));
    TFilterMailFolder *F = fVFolders.back().get();
    F->SetData(U, U->Folders, u"V" + IntToStrW(static_cast<std::int32_t>(fVFolders.size())));
    U->Folders->AddSubFolder(F);
    bool resync = false;
    F->SetHandledFolders(Handled, resync);
    F->SetPreSearchFlags(PreSearch);
    if (!Condition.empty()) F->SetFilter(Condition, true);
    return F;
  }
  // The folder's holder, running its tasks in place (the checks without delay).
  TVFFilterHolder *HolderOf(TFilterMailFolder *F) {
    auto *H = static_cast<TVFFilterHolder *>(MLHolders->GetHolder(TVFFilterHolder::kClassID, F, false, true));
    H->CheckDelayMs = 0;
    H->RunTask = [this](std::unique_ptr<TMsgListHolderTask> T, bool) {
      Tasks.push_back(T->ClassName());
      if (HoldTasks) {
        Held.push_back(std::move(T));
        return;
      }
      T->MainAction();
      TMsgListHolder *O = T->Owner;
      O->TaskDone(T.release());
    };
    return H;
  }
  // V watches H; with the tasks run in place the list is there once this returns.
  void Watch(TMsgListHolder *H, TRecordingViewer &V) {
    V.Holders.push_back(H);
    H->RegisterViewer(&V);
  }
  // Runs the tasks held back, in order.
  void RunHeld() {
    auto tasks = std::move(Held);
    for (auto &T : tasks) {
      T->MainAction();
      TMsgListHolder *O = T->Owner;
      O->TaskDone(T.release());
    }
  }
  // Sets and clears base flags of a stored message and tells the lists, as a message action does.
  void ChangeFlags(TMailFolder *F, std::int32_t Idx, std::uint32_t On, std::uint32_t Off) {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginWrite());
    const std::uint32_t old = MB.SetMsgFlagsLocalBaseEx(Idx, On, Off);
    MB.EndWrite();
    MLHolders->BroadcastChange(TMsgListFlagChanger::CreateSingleFlag(F, Idx, old, (old | On) & ~Off, 0, 0));
  }
  // The (folder, base index) pairs H holds, by folder name then index.
  std::vector<std::pair<char, std::int32_t>> Listed(TMsgListHolder *H) {
    std::vector<std::pair<char, std::int32_t>> r;
    H->ForEachMessage([&](TMsgListHolder *, TMailMessage *M, bool &) { r.emplace_back(M->Folder == A ? 'a' : 'b', M->BaseIdx); });
    std::sort(r.begin(), r.end());
    return r;
  }

  TUser *U = nullptr;
  TMailFolder *A = nullptr, *B = nullptr;
  std::vector<std::string> Tasks;
  bool HoldTasks = false;
  std::vector<std::unique_ptr<TMsgListHolderTask>> Held;
  std::vector<std::unique_ptr<TFilterMailFolder>> fVFolders;
  bool fOwnRegistry = false;
};
using TListed = std::vector<std::pair<char, std::int32_t>>;
