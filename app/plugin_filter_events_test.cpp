// A POP3 check against a private Dovecot (tests/peers/dovecot.sh on
// 127.0.0.1) with a test plug-in registered for the filter events: a
// notificator answering 1 before the filters keeps an incoming moving filter
// from acting, and the event after the filters still arrives, with the
// message's plug-in object and the run's state; a plug-in reads the fetched
// messages, their parsed structure among them, and marks them afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "filters/rules/filter_test_support.h"
#include "model/model_services.h"
#include "net/pop3/pop3_test_support.h"
#include "platform/utf.h"
#include "plugins/objects/plx_message.h"
#include "plugins/plx_events.h"
#include "plugins/plx_objects.h"
#include "plugins/plx_test_plugin.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"

namespace {

using namespace pop3_test;

// The plug-in object of a message record as the message objects will make
// it: an interface for the plug-ins and a state word.
std::atomic<int> gStateReads{0};
class TTestMessageIntf : public TPLXMessageIntf {
public:
  TTestMessageIntf() {
    IPLXDataProvider *d = nullptr;
    CreatePLXDataProvider(&d);
    fIntf = TPLXRef<IPLXDataProvider>::Adopt(d);
  }
  IPLXUnknown *PluginInterface() override { return reinterpret_cast<IPLXUnknown *>(fIntf.Get()); }
  bool MessageState(std::uint32_t &State) override {
    ++gStateReads;
    State = 0;
    return true;
  }

private:
  TPLXRef<IPLXDataProvider> fIntf;
};

class PluginFilterEvents : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    ASSERT_TRUE(Plugin.Loaded());
    Plugin.ClearLog();
    fOldCreate = PluginModelServices().CreateMessageIntf;
    PluginModelServices().CreateMessageIntf = [](TMailMessage *) { return std::make_shared<TTestMessageIntf>(); };
  }
  void TearDown() override {
    PLXFreeNotificationLists();
    PluginModelServices().CreateMessageIntf = fOldCreate;
    Pop3Test::TearDown();
  }
  // One POP3 check of the peer's mailbox with APOP, which ends without error.
  void CheckMail(TDovecotPeer &Peer) {
    TAccountSettings(*U).SetAuthMethod(pamApop);
    UsePort(Peer.Pop3Port, 0);
    auto T = Run();
    ASSERT_TRUE(Log.Ended);
    EXPECT_FALSE(T->Error) << EventDump();
  }
  TObjectsPlugin Plugin;
  std::function<std::shared_ptr<IPLXMessage>(TMailMessage *)> fOldCreate;
};

TEST_F(PluginFilterEvents, APlugInThatTakesTheMessageKeepsTheMovingFilterOut) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  TMailFolder *Lists = NewTreeFolder(U, u"Lists");
  AddListMoveFilter(*U, fDir, u"lists", u"Lists");
  if (HasFatalFailure()) return;
  auto takes = TPLXRef<IPLXEventNotificator>::Adopt(Plugin.MakeNotificator(8, 1));
  auto hears = TPLXRef<IPLXEventNotificator>::Adopt(Plugin.MakeNotificator(9, 0));
  ASSERT_EQ(PLXRegisterNotification(PLX_EVENT_BEFORE_FILTER, nullptr, takes.Get()), PLX_S_OK);
  ASSERT_EQ(PLXRegisterNotification(PLX_EVENT_AFTER_FILTER, nullptr, hears.Get()), PLX_S_OK);
  ASSERT_EQ(Peer.Save("From: a@example.org\nTo: tester@example.org\nSubject: [list] one\n"
                      "Message-ID: <e1@example.org>\n\nbody one\n"),
            0);
  ASSERT_EQ(Peer.Save("From: b@example.org\nTo: tester@example.org\nSubject: [list] two\n"
                      "Message-ID: <e2@example.org>\n\nbody two\n"),
            0);
  CheckMail(Peer);
  if (HasFatalFailure()) return;
  // Both stayed where they were stored.
  EXPECT_EQ(Payloads(Inbox).size(), 2u) << EventDump();
  EXPECT_TRUE(Payloads(Lists).empty());
  // Each message: event 8, then event 9 with the message's object, taken
  // by a plug-in, not deleted; its state was read from its object.
  EXPECT_EQ(Plugin.CallLog(), (std::vector<int>{8, 9, 8, 9}));
  EXPECT_EQ(Plugin.AfterFilter(PLX_FILTER_MESSAGE), 1);
  EXPECT_EQ(Plugin.AfterFilter(PLX_FILTER_TAKEN), -1);
  EXPECT_EQ(Plugin.AfterFilter(PLX_FILTER_DELETED), 0);
  EXPECT_EQ(gStateReads.load(), 2);

  AccountFilters(*U).UnloadSorting();
}

TEST_F(PluginFilterEvents, APlugInReadsTheFetchedMessagesAndMarksThemAfterTheCheck) {
  PELLAM_NEED_DOVECOT_POP3();
  PluginModelServices().CreateMessageIntf = NewPLXMessageIntf;
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  auto reads = TPLXRef<IPLXEventNotificator>::Adopt(Plugin.MakeNotificator(8, 0));
  ASSERT_EQ(PLXRegisterNotification(PLX_EVENT_BEFORE_FILTER, nullptr, reads.Get()), PLX_S_OK);
  const std::vector<std::string> subjects = {"plain one", "urgent: call back", "=?utf-8?Q?Gr=C3=BC=C3=9Fe_urgent?=",
                                             "not Urgent"};
  for (std::size_t i = 0; i < subjects.size(); ++i)
    ASSERT_EQ(Peer.Save("From: a@example.org\nTo: tester@example.org\nSubject: " + subjects[i] +
                        "\nMessage-ID: <u" + std::to_string(i) + "@example.org>\n\nbody\n"),
              0);
  CheckMail(Peer);
  if (HasFatalFailure()) return;
  // Read on the check's thread in the order fetched, decoded.
  EXPECT_EQ(Plugin.Subjects(), u"plain one\nurgent: call back\nGr\u00fc\u00dfe urgent\nnot Urgent\n");
  // Marked afterwards on this thread: exactly the two kept ones carry the flag.
  EXPECT_EQ(Plugin.FlagKept(0x40), 2);
  std::vector<std::string> flagged;
  for (TMailMessage *M : Records(Inbox)) {
    if (M->BaseFlags() & 0x40) flagged.push_back(M->GetItem(13));
    M->DecUse();
  }
  std::sort(flagged.begin(), flagged.end());
  EXPECT_EQ(flagged, (std::vector<std::string>{"=?utf-8?Q?Gr=C3=BC=C3=9Fe_urgent?=", "urgent: call back"}));
}

// Thirty test messages, most of them public ones, every fifth one with "urgent" put before its
// subject: the plug-in writes each fetched message's subject, part tree and
// file names as it reads them through the structure objects, which must be
// what Python's email module reads from the Maildir; it marks the urgent ones
// afterwards.
TEST_F(PluginFilterEvents, APlugInReadsThePartTreesOfTheFetchedMessagesAsPythonDoes) {
  PELLAM_NEED_DOVECOT_POP3();
  PluginModelServices().CreateMessageIntf = NewPLXMessageIntf;
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  std::vector<std::filesystem::path> corpus = fixtures::MimeCorpus(PELLAM_TESTDATA_DIR "/mime-messages", "");
  // Left out: the message built to overflow a parser's stack; those Python
  // reads otherwise by its own rules (a header ended at a long line's
  // unfolded rest, the parameters of a type without subtype, a byte order
  // mark before the header); and a message whose whole body is a message,
  // which the parser keeps as one part.
  const std::set<std::string> left = {"stack-overflow.txt", "issue358.txt", "missing-subtype.txt",
                                      "feedback-report.txt", "multipart-digest.txt"};
  std::erase_if(corpus, [&](const std::filesystem::path &P) { return left.count(P.filename().string()) != 0; });
  for (const char *own : {"embedded-message.eml", "rfc2231-disposition.eml", "signed.eml", "utf8-headers.eml"})
    corpus.push_back(std::filesystem::path(PELLAM_TESTDATA_DIR) / "messages" / own);
  ASSERT_GE(corpus.size(), 30u);
  corpus.resize(30);
  std::size_t urgent = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    std::ifstream in(corpus[i], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::erase(text, '\r');
    if (i % 5 == 0) {
      const std::size_t at = text.rfind("Subject:", 0) == 0 ? 0 : text.find("\nSubject:");
      const std::size_t header = text.find("\n\n");
      if (at != std::string::npos && at < header) {
        text.insert(text.find(':', at) + 1, " urgent");
      } else {
        text.insert(0, "Subject: urgent\n");
      }
      ++urgent;
    }
    ASSERT_EQ(Peer.Save(text), 0) << corpus[i];
  }
  // The Maildir as delivered: the check may take the messages off the server.
  const std::filesystem::path delivered = std::filesystem::path(fDir) / "delivered";
  std::filesystem::copy(Peer.Maildir(), delivered, std::filesystem::copy_options::recursive);
  const std::string trees = fDir + "trees.txt";
  ASSERT_EQ(setenv("PELLAM_TEST_PLUGIN_TREES", trees.c_str(), 1), 0);
  auto reads = TPLXRef<IPLXEventNotificator>::Adopt(Plugin.MakeNotificator(8, 0));
  ASSERT_EQ(PLXRegisterNotification(PLX_EVENT_BEFORE_FILTER, nullptr, reads.Get()), PLX_S_OK);
  CheckMail(Peer);
  unsetenv("PELLAM_TEST_PLUGIN_TREES");
  if (HasFatalFailure()) return;

  int code = -1;
  const std::string diff =
      peer_tool::RunTool({"python3", PELLAM_SOURCE_DIR "/tests/plugins/mime_trees.py", delivered.string(), trees}, "",
                         &code, {}, true);
  EXPECT_EQ(code, 0) << diff;
  EXPECT_NE(diff.find(std::to_string(corpus.size()) + " messages alike"), std::string::npos) << diff;

  EXPECT_EQ(Plugin.FlagKept(0x40), static_cast<int>(urgent));
  std::size_t flagged = 0, all = 0;
  for (TMailMessage *M : Records(Inbox)) {
    ++all;
    const bool isUrgent = M->SubjW().find(u"urgent") != std::u16string::npos;
    EXPECT_EQ((M->BaseFlags() & 0x40) != 0, isUrgent) << Utf16ToUtf8(M->SubjW());
    flagged += isUrgent ? 1 : 0;
    M->DecUse();
  }
  EXPECT_EQ(all, corpus.size());
  EXPECT_EQ(flagged, urgent);
}

}  // namespace
