#include "addrbook/book_file_health.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/book_entry.h"
#include "addrbook/book_file.h"
#include "addrbook/book_file_layout.h"
#include "config/store_files.h"
#include "foundation/data_container.h"
#include "foundation/files_paths.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

using namespace addrbook;

namespace {

// A record header examined in place: complete, signed, its room not below
// its size. BodyFits and CrcOk say whether its body can be taken.
struct TRecordLook {
  bool HeaderOk = false, BodyFits = false, CrcOk = false;
  std::int32_t Room = 0, Size = 0;
};

// The verdict of a CRC computed before: not yet, right, wrong.
enum : std::uint8_t { kCrcUnknown, kCrcRight, kCrcWrong };

// Verdict, when given, holds the CRC's verdict found before, or gets it.
TRecordLook LookAt(const std::uint8_t *P, std::int64_t FileSize, std::int64_t At, std::uint8_t *Verdict = nullptr) {
  TRecordLook r;
  if (At < 0 || At > FileSize - kRecordHeaderSize) return r;
  const std::uint8_t *h = P + At;
  r.Room = GetI32(h + 16);
  r.Size = GetI32(h + 20);
  if (Get32(h) != kRecordSign || r.Size < 0 || r.Room < r.Size) return r;
  r.HeaderOk = true;
  r.BodyFits = r.Size <= FileSize - At - kRecordHeaderSize;
  if (!r.BodyFits) return r;
  if (Verdict && *Verdict != kCrcUnknown) {
    r.CrcOk = *Verdict == kCrcRight;
    return r;
  }
  r.CrcOk = BodyCrc(h + kRecordHeaderSize, static_cast<std::size_t>(r.Size)) == Get32(h + 24);
  if (Verdict) *Verdict = r.CrcOk ? kCrcRight : kCrcWrong;
  return r;
}

// The room a copied record keeps: its own while it lies inside the file
// (a damaged room is not carried into the copy as zeros), else the room its
// size calls for.
std::int32_t KeptRoom(const TRecordLook &R, std::int64_t At, std::int64_t FileSize, std::int32_t Granule) {
  return R.Room <= FileSize - At - kRecordHeaderSize ? R.Room : RoomFor(R.Size, Granule);
}

// The field Field with the value "$" and eight lower-case hexadecimal digits of V.
void PutHexPosField(std::vector<std::uint8_t> &Out, std::int32_t Field, std::uint32_t V) {
  PutInt(Out, Field);
  PutInt(Out, 9);
  char b[9] = {'$', '0', '0', '0', '0', '0', '0', '0', '0'};
  char digits[8];
  const auto res = std::to_chars(digits, digits + 8, V, 16);
  const auto n = static_cast<std::size_t>(res.ptr - digits);
  std::memcpy(b + 9 - n, digits, n);
  Out.insert(Out.end(), b, b + 9);
}

bool IsLargeValueField(std::int32_t F) {
  return F == afield::PhotoPos || F == afield::CertPos || F == afield::VCardPos;
}

std::u16string UIText(const char16_t *Name, const char16_t *Fallback) {
  std::u16string t = InterfaceServices().GetNamedUIString(Name);
  return t.empty() ? std::u16string(Fallback) : t;
}

const char16_t kUnit[] = u"ABCGrid";

struct TBookFigures {
  std::int32_t Records = 0, Errors = 0;
  std::int64_t DataSize = 0, UsedSize = 0, FileSize = 0;
};

TBookFigures &operator+=(TBookFigures &A, const TBookFigures &B) {
  A.Records += B.Records;
  A.Errors += B.Errors;
  A.DataSize += B.DataSize;
  A.UsedSize += B.UsedSize;
  return A;
}

// The examination of the plain layout in P: the figures of its entries and,
// with a stream to write to, the compacted copy.
class TBookExaminer {
public:
  TBookExaminer(const std::uint8_t *P, std::int64_t Size, const RAddrHeader &Header)
      : fP(P), fSize(Size), fHd(Header), fDataOffset(Header.Size + std::int64_t{kSlotSize} * Header.Capacity) {}

  // The figures of the slots' entries and, with Out, the copy written there
  // from its position on (its figures to CopyFigures). A few threads examine
  // the slots, a run of kRun slots at a time in order; the copy follows on
  // the calling thread, each run once it is examined, with the verdicts of
  // the CRCs the examination computed.
  TBookFigures Run(TStream *Out, TBookFigures *CopyFigures) {
    const std::int64_t runs = (std::int64_t{fHd.Count} + kRun - 1) / kRun;
    const unsigned helpers =
        runs >= 2 ? std::min(4u, std::max(2u, std::thread::hardware_concurrency()) - 1) : 0;
    if (Out) fVerdicts.assign(static_cast<std::size_t>(fHd.Count) * kVerdictsPerSlot, kCrcUnknown);
    std::vector<TBookFigures> parts(helpers + 1);
    std::unique_ptr<std::atomic<bool>[]> examined(new std::atomic<bool>[static_cast<std::size_t>(runs)]());
    std::atomic<std::int64_t> next{0};
    // Examines the next run not yet taken; false when none is left.
    const auto examineRun = [&](TBookFigures &F) {
      const std::int64_t k = next.fetch_add(1);
      if (k >= runs) return false;
      const int to = static_cast<int>(std::min<std::int64_t>(fHd.Count, (k + 1) * kRun));
      for (int i = static_cast<int>(k * kRun); i < to; ++i) Slot(i, F, nullptr);
      examined[k].store(true, std::memory_order_release);
      examined[k].notify_one();
      return true;
    };
    {
      std::vector<std::jthread> threads;
      for (unsigned h = 0; h < helpers; ++h)
        threads.emplace_back([&, h] {
          while (examineRun(parts[h])) {
          }
        });
      if (Out) {
        const TBookFigures copy = Copy(*Out, [&](int Slot) {
          std::atomic<bool> &done = examined[Slot / kRun];
          // Without helpers the calling thread examines the runs itself.
          while (!done.load(std::memory_order_acquire)) {
            if (helpers == 0) examineRun(parts[helpers]);
            else done.wait(false, std::memory_order_acquire);
          }
        });
        if (CopyFigures) *CopyFigures = copy;
      } else {
        while (examineRun(parts[helpers])) {
        }
      }
    }
    TBookFigures f;
    f.DataSize = fDataOffset;
    f.UsedSize = fHd.Size;
    f.FileSize = fSize;
    for (const TBookFigures &part : parts) f += part;
    return f;
  }

private:
  // Writes the copy to Out from its position on and answers its figures;
  // Examined(I) returns once slot I has been examined.
  template <class FExamined>
  TBookFigures Copy(TStream &Out, FExamined Examined) {
    fOut = &Out;
    fLastChange = fHd.LastChange;
    const std::int64_t base = Out.GetPosition();
    fOutAt = fDataOffset;
    fCopy = {};
    fCopy.DataSize = fDataOffset;
    fCopy.UsedSize = fHd.Size;
    Out.WriteBuffer(fP, fHd.Size);
    fTable.assign(static_cast<std::size_t>(fHd.Capacity) * kSlotSize, 0);
    Out.WriteBuffer(fTable.data(), static_cast<std::int64_t>(fTable.size()));
    TBookFigures ignored;
    for (int i = 0; i < fHd.Count; ++i) {
      Examined(i);
      Slot(i, ignored, &Out);
    }
    RAddrHeader out = fHd;
    out.Count = fCopied;
    out.LastChange = fLastChange;
    std::uint8_t b[24];
    EncodeHeader(out, b);
    WriteAt(Out, base, b, 24);
    WriteAt(Out, base + fHd.Size, fTable.data(), static_cast<std::int64_t>(fTable.size()));
    Out.SetPosition(base + fOutAt);
    fCopy.FileSize = fOutAt;
    return fCopy;
  }

  static constexpr int kRun = 1024;
  // A slot's own record and the first large values its contact names.
  static constexpr std::size_t kVerdictsPerSlot = 4;

  std::uint8_t *Verdict(int Slot, std::size_t Which) {
    if (fVerdicts.empty() || Which >= kVerdictsPerSlot) return nullptr;
    return &fVerdicts[static_cast<std::size_t>(Slot) * kVerdictsPerSlot + Which];
  }

  // Appends a record to the copy; answers its position in the data area.
  std::int64_t Append(const std::uint8_t *Header, const std::uint8_t *Body, std::int32_t Size, std::int32_t Room,
                      bool NewCrc, bool Counted = true) {
    if (Counted) {
      fCopy.DataSize += std::int64_t{Room} + kRecordHeaderSize;
      fCopy.UsedSize += std::int64_t{Size} + kRecordHeaderSize;
    }
    std::uint8_t h[kRecordHeaderSize];
    std::memcpy(h, Header, kRecordHeaderSize);
    Put32(h + 16, static_cast<std::uint32_t>(Room));
    Put32(h + 20, static_cast<std::uint32_t>(Size));
    if (NewCrc) Put32(h + 24, BodyCrc(Body, static_cast<std::size_t>(Size)));
    fOut->WriteBuffer(h, kRecordHeaderSize);
    fOut->WriteBuffer(Body, Size);
    static const std::uint8_t zeros[4096] = {};
    for (std::int64_t left = std::int64_t{Room} - Size; left > 0;) {
      const std::int64_t n = std::min<std::int64_t>(left, sizeof zeros);
      fOut->WriteBuffer(zeros, n);
      left -= n;
    }
    const std::int64_t at = fOutAt;
    fOutAt += kRecordHeaderSize + std::int64_t{Room};
    return at - fDataOffset;
  }

  // A large value a contact names, examined (and copied) once per field.
  bool LargeValue(std::int64_t Pos, std::int64_t &NewPos, TBookFigures &F, std::uint8_t *Known, bool Copying) {
    const std::int64_t at = fDataOffset + Pos;
    const TRecordLook v = LookAt(fP, fSize, Pos > 0 && Pos < fSize ? at : -1, Known);
    if (!v.HeaderOk || GetI32(fP + at + 12) != kLargeValueMark) {
      ++F.Errors;
      return false;
    }
    F.DataSize += std::int64_t{v.Room} + kRecordHeaderSize;
    F.UsedSize += std::int64_t{v.Size} + kRecordHeaderSize;
    if (!v.CrcOk) {
      ++F.Errors;
      return false;
    }
    if (Copying) {
      // Position 0 means "no value": a value never goes first in the data
      // area, an empty record of 28 bytes stands there instead.
      if (fOutAt == fDataOffset) {
        std::uint8_t pad[kRecordHeaderSize] = {};
        Put32(pad, kRecordSign);
        Put32(pad + 12, static_cast<std::uint32_t>(kLargeValueMark));
        Append(pad, pad, 0, 0, true, false);
      }
      NewPos = Append(fP + at, fP + at + kRecordHeaderSize, v.Size, KeptRoom(v, at, fSize, 1024), false);
    }
    return true;
  }

  // The entry of slot I: its figures go to F; with Out, it is copied there.
  void Slot(int I, TBookFigures &F, TStream *Out) {
    const std::int64_t slotAt = fHd.Size + std::int64_t{kSlotSize} * I;
    if (slotAt > fSize - kSlotSize) return;
    RAddrSector slot = DecodeSlot(fP + slotAt);
    if (slot.ChangeID == -1) return;
    F.UsedSize += kSlotSize;
    if (slot.XType != kBookEntryControl) ++F.Records;
    const std::int64_t at = fDataOffset + slot.DataPtr;
    const TRecordLook r = LookAt(fP, fSize, slot.DataPtr >= 0 ? at : -1, Verdict(I, 0));
    if (!r.HeaderOk) {
      ++F.Errors;
      return;
    }
    F.DataSize += std::int64_t{r.Room} + kRecordHeaderSize;
    F.UsedSize += std::int64_t{r.Size} + kRecordHeaderSize;
    if (!r.CrcOk) {
      ++F.Errors;
      return;
    }
    const std::uint8_t *h = fP + at, *b = h + kRecordHeaderSize;
    const bool contact = slot.XType != kBookEntryGroup && slot.XType != kBookEntryControl &&
                         slot.XType != kBookEntrySyncInfo && r.Size > 0;
    if (!contact) {
      if (Out) {
        fCopy.UsedSize += kSlotSize;
        fCopy.Records += slot.XType != kBookEntryControl;
        const std::int32_t granule = slot.XType == kBookEntryGroup ? 1024 : 128;
        slot.DataPtr = static_cast<std::int32_t>(Append(h, b, r.Size, KeptRoom(r, at, fSize, granule), false));
        EncodeSlot(slot, fTable.data() + static_cast<std::size_t>(fCopied++) * kSlotSize);
      }
      return;
    }
    // The contact's fields up to its terminator; each photo, certificate
    // and vCard it names is examined, copied before it and re-pointed.
    if (Out) {  // the copy's body is built only on the copying thread
      fBody.clear();
      fBody.reserve(static_cast<std::size_t>(r.Size) + 48);
    }
    TBodyReader rd(b, r.Size);
    std::int32_t field = 0, len = 0;
    bool changed = false;
    bool moved = false;  // a large value went to another position
    std::int32_t done = 0;  // body bytes taken over so far
    std::size_t values = 0;  // large values named so far
    while (rd.ReadInt(field) && field != afield::BodyEnd) {
      if (!rd.ReadInt(len) || len < 0 || len > r.Size - rd.Offset()) break;
      const std::uint8_t *value = b + rd.Offset();
      rd.Skip(len);
      std::int64_t pos = -1;
      if (IsLargeValueField(field))
        pos = StrToInt64DefA(std::string_view(reinterpret_cast<const char *>(value), static_cast<std::size_t>(len)), -1);
      if (pos <= 0) {
        // The field as it is: its number, its length and its value.
        if (Out) fBody.insert(fBody.end(), b + done, b + rd.Offset());
        done = rd.Offset();
        continue;
      }
      std::int64_t newPos = pos;
      changed = true;
      if (LargeValue(pos, newPos, F, Verdict(I, ++values), Out != nullptr) && Out) {
        PutHexPosField(fBody, field, static_cast<std::uint32_t>(newPos));
        moved |= newPos != pos;
      }
      done = rd.Offset();
    }
    if (!Out) return;
    fCopy.UsedSize += kSlotSize;
    ++fCopy.Records;
    // The terminator and whatever follows it (or an unreadable rest) as they are.
    fBody.insert(fBody.end(), b + done, b + r.Size);
    const auto n = static_cast<std::int32_t>(fBody.size());
    const std::int32_t kept = KeptRoom(r, at, fSize, 128);
    const std::int32_t room = n <= kept ? kept : RoomFor(n, 128);
    // Another program that has the book open knows the contact's values at
    // their old positions, which may hold other bytes now: a new change ID,
    // with the header's counter raised past it, makes it read the record again.
    std::uint8_t head[kRecordHeaderSize];
    std::memcpy(head, h, kRecordHeaderSize);
    if (moved) {
      slot.ChangeID = ++fLastChange;
      Put32(head + 12, static_cast<std::uint32_t>(slot.ChangeID));
    }
    slot.DataPtr = changed ? static_cast<std::int32_t>(Append(head, fBody.data(), n, room, true))
                           : static_cast<std::int32_t>(Append(head, b, r.Size, kept, false));
    EncodeSlot(slot, fTable.data() + static_cast<std::size_t>(fCopied++) * kSlotSize);
  }

  const std::uint8_t *fP;
  const std::int64_t fSize;
  const RAddrHeader fHd;
  const std::int64_t fDataOffset;
  std::vector<std::uint8_t> fVerdicts;
  // The copy being written.
  TStream *fOut = nullptr;
  TBookFigures fCopy;
  std::vector<std::uint8_t> fTable, fBody;
  std::int64_t fOutAt = 0;  // where the next record of the copy goes
  int fCopied = 0;
  std::int32_t fLastChange = 0;  // the copy's change counter
};

// The figures of the plain layout in P; with Compacted, the copy is written
// there and its own figures go to CopyFigures. False for a file without a
// valid header (one error, nothing written).
bool Examine(const std::uint8_t *P, std::size_t FileSize, TBookFigures &Figures, TStream *Compacted,
             TBookFigures *CopyFigures) {
  const auto size = static_cast<std::int64_t>(FileSize);
  Figures = {};
  Figures.FileSize = size;
  RAddrHeader hd;
  bool headerOk = size >= 24 && Get32(P) == kBookSign;
  if (headerOk) {
    hd.Size = GetI32(P + 4);
    hd.NextID = GetI32(P + 8);
    hd.LastChange = GetI32(P + 12);
    hd.Count = GetI32(P + 16);
    hd.Capacity = GetI32(P + 20);
    headerOk = hd.Size >= 24 && hd.Size <= size && hd.Count >= 0 && hd.Capacity >= hd.Count &&
               hd.Capacity <= size / kSlotSize;
  }
  if (!headerOk) {
    Figures.Errors = 1;
    return false;
  }
  Figures = TBookExaminer(P, size, hd).Run(Compacted, CopyFigures);
  return true;
}

void SetBookFigures(const TBookFigures &F, TDataContainer &Info) {
  Info.SetInt(kBookInfoRecords, F.Records);
  Info.SetInt64(kBookInfoDataSize, F.DataSize);
  Info.SetInt64(kBookInfoUsedSize, F.UsedSize);
  Info.SetInt(kBookInfoErrors, F.Errors);
  Info.SetInt64(kBookInfoFileSize, F.FileSize);
}

}  // namespace

void LoadBookInformation(const std::uint8_t *P, std::size_t FileSize, TDataContainer &Info, TStream *Compacted) {
  TBookFigures figures;
  if (!Examine(P, FileSize, figures, Compacted, nullptr))
    Info.SetWStr(kBookInfoErrorText, UIText(u"errCantReadAddrBook", u"Cannot read the Address Book file"));
  SetBookFigures(figures, Info);
}

namespace {

// The dialog's file name made absolute: a bare name lies in the mail folder.
std::string AbsoluteBookPath(const std::u16string &FileName) {
  const std::u16string name = TrimW(FileName);
  if (name.find(u'/') == std::u16string::npos && name.find(u'\\') == std::u16string::npos)
    return Utf16ToUtf8(CombinePath(GetDefaultMailDir(), name));
  return Utf16ToUtf8(name);
}

std::unique_ptr<TDataContainer> ErrorInfo(const std::u16string &FileName, const std::u16string &Text) {
  auto info = std::make_unique<TDataContainer>();
  info->SetInt(kBookInfoErrors, 1);
  info->SetWStr(kBookInfoErrorText, Text);
  info->SetWStr(kBookInfoFileName, FileName);
  return info;
}

// Keeps the old file under Backup: a hard link (a copy where the folder has
// none) made under a temporary name and renamed over Backup, so that Backup
// always holds a whole file.
bool KeepBackup(const std::string &Path, const std::string &Backup) {
  const std::string tmp = Backup + ".~new";
  ::unlink(tmp.c_str());
  if (::link(Path.c_str(), tmp.c_str()) != 0) {
    std::error_code ec;
    if (!std::filesystem::copy_file(Path, tmp, std::filesystem::copy_options::overwrite_existing, ec)) return false;
    const int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  // A backup from before is freed when its last descriptor closes: on a
  // thread of its own, as freeing a large file takes a while.
  const int before = ::open(Backup.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (::rename(tmp.c_str(), Backup.c_str()) != 0) {
    if (before >= 0) ::close(before);
    ::unlink(tmp.c_str());
    return false;
  }
  if (before >= 0) std::thread([before] { ::close(before); }).detach();
  return true;
}

}  // namespace

std::unique_ptr<TDataContainer> GatherBookFileInfo(const std::u16string &FileName, TBookFileImage *Keep) {
  const std::string path = AbsoluteBookPath(FileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return ErrorInfo(FileName, UIText(u"errFileDontExist", u"File does not exist"));
  auto info = std::make_unique<TDataContainer>();
  try {
    TBookFileImage read;
    TBookFileImage &image = Keep ? *Keep : read;
    image.Plain.Clear();
    image.Version = {};
    if (!TBookFile::ReadFileLocked(Utf8ToUtf16(path), image.Plain, &image.Version))
      return ErrorInfo(FileName, UIText(u"errCantReadAddrBook", u"Cannot read the Address Book file"));
    LoadBookInformation(reinterpret_cast<const std::uint8_t *>(image.Plain.Memory()),
                        static_cast<std::size_t>(image.Plain.GetSize()), *info);
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"LoadInformation", &e);
    return ErrorInfo(FileName, UIText(u"errCantReadAddrBook", u"Cannot read the Address Book file"));
  }
  info->SetWStr(kBookInfoFileName, FileName);
  return info;
}

std::unique_ptr<TDataContainer> CompactBookFile(const std::u16string &FileName, TAddressBook *Book,
                                                const TBookFileImage *Known) {
  const std::string path = AbsoluteBookPath(FileName);
  const std::string backup = std::filesystem::path(path).replace_extension(".BCK").string();
  auto info = std::make_unique<TDataContainer>();
  enum { kNone, kEmpty, kBackup, kRename } failure = kNone;
  bool backupMade = false;
  try {
    const bool done = TBookFile::RewriteFileLocked(
        Utf8ToUtf16(path),
        [&](const TMemoryStream &Old, TStream &New) {
          TBookFigures figures, copyFigures;
          // The copy goes straight into the new file; a file without a valid
          // header gives nothing, and the new file is dropped.
          const std::string &old = Old.DataString();
          if (!Examine(reinterpret_cast<const std::uint8_t *>(old.data()), old.size(), figures, &New, &copyFigures)) {
            failure = kEmpty;
            return false;
          }
          SetBookFigures(copyFigures, *info);
          return true;
        },
        [&] {
          if (!KeepBackup(path, backup)) {
            failure = kBackup;
            throw Exception(u"backup");
          }
          backupMade = true;
          // Changes made from here on wait for the lock and then read the new file.
          if (Book) {
            std::lock_guard lock(Book->Lock());
            Book->SetNeedReload(true);
          }
          failure = kRename;
        },
        Known ? &Known->Plain : nullptr, Known ? &Known->Version : nullptr);
    if (done) failure = kNone;
    else if (failure == kNone) failure = kEmpty;
  } catch (const std::exception &e) {
    WriteExLog(kUnit, u"Compress", &e);
    if (failure == kNone) failure = backupMade ? kRename : kEmpty;
  }
  switch (failure) {
    case kNone:
      info->SetWStr(kBookInfoBackupName, Utf8ToUtf16(backup));
      info->SetWStr(kBookInfoFileName, FileName);
      return info;
    case kBackup:
      return ErrorInfo(FileName, UIText(u"errCantRenameABtoBCK", u"Could not rename the Address Book file to .BCK"));
    case kRename:
      return ErrorInfo(FileName,
                       UIText(u"errCantRenameCompressedAB", u"Could not rename the compressed Address Book file"));
    case kEmpty:
      break;
  }
  return ErrorInfo(FileName, UIText(u"errCantCompressAB", u"Could not compress the Address Book"));
}
