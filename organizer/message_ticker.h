#pragma once
// The message ticker without its window: the blocks of the strip (TTickMsg),
// the filter by priority and age, the table of blocks that views the ticker
// holder (TTickerTable), the scrolling and drawing order, the walk that finds
// the message under the pointer, the layout and docking arithmetic, and the
// ticker interface the folders above call (SetTickerShowMode and the rescans),
// which the strip's window fills when the windows start.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/pref_general_pages.h"
#include "config/window_layout.h"
#include "foundation/date_time.h"
#include "msglist/holders/msglist_holder.h"

class TMailFolder;
class TMailMessage;
class TUser;

// ---- options ----

// Milliseconds between two scroll steps: 25 faster, 75 slower, else 50.
int TickDelayOf(TTickerOptions Options);
// Alpha values 48 .. 254 are translucent; any other value is opaque.
bool OpacityTranslucent(int Opacity);
// A limit's number in its unit (0 seconds, 1 minutes, 2 hours, 3 days,
// 4 weeks) as days; another unit gives 0.
double AgeToDays(std::int32_t Limit, std::int32_t Measure);

// ---- blocks ----

// The texts a block draws.
struct TTickTexts {
  std::u16string DateW, TimeW, SizeW, XTimeW, _FromW, _ToW, _SubjW;
};

// One block of the strip: a message, or the summary (no folder, position -1).
struct TTickMsg {
  TTickMsg() = default;
  ~TTickMsg();
  TTickMsg(const TTickMsg &) = delete;
  TTickMsg &operator=(const TTickMsg &) = delete;
  // Takes a use of M and reads its fields (its texts wait for MakeTexts).
  void Assign(TMailMessage *M, TDateTime NowUtc);
  // Reads the fields of Msg again (its texts too when they are made).
  void Refresh(TDateTime NowUtc);
  // Makes the texts of the block from Msg when they are not made; a table's
  // block lives only while it is drawn (the strip shows a few of many).
  void MakeTexts(TDateTime NowUtc);
  bool HasTexts() const { return fTexts != nullptr; }
  // The texts drawn: made by MakeTexts (all empty before), the summary's
  // subject set by its window through EditTexts.
  const TTickTexts &Texts() const;
  TTickTexts &EditTexts();
  bool IsSummary() const { return FPosition < 0; }
  // A table's block reads its message through the use its entry holds and
  // takes none of its own.
  void Borrow(TMailMessage *M);

  // The width a block is drawn (a summary panel wider than this is drawn this wide).
  static constexpr std::int32_t kMaxWidth = INT16_MAX;
  // A message's priority as a block keeps it: its sign, and its value within a block's range.
  static std::int16_t PriorityOf(std::int32_t P) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(P, INT16_MIN, INT16_MAX));
  }

  TMailFolder *Folder = nullptr;
  TMailMessage *Msg = nullptr;  // one use, let go with the block (or borrowed)
  TDateTime _RcvUTC = 0;        // the received time in UTC, which the ages are measured in
  std::int16_t Priority = 0;    // below 0 low, 0 normal, above 0 high
  std::int16_t Width = 0;       // up to kMaxWidth
  std::int32_t FPosition = -1;

private:
  std::unique_ptr<TTickTexts> fTexts;
  bool fBorrowed = false;
};

// The blocks of one table in slabs of fixed places that never move: a block
// costs its own bytes and no allocation of its own, the place of a block let
// go is taken by the next one made, and a slab whose blocks have all gone is
// given back.
class TTickMsgPool {
public:
  TTickMsgPool() = default;
  ~TTickMsgPool();
  TTickMsgPool(const TTickMsgPool &) = delete;
  TTickMsgPool &operator=(const TTickMsgPool &) = delete;
  // A new empty block.
  TTickMsg *Make();
  // Destroys M (made by Make of this pool) and frees its place.
  void Free(TTickMsg *M);
  // The blocks made and not freed.
  std::size_t Live() const { return fLive; }

private:
  struct TSlab;
  TSlab *SlabOf(const TTickMsg *M) const;
  void DropSlab(TSlab *S);
  std::vector<TSlab *> fSlabs;  // by address
  std::vector<TSlab *> fRoom;   // the slabs with a free place
  std::size_t fLive = 0;
};

// Which blocks are drawn and counted: the priority's box must be checked,
// and with a limit on, the age (now minus the received time, both in UTC)
// must be within it.
struct TTickerFilter {
  TTickerOptions Options = kDefaultTickOptions;
  bool CheckMinAge = false, CheckMaxAge = false;
  double MinAge = 0, MaxAge = 0;  // days
  // From the ticker settings (the limits through AgeToDays).
  static TTickerFilter FromSettings(const TTickerSettings &S);
  bool Visible(const TTickMsg &M, TDateTime NowUtc) const { return Visible(M.Priority, M._RcvUTC, NowUtc); }
  bool Visible(std::int16_t Priority, TDateTime RcvUTC, TDateTime NowUtc) const;
};

// ---- the table ----

// The entries of the strip, sorted by message key, with the summary as entry
// 0 (key 0). It views the ticker holder (class 3): every held message gets an
// entry of what the order, the look-ups and the filter read; the filter
// applies when drawing and counting. A message has a block (TTickMsg) only
// while it is drawn, opened or asked for by Item.
class TTickerTable : public IMsgListViewer {
public:
  // Now: the current time in UTC; Tick: a millisecond tick count (may wrap).
  TTickerTable(std::function<TDateTime()> Now, std::function<std::uint32_t()> Tick);
  ~TTickerTable() override;
  TTickerTable(const TTickerTable &) = delete;
  TTickerTable &operator=(const TTickerTable &) = delete;

  // Takes the shared ticker holder (made when missing) and views it.
  void CheckHolder();
  // Views AHolder (tests); nullptr leaves the one viewed.
  void SetHolder(TMsgListHolder *AHolder);
  TMsgListHolder *Holder() const { return fHolder; }
  // Every block but the summary from the holder's messages that pass the filter now.
  void FillFromHolder();
  void ClearAllMsgs();
  // Removes the blocks of F (of every folder of U); true when one went.
  bool ClearFolder(TMailFolder *F);
  bool ClearAccount(TUser *U);

  // The message blocks that pass the filter; recounted only when the table's
  // size changed or more than 600 ms passed since the last count.
  std::int32_t CountVisibleMsgs();
  bool Visible(const TTickMsg &M) const { return Filter.Visible(M, fNow()); }
  std::int32_t Count() const { return static_cast<std::int32_t>(fMsgs.size()); }
  // The block of entry I, made from the entry when it has none. A block stays
  // at its place in memory while its entry is held and until a drawing that
  // leaves it out (the blocks drawn stay until the next drawing).
  TTickMsg &Item(std::int32_t I);
  std::int64_t Key(std::int32_t I) const { return I == 0 ? 0 : KeyOf(fMsgs[static_cast<std::size_t>(I)]); }
  TDateTime Now() const { return fNow(); }
  // The blocks alive in the table's pool, the summary's too: those drawn
  // last, opened or asked for since.
  std::size_t BlocksHeld() const { return fPool.Live(); }

  // One scroll step of one pixel over widths of blocks; true when the strip
  // moved to its next block and must be drawn again.
  bool Step();
  // The blocks drawn into a bitmap BitmapWidth wide from CurM on, in order:
  // the summary PanelWidth wide, each visible message MWidth wide; empty
  // when no message is visible after a full round. Widths are stored in the items.
  std::vector<TTickMsg *> DrawOrder(std::int32_t PanelWidth, std::int32_t MWidth, std::int32_t BitmapWidth);
  // The block to open for a double click at X of the panel: the first message
  // of VisibleMsgs (in drawing order, scrolled by CurX) whose right edge lies
  // beyond X; else the table's first visible message; nullptr when none.
  TTickMsg *OpenTarget(const std::vector<TTickMsg *> &VisibleMsgs, std::int32_t X);
  // The whole message records of every visible block, read from their
  // folders' bases (a block keeps only what it draws), each with a use.
  TMsgList VisibleRecords();

  TTickerFilter Filter;
  std::int32_t CurM = 0, CurX = 0;
  // The table changed: the window's update-show request (with a drawing).
  std::function<void(bool Redraw)> OnUpdateShow;
  // A drawing request.
  std::function<void()> OnDraw;
  // Whether the window is shown (MLVClear draws only then).
  std::function<bool()> IsShown;

  // IMsgListViewer
  void MLVMessagesAdded(TMsgListHolder *AHolder, const TMsgList &L, bool DisableRefill) override;
  void MLVMessagesDeleted(TMsgListHolder *AHolder, T64HashTable &L) override;
  void MLVMessagesChanged(TMsgListHolder *AHolder, T64HashTable &L) override;
  void MLVMessagesReplaced(TMsgListHolder *, T64HashTable &) override {}
  void MLVInvalidateMsg(TMsgListHolder *, TMailFolder *, std::int32_t) override { UpdateShow(true); }
  void MLVRefill(TMsgListHolder *) override { FillFromHolder(); }
  void MLVClear(TMsgListHolder *AHolder) override;
  void MLVInvalidate() override { Draw(); }
  void MLVHolderDestroyed(TMsgListHolder *AHolder) override;

private:
  // What the table keeps of a held message beside its record (one use): the
  // base position it was announced at, the priority of the record's last
  // reading (the filter's box) and its folder's slot. The message's key is
  // made of the slot's folder key and the position, so the table keeps no
  // copy of the key the holder files the message under; an age limit reads
  // the received time from the record. 16 bytes.
  struct TEntry {
    TMailMessage *Msg = nullptr;
    std::int32_t FPosition = -1;
    std::int16_t Priority = 0;
    std::uint16_t FolderSlot = 0;  // in fFolders
  };
  // The key of E's message (FolderMsgKey64 of its position and folder).
  std::int64_t KeyOf(const TEntry &E) const {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(fFolders[E.FolderSlot].Key) << 32) |
                                     static_cast<std::uint64_t>(static_cast<std::int64_t>(E.FPosition)));
  }
  void Add(TMailMessage *M);
  // The key the entry of M has (its folder's slot is taken when new).
  std::int64_t KeyFor(TMailMessage *M);
  // An entry of M with a use of it.
  TEntry Entry(TMailMessage *M);
  // Reads the priority of E's record again.
  void Read(TEntry &E);
  // Lets the record of E go, and its block.
  void Release(TEntry &E);
  // Lets every message entry go, and the blocks.
  void DropMsgs();
  // Removes the message entries Gone names, keeping CurM on the entry it showed.
  void RemoveIf(const std::function<bool(const TEntry &)> &Gone, bool &Removed);
  bool Visible(const TEntry &E, TDateTime NowUtc) const;
  TMailFolder *FolderOf(const TEntry &E) const { return fFolders[E.FolderSlot].Folder; }
  std::uint16_t SlotOf(TMailFolder *F);
  // The block of the entry of Key and Msg, nullptr when it has none.
  TTickMsg *BlockOf(std::int64_t Key, const TMailMessage *Msg) const;
  // The width entry I was drawn at last while it has a block, else 0.
  std::int32_t WidthOf(std::int32_t I) const;
  void UpdateShow(bool Redraw) {
    if (OnUpdateShow) OnUpdateShow(Redraw);
  }
  void Draw() {
    if (OnDraw) OnDraw();
  }

  std::function<TDateTime()> fNow;
  std::function<std::uint32_t()> fTick;
  TTickMsgPool fPool;
  // Entry 0 the summary, then the messages by key; chunked, so that growing
  // it never copies it whole.
  std::deque<TEntry> fMsgs;
  TTickMsg *fSummary = nullptr;
  // The message blocks made, by key and record: those drawn last, opened or
  // asked for.
  std::vector<std::pair<std::int64_t, TTickMsg *>> fBlocks;
  // The folders of the entries with their key numbers when first met, slot
  // 0 none; a slot no entry names is taken again when the slots run out.
  struct TFolderSlot {
    TMailFolder *Folder = nullptr;
    std::uint32_t Key = 0;
  };
  std::vector<TFolderSlot> fFolders{TFolderSlot{}};
  std::unordered_map<TMailFolder *, std::uint16_t> fSlotOf;
  std::uint16_t fLastSlot = 0;
  TMsgListHolder *fHolder = nullptr;
  std::int32_t fLastVisibleTotalCount = 0, fLastTotalCount = -1;
  std::uint32_t fLastTickCount = 0;
};

// ---- layout and docking ----

// The width of a message block from the width of the alphabet line in the strip's font.
inline std::int32_t TickerBlockWidth(std::int32_t AlphabetWidth) { return AlphabetWidth * 3 / 4 + 10; }
// The strip's client height from the text height of "W|".
std::int32_t TickerClientHeight(bool Thin, std::int32_t TextHeight);

struct TTickRect {
  std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::int32_t Bottom() const { return Top + Height; }
  bool operator==(const TTickRect &) const = default;
};
// Where the strip goes when a move ends with Auto-Zoom: at the top or the
// bottom of the work area at its full width; false when it stays where it is.
bool TickerDockRect(const TTickRect &Strip, const TTickRect &WorkArea, TTickRect &Docked);
// A width for sizing: at least half a block.
inline std::int32_t TickerSizedWidth(std::int32_t Width, std::int32_t MWidth) {
  return Width < MWidth / 2 ? MWidth / 2 : Width;
}

// ---- the ticker interface ----

// What the strip's window does for the folders above the organizer.
class TTickerControl {
public:
  virtual ~TTickerControl() = default;
  // Creates the ticker when needed; above 0 a hidden ticker drops its blocks;
  // 1 shows it, 0 and 2 hide it until messages come.
  virtual void ApplyShowMode(std::int32_t V) = 0;
  virtual void TotalRescan() = 0;
  virtual void RescanFolder(TMailFolder *F) = 0;
  virtual void ClearFolder(TMailFolder *F) = 0;
  virtual void ForgetAccount(TUser *U) = 0;
  // Shows the strip now whatever the show mode.
  virtual void ShowNow() = 0;
  // The ticker's browse window over its visible messages.
  virtual void OpenMessages() = 0;
  // Closes the strip for good (the program ends).
  virtual void Close() = 0;
};
// The window side registers itself; nullptr when the windows go.
void SetTickerControl(TTickerControl *C);
TTickerControl *TickerControl();

// Sets the stored show mode and lets the ticker apply it; the listener (the
// main window's "Mail Ticker" choice) hears of every change.
void SetTickerShowMode(std::int32_t V);
void SetTickerShowModeListener(std::function<void(std::int32_t)> Listener);
void TickerTotalRescan();
void TickerRescanFolder(TMailFolder *F);
void TickerClearFolder(TMailFolder *F);
void TickerForgetAccount(TUser *U);
void TickerShowNow();
void TickerOpenMessages();
void CloseTicker();
