#pragma once
// Test support for the CMS code: a test CA made with openssl req in a
// temporary folder, issuing an RSA 2048 and a P-256 certificate (with their
// e-mail addresses), made once per test binary; and the wrappers, keys and
// DER forms the tests hand to the crypto interface.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"
#include "crypto/crypto_test_support.h"
#include "tests/support/temp_dir.h"

namespace cms_test {

using crypto_test::ReadFile;
using crypto_test::RunTool;
using crypto_test::WriteFile;

class TTestCA {
public:
  TTestCA() {
    Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj", "/CN=Pellam Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
         "-keyout", Path("ca.key"), "-out", Path("ca.pem")});
    Issue("rsa", {"-newkey", "rsa:2048"}, "/CN=RSA Recipient/emailAddress=rsa@example.org", "01");
    Issue("ec", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, "/CN=EC Recipient/emailAddress=ec@example.org",
          "02");
  }
  std::string Path(const std::string &Name) const { return Dir / Name; }
  // Issues NAME.key and NAME.pem from the CA with the key options given.
  void Issue(const std::string &Name, const std::vector<std::string> &KeyArgs, const std::string &Subject,
             const std::string &Serial) {
    std::vector<std::string> req = {"openssl", "req", "-new", "-nodes", "-subj", Subject, "-keyout", Path(Name + ".key"),
                                    "-out", Path(Name + ".csr")};
    req.insert(req.begin() + 3, KeyArgs.begin(), KeyArgs.end());
    Run(req);
    WriteFile(Path(Name + ".ext"), "keyUsage=digitalSignature,keyEncipherment,keyAgreement\n"
                                   "extendedKeyUsage=emailProtection\n");
    Run({"openssl", "x509", "-req", "-in", Path(Name + ".csr"), "-CA", Path("ca.pem"), "-CAkey", Path("ca.key"),
         "-set_serial", "0x" + Serial, "-days", "3650", "-extfile", Path(Name + ".ext"), "-out", Path(Name + ".pem")});
  }
  void Run(const std::vector<std::string> &Args) {
    int rc = 0;
    Log += RunTool(Args, &rc);
    Ok = Ok && rc == 0;
  }
  // A new reference of a PEM certificate (the caller frees it).
  X509 *Cert(const std::string &Name) const {
    BIO *b = BIO_new_file(Path(Name + ".pem").c_str(), "r");
    X509 *x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return x;
  }
  EVP_PKEY *Key(const std::string &Name) const {
    BIO *b = BIO_new_file(Path(Name + ".key").c_str(), "r");
    EVP_PKEY *k = b ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    return k;
  }
  // A wrapper with the certificate and its key.
  std::unique_ptr<TCertWrapper> Wrapper(const std::string &Name, bool WithKey = true) const {
    auto w = std::make_unique<TCertWrapper>();
    w->SetCert(Cert(Name));
    if (WithKey) w->SetKey(Key(Name));
    return w;
  }

  TTempDir Dir{"cms"};
  std::string Log;
  bool Ok = true;
};

// The CA of the test binary, made on first use.
inline TTestCA &SharedCA() {
  static TTestCA ca;
  return ca;
}

}  // namespace cms_test
