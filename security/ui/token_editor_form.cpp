#include "security/ui/token_editor_form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "crypto/cert_wrappers.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace {

constexpr int kMsgEditToken = 3051, kMsgPutKey = 6714, kMsgNoKeyToPut = 6715, kMsgKeyPut = 6716;

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
QString Q8(const std::string &S) { return QString::fromUtf8(S.data(), static_cast<int>(S.size())); }

QString HexId(const std::vector<std::uint8_t> &Id) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(Id.data()), static_cast<int>(Id.size())).toHex());
}

}  // namespace

TTokenEditorForm::TTokenEditorForm(TAbstractTokenAPI &Api, const std::string &TokenSernum,
                                   const TCertWrapper *Offered, QWidget *Owner)
    : TBasicForm(Owner), fApi(Api), fSernum(TokenSernum), fOffered(Offered) {
  setObjectName(QStringLiteral("TTokenEditorForm"));
  const std::u16string name = Api.TokenNameW(TokenSernum);
  setWindowTitle(Q(GetLngString(kMsgEditToken)) + QStringLiteral(" - ") +
                 (name.empty() ? Q8(TokenSernum) : Q(name)));
  auto *outer = new QVBoxLayout(this);
  KeyList = new QTreeWidget(this);
  KeyList->setObjectName(QStringLiteral("KeyList"));
  KeyList->setRootIsDecorated(false);
  KeyList->setHeaderLabels({QStringLiteral("Label"), QStringLiteral("Kind"), QStringLiteral("Key ID")});
  KeyList->header()->setStretchLastSection(true);
  outer->addWidget(KeyList, 1);
  lOffered = new QLabel(this);
  lOffered->setWordWrap(true);
  outer->addWidget(lOffered);
  auto *buttons = new QHBoxLayout;
  bPutKey = new QPushButton(Q(GetLngString(kMsgPutKey)), this);
  bPutKey->setObjectName(QStringLiteral("bPutKey"));
  bClose = new QPushButton(QStringLiteral("Close"), this);
  bClose->setObjectName(QStringLiteral("bClose"));
  bClose->setDefault(true);
  buttons->addWidget(bPutKey);
  buttons->addStretch(1);
  buttons->addWidget(bClose);
  outer->addLayout(buttons);
  const bool canPut = Offered && Offered->HasCert() && Offered->HasPrivateKey();
  lOffered->setText(canPut ? Q(Offered->SubjectCaptionW()) : Q(GetLngString(kMsgNoKeyToPut)));
  bPutKey->setEnabled(canPut);
  connect(bPutKey, &QPushButton::clicked, this, [this] { bPutKeyClick(); });
  connect(bClose, &QPushButton::clicked, this, &QDialog::accept);
  resize(560, 320);
  Refill();
}

void TTokenEditorForm::Refill() {
  KeyList->clear();
  std::vector<TTokenKey> keys;
  if (!fApi.ListTokenKeys(0, fSernum, keys)) return;
  for (const TTokenKey &k : keys) new QTreeWidgetItem(KeyList, {Q8(k.Label), Q8(k.Kind), HexId(k.Id)});
}

void TTokenEditorForm::bPutKeyClick() {
  if (!fOffered || !fOffered->HasPrivateKey()) return;
  std::vector<std::uint8_t> id;
  if (!fApi.PutPrivateKey(0, fSernum, *fOffered, id)) return;
  Refill();
  for (int i = 0; i < KeyList->topLevelItemCount(); ++i)
    if (KeyList->topLevelItem(i)->text(2) == HexId(id)) KeyList->setCurrentItem(KeyList->topLevelItem(i));
  lOffered->setText(Q(FormatW(GetLngString(kMsgKeyPut), {fOffered->SubjectCaptionW()})));
  bPutKey->setEnabled(false);
}

void ShowTokenEditor(TAbstractTokenAPI &Api, const std::string &TokenSernum, const TCertWrapper *Offered) {
  QWidget *owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  TTokenEditorForm form(Api, TokenSernum, Offered, owner);
  form.exec();
}
