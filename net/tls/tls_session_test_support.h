#pragma once
// Test support of the TLS sockets and session threads: certificates made
// with OpenSSL for the cases a server can present (a chain under a test
// root, expired, for another host, self-signed, under an unknown root,
// without its intermediate), written as PEM files for the TLS peers, and a
// session thread whose account and events the tests see.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log_events.h"
#include "net/tls/tls_thread.h"
#include "platform/utf.h"

namespace tls_session_test {

struct TTestCert {
  std::shared_ptr<EVP_PKEY> Key;
  std::shared_ptr<X509> Cert;
  std::vector<std::uint8_t> Der() const {
    unsigned char *p = nullptr;
    const int n = i2d_X509(Cert.get(), &p);
    std::vector<std::uint8_t> out(p, p + (n > 0 ? n : 0));
    OPENSSL_free(p);
    return out;
  }
};

struct TCertSpec {
  std::string CommonName;
  std::vector<std::string> AltNames;  // "DNS:x" or "IP:n.n.n.n"
  bool CA = false;
  long NotBeforeSecs = -3600;  // from now
  long NotAfterSecs = 86400;
  int RsaBits = 0;                   // 0: an ECDSA P-256 key
  const char *Digest = "SHA256";     // of the issuer's signature
  std::string KeyUsage{};            // a key usage extension of a server certificate
};

inline void AddExt(X509 *Cert, X509 *Issuer, int Nid, const std::string &Value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, Issuer, Cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, Nid, Value.c_str());
  ASSERT_NE(ext, nullptr) << Value;
  X509_add_ext(Cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate of Spec signed by Issuer (self-signed without one).
inline TTestCert MakeCert(const TCertSpec &Spec, const TTestCert *Issuer = nullptr) {
  static long serial = 1000;
  TTestCert c;
  c.Key.reset(Spec.RsaBits ? EVP_RSA_gen(static_cast<unsigned>(Spec.RsaBits)) : EVP_EC_gen("P-256"), EVP_PKEY_free);
  c.Cert.reset(X509_new(), X509_free);
  X509 *x = c.Cert.get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
  X509_gmtime_adj(X509_getm_notBefore(x), Spec.NotBeforeSecs);
  X509_gmtime_adj(X509_getm_notAfter(x), Spec.NotAfterSecs);
  X509_set_pubkey(x, c.Key.get());
  X509_NAME *name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Pellam tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>(Spec.CommonName.c_str()), -1, -1, 0);
  X509 *issuer = Issuer ? Issuer->Cert.get() : x;
  X509_set_issuer_name(x, X509_get_subject_name(issuer));
  if (Spec.CA) {
    AddExt(x, issuer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(x, issuer, NID_basic_constraints, "CA:FALSE");
    AddExt(x, issuer, NID_ext_key_usage, "serverAuth");
    if (!Spec.KeyUsage.empty()) AddExt(x, issuer, NID_key_usage, Spec.KeyUsage);
  }
  AddExt(x, issuer, NID_subject_key_identifier, "hash");
  if (!Spec.AltNames.empty()) {
    std::string list;
    for (const auto &a : Spec.AltNames) list += (list.empty() ? "" : ",") + a;
    AddExt(x, issuer, NID_subject_alt_name, list);
  }
  X509_sign(x, Issuer ? Issuer->Key.get() : c.Key.get(), EVP_get_digestbyname(Spec.Digest));
  return c;
}

inline void WritePem(const std::string &Path, const std::vector<const TTestCert *> &Certs, bool WithKey = false) {
  FILE *f = std::fopen(Path.c_str(), "w");
  ASSERT_NE(f, nullptr) << Path;
  for (const auto *c : Certs) PEM_write_X509(f, c->Cert.get());
  if (WithKey) PEM_write_PrivateKey(f, Certs.front()->Key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// Collects the account-log events posted while it lives.
class TEventLog {
public:
  TEventLog() : fWatcher(RegisterEventWatcher(nullptr, nullptr, 0, TEventHandle(), 0, 0, 0)) {}
  ~TEventLog() {
    Take();
    UnregisterEventWatcher(fWatcher.get());
  }
  struct TEntry {
    int Id, Type;
    std::string Text;
  };
  const std::vector<TEntry> &Take() {
    for (TLogEvent *e : fWatcher->TakeEvents()) {
      fEntries.push_back({e->FEventID, e->FEventType, Utf16ToUtf8(e->FormatMessage())});
      e->Release();
    }
    return fEntries;
  }
  bool Has(int Id) {
    for (const auto &e : Take())
      if (e.Id == Id) return true;
    return false;
  }
  std::string Dump() {
    std::string out;
    for (const auto &e : Take()) out += std::to_string(e.Id) + ": " + e.Text + "\n";
    return out;
  }

private:
  std::unique_ptr<TEventWatcher> fWatcher;
  std::vector<TEntry> fEntries;
};

// A session thread for tests: the account is given, the body runs in Execute.
class TTestSession : public TTLSThread {
public:
  int LogCategory() override { return 3; }
  TUser *FUser() override { return Account; }
  void Execute() override {
    if (Body) Body(*this);
  }
  TUser *Account = nullptr;
  std::function<void(TTestSession &)> Body;
  // The last alert the socket logged.
  TTLSAlert LastAlert;
  bool SawAlert = false;

  // A TLS socket whose alerts the test sees as well.
  std::unique_ptr<TTLSNonBlockingSocketImplementation> TLSSocket(std::unique_ptr<TSocket> &Plain, int TimeoutSecs = 10) {
    auto s = MakeTLSSocket(Plain, TimeoutSecs);
    s->OnTLSLog = [this](TTLSAbstractSocket &S, TTLSLogEventType T, const void *D) {
      if (T == tetAlert) {
        LastAlert = *static_cast<const TTLSAlert *>(D);
        SawAlert = true;
      }
      TLSLog(S, T, D);
    };
    return s;
  }
  // One line from the socket without its CR LF ("" when none came).
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (Socket->ReadBlocking(&c, 1) == 1) {
      line += c;
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
        AddProtoLog(true, line);
        return line.substr(0, line.size() - 2);
      }
    }
    return line;
  }
  bool Send(const std::string &Line) {
    AddProtoLog(false, Line + "\r\n");
    return Socket->WriteStr(Line, true);
  }
};

}  // namespace tls_session_test
