// Feeds damaged folder tab files to the folder set store: the input is the
// deciphered file (the fuzzer runs with a plain store). The store loads what
// it can, a form's collection is built over it, every set lays out its
// columns and sort keys, the visible and hidden lists are computed, and what
// changed is written back and loaded again. Nothing may hang, raise or read
// out of range.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "msglist/foldertree/folder_sets.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

void NoSleep(std::uint32_t) {}

const std::string &Folder() {
  static const std::string dir = [] {
    SetStoreEncrypted(false);
    TDCStorageAbstract::SetLockSleepForTest(&NoSleep);
    FolderColorGroupHandles() = [] { return std::vector<TFolderColorGroupRef>{{u"Red", 1, u"Red"}}; };
    // Removed with what is in it at the run's end.
    static const TTempDir temp("folder-tabs-fuzz");
    const std::string &d = temp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(d));
    return d + "/";
  }();
  return dir;
}

void Walk(TTabHandlerStorage &S) {
  TFolderSetCollection *C = S.GetCollection(u"MainForm");
  if (!C) return;
  for (std::int32_t i = 0; i < C->Count(); ++i) {
    TFldTabHandler *set = C->GetSet(i);
    TFldTreeColumns cols;
    set->SetupColumns(cols);
    (void)set->Sorting();
    (void)C->IsHidden(set);
  }
  std::int32_t idx = 0;
  C->GetForceVisible(0, idx);
  for (std::int32_t i = 0; i < C->VisibleTabCount(); ++i) (void)C->GetVisibleTab(i);
  S.CheckModification();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string dir = Folder();
  std::ofstream(dir + "FolderTabs.CDB", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(Data), static_cast<std::streamsize>(Size));
  Walk(*OpenFolderTabStore(Utf8ToUtf16(dir)));
  Walk(*OpenFolderTabStore(Utf8ToUtf16(dir)));
  return 0;
}
