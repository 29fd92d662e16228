// Feeds arbitrary bytes as the deciphered content of a configuration file
// that is imported into a database (the restore of a backup reads such a
// file from outside). Whatever the bytes, loading, merging by kind and the
// lookups must neither crash nor leave the database's lists pointing at
// items that are not in its table.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config_db.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string &FuzzDir() {
  // Under $TMPDIR: make fuzz points it at a tmpfs folder when there is one.
  static const TTempDir temp("configdb-fuzz");
  static const std::string dir = [] {
    SetExLogFolderForTest(Utf8ToUtf16(temp.Path()));
    SetStoreEncrypted(true);
    SetStoreKey("fuzzing key 0123", 16, 2);
    TDCStorageAbstract::SetLockSleepForTest([](std::uint32_t) {});
    return temp.Path();
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string &dir = FuzzDir();
  const std::u16string source = Utf8ToUtf16(dir + "/CONFIG.CDB");
  const std::u16string target = Utf8ToUtf16(dir + "/CONFIG.EDB");
  unlink((dir + "/CONFIG.EDB").c_str());
  {
    TMemoryStream m(std::string(reinterpret_cast<const char *>(Data), Size));
    SaveStreamToStoreFile(source, m);
  }
  {
    std::unique_ptr<TConfigDB> db = CreateConfigDB(target);
    // One write session for all changes keeps the file open between them.
    const bool session = db->BeginWrite();
    db->EnsureDefaultRFCHeaders();
    db->EnsureDefaultViewModes();
    db->EnsureConfirmations();
    std::unique_ptr<TConfigDB> other = CreateConfigDB(source);
    db->Import(other.get());
    if (session) db->EndWrite();
    // Every listed item must be one of the table's.
    for (int i = 0; i < db->RFCHeaderCount(); ++i)
      if (db->ItemByDwordID(db->GetHeader(i)->StoredID) != db->GetHeader(i)) __builtin_trap();
    for (int i = 0; i < db->ViewModeCount(); ++i) {
      TViewMode *vm = db->GetViewMode(i);
      if (db->ItemByDwordID(vm->StoredID) != vm) __builtin_trap();
      if (db->GetViewModePos(vm) < 0) __builtin_trap();
    }
    for (int i = 0; i < db->MsgListTabCount(); ++i) db->GetMLTab(i)->DisplayNameW();
    db->GetDefViewMode(3);
    db->GetCharsetViewerProfile("utf-8");
    db->GetScreenProfile(800, 600, false);
  }
  unlink((dir + "/CONFIG.CDB").c_str());
  return 0;
}
