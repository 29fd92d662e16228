/*
 * Builds a message without the editor and stores it in a folder. A task is filled with values
 * first; MainAction then has the virtual CreateMaker build a maker, lays the task's values over
 * it, writes the result to a temporary stream and hands that to FinalAction. FinalAction picks the
 * flags, saves the message, and only then asks the main window to send or open it. Subclasses vary
 * the maker, the folder and the flags, while the redirect branch replaces the maker by a part
 * saver but ends in the same FinalAction.
 */
#include "model/auto_makers.h"

#include "foundation/hook_tables.h"

#include <algorithm>

#include "config/store_files.h"
#include "foundation/date_time.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/after_store.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/msg_actions.h"
#include "model/part_savers.h"
#include "model/template_makers.h"
#include "msgformat/html_text_utils.h"

namespace {

// The task's source lent to a maker: the task keeps it and frees it.
class TLentSource : public TMessageMakerSource {
public:
  // S may be null: the getters then give null and the save calls write nothing.
  explicit TLentSource(TMessageMakerSource *S) : fS(S) {}
  // False whatever the wrapped source answers, so that a maker does not free content the task
  // still holds.
  bool OwnsContent() override { return false; }
  TMsgContent *GetContent() override { return fS ? fS->GetContent() : nullptr; }
  TMsgContent *CreateContent() override { return fS ? fS->CreateContent() : nullptr; }
  void SaveContentToStream(TStream &S) override {
    if (fS) fS->SaveContentToStream(S);
  }
  TStream *GetLeasedStream() override { return fS ? fS->GetLeasedStream() : nullptr; }
  void SavePartsToStream(TStream &S, TMessagePartSaver *Saver) override {
    if (fS) fS->SavePartsToStream(S, Saver);
  }
  TUser *GetUser() override { return fS ? fS->GetUser() : nullptr; }
  TMailFolder *GetFolder() override { return fS ? fS->GetFolder() : nullptr; }

private:
  // Not owned, so the task's source must outlive every maker it is lent to.
  TMessageMakerSource *fS;
};

std::unique_ptr<TMessageMakerSource> Lend(TMessageMakerSource *S) { return std::make_unique<TLentSource>(S); }

TUser *SourceUser(TMessageMakerSource *S) { return S ? S->GetUser() : nullptr; }
TMailFolder *SourceFolder(TMessageMakerSource *S) { return S ? S->GetFolder() : nullptr; }

// The account's position in the account list, -1 when it is not listed.
std::int32_t AccountPosition(TUser *U) {
  const std::vector<TUser *> &L = UsersList();
  const auto it = std::find(L.begin(), L.end(), U);
  return it == L.end() ? -1 : static_cast<std::int32_t>(it - L.begin());
}

// Copies every value of Src into Dst.
void CopyAllValues(TDataContainer &Dst, TDataContainer &Src) {
  std::vector<std::int32_t> ids;
  // CopyFrom wants value ids, not slot positions, so each slot is first turned into its id.
  for (int i = 0; i < Src.SlotCount(); ++i) ids.push_back(Src.GetIdxByN(i));
  if (!ids.empty()) Dst.CopyFrom(&Src, ids);
}

}  // namespace

PL_HOOK_TABLE(TAutoMakerServices, AutoMakerServices)

std::u16string DefaultForwardTemplate() {
  const std::u16string L = GetLngString(1054);
  // A text that starts with '[' counts as no translation and gives way to the built-in template.
  // The empty test comes first because L[0] is read right after it.
  if (!L.empty() && L[0] != u'[') return L;
  return u"This is a forwarded message\r\n"
         u"From: %OFromName <%OFromAddr>\r\n"
         u"To: %OToList\r\n"
         u"Date: %ODateEn, %OTimeLongEn\r\n"
         u"Subject: %OSubj\r\n"
         u"\r\n"
         u"===8<==============Original message text===============\r\n"
         u"%Text\r\n"
         u"===8<===========End of original message text===========\r\n"
         u"\r\n"
         u"%Cursor\r\n"
         u"\r\n"
         u"-- \r\n"
         u"Best regards,\r\n"
         u" %FromFName                            mailto:%FromAddr\r\n";
}

// ---- TMsgAutoMaker

TMsgAutoMaker::TMsgAutoMaker(std::unique_ptr<TMessageMakerSource> ASource) : fSource(std::move(ASource)) {
  // Being sorted, the list gives URLs in its own order, so they are attached in that order and not
  // as they were added.
  fURLs.SetSorted(true);
  fURLs.SetDuplicates(dupIgnore);
}

TMsgAutoMaker::~TMsgAutoMaker() = default;

// May return null when no folder was set and there is no account or Outbox. MainAction tests for
// that and tries the source's folder.
TMailFolder *TMsgAutoMaker::GetOutputFolder() {
  if (fOutputFolder) return fOutputFolder;
  TUser *U = User();
  return U ? U->Outbox : nullptr;
}

void TMsgAutoMaker::SetOutputFolder(TMailFolder *V) { fOutputFolder = V; }

std::uint32_t TMsgAutoMaker::StoreFlags() {
  // A draft gets 0x2000 | 0x8 | 0x2 = 0x200A, everything else 0x2002. FinalAction only adds bits
  // to this.
  return AfterMake() == amaDraft ? amflag::RcptCfmd | amflag::Parked | amflag::Read : amflag::RcptCfmd | amflag::Read;
}

std::int64_t TMsgAutoMaker::StoreTime() { return UnixTimeNow(); }

std::u16string TMsgAutoMaker::GetDelay() { return fOptions ? fOptions->GetWStr(mmopt::DelayText) : std::u16string(); }

void TMsgAutoMaker::SetDelay(const std::u16string &V) {
  CheckOptions();
  fOptions->SetWStr(mmopt::DelayText, V);
}

std::unique_ptr<TMessageMaker> TMsgAutoMaker::CreateMaker() {
  // The maker gets a lent source, so destroying it at the end of MainAction leaves fSource usable.
  return std::make_unique<TMessageMakerTpl>(User(), Lend(fSource.get()), Template());
}

std::unique_ptr<TStream> TMsgAutoMaker::CreateOutStream() {
  const std::u16string name = MakeTempFileName();
  if (name.empty()) throw Exception(u"Cannot make a temporary file for the new message");
  // foDelClose ties the file's life to the stream: FinalAction must have read the message before
  // FreeOutStream drops it.
  std::unique_ptr<TStream> S =
      TDosStream::CreateW(name, foRead | foWrite | foTruncate | foAlways | foDelClose, emAlways);
  // Enciphered whenever the store is: the new message is never kept in plain text.
  return WrapStoreStream(std::move(S));
}

void TMsgAutoMaker::FreeOutStream(std::unique_ptr<TStream> S) { S.reset(); }

void TMsgAutoMaker::SetTemplate(const std::u16string &V) {
  SetWStr(amv::Template, V);
  // Kept in step with the text here, so change the template through this method and not by writing
  // amv::Template alone.
  SetBool(amv::TemplateIsHtml, IsHtmlText(V));
}

TUser *TMsgAutoMaker::User() { return fUser ? fUser : SourceUser(fSource.get()); }

// The task keeps its own clone, so later changes to Value do not reach it. Null drops the options,
// after which GetDelay returns an empty text.
void TMsgAutoMaker::SetOptions(TDataContainer *Value) { fOptions = Value ? Value->Clone() : nullptr; }

void TMsgAutoMaker::CheckOptions() {
  if (!fOptions) fOptions = std::make_unique<TDataContainer>();
}

void TMsgAutoMaker::AddURL(const std::u16string &AURL) {
  if (fURLs.IndexOf(AURL) < 0) fURLs.Add(AURL);
}

void TMsgAutoMaker::AddURLs(const TStringList &L) {
  for (int i = 0; i < L.Count(); ++i) AddURL(L.Strings(i));
}

// Any other value becomes amaSendDefault, which leaves the choice between sending now and queueing
// to the account's deferred-send setting in FinalAction.
void TMsgAutoMaker::ImportAfterMake(TMsgFilterSendOption V) {
  switch (V) {
    case fsoSend: SetAfterMake(amaSend); break;
    case fsoQueue: SetAfterMake(amaQueue); break;
    case fsoDraft: SetAfterMake(amaDraft); break;
    case fsoEdit: SetAfterMake(amaEdit); break;
    default: SetAfterMake(amaSendDefault);
  }
}

void TMsgAutoMaker::LaunchFromFilterW(std::unique_ptr<TMsgAutoMaker> Task, const std::u16string &ATemplate,
                                      const std::u16string &ARcpt, TMsgFilterSendOption Send, bool NeedRcpt,
                                      bool WaitForTerminate) {
  if (!Task) return;
  Task->SetTemplate(ATemplate);
  // A recipient of blanks only counts as missing. The Send choice is then ignored, since a message
  // with nobody to go to must not be sent.
  if (NeedRcpt && TrimW(ARcpt).empty()) {
    PostLogEvent(Task->User(), nullptr, 1, nullptr, 6, 4);
    Task->SetAfterMake(amaDraft);
  } else {
    Task->SetRecipient(ARcpt);
    Task->ImportAfterMake(Send);
  }
  if (WaitForTerminate)
    Task->_Execute();
  else
    SendToQueue(std::move(Task));
}

void TMsgAutoMaker::SendToQueue(std::unique_ptr<TMsgAutoMaker> Task) {
  AutoMakerServices().AddSmallTaskToMainForm(std::move(Task));
}

// The order matters: the task's values go into the maker before SaveToStream, and the account and
// folder are settled after it, because the maker may supply the account.
void TMsgAutoMaker::MainAction() {
  std::unique_ptr<TMessageMaker> M = CreateMaker();
  if (!M) return;
  M->SetIncludeOriginal(GetBool(amv::IncludeOriginal));
  M->SetSkipOriginalAttachments(GetBool(amv::SkipOriginalAttachments));
  // A mask the maker already has wins: TFormattedMaker sets "*" in CreateMaker, and
  // OriginalAttachMask does not replace it.
  if (!M->SkipOriginalAttachments() && M->AttachOriginalFiles().empty())
    M->SetAttachOriginalFiles(GetWStr(amv::OriginalAttachMask));
  if (fOptions && M->Options()) CopyAllValues(*M->Options(), *fOptions);
  // Set after the copy above, so the task's own MakerValue overrides the same option in fOptions.
  if (M->Options() && HasIndex(amv::MakerValue)) M->Options()->SetWStr(mmopt::AutoMakerValue, GetWStr(amv::MakerValue));
  // TFwdMsgMaker writes the template it chose back into the task; without that, this line would
  // replace it with an empty text.
  M->SetTemplate(Template());
  // Empty address values are skipped, leaving the maker's own headers alone.
  if (!Recipient().empty()) M->SetHeader("To", Recipient());
  if (!GetWStr(amv::CC).empty()) M->SetHeader("CC", GetWStr(amv::CC));
  if (!GetWStr(amv::BCC).empty()) M->SetHeader("BCC", GetWStr(amv::BCC));
  // The attachments are borrowed through AddFile and must stay alive until the task has run.
  for (TAttach *A : fFiles) M->AddAttachment(std::make_unique<TMsgMakerSinglePart>(A, false));
  for (int i = 0; i < fURLs.Count(); ++i) M->AddAttachment(std::make_unique<TMsgMakerURLPart>(fURLs.Strings(i)));

  std::unique_ptr<TStream> S = CreateOutStream();
  M->SaveToStream(*S);
  // A task without its own account takes over the maker's, unless that is the root. User() then
  // answers with it for the Outbox below and the settings read in FinalAction.
  if (!fUser && M->User() && !M->User()->IsRoot()) fUser = M->User();
  if (!GetOutputFolder()) {
    TMailFolder *F = SourceFolder(fSource.get());
    if (!F && User()) F = User()->Outbox;
    SetOutputFolder(F);
  }
  // Options still belongs to M here, so the maker has to live until this call returns.
  FinalAction(*S, M->Options(), !M->Delay().empty());
  FreeOutStream(std::move(S));
}

// Turns the wanted action into flags and a follow-up. With amaNone the message is stored with the
// plain StoreFlags and nothing is posted.
void TMsgAutoMaker::FinalAction(TStream &S, TDataContainer *Options, bool Delayed) {
  TMailFolder *F = GetOutputFolder();
  // Without a folder nothing is saved and fStored keeps its initial state.
  if (!F) return;
  std::uint32_t Flags = StoreFlags();
  const TMsgAutoMakerAction Action = AfterMake();
  bool SendNow = false, OpenEditor = false;
  TUser *U = User();
  if (Delayed) {
    // A delayed message waits as a parked draft whatever was asked.
    Flags |= amflag::Delayed | amflag::Parked;
    // Example: a delayed amaEdit with the base flags is stored as 0x2002 | 0x8000 | 0x8 = 0xA00A
    // and opened; a delayed amaSend gets the same flags but SendNow stays false.
    OpenEditor = Action == amaEdit;
  } else if (Action == amaSend || Action == amaQueue || Action == amaSendDefault) {
    // 1 always splits, 0 follows the account's size limit, any other value never splits. Redirects
    // pass no options and so count as 0.
    const std::int32_t split = Options ? Options->GetInt(mmopt::SplitTooLarge) : 0;
    if (split == 1 || (split == 0 && U && TAccountSettings(*U).Get_SplitLimitSize())) Flags |= amflag::SplitTooLarge;
    // amaSend ignores the deferred setting, amaQueue is never sent from here, and amaSendDefault
    // is sent now unless the account defers sending.
    SendNow = Action == amaSend || (Action == amaSendDefault && !(U && TAccountSettings(*U).Get_DeferredSend()));
  } else if (Action == amaDraft || Action == amaEdit) {
    Flags |= amflag::Parked;
    OpenEditor = Action == amaEdit;
  }

  // The source's marks (answered, forwarded) follow once the message is stored.
  TAfterStore after;
  if (GetBool(amv::MarkForwarded) || GetBool(amv::MarkReplied)) {
    std::unique_ptr<std::vector<std::unique_ptr<TMailMessageAction>>> marks(
        static_cast<std::vector<std::unique_ptr<TMailMessageAction>> *>(GetPtr(amv::FlagActionList)));
    // The task value is a raw pointer and marks now owns the list; clearing it keeps a second run
    // from freeing the list again.
    SetPtr(amv::FlagActionList, nullptr);
    if (marks) after.FollowUps = std::move(*marks);
  }
  // Writing left the position at the end, and the save has to read from the start.
  S.SetPosition(0);
  // The message is sent or opened only once its folder holds it on the disk.
  fStored = SaveMessageInFolder(F, S, Flags, static_cast<std::uint32_t>(StoreTime()), &after);
  // A result that is not durable gives -1, so neither window message is posted for it.
  const std::int32_t Index = fStored.IsDurable() ? fStored.Index : -1;
  if (Index >= 0) {
    if (SendNow)
      MainWindowServices().PostToMainWindow(WM_AUTOMAKER_SEND_NOW, static_cast<std::uintptr_t>(AccountPosition(U)),
                                            static_cast<std::uintptr_t>(Index));
    // The request object belongs to the main window once posted; without a
    // main window there is no editor to open.
    if (OpenEditor && MainWindowServices().MainWindowExists())
      MainWindowServices().PostToMainWindow(WM_AUTOMAKER_OPEN_EDITOR, 0,
                                            reinterpret_cast<std::uintptr_t>(new TMsgEditOpenExisting{F, Index}));
  }
}

// ---- subclasses

std::unique_ptr<TMessageMaker> TFwdMsgMaker::CreateMaker() {
  std::u16string T = Template();
  if (T.empty()) {
    if (TMailFolder *F = SourceFolder(fSource.get()))
      T = TAccountSettings(*F).GetFwdTemplateW();
    else if (TUser *U = SourceUser(fSource.get()))
      T = TAccountSettings(*U).GetFwdTemplateW();
    if (T.empty()) T = DefaultForwardTemplate();
    SetWStr(amv::Template, T);
  }
  return std::make_unique<TMsgForwardMaker>(SourceUser(fSource.get()), Lend(fSource.get()), T, Recipient());
}

std::unique_ptr<TMessageMaker> TAutoReplyMaker::CreateMaker() {
  return std::make_unique<TMsgReplyMaker>(SourceUser(fSource.get()), Lend(fSource.get()), Template());
}

std::unique_ptr<TMessageMaker> TFormattedMaker::CreateMaker() {
  std::unique_ptr<TMessageMaker> M = TMsgAutoMaker::CreateMaker();
  if (M && AttachOriginalFiles) M->SetAttachOriginalFiles(u"*");
  return M;
}

TMailFolder *TFormattedMaker::GetOutputFolder() { return fFolder ? fFolder : SourceFolder(fSource.get()); }

// Replaces the base flags altogether, so RcptCfmd is not set and Read depends on MarkRead.
// Example: MarkRead with amaDraft gives 0x2 | 0x8 = 0xA.
std::uint32_t TFormattedMaker::StoreFlags() {
  std::uint32_t F = 0;
  if (MarkRead) F |= amflag::Read;
  if (MarkParked || AfterMake() == amaDraft) F |= amflag::Parked;
  if (MarkFlagged) F |= amflag::Flagged;
  return F;
}

std::unique_ptr<TMessageMaker> TAutoRCRMaker::CreateMaker() {
  auto M = std::make_unique<TMsgReportMaker>(SourceUser(fSource.get()), Lend(fSource.get()), Template());
  M->SetStatus(Status);
  M->SetAutoCreation(AutoCreation);
  M->SetAutoSend(AutoSend);
  M->SetFinalRcpt(FinalRcpt);
  M->SetSenderAddr(SenderAddr);
  M->SetModifiers(Modifiers);
  M->SetXModifiers(XModifiers);
  M->OnSMIMEEncode = OnSMIMEEncode;
  if (TDataContainer *O = M->Options()) {
    std::vector<std::int32_t> ids;
    // Only ids present in the task are copied, so the report maker keeps its own values for the
    // others.
    for (std::int32_t id = 203; id <= 206; ++id)
      if (HasIndex(id)) ids.push_back(id);
    if (!ids.empty()) O->CopyFrom(this, ids);
  }
  return M;
}

// Skips the maker steps of the base class: options, files, URLs and delay have no effect here. The
// null options and the false say so to FinalAction.
void TAutoRedirectMaker::MainAction() {
  std::unique_ptr<TMessagePartSaver> Saver = CreateSaver();
  if (!Saver) return;
  std::unique_ptr<TStream> S = CreateOutStream();
  Saver->SaveToStream(S.get());
  FinalAction(*S, nullptr, false);
  FreeOutStream(std::move(S));
}

std::unique_ptr<TMessagePartSaver> TAutoRedirectMaker::CreateSaver() {
  // Reads the task's source directly, so the saver must not outlive the task.
  auto R = std::make_unique<TMessageRedirector>(fSource.get());
  R->SetStoreFiles(!GetBool(amv::SkipOriginalAttachments));
  R->SetNewAddress(Recipient());
  R->SetNewCC(GetWStr(amv::CC));
  R->SetNewBCC(GetWStr(amv::BCC));
  TNameAddress From;
  if (TMailFolder *F = SourceFolder(fSource.get())) From = TemplateServices().GetUserFromAddress(F);
  // The account's address steps in when there is no folder or the folder's address is blank.
  if (TrimW(From.Address).empty()) From = TemplateServices().GetUserFromAddress(SourceUser(fSource.get()));
  R->SetResender(From.Address);
  return R;
}

// Recipient, CC and BCC are not used. The folder has no fallback in this class, so SetOutputFolder
// must be called or FinalAction stores nothing.
std::unique_ptr<TMessagePartSaver> TAutoStripAttachmentsMaker::CreateSaver() {
  return std::make_unique<TNoAttachSaver>(fSource.get());
}

std::uint32_t TAutoStripAttachmentsMaker::StoreFlags() {
  std::uint32_t F = 0;
  if (MarkRead) F |= amflag::Read;
  if (MarkParked || AfterMake() == amaDraft) F |= amflag::Parked;
  if (MarkFlagged) F |= amflag::Flagged;
  return F;
}
