#include <algorithm>
#include "backup/archive_blocks.h"

#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/report_except.h"

namespace {

void PutLE32(std::uint8_t *P, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<std::uint8_t>(V >> (8 * i));
}

std::uint32_t GetLE32(const std::uint8_t *P) {
  return P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

// The CRC-32 steps from 0xFFFFFFFF without the final inversion: zlib's
// CRC-32 (which inverts at both ends) inverted back.
std::uint32_t BlockCheck(const void *Data, std::size_t Len) {
  return static_cast<std::uint32_t>(crc32(0, static_cast<const Bytef *>(Data), static_cast<uInt>(Len))) ^ 0xFFFFFFFFu;
}

std::uint64_t NowNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool ReadAll(TStream &S, void *Buffer, std::int64_t Count) { return S.Read(Buffer, Count) == Count; }

}  // namespace

namespace {

// One block of the packed form: its input, then its header and bytes.
struct TPackedBlock {
  std::vector<std::uint8_t> In, Out;
  std::uint32_t Raw = 0;
  std::int64_t Whole = 0;
  std::uint64_t CheckNs = 0, CompressNs = 0;
};

void PackBlock(TPackedBlock &B, int Level) {
  std::uint64_t t = NowNs();
  const std::uint32_t check = BlockCheck(B.In.data(), B.Raw);
  B.CheckNs = NowNs() - t;
  t = NowNs();
  B.Out.resize(kArchiveBlockSize + 400 + 32 + 12);
  uLongf packed = static_cast<uLongf>(B.Out.size() - 12);
  std::uint32_t packedLen = 0;
  if (compress2(B.Out.data() + 12, &packed, B.In.data(), B.Raw, Level) == Z_OK) {
    packedLen = static_cast<std::uint32_t>(packed);
  } else {
    std::copy(B.In.begin(), B.In.begin() + B.Raw, B.Out.begin() + 12);  // stored raw
  }
  B.CompressNs = NowNs() - t;
  PutLE32(B.Out.data(), B.Raw);
  PutLE32(B.Out.data() + 4, packedLen);
  PutLE32(B.Out.data() + 8, check);
  B.Whole = 12 + (packedLen ? packedLen : B.Raw);
}

// Blocks packed side by side: each is packed on its own, so the bytes are
// those of one block after the other whatever the number of packers. Every
// core but one packs (at most 16); the one left reads and writes.
unsigned PackThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n <= 1 ? 1 : std::min(n - 1, 16u);
}

// The pipeline of a long payload: the calling thread fills blocks in their
// order (reading) and drains them in the same order (writing) while the
// workers transform the blocks between, so that neither the reading nor the
// writing waits for a whole round of work. Packing and unpacking both run
// through it.
template <class TBlock>
class TBlockPipeline {
public:
  TBlockPipeline(unsigned Workers, std::function<void(TBlock &)> AWork) : fSlots(2 * Workers), fWorkOn(std::move(AWork)) {
    for (unsigned i = 0; i < Workers; ++i) fWorkers.emplace_back([this] { WorkerLoop(); });
  }
  ~TBlockPipeline() {
    {
      std::lock_guard<std::mutex> l(fLock);
      fQuit = true;
      fQueue.clear();
    }
    fWork.notify_all();
    for (std::thread &t : fWorkers) t.join();
  }
  std::vector<TBlock *> Blocks() {
    std::vector<TBlock *> out;
    for (TSlot &s : fSlots) out.push_back(&s.Block);
    return out;
  }

  // Fill answers 1 for a block filled, 0 at the end, or minus an error code;
  // Drain 0, or an error code. The answer: 0, or the first error code.
  int Run(const std::function<int(TBlock &)> &Fill, const std::function<int(TBlock &)> &Drain) {
    std::size_t read = 0, written = 0;
    const std::size_t n = fSlots.size();
    bool more = true;
    while (more || written < read) {
      // Fill ahead while a slot is free.
      if (more && read - written < n) {
        const int f = Fill(fSlots[read % n].Block);
        if (f < 0) return -f;
        if (f == 0) {
          more = false;
          continue;
        }
        {
          std::lock_guard<std::mutex> l(fLock);
          fSlots[read % n].Done = false;
          fQueue.push_back(read % n);
        }
        fWork.notify_one();
        ++read;
        if (more && read - written < n && !IsDone(written % n)) continue;
      }
      // Then drain the next block in order once it is done.
      TSlot &s = fSlots[written % n];
      {
        std::unique_lock<std::mutex> l(fLock);
        fDone.wait(l, [&s] { return s.Done; });
      }
      if (const int r = Drain(s.Block)) return r;
      ++written;
    }
    return 0;
  }

private:
  struct TSlot {
    TBlock Block;
    bool Done = false;
  };
  bool IsDone(std::size_t I) {
    std::lock_guard<std::mutex> l(fLock);
    return fSlots[I].Done;
  }
  void WorkerLoop() {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> l(fLock);
        fWork.wait(l, [this] { return fQuit || !fQueue.empty(); });
        if (fQueue.empty()) return;
        i = fQueue.front();
        fQueue.pop_front();
      }
      fWorkOn(fSlots[i].Block);
      {
        std::lock_guard<std::mutex> l(fLock);
        fSlots[i].Done = true;
      }
      fDone.notify_all();
    }
  }

  std::vector<TSlot> fSlots;
  std::function<void(TBlock &)> fWorkOn;
  std::mutex fLock;
  std::condition_variable fWork, fDone;
  std::deque<std::size_t> fQueue;
  bool fQuit = false;
  std::vector<std::thread> fWorkers;
};

// One block of the stored form to unpack: its header's figures and packed
// bytes, then its raw bytes and whether they passed.
struct TUnpackedBlock {
  std::vector<std::uint8_t> Packed, Raw;
  std::uint32_t RawLen = 0, PackedLen = 0, Check = 0;
  int Status = 0;  // 0 good, 3 damaged
};

void UnpackBlock(TUnpackedBlock &B) {
  B.Status = 0;
  if (B.Raw.size() < B.RawLen) B.Raw.resize(B.RawLen);
  if (B.PackedLen) {
    uLongf got = B.RawLen;
    if (uncompress(B.Raw.data(), &got, B.Packed.data(), B.PackedLen) != Z_OK || got != B.RawLen) {
      B.Status = 3;
      return;
    }
  } else {
    std::copy(B.Packed.begin(), B.Packed.begin() + B.RawLen, B.Raw.begin());
  }
  if (BlockCheck(B.Raw.data(), B.RawLen) != B.Check) B.Status = 3;
}

}  // namespace

int PackBlockStream(TStream &Source, TStream &Dest, int Level, std::uint64_t *CheckTime,
                    std::uint64_t *CompressTime) {
  Source.Seek(0, soBeginning);
  std::int64_t remaining = Source.GetSize();
  const unsigned threads = remaining > kArchiveBlockSize ? PackThreads() : 1;
  if (threads > 1) {
    TBlockPipeline<TPackedBlock> pipeline(threads, [Level](TPackedBlock &B) { PackBlock(B, Level); });
    for (TPackedBlock *b : pipeline.Blocks()) b->In.resize(kArchiveBlockSize);
    const int r = pipeline.Run(
        [&](TPackedBlock &B) {
          if (remaining <= 0) return 0;
          B.Raw = static_cast<std::uint32_t>(remaining < kArchiveBlockSize ? remaining : kArchiveBlockSize);
          if (!ReadAll(Source, B.In.data(), B.Raw)) return -2;
          remaining -= B.Raw;
          return 1;
        },
        [&](TPackedBlock &B) {
          if (CheckTime) *CheckTime += B.CheckNs;
          if (CompressTime) *CompressTime += B.CompressNs;
          return Dest.Write(B.Out.data(), B.Whole) == B.Whole ? 0 : 1;
        });
    if (r != 0) return r;
  } else {
    TPackedBlock b;
    b.In.resize(kArchiveBlockSize);
    while (remaining > 0) {
      b.Raw = static_cast<std::uint32_t>(remaining < kArchiveBlockSize ? remaining : kArchiveBlockSize);
      if (!ReadAll(Source, b.In.data(), b.Raw)) return 2;
      remaining -= b.Raw;
      PackBlock(b, Level);
      if (CheckTime) *CheckTime += b.CheckNs;
      if (CompressTime) *CompressTime += b.CompressNs;
      if (Dest.Write(b.Out.data(), b.Whole) != b.Whole) return 1;
    }
  }
  const std::uint8_t end[12] = {};
  return Dest.Write(end, 12) == 12 ? 0 : 1;
}

int UnpackBlockStream(TStream &Source, TStream &Dest) {
  try {
    Source.Seek(0, soBeginning);
    const std::int64_t size = Source.GetSize();
    std::int64_t pos = 0;
    bool ended = false;
    // Reads the next block's header and bytes: 1 read, 0 at the end mark, -2 for a damaged form.
    const auto fill = [&](TUnpackedBlock &B) {
      if (ended || pos >= size) return 0;
      std::uint8_t h[12];
      if (!ReadAll(Source, h, 12)) return -2;
      pos += 12;
      B.RawLen = GetLE32(h);
      B.PackedLen = GetLE32(h + 4);
      B.Check = GetLE32(h + 8);
      if (B.RawLen == 0 && B.PackedLen == 0) {
        ended = true;
        return 0;
      }
      // What a writer can produce, checked before anything grows.
      if (B.RawLen == 0 || B.RawLen > kArchiveBlockSize || B.PackedLen > compressBound(B.RawLen)) return -2;
      const std::uint32_t stored = B.PackedLen ? B.PackedLen : B.RawLen;
      if (pos + stored > size) return -2;
      if (B.Packed.size() < stored) B.Packed.resize(stored);
      if (!ReadAll(Source, B.Packed.data(), stored)) return -2;
      pos += stored;
      return 1;
    };
    const auto drain = [&](TUnpackedBlock &B) {
      if (B.Status) return B.Status;
      return Dest.Write(B.Raw.data(), B.RawLen) == B.RawLen ? 0 : 1;
    };
    // A long form is unpacked side by side as it was packed.
    const unsigned threads = size > 4 * static_cast<std::int64_t>(kArchiveBlockSize) ? PackThreads() : 1;
    if (threads > 1) {
      TBlockPipeline<TUnpackedBlock> pipeline(threads, UnpackBlock);
      return pipeline.Run(fill, drain);
    }
    TUnpackedBlock b;
    for (;;) {
      const int f = fill(b);
      if (f < 0) return -f;
      if (f == 0) return 0;  // the form ended after a whole block
      UnpackBlock(b);
      if (const int r = drain(b)) return r;
    }
  } catch (const std::exception &e) {
    WriteExLog(u"BckZIP", u"1", &e);
    return 2;
  }
}
