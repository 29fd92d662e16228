#pragma once
// A stream on a new file in the user's private temporary folder whose bytes
// are enciphered under a random key that exists only in this process's
// memory, so that message text never reaches the disk in clear. The file is
// deleted when the stream is freed, on every path.

#include <memory>
#include <string>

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
  std::unique_ptr<TCipherStream> fCipher;
  std::string fPath;
};
