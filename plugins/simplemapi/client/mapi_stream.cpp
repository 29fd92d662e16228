/*
 * Turns Simple MAPI records into bytes and back. Writers append at the end of fData while readers
 * advance fPos, so one stream can be filled and then read from its start. The format has no field
 * tags: each reader must take the fields in exactly the order its writer puts them, and a message
 * nests the recipient and file lists. Readers build zeroed records, so the Dispose routines can
 * also release one that was only partly filled when an exception struck.
 */
#include "plugins/simplemapi/client/mapi_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The fewest bytes one list entry takes: its integers and empty texts.
constexpr std::size_t kRecipMinBytes = 6 * 4;
// Three integers and two text counts make 20 bytes, so 59 remaining bytes can hold at most 2
// entries.
constexpr std::size_t kFileMinBytes = 5 * 4;

// calloc leaves every pointer null, which the clean-up of half-read lists relies on, and it also
// checks the size product for overflow. N must not be 0, since calloc may then return null and
// look like a lack of memory; the list readers return early for that count.
template <class T> T *NewArray(std::uint32_t N) {
  void *p = std::calloc(N, sizeof(T));
  if (!p) throw std::bad_alloc();
  return static_cast<T *>(p);
}

// Releases what one entry points to, not the entry itself, which is part of its array's single
// block. Nulling the pointers makes a repeated call harmless.
void FreeRecipTexts(MapiRecipDesc &R) {
  std::free(R.lpszName);
  std::free(R.lpszAddress);
  std::free(R.lpEntryID);
  R.lpszName = R.lpszAddress = nullptr;
  R.lpEntryID = nullptr;
}

}  // namespace

bool MapiCommandHasSession(std::int32_t Cmd) {
  // The range test relies on mapiResolveName being the lowest code and mapiLogOn the highest; a
  // code added outside them counts as having no session.
  return Cmd >= mapiResolveName && Cmd <= mapiLogOn && Cmd != mapiFreeBuffer && Cmd != mapiSendDocuments &&
         Cmd != mapiLogOn;
}

char *NewMapiText(const std::string &S) {
  if (S.empty()) return nullptr;
  char *p = static_cast<char *>(std::malloc(S.size() + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, S.data(), S.size());
  p[S.size()] = '\0';
  return p;
}

// Gives a 12-byte head with the command code at offset 8. Cmd is only a copy in the object;
// reading a stream does not set it.
TMapiStream TMapiStream::CreateCmd(std::int32_t ACmd) {
  TMapiStream s;
  s.Cmd = ACmd;
  s.WriteInt64(0);
  s.WriteInt32(ACmd);
  return s;
}

void TMapiStream::Clear() {
  fData.clear();
  fPos = 0;
}

// A gap before Pos is filled with zeros: on a 2-byte stream, Pos 4 grows it to 8 bytes, with bytes
// 2 and 3 zero. The read position stays where it is.
void TMapiStream::PutInt32At(std::size_t Pos, std::int32_t V) {
  if (fData.size() < Pos + 4) fData.resize(Pos + 4, '\0');
  const std::uint32_t u = static_cast<std::uint32_t>(V);
  for (int i = 0; i < 4; ++i) fData[Pos + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

void TMapiStream::WriteInt32(std::int32_t D) {
  const std::uint32_t u = static_cast<std::uint32_t>(D);
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
  Append(b, 4);
}

void TMapiStream::WriteInt64(std::int64_t D) {
  const std::uint64_t u = static_cast<std::uint64_t>(D);
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
  Append(b, 8);
}

// Keeps zero bytes inside S, whereas WritePChar stops at the first one.
void TMapiStream::WriteStr(const std::string &S) {
  WriteInt32(static_cast<std::int32_t>(S.size()));
  Append(S.data(), S.size());
}

void TMapiStream::WritePChar(const char *P) {
  const std::size_t n = P ? std::strlen(P) : 0;
  WriteInt32(static_cast<std::int32_t>(n));
  if (n) Append(P, n);
}

void TMapiStream::WriteMapiRecip(const MapiRecipDesc *P, std::int64_t N) {
  if (!P || N <= 0) {
    WriteInt32(0);
    return;
  }
  WriteInt32(static_cast<std::int32_t>(N));
  for (std::int64_t i = 0; i < N; ++i) {
    const MapiRecipDesc &r = P[i];
    WriteInt32(static_cast<std::int32_t>(r.ulReserved));
    WriteInt32(static_cast<std::int32_t>(r.ulRecipClass));
    WritePChar(r.lpszName);
    WritePChar(r.lpszAddress);
    WriteInt32(static_cast<std::int32_t>(r.ulEIDSize));
    // The entry identifier travels up to its first zero byte; ulEIDSize
    // does not bound it (the caller's size is not trusted either way).
    WritePChar(static_cast<const char *>(r.lpEntryID));
  }
}

// lpFileType is not part of the format, so the reader sets it to null.
void TMapiStream::WriteMapiFileDesc(const MapiFileDesc *P, std::int64_t N) {
  if (!P || N <= 0) {
    WriteInt32(0);
    return;
  }
  WriteInt32(static_cast<std::int32_t>(N));
  for (std::int64_t i = 0; i < N; ++i) {
    const MapiFileDesc &f = P[i];
    WriteInt32(static_cast<std::int32_t>(f.ulReserved));
    WriteInt32(static_cast<std::int32_t>(f.flFlags));
    WriteInt32(static_cast<std::int32_t>(f.nPosition));
    WritePChar(f.lpszPathName);
    WritePChar(f.lpszFileName);
  }
}

void TMapiStream::WriteMapiMessage(const MapiMessage &M) {
  WriteInt32(static_cast<std::int32_t>(M.ulReserved));
  WritePChar(M.lpszSubject);
  WritePChar(M.lpszNoteText);
  WritePChar(M.lpszMessageType);
  WritePChar(M.lpszDateReceived);
  WritePChar(M.lpszConversationID);
  WriteInt32(static_cast<std::int32_t>(M.flFlags));
  // The originator travels as a list of 0 or 1 entries, so a missing one needs no marker of its
  // own and reads back as null.
  WriteMapiRecip(M.lpOriginator, M.lpOriginator ? 1 : 0);
  WriteMapiRecip(M.lpRecips, M.nRecipCount);
  WriteMapiFileDesc(M.lpFiles, M.nFileCount);
}

std::int32_t TMapiStream::ReadInt32() {
  if (Remaining() < 4) {
    // Leftover bytes are skipped: with 2 bytes remaining the result is 0 and the stream stands at
    // its end, so later integers read as 0 too.
    fPos = fData.size();
    return 0;
  }
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(fData[fPos + i])) << (8 * i);
  fPos += 4;
  return static_cast<std::int32_t>(u);
}

std::int64_t TMapiStream::ReadInt64() {
  if (Remaining() < 8) {
    fPos = fData.size();
    return 0;
  }
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(static_cast<unsigned char>(fData[fPos + i])) << (8 * i);
  fPos += 8;
  return static_cast<std::int64_t>(u);
}

std::string TMapiStream::ReadStr() {
  if (Remaining() < 4) throw EMapiStream("text past the end of the request");
  const std::int32_t n = ReadInt32();
  // The count has already been consumed, so Remaining covers just the bytes that may belong to the
  // text.
  if (n < 0 || static_cast<std::size_t>(n) > Remaining()) throw EMapiStream("text length past the end of the request");
  std::string s = fData.substr(fPos, static_cast<std::size_t>(n));
  fPos += static_cast<std::size_t>(n);
  return s;
}

char *TMapiStream::ReadPChar() {
  if (Remaining() < 4) return nullptr;
  const std::int32_t n = ReadInt32();
  // A bad count is treated like an empty text, where ReadStr would raise EMapiStream.
  if (n <= 0 || static_cast<std::size_t>(n) > Remaining()) return nullptr;
  char *p = static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, fData.data() + fPos, static_cast<std::size_t>(n));
  p[n] = '\0';
  fPos += static_cast<std::size_t>(n);
  return p;
}

MapiRecipDesc *TMapiStream::ReadMapiRecip(std::uint32_t &N) {
  N = 0;
  const std::uint32_t count = static_cast<std::uint32_t>(ReadInt32());
  if (count == 0) return nullptr;
  // Dividing avoids the overflow that count * kRecipMinBytes could cause on a 32-bit size_t. A
  // negative count has become a large unsigned one: INT32_MIN is 2147483648, far above 40 / 24 = 1
  // for 40 remaining bytes.
  if (count > Remaining() / kRecipMinBytes) throw EMapiStream("recipient count past the end of the request");
  MapiRecipDesc *list = NewArray<MapiRecipDesc>(count);
  try {
    for (std::uint32_t i = 0; i < count; ++i) {
      MapiRecipDesc &r = list[i];
      r.ulReserved = static_cast<std::uint32_t>(ReadInt32());
      r.ulRecipClass = static_cast<std::uint32_t>(ReadInt32());
      r.lpszName = ReadPChar();
      r.lpszAddress = ReadPChar();
      r.ulEIDSize = static_cast<std::uint32_t>(ReadInt32());
      r.lpEntryID = ReadPChar();
    }
  } catch (...) {
    // The full count is right even if entry 0 failed, because the entries not yet read hold null
    // pointers.
    DisposeMapiRecip(list, count);
    throw;
  }
  // Set only once the list is complete. After an exception N is still 0, so a message record never
  // has a count without its array.
  N = count;
  return list;
}

MapiFileDesc *TMapiStream::ReadMapiFileDesc(std::uint32_t &N) {
  N = 0;
  const std::uint32_t count = static_cast<std::uint32_t>(ReadInt32());
  if (count == 0) return nullptr;
  if (count > Remaining() / kFileMinBytes) throw EMapiStream("file count past the end of the request");
  MapiFileDesc *list = NewArray<MapiFileDesc>(count);
  try {
    for (std::uint32_t i = 0; i < count; ++i) {
      MapiFileDesc &f = list[i];
      f.ulReserved = static_cast<std::uint32_t>(ReadInt32());
      f.flFlags = static_cast<std::uint32_t>(ReadInt32());
      f.nPosition = static_cast<std::uint32_t>(ReadInt32());
      f.lpszPathName = ReadPChar();
      f.lpszFileName = ReadPChar();
      f.lpFileType = nullptr;
    }
  } catch (...) {
    DisposeMapiFileDesc(list, count);
    throw;
  }
  N = count;
  return list;
}

MapiMessage *TMapiStream::ReadMapiMessage() {
  MapiMessage *m = NewArray<MapiMessage>(1);
  try {
    m->ulReserved = static_cast<std::uint32_t>(ReadInt32());
    m->lpszSubject = ReadPChar();
    m->lpszNoteText = ReadPChar();
    m->lpszMessageType = ReadPChar();
    m->lpszDateReceived = ReadPChar();
    m->lpszConversationID = ReadPChar();
    m->flFlags = static_cast<std::uint32_t>(ReadInt32());
    // The originator is the first entry of its list; more are released.
    std::uint32_t origCount = 0;
    MapiRecipDesc *orig = ReadMapiRecip(origCount);
    if (orig && origCount > 1) {
      // The record has no originator count and DisposeMapiMessage releases one entry's texts, so
      // the others must go now: with origCount 3, those of entries 1 and 2. Their array slots go
      // later with the block.
      for (std::uint32_t i = 1; i < origCount; ++i) FreeRecipTexts(orig[i]);
    }
    // Stored before the next lists are read, so that DisposeMapiMessage finds it if one of them
    // throws.
    m->lpOriginator = orig;
    m->lpRecips = ReadMapiRecip(m->nRecipCount);
    m->lpFiles = ReadMapiFileDesc(m->nFileCount);
  } catch (const EMapiStream &) {
    // Malformed input becomes a null result, while a failed allocation is passed on, so callers
    // can tell the two apart.
    DisposeMapiMessage(m);
    return nullptr;
  } catch (...) {
    DisposeMapiMessage(m);
    throw;
  }
  return m;
}

// N must be the count the reader returned for P. With N of 0 or less the array is still freed, but
// none of its texts.
void DisposeMapiRecip(MapiRecipDesc *P, std::int64_t N) {
  if (!P) return;
  for (std::int64_t i = 0; i < N; ++i) FreeRecipTexts(P[i]);
  std::free(P);
}

void DisposeMapiFileDesc(MapiFileDesc *P, std::int64_t N) {
  if (!P) return;
  for (std::int64_t i = 0; i < N; ++i) {
    std::free(P[i].lpszPathName);
    std::free(P[i].lpszFileName);
    // Null in lists made by ReadMapiFileDesc, and free ignores null.
    std::free(P[i].lpFileType);
  }
  std::free(P);
}

// The lists are released through the record's own pointers and counts, so those must not be
// changed between reading and release.
void DisposeMapiMessage(MapiMessage *M) {
  if (!M) return;
  std::free(M->lpszSubject);
  std::free(M->lpszNoteText);
  std::free(M->lpszMessageType);
  std::free(M->lpszDateReceived);
  std::free(M->lpszConversationID);
  DisposeMapiRecip(M->lpOriginator, M->lpOriginator ? 1 : 0);
  DisposeMapiRecip(M->lpRecips, M->nRecipCount);
  DisposeMapiFileDesc(M->lpFiles, M->nFileCount);
  std::free(M);
}
