// The folder commands over real accounts, folders and message bases in a
// temporary working directory, given through the window's command table;
// the boxes and dialogs are recording fakes. Python's mailbox module makes
// the message files and mailboxes that are imported.

#include "mainwindow/folder_commands.h"
#include "model/model_services.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "config/damage_test_support.h"
#include "config/store_files.h"
#include "filters/msgactions/msg_action_registry.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "model/model_startup.h"
#include "msgbase/unix_mailbox.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "mainwindow/command_dispatch.h"
#include "mainwindow/main_form.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msgbase/folder_actions.h"
#include "msgbase/import_message_file.h"
#include "msgbase/unix_msg_base.h"
#include "msgformat/mail_services.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "uidef/model/properties.h"

namespace {

namespace fs = std::filesystem;

// Folder() writes a folder's directory under this number, and the mailbox import test reads it
// back to pick the paths whose writes fail, so both must use the same value.
constexpr std::int32_t kDirValue = 209;  // a folder's own directory

// Records every box and answers OK / Yes unless told to cancel.
class TRecordingBoxes : public TMessageBoxPresenter {
public:
  // Cancel only changes boxes that offer a choice. A plain OK box gets IDOK either way, so error
  // reports never count as refused.
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    // The low four bits of the style hold the button set; icon and default-button bits above them
    // would break the comparisons below.
    const std::uint32_t buttons = R.Style & 0xF;
    if (buttons == MB_OKCANCEL) return Cancel ? IDCANCEL : IDOK;
    if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) return Cancel ? IDNO : IDYES;
    return IDOK;
  }
  std::vector<std::u16string> Texts;
  bool Cancel = false;
};

class TVirtualFolder : public TMailFolder {
public:
  // The answer is a bit mask indexed by the fmt constants. This one bit is what makes
  // "MessageImport" refuse the folder in the import test.
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

// A folder whose messages live on a server.
class TServerFolder : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtIMAP; }
};

// A folder deleted on its server first: records the modes it was asked and answers Answer.
class TServerDeletedFolder : public TMailFolder, public IServerFolderDelete {
public:
  // The mode is recorded before the answer is given, so a refused request shows in Modes too.
  // False ends the deletion with the folder still in the tree; true lets it go on.
  bool DoServerDelete(TFolderDeleteMode Mode) override {
    Modes.push_back(Mode);
    return Answer;
  }
  std::vector<TFolderDeleteMode> Modes;
  bool Answer = false;
};

// The text depends on N alone and uses CRLF line ends, so a test can build the same message again
// and compare it byte for byte with what the base gives back.
std::string Message(int N) {
  return "From: sender" + std::to_string(N) + "@example.org\r\nTo: me@example.org\r\nSubject: message " +
         std::to_string(N) + "\r\nMessage-ID: <" + std::to_string(N) + "@test>\r\n\r\nbody " + std::to_string(N) +
         "\r\n";
}

void RequirePython() {
  if (peer_tool::HaveTool("python3")) return;
  if (std::getenv("CI")) FAIL() << "python3 is missing";
  GTEST_SKIP() << "python3 is not installed";
}

// Runs each command against one account, "Acc", with four folders that have message bases of their
// own. The hooks capture this and read User, Current, Mode and Chosen when they are called, so a
// test steers the next command by assigning these fields. Boxes, Asked and Errors collect what the
// command did in return and grow until a test clears them.
class FolderCommandsTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // The action registries are filled before RegisterFolderCommands at the end, which registers
    // keyword actions of its own as well.
    InitializeFldActions();
    InitMsgActions();
    RegisterMsgActions();
    SetMessageBoxPresenter(Boxes);
    User = AddWithDir(u"Acc");
    User->CreateFolders();
    // The commands find the special folders through these pointers, so tests swap or clear
    // User->Trash to change what a deletion meets.
    User->Inbox = Folder(User->Folders, u"Inbox");
    User->Outbox = Folder(User->Folders, u"Outbox");
    User->Trash = Folder(User->Folders, u"Trash");
    Other = Folder(User->Folders, u"Other");
    TFolderCommandUi &ui = FolderCommandUi();
    // The hooks are one object for the whole program; assigning a fresh one drops whatever an
    // earlier test put there before this fixture sets its own.
    ui = TFolderCommandUi();
    ui.CurrentAccount = [this] { return User; };
    ui.CurrentFolder = [this] { return Current; };
    ui.DeleteFolderDialog = [this](TMailFolder *F, bool OfferTrash) {
      // Recording the call shows that the command got as far as the dialog, and whether it offered
      // the Trash.
      Asked.push_back({F, OfferTrash});
      return Mode;
    };
    ui.ChooseFiles = [this](const std::u16string &, const std::u16string &, const std::u16string &, bool) {
      return Chosen;
    };
    D.OnError = [this](const std::u16string &T) { Errors.push_back(T); };
    RegisterFolderCommands(D);
  }
  void TearDown() override {
    // The hooks hold this, so they go before the fixture does. MainWindowServices().CurrentFolder
    // is not reset here: a test that sets it puts a null-returning one back itself.
    FolderCommandUi() = TFolderCommandUi();
    FinalizeFldActions();
    SetMessageBoxPresenter(nullptr);
    FinalizeStdMsgActions();
    FreeMsgActionRegistry();
    FreeMsgActionAliases();
    AccountFixture::TearDown();
  }
  // A folder with a directory of its own under the account's home.
  TMailFolder *Folder(TMailFolder *Parent, const std::u16string &Name) {
    TMailFolder *F = Sub(User, Parent, Name);
    // The running number keeps bases apart even when two folders share a name, as the second
    // "Trash" in the deletion test does. SetUp uses 1 to 4 for Inbox, Outbox, Trash and Other, so
    // a test's first own folder gets bases/5.
    const fs::path dir = fs::path(fDir) / "bases" / std::to_string(++fFolders);
    fs::create_directories(dir);
    F->TDataContainer::SetWStr(kDirValue, Utf8ToUtf16(dir.string()));
    return F;
  }
  // Numbering starts at 1 on each call, so storing twice in one folder repeats the same message
  // texts and Message-IDs.
  void Store(TMailFolder *F, int Count, std::uint32_t Flags = 0) {
    TUnixMsgBase mb(F);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 1; i <= Count; ++i) {
      TMemoryStream s(Message(i));
      // Storing reads from the stream's current position, so it is put at the first byte.
      s.Seek(0, soBeginning);
      // A negative result means the message was not stored. The last argument rises with i, so no
      // two messages of one call share it.
      ASSERT_GE(mb.StoreMsgExMemo(&s, "", Flags, 0, u"", nullptr, {}, 1700000000u + static_cast<std::uint32_t>(i)), 0);
    }
    mb.EndWrite();
    // The scan follows EndWrite, so it sees the finished base rather than an open write session.
    Scan(F);
  }
  static void Scan(TMailFolder *F) {
    // The action runs apart from the caller; waiting makes its results available when Scan
    // returns. Without a run there is nothing to wait for.
    if (auto run = RunFolderAction("scan", nullptr, {F})) run->Wait();
  }
  // The live messages of a folder's base with their flags.
  std::vector<std::pair<std::uint32_t, std::string>> Live(TMailFolder *F) {
    std::vector<std::pair<std::uint32_t, std::string>> r;
    TUnixMsgBase mb(F);
    // A base that cannot be opened for reading gives an empty list, the same answer as a base
    // without live messages.
    if (!mb.BeginRead()) return r;
    for (std::int32_t i = 0; i < mb.Count(); ++i) {
      // Deleted messages can still occupy an index, so Count() alone would be too high.
      if (mb.GetMsgFlags(i) & mmflag::Deleted) continue;
      std::string p;
      mb.ReadMessage(i, p);
      r.push_back({mb.GetMsgFlags(i), p});
    }
    mb.EndRead();
    return r;
  }
  // Goes through the dispatcher as the window does. Value is the command's argument: the import
  // kind for "MessageImport", or the id of another command for "FolderAction".
  void Command(const char16_t *Name, std::intptr_t Value = 0) {
    TProperty P(nullptr, CommandId(Name));
    P.SetType(ptInteger);
    P.SetAsInteger(Value);
    D.Dispatch(P);
  }
  void Python(const std::string &Script) {
    const fs::path file = fs::path(fDir) / "make.py";
    std::ofstream(file) << Script;
    ASSERT_EQ(std::system(("python3 " + file.string()).c_str()), 0);
  }
  std::string In() const { return fDir + "/in"; }

  // Shared with the message-box presenter slot, so the fixture can read Texts while the commands
  // show their boxes through the same object.
  std::shared_ptr<TRecordingBoxes> Boxes = std::make_shared<TRecordingBoxes>();
  TMainCommandDispatcher D;
  TUser *User = nullptr;
  TMailFolder *Other = nullptr, *Current = nullptr;
  TFolderDeleteMode Mode = fdmNone;
  // Each pair is the folder the dialog was asked about and the OfferTrash it was given.
  std::vector<std::pair<TMailFolder *, bool>> Asked;
  std::vector<std::u16string> Chosen, Errors;
  int fFolders = 0;
};

TEST_F(FolderCommandsTest, EmptyingAsksWithTheFoldersOwnQuestionAndAnEmptyFolderIsNotAsked) {
  Store(User->Outbox, 2);
  Store(Other, 3);
  Current = User->Outbox;
  Command(u"FolderEmpty");
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  // The Outbox has a question of its own, message 4, while an ordinary folder gets message 3436
  // with its name. Both end with message 324 and the count, here 2.
  EXPECT_EQ(Boxes->Texts[0], GetLngString(4) + u"\n\n" + FormatW(GetLngString(324), {2}));
  EXPECT_TRUE(Live(User->Outbox).empty());

  // Cancel leaves the messages.
  Current = Other;
  Boxes->Cancel = true;
  Command(u"FolderEmpty");
  ASSERT_EQ(Boxes->Texts.size(), 2u);
  EXPECT_EQ(Boxes->Texts[1],
            FormatW(GetLngString(3436), {Other->DisplayName()}) + u"\n\n" + FormatW(GetLngString(324), {3}));
  EXPECT_EQ(Live(Other).size(), 3u);
  Boxes->Cancel = false;
  Command(u"FolderEmpty");
  EXPECT_TRUE(Live(Other).empty());

  // An empty folder goes without a question.
  Scan(Other);
  Command(u"FolderEmpty");
  // Still three boxes: the Outbox, the cancelled question for Other and its repeat. The fourth
  // command added none.
  EXPECT_EQ(Boxes->Texts.size(), 3u);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(FolderCommandsTest, MarkingAllReadWithoutAFolderTakesEveryFolderOfTheAccount) {
  TMailFolder *Lists = Folder(Other, u"Lists");
  const std::vector<TMailFolder *> all = MarkAllReadFolders(nullptr, User, false);
  // Without a current folder the whole tree is taken, parents before their children, so Lists
  // follows Other. WithSubfolders makes no difference then: it is false here and Lists is still
  // in.
  EXPECT_EQ(all, (std::vector<TMailFolder *>{User->Inbox, User->Outbox, User->Trash, Other, Lists}));
  EXPECT_EQ(MarkAllReadFolders(Other, User, false), (std::vector<TMailFolder *>{Other}));
  EXPECT_EQ(MarkAllReadFolders(Other, User, true), (std::vector<TMailFolder *>{Other, Lists}));
  Store(User->Inbox, 2);
  Store(Lists, 2);
  Current = nullptr;
  Command(u"FolderMarkRead");
  // One top-level and one nested folder are checked, so marking only the first level would fail.
  for (TMailFolder *F : {User->Inbox, Lists})
    for (const auto &[flags, text] : Live(F)) EXPECT_TRUE(flags & mmflag::Read) << text;
}

TEST_F(FolderCommandsTest, DeletingRefusesProtectedAndParkedFoldersAndCarriesOutEachMode) {
  // A protected special folder.
  Current = User->Inbox;
  Command(u"FolderDelete");
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts.back(), GetLngString(3110));
  // A folder with a protected folder inside it.
  TMailFolder *Holder = Folder(User->Folders, u"Holder");
  TMailFolder *trash = User->Trash;
  // Pointing the account's Trash at a folder inside Holder makes that inner folder protected,
  // while Holder itself is an ordinary one.
  User->Trash = Folder(Holder, u"Trash");
  Current = Holder;
  Command(u"FolderDelete");
  EXPECT_EQ(Boxes->Texts.back(), GetLngString(3110));
  EXPECT_EQ(User->Folders->FindSubfolder(u"Holder"), Holder);
  User->Trash = trash;
  // A folder whose subfolder holds parked messages.
  TMailFolder *Held = Folder(User->Folders, u"Held");
  // Only the subfolder holds a parked message, so the check has to go down the tree to find it.
  Store(Folder(Held, u"Parked"), 1, mmflag::Parked);
  Current = Held;
  Command(u"FolderDelete");
  EXPECT_EQ(Boxes->Texts.back(), FormatW(GetLngString(497), {Held->DisplayName()}));
  // All three refusals came before the mode dialog was opened.
  EXPECT_TRUE(Asked.empty());

  // Without a Trash, "to the Trash" leaves everything as it is.
  TMailFolder *Spare = Folder(User->Folders, u"Spare");
  Store(Spare, 1);
  Current = Spare;
  Mode = fdmToTrash;
  trash = User->Trash;
  User->Trash = nullptr;
  // The fake dialog answers "to the Trash" although there is none, so the command itself must turn
  // the mode down.
  EXPECT_EQ(DeleteCurrentFolder(), fdmNone);
  EXPECT_EQ(Live(Spare).size(), 1u);
  EXPECT_EQ(User->Folders->FindSubfolder(u"Spare"), Spare);
  User->Trash = trash;
  Asked.clear();

  // Mode 1: the messages of the folder and its subfolder go to the Trash, counted.
  TMailFolder *Lists = Folder(Other, u"Lists");
  Store(Lists, 1);
  Store(Other, 3);
  Current = Other;
  Mode = fdmToTrash;
  // Starts at -1, a value no count can have, so the check below also shows that the command wrote
  // it.
  std::int32_t moved = -1;
  // Taken before the deletion, since Other must not be used once it is gone.
  const std::u16string otherBase = Other->BaseName();
  EXPECT_EQ(DeleteCurrentFolder(&moved), fdmToTrash);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_TRUE(Asked[0].second);
  // Three messages from Other and one from its subfolder Lists: 3 + 1 = 4.
  EXPECT_EQ(moved, 4);
  EXPECT_EQ(Live(User->Trash).size(), 4u);
  EXPECT_EQ(User->Folders->FindSubfolder(u"Other"), nullptr);
  EXPECT_FALSE(fs::exists(Utf16ToUtf8(otherBase)));

  // Mode 3: out of the tree, its files stay.
  TMailFolder *Keep = Folder(User->Folders, u"Keep");
  Store(Keep, 2);
  const std::u16string keepBase = Keep->BaseName();
  ASSERT_TRUE(fs::exists(Utf16ToUtf8(keepBase)));
  Current = Keep;
  Mode = fdmKeepFiles;
  EXPECT_EQ(DeleteCurrentFolder(&moved), fdmKeepFiles);
  // The variable still held 4 from the deletion before, so the command sets the count to 0 when
  // nothing moves.
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(User->Folders->FindSubfolder(u"Keep"), nullptr);
  EXPECT_TRUE(fs::exists(Utf16ToUtf8(keepBase)));
  EXPECT_EQ(Live(User->Trash).size(), 4u);

  // Cancel leaves the folder.
  TMailFolder *Stay = Folder(User->Folders, u"Stay");
  Current = Stay;
  Mode = fdmNone;
  EXPECT_EQ(DeleteCurrentFolder(), fdmNone);
  EXPECT_EQ(User->Folders->FindSubfolder(u"Stay"), Stay);
}

// Whether Path lies in the folder of the base file Base.
bool InBaseFolder(const std::u16string &Path, const std::u16string &Base) {
  // The slash stays in the prefix, so for a base in "/t/bases/3/" a path in "/t/bases/30/" does
  // not match. A Base without a slash gives an empty prefix, which matches any path.
  const std::u16string dir = Base.substr(0, Base.find_last_of(u'/') + 1);
  return Path.compare(0, dir.size(), dir) == 0;
}

// A Trash that cannot take the messages (its writes fail as on a full disk,
// or its sync to the disk fails) leaves the folder and its subfolder whole in
// the tree, tells the user why and writes the reason to the exception log.
TEST_F(FolderCommandsTest, DeletingToATrashThatCannotTakeTheMessagesKeepsThemAndSaysWhy) {
  struct TCase {
    const char *Name;
    TFileFault Fault;
    int Errno;
  } cases[] = {{"full disk", TFileFault::Write, ENOSPC}, {"failing sync", TFileFault::FileSync, EIO}};
  Store(User->Trash, 1);
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The folder of the first case survives its failed deletion, so the second case needs another
    // name: Doomed1, then Doomed2.
    TMailFolder *Doomed = Folder(User->Folders, u"Doomed" + Utf8ToUtf16(std::to_string(++n)));
    TMailFolder *Sub = Folder(Doomed, u"Sub");
    Store(Doomed, 3);
    Store(Sub, 1);
    const std::u16string trashBase = User->Trash->BaseName();
    // The hook answers 0 to let an operation go on, or an errno to make it fail. Limiting it to
    // the Trash's directory leaves the source folder's own files working.
    SetFileFaultHook([&](TFileFault K, const std::u16string &Path) {
      return K == c.Fault && InBaseFolder(Path, trashBase) ? c.Errno : 0;
    });
    Current = Doomed;
    Mode = fdmToTrash;
    std::int32_t moved = -1;
    const std::size_t boxes = Boxes->Texts.size();
    EXPECT_EQ(DeleteCurrentFolder(&moved), fdmNone);
    // Removed before the checks, so that reading the bases and the log meets no faults, and before
    // the locals it captures by reference go.
    SetFileFaultHook(nullptr);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(User->Folders->FindSubfolder(Doomed->Name()), Doomed);
    EXPECT_EQ(Live(Doomed).size(), 3u);
    EXPECT_EQ(Live(Sub).size(), 1u);
    // Exactly one new box per failed deletion; Texts keeps growing over the cases, hence the count
    // taken before.
    ASSERT_EQ(Boxes->Texts.size(), boxes + 1);
    const std::u16string box = Boxes->Texts.back();
    EXPECT_NE(box.find(Doomed->DisplayName()), std::u16string::npos) << Utf16ToUtf8(box);
    EXPECT_NE(box.find(Utf8ToUtf16(std::strerror(c.Errno))), std::u16string::npos) << Utf16ToUtf8(box);
    const std::string text = ReadExLogText(ExLog());
    EXPECT_NE(text.find("FolderDelete " + Utf16ToUtf8(Doomed->DisplayName())), std::string::npos) << text;
  }
}

// A Trash on a server is not offered, and "to the Trash" chosen all the same
// leaves the folder whole: the copy between bases cannot wait for the server.
TEST_F(FolderCommandsTest, ATrashOnAServerIsNotOfferedAndKeepsTheFolderWhole) {
  Store(Other, 2);
  TServerFolder server;
  server.User = User;
  TMailFolder *trash = User->Trash;
  // The server folder lives on the stack and is only lent to the account, so the real Trash is put
  // back before the test ends.
  User->Trash = &server;
  Current = Other;
  Mode = fdmToTrash;
  EXPECT_EQ(DeleteCurrentFolder(), fdmNone);
  User->Trash = trash;
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_FALSE(Asked[0].second);
  EXPECT_EQ(User->Folders->FindSubfolder(u"Other"), Other);
  EXPECT_EQ(Live(Other).size(), 2u);
}

TEST_F(FolderCommandsTest, AServerFolderIsAskedFirstAndItsNoEndsTheDeletion) {
  TServerDeletedFolder F;
  F.SetData(User, User->Folders, u"Shared");
  User->Folders->AddSubFolder(&F);
  Current = &F;
  Mode = fdmWipe;
  // Answer is still false, so even a wipe stops at the server's refusal and the folder stays in
  // the tree.
  EXPECT_EQ(DeleteCurrentFolder(), fdmNone);
  EXPECT_EQ(User->Folders->FindSubfolder(u"Shared"), &F);
  F.Answer = true;
  Mode = fdmKeepFiles;
  EXPECT_EQ(DeleteCurrentFolder(), fdmKeepFiles);
  EXPECT_EQ(F.Modes, (std::vector<TFolderDeleteMode>{fdmWipe, fdmKeepFiles}));
  // F is a local object, so the tree has to let go of it before it is destroyed, in case the
  // deletion left it with an owner.
  if (F.Owner) F.Owner->DeleteSubFolder(&F);
}

// The Trash's files reach the disk before the first file of the deleted
// folder goes: each sync of a Trash file finds the folder's base still there.
TEST_F(FolderCommandsTest, DeletingToTheTrashSyncsTheTrashBeforeTheFolderGoes) {
  Store(Other, 3);
  const std::u16string trashBase = User->Trash->BaseName(), otherBase = Other->BaseName();
  std::vector<bool> sourceThere;
  SetFileFaultHook([&](TFileFault K, const std::u16string &Path) {
    // The hook only watches: each sync of a Trash file notes whether the source base still exists,
    // and the 0 below lets the sync go on.
    if (K == TFileFault::FileSync && InBaseFolder(Path, trashBase)) sourceThere.push_back(IsExistingFile(otherBase));
    return 0;
  });
  Current = Other;
  Mode = fdmToTrash;
  EXPECT_EQ(DeleteCurrentFolder(), fdmToTrash);
  SetFileFaultHook(nullptr);
  // Without any sync the check for false entries would pass on an empty list.
  ASSERT_FALSE(sourceThere.empty()) << "the Trash was never synced";
  EXPECT_EQ(std::count(sourceThere.begin(), sourceThere.end(), false), 0);
  EXPECT_FALSE(IsExistingFile(otherBase));
  EXPECT_EQ(Live(User->Trash).size(), 3u);
}

// Whether someone holds the account's lock (another open file of it
// cannot take it then).
bool AccountLockHeld(TUser *U) {
  const std::string lock = Utf16ToUtf8(AccountFiles(*U).HomeDir()) + "/ACCOUNT.LCK";
  // A lock file that does not exist yet is created here, which then reads as not held.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // An flock belongs to the open file, not to the process, so this second open collides even with
  // a lock the test program itself holds. LOCK_NB answers at once instead of waiting.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  // When the try succeeded, closing the descriptor above has already given the lock back, so the
  // probe leaves nothing locked.
  return held;
}

TEST_F(FolderCommandsTest, DeletingGivesTheAccountsLockBackOnEveryWayOut) {
  struct TCase {
    const char *Name;
    TFolderDeleteMode Mode, Done;
    bool Protected;
  } cases[] = {{"refused", fdmWipe, fdmNone, true},
               {"cancelled", fdmNone, fdmNone, false},
               {"wiped", fdmWipe, fdmWipe, false}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Inbox is protected and gets refused before the dialog, even though Mode says wipe; the other
    // cases each get a fresh folder.
    Current = c.Protected ? User->Inbox : Folder(User->Folders, Utf8ToUtf16(c.Name));
    Mode = c.Mode;
    EXPECT_EQ(DeleteCurrentFolder(), c.Done);
    EXPECT_FALSE(AccountLockHeld(User));
  }
}

TEST_F(FolderCommandsTest, TheRootAccountsTrashIsNeverOfferedToTheTrash) {
  TUser *R = Root();
  TUser *saved = User;
  // The CurrentAccount hook returns User, so assigning it makes root the current account for the
  // commands below.
  User = R;
  const std::u16string home = Utf8ToUtf16(Home("root"));
  fs::create_directories(Utf16ToUtf8(home));
  R->SetDirRelative(home + u"/");
  R->CreateFolders();
  R->Trash = Folder(R->Folders, u"Trash");
  Current = R->Trash;
  Mode = fdmToTrash;
  // Unlike a mail account's Trash, root's is not refused as protected: the dialog opens. It does
  // not offer the Trash, and choosing it all the same changes nothing.
  EXPECT_EQ(DeleteCurrentFolder(), fdmNone);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_FALSE(Asked[0].second);
  Mode = fdmWipe;
  EXPECT_EQ(DeleteCurrentFolder(), fdmWipe);
  EXPECT_EQ(R->Folders->FindSubfolder(u"Trash"), nullptr);
  User = saved;
}

TEST_F(FolderCommandsTest, ImportingMessageFilesStoresTheirBytesAndAnEsgFileIsReadThroughTheCipher) {
  RequirePython();
  Python("import mailbox, email.message, os\nos.makedirs('" + In() +
         "', exist_ok=True)\n"
         "for i in range(3):\n"
         "    m = email.message.EmailMessage()\n"
         "    m['From'] = 'a%d@example.org' % i\n    m['To'] = 'b@example.org'\n"
         "    m['Subject'] = 'file %d'\n    m.set_content('text %d\\n' % i)\n"
         "    open('" + In() + "/m%d.eml' % i, 'wb').write(m.as_bytes(policy=m.policy.clone(linesep='\\r\\n')))\n");
  std::vector<std::string> bytes;
  for (int i = 0; i < 3; ++i) {
    const std::string f = In() + "/m" + std::to_string(i) + ".eml";
    Chosen.push_back(Utf8ToUtf16(f));
    // Binary mode keeps the CRLF line ends, which the stored messages are compared with byte for
    // byte.
    std::ifstream in(f, std::ios::binary);
    bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Current = Other;
  // The list of the folder shown reads it anew.
  int refreshed = 0;
  // Counts only a call that keeps the display filter and forces a full reread; any other
  // combination adds 0.
  FolderCommandUi().RefreshList = [&](bool Reset, bool Major) { refreshed += !Reset && Major; };
  // This hook names the folder the main list shows, while FolderCommandUi().CurrentFolder names
  // the one the command works on. The list is read anew only when the two meet.
  MainWindowServices().CurrentFolder = [this] { return Other; };
  Command(u"MessageImport", 0);
  MainWindowServices().CurrentFolder = [] { return static_cast<TMailFolder *>(nullptr); };
  EXPECT_EQ(refreshed, 1);
  const auto live = Live(Other);
  ASSERT_EQ(live.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(live[static_cast<std::size_t>(i)].second, bytes[static_cast<std::size_t>(i)]);
  EXPECT_EQ(LastImportDir(), Utf8ToUtf16(In()));

  // A message file the program wrote through the store's cipher.
  const std::u16string esg = Utf8ToUtf16(In() + "/saved.ESG");
  {
    // The stream closes at the end of this block, so the file is complete before it is imported.
    std::unique_ptr<TStream> out = WrapStoreStream(std::make_unique<TDosStream>(esg, foWrite | foNew));
    const std::string m = Message(7);
    out->Write(m.data(), static_cast<std::int64_t>(m.size()));
  }
  EXPECT_TRUE(IsStoreCipherMessageFile(esg));
  // Only the file's own extension counts, not one in a directory name.
  EXPECT_FALSE(IsStoreCipherMessageFile(u"a.esg/file.eml"));
  EXPECT_EQ(ImportMessageFiles({esg}, Other), 1);
  ASSERT_EQ(Live(Other).size(), 4u);
  EXPECT_EQ(Live(Other).back().second, Message(7));
}

// After a mailbox import the main window's list of that folder reads it
// anew, so its new messages show at once; an import the disk stopped names
// how many messages it left out instead of a count of converted ones.
TEST_F(FolderCommandsTest, AMailboxImportShowsItsMessagesInTheShownListAndNamesWhatItLeftOut) {
  std::string box;
  for (int i = 1; i <= 30; ++i)
    box += "From sender@example.org Sat Jan  3 10:00:00 2026\nFrom: sender@example.org\nSubject: message " +
           std::to_string(i) + "\n\nbody " + std::to_string(i) + "\n\n";
  fs::create_directories(In());
  std::ofstream(In() + "/box.mbox", std::ios::binary) << box;
  std::vector<std::pair<bool, bool>> calls;
  FolderCommandUi().RefreshList = [&](bool Reset, bool Major) { calls.push_back({Reset, Major}); };
  TMailFolder *shown = nullptr;
  MainWindowServices().CurrentFolder = [&shown] { return shown; };
  Chosen = {Utf8ToUtf16(In() + "/box.mbox")};
  Current = Other;
  struct TCase {
    const char *Name;
    TMailFolder *Shown;
    bool DiskFills;
  } cases[] = {
      {"the folder is shown", Other, false},
      {"another folder is shown", User->Inbox, false},
      {"the disk fills", Other, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    calls.clear();
    Boxes->Texts.clear();
    shown = c.Shown;
    const std::string dir = Utf16ToUtf8(Other->TDataContainer::GetWStr(kDirValue));
    int writes = 0;
    if (c.DiskFills)
      SetFileFaultHook([&](TFileFault Kind, const std::u16string &Path) {
        // Counts just the writes under Other's directory: the first 20 go through, and from the
        // 21st on each fails with ENOSPC. Other paths and other operations are left alone and not
        // counted.
        return Kind == TFileFault::Write && Utf16ToUtf8(Path).rfind(dir, 0) == 0 && ++writes > 20 ? ENOSPC : 0;
      });
    const std::size_t before = Live(Other).size();
    Command(u"MessageImport", 1);
    SetFileFaultHook(nullptr);
    // The shown folder is reread exactly once, even when the disk filled up during the import.
    EXPECT_EQ(calls, (c.Shown == Other ? std::vector<std::pair<bool, bool>>{{false, true}}
                                        : std::vector<std::pair<bool, bool>>{}));
    ASSERT_EQ(Boxes->Texts.size(), 1u);
    if (c.DiskFills) {
      // All 30 messages are reported as left out, although the first 20 writes succeeded.
      EXPECT_EQ(Boxes->Texts[0], UnfinishedImportText(Other->FullDisplayName(), 30, 30));
    } else {
      EXPECT_EQ(Live(Other).size(), before + 30);
      EXPECT_EQ(Boxes->Texts[0], u"30 message(s) converted");
    }
  }
  MainWindowServices().CurrentFolder = [] { return static_cast<TMailFolder *>(nullptr); };
}

// The import wizard starts on the default mail account, also while a feeds
// account is current; a feeds account that is the default gives way too.
// Afterwards the list shows what it brought.
TEST_F(FolderCommandsTest, TheImportWizardStartsOnTheDefaultMailAccount) {
  TUser *feeds = Add(u"Feeds", uptRSS);
  TUser *work = Add(u"Work", uptIMAP);
  std::vector<TUser *> asked;
  FolderCommandUi().ImportWizard = [&](TUser *U) { asked.push_back(U); };
  // Once the wizard is closed the folder shown is read anew.
  int refreshed = 0;
  FolderCommandUi().RefreshList = [&](bool Reset, bool Major) { refreshed += !Reset && Major; };
  MainWindowServices().CurrentFolder = [this] { return User->Inbox; };
  // The feeds account stays current for both commands, so only the default account decides where
  // the wizard starts.
  FolderCommandUi().CurrentAccount = [feeds] { return feeds; };
  TUser *const savedDefault = DefaultUser();
  DefaultUser() = work;
  Command(u"MessageWizardImport");
  DefaultUser() = feeds;
  Command(u"MessageWizardImport");
  DefaultUser() = savedDefault;
  MainWindowServices().CurrentFolder = [] { return static_cast<TMailFolder *>(nullptr); };
  // With work as the default the wizard gets work. With the feeds account as the default it falls
  // back to User, the fixture's mail account.
  EXPECT_EQ(asked, (std::vector<TUser *>{work, User}));
  EXPECT_EQ(refreshed, 2);
}

TEST_F(FolderCommandsTest, ImportingAMailboxCountsItsMessagesAndAVirtualFolderRefuses) {
  RequirePython();
  // Each body in box.mbox begins with "From ", the words that also open a new message in a
  // mailbox. Counting exactly 50 shows that such a line does not split a message.
  Python("import mailbox, email.message, os\nos.makedirs('" + In() +
         "', exist_ok=True)\nbox = mailbox.mbox('" + In() +
         "/box.mbox')\n"
         "for i in range(50):\n"
         "    m = email.message.EmailMessage()\n"
         "    m['From'] = 'a%d@example.org' % i\n    m['Subject'] = 'box %d' % i\n"
         "    m.set_content('From the start %d\\n' % i)\n    box.add(m)\n"
         "box.flush()\n"
         "small = mailbox.mbox('" + In() + "/small.mbox')\n"
         "for i in range(2):\n"
         "    m = email.message.EmailMessage()\n"
         "    m['Subject'] = 'small %d' % i\n    m.set_content('small %d\\n' % i)\n    small.add(m)\n"
         "small.flush()\n");
  // The progress window hears of each file before it is read, then closes once.
  struct TStep {
    std::u16string File;
    std::int32_t Messages, Index, Total;
    bool operator==(const TStep &) const = default;
  };
  std::vector<TStep> steps;
  int closed = 0;
  FolderCommandUi().ImportProgress = [&](const std::u16string &File, std::int32_t Messages, std::int32_t Index,
                                         std::int32_t Total) {
    steps.push_back({File, Messages, Index, Total});
  };
  FolderCommandUi().ImportDone = [&] { ++closed; };
  Chosen = {Utf8ToUtf16(In() + "/box.mbox")};
  Current = nullptr;  // the account's Inbox is taken
  Command(u"MessageImport", 1);
  EXPECT_EQ(Live(User->Inbox).size(), 50u);
  ASSERT_FALSE(Boxes->Texts.empty());
  EXPECT_EQ(Boxes->Texts.back(), u"50 message(s) converted");
  // Two files: one window for both, counting on.
  Chosen = {Utf8ToUtf16(In() + "/small.mbox"), Utf8ToUtf16(In() + "/box.mbox")};
  Command(u"MessageImport", 1);
  // 50 from the first import, then 2 + 50: the same mailbox taken again is stored again, not
  // dropped as duplicates.
  EXPECT_EQ(Live(User->Inbox).size(), 102u);
  // Index starts at 0 and Messages counts within one command: the second file of the pair is
  // announced with the 2 messages of small.mbox, not with the 50 imported earlier.
  EXPECT_EQ(steps, (std::vector<TStep>{{Utf8ToUtf16(In() + "/box.mbox"), 0, 0, 1},
                                       {Chosen[0], 0, 0, 2}, {Chosen[1], 2, 1, 2}}));
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(Boxes->Texts.back(), u"52 message(s) converted");

  // The padding is there to be trimmed: the box is expected to show the expanded text without the
  // spaces.
  TemplateServices().ProcessLngTemplate = [](const std::u16string &Name) {
    return u"  expanded " + Name + u"  ";
  };
  auto virt = std::make_unique<TVirtualFolder>();
  virt->AfterConstruction();
  Current = virt.get();
  Command(u"MessageImport", 0);
  EXPECT_EQ(Boxes->Texts.back(), u"expanded VirtualFolderImportNotSupported");
}

}  // namespace

TEST_F(FolderCommandsTest, RefilteringOpensTheWindowByItsOwnCommandAndAsAFolderAction) {
  int opened = 0;
  FolderCommandUi().Refilter = [&] { ++opened; };
  Command(u"FolderRefilter");
  EXPECT_EQ(opened, 1);
  // "FolderAction" carries the id of the command to run as its value, so this takes the same way
  // as the direct command above.
  Command(u"FolderAction", CommandId(u"FolderRefilter"));
  EXPECT_EQ(opened, 2);
  Command(u"FolderAction", CommandId(u"FolderUnknown"));
  // An id that names no folder command opens nothing.
  EXPECT_EQ(opened, 2);
}

TEST_F(FolderCommandsTest, ResetAndRefreshRefreshTheListTheirOwnWay) {
  std::vector<std::pair<bool, bool>> calls;
  FolderCommandUi().RefreshList = [&](bool Reset, bool Major) { calls.push_back({Reset, Major}); };
  Command(u"FolderReset");
  Command(u"FolderRefresh");
  Command(u"FolderAction", CommandId(u"FolderReset"));
  Command(u"FolderAction", CommandId(u"FolderRefresh"));
  // Reset goes back to the first display filter without forcing a reread; refresh forces the
  // reread and keeps the filter. Both behave the same when sent through "FolderAction".
  const std::vector<std::pair<bool, bool>> want = {{true, false}, {false, true}, {true, false}, {false, true}};
  EXPECT_EQ(calls, want);
}

namespace {

TEST_F(FolderCommandsTest, EmptyingCompactingAndUndupingTheShownFolderReadItsListAnew) {
  std::vector<std::pair<bool, bool>> calls;
  FolderCommandUi().RefreshList = [&](bool Reset, bool Major) { calls.push_back({Reset, Major}); };
  TMailFolder *shown = nullptr;
  MainWindowServices().CurrentFolder = [&shown] { return shown; };
  Store(Other, 3);
  Current = Other;
  // Another folder shown: its list stays.
  shown = User->Outbox;
  Command(u"FolderCompact");
  EXPECT_TRUE(calls.empty());
  // The folder shown is read anew after each command that renumbers it.
  shown = Other;
  Command(u"FolderCompact");
  Command(u"FolderKillDupes");
  // Emptying comes last, since it leaves no messages for the other commands to work on.
  Command(u"FolderEmpty");
  const std::vector<std::pair<bool, bool>> want = {{false, true}, {false, true}, {false, true}};
  EXPECT_EQ(calls, want);
  EXPECT_TRUE(Live(Other).empty());
  // The hook captured the local variable shown by reference, so it must be replaced before the
  // test returns.
  MainWindowServices().CurrentFolder = [] { return static_cast<TMailFolder *>(nullptr); };
}

}  // namespace
