#pragma once
// Small text forms shared by the differential tests: the hex fields the peer
// helpers print, blank squeezing for comparing decoded texts, the canonical
// address entries both sides are compared in, reading a fixture whole, and
// gathering the corpus and the peers' answers on it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "msgformat/address_lists.h"
#include "platform/utf.h"
#include "tests/support/peer_tool.h"

namespace differential {

inline std::string Hex(std::string_view s) {
  static const char d[] = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    r.push_back(d[c >> 4]);
    r.push_back(d[c & 15]);
  }
  return r;
}

inline std::string Unhex(std::string_view h) {
  std::string r;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) r.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return r;
}

// Whitespace runs become one blank; trimmed.
inline std::string Squeeze(std::string_view s) {
  std::string r;
  bool blank = false;
  for (unsigned char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank && !r.empty()) r.push_back(' ');
    blank = false;
    r.push_back(static_cast<char>(c));
  }
  return r;
}

inline std::string ReadFile(const std::filesystem::path &P) {
  std::ifstream f(P, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string UnescapeBackslashes(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    r.push_back(s[i]);
  }
  return r;
}

// A peer's address entries "name,addr" (hex fields as the helpers write them,
// separated by blanks; "-" for none) decoded and squeezed, joined by " | ".
// Group names are dropped: the members count.
inline std::string CanonPeerAddresses(const std::string &Line) {
  if (Line == "-") return "";
  std::string r;
  std::istringstream in(Line);
  for (std::string e; in >> e;) {
    if (e[0] == 'G') continue;
    auto comma = e.find(',');
    if (comma == std::string::npos) continue;
    if (!r.empty()) r += " | ";
    r += Squeeze(Unhex(e.substr(0, comma))) + "," + Squeeze(Unhex(e.substr(comma + 1)));
  }
  return r;
}

// Pellam's entries in the same form: the display name (unquoted when quoted;
// the comment when there is no name, as SplitAddress takes it), decoded or as
// written, and mailbox@domain. Routes are kept by Pellam but dropped by the
// peers, so they are not compared.
inline std::string CanonPellamAddresses(TRFCAddressList *L, bool Decoded) {
  std::string r;
  for (int i = 0; L && i < L->Count(); ++i) {
    TRFCAddressItem *a = L->GetAddress(i);
    std::string name = Decoded ? Utf16ToUtf8(a->NameDecodedW()) : a->Name();
    if (!name.empty() && name[0] == '"') name = Unquote(name);
    if (name.empty()) {
      std::string c = Decoded ? Utf16ToUtf8(a->CommentDecodedW()) : a->Comment();
      // The comment is stored as written back, its nested parentheses
      // escaped; the peers give its plain text.
      if (c.size() >= 2) name = UnescapeBackslashes(c.substr(1, c.size() - 2));
    }
    std::string addr = a->Mailbox();
    if (!a->Domain().empty()) addr += "@" + a->Domain();
    if (!r.empty()) r += " | ";
    r += Squeeze(name) + "," + Squeeze(addr);
  }
  return r;
}

// A fixture on which a reader differs from its peer on purpose, and why.
struct FileRule {
  const char *file;
  const char *reason;
};

// The rule of Rules that names File, or null.
template <std::size_t N>
const FileRule *FindFileRule(const FileRule (&Rules)[N], const std::string &File) {
  for (const auto &r : Rules)
    if (File == r.file) return &r;
  return nullptr;
}

// The message files (.eml and .txt) of each folder that exists, sorted within
// a folder, the folders in the order given; a name an earlier folder gave
// already is left out (the project's copy of a shared corpus file). Names that
// start with SkipPrefix are left out when it is not empty.
inline std::vector<std::filesystem::path> CorpusFiles(std::initializer_list<std::filesystem::path> Dirs,
                                                      std::string_view SkipPrefix = {}) {
  std::vector<std::filesystem::path> files;
  std::set<std::string> names;
  for (const std::filesystem::path &d : Dirs) {
    if (!std::filesystem::is_directory(d)) continue;
    std::vector<std::filesystem::path> here;
    for (const auto &e : std::filesystem::directory_iterator(d)) {
      std::string ext = e.path().extension().string(), name = e.path().filename().string();
      if (!SkipPrefix.empty() && name.rfind(SkipPrefix, 0) == 0) continue;
      if (e.is_regular_file() && (ext == ".eml" || ext == ".txt") && names.insert(name).second) here.push_back(e.path());
    }
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  return files;
}

// Writes the generated corpus of Count messages into Dir; the generator's exit code.
inline int GenerateCorpus(const std::filesystem::path &Dir, int Count) {
  int rc = 0;
  peer_tool::RunTool({"python3", std::string(PELLAM_MESSAGES_DIR) + "/generate_corpus.py", Dir.string(),
                      std::to_string(Count)},
                     "", &rc);
  return rc;
}

// Runs a peer helper with the files' paths on its standard input, one a line;
// its answer split into lines (one per file when it works). Rc gets the exit code.
inline std::vector<std::string> PeerLines(const std::vector<std::string> &Argv,
                                          const std::vector<std::filesystem::path> &Files, int *Rc) {
  std::string list;
  for (const auto &f : Files) list += f.string() + "\n";
  return peer_tool::SplitLines(peer_tool::RunTool(Argv, list, Rc));
}

}  // namespace differential
