#pragma once
// Bridges between our streams and the small sequential-stream interfaces
// through which components outside the stream hierarchy hand over bytes
// (a read/write pair, optionally with a seek), with status codes.

#include <cstdint>
#include <memory>

#include "foundation/streams.h"

using TStreamStatus = std::int32_t;
constexpr TStreamStatus S_OK = 0;
constexpr TStreamStatus S_FALSE = 1;
constexpr TStreamStatus STG_E_INVALIDPOINTER = static_cast<TStreamStatus>(0x80030009u);
constexpr TStreamStatus STG_E_CANTSAVE = static_cast<TStreamStatus>(0x80030103u);

// A stream that is read and written in order.
class ISequentialStream {
public:
  virtual ~ISequentialStream() = default;
  // Reads up to cb bytes into pv; the count read goes to pcbRead when given.
  virtual TStreamStatus Read(void *pv, std::uint32_t cb, std::uint32_t *pcbRead) = 0;
  // Writes cb bytes from pv; the count written goes to pcbWritten when given.
  virtual TStreamStatus Write(const void *pv, std::uint32_t cb, std::uint32_t *pcbWritten) = 0;
};

// A sequential stream that can also seek (origin 0 beginning, 1 current, 2 end).
class IStream : public ISequentialStream {
public:
  virtual TStreamStatus Seek(std::int64_t Move, std::uint32_t Origin, std::uint64_t *NewPosition) = 0;
};

// Our stream over an IStream: counts as the interface reports them, 0 without one.
class TOleStream : public TStream {
public:
  explicit TOleStream(std::shared_ptr<IStream> AStream) : FStream(std::move(AStream)) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

private:
  std::shared_ptr<IStream> FStream;
};

// Our stream over an ISequentialStream; Seek always answers 0.
class TOleSequentialStream : public TStream {
public:
  explicit TOleSequentialStream(std::shared_ptr<ISequentialStream> AStream) : FStream(std::move(AStream)) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override;
  std::int64_t Write(const void *Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

private:
  std::shared_ptr<ISequentialStream> FStream;
};

enum TStreamOwnership { soReference, soOwned };

// An ISequentialStream over one of our streams, which it frees when soOwned.
// A null buffer answers STG_E_INVALIDPOINTER; an exception of the stream
// answers S_FALSE on reading and STG_E_CANTSAVE on writing.
class TSequentialStreamAdapter : public ISequentialStream {
public:
  TSequentialStreamAdapter(TStream *AStream, TStreamOwnership Ownership) : FStream(AStream), FOwnership(Ownership) {}
  ~TSequentialStreamAdapter() override;
  TSequentialStreamAdapter(const TSequentialStreamAdapter &) = delete;
  TSequentialStreamAdapter &operator=(const TSequentialStreamAdapter &) = delete;

  TStreamStatus Read(void *pv, std::uint32_t cb, std::uint32_t *pcbRead) override;
  TStreamStatus Write(const void *pv, std::uint32_t cb, std::uint32_t *pcbWritten) override;

  TStream *Stream() const { return FStream; }
  TStreamOwnership StreamOwnership() const { return FOwnership; }
  void SetStreamOwnership(TStreamOwnership Value) { FOwnership = Value; }

private:
  TStream *FStream;
  TStreamOwnership FOwnership;
};
