// The message crypto interface against openssl cms: enveloping to RSA and
// P-256 certificates of a test CA, opening what openssl cms envelops, the
// de-enveloping state machine's steps and its failures.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cctype>
#include <fstream>

#include "crypto/cms_compressed.h"
#include "crypto/cms_test_support.h"
#include "crypto/msg_crypto_interface.h"
#include "crypto/smime_cert_services.h"
#include "tests/support/peer_tool.h"

using namespace cms_test;

namespace {

// The line ends are CRLF and the tests compare byte for byte, so a conversion of line ends
// anywhere on the way would show.
const std::string kContent = "Content-Type: text/plain\r\n\r\nA message to the recipients.\r\n";

// Cert() hands out a reference that the caller frees, so it is released once the recipient object
// has been built from it.
std::unique_ptr<TRecipientCertList> Recipients(const std::vector<std::string> &Names) {
  auto l = std::make_unique<TRecipientCertList>();
  for (const auto &n : Names) {
    X509 *x = SharedCA().Cert(n);
    l->push_back(std::make_unique<TX509RecipientCert>(x));
    X509_free(x);
  }
  return l;
}

// Envelops Content with the interface; the DER ContentInfo, or empty.
std::string Envelop(const std::vector<std::string> &Names, int Alg, const std::string &Content = kContent,
                    const std::string &Type = "") {
  // The checks here are EXPECT because gtest's ASSERT cannot be used in a function that returns a
  // value. After a failure the empty string makes the caller's comparison fail as well.
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  EXPECT_EQ(i->SetRecipientCerts(Recipients(Names)), mcrSuccess);
  TMemoryStream in(Content), out;
  const int rc = i->EncryptMessage(in, out, 0, Alg, Type, 0);
  EXPECT_EQ(rc, mcrSuccess) << GetCryptoErrorText(*i).size();
  return rc == mcrSuccess ? out.DataString() : std::string();
}

// Opens a DER ContentInfo with the key of NAME through the steps the S/MIME
// decoder takes: 7, QueryRecipients, SetKeyData, then the content.
int Open(const std::string &Der, const std::string &Name, std::string &Out) {
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(Der), out;
  int rc = i->DecryptMessage(in, out);
  // Anything but the request for a key, such as an error or content that needs none, is the final
  // result, and Out stays as it was.
  if (rc != mcrKeyDataNeeded) return rc;
  TRecipientQuery q;
  EXPECT_EQ(i->QueryRecipients(q), mcrSuccess);
  TCertWrapperList mine;
  mine.push_back(SharedCA().Wrapper(Name));
  TSmimeAccountCerts account{&mine, nullptr};
  int index = -1;
  TCertWrapper *w = FindRecipientKeyWrapper(q, account, index);
  // -1 tells the test that none of the account's keys fits a recipient.
  if (!w) return -1;
  const TSecretBytes key = w->KeyDer();
  // index is a position in the query's parallel lists; SessionKeys turns it into the number of the
  // recipient info in the envelope.
  EXPECT_EQ(i->SetKeyData(q.SessionKeys[static_cast<std::size_t>(index)], key.data(), key.size(), w->Cert(),
                          kpaPlainPkcs8),
            mcrSuccess);
  // The stream was read to its end by the first call; the second goes on with the content the
  // machine has kept.
  rc = i->DecryptMessage(in, out);
  // Set after a failure too, so a test can check that no content came out.
  Out = out.DataString();
  return rc;
}

// The other half of the comparison: openssl opens what the interface has enveloped. The legacy
// provider is needed for RC2, and naming one provider stops OpenSSL from loading the default one
// by itself, so both are named.
std::string OpensslDecrypt(const std::string &Der, const std::string &Name) {
  const std::string file = SharedCA().Path("in-" + Name + ".der"), plain = SharedCA().Path("out-" + Name);
  WriteFile(file, Der);
  int rc = 0;
  const std::string log = RunTool({"openssl", "cms", "-decrypt", "-provider", "legacy", "-provider", "default", "-binary", "-inform", "DER", "-in", file, "-recip",
                                   SharedCA().Path(Name + ".pem"), "-inkey", SharedCA().Path(Name + ".key"), "-out",
                                   plain},
                                  &rc);
  EXPECT_EQ(rc, 0) << log;
  return ReadFile(plain);
}

// The input and output files have fixed names and are overwritten by each call, so the result is
// read back before the next one.
std::string OpensslEncrypt(const std::string &Content, const std::string &CipherOption,
                           const std::vector<std::string> &Names) {
  const std::string in = SharedCA().Path("plain.txt"), out = SharedCA().Path("openssl.der");
  WriteFile(in, Content);
  std::vector<std::string> args = {"openssl", "cms", "-encrypt", "-provider", "legacy", "-provider", "default",
                                   "-binary", CipherOption, "-outform", "DER",
                                   "-in", in, "-out", out};
  // openssl cms takes the recipients' certificates as the last arguments, after all options.
  for (const auto &n : Names) args.push_back(SharedCA().Path(n + ".pem"));
  int rc = 0;
  const std::string log = RunTool(args, &rc);
  EXPECT_EQ(rc, 0) << log;
  return ReadFile(out);
}

// A failed assertion in SetUp keeps the test body from running, so a CA that could not be made
// shows up with its log and not as many unrelated failures.
class CmsEnveloping : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log; }
};

}  // namespace

TEST_F(CmsEnveloping, EnvelopedContentDecryptsWithOpensslForEveryCipher) {
  // Each cipher is tried with the RSA recipient. The EC recipients below use AES only.
  for (int alg : {int(smeRC2), int(smeDES3), int(smeAES128), int(smeAES256)}) {
    SCOPED_TRACE(alg);
    EXPECT_EQ(OpensslDecrypt(Envelop({"rsa"}, alg), "rsa"), kContent);
  }
  EXPECT_EQ(OpensslDecrypt(Envelop({"ec"}, smeAES256), "ec"), kContent);
  EXPECT_EQ(OpensslDecrypt(Envelop({"ec384"}, smeAES128), "ec384"), kContent);
}

TEST_F(CmsEnveloping, OpensslEnvelopedContentOpensThroughDecryptMessage) {
  // The opposite direction to the test above: openssl envelops and DecryptMessage opens. Each row
  // pairs a cipher option with the one recipient whose key is then used.
  const struct {
    const char *Option;
    const char *Recipient;
  } cases[] = {{"-aes256", "rsa"},      {"-des3", "rsa"},        {"-rc2", "rsa"},
               {"-aes256", "ec"},       {"-aes128", "ec"},       {"-aes256", "ec384"},
               // AuthEnvelopedData: AES-GCM with its tag.
               {"-aes-128-gcm", "rsa"}, {"-aes-256-gcm", "rsa"}, {"-aes-256-gcm", "ec"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Option) + " " + c.Recipient);
    std::string out;
    EXPECT_EQ(Open(OpensslEncrypt(kContent, c.Option, {c.Recipient}), c.Recipient, out), mcrSuccess);
    EXPECT_EQ(out, kContent);
  }
}

TEST_F(CmsEnveloping, AGcmEnvelopeWithAWrongTagOrAnUnknownContentTypeIsAnErrorWithoutContent) {
  std::string gcm = OpensslEncrypt(kContent, "-aes-256-gcm", {"rsa"});
  // Changing the last byte needs a string that is not empty, and anything of 16 bytes or less
  // could not even hold the tag.
  ASSERT_GT(gcm.size(), 16u);
  gcm.back() = static_cast<char>(gcm.back() ^ 1);  // the last byte of the tag
  // The start value shows that Open got as far as the second DecryptMessage: an early return would
  // leave it, while an empty string means the call ran and wrote nothing.
  std::string out = "unchanged";
  EXPECT_EQ(Open(gcm, "rsa", out), mcrError);
  EXPECT_EQ(out, "");
  // DigestedData is no content of a message: an error, not a nested object.
  WriteFile(SharedCA().Path("plain.txt"), kContent);
  int rc = 0;
  RunTool({"openssl", "cms", "-digest_create", "-binary", "-outform", "DER", "-in", SharedCA().Path("plain.txt"),
           "-out", SharedCA().Path("digested.der")},
          &rc);
  ASSERT_EQ(rc, 0);
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(ReadFile(SharedCA().Path("digested.der"))), sink;
  EXPECT_EQ(i->DecryptMessage(in, sink), mcrError);
  // The type is refused before anything reaches the output stream.
  EXPECT_EQ(sink.GetSize(), 0);
}

TEST_F(CmsEnveloping, Aes256BecomesGcmOnlyWhenEveryRecipientListsItAmongItsCapabilities) {
  // A recipient whose certificate lists AES-256-GCM (2.16.840.1.101.3.4.1.46) among its S/MIME capabilities.
  if (!std::ifstream(SharedCA().Path("gcm.pem")))
    SharedCA().Issue("gcm", std::string(PELLAM_TESTDATA_DIR) + "/cms/rsa.key",
                     "/CN=GCM Reader/emailAddress=gcm@example.org", "05",
                     "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection\n"
                     "1.2.840.113549.1.9.15=DER:30:0D:30:0B:06:09:60:86:48:01:65:03:04:01:2E\n");
  // Issue reports through Ok, so it is tested again after the extra certificate.
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  struct Case {
    std::vector<std::string> Recipients;
    int Alg;
    std::string Cipher;  // as openssl prints the content encryption algorithm
  } cases[] = {
      {{"gcm"}, smeAES256, "aes-256-gcm"},
      {{"gcm", "rsa"}, smeAES256, "aes-256-cbc"},  // the RSA recipient does not say it reads GCM
      {{"gcm"}, smeAES128, "aes-128-cbc"},         // another cipher chosen stays
  };
  for (const auto &c : cases) {
    // Two cases expect a CBC cipher, so the trace names the one with two recipients by its number
    // of recipients.
    SCOPED_TRACE(c.Recipients.size() == 1 ? c.Cipher : "two recipients");
    const std::string der = Envelop(c.Recipients, c.Alg);
    WriteFile(SharedCA().Path("caps.der"), der);
    const std::string dump =
        RunTool({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", SharedCA().Path("caps.der")});
    // The search starts at this heading because the dump also prints the algorithms of the
    // recipient infos, which come earlier.
    const std::size_t algorithm = dump.find("contentEncryptionAlgorithm:");
    ASSERT_NE(algorithm, std::string::npos) << dump;
    // Both searches must stop at the same place, so the first algorithm after the heading has to
    // be the expected one. The space after the name keeps a longer name from matching.
    EXPECT_EQ(dump.find("algorithm: " + c.Cipher + " ", algorithm), dump.find("algorithm: ", algorithm)) << dump;
    // GCM has to come in an AuthEnvelopedData and CBC must not, so the two sides are compared as
    // truth values.
    EXPECT_EQ(dump.find("authEnvelopedData") != std::string::npos, c.Cipher == "aes-256-gcm");
    // openssl opens it, and so do we.
    EXPECT_EQ(OpensslDecrypt(der, c.Recipients.front()), kContent);
    std::string out;
    EXPECT_EQ(Open(der, c.Recipients.front(), out), mcrSuccess);
    EXPECT_EQ(out, kContent);
  }
}

TEST_F(CmsEnveloping, RsaAndEcRecipientsGiveTwoRecipientInfosInOrder) {
  const std::string der = Envelop({"rsa", "ec"}, smeAES256);
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(der), out;
  ASSERT_EQ(i->DecryptMessage(in, out), mcrKeyDataNeeded);
  TRecipientQuery q;
  ASSERT_EQ(i->QueryRecipients(q), mcrSuccess);
  // The numbers follow the order in which the recipients were given: 0 for rsa, 1 for ec.
  ASSERT_EQ(q.SessionKeys, (std::vector<int>{0, 1}));
  X509 *rsa = SharedCA().Cert("rsa"), *ec = SharedCA().Cert("ec");
  // Issuers and SNs run parallel to SessionKeys, so entry 0 must describe the RSA certificate and
  // entry 1 the EC one.
  EXPECT_TRUE(TX509RecipientCert(rsa).MatchIssuerSerial(q.Issuers[0], q.SNs[0]));
  EXPECT_TRUE(TX509RecipientCert(ec).MatchIssuerSerial(q.Issuers[1], q.SNs[1]));
  X509_free(rsa), X509_free(ec);
  // openssl sees a key transport and a key agreement recipient, and each opens it.
  WriteFile(SharedCA().Path("two.der"), der);
  const std::string dump = RunTool({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", SharedCA().Path("two.der")});
  const auto ktri = dump.find("d.ktri"), kari = dump.find("d.kari");
  ASSERT_NE(ktri, std::string::npos);
  ASSERT_NE(kari, std::string::npos);
  // The order in the encoded message is checked as well, not just the order our own query reports.
  EXPECT_LT(ktri, kari);
  EXPECT_EQ(OpensslDecrypt(der, "rsa"), kContent);
  EXPECT_EQ(OpensslDecrypt(der, "ec"), kContent);
}

TEST_F(CmsEnveloping, SixteenBytesWithAesBecomeThirtyTwoBytesOfCiphertext) {
  // 16 bytes fill one AES block exactly, and the padding then adds a whole block: 16 + 16 = 32.
  const std::string der = Envelop({"rsa"}, smeAES128, std::string(16, 'x'));
  WriteFile(SharedCA().Path("sixteen.der"), der);
  const std::string dump =
      RunTool({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", SharedCA().Path("sixteen.der")});
  // openssl prints the encrypted content as rows of hexadecimal bytes after "encryptedContent:".
  std::size_t at = dump.find("encryptedContent:");
  ASSERT_NE(at, std::string::npos) << dump;
  int bytes = 0;
  // Begins on the line after the heading and takes one row of the dump per turn.
  for (at = dump.find('\n', at) + 1; at < dump.size();) {
    const std::size_t end = dump.find('\n', at);
    const std::string line = dump.substr(at, end - at);
    const std::size_t dash = line.find(" - ");
    // A line without the separator is no longer part of the dump and ends the count.
    if (dash == std::string::npos) break;
    // A full row shows 16 bytes as 32 digits with 15 separators between them, 47 characters.
    // Cutting there keeps the text column from being counted.
    const std::string hex = line.substr(dash + 3, 47);
    // Counts pairs of hexadecimal digits that no third digit follows. After a hit the extra step
    // skips the second digit, so that 3f counts once.
    for (std::size_t i = 0; i + 1 < hex.size(); ++i)
      if (std::isxdigit(static_cast<unsigned char>(hex[i])) && std::isxdigit(static_cast<unsigned char>(hex[i + 1])) &&
          (i + 2 == hex.size() || !std::isxdigit(static_cast<unsigned char>(hex[i + 2]))))
        ++bytes, ++i;
    at = end + 1;
  }
  EXPECT_EQ(bytes, 32) << dump;
}

TEST_F(CmsEnveloping, RecipientKeyTooSmallForTheSessionKeyIsReportedWithItsIssuerAndSerial) {
  // A 256-bit RSA key cannot carry a 32-byte session key under PKCS #1 v1.5.
  X509 *x = SharedCA().SmallKeyCert("small@example.org", 0x77);
  // 256 bits are 32 bytes, and the padding takes at least 11 of them, which leaves 21 for a
  // session key of 32.
  ASSERT_NE(x, nullptr);
  // A usable recipient comes first, so the test also shows that one bad recipient stops the whole
  // message.
  auto list = Recipients({"rsa"});
  list->push_back(std::make_unique<TX509RecipientCert>(x));
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  ASSERT_EQ(i->SetRecipientCerts(std::move(list)), mcrSuccess);
  TMemoryStream in(kContent), out;
  EXPECT_EQ(i->EncryptMessage(in, out, 0, smeAES256, "", 0), mcrError);
  TErrorType type;
  int code = 0;
  ASSERT_EQ(i->GetError(type, code), mcrSuccess);
  EXPECT_EQ(code, ceKeyTooSmall);
  TRecipientQuery query;
  ASSERT_EQ(i->QueryRecipients(query), mcrSuccess);
  TX509RecipientCert failed(x);
  // Exactly one entry is expected: the RSA recipient that works must not be listed among the
  // failures.
  EXPECT_EQ(query.Issuers, std::vector<std::vector<std::uint8_t>>{failed.IssuerDer()});
  EXPECT_EQ(query.SNs, std::vector<std::vector<std::uint8_t>>{failed.SerialData()});
  // Nothing may have been written, since a partial envelope would look like a result.
  EXPECT_EQ(out.GetSize(), 0);

  X509_free(x);
}

TEST_F(CmsEnveloping, EncryptionFailuresAreResultCodes) {
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(kContent), empty, out;
  // Without recipients the answer is mcrNothing, not an error, and an empty list given to
  // SetRecipientCerts gets the same.
  EXPECT_EQ(i->EncryptMessage(in, out, 0, smeAES256, "", 0), mcrNothing);  // no recipients
  EXPECT_EQ(i->SetRecipientCerts(std::make_unique<TRecipientCertList>()), mcrNothing);
  ASSERT_EQ(i->SetRecipientCerts(Recipients({"rsa"})), mcrSuccess);
  TErrorType type;
  int code = 0;
  // Recipients are set by now, so the failure can only come from the empty input, which is
  // reported as a read error.
  EXPECT_EQ(i->EncryptMessage(empty, out, 0, smeAES256, "", 0), mcrError);
  ASSERT_EQ(i->GetError(type, code), mcrSuccess);
  EXPECT_EQ(code, ceReadFailed);
  // Numbers that the interface accepts as no cipher.
  for (int alg : {0, 4, 7}) {
    // Rewinds the input, because a stream already read to its end would give the read error from
    // above in place of the one tested here.
    in.SetPosition(0);
    EXPECT_EQ(i->EncryptMessage(in, out, 0, alg, "", 0), mcrError) << alg;
    ASSERT_EQ(i->GetError(type, code), mcrSuccess);
    EXPECT_EQ(code, ceUnsupportedCipher);
  }
  // One output stream served all the failed calls, so this covers them together.
  EXPECT_EQ(out.GetSize(), 0);
}

// ---- the de-enveloping state machine ----------------------------------------

TEST_F(CmsEnveloping, EnvelopedSignedDataGivesTheSignedDataContentInfo) {
  TCertWrapperList mine;
  mine.push_back(SharedCA().Wrapper("rsa"));
  TSmimeAccountCerts account{&mine, nullptr};
  TMemoryStream content(kContent), signedData;
  std::string micalg;
  // The result is a SignedData without a ContentInfo around it, which is how an envelope carries
  // it; the type goes to Envelop separately.
  ASSERT_TRUE(CreateSignedDataStream(content, signedData, {"rsa@example.org"}, micalg, 0, "", 0, account));
  EXPECT_EQ(micalg, "sha-256");
  std::string out;
  ASSERT_EQ(Open(Envelop({"rsa"}, smeAES256, signedData.DataString(), kOidSignedData), "rsa", out), mcrNestedObject);
  // The decoder has to put the ContentInfo back, so the expected value is the signed data wrapped
  // once, byte for byte.
  EXPECT_EQ(out, EncodeContentInfo(kOidSignedData, signedData.DataString()));
  WriteFile(SharedCA().Path("signed.der"), out);
  int rc = 0;
  // openssl verifies the bytes that came out of the envelope, up to the test CA, with any
  // certificate purpose accepted.
  const std::string verified = RunTool({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                                        SharedCA().Path("signed.der"), "-CAfile", SharedCA().Path("ca.pem"), "-purpose",
                                        "any"},
                                       &rc);
  EXPECT_EQ(rc, 0) << verified;
  EXPECT_NE(verified.find(kContent), std::string::npos);
}

TEST_F(CmsEnveloping, EnvelopedCompressedDataGivesTheInflatedData) {
  std::vector<std::string> python;
  // The compressed object comes from an independent encoder, so an error shared by our Encode and
  // Decode cannot hide.
  ASSERT_TRUE(peer_tool::FindPython("asn1crypto", python)) << "python3-asn1crypto is not installed";
  // Text that deflates well, but to less than a 32nd of its size.
  std::string data = kContent;
  // Gives 0, 919, 838 and so on, with a line break after each number whose index divides by 16.
  for (int n = 0; n < 400; ++n) data += std::to_string(n * 7919 % 1000) + (n % 16 ? " " : "\r\n");
  WriteFile(SharedCA().Path("compress.in"), data);
  python.insert(python.end(), {std::string(PELLAM_TESTDATA_DIR) + "/cms/make_compressed.py",
                               SharedCA().Path("compress.in"), SharedCA().Path("compress.der")});
  std::string log;
  ASSERT_TRUE(peer_tool::RunToolOk(python, log)) << log;
  const std::string compressedInfo = ReadFile(SharedCA().Path("compress.der"));
  std::string type;
  const std::uint8_t *inner = nullptr;
  std::size_t size = 0;
  // Takes off the outer ContentInfo. The envelope names the content type itself and carries only
  // the inner value.
  ASSERT_TRUE(DecodeContentInfo(reinterpret_cast<const std::uint8_t *>(compressedInfo.data()), compressedInfo.size(),
                                type, inner, size));
  EXPECT_EQ(type, kOidCompressedData);
  std::string out;
  // Two layers are opened in one run: the envelope with the EC key, then the compression, which
  // asks for no key.
  EXPECT_EQ(Open(Envelop({"ec"}, smeAES256, std::string(reinterpret_cast<const char *>(inner), size),
                         kOidCompressedData),
                 "ec", out),
            mcrSuccess);
  EXPECT_EQ(out, data);
  // Our own CompressedData reads back the same way.
  TctCompressedData own;
  own.Content.assign(data.begin(), data.end());
  std::string der;
  ASSERT_TRUE(own.Encode(der));
  // Shows that Encode really compressed; stored data would pass the round trip too.
  EXPECT_LT(der.size(), data.size());
  EXPECT_EQ(Open(Envelop({"rsa"}, smeAES128, der, kOidCompressedData), "rsa", out), mcrSuccess);
  EXPECT_EQ(out, data);
}

TEST_F(CmsEnveloping, ResumesAfterKeyDataAndRetriesAWrongPassphrase) {
  const std::string der = Envelop({"rsa"}, smeAES256);
  EVP_PKEY *key = SharedCA().Key("rsa");
  const std::string pass = "right phrase";
  // The same private key as in the certificate, but protected with a pass phrase, so that the
  // machine has to stop a second time.
  const std::vector<std::uint8_t> protectedKey =
      EncryptPrivateKeyPkcs8(key, reinterpret_cast<const std::uint8_t *>(pass.data()), pass.size());
  EVP_PKEY_free(key);
  ASSERT_FALSE(protectedKey.empty());

  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(der), out;
  ASSERT_EQ(i->DecryptMessage(in, out), mcrKeyDataNeeded);
  // The input was read at the first call; the machine resumes without it.
  TMemoryStream nothing;
  // Asking again without supplying a key changes nothing: the machine stays at the same step and
  // gives the same answer.
  EXPECT_EQ(i->DecryptMessage(nothing, out), mcrKeyDataNeeded);
  X509 *cert = SharedCA().Cert("rsa");
  ASSERT_EQ(i->SetKeyData(0, protectedKey.data(), protectedKey.size(), cert, kpaEncryptedPkcs8), mcrSuccess);
  // The key data is there now but cannot be used yet, so the request changes from key data to pass
  // phrase.
  EXPECT_EQ(i->DecryptMessage(nothing, out), mcrPassphraseNeeded);
  const std::string wrong = "wrong phrase";
  // The wrong phrase fails in SetPassword and not in DecryptMessage, so the machine is not ended
  // by it.
  EXPECT_EQ(i->SetPassword(reinterpret_cast<const std::uint8_t *>(wrong.data()), wrong.size()), mcrError);
  TErrorType type;
  int code = 0;
  ASSERT_EQ(i->GetError(type, code), mcrSuccess);
  EXPECT_EQ(type, etCryptoModule);
  EXPECT_EQ(code, ceWrongPassphrase);
  // Still waiting for a phrase, although an error has been recorded.
  EXPECT_EQ(i->DecryptMessage(nothing, out), mcrPassphraseNeeded);
  EXPECT_EQ(i->SetPassword(reinterpret_cast<const std::uint8_t *>(pass.data()), pass.size()), mcrSuccess);
  EXPECT_EQ(i->DecryptMessage(nothing, out), mcrSuccess);
  EXPECT_EQ(out.DataString(), kContent);
  // A finished context answers at once.
  EXPECT_NE(i->DecryptMessage(nothing, out), mcrSuccess);
  X509_free(cert);
}

TEST_F(CmsEnveloping, WrongKeyAndUndecodableInputAreErrors) {
  // The EC recipient's key on an RSA recipient info: "cannot decrypt".
  const std::string der = Envelop({"rsa"}, smeAES256);
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(der), out;
  ASSERT_EQ(i->DecryptMessage(in, out), mcrKeyDataNeeded);
  auto other = SharedCA().Wrapper("ec");
  const TSecretBytes key = other->KeyDer();
  // Without a certificate the key cannot be checked against the recipient beforehand, so the
  // mismatch shows only when the session key is opened.
  ASSERT_EQ(i->SetKeyData(0, key.data(), key.size(), nullptr, kpaPlainPkcs8), mcrSuccess);
  EXPECT_EQ(i->DecryptMessage(in, out), mcrError);
  TErrorType type;
  int code = 0;
  ASSERT_EQ(i->GetError(type, code), mcrSuccess);
  EXPECT_EQ(code, ceCryptoFailed);
  EXPECT_EQ(out.GetSize(), 0);

  // Another RSA key: the session key's PKCS #1 padding does not check, and
  // that gives the same error as any wrong key.
  auto j = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in2(der);
  ASSERT_EQ(j->DecryptMessage(in2, out), mcrKeyDataNeeded);
  EVP_PKEY *caKey = SharedCA().Key("ca");
  // SetKeyData expects an unprotected PKCS #8 encoding here, so the key is converted and encoded
  // first.
  PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(caKey);
  unsigned char *p8der = nullptr;
  const int p8size = i2d_PKCS8_PRIV_KEY_INFO(p8, &p8der);
  ASSERT_GT(p8size, 0);
  ASSERT_EQ(j->SetKeyData(0, p8der, static_cast<std::size_t>(p8size), nullptr, kpaPlainPkcs8), mcrSuccess);
  EXPECT_EQ(j->DecryptMessage(in2, out), mcrError);
  ASSERT_EQ(j->GetError(type, code), mcrSuccess);
  EXPECT_EQ(code, ceCryptoFailed);
  EXPECT_EQ(out.GetSize(), 0);
  // i2d allocated this buffer and it holds a private key in the clear, so it is wiped as it is
  // freed.
  OPENSSL_clear_free(p8der, static_cast<std::size_t>(p8size));
  PKCS8_PRIV_KEY_INFO_free(p8);
  EVP_PKEY_free(caKey);

  // Three ways to fail at parsing: no bytes at all, text that is not DER, and an envelope whose
  // outer length promises more than the half that is there.
  const std::string inputs[] = {"", "not a content info", der.substr(0, der.size() / 2)};
  for (const std::string &input : inputs) {
    auto j = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
    TMemoryStream bad(input);
    EXPECT_EQ(j->DecryptMessage(bad, out), mcrError);
    ASSERT_EQ(j->GetError(type, code), mcrSuccess);
    EXPECT_EQ(code, ceBadInput);
  }
}

// Highly repetitive mail packs far better than any fixed ratio and opens;
// only content past the absolute bound is an error.
TEST_F(CmsEnveloping, RepetitiveCompressedDataOpensAndOnlyInflatingPastTheSizeBoundIsAnError) {
  TctCompressedData zeros;
  zeros.Content.assign(4 << 20, 0);  // 4 MiB of zeros deflate to a few KiB: about a thousand times
  std::string der;
  ASSERT_TRUE(zeros.Encode(der));
  // 4 MiB are 4,194,304 bytes, so the encoding must stay below 8,389 bytes for this to hold.
  ASSERT_LT(der.size() * 500, zeros.Content.size());
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  // There is no envelope around the compressed data, so the first call already gives the content
  // without asking for a key.
  TMemoryStream in(EncodeContentInfo(kOidCompressedData, der)), out;
  EXPECT_EQ(i->DecryptMessage(in, out), mcrSuccess);
  EXPECT_EQ(out.GetSize(), 4 << 20);

  const auto *bytes = reinterpret_cast<const std::uint8_t *>(der.data());
  TctCompressedData bounded;
  // The bound is inclusive: content of exactly 4 MiB passes, and a limit one byte lower gives
  // error 8.
  EXPECT_EQ(bounded.Decode(bytes, der.size(), 4 << 20), 0);
  EXPECT_EQ(bounded.Content.size(), std::size_t(4) << 20);
  EXPECT_EQ(bounded.Decode(bytes, der.size(), (4 << 20) - 1), 8);
  // The same object held 4 MiB from the decode before, so a failed decode must not leave the older
  // content standing.
  EXPECT_TRUE(bounded.Content.empty());
}

TEST(MsgCryptoRegistry, ContextsAreFoundByHandleUntilDestroyed) {
  auto a = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  auto b = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  const int ha = static_cast<TMsgCryptoInterfaceX509 &>(*a).Context;
  // Handles are given out in rising order, so the second context has a higher one than the first.
  EXPECT_GT(static_cast<TMsgCryptoInterfaceX509 &>(*b).Context, ha);
  TErrorType type;
  int code;
  // A new context has no error to report.
  EXPECT_EQ(a->GetError(type, code), mcrNothing);
  // An interface whose context is gone answers 8.
  TMsgCryptoInterfaceX509 orphan;
  // Borrows the handle of a, whose context goes away with a on the next line.
  orphan.Context = ha;
  a.reset();
  TMemoryStream in, out;
  EXPECT_EQ(orphan.DecryptMessage(in, out), mcrNoContext);
  EXPECT_EQ(orphan.GetError(type, code), mcrNoContext);
  // The handle was never this object's own, so it is taken out before the destructor runs.
  orphan.Context = -1;
}

TEST_F(CmsEnveloping, IdeaCbcEnvelopesOpenThroughOurOwnDecoder) {
  // openssl has no IDEA: the envelope is read back by our decoder, and its
  // structure by openssl's CMS printer.
  const std::string content = kContent + "and a little more so that the length is odd";
  // The content is 101 bytes long, no multiple of IDEA's 8-byte block, so the padding has to be
  // added and taken off correctly.
  const std::string der = Envelop({"rsa"}, smeIDEA, content);
  WriteFile(SharedCA().Path("idea.der"), der);
  const std::string dump =
      RunTool({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", SharedCA().Path("idea.der")});
  EXPECT_NE(dump.find("idea-cbc"), std::string::npos) << dump;
  EXPECT_NE(dump.find("d.ktri"), std::string::npos);
  std::string out;
  EXPECT_EQ(Open(der, "rsa", out), mcrSuccess);
  EXPECT_EQ(out, content);
  // The wrong key fails like any other wrong key.
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(der), sink;
  ASSERT_EQ(i->DecryptMessage(in, sink), mcrKeyDataNeeded);
  auto other = SharedCA().Wrapper("ec");
  const TSecretBytes key = other->KeyDer();
  // An EC key for an RSA recipient info; the failure is expected at the next DecryptMessage.
  i->SetKeyData(0, key.data(), key.size(), nullptr, kpaPlainPkcs8);
  EXPECT_EQ(i->DecryptMessage(in, sink), mcrError);
  // A key agreement recipient cannot take IDEA-CBC.
  auto j = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  ASSERT_EQ(j->SetRecipientCerts(Recipients({"ec"})), mcrSuccess);
  TMemoryStream in2(content), out2;
  EXPECT_EQ(j->EncryptMessage(in2, out2, 0, smeIDEA, "", 0), mcrError);
}

TEST_F(CmsEnveloping, OfSeveralCertificatesTheUserChoosesOneAndCancellingStops) {
  // Has the same mail address as the rsa certificate but another key and serial number, which
  // makes the address ambiguous.
  SharedCA().Issue("rsa2", SharedCA().Path("ec.key"), "/CN=RSA Second/emailAddress=rsa@example.org", "31");
  ASSERT_TRUE(SharedCA().Ok) << SharedCA().Log;
  TCertWrapperList mine;
  mine.push_back(SharedCA().Wrapper("rsa"));
  mine.push_back(SharedCA().Wrapper("rsa2"));
  TSmimeAccountCerts account{&mine, nullptr};
  std::vector<std::string> asked;
  int answer = 0;
  // The chooser is shared by the whole program and refers to local variables here, so it has to be
  // reset before the test returns.
  SmimeCertChooser() = [&](const std::string &Address, const std::vector<X509 *> &Certs, bool ForDecryption, HWND) {
    asked.push_back(Address + (ForDecryption ? " to open" : " to encrypt") + " of " + std::to_string(Certs.size()));
    return answer;
  };
  // The second certificate is picked first, so a search that always takes the first one would fail
  // at once.
  for (int pick : {1, 0}) {
    answer = pick;
    auto list = FindRecipientCerts({}, {"RSA@example.org"}, account, false, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(X509_cmp((*list)[0]->Cert(), mine[static_cast<std::size_t>(pick)]->Cert()), 0);
  }
  // A negative answer means cancelled, and the search then gives no list at all, not an empty one.
  answer = -1;
  EXPECT_EQ(FindRecipientCerts({}, {"rsa@example.org"}, account, false, 0), nullptr);
  // Two picks and one cancel make three questions. The address given as RSA@ arrives in lower
  // case, and both certificates are offered each time.
  EXPECT_EQ(asked, std::vector<std::string>(3, "rsa@example.org to encrypt of 2"));

  // One certificate of an address is taken without asking.
  asked.clear();
  mine.push_back(SharedCA().Wrapper("ec"));
  ASSERT_NE(FindRecipientCerts({}, {"ec@example.org"}, account, false, 0), nullptr);
  EXPECT_TRUE(asked.empty());

  // Opening a message to two own certificates asks which key opens it.
  const std::string der = Envelop({"rsa", "ec"}, smeAES256);
  auto i = TMsgCryptoInterfaceX509::CreateCryptoInterface(nullptr);
  TMemoryStream in(der), out;
  ASSERT_EQ(i->DecryptMessage(in, out), mcrKeyDataNeeded);
  TRecipientQuery q;
  ASSERT_EQ(i->QueryRecipients(q), mcrSuccess);
  TCertWrapperList two;
  two.push_back(SharedCA().Wrapper("rsa"));
  two.push_back(SharedCA().Wrapper("ec"));
  TSmimeAccountCerts both{&two, nullptr};
  int index = -1;
  answer = 1;
  TCertWrapper *w = FindRecipientKeyWrapper(q, both, index);
  // The answer 1 has to select the second of the account's certificates.
  ASSERT_EQ(w, two[1].get());
  ASSERT_GE(index, 0);
  // index must belong to the chosen certificate, as the caller uses it to say which recipient info
  // the key opens.
  EXPECT_TRUE(TX509RecipientCert(w->Cert())
                  .MatchIssuerSerial(q.Issuers[static_cast<std::size_t>(index)], q.SNs[static_cast<std::size_t>(index)]));
  // No address is passed when a message is opened, so the recorded text starts with the space.
  EXPECT_EQ(asked.back(), " to open of 2");
  answer = -1;
  EXPECT_EQ(FindRecipientKeyWrapper(q, both, index), nullptr);
  SmimeCertChooser() = nullptr;
  // With no chooser set nobody is asked, and the first matching certificate is taken.
  EXPECT_EQ(FindRecipientKeyWrapper(q, both, index), two[0].get());
}
