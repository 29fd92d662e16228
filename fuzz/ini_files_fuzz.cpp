// Feeds arbitrary bytes to the INI reader as a stream-based INI file, reads
// every section and key it found with each typed read, and checks that the
// composed text reads back to the same sections and lines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/ini_files.h"
#include "foundation/streams.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  TMemoryStream ms(std::string(reinterpret_cast<const char *>(Data), Size));
  auto ini = TBigIniFile::CreateFromStream(&ms);
  const TSectionList &sections = ini->Sections();
  for (int i = 0; i < sections.Count(); ++i) {
    const std::string name = sections.Get(i);
    TAnsiStringList keys;
    ini->ReadSection(name, keys);
    Check(keys.Count() == sections.SectionItems(i)->Count());
    for (int k = 0; k < keys.Count(); ++k) {
      const std::string key = keys.Get(k);
      (void)ini->ReadStringA(name, key, "d");
      (void)ini->ReadStringU(name, key, u"d");
      (void)ini->ReadWideString_BackwardCompatible_Deprecated(name, key, u"d");
      (void)ini->ReadInteger(name, key, 5);
      (void)ini->ReadBool(name, key, true);
    }
  }
  // The composed file reads back with the same text.
  const std::string text = ini->ComposeText();
  TMemoryStream again(text);
  auto back = TBigIniFile::CreateFromStream(&again);
  Check(back->ComposeText() == text);
  return 0;
}
