/*
 * Loads the library named by BioLibrarySetting at run time, wraps its C functions in a TBioApi,
 * and lists readers and captures records through that interface. LoadBioLibrary opens the library
 * on the first call and keeps the outcome, even a failure, in one state guarded by a mutex, so the
 * setting must be filled in before that. SetBioLibrary puts another object in its place or, given
 * nullptr, lets the next load try again. The reader and capture helpers use only the TBioApi they
 * are handed, so they work alike with the loaded library and a substitute.
 */
#include "net/auth/bio_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>

#include "platform/utf.h"

namespace {

// Bounds the listing, so a library that answers every index cannot keep it running.
constexpr int kMaxReaders = 64;
constexpr std::size_t kMaxReaderName = 256;
constexpr std::size_t kMaxRecord = 1 << 20;

// The entries of the library, all of which must be there.
const char *const kEntries[] = {"BioEnumReaders",   "BioInitReader",     "BioCloseReader", "BioVerifyBIR",
                                "BioGetBIR_GUI",    "BioVerifyBIR_GUI",  "BioCaptureBIR",  "BioCompareBIRS",
                                "BioCaptureBIR_GUI", "BioGetBIR"};

using TEnumReaders = int (*)(int Index, char *Name, unsigned Size);
using TInitReader = std::intptr_t (*)(const char *Name);
using TCloseReader = void (*)(std::intptr_t Handle);
using TCaptureBIR = int (*)(std::intptr_t Handle, void *Buffer, unsigned *Size);
using TCaptureBIRGui = int (*)(int Flags, std::uintptr_t Owner, void *Buffer, unsigned *Size);

class TDlBioApi : public TBioApi {
public:
  // The indexes are positions in kEntries. Reordering that table without changing them would call
  // functions through the wrong signatures.
  TDlBioApi(void *Library, void *const *Entries)
      : fLibrary(Library),
        fEnum(reinterpret_cast<TEnumReaders>(Entries[0])),
        fInit(reinterpret_cast<TInitReader>(Entries[1])),
        fClose(reinterpret_cast<TCloseReader>(Entries[2])),
        fCapture(reinterpret_cast<TCaptureBIR>(Entries[6])),
        fCaptureGui(reinterpret_cast<TCaptureBIRGui>(Entries[8])) {}
  // The object owns the library handle; its function pointers are dead once this has run.
  ~TDlBioApi() override { dlclose(fLibrary); }

  bool EnumReader(int Index, std::string &Name) override {
    char buf[kMaxReaderName] = {};
    // The library is told of one byte less than the buffer has, and the last byte is set to zero
    // afterwards, so reading the name always stops inside buf.
    if (!fEnum(Index, buf, sizeof buf - 1)) return false;
    buf[sizeof buf - 1] = '\0';
    Name = buf;
    return !Name.empty();
  }
  std::intptr_t InitReader(const std::string &Name) override { return fInit(Name.c_str()); }
  void CloseReader(std::intptr_t Handle) override { fClose(Handle); }
  bool CaptureBIR(std::intptr_t Handle, void *Buffer, std::size_t &Size) override {
    // Size is the room in Buffer on entry and the library's own figure on return, also after a
    // failure. That figure may exceed the room given, so callers must check it.
    unsigned size = static_cast<unsigned>(std::min(Size, kMaxRecord));
    const bool ok = fCapture(Handle, Buffer, &size) != 0;
    Size = size;
    return ok;
  }
  bool CaptureBIRGui(int Flags, HWND Owner, void *Buffer, std::size_t &Size) override {
    unsigned size = static_cast<unsigned>(std::min(Size, kMaxRecord));
    const bool ok = fCaptureGui(Flags, Owner, Buffer, &size) != 0;
    Size = size;
    return ok;
  }

private:
  void *fLibrary;
  TEnumReaders fEnum;
  TInitReader fInit;
  TCloseReader fClose;
  TCaptureBIR fCapture;
  TCaptureBIRGui fCaptureGui;
};

struct TBioState {
  std::mutex Lock;
  // Tells a library not yet tried from one that failed to load; Api is null in both cases.
  bool Tried = false;
  std::unique_ptr<TBioApi> Api;
};

TBioState &State() {
  static TBioState state;
  return state;
}

std::unique_ptr<TBioApi> OpenLibrary() {
  const std::string path = Utf16ToUtf8(BioLibrarySetting());
  if (path.empty()) return nullptr;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded after it.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  void *entries[std::size(kEntries)];
  for (std::size_t i = 0; i < std::size(kEntries); ++i) {
    entries[i] = dlsym(library, kEntries[i]);
    if (!entries[i]) {
      // Released again; the caller's error number stays as it was.
      const int saved = errno;
      dlclose(library);
      errno = saved;
      return nullptr;
    }
  }
  return std::make_unique<TDlBioApi>(library, entries);
}

}  // namespace

std::u16string &BioLibrarySetting() {
  // Callers write through the returned reference. Once a load has been tried, a new path has no
  // effect until SetBioLibrary(nullptr) is called.
  static std::u16string setting;
  return setting;
}

TBioApi *LoadBioLibrary() {
  TBioState &s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  if (!s.Tried) {
    s.Tried = true;
    s.Api = OpenLibrary();
  }
  return s.Api.get();
}

void SetBioLibrary(std::unique_ptr<TBioApi> Api) {
  TBioState &s = State();
  std::lock_guard<std::mutex> lock(s.Lock);
  // The previous object is destroyed here, which closes its library, so pointers answered earlier
  // by LoadBioLibrary must no longer be used.
  s.Tried = Api != nullptr;
  s.Api = std::move(Api);
}

std::vector<std::string> BioReaderNames(TBioApi &Api) {
  std::vector<std::string> names;
  std::string name;
  for (int i = 0; i < kMaxReaders && Api.EnumReader(i, name) && !name.empty(); ++i) {
    // Names from TDlBioApi are shorter than this already; the cut is for other implementations of
    // the interface.
    if (name.size() > kMaxReaderName) name.resize(kMaxReaderName);
    names.push_back(name);
  }
  return names;
}

int BioReaderIndex(const std::vector<std::string> &Names, const std::string &Stored) {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (Names[i] == Stored) return static_cast<int>(i);
  // A stored name that is no longer listed falls back to the first reader; -1 is answered only
  // when there are none.
  return Names.empty() ? -1 : 0;
}

bool BioCaptureRecord(TBioApi &Api, const std::string &Reader, bool Gui, HWND Owner, std::string &Record) {
  Record.clear();
  std::intptr_t handle = 0;
  // The Gui form opens no reader, so handle stays 0 and nothing is closed at the end.
  if (!Gui) {
    handle = Api.InitReader(Reader);
    if (!handle) return false;
  }
  auto capture = [&](void *Buffer, std::size_t &Size) {
    return Gui ? Api.CaptureBIRGui(0, Owner, Buffer, Size) : Api.CaptureBIR(handle, Buffer, Size);
  };
  std::size_t size = 0;
  // The first call passes no buffer and asks only for the size, which is checked before that much
  // memory is allocated.
  bool ok = capture(nullptr, size) && size > 0 && size <= kMaxRecord;
  if (ok) {
    std::string buffer(size, '\0');
    std::size_t got = size;
    // The second call may return less than announced: 480 of 500 bytes gives a record of 480. A
    // figure of 600 fails and leaves Record empty.
    ok = capture(buffer.data(), got) && got > 0 && got <= size;
    if (ok) Record = buffer.substr(0, got);
  }
  // Reached after a failed capture as well as a good one, so an opened reader is closed either
  // way.
  if (handle) Api.CloseReader(handle);
  return ok;
}
