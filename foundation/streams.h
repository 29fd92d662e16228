#pragma once
// The stream base of the program and the memory stream. Every data file,
// message source and coder reads and writes through a TStream; positions and
// sizes are 64-bit.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

PELLAM_EXCEPTION_CLASS(EStreamError, Exception);
PELLAM_EXCEPTION_CLASS(EReadError, EStreamError);
PELLAM_EXCEPTION_CLASS(EWriteError, EStreamError);

class TStream : public TObject {
public:
  // Reads up to Count bytes; answers the number read (0 at the end).
  virtual std::int64_t Read(void *Buffer, std::int64_t Count) = 0;
  // Writes up to Count bytes; answers the number written.
  virtual std::int64_t Write(const void *Buffer, std::int64_t Count) = 0;
  // Moves the position; answers the new position, or -1 when it cannot move.
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t NewSize);

  std::int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Pos) { Seek(Pos, soBeginning); }

  // Read or write exactly Count bytes, else raise EReadError "Stream read error"
  // or EWriteError "Stream write error".
  void ReadBuffer(void *Buffer, std::int64_t Count);
  void WriteBuffer(const void *Buffer, std::int64_t Count);
  // Copies Count bytes from Source's position; Count 0 copies all of Source
  // from its start. Answers the bytes copied; raises when Source runs short.
  std::int64_t CopyFrom(TStream &Source, std::int64_t Count);

  // Helpers for 8-bit strings.
  void WriteString(const std::string &S) { WriteBuffer(S.data(), static_cast<std::int64_t>(S.size())); }
  // Reads up to Count bytes from the position; a large Count never allocates
  // much more than the stream really holds.
  std::string ReadString(std::int64_t Count);
};

// Reads exactly Count bytes into Buffer; false when the stream ends first.
bool ReadFully(TStream &S, void *Buffer, std::int64_t Count);
// Reads exactly Count bytes into Out, in pieces, so that a damaged length read
// from a file never makes the buffer much larger than what the stream holds.
bool ReadFullyBounded(TStream &S, std::vector<std::uint8_t> &Out, std::int64_t Count);

// A stream over a growable block of memory.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string Data) : fData(std::move(Data)) {}

  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(fData.size()); }
  void SetSize(std::int64_t NewSize) override;

  void Clear();
  // The whole contents.
  const std::string &DataString() const { return fData; }
  char *Memory() { return fData.data(); }
  void LoadFromStream(TStream &Source);
  void SaveToStream(TStream &Dest);

private:
  std::string fData;
  std::int64_t fPosition = 0;
};
