/*
 * Orders the rows of a message list by signed column identifiers, a negative one meaning
 * descending, either by comparing pairs or by building byte strings that sort under memcmp. The
 * flat sort runs through TFlatSortKeys (Begin, Add for each row, Order) or through CompareRows.
 * Thread and group items first need PrepareItemSortKeys, which fills the key list that
 * CompareItemsByKeys and AppendItemSortKeys read. A comparer's Compare and AppendKey have to agree
 * on direction and order of fields. The attachment mode, the prepared keys and gRanked are
 * file-wide state and must not change while one sort is under way.
 */
#include "msglist/model/ml_sorting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "filters/engine/other_conditions.h"
#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/model/ml_items.h"

namespace {

// 1 sorts messages with attachments by their number, 2 by their names; with other values only the
// presence of an attachment counts.
int gAttachColumnMode = 0;
// Filled by PrepareItemSortKeys, which lets in only identifiers that have a comparer. The loops
// over this list therefore use MsgComparer's answer without a null check.
TXTIntegerArray gItemSortKeys;

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
template <class T>
int Cmp(T a, T b) {
  // Only the less-than operator is used, so it serves bool, integers and doubles alike, and no
  // subtraction can overflow.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// ---- key bytes

void PutU32(std::string &K, std::uint32_t v) {
  // The highest byte goes first so that memcmp orders as the numbers do: 1 gives 00 00 00 01 and
  // 256 gives 00 00 01 00.
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  K.append(b, 4);
}
// Flipping the sign bit moves negative numbers below the others: -1 becomes 7F FF FF FF and 0
// becomes 80 00 00 00.
void PutI32(std::string &K, std::int32_t v) { PutU32(K, static_cast<std::uint32_t>(v) ^ 0x80000000u); }
void PutBool(std::string &K, bool v) { K.push_back(v ? '\1' : '\0'); }
void PutDouble(std::string &K, double v) {
  if (v == 0) v = 0;  // -0 and 0 compare equal
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // Positive values only get their sign bit flipped; negative ones are inverted whole, since their
  // magnitude grows downwards. So -2 starts with 3F FF, -1 with 40 0F and 1 with BF F0, in rising
  // order.
  bits = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
  if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
  char b[8];
  std::memcpy(b, &bits, sizeof b);
  K.append(b, 8);
}
// The texts of one flat sort stand in the keys as four-byte ranks: each
// distinct text is collated once, and the keys of the rows stay short. A
// text's place in a key is written once every text is known.
struct TRankedTexts {
  // One gap of four bytes in the key buffer, counted from the buffer's start, and the text whose
  // rank belongs there.
  struct TPlace {
    std::size_t Offset;
    std::uint32_t Text;
    bool Inverted;
  };
  TDistinctTexts Distinct;
  // Offsets rise from front to back, because keys are only appended to the one buffer. DropFrom
  // and Invert rely on this when they work from the back and stop at the first smaller offset.
  std::vector<TPlace> Places;

  // The characters of a new text are copied into Distinct, so s may view a temporary string. K
  // must be the buffer later given to WriteRanks, with no bytes inserted ahead of the gap in
  // between.
  void Put(std::string &K, std::u16string_view s) {
    Places.push_back({K.size(), Distinct.Id(s), false});
    K.append(4, '\0');
  }
  void DropFrom(std::size_t From) {
    while (!Places.empty() && Places.back().Offset >= From) Places.pop_back();
  }
  // Writes every place's rank: texts equal for CompareTextW share one.
  void WriteRanks(std::string &K) {
    // Ranks follow the collation keys, with no gaps. If texts 0, 1 and 2 have the keys "b", "a"
    // and "b", the order is 1 followed by 0 and 2, and the ranks are 1, 0 and 1.
    const std::size_t count = Distinct.Count();
    std::vector<std::string> keys(count);
    for (std::size_t i = 0; i < count; ++i)
      keys[i] = CompareTextSortKeyW(Distinct.Text(static_cast<std::uint32_t>(i)));
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    // The sort need not be stable: texts with equal keys receive the same rank whichever comes
    // first.
    std::sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    std::vector<std::uint32_t> rank(count);
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && keys[order[i]] != keys[order[i - 1]]) ++r;
      rank[order[i]] = r;
    }
    for (const TPlace &p : Places) {
      std::uint32_t v = rank[p.Text];
      // A descending column stores the complement, so rank 0 becomes FF FF FF FF and rank 1 FF FF
      // FF FE. Whatever Invert did to the placeholder bytes is overwritten here.
      if (p.Inverted) v = ~v;
      for (int b = 0; b < 4; ++b) K[p.Offset + static_cast<std::size_t>(b)] = static_cast<char>((v >> (24 - 8 * b)) & 0xFF);
    }
  }
};
// Set while keys are being built whose texts are to be ranked; PutText and Invert look at it. When
// it is null, texts go into the key as their full collation bytes.
TRankedTexts *gRanked = nullptr;

// Inverts the bytes from From on: the order of that part reverses.
void Invert(std::string &K, std::size_t From) {
  // The bytes of a ranked text are not known yet, so its place has its mark flipped as well;
  // WriteRanks applies that mark later.
  for (std::size_t i = From; i < K.size(); ++i) K[i] = static_cast<char>(~static_cast<unsigned char>(K[i]));
  if (gRanked)
    for (auto it = gRanked->Places.rbegin(); it != gRanked->Places.rend() && it->Offset >= From; ++it)
      it->Inverted = !it->Inverted;
}

// Writes a rank's gap or the full collation key, depending on gRanked. The two forms do not
// compare with each other, and ranks compare only within the batch that was ranked together.
void PutText(std::string &K, std::u16string_view s) {
  if (gRanked) {
    gRanked->Put(K, s);
    return;
  }
  K += CompareTextSortKeyW(s);
}
std::u16string AnsiText(const std::string &s) { return CodePageToUnicode(s, CP_ACP); }

// ---- the comparers

class TMsgPriorityComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return Cmp(A->Priority, B->Priority); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutI32(K, M->Priority); }
};

// Unread messages come before read ones, then the smaller priority, signed before unsigned, and
// messages not yet replied to or forwarded before those that were. The negated flags are what put
// the true case first.
class TMsgMessageComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override {
    if (int r = Cmp(!A->Unread(), !B->Unread())) return r;
    if (int r = Cmp(A->Priority, B->Priority)) return r;
    if (int r = Cmp(!A->HasPKCS7Sig(), !B->HasPKCS7Sig())) return r;
    if (int r = Cmp(A->Replied(), B->Replied())) return r;
    return Cmp(A->Forwarded(), B->Forwarded());
  }
  void AppendKey(TMailMessage *M, std::string &K) const override {
    // The fields follow the steps of Compare one by one. A field moved in one of the two methods
    // has to move in the other.
    PutBool(K, !M->Unread());
    PutI32(K, M->Priority);
    PutBool(K, !M->HasPKCS7Sig());
    PutBool(K, M->Replied());
    PutBool(K, M->Forwarded());
  }
};

class TMsgFromComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return A->CompareFromNameW(B); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutText(K, M->FromName()); }
};

class TMsgToComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return A->CompareToNameW(B); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutText(K, M->ToNameW()); }
};

class TMsgSubjComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return A->CompareCutReSubjW(B); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutText(K, M->CutResSubjView()); }
};

// Newest first; equal times: the larger base index first. Rows compare by
// the newest times of their threads.
class TMsgDateComparer : public TMailMsgComparer {
public:
  // The arguments are swapped to put the larger time first, and likewise the larger base index.
  int Compare(TMailMessage *A, TMailMessage *B) const override {
    if (int r = Cmp(B->_DateUTC, A->_DateUTC)) return r;
    return Cmp(B->BaseIdx, A->BaseIdx);
  }
  void AppendKey(TMailMessage *M, std::string &K) const override {
    // Negating the time turns newest first into an ascending key. The base index uses the
    // complement instead, which has no overflow at the smallest integer: 7 gives -8 and 5 gives
    // -6, so 7 sorts first.
    PutDouble(K, -M->_DateUTC);
    PutI32(K, ~M->BaseIdx);
  }
  // Used for whole rows, not single messages: time 11 leads and time 10 breaks its ties. The
  // comparer for received dates asks for the two in the opposite order.
  int CompareListItems(TMsgListItem *I1, TMsgListItem *I2) const override {
    if (int r = Cmp(I2->GetTime(11), I1->GetTime(11))) return r;
    if (int r = Cmp(I2->GetTime(10), I1->GetTime(10))) return r;
    return TMailMsgComparer::CompareListItems(I1, I2);
  }
  void AppendItemKey(TMsgListItem *I, std::string &K) const override {
    PutDouble(K, -I->GetTime(11));
    PutDouble(K, -I->GetTime(10));
    // The base class adds the presence byte and the message's own key, so rows with equal thread
    // times fall back to the comparison of their messages.
    TMailMsgComparer::AppendItemKey(I, K);
  }
};

class TMsgRcvDateComparer : public TMailMsgComparer {
public:
  // The received time decides first and the sent date only breaks its ties, before the base index.
  int Compare(TMailMessage *A, TMailMessage *B) const override {
    if (int r = Cmp(B->_RcvDateUTC, A->_RcvDateUTC)) return r;
    if (int r = Cmp(B->_DateUTC, A->_DateUTC)) return r;
    return Cmp(B->BaseIdx, A->BaseIdx);
  }
  void AppendKey(TMailMessage *M, std::string &K) const override {
    PutDouble(K, -M->_RcvDateUTC);
    PutDouble(K, -M->_DateUTC);
    PutI32(K, ~M->BaseIdx);
  }
  int CompareListItems(TMsgListItem *I1, TMsgListItem *I2) const override {
    if (int r = Cmp(I2->GetTime(10), I1->GetTime(10))) return r;
    if (int r = Cmp(I2->GetTime(11), I1->GetTime(11))) return r;
    return TMailMsgComparer::CompareListItems(I1, I2);
  }
  void AppendItemKey(TMsgListItem *I, std::string &K) const override {
    PutDouble(K, -I->GetTime(10));
    PutDouble(K, -I->GetTime(11));
    TMailMsgComparer::AppendItemKey(I, K);
  }
};

// Differs from its base only in the compare type, which sends CompareItemsByKeys and
// AppendItemSortKey to the row methods with their thread times. Identifier 23 selects it; 24
// selects its counterpart for received dates.
class TMsgLastDateCompare : public TMsgDateComparer {
public:
  TMLCompareType CompareType() const override { return mctListItem; }
};
class TMsgLastRcvDateCompare : public TMsgRcvDateComparer {
public:
  TMLCompareType CompareType() const override { return mctListItem; }
};

class TMsgParkedComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return Cmp(!A->Parked(), !B->Parked()); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutBool(K, !M->Parked()); }
};

class TMsgFlagComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return Cmp(!A->Flagged(), !B->Flagged()); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutBool(K, !M->Flagged()); }
};

// Text that does not start with a number, including an empty one, counts as 0.
std::int32_t AttachCount(TMailMessage *M) { return static_cast<std::int32_t>(std::atol(M->GetItem(51).c_str())); }
std::u16string AttachNames(TMailMessage *M) { return DecodeUtf8OrAnsi(M->GetItem(1)); }

class TMsgAttachComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override {
    if (int r = Cmp(!A->Attach(), !B->Attach())) return r;
    // The line above has already returned when just one of the two has attachments, so testing A
    // answers for B too.
    if (!A->Attach()) return 0;
    if (gAttachColumnMode == 1) return Cmp(AttachCount(A), AttachCount(B));
    if (gAttachColumnMode == 2) return Sign(CompareTextW(AttachNames(A), AttachNames(B)));
    return 0;
  }
  void AppendKey(TMailMessage *M, std::string &K) const override {
    PutBool(K, !M->Attach());
    // The key may end here: the presence byte already differs from that of a message with
    // attachments, so the missing bytes are not reached in a comparison with one.
    if (!M->Attach()) return;
    if (gAttachColumnMode == 1) PutI32(K, AttachCount(M));
    else if (gAttachColumnMode == 2) PutText(K, AttachNames(M));
  }
};

class TMsgSizeComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return Cmp(A->Size, B->Size); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutI32(K, M->Size); }
};

// Base of the columns whose value is a number of the row and not of its message. CompareType makes
// the sorts ask for GetMsgInt before anything else, which also gives rows without a message a
// value to sort by.
class TMsgIntComparer : public TMailMsgComparer {
public:
  TMLCompareType CompareType() const override { return mctInt; }
};
class TMsgTotalComparer : public TMsgIntComparer {
public:
  std::int32_t GetMsgInt(TMsgListItem *M) const override { return M->GetTotalCount(); }
};
class TMsgUnreadComparer : public TMsgIntComparer {
public:
  std::int32_t GetMsgInt(TMsgListItem *M) const override { return M->GetUnreadCount(); }
};

std::u16string FolderName(TMailMessage *M) { return M->Folder ? M->Folder->FullDisplayName() : std::u16string(); }

class TMsgFolderComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override {
    // Messages of one folder need no name built or collated. Different folders with equal names
    // still compare equal further down.
    if (A->Folder == B->Folder) return 0;
    return Sign(CompareTextW(FolderName(A), FolderName(B)));
  }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutText(K, FolderName(M)); }
};

// The position of a message's colour group in the colour group list; 0 for none.
std::int32_t ColourRank(TMailMessage *M) {
  // The hook's negative answer for no group becomes 0 and position 0 becomes 1, so messages
  // without a colour group sort ahead of the first group.
  const std::int32_t p = FilterConditionHooks().ColourGroupPosition(M->xColor());
  return p < 0 ? 0 : p + 1;
}

class TMsgColorComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return Cmp(ColourRank(A), ColourRank(B)); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutI32(K, ColourRank(M)); }
};

class TMsgMemoComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return Sign(CompareTextW(A->MemoExW(), B->MemoExW())); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutText(K, M->MemoExW()); }
};

class TMsgMessageIDComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return Sign(CompareTextA(A->ID(), B->ID())); }
  // Keys collate UTF-16 text, so the narrow text is converted with the system code page before it
  // goes in.
  void AppendKey(TMailMessage *M, std::string &K) const override { PutText(K, AnsiText(M->ID())); }
};

class TMsgFromAddrComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override {
    return Sign(CompareTextA(A->FromAddr(), B->FromAddr()));
  }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutText(K, AnsiText(M->FromAddr())); }
};

class TMsgToAddrComparer : public TMailMsgComparer {
public:
  int Compare(TMailMessage *A, TMailMessage *B) const override { return Sign(CompareTextA(A->ToAddr(), B->ToAddr())); }
  void AppendKey(TMailMessage *M, std::string &K) const override { PutText(K, AnsiText(M->ToAddr())); }
};

// The comparer table by column identifier (index 0 unused).
const TMailMsgComparer *const *ComparerTable() {
  // The comparers hold no data and are shared by all sorts. They are built on the first call, and
  // the number in each name is the identifier and the index in the table.
  static const TMsgMessageComparer c1;
  static const TMsgFromComparer c2;
  static const TMsgToComparer c3;
  static const TMsgSubjComparer c4;
  static const TMsgDateComparer c5;
  static const TMsgRcvDateComparer c6;
  static const TMsgParkedComparer c7;
  static const TMsgAttachComparer c8;
  static const TMsgSizeComparer c9;
  static const TMsgTotalComparer c10;
  static const TMsgUnreadComparer c11;
  static const TMsgPriorityComparer c12;
  static const TMsgFolderComparer c13;
  static const TMsgFlagComparer c14;
  static const TMsgColorComparer c15;
  static const TMsgMemoComparer c16;
  static const TMsgMessageIDComparer c17;
  static const TMsgFromAddrComparer c19;
  static const TMsgToAddrComparer c20;
  static const TMsgLastDateCompare c23;
  static const TMsgLastRcvDateCompare c24;
  // Identifiers 18, 21 and 22 have no comparer and answer null. The bounds in MsgComparer have to
  // follow the size of this table.
  static const TMailMsgComparer *const table[25] = {nullptr, &c1,  &c2,  &c3,  &c4,  &c5,     &c6,     &c7,  &c8,
                                                    &c9,     &c10, &c11, &c12, &c13, &c14,    &c15,    &c16, &c17,
                                                    nullptr, &c19, &c20, nullptr, nullptr, &c23, &c24};
  return table;
}

// The keys from the first that has a comparer on (none: empty).
TXTIntegerArray EffectiveKeys(const TXTIntegerArray &SortList) {
  // Only the leading entries without a comparer are cut off, so that the first key can serve as
  // the main one: {18, -5, 4} becomes {-5, 4}. Unknown identifiers further back stay and are
  // skipped by the users of the list.
  for (std::size_t i = 0; i < SortList.size(); ++i)
    if (MsgComparer(std::abs(SortList[i]))) return TXTIntegerArray(SortList.begin() + static_cast<std::ptrdiff_t>(i), SortList.end());
  return {};
}

TXTIntegerArray Identity(std::size_t N) {
  TXTIntegerArray r(N);
  for (std::size_t i = 0; i < N; ++i) r[i] = static_cast<std::int32_t>(i);
  return r;
}

// The comparers of a flat sort, looked up once for all rows.
struct TFlatPlan {
  // Needs a key list from EffectiveKeys: not empty, and with a comparer for its first entry. Main
  // is therefore not null once the plan is built.
  const TMailMsgComparer *Main = nullptr;
  std::int32_t MainId = 0;
  bool Desc = false;
  std::vector<std::pair<const TMailMsgComparer *, bool>> Later;  // comparer, descending

  explicit TFlatPlan(const TXTIntegerArray &Keys) {
    MainId = std::abs(Keys[0]);
    Main = MsgComparer(MainId);
    Desc = Keys[0] < 0;
    for (std::size_t i = 1; i < Keys.size(); ++i)
      if (const TMailMsgComparer *c = MsgComparer(std::abs(Keys[i]))) Later.emplace_back(c, Keys[i] < 0);
  }
};

// The flat sort's key of a row: the main key, the later keys, the base index.
void FlatKey(TMsgListItem *Row, const TFlatPlan &Plan, std::string &K) {
  // Writes the fields in the order in which CompareRows compares them. Each column is inverted on
  // its own, from where its bytes begin, so a descending main key leaves an ascending later key
  // untouched.
  TMailMessage *M = Row->GetMessage();
  std::size_t from = K.size();
  // A counting column puts the row's number first; the message's key, if there is one, only
  // separates rows with equal numbers.
  if (Plan.Main->CompareType() == mctInt) PutI32(K, Plan.Main->GetMsgInt(Row));
  if (M) Plan.Main->AppendKey(M, K);
  if (Plan.Desc) Invert(K, from);
  if (M)
    for (const auto &[c, desc] : Plan.Later) {
      from = K.size();
      try {
        c->AppendKey(M, K);
      } catch (...) {
        // A later column that throws leaves no bytes behind. Its recorded text places go too, or
        // WriteRanks would write a rank over bytes that are appended here afterwards.
        K.resize(from);
        if (gRanked) gRanked->DropFrom(from);
        continue;
      }
      if (desc) Invert(K, from);
    }
  from = K.size();
  // The base index closes the key and settles ties between messages. It follows the direction of
  // the main key, not that of the last column.
  PutI32(K, M ? M->BaseIdx : 0);
  if (Plan.Desc) Invert(K, from);
}

// ---- ordering keys

// Eight bytes of a key from From on as a number (missing bytes 0): numbers
// order as the bytes under memcmp.
std::uint64_t KeyWord(std::string_view K, std::size_t From) {
  // A full word is loaded at once and swapped on little-endian machines so that the first byte
  // weighs most. Short keys take the loop below: "ab" read from 0 gives 6162000000000000 in hex,
  // the same word as "ab" followed by a zero byte, which is why lengths are compared separately.
  if (From + 8 <= K.size()) {
    std::uint64_t w;
    std::memcpy(&w, K.data() + From, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
  std::uint64_t w = 0;
  for (std::size_t b = From; b < From + 8; ++b) w = (w << 8) | (b < K.size() ? static_cast<unsigned char>(K[b]) : 0u);
  return w;
}

// Orders N keys (KeyAt(i) answers key i) in memcmp order, equal keys in
// their own order. Most keys differ within their first eight bytes: those
// sort as numbers by a radix sort (passes over bytes that all keys share
// are skipped); keys equal in them sort by the next eight bytes, and so on.
template <class TKeyAt>
class TKeyOrder {
public:
  // Entries start in index order, which SortRange needs for keeping equal keys in their original
  // order. KeyAt is called again for each further word, so the keys must stay unchanged until
  // Order returns.
  TKeyOrder(std::size_t N, TKeyAt KeyAt) : fKeyAt(KeyAt), fE(N), fTmp(N) {
    for (std::size_t i = 0; i < N; ++i)
      fE[i] = {0, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(fKeyAt(i).size())};
  }
  // Place i of the result holds the index of the key that comes i-th, not the place of key i.
  TXTIntegerArray Order() {
    SortRange(0, fE.size(), 0);
    TXTIntegerArray r(fE.size());
    for (std::size_t i = 0; i < fE.size(); ++i) r[i] = static_cast<std::int32_t>(fE[i].Index);
    return r;
  }

private:
  struct TEntry {
    std::uint64_t W;  // the key's bytes [From, From + 8) of the range being sorted
    std::uint32_t Index;
    std::uint32_t Len;
  };

  // The whole order of two entries that share their first From bytes.
  bool Less(const TEntry &A, const TEntry &B, std::size_t From) const {
    if (A.W != B.W) return A.W < B.W;
    const std::string_view ka = fKeyAt(A.Index), kb = fKeyAt(B.Index);
    const std::size_t rest = From + 8;
    // The start is capped at the key's size because substr throws beyond it: a key of 5 bytes with
    // rest 8 gives an empty remainder.
    const int c = ka.substr(std::min(rest, ka.size())).compare(kb.substr(std::min(rest, kb.size())));
    if (c != 0) return c < 0;
    // Equal but for the padding: the shorter is a prefix of the longer.
    if (A.Len != B.Len) return A.Len < B.Len;
    // The index as last resort leaves no two entries equal, so std::sort gives the same result as
    // a stable sort.
    return A.Index < B.Index;
  }

  // Sorts entries [Lo, Hi), which share their keys' first From bytes and are in index order.
  void SortRange(std::size_t Lo, std::size_t Hi, std::size_t From) {
    for (std::size_t i = Lo; i < Hi; ++i) fE[i].W = KeyWord(fKeyAt(fE[i].Index), From);
    // For a short range a comparison sort is used, without the eight tables of 256 counters that
    // the radix sort clears and sums.
    if (Hi - Lo < 64) {
      std::sort(fE.begin() + static_cast<std::ptrdiff_t>(Lo), fE.begin() + static_cast<std::ptrdiff_t>(Hi),
                [this, From](const TEntry &A, const TEntry &B) { return Less(A, B, From); });
      return;
    }
    RadixByWord(Lo, Hi);
    const std::size_t rest = From + 8;
    // Each round takes one run of entries with the same word, from i up to j. A run of one entry
    // is already in its final place.
    for (std::size_t i = Lo; i < Hi;) {
      std::size_t j = i + 1;
      while (j < Hi && fE[j].W == fE[i].W) ++j;
      if (j - i > 1) {
        bool longer = false, lengthsDiffer = false;
        for (std::size_t k = i; k < j; ++k) {
          longer |= fE[k].Len > rest;
          lengthsDiffer |= fE[k].Len != fE[i].Len;
        }
        // Keys that end within these bytes go first, the shorter first;
        // the longer keys after them sort by their next bytes.
        if (lengthsDiffer)
          std::stable_sort(fE.begin() + static_cast<std::ptrdiff_t>(i), fE.begin() + static_cast<std::ptrdiff_t>(j),
                           [rest](const TEntry &A, const TEntry &B) {
                             // Lengths beyond rest are all treated as rest + 1, so the stable sort
                             // leaves the longer keys in index order, as the recursive call
                             // requires. With rest 8, the lengths 12, 3 and 9 count as 9, 3 and 9,
                             // and only the 3 moves.
                             return std::min<std::size_t>(A.Len, rest + 1) < std::min<std::size_t>(B.Len, rest + 1);
                           });
        // When no key goes on past these bytes, the run is finished: its keys are ordered by
        // length, and those of equal length are identical.
        if (longer) {
          // Skips the keys that have ended. The loop stops within the run because at least one
          // longer key exists.
          std::size_t p = i;
          while (fE[p].Len <= rest) ++p;
          // Each level moves eight bytes on, so the depth depends on how long a beginning the keys
          // share.
          if (j - p > 1) SortRange(p, j, rest);
        }
      }
      i = j;
    }
  }

  // A stable least-significant-byte-first radix sort of [Lo, Hi) by W.
  void RadixByWord(std::size_t Lo, std::size_t Hi) {
    const std::size_t n = Hi - Lo;
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    // The counts of every byte come from one pass: a pass moves the entries
    // but does not change which bytes they hold.
    for (std::size_t i = Lo; i < Hi; ++i) {
      const std::uint64_t w = fE[i].W;
      for (int b = 0; b < 8; ++b) ++counts[static_cast<std::size_t>(b)][(w >> (8 * b)) & 0xFF];
    }
    TEntry *src = fE.data() + Lo, *dst = fTmp.data() + Lo;
    for (int b = 0; b < 8; ++b) {
      std::array<std::uint32_t, 256> &c = counts[static_cast<std::size_t>(b)];
      const int shift = 8 * b;
      // When one value's count equals the number of entries, all share this byte and moving them
      // would change nothing. Any entry can supply the value to look up.
      if (c[(src[0].W >> shift) & 0xFF] == n) continue;
      // Turns counts into the first target slot for each byte value: counts of 2, 0 and 3 become
      // the starts 0, 2 and 2.
      for (std::uint32_t d = 0, sum = 0; d < 256; ++d) {
        const std::uint32_t k = c[d];
        c[d] = sum;
        sum += k;
      }
      // Reading forwards and filling each value's slots upwards keeps entries with the same byte
      // in their order, so the work of the earlier, lower bytes survives.
      for (std::size_t i = 0; i < n; ++i) dst[c[(src[i].W >> shift) & 0xFF]++] = src[i];
      std::swap(src, dst);
    }
    // After an odd number of passes that moved entries, the sorted data lies in the spare buffer
    // and has to be copied back.
    if (src != fE.data() + Lo) std::copy(src, src + n, fE.data() + Lo);
  }

  TKeyAt fKeyAt;
  std::vector<TEntry> fE, fTmp;
};

template <class TKeyAt>
TXTIntegerArray OrderKeys(std::size_t N, TKeyAt KeyAt) {
  return TKeyOrder<TKeyAt>(N, KeyAt).Order();
}

}  // namespace

std::uint64_t TDistinctTexts::Hash(std::u16string_view s) {
  // Eight bytes (four units) a step.
  const char *p = reinterpret_cast<const char *>(s.data());
  std::size_t n = s.size() * sizeof(char16_t);
  // The length goes into the starting value, because the tail is padded with zeros and would
  // otherwise not tell a short text from one with zero units at its end.
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

// Returns the number of a text, giving a new one the next number in order of arrival. The lookup
// probes neighbouring slots and wraps with a mask, so the number of slots has to be a power of
// two.
std::uint32_t TDistinctTexts::Id(std::u16string_view s) {
  const std::uint64_t h = Hash(s);
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  std::size_t mask = fSlots.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const TSlot slot = fSlots[i];
    // A zero marks a free slot, which is why slots store the number plus one. Reaching a free slot
    // proves that the text is new.
    if (slot.Text == 0) break;
    // The upper half of the hash sorts out most mismatches cheaply; the characters themselves
    // decide.
    if (slot.Tag == tag) {
      const std::u16string_view known = Text(slot.Text - 1);
      if (known.size() == s.size() && std::memcmp(known.data(), s.data(), s.size() * sizeof(char16_t)) == 0)
        return slot.Text - 1;
    }
  }
  fChars.append(s);
  fStarts.push_back(fChars.size());
  fHashes.push_back(h);
  // At least half of the slots stay free, so probing always ends. With 8 slots, the fifth text
  // doubles the table to 16 before it is placed.
  if (2 * fHashes.size() > fSlots.size()) {
    fSlots.assign(fSlots.size() * 2, TSlot{});
    mask = fSlots.size() - 1;
    // Only the older texts are placed again here; the new one follows below in both cases. The
    // stored hashes spare reading the texts again.
    for (std::uint32_t t = 0; t + 1 < fHashes.size(); ++t) Place(t, mask);
  }
  const auto id = static_cast<std::uint32_t>(fHashes.size() - 1);
  Place(id, mask);
  return id;
}

// Does not look for an equal text and does not check for room: the caller has ruled out a
// duplicate and kept slots free.
void TDistinctTexts::Place(std::uint32_t Text, std::size_t Mask) {
  std::size_t i = fHashes[Text] & Mask;
  while (fSlots[i].Text != 0) i = (i + 1) & Mask;
  fSlots[i] = {static_cast<std::uint32_t>(fHashes[Text] >> 32), Text + 1};
}

// The strings behind the views must outlive the call; the result lists the positions of the keys
// in sorted order.
TXTIntegerArray OrderByKeys(const std::vector<std::string_view> &Keys) {
  return OrderKeys(Keys.size(), [&Keys](std::size_t I) { return Keys[I]; });
}

int TMailMsgComparer::CompareListItems(TMsgListItem *I1, TMsgListItem *I2) const {
  TMailMessage *A = I1->GetMessage(), *B = I2->GetMessage();
  // Also covers two rows that both have no message. A row without a message sorts before one that
  // has one.
  if (A == B) return 0;
  if (!A) return -1;
  if (!B) return 1;
  return Compare(A, B);
}

void TMailMsgComparer::AppendItemKey(TMsgListItem *I, std::string &Key) const {
  TMailMessage *M = I->GetMessage();
  // The presence byte is 0 for a row without a message, which gives the same order as
  // CompareListItems.
  PutBool(Key, M != nullptr);
  if (M) AppendKey(M, Key);
}

const TMailMsgComparer *MsgComparer(std::int32_t Id) {
  if (Id < 1 || Id > 24) return nullptr;
  return ComparerTable()[Id];
}

void SetAttachColumnMode(int Mode) { gAttachColumnMode = Mode; }
int AttachColumnMode() { return gAttachColumnMode; }

// Called on the comparer of the first entry in SortList, which is not looked up again here. A
// negative result puts RA first.
int TMailMsgComparer::CompareRows(TMsgListItem *RA, TMsgListItem *RB, const TXTIntegerArray &SortList) const {
  const bool desc = !SortList.empty() && SortList[0] < 0;
  if (CompareType() == mctInt)
    if (int r = Cmp(GetMsgInt(RA), GetMsgInt(RB))) return desc ? -r : r;
  TMailMessage *A = RA->GetMessage(), *B = RB->GetMessage();
  // Rows with the same message, or both without one, are equal here. The code below reads both
  // messages.
  if (A == B) return 0;
  if (int r = Compare(A, B)) return desc ? -r : r;
  for (std::size_t i = 1; i < SortList.size(); ++i) {
    const TMailMsgComparer *c = MsgComparer(std::abs(SortList[i]));
    if (!c) continue;
    int r = 0;
    try {
      r = c->Compare(A, B);
    } catch (...) {
      // A later column that fails counts as a tie, so the next column or the base index decides.
      r = 0;
    }
    if (r) return SortList[i] < 0 ? -r : r;
  }
  // The main comparer's direction applies to the base index as well, as at the end of FlatKey.
  const int r = Cmp(A->BaseIdx, B->BaseIdx);
  return desc ? -r : r;
}

TXTIntegerArray TMailMsgComparer::BuildSortIndex(const std::vector<TMsgListItem *> &Rows,
                                                 const TXTIntegerArray &SortList) const {
  // Row pointers stay where they are; the result lists their positions in sorted order. Fewer than
  // two rows or an empty key list give the identity.
  TXTIntegerArray idx = Identity(Rows.size());
  if (Rows.size() < 2 || SortList.empty()) return idx;
  std::sort(idx.begin(), idx.end(), [&](std::int32_t a, std::int32_t b) {
    return CompareRows(Rows[static_cast<std::size_t>(a)], Rows[static_cast<std::size_t>(b)], SortList) < 0;
  });
  return idx;
}

// Without a usable key fMain is not assigned, and Compare then treats all rows as equal.
TFlatRowOrder::TFlatRowOrder(const TXTIntegerArray &SortList) : fKeys(EffectiveKeys(SortList)) {
  if (!fKeys.empty()) fMain = MsgComparer(std::abs(fKeys[0]));
}

int TFlatRowOrder::Compare(TMsgListItem *A, TMsgListItem *B) const {
  return fMain ? fMain->CompareRows(A, B, fKeys) : 0;
}

TXTIntegerArray SortRowsByComparers(const std::vector<TMsgListItem *> &Rows, const TXTIntegerArray &SortList) {
  const TXTIntegerArray keys = EffectiveKeys(SortList);
  if (keys.empty()) return Identity(Rows.size());
  return MsgComparer(std::abs(keys[0]))->BuildSortIndex(Rows, keys);
}

struct TFlatSortKeys::TState {
  explicit TState(const TXTIntegerArray &Keys) : Plan(Keys) {}
  TFlatPlan Plan;
  TRankedTexts Ranked;
  // All keys in one buffer, one after the other; Ends[i] the end of row i's key.
  std::string Arena;
  // Offsets are 32 bits wide, so the keys of one sort together have to stay below 4 GiB.
  std::vector<std::uint32_t> Ends;
};

TFlatSortKeys::TFlatSortKeys() = default;
// Defined here because the destructor of the unique_ptr needs the complete TState, which the
// header only declares.
TFlatSortKeys::~TFlatSortKeys() = default;

// Discards any sort in progress. On false no state exists, so Add must not be called. Expected
// only sizes the buffers; more rows than that still work.
bool TFlatSortKeys::Begin(const TXTIntegerArray &SortList, std::size_t Expected) {
  fState.reset();
  const TXTIntegerArray keys = EffectiveKeys(SortList);
  if (keys.empty()) return false;
  fState = std::make_unique<TState>(keys);
  fState->Arena.reserve(Expected * 24);
  fState->Ends.reserve(Expected);
  fState->Ranked.Places.reserve(Expected);
  return true;
}

bool TFlatSortKeys::Active() const { return fState != nullptr; }

std::size_t TFlatSortKeys::Count() const { return fState ? fState->Ends.size() : 0; }

void TFlatSortKeys::Reset() { fState.reset(); }

// Needs a successful Begin. A row's number is the count of rows added before it, and Order answers
// with these numbers.
void TFlatSortKeys::Add(TMsgListItem *Row) {
  TState &s = *fState;
  gRanked = &s.Ranked;
  struct TEnd {
    // Runs also when building the key throws, so that later keys do not write into the ranks of
    // this sort.
    ~TEnd() { gRanked = nullptr; }
  } end;
  FlatKey(Row, s.Plan, s.Arena);
  s.Ends.push_back(static_cast<std::uint32_t>(s.Arena.size()));
}

// Only asks the processor to load memory early and changes no result. Identifier 4 passes the step
// on to the subject's own stages; the other columns use step 0 for the record and step 1 for its
// texts.
void TFlatSortKeys::Prefetch(TMailMessage *M, int Step) const {
  if (!fState || !M) return;
  if (fState->Plan.MainId == 4)
    M->PrefetchCutResSubj(Step);
  else if (Step == 0)
    __builtin_prefetch(&M->_DateUTC);
  else if (Step == 1)
    M->PrefetchTexts();  // a key of a text reads the stored texts and the text cache
}

TXTIntegerArray TFlatSortKeys::Order() {
  if (!fState) return {};
  // Taking the state out ends the sort: Active is false afterwards, and a second call answers an
  // empty list.
  const std::unique_ptr<TState> s = std::move(fState);
  const std::size_t n = s->Ends.size();
  if (n < 2) return Identity(n);
  // The ranks have to be in the buffer before any key is read. They fill existing gaps, so the
  // offsets in Ends still hold.
  s->Ranked.WriteRanks(s->Arena);
  const std::string_view all(s->Arena);
  const std::vector<std::uint32_t> &ends = s->Ends;
  return OrderKeys(n, [all, &ends](std::size_t I) {
    // A key begins where the previous one ends. With ends 10 and 25, key 1 is the 15 bytes from 10
    // on.
    const std::uint32_t from = I ? ends[I - 1] : 0;
    return all.substr(from, ends[I] - from);
  });
}

TXTIntegerArray SortRowsByKeys(const std::vector<TMsgListItem *> &Rows, const TXTIntegerArray &SortList) {
  if (Rows.size() < 2) return Identity(Rows.size());
  TFlatSortKeys keys;
  if (!keys.Begin(SortList, Rows.size())) return Identity(Rows.size());
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    // The records lie apart from each other: ask for one a few rows ahead.
    // The row itself further ahead, since asking for its record reads it.
    if (i + 16 < Rows.size()) __builtin_prefetch(Rows[i + 16]);
    if (i + 8 < Rows.size()) __builtin_prefetch(Rows[i + 8]->GetMessage());
    keys.Add(Rows[i]);
  }
  return keys.Order();
}

// Must run before the functions that compare or build item keys, and its result stays in force
// until the next call.
bool PrepareItemSortKeys(const TXTIntegerArray &SortList, bool NewThreadSorting) {
  gItemSortKeys.clear();
  for (std::int32_t k : SortList) {
    const std::int32_t a = std::abs(k);
    // Under the new thread sorting the two date columns change to the variants that use thread
    // times, keeping their direction: -5 becomes -23 and 6 becomes 24.
    if (NewThreadSorting && (a == 5 || a == 6)) {
      const std::int32_t m = a == 5 ? 23 : 24;
      gItemSortKeys.push_back(k < 0 ? -m : m);
    } else if (MsgComparer(a)) {
      gItemSortKeys.push_back(k);
    }
  }
  // Reports whether the request had entries, not whether one was usable. With only unknown
  // identifiers the prepared list is empty and all items compare equal.
  return !SortList.empty();
}

const TXTIntegerArray &PreparedItemSortKeys() { return gItemSortKeys; }

int CompareItemsByKeys(TMsgListItem *I1, TMsgListItem *I2) {
  if (I1 == I2) return 0;
  for (std::int32_t k : gItemSortKeys) {
    const TMailMsgComparer *c = MsgComparer(std::abs(k));
    int r = 0;
    switch (c->CompareType()) {
      case mctInt: r = Cmp(c->GetMsgInt(I1), c->GetMsgInt(I2)); break;
      case mctListItem: r = c->CompareListItems(I1, I2); break;
      case mctGeneric: {
        TMailMessage *A = I1->GetMessage(), *B = I2->GetMessage();
        // One shared message, or none on either side, still goes to the row comparison, where the
        // date comparers can separate the rows by their thread times.
        if (A == B) r = c->CompareListItems(I1, I2);
        else if (!A) r = -1;
        else if (!B) r = 1;
        else r = c->Compare(A, B);
        break;
      }
    }
    if (r) return k < 0 ? -r : r;
  }
  // No base index is consulted here, so a tie on all keys is reported as 0.
  return 0;
}

std::vector<std::string> ItemSortKeys(const std::vector<TMsgListItem *> &Rows) {
  std::string arena;
  std::vector<std::size_t> ends;
  AppendItemSortKeys(Rows, arena, ends);
  std::vector<std::string> r;
  r.reserve(Rows.size());
  // The step takes the end of row i as the next start before i advances.
  for (std::size_t i = 0, from = 0; i < Rows.size(); from = ends[i], ++i) r.push_back(arena.substr(from, ends[i] - from));
  return r;
}

bool PreparedKeysAreSubject() { return gItemSortKeys.size() == 1 && std::abs(gItemSortKeys[0]) == 4; }

void AppendSubjectKeys(TDistinctTexts Texts, const std::vector<std::uint32_t> &Ids, std::string &Keys,
                       std::vector<std::size_t> &Ends) {
  // The bytes AppendItemSortKey writes: presence, then the subject's rank.
  const bool desc = !gItemSortKeys.empty() && gItemSortKeys[0] < 0;
  // Takes over the numbered texts, so Ids must hold numbers given out by Texts, or kNoSubject for
  // a row without a message.
  TRankedTexts ranked;
  ranked.Distinct = std::move(Texts);
  ranked.Places.reserve(Ids.size());
  Ends.clear();
  Ends.reserve(Ids.size());
  std::size_t at = Keys.size();
  // Each row gets exactly five bytes, so its place is known in advance: the third row's key starts
  // 10 bytes after the old end of Keys.
  Keys.resize(at + 5 * Ids.size());
  // Descending order uses the complements that Invert would produce, FE for 1 and FF for 0.
  const char present = desc ? '\xFE' : '\1', absent = desc ? '\xFF' : '\0';
  for (const std::uint32_t id : Ids) {
    Keys[at] = id != kNoSubject ? present : absent;
    // The rank's gap starts after the presence byte. A row without a subject gets filler instead,
    // which only keeps the width at five, since the presence byte already sets it apart.
    if (id != kNoSubject) ranked.Places.push_back({at + 1, id, desc});
    else std::memset(&Keys[at + 1], desc ? 0xFF : 0, 4);
    at += 5;
    Ends.push_back(at);
  }
  ranked.WriteRanks(Keys);
}

namespace {

// AppendItemSortKeys under the subject alone: the rows' subjects numbered
// straight from each record's cached subject, without the comparers.
void AppendRowSubjectKeys(const std::vector<TMsgListItem *> &Rows, std::string &Keys, std::vector<std::size_t> &Ends) {
  const std::size_t n = Rows.size();
  std::vector<TMailMessage *> msgs(n);
  for (std::size_t i = 0; i < n; ++i) msgs[i] = Rows[i]->GetMessage();
  TDistinctTexts texts;
  std::vector<std::uint32_t> ids(n, kNoSubject);
  for (std::size_t i = 0; i < n; ++i) {
    // The records, their text caches and the cached subjects lie apart from
    // each other: each is asked for some rows before its turn.
    if (i + 24 < n && msgs[i + 24]) msgs[i + 24]->PrefetchCutResSubj(0);
    if (i + 16 < n && msgs[i + 16]) msgs[i + 16]->PrefetchCutResSubj(1);
    if (i + 8 < n && msgs[i + 8]) msgs[i + 8]->PrefetchCutResSubj(2);
    // A row without a message keeps kNoSubject, which is not the same as a message whose subject
    // is empty: that one gets a number.
    if (msgs[i]) ids[i] = texts.Id(msgs[i]->CutResSubjView());
  }
  AppendSubjectKeys(std::move(texts), ids, Keys, Ends);
}

}  // namespace

// Appends behind what Keys already holds, while Ends starts afresh with offsets into the whole
// buffer.
void AppendItemSortKeys(const std::vector<TMsgListItem *> &Rows, std::string &Keys, std::vector<std::size_t> &Ends) {
  if (PreparedKeysAreSubject()) {
    AppendRowSubjectKeys(Rows, Keys, Ends);
    return;
  }
  // The texts stand in the keys as ranks, as in the flat sort: each distinct
  // text is collated once and the keys stay short.
  TRankedTexts ranked;
  // The previous value is put back at the end, also after an exception.
  TRankedTexts *const outer = gRanked;
  gRanked = &ranked;
  struct TEnd {
    TRankedTexts *Outer;
    ~TEnd() { gRanked = Outer; }
  } end{outer};
  Ends.clear();
  Ends.reserve(Rows.size());
  Keys.reserve(Keys.size() + Rows.size() * 32);
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    // The records and their texts lie apart from each other: ask for a
    // record some rows ahead and for its texts once it is at hand.
    if (i + 16 < Rows.size())
      if (TMailMessage *ahead = Rows[i + 16]->GetMessage()) ahead->PrefetchRecord();
    if (i + 8 < Rows.size())
      if (TMailMessage *ahead = Rows[i + 8]->GetMessage()) ahead->PrefetchTexts();
    AppendItemSortKey(Rows[i], Keys);
    Ends.push_back(Keys.size());
  }
  // Until this point the text parts are placeholders, so the keys can be compared only after the
  // return.
  ranked.WriteRanks(Keys);
}

// With gRanked unset the key carries full collation bytes, so it compares with other results of
// this function and not with ranked keys from a batch.
std::string ItemSortKey(TMsgListItem *I) {
  std::string K;
  AppendItemSortKey(I, K);
  return K;
}

// Appends one part for each prepared key and no base index, so rows equal in all columns get equal
// bytes.
void AppendItemSortKey(TMsgListItem *I, std::string &K) {
  for (std::int32_t k : gItemSortKeys) {
    const TMailMsgComparer *c = MsgComparer(std::abs(k));
    const std::size_t from = K.size();
    switch (c->CompareType()) {
      case mctInt: PutI32(K, c->GetMsgInt(I)); break;
      case mctListItem: c->AppendItemKey(I, K); break;
      case mctGeneric:
        if (TMailMessage *M = I->GetMessage()) {
          PutBool(K, true);
          c->AppendKey(M, K);
        } else {
          PutBool(K, false);
        }
        break;
    }
    // Only the part just written is inverted. For the keys 4 and -5 the subject stays ascending
    // while the date part reverses, including its presence byte.
    if (k < 0) Invert(K, from);
  }
}
