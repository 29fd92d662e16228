#include "model/parsed_messages.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>

#include "foundation/text_utils.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "msgformat/message_ids.h"
#include "msgformat/mime_coders.h"
#include "msgformat/rfc822_tokens.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

// ---- Text lines

std::vector<std::string> SplitTextLines(const std::string &S) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < S.size()) {
    std::size_t q = S.find_first_of("\r\n", p);
    if (q == std::string::npos) {
      out.push_back(S.substr(p));
      break;
    }
    out.push_back(S.substr(p, q - p));
    p = q + ((S[q] == '\r' && q + 1 < S.size() && S[q + 1] == '\n') ? 2 : 1);
  }
  return out;
}

std::string JoinTextLines(const std::vector<std::string> &L) {
  std::string s;
  for (const std::string &x : L) {
    s += x;
    s += "\r\n";
  }
  return s;
}

// ---- Packed texts

namespace {

// zlib's compress at the default level into Buf (OutLen bytes of room; the
// compressed size on return). The deflate state is made once per thread and
// reset for each text: setting up a fresh state costs far more than packing a
// short reference list, and the output is the same.
bool CompressText(const std::string &Text, std::string &Buf, uLongf &OutLen) {
  struct TDeflater {
    z_stream Z{};
    bool Ready = false;
    TDeflater() { Ready = deflateInit(&Z, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~TDeflater() {
      if (Ready) deflateEnd(&Z);
    }
  };
  static thread_local TDeflater D;
  if (Text.size() > 0xFFFFFFFFu || OutLen > 0xFFFFFFFFu) return false;
  if (!D.Ready || deflateReset(&D.Z) != Z_OK) return false;
  D.Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Text.data()));
  D.Z.avail_in = static_cast<uInt>(Text.size());
  D.Z.next_out = reinterpret_cast<Bytef *>(Buf.data());
  D.Z.avail_out = static_cast<uInt>(OutLen);
  if (deflate(&D.Z, Z_FINISH) != Z_STREAM_END) return false;
  OutLen = static_cast<uLongf>(D.Z.total_out);
  return true;
}

}  // namespace

std::string PackStringList(std::vector<std::string> &L) {
  if (L.empty()) return {};
  const std::string text = JoinTextLines(L);
  L.clear();
  uLongf outLen = static_cast<uLongf>(text.size() * 11 / 10 + 12);
  std::string buf(outLen, '\0');
  const bool ok = CompressText(text, buf, outLen);
  if (ok && static_cast<std::uint64_t>(outLen) * 4 < static_cast<std::uint64_t>(text.size()) * 3) {
    std::string hex;
    static const char kHex[] = "0123456789ABCDEF";
    std::size_t n = text.size();
    do {
      hex.insert(hex.begin(), kHex[n & 0xF]);
      n >>= 4;
    } while (n);
    return "$" + hex + "$" + Base64Coder().Encode(buf.data(), outLen);
  }
  return " " + text;
}

bool UnpackMemoText(const std::string &S, std::vector<std::string> *L) {
  if (!L || S.empty()) return false;
  if (S[0] != '$') {
    *L = SplitTextLines(S.substr(1));
    return true;
  }
  const std::size_t second = S.find('$', 1);
  if (second == std::string::npos || second == 1 || second > 9) return false;
  std::uint64_t len = 0;
  for (std::size_t i = 1; i < second; ++i) {
    const char c = S[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    len = len * 16 + static_cast<std::uint64_t>(d);
  }
  if (len == 0 || len > kMaxPackedTextLength) return false;
  const std::string_view b64(S.data() + second + 1, S.size() - second - 1);
  std::string packed(b64.size(), '\0');
  const int got = Base64Coder().Decode(b64, packed.data());
  if (got <= 0) return false;
  std::string out(static_cast<std::size_t>(len), '\0');
  uLongf outLen = static_cast<uLongf>(len);
  if (uncompress(reinterpret_cast<Bytef *>(out.data()), &outLen, reinterpret_cast<const Bytef *>(packed.data()),
                 static_cast<uLong>(got)) != Z_OK)
    return false;
  out.resize(outLen);
  *L = SplitTextLines(out);
  return true;
}

// ---- Filling a record from a parsed message

namespace {

// The name of an entry with quotes and backslashes removed (a backslash keeps the next character).
std::string CleanName(const std::string &S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '"') continue;
    if (S[i] == '\\') {
      if (i + 1 < S.size()) out.push_back(S[++i]);
      continue;
    }
    out.push_back(S[i]);
  }
  return out;
}

struct TNamesAddrs {
  std::string Names, Addrs;
  bool Semicolon = false;  // a name with a comma switched this list to "; "
};

// Room in a record's block for its smaller texts (entry heads, identifiers,
// dates, names of a few attachments).
constexpr std::size_t kRecordTextsRoom = 4096;
// Room left in a filled record's block for the texts its store adds (the
// server's UID, a memo); the rest of the room above is given back, since a
// list keeps thousands of new records for as long as it shows them.
constexpr std::int64_t kRecordStoreRoom = 256;

void AppendList(TRFCAddressList *List, TNamesAddrs &Out) {
  if (!List) return;
  Out.Semicolon = false;
  // Room for the texts at once (each address at most its parts and two
  // separators; a name without one is the address), so that a list of many
  // thousands of addresses does not double its text while growing.
  std::size_t room = 0;
  for (int i = 0; i < List->Count(); ++i) {
    TRFCAddressItem *A = List->GetAddress(i);
    room += static_cast<std::size_t>(A->GetStreamDataSize()) + 12;
  }
  Out.Names.reserve(Out.Names.size() + room);
  Out.Addrs.reserve(Out.Addrs.size() + room);
  for (int i = 0; i < List->Count(); ++i) {
    TRFCAddressItem *A = List->GetAddress(i);
    if (!A || A->Mailbox().empty()) continue;
    const std::string addr = A->Addr();
    std::string name = TrimA(A->Name());
    if (name.empty()) {
      std::string c = TrimA(A->Comment());
      if (c.size() >= 2 && c.front() == '(' && c.back() == ')') c = c.substr(1, c.size() - 2);
      name = TrimA(c);
    }
    if (name.empty()) name = addr;
    name = CleanName(name);
    if (name.find(',') != std::string::npos) Out.Semicolon = true;
    if (!Out.Names.empty()) Out.Names += Out.Semicolon ? "; " : ", ";
    Out.Names += name;
    if (!Out.Addrs.empty()) Out.Addrs += ", ";
    Out.Addrs += addr;
  }
}

void WalkParts(TRFCMessagePart *P, int Depth, const std::function<bool(TRFCMessagePart *)> &Visit) {
  if (!P || Depth > kMaxPartNesting) return;
  if (!Visit(P)) return;  // false: do not descend
  for (int i = 0; i < P->ChildCount(); ++i) WalkParts(P->Child(i), Depth + 1, Visit);
}

// Every "<id>" of the text in order, "<>" left out.
std::vector<std::string> AllMsgIDs(const std::string &S) {
  std::vector<std::string> ids;
  std::size_t p = 0;
  while ((p = S.find('<', p)) != std::string::npos) {
    std::size_t q = S.find('>', p + 1);
    if (q == std::string::npos) break;
    if (q > p + 1) ids.push_back(S.substr(p, q - p + 1));
    p = q + 1;
  }
  return ids;
}

// File names in the order first met, each once; a message may have tens of
// thousands of parts, so the test for a name already met is a set lookup.
struct TNameList {
  std::vector<std::string> Order;
  std::unordered_set<std::string> Seen;
  void Add(std::string N) {
    if (!N.empty() && Seen.insert(N).second) Order.push_back(std::move(N));
  }
};

// The names of a header value split at "," and ";", trimmed, each once.
void AddNames(const std::string &S, TNameList &Names) {
  std::size_t p = 0;
  while (p <= S.size()) {
    std::size_t q = S.find_first_of(",;", p);
    if (q == std::string::npos) q = S.size();
    Names.Add(TrimA(S.substr(p, q - p)));
    p = q + 1;
  }
}

std::string FileNameList(TRFCMessage *M, std::int32_t HeaderItem, bool MessagesOnly) {
  TNameList names;
  AddNames(M->GetItem(HeaderItem), names);
  WalkParts(M->Structure(), 0, [&](TRFCMessagePart *P) {
    std::string fn = P->GetItem(part_item::DispositionName);
    if (fn.empty()) fn = P->GetItem(part_item::Name);
    if (fn.empty()) return true;
    if (!MessagesOnly || CompareTextA(P->GetItem(part_item::MainType), "MESSAGE") == 0) {
      names.Add(TrimA(fn));
    }
    return false;
  });
  std::string out;
  for (const std::string &n : names.Order) {
    if (!out.empty()) out += ";";
    out += EscapeSpecials(n, true, false);
  }
  return out;
}

}  // namespace

void AssignFromRFCMessage(TRFCMessage *M, TMailMessage *R) {
  if (!M || !R) return;
  TNamesAddrs to, from, reply;
  AppendList(M->Addresses(TRFCMessage::alTo), to);
  AppendList(M->Addresses(TRFCMessage::alCc), to);
  AppendList(M->Addresses(TRFCMessage::alBcc), to);
  AppendList(M->Addresses(TRFCMessage::alFrom), from);
  AppendList(M->Addresses(TRFCMessage::alReplyTo), reply);
  // Each list text goes as soon as the record holds its copy: with thousands
  // of recipients the texts are megabytes. The record's block gets room for
  // them and the other texts first, so that it is not copied to grow while
  // the later items are set.
  R->ReserveFor(to.Names.size() + to.Addrs.size() + from.Names.size() + from.Addrs.size() + reply.Names.size() +
                reply.Addrs.size() + static_cast<std::size_t>(M->GetLen(1)) + static_cast<std::size_t>(M->GetLen(57)) +
                kRecordTextsRoom);
  R->SetItem(15, std::exchange(to.Names, {}));
  R->SetItem(14, std::exchange(to.Addrs, {}));
  R->SetItem(6, std::exchange(from.Names, {}));
  R->SetItem(5, std::exchange(from.Addrs, {}));
  R->SetItem(12, std::exchange(reply.Names, {}));
  R->SetItem(11, std::exchange(reply.Addrs, {}));

  int prio = 3;
  const std::string p = TrimA(M->GetItem(14));
  if (p.size() == 1 && p[0] >= '1' && p[0] <= '5') prio = p[0] - '0';
  R->Priority = 3 - prio;

  R->SetItem(7, ExtractMsgID(M->GetItem(5)));
  std::string ref = ExtractMsgID(M->GetItem(4));
  if (ref.empty()) ref = ExtractMsgID(M->GetItem(24));
  R->SetItem(9, ref);
  std::vector<std::string> refs = AllMsgIDs(M->GetItem(57));
  R->SetItem(32, PackStringList(refs));

  R->SetItem(13, M->GetItem(1));
  R->SetItem(38, M->GetItem(3));
  R->SetItem(60, M->GetItem(112));
  R->SetItem(71, M->GetItem(113));

  R->SetDateEx(M->fDateEx);
  R->_DateUTC = LocalToUtcDateTime(M->fDate);
  R->_RcvDateUTC = LocalToUtcDateTime(M->fRcvDate);

  if (TRFCMessagePart *root = M->Structure()) {
    std::uint32_t x = 0;
    WalkParts(root, 0, [&x](TRFCMessagePart *P) {
      if (x != 0) return false;
      const std::string cs = TrimA(P->GetItem(part_item::Charset));
      if (cs.empty()) return true;
      x = XlatIndexByName(cs);
      if (x == 0) x = 0xFFFFFFFFu;  // a named but unknown charset ends the search
      return false;
    });
    R->fXCode = x == 0xFFFFFFFFu ? 0 : x;
  }
  R->Size = static_cast<std::int32_t>(static_cast<std::uint32_t>(M->fSize));

  std::string attach;
  WalkParts(M->Structure(), 0, [&](TRFCMessagePart *P) {
    if (P->IsAttachment()) attach += Utf16ToUtf8(P->GetFileNameW(false, R->fXCode)) + "\r";
    return true;
  });
  if (!attach.empty()) R->SetItem(1, attach);

  R->SetItem(21, FileNameList(M, 39, false));
  R->SetItem(22, FileNameList(M, 40, true));

  TRFCMessagePart *root = M->Structure();
  const bool partial = root && CompareTextA(root->GetItem(part_item::MainType), "MESSAGE") == 0 &&
                       CompareTextA(root->GetItem(part_item::SubType), "PARTIAL") == 0;
  R->SetIsPartial(partial);
  if (partial) {
    R->SetItem(24, root->GetItem(part_item::PartialID));
    R->SetItem(25, root->GetItem(part_item::PartialNumber));
    R->SetItem(26, root->GetItem(part_item::PartialTotal));
  }
  const std::string confirm = TrimA(M->GetItem(49));
  R->SetNeedReadingConfirm(!confirm.empty());
  R->SetItem(50, confirm);
  if (!M->GetItem(118).empty()) R->SetItem(80, M->GetItem(118));
  if (!M->GetItem(120).empty()) R->SetItem(79, M->GetItem(120));
  R->ShrinkToFit(kRecordStoreRoom);
}

// ---- Address lists of a record

namespace {

// Splits at "," or ";" outside double quotes; quotes dropped, backslash escapes resolved.
std::vector<std::string> SplitQuoted(const std::string &S) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    if (c == '\\' && i + 1 < S.size()) {
      cur.push_back(S[++i]);
      any = true;
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ',' || c == ';')) {
      out.push_back(TrimA(cur));
      cur.clear();
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  if (any || !cur.empty()) out.push_back(TrimA(cur));
  out.erase(std::remove_if(out.begin(), out.end(), [](const std::string &x) { return x.empty(); }), out.end());
  return out;
}

void Place(std::vector<std::string> &L, std::size_t Slot, const std::string &V) {
  if (V.empty()) return;
  if (L.size() <= Slot) L.resize(Slot + 1);
  if (L[Slot].empty()) L[Slot] = V;
  else L[Slot] += ", " + V;
}

int SlotOfHeader(const std::string &Name, bool MailList) {
  static const struct {
    const char *Name;
    int Slot;
    bool List;
  } kSlots[] = {{"RETURN-PATH", 0, false}, {"FROM", 1, false},  {"REPLY-TO", 2, false},
                {"TO", 3, false},          {"APPARENTLY-TO", 3, false}, {"CC", 4, false},
                {"BCC", 5, false},         {"SENDER", 6, false}, {"X-SENDER", 6, false},
                {"LIST-UNSUBSCRIBE", 7, true}, {"LIST-SUBSCRIBE", 8, true}, {"LIST-POST", 9, true},
                {"LIST-OWNER", 10, true},  {"LIST-ARCHIVE", 11, true}, {"LIST-HELP", 12, true}};
  const std::string up = UpperCaseAsciiA(Name);
  for (const auto &s : kSlots)
    if (up == s.Name) return s.List && !MailList ? -1 : s.Slot;
  return -1;
}

}  // namespace

void TMailMessage::SetAddressList(const std::vector<std::string> &L) {
  std::vector<std::string> copy = L;
  SetItem(43, PackStringList(copy));
}

void TMailMessage::GetAddressList(std::vector<std::string> &L, bool GetMailListInfo, TFolderBase *OpenBase) {
  const std::string packed = TStringContainer::GetItem(43);
  if (!packed.empty()) {
    UnpackMemoText(packed, &L);
    return;
  }
  L.clear();
  if (!Folder) return;
  if (Remote()) {
    const struct {
      std::size_t Slot;
      std::int32_t Names, Addrs;
    } kItems[] = {{1, 6, 5}, {2, 12, 11}, {3, 15, 14}};
    for (const auto &k : kItems) {
      const std::vector<std::string> names = SplitQuoted(TStringContainer::GetItem(k.Names));
      const std::vector<std::string> addrs = SplitQuoted(TStringContainer::GetItem(k.Addrs));
      std::string v;
      for (std::size_t i = 0; i < std::max(names.size(), addrs.size()); ++i) {
        std::string e;
        if (i < names.size() && i < addrs.size()) e = names[i] + "<" + addrs[i] + ">";
        else e = i < names.size() ? names[i] : addrs[i];
        if (!v.empty()) v += ", ";
        v += e;
      }
      Place(L, k.Slot, v);
    }
    return;
  }
  std::vector<std::string> lines;
  if (!(OpenBase ? ReadStoredHeaderLines(*OpenBase, BaseIdx, lines) : ReadStoredHeaderLines(Folder, BaseIdx, lines)))
    return;
  int slot = -1;
  std::string value;
  bool inHeader = false;
  auto flush = [&] {
    if (inHeader && slot >= 0) Place(L, static_cast<std::size_t>(slot), TrimA(value));
    inHeader = false;
    slot = -1;
    value.clear();
  };
  for (const std::string &line : lines) {
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      if (inHeader) value += " " + TrimA(line);
      continue;
    }
    flush();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; }),
               name.end());
    slot = SlotOfHeader(name, GetMailListInfo);
    inHeader = true;
    value = TrimA(line.substr(colon + 1));
  }
  flush();
}

void TMailMessage::GetAddressListDC(TStringContainer &DC) {
  DC.Clear();
  std::vector<std::string> L;
  GetAddressList(L, false);
  for (std::size_t i = 0; i < L.size(); ++i) DC.SetItem(static_cast<std::int32_t>(i), L[i]);
}

std::string TMailMessage::GetAddresses(int AItemIdx) {
  std::vector<std::string> L;
  GetAddressList(L, false);
  return AItemIdx >= 0 && static_cast<std::size_t>(AItemIdx) < L.size() ? L[static_cast<std::size_t>(AItemIdx)]
                                                                          : std::string();
}
