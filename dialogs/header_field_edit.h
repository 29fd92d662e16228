#pragma once
// The rules of "Edit Header Field", apart from its window: which editing
// sheet a field shows and which of its boxes are enabled, the page it opens
// on, and OK, which stores the edited values into the field unless the
// caller's check refuses a user-defined one (then the field stays as it was).

#include <functional>
#include <string>

class TRFCHeader;

// The values of TRFCHeader the editor adds to the named ones: track an
// input history, complete from it, show a suggestion list from it.
namespace rfcheader {
inline constexpr int History = 7, AutocompleteHistory = 8, SuggestHistory = 9;
}

// The state of the boxes that decide what shows.
struct THeaderEdBoxes {
  bool AddrList = false, Editor = false, History = false, AddrSuggest = false, AutocompleteAddress = false;
};
struct THeaderEdVisibility {
  bool EditSheet = false, AddrEditSheet = false;
  bool HistoryOptions = false;  // "Complete automatically" and "Display suggestion list"
  bool SuggestSource = false, CompleteSource = false;
};
THeaderEdVisibility HeaderEdVisibility(const THeaderEdBoxes &B);

// The page a field opens on: 0 General, 1 the editing sheet, 2 the address
// editing sheet. A standard field that the editor edits opens on its
// editing sheet; From and Reply-To, whose addresses the account gives, never
// show the address sheet (HideAddrSheet) and open on General.
int HeaderEdStartPage(bool IsStandard, const THeaderEdBoxes &B, const std::string &RfcName, bool &HideAddrSheet);

// What the window's controls hold when OK is pressed.
struct THeaderEdValues {
  std::u16string DisplayName;
  std::string RfcName;
  THeaderEdBoxes Boxes;
  bool Scroll = false, AutocompleteHistory = false, SuggestHistory = false;
};
// Stores the values into H: name, RFC name and the two kind boxes only for a
// user-defined field, an address list keeps its history values. Then a
// user-defined field goes through Check (it may change H); a refusal puts H
// back as it was before OK and answers false.
bool ApplyHeaderEdit(TRFCHeader &H, const THeaderEdValues &V, bool UserDefined,
                     const std::function<bool(TRFCHeader &)> &Check);
