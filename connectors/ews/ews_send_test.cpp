/*
 * Tests sending from a stored Outbox to the calls a fake bridge records. The fixture stores
 * messages in a real message base, sends their positions through the task the send commands use,
 * waits for the job and reads back which subjects remain. The tests then compare the recorded
 * calls, the exception log, and the waits and loads of the rescan, which runs as a second job and
 * needs its own WaitEwsJobs.
 */
#include "connectors/ews/ews_send.h"

#include <gtest/gtest.h>

#include "connectors/ews/ews_base_test_support.h"
#include "model/content_loader.h"
#include "msgbase/unix_msg_base.h"

namespace {

// An HTML message in UTF-8 with a file and an inline picture.
const char kHtmlWithParts[] =
    "From: me@ews.test\r\nTo: you@ews.test\r\nCc: cc@ews.test\r\nSubject: Report\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    "<p>Gr\xC3\xBC\xC3\x9F" "e</p>\r\n"
    "--b1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n"
    "\r\nfirst file\r\n"
    "--b1\r\nContent-Type: image/png; name=\"dot.png\"\r\nContent-Disposition: inline; filename=\"dot.png\"\r\n"
    "Content-ID: <dot@ews.test>\r\nContent-Transfer-Encoding: base64\r\n\r\nUE5H\r\n"
    "--b1--\r\n";

std::string Message(const std::string &Subject) {
  return "From: me@ews.test\r\nTo: you@ews.test\r\nSubject: " + Subject + "\r\n\r\nbody of " + Subject + "\r\n";
}

class EwsSendTest : public ews_test::EwsBaseTest {
protected:
  // Without a Sent folder SentBox is null, which makes RunEwsRescanSentItems return before it
  // waits.
  TUser *SendingAccount(bool WithSent = true) {
    TUser *U = Account();
    U->Outbox = Folder(U, u"Outbox");
    U->SentBox = WithSent ? Folder(U, u"Sent Items") : nullptr;
    return U;
  }
  // The positions returned by storing are what RunEwsSave takes as its queue. Writing ends before
  // the return, since the send job opens the same base for writing.
  std::vector<std::int32_t> Queue(TMailFolder *F, const std::vector<std::string> &Texts) {
    std::vector<std::int32_t> R;
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    for (const std::string &T : Texts) {
      TMemoryStream S(T);
      R.push_back(MB.StoreMsgExMemo(&S, "", 0, 0, u""));
    }
    MB.EndWrite();
    return R;
  }
  // The subjects of the messages still in the folder (not marked deleted).
  std::vector<std::string> Subjects(TMailFolder *F) {
    TUnixMsgBase MB(F);
    std::vector<std::string> R;
    if (!MB.BeginRead()) return R;
    for (std::int32_t I = 0; I < MB.Count(); ++I) {
      std::string P;
      if ((MB.GetMsgFlags(I) & 1) || !MB.ReadMessage(I, P)) continue;
      const std::size_t At = P.find("Subject: ");
      // "Subject: " has 9 characters. With it at 0 and the line end at 15, the length is 15 - 0 -
      // 9 = 6, enough for "second". The first hit is the header, as it precedes the body.
      if (At != std::string::npos) R.push_back(P.substr(At + 9, P.find("\r\n", At) - At - 9));
    }
    MB.EndRead();
    return R;
  }
  // Sends the queue through the task the send commands make, to its end.
  void Send(TUser *U, const std::vector<std::int32_t> &Q) {
    std::unique_ptr<TMailConnectionCentreTask> T(ews::CreateEwsSendTask(U, Q));
    // The cast holds because CreateEwsSendTask makes no other type.
    auto *E = static_cast<ews::TEwsConnectionCentreTask *>(T.get());
    EXPECT_TRUE(E->isDelegated);
    // The job was started when the task was created, so it is awaited before any Execute. A failed
    // ASSERT leaves only Send, and the calling test goes on.
    ASSERT_TRUE(E->WaitJob(30000));
    EXPECT_EQ(T->State(), mtsFinished);
    // A delegated task starts nothing when the Connection Centre runs it.
    T->Execute();
    EXPECT_TRUE(E->WaitJob(1000));
  }
};

const std::vector<std::string> kScript = {"password\tS3cret-Pa55word"};

TEST_F(EwsSendTest, AnHtmlMessageGoesAsItsBodyAndItsPartsInOrder) {
  ews_test::TFakeBridge &B = Fake(kScript);
  TUser *U = SendingAccount();
  Send(U, Queue(U->Outbox, {kHtmlWithParts}));
  const std::vector<std::string> Calls = B.CallsOf("SendMail ");
  // The plain text the program shows beside an HTML body is no attachment.
  ASSERT_EQ(Calls.size(), 3u) << B.Calls();
  EXPECT_NE(Calls[0].find("to=you@ews.test"), std::string::npos) << Calls[0];
  EXPECT_NE(Calls[0].find("cc=cc@ews.test"), std::string::npos) << Calls[0];
  // plain=0 follows from part 0 being HTML; the two reserved zeros are the constants RunEwsSave
  // passes after that flag.
  EXPECT_NE(Calls[0].find("subject=Report plain=0 reserved=0,0"), std::string::npos) << Calls[0];
  // The literal is split before the e because a hex escape takes in every hex digit that follows,
  // and e is one.
  EXPECT_NE(Calls[0].find("body=<p>Gr\xC3\xBC\xC3\x9F" "e</p>"), std::string::npos) << Calls[0];
  // This part is not inline, so its contentId pointer is null, shown as (none).
  EXPECT_EQ(Calls[1], "SendMail attachment name=notes.txt type=TEXT/PLAIN cid=(none) data=first file");
  EXPECT_EQ(Calls[2], "SendMail attachment name=dot.png type=IMAGE/PNG cid=dot@ews.test data=PNG");
  EXPECT_TRUE(Subjects(U->Outbox).empty());
}

TEST_F(EwsSendTest, APlainMessageWithoutPartsSendsAnEmptyPlainBody) {
  TMsgContentLoader L;
  TMemoryStream S(std::string("From: me@ews.test\r\nSubject: x\r\n\r\n"));
  std::unique_ptr<TMsgContent> C = L.LoadFromStream(&S);
  ASSERT_TRUE(C);
  while (C->PartCount() > 0) C->DeletePart(C->GetPart(0), false);
  // With all parts deleted EwsSendBody returns its default struct, and the list has no record to
  // point to.
  const ews::TEwsSendBody Body = ews::EwsSendBody(*C);
  EXPECT_TRUE(Body.Plain);
  EXPECT_TRUE(Body.Text.empty());
  ews::TEwsAttachmentList A;
  ews::BuildAttachmentList(*C, A);
  EXPECT_EQ(A.Head(), nullptr);
}

TEST_F(EwsSendTest, ARefusedMessageStaysAndTheOthersLeaveTheOutbox) {
  std::vector<std::string> Script = kScript;
  // The fields are separated by tabs; the last one is the error text expected in the exception log
  // below.
  Script.push_back("refuse\tSendMail\tsecond\tMailbox quota exceeded");
  ews_test::TFakeBridge &B = Fake(Script);
  TUser *U = SendingAccount();
  Send(U, Queue(U->Outbox, {Message("first"), Message("second"), Message("third")}));
  // The prefix with "to=" counts messages and not attachment lines. Three calls show that the
  // refusal of the second did not stop the third.
  EXPECT_EQ(B.CallsOf("SendMail to=").size(), 3u) << B.Calls();
  EXPECT_EQ(Subjects(U->Outbox), std::vector<std::string>{"second"});
  EXPECT_NE(ExLog().find("Mailbox quota exceeded"), std::string::npos) << ExLog();
  // Progress reaches 100 although one message was refused.
  EXPECT_EQ(Facade(U)->Progress.load(), 100);
  // The rescan waited its minute on the test's clock and queued a load.
  ASSERT_TRUE(ews::WaitEwsJobs(30000));
  std::lock_guard<std::mutex> G(fLock);
  // A single entry of kEwsRescanDelay in milliseconds: one rescan for the queue, not one for each
  // message.
  EXPECT_EQ(Waited, std::vector<std::int64_t>{60000});
  EXPECT_EQ(Loads, std::vector<TUser *>{U});
}

TEST_F(EwsSendTest, AnAccountWithoutSentFolderEndsTheRescanAtOnce) {
  Fake(kScript);
  TUser *U = SendingAccount(false);
  Send(U, Queue(U->Outbox, {Message("only")}));
  ASSERT_TRUE(ews::WaitEwsJobs(30000));
  std::lock_guard<std::mutex> G(fLock);
  // The message was sent and the rescan job did start, but it ended before the wait and the load.
  EXPECT_TRUE(Waited.empty());
  EXPECT_TRUE(Loads.empty());
}

TEST_F(EwsSendTest, TheSendCommandsMakeTheSendTask) {
  Fake(kScript);
  TUser *U = SendingAccount();
  const std::vector<std::int32_t> Q = Queue(U->Outbox, {Message("via hook")});
  // The hooks register the EWS account kind, so they are installed before the protocol handler is
  // requested.
  ews::InstallEwsHooks();
  ASSERT_TRUE(U->EnsureProtocolHandler());
  std::unique_ptr<TMailConnectionCentreTask> T(U->ProtocolHandler()->CreateSendTask(Q));
  ASSERT_TRUE(T);
  ASSERT_TRUE(static_cast<ews::TEwsConnectionCentreTask *>(T.get())->WaitJob(30000));
  // An empty queue still gives a task, whose job has to end although its send loop never runs.
  std::unique_ptr<TMailConnectionCentreTask> E(U->ProtocolHandler()->CreateSendTask({}));
  ASSERT_TRUE(E);
  ASSERT_TRUE(static_cast<ews::TEwsConnectionCentreTask *>(E.get())->WaitJob(30000));
  EXPECT_TRUE(Subjects(U->Outbox).empty());
}

}  // namespace
