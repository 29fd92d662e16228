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

#include "addrbook/address_book.h"
#include "addrbook/book_file.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "platform/utf.h"

namespace {

const std::string &Folder() {
  static const std::string dir = [] {
    SetStoreEncrypted(false);
    std::string d = Utf16ToUtf8(MakeTempDir());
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
  // A damaged file is kept aside before it is written over: the kept files
  // go, so that every run finds a free name for its own.
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().find(".damaged") != std::string::npos) std::filesystem::remove(e.path(), ec);
  return 0;
}
