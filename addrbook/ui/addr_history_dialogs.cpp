/*
 * Runs three small modal dialogs over the program's address history: one removes an address, one
 * edits the do-not-track list file as text, one adds typed or picked addresses. The free functions
 * build a form on the stack, call AfterConstruction and then exec; the form's own methods do the
 * work. The history object is reached through GetMailHistory while MailHistoryLock is held. The
 * list editor writes the file first and then has the history reload it.
 */
#include "addrbook/ui/addr_history_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

#include "addrbook/addr_window_data.h"
#include "addrbook/mail_history.h"
#include "addrbook/ui/addr_history_tab.h"
#include "config/store_files.h"
#include "config/ui/pref_program_services.h"
#include "foundation/ansi_strings.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "msglist/foldertree/folder_tree_pane.h"

namespace {

// The syntax note of the do-not-track list.
constexpr int kDontTrackNote = 6471;

// Auto-default is off because a QDialog would otherwise let a focused button take over Enter from
// the one marked as default.
QPushButton *Button(QWidget *Parent, QHBoxLayout *Row, const char *Name, const QString &Text) {
  auto *b = new QPushButton(Text, Parent);
  b->setObjectName(QLatin1String(Name));
  b->setAutoDefault(false);
  Row->addWidget(b);
  return b;
}

// OK and Cancel refer to the caller's own pointers, so one call fills the form's bOK and bCancel.
// The row has no owner until the caller passes it to addLayout.
QHBoxLayout *OkCancelRow(QWidget *Parent, QPushButton *&OK, QPushButton *&Cancel) {
  auto *row = new QHBoxLayout;
  row->addStretch();
  OK = Button(Parent, row, "bOK", QStringLiteral("&OK"));
  Cancel = Button(Parent, row, "bCancel", QStringLiteral("Cancel"));
  OK->setDefault(true);
  return row;
}

}  // namespace

// ---- removal ----------------------------------------------------------------------------------

TAddrHistoryDeleter::TAddrHistoryDeleter(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("AddrHistoryDeleter"));
  setWindowTitle(QStringLiteral("Remove from Address History"));
  auto *outer = new QVBoxLayout(this);
  lQuery = new QLabel(QStringLiteral("OK to remove address from the Address History?"), this);
  outer->addWidget(lQuery);
  cbAddDontTrack = new QCheckBox(QStringLiteral("Add a record to the Do-Not-Track List"), this);
  cbAddDontTrack->setObjectName(QStringLiteral("cbAddDontTrack"));
  outer->addWidget(cbAddDontTrack);
  eText = new QLineEdit(this);
  eText->setObjectName(QStringLiteral("eText"));
  outer->addWidget(eText);
  auto *mask = new QHBoxLayout;
  lbMaskType = new QLabel(QStringLiteral("Match the text as"), this);
  cbMaskType = new QComboBox(this);
  cbMaskType->setObjectName(QStringLiteral("cbMaskType"));
  cbMaskType->addItems({QStringLiteral("Exact match"), QStringLiteral("Substring"),
                        QStringLiteral("Start of an address"), QStringLiteral("End of an address")});
  cbMaskType->setCurrentIndex(0);
  lbMaskType->setBuddy(cbMaskType);
  mask->addWidget(lbMaskType);
  mask->addWidget(cbMaskType, 1);
  outer->addLayout(mask);
  cbRemoveExact = new QCheckBox(QStringLiteral("Remove the exactly matching entry only"), this);
  cbRemoveExact->setObjectName(QStringLiteral("cbRemoveExact"));
  cbRemoveExact->setChecked(true);
  outer->addWidget(cbRemoveExact);
  cbRemoveMatches = new QCheckBox(QStringLiteral("Remove all matching entries now"), this);
  cbRemoveMatches->setObjectName(QStringLiteral("cbRemoveMatches"));
  outer->addWidget(cbRemoveMatches);
  outer->addLayout(OkCancelRow(this, bOK, bCancel));
  // The two removals exclude each other; both may be off.
  connect(cbRemoveExact, &QCheckBox::toggled, this, [this](bool On) {
    // Unchecking the other box fires its toggled signal with On false, which does nothing, so the
    // two handlers cannot keep calling each other.
    if (On) cbRemoveMatches->setChecked(false);
  });
  connect(cbRemoveMatches, &QCheckBox::toggled, this, [this](bool On) {
    if (On) cbRemoveExact->setChecked(false);
  });
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::u16string TAddrHistoryDeleter::Mask() const { return eText->text().toStdU16String(); }
// The combo index is the match mode itself, so the items must stay in the order of the modes:
// "Start of an address" is the third and gives 2.
int TAddrHistoryDeleter::MatchMode() const { return cbMaskType->currentIndex(); }
bool TAddrHistoryDeleter::AddToList() const { return cbAddDontTrack->isChecked(); }
int TAddrHistoryDeleter::RemoveMode() const {
  if (cbRemoveExact->isChecked()) return 0;
  return cbRemoveMatches->isChecked() ? -1 : 100;
}

// The lock is held while the error handler is swapped, used and put back, so nobody else who takes
// the lock meets this one. The handler captures the dialog and would dangle if it stayed in the
// history, which is why the old one returns on the exception path too.
int TAddrHistoryDeleter::Apply() {
  std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
  TMailHistory *H = GetMailHistory();
  auto saved = std::move(H->OnError);
  H->OnError = [this](const std::u16string &Message) { ErrorBox(Message); };
  int removed = 0;
  try {
    removed = H->ProcessDontTrack(Mask(), MatchMode(), AddToList(), RemoveMode());
  } catch (...) {
    H->OnError = std::move(saved);
    throw;
  }
  H->OnError = std::move(saved);
  return removed;
}

// True means that OK was pressed; the count from Apply is dropped, so it is also true when no
// entry matched. The address is just a start value: the removal uses whatever the field holds at
// OK.
bool RemoveFromAddressHistory(const std::u16string &Address, QWidget *Owner) {
  TAddrHistoryDeleter D(Owner);
  D.AfterConstruction();
  D.eText->setText(QString::fromStdU16String(Address));
  if (D.exec() != QDialog::Accepted) return false;
  D.Apply();
  return true;
}

// ---- the do-not-track list --------------------------------------------------------------------

TDontTrackEditor::TDontTrackEditor(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("DontTrackEditor"));
  setWindowTitle(QStringLiteral("Edit Do-Not-Track List "));
  resize(420, 360);
  auto *outer = new QVBoxLayout(this);
  eText = new QPlainTextEdit(this);
  eText->setObjectName(QStringLiteral("eText"));
  eText->setLineWrapMode(QPlainTextEdit::NoWrap);
  outer->addWidget(eText, 1);
  lNote = new QLabel(this);
  lNote->setObjectName(QStringLiteral("lNote"));
  lNote->setWordWrap(true);
  outer->addWidget(lNote);
  outer->addLayout(OkCancelRow(this, bOK, bCancel));
  connect(bOK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

std::u16string TDontTrackEditor::FileName() const {
  std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
  return GetMailHistory()->DontTrackFileName();
}

// Loading waits for the first show. fLoaded keeps a later show from reading the file over text
// that is being edited.
void TDontTrackEditor::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  if (fLoaded) return;
  fLoaded = true;
  lNote->setText(QString::fromStdU16String(GetLngString(kDontTrackNote)));
  LoadData();
}

// A missing file is no failure and gives an empty editor. After a failed read the editor is empty
// and unmodified, so OK closes without writing over the file that could not be read.
void TDontTrackEditor::LoadData() {
  const std::u16string file = FileName();
  TStringList lines;
  bool failed = false;
  if (IsExistingFile(file)) {
    try {
      failed = !LoadStringsFromStoreFile(file, lines);
    } catch (const std::exception &) {
      failed = true;
    }
  }
  std::u16string text;
  // Breaks go between lines and not after the last one, so the editor shows no extra empty line at
  // the end.
  for (int i = 0; !failed && i < lines.Count(); ++i) text += (i ? u"\n" : u"") + lines.Strings(i);
  eText->setPlainText(QString::fromStdU16String(text));
  eText->document()->setModified(false);
  if (failed) ErrorBox(FormatW(GetLngString(262), {file}));
}

// The modified mark is cleared and the history reloaded after the write has gone through. On
// failure the mark stays, so the next OK tries again with the typed text.
bool TDontTrackEditor::SaveData() {
  const std::u16string file = FileName();
  TStringList lines;
  lines.SetText(eText->toPlainText().toStdU16String());
  try {
    SaveStringsToStoreFile(file, lines, 2);
  } catch (const std::exception &) {
    ErrorBox(FormatW(GetLngString(1890), {file}));
    return false;
  }
  eText->document()->setModified(false);
  ReloadDontTrackList();
  return true;
}

void TDontTrackEditor::OkClick() {
  if (eText->document()->isModified() && !SaveData()) return;
  accept();
}

// Unchanged text closes at once. Otherwise OK on the warning drops the changes and Cancel there
// calls SaveData; the dialog stays open if that save fails, and after a good save it still ends
// with reject.
void TDontTrackEditor::CancelClick() {
  // Cancel on the question keeps the changes: they are saved.
  if (eText->document()->isModified() && !AskOkCancelWarning(GetLngString(2809)) && !SaveData()) return;
  reject();
}

void EditDontTrackList(QWidget *Owner) {
  TDontTrackEditor E(Owner);
  E.AfterConstruction();
  E.exec();
}

// ---- the adder --------------------------------------------------------------------------------

TAddrHistoryAdder::TAddrHistoryAdder(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("AddrHistoryAdder"));
  setWindowTitle(QStringLiteral("Add addresses to Address History"));
  resize(420, 120);
  auto *outer = new QVBoxLayout(this);
  lbAddr = new QLabel(QStringLiteral("&Addresses to add:"), this);
  outer->addWidget(lbAddr);
  auto *line = new QHBoxLayout;
  eAddr = new QLineEdit(this);
  eAddr->setObjectName(QStringLiteral("eAddr"));
  lbAddr->setBuddy(eAddr);
  line->addWidget(eAddr, 1);
  bBrowse = Button(this, line, "bBrowse", QStringLiteral("&Browse"));
  outer->addLayout(line);
  outer->addLayout(OkCancelRow(this, bOK, bCancel));
  connect(bBrowse, &QPushButton::clicked, this, [this] { bBrowseClick(); });
  // accept follows in either case, so a blank field closes the dialog with nothing added.
  connect(bOK, &QPushButton::clicked, this, [this] {
    bOKClick();
    accept();
  });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Does nothing without an address window or a picker. The picker fills three lists, but cc and bcc
// start empty and are not read back. With no current folder it gets a null user.
void TAddrHistoryAdder::bBrowseClick() {
  TAddrWindowData *data = AddrWindow();
  if (!data || !data->PickAddresses) return;
  TMailFolder *F = MainWindowServices().CurrentFolder();
  std::u16string to = eAddr->text().toStdU16String(), cc, bcc;
  if (data->PickAddresses(F ? F->User : nullptr, -1, to, cc, bcc, 0))
    eAddr->setText(QString::fromStdU16String(to));
}

void TAddrHistoryAdder::bOKClick() {
  const std::u16string text = TrimW(eAddr->text().toStdU16String());
  if (text.empty()) return;
  std::vector<TMailHistoryItem *> added;
  {
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    added = AddAddressTextToHistory(*GetMailHistory(), text);
  }
  // Panes on the history show the new entries now, not after the notifier's refill.
  RefillAddressHistoryTabs();
  // With none or several entries added there is no single one to select, so the panes stay as they
  // are.
  if (added.size() != 1) return;
  std::vector<TFolderTreePane *> panes;
  GetAllFolderFrames(panes);
  // The message carries the entry's pointer and is posted, not sent, so a pane handles it once
  // control is back in the message loop. A pane where SelectTabByTag fails gets none.
  for (TFolderTreePane *P : panes)
    if (P->SelectTabByTag(4)) PostMessage(P->Handle(), fldmsg::ForceFocus, 0, reinterpret_cast<LPARAM>(added[0]));
}

namespace {
// The constant exists for its initialiser, which sets the hook during static initialisation. The
// parent is looked up when the hook is called, so the editor opens over the modal dialog active at
// that moment.
[[maybe_unused]] const bool gPrefHooked = [] {
  PrefHistoryHooks().EditDoNotTrackList = [] { EditDontTrackList(QApplication::activeModalWidget()); };
  return true;
}();
}  // namespace

void AddToAddressHistory(QWidget *Owner) {
  TAddrHistoryAdder A(Owner);
  A.AfterConstruction();
  A.exec();
}
