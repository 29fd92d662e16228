/*
 * Answers questions about the program, the operating system, the processor and an INI file that
 * stands in for the registry. Version texts are filled on demand under a lock that is never freed,
 * and the operating-system facts are read once and then only read back. Registry calls share one
 * mutex, and a key handle is just a number mapped to a section name, so the file is parsed again
 * for each open and each read. The static object at the end prepares the version lock and the
 * system facts while the program starts, and it has to stay below the variables it fills.
 */
#include "foundation/system_info.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/utsname.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Without this macro the CPUID functions answer false or 0, and ReadTimeStampCounter uses the
// steady clock.
#define PELLAM_HAVE_CPUID 1
#endif

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "foundation/files_paths.h"
#include "foundation/locks.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// ---- Version texts --------------------------------------------------------

struct TVersionTexts {
  std::u16string ProductName, ProductVersion, FileVersion, LegalCopyright, InternalName, FileDescription,
      AboutDescription;
};

// The version-information lock. It is created when the unit starts and lives
// to the end of the process; after FinalizeVersionInfo it is only marked dead,
// so a thread that still asks for a text never meets a freed lock.
TPellamCriticalSection &VersionLock() {
  static TPellamCriticalSection *lock = new TPellamCriticalSection(u"VersionInfo");
  return *lock;
}
// Initialised with a constant, so it already reads false while other static objects are being
// built; GetFileVersionText called that early gives an empty text.
std::atomic<bool> gVersionLockAlive{false};
bool gVersionLoaded = false;
TVersionTexts gVersion;
std::u16string gInternalNameSuffix;

std::u16string Ascii(const char *s) { return Utf8ToUtf16(s); }

// ---- Operating-system facts -----------------------------------------------

struct TOsFacts {
  std::string SysName, Release, Machine;
  std::string PrettyName, Name;
};
std::once_flag gOsOnce;
TOsFacts gOs;

// Strips one pair of matching quotes and resolves backslash escapes inside it: "a\"b" in double
// quotes becomes a"b. Text without a matching pair, such as a lone quote, comes back unchanged.
std::string Unquote(std::string v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      // The bound keeps the closing quote out of reach: a backslash directly before it is copied
      // as it is and does not pull the quote into the result.
      if (v[i] == '\\' && i + 2 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return v;
}

void ReadOsRelease(TOsFacts &facts) {
  // The first file that opens is the only one read. The second is tried when the first cannot be
  // opened, not when it lacks a key.
  for (const char *file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq);
      if (key == "PRETTY_NAME") facts.PrettyName = Unquote(line.substr(eq + 1));
      else if (key == "NAME") facts.Name = Unquote(line.substr(eq + 1));
    }
    return;
  }
}

const TOsFacts &OsFacts() {
  // Nothing here writes gOs after this one run, so callers may keep the reference and read it
  // without a lock. If uname fails, its three texts stay empty and the users of them leave those
  // parts out.
  std::call_once(gOsOnce, [] {
    struct utsname u {};
    if (uname(&u) == 0) {
      gOs.SysName = u.sysname;
      gOs.Release = u.release;
      gOs.Machine = u.machine;
    }
    ReadOsRelease(gOs);
  });
  return gOs;
}

std::u16string ArchitectureText(const std::string &machine) {
  if (machine == "x86_64") return u" X64 (AMD or Intel)";
  if (machine == "ia64") return u" Intel Itanium-based";
  // Matches i386, i486, i586 and i686: four characters, an i first and 86 at the end.
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return u" X86";
  if (machine == "aarch64") return u" ARM64";
  // An unknown machine adds nothing, not even the leading blank that the other answers carry.
  if (machine.empty()) return std::u16string();
  return u" " + Utf8ToUtf16(machine);
}

// ---- Registry store -------------------------------------------------------

std::mutex gRegLock;
std::u16string gRegFile;  // empty: the working directory's registry.ini
std::map<HKEY, std::u16string> gOpenKeys;  // handle -> "<root>\<sub key>"
// Counts up and is never reset, so a closed handle does not come back as another key.
HKEY gNextHandle = 1;

// An empty answer means that the number is none of the four roots; OpenRegKey refuses such a key.
std::u16string RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return u"HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return u"HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return u"HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return u"HKEY_USERS";
    default: return std::u16string();
  }
}

bool SameTextCI(const std::u16string &a, const std::u16string &b) {
  UErrorCode status = U_ZERO_ERROR;
  // Compares by Unicode case folding with explicit lengths. A failure inside ICU counts as
  // different, so a damaged text matches nothing.
  return u_strCaseCompare(reinterpret_cast<const UChar *>(a.data()), static_cast<int32_t>(a.size()),
                          reinterpret_cast<const UChar *>(b.data()), static_cast<int32_t>(b.size()),
                          U_FOLD_CASE_DEFAULT, &status) == 0 &&
         U_SUCCESS(status);
}

// Key names: either separator, no doubled or trailing separators.
std::u16string NormalizeKeyName(const std::u16string &key) {
  std::u16string out;
  for (char16_t ch : key) {
    if (ch == u'/') ch = u'\\';
    // Skipping a separator at the start or after another one folds runs into one:
    // "HKEY_CURRENT_USER/Software//Other/" becomes "HKEY_CURRENT_USER\Software\Other" once the
    // trailing one is cut below.
    if (ch == u'\\' && (out.empty() || out.back() == u'\\')) continue;
    out.push_back(ch);
  }
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

using TSection = std::vector<std::pair<std::u16string, std::u16string>>;

// Reads one section of the store; false when the file or the section is missing.
bool ReadSection(const std::u16string &file, const std::u16string &section, TSection *values) {
  std::ifstream in(Utf16ToUtf8(file), std::ios::binary);
  if (!in) return false;
  std::string raw;
  bool inside = false, found = false;
  while (std::getline(in, raw)) {
    // The file is opened as binary and getline splits at the line feed, so a CRLF file leaves a
    // carriage return that would hide the closing bracket of a section line.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // Drops a UTF-8 byte order mark; left in place, it would keep a section or comment on the
    // first line from being recognised.
    if (raw.size() >= 3 && static_cast<unsigned char>(raw[0]) == 0xEF && static_cast<unsigned char>(raw[1]) == 0xBB &&
        static_cast<unsigned char>(raw[2]) == 0xBF)
      raw.erase(0, 3);
    std::u16string line = TrimW(Utf8ToUtf16(raw));
    if (line.empty() || line[0] == u';') continue;
    if (line.front() == u'[' && line.back() == u']') {
      // Only the name from the file is normalized here, so the caller must pass a section that has
      // been through NormalizeKeyName.
      inside = SameTextCI(NormalizeKeyName(line.substr(1, line.size() - 2)), section);
      // Stays true after the section ends, so a section without values still counts as an existing
      // key. A section that occurs twice adds the values of both parts in file order.
      found = found || inside;
      continue;
    }
    if (!inside) continue;
    auto eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    // With a null values pointer the call only tells whether the section exists. The split is at
    // the first equals sign, so a value may contain more of them.
    if (values) values->emplace_back(TrimW(line.substr(0, eq)), TrimW(line.substr(eq + 1)));
  }
  return found;
}

// Call it with gRegLock held: it reads gRegFile and takes no lock itself.
std::u16string RegistryFileLocked() {
  return gRegFile.empty() ? AppendPathW(GetDefaultMailDir(), u"registry.ini") : gRegFile;
}

}  // namespace

// ---- Version texts ---------------------------------------------------------

std::u16string ShortenFileVersion(const std::u16string &Version) {
  std::u16string v = Version;
  for (;;) {
    std::size_t dots = 0;
    for (char16_t ch : v) dots += ch == u'.';
    if (dots < 2) break;
    std::size_t last = v.rfind(u'.');
    std::u16string tail = v.substr(last + 1);
    // The component must read as the number 0 (a text that is no number reads as -1).
    bool zero = !tail.empty() && tail.size() <= 9;
    for (char16_t ch : tail) zero = zero && ch == u'0';
    if (!zero) break;
    v.erase(last);
  }
  return v;
}

std::u16string FindVersionValue(const char16_t *Block, const std::u16string &Key, std::size_t Size) {
  if (!Block || Key.empty() || Size < Key.size() + 1) return std::u16string();
  // The bound keeps one unit free behind the key, so the test for its closing zero stays inside
  // the block.
  for (std::size_t i = 0; i + Key.size() < Size; ++i) {
    if (std::char_traits<char16_t>::compare(Block + i, Key.data(), Key.size()) != 0) continue;
    std::size_t p = i + Key.size();
    if (Block[p] != 0) continue;
    ++p;
    // Skips at most one padding zero. A further zero at this place is the end of an empty value,
    // so the answer is then an empty text.
    if (p < Size && Block[p] == 0) ++p;
    std::size_t end = p;
    while (end < Size && Block[end] != 0) ++end;
    return std::u16string(Block + p, end - p);
  }
  return std::u16string();
}

void LoadVersionInfo() {
  // GetFileVersionText and GetInternalNameText call this while holding the same lock, so the lock
  // must let one thread enter it again.
  std::lock_guard<TPellamCriticalSection> guard(VersionLock());
  if (gVersionLoaded) return;
  gVersion.ProductName = u"Pellam";
  gVersion.ProductVersion = Ascii(PELLAM_VERSION_TEXT);
  // The added ".0" is removed again unless fewer than two dots remain: "7.4" becomes "7.4.0" and
  // then "7.4", while "7" stays "7.0".
  gVersion.FileVersion = ShortenFileVersion(Ascii(PELLAM_VERSION_TEXT) + u".0");
  gVersion.LegalCopyright = u"Copyright \u00A9 the Pellam developers";
  gVersion.InternalName = u"Pellam";
  gVersion.FileDescription = u"Pellam mail client";
  gVersion.AboutDescription = u"Pellam, a desktop mail client";
  gVersionLoaded = true;
}

void FinalizeVersionInfo() {
  std::lock_guard<TPellamCriticalSection> guard(VersionLock());
  // Cleared under the lock, so a thread inside GetFileVersionText finishes its copy before the
  // texts are emptied.
  gVersionLockAlive = false;
  gVersion = TVersionTexts();
  gVersionLoaded = false;
}

std::u16string GetVersionInfoItem(int Kind) {
  LoadVersionInfo();
  std::lock_guard<TPellamCriticalSection> guard(VersionLock());
  switch (Kind) {
    case 0: return gVersion.ProductName;
    case 1: return gVersion.ProductVersion;
    case 2: return gVersion.LegalCopyright;
    case 3: return gVersion.FileVersion;
    case 4: return gVersion.FileDescription;
    case 5: return gVersion.AboutDescription;
    default: return std::u16string();
  }
}

std::u16string GetProductName() { return GetVersionInfoItem(0); }
std::u16string GetLegalCopyright() { return GetVersionInfoItem(2); }

std::u16string GetFileVersionText() {
  if (!gVersionLockAlive) return std::u16string();
  std::lock_guard<TPellamCriticalSection> guard(VersionLock());
  // Asked again because FinalizeVersionInfo may have run while this thread waited for the lock.
  // Without the second test LoadVersionInfo would fill the dropped texts again.
  if (!gVersionLockAlive) return std::u16string();
  LoadVersionInfo();
  return gVersion.FileVersion;
}

std::u16string GetInternalNameText() {
  std::lock_guard<TPellamCriticalSection> guard(VersionLock());
  LoadVersionInfo();
  return gVersion.InternalName + gInternalNameSuffix;
}

std::u16string GetInternalName() { return GetInternalNameText(); }

void SetInternalNameSuffix(const std::u16string &Suffix) {
  std::lock_guard<TPellamCriticalSection> guard(VersionLock());
  gInternalNameSuffix = Suffix;
}

std::u16string GetProgramNameVersion() { return GetInternalNameText() + u" (v" + GetFileVersionText() + u")"; }

std::u16string GetProgramNameVersionAscii() {
  std::u16string s = GetProgramNameVersion();
  // Works on UTF-16 units, so a character stored as a surrogate pair becomes two underscores.
  for (char16_t &c : s)
    if (c > 127) c = u'_';
  return s;
}

int GetProgramBits() { return static_cast<int>(sizeof(void *) * 8); }

// ---- Operating system -------------------------------------------------------

void CaptureOsVersionInfo() { OsFacts(); }

int GetWindowsVersionKind() { return 0; }

std::u16string GetWindowsVersionText() {
  const TOsFacts &os = OsFacts();
  std::string text = !os.PrettyName.empty() ? os.PrettyName : os.Name;
  std::string kernel = os.SysName;
  // The blank goes in only between two parts that exist, here and on the next line, so a missing
  // name or release leaves no stray blank.
  if (!os.Release.empty()) kernel += (kernel.empty() ? "" : " ") + os.Release;
  if (!kernel.empty()) text += (text.empty() ? "" : " ") + kernel;
  return Utf8ToUtf16(text);
}

int GetWindowsEditionKind() { return 0; }
std::u16string GetWindowsEditionText() { return std::u16string(); }
int GetWindowsServicePackNumber() { return 0; }
std::u16string GetWindowsServicePackText() { return std::u16string(); }

std::u16string GetWindowsVersionDescription() {
  std::u16string s = GetWindowsVersionText();
  std::u16string edition = GetWindowsEditionText();
  if (!edition.empty()) s += u" " + edition;
  // The blank is added even though the service-pack text is empty here, so two blanks stand before
  // the architecture.
  s += u" " + GetWindowsServicePackText();
  return s + ArchitectureText(OsFacts().Machine);
}

std::u16string GetWindowsPlatformName() {
  const TOsFacts &os = OsFacts();
  if (!os.Name.empty()) return Utf8ToUtf16(os.Name);
  if (!os.SysName.empty()) return Utf8ToUtf16(os.SysName);
  return u"Linux";
}

// ---- Processor and process ---------------------------------------------------

bool CpuidAvailable() {
#ifdef PELLAM_HAVE_CPUID
  return __get_cpuid_max(0, nullptr) != 0;
#else
  return false;
#endif
}

std::uint32_t MaxExtendedCpuidLeaf() {
#ifdef PELLAM_HAVE_CPUID
  if (!CpuidAvailable()) return 0;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // This leaf returns the highest extended leaf in EAX, which CpuidExtendedFeatures compares with
  // the one it needs.
  __cpuid(0x80000000u, a, b, c, d);
  return a;
#else
  return 0;
#endif
}

std::uint32_t CpuidExtendedFeatures() {
#ifdef PELLAM_HAVE_CPUID
  // A leaf the processor does not have returns no meaningful bits, so the answer is 0 and CpuHasNx
  // reads as false.
  if (MaxExtendedCpuidLeaf() < 0x80000001u) return 0;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0x80000001u, a, b, c, d);
  return d;
#else
  return 0;
#endif
}

bool CpuHasNx() { return CpuidAvailable() && (CpuidExtendedFeatures() & (1u << 20)) != 0; }

bool CpuidHasTsc() {
#ifdef PELLAM_HAVE_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!CpuidAvailable() || !__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d & (1u << 4)) != 0;
#else
  return false;
#endif
}

bool CpuHasTsc() { return CpuidHasTsc(); }

std::uint64_t ReadTimeStampCounter() {
#ifdef PELLAM_HAVE_CPUID
  if (CpuidHasTsc()) return __rdtsc();
#endif
  // Nanoseconds, not processor ticks: compare readings only with others from the same run, and do
  // not assume a unit.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::uint32_t GetProcessSessionId() { return 0; }

// ---- Registry store ------------------------------------------------------------

void SetRegistryStoreFile(const std::u16string &FileName) {
  std::lock_guard<std::mutex> guard(gRegLock);
  gRegFile = FileName;
}

std::u16string GetRegistryStoreFile() {
  std::lock_guard<std::mutex> guard(gRegLock);
  return RegistryFileLocked();
}

HKEY OpenRegKey(HKEY Root, const std::u16string &SubKey, std::uint32_t /*Access*/) {
  std::u16string root = RootName(Root);
  if (root.empty()) return INVALID_REG_KEY;
  // An empty sub key leaves a trailing separator that normalizing removes, so the section is then
  // the root's name alone.
  std::u16string section = NormalizeKeyName(root + u"\\" + SubKey);
  std::lock_guard<std::mutex> guard(gRegLock);
  // A key exists exactly when its section is in the file, so a missing file makes every open fail.
  if (!ReadSection(RegistryFileLocked(), section, nullptr)) return INVALID_REG_KEY;
  HKEY handle = gNextHandle++;
  gOpenKeys[handle] = section;
  return handle;
}

HKEY OpenRegKeyRead(HKEY Root, const std::u16string &SubKey) { return OpenRegKey(Root, SubKey, KEY_QUERY_VALUE); }

void CloseRegKey(HKEY Key) {
  std::lock_guard<std::mutex> guard(gRegLock);
  gOpenKeys.erase(Key);
}

std::u16string ReadRegStrValue(HKEY Key, const std::u16string &Name) {
  if (Key == INVALID_REG_KEY) return std::u16string();
  std::lock_guard<std::mutex> guard(gRegLock);
  auto it = gOpenKeys.find(Key);
  if (it == gOpenKeys.end()) return std::u16string();
  TSection values;
  // The file is read afresh, so changes to it show through a handle that is already open. After
  // SetRegistryStoreFile the same handle looks in the new file.
  if (!ReadSection(RegistryFileLocked(), it->second, &values)) return std::u16string();
  // The first match wins when a name occurs more than once.
  for (const auto &[name, value] : values)
    if (SameTextCI(name, Name)) return value;
  return std::u16string();
}

std::u16string ReadRegStr(HKEY Root, const std::u16string &SubKey, const std::u16string &Name) {
  HKEY key = OpenRegKeyRead(Root, SubKey);
  if (key == INVALID_REG_KEY) return std::u16string();
  std::u16string value = ReadRegStrValue(key, Name);
  CloseRegKey(key);
  return value;
}

bool ReadRegistryString(HKEY Root, const std::u16string &Key, const std::u16string &Name, std::u16string &Value) {
  // Value is overwritten even when the answer is false, and a value that exists but is empty
  // counts as missing.
  Value = ReadRegStr(Root, Key, Name);
  return !Value.empty();
}

std::u16string ReadRegistryStringDef(HKEY Root, const std::u16string &Key, const std::u16string &Name,
                                     const std::u16string &Default) {
  std::u16string value;
  try {
    if (ReadRegistryString(Root, Key, Name, value)) return value;
  } catch (...) {
    // An unreadable store answers the default, as a missing value does.
  }
  return Default;
}

// ---- Display ---------------------------------------------------------------------

int ScreenPixelsPerInchY() { return 96; }
bool InitCommonControlsExDyn(std::uint32_t) { return false; }
void InitCommonControlsClasses(std::uint32_t) {}

namespace {
// The unit starts: the version lock comes into being before any thread asks.
struct TVersionUnitInit {
  // Static objects of one source file are built in the order they stand. Placed above gOs, this
  // constructor would fill the facts before gOs itself was built, and the once flag would keep
  // them from being read again.
  TVersionUnitInit() {
    VersionLock();
    gVersionLockAlive = true;
    CaptureOsVersionInfo();
  }
} gVersionUnitInit;
}  // namespace
