/*
 * Shows a list of certificates and runs the actions on it. The list fCerts and the tree's rows
 * stand in the same order, so a row number is also an index into fCerts; whatever changes the list
 * or its shown texts sets fModified and calls Refill. View, export, name editing and the choice of
 * a request's target go through the functions in ContactCertHooks, which have to be filled before
 * a page is constructed, as the constructor decides from them which buttons show. Generating and
 * token editing also write the account's own store, through ChangeAccountCerts, and need User set
 * for that.
 */
#include "addrbook/ui/contact_cert_page.h"

#include "foundation/hook_tables.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include <openssl/x509.h>

#include "addrbook/address_item.h"
#include "addrbook/contact_certs.h"
#include "crypto/random_gen.h"
#include "crypto/token_api.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "config/workplace_settings.h"
#include "foundation/ui/dialog_utils.h"
#include "model/account.h"
#include "model/account_certificates.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "platform/utf.h"

namespace {

constexpr int kMsgNoCertInFiles = 6702, kMsgResetSigners = 1597, kMsgAccountCertsUnread = 6880,
              kMsgNotForSigning = 3210, kMsgRequestNotSaved = 6881, kMsgLoadPublicKey = 3317,
              kMsgPublicKeyNotLoaded = 3209, kMsgRequestNotQueued = 6530, kMsgEditToken = 3051,
              kMsgSelectTokenToEdit = 3052;
constexpr const char16_t *kResetSignersText =
    u"Every address of the account should have its default signing certificate. The next signature will ask "
    u"which certificate to use. Continue?";

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

PL_HOOK_TABLE(TContactCertHooks, ContactCertHooks)

TContactCertPage::TContactCertPage(QWidget *Parent) : QWidget(Parent) {
  auto *outer = new QHBoxLayout(this);
  CertList = new QTreeWidget(this);
  CertList->setObjectName(QStringLiteral("CertList"));
  CertList->setRootIsDecorated(false);
  // Several rows may be selected for Export and Delete, while View, Request and the token editor
  // work on the one current row.
  CertList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  CertList->setHeaderLabels({QStringLiteral("Issued to"), QStringLiteral("Issued by"), QStringLiteral("Valid until"),
                             QStringLiteral("Root")});
  CertList->header()->setStretchLastSection(true);
  outer->addWidget(CertList, 1);
  auto *buttons = new QVBoxLayout;
  auto button = [&](const char *Name, const QString &Text) {
    auto *b = new QPushButton(Text, this);
    b->setObjectName(QString::fromLatin1(Name));
    buttons->addWidget(b);
    return b;
  };
  bImport = button("bImport", QStringLiteral("&Import..."));
  bView = button("bView", QStringLiteral("&View"));
  bGenerate = button("bGenerate", QStringLiteral("Generate..."));
  bRequest = button("bRequest", QStringLiteral("&Request..."));
  bExport = button("bExport", QStringLiteral("&Export..."));
  bDelete = button("bDelete", QStringLiteral("&Delete"));
  bResetSigners = button("bResetSigners", QStringLiteral("Reset signers..."));
  nEditToken = button("nEditToken", QStringLiteral("Token Editor"));
  // UpdateButtons leaves this button alone; only EnableTokenEditor changes its state.
  nEditToken->setEnabled(false);
  buttons->addStretch(1);
  outer->addLayout(buttons);
  // Visibility is settled here once, so a hook filled later does not bring its button up. The
  // click handlers test their hook again, since a hook can be emptied while the page lives.
  bView->setVisible(static_cast<bool>(ContactCertHooks().View));
  bExport->setVisible(static_cast<bool>(ContactCertHooks().Export));
  bGenerate->setVisible(static_cast<bool>(ContactCertHooks().EditName));
  bRequest->setVisible(static_cast<bool>(ContactCertHooks().ChooseRequestOutput));
  connect(bImport, &QPushButton::clicked, this, [this] { bImportClick(); });
  connect(bView, &QPushButton::clicked, this, [this] { bViewClick(); });
  connect(bGenerate, &QPushButton::clicked, this, [this] { bGenerateClick(); });
  connect(bRequest, &QPushButton::clicked, this, [this] { bRequestClick(); });
  connect(bExport, &QPushButton::clicked, this, [this] { bExportClick(); });
  connect(bDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(bResetSigners, &QPushButton::clicked, this, [this] { bResetSignersClick(); });
  connect(nEditToken, &QPushButton::clicked, this, [this] { nEditTokenClick(); });
  // Both signals are needed: the selection decides Export and Delete, the current item View and
  // Request, and either can change without the other.
  connect(CertList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(CertList, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  connect(CertList, &QTreeWidget::itemDoubleClicked, this, [this] { bViewClick(); });
  UpdateButtons();
}

void TContactCertPage::SetCerts(TCertWrapperList L) {
  fCerts = std::move(L);
  fModified = false;
  Refill(nullptr);
}

// Select is compared by address, so it has to be a wrapper that fCerts still holds; null selects
// no row.
void TContactCertPage::Refill(const TCertWrapper *Select) {
  CertList->clear();
  // The loop relies on one row for each certificate, in the order of fCerts.
  const std::vector<TCertRow> rows = CertRows(fCerts);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TCertRow &r = rows[i];
    auto *item = new QTreeWidgetItem(CertList, {Q(r.Subject), Q(r.Issuer), Q(r.ValidTo), Q(r.Root)});
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    if (fCerts[i].get() == Select) {
      CertList->setCurrentItem(item);
      item->setSelected(true);
      CertList->scrollToItem(item, QAbstractItemView::PositionAtTop);
    }
  }
  UpdateButtons();
}

// The rows come in ascending order because the tree is walked from the top; DeleteSelected depends
// on that.
std::vector<int> TContactCertPage::SelectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < CertList->topLevelItemCount(); ++i)
    if (CertList->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

void TContactCertPage::UpdateButtons() {
  const bool any = !SelectedRows().empty();
  bView->setEnabled(CertList->currentItem() != nullptr);
  bExport->setEnabled(any);
  bDelete->setEnabled(any);
  bResetSigners->setEnabled(User != nullptr);
  bGenerate->setEnabled(User != nullptr);
  const TCertWrapper *focused = FocusedCert();
  // A key in the wrapper itself is required; a certificate that merely refers to a key on a token
  // leaves Request off.
  bRequest->setEnabled(User != nullptr && focused && focused->HasPrivateKey());
}

const TCertWrapper *TContactCertPage::FocusedCert() const {
  QTreeWidgetItem *item = CertList->currentItem();
  const int row = item ? CertList->indexOfTopLevelItem(item) : -1;
  // Between a change of fCerts and the Refill after it the tree may have more rows than the list,
  // hence the range check.
  return row < 0 || row >= static_cast<int>(fCerts.size()) ? nullptr : fCerts[static_cast<std::size_t>(row)].get();
}

void TContactCertPage::bRequestClick() {
  const TCertWrapper *w = FocusedCert();
  if (!User || !w || !w->HasPrivateKey() || !ContactCertHooks().ChooseRequestOutput) return;
  // The key usage is checked on the click, not in UpdateButtons, so that the user is told why the
  // certificate is refused, before being asked for a target.
  if (!CertCanSign(w->Cert())) {
    ErrorBox(GetLngString(kMsgNotForSigning));
    return;
  }
  int action = 0;
  std::u16string target;
  bool addKey = false;
  if (!ContactCertHooks().ChooseRequestOutput(User, CertRequestEncryptionKeyFlags(fCerts, *w), action, target, addKey,
                                              this))
    return;
  std::string encryptionKey;
  // A cancelled or failed load ends the whole request; it is not made without the key the user
  // asked for.
  if (addKey && !LoadEncryptionKey(encryptionKey)) return;
  try {
    // A request by mail is the message's base64 body; the others are PEM.
    // A second key is meant for the token: the usages its mechanisms allow.
    int usage = 0;
    if (!encryptionKey.empty()) {
      TAbstractTokenAPI &api = GetTokenAPI();
      // The certificate's own token decides when its key lies on one, otherwise the token selected
      // at the moment. Without a second key usage stays 0.
      usage = api.GetTokenEncryptionKeyUsageOptions(w->HasPrivateKeyOnToken() ? w->FTokenRef.Serial
                                                                              : api.SelectedSernum());
    }
    const std::string request = MakeCertRequest(*w, action != 2, encryptionKey, usage);
    if (action == 2) {
      if (!StoreCertRequestInOutbox(*User, target, request))
        ErrorBox(FormatW(GetLngString(kMsgRequestNotQueued), {User->Name()}));
    } else if (action == 0) {
      QGuiApplication::clipboard()->setText(QString::fromLatin1(request.data(), static_cast<int>(request.size())));
    } else if (action == 1) {
      // Truncating keeps the tail of a longer old file from following the new request; a short
      // write counts as a failure too.
      QFile file(Q(target));
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          file.write(request.data(), static_cast<qint64>(request.size())) != static_cast<qint64>(request.size()))
        ErrorBox(FormatW(GetLngString(kMsgRequestNotSaved), {target}));
    }
  } catch (const Exception &e) {
    ErrorBox(e.Message());
  }
}

// Key is assigned only on success. A cancelled dialog returns false silently, while a file that
// cannot be opened or read as a key is reported in one box.
bool TContactCertPage::LoadEncryptionKey(std::string &Key) {
  TWorkplaceSettings &ws = WorkplaceSettings();
  QString name;
  if (!FileDialog(Q(GetLngString(kMsgLoadPublicKey)), Q(ws.LastSavePublicKeyPath),
                  QStringLiteral("pubkey-for-encyrption"), name, this, true, QString(), QString()) ||
      name.isEmpty())
    return false;
  const int slash = name.lastIndexOf('/');
  // The folder is remembered even when the file then proves useless. For "/home/ann/k.pub" the
  // slash is at 9 and "/home/ann" is kept; for "/k.pub" it is at 0 and the old path stays.
  if (slash > 0) ws.LastSavePublicKeyPath = name.left(slash).toStdU16String();
  QFile file(name);
  std::u16string error;
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString().toStdU16String();
  } else {
    try {
      Key = ReadPublicKeyFile(file.readAll().toStdString());
      return true;
    } catch (const Exception &e) {
      error = e.Message();
    }
  }
  ErrorBox(GetLngString(kMsgPublicKeyNotLoaded) + u" " + name.toStdU16String() + u"\r\n\r\n" + error);
  return false;
}

void TContactCertPage::SetUser(TUser *AUser) {
  User = AUser;
  UpdateButtons();
}

void TContactCertPage::bResetSignersClick() {
  if (!User) return;
  if (!AskOkCancel(GetLngStringDef(kMsgResetSigners, kResetSignersText))) return;
  try {
    // Only the account's associations change, so fModified is not touched.
    AccountCertificates(*User).ClearEmailCertAssociations();
  } catch (const Exception &e) {
    ErrorBox(e.Message());
  }
}

bool TContactCertPage::ImportData(const std::vector<std::string> &Data) {
  TCertWrapperSource source;
  // The old size is the index of the first new certificate: with 2 held and 3 added, the new ones
  // are 2 to 4 and row 2 gets selected.
  const std::size_t had = fCerts.size();
  const int added = AddCertsFromData(fCerts, Data, &source, 0);
  if (added < 0) {
    ErrorBox(GetLngString(kMsgNoCertInFiles));
    return false;
  }
  // Nothing added, though no error either: the list stays unmodified and no box is shown here.
  if (added == 0) return false;
  fModified = true;
  Refill(fCerts[had].get());
  CertList->setFocus();
  return true;
}

void TContactCertPage::bImportClick() {
  QStringList names;
  std::vector<std::string> data;
  QString dir;
  GetFilesStringListW(this, names, data, dir, QStringLiteral("Import certificates"), QString());
  // A cancelled dialog leaves data empty and must not lead to the "no certificate" message.
  if (!data.empty()) ImportData(data);
}

void TContactCertPage::bGenerateClick() {
  if (!User || !ContactCertHooks().EditName) return;
  TAddressItem entry;
  if (FillEntry) FillEntry(entry);
  // The cast gives null when the handle is of another type, and null is passed on as it is.
  auto *random = dynamic_cast<TRandAbstract *>(User->RandHandle());
  std::vector<TCertNameAttr> name = CertNameForContact(entry, random);
  if (!ContactCertHooks().EditName(name, this) || name.empty()) return;
  // The key lives in the account's own store: without it the new key is not kept anywhere.
  std::unique_ptr<TCertWrapper> made;
  // The account gets a copy, so that page and account each own a wrapper. When the store is not
  // written, the new certificate is dropped before fCerts is touched.
  if (!ChangeAccountCerts([&](TAccountCertificates &A) {
        made = GenerateSelfSignedCert(name, random, Now(), A.CertWrapperSourceTemplate());
        A.AddCertWrapper(made->Copy());
      }))
    return;
  // Taken before the move, which empties made but leaves the wrapper at its address.
  const TCertWrapper *select = made.get();
  fCerts.insert(fCerts.begin(), std::move(made));
  fModified = true;
  Refill(select);
  CertList->setFocus();
}

// User must not be null here. Change runs on the list in memory, which is then written; any
// failure purges that list, so that a change that did not reach the disk is read away the next
// time.
bool TContactCertPage::ChangeAccountCerts(const std::function<void(TAccountCertificates &A)> &Change) {
  TAccountCertificates &account = AccountCertificates(*User);
  // Never write the store over when its certificates could not be read.
  if (!account.CertWrappers() && GetFileSize64OrZero(AccountFiles(*User).PFXFName()) > 0) {
    ErrorBox(GetLngString(kMsgAccountCertsUnread));
    return false;
  }
  try {
    Change(account);
    account.RewriteCertWrappers(0);
    return true;
  } catch (const EAbort &) {
    // No password for the account's store.
    account.PurgeCertWrappers();
  } catch (const Exception &e) {
    account.PurgeCertWrappers();
    ErrorBox(e.Message());
  }
  return false;
}

void TContactCertPage::EnableTokenEditor() { nEditToken->setEnabled(GetTokenAPI().HasTokenEditor()); }

// The result may point into the account's own list, so it has to be used before that list is
// changed or purged.
const TCertWrapper *TContactCertPage::KeyHolder(const TCertWrapper &W) {
  if (W.HasPrivateKey() || !User || !W.Cert()) return &W;
  if (TCertWrapperList *own = AccountCertificates(*User).CertWrappers())
    for (const auto &o : *own)
      if (o->HasPrivateKey() && o->Cert() && X509_cmp(o->Cert(), W.Cert()) == 0) return o.get();
  return &W;
}

void TContactCertPage::nEditTokenClick() {
  TAbstractTokenAPI &api = GetTokenAPI();
  if (!api.HasTokenEditor() ||
      !api.SelectTokenW(0, GetLngString(kMsgSelectTokenToEdit), GetLngString(kMsgEditToken)))
    return;
  const std::string sernum = api.SelectedSernum();
  const TCertWrapper *focused = FocusedCert();
  std::vector<std::vector<std::uint8_t>> ids;
  // ids receives the identifiers of the keys concerned; without any there is nothing to match and
  // the list stays as it is.
  if (!api.EditToken(0, sernum, focused ? KeyHolder(*focused) : nullptr, ids) || ids.empty()) return;
  const std::string tokenName = Utf16ToUtf8(api.TokenNameW(sernum));
  std::vector<const TCertWrapper *> changed;
  for (auto &w : fCerts) {
    if (!w->Cert()) continue;
    const std::vector<std::uint8_t> certId = w->SubjectPublicKeyId();
    for (const auto &id : ids) {
      if (!api.CompareKeyIds(id, certId)) continue;
      const TTokenRef ref{sernum, id, tokenName};
      // A reference that is already right is skipped, so editing a token again without effect does
      // not mark the page modified.
      if (w->FTokenRef != ref) {
        w->FTokenRef = ref;
        changed.push_back(w.get());
      }
      break;
    }
  }
  if (changed.empty()) return;
  fModified = true;
  // The wrappers were changed in place, so the focused pointer still finds its row.
  Refill(focused);
  if (!User) return;
  // The account signs and decrypts with its own certificates: they refer to the token too.
  ChangeAccountCerts([&](TAccountCertificates &A) {
    TCertWrapperList *own = A.CertWrappers();
    for (const TCertWrapper *w : changed) {
      TCertWrapper *same = nullptr;
      if (own)
        for (const auto &o : *own)
          if (o->Cert() && X509_cmp(o->Cert(), w->Cert()) == 0) same = o.get();
      if (same) {
        // The account's wrapper takes just the reference and keeps a private key it holds.
        same->FTokenRef = w->FTokenRef;
        continue;
      }
      std::unique_ptr<TCertWrapper> copy = w->Copy();
      copy->Source = A.CertWrapperSourceTemplate();
      A.AddCertWrapper(std::move(copy));
      // Fetched anew, because the list may have been null before the first certificate was added.
      own = A.CertWrappers();
    }
  });
}

void TContactCertPage::bViewClick() {
  QTreeWidgetItem *item = CertList->currentItem();
  if (!item || !ContactCertHooks().View) return;
  const int row = CertList->indexOfTopLevelItem(item);
  if (row < 0 || row >= static_cast<int>(fCerts.size())) return;
  const TCertWrapper *w = fCerts[static_cast<std::size_t>(row)].get();
  // The hook gets the list as const, so w is still in it when the row is shown again.
  if (ContactCertHooks().View(*w, fCerts, User, this)) {
    fModified = true;
    Refill(w);
  }
}

void TContactCertPage::bExportClick() {
  if (!ContactCertHooks().Export) return;
  std::vector<const TCertWrapper *> chosen;
  for (int row : SelectedRows()) chosen.push_back(fCerts[static_cast<std::size_t>(row)].get());
  if (!chosen.empty()) ContactCertHooks().Export(chosen, fCerts, User, this);
}

void TContactCertPage::DeleteSelected() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // From the last, so that the earlier rows keep their places.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    auto at = fCerts.begin() + *it;
    // The user's own root may be kept by a contact of the trusted roots as well.
    if ((*at)->HasPrivateKey() && CertIsSelfSigned((*at)->Cert()) && OnRemoveElsewhere) OnRemoveElsewhere(**at);
    // Erased only after the callback above, which is given a reference to this wrapper. With rows
    // 0 and 2 selected, 2 goes first; the other way round the old row 2 would already have moved
    // to 1.
    fCerts.erase(at);
  }
  fModified = true;
  Refill(nullptr);
}
