#pragma once
// A stream on a new file in the user's private temporary folder whose bytes
// are enciphered under a random key that exists only in this process's
// memory, so that message text never reaches the disk in clear. The file is
// deleted when the stream is freed, on every path. Writes that follow one
// another are gathered and enciphered in large runs; a failure of such a run
// raises on the read, seek or size change that writes it.

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/streams.h"

class TCipherStream;

class TPrivateTempStream : public TStream {
public:
  // A new empty file whose name starts with Prefix; raises EStreamError when
  // the private folder or the file cannot be made.
  static std::unique_ptr<TPrivateTempStream> Create(const std::string &Prefix);
  ~TPrivateTempStream() override;
  TPrivateTempStream(const TPrivateTempStream &) = delete;
  TPrivateTempStream &operator=(const TPrivateTempStream &) = delete;

  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override;
  void SetSize(std::int64_t NewSize) override;

  const std::string &FileName() const { return fPath; }

private:
  TPrivateTempStream() = default;
  // Writes the gathered bytes at their place.
  void FlushPending();
  std::unique_ptr<TCipherStream> fCipher;
  std::string fPath;
  // Bytes written and not yet enciphered, from position fPendingAt on.
  std::vector<std::uint8_t> fPending;
  std::int64_t fPendingAt = 0;
};
