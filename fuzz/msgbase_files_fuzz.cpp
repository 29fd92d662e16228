// Feeds damaged base, index and UID files of a folder to the opening of its
// message base (check and repair), then works with whatever opened: every
// payload is read, a message stored, a flag changed, the base compressed and
// opened again. Input: u32 base length, u32 index length, the base bytes,
// the index bytes, and the rest as the UID file (a plain store, so that the
// bytes are the files' layout).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/store_files.h"
#include "foundation/report_except.h"
#include "msgbase/base_names.h"
#include "msgbase/base_store.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string &Folder() {
  // Under $TMPDIR: make fuzz points it at a tmpfs folder when there is one.
  static const TTempDir temp("mbase-fuzz");
  static const std::string dir = [] {
    SetExLogFolderForTest(Utf8ToUtf16(temp.Path() + "/"));
    SetStoreEncrypted(false);
    return temp.Path() + "/";
  }();
  return dir;
}

void Put(const std::string &Path, const char *Data, std::size_t Size) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(Data, static_cast<std::streamsize>(Size));
}

void ReadAll(TMsgBaseStore &S) {
  std::string p;
  for (const auto &e : *S.Snapshot()) S.ReadPayload(e.Rec, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string dir = Folder();
  const std::u16string base = Utf8ToUtf16(dir + "MESSAGES.PLB");
  const char *d = reinterpret_cast<const char *>(Data);
  std::size_t baseLen = 0, indexLen = 0;
  if (Size >= 8) {
    baseLen = static_cast<std::size_t>(GetU32LE(d));
    indexLen = static_cast<std::size_t>(GetU32LE(d + 4));
    d += 8;
    Size -= 8;
  }
  if (baseLen > Size) baseLen = Size;
  if (indexLen > Size - baseLen) indexLen = Size - baseLen;
  for (const char *ext : {".PLB.new", ".PLN.new", ".compress", ".PLN.tmp", ".PLB.tmp", ".PLB.recovered"})
    unlink((dir + "MESSAGES" + ext).c_str());
  Put(dir + "MESSAGES.PLB", d, baseLen);
  Put(dir + "MESSAGES.PLN", d + baseLen, indexLen);
  Put(dir + "MESSAGES.UID", d + baseLen + indexLen, Size - baseLen - indexLen);
  unlink(Utf16ToUtf8(GetExLogFileName()).c_str());

  std::size_t count = 0;
  try {
    TMsgBaseStore s(base);
    ReadAll(s);
    const std::uint32_t uid = s.Store("Subject: fuzz\r\n\r\nbody", {}, "form");
    std::string p;
    TIndexEntry e;
    if (!s.FindBaseUID(uid, e) || !s.ReadPayload(e.Rec, p) || p != "Subject: fuzz\r\n\r\nbody") __builtin_trap();
    auto snap = s.Snapshot();
    if (!snap->empty())
      s.ChangeFixedFields((*snap)[0].Rec.BaseUID, [](TUNewBaseIdxRecord &r) { r.Flags |= kBaseFlagDeleted; });
    s.Compress();
    ReadAll(s);
    count = s.Count();
  } catch (const Exception &) {
    return 0;
  }
  // What the repairs and the compression left opens as it was.
  TMsgBaseStore again(base);
  if (again.Count() != count) __builtin_trap();
  ReadAll(again);
  return 0;
}
