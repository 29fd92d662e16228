// Feeds damaged address book files (the plain layout; the fuzzer runs with a
// plain store) to the book: loaded from memory and from the file, merged into
// a book that has seen none of the file's changes, changed once (which writes
// into the damaged file), saved whole and loaded again. Nothing may hang,
// raise, read out of range or allocate beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// The run's folder, removed with what is in it at the run's end.
const std::string &Folder() {
  static const TTempDir temp("addrbook-fuzz");
  static const std::string dir = [] {
    SetStoreEncrypted(false);
    const std::string &d = temp.Path();
    SetExLogFolderForTest(Utf8ToUtf16(d));
    // A damaged header is reported, and a record of two kinds warned of, at once and silently.
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>([](const std::u16string &) {}));
    return d + "/";
  }();
  return dir;
}

void Touch(TAddressBook &B) {
  for (int i = 0; i < B.Count(); ++i) {
    TAddressItem *c = B.GetItem(i);
    (void)c->EmailNameRFC();
    (void)c->Photo();
    (void)c->VCard();
  }
  for (int i = 0; i < B.GroupCount(); ++i) (void)B.GetGroupIdx(i)->MemberIDs();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string dir = Folder();
  const std::u16string file = Utf8ToUtf16(dir + "Book.ABD");
  {
    TAddressBook b([] { return 46000.5; });
    TBookFile::LoadFromBytes(b, Data, Size, true);
    Touch(b);
  }
  std::ofstream(dir + "Book.ABD", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(Data), static_cast<std::streamsize>(Size));
  try {
    TAddressBook fresh([] { return 46000.5; });
    fresh.fFileName = file;
    fresh.SetFileSide(std::make_unique<TBookFile>());
    fresh.AddAddress(u"Fuzz", u"fuzz@example.org");
    Touch(fresh);

    TAddressBook b([] { return 46000.5; });
    TBookFile::LoadFromFile(b, file);
    Touch(b);
    b.AddAddress(u"More", u"more@example.org");
    TBookFile::SaveToFile(b, file);
    TAddressBook again([] { return 46000.5; });
    TBookFile::LoadFromFile(again, file);
    Touch(again);
  } catch (const EStreamError &) {
    // A record that names bytes past the end of a write is a stream error.
  }
  // Everything this input left goes: the book, the copies of it kept aside
  // as damaged (so that every input finds a free name for its own) and the
  // exception log, so that a long run needs room for one input only.
  std::error_code ec;
  std::vector<std::filesystem::path> left;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) left.push_back(e.path());
  for (const auto &p : left) std::filesystem::remove_all(p, ec);
  return 0;
}
