#pragma once
// The system's trusted roots as one OpenSSL store, shared by every chain check
// that trusts the system (the TLS system engine, S/MIME over the system's
// certificates).

#include <openssl/x509_vfy.h>

// The store, loaded once and again only when SSL_CERT_FILE or SSL_CERT_DIR
// name other roots than before (loading the bundle costs far more than a
// check). The caller gets a reference of its own (X509_STORE_free it); a
// filled store is only read, which OpenSSL allows from several threads at
// once. nullptr when no store can be made.
X509_STORE *SystemRootStore();
