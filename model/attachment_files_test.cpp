/*
 * Runs the attachment file operations against real files in a fresh TMPDIR and checks what is left
 * on disk, what was started, shown and logged. The fixture puts shell scripts in place of the
 * opener and the print program; they append their arguments to one log that Calls reads back.
 * Message boxes go to a scripted presenter, and a fake checker and dialog are set through the
 * AttachFileServices hooks. Hooks, programs, presenter and TMPDIR belong to the whole process, so
 * TearDown puts them back before the next test.
 */
#include "model/attachment_files.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "config/attach_protection.h"
#include "config/workplace_settings.h"
#include "foundation/log_events.h"
#include "foundation/message_boxes.h"
#include "foundation/shell_exec.h"
#include "model/attachment_storage.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

const std::string kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

class TScriptedBoxes : public TMessageBoxPresenter {
public:
  // Each box is recorded and takes the next scripted answer. With no answers left it gets its
  // default button, so an unexpected box does not block the test but shows up in Shown.
  int Show(const TMessageBoxRequest &R) override {
    Shown.push_back(R.Text);
    if (Answers.empty()) return DefaultButtonOf(R.Style);
    int A = Answers.front();
    Answers.pop_front();
    return A;
  }
  std::deque<int> Answers;
  std::vector<std::u16string> Shown;
};

std::string ReadAll(const std::string &P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}
// The temporary stream closes at the end of the statement, so the data can be read back as soon as
// this returns.
void WriteAll(const std::string &P, const std::string &D) { std::ofstream(P, std::ios::binary) << D; }

std::unique_ptr<TAttachRawStream> Raw(const std::string &Data, const std::u16string &Name) {
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Data), true);
  A->SetFileNameW(Name);
  return A;
}

// The attachments' temporary folder inside a fresh TMPDIR; the opener and
// the print program are recording scripts that append their arguments.
class AttachFiles : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    // mkdtemp replaces the X's inside this string, which is why it needs a writable one.
    std::string Tmpl = GetSystemTempDir() + "/pellam-attfiles-XXXXXX";
    ASSERT_NE(mkdtemp(Tmpl.data()), nullptr);
    Dir = Tmpl;
    if (const char *Old = getenv("TMPDIR")) OldTmp = Old;
    // Must come before AttachTempFolder is first called; the assertion on F below confirms that
    // the folder lies inside Dir and not in the user's own temporary folder.
    setenv("TMPDIR", Dir.c_str(), 1);
    ResetWorkplaceSettings();
    Boxes = std::make_shared<TScriptedBoxes>();
    SetMessageBoxPresenter(Boxes);
    F = Utf16ToUtf8(AttachTempFolder());
    ASSERT_FALSE(F.empty());
    ASSERT_EQ(F.rfind(Dir, 0), 0u);
    Log = Dir + "/calls.txt";
    SetShellOpenProgram(Script("opener"));
    SetAttachPrintProgram(Script("lp"));
  }
  void TearDown() override {
    // Assigning a fresh table brings the default hooks back. Lambdas set by a test may refer to
    // its locals, which no longer exist here.
    AttachFileServices() = TAttachFileServices();
    OpenProtectionServices() = TOpenProtectionServices();
    SetShellOpenProgram("xdg-open");
    SetAttachPrintProgram("lp");
    SetMessageBoxPresenter(nullptr);
    // Watcher is set just in tests that call WatchEvents.
    if (Watcher) UnregisterEventWatcher(Watcher.get());
    ResetWorkplaceSettings();
    // An empty OldTmp means that SetUp found no TMPDIR to restore.
    if (OldTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", OldTmp.c_str(), 1);
    std::error_code Ec;
    fs::remove_all(Dir, Ec);
  }
  std::string Script(const std::string &Name) {
    std::string P = Dir + "/" + Name;
    // One line for the script's name, then one for each argument: printing a.txt gives "lp", "--"
    // and the path. Both scripts append to the same log, so the order of the calls can be checked
    // too.
    std::ofstream(P) << "#!/bin/sh\n{ echo \"" << Name << "\"; for a in \"$@\"; do echo \"$a\"; done; } >> '" << Log
                     << "'\n";
    // Without the execute right the script could not be started.
    chmod(P.c_str(), 0700);
    return P;
  }
  std::vector<std::string> Calls() {
    // The log does not exist until a script has run; the loop then reads nothing and the result is
    // empty.
    std::ifstream In(Log);
    std::vector<std::string> Lines;
    for (std::string L; std::getline(In, L);) Lines.push_back(L);
    return Lines;
  }
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> R;
    for (auto &E : fs::directory_iterator(F)) R.push_back(E.path().filename().string());
    return R;
  }
  // Events posted from now on, as "id: arg, arg".
  void WatchEvents() { Watcher = RegisterEventWatcher(nullptr, nullptr, 0, TEventHandle(), 0, 0, 0); }
  std::vector<std::string> Events() {
    std::vector<std::string> R;
    // Taken events are not returned again, so a second call shows just what was posted since the
    // first.
    for (TLogEvent *E : Watcher->TakeEvents()) {
      std::string S = std::to_string(E->FEventID) + ":";
      for (int i = 0; i < E->Count(); ++i) {
        TVarRec V;
        E->Argument(i)->SetVarRec(V);
        S += " " + (V.VType == vtInt64 ? std::to_string(V.VInt64) : Utf16ToUtf8(V.VText));
      }
      R.push_back(S);
      // The event is released after its arguments were copied into S.
      E->Release();
    }
    return R;
  }
  // The fake checker flags the EICAR test string.
  void UseFakeChecker() {
    // Reads the file at the path it is given, so a hit also shows that the data had been written
    // out before the check. Code 0 means nothing found, 1 a finding with its name in Report.
    AttachFileServices().AVCheckFile = [](const std::u16string &File, std::u16string &Report) {
      if (ReadAll(Utf16ToUtf8(File)).find("EICAR-STANDARD-ANTIVIRUS-TEST-FILE") == std::string::npos) return 0;
      Report = u"Eicar-Test-Signature";
      return 1;
    };
  }

  // F is the attachments' folder and ends in "/", so names are appended to it directly.
  std::string Dir, OldTmp, F, Log;
  std::shared_ptr<TScriptedBoxes> Boxes;
  std::unique_ptr<TEventWatcher> Watcher;
};

}  // namespace

// Walks through the three stages of SaveTempW: the plain name, a number in brackets, then random
// hex digits.
TEST_F(AttachFiles, ClashingNamesTakeNumbersThenARandomHexName) {
  WriteAll(F + "report.pdf", "old");
  auto A = Raw("new data", u"report.pdf");
  const std::string P1 = Utf16ToUtf8(A->SaveTempW());
  EXPECT_EQ(P1, F + "report(1).pdf");
  EXPECT_EQ(ReadAll(P1), "new data");
  EXPECT_EQ(ReadAll(F + "report.pdf"), "old");
  struct stat St {};
  ASSERT_EQ(lstat(P1.c_str(), &St), 0);
  // The mask 07777 takes in the set-id and sticky bits too, so the comparison shows that none of
  // them is set.
  EXPECT_EQ(St.st_mode & 07777, 0400u);  // read-only, never executable

  // Together with the copy saved as report(1).pdf, these files occupy all 100 numbers, so the next
  // save has to fall through to the hex name.
  for (int i = 2; i <= 100; ++i) WriteAll(F + "report(" + std::to_string(i) + ").pdf", "x");
  const std::string P2 = Utf16ToUtf8(A->SaveTempW());
  ASSERT_EQ(P2.rfind(F, 0), 0u);
  EXPECT_TRUE(std::regex_match(P2.substr(F.size()), std::regex("[0-9A-F]{1,8}\\.pdf"))) << P2;
  EXPECT_EQ(ReadAll(P2), "new data");

  // Read-only copies are deleted nonetheless.
  A->DeleteTempFileW(Utf8ToUtf16(P2));
  A->DeleteTempFileW(Utf8ToUtf16(P1));
  EXPECT_FALSE(fs::exists(P2));
  EXPECT_FALSE(fs::exists(P1));
}

TEST_F(AttachFiles, DeleteTempFileTouchesOnlyFilesOfTheFolder) {
  auto A = Raw("d", u"a.txt");
  const std::string Outside = Dir + "/outside.txt";
  WriteAll(Outside, "keep");
  // F ends in "/", so the ".." leads one level up. The text of the path still begins with F, which
  // a mere comparison of prefixes would accept.
  const std::string Beside = F + "../beside.txt";  // in the temporary folder, not in "pellam"
  WriteAll(Beside, "keep");
  fs::create_symlink(Outside, F + "link.txt");
  A->DeleteTempFileW(Utf8ToUtf16(Outside));
  A->DeleteTempFileW(Utf8ToUtf16(Beside));
  // The link lies in the right folder but is refused as a link; F itself, next, is refused as a
  // directory.
  A->DeleteTempFileW(Utf8ToUtf16(F + "link.txt"));
  A->DeleteTempFileW(Utf8ToUtf16(F));
  EXPECT_EQ(ReadAll(Outside), "keep");
  EXPECT_EQ(ReadAll(Beside), "keep");
  EXPECT_TRUE(fs::is_symlink(F + "link.txt"));
  EXPECT_TRUE(fs::is_directory(F));
}

TEST_F(AttachFiles, NamesFromMessagesBecomeOneFileInsideTheFolder) {
  const std::vector<std::pair<std::u16string, std::string>> Cases = {
      {u"../../.bashrc", ".bashrc"},
      {u"..\\..\\autorun.inf", "autorun.inf"},
      {u"..", "__"},
      {u"a\x01:b|c.txt", "a__b_c.txt"},
      {u"", "FILE.DAT"},
  };
  for (const auto &[Name, Expected] : Cases) {
    SCOPED_TRACE(Expected);
    auto A = Raw("d", Name);
    const std::string P = Utf16ToUtf8(A->SaveTempW());
    EXPECT_EQ(P, F + Expected);
    EXPECT_EQ(fs::canonical(fs::path(P).parent_path()), fs::canonical(F));
    // Deleting each copy frees its name for later cases and lets the check below expect an empty
    // folder.
    A->DeleteTempFileW(Utf8ToUtf16(P));
  }
  EXPECT_TRUE(FolderEntries().empty());
  EXPECT_FALSE(fs::exists(Dir + "/.bashrc"));
}

TEST_F(AttachFiles, APlantedLinkIsNeverWrittenThrough) {
  const std::string Target = Dir + "/target.txt";
  WriteAll(Target, "keep");
  fs::create_symlink(Target, F + "evil.txt");
  auto A = Raw("payload", u"evil.txt");
  // The link occupies the name like a file would, so the copy takes number 1 and the link's target
  // is not opened.
  EXPECT_EQ(Utf16ToUtf8(A->SaveTempW()), F + "evil(1).txt");
  EXPECT_EQ(ReadAll(Target), "keep");
}

TEST_F(AttachFiles, OpenAndPrintHandTheCopyToTheirPrograms) {
  auto A = Raw("picture", u"photo.jpg");
  A->Open(0, nullptr);
  A->Print(0, nullptr);
  std::vector<std::string> C = Calls();
  // Two lines from the opener (name, path) and three from the print program (name, "--", path).
  ASSERT_EQ(C.size(), 5u);
  EXPECT_EQ(C[0], "opener");
  EXPECT_EQ(C[1], F + "photo.jpg");
  EXPECT_EQ(C[2], "lp");
  EXPECT_EQ(C[3], "--");
  // The copy that was opened is still there under photo.jpg, so printing gets the next number.
  EXPECT_EQ(C[4], F + "photo(1).jpg");
  EXPECT_EQ(ReadAll(C[4]), "picture");
  EXPECT_TRUE(Boxes->Shown.empty());

  // Without a print program the copy stays and the error is shown.
  SetAttachPrintProgram(Dir + "/no-such-lp");
  A->Print(0, nullptr);
  ASSERT_EQ(Boxes->Shown.size(), 1u);
  // The text is compared from its start up to the blank line; the system's own error text follows
  // and is left open.
  EXPECT_EQ(Boxes->Shown[0].rfind(u"Cannot open file \"" + Utf8ToUtf16(F) + u"photo(2).jpg\"\r\n\r\n", 0), 0u);
  EXPECT_TRUE(fs::exists(F + "photo(2).jpg"));
}

TEST_F(AttachFiles, ADiskFileOpensInPlaceAndIsNeverDeleted) {
  const std::string Original = Dir + "/scan.jpg";
  WriteAll(Original, "scan");
  auto D = TAttachDiskFile::CreateW(Utf8ToUtf16(Original), u"", nullptr);
  D->Open(0, nullptr);
  // The original lies outside the attachments' folder, and the call leaves it alone.
  D->DeleteTempFileW(Utf8ToUtf16(Original));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"opener", Original}));
  EXPECT_EQ(ReadAll(Original), "scan");
  // No copy was made: the opener got the original path.
  EXPECT_TRUE(FolderEntries().empty());

  // A copy that fails the check is deleted, but a disk file stays.
  UseFakeChecker();
  AttachFileServices().AVCheckBeforeOpen = [] { return true; };
  WriteAll(Original, kEicar);
  D->Open(0, nullptr);
  EXPECT_EQ(ReadAll(Original), kEicar);
}

TEST_F(AttachFiles, AnInfectedCopyIsDeletedAndReportedAndACleanOneOpens) {
  UseFakeChecker();
  AttachFileServices().AVCheckBeforeOpen = [] { return true; };
  WatchEvents();
  auto Bad = Raw(kEicar, u"eicar.jpg");
  Bad->Open(0, nullptr);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(FolderEntries().empty());
  ASSERT_EQ(Boxes->Shown.size(), 1u);
  EXPECT_EQ(Boxes->Shown[0], u"Virus detected in this object.\r\nAnti-virus reports: Eicar-Test-Signature");
  // The first event comes from AVCheckAttachmentFile with name and path, the second from the
  // report of the result. No user is passed, so logging is not verbose and the finding is what
  // triggers the first.
  EXPECT_EQ(Events(), (std::vector<std::string>{"83: eicar.jpg " + F + "eicar.jpg", "70: Eicar-Test-Signature"}));

  auto Good = Raw("clean", u"photo.jpg");
  Good->Open(0, nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"opener", F + "photo.jpg"}));
  // A clean check is logged only by verbose accounts.
  EXPECT_TRUE(Events().empty());
}

TEST_F(AttachFiles, ChoosingToSaveInsteadAndCancellingTheDialogIsSwallowed) {
  auto A = Raw("notes", u"notes.txt");
  Boxes->Answers = {IDYES};  // save the file instead of opening it
  EXPECT_NO_THROW(A->Open(0, nullptr));
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(FolderEntries().empty());
  // The default dialog hook returns false, which SaveW turns into this exception. Open above went
  // the same way, but ShellAction caught it.
  EXPECT_THROW(A->SaveW(0, nullptr, u""), EAttachSaveCancel);

  std::u16string Title, Proposed;
  AttachFileServices().SaveFileDialog = [&](HWND, const std::u16string &T, const std::u16string &, const std::u16string &N,
                                            std::u16string &Path) {
    Title = T;
    Proposed = N;
    Path = Utf8ToUtf16(Dir + "/chosen.txt");
    return true;
  };
  Boxes->Answers = {IDYES};
  A->Open(0, nullptr);
  EXPECT_EQ(Title, u"Save attachment as");
  EXPECT_EQ(Proposed, u"notes.txt");
  EXPECT_EQ(ReadAll(Dir + "/chosen.txt"), "notes");
  // SaveW remembers the folder part of the chosen path, with its trailing "/".
  EXPECT_EQ(LastAttachmentDir(), Utf8ToUtf16(Dir + "/"));
}

TEST_F(AttachFiles, AFailedSaveLeavesTheOldFileWhole) {
  const std::string Target = Dir + "/kept.txt";
  WriteAll(Target, "old content that is longer");
  // 0640 differs both from the 0600 of the temporary file and from the 0644 of a new one, so
  // finding it after the save proves that it was taken from the old file.
  chmod(Target.c_str(), 0640);
  // No data: writing raises, and nothing replaces the old file.
  TAttachRawStream Empty;
  Empty.SetFileNameW(u"kept.txt");
  // The exception passes through SaveToFileW, which removes its temporary file before the rename
  // is reached.
  EXPECT_THROW(Empty.SaveW(0, nullptr, Utf8ToUtf16(Target)), EAttachContentsError);
  EXPECT_EQ(ReadAll(Target), "old content that is longer");

  // Data larger than the write buffer arrive whole.
  std::string Big;
  for (int i = 0; i < 100000; ++i) Big += static_cast<char>('a' + i % 26);
  auto A = Raw(Big, u"kept.txt");
  EXPECT_TRUE(A->SaveW(0, nullptr, Utf8ToUtf16(Target)));
  EXPECT_EQ(ReadAll(Target), Big);
  EXPECT_EQ(ReadAll(Utf16ToUtf8(A->SaveTempW())), Big);
  struct stat St {};
  ASSERT_EQ(stat(Target.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0640u);
  // No temporary file is left beside it.
  int Count = 0;
  // Counts the names that begin with the prefix of SaveToFileW's temporary files, left by either
  // the failed or the successful save.
  for (auto &E : fs::directory_iterator(Dir)) Count += E.path().filename().string().rfind(".pellam-save", 0) == 0;
  EXPECT_EQ(Count, 0);

  // A saved file that fails the check is deleted.
  UseFakeChecker();
  AttachFileServices().AVCheckBeforeSave = [] { return true; };
  WatchEvents();
  auto Bad = Raw(kEicar, u"bad.txt");
  // The path is given, so no dialog opens; the file is written first, then checked and deleted,
  // and SaveW reports false.
  EXPECT_FALSE(Bad->SaveW(0, nullptr, Utf8ToUtf16(Dir + "/bad.txt")));
  EXPECT_FALSE(fs::exists(Dir + "/bad.txt"));
  std::vector<std::string> E = Events();
  ASSERT_FALSE(E.empty());
  EXPECT_EQ(E[0], "82: bad.txt " + Dir + "/bad.txt");
}
