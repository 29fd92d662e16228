#pragma once
// The command stream of Simple MAPI calls: the byte format of requests and
// replies between a calling program (libpellam-mapi.so) and the running
// program. Little-endian integers; texts as a 32-bit byte count and the bytes;
// the records of pellam_mapi.h field by field. Records, arrays and texts read
// from a stream are allocated with malloc (so that the calling side can hand
// them out as they are) and released with the Dispose routines only.
// Standard C++ only: the calling library builds this file too.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "plugins/simplemapi/client/pellam_mapi.h"

// A request or reply that cannot hold what it claims (a list count or a
// length past its end).
class EMapiStream : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The command codes of the requests.
enum TMapiCommand : std::int32_t {
  mapiResolveName = 101,
  mapiDetails = 102,
  mapiAddress = 103,
  mapiFreeBuffer = 104,
  mapiDeleteMail = 105,
  mapiSaveMail = 106,
  mapiReadMail = 107,
  mapiFindNext = 108,
  mapiSendDocuments = 109,
  mapiSendMail = 110,
  mapiLogOff = 111,
  mapiLogOn = 112,
};
// Whether a request of that code carries a session identifier after the code
// (all but 104, 109 and 112, and none outside 101 to 112).
bool MapiCommandHasSession(std::int32_t Cmd);

class TMapiStream {
public:
  TMapiStream() = default;
  explicit TMapiStream(std::string Bytes) : fData(std::move(Bytes)) {}
  // A request skeleton: Int64 0 (the event slot) and Int32 ACmd.
  static TMapiStream CreateCmd(std::int32_t ACmd);

  std::int32_t Cmd = 0;

  const std::string &Bytes() const { return fData; }
  std::size_t Size() const { return fData.size(); }
  std::size_t Position() const { return fPos; }
  std::size_t Remaining() const { return fPos < fData.size() ? fData.size() - fPos : 0; }
  void Seek(std::size_t Pos) { fPos = Pos; }
  // Empties the stream.
  void Clear();
  // Writes V over the 4 bytes at Pos (appending when they are not there).
  void PutInt32At(std::size_t Pos, std::int32_t V);

  void WriteByte(std::uint8_t D) { fData.push_back(static_cast<char>(D)); }
  void WriteInt32(std::int32_t D);
  void WriteInt64(std::int64_t D);
  void WriteStr(const std::string &S);
  // A nil pointer writes an empty field.
  void WritePChar(const char *P);
  // A nil array or N <= 0 writes only a count of 0.
  void WriteMapiRecip(const MapiRecipDesc *P, std::int64_t N);
  void WriteMapiFileDesc(const MapiFileDesc *P, std::int64_t N);
  void WriteMapiMessage(const MapiMessage &M);

  // What cannot be read (the stream ends) reads as 0.
  std::uint8_t ReadByte() { return fPos < fData.size() ? static_cast<std::uint8_t>(fData[fPos++]) : 0; }
  std::int32_t ReadInt32();
  std::int64_t ReadInt64();
  // Raises EMapiStream when the count is negative or past the end.
  std::string ReadStr();
  // A new zero-terminated buffer; nil when fewer than 4 bytes remain (nothing
  // read), when the count is 0, or when it exceeds what remains (the count
  // is read, the bytes are not).
  char *ReadPChar();
  // The next list as a new array, N its count; a count of 0 gives nil. A
  // count that the remaining bytes cannot hold raises EMapiStream before
  // anything is allocated.
  MapiRecipDesc *ReadMapiRecip(std::uint32_t &N);
  MapiFileDesc *ReadMapiFileDesc(std::uint32_t &N);
  // The next message as a new record; nil (with everything released) when
  // it cannot be read whole.
  MapiMessage *ReadMapiMessage();

private:
  void Append(const void *P, std::size_t N) { fData.append(static_cast<const char *>(P), N); }
  std::string fData;
  std::size_t fPos = 0;
};

// Release what the readers allocated; nil and non-positive counts are ignored.
void DisposeMapiMessage(MapiMessage *M);
void DisposeMapiRecip(MapiRecipDesc *P, std::int64_t N);
void DisposeMapiFileDesc(MapiFileDesc *P, std::int64_t N);
// A copy of S as a malloc'd zero-terminated text; nil for an empty S.
char *NewMapiText(const std::string &S);
