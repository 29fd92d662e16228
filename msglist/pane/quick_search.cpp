#include "msglist/pane/quick_search.h"

#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/message_record.h"
#include "widgets/treeview/xtv_nodes.h"
#include "msglist/model/ml_items.h"

namespace {
struct TRaise {
  explicit TRaise(int &C) : Count(C) { ++Count; }
  ~TRaise() { --Count; }
  int &Count;
};
}  // namespace

bool QSearchMessageMatches(TMailMessage *M, const std::u16string &UpperText) {
  if (!M) return false;
  const std::u16string Addrs = M->FromAddrW() + u"\r" + M->ToAddrW() + u"\r" + M->ReplyAddrW();
  if (UpperCaseW(Addrs).find(UpperText) != std::u16string::npos) return true;
  const std::u16string Texts = M->FromName() + u"\r" + M->ToNameW() + u"\r" + M->SubjW() + u"\r" + M->MemoW();
  return UpperCaseW(Texts).find(UpperText) != std::u16string::npos;
}

// ---- TXTMsgQSearch

void TXTMsgQSearch::SetDataW(TMsgListPane *ACtl, const std::u16string &AText, std::int32_t ASelStart,
                             std::int32_t ASelLength) {
  MFrame = ACtl;
  SetWStr(xqsTextId, AText);
  SetWStr(xqsTypedTextId, AText);
  SetInt(xqsSelStartId, ASelStart);
  SetInt(xqsSelLengthId, ASelLength);
}

std::int32_t TXTMsgQSearch::Search(TXTVControl *AView) {
  WUText = UpperCaseW(GetWStr(xqsTextId));
  if (!WUText.empty()) {
    const std::int32_t Found = TXTQSearch::Search(AView);
    if (Found > 0) ItemFound();
    return Found;
  }
  View = AView;
  TXTVNodes *N = AView ? AView->Nodes() : nullptr;
  if (!N) return -1;
  const std::int32_t Sel = N->SelectedItem();
  if (Sel > 0) return Sel;
  const std::int32_t First = N->GetVisibleItem(0);
  return First > 0 ? First : -1;
}

bool TXTMsgQSearch::IsItemOK(TObject *AData, std::int32_t) {
  auto *Item = dynamic_cast<TMsgListItem *>(AData);
  return Item && QSearchMessageMatches(Item->GetMessage(), WUText);
}

void TXTMsgQSearch::ItemFound() {
  if (OnFound) OnFound(GetWStr(xqsTypedTextId));
}

// ---- TMsgListQuickSearch

void TMsgListQuickSearch::WriteEditText(const std::u16string &T, int SelStart, int SelLength) {
  if (!fEdit) return;
  TRaise g(fCanSearch);
  fEdit->SetText(T);
  fEdit->SetSelection(SelStart, SelLength);
}

void TMsgListQuickSearch::SetQSearchEdit(IQSearchEdit *V) {
  fEdit = V;
  if (fEdit) SetSearch(false);
}

void TMsgListQuickSearch::SetSearch(bool OnOff) {
  if (!fEdit) return;
  if (OnOff) {
    if (fSearchEmpty || fEdit->Look() == qslPlaceholder) {
      TRaise g(fCanSearch);
      fEdit->SetText(u"");
    }
    fSearchEmpty = false;
    fEdit->SetLook(qslNormal);
    return;
  }
  fSearchEmpty = fEdit->Text().empty();
  if (fSearchEmpty) {
    TRaise g(fCanSearch);
    fEdit->SetLook(qslPlaceholder);
    fEdit->SetText(GetLngString(3543));
  }
}

void TMsgListQuickSearch::QSearchEditChange() {
  if (!fEdit) return;
  if (!fEdit->Text().empty()) {
    // The pane's own writes (the placeholder, a found text) start no search.
    if (fCanSearch > 0) return;
    fSearchEmpty = false;
    if (StartTimer) StartTimer(kQSearchTypeTimerId, kQSearchTypeDelay);
    return;
  }
  if (StopTimer) StopTimer(kQSearchTypeTimerId);
  if (fCanSearch == 0) SetQuickSearchCommand(u"");
}

bool TMsgListQuickSearch::TimerFired(WPARAM Id) {
  if (Id == kQSearchTypeTimerId) {
    if (StopTimer) StopTimer(Id);
    if (fCanSearch == 0 && fEdit) SetQuickSearchCommand(fEdit->Text());
    return true;
  }
  if (Id == kQSearchRunTimerId) {
    if (StopTimer) StopTimer(Id);
    DoQSearch(0);
    return true;
  }
  return false;
}

void TMsgListQuickSearch::SetQuickSearchCommand(const std::u16string &Text) {
  fCommandText = Text;
  if (OnCommandText) OnCommandText(Text);
  if (fCanSearch > 0) return;
  if (QSearchEnabled) {
    if (StartTimer) StartTimer(kQSearchRunTimerId, kQSearchRunDelay);
  } else {
    WriteEditText(fCommandText, fCommandSelStart, fCommandSelLength);
  }
}

std::u16string TMsgListQuickSearch::GetQuickSearchText() const {
  if (fSearchEmpty) return {};
  return fCommandText;
}

void TMsgListQuickSearch::SetLookAfterSearch(bool Found) {
  if (!fEdit) return;
  if (Found) {
    fEdit->SetLook(fSearchEmpty && !fEdit->Focused() ? qslPlaceholder : qslNormal);
    return;
  }
  if (fEdit->Look() != qslNotFound && Beep) Beep();
  fEdit->SetLook(qslNotFound);
}

std::int32_t TMsgListQuickSearch::DoQSearch(int Dir) {
  const std::u16string Text = GetQuickSearchText();
  if (Text.empty()) {
    SetLookAfterSearch(true);
    return -1;
  }
  ++Searches;
  TXTMsgQSearch S;
  S.SetDataW(fPane, Text, -1, 0);
  S.SetBool(xqsFromNextId, Dir != 0);
  S.SetInt(xqsDirectionId, Dir != 0 ? Dir : 1);
  S.OnFound = [this](const std::u16string &Typed) {
    // The box shows the typed text with the caret at its end.
    QSearchEnabled = false;
    fCommandSelStart = static_cast<int>(Typed.size());
    fCommandSelLength = 0;
    SetQuickSearchCommand(Typed);
    QSearchEnabled = true;
  };
  TXTVControl *C = ListControl ? ListControl() : nullptr;
  const std::int32_t Found = C ? S.Search(C) : -1;
  SetLookAfterSearch(Found > 0);
  return Found;
}

bool TMsgListQuickSearch::XMLVKeyPress(char16_t Ch) {
  if (Ch < 33 || Ch == u'*' || Ch == u'+' || Ch == u'-' || !fEdit) return false;
  {
    TRaise g(fCanSearch);
    fEdit->SetText(u"");
  }
  fEdit->SetLook(qslNormal);
  fEdit->ShowParent(true);
  if (!fEdit->CanFocus()) return false;
  fQSearchShowed = true;
  fSearchEmpty = false;
  fEdit->PostChar(Ch);
  fEdit->SetFocus();
  return true;
}

void TMsgListQuickSearch::HideQSearch() {
  if (!fEdit || !fEdit->CanFocus()) return;
  fEdit->ShowParent(false);
  fQSearchShowed = false;
  if (FocusList) FocusList();
}

void TMsgListQuickSearch::QSearchEditReturn() {
  if (!fEdit || fCanSearch > 0) return;
  if (StopTimer) StopTimer(kQSearchTypeTimerId);
  if (fEdit->Look() != qslPlaceholder) {
    // The text becomes the command without a jump: the tab shows the matches.
    fCommandText = fEdit->Text();
    fSearchEmpty = fCommandText.empty();
    if (OnCommandText) OnCommandText(fCommandText);
  }
  QSearchFilter();
}

void TMsgListQuickSearch::QSearchFilter() {
  if (!QSearchEnabled) return;
  if (OnSearchToTab) OnSearchToTab(GetQuickSearchText());
}
