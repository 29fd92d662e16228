// Feeds arbitrary bytes to the cipher stream as the enciphered file under it,
// with both store cryptors: the first byte picks the cryptor and a few
// operations (read all, seek and read, write in the middle, truncate, keep
// IVs on append and append after a flush), the rest is the file. Whatever the
// bytes, the stream must keep its length rule and read back what it wrote,
// and so must a new stream over the file it leaves.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/cipher_cryptors.h"
#include "crypto/cipher_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::uint8_t ctl = Data[0];
  const bool rc2 = ctl & 1;
  std::unique_ptr<TCipherStreamAbstractCryptor> cryptor;
  if (rc2)
    cryptor = std::make_unique<TCipherStreamCryptorRC2>();
  else
    cryptor = std::make_unique<TCipherStreamCryptorAES>();
  const int block = cryptor->CipherBlockSize();
  const bool keepIV = ctl & 0x20;
  auto cryptorAgain = rc2 ? std::unique_ptr<TCipherStreamAbstractCryptor>(std::make_unique<TCipherStreamCryptorRC2>())
                          : std::unique_ptr<TCipherStreamAbstractCryptor>(std::make_unique<TCipherStreamCryptorAES>());
  TCipherStream cs(std::move(cryptor));
  cs.SetKey("fuzzing key 0123", 16);
  cs.SetKeepIVOnAppend(keepIV);
  const std::string file(reinterpret_cast<const char *>(Data + 1), Size - 1);
  auto mem = std::make_unique<TMemoryStream>(file);
  TMemoryStream *under = mem.get();
  cs.SetUnderlyingStream(std::move(mem));
  const std::int64_t size = cs.GetSize();
  if (size != TCipherStream::PlainSizeOf(static_cast<std::int64_t>(file.size()), 4096, block)) __builtin_trap();

  std::string all(static_cast<std::size_t>(size), '\0');
  if (cs.Read(all.data(), size) != size) __builtin_trap();
  if (size > 0) {
    const std::int64_t at = (ctl >> 1) % size;
    char b = 0;
    cs.Seek(at, soBeginning);
    if (cs.Read(&b, 1) != 1 || b != all[static_cast<std::size_t>(at)]) __builtin_trap();
  }
  if (ctl & 0x40) {
    const std::int64_t at = size / 2;
    cs.Seek(at, soBeginning);
    cs.Write("written", 7);
    all.resize(std::max<std::size_t>(all.size(), static_cast<std::size_t>(at) + 7));
    std::memcpy(all.data() + at, "written", 7);
  }
  if (ctl & 0x80) {
    const std::int64_t cut = static_cast<std::int64_t>(all.size()) / 3;
    cs.SetSize(cut);
    all.resize(static_cast<std::size_t>(cut));
  }
  if (keepIV) {
    // Appends after flushes, as the message base stores.
    for (const char *piece : {"PLM2 a record", "P", "PLM2 another, longer record that crosses a cipher block"}) {
      cs.Flush();
      cs.Seek(0, soEnd);
      cs.Write(piece, static_cast<std::int64_t>(std::strlen(piece)));
      all += piece;
    }
  }
  std::string back(all.size(), '\0');
  cs.Seek(0, soBeginning);
  if (cs.Read(back.data(), static_cast<std::int64_t>(back.size())) != static_cast<std::int64_t>(back.size()) ||
      back != all)
    __builtin_trap();
  cs.Flush();
  TCipherStream again(std::move(cryptorAgain));
  again.SetKey("fuzzing key 0123", 16);
  again.SetUnderlyingStream(std::make_unique<TMemoryStream>(under->DataString()));
  std::string reread(all.size(), '\0');
  if (again.GetSize() != static_cast<std::int64_t>(all.size()) ||
      again.Read(reread.data(), static_cast<std::int64_t>(reread.size())) != static_cast<std::int64_t>(reread.size()) ||
      reread != all)
    __builtin_trap();
  return 0;
}
