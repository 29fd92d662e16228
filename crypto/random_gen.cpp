#include "crypto/random_gen.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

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

// Buffered output of the cipher streams' generator. Every block of a cipher
// stream takes a fresh IV; asking the generator for each one costs about a
// microsecond, so small requests are served from a page of its output that
// is refilled when used up. Every byte is handed out once:
// - between threads, by the lock;
// - across fork: the page is mapped with MADV_WIPEONFORK, so a child starts
//   with an empty pool (the count of bytes left lives in the page too), and a
//   pthread_atfork handler empties it as well; where the kernel refuses the
//   advice, the pool also checks the process id on every request.
// The page is kept out of core dumps and wiped when the pool is emptied or freed.
class TRandomPool {
public:
  // Requests up to this size come from the pool.
  static constexpr std::size_t kMaxServed = 64;

  // Hands out Count bytes, refilling through Fill (the generator) when the
  // pool runs short; false when there is no page or Fill fails.
  bool Take(void *Buffer, std::size_t Count, const std::function<bool(void *, std::size_t)> &Fill) {
    if (!fPage && !Map()) return false;
    if (!fWipedOnFork && fPid != getpid()) Empty();
    auto *out = static_cast<unsigned char *>(Buffer);
    while (Count > 0) {
      if (fPage->Left == 0) {
        if (!Fill(fPage->Bytes, sizeof fPage->Bytes)) return false;
        fPage->Left = sizeof fPage->Bytes;
        fPid = getpid();
      }
      const std::size_t n = std::min(Count, fPage->Left);
      unsigned char *from = fPage->Bytes + (sizeof fPage->Bytes - fPage->Left);
      std::memcpy(out, from, n);
      // Bytes handed out leave no copy behind.
      OPENSSL_cleanse(from, n);
      fPage->Left -= n;
      out += n;
      Count -= n;
    }
    return true;
  }

  // Wipes what is left (the generator changes, the process forked).
  void Empty() {
    if (!fPage) return;
    OPENSSL_cleanse(fPage->Bytes, sizeof fPage->Bytes);
    fPage->Left = 0;
  }

  // Wipes and unmaps the page.
  void Free() {
    if (!fPage) return;
    Empty();
    munmap(fPage, sizeof(TPage));
    fPage = nullptr;
  }

private:
  struct TPage {
    std::size_t Left;  // bytes not yet handed out, at the end of Bytes
    unsigned char Bytes[4096 - 64];
  };
  static_assert(sizeof(TPage) <= 4096);

  bool Map() {
    void *p = mmap(nullptr, sizeof(TPage), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    fWipedOnFork = madvise(p, sizeof(TPage), MADV_WIPEONFORK) == 0;
    // Refused on kernels without it; the output is then only missing from dumps.
    (void)madvise(p, sizeof(TPage), MADV_DONTDUMP);
    fPage = static_cast<TPage *>(p);
    fPage->Left = 0;
    fPid = getpid();
    return true;
  }

  TPage *fPage = nullptr;
  bool fWipedOnFork = false;
  pid_t fPid = 0;
};

struct TCipherStreamRandom {
  std::mutex Lock;
  std::unique_ptr<TRandAbstract> Gen;
  TRandomPool Pool;
};

TCipherStreamRandom &CipherRandom();

// Fork handlers: no fork happens while another thread holds the lock (the
// child would find it locked for ever), and the child's pool starts empty.
void LockBeforeFork() { CipherRandom().Lock.lock(); }
void UnlockInParent() { CipherRandom().Lock.unlock(); }
void EmptyInChild() {
  CipherRandom().Pool.Empty();
  CipherRandom().Lock.unlock();
}

TCipherStreamRandom &CipherRandom() {
  static auto *r = [] {
    auto *made = new TCipherStreamRandom;
    pthread_atfork(LockBeforeFork, UnlockInParent, EmptyInChild);
    return made;
  }();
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
  // Later bytes come from the new generator (fed with the seed).
  r.Pool.Empty();
}

bool CipherStreamRandBytes(void *Buffer, std::size_t Count) {
  auto &r = CipherRandom();
  std::lock_guard<std::mutex> guard(r.Lock);
  auto fill = [&r](void *To, std::size_t N) { return r.Gen ? r.Gen->RandBytes(To, N) : SystemRandBytes(To, N); };
  if (Count <= TRandomPool::kMaxServed && r.Pool.Take(Buffer, Count, fill)) return true;
  return fill(Buffer, Count);
}

void FinalizeCiphStrm() {
  auto &r = CipherRandom();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Pool.Free();
  r.Gen.reset();
}
