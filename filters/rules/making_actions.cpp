/*
 * Implements the filter actions that make something from a message: print it, add or remove
 * addresses, create new messages, export, move or copy it. Each action keeps its settings in
 * fields which GetText writes as a line of key words and values and SetText reads back, so the two
 * must change together. Execute hands the settings to the message source, which does the work; a
 * source of an unsuitable type is passed over without an error. At start-up every class is
 * registered under its ID, so that actions can be created from it.
 */
#include "filters/rules/making_actions.h"

#include "filters/rules/action_texts.h"
#include "filters/rules/viewer_services.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/folder.h"
#include "model/model_startup.h"

namespace {

// The position of a word is its bit number: SetText turns the index that OptionWordBit finds into
// 1u << index. The words must therefore follow the order of the field constants, and inserting one
// in the middle would change the meaning of those after it.
const std::initializer_list<const char16_t *> kFieldWords = {u"From", u"Reply-To", u"TO", u"CC", u"BCC"};
// Position gives the bit here too, for Options of the export action.
const std::initializer_list<const char16_t *> kExportWords = {u"Kludges",   u"OverwriteExist", u"IncrementExist",
                                                              u"FmtText",   u"FmtRFC822",      u"FmtUnix",
                                                              u"FmtRFC1866"};
// Position gives the bit for Options of the save, move and copy actions.
const std::initializer_list<const char16_t *> kSaveWords = {u"MarkRead",   u"DelSource",  u"NoAttach",   u"Original",
                                                            u"AutoFolder", u"MarkParked", u"MarkFlagged"};

// The forward options in the order of their words.
const TMsgFilterForwardOption kFwdBits[] = {ffoKludges, ffoNoAttach, ffoMIME};
// Runs parallel to kFwdBits. The loops in GetText and SetText of TFilterMakeNewAction count to 3,
// so a further option needs both tables and both loops extended.
const char16_t *const kFwdWords[] = {u"Kludges", u"NoAttach", u"MIME"};

// Any percent sign counts, even one that starts no macro. Such a text only causes the full message
// to be asked for without need.
bool HasMacro(const std::u16string &S) { return S.find(u'%') != std::u16string::npos; }

std::u16string Msg(int N) { return GetLngString(N); }

}  // namespace

// ---- print

std::u16string TFilterPrintAction::TemplateW() {
  // An empty own template stands for the global one, if there is one; otherwise the empty text
  // itself is returned.
  std::u16string global;
  if (fTemplateW.empty() && GlobalPrintTemplateW(global)) return global;
  return fTemplateW;
}

void TFilterPrintAction::SetTemplateW(const std::u16string &V) {
  std::u16string global;
  // A template equal to the global one is stored as empty, so the action follows later changes of
  // the global template instead of keeping a copy.
  fTemplateW = GlobalPrintTemplateW(global) && global == V ? std::u16string() : V;
}

void TFilterPrintAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  if (auto *b = dynamic_cast<TBaseMsgSource *>(AMsg)) b->PrintW(TemplateW());
}

// Writes the template in effect, which may be the global one. When it is read back, SetTemplateW
// reduces it to empty again if it still equals the global template.
std::u16string TFilterPrintAction::GetText() { return IDName() + u" " + EscapeSpecialW(TemplateW()); }

// Everything after the first blank is the template; a text of the key word
// alone carries none.
void TFilterPrintAction::SetText(const std::u16string &AText, int &Pos) {
  fTemplateW.clear();
  // Taken before Pos is moved, as the copy starts at Pos.
  const std::u16string rest = CopyFromPosW(AText, Pos);
  // The template takes up all the remaining text, so Pos is set behind its end and nothing is left
  // for another action.
  Pos = static_cast<int>(AText.size()) + 1;
  const std::u16string value = FilterTextValue(rest);
  // Equal sizes mean that FilterTextValue cut nothing off. If that whole text also hashes to this
  // action's ID, it is the key word alone and not a template.
  if (value.size() == rest.size() && FilterNameHash(TrimW(value)) == ID()) return;
  SetTemplateW(UnescapeSpecialW(value));
}

std::u16string TFilterPrintAction::GetMenuTextW() { return Msg(2437); }

// ---- address book

std::u16string TFilterAddToBookAction::GetText() {
  std::u16string t = IDName();
  AppendOptionWords(t, Fields, kFieldWords);
  if (NeedMsgBodyAddrs) t += u" MsgBody";
  AppendActionValue(t, u"template", TemplateW);
  AppendActionValue(t, u"groups", Groups);
  if (Complete) t += u" complete";
  if (DelGroupComplete) t += u" groupcomplete";
  return t;
}

void TFilterAddToBookAction::SetText(const std::u16string &AText, int &Pos) {
  // Everything is reset first, because the text names only what is set; a reused object would
  // otherwise keep old flags.
  Fields = 0;
  NeedMsgBodyAddrs = Complete = DelGroupComplete = false;
  TemplateW.clear();
  Groups.clear();
  const auto words = ActionTextWords(*this, AText, Pos);
  // Words are compared by hash. "ReplyTo" is accepted beside the table's "Reply-To", and both lead
  // to the same field.
  const std::uint32_t kMsgBody = FilterNameHash(u"MsgBody"), kTemplate = FilterNameHash(u"template"),
                      kGroups = FilterNameHash(u"groups"), kComplete = FilterNameHash(u"complete"),
                      kGroupComplete = FilterNameHash(u"groupcomplete"), kReplyTo = FilterNameHash(u"ReplyTo");
  // A word that matches neither a key nor a field name is skipped, so unknown words do not stop
  // the reading.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == kMsgBody)
      NeedMsgBodyAddrs = true;
    else if (h == kTemplate)
      TemplateW = NextActionValue(words, i);
    else if (h == kGroups)
      Groups = NextActionValue(words, i);
    else if (h == kComplete)
      Complete = true;
    else if (h == kGroupComplete)
      DelGroupComplete = true;
    else if (h == kReplyTo)
      Fields |= OptBit(mfmfReplyTo);
    else if (const int bit = OptionWordBit(words[i], kFieldWords); bit >= 0)
      Fields |= static_cast<TMsgFilterMailFields>(1u << bit);
  }
}

// Both conditions are needed: without the flag the template is not used at all, and without a
// macro it contains nothing to fill in from the message.
bool TFilterAddToBookAction::NeedFullMessageToExecAction() { return NeedMsgBodyAddrs && HasMacro(TemplateW); }

std::u16string TFilterAddToBookAction::AdditionalAddrs(TMsgSource *AMsg) {
  // The template is expanded against the message, and the result is handed on as further
  // addresses.
  return NeedMsgBodyAddrs ? AMsg->PreprocessStringW(TemplateW) : std::u16string();
}

void TFilterAddToBookAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  auto *c = dynamic_cast<TContentMsgSource *>(AMsg);
  if (!c) return;
  c->AddToBook(Fields, Groups, AdditionalAddrs(AMsg));
}

void TFilterDelFromBookAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  auto *c = dynamic_cast<TContentMsgSource *>(AMsg);
  if (!c) return;
  // Unlike adding, deleting also passes Complete and DelGroupComplete.
  c->DelFromBook(Fields, Groups, Complete, DelGroupComplete, AdditionalAddrs(AMsg));
}

std::u16string TFilterAddToBookAction::FieldList() {
  std::u16string list;
  // Puts the comma before every item but the first, so an empty list stays empty.
  auto add = [&list](const std::u16string &S) { list += (list.empty() ? u"" : u", ") + S; };
  // The field names have consecutive string numbers in the order of the constants: field f is
  // named by string 52 + f. A new field between mfmfFrom and mfmfBCC would need its string in the
  // same place.
  for (int f = mfmfFrom; f <= mfmfBCC; ++f)
    if (Fields & (1u << f)) add(Msg(52 + f));
  if (NeedMsgBodyAddrs) add(Msg(3542));
  return list;
}

std::u16string TFilterAddToBookAction::GetDisplayTextW() {
  // Groups of blanks only count as none, and the shorter sentence without a group is shown.
  return TrimW(Groups).empty() ? FormatW(Msg(2388), {FieldList()}) : FormatW(Msg(2387), {FieldList(), Groups});
}

std::u16string TFilterDelFromBookAction::GetDisplayTextW() {
  return TrimW(Groups).empty() ? FormatW(Msg(2390), {FieldList()}) : FormatW(Msg(2389), {FieldList(), Groups});
}

std::u16string TFilterAddToBookAction::GetMenuTextW() { return Msg(2438); }
std::u16string TFilterDelFromBookAction::GetMenuTextW() { return Msg(2439); }

// ---- messages made from the filtered one

std::u16string TFilterMakeNewAction::GetText() {
  std::u16string t = IDName();
  AppendActionValue(t, u"template", TemplateW);
  // Forward options are written for whatever action uses this method, even if its Execute ignores
  // them.
  for (std::size_t i = 0; i < 3; ++i)
    if (FwdOptions & OptBit(kFwdBits[i])) {
      t += u" ";
      t += kFwdWords[i];
    }
  const TMsgFilterSendOption d = DeliveryType();
  if (d == fsoSend)
    t += u" send";
  else if (d == fsoQueue)
    t += u" queue";
  AppendActionValue(t, u"address", Rcpt);
  return t;
}

void TFilterMakeNewAction::SetText(const std::u16string &AText, int &Pos) {
  // Cleared first, so that values missing from the text do not survive from an earlier one.
  Rcpt.clear();
  TemplateW.clear();
  FwdOptions = 0;
  const auto words = ActionTextWords(*this, AText, Pos);
  const std::uint32_t kTemplate = FilterNameHash(u"template"), kAddress = FilterNameHash(u"address");
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == kTemplate) {
      TemplateW = NextActionValue(words, i);
    } else if (h == kAddress) {
      Rcpt = NextActionValue(words, i);
    } else {
      for (std::size_t k = 0; k < 3; ++k)
        if (h == FilterNameHash(kFwdWords[k])) FwdOptions |= OptBit(kFwdBits[k]);
    }
  }
}

// Replaces the template with the default of the account; null empties it. A template set earlier
// is lost, so SetUser has to come before the user's own text is assigned.
void TFilterMakeNewAction::SetUser(TUser *U) { TemplateW = U ? GetDefTemplateW(U) : std::u16string(); }

std::u16string TFilterMakeNewAction::GetDefTemplateW(TUser *U) {
  // The root user takes a text from the language strings, while other accounts use the template in
  // their settings. U must not be null here; SetUser makes that check. The reply, confirmation and
  // forward versions differ only in the string number and the settings getter.
  if (U->IsRoot()) return Msg(1051);
  return AccountFiles(*U).Settings().GetTemplateW();
}
std::u16string TFilterMakeReplyAction::GetDefTemplateW(TUser *U) {
  if (U->IsRoot()) return Msg(1053);
  return AccountFiles(*U).Settings().GetReplyTemplateW();
}
std::u16string TFilterMakeRCRAction::GetDefTemplateW(TUser *U) {
  if (U->IsRoot()) return Msg(1052);
  return AccountFiles(*U).Settings().GetConfirmTemplateW();
}
std::u16string TFilterMakeForwardAction::GetDefTemplateW(TUser *U) {
  if (U->IsRoot()) return Msg(1054);
  return AccountFiles(*U).Settings().GetFwdTemplateW();
}

void TFilterMakeNewAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // When Base returns null the action does nothing, and the same holds for the other Execute
  // methods of this group.
  if (auto *b = Base(AMsg)) b->MakeNewW(Rcpt, TemplateW, DeliveryType());
}
void TFilterMakeReplyAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  if (auto *b = Base(AMsg)) b->MakeReplyW(TemplateW, DeliveryType());
}
void TFilterMakeRCRAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  if (auto *b = Base(AMsg)) b->MakeRCRW(TemplateW, DeliveryType());
}
void TFilterMakeForwardAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  if (auto *b = Base(AMsg)) b->MakeForwardW(Rcpt, TemplateW, FwdOptions, DeliveryType());
}
void TFilterMakeRedirectAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // The option says "no attachments" while the call takes the opposite sense, hence the negation:
  // with ffoNoAttach set, false is passed. The template plays no part in a redirect.
  if (auto *b = Base(AMsg)) b->MakeRedirectW(Rcpt, !(FwdOptions & OptBit(ffoNoAttach)), DeliveryType());
}
void TFilterSendWirelessAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // Makes an ordinary new message but passes fsoDefault, so a delivery type held by the action has
  // no influence.
  if (auto *b = Base(AMsg)) b->MakeNewW(Rcpt, TemplateW, fsoDefault);
}

std::u16string TFilterMakeNewAction::GetMenuTextW() { return Msg(2441); }
std::u16string TFilterMakeReplyAction::GetMenuTextW() { return Msg(2442); }
std::u16string TFilterMakeRCRAction::GetMenuTextW() { return Msg(2443); }
std::u16string TFilterMakeForwardAction::GetMenuTextW() { return Msg(2444); }
std::u16string TFilterMakeRedirectAction::GetMenuTextW() { return Msg(2445); }
std::u16string TFilterSendWirelessAction::GetMenuTextW() { return Msg(2440); }

std::u16string TFilterMakeNewAction::GetDisplayTextW() { return FormatW(Msg(2392), {Rcpt}); }
std::u16string TFilterMakeReplyAction::GetDisplayTextW() { return Msg(2393); }
std::u16string TFilterMakeForwardAction::GetDisplayTextW() { return FormatW(Msg(2394), {Rcpt}); }
std::u16string TFilterMakeRedirectAction::GetDisplayTextW() { return FormatW(Msg(2395), {Rcpt}); }
std::u16string TFilterSendWirelessAction::GetDisplayTextW() { return FormatW(Msg(2391), {Rcpt}); }

// ---- export

std::u16string TFilterMakeExportAction::GetText() {
  std::u16string t = IDName();
  AppendOptionWords(t, Options, kExportWords);
  // The name is written twice, first as it stands and then with its path macros collapsed. SetText
  // takes the last one it meets, so the relative form wins and the path is built anew from the
  // macros when the text is read. A name of blanks only is left out altogether.
  if (!TrimW(FileName).empty()) {
    AppendActionValue(t, u"filename", FileName);
    t += u" filenamerelative " + EscapeSpecialW(CollapsePathMacros(FileName));
  }
  AppendActionValue(t, u"template", TemplateW);
  return t;
}

void TFilterMakeExportAction::SetText(const std::u16string &AText, int &Pos) {
  FileName.clear();
  TemplateW.clear();
  Options = 0;
  const auto words = ActionTextWords(*this, AText, Pos);
  const std::uint32_t kFile = FilterNameHash(u"filename"), kRelative = FilterNameHash(u"filenamerelative"),
                      kTemplate = FilterNameHash(u"template");
  // Both file name words set FileName, so the later one in the text decides. A text that has only
  // "filename" keeps that path unchanged.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == kFile)
      FileName = NextActionValue(words, i);
    else if (h == kRelative)
      FileName = ExpandPathMacros(NextActionValue(words, i));
    else if (h == kTemplate)
      TemplateW = NextActionValue(words, i);
    else if (const int bit = OptionWordBit(words[i], kExportWords); bit >= 0)
      Options |= static_cast<TMsgFilterExportOptions>(1u << bit);
  }
}

void TFilterMakeExportAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // The file name goes out as stored; expanding message macros in it is not done here.
  if (auto *b = dynamic_cast<TBaseMsgSource *>(AMsg)) b->MakeExportW(TemplateW, FileName, Options);
}

std::u16string TFilterMakeExportAction::GetMenuTextW() { return Msg(2446); }

std::u16string TFilterMakeExportAction::GetDisplayTextW() {
  // Several format bits may be set at once, and the first match in this order names the format:
  // with both feoFmtUnix and feoFmtRFC822 the text is 2396. Without any of the three it is 2398.
  const int n = Options & OptBit(feoFmtUnix)      ? 2396
                : Options & OptBit(feoFmtRFC822)  ? 2397
                : Options & OptBit(feoFmtRFC1866) ? 2806
                                                  : 2398;
  return FormatW(Msg(n), {FileName});
}

// ---- formatted copy, move and copy

std::u16string TFilterSaveFilteredAction::GetText() {
  std::u16string t = IDName();
  // The move and copy actions share this text, with their own key word from IDName.
  AppendOptionWords(t, Options, kSaveWords);
  AppendActionValue(t, u"template", TemplateW);
  AppendActionValue(t, u"folder", FFolder);
  return t;
}

void TFilterSaveFilteredAction::SetText(const std::u16string &AText, int &Pos) {
  TemplateW.clear();
  FFolder.clear();
  // Options is built up with |=, so it has to start from zero.
  Options = 0;
  const auto words = ActionTextWords(*this, AText, Pos);
  const std::uint32_t kTemplate = FilterNameHash(u"template"), kFolder = FilterNameHash(u"folder");
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == kTemplate)
      TemplateW = NextActionValue(words, i);
    else if (h == kFolder)
      FFolder = NextActionValue(words, i);
    else if (const int bit = OptionWordBit(words[i], kSaveWords); bit >= 0)
      Options |= static_cast<TMsgFilterSaveOptions>(1u << bit);
  }
}

bool TFilterSaveFilteredAction::FolderChanged(const std::u16string &OldName, const std::u16string &NewName,
                                              bool Partially) {
  // The action stores the folder's name and not a pointer, so renames must reach FFolder, or
  // FolderCaption and CanMoveToFolder would look for the old name.
  return DefFolderChanged(FFolder, OldName, NewName, Partially);
}

std::u16string TFilterSaveFilteredAction::FolderCaption() {
  TUser *root = RootUser();
  TMailFolder *f = root ? root->FindFolder(FFolder) : nullptr;
  // Without a root user, or when no folder has that name, the stored text is shown itself, so the
  // user still sees what the action refers to.
  return f ? f->FullDisplayName() : FFolder;
}

void TFilterSaveFilteredAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  if (auto *b = dynamic_cast<TBaseMsgSource *>(AMsg)) b->SaveFilteredW(TemplateW, FFolder, Options);
}

void TFilterMoveAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // A move is a save without a template in which the original is kept as it is and the source
  // deleted. Both bits are forced, whatever the words in the text say, while the marking options
  // still apply.
  if (auto *b = dynamic_cast<TBaseMsgSource *>(AMsg))
    b->SaveFilteredW(u"", FFolder,
                     static_cast<TMsgFilterSaveOptions>(Options | OptBit(fsvDelSource) | OptBit(fsvOriginal)));
}

void TFilterCopyAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  // The mirror of the move: fsvOriginal is added and fsvDelSource removed last, so a "DelSource"
  // word in the text cannot turn a copy into a move.
  if (auto *b = dynamic_cast<TBaseMsgSource *>(AMsg))
    b->SaveFilteredW(u"", FFolder,
                     static_cast<TMsgFilterSaveOptions>((Options | OptBit(fsvOriginal)) & ~OptBit(fsvDelSource)));
}

// Macros in the folder name are filled from the message, so its full text is asked for when there
// may be one.
bool TFilterMoveAction::NeedFullMessageToExecAction() { return HasMacro(FFolder); }
bool TFilterCopyAction::NeedFullMessageToExecAction() { return HasMacro(FFolder); }

TMailFolder *TFilterMoveAction::CanMoveToFolder() {
  TUser *root = RootUser();
  // Looks the name up as written, macros unexpanded, and gives null when there is no such folder
  // or no root user.
  return root ? root->FindFolder(FFolder) : nullptr;
}

std::u16string TFilterSaveFilteredAction::GetMenuTextW() { return Msg(2447); }
std::u16string TFilterMoveAction::GetMenuTextW() { return Msg(2448); }
std::u16string TFilterCopyAction::GetMenuTextW() { return Msg(2449); }
std::u16string TFilterSaveFilteredAction::GetDisplayTextW() { return FormatW(Msg(2399), {FolderCaption()}); }
std::u16string TFilterMoveAction::GetDisplayTextW() { return FormatW(Msg(2400), {FolderCaption()}); }
std::u16string TFilterCopyAction::GetDisplayTextW() { return FormatW(Msg(2401), {FolderCaption()}); }

namespace {

template <class T>
void Register() {
  // The temporary object serves only to ask for the ID; the stored function makes a new action on
  // each call. The class must therefore have a default constructor.
  RegisterFilterActionClass(T().ID(), [] { return std::make_unique<T>(); });
}

// The constant exists for its initialiser, which registers the classes during static
// initialisation. A new action class needs a line here to be found by its ID.
const bool kMakingActionsRegistered = [] {
  Register<TFilterPrintAction>();
  Register<TFilterAddToBookAction>();
  Register<TFilterDelFromBookAction>();
  Register<TFilterMakeNewAction>();
  Register<TFilterMakeReplyAction>();
  Register<TFilterMakeRCRAction>();
  Register<TFilterMakeForwardAction>();
  Register<TFilterMakeRedirectAction>();
  Register<TFilterSendWirelessAction>();
  Register<TFilterMakeExportAction>();
  Register<TFilterSaveFilteredAction>();
  Register<TFilterMoveAction>();
  Register<TFilterCopyAction>();
  return true;
}();

}  // namespace
