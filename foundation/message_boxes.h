#pragma once
// The message boxes of the program. A presenter shows them: the Qt one while
// the interface runs, the headless one (the exception log and the default
// button) in tests and in runs without a display.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"

// Buttons, icons and styles of a box (the classic flag values).
constexpr std::uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                        MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_CANCELTRYCONTINUE = 0x6;
constexpr std::uint32_t MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                        MB_ICONINFORMATION = 0x40;
constexpr std::uint32_t MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr std::uint32_t MB_TASKMODAL = 0x2000, MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000;
// Button identifiers a box answers.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
              IDTRYAGAIN = 10, IDCONTINUE = 11;
// The message that a box's help button posts to the help window (wParam 1, lParam the context).
constexpr std::uint32_t WM_MSGBOX_HELP = 0xB01F;

// One box as a presenter receives it.
struct TMessageBoxRequest {
  std::u16string Text;
  std::u16string Caption;
  std::uint32_t Style = 0;
  HWND Owner = 0;
  std::uint32_t HelpContext = 0;  // 0: no help button
  HWND HelpWindow = 0;
  std::uint16_t LanguageId = 0;
};

// What an input box asks for: a line of text, a password, or the PIN of the
// key token. Secret answers are never shown, logged or kept by a presenter.
enum class TInputKind { Text, Password, TokenPin };

// One input box (a line of text) or choice box (one of Items) as a presenter receives it.
struct TInputRequest {
  std::u16string Caption;
  std::u16string Prompt;
  std::u16string Default;             // the text offered first (never for secrets)
  std::vector<std::u16string> Items;  // choice boxes: the entries
  int DefaultItem = 0;                // choice boxes: the entry offered first
  TInputKind Kind = TInputKind::Text;
  HWND Owner = 0;
};

// Shows boxes; Show may be called from any thread and answers a button identifier.
class TMessageBoxPresenter {
public:
  virtual ~TMessageBoxPresenter() = default;
  virtual int Show(const TMessageBoxRequest &Request) = 0;
  // An input box: true and the text in Answer when the user confirmed it. A
  // presenter that cannot ask answers false (cancelled).
  virtual bool AskInput(const TInputRequest &Request, std::u16string &Answer) {
    (void)Request;
    (void)Answer;
    return false;
  }
  // A choice box: the index of the chosen entry, or -1 when cancelled.
  virtual int ChooseItem(const TInputRequest &Request) {
    (void)Request;
    return -1;
  }
  // The hour-glass cursor around a long call (nothing without a display).
  virtual void SetBusyCursor(bool Busy) { (void)Busy; }
  // A short sound for the user's attention (nothing without a display).
  virtual void Beep() {}
};

// Writes every box as a line of the exception log (or to Log when given) and
// answers its default button.
class THeadlessMessageBoxes : public TMessageBoxPresenter {
public:
  explicit THeadlessMessageBoxes(std::function<void(const std::u16string &Line)> Log = {});
  int Show(const TMessageBoxRequest &Request) override;
  // Text boxes answer their default text (cancelled when empty); password
  // boxes are cancelled; the PIN of the key token is taken from the
  // environment variable PELLAM_TOKEN_PIN (for tests; cancelled when unset).
  bool AskInput(const TInputRequest &Request, std::u16string &Answer) override;
  // Answers the default entry (cancelled when there are none).
  int ChooseItem(const TInputRequest &Request) override;

private:
  std::function<void(const std::u16string &)> fLog;
};

// A run without a display needs a window nobody can see (the first start's
// account wizard, the key token's PIN, a password): the first such Sentence
// goes to standard error, the window counts as cancelled, and the program
// exits with 1. Any thread.
void RefuseHeadlessWindow(const char *Sentence);
// True once a window was refused that way.
bool HeadlessWindowRefused();

// The button a box with these flags has as its default.
int DefaultButtonOf(std::uint32_t Flags);

// Replaces the presenter (nullptr: the headless one).
void SetMessageBoxPresenter(std::shared_ptr<TMessageBoxPresenter> Presenter);
std::shared_ptr<TMessageBoxPresenter> GetMessageBoxPresenter();

// The help window and the hook that answers the language identifier of the interface.
void SetMsgBoxHooks(HWND HelpWindow, std::function<std::uint16_t()> LanguageHook);
std::uint16_t MsgBoxLanguageId();
// The caption of a window, for boxes shown over it (set by the window layer).
void SetMsgBoxOwnerCaptionHook(std::function<std::u16string(HWND)> Hook);
// What a presenter calls when the user asks for help in a box.
void MsgBoxHelpCallback(const TMessageBoxRequest &Request);

// Shows a box: help only on the main thread and with a context; answers the button.
int MessageBoxCore(const std::u16string &Text, std::uint32_t Flags, HWND Owner, std::uint32_t HelpContext,
                   const std::u16string &Caption);
int MessageBoxCaption(const std::u16string &Text, std::uint32_t Flags, HWND Owner, const std::u16string &Caption);
// The caption is the owner's (at most 80 characters), else the product name.
int MsgBox(const std::u16string &Text, std::uint32_t Flags, HWND Owner);
// A box of a window: owned by the window while it is shown (by none
// otherwise) and always captioned with the window's caption.
int FormMessageBox(const std::u16string &Text, std::uint32_t Flags, HWND Form, bool FormVisible,
                   std::uint32_t HelpContext = 0);

int ErrorBox(const std::u16string &Text, HWND Owner = 0);
int ErrorBox2(const std::u16string &Text, HWND Owner = 0);
int WarningBox(const std::u16string &Text, HWND Owner = 0);
int InfoBox(const std::u16string &Text, HWND Owner = 0);
bool AskYesNo(const std::u16string &Text, HWND Owner = 0);
bool AskYesNoDefNo(const std::u16string &Text, HWND Owner = 0);
bool AskYesNoWarning(const std::u16string &Text, HWND Owner = 0);
bool AskYesNoWarningDefNo(const std::u16string &Text, HWND Owner = 0);
bool AskYesNoError(const std::u16string &Text, HWND Owner = 0);
int AskYesNoCancel(const std::u16string &Text, HWND Owner = 0);
int AskYesNoCancelWarning(const std::u16string &Text, HWND Owner = 0);
int AskYesNoCancelWarningDefNo(const std::u16string &Text, HWND Owner = 0);
bool AskOkCancel(const std::u16string &Text, HWND Owner = 0);
bool AskOkCancelDefCancel(const std::u16string &Text, HWND Owner = 0);
bool AskOkCancelWarning(const std::u16string &Text, HWND Owner = 0);
bool AskOkCancelError(const std::u16string &Text, HWND Owner = 0);

// An input box of the current presenter (the caption defaults to the product
// name); true with the text in Answer when confirmed.
bool InputBox(TInputRequest Request, std::u16string &Answer);
// A choice box of the current presenter; the chosen index or -1.
int ChooseBox(TInputRequest Request);
