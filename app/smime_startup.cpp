// Start-up wiring of S/MIME beyond its own folder: the TLS system engine
// checks server chains with the system certificates' purpose check and its
// trust texts, the viewer's "Import Certificate" and the certificate
// window's "Add to address book" store certificates where the S/MIME engine
// in use keeps other people's certificates: with the own engine the contacts
// of the address books (the account's own certificates stay with the
// account), and encryption finds recipients' certificates in the books.

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "addrbook/addr_window_data.h"
#include "addrbook/contact_certs.h"
#include "config/security_settings.h"
#include "dialogs/ui/select_combo_form.h"
#include "crypto/smime_cert_services.h"
#include "model/account_certificates.h"
#include "model/account.h"
#include "net/tls/tls_verify.h"
#include "security/objects/security_frame.h"
#include "security/smime/smime_cert_view.h"
#include "security/smime/smime_decoder.h"
#include "security/smime/smime_store_import.h"
#include "security/smime/smime_system_certs.h"
#include "security/smime/smime_x509_names.h"
#include "security/ui/cert_request_forms.h"

namespace {

TTlsSystemChainVerdict CheckServerChain(X509 *Leaf, const std::vector<X509 *> &Intermediates, int SecurityLevel) {
  TCertCheckExtras extras;
  extras.Certs = Intermediates;
  extras.SecurityLevel = SecurityLevel;
  // The intermediates too must allow server authentication (their extended
  // key usage), as a TLS verifier holds them to.
  extras.ChainPurpose = X509_PURPOSE_SSL_SERVER;
  TTlsSystemChainVerdict v;
  v.Result = VerifyCertForPurpose(Leaf, v.TrustStatus, v.PolicyStatus, &extras, nullptr, cpServerTLS, nullptr);
  if (v.TrustStatus) v.TrustText = TrustStatusText(v.TrustStatus, u" ");
  return v;
}

// Whether the certificate is one of the account's own (one it holds a key for).
bool IsOwnCert(X509 *Cert, TUser *User) {
  if (!User) return false;
  const TCertWrapperList *own = AccountCertificates(*User).CertWrappers();
  return own && std::any_of(own->begin(), own->end(), [&](const std::unique_ptr<TCertWrapper> &w) {
           return w && w->Cert() && w->HasPrivateKey() && X509_cmp(w->Cert(), Cert) == 0;
         });
}

// The address books as the place of other people's certificates and of the
// trusted roots; the system engine keeps its places on the token.
class TBookCertPlaces : public TCertAddressBooks {
public:
  std::vector<TX509Owned> TrustedRoots() override {
    std::vector<TX509Owned> out;
    if (TAddrWindowData *data = AddrWindow())
      for (const auto &w : AddrBookTrustedRoots(*data)) out.push_back(X509Ref(w->Cert()));
    return out;
  }
  bool AddTrustedRoot(X509 *Cert) override {
    TAddrWindowData *data = AddrWindow();
    return data && ::AddCertToAddrItem(*data, Cert, true).Stored;
  }
  std::u16string AddCertToAddrItem(X509 *Cert, TObject *AUser) override {
    TUser *user = dynamic_cast<TUser *>(AUser);
    if (!UsesBooks() || IsOwnCert(Cert, user)) return EngineCertPlaces().AddCertToAddrItem(Cert, AUser);
    std::vector<TX509Owned> certs;
    certs.push_back(X509Ref(Cert));
    int count = 0;
    std::vector<std::u16string> already;
    std::u16string error;
    return StoreReceivedCerts(certs, user, 0, count, already, error) ? ImportedCertsReport(count, already)
                                                                      : u"S/MIME certificate import failed\r\n\r\n" + error;
  }
  bool StoreReceivedCerts(const std::vector<TX509Owned> &Certs, TUser *User, HWND Owner, int &Count,
                          std::vector<std::u16string> &AlreadyPresent, std::u16string &Error) override {
    TAddrWindowData *data = AddrWindow();
    if (!UsesBooks() || !data) return TCertAddressBooks::StoreReceivedCerts(Certs, User, Owner, Count, AlreadyPresent, Error);
    std::vector<TX509Owned> own;
    for (const TX509Owned &c : Certs) {
      if (IsOwnCert(c.get(), User)) {
        own.push_back(X509Ref(c.get()));
        continue;
      }
      const TAddrBookCertAdd r = ::AddCertToAddrItem(*data, c.get(), false);
      if (!r.Stored) {
        Error = r.Error;
        return false;
      }
      if (r.AlreadyThere)
        AlreadyPresent.push_back(CertSubjectCaption(c.get()));
      else
        ++Count;
    }
    if (!own.empty()) return TCertAddressBooks::StoreReceivedCerts(own, User, Owner, Count, AlreadyPresent, Error);
    return true;
  }

private:
  static bool UsesBooks() { return SMIMESettings().Engine != 1; }
};

TBookCertPlaces gBookCertPlaces;

struct TSmimeWiring {
  TSmimeWiring() {
    TlsSystemChainCheck() = CheckServerChain;
    SecurityObjectServices().ImportPKCS7Certificates = [](const std::string &PKCS7, TForm *, TUser *Root,
                                                          const std::string &SenderAscii) {
      if (TSecureMailDecoderAbstract *decoder = CurrentSmimeDecoder())
        decoder->CertImportPKCS7(PKCS7, SenderAscii, Root, 0);
    };
    CertAddressBooks() = &gBookCertPlaces;
    // The X.509 name attribute editor asks an attribute's kind and value in the combo selector.
    NameAttributeDialog() = [](const std::u16string &Title, int &KindIndex, std::u16string &Value, QWidget *Owner) {
      std::vector<std::u16string> kinds;
      for (const TNameAttributeKind &k : NameAttributeKinds()) kinds.push_back(k.FriendlyName);
      int index = -1;
      if (!SelectComboDlg(kinds, KindIndex, index, Owner, u"&Name Attribute", Title, u"&Value", &Value)) return false;
      KindIndex = index;
      return true;
    };
    AddrBookCertLookup() = [](const std::string &Address) {
      TAddrWindowData *data = AddrWindow();
      return data ? CertsForAddresses(*data, Address) : std::vector<std::unique_ptr<TX509RecipientCert>>{};
    };
  }
};
TSmimeWiring gSmimeWiring;

}  // namespace
