// Feeds arbitrary bytes to the map-file scanner as a map file, then asks
// every lookup about addresses around each symbol, line and unit it found.
// The scanner must stay inside the mapped text whatever the file holds.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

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
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(Data), static_cast<std::streamsize>(Size));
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
