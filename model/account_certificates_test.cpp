/*
 * Checks an account's certificate lists against real store files, with openssl as an independent
 * maker and reader of PFX data. The fixture provides a PKI folder, an account A and a scripted
 * message box presenter that answers password questions and counts them. The tests plant good or
 * damaged files through the store cipher, drive the readers and writers, and compare the file kept
 * aside with the raw bytes taken beforehand. A local TAccountCertificates starts with empty lists
 * and flags and so reads from disk, while AccountCertificates(*A) is one shared object that keeps
 * its state through a test.
 */
#include "model/account_certificates.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config/damage_test_support.h"
#include "crypto/pki_test_support.h"
#include "foundation/lists.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"

namespace {

using namespace pki_test;

class AccountCertificatesTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    ASSERT_TRUE(Pki.Ok) << Pki.Log;
    SetMessageBoxPresenter(Boxes);
    A = Add(u"A");
    // The tests plant files here before the code under test has had a reason to make the folder.
    ForceDirectoriesLogged(Utf8ToUtf16(Home("A")));
  }
  void TearDown() override {
    // Taken out before the base class tears down, so the scripted answers cannot reach a later
    // test.
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  static bool Exists(const std::string &P) {
    struct stat st;
    // lstat looks at the name itself, so a link whose target is missing still counts as existing.
    return ::lstat(P.c_str(), &st) == 0;
  }
  // Stores plain bytes as an account file through the store cipher.
  static void Store(const std::string &Path, const std::string &Data) {
    TMemoryStream ms(Data);
    SaveStreamToStoreFile(Utf8ToUtf16(Path), ms);
  }
  static std::string Deciphered(const std::string &Path) {
    TMemoryStream ms;
    // A failed load marks the test as failed but does not stop it; the caller then compares
    // whatever the stream holds.
    EXPECT_TRUE(LoadStoreFileToStream(Utf8ToUtf16(Path), ms));
    return ms.DataString();
  }
  std::string Pfx() { return Home("A") + "/ACCOUNT.EFX"; }
  std::unique_ptr<TCertWrapper> SecondWrapper() {
    // The key is turned into unencrypted PKCS#8 DER because FromDer is given the raw key bytes and
    // no password.
    RunTool({"openssl", "pkcs8", "-topk8", "-nocrypt", "-outform", "DER", "-in", Pki.Path("key2.pem"), "-out",
             Pki.Path("key2.der")});
    const std::string cert = Pki.CertDer("cert2.pem"), key = ReadFile(Pki.Path("key2.der"));
    // The source is the shared object's, not that of a local TAccountCertificates, so it is still
    // there when a local object that was given this wrapper is destroyed.
    return TCertWrapper::FromDer(std::vector<std::uint8_t>(cert.begin(), cert.end()),
                                 TSecretBytes(key.begin(), key.end()), AccountCertificates(*A).CertWrapperSourceTemplate());
  }
  // The certificate subjects openssl reads from a deciphered PFX file.
  std::string OpensslSubjects(const std::string &Plain, const std::string &Password) {
    WriteFile(Pki.Path("plain.p12"), Plain);
    int rc = 0;
    // With -nodes the private key comes out unencrypted, so the callers can find it as a "PRIVATE
    // KEY" block.
    std::string out = RunTool({"openssl", "pkcs12", "-info", "-nodes", "-passin", "pass:" + Password, "-in",
                               Pki.Path("plain.p12"), "-out", Pki.Path("plain.pem")},
                              &rc);
    EXPECT_EQ(rc, 0) << out;
    return ReadFile(Pki.Path("plain.pem"));
  }

  TPkiFolder Pki;
  // Answers is set by each test before a password is needed; an empty one stands for a user who
  // gives none. Asked counts the questions, which shows whether a file was opened again.
  std::shared_ptr<TPasswordBoxes> Boxes = std::make_shared<TPasswordBoxes>();
  TUser *A = nullptr;
};

TEST_F(AccountCertificatesTest, PfxMadeByOpensslLoadsAndTheRewrittenFileIsReadByOpenssl) {
  ASSERT_EQ(Pki.Export("in.p12", "-passout pass:s3cret").empty(), false);
  Store(Pfx(), ReadFile(Pki.Path("in.p12")));
  Boxes->Answers = {"s3cret"};
  auto &certs = AccountCertificates(*A);
  TCertWrapperList *list = certs.CertWrappers();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(certs.CertWrappers(), list);  // read once
  EXPECT_EQ(Boxes->Asked, 1);
  EXPECT_EQ(certs.CertWrapperSourceTemplate()->FUser, A);

  certs.RewriteCertWrappers();
  // Still one question: the rewrite takes the password that the certificate source learned during
  // the read.
  EXPECT_EQ(Boxes->Asked, 1);
  // On disk the file is enciphered; its plain form is a PFX that openssl reads.
  int rc = 0;
  RunTool({"openssl", "pkcs12", "-info", "-nodes", "-passin", "pass:s3cret", "-in", Pfx()}, &rc);
  // openssl must fail on the raw file; a success would mean that the PFX lies on disk without the
  // store cipher.
  EXPECT_NE(rc, 0);
  const std::string dump = OpensslSubjects(Deciphered(Pfx()), "s3cret");
  EXPECT_EQ(PemBlocks(dump, "CERTIFICATE").size(), 2u);
  // An assertion, not an expectation, because the next line indexes the first block.
  ASSERT_EQ(PemBlocks(dump, "PRIVATE KEY").size(), 1u);
  WriteFile(Pki.Path("k.pem"), PemBlocks(dump, "PRIVATE KEY")[0]);
  // The public halves are compared since the same private key may be encoded differently after the
  // round trip.
  EXPECT_EQ(Pki.PublicKeyOfKey(Pki.Path("k.pem")), Pki.PublicKeyOfKey(Pki.Path("key1.pem")));
}

// Three causes of a failed read go through the same steps: the failure is remembered, the rewrite
// keeps the old file byte for byte, and the new file holds only the certificate added afterwards.
TEST_F(AccountCertificatesTest, AfterAFailedReadTheUnreadableFileIsKeptBesideTheNewOne) {
  ASSERT_EQ(Pki.Export("in.p12", "-passout pass:s3cret").empty(), false);
  struct {
    const char *Name;
    std::function<void()> Prepare;
    std::vector<std::string> Answers;
  } cases[] = {
      {"password not given", [&] { Store(Pfx(), ReadFile(Pki.Path("in.p12"))); }, {}},
      {"damaged data", [&] { Store(Pfx(), std::string(500, '\x42')); }, {}},
      {"another store key",
       [&] {
         Store(Pfx(), ReadFile(Pki.Path("in.p12")));
         // The password given in this case is the right one, so the failure can only come from the
         // store key.
         DamageStoreFile(Pfx(), TFileDamage::AnotherKey, kKey);
       },
       {"s3cret"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The pattern also removes the ".damaged" copy of the previous case, which would otherwise be
    // mistaken for this one's.
    std::system(("rm -f '" + Home("A") + "'/ACCOUNT.EFX*").c_str());
    c.Prepare();
    // Raw bytes are taken because the file must be kept as it lies on disk, even where it cannot
    // be deciphered.
    const std::string before = ReadRawFile(Pfx());
    // A new object for each case, so no flag or learned password is carried over from the one
    // before.
    TAccountCertificates certs(*A);
    Boxes->Answers = c.Answers;
    Boxes->Asked = 0;
    EXPECT_EQ(certs.CertWrappers(), nullptr);
    // The number of questions is not fixed across the cases; what matters is that the second call
    // adds none.
    const int asked = Boxes->Asked;
    EXPECT_EQ(certs.CertWrappers(), nullptr);  // not read again
    EXPECT_EQ(Boxes->Asked, asked);
    EXPECT_TRUE(certs.CertWrapperReadFailed());

    certs.AddCertWrapper(SecondWrapper());
    Boxes->Answers = {"n3w"};
    certs.RewriteCertWrappers();
    EXPECT_FALSE(certs.CertWrapperReadFailed());
    ASSERT_TRUE(Exists(Pfx() + ".damaged"));
    EXPECT_EQ(ReadRawFile(Pfx() + ".damaged"), before);
    const std::string dump = OpensslSubjects(Deciphered(Pfx()), "n3w");
    // One certificate, although in.p12 holds two: nothing of the unreadable file is merged into
    // the new one.
    EXPECT_EQ(PemBlocks(dump, "CERTIFICATE").size(), 1u);
    EXPECT_NE(dump.find("Pellam Two"), std::string::npos);
    EXPECT_NE(ReadExLogText(ExLog()).find("ACCOUNT.EFX.damaged"), std::string::npos);
  }
}

// A missing file gives null as a damaged one does, but without the unreadable mark, so the rewrite
// has nothing to keep aside.
TEST_F(AccountCertificatesTest, MissingPfxIsNoDamage) {
  auto &certs = AccountCertificates(*A);
  EXPECT_EQ(certs.CertWrappers(), nullptr);
  certs.AddCertWrapper(SecondWrapper());
  Boxes->Answers = {"n3w"};
  certs.RewriteCertWrappers();
  EXPECT_FALSE(Exists(Pfx() + ".damaged"));
  // Drops the list so that the next call has to read the new file. With no scripted answer left,
  // only the password held by the source can open it.
  certs.PurgeCertWrappers();
  Boxes->Answers = {};
  ASSERT_NE(certs.CertWrappers(), nullptr);  // the known password opens it
  EXPECT_EQ(certs.CertWrappers()->size(), 1u);
}

// ACCOUNT.SCC records.
std::string SccRecord(std::uint32_t Kind, const std::string &Body, std::int64_t SizeDelta = 0) {
  TMemoryStream ms;
  WriteVarUInt(ms, Kind);
  // SizeDelta makes the size field lie while the body stays whole: a body of 50 bytes with 40
  // claims 90, with -2 it claims 48.
  WriteVarUInt(ms, static_cast<std::uint32_t>(static_cast<std::int64_t>(Body.size()) + SizeDelta));
  ms.WriteString(Body);
  return ms.DataString();
}

std::string Choice(const std::u16string &Mail, std::uint8_t Sign) {
  TSCEmailCrAPI c;
  c.EMail = Mail;
  c.Sign = Sign;
  c.SerialData = std::string("\x01\x02", 2);
  // The length is given because the data contains a zero byte, at which a plain literal would be
  // cut off.
  c.IssuerData = std::string("\x30\x00", 2);
  TMemoryStream ms;
  c.Store(ms);
  return ms.DataString();
}

// Covers both ways to end well and each kind of damage. "xyz" leaves three bytes unused by the
// choice, 40 reaches beyond the data, and -2 takes away the choice's last two bytes. The row with
// 40 has no end record, so the claimed size is larger than all that is left.
TEST_F(AccountCertificatesTest, SccRecordsStopAtTheFirstDamagedOne) {
  const std::string a = Choice(u"a@example.org", 1), b = Choice(u"b@example.org", 0), c = Choice(u"c@example.org", 1);
  const std::string end = SccRecord(0, "");
  struct {
    const char *Name;
    std::string Data;
    std::size_t Count;
    bool Damaged;
  } cases[] = {
      {"two and the end", SccRecord(1, a) + SccRecord(1, b) + end, 2, false},
      {"no end record", SccRecord(1, a) + SccRecord(1, b), 2, false},
      {"third claims more than it uses", SccRecord(1, a) + SccRecord(1, b) + SccRecord(1, c + "xyz", 0) + end, 2, true},
      {"third claims more than there is", SccRecord(1, a) + SccRecord(1, b) + SccRecord(1, c, 40), 2, true},
      {"third claims less than it uses", SccRecord(1, a) + SccRecord(1, b) + SccRecord(1, c, -2) + end, 2, true},
      {"unknown kind", SccRecord(1, a) + SccRecord(7, b) + end, 1, true},
      {"end with a size", SccRecord(1, a) + SccRecord(0, "x"), 1, true},
      {"records after the end", SccRecord(1, a) + end + SccRecord(1, b), 1, false},
      {"empty", "", 0, false},
  };
  for (const auto &k : cases) {
    TMemoryStream ms(k.Data);
    bool damaged = false;
    EXPECT_EQ(ParseSCEmailsCrAPI(ms, damaged).size(), k.Count) << k.Name;
    EXPECT_EQ(damaged, k.Damaged) << k.Name;
  }
}

TEST_F(AccountCertificatesTest, SccWithADamagedThirdRecordGivesTwoAndIsKeptAsideBeforeTheRewrite) {
  const std::string scc = Home("A") + "/ACCOUNT.ECC";
  // The three bytes "pad" are counted in the third record's size but not used by its choice, so
  // reading stops after two.
  Store(scc, SccRecord(1, Choice(u"a@example.org", 1)) + SccRecord(1, Choice(u"b@example.org", 0)) +
                 SccRecord(1, Choice(u"c@example.org", 1) + "pad") + SccRecord(0, ""));
  const std::string before = ReadRawFile(scc);
  {
    TAccountCertificates certs(*A);
    TSCEmailCrAPIList *list = certs.SCEmailsCrAPI();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1]->EMail, u"b@example.org");
    EXPECT_EQ((*list)[1]->Sign, 0);
    // Two usable choices count as a read that succeeded, so the next object may open the file
    // again.
    EXPECT_FALSE(TAccountSettings(*A).GetSCEmailsCrAPIReadFailed());
    auto more = std::make_unique<TSCEmailCrAPI>();
    more->EMail = u"d@example.org";
    // This choice is never written: it is lost with the local object at the end of the block.
    certs.AddSCEmailCrAPI(std::move(more));
    EXPECT_TRUE(A->GetChanges(uchSCEmailCrAPI));
  }
  // The account's store step writes them.
  AccountCertificates(*A).AddSCEmailCrAPI(std::make_unique<TSCEmailCrAPI>());
  ModelStartupServices().StoreCertificateChoices(*A);
  EXPECT_FALSE(A->GetChanges(uchSCEmailCrAPI));
  ASSERT_TRUE(Exists(scc + ".damaged"));
  EXPECT_EQ(ReadRawFile(scc + ".damaged"), before);
  TAccountCertificates again(*A);
  ASSERT_NE(again.SCEmailsCrAPI(), nullptr);
  EXPECT_EQ(again.SCEmailsCrAPI()->size(), 3u);
}

TEST_F(AccountCertificatesTest, SccIsNotReadWhileItsFailureIsStoredAndKeptAsideWhenReplaced) {
  const std::string scc = Home("A") + "/ACCOUNT.ECC";
  Store(scc, SccRecord(1, Choice(u"a@example.org", 1)) + SccRecord(0, ""));
  // The file itself is good, so the null below can only come from the stored failure.
  TAccountSettings(*A).SetSCEmailsCrAPIReadFailed(true);
  TAccountCertificates certs(*A);
  EXPECT_EQ(certs.SCEmailsCrAPI(), nullptr);
  // No list could be read, so one is made for this choice. The rewrite then replaces a file that
  // nobody has looked into, which is why it must be kept aside.
  certs.AddSCEmailCrAPI(std::make_unique<TSCEmailCrAPI>());
  certs.RewriteSCEmailsCrAPI();
  EXPECT_TRUE(Exists(scc + ".damaged"));
  EXPECT_FALSE(TAccountSettings(*A).GetSCEmailsCrAPIReadFailed());

  // A missing file is an empty list.
  TUser *B = Add(u"B");
  TAccountCertificates other(*B);
  ASSERT_NE(other.SCEmailsCrAPI(), nullptr);
  EXPECT_TRUE(other.SCEmailsCrAPI()->empty());
  EXPECT_FALSE(TAccountSettings(*B).GetSCEmailsCrAPIReadFailed());
}

std::unique_ptr<TEmailCertAssociation> Association(const std::u16string &Mail) {
  auto a = std::make_unique<TEmailCertAssociation>();
  a->EMail = Mail;
  a->Sign = true;
  a->IssuerDer = {0x30, 0x00};
  a->SerialData = {0x07};
  return a;
}

TEST_F(AccountCertificatesTest, EmptyAssociationFileGivesNilUntilACommitWritesIt) {
  const std::string sce = Home("A") + "/ACCOUNT.ECE";
  Store(sce, "");
  TAccountCertificates certs(*A);
  EXPECT_EQ(certs.EmailCertAssociations(), nullptr);
  // A good file appearing later is not read while the failure is remembered.
  TEmailCertAssociationList one;
  one.push_back(Association(u"x@example.org"));
  TMemoryStream good;
  SaveEmailCertAssociations(good, one);
  Store(sce, good.DataString());
  EXPECT_EQ(certs.EmailCertAssociations(), nullptr);

  certs.AddEmailCertAssociationToQueue(Association(u"q1@example.org"));
  certs.RollbackEmailCertAssociationQueue();
  // The rollback has dropped the queue, so the commit returns before it reads or writes; the file
  // still holds what was stored above.
  certs.CommitEmailCertAssociationQueue();  // nothing queued: nothing written
  EXPECT_EQ(Deciphered(sce), good.DataString());

  certs.AddEmailCertAssociationToQueue(Association(u"q1@example.org"));
  certs.AddEmailCertAssociationToQueue(Association(u"q2@example.org"));
  certs.CommitEmailCertAssociationQueue();
  ASSERT_NE(certs.EmailCertAssociations(), nullptr);
  EXPECT_EQ(certs.EmailCertAssociations()->size(), 2u);
  TAccountCertificates again(*A);
  ASSERT_NE(again.EmailCertAssociations(), nullptr);
  ASSERT_EQ(again.EmailCertAssociations()->size(), 2u);
  EXPECT_EQ((*again.EmailCertAssociations())[1]->EMail, u"q2@example.org");
}

// The damage is noticed while reading, and the commit alone then keeps the file aside; no other
// call is needed in between.
TEST_F(AccountCertificatesTest, DamagedAssociationFileIsKeptAsideByTheCommit) {
  const std::string sce = Home("A") + "/ACCOUNT.ECE";
  Store(sce, "not DER at all");
  const std::string before = ReadRawFile(sce);
  TAccountCertificates certs(*A);
  EXPECT_EQ(certs.EmailCertAssociations(), nullptr);
  EXPECT_FALSE(Boxes->Shown.empty());  // the user hears of it
  certs.AddEmailCertAssociationToQueue(Association(u"q@example.org"));
  certs.CommitEmailCertAssociationQueue();
  EXPECT_EQ(ReadRawFile(sce + ".damaged"), before);
  TAccountCertificates again(*A);
  ASSERT_NE(again.EmailCertAssociations(), nullptr);
  EXPECT_EQ(again.EmailCertAssociations()->size(), 1u);
}

}  // namespace
