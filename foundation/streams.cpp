/*
 * Turns partial reads and writes into whole ones and implements the stream held in memory. The
 * base class works through the virtual Read, Write and Seek, so a derived stream gets copying,
 * sizing and string reading from those three. ReadString and ReadFullyBounded grow their result by
 * at most 1 MiB at a time, so memory follows the bytes that really arrive. TMemoryStream keeps its
 * bytes in a string and has one position for both reading and writing.
 */
#include "foundation/streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Found by seeking to the end and back, so the position is the same afterwards; this needs a
// stream that can seek.
std::int64_t TStream::GetSize() {
  std::int64_t pos = Seek(0, soCurrent);
  std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void *Buffer, std::int64_t Count) {
  auto *p = static_cast<char *>(Buffer);
  while (Count > 0) {
    std::int64_t n = Read(p, Count);
    // Zero or less has to end the loop: at the end of the stream Count would never fall. Bytes
    // read before that stay in Buffer.
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    Count -= n;
  }
}

void TStream::WriteBuffer(const void *Buffer, std::int64_t Count) {
  auto *p = static_cast<const char *>(Buffer);
  while (Count > 0) {
    std::int64_t n = Write(p, Count);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    Count -= n;
  }
}

std::int64_t TStream::CopyFrom(TStream &Source, std::int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(Count, 1 << 16)) + 1);
  std::int64_t copied = 0;
  while (copied < Count) {
    // With Count 100000 the buffer has 65537 bytes, so the chunks are 65537 and 34463.
    std::int64_t chunk = std::min<std::int64_t>(Count - copied, static_cast<std::int64_t>(buffer.size()));
    Source.ReadBuffer(buffer.data(), chunk);
    WriteBuffer(buffer.data(), chunk);
    copied += chunk;
  }
  return copied;
}

std::string TStream::ReadString(std::int64_t Count) {
  std::string out;
  constexpr std::int64_t kChunk = 1 << 20;
  while (Count > static_cast<std::int64_t>(out.size())) {
    std::size_t at = out.size();
    // For a Count of 2^40 on a ten-byte stream one piece of 1 MiB is allocated, ten bytes arrive,
    // and the string is cut to ten.
    std::int64_t want = std::min(kChunk, Count - static_cast<std::int64_t>(at));
    out.resize(at + static_cast<std::size_t>(want));
    std::int64_t got = 0;
    while (got < want) {
      std::int64_t n = Read(out.data() + at + got, want - got);
      if (n <= 0) break;
      got += n;
    }
    out.resize(at + static_cast<std::size_t>(got));
    if (got < want) break;
  }
  return out;
}

bool ReadFully(TStream &S, void *Buffer, std::int64_t Count) {
  auto *p = static_cast<std::uint8_t *>(Buffer);
  std::int64_t got = 0;
  while (got < Count) {
    std::int64_t n = S.Read(p + got, Count - got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

bool ReadFullyBounded(TStream &S, std::vector<std::uint8_t> &Out, std::int64_t Count) {
  Out.clear();
  constexpr std::int64_t kChunk = 1 << 20;
  while (static_cast<std::int64_t>(Out.size()) < Count) {
    std::int64_t want = std::min(kChunk, Count - static_cast<std::int64_t>(Out.size()));
    std::size_t at = Out.size();
    Out.resize(at + static_cast<std::size_t>(want));
    // On failure Out keeps the size of the last piece with the unread part zero, so its size does
    // not tell how much was read.
    if (!ReadFully(S, Out.data() + at, want)) return false;
  }
  return true;
}

std::int64_t TMemoryStream::Read(void *Buffer, std::int64_t Count) {
  if (Count <= 0 || fPosition >= GetSize()) return 0;
  std::int64_t n = std::min<std::int64_t>(Count, GetSize() - fPosition);
  std::memcpy(Buffer, fData.data() + fPosition, static_cast<std::size_t>(n));
  fPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void *Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  std::int64_t end = fPosition + Count;
  // With 10 bytes held and the position at 15, writing 3 bytes grows the data to 18, and bytes 10
  // to 14 become zero.
  if (end > GetSize()) fData.resize(static_cast<std::size_t>(end));
  std::memcpy(fData.data() + fPosition, Buffer, static_cast<std::size_t>(Count));
  fPosition = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPosition : GetSize();
  std::int64_t pos = base + Offset;
  if (pos < 0) return -1;
  fPosition = pos;  // beyond the end is allowed; a write there fills the gap with zeros
  return fPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  fData.resize(static_cast<std::size_t>(NewSize));
  if (fPosition > NewSize) fPosition = NewSize;
}

void TMemoryStream::Clear() {
  fData.clear();
  fPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream &Source) {
  Clear();
  Source.SetPosition(0);
  // ReadString does not raise when Source runs short, so whatever arrived is kept. Source has to
  // be another stream, since Clear has emptied this one.
  fData = Source.ReadString(Source.GetSize());
  fPosition = 0;
}

void TMemoryStream::SaveToStream(TStream &Dest) { Dest.WriteBuffer(fData.data(), GetSize()); }
