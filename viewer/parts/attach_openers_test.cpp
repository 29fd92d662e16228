// The viewer's attachment openers: which opener takes which part, attached
// messages stored in a temporary folder for a message-list window, a file
// opened as a message, the pictures of a message and failures.

#include "viewer/parts/attach_openers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "model/account.h"
#include "model/attachments.h"
#include "model/folder.h"
#include "model/folder_classes.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/folder_store_env.h"
#include "tests/support/temp_dir.h"
#include "viewer/parts/viewer_test_support.h"

namespace {

// Records the text of each box and answers IDOK at once, so a test can check what ErrorBox showed
// without a user.
class TBoxLog : public THeadlessMessageBoxes {
public:
  TBoxLog() : THeadlessMessageBoxes([](const std::u16string &) {}) {}
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(R.Text);
    return IDOK;
  }
  std::vector<std::u16string> Texts;
};

// A frame whose answers are plain fields. The pointers are borrowed: the test owns the account and
// the message and must clear C before it destroys the message.
class TFakeFrame : public IVFOpenerFrame {
public:
  TUser *User() override { return U; }
  TMailFolder *Folder() override { return F; }
  TMsgContent *Content() override { return C; }
  HWND OwnerWindow() override { return 0; }
  TUser *U = nullptr;
  TMailFolder *F = nullptr;
  TMsgContent *C = nullptr;
};

std::string Attached(const std::string &Subject) {
  return "From: b@example.org\r\nSubject: " + Subject + "\r\n\r\nbody of " + Subject + "\r\n";
}

// The first part is always a nameless text/plain "hi", so three attachments make four parts. The
// line break before a delimiter belongs to the delimiter, which is why a body of "BBBB" is read
// back without one.
std::string Mixed(const std::vector<std::pair<std::string, std::string>> &Parts) {
  std::string S = "From: a@example.org\r\nSubject: outer\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"ZZ\"\r\n\r\n--ZZ\r\nContent-Type: text/plain\r\n\r\nhi\r\n";
  for (auto &[Header, Body] : Parts) S += "--ZZ\r\n" + Header + "\r\n\r\n" + Body + "\r\n";
  return S + "--ZZ--\r\n";
}

// Replaces shared hooks and settings in SetUp and puts them back in TearDown, so one test does not
// affect the next. Messages really pass through the Unix folder store and are read back from it.
class AttachOpenersTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDir = fTemp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(fDir));
    SetStoreEncrypted(false);
    fPrevName = MsgBaseFileNameOfFolder();
    MsgBaseFileNameOfFolder() = [](TMailFolder *F) {
      auto *T = dynamic_cast<TTmpMailFolder *>(F);
      return T ? T->fFileNameW : std::u16string();
    };
    fPrevStore = SetFolderStore(nullptr);
    InstallUnixFolderStore();
    Boxes = std::make_shared<TBoxLog>();
    SetMessageBoxPresenter(Boxes);
    fUser = std::make_unique<TUser>();
    fUser->AfterConstruction();
    fUser->SetName(u"Anna");
    Frame.U = fUser.get();
    // Plays the message-list window. It reads the folder through its own message base while
    // StoreAndShowMessages still holds a use of it. Answering false makes the caller drop that
    // use, so what the tests compare is copied to Opened, Stored and At here.
    AttachOpenerHooks().OpenMsgListViewerForMessage = [this](TTmpMailFolder *T, std::int32_t Idx) {
      Opened.push_back(Idx);
      TUnixMsgBase MB(T);
      if (MB.BeginRead()) {
        Stored = MB.Count();
        std::string P;
        if (MB.ReadMessage(Idx, P)) At = P;
        MB.EndRead();
      }
      return false;  // the fake window does not keep the folder
    };
  }
  void TearDown() override {
    // The installed hooks capture the fixture or a test's local variables, so they must not stay
    // in the table once those are gone.
    AttachOpenerHooks() = TAttachOpenerHooks();
    ResetWorkplaceSettings();
    SetMessageBoxPresenter(nullptr);
    // The account is destroyed while the test's folder store is still installed; the previous
    // store comes back only afterwards.
    fUser.reset();
    SetFolderStore(fPrevStore);
    FinalizeMBase();
    MsgBaseFileNameOfFolder() = fPrevName;
    SetStoreEncrypted(true);
    SetExLogFolderForTest(u"");
  }

  TTempDir fTemp{"openers"};
  std::string fDir;
  std::function<std::u16string(TMailFolder *)> fPrevName;
  TFolderStore *fPrevStore = nullptr;
  std::shared_ptr<TBoxLog> Boxes;
  std::unique_ptr<TUser> fUser;
  TFakeFrame Frame;
  std::vector<std::int32_t> Opened;
  int Stored = 0;
  std::string At;
};

// The name must match in case too ("p2.GIF", not "p2.gif"). No content or no match gives nullptr.
TAttach *PartNamed(TMsgContent *C, const std::u16string &Name) {
  for (int I = 0; C && I < C->PartCount(); ++I)
    if (C->GetPart(I)->GetFileNameW() == Name) return C->GetPart(I);
  return nullptr;
}

// Type and extension are varied separately: c.dat is a vCard by type alone, d.vcf by extension
// alone. The body of b.msg is just "x", so the choice is made without looking at the content.
TEST_F(AttachOpenersTest, EachPartFindsItsOpener) {
  TParsedMessage M(Mixed({
      {"Content-Type: message/rfc822", Attached("one")},
      {"Content-Type: application/octet-stream; name=\"a.EML\"", Attached("two")},
      {"Content-Type: application/octet-stream; name=\"b.msg\"", "x"},
      {"Content-Type: text/x-vcard; name=\"c.dat\"", "BEGIN:VCARD"},
      {"Content-Type: application/octet-stream; name=\"d.vcf\"", "BEGIN:VCARD"},
      {"Content-Type: application/cardfile; name=\"e.dat\"", "x"},
      {"Content-Type: application/octet-stream; name=\"f.SBF\"", "x"},
      {"Content-Type: image/jpeg; name=\"g.jpeg\"", "x"},
      {"Content-Type: application/octet-stream; name=\"h.txt\"", "x"},
  }));
  ASSERT_NE(M.Msg, nullptr);
  struct {
    const char16_t *Name;
    TVFOpenerKind Kind;
  } Cases[] = {{u"a.EML", vfoMessage}, {u"b.msg", vfoMessage},  {u"c.dat", vfoVCard}, {u"d.vcf", vfoVCard},
               {u"e.dat", vfoCardFile}, {u"f.SBF", vfoCardFile}, {u"g.jpeg", vfoJpeg}, {u"h.txt", vfoNone}};
  for (auto &C : Cases) {
    TAttach *A = PartNamed(M.Msg.get(), C.Name);
    ASSERT_NE(A, nullptr) << Utf16ToUtf8(C.Name);
    EXPECT_EQ(FindAttachOpener(&Frame, A), C.Kind) << Utf16ToUtf8(C.Name);
  }
  // This part has no name, so it is looked up by its type.
  TAttach *Rfc = M.Part("MESSAGE/RFC822");
  ASSERT_NE(Rfc, nullptr);
  EXPECT_EQ(FindAttachOpener(&Frame, Rfc), vfoMessage);
  // With the external viewer chosen a picture is left to the system.
  WorkplaceSettings().ExternalImageViewer = true;
  EXPECT_EQ(FindAttachOpener(&Frame, PartNamed(M.Msg.get(), u"g.jpeg")), vfoNone);
  // vfoNone makes OpenAttachWithOpener answer false, which leaves the part to its caller.
  EXPECT_FALSE(OpenAttachWithOpener(&Frame, PartNamed(M.Msg.get(), u"g.jpeg")));
}

TEST_F(AttachOpenersTest, OctetStreamEmlOpensAListWindowAtIt) {
  TParsedMessage M(Mixed({{"Content-Type: application/octet-stream; name=\"x.eml\"", Attached("solo")}}));
  Frame.C = M.Msg.get();
  EXPECT_TRUE(OpenAttachWithOpener(&Frame, PartNamed(M.Msg.get(), u"x.eml")));
  ASSERT_EQ(Opened.size(), 1u);
  // The text/plain part is not a message and stays out, so one message is stored.
  EXPECT_EQ(Stored, 1);
  EXPECT_NE(At.find("Subject: solo"), std::string::npos);
}

TEST_F(AttachOpenersTest, ThreeAttachedMessagesOpenedOnTheSecondShowAllThreeAtIt) {
  TParsedMessage M(Mixed({{"Content-Type: message/rfc822; name=\"1.eml\"", Attached("first")},
                          {"Content-Type: message/rfc822; name=\"2.eml\"", Attached("second")},
                          {"Content-Type: message/rfc822; name=\"3.eml\"", Attached("third")}}));
  Frame.C = M.Msg.get();
  TAttach *Second = PartNamed(M.Msg.get(), u"2.eml");
  ASSERT_NE(Second, nullptr);
  EXPECT_TRUE(OpenAttachWithOpener(&Frame, Second));
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Stored, 3);
  // The second message, not the third: the window opens at the part that is A, and the last stored
  // message is only the fallback.
  EXPECT_NE(At.find("Subject: second"), std::string::npos);
}

TEST_F(AttachOpenersTest, WithoutAccountNothingOpens) {
  TParsedMessage M(Mixed({{"Content-Type: message/rfc822", Attached("one")}}));
  Frame.U = nullptr;
  Frame.C = M.Msg.get();
  // True although nothing opens: the part's kind was recognised, and OpenPartsAsMessages then
  // returns early for want of an account.
  EXPECT_TRUE(OpenAttachWithOpener(&Frame, M.Part("MESSAGE/RFC822")));
  EXPECT_TRUE(Opened.empty());
}

TEST_F(AttachOpenersTest, FileWithHeaderLinesOpensAsMessage) {
  TParsedMessage M(Mixed({{"Content-Type: application/octet-stream; name=\"mail.zzq\"", Attached("inside")}}));
  Frame.C = M.Msg.get();
  TAttach *A = PartNamed(M.Msg.get(), u"mail.zzq");
  ASSERT_NE(A, nullptr);
  // Neither octet-stream nor ".ZZQ" suits an opener, so below the part is stored only because
  // OpenFileAsMessage forces it.
  EXPECT_EQ(FindAttachOpener(&Frame, A), vfoNone);
  std::u16string File = A->SaveTempW();
  ASSERT_FALSE(File.empty());
  EXPECT_TRUE(OpenFileAsMessage(&Frame, A, File));
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_NE(At.find("Subject: inside"), std::string::npos);
  A->DeleteTempFileW(File);

  std::u16string Plain = MakeTempFileName();
  std::ofstream(Utf16ToUtf8(Plain), std::ios::binary) << "just some words\r\nand more\r\n";
  // One file has no header lines and the other cannot be opened. Both are refused before anything
  // is stored, so Opened keeps its single entry.
  EXPECT_FALSE(OpenFileAsMessage(&Frame, A, Plain));
  EXPECT_FALSE(OpenFileAsMessage(&Frame, A, u"no-such-dir/none.eml"));
  EXPECT_EQ(Opened.size(), 1u);
  DeleteTempFile(Plain);
}

TEST_F(AttachOpenersTest, AnOpenerFailureShowsItsMessageAndAnswersFalse) {
  TParsedMessage M(Mixed({{"Content-Type: text/x-vcard; name=\"c.vcf\"", "BEGIN:VCARD\r\nEND:VCARD"}}));
  std::u16string Imported;
  AttachOpenerHooks().ImportVCardFile = [&](const std::u16string &File, int Option, HWND) {
    EXPECT_EQ(Option, 1);
    Imported = File;
    throw Exception(u"The address book is locked");
  };
  // The exception leaves the hook, OpenAttachWithOpener catches it and its text goes to the box.
  // Imported is set before the throw, so it shows that the part had already been saved to a file.
  EXPECT_FALSE(OpenAttachWithOpener(&Frame, PartNamed(M.Msg.get(), u"c.vcf")));
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"The address book is locked");
  EXPECT_FALSE(Imported.empty());
}

TEST_F(AttachOpenersTest, PictureContentStepsThroughTheMessagesPictures) {
  // On the heap so that the message can be destroyed in the middle of the test, before the picture
  // bytes are read.
  auto M = std::make_unique<TParsedMessage>(Mixed({{"Content-Type: image/png; name=\"p1.png\"", "AAAA"},
                                                   {"Content-Type: application/pdf; name=\"doc.pdf\"", "x"},
                                                   {"Content-Type: image/gif; name=\"p2.GIF\"", "BBBB"},
                                                   {"Content-Type: image/jpeg; name=\"p3.jpg\"", "CCCC"}}));
  Frame.C = M->Msg.get();
  std::unique_ptr<TContentAccess> Shown;
  AttachOpenerHooks().ShowPictureViewer = [&](std::unique_ptr<TContentAccess> C, bool AllowWin) {
    EXPECT_FALSE(AllowWin);
    Shown = std::move(C);
  };
  EXPECT_TRUE(OpenAttachWithOpener(&Frame, PartNamed(M->Msg.get(), u"p2.GIF")));
  ASSERT_NE(Shown, nullptr);
  TContentAccess &C = *Shown;
  EXPECT_EQ(C.Count(), 3);
  EXPECT_EQ(C.GetItemIndex(), 1);
  // The frame shows another message: the pictures stay.
  Frame.C = nullptr;
  M.reset();
  // Given nullptr, GetCurrentStream creates a TMemoryStream that the caller owns, so the cast
  // below is valid.
  std::unique_ptr<TStream> S(C.GetCurrentStream(nullptr));
  EXPECT_EQ(static_cast<TMemoryStream &>(*S).DataString(), "BBBB");
  C.SetItemIndex(-1);
  EXPECT_EQ(C.GetItemIndex(), 2);
  // From 2, the step to 3 reaches the count and wraps to 0; from 0, the step back gives 3 - 1 = 2.
  EXPECT_EQ(C.NextItem(), 0);
  EXPECT_EQ(C.PrevItem(), 2);
  C.SetItemIndex(4);
  EXPECT_EQ(C.GetItemIndex(), 0);
  C.SetItemIndex(3);
  EXPECT_EQ(C.GetItemIndex(), 0);
  // A negative index means the current item, which is now 0; index 7 is past the end and gives an
  // empty name.
  EXPECT_NE(C.GetItemName(-1).find(u"p1.png"), std::u16string::npos);
  EXPECT_EQ(C.GetItemName(7), u"");
}

}  // namespace
