#pragma once
// Real message bases of an account in a temporary folder, read and written
// through the program's folder store, for the tests of the address
// history's scan and its wizard.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "addrbook/addr_history_scan.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "msgbase/base_names.h"
#include "msgbase/base_test_support.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"

// Real message bases of an account in a temporary folder, through the
// program's folder store.
class AddrHistoryBaseTest : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    fPrevName = MsgBaseFileNameOfFolder();
    MsgBaseFileNameOfFolder() = [this](TMailFolder *F) {
      auto it = fFiles.find(F);
      return it == fFiles.end() ? std::u16string() : it->second;
    };
    fPrevStore = SetFolderStore(nullptr);
    InstallUnixFolderStore();
    U = std::make_unique<TUser>();
    U->AfterConstruction();
    U->SetName(u"A");
    U->CreateFolders();
  }
  void TearDown() override {
    SetFolderStore(fPrevStore);
    FinalizeMBase();
    MsgBaseFileNameOfFolder() = fPrevName;
    MsgBaseFolderTest::TearDown();
  }
  TMailFolder *NewFolder(const std::u16string &Name) {
    TMailFolder *F = U->NewFolderObject();
    F->SetData(U.get(), U->Folders, Name);
    U->Folders->AddSubFolder(F);
    fFiles[F] = Utf8ToUtf16(fDir + Utf16ToUtf8(Name) + ".EPB");
    return F;
  }
  void Store(TMailFolder *F, const std::vector<std::string> &Headers) {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginWrite());
    for (const std::string &H : Headers) {
      TMemoryStream S(H + "Subject: s\r\n\r\nbody\r\n");
      MB.StoreMsgExMemo(&S, "", 0, 0, u"");
    }
    MB.EndWrite();
  }
  // The results of a scan of the folders on the scan's own thread.
  std::unique_ptr<TAddrHistoryCollector> Scan(const std::vector<TMailFolder *> &Folders,
                                              const TAddrHistoryScanThread::TReport &Report = {}) {
    bool finished = false;
    TAddrHistoryScanThread T(Folders, 0, Report, [&] { finished = true; });
    T.Start();
    T.Wait();
    EXPECT_TRUE(finished);
    return T.TakeResults();
  }
  static std::set<std::u16string> Addresses(const TAddrHistoryCollector &C) {
    std::set<std::u16string> s;
    for (const TCollectedAddr *R : C.Timed()) s.insert(R->eMail);
    return s;
  }

  std::map<TMailFolder *, std::u16string> fFiles;
  std::function<std::u16string(TMailFolder *)> fPrevName;
  TFolderStore *fPrevStore = nullptr;
  std::unique_ptr<TUser> U;
};
