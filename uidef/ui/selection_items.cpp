/*
 * Builds menu entries for selection lists and a colour dropdown, and passes the user's choice on
 * to a property or callback. The group and single items share one path: SetSelectionList stores
 * the list and property, entries are built from the list, a click calls SetSelection, the check
 * marks are read back from the property, and OnUpdate runs last. The property decides the marks,
 * so one that Qt toggled by itself is corrected. Entries are held through QPointer because the
 * menu that owns them may be destroyed first.
 */
#include "uidef/ui/selection_items.h"

#include <QAction>
#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QWidgetAction>

#include "uidef/ui/qt_texts.h"

namespace {

// A null anchor, or one not in this menu, means the entry is appended. Entries placed one after
// another before the same anchor keep their order: One, then Two, before X gives One, Two, X.
void Place(QWidget &Menu, QAction *Anchor, QAction *Entry) {
  if (Anchor && Menu.actions().contains(Anchor))
    Menu.insertAction(Anchor, Entry);
  else
    Menu.addAction(Entry);
}

std::u16string NamedText(const char *Key, const char16_t *Otherwise) {
  TStringLink link;
  link.StrFunction = sfStrFunc;
  link.Str = Key;
  const std::u16string text = StringLinkToString(link);
  return text.empty() ? Otherwise : text;
}

}  // namespace

QString SelectionEntryCaption(const TGuiTag &Tag) { return QtText(Tag.GetMenuCaption()).remove(u'&'); }

namespace {

// The presentation of an entry from its tag.
void Present(QAction &A, const TGuiTag &Tag, const std::u16string &Hint) {
  const std::u16string tip = Hint.empty() ? Tag.GetHint() : Hint;
  if (!tip.empty()) A.setStatusTip(QtText(tip).remove(u'&'));
  if (Tag.UseFontSettings) {
    QFont f = A.font();
    if (!Tag.FontName.empty()) f.setFamily(QtText(Tag.FontName));
    if (Tag.FontSize != 0) f.setPointSize(Tag.FontSize);
    // FontStyle is a set of bits: 5 (1 + 4) gives bold and underlined.
    f.setBold(Tag.FontStyle & 1);
    f.setItalic(Tag.FontStyle & 2);
    f.setUnderline(Tag.FontStyle & 4);
    f.setStrikeOut(Tag.FontStyle & 8);
    A.setFont(f);
  }
}

}  // namespace

TSelectionGroupItem::TSelectionGroupItem(QWidget &Menu, QAction *Anchor) : fMenu(&Menu), fAnchor(Anchor) {}

TSelectionGroupItem::~TSelectionGroupItem() { Clear(); }

// Property is kept as a raw pointer, so it must stay alive while this item uses it.
void TSelectionGroupItem::SetSelectionList(std::shared_ptr<TSelectionList> List, TProperty *Property, bool NoCheck) {
  fList = std::move(List);
  fProperty = Property;
  fNoCheck = NoCheck;
  Rebuild();
}

// Entries inside a submenu are its children and go with it. A nested submenu is already gone once
// its parent is deleted, and its QPointer then yields null, which delete accepts.
void TSelectionGroupItem::Clear() {
  for (const auto &a : fTop) delete a.data();
  for (const auto &m : fSubmenus) delete m.data();
  fTop.clear();
  fAll.clear();
  fSubmenus.clear();
}

// Nesting levels drive a stack of open submenus: levels 0, 1, 1, 0 turn the first entry into a
// submenu, put the next two into it and return the last to the main menu.
void TSelectionGroupItem::Rebuild() {
  // Counting may build the list, which reports its new content to the
  // property and so back here: that nested rebuild is left out.
  if (fRebuilding) return;
  fRebuilding = true;
  const int count = fList && fMenu ? fList->GetCount() : 0;
  fRebuilding = false;
  Clear();
  if (!fList || !fMenu) return;
  std::vector<QMenu *> parents;
  int previous = 0;
  const auto add = [&](QAction *A) {
    if (parents.empty()) {
      Place(*fMenu, fAnchor, A);
      fTop.emplace_back(A);
    } else {
      parents.back()->addAction(A);
    }
  };
  for (int i = 0; i < count; ++i) {
    const int level = fList->GetNestingLevel(i);
    const int next = i + 1 < count ? fList->GetNestingLevel(i + 1) : 0;
    // A drop from level 2 to 0 closes two submenus; the empty test covers a drop larger than the
    // number open.
    for (int close = previous - level; close > 0 && !parents.empty(); --close) parents.pop_back();
    previous = level;
    const TDynamicItemStatus status = fList->GetItemStatus(i);
    QWidget &owner = parents.empty() ? *fMenu : *parents.back();
    // Only the separator bit alone makes a separator.
    if (status == DynStatus(disSeparator)) {
      auto *sep = new QAction(&owner);
      sep->setSeparator(true);
      add(sep);
      continue;
    }
    const std::shared_ptr<TGuiTag> tag = fList->GetGuiTag(i);
    if (!tag) continue;
    QString caption = SelectionEntryCaption(*tag);
    if (status & DynStatus(disCompressed)) caption.prepend(QStringLiteral(".../"));
    const std::u16string hint = fList->GetHint(i);
    // A deeper follower makes this entry a submenu header: it gets no value or click handler and
    // stays out of fAll, so it cannot be selected itself.
    if (next > level) {
      auto *sub = new QMenu(caption, &owner);
      fSubmenus.emplace_back(sub);
      Present(*sub->menuAction(), *tag, hint);
      add(sub->menuAction());
      parents.push_back(sub);
      continue;
    }
    auto *entry = new QAction(caption, &owner);
    if (tag->IsSeparator()) {
      entry->setSeparator(true);
      add(entry);
      continue;
    }
    entry->setData(QVariant::fromValue<qlonglong>(fList->GetValue(i)));
    entry->setCheckable(!fNoCheck);
    if (const std::uint16_t sc = fList->GetShortCut(i)) entry->setShortcuts(QtKeysOf(sc));
    Present(*entry, *tag, hint);
    // With the entry as context the connection ends when the entry is deleted, and the
    // destructor's Clear deletes it before the captured pointer goes stale.
    QObject::connect(entry, &QAction::triggered, entry, [this, entry] { Clicked(*entry); });
    add(entry);
    fAll.emplace_back(entry);
  }
  RefreshChecks();
}

void TSelectionGroupItem::RefreshChecks() {
  if (fNoCheck || !fProperty) return;
  for (const auto &a : fAll)
    if (a) a->setChecked(fProperty->GetSelection(static_cast<std::intptr_t>(a->data().toLongLong())));
}

// Qt has already flipped a checkable entry's mark here, so a multiple selection toggles from the
// property's state, not the action's. Other types set the value even if it is already selected,
// and RefreshChecks restores the mark Qt removed.
void TSelectionGroupItem::Clicked(QAction &Entry) {
  if (fProperty) {
    const auto value = static_cast<std::intptr_t>(Entry.data().toLongLong());
    if (fProperty->PropertyType() == ptSelectMultiple)
      fProperty->SetSelection(value, !fProperty->GetSelection(value));
    else
      fProperty->SetSelection(value, true);
  }
  RefreshChecks();
  if (OnUpdate) OnUpdate();
}

void TSelectionGroupItem::SetVisible(bool Visible) {
  for (const auto &a : fTop)
    if (a) a->setVisible(Visible);
}

void TSelectionGroupItem::SetEnabled(bool Enabled) {
  for (const auto &a : fTop)
    if (a) a->setEnabled(Enabled);
}

TSelectionSingleItem::TSelectionSingleItem(QWidget &Menu, QAction *Anchor) : fMenu(&Menu), fAnchor(Anchor) {}

TSelectionSingleItem::~TSelectionSingleItem() { delete fEntry.data(); }

void TSelectionSingleItem::SetSelectionList(std::shared_ptr<TSelectionList> List, TProperty *Property, bool NoCheck,
                                            const TPropertyLayoutItem &Item) {
  fList = std::move(List);
  fProperty = Property;
  fNoCheck = NoCheck;
  fValue = static_cast<std::intptr_t>(Item.SelectListValue());
  fIsHidden = Item.IsHidden();
  fGuiTag = Item.GuiTagRef();
  fShortcut = Item.ShortCutCount() > 0 ? Item.GetShortCut(0) : 0;
  Fill();
}

// Shows the first tagged entry whose value equals fValue; without a match the menu gets nothing
// and Entry() is null. Unlike in the group item, the separator bit rules an entry out even when
// other bits are set.
void TSelectionSingleItem::Fill() {
  // As for the group item: a fill that counting the list sets off is left out.
  if (fFilling) return;
  fFilling = true;
  const int count = fList && fMenu ? fList->GetCount() : 0;
  fFilling = false;
  delete fEntry.data();
  if (!fList || !fMenu) return;
  for (int i = 0; i < count; ++i) {
    if (fList->GetValue(i) != fValue || (fList->GetItemStatus(i) & DynStatus(disSeparator))) continue;
    const std::shared_ptr<TGuiTag> entryTag = fList->GetGuiTag(i);
    if (!entryTag) continue;
    // The item's own caption first, the entry's for what it leaves open.
    QString caption = fGuiTag ? SelectionEntryCaption(*fGuiTag) : QString();
    if (caption.isEmpty()) caption = SelectionEntryCaption(*entryTag);
    auto *entry = new QAction(caption, fMenu);
    entry->setData(QVariant::fromValue<qlonglong>(fValue));
    entry->setCheckable(!fNoCheck);
    if (fShortcut) entry->setShortcuts(QtKeysOf(fShortcut));
    // The item's own tag supplies hint and font only if it has a hint; otherwise both come from
    // the list entry's tag. A hint from the list beats either.
    Present(*entry, fGuiTag && !fGuiTag->GetHint().empty() ? *fGuiTag : *entryTag, fList->GetHint(i));
    QObject::connect(entry, &QAction::triggered, entry, [this] {
      if (fProperty) fProperty->SetSelection(fValue, true);
      Refresh();
      if (OnUpdate) OnUpdate();
    });
    Place(*fMenu, fAnchor, entry);
    fEntry = entry;
    break;
  }
  Refresh();
}

void TSelectionSingleItem::Refresh() {
  if (!fEntry || fNoCheck || !fProperty) return;
  fEntry->setChecked(fProperty->GetSelection(fValue));
  fEntry->setVisible(!fIsHidden && fVisible);
}

void TSelectionSingleItem::SetVisible(bool Visible) {
  fVisible = Visible;
  if (fEntry) fEntry->setVisible(!fIsHidden && fVisible);
}

// The low byte is red: 0x123456 gives red 0x56, green 0x34, blue 0x12. Higher bits are dropped, so
// callers here test for kNoColor first.
QColor ColorOf(std::uint32_t Color) {
  return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                static_cast<int>((Color >> 16) & 0xFF));
}

std::uint32_t ColorValueOf(const QColor &Color) {
  return static_cast<std::uint32_t>(Color.red()) | (static_cast<std::uint32_t>(Color.green()) << 8) |
         (static_cast<std::uint32_t>(Color.blue()) << 16);
}

TColorSelectorItem::TColorSelectorItem(QWidget *Parent) : QToolButton(Parent) {
  // This mode splits the button: the arrow opens the menu, while a click on the rest reports
  // fColor again without changing it.
  setPopupMode(QToolButton::MenuButtonPopup);
  auto *menu = new QMenu(this);
  fDefault = menu->addAction(QtText(NamedText("mDefaultColor", u"Default colour")));
  fDefault->setCheckable(true);
  fDefault->setChecked(true);
  connect(fDefault, &QAction::triggered, this, [this] { SetColor(kNoColor); });
  menu->addSeparator();
  // The palette: the basic colours, each an entry showing its colour.
  static const std::uint32_t kPalette[] = {0x000000, 0x808080, 0x000080, 0x0000FF, 0x008000, 0x00FF00,
                                           0x800000, 0xFF0000, 0x008080, 0x00FFFF, 0x800080, 0xFF00FF,
                                           0x808000, 0xFFFF00, 0xC0C0C0, 0xFFFFFF};
  for (const std::uint32_t c : kPalette) {
    QPixmap swatch(12, 12);
    swatch.fill(ColorOf(c));
    QAction *entry = menu->addAction(QIcon(swatch), ColorOf(c).name());
    entry->setData(static_cast<uint>(c));
    entry->setCheckable(true);
    connect(entry, &QAction::triggered, this, [this, c] { SetColor(c); });
    fPalette.push_back(entry);
  }
  menu->addSeparator();
  fMore = menu->addAction(QtText(NamedText("mMoreColors", u"More colours...")));
  connect(fMore, &QAction::triggered, this, [this] {
    std::optional<std::uint32_t> chosen;
    if (ChooseColor) {
      chosen = ChooseColor(fColor);
    } else {
      const QColor c = QColorDialog::getColor(fColor == kNoColor ? QColor(Qt::black) : ColorOf(fColor), this);
      if (c.isValid()) chosen = ColorValueOf(c);
    }
    // A cancelled dialog returns an invalid colour and leaves chosen empty, so the old colour
    // stays and OnChange is not called.
    if (chosen) SetColor(*chosen);
    update();
  });
  setMenu(menu);
  // The button's own click reports the current colour.
  connect(this, &QToolButton::clicked, this, [this] {
    if (OnChange) OnChange(*this, fColor);
  });
}

void TColorSelectorItem::SetColor(std::uint32_t Color) {
  if (fSettingValues) return;
  fSettingValues = true;
  fColor = Color;
  // All marks are set anew, which also restores the one removed by clicking an already checked
  // entry. A colour outside the palette leaves every palette entry unchecked.
  fDefault->setChecked(Color == kNoColor);
  for (QAction *entry : fPalette) entry->setChecked(entry->data().toUInt() == Color);
  update();
  // Cleared before OnChange, so a SetColor call from the handler takes effect and reports in turn.
  fSettingValues = false;
  if (OnChange) OnChange(*this, Color);
}

void TColorSelectorItem::paintEvent(QPaintEvent *Event) {
  QToolButton::paintEvent(Event);
  if (!isEnabled()) return;
  // The colour bar in the lower quarter of the image.
  QStyleOptionToolButton opt;
  initStyleOption(&opt);
  // For a 36 by 24 button the inset leaves rows 4 to 19, the arrow takes 12 pixels off the right,
  // and the bar starts at row 19 - 16 / 4 = 15.
  QRect r = rect().adjusted(4, 4, -4, -4);
  if (popupMode() == QToolButton::MenuButtonPopup) r.setRight(r.right() - 12);
  r.setTop(r.bottom() - r.height() / 4);
  QPainter p(this);
  if (fColor == kNoColor) {
    p.fillRect(r, QBrush(palette().color(QPalette::Dark), Qt::Dense4Pattern));
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -1, -1));
  } else {
    p.fillRect(r, ColorOf(fColor));
  }
}
