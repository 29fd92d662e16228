/*
 * Serves bytes at absolute offsets from an open file or from a string in memory, behind one
 * interface. A file's size is measured once at opening, and later reads are checked against that
 * figure.
 */
#include "backup/store_bytes.h"

#include <cstdio>
#include <cstring>

#include "platform/utf.h"

namespace {

class TFileBytes : public TStoreBytes {
public:
  TFileBytes(std::FILE *F, std::uint64_t S) : fFile(F), fSize(S) {}
  // The object owns the handle from its construction on.
  ~TFileBytes() override { std::fclose(fFile); }
  std::uint64_t Size() const override { return fSize; }
  bool ReadAt(std::uint64_t Offset, void *Buf, std::size_t Count) override {
    // Comparing Count with what is left avoids the overflow that Offset + Count could have. With
    // size 10 and offset 8, a count of 3 exceeds 2 and fails.
    if (Offset > fSize || Count > fSize - Offset) return false;
    if (::fseeko(fFile, static_cast<off_t>(Offset), SEEK_SET) != 0) return false;
    return std::fread(Buf, 1, Count, fFile) == Count;
  }

private:
  std::FILE *fFile;
  std::uint64_t fSize;
};

class TMemoryBytes : public TStoreBytes {
public:
  explicit TMemoryBytes(std::string D) : fData(std::move(D)) {}
  std::uint64_t Size() const override { return fData.size(); }
  bool ReadAt(std::uint64_t Offset, void *Buf, std::size_t Count) override {
    if (Offset > fData.size() || Count > fData.size() - Offset) return false;
    std::memcpy(Buf, fData.data() + Offset, Count);
    return true;
  }

private:
  std::string fData;
};

}  // namespace

std::unique_ptr<TStoreBytes> OpenStoreBytes(const std::u16string &FileName) {
  std::FILE *f = std::fopen(Utf16ToUtf8(FileName).c_str(), "rb");
  if (!f) return nullptr;
  // A failed seek and a failed ftello both end as -1.
  const off_t size = ::fseeko(f, 0, SEEK_END) == 0 ? ::ftello(f) : -1;
  if (size < 0) {
    std::fclose(f);
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IOFBF, 16 * 1024);
  return std::make_unique<TFileBytes>(f, static_cast<std::uint64_t>(size));
}

std::unique_ptr<TStoreBytes> StoreBytesOf(std::string Data) { return std::make_unique<TMemoryBytes>(std::move(Data)); }
