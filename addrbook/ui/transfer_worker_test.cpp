// The worker of the imports and exports: a work that runs on shows the
// progress form until it ends, Cancel stops the work, and what the work
// raises reaches the caller.

#include "addrbook/ui/transfer_worker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <thread>

#include "foundation/exceptions.h"

namespace {

using namespace std::chrono_literals;

class TransferWorkerTest : public ::testing::Test {
protected:
  // Looks for the progress form while the test runs and calls Found with it once.
  void Watch(std::function<void(TImportExportForm &)> Found) {
    QObject::connect(&fWatch, &QTimer::timeout, [this, Found] {
      auto *F = dynamic_cast<TImportExportForm *>(QApplication::activeModalWidget());
      if (!F || fSeen) return;
      fSeen = true;
      fCaption = F->lCaption->text();
      Found(*F);
    });
    fWatch.start(10);
  }
  // Waits on the work's thread until Flag is set, for a long while at most.
  static void WaitFor(const std::atomic<bool> &Flag) {
    for (int i = 0; i < 3000 && !Flag; ++i) std::this_thread::sleep_for(10ms);
  }
  QTimer fWatch;
  bool fSeen = false;
  QString fCaption;
};

TEST_F(TransferWorkerTest, ALongerWorkShowsTheFormUntilItEndsAndItsBarFollowsTheCounts) {
  std::atomic<bool> up{false}, counted{false};
  Watch([&](TImportExportForm &) { up = true; });
  // The bar reaches the count the work posted once the form is up.
  QTimer bar;
  QObject::connect(&bar, &QTimer::timeout, [&] {
    if (auto *F = dynamic_cast<TImportExportForm *>(QApplication::activeModalWidget()))
      if (F->pProgressBar->maximum() == 200 && F->pProgressBar->value() == 100) counted = true;
  });
  bar.start(10);
  TTransferWorker worker([&](const TTransferWorker::TProgress &P) {
    WaitFor(up);
    P.Total(200);
    P.Count(100);
    WaitFor(counted);
  });
  EXPECT_TRUE(worker.Run(u"Importing contacts", nullptr));
  EXPECT_TRUE(fSeen);
  EXPECT_EQ(fCaption, "Importing contacts");
  EXPECT_TRUE(counted);
}

// A step's text posted before the form is up is its caption once it shows.
TEST_F(TransferWorkerTest, TheStepTextReachesAFormThatShowsLater) {
  std::atomic<bool> shown{false};
  QTimer label;
  QObject::connect(&label, &QTimer::timeout, [&] {
    if (auto *F = dynamic_cast<TImportExportForm *>(QApplication::activeModalWidget()))
      if (F->lCaption->text() == "Getting contacts...") shown = true;
  });
  label.start(10);
  TTransferWorker worker([&](const TTransferWorker::TProgress &P) {
    P.Caption(u"Logging in...");
    P.Caption(u"Getting contacts...");
    WaitFor(shown);
  });
  EXPECT_TRUE(worker.Run(u"Importing from Google Contacts", nullptr));
  EXPECT_TRUE(shown);
}

TEST_F(TransferWorkerTest, CancelStopsTheWork) {
  Watch([](TImportExportForm &F) { F.bCancel->click(); });
  std::atomic<bool> stopped{false};
  TTransferWorker worker([&](const TTransferWorker::TProgress &P) {
    for (int i = 0; i < 3000 && !P.Stopped(); ++i) std::this_thread::sleep_for(10ms);
    stopped = P.Stopped();
  });
  EXPECT_FALSE(worker.Run(u"Importing contacts", nullptr));
  EXPECT_TRUE(stopped);
}

TEST_F(TransferWorkerTest, WhatTheWorkRaisesReachesTheCaller) {
  TTransferWorker worker([](const TTransferWorker::TProgress &) { throw Exception(u"The file is damaged"); });
  try {
    worker.Run(u"Importing contacts", nullptr);
    ADD_FAILURE() << "nothing was raised";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), u"The file is damaged");
  }
}

}  // namespace
