/*
 * Drives the sending and the conversion of messages against a fake MAPI provider library and
 * checks what reached it. A typical test writes a script with the mailbox and the calls that
 * should fail, then either sends raw messages from a local Outbox through a real task or hands one
 * straight to RfcToMapiMessage. The provider lists the messages made, which are parsed into
 * property maps and compared by tag. The fixture changes process-wide settings, so they have to be
 * put back after each test.
 */
#include "connectors/mapi/mapi_send.h"

#include <gtest/gtest.h>

#include <map>

#include "config/workplace_settings.h"
#include "connectors/mapi/mapi_account_kind.h"
#include "connectors/mapi/mapi_task.h"
#include "connectors/mapi/mapi_test_support.h"
#include "connectors/mapi/rfc_to_mapi.h"
#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/content_types.h"
#include "model/account_files.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "net/smtp/msg_editor_services.h"
#include "net/smtp/smtp_test_support.h"
#include "tests/support/saved_state.h"

using namespace mapi_test;

namespace {

// In a MAPI property tag the high 16 bits name the property and the low 16 its type: 0x0037001F is
// property 0x0037 with type 0x001F. Lookups use the whole tag, so the same property stored with
// another type counts as absent.
constexpr std::uint32_t kSubjectW = 0x0037001F, kBodyA = 0x1000001E, kBodyHtmlA = 0x1013001E,
                        kEditorFormat = 0x59090003, kPriority = 0x00260003, kSentMailId = 0x0E0A0102,
                        kDeleteAfterSubmit = 0x0E01000B, kReplyNames = 0x0050001F, kReplyEntries = 0x004F0102,
                        kReportName = 0x003A001F, kDeliveryReport = 0x0023000B, kReportEntry = 0x00450102,
                        kReadReceipt = 0x0029000B, kReadReceiptEntry = 0x00460102, kMimeTag = 0x370E001F,
                        kLongFileName = 0x3707001F, kExtension = 0x3703001F, kAttachData = 0x37010102,
                        kAttachMethod = 0x37050003, kMessageId = 0x1035001E, kRecipientType = 0x0C150003,
                        kEmail = 0x3003001F, kDisplayName = 0x3001001F, kEntryId = 0x0FFF0102,
                        kSenderName = 0x0C1A001F, kSenderEmail = 0x0C1F001F, kSenderEntry = 0x0C190102;

// Turns \x and two hex digits back into one byte. For \x41b the digits 41 give A; the added 3 and
// the loop's own step pass the four characters, and b is copied as it is.
std::string Unescape(const std::string &V) {
  std::string R;
  for (std::size_t i = 0; i < V.size(); ++i) {
    if (V[i] == '\\' && i + 3 < V.size() + 1 && V[i + 1] == 'x') {
      R += static_cast<char>(std::strtol(V.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      R += V[i];
    }
  }
  return R;
}

using TPropMap = std::map<std::uint32_t, std::string>;
struct TAttachSeen {
  TPropMap Props;
  bool Saved = false;
};
// One message as the provider lists it. A deleted message stays in the list, so a test can tell it
// from one that was never made.
struct TMessageSeen {
  std::string Id;
  bool Saved = false, Submitted = false, Deleted = false;
  TPropMap Props;
  std::vector<TPropMap> Recips;
  std::vector<TAttachSeen> Attachments;
  bool Has(std::uint32_t Tag) const { return Props.count(Tag) != 0; }
  std::string Get(std::uint32_t Tag) const {
    auto it = Props.find(Tag);
    return it == Props.end() ? std::string("<none>") : it->second;
  }
};

// The provider's list of the messages made in the Outbox.
std::vector<TMessageSeen> ParseCreated(const std::string &Text) {
  // A line applies to the latest item opened before it: prop to the last message, rprop to its
  // last recipient, aprop to its last attachment. The opening line must come first, because back()
  // on an empty vector is undefined. In "message new-1 saved submitted" the id is new-1 and the
  // states are searched for in the rest of the line.
  std::vector<TMessageSeen> R;
  std::istringstream In(Text);
  std::string Line;
  while (std::getline(In, Line)) {
    const auto sp = Line.find(' ');
    const std::string Key = Line.substr(0, sp), Rest = sp == std::string::npos ? "" : Line.substr(sp + 1);
    const auto Prop = [&](TPropMap &M) {
      // The tag is the hex number before the first space and the value is everything after it, so
      // values may hold spaces. A tag alone gives an empty value.
      const auto s2 = Rest.find(' ');
      M[static_cast<std::uint32_t>(std::strtoul(Rest.substr(0, s2).c_str(), nullptr, 16))] =
          s2 == std::string::npos ? "" : Unescape(Rest.substr(s2 + 1));
    };
    if (Key == "message") {
      R.emplace_back();
      R.back().Id = Rest.substr(0, Rest.find(' '));
      R.back().Saved = Rest.find("saved") != std::string::npos;
      R.back().Submitted = Rest.find("submitted") != std::string::npos;
      R.back().Deleted = Rest.find("deleted") != std::string::npos;
    } else if (Key == "prop") {
      Prop(R.back().Props);
    } else if (Key == "recip") {
      R.back().Recips.emplace_back();
    } else if (Key == "rprop") {
      Prop(R.back().Recips.back());
    } else if (Key == "attach") {
      R.back().Attachments.emplace_back();
      R.back().Attachments.back().Saved = Rest == "saved";
    } else if (Key == "aprop") {
      Prop(R.back().Attachments.back().Props);
    }
  }
  return R;
}

// Least significant byte first: LE32(19) is 13 00 00 00 in hex.
std::string LE32(std::uint32_t V) {
  std::string R;
  for (int i = 0; i < 4; ++i) R += static_cast<char>((V >> (8 * i)) & 0xFF);
  return R;
}

// Joins several header cases: an encoded subject, a quoted name whose comma must not split the To
// list, and an address each in Cc and Bcc.
const std::string kPlain =
    "From: \"Jane Roe\" <jane@example.org>\r\nTo: bob@example.org, \"Ann, Lee\" <ann@example.org>\r\n"
    "Cc: carl@example.org\r\nBcc: dora@example.org\r\nSubject: =?utf-8?B?R3LDvMOfZQ==?=\r\n"
    "Message-ID: <plain@example.org>\r\nX-Priority: 2\r\n\r\nplain body\r\n";
// The line break before a boundary belongs to the boundary, so the text part is expected as "the
// text" without a line end, while the body of kPlain keeps its own.
const std::string kAlternative =
    "From: jane@example.org\r\nTo: bob@example.org\r\nSubject: alt\r\nMessage-ID: <alt@example.org>\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nthe text\r\n"
    "--b1\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<p>the html</p>\r\n--b1--\r\n";
// The first attachment has a name, a Content-ID and data that begins with a zero byte. The second
// has no name, so one must be made for it.
const std::string kMixed =
    "From: jane@example.org\r\nTo: bob@example.org\r\nSubject: mixed\r\nMessage-ID: <mixed@example.org>\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b2\"\r\n\r\n"
    "--b2\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
    "--b2\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\nContent-ID: <cid1>\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n"
    "--b2\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0x\r\n--b2--\r\n";

// A mailbox whose store takes HTML or not, with a Sent Items folder.
std::string Mailbox(bool HtmlOk, bool WithSent = true) {
  // The two support masks differ in bit 0x10000 alone, which is what makes the store take HTML or
  // not. Without WithSent the store names no Sent folder, though the folder itself is still in the
  // mailbox.
  std::string S = "store\nprop 3400000B 1\nprop 340D0003 " + std::string(HtmlOk ? "0x30021" : "0x20021") +
                  "\nprop 35E20102 outbox-id\n";
  if (WithSent) S += "prop 35E40102 sent-id\n";
  S += "end\nfolder sent-id root\nprop 3001001E Sent Items\nend\n";
  return S;
}

class MapiSendTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    ASSERT_TRUE(Fake.Ok());
    fSavedLibrary = WorkplaceSettings().MapiProviderLibrary;
    WorkplaceSettings().MapiProviderLibrary = Utf8ToUtf16(FakeLibrary());
    U = NewUser(u"Exchange");
    U->SetProtocolType(uptExchange);
    const std::u16string Home = Utf8ToUtf16(fDir + "home/");
    U->SetDirRelative(Home);
    ForceDirectoriesLogged(Home);
    AccountFilesServices().DirExpanded = [Home](TUser &) { return Home; };
    // The account's files object outlives an account of an earlier test at the same address.
    AccountFiles(*U).ExchangeRecordKeys.reset();
    AccountFiles(*U).ExchangeSearchKeys.reset();
    AccountFiles(*U).NewExchangeIds = false;
    // TMapiSender::Run sends nothing unless both local folders exist.
    U->Outbox = NewTreeFolder(U, u"Outbox");
    U->SentBox = NewTreeFolder(U, u"Sent");
    TAccountSettings A(*U);
    A.SetReceiveHost(u"mail.example.org");
    A.SetReceiveUser(u"jane");
    A.SetExchangeLog(true);
    MsgEditorServices().CloseMsgEditorsFor = [this](TUser *, std::int32_t I) {
      Closed.push_back(I);
      return true;
    };
    // Fixes the extension of each listed type, so that the attachment names expected below do not
    // depend on the machine's own table.
    std::ofstream(fDir + "mime.types") << "application/pdf pdf\napplication/octet-stream bin\n";
    SetMimeTypesFile(fDir + "mime.types");
  }
  void TearDown() override {
    SetMimeTypesFile("/etc/mime.types");
    // One test empties the copy actions, so the local one is registered again here. Clearing first
    // keeps it from being in the list twice after the other tests.
    ClearMsgCopyActions();
    RegisterMsgCopyAction(LocalMsgCopyActionClass());
    WorkplaceSettings().MapiProviderLibrary = fSavedLibrary;
    MsgActionsBaseTest::TearDown();
  }
  void Script(const std::string &Text) {
    const std::string File = fDir + "script.txt";
    // The temporary stream closes at the end of the statement, so Load finds the whole script on
    // disk.
    std::ofstream(File, std::ios::binary) << Text;
    Fake.Load(File);
  }
  std::vector<std::int32_t> Queue(const std::vector<std::string> &Msgs) {
    std::vector<std::int32_t> R;
    // Writing is ended before the positions are returned, so the sending task can open the same
    // folder and find the messages complete.
    TUnixMsgBase MB(U->Outbox);
    EXPECT_TRUE(MB.BeginWrite());
    for (const std::string &M : Msgs) {
      TMemoryStream S(M);
      R.push_back(MB.StoreMsgExMemo(&S, "", 0, 0, u""));
    }
    MB.EndWrite();
    return R;
  }
  // Sends the queue through a task made by the account's kind.
  void Send(const std::vector<std::int32_t> &Q) {
    std::unique_ptr<TMailConnectionCentreTask> T(TMapiAccountKind(U).CreateSendTask(Q));
    ASSERT_TRUE(T);
    auto *M = dynamic_cast<TMapiConnectionCentreTask *>(T.get());
    ASSERT_TRUE(M);
    M->TransportLogFileName = Utf8ToUtf16(fDir + "account_exchange.log");
    M->Execute();
    // This wait has to dispatch: the sender hands its editor jobs to the main thread and waits for
    // them, so a plain blocking wait would leave both threads stuck.
    ASSERT_TRUE(DispatchingWait([&] { return M->State() == mtsFinished; }, 30000));
    ProcessMessages();
    // Checked after each sending, so the tests with failing calls also prove that their early
    // exits free the provider's buffers.
    EXPECT_EQ(Fake.LiveBuffers(), 0u);
  }
  // The account's key lists as the next start reads them from "ACCOUNT.EID".
  std::pair<std::vector<std::string>, std::vector<std::string>> StoredKeys() {
    TAccountFiles &A = AccountFiles(*U);
    // Dropping the lists in memory makes LoadExchangeIds read the file. Keys that were added but
    // never written would then be missing.
    A.ExchangeRecordKeys.reset();
    A.ExchangeSearchKeys.reset();
    A.LoadExchangeIds();
    std::pair<std::vector<std::string>, std::vector<std::string>> R;
    for (int i = 0; i < A.ExchangeRecordKeys->Count(); ++i) R.first.push_back(A.ExchangeRecordKeys->Strings(i));
    for (int i = 0; i < A.ExchangeSearchKeys->Count(); ++i) R.second.push_back(A.ExchangeSearchKeys->Strings(i));
    return R;
  }

  TFakeControl Fake{FakeLibrary()};
  TUser *U = nullptr;
  std::vector<std::int32_t> Closed;
  TSavedState<TMsgEditorServices> fEditorServices{MsgEditorServices()};
  TSavedState<TAccountFilesServices> fAccountFilesServices{AccountFilesServices()};

private:
  std::u16string fSavedLibrary;
};

// The whole path for three kinds of message. The keys come out in queue order because SendOne adds
// them one message at a time.
TEST_F(MapiSendTest, OutboxMessagesAreSubmittedMovedToSentAndTheirKeysKept) {
  Script(Mailbox(true));
  const auto Q = Queue({kPlain, kAlternative, kMixed});
  smtp_test::TEventLog Log(U);
  Send(Q);
  const std::vector<TMessageSeen> M = ParseCreated(Fake.Created());
  ASSERT_EQ(M.size(), 3u) << Fake.Calls();
  for (const TMessageSeen &S : M) {
    EXPECT_TRUE(S.Saved && S.Submitted) << S.Id;
    EXPECT_EQ(S.Get(kSentMailId), "sent-id");
    EXPECT_FALSE(S.Has(kDeleteAfterSubmit));
  }
  // The trailing 00000001 is the FORCE_SUBMIT flag that SendOne passes.
  EXPECT_NE(Fake.Calls().find("SubmitMessage new-1 00000001"), std::string::npos);
  EXPECT_EQ(M[0].Get(kSubjectW), "Grüße");
  EXPECT_EQ(M[0].Get(kBodyA), "plain body\r\n");
  EXPECT_EQ(M[1].Get(kBodyHtmlA), "<p>the html</p>");
  EXPECT_EQ(M[1].Get(kEditorFormat), "2");
  EXPECT_FALSE(M[1].Has(kBodyA)) << "an HTML store gets the HTML alone";
  ASSERT_EQ(M[2].Attachments.size(), 2u);
  // Every copy that Exchange files in Sent Items is known by its search key.
  EXPECT_NE(Fake.Calls().find("Filed sent-copy-3 in sent-id"), std::string::npos);
  const auto Keys = StoredKeys();
  EXPECT_EQ(Keys.first, (std::vector<std::string>{"rk-new-1", "rk-new-2", "rk-new-3"}));
  EXPECT_EQ(Keys.second, (std::vector<std::string>{"sk-new-1", "sk-new-2", "sk-new-3"}));
  EXPECT_EQ(Payloads(U->Outbox).size(), 0u);
  EXPECT_EQ(Payloads(U->SentBox).size(), 3u);
  EXPECT_EQ(Closed, Q) << "the editors of each sent message are closed";
  Log.Take();
  // Event 41 comes once for a message that reached Sent: three times here, once when the second
  // CreateMessage fails, and not at all when the message is parked.
  EXPECT_EQ(std::count(Log.Ids.begin(), Log.Ids.end(), 41), 3);
  EXPECT_TRUE(Log.Has(63));
  EXPECT_FALSE(Log.Has(52));
  EXPECT_EQ(Log.FormatErrors, std::vector<int>{});
}

// Exchange already has the message when the local move fails. The copy left in the Outbox is
// flagged as parked, and its key is stored because SendOne adds it before FinishSentMessage runs.
TEST_F(MapiSendTest, MessageThatCannotLeaveTheOutboxIsParked) {
  Script(Mailbox(true));
  ClearMsgCopyActions();  // nothing can copy from the Outbox to Sent
  const auto Q = Queue({kPlain});
  smtp_test::TEventLog Log(U);
  Send(Q);
  EXPECT_TRUE(Log.Has(133));
  EXPECT_FALSE(Log.Has(41));
  EXPECT_TRUE(Flags(U->Outbox, Q[0]) & mmflag::Parked);
  EXPECT_EQ(StoredKeys().second, std::vector<std::string>{"sk-new-1"}) << "it was submitted all the same";
}

// The script fails the second CreateMessage. The first message is finished by then, the second
// sets Stop and the third is not tried, which leaves two in the Outbox and one in Sent. The first
// key is still stored, as Run writes the lists after the loop.
TEST_F(MapiSendTest, FailedCreateMessageEndsTheSendingAndTheKeysSoFarAreStored) {
  Script(Mailbox(true) + "failat CreateMessage 2 0x80004005\n");
  const auto Q = Queue({kPlain, kAlternative, kMixed});
  smtp_test::TEventLog Log(U);
  Send(Q);
  const std::vector<TMessageSeen> M = ParseCreated(Fake.Created());
  ASSERT_EQ(M.size(), 1u);
  Log.Take();
  EXPECT_EQ(std::count(Log.Ids.begin(), Log.Ids.end(), 41), 1);
  EXPECT_TRUE(Log.Has(52)) << "fewer were sent than queued";
  EXPECT_EQ(Fake.Calls().find("CreateMessage outbox-id 00000000", Fake.Calls().find("failat")), std::string::npos);
  const auto Keys = StoredKeys();
  EXPECT_EQ(Keys.first, std::vector<std::string>{"rk-new-1"});
  EXPECT_EQ(Keys.second, std::vector<std::string>{"sk-new-1"});
  EXPECT_EQ(Payloads(U->Outbox).size(), 2u);
  EXPECT_EQ(Payloads(U->SentBox).size(), 1u);
}

// Unlike a failed CreateMessage, a failed submission costs only its own message. The first was
// already saved in Exchange, so SendOne deletes it by its entry identifier; the second is
// submitted, and its search key is the only one stored.
TEST_F(MapiSendTest, MessageThatIsNotSubmittedIsDeletedFromTheExchangeOutboxAndStays) {
  Script(Mailbox(true) + "failat SubmitMessage 1 0x80004005\n");
  const auto Q = Queue({kPlain, kAlternative});
  Send(Q);
  const std::vector<TMessageSeen> M = ParseCreated(Fake.Created());
  ASSERT_EQ(M.size(), 2u);
  EXPECT_TRUE(M[0].Deleted);
  EXPECT_TRUE(M[1].Submitted);
  EXPECT_EQ(Payloads(U->Outbox).size(), 1u);
  EXPECT_EQ(StoredKeys().second, std::vector<std::string>{"sk-new-2"});
}

TEST_F(MapiSendTest, WithoutASentFolderExchangeDeletesTheSubmittedMessage) {
  Script(Mailbox(true, false));
  Send(Queue({kPlain}));
  const std::vector<TMessageSeen> M = ParseCreated(Fake.Created());
  ASSERT_EQ(M.size(), 1u);
  EXPECT_EQ(M[0].Get(kDeleteAfterSubmit), "1");
  EXPECT_FALSE(M[0].Has(kSentMailId));
  EXPECT_EQ(Fake.Calls().find("Filed"), std::string::npos);
}

TEST_F(MapiSendTest, TheAccountsKindMakesTheSendingTask) {
  // InstallMapiConnector works on handler classes shared by the whole process, so a copy is taken
  // first and put back at the end.
  const auto Saved = ProtocolHandlerClasses();
  InstallMapiConnector();
  const auto Q = Queue({kPlain});
  ASSERT_TRUE(U->EnsureProtocolHandler());
  std::unique_ptr<TMailConnectionCentreTask> A(U->ProtocolHandler()->CreateSendTask(Q));
  ASSERT_TRUE(A);
  EXPECT_TRUE(A->IsForMailSend());
  EXPECT_EQ(U->ProtocolHandler()->CreateSendTask({}), nullptr) << "an empty queue sends nothing";
  ProtocolHandlerClasses() = Saved;
}

// ---- the conversion on its own ----

class RfcToMapiTest : public MapiSendTest {
protected:
  // Converts Text into a message made in the Outbox of the mailbox.
  TMessageSeen Convert(const std::string &Text, bool HtmlOk, const std::string &SentId = "sent-id",
                       const std::string &Extra = std::string(), bool *Result = nullptr) {
    // Extra adds failure lines to the script. SentId and HtmlOk go straight to the conversion
    // instead of being read from the store, so a test can choose them apart from the mailbox.
    Script(Mailbox(HtmlOk) + Extra);
    TMapiInterface B(Utf8ToUtf16(FakeLibrary()));
    EXPECT_TRUE(B.LoadMapi());
    mapi::IMessage *Msg = Fake.NewMessage();
    mapi::IAddrBook *AB = Fake.OpenAddressBook();
    TMemoryStream S(Text);
    TMapiMsgProps Keys;
    const bool R = RfcToMapiMessage(Msg, S, B, &Keys, SentId, HtmlOk, AB);
    if (Result) *Result = R;
    if (R) {
      EXPECT_EQ(Keys.EntryId, "new-1");
      EXPECT_EQ(Keys.SearchKey, "sk-new-1");
      EXPECT_EQ(Keys.RecordKey, "rk-new-1");
    }
    // Both objects are released before the buffers are counted, so that one still in use is not
    // taken for a leak.
    Msg->Release();
    AB->Release();
    B.UnloadMapi();
    EXPECT_EQ(Fake.LiveBuffers(), 0u);
    const auto M = ParseCreated(Fake.Created());
    return M.empty() ? TMessageSeen{} : M[0];
  }
};

TEST_F(RfcToMapiTest, BodiesAndAttachmentsFollowWhetherTheStoreTakesHtml) {
  // A store that takes HTML gets the HTML alone; another gets the text, with the HTML as an
  // attachment. Unnamed parts are named by their place, counted from 0, and an extension: the lone
  // HTML part becomes 0.htm, and the PDF after data.bin becomes 1.pdf. Format 1 goes with a text
  // body and 2 with HTML.
  struct {
    const std::string *Text;
    bool HtmlOk;
    const char *Body, *Html, *Format;
    std::vector<std::string> AttachTags, AttachNames;
  } Cases[] = {
      {&kPlain, true, "plain body\r\n", "<none>", "1", {}, {}},
      {&kAlternative, true, "<none>", "<p>the html</p>", "2", {}, {}},
      {&kAlternative, false, "the text", "<none>", "1", {"text/html"}, {"0.htm"}},
      {&kMixed, true, "see attached", "<none>", "1", {"application/octet-stream", "application/pdf"},
       {"data.bin", "1.pdf"}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Text->substr(C.Text->find("Subject:"), 20) + (C.HtmlOk ? " html" : " no html"));
    const TMessageSeen M = Convert(*C.Text, C.HtmlOk);
    EXPECT_EQ(M.Get(kBodyA), C.Body);
    EXPECT_EQ(M.Get(kBodyHtmlA), C.Html);
    EXPECT_EQ(M.Get(kEditorFormat), C.Format);
    ASSERT_EQ(M.Attachments.size(), C.AttachTags.size());
    for (std::size_t i = 0; i < M.Attachments.size(); ++i) {
      const TPropMap &A = M.Attachments[i].Props;
      EXPECT_TRUE(M.Attachments[i].Saved);
      EXPECT_EQ(A.at(kAttachMethod), "1");
      EXPECT_EQ(A.at(kMimeTag), C.AttachTags[i]);
      EXPECT_EQ(A.count(kLongFileName) ? A.at(kLongFileName) : "<none>", C.AttachNames[i]);
    }
  }
  const TMessageSeen Mixed = Convert(kMixed, true);
  // The length is given because the data begins with a NUL, where a plain C string would end.
  EXPECT_EQ(Mixed.Attachments[0].Props.at(kAttachData), std::string("\0\1\2\3", 4));
  EXPECT_EQ(Mixed.Attachments[0].Props.at(kExtension), ".bin");
  EXPECT_EQ(Mixed.Attachments[0].Props.at(0x3712001E), "<cid1>");
  EXPECT_EQ(Mixed.Attachments[1].Props.at(kExtension), ".pdf");
  EXPECT_EQ(Mixed.Attachments[1].Props.at(kAttachData), "%PDF-1");
}

// Types 1, 2 and 3 are To, Cc and Bcc, and the recipients are expected in that order. An address
// without a name serves as its own display name.
TEST_F(RfcToMapiTest, RecipientsSenderAndIdentifiers) {
  const TMessageSeen M = Convert(kPlain, true);
  EXPECT_EQ(M.Get(kMessageId), "<plain@example.org>");
  EXPECT_EQ(M.Get(0x007F0102), "<plain@example.org>");
  ASSERT_EQ(M.Recips.size(), 4u);
  const struct {
    const char *Email, *Name, *Type;
  } Want[] = {{"bob@example.org", "bob@example.org", "1"},
              {"ann@example.org", "Ann, Lee", "1"},
              {"carl@example.org", "carl@example.org", "2"},
              {"dora@example.org", "dora@example.org", "3"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(M.Recips[i].at(kEmail), Want[i].Email);
    EXPECT_EQ(M.Recips[i].at(kDisplayName), Want[i].Name);
    EXPECT_EQ(M.Recips[i].at(kRecipientType), Want[i].Type);
    EXPECT_EQ(M.Recips[i].at(0x3002001F), "SMTP");
    // The fake provider writes a one-off entry as oneoff:name|address, so the value shows what
    // CreateOneOff was given.
    EXPECT_EQ(M.Recips[i].at(kEntryId), std::string("oneoff:") + Want[i].Name + "|" + Want[i].Email);
  }
  EXPECT_EQ(M.Get(kSenderName), "Jane Roe");
  EXPECT_EQ(M.Get(kSenderEmail), "jane@example.org");
  EXPECT_EQ(M.Get(kSenderEntry), "oneoff:Jane Roe|jane@example.org");
  EXPECT_EQ(M.Get(0x0C1E001F), "SMTP");
}

TEST_F(RfcToMapiTest, PriorityHeaderSetsHighOrLowOrNothing) {
  // 1 and 2 give high priority, 4 and 5 low; 3 or no header leaves the property unset. Words after
  // the digit make no difference.
  const struct {
    const char *Header;
    const char *Want;
  } Cases[] = {{"X-Priority: 1\r\n", "1"},         {"X-Priority: 2 (High)\r\n", "1"}, {"X-Priority: 3\r\n", "<none>"},
               {"X-Priority: 4\r\n", "-1"},        {"X-Priority: 5 (Lowest)\r\n", "-1"}, {"", "<none>"}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Header);
    const TMessageSeen M =
        Convert(std::string("From: a@example.org\r\nTo: b@example.org\r\n") + C.Header + "\r\nx\r\n", true);
    EXPECT_EQ(M.Get(kPriority), C.Want);
  }
}

TEST_F(RfcToMapiTest, ReceiptRequestsNeedAOneOffEntry) {
  const std::string Text =
      "From: a@example.org\r\nTo: b@example.org\r\nReturn-Receipt-To: \"Rita\" <r@example.org>\r\n"
      "Disposition-Notification-To: d@example.org\r\n\r\nx\r\n";
  // Return-Receipt-To asks for the delivery report and Disposition-Notification-To for the read
  // receipt, each with its own one-off entry.
  const TMessageSeen M = Convert(Text, true);
  EXPECT_EQ(M.Get(kReportName), "Rita");
  EXPECT_EQ(M.Get(kDeliveryReport), "1");
  EXPECT_EQ(M.Get(kReportEntry), "oneoff:Rita|r@example.org");
  EXPECT_EQ(M.Get(kReadReceipt), "1");
  EXPECT_EQ(M.Get(kReadReceiptEntry), "oneoff:d@example.org|d@example.org");
  // Here fail hits every CreateOneOff call, where failat picks one by number. Without an entry the
  // whole request is dropped, its flag and the report name included.
  const TMessageSeen None = Convert(Text, true, "sent-id", "fail CreateOneOff 0x80004005\n");
  for (std::uint32_t Tag : {kReportName, kDeliveryReport, kReportEntry, kReadReceipt, kReadReceiptEntry})
    EXPECT_FALSE(None.Has(Tag)) << std::hex << Tag;
}

TEST_F(RfcToMapiTest, ReplyRecipientsAreAFlatEntryListByteForByte) {
  // One-offs in order: the To recipient, the two reply recipients, the
  // sender; the second reply recipient gets none.
  const TMessageSeen M = Convert(
      "From: a@example.org\r\nTo: b@example.org\r\nReply-To: \"A B\" <ab@x.org>, cd@y.org\r\n\r\nx\r\n", true,
      "sent-id", "failat CreateOneOff 3 0x80004005\n");
  EXPECT_EQ(M.Get(kReplyNames), "A B;cd@y.org");
  const std::string First = "oneoff:A B|ab@x.org";  // 19 bytes, padded to 20
  // The number of entries, the number of bytes after it, then the entries. 4 + 20 + 4 + 0 is 28: a
  // length of 19, those 19 bytes with one of padding, and a length of 0 for the second recipient.
  // The empty entry keeps its place, so entries and names still match by position.
  const std::string Want = LE32(2) + LE32(4 + 20 + 4 + 0) + LE32(19) + First + std::string(1, '\0') + LE32(0);
  EXPECT_EQ(M.Get(kReplyEntries), Want);
}

TEST_F(RfcToMapiTest, SentFolderIdentifierOrDeleteAfterSubmit) {
  EXPECT_EQ(Convert(kPlain, true, "sent-id").Get(kSentMailId), "sent-id");
  // An empty identifier stands for an unknown Sent folder; the message is then marked to be
  // deleted after submission instead of being filed.
  const TMessageSeen M = Convert(kPlain, true, "");
  EXPECT_FALSE(M.Has(kSentMailId));
  EXPECT_EQ(M.Get(kDeleteAfterSubmit), "1");
}

TEST_F(RfcToMapiTest, UnsavedMessageGivesNoKeys) {
  // Starts as true, so the test passes only if the failed save is really reported through Result.
  bool R = true;
  Convert(kPlain, true, "sent-id", "fail SaveChanges 0x80004005\n", &R);
  EXPECT_FALSE(R);
}

}  // namespace
