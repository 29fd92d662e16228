/*
 * Checks protected forms against the openssl command line instead of a real mail back end. The
 * fixture makes throwaway certificates and replaces the signing, encrypting, verifying and
 * object-making hooks, so that saving a form runs openssl on the plain container and loading it
 * runs openssl again on what was written. The tests then look at which protection was asked for,
 * which parts were read and which signatures were kept. The hooks are process-wide, so they are
 * saved before the change and put back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/exceptions.h"
#include "model/message_maker.h"
#include "model/secure_content.h"
#include "platform/utf.h"
#include "templates/forms/card_file.h"
#include "tests/support/peer_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace card_id;
using namespace peer_tool;
namespace pid = card_param_id;

// Rewinds first, so the whole stream is returned wherever its position was; afterwards the
// position is at the end.
std::string StreamText(TStream &S) {
  std::string out(static_cast<std::size_t>(S.GetSize()), '\0');
  S.SetPosition(0);
  S.Read(out.data(), S.GetSize());
  return out;
}

// An encrypted part as the S/MIME back end would give it: openssl decrypts
// the envelope with the key the test says the account holds.
class TOpensslEnvelope : public TLoadedSecurityObject {
public:
  TOpensslEnvelope(std::unique_ptr<TStream> D, std::string ACert, std::string AKey)
      : TLoadedSecurityObject(sokSMimeCrypted, std::move(D), 0, u""), Cert(std::move(ACert)), Key(std::move(AKey)) {}
  // Returns false without writing to Out when openssl cannot open the envelope, as with a key that
  // does not match. The loader has to turn that false into EAbort, which the encryption test
  // checks.
  bool Decrypt(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &, IStream *Out, bool Silent,
               TUser *) override {
    EXPECT_TRUE(Silent) << "a form is decrypted without dialogs";
    std::string plain;
    if (!RunToolOk({"openssl", "cms", "-decrypt", "-inform", "DER", "-recip", Cert, "-inkey", Key}, plain, {},
                   StreamText(*Data)))
      return false;
    std::uint32_t written = 0;
    Out->Write(plain.data(), static_cast<std::uint32_t>(plain.size()), &written);
    return true;
  }
  std::string Cert, Key;
};

// The S/MIME back end of the tests: openssl signs, encrypts and checks;
// like a mail back end it writes CR LF line ends.
class CardFileSMime : public ::testing::Test {
protected:
  void SetUp() override {
    // A missing tool fails the run where CI is set and merely skips the test on other machines.
    if (!HaveTool("openssl")) {
      if (std::getenv("CI")) FAIL() << "openssl is needed";
      GTEST_SKIP() << "openssl is not installed";
    }
    // Runs before the two copies are taken, so TearDown puts back the installed hooks and not the
    // state before them.
    InstallSecureContentHooks();
    fSavedMaker = MessageMakerServices();
    fSavedSecure = SecureContentServices();
    // Three self-signed pairs: the issuer's signs, the reader's is the one forms are encrypted to,
    // and the stranger's matches no envelope.
    for (const char *who : {"issuer", "reader", "stranger"}) {
      std::string out;
      ASSERT_TRUE(RunToolOk({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Path(who) + ".key",
                             "-out", Path(who) + ".pem", "-days", "2", "-subj",
                             std::string("/CN=") + who + "/emailAddress=" + who + "@example.org"},
                            out))
          << out;
    }
    // Mode is a set of bits: 2 signs and 1 encrypts. Signing comes first and its output becomes
    // the input of the encryption, so mode 3 gives a signed form inside an envelope. Out is
    // written only after each requested step has succeeded.
    MessageMakerServices().SMIMEProcessStream = [this](TStream &In, TStream &Out, int Mode, TUser *) {
      Modes.push_back(Mode);
      std::string data = StreamText(In), out;
      if (Mode & 2) {
        if (!RunToolOk({"openssl", "cms", "-sign", "-crlfeol", "-signer", Path("issuer") + ".pem", "-inkey", Path("issuer") + ".key"},
                       out, {}, data))
          return false;
        data = out;
      }
      if (Mode & 1) {
        if (!RunToolOk({"openssl", "cms", "-encrypt", "-crlfeol", "-aes256", Path("reader") + ".pem"}, out, {}, data)) return false;
        data = out;
      }
      Out.Write(data.data(), static_cast<std::int64_t>(data.size()));
      return true;
    };
    SecureContentServices().VerifyPKCS7 = [this](TMemoryStream &Sig, TMemoryStream *Content, int, TForm *,
                                                 const std::u16string &, const std::u16string &,
                                                 TUser *) -> std::unique_ptr<TSignatureVerifyResult> {
      // Only detached signatures are checked here; without separate content there is no result at
      // all.
      if (!Content) return nullptr;
      std::ofstream(Path("sig.der"), std::ios::binary) << Sig.DataString();
      std::ofstream(Path("content.bin"), std::ios::binary) << Content->DataString();
      std::string out;
      // With -binary openssl checks the content bytes as they stand, without translating line
      // ends. The issuer's certificate is self-signed and so serves as its own trust anchor.
      const bool ok = RunToolOk({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", Path("sig.der"),
                                 "-content", Path("content.bin"), "-CAfile", Path("issuer") + ".pem"},
                                out);
      return std::make_unique<TCodedVerifyResult>(ok ? 1 : 0);
    };
    UseKey("reader");
  }
  void TearDown() override {
    MessageMakerServices() = fSavedMaker;
    SecureContentServices() = fSavedSecure;
  }
  // The account's key that opens envelopes.
  void UseKey(const std::string &Who) {
    // The paths are captured by value, so a later UseKey affects only the objects made after it.
    // Encrypted parts get the openssl envelope; all other kinds get the plain loaded object.
    const std::string cert = Path(Who) + ".pem", key = Path(Who) + ".key";
    SecureContentServices().MakeObject = [cert, key](TSecurityObjectKind K, std::unique_ptr<TStream> D, int C,
                                                     const std::u16string &F, const std::string &H) {
      if (K == sokSMimeCrypted) return std::unique_ptr<TMailSecurityObject>(new TOpensslEnvelope(std::move(D), cert, key));
      return std::unique_ptr<TMailSecurityObject>(new TLoadedSecurityObject(K, std::move(D), C, F, H));
    };
  }
  std::string Path(const std::string &Name) { return fTemp.Path() + "/" + Name; }
  // Chooses S/MIME but neither signing nor encryption; each test switches on what it needs before
  // saving.
  static void Fill(TCardFile &F) {
    F.SetWStr(Name, u"Protected order");
    F.SetWStr(Issuer, u"Issuer <issuer@example.org>");
    F.SetAStr(Html, "<html><body><input name=\"qty\"></body></html>");
    TCardFileParam *p = F.AddParam(u"qty");
    p->SetWStr(pid::Format, u"numeric");
    p->SetAStr(pid::Default, "3");
    F.SetBool(FormSMIME, true);
  }
  std::string Save(TCardFile &F) {
    TMemoryStream ms;
    F.SaveToStream(ms);
    return ms.DataString();
  }

  TTempDir fTemp{"cardsmime"};
  std::vector<int> Modes;
  TMessageMakerServices fSavedMaker;
  TSecureContentServices fSavedSecure;
};

// A signed form verifies with openssl, loads with its signature in SObjects,
// and an options part put beside the signature is not read.
TEST_F(CardFileSMime, SignedFormVerifiesAndReadsOnlyTheSignedParts) {
  TCardFile f;
  Fill(f);
  f.SetBool(FormSigned, true);
  const std::string signedForm = Save(f);
  // One call with the signing bit alone: the back end is asked once per save, not once per step.
  EXPECT_EQ(Modes, std::vector<int>{2});
  std::string content;
  ASSERT_TRUE(RunToolOk({"openssl", "cms", "-verify", "-CAfile", Path("issuer") + ".pem"}, content, {}, signedForm))
      << content;
  EXPECT_NE(content.find("multipart/x-cardfile"), std::string::npos);

  TCardFile back;
  ASSERT_TRUE(back.LoadFromString(signedForm));
  EXPECT_EQ(back.GetWStr(Name), u"Protected order");
  EXPECT_TRUE(back.GetBool(FormSigned));
  EXPECT_TRUE(back.GetBool(FormSMIME));
  EXPECT_FALSE(back.GetBool(FormEncrypted));
  ASSERT_NE(back.FindParam(u"qty"), nullptr);
  EXPECT_EQ(back.FindParam(u"qty")->GetAStr(pid::Default), "3");
  ASSERT_EQ(back.SObjects.size(), 1u);
  EXPECT_TRUE(back.SObjects[0]->IsSignature());
  EXPECT_EQ(back.SObjects[0]->SignatureStatus(), mssOK);

  // Someone puts options of his own beside the signed form.
  const std::string wrapped =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"OUT\"\r\n\r\n--OUT\r\n"
      "Content-Type: application/x-cardfile-options\r\n\r\nName: Evil\r\nAllowed-Recipient: evil@example.com\r\n"
      "--OUT\r\n" + signedForm + "\r\n--OUT--\r\n";
  // The outer options part stands ahead of the signed form, so a reader that took options from
  // anywhere would pick up its name and its recipient. The signed name and a recipient count of 0
  // show that it was passed over.
  TCardFile evil;
  ASSERT_TRUE(evil.LoadFromString(wrapped));
  EXPECT_EQ(evil.GetWStr(Name), u"Protected order");
  EXPECT_EQ(evil.GetInt(RecipientCount), 0);
  EXPECT_EQ(evil.SObjects.size(), 1u);

  // A changed byte under the signature: still read, but not signed OK.
  std::string changed = signedForm;
  // The signature is detached, so the name is readable in the signed text and one letter can be
  // changed: "Protected order" becomes "Xrotected order". Loading must still succeed, with the
  // damage showing only in the signature's status.
  const std::size_t at = changed.find("Protected order");
  ASSERT_NE(at, std::string::npos);
  changed[at] = 'X';
  TCardFile bad;
  ASSERT_TRUE(bad.LoadFromString(changed));
  ASSERT_EQ(bad.SObjects.size(), 1u);
  EXPECT_NE(bad.SObjects[0]->SignatureStatus(), mssOK);
}

// A form encrypted to the reader's certificate opens with the reader's key
// and fails quietly with any other.
TEST_F(CardFileSMime, EncryptedFormOpensOnlyWithTheReadersKey) {
  TCardFile f;
  Fill(f);
  f.SetBool(FormEncrypted, true);
  f.SetWStr(Readers, u"reader@example.org");
  const std::string enc = Save(f);
  EXPECT_EQ(Modes, std::vector<int>{1});
  EXPECT_EQ(enc.find("Protected order"), std::string::npos);
  std::ofstream(Path("form.sbf"), std::ios::binary) << enc;

  TCardFile back;
  ASSERT_TRUE(back.LoadFromFileW(Utf8ToUtf16(Path("form.sbf"))));
  EXPECT_EQ(back.GetWStr(Name), u"Protected order");
  EXPECT_TRUE(back.GetBool(FormEncrypted));
  EXPECT_NE(back.GetAStr(Contents).find("multipart/x-cardfile"), std::string::npos) << "the decrypted container";
  ASSERT_NE(back.FindParam(u"qty"), nullptr);

  // From here on new envelopes are tried with a key they were not made for. The same failure
  // appears in two ways: LoadFromFileW returns false, while LoadFromString lets EAbort through.
  UseKey("stranger");
  TCardFile other;
  EXPECT_FALSE(other.LoadFromFileW(Utf8ToUtf16(Path("form.sbf"))));
  EXPECT_THROW(other.LoadFromString(enc), EAbort);

  // Signed and encrypted: the decrypted container is read with its signature.
  UseKey("reader");
  // Forgets the mode 1 recorded by the first save, so the check below sees this save alone.
  Modes.clear();
  TCardFile both;
  Fill(both);
  both.SetBool(FormSigned, true);
  both.SetBool(FormEncrypted, true);
  both.SetWStr(Readers, u"reader@example.org");
  const std::string se = Save(both);
  // Both protections go in a single call, 2 + 1 = 3, which leaves their order to the back end.
  EXPECT_EQ(Modes, std::vector<int>{3});
  TCardFile sb;
  ASSERT_TRUE(sb.LoadFromString(se));
  EXPECT_EQ(sb.GetWStr(Name), u"Protected order");
  EXPECT_TRUE(sb.GetBool(FormSigned));
  EXPECT_EQ(sb.SObjects.size(), 1u);
}

}  // namespace
