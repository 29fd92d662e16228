/*
 * Supplies the do-nothing defaults of a book entry and the little-endian helpers that record
 * bodies are built and read with.
 */
#include "addrbook/book_entry.h"

#include "foundation/little_endian.h"

std::u16string TBookEntry::GetStrItem(int) { return {}; }
void TBookEntry::SetStrItem(int, const std::u16string &) {}
void TBookEntry::SaveDataToBuffer(std::vector<std::uint8_t> &, std::int32_t &DataSize) { DataSize = 0; }
void TBookEntry::LoadDataFromBuffer(const std::uint8_t *, std::int32_t) {}

namespace addrbook {

void PutInt(std::vector<std::uint8_t> &Buf, std::int32_t V) {
  const std::size_t at = Buf.size();
  Buf.resize(at + 4);
  // The address is taken after the resize, which may move the buffer.
  PutU32LE(Buf.data() + at, static_cast<std::uint32_t>(V));
}

void PutField(std::vector<std::uint8_t> &Buf, std::int32_t Field, const std::string &Bytes) {
  PutInt(Buf, Field);
  PutInt(Buf, static_cast<std::int32_t>(Bytes.size()));
  Buf.insert(Buf.end(), Bytes.begin(), Bytes.end());
}

bool TBodyReader::ReadBytes(std::int32_t N, std::string &Out) {
  // Compared by subtraction, because fAt + N could overflow for a huge N.
  if (N < 0 || N > fSize - fAt) return false;
  Out.assign(reinterpret_cast<const char *>(fP + fAt), static_cast<std::size_t>(N));
  fAt += N;
  return true;
}

}  // namespace addrbook
