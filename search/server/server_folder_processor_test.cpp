// The finder's search of IMAP folders against a private Dovecot: folders
// never opened are searched on the server, their hits come with the
// records of their envelopes, the date options ask the server for the
// arrival or the message's own date, and a folder whose server cannot be
// asked is named with the reason.

#include "search/server/server_folder_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "imap/imap_msg_change_test_support.h"
#include "model/message_record.h"
#include "platform/utf.h"
#include "search/finder/find_params.h"

#include "filters/engine/dovecot_search_test_support.h"

namespace {

using namespace imap_change_test;

// What the finder window would take: the found records (counted) and the
// folders searched only locally.
class TFoundUpdater : public TFindMsgUpdater {
public:
  ~TFoundUpdater() override {
    for (TMailMessage *M : Found) M->DecUse();
  }
  void AddMessage(TMailMessage *M) override {
    std::lock_guard g(fLock);
    M->IncUse();
    Found.push_back(M);
  }
  bool CheckStop() override { return false; }
  void FolderNotSearchedOnServer(TMailFolder *F, const std::u16string &Why) override {
    std::lock_guard g(fLock);
    LocalOnly.push_back({F, Why});
  }
  // The subjects found, sorted.
  std::vector<std::string> Subjects() {
    std::vector<std::string> r;
    for (TMailMessage *M : Found) r.push_back(Utf16ToUtf8(M->SubjW()));
    std::sort(r.begin(), r.end());
    return r;
  }
  std::vector<TMailMessage *> Found;
  std::vector<std::pair<TMailFolder *, std::u16string>> LocalOnly;

private:
  std::mutex fLock;
};

std::string Mail(const std::string &From, const std::string &Subject, const std::string &Date,
                 const std::string &Body) {
  return "From: " + From + "\r\nTo: tester@pellam.test\r\nSubject: " + Subject + "\r\nDate: " + Date +
         "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(Subject)) + "@pellam.test>\r\n\r\n" + Body +
         "\r\n";
}

TSystemTime Day(int Y, int M, int D) {
  TSystemTime t;
  t.wYear = static_cast<std::uint16_t>(Y);
  t.wMonth = static_cast<std::uint16_t>(M);
  t.wDay = static_cast<std::uint16_t>(D);
  return t;
}

class ServerFolderFinder : public ImapChangeDovecot {
public:
  void SetUp() override {
    ImapChangeDovecot::SetUp();
    if (IsSkipped()) return;
    StartAccount({});
  }
  // Stores the message in Mailbox with the arrival date given (Unix seconds),
  // as another program of the account would.
  void Append(const std::string &Mailbox, const std::string &Raw, std::int64_t Arrived) {
    TImapClient c;
    ASSERT_TRUE(c.Connect(Dovecot->Port));
    bool ok = false;
    c.Command({"LOGIN tester secret"}, ok);
    ASSERT_TRUE(ok) << c.LastError;
    c.Command({"APPEND " + Mailbox + " () \"" + ImapDateTime(Arrived) + "\" {" + std::to_string(Raw.size()) + "}", Raw},
              ok);
    ASSERT_TRUE(ok) << c.LastError;
  }
  // Runs the finder's server processor over the folders, as the search holder
  // does on its task thread.
  void Search(TFoundUpdater &Updater, const std::vector<TMailFolder *> &Folders, std::uint32_t Scope,
              const std::u16string &Text, TSystemTime Before = {}, TSystemTime After = {}) {
    auto *p = new TFindMsgParams();
    p->IncRef();
    p->fScope = Scope | (Text.empty() ? 0 : findscope::TextPresent);
    p->fText = Text;
    p->fDTBeforeST = Before;
    p->fDTAfterST = After;
    {
      TServerFolderFinderProcessor proc(nullptr, p, &Updater);
      for (TMailFolder *F : Folders) EXPECT_TRUE(proc.AddFolder(F));
      proc.MainAction();
    }
    p->DecRef();
  }
};

// The processor kinds choose the server's for an IMAP folder, ahead of the local one.
TEST_F(ServerFolderFinder, AnImapFolderGoesToTheServerProcessor) {
  TMailFolder *F = Folder(u"INBOX");
  ASSERT_NE(F, nullptr);
  const TFinderProcessorClass *best = nullptr;
  int weight = -1;
  for (const TFinderProcessorClass &C : FinderFolderProcessors())
    if (C.ProcessesFolder(F) && C.ProcessingWeight(F) > weight) {
      best = &C;
      weight = C.ProcessingWeight(F);
    }
  ASSERT_NE(best, nullptr);
  auto *p = new TFindMsgParams();
  p->IncRef();
  std::unique_ptr<TFinderFolderProcessor> made = best->Create(nullptr, p, nullptr);
  EXPECT_NE(dynamic_cast<TServerFolderFinderProcessor *>(made.get()), nullptr);
  made.reset();
  p->DecRef();
}

// A folder never opened holds no record: the texts and senders are the
// server's to test, and every hit comes with its envelope's subject and sender.
TEST_F(ServerFolderFinder, FindsEveryTextAndSenderHitInAFolderNeverOpened) {
  ASSERT_TRUE(Doveadm2({"mailbox", "create", "Projects"}));
  const std::string date = "Tue, 01 Dec 2026 10:00:00 +0000";
  SaveOnServer("Projects", Mail("Ann Lee <ann@example.org>", "Zebra sighting", date, "A zebra crossed the road."));
  SaveOnServer("Projects", Mail("bob@example.com", "Weekly notes", date, "Of zebra and lion."));
  SaveOnServer("Projects", Mail("ann@example.org", "Lunch", date, "No stripes here."));
  SaveOnServer("Projects", Mail("carl@example.net", "Trip", date, "We saw a ZEBRA."));
  SaveOnServer("Projects", Mail("dan@example.org", "=?UTF-8?Q?Caf=C3=A9_plans?=", date, "Coffee."));
  TMailFolder *F = Folder(u"Projects");
  ASSERT_NE(F, nullptr);
  struct TCase {
    const char16_t *Text;
    std::vector<std::string> Subjects;
  } cases[] = {
      {u"&\r\n00:zebra", {"Trip", "Weekly notes", "Zebra sighting"}},
      {u"&\r\n10:ann", {"Lunch", "Zebra sighting"}},
      {u"|\r\n10:carl\r\n30:lunch", {"Lunch", "Trip"}},
      {u"&\r\n00:zebra\r\n10:ann", {"Zebra sighting"}},
      // A text beyond ASCII goes to the server as a literal.
      {u"&\r\n30:caf\u00e9", {"Caf\xc3\xa9 plans"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    TFoundUpdater found;
    found.IncUse();
    Search(found, {F}, 0, c.Text);
    EXPECT_EQ(found.Subjects(), c.Subjects) << Trace();
    EXPECT_TRUE(found.LocalOnly.empty());
    for (TMailMessage *M : found.Found)
      if (Utf16ToUtf8(M->SubjW()) == "Zebra sighting") {
        EXPECT_EQ(Utf16ToUtf8(M->FromName()), "Ann Lee");
      }
  }
  EXPECT_FALSE(Sent("UID SEARCH", "TImapServerSearchTask").empty()) << Trace();
}

// Each message was written months before or after it arrived: the arrival
// options ask the server for its internal date, the message-date option for
// the Date: header, and each finds the message the other leaves.
TEST_F(ServerFolderFinder, TheDateOptionsAskForTheArrivalOrTheMessagesOwnDate) {
  ASSERT_TRUE(Doveadm2({"mailbox", "create", "Dated"}));
  // 1 March and 20 June 2026, 09:00 UTC.
  constexpr std::int64_t march = 1772355600, june = 1781946000;
  Append("Dated", Mail("ann@example.org", "written early", Rfc822Date(march), "early"), june);
  Append("Dated", Mail("bob@example.org", "written late", Rfc822Date(june), "late"), march);
  TMailFolder *F = Folder(u"Dated");
  ASSERT_NE(F, nullptr);
  using namespace findscope;
  struct TCase {
    std::uint32_t Scope;
    const char *Key;
    std::vector<std::string> Subjects;
  } cases[] = {
      {ReceivedBefore, "BEFORE", {"written late"}},
      {ReceivedAfter, "SINCE", {"written early"}},
      {ReceivedBefore | ByMessageDate, "SENTBEFORE", {"written early"}},
      {ReceivedAfter | ByMessageDate, "SENTSINCE", {"written late"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Key);
    TFoundUpdater found;
    found.IncUse();
    Search(found, {F}, c.Scope, u"", Day(2026, 4, 15), Day(2026, 4, 15));
    EXPECT_EQ(found.Subjects(), c.Subjects) << Trace();
    const std::vector<std::string> sent = Sent("UID SEARCH", "TImapServerSearchTask");
    ASSERT_FALSE(sent.empty()) << Trace();
    EXPECT_EQ(sent.back(), std::string("UID SEARCH ") + c.Key + " 15-Apr-2026");
  }
}

// A folder the server does not have is named with the reason, and the
// folders beside it are searched on the server all the same.
TEST_F(ServerFolderFinder, AFolderTheServerRefusesIsNamed) {
  SaveOnServer("INBOX", Mail("ann@example.org", "Zebra news", "Tue, 01 Dec 2026 10:00:00 +0000", "zebra"));
  TMailFolder *Gone = Folder(u"Gone");
  TMailFolder *Inbox = Folder(u"INBOX");
  ASSERT_NE(Gone, nullptr);
  ASSERT_NE(Inbox, nullptr);
  TFoundUpdater found;
  found.IncUse();
  Search(found, {Gone, Inbox}, 0, u"&\r\n00:zebra");
  EXPECT_EQ(found.Subjects(), std::vector<std::string>{"Zebra news"}) << Trace();
  ASSERT_EQ(found.LocalOnly.size(), 1u) << Trace();
  EXPECT_EQ(found.LocalOnly[0].first, Gone);
  EXPECT_EQ(found.LocalOnly[0].second, GetLngString(5322));
}

// An account that may not go online by itself is searched in its local copy,
// and the finder hears that the server was not asked.
TEST_F(ServerFolderFinder, AnAccountThatStaysOfflineIsSearchedLocally) {
  // Only the user's own connect command takes the account online.
  User->SetInt(accv::ImapConnectMode, 4);
  TMailFolder *Inbox = Folder(u"INBOX");
  ASSERT_NE(Inbox, nullptr);
  StoreLocal(Inbox, {{0, Mail("ann@example.org", "Held zebra", "Tue, 01 Dec 2026 10:00:00 +0000", "zebra")},
                     {0, Mail("bob@example.org", "Held lion", "Tue, 01 Dec 2026 10:00:00 +0000", "lion")}});
  TFoundUpdater found;
  found.IncUse();
  Search(found, {Inbox}, 0, u"&\r\n00:zebra");
  EXPECT_EQ(found.Subjects(), std::vector<std::string>{"Held zebra"});
  ASSERT_EQ(found.LocalOnly.size(), 1u);
  EXPECT_EQ(found.LocalOnly[0].second, GetLngString(5317));
  EXPECT_TRUE(Sent("UID SEARCH").empty()) << Trace();
}

}  // namespace
