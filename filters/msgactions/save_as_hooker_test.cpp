/*
 * Runs the save-as and MIME-forward hookers over folders filled with messages, and checks the
 * files written and the editor opened as a result. The fixture stands in for the executor: it
 * builds one "export" action per folder, connects the actions to the hooker through an updater,
 * and ends the run once for all folders. A test stores its messages and sets up the dialog and
 * message box answers first, because the hooker asks for them inside RunWith. Where a second
 * reader of the files is wanted, python3 parses them, and that part is left out if the tool is
 * absent.
 */
#include "filters/msgactions/save_as_hooker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "filters/msgactions/export_actions.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "model/account_dialogs.h"
#include "model/attachments.h"
#include "tests/support/peer_tool.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string &P) {
  std::ifstream in(P, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What the executor's updater does for a run: hand stream requests and finished streams to the hooker.
class THookerUpdater : public TTaskUpdater {
public:
  explicit THookerUpdater(TTaskExecHooker *H) : fHooker(H) {}
  void TaskRequestStream(TObject *T, TObject *D, std::unique_ptr<TStream> &S) override {
    fHooker->TaskRequestStream(T, D, S);
  }
  void TaskGotStream(TObject *T, TObject *D, std::unique_ptr<TStream> &S) override { fHooker->TaskGotStream(T, D, S); }
  // No run here is stopped midway, so an action that asks goes on to its end.
  bool CheckStop() override { return false; }
  // Borrowed, not counted: RunWith gives up its use of the hooker only after that of the updater.
  TTaskExecHooker *fHooker;
};

// A missing python3 fails the test only where CI is set in the environment. Elsewhere the caller
// returns early and the test stands on the checks made before.
bool NeedPython() {
  if (peer_tool::HaveTool("python3")) return true;
  if (getenv("CI")) ADD_FAILURE() << "python3 is needed";
  return false;
}

class SaveAsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    fOut = fTemp.Path() + "/out";
    fs::create_directories(fOut);
    fUser = NewUser(u"a");
    fA = NewFolder(fUser, "a");
    fB = NewFolder(fUser, "b");
    fDesk.Install();
  }
  // Stores a complete message text and returns its index in the folder. It lets a test choose
  // exact headers, MIME parts and line ends, where Fill takes only message numbers.
  std::int32_t StoreRaw(TMailFolder *F, const std::string &Raw) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(Raw);
    const std::int32_t I = MB.StoreMsgExMemo(&S, "", 0, 0, u"");
    MB.EndWrite();
    return I;
  }
  // Runs one "export" action per folder with the hooker, as the executor would, and ends the run.
  void RunWith(TMsgMultiTaskHooker *H, const std::vector<TMailFolder *> &Folders) {
    // RunWith takes a use of the hooker and gives it back at the end, so callers pass a new one
    // inline and do not touch it afterwards.
    H->IncUse();
    auto *U = new THookerUpdater(H);
    U->IncUse();
    for (TMailFolder *F : Folders) {
      std::vector<TMailMessage *> L;
      TUnixMsgBase MB(F);
      ASSERT_TRUE(MB.BeginRead());
      MB.GetMsgHeaders(L, F);
      // The read session ends before MainAction starts, so the action does not meet a folder still
      // held by this loop.
      MB.EndRead();
      auto X = Action(u"export");
      for (TMailMessage *M : L) X->AddMsg(M);
      X->SetUpdater(U);
      X->MainAction();
      for (TMailMessage *M : L) M->DecUse();
    }
    // Called once after the last folder, not once per folder: the MIME forward test expects one
    // editor for its two folders.
    H->ExecFinished();
    U->DecUse();
    H->DecUse();
  }
  // The save dialog answers Path with the filter index given.
  void Choose(const std::string &Path, int Index) {
    // The capture is by value because the hook is called later, from RunWith. The index picks the
    // format: the tests use 2 for mbox, 5 for text and 6 for HTML.
    MsgViewerHooks().SaveMessageFileDialog = [=](HWND, const std::u16string &, const std::u16string &,
                                                 std::u16string &FileName, const std::u16string &, int &FilterIndex) {
      FileName = Utf8ToUtf16(Path);
      FilterIndex = Index;
      return true;
    };
  }
  TMsgSaveAsHooker *NewSaveAs() { return new TMsgSaveAsHooker(0, nullptr, {}); }

  std::string fOut;
  TUser *fUser = nullptr;
  TMailFolder *fA = nullptr, *fB = nullptr;
  TEditorDesk fDesk;
  TBoxesInstalled fBoxes;
};

TEST_F(SaveAsTest, NumberedEmlFilesFollowTheLargestNumberInTheFolder) {
  std::ofstream(fOut + "/00000007.eml") << "old";
  std::ofstream(fOut + "/00000003.eml") << "old";
  Fill(fA, {1, 2, 3});
  TMsgSaveAsHooker *H = NewSaveAs();
  // The forced mode and directory take the place of a dialog answer, so Choose is not called here.
  H->ForceMode = 2;
  H->ForceDir = Utf8ToUtf16(fOut);
  RunWith(H, {fA});
  // File n has to hold message n - 7: message 1 is in 00000008.eml and message 3 in 00000010.eml.
  // Six zeros are fixed and a seventh is added below 10, which keeps the name at eight digits.
  for (int n : {8, 9, 10}) {
    const std::string P = fOut + "/000000" + (n < 10 ? "0" : "") + std::to_string(n) + ".eml";
    ASSERT_TRUE(fs::exists(P)) << P;
    EXPECT_NE(ReadAll(P).find("Subject: message " + std::to_string(n - 7)), std::string::npos) << P;
  }
  EXPECT_FALSE(fs::exists(fOut + "/00000011.eml"));
  if (!NeedPython()) return;
  std::string Py;
  ASSERT_TRUE(peer_tool::RunToolOk(
      {"python3", "-c", "import email,sys;print(email.message_from_binary_file(open(sys.argv[1],'rb'))['Subject'])",
       fOut + "/00000010.eml"},
      Py));
  EXPECT_EQ(Py, "message 3\n");
}

TEST_F(SaveAsTest, AnExistingMboxAnsweredNoThenYesGetsTheMessagesAppended) {
  const std::string P = fOut + "/box.mbox";
  const std::string Old = "From a@example.org  Mon Jun  1 10:00:00 2026\nSubject: old\n\nold body\n";
  std::ofstream(P, std::ios::binary) << Old;
  // Two near cases of the mbox separator: "From here on" begins with "From " and has to come out
  // as ">From here on", while the bare "From" has no space after it and stays unquoted. Both go in
  // with CRLF and are expected with LF.
  StoreRaw(fA, "From: ann@example.org\r\nSubject: one\r\n\r\nFrom here on\r\nFrom\r\nlast\r\n");
  StoreRaw(fA, "From: bob@example.org\r\nSubject: two\r\n\r\nsecond\r\n");
  Choose(P, 2);
  fBoxes.Boxes->Answers = {IDNO, IDYES};  // do not overwrite; append
  RunWith(NewSaveAs(), {fA});
  ASSERT_EQ(fBoxes.Boxes->Texts.size(), 2u);
  const std::string Now = ReadAll(P);
  // With position 0, rfind matches only at the very start, so this is a prefix test: the old
  // content is intact and a CRLF follows it.
  ASSERT_EQ(Now.rfind(Old + "\r\n", 0), 0u);
  EXPECT_NE(Now.find("\n>From here on\n"), std::string::npos);
  EXPECT_NE(Now.find("\nFrom\nlast\n"), std::string::npos);
  EXPECT_NE(Now.find("From ann@example.org  "), std::string::npos);
  if (!NeedPython()) return;
  std::string Py;
  // Python's reader starts a message at a "From " line, so an unquoted body line would appear here
  // as an extra entry.
  ASSERT_TRUE(peer_tool::RunToolOk(
      {"python3", "-c", "import mailbox,sys;print([m['Subject'] for m in mailbox.mbox(sys.argv[1])])", P}, Py));
  EXPECT_EQ(Py, "['old', 'one', 'two']\n");
}

TEST_F(SaveAsTest, HtmlWritesTheImagesBesideTheFileAndLinksThem) {
  StoreRaw(fA,
           "From: ann@example.org\r\nSubject: pic\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; boundary=\"B\"\r\n\r\n"
           "--B\r\nContent-Type: text/html\r\n\r\n"
           "<html><body><img SRC=\"cid:img1\"><img SRC=\"cid:img2\"></body></html>\r\n"
           "--B\r\nContent-Type: image/png; name=\"../dot.png\"\r\nContent-ID: <img1>\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\niVBORw0K\r\n"
           "--B\r\nContent-Type: image/png; name=\"../dot.png\"\r\nContent-ID: <img2>\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n--B--\r\n");
  const std::string P = fOut + "/page.html";
  Choose(P, 6);
  RunWith(NewSaveAs(), {fA});
  const std::string Html = ReadAll(P);
  // The name from the message stays one name inside the ".files" folder.
  EXPECT_NE(Html.find("SRC=\"file:page.files\\.._dot.png\""), std::string::npos) << Html;
  EXPECT_EQ(Html.find("cid:"), std::string::npos);
  // The eight base64 characters of the first image part decode to these six bytes.
  EXPECT_EQ(ReadAll(fOut + "/page.files/.._dot.png"), std::string("\x89PNG\r\n", 6));
  // A second image of the same name gets a name of its own.
  EXPECT_NE(Html.find("SRC=\"file:page.files\\.._dot(1).png\""), std::string::npos) << Html;
  EXPECT_EQ(ReadAll(fOut + "/page.files/.._dot(1).png"), "GIF89a");
  // Had the name been followed as a path, the image would lie here, one level above page.files.
  EXPECT_FALSE(fs::exists(fOut + "/dot.png"));
}

TEST_F(SaveAsTest, TextWithoutASaveTemplateWritesAnEmptyFile) {
  Fill(fA, {1});
  const std::string P = fOut + "/notes.txt";
  Choose(P, 5);
  RunWith(NewSaveAs(), {fA});
  ASSERT_TRUE(fs::exists(P));
  EXPECT_EQ(fs::file_size(P), 0u);
}

TEST_F(SaveAsTest, CancellingTheDialogWritesNothing) {
  Fill(fA, {1});
  RunWith(NewSaveAs(), {fA});  // the dialog hook answers no by default
  EXPECT_TRUE(fs::is_empty(fOut));
}

TEST_F(SaveAsTest, MimeForwardOfTwoFoldersMakesTwoFlagActionsAndNumberedAttachments) {
  Fill(fA, {1, 2});
  Fill(fB, {3});
  auto *H = new TMsgMimeForwardHooker(nullptr, {});
  H->SetBool(mimefwdv::Kludges, true);
  H->SetPtr(mimefwdv::Account, fUser);
  RunWith(H, {fA, fB});
  ASSERT_EQ(fDesk.Editors.size(), 1u);
  TRecordingEditor &E = *fDesk.Editors[0];
  EXPECT_EQ(E.Purpose, cemForward);
  EXPECT_TRUE(MeoHas(E.Options, meoKludges));
  ASSERT_EQ(E.Parts.size(), 3u);
  // The numbers run on across folders: fA supplies parts 1 and 2, and the message of fB becomes 3
  // instead of starting at 1 again.
  EXPECT_EQ(E.Parts[0]->GetFileNameW(), u"Message01.eml");
  EXPECT_EQ(E.Parts[2]->GetFileNameW(), u"Message03.eml");
  TMemoryStream M;
  ASSERT_TRUE(E.Parts[2]->WriteToStream(M));
  EXPECT_NE(M.DataString().find("Subject: message 3"), std::string::npos);
  // One flag action per source folder, holding the two messages of fA and the one of fB.
  ASSERT_EQ(E.SentActions.size(), 2u);
  EXPECT_EQ(E.SentActions[0]->MessageCount(), 2);
  EXPECT_EQ(E.SentActions[1]->MessageCount(), 1);
  // The originals are marked forwarded when the editor runs the actions on sending.
  for (auto &A : E.SentActions) A->MainAction();
  EXPECT_EQ(Flags(fA, 1) & mmflag::Forwarded, mmflag::Forwarded);
  EXPECT_EQ(Flags(fB, 0) & mmflag::Forwarded, mmflag::Forwarded);
}

}  // namespace
