#pragma once
// The worker of the address book window's imports and exports: the work
// runs on a thread of its own; when it takes longer than a moment the
// progress form shows until it ends. The work reports its total and its
// count and looks at Stopped, which the form's Cancel sets.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "addrbook/ui/import_export_form.h"

class QWidget;

class TTransferWorker : public TImpExpWorker {
public:
  struct TProgress {
    TTransferWorker &W;
    void Total(std::size_t N) const { W.Post(kImpExpTotal, N); }
    void Count(std::size_t N) const { W.Post(kImpExpCurrent, N); }
    // The step's text under the form's bar.
    void Caption(const std::u16string &Text) const { W.PostCaption(Text); }
    bool Stopped() const { return W.fStop; }
  };
  explicit TTransferWorker(std::function<void(const TProgress &)> AWork) : fWork(std::move(AWork)) {}
  ~TTransferWorker() override;
  // The form shows: it hears the work's progress from now on.
  void Start(HWND Target) override;
  void Terminate() override { fStop = true; }
  // Runs the work, with the form (captioned Caption, over Owner) after the
  // first moment; raises what the work raised (EAbort ends it quietly).
  // Whether it ran to its end.
  bool Run(const std::u16string &Caption, QWidget *Owner);

private:
  void Post(std::uint32_t Msg, std::size_t N);
  void PostCaption(const std::u16string &Text);
  std::function<void(const TProgress &)> fWork;
  std::thread fThread;
  std::mutex fLock;
  std::condition_variable fEndedSignal;
  HWND fTarget = 0;
  bool fEnded = false, fDone = false;
  std::atomic<bool> fStop{false};
  std::string fError;
  std::u16string fMessage;
  std::u16string fCaption;  // the last step's text, for a form that shows later
};
