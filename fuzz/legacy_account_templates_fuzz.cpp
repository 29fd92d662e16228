// Feeds arbitrary bytes to the reader of the older quick-template file
// (ACCOUNT.QTN), plain and scrambled: no fault, handles unique and non-empty.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_legacy_files.h"
#include "model/template_stores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  TUser U;
  U.AfterConstruction();
  U.SetName(u"Fuzz");
  const auto T = ReadLegacyTemplateImage(U, std::string(reinterpret_cast<const char *>(Data), Size));
  std::set<std::u16string> handles;
  for (const auto &t : T)
    if (t->Handle().empty() || !handles.insert(UpperCaseW(t->Handle())).second) std::abort();
  return 0;
}
