// The mail check of an account starts the synchronised books that follow it
// (the Connection Centre's hook, which this folder fills) through the
// address book data's SyncBookNow.

#include <gtest/gtest.h>

#include "addrbook/addr_window_data.h"
#include "model/account_test_support.h"
#include "net/tasks/connection_centre.h"
#include "platform/message_loop.h"

namespace {

class BookSyncHooksTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    SetMainThread();
    TAddrWindowData &data = CreateAddrWindow();
    data.SyncBookNow = [this](TAddressBook &B) {
      started.push_back(&B);
      return true;
    };
  }
  void TearDown() override {
    FreeAddrWindow();
    AccountFixture::TearDown();
  }
  TAddressBook *Book(TAddressBookType Type, TSyncFrequency Freq, const std::u16string &Account) {
    auto b = std::make_unique<TAddressBook>();
    b->fBookType = Type;
    b->fSyncFrequency = Freq;
    b->fAuthUserID = Account;
    return AddrWindow()->AddAddressBook(std::move(b));
  }
  std::vector<TAddressBook *> started;
};

TEST_F(BookSyncHooksTest, AGoogleBookOfAnAccountsReplyToRunsAfterItsMailCheck) {
  TUser *work = Add(u"Work");
  TAccountSettings s(*work);
  s.SetFromAddr(u"ann@work.example");
  s.SetReplyAddr(u"ann.cloud@example.test");
  TAddressBook *google = Book(abhGoogleContacts, addrbook::sfAsMailArrive, u"Ann.Cloud@example.test");
  Book(abhCardDAVServer, addrbook::sfAsMailArrive, u"ann@work.example");
  Book(abhGoogleContacts, addrbook::sfAsMailArrive, u"bob@example.test");
  ConnectionCentreHooks().SyncAddressBooksForMailCheck(work);
  EXPECT_EQ(started, std::vector<TAddressBook *>{google});
}

}  // namespace
