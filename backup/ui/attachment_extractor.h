#pragma once
// "Extract Attachments": the window that saves the attachments of the
// messages chosen in a message list. Its first page takes the destination
// folder and, for extraction into one folder, the rule for names that exist;
// its second shows the message and file being written while the worker
// (backup/extract_files_thread.h) runs. The window answers the worker's
// questions from a timer and closes itself when the worker is done.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "backup/extract_files_thread.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class TMailMessage;

class TAttachmentExtractor : public QDialog {
  Q_OBJECT
public:
  explicit TAttachmentExtractor(QWidget *Owner = nullptr);
  // Stops the worker, answering a pending question "abort", and waits for it.
  ~TAttachmentExtractor() override;

  // The messages, ordered by folder and then by their index in the folder's base.
  void SetData(const std::vector<TMailMessage *> &Messages);
  void SetData(std::vector<TExtractMsgRef> Messages);
  // Whether the name-clash rules are offered (extraction into one folder).
  void ShowOptions(bool Show);
  // "&OK": starts the extraction; nothing happens when the folder cannot be made.
  void OKClick();
  void BrowseClick();
  bool Running() const { return fThread != nullptr; }
  TEAInformer *Informer() const { return fInfo.get(); }

  // The dialogs of the questions (the tests put in their own).
  TEAQuestionServices Questions;
  // The folder chooser of "&Browse"; empty when cancelled.
  std::function<std::u16string(const std::u16string &Initial)> ChooseFolder;
  // How the worker loads a message (unset: from the folder's base).
  TExtractFilesThread::TLoader Loader;
  // The pause of the worker after the last message.
  std::uint32_t FinishDelayMs = 200;

  QStackedWidget *Book = nullptr;
  QWidget *tsStart = nullptr, *tsProcess = nullptr;
  QLineEdit *eDir = nullptr;
  QPushButton *bBrowse = nullptr, *bOK = nullptr, *bCancel = nullptr;
  QGroupBox *gOptions = nullptr;
  QRadioButton *rbPrompt = nullptr, *rbIncrement = nullptr, *rbOverwrite = nullptr, *rbSkip = nullptr;
  QLabel *lbInfo = nullptr, *lbFile = nullptr;
  QProgressBar *pbProcess = nullptr;

protected:
  void closeEvent(QCloseEvent *E) override;

private:
  void ProcessCommand(const TInformCommand &C);
  void StopWorker();

  std::vector<TExtractMsgRef> fMsgs;
  std::shared_ptr<TPellamEvent> fStop;
  std::shared_ptr<TEAInformer> fInfo;
  std::unique_ptr<TExtractFilesThread> fThread;
  QTimer *fTimer = nullptr;
};

// Opens the window for the messages (the message list's "Extract
// Attachments"): with SingleDir the folder and the rule are asked first,
// otherwise the extraction starts at once with a save dialog for every file.
TAttachmentExtractor *ShowAttachmentExtractor(const std::vector<TMailMessage *> &Messages, bool SingleDir,
                                              QWidget *Owner);
