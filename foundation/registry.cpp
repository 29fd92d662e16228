/*
 * Holds keys and their string values in memory and mirrors them in an INI file. The constructor
 * reads the file once; creating a key or writing a value rewrites all of it. Paths are looked up
 * upper-cased, while a second map keeps the spelling to show and save. Value access and relative
 * paths build on the key that OpenKey selects.
 */
#include "foundation/registry.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "foundation/files_paths.h"
#include "foundation/startup_mgr.h"
#include "platform/utf.h"

namespace {

// Changes ASCII letters one for one, so the length stays the same. GetKeyNames needs that to cut a
// spelled path at the length of an upper-cased prefix.
std::u16string Upper(std::u16string S) {
  for (auto &c : S)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return S;
}

// Values are written on one line: backslash, CR and LF escaped.
std::string Escape(const std::string &S) {
  std::string r;
  for (char c : S) {
    if (c == '\\') r += "\\\\";
    else if (c == '\n') r += "\\n";
    else if (c == '\r') r += "\\r";
    else r += c;
  }
  return r;
}

// Undoes Escape: n and r after a backslash give LF and CR, another character gives itself, and a
// lone backslash at the end stays.
std::string Unescape(const std::string &S) {
  std::string r;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '\\' && i + 1 < S.size()) {
      char n = S[++i];
      r += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      r += S[i];
    }
  }
  return r;
}

std::u16string TrimSlashes(std::u16string S) {
  while (!S.empty() && S.front() == u'\\') S.erase(0, 1);
  while (!S.empty() && S.back() == u'\\') S.pop_back();
  return S;
}

// The registry and clipboard extensions' lock is made where it is first
// used; the step keeps the unit's place among the first steps.
void InitializeRegExt() {}
TStartupRegistration gInitializeRegExt(InitializeRegExt, slmStartImmediately, 70, u"InitializeRegExt");

}  // namespace

TRegistry::TRegistry(std::u16string FileName) : fFileName(std::move(FileName)) {
  if (fFileName.empty()) fFileName = AppendPathW(GetDefaultMailDir(), u"registry.ini");
  Load();
}

void TRegistry::Load() {
  std::ifstream f(Utf16ToUtf8(fFileName), std::ios::binary);
  std::string line;
  std::u16string section;
  while (std::getline(f, line)) {
    // A CR inside a value is stored escaped, so a raw one here comes from a CR LF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::u16string path = Utf8ToUtf16(line.substr(1, line.size() - 2));
      section = Upper(path);
      fNames.emplace(section, path);
      // Keeps a key without values in existence after a reload.
      fKeys[section];
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The first '=' divides the line: a=b=c gives the name a and the value b=c.
    fKeys[section][Utf8ToUtf16(Unescape(line.substr(0, eq)))] = Utf8ToUtf16(Unescape(line.substr(eq + 1)));
  }
}

void TRegistry::Save() {
  std::string path = Utf16ToUtf8(fFileName);
  // Written beside the old file and renamed over it at the end, so a failed write leaves the
  // previous registry in place.
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw ERegistryException("Failed to write the registry file");
    for (const auto &[key, values] : fKeys) {
      auto name = fNames.find(key);
      f << '[' << Utf16ToUtf8(name != fNames.end() ? name->second : key) << "]\n";
      for (const auto &[n, v] : values) f << Escape(Utf16ToUtf8(n)) << '=' << Escape(Utf16ToUtf8(v)) << '\n';
    }
    // Buffered output may fail only here, so the stream is tested before the rename.
    f.flush();
    if (!f) throw ERegistryException("Failed to write the registry file");
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    throw ERegistryException("Failed to write the registry file");
  }
}

std::u16string TRegistry::Resolve(const std::u16string &Key) const {
  // Tested before TrimSlashes removes the mark of an absolute path. With Software\Pellam open, Sub
  // gives Software\Pellam\Sub and \Sub gives Sub.
  if (!Key.empty() && Key[0] == u'\\') return TrimSlashes(Key);
  std::u16string rel = TrimSlashes(Key);
  if (!fOpen || fCurrent.empty()) return rel;
  return rel.empty() ? fCurrent : fCurrent + u"\\" + rel;
}

bool TRegistry::OpenKey(const std::u16string &Key, bool CanCreate) {
  std::u16string path = Resolve(Key);
  std::u16string up = Upper(path);
  if (fKeys.find(up) == fKeys.end()) {
    if (!CanCreate || Access == KEY_READ) return false;
    fKeys[up];
    fNames.emplace(up, path);
    Save();
  }
  fCurrent = fNames.count(up) ? fNames[up] : path;
  fOpen = true;
  // WriteString checks this copy, so a later change of Access counts only from the next successful
  // open.
  fOpenAccess = Access;
  return true;
}

void TRegistry::CloseKey() {
  fOpen = false;
  fCurrent.clear();
}

bool TRegistry::KeyExists(const std::u16string &Key) { return fKeys.count(Upper(Resolve(Key))) != 0; }

bool TRegistry::ValueExists(const std::u16string &Name) {
  if (!fOpen) return false;
  auto k = fKeys.find(Upper(fCurrent));
  return k != fKeys.end() && k->second.count(Name) != 0;
}

std::u16string TRegistry::ReadString(const std::u16string &Name) {
  auto k = fOpen ? fKeys.find(Upper(fCurrent)) : fKeys.end();
  if (k == fKeys.end() || !k->second.count(Name)) throw ERegistryException(u"Invalid data type for '" + Name + u"'");
  return k->second[Name];
}

void TRegistry::WriteString(const std::u16string &Name, const std::u16string &Value) {
  if (!fOpen || fOpenAccess == KEY_READ) throw ERegistryException(u"Failed to set data for '" + Name + u"'");
  fKeys[Upper(fCurrent)][Name] = Value;
  Save();
}

// Finds direct subkeys by prefix: below A, the path A\B\C gives B even if A\B has no entry of its
// own, and the set drops repeats that differ only in case.
std::vector<std::u16string> TRegistry::GetKeyNames() {
  std::vector<std::u16string> names;
  std::u16string prefix = fOpen && !fCurrent.empty() ? Upper(fCurrent) + u"\\" : u"";
  std::set<std::u16string> seen;
  for (const auto &[key, values] : fKeys) {
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
    std::u16string rest = fNames.count(key) ? fNames[key].substr(prefix.size()) : key.substr(prefix.size());
    rest = rest.substr(0, rest.find(u'\\'));
    if (seen.insert(Upper(rest)).second) names.push_back(rest);
  }
  return names;
}

std::vector<std::u16string> TRegistry::GetValueNames() {
  std::vector<std::u16string> names;
  auto k = fOpen ? fKeys.find(Upper(fCurrent)) : fKeys.end();
  if (k != fKeys.end())
    for (const auto &[n, v] : k->second) names.push_back(n);
  return names;
}

bool TRegistryX::OpenKeyReadOnly(const std::u16string &Key) {
  std::uint32_t saved = Access;
  // OpenKey copies this into fOpenAccess, so the key stays read-only after Access is restored.
  Access = KEY_READ;
  bool ok = OpenKey(Key, false);
  Access = saved;
  return ok;
}

std::u16string TRegistryX::ReadStringDef(const std::u16string &Name, const std::u16string &Def) {
  try {
    // Asking first lets a missing value give Def without an exception; a stored empty text is
    // returned as it is.
    if (!ValueExists(Name)) return Def;
    return ReadString(Name);
  } catch (const Exception &) {
    return Def;
  }
}

std::u16string TRegistryX::ReadWideStringDef(const std::u16string &Name, const std::u16string &Def,
                                             const TRegReadStringFlags &) {
  return ReadStringDef(Name, Def);
}
