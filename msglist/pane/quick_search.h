#pragma once
// The quick search of the list pane: a text box above the list that jumps
// to the next message whose addresses, names, subject or memo contain the
// typed text (without regard to case), colours itself red and beeps once
// when nothing matches, and can turn its text into a quick-search tab. The
// box itself is the frame's widget behind IQSearchEdit; the window timers
// are passed in, so that tests drive the delays.

#include <cstdint>
#include <functional>
#include <string>

#include "widgets/treeview/quick_search.h"
#include "platform/message_loop.h"

class TMailMessage;
class TMsgListPane;

// Values of the message search (besides the direction of TXTQSearch).
enum : std::int32_t {
  xqsTextId = 119,       // the search text
  xqsTypedTextId = 124,  // the text as typed
  xqsSelStartId = 121,
  xqsSelLengthId = 122,
};

// Whether M's texts contain UpperText (upper-cased): first its sender,
// recipient and reply-to addresses, then its sender and recipient names, subject and memo.
bool QSearchMessageMatches(TMailMessage *M, const std::u16string &UpperText);

// The search over the rows of the message list.
class TXTMsgQSearch : public TXTQSearch {
public:
  const char *ClassName() const override { return "TXTMsgQSearch"; }
  TMsgListPane *MFrame = nullptr;
  std::u16string WUText;
  // Called with the typed text when a row was found.
  std::function<void(const std::u16string &Typed)> OnFound;

  void SetDataW(TMsgListPane *ACtl, const std::u16string &AText, std::int32_t ASelStart, std::int32_t ASelLength);
  // With a text: the focused row on, in the set direction; the row found, or
  // -1. Without a text: the selected row (the first when none); the focus stays.
  std::int32_t Search(TXTVControl *AView) override;
  bool IsItemOK(TObject *AData, std::int32_t AItem) override;
  void ItemFound() override;
};

// How the edit box looks.
enum TQSearchLook : std::uint8_t {
  qslNormal,       // window colour, window-text font
  qslPlaceholder,  // the dimmed "Quick Search" placeholder
  qslNotFound,     // red with white text
};

// The frame's edit box.
class IQSearchEdit {
public:
  virtual ~IQSearchEdit() = default;
  virtual std::u16string Text() = 0;
  virtual void SetText(const std::u16string &T) = 0;
  virtual void SetSelection(int Start, int Length) = 0;
  virtual TQSearchLook Look() = 0;
  virtual void SetLook(TQSearchLook L) = 0;
  virtual bool Focused() = 0;
  virtual bool CanFocus() = 0;
  virtual void SetFocus() = 0;
  // Shows or hides the box's parent panel.
  virtual void ShowParent(bool Show) = 0;
  // The character goes to the box as if typed there.
  virtual void PostChar(char16_t C) = 0;
  virtual void Cut() = 0;
  virtual void Copy() = 0;
  virtual void Paste() = 0;
  virtual void SelectAll() = 0;
};

// The pane's window timers of the quick search.
constexpr WPARAM kQSearchTypeTimerId = 21, kQSearchRunTimerId = 28;
constexpr std::uint32_t kQSearchTypeDelay = 200, kQSearchRunDelay = 300;

class TMsgListQuickSearch {
public:
  explicit TMsgListQuickSearch(TMsgListPane *APane) : fPane(APane) {}

  // The list control searched; nullptr without one.
  std::function<TXTVControl *()> ListControl;
  std::function<void(WPARAM Id, std::uint32_t Ms)> StartTimer;
  std::function<void(WPARAM Id)> StopTimer;
  // The failed-search sound (the frame rings the bell).
  std::function<void()> Beep;
  // Focuses the list control when it can take the focus.
  std::function<void()> FocusList;
  // The text becomes a quick-search tab (the tab strip's part).
  std::function<void(const std::u16string &Text)> OnSearchToTab;
  // The search text as the command carries it changed (the command's other clients hear of it).
  std::function<void(const std::u16string &Text)> OnCommandText;

  void SetQSearchEdit(IQSearchEdit *V);
  IQSearchEdit *Edit() const { return fEdit; }
  // Entering (true) or leaving (false) the box.
  void SetSearch(bool OnOff);
  // The box's text changed.
  void QSearchEditChange();
  // Timers 21 and 28; false for other ids.
  bool TimerFired(WPARAM Id);
  // The search text as the command carries it to the pane and its other clients.
  void SetQuickSearchCommand(const std::u16string &Text);
  // The search text: empty while the box shows its placeholder.
  std::u16string GetQuickSearchText() const;
  // Searches from the focused row (0), forward (1) or backward (-1); the row found or -1.
  std::int32_t DoQSearch(int Dir);
  void QSearchNext() { DoQSearch(1); }
  void QSearchPrev() { DoQSearch(-1); }
  // A character typed into the list; true when it went to the search box.
  bool XMLVKeyPress(char16_t Ch);
  void HideQSearch();
  // The search text becomes a tab (an empty one drops the display filters).
  void QSearchFilter();
  // Enter in the box: the text as it stands now (no typing delay) becomes a
  // tab, which narrows the list to the matching messages.
  void QSearchEditReturn();
  void QSearchCut() { if (fEdit) fEdit->Cut(); }
  void QSearchCopy() { if (fEdit) fEdit->Copy(); }
  void QSearchPaste() { if (fEdit) fEdit->Paste(); }
  void QSearchSelectAll() { if (fEdit) fEdit->SelectAll(); }

  bool QSearchEnabled = true;
  bool fSearchEmpty = true;
  bool fQSearchShowed = false;
  int fCanSearch = 0;
  int Searches = 0;  // searches run (for the timing tests)

private:
  void SetLookAfterSearch(bool Found);
  void WriteEditText(const std::u16string &T, int SelStart, int SelLength);
  TMsgListPane *fPane;
  IQSearchEdit *fEdit = nullptr;
  std::u16string fCommandText;
  int fCommandSelStart = 0, fCommandSelLength = 0;
};
