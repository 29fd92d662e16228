#include "addrbook/ldap_messages.h"

#include <gtest/gtest.h>

#include <functional>

#include "crypto/ber_test_support.h"

namespace {

using ber_test::Bytes;
using ber_test::Hex;

std::unique_ptr<TLdapMessage> Decode(const std::string &B, bool *Ok = nullptr) {
  auto m = std::make_unique<TLdapMessage>();
  std::size_t pos = 0;
  const bool ok = m->SetData(reinterpret_cast<const std::uint8_t *>(B.data()), B.size(), pos);
  if (Ok) *Ok = ok;
  return m;
}

std::string Message(int ID, std::unique_ptr<TLdapOperation> Op) {
  TLdapMessage m;
  m.ID = ID;
  m.Operation = std::move(Op);
  return m.GetData();
}

TEST(LdapMessagesTest, EncodesTheProtocolElementsByteForByte) {
  const struct {
    const char *Name;
    std::function<std::string()> Make;
    const char *Want;
  } cases[] = {
      {"unbind in message 5", [] { return Message(5, std::make_unique<TLdapUnbindRequest>()); },
       "30 05 02 01 05 42 00"},
      {"search without filter",
       [] {
         auto s = std::make_unique<TLdapSearchRequest>();
         s->BaseObject = "o=x";
         return s->GetData();
       },
       "63 18 04 03 6f 3d 78 0a 01 00 0a 01 00 02 01 00 02 01 00 01 01 00 80 00 30 00"},
      {"SASL without credentials is a simple bind",
       [] {
         auto b = std::make_unique<TLdapBindRequest>();
         b->UseSasl = true;
         b->SaslMechanism = "GSSAPI";
         return b->GetData();
       },
       "60 07 02 01 03 04 00 80 00"},
      {"a name with an empty password",
       [] {
         auto b = std::make_unique<TLdapBindRequest>();
         b->Name = u"cn=a";
         return b->GetData();
       },
       "60 0b 02 01 03 04 04 63 6e 3d 61 80 00"},
      {"a name and a password",
       [] {
         auto b = std::make_unique<TLdapBindRequest>();
         b->Name = u"cn=a";
         b->Password = u"pw";
         return b->GetData();
       },
       "60 0d 02 01 03 04 04 63 6e 3d 61 80 02 70 77"},
      {"criticality false is written",
       [] {
         TLdapControl c;
         c.ControlType = "1.2";
         return c.GetData();
       },
       "30 08 04 03 31 2e 32 01 01 00"},
      {"abandon carries the number alone",
       [] {
         auto a = std::make_unique<TLdapAbandonRequest>();
         a->ID = 300;
         return a->GetData();
       },
       "50 02 01 2c"},
      {"the StartTLS request",
       [] {
         auto e = std::make_unique<TLdapExtendedRequest>();
         e->Name = "1.3.6.1.4.1.1466.20037";
         return e->GetData();
       },
       "77 18 80 16 31 2e 33 2e 36 2e 31 2e 34 2e 31 2e 31 34 36 36 2e 32 30 30 33 37"},
      {"substring filter groups initial, any and final",
       [] {
         TLdapFilterSubstring f;
         f.Attribute = "cn";
         f.AddFinal("z");
         f.AddAny("y");
         f.AddInitial("x");
         return f.GetData();
       },
       "a4 0f 04 02 63 6e 30 09 80 01 78 81 01 79 82 01 7a"},
      {"extensible match with dn attributes",
       [] {
         TLdapFilterExtensibleMatch f;
         f.Type = "cn";
         f.Match = "v";
         f.dnAttributes = true;
         return f.GetData();
       },
       "a9 0a 82 02 63 6e 83 01 76 84 01 ff"},
      {"a NOT without its filter", [] { return TLdapFilterNOT().GetData(); }, "a2 00"},
  };
  for (const auto &c : cases) EXPECT_EQ(Hex(c.Make()), c.Want) << c.Name;
}

TEST(LdapMessagesTest, DecodesRepliesByTheirOperationTag) {
  // ID 2, a result of code 0 with empty DN and message.
  const std::string result = Bytes({0x0a, 0x01, 0x00, 0x04, 0x00, 0x04, 0x00});
  auto reply = [&](int Tag, const std::string &Extra) {
    const std::string op = BerEncodeApplication(static_cast<std::uint8_t>(Tag), true, result + Extra);
    return BerEncodeSequence(BerEncodeInteger(2) + op);
  };
  {
    const auto m = Decode(BerEncodeSequence(BerEncodeInteger(2) + BerEncodeApplication(19, true, BerEncodeOctetString("ldap://a/"))));
    auto *r = dynamic_cast<TLdapSearchResultReference *>(m->Operation.get());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->fRefs.size(), 1u);
    EXPECT_EQ(r->fRefs[0], "ldap://a/");
  }
  EXPECT_NE(dynamic_cast<TLdapCompareResponse *>(Decode(reply(15, ""))->Operation.get()), nullptr);
  {
    // A [3] referral list, then an element of universal class that is skipped.
    const std::string extra = BerEncodeTLV(0xA3, BerEncodeOctetString("ldap://b/") + BerEncodeOctetString("ldap://c/")) +
                              BerEncodeOctetString("ignored");
    bool ok = false;
    const auto m = Decode(reply(5, extra), &ok);
    EXPECT_TRUE(ok);
    auto *r = dynamic_cast<TLdapSearchResultDone *>(m->Operation.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ReferralCount(), 2);
    EXPECT_EQ(r->fReferral[1], "ldap://c/");
  }
  {
    // The bind response's [7] credentials and an unknown APPLICATION tag.
    const auto m = Decode(reply(1, BerEncodeTLV(0x87, "cred")));
    auto *r = dynamic_cast<TLdapBindResponse *>(m->Operation.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Credentials, "cred");
    EXPECT_EQ(Decode(reply(30, ""))->Operation, nullptr);
  }
}

TEST(LdapMessagesTest, RequestsAndRepliesReadBackWhatTheyWrite) {
  auto search = std::make_unique<TLdapSearchRequest>();
  search->BaseObject = "dc=example,dc=test";
  search->Scope = 2;
  search->SizeLimit = 10;
  auto andf = std::make_unique<TLdapFilterAND>();
  auto eq = std::make_unique<TLdapFilterEqual>();
  eq->Attribute = "mail";
  eq->Value = "a@b";
  andf->AddFilter(std::move(eq));
  auto notf = std::make_unique<TLdapFilterNOT>();
  auto present = std::make_unique<TLdapFilterPresent>();
  present->Attribute = "title";
  notf->SetFilter(std::move(present));
  andf->AddFilter(std::move(notf));
  search->Filter = std::move(andf);
  search->AddAttr("cn");
  TLdapMessage m;
  m.ID = 70000;
  m.Operation = std::move(search);
  auto ctl = std::make_unique<TLdapControl>();
  ctl->ControlType = "1.2.840.113556.1.4.319";
  ctl->Criticality = true;
  ctl->Value = "v";
  m.fControls.push_back(std::move(ctl));
  const std::string bytes = m.GetData();
  bool ok = false;
  const auto back = Decode(bytes, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(back->ID, 70000);
  EXPECT_EQ(back->GetData(), bytes);
  ASSERT_EQ(back->ControlCount(), 1);
  EXPECT_TRUE(back->GetControl(0)->Criticality);

  auto entry = std::make_unique<TLdapSearchResultEntry>();
  entry->ObjectName = "uid=a";
  auto attr = std::make_unique<TLdapAttribute>();
  attr->AttrType = "mail";
  attr->fVals = {"a@x", "b@x"};
  entry->fAttrs.push_back(std::move(attr));
  auto typesOnly = std::make_unique<TLdapAttribute>();
  typesOnly->AttrType = "cn";
  entry->fAttrs.push_back(std::move(typesOnly));
  const auto e = Decode(Message(3, std::move(entry)), &ok);
  ASSERT_TRUE(ok);
  auto *got = dynamic_cast<TLdapSearchResultEntry *>(e->Operation.get());
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->Count(), 2);
  EXPECT_EQ(got->GetAttr(0)->GetVal(1), "b@x");
  EXPECT_EQ(got->GetAttr(0)->GetVal(2), "");
  EXPECT_EQ(got->GetAttr(1)->Count(), 0);
}

TEST(LdapMessagesTest, DamagedAndHostileElementsFailWithoutReadingPastTheData) {
  auto nested = [](int Depth) {
    std::string f = BerEncodeTLV(0x87, std::string("cn"));
    for (int i = 0; i < Depth; ++i) f = BerEncodeTLV(0xA2, f);
    return f;
  };
  const struct {
    const char *Name;
    std::string Filter;
    bool Ok;
  } filters[] = {
      {"64 NOTs deep", nested(kLdapMaxFilterDepth), true},
      {"65 NOTs deep", nested(kLdapMaxFilterDepth + 1), false},
      {"AND without sub-filters", Bytes({0xA0, 0x00}), false},
      {"NOT without a sub-filter", Bytes({0xA2, 0x00}), false},
      {"unknown filter tag", Bytes({0xAA, 0x00}), false},
      {"length beyond the data", Bytes({0xA3, 0x7F, 0x04, 0x01, 0x61}), false},
      {"five length bytes", Bytes({0x87, 0x85, 0, 0, 0, 0, 1, 0x61}), false},
      {"truncated header", Bytes({0xA3}), false},
  };
  for (const auto &c : filters) {
    std::size_t pos = 0;
    auto f = DecodeLdapFilter(reinterpret_cast<const std::uint8_t *>(c.Filter.data()), c.Filter.size(), pos);
    EXPECT_EQ(f != nullptr, c.Ok) << c.Name;
    EXPECT_LE(pos, c.Filter.size()) << c.Name;
  }
  // A message cut inside its operation decodes what it can and fails.
  const std::string whole = Message(4, std::make_unique<TLdapSearchResultDone>());
  for (std::size_t n = 0; n < whole.size(); ++n) {
    bool ok = true;
    Decode(whole.substr(0, n), &ok);
    EXPECT_FALSE(ok) << n;
  }
}

TEST(LdapMessagesTest, DirectoryItemNamesIgnoreCaseAndKeepClearedAttributes) {
  TLDAPItem item;
  item.SetAttr("Mail", "a", -1);
  EXPECT_EQ(item.GetAttr("MAIL", 0), "a");
  item.SetAttr("mail", "b", -1);
  EXPECT_EQ(item.GetAttr("mail", 1), "b");
  item.SetAttr("MAIL", "c", 0);
  EXPECT_EQ(item.GetAttr("mail", 0), "c");
  EXPECT_TRUE(item.ContainsValue("Mail", "b"));
  item.SetAttrBin("mail", nullptr, 0, nullptr, 0);
  EXPECT_EQ(item.GetAttr("mail", 0), "b");
  const std::string bin = "x";
  item.SetAttrBin("Mail", &bin, -2, nullptr, 0);
  EXPECT_TRUE(item.HasAttr("mail"));
  EXPECT_EQ(item.GetAttr("mail", 0), "");
  EXPECT_FALSE(item.ContainsValue("mail", "b"));
  const std::string photo = "jpeg";
  item.SetAttrBin("jpegPhoto", &photo, -1, "\x01\x02", 2);
  EXPECT_EQ(item.Values().at("jpegphoto")[0].Bytes, std::string("\x01\x02", 2));
}

}  // namespace
