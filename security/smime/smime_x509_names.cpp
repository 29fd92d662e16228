/*
 * Turns edited name attributes into an OpenSSL X509_NAME and supplies the table of attribute kinds
 * with their captions. SetText picks the ASN.1 string type from the characters when a value is
 * stored, and ToX509Name later relies on that type while writing the value out as bytes. The kind
 * table also serves the caption lookup, which turns to OpenSSL for NIDs the table lacks.
 */
#include "security/smime/smime_x509_names.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "platform/utf.h"

TAsnStringType TextToAsnStringType(const std::u16string &Text) {
  bool printable = true;
  for (char16_t c : Text) {
    // One such character settles the type, so the scan stops here: "Zürich" ends at its second
    // letter. "a@b" runs to the end and gives IA5String, because '@' is outside the set below. An
    // empty text never enters the loop and stays PrintableString.
    if (c < 32 || c > 127) return astUTF8String;
    const bool inSet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                       std::u16string_view(u" '()+,-./:=?").find(c) != std::u16string_view::npos;
    printable = printable && inSet;
  }
  return printable ? astPrintableString : astIA5String;
}

// Keeps Value and Type in step; assigning Value directly would leave the type of the earlier text
// in place.
void TX509NameAttribute::SetText(const std::u16string &Text) {
  Value = Text;
  Type = TextToAsnStringType(Text);
}

X509_NAME *TX509RDName::ToX509Name() const {
  X509_NAME *name = X509_NAME_new();
  for (const TX509NameAttribute &a : Attributes) {
    // The UTF-8 bytes serve all three types, since the other two are chosen only for ASCII text,
    // where a character is one byte.
    const std::string utf8 = Utf16ToUtf8(a.Value);
    const int type = a.Type == astUTF8String ? V_ASN1_UTF8STRING
                     : a.Type == astIA5String ? V_ASN1_IA5STRING
                                              : V_ASN1_PRINTABLESTRING;
    // A plain V_ASN1 type makes OpenSSL store the bytes as given. Position -1 with set 0 appends
    // each attribute as an RDN of its own, so the order of Attributes is kept.
    if (X509_NAME_add_entry_by_NID(name, a.Nid, type, reinterpret_cast<const unsigned char *>(utf8.data()),
                                   static_cast<int>(utf8.size()), -1, 0) != 1) {
      // One refused attribute discards the whole name, including the entries already added.
      X509_NAME_free(name);
      return nullptr;
    }
  }
  return name;
}

const std::vector<TNameAttributeKind> &NameAttributeKinds() {
  static const std::vector<TNameAttributeKind> kinds = {
      {NID_commonName, u"Common Name"},
      {NID_pkcs9_emailAddress, u"E-mail Address"},
      {NID_organizationName, u"Organization"},
      {NID_organizationalUnitName, u"Organizational Unit"},
      {NID_localityName, u"Locality"},
      {NID_stateOrProvinceName, u"State or Province"},
      {NID_countryName, u"Country"},
      {NID_streetAddress, u"Street Address"},
      {NID_postalCode, u"Postal Code"},
      {NID_postOfficeBox, u"Post Office Box"},
      {NID_title, u"Title"},
      {NID_givenName, u"Given Name"},
      {NID_surname, u"Surname"},
      {NID_initials, u"Initials"},
      {NID_generationQualifier, u"Generation Qualifier"},
      {NID_pseudonym, u"Pseudonym"},
      {NID_serialNumber, u"Serial Number"},
      {NID_dnQualifier, u"DN Qualifier"},
      {NID_domainComponent, u"Domain Component"},
      {NID_userId, u"User ID"},
      {NID_description, u"Description"},
      {NID_telephoneNumber, u"Telephone Number"},
      {NID_name, u"Name"},
      {NID_businessCategory, u"Business Category"},
      {NID_pkcs9_unstructuredName, u"Unstructured Name"},
      {NID_pkcs9_unstructuredAddress, u"Unstructured Address"},
      {NID_physicalDeliveryOfficeName, u"Physical Delivery Office Name"},
      {NID_destinationIndicator, u"Destination Indicator"},
      {NID_houseIdentifier, u"House Identifier"},
      {NID_dmdName, u"DMD Name"},
      {NID_role, u"Role"},
      {NID_organizationIdentifier, u"Organization Identifier"},
      {NID_countryCode3c, u"Country Code (3 letters)"},
      {NID_rfc822Mailbox, u"RFC 822 Mailbox"},
      {NID_jurisdictionLocalityName, u"Jurisdiction Locality"},
      {NID_jurisdictionStateOrProvinceName, u"Jurisdiction State or Province"},
      {NID_jurisdictionCountryName, u"Jurisdiction Country"},
  };
  return kinds;
}

std::u16string NameAttributeFriendlyName(int Nid) {
  for (const TNameAttributeKind &k : NameAttributeKinds())
    if (k.Nid == Nid) return k.FriendlyName;
  const char *ln = OBJ_nid2ln(Nid);
  return ln ? Utf8ToUtf16(ln) : std::u16string();
}
