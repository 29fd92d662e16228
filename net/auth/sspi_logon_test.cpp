#include "net/auth/sspi_logon.h"

#include <gtest/gtest.h>

#include "net/auth/auth_test_support.h"

using auth_test::FromHex;

namespace {

std::string Le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A challenge of a server that negotiates Unicode and gives target information.
std::string Challenge() {
  const std::string target("D\0O\0M\0", 6), info = FromHex("0200060044004f004d0000000000");
  return std::string("NTLMSSP\0", 8) + Le32(2) + Le16(6) + Le16(6) + Le32(48) + Le32(0x00800001) +
         FromHex("0123456789abcdef") + std::string(8, '\0') + Le16(static_cast<unsigned>(info.size())) +
         Le16(static_cast<unsigned>(info.size())) + Le32(54) + target + info;
}

}  // namespace

TEST(SspiLogon, ExchangeGivesNegotiateThenAuthenticate) {
  ASSERT_TRUE(SSPI()->Initialize());
  auto aux = TAuxSSPI::Create(u"joe", u"secret");
  ASSERT_TRUE(aux);
  EXPECT_EQ(aux->Token(), TNTLM_Client().GetType1Msg());
  EXPECT_FALSE(aux->SSPIAuthFinished);
  const std::string challenge = Challenge();
  ASSERT_TRUE(aux->SSPIDoGen(challenge.data(), challenge.size()));
  EXPECT_TRUE(aux->SSPIAuthFinished);
  const std::string type3 = aux->Token();
  ASSERT_GE(type3.size(), 64u);
  EXPECT_EQ(type3.substr(0, 12), std::string("NTLMSSP\0\x03\0\0\0", 12));
  EXPECT_NE(type3.find(std::string("j\0o\0e\0", 6)), std::string::npos);
  // The exchange is over: a further challenge is refused.
  EXPECT_FALSE(aux->SSPIDoGen(challenge.data(), challenge.size()));
}

TEST(SspiLogon, RefusalsAndCleanup) {
  EXPECT_FALSE(TAuxSSPI::Create(u"joe", u"")) << "no state for an empty password";
  EXPECT_FALSE(TAuxSSPI::Create(u"", u"secret")) << "no state without a user name";
  auto aux = TAuxSSPI::Create(u"joe", u"secret");
  ASSERT_TRUE(aux);
  const std::string bad = "NTLMSSP";
  EXPECT_FALSE(aux->SSPIDoGen(bad.data(), bad.size()));
  EXPECT_EQ(SSPI()->FLastFn, ssfInitializeSecurityContext);
  EXPECT_EQ(SSPI()->FLastRes, kSecInvalidToken);
  aux->CleanupSSPI();
  EXPECT_TRUE(aux->SSPIOutBuf.empty());
  EXPECT_FALSE(aux->g_hctxt.Valid());
  EXPECT_FALSE(aux->g_hcred.Valid());
  EXPECT_TRUE(aux->AuthData.Password.empty());
}
