// Feeds damaged address book files (the plain layout) to the book file's
// checker and its scanner: the figures and a compacted copy are made, the
// copy is examined again (it must hold no damage and no more than its bytes) and
// loaded, and the bytes are scanned for intact records as a damaged book is
// rebuilt. Nothing may hang, raise, read out of range or allocate beyond a
// small multiple of the input's size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_health.h"
#include "foundation/data_container.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/files_paths.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

void Setup() {
  static const bool done = [] {
    // The log's folder goes with what is in it at the run's end.
    static const TTempDir temp("addrbook-health-fuzz");
    SetExLogFolderForTest(Utf8ToUtf16(temp.Path() + "/"));
    // The scanner's warning about a record of two kinds is answered at once.
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>([](const std::u16string &) {}));
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  Setup();
  TDataContainer info;
  TMemoryStream copy;
  LoadBookInformation(Data, Size, info, &copy);
  if (copy.GetSize() > 0) {
    TDataContainer again;
    const auto *p = reinterpret_cast<const std::uint8_t *>(copy.Memory());
    LoadBookInformation(p, static_cast<std::size_t>(copy.GetSize()), again);
    if (again.GetInt(kBookInfoErrors) != 0 || again.GetInt64(kBookInfoDataSize) > copy.GetSize()) std::abort();
    TAddressBook b([] { return 46000.5; });
    TBookFile::LoadFromBytes(b, p, static_cast<std::size_t>(copy.GetSize()), true);
  }
  TAddressBook scanned([] { return 46000.5; });
  TBookFile::LoadFromCorruptedBytes(scanned, Data, Size, true);
  for (int i = 0; i < scanned.Count(); ++i) {
    TAddressItem *c = scanned.GetItem(i);
    (void)c->EmailNameRFC();
    (void)c->Photo();
  }
  return 0;
}
