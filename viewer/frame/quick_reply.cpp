/*
 * Switches the pane between a grey hint and a live editor, and turns what was typed into a reply.
 * Clear makes the switch in both directions; going live, it asks the view for its message, holds a
 * use of it in fEmail and lets GetTo fill fAddrList, whose indexes match the lines of the target
 * list. Sending, drafts and opening in the editor all go through MakeReply, which passes the
 * answer to ReplyMessagesWithStr and then returns to the hint. The editor's undo state tells a
 * typed answer from text the pane loaded itself.
 */
#include "viewer/frame/quick_reply.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "config/config_db.h"
#include "config/editor_sections.h"
#include "config/pref_viewer_pages.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "model/content_loader.h"
#include "msgformat/address_lists.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_text_helpers.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "templates/account_template.h"
#include "templates/builtin_macros.h"
#include "texteditor/spell/spell_centre.h"

namespace {

// Values of the target container.
constexpr std::int32_t kCount = 120, kAddress = 11000, kKind = 12000;
// Header values of a loaded message.
constexpr std::int32_t kFrom = 74, kTo = 75, kCc = 76, kBcc = 77, kReplyTo = 78;

// "#" and red, green and blue of a 0x00BBGGRR colour.
std::string HtmlColour(std::uint32_t C) {
  // Exactly "#", six digits and the terminator. The masks keep each part to two digits, and red is
  // the low byte: 0x0000FF gives "#ff0000".
  char B[8];
  std::snprintf(B, sizeof B, "#%2.2x%2.2x%2.2x", C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
  return B;
}

std::string CharRefs(const std::u16string &S, bool EscapeMarkup) {
  THtmlEscapeSet Esc;
  if (EscapeMarkup)
    for (char c : {'<', '>', '&', '"'}) Esc.set(static_cast<unsigned char>(c));
  std::string R;
  WideToHtmlCharRefs(S, Esc, R);
  return R;
}

// A name that merely repeats the address counts as no name.
bool HasDisplayName(const std::u16string &S) {
  std::u16string Name, Addr;
  SplitAddressW(S, Name, Addr);
  return !Name.empty() && Name != Addr;
}

}  // namespace

// Shared by all panes. It starts at 0, which is kQrOpenInEditor.
int TQuickReplyPane::RememberedChoice = 0;

std::string QuickReplyHintHtml() {
  return "<body style=\"background-color: " + HtmlColour(0xF0F0F0) + "; color: " + HtmlColour(0x808080) +
         ";\"><i>" +
         CharRefs(GetLngStringDef(3561, u"Type your Quick Reply here and use \"Ctrl+Enter\" to send it..."), false) +
         "</body>";
}

std::string QuickReplyBodyHtml(std::uint32_t Back, std::uint32_t Text) {
  return "<body style=\"background-color: " + HtmlColour(Back) + "; color: " + HtmlColour(Text) + ";\"></body>";
}

std::string QuickReplyQuoteHtml(const std::u16string &Selection) {
  // The formatted opening takes 32 characters and the terminator, so it fits.
  char B[40];
  std::snprintf(B, sizeof B, "<body><p color=#%8.8x><i>&gt;", 0x800000u);
  // The selection is text: markup in it is escaped before the references.
  return B + CharRefs(Selection, true) + "</i><p><br></body>";
}

void QuickReplyLiveColours(std::uint32_t WindowColour, std::uint32_t WindowTextColour, std::uint32_t &Back,
                           std::uint32_t &Text) {
  // The colours that leave the choice to the system.
  constexpr std::uint32_t kClNone = 0x1FFFFFFF, kClDefault = 0x20000000;
  const TMsgViewerSettings S = GlobalViewerSettings();
  Back = S.Fonts[1].Color;
  Text = S.Fonts[0].Color;
  // Both markers must be replaced before HtmlColour sees them: it drops the top byte, so none
  // would come out as "#ffffff" and default as "#000000".
  if (Back == kClNone || Back == kClDefault) Back = WindowColour;
  if (Text == kClNone || Text == kClDefault) Text = WindowTextColour;
}

TQuickReplyPane::TQuickReplyPane(TQReplyControls &AControls)
    : LiveColours([](std::uint32_t &B, std::uint32_t &T) { QuickReplyLiveColours(0xFFFFFF, 0, B, T); }),
      fControls(AControls) {}

TQuickReplyPane::~TQuickReplyPane() { Take(nullptr); }

// The new use is taken before the old one is given back, so taking the message already held cannot
// drop its last use in between.
void TQuickReplyPane::Take(TMsgContent *C) {
  if (C) C->IncUse();
  TMsgContent *Old = fEmail;
  fEmail = C;
  if (Old) Old->DecUse();
}

// Also called while the pane is already live or already idle. Callers that still need the answer
// or the message must read them before Clear(false), which replaces the editor's text and gives up
// fEmail.
void TQuickReplyPane::Clear(bool Enable) {
  fControls.StopExitTimer();
  TQReplyEditor &E = fControls.Editor();
  if (!Enable) {
    E.LoadHtml(QuickReplyHintHtml());
    E.SetAutoSpell(false);
    // The focus moves on before the Send button is disabled. If the pane was live, fEnable is
    // still true here, so a FocusEntered call caused by the move does not turn it live again.
    if (fControls.SendOrListFocused()) fControls.FocusNextControl();
    fControls.SetSendEnabled(false);
    fControls.SetTargets({}, -1);
    Take(nullptr);
    fEnable = false;
    return;
  }
  std::uint32_t Back = 0xFFFFFF, Text = 0;
  if (LiveColours) LiveColours(Back, Text);
  E.LoadHtml(QuickReplyBodyHtml(Back, Text));
  fControls.SetSendEnabled(true);
  fEnable = true;
  // Without the callback the editor is live but gets no message and no targets.
  if (!OnNeedMailInfo) return;
  TMsgContent *C = nullptr;
  std::u16string Sel;
  OnNeedMailInfo(C, Sel);
  if (C) {
    Take(C);
    fAddrList.Clear();
    GetTo(*C, fAddrList);
    std::vector<std::u16string> Captions;
    int Chosen = -1;
    const int N = fAddrList.GetInt(kCount);
    for (int k = 0; k < N; ++k) {
      const int Kind = fAddrList.GetInt(kKind + k);
      const int Msg = Kind == kQrTargetAll ? 3555 : Kind == kQrTargetSender ? 3556 : 3559;
      const char16_t *Def = Kind == kQrTargetAll ? u"Reply to All (%s)" : Kind == kQrTargetSender ? u"Reply to %s (Sender)" : u"Reply to %s";
      Captions.push_back(FormatW(GetLngStringDef(Msg, Def), {fAddrList.GetWStr(kAddress + k)}));
      if (Chosen < 0 && Kind == fLastAddrType) Chosen = k;
    }
    if (Chosen < 0 && N > 0) Chosen = 0;
    fControls.SetTargets(Captions, Chosen);
  }
  // Replaces the empty body loaded above. Loading drops the undo steps, so a quotation the user
  // has not edited does not count as a typed answer.
  if (!Sel.empty()) E.LoadHtml(QuickReplyQuoteHtml(Sel));
}

TDataContainer &TQuickReplyPane::GetTo(TMsgContent &C, TDataContainer &Target) {
  std::set<std::u16string> Own;
  // U may stay null, in which case no address is known as the user's own and none is left out
  // below.
  TUser *U = C.User ? C.User : C.AnyUser();
  if (U) {
    std::u16string Name, Addr;
    U->GetReplyTo(nullptr, Name, Addr);
    if (!Addr.empty()) Own.insert(UpperCaseW(Addr));
    U->GetFrom(nullptr, Name, Addr);
    if (!Addr.empty()) Own.insert(UpperCaseW(Addr));
  }
  const std::u16string From = C.GetStdFieldW(kFrom), ReplyTo = C.GetStdFieldW(kReplyTo);
  const std::u16string FromAddr = ExtractAddressW(From);
  int N = 0;
  auto Add = [&](const std::u16string &Addr, int Kind) {
    Target.SetWStr(kAddress + N, Addr);
    Target.SetInt(kKind + N, Kind);
    ++N;
  };
  // Compares the whole field texts, so a Reply-To with the same address but another display name
  // counts as different.
  const bool ReplyToDiffers = !ReplyTo.empty() && ReplyTo != From;
  if (ReplyToDiffers && !ExtractAddressW(ReplyTo).empty()) {
    // Reply-To is offered as written if the account asks for that, if it has its own name, or if
    // From has no name to lend. Otherwise the two are joined: From "Shop <a>" with Reply-To "b"
    // offers the name Shop with the address b.
    if ((U && TAccountSettings(*U).Get_NoFromInReply()) || HasDisplayName(ReplyTo) || !HasDisplayName(From)) {
      Add(ReplyTo, kQrTargetSender);
    } else {
      std::u16string Name, Addr;
      SplitAddressW(From, Name, Addr);
      Add(FormatNameAddr(Name, ExtractAddressW(ReplyTo)), kQrTargetReply);
    }
  } else if (!FromAddr.empty()) {
    Add(From, kQrTargetReply);
  }
  // Everybody: the senders and the To line, then the copies; own addresses
  // and repeats left out.
  std::set<std::u16string> Taken = Own;
  // Taken is shared by both calls, so an address already met in From, Reply-To or To is not
  // repeated among the copies. Keys are upper-cased, which makes the comparison ignore case, and
  // entries without an address are skipped.
  auto Group = [&](std::initializer_list<std::int32_t> Fields) {
    std::u16string R;
    for (std::int32_t F : Fields) {
      auto L = SplitAddressListW(C.GetStdFieldW(F));
      for (int i = 0; L && i < L->GetCount(); ++i) {
        const std::u16string Entry = L->Get(i);
        const std::u16string Key = UpperCaseW(ExtractAddressW(Entry));
        if (Key.empty() || !Taken.insert(Key).second) continue;
        if (!R.empty()) R += u", ";
        R += Entry;
      }
    }
    return R;
  };
  std::u16string All = Group({kFrom, kReplyTo, kTo});
  const std::u16string Copies = Group({kCc, kBcc});
  // "; " parts the two groups. From A, To the user and B, Cc B and C give "A, B; C".
  if (!All.empty() && !Copies.empty()) All += u"; ";
  All += Copies;
  if (!All.empty()) Add(All, kQrTargetAll);
  if (ReplyToDiffers && !FromAddr.empty()) Add(From, kQrTargetSender);
  Target.SetInt(kCount, N);
  return Target;
}

// No choice gives an empty text, which Send answers with a warning. An index past the stored
// targets gives the list's own text.
std::u16string TQuickReplyPane::GetQTo() {
  const int k = fControls.ChosenTarget();
  if (k < 0) return {};
  if (k < fAddrList.GetInt(kCount)) return fAddrList.GetWStr(kAddress + k);
  return fControls.TargetText();
}

std::u16string TQuickReplyPane::GetQBody() { return TrimW(fControls.Editor().PlainText()); }

// Keeps the kind and not the index, because the same line can hold another kind of target for the
// next message.
void TQuickReplyPane::TargetChosen(int Index) {
  if (Index >= 0 && Index < fAddrList.GetInt(kCount)) fLastAddrType = fAddrList.GetInt(kKind + Index);
}

void TQuickReplyPane::Send() {
  if (GetQTo().empty()) {
    fControls.WarningBox(GetLngString(18));
    return;
  }
  if (OnNeedMailInfo) MakeReply(kQrSendNow);
}

void TQuickReplyPane::MakeReply(int Action) {
  const int k = fControls.ChosenTarget();
  const bool All = k >= 0 && k < fAddrList.GetInt(kCount) && fAddrList.GetInt(kKind + k) == kQrTargetAll;
  // The answer is handed over before Clear(false), which gives up the message and replaces the
  // editor's text.
  if (ReplyMessagesWithStr) ReplyMessagesWithStr(fEmail, GetQBody(), GetQTo(), Action, All);
  Clear(false);
  fControls.FocusMessageList(Action != kQrOpenInEditor);
}

void TQuickReplyPane::MessageChanged(TMsgContent *C, int DefaultAction) {
  if (!fEnable || C == fEmail || !fControls.Editor().CanUndo()) return;
  AskPending(DefaultAction);
}

void TQuickReplyPane::CancelAnswer() {
  if (!fEnable) return;
  if (!fControls.Editor().CanUndo()) {
    Clear(false);
    return;
  }
  AskPending(3);
}

void TQuickReplyPane::AskPending(int DefaultAction) {
  if (GetQBody().empty()) {
    Clear(false);
    return;
  }
  // Choice goes in as the preselection and comes back as the user's pick. A negative DefaultAction
  // starts from the remembered one.
  int Choice = DefaultAction < 0 ? RememberedChoice : DefaultAction;
  // Cancel in the dialog leaves the pane live with its text.
  if (!fControls.AskPendingAnswer(Choice)) return;
  // A caller that names its own default, as CancelAnswer does with 3, leaves the remembered choice
  // alone.
  if (DefaultAction < 0) RememberedChoice = Choice;
  if (Choice >= kQrOpenInEditor && Choice <= kQrSaveDraft)
    MakeReply(Choice);
  else
    Clear(false);
}

void TQuickReplyPane::FocusEntered(bool InEditor) {
  // Moving from the editor to the Send button or the list counts as staying in the pane, so the
  // pending exit check is dropped.
  fControls.StopExitTimer();
  if (!fEnable) Clear(true);
  if (!InEditor) return;
  if (InitSpelling()) InitSpelling()();
  const TEditorSettings &E = EditorSettings();
  // Must come before the next line, which turns checking on only if fSpellLngs is not empty.
  SetSpellLanguages(E.Languages);
  fControls.Editor().SetAutoSpell(E.Autospell && !fSpellLngs.empty());
}

std::function<void()> &TQuickReplyPane::InitSpelling() {
  static std::function<void()> F = [] {
    // This runs each time the editor gets the focus, so an existing centre is kept.
    if (SpellCentre()) return;
    TConfigDB *Db = GetConfigDB();
    InitSpellCentre(Db ? Db->SpellConfig() : nullptr);
  };
  return F;
}

void TQuickReplyPane::SetSpellLanguages(const std::u16string &Codes) {
  // Codes between blanks, "," or ";", kept joined by ",".
  std::u16string List, Cur;
  // The added "," closes the last code, and empty pieces are dropped: "en; de,,fr" becomes
  // "en,de,fr".
  for (char16_t c : Codes + u",") {
    if (c == u',' || c == u';' || c == u' ') {
      if (!Cur.empty()) List += (List.empty() ? u"" : u",") + Cur;
      Cur.clear();
    } else {
      Cur += c;
    }
  }
  fSpellLngs = List;
  fControls.Editor().SetSpellLanguages(fSpellLngs);
}

std::vector<std::u16string> TQuickReplyPane::UserDicts() const {
  std::vector<std::u16string> Codes;
  std::u16string Cur;
  for (char16_t c : fSpellLngs + u",") {
    if (c == u',') {
      if (!Cur.empty()) Codes.push_back(Cur);
      Cur.clear();
    } else {
      Cur += c;
    }
  }
  std::vector<std::u16string> Names;
  for (const TNamedUserDictionary &D : UserDictionariesFor(Codes)) Names.push_back(D.Name);
  return Names;
}

void TQuickReplyPane::ChooseUserDict(const std::u16string &Name) {
  EditorSettings().LastSpellAddDic = Name.substr(0, 1024);
}

std::vector<TQTemplate *> TQuickReplyPane::OfferedQuickTemplates(TUser *U) {
  // The message editor's list: the account's templates, the default
  // account's and the shared ones of every account, each handle once,
  // sorted by handle.
  std::vector<std::pair<std::u16string, TQTemplate *>> Sorted;
  if (!U) U = DefaultUser();
  if (!U) return {};
  TUser *Default = DefaultUser();
  // The order decides who wins when a handle occurs twice: the given account, then the default
  // one, then the others. Accounts may appear twice here, since their handles are then already
  // taken.
  std::vector<TUser *> Order{U};
  if (Default) Order.push_back(Default);
  for (TUser *Other : UsersList()) Order.push_back(Other);
  for (TUser *From : Order) {
    if (!From || From->IsLocked()) continue;
    TStringList *L = AccountFiles(*From).QTemplates.get();
    if (!L) continue;
    for (int i = 0; i < L->GetCount(); ++i) {
      auto *Q = dynamic_cast<TQTemplate *>(L->GetObject(i));
      if (!Q) continue;
      TUser *Owner = Q->User ? Q->User : From;
      // Templates of other accounts are let in only when shared.
      if (Owner != U && Owner != Default && !Q->Common()) continue;
      const std::u16string Handle = UpperCaseW(TrimW(Q->Handle()));
      // One search finds both a repeat and the place that keeps the list sorted. Handles are
      // trimmed and upper-cased, so "sig " and "SIG" are the same.
      auto At = std::lower_bound(Sorted.begin(), Sorted.end(), Handle,
                                 [](const auto &P, const std::u16string &H) { return P.first < H; });
      if (At != Sorted.end() && At->first == Handle) continue;
      Sorted.insert(At, {Handle, Q});
    }
  }
  std::vector<TQTemplate *> R;
  for (const auto &P : Sorted) R.push_back(P.second);
  return R;
}

void TQuickReplyPane::QuickTemplate() {
  // Going live comes first because it fetches the message whose account decides which templates
  // are offered.
  if (!fEnable) Clear(true);
  TUser *U = fEmail ? (fEmail->User ? fEmail->User : fEmail->AnyUser()) : nullptr;
  if (!U) U = DefaultUser();
  TQReplyEditor &E = fControls.Editor();
  const std::u16string Word = E.CurrentWord();
  const std::vector<TQTemplate *> Offered = OfferedQuickTemplates(U);
  TQTemplate *Q = nullptr;
  if (!Word.empty()) {
    const std::u16string H = UpperCaseW(TrimW(Word));
    for (TQTemplate *T : Offered)
      if (UpperCaseW(TrimW(T->Handle())) == H) {
        Q = T;
        break;
      }
  }
  // The dialog opens only when no handle equals the word. Cancelling it leaves the word in the
  // editor.
  if (!Q) Q = fControls.SelectQuickTemplate(Offered, Word);
  if (!Q) return;
  E.DeleteCurrentWord();
  TAccountTemplate T;
  // Without an answered message the template is parsed with no account or message data set.
  if (fEmail) {
    T.SetAccountData(U, fEmail->Folder);
    T.AssignMsg(fEmail, true);
  }
  const std::u16string Text = T.Parse(Q->Template());
  if (!Text.empty()) E.InsertQuickTemplate(Text, T.GetBool(tvIsSignature), T.GetBool(tvClearText));
}

void TQuickReplyPane::SetupQreply() {
  // The main window's request that opens the preferences at a page.
  constexpr std::uint32_t kReqPreferences = 24;
  constexpr std::intptr_t kPageQuickReply = 26;
  MsgListWindowHooks().PostMainWindowRequest(kReqPreferences, kPageQuickReply, u"");
}

// Stopping the timer first makes the check run once per departure. Text that is more than blanks
// and can be undone keeps the pane live, as does the focus on the Send button or the list.
void TQuickReplyPane::OnExitTimer() {
  fControls.StopExitTimer();
  if (fEnable && !fControls.SendOrListFocused() &&
      (!fControls.Editor().CanUndo() || GetQBody().empty()))
    Clear(false);
}
