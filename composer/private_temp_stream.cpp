/*
 * Puts a write buffer in front of an AES cipher stream on a temporary file. Write collects
 * consecutive bytes in fPending, and FlushPending hands them to fCipher in one run at fPendingAt.
 * Reads, size changes and seeks that move must flush first, because fCipher knows nothing of the
 * gathered bytes. While fPending is empty, fCipher's position is the stream's position, and Write
 * relies on this when it starts a new run.
 */
#include "composer/private_temp_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "config/cipher_cryptors.h"
#include "crypto/cipher_stream.h"
#include "crypto/random_gen.h"
#include "foundation/file_streams.h"
#include "platform/process.h"
#include "platform/utf.h"

std::unique_ptr<TPrivateTempStream> TPrivateTempStream::Create(const std::string &Prefix) {
  const std::string dir = GetPrivateTempDir();
  if (dir.empty()) throw EStreamError("The private temporary folder cannot be made");
  std::string path = dir + Prefix + "XXXXXX";
  // Replaces the X characters in path itself, so path names the new file from here on.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw EStreamError("A temporary file cannot be made");
  ::close(fd);
  std::unique_ptr<TPrivateTempStream> s(new TPrivateTempStream);
  s->fPath = path;
  // From here on the destructor deletes the file, whatever fails below.
  std::array<std::uint8_t, 32> key{};
  if (!SystemRandBytes(key.data(), key.size())) throw EStreamError("No random key for a temporary file");
  auto cipher = std::make_unique<TCipherStream>(std::make_unique<TCipherStreamCryptorAES>());
  const bool keyed = cipher->SetKey(key.data(), key.size());
  key.fill(0);
  if (!keyed) throw EStreamError("The temporary file's key was refused");
  std::unique_ptr<TStream> file = TDosStream::CreateW(Utf8ToUtf16(path), foRead | foWrite | foTruncate);
  if (!cipher->SetUnderlyingStream(std::move(file))) throw EStreamError("The temporary file cannot be enciphered");
  cipher->SetBulkWrites(true);
  s->fCipher = std::move(cipher);
  return s;
}

// Bytes still gathered are dropped, not written, since the file goes anyway. The cipher stream is
// freed before the name is removed.
TPrivateTempStream::~TPrivateTempStream() {
  fCipher.reset();
  if (!fPath.empty()) ::unlink(fPath.c_str());
}

namespace {

// The data units gathered before they are enciphered in one run: enough
// for the cipher stream to share a run among a few threads.
constexpr std::int64_t kPendingUnits = 1024;

}  // namespace

void TPrivateTempStream::FlushPending() {
  if (fPending.empty()) return;
  const auto n = static_cast<std::int64_t>(fPending.size());
  std::vector<std::uint8_t> pending;
  // fPending is emptied before the write, so a run that fails raises once and is not written again
  // by a later call.
  pending.swap(fPending);
  if (fCipher->Seek(fPendingAt, soBeginning) != fPendingAt || fCipher->Write(pending.data(), n) != n)
    throw EStreamError("Stream write error");
}

std::int64_t TPrivateTempStream::Read(void *Buffer, std::int64_t Count) {
  FlushPending();
  return fCipher->Read(Buffer, Count);
}

// With data units of 4080 bytes the limit is 1024 * 4080 = 4177920. If 4177919 bytes are gathered
// and 2 more come, the old run is written and the 2 start a new one. A block that overflows the
// buffer and has at least the limit's size skips it.
std::int64_t TPrivateTempStream::Write(const void *Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  const std::int64_t most = kPendingUnits * fCipher->DataUnitSize();
  if (static_cast<std::int64_t>(fPending.size()) + Count > most) {
    FlushPending();
    if (Count >= most) return fCipher->Write(Buffer, Count);
  }
  if (fPending.empty()) {
    fPendingAt = fCipher->Seek(0, soCurrent);
    fPending.reserve(static_cast<std::size_t>(most));
  }
  const auto *in = static_cast<const std::uint8_t *>(Buffer);
  fPending.insert(fPending.end(), in, in + Count);
  return Count;
}

std::int64_t TPrivateTempStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  // The position alone is answered without writing the gathered bytes.
  if (Offset == 0 && Origin == soCurrent && !fPending.empty())
    return fPendingAt + static_cast<std::int64_t>(fPending.size());
  FlushPending();
  return fCipher->Seek(Offset, Origin);
}

// The gathered run may lie inside the file: after 9000 bytes, a seek to 4000 and 300 more, it ends
// at 4300 and the size stays 9000.
std::int64_t TPrivateTempStream::GetSize() {
  const std::int64_t size = fCipher->GetSize();
  return fPending.empty() ? size : std::max(size, fPendingAt + static_cast<std::int64_t>(fPending.size()));
}

void TPrivateTempStream::SetSize(std::int64_t NewSize) {
  // Gathered bytes must be in place before the cut, or a later flush would write them past the new
  // end.
  FlushPending();
  fCipher->SetSize(NewSize);
}
