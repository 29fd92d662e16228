/*
 * Shows the set-password dialog for a caller on any thread. The longer and shorter forms all end
 * in SetPasswordDlgSync, which calls the presenter directly on the main thread and otherwise sends
 * a copy of the request to the dispatcher and waits. InstallSetPasswordDlg makes that dispatcher
 * and RemoveSetPasswordDlg frees it; without it a worker gets false, while the main thread can
 * still ask.
 */
#include "dialogs/set_password.h"

#include <atomic>
#include <memory>

#include "dialogs/password_prompts.h"
#include "foundation/app_hooker.h"
#include "foundation/startup_login.h"
#include "foundation/startup_mgr.h"

namespace {

bool ShowSetPasswordDlg(const TExecGetSetPDlgParams &P) {
  auto &presenter = SetPasswordDlgPresenter();
  return presenter && presenter(P);
}

// A worker's request as the main thread runs it: copies, so that a worker
// whose wait ran out leaves nothing the dialog still writes into.
struct TSetPswCopy {
  TExecGetSetPDlgParams Params;
  TPasswordBuf Buffer{};
  // Runs when the last owner lets go, be it the worker or the message, so the password is wiped
  // even after a wait that ran out.
  ~TSetPswCopy() { WipePasswordBuf(Buffer); }
};

class TSetPswWork : public TObject {
public:
  explicit TSetPswWork(std::shared_ptr<TSetPswCopy> C) : Copy(std::move(C)) {}
  std::shared_ptr<TSetPswCopy> Copy;
};

class TSyncClassFSetPsw : public TAbstractSyncClass {
public:
  LRESULT Action(TWindowMessage &M) override {
    auto *work = dynamic_cast<TSetPswWork *>(M.Object.get());
    if (!work) return 0;
    // An exception from the dialog counts as a cancel and does not escape into the message
    // dispatch.
    try {
      return ShowSetPasswordDlg(work->Copy->Params) ? 1 : 0;
    } catch (const std::exception &) {
      return 0;
    }
  }
};

std::atomic<TSyncClassFSetPsw *> gSyncSetPsw{nullptr};

// The application hooker's form: the password as a string, 1 on OK, 0 cancelled.
int SetPasswordForHooker(const std::u16string &Caption, const std::u16string &Note, int MaxLength, int HelpContext,
                         TObject *, std::u16string &Password) {
  TPasswordBuf buf{};
  // Zero or a negative length means no limit. Cast directly, -1 would become 4294967295.
  const bool ok = SetPasswordDlgEx(Caption, u"", u"", u"", buf, MaxLength > 0 ? std::uint32_t(MaxLength) : 0, Note,
                                   0, HelpContext > 0 ? std::uint32_t(HelpContext) : 0, spoUnicodeReturn);
  if (ok) {
    // The old text is wiped before the assignment, which could free its memory with the content
    // still in it. On cancel Password stays as it was.
    WipeSecret(Password);
    Password = PasswordBufToStr(buf);
  }
  WipePasswordBuf(buf);
  return ok ? 1 : 0;
}

TStartupRegistration gInstall(InstallSetPasswordDlg, slmAppCreated, 2, u"InstallSetPasswordDlg");
TStartupRegistration gRemove(RemoveSetPasswordDlg, slmShutdown, 2, u"RemoveSetPasswordDlg");

}  // namespace

TSetPasswordDlgPresenter &SetPasswordDlgPresenter() {
  static TSetPasswordDlgPresenter presenter;
  return presenter;
}

bool SetPasswordDlgSync(const TExecGetSetPDlgParams &P) {
  if (IsMainThread()) return ShowSetPasswordDlg(P);
  TSyncClassFSetPsw *sync = gSyncSetPsw.load();
  if (!sync) return false;
  auto copy = std::make_shared<TSetPswCopy>();
  copy->Params = P;
  // The copied parameters still point at the caller's buffer, so the pointer is moved to the
  // copy's own.
  copy->Params.s = &copy->Buffer;
  LRESULT result = 0;
  if (!SendMessageTimeout(sync->SyncHandle, WM_USER, 0, 0, std::make_unique<TSetPswWork>(copy), kPromptWaitMs,
                          &result) ||
      result != 1)
    return false;
  // The caller's buffer is written only here, by the waiting thread itself and after a result of
  // 1.
  if (P.s) *P.s = copy->Buffer;
  return true;
}

bool SetPasswordDlgEx(const std::u16string &ACaption, const std::u16string &A, const std::u16string &B,
                      const std::u16string &AOld, TPasswordBuf &s, std::uint32_t AMaxLength,
                      const std::u16string &ANote, HWND AOwner, std::uint32_t AHelpCtx, TSetPwdOptions AOptions) {
  TExecGetSetPDlgParams p;
  p.ACaption = ACaption;
  p.A = A;
  p.B = B;
  p.AOld = AOld;
  p.s = &s;
  p.AMaxLength = AMaxLength;
  p.ANote = ANote;
  p.AOwner = AOwner;
  p.AHelpCtx = AHelpCtx;
  p.AOptions = AOptions;
  const bool ok = SetPasswordDlgSync(p);
  // p holds its own copy of the old password, wiped after OK and cancel alike.
  WipeSecret(p.AOld);
  return ok;
}

bool SetPasswordDlg(const std::u16string &ACaption, const std::u16string &A, const std::u16string &B,
                    const std::u16string &AOld, TPasswordBuf &s, std::uint32_t AMaxLength, HWND AOwner,
                    std::uint32_t AHelpCtx, TSetPwdOptions AOptions) {
  return SetPasswordDlgEx(ACaption, A, B, AOld, s, AMaxLength, u"", AOwner, AHelpCtx, AOptions);
}

void InstallSetPasswordDlg() {
  // A repeated call keeps the existing dispatcher instead of leaking it.
  if (!gSyncSetPsw.load()) gSyncSetPsw.store(new TSyncClassFSetPsw);
  AppHookerServices().SetPasswordDlgEx = SetPasswordForHooker;
}

// The pointer is cleared before the delete, so later requests find no dispatcher. A second call
// deletes null, which does nothing.
void RemoveSetPasswordDlg() { delete gSyncSetPsw.exchange(nullptr); }
