// The automatic message makers over a real message base: the folder's
// "store" action is a small action over TUnixMsgBase::StoreMsgExMemo, and the
// main window is a recording target.

#include "model/auto_makers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_maker.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/msg_actions.h"
#include "msgbase/base_test_support.h"
#include "msgbase/store_action_test_support.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "msgformat/mail_services.h"
#include "msgformat/message_parser.h"
#include "tests/support/peer_tool.h"

namespace {

// The base file of the folder being stored into, set by the fixture.
std::u16string gBaseFile;

// One message sent to the main window. For WM_AUTOMAKER_OPEN_EDITOR, Folder and Index come from
// the request object; for others Index holds the L value and Folder stays null.
struct TPosted {
  std::uint32_t Msg;
  std::uintptr_t W;
  TMailFolder *Folder;
  std::int32_t Index;
};

// Every folder maps to the one base file, so Stored() sees a made message whichever folder it goes
// to. The services, the folder store and the users list are shared by the whole process, so SetUp
// saves them and TearDown puts them back.
class AutoMakers : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    gBaseFile = fBase;
    RegisterTestStoreAction();
    TestStoreTarget() = [](TMailFolder *) { return gBaseFile; };
    // The made messages are stored through the folders' sessions, every folder over the one base.
    SavedBaseName = MsgBaseFileNameOfFolder();
    MsgBaseFileNameOfFolder() = [](TMailFolder *) { return gBaseFile; };
    // Answers the former store, which TearDown sets again.
    SavedStore = SetFolderStore(nullptr);
    InstallUnixFolderStore();
    SavedMain = MainWindowServices();
    SavedAuto = AutoMakerServices();
    MainWindowServices().MainWindowExists = [] { return true; };
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
      TPosted P{Msg, W, nullptr, -1};
      if (Msg == WM_AUTOMAKER_OPEN_EDITOR) {
        // The request is a heap object whose address travels in L. The receiver owns it, so the
        // unique_ptr frees it once its fields are copied.
        std::unique_ptr<TMsgEditOpenExisting> O(reinterpret_cast<TMsgEditOpenExisting *>(L));
        P.Folder = O->Folder;
        P.Index = O->Index;
      } else {
        P.Index = static_cast<std::int32_t>(L);
      }
      Posted.push_back(P);
    };
    User = std::make_unique<TUser>();
    User->AfterConstruction();
    User->SetName(u"Me");
    Outbox = std::make_unique<TMailFolder>();
    Outbox->AfterConstruction();
    Outbox->SetData(User.get(), nullptr, u"Outbox");
    User->Outbox = Outbox.get();
    SavedUsers = UsersList();
    // User stands second so that its position is 1; a send request that wrongly gave position 0
    // would then be noticed.
    UsersList() = {Other.get(), User.get()};
    Watcher = RegisterEventWatcher(nullptr, nullptr, 0, nullptr, 0, 0, 4);
  }
  void TearDown() override {
    if (Watcher) UnregisterEventWatcher(Watcher.get());
    // Outbox is declared after User and so destroyed before it; the account must not keep the
    // pointer.
    User->Outbox = nullptr;
    UsersList() = SavedUsers;
    MainWindowServices() = SavedMain;
    AutoMakerServices() = SavedAuto;
    TestStoreTarget() = nullptr;
    SetFolderStore(SavedStore);
    MsgBaseFileNameOfFolder() = SavedBaseName;
    MsgBaseFolderTest::TearDown();
  }

  // The messages of the base: flags and text.
  std::vector<std::pair<std::uint32_t, std::string>> Stored() {
    std::vector<std::pair<std::uint32_t, std::string>> R;
    TUnixMsgBase MB(fBase);
    if (!MB.BeginRead()) return R;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      std::string P;
      MB.ReadMessage(i, P);
      // Kept in base order, so a position in the result can be compared with the Index of an open
      // request.
      R.push_back({MB.GetMsgFlags(i), P});
    }
    MB.EndRead();
    return R;
  }
  // A maker without an original message: text and recipient come only from what the test sets.
  std::unique_ptr<TMsgAutoMaker> NewMessage() {
    return std::make_unique<TMsgAutoMaker>(std::make_unique<TMsgMakerEmptySource>(User.get(), nullptr));
  }

  TMainWindowServices SavedMain;
  TAutoMakerServices SavedAuto;
  std::function<std::u16string(TMailFolder *)> SavedBaseName;
  TFolderStore *SavedStore = nullptr;
  std::vector<TUser *> SavedUsers;
  std::unique_ptr<TUser> User, Other = std::make_unique<TUser>();
  std::unique_ptr<TMailFolder> Outbox;
  std::vector<TPosted> Posted;
  std::unique_ptr<TEventWatcher> Watcher;
};

TEST_F(AutoMakers, SendStoresInTheOutboxAndAsksToSendWithTheAccountPosition) {
  auto T = NewMessage();
  T->SetTemplate(u"Hello there");
  T->SetRecipient(u"bob@example.com");
  T->SetAfterMake(amaSend);
  T->_Execute();
  const auto S = Stored();
  ASSERT_EQ(S.size(), 1u);
  EXPECT_EQ(S[0].first & (amflag::Parked | amflag::Delayed), 0u);
  EXPECT_NE(S[0].second.find("bob@example.com"), std::string::npos);
  ASSERT_EQ(Posted.size(), 1u);
  EXPECT_EQ(Posted[0].Msg, WM_AUTOMAKER_SEND_NOW);
  EXPECT_EQ(Posted[0].W, 1u);
  EXPECT_EQ(Posted[0].Index, 0);

  // The checks above have run by now; without python3 only the reading by an independent mail
  // parser is left out.
  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const char *Script = R"(
import sys, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.compat32)
print(m["To"], m.get_content_type(), m.get_payload(decode=True).decode().strip())
)";
  std::string Py;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", Script}, Py, {}, S[0].second));
  EXPECT_EQ(Py, "bob@example.com text/plain Hello there\n");
}

// A made message is sent, or opened in the editor, only once its folder
// holds it on the disk: with a base that cannot be synced neither is asked.
TEST_F(AutoMakers, AMessageItsFolderCannotKeepIsNeitherSentNorOpened) {
  for (const TMsgAutoMakerAction action : {amaSend, amaEdit}) {
    SCOPED_TRACE(action == amaSend ? "send" : "edit");
    auto T = NewMessage();
    T->SetTemplate(u"Hello there");
    T->SetRecipient(u"bob@example.com");
    T->SetAfterMake(action);
    // The hook answers an error number for each file step: EIO makes the sync fail, and 0 lets the
    // other steps go on, so the failure comes at the point where the message should reach the
    // disk.
    SetFileFaultHook([](TFileFault Kind, const std::u16string &) { return Kind == TFileFault::FileSync ? EIO : 0; });
    T->_Execute();
    // Cleared at once so that the fault cannot reach the next round or another test.
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(Posted.empty());
  }
}

TEST_F(AutoMakers, MissingRecipientGivesADraftAndTheFilterEvent) {
  TMemoryStream Raw(std::string("From: ann@example.com\r\nTo: me@example.com\r\nSubject: plans\r\n\r\nLet us meet.\r\n"));
  // The recipient is two blanks, which count as none. Although fsoSend asks for sending, the
  // forwarded message is stored as a parked draft and the main window is asked for nothing.
  TMsgAutoMaker::LaunchFromFilterW(std::make_unique<TFwdMsgMaker>(std::make_unique<TMsgMakerStreamSource>(&Raw, User.get())),
                                   u"", u"  ", fsoSend, true, true);
  const auto S = Stored();
  ASSERT_EQ(S.size(), 1u);
  EXPECT_EQ(S[0].first & amflag::Parked, amflag::Parked);
  EXPECT_TRUE(Posted.empty());
  bool seen = false;
  // Each event taken must be released, so the loop runs to the end and does not stop at the first
  // match.
  for (TLogEvent *E : Watcher->TakeEvents()) {
    seen = seen || (E->FEventID == 6 && E->FEventCategory == 4);
    E->Release();
  }
  EXPECT_TRUE(seen);
}

// A reply takes its recipient from the From line of the original, so an empty recipient is no
// obstacle here, unlike for the forward above: nothing is parked and the send request goes out.
TEST_F(AutoMakers, ReplyWithoutRecipientIsMadeAsUsual) {
  TMemoryStream Raw(std::string("From: ann@example.com\r\nTo: me@example.com\r\nSubject: plans\r\n"
                                "Message-ID: <o2@example.com>\r\n\r\nLet us meet.\r\n"));
  TMsgAutoMaker::LaunchFromFilterW(
      std::make_unique<TAutoReplyMaker>(std::make_unique<TMsgMakerStreamSource>(&Raw, User.get())), u"Fine.", u"",
      fsoSend, false, true);
  const auto S = Stored();
  ASSERT_EQ(S.size(), 1u);
  EXPECT_EQ(S[0].first & amflag::Parked, 0u);
  EXPECT_NE(S[0].second.find("ann@example.com"), std::string::npos);
  // This identifier occurs only in the original, so finding it shows that the reply refers to that
  // message.
  EXPECT_NE(S[0].second.find("<o2@example.com>"), std::string::npos);
  ASSERT_EQ(Posted.size(), 1u);
  EXPECT_EQ(Posted[0].Msg, WM_AUTOMAKER_SEND_NOW);
}

TEST_F(AutoMakers, RedirectKeepsTheOriginalAndSendsItToTheNewAddress) {
  TMemoryStream Raw(std::string("From: ann@example.com\r\nTo: me@example.com\r\nSubject: plans\r\n"
                                "Message-ID: <o1@example.com>\r\n\r\nLet us meet.\r\n"));
  // No template is set, so the text found below can only come from the original.
  auto T = std::make_unique<TAutoRedirectMaker>(std::make_unique<TMsgMakerStreamSource>(&Raw, User.get()));
  T->SetRecipient(u"carol@example.com");
  T->SetAfterMake(amaSend);
  T->_Execute();
  const auto S = Stored();
  ASSERT_EQ(S.size(), 1u);
  EXPECT_NE(S[0].second.find("carol@example.com"), std::string::npos);
  EXPECT_NE(S[0].second.find("Let us meet."), std::string::npos);
  ASSERT_EQ(Posted.size(), 1u);
  EXPECT_EQ(Posted[0].Msg, WM_AUTOMAKER_SEND_NOW);
}

TEST_F(AutoMakers, CopyWithoutAttachmentsGoesToItsFolder) {
  TMemoryStream Raw(std::string(
      "From: ann@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nkeep me\r\n"
      "--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\nAAECAwQ=\r\n--B--\r\n"));
  auto T = std::make_unique<TAutoStripAttachmentsMaker>(std::make_unique<TMsgMakerStreamSource>(&Raw, User.get()));
  T->SetOutputFolder(Outbox.get());
  T->MarkRead = true;
  T->SetAfterMake(amaSend);
  T->_Execute();
  const auto S = Stored();
  ASSERT_EQ(S.size(), 1u);
  EXPECT_EQ(S[0].first & amflag::Read, amflag::Read);
  EXPECT_NE(S[0].second.find("keep me"), std::string::npos);
  // Looks for the attachment's encoded content, which shows that the data itself is gone and not
  // just its name.
  EXPECT_EQ(S[0].second.find("AAECAwQ="), std::string::npos);
}

TEST_F(AutoMakers, DelayedMessageIsAParkedDraftAndNeverSent) {
  for (TMsgAutoMakerAction A : {amaSend, amaEdit}) {
    auto T = NewMessage();
    T->SetTemplate(u"later");
    T->SetRecipient(u"bob@example.com");
    T->SetDelay(u"2030-01-01 10:00");
    T->SetAfterMake(A);
    T->_Execute();
  }
  const auto S = Stored();
  ASSERT_EQ(S.size(), 2u);
  // Both bits of the mask must be set, so the result is compared with the whole mask and not with
  // zero.
  for (auto &M : S) EXPECT_EQ(M.first & 0x8008u, 0x8008u);
  // Two makers ran but one request came: the amaSend round posts nothing, and the amaEdit round
  // asks for the editor with Index 1, its message being the second in the base.
  ASSERT_EQ(Posted.size(), 1u);
  EXPECT_EQ(Posted[0].Msg, WM_AUTOMAKER_OPEN_EDITOR);
  EXPECT_EQ(Posted[0].Index, 1);
}

TEST_F(AutoMakers, EditStoresAndAsksToOpenTheStoredMessage) {
  auto T = NewMessage();
  T->SetTemplate(u"draft text");
  // No recipient is set, and none is needed for editing. The message is stored first because the
  // open request names it by folder and index.
  T->SetAfterMake(amaEdit);
  T->_Execute();
  const auto S = Stored();
  ASSERT_EQ(S.size(), 1u);
  EXPECT_EQ(S[0].first & amflag::Parked, amflag::Parked);
  ASSERT_EQ(Posted.size(), 1u);
  EXPECT_EQ(Posted[0].Msg, WM_AUTOMAKER_OPEN_EDITOR);
  // No output folder was set, so the message went to the account's Outbox.
  EXPECT_EQ(Posted[0].Folder, Outbox.get());
  EXPECT_EQ(Posted[0].Index, 0);
}

TEST_F(AutoMakers, FormattedCopyAttachesEveryOriginalAttachment) {
  const std::string Original =
      "From: ann@example.com\r\nTo: me@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nsee files\r\n"
      "--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\nAAECAwQ=\r\n"
      "--B\r\nContent-Type: text/csv; name=\"b.csv\"\r\nContent-Disposition: attachment; filename=\"b.csv\"\r\n\r\n"
      "x,y\r\n--B--\r\n";
  // Declared before the maker, whose source is given its address, so the stream outlives the
  // maker.
  TMemoryStream Raw(Original);
  auto T = std::make_unique<TFormattedMaker>(std::make_unique<TMsgMakerStreamSource>(&Raw, User.get()));
  T->AttachOriginalFiles = true;
  T->MarkFlagged = true;
  T->SetOutputFolder(Outbox.get());
  T->SetTemplate(u"formatted");
  T->SetAfterMake(amaQueue);
  T->_Execute();
  const auto S = Stored();
  ASSERT_EQ(S.size(), 1u);
  EXPECT_EQ(S[0].first & amflag::Flagged, amflag::Flagged);
  // Queueing leaves the message in its folder and asks the main window for nothing.
  EXPECT_TRUE(Posted.empty());

  if (!peer_tool::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const char *Script = R"(
import sys, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.compat32)
for p in m.walk():
    if p.get_filename():
        print(p.get_filename(), p.get_payload(decode=True).hex())
)";
  std::string Py;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", Script}, Py, {}, S[0].second));
  // The CR LF before a boundary line belongs to the boundary, so b.csv is just the three bytes of
  // "x,y": 78, 2c, 79.
  EXPECT_EQ(Py, "a.bin 0001020304\nb.csv 782c79\n");
}

}  // namespace

// A message with a large attachment is marked as one that may be split only
// when the maker's option 210 says so, or when the option leaves it to the
// account and the account splits large messages.
TEST_F(AutoMakers, TheSplitOptionOrTheAccountAloneMarksALargeMessageThatMaySplit) {
  std::string attachment;
  // The loop goes by size and not by line count, so the text reaches 300 KB whatever the length of
  // a line.
  for (int line = 0; attachment.size() < 300 * 1024; ++line)
    attachment += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2" + std::to_string(line % 10) +
                  "==\r\n";
  const std::string Original =
      "From: ann@example.com\r\nTo: me@example.com\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nsee file\r\n"
      "--B\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\n" +
      attachment + "--B--\r\n";
  // Each row makes one message from the maker's option and the account's setting, and MaySplit is
  // the expected mark. Option 0, like no container at all, follows the account; 1 says yes and 2
  // says no, whatever the account has. The last row shows that a draft stays unmarked even when
  // both say yes.
  struct TCase {
    const char *Name;
    int Option;  // -1: no option container
    bool AccountSplits;
    TMsgAutoMakerAction After;
    bool MaySplit;
  } cases[] = {
      {"defaults", -1, false, amaQueue, false},
      {"option as the account says, account off", 0, false, amaSend, false},
      {"option as the account says, account on", 0, true, amaQueue, true},
      {"no options, account on", -1, true, amaSendDefault, true},
      {"option always", 1, false, amaQueue, true},
      {"option never, account on", 2, true, amaQueue, false},
      {"a draft, option always", 1, true, amaDraft, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Written in every round, also when false, so that no row inherits the setting of the row
    // before.
    TAccountSettings(*User).Set_SplitLimitSize(c.AccountSplits);
    // The base keeps the messages of earlier rows, so a row expects one more than before and looks
    // at the last.
    const std::size_t before = Stored().size();
    TMemoryStream Raw(Original);
    auto T = std::make_unique<TFormattedMaker>(std::make_unique<TMsgMakerStreamSource>(&Raw, User.get()));
    T->AttachOriginalFiles = true;
    T->SetOutputFolder(Outbox.get());
    T->SetTemplate(u"formatted");
    T->SetAfterMake(c.After);
    // Rows with -1 skip this and run the maker without an option container; for the others
    // CheckOptions must come before Options() is used.
    if (c.Option >= 0) {
      T->CheckOptions();
      T->Options()->SetInt(mmopt::SplitTooLarge, c.Option);
    }
    T->_Execute();
    const auto S = Stored();
    ASSERT_EQ(S.size(), before + 1);
    // Size and attachment flag are checked first, as a message that lost its file could lack the
    // mark for the wrong reason.
    EXPECT_GT(S.back().second.size(), 300u * 1024);
    EXPECT_NE(S.back().first & mmflag::Attach, 0u);
    EXPECT_EQ((S.back().first & kFlagMaySplit) != 0, c.MaySplit);
  }
  // The last row leaves splitting switched on for the account.
  TAccountSettings(*User).Set_SplitLimitSize(false);
}
