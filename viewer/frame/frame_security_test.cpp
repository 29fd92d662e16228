/*
 * Runs TVFSecurity against a real TMsgViewFrame with recorded controls, using fake security
 * objects that give set answers and log the calls made on them. The fixture loads a plain text
 * message; a test hangs fakes on the message or its active part, calls the menu, a command or
 * AddDecodedPage, then reads the glyphs, the tabs or the fakes' logs. The button is rebuilt by
 * DoSecurityMenu, so tests call it after adding objects and before reading glyphs, hint or items.
 * The glyph and hint functions are tested alone, without a frame.
 */
#include "viewer/frame/frame_security.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_items_test_support.h"
#include "model/attachment_files.h"
#include "model/attachments.h"
#include "platform/utf.h"
#include "viewer/frame/frame_parts_test_support.h"
#include "viewer/frame/msg_view_frame.h"

namespace {

// A security object with a set answer and one menu item per caption.
class TFakeSecurity : public TMailSecurityObject {
public:
  TFakeSecurity(bool Sig, TMailSignatureStatus S, bool Enc, bool Key, std::vector<std::u16string> Captions)
      : fSig(Sig), fStatus(S), fEnc(Enc), fKey(Key), fCaptions(std::move(Captions)) {}
  // Only logs the call: ToBase is false for decrypting into the frame and true for the message's
  // folder.
  void DecryptToFrame(TObject *AFrame, bool ToBase, TUser *) override {
    DecryptedInto = AFrame;
    Modes.push_back(ToBase);
  }
  void FillMenu(TObject *ParentMenu) override {
    auto *M = dynamic_cast<TVFMenu *>(ParentMenu);
    // A failed ASSERT returns from this void method, so a wrong menu type is reported instead of
    // dereferenced below.
    ASSERT_NE(M, nullptr);
    // The caption is captured by copy, but the fake by pointer, so the fake must live as long as
    // the menu items.
    for (auto &C : fCaptions) M->Add(C, [this, C] { Clicked.push_back(C); });
  }
  bool IsSignature() override { return fSig; }
  bool IsEncrypted() override { return fEnc; }
  bool IsKey() override { return fKey; }
  TMailSignatureStatus SignatureStatus() override { return fStatus; }
  // Leaves both result parameters untouched and counts the calls, so that a test can tell one
  // check from a repeated one.
  bool Check(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &, bool) override {
    ++Checks;
    return fStatus == mssOK;
  }

  int Checks = 0;
  bool fSig;
  TMailSignatureStatus fStatus;
  bool fEnc, fKey;
  std::vector<std::u16string> fCaptions;
  std::vector<std::u16string> Clicked;
  TObject *DecryptedInto = nullptr;
  std::vector<bool> Modes;
};

const std::string kMsg =
    "From: Alice <alice@example.org>\r\nSubject: one\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n";

class FrameSecurity : public ConfigItemsTest {
protected:
  // The base sets up first, and the frame must exist before the security state, which keeps a
  // reference to it.
  void SetUp() override {
    ConfigItemsTest::SetUp();
    SetMainThread();
    Frame = std::make_unique<TMsgViewFrame>(Controls);
    Frame->Setup(false, 0, nullptr);
    Sec = std::make_unique<TVFSecurity>(*Frame);
    C = Msgs.Load(kMsg);
    Frame->LoadMessage(C);
  }
  // The state goes before the frame it refers to. The file services are shared between tests and
  // may hold a lambda over a finished test's locals, so they are reset here.
  void TearDown() override {
    Sec.reset();
    Frame.reset();
    AttachFileServices() = TAttachFileServices();
    ConfigItemsTest::TearDown();
  }
  // The message takes the object over; the returned pointer is only borrowed and is fetched before
  // the move empties O.
  TFakeSecurity *Add(bool Sig, TMailSignatureStatus S, bool Enc, bool Key, std::vector<std::u16string> Captions) {
    auto O = std::make_unique<TFakeSecurity>(Sig, S, Enc, Key, std::move(Captions));
    TFakeSecurity *R = O.get();
    C->AddSecurityObject(std::move(O));
    return R;
  }
  // Declared before Frame and so destroyed after it, as the frame is built on these controls.
  TRecordedFrameControls Controls;
  TParsedMessages Msgs;
  std::unique_ptr<TMsgViewFrame> Frame;
  std::unique_ptr<TVFSecurity> Sec;
  TMsgContent *C = nullptr;
};

TEST(SecurityGlyphs, StatusOverlayFollowsTheWorstSignature) {
  // Position does not decide: invalid wins as the second entry, expired as the first. Valid needs
  // all signatures to be OK, since one unchecked beside it already gives "ovrUnknown".
  struct Case {
    std::vector<TMailSignatureStatus> S;
    std::u16string Overlay;
  } Cases[] = {
      {{}, u""},
      {{mssOK}, u"ovrValid"},
      {{mssOK, mssInvalid}, u"ovrInvalid"},
      {{mssOK, mssCantVerify}, u"ovrCantVerify"},
      {{mssExpired, mssOK}, u"ovrExpired"},
      {{mssCantVerify, mssInvalid}, u"ovrInvalid"},
      {{mssUnchecked}, u"ovrUnknown"},
      {{mssOK, mssUnchecked}, u"ovrUnknown"},
  };
  for (const Case &K : Cases) EXPECT_EQ(SecurityStatusOverlay(K.S), K.Overlay) << Utf16ToUtf8(K.Overlay);
}

TEST(SecurityGlyphs, HintDropsAcceleratorMarksButKeepsADoubledAmpersand) {
  EXPECT_EQ(StripAccelerators(u"&Import key && save"), u"Import key & save");
}

TEST_F(FrameSecurity, OneValidSignatureShowsTheValidOverlayAndAnInvalidOneWins) {
  Add(true, mssOK, false, false, {u"&Verify"});
  Sec->DoSecurityMenu(nullptr);
  EXPECT_EQ(Sec->ButtonGlyphs(), (std::vector<std::u16string>{u"bkgMessage", u"ovrValid"}));
  EXPECT_TRUE(Frame->SecurityItems);
  // The first object stays on the message, so the second rebuild sees both statuses and must show
  // one overlay, not two.
  Add(true, mssInvalid, false, false, {u"Details"});
  Sec->DoSecurityMenu(nullptr);
  EXPECT_EQ(Sec->ButtonGlyphs(), (std::vector<std::u16string>{u"bkgMessage", u"ovrInvalid"}));
  EXPECT_EQ(Sec->Hint(), u"Message Security");
  EXPECT_FALSE(Sec->Click()) << "two items and no default: the menu opens";
}

TEST_F(FrameSecurity, EncryptedAndSignedAddsTheEncryptedOverlay) {
  Add(true, mssOK, true, false, {u"Decrypt"});
  Sec->DoSecurityMenu(nullptr);
  EXPECT_EQ(Sec->ButtonGlyphs(), (std::vector<std::u16string>{u"bkgMessage", u"ovrValid", u"ovrEncrypted"}));
}

TEST_F(FrameSecurity, KeyOnlyShowsTheKeyManagerAndAClickRunsTheOnlyItem) {
  // The object is no signature, so its mssUnchecked must not be collected as a status; otherwise
  // KeyOnly would be false and the message glyph would show.
  TFakeSecurity *K = Add(false, mssUnchecked, false, true, {u"&Import Key"});
  Sec->DoSecurityMenu(nullptr);
  EXPECT_EQ(Sec->ButtonGlyphs(), (std::vector<std::u16string>{u"bKeyManager"}));
  EXPECT_EQ(Sec->Hint(), u"Import Key");
  EXPECT_TRUE(Sec->Click());
  // The hint lost the accelerator mark, while the item keeps its caption as the object gave it.
  EXPECT_EQ(K->Clicked, (std::vector<std::u16string>{u"&Import Key"}));
}

TEST_F(FrameSecurity, WrappedObjectsCountButAddNoItemsAndNoItemsHideThePanel) {
  TFakeSecurity *O = Add(true, mssOK, false, false, {u"Verify"});
  O->SetBool(kSecurityObjectWrappedID, true);
  Sec->DoSecurityMenu(nullptr);
  EXPECT_FALSE(Sec->HasItems());
  EXPECT_FALSE(Frame->SecurityItems);
  // The wrapped object adds no item but is still given its frame, which is the TVFSecurity and not
  // the TMsgViewFrame.
  EXPECT_EQ(O->Frame, Sec.get());
}

TEST_F(FrameSecurity, DecryptCommandsHandTheFrameToTheObjectWithTheirMode) {
  TFakeSecurity *O = Add(false, mssUnchecked, true, false, {u"Decrypt"});
  // No menu is built first: commands find the object themselves, here on the message, as the
  // active part carries none.
  Sec->DoSecurityCommand(vfscDecrypt);
  Sec->DoSecurityCommand(vfscDecryptToMsgBase);
  EXPECT_EQ(O->DecryptedInto, Sec.get());
  EXPECT_EQ(O->Modes, (std::vector<bool>{false, true}));
}

// Verify checks the shown part's signature once, valid or not, and the
// message's own when the part has none.
TEST_F(FrameSecurity, VerifyChecksTheShownPartsSignatureOnceElseTheMessages) {
  TAttach *A = Frame->GetActivePart();
  ASSERT_NE(A, nullptr);
  // With mssInvalid the fake's Check answers false, which must not lead to a second check or to
  // one on another object.
  for (TMailSignatureStatus S : {mssOK, mssInvalid}) {
    SCOPED_TRACE(S == mssOK ? "valid" : "invalid");
    auto O = std::make_unique<TFakeSecurity>(true, S, false, false, std::vector<std::u16string>{u"Verify"});
    TFakeSecurity *Part = O.get();
    A->AddSecurityObject(std::move(O));
    Sec->DoSecurityCommand(vfscVerify);
    EXPECT_EQ(Part->Checks, 1);
    // Takes the fake off the part, so that the next round checks only its own object and the last
    // case finds a part without a signature.
    A->SecurityData.clear();
  }
  TFakeSecurity *Msg = Add(true, mssInvalid, false, false, {u"Verify"});
  Sec->DoSecurityCommand(vfscVerify);
  EXPECT_EQ(Msg->Checks, 1);
}

TEST_F(FrameSecurity, ResultWithHeaderLinesBecomesNewTabs) {
  const int Before = static_cast<int>(Frame->ViewableParts().size());
  // The stream opens with a header line, so it is read as a message. Its multipart container gets
  // no tab; the two text parts inside get one each.
  auto M = std::make_unique<TMemoryStream>(std::string(
      "Content-Type: multipart/mixed; boundary=\"X\"\r\n\r\n--X\r\nContent-Type: text/plain\r\n\r\nsecret one\r\n"
      "--X\r\nContent-Type: text/plain\r\n\r\nsecret two\r\n--X--\r\n"));
  Sec->AddDecodedPage(M, u"Decrypted", nullptr, false, true, true, true);
  ASSERT_EQ(static_cast<int>(Frame->ViewableParts().size()), Before + 2);
  // New tabs come after the existing ones, so the old count is the index of the first new tab.
  TAttach *P = Frame->ViewableParts()[static_cast<std::size_t>(Before)].Part;
  EXPECT_TRUE(P->GetBool(3060));
  EXPECT_TRUE(P->GetBool(3043));
  EXPECT_TRUE(P->GetBool(3044));
  EXPECT_EQ(Frame->GetActivePart(), P);
}

TEST_F(FrameSecurity, PlainTextResultBecomesOneTabNamedByTheTitle) {
  C->GetPart(0)->SetInt64(attach_id::SourcePosition, 41);
  auto M = std::make_unique<TMemoryStream>(std::string("just a verified text\r\nsecond line\r\n"));
  Sec->AddDecodedPage(M, u"Verified text", nullptr, false, false, false, true);
  EXPECT_EQ(M, nullptr) << "the part took the stream over";
  TAttach *P = Frame->GetActivePart();
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->GetFileNameW(), u"Verified text");
  // The new part is placed one past the source position of the shown part: 41 gives 42.
  EXPECT_EQ(P->GetInt64(attach_id::SourcePosition), 42);
  EXPECT_EQ(P->GetInt64(3064), C->PartCount());
  EXPECT_TRUE(P->GetBool(3043));
  // IsVerified is passed as true and VerifiedOK as false, which must leave the flag above set and
  // this one unset.
  EXPECT_FALSE(P->GetBool(3044));
}

TEST_F(FrameSecurity, BinaryResultGoesToTheFileTheDialogPicks) {
  const std::filesystem::path Out = std::filesystem::path(fTemp.Path()) / "out.bin";
  std::u16string Title;
  // Answers in place of the user: it records the title, fills in the path and returns true to
  // accept.
  AttachFileServices().SaveFileDialog = [&](HWND, const std::u16string &T, const std::u16string &,
                                            const std::u16string &, std::u16string &Path) {
    Title = T;
    Path = Utf8ToUtf16(Out.string());
    return true;
  };
  // The length is given because the data holds a zero byte; without it the string would end after
  // two bytes.
  const std::string Bin("\x01\x02\x00\x03zz", 6);
  auto M = std::make_unique<TMemoryStream>(Bin);
  const auto Parts = C->PartCount();
  Sec->AddDecodedPage(M, u"x.bin", nullptr, false, true, false, false);
  EXPECT_EQ(Title, u"Save attachment as");
  std::ifstream In(Out, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  EXPECT_EQ(S.str(), Bin);
  EXPECT_EQ(C->PartCount(), Parts);
}

TEST_F(FrameSecurity, SaveToBaseStoresTheDecryptedMessageInItsFolder) {
  // An address that is only compared, never used as a folder.
  TMailFolder *Folder = reinterpret_cast<TMailFolder *>(&Controls);  // opaque here
  C->Folder = Folder;
  TMailFolder *Stored = nullptr;
  std::string Data;
  Sec->SaveDecrypted = [&](TMsgContent &, TStream &M, TMailFolder *F) {
    Stored = F;
    Data.resize(static_cast<std::size_t>(M.GetSize()));
    // Reads without seeking, so the full text also proves that the stream is handed over at its
    // start.
    M.Read(Data.data(), M.GetSize());
  };
  auto M = std::make_unique<TMemoryStream>(std::string("Subject: x\r\n\r\nbody\r\n"));
  const auto Tabs = Frame->ViewableParts().size();
  Sec->AddDecodedPage(M, u"t", nullptr, true, true, false, false);
  // The made-up folder pointer is taken off again before the message is torn down.
  C->Folder = nullptr;
  EXPECT_EQ(Stored, Folder);
  EXPECT_EQ(Data, "Subject: x\r\n\r\nbody\r\n");
  EXPECT_EQ(Frame->ViewableParts().size(), Tabs);
}

}  // namespace

namespace {
class TFormFrameControls : public TRecordedFrameControls {
public:
  TForm *Form = nullptr;
  TForm *OwnerForm() override { return Form; }
};
}  // namespace

// The dialogs of a security object belong to the form of the frame that
// shows it, while that frame lives; a frame gone leaves them to the active
// form or the main window.
TEST_F(FrameSecurity, ASecurityObjectsDialogsBelongToTheFormOfItsFrame) {
  // Its address serves as a form pointer that is not null and is only compared.
  int FormHandle = 0;
  TFormFrameControls Ctl;
  Ctl.Form = reinterpret_cast<TForm *>(&FormHandle);
  TMsgViewFrame Framed(Ctl);
  auto State = std::make_unique<TVFSecurity>(Framed);
  TFakeSecurity *O = Add(true, mssOK, false, false, {u"Verify"});
  O->SetFrame(State.get());
  EXPECT_EQ(O->GetOwnerForm(), Ctl.Form);
  // The state of a frame outside any form, and an object that is no frame's.
  O->SetFrame(Sec.get());
  EXPECT_EQ(SecurityFormServices().FrameOwnerForm(Sec.get()), nullptr);
  TObject Other;
  EXPECT_EQ(SecurityFormServices().FrameOwnerForm(&Other), nullptr);
  // The address is kept on purpose after its object is gone: the lookup must compare it with the
  // live states and not dereference it. The fake was moved to Sec's state before, so it does not
  // hold the old address.
  TObject *Gone = State.get();
  State.reset();
  EXPECT_EQ(SecurityFormServices().FrameOwnerForm(Gone), nullptr);
}
