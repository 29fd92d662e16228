// The session's side of the server message manager against Dovecot: a
// stand-in for the window answers the session the way the window does
// (open a message, mark what to receive and delete, start or cancel).

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/posted_objects.h"
#include "model/account_settings.h"
#include "net/pop3/pop3_dispatch.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/pop3/pop3_session.h"
#include "net/pop3/pop3_test_support.h"

namespace {

using namespace pop3_test;

std::string Message(int I) {
  std::string M = "From: Sender " + std::to_string(I) + " <s" + std::to_string(I) + "@example.org>\n"
                  "To: tester@example.org\nSubject: " + (I % 2 ? "Re: " : "") + "message " + std::to_string(I) +
                  "\nMessage-ID: <m" + std::to_string(I) + "@example.org>\n\n";
  for (int L = 0; L < 3 + I; ++L) M += "line " + std::to_string(L) + " of " + std::to_string(I) + "\n";
  M += ".starts with a dot\n";
  return M;
}

// One answer of the stand-in: open message N, or set the flags and answer.
struct TStep {
  int Action;
  // With paRece this is the number of the message to open, counted from 1 as POP3 does.
  std::int32_t N = 0;
  // Message numbers from 1, read for paOK alone. A number in neither list loses both flags.
  std::vector<std::int32_t> Receive = {}, Delete = {};
  // Answer from another thread after this many milliseconds.
  int DelayMs = 0;
};

// Plays the dispatcher window from a script. The open request yields the event shared with the
// session, Next() answers it, and each result other than progress brings the following answer.
// What the session reported is collected for the test to compare.
class Pop3DispatchTest : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    fOldSlice = PopDispatcherWaitSliceMs();
    OnOtherMessage = [this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_POP_OPEN_DISPATCHER) {
        ++Opened;
        if (auto *R = dynamic_cast<TSharedRequest<TPopDispatchEvent> *>(M.Object.get())) {
          // Holding the shared pointer keeps the event alive for later steps and for answers given
          // from another thread.
          Ev = R->Request;
          // The headers are copied before Next(), because the answer lets the session go on with
          // the list.
          for (std::int32_t I = 0; I < Ev->ML->Count(); ++I)
            if (Ev->ML->GetFlags(I).Has(pmfHeader)) Headers.push_back(Ev->ML->GetHeader(I));
          Next();
        }
      } else if (M.Msg == WM_POP_DISPATCHER_RESULT) {
        // WParam tells the kinds of result apart: 1 carries progress in LParam, 2 an error text, 0
        // the name of a file with the opened message.
        if (M.WParam == 1) Progress.push_back(M.LParam);
        if (M.WParam == 2)
          if (auto *S = dynamic_cast<TSentStringW *>(M.Object.get())) Errors.push_back(S->SW);
        if (M.WParam == 0)
          if (auto *S = dynamic_cast<TSentStringW *>(M.Object.get())) {
            std::unique_ptr<TStream> In = WrapStoreStream(TDosStream::CreateW(S->SW, foRead));
            std::string Text;
            char Buf[65536];
            // Reads until nothing more comes, so a message longer than the buffer is still
            // collected whole.
            for (std::int64_t Got; (Got = In->Read(Buf, sizeof Buf)) > 0;) Text.append(Buf, static_cast<std::size_t>(Got));
            Viewed.push_back(Text);
            // The stream is closed before its file is deleted.
            In.reset();
            DeleteTempFile(S->SW);
          }
        // Progress is no reply to a step. Answering it as well would use up the script while a
        // message is still arriving.
        if (M.WParam != 1) Next();
      }
      return 0;
    };
  }
  void TearDown() override {
    // Delayed answers must have finished before the fixture goes: destroying a thread that was not
    // joined ends the program.
    for (auto &Th : fThreads) Th.join();
    PopDispatcherWaitSliceMs() = fOldSlice;
    OnOtherMessage = nullptr;
    Pop3Test::TearDown();
  }
  void Deliver(TDovecotPeer &P, const std::string &Msg) { ASSERT_EQ(P.Save(Msg), 0); }
  std::string MailboxStatus(TDovecotPeer &P) { return P.InboxStatus(); }
  // Gives the session the next answer of the script.
  void Next() {
    // With the script used up, or before any open request, the session gets no answer and fStep
    // stays put.
    if (fStep >= Steps.size() || !Ev) return;
    const TStep S = Steps[fStep++];
    // Captures the event and the step by value, since a delayed answer runs after Next() has
    // returned.
    auto Answer = [Ev = Ev, S] {
      if (S.Action == paRece) {
        *Ev->M = S.N;
      } else if (S.Action == paOK) {
        for (std::int32_t I = 0; I < Ev->ML->Count(); ++I) {
          TPopMsgFlags F = Ev->ML->GetFlags(I);
          // Clears only these two flags, so pmfHeader and the rest survive. With Receive {1, 3}
          // and Delete {3, 4}, index 2 ends with both flags, index 0 with receive alone and index
          // 3 with delete alone.
          for (TPopMsgFlag Fl : {pmfReceive, pmfDelete}) F.Exclude(Fl);
          if (std::count(S.Receive.begin(), S.Receive.end(), I + 1)) F.Include(pmfReceive);
          if (std::count(S.Delete.begin(), S.Delete.end(), I + 1)) F.Include(pmfDelete);
          Ev->ML->SetFlags(I, F);
        }
      }
      // The flags or the message number are written first, then the action, and the event is set
      // last, so that a session woken by it finds the answer complete.
      Ev->A->store(S.Action);
      Ev->E->SetEvent();
    };
    if (S.DelayMs > 0)
      fThreads.emplace_back([Answer, D = S.DelayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(D));
        Answer();
      });
    else
      Answer();
  }
  std::vector<TStep> Steps;
  std::shared_ptr<TPopDispatchEvent> Ev;
  int Opened = 0;
  std::vector<std::string> Headers, Viewed;
  std::vector<std::u16string> Errors;
  std::vector<LPARAM> Progress;
  std::size_t fStep = 0;

private:
  std::vector<std::thread> fThreads;
  std::function<std::uint32_t()> fOldSlice;
};

// Each case runs one session against its own Dovecot holding five messages, then compares the
// Inbox, the mailbox left on the server, the viewed texts, the errors and the NOOP count with the
// table.
TEST_F(Pop3DispatchTest, TheUsersAnswerDecidesWhatIsFetchedAndDeleted) {
  PELLAM_NEED_DOVECOT_POP3();
  struct TCase {
    const char *Name;
    std::vector<TStep> Steps;
    std::vector<int> Stored;   // message numbers that reach the Inbox
    // Of the five delivered: deleting 3 and 4 leaves 3.
    int LeftOnServer;
    std::vector<int> Viewed;   // messages opened for viewing
    bool ServerError;          // an opened message the server does not have
    bool KeptAlive;            // the session sent NOOP while waiting
  };
  const TCase Cases[] = {
      {"receive two, delete one of them and one other",
       {{paOK, 0, {1, 3}, {3, 4}}}, {1, 3}, 3, {}, false, false},
      {"view one, then receive it", {{paRece, 2}, {paOK, 0, {2}, {}}}, {2}, 5, {2}, false, false},
      {"view a message the server does not have, then cancel", {{paRece, 99}, {paCancel}}, {}, 5, {}, true, false},
      {"cancel fetches and deletes nothing", {{paCancel, 0, {}, {}}}, {}, 5, {}, false, false},
      {"a slow answer keeps the connection alive", {{paOK, 0, {5}, {5}, 400}}, {5}, 4, {}, false, true},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TDovecotPeer Peer;
    ASSERT_NE(Peer.Pop3Port, 0);
    std::vector<std::string> Sent;
    for (int I = 1; I <= 5; ++I) {
      Sent.push_back(Message(I));
      Deliver(Peer, Sent.back());
    }
    // The account is shared by the cases, but the Inbox is compared with this case's messages
    // alone, so stored mail and the read and deleted lists are emptied first.
    for (auto &[F, File] : fFiles) std::remove(Utf16ToUtf8(File).c_str());
    FinalizeMBase();
    AccountFiles(*U).ReadMsgs.Clear();
    AccountFiles(*U).DelMsgs.Clear();
    TAccountSettings A(*U);
    A.SetAuthMethod(pamApop);
    A.Set_AutoDispatch(true);
    A.Set_ShowDspAll(true);
    UsePort(Peer.Pop3Port);
    // A silent slice sends a NOOP. Only the slow answer's case may meet one:
    // for the others a slice longer than any answer, however loaded the
    // machine, so that the count of NOOPs does not follow the machine's load.
    PopDispatcherWaitSliceMs() = [KeptAlive = C.KeptAlive] { return KeptAlive ? 100u : 60000u; };
    // The script has to be in place before Run(), which triggers the first answer.
    Steps = C.Steps;
    fStep = 0;
    Progress.clear();
    Opened = 0;
    Headers.clear();
    Viewed.clear();
    Errors.clear();
    Ev.reset();

    auto T = Run();
    ASSERT_TRUE(Log.Ended);
    EXPECT_EQ(Opened, 1);
    ASSERT_EQ(Headers.size(), 5u) << "every message comes with its header";
    EXPECT_NE(Headers[2].find("Subject: Re: message 3"), std::string::npos) << Headers[2];
    std::vector<std::string> Want;
    // Message numbers count from 1, the vector from 0.
    for (int N : C.Stored) Want.push_back(WithCrLf(Sent[static_cast<std::size_t>(N - 1)]));
    EXPECT_EQ(Payloads(Inbox), Want) << EventDump();
    EXPECT_NE(MailboxStatus(Peer).find("messages=" + std::to_string(C.LeftOnServer)), std::string::npos)
        << MailboxStatus(Peer);
    std::vector<std::string> WantViewed;
    for (int N : C.Viewed) WantViewed.push_back(WithCrLf(Sent[static_cast<std::size_t>(N - 1)]));
    EXPECT_EQ(Viewed, WantViewed) << [&] { std::string R; for (auto &c : T->SentCommands()) R += c + "|"; return R + EventDump(); }();
    if (!C.Viewed.empty()) {
      ASSERT_FALSE(Progress.empty());
      // The last progress value equals the full size of the viewed message, counted with CRLF line
      // ends.
      EXPECT_EQ(Progress.back(), static_cast<LPARAM>(WantViewed.back().size()));
    }
    EXPECT_EQ(Errors.size(), C.ServerError ? 1u : 0u);
    if (C.ServerError) {
      // rfind from position 0 tests for a prefix, so the server's own wording after -ERR does not
      // matter.
      EXPECT_EQ(Errors[0].rfind(u"Server reports error. The response is: -ERR", 0), 0u);
    }
    const std::vector<std::string> Cmds = T->SentCommands();
    // One NOOP belongs to the opening of the window. The 400 ms answer spans several 100 ms
    // slices, so that case must show more than one.
    const auto Noops = std::count(Cmds.begin(), Cmds.end(), "NOOP");
    if (C.KeptAlive)
      EXPECT_GT(Noops, 1) << "NOOP after each silent slice";
    else
      EXPECT_EQ(Noops, 1) << "one NOOP when the window opens";
  }
}

// The task window opens the manager with the messages that have a header,
// each with its number, flags, size and header; with none it answers the
// session itself, so that the session goes on with the flags it has.
TEST_F(Pop3DispatchTest, TheTaskWindowOpensTheManagerOnlyForMessagesWithHeaders) {
  auto OldOpen = PopDispatcherHooks().Open;
  std::vector<std::unique_ptr<TPopMessage>> Got;
  int Calls = 0;
  // Takes ownership of the messages, so that they can be examined after the task has handled the
  // request.
  PopDispatcherHooks().Open = [&](TPOPMailTask &, TUser *, std::vector<std::unique_ptr<TPopMessage>> Msgs,
                                  std::shared_ptr<TPopDispatchEvent>, HWND) -> HWND {
    ++Calls;
    Got = std::move(Msgs);
    return 0;
  };
  struct TCase {
    const char *Name;
    bool WithHeader;
  };
  for (const TCase &C : {TCase{"one of two with a header", true}, TCase{"no headers", false}}) {
    SCOPED_TRACE(C.Name);
    Calls = 0;
    Got.clear();
    TPOPMailTask Task(U, 1, false, false, false);
    Task.NeedWindow();
    TPopMsgList ML;
    // A list of two messages in the form of a LIST reply. SetHeader counts from 0, so the header
    // given to index 1 belongs to message number 2.
    ML.SetSizes("1 100\r\n2 250\r\n");
    if (C.WithHeader)
      ML.SetHeader(1, "From: Ann Example <ann@example.org>\r\nTo: bob@example.org, Bob <bob@example.org>\r\n"
                      "Subject: Re: the plan\r\n\r\n");
    std::atomic<int> Action{paNone};
    std::int32_t Cur = 0;
    std::atomic<HWND> Handle{0};
    auto Ev = std::make_shared<TPopDispatchEvent>();
    // The event holds plain pointers to these locals, which therefore have to outlive the handling
    // of the message.
    Ev->ML = &ML;
    Ev->A = &Action;
    Ev->M = &Cur;
    Ev->DispatcherHandle = &Handle;
    TWindowMessage M;
    M.Msg = WM_POP_OPEN_DISPATCHER;
    M.Object = std::make_unique<TSharedRequest<TPopDispatchEvent>>(Ev);
    LRESULT Res = 0;
    EXPECT_TRUE(Task.HandleTaskMessage(M, Res));
    if (C.WithHeader) {
      EXPECT_EQ(Calls, 1);
      ASSERT_EQ(Got.size(), 1u);
      EXPECT_EQ(Got[0]->N, 2);
      EXPECT_EQ(Got[0]->Size, 250);
      EXPECT_TRUE(Got[0]->Flags.Has(pmfHeader));
      EXPECT_EQ(Got[0]->fSubjW, u"Re: the plan");
      // The subject without its reply prefix is kept beside the full one.
      EXPECT_EQ(Got[0]->fSubjCutResW, u"the plan");
      EXPECT_EQ(Got[0]->fFromW, u"Ann Example <ann@example.org>");
      EXPECT_EQ(Got[0]->fToW, u"Bob <bob@example.org>") << "the named entry replaces the plain address";
      EXPECT_EQ(Action.load(), paNone);
      // Nothing has been answered yet: the session has to go on waiting for the window. WaitFor(0)
      // only looks at the event and does not block.
      EXPECT_FALSE(Ev->E->WaitFor(0));
    } else {
      EXPECT_EQ(Calls, 0);
      // Without a window nobody else could wake the session, so the task must both store paOK and
      // set the event.
      EXPECT_EQ(Action.load(), paOK);
      EXPECT_TRUE(Ev->E->WaitFor(0));
    }
  }
  PopDispatcherHooks().Open = OldOpen;
}

}  // namespace
