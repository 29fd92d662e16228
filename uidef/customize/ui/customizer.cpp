/*
 * Runs the dialog in which a user edits the menus, toolbars and shortcuts of a window. Fill builds
 * the trees of containers and actions; selecting a container loads its layout, and the buttons
 * edit it through its TContainerInfo, after which the layout tree is rebuilt. FCurCon, FCurItem
 * and FCurAction hold the current choice, and UpdateItemControls must follow each change of them.
 * Recorded edits and deletions wait in the containers, FDeleteMods and FDeleteUTB until
 * ApplyChanges hands them to the property manager.
 */
#include "uidef/customize/ui/customizer.h"

#include "foundation/report_except.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "config/ui/window_sizes_qt.h"
#include "foundation/canvas.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "uidef/customize/ui/glyph_cells.h"
#include "uidef/customize/ui/select_image.h"
#include "uidef/customize/ui/shortcut_editor.h"
#include "uidef/lang/def_apply.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/named_ui_texts.h"
#include "uidef/model/properties.h"
#include "uidef/model/shortcut_texts.h"
#include "uidef/ui/gui_controller.h"
#include "uidef/ui/qt_texts.h"

namespace {

// The one system item that ElementText knows by its id; another one gets the text for unknown
// items.
constexpr std::uint32_t kToolbarMenuItem = 0xB1E55B74;
// The window-size store's section of the dialog.
const std::u16string kSizeKey = u"\\Customizer2";

// Cuts blanks only, not tabs or line breaks. "  My bar " gives b = 2 and e = 8, so "My bar". A
// text of blanks alone becomes empty, which the callers treat as no answer.
std::u16string Trimmed(const std::u16string &S) {
  std::size_t b = 0, e = S.size();
  while (b < e && S[b] == u' ') ++b;
  while (e > b && S[e - 1] == u' ') --e;
  return S.substr(b, e - b);
}

// Looks for a text in steps: the item's own tag, the menu caption of the attached property, then
// the name of the item's or the property's id. An empty caption in the tag falls through to the
// property, but an empty text of another index, such as the hint, is returned as it is.
std::u16string ItemCaption(const TPropertyLayoutItem &Item, int Index = kCaptionIndex) {
  if (Item.HasGuiTag()) {
    const std::u16string s = Item.GuiTagRef()->GetAsString(Index);
    if (!s.empty() || Index != kCaptionIndex) return s;
  }
  TProperty *p = Item.IsPropertyAttached() ? Item.PropertyLinkRef()->GetProperty() : nullptr;
  if (p) {
    const std::u16string s = p->SafeGuiTag()->GetMenuCaption();
    if (!s.empty()) return s;
  }
  if (Item.Id()) return GetCRC32Name(Item.Id());
  return p ? GetCRC32Name(p->Id()) : std::u16string();
}

// Null when no property is attached or the property is of neither selection type; callers use this
// as the test for values to offer.
TSelectionList *SelectionListOf(const TPropertyLayoutItem &Item) {
  TProperty *p = Item.IsPropertyAttached() ? Item.PropertyLinkRef()->GetProperty() : nullptr;
  if (!p || (p->PropertyType() != ptSelect && p->PropertyType() != ptSelectMultiple)) return nullptr;
  return p->SelectionList().get();
}

std::u16string SelectionCaption(TSelectionList &List, int Index) {
  const std::shared_ptr<TGuiTag> tag = List.GetGuiTag(Index);
  return tag ? StripAmpersands(tag->GetMenuCaption()) : std::u16string();
}

// Returns 0 for every case without an image: no element, item or tag, and both empty references, 0
// and kImageRefNone. DrawIndexText therefore needs a single test.
std::uint32_t ElementGlyph(const TPropertyLayoutElement *E) {
  const TPropertyLayoutItem *item = E ? E->Item() : nullptr;
  if (!item || !item->HasGuiTag()) return 0;
  const std::uint32_t ref = item->GuiTagRef()->ImageRef();
  return ref == 0 || ref == kImageRefNone ? 0 : ref;
}

bool IsContainerItem(const TPropertyLayoutItem &Item) {
  return Item.ItemType() == itItemContainer || Item.ItemType() == itItemContainerCombo;
}

// The fourth ";"-separated field of a collection item's control text.
std::string ControlField(const std::string &Control, std::size_t Field) {
  // Field counts from 0. For ";100;100" and Field 3, start goes from 0 to 1 to 5, then no further
  // ";" is found and the result is empty, the same as for a field that is present but blank.
  std::size_t start = 0;
  for (std::size_t i = 0; i < Field; ++i) {
    const std::size_t semi = Control.find(';', start);
    if (semi == std::string::npos) return {};
    start = semi + 1;
  }
  // For the last field find gives npos; npos - start is still larger than the rest of the text,
  // and substr stops at the end.
  return Control.substr(start, Control.find(';', start) - start);
}

// Splits the text, replaces one field and joins it again; missing fields are added empty so that
// the others keep their places. ";100;100" with Field 3 and Value "1" splits into "", "100",
// "100", grows to four fields and becomes ";100;100;1".
std::string WithControlField(const std::string &Control, std::size_t Field, const std::string &Value) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = Control.find(';', start);
    fields.push_back(Control.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  if (fields.size() <= Field) fields.resize(Field + 1);
  fields[Field] = Value;
  std::string r;
  for (std::size_t i = 0; i < fields.size(); ++i) r += (i ? ";" : "") + fields[i];
  return r;
}

// Text goes in as the default and comes back as the answer; on false the callers drop the whole
// action.
bool AskText(const std::u16string &Prompt, std::u16string &Text) {
  TInputRequest r;
  r.Caption = GetLngString(2630);
  r.Prompt = Prompt;
  r.Default = Text;
  return InputBox(r, Text);
}

}  // namespace

// The order of the tests matters: separators and unresolved elements are answered before Item() is
// dereferenced, and a single value of a selection list shows the value's caption, not the item's.
// A value that is not in the list gives a negative index and falls through to the ordinary
// caption.
std::u16string ElementText(const TPropertyLayoutElement &E) {
  if (E.ElementType == etFormatCmd) return u"\u2014\u2014\u2014\u2014";
  if (E.ElementType == etUnresolvedItemRef || !E.Item()) return u"?" + GetCRC32Name(E.ItemId) + u"?";
  const TPropertyLayoutItem &item = *E.Item();
  if (item.ItemType() == itSystemItem)
    return item.Id() == kToolbarMenuItem ? u"[" + GetLngString(2633) + u"]" : u"[? unknown sysitem ?]";
  if (TProperty *p = item.IsPropertyAttached() ? item.PropertyLinkRef()->GetProperty() : nullptr)
    if (p->PropertyType() == ptUnknown || p->PropertyType() == ptNull) return {};
  if (TSelectionList *list = item.IsSelectListSingleItem() ? SelectionListOf(item) : nullptr) {
    const int index = list->FindValueIndex(static_cast<std::intptr_t>(item.SelectListValue()));
    if (index >= 0) return SelectionCaption(*list, index);
  }
  std::u16string text = StripAmpersands(ItemCaption(item));
  // The triangle marks what opens a further level, either by the item's type or because the
  // element has children.
  if (IsContainerItem(item) || E.Child) text += u"  \u25B8";
  return text;
}

// ---- columns

std::u16string TCustomizeColumns::GetColumnName(std::int32_t) { return GetNamedUIString(FHeading); }

// Element texts are worked out at each call and not stored in the node. A row for which ElementOf
// gives null, such as a heading, falls through to the caption kept in its node.
void TCustomizeColumns::GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t) {
  if (const TPropertyLayoutElement *e = ElementOf(AData))
    Text = ElementText(*e);
  else if (const auto *c = dynamic_cast<TContainerNode *>(AData))
    Text = c->Ci->Caption;
  else if (const auto *a = dynamic_cast<TActionInfo *>(AData))
    Text = a->Caption;
  else if (const auto *s = dynamic_cast<TShortcutInfo *>(AData))
    Text = s->Caption;
}

// Only the first column has an image: 16 pixels wide, with the text starting at 18. The clamp to
// R.Right keeps a narrower column from getting a text rectangle whose left edge lies beyond its
// right one.
void TCustomizeColumns::DrawIndexText(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                                      const TRect &R, TCanvas &Canvas, std::int32_t Index) {
  TRect text = R;
  if (const std::uint32_t glyph = Index == 0 ? ElementGlyph(ElementOf(AData)) : 0) {
    DrawRowGlyph(Canvas, TRect{R.Left, R.Top, R.Left + 16, R.Bottom}, glyph);
    text.Left = std::min(R.Right, R.Left + 18);
  }
  TXTVColumns::DrawIndexText(ANode, AData, ScreenR, State, text, Canvas, Index);
}

TPropertyLayoutElement *TActionsColumns::ElementOf(TObject *O) const {
  auto *a = dynamic_cast<TActionInfo *>(O);
  return a ? a->E : nullptr;
}
TPropertyLayoutElement *TLayoutColumns::ElementOf(TObject *O) const {
  auto *l = dynamic_cast<TLayoutItemInfo *>(O);
  return l ? l->E : nullptr;
}
TPropertyLayoutElement *TShortcutsColumns::ElementOf(TObject *O) const {
  auto *s = dynamic_cast<TShortcutInfo *>(O);
  return s ? s->E : nullptr;
}

std::u16string TShortcutsColumns::GetColumnName(std::int32_t AIndex) {
  return GetNamedUIString(AIndex == 1 ? u"_Shortcuts" : u"Items");
}

// Column 1 lists the item's shortcuts, separated by commas. Text is cleared first because headings
// and elements without an item add nothing to it.
void TShortcutsColumns::GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex) {
  if (AIndex != 1) return TCustomizeColumns::GetItemText(ANode, AData, Text, AIndex);
  Text.clear();
  const TPropertyLayoutElement *e = ElementOf(AData);
  if (const TPropertyLayoutItem *item = e ? e->Item() : nullptr)
    for (int i = 0; i < item->ShortCutCount(); ++i)
      Text += (i ? u", " : u"") + ModelText(QString::fromStdString(ShortCutToText(item->GetShortCut(i))));
}

// ---- the dialog

namespace {

// Parent owns the tree as a Qt child. Single selection fits the form, which keeps one current
// container, one action and one item.
TXTreeView *MakeTree(QWidget *Parent, const char *Name, std::unique_ptr<TXTVColumns> Columns, int ColumnCount) {
  auto *t = new TXTreeView(Parent);
  t->setObjectName(QString::fromLatin1(Name));
  t->SetColumns(std::move(Columns));
  t->Core().SetShowHeader(true);
  t->Nodes().SetMultiSelect(false);
  for (int i = 0; i < ColumnCount; ++i) t->Columns().Add(i, 160);
  return t;
}

// Tag is kept as a dynamic property, which the tagged connections in the constructor read back.
// Auto-default is off because a QDialog would otherwise let such a button answer Enter, the key
// ShortcutKey uses to open the shortcut editor.
QPushButton *Button(QWidget *Parent, const char *Name, const QString &Text, const QString &Hint, int Tag) {
  auto *b = new QPushButton(Text, Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setToolTip(Hint);
  b->setProperty("pellamTag", Tag);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// The order of the addTab calls fixes the page numbers: 0 for menus, 1 for shortcuts, 2 for
// options. The currentChanged handler, showEvent and CycleTabs rely on them, so a page added or
// moved here needs changes there.
TfrmCustomizer2::TfrmCustomizer2(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("frmCustomizer2"));
  setWindowTitle(QtText(GetLngString(2630)));
  setMinimumSize(546, 357);
  Tabs = new QTabWidget(this);
  auto *menus = new QWidget;
  auto *keys = new QWidget;
  auto *options = new QWidget;
  Tabs->addTab(menus, QStringLiteral("Menu && Toolbars"));
  Tabs->addTab(keys, QStringLiteral("Shortcuts"));
  Tabs->addTab(options, QStringLiteral("Options"));

  xtvContainer = MakeTree(menus, "xtvContainer", std::make_unique<TContainerColumns>(), 1);
  xtvAction = MakeTree(menus, "xtvAction", std::make_unique<TActionsColumns>(), 1);
  xtvLayout = MakeTree(menus, "xtvLayout", std::make_unique<TLayoutColumns>(), 1);
  xtvShortcuts = MakeTree(keys, "xtvShortcuts", std::make_unique<TShortcutsColumns>(), 2);
  bInsertItem = Button(menus, "bInsertItem", {}, QStringLiteral("Insert item"), 0);
  bRemoveItem = Button(menus, "bRemoveItem", {}, QStringLiteral("Remove item"), 0);
  bInsertSepItem = Button(menus, "bInsertSepItem", {}, QStringLiteral("Insert separator"), 3);
  btInsertContainer = Button(menus, "btInsertContainer", {}, QStringLiteral("Create new container item"), 2);
  btInsertInto_DEL = Button(menus, "btInsertInto_DEL", {}, QStringLiteral("Insert item as child"), 1);
  btInsertInto_DEL->setVisible(false);
  btMoveUp = Button(menus, "btMoveUp", {}, QStringLiteral("Move item up"), -1);
  btMoveDown = Button(menus, "btMoveDown", {}, QStringLiteral("Move item down"), 1);
  btNewToolbar = Button(menus, "btNewToolbar", QStringLiteral("&New Toolbar..."), QStringLiteral("Create user toolbar"), 0);
  btRenameToolbar = Button(menus, "btRenameToolbar", QStringLiteral("&Rename"), {}, 0);
  btDeleteToolbar = Button(menus, "btDeleteToolbar", QStringLiteral("&Delete Toolbar"), {}, 0);
  btRestoreLayout = Button(menus, "btRestoreLayout", QStringLiteral("Restore to default"), {}, 0);
  cbHiddenItem = new QCheckBox(QStringLiteral("Hidden item"), menus);
  bAssignItemImage = Button(menus, "bAssignItemImage", QStringLiteral("Change Image..."), {}, 0);
  bRenameItem = Button(menus, "bRenameItem", QStringLiteral("Rename..."), {}, 0);
  cbToolbarImageSize = new QComboBox(menus);
  cbToolbarImageSize->addItems({QStringLiteral("Toolbar Icons"), QStringLiteral("Menu Icons")});
  cbShowButtonCaptions = new QCheckBox(QStringLiteral("Show button captions"), options);
  cbForceToolbarMenuIcons = new QCheckBox(QStringLiteral("Use menu icons for all toolbars"), options);
  cbSimpleShortcutAssign = new QCheckBox(QStringLiteral("Simple shortcut assignment"), options);
  btOK = Button(this, "btOK", QStringLiteral("&OK"), {}, 0);
  btCancel = Button(this, "btCancel", QStringLiteral("Cancel"), {}, 0);
  btHelp = Button(this, "btHelp", QStringLiteral("Help"), {}, 0);

  // The arrow buttons show glyphs of the menu images.
  const std::pair<QPushButton *, const char16_t *> glyphs[] = {
      {bInsertItem, u"bRight"}, {bRemoveItem, u"bLeft"}, {bInsertSepItem, u"iAddHrLine"},
      {btInsertContainer, u"bNewCustFolder"}, {btMoveUp, u"bUp"}, {btMoveDown, u"bDown"}};
  // If a glyph is not found, its name becomes the button's text, so that the button is not left
  // blank.
  for (const auto &[b, name] : glyphs) {
    const QPixmap p = ToolbarGlyphPixmap(UIIdentOf(name));
    if (!p.isNull()) b->setIcon(QIcon(p));
    else b->setText(QtText(name));
  }

  auto *grid = new QGridLayout(menus);
  auto *mid = new QVBoxLayout;
  for (QPushButton *b : {bInsertItem, bRemoveItem, bInsertSepItem, btInsertContainer, btMoveUp, btMoveDown})
    mid->addWidget(b);
  mid->addStretch(1);
  grid->addWidget(xtvContainer, 0, 0);
  grid->addWidget(xtvAction, 0, 1);
  grid->addLayout(mid, 0, 2);
  grid->addWidget(xtvLayout, 0, 3);
  auto *conButtons = new QGridLayout;
  conButtons->addWidget(btNewToolbar, 0, 0);
  conButtons->addWidget(btRenameToolbar, 0, 1);
  conButtons->addWidget(btDeleteToolbar, 1, 0);
  conButtons->addWidget(btRestoreLayout, 1, 1);
  grid->addLayout(conButtons, 1, 0, 1, 2);
  auto *itemButtons = new QGridLayout;
  itemButtons->addWidget(cbHiddenItem, 0, 0);
  itemButtons->addWidget(bAssignItemImage, 0, 1);
  itemButtons->addWidget(cbToolbarImageSize, 1, 0);
  itemButtons->addWidget(bRenameItem, 1, 1);
  grid->addLayout(itemButtons, 1, 3);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  (new QVBoxLayout(keys))->addWidget(xtvShortcuts);
  auto *opt = new QVBoxLayout(options);
  for (QCheckBox *c : {cbShowButtonCaptions, cbForceToolbarMenuIcons, cbSimpleShortcutAssign}) opt->addWidget(c);
  opt->addStretch(1);
  auto *bottom = new QHBoxLayout;
  bottom->addStretch(1);
  for (QPushButton *b : {btOK, btCancel, btHelp}) bottom->addWidget(b);
  bottom->addSpacing(32);
  auto *all = new QVBoxLayout(this);
  all->addWidget(Tabs, 1);
  all->addLayout(bottom);
  resize(720, 460);

  // These four functions are members and can be replaced after construction. ApplyChanges tests
  // SaveUserConfig and RecreateInterface before it calls them, but EditItemShortcuts and
  // ChooseGlyph are called untested and must stay set. The leading :: is needed because the member
  // hides the free function of the same name.
  EditItemShortcuts = [this](TPropertyLayoutItem &Item, std::uint16_t Sc) { return ::EditItemShortcuts(this, Item, Sc); };
  ChooseGlyph = [this](std::uint32_t Current) { return SelectGlyph(this, Current); };
  SaveUserConfig = [] {
    if (TGuiController *c = GuiController()) c->SaveUserConfig();
  };
  RecreateInterface = [] {
    if (TGuiController *c = GuiController()) c->TimedInterfaceRecreate();
  };

  // Reads the Shift key at the moment of the click and the tag from the button, so one handler
  // serves several buttons: -1 and 1 are directions for MoveItem, while 0, 2 and 3 choose what
  // InsertItem makes.
  auto tagged = [this](QPushButton *B, std::function<void(int, bool)> F) {
    connect(B, &QPushButton::clicked, this, [B, F] {
      F(B->property("pellamTag").toInt(), QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
  };
  for (QPushButton *b : {bInsertItem, bInsertSepItem, btInsertContainer})
    tagged(b, [this](int Tag, bool Shift) { InsertItem(Tag, Shift); });
  // A button kept hidden: a click is an unexpected use, logged (an exception
  // may not leave a Qt slot).
  connect(btInsertInto_DEL, &QPushButton::clicked, this, [] {
    const Exception e(u"Unexpected usage");
    WriteExLog(u"Customizer", u"btInsertInto_DEL", &e);
  });
  connect(bRemoveItem, &QPushButton::clicked, this, [this] { RemoveItem(); });
  tagged(btMoveUp, [this](int Tag, bool) { MoveItem(Tag); });
  tagged(btMoveDown, [this](int Tag, bool) { MoveItem(Tag); });
  tagged(bRenameItem, [this](int, bool Shift) { RenameItem(Shift); });
  connect(bAssignItemImage, &QPushButton::clicked, this, [this] { ChangeImage(); });
  connect(btNewToolbar, &QPushButton::clicked, this, [this] { NewToolbar(); });
  connect(btRenameToolbar, &QPushButton::clicked, this, [this] { RenameToolbar(); });
  connect(btDeleteToolbar, &QPushButton::clicked, this, [this] { DeleteToolbar(); });
  connect(btRestoreLayout, &QPushButton::clicked, this, [this] { RestoreLayout(); });
  connect(cbHiddenItem, &QCheckBox::toggled, this, [this](bool On) {
    // setChecked emits toggled just as a click does. Without the FValueSet test, merely selecting
    // an item of another hidden state would be recorded as an edit.
    if (FValueSet || !FCurItem || !FCurItem->Item() || !FCurCon) return;
    FCurItem->Item()->MakeHidden(On);
    FCurCon->Ci->ElementUpdated(FCurItem);
  });
  // activated is emitted for the user's choice only, not for setCurrentIndex, so this handler
  // needs no FValueSet test.
  connect(cbToolbarImageSize, &QComboBox::activated, this, [this](int I) { IconSizeChosen(I); });
  connect(btOK, &QPushButton::clicked, this, [this] {
    ApplyChanges();
    accept();
  });
  connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });
  // The shortcut rows point to layout elements that may have been removed on the first page since,
  // so they are built anew whenever this page opens.
  connect(Tabs, &QTabWidget::currentChanged, this, [this](int I) {
    if (I == 1) {
      RebuildShortcuts();
      xtvShortcuts->setFocus();
    }
  });
  xtvContainer->OnFocusItem = [this](TXTreeView *, TObject *D) {
    // The comparison with FCurCon stops a second load when the program itself moves the selection.
    // A collection heading has no lci and asks for id 0, which stands for no layout, so the
    // current container stays.
    if (auto *c = dynamic_cast<TContainerNode *>(D); c && c != FCurCon) SelectContainer(c->Ci->lci ? c->Ci->lci->ItemId : 0);
  };
  xtvAction->OnFocusItem = [this](TXTreeView *, TObject *D) {
    auto *a = dynamic_cast<TActionInfo *>(D);
    SelectAction(a ? a->E : nullptr, a && a->IsSelectionItem ? a->SelectionIndex : -1);
  };
  xtvLayout->OnFocusItem = [this](TXTreeView *, TObject *D) {
    auto *l = dynamic_cast<TLayoutItemInfo *>(D);
    SetCurrentItem(l ? l->E : nullptr);
  };
  xtvLayout->installEventFilter(this);
  xtvShortcuts->installEventFilter(this);
  xtvShortcuts->OnDblClick = [this](TXTreeView *) {
    // A double click is turned into a plain Return and so takes the same path as the key, without
    // a preset shortcut.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    ShortcutKey(&enter, true);
  };
  FShowTimer.setSingleShot(true);
  FShowTimer.setInterval(400);
  connect(&FShowTimer, &QTimer::timeout, this, [this] { FAllowFormChanges = true; });
  // Sizes are saved once they settle, and only after the first show is over.
  FSizeTimer.setSingleShot(true);
  // Each resize starts the 500 ms again, so dragging the window's edge ends in one save and not in
  // one per step.
  FSizeTimer.setInterval(500);
  connect(&FSizeTimer, &QTimer::timeout, this, [this] {
    TQtSizedWindow sized(this);
    TFormSizesSaver::SaveToRegistry(sized, kSizeKey);
  });
}

// The trees hold raw pointers to nodes owned by the form's lists. Those lists are members and are
// destroyed before the base class deletes the child widgets, so the trees have to drop the
// pointers first.
TfrmCustomizer2::~TfrmCustomizer2() {
  for (TXTreeView *t : {xtvContainer, xtvAction, xtvLayout, xtvShortcuts}) t->Nodes().Clear();
}

// FContainers owns the node and the tree only points to it. The returned pointer stays valid when
// the vector grows, because growing moves the unique_ptr and not the node.
TContainerNode *TfrmCustomizer2::AddContainer(std::int32_t Parent, std::unique_ptr<TContainerInfo> Ci) {
  auto node = std::make_unique<TContainerNode>();
  node->Ci = std::move(Ci);
  xtvContainer->Nodes().Add(Parent, node.get());
  FContainers.push_back(std::move(node));
  return FContainers.back().get();
}

// Obj is kept by address and must outlive the form. LayoutId chooses the layout shown first, 0
// meaning the first one listed; with an id that is not listed no container is selected. Call it
// once per form, since it adds to the trees and lists without clearing them.
void TfrmCustomizer2::Fill(const TCustomizationObject &Obj, std::uint32_t LayoutId) {
  FCustObj = &Obj;
  TPropertyManager &pm = *PropertyManager();
  FLayCol = pm.FindLayoutCollection(Obj.LayoutCollectionId, false);
  // The window's own collection has to come first: NewToolbar takes the front container as the
  // parent of a new toolbar.
  std::vector<const TCustomizationObject *> objs{&Obj};
  for (const TCustomizationObject &n : Obj.Nested) objs.push_back(&n);
  const std::uint32_t types[] = {LayoutTypeMenuBar(), LayoutTypeShortcuts(), LayoutTypeToolbar(),
                                 LayoutTypePopupMenu()};
  std::uint32_t first = 0;
  for (const TCustomizationObject *o : objs) {
    TLayoutCollection *col = pm.FindLayoutCollection(o->LayoutCollectionId, false);
    if (!col) continue;
    // A heading has a LayCol but no lci, and the missing lci is what tells it from a layout in
    // RebuildShortcuts and SelectContainer.
    auto colInfo = std::make_unique<TContainerInfo>();
    colInfo->LayCol = col;
    colInfo->Caption = StringLinkToString(col->CaptionLink);
    if (colInfo->Caption.empty()) colInfo->Caption = o->ClassName;
    TContainerNode *colNode = AddContainer(0, std::move(colInfo));
    const std::int32_t parent = xtvContainer->Nodes().FindData(colNode);
    for (int i = 0; i < col->ItemCount(); ++i) {
      TLayoutCollectionItem *lci = col->GetItem(i);
      // Entries of other types are left out, and so are entries whose layout the manager does not
      // find.
      if (std::find(std::begin(types), std::end(types), lci->TypeId) == std::end(types)) continue;
      TPropertyLayout *l = pm.LocatePropertyLayout(lci->ItemId, false);
      if (!l) continue;
      auto ci = std::make_unique<TContainerInfo>();
      ci->LayCol = col;
      ci->lci = lci;
      ci->Caption = StringLinkToString(l->CaptionLink);
      if (ci->Caption.empty()) ci->Caption = GetCRC32Name(lci->ItemId);
      AddContainer(parent, std::move(ci));
      if (!first) first = lci->ItemId;
    }
    xtvContainer->Nodes().Expand(parent, false);
  }

  // Actions: one node per property group, in the order of the group ids,
  // then "All Actions" with every collection's actions.
  auto addAction = [this](std::int32_t Parent, TPropertyLayoutElement *E, std::u16string Caption) {
    // Element rows pass an empty caption because ElementText supplies their text. Headings pass a
    // caption and a null E; selecting one clears the current action, so a heading cannot be
    // inserted.
    auto a = std::make_unique<TActionInfo>();
    a->E = E;
    a->Caption = std::move(Caption);
    const std::int32_t n = xtvAction->Nodes().Add(Parent, a.get());
    FActionNodes.push_back(std::move(a));
    return n;
  };
  // An action is listed under each group its property names; one whose property names no group is
  // found only under "All Actions".
  std::map<std::uint32_t, std::vector<TPropertyLayoutElement *>> groups;
  for (TPropertyCollection *pc : Obj.Collections)
    if (TPropertyLayout *imp = pc ? pc->GetImplicitLayout() : nullptr)
      for (TPropertyLayoutElement *e = imp->RootElement(); e; e = e->Next.get())
        if (const TPropertyLayoutItem *item = e->Item(); item && item->IsPropertyAttached())
          for (std::uint32_t g : item->PropertyLinkRef()->GetProperty()->PropertyGroups()) groups[g].push_back(e);
  for (const auto &[id, members] : groups) {
    TPropertyGroup *pg = pm.FindPropertyGroup(id);
    std::u16string caption = pg ? StringLinkToString(pg->CaptionLink) : std::u16string();
    const std::int32_t gn = addAction(0, nullptr, caption.empty() ? GetCRC32Name(id) : caption);
    for (TPropertyLayoutElement *e : members) addAction(gn, e, {});
  }
  const std::int32_t all = addAction(0, nullptr, GetNamedUIString(u"AllActions"));
  for (TPropertyCollection *pc : Obj.Collections) {
    TPropertyLayout *imp = pc ? pc->GetImplicitLayout() : nullptr;
    if (!imp) continue;
    std::u16string caption = StringLinkToString(pc->CaptionLink);
    const std::int32_t cn = addAction(all, nullptr, caption.empty() ? GetCRC32Name(pc->Id()) : caption);
    for (TPropertyLayoutElement *e = imp->RootElement(); e; e = e->Next.get()) {
      const std::int32_t an = addAction(cn, e, {});
      // A selection property without parameters offers each of its values.
      const TPropertyLayoutItem *item = e->Item();
      TSelectionList *list = item ? SelectionListOf(*item) : nullptr;
      if (!list || item->PropertyLinkRef()->ParamCount() != 0) continue;
      for (int i = 0; i < list->GetCount(); ++i) {
        addAction(an, e, SelectionCaption(*list, i));
        // addAction has just appended this row, so back() is its node. E is still the element of
        // the whole property, and SelectionIndex tells InsertItem which value is meant.
        auto *value = static_cast<TActionInfo *>(FActionNodes.back().get());
        value->IsSelectionItem = true;
        value->SelectionIndex = i;
      }
    }
  }
  xtvAction->Nodes().Expand(all, false);

  SelectContainer(LayoutId ? LayoutId : first);
  cbShowButtonCaptions->setChecked(DefUserContexts().ToolbarCaptionMode != 0);
  cbForceToolbarMenuIcons->setChecked(DefUserContexts().SimpleToolbarIcons != 0);
  cbSimpleShortcutAssign->setChecked(DefUserContexts().SimpleShortcutAssign != 0);
}

// FCurCon is set before the tree's selection because OnFocusItem compares with it; in the other
// order the callback could come back in here. False means that no container has this layout, and
// the current one stays.
bool TfrmCustomizer2::SelectContainer(std::uint32_t LayoutId) {
  for (const auto &c : FContainers)
    if (c->Ci->lci && c->Ci->lci->ItemId == LayoutId) {
      FCurCon = c.get();
      xtvContainer->Nodes().SetSelectedData(c.get());
      ShowContainerLayout();
      return true;
    }
  return false;
}

// Follows Next along one level and Child down to the next. The first call passes Depth 1; levels
// below kMaxLayoutDepth are not shown, which bounds the recursion.
void TfrmCustomizer2::AddLayoutNodes(std::int32_t Parent, TPropertyLayoutElement *First, int Depth) {
  if (Depth > kMaxLayoutDepth) return;
  for (TPropertyLayoutElement *e = First; e; e = e->Next.get()) {
    auto info = std::make_unique<TLayoutItemInfo>();
    info->E = e;
    const std::int32_t n = xtvLayout->Nodes().Add(Parent, info.get());
    FLayoutNodes.push_back(std::move(info));
    if (e->Child) {
      AddLayoutNodes(n, e->Child.get(), Depth + 1);
      xtvLayout->Nodes().Expand(n, false);
    }
  }
}

// The tree is emptied before FLayoutNodes because it points to those nodes. FCurItem is dropped as
// well, since its element may just have been removed; the last call then makes Select current.
// Select is passed by value, so callers may hand in FCurItem itself, but it must be null or an
// element of the current layout.
void TfrmCustomizer2::RebuildLayoutTree(TPropertyLayoutElement *Select) {
  xtvLayout->Nodes().Clear();
  FLayoutNodes.clear();
  FCurItem = nullptr;
  if (FCurCon && FCurCon->Ci->plt) AddLayoutNodes(0, FCurCon->Ci->plt->RootElement(), 1);
  if (Select) {
    const std::int32_t n = NodeOfElement(*xtvLayout, Select);
    if (n >= 0) xtvLayout->Nodes().SetSelectedData(xtvLayout->Nodes().GetData(n));
  }
  SetCurrentItem(Select);
}

// Searches the node list that belongs to Tree; -1 means that no row shows E, as for an element
// below the depth limit.
std::int32_t TfrmCustomizer2::NodeOfElement(TXTreeView &Tree, const TPropertyLayoutElement *E) const {
  for (const auto &o : &Tree == xtvLayout ? FLayoutNodes : FShortcutNodes) {
    if (auto *l = dynamic_cast<TLayoutItemInfo *>(o.get()); l && l->E == E) return Tree.Nodes().FindData(l);
    if (auto *s = dynamic_cast<TShortcutInfo *>(o.get()); s && s->E == E) return Tree.Nodes().FindData(s);
  }
  return -1;
}

void TfrmCustomizer2::ShowContainerLayout() {
  // The stored changes of a restored layout stay in the manager until ApplyChanges, which is why
  // the ids in FDeleteMods go along with each load.
  if (FCurCon && FCurCon->Ci->lci) LoadContainer(*PropertyManager(), *FCurCon->Ci, FDeleteMods);
  RebuildLayoutTree(nullptr);
  UpdateItemControls();
}

// Derives the state of the buttons and boxes from the current container, item and action; most
// handlers repeat the matching test themselves before they act.
void TfrmCustomizer2::UpdateItemControls() {
  const TContainerInfo *ci = FCurCon ? FCurCon->Ci.get() : nullptr;
  const bool hasLayout = ci && ci->plt;
  bInsertSepItem->setEnabled(hasLayout);
  btInsertContainer->setEnabled(hasLayout);
  bInsertItem->setEnabled(hasLayout && FCurAction);
  const bool isToolbar = hasLayout && ci->lci && ci->lci->TypeId == LayoutTypeToolbar();
  // Stays true until the last control is set. If it were not reset at the end, the user's own
  // clicks on cbHiddenItem would be ignored.
  FValueSet = true;
  cbToolbarImageSize->setEnabled(isToolbar);
  // Only toolbars offer a choice, taken from field 3 of their control text: "1" is menu icons,
  // anything else toolbar icons, so ";100;100" gives index 0. Menu bars and popup menus show index
  // 1 in a disabled box, and other layouts show no entry.
  if (isToolbar)
    cbToolbarImageSize->setCurrentIndex(ControlField(ci->lci->Control, 3) == "1" ? 1 : 0);
  else if (hasLayout && ci->lci && (ci->lci->TypeId == LayoutTypeMenuBar() || ci->lci->TypeId == LayoutTypePopupMenu()))
    cbToolbarImageSize->setCurrentIndex(1);
  else
    cbToolbarImageSize->setCurrentIndex(-1);
  btNewToolbar->setEnabled(true);
  // Restoring needs at least one edit in the list. It is not offered for a user's toolbar, which
  // can be renamed or deleted instead.
  btRestoreLayout->setEnabled(hasLayout && !ci->IsUserToolbar() && ci->edl && ci->edl->Count() > 0);
  btRenameToolbar->setEnabled(hasLayout && ci->IsUserToolbar());
  btDeleteToolbar->setEnabled(hasLayout && ci->IsUserToolbar());

  TPropertyLayoutElement *e = hasLayout ? FCurItem : nullptr;
  const TPropertyLayoutItem *item = e ? e->Item() : nullptr;
  bRemoveItem->setEnabled(e);
  btMoveUp->setEnabled(e && !ci->plt->IsFirstElement(e));
  btMoveDown->setEnabled(e && !ci->plt->IsLastElement(e));
  // False for an element without an item and for layouts of the shortcuts type. The lines below
  // test it first, so they do not dereference a null item.
  const bool itemControls = item && ci->lci && ci->lci->TypeId != LayoutTypeShortcuts();
  bAssignItemImage->setEnabled(itemControls);
  cbHiddenItem->setEnabled(itemControls && !IsContainerItem(*item));
  cbHiddenItem->setChecked(item && item->IsHidden());
  bRenameItem->setEnabled(itemControls && !item->IsSelectListSingleItem());
  FValueSet = false;
}

// The edit list must learn of the element before a control changes it: the handlers change the
// item first and call ElementUpdated afterwards.
void TfrmCustomizer2::SetCurrentItem(TPropertyLayoutElement *E) {
  FCurItem = FCurCon && FCurCon->Ci->plt ? E : nullptr;
  if (FCurCon && FCurCon->Ci->edl) FCurCon->Ci->edl->SelectElement(FCurItem);
  UpdateItemControls();
}

// Value is an index into the selection list of the action's property, or -1 for the action as a
// whole.
void TfrmCustomizer2::SelectAction(TPropertyLayoutElement *E, int Value) {
  FCurAction = E;
  FCurActionValue = E ? Value : -1;
  UpdateItemControls();
}

// Tag 0 inserts the current action, 2 a new container item and 3 a separator; other tags do
// nothing. parm tells what the stored step carries: a plain action is stored as a reference, while
// a single list value or a new container is stored with its item, because a reference to the
// action could not describe it.
void TfrmCustomizer2::InsertItem(int Tag, bool Shift) {
  if (!FCurCon || !FCurCon->Ci->plt) return;
  TContainerInfo &ci = *FCurCon->Ci;
  TElementRef e;
  TPropertyLayoutModParmType parm = plmpItemRef;
  if (Tag == 0) {
    if (!FCurAction) return;
    TSelectionList *list = FCurAction->Item() ? SelectionListOf(*FCurAction->Item()) : nullptr;
    // With -1, the value for the action's own row, or an index outside the list, the whole action
    // is inserted.
    if (list && FCurActionValue >= 0 && FCurActionValue < list->GetCount()) {
      e = MakeActionElement(*ci.plt, *FCurAction, true, static_cast<std::uint32_t>(list->GetValue(FCurActionValue)));
      parm = plmpItemUpdate;
    } else {
      e = MakeActionElement(*ci.plt, *FCurAction);
    }
  } else if (Tag == 2) {
    std::u16string text;
    if (!AskText(GetLngString(2632), text) || Trimmed(text).empty()) return;
    e = MakeContainerElement(*ci.plt, Trimmed(text));
    parm = plmpItemUpdate;
  } else if (Tag == 3) {
    e = TPropertyLayout::CreateEmptyElement(etFormatCmd);
    parm = plmpFormatCmd;
  } else {
    return;
  }
  // The new element goes behind the current one, or inside it with Shift. Shift has no effect when
  // nothing is selected or the current element has no item. The rebuild then selects the new
  // element.
  ci.InsertElement(e, FCurItem, Shift && FCurItem && FCurItem->Item(), parm);
  RebuildLayoutTree(e.get());
}

// The removed element must not be used again, so the rebuild gets null, which clears FCurItem and
// the edit list's selection.
void TfrmCustomizer2::RemoveItem() {
  if (!FCurCon || !FCurItem) return;
  FCurCon->Ci->RemoveElement(FCurItem);
  RebuildLayoutTree(nullptr);
}

// Dir is -1 for up and 1 for down; at the end of its chain the element stays and no move is
// recorded. The element itself outlives the move and is selected again after the rebuild.
void TfrmCustomizer2::MoveItem(int Dir) {
  if (!FCurCon || !FCurItem) return;
  TPropertyLayoutElement *e = FCurItem;
  if ((Dir < 0 && FCurCon->Ci->plt->IsFirstElement(e)) || (Dir > 0 && FCurCon->Ci->plt->IsLastElement(e))) return;
  FCurCon->Ci->MoveElement(e, Dir);
  RebuildLayoutTree(e);
}

// Shift edits the hint in place of the caption. Unlike for a toolbar, an empty answer is accepted;
// for a caption, ItemCaption then falls back to the property's text.
void TfrmCustomizer2::RenameItem(bool Shift) {
  TPropertyLayoutItem *item = FCurItem ? FCurItem->Item() : nullptr;
  if (!item || !FCurCon) return;
  const int index = Shift ? kHintIndex : kCaptionIndex;
  std::u16string text = StripAmpersands(ItemCaption(*item, index));
  if (!AskText(GetLngString(2632), text)) return;
  item->GuiTag()->SetAsString(index, text);
  FCurCon->Ci->ElementUpdated(FCurItem);
  RebuildLayoutTree(FCurItem);
}

void TfrmCustomizer2::ChangeImage() {
  TPropertyLayoutItem *item = FCurItem ? FCurItem->Item() : nullptr;
  if (!item || !FCurCon) return;
  // The answer has 64 bits so that a negative value, meaning no choice, stays distinct from every
  // 32-bit image id; 0 passes the test and is stored.
  const std::int64_t id = ChooseGlyph(item->HasGuiTag() ? item->GuiTagRef()->ImageRef() : 0);
  if (id < 0) return;
  item->GuiTag()->SetImageRef(static_cast<std::uint32_t>(id));
  FCurCon->Ci->ElementUpdated(FCurItem);
  RebuildLayoutTree(FCurItem);
}

// The icon size is part of the collection entry's control text and not of the layout, so the edit
// list does not know of it and IsModified has to be set here. Index 1 turns ";100;100" into
// ";100;100;1".
void TfrmCustomizer2::IconSizeChosen(int Index) {
  if (!cbToolbarImageSize->isEnabled() || !FCurCon || !FCurCon->Ci->lci || Index < 0) return;
  TLayoutCollectionItem &lci = *FCurCon->Ci->lci;
  lci.Control = WithControlField(lci.Control, 3, Index == 1 ? "1" : "0");
  FCurCon->Ci->IsModified = true;
}

void TfrmCustomizer2::NewToolbar() {
  if (!FLayCol) return;
  std::u16string text = GetLngString(2629);
  if (!AskText(GetLngString(2631), text) || Trimmed(text).empty()) return;
  // The front container is the heading of the window's own collection, since Fill adds that one
  // first. FCurCon is then set directly, because SelectContainer searches by layout id and a new
  // toolbar does not have one yet.
  TContainerNode *node = AddContainer(xtvContainer->Nodes().FindData(FContainers.front().get()),
                                      NewUserToolbarContainer(*PropertyManager(), *FLayCol, Trimmed(text)));
  FCurCon = node;
  xtvContainer->Nodes().SetSelectedData(node);
  ShowContainerLayout();
}

void TfrmCustomizer2::RenameToolbar() {
  if (!FCurCon || !FCurCon->Ci->IsUserToolbar()) return;
  std::u16string text = StringLinkToString(FCurCon->Ci->plt->CaptionLink);
  if (!AskText(GetLngString(2631), text) || Trimmed(text).empty()) return;
  // The caption is kept twice, in Ci for the tree and in the layout's link for storing. The tree
  // reads Ci->Caption when it draws, so a repaint is enough; IsModified makes the change count as
  // unsaved.
  FCurCon->Ci->Caption = Trimmed(text);
  SetStringLinkText(FCurCon->Ci->plt->CaptionLink, FCurCon->Ci->Caption);
  FCurCon->Ci->IsModified = true;
  xtvContainer->viewport()->update();
}

// The manager is left alone here: the container of a stored toolbar moves to FDeleteUTB, and
// ApplyChanges deletes its layout. The tree node has to go first, while the container it points to
// still exists.
void TfrmCustomizer2::DeleteToolbar() {
  if (!FCurCon || !FCurCon->Ci->IsUserToolbar()) return;
  if (!AskYesNo(GetNamedUIString(u"qDeleteLayout"))) return;
  auto it = std::find_if(FContainers.begin(), FContainers.end(), [&](const auto &c) { return c.get() == FCurCon; });
  xtvContainer->Nodes().Delete(xtvContainer->Nodes().FindData(FCurCon));
  // A toolbar made in this session leaves nothing to delete.
  if (FCurCon->Ci->plt && FCurCon->Ci->plt->Id() != 0) FDeleteUTB.push_back(std::move(*it));
  FContainers.erase(it);
  // Must come before ShowContainerLayout, which would otherwise load and show the container just
  // taken out of the list.
  FCurCon = nullptr;
  ShowContainerLayout();
}

// Throws away the edits made in the dialog and, if there is a stored modification (plm), notes its
// id for removal in ApplyChanges. Clearing Loaded makes LoadContainer build the layout again.
// FCurItem points into the dropped layout until ShowContainerLayout resets it, so nothing may use
// it in between.
void TfrmCustomizer2::RestoreLayout() {
  if (!FCurCon || !FCurCon->Ci->lci || FCurCon->Ci->IsUserToolbar()) return;
  if (!AskYesNo(GetNamedUIString(u"qResetLayout"))) return;
  TContainerInfo &ci = *FCurCon->Ci;
  if (ci.plm) FDeleteMods.push_back(ci.lci->ItemId);
  ci.plt.reset();
  ci.plm = nullptr;
  ci.edl.reset();
  ci.Loaded = false;
  ci.IsModified = false;
  ShowContainerLayout();
}

// Shows every container with its elements, so each one is loaded here even if the user has not
// opened it. As with the layout tree, the rows are cleared before the nodes they point to.
void TfrmCustomizer2::RebuildShortcuts() {
  xtvShortcuts->Nodes().Clear();
  FShortcutNodes.clear();
  std::int32_t select = -1;
  // A std::function, not a plain lambda, because it calls itself by name for the children of an
  // element.
  std::function<void(std::int32_t, TContainerNode *, TPropertyLayoutElement *, int)> add =
      [&](std::int32_t Parent, TContainerNode *C, TPropertyLayoutElement *First, int Depth) {
        if (Depth > kMaxLayoutDepth) return;
        for (TPropertyLayoutElement *e = First; e; e = e->Next.get()) {
          auto s = std::make_unique<TShortcutInfo>();
          s->ci = C;
          s->E = e;
          const std::int32_t n = xtvShortcuts->Nodes().Add(Parent, s.get());
          FShortcutNodes.push_back(std::move(s));
          if (e == FCurItem) select = n;
          if (e->Child) add(n, C, e->Child.get(), Depth + 1);
        }
      };
  std::int32_t colNode = 0;
  for (const auto &c : FContainers) {
    auto s = std::make_unique<TShortcutInfo>();
    s->Caption = c->Ci->Caption;
    s->ci = c.get();
    const std::int32_t n = xtvShortcuts->Nodes().Add(c->Ci->lci ? colNode : 0, s.get());
    FShortcutNodes.push_back(std::move(s));
    // A container without lci is taken as a heading, and the layouts that follow go below it until
    // the next heading; this relies on the order in which Fill adds them.
    if (!c->Ci->lci) {
      colNode = n;
      continue;
    }
    LoadContainer(*PropertyManager(), *c->Ci, FDeleteMods);
    if (c->Ci->plt) add(n, c.get(), c->Ci->plt->RootElement(), 1);
    // The row of the first page's current item is preferred; select is still negative here if that
    // item was not met, and then the row of the current container is selected.
    if (c.get() == FCurCon && select < 0) {
      select = n;
      xtvShortcuts->Nodes().Expand(n, false);
    }
  }
  xtvShortcuts->Nodes().Expand(0, false);
  if (select >= 0) xtvShortcuts->Nodes().SetSelectedData(xtvShortcuts->Nodes().GetData(select));
}

// Returns true when the key has been used up. Plain Enter opens the shortcut editor without a
// preset; another key does so only with simple assignment checked, and is itself the preset.
// InShortcuts decides whether the selected shortcut row or the first page's current item is
// edited.
bool TfrmCustomizer2::ShortcutKey(QKeyEvent *K, bool InShortcuts) {
  TContainerNode *con = FCurCon;
  TPropertyLayoutElement *e = FCurItem;
  if (InShortcuts) {
    auto *s = dynamic_cast<TShortcutInfo *>(xtvShortcuts->Nodes().SelectedData());
    con = s ? s->ci : nullptr;
    e = s ? s->E : nullptr;
  }
  if (!con || !e || !e->Item()) return false;
  const bool enter = (K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) && K->modifiers() == Qt::NoModifier;
  std::uint16_t preset = 0;
  if (!enter) {
    if (!cbSimpleShortcutAssign->isChecked()) return false;
    const int key = K->key();
    // A modifier key alone is no shortcut, and Escape must get through to keyPressEvent, which
    // closes the dialog.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Escape) return false;
    preset = ShortCutOfKeyEvent(key, K->modifiers());
    // Plain navigation keys stay with the tree.
    if (!preset || (K->modifiers() == Qt::NoModifier && (key == Qt::Key_Up || key == Qt::Key_Down ||
                                                         key == Qt::Key_Left || key == Qt::Key_Right ||
                                                         key == Qt::Key_Home || key == Qt::Key_End ||
                                                         key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
                                                         key == Qt::Key_Tab || key == Qt::Key_Backtab)))
      return false;
  }
  // The editor writes to the item directly, so the container has to be told when it reports a
  // change. The key counts as used even if nothing was changed.
  if (EditItemShortcuts(*e->Item(), preset)) {
    con->Ci->ElementUpdated(e);
    if (InShortcuts) xtvShortcuts->viewport()->update();
  }
  return true;
}

// Sees the keys before the trees do. Ctrl+Tab, with or without Shift, is let through, because with
// simple assignment ShortcutKey would take it as a shortcut and CycleTabs would not be reached.
bool TfrmCustomizer2::eventFilter(QObject *O, QEvent *E) {
  if (E->type() == QEvent::KeyPress && (O == xtvLayout || O == xtvShortcuts)) {
    auto *k = static_cast<QKeyEvent *>(E);
    if (!(k->modifiers() & Qt::ControlModifier && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) &&
        ShortcutKey(k, O == xtvShortcuts))
      return true;
  }
  return TBasicForm::eventFilter(O, E);
}

// Going back adds 2, which modulo 3 equals one step back without a negative operand: from page 0
// back gives 2, from page 2 forward gives 0. Both 3s stand for the number of pages.
void TfrmCustomizer2::CycleTabs(bool Back) {
  const int next = (Tabs->currentIndex() + (Back ? 2 : 1)) % 3;
  Tabs->setCurrentIndex(next);
  if (next == 0) xtvLayout->setFocus();
  if (next == 1) xtvShortcuts->setFocus();
  if (next == 2) cbShowButtonCaptions->setFocus();
}

void TfrmCustomizer2::keyPressEvent(QKeyEvent *E) {
  if ((E->key() == Qt::Key_Tab || E->key() == Qt::Key_Backtab) && (E->modifiers() & Qt::ControlModifier)) {
    // Shift+Tab may arrive as Key_Backtab or as Tab with the Shift modifier; both go backwards.
    CycleTabs(E->key() == Qt::Key_Backtab || (E->modifiers() & Qt::ShiftModifier));
    return;
  }
  if (E->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  TBasicForm::keyPressEvent(E);
}

void TfrmCustomizer2::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  Tabs->setCurrentIndex(0);
  FShowTimer.start();
}

// Resizes before FShowTimer has run, such as those of the first layout, start no save.
void TfrmCustomizer2::resizeEvent(QResizeEvent *E) {
  TBasicForm::resizeEvent(E);
  if (FAllowFormChanges) FSizeTimer.start();
}

// Once ApplyChanges has run, the answer is false whatever the containers' flags say, so done does
// not ask again. A container's own flag covers the caption and icon size, its edit list the
// changes of elements.
bool TfrmCustomizer2::HasUnsavedChanges() const {
  if (FChangesApplied) return false;
  if (!FDeleteMods.empty() || !FDeleteUTB.empty()) return true;
  for (const auto &c : FContainers)
    if (c->Ci->IsModified || (c->Ci->edl && c->Ci->edl->IsModified)) return true;
  return false;
}

// The order counts: stored changes of restored layouts are removed before the containers are
// saved. The other way round, edits made after a restore would be stored and then deleted. The
// file is written and the interface rebuilt last, when all layouts and options are in place.
void TfrmCustomizer2::ApplyChanges() {
  TPropertyManager &pm = *PropertyManager();
  for (std::uint32_t id : FDeleteMods) pm.RemovePropertyLayoutMod(id, kUserConfigScope, true);
  FDeleteMods.clear();
  for (const auto &c : FDeleteUTB) {
    // The id is read first because the collection entry is searched for after the layout has been
    // deleted. These containers have left FContainers, so the loop below does not save them again.
    const std::uint32_t id = c->Ci->plt->Id();
    pm.DeletePropertyLayout(id);
    if (TLayoutCollectionItem *entry = c->Ci->LayCol ? c->Ci->LayCol->FindItem(LayoutTypeToolbar(), id) : nullptr)
      c->Ci->LayCol->RemoveItem(entry);
  }
  FDeleteUTB.clear();
  for (const auto &c : FContainers) SaveContainer(pm, *c->Ci);
  DefUserContexts().ToolbarCaptionMode = cbShowButtonCaptions->isChecked() ? 1 : 0;
  DefUserContexts().SimpleToolbarIcons = cbForceToolbarMenuIcons->isChecked() ? 1 : 0;
  DefUserContexts().SimpleShortcutAssign = cbSimpleShortcutAssign->isChecked() ? 1 : 0;
  FChangesApplied = true;
  if (SaveUserConfig) SaveUserConfig();
  if (RecreateInterface) RecreateInterface();
}

// The OK and Cancel buttons and Escape all end here. Cancel in the question returns without the
// base class, which keeps the dialog open; Yes changes the result to Accepted, so that
// ShowCustomizer rebuilds the interface; No closes with the changes dropped.
void TfrmCustomizer2::done(int R) {
  if (R != QDialog::Accepted && HasUnsavedChanges()) {
    const int answer = AskYesNoCancel(GetNamedUIString(u"qUnsavedChanges") + u"\r\n" + GetNamedUIString(u"qApply"));
    if (answer == IDCANCEL) return;
    if (answer == IDYES) {
      ApplyChanges();
      R = QDialog::Accepted;
    }
  }
  TBasicForm::done(R);
}

// Modal, so Obj only has to last for this call. The form lives on the stack, and its check boxes
// can still be read after exec has returned.
void ShowCustomizer(QWidget *Owner, const TCustomizationObject &Obj, std::uint32_t LayoutId) {
  TfrmCustomizer2 form(Owner);
  form.Fill(Obj, LayoutId);
  TQtSizedWindow sized(&form);
  TFormSizesSaver::LoadFromRegistry(sized, kSizeKey, false);
  if (form.exec() == QDialog::Accepted) {
    DefUserContexts().ToolbarCaptionMode = form.cbShowButtonCaptions->isChecked() ? 1 : 0;
    DefUserContexts().SimpleShortcutAssign = form.cbSimpleShortcutAssign->isChecked() ? 1 : 0;
    if (TGuiController *c = GuiController()) c->RecreateNow();
  }
}
