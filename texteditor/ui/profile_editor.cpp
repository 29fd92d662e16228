/*
 * Lets the user name a viewer profile and tick the character sets it applies to. The constructor
 * loads all sets into fCharsets, which holds the true state, while the list widget shows a
 * filtered copy of it. Ticks have to be brought back with KeepChecks before the list is rebuilt or
 * the result is read. EditViewerProfile drives the whole course: it gathers the other profiles,
 * runs the dialog, and writes to the profile only after acceptance.
 */
#include "texteditor/ui/profile_editor.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "texteditor/editor_options.h"

namespace {

// Code 2957 stands for a missing name; any other refusal is reported as a duplicate.
QString RefusalText(int Message) {
  return Message == 2957 ? QStringLiteral("Please enter the profile name")
                         : QStringLiteral("A profile with the same name already exists\nPlease enter another name");
}

// The names of a character-set list: separated by blanks, commas or semicolons.
std::vector<std::string> SplitCharsets(const std::string &S) {
  std::vector<std::string> out;
  std::string cur;
  // The added blank ends the last name, so it needs no separate step. Runs of separators yield no
  // empty names: "a, b;;c" gives a, b and c.
  for (char c : S + ' ') {
    if (c == ' ' || c == ',' || c == ';') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

}  // namespace

TVProfileEditor::TVProfileEditor(const std::vector<TMsgViewerProfile *> &Profiles, TMsgViewerProfile *Data,
                                 QWidget *Parent)
    : QDialog(Parent), fProfiles(Profiles), fData(Data) {
  setWindowTitle(QStringLiteral("Viewer/Editor Colour and Font Profiles"));
  ShowError = [this](const QString &Text) { QMessageBox::critical(this, windowTitle(), Text); };
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Profile &name:"), this));
  fName = new QLineEdit(this);
  layout->addWidget(fName);
  fList = new QTreeWidget(this);
  fList->setColumnCount(2);
  fList->setHeaderLabels({QStringLiteral("Character set"), QStringLiteral("Name")});
  fList->setColumnWidth(0, 200);
  fList->setColumnWidth(1, 150);
  fList->setRootIsDecorated(false);
  layout->addWidget(fList);
  fShowAll = new QCheckBox(QStringLiteral("&Show all character sets"), this);
  layout->addWidget(fShowAll);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TVProfileEditor::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(fShowAll, &QCheckBox::toggled, this, [this] {
    // Rebuild deletes the rows, so the ticks are saved first. A ticked set then becomes listed, so
    // it stays in view when the box is switched off again.
    KeepChecks();
    for (TCharset &c : fCharsets) c.Listed = c.Listed || c.Checked;
    Rebuild();
  });

  std::unique_ptr<TAnsiStringList> list(XlatTables().GetEditList(nullptr));
  for (int i = 0; list && i < list->Count(); ++i) {
    auto *r = dynamic_cast<TCharsetRecord *>(list->Objects(i));
    if (!r) continue;
    // A record without a name of its own is displayed by its character set. The values are copied
    // because the record is deleted right after.
    fCharsets.push_back({r->Name.empty() ? std::u16string(r->Charset.begin(), r->Charset.end()) : r->Name,
                         r->Charset, r->Visible, false});
    delete r;
  }
  // Without a profile, or with an unnamed one, the dialog starts with a proposed name formed from
  // the existing ones and with nothing ticked.
  if (fData && !fData->NameW().empty()) {
    fName->setText(QString::fromStdU16String(fData->NameW()));
    for (const std::string &n : SplitCharsets(fData->Charsets()))
      for (TCharset &c : fCharsets)
        if (CompareTextW(std::u16string(c.Name.begin(), c.Name.end()), std::u16string(n.begin(), n.end())) == 0)
          c.Checked = c.Listed = true;
  } else {
    std::vector<std::u16string> names;
    for (TMsgViewerProfile *p : fProfiles) names.push_back(p->NameW());
    fName->setText(QString::fromStdU16String(NewProfileName(names)));
  }
  Rebuild();
}

// Only sets that have a row are updated; those filtered out keep the state they had.
void TVProfileEditor::KeepChecks() {
  for (int i = 0; i < fList->topLevelItemCount(); ++i) {
    QTreeWidgetItem *item = fList->topLevelItem(i);
    fCharsets[static_cast<std::size_t>(item->data(0, Qt::UserRole).toInt())].Checked =
        item->checkState(0) == Qt::Checked;
  }
}

void TVProfileEditor::Rebuild() {
  fList->clear();
  for (std::size_t i = 0; i < fCharsets.size(); ++i) {
    const TCharset &c = fCharsets[i];
    if (!fShowAll->isChecked() && !c.Listed) continue;
    auto *item = new QTreeWidgetItem(fList, {QString::fromStdU16String(c.Display), QString::fromStdString(c.Name)});
    // With filtering, row and index differ: if only sets 0 and 3 are listed, row 1 carries index
    // 3. KeepChecks finds its way back by this number.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, c.Checked ? Qt::Checked : Qt::Unchecked);
  }
}

void TVProfileEditor::accept() {
  // The name is checked as GetData will store it, without surrounding blanks. The edited profile
  // is left out of the comparison so it may keep its name, and a refusal leaves the dialog open.
  const std::u16string name = TrimW(fName->text().toStdU16String());
  std::vector<std::u16string> others;
  for (TMsgViewerProfile *p : fProfiles)
    if (p != fData) others.push_back(p->NameW());
  if (const int refusal = CheckProfileName(name, others)) {
    ShowError(RefusalText(refusal));
    return;
  }
  QDialog::accept();
}

// Fills P, or a new profile without a stored ID when P is null, which the caller then owns. The
// ticked names are joined with semicolons, a form SplitCharsets reads back.
TMsgViewerProfile *TVProfileEditor::GetData(TMsgViewerProfile *P) {
  if (!P) {
    P = new TMsgViewerProfile;
    P->StoredID = DCS_NO_ID;
  }
  KeepChecks();
  P->SetNameW(TrimW(fName->text().toStdU16String()));
  std::string sets;
  for (const TCharset &c : fCharsets)
    if (c.Checked) sets += (sets.empty() ? "" : ";") + c.Name;
  P->SetCharsets(sets);
  return P;
}

bool EditViewerProfile(TMsgViewerProfile &P) {
  // The names are checked against the stored profiles.
  std::vector<TMsgViewerProfile *> profiles;
  // The loop ends at the first index without a profile. P may be a copy of a stored profile, so
  // entries are left out by ID as well as by address; a profile with no ID yet is told apart by
  // address alone.
  if (TConfigDB *db = GetConfigDB())
    for (int i = 0; TMsgViewerProfile *p = db->GetViewProfile(i); ++i)
      if (p != &P && (P.StoredID == DCS_NO_ID || p->StoredID != P.StoredID)) profiles.push_back(p);
  TVProfileEditor dialog(profiles, &P);
  // Cancelling returns before GetData, so P stays as it was.
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.GetData(&P);
  return true;
}
