/*
 * Shows a two-page window that collects a destination and a name-clash rule, then hands the
 * message list to a worker thread and reports its progress. The GUI side and the worker share an
 * informer and a stop event, both created in OKClick just before the thread. A 100 ms timer polls
 * the informer, and its commands come back through ProcessCommand, which runs the questions and
 * closes the window at the end. The destructor stops and joins the worker, so the window can be
 * closed at any moment of the run. Fill in the messages and the loader before OKClick, because the
 * run takes them from there.
 */
#include "backup/ui/attachment_extractor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

#include "backup/backup_thread.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/dialog_utils.h"
#include "model/account_dialogs.h"
#include "model/message_record.h"

namespace {

constexpr int kMsgBrowseCaption = 6570;
constexpr int kMsgNoneFound = 6571;

// The destination of the last extraction, offered the next time.
std::mutex gLastDirLock;
// Hold gLastDirLock while using the returned reference, as nothing is locked here. The string is
// allocated once and never deleted, so it stays usable while other statics are being destroyed.
std::u16string &LastDir() {
  static std::u16string *dir = new std::u16string();
  return *dir;
}

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The save dialog with the question's filter ("description|pattern|...").
bool SaveDialogOver(QWidget *Owner, const std::u16string &Title, const std::u16string &Dir,
                    const std::u16string &Name, const std::u16string &Filter, const std::u16string &DefaultExt,
                    std::u16string &Path) {
  // Path is written only after the dialog is accepted; on cancel the caller's value is left as it
  // was.
  QString Chosen;
  if (!FileDialog(Q(Title), Q(Dir), Q(Name), Chosen, Owner, false, Q(DefaultExt), Q(Filter))) return false;
  Path = Chosen.toStdU16String();
  return true;
}

}  // namespace

TAttachmentExtractor::TAttachmentExtractor(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(tr("Extract Attachments"));
  // Closing also frees the window, so a caller that keeps the pointer needs something like
  // QPointer to notice.
  setAttribute(Qt::WA_DeleteOnClose);
  Questions.SaveDialog = [this](const std::u16string &Title, const std::u16string &Dir, const std::u16string &Name,
                                const std::u16string &Filter, const std::u16string &DefaultExt,
                                std::u16string &Path) {
    return SaveDialogOver(this, Title, Dir, Name, Filter, DefaultExt, Path);
  };
  Questions.Caption = windowTitle().toStdU16String();
  ChooseFolder = [](const std::u16string &Initial) {
    return BrowseForFolder(GetLngString(kMsgBrowseCaption), Initial, 0);
  };

  Book = new QStackedWidget;
  tsStart = new QWidget;
  auto *Start = new QGridLayout(tsStart);
  eDir = new QLineEdit;
  auto *DirLabel = new QLabel(tr("&Extract attachment files into:"));
  DirLabel->setBuddy(eDir);
  bBrowse = new QPushButton(tr("&Browse"));
  Start->addWidget(DirLabel, 0, 0, 1, 2);
  Start->addWidget(eDir, 1, 0);
  Start->addWidget(bBrowse, 1, 1);
  gOptions = new QGroupBox(tr("When a file with the same name exists in the destination path"));
  auto *Options = new QVBoxLayout(gOptions);
  rbPrompt = new QRadioButton(tr("&Prompt about new file name/path"));
  rbIncrement = new QRadioButton(tr("&Increment the file name"));
  rbOverwrite = new QRadioButton(tr("O&verwrite the existing file"));
  rbSkip = new QRadioButton(tr("&Skip the attachment"));
  for (QRadioButton *B : {rbPrompt, rbIncrement, rbOverwrite, rbSkip}) Options->addWidget(B);
  rbPrompt->setChecked(true);
  Start->addWidget(gOptions, 2, 0, 1, 2);
  Start->setRowStretch(3, 1);

  tsProcess = new QWidget;
  auto *Process = new QVBoxLayout(tsProcess);
  Process->addWidget(new QLabel(tr("Extracting file:")));
  lbInfo = new QLabel;
  lbFile = new QLabel;
  // Plain text keeps a file name or subject containing something like <b> from being rendered as
  // markup.
  lbFile->setTextFormat(Qt::PlainText);
  lbInfo->setTextFormat(Qt::PlainText);
  lbFile->setWordWrap(true);
  pbProcess = new QProgressBar;
  Process->addWidget(lbInfo);
  Process->addWidget(lbFile);
  Process->addWidget(pbProcess);
  Process->addStretch(1);
  Book->addWidget(tsStart);
  Book->addWidget(tsProcess);

  bOK = new QPushButton(tr("&OK"));
  bCancel = new QPushButton(tr("Cancel"));
  bOK->setDefault(true);
  auto *Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(bOK);
  Buttons->addWidget(bCancel);
  auto *Main = new QVBoxLayout(this);
  Main->addWidget(Book);
  Main->addLayout(Buttons);
  resize(460, 300);

  {
    std::lock_guard<std::mutex> guard(gLastDirLock);
    eDir->setText(Q(LastDir()));
  }
  connect(bOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(bBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  fTimer = new QTimer(this);
  fTimer->setInterval(100);
  connect(fTimer, &QTimer::timeout, this, [this] {
    if (fInfo) fInfo->CheckCommands();
  });
}

// The timer stops first so that no more commands are delivered. The wait happens in the body,
// while the members the worker's handlers refer to still exist.
TAttachmentExtractor::~TAttachmentExtractor() {
  fTimer->stop();
  StopWorker();
}

// The stop event is set before the informer is closed, so a worker released from its question
// already finds the stop. Each pointer is null until OKClick has got that far, hence the checks.
void TAttachmentExtractor::StopWorker() {
  if (fStop) fStop->SetEvent();
  // A worker waiting for an answer would never see the stop otherwise.
  if (fInfo) fInfo->Close();
  if (fThread) fThread->WaitFor();
}

void TAttachmentExtractor::SetData(const std::vector<TMailMessage *> &Messages) {
  // Only the folder and the index are kept; the message pointers are not used after this loop, and
  // null entries are skipped.
  std::vector<TExtractMsgRef> Refs;
  for (TMailMessage *M : Messages)
    if (M) Refs.push_back({M->Folder, M->BaseIdx});
  SetData(std::move(Refs));
}

// Repeated calls add up: each batch is sorted by itself and appended to the earlier ones.
void TAttachmentExtractor::SetData(std::vector<TExtractMsgRef> Messages) {
  SortExtractMsgs(Messages);
  fMsgs.insert(fMsgs.end(), Messages.begin(), Messages.end());
}

void TAttachmentExtractor::ShowOptions(bool Show) { gOptions->setVisible(Show); }

void TAttachmentExtractor::BrowseClick() {
  // An unset chooser counts as a cancelled one, and both leave the typed folder alone.
  const std::u16string Chosen = ChooseFolder ? ChooseFolder(eDir->text().toStdU16String()) : std::u16string();
  if (!Chosen.empty()) eDir->setText(Q(Chosen));
}

void TAttachmentExtractor::OKClick() {
  // fThread is never reset, so one window runs one extraction and further calls do nothing.
  if (fThread) return;
  // isHidden gives the box's own state as set by ShowOptions; isVisible would also be false
  // whenever the window or the start page is not showing.
  const bool WithOptions = !gOptions->isHidden();
  const std::u16string Dir = eDir->text().trimmed().toStdU16String();
  // Leaving here, before anything has changed, keeps the start page usable for another try.
  // Without the rules the folder may be empty and is not created.
  if (WithOptions && (Dir.empty() || !ForceDirectoriesLogged(Dir))) return;
  bOK->setEnabled(false);
  bOK->hide();
  bCancel->setDefault(true);
  Book->setCurrentWidget(tsProcess);
  fStop = std::make_shared<TPellamEvent>(true, false);
  // Without the rules the mode stays aemPromptAny. With them the first checked button wins: for
  // rbSkip the first two tests fail and the third gives aemSkip, while rbPrompt falls through to
  // aemPromptExist.
  TExtractAttachMode Mode = aemPromptAny;
  if (WithOptions)
    Mode = rbIncrement->isChecked()   ? aemIncrement
           : rbOverwrite->isChecked() ? aemOverwrite
           : rbSkip->isChecked()      ? aemSkip
                                      : aemPromptExist;
  // An empty folder does not wipe the remembered one.
  if (!Dir.empty()) {
    std::lock_guard<std::mutex> guard(gLastDirLock);
    LastDir() = Dir;
  }
  fInfo = std::make_shared<TEAInformer>();
  // The handlers touch widgets, so they have to run on the GUI thread, which is where the timer
  // calls CheckCommands.
  fInfo->OnProcessCommand = [this](const TInformCommand &C) { ProcessCommand(C); };
  fInfo->OnIntChange = [this](std::int32_t Id, std::int64_t V) {
    if (Id == kEAMsgIndex) pbProcess->setValue(static_cast<int>(V));
  };
  fInfo->OnStrChange = [this](std::int32_t Id, const std::u16string &Text) {
    // QLabel breaks plain text at line feeds, so "A\rB" becomes two lines.
    if (Id == kEAMsgInfo) lbInfo->setText(Q(Text).replace(u'\r', u'\n'));
    if (Id == kEAFilePath) lbFile->setText(Q(Text));
  };
  // Three messages give a range of 0 to 3. An empty list gives 0 to 0, which QProgressBar draws as
  // a busy indicator.
  pbProcess->setRange(0, static_cast<int>(fMsgs.size()));
  pbProcess->setValue(0);
  fTimer->start();
  fThread = std::make_unique<TExtractFilesThread>(fInfo, Mode, Dir, fMsgs, fStop);
  // Loader and delay are set before Start, so the running worker never sees them change.
  fThread->Loader = Loader;
  fThread->FinishDelayMs = FinishDelayMs;
  fThread->Start();
}

void TAttachmentExtractor::ProcessCommand(const TInformCommand &C) {
  if (C.Cmd == kEAQuestion && C.Object) {
    // Working on a copy gives the question the current window title and leaves Questions itself
    // unchanged.
    TEAQuestionServices S = Questions;
    S.Caption = windowTitle().toStdU16String();
    C.Object->Execute(S);
    return;
  }
  if (C.Cmd != kEAFinished) return;
  // The message box runs its own event loop, in which a live timer would keep calling
  // CheckCommands.
  fTimer->stop();
  if (C.DataId == 0)
    MessageBoxCaption(FormatLngMessage(kMsgNoneFound, {static_cast<int>(fMsgs.size())}), MB_OK | MB_ICONINFORMATION,
                      0, windowTitle().toStdU16String());
  close();
}

// Only signals the worker and returns without waiting; the join is left to the destructor.
void TAttachmentExtractor::closeEvent(QCloseEvent *E) {
  fTimer->stop();
  if (fStop) fStop->SetEvent();
  QDialog::closeEvent(E);
}

TAttachmentExtractor *ShowAttachmentExtractor(const std::vector<TMailMessage *> &Messages, bool SingleDir,
                                              QWidget *Owner) {
  // The window owns itself and is freed on close, so the returned pointer is good only until then.
  // SetData and ShowOptions must precede OKClick, which reads both the list and the box's state.
  auto *W = new TAttachmentExtractor(Owner);
  W->SetData(Messages);
  W->ShowOptions(SingleDir);
  W->show();
  if (!SingleDir) W->OKClick();
  return W;
}
