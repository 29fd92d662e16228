/*
 * Drives the find bar by tying the box's text, a typing delay and the current viewer's search
 * together. A text change restarts the timer, and its expiry runs NewSearch; buttons and keys
 * first try to step the viewer's current search and start a new one when that fails. fLastSearchOK
 * carries the result on to the colours and to the closing step, which stores a found text in the
 * history.
 */
#include "viewer/frame/find_bar.h"

#include <algorithm>

#include "config/input_history.h"
#include "foundation/text_utils.h"

bool TVFFindBar::CanSearch(TMsgPartViewer *V) { return V && V->SearchCapabilities().Has(vfscSearch); }

void TVFFindBar::SetColours() {
  const bool Red = !fControls->Text().empty() && !fLastSearchOK;
  // Recolouring the box may raise its change event; while this flag is set TextChanged ignores it,
  // so the timer is not restarted.
  fSearchColorChange = true;
  fControls->SetNotFoundColours(Red);
  fSearchColorChange = false;
}

void TVFFindBar::RememberText() {
  const std::u16string T = fControls->Text();
  TInputHistory *H = History();
  if (T.empty() || !H) return;
  H->Add(kHistoryID, T);
  auto It = std::find(fList.begin(), fList.end(), T);
  if (It != fList.begin()) {
    // An older copy goes first, so the text is listed once: {Bob, older} with "older" becomes
    // {older, Bob}.
    if (It != fList.end()) fList.erase(It);
    fList.insert(fList.begin(), T);
    fControls->SetList(fList);
  }
}

void TVFFindBar::SetSearchVisibleEx(bool V, bool SelectControls) {
  fControls->PlaceBar(HeaderVisible());
  // The wish is kept apart from fBarShown, so the bar returns once a searchable part follows a
  // picture.
  fSearchVisible = V;
  TMsgPartViewer *Viewer = CurrentViewer();
  const bool Show = V && HasMessage() && CanSearch(Viewer);
  if (!V && Viewer) Viewer->ClearSearch();
  if (Show == fBarShown) return;
  const bool WasShown = fBarShown;
  fBarShown = Show;
  fControls->SetBarVisible(Show);
  fSearchColorChange = true;
  fControls->SetNotFoundColours(false);
  fSearchColorChange = false;
  if (SelectControls) {
    if (WasShown && !Show) {
      // This must run before the reset below, while fLastSearchOK still describes the search being
      // closed.
      if (fLastSearchOK) RememberText();
      FocusViewer();
    } else if (Show) {
      fControls->FocusBox();
    }
  }
  fLastSearchOK = false;
}

void TVFFindBar::LoadHistory() {
  fList.clear();
  if (TInputHistory *H = History()) {
    TStringList L;
    H->GetList(kHistoryID, L);
    for (int i = 0; i < L.GetCount(); ++i) fList.push_back(L.Get(i));
  }
  fControls->SetList(fList);
}

void TVFFindBar::ViewerChanged() {
  SetSearchVisibleEx(fSearchVisible, false);
  if (fBarShown) StartTimer(kTypingDelayMs);
}

TVFViewSearchCapabilities TVFFindBar::Options() {
  TVFViewSearchCapabilities O;
  if (fControls->ShowAll()) O.Include(vfscSelectAll);
  if (fControls->CaseSensitive()) O.Include(vfscUseCase);
  if (fControls->RegEx()) O.Include(vfscRegEx);
  if (fControls->WholeWords()) O.Include(vfscWholeWords);
  return O;
}

bool TVFFindBar::NewSearch() {
  fLastSearchOK = false;
  TMsgPartViewer *V = CurrentViewer();
  if (!CanSearch(V)) return false;
  const std::u16string T = fControls->Text();
  if (!T.empty()) fLastSearchOK = V->Search(T, Options());
  SetColours();
  return fLastSearchOK;
}

void TVFFindBar::DirectionClick(TVFViewSearchCapability Direction) {
  TMsgPartViewer *V = CurrentViewer();
  if (!V) return;
  if (V->SearchNext(Direction)) return;
  if (fControls->Text().empty()) return;
  if (NewSearch()) RememberText();
}

void TVFFindBar::TextChanged() {
  if (fSearchColorChange) return;
  if (fControls->Text().empty()) {
    fLastSearchOK = false;
    SetColours();
  }
  // Restarting the delay at every change makes a burst of typing end in one search.
  StopTimer();
  StartTimer(kTypingDelayMs);
}

void TVFFindBar::OptionClicked() {
  if (!fControls->Text().empty()) NewSearch();
}

void TVFFindBar::TimerExpired() {
  StopTimer();
  NewSearch();
}

bool TVFFindBar::KeyDown(TFindKey Key) {
  switch (Key) {
    case TFindKey::Enter:
    case TFindKey::AltRight: DirectionClick(vfscForward); return true;
    case TFindKey::AltLeft: DirectionClick(vfscBackward); return true;
    case TFindKey::CtrlF: SetSearchVisibleEx(false, true); return true;
    default: return false;
  }
}
