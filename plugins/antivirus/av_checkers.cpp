/*
 * Runs virus checks and cures over streams, either through a library's PAV_ functions or through a
 * built-in word search. CheckStream and CureStream ask the checker what it can do and bring the
 * stream into that form: an adapter with C callbacks, a block of memory or a temporary file. A
 * library checker must be initialized first; it then holds the module handle and the function
 * pointers looked up in it, and a null pointer stands for a missing ability. Duplicates share that
 * module without starting or stopping the library. Exceptions met on the way into the library are
 * mostly logged and turned into kAVError.
 */
#include "plugins/antivirus/av_checkers.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/container_ops.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

namespace {

// Bytes asked for per read in AVStreamContains; the end of the previous window is kept in front of
// them.
constexpr std::int64_t kSearchWindow = 16384;

// A PAVStream over one of our streams, for the length of one library call.
struct TPAVStreamAdapter {
  PAVStream Face{};
  TStream *Stream;

  explicit TPAVStreamAdapter(TStream &S) : Stream(&S) {
    // Self points back at this adapter, so it must stay at its address while the library uses
    // Face; a copy would still lead to the first adapter.
    Face.Self = this;
    Face.Read = [](PAVStream *P, void *Buffer, std::int32_t Count) -> std::int32_t {
      if (!P || !Buffer || Count < 0) return -1;
      // The callbacks are called from the library's code, so a stream's exception is turned into
      // -1 here instead of unwinding through foreign frames.
      try {
        return static_cast<std::int32_t>(static_cast<TPAVStreamAdapter *>(P->Self)->Stream->Read(Buffer, Count));
      } catch (const std::exception &) {
        return -1;
      }
    };
    Face.Write = [](PAVStream *P, const void *Buffer, std::int32_t Count) -> std::int32_t {
      if (!P || !Buffer || Count < 0) return -1;
      try {
        return static_cast<std::int32_t>(static_cast<TPAVStreamAdapter *>(P->Self)->Stream->Write(Buffer, Count));
      } catch (const std::exception &) {
        return -1;
      }
    };
    Face.Seek = [](PAVStream *P, std::int64_t Offset, std::int32_t Origin) -> std::int64_t {
      // The origin is range-checked before the cast, because the library passes a plain integer
      // and TSeekOrigin is an enumeration.
      if (!P || Origin < 0 || Origin > 2) return -1;
      try {
        return static_cast<TPAVStreamAdapter *>(P->Self)->Stream->Seek(Offset, static_cast<TSeekOrigin>(Origin));
      } catch (const std::exception &) {
        return -1;
      }
    };
  }
};

// Buf must hold a terminating zero; the callers write one into its last place before they come
// here.
std::u16string Report8(const char *Buf) { return ContainerAnsiToWide(std::string_view(Buf, std::strlen(Buf))); }

std::u16string Report16(std::vector<std::uint16_t> &Buf) {
  // Ends the text even when the library filled the whole buffer. Buf must therefore have at least
  // PAV_REPORT_CHARS elements.
  Buf[PAV_REPORT_CHARS - 1] = 0;
  std::u16string out;
  for (std::uint16_t c : Buf) {
    if (c == 0) break;
    out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

// The library takes the name as a bare pointer, so the zero marks its end; an empty name becomes a
// single zero.
std::vector<std::uint16_t> Utf16Z(const std::u16string &S) {
  std::vector<std::uint16_t> out(S.begin(), S.end());
  out.push_back(0);
  return out;
}

// Copies the whole stream from its start into a new file of the private
// temporary folder; empty when the file cannot be made or not all was copied.
std::u16string CopyToTempFile(TStream &In) {
  std::u16string name = MakeTempFileName();
  if (name.empty()) return {};
  std::FILE *f = std::fopen(Utf16ToUtf8(name).c_str(), "wb");
  bool complete = f != nullptr;
  if (f) {
    In.SetPosition(0);
    // The size is compared with the bytes copied at the end, so a stream that stops early is not
    // taken for a complete copy.
    const std::int64_t size = In.GetSize();
    std::int64_t copied = 0;
    std::vector<char> buf(65536);
    for (;;) {
      const std::int64_t n = In.Read(buf.data(), static_cast<std::int64_t>(buf.size()));
      if (n <= 0) break;
      if (std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), f) != static_cast<std::size_t>(n)) {
        complete = false;
        break;
      }
      copied += n;
    }
    // fclose writes out what is still buffered, so a full disk may show only here; its failure
    // counts like a short write.
    if (std::fclose(f) != 0 || copied != size) complete = false;
  }
  if (!complete) {
    // Also reached when fopen failed, so the name made above is given up in either case.
    DeleteTempFile(name);
    return {};
  }
  return name;
}

// Copies a file's contents to Out.
void CopyFileTo(const std::u16string &Name, TStream &Out) {
  std::FILE *f = std::fopen(Utf16ToUtf8(Name).c_str(), "rb");
  // Out stays as it was when the file cannot be opened.
  if (!f) return;
  std::vector<char> buf(65536);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) Out.WriteBuffer(buf.data(), static_cast<std::int64_t>(n));
  std::fclose(f);
}

void LogException(const char16_t *Place, const std::exception &E) { WriteExLog(u"AntiVirus", Place, &E); }

// F is deduced from the field passed in, so each export gets its own function type. dlsym answers
// null for a missing export, and that null is what the capability tests look at later.
template <typename F>
void Bind(void *Module, const char *Name, F &Entry) {
  Entry = reinterpret_cast<F>(dlsym(Module, Name));
}

}  // namespace

bool AVStreamContains(TStream &In, std::string_view Word) {
  In.SetPosition(0);
  const std::size_t carry = Word.size();
  std::string window;
  std::vector<char> buf(static_cast<std::size_t>(kSearchWindow));
  for (;;) {
    const std::int64_t n = In.Read(buf.data(), kSearchWindow);
    if (n <= 0) return false;
    // Keeps the last Word.size() bytes so that a word across two reads is found: with 11 letters
    // starting at offset 16379, five end the first window and six begin the next read. After short
    // reads a window no longer than the word is kept whole.
    const std::size_t keep = window.size() > carry ? carry : window.size();
    window.erase(0, window.size() - keep);
    window.append(buf.data(), static_cast<std::size_t>(n));
    // The replacement keeps every byte's place, so only zero bytes themselves compare differently.
    for (char &c : window)
      if (c == 0) c = 1;
    if (window.find(Word) != std::string::npos) return true;
  }
}

// ---- TAVChecker ----------------------------------------------------------------------------

int TAVChecker::CheckStream(TStream &In, std::u16string &Msg, const std::u16string &ARealName) {
  In.SetPosition(0);
  int result = kAVNotChecked;
  if (StreamChecking()) return DoCheckStream(In, Msg, ARealName);
  if (MemoryChecking()) {
    try {
      // A memory stream is handed over in place, without a copy; any other stream is first loaded
      // into one.
      if (auto *mem = dynamic_cast<TMemoryStream *>(&In))
        return CheckMemory(mem->Memory(), static_cast<std::int32_t>(mem->GetSize()), Msg);
      TMemoryStream copy;
      copy.LoadFromStream(In);
      return CheckMemory(copy.Memory(), static_cast<std::int32_t>(copy.GetSize()), Msg);
    } catch (const std::exception &e) {
      LogException(u"10", e);
    }
  }
  if (FileChecking()) {
    const std::u16string name = CopyToTempFile(In);
    if (!name.empty()) {
      result = CheckFileW(name, Msg, ARealName);
      DeleteTempFile(name);
    }
  }
  return result;
}

int TAVChecker::CureStream(TStream &In, TStream &Out, std::u16string &Msg, const std::u16string &ARealName) {
  In.SetPosition(0);
  int result = kAVNotChecked;
  if (StreamChecking()) return DoCureStream(In, Out, Msg, ARealName);
  if (MemoryChecking()) {
    // Copies even a memory stream, because CureMemory changes the block it is given and In must
    // keep its contents.
    TMemoryStream copy;
    copy.LoadFromStream(In);
    std::int32_t size = static_cast<std::int32_t>(copy.GetSize());
    result = CureMemory(copy.Memory(), size, Msg);
    // The library writes the cured size back through size. Only a size from 0 to that of the copy
    // is used, since a larger one would read past the block.
    if (result == kAVInfectedCurable && size >= 0 && size <= copy.GetSize()) Out.WriteBuffer(copy.Memory(), size);
    return result;
  }
  if (FileChecking()) {
    const std::u16string name = CopyToTempFile(In);
    if (!name.empty()) {
      result = CureFileW(name, Msg);
      // The library cures the temporary file in place, so its contents are the cured data; they
      // must be fetched before the file is deleted.
      if (result == kAVInfectedCurable) CopyFileTo(name, Out);
      DeleteTempFile(name);
    }
  }
  return result;
}

// ---- TAVDLLPlugin ---------------------------------------------------------------------------

TAVDLLPlugin::~TAVDLLPlugin() {
  // An exception leaving a destructor would end the program. For a duplicate UnInitialize returns
  // at once, and only its own reference in fRefHold is dropped below.
  try {
    UnInitialize();
  } catch (const std::exception &e) {
    LogException(u"5", e);
  }
  if (fRefHold) dlclose(fRefHold);
}

// Pointers into a closed library must not survive it. With all of them null the capability tests
// answer no and the calls fall back to their defaults.
void TAVDLLPlugin::ClearEntries() {
  fGetName = fGetVersion = nullptr;
  fInitialize = fUnInitialize = fComNeeded = fConfigNeeded = fGetStatus = fSetup = fMemoryChecking = fFileChecking =
      fStreamChecking = nullptr;
  fSetCfgData = nullptr;
  fGetCfgData = nullptr;
  fCheckFile = nullptr;
  fCureFile = nullptr;
  fCheckMemory = nullptr;
  fCureMemory = nullptr;
  fDoCheckStreamOld = nullptr;
  fDoCureStreamOld = nullptr;
  fDoCheckStreamEx = nullptr;
  fDoCureStreamEx = nullptr;
}

// For a duplicate (IsRef) fModule is already set, so loading is skipped and only the exports are
// looked up again. Otherwise a failed load leaves every entry null and the reason in fLoadError.
void TAVDLLPlugin::Initialize(const std::u16string &AParam) {
  ClearEntries();
  fParam = AParam;
  const bool bare = AParam.find(u'/') == std::u16string::npos;
  fDLLPath.clear();
  fLoadError.clear();
  if (!IsRef) {
    // A bare name is tried in the working directory; dlopen of a bare name
    // itself never looks in the current directory.
    if (bare) {
      const std::u16string inWorkDir = GetDefaultMailDir() + AParam;
      if (access(Utf16ToUtf8(inWorkDir).c_str(), F_OK) == 0) {
        // RTLD_NOW makes missing symbols fail here instead of in the middle of a check. RTLD_LOCAL
        // keeps one library's symbols from serving others loaded later, which matters as they
        // export the same PAV_ names.
        fModule = dlopen(Utf16ToUtf8(inWorkDir).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (fModule) fDLLPath = inWorkDir;
      }
    }
    if (!fModule && !AParam.empty()) {
      fModule = dlopen(Utf16ToUtf8(AParam).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (fModule) fDLLPath = AParam;
      else if (const char *why = dlerror()) fLoadError = Utf8ToUtf16(why);
    }
  }
  if (!fModule) {
    // Reached with an empty parameter, or by a duplicate whose source had nothing loaded.
    if (fLoadError.empty()) fLoadError = u"no library was named";
    return;
  }
  if (IsRef) fDLLPath = AParam;
  Bind(fModule, "PAV_GetName", fGetName);
  Bind(fModule, "PAV_GetVersion", fGetVersion);
  Bind(fModule, "PAV_Initialize", fInitialize);
  Bind(fModule, "PAV_Uninitialize", fUnInitialize);
  Bind(fModule, "PAV_ComNeeded", fComNeeded);
  Bind(fModule, "PAV_ConfigNeeded", fConfigNeeded);
  Bind(fModule, "PAV_GetStatus", fGetStatus);
  Bind(fModule, "PAV_Setup", fSetup);
  Bind(fModule, "PAV_MemoryChecking", fMemoryChecking);
  Bind(fModule, "PAV_FileChecking", fFileChecking);
  Bind(fModule, "PAV_StreamChecking", fStreamChecking);
  Bind(fModule, "PAV_SetCfgData", fSetCfgData);
  Bind(fModule, "PAV_GetCfgData", fGetCfgData);
  Bind(fModule, "PAV_CheckFile", fCheckFile);
  Bind(fModule, "PAV_CureFile", fCureFile);
  Bind(fModule, "PAV_CheckMemory", fCheckMemory);
  Bind(fModule, "PAV_CureMemory", fCureMemory);
  Bind(fModule, "PAV_CheckStream", fDoCheckStreamOld);
  Bind(fModule, "PAV_CureStream", fDoCureStreamOld);
  Bind(fModule, "PAV_CheckStreamEx", fDoCheckStreamEx);
  Bind(fModule, "PAV_CureStreamEx", fDoCureStreamEx);
  // The source has already run PAV_Initialize for this shared module, and UnInitialize likewise
  // leaves the closing call to the source.
  if (IsRef) return;
  if (fInitialize) fInitialize();
}

void TAVDLLPlugin::UnInitialize() {
  if (IsRef || !fModule) return;
  // The destructor of release runs on leaving the function, even when PAV_Uninitialize throws, so
  // the library is closed and forgotten in any case. The call itself must come before, while the
  // code is still mapped.
  struct TFree {
    TAVDLLPlugin *P;
    ~TFree() {
      dlclose(P->fModule);
      P->ClearEntries();
      P->fModule = nullptr;
    }
  } release{this};
  if (fUnInitialize) fUnInitialize();
}

std::unique_ptr<TAVChecker> TAVDLLPlugin::Duplicate() {
  auto copy = std::make_unique<TAVDLLPlugin>();
  // IsRef and fModule must be set before Initialize, which would otherwise load and start the
  // library a second time.
  copy->IsRef = true;
  copy->fModule = fModule;
  // RTLD_NOLOAD loads nothing: it only adds a reference to a library that is already mapped. The
  // destructor gives this reference back.
  if (fModule && !fDLLPath.empty()) copy->fRefHold = dlopen(Utf16ToUtf8(fDLLPath).c_str(), RTLD_NOW | RTLD_NOLOAD);
  copy->Initialize(fDLLPath.empty() ? fParam : fDLLPath);
  // The new checker hands the library the saved configuration block again and keeps its own copy
  // for further duplicates.
  if (!CfgData.empty()) {
    copy->CfgData = CfgData;
    copy->SetCfgData(CfgData.data(), static_cast<std::int32_t>(CfgData.size()));
  }
  return copy;
}

std::u16string TAVDLLPlugin::LibraryText(TAVStringFunc F, const std::u16string &Default) {
  if (!F) return Default;
  // A null buffer with size -1 asks for the length; the second call fills the buffer. Lengths
  // outside 1 to 1024 keep the default, so 0 and 1025 are both refused before anything is
  // allocated.
  const std::int32_t n = F(nullptr, -1);
  if (n < 1 || n > 1024) return Default;
  std::string buf(static_cast<std::size_t>(n), ' ');
  if (F(buf.data(), n) <= 0) return Default;
  return ContainerAnsiToWide(buf);
}

std::u16string TAVDLLPlugin::GetName() { return LibraryText(fGetName, u"Generic DLL plug-in"); }
std::u16string TAVDLLPlugin::GetVersion() { return LibraryText(fGetVersion, u"(unknown)"); }
// The library's yes-or-no functions answer 0 for yes. A missing export counts as no, here and in
// the tests below.
bool TAVDLLPlugin::ComNeeded() { return fComNeeded && fComNeeded() == 0; }
bool TAVDLLPlugin::ConfigNeeded() { return fConfigNeeded && fConfigNeeded() == 0; }
bool TAVDLLPlugin::GetStatus() { return fGetStatus && fGetStatus() == 0; }

int TAVDLLPlugin::SetCfgData(const void *AData, std::int32_t ADataSize) {
  return fSetCfgData ? fSetCfgData(AData, ADataSize) : kAVError;
}

int TAVDLLPlugin::GetCfgData(void *AData, std::int32_t &ADataSize) {
  return fGetCfgData ? fGetCfgData(AData, &ADataSize) : kAVError;
}

bool TAVDLLPlugin::Setup() {
  const bool result = fSetup && fSetup() == 0;
  // The block is fetched whenever the library reports a good status, even if its set-up answered
  // no.
  if (GetStatus()) {
    std::int32_t size = 0;
    if (GetCfgData(nullptr, size) == 0 && size > 0) {
      CfgData.assign(static_cast<std::size_t>(size), 0);
      // The second call may change the size. After 100 bytes were announced, 80 delivered cut the
      // block to 80, while 120 cannot be right for this buffer and clears it.
      if (GetCfgData(CfgData.data(), size) != 0 || size < 0 || static_cast<std::size_t>(size) > CfgData.size())
        CfgData.clear();
      else
        CfgData.resize(static_cast<std::size_t>(size));
    }
  }
  return result;
}

// The library's yes alone is not enough: without an export to check or cure with, CheckStream
// would stop at this capability instead of trying the next one.
bool TAVDLLPlugin::MemoryChecking() {
  return fMemoryChecking && fMemoryChecking() == 0 && (fCheckMemory || fCureMemory);
}
bool TAVDLLPlugin::FileChecking() { return fFileChecking && fFileChecking() == 0 && (fCheckFile || fCureFile); }
bool TAVDLLPlugin::StreamChecking() {
  return fStreamChecking && fStreamChecking() == 0 &&
         (fDoCureStreamOld || fDoCheckStreamOld || fDoCureStreamEx || fDoCheckStreamEx);
}

namespace {

// Calls a library export that fills an 8-bit report buffer; an exception
// inside the library is logged under Place and answered with -3.
template <typename F>
int WithReport8(const char16_t *Place, std::u16string &Msg, F Call) {
  try {
    // Starts as all zeros, so a library that writes no report leaves Msg empty. After an exception
    // Msg keeps what it held before.
    char buf[PAV_REPORT_CHARS] = {};
    const int r = Call(buf);
    buf[PAV_REPORT_CHARS - 1] = 0;
    Msg = Report8(buf);
    return r;
  } catch (const std::exception &e) {
    LogException(Place, e);
    return kAVError;
  }
}

}  // namespace

int TAVDLLPlugin::CheckFileW(const std::u16string &AFileNameW, std::u16string &Msg, const std::u16string &) {
  if (!fCheckFile) return kAVError;
  // The UTF-8 name is a temporary that lives until the library's call has returned, so the pointer
  // is good for that call only.
  return WithReport8(u"12", Msg, [&](char *Buf) { return fCheckFile(Utf16ToUtf8(AFileNameW).c_str(), Buf); });
}

int TAVDLLPlugin::CureFileW(const std::u16string &AFileNameW, std::u16string &Msg) {
  if (!fCureFile) return kAVError;
  return WithReport8(u"13", Msg, [&](char *Buf) { return fCureFile(Utf16ToUtf8(AFileNameW).c_str(), Buf); });
}

int TAVDLLPlugin::CheckMemory(const void *Data, std::int32_t DataSize, std::u16string &Msg) {
  if (!fCheckMemory) return kAVError;
  return WithReport8(u"14", Msg, [&](char *Buf) { return fCheckMemory(Data, DataSize, Buf); });
}

int TAVDLLPlugin::CureMemory(void *Data, std::int32_t &DataSize, std::u16string &Msg) {
  if (!fCureMemory) return kAVError;
  // DataSize goes in as the block's length and comes back as whatever the library wrote;
  // CureStream tests it before use.
  return WithReport8(u"15", Msg, [&](char *Buf) { return fCureMemory(Data, &DataSize, Buf); });
}

int TAVDLLPlugin::DoCheckStream(TStream &In, std::u16string &Msg, const std::u16string &ARealName) {
  try {
    TPAVStreamAdapter in(In);
    // The Ex export is preferred, as it takes the real name and reports in UTF-16; the old one
    // gets only the stream and an 8-bit buffer.
    if (fDoCheckStreamEx) {
      std::vector<std::uint16_t> buf(PAV_REPORT_CHARS, 0);
      const std::vector<std::uint16_t> name = Utf16Z(ARealName);
      const int r = fDoCheckStreamEx(&in.Face, buf.data(), name.data());
      Msg = Report16(buf);
      return r;
    }
    if (fDoCheckStreamOld) {
      char buf[PAV_REPORT_CHARS] = {};
      const int r = fDoCheckStreamOld(&in.Face, buf);
      buf[PAV_REPORT_CHARS - 1] = 0;
      Msg = Report8(buf);
      return r;
    }
  } catch (const std::exception &e) {
    LogException(u"16", e);
  }
  // Also the answer when the library has stream exports for curing only.
  return kAVError;
}

int TAVDLLPlugin::DoCureStream(TStream &In, TStream &Out, std::u16string &Msg, const std::u16string &ARealName) {
  try {
    // Both adapters live until the call returns, so the library must not keep either Face for
    // later.
    TPAVStreamAdapter in(In), out(Out);
    if (fDoCureStreamEx) {
      std::vector<std::uint16_t> buf(PAV_REPORT_CHARS, 0);
      const std::vector<std::uint16_t> name = Utf16Z(ARealName);
      const int r = fDoCureStreamEx(&in.Face, &out.Face, buf.data(), name.data());
      Msg = Report16(buf);
      return r;
    }
    if (fDoCureStreamOld) {
      char buf[PAV_REPORT_CHARS] = {};
      const int r = fDoCureStreamOld(&in.Face, &out.Face, buf);
      buf[PAV_REPORT_CHARS - 1] = 0;
      Msg = Report8(buf);
      return r;
    }
  } catch (const std::exception &e) {
    LogException(u"17", e);
  }
  return kAVError;
}

// ---- TSampleAVChecker ------------------------------------------------------------------------

int TSampleAVChecker::DoCheckStream(TStream &In, std::u16string &, const std::u16string &) {
  // Each search rewinds the stream itself, so they can follow one another. The curable words come
  // first and decide for a stream that holds both kinds.
  if (AVStreamContains(In, "abracadabra") || AVStreamContains(In, "abracracadabra")) return kAVInfectedCurable;
  if (AVStreamContains(In, "abraquakazyabra")) return kAVInfected;
  return kAVClean;
}

int TSampleAVChecker::DoCureStream(TStream &In, TStream &Out, std::u16string &Msg, const std::u16string &) {
  Msg.clear();
  // Both early answers come before anything is written, so Out stays untouched unless the word is
  // really replaced.
  if (AVStreamContains(In, "abracracadabra") || AVStreamContains(In, "abraquakazyabra")) return kAVMustRemove;
  if (!AVStreamContains(In, "abracadabra")) return kAVClean;
  // The searches left the stream somewhere behind its start.
  In.SetPosition(0);
  TMemoryStream all;
  all.LoadFromStream(In);
  std::string data = all.DataString();
  static constexpr std::string_view kWord = "abracadabra";
  // The filler is as long as the word, so all other bytes keep their places. In "a abracadabra b
  // abracadabra" the word is found at 2, the search goes on at 13 and finds the next at 16.
  for (std::size_t at = data.find(kWord); at != std::string::npos; at = data.find(kWord, at + kWord.size()))
    std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(at), kWord.size(), '#');
  Out.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  Msg.assign(1, u' ');
  return kAVInfectedCurable;
}
