#include "backup/pegasus_sources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "config/ini_files.h"
#include "foundation/charsets.h"
#include "foundation/message_boxes.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::uintmax_t kPmmHeader = 128;
constexpr int kMaxDepth = 64;

std::u16string Ansi(const std::string &S) { return CodePageToUnicode(S, LegacyAnsiCodePage()); }
fs::path PathOf(const std::u16string &S) { return fs::path(Utf16ToUtf8(S)); }
std::u16string TextOf(const fs::path &P) { return Utf8ToUtf16(P.string()); }

std::string Upper(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char c) { return std::toupper(c); });
  return S;
}

// The entry of Dir named Name in any letter case (the installation's names
// come from a system that ignores case); empty when there is none. Name is
// one entry, never a path.
fs::path FindEntry(const fs::path &Dir, const std::string &Name) {
  if (Name.empty() || Name == "." || Name == ".." || Name.find_first_of("/\\") != std::string::npos) return {};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(Dir / Name, ec))) return Dir / Name;
  const std::string want = Upper(Name);
  for (const auto &e : fs::directory_iterator(Dir, ec))
    if (Upper(e.path().filename().string()) == want) return e.path();
  return {};
}

bool IsFile(const fs::path &P) {
  std::error_code ec;
  return !P.empty() && fs::is_regular_file(fs::symlink_status(P, ec));
}

bool LoadLines(const fs::path &P, std::vector<std::string> &Lines) {
  try {
    return LoadTextFileLinesA(TextOf(P), Lines);
  } catch (const std::exception &E) {
    ErrorBox(Utf8ToUtf16(E.what()));
    return false;
  }
}

struct TPegasBox {
  TPegasBox *Owner = nullptr;
  std::string ID;
  std::u16string Name;
  bool HasItems = false;
  std::vector<TPegasBox *> Items;
};

void AddPegasusBoxes(TImportFolder &Folder, const std::vector<TPegasBox *> &Boxes, const fs::path &Dir, int Depth) {
  if (Depth > kMaxDepth) return;
  for (TPegasBox *B : Boxes) {
    if (B->HasItems) {
      auto C = std::make_unique<TImportUnixFolder>(nullptr, B->Name);
      C->CanConvert = false;
      AddPegasusBoxes(*C, B->Items, Dir, Depth + 1);
      if (!C->Items.empty()) Folder.Add(std::move(C));
    } else if (!B->ID.empty()) {
      const fs::path mbx = FindEntry(Dir, B->ID + ".MBX");
      std::unique_ptr<TImportUnixFolder> F;
      if (IsFile(mbx)) {
        F = std::make_unique<TImportEudoraFolder>(nullptr, B->Name);
        F->FileNameW = TextOf(mbx);
      } else {
        // A folder whose file is gone fails quietly when it is converted.
        F = std::make_unique<TImportPegasFolder>(nullptr, B->Name);
        const fs::path pmm = FindEntry(Dir, B->ID + ".PMM");
        F->FileNameW = TextOf(pmm.empty() ? Dir / (B->ID + ".PMM") : pmm);
      }
      Folder.Add(std::move(F));
    }
  }
}

TImportFolderList ReadHierarchy(const fs::path &Dir, const std::u16string &User) {
  TImportFolderList out;
  std::vector<std::string> lines;
  if (!IsFile(Dir / "HIERARCH.PM") && !IsFile(FindEntry(Dir, "HIERARCH.PM"))) return out;
  LoadLines(FindEntry(Dir, "HIERARCH.PM"), lines);
  std::map<std::string, std::unique_ptr<TPegasBox>> boxes;
  auto boxOf = [&](const std::string &Id) -> TPegasBox * {
    auto &b = boxes[Id];
    if (!b) b = std::make_unique<TPegasBox>();
    return b.get();
  };
  for (const std::string &line : lines) {
    const std::vector<std::string> f = ParseHierarchyLine(line);
    if (f.size() < 5 || f[2].empty() || f[4].empty()) continue;
    TPegasBox *parent = boxOf(f[3]);
    TPegasBox *own = boxOf(f[2]);
    if (own == parent || own->Owner) continue;  // a folder is placed once
    parent->HasItems = true;
    own->Name = Ansi(f[4]);
    const std::size_t colon = f[2].rfind(':');
    own->ID = colon == std::string::npos ? std::string() : f[2].substr(colon + 1);
    own->Owner = parent;
    parent->Items.push_back(own);
  }
  auto root = boxes.find("");
  if (root == boxes.end() || root->second->Items.empty()) return out;
  auto C = std::make_unique<TImportUnixFolder>(nullptr, u"User " + User);
  C->CanConvert = false;
  for (TPegasBox *top : root->second->Items) AddPegasusBoxes(*C, top->Items, Dir, 0);
  if (!C->Items.empty()) out.push_back(std::move(C));
  return out;
}

TImportFolderList ReadTray(const fs::path &File, std::u16string &Name, std::set<fs::path> &Seen, int Depth) {
  TImportFolderList out;
  std::error_code ec;
  const fs::path canon = fs::weakly_canonical(File, ec);
  if (Depth > kMaxDepth || !Seen.insert(canon).second) return out;
  std::vector<std::string> lines;
  if (!LoadLines(File, lines) || lines.size() < 3) return out;
  Name = Ansi(TrimA(lines[0]));
  const fs::path dir = File.parent_path();
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::string member = TrimA(lines[i]);
    // A member named with a path is looked up beside the tray file.
    const std::size_t slash = member.find_last_of("\\/");
    if (slash != std::string::npos) member = member.substr(slash + 1);
    const fs::path p = FindEntry(dir, member);
    if (!IsFile(p)) continue;
    if (Upper(p.extension().string()) != ".PMM") {
      std::u16string inner;
      TImportFolderList sub = ReadTray(p, inner, Seen, Depth + 1);
      if (sub.empty()) continue;
      auto C = std::make_unique<TImportUnixFolder>(nullptr, inner.empty() ? TextOf(p.filename()) : inner);
      C->CanConvert = false;
      for (auto &F : sub) C->Add(std::move(F));
      out.push_back(std::move(C));
      continue;
    }
    if (fs::file_size(p, ec) <= kPmmHeader || ec) continue;
    std::ifstream in(p, std::ios::binary);
    char head[81] = {};
    in.read(head, sizeof head);
    if (static_cast<unsigned char>(head[0]) <= 31) continue;
    auto F = std::make_unique<TImportPegasFolder>(nullptr, Ansi(std::string(head, strnlen(head, sizeof head))));
    F->FileNameW = TextOf(p);
    out.push_back(std::move(F));
  }
  return out;
}

}  // namespace

std::unique_ptr<TImportFolder> TImportPegasFolder::Clone() const {
  auto F = std::make_unique<TImportPegasFolder>(nullptr, DisplayName);
  CopyChoiceTo(*F);
  F->FileNameW = FileNameW;
  return F;
}

bool TImportPegasFolder::CheckStr(std::string_view Line, std::string_view &Before, std::string_view &After,
                                  TDateTime &DT) const {
  Before = After = {};
  const std::size_t at = Line.find(kCtrlZ);
  if (at == std::string_view::npos) return false;
  Before = Line.substr(0, at);
  After = Line.substr(at + 1);
  DT = 0;  // stored with the current time
  return true;
}

std::vector<std::string> ParseHierarchyLine(const std::string &Line) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (c == '\\' && i + 1 < Line.size()) {
      out.back() += Line[++i];
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  for (std::string &f : out) {
    f = TrimA(f);
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
  }
  return out;
}

void ReadPegasusUser(const std::u16string &Base, const std::u16string &User, TImportFolderList &L) {
  const fs::path userDir = PathOf(Base) / Utf16ToUtf8(User);
  fs::path dir = userDir;
  std::string version;
  const fs::path ini = FindEntry(userDir, "PMAIL.INI");
  if (IsFile(ini)) {
    TBigIniFile Ini(TextOf(ini), false);
    const char *section = "Pegasus Mail for Windows - Run Info";
    std::string home = TrimA(Ini.ReadStringA(section, "Working home mailbox location", ""));
    std::replace(home.begin(), home.end(), '\\', '/');
    std::error_code ec;
    // A folder of another system (a drive letter) does not exist here: the user's own directory stands for it.
    if (!home.empty() && fs::is_directory(fs::path(home), ec)) dir = fs::path(home);
    version = Ini.ReadStringA(section, "Program version", "");
  }
  if (version.rfind("v2.", 0) == 0) {
    std::u16string name;
    std::set<fs::path> seen;
    TImportFolderList trays = ReadTray(FindEntry(dir, "Main.pmt"), name, seen, 0);
    if (trays.empty()) return;
    auto C = std::make_unique<TImportPegasFolder>(nullptr, u"User " + User);
    C->CanConvert = false;
    for (auto &F : trays) C->Add(std::move(F));
    L.push_back(std::move(C));
    return;
  }
  for (auto &F : ReadHierarchy(dir, User)) L.push_back(std::move(F));
}

TImportFolderList ReadPegasusTrayList(const std::u16string &File, std::u16string &Name) {
  std::set<fs::path> seen;
  return ReadTray(PathOf(File), Name, seen, 0);
}

TImportFolderList ReadPegasusMailDir(const std::u16string &Dir) {
  TImportFolderList L;
  fs::path dir = PathOf(Dir);
  std::vector<std::string> lines;
  const fs::path users = FindEntry(dir, "PMAIL.usr");
  bool any = false;
  if (IsFile(users) && LoadLines(users, lines)) {
    for (const std::string &raw : lines) {
      const std::string line = TrimA(raw);
      const std::size_t first = line.find(';');
      if (first == std::string::npos) continue;
      any = true;
      std::string rest = line.substr(first + 1);
      const std::size_t next = rest.find(';');
      const std::string user = TrimA(next == std::string::npos ? rest : rest.substr(0, next));
      if (FindEntry(dir, user).empty()) continue;
      ReadPegasusUser(TextOf(dir), Ansi(user), L);
    }
  }
  if (!any) {
    while (dir.has_filename() == false && dir.has_parent_path() && dir != dir.parent_path()) dir = dir.parent_path();
    ReadPegasusUser(TextOf(dir.parent_path()), TextOf(dir.filename()), L);
  }
  return L;
}
