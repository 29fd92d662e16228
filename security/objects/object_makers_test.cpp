/*
 * Checks that loading a message yields the right security object, with the right commands and
 * status, for OpenPGP and S/MIME input. Most input is made on the spot by gpg or openssl in a
 * temporary directory, wrapped into a mail and passed through the content loader; Find then picks
 * the object out of the message or its parts. The tests that need a tool are skipped when it is
 * not installed. The last test fills in signer results by hand and reads them back through the
 * filters' hook.
 */
#include "security/objects/object_makers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "filters/engine/msg_source.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "security/objects/pgp_objects.h"
#include "security/objects/smime_objects.h"
#include "security/smime/smime_decoder.h"
#include "tests/support/peer_tool.h"

namespace fs = std::filesystem;

namespace {
using peer_tool::HaveTool;
using peer_tool::RunTool;

// Binary mode keeps DER bytes and line ends as they are. A file that can't be opened gives an
// empty string.
std::string ReadAll(const fs::path &P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}
// The temporary stream closes at the end of the statement, so the file is complete before a tool
// reads it.
void WriteAll(const fs::path &P, const std::string &D) { std::ofstream(P, std::ios::binary) << D; }

// Encodes three bytes at a time, pads with '=' and breaks the result into CRLF lines of at most 76
// characters. "Ma" makes V 0x4D6100, which gives the indexes 19, 22 and 4 and so "TWE=".
std::string Base64Lines(const std::string &D) {
  static const char *T = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string B;
  for (std::size_t i = 0; i < D.size(); i += 3) {
    // The cast keeps a byte above 0x7F from being sign-extended, which would set bits that belong
    // to its neighbours.
    unsigned V = static_cast<unsigned char>(D[i]) << 16;
    if (i + 1 < D.size()) V |= static_cast<unsigned char>(D[i + 1]) << 8;
    if (i + 2 < D.size()) V |= static_cast<unsigned char>(D[i + 2]);
    B += T[(V >> 18) & 63];
    B += T[(V >> 12) & 63];
    B += i + 1 < D.size() ? T[(V >> 6) & 63] : '=';
    B += i + 2 < D.size() ? T[V & 63] : '=';
  }
  std::string R;
  for (std::size_t i = 0; i < B.size(); i += 76) R += B.substr(i, 76) + "\r\n";
  return R;
}

// Adds a CR just where a LF lacks one: "a\nb\r\n" becomes "a\r\nb\r\n". The test for i == 0 keeps
// S[i - 1] from being read before the start.
std::string ToCrLf(const std::string &S) {
  std::string R;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '\n' && (i == 0 || S[i - 1] != '\r')) R += '\r';
    R += S[i];
  }
  return R;
}

// The messages of the loader's own tests, loaded with the objects in place.
class SecurityObjectMakers : public ::testing::Test {
protected:
  // The hooks and the decoder are shared by the whole program, so each test starts by setting them
  // afresh. The process id in the directory name keeps test runs going on at the same time apart.
  void SetUp() override {
    SecureContentHooks() = TSecureContentHooks();
    InstallSecureContentHooks();
    SavedDecoder = MessageSecurityServices().CurrentSMimeDecoder;
    MessageSecurityServices().CurrentSMimeDecoder = InternalSmimeDecoder();
    Dir = fs::temp_directory_path() / ("pellam-objects-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  // Puts the earlier decoder back, but leaves the hooks empty. With the error code, remove_all
  // reports a failed clean-up there and doesn't throw.
  void TearDown() override {
    MessageSecurityServices().CurrentSMimeDecoder = SavedDecoder;
    SecureContentHooks() = TSecureContentHooks();
    std::error_code Ec;
    fs::remove_all(Dir, Ec);
  }
  // Makes a self-signed certificate with an unencrypted key (-nodes), so that later runs can use
  // the key without asking for a password.
  bool MakeCert() {
    int Rc = -1;
    RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Test", "-days", "2",
             "-keyout", (Dir / "key.pem").string(), "-out", (Dir / "cert.pem").string()},
            "", &Rc);
    return Rc == 0;
  }
  // Runs openssl over Inner and returns the DER output, or an empty string when the tool fails.
  // Tail is for arguments that must follow the options, such as the recipient's certificate when
  // encrypting.
  std::string Cms(std::vector<std::string> Args, const std::vector<std::string> &Tail = {}) {
    WriteAll(Dir / "in.txt", Inner);
    Args.insert(Args.end(), {"-in", (Dir / "in.txt").string(), "-outform", "DER", "-out", (Dir / "out.der").string()});
    Args.insert(Args.end(), Tail.begin(), Tail.end());
    int Rc = -1;
    RunTool(Args, "", &Rc);
    return Rc == 0 ? ReadAll(Dir / "out.der") : std::string();
  }
  // The source stream is kept in a member, so it outlasts this call, but the next LoadMsg frees
  // it. Tests that load several messages finish checking one before they load the next.
  std::unique_ptr<TMsgContent> LoadMsg(const std::string &Src) {
    Stream = std::make_unique<TMemoryStream>(Src);
    TMsgContentLoader L;
    return L.LoadFromStream(Stream.get());
  }
  // The first object of class T in the message or its parts.
  template <class T> static T *Find(TMsgContent &M) {
    // The pointer returned still belongs to the message's list, so M has to outlive its use.
    for (auto &S : M.SecurityData)
      if (auto *O = dynamic_cast<T *>(S.get())) return O;
    for (int i = 0; i < M.PartCount(); ++i)
      for (auto &S : M.GetPart(i)->SecurityData)
        if (auto *O = dynamic_cast<T *>(S.get())) return O;
    return nullptr;
  }
  TSMimeDecoder *SavedDecoder = nullptr;
  fs::path Dir;
  // A complete MIME entity with its own header, since that is what S/MIME signs or encrypts.
  std::string Inner = "Content-Type: text/plain\r\n\r\nhello inside\r\n";
  std::unique_ptr<TMemoryStream> Stream;
};

TEST_F(SecurityObjectMakers, ClearSignedByGpgBecomesASignedPart) {
  if (!HaveTool("gpg")) GTEST_SKIP() << "gpg is not installed";
  // A key ring of its own keeps the test key out of the user's. gpg warns about a home directory
  // that others can access, hence the owner-only permissions.
  fs::path Home = Dir / "gnupg";
  fs::create_directories(Home);
  fs::permissions(Home, fs::perms::owner_all);
  std::vector<std::string> Env = {"GNUPGHOME=" + Home.string()};
  int Rc = -1;
  // Batch mode, loopback and an empty passphrase let the key be made without a prompt.
  RunTool({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
           "Test <t@example.com>", "ed25519", "sign", "1d"},
          "", &Rc, Env);
  ASSERT_EQ(Rc, 0);
  // The same string is signed and put into the mail, so both have the same bytes. The CRLF added
  // before the next "--SIG" belongs to the boundary, not to the signed text.
  std::string Signed = "Content-Type: text/plain; charset=us-ascii\r\n\r\nsigned text\r\n";
  WriteAll(Dir / "signed.txt", Signed);
  std::string Armour = RunTool({"gpg", "--batch", "--textmode", "--armor", "--detach-sign", "--digest-algo", "SHA256",
                                "-o", "-", (Dir / "signed.txt").string()},
                               "", &Rc, Env);
  ASSERT_EQ(Rc, 0);
  // gpg starts an agent for this home directory, which would otherwise go on running after
  // TearDown removes it.
  if (HaveTool("gpgconf")) RunTool({"gpgconf", "--kill", "gpg-agent"}, "", &Rc, Env);
  std::string Src = "From: t@example.com\r\nSubject: pgp\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/signed; micalg=pgp-sha256; protocol=\"application/pgp-signature\"; "
                    "boundary=\"SIG\"\r\n\r\n--SIG\r\n" + Signed + "\r\n--SIG\r\n"
                    "Content-Type: application/pgp-signature; name=signature.asc\r\n\r\n" + Armour + "\r\n--SIG--\r\n";
  auto M = LoadMsg(Src);
  ASSERT_TRUE(M);
  auto *O = Find<TPGPSignedPart>(*M);
  ASSERT_NE(O, nullptr);
  EXPECT_EQ(O->SecurityCommands(), SecurityCommandBit(vfscVerify));
  EXPECT_EQ(O->SignatureStatus(), mssUnchecked);
  ASSERT_TRUE(O->fStream);
  std::string Text(static_cast<std::size_t>(O->fStream->GetSize()), '\0');
  // Reading starts at the beginning, wherever the stream was left.
  O->fStream->SetPosition(0);
  O->fStream->ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  // rfind with position 0 tests for a prefix. The detached signature and its text have become one
  // clear-signed message, whose Hash line agrees with the micalg of the mail.
  EXPECT_EQ(Text.rfind("-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n", 0), 0u);
}

TEST_F(SecurityObjectMakers, PgpMimeEncryptedAndKeys) {
  // Nothing is decrypted here, so a scrap of armour will do: the test asks which object the
  // structure gives and which commands it offers.
  std::string Src = "Subject: enc\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\"; boundary=E\r\n\r\n"
                    "--E\r\nContent-Type: application/pgp-encrypted\r\n\r\nVersion: 1\r\n"
                    "--E\r\nContent-Type: application/octet-stream\r\n\r\n-----BEGIN PGP MESSAGE-----\r\n"
                    "hQEMA\r\n-----END PGP MESSAGE-----\r\n--E--\r\n";
  auto M = LoadMsg(Src);
  ASSERT_TRUE(M);
  auto *E = Find<TPGPCryptedMsg>(*M);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->SecurityCommands(), SecurityCommandBit(vfscDecrypt) | SecurityCommandBit(vfscDecryptToMsgBase));

  // The key block has no END line; the part must still give a key object that offers the import.
  auto K = LoadMsg("Subject: keys\r\nContent-Type: application/pgp-keys\r\n\r\n-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n");
  ASSERT_TRUE(K);
  auto *Key = Find<TPGPKeyMsg>(*K);
  ASSERT_NE(Key, nullptr);
  EXPECT_EQ(Key->SecurityCommands(), SecurityCommandBit(vfscImport));
}

TEST_F(SecurityObjectMakers, SMimeOpaqueDetachedAndEnveloped) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "openssl is not installed";
  ASSERT_TRUE(MakeCert());
  const std::string Cert = (Dir / "cert.pem").string(), Key = (Dir / "key.pem").string();

  // With -nodetach the content lies inside the DER data, so a single part carries both the text
  // and its signature.
  std::string Sig = Cms({"openssl", "cms", "-sign", "-nodetach", "-signer", Cert, "-inkey", Key});
  ASSERT_FALSE(Sig.empty());
  auto S = LoadMsg("Subject: signed\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=smime.p7m\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(Sig));
  ASSERT_TRUE(S);
  auto *Opaque = Find<TSMIMESignedObject>(*S);
  ASSERT_NE(Opaque, nullptr);
  EXPECT_TRUE(Opaque->IsSignature());
  EXPECT_EQ(Opaque->SecurityCommands(), SecurityCommandBit(vfscVerify));
  // The self-made certificate is no trusted root: checked, not valid.
  EXPECT_EQ(Opaque->SignatureStatus(), mssInvalid);
  EXPECT_TRUE(Opaque->HasCertificates());
  // The exported signature must be the very bytes openssl wrote, with the base64 of the mail
  // undone.
  TMemoryStream Whole;
  EXPECT_TRUE(Opaque->ExportSignatureEx(1, &Whole));
  EXPECT_EQ(Whole.DataString(), Sig);

  WriteAll(Dir / "in.txt", Inner);
  int Rc = -1;
  RunTool({"openssl", "smime", "-sign", "-signer", Cert, "-inkey", Key, "-in", (Dir / "in.txt").string(), "-out",
           (Dir / "signed.eml").string()},
          "", &Rc);
  ASSERT_EQ(Rc, 0);
  // The tool's output begins with its own MIME headers, so the mail's headers go directly in
  // front, with no blank line between. ToCrLf gives each line the ending that mail uses.
  auto D = LoadMsg("From: Signer <s@example.com>\r\nTo: r@example.com\r\nSubject: signed\r\n" +
                   ToCrLf(ReadAll(Dir / "signed.eml")));
  ASSERT_TRUE(D);
  auto *Detached = Find<TSMIMESignedObject>(*D);
  ASSERT_NE(Detached, nullptr);
  EXPECT_EQ(Detached->SecurityCommands(), SecurityCommandBit(vfscVerify));

  // The certificate goes in as the tail because openssl takes recipients after the options.
  std::string Enc = Cms({"openssl", "cms", "-encrypt", "-aes256"}, {Cert});
  ASSERT_FALSE(Enc.empty());
  auto E = LoadMsg("From: a@example.com\r\nSubject: enc\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(Enc));
  ASSERT_TRUE(E);
  auto *Env = Find<TSMIMECryptedObject>(*E);
  ASSERT_NE(Env, nullptr);
  EXPECT_EQ(Env->SecurityCommands(), SecurityCommandBit(vfscDecrypt) | SecurityCommandBit(vfscDecryptToMsgBase));
  // The object keeps the Subject of the outer message but not its Content-Type, which describes
  // the envelope and not what is inside.
  ASSERT_TRUE(Env->fHeader);
  EXPECT_NE(Env->fHeader->DataString().find("Subject: enc\r\n"), std::string::npos);
  EXPECT_EQ(Env->fHeader->DataString().find("Content-Type"), std::string::npos);
  ASSERT_TRUE(Env->GetPKCS7BinaryStreamRef());
  EXPECT_EQ(Env->GetPKCS7BinaryStreamRef()->DataString(), Enc);
}

// The filters learn the signers of the S/MIME signatures checked while the
// message loaded (adding a sender to an address book takes the certificate
// of a verified signer only).
TEST_F(SecurityObjectMakers, TheSignersOfCheckedSignaturesReachTheFilters) {
  // Repeats the installation done at program start; it assigns the same functions again.
  InstallSecurityObjectMakers();
  ASSERT_TRUE(SignerCertificatesHook());
  auto M = LoadMsg("From: ann@example.org\r\nSubject: s\r\n\r\nbody\r\n");
  ASSERT_TRUE(M);
  ASSERT_GT(M->PartCount(), 0);
  // The result as a whole is invalid, yet ann is expected as verified below: SignerCertificatesOf
  // goes by each signer's own fields, not by this code.
  auto result = std::make_unique<TPKCS7VerifyResultInt>(pvrInvalid);
  // The rows give 2 + 1 + 1 + 0 = 4 entries. Ann's two addresses are both verified; mallory fails
  // on SignerResult, old on Status, and the last signer has no address to be listed under.
  const struct {
    std::vector<std::string> Addresses;
    int SignerResult, Status;
    const char *Cert;
  } signers[] = {
      {{"ann@example.org", "a@example.org"}, psrOK, 1, "ann"},
      {{"mallory@example.org"}, psrSignatureError, 1, "forged"},
      {{"old@example.org"}, psrOK, 0, "invalid"},
      {{}, psrOK, 1, "no address"},
  };
  for (const auto &s : signers) {
    TPKCS7Signer p;
    p.Addresses = s.Addresses;
    p.SignerResult = s.SignerResult;
    p.Status = s.Status;
    p.CertDer = s.Cert;
    result->Signers.push_back(p);
  }
  M->GetPart(0)->SecurityData.push_back(TSMIMESignedObject::CreateSMIMESignedObjectFromAttach(
      std::make_unique<TMemoryStream>(std::string("p7")), u"ann@example.org", std::move(result), 1));
  // An object checked without a result names no signer.
  M->SecurityData.push_back(TSMIMESignedObject::CreateSMIMESignedObjectFromAttach(
      std::make_unique<TMemoryStream>(std::string("p7")), u"ann@example.org", nullptr, 1));

  // The message's own object is scanned first but adds nothing, so the list begins with the
  // signers of part 0, in the order they were pushed.
  const std::vector<TSignerCertificate> got = SignerCertificatesHook()(*M);
  ASSERT_EQ(got.size(), 4u);
  const struct {
    std::u16string Signer;
    bool Verified;
    std::string Cert;
  } expected[] = {{u"ann@example.org", true, "ann"},
                  {u"a@example.org", true, "ann"},
                  {u"mallory@example.org", false, "forged"},
                  {u"old@example.org", false, "invalid"}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Signer, expected[i].Signer) << i;
    EXPECT_EQ(got[i].Verified, expected[i].Verified) << i;
    EXPECT_EQ(got[i].Certificate, expected[i].Cert) << i;
  }
}

}  // namespace
