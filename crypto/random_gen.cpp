#include "crypto/random_gen.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "crypto/crypto_providers.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/startup_mgr.h"

bool SystemRandBytes(void *Buffer, std::size_t Count) {
  LoadCryptoProviders();
  auto *p = static_cast<unsigned char *>(Buffer);
  while (Count > 0) {
    const int n = Count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(Count);
    if (RAND_bytes(p, n) != 1) return false;
    p += n;
    Count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TRandAbstract::RandBytes(void *Buffer, std::size_t Count) { return SystemRandBytes(Buffer, Count); }

void TMD5Random::RandSeed(const void *Buffer, std::size_t Count) {
  // No entropy is claimed for seed data: it only adds to the system's.
  const auto *p = static_cast<const unsigned char *>(Buffer);
  while (Count > 0) {
    const int n = Count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(Count);
    RAND_add(p, n, 0.0);
    p += n;
    Count -= static_cast<std::size_t>(n);
  }
}

std::int64_t TMD5Random::LoadFileW(const std::u16string &FileName, std::int64_t Count) {
  auto f = TDosStream::CreateW(FileName, foRead, emAfterCreation);
  if (!f || f->Status() != 0) return -1;
  std::int64_t size = f->GetSize();
  if (size < 0) return -1;
  std::int64_t want = Count < 0 ? size : std::min(Count, size);
  want = std::min(want, MaxSeedRead);
  std::vector<unsigned char> buf(static_cast<std::size_t>(want));
  const std::int64_t got = want > 0 ? f->Read(buf.data(), want) : 0;
  if (got < 0) return -1;
  RandSeed(buf.data(), static_cast<std::size_t>(got));
  OPENSSL_cleanse(buf.data(), buf.size());
  return got;
}

std::int64_t TMD5Random::WriteFileW(const std::u16string &FileName) {
  std::string data(SeedFileSize, '\0');
  if (!SystemRandBytes(data.data(), data.size())) return -1;
  int error = 0;
  const bool ok = WriteFileAtomically(FileName, data, error);
  OPENSSL_cleanse(data.data(), data.size());
  return ok ? static_cast<std::int64_t>(SeedFileSize) : -1;
}

namespace {

struct TCipherStreamRandom {
  std::mutex Lock;
  std::unique_ptr<TRandAbstract> Gen;
};

TCipherStreamRandom &CipherRandom() {
  static auto *r = new TCipherStreamRandom;
  return *r;
}

TStartupRegistration gFinalizeCiphStrm(FinalizeCiphStrm, slmShutdown, 20060, u"FinalizeCiphStrm");

}  // namespace

void InitCipherStreamRandom(const std::u16string &SeedFileName) {
  auto &r = CipherRandom();
  std::lock_guard<std::mutex> guard(r.Lock);
  if (r.Gen) return;
  auto gen = std::make_unique<TMD5Random>();
  if (gen->SeedSupported() && !SeedFileName.empty()) gen->LoadFileW(SeedFileName, -1);
  r.Gen = std::move(gen);
}

bool CipherStreamRandBytes(void *Buffer, std::size_t Count) {
  auto &r = CipherRandom();
  std::lock_guard<std::mutex> guard(r.Lock);
  return r.Gen ? r.Gen->RandBytes(Buffer, Count) : SystemRandBytes(Buffer, Count);
}

void FinalizeCiphStrm() {
  auto &r = CipherRandom();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Gen.reset();
}
