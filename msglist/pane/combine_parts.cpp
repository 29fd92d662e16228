/*
 * Turns a request to combine a split message into one "combine" folder action and passes it to a
 * task thread. The request comes from a link or from the selected row, and either way it is
 * reduced to a Content-ID, a source folder and an expected part count. The matching rows of the
 * pane are then collected and written, as numbers, into the parameter container that travels with
 * the action. The folder picker and the start of the thread go through a replaceable hook table.
 * An error box or a cancelled picker ends the request before any thread is built.
 */
#include "msglist/pane/combine_parts.h"

#include "foundation/container_ops.h"
#include "foundation/data_container.h"
#include "foundation/hook_tables.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/url_containers.h"
#include "msgbase/fld_task_thread.h"
#include "msgbase/folder_actions.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_navigation.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "uidef/model/named_ui_texts.h"

namespace {

// The record item that keeps a partial message's identifier.
constexpr std::int32_t kPartialIdItem = 24;

std::u16string UIText(const char16_t *Name, const char16_t *Default) {
  std::u16string S = GetNamedUIString(Name);
  return S.empty() ? std::u16string(Default) : S;
}

// "hex:hex", the two halves of a folder's identifier.
bool ParseFolderID(const std::u16string &S, std::int64_t &A, std::int64_t &B) {
  // Both halves must be non-empty. "1f:A0" gives 31 and 160, while "1f:", ":A0" and "1:2:3" are
  // refused, the last because the second half still holds a colon.
  const std::size_t Colon = S.find(u':');
  if (Colon == std::u16string::npos || Colon == 0 || Colon + 1 >= S.size()) return false;
  auto Hex = [](std::u16string_view T, std::int64_t &V) {
    // Sixteen hex digits fill 64 bits exactly; a seventeenth would push the top digit out
    // unnoticed.
    if (T.empty() || T.size() > 16) return false;
    std::uint64_t R = 0;
    for (char16_t c : T) {
      int d;
      if (c >= u'0' && c <= u'9') d = c - u'0';
      else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
      else return false;
      R = R * 16 + static_cast<std::uint64_t>(d);
    }
    // Identifiers are signed, so ffffffffffffffff comes out as -1.
    V = static_cast<std::int64_t>(R);
    return true;
  };
  return Hex(std::u16string_view(S).substr(0, Colon), A) && Hex(std::u16string_view(S).substr(Colon + 1), B);
}

TMailFolder *DefaultSelectFolder(TMsgListPane &P, TUser *U, TMailFolder *Preselected, const std::u16string &,
                                 bool &Checked) {
  bool ToClipboard = false;
  Checked = true;
  return MsgListWindowHooks().SelectFolder(P, UIText(u"MsgCombine", u"Combine"), fsoNoVirtual | fsoNoSocialNetwork,
                                           U, Preselected, ToClipboard);
}

}  // namespace

TCIDCollectList::~TCIDCollectList() {
  // Gives back the one use held on each copy; CheckMsg stores no null, so none is tested for here.
  for (TMailMessage *M : Items) M->DecUse();
}

void TCIDCollectList::CheckMsg(TMailMessage *M) {
  // PartialContentID answers with an empty string for ordinary messages, so without the test for
  // an empty ID they would all count as parts.
  if (!M || ID.empty() || PartialContentID(M) != ID) return;
  TMailMessage *C = M->_Copy(true);
  if (C) Items.push_back(C);
}

std::string PartialContentID(TMailMessage *M) {
  if (!M || !M->IsPartial()) return {};
  return M->GetItem(kPartialIdItem);
}

TCombineHooks &CombineHooks() {
  // Built on the first call and never deleted, so the reference stays valid to the end of the
  // process. Later calls don't restore the defaults, which lets a replaced slot stay replaced.
  static auto *table = [] {
    auto *t = new TCombineHooks(hook_tables::RegisteredTable<TCombineHooks>("CombineHooks", &CombineHooks));
    // The unit fills its own slots; tests put others in their place.
    *t = TCombineHooks{DefaultSelectFolder, [](std::unique_ptr<TFldTaskExecThread> T) {
                             ExecuteFldTaskThread(std::move(T));
                           }};
    return t;
  }();
  return *table;
}
PL_REGISTER_HOOK_TABLE(CombineHooks)

void CombineMessage(TMsgListPane &P, TURLContainer *A) {
  TMailFolder *Source = P.CurFolder();
  std::string CID;
  std::int32_t Total = 0;
  if (A) {
    const std::u16string Path = A->GetWStr(urlv::Folder);
    std::int64_t Id1 = 0, Id2 = 0;
    // A path that names no folder leaves Source null and leads to the error box, not back to the
    // current folder. A folder identifier is read only when there is no path, and a malformed one
    // keeps the current folder.
    if (!Path.empty()) Source = P.CurUser() ? P.CurUser()->FindFolder(Path) : nullptr;
    else if (ParseFolderID(A->GetWStr(urlv::FolderID), Id1, Id2))
      Source = RootUser() ? RootUser()->FindFolderByID(false, Id1, Id2) : nullptr;
    CID = Utf16ToUtf8(A->GetWStr(urlv::PartialID));
    // Zero stands for an unknown total: "3" gives 3, while "-2" or text that is no number gives 0.
    if (!ValInt32(TrimW(A->GetWStr(urlv::Parts)), Total) || Total < 0) Total = 0;
  }
  // The link's identifier wins; the selection is asked only when the link has none.
  if (CID.empty()) CID = PartialContentID(P.Messages().GetFirstSelectedMessage(true));
  const HWND Owner = PaneParentHandle(P);
  if (CID.empty()) {
    ErrorBox(UIText(u"MsgCombineNoContent", u"No Content-ID provided for performing the Combine operation"), Owner);
    return;
  }
  if (!Source) {
    ErrorBox(UIText(u"MsgCombineNoFolder", u"Source folder not found"), Owner);
    return;
  }
  TCombineHooks &H = CombineHooks();
  bool DeleteParts = true;
  TMailFolder *Chosen =
      H.SelectFolder ? H.SelectFolder(P, P.CurUser(), Source,
                                      UIText(u"MsgCombineDel", u"Delete messages upon completion"), DeleteParts)
                     : nullptr;
  if (!Chosen) return;
  std::shared_ptr<TFolderActionHandler> Handler = FindFolderActionHandler("combine", Source);
  std::unique_ptr<TFolderAction> Action = Handler ? Handler->CreateAction(Source) : nullptr;
  // Covers both a folder with no handler and a handler that declines to create an action.
  if (!Action) {
    ErrorBox(FormatW(GetLngStringDef(5481, u"The folder \"%s\" cannot combine messages"), {Source->DisplayName()}),
             Owner);
    return;
  }
  auto Params = std::make_unique<TDataContainer>();
  Params->SetAStr(cmbv::ContentID, CID);
  Params->SetWStr(cmbv::SourceFolder, Source->FullNameSearchable());
  Params->SetInt(cmbv::TotalParts, Total);
  Params->SetBool(cmbv::DeleteParts, DeleteParts);
  TCIDCollectList Parts(CID);
  TXTMessages &L = P.Messages();
  // Only rows listed in the pane are looked at, in list order, which also sets the numbering of
  // the parts below.
  for (std::int32_t i = 0; i < L.MessageCount(); ++i) Parts.CheckMsg(L.GetIdxMsg(i));
  // Tells the action how many numbered entries to read; it may be 0.
  Params->SetInt(cmbv::PartsFound, static_cast<std::int32_t>(Parts.Items.size()));
  for (std::size_t i = 0; i < Parts.Items.size(); ++i) {
    const auto I = static_cast<std::int32_t>(i);
    // The third part (I = 2) is stored under 15620002 for its base index and 15630002 for its UID.
    // Only these numbers leave the function, since the copies are released when Parts goes out of
    // scope.
    Params->SetInt(cmbv::PartIndexBase + I, Parts.Items[i]->BaseIdx);
    Params->SetDword(cmbv::PartUIDBase + I, Parts.Items[i]->BaseUID());
  }
  std::vector<std::unique_ptr<TFolderAction>> List;
  List.push_back(std::move(Action));
  // The thread takes over the action and its parameters. With an empty slot nothing runs and both
  // are destroyed on return.
  if (H.Execute) H.Execute(std::make_unique<TFldTaskExecThread>(std::move(List), std::move(Params)));
}
