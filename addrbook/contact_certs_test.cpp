/*
 * Exercises the way certificates get into address book contacts and are found, moved and removed
 * there, along with the naming, key flags and queuing of certificate requests. The contact tests
 * share a fixture with two certificates read from a test PKI folder. They parse data into a
 * wrapper list, store that list on a contact, and then look at the contact's indexed attributes or
 * ask the window data for the certificate. The request tests stand apart: they use a fixed random
 * source, certificates made by the openssl tool, and a fault hook that watches the disk.
 */
#include "addrbook/contact_certs.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "addrbook/addr_history_scan_test_support.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/address_item.h"
#include "addrbook/book_file_test_support.h"
#include "crypto/pki_test_support.h"
#include "crypto/smime_cert_services.h"
#include "foundation/files_paths.h"
#include "model/auto_makers.h"
#include "platform/utf.h"

namespace {

using pki_test::ReadFile;
using pki_test::RunTool;

// Parses the first certificate in Pem through a memory BIO that reads the string's own bytes, so
// the string must outlive the BIO, which it does here. The result is null when no certificate can
// be read; otherwise the caller owns a reference, independent of the BIO and the text.
X509 *PemCert(const std::string &Pem) {
  BIO *bio = BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size()));
  X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return x;
}

class ContactCertsTest : public TBookFileFixture {
protected:
  // The base fixture goes first, and the PKI folder's log is shown when its setup failed. A failed
  // assertion here keeps the test body from running, so tests may use both certificates without a
  // null check.
  void SetUp() override {
    TBookFileFixture::SetUp();
    ASSERT_TRUE(fPki.Ok) << fPki.Log;
    fPem1 = ReadFile(fPki.Path("cert1.pem"));
    fPem2 = ReadFile(fPki.Path("cert2.pem"));
    fCert1 = PemCert(fPem1);
    fCert2 = PemCert(fPem2);
    ASSERT_TRUE(fCert1 && fCert2);
  }
  // Runs even after SetUp stopped early. The certificate pointers start as null and X509_free
  // ignores null, so a half-finished setup is released correctly too.
  void TearDown() override {
    X509_free(fCert1);
    X509_free(fCert2);
    TBookFileFixture::TearDown();
  }
  // The local item is gone on return, so tests must work with the pointer that Add gives back.
  static TAddressItem *AddContact(TAddressBook &B, const std::u16string &Name, const std::u16string &Email) {
    TAddressItem t;
    t.SetName(Name);
    t.AddEmail(Email);
    return B.Add(&t);
  }
  // Passes ownership of the book to Data and returns a plain pointer to it, so a test can go on
  // filling the book after handing it over.
  TAddressBook *Open(TAddrWindowData &Data, std::unique_ptr<TAddressBook> B) {
    return Data.AddAddressBook(std::move(B));
  }
  static std::vector<std::string> Subjects(const TCertWrapperList &L) {
    std::vector<std::string> out;
    for (const auto &w : L) out.push_back(Utf16ToUtf8(w->SubjectCaptionW()));
    return out;
  }

  pki_test::TPkiFolder fPki;
  std::string fPem1, fPem2;
  X509 *fCert1 = nullptr, *fCert2 = nullptr;
};

// Each row names a container, its bytes and the expected return value: the number of certificates
// added, or -1 when the data holds none. The second half stores a list on a contact three times,
// with two, one and no certificates, and checks that the attributes match the latest list.
TEST_F(ContactCertsTest, EveryFileKindOfOpensslImportsAndTheTextsFollow) {
  RunTool({"openssl", "crl2pkcs7", "-nocrl", "-certfile", fPki.Path("cert1.pem"), "-certfile", fPki.Path("cert2.pem"),
           "-outform", "DER", "-out", fPki.Path("both.p7c")});
  struct Case {
    const char *Kind;
    std::string Data;
    int Added;
  } cases[] = {
      {"DER", fPki.CertDer("cert1.pem"), 1},
      {"PEM", fPem1 + fPem2, 2},
      {"PKCS #7", ReadFile(fPki.Path("both.p7c")), 2},
      {"PKCS #12", fPki.Export("both.p12", "-passout pass:"), 2},
      {"junk", "no certificate at all", -1},
  };
  for (const Case &c : cases) {
    // A fresh list for each row, since certificates left from an earlier row would count as
    // already present and lower the result.
    TCertWrapperList l;
    EXPECT_EQ(AddCertsFromData(l, {c.Data}, nullptr, 0), c.Added) << c.Kind;
    for (const auto &w : l) EXPECT_FALSE(w->HasPrivateKey()) << c.Kind;
    // The same data again adds nothing.
    if (c.Added > 0) {
      // Here 0 means the data was understood but held nothing new, which keeps it apart from the
      // -1 of the junk row.
      EXPECT_EQ(AddCertsFromData(l, {c.Data}, nullptr, 0), 0) << c.Kind;
    }
  }

  auto book = NewBook();
  TAddressItem *ann = AddContact(*book, u"Ann", u"ann@example.org");
  TCertWrapperList l;
  ASSERT_EQ(AddCertsFromData(l, {fPem1, fPem2}, nullptr, 0), 2);
  StoreContactCerts(*ann, l);
  // Attribute 31 is searched for the certificates' e-mail addresses and 30 for a subject name;
  // both certificates must have left their text.
  EXPECT_NE(ann->GetIdxAttr(31).find(u"p1@example.org"), std::u16string::npos);
  EXPECT_NE(ann->GetIdxAttr(31).find(u"p2@example.org"), std::u16string::npos);
  EXPECT_NE(ann->GetIdxAttr(30).find(u"Pellam Two"), std::u16string::npos);
  const std::u16string serials = ann->GetIdxAttr(32);
  // One '#' is expected for each certificate's serial number, so two certificates give a count of
  // 2.
  EXPECT_EQ(std::count(serials.begin(), serials.end(), u'#'), 2);
  EXPECT_FALSE(ann->GetIdxAttr(34).empty());
  // Storing the shortened list must replace the old texts, not add to them: the address of the
  // erased certificate has to disappear from attribute 31.
  l.erase(l.begin());
  StoreContactCerts(*ann, l);
  EXPECT_EQ(ann->GetIdxAttr(31).find(u"p1@example.org"), std::u16string::npos);
  l.clear();
  StoreContactCerts(*ann, l);
  EXPECT_FALSE(ann->HasCert());
  // An empty list clears the derived texts as well, so no search can still hit a certificate the
  // contact has lost.
  for (int a : {30, 31, 32, 34}) EXPECT_TRUE(ann->GetIdxAttr(a).empty()) << a;
}

TEST_F(ContactCertsTest, EncryptingToAContactFindsItsCertificateInASavedBook) {
  {
    auto book = NewBook();
    TAddressItem *one = AddContact(*book, u"One", u"P1@Example.org");
    TCertWrapperList l;
    ASSERT_EQ(AddCertsFromData(l, {fPem1}, nullptr, 0), 1);
    StoreContactCerts(*one, l);
    AddContact(*book, u"Two", u"p2@example.org");
    TBookFile::SaveToFile(*book, fFile);
  }
  TAddrWindowData data;
  Open(data, Load());
  // The hook holds a reference to the local data, so it must not stay installed after this test.
  AddrBookCertLookup() = [&](const std::string &Address) { return CertsForAddresses(data, Address); };
  std::unique_ptr<TRecipientCertList> found = FindRecipientCerts({}, {"p1@example.ORG"}, TSmimeAccountCerts{}, false, 0);
  // Reset before the assertions, because a failing ASSERT returns at once and would leave the hook
  // pointing at a destroyed object.
  AddrBookCertLookup() = nullptr;
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  // X509_cmp gives 0 for equal certificates, so this proves that the right one was found and not
  // just some certificate.
  EXPECT_EQ(X509_cmp((*found)[0]->Cert(), fCert1), 0);
  // A contact without certificates gives none.
  EXPECT_TRUE(CertsForAddresses(data, "p2@example.org").empty());
}

// Starts with the first certificate in both entries and the second in "Both" alone. Each removal
// changes who holds what, so the order of the steps matters.
TEST_F(ContactCertsTest, RemovingACertificateFromTheOtherEntryThatHoldsIt) {
  TAddrWindowData data;
  auto ca = NewBook();
  ca->SetCA(1);
  TAddressBook *roots = Open(data, std::move(ca));
  TAddressItem *alone = AddContact(*roots, u"One", u"p1@example.org");
  TAddressItem *pair = AddContact(*roots, u"Both", u"p2@example.org");
  TCertWrapperList l1, l2;
  AddCertsFromData(l1, {fPem1}, nullptr, 0);
  AddCertsFromData(l2, {fPem1, fPem2}, nullptr, 0);
  StoreContactCerts(*alone, l1);
  StoreContactCerts(*pair, l2);
  // Two entries hold the first certificate: it names no single entry.
  EXPECT_EQ(FindAddrBookCertByIssuerSerial(data, fCert1).Item, nullptr);
  // With two holders the removal refuses and changes nothing; the later steps rely on both entries
  // still having the certificate.
  EXPECT_FALSE(RemoveCertFromOtherEntry(data, fCert1));
  EXPECT_EQ(FindAddrBookCertByIssuerSerial(data, fCert2).Item, pair);

  // The entry that holds it beside another keeps the other.
  EXPECT_TRUE(RemoveCertFromOtherEntry(data, fCert2));
  // One certificate is left in the entry, and the next check shows that its address text was
  // rewritten along with the list.
  EXPECT_EQ(Subjects(LoadContactCerts(*pair)).size(), 1u);
  EXPECT_EQ(pair->GetIdxAttr(31).find(u"p2@example.org"), std::u16string::npos);

  // The entry edited is left alone; the one holding only it goes to Deleted items.
  StoreContactCerts(*pair, {});
  // "Both" has just been emptied, which makes "One" the single holder. Passed as the entry to
  // leave out, it is not touched; the next call, without that argument, removes it.
  EXPECT_FALSE(RemoveCertFromOtherEntry(data, fCert1, alone));
  EXPECT_TRUE(RemoveCertFromOtherEntry(data, fCert1));
  // The emptied entry "Both" stays in the book, since clearing its list directly does not delete
  // it.
  EXPECT_EQ(roots->Count(), 1);
  ASSERT_EQ(data.DeletedBook().Count(), 1);
  EXPECT_EQ(data.DeletedBook().GetItem(0)->Name(), u"One");
}

// Follows one call through its outcomes: stored on a matching contact, already there, stored on a
// new contact, stored as a root, and refused with an error text.
TEST_F(ContactCertsTest, AReceivedCertificateGoesToTheEntryOfItsAddress) {
  TAddrWindowData data;
  TAddressBook *book = Open(data, NewBook());
  auto ca = NewBook();
  ca->SetCA(1);
  TAddressBook *roots = Open(data, std::move(ca));
  // New contacts for unknown addresses are made in this book; the last part of the test takes it
  // away again.
  data.DefaultBook = book;
  TAddressItem *one = AddContact(*book, u"Someone", u"P1@example.org");

  TAddrBookCertAdd r = AddCertToAddrItem(data, fCert1, false);
  EXPECT_TRUE(r.Stored);
  EXPECT_FALSE(r.AlreadyThere);
  EXPECT_EQ(book->Count(), 1);
  EXPECT_TRUE(one->HasCert());
  // The repeated call reports the certificate as present, and the contact still holds one copy.
  EXPECT_TRUE(AddCertToAddrItem(data, fCert1, false).AlreadyThere);
  EXPECT_EQ(LoadContactCerts(*one).size(), 1u);

  // An address no contact has makes a contact named after the certificate.
  EXPECT_TRUE(AddCertToAddrItem(data, fCert2, false).Stored);
  ASSERT_EQ(book->Count(), 2);
  TAddressItem *two = book->GetItem(1);
  EXPECT_EQ(two->Name(), u"Pellam Two");
  EXPECT_EQ(two->MainEmail(), u"p2@example.org");

  // A root goes to the trusted-root book and is trusted from there.
  EXPECT_TRUE(AddrBookTrustedRoots(data).empty());
  // The same certificate already sits on a contact in the ordinary book, yet it is stored here: a
  // copy there does not count as present among the roots.
  EXPECT_TRUE(AddCertToAddrItem(data, fCert2, true).Stored);
  EXPECT_EQ(roots->Count(), 1);
  ASSERT_EQ(AddrBookTrustedRoots(data).size(), 1u);
  EXPECT_EQ(X509_cmp(AddrBookTrustedRoots(data)[0]->Cert(), fCert2), 0);

  // Without a default book a stranger's certificate has nowhere to go.
  data.DefaultBook = nullptr;
  // Without -out, openssl prints the certificate to standard output, which PemCert then parses.
  // Its address belongs to no contact, so storing it would need a new one.
  X509 *stranger = PemCert(RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                    "-nodes", "-days", "30", "-subj", "/CN=Stranger/emailAddress=s@example.org",
                                    "-keyout", fPki.Path("s.key")}));
  ASSERT_TRUE(stranger);
  r = AddCertToAddrItem(data, stranger, false);
  X509_free(stranger);
  EXPECT_FALSE(r.Stored);
  EXPECT_FALSE(r.Error.empty());
}

}  // namespace

namespace {

// Hands out the same four bytes each time.
class TFixedRandom : public TRandAbstract {
public:
  // Repeats the pattern for any Count and always reports success. Four bytes give 0a1b2c3d, the
  // serial number expected in each name below.
  bool RandBytes(void *Buffer, std::size_t Count) override {
    static const unsigned char bytes[] = {0x0a, 0x1b, 0x2c, 0x3d};
    for (std::size_t i = 0; i < Count; ++i) static_cast<unsigned char *>(Buffer)[i] = bytes[i % 4];
    return true;
  }
};

// Joins the attributes with slashes in the order they come, using OpenSSL's short names, so that
// one string comparison checks the kinds, values and order together.
std::string NameText(const std::vector<TCertNameAttr> &Name) {
  std::string s;
  for (const TCertNameAttr &a : Name) s += std::string(s.empty() ? "" : "/") + OBJ_nid2sn(a.Nid) + "=" + Utf16ToUtf8(a.Value);
  return s;
}

// The common name falls back step by step: the display name when there is one, then the last name
// as in the whole card, then the first e-mail address.
TEST(CertNameForContact, EveryFilledFieldInOrderThenTheCommonNameAndASerialNumber) {
  TFixedRandom random;
  const struct {
    const char *Case;
    std::function<void(TAddressItem &)> Fill;
    std::string Name;
  } cases[] = {
      {"only e-mail addresses: the first is the common name",
       [](TAddressItem &E) {
         E.AddEmail(u"ann@example.org");
         E.AddEmail(u"ann@example.com");
       },
       "emailAddress=ann@example.org/emailAddress=ann@example.com/CN=ann@example.org/serialNumber=0a1b2c3d"},
      {"a whole card",
       [](TAddressItem &E) {
         E.SetIdxAttr(afield::FirstName, u"Ann");
         // The blanks around the name must be trimmed: the result has SN=Lee and CN=Lee. Likewise
         // "gb" below comes out as C=GB, and the country name in attribute 14 does not appear in
         // the result.
         E.SetIdxAttr(afield::LastName, u" Lee ");
         E.SetIdxAttr(0, u"1 High Street");
         E.SetIdxAttr(1, u"Leeds");
         E.SetIdxAttr(4, u"gb");
         E.SetIdxAttr(9, u"Lee & Co");
         E.SetIdxAttr(14, u"United Kingdom");
         E.SetIdxAttr(15, u"Director");
         E.SetSex(sexFemale);
         E.AddEmail(u"ann@example.org");
       },
       "unstructuredAddress=1 High Street/L=Leeds/C=GB/O=Lee & Co/title=Director/GN=Ann/SN=Lee/id-pda-gender=F/"
       "emailAddress=ann@example.org/CN=Lee/serialNumber=0a1b2c3d"},
      {"the display name comes first as the common name",
       [](TAddressItem &E) {
         // Setting just the display name also yields GN=Ann and SN=Lee, though neither field is
         // filled directly.
         E.SetName(u"Ann Lee");
         E.SetIdxAttr(16, u"Sales");
       },
       "OU=Sales/name=Ann Lee/GN=Ann/SN=Lee/CN=Ann Lee/serialNumber=0a1b2c3d"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TAddressItem e;
    c.Fill(e);
    EXPECT_EQ(NameText(CertNameForContact(e, &random)), c.Name);
  }
}

}  // namespace

namespace {

// Compares the returned flags for a signing certificate alone, beside an enciphering one of its
// own address, and beside one of another address. Just the second case drops from 7 to 3, so the
// bit of value 4 depends on the addresses matching.
TEST(CertRequestEncryptionKeyFlags, TheKeyIsOfferedWhenTheCertificateCannotEncipherAndTickedWhenNoneForItsAddressesCan) {
  TTempDir dir("request-flags");
  // A certificate made by openssl for Subject with the key usages.
  auto cert = [&](const std::string &Subject, const std::string &Usage) {
    auto w = std::make_unique<TCertWrapper>();
    w->SetCert(PemCert(RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                "-nodes", "-days", "30", "-subj", Subject, "-addext", "keyUsage=critical," + Usage,
                                "-keyout", dir.Path() + "/k.pem"})));
    // EXPECT and not ASSERT, since the lambda returns a value and a fatal assertion works in void
    // functions alone.
    EXPECT_TRUE(w->Cert()) << Subject;
    return w;
  };
  // The second subject differs from the first in common name and in the case of its address, so
  // the match must rest on the address, compared without regard to case.
  const std::string ann = "/CN=Ann/emailAddress=ann@example.org", annUpper = "/CN=Ann 2/emailAddress=ANN@example.org",
                    bob = "/CN=Bob/emailAddress=bob@example.org";
  const struct {
    const char *Case;
    std::string Others;  // subjects of enciphering certificates beside the signing one
    int Flags;
  } cases[] = {
      {"alone", "", 7},
      {"an enciphering certificate of the same address", annUpper, 3},
      {"an enciphering certificate of another address", bob, 7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    TCertWrapperList l;
    l.push_back(cert(ann, "digitalSignature"));
    if (!c.Others.empty()) l.push_back(cert(c.Others, "keyEncipherment"));
    EXPECT_EQ(CertRequestEncryptionKeyFlags(l, *l[0]), c.Flags);
  }
  // A certificate that may encipher itself needs no second key.
  TCertWrapperList l;
  l.push_back(cert(ann, "digitalSignature,keyEncipherment"));
  EXPECT_EQ(CertRequestEncryptionKeyFlags(l, *l[0]), 0);
}

}  // namespace

namespace {

// A certificate request is queued in the account's Outbox, on the disk
// before it counts as stored; one that the disk does not take is not.
class CertRequestOutboxTest : public AddrHistoryBaseTest {};

TEST_F(CertRequestOutboxTest, TheRequestIsQueuedInTheOutboxOnlyOnceItIsOnTheDisk) {
  if (!U->Outbox) U->FillStdFolders();
  ASSERT_NE(U->Outbox, nullptr);
  fFiles[U->Outbox] = Utf8ToUtf16(fDir + "outbox.EPB");
  int syncs = 0;
  // Returning 0 lets each file operation go ahead, so the hook merely counts the syncs.
  SetFileFaultHook([&](TFileFault Kind, const std::u16string &) {
    if (Kind == TFileFault::FileSync) ++syncs;
    return 0;
  });
  EXPECT_TRUE(StoreCertRequestInOutbox(*U, u"ca@example.test", "QUJD\nREVG\n"));
  SetFileFaultHook(nullptr);
  EXPECT_GT(syncs, 0) << "the Outbox was not committed";
  {
    // The inner scope closes this reader before the second request is stored in the same Outbox.
    TUnixMsgBase MB(U->Outbox);
    ASSERT_TRUE(MB.BeginRead());
    ASSERT_EQ(MB.Count(), 1);
    std::string payload;
    ASSERT_TRUE(MB.ReadMessage(0, payload));
    EXPECT_NE(payload.find("Content-Type: application/pkcs10"), std::string::npos) << payload;
    // The request text goes in with bare line feeds and must stand after the blank line of the
    // header with CR LF line ends.
    EXPECT_NE(payload.find("\r\n\r\nQUJD\r\nREVG\r\n"), std::string::npos) << payload;
    // Comparing the masked value with the whole mask demands both flags; a plain non-zero test
    // would pass with one.
    EXPECT_EQ(MB.GetMsgFlags(0) & (amflag::Read | amflag::RcptCfmd), amflag::Read | amflag::RcptCfmd);
    MB.EndRead();
  }
  // Now each sync fails with EIO, and the store must report false although the writing before it
  // may have worked.
  SetFileFaultHook([](TFileFault Kind, const std::u16string &) { return Kind == TFileFault::FileSync ? EIO : 0; });
  EXPECT_FALSE(StoreCertRequestInOutbox(*U, u"ca@example.test", "R0hJ\n"));
  SetFileFaultHook(nullptr);
}

}  // namespace
