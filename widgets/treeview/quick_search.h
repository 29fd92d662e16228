#pragma once
// Finding a row of the tree/list control by its content: the type-ahead
// search of typed keys (the first column's text begins with, or contains, the
// typed text) and the search object TXTQSearch that callers fill with their
// criteria and that moves the focus to the first node it accepts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/data_container.h"
#include "widgets/treeview/xtv_columns.h"
#include "widgets/treeview/xtv_nodes.h"

// Value identifiers read by TXTQSearch.
enum : std::int32_t {
  xqsDirectionId = 120,  // 32-bit integer: negative searches backwards
  xqsFromNextId = 123,   // Boolean: start with the node after the focused one
};

// A search over the nodes of a control; subclasses decide which node they accept.
class TXTQSearch : public TDataContainer {
public:
  const char *ClassName() const override { return "TXTQSearch"; }
  // The control searched (bound by Search).
  TXTVControl *View = nullptr;
  // A further search, owned.
  std::unique_ptr<TXTQSearch> Next;

  // True here: the first node visited is accepted.
  virtual bool IsItemOK(TObject *AData, std::int32_t AItem);
  // Walks from the focused node in tree order, wrapping once; a node found is
  // made visible, focused and scrolled into view. The node, or -1.
  virtual std::int32_t Search(TXTVControl *AView);
  // Called by callers when a search found its node.
  virtual void ItemFound() {}
  // The walk callback: stops at the first node IsItemOK accepts.
  void Check(TObject *Sender, std::int32_t Node, TObject *Data, bool &Stop);
};

// The type-ahead matcher of one keystroke: the text of data index Idx begins
// with T, compared without case as the user's locale does.
class TXSearcher {
public:
  TXSearcher(TXTVColumns *AColumns, const std::u16string &AText, std::int32_t AIdx);
  virtual ~TXSearcher() = default;
  virtual void PrepareText(const std::u16string &AText) { T = AText; }
  virtual bool CheckText(const std::u16string &AText);
  // The walk callback: Stop when the node's text matches.
  void Search(TObject *Sender, std::int32_t Node, bool &Stop, TObject *Data);

protected:
  TXTVColumns *C;
  std::int32_t Idx;
  std::u16string T;
};

// Matches the typed text anywhere in the row's text (both upper-cased by the locale).
class TXSubStringSearcher : public TXSearcher {
public:
  TXSubStringSearcher(TXTVColumns *AColumns, const std::u16string &AText, std::int32_t AIdx);
  void PrepareText(const std::u16string &AText) override;
  bool CheckText(const std::u16string &AText) override;
};

// Lets the owner refuse a type-ahead match: Allow comes in true.
using TXTVCheckFoundAvail = std::function<void(TObject *Sender, std::int32_t AItem, TObject *AData, bool &Allow)>;

// The control's type-ahead state: the typed text and its reset timer.
class TXTTypeAhead {
public:
  explicit TXTTypeAhead(TXTVControl &AView) : fView(AView) {}
  static constexpr std::uint32_t kResetInterval = 2000;

  // Match anywhere in the text instead of at its start.
  bool SubStringQSearch = false;
  TXTVCheckFoundAvail OnCheckFoundAvail;
  // The reset timer, started with an interval or stopped (0).
  std::function<void(std::uint32_t Interval)> OnTimer;
  // The focused row should be repainted.
  std::function<void()> OnRepaintFocused;

  const std::u16string &Text() const { return fQSText; }
  // A printable character typed; true when it moved the focus to a match.
  bool KeyPress(char16_t Ch);
  // Removes the last typed character and restarts the timer.
  void Backspace();
  // The reset timer fired: the typed text is forgotten.
  void TimerDue();

private:
  TXTVControl &fView;
  std::u16string fQSText;
  void Timer(std::uint32_t Interval) {
    if (OnTimer) OnTimer(Interval);
  }
};
