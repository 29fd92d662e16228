/*
 * Tests the attachment pane inside a real TMsgViewFrame, with recorders in place of the widgets.
 * The fixture loads a message with three attachments and gives the pane a Context whose Start only
 * collects actions, so a test can inspect one or run it itself. Drags run through a scripted loop
 * set with SetDragLoop, and their folders land under a TMPDIR that belongs to the fixture. Tests
 * select parts with Select, which also informs the pane, and then check the recorders, the menus,
 * the started actions or the files on disk.
 */
#include "viewer/frame/attachments_pane.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "filters/msgactions/attach_actions.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "widgets/drag_drop.h"
#include "model/account_dialogs.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "viewer/frame/frame_parts_test_support.h"

namespace fs = std::filesystem;

namespace {

// Keeps the last value pushed to each control, so tests check the resulting state and not the
// sequence of calls. Selected works both ways: tests set it, and the pane reads it back.
class TRecordedPaneControls : public TAttachPaneControls {
public:
  // Leaves Selected alone; a test that refills the list must reset the selection itself.
  void FillList(const std::vector<std::pair<std::u16string, int>> &L) override { Items = L; }
  std::vector<int> SelectedItems() override { return Selected; }
  void SelectAllItems() override {
    Selected.clear();
    for (int i = 0; i < static_cast<int>(Items.size()); ++i) Selected.push_back(i);
  }
  void SelectItem(int I) override { Selected = {I}; }
  void SetPaneVisible(bool V) override { Pane = V; }
  void SetButtonVisible(bool V) override { Button = V; }
  void PlacePane(TVFAttachAlign A, int W) override {
    Align = A;
    Width = W;
  }
  // No list until a test adds an icon, so the other drags run without images.
  TSystemImageList *DragImages() override { return Icons.Count() ? &Icons : nullptr; }
  // Answers the row and ignores the part's icon index, which lets a test prove that the pane asked
  // for the right row.
  int DragImageIndex(int Row, int) override { return Row; }

  std::vector<std::pair<std::u16string, int>> Items;
  std::vector<int> Selected;
  bool Pane = false, Button = false;
  TVFAttachAlign Align = vfaLeft;
  int Width = 0;
  TSystemImageList Icons;
};

// Builds one part for the boundary "B". Body must already be base64, and the closing "--B--" is
// left to the caller.
std::string Attachment(const std::string &Name, const std::string &Body) {
  return "--B\r\nContent-Type: application/octet-stream; name=\"" + Name +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + Name +
         "\"\r\n\r\n" + Body + "\r\n";
}

// Three attachments: "YWJj" is "abc", "eHl6" is "xyz".
const std::string kThree =
    "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
    "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n" +
    Attachment("one.txt", "YWJj") + Attachment("../two.bin", "eHl6") + Attachment("one.txt", "MTIz") + "--B--\r\n";

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string ReadAll(const std::string &P) {
  std::ifstream in(P, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Prepares a user with an Inbox, a frame with the loaded message and the three attachments in
// Parts. TearDown undoes the process-wide settings, so tests do not affect each other.
class AttachPaneTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    // Kept so that TearDown can restore it; the environment is shared by the whole test process.
    if (const char *T = getenv("TMPDIR")) fSavedTmp = T;
    fs::create_directories(fTemp.Path() + "/tmp");
    setenv("TMPDIR", (fTemp.Path() + "/tmp").c_str(), 1);
    fUser = NewUser(u"a");
    fInbox = NewFolder(fUser, "inbox");
    // The Context below sets no Folder, so actions fall back to this Inbox.
    fUser->Inbox = fInbox;
    Frame = std::make_unique<TMsgViewFrame>(Controls);
    Frame->Setup(false, 0, nullptr);
    // Must precede LoadMessage, or the recorder would miss the first filling of the list.
    Frame->AttachPane().SetControls(&Pane);
    Frame->AttachPane().Context = [this] {
      TVFAttachContext C;
      C.Content = Frame->Content();
      C.User = fUser;
      C.Frame = Frame.get();
      // An arbitrary window value that the action test looks for again.
      C.Owner = 77;
      C.Confirm = [this](const std::u16string &T) { return Controls.Confirm(T); };
      C.WarnDefaultNo = [this](const std::u16string &T) { return Controls.WarnDefaultNo(T); };
      // Actions are kept, not run: a test that wants the effect calls MainAction itself.
      C.Start = [this](std::unique_ptr<TMailMessageAction> A) { Started.push_back(std::move(A)); };
      return C;
    };
    C = Msgs.Load(kThree);
    Frame->LoadMessage(C);
    // Picked by file name, so Parts holds just these three whatever else the frame lists.
    // Positions in Parts may therefore differ from list rows.
    for (TAttach *A : Frame->Attachments())
      if (A->GetFileNameW() == u"one.txt" || A->GetFileNameW().find(u"two") != std::u16string::npos) Parts.push_back(A);
    ASSERT_EQ(Parts.size(), 3u);
    // Each part gets its own values: positions 100, 110, 120, sizes 7, 8, 9 and part numbers 2, 3,
    // 4. The action test can then tell which part a value came from.
    for (std::size_t i = 0; i < Parts.size(); ++i) {
      Parts[i]->SetBool(attach_id::Deletable, true);
      Parts[i]->SetInt64(attach_id::SourcePosition, 100 + 10 * static_cast<std::int64_t>(i));
      Parts[i]->SetInt64(content_id::SourceSize, 7 + static_cast<std::int64_t>(i));
      Parts[i]->SetInt64(content_id::PartNumber, 2 + static_cast<std::int64_t>(i));
    }
  }
  void TearDown() override {
    // Actions go before the frame, since they hold its pointer and a use of the message.
    Started.clear();
    Frame.reset();
    // The drag loop and the dialog services are global, and the lambdas set by tests refer to
    // locals that are gone by now.
    SetDragLoop(nullptr);
    AccountDialogServices() = TAccountDialogServices();
    if (fSavedTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", fSavedTmp.c_str(), 1);
    MsgActionsBaseTest::TearDown();
  }
  // The indexes of the three attachments in the frame's list.
  void Select(std::vector<TAttach *> L) {
    // Turns parts into rows of the frame's list, in the order of L.
    Pane.Selected.clear();
    for (TAttach *A : L)
      for (std::size_t i = 0; i < Frame->Attachments().size(); ++i)
        if (Frame->Attachments()[i] == A) Pane.Selected.push_back(static_cast<int>(i));
    // The recorder raises no events, so the pane must be told by hand.
    Frame->AttachPane().SelectionChanged();
  }
  std::vector<std::string> TempFolders() {
    std::vector<std::string> R;
    const std::string Private = GetPrivateTempDir();
    // Looks only for the "drag-" prefix that Prepare gives its folders; other content of the
    // private folder does not count.
    for (const auto &E : fs::directory_iterator(Private))
      if (E.path().filename().string().rfind("drag-", 0) == 0) R.push_back(E.path().string());
    return R;
  }

  TRecordedFrameControls Controls;
  TRecordedPaneControls Pane;
  TParsedMessages Msgs;
  std::unique_ptr<TMsgViewFrame> Frame;
  TMsgContent *C = nullptr;
  TUser *fUser = nullptr;
  TMailFolder *fInbox = nullptr;
  std::vector<TAttach *> Parts;
  std::vector<std::unique_ptr<TMailMessageAction>> Started;
  std::string fSavedTmp;
};

TEST_F(AttachPaneTest, DeletingFromAParkedMessageWarnsWithTheNameOrTheCount) {
  // With this flag set the deletion question arrives as a warning; further down, 0 brings the
  // plain question.
  C->BaseFlags = 0x8;
  Controls.Answer = false;
  Select({Parts[0]});
  Frame->AttachPane().HandleCommand(u"DelCurAttachAction", u"");
  ASSERT_EQ(Controls.Warnings.size(), 1u);
  EXPECT_EQ(Controls.Warnings[0], u"You are about to delete the attachment \"" + Parts[0]->GetDisplayNameW() +
                                      u"\"\nfrom a PARKED message.\n\nDo you wish to continue?");
  // Several parts are named by their count instead of a display name. The other command is used
  // here to show that both routes reach the same warning.
  Select(Parts);
  Frame->AttachPane().HandleCommand(u"CurAttachAction", u"delete");
  ASSERT_EQ(Controls.Warnings.size(), 2u);
  EXPECT_EQ(Controls.Warnings[1], u"You are about to delete 3 attachments\nfrom a PARKED message.\n\nDo you wish to continue?");
  EXPECT_TRUE(Started.empty()) << "No stops the deletion";

  // Not parked: a plain question; Yes starts the deletion.
  C->BaseFlags = 0;
  Controls.Answer = true;
  // The three parts are still selected from the earlier Select, hence the count in the question.
  Frame->AttachPane().HandleCommand(u"DelCurAttachAction", u"");
  ASSERT_EQ(Controls.Questions.size(), 1u);
  EXPECT_EQ(Controls.Questions[0], u"Delete 3 attachments?");
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0]->Keyword(), u"delete.attachment");

  // A frame that forbids deleting asks nothing and starts nothing.
  Frame->AttachPane().DisableAttDeletion();
  EXPECT_FALSE(Frame->AttachPane().MenuVisible(u"DelCurAttachAction"));
  EXPECT_FALSE(Frame->AttachPane().MenuVisible(u"AttachedObjectsDelete"));
  // Index 1 is in range, so only the ban can stop this. HandleCommand does not look at menu
  // visibility, which makes hiding the item insufficient.
  Frame->AttachPane().HandleCommand(u"AttachedObjectsDelete", u"1");
  EXPECT_EQ(Controls.Questions.size(), 1u);
  EXPECT_EQ(Started.size(), 1u);
}

TEST_F(AttachPaneTest, SaveSelectedToShowsOnlyWithMoreThanOneItemSelected) {
  EXPECT_TRUE(Frame->AttachPane().MenuVisible(u"SaveAllAttachments"));
  EXPECT_FALSE(Frame->AttachPane().MenuVisible(u"SaveSelectedAttachmentsTo"));
  // Two rows cross the limit of more than one; going back to a single row must hide the command
  // again.
  Select({Parts[0], Parts[1]});
  EXPECT_TRUE(Frame->AttachPane().MenuVisible(u"SaveSelectedAttachmentsTo"));
  Select({Parts[1]});
  EXPECT_FALSE(Frame->AttachPane().MenuVisible(u"SaveSelectedAttachmentsTo"));
  // Entering the list without a selection selects the first item.
  Pane.Selected.clear();
  Frame->AttachPane().ListEntered();
  EXPECT_EQ(Pane.Selected, std::vector<int>{0});
}

TEST_F(AttachPaneTest, ATenPixelMoveStartsNoDragAndACancelledDragLeavesNoFolder) {
  TVFAttachDrag &D = Frame->AttachPane().Drag;
  D.MouseDown(50, 50, false);
  // Exactly 10 pixels on both axes, which is not yet far enough.
  EXPECT_FALSE(D.MouseMove(60, 40, true));
  // Far enough, but not from an item. The refusal keeps the start point, so the same move can
  // succeed next.
  EXPECT_FALSE(D.MouseMove(61, 50, false)) << "a press beside the items";
  EXPECT_TRUE(D.MouseMove(61, 50, true));
  // The successful move used up the start point, so one press gives one drag.
  EXPECT_FALSE(D.HasStartPoint());
  D.MouseDown(50, 50, true);
  EXPECT_FALSE(D.MouseMove(90, 90, true)) << "a double click starts no drag";

  // The loop ends without a drop, so OnDrop never runs and no part is written.
  SetDragLoop([](TDropSource &, std::uint32_t) { return TDragLoopResult{TDragLoopResult::Cancelled, 0}; });
  Select(Parts);
  TDropFileSource Source;
  EXPECT_EQ(Frame->AttachPane().DragOut(Source), drCancel);
  // The paths remain in the source, because Finish clears only the drag's own lists.
  EXPECT_EQ(Source.files.size(), 3u);
  EXPECT_TRUE(TempFolders().empty());
  EXPECT_FALSE(Controls.Timers.count(vf_timer::Cleanup));
}

TEST_F(AttachPaneTest, OneDraggedAttachmentShowsItsOwnIconAndSeveralShowNone) {
  // Any icon at all makes DragImages return the list instead of nullptr.
  for (int i = 0; i < 3; ++i) Pane.Icons.AddMasked(TBitmap32(32, 32), 0xFF00FF);
  struct TSeen {
    bool Show;
    int Index;
  };
  std::vector<TSeen> Seen;
  SetDragLoop([&](TDropSource &S, std::uint32_t) {
    // Read inside the loop, at the moment when a real drag would show the image.
    Seen.push_back({S.ShowImage() && S.Images() == &Pane.Icons, S.ImageIndex()});
    return TDragLoopResult{TDragLoopResult::Cancelled, 0};
  });
  TDropFileSource One, All;
  Select({Parts[1]});
  ASSERT_EQ(Pane.Selected.size(), 1u);
  // The expected index is the row in the frame's list, not the position in Parts.
  const int Row = Pane.Selected.front();
  Frame->AttachPane().DragOut(One);
  Select(Parts);
  Frame->AttachPane().DragOut(All);
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_TRUE(Seen[0].Show);
  EXPECT_EQ(Seen[0].Index, Row) << "the icon of its own row";
  EXPECT_FALSE(Seen[1].Show);
}

TEST_F(AttachPaneTest, ACompletedDragLeavesPrivateFilesThatAreGoneAMinuteLater) {
  std::vector<std::string> SeenAtDrop;
  SetDragLoop([&](TDropSource &S, std::uint32_t) {
    S.GiveFeedback(DROPEFFECT_COPY);
    // No button is held any more, which the source must answer with a drop.
    if (S.QueryContinueDrag(false, 0) != TDragContinue::Drop) return TDragLoopResult{TDragLoopResult::Cancelled, 0};
    // Read before the loop returns, so this fails unless the files are written by the time the
    // target gets them.
    for (const std::u16string &F : static_cast<TDropFileSource &>(S).files) SeenAtDrop.push_back(ReadAll(Utf16ToUtf8(F)));
    return TDragLoopResult{TDragLoopResult::Dropped, DROPEFFECT_COPY};
  });
  Select(Parts);
  TDropFileSource Source;
  // The drag counts as completed, so Finish keeps the files and the checks below can still find
  // them.
  EXPECT_EQ(Frame->AttachPane().DragOut(Source), drDropCopy);
  EXPECT_EQ(SeenAtDrop, (std::vector<std::string>{"abc", "xyz", "123"}));
  ASSERT_EQ(Source.files.size(), 3u);
  std::vector<std::string> Names;
  for (const std::u16string &F : Source.files) {
    const fs::path P(Utf16ToUtf8(F));
    Names.push_back(P.filename().string());
    struct stat St {};
    ASSERT_EQ(stat(P.c_str(), &St), 0);
    // The mask leaves only the permission bits; neither group nor others may read the file.
    EXPECT_EQ(St.st_mode & 0777, 0600u);
    struct stat Dir {};
    ASSERT_EQ(stat(P.parent_path().c_str(), &Dir), 0);
    EXPECT_EQ(Dir.st_mode & 0777, 0700u);
    // The slash is added because GetPrivateTempDir answers with one at the end, while parent_path
    // drops it.
    EXPECT_EQ(P.parent_path().parent_path().string() + "/", GetPrivateTempDir());
  }
  // One safe name each inside the drag's folder, duplicates numbered.
  EXPECT_EQ(Names, (std::vector<std::string>{"one.txt", "two.bin", "one(1).txt"}));
  // Equals kCleanupDelayMs; the timer is recorded, not run.
  EXPECT_EQ(Controls.Timers[vf_timer::Cleanup], 60000);
  EXPECT_EQ(TempFolders().size(), 1u);
  // Fires the timer by hand instead of waiting a minute.
  Frame->OnTimer(vf_timer::Cleanup);
  EXPECT_TRUE(TempFolders().empty());
  for (const std::u16string &F : Source.files) EXPECT_FALSE(fs::exists(Utf16ToUtf8(F)));
  // 3069 is kTempPath, which is private to the pane's source, so the two must be changed together.
  EXPECT_TRUE(Parts[0]->GetWStr(3069).empty());
}

TEST_F(AttachPaneTest, TheDefaultCommandHidesItsOwnSubmenu) {
  TVFAttachPane &P = Frame->AttachPane();
  // Each case hides at most the item of its own command. vfacResend has no such item, and
  // vfacDelete shows as "print" without hiding Print, because visibility follows the command and
  // not its name.
  struct {
    TVFAttachCommand Cmd;
    const char16_t *Shown;
    bool Open, Save, Print;
  } Cases[] = {
      {vfacResend, u"AttachSendTo", true, true, true},
      {vfacSave, u"save", true, false, true},
      {vfacOpen, u"open", false, true, true},
      {vfacPrint, u"print", true, true, false},
      {vfacDelete, u"print", true, true, true},
  };
  for (const auto &K : Cases) {
    P.SetDefaultAttachCommand(K.Cmd);
    EXPECT_EQ(P.MenuValue(u"DefaultAttachAction"), K.Shown);
    EXPECT_EQ(P.MenuVisible(u"AttachedObjectsOpen"), K.Open) << K.Cmd;
    EXPECT_EQ(P.MenuVisible(u"AttachedObjectsSave"), K.Save) << K.Cmd;
    EXPECT_EQ(P.MenuVisible(u"AttachedObjectsPrint"), K.Print) << K.Cmd;
  }
  P.HandleCommand(u"DefaultAttachAction", u"open");
  EXPECT_EQ(P.DefaultAttachCommand(), vfacOpen);
  // Names no command of its own, so the default chosen just above, vfacOpen, applies to row 1.
  P.HandleCommand(u"AttachedObjects", u"1");
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0]->Keyword(), u"open.attach");
  // An index out of range does nothing.
  P.HandleCommand(u"AttachedObjectsSave", u"9");
  // Still the one action from before.
  EXPECT_EQ(Started.size(), 1u);
}

TEST_F(AttachPaneTest, AnUnknownCommandRaises) {
  EXPECT_EQ(AttachCommandKeyword(vfacSaveToDir), u"save.attach");
  try {
    // Process is called directly, since no menu command leads to vfacCheckVirus.
    Frame->AttachPane().Process(new std::vector<TAttach *>{Parts[0]}, vfacCheckVirus, true);
    FAIL() << "no exception";
  } catch (const Exception &E) {
    // 5 is the value of vfacCheckVirus in the enum, counted from vfacOpen as 0; inserting a
    // command before it changes this text.
    EXPECT_EQ(E.Message(), u"Unexpected attach command: 5");
  }
}

TEST_F(AttachPaneTest, TheActionGetsItsValuesAndSavesThePartAsDecoded) {
  const std::string Out = fTemp.Path() + "/out";
  fs::create_directories(Out);
  // Answers the folder question at once with Out, as if the user had confirmed it.
  AccountDialogServices().BrowseForFolder = [&](const std::u16string &, std::u16string &Path, const std::u16string &,
                                                HWND) {
    Path = Utf8ToUtf16(Out);
    return true;
  };
  Parts[1]->SetBool(attach_id::Deletable, false);  // cannot be deleted: no numbered values
  Select(Parts);
  // Taken before the action starts, to show that it adds one use of the message and later gives it
  // back.
  const int Uses = C->UseCount();
  ASSERT_TRUE(Frame->AttachPane().HandleCommand(u"SaveSelectedAttachmentsTo", u""));
  ASSERT_EQ(Started.size(), 1u);
  // Refers into Started and is valid only until Started is cleared.
  TMailMessageAction &A = *Started[0];
  EXPECT_EQ(A.Keyword(), u"save.attach");
  EXPECT_EQ(A.GetPtr(attachv::Account), fUser);
  // Without a folder of its own the frame's message goes to the account's Inbox action.
  EXPECT_EQ(A.GetPtr(attachv::Folder), fInbox);
  EXPECT_EQ(A.GetDword(attachv::OwnerForm), 77u);
  EXPECT_EQ(A.GetPtr(attachv::Content), C);
  EXPECT_EQ(C->UseCount(), Uses + 1);
  EXPECT_EQ(A.GetPtr(attachv::ViewFrame), Frame.get());
  EXPECT_TRUE(A.GetBool(attachv::Multiple));
  auto *L = static_cast<std::vector<TAttach *> *>(A.GetPtr(attachv::List));
  ASSERT_NE(L, nullptr);
  // The list still holds all three parts; the part that cannot be deleted is missing only from the
  // numbered values.
  EXPECT_EQ(*L, Parts);
  EXPECT_EQ(A.GetInt(attachv::DeleteCount), 2);
  // Numbered values count deletable parts without gaps: suffix 0 is Parts[0] with 100, 7 and "2",
  // suffix 1 is Parts[2] with 120, 9 and "4".
  EXPECT_EQ(A.GetInt64(400100), 100);
  EXPECT_EQ(A.GetInt64(410100), 7);
  EXPECT_EQ(A.GetWStr(420100), u"2");
  EXPECT_EQ(A.GetInt64(400101), 120);
  EXPECT_EQ(A.GetInt64(410101), 9);
  EXPECT_EQ(A.GetWStr(420101), u"4");

  // Runs here for the first time, as Start only stored the action.
  A.MainAction();
  EXPECT_EQ(ReadAll(Out + "/one.txt"), "abc");
  std::vector<std::string> Files;
  for (const auto &E : fs::directory_iterator(Out)) Files.push_back(E.path().filename().string());
  // A directory is listed in no fixed order. Sorted, "one(1).txt" comes before "one.txt" because
  // "(" is less than ".".
  std::sort(Files.begin(), Files.end());
  // The save action makes its own safe name of "../two.bin".
  EXPECT_EQ(Files, (std::vector<std::string>{".._two.bin", "one(1).txt", "one.txt"}));
  EXPECT_EQ(ReadAll(Out + "/.._two.bin"), "xyz");
  EXPECT_EQ(ReadAll(Out + "/one(1).txt"), "123");
  // Destroys the action, which must release its use of the message.
  Started.clear();
  EXPECT_EQ(C->UseCount(), Uses) << "the action gave its use back";
}

TEST_F(AttachPaneTest, ThePaneStandsOnTheChosenSideAndTheButtonModeHidesIt) {
  TVFAttachPane &P = Frame->AttachPane();
  // The menu numbers run left, bottom, right, top, unlike the enum, so each is checked in both
  // directions.
  struct {
    const char16_t *Place;
    TVFAttachAlign Align;
  } Cases[] = {{u"0", vfaLeft}, {u"1", vfaBottom}, {u"2", vfaRight}, {u"3", vfaTop}};
  for (const auto &K : Cases) {
    P.HandleCommand(u"AttachPaneViewPlace", K.Place);
    EXPECT_EQ(Pane.Align, K.Align);
    EXPECT_EQ(P.MenuValue(u"AttachPaneViewPlace"), K.Place);
  }
  // The splitter only reports a size already reached, so the pane stores it without placing itself
  // again.
  P.SplitterMoved(200);
  EXPECT_EQ(P.AttachWidth(), 200);
  // Pane mode is the initial mode, and there are attachments to show.
  EXPECT_TRUE(Pane.Pane);
  P.HandleCommand(u"AttachViewMode", u"button");
  EXPECT_FALSE(Pane.Pane);
  // Just one of the two shows at a time, and hiding below must turn off both.
  EXPECT_TRUE(Pane.Button);
  P.HandleCommand(u"AttachViewMode", u"hide");
  EXPECT_FALSE(Pane.Pane);
  EXPECT_FALSE(Pane.Button);
  EXPECT_EQ(P.MenuValue(u"AttachViewMode"), u"hide");
}

}  // namespace
