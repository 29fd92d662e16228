#pragma once
// The first certificate of a PEM file (a test server's certificate) in DER,
// as the trusted-root book takes it; empty when the file holds none.

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> PemCertificateDer(const std::string &Path) {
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
