// Feeds arbitrary bytes as a received message to the writer and to the
// attachment extraction: the message is composed (groups off, no local
// files may be read), its uuencoded blocks rebuilt into parts, and its
// attachments detached into a private folder. Every file the extraction
// makes must lie directly inside that folder; the folder is emptied after
// each input.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/files_paths.h"
#include "msgformat/external_attachments.h"
#include "msgformat/message_writer.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::filesystem::path &Folder() {
  static const std::filesystem::path dir = [] {
    // Removed with what is in it at the run's end.
    static const TTempDir temp("message-writer-fuzz");
    return std::filesystem::path(temp.Path() + "/");
  }();
  return dir;
}

void Clear() {
  std::error_code ec;
  for (auto &e : std::filesystem::directory_iterator(Folder(), ec)) {
    Check(e.is_regular_file());
    std::filesystem::remove(e.path(), ec);
  }
}

void DropFile(std::u16string &FN) {
  if (!FN.empty()) FileDelete(FN);
  FN.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  std::string text(reinterpret_cast<const char *>(Data), Size);
  {
    TMemoryStream src(text), out;
    TRFCMessageParser p(&src);
    TStringList cc;
    std::u16string from;
    ComposeMsg(p, &out, &cc, &from, {mcoIgnoreErrors});
  }
  const std::u16string dir = Utf8ToUtf16(Folder().string());
  std::u16string fn;
  {
    TMemoryStream src(text);
    TRFCMessageParser p(&src);
    ExtractFilesW(p, dir, fn, true, false, false, false);
    DropFile(fn);
  }
  {
    TMemoryStream src(text);
    TRFCMessageParser p(&src);
    ExtractFilesExW(p, dir, fn, false, false, false, true);
    DropFile(fn);
  }
  Clear();
  return 0;
}
