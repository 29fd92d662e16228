#include "backup/msim_sources.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "foundation/date_time.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMsimHeader = 84;
constexpr std::size_t kRecordHeader = 16;
constexpr std::size_t kCopyBuffer = 16 * 1024;

bool HasMbxExtension(const std::string &Name) {
  if (Name.size() <= 4) return false;
  std::string ext = Name.substr(Name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext == ".MBX";
}

}  // namespace

std::unique_ptr<TImportFolder> TImportMSIMFolder::Clone() const {
  auto F = std::make_unique<TImportMSIMFolder>(nullptr, DisplayName);
  CopyChoiceTo(*F);
  F->FileNameW = FileNameW;
  return F;
}

void WalkMsimRecords(TStoreBytes &Src, const std::function<bool(std::uint64_t, std::uint32_t, std::uint64_t)> &Record) {
  const std::uint64_t size = Src.Size();
  std::uint64_t pos = kMsimHeader;
  while (size - pos >= kRecordHeader) {
    unsigned char rec[kRecordHeader];
    if (!Src.ReadAt(pos, rec, kRecordHeader)) return;
    const std::int64_t recordLen = static_cast<std::int32_t>(StoreLe32(rec + 8));
    const std::int64_t messageLen = static_cast<std::int32_t>(StoreLe32(rec + 12));
    // Lengths come from the file: a record is taken only when its message
    // lies inside both the record and the file.
    if (StoreLe32(rec) != kMsimRecordMarker || messageLen <= 0 || messageLen >= recordLen ||
        static_cast<std::uint64_t>(messageLen) > size - pos - kRecordHeader) {
      pos += kRecordHeader;
      continue;
    }
    const std::uint64_t next = pos + static_cast<std::uint64_t>(recordLen);
    if (!Record(pos + kRecordHeader, static_cast<std::uint32_t>(messageLen), next) || next >= size) return;
    pos = next;
  }
}

bool TImportMSIMFolder::Convert(TImportDestination &Dest, const std::atomic<bool> &Stop,
                                const TImportProgressNotify &Notify, TImportCounts &Counts) {
  std::unique_ptr<TStoreBytes> Src = OpenStoreBytes(FileNameW);
  if (!Src || Src->Size() < kMsimHeader) return false;
  const std::uint64_t size = Src->Size();
  const int shift = ImportProgressShift(static_cast<std::int64_t>(size));
  const auto total = static_cast<std::int32_t>(size >> shift);
  if (Notify) Notify(total, 0);

  bool ok = CheckupFile(Dest, true, kImportStoreFlags, NowLocal(), Counts);
  std::vector<char> buf(kCopyBuffer);
  if (ok)
    WalkMsimRecords(*Src, [&](std::uint64_t At, std::uint32_t Len, std::uint64_t Next) {
      for (std::uint64_t done = 0; done < Len;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(Len - done, buf.size()));
        if (!Src->ReadAt(At + done, buf.data(), n)) return false;
        WriteMessageBytes(buf.data(), n);
        done += n;
      }
      ok = CheckupFile(Dest, true, kImportStoreFlags, NowLocal(), Counts);
      if (Notify) Notify(total, static_cast<std::int32_t>(std::min(Next, size) >> shift));
      return ok && !Stop.load(std::memory_order_relaxed);
    });
  // The message started after the last record is empty and stores nothing.
  CloseMessage();
  CommitStored(Dest, Counts);
  if (Notify) Notify(total, total);
  return true;
}

void CheckMsimMailbox(const std::u16string &Dir, const std::u16string &FileName, TImportFolderList &L) {
  const fs::path file = fs::path(Utf16ToUtf8(Dir)) / Utf16ToUtf8(FileName);
  const std::unique_ptr<TStoreBytes> In = OpenStoreBytes(Utf8ToUtf16(file.string()));
  unsigned char head[kMsimHeader + kRecordHeader];
  if (!In || !In->ReadAt(0, head, sizeof head)) return;
  if (std::memcmp(head, "JMF6", 4) != 0 || StoreLe32(head + kMsimHeader) != kMsimRecordMarker) return;
  auto F = std::make_unique<TImportMSIMFolder>(nullptr, Utf8ToUtf16(fs::path(Utf16ToUtf8(FileName)).stem().string()));
  F->FileNameW = Utf8ToUtf16(file.string());
  L.push_back(std::move(F));
}

TImportFolderList ReadMsimDir(const std::u16string &Dir) {
  TImportFolderList L;
  const fs::path dir(Utf16ToUtf8(Dir));
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (HasMbxExtension(name) && fs::is_regular_file(fs::symlink_status(e.path(), ec))) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) CheckMsimMailbox(Dir, Utf8ToUtf16(n), L);
  return L;
}
