/*
 * Loads messages built in memory through the content loader with the secure-content hooks
 * installed, and checks the parts, security objects and flags that come out, as well as how loaded
 * messages verify, decrypt and save. Where real cryptographic data is needed, openssl or gpg makes
 * it in a temporary folder, and such tests are skipped when the tool is absent. Later tests attach
 * fake security objects instead, so that each outcome can be chosen. The hook table and the two
 * service tables are shared by the whole process. The fixture resets only the hook table, so a
 * test that replaces a service has to put it back itself.
 */
#include "model/secure_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/streams.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/model_test_support.h"
#include "model/msg_actions.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace fs = std::filesystem;

namespace {
using peer_tool::HaveTool;
using peer_tool::RunTool;

// Binary mode keeps CR LF and DER bytes as they are. A file that cannot be opened reads as an
// empty string.
std::string ReadAll(const fs::path &P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}
// The temporary stream closes at the end of the statement, so the data is on disk before a tool is
// started on it. An existing file is replaced.
void WriteAll(const fs::path &P, const std::string &D) { std::ofstream(P, std::ios::binary) << D; }

// A temporary folder with a self-signed certificate for openssl.
class SecureContent : public ::testing::Test {
protected:
  // The table is cleared before installing, so hooks set by an earlier test in the same process
  // cannot carry over. The process id in the folder name keeps test programs running side by side
  // apart, while tests within one process reuse the same path in turn.
  void SetUp() override {
    SecureContentHooks() = TSecureContentHooks();
    InstallSecureContentHooks();
    Dir = fs::temp_directory_path() / ("pellam-secure-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override {
    SecureContentHooks() = TSecureContentHooks();
    // A gpg agent may still be taking its sockets away.
    std::error_code Ec;
    // The error-code form reports a file that vanishes or stays behind through Ec instead of
    // throwing out of the teardown. The result is ignored on purpose.
    fs::remove_all(Dir, Ec);
  }
  // -nodes leaves the key without a passphrase, so later signing runs never stop to ask for one.
  // Rc starts at -1 so that it cannot pass for success before a tool has answered.
  bool MakeCert() {
    int Rc = -1;
    RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Test", "-days", "2",
             "-keyout", (Dir / "key.pem").string(), "-out", (Dir / "cert.pem").string()},
            "", &Rc);
    return Rc == 0;
  }
  // Runs openssl on Inner; a trailing "@" argument list (after "--") goes last.
  std::string Cms(std::vector<std::string> Args, int *Rc) {
    WriteAll(Dir / "in.txt", Inner);
    // Recipient certificates are positional and must follow the options. {openssl, cms, -encrypt,
    // -aes256, --, cert.pem} is therefore run as openssl cms -encrypt -aes256 -in in.txt -outform
    // DER -out out.der cert.pem.
    std::vector<std::string> Tail;
    auto Sep = std::find(Args.begin(), Args.end(), "--");
    if (Sep != Args.end()) {
      // The tail is copied before the erase, which removes the separator too and invalidates Sep.
      Tail.assign(Sep + 1, Args.end());
      Args.erase(Sep, Args.end());
    }
    Args.insert(Args.end(), {"-in", (Dir / "in.txt").string(), "-outform", "DER", "-out", (Dir / "out.der").string()});
    Args.insert(Args.end(), Tail.begin(), Tail.end());
    RunTool(Args, "", Rc);
    // After a failed run out.der may still hold the result of an earlier call, so it is read only
    // on success and a failure gives an empty string.
    return *Rc == 0 ? ReadAll(Dir / "out.der") : std::string();
  }
  // The source stream is kept in the fixture and so outlives the loader and this call. The next
  // LoadMsg destroys it, so a message from an earlier load should not be counted on to read its
  // source again.
  std::unique_ptr<TMsgContent> LoadMsg(const std::string &Src) {
    Stream = std::make_unique<TMemoryStream>(Src);
    TMsgContentLoader L;
    return L.LoadFromStream(Stream.get());
  }
  // Encodes three bytes at a time into four characters and pads the last group. The single byte
  // 'A' (0x41) gives V = 0x410000, both indexes 16, and so "QQ==". The casts to unsigned char keep
  // bytes above 0x7F from being sign-extended over their neighbours' bits.
  static std::string Base64Lines(const std::string &D) {
    static const char *T = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string B;
    for (std::size_t i = 0; i < D.size(); i += 3) {
      unsigned V = static_cast<unsigned char>(D[i]) << 16;
      if (i + 1 < D.size()) V |= static_cast<unsigned char>(D[i + 1]) << 8;
      if (i + 2 < D.size()) V |= static_cast<unsigned char>(D[i + 2]);
      B += T[(V >> 18) & 63];
      B += T[(V >> 12) & 63];
      B += i + 1 < D.size() ? T[(V >> 6) & 63] : '=';
      B += i + 2 < D.size() ? T[V & 63] : '=';
    }
    std::string R;
    // Lines hold at most 76 characters, the MIME limit, and the last one ends in CR LF too. Empty
    // input gives an empty string.
    for (std::size_t i = 0; i < B.size(); i += 76) R += B.substr(i, 76) + "\r\n";
    return R;
  }
  fs::path Dir;
  // A complete MIME entity with its own header, since that is what an envelope wraps. It already
  // has CR LF line ends, so tests can compare extracted or signed bytes with it directly.
  std::string Inner = "Content-Type: text/plain\r\n\r\nhello inside\r\n";
  std::unique_ptr<TMemoryStream> Stream;
};

// Has openssl make each kind of CMS data and compares the class, the inner data and the
// certificate count. Only the signed forms carry a certificate, the signer's own. Digested and
// compressed data count as plain data inside (3), and enveloped data yields nothing to extract.
TEST_F(SecureContent, OpensslFixturesAreClassified) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "openssl is not installed";
  ASSERT_TRUE(MakeCert());
  const std::string Cert = (Dir / "cert.pem").string(), Key = (Dir / "key.pem").string();
  struct Case {
    std::vector<std::string> Args;
    int Want;
    bool HasData;
    int Certs;
  } Cases[] = {
      {{"openssl", "cms", "-sign", "-nodetach", "-signer", Cert, "-inkey", Key}, 2, true, 1},
      {{"openssl", "smime", "-sign", "-nodetach", "-signer", Cert, "-inkey", Key}, 2, true, 1},
      {{"openssl", "cms", "-encrypt", "-aes256", "--", Cert}, 1, false, 0},
      {{"openssl", "cms", "-encrypt", "-aes-128-gcm", "--", Cert}, 1, false, 0},  // authEnvelopedData
      {{"openssl", "cms", "-encrypt", "-aes-256-gcm", "--", Cert}, 1, false, 0},
      {{"openssl", "smime", "-encrypt", "-aes256", "--", Cert}, 1, false, 0},
      {{"openssl", "cms", "-data_create"}, 3, true, 0},
      {{"openssl", "cms", "-digest_create"}, 3, true, 0},
      {{"openssl", "cms", "-compress"}, 3, true, 0},
  };
  for (const auto &C : Cases) {
    int Rc = -1;
    std::string Der = Cms(C.Args, &Rc);
    if (Rc != 0 && C.Args[2] == "-compress") continue;  // an openssl built without zlib
    ASSERT_EQ(Rc, 0) << C.Args[1] << " " << C.Args[2];
    std::string Out;
    // Starts at zero for each case because the classifier adds to the count it is given rather
    // than setting it.
    int Certs = 0;
    EXPECT_EQ(ClassifyCmsContent(Der, Out, Certs), C.Want) << C.Args[1] << " " << C.Args[2];
    if (C.HasData) { EXPECT_EQ(Out, Inner) << C.Args[2]; }
    EXPECT_EQ(Certs, C.Certs) << C.Args[2];
    // Every cut of the data is refused or read without crashing.
    for (std::size_t Cut = 0; Cut < Der.size(); Cut += 7) {
      // The outcome of a cut is not compared, as a long enough prefix may still be recognised. The
      // first cut is the empty string.
      std::string O;
      int N = 0;
      ClassifyCmsContent(Der.substr(0, Cut), O, N);
    }
  }
}

TEST_F(SecureContent, BrokenAndHostileDer) {
  std::string O;
  int N = 0;
  EXPECT_EQ(ClassifyCmsContent("", O, N), 0);
  EXPECT_EQ(ClassifyCmsContent("not der at all", O, N), 0);
  EXPECT_EQ(ClassifyCmsContent(std::string("\x30\x84\xFF\xFF\xFF\xFF", 6), O, N), 0);
  // Deep indefinite-length nesting.
  std::string Deep;
  // The 100000 rounds make 200000 bytes of nesting. A parser that recursed once per level without
  // a bound could run out of stack here.
  for (int i = 0; i < 100000; ++i) Deep += std::string("\x30\x80", 2);
  EXPECT_EQ(ClassifyCmsContent(Deep, O, N), 0);
  // A data ContentInfo whose octet string claims more than there is.
  std::string Bad("\x30\x0F\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01\xA0\x02\x04\x7F", 17);
  // The kind is still answered although no inner data can be taken out, so a result of 3 does not
  // promise that Extracted holds something.
  EXPECT_EQ(ClassifyCmsContent(Bad, O, N), 3);
  EXPECT_TRUE(O.empty());
}

// No decoder is installed here, so the encrypted envelope stays closed and is kept as an object,
// while signed data is opened to its inner text without a signature check.
TEST_F(SecureContent, SMimeEnvelopesBecomePartsAndObjects) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "openssl is not installed";
  ASSERT_TRUE(MakeCert());
  const std::string Cert = (Dir / "cert.pem").string(), Key = (Dir / "key.pem").string();
  int Rc = -1;
  std::string Enc = Cms({"openssl", "cms", "-encrypt", "-aes256", "--", Cert}, &Rc);
  ASSERT_EQ(Rc, 0);
  std::string Src = "From: a@example.com\r\nSubject: enc\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(Enc);
  auto M = LoadMsg(Src);
  ASSERT_TRUE(M);
  ASSERT_EQ(M->PartCount(), 2);
  TLoadedSecurityObject *Obj = nullptr;
  // Looks through the objects of both parts. The cast picks out the one that holds the data and
  // passes over objects of other classes, such as wrappers.
  for (int i = 0; i < M->PartCount(); ++i)
    for (auto &S : M->GetPart(i)->SecurityData)
      if (auto *L = dynamic_cast<TLoadedSecurityObject *>(S.get())) Obj = L;
  ASSERT_NE(Obj, nullptr);
  EXPECT_EQ(Obj->Kind, sokSMimeCrypted);
  EXPECT_TRUE(Obj->IsEncrypted());
  // The size equals that of the DER data, not of its base64 text, so the transfer encoding was
  // undone before the object was made.
  EXPECT_EQ(Obj->Data->GetSize(), static_cast<std::int64_t>(Enc.size()));
  EXPECT_NE(Obj->Headers.find("Subject: enc\r\n"), std::string::npos);
  EXPECT_EQ(Obj->Headers.find("Content-Type"), std::string::npos);
  EXPECT_EQ(M->CheckAttrs() & 0x4000, 0x4000u);
  // Compared whole rather than masked, so a stray signed or OpenPGP flag would fail too.
  EXPECT_EQ(M->SecurityFlags(), std::uint32_t(msgsfEncrypted | msgsfUsesSMIME));

  // A signed multipart without parts named smime.p7m is an envelope too.
  std::string Leaf = "Subject: leaf\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/signed; protocol=\"text/plain\"; name=smime.p7m\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(Enc);
  auto LM = LoadMsg(Leaf);
  ASSERT_TRUE(LM);
  EXPECT_EQ(LM->SecurityFlags() & msgsfEncrypted, std::uint32_t(msgsfEncrypted));

  std::string Sig = Cms({"openssl", "cms", "-sign", "-nodetach", "-signer", Cert, "-inkey", Key}, &Rc);
  ASSERT_EQ(Rc, 0);
  std::string SSrc = "Subject: signed\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=smime.p7m\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(Sig);
  auto S = LoadMsg(SSrc);
  ASSERT_TRUE(S);
  ASSERT_GE(S->PartCount(), 1);
  // Only the body is left: the Content-Type line inside the envelope was read as the part's
  // header.
  EXPECT_EQ(S->GetPart(0)->RawSourceA(), "hello inside\r\n");
  EXPECT_FALSE(S->GetPart(0)->GetBool(attach_id::Deletable));

  // Envelopes nested in envelopes stop at the layer bound.
  std::string Layered = SSrc;
  // Each round makes the whole previous message the data of a new envelope, ending four layers
  // beyond the bound around the signed message. The load only has to finish and give at least one
  // part.
  for (int i = 0; i < kMaxContentLayers + 4; ++i) {
    WriteAll(Dir / "layer.txt", Layered);
    RunTool({"openssl", "cms", "-data_create", "-in", (Dir / "layer.txt").string(), "-outform", "DER", "-out",
             (Dir / "layer.der").string()},
            "", &Rc);
    ASSERT_EQ(Rc, 0);
    Layered = "Subject: layer\r\nContent-Type: application/pkcs7-mime\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
              Base64Lines(ReadAll(Dir / "layer.der"));
  }
  auto D = LoadMsg(Layered);
  ASSERT_TRUE(D);
  EXPECT_GE(D->PartCount(), 1);
}

// Takes a real detached signature through the loader and lets gpg verify the clear-signed text
// made from it, which succeeds only if the signed bytes were carried over faithfully.
TEST_F(SecureContent, PgpSignedBecomesAClearSignedTextGpgAccepts) {
  if (!HaveTool("gpg")) GTEST_SKIP() << "gpg is not installed";
  // A keyring of its own keeps the test key out of the user's. gpg complains about a home folder
  // that others can access, hence the owner-only permissions.
  fs::path Home = Dir / "gnupg";
  fs::create_directories(Home);
  fs::permissions(Home, fs::perms::owner_all);
  std::vector<std::string> Env = {"GNUPGHOME=" + Home.string()};
  int Rc = -1;
  // Loopback mode with an empty passphrase keeps gpg from opening a prompt, which would hang an
  // unattended run.
  RunTool({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
           "Test <t@example.com>", "ed25519", "sign", "1d"},
          "", &Rc, Env);
  ASSERT_EQ(Rc, 0);
  // The last line has no line end, because the CR LF before a MIME boundary belongs to the
  // boundary and is not signed. The line beginning with a dash is there for the dash-escaping
  // check below.
  std::string Signed = "Content-Type: text/plain; charset=us-ascii\r\n\r\nsigned text\r\n-dash line\r\nfrom me";
  WriteAll(Dir / "signed.txt", Signed);
  // A clear-signed text carries a text-mode signature. Without --textmode the signature would be
  // of the binary kind, and gpg would not accept it in the rebuilt text.
  std::string Armour = RunTool({"gpg", "--batch", "--textmode", "--armor", "--detach-sign", "--digest-algo", "SHA256",
                                "-o", "-", (Dir / "signed.txt").string()},
                               "", &Rc, Env);
  ASSERT_EQ(Rc, 0);
  std::string Src = "From: t@example.com\r\nSubject: pgp\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/signed; micalg=pgp-sha256; protocol=\"application/pgp-signature\"; "
                    "boundary=\"SIG\"\r\n\r\n--SIG\r\n" + Signed + "\r\n--SIG\r\n"
                    "Content-Type: application/pgp-signature; name=signature.asc\r\n\r\n" + Armour + "\r\n--SIG--\r\n";
  auto M = LoadMsg(Src);
  ASSERT_TRUE(M);
  ASSERT_GE(M->PartCount(), 1);
  TLoadedSecurityObject *Obj = nullptr;
  for (auto &S : M->GetPart(0)->SecurityData)
    if (auto *L = dynamic_cast<TLoadedSecurityObject *>(S.get())) Obj = L;
  ASSERT_NE(Obj, nullptr);
  EXPECT_EQ(Obj->Kind, sokPGPSigned);
  EXPECT_NE(M->GetPart(0)->RawSourceA().find("signed text"), std::string::npos);
  EXPECT_EQ(M->CheckAttrs() & 0x800, 0x800u);
  EXPECT_EQ(M->SecurityFlags(), std::uint32_t(msgsfSigned | msgsfUsesPGP));
  // The start values are the opposite of what is expected, so both checks fail if Verify leaves
  // them alone.
  bool Has = false, Ok = true;
  M->Verify(Has, Ok);
  EXPECT_TRUE(Has);
  EXPECT_FALSE(Ok);  // no OpenPGP back end to check it
  std::string Text(static_cast<std::size_t>(Obj->Data->GetSize()), '\0');
  Obj->Data->SetPosition(0);
  Obj->Data->ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // Hash line comes from micalg=pgp-sha256.
  EXPECT_EQ(Text.rfind("-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\n", 0), 0u) << Text;
  EXPECT_NE(Text.find("\r\n- -dash line\r\n"), std::string::npos);  // dash-escaped
  WriteAll(Dir / "clear.asc", Text);
  RunTool({"gpg", "--batch", "--verify", (Dir / "clear.asc").string()}, "", &Rc, Env);
  EXPECT_EQ(Rc, 0) << Text;
  // The agent this test's keyring started ends with it.
  if (HaveTool("gpgconf")) RunTool({"gpgconf", "--kill", "gpg-agent"}, "", &Rc, Env);
}

TEST_F(SecureContent, PgpEncryptedAndKeysAndTheMemoryThreshold) {
  // 262144 + 1000 letters put the encrypted part over the threshold whatever the armour lines add.
  // Nothing is decrypted while loading, so the content need not be a real OpenPGP message.
  std::string Big(kSecureMemoryThreshold + 1000, 'A');
  std::string Src = "Subject: enc\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\"; boundary=E\r\n\r\n"
                    "--E\r\nContent-Type: application/pgp-encrypted\r\n\r\nVersion: 1\r\n"
                    "--E\r\nContent-Type: application/octet-stream\r\n\r\n-----BEGIN PGP MESSAGE-----\r\n" + Big +
                    "\r\n-----END PGP MESSAGE-----\r\n--E--\r\n";
  auto M = LoadMsg(Src);
  ASSERT_TRUE(M);
  ASSERT_EQ(M->PartCount(), 1);
  ASSERT_EQ(M->GetPart(0)->SecurityData.size(), 1u);
  auto *Obj = dynamic_cast<TLoadedSecurityObject *>(M->GetPart(0)->SecurityData[0].get());
  ASSERT_NE(Obj, nullptr);
  EXPECT_EQ(Obj->Kind, sokPGPCrypted);
  EXPECT_EQ(dynamic_cast<TMemoryStream *>(Obj->Data.get()), nullptr);  // a temporary file
  EXPECT_GT(Obj->Data->GetSize(), kSecureMemoryThreshold);
  // The part shows a notice in place of the encrypted text, which is kept in the object.
  EXPECT_NE(M->GetPart(0)->RawSourceA().find("PGP encrypted"), std::string::npos);

  auto K = LoadMsg("Subject: keys\r\nContent-Type: application/pgp-keys\r\n\r\n-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n");
  ASSERT_TRUE(K);
  ASSERT_EQ(K->PartCount(), 1);
  EXPECT_EQ(K->GetPart(0)->GetFileNameW(), u"PGP Key(s)");
  // The key object hangs on the message itself, unlike the encrypted one above, which hangs on its
  // part.
  ASSERT_EQ(K->SecurityData.size(), 1u);
  EXPECT_TRUE(K->SecurityData[0]->IsKey());
}


// Lone line feeds as CR LF, as a message arrives by mail.
std::string ToCrLf(const std::string &S) {
  std::string R;
  for (std::size_t i = 0; i < S.size(); ++i) {
    // Existing pairs are left alone: "a\r\nb\n" becomes "a\r\nb\r\n". The test for i == 0 comes
    // first so that S[i - 1] is never read before the start.
    if (S[i] == '\n' && (i == 0 || S[i - 1] != '\r')) R += '\r';
    R += S[i];
  }
  return R;
}

TEST_F(SecureContent, DetachedSMimeSignaturesAreCheckedByTheBackEnd) {
  if (!HaveTool("openssl")) GTEST_SKIP() << "openssl is not installed";
  ASSERT_TRUE(MakeCert());
  const std::string Cert = (Dir / "cert.pem").string(), Key = (Dir / "key.pem").string();
  WriteAll(Dir / "in.txt", Inner);
  int Rc = -1;
  // Without -nodetach openssl writes a multipart/signed message with the signature in a part of
  // its own. Cms() cannot be used for this because it asks for DER output.
  RunTool({"openssl", "smime", "-sign", "-signer", Cert, "-inkey", Key, "-in", (Dir / "in.txt").string(), "-out",
           (Dir / "signed.eml").string()},
          "", &Rc);
  ASSERT_EQ(Rc, 0);
  const std::string Signed = "From: Signer <s@example.com>\r\nTo: r@example.com\r\nSubject: signed\r\n" +
                             ToCrLf(ReadAll(Dir / "signed.eml"));
  ASSERT_NE(Signed.find("application/x-pkcs7-signature"), std::string::npos);

  // The back end: openssl checks the signature over the bytes the loader hands it.
  TSecureContentServices SavedS = SecureContentServices();
  std::string SeenContent, SeenSenders;
  int Calls = 0;
  // Stands in for the secure-mail back end and records what it is given, so the test can compare
  // the signed bytes and the senders after the load.
  SecureContentServices().VerifyPKCS7 = [&](TMemoryStream &Sig, TMemoryStream *Content, int Mode, TForm *,
                                            const std::u16string &Senders, const std::u16string &,
                                            TUser *) -> std::unique_ptr<TSignatureVerifyResult> {
    ++Calls;
    EXPECT_EQ(Mode, 3);
    if (!Content) return nullptr;
    SeenContent = Content->DataString();
    SeenSenders = Utf16ToUtf8(Senders);
    WriteAll(Dir / "sig.der", Sig.DataString());
    WriteAll(Dir / "content.bin", SeenContent);
    int R = -1;
    // -noverify leaves out the certificate chain, which a self-signed certificate could not
    // satisfy. The signature itself is still checked. -binary stops openssl from changing the line
    // ends of the content, which has to match byte for byte.
    RunTool({"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in", (Dir / "sig.der").string(),
             "-content", (Dir / "content.bin").string(), "-out", (Dir / "verified.bin").string()},
            "", &R);
    return std::make_unique<TCodedVerifyResult>(R == 0 ? 1 : 0);
  };

  auto M = LoadMsg(Signed);
  ASSERT_TRUE(M);
  // Must come before the later loads, which would count further calls. One load checks a signature
  // once.
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(SeenContent, Inner);
  EXPECT_NE(SeenSenders.find("s@example.com"), std::string::npos);
  ASSERT_GE(M->PartCount(), 1);
  EXPECT_NE(M->GetPart(0)->RawSourceA().find("hello inside"), std::string::npos);
  bool Has = false, Ok = false;
  M->Verify(Has, Ok);
  EXPECT_TRUE(Has);
  EXPECT_TRUE(Ok);
  EXPECT_EQ(M->SecurityFlags(), std::uint32_t(msgsfSigned | msgsfUsesSMIME));

  // One changed byte of the signed text: the check fails.
  std::string Tampered = Signed;
  // "hello" and "jello" have the same length, so only the signed bytes change and the message
  // structure stays as it was.
  Tampered.replace(Tampered.find("hello inside"), 5, "jello");
  auto T = LoadMsg(Tampered);
  ASSERT_TRUE(T);
  T->Verify(Has, Ok);
  EXPECT_TRUE(Has);
  EXPECT_FALSE(Ok);

  // Without the back end nothing is checked and no signed object is made.
  SecureContentServices().VerifyPKCS7 = nullptr;
  auto U = LoadMsg(Signed);
  ASSERT_TRUE(U);
  U->Verify(Has, Ok);
  EXPECT_FALSE(Has);
  // The function installed above refers to locals of this test, so the saved table goes back
  // before they end.
  SecureContentServices() = SavedS;
}

// An object that decrypts (or fails to) into the stream it is given.
class TFakeCrypted : public TMailSecurityObject {
public:
  // ACode is the result code left by a successful decryption. A negative one leaves no result at
  // all, as with encrypted data that was not signed.
  TFakeCrypted(bool AOk, std::string AOut, int ACode = -1) : Ok(AOk), Out(std::move(AOut)), Code(ACode) {}
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *) override {}
  bool IsEncrypted() override { return true; }
  bool Decrypt(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &Res, IStream *S, bool,
               TUser *) override {
    ++*Calls;
    if (!Ok) return false;
    S->Write(Out.data(), static_cast<std::uint32_t>(Out.size()), nullptr);
    if (Code >= 0) Res = std::make_unique<TCodedVerifyResult>(Code);
    return true;
  }
  bool Ok;
  std::string Out;
  int Code;
  // Points into the object itself, so a copy would go on counting in the object it was copied
  // from. The tests keep these objects on the heap and hand over only the owning pointer.
  int *Calls = &OwnCalls;
  int OwnCalls = 0;
};

// Gives the same verdict through SignatureStatus and Check, and leaves Check's output arguments
// untouched.
class TFakeSignature : public TMailSecurityObject {
public:
  explicit TFakeSignature(TMailSignatureStatus S) : St(S) {}
  void DecryptToFrame(TObject *, bool, TUser *) override {}
  void FillMenu(TObject *) override {}
  bool IsSignature() override { return true; }
  TMailSignatureStatus SignatureStatus() override { return St; }
  bool Check(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &, bool) override {
    return St == mssOK;
  }
  TMailSignatureStatus St;
};

// A good signature counts for the message only if it covers all the text. With UnsignedTextBeside
// set, Has stays true and Ok turns false, both for the object itself and through a wrapper.
TEST_F(SecureContent, AGoodSignatureWithUnsignedTextBesideItDoesNotSignTheMessage) {
  const std::string Src = "Subject: s\r\nContent-Type: text/plain\r\n\r\nunsigned words and a signed block\r\n";
  for (bool Beside : {false, true}) {
    SCOPED_TRACE(Beside);
    auto M = LoadMsg(Src);
    ASSERT_TRUE(M);
    ASSERT_EQ(M->PartCount(), 1);
    auto Sig = std::make_unique<TFakeSignature>(mssOK);
    Sig->UnsignedTextBeside = Beside;
    // Taken before the move. It stays valid because the object itself does not move and M's part
    // now owns it.
    TFakeSignature &Kept = *Sig;
    M->GetPart(0)->AddSecurityObject(std::move(Sig));
    bool Has = false, Ok = false;
    M->Verify(Has, Ok);
    EXPECT_TRUE(Has);
    EXPECT_EQ(Ok, !Beside);
    // A second part whose wrapper stands for the object answers for the object's text too.
    auto Second = LoadMsg(Src);
    ASSERT_TRUE(Second);
    // The wrapper points at an object owned by M. Second is declared after M and so is destroyed
    // first, which keeps that object alive for as long as the wrapper needs it.
    Second->GetPart(0)->AddSecurityObject(std::make_unique<TMsgSecurityWrapper>(&Kept));
    Second->Verify(Has, Ok);
    EXPECT_TRUE(Has);
    EXPECT_EQ(Ok, !Beside);
  }
}

TEST_F(SecureContent, DecryptTriesThePartsThenTheInlineBlocks) {
  const std::string Two = "Subject: d\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                          "--B\r\nContent-Type: text/plain\r\n\r\none\r\n"
                          "--B\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--B--\r\n";
  // Tells apart plain output, an encrypted object that failed (EMS_CannotDecrypt) and no encrypted
  // object at all (EMS_NotEncrypted). For the two exceptions the remaining fields of a case are
  // not looked at.
  enum TWant { wOut, wCannot, wNot };
  struct Case {
    const char *Name;
    std::function<void(TMsgContent &)> Setup;
    TWant Want;
    std::string Out;
    bool Has, SignedOK;
  } Cases[] = {
      {"second part decrypts, good result",
       [](TMsgContent &M) { M.GetPart(1)->AddSecurityObject(std::make_unique<TFakeCrypted>(true, "plain", 1)); },
       wOut, "plain", true, true},
      {"bad result code",
       [](TMsgContent &M) { M.GetPart(0)->AddSecurityObject(std::make_unique<TFakeCrypted>(true, "p", 3)); },
       wOut, "p", true, false},
      {"no result: the part's signature",
       [](TMsgContent &M) {
         // The fake leaves no result here, so the answer about the signature comes from the good
         // signature object in the same part.
         M.GetPart(0)->AddSecurityObject(std::make_unique<TFakeSignature>(mssOK));
         M.GetPart(0)->AddSecurityObject(std::make_unique<TFakeCrypted>(true, "q"));
       },
       wOut, "q", true, true},
      {"offered and failed",
       [](TMsgContent &M) { M.GetPart(0)->AddSecurityObject(std::make_unique<TFakeCrypted>(false, "")); }, wCannot,
       "", false, false},
      {"inline block found in the text",
       [](TMsgContent &) {
         // Set after the message was loaded, so it is Decrypt that calls it. Only the second part
         // contains "two", and only that part gets an object. With no result and no signature
         // there, Has stays false.
         AttachServices().CheckPGPStuff = [](TAttach &A, TMemoryStream &M) {
           if (M.DataString().find("two") != std::string::npos)
             A.AddSecurityObject(std::make_unique<TFakeCrypted>(true, "inline"));
         };
       },
       wOut, "inline", false, false},
      {"nothing encrypted", [](TMsgContent &) {}, wNot, "", false, false},
  };
  TAttachServices SavedA = AttachServices();
  for (const auto &C : Cases) {
    auto M = LoadMsg(Two);
    ASSERT_TRUE(M);
    ASSERT_EQ(M->PartCount(), 2);
    C.Setup(*M);
    TMemoryStream Out;
    bool Has = false, Ok = false;
    if (C.Want == wCannot) {
      EXPECT_THROW(M->Decrypt(Out, true, Has, Ok), EMS_CannotDecrypt) << C.Name;
    } else if (C.Want == wNot) {
      EXPECT_THROW(M->Decrypt(Out, true, Has, Ok), EMS_NotEncrypted) << C.Name;
    } else {
      EXPECT_NO_THROW(M->Decrypt(Out, true, Has, Ok)) << C.Name;
      EXPECT_EQ(Out.DataString(), C.Out) << C.Name;
      EXPECT_EQ(Has, C.Has) << C.Name;
      EXPECT_EQ(Ok, C.SignedOK) << C.Name;
    }
    // Restored after each case, otherwise the inline block hook would also find something in the
    // "nothing encrypted" case.
    AttachServices() = SavedA;
  }
  // An object and its wrapper in one part decrypt once.
  auto M = LoadMsg(Two);
  auto Obj = std::make_unique<TFakeCrypted>(true, "once");
  TFakeCrypted *Raw = Obj.get();
  M->GetPart(0)->AddSecurityObject(std::move(Obj));
  M->GetPart(0)->AddSecurityObject(TMsgSecurityWrapper::CreateWrapped(Raw));
  TMemoryStream Out;
  bool Has = false, Ok = false;
  M->Decrypt(Out, false, Has, Ok);
  EXPECT_EQ(Out.DataString(), "once");
  // The wrapper leads to the same object, so decrypting through both would give a count of 2 and
  // write the text twice.
  EXPECT_EQ(Raw->OwnCalls, 1);
}

TEST_F(SecureContent, SaveDecryptedRebuildsTheMessage) {
  const std::string Src = "From: a@example.com\r\nMIME-Version: 1.0\r\nSubject: secret\r\n  continued\r\n"
                          "Content-Type: application/pkcs7-mime; name=smime.p7m\r\n"
                          "Content-Disposition: attachment;\r\n filename=smime.p7m\r\nX-Keep: yes\r\n\r\nAAAA\r\n";
  auto M = LoadMsg(Src);
  ASSERT_TRUE(M);
  // Chosen so that the charset is recognisable in the new Content-type line, since the decrypted
  // text brings none of its own.
  M->SetDefCharset(XlatTables().IndexByName("iso-8859-2"));

  // Data without header lines: the message's own headers, a new type, the data in base64.
  // The copy goes into the folder's base, committed there, read.
  TMemoryStream Plain("decrypted words\r\n");
  TMemoryStream Out;
  TMailFolder Dest;
  std::vector<TStoredByFake> stored;
  int commits = 0;
  bool commitOK = true;
  TFakeFolderStore store;
  // Each base made for a folder reports into the same locals, so what was stored and committed can
  // be checked after the base is gone.
  store.Create = [&](TMailFolder *F) { return std::make_unique<TStoringFolderBase>(F, stored, commits, commitOK); };
  M->SaveDecrypted(Plain, &Dest, &Out);
  EXPECT_EQ(Out.GetPosition(), 0);
  // The mark on the subject is added as a further folded line after the existing continuation.
  // Content-Disposition goes together with its folded second line, as it described the envelope,
  // while unrelated fields such as X-Keep keep their place.
  const std::string Want = "From: a@example.com\r\nMIME-version: 1.0\r\nSubject: secret\r\n  continued\r\n (decrypted)\r\n"
                           "Content-type: text/plain; charset=\"" + GetXlatByName("iso-8859-2")->Charset + "\"\r\n"
                           "X-Keep: yes\r\nContent-transfer-encoding: base64\r\n\r\nZGVjcnlwdGVkIHdvcmRzDQo=\r\n";
  EXPECT_EQ(Out.DataString(), Want);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Text, Want);
  EXPECT_EQ(stored[0].Flags, 2u);
  EXPECT_EQ(stored[0].Folder, &Dest);
  EXPECT_EQ(commits, 1);

  // Data with headers: they replace the message's, the body follows as it is.
  TMemoryStream Mime("Content-Type: text/html\r\nX-New: 1\r\n\r\n<b>x</b>\r\n");
  TMemoryStream Out2;
  // Without a folder the copy goes only to the stream.
  M->SaveDecrypted(Mime, nullptr, &Out2);
  // A field from the data takes the place of the message's field of that name, as Content-Type
  // does, and one without a counterpart goes to the end, as X-New does. No base64 is applied.
  EXPECT_EQ(Out2.DataString(),
            "From: a@example.com\r\nMIME-Version: 1.0\r\nSubject: secret\r\n  continued\r\n (decrypted)\r\n"
            "Content-Type: text/html\r\nX-Keep: yes\r\nX-New: 1\r\n\r\n<b>x</b>\r\n");

  // Python's mail parser reads the rebuilt message back.
  if (HaveTool("python3")) {
    int Rc = -1;
    // Removing the CR LF pairs unfolds the subject. The two spaces that began the continuation
    // line remain, hence the double space in the expected text.
    std::string Got = RunTool({"python3", "-c",
                               "import sys,email\n"
                               "m=email.message_from_bytes(sys.stdin.buffer.read())\n"
                               "sys.stdout.write(m['Subject'].replace('\\r\\n','')+'|'+"
                               "m.get_content_type()+'|'+m.get_payload(decode=True).decode())"},
                              Want, &Rc);
    EXPECT_EQ(Rc, 0);
    EXPECT_EQ(Got, "secret  continued (decrypted)|text/plain|decrypted words\r\n");
  }
}
}  // namespace
