// Feeds damaged store files to the data-container store: the input is the
// deciphered file (the fuzzer runs with a plain store). The store loads what
// it can, then updates, rewrites, appends, deletes and compresses over the
// damage, and a second store loads the result. The table must stay sorted
// without duplicate identifiers, and nothing may hang or read out of range.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "config/data_store.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Small directory blocks, so that writes chain blocks on quickly.
class TFuzzStore : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  std::uint32_t DefaultDirSize() override { return 4; }
};

void NoSleep(std::uint32_t) {}

const std::string &Folder() {
  static const std::string dir = [] {
    SetStoreEncrypted(false);
    TDCStorageAbstract::SetLockSleepForTest(&NoSleep);
    // Removed with what is in it at the run's end.
    static const TTempDir temp("data-store-fuzz");
    std::string d = temp.Path() + "/";
    SetExLogFolderForTest(Utf8ToUtf16(d));
    return d;
  }();
  return dir;
}

void CheckTable(TDCStorageAbstract &S) {
  // The table's items come first, in identifier order; new items that wait
  // for their first write follow, without an identifier.
  for (int i = 1; i < S.Count(); ++i)
    if (S.GetStoredItem(i - 1)->StoredID >= S.GetStoredItem(i)->StoredID) __builtin_trap();
  for (int i = 0; i < S.Count(); ++i)
    if (S.ItemByDwordID(S.GetStoredItem(i)->StoredID) != S.GetStoredItem(i)) __builtin_trap();
  for (int i = S.Count(); i < S.StoredItemCount(); ++i)
    if (const std::uint32_t id = S.GetStoredItem(i)->StoredID; id != DCS_NO_ID && id != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string file = Folder() + "/fuzz.cdb";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(Data),
                                                                  static_cast<std::streamsize>(Size));
  const std::u16string name = Utf8ToUtf16(file);
  {
    auto store = CreateDCStorage<TFuzzStore>(name);
    CheckTable(*store);
    store->Update();
    CheckTable(*store);
    if (store->StoredItemCount() > 0) {
      TStoredDC *first = store->GetStoredItem(0);
      first->SetAStr(7, std::string(40, 'x'));
      store->StoreModified();
    }
    TStoredDC dc;
    dc.SetAStr(1, "added");
    store->UpdateItem(&dc);
    if (store->StoredItemCount() > 1) store->RemoveItem(store->GetStoredItem(1));
    CheckTable(*store);
    store->Compress();
    CheckTable(*store);
  }
  {
    auto again = CreateDCStorage<TFuzzStore>(name);
    CheckTable(*again);
  }
  unlink(file.c_str());
  // Damaged inputs are kept aside by their first write.
  unlink((file + ".damaged").c_str());
  unlink((Folder() + "/ex_log.txt").c_str());
  return 0;
}
