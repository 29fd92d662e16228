// Feeds hostile server flights to a connecting TLS engine. The first byte
// chooses the hello (the TLS 1.2 one, the one with the older versions
// allowed, the legacy one), whether the bytes go in one at a time or in
// pieces, and the verdict given when the certificates are in; the rest is
// what the server sends. The engine may refuse anything but must never read
// outside its buffers or hand out more than it holds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/random_gen.h"
#include "net/tls/tls_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::uint8_t ctl = Data[0];
  TTLSClientOptions options;
  options.ServerName = "localhost";
  switch (ctl & 3) {
    case 1: options.MinimumVersionMinor = 1; break;
    case 2: options.LegacyHello = true; break;
    default: break;
  }
  const bool byteWise = ctl & 4;
  const tlsVerifyResult verdict = (ctl & 8) ? tvrCertificateExpired : tvrOK;
  TRandAbstract rand;
  TTLSEncoderImplementation engine(&rand, options);
  tlsFlags f = 0;
  if (!engine.Connect(f)) return 0;
  std::vector<std::uint8_t> buf(4096);
  auto drain = [&] {
    std::ptrdiff_t n = 0;
    do {
      engine.ReadLower(buf.data(), static_cast<std::ptrdiff_t>(buf.size()), n, f);
    } while (n > 0);
    engine.ReadUpper(buf.data(), static_cast<std::ptrdiff_t>(buf.size()), n, f);
    std::uint8_t alert[TTLSAlert::PackedSize];
    if (HasTlsFlag(f, tlsAlert)) engine.GetLastAlert(alert, sizeof alert, f);
    int count = 0;
    if (engine.GetCertCount(count) && count > 0) engine.GetCertificate(0, nullptr, 0, n);
  };
  drain();
  std::size_t pos = 1;
  bool alive = true;
  while (alive && pos < Size) {
    // Pieces of 1 to 256 bytes, sized by the data itself.
    const std::size_t piece = byteWise ? 1 : 1 + (Data[pos] % 256);
    const std::size_t n = piece < Size - pos ? piece : Size - pos;
    alive = byteWise ? engine.PutCharLower(Data[pos], f) : engine.PutLower(Data + pos, n, f);
    pos += n;
    if (HasTlsFlag(f, tlsServerHelloDone)) alive = engine.CertificateVerifyResult(verdict, f) && alive;
    drain();
  }
  return 0;
}
