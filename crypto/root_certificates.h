#pragma once
// The system's trusted root certificates one by one (the bundle file that
// OpenSSL's default paths name, or SSL_CERT_FILE when it is set), and the
// facts about a certificate that decide whether an address book keeps it and
// fill the contact made for it.

#include <ctime>
#include <string>
#include <vector>

#include "crypto/cert_wrappers.h"

// The certificates of the bundle in file order; empty when it cannot be read.
TCertWrapperList SystemRootCertificates();

struct TCertFacts {
  bool Expired = false;  // notAfter lies before the time asked about
  int RsaBits = 0;       // the RSA key's size, 0 for a key of another kind
  // The subject's common name, organisation, unit, locality, state and country (the first of each).
  std::u16string CommonName, Organization, Unit, Locality, State, Country;
  std::vector<std::u16string> Emails;  // of the subject and its alternative names
};
TCertFacts CertFacts(const TCertWrapper &Cert, std::time_t Now);
