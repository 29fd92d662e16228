// Start-up wiring of the contacts' certificates: the contact editor's
// Certificates page views and exports through the message security's
// certificate windows, names a certificate it generates in the X.509 name
// dialog and asks where a certificate request goes, "Follow" in a list of found certificates opens the
// contact that holds one, and the "Account Properties" window's card and
// certificates buttons open the contact editor on the account's own card
// (its vCard file) with the account's own certificates.

#include <QDialog>

#include "addrbook/addr_window_data.h"
#include "addrbook/contact_certs.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/contact_cert_page.h"
#include "addrbook/ui/vcard_import.h"
#include "dialogs/ui/account_editors.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "model/account_certificates.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "security/ui/cert_export_forms.h"
#include "security/ui/cert_request_forms.h"
#include "security/ui/cert_view_form.h"

namespace {

bool ViewCert(const TCertWrapper &W, const TCertWrapperList &All, TObject *AUser, QWidget *Owner) {
  std::vector<X509 *> extras;
  for (const auto &o : All)
    if (o->Cert() && o->Cert() != W.Cert()) extras.push_back(o->Cert());
  bool changed = false;
  ShowCertViewForm(W.Cert(), extras, Owner, changed, cpViewCertificate, AUser, W.HasPrivateKey());
  return changed;
}

void ExportCerts(const std::vector<const TCertWrapper *> &Chosen, const TCertWrapperList &All, TObject *AUser,
                 QWidget *Owner) {
  std::vector<const TCertWrapper *> all;
  for (const auto &w : All) all.push_back(w.get());
  ExportSelectedCertificates(Chosen, &all, Owner, AUser);
}

// The subject of a certificate to generate, edited in the X.509 name dialog.
bool EditCertName(std::vector<TCertNameAttr> &Name, QWidget *Owner) {
  TX509RDName name;
  for (const TCertNameAttr &a : Name) {
    TX509NameAttribute attr;
    attr.Nid = a.Nid;
    attr.SetText(a.Value);
    name.Attributes.push_back(std::move(attr));
  }
  std::unique_ptr<TX509RDName> edited = SelectX509NameAttributes(name, Owner);
  if (!edited) return false;
  Name.clear();
  for (const TX509NameAttribute &a : edited->Attributes) Name.push_back({a.Nid, a.Value});
  return true;
}

// Where a certificate request goes (the clipboard, a file or a message to a
// certificate authority) and whether a public key for encryption is added.
bool ChooseRequestOutput(TObject *AUser, int Flags, int &Action, std::u16string &Target, bool &AddEncryptionKey,
                         QWidget *Owner) {
  return ChooseCSROutput(Owner, Action, Target, AUser, Flags, AddEncryptionKey);
}

// Replaces the account's certificates with the page's and writes them.
void StoreAccountCerts(TUser &User, const TCertWrapperList &Certs) {
  TAccountCertificates &account = AccountCertificates(User);
  TCertWrapperList *list = account.CertWrappers();
  // A file that could not be read is never written over with the page's list.
  if (!list && GetFileSize64OrZero(AccountFiles(User).PFXFName()) > 0) {
    ErrorBox(u"The account's certificates cannot be read, so they were not changed.");
    return;
  }
  if (list) list->clear();
  for (const auto &w : Certs) {
    auto copy = w->Copy();
    if (!copy->Source) copy->Source = account.CertWrapperSourceTemplate();
    account.AddCertWrapper(std::move(copy));
  }
  try {
    account.RewriteCertWrappers(0);
  } catch (const EAbort &) {
    account.PurgeCertWrappers();
  } catch (const Exception &e) {
    account.PurgeCertWrappers();
    ErrorBox(e.Message());
  }
}

// The account's own card, its vCard file in the store, with the account's
// own certificates on its Certificates page.
void EditPersonalCard(QWidget *Owner, const TPersonalCardRequest &R) {
  TAddrWindowData *data = AddrWindow();
  if (!data || !R.User) return;
  TUser &user = *R.User;
  const std::u16string file = AccountFiles(user).vCardFName();
  if (file.empty()) return;
  TVCardFileEdit edit;
  edit.DefaultName = R.FromName;
  edit.DefaultEmail = R.FromAddr;
  edit.DefaultCompany = R.Organization;
  edit.User = &user;
  edit.Certs = AccountCertificates(user).CertWrappers();
  edit.CertImport = R.Certificate;
  edit.CertsChanged = [&user](const TCertWrapperList &Certs) { StoreAccountCerts(user, Certs); };
  ImportVCardFile(*data, file, vcfShowCerts | vcfInStore | (R.Certificates ? vcfOpenCerts : 0), Owner, edit);
}

// "Follow" from a certificate to the address book entry that holds it, opened
// on its Certificates page.
bool CanFollow(const TCertWrapper &W) {
  TAddrWindowData *data = AddrWindow();
  return data && W.Cert() && FindAddrBookCertByIssuerSerial(*data, W.Cert()).Item;
}

void FollowCert(TObject *, const TCertWrapper &W, QWidget *Owner) {
  TAddrWindowData *data = AddrWindow();
  if (!data || !W.Cert()) return;
  const TAddrBookCertPlace place = FindAddrBookCertByIssuerSerial(*data, W.Cert());
  if (!place.Item) return;
  if (TAddressEditor *editor = EditAddressEntry(*data, *place.Item, Owner)) editor->OpenCertificates();
}

struct TContactCertsWiring {
  TContactCertsWiring() {
    ContactCertHooks().View = ViewCert;
    ContactCertHooks().Export = ExportCerts;
    ContactCertHooks().EditName = EditCertName;
    ContactCertHooks().ChooseRequestOutput = ChooseRequestOutput;
    AccountEditorHooks().EditPersonalCard = EditPersonalCard;
    CertFollowServices().CanEdit = CanFollow;
    CertFollowServices().Follow = FollowCert;
  }
};
TContactCertsWiring gContactCertsWiring;

}  // namespace
