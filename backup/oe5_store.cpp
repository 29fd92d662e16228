#include "backup/oe5_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>

#include "foundation/charsets.h"
#include "foundation/report_except.h"
#include "msgbase/unix_mailbox.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kRootNodeAt = 48, kItemCountAt = 196;
constexpr std::size_t kNodeHeader = 24, kNodeEntry = 12, kObjectHeader = 12;
constexpr std::size_t kBlockHeader = 16, kBlockData = 512;
// Descriptions are small; a longer body is taken as damage.
constexpr std::uint32_t kMaxObjectBody = 1u << 20;
constexpr std::uint32_t kReadFlag = 0x80;

bool ReadU32(TStoreBytes &Src, std::uint64_t Offset, std::uint32_t &V) {
  unsigned char b[4];
  if (!Src.ReadAt(Offset, b, 4)) return false;
  V = StoreLe32(b);
  return true;
}

bool HasItems(TStoreBytes &Src) {
  std::uint32_t count = 0;
  return ReadU32(Src, kItemCountAt, count) && static_cast<std::int32_t>(count) > 0;
}

// One information object: its attribute entries and its data area.
struct TDbxObject {
  std::uint32_t Offset = 0;
  std::vector<std::uint32_t> Entries;
  std::string Data;

  // The value of an entry kept in the data area, when it lies inside it.
  bool DataAt(std::uint32_t At, std::size_t Count, const char *&P) const {
    if (At > Data.size() || Count > Data.size() - At) return false;
    P = Data.data() + At;
    return true;
  }
  std::uint32_t U32At(std::uint32_t At) const {
    const char *p = nullptr;
    return DataAt(At, 4, p) ? StoreLe32(reinterpret_cast<const unsigned char *>(p)) : 0;
  }
  TFileTime FileTimeAt(std::uint32_t At) const {
    const char *p = nullptr;
    if (!DataAt(At, 8, p)) return 0;
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<TFileTime>(static_cast<std::uint64_t>(StoreLe32(u)) | static_cast<std::uint64_t>(StoreLe32(u + 4)) << 32);
  }
  // An ANSI text ended by a 0 byte or by the data area.
  std::u16string StringAt(std::uint32_t At) const {
    if (At >= Data.size()) return {};
    const std::size_t end = Data.find('\0', At);
    return CodePageToUnicode(std::string_view(Data).substr(At, (end == std::string::npos ? Data.size() : end) - At),
                             LegacyAnsiCodePage());
  }
};

bool ReadObject(TStoreBytes &Src, std::uint32_t Offset, TDbxObject &O) {
  unsigned char h[kObjectHeader];
  if (!Src.ReadAt(Offset, h, kObjectHeader) || StoreLe32(h) != Offset) return false;
  const std::uint32_t body = StoreLe32(h + 4);
  const std::size_t count = h[10];
  if (body > kMaxObjectBody || body < 4 * count) return false;
  std::string all(body, '\0');
  if (!Src.ReadAt(std::uint64_t{Offset} + kObjectHeader, all.data(), body)) return false;
  O.Offset = Offset;
  O.Entries.resize(count);
  for (std::size_t i = 0; i < count; ++i) O.Entries[i] = StoreLe32(reinterpret_cast<const unsigned char *>(all.data()) + 4 * i);
  O.Data = all.substr(4 * count);
  return true;
}

// Walks the index tree from the root node, each node and object once, and
// hands every object read to Visit, in the order of the walk: a node's
// children at 12 and 8, then each entry's object and the entry's child.
template <typename F>
void WalkDbxIndex(TStoreBytes &Src, F &&Visit) {
  std::uint32_t root = 0;
  if (!HasItems(Src) || !ReadU32(Src, kRootNodeAt, root) || root == 0) return;
  struct TTask {
    bool IsNode;
    std::uint32_t Offset;
  };
  std::vector<TTask> stack{{true, root}};
  std::set<std::uint32_t> nodes, objects;
  while (!stack.empty()) {
    const TTask t = stack.back();
    stack.pop_back();
    if (!t.IsNode) {
      TDbxObject O;
      if (objects.insert(t.Offset).second && ReadObject(Src, t.Offset, O)) Visit(O);
      continue;
    }
    if (nodes.count(t.Offset)) continue;
    unsigned char h[kNodeHeader];
    if (!Src.ReadAt(t.Offset, h, kNodeHeader) || StoreLe32(h) != t.Offset) continue;
    nodes.insert(t.Offset);
    const std::uint64_t count = StoreLe32(h + 16) >> 8;
    if (count * kNodeEntry > Src.Size() - t.Offset - kNodeHeader) continue;
    std::string entries(static_cast<std::size_t>(count * kNodeEntry), '\0');
    if (!Src.ReadAt(std::uint64_t{t.Offset} + kNodeHeader, entries.data(), entries.size())) continue;
    // Pushed in reverse, so that they are taken in the order of the walk.
    for (std::uint64_t i = count; i-- > 0;) {
      const auto *e = reinterpret_cast<const unsigned char *>(entries.data()) + i * kNodeEntry;
      if (StoreLe32(e + 4) > 0) stack.push_back({true, StoreLe32(e + 4)});
      if (StoreLe32(e) > 0) stack.push_back({false, StoreLe32(e)});
    }
    if (StoreLe32(h + 8) > 0) stack.push_back({true, StoreLe32(h + 8)});
    if (StoreLe32(h + 12) > 0) stack.push_back({true, StoreLe32(h + 12)});
  }
}

std::uint32_t Number(std::uint32_t Entry) { return Entry & 0xFF; }
std::uint32_t Value(std::uint32_t Entry) { return Entry >> 8; }

}  // namespace

std::vector<Toe5_FolderInfo> ReadDbxFolders(TStoreBytes &Src) {
  std::vector<Toe5_FolderInfo> out;
  WalkDbxIndex(Src, [&](const TDbxObject &O) {
    Toe5_FolderInfo F;
    bool isFolder = false;
    for (std::uint32_t e : O.Entries) {
      switch (Number(e)) {
        case 0x02: F.FolderName = O.StringAt(Value(e)); break;
        case 0x03: F.FolderFile = O.StringAt(Value(e)); break;
        case 0x80: F.FolderID = Value(e); break;
        case 0x81: F.ParentFolderID = Value(e); break;
        default: break;
      }
      if (Number(e) == 3 || Number(e) == 6) isFolder = true;
    }
    if (isFolder) out.push_back(std::move(F));
  });
  return out;
}

std::vector<Toe5_MessageInfo> ReadDbxMessages(TStoreBytes &Src) {
  std::vector<Toe5_MessageInfo> out;
  WalkDbxIndex(Src, [&](const TDbxObject &O) {
    Toe5_MessageInfo M;
    M.HeaderPosition = O.Offset;
    for (std::uint32_t e : O.Entries) {
      switch (Number(e)) {
        case 0x01: M.MsgFlags = O.U32At(Value(e)); break;
        case 0x04: M.Position = O.U32At(Value(e)); break;
        case 0x12: M.Received = O.FileTimeAt(Value(e)); break;
        case 0x81: M.MsgFlags = Value(e); break;
        case 0x84: M.Position = Value(e); break;
        case 0x91: M.Size = Value(e); break;
        default: break;
      }
    }
    out.push_back(M);
  });
  return out;
}

bool ReadDbxMessageText(TStoreBytes &Src, std::uint32_t Position, std::string &Out, std::size_t MaxBytes) {
  if (static_cast<std::int32_t>(Position) <= 0 || !HasItems(Src)) return true;
  std::set<std::uint32_t> seen;
  std::size_t taken = 0;
  for (std::uint32_t at = Position; at != 0 && seen.insert(at).second;) {
    unsigned char h[kBlockHeader];
    if (!Src.ReadAt(at, h, kBlockHeader) || StoreLe32(h) != at) break;
    const std::uint32_t used = StoreLe32(h + 8);
    if (used > kBlockData) break;  // damaged: the data area holds 512 bytes
    if (used > MaxBytes - taken) return false;
    const std::size_t old = Out.size();
    Out.resize(old + used);
    if (!Src.ReadAt(std::uint64_t{at} + kBlockHeader, Out.data() + old, used)) {
      Out.resize(old);
      break;
    }
    taken += used;
    at = StoreLe32(h + 12);
  }
  return true;
}

bool IsCompleteOEMessage(const std::string &Text) {
  static constexpr std::string_view kEnd = "\r\n.\r\n\r\n";
  if (Text.size() < kEnd.size() || Text.compare(Text.size() - kEnd.size(), kEnd.size(), kEnd) != 0) return true;
  return std::string_view(Text).substr(0, Text.size() - kEnd.size()).find("\r\n\r\n") != std::string_view::npos;
}

std::unique_ptr<TImportFolder> TImportOEFolder::Clone() const {
  auto F = std::make_unique<TImportOEFolder>(nullptr, DisplayName);
  CopyChoiceTo(*F);
  F->FileNameW = FileNameW;
  F->Messages = Messages;
  return F;
}

bool TImportOEFolder::Convert(TImportDestination &Dest, const std::atomic<bool> &Stop,
                              const TImportProgressNotify &Notify, TImportCounts &Counts) {
  if (FileNameW.empty() || Messages.empty()) return true;
  const auto total = static_cast<std::int32_t>(Messages.size());
  if (Notify) Notify(total, 0);
  try {
    std::unique_ptr<TStoreBytes> Src = OpenStoreBytes(FileNameW);
    if (!Src) return true;
    for (std::int32_t i = 0; i < total && !Stop.load(std::memory_order_relaxed); ++i) {
      const Toe5_MessageInfo &M = Messages[static_cast<std::size_t>(i)];
      if (Notify) Notify(total, i);
      std::string text;
      text.reserve(std::min<std::size_t>(M.Size, kImportInMemory));
      if (!ReadDbxMessageText(*Src, M.Position, text, kMaxMboxMessageSize)) {
        ++Counts.TooLarge;
        continue;
      }
      if (text.empty() || !IsCompleteOEMessage(text)) continue;
      CheckupFile(Dest, true, 0, 0, Counts);
      WriteMessageBytes(text.data(), text.size());
      const std::uint32_t flags = kImportStoreFlags | ((M.MsgFlags & kReadFlag) ? 0x2u : 0u);
      CheckupFile(Dest, false, flags, M.Received > 0 ? FileTimeToLocalDateTime(M.Received) : NowLocal(), Counts);
    }
  } catch (const std::exception &E) {
    WriteExLog(u"MBoxCvt", u"6", &E);
  }
  CloseMessage();
  CommitStored(Dest, Counts);
  if (Notify) Notify(total, total);
  return true;
}

namespace {

void AddOEFolderTree(const std::vector<Toe5_FolderInfo> &All, std::size_t I, std::vector<bool> &Placed,
                     const fs::path &Dir, TImportFolder *Parent, TImportFolderList &Top, int Depth) {
  Placed[I] = true;
  const Toe5_FolderInfo &D = All[I];
  auto F = std::make_unique<TImportOEFolder>(nullptr, D.FolderName);
  TImportFolder *Node = Parent ? Parent->Add(std::move(F)) : (Top.push_back(std::move(F)), Top.back().get());
  if (Depth < 64)
    for (std::size_t k = 0; k < All.size(); ++k)
      if (!Placed[k] && k != I && All[k].ParentFolderID == D.FolderID)
        AddOEFolderTree(All, k, Placed, Dir, Node, Top, Depth + 1);
  const std::string file = Utf16ToUtf8(D.FolderFile);
  // The file field names an entry of the store folder, never a path.
  if (file.empty() || file.find_first_of("/\\") != std::string::npos || file == "." || file == "..") return;
  auto *OE = static_cast<TImportOEFolder *>(Node);
  OE->FileNameW = Utf8ToUtf16((Dir / file).string());
  try {
    if (std::unique_ptr<TStoreBytes> Src = OpenStoreBytes(OE->FileNameW)) OE->Messages = ReadDbxMessages(*Src);
  } catch (const std::exception &E) {
    WriteExLog(u"MBoxCvt", u"7", &E);
  }
}

}  // namespace

TImportFolderList ReadOEStore(const std::u16string &Dir, bool &Found) {
  TImportFolderList top;
  const fs::path dir(Utf16ToUtf8(Dir));
  std::unique_ptr<TStoreBytes> Src = OpenStoreBytes(Utf8ToUtf16((dir / "folders.dbx").string()));
  Found = Src != nullptr;
  if (!Src) return top;
  const std::vector<Toe5_FolderInfo> all = ReadDbxFolders(*Src);
  std::vector<bool> placed(all.size(), false);
  for (std::size_t i = 0; i < all.size(); ++i) {
    bool hasParent = false;
    for (std::size_t k = 0; k < all.size() && !hasParent; ++k)
      hasParent = k != i && all[k].FolderID == all[i].ParentFolderID;
    if (!hasParent && !placed[i]) AddOEFolderTree(all, i, placed, dir, nullptr, top, 0);
  }
  return top;
}
