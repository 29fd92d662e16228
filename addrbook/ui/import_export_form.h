#pragma once
// The progress window of the address books' import and export: the worker
// thread posts its total (message 1024), its current count (1025), the
// step's text (1026, a TSentStringW) and WM_CLOSE to the form's message
// target; the bar shows the counts fitted into its range. The form starts
// the worker when it first shows and asks it to end when it closes.

#include <memory>

#include "addrbook/progress_scale.h"
#include "platform/message_loop.h"
#include "widgets/ui/basic_form.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The worker the form runs: started once with the form's target, asked to
// end when the form closes (it notices at its next check; its caller waits
// for it after the form's modal loop).
class TImpExpWorker {
public:
  virtual ~TImpExpWorker() = default;
  virtual void Start(HWND ProgressTarget) = 0;
  virtual void Terminate() = 0;
};

inline constexpr std::uint32_t kImpExpTotal = 1024, kImpExpCurrent = 1025, kImpExpCaption = 1026;

class TImportExportForm : public TBasicForm {
public:
  explicit TImportExportForm(QWidget *Owner = nullptr);
  ~TImportExportForm() override;

  // The worker (not owned); set before the form shows.
  TImpExpWorker *ImpExpThread = nullptr;
  // Where the worker posts its messages.
  HWND Handle() const { return fHandle; }

  QLabel *lCaption = nullptr;
  QProgressBar *pProgressBar = nullptr;
  QPushButton *bCancel = nullptr;

protected:
  void showEvent(QShowEvent *E) override;
  // Every way the form closes (Cancel, the close box, the worker's WM_CLOSE) asks the worker to end.
  void done(int Result) override;

private:
  LRESULT HandleMessage(TWindowMessage &M);

  HWND fHandle = 0;
  bool fActivated = false, fTerminated = false;
  TProgressScale fScale;
};
