#pragma once
// A buffered stream that writes a file through a descriptor (the attachment
// files open theirs with O_EXCL and O_NOFOLLOW, which the file streams do not
// offer). Writes go through a 16 KiB buffer; a failed write is kept.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/streams.h"

class TFdWriteStream : public TStream {
public:
  // With OwnFd the descriptor is closed with the stream. OnError receives the
  // system's text of a failed write.
  TFdWriteStream(int Fd, bool OwnFd, std::function<void(const std::u16string &)> OnError = {});
  ~TFdWriteStream() override;
  TFdWriteStream(const TFdWriteStream &) = delete;
  TFdWriteStream &operator=(const TFdWriteStream &) = delete;

  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t GetSize() override;
  void SetSize(std::int64_t NewSize) override;
  // Writes the buffer out; false when a write of this stream failed.
  bool Flush();
  bool Failed() const { return fFailed; }

private:
  void Fail();
  int fFd;
  bool fOwnFd;
  bool fFailed = false;
  std::string fBuffer;
  std::function<void(const std::u16string &)> fOnError;
};
