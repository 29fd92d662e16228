// The certificate-authority books: made with the roots of the system's
// bundle that pass the filters, left alone at the current revision, brought
// up to it from an older one, and counted against an independent walk of the
// system's bundle with the openssl command.

#include "addrbook/ca_books.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "addrbook/addr_window_data.h"
#include "addrbook/addrbook_test_support.h"
#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/book_file.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

#include <openssl/x509.h>

namespace {

// 2100-01-01 00:00 UTC: the fixtures' short-lived root has expired, the others have not.
constexpr std::time_t kNow = 4102444800;

// SSL_CERT_FILE names the bundle while it lives (nullptr: the system's own).
class TBundle {
public:
  explicit TBundle(const char *File) {
    // The value is copied, because the pointer from getenv need not survive the setenv below. fHad
    // tells an unset variable from one set to an empty text, so the destructor can restore either
    // state.
    if (const char *old = std::getenv("SSL_CERT_FILE")) fOld = old, fHad = true;
    if (File)
      setenv("SSL_CERT_FILE", File, 1);
    else
      unsetenv("SSL_CERT_FILE");
  }
  ~TBundle() {
    if (fHad)
      setenv("SSL_CERT_FILE", fOld.c_str(), 1);
    else
      unsetenv("SSL_CERT_FILE");
  }

private:
  std::string fOld;
  bool fHad = false;
};

std::string Fixture(const char *Name) { return std::string(PELLAM_TESTDATA_DIR) + "/addrbook/ca/" + Name; }

class CABooksTest : public ::testing::Test {
protected:
  // The slash is needed: CheckCA puts the file name straight after the folder.
  std::u16string Folder() const { return Utf8ToUtf16(fTemp.Path() + "/"); }
  TAddressBook *Kind(TAddrWindowData &Data, int CA) {
    for (TAddressBook *B : Data.AddrBooks())
      if (B->fCA == CA) return B;
    return nullptr;
  }
  static std::vector<std::u16string> Names(TAddressBook &B) {
    std::vector<std::u16string> r;
    for (int n = 0; n < B.Count(); ++n) r.push_back(B.GetItem(n)->Name());
    // Sorted, so that the expected lists do not depend on the order in which the roots were added.
    std::sort(r.begin(), r.end());
    return r;
  }
  // The books of the folder as the next start opens them.
  void Reopen(TAddrWindowData &Data) {
    for (const char16_t *name : {u"RootCA.ABD", u"IntermCA.ABD"}) {
      auto b = std::make_unique<TAddressBook>();
      TBookFile::LoadFromFile(*b, Folder() + name);
      // CABook's search by file name compares this field, so a reopened book carries the same path
      // that CheckCA builds.
      b->fFileName = Folder() + name;
      Data.AddAddressBook(std::move(b));
    }
  }
  // Declared before fStore, which takes its path: members are built in this order and destroyed in
  // reverse, so the folder outlives the store.
  TTempDir fTemp{"ca-books"};
  TPlainBookStore fStore{fTemp.Path()};
};

TEST_F(CABooksTest, AFirstCheckMakesBothBooksWithTheRootsThatPassTheFilters) {
  TBundle bundle(Fixture("roots.pem").c_str());
  TAddrWindowData data;
  CheckCA(data, Folder(), false, kNow);
  TAddressBook *root = Kind(data, 1);
  TAddressBook *interm = Kind(data, 2);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(interm, nullptr);
  EXPECT_EQ(root->fName, u"Trusted Root CA");
  EXPECT_EQ(root->fCARev, kRootCARevision);
  EXPECT_EQ(interm->fName, u"Intermediate CA");
  EXPECT_EQ(root->fFileName, Folder() + u"RootCA.ABD");
  // Not the expired one, the 512-bit one or an excluded subject.
  EXPECT_EQ(Names(*root), (std::vector<std::u16string>{u"Pellam Test Root A", u"Pellam Test Root EC"}));

  // The books as the next start reads them from their files.
  TAddrWindowData next;
  Reopen(next);
  TAddressBook *stored = Kind(next, 1);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->fCARev, kRootCARevision);
  ASSERT_EQ(Names(*stored).size(), 2u);
  TAddressItem *a = nullptr;
  for (int n = 0; n < stored->Count(); ++n)
    if (stored->GetItem(n)->Name() == u"Pellam Test Root A") a = stored->GetItem(n);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->HasCert());
  EXPECT_NE(a->GetIdxAttr(30).find(u"CN = Pellam Test Root A"), std::u16string::npos) << Utf16ToUtf8(a->GetIdxAttr(30));
  EXPECT_EQ(a->GetIdxAttr(31), u"roots@example.test");
  // Field 32 is the text HeldIssuerSerials compares. It has to survive the save, or a root already
  // in the book would be added again at an upgrade.
  EXPECT_NE(a->GetIdxAttr(32).find(u" #1001"), std::u16string::npos) << Utf16ToUtf8(a->GetIdxAttr(32));
  EXPECT_FALSE(a->GetIdxAttr(34).empty());
  EXPECT_EQ(a->GetIdxAttr(9), u"Pellam Test Trust");
  EXPECT_EQ(a->GetIdxAttr(11), u"Passau");
  EXPECT_EQ(a->MainEmail(), u"roots@example.test");
}

// Three stages share one folder. The first fills the book from roots.pem; the second offers one
// root more to a book at revision 11 and expects no change; the third offers the same bundle to a
// book set back to 10 with one root deleted.
TEST_F(CABooksTest, ACurrentRootBookIsLeftAloneAndAnOlderOneGetsWhatItLacks) {
  {
    TBundle bundle(Fixture("roots.pem").c_str());
    TAddrWindowData data;
    CheckCA(data, Folder(), false, kNow);
  }
  // The first bundle object has ended by now, so this one saves the variable's outer value and not
  // the first fixture's path.
  TBundle bundle(Fixture("roots_and_b.pem").c_str());
  {
    TAddrWindowData data;
    Reopen(data);
    CheckCA(data, Folder(), false, kNow);
    EXPECT_EQ(Names(*Kind(data, 1)).size(), 2u) << "a book at the current revision is not touched";
    EXPECT_EQ(data.AddrBooks().size(), 2u);
    // The book at the revision before, and one of its roots deleted.
    TAddressBook &root = *Kind(data, 1);
    root.fCARev = kRootCARevision - 1;
    for (int n = 0; n < root.Count(); ++n)
      if (root.GetItem(n)->Name() == u"Pellam Test Root EC") root.Delete(root.GetItem(n));
    // Writes the lowered revision to the file, from which the next stage reads it.
    root.StoreControlInfo();
  }
  TAddrWindowData data;
  Reopen(data);
  // Without this check a revision still at 11 would make CheckCA skip the upgrade, and the failure
  // below would be hard to place.
  ASSERT_EQ(Kind(data, 1)->fCARev, kRootCARevision - 1);
  CheckCA(data, Folder(), false, kNow);
  // B is new, EC returns because no contact holds its field 32 text any more, and A is not doubled
  // because its contact still does.
  EXPECT_EQ(Names(*Kind(data, 1)),
            (std::vector<std::u16string>{u"Pellam Test Root A", u"Pellam Test Root B", u"Pellam Test Root EC"}));
  TAddrWindowData next;
  Reopen(next);
  EXPECT_EQ(Kind(next, 1)->fCARev, kRootCARevision);
  EXPECT_EQ(Names(*Kind(next, 1)).size(), 3u);
}

TEST_F(CABooksTest, ARootAnotherBookHoldsIsNotAddedAgain) {
  TBundle bundle(Fixture("roots.pem").c_str());
  TAddrWindowData data;
  auto own = std::make_unique<TAddressBook>();
  TAddressItem tmp;
  // The name differs from the certificate's, so the root can only be recognised by its issuer and
  // serial number.
  tmp.SetName(u"Kept by hand");
  std::ifstream in(Fixture("roots.pem"), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string pem = all.str();
  // Takes the first block of the bundle: 25 is the length of the END marker, which must be part of
  // the text.
  AddContactCertificates(tmp, pem.substr(0, pem.find("-----END CERTIFICATE-----") + 25), nullptr);
  own->Add(&tmp);
  data.AddAddressBook(std::move(own));
  CheckCA(data, Folder(), false, kNow);
  EXPECT_EQ(Names(*Kind(data, 1)), (std::vector<std::u16string>{u"Pellam Test Root EC"}));
}

// One certificate of the openssl command's text listing.
struct TListedCert {
  std::string NotAfter, Subject;
  bool Rsa = false;
  // Filled for other key kinds as well, so an EC key's 256 lands here too; the 1000-bit limit
  // therefore has to be tested together with Rsa.
  int Bits = 0;
};

std::vector<TListedCert> ListBundle(const std::string &Bundle) {
  std::string p7;
  // The bundle is wrapped as PKCS#7 first because "pkcs7 -print_certs" lists every certificate in
  // it, while "openssl x509" reads just the first. EXPECT is used since the ASSERT macros need a
  // function that returns void.
  EXPECT_TRUE(peer_tool::RunToolOk({"openssl", "crl2pkcs7", "-nocrl", "-certfile", Bundle}, p7));
  int code = -1;
  const std::string text = peer_tool::RunTool({"openssl", "pkcs7", "-print_certs", "-text", "-noout"}, p7, &code);
  EXPECT_EQ(code, 0);
  std::vector<TListedCert> r;
  std::istringstream lines(text);
  std::string line;
  // Holds line by reference, so each call looks at the line just read; a missing key gives an
  // empty text.
  auto after = [&line](const char *Key) {
    const std::size_t at = line.find(Key);
    return at == std::string::npos ? std::string() : line.substr(at + std::strlen(Key));
  };
  while (std::getline(lines, line)) {
    if (line.rfind("Certificate:", 0) == 0) r.emplace_back();
    // Lines ahead of the first certificate have no entry to go to, and back() on an empty vector
    // is undefined.
    if (r.empty()) continue;
    if (std::string v = after("Not After : "); !v.empty()) r.back().NotAfter = v;
    // The eight blanks tie the match to the certificate's own subject line.
    if (line.find("        Subject: ") == 0) r.back().Subject = after("Subject: ");
    if (line.find("Public Key Algorithm: rsaEncryption") != std::string::npos) r.back().Rsa = true;
    // From "2048 bit)" atoi reads 2048 and stops at the blank.
    if (std::string v = after("Public-Key: ("); !v.empty()) r.back().Bits = std::atoi(v.c_str());
  }
  return r;
}

// "Dec  7 22:35:29 2126 GMT" as Unix time.
std::time_t ListedTime(const std::string &Text) {
  static const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The >> operator skips runs of blanks, so the two blanks before a one-digit day do no harm.
  std::istringstream in(Text);
  std::string mon, clock;
  int day = 0, year = 0;
  in >> mon >> day >> clock >> year;
  std::tm t{};
  for (int m = 0; m < 12; ++m)
    if (mon == kMonths[m]) t.tm_mon = m;
  t.tm_mday = day;
  // tm counts years from 1900 and months from 0: 2126 becomes 226, and Dec becomes 11.
  t.tm_year = year - 1900;
  std::sscanf(clock.c_str(), "%d:%d:%d", &t.tm_hour, &t.tm_min, &t.tm_sec);
  // timegm takes the fields as UTC, as the listing's GMT asks; mktime would shift them by the
  // machine's time zone.
  return timegm(&t);
}

TEST_F(CABooksTest, TheRootBookHoldsAsManyRootsAsTheOpensslWalkOfTheSystemBundleKeeps) {
  // With the variable unset, the walk below and CheckCA both go by the system's own bundle.
  TBundle bundle(nullptr);
  const std::string file = X509_get_default_cert_file();
  ASSERT_TRUE(std::ifstream(file).good()) << file << ": the ca-certificates bundle is missing";
  // A fixed moment, so that the count does not depend on the day the test runs.
  constexpr std::time_t kThen = 1798761600;  // 2027-01-01
  int kept = 0;
  for (const TListedCert &c : ListBundle(file)) {
    if (ListedTime(c.NotAfter) < kThen) continue;
    if (c.Rsa && c.Bits < 1000) continue;
    bool excluded = false;
    for (const char *name : {"CN = Generic Root Trust CA", "CN = Microsoft Root Authority",
                             "CN = Microsoft Root Certificate Authority"})
      excluded = excluded || c.Subject.find(name) != std::string::npos;
    if (!excluded) ++kept;
  }
  // An empty or unreadable listing would otherwise let the comparison below pass as 0 against 0.
  ASSERT_GT(kept, 10);
  TAddrWindowData data;
  CheckCA(data, Folder(), false, kThen);
  TAddressBook *root = Kind(data, 1);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Count(), kept);
  for (int n = 0; n < root->Count(); ++n) {
    TAddressItem *I = root->GetItem(n);
    EXPECT_TRUE(I->HasCert()) << Utf16ToUtf8(I->Name());
    EXPECT_FALSE(I->GetIdxAttr(30).empty()) << Utf16ToUtf8(I->Name());
    EXPECT_FALSE(I->GetIdxAttr(32).empty()) << Utf16ToUtf8(I->Name());
  }
}

}  // namespace
