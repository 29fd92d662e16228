// Filling the message editor: a new message, a reply, a quick reply, a
// forward, a message edited as new and a stored message reopened. Each
// filling ends in SetDataW or SetMsgInfo; the template is then expanded
// (editor_templates.cpp) and the source's parts become attachments
// (attachments.cpp).

#include "composer/ui/msg_fill.h"
#include "foundation/hook_tables.h"

#include <algorithm>
#include <functional>

#include "composer/header_fields.h"
#include "composer/msg_compose.h"
#include "composer/msg_fill.h"
#include "composer/ui/msg_editor.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/editor_sections.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/exceptions.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"
#include "widgets/ui/vista_status_bar.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mail_services.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/named_ui_texts.h"
#include "uidef/model/property_manager.h"

namespace {

// Field numbers of a loaded message's standard header values.
enum : std::int32_t {
  fnSubject = 1, fnComments = 3, fnInReplyTo = 4, fnMessageID = 5, fnNewsgroups = 6, fnOrganization = 11,
  fnReturnPath = 41, fnReferences = 57, fnFrom = 74, fnTo = 75, fnCC = 76, fnBCC = 77, fnReplyTo = 78,
  fnSender = 79, fnTags = 112,
};
// Values the template processor reads from the source message.
constexpr std::int32_t kMsgReplySelection = 3058;
constexpr std::int32_t kMsgReplyNoQuotes = 3074;
constexpr std::uint32_t kFlaggedBit = 0x40;
constexpr std::uint32_t kMsgDelayChoice = 3174;

const struct {
  const char16_t *Field;
  std::int32_t Number;
} kMessageFields[] = {
    {u"To", fnTo},           {u"From", fnFrom},         {u"Reply-to", fnReplyTo},
    {u"CC", fnCC},           {u"Subject", fnSubject},   {u"BCC", fnBCC},
    {u"References", fnReferences}, {u"Organization", fnOrganization}, {u"Return-path", fnReturnPath},
    {u"Comments", fnComments}, {u"Newsgroups", fnNewsgroups}, {u"x-message-Tags", fnTags},
};

// Trims the value and treats a null message as one whose fields are all empty, so callers need no
// check of their own.
std::u16string Field(TMsgContent *C, std::int32_t N) { return C ? TrimW(C->GetStdFieldW(N)) : std::u16string(); }

// "Name <address>", the address alone when the name is empty or equals it,
// empty without an address.
std::u16string NameAndAddress(const std::u16string &Name, const std::u16string &Address) {
  const std::u16string n = TrimW(Name), a = TrimW(Address);
  if (a.empty()) return {};
  if (n.empty() || n == a) return a;
  return n + u" <" + a + u">";
}

// A text replied to instead of the message's own text.
class TGivenTextSelection : public TMsgTextSelection {
public:
  explicit TGivenTextSelection(std::u16string T) : fText(std::move(T)) {}
  std::string GetText() override { return Utf16ToUtf8(fText); }
  std::u16string GetTextW() override { return fText; }
  std::string GetCharset() override { return "utf-8"; }
  // The selection spans the whole given text, counted in UTF-16 units: "Hello" gives 0 to 5.
  TSelRange GetSelection() override { return {0, static_cast<std::int32_t>(fText.size())}; }
  std::string GetSelectedHtmlA() override { return {}; }

private:
  std::u16string fText;
};

std::u16string RawHeaderBlock(TMsgContent *C) {
  if (!C) return {};
  TMemoryStream m;
  C->CopyHeaders(m, 0);
  std::string bytes(static_cast<std::size_t>(m.GetSize()), '\0');
  // CopyHeaders leaves the stream at its end, so it is rewound before reading; the read is skipped
  // when there are no header bytes.
  m.SetPosition(0);
  if (!bytes.empty()) m.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return Utf8ToUtf16(bytes);
}

// A copy of a caller's message that the editor owns, loaded again from its
// folder or file; nullptr when it cannot be loaded.
TMsgContent *OwnCopy(TMsgContent *C, TMsgLoadOptions Options) {
  if (!C) return nullptr;
  TMsgContentLoader loader(Options);
  loader.User = C->User;
  std::unique_ptr<TMsgContent> copy;
  // The folder is tried first, and the file only for a message without a folder position. A
  // message with neither, such as one that exists only in memory, gives nullptr, and TakeSource
  // then borrows the caller's object.
  if (C->Folder && C->BaseIndex >= 0)
    copy = loader.LoadFromFolderByIndex(C->Folder, C->BaseIndex);
  else if (!C->SourceFileW.empty())
    copy = loader.LoadFromFileW(C->SourceFileW);
  if (!copy) return nullptr;
  if (!copy->User) copy->User = C->User;
  if (!copy->Folder) copy->Folder = C->Folder;
  if (C->Selection()) copy->SetSelection(C->Selection());
  return copy.release();
}

}  // namespace

void TMsgContentRef::Reset(TMsgContent *C) {
  // Nothing to do for the same message already counted, or for null over null. The same message
  // held as borrowed goes on and gains a count, which turns the loan into ownership.
  if (C == fC && (fCounted || !C)) return;
  if (C) C->IncUse();
  TMsgContent *old = fC;
  const bool counted = fCounted;
  fC = C;
  fCounted = C != nullptr;
  // The old message is let go last: the new one is already counted and stored, so whatever DecUse
  // sets off sees this reference in its final state.
  if (old && counted) old->DecUse();
}

void TMsgContentRef::Borrow(TMsgContent *C) {
  // Gives up a counted message first. The new pointer is then kept without a count, so the
  // caller's object must outlive the loan, and Borrow(nullptr) ends it.
  Reset(nullptr);
  fC = C;
  fCounted = false;
}

int PreferencesEditorKind() {
  const int kind = EditorSettings().Format;
  // Kinds run from 0 to 3; a stored setting outside that range reads as 0. The setter below
  // ignores such values instead of storing them.
  return kind >= 0 && kind <= 3 ? kind : 0;
}

void SetPreferencesEditorKind(int Kind) {
  if (Kind >= 0 && Kind <= 3) EditorSettings().Format = Kind;
}

PL_HOOK_TABLE(TMsgEditorFillHooks, MsgEditorFillHooks)

// The flag actions the editor runs on its stored copies and on the replied
// message: the folder's "flag" action through the standard action runner.
void RunEditorFlagAction(TMailFolder *F, std::int32_t Index, int Value) {
  // A missing folder, a negative index, an unknown value or a folder without a "flag" action ends
  // the call without effect, so closing code can call this unconditionally. The finished action is
  // handed over to the runner.
  if (!F || Index < 0) return;
  std::unique_ptr<TMailMessageAction> a = F->GetMessageAction(u"flag");
  if (!a) return;
  switch (Value) {
    case kFlagSetParked: a->SetDword(stdv::FlagsOn, mmflag::Parked); break;
    case kFlagClearBeingReplied: a->SetDword(stdv::FlagsOff, mmflag::InReply); break;
    case kFlagSetBeingReplied: a->SetDword(stdv::FlagsOn, mmflag::InReply); break;
    default: return;
  }
  if (!a->AddFolderIdx(F, Index, 0, 0)) return;
  StdActionRunner()(a.release(), 0);
}

// Positions in a folder can shift, so the entry at Index must still carry the BaseUID noted when
// the copy was stored. If copy 9 has moved and another message stands there, the UIDs differ and
// nothing is deleted.
void DeleteEditorStoredCopy(TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID) {
  if (!F || Index < 0 || BaseUID == 0) return;
  {
    // The read session lives in its own block, so it is closed before the delete action needs the
    // folder.
    TFolderSession base(F, TSessionKind::Read);
    if (!base || Index >= base->Count() || base->Entry(Index).BaseUID != BaseUID) return;
  }
  std::unique_ptr<TMailMessageAction> a = CreateMsgDeleteAction(F, kMsgDeleteInPlace);
  if (!a || !a->AddFolderIdx(F, Index, static_cast<std::int32_t>(BaseUID), 0)) return;
  StdActionRunner()(a.release(), 0);
}

namespace {

// Its single object installs both functions when the program starts, so an editor finds the hooks
// set without any call from here.
struct TFlagHookFiller {
  TFlagHookFiller() {
    MsgEditorStoreHooks().FlagMessage = RunEditorFlagAction;
    MsgEditorStoreHooks().DeleteStoredCopy = DeleteEditorStoredCopy;
  }
} gFlagHookFiller;

}  // namespace

// ---- IMsgEditor

void TMsgEditor::TakeSource(TMsgContent *C, TMsgLoadOptions Options) {
  if (TMsgContent *own = OwnCopy(C, Options))
    Fill.MC.Reset(own);
  else
    Fill.MC.Borrow(C);
}

void TMsgEditor::DropBorrowedSource() {
  // A borrowed message belongs to the caller and may vanish after the call, so the pointer is
  // cleared. An owned copy stays for later use.
  if (Fill.MC.Borrowed()) Fill.MC.Borrow(nullptr);
}

void TMsgEditor::SetOrganisation(TMailFolder *F) {
  if (F && fUser) SetOrg(fUser->GetFolderOrg(F));
}

void TMsgEditor::ReplyFromContent(TMsgContent *C, TUser *U, TMailFolder *F, const std::u16string &Address,
                                  TMsgTextSelection *Selection, const std::u16string &Text, TMsgEditOptions Options,
                                  const std::u16string &Template) {
  if (!C) return;
  TakeSource(C, mloForceHTML);
  TMsgContent *mc = Fill.MC.Get();
  // Set on the editor's message, not on C. A given Text is applied after it and replaces it, and
  // also switches on quoting of the selection, so Text wins when both are passed.
  if (Selection) mc->SetSelection(Selection);
  if (!Text.empty()) {
    mc->SetSelection(new TGivenTextSelection(Text));
    Options |= MeoBit(meoReplySelection);
  }
  // An empty template is passed as null, which lets ReplyMIW choose one; a pointer to an empty
  // string would count as a choice.
  ReplyMIW(U, F, Template.empty() ? nullptr : &Template, Options, Address, mc);
  DropBorrowedSource();
}

void TMsgEditor::ReplyFromBase(TUser *U, TMailFolder *F, std::int32_t Index, std::uint32_t, const std::u16string &Address,
                               TMsgTextSelection *Selection, const std::u16string &Text, TMsgEditOptions Options,
                               const std::u16string &Template) {
  ReplyMessageFromLocalBase(U, F, Template.empty() ? nullptr : &Template, Options, Text, Selection, Address, Index);
}

void TMsgEditor::EditExisting(TMsgContent *C, TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID,
                              std::uint32_t ServerUID) {
  // An editor without an account takes the message's own, or else that of the message's folder.
  if (!fUser && C) fUser = C->User ? C->User : (C->Folder ? C->Folder->User : nullptr);
  if (C) TakeSource(C, mloForceHTML);
  if (fUser) {
    // Mind the order: SetEditMessage takes the server UID before the base UID, the reverse of this
    // method's parameters. It also throws without an account, which is why the other branch sets
    // the same values directly.
    SetEditMessage(F, Index, ServerUID, BaseUID);
  } else {
    fEditedMessageFolder = CurMessageFolder = F;
    fEditedMessageIdx = CurMessageIndex = fStartMessageIdx = Index;
    CurMessageBaseUID = fStartMessageBaseUID = BaseUID;
    CurMessageServerUID = fStartMessageServerUID = ServerUID;
    NeedRestoreDraft = true;
  }
  if (C) SetMsgInfo(Fill.MC.Get());
  DropBorrowedSource();
}

void TMsgEditor::QuickReply(TMsgContent *C, const std::u16string &Body, const std::u16string &Address, bool ToAll) {
  if (!C) return;
  TakeSource(C, mloForceHTML);
  ReplyQuick(Fill.MC.Get(), Body, ToAll, Address);
  DropBorrowedSource();
}

void TMsgEditor::ForwardFromBase(TUser *U, TMailFolder *F, std::int32_t Index, std::uint32_t, TMsgEditOptions Options,
                                 const std::u16string &Template) {
  ForwardMessageFromLocalBase(U, F, Template.empty() ? nullptr : &Template, Options, Index);
}

void TMsgEditor::ForwardFromContent(TMsgContent *C, TMsgEditOptions Options) {
  if (!C) return;
  TakeSource(C, mloForceHTML);
  ForwardMIW(C->User ? C->User : fUser, C->Folder, nullptr, Options, Fill.MC.Get());
  DropBorrowedSource();
}

void TMsgEditor::AddAttachments(std::vector<std::unique_ptr<TAttach>> Parts) {
  // The given parts replace the whole list; parts already attached are dropped, not added to.
  Files = std::move(Parts);
  FillFiles();
}

// ---- SetDataW and the header fields

namespace {

void EnsureAndSet(TXTHeaderEditorItems &G, const std::u16string &Name, const std::u16string &Value) {
  G.SetFieldAdding(Name, Value);
}

}  // namespace

std::u16string TMsgEditor::Org() const { return gInfo->GetField(u"Organization"); }

void TMsgEditor::SetOrg(const std::u16string &Text) { EnsureAndSet(*gInfo, u"Organization", Text); }

// The filling shared by replies and forwards. The order matters: account and source first, then
// the header fields, and the template last, since its expansion reads what was set before.
// ReplyMIW asks for the expansion here; a plain forward leaves it to ForwardMIW.
void TMsgEditor::SetDataW(TMsgContent *Source, TUser *U, bool ExpandNow, TMsgEditOptions Options,
                          const std::u16string &ReplyTo, const std::u16string &From, const std::u16string &To,
                          const std::u16string &BodyText, const std::u16string &Template, TMailFolder *F) {
  // 1. Account, folder and the account's defaults.
  Fill.fOrigTime = 0;
  fUser = U;
  Fill.Folder = F;
  SetMailPriority(0);
  RefreshDelayList();
  // The account's signing and encryption defaults (and, for an Exchange
  // account, the security commands off), and its option to split large messages.
  UpdateUserCrypto();
  if (U) fBoolProps[Crc32OfTextCI(u"Split")] = TAccountSettings(*U).Get_SplitLimitSize();
  // 2. The source, the template and a given body.
  if (Source != Fill.MC.Get()) Fill.MC.Borrow(Source);
  Fill.fTemplateW = Template;
  if (!BodyText.empty()) eCtl->SetTextW(BodyText, false);
  // 3. From.
  std::u16string from = TrimW(From);
  // A From forced by the folder is used as given; the account's name and address fill in only when
  // it is blank.
  if (from.empty() && U) {
    TAccountSettings s(*U);
    from = NameAndAddress(s.GetFromName(), s.GetFromAddr());
  }
  EnsureAndSet(*gInfo, u"From", from);
  // 4. Options and Reply-to.
  Fill.fOptions = Options;
  // A message edited as new keeps its own Reply-to, which ForwardMIW copies from the source after
  // this call, so the account's is not written here.
  if (!MeoHas(Options, meoEditAsNew)) {
    std::u16string reply = TrimW(ReplyTo);
    if (reply.empty() && U) {
      TAccountSettings s(*U);
      reply = NameAndAddress(s.GetReplyName(), s.GetReplyAddr());
    }
    EnsureAndSet(*gInfo, u"Reply-to", reply);
  }
  // 5. Reply state, organisation, charset.
  DoReply = MeoHas(Options, meoIsReply);
  if (U) EnsureAndSet(*gInfo, u"Organization", U->GetFolderOrg(F));
  // A reply keeps the charset ReplyMIW took from its source. Anything else with an account changes
  // to the account's default, or to none when the account names none.
  if (!DoReply && U) {
    const std::string cs = TAccountSettings(*U).GetDefCharset();
    SetCharset(cs.empty() ? nullptr : GetXlatByName(cs));
  }
  // 6. To.
  if (!TrimW(To).empty()) gInfo->SetField(u"To", To);
  // 7. Subject of the source, with the decrypted endings taken off.
  std::u16string subject;
  if (Source) {
    subject = Field(Source, fnSubject);
    bool pgp = false, smime = false;
    // An ending on the subject that marks a decrypted source is removed and turned into settings:
    // encryption is switched on, with PGP or S/MIME according to the ending, so the answer to an
    // encrypted message is encrypted too.
    if (TakeDecryptedEnding(subject, pgp, smime)) {
      fBoolProps[Crc32OfTextCI(u"Crypt")] = true;
      fBoolProps[kEditorEncryptProperty] = true;
      if (pgp) fBoolProps[Crc32OfTextCI(u"ApplyPGP")] = true;
      if (smime) fBoolProps[Crc32OfTextCI(u"ApplySMIME")] = true;
    }
    if (DoReply) {
      // 8. References, recipient and subject of a reply.
      EnsureAndSet(*gInfo, u"References",
                   EditorReferences(Field(Source, fnReferences), Field(Source, fnInReplyTo), Field(Source, fnMessageID)));
      // A recipient passed by the caller has already been set above and wins. Otherwise it is
      // worked out from From, Return-path, Reply-to and Sender, without the display name if the
      // account forbids it.
      if (TrimW(To).empty()) {
        TReplySource rs;
        rs.From = Field(Source, fnFrom);
        rs.ReturnPath = Field(Source, fnReturnPath);
        rs.ReplyTo = Field(Source, fnReplyTo);
        rs.Sender = Field(Source, fnSender);
        const bool allowName = !U || !TAccountSettings(*U).Get_NoFromInReply();
        gInfo->SetField(u"To", EditorReplyRecipient(rs, MeoHas(Options, meoReplySender), allowName));
      }
      subject = EditorReplySubject(subject, U && TAccountSettings(*U).Get_SingleRe());
    } else if (MeoHas(Options, meoEditAsNew)) {
      // 9. Edited as new: the source's organisation, date and priority.
      EnsureAndSet(*gInfo, u"Organization", Field(Source, fnOrganization));
      // Kept only for a message edited as new; for the other kinds the value stays at the 0 set in
      // step 1.
      Fill.fOrigTime = Source->GetFloat(content_id::MessageDate);
      SetMailPriority(Source->GetInt(content_id::Priority));
    } else {
      EnsureAndSet(*gInfo, u"References",
                   EditorReferences(Field(Source, fnReferences), u"", Field(Source, fnMessageID)));
      // Put in front without looking for an earlier one: "Plans" becomes "Fwd: Plans", and
      // forwarding that gives "Fwd: Fwd: Plans".
      subject = u"Fwd: " + subject;
    }
    // 10. The HTML editor for a source the viewer shows as HTML.
    ReplyInHtmlByViewer(Source);
    gInfo->SetField(u"Subject", subject);
    if (DoReply) eCtl->SetFocus();
  }
  // 11. The template, expanded now when asked.
  Fill.LastTo.clear();
  // Marks the coming expansion as the first, also when it is the caller that runs it later through
  // SetDocument.
  Fill.FirstTimeTemplate = true;
  if (ExpandNow) SetDocument();
  UpdateStatus();
}

// ---- Replies

void TMsgEditor::ReplyMIW(TUser *U, TMailFolder *F, const std::u16string *Template, TMsgEditOptions Options,
                          const std::u16string &ReplyAddress, TMsgContent *Source) {
  if (!Source) return;
  // 1. The replied message.
  RepliedFolder = Source->Folder ? Source->Folder : F;
  RepliedMsgBaseIndex = Source->BaseIndex;
  Fill.RepliedBaseUID = Source->BaseUID;
  Fill.RepliedServerUID = Source->ServerUID;
  Fill.RepliedMsgID = Source->MsgIDURL(true);
  // The link with its action is the form SetMsgInfo reads back from a stored message, where it
  // decides whether the editor is again on a reply or a forward.
  if (!Fill.RepliedMsgID.empty()) Fill.RepliedMsgID += u"&action=reply";
  // 2. Charset, account, folder.
  SetCharset(Source->XTable());
  fUser = U;
  Fill.Folder = F;
  // 3. Template.
  std::u16string tpl;
  // The first that applies wins: the caller's template even if empty, the folder's confirmation
  // template for a read confirmation, the folder's reply template if not blank, the account's. The
  // fixed quoting text serves only when there is no account.
  if (Template) {
    tpl = *Template;
  } else if (F && MeoHas(Options, meoRCR)) {
    tpl = GetConfirmTemplateW(F);
  } else if (F && !TrimW(ReplyTemplateW(F)).empty()) {
    tpl = ReplyTemplateW(F);
  } else if (U) {
    tpl = TAccountSettings(*U).GetReplyTemplateW();
  } else if (MeoHas(Options, meoQuotes)) {
    tpl = u"%QUOTE\r\n\r\n%Cursor";
  }
  // 4. Reply to all.
  std::u16string replyAddress = ReplyAddress, ccText;
  // Both lists come from the source's address fields, with the account's and the folder's own
  // addresses passed along as the user's. The result replaces a ReplyAddress given by the caller.
  if (MeoHas(Options, meoReplyAll)) {
    std::vector<std::u16string> own;
    if (U) {
      TAccountSettings s(*U);
      own.push_back(s.GetReplyAddr());
      own.push_back(s.GetFromAddr());
    }
    if (F) {
      std::u16string ff, fr;
      GetMessageAddrsW(F, ff, fr);
      own.push_back(ff);
      own.push_back(fr);
    }
    TReplySource rs;
    rs.From = Field(Source, fnFrom);
    rs.ReplyTo = Field(Source, fnReplyTo);
    rs.To = Field(Source, fnTo);
    rs.CC = Field(Source, fnCC);
    rs.BCC = Field(Source, fnBCC);
    const TReplyAllText all = EditorReplyAll(own, rs);
    replyAddress = all.To;
    ccText = all.CC;
  }
  // 5. The being-replied mark on the stored original.
  Fill.OMsgID = Field(Source, fnMessageID);
  // Only a message stored in a folder can carry the mark. MarkedInReply remembers that this editor
  // set it, so that closing without sending can take it off again.
  if (Source->BaseIndex >= 0 && RepliedFolder) {
    MsgEditorStoreHooks().FlagMessage(RepliedFolder, RepliedMsgBaseIndex, kFlagSetBeingReplied);
    MarkedInReply = true;
  }
  // 6. Forced addresses and the quoting switches for the template processor.
  std::u16string forcedFrom, forcedReply;
  if (F) GetForceAddrs(F, forcedFrom, forcedReply);
  // The template processor reads these two values from the source, so they must be set before
  // SetDataW, which expands the template straight away.
  Source->SetBool(kMsgReplySelection, MeoHas(Options, meoReplySelection));
  Source->SetBool(kMsgReplyNoQuotes, MeoHas(Options, meoReplyNoQuotes));
  // 7.
  SetDataW(Source, U, true, static_cast<TMsgEditOptions>(Options | MeoBit(meoIsReply)), forcedReply, forcedFrom,
           replyAddress, u"", tpl, F);
  // 8. CC of a reply to all.
  if (!ccText.empty()) {
    // Done after SetDataW because the template may have filled CC by then. The computed list goes
    // first: "Bob" with "Carol" already present gives "Bob, Carol".
    const std::u16string present = TrimW(gInfo->GetField(u"CC"));
    gInfo->SetField(u"CC", present.empty() ? ccText : ccText + u", " + present);
  }
  // 9. A read confirmation.
  if (MeoHas(Options, meoRCR)) {
    // The template is expanded a second time as if it were the first. The text is then marked
    // modified, although the user has typed nothing.
    Fill.FirstTimeTemplate = true;
    SetDocument();
    eCtl->SetModified(true);
  }
  // 10. The original text pane.
  Fill.OriginalTextW.clear();
  // The text is collected whenever quoting is on, with the raw header lines in front if meoKludges
  // is set. The hook below decides only whether the pane shows it, and an empty string leaves the
  // pane without text.
  if (MeoHas(Options, meoQuotes)) {
    if (MeoHas(Options, meoKludges)) Fill.OriginalTextW = RawHeaderBlock(Source);
    Fill.OriginalTextW += Source->TextW();
  }
  ShowOriginalText(MsgEditorFillHooks().ShowOriginalText() ? Fill.OriginalTextW : std::u16string());
}

void TMsgEditor::ReplyQuick(TMsgContent *Source, const std::u16string &QuickBody, bool ToAll,
                            const std::u16string &ForceTo) {
  if (!Source) return;
  Fill.fQReplyBody = QuickBody;
  Fill.fQreplForceTo = ForceTo;
  TMsgEditOptions o = MeoBit(meoIsReply) | MeoBit(meoQuick);
  std::u16string address;
  // A reply to all leaves the address empty, since ReplyMIW works out the recipients; ForceTo has
  // then only been noted in Fill.
  if (ToAll)
    o |= MeoBit(meoReplyAll);
  else
    address = ForceTo;
  // Always passed by pointer, so ReplyMIW does not fall back to an ordinary reply template, even
  // when this one is empty because the source has no folder.
  const std::u16string tpl = Source->Folder ? QReplyTemplateW(Source->Folder) : std::u16string();
  TUser *u = Source->User ? Source->User : (Source->Folder ? Source->Folder->User : fUser);
  ReplyMIW(u, Source->Folder, &tpl, o, address, Source);
}

// Loads the message from the folder itself, so no copy is needed as in TakeSource: the editor is
// its owner from the start. A null folder or a message that does not load leaves the editor as it
// was.
void TMsgEditor::ReplyMessageFromLocalBase(TUser *U, TMailFolder *F, const std::u16string *Template,
                                           TMsgEditOptions Options, const std::u16string &Text,
                                           TMsgTextSelection *Selection, const std::u16string &ReplyAddress,
                                           std::int32_t BaseIndex) {
  if (!F) return;
  TMsgContentLoader loader;
  loader.User = F->User;
  std::unique_ptr<TMsgContent> c = loader.LoadFromFolderByIndex(F, BaseIndex);
  if (!c) return;
  Fill.MC.Reset(c.release());
  TMsgContent *mc = Fill.MC.Get();
  if (Selection) mc->SetSelection(Selection);
  if (!Text.empty()) {
    mc->SetSelection(new TGivenTextSelection(Text));
    Options |= MeoBit(meoReplySelection);
  }
  ReplyMIW(U, F, Template, Options, ReplyAddress, mc);
}

// The counterpart for a message file. The account comes from the caller, since a file belongs to
// none, and is also set on the loaded message.
void TMsgEditor::ReplyMessageFileW(TUser *U, const std::u16string &FileName, const std::u16string *Template,
                                   TMailFolder *F, TMsgEditOptions Options, TMsgTextSelection *Selection,
                                   const std::u16string &ReplyAddress) {
  TMsgContentLoader loader;
  loader.User = U;
  std::unique_ptr<TMsgContent> c = loader.LoadFromFileW(FileName);
  if (!c) return;
  c->User = U;
  Fill.MC.Reset(c.release());
  if (Selection) Fill.MC.Get()->SetSelection(Selection);
  ReplyMIW(U, F, Template, Options, ReplyAddress, Fill.MC.Get());
}

// ---- Forwards and messages edited as new

void TMsgEditor::ForwardMIW(TUser *U, TMailFolder *F, const std::u16string *Template, TMsgEditOptions Options,
                            TMsgContent *Source) {
  if (!Source) return;
  const bool asNew = MeoHas(Options, meoEditAsNew);
  // 1.
  DoForward = true;
  Fill.RepliedMsgID = Source->MsgIDURL(true);
  if (!Fill.RepliedMsgID.empty()) Fill.RepliedMsgID += u"&action=forward";
  SetCharset(Source->XTable());
  // 2. The source's attachments.
  SetFiles(Source);
  // 3. The body.
  std::u16string body;
  // Only a forward with header lines gets a ready body: the raw headers, an empty separating line
  // break and the text. Otherwise the body stays empty and the template brings the text in.
  if (MeoHas(Options, meoKludges)) body = RawHeaderBlock(Source) + u"\r\n" + Source->TextW();
  // 4. Account, folder, template.
  fUser = U;
  Fill.Folder = F;
  std::u16string tpl;
  // The caller's template wins, then the folder's, then the account's, each of the last two only
  // if not blank. A message edited as new skips these, so that no greeting or signature from a
  // forward template is put around its text.
  if (Template) {
    tpl = *Template;
  } else if (!asNew) {
    if (F && !TrimW(FwdTemplateW(F)).empty())
      tpl = FwdTemplateW(F);
    else if (U && !TrimW(TAccountSettings(*U).GetFwdTemplateW()).empty())
      tpl = TAccountSettings(*U).GetFwdTemplateW();
    else
      tpl = u"%Cursor%TEXT";
  } else {
    tpl = u"%Cursor%TEXT";
  }
  // 5.
  std::u16string forcedFrom, forcedReply;
  if (F) GetForceAddrs(F, forcedFrom, forcedReply);
  // A reply bit left in the caller's options would send SetDataW down the reply path, so it is
  // removed before the forward bit is set.
  const TMsgEditOptions o =
      static_cast<TMsgEditOptions>((Options & ~MeoBit(meoIsReply)) | MeoBit(meoIsForward));
  SetDataW(Source, U, asNew, o, forcedReply, forcedFrom, u"", body, tpl, F);
  // 6. Edited as new: the source's addresses.
  if (asNew) {
    // These replace what SetDataW took from the account. Empty source fields are written too, so
    // an address of the account does not linger beside the source's.
    EnsureAndSet(*gInfo, u"From", Field(Source, fnFrom));
    EnsureAndSet(*gInfo, u"Reply-to", Field(Source, fnReplyTo));
    EnsureAndSet(*gInfo, u"To", Field(Source, fnTo));
    EnsureAndSet(*gInfo, u"CC", Field(Source, fnCC));
    EnsureAndSet(*gInfo, u"BCC", Field(Source, fnBCC));
  }
  // 7.
  DoEditAsNew = asNew;
  // SetDataW expands early only for a message edited as new. This expansion runs for both kinds
  // and counts as a first one, so the template now sees the final header fields.
  Fill.FirstTimeTemplate = true;
  SetDocument();
  RememberOriginal();
}

void TMsgEditor::ForwardMessageFromLocalBase(TUser *U, TMailFolder *F, const std::u16string *Template,
                                             TMsgEditOptions Options, std::int32_t BaseIndex) {
  if (!F) return;
  TMsgLoadOptions lo = mloHTMLAsAttach;
  // An editor that cannot show HTML gets the text form of the message; the HTML part is listed as
  // an attachment in either case.
  if (!eCtl->SupportsHTML()) lo |= mloForceText;
  TMsgContentLoader loader(lo);
  loader.User = F->User;
  std::unique_ptr<TMsgContent> c = loader.LoadFromFolderByIndex(F, BaseIndex);
  if (!c) return;
  Fill.MC.Reset(c.release());
  ForwardMIW(U, F, Template, Options, Fill.MC.Get());
}

void TMsgEditor::ForwardMessageFileW(TUser *U, const std::u16string &FileName, const std::u16string *Template,
                                     TMailFolder *F, TMsgEditOptions Options) {
  TMsgContentLoader loader(mloHTMLAsAttach | mloForceText);
  loader.User = U;
  std::unique_ptr<TMsgContent> c = loader.LoadFromFileW(FileName);
  if (!c) return;
  c->User = U;
  Fill.MC.Reset(c.release());
  ForwardMIW(U, F, Template, Options, Fill.MC.Get());
}

// ---- Replies in HTML

void TMsgEditor::ReplyInHtmlByViewer(TMsgContent *Source) {
  // Acts only when the setting asks for replies in HTML and the present editor cannot do it. Then
  // the viewer must report view 1 together with the part it shows; any other state leaves the
  // editor as it is.
  if (!Source || !EditorSettings().ReplyHtml || eCtl->SupportsHTML()) return;
  auto &state = MsgEditorFillHooks().ViewerState;
  int view = 0;
  std::u16string partID;
  if (!state || !state(view, partID) || view != 1) return;
  // The shown part, at any depth of the message's part tree.
  std::function<TAttach *(TTreeDataContainer &, int)> find = [&](TTreeDataContainer &Node, int Depth) -> TAttach * {
    // Depth first, and no deeper than 64 levels, so an extremely nested message cannot exhaust the
    // stack. A part that is not found keeps the plain editor.
    for (int i = 0; i < Node.PartCount() && Depth < 64; ++i)
      if (TAttach *p = Node.GetPart(i)) {
        if (p->PartID() == partID) return p;
        if (TAttach *inner = find(*p, Depth + 1)) return inner;
      }
    return nullptr;
  };
  TAttach *part = find(*Source, 0);
  if (!part || !IsTextPart(*part)) return;
  // Text declared as plain is accepted as well when its content looks like HTML.
  if (IsHtmlTextPart(*part) || LooksLikeHtmlText(part->TextW())) {
    SetEditor(3);
    // Without the HTML editor the window falls back to plain text; the
    // request stays so that the choice is made again when it exists.
    Fill.ReplyInHtml = true;
  }
}

// ---- Stored messages

void TMsgEditor::SetEditMessage(TMailFolder *F, std::int32_t Index, std::uint32_t ServerUID, std::uint32_t BaseUID) {
  if (!fUser) throw Exception("A message should be loaded before calling SetEditMessage");
  Fill.Folder = F;
  // Three sets start out equal. The edited values name the message that was opened, the fStart
  // ones keep where the editor began, and the CurMessage ones move on to the new copy when a store
  // finishes.
  fEditedMessageFolder = CurMessageFolder = F;
  fEditedMessageIdx = CurMessageIndex = fStartMessageIdx = Index;
  CurMessageBaseUID = fStartMessageBaseUID = BaseUID;
  CurMessageServerUID = fStartMessageServerUID = ServerUID;
  NeedRestoreDraft = true;
}

// Loads a stored message into the window. It takes a part out of Source on the way, so Source is
// changed by the call, and the order of the body and attachment steps must be kept.
void TMsgEditor::SetMsgInfo(TMsgContent *Source) {
  if (!Source) return;
  // 1. Empty attachments, body and fields.
  Files.clear();
  eCtl->Clear();
  FOrigFields.clear();
  gInfo->EmptyFields();
  // 2. Security from the message's flags.
  const std::uint32_t sec = Source->SecurityFlags();
  auto prop = [this](const char16_t *Name, bool V) { fBoolProps[Crc32OfTextCI(Name)] = V; };
  // Encrypted without a signature gives Crypt on and Sign off; signed alone gives the reverse.
  // With neither flag both keep the values they had, for example the account's defaults.
  if (sec & msgsfEncrypted) {
    prop(u"Sign", sec & msgsfSigned);
    prop(u"Crypt", true);
  } else if (sec & msgsfSigned) {
    prop(u"Sign", true);
    prop(u"Crypt", false);
  }
  if (sec & msgsfUsesPGP) {
    prop(u"ApplyPGP", true);
    prop(u"ApplySMIME", sec & msgsfUsesSMIME);
  } else if (sec & msgsfUsesSMIME) {
    prop(u"ApplySMIME", true);
    prop(u"ApplyPGP", false);
  }
  fBoolProps[Crc32OfTextCI(u"Split")] = Source->BaseFlags & kMsgFlagSplit;
  UpdateSecurityStatus();
  // 3. Charset.
  SetCharset(Source->XTable());
  // 4. The body: an HTML first part asks for the HTML editor.
  TAttach *first = Source->PartCount() > 0 ? Source->GetPart(0) : nullptr;
  const bool html = first && IsHtmlTextPart(*first);
  if (html) {
    // An HTML part that belongs to an alternative pair asks for kind 2, which keeps a text form
    // beside it; HTML alone asks for kind 3.
    const int kind = first->GetBool(content_id::IsAlternative) ? 2 : 3;
    if (Fill.Messageformat != kind) SetEditor(kind);
  }
  // Asked again after SetEditor, because the window may have stayed with plain text. In that case
  // the message's text form is loaded below.
  if (html && eCtl->SupportsHTML()) {
    eCtl->SetTextW(Utf8ToUtf16(first->RawSourceA()), true);
    // The part is now the body. It must be gone before SetFiles runs, or the same HTML would be
    // listed as an attachment too.
    Source->DeletePart(first, true);
  } else {
    eCtl->SetTextW(Source->TextW(), false);
  }
  eCtl->SetModified(false);
  // 5. Priority, postponed sending, flags.
  SetMailPriority(Source->GetInt(content_id::Priority));
  // A message without the header gives an empty delay, which also clears one left from an earlier
  // filling.
  SetSendDelay(TrimW(Source->GetFieldW(u"X-Pellam-Delay", u"")));
  Fill.WasFlagged = Source->BaseFlags & kFlaggedBit;
  Fill.WasUserFlags = Source->BaseUserFlags;
  // 6. The message a stored reply or forward was written to.
  const std::u16string referred = TrimW(Source->GetFieldW(u"X-Pellam-Referred-Message", u""));
  if (!referred.empty()) {
    Fill.RepliedMsgID = referred;
    // Action 1 makes this a reply again and action 2 a forward; other results leave both marks as
    // they are.
    const int action = ReferredMessageAction(referred);
    if (action == 1) DoReply = true;
    if (action == 2) DoForward = true;
  }
  // 7. The parts become attachments.
  SetFiles(Source);
  // 8. Header fields.
  gInfo->BeginItemsUpdate();
  for (const auto &f : kMessageFields) {
    const std::u16string v = Field(Source, f.Number);
    // A first pass adds the rows the grid lacks, and only for fields with a value, so empty
    // optional ones do not appear. The second pass below writes all values, emptying rows the
    // message has nothing for.
    if (!gInfo->FindField(f.Field) && !v.empty()) gInfo->AddQuick(f.Field, f.Field, u"");
  }
  gInfo->EndItemsUpdate();
  for (const auto &f : kMessageFields)
    if (gInfo->FindField(f.Field)) gInfo->SetField(f.Field, Field(Source, f.Number));
  // Further header lines of the message that name a header field the user
  // configured. The built-in ones (Date, Received, Message-ID, X-Mailer and
  // the like) are written by composition itself and stay out of the grid.
  if (TConfigDB *db = GetConfigDB()) {
    // The loader numbers the further lines within the range of their value ids.
    const std::int32_t count = std::clamp<std::int32_t>(Source->GetInt(content_id::UnparsedCount), 0,
                                                        content_id::UnparsedValue - content_id::UnparsedName);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::u16string name = TrimW(Source->GetWStr(content_id::UnparsedName + i));
      const std::u16string value = TrimW(Source->GetWStr(content_id::UnparsedValue + i));
      if (name.empty() || value.empty() || IsStandardEditorField(name)) continue;
      TRFCHeader *h = db->FindRFCHeader(Utf16ToUtf8(name));
      // Lines such as those added by mail servers are passed over: only a header the user defined
      // in the configuration gets a row.
      if (!h || !h->GetBool(TRFCHeader::rhUserMade)) continue;
      TXHeaderField *f = gInfo->FindField(name);
      if (!f) {
        gInfo->BeginItemsUpdate();
        f = gInfo->AddQuick(name, h->GetDisplayNameW(), u"");
        gInfo->EndItemsUpdate();
      }
      if (!f) continue;
      const bool addrList = h->GetBool(TRFCHeader::rhDecode);
      if (addrList) f->SetBool(hfIsAddrList, true);
      // Values are appended, not overwritten, so a header that occurs twice in the message keeps
      // both. Address lists are joined in their own way, hence the flag.
      gInfo->SetField(name, AppendFieldValue(gInfo->GetField(name), value, addrList));
    }
  }
  // 9. The read and delivery confirmations the message asks for.
  Fill.RCR_Addr = TrimW(Source->GetFieldW(u"Disposition-Notification-To", u""));
  // The older header is consulted only when the standard one is absent or blank. The address found
  // also decides whether the confirmation is switched on.
  if (Fill.RCR_Addr.empty()) Fill.RCR_Addr = TrimW(Source->GetFieldW(u"X-Confirm-Reading-To", u""));
  fBoolProps[Crc32OfTextCI(u"ReadConfirm")] = !Fill.RCR_Addr.empty();
  fBoolProps[Crc32OfTextCI(u"RcptConfirm")] = !TrimW(Source->GetFieldW(u"Return-Receipt-To", u"")).empty();
  // 10.
  UpdateStatus();
  RememberOriginal();
}

void TMsgEditor::LoadFromFileW(const std::u16string &FileName, TUser *U) {
  TMsgContentLoader loader(mloForceHTML);
  loader.User = U;
  LoadContent(loader.LoadFromFileW(FileName), U);
}

void TMsgEditor::LoadFromMessageStream(TStream &S, TUser *U) {
  TMsgContentLoader loader(mloForceHTML);
  loader.User = U;
  // The stream may have been read or written before, so it is parsed from its beginning wherever
  // it stands.
  S.SetPosition(0);
  LoadContent(loader.LoadFromStream(&S), U);
}

void TMsgEditor::LoadContent(std::unique_ptr<TMsgContent> c, TUser *U) {
  fUser = U;
  if (!c) {
    // The close is posted, not done here: the caller is still using the editor and must be able to
    // return from this call first.
    PostCloseUnasked();
    return;
  }
  c->User = U;
  // An account whose folders are not loaded yet has no Inbox: they are loaded first.
  if (U && !U->Inbox) {
    // The hook, when set, replaces the direct loading. Either way the Inbox is looked up again
    // below and may still be null, and the message then has no folder.
    if (auto &load = MsgEditorFillHooks().LoadAccountFolders)
      load(*U);
    else
      AccountFiles(*U).LoadFolders(true);
  }
  c->Folder = U ? U->Inbox : nullptr;
  Fill.MC.Reset(c.release());
  SetMsgInfo(Fill.MC.Get());
  // The message came from a file or stream, so there is no stored original: index -1 and zero UIDs
  // say that the editor did not start from a folder entry.
  fStartMessageIdx = -1;
  fStartMessageBaseUID = fStartMessageServerUID = 0;
}

bool TMsgEditor::PropertyOn(std::u16string_view Name) {
  // Looked up with find so that a question about an unknown name does not add an entry; a name
  // never set counts as off.
  auto it = fBoolProps.find(Crc32OfTextCI(Name));
  return it != fBoolProps.end() && it->second;
}

void TMsgEditor::SetMailPriority(int Value) {
  // Only the sign is kept: 5 becomes 1, -2 becomes -1 and 0 stays. Both the menu and the status
  // bar property get the same value.
  Fill.Priority = Value > 0 ? 1 : (Value < 0 ? -1 : 0);
  AssignPropInt(u"Priority", Fill.Priority);
  AssignPropInt(u"sbPriority", Fill.Priority);
  UpdateStatus();
}

// ---- Postponed sending

void TMsgEditor::RefreshDelayList() {
  std::vector<std::u16string> list;
  if (fUser)
    if (std::unique_ptr<TStringList> l = TAccountSettings(*fUser).ListPostponedSendings())
      for (int i = 0; i < l->Count(); ++i) list.push_back(l->Get(i));
  // The pairs and the captions are rebuilt together in the same order, so a position chosen in the
  // menu is also the position in DelayPairs.
  Fill.DelayPairs = PostponedSendingPairs(list);
  fDelayCaptions.clear();
  for (const auto &[caption, delay] : Fill.DelayPairs) fDelayCaptions.push_back(caption);
  if (FPropCol) FPropCol->UpdateDynamicItemProvider(UIIdentOf(u"GetMessageDelays"));
}

void TMsgEditor::PostDelayChoice(int Choice) {
  // Widened through a signed type first, so a negative choice keeps its value on the way into the
  // unsigned message parameter.
  PostMessage(fHandle, kMsgDelayChoice, static_cast<WPARAM>(static_cast<std::intptr_t>(Choice)), 0);
}

void TMsgEditor::SetSendDelay(const std::u16string &Delay) {
  // Delay may be an entry of the list that is read again here.
  Fill.fSendDelay = Delay;
  RefreshDelayList();
  // The delay is in force as soon as it is stored above. Only the menus and the status bar wait
  // for the posted choice, which DelayChosen handles.
  PostDelayChoice(SendDelayChoice(Fill.DelayPairs, Fill.fSendDelay));
}

void TMsgEditor::DelayChosen(int Choice) {
  if (Closed) return;
  const int count = static_cast<int>(Fill.DelayPairs.size());
  bool none = false, user = false;
  int index = -1;
  if (Choice == kDelayNone) {
    none = true;
  } else if (Choice == kDelayUser) {
    user = true;
  } else if (Choice == kDelayUserRestore) {
    // Cancel in the dialog: the menus show the last choice again.
    user = Fill.LastGetUserDelay;
    none = Fill.DelayChoice == kDelayNone;
    index = Fill.DelayChoice >= 0 ? Fill.DelayChoice : -1;
    // Taking the previous choice back makes the assignments below write the old state again, which
    // resets a menu that had already moved to the new entry.
    Choice = Fill.DelayChoice;
  } else if (Choice >= 0 && Choice < count) {
    index = Choice;
  } else {
    // A position outside the list counts as a delay of the user's own. With three entries 2 picks
    // the last, while 3 ends up here.
    user = true;
    Choice = kDelayUser;
  }
  Fill.DelayChoice = Choice;
  AssignProp(u"MsgDelayNone", none);
  AssignPropInt(u"MessageDelay", index);
  AssignPropInt(u"MessageDelaySave", index);
  AssignProp(u"MsgDelayUser", user);
  AssignProp(u"MsgDelayUserSave", user);
  UpdateDelayStatus();
}

void TMsgEditor::UpdateDelayStatus() {
  TMxVistaStatusBarElement *el = StatusElement(21);
  if (!el) return;
  const bool delayed = !TrimW(Fill.fSendDelay).empty();
  if (el->Checked() != delayed) el->SetChecked(delayed);
  std::u16string hint;
  // The caption of a listed delay comes first. A delay that is not in the list shows its own text,
  // and without any delay the localized "none" text is used, or the fixed one if that is missing.
  if (Fill.DelayChoice >= 0 && Fill.DelayChoice < static_cast<int>(Fill.DelayPairs.size()))
    hint = Fill.DelayPairs[static_cast<std::size_t>(Fill.DelayChoice)].first;
  else if (delayed)
    hint = TrimW(Fill.fSendDelay);
  else {
    hint = GetNamedUIString(u"MsgDelayNone");
    if (hint.empty()) hint = u"Message Delay None";
  }
  el->Hint = hint;
}

void TMsgEditor::ChooseListedDelay(int Index, bool SendAfter) {
  if (Index < 0 || Index >= static_cast<int>(Fill.DelayPairs.size())) return;
  Fill.LastGetUserDelay = false;
  SetSendDelay(Fill.DelayPairs[static_cast<std::size_t>(Index)].second);
  // Sending need not wait for the posted choice message, since SetSendDelay has already stored the
  // new delay.
  if (SendAfter) Send();
}

void TMsgEditor::ChooseUserDelay(bool SendAfter) {
  // The dialog works on a copy, so cancelling leaves the stored delay untouched. The posted
  // restore then puts the menus back, and nothing is sent.
  std::u16string delay = Fill.fSendDelay;
  auto &ask = MsgEditorFillHooks().AskSendDelay;
  if (!ask || !ask(this, delay)) {
    PostDelayChoice(kDelayUserRestore);
    return;
  }
  Fill.LastGetUserDelay = true;
  SetSendDelay(delay);
  if (SendAfter) Send();
}
