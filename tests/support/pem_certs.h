#pragma once
// The certificate a test server wrote (PEM, tests/peers/tls_certs.sh) in DER,
// the form the trusted-root book takes.

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Empty when the file cannot be read or holds no certificate.
inline std::vector<std::uint8_t> CertDerOfPem(const std::string &Path) {
  std::vector<std::uint8_t> der;
  FILE *f = std::fopen(Path.c_str(), "r");
  if (!f) return der;
  X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!x) return der;
  unsigned char *p = nullptr;
  const int n = i2d_X509(x, &p);
  if (n > 0) der.assign(p, p + n);
  OPENSSL_free(p);
  X509_free(x);
  return der;
}
