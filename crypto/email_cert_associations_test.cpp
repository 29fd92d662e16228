/*
 * Tests loading and saving of certificate choices against DER that the openssl tool builds from
 * text descriptions. The fixture gives each test a temporary directory, where Generate leaves its
 * files, and Load feeds bytes through a memory stream. One test takes a list through both
 * directions and has openssl parse the result; the others cover data that must not load and
 * entries that must not be saved.
 */
#include "crypto/email_cert_associations.h"

#include <gtest/gtest.h>
#include <optional>

#include "crypto/pki_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pki_test;

class EmailCertAssociationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp.emplace("assoc");
    fDir = fTemp->Path();
  }
  void TearDown() override { fTemp.reset(); }
  std::string Path(const std::string &N) { return fDir + "/" + N; }
  // DER made by openssl from an asn1parse generator configuration.
  std::string Generate(const std::string &Config) {
    // Each call overwrites the same two files, so the bytes are returned as a string and stay
    // valid after the next call.
    WriteFile(Path("gen.cnf"), Config);
    int rc = 0;
    std::string log = RunTool({"openssl", "asn1parse", "-genconf", Path("gen.cnf"), "-out", Path("gen.der"), "-noout"}, &rc);
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed tool run is only
    // recorded here. The callers check that the result is not empty.
    EXPECT_EQ(rc, 0) << log;
    return ReadFile(Path("gen.der"));
  }
  std::unique_ptr<TEmailCertAssociationList> Load(const std::string &Data) {
    TMemoryStream ms(Data);
    return LoadEmailCertAssociations(ms);
  }
  // Optional, so that the directory is made in SetUp and removed in TearDown rather than with the
  // fixture object.
  std::optional<TTempDir> fTemp;
  std::string fDir;
};

// The first address holds a letter outside ASCII, and FORMAT:UTF8 makes openssl read it as UTF-8.
// The entries also differ in flag, issuer attribute and string type, so a mix-up between them
// would show.
const char *const kTwoEntries =
    "asn1 = SEQUENCE:list\n"
    "[list]\n"
    "a = SEQUENCE:first\n"
    "b = SEQUENCE:second\n"
    "[first]\n"
    "email = FORMAT:UTF8,UTF8:j\xC3\xBCrgen@example.org\n"
    "sign = BOOLEAN:TRUE\n"
    "issuer = SEQUENCE:name1\n"
    "serial = INTEGER:0x00C0FFEE\n"
    "[second]\n"
    "email = UTF8:bob@example.org\n"
    "sign = BOOLEAN:FALSE\n"
    "issuer = SEQUENCE:name2\n"
    "serial = INTEGER:5\n"
    "[name1]\n"
    "rdn = SET:rdn1\n"
    "[rdn1]\n"
    "atv = SEQUENCE:cn1\n"
    "[cn1]\n"
    "oid = OID:commonName\n"
    "value = UTF8:Pellam CA\n"
    "[name2]\n"
    "rdn = SET:rdn2\n"
    "[rdn2]\n"
    "atv = SEQUENCE:o2\n"
    "[o2]\n"
    "oid = OID:organizationName\n"
    "value = PRINTABLESTRING:Example\n";

TEST_F(EmailCertAssociationsTest, ReadsWhatOpensslBuildsAndWritesItBackByteForByte) {
  const std::string der = Generate(kTwoEntries);
  ASSERT_FALSE(der.empty());
  auto list = Load(der);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0]->EMail, u"j\u00FCrgen@example.org");
  EXPECT_TRUE((*list)[0]->Sign);
  // The leading zero belongs to the contents: without it the top bit of C0 would make the number
  // negative.
  EXPECT_EQ((*list)[0]->SerialData, (std::vector<std::uint8_t>{0x00, 0xC0, 0xFF, 0xEE}));
  EXPECT_EQ((*list)[1]->EMail, u"bob@example.org");
  EXPECT_FALSE((*list)[1]->Sign);
  EXPECT_EQ((*list)[1]->SerialData, (std::vector<std::uint8_t>{0x05}));

  TMemoryStream out;
  SaveEmailCertAssociations(out, *list);
  // DER allows one encoding of a value, so the same list must give the same bytes.
  EXPECT_EQ(out.DataString(), der);

  WriteFile(Path("ours.der"), out.DataString());
  const std::string parsed = RunTool({"openssl", "asn1parse", "-inform", "DER", "-i", "-in", Path("ours.der")});
  EXPECT_NE(parsed.find("UTF8STRING        :bob@example.org"), std::string::npos) << parsed;
  // TRUE is stored as FF, which asn1parse prints as 255. It prints the serial number as a value,
  // without the leading zero byte.
  EXPECT_NE(parsed.find("BOOLEAN           :255"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("commonName"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("INTEGER           :C0FFEE"), std::string::npos) << parsed;
}

TEST_F(EmailCertAssociationsTest, EmptyOrDamagedDataGivesNil) {
  const std::string der = Generate(kTwoEntries);
  ASSERT_FALSE(der.empty());
  std::string wrongTag = der;
  wrongTag[0] = 0x31;  // a SET where the SEQUENCE OF stands
  // The sign field is not optional in the template, so its absence must fail rather than mean
  // false.
  const std::string noBoolean = Generate(
      "asn1 = SEQUENCE:list\n[list]\na = SEQUENCE:e\n[e]\nemail = UTF8:x@y\nissuer = SEQUENCE:n\nserial = INTEGER:1\n"
      "[n]\nrdn = SET:r\n[r]\natv = SEQUENCE:c\n[c]\noid = OID:commonName\nvalue = UTF8:X\n");
  // The data ends with the serial number 02 01 05. Cutting three bytes removes exactly that item,
  // while the outer lengths still count it. The trailing byte leaves a list that decodes, so only
  // the check for leftover data refuses it.
  struct {
    const char *Name;
    std::string Data;
  } cases[] = {
      {"empty", ""},
      {"truncated", der.substr(0, der.size() - 3)},
      {"trailing byte", der + '\0'},
      {"wrong outer tag", wrongTag},
      {"entry without its sign", noBoolean},
      {"garbage", std::string(64, '\xFF')},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Load(c.Data), nullptr);
  }
  // An empty list is data, not damage.
  auto empty = Load(std::string("\x30\x00", 2));
  // 30 00 is a SEQUENCE with no contents, so the result is a list of no entries and not null.
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->empty());
}

TEST_F(EmailCertAssociationsTest, EntriesThatCannotBeEncodedAreRefused) {
  TEmailCertAssociationList list;
  list.push_back(std::make_unique<TEmailCertAssociation>());
  list[0]->EMail = u"a@b";
  list[0]->SerialData = {1};
  list[0]->IssuerDer = {0x04, 0x00};  // an OCTET STRING, no Name
  TMemoryStream out;
  EXPECT_THROW(SaveEmailCertAssociations(out, list), Exception);
  // An empty SEQUENCE is a valid Name, so the only thing left to refuse in the second attempt is
  // the missing serial number.
  list[0]->IssuerDer = {0x30, 0x00};
  list[0]->SerialData.clear();
  EXPECT_THROW(SaveEmailCertAssociations(out, list), Exception);
  // Both attempts failed before the write, so the stream is still empty.
  EXPECT_EQ(out.GetSize(), 0);
}

}  // namespace
