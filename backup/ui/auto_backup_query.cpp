/*
 * Builds the automatic backup offer and carries its answers into the shared misc options of the
 * configuration. The constructor fills the controls from those options and sets three replaceable
 * hooks: the archive chooser, the advanced settings dialog and the scheduler update. Advanced
 * settings are kept in a private container and reach the options only through OKClick. OK and the
 * other ways of closing both end in done(), where fClosed tells whether the answer has already
 * been stored. Store() writes the options back first and then has the scheduler event updated.
 */
#include "backup/ui/auto_backup_query.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "backup/ui/glb_backup.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/pref_general_pages.h"
#include "foundation/data_container.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U16(const QString &S) { return S.toStdU16String(); }
// T and Z are quoted, so they are plain letters to Qt and the Z sets no time zone. Reading and
// writing must therefore convert between UTC and local time themselves.
constexpr const char *kStampForm = "yyyyMMdd'T'HHmmss'Z'";

// The options are created first when missing, because the constructor binds a reference to the
// result and needs a real object.
TMiscOptions &OptionsOf(TConfigDB &Db) {
  Db.EnsureMiscOptions();
  return *Db.MiscOptions();
}

}  // namespace

TAutoBackupQuery::TAutoBackupQuery(TConfigDB &Db, QWidget *Owner)
    : QDialog(Owner), fDb(Db), fOptions(OptionsOf(Db)) {
  setObjectName("AutoBackupQuery");
  setWindowTitle(tr("Automatic backup "));
  auto *layout = new QVBoxLayout(this);
  auto *group = new QGroupBox;
  auto *g = new QVBoxLayout(group);
  lbText = new QLabel(Q(GetLngString(2772)).replace('\r', '\n'));
  lbText->setObjectName("lbText");
  lbText->setWordWrap(true);
  g->addWidget(lbText);
  layout->addWidget(group);

  auto *row = new QHBoxLayout;
  cbYes = new QCheckBox(tr("&Yes, please perform automatic backup each"));
  cbYes->setObjectName("cbYes");
  cbYes->setChecked(true);
  eDays = new QSpinBox;
  eDays->setObjectName("eDays");
  // The lower bound keeps the interval at one day or more, and a stored value outside the range is
  // clamped by the spin box.
  eDays->setRange(1, 9999);
  auto *lbDays = new QLabel(tr("days"));
  lbDays->setObjectName("lbDays");
  auto *lbAt = new QLabel(tr("at"));
  lbAt->setObjectName("lbAt");
  dtTime = new QTimeEdit;
  dtTime->setObjectName("dtTime");
  for (QWidget *w : std::initializer_list<QWidget *>{cbYes, eDays, lbDays, lbAt, dtTime}) row->addWidget(w);
  row->addStretch();
  layout->addLayout(row);
  auto *fileRow = new QHBoxLayout;
  auto *lbFile = new QLabel(tr("Save data into"));
  lbFile->setObjectName("lbFile");
  eFile = new QLineEdit;
  eFile->setObjectName("eFile");
  bBrowse = new QPushButton(tr("&Browse"));
  bBrowse->setObjectName("bBrowse");
  fileRow->addWidget(lbFile);
  fileRow->addWidget(eFile, 1);
  fileRow->addWidget(bBrowse);
  layout->addLayout(fileRow);
  auto *buttons = new QHBoxLayout;
  bAdvanced = new QPushButton(tr("&Advanced..."));
  bAdvanced->setObjectName("bAdvanced");
  bOK = new QPushButton(tr("&OK"));
  bOK->setObjectName("bOK");
  bOK->setDefault(true);
  bCancel = new QPushButton(tr("Cancel"));
  bCancel->setObjectName("bCancel");
  buttons->addWidget(bAdvanced);
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);

  // The one file field serves two stored names: in incremental mode it shows the archive to
  // update, otherwise the normal target.
  eFile->setText(Q(fOptions.BackupIncremental() ? fOptions.BackUpFileNameUpdate() : fOptions.BackUpFileName()));
  eDays->setValue(fOptions.BackUpInterval());
  const QDateTime start = QDateTime::fromString(Q(fOptions.BackUpStart()), kStampForm);
  // The parsed date and time are marked as UTC before the conversion. With 20240105T101500Z and a
  // local zone two hours ahead, the field shows 12:15. An unreadable stamp leaves the field at its
  // own default.
  if (start.isValid()) dtTime->setTime(QDateTime(start.date(), start.time(), Qt::UTC).toLocalTime().time());

  UpdateEvent = [] { BackupServices().UpdateAutoBackupEvent(); };
  EditAdvanced = [this](TDataContainer &D) { return EditAutoBackupSettings(D, this); };
  ChooseFile = [this](const std::u16string &Initial) {
    QString f = QFileDialog::getSaveFileName(this, QString(), Q(Initial), tr("Pellam backup files (*.plk);;All files (*)"),
                                             nullptr, QFileDialog::DontConfirmOverwrite);
    // A bare name such as "mine" becomes "mine.plk", a name with a suffix stays, and a cancelled
    // dialog stays empty.
    if (!f.isEmpty() && QFileInfo(f).suffix().isEmpty()) f += ".plk";
    return U16(f);
  };
  connect(cbYes, &QCheckBox::toggled, this, [this] { EnableControls(); });
  connect(bBrowse, &QPushButton::clicked, this, [this] {
    const std::u16string f = ChooseFile ? ChooseFile(U16(eFile->text())) : std::u16string();
    if (!f.empty()) eFile->setText(Q(f));
  });
  connect(bAdvanced, &QPushButton::clicked, this, [this] { AdvancedClick(); });
  connect(bOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The signals are connected after cbYes was ticked, so the first state of the dependent controls
  // is set by hand.
  EnableControls();
}

TAutoBackupQuery::~TAutoBackupQuery() = default;

void TAutoBackupQuery::EnableControls() {
  const bool on = cbYes->isChecked();
  for (const char *name : {"lbDays", "lbAt", "lbFile"})
    if (QWidget *w = findChild<QWidget *>(name)) w->setEnabled(on);
  for (QWidget *w : std::initializer_list<QWidget *>{eDays, dtTime, bAdvanced, eFile, bBrowse}) w->setEnabled(on);
}

// The container is filled from the options once and then kept, so a second visit shows the earlier
// edits. The dialog works on a copy, and a cancel leaves both fAdvData and the file field as they
// were. After OK the field follows the mode chosen there.
void TAutoBackupQuery::AdvancedClick() {
  if (!fAdvData) {
    fAdvData = std::make_unique<TDataContainer>();
    FillBackupData(*fAdvData, fOptions);
  }
  const bool update = fAdvData->GetBool(kBckIncremental);
  fAdvData->SetWStr(update ? kBckFileNameUpdate : kBckFileName, U16(eFile->text()));
  TDataContainer edited;
  edited.Assign(fAdvData.get());
  if (!EditAdvanced || !EditAdvanced(edited)) return;
  fAdvData->Assign(&edited);
  eFile->setText(Q(fAdvData->GetWStr(fAdvData->GetBool(kBckIncremental) ? kBckFileNameUpdate : kBckFileName)));
}

void TAutoBackupQuery::OKClick() {
  if (cbYes->isChecked() && eFile->text().trimmed().isEmpty()) {
    ErrorBox(GetLngString(1196));
    eFile->setFocus();
    return;
  }
  fOptions.SetAutoBackUp(cbYes->isChecked());
  if (cbYes->isChecked()) {
    fOptions.SetBackUpInterval(eDays->value());
    const QDateTime at(QDate::currentDate(), dtTime->time());
    // Today's date carries the chosen local time into UTC, so the stored date can be a
    // neighbouring day: 00:30 two hours ahead of UTC is stored as 22:30 of the day before.
    fOptions.SetBackUpStart(U16(at.toUTC().toString(kStampForm)));
    // The advanced values go in first because they may switch the incremental mode, which decides
    // below which of the two names takes the file field.
    if (fAdvData) TakeBackupData(*fAdvData, fOptions);
    if (fOptions.BackupIncremental())
      fOptions.SetBackUpFileNameUpdate(U16(eFile->text()));
    else
      fOptions.SetBackUpFileName(U16(eFile->text()));
  }
  Store();
  // Set before accept(), since accept() runs done(), which would otherwise switch the backup off
  // again.
  fClosed = true;
  accept();
}

void TAutoBackupQuery::Store() {
  fDb.UpdateItem(&fOptions);
  if (UpdateEvent) UpdateEvent();
}

void TAutoBackupQuery::done(int Result) {
  // Any close but OK switches the automatic backup off, once.
  if (!fClosed) {
    fClosed = true;
    fOptions.SetAutoBackUp(false);
    Store();
  }
  QDialog::done(Result);
}

// Without a configuration there is nothing to edit, and the offer is silently skipped.
void ShowAutoBackupQuery(QWidget *Owner) {
  TConfigDB *db = GetConfigDB();
  if (!db) return;
  TAutoBackupQuery query(*db, Owner);
  query.exec();
}
