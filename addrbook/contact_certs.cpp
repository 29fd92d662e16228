/*
 * Reads and writes the certificates held by a contact and answers questions about them across the
 * open address books. A change is made by loading a contact's list, altering it and storing the
 * whole list again. The searches walk the books through one helper that locks each book after the
 * caller has taken Data.CS; they match by issuer and serial number, or by address when collecting
 * recipients. The rest builds list rows, certificate subjects and the mail that carries a
 * certificate request.
 */
#include "addrbook/contact_certs.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_item.h"
#include "crypto/cert_import.h"
#include "crypto/smime_cert_services.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/after_store.h"
#include "model/auto_makers.h"
#include "model/message_helpers.h"
#include "model/model_startup.h"
#include "msgformat/mail_services.h"
#include "platform/utf.h"

namespace {

// Null on either side is no match, so wrappers without a certificate can be compared without a
// check.
bool SameIssuerSerial(X509 *A, X509 *B) { return A && B && X509_issuer_and_serial_cmp(A, B) == 0; }

bool CertHasAddress(X509 *Cert, const std::string &Lower) {
  const std::vector<std::string> a = CertEmailAddresses(Cert);
  return std::find(a.begin(), a.end(), Lower) != a.end();
}

// The books whose contacts count as holders of certificates: the open ones.
template <class F>
void ForEachCertContact(TAddrWindowData &Data, F &&Visit) {
  // Callers hold Data.CS already, so the lock order is Data.CS, then one book. Visit runs under
  // the book's lock, and its false ends the walk over the remaining books too, not just this one.
  for (TAddressBook *b : Data.AddrBooks()) {
    std::lock_guard book(b->Lock());
    for (int i = 0; i < b->Count(); ++i)
      if (TAddressItem *e = b->GetItem(i); e && e->HasCert())
        if (!Visit(*b, *e)) return;
  }
}

std::u16string NameCaption(const X509_NAME *N, X509 *Emails) {
  const int at = X509_NAME_get_index_by_NID(N, NID_commonName, -1);
  if (at >= 0) {
    unsigned char *utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(N, at)));
    std::string s = len > 0 ? std::string(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(len)) : std::string();
    OPENSSL_free(utf8);
    if (!s.empty()) return Utf8ToUtf16(s);
  }
  // The issuer caption passes null here, because the addresses found in a certificate belong to
  // its subject, not its issuer.
  if (Emails) {
    const std::vector<std::string> a = CertEmailAddresses(Emails);
    if (!a.empty()) return Utf8ToUtf16(a.front());
  }
  char *line = X509_NAME_oneline(N, nullptr, 0);
  std::u16string out = line ? Utf8ToUtf16(line) : std::u16string();
  OPENSSL_free(line);
  return out;
}

// The name a new contact of the certificate gets.
std::u16string CertName(X509 *Cert) { return NameCaption(X509_get_subject_name(Cert), Cert); }

std::u16string DateCaption(const ASN1_TIME *T) {
  struct tm tm {};
  // ASN1_TIME_to_tm takes a null time as the current time, so without the check a missing date
  // would show as today.
  if (!T || ASN1_TIME_to_tm(T, &tm) != 1) return {};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return Utf8ToUtf16(buf);
}

void AddCopy(TCertWrapperList &L, X509 *Cert) {
  auto w = std::make_unique<TCertWrapper>();
  // The wrapper keeps the reference it is given; the extra one leaves the caller's own reference
  // intact.
  X509_up_ref(Cert);
  w->SetCert(Cert);
  L.push_back(std::move(w));
}

}  // namespace

bool CertIsSelfSigned(X509 *Cert) {
  // Decided by matching names, key identifiers and key usage; the signature itself is not
  // computed.
  return Cert && X509_check_issued(Cert, Cert) == X509_V_OK;
}

std::vector<TCertRow> CertRows(const TCertWrapperList &L) {
  std::vector<TCertRow> rows;
  for (const auto &w : L) {
    TCertRow r;
    X509 *x = w->Cert();
    r.HasKey = w->HasPrivateKey();
    if (!x) {
      // A wrapper without a certificate still gets a row, so row i stands for L[i].
      rows.push_back(r);
      continue;
    }
    r.Subject = CertName(x);
    r.Issuer = NameCaption(X509_get_issuer_name(x), nullptr);
    r.ValidTo = DateCaption(X509_get0_notAfter(x));
    // Up the chain as far as the list reaches (bounded against loops).
    X509 *top = x;
    // Two certificates that issued each other would be climbed for ever; with a list of 3 the
    // climb ends after 4 steps at most. Where several could be the issuer, the last in the list is
    // taken.
    for (std::size_t step = 0; step <= L.size() && !CertIsSelfSigned(top); ++step) {
      X509 *up = nullptr;
      for (const auto &o : L)
        if (o->Cert() && o->Cert() != top && X509_check_issued(o->Cert(), top) == X509_V_OK) up = o->Cert();
      if (!up) break;
      top = up;
    }
    // Left empty when the climb ends at a certificate that is not self-signed, such as one whose
    // issuer is not in the list.
    r.Root = CertIsSelfSigned(top) ? CertName(top) : std::u16string();
    rows.push_back(std::move(r));
  }
  return rows;
}

// Wrappers without a certificate are dropped, so callers use Cert() of the result without a null
// check.
TCertWrapperList LoadContactCerts(TAddressItem &E) {
  TCertWrapperList out;
  const std::optional<std::string> store = E.Cert();
  if (!store || store->empty()) return out;
  TMemoryStream s(*store);
  if (std::unique_ptr<TCertWrapperList> l = LoadCertWrappersFromPfx(s, nullptr, 0))
    for (auto &w : *l)
      if (w && w->HasCert()) out.push_back(std::move(w));
  return out;
}

void StoreContactCerts(TAddressItem &E, const TCertWrapperList &L) {
  if (L.empty()) {
    E.SetCerts(std::nullopt, {}, {}, {}, {});
    return;
  }
  TMemoryStream store;
  SavePublicCertsToPfx(store, L);
  E.SetCerts(store.DataString(), CertListSubjectsText(L), CertListKeyIdsText(L), CertListIssuerSerialsText(L),
             CertListEmailsText(L));
}

bool CertCanSign(X509 *Cert) {
  if (!Cert) return false;
  // X509_check_purpose may return values other than 0 and 1, -1 on error among them, so only 1
  // counts as yes.
  for (int purpose : {X509_PURPOSE_SMIME_SIGN, X509_PURPOSE_TIMESTAMP_SIGN})
    if (X509_check_purpose(Cert, purpose, 0) == 1) return true;
  // X509_get_key_usage sets all bits when the extension is absent, so an authority without key
  // usage passes as well.
  return X509_check_ca(Cert) > 0 && (X509_get_key_usage(Cert) & KU_KEY_CERT_SIGN);
}

bool CertCanEncrypt(X509 *Cert) { return Cert && X509_check_purpose(Cert, X509_PURPOSE_SMIME_ENCRYPT, 0) == 1; }

std::vector<TCertNameAttr> CertNameForContact(TAddressItem &E, TRandAbstract *Random) {
  std::vector<TCertNameAttr> name;
  auto add = [&](int Nid, const std::u16string &Text) {
    std::u16string v = TrimW(Text);
    if (!v.empty()) name.push_back({Nid, std::move(v)});
  };
  auto country = [&](int Field) {
    const std::u16string v = TrimW(E.GetIdxAttr(Field));
    if (v.size() == 2) add(NID_countryName, UpperCaseW(v));
  };
  // Home: street, city, state, country; the company; business: street, city,
  // state, country; job title, department, office.
  add(NID_pkcs9_unstructuredAddress, E.GetIdxAttr(0));
  add(NID_localityName, E.GetIdxAttr(1));
  add(NID_stateOrProvinceName, E.GetIdxAttr(2));
  country(4);
  add(NID_organizationName, E.GetIdxAttr(9));
  add(NID_pkcs9_unstructuredAddress, E.GetIdxAttr(10));
  add(NID_localityName, E.GetIdxAttr(11));
  add(NID_stateOrProvinceName, E.GetIdxAttr(12));
  country(14);
  add(NID_title, E.GetIdxAttr(15));
  add(NID_organizationalUnitName, E.GetIdxAttr(16));
  add(NID_pkcs9_unstructuredAddress, E.GetIdxAttr(17));
  add(NID_name, E.GetIdxAttr(afield::Name));
  add(NID_givenName, E.GetIdxAttr(afield::FirstName));
  add(NID_surname, E.GetIdxAttr(afield::LastName));
  add(NID_initials, E.GetIdxAttr(afield::MiddleName));
  if (E.Sex() == sexMale) add(NID_id_pda_gender, u"M");
  if (E.Sex() == sexFemale) add(NID_id_pda_gender, u"F");
  for (const std::u16string &mail : E.Emails()) add(NID_pkcs9_emailAddress, mail);

  // The order of this list, not of the attributes, picks the common name: a contact with only a
  // company and an address is named after the company. The loop must end after push_back, which
  // may invalidate it.
  for (int nid : {NID_name, NID_surname, NID_givenName, NID_organizationName, NID_organizationalUnitName,
                  NID_pkcs9_emailAddress, NID_title}) {
    auto it = std::find_if(name.begin(), name.end(), [nid](const TCertNameAttr &A) { return A.Nid == nid; });
    if (it == name.end()) continue;
    name.push_back({NID_commonName, it->Value});
    break;
  }
  unsigned char bytes[4] = {};
  // Bytes 0a ff 00 1c give 0aff001c. If the random source fails, the name goes without a serial
  // number rather than with zeros.
  if (Random ? Random->RandBytes(bytes, sizeof bytes) : SystemRandBytes(bytes, sizeof bytes)) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    name.push_back({NID_serialNumber, Utf8ToUtf16(hex)});
  }
  return name;
}

int AddCertsFromData(TCertWrapperList &L, const std::vector<std::string> &Data, TCertWrapperSource *Source,
                     HWND Parent) {
  std::optional<TCertImport> r = ImportCertificatesFromFiles({}, Data, Source, Parent);
  if (!r) return -1;
  int added = 0;
  for (auto &w : r->Certs) {
    // L grows as the loop runs, so a certificate that occurs twice in Data is added once. When all
    // are known the result is 0, unlike the -1 for no import.
    const bool known =
        std::any_of(L.begin(), L.end(), [&](const auto &had) { return SameIssuerSerial(had->Cert(), w->Cert()); });
    if (known) continue;
    L.push_back(std::move(w));
    ++added;
  }
  return added;
}

std::vector<std::unique_ptr<TX509RecipientCert>> CertsForAddresses(TAddrWindowData &Data,
                                                                   const std::string &Address) {
  std::vector<std::unique_ptr<TX509RecipientCert>> out;
  const std::string lower = LowerCaseAsciiA(Address);
  if (lower.empty()) return out;
  std::lock_guard lock(Data.CS);
  ForEachCertContact(Data, [&](TAddressBook &, TAddressItem &E) {
    for (const auto &w : LoadContactCerts(E)) {
      if (!CertHasAddress(w->Cert(), lower)) continue;
      // Whole certificates are compared here, so two with the same issuer and serial number but
      // different content are both returned.
      const bool twice = std::any_of(out.begin(), out.end(), [&](const auto &c) { return X509_cmp(c->Cert(), w->Cert()) == 0; });
      if (!twice) out.push_back(std::make_unique<TX509RecipientCert>(w->Cert()));  // takes its own reference
    }
    return true;
  });
  return out;
}

TAddrBookCertPlace FindAddrBookCertByIssuerSerial(TAddrWindowData &Data, X509 *Cert) {
  TAddrBookCertPlace place;
  if (!Cert) return place;
  int holders = 0;
  std::lock_guard lock(Data.CS);
  ForEachCertContact(Data, [&](TAddressBook &B, TAddressItem &E) {
    const TCertWrapperList l = LoadContactCerts(E);
    if (std::any_of(l.begin(), l.end(), [&](const auto &w) { return SameIssuerSerial(w->Cert(), Cert); })) {
      place = {&B, &E};
      ++holders;
    }
    // A second holder already makes the answer ambiguous, so the walk stops there. An entry counts
    // once however many matches it holds.
    return holders < 2;
  });
  return holders == 1 ? place : TAddrBookCertPlace{};
}

bool RemoveCertFromOtherEntry(TAddrWindowData &Data, X509 *Cert, const TAddressItem *Skip) {
  std::lock_guard lock(Data.CS);
  // The search takes Data.CS again on this thread, so the lock has to be recursive. Holding it
  // here spans both the search and the change. A certificate held by two entries gives no place,
  // and nothing is removed.
  const TAddrBookCertPlace place = FindAddrBookCertByIssuerSerial(Data, Cert);
  if (!place.Item || place.Item == Skip || place.Book->ReadOnly()) return false;
  TCertWrapperList l = LoadContactCerts(*place.Item);
  std::erase_if(l, [&](const auto &w) { return SameIssuerSerial(w->Cert(), Cert); });
  if (!l.empty()) {
    StoreContactCerts(*place.Item, l);
    return true;
  }
  // The entry held nothing but this certificate: it goes to Deleted items.
  Data.DeletedBook().Add(place.Item, aaoSilent);
  // Delete comes last because the Deleted book and the grid message are still given the item.
  Data.PostGridChange(kAddrMsgGridDrop, *place.Item);
  place.Book->Delete(place.Item);
  return true;
}

TCertWrapperList AddrBookTrustedRoots(TAddrWindowData &Data) {
  TCertWrapperList out;
  std::lock_guard lock(Data.CS);
  ForEachCertContact(Data, [&](TAddressBook &B, TAddressItem &E) {
    if (B.fCA == 1)
      for (auto &w : LoadContactCerts(E)) out.push_back(std::move(w));
    return true;
  });
  return out;
}

TAddrBookCertAdd AddCertToAddrItem(TAddrWindowData &Data, X509 *Cert, bool Root) {
  TAddrBookCertAdd r;
  if (!Cert) return r;
  std::lock_guard lock(Data.CS);
  TAddressBook *book = nullptr;
  TAddressItem *entry = nullptr;
  if (Root) {
    for (TAddressBook *b : Data.AddrBooks())
      if (b->fCA == 1 && !b->ReadOnly()) {
        book = b;
        break;
      }
    if (!book) {
      r.Error = u"No trusted-root address book is open.";
      return r;
    }
  } else {
    // Addresses go before books: an entry for the certificate's first address in the last book is
    // preferred to one for its second address in the first book.
    for (const std::string &a : CertEmailAddresses(Cert)) {
      for (TAddressBook *b : Data.AddrBooks()) {
        if (IsCABook(*b) || b->ReadOnly() || b->IsLdap()) continue;
        std::vector<TAddressItem *> found;
        if (b->FindEmail(Utf8ToUtf16(a), &found) && !found.empty()) {
          book = b;
          entry = found.front();
          break;
        }
      }
      if (entry) break;
    }
    if (!entry) {
      book = Data.DefaultBook;
      if (!book || book == &Data.DeletedBook() || book->ReadOnly() || IsCABook(*book)) {
        r.Error = u"The certificate names no contact, and there is no default address book for a new one.";
        return r;
      }
    }
  }
  // The order is that of ForEachCertContact, Data.CS and then the book. The lock is held to the
  // end, so loading, extending and storing the list is one step for others that take it.
  std::lock_guard bookLock(book->Lock());
  if (!entry) {
    // A new contact named after the certificate.
    const std::vector<std::string> addresses = CertEmailAddresses(Cert);
    entry = book->AddAddress(CertName(Cert), addresses.empty() ? std::u16string() : Utf8ToUtf16(addresses.front()));
    if (!entry) {
      r.Error = u"The address book did not take a new contact.";
      return r;
    }
  }
  TCertWrapperList l = LoadContactCerts(*entry);
  // A match on issuer and serial number leaves the held certificate as it is, and still counts as
  // stored.
  r.AlreadyThere = std::any_of(l.begin(), l.end(), [&](const auto &w) { return SameIssuerSerial(w->Cert(), Cert); });
  if (!r.AlreadyThere) {
    AddCopy(l, Cert);
    StoreContactCerts(*entry, l);
  }
  r.Stored = true;
  return r;
}

int CertRequestEncryptionKeyFlags(const TCertWrapperList &L, const TCertWrapper &W) {
  if (CertCanEncrypt(W.Cert())) return 0;
  auto addresses = [](X509 *Cert) {
    std::vector<std::string> a = CertEmailAddresses(Cert);
    // Case, order and repeats must not matter: B@x, a@x, a@x becomes a@x, b@x. Two certificates
    // without addresses compare equal.
    for (std::string &s : a) s = LowerCaseAsciiA(s);
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
  };
  const std::vector<std::string> own = addresses(W.Cert());
  for (const auto &o : L)
    if (o && o.get() != &W && CertCanEncrypt(o->Cert()) && addresses(o->Cert()) == own) return 3;
  return 7;
}

std::string CertRequestMessage(TUser *Account, const std::u16string &To, const std::string &RequestBase64) {
  TAnsiStringList header;
  TNewMessageHeaderValues v;
  v.To = To;
  v.Subject = u"Certificate Request";
  AddNewMessageHeaders(header, Account, v, nullptr);
  header.Add("Mime-Version: 1.0");
  header.Add("Content-Type: application/pkcs10; name=\"request.p10\"");
  header.Add("Content-Transfer-Encoding: base64");
  header.Add("Content-Description: PKCS10 Certificate Request");
  std::string body;
  // The request's lines as they are, each ended by CR LF.
  for (char c : RequestBase64) {
    // CR is dropped and put back with each LF, so LF and CR LF input give the same result: AB, LF,
    // CD becomes AB, CR LF, CD, CR LF.
    if (c == '\r') continue;
    if (c == '\n') body += "\r\n";
    else body += c;
  }
  if (!body.empty() && body.back() != '\n') body += "\r\n";
  return header.Text() + "\r\n" + body;
}

bool StoreCertRequestInOutbox(TUser &Account, const std::u16string &To, const std::string &RequestBase64) {
  if (!Account.Folders) AccountFiles(Account).LoadFolders(false);
  // The standard folders are filled in only once Folders is set, so loading comes first; if there
  // is still no Outbox, nothing is stored.
  if (!Account.Outbox && Account.Folders) Account.FillStdFolders();
  if (!Account.Outbox) return false;
  TMemoryStream message(CertRequestMessage(&Account, To, RequestBase64));
  // As the message makers queue a message; stored only once it is on the disk.
  return SaveMessageInFolder(Account.Outbox, message, amflag::RcptCfmd | amflag::Read).Stored();
}
