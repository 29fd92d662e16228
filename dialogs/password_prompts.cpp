/*
 * Turns each way of asking for a password or a line of text into one parameter record and sends it
 * through EnterPasswordSync. On the main thread that shows the prompt directly; a worker instead
 * posts a private copy of the request to the dispatcher, waits, and copies the answer back. Either
 * way ShowEnterPswDlg does the asking, with the installed presenter or with message boxes, and
 * passes the text through one shared transfer buffer. Workers are answered with Cancel until
 * InstallPasswordPrompts has run and again after RemovePasswordPrompts.
 */
#include "dialogs/password_prompts.h"

#include <openssl/crypto.h>

#include <atomic>
#include <memory>

#include "foundation/message_boxes.h"
#include "foundation/startup_mgr.h"
#include "model/account_dialogs.h"

namespace {

// Written by the dialog on OK, copied to the caller's buffer and zeroed
// after every prompt; only the main thread touches it.
TPasswordBuf gTransfer{};

// OPENSSL_cleanse is used because a plain fill before clear() could be optimised away, and clear()
// alone leaves the characters in memory. The size is in bytes, hence the factor of two.
void Cleanse(std::u16string &S) {
  if (!S.empty()) OPENSSL_cleanse(S.data(), S.size() * sizeof(char16_t));
  S.clear();
}

// Without the windows: the message-box presenter's input box (Cancel when
// nobody can answer it).
int AskThroughMessageBoxes(const TEnterPasswordParams &P, TPasswordBuf &Transfer) {
  // A message only still answers OK, so ShowEnterPswDlg then copies the emptied transfer buffer
  // over the caller's buffer.
  if (P.AFlags & epfDontInputPassword) {
    MessageBoxCaption(P.APrompt, 0, P.AOwner, P.ACaption.empty() ? u"Enter password" : P.ACaption);
    WipePasswordBuf(Transfer);
    return kPromptOk;
  }
  TInputRequest r;
  r.Caption = P.ACaption.empty() ? u"Enter password" : P.ACaption;
  r.Prompt = P.APrompt.empty() ? u"&Password" : P.APrompt;
  r.Kind = (P.AFlags & epfInputVisible) ? TInputKind::Text : TInputKind::Password;
  r.Owner = P.AOwner;
  std::u16string answer;
  if (!InputBox(r, answer)) return kPromptCancel;
  int result = kPromptOk;
  // An answer the buffer cannot hold is reported and becomes Cancel, so the caller's buffer keeps
  // its earlier content.
  try {
    if (P.AFlags & epfUnicodeReturn)
      StrToPasswordBuf(answer, Transfer);
    else
      AnsiStrToPasswordBuf(answer, Transfer);
  } catch (const Exception &e) {
    ErrorBox(e.Message(), P.AOwner);
    result = kPromptCancel;
  }
  Cleanse(answer);
  return result;
}

// Runs the dialog on the main thread: the caller's buffer and check box take
// the answer only on OK, and the transfer buffer is zeroed whatever happened.
int ShowEnterPswDlg(const TEnterPasswordParams &P) {
  int result = kPromptCancel;
  // Catches everything only to wipe the transfer buffer before the exception travels on.
  try {
    auto &presenter = EnterPswDlgPresenter();
    result = presenter ? presenter(P, gTransfer) : AskThroughMessageBoxes(P, gTransfer);
    // Results other than OK leave the caller's buffer alone, even if the presenter wrote something
    // into the transfer buffer.
    if (result == kPromptOk && P.sPtr) *P.sPtr = gTransfer;
  } catch (...) {
    WipePasswordBuf(gTransfer);
    throw;
  }
  WipePasswordBuf(gTransfer);
  return result;
}

// A worker's prompt as the main thread runs it: copies of the request, so
// that a worker whose wait ran out leaves nothing the dialog still uses.
struct TPromptCopy {
  TEnterPasswordParams Params;
  std::vector<std::u16string> Items;
  TPasswordBuf Buffer{};
  bool Check = false;
  ~TPromptCopy() { WipePasswordBuf(Buffer); }
};

// Carries the request inside the message. Worker and message share ownership of the copy, so it
// lives until the later of the two lets go, and its destructor then wipes the password.
class TPromptWork : public TObject {
public:
  explicit TPromptWork(std::shared_ptr<TPromptCopy> C) : Copy(std::move(C)) {}
  std::shared_ptr<TPromptCopy> Copy;
};

class TSyncClassFPsw : public TAbstractSyncClass {
public:
  LRESULT Action(TWindowMessage &M) override {
    auto *work = dynamic_cast<TPromptWork *>(M.Object.get());
    if (!work) return kPromptCancel;
    // A std::exception ends here as Cancel for the worker, whereas a caller on the main thread
    // receives it from ShowEnterPswDlg.
    try {
      return ShowEnterPswDlg(work->Copy->Params);
    } catch (const std::exception &) {
      return kPromptCancel;
    }
  }
};

std::atomic<TSyncClassFPsw *> gSyncPsw{nullptr};

// The account dialogs' hooks over the prompt: text in and out as strings.
bool QueryAccountPassword(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Buffer,
                          int MaxLen, std::uint32_t, HWND Owner) {
  TPasswordBuf buf{};
  // The initial text is cut to 125 characters, since StrToPasswordBuf raises on longer text. After
  // Cancel the caller still has its full, uncut string.
  StrToPasswordBuf(Buffer.substr(0, kMaxUnicodePassword), buf);
  const bool ok = QueryPassword(Caption, Prompt, buf, u"", nullptr, Owner, 0, epfUnicodeReturn);
  if (ok) {
    std::u16string typed = PasswordBufToStr(buf);
    Cleanse(Buffer);
    // A MaxLen of 3 turns "secret" into "sec"; zero or less keeps the whole answer.
    Buffer.assign(typed, 0, MaxLen > 0 ? static_cast<std::size_t>(MaxLen) : typed.size());
    Cleanse(typed);
  }
  WipePasswordBuf(buf);
  return ok;
}

int EnterAccountText(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Text,
                     const std::vector<std::u16string> &List, const std::u16string &ListCaption, HWND Owner,
                     int MaxLen) {
  TPasswordBuf buf{};
  StrToPasswordBuf(Text.substr(0, kMaxUnicodePassword), buf);
  const int result = EnterPasswordEx(Caption, Prompt, buf, ListCaption, List.empty() ? nullptr : &List, Owner, u"",
                                     u"", nullptr, 0, epfUnicodeReturn | epfInputVisible);
  if (result == kPromptOk) {
    std::u16string typed = PasswordBufToStr(buf);
    Text.assign(typed, 0, MaxLen > 0 ? static_cast<std::size_t>(MaxLen) : typed.size());
    Cleanse(typed);
  }
  WipePasswordBuf(buf);
  return result;
}

TStartupRegistration gInstall(InstallPasswordPrompts, slmAppCreated, 2, u"InstallPasswordPrompts");
TStartupRegistration gRemove(RemovePasswordPrompts, slmShutdown, 2, u"RemovePasswordPrompts");

}  // namespace

TEnterPswDlgPresenter &EnterPswDlgPresenter() {
  // A function-local static is built on first use, so the hook can be set from other start-up code
  // whatever the initialisation order.
  static TEnterPswDlgPresenter presenter;
  return presenter;
}

TAbstractSyncClass::TAbstractSyncClass() {
  // Messages other than WM_USER are answered with 0 and never reach Action.
  SyncHandle = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
    return M.Msg == WM_USER ? Action(M) : 0;
  });
}

TAbstractSyncClass::~TAbstractSyncClass() {
  if (SyncHandle) DeallocateMessageTarget(SyncHandle);
}

// On a worker, the pointers in the copied parameters are redirected to the copy's own list, buffer
// and check state, because the dialog may outlast the wait and the caller's variables. Only after
// OK are buffer and check state copied back; the extra button's result is passed on without them.
int EnterPasswordSync(const TEnterPasswordParams &P) {
  if (IsMainThread()) return ShowEnterPswDlg(P);
  TSyncClassFPsw *sync = gSyncPsw.load();
  if (!sync) return kPromptCancel;
  auto copy = std::make_shared<TPromptCopy>();
  copy->Params = P;
  if (P.AListItems) {
    copy->Items = *P.AListItems;
    copy->Params.AListItems = &copy->Items;
  }
  if (P.sPtr) copy->Buffer = *P.sPtr;
  copy->Params.sPtr = &copy->Buffer;
  if (P.CB) {
    copy->Check = *P.CB;
    copy->Params.CB = &copy->Check;
  }
  LRESULT result = kPromptCancel;
  // A failed or timed-out send counts as Cancel, and nothing is copied back.
  if (!SendMessageTimeout(sync->SyncHandle, WM_USER, 0, 0, std::make_unique<TPromptWork>(copy), kPromptWaitMs,
                          &result))
    return kPromptCancel;
  if (result == kPromptOk) {
    if (P.sPtr) *P.sPtr = copy->Buffer;
    if (P.CB) *P.CB = copy->Check;
  }
  return static_cast<int>(result);
}

int EnterPasswordEx(const std::u16string &ACaption, const std::u16string &APrompt, TPasswordBuf &sPtr,
                    const std::u16string &AListCaption, const std::vector<std::u16string> *AListItems, HWND AOwner,
                    const std::u16string &AButtonCaption, const std::u16string &ACBCaption, bool *CB,
                    std::uint32_t AHelpCtx, TEnterPasswordFlags AFlags) {
  TEnterPasswordParams p;
  p.ACaption = ACaption;
  p.APrompt = APrompt;
  p.sPtr = &sPtr;
  p.AListCaption = AListCaption;
  p.AListItems = AListItems;
  p.AOwner = AOwner;
  p.AButtonCaption = AButtonCaption;
  p.ACBCaption = ACBCaption;
  p.CB = CB;
  p.AHelpCtx = AHelpCtx;
  p.AFlags = AFlags;
  return EnterPasswordSync(p);
}

int EnterPassword(const std::u16string &ACaption, const std::u16string &APrompt, TPasswordBuf &sPtr,
                  const std::u16string &AListCaption, const std::vector<std::u16string> *AListItems, HWND AOwner,
                  const std::u16string &AButtonCaption, std::uint32_t AHelpCtx, TEnterPasswordFlags AFlags) {
  // The check box has no caption here and stays hidden; its state goes to a local that is dropped.
  bool unused = false;
  return EnterPasswordEx(ACaption, APrompt, sPtr, AListCaption, AListItems, AOwner, AButtonCaption, u"", &unused,
                         AHelpCtx, AFlags);
}

bool QueryPassword(const std::u16string &ACaption, const std::u16string &APrompt, TPasswordBuf &sPtr,
                   const std::u16string &AListCaption, const std::vector<std::u16string> *AListItems, HWND AOwner,
                   std::uint32_t AHelpCtx, TEnterPasswordFlags AFlags) {
  return EnterPassword(ACaption, APrompt, sPtr, AListCaption, AListItems, AOwner, u"", AHelpCtx, AFlags) == kPromptOk;
}

// An empty result means either Cancel or OK with nothing typed; QueryPassword tells the two apart.
std::u16string AskPassword(HWND AOwner, std::uint32_t AHelpCtx) {
  TPasswordBuf buf{};
  std::u16string typed;
  if (QueryPassword(u"", u"", buf, u"", nullptr, AOwner, AHelpCtx, epfUnicodeReturn)) typed = PasswordBufToStr(buf);
  WipePasswordBuf(buf);
  return typed;
}

bool InputStringDlg(HWND AOwner, const std::u16string &ACaption, const std::u16string &APrompt,
                    std::uint32_t AHelpCtx, std::u16string &S) {
  TPasswordBuf buf{};
  // Unlike the account hooks, this does not shorten the text first, so an overlong S raises here.
  StrToPasswordBuf(S, buf);
  const bool ok = EnterPasswordEx(ACaption, APrompt, buf, u"", nullptr, AOwner, u"", u"", nullptr, AHelpCtx,
                                  epfUnicodeReturn | epfInputVisible) == kPromptOk;
  if (ok) S = PasswordBufToStr(buf);
  WipePasswordBuf(buf);
  return ok;
}

void InstallPasswordPrompts() {
  // A repeated call keeps the existing dispatcher and only sets the hooks again.
  if (!gSyncPsw.load()) gSyncPsw.store(new TSyncClassFPsw);
  AccountDialogServices().QueryPassword = QueryAccountPassword;
  AccountDialogServices().EnterPasswordEx = EnterAccountText;
}

// The pointer is swapped to null before the delete, so prompts that workers start afterwards find
// no dispatcher and return Cancel at once.
void RemovePasswordPrompts() { delete gSyncPsw.exchange(nullptr); }

const TPasswordBuf &PasswordTransferBufferForTests() { return gTransfer; }
