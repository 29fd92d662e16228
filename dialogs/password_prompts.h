#pragma once
// The password prompt's entry points: a password, a PIN, a pass phrase or a
// line of text, asked from any thread. A worker's prompt runs on the main
// thread through the cross-thread dispatcher while the worker waits; the
// dialog itself comes from the windows (dialogs/ui), which fill the
// presenter hook. Without windows the message-box presenter's password input
// asks (Cancel when nobody can answer).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/password_buffer.h"
#include "platform/message_loop.h"

enum TEnterPasswordFlag : std::uint8_t {
  epfUnicodeReturn = 1,      // the buffer holds UTF-16 text, else the ANSI code page
  epfInputVisible = 2,       // the typed characters are shown
  epfDontInputPassword = 4,  // a message only: no input, only OK
};
using TEnterPasswordFlags = std::uint8_t;

// The modal results of the prompt.
inline constexpr int kPromptOk = 1, kPromptCancel = 2, kPromptExtraButton = 6;

struct TEnterPasswordParams {
  std::u16string ACaption;  // empty: "Enter password"
  std::u16string APrompt;   // empty: "&Password"
  TPasswordBuf *sPtr = nullptr;  // in: the initial text; out on OK: the text entered
  std::u16string AListCaption;
  const std::vector<std::u16string> *AListItems = nullptr;  // null hides the list
  HWND AOwner = 0;
  std::u16string AButtonCaption;  // the extra button; empty hides it
  std::u16string ACBCaption;      // the check box; empty hides it
  bool *CB = nullptr;             // in: the check box's state; out on OK
  std::uint32_t AHelpCtx = 0;
  TEnterPasswordFlags AFlags = 0;
};

// The dialog as the windows show it, on the main thread: the modal result.
// On OK it writes the text into Transfer (the process's transfer buffer) and
// the check box's state into *CB; it touches nothing else of the caller's.
using TEnterPswDlgPresenter = std::function<int(const TEnterPasswordParams &Params, TPasswordBuf &Transfer)>;
TEnterPswDlgPresenter &EnterPswDlgPresenter();

// How long a worker waits for a prompt; the dialog closes as Cancel sooner.
inline constexpr int kPromptTimeoutMs = 300000;
inline constexpr std::uint32_t kPromptWaitMs = kPromptTimeoutMs + 30000;

// The prompt from any thread: the modal result (1 OK, 2 Cancel, also when the
// program closes while a worker waits, 6 the extra button).
int EnterPasswordSync(const TEnterPasswordParams &Params);
int EnterPasswordEx(const std::u16string &ACaption, const std::u16string &APrompt, TPasswordBuf &sPtr,
                    const std::u16string &AListCaption, const std::vector<std::u16string> *AListItems, HWND AOwner,
                    const std::u16string &AButtonCaption, const std::u16string &ACBCaption, bool *CB,
                    std::uint32_t AHelpCtx, TEnterPasswordFlags AFlags);
int EnterPassword(const std::u16string &ACaption, const std::u16string &APrompt, TPasswordBuf &sPtr,
                  const std::u16string &AListCaption, const std::vector<std::u16string> *AListItems, HWND AOwner,
                  const std::u16string &AButtonCaption, std::uint32_t AHelpCtx, TEnterPasswordFlags AFlags);
bool QueryPassword(const std::u16string &ACaption, const std::u16string &APrompt, TPasswordBuf &sPtr,
                   const std::u16string &AListCaption, const std::vector<std::u16string> *AListItems, HWND AOwner,
                   std::uint32_t AHelpCtx, TEnterPasswordFlags AFlags);
// A password in Unicode mode with the default caption and prompt; empty when cancelled.
std::u16string AskPassword(HWND AOwner, std::uint32_t AHelpCtx);
// One line of text, shown as typed: true on OK with S set to it. More than
// 125 characters in S raise "Password is too long" before any window opens.
bool InputStringDlg(HWND AOwner, const std::u16string &ACaption, const std::u16string &APrompt,
                    std::uint32_t AHelpCtx, std::u16string &S);

// The cross-thread dispatcher: a message target of the main thread whose
// Action runs what a worker sends it. Made on the main thread.
class TAbstractSyncClass {
public:
  TAbstractSyncClass();
  virtual ~TAbstractSyncClass();
  TAbstractSyncClass(const TAbstractSyncClass &) = delete;
  TAbstractSyncClass &operator=(const TAbstractSyncClass &) = delete;
  HWND SyncHandle = 0;
  // Runs on the main thread for each WM_USER message; its answer is the message's result.
  virtual LRESULT Action(TWindowMessage &M) = 0;
};

// Makes the process's dispatcher of the prompts and fills the account
// dialogs' password hooks (a start-up step; tests call it on the main thread).
void InstallPasswordPrompts();
// Frees the dispatcher: a worker still waiting gets Cancel.
void RemovePasswordPrompts();

// Tests: the transfer buffer, zero after every prompt.
const TPasswordBuf &PasswordTransferBufferForTests();
