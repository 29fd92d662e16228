#include "backup/netscape_sources.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/ini_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxSbdDepth = 64;

fs::path PathOf(const std::u16string &S) { return fs::path(Utf16ToUtf8(S)); }
std::u16string TextOf(const fs::path &P) { return Utf8ToUtf16(P.string()); }

// Whether the file is an mbox: more than 30 bytes, beginning with "From ".
bool LooksLikeMailbox(const fs::path &P) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(P, ec)) || fs::file_size(P, ec) <= 30 || ec) return false;
  std::ifstream in(P, std::ios::binary);
  char head[7] = {};
  in.read(head, sizeof head);
  return in.gcount() >= 5 && std::memcmp(head, "From ", 5) == 0;
}

bool IsRealDir(const fs::path &P) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(P, ec));
}

TImportFolderList ReadDir(const fs::path &Dir, const std::string &Mask, int Depth) {
  TImportFolderList out;
  if (Depth > kMaxSbdDepth || !IsRealDir(Dir)) return out;
  std::vector<fs::path> summaries;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(Dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > Mask.size() &&
        std::equal(Mask.rbegin(), Mask.rend(), name.rbegin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                               std::tolower(static_cast<unsigned char>(b)); }))
      summaries.push_back(e.path());
  }
  // Directory order is the file system's: sorted, the tree reads the same every time.
  std::sort(summaries.begin(), summaries.end());
  for (const fs::path &summary : summaries) {
    std::string name = summary.filename().string();
    name.resize(name.size() - Mask.size());
    auto F = std::make_unique<TImportUnixFolder>(nullptr, Utf8ToUtf16(name));
    const fs::path box = Dir / name;
    if (LooksLikeMailbox(box)) F->FileNameW = TextOf(box);
    for (auto &child : ReadDir(Dir / (name + ".sbd"), Mask, Depth + 1)) F->Add(std::move(child));
    if (F->FileNameW.empty()) F->CanConvert = false;
    if (!F->FileNameW.empty() || !F->Items.empty()) out.push_back(std::move(F));
  }
  return out;
}

bool EndsWithSbd(const std::string &Name) {
  if (Name.size() < 4) return false;
  std::string ext = Name.substr(Name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext == ".SBD";
}

}  // namespace

TImportFolderList ReadNetscapeDir(const std::u16string &Dir, const std::u16string &Mask) {
  return ReadDir(PathOf(Dir), Utf16ToUtf8(Mask), 0);
}

void NetscapeRecursion(const std::u16string &ADisplayName, const std::u16string &ProfileDir,
                       const std::u16string &Mask, TImportFolderList &L) {
  auto Profile = std::make_unique<TImportUnixFolder>(nullptr, ADisplayName);
  Profile->CanConvert = false;
  const fs::path mail = PathOf(ProfileDir) / "Mail";
  std::vector<fs::path> accounts;
  std::error_code ec;
  if (IsRealDir(mail))
    for (const auto &e : fs::directory_iterator(mail, ec))
      if (IsRealDir(e.path()) && !EndsWithSbd(e.path().filename().string())) accounts.push_back(e.path());
  std::sort(accounts.begin(), accounts.end());
  for (const fs::path &dir : accounts) {
    auto Account = std::make_unique<TImportUnixFolder>(nullptr, Utf8ToUtf16(dir.filename().string()));
    Account->CanConvert = false;
    for (auto &box : ReadDir(dir, Utf16ToUtf8(Mask), 0)) Account->Add(std::move(box));
    Profile->Add(std::move(Account));
  }
  for (auto &box : ReadDir(mail, Utf16ToUtf8(Mask), 0)) Profile->Add(std::move(box));
  if (!Profile->Items.empty()) L.push_back(std::move(Profile));
}

std::vector<std::u16string> ScanMozillaRegistryDat(const std::u16string &FileName) {
  std::vector<std::u16string> out;
  try {
    std::ifstream in(PathOf(FileName), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t i = 0;
    while (data.size() >= 12 && i < data.size() - 12) {
      if (data[i] != 0 || (data[i + 1] != 'd' && data[i + 1] != 'D')) {
        ++i;
        continue;
      }
      std::string word = data.substr(i + 1, 9);
      std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
      if (word != "directory") {
        i += 2;
        continue;
      }
      i += 11;
      if (data[i - 1] != 0) continue;
      std::size_t end = data.find('\0', i);
      if (end == std::string::npos) end = data.size();
      const std::string dir = data.substr(i, end - i);
      if (!dir.empty() && IsRealDir(fs::path(dir))) out.push_back(Utf8ToUtf16(dir));
      i = end;
    }
  } catch (const std::exception &E) {
    WriteExLog(u"MBoxCvt", u"4", &E);
  }
  return out;
}

std::vector<TMozillaProfile> ReadThunderbirdProfiles(const std::u16string &BaseDir) {
  std::vector<TMozillaProfile> out;
  const fs::path base = PathOf(BaseDir);
  const fs::path ini = base / "profiles.ini";
  std::error_code ec;
  if (!fs::is_regular_file(ini, ec)) return out;
  TBigIniFile Ini(TextOf(ini), false);
  for (int n = 0;; ++n) {
    const std::string section = "Profile" + std::to_string(n);
    std::string path = Ini.ReadStringA(section, "Path", "");
    if (path.empty()) break;
    std::replace(path.begin(), path.end(), '\\', '/');
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const fs::path p(path);
    TMozillaProfile P;
    P.DisplayName = Utf8ToUtf16(p.filename().string());
    P.Dir = TextOf(Ini.ReadStringA(section, "IsRelative", "") == "1" ? base / p : p);
    out.push_back(std::move(P));
  }
  return out;
}

std::vector<std::u16string> ThunderbirdBaseDirs(const std::u16string &Home) {
  const fs::path home = PathOf(Home);
  return {TextOf(home / ".thunderbird"), TextOf(home / ".mozilla-thunderbird"),
          TextOf(home / ".var/app/org.mozilla.Thunderbird/.thunderbird"),
          TextOf(home / "snap/thunderbird/common/.thunderbird")};
}

TImportFolderList FindThunderbirdMailboxes(const std::vector<std::u16string> &Bases,
                                           const std::function<std::u16string()> &AskDir) {
  TImportFolderList L;
  auto fromBase = [&](const std::u16string &Base) {
    for (const TMozillaProfile &P : ReadThunderbirdProfiles(Base)) NetscapeRecursion(P.DisplayName, P.Dir, u".msf", L);
  };
  for (const std::u16string &B : Bases) {
    fromBase(B);
    if (!L.empty()) return L;
  }
  const std::u16string Chosen = AskDir ? AskDir() : std::u16string();
  if (Chosen.empty()) return L;
  fromBase(Chosen);
  if (L.empty()) L = ReadNetscapeDir(Chosen, u".msf");
  return L;
}
