/*
 * Builds the dialog that edits a TRunSettings and hooks it into the run-program action. Load fills
 * the controls, the toggles of the two check boxes drive cbWaitClick, and OK closes the dialog
 * after ResultListError has accepted the exit-code list. ExecRunSettingsDialog ties these
 * together: it calls Load, runs the dialog modally and calls Store after an accepted close, so a
 * cancelled dialog leaves the caller's settings alone. The enabled state of the list field decides
 * whether its text is checked, so cbWaitClick has to run before ResultListError is asked.
 */
#include "organizer/ui/run_settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/ui/small_controls.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/dialog_utils.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

TADRunSettings::TADRunSettings(QWidget *Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("ADRunSettings"));
  setWindowTitle(QStringLiteral("Start a program"));
  auto *column = new QVBoxLayout(this);
  auto *lCommandLine = new QLabel(QStringLiteral("&Command line:"), this);
  column->addWidget(lCommandLine);
  auto *row = new QHBoxLayout;
  eCommandLine = new QLineEdit(this);
  eCommandLine->setObjectName(QStringLiteral("eCommandLine"));
  eCommandLine->setMinimumWidth(420);
  lCommandLine->setBuddy(eCommandLine);
  bBrowse = new QPushButton(QStringLiteral("Browse"), this);
  bBrowse->setObjectName(QStringLiteral("bBrowse"));
  row->addWidget(eCommandLine);
  row->addWidget(bBrowse);
  column->addLayout(row);
  auto *hint = new QLabel(QStringLiteral("%1, %2, %3 ... stand for the linked documents, @1, @2, @3 ... for the "
                                         "linked persons; %% and @@ give the characters % and @."),
                          this);
  hint->setWordWrap(true);
  column->addWidget(hint);

  auto *display = new QGroupBox(QStringLiteral("Application window display mode"), this);
  display->setObjectName(QStringLiteral("rgDisplay"));
  auto *displayRow = new QHBoxLayout(display);
  // A button's place in this array is the stored StartMode: Load and Store use the index directly,
  // so reordering the captions would change the meaning of stored settings.
  const char *modes[4] = {"&Normal", "&Minimised", "M&aximised", "&Hidden"};
  for (int i = 0; i < 4; ++i) {
    rbDisplay[i] = new QRadioButton(QString::fromLatin1(modes[i]), display);
    displayRow->addWidget(rbDisplay[i]);
  }
  rbDisplay[0]->setChecked(true);
  column->addWidget(display);

  cbDetached = new QCheckBox(QStringLiteral("&Run console application as a detached process"), this);
  cbDetached->setObjectName(QStringLiteral("cbDetached"));
  cbWait = new QCheckBox(QStringLiteral("&Wait for completion"), this);
  cbWait->setObjectName(QStringLiteral("cbWait"));
  column->addWidget(cbDetached);
  column->addWidget(cbWait);
  auto *stopRow = new QHBoxLayout;
  cbStopOnError = new QCheckBox(QStringLiteral("&Stop execution of other actions if execution result code"), this);
  cbStopOnError->setObjectName(QStringLiteral("cbStopOnError"));
  cbStopIF = new QComboBox(this);
  cbStopIF->setObjectName(QStringLiteral("cbStopIF"));
  // The row number is the stored StopIf, and the si constants are used as row indexes here, in
  // Load and in ResultListError; the order of the items has to match them.
  cbStopIF->addItems({QStringLiteral("is"), QStringLiteral("is not"), QStringLiteral("greater than"),
                      QStringLiteral("smaller than"), QStringLiteral("is one of"), QStringLiteral("is not one of")});
  cbStopIF->setCurrentIndex(siNotEqual);
  eResultList = new QLineEdit(this);
  eResultList->setObjectName(QStringLiteral("eResultList"));
  // Typed characters other than digits, commas, minus signs and blanks are dropped.
  eResultList->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,\\- ]*")), eResultList));
  stopRow->addWidget(cbStopOnError);
  stopRow->addWidget(cbStopIF);
  stopRow->addWidget(eResultList);
  column->addLayout(stopRow);
  AddDialogButtons(this, column, bOK, bCancel, nullptr);
  // The buttons' own accept is replaced by the check of the result list.
  disconnect(bOK, nullptr, this, nullptr);
  connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
  connect(bBrowse, &QPushButton::clicked, this, [this] { bBrowseClick(); });
  connect(cbWait, &QCheckBox::toggled, this, [this] { cbWaitClick(); });
  connect(cbStopOnError, &QCheckBox::toggled, this, [this] { cbWaitClick(); });
  // The boxes signal changes of their state only, so the initial state of the exit-code controls
  // is set by hand.
  cbWaitClick();
}

void TADRunSettings::cbWaitClick() {
  cbStopOnError->setEnabled(cbWait->isChecked());
  // The comparison and its list need both boxes. With waiting off, a ticked cbStopOnError keeps
  // its tick but is greyed, and the list is greyed with it.
  const bool list = cbWait->isChecked() && cbStopOnError->isChecked();
  cbStopIF->setEnabled(list);
  eResultList->setEnabled(list);
}

void TADRunSettings::bBrowseClick() {
  const QString current = eCommandLine->text().trimmed();
  QString chosen;
  // The field's text, trimmed, is the proposed file and its directory the starting place. A choice
  // replaces the whole command line, including arguments typed before; a cancelled dialog leaves
  // it.
  if (FileDialog(Q(GetLngString(1959)), QFileInfo(current).path(), current, chosen, this, true, QString(),
                 QStringLiteral("Programs and scripts|*|All files|*")))
    eCommandLine->setText(chosen);
}

int TADRunSettings::ResultListError() const {
  if (!eResultList->isEnabled()) return 0;
  // The validator filters keystrokes but not setText, so the text can still be malformed here. A
  // list such as "1,,2" or "1,x" comes back empty from the parser and is refused like an empty
  // field.
  const std::vector<std::int32_t> list = ParseResultList(eResultList->text().toStdU16String());
  const int condition = cbStopIF->currentIndex();
  const bool many = condition == siOneOf || condition == siNotOneOf;
  // The two list conditions take one or more codes, the other four exactly one. "0, 1" passes with
  // siNotOneOf, but gives 2030 with siNotEqual, because two codes were read.
  if (list.empty() || (!many && list.size() > 1)) return many ? 2031 : 2030;
  return 0;
}

void TADRunSettings::bOKClick() {
  // A refused list keeps the dialog open and puts the keyboard into the field to correct; the
  // error number doubles as the number of the message.
  if (const int error = ResultListError()) {
    ErrorBox(GetLngString(error));
    eResultList->setFocus();
    return;
  }
  accept();
}

void TADRunSettings::Load(const TRunSettings &S) {
  eCommandLine->setText(Q(S.CommandLine));
  // A stored mode outside 0 to 3, say 7, selects button 0 instead of reading past the array.
  rbDisplay[S.StartMode >= 0 && S.StartMode <= 3 ? S.StartMode : 0]->setChecked(true);
  cbDetached->setChecked(S.Detached);
  cbWait->setChecked(S.WaitCompletion);
  cbStopOnError->setChecked(S.StopOthers);
  // A condition outside the known range falls back to siNotEqual, the same row the constructor
  // preselects.
  cbStopIF->setCurrentIndex(S.StopIf >= siEqual && S.StopIf <= siNotOneOf ? S.StopIf : siNotEqual);
  eResultList->setText(Q(S.StopList));
  // A box that already had the loaded value sends no toggle, so the enabled states are settled
  // here whatever changed.
  cbWaitClick();
}

// Copies the controls as they stand, including the values of disabled ones; the list check belongs
// to bOKClick and is not repeated here.
void TADRunSettings::Store(TRunSettings &S) const {
  S.CommandLine = eCommandLine->text().toStdU16String();
  for (int i = 0; i < 4; ++i)
    if (rbDisplay[i]->isChecked()) S.StartMode = i;
  S.Detached = cbDetached->isChecked();
  S.WaitCompletion = cbWait->isChecked();
  S.StopOthers = cbStopOnError->isChecked();
  S.StopIf = cbStopIF->currentIndex();
  S.StopList = eResultList->text().toStdU16String();
}

std::function<void(TADRunSettings &)> &RunSettingsDialogRunHook() {
  // A local static gives the caller and the dialog one shared hook; left empty, it adds nothing to
  // a normal run.
  static std::function<void(TADRunSettings &)> hook;
  return hook;
}

bool ExecRunSettingsDialog(QWidget *Owner, TRunSettings &S) {
  TADRunSettings dialog(Owner);
  dialog.Load(S);
  // exec blocks, so the hook is queued with a zero timer and runs once the dialog's own event loop
  // is turning; a click on OK or Cancel from the hook then ends that loop. The dialog is the
  // timer's context, which drops the call if the dialog is gone first.
  if (RunSettingsDialogRunHook()) QTimer::singleShot(0, &dialog, [&dialog] { RunSettingsDialogRunHook()(dialog); });
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.Store(S);
  return true;
}

void InstallRunSettingsDialog() {
  // The action passes no owner widget, so the window active at that moment becomes the dialog's
  // parent.
  TAppStartAction::EditHook() = [](TObject *, TRunSettings &S) {
    return ExecRunSettingsDialog(QApplication::activeWindow(), S);
  };
}
