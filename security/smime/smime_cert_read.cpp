/*
 * Tries the bytes as PEM first and then as DER, so a caller need not know in which form a
 * certificate was stored.
 */
#include "security/smime/smime_cert_read.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

X509 *ReadX509PemOrDer(const std::string &Data) {
  BIO *b = BIO_new_mem_buf(Data.data(), static_cast<int>(Data.size()));
  X509 *x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  if (!x) {
    const unsigned char *q = reinterpret_cast<const unsigned char *>(Data.data());
    x = d2i_X509(nullptr, &q, static_cast<long>(Data.size()));
  }
  return x;
}
