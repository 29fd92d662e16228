// The editor's store, draft, automatic save and Send on a real message base:
// what lands in the Outbox, and what the window does afterwards.

#include "composer/ui/msg_editor_send.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "composer/editor_commands.h"
#include "composer/header_fields.h"
#include "composer/msg_send.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "composer/ui/msg_fill.h"
#include "composer/ui/plain_text_edit_ctl.h"
#include "config/config_db.h"
#include "config/confirmations.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/files_paths.h"
#include "foundation/main_requests.h"
#include "foundation/startup_mgr.h"
#include "foundation/message_boxes.h"
#include "widgets/status_bar.h"
#include "widgets/ui/vista_status_bar.h"
#include "net/tasks/connection_centre.h"
#include "net/tasks/task_executor.h"
#include "uidef/glyphs/glyph_manager.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/content_loader.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/url_containers.h"
#include "msgformat/mail_services.h"
#include "msgformat/new_header_maker.h"

namespace {

// Keeps the text of each message box and answers with a preset button instead of waiting for a
// user, so a test can read from Texts what the user would have been told and in which order.
class TAnsweringBoxes : public THeadlessMessageBoxes {
public:
  TAnsweringBoxes() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return Answer;
  }
  std::vector<std::u16string> Texts;
  // One answer serves every box until a test changes it. A run that raises two questions gets the
  // same answer to both.
  int Answer = IDYES;
};

// Wires the real composing and storing functions into the editor's hooks, but replaces the
// confirmation dialog, the message boxes, the Message-ID maker and the connection centre with
// recorders. A Send therefore runs through to the Outbox and ends in Tasks, not on the network.
// The hooks are shared by the whole process, so what SetUp installs TearDown must take back.
class EditorSendTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fOldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(fBoxes);
    MsgEditorStoreHooks().ComposeAndStoreMessage = ComposeAndStoreMessage;
    MsgEditorCommandHooks().ComposeForExport = ComposeForExport;
    HeaderMakerServices().MakeMessageID = [this](TObject *) {
      return "<m" + std::to_string(++fIds) + "@example.test>";
    };
    fOldConfirm = ConfirmationDialogHooks().ShowWith;
    // R.Check is null for a question without a check box, so it is written only when present. The
    // return value stands for the button pressed.
    ConfirmationDialogHooks().ShowWith = [this](const TConfirmationDlgRequest &R) {
      Questions.push_back(R.Message);
      if (R.Check) *R.Check = CheckAnswer;
      return ConfirmAnswer;
    };
    // The raw pointer passes into the ownership of Tasks and the task is never run. An empty Tasks
    // thus means that nothing was handed over for sending.
    NetworkTaskServices().AddTaskToConnectionCentre = [this](TMailConnectionCentreTask *T) {
      Tasks.push_back(std::unique_ptr<TMailConnectionCentreTask>(T));
    };
    if (TConfigDB *db = GetConfigDB()) {
      db->EnsureConfirmations();
      RegisterAllConfirmations(db->Confirmations());
    }
    fUser = NewUser(u"Sender");
    fUser->Outbox = NewTreeFolder(fUser, u"Outbox");
  }
  void TearDown() override {
    // A failed ASSERT leaves its test at once, with its window still open. Such windows are
    // deleted first, while the hooks and the account they may use are still in place.
    for (TMsgEditor *e : TMsgEditor::OpenEditorList()) delete e;
    Tasks.clear();
    // Assigning default objects drops the lambdas installed here and in the tests. They refer to
    // the fixture or to a test's local variables and must not be called once those are gone.
    NetworkTaskServices() = TNetworkTaskServices();
    ConfirmationDialogHooks().ShowWith = fOldConfirm;
    HeaderMakerServices() = THeaderMakerServices();
    OrganizerServices() = TOrganizerServices();
    MsgEditorStoreHooks() = TMsgEditorStoreHooks();
    SetMessageBoxPresenter(fOldBoxes);
    MsgActionsBaseTest::TearDown();
  }
  // Opens a shown window with sender, recipient, blind copy, subject and a typed body, ready to be
  // sent. Tests keep the result in a QPointer because the window may delete itself after a store;
  // the QPointer then turns null.
  TMsgEditor *Open() {
    auto *e = CreateMsgEditorWindow(nullptr, fUser, cemNewMessage, u"");
    e->Show();
    e->Header().SetField(u"From", u"Tim <tim@example.test>");
    e->Header().SetField(u"To", u"r1@example.test");
    e->Header().AddQuick(u"BCC", u"BCC", u"hidden@example.test");
    e->Header().SetField(u"Subject", u"Greetings");
    QWidget *w = static_cast<TPlainTextEditCtl &>(e->Body()).EditorWidget();
    for (QChar c : QStringLiteral("hello")) {
      // The body is typed through key events, as a user would type it, not set as text. The key
      // code is counted from Key_A: 'h' becomes 'H', 7 after 'A', giving Key_H. This works for the
      // letters A to Z only.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
    }
    return e;
  }
  // Dispatches until Done holds or five seconds passed.
  static bool WaitFor(const std::function<bool()> &Done) {
    // The steady clock is not moved by changes of the system time, so the limit stays five
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Done() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // Without a running event loop processEvents does not deliver deferred deletions. An object
      // released with deleteLater would stay alive, and a test waiting for its QPointer to turn
      // null would run into the time limit.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked once more after the loop, so a condition that came true in the last round before the
    // deadline still counts.
    return Done();
  }
  std::vector<std::string> Outbox() { return Payloads(fUser->Outbox); }

  TUser *fUser = nullptr;
  std::shared_ptr<TAnsweringBoxes> fBoxes = std::make_shared<TAnsweringBoxes>();
  std::shared_ptr<TMessageBoxPresenter> fOldBoxes;
  std::function<int(const TConfirmationDlgRequest &)> fOldConfirm;
  std::vector<std::u16string> Questions;
  std::vector<std::unique_ptr<TMailConnectionCentreTask>> Tasks;
  int ConfirmAnswer = IDOK, fIds = 0;
  bool CheckAnswer = true;
};

}  // namespace

TEST_F(EditorSendTest, DraftStoresAParkedMessageAndCloses) {
  QPointer<TMsgEditor> e = Open();
  e->SaveStore(true, true);
  // The store ends after SaveStore has returned and its result arrives through the event loop, so
  // the closing of the window has to be waited for.
  ASSERT_TRUE(WaitFor([&] { return e.isNull(); }));
  const auto stored = Outbox();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find("Subject: Greetings\r\n"), std::string::npos);
  // The blind copy stays in the stored text. Without it a draft opened again would have lost that
  // recipient.
  EXPECT_NE(stored[0].find("BCC: hidden@example.test\r\n"), std::string::npos);
  EXPECT_NE(stored[0].find("\r\n\r\nhello"), std::string::npos);
  EXPECT_EQ(Flags(fUser->Outbox, 0) & mmflag::Parked, mmflag::Parked);
}

TEST_F(EditorSendTest, AutomaticSaveKeepsTheWindowOpenAndModifiedAndReplacesItsCopy) {
  QPointer<TMsgEditor> e = Open();
  e->SaveTimerTick(true);
  ASSERT_TRUE(WaitFor([&] { return !e->StoreRunning(); }));
  ASSERT_FALSE(e.isNull());
  // An automatic save is not the user's own save: the window still counts as modified afterwards.
  EXPECT_TRUE(e->IsModified());
  EXPECT_TRUE(e->WasAutoSave);
  EXPECT_EQ(e->CurMessageIndex, 0);
  e->SaveTimerTick(true);
  ASSERT_TRUE(WaitFor([&] { return !e->StoreRunning(); }));
  EXPECT_EQ(Outbox().size(), 1u);  // the second save replaced the first copy
  EXPECT_TRUE(fBoxes->Texts.empty());
}

// The automatically saved copy of a new message that the user chooses not
// to keep on closing goes from the Outbox; an index that no longer holds
// that copy (another base identifier) has nothing deleted.
TEST_F(EditorSendTest, AnAutomaticCopyNotKeptOnCloseIsDeletedButNoOtherMessage) {
  // SetUp does not install this hook. The window needs it here to remove its stored copy when the
  // user declines to keep it.
  MsgEditorStoreHooks().DeleteStoredCopy = DeleteEditorStoredCopy;
  QPointer<TMsgEditor> e = Open();
  e->SaveTimerTick(true);
  ASSERT_TRUE(WaitFor([&] { return !e->StoreRunning(); }));
  ASSERT_EQ(e->CurMessageIndex, 0);
  const std::uint32_t uid = e->CurMessageBaseUID;
  ASSERT_NE(uid, 0u);
  // Three near misses, each of which must leave the copy alone: the right index with another base
  // identifier, the right identifier with an index past the only message, and the identifier 0,
  // which stands for no base.
  DeleteEditorStoredCopy(fUser->Outbox, 0, uid + 1);
  DeleteEditorStoredCopy(fUser->Outbox, 1, uid);
  DeleteEditorStoredCopy(fUser->Outbox, 0, 0);
  // Those answer before any action starts.
  EXPECT_EQ(Outbox().size(), 1u);
  // No to "Save the message?", then No to keeping the saved copy.
  fBoxes->Answer = IDNO;
  e->close();
  ASSERT_TRUE(WaitFor([&] { return e.isNull(); }));
  ASSERT_EQ(fBoxes->Texts.size(), 2u);
  EXPECT_NE(fBoxes->Texts[1].find(u"automatically saved"), std::u16string::npos);
  EXPECT_TRUE(WaitFor([&] { return Outbox().empty(); }));
  // Deleting only marks the message: its record is still at index 0 with the Deleted flag, while
  // Outbox() no longer lists it.
  EXPECT_EQ(Flags(fUser->Outbox, 0) & mmflag::Deleted, mmflag::Deleted);
}

TEST_F(EditorSendTest, SendWithADelayAsksItsConfirmationAndQueuesWithTheDelayHeaders) {
  std::vector<std::u16string> urls;
  OrganizerServices().AddDelayedSendEvent = [&](const std::u16string &Url, const std::u16string &,
                                                const std::u16string &) {
    urls.push_back(Url);
    auto r = std::make_shared<TTimeTemplateRef>();
    // The identifier given here must turn up in the stored message's X-Pellam-Delay-Event header,
    // which ties the message to its event.
    r->StoredID = 41;
    return r;
  };
  TAccountSettings(*fUser).Set_ConfirmSendEditor(true);
  QPointer<TMsgEditor> e = Open();
  e->ComposeProperties[u"Delay"] = u"2h";
  // A constant in place of the running clock, so the result does not depend on when the test runs.
  e->SendClock = [] { return 46000.5; };
  ASSERT_TRUE(e->Send());
  ASSERT_TRUE(WaitFor([&] { return e.isNull(); }));
  ASSERT_EQ(Questions.size(), 1u);
  // A delayed send has to ask a question of its own; the wording of the immediate one must not
  // appear in it.
  EXPECT_EQ(Questions[0].find(u"Send the message?"), std::u16string::npos);
  const auto stored = Outbox();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find("X-Pellam-Delay: 2h\r\n"), std::string::npos);
  EXPECT_NE(stored[0].find("X-Pellam-Delay-Event: 41\r\n"), std::string::npos);
  ASSERT_EQ(urls.size(), 1u);
  // rfind with position 0 looks only at the start, so this tests the beginning of the link. m1 is
  // the first identifier the fixture's maker hands out, so the event's link names the message
  // being composed.
  EXPECT_EQ(urls[0].rfind(u"msgid:m1@example.test?folder=", 0), 0u);
  // A delayed message is only queued: no sending task may be made for it now.
  EXPECT_TRUE(Tasks.empty());
  // Masking with both bits and comparing with the same two makes the check fail if either is
  // missing.
  EXPECT_EQ(Flags(fUser->Outbox, 0) & (mmflag::Parked | 0x8000u), mmflag::Parked | 0x8000u);
}

TEST_F(EditorSendTest, ImmediateSendConfirmationAndItsCheckBox) {
  struct TCase {
    int Answer;
    // The check box counts with Yes and with No, but not with Cancel. No with the box cleared
    // sends nothing and turns the option off; Cancel with the box cleared sends nothing and leaves
    // the option on.
    bool Check;
    bool Sends, OptionStaysOn;
  } cases[] = {{IDYES, true, true, true}, {IDNO, false, false, false}, {IDCANCEL, false, false, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Answer);
    // Set anew in each round, because the case answered No has turned it off and the next window
    // would then not ask.
    TAccountSettings(*fUser).Set_ConfirmSendEditor(true);
    Questions.clear();
    ConfirmAnswer = c.Answer;
    CheckAnswer = c.Check;
    QPointer<TMsgEditor> e = Open();
    EXPECT_EQ(e->Send(), c.Sends);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0], u"Send the message?");
    EXPECT_EQ(TAccountSettings(*fUser).Get_ConfirmSendEditor(), c.OptionStaysOn);
    if (c.Sends) {
      ASSERT_TRUE(WaitFor([&] { return !Tasks.empty(); }));
      // After the hand-over the window is hidden but still exists, which is why its
      // CurMessageIndex can be read and the test deletes it itself.
      EXPECT_FALSE(e->isVisible());
      EXPECT_EQ(Flags(fUser->Outbox, e->CurMessageIndex) & mmflag::Parked, 0u);
    }
    delete e.data();
  }
}

TEST_F(EditorSendTest, AVirusOrARefusedUnencryptedSendStoresNothingAndKeepsTheWindowModified) {
  // Passes every file and finds a virus in every stream, so it is the check of the composed
  // message that stops the send. The text in Report must reach the user's message box.
  struct TVirus : TAntiVirusChecker {
    int CheckFile(const std::u16string &, std::u16string &) override { return 0; }
    int CheckStream(TStream &, std::u16string &Report) override {
      Report = u"Test-Virus";
      return 1;
    }
  };
  // The delayed-send event is made while the header is written, before
  // these steps stop the message: it must go with the message.
  std::vector<std::int32_t> made, removed;
  OrganizerServices().AddDelayedSendEvent = [&](const std::u16string &, const std::u16string &,
                                                const std::u16string &) {
    auto r = std::make_shared<TTimeTemplateRef>();
    // Counts up from 50, so two events made by one send would have different identifiers and could
    // not be confused when made and removed are compared.
    r->StoredID = 50 + static_cast<std::int32_t>(made.size());
    made.push_back(r->StoredID);
    return r;
  };
  OrganizerServices().RemoveDelayedSendEvent = [&](std::int32_t Id) { removed.push_back(Id); };
  for (const char *c : {"virus", "unencrypted", "delayed virus", "delayed unencrypted"}) {
    SCOPED_TRACE(c);
    const std::string name = c;
    // The case's name carries its settings: "delayed virus" sets both flags, "unencrypted"
    // neither.
    const bool delayed = name.rfind("delayed ", 0) == 0;
    const bool virus = name.find("virus") != std::string::npos;
    if (virus) {
      SetAntiVirusChecker(std::make_shared<TVirus>());
      ComposeAntiVirusOptions().CheckOutgoing = [] { return true; };
    } else {
      TAccountSettings(*fUser).Set_ConfirmUnencryptedSend(true);
      // Cancelling this dialog stands for the user refusing to send the message unencrypted.
      AccountDialogServices().EnterPasswordEx = [](const std::u16string &, const std::u16string &, std::u16string &,
                                                   const std::vector<std::u16string> &, const std::u16string &, HWND,
                                                   int) { return IDCANCEL; };
    }
    fBoxes->Texts.clear();
    QPointer<TMsgEditor> e = Open();
    if (delayed) e->ComposeProperties[u"Delay"] = u"2h";
    EXPECT_FALSE(e->Send());
    EXPECT_EQ(made.size(), delayed ? 1u : 0u);
    // Holds for both kinds of case: without a delay both lists are empty, with one both hold just
    // 50.
    EXPECT_EQ(removed, made);
    made.clear();
    removed.clear();
    EXPECT_FALSE(e.isNull());
    EXPECT_TRUE(e->IsModified());
    EXPECT_FALSE(e->StoreRunning());
    EXPECT_TRUE(Outbox().empty());
    if (virus) {
      ASSERT_EQ(fBoxes->Texts.size(), 1u);
      EXPECT_NE(fBoxes->Texts[0].find(u"Test-Virus"), std::u16string::npos);
    }
    delete e.data();
    // Undone within the round, so the next case meets only its own obstacle. With the scanner left
    // in place, the "unencrypted" case would be stopped by the virus check and prove nothing.
    SetAntiVirusChecker(nullptr);
    ComposeAntiVirusOptions() = TComposeAntiVirusOptions();
    ResetAccountDialogServices();
    TAccountSettings(*fUser).Set_ConfirmUnencryptedSend(false);
  }
}

TEST_F(EditorSendTest, SaveAsComposesAsASendButStoresNothingNorKeepsADelayEvent) {
  std::vector<std::int32_t> made, removed;
  OrganizerServices().AddDelayedSendEvent = [&](const std::u16string &, const std::u16string &,
                                                const std::u16string &) {
    auto r = std::make_shared<TTimeTemplateRef>();
    r->StoredID = 61;
    made.push_back(r->StoredID);
    return r;
  };
  OrganizerServices().RemoveDelayedSendEvent = [&](std::int32_t Id) { removed.push_back(Id); };
  QPointer<TMsgEditor> e = Open();
  e->ComposeProperties[u"Delay"] = u"2h";
  // Taken from the hook rather than called by name, so the test also covers the wiring that the
  // editor's command relies on.
  auto &compose = MsgEditorCommandHooks().ComposeForExport;
  ASSERT_TRUE(compose);
  std::unique_ptr<TMemoryStream> m;
  ASSERT_TRUE(compose(*e, m));
  ASSERT_NE(m, nullptr);
  const std::string text = m->ReadString(m->GetSize());
  EXPECT_NE(text.find("Subject: Greetings\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\nhello"), std::string::npos);
  EXPECT_EQ(made, std::vector<std::int32_t>{61});
  // Writing the delay headers makes an event even for an export. As no message will be stored for
  // it, that event has to be removed again.
  EXPECT_EQ(removed, made);
  EXPECT_TRUE(Outbox().empty());
  EXPECT_TRUE(e->IsModified());
  // The checks of a send hold: without a recipient nothing is composed.
  e->Header().SetField(u"To", u"");
  // Open() fills in a blind copy as well, and that alone would be a recipient, so both fields have
  // to be emptied.
  e->Header().SetField(u"BCC", u"");
  // Emptied first, so that a null afterwards shows that the refused call handed out no message.
  m.reset();
  EXPECT_FALSE(compose(*e, m));
  EXPECT_EQ(m, nullptr);
  delete e.data();
}

TEST_F(EditorSendTest, PrintStoresQuietlyAndPrintsTheStoredCopy) {
  std::vector<std::pair<TMailFolder *, std::int32_t>> printed;
  MsgEditorCommandHooks().PrintMessage = [&](TMsgEditor &, TMailFolder *Folder, std::int32_t Index) {
    printed.emplace_back(Folder, Index);
  };
  QPointer<TMsgEditor> e = Open();
  // Quiet: no empty-subject question, the window stays open and modified.
  e->Header().SetField(u"Subject", u"");
  e->HandleCommand(u"Print");
  // Printing needs the stored copy, so it starts only when the store has ended, some time after
  // HandleCommand returned.
  ASSERT_TRUE(WaitFor([&] { return !printed.empty(); }));
  // TearDown does not reset the command hooks, and this lambda refers to the local list printed,
  // so it is removed here.
  MsgEditorCommandHooks().PrintMessage = nullptr;
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(printed[0].first, fUser->Outbox);
  EXPECT_EQ(printed[0].second, e->CurMessageIndex);
  ASSERT_EQ(Outbox().size(), 1u);
  EXPECT_FALSE(e.isNull());
  EXPECT_TRUE(e->IsModified());
  delete e.data();
}

TEST_F(EditorSendTest, SpellingCheckBeforeSendingDecidesWhetherToGoOn) {
  struct TCase {
    int Result, Answer;
    bool Fails;
    const char16_t *Box;
  } cases[] = {{0, IDOK, false, nullptr},
               {2, IDOK, false, u"Please select languages used in the text"},
               {1, IDOK, false, u"Spell checking cancelled. Would you like to continue anyway?"},
               {1, IDCANCEL, true, u"Spell checking cancelled. Would you like to continue anyway?"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Result);
    QPointer<TMsgEditor> e = Open();
    int checks = 0;
    e->ManualSpellCheck = [&](TMsgEditor &) {
      ++checks;
      return c.Result;
    };
    fBoxes->Texts.clear();
    fBoxes->Answer = c.Answer;
    EXPECT_FALSE(e->AutoCheckMsgFailed(false));  // "CheckComplete" is off
    e->ComposeProperties[u"CheckComplete"] = u"1";
    EXPECT_FALSE(e->AutoCheckMsgFailed(true));  // drafts are never checked
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(e->AutoCheckMsgFailed(false), c.Fails);
    EXPECT_EQ(checks, 1);
    ASSERT_EQ(fBoxes->Texts.size(), c.Box ? 1u : 0u);
    if (c.Box) {
      EXPECT_EQ(fBoxes->Texts[0], c.Box);
    }
    delete e.data();
  }
}

TEST_F(EditorSendTest, AStoreThatFailsOnTheWorkerRemovesItsDelayEventAndKeepsTheWindowModified) {
  std::vector<std::int32_t> made, removed;
  OrganizerServices().AddDelayedSendEvent = [&](const std::u16string &, const std::u16string &,
                                                const std::u16string &) {
    auto r = std::make_shared<TTimeTemplateRef>();
    r->StoredID = 71;
    made.push_back(r->StoredID);
    return r;
  };
  OrganizerServices().RemoveDelayedSendEvent = [&](std::int32_t Id) { removed.push_back(Id); };
  // The Outbox's file would lie below a plain file: composing succeeds,
  // the store on the worker cannot write the message.
  std::ofstream(fDir + "blocker") << "x";
  // Has to be set before the first store, which takes the Outbox's file from this path.
  fFiles[fUser->Outbox] = Utf8ToUtf16(fDir + "blocker/Outbox.PLB");
  QPointer<TMsgEditor> e = Open();
  e->ComposeProperties[u"Delay"] = u"2h";
  // True although the store will fail: Send reports that composing succeeded and the store was
  // started. The failure becomes known only when the store ends.
  ASSERT_TRUE(e->Send());
  ASSERT_TRUE(WaitFor([&] { return !e->StoreRunning(); }));
  ASSERT_FALSE(e.isNull());
  EXPECT_EQ(made, std::vector<std::int32_t>{71});
  EXPECT_EQ(removed, made);
  EXPECT_TRUE(e->IsModified());
  // The user must have the window on the screen to try again, as the message exists nowhere else.
  EXPECT_TRUE(e->isVisible());
  EXPECT_TRUE(e->ModifiedImageVisible());
  EXPECT_TRUE(Tasks.empty());
  delete e.data();
}

TEST_F(EditorSendTest, AStoreFinishingAfterItsWindowWentReachesTheMainWindow) {
  std::vector<std::int32_t> removed;
  OrganizerServices().AddDelayedSendEvent = [&](const std::u16string &, const std::u16string &,
                                                const std::u16string &) {
    auto r = std::make_shared<TTimeTemplateRef>();
    r->StoredID = 81;
    return r;
  };
  OrganizerServices().RemoveDelayedSendEvent = [&](std::int32_t Id) { removed.push_back(Id); };
  // The hook below may be called on the store's worker while the test polls the list on the main
  // thread, so each access to posted takes this lock.
  std::mutex lock;
  std::vector<std::unique_ptr<TSmallTask>> posted;
  const auto oldPost = MainWindowServices().PostToMainWindow;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t L) {
    ASSERT_EQ(Msg, WM_MAIN_REQUEST);
    ASSERT_EQ(W, kMainRequestRunSmallTask);
    std::lock_guard<std::mutex> g(lock);
    // The integer is first turned back into a TObject pointer, and dynamic_cast then finds the
    // task in it. An object of another type gives null, which the test notices before it runs the
    // task.
    posted.emplace_back(dynamic_cast<TSmallTask *>(reinterpret_cast<TObject *>(L)));
  };
  std::ofstream(fDir + "blocker") << "x";  // a plain file: no folder can be made below it
  const auto postedCount = [&] {
    std::lock_guard<std::mutex> g(lock);
    return posted.size();
  };
  // A Send stored after its window went is not sent; a delayed one that
  // failed leaves no delay event.
  struct TCase {
    const char *Name;
    bool Fails;
    const char16_t *Delay;
    const char16_t *Told;  // a part of what the user is told
  } cases[] = {{"stored and not sent", false, u"", u"not sent"},
               {"not stored", true, u"2h", u"could not be stored"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    removed.clear();
    fBoxes->Texts.clear();
    fFiles[fUser->Outbox] = Utf8ToUtf16(fDir + (c.Fails ? "blocker/Outbox.PLB" : "tree-Outbox.PLB"));
    QPointer<TMsgEditor> e = Open();
    e->ComposeProperties[u"Delay"] = c.Delay;
    ASSERT_TRUE(e->Send());
    // The window goes while its store runs: the result cannot reach it.
    delete e.data();
    ASSERT_TRUE(WaitFor([&] { return postedCount() == 1; }));
    std::unique_ptr<TSmallTask> t;
    {
      std::lock_guard<std::mutex> g(lock);
      // Taken out under the lock but run after its release. The mutex is not recursive, so a task
      // that posted again from this thread would otherwise lock up.
      t = std::move(posted.front());
      posted.clear();
    }
    ASSERT_NE(t, nullptr);
    // Does the main window's part by hand, on the main thread. Until here the user has been told
    // nothing.
    t->_Execute();
    ASSERT_EQ(fBoxes->Texts.size(), 1u);
    EXPECT_NE(fBoxes->Texts[0].find(c.Told), std::u16string::npos);
    // Only the failing case has a delay: its event 81 must go, as there is no message left for it.
    // The other case made no event, and its message stays in the Outbox.
    EXPECT_EQ(removed, c.Fails ? std::vector<std::int32_t>{81} : std::vector<std::int32_t>{});
    EXPECT_EQ(Outbox().size(), c.Fails ? 0u : 1u);
    EXPECT_TRUE(Tasks.empty());
  }
  // Put back by hand, because the replacement refers to local variables of this test and TearDown
  // does not restore this service.
  MainWindowServices().PostToMainWindow = oldPost;
}

TEST_F(EditorSendTest, TheModifiedElementIsBlankWhileALongStoreRuns) {
  CheckResources();  // the status images
  QPointer<TMsgEditor> e = Open();
  TMxVistaStatusBarElement *el = e->StatusBar()->GetElementByID(1);
  ASSERT_NE(el, nullptr);
  // Without glyphs the status images cannot be told apart, so the comparisons below would mean
  // nothing.
  if (!e->StatusElement(11)->ImageList()) GTEST_SKIP() << "the program was built without its glyphs";
  const int modifiedImage = EditorStatusImage(1, 1);
  e->UpdateSBar();
  ASSERT_EQ(el->ImageIndex(), modifiedImage);
  // A store that has not finished yet; its end is posted below.
  MsgEditorStoreHooks().ComposeAndStoreMessage = [](TMsgEditor &, bool, bool, std::unique_ptr<TPostStoreAction>,
                                                    bool) { return true; };
  ASSERT_TRUE(e->StartStore(false, true, nullptr, true));
  ASSERT_TRUE(e->WindowTimerRunning(TMsgEditor::tmrStoreRunning));
  EXPECT_TRUE(e->ModifiedImageVisible());  // not within the first 250 ms
  ASSERT_TRUE(WaitFor([&] { return !e->ModifiedImageVisible(); }));
  EXPECT_EQ(el->Caption(), u"");
  EXPECT_EQ(el->ImageIndex(), -1);
  // Changes of the window's state leave it blank until the store ends.
  e->UpdateSBar();
  EXPECT_EQ(el->Caption(), u"");
  EXPECT_EQ(el->ImageIndex(), -1);
  TStoreFinished r;
  // An index of 0 or more reports a stored message, a negative one, as further below, a store that
  // failed.
  r.Index = 3;
  r.Folder = fUser->Outbox;
  ASSERT_TRUE(TMsgEditor::PostStoreFinished(e.data(), std::move(r)));
  ASSERT_TRUE(WaitFor([&] { return !e->StoreRunning(); }));
  EXPECT_TRUE(e->ModifiedImageVisible());
  EXPECT_FALSE(e->WindowTimerRunning(TMsgEditor::tmrStoreRunning));
  EXPECT_EQ(el->ImageIndex(), e->IsModified() ? modifiedImage : EditorStatusImage(1, 0));
  // A store that ends within 250 ms never blanks it.
  ASSERT_TRUE(e->StartStore(false, true, nullptr, true));
  TStoreFinished quick;
  quick.Index = -1;
  ASSERT_TRUE(TMsgEditor::PostStoreFinished(e.data(), std::move(quick)));
  ASSERT_TRUE(WaitFor([&] { return !e->StoreRunning(); }));
  EXPECT_TRUE(e->ModifiedImageVisible());
  EXPECT_FALSE(e->WindowTimerRunning(TMsgEditor::tmrStoreRunning));
  delete e.data();
}

TEST_F(EditorSendTest, SendingMarksItsTaskAsStartedByTheUserWhileItIsHandedOver) {
  std::vector<bool> byUser;
  NetworkTaskServices().AddTaskToConnectionCentre = [&](TMailConnectionCentreTask *T) {
    // The flag is read inside the hand-over because it is set only for that time. Reading it after
    // the wait would give false, as the check further down shows.
    byUser.push_back(UserSendFlag());
    Tasks.push_back(std::unique_ptr<TMailConnectionCentreTask>(T));
  };
  QPointer<TMsgEditor> e = Open();
  ASSERT_TRUE(e->Send());
  ASSERT_TRUE(WaitFor([&] { return !byUser.empty(); }));
  EXPECT_EQ(byUser, std::vector<bool>{true});
  EXPECT_FALSE(UserSendFlag());
  // The store updater kept what the store reported.
  TMEditStoreUpdater *u = e->StoreUpdater();
  // The index, base identifier and folder must agree with what the window took over from the same
  // store.
  EXPECT_EQ(u->NewIdx.load(), e->CurMessageIndex);
  EXPECT_EQ(u->NewUID.load(), e->CurMessageBaseUID);
  EXPECT_EQ(u->NewFolder.load(), fUser->Outbox);
  EXPECT_EQ(u->Editor, e.data());
  delete e.data();
}

namespace {

// A composed message as the editor hands it to the Outbox store.
TComposedMessage Composed(const std::string &Text) {
  TComposedMessage m;
  m.Message = std::make_unique<TMemoryStream>(Text);
  m.Flags = mmflag::Parked;
  return m;
}

// What the worker reported, once it did.
struct TReported {
  std::mutex Lock;
  std::condition_variable Done;
  // Set under Lock and used as the condition of the wait, so a report that comes before Wait is
  // called is not lost and a spurious wake-up does not end the wait.
  bool Reported = false;
  std::int32_t Index = -1;
  int SyncsBefore = 0;
  bool Wait() {
    std::unique_lock<std::mutex> g(Lock);
    // Returns the state of Reported at the end, so false means that ten seconds passed without a
    // report.
    return Done.wait_for(g, std::chrono::seconds(10), [this] { return Reported; });
  }
};

}  // namespace

// The editor's store writes the Outbox to the disk before the window hears
// of it, and a store whose Outbox cannot be written to the disk reports that
// nothing was stored (the window stays modified, the user may save again).
TEST_F(EditorSendTest, TheOutboxIsOnTheDiskBeforeTheWindowHearsAndAFailedSyncIsNoStore) {
  struct TCase {
    const char *Name;
    int SyncErrno;
  } cases[] = {{"synced", 0}, {"sync fails", EIO}};
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case its own Outbox: a base whose sync failed takes no writes until it is opened again.
    TMailFolder *outbox = NewTreeFolder(fUser, u"Outbox" + Utf8ToUtf16(std::to_string(++n)));
    const std::u16string base = fFiles[outbox];
    // The path up to and including its last dot, so that all files of this base match whatever
    // their extension: "Outbox1.PLB" gives "Outbox1.". The dot keeps a name such as "Outbox10"
    // from matching.
    const std::u16string stem = base.substr(0, base.rfind(u'.') + 1);
    std::atomic<int> syncs{0};
    SetFileFaultHook([&](TFileFault K, const std::u16string &Path) {
      // 0 lets the operation go ahead, any other value makes it fail with that error. Other
      // operations and the files of other bases are neither counted nor disturbed.
      if (K != TFileFault::FileSync || Path.compare(0, stem.size(), stem) != 0) return 0;
      ++syncs;
      return c.SyncErrno;
    });
    TReported rep;
    TOutboxStoreRequest q;
    q.Outbox = outbox;
    q.Report = [&](TStoreFinished R) {
      std::lock_guard<std::mutex> g(rep.Lock);
      rep.Index = R.Index;
      // The count is taken at the moment of the report. A sync that came only later would not be
      // in it, so the number proves the order and not just that a sync took place.
      rep.SyncsBefore = syncs.load();
      rep.Reported = true;
      rep.Done.notify_all();
      return true;
    };
    ASSERT_TRUE(StartOutboxStore(Composed(TestMessage(7)), std::move(q)));
    ASSERT_TRUE(rep.Wait()) << "the store never reported";
    // The report may come before the worker is quite done. The fault hook and the report use
    // variables of this round, so the round must not end while a store still runs.
    ASSERT_TRUE(WaitForOutboxStores(10000));
    SetFileFaultHook(nullptr);
    // Holds for the failing case too, as the hook counts a sync before it returns the error.
    EXPECT_GT(rep.SyncsBefore, 0) << "the window heard of the store before the Outbox was synced";
    if (c.SyncErrno == 0) {
      EXPECT_GE(rep.Index, 0);
      EXPECT_EQ(Payloads(outbox), std::vector<std::string>{TestMessage(7)});
    } else {
      EXPECT_LT(rep.Index, 0);
    }
  }
}

// A save that the end of the program or a kill interrupts leaves the message
// in the Outbox for the next start: the end of the program waits for the
// store, and a store the window heard of is on the disk.
TEST_F(EditorSendTest, ASaveInterruptedByTheProgramsEndOrAKillIsInTheOutboxAfterARestart) {
  struct TCase {
    const char *Name;
    bool Kill;
  } cases[] = {{"the program ends", false}, {"killed after the window heard", true}};
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TMailFolder *outbox = NewTreeFolder(fUser, u"Saved" + Utf8ToUtf16(std::to_string(++n)));
    // Each case has its own text, from 21 and 22, so the message of one cannot pass for that of
    // the other.
    const std::string text = TestMessage(20 + static_cast<std::uint32_t>(n), 200000);
    // After the fork the child has its own copy of the memory. What it stores can reach the parent
    // only through the files, as it would reach the next start of the program.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never touches the windows: it saves, then ends or is killed.
      auto rep = std::make_shared<TReported>();
      TOutboxStoreRequest q;
      q.Outbox = outbox;
      q.Report = [rep](TStoreFinished R) {
        std::lock_guard<std::mutex> g(rep->Lock);
        rep->Index = R.Index;
        rep->Reported = true;
        rep->Done.notify_all();
        return true;
      };
      // _exit leaves the child without running the test program's exit handlers or flushing its
      // copied output a second time. The codes 3 and 4 tell the parent which step failed.
      if (!StartOutboxStore(Composed(text), std::move(q))) _exit(3);
      if (c.Kill) {
        if (!rep->Wait() || rep->Index < 0) _exit(4);
        // SIGKILL cannot be caught, so no clean-up of the program gets a chance to complete the
        // store.
        raise(SIGKILL);
      }
      // The child has not waited for its store, which may still be running. Waiting for it is left
      // to the shutdown stage, and that is what this case tests.
      RunShutdownStage();
      _exit(0);
    }
    int status = 0;
    // Waits for the child's end, so the Outbox is not read while it is still being written.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.Kill)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The whole list is compared, so a shortened message or a second copy fails as well as a
    // missing one.
    EXPECT_EQ(Payloads(outbox), std::vector<std::string>{text});
  }
}

namespace {

// A reply and a forward written from a message of the inbox and sent from
// the editor flag that message as answered or forwarded once they are in
// the Outbox; a draft of them flags nothing.
TEST_F(EditorSendTest, AReplyOrAForwardSentFromTheEditorFlagsItsOriginal) {
  InstallMessageLinkHooks();
  // As in the program, a root account and the list of accounts, through
  // which a link's folder is found.
  RootUser() = NewUser(u"Main");
  UsersList().push_back(fUser);
  TMailFolder *in = NewTreeFolder(fUser, u"Inbox");
  struct TCase {
    const char *Name;
    bool Reply;
    bool Draft;
    std::uint32_t Flag;  // what the original gets
  } cases[] = {{"reply", true, false, mmflag::Replied},
               {"forward", false, false, mmflag::Forwarded},
               {"draft of a reply", true, true, 0},
               {"draft of a forward", false, true, 0}};
  std::uint32_t seed = 40;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A new original for each case, from seeds 41 to 44, so flags set by an earlier case cannot be
    // mistaken for those of this one.
    const std::int32_t idx = Fill(in, {++seed})[0];
    TMsgContentLoader loader;
    loader.User = fUser;
    std::unique_ptr<TMsgContent> original = loader.LoadFromFolderByIndex(in, idx);
    ASSERT_NE(original, nullptr);
    original->User = fUser;
    QPointer<TMsgEditor> e = CreateMsgEditorWindow(nullptr, fUser, cemNewMessage, u"");
    e->Show();
    if (c.Reply)
      e->ReplyMIW(fUser, in, nullptr, MeoBit(meoIsReply), u"", original.get());
    else
      e->ForwardMIW(fUser, in, nullptr, MeoBit(meoIsForward), original.get());
    // Set after the reply or forward has filled the window, so these values replace any it put
    // there.
    e->Header().SetField(u"From", u"Tim <tim@example.test>");
    e->Header().SetField(u"To", u"r1@example.test");
    // The messages of earlier cases stay in the Outbox, so the store is recognised by one more
    // than before and not by a fixed number.
    const std::size_t before = Outbox().size();
    if (c.Draft)
      e->HandleCommand(u"Draft");
    else
      ASSERT_TRUE(e->Send());
    ASSERT_TRUE(WaitFor([&] { return Outbox().size() == before + 1; }));
    // Both bits are looked at together, so a reply that also marked its original as forwarded
    // would fail.
    const std::uint32_t answered = mmflag::Replied | mmflag::Forwarded;
    if (c.Flag != 0) {
      // The original is flagged only after the message is in the Outbox, so the flag may come
      // later than the stored message.
      EXPECT_TRUE(WaitFor([&] { return (Flags(in, idx) & answered) == c.Flag; })) << std::hex << Flags(in, idx);
    } else {
      // Gives the draft's store time to finish and close the window. Checked at once, a flag
      // wrongly set at the end of the store would be missed.
      WaitFor([&] { return e.isNull(); });
      EXPECT_EQ(Flags(in, idx) & answered, 0u);
    }
    // A draft's window may be gone by now. The QPointer then holds null, and deleting null does
    // nothing.
    delete e.data();
  }
}

}  // namespace
