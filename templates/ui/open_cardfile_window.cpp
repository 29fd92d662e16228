#include "templates/ui/open_cardfile_window.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "msgformat/mime_coders.h"
#include "templates/forms/named_lists.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

TCardFileLink *StoredLink(const std::u16string &Name) {
  TConfigDB *db = GetConfigDB();
  if (!db) return nullptr;
  for (int i = 0; i < db->CardFileCount(); ++i)
    if (TCardFileLink *l = db->GetCardFile(i); l && l->GetWStr(1) == Name) return l;
  return nullptr;
}

}  // namespace

Tfm_OpenAttachCardfile::Tfm_OpenAttachCardfile(QWidget *Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("New Submission Form"));
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("&Name:"), this));
  eNameW = new QLineEdit(this);
  top->addWidget(eNameW);
  cb_override = new QCheckBox(QStringLiteral("Overwrite existing form"), this);
  cb_override->hide();
  top->addWidget(cb_override);
  layout->addLayout(top);
  pnForm = new QWidget(this);
  layout->addWidget(pnForm, 1);
  layout->addWidget(new QLabel(QStringLiteral("Attached lists"), this));
  m_lists = new QPlainTextEdit(this);
  m_lists->setReadOnly(true);
  layout->addWidget(m_lists);
  auto *add = new QPushButton(QStringLiteral("Add"), this);
  layout->addWidget(add);
  connect(add, &QPushButton::clicked, this, [this] { Add(); });
  connect(eNameW, &QLineEdit::editingFinished, this, [this] { CheckExisting(); });
  connect(cb_override, &QCheckBox::clicked, this, [this](bool On) { eNameW->setEnabled(!On); });
}

Tfm_OpenAttachCardfile::~Tfm_OpenAttachCardfile() = default;

std::vector<std::pair<std::u16string, std::u16string>> Tfm_OpenAttachCardfile::ListTexts() const {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  if (!fCardFile) return out;
  const std::u16string text = DecodeUtf8OrAnsi(Base64Coder().DecodeStr(fCardFile->GetAStr(card_id::ListsData)));
  std::vector<std::u16string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find_first_of(u"\r\n", at);
    if (e == std::u16string::npos) e = text.size();
    lines.push_back(text.substr(at, e - at));
    if (e < text.size() && text[e] == u'\r' && e + 1 < text.size() && text[e + 1] == u'\n') ++e;
    at = e + 1;
  }
  // A last line without its pair is left out.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) out.emplace_back(lines[i], lines[i + 1]);
  return out;
}

void Tfm_OpenAttachCardfile::LoadStream(TStream &AStream) {
  auto cf = std::make_unique<TCardFile>();
  cf->LoadFromStream(AStream);
  fCardFile = std::move(cf);
  eNameW->setText(Q(fCardFile->GetWStr(card_id::Name)));
  CheckExisting();
  m_lists->clear();
  for (const auto &[structText, data] : ListTexts()) {
    TListData ld;
    try {
      ld.LoadStructFromStr(structText);
    } catch (const std::exception &) {
      continue;  // a list text the store would refuse is not offered
    }
    m_lists->appendPlainText(Q(ld.Name() + u" ; " + ld.Scope()));
  }
}

bool Tfm_OpenAttachCardfile::LoadFile(const std::u16string &FileName) {
  std::string data;
  int error = 0;
  if (ReadFileToStrA(FileName, data, error) != 1) return false;
  TMemoryStream ms(data);
  LoadStream(ms);
  return true;
}

void Tfm_OpenAttachCardfile::CheckExisting() {
  const bool exists = StoredLink(eNameW->text().toStdU16String()) != nullptr;
  cb_override->setVisible(exists);
  cb_override->setChecked(exists);
  eNameW->setEnabled(!exists);
}

void Tfm_OpenAttachCardfile::Add() {
  if (!fCardFile) return;
  const std::u16string name = eNameW->text().toStdU16String();
  TCardFileLink link;
  if (cb_override->isChecked())
    if (TCardFileLink *stored = StoredLink(name)) link.Assign(stored);
  const auto lists = ListTexts();
  if (!lists.empty()) {
    TListDataIO io;
    io.AddListsBegin();
    for (const auto &[structText, data] : lists) {
      TListData ld;
      ld.Clear();
      ld.LoadStructFromStr(structText);
      ld.LoadDataFromStr(data);
      io.SaveList(ld);
    }
    io.SaveAll();
  }
  // The stored text stays as received (a signed form keeps its signature);
  // the link carries the name the user gave.
  fCardFile->SetWStr(card_id::Name, name);
  fCardFile->SetInfoToCartFileLink(link);
  link.SetBool(8, fCardFile->GetBool(card_id::ReadOnly));
  if (TConfigDB *db = GetConfigDB()) {
    TStoredDC *stored = db->UpdateItem(&link);
    savedId = stored ? stored->StoredID : link.StoredID;
  }
  accept();
}
