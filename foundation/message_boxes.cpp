/*
 * Turns calls for message, input and choice boxes into a request and hands it to the current
 * presenter, the headless one if none is set. The short functions near the end choose flags and go
 * through MsgBox, which finds a caption, to MessageBoxCore, which completes the request and shows
 * it. Presenter and hooks are process-wide behind one lock. It is released before a hook runs or a
 * box is shown, since either may come back here and the lock is not recursive.
 */
#include "foundation/message_boxes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/report_except.h"
#include "foundation/system_info.h"
#include "platform/utf.h"

namespace {

struct THooks {
  std::mutex Lock;
  std::shared_ptr<TMessageBoxPresenter> Presenter;
  HWND HelpWindow = 0;
  std::function<std::uint16_t()> LanguageHook;
  std::function<std::u16string(HWND)> CaptionHook;
};

THooks &Hooks() {
  // Never deleted, so the lock is still valid when the destructor of a static object shows a box.
  static THooks *hooks = new THooks();  // boxes may be shown until the very end
  return *hooks;
}

const char *IconName(std::uint32_t Flags) {
  // The icon is a number in these four bits, not a set of flags: 0x30 is a warning, not an error
  // plus a question.
  switch (Flags & 0xF0) {
    case MB_ICONERROR: return "error";
    case MB_ICONQUESTION: return "question";
    case MB_ICONWARNING: return "warning";
    case MB_ICONINFORMATION: return "information";
    default: return "plain";
  }
}

std::atomic<bool> gWindowRefused{false};

}  // namespace

// exchange returns the old value, so of several threads arriving together just one prints. The
// flag is never set back.
void RefuseHeadlessWindow(const char *Sentence) {
  // One sentence, where the one who started us looks.
  if (!gWindowRefused.exchange(true)) {
    std::fputs(Sentence, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
  }
}

bool HeadlessWindowRefused() { return gWindowRefused; }

THeadlessMessageBoxes::THeadlessMessageBoxes(std::function<void(const std::u16string &Line)> Log)
    : fLog(std::move(Log)) {}

int THeadlessMessageBoxes::Show(const TMessageBoxRequest &Request) {
  int answer = DefaultButtonOf(Request.Style);
  // One line per box: line breaks of the text become " / ".
  std::u16string text;
  for (std::size_t i = 0; i < Request.Text.size(); ++i) {
    char16_t c = Request.Text[i];
    if (c == u'\r' || c == u'\n') {
      // CR with its LF is one break, so the LF is skipped: "a\r\nb" becomes "a / b".
      if (c == u'\r' && i + 1 < Request.Text.size() && Request.Text[i + 1] == u'\n') ++i;
      text += u" / ";
    } else {
      text.push_back(c);
    }
  }
  std::u16string line = u"[" + Request.Caption + u"] (" + Utf8ToUtf16(IconName(Request.Style)) + u") " + text +
                        u" -> " + Utf8ToUtf16(std::to_string(answer));
  if (fLog) {
    fLog(line);
  } else {
    WriteExLog(u"MsgBox", line);
  }
  return answer;
}

bool THeadlessMessageBoxes::AskInput(const TInputRequest &Request, std::u16string &Answer) {
  // Cleared first, so that a cancelled box leaves no earlier text behind.
  Answer.clear();
  switch (Request.Kind) {
    case TInputKind::Text:
      if (Request.Default.empty()) return false;
      Answer = Request.Default;
      return true;
    case TInputKind::TokenPin: {
      const char *pin = std::getenv("PELLAM_TOKEN_PIN");
      if (!pin || !*pin) {
        RefuseHeadlessWindow("no display to ask for the key token's PIN: start Pellam on a display");
        return false;
      }
      Answer = Utf8ToUtf16(pin);
      return true;
    }
    // A password box is cancelled without a sentence on standard error, and Request.Default is not
    // consulted.
    case TInputKind::Password: break;
  }
  return false;
}

int THeadlessMessageBoxes::ChooseItem(const TInputRequest &Request) {
  if (Request.Items.empty()) return -1;
  // A default outside the list gives the first entry: 5 with three items answers 0.
  if (Request.DefaultItem < 0 || static_cast<std::size_t>(Request.DefaultItem) >= Request.Items.size()) return 0;
  return Request.DefaultItem;
}

int DefaultButtonOf(std::uint32_t Flags) {
  // Rows follow the MB_ group values 0 to 6, columns the default-button number. 0 marks a button
  // the group lacks, as no identifier is 0.
  static const int kButtons[][3] = {
      {IDOK, 0, 0},           {IDOK, IDCANCEL, 0},        {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO, 0},       {IDRETRY, IDCANCEL, 0},     {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
  };
  std::uint32_t group = Flags & 0xF;
  if (group > 6) group = 0;
  std::uint32_t index = (Flags >> 8) & 0xF;
  // The range test comes first to keep the read inside the row. Flags 0x124 give group 4, index 1,
  // so IDNO; 0x201 asks OK/Cancel for a third button and gets IDOK.
  if (index > 2 || kButtons[group][index] == 0) index = 0;
  return kButtons[group][index];
}

void SetMessageBoxPresenter(std::shared_ptr<TMessageBoxPresenter> Presenter) {
  std::lock_guard<std::mutex> guard(Hooks().Lock);
  Hooks().Presenter = std::move(Presenter);
}

std::shared_ptr<TMessageBoxPresenter> GetMessageBoxPresenter() {
  std::lock_guard<std::mutex> guard(Hooks().Lock);
  // Made on first need, also after a reset to nullptr. The caller shares ownership, so a box in
  // progress keeps its presenter alive while another is set.
  if (!Hooks().Presenter) Hooks().Presenter = std::make_shared<THeadlessMessageBoxes>();
  return Hooks().Presenter;
}

void SetMsgBoxHooks(HWND HelpWindow, std::function<std::uint16_t()> LanguageHook) {
  std::lock_guard<std::mutex> guard(Hooks().Lock);
  Hooks().HelpWindow = HelpWindow;
  Hooks().LanguageHook = std::move(LanguageHook);
}

std::uint16_t MsgBoxLanguageId() {
  std::function<std::uint16_t()> hook;
  {
    std::lock_guard<std::mutex> guard(Hooks().Lock);
    hook = Hooks().LanguageHook;
  }
  if (hook) return hook();
  return 0x0409;  // the user's default: English (United States)
}

void SetMsgBoxOwnerCaptionHook(std::function<std::u16string(HWND)> Hook) {
  std::lock_guard<std::mutex> guard(Hooks().Lock);
  Hooks().CaptionHook = std::move(Hook);
}

void MsgBoxHelpCallback(const TMessageBoxRequest &Request) {
  if (Request.HelpWindow)
    PostMessage(Request.HelpWindow, WM_MSGBOX_HELP, 1, static_cast<LPARAM>(Request.HelpContext));
}

int MessageBoxCore(const std::u16string &Text, std::uint32_t Flags, HWND Owner, std::uint32_t HelpContext,
                   const std::u16string &Caption) {
  TMessageBoxRequest request;
  request.Text = Text;
  request.Caption = Caption;
  // The added flags lie outside the bits for buttons, icon and default button, so DefaultButtonOf
  // still reads the caller's choice.
  request.Style = Flags | MB_TASKMODAL | MB_SETFOREGROUND;
  request.Owner = Owner;
  request.LanguageId = MsgBoxLanguageId();
  // Help is offered only on the main thread; other threads get a plain box.
  if (HelpContext != 0 && IsMainThread()) {
    request.HelpContext = HelpContext;
    // This lock must end with the block, because GetMessageBoxPresenter takes the same one below.
    std::lock_guard<std::mutex> guard(Hooks().Lock);
    request.HelpWindow = Hooks().HelpWindow;
    if (!request.HelpWindow) request.Style |= MB_TOPMOST;
  }
  return GetMessageBoxPresenter()->Show(request);
}

int MessageBoxCaption(const std::u16string &Text, std::uint32_t Flags, HWND Owner, const std::u16string &Caption) {
  return MessageBoxCore(Text, Flags, Owner, 0, Caption);
}

int MsgBox(const std::u16string &Text, std::uint32_t Flags, HWND Owner) {
  std::u16string caption;
  if (Owner) {
    std::function<std::u16string(HWND)> hook;
    {
      std::lock_guard<std::mutex> guard(Hooks().Lock);
      hook = Hooks().CaptionHook;
    }
    // A caption that comes back empty is replaced by the product name below, just as with no owner
    // or no hook.
    if (hook) caption = hook(Owner).substr(0, 80);
  }
  if (caption.empty()) caption = GetProductName();
  return MessageBoxCaption(Text, Flags, Owner, caption);
}

int FormMessageBox(const std::u16string &Text, std::uint32_t Flags, HWND Form, bool FormVisible,
                   std::uint32_t HelpContext) {
  std::function<std::u16string(HWND)> hook;
  {
    std::lock_guard<std::mutex> guard(Hooks().Lock);
    hook = Hooks().CaptionHook;
  }
  // Unlike MsgBox, this neither cuts the caption nor falls back to the product name: without a
  // form or a hook it stays empty.
  const std::u16string caption = Form && hook ? hook(Form) : std::u16string();
  return MessageBoxCore(Text, Flags, FormVisible ? Form : 0, HelpContext, caption);
}

int ErrorBox(const std::u16string &Text, HWND Owner) { return MsgBox(Text, MB_ICONERROR, Owner); }
int ErrorBox2(const std::u16string &Text, HWND Owner) { return MsgBox(Text, MB_ICONERROR, Owner); }
int WarningBox(const std::u16string &Text, HWND Owner) { return MsgBox(Text, MB_ICONWARNING, Owner); }
int InfoBox(const std::u16string &Text, HWND Owner) { return MsgBox(Text, MB_ICONINFORMATION, Owner); }
// The numbers are sums of MB_ flags: 36 is 0x24, MB_YESNO with MB_ICONQUESTION. Yes is the default
// button, so the headless presenter makes this true.
bool AskYesNo(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 36, Owner) == IDYES; }
// 292 is 0x124, which adds MB_DEFBUTTON2: the default is No, so the headless presenter makes this
// false.
bool AskYesNoDefNo(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 292, Owner) == IDYES; }
bool AskYesNoWarning(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 52, Owner) == IDYES; }
bool AskYesNoWarningDefNo(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 308, Owner) == IDYES; }
bool AskYesNoError(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 20, Owner) == IDYES; }
// Three answers do not fit a bool, so the identifier itself is returned: IDYES, IDNO or IDCANCEL.
int AskYesNoCancel(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 35, Owner); }
int AskYesNoCancelWarning(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 51, Owner); }
int AskYesNoCancelWarningDefNo(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 307, Owner); }
bool AskOkCancel(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 33, Owner) == IDOK; }
bool AskOkCancelDefCancel(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 289, Owner) == IDOK; }
bool AskOkCancelWarning(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 49, Owner) == IDOK; }
bool AskOkCancelError(const std::u16string &Text, HWND Owner) { return MsgBox(Text, 17, Owner) == IDOK; }

bool InputBox(TInputRequest Request, std::u16string &Answer) {
  if (Request.Caption.empty()) Request.Caption = GetProductName();
  // Answer counts only on true: on a cancel the headless presenter clears it, while the base class
  // leaves it as it was.
  return GetMessageBoxPresenter()->AskInput(Request, Answer);
}

int ChooseBox(TInputRequest Request) {
  if (Request.Caption.empty()) Request.Caption = GetProductName();
  // Check for -1 before using the result as an index into Items; the headless presenter gives it
  // for an empty list.
  return GetMessageBoxPresenter()->ChooseItem(Request);
}
