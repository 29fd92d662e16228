/*
 * Edits a lower and an upper age limit in a modal dialog. ExecAgeLimitDialog runs the sequence:
 * Load copies the settings into the fields, exec waits for the user, and Store copies them back
 * after OK, so a cancelled dialog leaves the settings untouched. EnableFields keeps a limit's
 * number and unit greyed while its box is unticked.
 */
#include "organizer/ui/age_limit_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogs/ui/small_controls.h"

namespace {

constexpr std::uint32_t kHelpContext = 14051;

QSpinBox *AgeBox(QWidget *Parent, const char *Name) {
  auto *e = new QSpinBox(Parent);
  e->setObjectName(QString::fromLatin1(Name));
  // Loading clamps to this range, so a stored 2000000 shows as 1000000 and is written back as that
  // on OK.
  e->setRange(0, 1000000);
  e->setSingleStep(1);
  return e;
}

QComboBox *UnitBox(QWidget *Parent, const char *Name) {
  auto *c = new QComboBox(Parent);
  c->setObjectName(QString::fromLatin1(Name));
  // The index is the stored measure, 0 for seconds to 4 for weeks, so the order must not change.
  c->addItems({QStringLiteral("seconds"), QStringLiteral("minutes"), QStringLiteral("hours"), QStringLiteral("days"),
               QStringLiteral("weeks")});
  return c;
}

}  // namespace

TAgeLimitDialog::TAgeLimitDialog(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Message Age Limits"));
  auto *column = new QVBoxLayout(this);
  auto *grid = new QGridLayout;
  column->addLayout(grid);
  cbMinLimit = new QCheckBox(QStringLiteral("Mi&nimum message age:"), this);
  cbMinLimit->setObjectName(QStringLiteral("cbMinLimit"));
  eMinAge = AgeBox(this, "eMinAge");
  cbMinAgeValue = UnitBox(this, "cbMinAgeValue");
  cbMaxLimit = new QCheckBox(QStringLiteral("Ma&ximum message age:"), this);
  cbMaxLimit->setObjectName(QStringLiteral("cbMaxLimit"));
  eMaxAge = AgeBox(this, "eMaxAge");
  cbMaxAgeValue = UnitBox(this, "cbMaxAgeValue");
  grid->addWidget(cbMinLimit, 0, 0);
  grid->addWidget(eMinAge, 0, 1);
  grid->addWidget(cbMinAgeValue, 0, 2);
  grid->addWidget(cbMaxLimit, 1, 0);
  grid->addWidget(eMaxAge, 1, 1);
  grid->addWidget(cbMaxAgeValue, 1, 2);
  AddDialogButtons(this, column, bOK, bCancel, &bHelp);
  // bHelp gets its value from AddDialogButtons, so this must come after it.
  ConnectHelpButton(bHelp, kHelpContext);
  connect(cbMinLimit, &QCheckBox::toggled, this, [this] { EnableFields(); });
  connect(cbMaxLimit, &QCheckBox::toggled, this, [this] { EnableFields(); });
  EnableFields();
}

void TAgeLimitDialog::EnableFields() {
  eMinAge->setEnabled(cbMinLimit->isChecked());
  cbMinAgeValue->setEnabled(cbMinLimit->isChecked());
  eMaxAge->setEnabled(cbMaxLimit->isChecked());
  cbMaxAgeValue->setEnabled(cbMaxLimit->isChecked());
}

void TAgeLimitDialog::Load(const TTickerSettings &S) {
  // A measure outside 0 to 4 falls back to seconds; 7 would otherwise leave the combo box with
  // nothing selected.
  auto unit = [](std::int32_t Measure) { return Measure >= 0 && Measure <= 4 ? Measure : 0; };
  eMinAge->setValue(S.MinAgeLimit);
  eMaxAge->setValue(S.MaxAgeLimit);
  cbMinAgeValue->setCurrentIndex(unit(S.MinAgeMeasure));
  cbMaxAgeValue->setCurrentIndex(unit(S.MaxAgeMeasure));
  cbMinLimit->setChecked(S.CheckMinAge);
  cbMaxLimit->setChecked(S.CheckMaxAge);
  // toggled fires only on a change, so the state is set here even when the ticks stay the same.
  EnableFields();
}

void TAgeLimitDialog::Store(TTickerSettings &S) const {
  S.CheckMinAge = cbMinLimit->isChecked();
  S.CheckMaxAge = cbMaxLimit->isChecked();
  S.MinAgeLimit = eMinAge->value();
  S.MaxAgeLimit = eMaxAge->value();
  S.MinAgeMeasure = cbMinAgeValue->currentIndex();
  S.MaxAgeMeasure = cbMaxAgeValue->currentIndex();
}

std::function<void(TAgeLimitDialog &)> &AgeLimitDialogRunHook() {
  static std::function<void(TAgeLimitDialog &)> hook;
  return hook;
}

bool ExecAgeLimitDialog(QWidget *Owner, TTickerSettings &S) {
  TAgeLimitDialog dialog(Owner);
  dialog.Load(S);
  // The zero timer fires inside exec's event loop, so the hook meets a running dialog and can
  // close it; an empty hook is skipped.
  if (AgeLimitDialogRunHook()) QTimer::singleShot(0, &dialog, [&dialog] { AgeLimitDialogRunHook()(dialog); });
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.Store(S);
  return true;
}
