/*
 * Turns a condition's text into a tree of groups and lines, builds widgets for that tree, and
 * writes the tree back as text. SetText fills the items with plain values first; CreateControls
 * then makes widgets from them, AdjustBounds places these and InsertControls shows them. Items
 * rely on two things their parent group keeps up to date: fParent, which leads to the holding
 * widget and to the settings on the root, and fIndex, which decides whether an item starts with a
 * logic word. The tree owns its widgets through unique_ptr although they are also children of Qt
 * widgets, so they must be freed before the widget holding them. Edits set change marks from the
 * group concerned up to the root.
 */
#include "filters/ui/condition_frame.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/messages.h"

namespace {

std::u16string Decimal(long long V) { return QString::number(V).toStdU16String(); }

// The lines of a text (CR LF, CR or LF), trailing blank lines dropped.
std::vector<std::u16string> SplitLines(const std::u16string &S) {
  std::vector<std::u16string> r;
  std::u16string cur;
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (c == u'\r' || c == u'\n') {
      r.push_back(cur);
      cur.clear();
      // CR LF counts as one break, so "a\r\nb" gives two lines and not a blank one between them.
      if (c == u'\r' && i + 1 < S.size() && S[i + 1] == u'\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) r.push_back(cur);
  while (!r.empty() && QString::fromStdU16String(r.back()).trimmed().isEmpty()) r.pop_back();
  return r;
}

bool Starts(const std::u16string &S, char16_t C) { return !S.empty() && S[0] == C; }

// Descendants count too, because the focus may lie in a child of a composite control. Null on
// either side gives false.
bool Owns(QWidget *AControl, QWidget *W) { return AControl && W && (AControl == W || AControl->isAncestorOf(W)); }

constexpr int kGap = 8;

}  // namespace

// ---- TIFContainer

TIFContainer::TIFContainer(QWidget *AOwner, TIFContainerList *AParent, QWidget *AHolder)
    : fParent(AParent), fOwner(AOwner), fHolder(AHolder) {}

TIFContainer::~TIFContainer() = default;

int TIFContainer::GetHolderSize() const { return fParent ? fParent->GetHolderSize() : 0; }

void TIFContainer::MarkChanged() {
  if (fParent) fParent->MarkChanged();
}

// Climbs to the nearest enclosing group box; the root has none and answers its fHolder. A group
// therefore needs its box before its items create their controls, or they would land one level too
// far out.
QWidget *TIFContainer::HoldingControl() const {
  if (!fParent) return fHolder;
  if (QGroupBox *b = fParent->GroupBox()) return b;
  return fParent->HoldingControl();
}

// The cast relies on the topmost item being a group; a line must not stand without a parent.
TIFContainerList *TIFContainer::GetRoot() {
  TIFContainer *c = this;
  while (c->fParent) c = c->fParent;
  return static_cast<TIFContainerList *>(c);
}

TUser *TIFContainer::User() {
  TIFContainerList *r = GetRoot();
  return r->OnGetUser ? r->OnGetUser() : nullptr;
}

TMsgFilterContext TIFContainer::Context() { return GetRoot()->fContext; }

TConditionSelectors &TIFContainer::Selectors() { return GetRoot()->fSelectors; }

void TIFContainer::MakeSelector(int AIndex) {
  fSelector = std::make_unique<TPellamStaticText>(HoldingControl());
  fSelector->SetItemsStyle(0);
  fSelector->SetItemIndex(AIndex);
  // Hooked up after the starting index is set, so that first selection cannot mark the condition
  // as changed.
  fSelector->OnChange = [this] { MarkChanged(); };
}

// Call this before the item is removed, as the answer depends on its place in the group.
QWidget *TIFContainer::NextAfterDel(TIFContainer *AItem) {
  TIFContainerList *group = AItem->fParent;
  if (!group) return HoldingControl();
  const int idx = group->IndexOf(AItem);
  if (idx < 0) return group->fParent ? group->fParent->NextAfterDel(group) : group->HoldingControl();
  // Removing the only item leaves the group empty. Its own logic word takes the focus if it has
  // one; otherwise the search goes on around the group itself, one level up.
  if (group->Count() == 1) {
    QWidget *first = group->FirstControl();
    if (first && first != AItem->FirstControl()) return first;
    return group->fParent ? group->fParent->NextAfterDel(group) : group->HoldingControl();
  }
  // The next item is preferred, the previous one serves when the last is deleted: of three items,
  // deleting index 0 picks index 1 and deleting index 2 also picks index 1. The logic word is
  // passed over because an item that moves up to first place loses it.
  const int other = idx + 1 < group->Count() ? idx + 1 : idx - 1;
  if (QWidget *w = group->GetItem(other)->FirstNoSelector()) return w;
  return group->HoldingControl();
}

// ---- TIFContainerList

TIFContainerList::~TIFContainerList() {
  // The items' widgets are children of the group box. Left to member order the box would be
  // destroyed first and take them along, and the items would then free them a second time.
  fItems.clear();
  fSelector.reset();
  fGroupBox.reset();
}

void TIFContainerList::Add(std::unique_ptr<TIFContainer> AItem) { Insert(Count(), std::move(AItem)); }

// Takes ownership and renumbers all the items, since fIndex decides who has a logic word. An index
// outside the range is clamped, so -1 inserts at the front.
void TIFContainerList::Insert(int AIndex, std::unique_ptr<TIFContainer> AItem) {
  AItem->fParent = this;
  AIndex = std::clamp(AIndex, 0, Count());
  fItems.insert(fItems.begin() + AIndex, std::move(AItem));
  for (int i = 0; i < Count(); ++i) fItems[static_cast<std::size_t>(i)]->fIndex = i;
}

int TIFContainerList::IndexOf(const TIFContainer *AItem) const {
  for (std::size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].get() == AItem) return static_cast<int>(i);
  return -1;
}

// An item that is not directly in this group is ignored. AItem is dangling after the erase. The
// relayout also removes the logic word of an item that has become the first.
void TIFContainerList::Delete(TIFContainer *AItem) {
  const int idx = IndexOf(AItem);
  if (idx < 0) return;
  AItem->DeleteControls();
  fItems.erase(fItems.begin() + idx);
  for (int i = 0; i < Count(); ++i) fItems[static_cast<std::size_t>(i)]->fIndex = i;
  GetRoot()->Relayout();
  MarkChanged();
}

void TIFContainerList::CreateControls() {
  // The root has neither box nor logic word. The word of an inner group is created in the parent's
  // holding widget, so it lies outside the group's own box.
  if (fParent) {
    fGroupBox = std::make_unique<QGroupBox>(HoldingControl());
    if (fIndex > 0) MakeSelector(fSelectorIndex);
  }
  for (int i = 0; i < Count(); ++i) {
    fItems[static_cast<std::size_t>(i)]->fIndex = i;
    fItems[static_cast<std::size_t>(i)]->CreateControls();
  }
}

void TIFContainerList::InsertControls() {
  // Qt keeps a child hidden when it is added to a parent already on display, so each widget needs
  // its own show.
  if (fSelector) fSelector->show();
  if (fGroupBox) fGroupBox->show();
  for (auto &it : fItems) it->InsertControls();
  fVisible = true;
}

void TIFContainerList::DeleteControls() {
  // Items go before the box for the same reason as in the destructor.
  for (auto &it : fItems) it->DeleteControls();
  fSelector.reset();
  fGroupBox.reset();
  fVisible = false;
}

void TIFContainerList::AdjustBounds() {
  if (fIndex == 0) fSelector.reset();
  const int left = fRect.left(), top = fRect.top();
  int above = 0;
  if (fSelector && fParent) {
    fSelector->move(left + kGap, top);
    above = fSelector->height() + kGap;
  }
  // Items of an inner group lie in its group box; the root's in the holder.
  int y = kGap, widest = 0;
  // Each item's position must be set before its AdjustBounds, and its height read after, since the
  // next item starts below it.
  for (auto &it : fItems) {
    it->fRect.moveTo(0, y);
    it->AdjustBounds();
    y += it->fRect.height();
    widest = std::max(widest, it->fRect.width());
  }
  if (fGroupBox) {
    fGroupBox->setGeometry(left + 2 * kGap, top + above, widest + 2 * kGap, y + kGap);
    fRect.setSize(QSize(fGroupBox->width() + 3 * kGap, above + fGroupBox->height() + kGap));
  } else {
    fRect.setSize(QSize(std::max(widest, kGap) + 3 * kGap, y + kGap));
  }
}

void TIFContainerList::Relayout() {
  TIFContainerList *root = GetRoot();
  root->fRect.moveTo(0, 0);
  root->AdjustBounds();
  // The height follows the content, but the width only grows, so the holder does not become
  // narrower when lines go.
  if (QWidget *h = root->fHolder) h->resize(std::max(root->fRect.width(), h->width()), root->fRect.height());
}

// A group needs at least three lines: "{" with the logic index, one item, and "}". Anything
// shorter or without the braces becomes one empty line, so an inner group of just "{" and "}" also
// gets an empty line.
void TIFContainerList::SetText(const std::u16string &V) {
  DeleteControls();
  fItems.clear();
  const std::vector<std::u16string> lines = SplitLines(V);
  const std::size_t n = lines.size();
  fSelectorIndex = 0;
  if (n > 2 && Starts(lines[0], u'{') && Starts(lines[n - 1], u'}')) {
    fSelectorIndex = static_cast<int>(FieldNumber(std::u16string_view(lines[0]).substr(1), 0));
    std::size_t i = 1;
    while (i < n - 1) {
      if (Starts(lines[i], u'{')) {
        // The inner group runs to the line balancing its braces; left open,
        // it takes the rest, the closing line included.
        int depth = 0;
        std::size_t j = i;
        for (; j < n; ++j) {
          if (Starts(lines[j], u'{')) ++depth;
          else if (Starts(lines[j], u'}')) --depth;
          if (depth == 0) break;
        }
        if (j >= n) j = n - 1;
        std::u16string sub;
        for (std::size_t k = i; k <= j; ++k) sub += lines[k] + u"\r\n";
        auto g = std::make_unique<TIFContainerList>(fOwner, this, nullptr);
        g->SetText(sub);
        Add(std::move(g));
        i = j + 1;
      } else {
        auto l = std::make_unique<TIFContainerLine>(fOwner, this, nullptr);
        l->SetText(lines[i]);
        Add(std::move(l));
        ++i;
      }
    }
  } else {
    Add(std::make_unique<TIFContainerLine>(fOwner, this, nullptr));
  }
  // An inner group leaves this to the root, which runs it once the whole tree has been read.
  if (!fParent) {
    RenumberTabs();
    ClearChanged();
  }
}

// The root writes a bare "{" and an inner group adds its logic index, as in "{1". No line break
// follows the closing brace; the caller adds it when joining items.
std::u16string TIFContainerList::GetText() {
  std::u16string r = u"{";
  if (fParent) r += Decimal(fSelector ? fSelector->ItemIndex() : fSelectorIndex);
  for (auto &it : fItems) r += u"\r\n" + it->GetText();
  r += u"\r\n}";
  return r;
}

// APrev is passed by reference through the whole tree, so the first control of an item follows the
// last one of the item before it.
void TIFContainerList::SetTabOrder(QWidget *&APrev) {
  const auto chain = [&APrev](QWidget *w) {
    if (!w) return;
    if (APrev) QWidget::setTabOrder(APrev, w);
    APrev = w;
  };
  chain(fSelector.get());
  chain(fGroupBox.get());
  for (auto &it : fItems) it->SetTabOrder(APrev);
}

// Starts at the root from any group. New widgets join the end of Qt's focus chain, so this is
// needed after controls are created.
void TIFContainerList::RenumberTabs() {
  QWidget *prev = nullptr;
  GetRoot()->SetTabOrder(prev);
}

QWidget *TIFContainerList::FirstControl() const {
  if (fSelector) return fSelector.get();
  return FirstNoSelector();
}

// Falls back to the group box when no item has a control.
QWidget *TIFContainerList::FirstNoSelector() const {
  for (auto &it : fItems)
    if (QWidget *w = it->FirstControl()) return w;
  return fGroupBox.get();
}

TIFContainer *TIFContainerList::FindControlOwner(QWidget *AControl) {
  if (!AControl) return nullptr;
  // The box is compared exactly, not with Owns: it is an ancestor of the items' controls, and Owns
  // would claim all of them for the group.
  if (Owns(fSelector.get(), AControl) || AControl == fGroupBox.get()) return this;
  for (auto &it : fItems)
    if (TIFContainer *c = it->FindControlOwner(AControl)) return c;
  return nullptr;
}

void TIFContainerList::SetHolderSize(int ASize) {
  fHolderWidth = ASize;
  for (auto &it : fItems) it->SetHolderSize(ASize);
}

int TIFContainerList::GetHolderSize() const { return fParent ? fParent->GetHolderSize() : fHolderWidth; }

void TIFContainerList::MarkChanged() {
  fChanged = true;
  if (fParent) fParent->MarkChanged();
}

// Lines keep no mark of their own; they report to their group.
bool TIFContainerList::Changed() const {
  if (fChanged) return true;
  for (auto &it : fItems)
    if (auto *g = dynamic_cast<TIFContainerList *>(it.get()); g && g->Changed()) return true;
  return false;
}

// MarkChanged sets the mark on each group up to the root, so clearing must go down through the
// inner groups, or Changed would stay true.
void TIFContainerList::ClearChanged() {
  fChanged = false;
  for (auto &it : fItems)
    if (auto *g = dynamic_cast<TIFContainerList *>(it.get())) g->ClearChanged();
}

QWidget *TIFContainerList::AddLine(QWidget *AControl, bool Block, bool Before) {
  TIFContainer *owner = FindControlOwner(AControl);
  // When AControl is a group's box or logic word, the owner is that group, and the new item goes
  // beside it rather than into it.
  TIFContainerList *group = owner && owner->fParent ? owner->fParent : this;
  std::unique_ptr<TIFContainer> item;
  if (Block) {
    auto g = std::make_unique<TIFContainerList>(fOwner, group, nullptr);
    // Parses to a group with logic index 0 and one line that has no kind or values yet.
    g->SetText(u"{0\r\n0\r\n}");
    item = std::move(g);
  } else {
    item = std::make_unique<TIFContainerLine>(fOwner, group, nullptr);
  }
  TIFContainer *raw = item.get();
  // Without Before the item goes to the end of the group, not directly behind the owner.
  const int at = Before && owner && owner->fParent ? group->IndexOf(owner) : group->Count();
  // Inserting comes before CreateControls, because the index decides whether a logic word is made
  // and the parent decides which widget holds the controls.
  group->Insert(at, std::move(item));
  raw->SetHolderSize(GetHolderSize());
  raw->CreateControls();
  raw->InsertControls();
  Relayout();
  RenumberTabs();
  group->MarkChanged();
  return raw->FirstControl();
}

// ---- TIFContainerLine

TIFContainerLine::~TIFContainerLine() { DeleteControls(); }

void TIFContainerLine::SetText(const std::u16string &V) {
  // The old controls go without keeping their values: the text replaces them.
  const bool built = fKind != nullptr, shown = fVisible;
  fVars.clear();
  fKind.reset();
  fSelector.reset();
  fVisible = false;
  fItemsText.clear();
  std::size_t pos = 0;
  while (pos < V.size()) fItemsText.push_back(UnescapeFieldHex(ReadTextField(pos, V)));
  // The fields are logic index, kind, then values. "1`5`a`b" gives logic index 1 and kind 5, with
  // a and b stored under the first two hashes of that kind's field order. Without a second field
  // the kind is 0.
  fLogicIndex = fItemsText.empty() ? 0 : static_cast<int>(FieldNumber(fItemsText[0], 0));
  const std::int64_t id = fItemsText.size() > 1 ? FieldNumber(fItemsText[1], -1) : -1;
  fKindID = id < 0 || id > 0xFFFFFFFFll ? 0 : static_cast<std::uint32_t>(id);
  // Values are kept across kind changes, so without this clear those of the old text could show up
  // in the new one.
  GrabbedVars.clear();
  if (fItemsText.size() > 2) {
    const TMsgFilterClass *C = GetFilterClass(id < 0 ? 21 : static_cast<std::uint32_t>(id));
    if (C) {
      const TDwordXList order = C->GetFieldOrder();
      // Values beyond the field order are dropped; fields without a value later read as empty.
      for (std::size_t i = 2; i < fItemsText.size() && i - 2 < order.size(); ++i)
        StoreValue(order[i - 2], fItemsText[i]);
    }
  }
  if (built) {
    CreateControls();
    if (shown) {
      InsertControls();
      GetRoot()->Relayout();
    }
    GetRoot()->RenumberTabs();
  }
}

void TIFContainerLine::CreateControls() {
  fSelector.reset();
  if (fIndex > 0) MakeSelector(fLogicIndex);
  fKind = std::make_unique<TFilterConditionText>(this, HoldingControl());
  fKind->SetItemIndex(static_cast<int>(fKindID));
  // Set after the index, so loading a line cannot run KindChanged.
  fKind->OnChange = [this] { KindChanged(); };
  AddControls(fKindID);
}

void TIFContainerLine::AddControls(std::uint32_t AID) {
  // Must come before the controls are cleared, as they hold the latest values.
  GrabValues();
  fVars.clear();
  const TMsgFilterClass *C = GetFilterClass(AID);
  // For a kind that is not found the line keeps just its kind word; the grabbed values stay
  // stored.
  if (!C) return;
  for (const TControlDescription &d : ParseControlSet(C->GetControlSetW())) {
    std::unique_ptr<TIFListControl> c =
        MakeListControl(d.Kind, d.Name, SetupUIText(d.SetupName), HoldingControl(), this);
    // A description that yields no control is skipped, yet a stored value under its name is still
    // written by GetText when the field order lists it.
    if (!c) continue;
    fVars.push_back(std::move(c));
  }
  // Matching goes by name hash, so a text typed under one kind reappears in a control of the same
  // name under another.
  for (auto &v : fVars)
    for (const auto &[h, text] : GrabbedVars)
      if (h == v->NameCRC) {
        v->SetText(text);
        break;
      }
}

void TIFContainerLine::InsertControls() {
  if (fSelector) fSelector->show();
  if (fKind) fKind->show();
  for (auto &v : fVars)
    if (v->Control()) v->Control()->show();
  fVisible = true;
}

void TIFContainerLine::DeleteControls() {
  // Lets GetText still deliver the field values once the widgets are gone.
  GrabValues();
  fVars.clear();
  fKind.reset();
  fSelector.reset();
  fVisible = false;
}

// Lines the controls up along a common bottom edge. A word 16 high with tag 0 and an edit 22 high
// with tag 2 give base 24; the word is placed at 8 and the edit at 24 - 22 - 1 = 1.
void TIFContainerLine::AdjustBounds() {
  if (fIndex == 0) fSelector.reset();
  int base = fSelector ? fSelector->height() : 0;
  std::vector<QWidget *> ws;
  std::vector<int> tags;
  if (fKind) {
    ws.push_back(fKind.get());
    tags.push_back(0);
  }
  for (auto &v : fVars)
    if (v->Control()) {
      ws.push_back(v->Control());
      tags.push_back(v->Tag());
    }
  for (std::size_t i = 0; i < ws.size(); ++i) base = std::max(base, ws[i]->height() + tags[i]);
  const int left = fRect.left(), top = fRect.top();
  int x = left + kGap;
  if (fSelector) {
    fSelector->move(x, top + base - fSelector->height());
    x += fSelector->width() + kGap;
  }
  int right = x;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    ws[i]->move(x, top + base - ws[i]->height() - tags[i] / 2);
    right = x + ws[i]->width();
    x = right + kGap;
  }
  // Measured to the last control's right edge, without a gap after it.
  fRect.setSize(QSize(right - left, base));
}

void TIFContainerLine::GrabValues() {
  for (auto &v : fVars) StoreValue(v->NameCRC, v->GetText());
}

// Holds one entry per hash. Entries of earlier kinds remain, so switching the kind and back
// restores what was entered.
void TIFContainerLine::StoreValue(std::uint32_t AHash, const std::u16string &V) {
  for (auto &p : GrabbedVars)
    if (p.first == AHash) {
      p.second = V;
      return;
    }
  GrabbedVars.emplace_back(AHash, V);
}

std::u16string TIFContainerLine::ReadValue(std::uint32_t AHash) const {
  for (const auto &p : GrabbedVars)
    if (p.first == AHash) return p.second;
  return {};
}

// A line with logic word 1 and kind 5 starts "1`5"; one without a word has a space in place of the
// number. Values follow in the kind's field order, including fields that have no control. A kind
// that is not found writes just the first two fields.
std::u16string TIFContainerLine::GetText() {
  GrabValues();
  std::u16string r;
  if (fKind) r = fSelector ? Decimal(fSelector->ItemIndex()) : u" ";
  else r = fIndex > 0 ? Decimal(fLogicIndex) : u" ";
  // The kind word on display takes precedence over the stored number.
  const std::uint32_t id = fKind ? static_cast<std::uint32_t>(fKind->ItemIndex()) : fKindID;
  r += u'`' + Decimal(id);
  const TMsgFilterClass *C = GetFilterClass(id);
  if (C)
    for (std::uint32_t h : C->GetFieldOrder()) r += u'`' + EscapeFieldHex(ReadValue(h));
  return r;
}

void TIFContainerLine::SetTabOrder(QWidget *&APrev) {
  const auto chain = [&APrev](QWidget *w) {
    if (!w) return;
    if (APrev) QWidget::setTabOrder(APrev, w);
    APrev = w;
  };
  chain(fSelector.get());
  chain(fKind.get());
  for (auto &v : fVars) chain(v->Control());
}

QWidget *TIFContainerLine::FirstControl() const {
  if (fSelector) return fSelector.get();
  return fKind.get();
}

QWidget *TIFContainerLine::FirstNoSelector() const { return fKind.get(); }

TIFContainer *TIFContainerLine::FindControlOwner(QWidget *AControl) {
  if (Owns(fSelector.get(), AControl) || Owns(fKind.get(), AControl)) return this;
  for (auto &v : fVars)
    if (Owns(v->Control(), AControl)) return this;
  return nullptr;
}

TIFListControl *TIFContainerLine::FindVar(const std::string &AName) const {
  for (auto &v : fVars)
    if (QString::fromStdString(v->Name).compare(QString::fromStdString(AName), Qt::CaseInsensitive) == 0)
      return v.get();
  return nullptr;
}

void TIFContainerLine::ControlChanged(bool Relayout) {
  MarkChanged();
  // A line not yet shown is skipped; it is laid out when its controls are put in place.
  if (Relayout && fVisible) GetRoot()->Relayout();
}

// Runs from the kind word's own OnChange, so fKind must stay alive here; only the controls after
// it are replaced. These start hidden and need showing, then placing, then a tab position.
void TIFContainerLine::KindChanged() {
  if (!fKind) return;
  fKindID = static_cast<std::uint32_t>(fKind->ItemIndex());
  AddControls(fKindID);
  if (fVisible) InsertControls();
  GetRoot()->Relayout();
  GetRoot()->RenumberTabs();
  MarkChanged();
}

// ---- TConditionFrame

TConditionFrame::TConditionFrame(QWidget *AParent) : QFrame(AParent) {
  auto *l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  sbIF = new QScrollArea(this);
  // Relayout sizes the content widget itself, so the scroll box must not stretch it.
  sbIF->setWidgetResizable(false);
  sbIF->setContextMenuPolicy(Qt::CustomContextMenu);
  fContent = new QWidget;
  // Also the narrowest width, since Relayout never reduces it.
  fContent->resize(200, 40);
  sbIF->setWidget(fContent);
  l->addWidget(sbIF, 1);
  auto *pn = new QWidget(this);
  auto *bl = new QHBoxLayout(pn);
  bl->setContentsMargins(0, 0, 0, 0);
  bAdd = new QPushButton(tr("&Add condition"), pn);
  bBlock = new QPushButton(tr("Add &Block"), pn);
  bDelete = new QPushButton(tr("&Delete"), pn);
  for (QPushButton *b : {bAdd, bBlock, bDelete}) bl->addWidget(b, 1);
  l->addWidget(pn);
  connect(bAdd, &QPushButton::clicked, this, &TConditionFrame::bAddClick);
  connect(bBlock, &QPushButton::clicked, this, &TConditionFrame::bBlockClick);
  connect(bDelete, &QPushButton::clicked, this, &TConditionFrame::bDeleteClick);
  connect(sbIF, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
    QMenu m;
    m.addAction(tr("&Add condition"), this, &TConditionFrame::bAddClick);
    m.addAction(tr("&New block"), this, &TConditionFrame::bBlockClick);
    m.addAction(tr("&Delete condition"), this, &TConditionFrame::bDeleteClick);
    m.exec(sbIF->mapToGlobal(p));
  });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
    // Focus moving out of the frame, or to nothing, leaves the last control remembered.
    if (now && isAncestorOf(now)) fActive = now;
  });
}

TConditionFrame::~TConditionFrame() { FreeData(); }

// Replaces any earlier tree. OnGetUser and fSelectors sit on the root, so they have to be set
// again after each call.
void TConditionFrame::Setup(TMsgFilterContext AContext) {
  IFL = std::make_unique<TIFContainerList>(this, nullptr, fContent);
  IFL->fContext = AContext;
  IFL->SetHolderSize(sbIF->viewport()->width());
}

std::u16string TConditionFrame::Text() const { return IFL ? IFL->GetText() : std::u16string(); }

// Does nothing before Setup. The holder width is passed on again because the items are new, and
// before their controls are made.
void TConditionFrame::SetText(const std::u16string &V) {
  if (!IFL) return;
  fActive = nullptr;
  IFL->SetText(V);
  IFL->SetHolderSize(sbIF->viewport()->width());
  IFL->CreateControls();
  // Placed before showing, so the controls do not first appear at their default position; the
  // layout after showing takes up sizes that changed with it.
  IFL->Relayout();
  IFL->InsertControls();
  IFL->Relayout();
  IFL->RenumberTabs();
  // Comes last to drop any marks raised while the controls were built and filled.
  IFL->ClearChanged();
}

bool TConditionFrame::Changed() const { return IFL && IFL->Changed(); }

// Must run while fContent exists; otherwise Qt would delete the control widgets that the tree
// still owns.
void TConditionFrame::FreeData() {
  fActive = nullptr;
  IFL.reset();
}

// The pointer turns null by itself when the widget is deleted, and a control outside the frame is
// not accepted.
QWidget *TConditionFrame::ActiveControl() const {
  QWidget *w = fActive;
  return w && isAncestorOf(w) ? w : nullptr;
}

void TConditionFrame::SetActiveControl(QWidget *W) {
  fActive = W;
  if (W) W->setFocus();
}

void TConditionFrame::bAddClick() {
  if (!IFL) return;
  SetActiveControl(IFL->AddLine(ActiveControl(), false, false));
}

void TConditionFrame::bBlockClick() {
  if (!IFL) return;
  SetActiveControl(IFL->AddLine(ActiveControl(), true, false));
}

void TConditionFrame::bDeleteClick() {
  if (!IFL) return;
  QWidget *focused = ActiveControl();
  TIFContainer *owner = IFL->FindControlOwner(focused);
  if (!owner || !owner->fParent) return;
  // Found before Delete, which frees the owner. It is a QPointer because the relayout in Delete
  // may destroy further widgets, such as a neighbour's logic word.
  QPointer<QWidget> next = owner->NextAfterDel(owner);
  owner->fParent->Delete(owner);
  // The plain content widget, the answer when nothing else is left, takes no focus, so the scroll
  // box gets it instead.
  if (next && next->focusPolicy() != Qt::NoFocus) SetActiveControl(next);
  else SetActiveControl(sbIF);
}
