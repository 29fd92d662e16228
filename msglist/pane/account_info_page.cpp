/*
 * Builds the HTML page about one account and carries out what its links ask for.
 * AccountInfoPageText lays out sections whose rows carry only value names; the table asks for each
 * value through a callback that ends in AccountInfoValue, which returns ready HTML. A click comes
 * back through AccountInfoLinkClick, whose result tells the page's owner whether to build the page
 * again. Both directions accept only the names in kValueNames. The set of collapsed sections is
 * shared by all pages of the process, and changes made through the functions here are copied to
 * the workplace setting at once.
 */
#include "msglist/pane/account_info_page.h"

#include <algorithm>
#include <memory>

#include "config/settings_services.h"
#include "config/workplace_settings.h"
#include "foundation/app_hooker.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/model_startup.h"
#include "model/url_containers.h"
#include "msgformat/encoded_words.h"
#include "msglist/pane/info_table.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "uidef/model/named_ui_texts.h"

namespace {

void LoadHiddenBlocks(std::vector<std::u16string> &L, const std::u16string &Lines);

// Read from the setting "HideInfoBlocks" on first use; lives for the process.
std::vector<std::u16string> &HiddenBlocks() {
  // The list is filled through R, because a call of HiddenBlocks from within this initializer
  // would enter the same static again before it is ready.
  static auto *L = [] {
    auto *R = new std::vector<std::u16string>();
    LoadHiddenBlocks(*R, WorkplaceSettings().HideInfoBlocks);
    return R;
  }();
  return *L;
}

// Has to order by the same comparison that Same uses, or the binary searches would miss entries.
bool LessText(const std::u16string &a, const std::u16string &b) { return CompareTextW(a, b) < 0; }

// Rebuilds L from lines in any order, keeping it sorted and unique.
// "Options\r\nGeneral\r\ngeneral" becomes General, Options: the first spelling of a duplicate
// stays.
void LoadHiddenBlocks(std::vector<std::u16string> &L, const std::u16string &Lines) {
  L.clear();
  std::u16string cur;
  auto flush = [&] {
    auto it = std::lower_bound(L.begin(), L.end(), cur, LessText);
    // Skipping an empty line is also what makes CR LF work: CR ends the line, and LF then flushes
    // an empty one.
    if (!cur.empty() && (it == L.end() || CompareTextW(*it, cur) != 0)) L.insert(it, cur);
    cur.clear();
  };
  for (char16_t c : Lines) {
    if (c == u'\r' || c == u'\n')
      flush();
    else
      cur += c;
  }
  // The last line may have no line end.
  flush();
}

// The configuration writes the setting at exit.
void StoreHiddenBlocks() { WorkplaceSettings().HideInfoBlocks = InfoHiddenBlocksText(); }

// Gives the place where Id is or would have to be inserted, so a caller must test for the end and
// compare the entry before taking it as found. The iterator is good only until the list changes.
std::vector<std::u16string>::iterator FindBlock(const std::u16string &Id) {
  auto &L = HiddenBlocks();
  return std::lower_bound(L.begin(), L.end(), Id, LessText);
}

bool Same(const std::u16string &a, const std::u16string &b) { return CompareTextW(a, b) == 0; }

std::u16string Ui(const std::u16string &Name) { return GetNamedUIString(Name); }
// For texts that go into the page as they are. A text that is still to be formatted is fetched
// with Ui and escaped afterwards, so that nothing is escaped twice.
std::u16string UiEsc(const std::u16string &Name) { return HInfoEscape(GetNamedUIString(Name)); }
std::u16string YesNo(bool V) { return UiEsc(V ? u"HI_OptionYes" : u"HI_OptionNo"); }
std::u16string Decimal(std::int64_t V) {
  const std::string s = std::to_string(V);
  // Digits and a minus sign are ASCII, so each char can be widened by itself.
  return std::u16string(s.begin(), s.end());
}
std::u16string ConnKind(int V) {
  return UiEsc(V == 1 ? u"HI_ConnStartTLS" : V == 2 ? u"HI_ConnTLS" : u"HI_ConnRegular");
}

// A link to the local path P shown as S. The URL is the percent-encoded
// file URL of P (a colon is a plain character of a Linux path).
std::u16string FileLink(const std::u16string &P, const std::u16string &S) {
  // The path is percent-encoded first and then escaped for the attribute. An unencoded # or ? in a
  // folder name would start the fragment or query of the URL and cut the path short.
  return u"<a href=\"file://" + HInfoEscape(URLEscapeW(P, "#?")) + u"\">" + HInfoEscape(S) + u"</a>";
}

bool HasNonAscii(const std::u16string &S) {
  // Surrogates are above 127 too, so characters stored as two units are found as well.
  return std::any_of(S.begin(), S.end(), [](char16_t c) { return c > 127; });
}

std::u16string NameAddress(const std::u16string &N, const std::u16string &A) {
  std::u16string r;
  const std::u16string a = TrimW(A);
  if (!a.empty()) r = u"<a href=\"mailto:" + HInfoEscape(URLEscapeW(a)) + u"\">" + HInfoEscape(a) + u"</a>";
  const std::u16string n = TrimW(N);
  // r already holds the finished link and is markup, so only the name is escaped here.
  if (!n.empty()) r = HInfoEscape(n) + u" &lt;" + r + u"&gt;";
  // An address with other than ASCII characters gets a second line with its encoded form.
  if (HasNonAscii(a)) {
    std::string ascii;
    EncodeIDNAddress(a, true, ascii);
    r += u"<br><i>" + UiEsc(u"HI_EncodedEmail") + u" " + HInfoEscape(Utf8ToUtf16(ascii)) + u"</i>";
  }
  return r;
}

// Adds one section under a header with a show or hide button. A collapsed section keeps its
// header, since its button is the way to open it again; its Lines are dropped. The caption's name
// is made from Id, so "General" needs the UI text HI_HdrScGeneral, and the button carries
// "Toggle/General".
void AddInfoSection(THInfoTable &T, const std::u16string &Id, THInfoItems Lines) {
  const bool Visible = !IsInfoBlockHidden(Id);
  THInfoItems Items;
  Items.push_back(std::make_unique<THInfoTableLine>(
      HInfoItems(std::make_unique<THInfoTableHeaderCell>(UiEsc(u"HI_HdrSc" + Id), 2),
                 std::make_unique<THInfoTableHeaderButtonCell>(Visible ? u"HI_HdrScHide" : u"HI_HdrScShow", 1,
                                                               u"Toggle/" + Id))));
  if (Visible)
    for (auto &L : Lines) Items.push_back(std::move(L));
  T.Add(std::make_unique<THInfoTableSection>(Visible, std::move(Items), u"accinfo", Id));
}

// Name has to be one of kValueNames; for any other the value comes out empty.
std::unique_ptr<THInfoTableInfoLine> Line(const char16_t *Caption, bool Editable, const char16_t *Name) {
  return std::make_unique<THInfoTableInfoLine>(Caption, Editable, Name);
}

std::unique_ptr<THInfoTableCell> LinkCell(const char16_t *Href, const char16_t *Caption) {
  // The href stands without quotes, so it must not contain spaces or a closing angle bracket.
  return std::make_unique<THInfoTableCell>(u"<a href=" + std::u16string(Href) + u">" + UiEsc(Caption) + u"</a>", 3);
}

void AddSections(THInfoTable &T, TUser *U) {
  // A feed account gets this single section and none of the mail sections below.
  if (U->ProtocolType() == uptRSS) {
    AddInfoSection(T, u"RssGeneral",
                   HInfoItems(Line(u"HI_CheckRSSStartup", true, u"StartupCheck"),
                              Line(u"HI_CheckRSSPeriod", true, u"CheckPeriod"),
                              Line(u"HI_ExitCompressFolders", true, u"ExitCompressFolders"),
                              Line(u"HI_ExitEmptyTrash", true, u"ExitEmptyTrash"),
                              LinkCell(u"action:rss/subscribe", u"HI_RSSSubscribe")));
    return;
  }
  AddInfoSection(T, u"General",
                 HInfoItems(Line(u"HI_AccEmail", false, u"FromEmail"), Line(u"HI_MailFolder", true, u"MailDir"),
                            Line(u"HI_AccFolder", true, u"AccountDir"),
                            Line(u"HI_AccAttachmentFolder", true, u"AttachmentDir"),
                            Line(u"HI_AccAddressBook", true, u"DefaultAddrBook"),
                            Line(u"HI_AccDefaultMailTo", true, u"DefaultMailTo"),
                            LinkCell(u"action:show/Log", u"HI_ShowLog")));
  AddInfoSection(T, u"Transport",
                 HInfoItems(Line(u"HI_SmtpServer", false, u"SmtpServer"),
                            Line(u"HI_SmtpConnection", true, u"SmtpConnection"),
                            Line(u"HI_SmtpPort", true, u"SmtpPort"),
                            Line(u"HI_ReceProtocol", false, u"ReceProtocol"),
                            Line(u"HI_ReceServer", false, u"ReceServer"),
                            Line(u"HI_ReceConnection", true, u"ReceConnection"),
                            Line(u"HI_RecePort", true, u"RecePort"),
                            Line(u"HI_ServerTimeout", true, u"ServerTimeout")));
  AddInfoSection(T, u"Options",
                 HInfoItems(Line(u"HI_StartupCheck", false, u"StartupCheck"),
                            Line(u"HI_CheckPeriod", true, u"CheckPeriod"),
                            Line(u"HI_ExitCompressFolders", true, u"ExitCompressFolders"),
                            Line(u"HI_ExitEmptyTrash", false, u"ExitEmptyTrash")));
  AddInfoSection(T, u"MailInfo",
                 HInfoItems(Line(u"HI_MailInfoFrom", true, u"From"), Line(u"HI_MailInfoReplyTo", true, u"ReplyTo")));
}

// The class accinfo has to match the one given to the sections and to the table tag in
// AccountInfoPageText.
const char16_t kStyle[] =
    u"<style>\r\n"
    u".accinfo {\r\n\twidth:100%;\r\n\tborder:0px;\r\n\tborder-collapse:collapse;\r\n"
    u"\tfont-family:Tahoma, Geneva, sans-serif;\r\n\tfont-size:12px;\r\n}\r\n"
    u".accinfo td {\r\n\tpadding:10px;\r\n\tborder-bottom:1px dotted #6699CC;\r\n}\r\n"
    u".accinfo th {\r\n\tbackground:#6699CC;\r\n\tpadding:10px;\r\n\tborder:0px;\r\n\tcolor:#FFF;\r\n"
    u"\ttext-align: left\r\n}\r\n"
    u"</style>";

// The value names of the page, the only ones an "Edit" link acts for.
const char16_t *const kValueNames[] = {
    u"FromEmail",      u"MailDir",        u"AccountDir",   u"AttachmentDir", u"DefaultAddrBook",
    u"DefaultMailTo",  u"SmtpServer",     u"SmtpConnection", u"SmtpPort",    u"ReceProtocol",
    u"ReceServer",     u"ReceConnection", u"RecePort",     u"ServerTimeout", u"StartupCheck",
    u"CheckPeriod",    u"ExitCompressFolders", u"ExitEmptyTrash", u"From",  u"ReplyTo"};

// Returns the table's own spelling, so "smtpport" gives SmtpPort and callers can go on with exact
// comparisons. The pointer stays valid for the whole run; nullptr means the name is unknown.
const char16_t *KnownValueName(const std::u16string &N) {
  for (const char16_t *V : kValueNames)
    if (Same(N, V)) return V;
  return nullptr;
}

}  // namespace

const std::vector<std::u16string> &InfoHiddenBlocks() { return HiddenBlocks(); }

bool IsInfoBlockHidden(const std::u16string &Id) {
  auto it = FindBlock(Id);
  return it != HiddenBlocks().end() && Same(*it, Id);
}

void ToggleInfoBlock(const std::u16string &Id) {
  // One search serves both cases: the position is either the entry to erase or the place where
  // inserting Id keeps the list sorted.
  auto it = FindBlock(Id);
  if (it != HiddenBlocks().end() && Same(*it, Id))
    HiddenBlocks().erase(it);
  else
    HiddenBlocks().insert(it, Id);
  StoreHiddenBlocks();
}

void SetInfoHiddenBlocksText(const std::u16string &Lines) {
  LoadHiddenBlocks(HiddenBlocks(), Lines);
  // Writes back the cleaned list, not Lines as given: sorted and without empty or repeated
  // entries.
  StoreHiddenBlocks();
}

std::u16string InfoHiddenBlocksText() {
  std::u16string r;
  for (auto &S : HiddenBlocks()) {
    // The separator goes only between entries, and LoadHiddenBlocks reads the result back to the
    // same list.
    if (!r.empty()) r += u"\r\n";
    r += S;
  }
  return r;
}

PL_HOOK_TABLE(TAccountInfoHooks, AccountInfoHooks)

std::u16string AccountInfoValue(TUser *U, const std::u16string &Name) {
  const char16_t *N = KnownValueName(Name);
  if (!N) return {};
  const std::u16string V = N;
  // Answered before the test of U because this folder does not depend on an account.
  if (V == u"MailDir") return FileLink(GetDefaultMailDir(), SettingsWorkingDir());
  if (!U) return {};
  TAccountSettings s(*U);
  if (V == u"FromEmail") {
    std::u16string a = TrimW(s.GetFromAddr());
    // The reply address stands in when the sender address is blank.
    if (a.empty()) a = TrimW(s.GetReplyAddr());
    if (a.empty()) return UiEsc(u"none");
    return u"<a href=\"mailto:" + HInfoEscape(URLEscapeW(a)) + u"\">" + HInfoEscape(a) + u"</a>";
  }
  if (V == u"AccountDir") {
    const std::u16string d = AccountFiles(*U).HomeDir();
    return FileLink(d, d);
  }
  if (V == u"AttachmentDir") {
    if (!s.Get_StoreFiles()) return UiEsc(u"HI_AttachmentsKeptInBody");
    const std::u16string d = AccountFiles(*U).AttachDir();
    const std::u16string link = FileLink(d, d);
    // A blank setting means the default folder; the link is still shown, in brackets after that
    // remark.
    if (TrimW(s.GetAttDir()).empty()) return UiEsc(u"HI_AttachmentDirDefault") + u" (" + link + u")";
    return link;
  }
  if (V == u"DefaultAddrBook") {
    // Until the hook is set it returns an empty name, which shows as no default address book.
    const std::u16string b = AccountInfoHooks().DefaultAddrBookName(U);
    return b.empty() ? UiEsc(u"HI_NoDefaultAddrBook") : HInfoEscape(b);
  }
  if (V == u"DefaultMailTo") return YesNo(s.Get_DefMailTo());
  if (V == u"SmtpServer") return HInfoEscape(s.GetSmtp());
  if (V == u"SmtpConnection") return ConnKind(s.GetConnSend());
  // Only kind 2 has a port of its own; STARTTLS, kind 1, shares the regular one.
  if (V == u"SmtpPort") return Decimal(s.GetConnSend() == 2 ? s.GetPort_Smtp_TLS() : s.GetPort_Smtp());
  const int P = U->ProtocolType();
  if (V == u"ReceProtocol")
    return P == 1 ? u"IMAP v4" : P == 2 ? u"Exchange (MAPI)" : P == 3 ? u"NNTP" : P == 4 ? u"RSS" : u"POP v3";
  if (V == u"ReceServer") return HInfoEscape(s.GetReceiveHost());
  if (V == u"ReceConnection") return ConnKind(s.GetConnRece());
  if (V == u"RecePort") {
    const bool Tls = s.GetConnRece() == 2;
    // Every protocol other than uptIMAP takes the POP ports.
    if (P == uptIMAP) return Decimal(Tls ? s.GetPort_Imap_TLS() : s.GetPort_Imap());
    return Decimal(Tls ? s.GetPort_Pop_TLS() : s.GetPort_Pop());
  }
  // The number is put in first and the finished text escaped once.
  if (V == u"ServerTimeout") return HInfoEscape(FormatW(Ui(u"HI_TimeoutSec"), {s.GetTimeout()}));
  if (V == u"StartupCheck") return YesNo(s.Get_CheckOnActivate());
  if (V == u"CheckPeriod") {
    if (!s.Get_AutoCheck()) return UiEsc(u"HI_OptionNo");
    const int p = s.GetAutoCheck();
    // The sign carries the unit: -30 shows as 30 in the text for seconds, 5 as 5 in the text for
    // minutes.
    if (p < 0) return HInfoEscape(FormatW(Ui(u"HI_AutoCheckMailSec"), {-p}));
    return HInfoEscape(FormatW(Ui(u"HI_AutoCheckMailMin"), {p}));
  }
  if (V == u"ExitCompressFolders") return YesNo(s.Get_CompressFoldersOnExit());
  if (V == u"ExitEmptyTrash") return YesNo(s.Get_EmptyTrash());
  if (V == u"From") return NameAddress(s.GetFromName(), s.GetFromAddr());
  if (V == u"ReplyTo") return NameAddress(s.GetReplyName(), s.GetReplyAddr());
  // Each name in kValueNames has its branch above; a new one without a branch would end here and
  // show as empty.
  return {};
}

std::string AccountInfoPageText(TUser *U, TMailFolder *F, bool InfoTabOn) {
  if (!InfoTabOn) return kEmptyInfoPage;
  THInfoTable T;
  if (U) AddSections(T, U);
  T.SetDefaultData(F ? static_cast<TObject *>(F) : static_cast<TObject *>(U));
  // Has to be set before Text is called. The table is local, so the captured U is not used after
  // this function returns.
  T.OnGetDataInfo = [U](THInfoTableItem *, TObject *, const std::u16string &Name, std::u16string &R) {
    R = AccountInfoValue(U, Name);
  };
  std::u16string Rows;
  // The values are turned into text only once the account's password is accepted. Without an
  // account the page shows the same notice, but no name.
  if (U && U->OKPassword()) {
    Rows = T.Text();
  } else {
    Rows = u"<tr><th><div style=\"text-align: center;\">";
    if (U) Rows += HInfoEscape(Ui(u"HI_AccountLockedName")) + u" " + HInfoEscape(U->Name());
    Rows += u"</div></th></tr><tr><td>" + HInfoEscape(Ui(u"HI_AccountLocked")) + u"</td></tr>";
  }
  std::string Page = "<html>";
  std::string part;
  WideToHtmlCharRefs(kStyle, THtmlEscapeSet(), part);
  Page += part + "<body><table class=accinfo>";
  // Rows is finished markup, so it is converted with a default escape set, as the style is, to
  // bring the page to 7 bits.
  WideToHtmlCharRefs(Rows, THtmlEscapeSet(), part);
  Page += part + "</table></body></html>";
  return Page;
}

TInfoLinkResult AccountInfoLinkClick(TUser *U, TObject *Owner, const std::u16string &Url) {
  TInfoLinkResult R;
  // The first colon ends the scheme and the first slash after it ends the verb:
  // "action:Toggle/General" gives Toggle and General.
  const auto colon = Url.find(u':');
  if (colon == std::u16string::npos || !Same(TrimW(Url.substr(0, colon)), u"action")) {
    // Any other link is passed on whole, and the page stays as it is.
    MsgListWindowHooks().PostMainWindowRequest(0x19, 0, Url);
    return R;
  }
  const std::u16string rest = Url.substr(colon + 1);
  const auto slash = rest.find(u'/');
  // Without a slash the length is npos, so the whole rest is the verb and Arg stays empty.
  const std::u16string Verb = rest.substr(0, slash);
  const std::u16string Arg = slash == std::u16string::npos ? std::u16string() : rest.substr(slash + 1);
  TApplicationHooker *H = GetAppHooker();
  if (Same(Verb, u"show") && Same(Arg, u"Log")) {
    if (H && U) H->ShowUserLog(U, Owner);
  } else if (Same(Verb, u"rss") && Same(Arg, u"subscribe")) {
    if (H) H->PostCommand(58, 0);
  } else if (Same(Verb, u"Toggle") && !Arg.empty()) {
    // Arg is not empty here. An empty id would not survive being stored, as LoadHiddenBlocks drops
    // empty lines.
    ToggleInfoBlock(Arg);
    R.Rebuild = true;
    R.ScrollTo = Arg;
  } else if (Same(Verb, u"Edit")) {
    // Only the page's own value names open a settings page.
    const char16_t *N = KnownValueName(Arg);
    if (!N) return R;
    // The mail folder belongs to no account, so the main window handles it even when U is null.
    // For the other names the hooker gets N, the table's spelling, not the text of the link.
    if (std::u16string(N) == u"MailDir")
      MsgListWindowHooks().PostMainWindowRequest(0x18, 20, u"");
    else if (H && U)
      H->EditUser(U, Owner, N);
    R.Rebuild = true;
  }
  return R;
}
