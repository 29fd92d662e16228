/*
 * Translates between two calling styles for byte streams: 64-bit counts returned directly, and
 * status codes with 32-bit counts written through a pointer. TOleStream and TOleSequentialStream
 * turn calls on our stream into interface calls and answer 0 when they hold no interface.
 * TSequentialStreamAdapter goes the other way and also turns exceptions into status codes, so none
 * derived from std::exception crosses the interface.
 */
#include "foundation/sequential_streams.h"

#include <algorithm>
#include <limits>

#include "foundation/report_except.h"

namespace {

// Brings a count into the interface's 32-bit range: -1 gives 0, and 5000000000 gives 4294967295
// where a plain cast would wrap to 705032704. A huge request therefore becomes a short transfer,
// which the returned count shows.
std::uint32_t ClampCount(std::int64_t Count) {
  if (Count <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(Count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::int64_t TOleStream::Read(void *Buffer, std::int64_t Count) {
  if (!FStream) return 0;
  // Starts at 0 because the status is not examined: a call that never sets the count is reported
  // as no bytes.
  std::uint32_t n = 0;
  FStream->Read(Buffer, ClampCount(Count), &n);
  return n;
}

std::int64_t TOleStream::Write(const void *Buffer, std::int64_t Count) {
  if (!FStream) return 0;
  std::uint32_t n = 0;
  FStream->Write(Buffer, ClampCount(Count), &n);
  return n;
}

std::int64_t TOleStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  if (!FStream) return 0;
  std::uint64_t pos = 0;
  FStream->Seek(Offset, static_cast<std::uint32_t>(Origin), &pos);
  return static_cast<std::int64_t>(pos);
}

std::int64_t TOleSequentialStream::Read(void *Buffer, std::int64_t Count) {
  if (!FStream) return 0;
  std::uint32_t n = 0;
  FStream->Read(Buffer, ClampCount(Count), &n);
  return n;
}

std::int64_t TOleSequentialStream::Write(const void *Buffer, std::int64_t Count) {
  if (!FStream) return 0;
  std::uint32_t n = 0;
  FStream->Write(Buffer, ClampCount(Count), &n);
  return n;
}

std::int64_t TOleSequentialStream::Seek(std::int64_t, TSeekOrigin) { return 0; }

TSequentialStreamAdapter::~TSequentialStreamAdapter() {
  if (FOwnership == soOwned) delete FStream;
}

TStreamStatus TSequentialStreamAdapter::Read(void *pv, std::uint32_t cb, std::uint32_t *pcbRead) {
  if (!pv) return STG_E_INVALIDPOINTER;
  try {
    std::int64_t n = FStream ? FStream->Read(pv, cb) : 0;
    // A negative count from the stream is reported as 0; cast directly, -1 would become
    // 4294967295.
    if (pcbRead) *pcbRead = static_cast<std::uint32_t>(std::max<std::int64_t>(n, 0));
    return S_OK;
  } catch (const std::exception &e) {
    // The status code is all the caller gets; the log keeps the reason.
    WriteExLog(u"SequentialStreams", u"Read", &e);
    return S_FALSE;
  }
}

TStreamStatus TSequentialStreamAdapter::Write(const void *pv, std::uint32_t cb, std::uint32_t *pcbWritten) {
  if (!pv) return STG_E_INVALIDPOINTER;
  try {
    std::int64_t n = FStream ? FStream->Write(pv, cb) : 0;
    if (pcbWritten) *pcbWritten = static_cast<std::uint32_t>(std::max<std::int64_t>(n, 0));
    return S_OK;
  } catch (const std::exception &e) {
    WriteExLog(u"SequentialStreams", u"Write", &e);
    return STG_E_CANTSAVE;
  }
}
