/*
 * Checks the mask splitting, the folder search, the import and whole runs of the action against
 * real files on disk. No mail goes out: the fixture swaps the step that runs a message maker for a
 * recorder, so a test writes files, fires the action, and then looks at the recorded attachments
 * and at what is left in the folder.
 */
#include "organizer/send_file_action.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filters/msgactions/msgactions_test_support.h"
#include "model/url_containers.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

class SendFileActionTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    Watched = fDir + "watched";
    fs::create_directories(Watched);
    fSavedRun = TNewMsgAction::RunMaker();
    // Each call stands for one message and adds one entry to Mailed, in sending order. The links
    // are turned back into plain paths, so the comparisons also cover the escaping done when the
    // action built them.
    TNewMsgAction::RunMaker() = [this](TMsgAutoMaker &M) {
      std::vector<std::string> files;
      for (int i = 0; i < M.URLs().Count(); ++i) {
        std::unique_ptr<TURLContainer> link = CreateURLContainer(M.URLs().Strings(i));
        files.push_back(Utf16ToUtf8(link->GetWStr(urlv::FullPath)));
      }
      Mailed.push_back(files);
      if (DuringRun) DuringRun();
    };
    RootUser() = NewUser(u"root");
  }
  void TearDown() override {
    // The recorder captures this fixture, so it must be gone before the fixture is destroyed.
    TNewMsgAction::RunMaker() = fSavedRun;
    MsgActionsBaseTest::TearDown();
  }
  void Write(const std::string &Rel, const std::string &Data = "data") {
    fs::create_directories(fs::path(Watched + "/" + Rel).parent_path());
    std::ofstream(Watched + "/" + Rel, std::ios::binary) << Data;
  }
  std::vector<std::string> Found(const std::u16string &Include, const std::u16string &Exclude, bool Recursive) {
    std::vector<std::string> names;
    for (const std::u16string &f : TFileFinder(Utf8ToUtf16(Watched), false, Recursive, Exclude, Include).Files)
      names.push_back(fs::relative(Utf16ToUtf8(f), Watched).string());
    return names;
  }
  // An action watching the folder that mails from the root account to a fixed address.
  void Watch(TSendFileAction &A) {
    A.SetBackedText(sfav::SearchDirW, sfav::SearchDir, Utf8ToUtf16(Watched));
    A.SetBool(nmav::UseAddr, true);
    A.SetWStr(nmav::To, u"ann@x.test");
  }
  // Starts from false, so a true result can only come from the action itself.
  bool Fire(TSendFileAction &A) {
    bool stop = false;
    A.Execute(stop);
    return stop;
  }
  std::string Watched;
  std::vector<std::vector<std::string>> Mailed;
  std::function<void()> DuringRun;
  std::function<void(TMsgAutoMaker &)> fSavedRun;
};

TEST(SendFileMasks, SplitAtSemicolonsAndCommasTrimmedWithoutEmptyPieces) {
  // The text splits into five pieces; the empty one between the commas, the blank one and the
  // empty one at the end are dropped, which leaves two.
  EXPECT_EQ(SplitMaskList(u" *.txt ;*.log,, ;"), (std::vector<std::u16string>{u"*.txt", u"*.log"}));
  EXPECT_TRUE(SplitMaskList(u" ; ").empty());
}

TEST_F(SendFileActionTest, MasksTakeTheirFilesAndExcludesKeepOthersBack) {
  // The upper-case b.LOG shows that *.log ignores case. The expected lists end with ~a.txt because
  // the tilde sorts after the letters.
  for (const char *f : {"a.txt", "b.LOG", "c.pdf", "~a.txt"}) Write(f);
  struct TCase {
    const char16_t *Include, *Exclude;
    std::vector<std::string> Names;
  } cases[] = {
      {u"*.txt;*.log", u"", {"a.txt", "b.LOG", "~a.txt"}},
      {u"*.txt;*.log", u"~*", {"a.txt", "b.LOG"}},
      {u"*", u"", {"a.txt", "b.LOG", "c.pdf", "~a.txt"}},
      {u"*.*", u"*.pdf, ~*", {"a.txt", "b.LOG"}},
      {u"", u"", {"a.txt", "b.LOG", "c.pdf", "~a.txt"}},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(Found(c.Include, c.Exclude, false), c.Names) << Utf16ToUtf8(c.Include) << " / " << Utf16ToUtf8(c.Exclude);
}

TEST_F(SendFileActionTest, ARecursiveSearchReachesTheLastSubFolderOfEachLevelAndFollowsNoFolderLinks) {
  for (const char *f : {"top.txt", "a/one.txt", "b/two.txt", "b/c/three.txt", "b/d/four.txt", "b/d/e/five.txt"}) Write(f);
  fs::create_directories(fDir + "outside");
  std::ofstream(fDir + "outside/no.txt") << "x";
  fs::create_directory_symlink(fDir + "outside", Watched + "/z-link");
  fs::create_symlink(Watched + "/top.txt", Watched + "/top-link.txt");
  // The order is level by level: both files two folders down, in b/c and b/d, come before the one
  // in b/d/e. Neither the folder link nor the file link shows up.
  EXPECT_EQ(Found(u"*.txt", u"", true), (std::vector<std::string>{"top.txt", "a/one.txt", "b/two.txt",
                                                                   "b/c/three.txt", "b/d/four.txt", "b/d/e/five.txt"}));
  EXPECT_EQ(Found(u"*.txt", u"", false), (std::vector<std::string>{"top.txt"}));
}

TEST_F(SendFileActionTest, OneMessagePerFileGoesLastFoundFirstEachWithItsFile) {
  for (const char *f : {"1.txt", "2.txt", "3.txt"}) Write(f);
  TSendFileAction A;
  Watch(A);
  A.SetBool(sfav::SeparateSendFile, true);
  A.SetBool(sfav::FoundStopNextAction, true);
  EXPECT_TRUE(Fire(A));
  ASSERT_EQ(Mailed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Mailed[i], std::vector<std::string>{Watched + "/" + std::to_string(3 - i) + ".txt"});

  // All files in one message when not separate; nothing found sets the stop only when asked.
  Mailed.clear();
  // The first run was told neither to move, rename nor delete, so the same three files are found
  // again.
  A.SetBool(sfav::SeparateSendFile, false);
  Fire(A);
  ASSERT_EQ(Mailed.size(), 1u);
  EXPECT_EQ(Mailed[0].size(), 3u);
  fs::remove_all(Watched);
  fs::create_directories(Watched);
  // FoundStopNextAction is still on, yet the result is false: an empty search returns before that
  // value is looked at.
  EXPECT_FALSE(Fire(A));
  A.SetBool(sfav::NotFoundStopNextAction, true);
  EXPECT_TRUE(Fire(A));
}

TEST_F(SendFileActionTest, AMovedFileTakesTheFirstFreeNumberedNameAndARelativeTargetLiesInTheWatchedFolder) {
  Write("report.pdf", "new");
  Write("sent/report.pdf", "first");
  Write("sent/report.pdf.1", "second");
  const std::string cwd = fs::current_path().string();
  TSendFileAction A;
  Watch(A);
  A.SetBool(sfav::DoNothing, true);
  A.SetBool(sfav::MoveFile, true);
  // The leading backslash does not make this an absolute path; the target is the sent folder
  // inside the watched one.
  A.SetBackedText(sfav::DirMoveFileW, sfav::DirMoveFile, u"\\sent");
  Fire(A);
  EXPECT_TRUE(Mailed.empty());
  EXPECT_FALSE(fs::exists(Watched + "/report.pdf"));
  std::ifstream moved(Watched + "/sent/report.pdf.2");
  std::string text;
  moved >> text;
  EXPECT_EQ(text, "new");
  EXPECT_EQ(fs::current_path().string(), cwd) << "the process's current folder is left alone";

  // An extension in place, with the same numbering.
  Write("note.txt");
  // Both files are taken. note.txt sorts first and is renamed while note.txt.sent still exists, so
  // it becomes note.txt.sent.1; after that note.txt.sent itself becomes note.txt.sent.sent.
  Write("note.txt.sent");
  A.SetBool(sfav::MoveFile, false);
  A.SetBool(sfav::RenameFile, true);
  A.SetBackedText(sfav::NameRenameFileW, sfav::NameRenameFile, u"sent");
  Fire(A);
  EXPECT_TRUE(fs::exists(Watched + "/note.txt.sent.1"));
  EXPECT_FALSE(fs::exists(Watched + "/note.txt"));
}

TEST_F(SendFileActionTest, AFileAnotherProcessHoldsALockOnStaysForTheNextRun) {
  Write("held.txt");
  Write("free.txt");
  // An flock lock belongs to the open file description, not to the process. The action's own open
  // of held.txt therefore conflicts with this one, and the test needs no second process.
  const int fd = open((Watched + "/held.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  TSendFileAction A;
  Watch(A);
  A.SetBool(sfav::CheckExclusive, true);
  A.SetBool(sfav::KillFile, true);
  Fire(A);
  ASSERT_EQ(Mailed.size(), 1u);
  EXPECT_EQ(Mailed[0], std::vector<std::string>{Watched + "/free.txt"});
  EXPECT_TRUE(fs::exists(Watched + "/held.txt"));
  EXPECT_FALSE(fs::exists(Watched + "/free.txt"));
  // Closing the descriptor releases the lock, so the next run can take the file.
  close(fd);
  Mailed.clear();
  Fire(A);
  ASSERT_EQ(Mailed.size(), 1u);
  EXPECT_EQ(Mailed[0], std::vector<std::string>{Watched + "/held.txt"});
}

TEST_F(SendFileActionTest, ASecondActionFiringDuringARunDoesNothing) {
  Write("a.txt");
  const std::string other = fDir + "other";
  fs::create_directories(other);
  std::ofstream(other + "/b.txt") << "b";
  TSendFileAction A, B;
  Watch(A);
  B.SetBackedText(sfav::SearchDirW, sfav::SearchDir, Utf8ToUtf16(other));
  B.SetBool(nmav::UseAddr, true);
  B.SetBool(sfav::KillFile, true);
  bool inner = false, once = false;
  // Runs inside the mailing step of A, while the busy mark is set. The hook stays installed for
  // the later Fire(B), where once turns it into a no-op.
  DuringRun = [&] {
    if (once) return;
    once = true;
    EXPECT_TRUE(SendFileBusy());
    B.Execute(inner);
  };
  Fire(A);
  EXPECT_EQ(Mailed.size(), 1u);
  // B deletes what it takes, so the surviving file proves that its nested call returned without
  // doing anything.
  EXPECT_TRUE(fs::exists(other + "/b.txt"));
  EXPECT_FALSE(SendFileBusy());
  Fire(B);
  EXPECT_EQ(Mailed.size(), 2u);
  EXPECT_FALSE(fs::exists(other + "/b.txt"));
}

TEST_F(SendFileActionTest, AMailboxFileImportsEachOfItsMessagesAndAnyOtherFileAsOne) {
  TUser *U = NewUser(u"Work");
  TMailFolder *F = NewTreeFolder(U, u"Imported");
  std::string mbox;
  for (int i = 0; i < 50; ++i)
    mbox += "From sender@example.org Mon Jun  1 10:00:00 2026\nFrom: sender@example.org\nSubject: number " +
            std::to_string(i) + "\nMessage-ID: <n" + std::to_string(i) + "@example.org>\n\nbody " +
            std::to_string(i) + "\n\n";
  Write("box.mbox", mbox);
  // The fifth character is a colon, not the blank a mailbox starts with, so this file takes the
  // single-message path and brings the count from 50 to 51.
  Write("one.eml", "From: a@example.org\r\nSubject: single\r\n\r\nonly one\r\n");
  ImportFileIntoFolder(F, Utf8ToUtf16(Watched + "/box.mbox"));
  EXPECT_EQ(Payloads(F).size(), 50u);
  ImportFileIntoFolder(F, Utf8ToUtf16(Watched + "/one.eml"));
  const std::vector<std::string> stored = Payloads(F);
  ASSERT_EQ(stored.size(), 51u);
  EXPECT_NE(stored.back().find("Subject: single"), std::string::npos);
}

}  // namespace
