/*
 * Runs the extraction worker on sample messages and checks what lands on disk. The fixture sets up
 * a fresh directory tree; Run starts the worker thread while the test's own thread pumps the
 * informer and answers questions through the callbacks in Questions, which a test installs before
 * calling Run. The returned count, or -1 for an abort, is then compared together with the names
 * and contents in the destination. The last tests need no disk: two drive the informer directly,
 * for merged statuses and for closing, and one checks the reduction of names.
 */
#include "backup/extract_files_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/message_boxes.h"
#include "model/content_loader.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path &P) {
  std::ifstream in(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before a worker can look at it.
void Put(const fs::path &P, const std::string &Text) { std::ofstream(P, std::ios::binary) << Text; }

class ExtractFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's tree;
    // the removal below clears what an earlier run with the same id may have left.
    Root = fs::temp_directory_path() / ("pellam-extract-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root);
    Dir = Root / "out";
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Root); }

  // Runs the worker over the fixtures (one message each) and plays the
  // window: status and questions are handled on this thread. The finish
  // command's data is the answer.
  int Run(const std::vector<std::string> &Fixtures, TExtractAttachMode Mode) {
    auto Info = std::make_shared<TEAInformer>();
    // INT_MIN means "not finished yet": the finish command carries a count or -1, so neither can
    // be mistaken for it. After a timeout it is also what Run returns, which fails the caller's
    // expectation.
    int Finished = INT_MIN;
    Info->OnProcessCommand = [&](const TInformCommand &C) {
      if (C.Cmd == kEAFinished) Finished = C.DataId;
      if (C.Cmd == kEAQuestion && C.Object) C.Object->Execute(Questions);
    };
    std::vector<TExtractMsgRef> Msgs;
    for (std::size_t i = 0; i < Fixtures.size(); ++i) Msgs.push_back({nullptr, static_cast<std::int32_t>(i)});
    auto Stop = std::make_shared<TPellamEvent>(true, false);
    TExtractFilesThread T(Info, Mode, Utf8ToUtf16(Dir.string()), Msgs, Stop);
    T.FinishDelayMs = 0;
    // Must be set before Start, because the worker thread calls it. The index of a reference is
    // simply the position in Fixtures, and an empty name stands for a message that fails to load.
    T.Loader = [&](TMailFolder *, std::int32_t Index) -> std::unique_ptr<TMsgContent> {
      if (Fixtures[Index].empty()) return nullptr;
      return TMsgContentLoader().LoadFromFileW(
          Utf8ToUtf16(std::string(PELLAM_TESTDATA_DIR) + "/extract/" + Fixtures[Index]));
    };
    T.Start();
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Finished == INT_MIN && std::chrono::steady_clock::now() < Deadline) {
      Info->CheckCommands();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Close has to come before WaitFor: after a timeout the worker may still be blocked in a
    // question, and closing answers it with an abort. The other way round, the join could wait
    // forever.
    Info->Close();
    T.WaitFor();
    return Finished;
  }

  std::vector<std::string> Names(const fs::path &D) {
    std::vector<std::string> R;
    for (const auto &E : fs::directory_iterator(D)) R.push_back(E.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare with fixed
    // lists.
    std::sort(R.begin(), R.end());
    return R;
  }

  fs::path Root, Dir;
  TEAQuestionServices Questions;
};

TEST_F(ExtractFiles, IncrementTakesTheFirstFreeNumber) {
  Put(Dir / "report.pdf", "old");
  Put(Dir / "report(1).pdf", "older");
  EXPECT_EQ(Run({"report.eml"}, aemIncrement), 1);
  EXPECT_EQ(Slurp(Dir / "report(2).pdf"), "%PDF-1.4 new report");
  EXPECT_EQ(Slurp(Dir / "report.pdf"), "old");
  EXPECT_EQ(Slurp(Dir / "report(1).pdf"), "older");
}

TEST_F(ExtractFiles, ExistingFilesByRule) {
  struct Case {
    TExtractAttachMode Mode;
    std::string Want;  // report.pdf afterwards
  } Cases[] = {{aemSkip, "old"}, {aemOverwrite, "%PDF-1.4 new report"}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Mode);
    // Written again for each mode, so that a case does not depend on what the one before left
    // behind.
    Put(Dir / "report.pdf", "old");
    // A skipped attachment still counts as found.
    EXPECT_EQ(Run({"report.eml"}, C.Mode), 1);
    EXPECT_EQ(Slurp(Dir / "report.pdf"), C.Want);
    EXPECT_EQ(Names(Dir), std::vector<std::string>{"report.pdf"});
  }
}

TEST_F(ExtractFiles, MessagesWithoutNamedPartsFindNothing) {
  // A message that cannot be loaded ("") is passed over.
  EXPECT_EQ(Run({"no-attachments.eml", "", "no-attachments.eml"}, aemIncrement), 0);
  EXPECT_TRUE(Names(Dir).empty());
}

TEST_F(ExtractFiles, HostileNamesLandAsSingleFilesInsideTheFolder) {
  // The destination lies two levels below Root so that an escape stays visible: from
  // Root/out/deep, a name such as "../../x" would resolve to Root/x, and "../x" to Root/out. Both
  // places are checked at the end.
  fs::create_directories(Dir / "deep");
  const fs::path Inner = Dir / "deep";
  Dir = Inner;
  EXPECT_EQ(Run({"hostile-names.eml"}, aemIncrement), 4);
  const std::vector<std::string> Got = Names(Inner);
  EXPECT_EQ(Got.size(), 4u);
  for (const std::string &N : Got) {
    SCOPED_TRACE(N);
    EXPECT_TRUE(fs::is_regular_file(Inner / N));
    EXPECT_EQ(N.find('/'), std::string::npos);
    EXPECT_EQ(N.find('\\'), std::string::npos);
    EXPECT_NE(N, "..");
    EXPECT_NE(N, "CON");
  }
  // Nothing beside or above the destination.
  EXPECT_EQ(Names(Root / "out"), std::vector<std::string>{"deep"});
  EXPECT_FALSE(fs::exists(Root / "x"));
}

TEST_F(ExtractFiles, APlantedLinkIsNotFollowed) {
  const fs::path Target = Root / "target.txt";
  struct Case {
    TExtractAttachMode Mode;
    std::vector<std::string> Want;  // the destination's names afterwards
  } Cases[] = {{aemIncrement, {"report(1).pdf", "report.pdf"}},
               {aemOverwrite, {"report.pdf"}},
               {aemPromptExist, {"report.pdf"}}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Mode);
    // Removing the tree deletes the link itself and not the file it points to; Target lies outside
    // Dir and is rewritten for every case.
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Put(Target, "keep me");
    fs::create_symlink(Target, Dir / "report.pdf");
    int Asked = 0;
    // The question (the refused link, or the existing name) keeps the link's path; then skip.
    Questions.SaveDialog = [&](auto &, auto &, auto &, auto &, auto &, std::u16string &Path) {
      Path = Utf8ToUtf16((Dir / "report.pdf").string());
      // Accepts the link's path once and cancels afterwards; accepting it every time could keep
      // the question going round without end.
      return ++Asked == 1;
    };
    Questions.Confirm = [](const TConfirmationRequest &R) { return (R.Flags & 0xF) == 10 ? IDYES : IDNO; };
    EXPECT_EQ(Run({"report.eml"}, C.Mode), 1);
    EXPECT_EQ(Slurp(Target), "keep me");
    // is_symlink looks at the entry itself, so this also fails if the link was replaced by a
    // regular file, which the check of Target's text would not notice.
    EXPECT_TRUE(fs::is_symlink(Dir / "report.pdf"));
    EXPECT_EQ(Names(Dir), C.Want);
  }
}

TEST_F(ExtractFiles, SkipAnswerLeavesTheFileOutAndGoesOn) {
  // The save dialog is cancelled for a.txt, then "&Skip"; b.txt is saved as proposed.
  std::vector<std::u16string> Proposed;
  Questions.SaveDialog = [&](auto &, const std::u16string &D, const std::u16string &Name, auto &, auto &,
                             std::u16string &Path) {
    Proposed.push_back(Name);
    if (Name == u"a.txt") return false;
    // Plain joining relies on the proposed folder ending in a separator; without one, "out" and
    // "b.txt" would give "outb.txt" beside the destination.
    Path = D + Name;
    return true;
  };
  int Confirmations = 0;
  Questions.Confirm = [&](const TConfirmationRequest &R) {
    ++Confirmations;
    EXPECT_NE(R.Message.find(u"a.txt"), std::u16string::npos);
    return IDNO;  // "&Skip"
  };
  // The count is of attachments found, not files written: a.txt is skipped, yet the result is 2.
  EXPECT_EQ(Run({"two-files.eml"}, aemPromptAny), 2);
  EXPECT_EQ(Proposed, (std::vector<std::u16string>{u"a.txt", u"b.txt"}));
  EXPECT_EQ(Confirmations, 1);
  EXPECT_EQ(Names(Dir), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(Slurp(Dir / "b.txt"), "second");
}

TEST_F(ExtractFiles, AbortEndsTheRun) {
  Questions.SaveDialog = [](auto &, auto &, auto &, auto &, auto &, std::u16string &) { return false; };
  Questions.Confirm = [](const TConfirmationRequest &) { return IDABORT; };
  EXPECT_EQ(Run({"two-files.eml", "report.eml"}, aemPromptAny), -1);
  EXPECT_TRUE(Names(Dir).empty());
}

TEST_F(ExtractFiles, ANewFolderChosenTakesTheLaterFiles) {
  const fs::path Other = Root / "other";
  fs::create_directories(Other);
  Put(Dir / "a.txt", "there");
  Put(Dir / "b.txt", "there too");
  int Dialogs = 0;
  Questions.SaveDialog = [&](auto &, auto &, const std::u16string &Name, auto &, auto &, std::u16string &Path) {
    ++Dialogs;
    Path = Utf8ToUtf16((Other / Utf16ToUtf8(Name)).string());
    return true;
  };
  // Two parts from the first message and one from the second make 3. Both a.txt and b.txt exist in
  // the old folder, so a second dialog would show that the worker had gone on using it.
  EXPECT_EQ(Run({"two-files.eml", "report.eml"}, aemPromptExist), 3);
  // a.txt is asked for; b.txt and report.pdf follow it into the new folder,
  // where no name clashes.
  EXPECT_EQ(Dialogs, 1);
  EXPECT_EQ(Names(Other), (std::vector<std::string>{"a.txt", "b.txt", "report.pdf"}));
  EXPECT_EQ(Slurp(Dir / "a.txt"), "there");
}

TEST_F(ExtractFiles, AWriteErrorOffersAnotherName) {
  // The first choice lies in a folder that does not exist; "&Yes" and the
  // second choice succeed.
  int Dialogs = 0;
  Questions.SaveDialog = [&](auto &, auto &, auto &, auto &, auto &, std::u16string &Path) {
    // The counter is raised before the comparison, so call one gives the path in the missing
    // folder and later calls the one in Dir.
    Path = Utf8ToUtf16((++Dialogs == 1 ? Root / "missing" / "r.pdf" : Dir / "r.pdf").string());
    return true;
  };
  std::u16string ErrorText;
  // The save dialog is never cancelled here, so the confirmation comes from the write error alone
  // and its message must name the path that failed.
  Questions.Confirm = [&](const TConfirmationRequest &R) {
    ErrorText = R.Message;
    return IDYES;
  };
  EXPECT_EQ(Run({"report.eml"}, aemPromptAny), 1);
  EXPECT_NE(ErrorText.find(u"missing/r.pdf"), std::u16string::npos);
  EXPECT_EQ(Slurp(Dir / "r.pdf"), "%PDF-1.4 new report");
}

TEST(EAInformer, ASlowWindowSeesOnlyTheLatestStatus) {
  TEAInformer I;
  for (int i = 0; i < 500; ++i) {
    I.SetStatusInt(kEAMsgIndex, i);
    I.SetStatusStr(kEAFilePath, u"file" + Utf8ToUtf16(std::to_string(i)));
  }
  // 1000 updates leave two entries because a newer value replaces the waiting one with the same
  // identifier; the queue stays small however rarely the window calls CheckCommands.
  EXPECT_EQ(I.Pending(), 2u);
  std::vector<std::int64_t> Positions;
  std::vector<std::u16string> Files;
  I.OnIntChange = [&](std::int32_t, std::int64_t V) { Positions.push_back(V); };
  I.OnStrChange = [&](std::int32_t, const std::u16string &T) { Files.push_back(T); };
  I.CheckCommands();
  EXPECT_EQ(Positions, std::vector<std::int64_t>{499});
  EXPECT_EQ(Files, std::vector<std::u16string>{u"file499"});
  EXPECT_EQ(I.Pending(), 0u);
}

TEST(EAInformer, CloseAnswersAWaitingQuestionAbort) {
  auto I = std::make_shared<TEAInformer>();
  TEAAnswer Got;
  // A value that is none of the defined answers, so the check at the end proves that Send really
  // returned the abort.
  Got.Result = -5;
  std::thread Worker([&] {
    auto E = std::make_shared<TEAExecutor>();
    E->FName = u"/x/y";
    Got = I->Send(kEAQuestion, 0, E);
  });
  while (I->Pending() == 0) std::this_thread::yield();
  // The loop above waits until the question is queued; closing earlier would test the refusal of a
  // late question instead of the release of a waiting one.
  I->Close();
  // Got is written by the worker without a lock, so it may be read only after the join.
  Worker.join();
  EXPECT_EQ(Got.Result, kEAAbort);
  // A question after the close is not queued.
  EXPECT_EQ(I->Send(kEAQuestion, 0, std::make_shared<TEAExecutor>()).Result, kEAAbort);
}

TEST(ExtractSaveName, ReducesToOneSafeName) {
  // Pairs of input and expected name: only the last segment after either kind of slash survives, a
  // device name gets "#" in front, a control character becomes "_", and an empty name gets a
  // default. The literal with \x01 is split because "b" would otherwise be read as another hex
  // digit of the escape.
  const std::pair<std::u16string, std::u16string> Cases[] = {
      {u"report.pdf", u"report.pdf"}, {u"../../x", u"x"},        {u"/etc/passwd", u"passwd"},
      {u"a\\b", u"b"},               {u"CON", u"#CON"},         {u"..", u"._"},
      {u"", u"FILE.DAT"},            {u"a\x01" u"b", u"a_b"},
  };
  for (const auto &[In, Want] : Cases) EXPECT_EQ(ExtractSaveName(In), Want) << Utf16ToUtf8(In);
}

}  // namespace
