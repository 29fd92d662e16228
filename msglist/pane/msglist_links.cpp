#include "msglist/pane/msglist_links.h"

#include <memory>

#include "foundation/charsets.h"
#include "foundation/container_ops.h"
#include "foundation/hook_tables.h"
#include "foundation/links.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/shell_exec.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msgbase_wrappers.h"
#include "model/url_containers.h"
#include "msgformat/message_ids.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/combine_parts.h"
#include "msglist/pane/msglist_compose.h"
#include "msglist/pane/msglist_navigation.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"

namespace {

std::u16string Upper(std::u16string_view S) { return UpperCaseW(S); }

// The listed message whose identifier is Id ("<...>"), compared without regard to case.
TMailMessage *FindListedMessage(TMsgListPane &P, const std::string &Id) {
  const std::u16string Want = Upper(Utf8ToUtf16(Id));
  TXTMessages &L = P.Messages();
  for (std::int32_t i = 0; i < L.MessageCount(); ++i)
    if (TMailMessage *M = L.GetIdxMsg(i); M && Upper(Utf8ToUtf16(M->ID())) == Want) return M;
  return nullptr;
}

void OpenListedMessage(TMsgListPane &P, const std::string &Id) {
  if (TMailMessage *M = FindListedMessage(P, Id)) MsgListWindowHooks().OpenListViewerForMessage(M);
}

class TBusy {
public:
  TBusy() : fBoxes(GetMessageBoxPresenter()) {
    if (fBoxes) fBoxes->SetBusyCursor(true);
  }
  ~TBusy() {
    if (fBoxes) fBoxes->SetBusyCursor(false);
  }

private:
  std::shared_ptr<TMessageBoxPresenter> fBoxes;
};

std::string Bracketed(std::string Id) {
  Id = TrimA(Id);
  if (!Id.empty() && Id.front() == '<') Id.erase(0, 1);
  if (!Id.empty() && Id.back() == '>') Id.pop_back();
  return "<" + Id + ">";
}

// A message link: the folder by path (the root account, then the current
// account for a path that names no account, else the current folder), the
// message by base UID or identifier; a folder of a locked account opens only
// once the user gave its password. Not found: the listed messages.
void OpenMsgIdLink(TMsgListPane &P, const std::u16string &Url) {
  std::unique_ptr<TURLContainer> U = CreateURLContainer(Url);
  const std::u16string Path = U->GetWStr(urlv::Folder);
  const std::string Id = Bracketed(Utf16ToUtf8(U->GetWStr(urlv::MsgID)));
  std::int64_t UID = 0;
  if (U->FindType(urlv::Path) == dvtInteger) UID = U->GetInt(urlv::Path);
  else {
    std::int32_t V = 0;
    if (ValInt32(TrimW(U->GetWStr(urlv::Path)), V)) UID = V;
  }
  TMailFolder *F = nullptr;
  if (!Path.empty()) {
    if (TUser *Root = RootUser()) F = Root->FindFolder(Path);
    if (!F && P.CurUser() && Path.rfind(u"\\\\", 0) != 0) F = P.CurUser()->FindFolder(Path);
  }
  if (!F) F = P.CurFolder();
  TMailMessage *Found = nullptr;
  if (F) {
    TFileMsgBaseWrapper W(F);
    Found = UID > 0 ? W.GetMsgHeaderByUID(static_cast<std::uint32_t>(UID)) : W.GetMsgHeaderByMsgId(Id);
  }
  if (!Found) return OpenListedMessage(P, Id);
  Found->IncUse();
  if (!Found->Folder) Found->Folder = F;
  TUser *Owner = F->User;
  // The prompt compares the typed text with the account's password; the text is never shown or kept.
  const bool Open = !Owner || Owner->OKPassword() || Owner->CheckSinglePassword(PaneParentHandle(P), true);
  if (Open) MsgListWindowHooks().OpenListViewerForMessage(Found);
  Found->DecUse();
}

bool IsWebScheme(const std::u16string &S) { return S == u"HTTP" || S == u"HTTPS" || S == u"FTP"; }

void ShellOpenLink(TMsgListPane &P, const std::u16string &Url) {
  TMsgListLinkHooks &H = MsgListLinkHooks();
  if (H.ShellOpen) H.ShellOpen(PaneParentHandle(P), Url);
  else ShellOpenW(PaneParentHandle(P), Url);
}

}  // namespace

PL_HOOK_TABLE(TMsgListLinkHooks, MsgListLinkHooks)

void OpenURL(TMsgListPane &P, const std::u16string &AUrl) {
  std::u16string S = AUrl;
  if (S.empty() && P.ViewerUrl) S = P.ViewerUrl();
  if (S.empty()) return;
  DoOpenLinkW(P, S);
}

void DoOpenLinkW(TMsgListPane &P, const std::u16string &SW) {
  if (SW.empty()) return;
  std::u16string Url;
  MakeUrlFromText(SW, Url);
  if (Url.empty()) return;
  const std::size_t Colon = Url.find(u':');
  const std::u16string Scheme = Colon == std::u16string::npos ? std::u16string() : Upper(Url.substr(0, Colon));
  const std::u16string Rest = Colon == std::u16string::npos ? Url : Url.substr(Colon + 1);
  if (Scheme == u"POP" || Scheme == u"POPS") {
    MsgListWindowHooks().PostMainWindowRequest(kReqOpenPopLink, 0, Url);
    return;
  }
  if (Scheme == u"MID") {
    TBusy Busy;
    std::string Id = Utf16ToUtf8(URLUnescapeW(Rest));
    const std::size_t Slash = Id.find('/');
    if (Slash != std::string::npos) Id.erase(Slash);
    OpenListedMessage(P, "<" + Id + ">");
    return;
  }
  if (Scheme == u"MAILTO") {
    MsgListLinkHooks().MailtoToMainWindow(Url);
    return;
  }
  if (Scheme == u"MSGID") return OpenMsgIdLink(P, Url);
  if (Scheme == u"COMBINEMSG") {
    std::unique_ptr<TURLContainer> U = CreateURLContainer(Url);
    return CombineMessage(P, U.get());
  }
  // Links come from message content: a local file, and any scheme other than
  // the web's and FTP, open only when the user agrees.
  const HWND Owner = PaneParentHandle(P);
  if (Upper(Url).find(u"FILE://") != std::u16string::npos || Scheme == u"FILE") {
    // The question names the link, so that the user knows which file would start.
    if (!AskOkCancel(GetLngStringDef(926, u"There is a potential security breach here:\r\nthis URL probably starts "
                                          u"a local file.\r\nDo you wish to continue?") +
                         u"\r\n\r\n" + Url,
                     Owner))
      return;
  } else if (!IsWebScheme(Scheme)) {
    const std::u16string Name = Colon == std::u16string::npos ? Url : Url.substr(0, Colon);
    if (!AskOkCancel(FormatW(GetLngStringDef(5480, u"This link is opened by the program registered for \"%s\" "
                                                   u"links:\r\n%s\r\nDo you wish to open it?"),
                             {Name, Url}),
                     Owner))
      return;
  }
  ShellOpenLink(P, Url);
}

std::u16string MailListLink(const std::string &FieldValue) {
  const std::string V = TrimA(FieldValue);
  if (V.empty()) return {};
  std::u16string S = DecodeUtf8OrAnsi(ExtractMsgID(V));
  if (S.size() > 2 && S.front() == u'<') S.erase(0, 1);
  if (S.size() > 2 && S.back() == u'>') S.pop_back();
  return TrimW(S);
}

void MailListCmdAction(TMsgListPane &P, TMailListCmd Cmd) {
  static constexpr std::int32_t kFields[] = {64, 65, 66, 67, 68, 69};
  if (Cmd > ListArchive) return;
  TMsgContent *C = P.VFrame() ? P.VFrame()->Content() : nullptr;
  if (!C) return;
  const std::u16string Link = MailListLink(C->GetAStr(kFields[Cmd]));
  if (Link.empty()) return;
  if (Upper(Link).rfind(u"MAILTO:", 0) == 0) return CreateNewMessageW(P, nmMailListCmd, u"", u"", Link);
  // The header comes from the message: only web and FTP links open without asking.
  DoOpenLinkW(P, Link);
}
