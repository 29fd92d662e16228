// Reads arbitrary bytes as a UI definition text whose every "include" gives
// the same bytes again, and applies what the parser accepts to a fresh
// property model. Nothing may read out of range, nest without bound or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uidef/lang/def_apply.h"
#include "uidef/lang/def_compile.h"
#include "uidef/model/property_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  InitParser();
  InitializePropertyManager();
  {
    TDefIdentTable idents;
    TDefTree tree(idents);
    auto ignore = [](const std::string &) {};
    TDefSources sources([&](const std::string &) -> std::optional<std::string> { return text; }, ignore);
    sources.Open("root");
    if (ParseDefinitions(sources, tree, ignore) == 0) {
      for (const TDefNode *d : tree.Declarations) {
        try {
          ApplyDefDeclaration(tree, *d);
        } catch (const Exception &) {
          break;
        }
      }
      PropertyManager()->ResolveObjectLinks();
    }
  }
  FinalizePropertyManager();
  FinalizeParserScope();
  return 0;
}
