/*
 * Shows an attached message in a frame of its own inside the outer view frame. Activate makes the
 * nested frame once, LoadContent parses the part and loads it there, and DestroyCtl saves the
 * header settings and frees the frame. Commands of the nested frame and replies passed on by the
 * outer one meet in ProcessFrameCommand, which handles them here, hands them to the outer frame's
 * handler or panel, or fills an editor from the part parsed anew. eMsg is null before Activate
 * succeeds and after DestroyCtl, so methods test it before use.
 */
#include "viewer/frame/in_viewer.h"

#include "filters/msgactions/msg_window_hooks.h"
#include "foundation/files_paths.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/message_helpers.h"
#include "platform/utf.h"
#include "viewer/print/msg_printer.h"

namespace {

// The header settings of an attached message's frame.
constexpr int kInViewerHdrTag = 3;

// The reply options of the frame's commands.
constexpr TMsgEditOptions kQuotes = MeoBit(meoQuotes), kAll = MeoBit(meoReplyAll),
                          kSelection = MeoBit(meoReplySelection), kSender = MeoBit(meoReplySender);

}  // namespace

TMsgInViewer::TMsgInViewer(TPartViewerFrame *AFrame) : TMsgPartViewer(AFrame) {
  PrintContent = [](TMsgContent *C, std::uint8_t Options, std::int32_t Tab, bool Kludges, const std::u16string &Sel,
                    std::int32_t Profile, std::int32_t Group) {
    viewer::PrintMsgContent(C, Options, Tab, Kludges, Sel, Profile, {}, {}, Group);
  };
}

TMsgInViewer::~TMsgInViewer() { TMsgInViewer::DestroyCtl(); }

// Null when the viewer's frame is not a TMsgViewFrame; user, folder and handler are then missing
// as well, so callers check.
TMsgViewFrame *TMsgInViewer::Outer() { return dynamic_cast<TMsgViewFrame *>(Frame); }
TUser *TMsgInViewer::OuterUser() { return Outer() ? Outer()->User() : nullptr; }
TMailFolder *TMsgInViewer::OuterFolder() { return Outer() ? Outer()->Folder() : nullptr; }

void TMsgInViewer::Activate(TViewParent *ParentCtl) {
  if (eMsg) return;
  auto *Host = dynamic_cast<TNestedFrameHost *>(ParentCtl);
  if (!Host) return;
  eMsg = Host->MakeNestedFrame();
  if (!eMsg) return;
  fHost = Host;
  eMsg->SetVisible(false);
  TMsgViewFrame &F = eMsg->Frame();
  TMsgViewFrame *O = Outer();
  F.Setup(true, -1, O ? O->CmdHandler() : nullptr);
  // The outer frame's list pane adds its collections to the nested frame's,
  // as it does to the outer frame's.
  if (O) F.SetListPane(O->ListPane());
  eMsg->SetMenuCommand([this](int Cmd) { ProcessFrameCommand(Cmd); });
  // Comes after Setup and SetListPane, since the menus are built on the collections of the nested
  // frame and the outer pane.
  eMsg->CollectionsChanged();
  F.LoadHdrData(kInViewerHdrTag);
}

void TMsgInViewer::DestroyCtl() {
  if (eMsg) eMsg->Frame().SaveHdrData(kInViewerHdrTag);
  eMsg.reset();
  fHost = nullptr;
}

bool TMsgInViewer::LoadContent(TAttach &A, std::int64_t &DecodedSize) {
  if (!eMsg) return false;
  std::unique_ptr<TMemoryStream> S = GetContentStream(A);
  // An empty part holds no message to show.
  if (!S || S->GetSize() == 0) return false;
  DecodedSize = S->GetSize();
  TMsgContentLoader L;
  L.User = OuterUser();
  L.Folder = OuterFolder();
  std::unique_ptr<TMsgContent> Loaded = L.LoadFromStream(S.get());
  if (!Loaded) return false;
  Loaded->User = OuterUser();
  Loaded->Folder = OuterFolder();
  // The loaded parts hold copies of their data; the frame takes a use of its own.
  TMsgContent *C = Loaded.release();
  // Keeps the message alive across LoadMessage; dropping this use afterwards leaves the frame as
  // its holder.
  C->IncUse();
  eMsg->Frame().LoadMessage(C);
  C->DecUse();
  // Set last, so a part that fails to load leaves CurAttach as it was. It points to the caller's
  // part and is no copy; later reply, forward and save commands read the data through it.
  CurAttach = &A;
  return true;
}

void TMsgInViewer::ClearContent() {
  if (eMsg) eMsg->Frame().Clear();
}

void TMsgInViewer::IsShown() {
  if (eMsg) eMsg->Frame().PlaceParts();
}

std::u16string TMsgInViewer::_SelectedTextW() { return eMsg ? eMsg->Frame().SelectedTextW() : std::u16string(); }
std::string TMsgInViewer::_SelectedText() { return Utf16ToUtf8(_SelectedTextW()); }

std::u16string TMsgInViewer::LastURLW() {
  TMsgPartViewer *V = eMsg ? eMsg->Frame().CurrentViewer() : nullptr;
  return V ? V->LastURLW() : std::u16string();
}

bool TMsgInViewer::HasTabs() { return eMsg && eMsg->Frame().ViewableParts().size() > 1; }

bool TMsgInViewer::NextTab(bool Reverse) {
  if (!HasTabs()) return false;
  TMsgViewFrame &F = eMsg->Frame();
  // The target is checked first, so tabs do not wrap: with two parts and tab 1 active, going
  // forward gives 2 and returns false, which tells the caller that no inner tab was left.
  const int Target = F.ActivePart() + (Reverse ? -1 : 1);
  if (Target < 0 || Target >= static_cast<int>(F.ViewableParts().size())) return false;
  F.NextTab(Reverse);
  return true;
}

bool TMsgInViewer::HasSelection() { return eMsg && eMsg->Frame().HasSelection(); }

TMsgTextSelection *TMsgInViewer::GetSelection() {
  TMsgPartViewer *V = eMsg ? eMsg->Frame().CurrentViewer() : nullptr;
  return V ? V->GetSelection() : nullptr;
}

void TMsgInViewer::CopyToClipboard() {
  if (eMsg) eMsg->Frame().CopyToClipboard();
}

bool TMsgInViewer::PrintSelf() {
  if (!eMsg || !eMsg->Frame().Content()) return false;
  TMsgViewFrame &F = eMsg->Frame();
  PrintContent(F.Content(), viewer::PrintOption(viewer::pimManual), static_cast<std::int32_t>(F.CurrentPartPos()),
               false, F.SelectedTextW(), -2, 0);
  return false;
}

std::u16string TMsgInViewer::NestedURL() {
  TMsgPartViewer *V = Nested() ? Nested()->CurrentViewer() : nullptr;
  return V ? V->LastURLW() : std::u16string();
}

// Parses the part again, so the editor works on a message separate from the one on screen.
// ProcessFrameCommand gives the use back with DecUse whether or not an editor opens.
TMsgContent *TMsgInViewer::LoadAttached() {
  if (!CurAttach) return nullptr;
  std::unique_ptr<TMemoryStream> S = GetContentStream(*CurAttach);
  if (!S) return nullptr;
  TMsgContentLoader L;
  L.User = OuterUser();
  L.Folder = OuterFolder();
  std::unique_ptr<TMsgContent> M = L.LoadFromStream(S.get());
  if (!M) return nullptr;
  M->User = OuterUser();
  M->Folder = OuterFolder();
  TMsgContent *C = M.release();
  C->IncUse();
  return C;
}

void TMsgInViewer::ProcessFrameCommand(int Cmd) {
  TMsgViewFrame *F = Nested();
  TMsgViewFrame *O = Outer();
  switch (Cmd) {
    // These commands go on to fill an editor below; the other cases finish inside the switch, and
    // unknown numbers do nothing.
    case 0: case 2: case 11: case 100: case 102: case 200: case 202: case 300:
    case 1: case 4: break;
    case 9:
      if (F) F->ScrollContent(vfscSpace);
      return;
    case 10:
      PrintSelf();
      return;
    case 12:
      if (O && O->CmdHandler()) O->CmdHandler()->VFCmdCreateNewMessage(NestedURL());
      return;
    case 5:
      // The attached message goes to the handler as a file of its own.
      if (O && O->CmdHandler() && CurAttach) {
        const std::u16string Name = MakeTempFileName();
        if (Name.empty()) return;
        if (CurAttach->SaveToFileW(Name)) O->CmdHandler()->VFCmdSaveFileAsMessage(Name);
        // The file lives just for the handler's call, so the handler has to read it before
        // returning.
        DeleteTempFile(Name);
      }
      return;
    case 7: case 8: case 21: case 22: case 23: case 24:
      if (fHost) fHost->OwnerMenuCommand(Cmd);
      return;
    default:
      return;
  }
  const bool Forward = Cmd == 1 || Cmd == 4;
  TMsgContent *Msg = LoadAttached();
  if (!Msg) return;
  TUser *U = ChooseAccount(OuterUser(), kChooseOpen | kChooseAsk);
  IMsgEditor *E = MsgEditorHooks().OpenEditor(U, !Forward ? cemReply : Cmd == 1 ? cemForward : cemRedirect);
  if (!E) {
    Msg->DecUse();
    return;
  }
  if (TMailFolder *Fo = OuterFolder()) E->SetOrganisation(Fo);
  if (!Forward) {
    TMsgEditOptions Options = kQuotes;
    std::u16string Address;
    TMsgTextSelection *Sel = nullptr;
    switch (Cmd) {
      case 2: Options |= kAll; break;
      case 11:
        Address = NestedURL();
        if (Address.size() >= 7 && CompareTextW(Address.substr(0, 7), u"MAILTO:") == 0) Address.erase(0, 7);
        break;
      case 100: Options |= kSelection; Sel = F ? F->Selection() : nullptr; break;
      case 102: Options |= kSelection | kAll; Sel = F ? F->Selection() : nullptr; break;
      // Here the selection option is set while Sel stays null; the option also keeps the block
      // below from supplying the shown part's text.
      case 200: Options |= kSelection; break;
      case 202: Options |= kSelection | kAll; break;
      case 300: Options |= kSender; break;
      default: break;
    }
    bool Crypt = false;
    // A reply without the selection option quotes the text on screen when the shown part is marked
    // as decrypted or as a security page. Command 0 on a decrypted part thus gives quotes plus
    // selection and turns encryption on; a security page alone is quoted the same way without
    // encryption.
    if (!(Options & kSelection) && F && eMsg->Visible())
      if (TAttach *P = F->GetActivePart()) {
        const bool Decrypted = P->GetBool(in_viewer_id::DecryptedPart);
        if (Decrypted || P->GetBool(in_viewer_id::SecurityPage)) {
          Sel = F->CurrentText();
          Options |= kSelection;
          Crypt = Decrypted;
        }
      }
    E->ReplyFromContent(Msg, U, OuterFolder(), Address, Sel, u"", Options, u"");
    if (Crypt) E->SetProperty(kEditorEncryptProperty, true);
    // The use that came with Selection or CurrentText is given back once the editor has been
    // handed the text.
    if (Sel) Sel->DecUse();
  } else {
    E->ForwardFromContent(Msg, Cmd == 4 ? MeoBit(meoEditAsNew) : 0);
    // With the account's MIME forwarding on, command 1 also attaches the part's own data as a
    // message/rfc822 file; command 4 adds nothing.
    if (Cmd == 1 && U && U->GetBool(accv::UseMimeForward) && CurAttach) {
      std::unique_ptr<TMemoryStream> Data = GetContentStream(*CurAttach);
      if (Data) {
        auto Part = std::make_unique<TAttachRawStream>(Data.release(), true);
        Part->SetFileNameW(u"1.EML");
        Part->SetAStr(attach_id::ContentType, "message/rfc822");
        Part->SetAStr(8, "MESSAGE");
        Part->SetAStr(9, "RFC822");
        Part->SetBool(attach_id::IsMessagePart, true);
        std::vector<std::unique_ptr<TAttach>> Parts;
        Parts.push_back(std::move(Part));
        E->AddAttachments(std::move(Parts));
      }
    }
  }
  Msg->DecUse();
  E->Show();
}
