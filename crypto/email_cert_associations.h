#pragma once
// E-mail-to-certificate associations: which certificate (by issuer and serial
// number) the user chose for an address, for signing or for encryption. A list
// is stored in DER as
//   SEQUENCE OF SEQUENCE { email UTF8String, sign BOOLEAN, issuer Name, serialNumber INTEGER }
// and read and written with OpenSSL's ASN.1 templates.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "platform/object.h"

class TEmailCertAssociation : public TObject {
public:
  std::u16string EMail;
  bool Sign = false;                     // true: for signing; false: for encryption
  std::vector<std::uint8_t> IssuerDer;   // the DER Name of the certificate's issuer
  std::vector<std::uint8_t> SerialData;  // the serial number's INTEGER contents (two's complement, big-endian)
};

using TEmailCertAssociationList = std::vector<std::unique_ptr<TEmailCertAssociation>>;

// Reads a list from the stream's position to its end; null for empty or
// damaged data (anything that is not exactly one such SEQUENCE OF).
std::unique_ptr<TEmailCertAssociationList> LoadEmailCertAssociations(TStream &S);
// Writes the list at the stream's position; raises Exception when an entry
// cannot be encoded (an issuer that is no Name, an empty serial number).
void SaveEmailCertAssociations(TStream &S, const TEmailCertAssociationList &L);
