/*
 * Carries out the viewer's attachment keywords on a list of attachments, or on part positions,
 * that the caller has put into the action's values. For saving, opening and printing, the action's
 * loop asks its updater for a stream per attachment, writes the attachment into it and hands the
 * stream back, where it is closed and, for opening or printing, the file is launched. The updater
 * reads its settings from the action and stops the loop through Terminate. Resending replaces the
 * list entries by copies and passes these to an editor. Deleting uses no list: it cuts byte ranges
 * out of the stored message and stores the remainder as a new one.
 */
#include "filters/msgactions/attach_actions.h"

#include <algorithm>
#include <cerrno>

#include "config/attach_protection.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/shell_exec.h"
#include "foundation/sys_errors.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/attachment_files.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msglist_changers.h"
#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msglist_holders.h"
#include "model/folder_store.h"
#include "msgformat/message_parser.h"
#include "msgformat/part_items.h"
#include "msgformat/rfc_message.h"

namespace {

constexpr int kMsgSaveAttachmentAs = 12;
constexpr int kMsgCannotOpenFile = 262;
constexpr int kMsgSelectDestination = 1888;
constexpr int kMsgQuarantine = 2275;
constexpr int kMsgNoPrintSystem = 4752;

// The value is an untyped pointer, so whoever sets it must store exactly this vector type.
TAttachPtrList *ListOf(TDataContainer &A) { return static_cast<TAttachPtrList *>(A.GetPtr(attachv::List)); }

// Deletes the vector but not the attachments it points to, which belong to the content; the
// content then loses the one use handed to the action. Both values are cleared, so a second call
// finds nothing to free.
void FreeContentAndList(TDataContainer &A) {
  delete ListOf(A);
  A.SetPtr(attachv::List, nullptr);
  if (auto *C = static_cast<TMsgContent *>(A.GetPtr(attachv::Content))) C->DecUse();
  A.SetPtr(attachv::Content, nullptr);
}

std::u16string DirOf(const std::u16string &Path) {
  std::u16string Dir, Name, Ext;
  SplitFileNameW(Path, Dir, Name, Ext);
  return Dir;
}

// Runs F on the main thread through the updater and waits for it.
void OnMainThread(TSyncTaskUpdater &U, const std::function<void()> &F) {
  // Because the call returns after F has run, callers can let their lambdas capture locals by
  // reference.
  U.SyncExec(nullptr, [&](TObject *) { F(); });
}

}  // namespace

std::u16string AttachmentSaveName(const std::u16string &FileName) {
  std::u16string N = FileName;
  // Slashes are replaced before the name is cut to its last part, which would otherwise drop
  // everything before them. "Report 12/05.pdf" becomes "Report 12-05.pdf" because a digit precedes
  // the slash, while "a/b.txt" becomes "a_b.txt". A slash at the very start becomes "_".
  if (N.find(u':') == std::u16string::npos && N.find(u'/') != std::u16string::npos)
    for (std::size_t i = 0; i < N.size(); ++i)
      if (N[i] == u'/') N[i] = (i > 0 && N[i - 1] >= u'0' && N[i - 1] <= u'9') ? u'-' : u'_';
  return MakeSafeFileName(ExtractSafeFileName(N));
}

std::unique_ptr<TDosStream> CreateNumberedFile(const std::u16string &Dir, const std::u16string &Name) {
  for (int n = 0; n < 1000; ++n) {
    const std::u16string P = n == 0 ? AppendPathW(Dir, Name) : NumberedFileName(Dir, Name, n);
    if (IsExistingFile(P)) continue;
    // Another program can create P after the check above. Opening with foFailExist then fails
    // instead of taking over that file, and the loop goes on to the next number.
    auto S = std::make_unique<TBufStream>(P, foRead | foWrite | foNew | foFailExist | foShareDenyRead,
                                          emAfterCreation, 8192);
    if (S->Status() == 0) return S;
  }
  return nullptr;
}

// ---- TSaveAttachUpdater

TSaveAttachUpdater::TSaveAttachUpdater(TStdMsgProcessAttachAction *AAction) : fAction(AAction) {
  // The values are read once, here, so they must be in the action before its MainAction makes the
  // updater.
  fUser = static_cast<TUser *>(AAction->GetPtr(attachv::Account));
  fFolder = static_cast<TMailFolder *>(AAction->GetPtr(attachv::Folder));
  fOwnerHandle = static_cast<HWND>(AAction->GetDword(mactv::OwnerWindow));
  fSaveMode = AAction->GetBool(attachv::Multiple) ? asmMultipleAttach : asmSingleAttach;
}

// A null result has two meanings for the loop. When the user cancels a dialog, the action is
// terminated and the remaining attachments are dropped; when a file or folder can't be made, just
// this attachment is skipped.
std::unique_ptr<TStream> TSaveAttachUpdater::StreamOfMode(TAttachSaveMode Mode, TAttach *A) {
  const std::u16string Name = AttachmentSaveName(A ? A->GetFileNameW() : std::u16string());
  switch (Mode) {
    case asmSingleAttach: {
      std::u16string Path;
      bool Chosen = false;
      OnMainThread(*this, [&] {
        Chosen = AttachFileServices().SaveFileDialog(fOwnerHandle, GetLngString(kMsgSaveAttachmentAs),
                                                     LastAttachmentDir(), Name, Path) &&
                 !Path.empty();
      });
      if (!Chosen) {
        fAction->Terminate();
        return nullptr;
      }
      SetLastAttachmentDir(DirOf(Path));
      // foAlways also opens an existing file, with its old content. The size is therefore set to 0
      // below, or a shorter attachment would keep the tail of the old file.
      auto S = std::make_unique<TBufStream>(Path, foRead | foWrite | foAlways | foShareDenyRead, emAfterCreation,
                                            8192);
      if (S->Status() != 0) return nullptr;
      if (S->GetSize() > 0) S->SetSize(0);
      return S;
    }
    case asmMultipleAttach: {
      // The folder is asked for once and kept in fSaveDir for the attachments that follow.
      if (fSaveDir.empty()) {
        OnMainThread(*this, [&] {
          fSaveDir = BrowseForFolder(GetLngString(kMsgSelectDestination), LastAttachmentDir(), fOwnerHandle);
        });
        if (fSaveDir.empty()) {
          fAction->Terminate();
          return nullptr;
        }
      }
      SetLastAttachmentDir(fSaveDir);
      return CreateNumberedFile(fSaveDir, Name);
    }
    case asmTmpAttach: {
      const std::u16string Dir = AppendPathW(GetTempDir(), u"pellam");
      if (!ForceDirectoriesLogged(Dir)) return nullptr;
      // Numbering keeps an earlier temporary copy of the same name, which may still be open in a
      // program, from being overwritten.
      return CreateNumberedFile(Dir, Name);
    }
  }
  return nullptr;
}

void TSaveAttachUpdater::TaskRequestStream(TObject *, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  OutStream = StreamOfMode(fSaveMode, dynamic_cast<TAttach *>(AData));
}

void TSaveAttachUpdater::TaskGotStream(TObject *, TObject *, std::unique_ptr<TStream> &OutStream) {
  OutStream.reset();
}

// ---- TShellOpenAttachUpdater

TShellOpenAttachUpdater::TShellOpenAttachUpdater(TStdMsgProcessAttachAction *AAction, const std::u16string &AVerb)
    : TSaveAttachUpdater(AAction), fOpenCmd(AVerb) {}

void TShellOpenAttachUpdater::TaskRequestStream(TObject *, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  auto *A = dynamic_cast<TAttach *>(AData);
  // Cancel is the default. It leaves OutStream empty, so the loop skips this attachment and asks
  // again for the next one.
  int Answer = kOpenAttachCancel;
  OnMainThread(*this, [&] { Answer = ConfirmOpenAttachment(A ? A->GetFileNameW() : std::u16string(), fOwnerHandle); });
  if (Answer == kOpenAttachOpen) {
    OutStream = StreamOfMode(asmTmpAttach, A);
  } else if (Answer == kOpenAttachSave) {
    // Tells TaskGotStream that this file was saved at the user's wish and is to be closed, not
    // opened.
    fInSaveMode = true;
    OutStream = StreamOfMode(fSaveMode, A);
  }
}

void TShellOpenAttachUpdater::TaskGotStream(TObject *, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  if (fInSaveMode) {
    fInSaveMode = false;
    OutStream.reset();
    return;
  }
  auto *A = dynamic_cast<TAttach *>(AData);
  auto *F = dynamic_cast<TDosStream *>(OutStream.get());
  if (!A || !F) {
    OutStream.reset();
    return;
  }
  // The path is copied because F belongs to OutStream and is gone once that is reset.
  const std::u16string Path = F->FileName();
  A->SetTmpFileName(Path);
  bool Passed = true;
  if (AttachFileServices().AVCheckBeforeOpen())
    Passed = AVCheckAttachmentFile(A->GetFileNameW(), Path, kAVEventCheckOpened, fUser, fOwnerHandle);
  // The stream was opened with read sharing denied, so it has to be closed before another program
  // can read the file.
  OutStream.reset();

  bool Opened = false;
  void *Frame = fAction->GetPtr(attachv::ViewFrame);
  OnMainThread(*this, [&] { Opened = MsgViewerHooks().OpenAttachWithOpener(Frame, A); });
  if (Opened) return;
  // For a message in the user's quarantine folder, an attachment that no opener took ends here
  // with a message box and doesn't reach the shell or the printer.
  if (fFolder && fFolder->User && fFolder == fFolder->User->Quarantine) {
    OnMainThread(*this, [&] { ErrorBox(GetLngString(kMsgQuarantine), fOwnerHandle); });
    return;
  }
  if (!Passed) {
    DeleteTempFile(Path);
    return;
  }
  // Read-only keeps the launched program from saving changes into the temporary copy, where the
  // user would easily lose them.
  ChangeFileAttributes(Path, FILE_ATTRIBUTE_READONLY, true);
  std::uint32_t Error = 0;
  bool Ok = true;
  if (fOpenCmd == u"print") {
    // Printing goes to the print system's own command; without it nothing can print.
    Error = PrintAttachmentFile(Path);
    Ok = Error == 0;
    // ENOENT stands for a missing print command and gets its own message; other print errors fall
    // through to the general box at the end.
    if (Error == ENOENT) {
      OnMainThread(*this, [&] { ErrorBox(GetLngString(kMsgNoPrintSystem), fOwnerHandle); });
      return;
    }
  } else {
    // SEE_MASK_FLAG_NO_UI suppresses the system's own error box, so a failure is reported once, by
    // the box below with the code from Error.
    TShellFallback Fallback = [](HWND, const std::u16string &File) { return MsgViewerHooks().OpenMessageFile(File); };
    OnMainThread(*this, [&] {
      Ok = ShellExecuteOrAsk(fOwnerHandle, fOpenCmd, Path, u"", SW_SHOWNORMAL, Fallback, SEE_MASK_FLAG_NO_UI, &Error);
    });
  }
  if (!Ok)
    OnMainThread(*this, [&] {
      ErrorBox(FormatW(GetLngString(kMsgCannotOpenFile), {Path}) + u"\r\r" + GetWin32ErrorText(Error), fOwnerHandle);
    });
}

// ---- the attachment loop

TStdMsgProcessAttachAction::~TStdMsgProcessAttachAction() { FreeContentAndList(*this); }

// Accepts the message without recording it, since the loop works from the attachment list alone.
bool TStdMsgProcessAttachAction::AddFolderIdx(TMailFolder *, std::int32_t, std::int32_t, std::int32_t) { return true; }

// Without a list there is nothing to do, and without an updater each attachment is passed over.
// TaskGotStream is called after a successful write only, so a partly written file is never opened.
void TStdMsgProcessAttachAction::MainAction() {
  TAttachPtrList *L = ListOf(*this);
  if (!L) return;
  if (TTaskUpdater *U = MakeUpdater()) {
    SetUpdater(U);
  }
  for (TAttach *A : *L) {
    if (fStopped || CheckCancelled()) break;
    if (!fUpdater || !A) continue;
    std::unique_ptr<TStream> S;
    fUpdater->TaskRequestStream(this, A, S);
    // fStopped is tested again because the request itself can call Terminate when the user cancels
    // a dialog.
    if (fStopped || !S) continue;
    if (A->WriteToStream(*S))
      fUpdater->TaskGotStream(this, A, S);
    S.reset();
  }
}

// ---- re-sending attachments

namespace {

// Receives the finished list of copies under EditorList and moves them into a new editor on the
// main thread.
class TResendAttachUpdater : public TSyncTaskUpdater {
public:
  explicit TResendAttachUpdater(TStdMsgResendAttachAction *A) : fAction(A) {}
  bool CheckStop() override { return false; }
  void UpdatePtr(TObject *, std::int32_t AIndex, void *AValue) override {
    if (AIndex != attachv::EditorList || !AValue) return;
    auto *L = static_cast<TAttachPtrList *>(AValue);
    auto *U = static_cast<TUser *>(fAction->GetPtr(attachv::Account));
    OnMainThread(*this, [&] {
      IMsgEditor *E = MsgEditorHooks().OpenEditor(U, cemNewMessage);
      std::vector<std::unique_ptr<TAttach>> Parts;
      // Ownership of each copy moves to Parts, or the copy is deleted when no editor could be
      // opened. Each slot is cleared either way, so the list keeps no pointer to an object it no
      // longer owns.
      for (TAttach *&A : *L) {
        if (E) Parts.emplace_back(A);
        else delete A;
        A = nullptr;
      }
      if (!E) return;
      E->SetUser(U);
      E->AddAttachments(std::move(Parts));
      E->Show();
    });
  }
  TStdMsgResendAttachAction *fAction;
};

}  // namespace

TStdMsgResendAttachAction::~TStdMsgResendAttachAction() { FreeContentAndList(*this); }

// The editor takes ownership of what it receives, while the originals belong to the content, so
// each slot is overwritten with a copy before the list is handed over.
void TStdMsgResendAttachAction::MainAction() {
  TAttachPtrList *L = ListOf(*this);
  if (!L) return;
  SetUpdater(new TResendAttachUpdater(this));
  for (TAttach *&A : *L) {
    if (fStopped || CheckCancelled()) {
      // Copies made so far are freed; the originals belong to the content.
      for (TAttach *&C : *L) {
        // Slots are compared by address, not by value. If the third of three attachments is
        // reached when the user cancels, slots one and two hold copies and are freed, and slot
        // three still points to an original.
        if (&C == &A) break;
        delete C;
        C = nullptr;
      }
      return;
    }
    A = A ? A->GetCopy().release() : nullptr;
  }
  UpdatePtr(attachv::EditorList, L);
}

// ---- deleting parts of the stored message

TStdMsgDeleteAttachAction::~TStdMsgDeleteAttachAction() { FreeContentAndList(*this); }

bool TStdMsgDeleteAttachAction::AddMsg(TMailMessage *M) {
  return M && AddFolderIdx(M->Folder, M->BaseIdx, 0, 0);
}

bool TStdMsgDeleteAttachAction::AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t, std::int32_t) {
  // One action handles one message: a second one is refused and the first stays in place.
  if (fFolder || !F) return false;
  fFolder = F;
  fIndex = Idx;
  return true;
}

namespace {

// A run of bytes in the raw message, from Start up to but not including Start + Length.
struct TByteRange {
  std::int64_t Start, Length;
};

// The part at Pos with Size, searched from the part itself, then its sub-parts from the last.
// Allowance receives the bytes before it that go too (the enclosing boundary line).
const TRFCMessagePart *FindPart(const TRFCMessagePart *P, std::int64_t Pos, std::int64_t Size,
                                std::int64_t Allowance, std::int64_t &Found, int Depth) {
  if (!P || Depth > 64) return nullptr;
  // Position and size must both match, so outdated values from the caller find no part and nothing
  // is cut for them.
  if (P->GetPos() == Pos && P->fSize == Size) {
    Found = Allowance;
    return P;
  }
  const std::string B = const_cast<TRFCMessagePart *>(P)->GetItem(part_item::Boundary);
  if (B.empty()) return nullptr;
  for (int i = P->PartCount() - 1; i >= 0; --i)
    if (const TRFCMessagePart *R =
            FindPart(P->GetSubPart(i), Pos, Size, static_cast<std::int64_t>(B.size()) + 4, Found, Depth + 1))
      return R;
  return nullptr;
}

// Cuts [Start, Start + Length) out of the one kept range that holds it; false when none does.
bool CutRange(std::vector<TByteRange> &Kept, std::int64_t Start, std::int64_t Length) {
  const std::int64_t End = Start + Length;
  for (std::size_t i = 0; i < Kept.size(); ++i) {
    const TByteRange R = Kept[i];
    // With {0, 100} kept, cutting 10 bytes at 40 leaves {0, 40} and {50, 50}. A later cut inside
    // 40 to 50 fits neither range and returns false, so a part that already went with its
    // container is not cut twice.
    if (Start < R.Start || End > R.Start + R.Length || Length <= 0) continue;
    std::vector<TByteRange> Parts;
    if (Start > R.Start) Parts.push_back({R.Start, Start - R.Start});
    if (End < R.Start + R.Length) Parts.push_back({End, R.Start + R.Length - End});
    Kept.erase(Kept.begin() + static_cast<std::ptrdiff_t>(i));
    // The pieces go in at the old place, which keeps the ranges in ascending order and the output
    // in message order.
    Kept.insert(Kept.begin() + static_cast<std::ptrdiff_t>(i), Parts.begin(), Parts.end());
    return true;
  }
  return false;
}

}  // namespace

void TStdMsgDeleteAttachAction::MainAction() {
  // Posts the finish on each way out, early returns included. Declared before the session, it is
  // destroyed after it, so the session is already closed when the finish is posted.
  struct TFinish {
    TStdMsgDeleteAttachAction *A;
    ~TFinish() { A->PostFinish(); }
  } finish{this};
  if (!fFolder) return;
  TFolderSession B(fFolder, TSessionKind::Write);
  if (!B) return;
  TMailMessage *NewRec = nullptr;
  std::int32_t NewIdx = -1;
  bool Stored = false;
  {
    std::unique_ptr<TMemoryStream> Raw = B->GetStreamDirect(fIndex);
    std::unique_ptr<TRFCMessage> Msg;
    if (Raw) {
      Raw->SetPosition(0);
      Msg = ParseRFCMessageFromStream(Raw.get());
    }
    if (Raw && Msg && Msg->Structure()) {
      const std::int64_t Size = Raw->GetSize();
      std::vector<TByteRange> Kept{{0, Size}};
      // The positions start at 400100 and the sizes at 410100, which leaves room for exactly 10000
      // entries. A higher count would read sizes as positions.
      const std::int32_t N = std::clamp(GetInt(attachv::DeleteCount), 0, 10000);
      for (std::int32_t i = 0; i < N; ++i) {
        const std::int64_t Pos = GetInt64(attachv::DeletePos + i), PSize = GetInt64(attachv::DeleteSize + i);
        std::int64_t Allowance = 0;
        if (FindPart(Msg->Structure(), Pos, PSize, 0, Allowance, 0))
          CutRange(Kept, Pos - Allowance, PSize + Allowance);
      }
      TMemoryStream Out;
      bool Whole = true;
      for (const TByteRange &R : Kept) {
        // Keeps the copy within the raw buffer. A range outside it leaves Old null, so nothing is
        // stored and the original message stays.
        if (R.Start < 0 || R.Start + R.Length > Size) {
          Whole = false;
          break;
        }
        Out.WriteBuffer(static_cast<const char *>(Raw->Memory()) + R.Start, R.Length);
      }
      TMailMessage *Old = Whole ? B->GetMsgHeader(fIndex, fFolder) : nullptr;
      if (Old) {
        // Holds the header while the message is stored and the old one removed, as its fields are
        // still read after that.
        Old->IncUse();
        Out.SetPosition(0);
        // Copied before storing, so the new message gets the old one's receive time.
        const TFolderEntry E = B->Entry(fIndex);
        const TStoreResult R = B->StoreMsg(&Out, Old->ServerStrUID(), B->GetMsgFlags(fIndex) & ~kFlagMaySplit, E.XLT,
                                           Old->MemoW(), &NewRec, std::string(), E.RcvTimeUnix);
        NewIdx = R.Index;
        if (R.Stored()) {
          // The old message is removed only once the new one is stored; a failed store leaves it
          // as it was.
          B->FreeChainExP(fIndex, false, true, nullptr, false);
          // StoreMsg is given neither colour nor priority, so both are set on the new index and on
          // its record, if there is one.
          const std::uint32_t Colour = Old->xColor();
          const std::uint8_t Prio = B->Entry(fIndex).Priority;
          B->SetMsgColorLocalBase(NewIdx, Colour);
          B->SetMsgPriorityLocalBase(NewIdx, Prio);
          if (NewRec) {
            // This use keeps the record alive past the end of the session, until the broadcast is
            // done.
            NewRec->IncUse();
            NewRec->SetxColor(Colour);
            NewRec->Priority = Prio;
          }
          Stored = true;
        }
        Old->DecUse();
      }
    }
  }
  // The session is ended before the message lists are told, so their handling doesn't run inside
  // this write session.
  B.End();
  if (!Stored) {
    if (NewRec) NewRec->DecUse();
    return;
  }
  if (auto H = GetMsgListHolders(); H && NewRec) H->BroadcastChange(std::make_unique<TReplaceMsgChanger>(NewRec, fIndex));
  if (NewRec) NewRec->DecUse();
}

// The keywords are lookup keys, so a caller's spelling must match them exactly. Open and print
// share one updater class and differ in the verb they pass to it.
void RegisterAttachMsgActions() {
  RegisterMsgAction(u"open.attach", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgOpenAttachAction>(K); });
  RegisterMsgAction(u"save.attach", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgSaveAttachAction>(K); });
  RegisterMsgAction(u"print.attach", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgPrintAttachAction>(K); });
  RegisterMsgAction(u"resend.attach", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgResendAttachAction>(K); });
  RegisterMsgAction(u"delete.attachment", fcidStandard,
                    [](const std::u16string &K) { return std::make_unique<TStdMsgDeleteAttachAction>(K); });
}
