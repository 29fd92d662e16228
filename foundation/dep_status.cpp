#include "foundation/dep_status.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/cmdline_tasks.h"
#include "foundation/neighbour_services.h"
#include "foundation/system_info.h"

namespace {

std::mutex gDepLock;
bool gDepKnown = false;
int gDepStatus = 0;

// At most this much of a /proc file is read.
constexpr std::size_t kProcReadLimit = 4 * 1024 * 1024;

std::string ReadProcText(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::string out;
  if (!in) return out;
  char buffer[8192];
  // The short last block makes read fail, yet gcount still gives its length, so the tail of the
  // file is kept.
  while (out.size() < kProcReadLimit && in.read(buffer, sizeof buffer).gcount() > 0)
    out.append(buffer, static_cast<std::size_t>(in.gcount()));
  return out;
}

bool IsWordAt(const std::string &line, std::size_t pos, std::size_t len) {
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == ':' || c == '\n'; };
  // The ends of the line count as separators. "nx" matches in "pae nx lm" but not in "nxe_like",
  // where an e follows.
  return (pos == 0 || sep(line[pos - 1])) && (pos + len == line.size() || sep(line[pos + len]));
}

bool CpuInfoHasNx(const std::string &cpuinfo) {
  std::istringstream lines(cpuinfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    for (std::size_t pos = line.find("nx"); pos != std::string::npos; pos = line.find("nx", pos + 1))
      if (IsWordAt(line, pos, 2)) return true;
  }
  return false;
}

// A mapping line: "start-end perms offset dev inode  name".
bool HasExecutableStackOrHeap(const std::string &maps) {
  std::istringstream lines(maps);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, name;
    fields >> range >> perms >> offset >> dev >> inode >> name;
    // In "rwxp" index 2 is the execute mark. A line with fewer fields leaves name empty and is
    // passed over.
    if (perms.size() >= 3 && perms[2] == 'x' && (name == "[stack]" || name == "[heap]")) return true;
  }
  return false;
}

}  // namespace

int DepStatusFromProcTexts(const std::string &CpuInfo, const std::string &Maps) {
  // An unreadable cpuinfo arrives as empty text, has no flags line and gives 0, whatever the
  // mappings say.
  if (!CpuInfoHasNx(CpuInfo)) return 0;
  return HasExecutableStackOrHeap(Maps) ? 1 : 2;
}

int GetDepStatus() {
  // Held during the /proc reading too, so that threads asking at the same time do the work once.
  std::lock_guard<std::mutex> guard(gDepLock);
  if (!gDepKnown && SimulatedDepMode() >= 0) {
    // The command line's simulated state stands in for the real one.
    gDepStatus = SimulatedDepMode();
    gDepKnown = true;
  }
  if (!gDepKnown) {
    gDepStatus = DepStatusFromProcTexts(ReadProcText("/proc/cpuinfo"), ReadProcText("/proc/self/maps"));
    gDepKnown = true;
  }
  return gDepStatus;
}

std::u16string GetDepStatusCaption() {
  const char16_t *name = nullptr;
  switch (GetDepStatus()) {
    case 0: name = u"DEP_Caption_Missing"; break;
    case 1: name = u"DEP_Caption_Disabled"; break;
    case 2: name = u"DEP_Caption_OK"; break;
    default: return std::u16string();
  }
  return InterfaceServices().GetNamedUIString(name);
}

void SetDepStatus(int Status) {
  std::lock_guard<std::mutex> guard(gDepLock);
  gDepStatus = Status;
  gDepKnown = true;
}

void ResetDepStatus() {
  std::lock_guard<std::mutex> guard(gDepLock);
  gDepKnown = false;
  gDepStatus = 0;
}

std::u16string CopyrightLineOf(const std::u16string &LegalCopyright) {
  static const std::u16string prefix = u"Copyright (C) ";
  if (LegalCopyright.rfind(prefix, 0) == 0) return u"\u00A9" + LegalCopyright.substr(prefix.size());
  return LegalCopyright;
}

std::u16string GetCopyrightLine() { return CopyrightLineOf(GetLegalCopyright()); }
