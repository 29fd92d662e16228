/*
 * Chooses one of the viewer's own openers for an attachment by MIME type hash or file extension,
 * then runs it. FindAttachOpener only picks the kind; OpenAttachWithOpener acts on it through the
 * AttachOpenerHooks table and turns exceptions into a message box. For messages,
 * OpenPartsAsMessages or OpenMessageFileInTemp gathers raw bytes, and StoreAndShowMessages commits
 * them to a temporary folder before asking for a window. Pictures are copied into a
 * TVFPictureContent for the viewer to step through. A static object at the end connects the entry
 * points to the message viewer's hooks.
 */
#include "viewer/parts/attach_openers.h"

#include <algorithm>

#include "config/workplace_settings.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/folder_classes.h"
#include "model/folder_store.h"
#include "msgformat/header_names.h"
#include "msgformat/rfc_message.h"

PL_HOOK_TABLE(TAttachOpenerHooks, AttachOpenerHooks)

// ---- TContentAccess

std::u16string TContentAccess::GetItemName(int Index) {
  return FormatW(u"%d / %d", {Index < 0 ? GetItemIndex() : Index, Count()});
}

int TContentAccess::NextItem() {
  int N = Count();
  int I = GetItemIndex() + 1;
  if (I >= N) I = 0;
  SetItemIndex(I);
  return GetItemIndex();
}

int TContentAccess::PrevItem() {
  int I = GetItemIndex();
  I = I < 1 ? Count() - 1 : I - 1;
  SetItemIndex(std::max(I, 0));
  return GetItemIndex();
}

// ---- the tests of the openers

namespace {

// The result keeps its dot: "a.b/mail.eml" gives ".EML", while "a.b/mail" gives an empty string
// because the last slash lies after the last dot. Only a to z are upcased, so the result does not
// depend on a locale.
std::u16string UpperExt(TAttach &A) {
  std::u16string N = A.GetFileNameW();
  std::size_t Dot = N.find_last_of(u'.');
  std::size_t Slash = N.find_last_of(u"/\\");
  if (Dot == std::u16string::npos || (Slash != std::u16string::npos && Slash > Dot)) return {};
  std::u16string E = N.substr(Dot);
  for (char16_t &C : E)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - u'a' + u'A');
  return E;
}

bool TypeIs(TAttach &A, std::uint32_t Major, std::uint32_t Minor) {
  return A.GetDword(attach_id::TypeHash) == Major && A.GetDword(attach_id::SubTypeHash) == Minor;
}

// Accepts the subtype under either major type, so text/x-vcard and application/vcard both pass. An
// omitted Sub2 is skipped, not hashed.
bool TextOrApp(TAttach &A, std::string_view Sub1, std::string_view Sub2 = {}) {
  std::uint32_t T = A.GetDword(attach_id::TypeHash);
  if (T != mime_hash::TEXT && T != mime_hash::APPLICATION) return false;
  std::uint32_t S = A.GetDword(attach_id::SubTypeHash);
  return S == HeaderNameHash(Sub1) || (!Sub2.empty() && S == HeaderNameHash(Sub2));
}

bool CanOpenMessage(TAttach &A) {
  if (TypeIs(A, mime_hash::MESSAGE, mime_hash::RFC822)) return true;
  std::u16string E = UpperExt(A);
  return E == u".MSG" || E == u".EML";
}

bool IsPictureExt(const std::u16string &E) { return E == u".JPG" || E == u".JPEG" || E == u".PNG" || E == u".GIF"; }

}  // namespace

// The order settles parts that fit several tests: a message/rfc822 part named "card.vcf" is
// vfoMessage. Pictures are judged by extension alone, so an image/png part named "scan.dat" gets
// vfoNone.
TVFOpenerKind FindAttachOpener(IVFOpenerFrame *, TAttach *A) {
  if (!A) return vfoNone;
  if (CanOpenMessage(*A)) return vfoMessage;
  std::u16string E = UpperExt(*A);
  if (TextOrApp(*A, "VCARD", "X-VCARD") || E == u".VCF") return vfoVCard;
  if (TextOrApp(*A, "CARDFILE") || E == u".SBF") return vfoCardFile;
  if (!WorkplaceSettings().ExternalImageViewer && IsPictureExt(E)) return vfoJpeg;
  return vfoNone;
}

// ---- the message opener

namespace {

struct TPendingMsg {
  std::string Bytes;
  std::uint32_t XLT = 0;
  bool IsA = false;
};

// Stores the messages in a new temporary folder of the account and opens a
// message-list window on it at A's message (or the last one); false when
// nothing was stored.
bool StoreAndShowMessages(TUser *U, TMailFolder *F, std::uint32_t Date, std::vector<TPendingMsg> Msgs) {
  if (!U || Msgs.empty()) return false;
  TTmpMailFolder *T = TTmpMailFolder::CreateW(U, F ? F->MasterFolder() : nullptr, u"", u"");
  if (!T) return false;
  T->RegisterUse();
  std::int32_t Last = -1, AIndex = -1;
  {
    // The inner block ends the write session before the window hook runs, since the hook may open
    // the folder itself.
    TFolderSession MB(T, TSessionKind::Write, true);
    if (MB) {
      for (TPendingMsg &M : Msgs) {
        TMemoryStream S(std::move(M.Bytes));
        const TStoreResult R = MB->StoreMsg(&S, {}, 2, M.XLT, u"", nullptr, {}, Date);
        if (!R.Stored()) continue;
        Last = R.Index;
        if (M.IsA) AIndex = R.Index;
      }
      // The window reads the folder at once: the stored messages must be on the disk first.
      if (Last >= 0 && !MB->Commit()) Last = -1;
    }
  }
  if (Last < 0) {
    T->UnregisterUse();
    return false;
  }
  // From here the answer is true even if the hook refuses the folder: it tells that messages were
  // stored, not that a window kept them.
  if (!AttachOpenerHooks().OpenMsgListViewerForMessage(T, AIndex >= 0 ? AIndex : Last)) {
    // No window took the folder: it goes with its last use.
    T->UnregisterUse();
  }
  return true;
}

}  // namespace

bool OpenPartsAsMessages(IVFOpenerFrame *Frame, TAttach *A, bool Forced) {
  TUser *U = Frame ? Frame->User() : nullptr;
  if (!U) return false;
  TMailFolder *F = Frame->Folder() ? Frame->Folder() : U->Inbox;
  TMsgContent *C = Frame->Content();
  std::vector<TAttach *> Parts;
  if (C)
    for (int I = 0; I < C->PartCount(); ++I) Parts.push_back(C->GetPart(I));
  if (Parts.empty() && A) Parts.push_back(A);
  std::uint32_t Date = 0;
  if (C && C->GetFloat(content_id::LoadTime) > 0) Date = LocalDateTimeToUnix(C->GetFloat(content_id::LoadTime));
  std::vector<TPendingMsg> Msgs;
  for (TAttach *P : Parts) {
    if (!P) continue;
    // Forced lets A through whatever its type and name, but no other part. A is recognised by
    // pointer, so it must be one of the content's own parts for the window to open at it.
    if (!((Forced && P == A) || CanOpenMessage(*P))) continue;
    // The part's bytes go to the base through memory: no file named after
    // the message is ever written.
    TMemoryStream S;
    if (!P->WriteToStream(S)) continue;
    Msgs.push_back({S.DataString(), P->GetDword(attach_id::XTableIndex), P == A});
  }
  return StoreAndShowMessages(U, F, Date, std::move(Msgs));
}

bool OpenMessageFileInTemp(const std::u16string &File) {
  std::unique_ptr<TDosStream> S = TDosStream::CreateW(File, foRead | foShareAllowRead, emAfterCreation);
  if (!S || S->Status() < 0) return false;
  if (!(AnalyzeTextStream(*S, 1000) & atsHeaderLines)) return false;
  // The header test has read from the stream, so the copy must start again at the first byte.
  S->SetPosition(0);
  TPendingMsg M;
  M.IsA = true;
  char Buf[16384];
  std::int64_t N;
  while ((N = S->Read(Buf, sizeof Buf)) > 0) M.Bytes.append(Buf, static_cast<std::size_t>(N));
  TUser *U = RootUser();
  std::vector<TPendingMsg> Msgs;
  Msgs.push_back(std::move(M));
  return StoreAndShowMessages(U, U ? U->Inbox : nullptr, 0, std::move(Msgs));
}

bool OpenAttachWithOpener(IVFOpenerFrame *Frame, TAttach *A) {
  HWND Owner = Frame ? Frame->OwnerWindow() : 0;
  try {
    switch (FindAttachOpener(Frame, A)) {
      // The result is dropped: a part of this kind counts as taken even when nothing could be
      // stored, as for a frame without an account.
      case vfoMessage: OpenPartsAsMessages(Frame, A, false); return true;
      case vfoVCard: {
        std::u16string Tmp = A->SaveTempW();
        if (Tmp.empty()) throw Exception(u"The attachment could not be saved to a temporary file.");
        AttachOpenerHooks().ImportVCardFile(Tmp, 1, Owner);
        A->DeleteTempFileW(Tmp);
        return true;
      }
      case vfoCardFile: AttachOpenerHooks().OpenCardFileForm(*A, Owner); return true;
      case vfoJpeg:
        AttachOpenerHooks().ShowPictureViewer(std::make_unique<TVFPictureContent>(Frame, A), false);
        return true;
      case vfoNone: return false;
    }
  } catch (const EAbort &) {
    return false;
  } catch (const Exception &E) {
    if (!E.Message().empty()) ErrorBox(E.Message(), Owner);
  } catch (const std::exception &E) {
    ErrorBox(DecodeUtf8OrAnsi(E.what()), Owner);
  }
  return false;
}

// The file serves only as the test for header lines. The stored bytes come from A, and the call is
// forced because A's type and name need not mark it as a message.
bool OpenFileAsMessage(IVFOpenerFrame *Frame, TAttach *A, const std::u16string &FileName) {
  std::unique_ptr<TDosStream> S = TDosStream::CreateW(FileName, foRead | foShareAllowRead, emAfterCreation);
  if (!S || S->Status() < 0) return false;
  if (!(AnalyzeTextStream(*S, 1000) & atsHeaderLines)) return false;
  S.reset();
  return OpenPartsAsMessages(Frame, A, true);
}

// ---- the pictures of a message

TVFPictureContent::TVFPictureContent(IVFOpenerFrame *AFrame, TAttach *A) {
  fUser = AFrame ? AFrame->User() : nullptr;
  TMsgContent *C = AFrame ? AFrame->Content() : nullptr;
  std::vector<TAttach *> Parts;
  if (C)
    for (int I = 0; I < C->PartCount(); ++I) Parts.push_back(C->GetPart(I));
  if (Parts.empty() && A) Parts.push_back(A);
  for (TAttach *P : Parts) {
    if (!P || !IsPictureExt(UpperExt(*P))) continue;
    std::unique_ptr<TAttach> Copy = P->GetCopy();
    if (!Copy) continue;
    // The size before the push is the index the copy will get. With p1.png, doc.pdf and p2.GIF,
    // opened on p2.GIF, the pdf is skipped, one item is present and fIndex becomes 1. If A is not
    // copied, fIndex stays 0.
    if (P == A) fIndex = static_cast<int>(fItems.size());
    fItems.push_back(std::move(Copy));
  }
}

// Defined here because the header only forward-declares TAttach, and destroying the unique_ptr
// items needs the complete type.
TVFPictureContent::~TVFPictureContent() = default;

// With three items, -1 gives 2, and 3 or 4 gives 0. With no items fIndex is still set to 0, so
// code that uses it must check it against Count() first.
void TVFPictureContent::SetItemIndex(int Value) {
  if (Value < 0) Value = Count() - 1;
  fIndex = Value >= Count() ? 0 : std::max(Value, 0);
}

// A stream created here belongs to the caller. Without a current item nothing is written and the
// stream is returned as it is.
TStream *TVFPictureContent::GetCurrentStream(TStream *S) {
  if (!S) S = new TMemoryStream();
  if (fIndex >= 0 && fIndex < Count()) fItems[static_cast<std::size_t>(fIndex)]->WriteToStream(*S);
  return S;
}

std::u16string TVFPictureContent::GetItemName(int Index) {
  if (Index < 0) Index = fIndex;
  if (Index < 0 || Index >= Count()) return {};
  return fItems[static_cast<std::size_t>(Index)]->GetDisplayNameW();
}

void TVFPictureContent::SaveCurrentStream(HWND AOwner) {
  if (fIndex < 0 || fIndex >= Count()) return;
  fItems[static_cast<std::size_t>(fIndex)]->SaveW(AOwner, fUser ? fUser : RootUser(), u"");
}

// ---- the attachment actions reach the openers

namespace {

// The attachment actions reach the openers wherever this folder is linked;
// the hooks are plain assignments, made while the program's statics are.
struct TAttachOpenersWiring {
  TAttachOpenersWiring();
};

TAttachOpenersWiring::TAttachOpenersWiring() {
  TMsgViewerHooks &H = MsgViewerHooks();
  H.OpenAttachWithOpener = [](void *Frame, TAttach *A) {
    // FrameOf is looked up at each call, so its owner may fill it after this static constructor
    // has run.
    return OpenAttachWithOpener(AttachOpenerHooks().FrameOf(Frame), A);
  };
  // A file the system has no program for, opened from an attachment or a
  // download: shown as a message when it starts with header lines.
  H.OpenMessageFile = OpenMessageFileInTemp;
}

TAttachOpenersWiring gAttachOpenersWiring;

}  // namespace
