#include "filters/msgactions/attach_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/workplace_settings.h"
#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/shell_exec.h"
#include "model/account_dialogs.h"
#include "model/attachment_files.h"
#include "model/attachment_storage.h"
#include "model/content_loader.h"
#include "tests/support/peer_tool.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string &P) {
  std::ifstream in(P, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An attachment of a name and its data, owned by the test.
struct TTestAttach {
  TMemoryStream Data;
  TAttachRawStream A;
  TTestAttach(const std::u16string &Name, const std::string &Bytes) : Data(Bytes), A(&Data, false) {
    A.SetFileNameW(Name);
  }
};

class AttachActionsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    fOut = fTemp.Path() + "/out";
    fs::create_directories(fOut);
    // The private temporary folder of this test, so that copies for opening never meet another test's.
    if (const char *T = getenv("TMPDIR")) fSavedTmp = T;
    fs::create_directories(fTemp.Path() + "/tmp");
    setenv("TMPDIR", (fTemp.Path() + "/tmp").c_str(), 1);
    fUser = NewUser(u"a");
    fIn = NewFolder(fUser, "inbox");
    fSavedDialogs = AccountDialogServices();
    fSavedFiles = AttachFileServices();
    AccountDialogServices().BrowseForFolder = [this](const std::u16string &, std::u16string &Path,
                                                     const std::u16string &, HWND) {
      ++fBrowsed;
      Path = Utf8ToUtf16(fOut);
      return true;
    };
    fLog = fTemp.Path() + "/opened.log";
    const std::string script = fTemp.Path() + "/opener";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" << fLog << "'\n";
    chmod(script.c_str(), 0700);
    SetShellOpenProgram(script);
    fDesk.Install();
  }
  void TearDown() override {
    SetShellOpenProgram("xdg-open");
    AccountDialogServices() = fSavedDialogs;
    AttachFileServices() = fSavedFiles;
    SetLastAttachmentDir(u"");
    ResetWorkplaceSettings();
    for (const std::u16string &P : fTempFiles) {
      ChangeFileAttributes(P, FILE_ATTRIBUTE_READONLY, false);
      FileDelete(P);
    }
    if (fSavedTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", fSavedTmp.c_str(), 1);
    MsgActionsBaseTest::TearDown();
  }
  // Runs the keyword's action on the attachments with the values Set puts in.
  void Run(const std::u16string &K, std::vector<TTestAttach *> L,
           const std::function<void(TMailMessageAction &)> &Set = {}) {
    std::unique_ptr<TMailMessageAction> A = fIn->GetMessageAction(K);
    ASSERT_NE(A, nullptr);
    auto *List = new TAttachPtrList;
    for (TTestAttach *T : L) List->push_back(&T->A);
    A->SetPtr(attachv::List, List);
    A->SetPtr(attachv::Folder, fIn);
    A->SetPtr(attachv::Account, fUser);
    A->AddFolderIdx(fIn, 0, 0, 0);
    if (Set) Set(*A);
    A->MainAction();
  }
  std::vector<std::string> Opened() {
    std::ifstream in(fLog);
    std::vector<std::string> r;
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
  }
  std::vector<std::string> OutFiles() {
    std::vector<std::string> r;
    for (const auto &E : fs::directory_iterator(fOut)) r.push_back(E.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }

  std::string fOut, fLog, fSavedTmp;
  TUser *fUser = nullptr;
  TMailFolder *fIn = nullptr;
  int fBrowsed = 0;
  TAccountDialogServices fSavedDialogs;
  TAttachFileServices fSavedFiles;
  std::vector<std::u16string> fTempFiles;
  TEditorDesk fDesk;
  TBoxesInstalled fBoxes;
};

TEST(AttachmentSaveNameTest, NamesFromMessagesBecomeOneSafeName) {
  struct {
    const char16_t *From, *To;
  } cases[] = {
      {u"report 3/4", u"report 3-4"},
      {u"a/b", u"a_b"},
      {u"12/05/2020.txt", u"12-05-2020.txt"},
      {u"C:/temp/a/b.txt", u"b.txt"},  // a ":" keeps the slashes as separators
      {u"..\\..\\etc\\passwd", u"passwd"},
      {u"\"quoted.pdf\"", u"quoted.pdf"},
      {u"", u"FILE.DAT"},
      {u"name.", u"name_"},
  };
  for (const auto &c : cases) EXPECT_EQ(AttachmentSaveName(c.From), c.To) << Utf16ToUtf8(c.From);
}

TEST_F(AttachActionsTest, SavingSeveralAsksForTheFolderOnceAndNumbersTakenNames) {
  std::ofstream(fOut + "/a.txt") << "old";
  std::ofstream(fOut + "/a(1).txt") << "old";
  TTestAttach a(u"a.txt", "first"), b(u"b.txt", "second"), c(u"a.txt", "third");
  Run(u"save.attach", {&a, &b, &c}, [](TMailMessageAction &A) { A.SetBool(attachv::Multiple, true); });
  EXPECT_EQ(fBrowsed, 1);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"a(1).txt", "a(2).txt", "a(3).txt", "a.txt", "b.txt"}));
  EXPECT_EQ(ReadAll(fOut + "/a(2).txt"), "first");
  EXPECT_EQ(ReadAll(fOut + "/a(3).txt"), "third");
  EXPECT_EQ(ReadAll(fOut + "/b.txt"), "second");
  EXPECT_EQ(ReadAll(fOut + "/a.txt"), "old");
  EXPECT_EQ(LastAttachmentDir(), Utf8ToUtf16(fOut));
}

TEST_F(AttachActionsTest, AnAttachmentWhoseThousandNamesAreTakenIsSkipped) {
  std::ofstream(fOut + "/x.bin") << "";
  for (int n = 1; n <= 999; ++n) std::ofstream(fOut + "/x(" + std::to_string(n) + ").bin") << "";
  EXPECT_EQ(CreateNumberedFile(Utf8ToUtf16(fOut), u"x.bin"), nullptr);
  TTestAttach x(u"x.bin", "lost"), y(u"y.bin", "kept");
  Run(u"save.attach", {&x, &y}, [](TMailMessageAction &A) { A.SetBool(attachv::Multiple, true); });
  EXPECT_EQ(OutFiles().size(), 1001u);
  EXPECT_EQ(ReadAll(fOut + "/y.bin"), "kept");
  fs::remove(fOut + "/x.bin");
  auto S = CreateNumberedFile(Utf8ToUtf16(fOut), u"x.bin");  // the first free name again
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->FileName(), Utf8ToUtf16(fOut + "/x.bin"));
}

TEST_F(AttachActionsTest, SavingOneOverALongerFileTruncatesIt) {
  const std::string target = fOut + "/note.txt";
  std::ofstream(target) << std::string(5000, 'x');
  std::u16string proposed;
  AttachFileServices().SaveFileDialog = [&](HWND, const std::u16string &, const std::u16string &,
                                            const std::u16string &P, std::u16string &Path) {
    proposed = P;
    Path = Utf8ToUtf16(target);
    return true;
  };
  TTestAttach a(u"report 3/4", "short");
  Run(u"save.attach", {&a});
  EXPECT_EQ(proposed, u"report 3-4");
  EXPECT_EQ(ReadAll(target), "short");
}

TEST_F(AttachActionsTest, CancellingTheSaveDialogStopsTheRun) {
  int asked = 0;
  AttachFileServices().SaveFileDialog = [&](HWND, const std::u16string &, const std::u16string &,
                                            const std::u16string &, std::u16string &) {
    ++asked;
    return false;
  };
  TTestAttach a(u"a.txt", "1"), b(u"b.txt", "2");
  Run(u"save.attach", {&a, &b});
  EXPECT_EQ(asked, 1);
}

TEST_F(AttachActionsTest, OpeningWritesAReadOnlyCopyInThePrivateFolderAndOpensIt) {
  WorkplaceSettings().ProtectWarnOpen = u"";
  TTestAttach a(u"C:\\mail\\look.txt", "to open");
  Run(u"open.attach", {&a});
  const std::u16string P = a.A.TmpFileName();
  fTempFiles.push_back(P);
  ASSERT_FALSE(P.empty());
  EXPECT_EQ(P, AppendPathW(AppendPathW(GetTempDir(), u"pellam"), u"look.txt"));
  EXPECT_EQ(ReadAll(Utf16ToUtf8(P)), "to open");
  EXPECT_NE(GetFileAttributesW(P) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Opened(), std::vector<std::string>{Utf16ToUtf8(P)});
}

TEST_F(AttachActionsTest, ConfirmationToSaveInsteadSavesAndOpensNothing) {
  WorkplaceSettings().ProtectWarnOpen = u"*.*";
  fBoxes.Boxes->Answers = {IDYES};  // "save it instead"
  const std::string target = fOut + "/tool.xyz";
  AttachFileServices().SaveFileDialog = [&](HWND, const std::u16string &, const std::u16string &,
                                            const std::u16string &, std::u16string &Path) {
    Path = Utf8ToUtf16(target);
    return true;
  };
  TTestAttach a(u"tool.xyz", "MZ");
  Run(u"open.attach", {&a});
  EXPECT_EQ(ReadAll(target), "MZ");
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(a.A.TmpFileName().empty());
}

TEST_F(AttachActionsTest, TheQuarantineFolderRefusesToOpenUnlessTheViewerOpensIt) {
  WorkplaceSettings().ProtectWarnOpen = u"";
  fUser->Quarantine = fIn;
  TTestAttach a(u"q1.txt", "bad");
  Run(u"open.attach", {&a});
  fTempFiles.push_back(a.A.TmpFileName());
  EXPECT_TRUE(Opened().empty());
  ASSERT_EQ(fBoxes.Boxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes.Boxes->Texts[0], GetLngString(2275));

  int viewerOpened = 0;
  MsgViewerHooks().OpenAttachWithOpener = [&](void *, TAttach *) { return ++viewerOpened > 0; };
  TTestAttach b(u"q2.txt", "bad");
  Run(u"open.attach", {&b});
  fTempFiles.push_back(b.A.TmpFileName());
  EXPECT_EQ(viewerOpened, 1);
  EXPECT_EQ(fBoxes.Boxes->Texts.size(), 1u);
  fUser->Quarantine = nullptr;
}

TEST_F(AttachActionsTest, PrintingWithoutThePrintSystemSaysSo) {
  WorkplaceSettings().ProtectWarnOpen = u"";
  SetAttachPrintProgram(fTemp.Path() + "/no-such-lp");
  TTestAttach a(u"p.txt", "print me");
  Run(u"print.attach", {&a});
  fTempFiles.push_back(a.A.TmpFileName());
  SetAttachPrintProgram("lp");
  ASSERT_EQ(fBoxes.Boxes->Texts.size(), 1u);
  EXPECT_EQ(fBoxes.Boxes->Texts[0], GetLngString(4752));
}

TEST_F(AttachActionsTest, ResendOpensANewEditorWithCopies) {
  TTestAttach a(u"a.txt", "one"), b(u"b.txt", "two");
  Run(u"resend.attach", {&a, &b});
  ASSERT_EQ(fDesk.Editors.size(), 1u);
  ASSERT_EQ(fDesk.Editors[0]->Parts.size(), 2u);
  EXPECT_EQ(fDesk.Editors[0]->Parts[1]->GetFileNameW(), u"b.txt");
  EXPECT_NE(fDesk.Editors[0]->Parts[0].get(), &a.A);
  TMemoryStream M;
  ASSERT_TRUE(fDesk.Editors[0]->Parts[0]->WriteToStream(M));
  EXPECT_EQ(M.DataString(), "one");
}

const char kMultipart[] =
    "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
    "--XYZ\r\nContent-Type: text/plain\r\n\r\nHello.\r\n"
    "--XYZ\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n"
    "--XYZ\r\nContent-Type: text/plain; name=\"b.txt\"\r\n"
    "Content-Disposition: attachment; filename=\"b.txt\"\r\n\r\nsecond file\r\n"
    "--XYZ--\r\n";

class DeleteAttachTest : public AttachActionsTest {
protected:
  std::int32_t StoreRaw(const std::string &Raw) {
    TUnixMsgBase MB(fIn);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S(Raw);
    const std::int32_t I = MB.StoreMsgExMemo(&S, "uid-x", mmflag::Read, 0, u"memo");
    MB.EndWrite();
    return I;
  }
  // Position and size of the part with that file name as the content loader gives them.
  std::pair<std::int64_t, std::int64_t> PartOf(const std::string &Raw, const std::u16string &Name) {
    TMemoryStream S(Raw);
    std::unique_ptr<TMsgContent> C = TMsgContentLoader().LoadFromStream(&S);
    for (int i = 0; C && i < C->PartCount(); ++i)
      if (C->GetPart(i)->GetFileNameW() == Name)
        return {C->GetPart(i)->GetInt64(attach_id::SourcePosition), C->GetPart(i)->GetInt64(content_id::SourceSize)};
    return {-1, -1};
  }
  void Delete(std::int32_t Idx, const std::vector<std::pair<std::int64_t, std::int64_t>> &Parts) {
    std::unique_ptr<TMailMessageAction> A = fIn->GetMessageAction(u"delete.attachment");
    ASSERT_NE(A, nullptr);
    ASSERT_TRUE(A->AddFolderIdx(fIn, Idx, 0, 0));
    EXPECT_FALSE(A->AddFolderIdx(fIn, Idx + 1, 0, 0));
    A->SetInt(attachv::DeleteCount, static_cast<std::int32_t>(Parts.size()));
    for (std::size_t i = 0; i < Parts.size(); ++i) {
      A->SetInt64(attachv::DeletePos + static_cast<std::int32_t>(i), Parts[i].first);
      A->SetInt64(attachv::DeleteSize + static_cast<std::int32_t>(i), Parts[i].second);
    }
    A->MainAction();
  }
};

TEST_F(DeleteAttachTest, ASubPartGoesWithItsBoundaryLineAndTheRestStaysByteEqual) {
  const std::string raw = kMultipart;
  const std::int32_t idx = StoreRaw(raw);
  const auto part = PartOf(raw, u"a.bin");
  ASSERT_GT(part.first, 0);
  Delete(idx, {part});
  const std::vector<std::string> left = Payloads(fIn);
  ASSERT_EQ(left.size(), 1u);
  const std::int64_t cutFrom = part.first - static_cast<std::int64_t>(std::string("XYZ").size() + 4);
  const std::string want = raw.substr(0, static_cast<std::size_t>(cutFrom)) +
                           raw.substr(static_cast<std::size_t>(part.first + part.second));
  EXPECT_EQ(left[0], want);
  EXPECT_EQ(left[0].find("a.bin"), std::string::npos);
  EXPECT_NE(left[0].find("second file"), std::string::npos);
  TUnixMsgBase MB(fIn);
  ASSERT_TRUE(MB.BeginRead());
  EXPECT_NE(MB.GetMsgFlags(idx) & mmflag::Deleted, 0u);
  const std::int32_t fresh = MB.Count() - 1;
  EXPECT_NE(fresh, idx);
  EXPECT_EQ(MB.GetMsgFlags(fresh) & mmflag::Read, mmflag::Read);
  MB.EndRead();
  EXPECT_EQ(fHolders->Of<TReplaceMsgChanger>().size(), 1u);

  if (!peer_tool::HaveTool("python3")) {
    if (getenv("CI")) FAIL() << "python3 is needed";
    GTEST_SKIP() << "python3 is not installed";
  }
  const char *Script = R"(
import sys, email
m = email.message_from_bytes(sys.stdin.buffer.read())
print([p.get_filename() for p in m.walk()][1:], m.get_payload()[1].get_payload())
)";
  std::string Py;
  ASSERT_TRUE(peer_tool::RunToolOk({"python3", "-c", Script}, Py, {}, left[0]));
  EXPECT_EQ(Py.rfind("[None, 'b.txt'] second file", 0), 0u) << Py;
}

TEST_F(DeleteAttachTest, APartNotFoundStoresTheMessageUnchangedUnderANewIndex) {
  const std::string raw = kMultipart;
  const std::int32_t idx = StoreRaw(raw);
  Delete(idx, {{3, 17}});
  TUnixMsgBase MB(fIn);
  ASSERT_TRUE(MB.BeginRead());
  ASSERT_EQ(MB.Count(), 2);
  EXPECT_NE(MB.GetMsgFlags(idx) & mmflag::Deleted, 0u);
  std::string now;
  ASSERT_TRUE(MB.ReadMessage(1, now));
  EXPECT_EQ(now, raw);
  MB.EndRead();
}

}  // namespace
