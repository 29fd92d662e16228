#pragma once
// Test support: a fixture with one SoftHSM2 token made ("t", its serial
// number in Sernum) beside the test CA of cms_test, for the tests that put
// the CA's keys on a token.

#include "crypto/cms_test_support.h"
#include "crypto/token_test_support.h"

namespace token_test {

class TOneTokenFixture : public TSoftHsmFixture {
protected:
  void SetUp() override {
    TSoftHsmFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(cms_test::SharedCA().Ok) << cms_test::SharedCA().Log;
    Sernum = InitOnlyToken();
    ASSERT_FALSE(Sernum.empty());
  }
  // Puts the test CA's key NAME.key on the token with pkcs11-tool, as
  // another program would: its CKA_ID the hexadecimal IdHex, its label Label.
  void PutKeyWithTool(const std::string &Name, const std::string &IdHex, const std::string &Label) {
    int rc = 0;
    const std::string put = Pkcs11Tool({"--login", "--pin", "1234", "--write-object",
                                        cms_test::SharedCA().Path(Name + ".key"), "--type", "privkey", "--id", IdHex,
                                        "--label", Label},
                                       &rc);
    ASSERT_EQ(rc, 0) << put;
  }
  std::string Sernum;
};

}  // namespace token_test
