#pragma once
// The fixture of the tests that search real folders: an open account A with
// the folders a ("report one", "lunch", "report two") and b ("report three",
// "report four"), each a message base, in the accounts list, with the
// holders' registry made; Store puts a further message into one.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/account.h"
#include "model/folder.h"
#include "msgbase/unix_msg_base.h"
#include "msglist/holders/holders_test_support.h"

class SearchFoldersTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    U = NewUser(u"A");
    U->SetOKPassword(true);
    U->CreateFolders();
    UsersList().push_back(U);
    A = NewTreeFolder(U, u"a");
    B = NewTreeFolder(U, u"b");
    for (const char *s : {"report one", "lunch", "report two"}) Store(A, s);
    for (const char *s : {"report three", "report four"}) Store(B, s);
  }
  void TearDown() override {
    std::erase(UsersList(), U);
    HoldersTest::TearDown();
  }
  // Deleted stores the message marked deleted; Received (local time, 0 for
  // now) is its receive time.
  void Store(TMailFolder *F, const std::string &Subject, bool Deleted = false, TDateTime Received = 0) {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginWrite());
    TMemoryStream S("From: ann@example.org\r\nTo: rcpt@example.org\r\nSubject: " + Subject + "\r\n\r\nbody\r\n");
    const std::uint32_t rcv = Received ? LocalDateTimeToUnix(Received) : 0;
    const std::int32_t idx = MB.StoreMsgExMemo(&S, "", 0, 0, u"", nullptr, {}, rcv);
    ASSERT_GE(idx, 0);
    if (Deleted) MB.SetMsgFlagsLocalBaseEx(idx, mmflag::Deleted, 0);
    MB.EndWrite();
  }

  TUser *U = nullptr;
  TMailFolder *A = nullptr, *B = nullptr;
};
