/*
 * Works on UTF-16 paths over POSIX calls: text helpers accept both "/" and "\" as separators, and
 * names become UTF-8 just before they reach the system. One group splits, joins, numbers and
 * checks names; another picks the settings, mail, user and temporary folders; a third reads,
 * moves, backs up and replaces files. DecideWorkDir stores one choice that the mail and settings
 * getters return, so it has to run before a query that should see it. Cached folders, the
 * temporary folder, that choice and the fault hook are process-wide, each guarded by its own lock.
 */
#include "foundation/files_paths.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <unicode/ustring.h>

#include "foundation/charsets.h"
#include "foundation/locks.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

bool IsSep(char16_t c) { return c == u'/' || c == u'\\'; }

// The index is tested before it is decremented, so the unsigned counter never wraps inside the
// body and an empty text gives npos.
std::size_t LastSep(const std::u16string &s) {
  for (std::size_t i = s.size(); i-- > 0;)
    if (IsSep(s[i])) return i;
  return std::u16string::npos;
}

std::string Os(const std::u16string &path) { return Utf16ToUtf8(path); }

// File names and extensions compare the same whatever the user's language:
// the language-neutral full upper case, not UpperCaseW (which follows the
// user's locale and turns "i" into a dotted capital under Turkish).
std::u16string UpperCase(const std::u16string &s) {
  if (s.empty()) return s;
  // Full upper-casing can lengthen a text ("ß" becomes "SS"), hence the 16 spare units.
  std::u16string out(s.size() + 16, u'\0');
  // Two rounds are enough: on overflow ICU reports the length it needs in n, and the second round
  // has a buffer of exactly that size.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToUpper(reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()),
                             reinterpret_cast<const UChar *>(s.data()), static_cast<int32_t>(s.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    // A result that fills the buffer exactly raises only a "not terminated" warning, which
    // U_FAILURE does not count. A real error gives the text back unchanged.
    if (U_FAILURE(status)) return s;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return s;
}

// A path that ends in a separator has an empty file name; a path without one is all file name.
std::u16string FileNamePart(const std::u16string &path) {
  std::size_t sep = LastSep(path);
  return sep == std::u16string::npos ? path : path.substr(sep + 1);
}

// The separator stays on the folder, so DirPart + FileNamePart gives back the path.
std::u16string DirPart(const std::u16string &path) {
  std::size_t sep = LastSep(path);
  return sep == std::u16string::npos ? std::u16string() : path.substr(0, sep + 1);
}

bool StatPath(const std::u16string &path, struct stat &st) { return stat(Os(path).c_str(), &st) == 0; }

// lstat does not follow links, so a link whose target is gone still counts as existing. StatPath,
// in contrast, follows links and fails there.
bool PathExists(const std::u16string &path) {
  struct stat st {};
  return lstat(Os(path).c_str(), &st) == 0;
}

// U+0001 stands on both sides of each name, so a search for a name with its delimiters hits whole
// entries only: "COM" is not found inside "COM1".
const char16_t kReservedNames[] =
    u"\u0001CON\u0001LPT\u0001PRN\u0001NUL\u0001CLOCK$\u0001AUX\u0001CONIN$\u0001CONOUT$"
    u"\u0001COM1\u0001COM2\u0001COM3\u0001COM4\u0001COM5\u0001COM6\u0001COM7\u0001COM8\u0001COM9"
    u"\u0001LPT1\u0001LPT2\u0001LPT3\u0001LPT4\u0001LPT5\u0001LPT6\u0001LPT7\u0001LPT8\u0001LPT9\u0001";

// Looks at the last path part up to its first dot, in upper case, so "dir/com1.tar.gz" is tested
// as "COM1" and counts as reserved.
bool IsReservedDeviceName(const std::u16string &path) {
  std::u16string name = UpperCase(FileNamePart(path));
  name = name.substr(0, name.find(u'.'));
  // A name that holds the delimiter itself could match across two table entries, so it is ruled
  // out before the search.
  if (name.empty() || name.find(u'\u0001') != std::u16string::npos) return false;
  return std::u16string(kReservedNames).find(u"\u0001" + name + u"\u0001") != std::u16string::npos;
}

// '?' matches any one character (never the end sentinel); false past the end of the text.
bool SegmentAt(const std::u16string &text, std::size_t pos, const std::u16string &seg) {
  if (pos + seg.size() > text.size()) return false;
  for (std::size_t i = 0; i < seg.size(); ++i) {
    char16_t m = seg[i], t = text[pos + i];
    // The expression is true on a mismatch: "?" fails only against the zero sentinel, other units
    // fail when they differ.
    if (m == u'?' ? t == 0 : m != t) return false;
  }
  return true;
}

// Gives the leftmost match. An empty segment matches at 0, even in an empty text.
std::size_t FindSegment(const std::u16string &text, const std::u16string &seg) {
  for (std::size_t pos = 0; pos + seg.size() <= text.size(); ++pos)
    if (SegmentAt(text, pos, seg)) return pos;
  return std::u16string::npos;
}

// ---- Cached folders -------------------------------------------------------

std::mutex gFolderLock;
// Guarded by gFolderLock; an empty value means "not found yet" and makes CachedFolder compute it
// again.
std::u16string gAppData, gDesktop, gProfile, gCommon;

// A variable that is set but empty is treated like one that is not set.
std::u16string EnvW(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? Utf8ToUtf16(v) : std::u16string();
}

// HOME has priority over the password database, so a user can redirect the home folder through the
// environment.
std::u16string HomeDir() {
  std::u16string home = EnvW("HOME");
  if (!home.empty()) return home;
  struct passwd pw {}, *result = nullptr;
  char buffer[4096];
  // getpwuid_r returns 0 even when the user has no entry and then leaves result null, so both have
  // to be tested.
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
    return Utf8ToUtf16(result->pw_dir);
  return std::u16string();
}

std::u16string ConfigHome() {
  std::u16string config = EnvW("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and ~/.config is used in its place.
  if (!config.empty() && config[0] == u'/') return config;
  std::u16string home = HomeDir();
  return home.empty() ? std::u16string() : AppendPathW(home, u".config");
}

// XDG_DESKTOP_DIR from the environment, else from user-dirs.dirs, else ~/Desktop.
std::u16string DesktopCandidate() {
  std::u16string env = EnvW("XDG_DESKTOP_DIR");
  if (!env.empty()) return env;
  std::u16string home = HomeDir();
  std::u16string config = ConfigHome();
  if (!config.empty()) {
    std::ifstream in(Os(AppendPathW(config, u"user-dirs.dirs")));
    std::string line;
    while (in && std::getline(in, line)) {
      std::size_t b = line.find_first_not_of(" \t");
      // 16 is the length of "XDG_DESKTOP_DIR=". Leading blanks are skipped, and comment lines fail
      // the comparison.
      if (b == std::string::npos || line.compare(b, 16, "XDG_DESKTOP_DIR=") != 0) continue;
      std::string value = line.substr(b + 16);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      std::u16string v = Utf8ToUtf16(value);
      // "$HOME" is five units long: with home "/home/u" the value "$HOME/Desk" becomes
      // "/home/u/Desk". No other variable is expanded here.
      if (v.compare(0, 5, u"$HOME") == 0) v = home + v.substr(5);
      // The first absolute value wins; a relative one is passed over and the search goes on with
      // the following lines.
      if (!v.empty() && v[0] == u'/') return v;
    }
  }
  return home.empty() ? std::u16string() : AppendPathW(home, u"Desktop");
}

// Takes only the first entry of the colon-separated list, "/a" from "/a:/b", and falls back to
// /etc/xdg when that entry is empty or relative.
std::u16string CommonCandidate() {
  std::u16string dirs = EnvW("XDG_CONFIG_DIRS");
  std::u16string first = dirs.substr(0, dirs.find(u':'));
  return !first.empty() && first[0] == u'/' ? first : u"/etc/xdg";
}

// The folder is computed with the lock released, so slow disk access does not hold up other
// callers. Two threads may therefore compute the same folder at once, and the later one simply
// stores its result over the first.
std::u16string CachedFolder(std::u16string &cache, std::u16string (*compute)()) {
  {
    std::lock_guard<std::mutex> guard(gFolderLock);
    if (!cache.empty()) return cache;
  }
  std::u16string value = ExistingDirOrEmpty(AddBackslash(compute()));
  std::lock_guard<std::mutex> guard(gFolderLock);
  // A missing folder is not remembered, so one created later is found by the next call.
  if (!value.empty()) cache = value;
  return value;
}

// ---- Temporary folder -------------------------------------------------------

std::mutex gTempLock;
// Both values are guarded by gTempLock and change together, so gTempDir can be checked against the
// base it was made for.
std::u16string gTempDir;
std::string gTempBase;  // the system folder gTempDir was made in

std::u16string ComputeTempDir(const std::string &base) {
  std::string fixed = GetPrivateTempDir();
  if (!fixed.empty()) return Utf8ToUtf16(fixed);
  // The usual folder is missing, foreign or open to others: a fresh one of our own.
  std::string tmpl = base + (base == "/" ? "" : "/") + "pellam-" + std::to_string(geteuid()) + "-XXXXXX";
  // mkdtemp writes the chosen characters over the X's, so it needs a writable, zero-terminated
  // copy. The new folder gets mode 0700.
  std::vector<char> buffer(tmpl.begin(), tmpl.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) return Utf8ToUtf16(std::string(buffer.data()) + "/");
  return std::u16string();
}

// ---- Renames ------------------------------------------------------------------

// Renames without replacing an existing target; errno EEXIST when there is one.
bool RenameNoReplace(const std::string &from, const std::string &to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS say that the no-replace flag is not supported here and lead to the hard-link
  // route. Other errors, EEXIST among them, are final and stay in errno for the caller.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename atomically without replacing: a hard link refuses an existing target.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // The old name goes only after the new one exists, so the file has at least one name at each
  // moment.
  unlink(from.c_str());
  return true;
}

// Writes all n bytes or returns false with the data partly written. The path does not affect the
// write; it only tells the fault hook which file is meant.
bool WriteAll(int fd, const char *p, std::size_t n, const std::u16string &path) {
  if (const int e = InjectedFileFault(TFileFault::Write, path)) {
    errno = e;
    return false;
  }
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    // A signal before the first byte was written is no error, and the same range is tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    // write may take fewer bytes than asked: after 1000 of 65536, the loop goes on with the
    // remaining 64536.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// A new file beside target with an unpredictable name; its descriptor, -1 on failure.
int CreateSiblingTemp(const std::string &target, std::string &tempName) {
  // The temporary file lies in the target's own folder so that the final rename stays within one
  // file system; across two it would fail with EXDEV.
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1);
  std::string tmpl = dir + ".pellam-XXXXXX.tmp";
  std::vector<char> buffer(tmpl.begin(), tmpl.end());
  buffer.push_back('\0');
  // 4 is the length of ".tmp", the part after the X's that mkostemps must leave alone. The file is
  // created exclusively with mode 0600.
  int fd = mkostemps(buffer.data(), 4, O_CLOEXEC);
  if (fd >= 0) tempName = buffer.data();
  return fd;
}

// Stands in for a rename between file systems. The data goes to a temporary file beside the
// target, which takes the target's name only when complete, and the source is removed last.
bool CopyAcross(const std::string &from, const std::string &to, bool replace) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the file type can be
  // checked only once the descriptor is there.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    errno = EINVAL;
    return false;
  }
  std::string temp;
  int out = CreateSiblingTemp(to, temp);
  if (out < 0) {
    close(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(n), Utf8ToUtf16(to))) {
      ok = false;
      break;
    }
  }
  // The mode is copied to the new file, and the data is forced to disk before the rename, so that
  // a crash cannot leave the target's name on contents that were never written.
  ok = ok && fchmod(out, st.st_mode & 07777) == 0 && fsync(out) == 0;
  close(in);
  // close stands first in the expression so that it also runs when ok is already false; its own
  // failure counts as a failed write.
  ok = close(out) == 0 && ok;
  // Without replace, a target that appeared during the copy is still refused, with EEXIST.
  if (ok) ok = replace ? rename(temp.c_str(), to.c_str()) == 0 : RenameNoReplace(temp, to);
  if (!ok) {
    // unlink may change errno, and the caller needs the error of the step that failed.
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  // Reached only with the complete copy under its final name; each earlier failure leaves the
  // source in place.
  unlink(from.c_str());
  return true;
}

// The folder-creation lock lives to the end of the process, so that a late
// caller never meets a freed lock; the step keeps its place in the closing order.
void FinalizeCreateDir() {}
TStartupRegistration gFinalizeCreateDir(FinalizeCreateDir, slmShutdown, 19980, u"FinalizeCreateDir");

}  // namespace

// ---- Names and paths ------------------------------------------------------------

void SplitFileNameW(const std::u16string &Path, std::u16string &Dir, std::u16string &Name, std::u16string &Ext) {
  // Dir + Name + Ext gives back Path: "a/b.tar.gz" splits into "a/", "b.tar" and ".gz". For
  // ".profile" the name is empty and the whole text is the extension, unlike in SplitExtensionW.
  std::size_t sep = LastSep(Path);
  std::size_t nameStart = sep == std::u16string::npos ? 0 : sep + 1;
  Dir = Path.substr(0, nameStart);
  std::size_t dot = Path.rfind(u'.');
  // A dot before the last separator belongs to a folder: "a.d/file" has no extension.
  if (dot == std::u16string::npos || dot < nameStart) {
    Name = Path.substr(nameStart);
    Ext.clear();
  } else {
    Name = Path.substr(nameStart, dot - nameStart);
    Ext = Path.substr(dot);
  }
}

// Ext may come with or without its dot: "a.txt" with "bak" or ".bak" gives "a.bak". An empty Ext,
// or a lone ".", removes the extension together with its dot.
std::u16string SetFileExtension(const std::u16string &Name, const std::u16string &Ext) {
  std::u16string ext = !Ext.empty() && Ext[0] == u'.' ? Ext.substr(1) : Ext;
  std::size_t dot = Name.rfind(u'.');
  std::u16string base = dot == std::u16string::npos ? Name : Name.substr(0, dot);
  return ext.empty() ? base : base + u"." + ext;
}

// Cuts at the last dot even when the name begins with it, so ".profile" gives an empty stem;
// ExtractFileNameNoExt keeps such a name whole.
std::u16string ExtractFileStemW(const std::u16string &Path) {
  std::u16string name = FileNamePart(Path);
  return name.substr(0, name.rfind(u'.'));
}

std::u16string ExtractFileNameNoExt(const std::u16string &Path) {
  std::u16string name = FileNamePart(Path);
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  return name;
}

// ExtPos is the dot's index plus one: for "a.txt" it is 2, and callers get ".txt" from ExtPos - 1.
// Without an extension it is Path.size() + 1, which is why they test ExtPos <= size first.
std::u16string SplitExtensionW(const std::u16string &Path, std::size_t &ExtPos) {
  std::size_t sep = LastSep(Path);
  std::size_t nameStart = sep == std::u16string::npos ? 0 : sep + 1;
  std::size_t dot = Path.rfind(u'.');
  // "<=" rather than "<" makes a name such as ".profile" count as having no extension.
  if (dot == std::u16string::npos || dot <= nameStart) {
    ExtPos = Path.size() + 1;
    return Path;
  }
  ExtPos = dot + 1;
  return Path.substr(0, dot);
}

std::u16string StripExtensionW(const std::u16string &Path) {
  std::size_t pos = 0;
  return SplitExtensionW(Path, pos);
}

// The result keeps its dot: "photo.jpg" gives ".JPG", and a path without an extension gives an
// empty text.
std::u16string GetFileExtUpper(const std::u16string &Path) {
  std::u16string dir, name, ext;
  SplitFileNameW(Path, dir, name, ext);
  return UpperCase(ext);
}

// Only the path's extension is upper-cased, so the entries of Exts must be in upper case and begin
// with the dot.
bool FileExtInList(const std::u16string &Path, const std::vector<std::u16string> &Exts) {
  std::u16string ext = GetFileExtUpper(Path);
  for (const auto &e : Exts)
    if (e == ext) return true;
  return false;
}

// Expects the form that GetFileExtUpper returns, upper case with the dot; ".jpg" or "JPG" would
// not match.
bool IsPictureFileExt(const std::u16string &ExtUpper, bool WithHtml, bool WithOther) {
  for (const char16_t *e : {u".JPG", u".JPEG", u".PNG", u".GIF"})
    if (ExtUpper == e) return true;
  if (WithOther)
    for (const char16_t *e : {u".BMP", u".ICO", u".WMF", u".EMF"})
      if (ExtUpper == e) return true;
  if (WithHtml && (ExtUpper == u".HTM" || ExtUpper == u".HTML")) return true;
  return false;
}

// Joins with exactly one separator between the two when Dir ends in at most one: "a/" and "/b"
// give "a/b". With an empty Dir the name comes back untouched, leading separators included.
std::u16string AppendPathW(const std::u16string &Dir, const std::u16string &Name) {
  if (Dir.empty()) return Name;
  std::u16string out = Dir;
  std::size_t start = 0;
  while (start < Name.size() && IsSep(Name[start])) ++start;
  if (!IsSep(out.back())) out.push_back(u'/');
  out.append(Name, start, std::u16string::npos);
  return out;
}

// The separator added is "/", but an existing "\" is accepted. An empty Dir stays empty; adding a
// slash would turn "no folder" into the root.
std::u16string AddBackslash(const std::u16string &Dir) {
  if (Dir.empty() || IsSep(Dir.back())) return Dir;
  return Dir + u"/";
}

// Removes at most one separator: "a//" gives "a/", and the root "/" gives an empty text.
std::u16string RemoveBackslash(const std::u16string &Dir) {
  if (!Dir.empty() && IsSep(Dir.back())) return Dir.substr(0, Dir.size() - 1);
  return Dir;
}

std::u16string NormalizeDirSlash(const std::u16string &Dir) {
  // An empty or blank text is returned as it is, because the code below would make the root "/" of
  // it.
  if (Dir.find_first_not_of(u' ') == std::u16string::npos) return Dir;
  std::size_t end = Dir.size();
  while (end > 0 && (Dir[end - 1] == u' ' || IsSep(Dir[end - 1]))) --end;
  return Dir.substr(0, end) + u"/";
}

// Rel is taken as relative even when it begins with separators: "/home/u" and "/etc" give
// "/home/u/etc". Steps such as ".." are left in the text.
std::u16string CombinePath(const std::u16string &Dir, const std::u16string &Rel) {
  std::size_t start = 0;
  while (start < Rel.size() && (Rel[start] == u' ' || IsSep(Rel[start]))) ++start;
  return NormalizeDirSlash(Dir) + Rel.substr(start);
}

// "a.txt" with N = 2 gives "a(2).txt" in Dir. The result is text only; whether such a file exists
// is not checked.
std::u16string NumberedFileName(const std::u16string &Dir, const std::u16string &FileName, int N) {
  std::size_t extPos = 0;
  std::u16string stem = SplitExtensionW(FileName, extPos);
  // extPos - 1 is the index of the dot, so the extension is carried over with it.
  std::u16string ext = extPos <= FileName.size() ? FileName.substr(extPos - 1) : std::u16string();
  return AppendPathW(Dir, stem + u"(" + Utf8ToUtf16(std::to_string(N)) + u")" + ext);
}

// Offset acts as a switch: for "a.txt" and "x", 0 or less gives "ax.txt" and a positive value
// gives "a.xtxt". A name without an extension gets the text as one: "a" becomes "a.x".
std::u16string InsertIntoFileName(const std::u16string &Name, const std::u16string &Text, int Offset) {
  std::size_t dot = Name.rfind(u'.');
  std::size_t sep = LastSep(Name);
  if (dot != std::u16string::npos && (sep == std::u16string::npos || dot > sep)) {
    std::size_t at = dot + (Offset > 0 ? 1 : 0);
    return Name.substr(0, at) + Text + Name.substr(at);
  }
  return Name + u"." + Text;
}

std::u16string InsertBeforeExtension(const std::u16string &Name, const std::u16string &Text) {
  std::size_t sep = LastSep(Name);
  std::size_t nameStart = sep == std::u16string::npos ? 0 : sep + 1;
  std::size_t dot = std::u16string::npos;
  // A dot at the very end starts no extension and is passed over: "a.txt." with "x" gives
  // "ax.txt.", while "a." has nothing to insert before and gives "a.x".
  for (std::size_t i = Name.size(); i-- > nameStart;)
    if (Name[i] == u'.' && i + 1 < Name.size()) {
      dot = i;
      break;
    }
  if (dot == std::u16string::npos) return Name + Text;
  while (dot > nameStart && Name[dot - 1] == u'.') --dot;
  // The dot has been moved back to the first of a run, so the text goes before all of them:
  // "a..txt" with "x" gives "ax..txt".
  return Name.substr(0, dot) + Text + Name.substr(dot);
}

// Recognises Windows forms in the text alone: "C:\x" gives "C:", and "//srv/pub/x" gives
// "//srv/pub". Ordinary POSIX paths have no drive and give an empty text.
std::u16string ExtractFileDriveW(const std::u16string &Path) {
  if (Path.size() >= 2 && Path[1] == u':' &&
      ((Path[0] >= u'A' && Path[0] <= u'Z') || (Path[0] >= u'a' && Path[0] <= u'z')))
    return Path.substr(0, 2);
  if (Path.size() >= 2 && IsSep(Path[0]) && IsSep(Path[1])) {
    std::size_t server = Path.find_first_of(u"/\\", 2);
    // A server without a share, or an empty server name, is not a complete share prefix.
    if (server == std::u16string::npos || server == 2) return std::u16string();
    std::size_t share = Path.find_first_of(u"/\\", server + 1);
    return Path.substr(0, share);
  }
  return std::u16string();
}

// A drive or share gives its own root, "C:\x" to "C:/". Other paths are made absolute first and so
// end up at "/", as does an empty path.
std::u16string ExtractRootPathW(const std::u16string &Path) {
  std::u16string drive = ExtractFileDriveW(Path);
  if (!drive.empty()) return drive + u"/";
  std::u16string full = ExpandFileNameW(Path);
  std::size_t sep = full.find(u'/');
  if (sep == std::u16string::npos) return full + u"/";
  return full.substr(0, sep + 1);
}

// Filter is a list of "description|pattern|" pairs and Index counts the pairs from 0. In
// "Text|*.txt|All|*.*|", index 0 gives "txt" and index 1 gives an empty text, as "*" is no
// extension.
std::u16string FilterIndexToExt(const std::u16string &Filter, int Index) {
  if (Index < 0) return std::u16string();
  std::vector<std::u16string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = Filter.find(u'|', start);
    if (bar == std::u16string::npos) break;  // an unclosed last field does not count
    fields.push_back(Filter.substr(start, bar - start));
    start = bar + 1;
  }
  // Patterns are the odd fields: pair 0 has field 1, pair 1 has field 3.
  std::size_t patternField = static_cast<std::size_t>(Index) * 2 + 1;
  if (patternField >= fields.size()) return std::u16string();
  const std::u16string &pattern = fields[patternField];
  std::size_t star = pattern.find(u"*.");
  if (star != std::u16string::npos) {
    std::u16string ext = pattern.substr(star + 2);
    // Of several patterns the first counts: "*.htm;*.html" gives "htm".
    ext = ext.substr(0, ext.find_first_of(u",;"));
    return ext == u"*" ? std::u16string() : ext;
  }
  std::u16string dir, name, ext;
  SplitFileNameW(pattern, dir, name, ext);
  return ext.empty() ? ext : ext.substr(1);
}

// Returns the program path ready for another extension: "/opt/p/prog64" gives "/opt/p/prog.", so
// that builds ending in 32 or 64 share one stem.
std::u16string GetExePathStem() {
  std::u16string path = Utf8ToUtf16(GetProgramFileName());
  std::size_t sep = LastSep(path);
  std::size_t dot = path.rfind(u'.');
  std::u16string stem;
  if (dot == std::u16string::npos || (sep != std::u16string::npos && dot < sep)) stem = path;
  else stem = path.substr(0, dot);
  std::size_t nameStart = sep == std::u16string::npos ? 0 : sep + 1;
  // At least two units must belong to the file name itself, so that digits at the end of a folder
  // name are not cut.
  if (stem.size() >= nameStart + 2) {
    std::u16string tail = stem.substr(stem.size() - 2);
    if (tail == u"32" || tail == u"64") stem.resize(stem.size() - 2);
  }
  return stem + u".";
}

// Replaces %NAME% by the environment variable's value. Names that are not set stay as they stand,
// as does a "%" without a partner, while a variable set to an empty value disappears.
std::u16string ExpandEnvStrings(const std::u16string &Path) {
  if (Path.find(u'%') == std::u16string::npos) return Path;
  std::u16string out;
  std::size_t i = 0;
  while (i < Path.size()) {
    std::size_t open = Path.find(u'%', i);
    if (open == std::u16string::npos) break;
    std::size_t close = Path.find(u'%', open + 1);
    if (close == std::u16string::npos) break;
    out += Path.substr(i, open - i);
    std::u16string name = Path.substr(open + 1, close - open - 1);
    const char *value = name.empty() ? nullptr : std::getenv(Utf16ToUtf8(name).c_str());
    if (value) {
      out += Utf8ToUtf16(value);
      i = close + 1;
    } else {
      // The closing "%" may open the next name. In "100%a%HOME%", with "a" not set, "100%a" is
      // copied and the second "%" then starts "%HOME%".
      out += Path.substr(open, close - open);  // keep "%NAME" and look again from the closing "%"
      i = close;
    }
  }
  return out + Path.substr(i);
}

// Resolves links and ".." on the disk, so the path has to exist; otherwise the result is empty.
// realpath allocates the text itself when given null, and it must be released with free.
std::string CanonicalPath(const std::u16string &Path) {
  char *r = ::realpath(Os(Path).c_str(), nullptr);
  if (!r) return {};
  std::string out(r);
  std::free(r);
  return out;
}

// Compares text only, so both arguments should come from CanonicalPath. Root itself does not count
// as inside, and an empty Root contains nothing.
bool IsPathInside(const std::string &Path, const std::string &Root) {
  if (Root.empty() || Path.size() <= Root.size()) return false;
  if (Path.compare(0, Root.size(), Root) != 0) return false;
  // The match must end at a folder boundary, or "/a/bc" would count as inside "/a/b". A Root such
  // as "/" brings its own boundary.
  return Root.back() == '/' || Path[Root.size()] == '/';
}

// Works on the text, apart from reading the working directory for a relative path: nothing has to
// exist and links are not followed. "/a/./b/../c/" gives "/a/c/".
std::u16string ExpandFileNameW(const std::u16string &Path) {
  if (Path.empty()) return Path;
  std::u16string p = Path;
  for (char16_t &ch : p)
    if (ch == u'\\') ch = u'/';
  if (p[0] != u'/') p = AddBackslash(ReadCurrentDir()) + p;
  bool trailing = p.back() == u'/';
  std::vector<std::u16string> parts;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t slash = p.find(u'/', i);
    if (slash == std::u16string::npos) slash = p.size();
    std::u16string part = p.substr(i, slash - i);
    if (part == u"..") {
      // ".." at the root has nothing to remove and is dropped, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  std::u16string out;
  for (const auto &part : parts) out += u"/" + part;
  // When all parts are gone, as in "/a/..", the root remains. Otherwise a final slash appears only
  // if the input had one.
  if (out.empty() || trailing) out += u"/";
  return out;
}

// ---- File names ------------------------------------------------------------------

bool IsFileNameChar(char16_t Ch) {
  // Refuses control characters, DEL and the characters Windows reserves, which is stricter than
  // POSIX, where just "/" and the zero byte are forbidden.
  if (Ch < 32 || Ch == 127) return false;
  switch (Ch) {
    case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
      return false;
    default:
      return true;
  }
}

// Mode 0 refuses a dot at either end, mode 1 refuses only "." and "..", and other values check the
// characters alone.
bool IsValidFileName(const std::u16string &Name, int Mode) {
  if (Name.empty()) return false;
  for (char16_t ch : Name)
    if (!IsFileNameChar(ch)) return false;
  if (Mode == 0 && (Name.front() == u'.' || Name.back() == u'.')) return false;
  if (Mode == 1 && (Name == u"." || Name == u"..")) return false;
  return true;
}

bool IsUsableFileName(const std::u16string &Path) {
  if (IsReservedDeviceName(Path)) return false;
  struct stat st {};
  // stat, not open: a pipe would block an open, and a device must not be touched.
  if (!StatPath(ExpandFileNameW(Path), st)) return true;
  // An existing pipe, socket or device makes the name unusable; a name that cannot be examined was
  // accepted above.
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

bool IsReservedFileName(const std::u16string &Path) { return !IsUsableFileName(Path); }

// "New" does not require that the file is absent: a name that belongs to a regular file or a
// folder passes.
bool IsValidNewFileName(const std::u16string &Name, int Mode) {
  return IsValidFileName(Name, Mode) && !IsReservedFileName(Name);
}

// Replaces one unit by one, so the length stays the same. Ch is not checked and should itself be a
// permitted character.
bool ReplaceBadFileNameChars(std::u16string &S, char16_t Ch) {
  bool any = false;
  for (char16_t &c : S)
    if (!IsFileNameChar(c)) {
      c = Ch;
      any = true;
    }
  return any;
}

bool SanitizeFileName(const std::u16string &S, std::u16string &R) {
  R = S;
  // The length test keeps a single quote mark from serving as both ends; it becomes "_" below. The
  // return value reports replaced characters, not removed quotes.
  if (R.size() > 1 && R.front() == u'"' && R.back() == u'"') R = R.substr(1, R.size() - 2);
  return ReplaceBadFileNameChars(R, u'_');
}

// The folder part is dropped before the cleaning, so separators are cut off and not turned into
// "_": "../x:y" gives "x_y". A path that ends in a separator gives an empty name.
std::u16string ExtractSafeFileName(const std::u16string &Path) {
  std::u16string name;
  SanitizeFileName(FileNamePart(Path), name);
  // "." and ".." would name the target folder or its parent.
  if (name == u"." || name == u"..") name.back() = u'_';
  return name;
}

// The result is not empty, unlike that of ExtractSafeFileName: "con.txt" becomes "#con.txt", "a."
// becomes "a_", and a missing name becomes FILE.DAT.
std::u16string MakeSafeFileName(const std::u16string &Path) {
  std::u16string name = FileNamePart(Path);
  if (name.empty()) return u"FILE.DAT";
  ReplaceBadFileNameChars(name, u'_');
  if (IsReservedDeviceName(name)) name = u"#" + name;
  if (name.back() == u'.') name.back() = u'_';
  return name;
}

// Finds the real spelling of a name on a case-sensitive file system. A literal name that exists is
// returned at once; otherwise the folder is searched without regard to case, which also lets the
// name be a mask.
std::u16string FindExactFileName(const std::u16string &Path) {
  std::u16string path = TrimW(Path);
  if (path.empty()) return std::u16string();
  std::u16string name = FileNamePart(path);
  std::u16string dir = DirPart(path);
  if (name.empty()) return std::u16string();
  if (name.find_first_of(u"*?") == std::u16string::npos && PathExists(path)) return path;
  DIR *d = opendir(dir.empty() ? "." : Os(dir).c_str());
  if (!d) return std::u16string();
  std::u16string found;
  while (struct dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::u16string entry = Utf8ToUtf16(e->d_name);
    // The first match wins, in the order readdir delivers, which is not sorted. With several
    // matching files the choice is therefore not fixed.
    if (MatchesMaskW(entry, name)) {
      found = dir + entry;
      break;
    }
  }
  closedir(d);
  return found;
}

// When nothing is found the argument comes back as given, without the trimming FindExactFileName
// does.
std::u16string GetExactFileName(const std::u16string &Path) {
  std::u16string found = FindExactFileName(Path);
  return found.empty() ? Path : found;
}

// ---- Masks -------------------------------------------------------------------------

bool MatchesMaskExW(const std::u16string &Text, const std::u16string &Mask, unsigned Flags) {
  // Consumes the mask piece by piece between the stars. "report.txt" matches "R*.T?T": the first
  // piece must stand at the start, ".T?T" is then sought in the rest, and the sentinel after it
  // demands the end of the text.
  std::u16string text = Flags & MASK_CASE_SENSITIVE ? Text : UpperCase(Text);
  std::u16string mask = Flags & MASK_CASE_SENSITIVE ? Mask : UpperCase(Mask);
  if (!(Flags & MASK_ANYWHERE)) {
    // Sentinels tie the first part of the mask to the start and the last to the end.
    text = std::u16string(1, u'\0') + text + u'\0';
    mask = std::u16string(1, u'\0') + mask + u'\0';
  }
  bool starSeen = false;
  for (;;) {
    std::size_t star = mask.find(u'*');
    // This is the piece after the last star. With sentinels it ends in a zero unit and so matches
    // at the end of the text; it can be empty only with MASK_ANYWHERE, and then whatever is left
    // matches.
    if (star == std::u16string::npos) return mask.empty() || FindSegment(text, mask) != std::u16string::npos;
    if (star == 0) {
      mask.erase(0, 1);
      starSeen = true;
      continue;
    }
    std::u16string segment = mask.substr(0, star);
    if (!starSeen) {
      if (!SegmentAt(text, 0, segment)) return false;
      text.erase(0, segment.size());
    } else {
      // The leftmost place is enough, because it leaves the most text for the pieces that follow;
      // no other place has to be tried.
      std::size_t pos = FindSegment(text, segment);
      if (pos == std::u16string::npos) return false;
      text.erase(0, pos + segment.size());
    }
    mask.erase(0, star + 1);
    starSeen = true;
  }
}

bool MatchesMaskW(const std::u16string &Text, const std::u16string &Mask) { return MatchesMaskExW(Text, Mask, 0); }

// ---- Folders ---------------------------------------------------------------------------

int CheckDirectory(const std::u16string &Path) {
  // Returns 1 for an existing folder, 0 when only the last part is missing, so that a single mkdir
  // could create it, and -1 for the rest, including a file under that name.
  if (Path.empty()) return -1;
  std::u16string path = ExpandFileNameW(Path);
  // With the slash kept, the parent of "/a/b/" would come out as "/a/b" itself.
  if (path.size() > 1 && path.back() == u'/') path.pop_back();
  struct stat st {};
  if (stat(Os(path).c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 1 : -1;
  if (errno != ENOENT) return -1;
  // Missing: 0 when the parent folder exists, -1 when the parent is missing too.
  std::size_t slash = path.rfind(u'/');
  std::u16string parent = slash == 0 ? u"/" : path.substr(0, slash);
  return stat(Os(parent).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int DirectoryState(const std::u16string &Path) { return CheckDirectory(Path); }

// Returns the path in the caller's spelling, not the expanded one that was checked.
std::u16string ExistingDirOrEmpty(const std::u16string &Path) {
  return CheckDirectory(Path) == 1 ? Path : std::u16string();
}

// Walks upwards one separator at a time; each step shortens the text, so the loop ends. A relative
// path of which no part exists gives an empty text.
std::u16string NearestExistingDir(const std::u16string &Path) {
  std::u16string path = Path;
  for (;;) {
    if (path.empty() || CheckDirectory(path) == 1) return path;
    std::size_t sep = LastSep(path);
    if (sep == std::u16string::npos) return std::u16string();
    // Cutting at index 0 would lose the root, so "/x" goes on to "/". If even the root fails, the
    // search is over.
    if (sep == 0) {
      if (path.size() == 1) return std::u16string();
      path = path.substr(0, 1);  // the root
    } else {
      path = path.substr(0, sep);
    }
  }
}

namespace {
// Choice has a meaning only once Decided is true, and both are read and written under Lock.
struct TDecidedWorkDir {
  std::mutex Lock;
  bool Decided = false;
  TWorkDirChoice Choice;
};
TDecidedWorkDir &DecidedWorkDir() {
  static TDecidedWorkDir *decided = new TDecidedWorkDir();  // read by late shutdown steps too
  return *decided;
}

// Unlike AddBackslash this accepts only "/" as a final separator.
std::u16string WithSlash(const std::u16string &Dir) { return Dir.empty() || Dir.back() == u'/' ? Dir : Dir + u'/'; }

// Dir made absolute against Base, without "." and ".." steps, with a trailing "/".
std::u16string AbsoluteDir(const std::u16string &Dir, const std::u16string &Base) {
  std::u16string d = Dir;
  for (char16_t &c : d)
    if (c == u'\\') c = u'/';
  // d must not be empty here; both calls in ChooseWorkDir test their text first.
  if (d[0] != u'/') d = WithSlash(Base) + d;
  return WithSlash(ExpandFileNameW(d));
}
}  // namespace

// Decides from the values in S. The settings folder comes first because the stored work folder is
// read from it. The work folder is then taken from the switch, the setting, the portable layout,
// XDG_DATA_HOME, the home folder or the program folder, in that order.
TWorkDirChoice ChooseWorkDir(const TWorkDirSources &S) {
  TWorkDirChoice choice;
  const std::u16string program = WithSlash(S.ProgramDir);
  // A relative home is treated as none, so the folders built on it are absolute.
  const std::u16string home = S.Home.empty() || S.Home[0] != u'/' ? std::u16string() : WithSlash(S.Home);
  const bool absoluteConfig = !S.ConfigHome.empty() && S.ConfigHome[0] == u'/';
  const bool absoluteData = !S.DataHome.empty() && S.DataHome[0] == u'/';
  if (S.PortableLayout || (!absoluteConfig && home.empty()))
    choice.SettingsDir = program;
  else
    choice.SettingsDir = WithSlash(absoluteConfig ? S.ConfigHome : home + u".config") + u"pellam/";

  if (!S.Switch.empty()) {
    // The switch moves the work folder only; the settings folder stays as chosen. "mail2" given in
    // "/home/u" becomes "/home/u/mail2/".
    choice.WorkDir = AbsoluteDir(S.Switch, S.CurrentDir.empty() ? program : S.CurrentDir);
    return choice;
  }
  // The reader may be unset, which counts as no setting. A relative setting is resolved against
  // the settings folder, not against the working directory.
  const std::u16string setting = S.ReadSetting ? TrimW(S.ReadSetting(choice.SettingsDir)) : std::u16string();
  if (!setting.empty())
    choice.WorkDir = AbsoluteDir(setting, choice.SettingsDir);
  else if (S.PortableLayout)
    choice.WorkDir = program + u"MAIL/";
  else if (absoluteData)
    choice.WorkDir = WithSlash(S.DataHome) + u"pellam/";
  else if (!home.empty())
    choice.WorkDir = home + u".local/share/pellam/";
  else
    choice.WorkDir = program + u"MAIL/";
  return choice;
}

// The caller stores its reader through this reference before DecideWorkDir, which takes a copy; a
// later change has no effect on a decision already made. Access is not locked.
std::function<std::u16string(const std::u16string &SettingsDir)> &WorkDirSettingReader() {
  static std::function<std::u16string(const std::u16string &)> reader;
  return reader;
}

void DecideWorkDir(const std::vector<std::u16string> &Params) {
  TWorkDirSources sources;
  const std::u16string prefix = kWorkDirSwitch;
  // There is no break, so the last switch wins, and a switch without a value is ignored.
  for (const auto &p : Params)
    if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0) sources.Switch = p.substr(prefix.size());
  sources.CurrentDir = ReadCurrentDir();
  sources.ProgramDir = Utf8ToUtf16(GetProgramDir());
  // A folder named MAIL beside the program is what marks a portable installation.
  sources.PortableLayout = CheckDirectory(WithSlash(sources.ProgramDir) + u"MAIL") == 1;
  sources.DataHome = EnvW("XDG_DATA_HOME");
  sources.ConfigHome = EnvW("XDG_CONFIG_HOME");
  sources.Home = HomeDir();
  sources.ReadSetting = WorkDirSettingReader();
  // The choice is made before the lock is taken, since it calls the setting reader: a reader that
  // asked GetSettingsDir while this thread held the lock would block for good.
  TWorkDirChoice choice = ChooseWorkDir(sources);
  auto &decided = DecidedWorkDir();
  std::lock_guard<std::mutex> guard(decided.Lock);
  decided.Choice = std::move(choice);
  decided.Decided = true;
}

namespace {
// The settings folder of a process that decided none. A test process
// (PELLAM_TEST set) gets a private one of its own, so that the tests running
// side by side never share a configuration and none writes beside its binary;
// others keep the portable layout, the binary's folder.
std::u16string UndecidedSettingsDir() {
  const std::string own = GetTestProcessDir();
  if (own.empty()) return Utf8ToUtf16(GetProgramDir());
  // Its mail folder is there from the start, as the portable layout's is.
  static const bool madeMail = mkdir((own + "MAIL").c_str(), 0700) == 0 || errno == EEXIST;
  (void)madeMail;
  return Utf8ToUtf16(own);
}
}  // namespace

std::u16string GetDefaultMailDir() {
  // The lock covers just the copy of the stored choice and is released before the fallback, which
  // may touch the disk.
  auto &decided = DecidedWorkDir();
  {
    std::lock_guard<std::mutex> guard(decided.Lock);
    if (decided.Decided) return decided.Choice.WorkDir;
  }
  return UndecidedSettingsDir() + u"MAIL/";
}

std::u16string GetSettingsDir() {
  auto &decided = DecidedWorkDir();
  {
    std::lock_guard<std::mutex> guard(decided.Lock);
    if (decided.Decided) return decided.Choice.SettingsDir;
  }
  return UndecidedSettingsDir();
}

// There are no drive letters here. The empty value makes both macro functions pass over
// %EXEDRIVE%.
std::u16string GetExeDrive() { return std::u16string(); }

// Maps the codes passed by the four getters below. The folder is not checked for existence here,
// that is CachedFolder's part, and an unknown code gives an empty text.
std::u16string GetSpecialFolder(int Csidl) {
  switch (Csidl) {
    case 26: return TrimW(ConfigHome());
    case 16: return TrimW(DesktopCandidate());
    case 40: return TrimW(HomeDir());
    case 35: return TrimW(CommonCandidate());
    default: return std::u16string();
  }
}

// Once found, the folder is kept, so a later change of the environment goes unnoticed until
// ResetFolderCache.
std::u16string GetAppDataDir() {
  return CachedFolder(gAppData, [] { return GetSpecialFolder(26); });
}
std::u16string GetDesktopDir() {
  return CachedFolder(gDesktop, [] { return GetSpecialFolder(16); });
}
std::u16string GetUserProfileDir() {
  return CachedFolder(gProfile, [] { return GetSpecialFolder(40); });
}
std::u16string GetCommonAppDataDir() {
  return CachedFolder(gCommon, [] { return GetSpecialFolder(35); });
}

void ResetFolderCache() {
  std::lock_guard<std::mutex> guard(gFolderLock);
  gAppData.clear();
  gDesktop.clear();
  gProfile.clear();
  gCommon.clear();
}

std::u16string ReadCurrentDir() {
  std::vector<char> buffer(4096);
  // The buffer grows fourfold on ERANGE: 4096, 16384, 65536 and 262144 bytes are tried. Other
  // errors, such as a removed folder, end the search at once.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (getcwd(buffer.data(), buffer.size())) return TrimW(Utf8ToUtf16(buffer.data()));
    if (errno != ERANGE) return std::u16string();
    buffer.resize(buffer.size() * 4);
  }
  return std::u16string();
}

// The working directory belongs to the whole process, so this changes how relative paths resolve
// in every thread.
bool ChangeCurrentDir(const std::u16string &Path) { return chdir(Os(Path).c_str()) == 0; }

namespace {
// The path-macro lock, created when the unit starts. It lives to the end of
// the process, so that a path expanded by a late shutdown step still finds it.
TPellamCriticalSection &MacroLock() {
  static TPellamCriticalSection *lock = new TPellamCriticalSection(u"PathMacros");
  return *lock;
}
[[maybe_unused]] TPellamCriticalSection &gMacroLockAtStart = MacroLock();
// The order must match the switch in PathMacroValue, and the loops below rely on there being seven
// entries.
const char16_t *const kMacroNames[7] = {u"%WDIR%",        u"%PROGRAMDIR%",      u"%APPDATA%", u"%DESKTOP%",
                                        u"%USERPROFILE%", u"%ALLUSERSPROFILE%", u"%EXEDRIVE%"};

// "/" and "\" count as equal, letter case does not. The prefix has to end in a separator, as both
// callers arrange; otherwise "/a/bc" would begin with "/a/b".
bool BeginsWithPath(const std::u16string &path, const std::u16string &prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = path[i], b = prefix[i];
    if (a == b || (IsSep(a) && IsSep(b))) continue;
    return false;
  }
  return true;
}
}  // namespace

namespace {
// The folder of the macro kMacroNames[I].
std::u16string PathMacroValue(int I) {
  switch (I) {
    case 0: return GetDefaultMailDir();
    case 1: return Utf8ToUtf16(GetProgramDir());
    case 2: return GetAppDataDir();
    case 3: return GetDesktopDir();
    case 4: return GetUserProfileDir();
    case 5: return GetCommonAppDataDir();
    default: return GetExeDrive();
  }
}
}  // namespace

std::vector<std::u16string> GetPathMacroValues() {
  std::vector<std::u16string> values;
  for (int i = 0; i < 7; ++i) values.push_back(PathMacroValue(i));
  return values;
}

std::u16string ExpandPathMacros(const std::u16string &Path) {
  if (Path.empty()) return Path;
  // Only the folder of the macro the path begins with is looked up (or the
  // working directory for a bare name): paths are expanded for every stored
  // message, and a folder that does not exist (a desktop) is not cached.
  std::u16string out = Path;
  int begins = -1;
  for (int i = 0; i < 7 && begins < 0; ++i)
    if (BeginsWithPath(out, std::u16string(kMacroNames[i]) + u"/")) begins = i;
  const bool bare = out.find_first_of(u"/\\") == std::u16string::npos;
  // The folder is looked up before the macro lock is taken, so disk access and the folder locks
  // stay outside it.
  const std::u16string found = begins >= 0 ? PathMacroValue(begins) : bare ? PathMacroValue(0) : std::u16string();
  std::lock_guard<TPellamCriticalSection> guard(MacroLock());
  // A folder that is empty or just "/" is not put in; the macro then stays in the text.
  if (begins >= 0 && found.size() > 1) {
    const std::u16string macro = kMacroNames[begins];
    const std::u16string value = AddBackslash(found);
    std::u16string result;
    std::size_t pos = 0;
    for (;;) {
      std::size_t at = out.find(macro, pos);
      if (at == std::u16string::npos) break;
      std::size_t end = at + macro.size();
      if (end < out.size() && IsSep(out[end])) {
        result += out.substr(pos, at - pos) + value;
        // The separator after the macro is skipped because value already ends in one. With the
        // mail folder "/m/", "%WDIR%/x" becomes "/m/x".
        pos = end + 1;
      } else {
        // The macro name followed by something other than a separator is ordinary text and is
        // copied as it is.
        result += out.substr(pos, end - pos);
        pos = end;
      }
    }
    out = result + out.substr(pos);
  }
  // A name without a separator is taken as a file in the mail folder: "a.eml" becomes "/m/a.eml".
  if (bare) out = AddBackslash(found) + out;
  // Stored paths may have been written with "\".
  for (char16_t &ch : out)
    if (ch == u'\\') ch = u'/';
  return out;
}

// The reverse of ExpandPathMacros: "/m/a/x" with the mail folder "/m/" becomes "%WDIR%/a/x". The
// first match in table order wins, even if a later folder would cover more of the path.
std::u16string CollapsePathMacros(const std::u16string &Path) {
  if (Path.empty()) return Path;
  std::vector<std::u16string> values = GetPathMacroValues();
  std::lock_guard<TPellamCriticalSection> guard(MacroLock());
  for (int i = 0; i < 7; ++i) {
    // Skips unknown folders and the root; "/" would match each absolute path.
    if (values[i].size() <= 1) continue;
    std::u16string value = AddBackslash(values[i]);
    // File names differ by letter case here, so the comparison keeps case.
    if (BeginsWithPath(Path, value)) return std::u16string(kMacroNames[i]) + u"/" + Path.substr(value.size());
  }
  return Path;
}

bool GetDiskSpace(const std::u16string &Path, std::uint64_t &Total, std::uint64_t &Free) {
  Total = Free = 0;
  struct statvfs vfs {};
  if (statvfs(Os(ExpandFileNameW(AddBackslash(Path))).c_str(), &vfs) != 0) return false;
  Total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  // f_bavail leaves out the blocks reserved for the superuser, so this is what an ordinary user
  // can fill. The cast comes before the multiplication so that it is done in 64 bits.
  Free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

// Creates missing parents first by calling itself: for "/a/b/c" with only "/a" present, "b" is
// made and then "c", each with mode 0700. An existing folder gives true and keeps its mode.
bool ForceDirectoriesLogged(const std::u16string &Path) {
  if (Path.empty()) return false;
  std::u16string path = ExpandFileNameW(Path);
  if (path == u"/") return CheckDirectory(path) != -1;
  if (path.back() == u'/') path.pop_back();
  struct stat st {};
  if (stat(Os(path).c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Only a missing path is worth creating; a refused access or a file in the middle of the path
  // ends here.
  if (errno != ENOENT) return false;
  std::size_t slash = path.rfind(u'/');
  std::u16string parent = slash == 0 ? u"/" : path.substr(0, slash);
  if (parent == path) return false;
  if (!ForceDirectoriesLogged(parent)) return false;
  // Another process may create the folder between the check and mkdir, so EEXIST is a success if a
  // folder is now there.
  return mkdir(Os(path).c_str(), 0700) == 0 || (errno == EEXIST && CheckDirectory(path) == 1);
}

// ---- Temporary files and backups ------------------------------------------------------

std::u16string GetTempDir() {
  std::lock_guard<std::mutex> guard(gTempLock);
  // A changed $TMPDIR or a folder that was removed or opened up gives a new one.
  std::string base = GetSystemTempDir();
  if (gTempDir.empty() || base != gTempBase || !IsPrivateFolder(Os(RemoveBackslash(gTempDir)))) {
    gTempDir = ComputeTempDir(base);
    gTempBase = base;
  }
  // The working directory serves as a stopgap and is not stored, so the next call tries again for
  // a proper folder.
  if (gTempDir.empty()) return AddBackslash(ExpandFileNameW(u"./"));
  return gTempDir;
}

// The file is created, empty, and left in place, which reserves the name. The caller owns it and
// has to delete it; an empty result means that creation failed.
std::u16string MakeTempFileNameIn(const std::u16string &Dir) {
  std::string tmpl = Os(ExpandFileNameW(AddBackslash(Dir.empty() ? u"./" : Dir))) + "pellamXXXXXX.tmp";
  std::vector<char> buffer(tmpl.begin(), tmpl.end());
  buffer.push_back('\0');
  int fd = mkostemps(buffer.data(), 4, O_CLOEXEC);
  if (fd < 0) return std::u16string();
  close(fd);
  return Utf8ToUtf16(buffer.data());
}

std::u16string MakeTempFileName() { return MakeTempFileNameIn(GetTempDir()); }

// Each call makes a new folder with mode 0700 that the caller has to remove. The name is returned
// with a final "/".
std::u16string MakeTempDir() {
  std::string tmpl = Os(GetTempDir()) + "pellamXXXXXX";
  std::vector<char> buffer(tmpl.begin(), tmpl.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return std::u16string();
  return Utf8ToUtf16(std::string(buffer.data()) + "/");
}

bool DeleteTempFile(const std::u16string &Path) {
  std::u16string temp = GetTempDir();
  // Resolving ".." first keeps a path from leaving the folder by name.
  std::u16string path = ExpandFileNameW(Path);
  // Only a path longer than the folder and beginning with it is deleted, so the folder itself is
  // refused.
  if (path.size() <= temp.size() || path.compare(0, temp.size(), temp) != 0) return false;
  return unlink(Os(path).c_str()) == 0;
}

// The extension is replaced, not extended: "a.txt" becomes "a.bak", then "a.bk1" to "a.bk9", then
// "a.b10" to "a.b99". When all 100 names are taken the result is empty and the file keeps its
// name.
std::u16string RenameToBackupName(const std::u16string &Path) {
  std::u16string dir, name, ext;
  SplitFileNameW(Path, dir, name, ext);
  std::vector<std::u16string> candidates = {u".bak"};
  for (int i = 1; i <= 9; ++i) candidates.push_back(u".bk" + Utf8ToUtf16(std::to_string(i)));
  for (int i = 10; i <= 99; ++i) candidates.push_back(u".b" + Utf8ToUtf16(std::to_string(i)));
  for (const auto &c : candidates) {
    std::u16string target = dir + name + c;
    // The rename itself finds out whether the name is free, so no other process can take it
    // between a test and the move.
    if (RenameNoReplace(Os(Path), Os(target))) return target;
    // An error other than a taken name would hit the remaining candidates as well.
    if (errno != EEXIST) return std::u16string();
  }
  return std::u16string();
}

// Counts up the digits at the end of the stem until a name is free: "mail007.plk" gives
// "mail008.plk", and "mail.plk" gives "mail001.plk". Nothing is created, so the name is not
// reserved.
std::u16string NextNumberedBackupName(const std::u16string &Path) {
  std::size_t extPos = 0;
  std::u16string stem = SplitExtensionW(Path, extPos);
  std::u16string ext = extPos <= Path.size() ? Path.substr(extPos - 1) : u".plk";
  std::size_t digits = stem.size();
  // The digits may not reach back into the folder part of the path.
  std::size_t nameStart = LastSep(stem) == std::u16string::npos ? 0 : LastSep(stem) + 1;
  while (digits > nameStart && stem[digits - 1] >= u'0' && stem[digits - 1] <= u'9') --digits;
  std::u16string counter = stem.substr(digits);
  stem.resize(digits);
  if (counter.empty()) counter = u"000";
  const std::size_t width = counter.size();
  // Decimal counting on the text itself: any width, no overflow.
  for (int attempt = 0; attempt < 1000000; ++attempt) {
    std::size_t i = counter.size();
    while (i > 0 && counter[i - 1] == u'9') counter[--i] = u'0';
    // After trailing nines have become zeros, either the digit before them goes up, "099" to
    // "100", or a new leading digit is added, "99" to "100".
    if (i == 0) counter.insert(counter.begin(), u'1');
    else ++counter[i - 1];
    std::size_t first = counter.find_first_not_of(u'0');
    std::u16string number = first == std::u16string::npos ? u"0" : counter.substr(first);
    if (number.size() < width) number.insert(0, width - number.size(), u'0');
    std::u16string candidate = stem + number + ext;
    if (!PathExists(candidate)) return candidate;
  }
  return std::u16string();
}

bool MoveFileExDyn(const std::u16string &Existing, const std::u16string &New, unsigned Flags) {
  std::string from = Os(Existing), to = Os(New);
  bool replace = Flags & MOVEFILE_REPLACE_EXISTING;
  bool ok = replace ? rename(from.c_str(), to.c_str()) == 0 : RenameNoReplace(from, to);
  // Copying is tried only when the two names lie on different file systems and the caller allowed
  // it. Other failures leave errno as the rename set it.
  if (!ok && errno == EXDEV && (Flags & MOVEFILE_COPY_ALLOWED)) ok = CopyAcross(from, to, replace);
  return ok;
}

// Without flags an existing target is not replaced, and a move to another file system fails.
bool RenameFileTo(const std::u16string &Old, const std::u16string &New) { return MoveFileExDyn(Old, New, 0); }

// ---- Files ---------------------------------------------------------------------------------

bool IsExistingFile(const std::u16string &Path) {
  struct stat st {};
  // Links are followed, and whatever is not a folder counts, pipes and devices included.
  return !Path.empty() && StatPath(Path, st) && !S_ISDIR(st.st_mode);
}

bool FileDelete(const std::u16string &Path) { return unlink(Os(Path).c_str()) == 0; }
bool DirRemove(const std::u16string &Path) { return rmdir(Os(Path).c_str()) == 0; }

// Builds Windows attributes from POSIX facts: read-only means that the owner's write bit is
// missing, hidden means a leading dot. NORMAL is returned only when no other attribute applies.
std::uint32_t GetFileAttributesW(const std::u16string &Path) {
  struct stat st {};
  if (Path.empty() || !StatPath(Path, st)) return INVALID_FILE_ATTRIBUTES;
  std::uint32_t attrs = 0;
  if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  // A final separator would leave an empty name, so "/h/.x/" is judged by ".x".
  std::u16string name = FileNamePart(RemoveBackslash(Path));
  if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

// Only the read-only attribute can be changed; other bits in Attrs have no effect. The attributes
// are read again at the end, so the result shows what was really reached.
std::uint32_t ChangeFileAttributes(const std::u16string &Path, std::uint32_t Attrs, bool Set) {
  std::uint32_t current = GetFileAttributesW(Path);
  if (current == INVALID_FILE_ATTRIBUTES) return current;
  std::uint32_t wanted = Set ? (current | Attrs) : (current & ~Attrs);
  if ((wanted & FILE_ATTRIBUTE_READONLY) != (current & FILE_ATTRIBUTE_READONLY)) {
    struct stat st {};
    if (StatPath(Path, st)) {
      mode_t mode = st.st_mode & 07777;
      // Setting removes all three write bits, clearing gives back the owner's alone: 0664 becomes
      // 0444 and then 0644.
      mode = (wanted & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                                : (mode | S_IWUSR);
      chmod(Os(Path).c_str(), mode);
    }
  }
  return GetFileAttributesW(Path);
}

std::uint32_t SetFileAttributesChanged(const std::u16string &Path, std::uint32_t Attrs, bool Set) {
  return ChangeFileAttributes(Path, Attrs, Set);
}

std::int64_t GetFileSize64(const std::u16string &Path) {
  int fd = open(Os(Path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  std::int64_t size = -1;
  // GetFileSizeByHandle sets the size to 0 when it fails, so -1 has to be put back to tell an
  // error from an empty file.
  if (!GetFileSizeByHandle(fd, size)) size = -1;
  close(fd);
  return size;
}

// For callers that need not tell a missing file from an empty one.
std::int64_t GetFileSize64OrZero(const std::u16string &Path) {
  std::int64_t size = GetFileSize64(Path);
  return size < 0 ? 0 : size;
}

bool GetFileSizeByHandle(int Handle, std::int64_t &Size) {
  struct stat st {};
  if (fstat(Handle, &st) != 0) {
    Size = 0;
    return false;
  }
  Size = st.st_size;
  return true;
}

// Returns -1 with LastWrite 0 when nothing matches, and size 0 for a folder. The name is looked up
// without regard to case and may be a mask.
std::int64_t FindFileSizeAndTime(const std::u16string &Path, std::int64_t &LastWrite) {
  LastWrite = 0;
  std::u16string found = FindExactFileName(Path);
  struct stat st {};
  if (found.empty() || !StatPath(found, st)) return -1;
  // The time is in units of 100 nanoseconds: 1.5 seconds after the Unix epoch is 15000000 above
  // the fixed offset.
  LastWrite = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 10000000LL + st.st_mtim.tv_nsec / 100 +
              116444736000000000LL;
  return S_ISDIR(st.st_mode) ? 0 : st.st_size;
}

// Returns 1 when the file was read, 0 on an error with its code in Error, and 2 when the data is
// not complete: Data is empty for a file of 2 GiB or more, and holds what was read if the file
// ended early.
int ReadFileToStrA(const std::u16string &Path, std::string &Data, int &Error) {
  Error = 0;
  Data.clear();
  // Non-blocking: a pipe under the name must not hang the caller.
  int fd = open(Os(Path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    Error = errno;
    return 0;
  }
  std::int64_t size = 0;
  if (!GetFileSizeByHandle(fd, size)) {
    // Error is taken before close, which may change errno.
    Error = errno;
    close(fd);
    return 0;
  }
  if (size >= 0x80000000LL) {
    close(fd);
    return 2;
  }
  // The reported size decides, so something that reports 0, such as a pipe, gives an empty text
  // without a read.
  if (size == 0) {
    close(fd);
    return 1;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Data.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < Data.size()) {
    ssize_t n = read(fd, Data.data() + got, Data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error = errno;
      close(fd);
      Data.clear();
      return 0;
    }
    // The file became shorter after its size was taken; the part that was read is kept below.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got < Data.size()) {
    Data.resize(got);
    return 2;
  }
  return 1;
}

// Passes on the result of ReadFileToStrA, and with 2 the incomplete data is decoded all the same.
// The encoding is judged from the bytes alone, with the system code page as the last resort.
int ReadTextFileW(const std::u16string &Path, std::u16string &Text, int &Error) {
  std::string data;
  int result = ReadFileToStrA(Path, data, Error);
  Text.clear();
  if (result == 0) return result;
  const unsigned char *b = reinterpret_cast<const unsigned char *>(data.data());
  // From here on the two bytes of a byte order mark can be read without passing the end.
  if (data.size() < 2) {
    Text = WidenBytes(data);
  } else if (IsValidUtf8(data)) {
    Text = Utf8ToUtf16(data);
  } else if (b[0] == 0xFF && b[1] == 0xFE) {
    Text = BytesAsWide(std::string_view(data).substr(2));
  } else if (b[0] == 0xFE && b[1] == 0xFF) {
    Text = Utf16BeToWide(std::string_view(data).substr(2));
  } else {
    Text = CodePageToUnicode(data, CP_ACP);
  }
  return result;
}

// The form without a sync argument waits for the disk.
bool WriteFileAtomically(const std::u16string &Path, const std::string &Data, int &Error) {
  return WriteFileAtomically(Path, Data, Error, TFileSync::ToDisk);
}

bool WriteFileAtomically(const std::u16string &Path, const std::string &Data, int &Error, TFileSync Sync) {
  return WriteFileAtomicallyWith(
      Path, [&](int Fd) { return WriteAll(Fd, Data.data(), Data.size(), Path); }, Error, Sync);
}

// Readers see either the old contents or the new: Fill writes to a temporary file beside the
// target, which is then renamed over it. Fill must leave the descriptor open, as it is closed
// here, and must set errno before it returns false, because Error is taken from there.
bool WriteFileAtomicallyWith(const std::u16string &Path, const std::function<bool(int Fd)> &Fill, int &Error,
                             TFileSync Sync) {
  Error = 0;
  const bool toDisk = Sync == TFileSync::ToDisk;
  std::string target = Os(Path), temp;
  int fd = CreateSiblingTemp(target, temp);
  if (fd < 0) {
    Error = errno;
    return false;
  }
  struct stat st {};
  // An existing file passes its permissions on to the new one; a new file is open to its owner
  // only.
  mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  bool filled = false;
  try {
    filled = Fill(fd);
  } catch (...) {
    // An exception from Fill must not leave the descriptor open or the temporary file behind, so
    // both are cleared before it travels on.
    close(fd);
    unlink(temp.c_str());
    throw;
  }
  // The mode and the data must be in place before the rename gives the file its final name.
  bool ok = filled && fchmod(fd, mode) == 0 && (!toDisk || fsync(fd) == 0);
  if (!ok) Error = errno;
  // close runs in either case, but its error is reported only if nothing failed before it.
  if (close(fd) != 0 && ok) {
    Error = errno;
    ok = false;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    Error = errno;
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself lasts through a crash only once the folder is synced. A failure here gives
  // false although the new contents already stand under the target's name.
  if (toDisk && !SyncFolderOf(Path)) {
    Error = errno;
    return false;
  }
  return true;
}

// An empty text is no list. A text without line breaks is one file name as it
// stands. Otherwise the lines (runs of CR and LF are one break) are trimmed and
// tested; with AllLines every line must name a file, without it only the last
// counts. A text ending in a line break has an empty last line and gives false.
bool IsListOfExistingFiles(const std::u16string &Text, bool AllLines) {
  if (Text.empty()) return false;
  if (Text.find_first_of(u"\r\n") == std::u16string::npos) return IsExistingFile(Text);
  std::vector<std::u16string> lines;
  std::size_t i = 0;
  for (;;) {
    std::size_t br = Text.find_first_of(u"\r\n", i);
    if (br == std::u16string::npos) {
      lines.push_back(Text.substr(i));
      break;
    }
    lines.push_back(Text.substr(i, br - i));
    // Skips the whole run of break characters, so "a\r\n\r\nb" has two lines. A break at the start
    // still gives an empty first line.
    i = Text.find_first_not_of(u"\r\n", br);
    if (i == std::u16string::npos) {
      lines.push_back(std::u16string());
      break;
    }
  }
  for (std::size_t k = 0; k + 1 < lines.size(); ++k)
    if (AllLines && !IsExistingFile(TrimW(lines[k]))) return false;
  return IsExistingFile(TrimW(lines.back()));
}

// The handle's offset is the same after the call as before. A Position beyond the end extends the
// file with zeros, as ftruncate does.
bool TruncateFileAt(int Handle, int &Error, std::int64_t Position) {
  Error = 0;
  off_t start = lseek(Handle, 0, SEEK_CUR);
  if (start < 0) {
    Error = errno;
    return false;
  }
  if (lseek(Handle, static_cast<off_t>(Position), SEEK_SET) != static_cast<off_t>(Position)) {
    Error = errno ? errno : EINVAL;
    lseek(Handle, start, SEEK_SET);
    return false;
  }
  bool ok = true;
  if (ftruncate(Handle, static_cast<off_t>(Position)) != 0) {
    Error = errno;
    ok = false;
  }
  // The offset is restored even after a failed truncation, and the earlier error stays in Error.
  off_t back = lseek(Handle, start, SEEK_SET);
  if (back != start) {
    if (Error == 0) Error = errno ? errno : EIO;
    ok = false;
  }
  return ok;
}

// There are no mapped drives here, so the path comes back as it is.
std::u16string ExpandMappedDriveToUnc(const std::u16string &Path) { return Path; }

std::u16string ExpandUncFileName(const std::u16string &Path) { return ExpandMappedDriveToUnc(ExpandFileNameW(Path)); }

// ---- Durability

TFileDescriptor &TFileDescriptor::operator=(TFileDescriptor &&O) noexcept {
  // Without this test a move onto itself would close the descriptor and keep -1.
  if (this != &O) {
    (void)Close();  // the descriptor given up was the caller's to check before
    fFd = O.Release();
  }
  return *this;
}

// Hands the descriptor over to the caller, who must close it; -1 marks this object as empty.
int TFileDescriptor::Release() {
  const int fd = fFd;
  fFd = -1;
  return fd;
}

// May be called repeatedly: an empty object gives true. The descriptor is given up before close,
// because after a failed close its number may already belong to another file.
bool TFileDescriptor::Close() {
  if (fFd < 0) return true;
  const int fd = Release();
  return close(fd) == 0;
}

namespace {

// Lets InjectedFileFault return without the lock when no hook is set, which keeps the check cheap
// on each write.
std::atomic<bool> gFaultHookSet{false};
std::mutex gFaultHookLock;
// The hook is read and written under gFaultHookLock. As a function-local static it exists from the
// first use, whatever the order in which units start.
TFileFaultHook &FaultHook() {
  static TFileFaultHook hook;
  return hook;
}

}  // namespace

// An empty hook switches the injection off.
void SetFileFaultHook(TFileFaultHook Hook) {
  std::lock_guard<std::mutex> g(gFaultHookLock);
  gFaultHookSet = static_cast<bool>(Hook);
  FaultHook() = std::move(Hook);
}

int InjectedFileFault(TFileFault Kind, const std::u16string &Path) {
  if (!gFaultHookSet.load(std::memory_order_acquire)) return 0;
  // The hook runs under this lock, so it must not write or sync through this unit or set another
  // hook; it would wait for itself.
  std::lock_guard<std::mutex> g(gFaultHookLock);
  // The hook is tested again because it may have been removed between the flag check and the lock.
  // 0 means no fault, other values are used as errno.
  return FaultHook() ? FaultHook()(Kind, Path) : 0;
}

// Syncing a folder makes the creation, renaming and removal of its entries durable; syncing a file
// does not cover its name. On failure errno holds the reason.
bool SyncFolder(const std::u16string &Dir) {
  const std::u16string dir = Dir.empty() ? u"." : Dir;
  if (const int e = InjectedFileFault(TFileFault::FolderSync, dir)) {
    errno = e;
    return false;
  }
  TFileDescriptor fd(open(Utf16ToUtf8(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  if (fsync(fd.Get()) != 0) return false;
  // Closed explicitly so that an error from close reaches the caller.
  return fd.Close();
}

bool SyncFolderOf(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u'/');
  if (slash == std::u16string::npos) return SyncFolder(u".");
  // "/f" belongs to the root, which cutting at index 0 would lose; "x/y" gives "x", and a bare
  // name was handled above as ".".
  return SyncFolder(slash == 0 ? std::u16string(u"/") : Path.substr(0, slash));
}
