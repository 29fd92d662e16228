// The engine against hand-made server flights and set-up cipher states:
// record limits, message checks, the verdicts, the version rules and the
// record protection of each version class.

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/block_ciphers.h"
#include "net/tls/tls_alerts.h"
#include "net/tls/tls_encoder.h"
#include "net/tls/tls_prf.h"
#include "net/tls/tls_test_support.h"

namespace {

using Bytes = std::string;

// Big-endian fields as TLS sends them; only the low 16 bits of N are kept, so 17409, which is
// 0x4401, becomes 44 01.
Bytes B16(std::size_t N) { return Bytes{static_cast<char>(N >> 8), static_cast<char>(N)}; }
Bytes B24(std::size_t N) { return Bytes{static_cast<char>(N >> 16), static_cast<char>(N >> 8), static_cast<char>(N)}; }
Bytes Record(std::uint8_t Type, std::uint8_t Minor, const Bytes &Body) {
  return Bytes{static_cast<char>(Type), 3, static_cast<char>(Minor)} + B16(Body.size()) + Body;
}
Bytes Hs(std::uint8_t Type, const Bytes &Body) { return Bytes(1, static_cast<char>(Type)) + B24(Body.size()) + Body; }
Bytes Ext(std::uint16_t Type, const Bytes &Body) { return B16(Type) + B16(Body.size()) + Body; }
// A default client insists on both in the ServerHello, and the cases below leave out one at a
// time. The single zero byte in kReneg is the length of an empty renegotiation value.
const Bytes kEms = Ext(23, "");
const Bytes kReneg = Ext(0xFF01, Bytes(1, '\0'));

// Without extensions their total length is left out too, so the body is 2 + 32 + 1 + 2 + 1 = 38
// bytes. Random must be 32 bytes, or the fields after it shift.
Bytes ServerHello(std::uint8_t Minor, std::uint16_t Suite, const Bytes &Exts, const Bytes &Random = Bytes(32, 'r')) {
  Bytes b = Bytes{3, static_cast<char>(Minor)} + Random + Bytes(1, '\0') + B16(Suite) + Bytes(1, '\0');
  if (!Exts.empty()) b += B16(Exts.size()) + Exts;
  return Hs(htServerHello, b);
}
// Each entry is a three-byte length and the letter c, so 61 entries make a list of only 244 bytes:
// a refusal comes from the count, not from the size.
Bytes Certificates(int Count) {
  Bytes list;
  for (int i = 0; i < Count; ++i) list += B24(1) + "c";
  return Hs(htCertificate, B24(list.size()) + list);
}

TTLSClientOptions Legacy() {
  TTLSClientOptions o;
  o.LegacyHello = true;
  return o;
}

// An engine that has sent its hello and waits for the server. Rand is declared before E because
// members are destroyed in reverse order and the generator must outlive the engine. The
// constructor drains the hello, so a later Drain returns only what followed it.
struct TFixture {
  TRandAbstract Rand;
  std::unique_ptr<tls_test::TTlsProbe> E;
  tlsFlags F = 0;
  explicit TFixture(TTLSClientOptions O = {}) : E(std::make_unique<tls_test::TTlsProbe>(&Rand, std::move(O))) {
    EXPECT_TRUE(E->Connect(F));
    Drain();
  }
  // A null buffer asks for the count, then a buffer of that size takes the bytes. The size is
  // passed by value, so n can also receive the result.
  Bytes Drain() {
    std::ptrdiff_t n = 0;
    E->ReadLower(nullptr, 0, n, F);
    Bytes out(static_cast<std::size_t>(n), '\0');
    if (n) E->ReadLower(out.data(), n, n, F);
    return out;
  }
  bool Feed(const Bytes &Data) { return E->PutLower(Data.data(), Data.size(), F); }
  TTLSAlert Alert() const { return E->PeekLastAlert(); }
};

void ExpectAlert(const TTLSAlert &A, int Description, int Error, int Param) {
  EXPECT_FALSE(A.Remote);
  EXPECT_EQ(A.AlertType, 2);
  EXPECT_EQ(A.AlertDescription, Description);
  EXPECT_EQ(A.InternalErrorMessage, Error) << TLSErrorName(A.InternalErrorMessage);
  EXPECT_EQ(A.InternalErrorParam, Param);
}

TEST(TlsRecords, LengthLimitIsTheBufferSize) {
  // A plaintext record of 2^14 bytes passes (an alert's pairs are only
  // recorded); one byte more is an overflow, though the buffer would hold it.
  TFixture ok;
  // 8192 pairs make exactly 16384 bytes. Level 1 is a warning, so Feed still answers true.
  Bytes pairs;
  for (int i = 0; i < 16384 / 2; ++i) pairs += Bytes{1, 0};
  EXPECT_TRUE(ok.Feed(Record(ctAlert, 3, pairs)));
  EXPECT_TRUE(ok.Alert().Remote);
  TFixture plainOver;
  EXPECT_FALSE(plainOver.Feed(Record(ctAlert, 3, pairs + Bytes{1})));
  ExpectAlert(plainOver.Alert(), 22, te_PlaintextSizeTooLarge, 16385);
  // A record body beyond the buffer is refused from its header alone.
  TFixture over;
  // 17409 is 16384 + 1024 + 1. No body follows, so the engine must refuse as soon as it has the
  // length.
  EXPECT_FALSE(over.Feed(Bytes{ctAlert, 3, 3} + B16(17409)));
  ExpectAlert(over.Alert(), 22, te_PlaintextSizeTooLarge, 17409);
  // The parser refuses everything after a failure.
  EXPECT_FALSE(over.Feed(Record(ctAlert, 3, Bytes{1, 0})));
}

TEST(TlsRecords, HeaderChecks) {
  // Param carries the offending value where there is one: 0x0200 is major 2, minor 0, and 32769 is
  // a handshake length, refused although only its four header bytes arrive.
  struct TCase {
    Bytes Data;
    int Description, Error, Param;
  } cases[] = {
      {Bytes{30, 3, 3, 0, 1, 0}, 10, te_SessionUnknownContentType, 30},
      {Bytes{ctAlert, 2, 0, 0, 1, 0}, 70, te_UnsupportedProtocolVersion, 0x0200},
      {Bytes{ctAlert, 3, 1, 0, 0}, 50, te_EmptyPlaintextSize, 0},
      // Application data before the handshake would be unauthenticated.
      {Record(ctApplicationData, 3, "x"), 10, te_SessionUnknownContentType, ctApplicationData},
      {Record(ctHandshake, 3, Bytes{htServerHello} + B24(32769)), 22, te_HandshakeOverflow, 32769},
      {Record(ctHandshake, 3, Hs(htHelloRequest, "")), 10, te_TLSHandshakeMessage_SetData, 0},
      {Record(ctHandshake, 3, Hs(99, "")), 10, te_HandshakeUnexpectedMessage, 99},
      {Record(ctChangeCipherSpec, 3, Bytes(1, 1)), 10, te_UnexpectedMessageHandleChangeCipherSpec, 0},
  };
  for (const auto &c : cases) {
    TFixture t;
    // Byte by byte and in one piece the parser must agree.
    bool ok = true;
    // The call stands left of && so that the bytes after a failure are fed as well. They must not
    // replace the first alert, which is the one checked below.
    for (char ch : c.Data) ok = t.E->PutCharLower(static_cast<std::uint8_t>(ch), t.F) && ok;
    EXPECT_FALSE(ok);
    ExpectAlert(t.Alert(), c.Description, c.Error, c.Param);
    EXPECT_TRUE(HasTlsFlag(t.F, tlsAlert));
    // The alert went out as a plain record.
    const Bytes out = t.Drain();
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out.substr(5), (Bytes{2, static_cast<char>(c.Description)}));
  }
}

TEST(TlsRecords, GetLastAlertNeedsTheWholeRecord) {
  TFixture t;
  t.Feed(Bytes{30, 3, 3});
  std::uint8_t buf[10];
  // Nine bytes cannot hold the ten of a packed alert, so the flag stays set and the alert can
  // still be fetched.
  EXPECT_FALSE(t.E->GetLastAlert(buf, 9, t.F));
  EXPECT_TRUE(HasTlsFlag(t.F, tlsAlert));
  EXPECT_TRUE(t.E->GetLastAlert(buf, 10, t.F));
  EXPECT_FALSE(HasTlsFlag(t.F, tlsAlert));
  EXPECT_EQ(TTLSAlert::Unpack(buf).InternalErrorParam, 30);
}

TEST(TlsHandshake, CertificateListOverSixtyRaisesRecordOverflow) {
  TFixture t(Legacy());
  EXPECT_TRUE(t.Feed(Record(ctHandshake, 2, ServerHello(2, 0x002F, "") + Certificates(60))));
  TFixture u(Legacy());
  EXPECT_FALSE(u.Feed(Record(ctHandshake, 2, ServerHello(2, 0x002F, "") + Certificates(61))));
  EXPECT_EQ(u.Alert().AlertDescription, 22);
  EXPECT_EQ(u.Alert().InternalErrorMessage, te_Certificate_SetData_MaxRemoteCertificates);
}

TEST(TlsHandshake, VerdictsOtherThanOkSendTheirAlert) {
  // Indexed by r - tvrUntrustedCA, so the entries must follow the order of the enumeration up to
  // tvrAccessDenied, one for each value.
  const int expected[] = {48, 48, 46, 45, 44, 43, 42, 80, 49};
  for (int r = tvrUntrustedCA; r <= tvrAccessDenied; ++r) {
    TFixture t(Legacy());
    ASSERT_TRUE(t.Feed(Record(ctHandshake, 2, ServerHello(2, 0x002F, "") + Certificates(1) + Hs(htServerHelloDone, ""))));
    ASSERT_TRUE(HasTlsFlag(t.F, tlsServerHelloDone));
    // True means that the verdict was taken, though the handshake ends here. The output must hold
    // the alert record and nothing else.
    EXPECT_TRUE(t.E->CertificateVerifyResult(static_cast<tlsVerifyResult>(r), t.F));
    EXPECT_EQ(t.Drain(), Record(ctAlert, 2, Bytes{2, static_cast<char>(expected[r - tvrUntrustedCA])}));
    EXPECT_FALSE(HasTlsFlag(t.F, tlsHandshakeComplete));
    EXPECT_FALSE(HasTlsFlag(t.F, tlsServerHelloDone));
    // A second verdict is refused.
    EXPECT_FALSE(t.E->CertificateVerifyResult(tvrOK, t.F));
    EXPECT_EQ(t.Alert().InternalErrorMessage, te_Unknown_CertificateVerifyResult);
  }
}

TEST(TlsHandshake, ServerHelloChecks) {
  // 24 filler bytes and the 8-byte mark fill the random. The explicit length keeps the mark's
  // final zero byte, which would otherwise be dropped.
  const Bytes sentinel = Bytes(24, 'r') + Bytes("DOWNGRD\0", 8);
  TTLSClientOptions low;
  // With a lower minimum a 3.2 answer passes the version check and reaches the suite and downgrade
  // checks; by default it ends earlier with alert 70.
  low.MinimumVersionMinor = 1;
  // AfterVerdict marks a fault that shows only once the client goes on: the legacy engine takes
  // the whole 3.3 flight, and CertificateVerifyResult then fails. Otherwise Feed itself fails.
  struct TCase {
    const char *Name;
    TTLSClientOptions Options;
    Bytes Flight;
    bool AfterVerdict;
    int Description, Error, Param;
  } cases[] = {
      {"legacy hello refuses extensions", Legacy(), ServerHello(2, 0x002F, kReneg), false, 50,
       te_TLSServerHello_SetData_Decode, 0},
      {"legacy hello refuses 3.3 after the verdict", Legacy(),
       ServerHello(3, 0x002F, "") + Certificates(1) + Hs(htServerHelloDone, ""), true, 70,
       te_UnsupportedProtocolVersion, 0x0303},
      {"TLS 1.2 is the default minimum", {}, ServerHello(2, 0x002F, kEms + kReneg), false, 70,
       te_TLSServerHelloUnsupportedProtocolVersion, 0x0302},
      {"no extended master secret", {}, ServerHello(3, 0xC02F, kReneg), false, 40,
       te_TLSServerHello_NoExtendedMasterSecret, 0},
      {"no secure renegotiation", {}, ServerHello(3, 0xC02F, kEms), false, 40,
       te_TLSServerHello_NoSecureRenegotiation, 0},
      {"an extension not offered", {}, ServerHello(3, 0xC02F, kEms + kReneg + Ext(5, "")), false, 110,
       te_TLSServerHello_Extension, 5},
      {"a suite not offered", {}, ServerHello(3, 0x002F, kEms + kReneg), false, 47, te_TLSServerHello_CipherSuite,
       0x002F},
      {"a GCM suite below TLS 1.2", low, ServerHello(2, 0xC02F, kEms + kReneg), false, 47,
       te_TLSServerHello_CipherSuite, 0xC02F},
      {"the downgrade sentinel", low, ServerHello(2, 0x002F, kEms + kReneg, sentinel), false, 47,
       te_TLSServerHello_DowngradeSentinel, 0x0302},
      {"ECDHE without a server key exchange", {},
       ServerHello(3, 0xC02F, kEms + kReneg) + Certificates(1) + Hs(htServerHelloDone, ""), false, 10,
       te_ServerHelloDone, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TFixture t(c.Options);
    const bool fed = t.Feed(Record(ctHandshake, 3, c.Flight));
    if (c.AfterVerdict) {
      ASSERT_TRUE(fed);
      EXPECT_FALSE(t.E->CertificateVerifyResult(tvrOK, t.F));
    } else {
      EXPECT_FALSE(fed);
    }
    ExpectAlert(t.Alert(), c.Description, c.Error, c.Param);
  }
}

TEST(TlsHandshake, DefaultMinimumIsNamedForTheLog) {
  TRandAbstract rand;
  TTLSEncoderImplementation e(&rand);
  EXPECT_EQ(e.MinimumVersion(), 0x0303);
  TTLSClientOptions o;
  o.MinimumVersionMinor = 1;
  TTLSEncoderImplementation low(&rand, o);
  EXPECT_EQ(low.MinimumVersion(), 0x0301);
}

TEST(TlsHandshake, ClientHelloForms) {
  TRandAbstract rand;
  struct TCase {
    TTLSClientOptions Options;
    Bytes Suites;
    bool Extensions, ServerName;
  };
  TTLSClientOptions named, ip, low;
  named.ServerName = "mail.example.org";
  ip.ServerName = "127.0.0.1";
  low.MinimumVersionMinor = 1;
  low.ServerName = "::1";
  const Bytes tls12 = Bytes("\xC0\x2B\xC0\x2F\xC0\x2C\xC0\x30\xCC\xA9\xCC\xA8", 12);
  // A lowered minimum version adds RSA key transport, never Triple DES.
  const Bytes rsa = Bytes("\x00\x3D\x00\x3C\x00\x35\x00\x2F", 8);
  // The length is needed because the text starts with a zero byte, where a plain conversion would
  // stop.
  const Bytes legacy = Bytes("\x00\x3D\x00\x3C\x00\x35\x00\x2F\x00\x05\x00\x0A\x00\x04", 14);
  const TCase cases[] = {{Legacy(), legacy, false, false},
                         {named, tls12, true, true},
                         {ip, tls12, true, false},
                         {low, tls12 + rsa, true, false}};
  for (const auto &c : cases) {
    TTLSEncoderImplementation e(&rand, c.Options);
    tlsFlags f = 0;
    ASSERT_TRUE(e.Connect(f));
    std::ptrdiff_t n = 0;
    e.ReadLower(nullptr, 0, n, f);
    Bytes out(static_cast<std::size_t>(n), '\0');
    e.ReadLower(out.data(), n, n, f);
    ASSERT_GT(out.size(), 50u);
    // Fixed offsets in the output: the record header takes 0 to 4, the handshake type is at 5 and
    // its length at 6 to 8, the version at 9 and 10, the random at 11 to 42, the session id length
    // at 43, the length of the suite list at 44 and 45.
    EXPECT_EQ(out[0], ctHandshake);
    EXPECT_EQ(out[5], htClientHello);
    EXPECT_EQ(out[9], 3);
    // Lowering the minimum does not lower the version the hello names: it stays 3.3 there.
    EXPECT_EQ(out[10], c.Options.LegacyHello ? 2 : 3);
    EXPECT_EQ(out[43], 0);  // no session id
    const std::size_t suitesLen = (static_cast<unsigned char>(out[44]) << 8) | static_cast<unsigned char>(out[45]);
    EXPECT_EQ(out.substr(46, suitesLen), c.Suites);
    // The last 2 are the compression list, a count and one method. For the legacy hello this gives
    // 46 + 14 + 2 = 62, the end of the output; otherwise a two-byte extensions length follows.
    const std::size_t end = 46 + suitesLen + 2;
    if (!c.Extensions) {
      EXPECT_EQ(out.size(), end);
      EXPECT_EQ(out.size(), 62u);  // the older program's 57-byte record
      continue;
    }
    const Bytes exts = out.substr(end + 2);
    EXPECT_EQ(exts.find("mail.example.org") != Bytes::npos, c.ServerName);
    EXPECT_NE(exts.find(Ext(23, "")), Bytes::npos);
    EXPECT_NE(exts.find(kReneg), Bytes::npos);
    EXPECT_NE(exts.find(Ext(10, B16(6) + Bytes("\x00\x1D\x00\x17\x00\x18", 6))), Bytes::npos);
  }
}

// ---- record protection of each version class ----

// The key block with the client and server halves of each pair swapped: the
// reading side of one probe then takes what the writing side of the other makes.
Bytes SwapHalves(const Bytes &Block, const std::vector<std::size_t> &Parts) {
  Bytes out;
  // Each part is the size of one half. For {20, 16, 16} the pairs start at 0, 40 and 72, and in
  // the first one bytes 20 to 39 move ahead of bytes 0 to 19.
  std::size_t pos = 0;
  for (std::size_t p : Parts) {
    out += Block.substr(pos + p, p) + Block.substr(pos, p);
    pos += 2 * p;
  }
  return out;
}

// Repeatable filler: with 31 and 7 it runs 7, 38, 69 and so on. An odd Mul keeps 256 neighbouring
// bytes distinct, so a wrong offset shows up.
Bytes Pattern(std::size_t N, unsigned Mul, unsigned Add) {
  Bytes s(N, '\0');
  for (std::size_t i = 0; i < N; ++i) s[i] = static_cast<char>((i * Mul + Add) & 255);
  return s;
}

TEST(TlsRecordProtection, EachClassReadsWhatItWritesAndRefusesAChangedByte) {
  // Parts holds one side's sizes in key block order. RC4 has no IV, and from 3.2 on the CBC suites
  // take none from the key block because each record carries its own. The AEAD suites have no MAC
  // secret, only a key and the fixed nonce part of 4 or 12 bytes.
  struct TCase {
    int Minor;
    std::uint16_t Suite;
    std::vector<std::size_t> Parts;  // MAC secret, key, IV sizes
  } cases[] = {
      {0, 0x0004, {16, 16}},      {0, 0x002F, {20, 16, 16}}, {1, 0x002F, {20, 16, 16}}, {1, 0x000A, {20, 24, 8}},
      {1, 0x0005, {20, 16}},      {2, 0x0035, {20, 32}},     {3, 0x003C, {32, 16}},     {3, 0x003D, {32, 32}},
      {3, 0xC02F, {16, 4}},       {3, 0xC030, {32, 4}},      {3, 0xCCA8, {32, 12}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "3." << c.Minor << " suite " << std::hex << c.Suite);
    TRandAbstract rand;
    std::size_t size = 0;
    for (auto p : c.Parts) size += 2 * p;
    const Bytes block = Pattern(size, 31, 7);
    tls_test::TTlsProbe writer(&rand), reader(&rand);
    ASSERT_TRUE(writer.Established(c.Minor, c.Suite, block));
    ASSERT_EQ(writer.KeyBlockSize(), size);
    ASSERT_TRUE(reader.Established(c.Minor, c.Suite, SwapHalves(block, c.Parts)));
    tlsFlags f = 0;
    const Bytes texts[] = {"", "one", Bytes(15, 'a'), Bytes(16, 'b'), Pattern(5000, 3, 1)};
    // The same two engines handle all the texts, so sequence numbers and cipher state must stay in
    // step from one record to the next.
    for (const Bytes &text : texts) {
      std::ptrdiff_t n = 0;
      if (text.empty()) continue;
      ASSERT_TRUE(writer.WriteUpper(text.data(), static_cast<std::ptrdiff_t>(text.size()), n, f));
      Bytes wire(8192, '\0');
      writer.ReadLower(wire.data(), static_cast<std::ptrdiff_t>(wire.size()), n, f);
      wire.resize(static_cast<std::size_t>(n));
      ASSERT_TRUE(reader.PutLower(wire.data(), wire.size(), f));
      Bytes got(8192, '\0');
      reader.ReadUpper(got.data(), static_cast<std::ptrdiff_t>(got.size()), n, f);
      EXPECT_EQ(got.substr(0, static_cast<std::size_t>(n)), text);
    }
    // A changed last byte (MAC, tag or padding) is refused with bad_record_mac.
    std::ptrdiff_t n = 0;
    ASSERT_TRUE(writer.WriteUpper("tampered", 8, n, f));
    Bytes wire(512, '\0');
    writer.ReadLower(wire.data(), 512, n, f);
    wire.resize(static_cast<std::size_t>(n));
    // In a CBC suite this garbles the whole last block after decryption, otherwise it alters the
    // MAC or the tag. The alert must be the same 20 whichever check notices it.
    wire.back() = static_cast<char>(wire.back() ^ 1);
    EXPECT_FALSE(reader.PutLower(wire.data(), wire.size(), f));
    EXPECT_EQ(reader.PeekLastAlert().AlertDescription, 20);
  }
}

TEST(TlsRecordProtection, WriteUpperTakesOneRecordAndPadsWholeBlocks) {
  TRandAbstract rand;
  tls_test::TTlsProbe e(&rand);
  // 104 bytes are two MAC secrets of 20, two keys of 16 and two IVs of 16.
  const Bytes block = Pattern(104, 13, 5);
  ASSERT_TRUE(e.Established(1, 0x002F, block));
  tlsFlags f = 0;
  std::ptrdiff_t n = 0;
  const Bytes big(20000, 'x');
  ASSERT_TRUE(e.WriteUpper(big.data(), 20000, n, f));
  EXPECT_EQ(n, 16384);
  Bytes wire(20000, '\0');
  e.ReadLower(wire.data(), 20000, n, f);
  // 16384 bytes, a 20-byte MAC and 12 bytes of padding in one record.
  EXPECT_EQ(n, 5 + 16416);

  // A fresh engine is needed because in TLS 1.0 the IV of a later record is the end of the one
  // before. Only the first record can be decrypted below with the IV from the key block.
  tls_test::TTlsProbe p(&rand);
  ASSERT_TRUE(p.Established(1, 0x002F, block));
  // 12 bytes of content and 20 of MAC fill two blocks: a whole block of padding.
  ASSERT_TRUE(p.WriteUpper("twelve bytes", 12, n, f));
  Bytes out(128, '\0');
  p.ReadLower(out.data(), 128, n, f);
  ASSERT_EQ(n, 5 + 48);
  TaAES128cbc aes;
  std::vector<std::uint8_t> plain;
  std::size_t size = 0;
  ASSERT_TRUE(aes.SetMode(amDecrypt));
  // The client's key follows both MAC secrets at 2 * 20 = 40, and its IV follows both keys at 40 +
  // 2 * 16 = 72.
  ASSERT_TRUE(aes.SetPrivateKey(block.data() + 40, 16));
  ASSERT_TRUE(aes.SetIVEx(block.data() + 72, 16));
  ASSERT_TRUE(aes.Apply(out.data() + 5, 48, plain, size));
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 12), "twelve bytes");
  // Bytes 12 to 31 are the MAC. Each of the 16 padding bytes holds 15, because the length byte
  // does not count itself.
  EXPECT_EQ(Bytes(plain.begin() + 32, plain.end()), Bytes(16, '\x0F'));
}

TEST(TlsRecordProtection, KeyBlocksFromThePrf) {
  // From a master secret and randoms, computed independently in python.
  const Bytes master = Pattern(48, 29, 7), cr = Pattern(32, 5, 9), sr = Pattern(32, 3, 17);
  // The hex text is the same in all cases: 3.1 and 3.2 share the PRF, and the two 20-byte MAC
  // secrets come first in the block. Only the total differs, 72 without IVs and 104 with them.
  struct TCase {
    int Minor;
    std::uint16_t Suite;
    std::size_t Size;
    const char *MacSecrets;  // the first 40 bytes
  } cases[] = {
      {2, 0x002F, 72, "311aa8613d109f6c86486e90581f28d7ffb7e736c61ec2e2c0df14d5f2c1182f08f42ee1a829b9ff"},
      {1, 0x002F, 104, "311aa8613d109f6c86486e90581f28d7ffb7e736c61ec2e2c0df14d5f2c1182f08f42ee1a829b9ff"},
      {1, 0x0005, 72, "311aa8613d109f6c86486e90581f28d7ffb7e736c61ec2e2c0df14d5f2c1182f08f42ee1a829b9ff"},
  };
  for (const auto &c : cases) {
    TRandAbstract rand;
    tls_test::TTlsProbe e(&rand);
    // Sets by hand the state a handshake would leave. CreatePendingObjects has to run before
    // GenerateKeyBlock, whose secrets are read back from PendingClient and PendingServer.
    e.VersionSpecific = TLSVersionClass(c.Minor);
    e.Suite = FindCipherSuite(c.Suite);
    ASSERT_TRUE(e.CreatePendingObjects());
    std::memcpy(e.MasterSecret.data(), master.data(), 48);
    std::memcpy(e.ClientRandom.data(), cr.data(), 32);
    e.ServerHello = std::make_unique<TTLSServerHello>(true);
    std::memcpy(e.ServerHello->Random.data(), sr.data(), 32);
    EXPECT_EQ(e.KeyBlockSize(), c.Size);
    ASSERT_TRUE(e.VersionSpecific->GenerateKeyBlock(e));
    const auto &cm = e.PendingClient->MACSecretData, &sm = e.PendingServer->MACSecretData;
    EXPECT_EQ(BytesToHexLower(cm.data(), cm.size()) + BytesToHexLower(sm.data(), sm.size()), c.MacSecrets);
  }
}

TEST(TlsAlerts, Texts) {
  // A parameter with a known name is spelled out, as 12 is; an unknown one appears as a number
  // after ht for handshake types or ct for content types. te_None adds nothing to the text.
  struct TCase {
    int Description, Error, Param;
    const char16_t *Text;
  } cases[] = {
      {20, te_DecryptBarRecordMac, 0, u"Bad record MAC DecryptBarRecordMac"},
      {10, te_HandshakeUnexpectedMessage, 12, u"Unexpected message HandshakeUnexpectedMessage server_key_exchange"},
      {10, te_HandshakeUnexpectedMessage, 99, u"Unexpected message HandshakeUnexpectedMessage ht (99)"},
      {10, te_SessionUnknownContentType, 30, u"Unexpected message SessionUnknownContentType ct (30)"},
      {200, te_None, 0, u"TLS alert code 200"},
  };
  for (const auto &c : cases) {
    TTLSAlert a;
    a.AlertDescription = static_cast<std::uint8_t>(c.Description);
    a.InternalErrorMessage = static_cast<std::uint8_t>(c.Error);
    a.InternalErrorParam = c.Param;
    EXPECT_EQ(AlertText(a), c.Text);
  }
}

}  // namespace
