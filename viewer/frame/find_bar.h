#pragma once
// The find bar of the message view frame: a box for the search text with
// the account's earlier search texts, buttons for the first, previous, next
// and last match, four options, and the search through the current part
// viewer. Typing searches half a second after the last change; a successful
// search text goes to the top of the account's "SearchText" history.

#include <functional>
#include <string>
#include <vector>

#include "viewer/parts/part_viewer.h"

class TInputHistory;

// The find bar's widgets as the logic drives them; the defaults do nothing.
class TFindBarControls {
public:
  virtual ~TFindBarControls() = default;
  virtual void SetBarVisible(bool) {}
  // The bar sits at the bottom of the header block, else at the top of the frame.
  virtual void PlaceBar(bool UnderHeader) { (void)UnderHeader; }
  virtual std::u16string Text() { return {}; }
  // White on red (not found), else the normal colours.
  virtual void SetNotFoundColours(bool) {}
  // The box's drop-down list, most recent first.
  virtual void SetList(const std::vector<std::u16string> &) {}
  virtual bool ShowAll() { return false; }
  virtual bool CaseSensitive() { return false; }
  virtual bool WholeWords() { return false; }
  virtual bool RegEx() { return false; }
  virtual void FocusBox() {}
};

// The keys of the box that the bar handles itself.
enum class TFindKey { Enter, AltLeft, AltRight, CtrlF, Other };

class TVFFindBar {
public:
  static constexpr int kTypingDelayMs = 500;
  static constexpr char16_t kHistoryID[] = u"SearchText";

  void SetControls(TFindBarControls *C) { fControls = C ? C : &fNoControls; }

  // What the bar needs of the frame.
  std::function<TMsgPartViewer *()> CurrentViewer = [] { return static_cast<TMsgPartViewer *>(nullptr); };
  std::function<bool()> HasMessage = [] { return false; };
  std::function<bool()> HeaderVisible = [] { return true; };
  std::function<TInputHistory *()> History = [] { return static_cast<TInputHistory *>(nullptr); };
  std::function<void()> FocusViewer = [] {};
  // Timer 22 of the frame.
  std::function<void(int Ms)> StartTimer = [](int) {};
  std::function<void()> StopTimer = [] {};

  bool SearchVisible() const { return fSearchVisible; }
  void SetSearchVisible(bool V) { SetSearchVisibleEx(V, false); }
  void SetSearchVisibleEx(bool V, bool SelectControls);
  bool BarShown() const { return fBarShown; }
  bool LastSearchOK() const { return fLastSearchOK; }
  const std::vector<std::u16string> &List() const { return fList; }

  // The frame's account changed: the box's list is read from its history.
  void LoadHistory();
  // The current part changed: the bar follows the new viewer.
  void ViewerChanged();

  // A new search from the top with the box's text; true when found.
  bool NewSearch();
  // A direction button (vfscFirst, vfscBackward, vfscForward, vfscLast).
  void DirectionClick(TVFViewSearchCapability Direction);
  void CloseClick() { SetSearchVisibleEx(false, true); }
  // The box's text changed (not by a colour change).
  void TextChanged();
  void OptionClicked();
  // Timer 22 expired.
  void TimerExpired();
  // A key in the box; true when the bar consumed it.
  bool KeyDown(TFindKey Key);

  // Commands of the frame.
  void MessageFind() { SetSearchVisibleEx(!fSearchVisible, true); }
  void MessageFindNext() { DirectionClick(vfscForward); }
  void MessageFindPrev() { DirectionClick(vfscBackward); }

private:
  TVFViewSearchCapabilities Options();
  bool CanSearch(TMsgPartViewer *V);
  void SetColours();
  void RememberText();

  TFindBarControls fNoControls;
  TFindBarControls *fControls = &fNoControls;
  bool fSearchVisible = false;
  bool fBarShown = false;
  bool fLastSearchOK = false;
  bool fSearchColorChange = false;
  std::vector<std::u16string> fList;
};
