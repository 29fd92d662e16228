// Every kind of name attribute the request dialogs offer encodes into a
// distinguished name that reads back with the same kinds, values and string
// types; friendly names are told apart.

#include "security/smime/smime_x509_names.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <set>

#include "platform/utf.h"

namespace {

TEST(X509Names, EveryOfferedKindEncodesAndReadsBack) {
  TX509RDName name;
  std::set<std::u16string> friendly;
  std::set<int> nids;
  for (const TNameAttributeKind &k : NameAttributeKinds()) {
    // The second member is false for a duplicate, so two kinds sharing a caption or a NID fail
    // here.
    EXPECT_TRUE(friendly.insert(k.FriendlyName).second) << Utf16ToUtf8(k.FriendlyName);
    EXPECT_TRUE(nids.insert(k.Nid).second) << OBJ_nid2ln(k.Nid);
    EXPECT_EQ(NameAttributeFriendlyName(k.Nid), k.FriendlyName);
    TX509NameAttribute a;
    a.Nid = k.Nid;
    // The parity of the NID spreads the kinds over both string types: commonName (13) gets the
    // UTF-8 text, countryName (14) the printable one.
    a.SetText(k.Nid % 2 ? u"Zürich 1" : u"Test 1");
    name.Attributes.push_back(a);
  }
  X509_NAME *x = name.ToX509Name();
  ASSERT_NE(x, nullptr);
  unsigned char *der = nullptr;
  // With a null der, OpenSSL allocates the buffer itself, hence OPENSSL_free below.
  const int n = i2d_X509_NAME(x, &der);
  ASSERT_GT(n, 0);
  // d2i advances the pointer it is given, so a copy is passed and der keeps the address to free.
  const unsigned char *p = der;
  X509_NAME *back = d2i_X509_NAME(nullptr, &p, n);
  OPENSSL_free(der);
  X509_NAME_free(x);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(X509_NAME_entry_count(back), static_cast<int>(name.Attributes.size()));
  for (int i = 0; i < X509_NAME_entry_count(back); ++i) {
    // Entries are compared by index, which also checks that encoding keeps their order.
    const TX509NameAttribute &a = name.Attributes[static_cast<std::size_t>(i)];
    X509_NAME_ENTRY *e = X509_NAME_get_entry(back, i);
    SCOPED_TRACE(OBJ_nid2ln(a.Nid));
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)), a.Nid);
    const ASN1_STRING *v = X509_NAME_ENTRY_get_data(e);
    // The two sample texts never yield IA5String, so two types are enough here.
    EXPECT_EQ(ASN1_STRING_type(v), a.Type == astUTF8String ? V_ASN1_UTF8STRING : V_ASN1_PRINTABLESTRING);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(v)),
                          static_cast<std::size_t>(ASN1_STRING_length(v))),
              Utf16ToUtf8(a.Value));
  }
  X509_NAME_free(back);
}

}  // namespace
