/*
 * Turns mail values into display or stored text and back, and lists, numbers, moves and loads
 * files. The folder functions share ListFolder, and each decides for itself what an unlistable
 * folder means. Text for macros flows from ExpandFileMaskList through LoadTextFileDecoded, which
 * reads the bytes, picks a code page from a leading mark and evens out line ends. The scramble
 * byte and the tab width are process-wide atomics; the same scramble byte must be in force when a
 * password is stored and when it is read back.
 */
#include "msgformat/mail_text_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/sys_errors.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPasswordBytes = 250;

std::atomic<std::uint8_t> gScrambleByte{0xA7};
std::atomic<int> gTabWidth{8};

fs::path ToPath(const std::u16string &P) { return fs::path(Utf16ToUtf8(P)); }
std::u16string FromPath(const fs::path &P) { return Utf8ToUtf16(P.string()); }

bool IsBlankOrCtl(char16_t C) { return C <= u' '; }

// Folds only a to z, so the result does not depend on a locale; A and B must be given in upper
// case.
bool IsAsciiPair(const std::u16string &S, std::size_t I, char A, char B) {
  if (I + 1 >= S.size()) return false;
  auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  return up(S[I]) == static_cast<char16_t>(A) && up(S[I + 1]) == static_cast<char16_t>(B);
}

// "RE" or "AW" at the 0-based position I.
bool IsReplyWord(const std::u16string &S, std::size_t I) { return IsAsciiPair(S, I, 'R', 'E') || IsAsciiPair(S, I, 'A', 'W'); }

bool IsDigitW(char16_t C) { return C >= u'0' && C <= u'9'; }

// Double quotes removed and backslash escapes resolved.
std::u16string UnquoteText(const std::u16string &S) {
  std::u16string out;
  out.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == u'"') continue;
    if (S[i] == u'\\' && i + 1 < S.size()) {
      out.push_back(S[++i]);
      continue;
    }
    out.push_back(S[i]);
  }
  return out;
}

// The entries of a folder, or false when it cannot be listed.
struct TDirEntry {
  std::u16string Name;
  bool IsDir = false;
  bool Hidden = false;
  fs::file_time_type WriteTime{};
};

// Lists one level, in the order the file system gives; an empty Dir means the current folder. An
// entry whose type cannot be read stays in the list as a non-folder.
bool ListFolder(const std::u16string &Dir, std::vector<TDirEntry> &Out) {
  Out.clear();
  std::error_code ec;
  fs::directory_iterator it(ToPath(Dir.empty() ? u"." : Dir), ec);
  if (ec) return false;
  for (const auto &e : it) {
    TDirEntry d;
    d.Name = FromPath(e.path().filename());
    std::error_code ec2;
    d.IsDir = e.is_directory(ec2);
    d.Hidden = !d.Name.empty() && d.Name[0] == u'.';
    d.WriteTime = e.last_write_time(ec2);
    Out.push_back(std::move(d));
  }
  return true;
}

// Splits "dir/mask" into its folder (with separator, possibly empty) and mask.
void SplitMask(const std::u16string &Spec, std::u16string &Dir, std::u16string &Mask) {
  std::size_t cut = Spec.find_last_of(u"/\\");
  if (cut == std::u16string::npos) {
    Dir.clear();
    Mask = Spec;
  } else {
    // The separator stays with the folder, so Dir + name is a full path again.
    Dir = Spec.substr(0, cut + 1);
    Mask = Spec.substr(cut + 1);
  }
}

// A charset name's decoder: not yet available in this unit, so the caller
// falls back to the default code page.
bool DecodeByCharset(const std::string &, const std::string &, std::u16string &, int &) { return false; }

bool IsSeparatorCategory(UChar32 C) {
  switch (u_charType(C)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

bool IsNameSuffix(const std::u16string &Upper) {
  static const char16_t *const kSuffixes[] = {
      u"JR",   u"JR.",   u"PHD",  u"ESQ",   u"ESQ.",   u"II",    u"III",  u"IV",    u"V",    u"VI",
      u"VII",  u"VIII",  u"IX",   u"X",     u"XI",     u"XII",   u"XIII", u"XIV",   u"XV",   u"XVI",
      u"XVII", u"XVIII", u"XIX",  u"XX",    u"XXI",    u"XXII",  u"XXIII", u"XXIV", u"XXV",  u"XXVI",
      u"XXVII", u"XXVIII", u"XXIX", u"XXX"};
  for (const char16_t *s : kSuffixes)
    if (Upper == s) return true;
  return false;
}

// First word of S: up to its first character at or below the blank.
std::u16string FirstWord(const std::u16string &S) {
  std::size_t i = 0;
  while (i < S.size() && !IsBlankOrCtl(S[i])) ++i;
  return S.substr(0, i);
}

}  // namespace

// Each limit belongs to the larger unit: 1023 uses text 2085, 1024 gives 1.0 with text 2086 and
// 1572864 gives 1.5 with text 2087. Negative sizes fall into the first branch.
std::u16string FormatByteSize(std::int64_t Size) {
  if (Size < 1024) return FormatW(GetLngString(2085), {static_cast<double>(Size)});
  if (Size < 1048576) return FormatW(GetLngString(2086), {static_cast<double>(Size) / 1024.0});
  if (Size < 1073741824) return FormatW(GetLngString(2087), {static_cast<double>(Size) / 1048576.0});
  return FormatW(GetLngString(2644), {static_cast<double>(Size) / 1073741824.0});
}

// Name and masks are put in upper case first, which is why the case-sensitive match still ignores
// case. Empty items are skipped, except the first: an empty list is one empty mask, left to
// MatchesMaskExW to judge.
bool MatchesMaskList(const std::u16string &Name, const std::u16string &Masks) {
  const std::u16string name = TrimW(UpperCaseW(Name));
  std::size_t start = 0;
  bool first = true;
  while (true) {
    std::size_t end = Masks.find_first_of(u",;", start);
    std::u16string item = TrimW(UpperCaseW(Masks.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start)));
    if ((first || !item.empty()) && MatchesMaskExW(name, item, MASK_CASE_SENSITIVE)) return true;
    first = false;
    if (end == std::u16string::npos) return false;
    start = end + 1;
  }
}

// Starts with a blank and ends without a line break: noon on 15 June 2031 gives " Sun Jun 15
// 12:00:00 2031". Names are cut from packed strings, June being month index 5 at offset 15.
std::string DateTimeToCtimeStr(TDateTime When) {
  TSystemTime t;
  FileTimeToSystemTime(DateTimeToFileTime(When), t);
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  char buf[64];
  int wd = t.wDayOfWeek % 7;
  int mo = (t.wMonth >= 1 && t.wMonth <= 12) ? t.wMonth - 1 : 0;
  std::snprintf(buf, sizeof buf, " %.3s %.3s %2d %2.2d:%2.2d:%2.2d %d", kDays + wd * 3, kMonths + mo * 3, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wYear);
  return buf;
}

// Only the listed specials cause quoting; a control character alone leaves the name as it is. Once
// quoted, a quote, a backslash or a control character other than tab gets a backslash in front.
std::u16string QuotePhraseIfNeeded(const std::u16string &Name) {
  static const std::u16string kSpecials = u"\"(),.:;<>@[\\]";
  bool needs = std::any_of(Name.begin(), Name.end(), [](char16_t c) { return c < 128 && kSpecials.find(c) != std::u16string::npos; });
  if (!needs) return Name;
  std::u16string out = u"\"";
  for (char16_t c : Name) {
    if (c == u'"' || c == u'\\' || (c < 32 && c != u'\t')) out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'"');
  return out;
}

std::u16string FormatNameAddr(const std::u16string &Name, const std::u16string &Address) {
  if (!Name.empty() && Name != Address) return FormatW(u"%s <%s>", {QuotePhraseIfNeeded(Name), Address});
  return Address;
}

int NextFileNumberInDir(const std::u16string &Dir, const std::u16string &Mask) {
  std::u16string dir, mask;
  // Joined and split again because the mask may itself contain a subfolder.
  SplitMask(AppendPathW(Dir, Mask), dir, mask);
  std::vector<TDirEntry> entries;
  if (!ListFolder(dir, entries)) return 1;
  std::int64_t best = 0;
  for (const TDirEntry &e : entries) {
    if (!MatchesMaskExW(e.Name, mask, 0)) continue;
    std::u16string stem = e.Name.substr(0, e.Name.find(u'.'));
    // Only all-digit stems up to the first dot count: 0007.txt is 7, a12.txt is passed over. The
    // limit of ten digits keeps the 64-bit sum from overflowing. Gaps are not filled: files 1 and
    // 9 give 10.
    if (stem.empty() || stem.size() > 10 || !std::all_of(stem.begin(), stem.end(), IsDigitW)) continue;
    std::int64_t v = 0;
    for (char16_t c : stem) v = v * 10 + (c - u'0');
    if (v > 0x7FFFFFFF) continue;
    best = std::max(best, v);
  }
  // The greatest number is at most 2^31 - 1; its successor still fits the answer.
  return best >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(best + 1);
}

// Handles only the entries directly in Source; subfolders are skipped, and their presence keeps
// Source from being removed at the end. Errors of single files are ignored.
void MoveDirectoryTree(const std::u16string &Source, const std::u16string &Dest, bool CopyOnly) {
  if (Source.empty() || Dest.empty()) return;
  std::vector<TDirEntry> entries;
  ListFolder(Source, entries);
  ForceDirectoriesLogged(Dest);
  for (const TDirEntry &e : entries) {
    if (e.IsDir) continue;
    fs::path from = ToPath(AppendPathW(Source, e.Name));
    fs::path to = ToPath(AppendPathW(Dest, e.Name));
    std::error_code ec;
    // Symbolic links are never followed out of the folder: they move or copy as links.
    if (fs::is_symlink(fs::symlink_status(from, ec))) {
      if (!CopyOnly) {
        // symlink_status makes a dangling link at the destination count as existing. With
        // CopyOnly, links are passed over.
        if (!fs::exists(fs::symlink_status(to, ec))) fs::rename(from, to, ec);
      }
      continue;
    }
    if (CopyOnly) {
      fs::copy_file(from, to, fs::copy_options::none, ec);
      continue;
    }
    // A rename would replace an existing file of that name; the move, like
    // the copy, leaves an existing destination alone.
    if (!fs::exists(fs::symlink_status(to, ec))) {
      fs::rename(from, to, ec);
      if (!ec) continue;
    }
    // Reached when the name is taken or the rename failed, as it does between file systems. The
    // copy refuses an existing destination, and the source is deleted only after the copy reports
    // success.
    ec.clear();
    if (fs::copy_file(from, to, fs::copy_options::none, ec) && !ec) fs::remove(from, ec);
  }
  std::error_code ec;
  fs::remove(ToPath(RemoveBackslash(Source)), ec);  // only an empty folder goes
}

// Splits by shape: "Jane Q. Doe" and "Doe, Jane Q." both give Jane and Doe. A single word fills
// both parts, and an address lends its local part: jane.doe@host gives jane and doe, jane@host
// gives Jane twice.
void SplitFirstLastName(const std::u16string &Name, std::u16string &First, std::u16string &Last) {
  First.clear();
  Last.clear();
  std::u16string s = TrimW(UnquoteText(Name));
  while (!s.empty() && ((s.back() >= 1 && s.back() <= 32) || s.back() == u',')) s.pop_back();
  if (s.find(u' ') == std::u16string::npos) {
    std::size_t at = s.find(u'@');
    if (at == std::u16string::npos) {
      First = Last = s;
      return;
    }
    s = s.substr(0, at);
    if (s.empty()) return;
    for (char16_t &c : s)
      if (c == u'.' || c == u'_') c = u' ';
    if (s.find(u' ') == std::u16string::npos) {
      First = Last = CapitalizeFirstW(s);
      return;
    }
  }
  while (true) {
    std::size_t comma = s.rfind(u',');
    if (comma == std::u16string::npos) {
      First = FirstWord(s);
      std::size_t lastBlank = std::u16string::npos;
      for (std::size_t i = s.size(); i-- > 0;)
        if (IsBlankOrCtl(s[i])) {
          lastBlank = i;
          break;
        }
      if (lastBlank != std::u16string::npos && lastBlank >= First.size()) Last = s.substr(lastBlank + 1);
      return;
    }
    Last = TrimW(s.substr(0, comma));
    First = TrimW(s.substr(comma + 1));
    // A suffix is not a first name: "Doe, Jane, PhD" drops PhD and goes round again with "Doe,
    // Jane". Each round removes a comma, so the loop ends.
    if (IsNameSuffix(UpperCaseW(First))) {
      s = Last;
      continue;
    }
    First = TrimW(FirstWord(First));
    return;
  }
}

// Subfolders with a leading dot do not count as content, hidden files do. An unlistable folder
// also answers true, so true does not prove that the folder exists.
bool IsDirectoryEmpty(const std::u16string &Dir) {
  std::vector<TDirEntry> entries;
  if (!ListFolder(Dir, entries)) return true;
  for (const TDirEntry &e : entries)
    if (!e.IsDir || e.Name.empty() || e.Name[0] != u'.') return false;
  return true;
}

// Takes the first code point of each word, at most ten, without changing case: "Jane O'Neil-van
// Doe" gives JONvD. A surrogate pair is read as one character and so is not cut in half.
std::u16string GetInitials(const std::u16string &S) {
  std::u16string out;
  std::size_t i = 0;
  auto at = [&](std::size_t k, std::size_t &len) -> UChar32 {
    char16_t c = S[k];
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < S.size() && S[k + 1] >= 0xDC00 && S[k + 1] <= 0xDFFF) {
      len = 2;
      return 0x10000 + ((c - 0xD800) << 10) + (S[k + 1] - 0xDC00);
    }
    len = 1;
    return c;
  };
  std::size_t count = 0;
  while (i < S.size() && count < 10) {
    std::size_t len = 1;
    while (i < S.size() && IsSeparatorCategory(at(i, len))) i += len;
    if (i >= S.size()) break;
    at(i, len);
    out.append(S, i, len);
    ++count;
    i += len;
    while (i < S.size() && !IsSeparatorCategory(at(i, len))) i += len;
  }
  return out;
}

std::string GetInitialsA(const std::string &S) { return Utf16ToUtf8(GetInitials(Utf8ToUtf16(S))); }

std::u16string RemoveCRs(const std::u16string &S) {
  std::u16string out;
  out.reserve(S.size());
  for (char16_t c : S)
    if (c != u'\r') out.push_back(c);
  return out;
}

// Breaks at blanks or tabs and joins the pieces with CR LF and a blank that is not counted in
// Width. "aaa bbb ccc" at width 5: the search back from position 5 finds the blank at 4, the next
// one from 9 finds 8, giving three lines.
std::string FoldAnsiText(const std::string &S, int Width) {
  if (Width < 1) Width = 1;
  std::string out;
  const std::size_t L = S.size();
  // 1-based positions, as the folding rules count them.
  std::size_t p = 1;
  bool first = true;
  auto ch = [&](std::size_t pos) { return S[pos - 1]; };
  auto trimA = [](std::string t) {
    std::size_t a = 0, b = t.size();
    while (a < b && static_cast<unsigned char>(t[a]) <= 32) ++a;
    while (b > a && static_cast<unsigned char>(t[b - 1]) <= 32) --b;
    return t.substr(a, b - a);
  };
  auto add = [&](const std::string &piece) {
    if (!first) out += "\r\n ";
    out += trimA(piece);
    first = false;
  };
  while (p <= L) {
    while (p <= L && ch(p) == ' ') ++p;
    if (p > L) break;
    std::size_t k = p + static_cast<std::size_t>(Width) - 1;
    if (k >= L) {
      add(S.substr(p - 1));
      break;
    }
    std::size_t found = 0;
    // Stops at p + 1, not p: a tab left at p by the last break is not skipped above, and finding
    // it again would not move p on.
    for (std::size_t j = k; j >= p + 1; --j)
      if (ch(j) == ' ' || ch(j) == '\t') {
        found = j;
        break;
      }
    if (found) {
      k = found;
    } else {
      // A word longer than the width is not cut; the line runs on to the next blank, tab or the
      // end.
      k = L + 1;
      for (std::size_t j = p + 1; j <= L; ++j)
        if (ch(j) == ' ' || ch(j) == '\t') {
          k = j;
          break;
        }
    }
    add(k < L ? S.substr(p - 1, k - p + 1) : S.substr(p - 1));
    if (k >= L) break;
    p = k;
  }
  return out;
}

std::u16string SubjectToFileName(const std::u16string &Subject, const std::u16string &Ext) {
  std::u16string t = StripReplyPrefix(Subject) + u"." + Ext;
  ReplaceBadFileNameChars(t, u' ');
  std::size_t last = std::u16string::npos;
  // Cuts trailing blanks and dots, such as the dot an empty Ext leaves: "Re: Hello" gives "Hello",
  // and with txt "Hello.txt".
  for (std::size_t i = 1; i < t.size(); ++i)
    if (t[i] != u' ' && t[i] != u'.') last = i;
  if (last != std::u16string::npos) t.resize(last + 1);
  return TrimW(t);
}

// Removes whole chains of prefixes: "Re[2]: AW: Hello" moves p from 0 to 7 to 11 and returns
// "Hello". A subject without a prefix comes back unchanged, leading blanks included.
std::u16string StripReplyPrefix(const std::u16string &Subject) {
  const std::size_t L = Subject.size();
  // 0-based positions here; the rules read the same.
  std::size_t p = 0;
  while (p < L && Subject[p] == u' ') ++p;
  if (p + 2 >= L || !IsReplyWord(Subject, p) || (Subject[p + 2] != u':' && Subject[p + 2] != u'[')) return Subject;
  while (p + 1 < L && IsReplyWord(Subject, p)) {
    std::size_t next;
    if (p + 2 < L && Subject[p + 2] == u'[') {
      std::size_t k = p + 3;
      while (k < L && (IsDigitW(Subject[k]) || Subject[k] == u' ')) ++k;
      if (k >= L || Subject[k] != u']') break;
      std::size_t j = k + 1;
      while (j < L && Subject[j] == u' ') ++j;
      if (j >= L || Subject[j] != u':') break;
      next = j + 1;
    } else if (p + 2 < L && Subject[p + 2] == u':') {
      next = p + 3;
    } else {
      break;
    }
    p = next;
    while (p < L && Subject[p] == u' ') ++p;
  }
  return Subject.substr(std::min(p, L));
}

// Pos is the 1-based position behind the last prefix colon. For "Re[2]: AW: Hello" the bracket
// gives 2 and position 7, the recursive call on "AW: Hello" gives 1 and 4, so Count is 3 and Pos
// is 8 + 4 - 1 = 11. Unlike StripReplyPrefix it accepts no leading blank and no empty bracket. On
// failure Count is 0 and Pos is 1.
bool ParseReplyPrefix(const std::u16string &Subject, int &Count, int &Pos) {
  Count = 0;
  Pos = 1;
  const int L = static_cast<int>(Subject.size());
  if (L < 3 || !IsReplyWord(Subject, 0)) return false;
  auto at = [&](int pos) { return Subject[static_cast<std::size_t>(pos - 1)]; };  // 1-based
  int count = 0;
  int pos = 0;
  bool ok = false;
  if (at(3) == u':') {
    count = 1;
    pos = 4;
    ok = true;
  } else if (at(3) == u'[') {
    pos = 4;
    while (pos < L && (at(pos) == u' ' || IsDigitW(at(pos)))) ++pos;
    if (pos > 4 && pos < L) {
      std::u16string digits = TrimW(Subject.substr(3, static_cast<std::size_t>(pos - 4)));
      // Stands for a bracket with blanks only or more than nine digits; nine digits still fit an
      // int.
      count = -1;
      if (!digits.empty() && digits.size() <= 9 && std::all_of(digits.begin(), digits.end(), IsDigitW)) {
        count = 0;
        for (char16_t c : digits) count = count * 10 + (c - u'0');
      }
      if (at(pos) == u']') {
        ++pos;
        while (pos <= L && at(pos) == u' ') ++pos;
        if (pos <= L && at(pos) == u':') {
          ++pos;
          ok = true;
        }
      }
    }
  }
  if (!ok) return false;
  // Further prefixes in the rest add their counts.
  std::u16string rest = TrimW(Subject.substr(static_cast<std::size_t>(std::min(pos - 1, L))));
  int restCount = 0, restPos = 1;
  if (ParseReplyPrefix(rest, restCount, restPos)) {
    count += restCount;
    // rest was trimmed, so its positions count from the first non-blank character, not from pos.
    int firstNonBlank = pos;
    while (firstNonBlank <= L && at(firstNonBlank) <= u' ') ++firstNonBlank;
    pos = firstNonBlank + restPos - 1;
  }
  Count = count;
  Pos = pos;
  return true;
}

TDateTime FileTimeToLocalDateTime(TFileTime T) {
  if (T <= 0) return NowLocal();
  TSystemTime st;
  TFileTime local = UtcFileTimeToLocalFileTime(T);
  if (local <= 0 || !FileTimeToSystemTime(local, st)) return NowLocal();
  return FileTimeToDateTime(local);
}

// Merges two texts, keeping shared passages once. For the line at a it seeks the first run in the
// rest of B with at least three non-empty equal lines. With A = x,1,2,3 and B = n,1,2,3, x has no
// such run and is added; then 1 matches at B index 1, and all of B follows, giving x,n,1,2,3.
void MergeTextLines(const TStrings &A, const TStrings &B, TStrings &Out) {
  const int na = A.GetCount(), nb = B.GetCount();
  auto run = [&](int i, int j, int &E) {
    int L = 0;
    E = 0;
    while (i + L < na && j + L < nb && A.Get(i + L) == B.Get(j + L)) {
      // Empty lines extend a run but do not count, since a few blank lines prove no common
      // passage.
      if (!A.Get(i + L).empty()) ++E;
      ++L;
    }
    return L;
  };
  int a = 0, b = 0;
  while (a < na && b < nb) {
    int point = -1, pointLen = 0;
    for (int j = b; j <= nb - 3; ++j) {
      int E;
      int L = run(a, j, E);
      if (E >= 3) {
        point = j;
        pointLen = L;
        break;
      }
    }
    if (point >= 0) {
      for (int k = b; k <= point + pointLen - 1; ++k) Out.Add(B.Get(k));
      b = point + pointLen;
      a += pointLen;
      continue;
    }
    int E;
    int L = run(a, b, E);
    if (L >= 1) {
      for (int k = b; k < b + L; ++k) Out.Add(B.Get(k));
      a += L;
      b += L;
    } else {
      Out.Add(A.Get(a));
      ++a;
    }
  }
  for (; a < na; ++a) Out.Add(A.Get(a));
  for (; b < nb; ++b) Out.Add(B.Get(b));
}

// A leading mark is looked at before Charset and DefaultCodePage, and CodePage returns the code
// page used. dropBom removes the mark character everywhere in the text, not just at the start.
std::u16string DecodeTextDetectBom(const std::string &Bytes, int DefaultCodePage, const std::string &Charset,
                                   int &CodePage) {
  auto starts = [&](const char *mark, std::size_t n) { return Bytes.size() >= n && Bytes.compare(0, n, mark, n) == 0; };
  auto dropBom = [](std::u16string t) {
    t.erase(std::remove(t.begin(), t.end(), u'\xFEFF'), t.end());
    return t;
  };
  if (starts("\xFF\xFE", 2)) {
    CodePage = 1200;
    return dropBom(BytesAsWide(Bytes));
  }
  if (starts("\xFE\xFF", 2)) {
    CodePage = 1201;
    return dropBom(Utf16BeToWide(Bytes));
  }
  // The mark alone is not enough: bytes that are not valid UTF-8 go on to the later choices.
  if (starts("\xEF\xBB\xBF", 3) && IsValidUtf8(Bytes)) {
    CodePage = 65001;
    return dropBom(Utf8ToUtf16(Bytes));
  }
  if (starts("\x84\x31\x95\x33", 4)) {
    CodePage = 54936;
    return CodePageToUnicode(Bytes, 54936);
  }
  std::u16string text;
  if (!Charset.empty() && DecodeByCharset(Bytes, Charset, text, CodePage)) return text;
  CodePage = DefaultCodePage;
  return CodePageToUnicode(Bytes, DefaultCodePage);
}

// Null means nothing to load, for instance an empty Spec or an unlistable folder. A name without
// wildcards is returned expanded without a look at the disk, so the reader meets a missing file. A
// leading > asks for the most recently written match and is recognised only together with a
// wildcard.
std::unique_ptr<TStringList> ExpandFileMaskList(const std::u16string &Spec) {
  std::u16string spec = TrimW(Spec);
  if (spec.empty()) return nullptr;
  auto list = std::make_unique<TStringList>();
  if (spec.find_first_of(u"*?") == std::u16string::npos) {
    list->Add(ExpandFileNameW(spec));
    return list;
  }
  bool newest = false;
  if (spec[0] == u'>') {
    newest = true;
    spec.erase(0, 1);
  }
  std::u16string full = ExpandFileNameW(spec), dir, mask;
  SplitMask(full, dir, mask);
  std::vector<TDirEntry> entries;
  if (!ListFolder(dir, entries)) return nullptr;
  const TDirEntry *best = nullptr;
  for (const TDirEntry &e : entries) {
    if (e.IsDir || e.Hidden || !MatchesMaskExW(e.Name, mask, 0)) continue;
    if (newest) {
      if (!best || e.WriteTime > best->WriteTime) best = &e;
    } else {
      list->Add(dir + e.Name);
    }
  }
  if (newest) {
    list->Add(best ? dir + best->Name : dir);
    return list;
  }
  if (list->GetCount() == 0) return nullptr;
  return list;
}

// Texts are joined in list order with nothing between them; the charset word HINT, in any case,
// gives an empty text before a file is touched.
std::u16string LoadTextFilesForMacro(const std::u16string &Spec, int DefaultCodePage, const std::u16string &Charset) {
  if (UpperCaseW(Charset) == u"HINT") return {};
  auto files = ExpandFileMaskList(Spec);
  if (!files) return {};
  std::u16string out;
  for (int i = 0; i < files->GetCount(); ++i)
    out += LoadTextFileDecoded(files->Get(i), DefaultCodePage, Utf16ToUtf8(Charset));
  return out;
}

std::u16string LoadTextFileDecoded(const std::u16string &FileName, int DefaultCodePage, const std::string &Charset) {
  std::string bytes;
  int error = 0;
  std::u16string text;
  // A failed read becomes text too, so its message appears where the file's content would have
  // stood.
  if (ReadFileToStrA(FileName, bytes, error) != 0) {
    int cp = 0;
    text = DecodeTextDetectBom(bytes, DefaultCodePage, Charset, cp);
  } else if (error != 0) {
    text = FormatW(u" < %s (%s) >", {GetWin32ErrorText(static_cast<std::uint32_t>(error)), FileName});
  } else {
    text = FormatW(GetLngString(1158), {FileName});
  }
  std::u16string normal;
  if (NormalizeTemplateText(text, normal)) return normal;
  return text;
}

int OpenExistingForWrite(const std::u16string &FileName, unsigned Access) {
  // Without O_CREAT a missing file fails, and without O_TRUNC the content stays. O_CLOEXEC closes
  // the descriptor when another program is executed. The caller owns the descriptor; -1 means
  // failure, with errno set.
  int flags = ((Access & kOpenAlsoRead) ? O_RDWR : O_WRONLY) | O_CLOEXEC | O_NOCTTY;
  return ::open(Utf16ToUtf8(FileName).c_str(), flags);
}

void SetPasswordScrambleByte(std::uint8_t Value) { gScrambleByte = Value; }
std::uint8_t PasswordScrambleByte() { return gScrambleByte.load(); }

// The stored form is four bytes with the inverted length, lowest first, then the UTF-8 bytes in
// reverse order, each XORed with the scramble byte, all in Base64. Length 3 gives the header FC FF
// FF FF. With CheckLength, more than 250 bytes throw.
std::string ScramblePassword(const std::u16string &Password, bool CheckLength) {
  if (Password.empty()) return {};
  const std::string u = Utf16ToUtf8(Password);
  if (CheckLength && u.size() > kMaxPasswordBytes)
    throw Exception(FormatW(u"Passwords longer than %d bytes are not accepted (you have supplied %d bytes)",
                            {static_cast<int>(kMaxPasswordBytes), static_cast<int>(u.size())}));
  std::string buf(4 + u.size(), '\0');
  std::uint32_t header = ~static_cast<std::uint32_t>(u.size());
  for (int i = 0; i < 4; ++i) buf[static_cast<std::size_t>(i)] = static_cast<char>(header >> (8 * i));
  const std::uint8_t key = gScrambleByte.load();
  for (std::size_t i = 0; i < u.size(); ++i)
    buf[4 + i] = static_cast<char>(static_cast<std::uint8_t>(u[u.size() - 1 - i]) ^ key);
  std::string out = Base64Coder().EncodeStr(buf);
  std::fill(buf.begin(), buf.end(), '\0');
  return out;
}

// Undoes ScramblePassword; a header that does not fit the data gives an empty text, not an
// exception.
std::u16string UnscramblePassword(const std::string &Stored, bool CheckLength) {
  if (Stored.empty()) return {};
  std::string raw = Base64Coder().DecodeStr(Stored);
  std::u16string result;
  if (raw.size() >= 4) {
    std::uint32_t h = 0;
    for (int i = 0; i < 4; ++i) h |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(raw[static_cast<std::size_t>(i)])) << (8 * i);
    const auto H = static_cast<std::int32_t>(h);
    const std::uint32_t N = ~h;
    // H < 0 demands the top bit that an inverted length below 2^31 has. FC FF FF FF gives N = 3,
    // so at least seven bytes must be there; extra ones behind are ignored.
    if (H < 0 && !(CheckLength && N > kMaxPasswordBytes) && raw.size() - 4 >= N) {
      const std::uint8_t key = gScrambleByte.load();
      std::string u(N, '\0');
      for (std::uint32_t i = 0; i < N; ++i) u[i] = static_cast<char>(static_cast<std::uint8_t>(raw[4 + N - 1 - i]) ^ key);
      result = Utf8ToUtf16(u);
      std::fill(u.begin(), u.end(), '\0');
    }
  }
  std::fill(raw.begin(), raw.end(), '\0');
  return result;
}

// At least 1, because the width is a divisor in NormalizeTemplateText.
void SetTemplateTabWidth(int Width) { gTabWidth = Width < 1 ? 1 : Width > 64 ? 64 : Width; }

// Returns false and leaves Out alone when the text has no NUL and no lone CR or LF; tabs then stay
// as they are. Out must not be S itself, since it is cleared before S is copied.
bool NormalizeTemplateText(const std::u16string &S, std::u16string &Out) {
  bool needs = false;
  for (std::size_t i = 0; i < S.size() && !needs; ++i) {
    if (S[i] == 0) needs = true;
    else if (S[i] == u'\r' && (i + 1 >= S.size() || S[i + 1] != u'\n')) needs = true;
    else if (S[i] == u'\n' && (i == 0 || S[i - 1] != u'\r')) needs = true;
  }
  if (!needs) return false;
  const int tab = gTabWidth.load();
  Out.clear();
  Out.reserve(S.size() + S.size() / 8);
  std::size_t column = 0;
  for (std::size_t i = 0; i < S.size(); ++i) {
    char16_t c = S[i];
    if (c == u'\r' || c == u'\n') {
      // CR LF and LF CR are one break; so is a lone CR or LF.
      char16_t other = c == u'\r' ? u'\n' : u'\r';
      if (i + 1 < S.size() && S[i + 1] == other) ++i;
      Out += u"\r\n";
      column = 0;
    } else if (c == u'\t') {
      // Fills up to the next tab stop: at column 3 with width 8, five blanks.
      std::size_t n = static_cast<std::size_t>(tab) - column % static_cast<std::size_t>(tab);
      Out.append(n, u' ');
      column += n;
    } else {
      Out.push_back(c == 0 ? u' ' : c);
      ++column;
    }
  }
  return true;
}
