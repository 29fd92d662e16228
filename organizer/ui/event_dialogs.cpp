/*
 * Two modal dialogs that turn typed values into category and reminder data. The category editor
 * works on the caller's TEventCategory through a pointer: SetData shows it, and OKClick checks it,
 * writes it and files it in the shared category list, then refreshes event colours and open event
 * editors. The notification dialog works on values instead: SetData and GetData convert between
 * TNotifySettings and the controls, and OKClick touches shared state only when the default box is
 * ticked.
 */
#include "organizer/ui/event_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <mutex>

#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/locks.h"
#include "foundation/ui/dialog_utils.h"
#include "organizer/ui/event_edit.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// The new buttons are returned through the reference parameters and belong to Parent; the row
// itself has no parent until the caller adds it to a layout.
QHBoxLayout *OkCancelRow(QPushButton *&OK, QPushButton *&Cancel, QWidget *Parent) {
  auto *row = new QHBoxLayout;
  row->addStretch();
  OK = new QPushButton(QStringLiteral("&OK"), Parent);
  OK->setObjectName(QStringLiteral("bOK"));
  OK->setDefault(true);
  Cancel = new QPushButton(QStringLiteral("Cancel"), Parent);
  Cancel->setObjectName(QStringLiteral("bCancel"));
  row->addWidget(OK);
  row->addWidget(Cancel);
  return row;
}

}  // namespace

// ---- the category editor ----

TCategoryEditor::TCategoryEditor(QWidget *Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Edit Event Category"));
  setObjectName(QStringLiteral("TCategoryEditor"));
  auto *book = new QTabWidget(this);
  auto *general = new QWidget;
  auto *form = new QFormLayout(general);
  eName = new QLineEdit(general);
  eName->setObjectName(QStringLiteral("eName"));
  eHandle = new QLineEdit(general);
  eHandle->setObjectName(QStringLiteral("eHandle"));
  // A comma separates the handles of an event's categories: it is not typed into one.
  eHandle->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^,]*")), eHandle));
  form->addRow(QStringLiteral("&Name:"), eName);
  form->addRow(QStringLiteral("&Handle:"), eHandle);
  book->addTab(general, QStringLiteral("General"));
  auto *memoPage = new QWidget;
  auto *memoLayout = new QVBoxLayout(memoPage);
  auto *memoLabel = new QLabel(QStringLiteral("&Memo:"), memoPage);
  memoLayout->addWidget(memoLabel);
  eMemo = new QPlainTextEdit(memoPage);
  memoLabel->setBuddy(eMemo);
  eMemo->setObjectName(QStringLiteral("eMemo"));
  memoLayout->addWidget(eMemo);
  book->addTab(memoPage, QStringLiteral("Memo"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(book);
  layout->addLayout(OkCancelRow(bOK, bCancel, this));
  // accept is called only after OKClick succeeded, so a refused entry stays on screen for
  // correction.
  connect(bOK, &QPushButton::clicked, this, [this] {
    if (OKClick()) accept();
  });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCategoryEditor::SetData(TEventCategory *C) {
  // Keeps the pointer, so C has to outlive the dialog's use of it; OKClick writes into the same
  // object.
  fCategory = C;
  eName->setText(Q(C->Name()));
  eHandle->setText(Q(C->Handle()));
  eMemo->setPlainText(Q(C->GetWStr(13)));
}

bool TCategoryEditor::OKClick() {
  if (!fCategory) return false;
  std::u16string other;
  // The check runs before anything is changed, so a refusal leaves the category and the list as
  // they were. Zero means accepted; for any other result 1843 puts the focus on the name and the
  // rest put it on the handle.
  const int refusal = CategoryOKCheck(U(eName->text()), U(eHandle->text()), fCategory, EventCategories(), other);
  if (refusal) {
    ErrorBox(CategoryCheckText(refusal, other));
    (refusal == 1843 ? static_cast<QWidget *>(eName) : eHandle)->setFocus();
    return false;
  }
  TEventCategories &list = EventCategories();
  bool known = false;
  // Membership goes by object address, not by handle, because the handle in the edit field may
  // already differ from the listed one.
  for (int i = 0; i < list.Count() && !known; ++i) known = list.GetCategory(i) == fCategory;
  // Taken out while it still has its old handle; after the writes below the list could no longer
  // find it by that key.
  if (known) list.Remove(fCategory);
  fCategory->SetWStr(1, U(eName->text()));
  fCategory->SetWStr(2, U(eHandle->text()));
  fCategory->SetWStr(13, U(eMemo->toPlainText()));
  TEventList *events = GlobalEventList();
  if (!known) {
    list.AddCategory(fCategory);
  } else {
    if (events) events->UpdateItem(fCategory);
    // The list is keyed by handle: the category goes back under its new one.
    if (!list.FindCategory(fCategory->Handle())) list.Add(fCategory);
  }
  if (events) {
    // Events take their colours again because a category they name may have changed. The lock is
    // held for the whole walk, so that the count and the indexes belong to one state of the list.
    std::lock_guard<TPellamCriticalSection> hold(EventsLock());
    for (int i = 0; i < events->EventCount(); ++i) events->GetEvent(i)->UpdateColors();
  }
  RefreshEditorCategories();
  return true;
}

bool EditCategory(TEventCategory &C, QWidget *Owner) {
  TCategoryEditor editor(Owner);
  editor.SetData(&C);
  return editor.exec() == QDialog::Accepted;
}

// ---- notification settings ----

TNotificationSetup::TNotificationSetup(QWidget *Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Notification Settings"));
  setObjectName(QStringLiteral("TNotificationSetup"));
  auto *layout = new QVBoxLayout(this);
  cbSound = new QCheckBox(QStringLiteral("&Play sound file:"), this);
  cbSound->setObjectName(QStringLiteral("cbSound"));
  eFile = new QLineEdit(this);
  eFile->setObjectName(QStringLiteral("eFile"));
  bBrowse = new QPushButton(QStringLiteral("Browse"), this);
  bBrowse->setObjectName(QStringLiteral("bBrowse"));
  auto *fileRow = new QHBoxLayout;
  fileRow->addWidget(eFile);
  fileRow->addWidget(bBrowse);
  cbSpeaker = new QCheckBox(QStringLiteral("&Signal using system speaker"), this);
  cbSpeaker->setObjectName(QStringLiteral("cbSpeaker"));
  cbSignalPeriod = new QCheckBox(QStringLiteral("&When notification is not confirmed, play sound each"), this);
  cbSignalPeriod->setObjectName(QStringLiteral("cbSignalPeriod"));
  eTime = new QSpinBox(this);
  eTime->setObjectName(QStringLiteral("eTime"));
  eTime->setRange(1, 8640);
  cbTime = new QComboBox(this);
  cbTime->setObjectName(QStringLiteral("cbTime"));
  cbTime->addItems({QStringLiteral("seconds"), QStringLiteral("minutes"), QStringLiteral("hours")});
  auto *periodRow = new QHBoxLayout;
  periodRow->addWidget(eTime);
  periodRow->addWidget(cbTime);
  periodRow->addStretch();
  cbActivate = new QCheckBox(QStringLiteral("Activate the notification window"), this);
  cbActivate->setObjectName(QStringLiteral("cbActivate"));
  cbDefault = new QCheckBox(QStringLiteral("&Use as default"), this);
  cbDefault->setObjectName(QStringLiteral("cbDefault"));
  layout->addWidget(cbSound);
  layout->addLayout(fileRow);
  layout->addWidget(cbSpeaker);
  layout->addWidget(cbSignalPeriod);
  layout->addLayout(periodRow);
  layout->addWidget(cbActivate);
  layout->addWidget(cbDefault);
  layout->addLayout(OkCancelRow(bOK, bCancel, this));
  // Loaded before the signals are connected; SetData calls UpdateStates itself, so the fields
  // still start in the right state.
  SetData(TNotifySettings());
  connect(cbSound, &QCheckBox::toggled, this, &TNotificationSetup::UpdateStates);
  connect(cbSignalPeriod, &QCheckBox::toggled, this, &TNotificationSetup::UpdateStates);
  connect(bBrowse, &QPushButton::clicked, this, [this] {
    QString file;
    // The field may hold a bare file name, so it is resolved against the mail directory before its
    // folder is used as the starting point.
    const QString start = QFileInfo(Q(SoundFilePath(U(eFile->text()), GetDefaultMailDir()))).absolutePath();
    if (FileDialog(QStringLiteral("Choose a Sound File"), start, QString(), file, this, true, QString(),
                   Q(GetLngString(1962))))
      ChooseFile(file);
  });
  connect(bOK, &QPushButton::clicked, this, [this] {
    // The defaults are stored before the dialog closes; unlike the category editor there is
    // nothing to refuse.
    OKClick();
    accept();
  });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TNotificationSetup::SetData(const TNotifySettings &S) {
  cbSound->setChecked(S.Sound);
  eFile->setText(Q(S.SoundFile));
  cbSpeaker->setChecked(S.Speaker);
  cbSignalPeriod->setChecked(S.SignalPeriod);
  // The box holds 1 to 8640, so a period of 0 loads as 1. The unit below falls back to minutes
  // when it is outside 0 to 2.
  eTime->setValue(S.Period);
  cbTime->setCurrentIndex(S.PeriodUnit >= 0 && S.PeriodUnit <= 2 ? S.PeriodUnit : 1);
  cbActivate->setChecked(S.Activate);
  UpdateStates();
}

// Greyed fields are read as well, so a file name survives while its sound is switched off.
TNotifySettings TNotificationSetup::GetData() const {
  TNotifySettings s;
  s.Sound = cbSound->isChecked();
  s.SoundFile = U(eFile->text());
  s.Speaker = cbSpeaker->isChecked();
  s.SignalPeriod = cbSignalPeriod->isChecked();
  s.Period = eTime->value();
  s.PeriodUnit = cbTime->currentIndex();
  s.Activate = cbActivate->isChecked();
  return s;
}

void TNotificationSetup::OKClick() {
  if (!cbDefault->isChecked()) return;
  TEventList *events = GlobalEventList();
  if (!events) return;
  TEventTemplate defaults;
  // Starts from the present defaults so that whatever Store does not write is kept, then hands the
  // completed copy to the list.
  defaults.Assign(&events->NotifyTemplate());
  GetData().Store(defaults);
  events->SetNotifyTemplate(defaults);
}

void TNotificationSetup::ChooseFile(const QString &Chosen) {
  eFile->setText(Q(StoredSoundFile(U(Chosen), GetDefaultMailDir())));
}

// Runs after each toggle of the two boxes and at the end of SetData; the speaker box has no
// dependent fields.
void TNotificationSetup::UpdateStates() {
  eFile->setEnabled(cbSound->isChecked());
  bBrowse->setEnabled(cbSound->isChecked());
  eTime->setEnabled(cbSignalPeriod->isChecked());
  cbTime->setEnabled(cbSignalPeriod->isChecked());
}
