// Feeds arbitrary bytes to the reader of the older account values file
// (ACCOUNT.CFG records): no fault, and the account's values stay readable.
#include <cstdint>
#include <string>

#include "model/account.h"
#include "model/account_legacy_files.h"
#include "model/account_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  TUser U;
  U.AfterConstruction();
  U.SetName(u"Fuzz");
  ApplyLegacyValueRecords(U, std::string(reinterpret_cast<const char *>(Data), Size));
  TAccountSettings S(U);
  (void)S.GetReceivePassword();
  (void)S.GetTemplateW();
  return 0;
}
