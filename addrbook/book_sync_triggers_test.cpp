/*
 * Checks which books synchronise at start, after a mail check and periodically, and that
 * CheckBookSync starts exactly those. Books are made with a clock that reads a test variable, and
 * the first two tests ask Due, which offers BooksDueForSync a single book. The periodic cases need
 * the start-up step first, because it sets the book's next run.
 */
#include "addrbook/book_sync_triggers.h"

#include <gtest/gtest.h>

#include "addrbook/addr_window_data.h"

namespace {

constexpr TDateTime kStart = 46000.5;
// A TDateTime counts days, so a minute is 1/1440 of one.
constexpr TDateTime kMinute = 1.0 / 1440;

struct TBookCase {
  TAddressBookType Type;
  TSyncFrequency Freq;
  std::u16string Account;
};

// The book's clock function keeps the pointer and reads the time through it later, so Clock must
// outlive the book, and a test moves time by assigning its variable.
std::unique_ptr<TAddressBook> MakeBook(const TBookCase &C, const TDateTime *Clock) {
  auto b = std::make_unique<TAddressBook>([Clock] { return *Clock; });
  b->fBookType = C.Type;
  b->fSyncFrequency = C.Freq;
  b->fAuthUserID = C.Account;
  return b;
}

bool Due(TAddressBook &B, TAddressBookSyncType Type, const TMailCheckAddresses *A, TDateTime Now) {
  return !BooksDueForSync({&B}, Type, A, Now).empty();
}

TEST(BookSyncTriggers, APeriodicBookRunsOnlyOnceItsNextSyncHasPassedAndNotAtStart) {
  TDateTime clock = kStart;
  auto b = MakeBook({abhCardDAVServer, addrbook::sfEvery15Minutes, u""}, &clock);
  // Before the start-up step the book has no plan: the periodic check leaves it.
  EXPECT_FALSE(Due(*b, bstPeriodical, nullptr, clock));
  // This call plans as well as answers: the 15-minute book is not due, but its next run becomes
  // kStart plus 15 minutes.
  EXPECT_FALSE(Due(*b, bstStartup, nullptr, clock));
  EXPECT_DOUBLE_EQ(b->NextSync(), kStart + 15 * kMinute);
  const struct {
    double Minutes;
    bool Runs;
  } ticks[] = {{1, false}, {14, false}, {15, true}, {16, true}};
  // Now is passed in while clock stays at kStart, and a periodic check does not replan, so the
  // book is still due at 16 minutes after being due at 15.
  for (const auto &t : ticks) EXPECT_EQ(Due(*b, bstPeriodical, nullptr, kStart + t.Minutes * kMinute), t.Runs) << t.Minutes;
  // A later start plans from its own time again.
  clock = kStart + 60 * kMinute;
  EXPECT_FALSE(Due(*b, bstStartup, nullptr, clock));
  // The new plan is 60 + 15 = 75 minutes after kStart, so a tick at 16 minutes, due under the old
  // plan, no longer runs.
  EXPECT_FALSE(Due(*b, bstPeriodical, nullptr, kStart + 16 * kMinute));
}

TEST(BookSyncTriggers, EachKindOfCheckRunsTheBooksThatFollowIt) {
  TDateTime clock = kStart;
  const TMailCheckAddresses work{u"ann@work.test", u"  Ann.Cloud@Example.test "};
  const TMailCheckAddresses noReplyTo{u"a@b.test", u""};
  const struct {
    TBookCase Book;
    TAddressBookSyncType Type;
    const TMailCheckAddresses *Account;
    bool Runs;
  } cases[] = {
      {{abhGoogleContacts, addrbook::sfWhenProgramStarting, u""}, bstStartup, nullptr, true},
      {{abhiCloudContacts, addrbook::sfWhenProgramStarting, u""}, bstStartup, nullptr, true},
      {{abhCardDAVServer, addrbook::sfAsMailArrive, u""}, bstStartup, nullptr, false},
      {{abhLocal, addrbook::sfWhenProgramStarting, u""}, bstStartup, nullptr, false},
      // The account's Reply-To is the service account, trimmed and in any case.
      {{abhGoogleContacts, addrbook::sfAsMailArrive, u"ann.cloud@example.test"}, bstMailCheck, &work, true},
      {{abhiCloudContacts, addrbook::sfAsMailArrive, u"ANN@work.test"}, bstMailCheck, &work, true},
      {{abhGoogleContacts, addrbook::sfAsMailArrive, u"bob@example.test"}, bstMailCheck, &work, false},
      {{abhGoogleContacts, addrbook::sfEvery15Minutes, u"ann@work.test"}, bstMailCheck, &work, false},
      {{abhGoogleContacts, addrbook::sfAsMailArrive, u"ann@work.test"}, bstMailCheck, nullptr, false},
      // A book without a service account never matches an account without a Reply-To.
      {{abhGoogleContacts, addrbook::sfAsMailArrive, u""}, bstMailCheck, &noReplyTo, false},
      // A CardDAV server book follows no mail account.
      {{abhCardDAVServer, addrbook::sfAsMailArrive, u"ann@work.test"}, bstMailCheck, &work, false},
  };
  // A new book for each case keeps the plan a start-up check sets from reaching the next case.
  for (const auto &c : cases) {
    auto b = MakeBook(c.Book, &clock);
    EXPECT_EQ(Due(*b, c.Type, c.Account, clock), c.Runs) << c.Book.Type << " " << c.Book.Freq << " " << c.Type;
  }
}

TEST(BookSyncTriggers, CheckBookSyncStartsTheDueBooksThroughTheWindowData) {
  TDateTime clock = kStart;
  TAddrWindowData data;
  TAddressBook *periodic = data.AddAddressBook(MakeBook({abhCardDAVServer, addrbook::sfHourly, u""}, &clock));
  TAddressBook *atStart = data.AddAddressBook(MakeBook({abhCardDAVServer, addrbook::sfWhenProgramStarting, u""}, &clock));
  data.AddAddressBook(MakeBook({abhLocal, addrbook::sfWhenProgramStarting, u""}, &clock));
  std::vector<TAddressBook *> started;
  data.SyncBookNow = [&](TAddressBook &B) {
    started.push_back(&B);
    return true;
  };
  CheckBookSync(data, bstStartup, nullptr, clock);
  EXPECT_EQ(started, std::vector<TAddressBook *>{atStart});
  started.clear();
  // The start-up check above planned the hourly book for 60 minutes after kStart, so 61 minutes is
  // past it.
  CheckBookSync(data, bstPeriodical, nullptr, kStart + 61 * kMinute);
  EXPECT_EQ(started, std::vector<TAddressBook *>{periodic});
  started.clear();
  CheckBookSync(data, bstMailCheck, nullptr, clock);
  EXPECT_TRUE(started.empty());
}

}  // namespace
