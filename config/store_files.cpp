#include "config/store_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/cipher_cryptors.h"
#include "crypto/block_ciphers.h"
#include "crypto/cipher_stream.h"
#include "crypto/random_gen.h"
#include "foundation/charsets.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/sys_errors.h"
#include "foundation/neighbour_services.h"
#include "msgformat/xrfc_parser.h"
#include "platform/utf.h"

namespace {

struct TStoreKeyState {
  std::mutex Lock;
  std::vector<std::uint8_t> Key;
  int WrapAlgorithm = 0;
  std::u16string SeedFileName;
};

TStoreKeyState &KeyState() {
  static auto *s = new TStoreKeyState;
  return *s;
}

std::atomic<bool> &StoreEncryptedFlag() {
  static std::atomic<bool> flag{true};
  return flag;
}

void WipeKey(std::vector<std::uint8_t> &Key) {
  OPENSSL_cleanse(Key.data(), Key.size());
  Key.clear();
}

// The foundation asks the configuration whether the store is encrypted; the
// streaming message parser reads store files through the cipher stream.
struct TStoreServicesHook {
  TStoreServicesHook() {
    ConfigServices().IsStoreEncrypted = [] { return IsStoreEncrypted(); };
    XRFCServices().WrapStoreStream = [](std::unique_ptr<TStream> &&S) { return WrapStoreStream(std::move(S)); };
  }
};
TStoreServicesHook gStoreServicesHook;

// Opens for reading without raising; nullptr when it cannot be opened.
std::unique_ptr<TStream> OpenForReadQuiet(const std::u16string &FileName) {
  auto f = TDosStream::CreateW(FileName, foRead, emAfterCreation);
  if (!f || f->Status() != 0) return nullptr;
  return f;
}

// Writes what a cipher stream still holds, so that write failures raise here
// and not unseen in its destructor.
void FlushStoreStream(TStream &Stream) {
  if (auto *c = dynamic_cast<TCipherStream *>(&Stream))
    c->Flush();
  else if (auto *d = dynamic_cast<TDosStream *>(&Stream))
    d->Flush();
}

}  // namespace

// ---- store-key state ----

void SetStoreKey(const void *KeyData, std::size_t KeySize, int WrapAlgorithm) {
  auto &s = KeyState();
  std::lock_guard<std::mutex> guard(s.Lock);
  WipeKey(s.Key);
  if (KeyData && KeySize > 0)
    s.Key.assign(static_cast<const std::uint8_t *>(KeyData), static_cast<const std::uint8_t *>(KeyData) + KeySize);
  s.WrapAlgorithm = WrapAlgorithm;
}

void ClearStoreKey() {
  auto &s = KeyState();
  std::lock_guard<std::mutex> guard(s.Lock);
  WipeKey(s.Key);
}

bool StoreKeyIsSet() { return StoreKeySize() > 0; }

std::size_t StoreKeySize() {
  auto &s = KeyState();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.Key.size();
}

int StoreWrapAlgorithm() {
  auto &s = KeyState();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.WrapAlgorithm;
}

std::u16string StoreSeedFileName() {
  auto &s = KeyState();
  std::lock_guard<std::mutex> guard(s.Lock);
  return s.SeedFileName;
}

void SetStoreSeedFileName(const std::u16string &FileName) {
  auto &s = KeyState();
  std::lock_guard<std::mutex> guard(s.Lock);
  s.SeedFileName = FileName;
}

// ---- store mode ----

bool IsStoreEncrypted() { return StoreEncryptedFlag().load(); }
void SetStoreEncrypted(bool Encrypted) { StoreEncryptedFlag().store(Encrypted); }
bool UsePerAccountPasswords() { return !IsStoreEncrypted(); }
bool UseSeparateAttachmentFiles() { return !IsStoreEncrypted(); }

// ---- store streams ----

std::unique_ptr<TStream> WrapStoreStream(std::unique_ptr<TStream> &&Stream) {
  if (!Stream) return nullptr;
  if (!IsStoreEncrypted()) return std::move(Stream);

  std::vector<std::uint8_t> key;
  int algorithm = 0;
  std::u16string seed;
  {
    auto &s = KeyState();
    std::lock_guard<std::mutex> guard(s.Lock);
    key = s.Key;
    algorithm = s.WrapAlgorithm;
    seed = s.SeedFileName;
  }
  struct TWipe {
    std::vector<std::uint8_t> &K;
    ~TWipe() { WipeKey(K); }
  } wipe{key};
  if (key.empty()) throw E_OTFE_Not_Initialized();

  InitCipherStreamRandom(seed);
  std::unique_ptr<TCipherStreamAbstractCryptor> cryptor;
  if (algorithm == 1)
    cryptor = std::make_unique<TCipherStreamCryptorRC2>();
  else if (algorithm == 2)
    cryptor = std::make_unique<TCipherStreamCryptorAES>();
  else
    throw Exception("Unknown wrap algorithm");
  auto cs = std::make_unique<TCipherStream>(std::move(cryptor));
  if (!cs->SetKey(key.data(), key.size())) throw ECipherStreamError("The store key does not fit the wrap algorithm");
  if (!cs->SetUnderlyingStream(std::move(Stream))) throw ECipherStreamError("The stream is enciphered already");
  return cs;
}

namespace {

// Whether the file on disk already holds Plain, deciphered: a save that would
// change nothing then leaves it alone (no rewrite, no flush to the disk).
// Only a file of the new file's size is read; one that cannot be read or
// deciphered is rewritten.
bool HoldsSameContents(const std::u16string &FileName, std::size_t NewFileSize, std::string_view Plain) {
  if (GetFileSize64(FileName) != static_cast<std::int64_t>(NewFileSize)) return false;
  try {
    TMemoryStream old;
    if (!LoadStoreFileToStream(FileName, old)) return false;
    return old.DataString() == Plain;
  } catch (const std::exception &) {
    return false;
  }
}

// A stream that writes into (and reads from) a string the caller keeps, so
// that the bytes are handed over without a copy.
class TStringStream : public TStream {
public:
  explicit TStringStream(std::string &Data) : fData(Data) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    const auto size = static_cast<std::int64_t>(fData.size());
    if (Count <= 0 || fPosition >= size) return 0;
    const std::int64_t n = std::min(Count, size - fPosition);
    std::memcpy(Buffer, fData.data() + fPosition, static_cast<std::size_t>(n));
    fPosition += n;
    return n;
  }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    if (Count <= 0) return 0;
    const std::int64_t end = fPosition + Count;
    if (end > static_cast<std::int64_t>(fData.size())) fData.resize(static_cast<std::size_t>(end));
    std::memcpy(fData.data() + fPosition, Buffer, static_cast<std::size_t>(Count));
    fPosition = end;
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const std::int64_t base =
        Origin == soBeginning ? 0 : Origin == soCurrent ? fPosition : static_cast<std::int64_t>(fData.size());
    if (base + Offset < 0) return -1;
    return fPosition = base + Offset;
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(fData.size()); }
  void SetSize(std::int64_t NewSize) override {
    fData.resize(static_cast<std::size_t>(std::max<std::int64_t>(NewSize, 0)));
    fPosition = std::min(fPosition, static_cast<std::int64_t>(fData.size()));
  }

private:
  std::string &fData;
  std::int64_t fPosition = 0;
};

// The file's bytes for the contents Write puts into the stream it is given:
// enciphered in memory with an encrypted store. PlainSize, the size of those
// contents, sizes the buffer once.
template <class F> std::string StoreFileBytes(std::size_t PlainSize, F Write) {
  std::string bytes;
  if (!IsStoreEncrypted()) {
    bytes.reserve(PlainSize);
    TStringStream plain(bytes);
    Write(static_cast<TStream &>(plain));
    return bytes;
  }
  // The cipher adds a header and a few bytes a disk block.
  bytes.reserve(PlainSize + PlainSize / 64 + 8192);
  {
    std::unique_ptr<TStream> s = WrapStoreStream(std::make_unique<TStringStream>(bytes));
    Write(*s);
    FlushStoreStream(*s);
  }
  return bytes;
}

void WriteStoreFileBytes(const std::u16string &FileName, const std::string &Bytes, TFileSync Sync) {
  int error = 0;
  if (!WriteFileAtomically(FileName, Bytes, error, Sync))
    throw EDosStreamError(u"Cannot write file \"" + FileName + u"\": " + GetWin32ErrorText(static_cast<std::uint32_t>(error)),
                          -3, FileName, static_cast<std::uint32_t>(error));
}

}  // namespace

void SaveStreamToStoreFile(const std::u16string &FileName, TMemoryStream &Data, TFileSync Sync) {
  // The file is rewritten whole: the new contents (enciphered in memory with
  // an encrypted store) go to a file beside it that is flushed and renamed
  // over it, so a failure never leaves a half-written data file.
  if (!IsStoreEncrypted()) {
    if (HoldsSameContents(FileName, Data.DataString().size(), Data.DataString())) return;
    WriteStoreFileBytes(FileName, Data.DataString(), Sync);
    return;
  }
  const std::string bytes = StoreFileBytes(Data.DataString().size(), [&](TStream &S) {
    S.WriteBuffer(Data.Memory(), Data.GetSize());
  });
  if (HoldsSameContents(FileName, bytes.size(), Data.DataString())) return;
  WriteStoreFileBytes(FileName, bytes, Sync);
}

void LoadStoreFileToAnsiString(const std::u16string &FileName, std::string &Text) {
  Text.clear();
  std::unique_ptr<TStream> s = WrapStoreStream(TDosStream::CreateW(FileName, foRead, emAlways));
  const std::int64_t size = s->GetSize();
  if (size <= 0) return;
  if (static_cast<std::uint64_t>(size) > Text.max_size()) throw EReadError("Stream read error");
  Text.resize(static_cast<std::size_t>(size));
  s->ReadBuffer(Text.data(), size);
}

bool LoadStoreFileToStream(const std::u16string &FileName, TMemoryStream &Data) {
  std::unique_ptr<TStream> f = OpenForReadQuiet(FileName);
  if (!f) return false;
  std::unique_ptr<TStream> s = WrapStoreStream(std::move(f));
  Data.Clear();
  s->SetPosition(0);
  if (s->GetSize() > 0) Data.CopyFrom(*s, s->GetSize());
  Data.SetPosition(0);
  return true;
}

void SaveStringsToStoreFile(const std::u16string &FileName, const TStrings &Strings, int Encoding) {
  const std::u16string text = Strings.Text();
  std::string bytes;
  switch (Encoding) {
    case 0:
      bytes = UnicodeToCodePage(text, LegacyAnsiCodePage());
      break;
    case 1:
      bytes = "\xEF\xBB\xBF" + Utf16ToUtf8(text);
      break;
    case 2:
      bytes = "\xFF\xFE";
      for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
      break;
    default:
      bytes.reserve(text.size());
      for (char16_t c : text) bytes.push_back(c < 0x80 ? static_cast<char>(c) : '?');
      break;
  }
  TMemoryStream ms(std::move(bytes));
  SaveStreamToStoreFile(FileName, ms);
}

namespace {

// The new file of a whole-file write, over the descriptor the atomic write
// hands out (it stays the writer's to close). A failed write keeps its errno
// in Error and answers 0, so WriteBuffer raises; a write fault injected for
// the file's name fails it as a failing disk would.
class TNewFileStream : public TStream {
public:
  TNewFileStream(int Fd, const std::u16string &FileName) : fFd(Fd), fFileName(FileName) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    if (Count <= 0) return 0;
    for (;;) {
      const ssize_t n = pread(fFd, Buffer, static_cast<std::size_t>(Count), fPosition);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      fPosition += n;
      return n;
    }
  }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    if (Count <= 0) return 0;
    if (const int e = InjectedFileFault(TFileFault::Write, fFileName)) return Fail(e);
    const char *p = static_cast<const char *>(Buffer);
    std::int64_t left = Count;
    while (left > 0) {
      const ssize_t n = pwrite(fFd, p, static_cast<std::size_t>(left), fPosition);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(n < 0 ? errno : EIO);
      p += n;
      left -= n;
      fPosition += n;
    }
    return Count;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPosition : GetSize();
    if (base < 0 || base + Offset < 0) return -1;
    return fPosition = base + Offset;
  }
  std::int64_t GetSize() override {
    struct stat st {};
    return fstat(fFd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }
  void SetSize(std::int64_t NewSize) override {
    if (ftruncate(fFd, static_cast<off_t>(std::max<std::int64_t>(NewSize, 0))) != 0) Fail(errno);
  }
  int Error() const { return fError; }

private:
  std::int64_t Fail(int E) {
    if (fError == 0) fError = E ? E : EIO;
    return 0;
  }
  int fFd;
  std::u16string fFileName;
  std::int64_t fPosition = 0;
  int fError = 0;
};

// Passes everything on to a stream that its owner keeps, so that a cipher
// stream may be put over it.
class TBorrowedStream : public TStream {
public:
  explicit TBorrowedStream(TStream &Stream) : fStream(Stream) {}
  std::int64_t Read(void *Buffer, std::int64_t Count) override { return fStream.Read(Buffer, Count); }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override { return fStream.Write(Buffer, Count); }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override { return fStream.Seek(Offset, Origin); }
  std::int64_t GetSize() override { return fStream.GetSize(); }
  void SetSize(std::int64_t NewSize) override { fStream.SetSize(NewSize); }

private:
  TStream &fStream;
};

// Whether the file already holds, deciphered, the PlainSize bytes that
// Write puts into a stream: both are compared piece by piece, never whole.
// A file that cannot be read or deciphered does not.
template <class F> bool HoldsSameText(const std::u16string &FileName, std::size_t PlainSize, F Write) {
  try {
    std::unique_ptr<TStream> f = OpenForReadQuiet(FileName);
    if (!f) return false;
    std::unique_ptr<TStream> old = WrapStoreStream(std::move(f));
    if (old->GetSize() != static_cast<std::int64_t>(PlainSize)) return false;
    old->SetPosition(0);
    // Compares what is written with the old file's next bytes as it comes.
    class TCompare : public TStream {
    public:
      explicit TCompare(TStream &Old) : fOld(Old) {}
      std::int64_t Read(void *, std::int64_t) override { return 0; }
      std::int64_t Write(const void *Buffer, std::int64_t Count) override {
        if (!fSame || Count <= 0) return Count;
        fBuffer.resize(static_cast<std::size_t>(Count));
        fSame = ReadFully(fOld, fBuffer.data(), Count) && std::memcmp(fBuffer.data(), Buffer, fBuffer.size()) == 0;
        return Count;
      }
      std::int64_t Seek(std::int64_t, TSeekOrigin) override { return -1; }
      bool fSame = true;

    private:
      TStream &fOld;
      std::string fBuffer;
    } compare(*old);
    Write(static_cast<TStream &>(compare));
    return compare.fSame;
  } catch (const std::exception &) {
    return false;
  }
}

}  // namespace

void SaveAnsiStringsToStoreFile(const std::u16string &FileName, const TAnsiStrings &Strings, TFileSync Sync) {
  // The list's text form (each line and CR LF) goes to the new file in
  // pieces, through the cipher stream in an encrypted store: a long list (the
  // read list of a large mailbox) is never held whole as text or as the
  // file's bytes. The new file is synced and renamed over the old one.
  const int count = Strings.GetCount();
  std::size_t plainSize = 0;
  for (int i = 0; i < count; ++i) plainSize += Strings.Get(i).size() + 2;
  const auto writeText = [&](TStream &S) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::string piece;
    piece.reserve(kPiece);
    for (int i = 0; i < count; ++i) {
      piece += Strings.Get(i);
      piece += "\r\n";
      if (piece.size() >= kPiece) {
        S.WriteBuffer(piece.data(), static_cast<std::int64_t>(piece.size()));
        piece.clear();
      }
    }
    if (!piece.empty()) S.WriteBuffer(piece.data(), static_cast<std::int64_t>(piece.size()));
  };
  // An unchanged list leaves its file as it is (no rewrite, no sync).
  if (GetFileSize64(FileName) >= 0 && HoldsSameText(FileName, plainSize, writeText)) return;
  // Without a key (the cipher stream raises) the new file is removed and the old one stays.
  const bool encrypted = IsStoreEncrypted();
  int error = 0;
  const bool ok = WriteFileAtomicallyWith(
      FileName,
      [&](int Fd) {
        TNewFileStream out(Fd, FileName);
        try {
          if (!encrypted) {
            writeText(out);
          } else {
            std::unique_ptr<TStream> s = WrapStoreStream(std::make_unique<TBorrowedStream>(out));
            writeText(*s);
            FlushStoreStream(*s);
          }
        } catch (const std::exception &) {
          // A failed write of the file answers with its errno; anything else goes on.
          if (out.Error() == 0) throw;
        }
        errno = out.Error();
        return out.Error() == 0;
      },
      error, Sync);
  if (!ok)
    throw EDosStreamError(u"Cannot write file \"" + FileName + u"\": " + GetWin32ErrorText(static_cast<std::uint32_t>(error)),
                          -3, FileName, static_cast<std::uint32_t>(error));
}

bool LoadStringsFromStoreFile(const std::u16string &FileName, TStrings &Strings) {
  std::unique_ptr<TStream> f = OpenForReadQuiet(FileName);
  if (!f) return false;
  std::unique_ptr<TStream> s = WrapStoreStream(std::move(f));
  Strings.LoadFromStream(*s);
  return true;
}

bool LoadAnsiStringsFromStoreFile(const std::u16string &FileName, TAnsiStrings &Strings) {
  std::unique_ptr<TStream> f = OpenForReadQuiet(FileName);
  if (!f) return false;
  std::unique_ptr<TStream> s = WrapStoreStream(std::move(f));
  Strings.LoadFromStream(*s);
  return true;
}

// ---- hexadecimal 8.3 names ----

std::string BytesToHexFileName(const std::uint8_t Bytes[6]) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(12);
  for (int i = 0; i < 6; ++i) {
    s.push_back(kHex[Bytes[i] >> 4]);
    s.push_back(kHex[Bytes[i] & 15]);
  }
  s[8] = '.';
  return s;
}

std::string NameToHexFileName(const std::string &Name) {
  if (!IsStoreEncrypted()) return Name;
  if (Name.empty()) return std::string();
  // The key and IV are fixed for good: the directories of existing folders
  // are named by them. They are built here rather than stored as one table.
  std::uint8_t key[16], iv[8];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>((i * 73 + 0x2D) ^ 0xA5);
  for (int i = 0; i < 8; ++i) iv[i] = static_cast<std::uint8_t>((i * 29 + 0x61) ^ 0x3C);
  std::vector<std::uint8_t> buf((Name.size() + 7) / 8 * 8, 0);
  std::copy(Name.begin(), Name.end(), buf.begin());
  std::string result;
  {
    TCbcEngine rc2;
    const bool ok = rc2.SetRC2Key(key, sizeof key, 128) && rc2.Encrypt(buf.data(), buf.data(), iv, buf.size());
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
      OPENSSL_cleanse(buf.data(), buf.size());
      throw Exception("RC2 is not available");
    }
    result = BytesToHexFileName(buf.data() + buf.size() - 8);
  }
  OPENSSL_cleanse(buf.data(), buf.size());
  return result;
}

// ---- the table of data files ----

#define PELLAM_DEFINE_STORE_FILE_NAME(Name, Plain, Encrypted) \
  std::u16string Name() { return IsStoreEncrypted() ? u"" Encrypted : u"" Plain; }
PELLAM_STORE_FILE_NAMES(PELLAM_DEFINE_STORE_FILE_NAME)
#undef PELLAM_DEFINE_STORE_FILE_NAME
