/*
 * Edits one download rule in a dialog and marks, while the user types, how the rule treats each
 * example address. The constructor fills the widgets from the given values and starts a timer; at
 * each tick RefreshExamples reads the widgets back through Values and, only if something changed,
 * tests the pattern, switches the OK button and rewrites the marks. The given values are not
 * changed: the edited rule is read with Values.
 */
#include "render/ui/download_rule_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char16_t *const kRuleEditorSection = u"\\RuleEditorV1";

// Decides whether RefreshExamples has work to do, so each field that Values fills must be compared
// here, or an edit of it would leave old marks standing.
bool Same(const TDownloadRuleValues &A, const TDownloadRuleValues &B) {
  return A.Enabled == B.Enabled && A.Permit == B.Permit && A.Source == B.Source && A.Check == B.Check &&
         A.Pattern == B.Pattern;
}

}  // namespace

// Sizes may be null, and then the list's visibility is not remembered. It is used again at each
// toggle, so it must outlive the dialog.
TfmDownloadRule::TfmDownloadRule(const TDownloadRuleValues &V, std::vector<std::u16string> Examples, QWidget *Parent,
                                 TIntegerSaverAbstract *Sizes)
    : QDialog(Parent), fExamples(std::move(Examples)), fSizes(Sizes) {
  setWindowTitle(QStringLiteral("Download Rule"));
  auto *Outer = new QVBoxLayout(this);
  auto *Form = new QFormLayout;
  fSource = new QComboBox(this);
  fSource->addItems({QStringLiteral("URL"), QStringLiteral("Folder"), QStringLiteral("Email")});
  fCompare = new QComboBox(this);
  fCompare->addItems({QStringLiteral("Begin"), QStringLiteral("Substring"), QStringLiteral("Equal"), QStringLiteral("RegExp")});
  fPattern = new QLineEdit(this);
  fDecision = new QComboBox(this);
  fDecision->addItems({QStringLiteral("Allow"), QStringLiteral("Forbid")});
  fEnabled = new QCheckBox(QStringLiteral("Rule enabled"), this);
  fShowExample = new QCheckBox(QStringLiteral("Show example"), this);
  Form->addRow(fSource, fCompare);
  Form->addRow(fPattern);
  Form->addRow(fDecision);
  Form->addRow(fEnabled);
  Form->addRow(fShowExample);
  Outer->addLayout(Form);
  xtvExample = new QTreeWidget(this);
  xtvExample->setHeaderLabels({QStringLiteral("A/F"), QStringLiteral("Url")});
  xtvExample->header()->resizeSection(0, 60);
  xtvExample->setRootIsDecorated(false);
  // The rows follow the order of fExamples, which lets RefreshExamples match marks to rows by
  // index.
  for (const auto &U : fExamples) new QTreeWidgetItem(xtvExample, {QString(), QString::fromStdU16String(U)});
  Outer->addWidget(xtvExample, 1);
  auto *Buttons = new QDialogButtonBox(this);
  fOk = Buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  fOk->setDefault(true);
  Buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  Outer->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  fSource->setCurrentIndex(static_cast<int>(V.Source));
  // The list begins at check value 1, so the index is one less: value 3 selects "Equal" at index
  // 2, and Values adds the 1 back. A value below uctBegin shows as "Begin" and comes back as 1.
  fCompare->setCurrentIndex(V.Check >= uctBegin ? static_cast<int>(V.Check) - 1 : 0);
  fPattern->setText(QString::fromStdU16String(V.Pattern));
  fDecision->setCurrentIndex(V.Permit ? 0 : 1);
  fEnabled->setChecked(V.Enabled);
  bool Show = true;
  if (fSizes) {
    fSizes->SetSection(kRuleEditorSection);
    Show = fSizes->ReadIntegerDef(u"showexample", 1) != 0;
  }
  // Set before the toggled signal is connected, so the starting state neither resizes the dialog
  // nor writes the setting.
  fShowExample->setChecked(Show);
  xtvExample->setVisible(Show);
  // The dialog shrinks or grows by the list's height (300 pixels while none is known).
  connect(fShowExample, &QCheckBox::toggled, this, [this](bool V) {
    // isHidden gives the list's own state even while the dialog is not yet on screen, where
    // isVisible would be false.
    if (V == !xtvExample->isHidden()) return;
    if (V) {
      xtvExample->show();
      resize(width(), height() + (fExampleHeight > 0 ? fExampleHeight : 300));
    } else {
      // The height is taken before hiding. A list of 200 in a dialog of 500 leaves 300, or the
      // minimum height if that is larger, and showing it again adds the 200 back.
      fExampleHeight = xtvExample->height();
      xtvExample->hide();
      resize(width(), std::max(minimumSizeHint().height(), height() - fExampleHeight));
    }
    if (fSizes) {
      fSizes->SetSection(kRuleEditorSection);
      fSizes->WriteInteger(u"showexample", V ? 1 : 0);
    }
  });
  connect(fSource, &QComboBox::currentIndexChanged, this, [this] { fCompare->setEnabled(true); });

  fTimer = new QTimer(this);
  // Polling covers all the widgets with one path, and quick typing is checked at most about five
  // times a second.
  fTimer->setInterval(200);
  connect(fTimer, &QTimer::timeout, this, [this] {
    // Nothing may leave a Qt slot.
    try {
      RefreshExamples();
    } catch (...) {
    }
  });
  fTimer->start();
  // Fills the marks before the dialog is shown; a bad pattern is reported already here, during
  // construction.
  RefreshExamples();
}

TDownloadRuleValues TfmDownloadRule::Values() const {
  TDownloadRuleValues V;
  V.Enabled = fEnabled->isChecked();
  V.Permit = fDecision->currentIndex() == 0;
  V.Source = static_cast<TSourceType>(std::max(0, fSource->currentIndex()));
  V.Check = static_cast<TUrlCheckType>(std::max(0, fCompare->currentIndex()) + 1);
  V.Pattern = fPattern->text().toStdU16String();
  return V;
}

void TfmDownloadRule::RefreshExamples() {
  const TDownloadRuleValues V = Values();
  // fClassified forces the first run, when olddc does not hold this dialog's values yet.
  if (fClassified && Same(V, olddc)) return;
  fClassified = true;
  // Stored before the check, so a bad pattern is reported once and not again at later ticks, even
  // while the message box is open.
  olddc = V;
  std::u16string Error;
  const bool Ok = RulePatternCompiles(V, &Error);
  fOk->setEnabled(Ok);
  if (!Ok) {
    ++fErrors;
    ShowRegExpError(QString::fromStdU16String(Error));
  }
  // Reached for a bad pattern too, once the message box has been closed.
  const auto Marks = RuleExampleMarks(V, fExamples);
  for (int i = 0; i < xtvExample->topLevelItemCount() && i < static_cast<int>(Marks.size()); ++i)
    xtvExample->topLevelItem(i)->setText(0, QString::fromStdU16String(Marks[static_cast<std::size_t>(i)]));
}

// Reads the marks as shown, so just after an edit they may still be those of the previous values.
std::vector<std::u16string> TfmDownloadRule::ExampleMarks() const {
  std::vector<std::u16string> R;
  for (int i = 0; i < xtvExample->topLevelItemCount(); ++i) R.push_back(xtvExample->topLevelItem(i)->text(0).toStdU16String());
  return R;
}

void TfmDownloadRule::ShowRegExpError(const QString &Text) { QMessageBox::warning(this, windowTitle(), Text); }
