// The command-line import, export and mail tasks over real accounts, folders
// and message bases in a temporary working directory. One-message files are
// stored through the folders' sessions, the folder's "store" action is the
// test action over TUnixMsgBase; Python's mailbox module reads and writes the
// mailbox files on the other side.

#include "msgbase/cmdline_data_tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "foundation/cmdline_tasks.h"
#include "foundation/cmdline_test_target.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "platform/message_loop.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/auto_makers.h"
#include "model/folder_store.h"
#include "msgbase/store_action_test_support.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_mailbox.h"
#include "msgformat/mail_services.h"
#include "tests/support/ex_log.h"
#include "tests/support/peer_tool.h"

namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so a comparison with expected content fails instead of
// throwing.
std::string ReadAll(const fs::path &P) {
  std::ifstream f(P, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}
// Replaces existing content; binary mode keeps CR and LF as given, which the byte comparisons rely
// on.
void WriteAll(const fs::path &P, const std::string &Data) {
  std::ofstream f(P, std::ios::binary);
  f << Data;
}
// Drops a CR just when an LF follows: "a\r\nb\r" becomes "a\nb\r".
std::string Lf(std::string S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i)
    if (!(S[i] == '\r' && i + 1 < S.size() && S[i + 1] == '\n')) out += S[i];
  return out;
}

// The n-th test message: headers, 8-bit bytes and lines a mailbox must quote.
std::string Message(int N) {
  std::string m = "From: sender" + std::to_string(N) + "@example.org\r\nTo: me@example.org\r\nSubject: message " +
                  std::to_string(N) + "\r\nMessage-ID: <" + std::to_string(N) + "@test>\r\n\r\nbody \xE9\xFC line\r\n";
  // Every fifth message has three lines that mailbox quoting changes, so a set of 50 holds ten
  // such messages. The two high bytes in the body are not valid UTF-8, so a text conversion on the
  // way would show up as a difference.
  if (N % 5 == 0) m += "From here\r\nfrom there\r\n>From x\r\n";
  m += "end " + std::to_string(N) + "\r\n";
  return m;
}

// Fails when CI is set and skips elsewhere. Both macros leave this helper alone, not the test, so
// callers must check IsSkipped() and HasFatalFailure() themselves.
void RequirePython() {
  if (peer_tool::HaveTool("python3")) return;
  if (std::getenv("CI")) FAIL() << "python3 is missing";
  GTEST_SKIP() << "python3 is not installed";
}

// Gives each test one account with an inbox and a second folder "Other", whose bases are files in
// the fixture's directory. Global hooks are redirected for the length of a test, and message boxes
// are recorded instead of shown.
class CmdLineDataTasks : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    RegisterTestStoreAction();
    SavedBaseName = MsgBaseFileNameOfFolder();
    SavedAuto = AutoMakerServices();
    // This hook and the next use the same BaseOf, so the code under test, the store action and the
    // checks meet in one file per folder. They are set before the account and its folders are
    // created.
    MsgBaseFileNameOfFolder() = [this](TMailFolder *F) { return BaseOf(F); };
    TestStoreTarget() = [this](TMailFolder *F) { return BaseOf(F); };
    // One-message files are stored through the folder's session.
    SavedStore = SetFolderStore(nullptr);
    // The previous store was detached and remembered on the line before; TearDown puts it back.
    InstallUnixFolderStore();
    User = Add(u"Acc");
    User->CreateFolders();
    User->FillStdFolders();
    Other = Sub(User, User->Folders, u"Other");
    ASSERT_NE(User->Inbox, nullptr);
    ASSERT_NE(Other, nullptr);
    In = fs::path(fDir) / "in";
    Out = fs::path(fDir) / "out";
    // Out is deliberately not created here, so exports into it also show that the missing
    // directory is made.
    fs::create_directories(In);
    SetMessageBoxPresenter(Boxes);
  }
  // The hooks capture this fixture, so they are removed while it is still alive, before the base
  // class clears the accounts.
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    TestStoreTarget() = nullptr;
    SetFolderStore(SavedStore);
    MsgBaseFileNameOfFolder() = SavedBaseName;
    AutoMakerServices() = SavedAuto;
    AccountFixture::TearDown();
  }
  // A folder gets its file name at first use and keeps it: the first one asked for becomes
  // base0.EPB, the next base1.EPB. The disk-full test recognises base files by this prefix.
  std::u16string BaseOf(TMailFolder *F) {
    if (!F) return std::u16string();
    auto it = Bases.find(F);
    if (it == Bases.end())
      it = Bases.emplace(F, Utf8ToUtf16(fDir + "/base" + std::to_string(Bases.size()) + ".EPB")).first;
    return it->second;
  }
  // The messages of a folder's base: flags and bytes.
  std::vector<std::pair<std::uint32_t, std::string>> Stored(TMailFolder *F) {
    std::vector<std::pair<std::uint32_t, std::string>> r;
    // Reads through a new object opened by path, so the result reflects the base file and not the
    // records the folder holds in memory.
    TUnixMsgBase MB(BaseOf(F));
    // A base that cannot be opened counts as empty, which lets tests take a count before the first
    // import.
    if (!MB.BeginRead()) return r;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      std::string p;
      MB.ReadMessage(i, p);
      r.push_back({MB.GetMsgFlags(i), p});
    }
    MB.EndRead();
    return r;
  }
  // Message i lands at index i - 1 of a new base. The received times are one second apart and
  // fixed, so repeated exports write the same separator lines.
  void StoreMessages(TMailFolder *F, int Count) {
    TUnixMsgBase MB(BaseOf(F));
    ASSERT_TRUE(MB.BeginWrite());
    for (int i = 1; i <= Count; ++i) {
      TMemoryStream m(Message(i));
      ASSERT_GE(MB.StoreMsgExMemo(&m, {}, 0, 0, u"", nullptr, {}, static_cast<std::uint32_t>(1700000000 + i)), 0);
    }
    MB.EndWrite();
  }
  std::u16string P(const fs::path &Path) { return Utf8ToUtf16(Path.string()); }

  std::function<std::u16string(TMailFolder *)> SavedBaseName;
  TAutoMakerServices SavedAuto;
  TFolderStore *SavedStore = nullptr;
  // Maps a folder to its base file; its size at the time of insertion supplies the number in the
  // name.
  std::map<TMailFolder *, std::u16string> Bases;
  TUser *User = nullptr;
  TMailFolder *Other = nullptr;
  fs::path In, Out;
  // Keeps the text of each box and answers 1 at once, so an error path does not wait for a user
  // and its wording can be checked.
  struct TBoxes : TMessageBoxPresenter {
    int Show(const TMessageBoxRequest &R) override {
      Texts.push_back(R.Text);
      return 1;
    }
    std::vector<std::u16string> Texts;
  };
  std::shared_ptr<TBoxes> Boxes = std::make_shared<TBoxes>();
};

TEST_F(CmdLineDataTasks, OneMessageFilesAreStoredByteEqualWithTheReadStateTheSwitchesGive) {
  struct TCase {
    const char16_t *Extra;
    std::uint32_t Flags;
  };
  const TCase cases[] = {{u"", 2u}, {u";READ", 0u}, {u";UNREAD", 0u}};
  for (const TCase &c : cases) {
    fs::remove_all(In);
    fs::create_directories(In);
    // Directory order is not defined, so the messages are compared as a multiset, which still
    // notices a file stored twice or left out.
    std::multiset<std::string> files;
    for (int i = 1; i <= 50; ++i) {
      WriteAll(In / ("m" + std::to_string(i) + ".eml"), Message(i));
      files.insert(Message(i));
    }
    WriteAll(In / "skip.txt", "not matched");
    // The case with the flag uses the inbox and the other two share "Other". The third case
    // therefore starts with 50 messages already there, and the check begins at before.
    TMailFolder *target = c.Flags ? User->Inbox : Other;
    const std::size_t before = Stored(target).size();
    const std::u16string folder = c.Flags ? u"Inbox" : u"Other";
    CmdLineImportTask(cmdImport, u"U=Acc;F=" + folder + u";I=\"" + P(In) + u"/*.eml\"" + c.Extra);
    const auto stored = Stored(target);
    ASSERT_EQ(stored.size() - before, 50u);
    std::multiset<std::string> got;
    for (std::size_t i = before; i < stored.size(); ++i) {
      got.insert(stored[i].second);
      EXPECT_EQ(stored[i].first & 2u, c.Flags);
    }
    EXPECT_EQ(got, files);
    EXPECT_TRUE(fs::exists(In / "m1.eml"));  // no DEL: the files stay
  }
}

// Covers three kinds of match: plain files are stored and deleted, the dangling link passes
// FilesOfMask but fails to open, and the directory is left out of the list. No folder is named, so
// the inbox is the target.
TEST_F(CmdLineDataTasks, DelDeletesExactlyTheStoredFilesAndAFileThatFailsToOpenStays) {
  for (int i = 1; i <= 3; ++i) WriteAll(In / ("m" + std::to_string(i) + ".eml"), Message(i));
  fs::create_symlink(In / "gone", In / "broken.eml");
  fs::create_directory(In / "dir.eml");
  CmdLineImportTask(cmdImport, u"U=Acc;I=" + P(In) + u"/*.eml;DEL");
  EXPECT_EQ(Stored(User->Inbox).size(), 3u);
  EXPECT_FALSE(fs::exists(In / "m1.eml") || fs::exists(In / "m2.eml") || fs::exists(In / "m3.eml"));
  // is_symlink looks at the link itself; exists would follow it to the absent target and answer
  // false.
  EXPECT_TRUE(fs::is_symlink(In / "broken.eml"));
  EXPECT_TRUE(fs::is_directory(In / "dir.eml"));
}

// A source file goes only once its folder's base is on the disk: a base that
// cannot be synced keeps every file for another import.
TEST_F(CmdLineDataTasks, AnImportWhoseFolderCannotBeCommittedKeepsEverySourceFile) {
  for (int i = 1; i <= 3; ++i) WriteAll(In / ("m" + std::to_string(i) + ".eml"), Message(i));
  // Just the sync is made to fail. The messages are written, but the commit fails,
  // StoreMessageFiles answers an empty list and DEL has nothing to remove.
  SetFileFaultHook([](TFileFault Kind, const std::u16string &) { return Kind == TFileFault::FileSync ? EIO : 0; });
  CmdLineImportTask(cmdImport, u"U=Acc;I=" + P(In) + u"/*.eml;DEL");
  SetFileFaultHook(nullptr);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(fs::exists(In / ("m" + std::to_string(i) + ".eml"))) << i;
}

// An import on a full disk names how many of the messages it found did not
// get into the base, on the screen and in the log, keeps every source that
// still holds one of them (DEL or not) and makes the run end with 1.
TEST_F(CmdLineDataTasks, AnImportThatCannotFinishSaysHowManyMessagesItLeftOutAndKeepsTheirSources) {
  // The mailbox is large so that its import needs many writes and the fault can strike in the
  // middle of it.
  std::string box;
  for (int i = 1; i <= 300; ++i)
    box += "From sender@example.org Sat Jan  3 10:00:00 2026\nFrom: sender@example.org\nSubject: message " +
           std::to_string(i) + "\n\nbody " + std::to_string(i) + "\n\n";
  struct TCase {
    const char *Name;
    const char16_t *Switches;
    std::size_t Total;
    TFileFault Fault;
    int AfterWrites;      // the calls that pass before the fault
    std::size_t Missing;  // 0: as many as the base lacks
    // How many of the four message files must remain. The mailbox case does not read them, so all
    // four stay there too.
    std::size_t KeptMessageFiles;
  } cases[] = {
      {"message files, the base cannot be synced", u";I=*.eml;DEL", 5, TFileFault::FileSync, 0, 5, 4},
      {"message files, the disk fills", u";I=*.eml;DEL", 5, TFileFault::Write, 3, 5, 4},
      {"message files, one cannot be read", u";I=*.eml;DEL", 5, TFileFault::Write, 1 << 30, 1, 0},
      {"a mailbox, the disk fills", u";X;DEL;I=box.mbox", 300, TFileFault::Write, 40, 0, 4},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(In);
    fs::create_directories(In);
    for (int i = 1; i <= 4; ++i) WriteAll(In / ("m" + std::to_string(i) + ".eml"), Message(i));
    fs::create_symlink(In / "gone", In / "broken.eml");
    WriteAll(In / "box.mbox", box);
    Boxes->Texts.clear();
    // Reset for each case, so that the 1 checked below comes from this run and not from the one
    // before.
    SetCmdLineRunExitCode(0);
    // The base is kept from case to case, so just the growth belongs to the current one.
    const std::size_t before = Stored(Other).size();
    const std::string base = fDir + "/base";
    int writes = 0;
    SetFileFaultHook([&](TFileFault Kind, const std::u16string &Path) {
      // Counts calls of the chosen kind on base files alone; writes to the log or other files
      // neither use up the allowance nor fail.
      if (Kind != c.Fault || Utf16ToUtf8(Path).rfind(base, 0) != 0) return 0;
      // With AfterWrites 3, calls 1 to 3 pass and the fourth and later ones report a full disk.
      // The value 1 << 30 is never reached, so that case fails through the dangling link alone and
      // misses 1 of 5.
      return ++writes > c.AfterWrites ? ENOSPC : 0;
    });
    std::u16string sw = c.Switches;
    const std::size_t at = sw.find(u"I=");
    // Puts the input directory behind "I=", so "I=*.eml" becomes the full path of the mask.
    sw.insert(at + 2, P(In) + u"/");
    CmdLineImportTask(cmdImport, u"U=Acc;F=Other" + sw);
    // Removed before the base is read again; the hook also refers to variables of this loop pass.
    SetFileFaultHook(nullptr);
    const std::size_t stored = Stored(Other).size() - before;
    ASSERT_EQ(Boxes->Texts.size(), 1u);
    const std::u16string text = Boxes->Texts[0];
    const std::u16string prefix = u"The import into \"" + Other->FullDisplayName() + u"\" could not finish: ";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << Utf16ToUtf8(text);
    // The number follows the prefix directly, and stoul stops at the first character that is not a
    // digit.
    const std::size_t missing = std::stoul(Utf16ToUtf8(text.substr(prefix.size())));
    // A base that did not reach the disk counts all its messages.
    if (c.Missing) {
      EXPECT_EQ(missing, c.Missing);
    } else {
      // For the mailbox the point of failure depends on how the base groups its writes, so the
      // count is bounded instead of fixed: it is at least the 300 messages minus those found in
      // the base.
      EXPECT_GE(missing, c.Total - stored);
      EXPECT_GT(missing, 0u);
    }
    EXPECT_EQ(text, UnfinishedImportText(Other->FullDisplayName(), missing, c.Total));
    EXPECT_NE(ExLogText().find(Utf16ToUtf8(text)), std::string::npos);
    EXPECT_EQ(CmdLineRunExitCode(), 1);
    // The mailbox stays whole; of the message files those not in the base.
    EXPECT_EQ(ReadAll(In / "box.mbox"), box);
    std::size_t kept = 0;
    for (int i = 1; i <= 4; ++i) kept += fs::exists(In / ("m" + std::to_string(i) + ".eml")) ? 1 : 0;
    EXPECT_EQ(kept, c.KeptMessageFiles);
    EXPECT_TRUE(fs::is_symlink(In / "broken.eml"));
  }
  // The exit code outlives the test, so it is put back to 0 for whatever runs next in this
  // process.
  SetCmdLineRunExitCode(0);
}

// The same command is run twice with different passwords, so the second import proves that the
// password alone stopped the first. The empty box list shows that the refusal is not announced.
TEST_F(CmdLineDataTasks, AWrongPasswordOfAClosedAccountStopsSilently) {
  TAccountSettings(*User).SetGuiPassword(u"right");
  WriteAll(In / "m.eml", Message(1));
  CmdLineImportTask(cmdImport, u"U=Acc;I=" + P(In) + u"/m.eml;P=wrong");
  EXPECT_TRUE(Stored(User->Inbox).empty());
  CmdLineImportTask(cmdImport, u"U=Acc;I=" + P(In) + u"/m.eml;P=right");
  EXPECT_EQ(Stored(User->Inbox).size(), 1u);
  EXPECT_TRUE(Boxes->Texts.empty());
}

TEST_F(CmdLineDataTasks, AnMboxWrittenByPythonIsStoredReadWithItsQuotingUndone) {
  RequirePython();
  if (IsSkipped() || HasFatalFailure()) return;
  const fs::path mbox = In / "py.mbox";
  // Python quotes the line "From here" when it writes the mailbox and leaves ">From x" as it is.
  // The import removes one ">" from both, which is why the expected text has "From x".
  const char *script = R"(
import mailbox, sys
box = mailbox.mbox(sys.argv[1])
for i in range(3):
    box.add(b"From: a@example.org\nSubject: s%d\n\nFrom here\n>From x\nline %d\n" % (i, i))
box.flush()
)";
  std::string out;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", script, mbox.string()}, out));
  CmdLineImportTask(cmdImport, u"U=Acc;F=Other;X;R;I=" + P(mbox));
  const auto stored = Stored(Other);
  ASSERT_EQ(stored.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stored[i].first & 2u, 2u);
    EXPECT_EQ(stored[i].second, "From: a@example.org\r\nSubject: s" + std::to_string(i) +
                                    "\r\n\r\nFrom here\r\nFrom x\r\nline " + std::to_string(i) + "\r\n");
  }
  CmdLineImportTask(cmdImport, u"U=Acc;F=Other;X;I=" + P(mbox));
  // Index 3 is the first message of the second import, behind the three stored before.
  EXPECT_EQ(Stored(Other)[3].first & 2u, 0u);  // without READ they are unread
}

// Here the real separators carry an address and a date. "From the desk of Ann" follows an empty
// line as a separator would but has no date, and must stay body text.
TEST_F(CmdLineDataTasks, AnUnquotedFromLineInABodyStaysInItsMessage) {
  // Another writer left body lines beginning with "From " unquoted.
  const fs::path mbox = In / "loose.mbox";
  WriteAll(mbox,
           "From MAILER-DAEMON Thu Jan  1 00:00:00 2026\nSubject: one\n\nFrom the desk of Ann\nfrom a friend\n\n"
           "From ann@example.test Fri Jan  2 10:00:00 2026\nSubject: two\n\nFrom here on\n\n");
  CmdLineImportTask(cmdImport, u"U=Acc;F=Other;X;I=" + P(mbox));
  const auto stored = Stored(Other);
  ASSERT_EQ(stored.size(), 2u);
  // The empty line before the next separator belongs to the mailbox form, so it does not appear at
  // the end of the stored message.
  EXPECT_EQ(stored[0].second, "Subject: one\r\n\r\nFrom the desk of Ann\r\nfrom a friend\r\n");
  EXPECT_EQ(stored[1].second, "Subject: two\r\n\r\nFrom here on\r\n");
}

// Checks the export twice: against an independent reader, then by importing the file again and
// comparing with the original bytes.
TEST_F(CmdLineDataTasks, MboxExportIsReadByPythonAndImportsBackUnchanged) {
  RequirePython();
  if (IsSkipped() || HasFatalFailure()) return;
  StoreMessages(User->Inbox, 50);
  const fs::path mbox = Out / "box.mbox";
  CmdLineImportTask(cmdExport, u"U=Acc;F=Inbox;UNIX;D=" + P(mbox));
  const char *script = R"(
import mailbox, sys
for m in mailbox.mbox(sys.argv[1]):
    sys.stdout.buffer.write(m.as_bytes(unixfrom=False) + b"\0")
)";
  std::string out;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", script, mbox.string()}, out));
  std::vector<std::string> messages;
  // The script ends each message with a NUL byte, which the test messages do not contain, so the
  // output can be cut there.
  for (std::size_t at = 0, nul; (nul = out.find('\0', at)) != std::string::npos; at = nul + 1)
    messages.push_back(out.substr(at, nul - at));
  ASSERT_EQ(messages.size(), 50u);
  const auto stored = Stored(User->Inbox);
  for (std::size_t i = 0; i < 50; ++i) {
    // The base holds CRLF lines while the mailbox has LF, so the line ends are made equal before
    // comparing.
    std::string expected = Lf(stored[i].second);
    // Python's reader keeps the mailbox quoting of "From " lines as it is.
    for (std::size_t at; (at = expected.find("\nFrom here")) != std::string::npos;) expected.replace(at, 1, "\n>");
    for (std::size_t at; (at = expected.find("\nfrom there")) != std::string::npos;) expected.replace(at, 1, "\n>");
    // Replaces the newline by a newline and ">", so ">From x" becomes ">>From x". The searched
    // text is gone after that, which ends the loop.
    for (std::size_t at; (at = expected.find("\n>From x")) != std::string::npos;) expected.replace(at, 1, "\n>");
    EXPECT_EQ(messages[i], expected) << i;
  }
  CmdLineImportTask(cmdImport, u"U=Acc;F=Other;X;I=" + P(mbox));
  const auto back = Stored(Other);
  ASSERT_EQ(back.size(), 50u);
  // Equal bytes show that both the quoting and the change of line ends are undone on import.
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(back[i].second, stored[i].second) << i;
}

TEST_F(CmdLineDataTasks, MboxMessagesEndWithAnEmptyLineAndAppendingKeepsThatForm) {
  StoreMessages(User->Inbox, 2);
  const fs::path mbox = Out / "two.mbox";
  CmdLineImportTask(cmdExport, u"U=Acc;F=Inbox;X;S=0;E=0;D=" + P(mbox));
  const std::string first = ReadAll(mbox);
  EXPECT_EQ(first.compare(0, 5, "From "), 0);
  CmdLineImportTask(cmdExport, u"U=Acc;F=Inbox;X;S=1;D=" + P(mbox));  // appends
  const std::string both = ReadAll(mbox);
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  // The first export already ended with an empty line, so the second adds no lead and its
  // separator starts right at the old end.
  EXPECT_EQ(both.compare(first.size(), 5, "From "), 0);
  EXPECT_EQ(first.substr(first.size() - 3), "1\n\n");
  // A file another writer ended without the empty line gets it before the next separator.
  WriteAll(mbox, "From x@y Thu Jan  1 00:00:00 1970\nSubject: a\n\nno blank after");
  CmdLineImportTask(cmdExport, u"U=Acc;F=Inbox;X;S=1;D=" + P(mbox));
  EXPECT_NE(ReadAll(mbox).find("no blank after\n\nFrom "), std::string::npos);
  CmdLineImportTask(cmdExport, u"U=Acc;F=Inbox;X;V;S=1;D=" + P(mbox));  // overwrites
  // With V the old content is dropped, and the file equals the part that the second export had
  // appended before.
  EXPECT_EQ(ReadAll(mbox), both.substr(first.size()));
}

TEST_F(CmdLineDataTasks, FileExportTakesTheRangeAndTheNextFreeNumber) {
  StoreMessages(User->Inbox, 20);
  struct TCase {
    std::u16string Range;
    std::vector<int> Messages;
  };
  // Ranges count from 0 while messages are numbered from 1. Of 20 messages, S=18;E=-1 covers
  // positions 18 and 19, which are messages 19 and 20, and S=3;E=3 is message 4. A start behind
  // the end writes nothing.
  const TCase cases[] = {
      {u"START=-10", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {u"START=5;END=2", {}},
      {u"S=18;E=-1", {19, 20}},
      {u"S=3;E=3", {4}},
  };
  const auto stored = Stored(User->Inbox);
  for (const TCase &c : cases) {
    fs::remove_all(Out);
    fs::create_directories(Out);
    // Number 1 is taken, so the export must start at 00000002.eml and leave this file as it is.
    WriteAll(Out / "00000001.eml", "already here");
    CmdLineImportTask(cmdExport, u"U=Acc;F=Inbox;D=\"" + P(Out) + u"\";" + c.Range);
    EXPECT_EQ(ReadAll(Out / "00000001.eml"), "already here");
    std::size_t files = 0;
    for (auto &e : fs::directory_iterator(Out)) files += e.is_regular_file();
    EXPECT_EQ(files, c.Messages.size() + 1);
    for (std::size_t k = 0; k < c.Messages.size(); ++k) {
      char name[32];
      // The first exported message has k = 0 and number 2; the padding matches the names the
      // export makes.
      std::snprintf(name, sizeof name, "%8.8zu.eml", k + 2);
      EXPECT_EQ(ReadAll(Out / name), stored[static_cast<std::size_t>(c.Messages[k] - 1)].second);
    }
  }
}

class TRecordingDelete : public IMsgDeleteAction {
public:
  explicit TRecordingDelete(std::vector<std::int32_t> &Into) : fInto(Into) {}
  // Notes the index and not the pointer, because the export releases its message list before the
  // test looks at the result.
  void AddMsg(TObject *M) override { fInto.push_back(static_cast<TMailMessage *>(M)->BaseIdx); }

private:
  std::vector<std::int32_t> &fInto;
};

TEST_F(CmdLineDataTasks, ExportWithDelDeletesInPlaceOnlyWhatWasWritten) {
  StoreMessages(User->Inbox, 4);
  std::vector<std::int32_t> deleted;
  std::vector<int> modes;
  const TSortingOfficeServices saved = SortingOfficeServices();
  // The export asks for a new action for each message, so two deletions leave two entries in
  // modes.
  SortingOfficeServices().CreateMsgDeleteAction = [&](TObject *, int Mode) {
    modes.push_back(Mode);
    return std::unique_ptr<IMsgDeleteAction>(std::make_unique<TRecordingDelete>(deleted));
  };
  TRecordingMainWindow main;
  CmdLineImportTask(cmdExport, u"U=Acc;F=Inbox;S=1;E=2;DEL;D=" + P(Out));
  // A file that cannot be created writes nothing and deletes nothing.
  WriteAll(fs::path(fDir) / "plain", "x");
  // "plain" is a regular file, so no numbered file can be opened beneath it. The message is then
  // not recorded as exported, and deleted keeps the two entries of the first run.
  CmdLineImportTask(cmdExport, u"U=Acc;F=Inbox;S=0;E=0;DEL;D=" + P(fs::path(fDir) / "plain"));
  // Restored before the checks, so that a failed assertion cannot leave the recording action
  // installed.
  SortingOfficeServices() = saved;
  EXPECT_EQ(deleted, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(modes, (std::vector<int>{kMsgDeleteInPlace, kMsgDeleteInPlace}));
  main.WaitFor(2);
  ASSERT_GE(main.Messages.size(), 1u);
  EXPECT_EQ(main.Messages[0].Msg, WM_MODEL_FOLDER_CHANGED);
}

TEST_F(CmdLineDataTasks, MailWithoutAccountReportsWhatWasMissingWithThePasswordHidden) {
  struct TCase {
    std::u16string Cmd;
    std::vector<int> Messages;
  };
  // No account is marked as the default for mail links, so none of the three commands finds one.
  // They name a wrong account, a wrong folder, or neither, and each leads to its own text between
  // 3061 and 3065.
  const TCase cases[] = {
      {u"U=Nobody;P=secret", {3061, 3062, 3065, 3066}},
      {u"F=NoSuchFolder;P=secret", {3061, 3063, 3065, 3066}},
      {u"TO=a@b;PASSWORD=secret", {3061, 3064, 3065, 3066}},
  };
  for (const TCase &c : cases) {
    Boxes->Texts.clear();
    CmdLineMailTask(c.Cmd);
    ASSERT_EQ(Boxes->Texts.size(), 1u);
    const std::u16string &box = Boxes->Texts[0];
    std::size_t at = 0;
    for (int m : c.Messages) {
      std::u16string head = GetLngString(m);
      // Cuts the text at its placeholder, since the box has the name filled in there. A text
      // without "%" is used whole.
      head = head.substr(0, head.find(u'%'));
      // Searching from the previous hit also checks that the parts appear in the given order.
      const std::size_t found = box.find(head, at);
      EXPECT_NE(found, std::u16string::npos) << m;
      if (found != std::u16string::npos) at = found;
    }
    EXPECT_EQ(box.find(u"secret"), std::u16string::npos);
    EXPECT_NE(box.find(u"=***"), std::u16string::npos);
  }
  EXPECT_TRUE(Stored(User->Outbox).empty());
}

TEST_F(CmdLineDataTasks, MailTemplateAndAction) {
  struct TCase {
    std::u16string Cmd;
    std::u16string Template;
  };
  // An inline template wins over a named file, and the parts follow in a fixed order whatever
  // their order in the command. No case leaves the base text empty, so the account's own template
  // is not used.
  const TCase cases[] = {
      {u"U=Acc;T=/tpl/file;IT=inline text", u"inline text"},
      {u"U=Acc;T=/tpl/file", u"%INCLUDE=\"/tpl/file\""},
      {u"U=Acc;IT=x;SUBJECT=Hello there", u"x\r\n%SUBJECT=\"Hello there\""},
      {u"U=Acc;IT=x;C=/body.txt;A=/a.bin", u"x%PUT=\"/body.txt\"\r\n%ATTACHFILE=\"/a.bin\""},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(MakeCmdLineTemplate(ReadCmdMailParams(c.Cmd), User, nullptr), c.Template);
}

TEST_F(CmdLineDataTasks, MailIsMadeInTheOutboxAndEditWinsOverSend) {
  RequirePython();
  if (IsSkipped() || HasFatalFailure()) return;
  std::vector<std::uint32_t> posted;
  const TMainWindowServices saved = MainWindowServices();
  MainWindowServices().MainWindowExists = [] { return true; };
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t, std::uintptr_t L) {
    if (Msg == WM_AUTOMAKER_OPEN_EDITOR) delete reinterpret_cast<TMsgEditOpenExisting *>(L);
    posted.push_back(Msg);
  };
  CmdLineMailTask(u"U=Acc;IT=Hello from the command line;TO=bob@example.com;EDIT;SEND");
  CmdLineMailTask(u"U=Acc;IT=Second;TO=carol@example.com;N");
  TAccountSettings(*User).SetGuiPassword(u"pw");
  // Closes the account again, so that the wrong password in the next command matters; an open
  // account would accept it.
  User->SetOKPassword(false);
  CmdLineMailTask(u"U=Acc;IT=never;TO=dave@example.com;P=wrong");
  MainWindowServices() = saved;
  // EDIT and SEND together post the editor message alone, and the third command posts nothing.
  EXPECT_EQ(posted, (std::vector<std::uint32_t>{WM_AUTOMAKER_OPEN_EDITOR, WM_AUTOMAKER_SEND_NOW}));
  const auto stored = Stored(User->Outbox);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(Boxes->Texts.empty());
  const char *script = R"(
import sys, email
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.compat32)
print(m["To"], m.get_payload(decode=True).decode().strip())
)";
  std::string out;
  // The stored bytes go to Python's standard input, so an independent parser confirms the
  // recipient and the body.
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", script}, out, {}, stored[0].second));
  EXPECT_EQ(out, "bob@example.com Hello from the command line\n");
}

// What the main window receives from the import family's other kinds.
struct TReceived {
  std::uint32_t Msg = 0;
  WPARAM W = 0;
  LPARAM L = 0;
  bool Import = false;
  std::u16string Book, Dir, Name, Data;
  std::vector<std::u16string> Files;
  bool AutoSubmit = false, Waited = false;
};

TEST_F(CmdLineDataTasks, LdifFocusAndCardFileGoToTheMainWindow) {
  std::vector<TReceived> got;
  // This thread plays the main thread: it owns the message target and must dispatch for the posts
  // to arrive.
  SetMainThread();
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &m) {
    TReceived r;
    r.Msg = m.Msg;
    r.W = m.WParam;
    r.L = m.LParam;
    if (auto *l = dynamic_cast<TLdifImpExData *>(m.Object.get())) {
      r.Import = l->_DoImport;
      r.Book = l->_book;
      r.Dir = l->_Dir;
      r.Files = l->_Files;
    }
    if (auto *c = dynamic_cast<TCmdLineCardFile *>(m.Object.get())) {
      r.Name = c->CardFileName;
      r.Data = c->CardFileData;
      r.AutoSubmit = c->AutoSubmit;
      r.Waited = c->Event != nullptr;
    }
    got.push_back(r);
    return 0;
  });
  const auto savedTarget = MainWindowHooks().MessageTarget;
  MainWindowHooks().MessageTarget = [wnd] { return wnd; };
  // /IMPORT with LDIF must give the same job as the LDIF switch in the next line, and the spaces
  // around the book name are trimmed away.
  CmdLineImportTask(cmdImport, u"LDIF;B= Book ;I=/a.ldif;I=/b.ldif");
  CmdLineImportTask(cmdLdifImport, u"B=Book;I=/a.ldif;I=/b.ldif");
  CmdLineImportTask(cmdExport, u"LDIF;B=Book;O=/out.ldif");
  CmdLineImportTask(cmdFocus, u"U=Acc;F=Other");
  // The card file is the one kind that goes on without an account or folder.
  CmdLineImportTask(cmdCardfile, u"NAME=Form;DATA=/d.txt");
  // An automatic submission holds the task until the main window is done with it.
  std::thread worker([] { CmdLineImportTask(cmdCardfile, u"NAME=Auto;AUTOSUBMIT"); });
  // The automatic card runs on its own thread because the task blocks until the card is freed,
  // which happens through the dispatching here. Run on this thread it would wait for itself.
  DispatchingWait([&] {
    ProcessMessages();
    return got.size() >= 6;
  }, 5000);
  // The worker ends only when the destructor of its card has signalled the event, so a completed
  // join shows that the release works.
  worker.join();
  MainWindowHooks().MessageTarget = savedTarget;
  DeallocateMessageTarget(wnd);
  ASSERT_EQ(got.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].Msg, WM_CMDLINE_LDIF_JOB);
    EXPECT_EQ(got[i].W, kLdifJobParam);
    EXPECT_EQ(got[i].Book, u"Book");
  }
  EXPECT_TRUE(got[0].Import && got[1].Import && !got[2].Import);
  EXPECT_EQ(got[0].Files, got[1].Files);
  EXPECT_EQ(got[2].Dir, u"/out.ldif");
  EXPECT_EQ(got[3].Msg, WM_CMDLINE_REQUEST);
  EXPECT_EQ(got[3].W, kRequestSelectFolder);
  // The folder travels as a bare pointer, so the same address must come back.
  EXPECT_EQ(got[3].L, reinterpret_cast<LPARAM>(Other));
  EXPECT_EQ(got[4].W, kRequestCardFile);
  EXPECT_EQ(got[4].Name, u"Form");
  EXPECT_EQ(got[4].Data, u"/d.txt");
  EXPECT_FALSE(got[4].Waited);
  EXPECT_EQ(got[5].Name, u"Auto");
  EXPECT_TRUE(got[5].AutoSubmit && got[5].Waited);
}

TEST(UnixMailboxLines, QuotingMakesARoundTrip) {
  struct TCase {
    const char *Line, *Quoted;
  };
  // A line is quoted when "from " follows zero or more ">" in upper or lower case. "Fromage" lacks
  // the space and "> From z" has one after the ">", so both stay as they are, and so does the
  // empty line.
  const TCase cases[] = {
      {"From here", ">From here"}, {"from there", ">from there"}, {">From x", ">>From x"},
      {">>FROM y", ">>>FROM y"},   {"Fromage", "Fromage"},         {"> From z", "> From z"},
      {"", ""},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(QuoteMboxLine(c.Line), c.Quoted) << c.Line;
    EXPECT_EQ(UnquoteMboxLine(c.Quoted), c.Line) << c.Line;
  }
}

// The date and the time of day are added into one value. The day is padded with a space and the
// time with zeros, so 5 March 2024, 9:07:03 gives "Mar  5 09:07:03 2024".
TEST(UnixMailboxLines, SeparatorLine) {
  TDateTime when = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 5, when));
  TDateTime time = 0;
  ASSERT_TRUE(TryEncodeTime(9, 7, 3, 0, time));
  EXPECT_EQ(MboxSeparatorLine("a@b.c", when + time), "From a@b.c Tue Mar  5 09:07:03 2024\n");
}

}  // namespace
