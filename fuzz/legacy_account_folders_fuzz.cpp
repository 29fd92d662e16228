// Feeds arbitrary bytes to the reader of the older folder list (ACCOUNT.FLX):
// no fault, and the tree it builds is finite and no deeper than the bound.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/account.h"
#include "model/account_legacy_files.h"
#include "model/folder.h"

namespace {
int Depth(TMailFolder *F, int Level) {
  if (Level > kMaxLegacyFolderDepth + 2) std::abort();
  int deepest = Level;
  for (int i = 0; i < F->Count(); ++i) deepest = std::max(deepest, Depth(F->GetSubfolder(i), Level + 1));
  return deepest;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  TUser U;
  U.AfterConstruction();
  U.SetName(u"Fuzz");
  U.CreateFolders();
  bool expanded = false;
  ReadLegacyFolderImage(U, std::string(reinterpret_cast<const char *>(Data), Size), U.Folders, &expanded);
  Depth(U.Folders, 0);
  return 0;
}
