/*
 * Takes a mail message apart for S/MIME and builds the MIME text around the finished DER.
 * SplitSmimeMessage separates the outer header from the entity to protect and collects the
 * addresses; the writers put that header in front of a multipart/signed or pkcs7-mime body. The
 * entity must reach the multipart form byte for byte as it was signed. The outer header passed to
 * the writers must end in CR LF and hold no Content- fields, since they append their own.
 */
#include "security/smime/smime_framing.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

#include "msgformat/address_lists.h"
#include "msgformat/mime_coders.h"

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7F can be as plain char.
std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return S;
}

// The name of a header field (before its colon), lower-case.
std::string FieldName(const std::string &Field) {
  const std::size_t colon = Field.find(':');
  // A line without a colon gets an empty name, so it matches no known field and stays in the outer
  // header.
  std::string name = Field.substr(0, colon == std::string::npos ? 0 : colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return Lower(name);
}

// The value of a field with its folding undone.
std::string FieldValue(const std::string &Field) {
  std::string v = Field.substr(Field.find(':') + 1), out;
  for (char c : v)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Adds the addresses that contain an @ and skips the rest; a list that cannot be split adds
// nothing. Lower case lets SortUnique merge spellings that differ only in case.
void AddAddresses(const std::string &Value, std::vector<std::string> &To) {
  auto list = SplitAddressList(Value);
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    std::string name, addr;
    SplitAddress(list->Strings(i), name, addr);
    if (addr.find('@') != std::string::npos) To.push_back(Lower(addr));
  }
}

void SortUnique(std::vector<std::string> &V) {
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(V.begin(), V.end());
  V.erase(std::unique(V.begin(), V.end()), V.end());
}

// Looks at the first 13 characters of each line, the length of "mime-version:", so the text inside
// another field's value does not count. An existing field is kept, whatever version it names.
std::string WithMimeVersion(const std::string &Header) {
  for (std::size_t at = 0; at < Header.size();) {
    const std::size_t end = Header.find("\r\n", at);
    if (Lower(Header.substr(at, 13)) == "mime-version:") return Header;
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return Header + "MIME-Version: 1.0\r\n";
}

void Put(TStream &Out, const std::string &S) { Out.WriteBuffer(S.data(), static_cast<std::int64_t>(S.size())); }

}  // namespace

bool SplitSmimeMessage(TStream &In, TSmimeSplit &Split) {
  std::string text = In.ReadString(INT64_MAX);
  // CR LF line ends throughout: the entity is signed in its canonical form.
  std::string canonical;
  canonical.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A bare LF gains a CR, a bare CR becomes CR LF, and an existing pair passes unchanged:
    // "a\nb\rc" becomes "a\r\nb\r\nc".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) canonical += '\r';
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
      canonical += "\r\n";
      continue;
    }
    canonical += text[i];
  }
  // The first blank line ends the header. The offset of 2 keeps the last field's CR LF, and 4
  // skips the blank line as well. Without a blank line everything is header and the body is empty.
  std::size_t headerEnd = canonical.find("\r\n\r\n");
  std::string header, body;
  if (headerEnd == std::string::npos) {
    header = canonical;
    if (header.size() >= 2 && header.compare(header.size() - 2, 2, "\r\n") != 0) header += "\r\n";
  } else {
    header = canonical.substr(0, headerEnd + 2);
    body = canonical.substr(headerEnd + 4);
  }
  // Returns before Split is reset, so a refused message leaves the caller's value unchanged.
  if (header.empty() || header.find(':') == std::string::npos) return false;
  // The fields, each with its folded continuation lines.
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < header.size();) {
    std::size_t end = header.find("\r\n", at);
    if (end == std::string::npos) end = header.size();
    const std::string line = header.substr(at, end - at) + "\r\n";
    if ((line[0] == ' ' || line[0] == '\t') && !fields.empty())
      fields.back() += line;
    else
      fields.push_back(line);
    at = end + 2;
  }
  Split = TSmimeSplit();
  std::string contentFields;
  for (const std::string &f : fields) {
    const std::string name = FieldName(f);
    // Content- fields describe the body and move into the entity, where they are protected with
    // it. "Subject: x" and "Content-Type: text/html" with the body "hi" give an outer header
    // holding only the subject and an entity of the type line, a blank line and "hi".
    if (name.rfind("content-", 0) == 0) {
      contentFields += f;
      continue;
    }
    Split.OuterHeader += f;
    if (name == "from") AddAddresses(FieldValue(f), Split.Senders);
    if (name == "to" || name == "cc") AddAddresses(FieldValue(f), Split.Recipients);
  }
  // The MIME default type is written out, so that the entity always has a header of its own.
  if (contentFields.empty()) contentFields = "Content-Type: text/plain; charset=us-ascii\r\n";
  Split.Entity = contentFields + "\r\n" + body;
  SortUnique(Split.Senders);
  SortUnique(Split.Recipients);
  return true;
}

std::string Base64Lines(const std::string &Data) {
  const std::string flat = Base64Coder().Encode(Data.data(), Data.size());
  std::string out;
  out.reserve(flat.size() + (flat.size() / 76 + 1) * 2);
  // append stops at the end of the text, so the last line may be shorter: 100 bytes encode to 136
  // characters, written as lines of 76 and 60. Empty data gives no line at all.
  for (std::size_t at = 0; at < flat.size(); at += 76) out.append(flat, at, 76).append("\r\n");
  return out;
}

namespace {
// A micalg name goes into the header only when it is a plain token.
bool PlainMicalg(const std::string &Name) {
  // The name is written unquoted, so a quote, semicolon or line break would alter the header.
  // "sha-256" passes; a refused name makes MultipartSignedHead omit the parameter.
  if (Name.empty()) return false;
  for (unsigned char c : Name)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

std::string NewBoundary() {
  unsigned char r[12];
  RAND_bytes(r, sizeof r);
  static const char hex[] = "0123456789ABCDEF";
  std::string b = "----=_Part_";
  // Each byte gives two hex digits, high half first, so 12 bytes add 24 characters to the 11 of
  // the prefix. The total of 35 is well below the MIME limit of 70.
  for (unsigned char c : r) b += hex[c >> 4], b += hex[c & 15];
  return b;
}
}  // namespace

// For callers that use MultipartSignedHead and MultipartSignedTail directly: both must get the
// same boundary.
std::string NewSmimeBoundary() { return NewBoundary(); }

// Ends right after the first delimiter line, so the next byte written must be the first byte of
// the signed entity.
std::string MultipartSignedHead(const std::string &OuterHeader, const std::string &Micalg,
                                const std::string &Boundary) {
  const std::string micalg = PlainMicalg(Micalg) ? " micalg=" + Micalg + ";" : std::string();
  return WithMimeVersion(OuterHeader) + "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\";" +
         micalg + "\r\n\tboundary=\"" + Boundary + "\"\r\n\r\n" +
         "This is a cryptographically signed message in MIME format.\r\n\r\n--" + Boundary + "\r\n";
}

std::string MultipartSignedTail(const std::string &Signature, const std::string &Boundary) {
  // The CR LF before the next delimiter belongs to the delimiter.
  return "\r\n--" + Boundary + "\r\n" +
         "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n\r\n" +
         Base64Lines(Signature) + "\r\n--" + Boundary + "--\r\n";
}

void WriteMultipartSigned(TStream &Out, const std::string &OuterHeader, const std::string &Entity,
                          const std::string &Signature, const std::string &Micalg) {
  const std::string boundary = NewBoundary();
  Put(Out, MultipartSignedHead(OuterHeader, Micalg, boundary));
  // The signed entity exactly as it was signed.
  Put(Out, Entity);
  Put(Out, MultipartSignedTail(Signature, boundary));
}

std::string Pkcs7MimeHead(const std::string &OuterHeader, const std::string &SmimeType) {
  return WithMimeVersion(OuterHeader) + "Content-Type: application/pkcs7-mime; smime-type=" + SmimeType +
         "; name=\"smime.p7m\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n\r\n";
}

void WritePkcs7MimePart(TStream &Out, const std::string &OuterHeader, const std::string &Der,
                        const std::string &SmimeType) {
  Put(Out, Pkcs7MimeHead(OuterHeader, SmimeType));
  Put(Out, Base64Lines(Der));
}

// Reads only the start of the DER to choose the smime-type; data that is too short or not a
// SEQUENCE counts as enveloped-data.
std::string EnvelopeSmimeType(const std::string &Der) {
  // SEQUENCE (any length form) then the content type's OID,
  // id-ct-authEnvelopedData 1.2.840.113549.1.9.16.1.23.
  static const std::string AuthEnveloped("\x06\x0B\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x01\x17", 13);
  std::size_t P = 0;
  if (Der.size() < 2 || static_cast<unsigned char>(Der[P++]) != 0x30) return "enveloped-data";
  const unsigned char L = static_cast<unsigned char>(Der[P++]);
  // Above 0x80 the low seven bits count the length bytes that follow: 30 82 05 10 moves P from 2
  // to 4. A short length, or 0x80 for the indefinite form, has none, so P stays at 2.
  if (L > 0x80) P += L & 0x7F;
  // The bound is tested first, because compare throws when P lies beyond the end.
  return P <= Der.size() && Der.compare(P, AuthEnveloped.size(), AuthEnveloped) == 0 ? "authEnveloped-data"
                                                                                      : "enveloped-data";
}

bool WriteSignedOutput(TStream &Out, const TSmimeSplit &Split, const std::string &SignatureDer,
                       const std::string &Micalg, bool BinaryOutput, bool Detached) {
  try {
    // BinaryOutput takes precedence over Detached: the bare DER is written without any header, and
    // Split is not used.
    if (BinaryOutput)
      Out.WriteBuffer(SignatureDer.data(), static_cast<std::int64_t>(SignatureDer.size()));
    else if (Detached)
      WriteMultipartSigned(Out, Split.OuterHeader, Split.Entity, SignatureDer, Micalg);
    else
      WritePkcs7MimePart(Out, Split.OuterHeader, SignatureDer, "signed-data");
  } catch (const std::exception &) {
    return false;  // a short write: the caller gets false
  }
  return true;
}
