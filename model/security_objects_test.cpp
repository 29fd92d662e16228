/*
 * Checks the base answers, the wrapper, the owner-form search, commands run on message trees, the
 * service hooks and the exception kinds. Fakes play the back end: fields set by a test fix their
 * answers, and counters show which calls reached them. The helpers give each new object to its
 * tree node and return a plain pointer, which is good only while that node lives. The live
 * counters are shared by the tests, so they are compared with an earlier value or expected to be
 * back at zero. Tests that change a service table copy it first and put the copy back at the end.
 */
#include "model/security_objects.h"

#include <gtest/gtest.h>

#include "model/attachments.h"

namespace {

// Counts the objects of the fakes that are alive, to check who frees what.
int gLiveFakes = 0;
// Goes up and down with the results that the fake's Check hands out; zero means that each one made
// so far has been freed.
int gLiveResults = 0;

class TFakeVerifyResult : public TSignatureVerifyResult {
public:
  TFakeVerifyResult() { ++gLiveResults; }
  // Results are deleted through a pointer to their base class, so the count falls only because the
  // destructor is virtual.
  ~TFakeVerifyResult() override { --gLiveResults; }
};

// A back-end object whose answers the test sets and whose calls it counts.
class TFakeSecurity : public TMailSecurityObject {
public:
  TFakeSecurity() { ++gLiveFakes; }
  ~TFakeSecurity() override { --gLiveFakes; }

  void DecryptToFrame(TObject *AFrame, bool ToBase, TUser *) override {
    DecryptFrame = AFrame;
    DecryptToBase = ToBase;
    ++DecryptToFrameCalls;
  }
  void FillMenu(TObject *) override { ++FillMenuCalls; }
  std::u16string GetDecryptedTitleW() override { return u"Fake decrypted"; }
  bool IsSignature() override { return Signature; }
  bool IsEncrypted() override { return Encrypted; }
  bool IsKey() override { return Key; }
  TMailSignatureStatus SignatureStatus() override { return mssOK; }
  // The value is 1, while the base answers 0, so a test can tell whether a wrapper passed the
  // question on.
  TMailSignatureFlags SignatureFlags() override { return 1u << sflAdministrator; }
  bool Check(std::unique_ptr<TStringList> &RetSigners, std::unique_ptr<TSignatureVerifyResult> &Result,
             bool Silent) override {
    ++CheckCalls;
    // Must be read before the outputs are filled below; after that it would be false in every run.
    SawEmptyOutputs = !RetSigners && !Result;
    LastSilent = Silent;
    // The outputs are filled even when CheckResult is false, so a test can see them come through a
    // failed check.
    RetSigners = std::make_unique<TStringList>();
    RetSigners->Add(u"signer@example.org");
    Result = std::make_unique<TFakeVerifyResult>();
    return CheckResult;
  }
  bool ImportKey() override {
    ++ImportCalls;
    return ImportResult;
  }
  // Differs from the base's 0 and from the -1 of an empty wrapper, so a 7 shows that the fake
  // itself was asked.
  std::int32_t GetSecurityType() override { return 7; }

  // With no kind set the fake offers no commands; a test switches on the kinds it needs.
  bool Signature = false, Encrypted = false, Key = false;
  bool CheckResult = true, ImportResult = true;
  int CheckCalls = 0, ImportCalls = 0, FillMenuCalls = 0, DecryptToFrameCalls = 0;
  bool SawEmptyOutputs = false, LastSilent = false, DecryptToBase = false;
  TObject *DecryptFrame = nullptr;
};

// An object with the base answers only.
class TBareSecurity : public TMailSecurityObject {
public:
  // These two are pure in the base class and need a body before an object can be made. Nothing
  // else is overridden, so the tests see the inherited answers.
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *) override {}
};

// Remembers the object it was given and returns a preset answer, so a test can check both which
// object the search picked and whether the answer came back unchanged.
class TFakeDecryptor : public TDecryptor {
public:
  bool Decrypt(TMailSecurityObject *Obj) override {
    Seen = Obj;
    return Result;
  }
  TMailSecurityObject *Seen = nullptr;
  bool Result = false;
};

// A part without content. The command search reads only child parts and security lists, so the
// stream methods can all fail or do nothing.
class TNoDataAttach : public TAttach {
public:
  bool WriteToStream(TStream &) override { return false; }
  bool WriteEncoded(TStream &, bool) override { return false; }
  TStream *OpenStream() override { return nullptr; }
  void FinalizeStream(TStream *) override {}
};

TFakeSecurity *AddFake(TTreeDataContainer &Node, bool Sig, bool Enc, bool Key) {
  auto F = std::make_unique<TFakeSecurity>();
  F->Signature = Sig;
  F->Encrypted = Enc;
  F->Key = Key;
  // The pointer has to be taken before the move, which leaves F empty. From then on the node owns
  // the fake.
  TFakeSecurity *R = F.get();
  Node.AddSecurityObject(std::move(F));
  return R;
}

// Takes any tree node, so a part can be hung below another part as well as below the message.
TAttach *AddAttach(TTreeDataContainer &Node) {
  auto A = std::make_unique<TNoDataAttach>();
  TAttach *R = A.get();
  Node.AddPart(std::move(A));
  return R;
}

// The loaded message is a tree node like its parts.
class TFakeContent : public TTreeDataContainer {};

}  // namespace

TEST(SecurityObjects, BaseAnswersNothing) {
  TBareSecurity B;
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> Result;
  TMemoryStream Out;
  EXPECT_FALSE(B.IsSignature());
  EXPECT_FALSE(B.IsEncrypted());
  EXPECT_FALSE(B.IsKey());
  EXPECT_EQ(B.SignatureStatus(), mssUnchecked);
  EXPECT_EQ(B.SignatureFlags(), 0u);
  EXPECT_FALSE(B.ExportSignatureEx(1, &Out));
  EXPECT_FALSE(B.Check(Signers, Result, true));
  // The null stream and user are harmless here, because the base version returns false without
  // using its arguments.
  EXPECT_FALSE(B.Decrypt(Signers, Result, nullptr, true, nullptr));
  EXPECT_FALSE(B.ImportKey());
  EXPECT_EQ(B.GetSecurityType(), 0);
  EXPECT_EQ(B.GetPKCS7BinaryStreamRef(), nullptr);
  EXPECT_EQ(B.GetDecryptedTitleW(), u"Decrypted");
  EXPECT_EQ(B.SecurityCommands(), 0u);
  TObject Frame;
  B.SetFrame(&Frame);
  EXPECT_EQ(B.Frame, &Frame);
}

TEST(SecurityObjects, CommandsFollowTheKindOfObject) {
  // The last case sets bits 0 to 3, 1 | 2 | 4 | 8 = 0xF. The bit of vfscHasSignature would be 16,
  // and the loop checks that it stays clear for each kind.
  struct Case {
    bool Sig, Enc, Key;
    TVFSecurityCommands Expected;
  } Cases[] = {
      {true, false, false, SecurityCommandBit(vfscVerify)},
      {false, true, false, SecurityCommandBit(vfscDecrypt) | SecurityCommandBit(vfscDecryptToMsgBase)},
      {false, false, true, SecurityCommandBit(vfscImport)},
      {true, false, true, SecurityCommandBit(vfscImport) | SecurityCommandBit(vfscVerify)},
      {true, true, true, 0xFu},
  };
  for (const auto &C : Cases) {
    TFakeSecurity F;
    F.Signature = C.Sig;
    F.Encrypted = C.Enc;
    F.Key = C.Key;
    EXPECT_EQ(F.SecurityCommands(), C.Expected) << C.Sig << C.Enc << C.Key;
    EXPECT_FALSE(F.SecurityCommands() & SecurityCommandBit(vfscHasSignature));
  }
}

TEST(SecurityObjects, WrapperOverNothingAnswersCantVerify) {
  auto W = TMsgSecurityWrapper::CreateWrapped(nullptr);
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> Result;
  // An empty wrapper does not give the plain base answers here: those would be mssUnchecked and,
  // for the type below, 0.
  EXPECT_EQ(W->SignatureStatus(), mssCantVerify);
  EXPECT_EQ(W->GetSecurityType(), -1);
  EXPECT_EQ(W->GetDecryptedTitleW(), u"Decrypted");
  EXPECT_FALSE(W->IsSignature() || W->IsEncrypted() || W->IsKey());
  EXPECT_FALSE(W->Check(Signers, Result, true));
  EXPECT_FALSE(W->Decrypt(Signers, Result, nullptr, true, nullptr));
  EXPECT_FALSE(W->ImportKey());
  EXPECT_EQ(W->SecurityCommands(), 0u);
  // Nothing to pass on, nothing happens.
  TObject Frame;
  W->SetFrame(&Frame);
  W->FillMenu(nullptr);
  W->DecryptToFrame(&Frame, true, nullptr);
  // SetFrame hands the frame on and does not store it, so the wrapper's own field is still null.
  EXPECT_EQ(W->Frame, nullptr);
}

TEST(SecurityObjects, WrapperPassesOnAndMarksTheObject) {
  TFakeSecurity F;
  F.Signature = true;
  F.Key = true;
  // An empty wrapper would also answer false to Check, so the signer list checked below is what
  // shows that the call reached the fake.
  F.CheckResult = false;
  EXPECT_FALSE(F.GetBool(kSecurityObjectWrappedID));
  auto W = TMsgSecurityWrapper::CreateWrapped(&F);
  EXPECT_TRUE(F.GetBool(kSecurityObjectWrappedID));
  EXPECT_EQ(W->Wrapped, &F);

  EXPECT_TRUE(W->IsSignature());
  EXPECT_TRUE(W->IsKey());
  EXPECT_FALSE(W->IsEncrypted());
  EXPECT_EQ(W->SignatureStatus(), mssOK);
  EXPECT_EQ(W->GetSecurityType(), 7);
  EXPECT_EQ(W->GetDecryptedTitleW(), u"Fake decrypted");
  // SecurityCommands itself is not overridden; it asks the wrapper's kind questions, which are
  // passed on, and so gives the fake's set, 4 | 1 = 5.
  EXPECT_EQ(W->SecurityCommands(), SecurityCommandBit(vfscImport) | SecurityCommandBit(vfscVerify));
  std::unique_ptr<TStringList> Signers;
  std::unique_ptr<TSignatureVerifyResult> Result;
  EXPECT_FALSE(W->Check(Signers, Result, true));
  EXPECT_EQ(F.CheckCalls, 1);
  // Stops the test here if the list is missing, since the next line dereferences it.
  ASSERT_TRUE(Signers);
  EXPECT_EQ(Signers->Get(0), u"signer@example.org");
  EXPECT_TRUE(W->ImportKey());

  TObject Frame;
  W->SetFrame(&Frame);
  EXPECT_EQ(F.Frame, &Frame);
  W->FillMenu(nullptr);
  EXPECT_EQ(F.FillMenuCalls, 1);
  W->DecryptToFrame(&Frame, true, nullptr);
  EXPECT_EQ(F.DecryptToFrameCalls, 1);
  EXPECT_EQ(F.DecryptFrame, &Frame);
  EXPECT_TRUE(F.DecryptToBase);

  // Flags, export and the PKCS#7 stream keep the base answers.
  TMemoryStream Out;
  // The fake would answer 1, so 0 shows that this question stays with the wrapper.
  EXPECT_EQ(W->SignatureFlags(), 0u);
  EXPECT_FALSE(W->ExportSignatureEx(0, &Out));
  EXPECT_EQ(W->GetPKCS7BinaryStreamRef(), nullptr);

  // A wrapper never frees the object it stands for.
  int Before = gLiveFakes;
  // F lives on the stack, so a wrapper that deleted it would not only lower the count but also
  // free memory that was never allocated on the heap.
  W.reset();
  EXPECT_EQ(gLiveFakes, Before);
}

TEST(SecurityObjects, OwnerFormComesFromFrameActiveFormOrMainWindow) {
  // The hooks set below capture local variables by reference, so the saved table must be back in
  // place before those variables go out of scope.
  TSecurityFormServices Saved = SecurityFormServices();
  // Made-up addresses that are only compared and never dereferenced. Three different values show
  // which hook gave the answer.
  auto *FrameOwner = reinterpret_cast<TForm *>(0x10);
  auto *Active = reinterpret_cast<TForm *>(0x20);
  auto *Main = reinterpret_cast<TForm *>(0x30);
  TObject Framed, Orphan;
  SecurityFormServices().FrameOwnerForm = [&](TObject *F) { return F == &Framed ? FrameOwner : nullptr; };
  SecurityFormServices().MainForm = [&] { return Main; };
  TBareSecurity B;
  // The object has no frame yet and the active-form hook still returns null, so the search reaches
  // its last step.
  EXPECT_EQ(B.GetOwnerForm(), Main);
  SecurityFormServices().ActiveForm = [&] { return Active; };
  EXPECT_EQ(B.GetOwnerForm(), Active);
  // The hook knows no owner for Orphan, so the active form is still the answer.
  B.SetFrame(&Orphan);
  EXPECT_EQ(B.GetOwnerForm(), Active);
  B.SetFrame(&Framed);
  EXPECT_EQ(B.GetOwnerForm(), FrameOwner);
  SecurityFormServices() = Saved;
  // B still has its frame, but with the saved hooks back none of the three steps finds a form.
  EXPECT_EQ(B.GetOwnerForm(), nullptr);
}

TEST(SecurityCommands, SignatureAndEncryptedBodyOnOnePart) {
  TFakeContent Content;
  TAttach *Part = AddAttach(Content);
  // Both kinds sit in one list, so each command has to find its object by kind and not by
  // position.
  TFakeSecurity *Enc = AddFake(*Part, false, true, false);
  TFakeSecurity *Sig = AddFake(*Part, true, false, false);

  // The signature object's Check decides, with fresh outputs that are freed.
  Sig->CheckResult = false;
  EXPECT_FALSE(TTreeDataContainer::ExecSecurityCommand(Part, nullptr, vfscVerify, true, nullptr));
  Sig->CheckResult = true;
  // The first run was silent and this one is not, so the LastSilent check below shows that the
  // flag of the latest run was passed on.
  EXPECT_TRUE(TTreeDataContainer::ExecSecurityCommand(Part, nullptr, vfscVerify, false, nullptr));
  EXPECT_EQ(Sig->CheckCalls, 2);
  EXPECT_TRUE(Sig->SawEmptyOutputs);
  EXPECT_FALSE(Sig->LastSilent);
  // Two checks made two results, and both were gone by the time their command returned.
  EXPECT_EQ(gLiveResults, 0);

  // Decryption without a decryptor does nothing and succeeds.
  EXPECT_TRUE(TTreeDataContainer::ExecSecurityCommand(Part, nullptr, vfscDecrypt, false, nullptr));
  EXPECT_EQ(Enc->CheckCalls, 0);
  EXPECT_EQ(Sig->CheckCalls, 2);

  // With one, its answer is the result, for both decrypt commands.
  TFakeDecryptor D;
  for (TVFSecurityCommand C : {vfscDecrypt, vfscDecryptToMsgBase}) {
    // Cleared in each round, so the second command cannot pass on the pointer left by the first.
    D.Seen = nullptr;
    D.Result = false;
    EXPECT_FALSE(TTreeDataContainer::ExecSecurityCommand(Part, nullptr, C, false, &D));
    EXPECT_EQ(D.Seen, Enc);
    D.Result = true;
    EXPECT_TRUE(TTreeDataContainer::ExecSecurityCommand(Part, nullptr, C, false, &D));
  }
  // No key on the part: nothing to import.
  EXPECT_FALSE(TTreeDataContainer::ExecSecurityCommand(Part, nullptr, vfscImport, false, nullptr));
}

TEST(SecurityCommands, HasSignatureLooksWithoutChecking) {
  TFakeContent Content;
  TAttach *First = AddAttach(Content);
  TAttach *Second = AddAttach(Content);
  AddFake(*First, false, true, false);
  TFakeSecurity *Sig = AddFake(*Second, true, false, false);
  // If Check were run, its false would become the answer; true below therefore means that finding
  // the object was enough.
  Sig->CheckResult = false;
  EXPECT_TRUE(TTreeDataContainer::ExecSecurityCommand(nullptr, &Content, vfscHasSignature, true, nullptr));
  EXPECT_EQ(Sig->CheckCalls, 0);
  // Asked of the first part alone, there is no signature.
  EXPECT_FALSE(TTreeDataContainer::ExecSecurityCommand(First, &Content, vfscHasSignature, true, nullptr));
}

TEST(SecurityCommands, MessageSearchTakesPartsInOrderThenTheMessage) {
  // A failing signature on the first part does not stop the search.
  {
    TFakeContent Content;
    TFakeSecurity *Bad = AddFake(*AddAttach(Content), true, false, false);
    TFakeSecurity *Good = AddFake(*AddAttach(Content), true, false, false);
    TFakeSecurity *Own = AddFake(Content, true, false, false);
    // Bad's false sends the search on to the second part, and Good's true ends it there. The
    // message's own object would come last and is not reached.
    Bad->CheckResult = false;
    EXPECT_TRUE(TTreeDataContainer::ExecSecurityCommand(nullptr, &Content, vfscVerify, true, nullptr));
    EXPECT_EQ(Bad->CheckCalls, 1);
    EXPECT_EQ(Good->CheckCalls, 1);
    EXPECT_EQ(Own->CheckCalls, 0);
  }
  // Only the message's own object: it decides.
  {
    TFakeContent Content;
    AddAttach(Content);
    TFakeSecurity *Own = AddFake(Content, true, false, false);
    Own->CheckResult = false;
    EXPECT_FALSE(TTreeDataContainer::ExecSecurityCommand(nullptr, &Content, vfscVerify, true, nullptr));
    EXPECT_EQ(Own->CheckCalls, 1);
    // The same object whose check just failed still counts as a signature, because this question
    // asks only for its presence.
    EXPECT_TRUE(TTreeDataContainer::ExecSecurityCommand(nullptr, &Content, vfscHasSignature, true, nullptr));
  }
  // Parts below the top level are not searched.
  {
    TFakeContent Content;
    TAttach *Top = AddAttach(Content);
    // The signature sits two levels down: the message holds Top, and Top holds the part made here.
    AddFake(*AddAttach(*Top), true, false, false);
    EXPECT_FALSE(TTreeDataContainer::ExecSecurityCommand(nullptr, &Content, vfscHasSignature, true, nullptr));
  }
  // Nothing to run on.
  TFakeContent Empty;
  EXPECT_FALSE(TTreeDataContainer::ExecSecurityCommand(nullptr, nullptr, vfscVerify, true, nullptr));
  EXPECT_FALSE(TTreeDataContainer::ExecSecurityCommand(nullptr, &Empty, vfscVerify, true, nullptr));
  TNoDataAttach Lone;
  // A given part is the only place searched, so one without objects gives false whatever message
  // is passed beside it.
  EXPECT_FALSE(TTreeDataContainer::ExecSecurityCommand(&Lone, &Empty, vfscDecrypt, true, nullptr));
}

TEST(SecurityCommands, ImportSucceedsEvenWhenTheImportFails) {
  TFakeContent Content;
  TAttach *Part = AddAttach(Content);
  // One object of two kinds serves two commands: import calls its ImportKey and verify calls its
  // Check.
  TFakeSecurity *KeySig = AddFake(*Part, true, false, true);
  KeySig->ImportResult = false;
  // The false from ImportKey is dropped; true says only that an object offering the command was
  // found and run.
  EXPECT_TRUE(TTreeDataContainer::ExecSecurityCommand(Part, nullptr, vfscImport, false, nullptr));
  EXPECT_EQ(KeySig->ImportCalls, 1);
  EXPECT_TRUE(TTreeDataContainer::ExecSecurityCommand(Part, nullptr, vfscVerify, false, nullptr));
  EXPECT_EQ(KeySig->CheckCalls, 1);
}

TEST(SecurityCommands, WrappersInLaterPartsRunTheFirstPartsObject) {
  int Before = gLiveFakes;
  {
    TFakeContent Content;
    TAttach *First = AddAttach(Content);
    TAttach *Second = AddAttach(Content);
    TFakeSecurity *Sig = AddFake(*First, true, false, false);
    // The second part gets only a plain pointer to Sig, so the first part must still hold it when
    // the command runs.
    Second->AddSecurityObject(TMsgSecurityWrapper::CreateWrapped(Sig));
    EXPECT_TRUE(TTreeDataContainer::ExecSecurityCommand(Second, nullptr, vfscVerify, true, nullptr));
    EXPECT_EQ(Sig->CheckCalls, 1);
    // One fake exists although two parts show it: the wrapper refers to it and is not a copy.
    EXPECT_EQ(gLiveFakes, Before + 1);
  }
  // The node that holds the object frees it; the wrapper left it alone.
  EXPECT_EQ(gLiveFakes, Before);
}

TEST(SecurityServices, NoBackEndMakesNoObject) {
  // The default hook takes the stream and returns an empty pointer, so the stream is freed with
  // the call.
  auto O = MessageSecurityServices().PGPCreateFromStream(pgpKeyMsg, std::make_unique<TMemoryStream>("-----BEGIN"));
  EXPECT_EQ(O, nullptr);
  EXPECT_EQ(MessageSecurityServices().CurrentSMimeDecoder, nullptr);

  // A back end fills the hook; the object it makes owns the armoured block.
  TMessageSecurityServices Saved = MessageSecurityServices();
  std::string Seen;
  MessageSecurityServices().PGPCreateFromStream = [&](TPGPMsgClass C, std::unique_ptr<TMemoryStream> S) {
    // The text is copied out because S does not outlive the call.
    Seen = S->DataString();
    auto F = std::make_unique<TFakeSecurity>();
    // The message class decides which single kind is set: pgpSignedMsg gives a signature that is
    // neither key nor encrypted.
    F->Key = C == pgpKeyMsg;
    F->Signature = C == pgpSignedMsg;
    F->Encrypted = C == pgpCryptedMsg;
    return std::unique_ptr<TMailSecurityObject>(std::move(F));
  };
  O = MessageSecurityServices().PGPCreateFromStream(pgpSignedMsg, std::make_unique<TMemoryStream>("armour"));
  ASSERT_NE(O, nullptr);
  EXPECT_TRUE(O->IsSignature());
  EXPECT_EQ(Seen, "armour");
  // The hook refers to the local Seen, so it has to leave the shared table before the test
  // returns.
  MessageSecurityServices() = Saved;
}

TEST(SecurityExceptions, KindsCatchAsTheirBases) {
  // Catching by reference keeps the thrown object whole, so ClassName still names the derived
  // kind; a catch by value would cut it down to the base.
  try {
    throw EMSInvalidSignature(u"Invalid signature");
  } catch (const EMSSignatureError &E) {
    EXPECT_STREQ(E.ClassName(), "EMSInvalidSignature");
    EXPECT_EQ(E.Message(), u"Invalid signature");
  }
  // This kind derives directly from EMsgSecurityError, beside the signature errors, so a handler
  // for EMSSignatureError would not catch it.
  try {
    throw EMS_CannotDecrypt("Cannot decrypt the message");
  } catch (const EMsgSecurityError &E) {
    EXPECT_STREQ(E.ClassName(), "EMS_CannotDecrypt");
  }
  EXPECT_THROW(throw EMSNoSignature(u"x"), EMSSignatureError);
  // Exception is two levels up from this kind, with EMsgSecurityError between them.
  EXPECT_THROW(throw EMS_NotEncrypted(u"x"), Exception);
}
