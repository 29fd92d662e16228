/*
 * Drives the real window and its worker thread over mail fixtures, with message boxes recorded
 * instead of shown. Open builds a window whose loader reads fixture files, a test starts or closes
 * it, and WaitClosed pumps events until the window has deleted itself. The cases cover a run
 * without attachments, a folder that cannot be created, closing during a question, and grabbing
 * both pages.
 */
#include "backup/ui/attachment_extractor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStackedWidget>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "foundation/message_boxes.h"
#include "model/content_loader.h"
#include "platform/utf.h"
#include "tests/support/recording_boxes.h"

namespace fs = std::filesystem;

namespace {

class AttachmentExtractorTest : public ::testing::Test {
protected:
  void SetUp() override {
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    // The process id keeps test processes running at the same time in separate folders; the
    // removal below clears what an earlier run under the same id left behind.
    Dir = fs::temp_directory_path() / ("pellam-extractor-" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    fs::remove_all(Dir);
  }
  // A window over the fixtures, one message each.
  QPointer<TAttachmentExtractor> Open(const std::vector<std::string> &Fixtures, bool SingleDir) {
    auto *W = new TAttachmentExtractor;
    std::vector<TExtractMsgRef> Refs;
    // The index doubles as the position in Fixtures: with two names, index 1 loads the second. The
    // folder is null, so the loader has to be replaced before OKClick.
    for (std::size_t i = 0; i < Fixtures.size(); ++i) Refs.push_back({nullptr, static_cast<std::int32_t>(i)});
    W->SetData(Refs);
    W->ShowOptions(SingleDir);
    W->FinishDelayMs = 0;
    // Fixtures is captured by value because the worker calls the loader after Open has returned,
    // when the caller's temporary list is gone.
    W->Loader = [Fixtures](TMailFolder *, std::int32_t Index) {
      return TMsgContentLoader().LoadFromFileW(
          Utf8ToUtf16(std::string(PELLAM_SOURCE_DIR) + "/testdata/extract/" + Fixtures[Index]));
    };
    W->eDir->setText(QString::fromStdString(Dir.string()));
    W->show();
    return W;
  }
  // Runs the event loop until the window has gone (it frees itself on close).
  bool WaitClosed(QPointer<TAttachmentExtractor> &W) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (W && std::chrono::steady_clock::now() < Deadline) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      // processEvents alone does not carry out deleteLater when no event loop is running, so the
      // deferred deletes are sent explicitly; without this W would never become null.
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QThread::msleep(5);
    }
    return !W;
  }
  std::shared_ptr<TRecordingBoxes> Boxes;
  fs::path Dir;
};

TEST_F(AttachmentExtractorTest, MessagesWithoutAttachmentsAreCountedInTheBox) {
  QPointer<TAttachmentExtractor> W = Open({"no-attachments.eml", "no-attachments.eml", "no-attachments.eml"}, true);
  W->rbIncrement->setChecked(true);
  W->OKClick();
  // OKClick switches the page before it returns, so no events need to run first.
  EXPECT_EQ(W->Book->currentWidget(), W->tsProcess);
  ASSERT_TRUE(WaitClosed(W));
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"No attachments were found in 3 messages");
}

TEST_F(AttachmentExtractorTest, AFolderThatCannotBeMadeKeepsTheStartPage) {
  // "file" is a regular file, so creating "file/sub" beneath it must fail.
  std::ofstream(Dir / "file") << "x";
  QPointer<TAttachmentExtractor> W = Open({"report.eml"}, true);
  W->eDir->setText(QString::fromStdString((Dir / "file" / "sub").string()));
  W->OKClick();
  EXPECT_FALSE(W->Running());
  EXPECT_EQ(W->Book->currentWidget(), W->tsStart);
  EXPECT_TRUE(Boxes->Texts.empty());
  // This window is never closed, so it does not free itself.
  delete W;
}

TEST_F(AttachmentExtractorTest, ClosingWhileAQuestionIsPendingEndsTheWorker) {
  // Without the rules every file is asked for; the window is closed before
  // its timer hands the question to the save dialog.
  QPointer<TAttachmentExtractor> W = Open({"report.eml", "two-files.eml"}, false);
  int Dialogs = 0;
  W->Questions.SaveDialog = [&](auto &, auto &, auto &, auto &, auto &, std::u16string &) {
    ++Dialogs;
    return false;
  };
  W->OKClick();
  ASSERT_TRUE(W->Running());
  // The loop sleeps without processing events on purpose: the timer cannot fire, and the question
  // stays pending until the window is closed.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (W->Informer()->Pending() == 0 && std::chrono::steady_clock::now() < Deadline) QThread::msleep(2);
  ASSERT_GT(W->Informer()->Pending(), 0u);
  // The close sets the stop event; the destructor, run inside WaitClosed, then closes the informer
  // and joins the worker.
  W->close();
  ASSERT_TRUE(WaitClosed(W));
  EXPECT_EQ(Dialogs, 0);
  EXPECT_TRUE(fs::is_empty(Dir));
}

TEST_F(AttachmentExtractorTest, PicturesOfBothPages) {
  QPointer<TAttachmentExtractor> W = Open({"report.eml"}, true);
  QApplication::processEvents();
  const QImage Start = W->grab().toImage();
  EXPECT_FALSE(Start.isNull());
  // The process page once the message is written: the worker waits before
  // it reports the end, until the window closes.
  W->FinishDelayMs = 600000;
  W->rbIncrement->setChecked(true);
  W->OKClick();
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Here events must run, since the label is filled only when the timer passes on the worker's
  // news.
  while (W->lbFile->text().isEmpty() && std::chrono::steady_clock::now() < Deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  EXPECT_EQ(W->lbFile->text().toStdString(), (Dir / "report.pdf").string());
  const QImage Process = W->grab().toImage();
  EXPECT_FALSE(Process.isNull());
  // Pictures are written only when the variable is set; an ordinary run checks just that both
  // grabs are not null and compares them with nothing.
  if (std::getenv("PELLAM_WRITE_REFERENCE")) {
    Start.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/attachment_extractor_start.png"), "PNG");
    Process.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/attachment_extractor_process.png"), "PNG");
  }
  // Closing is what cuts the worker's pause of 600000 ms, ten minutes, short; otherwise the
  // destructor's wait would sit it out.
  W->close();
  EXPECT_TRUE(WaitClosed(W));
}

}  // namespace
