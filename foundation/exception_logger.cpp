/*
 * Writes reports of exceptions, fatal signals and process snapshots to two log files. A throw
 * passes through __wrap___cxa_throw to LogException, a fatal signal goes to FaultHandler, and
 * SIGUSR2 wakes a thread that runs WriteProcessSnapshot. These share the report buffer, the stack
 * capture and the listing that looks addresses up in map files. The fault path works from texts
 * and buffers made beforehand, because it must not use the heap; InitExceptionLogger therefore
 * prepares them before the handlers are installed. tReporting keeps an exception or fault report
 * from starting another on the same thread.
 */
#include "foundation/exception_logger.h"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <thread>
#include <typeinfo>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/map_file_parser.h"
#include "foundation/neighbour_services.h"
#include "foundation/registry.h"
#include "foundation/system_info.h"
#include "platform/utf.h"

namespace {

// ---- State prepared at start ---------------------------------------------------

constexpr std::size_t kPathSize = 4096;
// Fixed arrays that a fault handler can read without the heap. gFaultBuffer holds a pointer to
// gExceptionsPath, so a folder chosen after the hooks are in place applies to fault reports too.
char gProgramPath[kPathSize];
char gExceptionsPath[kPathSize];
char gSnapshotsPath[kPathSize];

constexpr int kMaxIgnored = 256;
// Names below gIgnoredCount are complete and are not changed afterwards. A longer name is cut to
// 127 bytes.
char gIgnored[kMaxIgnored][128];
std::atomic<int> gIgnoredCount{0};

// While set, exceptions and faults leave no report. A fault still ends the process, and snapshots
// are still written.
std::atomic<bool> gSuspended{false};
std::atomic<bool> gHooksInstalled{false};
// An exception raised by the report's own code, such as an unreadable map file, is passed on
// without a second report.
thread_local bool tReporting = false;

// Texts that fault reports write without building them: the system line,
// the command line and the mail clients, made beforehand.
char gOsLine[640];
char gCommandLine[16384];
char gMapiText[8192];
// Seconds east of UTC, stored ahead because WriteHeader also runs in the fault handler and
// localtime_r is not async-signal-safe.
std::atomic<long> gUtcOffset{0};

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction gSavedActions[5];
char *gAltStack = nullptr;
constexpr std::size_t kAltStackSize = 256 * 1024;

// ---- Async-signal-safe text pieces ---------------------------------------------

void CopyText(char *Dest, std::size_t Size, const char *Src) {
  std::size_t n = std::strlen(Src);
  if (n >= Size) n = Size - 1;
  std::memcpy(Dest, Src, n);
  Dest[n] = 0;
}

// Up to 32,768 bytes are gathered before they reach the file.
class TReportBuffer {
public:
  // Path is kept as a pointer and read at Flush, so the text must outlive the buffer.
  explicit TReportBuffer(const char *Path) : fPath(Path) {}
  void Add(const char *S, std::size_t N) {
    // A piece that does not fit goes to the file straight after the gathered text, which keeps the
    // order and allows pieces longer than the buffer. With 32,760 bytes gathered, 8 more still fit
    // and 9 cause a flush.
    if (fFill + N <= sizeof fData) {
      std::memcpy(fData + fFill, S, N);
      fFill += N;
    } else {
      Flush(S, N);
    }
  }
  void Add(const char *S) { Add(S, std::strlen(S)); }
  void Line(const char *S) {
    Add(S);
    Add("\r\n", 2);
  }
  void Dec(long long V) {
    char buf[24];
    int n = 0;
    // Negating in unsigned arithmetic also covers the smallest long long, whose positive value
    // does not fit the signed type.
    unsigned long long u = V < 0 ? 0ULL - static_cast<unsigned long long>(V) : static_cast<unsigned long long>(V);
    do {
      // Digits come lowest first: 120 puts 0, 2, 1 into buf and the loop below turns them round.
      // The do-while gives zero its one digit.
      buf[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (V < 0) buf[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
    Add(out, static_cast<std::size_t>(n));
  }
  void Dec2(int V) {
    const char two[2] = {static_cast<char>('0' + V / 10 % 10), static_cast<char>('0' + V % 10)};
    Add(two, 2);
  }
  // Addresses: 16 uppercase digits on a 64-bit build.
  void Hex(std::uintptr_t V) {
    char buf[sizeof(V) * 2];
    for (int i = static_cast<int>(sizeof buf) - 1; i >= 0; --i, V >>= 4) buf[i] = "0123456789ABCDEF"[V & 15];
    Add(buf, sizeof buf);
  }
  // Writes what is gathered and Piece to the end of the file.
  void Flush(const char *Piece = nullptr, std::size_t N = 0) {
    MakeFolders();
    // O_APPEND puts the text behind whatever another writer added meanwhile. When the file cannot
    // be opened, the gathered text is dropped and the buffer starts empty again.
    const int fd = ::open(fPath, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      WriteAll(fd, fData, fFill);
      if (Piece) WriteAll(fd, Piece, N);
      ::close(fd);
    }
    fFill = 0;
  }

private:
  static void WriteAll(int fd, const char *p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  void MakeFolders() const {
    char dir[kPathSize];
    CopyText(dir, sizeof dir, fPath);
    // Starts behind the root slash: /a/b/x.log makes /a and then /a/b. The result of mkdir is
    // ignored, since a folder that exists gives an error too.
    for (char *p = dir + 1; *p; ++p) {
      if (*p != '/') continue;
      *p = 0;
      ::mkdir(dir, 0700);
      *p = '/';
    }
  }

  const char *fPath;
  char fData[32768];
  std::size_t fFill = 0;
};

// ---- Date, system and memory -----------------------------------------------------

void WriteHeader(TReportBuffer &B) {
  B.Line("--------------------------------");
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  long long t = static_cast<long long>(ts.tv_sec) + gUtcOffset.load(std::memory_order_relaxed);
  // Rounds down for times before 1970 as well: t = -1 gives day -1 and second 86399, which is
  // 23:59:59.
  long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  long long secs = t - days * 86400;
  // Civil date from days since 1970-01-01.
  days += 719468;
  // Counts in eras of 400 years, 146,097 days, with the year starting in March so that a leap day
  // comes last. For 1970-01-01 the shifted count 719468 gives era 4, doe 135080, yoe 369, doy 306
  // and mp 10, hence day 1, month 1 and year 369 + 1600 + 1.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long long year = yoe + era * 400 + (month <= 2);
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  B.Add("Date: ");
  B.Dec2(day);
  B.Add(" ");
  B.Add(kMonths[month - 1]);
  B.Add(" ");
  B.Dec(year);
  B.Add(" ");
  B.Dec2(static_cast<int>(secs / 3600));
  B.Add(":");
  B.Dec2(static_cast<int>(secs / 60 % 60));
  B.Add(":");
  B.Dec2(static_cast<int>(secs % 60));
  B.Add("\r\n");
}

void RefreshUtcOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local)) gUtcOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
}

// The first number of /proc/self/statm: the process's size in pages.
long long ProcessPages() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  // With 0 pages the report shows the whole address space as free.
  if (fd < 0) return 0;
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  long long v = 0;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) v = v * 10 + (buf[i] - '0');
  return v;
}

void WriteSystemAndMemory(TReportBuffer &B) {
  B.Line(gOsLine);
  struct sysinfo si {};
  unsigned long long freeMb = 0, totalMb = 0;
  // The counts are in units of mem_unit bytes, and the shift turns bytes into MB: 262,144 units of
  // 4096 bytes give 1024. Both figures stay 0 when the call fails.
  if (::sysinfo(&si) == 0) {
    freeMb = (static_cast<unsigned long long>(si.freeram) * si.mem_unit) >> 20;
    totalMb = (static_cast<unsigned long long>(si.totalram) * si.mem_unit) >> 20;
  }
  B.Add("PhysMemFreeTotal: ");
  B.Dec(static_cast<long long>(freeMb));
  B.Add("/");
  B.Dec(static_cast<long long>(totalMb));
  B.Add(" MB\r\n");
  // The address space: the limit the process has, else the 47 bits of user space.
  rlimit lim{};
  unsigned long long total = 1ULL << 47;
  if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) total = lim.rlim_cur;
  const unsigned long long used = static_cast<unsigned long long>(ProcessPages()) * 4096ULL;
  B.Add("VirtMemFreeTotal: ");
  // Use can lie above a limit that was lowered later; the unsigned difference would then wrap, so
  // 0 is shown.
  B.Dec(static_cast<long long>((used < total ? total - used : 0) >> 20));
  B.Add("/");
  B.Dec(static_cast<long long>(total >> 20));
  B.Add(" MB\r\n");
}

void WriteCommandLineAndMapi(TReportBuffer &B) {
  if (gCommandLine[0]) {
    B.Add("CommandLine: ");
    B.Line(gCommandLine);
    B.Line("Bitness: x32");
  }
  B.Add(gMapiText);
}

// ---- Modules -----------------------------------------------------------------------

struct TModule {
  bool Found = false;
  std::uintptr_t Base = 0;
  const char *Name = nullptr;  // the loader's text, or the program's path
  char BuildId[41] = "?";
};

// Reads the notes from the loaded image, not from the file. A note is a 12-byte header, then name
// and descriptor, both padded to 4 bytes: a name of 4 and a descriptor of 20 put the next header
// 12 + 4 + 20 = 36 bytes on. BuildId stays "?" when nothing fits.
void ReadBuildId(const dl_phdr_info *Info, TModule &M) {
  for (int i = 0; i < Info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = Info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const char *p = reinterpret_cast<const char *>(Info->dlpi_addr + ph.p_vaddr);
    const char *end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      const auto *nh = reinterpret_cast<const ElfW(Nhdr) *>(p);
      const char *name = p + sizeof(ElfW(Nhdr));
      const char *desc = name + ((nh->n_namesz + 3) & ~3u);
      const char *next = desc + ((nh->n_descsz + 3) & ~3u);
      if (next > end) break;
      if (nh->n_type == NT_GNU_BUILD_ID && nh->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        std::size_t n = 0;
        // Two digits for a byte, with room left for the closing zero: 20 bytes fill 40 places, and
        // a longer ID is cut there.
        for (std::uint32_t k = 0; k < nh->n_descsz && n + 2 < sizeof M.BuildId; ++k) {
          const unsigned char c = static_cast<unsigned char>(desc[k]);
          M.BuildId[n++] = "0123456789abcdef"[c >> 4];
          M.BuildId[n++] = "0123456789abcdef"[c & 15];
        }
        M.BuildId[n] = 0;
        return;
      }
      p = next;
    }
  }
}

struct TModuleQuery {
  std::uintptr_t Addr;
  TModule *Out;
};

int FindModuleCallback(dl_phdr_info *Info, std::size_t, void *Data) {
  auto *q = static_cast<TModuleQuery *>(Data);
  for (int i = 0; i < Info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = Info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const std::uintptr_t start = Info->dlpi_addr + ph.p_vaddr;
    if (q->Addr >= start && q->Addr < start + ph.p_memsz) {
      q->Out->Found = true;
      q->Out->Base = Info->dlpi_addr;
      // The loader gives the main program an empty name, so its path stands in.
      q->Out->Name = Info->dlpi_name && Info->dlpi_name[0] ? Info->dlpi_name : gProgramPath;
      ReadBuildId(Info, *q->Out);
      return 1;
    }
  }
  return 0;
}

// An address outside the loaded segments comes back with Found false, which the listing shows as
// "?".
TModule ModuleOf(std::uintptr_t Addr) {
  TModule m;
  TModuleQuery q{Addr, &m};
  dl_iterate_phdr(FindModuleCallback, &q);
  return m;
}

void WriteModuleLine(TReportBuffer &B, const TModule &M) {
  B.Add(" ");
  B.Hex(M.Base);
  B.Add(" ");
  if (M.Name && M.Name[0]) {
    B.Add(M.BuildId);
    B.Add(" ");
    B.Line(M.Name);
  } else {
    B.Line("? ?");
  }
}

// ---- Stacks ------------------------------------------------------------------------

struct TRawStack {
  std::uintptr_t Addr[1024];
  int Count = 0;
};

struct TUnwindState {
  TRawStack *Stack;
  std::uintptr_t WaitFor;  // the frame whose address is the start address
  bool Waiting;
};

_Unwind_Reason_Code UnwindCallback(_Unwind_Context *Ctx, void *Data) {
  auto *s = static_cast<TUnwindState *>(Data);
  int beforeInsn = 0;
  std::uintptr_t ip = _Unwind_GetIPInfo(Ctx, &beforeInsn);
  if (ip == 0) return _URC_END_OF_STACK;
  // A return address points after its call: the call itself is one byte earlier.
  const std::uintptr_t site = beforeInsn ? ip : ip - 1;
  if (s->Waiting) {
    // The matching frame is not stored, because CaptureRawStack has put Start into entry 0
    // already. The frames passed before it belong to the reporting code.
    if (site == s->WaitFor) s->Waiting = false;
    return _URC_NO_REASON;
  }
  if (s->Stack->Count >= 1024) return _URC_END_OF_STACK;
  // A repeat of the entry before it is skipped, so recursion from one call site takes one entry
  // instead of filling the table.
  if (s->Stack->Count == 0 || s->Stack->Addr[s->Stack->Count - 1] != site) s->Stack->Addr[s->Stack->Count++] = site;
  return _URC_NO_REASON;
}

// Entry 0 is Start; then the callers of the frame that holds Start. When no
// frame holds it (a damaged stack), every frame is taken.
void CaptureRawStack(TRawStack &Stack, std::uintptr_t Start) {
  Stack.Count = 0;
  Stack.Addr[Stack.Count++] = Start;
  TUnwindState state{&Stack, Start, true};
  _Unwind_Backtrace(UnwindCallback, &state);
  // Waiting is still set when no frame matched. The first pass has then stored nothing, and the
  // second adds the frames behind entry 0.
  if (state.Waiting) {
    state.Waiting = false;
    _Unwind_Backtrace(UnwindCallback, &state);
  }
}

// The stack with unit, routine and line of each entry from its module's map
// file; with the module list first when WithModules. Quiet: no exception is
// raised and nothing comes from the heap (fault handlers); otherwise a map
// file that cannot be read raises.
// Map scanners stay open in it from one listing to the next (a snapshot
// lists many threads) and close when it goes.
constexpr int kMaxMaps = 16;
// Modules has one place for each possible stack entry. Storage is raw memory for scanners made by
// placement new, so the destructor ends them by hand and frees nothing. Copying is ruled out
// because the slots point into Storage. A slot with a null Map records a module without a readable
// map file, which spares another search.
struct TListingScratch {
  TModule Modules[1024];
  alignas(TMapScanner) unsigned char Storage[kMaxMaps][sizeof(TMapScanner)];
  struct TMapSlot {
    std::uintptr_t Base;
    TMapScanner *Map;
  } Slots[kMaxMaps];
  int SlotCount = 0;
  TListingScratch() = default;
  TListingScratch(const TListingScratch &) = delete;
  TListingScratch &operator=(const TListingScratch &) = delete;
  ~TListingScratch() {
    for (int i = 0; i < SlotCount; ++i)
      if (Slots[i].Map) Slots[i].Map->~TMapScanner();
  }
};

// Works in passes: find the module of each entry, open the map files of modules met for the first
// time, then print the entries. Modules is refilled by each call, while the slots carry over.
void WriteStackListing(TReportBuffer &B, const TRawStack &Stack, bool WithModules, bool Quiet,
                       TListingScratch &Scratch) {
  auto &slots = Scratch.Slots;
  int &slotCount = Scratch.SlotCount;
  TModule *modules = Scratch.Modules;
  auto &storage = Scratch.Storage;

  for (int i = 0; i < Stack.Count; ++i) modules[i] = ModuleOf(Stack.Addr[i]);

  if (WithModules) B.Line("Modules: ");
  for (int i = 0; i < Stack.Count; ++i) {
    const TModule &m = modules[i];
    if (!m.Found) continue;
    bool seen = false;
    for (int k = 0; k < i && !seen; ++k) seen = modules[k].Found && modules[k].Base == m.Base;
    if (seen) continue;
    if (WithModules) WriteModuleLine(B, m);
    bool open = false;
    for (int k = 0; k < slotCount && !open; ++k) open = slots[k].Base == m.Base;
    // With 16 slots taken, further modules are still listed and their addresses printed, but
    // without unit, routine or line.
    if (open || slotCount >= kMaxMaps || !m.Name || !m.Name[0]) continue;
    char mapName[kPathSize];
    // The slot is filled first and counted last. If the scanner's constructor raises, SlotCount
    // leaves the slot out, and the destructor does not touch a scanner that was never built.
    slots[slotCount] = {m.Base, nullptr};
    if (MapFileNameOf(m.Name, mapName, sizeof mapName) && ::access(mapName, R_OK) == 0) {
      if (Quiet)
        slots[slotCount].Map = new (storage[slotCount]) TMapScanner(mapName, TFileMappingStream::TNoThrow{});
      else
        slots[slotCount].Map = new (storage[slotCount]) TMapScanner(std::string(mapName));
    }
    ++slotCount;
  }

  B.Line("Stack: ");
  char text[512];
  for (int i = 0; i < Stack.Count; ++i) {
    const TModule &m = modules[i];
    B.Add(" ");
    B.Hex(Stack.Addr[i]);
    B.Add(" [");
    if (m.Found)
      B.Hex(m.Base);
    else
      B.Add("?");
    B.Add("]");
    const TMapScanner *map = nullptr;
    for (int k = 0; k < slotCount && m.Found; ++k)
      if (slots[k].Base == m.Base) map = slots[k].Map;
    if (map) {
      // The lookups take a 32-bit offset from the base, less 4096: base 0x400000 and address
      // 0x402010 give 0x1010.
      const std::uint32_t va = static_cast<std::uint32_t>(Stack.Addr[i] - m.Base - 4096);
      auto bracket = [&](TMapString Text, bool IgnoreSpaces) {
        if (map->MapStringToBuf(Text, IgnoreSpaces, text, sizeof text) == 0) return;
        B.Add("[");
        B.Add(text);
        B.Add("]");
      };
      if (const TMapSegment *seg = map->SegmentFromAddr(va)) bracket(seg->UnitName, false);
      if (const TMapProcName *proc = map->ProcFromAddr(va)) bracket(proc->ProcName, true);
      std::uint32_t off = 0;
      if (const std::int32_t line = map->LineNumberFromAddr(va, off); line > 0) {
        B.Add("[");
        B.Dec(line);
        B.Add("]");
      }
    }
    B.Add("\r\n");
  }
}

// ---- Exception reports ----------------------------------------------------------------

// The class name as written in a type name: "6EAbort" or "N7msgbase5EFailE".
bool TypeNameIs(const char *Mangled, const char *Name) {
  // Reads length-prefixed parts and compares Name with the last one, so namespaces do not count.
  // N7msgbase5EFailE gives msgbase, then EFail, and the closing E stops the loop. A plain name has
  // one part. A name starting with other letters, like the St of std classes, matches nothing.
  const char *p = Mangled;
  bool nested = *p == 'N';
  if (nested) ++p;
  const char *last = nullptr;
  std::size_t lastLen = 0;
  while (*p >= '0' && *p <= '9') {
    std::size_t len = 0;
    while (*p >= '0' && *p <= '9') len = len * 10 + static_cast<std::size_t>(*p++ - '0');
    if (std::strlen(p) < len) return false;
    last = p;
    lastLen = len;
    p += len;
    if (!nested) break;
  }
  return last && std::strlen(Name) == lastLen && std::memcmp(last, Name, lastLen) == 0;
}

// An ignored name covers the classes derived from it: the walk goes up through a single base, or
// through the base list for multiple or virtual inheritance. The acquire load pairs with the
// release store in AddReportItem, so the names below count are fully written.
bool IsIgnoredType(const std::type_info &Type, int Depth = 0) {
  if (Depth > 32) return false;
  const int count = gIgnoredCount.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i)
    if (TypeNameIs(Type.name(), gIgnored[i])) return true;
  if (auto *si = dynamic_cast<const abi::__si_class_type_info *>(&Type))
    return IsIgnoredType(*si->__base_type, Depth + 1);
  if (auto *vmi = dynamic_cast<const abi::__vmi_class_type_info *>(&Type))
    for (unsigned i = 0; i < vmi->__base_count; ++i)
      if (IsIgnoredType(*vmi->__base_info[i].__base_type, Depth + 1)) return true;
  return false;
}

void WriteExceptionLines(TReportBuffer &B, std::uintptr_t Address, const char *ClassName, const char *Message,
                         bool IsOS) {
  B.Add("Address: ");
  B.Hex(Address);
  B.Add("\r\n");
  B.Add("ClassName: ");
  B.Line(ClassName);
  B.Add("Message: ");
  B.Line(Message);
  B.Add("IsOSException: ");
  B.Line(IsOS ? "1" : "0");
}

void WriteTrailer(TReportBuffer &B) {
  B.Line("--------------------------------");
  B.Add("\r\n");
}

// ---- The mail clients -------------------------------------------------------------------

const char *const kMapiCalls[] = {"MAPIAddress",  "MAPIDeleteMail",  "MAPIDetails",       "MAPIFindNext",
                                  "MAPIFreeBuffer", "MAPILogoff",    "MAPILogon",         "MAPIReadMail",
                                  "MAPIResolveName", "MAPISaveMail", "MAPISendDocuments", "MAPISendMail"};

// True when the file is a shared object whose dynamic symbols define all
// twelve calls. The library is read, never loaded: its code does not run.
bool ExportsSimpleMapi(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < static_cast<std::streamoff>(sizeof(ElfW(Ehdr))) || size > (256 << 20)) return false;
  std::string data(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(data.data(), size);
  if (!in) return false;
  const auto *eh = reinterpret_cast<const ElfW(Ehdr) *>(data.data());
  // The casts below rely on this test: a 64-bit file of shared-object type whose section headers
  // have the expected size.
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
      eh->e_type != ET_DYN || eh->e_shentsize != sizeof(ElfW(Shdr)))
    return false;
  auto inside = [&](std::uint64_t off, std::uint64_t len) {
    // Compares len with what is left behind off, because off + len could wrap round with damaged
    // header values.
    return off <= data.size() && len <= data.size() - off;
  };
  if (!inside(eh->e_shoff, static_cast<std::uint64_t>(eh->e_shnum) * sizeof(ElfW(Shdr)))) return false;
  const auto *sh = reinterpret_cast<const ElfW(Shdr) *>(data.data() + eh->e_shoff);
  std::vector<bool> found(12, false);
  for (unsigned i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_link >= eh->e_shnum) continue;
    const ElfW(Shdr) &strs = sh[sh[i].sh_link];
    if (!inside(sh[i].sh_offset, sh[i].sh_size) || !inside(strs.sh_offset, strs.sh_size)) return false;
    const std::size_t n = sh[i].sh_size / sizeof(ElfW(Sym));
    for (std::size_t k = 0; k < n; ++k) {
      ElfW(Sym) sym;
      std::memcpy(&sym, data.data() + sh[i].sh_offset + k * sizeof sym, sizeof sym);
      // An undefined symbol is one that the library imports, so it does not count as a definition.
      if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strs.sh_size) continue;
      const char *name = data.data() + strs.sh_offset + sym.st_name;
      const std::size_t maxLen = strs.sh_size - sym.st_name;
      for (int c = 0; c < 12; ++c)
        if (strnlen(name, maxLen) == std::strlen(kMapiCalls[c]) && std::strcmp(name, kMapiCalls[c]) == 0)
          found[static_cast<std::size_t>(c)] = true;
    }
  }
  for (bool f : found)
    if (!f) return false;
  return true;
}

// %NAME% replaced by the environment's value (unknown names stay).
std::string ExpandEnvironmentText(const std::string &S) {
  std::string out;
  for (std::size_t i = 0; i < S.size();) {
    // The closing % of an unknown name is read again as a possible opening one. With NONE unset
    // and HOME=/root, "%NONE%HOME%" becomes "%NONE/root".
    const std::size_t close = S[i] == '%' ? S.find('%', i + 1) : std::string::npos;
    if (close != std::string::npos && close > i + 1) {
      const char *v = std::getenv(S.substr(i + 1, close - i - 1).c_str());
      if (v) {
        out += v;
        i = close + 1;
        continue;
      }
    }
    out += S[i++];
  }
  const std::size_t nul = out.find('\0');
  return nul == std::string::npos ? out : out.substr(0, nul);
}

// The mail-client lines of the reports, from the program's registry store.
std::string MapiClientLines() {
  std::string out;
  try {
    const std::u16string store = GetRegistryStoreFile();
    TRegistryX reg(store);
    std::vector<std::u16string> clients;
    if (reg.OpenKeyReadOnly(u"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\Mail")) clients = reg.GetKeyNames();
    for (std::size_t i = 0; i < clients.size() && i < 64; ++i) {
      TRegistryX key(store);
      std::string name, path;
      bool valid = false;
      if (key.OpenKeyReadOnly(u"\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\Mail\\" + clients[i])) {
        name = Utf16ToUtf8(key.ReadStringDef(u"", u""));
        // DLLPathEx goes before DLLPath. With neither, path stays empty and the client is marked
        // "not valid".
        std::u16string lib = key.ReadStringDef(u"DLLPathEx", u"");
        if (lib.empty()) lib = key.ReadStringDef(u"DLLPath", u"");
        path = ExpandEnvironmentText(Utf16ToUtf8(lib));
        valid = !path.empty() && ExportsSimpleMapi(path);
      }
      out += "MAPI #" + std::to_string(i) + ": " + name + " [" + Utf16ToUtf8(clients[i]) + "]; Path: " + path +
             " (" + (valid ? "valid" : "not valid") + ")\r\n";
    }
    TRegistryX profiles(store);
    std::string profile;
    if (profiles.OpenKeyReadOnly(
            u"\\HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
            u"Subsystem\\Profiles"))
      profile = Utf16ToUtf8(profiles.ReadStringDef(u"DefaultProfile", u""));
    out += "Default Profile: " + profile + "\r\n";
  } catch (...) {
    // No exception leaves this routine, since LogException calls it while another one is being
    // thrown. Lines gathered so far are replaced by the empty profile line.
    out = "Default Profile: \r\n";
  }
  return out;
}

void RefreshMapiText() { CopyText(gMapiText, sizeof gMapiText, MapiClientLines().c_str()); }

// ---- Fault handlers ----------------------------------------------------------------------

std::atomic<int> gFaulting{0};

const char *SignalName(int Sig) {
  switch (Sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
  }
}

std::uintptr_t InstructionPointer(void *Context) {
  auto *uc = static_cast<ucontext_t *>(Context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  // With 0, CaptureRawStack finds no matching frame and lists the frames it can reach, the
  // handler's own among them.
  return 0;
#endif
}

// Allocated by InstallExceptionHooks before the handlers are set. gFaulting lets one thread in to
// use them, so they need no lock.
TReportBuffer *gFaultBuffer = nullptr;
TRawStack *gFaultStack = nullptr;
TListingScratch *gFaultScratch = nullptr;  // no heap in a fault

// Builds its message in a local array, without printf or the heap. Pc is the interrupted
// instruction, which the unwinder gives exactly for a signal frame, so the stack starts at the
// fault and leaves out the handler's frames.
void WriteFaultReport(int Sig, const siginfo_t *Info, std::uintptr_t Pc) {
  TReportBuffer &B = *gFaultBuffer;
  CaptureRawStack(*gFaultStack, Pc);
  WriteHeader(B);
  WriteSystemAndMemory(B);
  WriteCommandLineAndMapi(B);
  // "Signal SIGSEGV at <pc>, data address <addr>"
  char message[160];
  std::size_t n = 0;
  auto put = [&](const char *s) {
    while (*s && n + 1 < sizeof message) message[n++] = *s++;
  };
  auto hex = [&](std::uintptr_t v) {
    for (int i = static_cast<int>(sizeof v * 2) - 1; i >= 0 && n + 1 < sizeof message; --i)
      message[n++] = "0123456789ABCDEF"[(v >> (i * 4)) & 15];
  };
  put("Signal ");
  put(SignalName(Sig));
  put(" at ");
  hex(Pc);
  // An abort is sent by a call and not caused by a memory access, so it has no data address.
  if (Sig != SIGABRT) {
    put(", data address ");
    hex(reinterpret_cast<std::uintptr_t>(Info->si_addr));
  }
  message[n] = 0;
  WriteExceptionLines(B, Pc, SignalName(Sig), message, true);
  WriteStackListing(B, *gFaultStack, true, true, *gFaultScratch);
  WriteTrailer(B);
  B.Flush();
}

void FaultHandler(int Sig, siginfo_t *Info, void *Context) {
  const int savedErrno = errno;
  // Goes to 1 once and is not set back, so the first fault is the one reported. A fault on another
  // thread, or one of another kind inside the report, waits 200 times 10 ms, two seconds, and then
  // ends the process.
  if (gFaulting.exchange(1) == 0) {
    if (!gSuspended.load() && !tReporting && gFaultBuffer) {
      tReporting = true;
      WriteFaultReport(Sig, Info, InstructionPointer(Context));
    }
  } else {
    // Another thread is writing its report: give it time before the process ends.
    for (int i = 0; i < 200; ++i) {
      timespec ts{0, 10 * 1000 * 1000};
      ::nanosleep(&ts, nullptr);
    }
  }
  // The process ends by the signal: the default action, raised again. The
  // signal stays blocked until the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(Sig, &dfl, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(::syscall(SYS_gettid)), Sig);
  errno = savedErrno;
}

// ---- Snapshots ---------------------------------------------------------------------------

std::thread gSnapshotThread;
int gSnapshotSignalFd = -1;
int gSnapshotStopFd = -1;
std::atomic<bool> gSnapshotStopping{false};
std::atomic<pid_t> gSnapshotThreadId{0};

// A thread's stack is taken by the thread itself, in the handler of this signal.
int ThreadStackSignal() { return SIGRTMIN + 4; }
// The thread whose answer is awaited. 0 means none, so a handler that starts too late leaves
// gThreadStack alone.
std::atomic<pid_t> gStackTarget{0};
// One shared stack, filled by the target's signal handler and read by WriteThreadBlock after the
// answer, so snapshots must be written one at a time.
TRawStack *gThreadStack = nullptr;
int gStackDoneFd = -1;

void ThreadStackHandler(int, siginfo_t *, void *Context) {
  const int savedErrno = errno;
  if (gThreadStack && gStackTarget.load() == static_cast<pid_t>(::syscall(SYS_gettid))) {
    // The stack must be complete before the write below, which tells the waiting snapshot that it
    // may read.
    CaptureRawStack(*gThreadStack, InstructionPointer(Context));
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(gStackDoneFd, &one, sizeof one);
  }
  errno = savedErrno;
}

// State and priority of a thread from /proc/self/task/<id>/stat.
bool ReadThreadStat(pid_t Tid, char &State, long &Priority) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(Tid));
  std::ifstream in(path);
  std::string text;
  if (!in || !std::getline(in, text)) return false;
  // The thread's name may hold blanks and brackets itself, so the last bracket is searched for:
  // "12 (a) b) S 1" gives S, two places behind it.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  State = text[close + 2];
  // Fields after the name: 3 state ... 18 priority.
  std::size_t pos = close + 2;
  Priority = 0;
  // Fifteen steps from field 3 leave pos on the blank before field 18. A line with fewer fields
  // leaves Priority 0.
  for (int field = 3; field < 18 && pos != std::string::npos; ++field) pos = text.find(' ', pos + 1);
  if (pos != std::string::npos) Priority = std::strtol(text.c_str() + pos + 1, nullptr, 10);
  return true;
}

void WriteThreadBlock(TReportBuffer &B, pid_t Tid, TListingScratch &Scratch) {
  B.Line("+-------");
  B.Add("ThreadID: ");
  B.Dec(Tid);
  B.Add("\r\n");
  char state = 0;
  long priority = 0;
  // A thread that has ended since the folder was read has no stat file, and its block stops after
  // the ID.
  if (!ReadThreadStat(Tid, state, priority)) return;
  B.Add("Priority: ");
  B.Dec(priority);
  B.Add("\r\n");
  B.Add("Suspended: ");
  B.Line(state == 'T' || state == 't' ? "1" : "0");
  // Drain an answer that came too late for the previous thread.
  std::uint64_t v;
  // The descriptor does not block: once the counter is back at 0 the read fails and the loop ends.
  while (::read(gStackDoneFd, &v, sizeof v) > 0) {
  }
  gThreadStack->Count = 0;
  // Set before the signal goes out, because the handler answers only when this is its own thread
  // ID.
  gStackTarget.store(Tid);
  if (::syscall(SYS_tgkill, ::getpid(), Tid, ThreadStackSignal()) != 0) return;
  pollfd pfd{gStackDoneFd, POLLIN, 0};
  // A thread that has the signal blocked gives no answer. After 500 ms the report goes on without
  // its stack.
  const bool answered = ::poll(&pfd, 1, 500) == 1;
  gStackTarget.store(0);
  if (!answered) return;
  while (::read(gStackDoneFd, &v, sizeof v) > 0) {
  }
  try {
    WriteStackListing(B, *gThreadStack, false, false, Scratch);
  } catch (...) {
    // A stack that cannot be walked leaves the report without this thread's listing.
  }
}

int ListModulesCallback(dl_phdr_info *Info, std::size_t, void *Data) {
  auto *B = static_cast<TReportBuffer *>(Data);
  TModule m;
  m.Found = true;
  m.Base = Info->dlpi_addr;
  m.Name = Info->dlpi_name && Info->dlpi_name[0] ? Info->dlpi_name : gProgramPath;
  ReadBuildId(Info, m);
  WriteModuleLine(*B, m);
  return 0;
}

void SnapshotThreadMain() {
  gSnapshotThreadId.store(static_cast<pid_t>(::syscall(SYS_gettid)));
  for (;;) {
    pollfd fds[2] = {{gSnapshotSignalFd, POLLIN, 0}, {gSnapshotStopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop is looked at first, so a request that arrives together with it is left undone.
    if (gSnapshotStopping.load() || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo si;
      // SIGUSR2 does not queue: several sent before this read make one snapshot.
      if (::read(gSnapshotSignalFd, &si, sizeof si) != static_cast<ssize_t>(sizeof si)) continue;
      try {
        WriteProcessSnapshot();
      } catch (...) {
        // The snapshot thread outlives a failed snapshot and waits for the next request.
      }
    }
  }
}

// The system line and the command line of every report, made once.
void PrepareReportTexts() {
  RefreshUtcOffset();
  // The system line: the kernel's build count stands for the build number.
  std::string os = Utf16ToUtf8(GetWindowsVersionDescription()).substr(0, 255);
  long build = 0;
  utsname un{};
  // For a version text like "#123 SMP" strtol stops at the blank and gives 123. The mask keeps 16
  // bits, so 70000 would become 4464.
  if (::uname(&un) == 0 && un.version[0] == '#') build = std::strtol(un.version + 1, nullptr, 10) & 0xFFFF;
  CopyText(gOsLine, sizeof gOsLine, ("OS: " + os + " build " + std::to_string(build)).c_str());
  // The command line as the kernel holds it.
  std::vector<std::string> args;
  if (std::ifstream in("/proc/self/cmdline", std::ios::binary); in) {
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
  }
  // The first part is the program's own name. With nothing behind it the reports carry no command
  // line.
  if (args.size() > 1) {
    std::vector<const char *> argv;
    for (const auto &a : args) argv.push_back(a.c_str());
    CopyText(gCommandLine, sizeof gCommandLine, MaskedCommandLine(static_cast<int>(argv.size()), argv.data()).c_str());
  } else {
    gCommandLine[0] = 0;
  }
}

}  // namespace

// ---- Public routines ----------------------------------------------------------------------

void InitExceptionLogNames() {
  char exe[kPathSize];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink does not write a closing zero, hence the spare byte in exe. On failure the path is
  // empty.
  exe[n > 0 ? n : 0] = 0;
  CopyText(gProgramPath, sizeof gProgramPath, exe);
  CopyText(gExceptionsPath, sizeof gExceptionsPath, (std::string(gProgramPath) + "_Exceptions.log").c_str());
  CopyText(gSnapshotsPath, sizeof gSnapshotsPath, (std::string(gProgramPath) + "_Snapshots.log").c_str());
}

// For a program /opt/app/prog the folder /var/x gives /var/x/prog_Exceptions.log; an empty Dir
// goes back to the names beside the program. The arrays are overwritten in place, so a buffer that
// points to them uses the new path.
void SetExceptionLogFileDir(const std::u16string &Dir) {
  if (Dir.empty()) {
    InitExceptionLogNames();
  } else {
    std::string dir = Utf16ToUtf8(Dir);
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    const char *slash = std::strrchr(gProgramPath, '/');
    const std::string file = slash ? slash + 1 : gProgramPath;
    CopyText(gExceptionsPath, sizeof gExceptionsPath, (dir + file + "_Exceptions.log").c_str());
    CopyText(gSnapshotsPath, sizeof gSnapshotsPath, (dir + file + "_Snapshots.log").c_str());
  }
  // The working directory is known now, and with it the registry store.
  RefreshMapiText();
}

std::string GetExceptionsLogFileName() { return gExceptionsPath; }
std::string GetSnapshotsLogFileName() { return gSnapshotsPath; }

// The name is written before the count is raised with release order, so a throw on another thread
// meets finished names. Once 256 are held, further names are dropped.
void AddReportItem(const std::string &ExceptionClassName) {
  const int i = gIgnoredCount.load();
  if (i >= kMaxIgnored) return;
  CopyText(gIgnored[i], sizeof gIgnored[i], ExceptionClassName.c_str());
  gIgnoredCount.store(i + 1, std::memory_order_release);
}

void SuspendExceptionLogging() { gSuspended.store(true); }
void ResumeExceptionLogging() { gSuspended.store(false); }

// Replaces the values of the listed keys, whatever their case, and joins the arguments with
// blanks. "/user=me;Password=abc,x" becomes "/user=me;Password=***,x": user is copied, Password
// matches in capitals, and copying goes on from the comma. A key must match as a whole, so
// "Passkey=1" stays. A null argument counts as empty.
std::string MaskedCommandLine(int Argc, const char *const *Argv) {
  static const char *const kSecretKeys[] = {"P",     "PWD",        "PASS",     "PASSWORD", "INPASSWORD", "INPWD",
                                            "OUTPASSWORD", "OUTPWD", "PIN", "SECRET", "TOKEN", "PASSPHRASE"};
  std::string line;
  for (int a = 0; a < Argc; ++a) {
    std::string arg = Argv[a] ? Argv[a] : "";
    std::string out;
    for (std::size_t i = 0; i < arg.size();) {
      // A key is a run of letters after a non-letter; a secret key's value
      // runs to the next ";" or ",".
      if (std::isalpha(static_cast<unsigned char>(arg[i])) &&
          (i == 0 || !std::isalpha(static_cast<unsigned char>(arg[i - 1])))) {
        std::size_t j = i;
        while (j < arg.size() && std::isalpha(static_cast<unsigned char>(arg[j]))) ++j;
        if (j < arg.size() && arg[j] == '=') {
          std::string key = arg.substr(i, j - i);
          for (char &c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          bool secret = false;
          for (const char *k : kSecretKeys) secret = secret || key == k;
          if (secret) {
            out += arg.substr(i, j - i) + "=***";
            std::size_t end = arg.find_first_of(";,", j + 1);
            i = end == std::string::npos ? arg.size() : end;
            continue;
          }
        }
        out += arg.substr(i, j - i);
        i = j;
        continue;
      }
      out += arg[i++];
    }
    if (!line.empty()) line += ' ';
    if (out.find(' ') != std::string::npos)
      line += '"' + out + '"';
    else
      line += out;
  }
  return line;
}

// Gives false when the hooks are in place already. The buffers outlive RemoveExceptionHooks and
// serve the next installation.
bool InstallExceptionHooks() {
  if (gHooksInstalled.load()) return false;
  if (!gFaultBuffer) {
    gFaultBuffer = new TReportBuffer(gExceptionsPath);
    gFaultStack = new TRawStack;
    gFaultScratch = new TListingScratch;
  }
  if (!gAltStack) {
    // On a stack of its own the handler can still run when the thread has used up its normal one.
    // sigaltstack holds for the calling thread alone.
    gAltStack = static_cast<char *>(std::malloc(kAltStackSize));
    stack_t ss{};
    ss.ss_sp = gAltStack;
    ss.ss_size = kAltStackSize;
    ::sigaltstack(&ss, nullptr);
  }
  // The unwinder finds its tables on the first call: do it here, not in a fault.
  TRawStack warm;
  // Start 0 matches no frame, so both passes of the capture run.
  CaptureRawStack(warm, 0);
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = FaultHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(kFaultSignals[i], &sa, &gSavedActions[i]);
  }
  gHooksInstalled.store(true);
  return true;
}

void RemoveExceptionHooks() {
  // This also switches off the reports of throws. A second call finds false and leaves the signal
  // actions alone.
  if (!gHooksInstalled.exchange(false)) return;
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) ::sigaction(kFaultSignals[i], &gSavedActions[i], nullptr);
}

void LogException(const Exception *E, std::uintptr_t Address, bool IsOSException) {
  if (tReporting) return;
  tReporting = true;
  struct TClear {
    ~TClear() { tReporting = false; }
  } clear;
  // typeid looks at the object itself, so the ignored names are compared with the class that was
  // thrown and its bases.
  if (gSuspended.load() || !E || IsIgnoredType(typeid(*E))) return;
  // An empty system line tells that the prepared texts have not been made yet.
  if (!gOsLine[0]) PrepareReportTexts();

  // The stack, buffer and scratch are large, so they come from the heap, which an ordinary throw
  // allows and a fault does not.
  auto stack = std::make_unique<TRawStack>();
  CaptureRawStack(*stack, Address);
  RefreshUtcOffset();
  RefreshMapiText();
  auto B = std::make_unique<TReportBuffer>(gExceptionsPath);
  WriteHeader(*B);
  WriteSystemAndMemory(*B);
  WriteCommandLineAndMapi(*B);
  const std::string message = UnicodeToCodePage(E->Message(), CP_ACP);
  WriteExceptionLines(*B, Address, E->ClassName(), message.c_str(), IsOSException);
  try {
    // The scratch lives to the end of this statement, so its map files close on return and on a
    // throw alike.
    WriteStackListing(*B, *stack, true, false, *std::make_unique<TListingScratch>());
  } catch (...) {
    // A stack that cannot be walked leaves the report without its listing; the trailer still follows.
  }
  WriteTrailer(*B);
  B->Flush();
}

// StartProcessSnapshoter must have run before, because the thread blocks need gThreadStack and
// gStackDoneFd.
void WriteProcessSnapshot() {
  if (!gOsLine[0]) PrepareReportTexts();
  RefreshUtcOffset();
  auto B = std::make_unique<TReportBuffer>(gSnapshotsPath);
  WriteHeader(*B);
  WriteSystemAndMemory(*B);
  B->Add("ProcessID: ");
  B->Dec(::getpid());
  B->Add("\r\n");
  WriteCommandLineAndMapi(*B);
  B->Line("Modules: ");
  dl_iterate_phdr(ListModulesCallback, B.get());
  std::vector<pid_t> threads;
  if (DIR *d = ::opendir("/proc/self/task")) {
    while (dirent *e = ::readdir(d))
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') threads.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
    ::closedir(d);
  }
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  // One scratch serves the whole loop, so a map file opened for one thread is ready for the next.
  auto scratch = std::make_unique<TListingScratch>();
  for (pid_t tid : threads)
    if (tid != self) WriteThreadBlock(*B, tid, *scratch);
  WriteTrailer(*B);
  B->Flush();
}

void StartProcessSnapshoter() {
  if (gSnapshotThread.joinable()) return;
  if (!gThreadStack) gThreadStack = new TRawStack;
  if (gStackDoneFd < 0) gStackDoneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct sigaction sa {};
  sa.sa_sigaction = ThreadStackHandler;
  // SA_RESTART lets a blocking read in the asked thread go on afterwards instead of failing with
  // EINTR.
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(ThreadStackSignal(), &sa, nullptr);
  // SIGUSR2 is blocked here, before other threads exist, so that every
  // thread inherits the mask and only the signalfd receives it.
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  gSnapshotSignalFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  gSnapshotStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (gSnapshotSignalFd < 0 || gSnapshotStopFd < 0) return;
  gSnapshotStopping.store(false);
  // The thread takes no signal meant for the process (a session end's
  // SIGTERM goes to the threads that wait for it): it starts with every
  // asynchronous signal blocked.
  sigset_t all, previous;
  ::sigfillset(&all);
  // The fault signals stay open, so a fault in the snapshot code still reaches FaultHandler.
  for (int sig : kFaultSignals) ::sigdelset(&all, sig);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  // A new thread takes over its creator's signal mask, which is why the mask is changed just
  // before this line and put back after it.
  gSnapshotThread = std::thread(SnapshotThreadMain);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::pthread_setname_np(gSnapshotThread.native_handle(), "snapshoter");
}

void StopProcessSnapshoter() {
  if (!gSnapshotThread.joinable()) return;
  gSnapshotStopping.store(true);
  const std::uint64_t one = 1;
  // This write is what wakes the poll, which waits without a time limit.
  [[maybe_unused]] ssize_t w = ::write(gSnapshotStopFd, &one, sizeof one);
  // Joined before the descriptors are closed, so the thread cannot poll a closed one. A snapshot
  // under way is finished first.
  gSnapshotThread.join();
  ::close(gSnapshotSignalFd);
  ::close(gSnapshotStopFd);
  gSnapshotSignalFd = gSnapshotStopFd = -1;
}

// The order matters. The names come first, since the hooks and reports use the paths; the texts
// come before the hooks, so that the first fault finds them ready. Call this before the program
// makes other threads, which must take over the blocked SIGUSR2.
void InitExceptionLogger() {
  InitExceptionLogNames();
  PrepareReportTexts();
  RefreshMapiText();
  InstallExceptionHooks();
  StartProcessSnapshoter();
}

void FinalizeExceptionLogger() {
  StopProcessSnapshoter();
  RemoveExceptionHooks();
}

void *LoadLibraryOrRaise(const std::string &LibraryName) {
  // RTLD_NOW resolves the library's functions at once, so an unresolved one raises here and not at
  // its first call.
  void *lib = ::dlopen(LibraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) throw ELoadLibrary(("Could not load " + LibraryName).c_str());
  return lib;
}

void *GetProcAddressOrRaise(void *Library, const std::string &LibraryName, const std::string &EntryName) {
  void *entry = Library ? ::dlsym(Library, EntryName.c_str()) : nullptr;
  if (!entry) throw EGetProcAddress(("Could not load " + EntryName + " from " + LibraryName).c_str());
  return entry;
}

// ---- The throw wrapper --------------------------------------------------------------------

// The linker sends every throw of the program here (--wrap=__cxa_throw); the
// report is written at the throw site, before the stack unwinds.
extern "C" [[noreturn]] void __real___cxa_throw(void *Object, std::type_info *Type, void (*Destructor)(void *));
// Reports a throw when its type is Exception or derives from it, then hands the same arguments to
// the real function. Other types, such as std::bad_alloc, pass through without a report.
extern "C" [[noreturn]] void __wrap___cxa_throw(void *Object, std::type_info *Type, void (*Destructor)(void *)) {
  if (gHooksInstalled.load(std::memory_order_relaxed) && !tReporting) {
    void *adjusted = Object;
    // __do_catch makes the test of a catch clause. It moves adjusted to the Exception part of the
    // object, which can lie at another address under multiple inheritance.
    if (typeid(Exception).__do_catch(Type, &adjusted, 1)) {
      // One byte back from the return address lies inside the throw call. UnwindCallback makes the
      // same sum, so CaptureRawStack finds this frame.
      const std::uintptr_t site = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) - 1;
      try {
        LogException(static_cast<const Exception *>(adjusted), site, false);
      } catch (...) {
        // The hook runs inside the throw of another exception: a failing report must not replace it.
      }
    }
  }
  __real___cxa_throw(Object, Type, Destructor);
}

namespace {
// The start-up sequence reaches the report list and folder through its hooks.
[[maybe_unused]] const bool gHooksFilled = [] {
  FoundationServices().AddReportItem = [](const std::string &Name) { AddReportItem(Name); };
  FoundationServices().SetExceptionLogFileDir = [](const std::u16string &Dir) { SetExceptionLogFileDir(Dir); };
  return true;
}();
}  // namespace
