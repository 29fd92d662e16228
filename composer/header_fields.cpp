#include "composer/header_fields.h"

#include "composer/header_columns.h"
#include "composer/header_tags.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/text_utils.h"
#include "widgets/treeview/xtv_columns.h"
#include "platform/utf.h"

namespace {


}  // namespace

std::u16string OneLineText(std::u16string S) {
  if (S.find(u'\r') == std::u16string::npos) return S;
  std::u16string r;
  r.reserve(S.size());
  for (char16_t c : S) {
    if (c == u'\n') continue;
    r += c == u'\r' ? u' ' : c;
  }
  return r;
}

// ---- TXHeaderField

TXHeaderField::TXHeaderField() = default;
TXHeaderField::~TXHeaderField() = default;

void TXHeaderField::SetText(const std::u16string &V) {
  if (GetWStr(hfText) != V) SetWStr(hfText, V);
}

void TXHeaderField::SetWStr(std::int32_t Idx, const std::u16string &V) {
  TDataContainer::SetWStr(Idx, V);
  if (Idx == hfText) fTextModified = true;
}

void TXHeaderField::SetAStr(std::int32_t Idx, const std::string &V) {
  TDataContainer::SetAStr(Idx, V);
  if (Idx == hfText) fTextModified = true;
}

void TXHeaderField::SetVisible(bool V) {
  if (fVisible == V) return;
  if (!fItems) {
    fVisible = V;
    return;
  }
  fItems->BeginItemsUpdate();
  fVisible = V;
  fItems->EndItemsUpdate();
  if (fItems->Host) fItems->Host->RepositionEditor();
}

void TXHeaderField::SetHideInScroll(bool V) {
  if (GetBool(hfHideInScroll) == V) return;
  if (fItems) fItems->BeginItemsUpdate();
  SetBool(hfHideInScroll, V);
  if (fItems) fItems->EndItemsUpdate();
}

composer::TTagList *TXHeaderField::Tags() {
  if (fTextModified) {
    fTags.reset();
    auto tags = std::make_unique<composer::TTagList>(GetWStr(hfText));
    if (tags->Count() > 0) fTags = std::move(tags);
    fTextModified = false;
  }
  return fTags.get();
}

void TXHeaderField::UpdateName() {
  TConfigDB *db = GetConfigDB();
  if (!db) return;
  if (TRFCHeader *h = db->FindRFCHeader(Utf16ToUtf8(RfcID()))) SetName(h->GetDisplayNameW());
}

// ---- Drop-down entries

std::unique_ptr<TDataContainer> NewDropDownEntry(const std::u16string &Text, bool Parked) {
  auto e = std::make_unique<TDataContainer>();
  e->SetWStr(ddeText, Text);
  if (Parked) e->SetBool(ddeParked, true);
  return e;
}

void TXTHeaderDropdownModel::SetStrings(const std::vector<TDataContainer *> &Entries) {
  WStrings.clear();
  Selected = -1;
  AddStrings(Entries);
}

void TXTHeaderDropdownModel::AddStrings(const std::vector<TDataContainer *> &Entries) {
  for (TDataContainer *e : Entries) {
    auto copy = std::make_unique<TDataContainer>();
    copy->Assign(e);
    WStrings.push_back(std::move(copy));
  }
}

// ---- TXTHeaderViewerItems

TXTHeaderViewerItems::TXTHeaderViewerItems() { SetMultiSelect(false); }

TXTHeaderViewerItems::~TXTHeaderViewerItems() = default;

void TXTHeaderViewerItems::EndItemsUpdate() {
  --fChangeCount;
  if (fChangeCount < 0) {
    fChangeCount = 0;
    throw EXTHeaderError("Extra call to TXTHeaderEditorItems.EndItemsUpdate");
  }
  if (fChangeCount == 0) BuildRows();
}

void TXTHeaderViewerItems::BuildRows() {
  BeginUpdate();
  TXTVNodes::Clear();
  for (auto &f : fItems) {
    f->Node = 0;
    if (ShowsField(*f)) f->Node = Add(0, f.get());
  }
  EndUpdate();
  if (Host) Host->Invalidate();
}

TXHeaderField *TXTHeaderViewerItems::AddQuick(const std::u16string &RfcName, const std::u16string &Title,
                                              const std::u16string &Value) {
  auto f = std::make_unique<TXHeaderField>();
  f->SetName(Title);
  f->SetWStr(hfText, Value);
  f->SetWStr(hfRfcID, TrimW(RfcName));
  TXHeaderField *r = f.get();
  AddField(std::move(f));
  return r;
}

int TXTHeaderViewerItems::AddField(std::unique_ptr<TXHeaderField> Field) {
  BeginItemsUpdate();
  Field->fItems = this;
  fItems.push_back(std::move(Field));
  EndItemsUpdate();
  return static_cast<int>(fItems.size()) - 1;
}

void TXTHeaderViewerItems::ClearFields() {
  if (Host) Host->HideEditor(true);
  BeginUpdate();
  BeginItemsUpdate();
  TXTVNodes::Clear();
  fItems.clear();
  EndItemsUpdate();
  EndUpdate();
}

void TXTHeaderViewerItems::EmptyFields() {
  if (Host) Host->HideEditor(true);
  for (auto &f : fItems) f->SetText(u"");
  if (Host) Host->Invalidate();
}

TXHeaderField *TXTHeaderViewerItems::GetFObject(int Pos) const {
  return Pos >= 0 && Pos < FieldCount() ? fItems[static_cast<std::size_t>(Pos)].get() : nullptr;
}

std::u16string TXTHeaderViewerItems::CurrentFieldID() {
  auto *f = dynamic_cast<TXHeaderField *>(SelectedData());
  return f ? f->RfcID() : std::u16string();
}

std::u16string TXTHeaderViewerItems::FullText() {
  std::u16string r;
  for (auto &f : fItems) r += f->Text() + u"\r\n";
  return r;
}

void TXTHeaderViewerItems::UpdateNames() {
  BeginUpdate();
  for (auto &f : fItems) f->UpdateName();
  EndUpdate();
  if (auto *cols = View() ? dynamic_cast<TXTHeaderEditorColumns *>(View()->Columns()) : nullptr)
    cols->CalcNameColumnWidth();
}

TXHeaderField *TXTHeaderViewerItems::FindField(const std::u16string &RfcName) const {
  const std::u16string key = TrimW(RfcName);
  for (auto &f : fItems)
    if (CompareTextW(f->RfcID(), key) == 0) return f.get();
  return nullptr;
}

int TXTHeaderViewerItems::GetItemHeight(TObject *Data) {
  if (View() && View()->Columns()) return View()->Columns()->GetItemHeight(Data);
  return TXTVNodes::GetItemHeight(Data);
}

// ---- TXTHeaderEditorItems

std::u16string TXTHeaderEditorItems::GetField(const std::u16string &RfcName) {
  TXHeaderField *f = FindField(RfcName);
  if (!f) return {};
  std::u16string text = f->Text();
  if (Host && SelectedData() == f) {
    std::u16string edited;
    if (Host->EditedData(edited) == f && edited != text) text = edited;
  }
  return OneLineText(text);
}

void TXTHeaderEditorItems::SetField(const std::u16string &RfcName, const std::u16string &Text) {
  TXHeaderField *f = FindField(RfcName);
  if (!f) return;
  std::u16string edited;
  const bool open = Host && Host->EditedData(edited);
  if (open) Host->StoreEditor();
  f->SetText(Text);
  if (f->Node > 0) InvalidateNode(f->Node);
  if (open) Host->RefreshEditor();
  FieldChanged(f);
}

void TXTHeaderEditorItems::SetFieldAdding(const std::u16string &RfcName, const std::u16string &Text) {
  if (!FindField(RfcName)) {
    if (Text.empty()) return;
    // The rows are built anew: an open editor first stores its text into its own row.
    if (Host) Host->HideEditor(false);
    BeginItemsUpdate();
    AddQuick(RfcName, RfcName, u"");
    EndItemsUpdate();
  }
  SetField(RfcName, Text);
}

void TXTHeaderEditorItems::SetFieldVisible(const std::u16string &RfcName, bool Visible) {
  TXHeaderField *f = FindField(RfcName);
  if (f) f->SetVisible(Visible);
  FieldChanged(f);
}

void TXTHeaderEditorItems::FocusOnField(const std::u16string &RfcName) {
  TXHeaderField *f = FindField(RfcName);
  if (!f) return;
  f->SetVisible(true);
  if (f->Node > 0) TrySelect(f->Node);
}
