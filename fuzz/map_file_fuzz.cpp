// Feeds arbitrary bytes to the map-file scanner as a map file, then asks
// every lookup about addresses around each symbol, line and unit it found.
// The scanner must stay inside the mapped text whatever the file holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/map_file_parser.h"
#include "tests/support/temp_dir.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Probe(const TMapScanner &m, std::uint32_t addr) {
  std::uint32_t off = 0;
  const std::string proc = m.ProcNameFromAddr(addr, off);
  const TMapProcName *found = m.ProcFromAddr(addr);
  Check(found ? off == addr - found->VA : proc.empty() && off == 0);
  (void)m.LineNumberFromAddr(addr, off);
  (void)m.ModuleNameFromAddr(addr);
  char buf[64];
  if (const TMapProcName *p = m.ProcFromAddr(addr)) Check(m.MapStringToBuf(p->ProcName, true, buf, sizeof buf) < 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  static const TTempDir temp("mapfile-fuzz");  // removed at exit
  const std::string path = temp / "input.map";
  // The file goes after each input, so that a run needs room for one input
  // at most. An input that does not fit in the folder is not tried (the
  // scanner would see a shorter file); any other failed write is a fault.
  struct TRemove {
    const std::string &Path;
    ~TRemove() { ::unlink(Path.c_str()); }
  } remove{path};
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0);
    std::size_t done = 0;
    while (done < Size) {
      const ssize_t n = ::write(fd, Data + done, Size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Check(errno == ENOSPC || errno == EDQUOT || errno == EFBIG);
        ::close(fd);
        return 0;
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
      Check(errno == ENOSPC || errno == EDQUOT);
      return 0;
    }
  }
  try {
    TMapScanner m(path);
    for (std::size_t i = 0; i < m.ProcNames().Count() && i < 64; ++i) {
      Probe(m, m.ProcNames()[i].VA);
      Probe(m, m.ProcNames()[i].VA - 1);
      (void)m.MapStringToStr(m.ProcNames()[i].ProcName, false);
    }
    for (std::size_t i = 0; i < m.LineNumbers().Count() && i < 64; ++i) Probe(m, m.LineNumbers()[i].VA + 1);
    for (std::size_t i = 0; i < m.Segments().Count() && i < 64; ++i) Probe(m, m.Segments()[i].EndVA);
    (void)m.LinkerBugUnitName();
  } catch (const EFileMappingError &) {
    Check(Size == 0);  // only an empty file cannot be mapped
  }
  return 0;
}
