// The import and export progress form with a worker thread that posts its
// messages: the caption follows message 1026, a total of 20,000 halves the
// bar's values, WM_CLOSE ends the modal form, and closing asks the worker to end.

#include "addrbook/ui/import_export_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

#include "foundation/posted_objects.h"

namespace {

class TPostingWorker : public TImpExpWorker {
public:
  ~TPostingWorker() override {
    if (fThread.joinable()) fThread.join();
  }
  // Posts the caption, the counts and then, when asked, WM_CLOSE.
  void Start(HWND Target) override {
    ++Starts;
    fThread = std::thread([this, Target] {
      PostMessageEx(Target, kImpExpCaption, 0, 0, std::make_unique<TSentStringW>(u"Importing contacts"));
      PostMessageEx(Target, kImpExpTotal, 0, 20000);
      PostMessageEx(Target, kImpExpCurrent, 0, 5001);
      if (CloseAtEnd) PostMessageEx(Target, WM_CLOSE, 0, 0);
    });
  }
  void Terminate() override { ++Terminations; }
  bool CloseAtEnd = true;
  std::atomic<int> Starts{0}, Terminations{0};

private:
  std::thread fThread;
};

TEST(ImportExportFormTest, TheWorkersMessagesDriveTheCaptionAndTheBarAndWmCloseEndsTheForm) {
  TPostingWorker Worker;
  TImportExportForm Form;
  Form.AfterConstruction();
  Form.ImpExpThread = &Worker;
  // A form that never closes fails instead of hanging.
  bool GaveUp = false;
  QTimer::singleShot(30000, &Form, [&] {
    GaveUp = true;
    Form.bCancel->click();
  });
  EXPECT_EQ(Form.exec(), QDialog::Rejected);
  EXPECT_FALSE(GaveUp) << "WM_CLOSE did not end the form";
  EXPECT_EQ(Form.lCaption->text(), QStringLiteral("Importing contacts"));
  EXPECT_EQ(Form.pProgressBar->maximum(), 10000);
  EXPECT_EQ(Form.pProgressBar->value(), 2500);
  EXPECT_EQ(Worker.Starts, 1);
  EXPECT_EQ(Worker.Terminations, 1);
}

TEST(ImportExportFormTest, CancelAsksTheWorkerToEndOnceAndASecondShowStartsNothing) {
  TPostingWorker Worker;
  Worker.CloseAtEnd = false;
  TImportExportForm Form;
  Form.AfterConstruction();
  Form.ImpExpThread = &Worker;
  Form.show();
  Form.bCancel->click();
  Form.show();
  Form.close();
  EXPECT_EQ(Worker.Starts, 1);
  EXPECT_EQ(Worker.Terminations, 1);
}

}  // namespace
