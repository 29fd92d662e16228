/*
 * Exercises the events file through real encrypted files in a temporary folder. A test usually
 * writes through one store, closes or keeps it, and opens another on the same path to see what
 * reached the disk. Two views serve this: the events list itself, which adds system events and
 * applies access rules on opening, and a plain store that shows or plants raw items without that
 * work. The fixture freezes the clock and saves the global settings and login services, so
 * settings and accounts must be in place before a list is opened.
 */
#include "organizer/events_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/editor_sections.h"
#include "config/store_files.h"
#include "config/two_writers_test_support.h"
#include "foundation/report_except.h"
#include "foundation/startup_login.h"
#include "model/model_test_support.h"
#include "msgformat/mail_text_helpers.h"
#include "organizer/file_times.h"
#include "organizer/task_planner.h"
#include "platform/utf.h"
#include "tests/support/login_accounts.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr TFileTime kNowUtc = 133500000000000000;  // 2024-01-15 (a Monday)
// With time standing still, an identity stamp taken while an event is stored can be compared
// exactly with a later call of LocalNowFT().
TFileTime FixedClock() { return kNowUtc; }

// A second view of an events file, without the list's own work: what a file holds.
class TPlainEvents : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  // Builds the same item types as the events list, so the tests can sort the stored items by
  // dynamic_cast.
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override { return NewEventItem(AFlags); }
};

class EventsFileTest : public ModelTest {
protected:
  void SetUp() override {
    fDir = fTemp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    SetUtcClock(FixedClock);
    // These two are process-wide objects that tests overwrite, so copies are kept here and put
    // back in TearDown.
    fSavedAnalyze = AnalyzeSettings();
    fSavedLogin = LoginServices();
    ResetLoginForTest();
  }
  void TearDown() override {
    // The global list is a bare pointer to a list owned by the test body, which is already
    // destroyed when TearDown runs, so the pointer has to be cleared.
    SetGlobalEventList(nullptr);
    ResetLoginForTest();
    LoginServices() = fSavedLogin;
    AnalyzeSettings() = fSavedAnalyze;
    SetUtcClock(nullptr);
    ClearStoreKey();
    SetExLogFolderForTest(u"");
    ModelTest::TearDown();
  }
  std::u16string FilePath() { return Utf8ToUtf16(fDir + "/") + GetEventsCfgFileName(); }
  // An empty path stands for the fixture's own file. The list comes back already loaded and with
  // its system events in place.
  std::unique_ptr<TEventList> Open(const std::u16string &Path = u"") {
    return CreateDCStorage<TEventList>(Path.empty() ? FilePath() : Path);
  }
  // Each comparison adds 0 or 1, so the result is the number of visible events with that system
  // id.
  static int CountSystem(TEventList &L, int Id) {
    int n = 0;
    for (int i = 0; i < L.EventCount(); ++i) n += L.GetEvent(i)->GetInt(ttvSystemEventId) == Id;
    return n;
  }
  // Logs on as the named account of Accounts (its password is its name).
  void LogOn(const std::u16string &Name) {
    // The lambdas stay installed after this method returns. They reach the accounts and groups
    // through the fixture, and the dialog below holds its own copy of Name.
    LoginServices().Accounts = [this] {
      std::vector<ILoginAccount *> v;
      for (auto &a : fAccounts) v.push_back(a.get());
      return v;
    };
    LoginServices().Groups = [this] { return fGroups; };
    LoginServices().ShowDialog = [Name](std::u16string &U, std::u16string &P) {
      U = Name;
      P = Name;
      return true;
    };
    // A failed ASSERT here leaves only LogOn, not the calling test, which then goes on without a
    // login.
    ASSERT_TRUE(StartupLogin());
  }

  TTempDir fTemp{"events"};
  std::string fDir;
  TAnalyzeSettings fSavedAnalyze;
  TLoginServices fSavedLogin;
  std::vector<std::unique_ptr<TFakeAccount>> fAccounts;
  // The groups hold bare pointers to accounts owned by fAccounts, so an account must outlive the
  // groups that name it.
  std::vector<TLoginGroup> fGroups;
};

TEST_F(EventsFileTest, AFirstStartMakesTheFileWithTheSystemEvents) {
  // Has to be set before Open, because the analysis event is made only when this setting asks for
  // it.
  AnalyzeSettings().AnalyzeSheduler = true;
  {
    auto list = Open();
    ASSERT_NE(list->ReSendMailEvent(), nullptr);
    ASSERT_NE(list->AnalyzeMailEvent(), nullptr);
    EXPECT_EQ(list->ReSendMailEvent()->Name(), u"ReSendMailEvent");
    EXPECT_EQ(list->ReSendMailEvent()->RepeatInterval(), 5 * kFTMinute);
    EXPECT_EQ(list->ReSendMailEvent()->GetWStr(ttvStartActions + 1), u"12,");
    EXPECT_EQ(list->AnalyzeMailEvent()->GetWStr(ttvStartActions + 1), u"13,");
    EXPECT_EQ(list->NotifyTemplate().GetWStr(ttvSoundFile), u"RING.WAV");
    EXPECT_TRUE(list->NotifyTemplate().GetBool(ttvSoundNotify));
  }
  EXPECT_EQ(GetEventsCfgFileName(), u"Events.EFG");
  std::ifstream in(Utf16ToUtf8(FilePath()), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  const std::u16string name = u"ReSendMailEvent";
  // Searches for the name as UTF-16 bytes: 15 characters of two bytes each, so 30 bytes that would
  // appear in an unenciphered file.
  EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char *>(name.data()), name.size() * 2)), std::string::npos)
      << "the events file is enciphered";

  auto plain = CreateDCStorage<TPlainEvents>(FilePath());
  int events = 0, records = 0;
  for (int i = 0; i < plain->StoredItemCount(); ++i) {
    if (dynamic_cast<TEventTemplate *>(plain->GetStoredItem(i)))
      ++records;
    else if (dynamic_cast<TTimeTemplate *>(plain->GetStoredItem(i)))
      ++events;
  }
  EXPECT_EQ(events, 2);
  // The reminder defaults checked above therefore came from records built in memory; a first start
  // writes the two system events but neither record.
  EXPECT_EQ(records, 0);
  // A second start finds them and makes no more.
  auto again = Open();
  EXPECT_EQ(again->EventCount(), 2);
}

TEST_F(EventsFileTest, SystemEventsAreKeptOnceAndFollowTheSettings) {
  AnalyzeSettings().AnalyzeSheduler = true;
  {
    auto plain = CreateDCStorage<TPlainEvents>(FilePath());
    // Plants two events with the same system id 1, which the plain store accepts, so that the list
    // has a duplicate to remove when it opens.
    for (const char16_t *name : {u"first", u"second"}) {
      TTimeTemplate t;
      t.SetName(name);
      t.SetInt(ttvSystemEventId, 1);
      t.SetInt64(ttvHandle, 7);
      plain->UpdateItem(&t);
    }
  }
  {
    auto list = Open();
    EXPECT_EQ(CountSystem(*list, 1), 1);
    // Of the duplicates the one stored last survives.
    EXPECT_EQ(list->ReSendMailEvent()->Name(), u"second");
    EXPECT_EQ(CountSystem(*list, 2), 1);
  }
  // The first list is closed by now. The changed setting takes effect at the next opening, which
  // drops the analysis event and leaves the re-send event alone.
  AnalyzeSettings().AnalyzeSheduler = false;
  {
    auto list = Open();
    EXPECT_EQ(list->AnalyzeMailEvent(), nullptr);
    EXPECT_EQ(CountSystem(*list, 2), 0);
  }
  auto list = Open();
  EXPECT_EQ(CountSystem(*list, 1), 1);
  EXPECT_EQ(CountSystem(*list, 2), 0);
}

TEST_F(EventsFileTest, StoredEventsGetTheirIdentityStampOnce) {
  auto list = Open();
  TTimeTemplate t;
  t.SetName(u"Meeting");
  TTimeTemplate *stored = list->UpdateEvent(&t);
  ASSERT_NE(stored, nullptr);
  // The list keeps an object of its own, so the caller's t stays usable and can be changed and
  // stored again.
  EXPECT_NE(stored, &t);
  EXPECT_EQ(stored->GetInt64(ttvHandle), LocalNowFT());
  char hex[24];
  // The handle text is the stamp as 16 upper-case hex digits with leading zeros; with the
  // terminator that takes 17 of the 24 bytes.
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(LocalNowFT()));
  EXPECT_EQ(stored->Handle(), Utf8ToUtf16(hex));
  EXPECT_TRUE(stored->CanEdit && stored->CanExec);

  t.SetDescription(u"changed");
  // Storing t again changes the existing event in place, so pointers to the stored event stay
  // valid and the count does not grow.
  EXPECT_EQ(list->UpdateEvent(&t), stored);
  EXPECT_EQ(stored->Description(), u"changed");
  const int count = list->EventCount();
  list->DeleteEvent(stored);
  EXPECT_EQ(list->EventCount(), count - 1);
  // The first list is still open here, so the deletion must have reached the file at once and not
  // only on closing.
  auto again = Open();
  EXPECT_EQ(again->EventCount(), count - 1);
}

// Two programs that start together on a folder without an events file both
// write to it: neither takes the file the other is making for a damaged one
// (and moves it aside), so every event a list stored is in the file.
TEST_F(EventsFileTest, TwoListsStartingTogetherWithoutAFileLoseNoStoredEvent) {
  const std::string folder = fDir + "/together";
  std::filesystem::create_directory(folder);
  const std::u16string file = Utf8ToUtf16(folder + "/") + GetEventsCfgFileName();
  two_writers::RunRounds(
      folder, 200,
      [&](int Child) {
        std::vector<std::string> acknowledged;
        auto list = Open(file);
        for (int i = 0; i < 3; ++i) {
          // The child number keeps the texts of the two writers apart, for instance "event 1.0"
          // for the first event of child 1.
          const std::string key = "event " + std::to_string(Child) + "." + std::to_string(i);
          TTimeTemplate t;
          t.SetDescription(Utf8ToUtf16(key));
          TTimeTemplate *stored = list->UpdateEvent(&t);
          // Only an event that was stored, has an id and is not still waiting to be written counts
          // as acknowledged; any other may be absent from the file without being a loss.
          if (stored != nullptr && stored->StoredID != DCS_NO_ID && !list->IsUnwritten(stored))
            acknowledged.push_back(key);
        }
        return acknowledged;
      },
      [&] {
        std::set<std::string> held;
        // Reads with the plain store so that the check itself adds no system event. The set may
        // hold more than the acknowledged texts, since descriptions of system events land in it
        // too.
        auto plain = CreateDCStorage<TPlainEvents>(file);
        for (int i = 0; i < plain->StoredItemCount(); ++i)
          if (auto *t = dynamic_cast<TTimeTemplate *>(plain->GetStoredItem(i)))
            held.insert(Utf16ToUtf8(t->Description()));
        return held;
      });
}

TEST_F(EventsFileTest, ImportingTheSameFileTwiceAddsNothing) {
  const std::u16string other = Utf8ToUtf16(fDir + "/other.EFG");
  const std::u16string copy = Utf8ToUtf16(fDir + "/copy.EFG");
  {
    auto source = CreateDCStorage<TPlainEvents>(other);
    TTimeTemplate a, b;
    a.SetName(u"Dentist");
    a.SetInt64(ttvHandle, 1001);
    b.SetName(u"Review");
    b.SetInt64(ttvHandle, 1002);
    source->UpdateItem(&a);
    source->UpdateItem(&b);
  }
  // The copy must be made before the first import, because importing deletes the file it has read.
  std::filesystem::copy_file(Utf16ToUtf8(other), Utf16ToUtf8(copy));
  auto list = Open();
  SetGlobalEventList(list.get());
  // Counts the system events the list made on opening, so the checks below measure only what the
  // imports add.
  const int before = list->EventCount();
  ImportEventsFile(other);
  EXPECT_EQ(list->EventCount(), before + 2);
  ImportEventsFile(copy);
  // The copy brings the same handles 1001 and 1002 again, so the count stays at two more than
  // before, and the copy is deleted all the same.
  EXPECT_EQ(list->EventCount(), before + 2);
  EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(other)));
  EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(copy)));
}

TEST_F(EventsFileTest, AccessRulesDecideWhoSeesAnEvent) {
  fAccounts.push_back(std::make_unique<TFakeAccount>(u"boss", u"boss", false));
  fAccounts.push_back(std::make_unique<TFakeAccount>(u"clerk", u"clerk", true));
  fAccounts.push_back(std::make_unique<TFakeAccount>(u"temp", u"temp", true));
  fGroups.push_back({u"office", u"office", {fAccounts[2].get()}});
  {
    auto plain = CreateDCStorage<TPlainEvents>(FilePath());
    auto event = [&](const char16_t *Name, int Mode, const std::u16string &Access) {
      TTimeTemplate t;
      t.SetName(Name);
      t.SetInt(77, Mode);
      t.SetWStr(78, Access);
      // All three events share the handle 5 and yet all load, so equal handles in one file do not
      // merge ordinary events.
      t.SetInt64(ttvHandle, 5);
      plain->UpdateItem(&t);
    };
    auto entry = [](const std::u16string &Text) { return Utf8ToUtf16(ScramblePassword(Text, false)); };
    event(u"open", 0, u"");
    event(u"admins", 1, u"");
    // Entries are scrambled one by one and joined by character 1. In the results below the digit 3
    // gives run and edit and 1 gives run only; the backslash marks a group, and the unknown
    // "nobody" has no effect.
    event(u"listed", 2, entry(u"3clerk") + u"\x01" + entry(u"1\\office") + u"\x01" + entry(u"3nobody"));
  }
  // Logs on before opening, because the list shows the events of the account logged on at that
  // time. Answers each name with +x for run and +e for edit.
  auto visible = [&](const std::u16string &Login) {
    ResetLoginForTest();
    LogOn(Login);
    auto list = Open();
    std::u16string names;
    for (int i = 0; i < list->EventCount(); ++i) {
      TTimeTemplate *e = list->GetEvent(i);
      // Every opened list has its own re-send event, which would otherwise turn up in the compared
      // text.
      if (e->GetInt(ttvSystemEventId) != 0) continue;
      names += e->Name() + (e->CanExec ? u"+x" : u"") + (e->CanEdit ? u"+e" : u"") + u" ";
    }
    return Utf16ToUtf8(names);
  };
  // The boss is not in the access list of "listed" and so may edit that event but not run it. The
  // clerk gets both rights by name, and temp gets run through the group office.
  EXPECT_EQ(visible(u"boss"), "open+x+e admins+x+e listed+e ");
  EXPECT_EQ(visible(u"clerk"), "open+x+e listed+x+e ");
  EXPECT_EQ(visible(u"temp"), "open+x+e listed+x ");
}

TEST_F(EventsFileTest, CategoriesOfAnEvent) {
  auto list = Open();
  // Must come before AddCategory, which writes a new category to the global events file.
  SetGlobalEventList(list.get());
  TEventCategory work, home;
  work.SetWStr(2, u"work");
  work.SetDword(3, 0x0000FF);
  work.SetInt(5, 2);
  home.SetWStr(2, u"home");
  home.SetDword(3, 0x00FF00);
  home.SetInt(5, 1);
  EXPECT_TRUE(EventCategories().AddCategory(&work));
  EXPECT_TRUE(EventCategories().AddCategory(&home));
  EXPECT_FALSE(EventCategories().AddCategory(&home));
  ASSERT_NE(EventCategories().FindCategory(u"WORK"), nullptr);

  TTimeTemplate t;
  // Spaces around the handles are ignored, and "gone" names no category, so two of the three
  // entries are found.
  t.SetWStr(ttvGroups, u"home, gone ,work");
  const std::vector<TEventCategory *> groups = t.GetGroupList();
  ASSERT_EQ(groups.size(), 2u);
  t.UpdateColors();
  // The colour is that of work, weight 2, although home with weight 1 stands first in the text.
  EXPECT_EQ(t.TextColor(), 0x0000FFu);
  const std::vector<TEventCategory *> none;
  // An empty list removes the known categories but keeps handles that match none, here "gone". A
  // null pointer, used further down, clears the whole value.
  t.SetGroupList(&none);
  EXPECT_EQ(t.GetWStr(ttvGroups), u"gone");
  const std::vector<TEventCategory *> one{EventCategories().FindCategory(u"home")};
  t.SetGroupList(&one);
  EXPECT_EQ(t.GetWStr(ttvGroups), u"gone,home");
  t.SetGroupList(nullptr);
  EXPECT_EQ(t.GetWStr(ttvGroups), u"");

  // The categories were written to the file and come back with it.
  SetGlobalEventList(nullptr);
  list.reset();
  auto again = Open();
  EXPECT_NE(EventCategories().FindCategory(u"work"), nullptr);
}

}  // namespace

namespace {

// A base that holds only the message <kept@x>.
class TOneMessageBase : public TFakeFolderBase {
public:
  using TFakeFolderBase::TFakeFolderBase;
  // The id arrives in angle brackets although the links below carry it without them. Index 0 means
  // found and -1 means not there.
  std::int32_t FindMsgID(const std::string &ID) override { return ID == "<kept@x>" ? 0 : -1; }
};

TEST_F(EventsFileTest, TheReSendEventKeepsOnlyLinksOfMessagesStillThere) {
  auto root = std::make_unique<TUser>();
  root->AfterConstruction();
  root->XList = std::make_unique<std::vector<TObject *>>();
  RootUser() = root.get();
  auto home = NewUser(u"Home");
  UsersList() = {home.get()};
  home->FillStdFolders();
  TFakeFolderStore store;
  store.Create = [](TMailFolder *F) -> std::unique_ptr<TFolderBase> {
    return std::make_unique<TOneMessageBase>(F, [](TMailFolder *, std::int32_t, TStoredMessageRead &R) {
      R.Stream = std::make_unique<TMemoryStream>(std::string("Subject: kept\r\n\r\nbody\r\n"));
      return true;
    });
  };
  auto list = Open();
  const std::u16string kept = u"msgid:kept@x?folder=%5C%5CHome%5COutbox";
  const std::u16string gone = u"msgid:gone@x?folder=%5C%5CHome%5COutbox";
  // The escaped folder is \\Nobody\Outbox, a user that does not exist, so this link fails on its
  // folder although the message id is a known one.
  const std::u16string nowhere = u"msgid:kept@x?folder=%5C%5CNobody%5COutbox";
  const std::vector<std::u16string> pending =
      list->AddMailToReSendTask(gone + u"\r\n" + kept + u"\r\n" + nowhere + u"\r\n" + kept);
  EXPECT_EQ(pending, std::vector<std::u16string>{kept});
  EXPECT_EQ(list->ReSendMailEvent()->LinkDocs(), kept);
  auto again = Open();
  // Read by a second list while the first is open, so the pending links are in the file and not
  // only in memory.
  EXPECT_EQ(again->ReSendMailEvent()->LinkDocs(), kept);
}

// The planner's clean-up at the first window's opening.
class EventsCleanupTest : public EventsFileTest {
protected:
  static std::string Bytes(const std::string &Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static int Count(TEventList &L, const std::u16string &Text) {
    int n = 0;
    for (int i = 0; i < L.EventCount(); ++i) n += L.GetEvent(i)->Description() == Text;
    return n;
  }
  // An event that happens once, Days ago at 09:00.
  static void StoreOnce(TEventList &L, const std::u16string &Text, int Days, bool Enabled = true) {
    TTimeTemplate e;
    e.SetDescription(Text);
    // Counts back from midnight of the current local day, so the distance in days does not depend
    // on the time of day of the frozen clock.
    e.SetStart(DateOfFT(LocalNowFT()) - Days * kFTDay + 9 * kFTHour);
    e.SetEnabled(Enabled);
    L.UpdateEvent(&e);
  }
};

TEST_F(EventsCleanupTest, EnabledEventsPastThePurgeAgeLeaveAndTheBackupHoldsTheFileAsItWas) {
  auto list = Open();
  StoreOnce(*list, u"old", 11);
  StoreOnce(*list, u"disabled", 11, false);
  StoreOnce(*list, u"recent", 9);
  const std::string file = Utf16ToUtf8(FilePath());
  const std::string backup = fDir + "/Events.~EFG";
  { std::ofstream(backup, std::ios::binary) << "older backup"; }
  // Taken before the clean-up; the backup must match these bytes, which proves that it is made
  // before an event is removed.
  const std::string before = Bytes(file);

  std::vector<std::u16string> forgotten;
  // With a purge age of 10 days the enabled event of 11 days ago goes and the one of 9 days ago
  // stays. The callback hears of each purged event while its description can still be read.
  CleanupEventsFile(*list, true, 10, LocalNowFT(), [&](TTimeTemplate *E) { forgotten.push_back(E->Description()); });

  EXPECT_EQ(forgotten, std::vector<std::u16string>{u"old"});
  EXPECT_EQ(Count(*list, u"old"), 0);
  EXPECT_EQ(Count(*list, u"disabled"), 1);
  EXPECT_EQ(Count(*list, u"recent"), 1);
  // The earlier backup is not overwritten but moves on to the name with one more tilde.
  EXPECT_EQ(Bytes(backup + "~"), "older backup");
  EXPECT_EQ(Bytes(backup), before);
  list.reset();
  // The file reopens without the purged event.
  auto again = Open();
  EXPECT_EQ(Count(*again, u"old"), 0);
  EXPECT_EQ(Count(*again, u"recent"), 1);
}

TEST_F(EventsCleanupTest, WithoutPurgeNothingLeavesButTheFileIsStillBackedUp) {
  auto list = Open();
  StoreOnce(*list, u"old", 40);
  // At 40 days the event is well past the age of 10, so only the false switch keeps it.
  CleanupEventsFile(*list, false, 10, LocalNowFT());
  EXPECT_EQ(Count(*list, u"old"), 1);
  EXPECT_TRUE(std::filesystem::exists(fDir + "/Events.~EFG"));
}

}  // namespace
