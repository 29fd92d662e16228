#pragma once
// The MIME framing around S/MIME objects: splitting a message into its outer
// header and the entity that is signed or encrypted (with the addresses of
// its senders and recipients), and writing the multipart/signed and
// application/pkcs7-mime parts.

#include <string>
#include <vector>

#include "foundation/streams.h"

struct TSmimeSplit {
  std::string OuterHeader;  // the fields other than Content-*, each ending in CR LF
  std::string Entity;       // the Content-* fields, an empty line and the body, with CR LF line ends
  std::vector<std::string> Senders;     // From, lower-case, sorted, no duplicates
  std::vector<std::string> Recipients;  // To and Cc (never Bcc), lower-case, sorted, no duplicates
};

// Splits the message from the stream's position; false when it has no header.
bool SplitSmimeMessage(TStream &In, TSmimeSplit &Split);

// Base64 in lines of 76 characters, each ending in CR LF.
std::string Base64Lines(const std::string &Data);

// Writes the outer header (with MIME-Version) and a multipart/signed of the
// entity and its detached signature (DER).
void WriteMultipartSigned(TStream &Out, const std::string &OuterHeader, const std::string &Entity,
                          const std::string &Signature, const std::string &Micalg);
// The same in two pieces, for an entity written between them as it is made:
// the outer header up to the entity's delimiter, and from the CR LF after
// the entity to the end. Boundary comes from NewSmimeBoundary.
std::string NewSmimeBoundary();
std::string MultipartSignedHead(const std::string &OuterHeader, const std::string &Micalg,
                                const std::string &Boundary);
std::string MultipartSignedTail(const std::string &Signature, const std::string &Boundary);
// The outer header (with MIME-Version) and the header of an
// application/pkcs7-mime part, up to its base64 lines.
std::string Pkcs7MimeHead(const std::string &OuterHeader, const std::string &SmimeType);
// Writes the outer header (with MIME-Version) and an application/pkcs7-mime
// part of the DER object; SmimeType "enveloped-data" or "signed-data".
void WritePkcs7MimePart(TStream &Out, const std::string &OuterHeader, const std::string &Der,
                        const std::string &SmimeType);
// The smime-type of an encrypted DER object: "authEnveloped-data" for an
// authEnvelopedData content info (AES-GCM), "enveloped-data" otherwise.
std::string EnvelopeSmimeType(const std::string &Der);

// Writes a finished signature as the signing modes ask: the DER alone
// (BinaryOutput), a multipart/signed (Detached) or a signed-data part;
// false when the output takes less than all of it.
bool WriteSignedOutput(TStream &Out, const TSmimeSplit &Split, const std::string &SignatureDer,
                       const std::string &Micalg, bool BinaryOutput, bool Detached);
