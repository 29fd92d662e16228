#pragma once
// Distinguished names as the certificate request dialogs edit them: a list
// of attributes (kind and value), the kinds offered, and the ASN.1 string
// type a value is stored as.

#include <openssl/types.h>

#include <string>
#include <vector>

// ASN.1 string types of attribute values (the universal tag numbers).
enum TAsnStringType : int { astUTF8String = 12, astPrintableString = 19, astIA5String = 22 };

// The type a text is stored as: UTF8String when a character lies outside
// 32..127, else PrintableString when every character belongs to its set,
// else IA5String.
TAsnStringType TextToAsnStringType(const std::u16string &Text);

// One attribute of a name: its kind (an OpenSSL NID) and its value.
struct TX509NameAttribute {
  int Nid = 0;
  std::u16string Value;
  TAsnStringType Type = astPrintableString;
  // Sets the value and the type it is stored as.
  void SetText(const std::u16string &Text);
};

struct TX509RDName {
  std::vector<TX509NameAttribute> Attributes;
  // The name in DER-ready form (the caller frees it); null when an attribute does not encode.
  X509_NAME *ToX509Name() const;
};

// The kinds of attributes offered, in order: their NIDs and friendly names.
struct TNameAttributeKind {
  int Nid;
  const char16_t *FriendlyName;
};
const std::vector<TNameAttributeKind> &NameAttributeKinds();
// The friendly name of a kind (its OpenSSL long name when not in the table).
std::u16string NameAttributeFriendlyName(int Nid);
