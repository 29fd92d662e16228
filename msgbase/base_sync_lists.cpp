// The synchronisation lists of a message base: what two installations, or a
// backup and the folder it came from, compare to find the messages one side
// lacks and the status the other side gave them.

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/report_except.h"
#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"

namespace {

// The flags a list carries over: what the user sees of a message's status.
constexpr std::uint32_t kSyncFlags = mmflag::Read | mmflag::Replied | mmflag::Flagged | mmflag::Forwarded;

// The key of one message, or empty when it cannot be read.
std::string MessageKey(TUnixMsgBase &B, std::int32_t I) {
  std::string payload;
  if (!B.ReadMessage(I, payload)) return {};
  std::string id;
  if (TMailMessagePtr m{B.fIndex->LoadHeader(I)}) id = m->ID();
  // A key is one line: line breaks and tabs of a damaged identifier go.
  std::replace_if(id.begin(), id.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
  char head[40];
  // The CRC-32 steps from 0xFFFFFFFF without the final inversion (zlib's
  // CRC-32 inverted back), the same key in every installation.
  const auto check = static_cast<std::uint32_t>(
                         crc32(0, reinterpret_cast<const Bytef *>(payload.data()), static_cast<uInt>(payload.size()))) ^
                     0xFFFFFFFFu;
  std::snprintf(head, sizeof head, "%zu:%08X:", payload.size(), check);
  return head + id;
}

// Key -> flags of the list's lines.
std::map<std::string, std::uint32_t> ParseList(const std::string &List) {
  std::map<std::string, std::uint32_t> out;
  for (std::size_t p = 0; p < List.size();) {
    std::size_t e = List.find('\n', p);
    if (e == std::string::npos) e = List.size();
    std::string line = List.substr(p, e - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.rfind('\t');
    if (tab != std::string::npos && tab > 0)
      out[line.substr(0, tab)] = static_cast<std::uint32_t>(std::strtoul(line.c_str() + tab + 1, nullptr, 16));
    p = e + 1;
  }
  return out;
}

// Key -> index of the live messages of B.
std::map<std::string, std::int32_t> LiveKeys(TUnixMsgBase &B) {
  std::map<std::string, std::int32_t> out;
  for (std::int32_t i = 0; i < B.Count(); ++i) {
    if (B.GetMsgFlags(i) & mmflag::Deleted) continue;
    std::string k = MessageKey(B, i);
    if (!k.empty()) out.emplace(std::move(k), i);
  }
  return out;
}

// Copies into Dest the live messages of Src (whose keys are SrcKeys) that Have lacks.
bool CopyMissing(TUnixMsgBase &Src, const std::map<std::string, std::int32_t> &SrcKeys, TUnixMsgBase &Dest,
                 const std::map<std::string, std::uint32_t> *Have, std::int32_t &Count) {
  Count = 0;
  for (const auto &[key, index] : SrcKeys) {
    if (Have && Have->count(key)) continue;
    if (Dest.CopyChainEx(Src, index, 0) < 0) return false;
    ++Count;
  }
  return true;
}

bool CopyMissing(TUnixMsgBase &Src, TUnixMsgBase &Dest, const std::map<std::string, std::uint32_t> *Have,
                 std::int32_t &Count) {
  return CopyMissing(Src, LiveKeys(Src), Dest, Have, Count);
}

// The list of B's live messages whose keys are Keys: one line of key and flags each, sorted.
std::string SyncListOf(TUnixMsgBase &B, const std::map<std::string, std::int32_t> &Keys) {
  std::vector<std::string> lines;
  for (const auto &[key, index] : Keys) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "\t%X\n", B.GetMsgFlags(index) & kSyncFlags);
    lines.push_back(key + flags);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines) out += l;
  return out;
}

}  // namespace

std::string TUnixMsgBase::SyncList() { return SyncListOf(*this, LiveKeys(*this)); }

bool TUnixMsgBase::SaveSyncInfo(TStream &S) {
  try {
    const std::string list = SyncList();
    return S.Write(list.data(), static_cast<std::int64_t>(list.size())) == static_cast<std::int64_t>(list.size());
  } catch (const std::exception &e) {
    WriteExLog(u"MBase", u"14", &e);
    return false;
  }
}

bool TUnixMsgBase::BackupMsgs2(TUnixMsgBase &Dest, const std::string *OldList, std::int32_t &Count,
                               std::string &NewList) {
  try {
    const std::map<std::string, std::uint32_t> old = OldList ? ParseList(*OldList) : std::map<std::string, std::uint32_t>();
    // The keys read once serve the copy and the list: each message is read
    // and checked once for both.
    const std::map<std::string, std::int32_t> keys = LiveKeys(*this);
    if (!CopyMissing(*this, keys, Dest, OldList ? &old : nullptr, Count)) return false;
    NewList = SyncListOf(*this, keys);
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"MBase", u"BackupMsgs2", &e);
    return false;
  }
}

bool TUnixMsgBase::CreateSyncBase(const std::string &List, TUnixMsgBase &Dest, std::int32_t &Count) {
  try {
    const auto have = ParseList(List);
    return CopyMissing(*this, Dest, &have, Count);
  } catch (const std::exception &e) {
    WriteExLog(u"MBase", u"13", &e);
    return false;
  }
}

bool TUnixMsgBase::RestoreMsgs2(TUnixMsgBase *Source, const std::string &List) {
  try {
    if (Source) {
      std::map<std::string, std::uint32_t> mine;
      for (const auto &[key, index] : LiveKeys(*this)) mine.emplace(key, 0);
      std::int32_t added = 0;
      if (!CopyMissing(*Source, *this, &mine, added)) return false;
    }
    const auto wanted = ParseList(List);
    for (const auto &[key, index] : LiveKeys(*this)) {
      const auto it = wanted.find(key);
      if (it == wanted.end()) continue;
      const std::uint32_t now = GetMsgFlags(index) & kSyncFlags, want = it->second & kSyncFlags;
      if (now != want && SetMsgFlagsLocalBaseEx(index, want & ~now, now & ~want) == 0xFFFFFFFFu) return false;
    }
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"MBase", u"RestoreMsgs2", &e);
    return false;
  }
}
