#pragma once
// Sorting of the message list: one comparer per sortable column (numbered as
// the columns), the index sort of a root's message table and the multi-key
// comparison of thread rows. Besides comparing two messages, every comparer
// writes a message's sort key: bytes that order under memcmp exactly as the
// comparer orders the messages (texts become collation keys of the user's
// locale). A sort builds each row's key once and then compares bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/treeview/xtv_nodes.h"

class TMailMessage;
class TMsgListItem;

enum TMLCompareType { mctGeneric, mctInt, mctListItem };

class TMailMsgComparer {
public:
  virtual ~TMailMsgComparer() = default;
  // Negative when M1 goes first, 0 when equal, positive otherwise.
  virtual int Compare(TMailMessage *M1, TMailMessage *M2) const {
    (void)M1, (void)M2;
    return 0;
  }
  virtual TMLCompareType CompareType() const { return mctGeneric; }
  virtual std::int32_t GetMsgInt(TMsgListItem *M) const {
    (void)M;
    return 0;
  }
  // The rows' messages: the same or both none 0, a row without message first, else Compare.
  virtual int CompareListItems(TMsgListItem *I1, TMsgListItem *I2) const;
  // Appends M's key for Compare's order.
  virtual void AppendKey(TMailMessage *M, std::string &Key) const {
    (void)M, (void)Key;
  }
  // Appends the row's key for CompareListItems' order.
  virtual void AppendItemKey(TMsgListItem *I, std::string &Key) const;

  // The comparers' own index sort of Rows (no keys): positions in order.
  TXTIntegerArray BuildSortIndex(const std::vector<TMsgListItem *> &Rows, const TXTIntegerArray &SortList) const;
  // Two rows in that order (this comparer SortList's first key): negative when RA goes first.
  int CompareRows(TMsgListItem *RA, TMsgListItem *RB, const TXTIntegerArray &SortList) const;
};

// The flat order of SortList between two rows, for placing a new row among
// rows sorted already: the comparers' order (SortRowsByComparers), none (0
// for every pair) when no key has a comparer.
class TFlatRowOrder {
public:
  explicit TFlatRowOrder(const TXTIntegerArray &SortList);
  bool Sorted() const { return fMain != nullptr; }
  // Negative when A goes before B, positive after.
  int Compare(TMsgListItem *A, TMsgListItem *B) const;

private:
  TXTIntegerArray fKeys;
  const TMailMsgComparer *fMain = nullptr;
};

// The comparer of column identifier Id (1 to 24), nullptr for none.
const TMailMsgComparer *MsgComparer(std::int32_t Id);

// The attachment column's mode (0 equal, 1 by count, 2 by names), taken before each fill.
void SetAttachColumnMode(int Mode);
int AttachColumnMode();

// The positions of Rows in display order for the sort keys (identity without
// a key that has a comparer); built from each row's key, the comparers' order.
TXTIntegerArray SortRowsByKeys(const std::vector<TMsgListItem *> &Rows, const TXTIntegerArray &SortList);
// The flat sort's keys made one row at a time (a fill makes each row's key
// while it reads the row's record anyway), then put in order; SortRowsByKeys
// in two steps.
class TFlatSortKeys {
public:
  TFlatSortKeys();
  ~TFlatSortKeys();
  TFlatSortKeys(const TFlatSortKeys &) = delete;
  TFlatSortKeys &operator=(const TFlatSortKeys &) = delete;
  // Starts over with the keys of SortList for about Expected rows; answers
  // false (and takes no rows) when no key has a comparer.
  bool Begin(const TXTIntegerArray &SortList, std::size_t Expected);
  // Whether Begin took keys and Order has not been asked since.
  bool Active() const;
  void Add(TMsgListItem *Row);
  // Asks the processor ahead for what Add reads of M, a record added soon:
  // Step 0 some rows ahead, Step 1 fewer, Step 2 a few rows ahead.
  void Prefetch(TMailMessage *M, int Step) const;
  std::size_t Count() const;
  // The positions of the rows added in display order, as SortRowsByKeys
  // answers for them; frees the keys.
  TXTIntegerArray Order();
  // Frees the keys without ordering them.
  void Reset();

private:
  struct TState;
  std::unique_ptr<TState> fState;
};
// The same order through the comparers (the reference of the key sort).
TXTIntegerArray SortRowsByComparers(const std::vector<TMsgListItem *> &Rows, const TXTIntegerArray &SortList);

// The process-wide key list of thread sorting: 5 and 6 become 23 and 24 with
// NewThreadSorting; keys without comparer are dropped. Answers whether
// SortList had keys.
bool PrepareItemSortKeys(const TXTIntegerArray &SortList, bool NewThreadSorting);
const TXTIntegerArray &PreparedItemSortKeys();
// Rows compared by the prepared keys (no tie-break).
int CompareItemsByKeys(TMsgListItem *I1, TMsgListItem *I2);
// The key of a row under the prepared keys: memcmp orders as CompareItemsByKeys.
std::string ItemSortKey(TMsgListItem *I);
// The keys of many rows at once (each distinct text collated once).
std::vector<std::string> ItemSortKeys(const std::vector<TMsgListItem *> &Rows);
// The same keys appended one after the other to Keys, Ends[i] the end of row i's key.
void AppendItemSortKeys(const std::vector<TMsgListItem *> &Rows, std::string &Keys, std::vector<std::size_t> &Ends);
void AppendItemSortKey(TMsgListItem *I, std::string &Key);
// Numbers distinct texts in the order they are first met (equal texts, one
// number). The texts are kept one after the other in one buffer, and each
// slot of the table holds a part of its text's hash, so that a look-up
// seldom reads more than the slot and the text it finds.
class TDistinctTexts {
public:
  std::uint32_t Id(std::u16string_view Text);
  std::size_t Count() const { return fHashes.size(); }
  // The text numbered Id: valid until the next Id.
  std::u16string_view Text(std::uint32_t Id) const {
    return std::u16string_view(fChars).substr(fStarts[Id], fStarts[Id + 1] - fStarts[Id]);
  }

private:
  struct TSlot {
    std::uint32_t Tag = 0;   // the hash's high half
    std::uint32_t Text = 0;  // text + 1, 0 free
  };
  static std::uint64_t Hash(std::u16string_view Text);
  void Place(std::uint32_t Text, std::size_t Mask);
  std::u16string fChars;
  std::vector<std::size_t> fStarts = std::vector<std::size_t>(1, 0);  // text i is [fStarts[i], fStarts[i + 1])
  std::vector<std::uint64_t> fHashes;
  std::vector<TSlot> fSlots = std::vector<TSlot>(1024);
};

// Whether the prepared keys are the subject alone (either way), the usual
// order of threads: a walk that reads every record anyway may then number
// the rows' subjects (TDistinctTexts::Id of CutResSubjView) as it goes, and
// AppendSubjectKeys makes the keys from those numbers.
bool PreparedKeysAreSubject();
constexpr std::uint32_t kNoSubject = 0xFFFFFFFFu;
// AppendItemSortKeys' keys under the subject alone, of rows whose subjects
// Texts numbered: Ids[i] the number of row i's subject, kNoSubject for a row
// without message.
void AppendSubjectKeys(TDistinctTexts Texts, const std::vector<std::uint32_t> &Ids, std::string &Keys,
                       std::vector<std::size_t> &Ends);

// The positions of Keys in memcmp order; equal keys keep their order.
TXTIntegerArray OrderByKeys(const std::vector<std::string_view> &Keys);
