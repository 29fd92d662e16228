#include "composer/private_temp_stream.h"

#include <fcntl.h>
#include <unistd.h>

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
  s->fCipher = std::move(cipher);
  return s;
}

TPrivateTempStream::~TPrivateTempStream() {
  fCipher.reset();
  if (!fPath.empty()) ::unlink(fPath.c_str());
}

std::int64_t TPrivateTempStream::Read(void *Buffer, std::int64_t Count) { return fCipher->Read(Buffer, Count); }
std::int64_t TPrivateTempStream::Write(const void *Buffer, std::int64_t Count) {
  return fCipher->Write(Buffer, Count);
}
std::int64_t TPrivateTempStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  return fCipher->Seek(Offset, Origin);
}
std::int64_t TPrivateTempStream::GetSize() { return fCipher->GetSize(); }
void TPrivateTempStream::SetSize(std::int64_t NewSize) { fCipher->SetSize(NewSize); }
