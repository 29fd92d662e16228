// Feeds arbitrary bytes to the reader of the older rules file (ACCOUNT.SRX):
// no fault, at most five rule lists filled, names unique within each.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_legacy_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  TUser U;
  U.AfterConstruction();
  U.SetName(u"Fuzz");
  U.CreateFolders();
  TLegacyRuleLists lists;
  ReadLegacyRuleImage(U, std::string(reinterpret_cast<const char *>(Data), Size), lists);
  for (const auto &set : lists) {
    std::set<std::u16string> names;
    for (const auto &R : set)
      if (!names.insert(UpperCaseW(R->Name)).second) std::abort();
  }
  return 0;
}
