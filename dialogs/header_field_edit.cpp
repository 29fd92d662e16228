/*
 * Works out what the header field editor shows and stores its values into a field. The box states
 * go in and flags or a page number come out, while storing changes the field directly and can take
 * the whole edit back.
 */
#include "dialogs/header_field_edit.h"

#include "config/config_db_items.h"
#include "foundation/text_utils.h"

THeaderEdVisibility HeaderEdVisibility(const THeaderEdBoxes &B) {
  THeaderEdVisibility V;
  V.EditSheet = B.Editor && !B.AddrList;
  V.AddrEditSheet = B.Editor && B.AddrList;
  V.HistoryOptions = B.History;
  V.SuggestSource = B.AddrSuggest;
  V.CompleteSource = B.AutocompleteAddress;
  return V;
}

int HeaderEdStartPage(bool IsStandard, const THeaderEdBoxes &B, const std::string &RfcName, bool &HideAddrSheet) {
  HideAddrSheet = false;
  if (!IsStandard || !B.Editor) return 0;
  if (!B.AddrList) return 1;
  // Upper-casing first makes the comparison ignore case, so "Reply-To" matches too.
  const std::string Up = UpperCaseAsciiA(RfcName);
  if (Up == "FROM" || Up == "REPLY-TO") {
    HideAddrSheet = true;
    return 0;
  }
  return 2;
}

bool ApplyHeaderEdit(TRFCHeader &H, const THeaderEdValues &V, bool UserDefined,
                     const std::function<bool(TRFCHeader &)> &Check) {
  // The copy must be taken before the first write, because a refusal has to undo both the edit and
  // whatever Check changed.
  const std::unique_ptr<TDataContainer> Saved = H.Clone();
  if (UserDefined) {
    H.SetWStr(TRFCHeader::rhDisplayName, V.DisplayName);
    H.SetAStr(TRFCHeader::rhName, V.RfcName);
    H.SetBool(TRFCHeader::rhDecode, V.Boxes.AddrList);
    H.SetBool(TRFCHeader::rhPickList, V.Boxes.Editor);
  }
  H.SetBool(TRFCHeader::rhGroup, V.Scroll);
  if (!V.Boxes.AddrList) {
    H.SetBool(rfcheader::History, V.Boxes.History);
    H.SetBool(rfcheader::AutocompleteHistory, V.AutocompleteHistory);
    H.SetBool(rfcheader::SuggestHistory, V.SuggestHistory);
  }
  if (!UserDefined || !Check || Check(H)) return true;
  H.Assign(Saved.get());
  return false;
}
