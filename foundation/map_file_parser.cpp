#include "foundation/map_file_parser.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/sys_errors.h"
#include "platform/utf.h"

// ---- Errors -----------------------------------------------------------------

EWin32Error::EWin32Error(const std::string &Msg) : FLastError(errno) {
  FLastErrorMsg = std::strerror(FLastError);
  SetMessage(Utf8ToUtf16(Msg + "\r\nWin32: " + FLastErrorMsg + " (" + std::to_string(FLastError) + ")"));
}

// ---- TFileMappingStream -----------------------------------------------------

int TFileMappingStream::Map(const char *FileName, bool Writable, int &Stage) noexcept {
  Stage = 1;
  FFileHandle = ::open(FileName, O_RDONLY | O_CLOEXEC);
  if (FFileHandle < 0) return errno;
  Stage = 2;
  struct stat st {};
  if (::fstat(FFileHandle, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_size > INT32_MAX) return EFBIG;
  Stage = 3;
  // An empty file has nothing to map (and mmap refuses a length of 0).
  if (st.st_size == 0) return EINVAL;
  void *view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | (Writable ? PROT_WRITE : 0),
                      MAP_PRIVATE, FFileHandle, 0);
  if (view == MAP_FAILED) return errno;
  FMapping = view;
  FSize = st.st_size;
  return 0;
}

TFileMappingStream::TFileMappingStream(const std::string &FileName, int FileMode) {
  int stage = 0;
  const int err = Map(FileName.c_str(), (FileMode & 0x0F) == 2, stage);
  if (err == 0) return;
  if (FFileHandle >= 0) ::close(FFileHandle);
  FFileHandle = -1;
  errno = err;
  if (stage == 1)
    throw EOSErrorW(u"Cannot open file \"" + Utf8ToUtf16(FileName) + u"\". " + Utf8ToUtf16(std::strerror(err)),
                    static_cast<std::uint32_t>(err));
  if (stage == 2) throw EFileMappingViewError(std::string("Failed to obtain size of file: ") + std::strerror(err));
  throw EFileMappingError(std::string("Failed to create FileMapping: ") + std::strerror(err));
}

TFileMappingStream::TFileMappingStream(const char *FileName, TNoThrow) noexcept {
  int stage = 0;
  const int err = Map(FileName, false, stage);
  if (err != 0 && FFileHandle >= 0) {
    ::close(FFileHandle);
    FFileHandle = -1;
  }
  if (err != 0) errno = err;
}

TFileMappingStream::~TFileMappingStream() {
  if (FMapping) ::munmap(FMapping, static_cast<std::size_t>(FSize));
  if (FFileHandle >= 0) ::close(FFileHandle);
}

std::int64_t TFileMappingStream::Read(void *Buffer, std::int64_t Count) {
  if (Count <= 0 || FPosition >= FSize) return 0;
  const std::int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, Memory() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TFileMappingStream::Write(const void *Buffer, std::int64_t Count) {
  if (Count <= 0 || FPosition < 0 || Count > FSize - FPosition) return 0;
  // The pages are private copies: nothing reaches the file.
  if (::mprotect(FMapping, static_cast<std::size_t>(FSize), PROT_READ | PROT_WRITE) != 0) return 0;
  std::memcpy(static_cast<char *>(FMapping) + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition += Count;
  return Count;
}

std::int64_t TFileMappingStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FSize;
  const std::int64_t pos = base + Offset;
  if (pos < 0) return -1;
  FPosition = pos;
  return pos;
}

// ---- TRecordArray -------------------------------------------------------------

template <class T>
bool TRecordArray<T>::Append(const T &Item, std::size_t Step) {
  if (fCount == fCapacity) {
    const std::size_t page = 4096;
    const std::size_t wanted = ((fCapacity + Step) * sizeof(T) + page - 1) / page * page;
    void *mem;
    if (fData == nullptr)
      mem = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    else
      mem = ::mremap(fData, fBytes, wanted, MREMAP_MAYMOVE);
    if (mem == MAP_FAILED) return false;
    fData = static_cast<T *>(mem);
    fBytes = wanted;
    fCapacity = wanted / sizeof(T);
  }
  fData[fCount++] = Item;
  return true;
}

template <class T>
void TRecordArray<T>::Free() {
  if (fData) ::munmap(fData, fBytes);
  fData = nullptr;
  fCount = fCapacity = fBytes = 0;
}

template class TRecordArray<TMapSegmentClass>;
template class TRecordArray<TMapSegment>;
template class TRecordArray<TMapProcName>;
template class TRecordArray<TMapLineNumber>;

// ---- Scanning primitives ------------------------------------------------------

namespace {

bool IsWhite(char c) { return (c >= 9 && c <= 13) || c == 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class TMapText {
public:
  TMapText(const char *Begin, const char *End) : p(Begin), end(End) {}

  bool AtEnd() const { return p >= end; }
  void SkipWhite() {
    while (p < end && IsWhite(*p)) ++p;
  }
  bool NextIsDigit() const { return p < end && IsDigit(*p); }
  TMapString ReadString() {
    SkipWhite();
    const char *start = p;
    while (p < end && !IsWhite(*p)) ++p;
    return start < end ? start : nullptr;
  }
  std::uint32_t ReadHex() {
    SkipWhite();
    std::uint32_t v = 0;
    for (int d; p < end && (d = HexValue(*p)) >= 0; ++p) v = v * 16 + static_cast<std::uint32_t>(d);
    if (p < end && (*p == 'H' || *p == 'h')) ++p;
    return v;
  }
  std::int32_t ReadDec() {
    SkipWhite();
    std::uint32_t v = 0;
    for (; p < end && IsDigit(*p); ++p) v = v * 10 + static_cast<std::uint32_t>(*p - '0');
    return static_cast<std::int32_t>(v);
  }
  TMapAddress ReadAddress() {
    TMapAddress a;
    a.Segment = static_cast<std::uint16_t>(ReadHex());
    if (p < end && *p == ':') {
      ++p;
      a.Offset = static_cast<std::int32_t>(ReadHex());
    }
    return a;
  }
  void SkipEndOfLine() {
    while (p < end && *p != '\n') ++p;
    if (p < end) ++p;
    SkipWhite();
  }
  // Moves to the line after the next line holding the four words at strictly
  // increasing positions; false (at the end) when there is none.
  bool FindHeader(const char *const (&Words)[4]) {
    while (p < end) {
      const char *lineEnd = p;
      while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
      const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
      std::size_t last = 0;
      bool found = true;
      for (int i = 0; i < 4 && found; ++i) {
        const std::size_t at = line.find(Words[i]);
        if (at == std::string_view::npos || (i > 0 && at <= last)) found = false;
        last = at;
      }
      p = lineEnd < end ? lineEnd + 1 : end;
      if (found) {
        SkipWhite();
        return true;
      }
    }
    return false;
  }
  // Moves behind the next occurrence of Text; false at the end.
  bool SkipPast(std::string_view Text) {
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    const std::size_t at = rest.find(Text);
    if (at == std::string_view::npos) {
      p = end;
      return false;
    }
    p += at + Text.size();
    return true;
  }
  bool StartsWith(std::string_view Text) const {
    return static_cast<std::size_t>(end - p) >= Text.size() && std::memcmp(p, Text.data(), Text.size()) == 0;
  }
  const char *Pos() const { return p; }
  void Advance(std::size_t N) { p += N; }

private:
  const char *p;
  const char *end;
};

const char *const kClassHeader[4] = {"Start", "Length", "Name", "Class"};
const char *const kSegmentHeader[4] = {"Detailed", "map", "of", "segments"};
const char *const kByNameHeader[4] = {"Address", "Publics", "by", "Name"};
const char *const kByValueHeader[4] = {"Address", "Publics", "by", "Value"};

// Differences of addresses as the signed 32-bit values the map's order uses.
std::int32_t Diff(std::uint32_t A, std::uint32_t B) { return static_cast<std::int32_t>(A - B); }

template <class T>
std::uint32_t KeyOf(const T &R) {
  if constexpr (std::is_same_v<T, TMapSegment>)
    return R.StartVA;
  else
    return R.VA;
}

// A quicksort by address; indexes stay in bounds whatever the keys.
template <class T>
void SortRecordArray(T *A, long L, long R) {
  while (L < R) {
    long i = L, j = R;
    const std::uint32_t pivot = KeyOf(A[(L + R) / 2]);
    while (i <= j) {
      while (i < R && Diff(KeyOf(A[i]), pivot) < 0) ++i;
      while (j > L && Diff(KeyOf(A[j]), pivot) > 0) --j;
      if (i <= j) {
        const T t = A[i];
        A[i] = A[j];
        A[j] = t;
        ++i;
        --j;
      }
    }
    // Recurse into the smaller part, loop over the larger one.
    if (j - L < R - i) {
      SortRecordArray(A, L, j);
      L = i;
    } else {
      SortRecordArray(A, i, R);
      R = j;
    }
  }
}

// The first element whose address equals Key; without one, when Nearest, the
// last one below Key. -1 when none.
template <class T>
long SearchRecordArray(const TRecordArray<T> &Array, std::uint32_t Key, bool Nearest) {
  long lo = 0, hi = static_cast<long>(Array.Count());
  while (lo < hi) {
    const long mid = lo + (hi - lo) / 2;
    if (Diff(KeyOf(Array[static_cast<std::size_t>(mid)]), Key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < static_cast<long>(Array.Count()) && KeyOf(Array[static_cast<std::size_t>(lo)]) == Key) return lo;
  return Nearest ? lo - 1 : -1;
}

}  // namespace

// ---- TAbstractMapParser -------------------------------------------------------

TAbstractMapParser::TAbstractMapParser(const std::string &MapFileName, std::uintptr_t) {
  struct stat st {};
  if (::stat(MapFileName.c_str(), &st) != 0) return;
  FStream.emplace(MapFileName, 0x20);  // read access, others may not write
}

TAbstractMapParser::TAbstractMapParser(const char *MapFileName, TFileMappingStream::TNoThrow,
                                       std::uintptr_t) noexcept {
  FStream.emplace(MapFileName, TFileMappingStream::TNoThrow{});
  if (!FStream->Mapped()) FStream.reset();
}

const char *TAbstractMapParser::TextEnd() const {
  return FStream ? FStream->Memory() + FStream->Size() : nullptr;
}

void TAbstractMapParser::Parse() {
  if (!FStream) return;
  TMapText t(FStream->Memory(), TextEnd());

  if (t.FindHeader(kClassHeader)) {
    while (t.NextIsDigit()) {
      const TMapAddress a = t.ReadAddress();
      const std::uint32_t len = t.ReadHex();
      const TMapString name = t.ReadString();
      const TMapString cls = t.ReadString();
      AddSegmentClass(a, len, name, cls);
      t.SkipEndOfLine();
    }
  }
  if (t.FindHeader(kSegmentHeader)) {
    while (t.NextIsDigit()) {
      const TMapAddress a = t.ReadAddress();
      const std::uint32_t len = t.ReadHex();
      TMapString group = t.SkipPast("C=") ? t.ReadString() : nullptr;
      TMapString unit = t.SkipPast("M=") ? t.ReadString() : nullptr;
      AddSegment(a, len, group, unit);
      t.SkipEndOfLine();
    }
  }
  if (t.FindHeader(kByNameHeader)) {
    while (t.NextIsDigit()) {
      const TMapAddress a = t.ReadAddress();
      AddPublicByName(a, t.ReadString());
      t.SkipEndOfLine();
    }
  }
  if (t.FindHeader(kByValueHeader)) {
    while (t.NextIsDigit()) {
      const TMapAddress a = t.ReadAddress();
      AddPublicByValue(a, t.ReadString());
      t.SkipEndOfLine();
    }
  }

  static constexpr std::string_view kLineNumbersFor = "Line numbers for";
  std::int32_t previousOffset = 0;
  for (;;) {
    t.SkipWhite();
    if (!t.StartsWith(kLineNumbersFor)) break;
    t.Advance(kLineNumbersFor.size());
    t.SkipWhite();
    FLastUnitName = t.AtEnd() ? nullptr : t.Pos();
    TMapText probe = t;
    FLastUnitFileName = probe.SkipPast("(") ? probe.Pos() - 1 : nullptr;
    t.SkipEndOfLine();
    StartLineNumberUnit(FLastUnitName, FLastUnitFileName);
    while (t.NextIsDigit()) {
      const std::int32_t line = t.ReadDec();
      const TMapAddress a = t.ReadAddress();
      t.SkipWhite();
      if (!FLinkerBug && a.Offset < previousOffset) {
        FLinkerBug = true;
        FLinkerBugUnitName = FLastUnitName;
      }
      previousOffset = a.Offset;
      AddLineNumber(line, a);
    }
  }
}

std::size_t TAbstractMapParser::MapStringToBuf(TMapString MapString, bool IgnoreSpaces, char *Buffer,
                                               std::size_t Size) const {
  if (Size == 0) return 0;
  std::size_t n = 0;
  const char *end = TextEnd();
  if (MapString && end && MapString < end) {
    const char *p = MapString;
    if (*p == '(') {
      ++p;
      for (; p < end && *p != ')' && *p != '\r' && *p != '\n' && n + 1 < Size; ++p) Buffer[n++] = *p;
    } else {
      for (; p < end && *p != '\r' && *p != '\n' && *p != '(' && (IgnoreSpaces || *p != ' ') && n + 1 < Size; ++p)
        Buffer[n++] = *p;
    }
  }
  Buffer[n] = 0;
  return n;
}

std::string TAbstractMapParser::MapStringToStr(TMapString MapString, bool IgnoreSpaces) const {
  std::string out;
  const char *end = TextEnd();
  if (!MapString || !end || MapString >= end) return out;
  const char *p = MapString;
  if (*p == '(') {
    const char *q = ++p;
    while (q < end && *q != ')' && *q != '\r' && *q != '\n') ++q;
    return std::string(p, q);
  }
  const char *q = p;
  while (q < end && *q != '\r' && *q != '\n' && *q != '(' && (IgnoreSpaces || *q != ' ')) ++q;
  return std::string(p, q);
}

// ---- TMapScanner --------------------------------------------------------------

TMapScanner::TMapScanner(const std::string &MapFileName, std::uintptr_t Module)
    : TAbstractMapParser(MapFileName, Module) {
  Build();
}

TMapScanner::TMapScanner(const char *MapFileName, TFileMappingStream::TNoThrow, std::uintptr_t Module) noexcept
    : TAbstractMapParser(MapFileName, TFileMappingStream::TNoThrow{}, Module) {
  Build();
}

void TMapScanner::Build() {
  Parse();
  if (FLineNumbers.Count() > 1) SortRecordArray(FLineNumbers.Data(), 0, static_cast<long>(FLineNumbers.Count()) - 1);
  if (FProcNames.Count() > 1) SortRecordArray(FProcNames.Data(), 0, static_cast<long>(FProcNames.Count()) - 1);
  if (FSegments.Count() > 1) SortRecordArray(FSegments.Data(), 0, static_cast<long>(FSegments.Count()) - 1);
}

std::uint32_t TMapScanner::AddrToVA(std::uint32_t A) const {
  if (FSegmentClasses.Count() > 0 && FSegmentClasses[0].Addr > 0) return A - FSegmentClasses[0].Addr;
  return A;
}

const TMapSegmentClass *TMapScanner::ClassFor(const TMapAddress &Address) const {
  for (std::size_t i = 0; i < FSegmentClasses.Count(); ++i) {
    const TMapSegmentClass &c = FSegmentClasses[i];
    if (c.Segment == Address.Segment && static_cast<std::uint32_t>(Address.Offset) < c.Len) return &c;
  }
  return nullptr;
}

void TMapScanner::AddSegmentClass(TMapAddress Address, std::uint32_t Len, TMapString SectionName,
                                  TMapString GroupName) {
  const std::uint32_t addr = static_cast<std::uint32_t>(Address.Offset);
  FSegmentClasses.Append({Address.Segment, addr, AddrToVA(addr), Len, SectionName, GroupName}, 16);
}

void TMapScanner::AddSegment(TMapAddress Address, std::uint32_t Len, TMapString, TMapString UnitName) {
  const TMapSegmentClass *c = ClassFor(Address);
  if (!c) return;
  const std::uint32_t start = AddrToVA(c->Addr + static_cast<std::uint32_t>(Address.Offset));
  FSegments.Append({Address.Segment, start, start + Len, UnitName}, 16);
}

void TMapScanner::AddPublicByName(TMapAddress, TMapString) {}

void TMapScanner::AddPublicByValue(TMapAddress Address, TMapString Name) {
  const TMapSegmentClass *c = ClassFor(Address);
  if (!c) return;
  FProcNames.Append({Address.Segment, AddrToVA(c->Addr + static_cast<std::uint32_t>(Address.Offset)), Name}, 256);
}

void TMapScanner::StartLineNumberUnit(TMapString, TMapString UnitFileName) { FUnitFileName = UnitFileName; }

void TMapScanner::AddLineNumber(std::int32_t LineNumber, TMapAddress Address) {
  for (std::size_t i = 0; i < FSegmentClasses.Count(); ++i) {
    const TMapSegmentClass &c = FSegmentClasses[i];
    if (c.Segment != Address.Segment || static_cast<std::uint32_t>(Address.Offset) >= c.Len) continue;
    const std::uint32_t va = AddrToVA(c.Addr + static_cast<std::uint32_t>(Address.Offset));
    if (va == 0) continue;
    FLineNumbers.Append({Address.Segment, va, LineNumber}, 256);
    return;
  }
  ++FLineNumberErrors;
}

const TMapSegment *TMapScanner::SegmentFromAddr(std::uint32_t Addr) const {
  for (std::size_t i = FSegments.Count(); i-- > 0;) {
    const TMapSegment &s = FSegments[i];
    if (Diff(s.StartVA, Addr) <= 0 && Diff(Addr, s.EndVA) < 0) return &s;
  }
  return nullptr;
}

std::int64_t TMapScanner::ModuleStartFromAddr(std::uint32_t Addr) const {
  const TMapSegment *s = SegmentFromAddr(Addr);
  return s ? static_cast<std::int32_t>(s->StartVA) : -1;
}

std::string TMapScanner::ModuleNameFromAddr(std::uint32_t Addr) const {
  const TMapSegment *s = SegmentFromAddr(Addr);
  return s ? MapStringToStr(s->UnitName, false) : std::string();
}

const TMapProcName *TMapScanner::ProcFromAddr(std::uint32_t Addr) const {
  const long i = SearchRecordArray(FProcNames, Addr, true);
  if (i < 0) return nullptr;
  const TMapProcName &p = FProcNames[static_cast<std::size_t>(i)];
  if (static_cast<std::int32_t>(p.VA) < ModuleStartFromAddr(Addr)) return nullptr;
  return &p;
}

std::string TMapScanner::ProcNameFromAddr(std::uint32_t Addr, std::uint32_t &Offset) const {
  Offset = 0;
  const TMapProcName *p = ProcFromAddr(Addr);
  if (!p) return std::string();
  Offset = Addr - p->VA;
  return MapStringToStr(p->ProcName, true);
}

std::int32_t TMapScanner::LineNumberFromAddr(std::uint32_t Addr, std::uint32_t &Offset) const {
  Offset = 0;
  const long i = SearchRecordArray(FLineNumbers, Addr, true);
  if (i < 0) return 0;
  const TMapLineNumber &l = FLineNumbers[static_cast<std::size_t>(i)];
  if (static_cast<std::int32_t>(l.VA) < ModuleStartFromAddr(Addr)) return 0;
  Offset = Addr - l.VA;
  return l.LineNumber;
}

// ---- Map file names -----------------------------------------------------------

bool MapFileNameOf(const char *ModulePath, char *Buffer, std::size_t Size) {
  const std::size_t len = std::strlen(ModulePath);
  std::size_t slash = 0;
  for (std::size_t i = 0; i < len; ++i)
    if (ModulePath[i] == '/') slash = i + 1;
  std::size_t cut = len;
  // libfoo.so.6 -> libfoo.map; prog.bin -> prog.map; prog -> prog.map
  for (std::size_t i = slash; i + 2 < len + 1; ++i) {
    if (std::strncmp(ModulePath + i, ".so", 3) == 0 && (ModulePath[i + 3] == 0 || ModulePath[i + 3] == '.')) {
      cut = i;
      break;
    }
  }
  if (cut == len) {
    for (std::size_t i = len; i > slash + 1; --i)
      if (ModulePath[i - 1] == '.') {
        cut = i - 1;
        break;
      }
  }
  if (cut + 5 > Size) return false;
  std::memcpy(Buffer, ModulePath, cut);
  std::memcpy(Buffer + cut, ".map", 5);
  return true;
}

std::string MapFileNameOf(const std::string &ModulePath) {
  std::string buf(ModulePath.size() + 8, '\0');
  MapFileNameOf(ModulePath.c_str(), buf.data(), buf.size());
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}
