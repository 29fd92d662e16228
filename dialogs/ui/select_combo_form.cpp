/*
 * Asks for one item of a list, and optionally for an edited text, in a modal form that lives only
 * as long as the call to SelectComboDlg. The form's constructor builds both parts; the function
 * then fills them, or has RemoveValue take the text part out, fixes the height, runs the form and
 * reads the answer back while the form still exists.
 */
#include "dialogs/ui/select_combo_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

TSelectComboForm::TSelectComboForm(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("SelectComboForm"));
  auto *outer = new QVBoxLayout(this);
  lLabel = new QLabel(this);
  ComboBox = new QComboBox(this);
  ComboBox->setEditable(false);
  lLabel->setBuddy(ComboBox);
  lValue = new QLabel(this);
  eValue = new QLineEdit(this);
  lValue->setBuddy(eValue);
  outer->addWidget(lLabel);
  outer->addWidget(ComboBox);
  outer->addWidget(lValue);
  outer->addWidget(eValue);
  auto *row = new QHBoxLayout;
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  row->addStretch();
  row->addWidget(bOK);
  row->addWidget(bCancel);
  outer->addLayout(row);
  connect(bOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
  setMinimumWidth(320);
}

// Deleting a child widget also takes it out of its parent and layout, so no gap stays. The
// pointers are cleared because SelectComboDlg tests eValue, and a second call then deletes
// nothing.
void TSelectComboForm::RemoveValue() {
  delete lValue;
  delete eValue;
  lValue = nullptr;
  eValue = nullptr;
}

bool SelectComboDlg(const std::vector<std::u16string> &Items, int ItemIndex, int &Index, QWidget *AOwner,
                    const std::u16string &ComboLabel, const std::u16string &Caption, const std::u16string &ValueLabel,
                    std::u16string *EditString) {
  Index = -1;
  TSelectComboForm F(AOwner);
  F.AfterConstruction();
  F.lLabel->setText(Q(ComboLabel));
  F.setWindowTitle(Q(Caption));
  for (const std::u16string &I : Items) F.ComboBox->addItem(Q(I));
  // Adding the first item to an empty combo box selects it, so "no choice" has to be set
  // explicitly. With two items, 1 selects the second, while -1 and 2 both give -1.
  F.ComboBox->setCurrentIndex(ItemIndex >= 0 && ItemIndex < static_cast<int>(Items.size()) ? ItemIndex : -1);
  if (EditString) {
    F.lValue->setText(Q(ValueLabel));
    F.eValue->setText(Q(*EditString));
  } else {
    F.RemoveValue();
  }
  // The height fits what shows and stays; the form may grow wider.
  F.adjustSize();
  F.setFixedHeight(F.sizeHint().height());
  F.setMinimumWidth(F.width());
  if (F.exec() != QDialog::Accepted) return false;
  Index = F.ComboBox->currentIndex();
  if (EditString && F.eValue) *EditString = F.eValue->text().toStdU16String();
  return Index >= 0;
}
