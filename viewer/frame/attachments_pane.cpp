/*
 * Connects the attachments of the shown message with the list pane, the header button, the menu
 * commands and file drags. Commands enter through HandleCommand, which either changes a view
 * setting or gathers parts and passes them through Process to ProcessAttachments. Setters store
 * their value in the pane and push the result to the controls. A drag runs Prepare, WriteFiles and
 * Finish in that order on one TVFAttachDrag, and the paths that Finish keeps wait there for a
 * later Cleanup.
 */
#include "viewer/frame/attachments_pane.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "foundation/exceptions.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "widgets/drag_drop.h"
#include "model/attachment_files.h"
#include "model/attachments.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

// The value of a part that holds its temporary path while it is dragged.
constexpr std::int32_t kTempPath = 3069;
constexpr int kDragDistance = 10;

// Name, else "stem(1).ext", "stem(2).ext" ... the first not in Taken.
std::u16string NumberedName(const std::u16string &Name, std::set<std::u16string> &Taken) {
  // An empty name gets a fallback, so a path always has a file name after the folder.
  std::u16string N = Name.empty() ? u"FILE.DAT" : Name;
  // The set holds upper-cased names, so names that differ only in case count as duplicates.
  if (Taken.insert(UpperCaseW(N)).second) return N;
  const auto Dot = N.rfind(u'.');
  // Only the last dot splits the name, and a leading dot does not: "a.tar.gz" becomes
  // "a.tar(1).gz" and ".profile" becomes ".profile(1)".
  const std::u16string Stem = Dot == std::u16string::npos || Dot == 0 ? N : N.substr(0, Dot);
  const std::u16string Ext = Dot == std::u16string::npos || Dot == 0 ? u"" : N.substr(Dot);
  for (int i = 1;; ++i) {
    std::u16string C = Stem + u"(" + Utf8ToUtf16(std::to_string(i)) + u")" + Ext;
    // The numbered name is recorded too, so a later part really called "one(1).txt" becomes
    // "one(1)(1).txt".
    if (Taken.insert(UpperCaseW(C)).second) return C;
  }
}

// The file-name part of a name that may hold either separator.
std::u16string LastPart(const std::u16string &Name) {
  // The later of the two separators wins, so "a\b/c.txt" gives "c.txt"; a name that ends in a
  // separator gives an empty string.
  const auto P = Name.find_last_of(u"/\\");
  return P == std::u16string::npos ? Name : Name.substr(P + 1);
}

}  // namespace

// ---- TVFAttachDrag

void TVFAttachDrag::MouseDown(int X, int Y, bool DoubleClick) {
  // -1 in both coordinates means no start point, so after a double click MouseMove refuses until
  // the next single press.
  fStartX = DoubleClick ? -1 : X;
  fStartY = DoubleClick ? -1 : Y;
}

bool TVFAttachDrag::MouseMove(int X, int Y, bool StartOnItem) {
  if (!HasStartPoint() || !StartOnItem) return false;
  // Both axes must stay within the distance to refuse: from (50, 50) a move to (60, 40) is no
  // drag, but (61, 50) is.
  if (std::abs(X - fStartX) <= kDragDistance && std::abs(Y - fStartY) <= kDragDistance) return false;
  // Forgetting the point keeps further moves of the same press from starting a second drag.
  MouseUp();
  return true;
}

// Only reserves names and paths. No content is decoded or written until WriteFiles, so a drag that
// is cancelled early costs just an empty folder.
bool TVFAttachDrag::Prepare(const std::vector<TAttach *> &Parts, TDropFileSource &Source) {
  // Drops what an earlier drag left in these fields. fCleanup is left alone, because its files
  // still wait for deletion.
  fParts.clear();
  fPaths.clear();
  fFolder.clear();
  Source.ClearFiles();
  const std::string Base = GetPrivateTempDir();
  if (Base.empty()) return false;
  std::string Tmpl = Base + (Base.back() == '/' ? "" : "/") + "drag-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  // The folder it makes has mode 0700, open to its owner only.
  std::vector<char> Buf(Tmpl.begin(), Tmpl.end());
  Buf.push_back('\0');
  if (!mkdtemp(Buf.data())) return false;
  fFolder = Buf.data();
  std::set<std::u16string> Taken;
  for (TAttach *A : Parts) {
    if (!A) continue;
    // Folders are cut off before the name is cleaned, so "../two.bin" is written as "two.bin"
    // inside the drag's folder.
    std::u16string Name = SafeAttachmentFileName(LastPart(A->GetFileNameW()));
    Name = NumberedName(Name, Taken);
    const std::string Path = fFolder + "/" + Utf16ToUtf8(Name);
    A->SetWStr(kTempPath, Utf8ToUtf16(Path));
    // fParts[i] belongs to fPaths[i]. Null parts are skipped before either list grows, which keeps
    // the indexes matched.
    fParts.push_back(A);
    fPaths.push_back(Path);
    Source.files.push_back(Utf8ToUtf16(Path));
  }
  return true;
}

// Stops at the first part that fails. Files written before it stay in the folder until Finish
// deals with the folder as a whole.
bool TVFAttachDrag::WriteFiles() {
  for (std::size_t i = 0; i < fParts.size(); ++i) {
    try {
      if (!fParts[i]->SaveToFileW(Utf8ToUtf16(fPaths[i]))) return false;
    } catch (const EAttachSaveCancel &) {
      return false;
    } catch (const EStreamError &) {
      return false;
    }
    chmod(fPaths[i].c_str(), 0600);
  }
  return true;
}

bool TVFAttachDrag::Finish(bool Cancelled) {
  // An empty folder name means that no drag is prepared, so a second Finish is harmless and asks
  // for no cleanup.
  if (fFolder.empty()) return false;
  if (Cancelled) {
    // The overload with an error code reports a failed removal there instead of throwing; the
    // result is ignored.
    std::error_code E;
    std::filesystem::remove_all(fFolder, E);
  } else {
    // Files are queued ahead of their folder, and the trailing "/" is what makes Cleanup remove an
    // entry recursively.
    for (const std::string &P : fPaths) fCleanup.push_back(P);
    fCleanup.push_back(fFolder + "/");
  }
  // The parts are borrowed pointers, so they must stay alive from Prepare until this point.
  for (TAttach *A : fParts) A->SetWStr(kTempPath, u"");
  fParts.clear();
  fPaths.clear();
  fFolder.clear();
  return !Cancelled;
}

void TVFAttachDrag::Cleanup() {
  for (const std::string &Line : fCleanup) {
    std::string P = Line;
    while (!P.empty() && (P.back() == ' ' || P.back() == '\t')) P.pop_back();
    if (P.empty()) continue;
    if (P.back() == '/') {
      P.pop_back();
      // Whatever a drop target left beside our files goes with the folder.
      std::error_code E;
      std::filesystem::remove_all(P, E);
    } else {
      // The result is ignored, since a drop target may already have moved the file away.
      unlink(P.c_str());
    }
  }
  // Entries go even when their deletion failed; nothing is tried twice.
  fCleanup.clear();
}

// ---- the default action's name

std::u16string DefaultAttachActionName(TVFAttachCommand Cmd) {
  // Not reversible for every command: vfacDelete gives "print", which reads back as vfacPrint.
  switch (Cmd) {
    case vfacOpen: return u"open";
    case vfacSave: return u"save";
    case vfacResend: return u"AttachSendTo";
    default: return u"print";
  }
}

// The match is exact, including case. Callers take vfacNone as "ignore this value".
TVFAttachCommand DefaultAttachActionCommand(const std::u16string &Name) {
  if (Name == u"open") return vfacOpen;
  if (Name == u"save") return vfacSave;
  if (Name == u"print") return vfacPrint;
  if (Name == u"AttachSendTo") return vfacResend;
  return vfacNone;
}

// ---- TVFAttachPane

TVFAttachPane::TVFAttachPane() {
  // Static because the default callback returns a reference, which must stay valid after the call.
  static const std::vector<TAttach *> kNone;
  Attachments = []() -> const std::vector<TAttach *> & { return kNone; };
  Context = [] { return TVFAttachContext(); };
  // These commands need attachments or a selection, so they start hidden. A command missing from
  // the map counts as visible.
  for (const char16_t *C : {u"CurAttachAction", u"SaveAllAttachments", u"SaveAllAttachmentsTo", u"DelCurAttachAction",
                            u"SaveSelectedAttachmentsTo"})
    fMenuVisible[C] = false;
  for (const char16_t *C : {u"AttachedObjectsOpen", u"AttachedObjectsPrint", u"AttachedObjectsDelete"})
    fMenuVisible[C] = true;
  // Hidden from the start because vfacSave is the initial default command.
  fMenuVisible[u"AttachedObjectsSave"] = false;
}

void TVFAttachPane::MenusChanged() {
  fControls->MenusChanged();
  if (OnMenusChanged) OnMenusChanged();
}

// Must run after any change of mode, side, size or attachment list. With vfamAlwaysHide both
// visibility conditions are false.
void TVFAttachPane::Layout() {
  const bool Has = !Attachments().empty();
  fControls->PlacePane(fAttachAlign, fAttachWidth);
  fControls->SetPaneVisible(Has && fAttachMode == vfamAsPane);
  fControls->SetButtonVisible(Has && fAttachMode == vfamAsButton);
}

bool TVFAttachPane::ButtonVisible() { return fAttachMode == vfamAsButton && !Attachments().empty(); }
bool TVFAttachPane::PaneVisible() { return fAttachMode == vfamAsPane && !Attachments().empty(); }

void TVFAttachPane::SetAttachMode(TVFAttachPaneMode V) {
  fAttachMode = V;
  Layout();
  MenusChanged();
}

void TVFAttachPane::SetAttachAlign(TVFAttachAlign V) {
  fAttachAlign = V;
  Layout();
  MenusChanged();
}

// The menus are not told, because none of their values depends on the size.
void TVFAttachPane::SetAttachWidth(int V) {
  fAttachWidth = V;
  Layout();
}

void TVFAttachPane::SetAttachSmallImages(bool V) {
  fAttachSmallImages = V;
  fControls->SetSmallImages(V);
  MenusChanged();
}

void TVFAttachPane::SetDefaultAttachCommand(TVFAttachCommand V) {
  fDefaultAttAction = V;
  UpdateMenus();
}

void TVFAttachPane::DisableAttDeletion() {
  fDisableDelAtt = true;
  UpdateMenus();
}

// Derives visibility from the attachments, the default command and the deletion ban.
// "SaveSelectedAttachmentsTo" is left out, since it follows the selection instead.
void TVFAttachPane::UpdateMenus() {
  const bool Has = !Attachments().empty();
  fMenuVisible[u"CurAttachAction"] = Has;
  fMenuVisible[u"SaveAllAttachments"] = Has;
  fMenuVisible[u"SaveAllAttachmentsTo"] = Has;
  fMenuVisible[u"DelCurAttachAction"] = Has && !fDisableDelAtt;
  fMenuVisible[u"AttachedObjectsDelete"] = !fDisableDelAtt;
  // The default command is offered by the attachment's own item.
  fMenuVisible[u"AttachedObjectsOpen"] = fDefaultAttAction != vfacOpen;
  fMenuVisible[u"AttachedObjectsSave"] = fDefaultAttAction != vfacSave;
  fMenuVisible[u"AttachedObjectsPrint"] = fDefaultAttAction != vfacPrint;
  MenusChanged();
}

void TVFAttachPane::FillAttachments() {
  const std::vector<TAttach *> &L = Attachments();
  std::vector<std::pair<std::u16string, int>> Items;
  // Row i of the list is entry i of Attachments(). The selection and CommandOnIndex rely on that
  // match, so nothing may be skipped or sorted here.
  for (TAttach *A : L) Items.emplace_back(A->GetDisplayNameW(), A->GetIconIndex());
  fControls->FillList({});
  if (L.empty()) {
    fControls->SetButtonVisible(false);
    if (fAttachMode == vfamAsPane) fControls->SetPaneVisible(false);
  } else {
    Layout();
    fControls->FillList(Items);
  }
  // Hidden until SelectionChanged reports more than one selected row in the new list.
  fMenuVisible[u"SaveSelectedAttachmentsTo"] = false;
  UpdateMenus();
}

std::vector<TAttach *> *TVFAttachPane::GetSelAttachments(bool All) {
  const std::vector<TAttach *> &L = Attachments();
  // The new vector holds copies of the pointers; the parts themselves still belong to the message
  // side.
  auto *R = new std::vector<TAttach *>;
  if (All) {
    *R = L;
    return R;
  }
  // Rows beyond the current attachments are dropped, so the result can be shorter than the
  // selection.
  for (int i : fControls->SelectedItems())
    if (i >= 0 && i < static_cast<int>(L.size())) R->push_back(L[i]);
  return R;
}

bool TVFAttachPane::Process(std::vector<TAttach *> *L, TVFAttachCommand Cmd, bool DoFreeList) {
  TVFAttachContext Ctx = Context();
  // Overrides whatever Context supplied, so the pane's own ban decides.
  Ctx.DeletionAllowed = !fDisableDelAtt;
  return ProcessAttachments(Ctx, L, Cmd, DoFreeList);
}

void TVFAttachPane::CommandOnIndex(int Index, TVFAttachCommand Cmd) {
  const std::vector<TAttach *> &L = Attachments();
  if (Index < 0 || Index >= static_cast<int>(L.size())) return;
  if (Cmd == vfacDefaultAction) Cmd = fDefaultAttAction;
  Process(new std::vector<TAttach *>{L[Index]}, Cmd, true);
}

void TVFAttachPane::SelectionChanged() {
  const bool Many = fControls->SelectedItems().size() > 1;
  // Without a change of visibility the menus are not told, which spares a refresh on each click.
  if (fMenuVisible[u"SaveSelectedAttachmentsTo"] == Many) return;
  fMenuVisible[u"SaveSelectedAttachmentsTo"] = Many;
  MenusChanged();
}

void TVFAttachPane::ListEntered() {
  if (fControls->SelectedItems().empty() && !Attachments().empty()) fControls->SelectItem(0);
}

int TVFAttachPane::DragOut(TDropFileSource &Source) {
  // This list is not handed to Process, so it is freed here; Prepare copies the pointers it needs.
  std::unique_ptr<std::vector<TAttach *>> L(GetSelAttachments(false));
  if (L->empty()) return drCancel;
  if (!Drag.Prepare(*L, Source)) return drCancel;
  Source.Dragtypes = DragTypeBit(dtCopy);
  // The source gets the large icons; one attachment drags with its own icon.
  const std::vector<int> Rows = fControls->SelectedItems();
  Source.SetImages(fControls->DragImages());
  // Both counts must be one. With rows {1, 9} and three attachments there is one part but two
  // rows, and Rows.front() need not be its row.
  Source.SetShowImage(L->size() == 1 && Rows.size() == 1);
  if (L->size() == 1 && Rows.size() == 1)
    Source.SetImageIndex(fControls->DragImageIndex(Rows.front(), std::max(0, L->front()->GetIconIndex())));
  Source.OnDrop = [this](TDropSource *, TDragType, bool &ContinueDrop) { ContinueDrop = Drag.WriteFiles(); };
  const TDragResult R = Source.Execute();
  // Source belongs to the caller and may outlive the pane that the handler captured.
  Source.OnDrop = nullptr;
  // These three results remove the folder at once. After any other result the target may still be
  // reading, so the files stay for kCleanupDelayMs.
  if (Drag.Finish(R == drCancel || R == drOutMemory || R == drUnknown)) StartCleanupTimer(kCleanupDelayMs);
  return R;
}

bool TVFAttachPane::MenuVisible(const std::u16string &Cmd) const {
  auto It = fMenuVisible.find(Cmd);
  return It == fMenuVisible.end() || It->second;
}

std::u16string TVFAttachPane::MenuValue(const std::u16string &Cmd) const {
  if (Cmd == u"AttachViewMode")
    return fAttachMode == vfamAsPane ? u"pane" : fAttachMode == vfamAsButton ? u"button" : u"hide";
  if (Cmd == u"AttachPaneViewMode") return fAttachSmallImages ? u"1" : u"0";
  if (Cmd == u"AttachPaneViewPlace") {
    // The menu numbers do not follow the enum: vfaBottom is 3 there but "1" here. kPlaces in
    // HandleCommand is the inverse and must change along with this.
    switch (fAttachAlign) {
      case vfaLeft: return u"0";
      case vfaBottom: return u"1";
      case vfaRight: return u"2";
      case vfaTop: return u"3";
    }
  }
  if (Cmd == u"DefaultAttachAction") return DefaultAttachActionName(fDefaultAttAction);
  return {};
}

// True means that the command was recognised, even when its value was unusable and nothing
// happened.
bool TVFAttachPane::HandleCommand(const std::u16string &Cmd, const std::u16string &Value) {
  auto IndexOf = [&] {
    try {
      // stoi throws on empty, non-numeric and overflowing text, and -1 then fails the range checks
      // of the callers. Text after a number is ignored, so "3x" gives 3.
      return std::stoi(Utf16ToUtf8(Value));
    } catch (const std::exception &) {
      return -1;
    }
  };
  if (Cmd == u"CurAttachAction") {
    // "delete" is handled apart because it cannot be a default action and
    // DefaultAttachActionCommand does not know it.
    TVFAttachCommand C = Value == u"delete" ? vfacDelete : DefaultAttachActionCommand(Value);
    if (C != vfacNone) Process(GetSelAttachments(false), C, true);
  } else if (Cmd == u"DelCurAttachAction") {
    Process(GetSelAttachments(false), vfacDelete, true);
  } else if (Cmd == u"SelectAllAttachments") {
    fControls->SelectAllItems();
    SelectionChanged();
  } else if (Cmd == u"SaveAllAttachments") {
    Process(GetSelAttachments(true), vfacSave, true);
  } else if (Cmd == u"SaveAllAttachmentsTo") {
    Process(GetSelAttachments(true), vfacSaveToDir, true);
  } else if (Cmd == u"SaveSelectedAttachmentsTo") {
    Process(GetSelAttachments(false), vfacSaveToDir, true);
  } else if (Cmd == u"AttachViewMode") {
    if (Value == u"pane") SetAttachMode(vfamAsPane);
    else if (Value == u"button") SetAttachMode(vfamAsButton);
    else if (Value == u"hide") SetAttachMode(vfamAlwaysHide);
  } else if (Cmd == u"AttachPaneViewMode") {
    if (Value == u"0" || Value == u"1") SetAttachSmallImages(Value == u"1");
  } else if (Cmd == u"AttachPaneViewPlace") {
    static const TVFAttachAlign kPlaces[] = {vfaLeft, vfaBottom, vfaRight, vfaTop};
    const int P = IndexOf();
    if (P >= 0 && P <= 3) SetAttachAlign(kPlaces[P]);
  } else if (Cmd == u"DefaultAttachAction") {
    TVFAttachCommand C = DefaultAttachActionCommand(Value);
    if (C != vfacNone) SetDefaultAttachCommand(C);
  } else if (Cmd == u"AttachedObjects") {
    CommandOnIndex(IndexOf(), vfacDefaultAction);
  } else if (Cmd == u"AttachedObjectsOpen") {
    CommandOnIndex(IndexOf(), vfacOpen);
  } else if (Cmd == u"AttachedObjectsSave") {
    CommandOnIndex(IndexOf(), vfacSave);
  } else if (Cmd == u"AttachedObjectsPrint") {
    CommandOnIndex(IndexOf(), vfacPrint);
  } else if (Cmd == u"AttachedObjectsDelete") {
    CommandOnIndex(IndexOf(), vfacDelete);
  } else {
    return false;
  }
  return true;
}
