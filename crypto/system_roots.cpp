/*
 * Builds one process-wide OpenSSL root store on first use and hands out counted references,
 * rebuilding it when the certificate paths in the environment change.
 */
#include "crypto/system_roots.h"

#include <openssl/x509.h>

#include <cstdlib>
#include <mutex>
#include <string>

X509_STORE *SystemRootStore() {
  static std::mutex lock;
  static X509_STORE *store = nullptr;
  static std::string loadedFor;
  const char *file = std::getenv("SSL_CERT_FILE");
  const char *dir = std::getenv("SSL_CERT_DIR");
  const std::string key = std::string(file ? file : "") + '\n' + (dir ? dir : "");
  std::lock_guard<std::mutex> g(lock);
  if (!store || key != loadedFor) {
    X509_STORE *fresh = X509_STORE_new();
    if (!fresh) return nullptr;
    X509_STORE_set_default_paths(fresh);
    // Callers still using the old store keep it alive through their own references.
    if (store) X509_STORE_free(store);
    store = fresh;
    loadedFor = key;
  }
  X509_STORE_up_ref(store);
  return store;
}
