/*
 * Holds the base answers of a security object, the wrapper that forwards to another object, and
 * the search that runs a command on a message tree. SecurityCommands turns the virtual kind
 * questions into a bit set, and the search picks an object by that set. A wrapper forwards both
 * the kind questions and the action, so a command that finds a wrapper ends in the object behind
 * it.
 */
#include "model/security_objects.h"

#include "foundation/hook_tables.h"

#include "model/attachments.h"

bool TMailSecurityObject::ExportSignatureEx(std::int32_t, TStream *) { return false; }

bool TMailSecurityObject::Check(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &, bool) {
  return false;
}

bool TMailSecurityObject::Decrypt(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &,
                                  IStream *, bool, TUser *) {
  return false;
}

// Only the kind questions are virtual, so a derived class changes its commands by overriding
// those. Kinds can combine: a signature that is also a key gives 1 | 4 = 5.
TVFSecurityCommands TMailSecurityObject::SecurityCommands() {
  TVFSecurityCommands R = 0;
  if (IsKey()) R |= SecurityCommandBit(vfscImport);
  if (IsSignature()) R |= SecurityCommandBit(vfscVerify);
  if (IsEncrypted()) R |= SecurityCommandBit(vfscDecrypt) | SecurityCommandBit(vfscDecryptToMsgBase);
  return R;
}

TForm *TMailSecurityObject::GetOwnerForm() {
  TSecurityFormServices &S = SecurityFormServices();
  // A frame without an owner form does not end the search; it goes on to the active form.
  if (Frame)
    if (TForm *F = S.FrameOwnerForm(Frame)) return F;
  if (TForm *F = S.ActiveForm()) return F;
  return S.MainForm();
}

// The wrapper keeps a plain pointer, so O must outlive it. A null O is allowed.
std::unique_ptr<TMsgSecurityWrapper> TMsgSecurityWrapper::CreateWrapped(TMailSecurityObject *O) {
  auto W = std::make_unique<TMsgSecurityWrapper>(O);
  if (O) O->SetBool(kSecurityObjectWrappedID, true);
  return W;
}

// The wrapper's own Frame field stays as it was.
void TMsgSecurityWrapper::SetFrame(TObject *AFrame) {
  if (Wrapped) Wrapped->SetFrame(AFrame);
}

void TMsgSecurityWrapper::DecryptToFrame(TObject *AFrame, bool ToBase, TUser *AUser) {
  if (Wrapped) Wrapped->DecryptToFrame(AFrame, ToBase, AUser);
}

std::u16string TMsgSecurityWrapper::GetDecryptedTitleW() {
  // The class name before the call is needed: without it the method would call itself without end.
  return Wrapped ? Wrapped->GetDecryptedTitleW() : TMailSecurityObject::GetDecryptedTitleW();
}

void TMsgSecurityWrapper::FillMenu(TObject *ParentMenu) {
  if (Wrapped) Wrapped->FillMenu(ParentMenu);
}

bool TMsgSecurityWrapper::Check(std::unique_ptr<TStringList> &RetSigners,
                                std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult, bool Silent) {
  // With nothing wrapped, the outputs stay untouched.
  return Wrapped && Wrapped->Check(RetSigners, SignatureVerifyResult, Silent);
}

bool TMsgSecurityWrapper::Decrypt(std::unique_ptr<TStringList> &RetSigners,
                                  std::unique_ptr<TSignatureVerifyResult> &SignatureVerifyResult, IStream *OutStream,
                                  bool Silent, TUser *AUser) {
  return Wrapped && Wrapped->Decrypt(RetSigners, SignatureVerifyResult, OutStream, Silent, AUser);
}

PL_HOOK_TABLE(TSecurityFormServices, SecurityFormServices)

PL_HOOK_TABLE(TMessageSecurityServices, MessageSecurityServices)

namespace {

// Runs Command on the first object of the list that offers it. TestOnly asks
// only whether such an object exists (the signature question).
bool ExecSecurityCommandOnList(const TSecurityObjectList &List, TVFSecurityCommand Command, bool TestOnly,
                               bool Silent, TDecryptor *Decryptor) {
  // The first match in list order is the only one tried, even if its command then fails.
  TMailSecurityObject *Obj = nullptr;
  for (const auto &O : List)
    if (O && (O->SecurityCommands() & SecurityCommandBit(Command))) {
      Obj = O.get();
      break;
    }
  if (!Obj) return false;
  switch (Command) {
    case vfscVerify:
      if (!TestOnly) {
        // Outputs start empty and are freed when they go out of scope.
        std::unique_ptr<TStringList> RetSigners;
        std::unique_ptr<TSignatureVerifyResult> VerifyResult;
        return Obj->Check(RetSigners, VerifyResult, Silent);
      }
      // Finding the object already answers the question, so Check is not run.
      return true;
    case vfscImport:
      // The import reports its own failures; the command itself was run.
      Obj->ImportKey();
      return true;
    case vfscDecrypt:
    case vfscDecryptToMsgBase:
      // The decryptor's answer is the result; without one the command counts as run.
      if (Decryptor) return Decryptor->Decrypt(Obj);
      return true;
    default:
      return true;
  }
}

}  // namespace

// A given Part is searched alone and Content is ignored. Otherwise false from one part, whether
// from no match or from a failed command, lets the search go on to the next.
bool TTreeDataContainer::ExecSecurityCommand(TAttach *Part, TTreeDataContainer *Content, TVFSecurityCommand Command,
                                             bool Silent, TDecryptor *Decryptor) {
  bool TestOnly = false;
  // No object offers vfscHasSignature itself, so without this change no list would ever match.
  if (Command == vfscHasSignature) {
    Command = vfscVerify;
    TestOnly = true;
  }
  if (Part) return ExecSecurityCommandOnList(Part->SecurityData, Command, TestOnly, Silent, Decryptor);
  if (!Content) return false;
  for (int i = 0; i < Content->PartCount(); ++i)
    if (TAttach *P = Content->GetPart(i))
      if (ExecSecurityCommandOnList(P->SecurityData, Command, TestOnly, Silent, Decryptor)) return true;
  return ExecSecurityCommandOnList(Content->SecurityData, Command, TestOnly, Silent, Decryptor);
}
