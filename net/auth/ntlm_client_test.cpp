/*
 * Checks the NTLM client at three depths: digests and password hashes against fixed vectors, the
 * parsing and building of messages, and whole authenticate messages. Type2 builds a challenge,
 * PutType2Msg parses it, GetType3Msg answers, and Field cuts a response or a name out of the
 * answer for comparison. Fixed client challenges make the expected bytes constant; where the
 * client draws its own, a test compares two answers or has a Python module recompute them. The
 * compatibility level outlives a single client, so tests that change it do so through LevelGuard.
 */
#include "net/auth/ntlm_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "foundation/neighbour_services.h"
#include "net/auth/auth_test_support.h"
#include "tests/support/temp_dir.h"

using auth_test::FromHex;
using auth_test::ToHex;

namespace {

// Low byte first: 16388 (0x4004) becomes the bytes 04 40.
std::string Le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
// The length goes in twice, as the used and the allocated length, followed by the offset from the
// start of the message. SecBuf(12, 48) gives 0c 00 0c 00 30 00 00 00.
std::string SecBuf(unsigned Length, std::uint32_t Offset) { return Le16(Length) + Le16(Length) + Le32(Offset); }

// A challenge message: target name and, with the target-information flag,
// the target information behind the 48-byte header.
std::string Type2(std::uint32_t Flags, const std::string &Target, const std::string &Info,
                  const std::string &Challenge = FromHex("0123456789abcdef")) {
  // The fields add up to 48 bytes: signature at 0, type at 8, target name buffer at 12, flags at
  // 20, challenge at 24, eight zero bytes at 32, target information buffer at 40. The tests patch
  // bytes at these offsets, so they must move together. The explicit 8 keeps the NUL that ends the
  // signature.
  std::string m = std::string("NTLMSSP\0", 8) + Le32(2) + SecBuf(static_cast<unsigned>(Target.size()), 48) +
                  Le32(Flags) + Challenge + std::string(8, '\0') +
                  SecBuf(static_cast<unsigned>(Info.size()), static_cast<std::uint32_t>(48 + Target.size()));
  return m + Target + Info;
}

// The bytes a security buffer of an authenticate message points at.
std::string Field(const std::string &Msg, std::size_t Slot) {
  // The detour through an unsigned byte keeps values from 0x80 up from being sign-extended and
  // setting the upper bits of the combined number.
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(Msg[i])); };
  // Slot is where the buffer starts. The allocated length at Slot + 2 is skipped, and the offset
  // follows at Slot + 4.
  std::uint32_t length = b(Slot) | b(Slot + 1) << 8;
  std::uint32_t offset = b(Slot + 4) | b(Slot + 5) << 8 | b(Slot + 6) << 16 | b(Slot + 7) << 24;
  if (offset + length > Msg.size()) return "<outside>";
  return Msg.substr(offset, length);
}

// Sets the compatibility level for one scope and puts the old one back at its end, also when a
// failed ASSERT leaves the test early. Without that, the tests that rely on the default level
// would depend on the order in which they run.
class LevelGuard {
public:
  // The initializer reads the old level before the body replaces it.
  explicit LevelGuard(int Level) : fOld(NtlmLmCompatibilityLevel()) { SetNtlmLmCompatibilityLevel(Level); }
  ~LevelGuard() { SetNtlmLmCompatibilityLevel(fOld); }

private:
  int fOld;
};

// The length is given because the text holds NUL bytes; without it the string would end after the
// D.
const std::string kUnicodeTarget("D\0O\0M\0A\0I\0N\0", 12);
const std::string kTargetInfo = FromHex(
    "02000c0044004f004d00410049004e0001000c005300450052005600450052000400140064006f006d00610069006e002e0063006f006d00"
    "030022007300650072007600650072002e0064006f006d00610069006e002e0063006f006d0000000000");

}  // namespace

TEST(NtlmClient, SelfTestPassesAndIsTheStartupHook) {
  EXPECT_NO_THROW(NtlmSelfTest());
  EXPECT_NO_THROW(SelfTestServices().NtlmSelfTest());
}

TEST(NtlmClient, Md4MatchesTheRfcVectors) {
  const struct {
    std::string Text, Hex;
  } cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto &c : cases) EXPECT_EQ(ToHex(MD4OfString(c.Text)), c.Hex) << c.Text;
  // One digest over several buffers, split across a block boundary.
  const std::string text = cases[6].Text;
  // The 80 bytes go in as 3, 60 and 17. After the second call 63 bytes are buffered, one short of
  // MD4's 64-byte block, so the third call has to complete a block and start the next one.
  TMD4Context ctx;
  ctx.Update(text.data(), 3);
  ctx.Update(text.data() + 3, 60);
  ctx.Update(text.data() + 63, text.size() - 63);
  auto d = ctx.Final();
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<const char *>(d.data()), 16)), cases[6].Hex);
}

TEST(NtlmClient, MalformedChallengesAreRefused) {
  // 158 bytes long: the 48-byte header, 12 bytes of target name at 48 and 98 bytes of target
  // information at 60. The bad variants below mostly patch single bytes of it, which works because
  // the values involved stay below 256.
  const std::string good = Type2(kNtlmNegotiateUnicode | kNtlmNegotiateTargetInfo, kUnicodeTarget, kTargetInfo);
  std::string badSignature = good;
  badSignature[3] = 'X';
  std::string type3 = good;
  type3[8] = 3;
  std::string pastEnd = good;
  // 12 + 98 + 1 = 111 bytes from offset 48 end at 159, one byte beyond the message.
  pastEnd[12] = static_cast<char>(kUnicodeTarget.size() + kTargetInfo.size() + 1);  // target name length
  std::string offsetAtEnd = good;
  offsetAtEnd[16] = static_cast<char>(good.size());  // offset of the target name: not below the length
  // One byte short of the full header. The flag promises a target information buffer at 40 to 47,
  // and its last byte is cut off; without the flag, 32 bytes are enough, as the table shows.
  std::string infoShort = Type2(kNtlmNegotiateTargetInfo, "", "").substr(0, 47);
  std::string infoPastEnd = good;
  // 99 bytes from offset 60 again end at 159, one too many.
  infoPastEnd[40] = static_cast<char>(kTargetInfo.size() + 1);
  const struct {
    const char *Name;
    std::string Msg;
    bool Accepted;
  } cases[] = {
      {"well-formed", good, true},
      {"31 bytes", Type2(0, "", "").substr(0, 31), false},
      {"32 bytes without target information", Type2(0, "", "").substr(0, 32), true},
      {"wrong signature", badSignature, false},
      {"type 3", type3, false},
      {"target name past the end", pastEnd, false},
      {"target name offset at the end", offsetAtEnd, false},
      {"target information flag, 47 bytes", infoShort, false},
      {"target information past the end", infoPastEnd, false},
      {"target name over 1024 bytes", Type2(0, std::string(1026, 'n'), ""), false},
      {"target information over 16384 bytes",
       Type2(kNtlmNegotiateTargetInfo, "", std::string(16388, 'i')), false},
      {"target information of 16384 bytes", Type2(kNtlmNegotiateTargetInfo, "", std::string(16384, 'i')), true},
  };
  for (const auto &c : cases) {
    // A new client for each case, so nothing parsed from an accepted message carries over into the
    // next one.
    TNTLM_Client client;
    EXPECT_EQ(client.PutType2Msg(c.Msg), c.Accepted) << c.Name;
  }
  TNTLM_Client client;
  ASSERT_TRUE(client.PutType2Msg(good));
  // The target name is kept as the bytes received, here still UTF-16LE, not as decoded text.
  EXPECT_EQ(client.TargetName, kUnicodeTarget);
  EXPECT_EQ(client.TargetInfo, kTargetInfo);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<const char *>(client.SrvChallenge.data()), 8)), "0123456789abcdef");
}

TEST(NtlmClient, NegotiateMessageIsFixed) {
  // 32 bytes: signature, type 1, the flags and two empty security buffers. No user or host name
  // goes in, which is why the whole message can be compared.
  EXPECT_EQ(ToHex(TNTLM_Client().GetType1Msg()),
            "4e544c4d5353500001000000078208a000000000000000000000000000000000");
}

TEST(NtlmClient, LevelAndServerFlagChooseTheResponse) {
  using K = TNtlmResponseKind;
  // The server's flag makes a difference at levels 0, 1, 2 and 6, while 3 and 5 give NTLMv2 either
  // way. Level 6 is not handled like 5: with the flag it falls to the NTLM2 session response.
  const struct {
    int Level;
    K WithNtlm2, Without;
  } cases[] = {
      {0, K::Ntlm2Session, K::LmAndNtlm}, {1, K::Ntlm2Session, K::LmAndNtlm}, {2, K::Ntlm2Session, K::NtlmOnly},
      {3, K::NtlmV2, K::NtlmV2},          {5, K::NtlmV2, K::NtlmV2},          {6, K::Ntlm2Session, K::NtlmV2},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(NtlmResponseKindFor(c.Level, true), c.WithNtlm2) << c.Level;
    EXPECT_EQ(NtlmResponseKindFor(c.Level, false), c.Without) << c.Level;
  }
  EXPECT_EQ(NtlmLmCompatibilityLevel(), 3) << "NTLMv2 is the default";
}

TEST(NtlmClient, AuthenticateMessageCarriesTheChosenResponses) {
  // Passing a client challenge replaces the random one, which makes the responses below
  // reproducible.
  const TNTLM_Challenge client{0xff, 0xff, 0xff, 0x00, 0x11, 0x22, 0x33, 0x44};
  // The same bytes as Type2's default challenge, needed to compute the expected response for level
  // 2 separately.
  const TNTLM_Challenge server{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  {
    // Level 0 against a server that offers NTLM2 session security.
    LevelGuard level(0);
    TNTLM_Client c;
    ASSERT_TRUE(c.PutType2Msg(Type2(kNtlmNegotiateUnicode | kNtlmNegotiateNtlm2, kUnicodeTarget, "")));
    // In the answer the buffers start at 12 (LM response), 20 (NT response), 28 (domain), 36
    // (user), 44 (workstation) and 52, with the flags after them at 60.
    std::string m = c.GetType3Msg("user", "SecREt01", &client, "WS", 0);
    // With NTLM2 session security the LM field carries the client challenge, which the server
    // needs to recompute the NT response.
    EXPECT_EQ(Field(m, 12), Ntlm2SessionLmField(client));
    EXPECT_EQ(ToHex(Field(m, 20)), "10d550832d12b2ccb79d5ad1f4eed3df82aca4c3681dd455");
  }
  {
    // Level 0, a server without it: LM and NTLM; no Unicode, so 8-bit names.
    LevelGuard level(0);
    TNTLM_Client c;
    // Neither flag constant used elsewhere is set here, so the client must choose 8-bit names and
    // the older responses. The two bits sent must not come back in the answer's flags.
    ASSERT_TRUE(c.PutType2Msg(Type2(0x00010000 | 0x02000000, "DOMAIN", "")));
    std::string m = c.GetType3Msg("user", "SecREt01", &client, "WS", 0);
    EXPECT_EQ(ToHex(Field(m, 12)), "c337cd5cbd44fc9782a667af6d427c6de67c20c2d3e77c56");
    EXPECT_EQ(ToHex(Field(m, 20)), "25a98c1c31e81847466b29b2df4680f39958fb8c213a9cc6");
    EXPECT_EQ(Field(m, 28), "DOMAIN");
    EXPECT_EQ(Field(m, 36), "user");
    EXPECT_EQ(Field(m, 44), "WS");
    EXPECT_EQ(Field(m, 52), "");
    EXPECT_EQ(m.substr(60, 4), std::string(4, '\0')) << "the cleared flags stay out";
  }
  {
    // Level 2 without the server flag: the NTLM response in both fields.
    LevelGuard level(2);
    TNTLM_Client c;
    ASSERT_TRUE(c.PutType2Msg(Type2(0, "D", "")));
    std::string m = c.GetType3Msg("user", "SecREt01", &client, "WS", 0);
    // The LM response is not sent at this level; its field repeats the NTLM response instead.
    EXPECT_EQ(Field(m, 12), Field(m, 20));
    EXPECT_EQ(Field(m, 12), NtlmNtResponse("SecREt01", server));
  }
  {
    // The default level: LMv2 and NTLMv2, names in UTF-16LE.
    TNTLM_Client c;
    ASSERT_TRUE(c.PutType2Msg(Type2(kNtlmNegotiateUnicode | kNtlmNegotiateTargetInfo, kUnicodeTarget, kTargetInfo)));
    std::string m = c.GetType3Msg("user", "SecREt01", &client, "WS", 0x01c334b736d39000LL);
    // An LMv2 field is a 16-byte HMAC followed by the 8-byte client challenge, visible here as the
    // last eight bytes.
    EXPECT_EQ(ToHex(Field(m, 12)), "d6e6152ea25d03b7c6ba6629c2d6aaf0ffffff0011223344");
    // 16 bytes of HMAC, 28 of fixed blob fields, 98 of target information and 4 closing bytes make
    // 146.
    EXPECT_EQ(Field(m, 20).size(), 146u);
    EXPECT_EQ(ToHex(Field(m, 20).substr(0, 16)), "cbabbca713eb795d04c97abc01ee4983");
    EXPECT_EQ(Field(m, 36), std::string("u\0s\0e\0r\0", 8));
    EXPECT_EQ(Field(m, 44), std::string("W\0S\0", 4));
  }
}

TEST(NtlmClient, LmHashUsesTheFirstFourteenCharacters) {
  // The letters are upper-cased and the input is cut at 14 characters, so XYZ has no effect. The
  // next line shows that the fourteenth still counts.
  EXPECT_EQ(NtlmLmHash("abcdefghijklmnXYZ"), NtlmLmHash("ABCDEFGHIJKLMN"));
  EXPECT_NE(NtlmLmHash("abcdefghijklm"), NtlmLmHash("abcdefghijklmn"));
  EXPECT_EQ(ToHex(NtlmLmHash("SecREt01")), "ffb99a489e5a092e6c94ed0020378c6a");
}

TEST(NtlmClient, NtHashIsOverUtf16Characters) {
  // "pä" is p, U+00E4 in UTF-16LE, not the two UTF-8 bytes widened.
  EXPECT_EQ(NtlmNtHash("p\xc3\xa4"), MD4OfString(std::string("p\0\xe4\0", 4)));
  EXPECT_EQ(ToHex(NtlmNtHash("SecREt01")), "cdfe2430207e0329cd75ea68cb2ba2b5");
}

TEST(NtlmClient, RandomClientChallengesDiffer) {
  TNTLM_Client c;
  ASSERT_TRUE(c.PutType2Msg(Type2(kNtlmNegotiateUnicode | kNtlmNegotiateTargetInfo, kUnicodeTarget, kTargetInfo)));
  // The LMv2 field ends with the client challenge.
  std::string a = Field(c.GetType3Msg("user", "pw"), 12).substr(16);
  // Same client, same server challenge and same password: what may differ here is the client
  // challenge drawn for each message.
  std::string b = Field(c.GetType3Msg("user", "pw"), 12).substr(16);
  EXPECT_EQ(a.size(), 8u);
  EXPECT_NE(a, b);
}

// The authenticate message checked by an independent NTLM implementation:
// python3-ntlm-auth recomputes both responses from the fields of the message.
TEST(NtlmClient, AuthenticateMessageVerifiesWithPythonNtlmAuth) {
  std::vector<std::string> python, env;
  PELLAM_NEED_PYTHON_MODULE("ntlm_auth", python);
  // MD4 is in OpenSSL's legacy provider, which python's hashlib needs loaded.
  TTempDir dir("ntlm");
  const std::string conf = dir / "openssl.cnf";
  {
    std::ofstream f(conf);
    f << "openssl_conf = init\n[init]\nproviders = prov\n[prov]\ndefault = on\nlegacy = on\n"
         "[on]\nactivate = 1\n";
  }
  env.push_back("OPENSSL_CONF=" + conf);
  // The script takes five hex words from its input. It reads the timestamp and the client
  // challenge out of the NT response (bytes 24 to 31 and 32 to 39, behind the 16-byte HMAC and the
  // first 8 blob bytes), recomputes both responses from them and prints one line for each.
  const std::string script = R"(
import sys, struct
from ntlm_auth.compute_response import ComputeResponse as C
user, password, challenge, info, msg = [bytes.fromhex(x) for x in sys.stdin.read().split()]
def field(slot):
    length, _, offset = struct.unpack_from('<HHI', msg, slot)
    return msg[offset:offset + length]
class Info:
    def pack(self): return info
domain = field(28).decode('utf-16-le')
assert field(36).decode('utf-16-le') == user.decode(), 'user'
nt = field(20); lm = field(12)
timestamp, client = nt[24:32], nt[32:40]
expected_nt, _ = C._get_NTLMv2_response(user.decode(), password.decode(), domain, challenge, client, timestamp, Info())
expected_lm = C._get_LMv2_response(user.decode(), password.decode(), domain, challenge, lm[16:24])
print('nt', 'ok' if nt == expected_nt else 'differs')
print('lm', 'ok' if lm == expected_lm else 'differs')
)";
  const std::string challenge = FromHex("5a9e1c27b803f6d4");
  const std::string password = "p\xc3\xa4ss w\xc3\xb6rd";  // not ASCII: the NT hash is over UTF-16LE
  TNTLM_Client c;
  ASSERT_TRUE(c.PutType2Msg(Type2(kNtlmNegotiateUnicode | kNtlmNegotiateTargetInfo | kNtlmNegotiateNtlm2,
                                  kUnicodeTarget, kTargetInfo, challenge)));
  const std::string msg = c.GetType3Msg("alice", password);
  // Hex keeps each value a single word, although the password contains a space and the message
  // contains NUL bytes.
  const std::string input = ToHex("alice") + " " + ToHex(password) + " " + ToHex(challenge) + " " +
                            ToHex(kTargetInfo) + " " + ToHex(msg);
  int code = -1;
  std::string out = peer_tool::RunTool(auth_test::PythonArgs(python, {"-c", script}), input, &code, env, true);
  // A failed assertion in the script ends it with a non-zero code; the output is shown to tell
  // which one it was.
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "nt ok\nlm ok\n");
}
