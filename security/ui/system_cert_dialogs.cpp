#include "security/ui/system_cert_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

QTreeWidget *CertList(QWidget *Parent, const TCertStore &Store) {
  auto *list = new QTreeWidget(Parent);
  list->setHeaderLabels({"Issued to", "Issued by", "Valid", "Serial number"});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  for (std::size_t i = 0; i < Store.Count(); ++i) {
    X509 *x = Store[i].Cert.get();
    auto *item = new QTreeWidgetItem(list);
    item->setText(0, Q(CertSubjectText(x)));
    item->setText(1, Q(CertIssuerText(x)));
    item->setText(2, Q(CertValidityText(x)));
    item->setText(3, QString::fromLatin1(CertSerialHex(x).c_str()));
  }
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  return list;
}

}  // namespace

TSelectCertificateForm::TSelectCertificateForm(const TCertStore &Store, const std::u16string &Title,
                                               const std::u16string &Text, QWidget *Owner)
    : TBasicForm(Owner) {
  setWindowTitle(Q(Title));
  auto *layout = new QVBoxLayout(this);
  lText = new QLabel(Q(Text), this);
  lText->setWordWrap(true);
  layout->addWidget(lText);
  lvCerts = CertList(this, Store);
  layout->addWidget(lvCerts);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  bOK = new QPushButton("&OK", this);
  bCancel = new QPushButton("Cancel", this);
  bOK->setDefault(true);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);
  if (lvCerts->topLevelItemCount() > 0) lvCerts->setCurrentItem(lvCerts->topLevelItem(0));
  bOK->setEnabled(lvCerts->currentItem() != nullptr);
  connect(lvCerts, &QTreeWidget::currentItemChanged, this, [this] { bOK->setEnabled(lvCerts->currentItem()); });
  connect(lvCerts, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  connect(bOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
}

int TSelectCertificateForm::Chosen() const {
  QTreeWidgetItem *item = lvCerts->currentItem();
  return item ? lvCerts->indexOfTopLevelItem(item) : -1;
}

TSystemCertManagerForm::TSystemCertManagerForm(TSystemStores &Stores, QWidget *Owner) : TBasicForm(Owner) {
  setWindowTitle("Certificates");
  auto *layout = new QVBoxLayout(this);
  tabs = new QTabWidget(this);
  tabs->addTab(CertList(tabs, Stores.Store("MY")), "Mine (key token)");
  tabs->addTab(CertList(tabs, Stores.Store("AddressBook")), "Others (key token)");
  tabs->addTab(CertList(tabs, Stores.Store("Trust")), "System roots");
  layout->addWidget(tabs);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  bClose = new QPushButton("Close", this);
  buttons->addWidget(bClose);
  layout->addLayout(buttons);
  connect(bClose, &QPushButton::clicked, this, [this] { accept(); });
}

bool InstallSystemCertDialogs() {
  SelectCertificateDialog() = [](const TCertStore &Store, HWND, const std::u16string &Title,
                                 const std::u16string &Text) {
    TSelectCertificateForm form(Store, Title, Text, QApplication::activeWindow());
    return form.exec() == QDialog::Accepted ? form.Chosen() : -1;
  };
  ShowSystemCertManager() = [](HWND Owner) {
    std::string module;
    std::u16string reason;
    if (!AcquireProvider(module, reason)) {
      ShowProviderFailure(reason, Owner);
      return false;
    }
    TSystemStores stores(module, Owner);
    TSystemCertManagerForm form(stores, QApplication::activeWindow());
    form.exec();
    return true;
  };
  return true;
}
