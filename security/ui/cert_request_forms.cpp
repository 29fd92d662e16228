/*
 * Runs two modal dialogs, one choosing where a certificate request goes and one choosing which
 * name attributes to keep. Each has a plain function as its entry, which builds the form, runs it
 * through SmimeFormRunner and reads the result from the form only after it was accepted. The
 * output dialog settles its result in CheckOK, before it closes, while the attribute dialog builds
 * its result afterwards from the ticked rows. Address picking and attribute editing go through
 * replaceable functions, so the forms do not depend on the windows behind them.
 */
#include "security/ui/cert_request_forms.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "config/workplace_settings.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "security/ui/cert_view_form.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

// Returns a reference to one shared function object, so assigning to the result installs the
// picker for the whole program. It starts empty and must be tested before it is called.
std::function<std::vector<std::u16string>(TObject *, bool, QWidget *)> &SmimeAddressPicker() {
  static std::function<std::vector<std::u16string>(TObject *, bool, QWidget *)> pick;
  return pick;
}

// ---- The request output

TSendCSRForm::TSendCSRForm(TObject *AUser, int Flags, QWidget *Owner) : TBasicForm(Owner), FUser(AUser) {
  setWindowTitle(tr("Certificate Signing Request (PKCS#10)"));
  auto *layout = new QVBoxLayout(this);
  cbAddEncryptionKey = new QCheckBox(tr("Also add an encryption key to the request"), this);
  layout->addWidget(cbAddEncryptionKey);
  auto *group = new QGroupBox(tr("Certificate Signing Request Output"), this);
  auto *gl = new QVBoxLayout(group);
  cbCopyToClipboard = new QRadioButton(tr("Copy to clipboard"), group);
  cbSaveToFile = new QRadioButton(tr("Save to file"), group);
  eFileName = new QLineEdit(group);
  bBrowseFile = new QPushButton(tr("Browse"), group);
  cbSend = new QRadioButton(tr("Send by email to a CA"), group);
  eAddr = new QLineEdit(group);
  bBrowseEmail = new QPushButton(tr("Browse"), group);
  gl->addWidget(cbCopyToClipboard);
  gl->addWidget(cbSaveToFile);
  auto *fileRow = new QHBoxLayout;
  fileRow->addWidget(eFileName, 1);
  fileRow->addWidget(bBrowseFile);
  gl->addLayout(fileRow);
  gl->addWidget(cbSend);
  auto *addrRow = new QHBoxLayout;
  addrRow->addWidget(eAddr, 1);
  addrRow->addWidget(bBrowseEmail);
  gl->addLayout(addrRow);
  layout->addWidget(group);
  auto *buttons = new QHBoxLayout;
  bOK = new QPushButton(tr("&OK"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  bHelp = new QPushButton(tr("Help"), this);
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  buttons->addWidget(bHelp);
  layout->addLayout(buttons);
  bHelp->setEnabled(false);  // no help topic is written for the dialog

  // The three bits act independently: 1 enables the box, 2 shows it, 4 ticks it. Flags = 6 shows a
  // ticked box the user cannot change; Flags = 4 hides it, yet ChooseCSROutput still reports it as
  // ticked.
  cbAddEncryptionKey->setEnabled((Flags & 1) != 0);
  cbAddEncryptionKey->setVisible((Flags & 2) != 0);
  cbAddEncryptionKey->setChecked((Flags & 4) != 0);
  // QRadioButton emits clicked for user actions but not for setChecked, so code that sets a button
  // itself has to call UpdateControls afterwards, as both browse handlers do.
  for (QRadioButton *b : {cbCopyToClipboard, cbSaveToFile, cbSend})
    connect(b, &QRadioButton::clicked, this, [this] { UpdateControls(); });
  connect(bBrowseFile, &QPushButton::clicked, this, [this] { BrowseFileClicked(); });
  connect(bBrowseEmail, &QPushButton::clicked, this, [this] { BrowseEmailClicked(); });
  // When CheckOK fails the dialog simply stays open, so the user can complete the entry or cancel.
  connect(bOK, &QPushButton::clicked, this, [this] {
    if (CheckOK()) accept();
  });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
  UpdateControls();
}

// Only the edits follow the radio buttons. Both Browse buttons stay usable, because a successful
// browse selects its own output.
void TSendCSRForm::UpdateControls() {
  eFileName->setEnabled(cbSaveToFile->isChecked());
  eAddr->setEnabled(cbSend->isChecked());
}

void TSendCSRForm::BrowseFileClicked() {
  TWorkplaceSettings &ws = WorkplaceSettings();
  QString name;
  if (!FileDialog(tr("Write Certificate Request to"), Q(ws.LastRequestExportPath), eFileName->text(), name, this,
                  false, "p10", QString()) ||
      name.isEmpty())
    return;
  // Remembers the folder for the next browse: "/home/a/req.p10" has its last slash at 7, giving
  // "/home/a". A name without a slash, or with its only slash at position 0, leaves the setting as
  // it was.
  const int slash = name.lastIndexOf('/');
  if (slash > 0) ws.LastRequestExportPath = name.left(slash).toStdU16String();
  eFileName->setText(name);
  cbSaveToFile->setChecked(true);
  UpdateControls();
}

// Does nothing while no picker is installed or when none is picked. Of several picked addresses
// just the first is used.
void TSendCSRForm::BrowseEmailClicked() {
  if (!SmimeAddressPicker()) return;
  const std::vector<std::u16string> picked = SmimeAddressPicker()(FUser, false, this);
  if (picked.empty()) return;
  eAddr->setText(Q(TrimW(picked.front())));
  cbSend->setChecked(true);
  UpdateControls();
}

// Turns the chosen output into ActionIndex and Textual: 0 for the clipboard with no text, 1 for a
// file name, 2 for an address. False means the choice is incomplete and the dialog must not close.
bool TSendCSRForm::CheckOK() {
  if (cbSaveToFile->isChecked()) {
    // A blank name opens the file dialog instead of failing at once. The edit is read again
    // afterwards because browsing may have filled it; if it was cancelled, the name is still empty
    // and OK is refused.
    if (TrimW(eFileName->text().toStdU16String()).empty()) BrowseFileClicked();
    const std::u16string name = TrimW(eFileName->text().toStdU16String());
    if (name.empty()) return false;
    ActionIndex = 1;
    Textual = name;
    return true;
  }
  if (cbSend->isChecked()) {
    if (TrimW(eAddr->text().toStdU16String()).empty()) BrowseEmailClicked();
    const std::u16string addr = TrimW(eAddr->text().toStdU16String());
    if (addr.empty()) return false;
    ActionIndex = 2;
    Textual = addr;
    return true;
  }
  if (cbCopyToClipboard->isChecked()) {
    ActionIndex = 0;
    Textual.clear();
    return true;
  }
  return false;  // no output chosen
}

bool ChooseCSROutput(QWidget *AOwner, int &ActionIndex, std::u16string &Textual, TObject *AUser, int Flags,
                     bool &AddEncryptionKey) {
  // After a cancel the outputs hold 0 and an empty text, which is also what the clipboard choice
  // gives, so callers must go by the return value. AddEncryptionKey is left untouched in that
  // case.
  ActionIndex = 0;
  Textual.clear();
  TSendCSRForm form(AUser, Flags, AOwner);
  if (SmimeFormRunner()(form) != QDialog::Accepted) return false;
  ActionIndex = form.ActionIndex;
  Textual = form.Textual;
  AddEncryptionKey = form.cbAddEncryptionKey->isChecked();
  return true;
}

// ---- The name attributes

// The program fills it with its combo selector at start; without one nothing is asked.
TNameAttributeAsk &NameAttributeDialog() {
  static TNameAttributeAsk ask = [](const std::u16string &, int &, std::u16string &, QWidget *) { return false; };
  return ask;
}

TX509NameAttrSelForm::TX509NameAttrSelForm(const TX509RDName &AName, QWidget *Owner)
    : TBasicForm(Owner), CurName(AName) {
  setWindowTitle(tr("Select X.509 Name Attributes"));
  auto *layout = new QHBoxLayout(this);
  lv = new QTreeWidget(this);
  lv->setHeaderLabels({tr("Attribute"), tr("Value")});
  lv->setRootIsDecorated(false);
  layout->addWidget(lv, 1);
  auto *buttons = new QVBoxLayout;
  bCreate = new QPushButton(tr("Add"), this);
  bEdit = new QPushButton(tr("Edit"), this);
  bOK = new QPushButton(tr("&OK"), this);
  bCancel = new QPushButton(tr("Cancel"), this);
  bHelp = new QPushButton(tr("Help"), this);
  bHelp->setEnabled(false);
  for (QPushButton *b : {bCreate, bEdit, bOK, bCancel, bHelp}) buttons->addWidget(b);
  buttons->addStretch();
  layout->addLayout(buttons);
  // Row i of the list and CurName.Attributes[i] describe the same attribute. Editing and
  // BuildResult rely on this, so the rows must not be sorted, moved or removed on their own.
  for (const TX509NameAttribute &a : CurName.Attributes) AddItem(a);
  connect(bCreate, &QPushButton::clicked, this, [this] { CreateClicked(); });
  connect(bEdit, &QPushButton::clicked, this, [this] { EditClicked(); });
  connect(lv, &QTreeWidget::itemDoubleClicked, this, [this] { EditClicked(); });
  connect(bOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Passing lv as parent appends the row at the end and gives the list ownership of it. New rows
// start ticked, so an attribute is kept unless the user unticks it.
QTreeWidgetItem *TX509NameAttrSelForm::AddItem(const TX509NameAttribute &A) {
  auto *item = new QTreeWidgetItem(lv);
  item->setText(0, Q(NameAttributeFriendlyName(A.Nid)));
  item->setText(1, Q(A.Value));
  item->setCheckState(0, Qt::Checked);
  item->setData(0, Qt::UserRole, A.Nid);
  return item;
}

void TX509NameAttrSelForm::CreateClicked() {
  int kind = -1;
  std::u16string value;
  if (!NameAttributeDialog()(u"Add Name Attribute", kind, value, this)) return;
  // The index comes from a replaceable function, so its range is checked before it is used; -1,
  // the starting value, also ends here and adds nothing.
  if (kind < 0 || kind >= static_cast<int>(NameAttributeKinds().size())) return;
  TX509NameAttribute a;
  a.Nid = NameAttributeKinds()[static_cast<std::size_t>(kind)].Nid;
  a.SetText(value);
  // The attribute and its row are both appended, which keeps their indexes equal.
  CurName.Attributes.push_back(a);
  QTreeWidgetItem *item = AddItem(a);
  lv->setCurrentItem(item);
  item->setSelected(true);
}

void TX509NameAttrSelForm::EditClicked() {
  QTreeWidgetItem *item = lv->currentItem();
  if (!item) return;
  const int i = lv->indexOfTopLevelItem(item);
  if (i < 0 || i >= static_cast<int>(CurName.Attributes.size())) return;
  TX509NameAttribute &a = CurName.Attributes[static_cast<std::size_t>(i)];
  // Finds the position of the current attribute's kind so the dialog can start from it. A Nid that
  // is not in the list leaves kind at -1.
  int kind = -1;
  for (std::size_t k = 0; k < NameAttributeKinds().size(); ++k)
    if (NameAttributeKinds()[k].Nid == a.Nid) kind = static_cast<int>(k);
  std::u16string value = item->text(1).toStdU16String();
  if (!NameAttributeDialog()(u"Add Name Attribute", kind, value, this)) return;
  // An index out of range keeps the old Nid while the new value is still taken over. Nothing was
  // changed before the dialog returned, so a cancel leaves the attribute and its row intact.
  if (kind >= 0 && kind < static_cast<int>(NameAttributeKinds().size()))
    a.Nid = NameAttributeKinds()[static_cast<std::size_t>(kind)].Nid;
  a.SetText(value);
  item->setText(0, Q(NameAttributeFriendlyName(a.Nid)));
  item->setText(1, Q(a.Value));
  // Editing ticks the row again, so an attribute unticked earlier is included once it has been
  // edited.
  item->setCheckState(0, Qt::Checked);
  lv->setCurrentItem(item);
  item->setSelected(true);
}

// Copies the ticked attributes in row order: of three rows with the second unticked, the result
// holds the first and third. With none ticked it is an empty name, not null.
std::unique_ptr<TX509RDName> TX509NameAttrSelForm::BuildResult() const {
  auto result = std::make_unique<TX509RDName>();
  for (int i = 0; i < lv->topLevelItemCount() && i < static_cast<int>(CurName.Attributes.size()); ++i) {
    QTreeWidgetItem *item = lv->topLevelItem(i);
    if (item->checkState(0) != Qt::Checked) continue;
    TX509NameAttribute a = CurName.Attributes[static_cast<std::size_t>(i)];
    a.SetText(item->text(1).toStdU16String());
    result->Attributes.push_back(a);
  }
  return result;
}

// Null means the dialog was cancelled, as distinct from an accepted but empty name. The form edits
// its own copy, so AName stays unchanged, and the caller owns the result.
std::unique_ptr<TX509RDName> SelectX509NameAttributes(const TX509RDName &AName, QWidget *AOwner) {
  TX509NameAttrSelForm form(AName, AOwner);
  if (SmimeFormRunner()(form) != QDialog::Accepted) return nullptr;
  return form.BuildResult();
}
