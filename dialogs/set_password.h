#pragma once
// The set-password dialog's entry points: a new password, PIN or pass phrase
// typed twice and taken only when both agree, asked from any thread. A
// worker's request runs on the main thread through the cross-thread
// dispatcher; the dialog comes from dialogs/ui, which fills the presenter.
// Without it the request is cancelled.

#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/password_buffer.h"
#include "platform/message_loop.h"

enum TSetPwdOption : std::uint8_t {
  spoUnicodeReturn = 1,  // the buffer is written in Unicode mode, else in the ANSI code page
};
using TSetPwdOptions = std::uint8_t;

struct TExecGetSetPDlgParams {
  std::u16string ACaption;  // empty: "Set password"
  std::u16string A;         // empty: "&Password:"
  std::u16string B;         // empty: "&Confirm password:"
  std::u16string AOld;      // both entries' initial text
  TPasswordBuf *s = nullptr;  // receives the password on OK
  std::uint32_t AMaxLength = 0;  // above 0: the most characters either entry takes
  std::u16string ANote;     // shown above the entries; empty: no note
  HWND AOwner = 0;
  std::uint32_t AHelpCtx = 0;
  TSetPwdOptions AOptions = 0;
};

// The dialog as the windows show it (main thread): true after a confirmed OK,
// with the password written into *Params.s; nothing written otherwise.
using TSetPasswordDlgPresenter = std::function<bool(const TExecGetSetPDlgParams &Params)>;
TSetPasswordDlgPresenter &SetPasswordDlgPresenter();

bool SetPasswordDlgSync(const TExecGetSetPDlgParams &Params);
bool SetPasswordDlgEx(const std::u16string &ACaption, const std::u16string &A, const std::u16string &B,
                      const std::u16string &AOld, TPasswordBuf &s, std::uint32_t AMaxLength,
                      const std::u16string &ANote, HWND AOwner, std::uint32_t AHelpCtx, TSetPwdOptions AOptions);
bool SetPasswordDlg(const std::u16string &ACaption, const std::u16string &A, const std::u16string &B,
                    const std::u16string &AOld, TPasswordBuf &s, std::uint32_t AMaxLength, HWND AOwner,
                    std::uint32_t AHelpCtx, TSetPwdOptions AOptions);

// Makes the dispatcher of the workers' requests and fills the application
// hooker's set-password hook (a start-up step; tests call it on the main thread).
void InstallSetPasswordDlg();
// Frees the dispatcher: a worker still waiting is answered false.
void RemoveSetPasswordDlg();
