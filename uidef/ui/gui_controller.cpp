/*
 * Builds menus, toolbars, popups, status bars and shortcuts of main windows from layout
 * definitions and keeps them in step with property values. ApplyLayoutCollection records a window,
 * Build walks its layouts, and BuildLevel turns each item into an action with a TActionBinding or
 * a widget with a TItemClient. User input runs from a Qt signal to the property, and notifications
 * run back to the control, with fUpdating and fLock stopping echoes. A window must be released
 * before it can be built again. Single-shot timers gather rebuild and save requests.
 */
#include "uidef/ui/gui_controller.h"

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidgetAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <limits>

#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "foundation/ui/qt_canvas.h"
#include "widgets/treeview/xtv_columns.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/image_cache.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/caption_set.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/toolbar_placements.h"
#include "uidef/ui/qt_texts.h"
#include "uidef/ui/selection_items.h"

namespace {

constexpr std::uint32_t kFormatSeparator = 1;

// An item's shortcuts, the first as the primary one.
QList<QKeySequence> ShortcutsOf(const TPropertyLayoutItem &Item) {
  QList<QKeySequence> keys;
  for (int i = 0; i < Item.ShortCutCount(); ++i) keys << QtKeysOf(Item.GetShortCut(i));
  return keys;
}

// The tag record of a popup menu or status bar.
TTagRecord LayoutTag(const TPropertyLayout *Layout) {
  TTagRecord record;
  record.Kind = tgPopup;
  record.Layout = Layout;
  return record;
}

// These four sub-values of a font become checkable actions; MakePropertyItem gives any other font
// sub-value a combo box.
bool IsFontStyleSid(std::uint32_t Sid) {
  return Sid == kSidBold || Sid == kSidItalic || Sid == kSidUnderline || Sid == kSidStrikeOut;
}

}  // namespace

// One action bound to one property of a window's collection. The action
// leaves the binding at once when Qt frees it; the property is reached by
// its collection's serial, so a binding outliving its collection does nothing.
class TActionBinding : public IPropertyClient, public IPropertyStateClient {
public:
  // Keeps the collection's serial and the property's id instead of a pointer. The link's first
  // parameter is the selection value or trigger argument the action stands for, 0 when the link
  // has none.
  TActionBinding(QAction &Action, TProperty &Property, const TPropertyLink &Link)
      : fAction(&Action), fSerial(Property.Parent()->Serial()), fPropId(Property.Id()),
        fParam(Link.ParamCount() > 0 ? Link.GetPropertyLinkParam(0).I : 0), fSid(Link.SubPropertyId()) {}

  void PropertyValueChanged(TProperty &Property, std::uint32_t) override { Refresh(Property); }
  void PropertyStateChanged(TProperty &Property, int Kind) override {
    // Captions and images are renewed before Refresh, which deals with the enabled, visible and
    // checked state alone.
    if (Kind == kStateVisualParams && OnPresentation && fAction) OnPresentation(*fAction, Property);
    Refresh(Property);
  }
  // The command's caption, hint or image changed.
  std::function<void(QAction &, TProperty &)> OnPresentation;

  void Refresh(TProperty &P) {
    if (!fAction) return;
    // Fire returns at once while this flag is set, so a signal raised by the setters below is not
    // written back to the property as if the user had acted.
    fUpdating = true;
    fAction->setEnabled(P.IsEnabled());
    fAction->setVisible(P.IsVisible());
    if (fAction->isCheckable())
      fAction->setChecked(P.PropertyType() == ptBoolean || P.PropertyType() == ptFont ? P.GetAsBoolean(fSid)
                                                                                      : P.GetSelection(fParam));
    fUpdating = false;
  }
  // The user used the action.
  void Fire(bool Checked) {
    // What a click does depends on the property's type: booleans take the new check state, font
    // styles flip their own value, selections select fParam, and the rest is triggered with
    // fParam.
    if (fUpdating) return;
    WithProperty([&](TProperty &P) {
      if (P.PropertyType() == ptBoolean) {
        // A boolean that never changes was given no check mark by MakeBoundAction, so Checked says
        // nothing here and the property is asked to refresh instead.
        if (P.ChangeMode() == pcmNeverChange)
          P.Refresh();
        else
          P.SetAsBoolean(Checked, fSid);
      } else if (P.PropertyType() == ptFont) {
        P.SetAsBoolean(!P.GetAsBoolean(fSid), fSid);
      } else if (P.PropertyType() == ptSelect || P.PropertyType() == ptSelectMultiple) {
        // With fParam 2, a ptSelect property gets SetSelection(2, true) on each click, so clicking
        // the chosen value does not clear it, while ptSelectMultiple gets the opposite of its
        // present state for 2.
        P.SetSelection(fParam, P.PropertyType() == ptSelect || !P.GetSelection(fParam));
      } else {
        P.Trigger(fParam);
      }
    });
  }
  void WithProperty(const std::function<void(TProperty &)> &F) {
    TPropertyCollection::WithLiveCollection(fSerial, [&](TPropertyCollection &C) {
      if (TProperty *P = C.FindProperty(fPropId)) F(*P);
    });
  }
  // Unregistering needs the shared pointer the binding was registered with, so the caller passes
  // its own and must hold it until this returns. Clearing fAction makes a late notification do
  // nothing.
  void Detach(const std::shared_ptr<TActionBinding> &Self) {
    WithProperty([&](TProperty &P) { P.UnregisterPropertyClient(Self); });
    fAction = nullptr;
  }

private:
  QPointer<QAction> fAction;
  int fSerial;
  std::uint32_t fPropId;
  std::intptr_t fParam;
  std::uint32_t fSid;
  bool fUpdating = false;
};

// A property's client for an item that is not an action (edit, spin, combo,
// colour and selection items): shows the property on every change.
class TItemClient : public IPropertyClient, public IPropertyStateClient {
public:
  TItemClient(TProperty &Property, std::function<void(TProperty &)> AShow)
      : Show(std::move(AShow)), fSerial(Property.Parent()->Serial()), fPropId(Property.Id()) {}
  void PropertyValueChanged(TProperty &Property, std::uint32_t) override { Show(Property); }
  void PropertyStateChanged(TProperty &Property, int Kind) override {
    // A group makes its entries again in ContentChanged, and the Show that follows gives the new
    // entries their checks, visibility and enabled state; the other way round they would miss it.
    if (Kind == kStateSelectionList && ContentChanged) ContentChanged(Property);
    Show(Property);
  }
  void Detach(const std::shared_ptr<TItemClient> &Self) {
    TPropertyCollection::WithLiveCollection(fSerial, [&](TPropertyCollection &C) {
      if (TProperty *P = C.FindProperty(fPropId)) P->UnregisterPropertyClient(Self);
    });
  }
  std::function<void(TProperty &)> Show;
  // The selection list was built again (before Show).
  std::function<void(TProperty &)> ContentChanged;

private:
  int fSerial;
  std::uint32_t fPropId;
};

TGuiController::TWindowUi::~TWindowUi() {
  // The Show functions of the clients hold plain pointers into Singles and Groups. This body runs
  // before the members are destroyed, so the clients are unregistered while those objects still
  // exist.
  for (const auto &c : Clients) c->Detach(c);
}

namespace {
TGuiController *gController = nullptr;
}  // namespace

TGuiController *GuiController() { return gController; }

TGuiController::TGuiController(TPropertyManager &Manager, std::function<std::uint64_t()> Clock)
    : fManager(&Manager), fClock(std::move(Clock)) {
  fRecreateTimer.setSingleShot(true);
  fRecreateTimer.setInterval(kRecreateDelay);
  connect(&fRecreateTimer, &QTimer::timeout, this, &TGuiController::RecreateNow);
  fManager->SetUserInterfaceController(this);
  SetUpWorkerTimers();
}

TGuiController::~TGuiController() {
  // Goes first because it carries out a pending save, which should happen before the windows and
  // their bindings are taken apart.
  EndWorkerTimers();
  ReleaseEverything();
  // The manager may have been given another controller in the meantime; that registration has to
  // stay.
  if (fManager && fManager->UserInterfaceController() == this) fManager->SetUserInterfaceController(nullptr);
}

void TGuiController::ReleaseEverything() {
  // ReleaseInterface takes the entry out of fWindows itself, so the list shrinks on either path
  // and the loop ends. An entry whose window is already gone is just dropped.
  while (!fWindows.empty()) {
    if (fWindows.back()->Window)
      ReleaseInterface(*fWindows.back()->Window);
    else
      fWindows.pop_back();
  }
  for (auto &[action, binding] : fBindings) binding->Detach(binding);
  fBindings.clear();
}

void TGuiController::PropertyManagerDestroyed() {
  ReleaseEverything();
  // From here on ApplyLayoutCollection and CreateStatusbar do nothing, and the destructor leaves
  // the vanished manager alone.
  fManager = nullptr;
}

TGuiController::TWindowUi *TGuiController::Find(const QMainWindow &Window) const {
  for (const auto &w : fWindows)
    if (w->Window == &Window) return w.get();
  return nullptr;
}

void TGuiController::ApplyLayoutCollection(QMainWindow &Window, TPropertyCollection &Collection,
                                           std::uint32_t LayoutCollectionId) {
  ApplyLayoutCollection(Window, {&Collection}, LayoutCollectionId, std::string());
}

void TGuiController::ApplyLayoutCollection(QMainWindow &Window, const std::vector<TPropertyCollection *> &Collections,
                                           std::uint32_t LayoutCollectionId, const std::string &Category,
                                           const std::vector<std::string> &Nested) {
  // The first collection is the window's own and must not be null; the others add their properties
  // to it. An unknown layout collection or an empty list leaves the window as it is.
  if (!fManager || !fManager->FindLayoutCollection(LayoutCollectionId, false) || Collections.empty() ||
      !Collections.front())
    return;
  // A window that already has an interface is not rebuilt here. To replace it, release it first,
  // as RecreateNow does.
  if (Find(Window)) return;
  auto ui = std::make_unique<TWindowUi>();
  ui->Window = &Window;
  ui->Collection = Collections.front();
  ui->DefCollections = Collections;
  ui->LayoutCollectionId = LayoutCollectionId;
  ui->Category = Category;
  ui->Nested = Nested;
  // The move below hands over the pointer but leaves the object at its heap address, so this
  // reference stays good. The entry joins fWindows before Build, so that lookups through Find
  // already work for handlers called during the build.
  TWindowUi &ref = *ui;
  fWindows.insert(CategoryEnd(Category), std::move(ui));
  // A window freed without a release leaves the controller too (one connection per window).
  disconnect(&Window, &QObject::destroyed, this, nullptr);
  // Qt may have cleared the window pointer by the time destroyed is signalled, so an empty pointer
  // counts as gone as well as a matching address.
  connect(&Window, &QObject::destroyed, this, [this](QObject *Gone) {
    std::erase_if(fWindows, [Gone](const auto &W) { return W->Window.isNull() || W->Window == Gone; });
  });
  Build(ref);
}

void TGuiController::Build(TWindowUi &Ui) {
  ++fBuildCount;
  StartCreationPeriod();
  Ui.Collections = Ui.DefCollections;
  QMainWindow &window = *Ui.Window;
  TLayoutCollection *lc = fManager ? fManager->FindLayoutCollection(Ui.LayoutCollectionId, false) : nullptr;
  std::vector<TBarEntry> bars;
  bool hasMenuBar = false;
  // Entries are handled in the collection's order, which decides who gets a contested shortcut:
  // the first one placed keeps it. An entry whose layout cannot be located is passed over.
  for (int i = 0; lc && i < lc->ItemCount(); ++i) {
    const TLayoutCollectionItem *entry = lc->GetItem(i);
    TPropertyLayout *layout = fManager ? fManager->LocatePropertyLayout(entry->ItemId, false) : nullptr;
    if (!layout) continue;
    const std::uint32_t type = layout->TypeId();
    if (type == LayoutTypeShortcuts()) {
      BuildShortcuts(Ui, *layout);
    } else if (type == LayoutTypePopupMenu()) {
      auto *menu = new QMenu(&window);
      SetTagRecord(*menu, LayoutTag(layout));
      Ui.Built.emplace_back(menu);
      BuildLevel(Ui, layout->RootElement(), *menu, btMenu, 0);
      // The popup is kept under its control name even when the window has no such child, so Popup
      // can still hand it out.
      Ui.Popups[entry->Control] = menu;
      if (QWidget *owner = window.findChild<QWidget *>(QString::fromStdString(entry->Control))) {
        // With this policy Qt signals a context menu request in the widget's own coordinates,
        // hence the mapToGlobal when the popup opens.
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(owner, &QWidget::customContextMenuRequested, menu,
                [menu, owner](const QPoint &At) { menu->popup(owner->mapToGlobal(At)); });
      }
    } else if (type == LayoutTypeMenuBar() && ParseToolbarPlacement(entry->Control).Dock.empty()) {
      // The dock name decides between the two kinds of menu bar: an empty one, as in ";0;0", gives
      // the window's real menu bar, while "TopDock;0;0" sends the layout to PlaceToolbars with the
      // toolbars.
      hasMenuBar = true;
      auto *bar = new QMenuBar(&window);
      window.setMenuBar(bar);
      Ui.Built.emplace_back(bar);
      // MakeBoundAction reads this flag to decide whether an item's shortcuts become active in the
      // window. It holds for submenus too, as BuildLevel recurses before returning, and must be
      // off again before the next popup is built.
      fInMenuBar = true;
      BuildLevel(Ui, layout->RootElement(), *bar, btMenu, 0);
      fInMenuBar = false;
    } else {
      hasMenuBar = hasMenuBar || type == LayoutTypeMenuBar();
      bars.push_back({entry, layout});
    }
  }
  // Placing waits for the end of the loop because the number of bars and the presence of a menu
  // bar are not settled before.
  PlaceToolbars(Ui, bars, hasMenuBar);
  // Sent last, so that a window reacting to the event finds its menus, shortcuts and toolbars in
  // place.
  TellInterfaceBuilt(window);
}

void TGuiController::SetTagRecord(QObject &Object, TTagRecord Record) {
  // The connection is made once per object, although its record may be set again later. Erasing
  // the record on destruction keeps a new object at the same address from inheriting it; the
  // address serves purely as a key.
  if (!fTags.contains(&Object))
    connect(&Object, &QObject::destroyed, this, [this, Key = &Object](QObject *) { fTags.erase(Key); });
  fTags[&Object] = std::move(Record);
}

const TTagRecord *TGuiController::TagRecord(const QObject *Object) const {
  const auto it = fTags.find(Object);
  return it == fTags.end() ? nullptr : &it->second;
}

// A bound item's link is made the window's: a per-window collection that
// owns the link's property gets a duplicate for it (the last such one wins).
// The collection keeps its duplicates until it goes, so one is made per link
// and collection, not one on every rebuild.
void TGuiController::TagBound(TWindowUi &Ui, QObject &Object, const std::shared_ptr<TPropertyLink> &Link) {
  if (!Link) return;
  // The link itself is recorded when it has no property or when no per-window collection owns that
  // property.
  std::shared_ptr<TPropertyLink> local = Link;
  TProperty *p = Link->GetProperty();
  for (auto c = Ui.Collections.rbegin(); p && c != Ui.Collections.rend(); ++c)
    if (*c && !(*c)->IsRoot() && (*c)->OwnesProperty(p)) {
      TLocalLink &known = fLocalLinks[{Link.get(), (*c)->Serial()}];
      // The key holds a plain address, which a later link could reuse. Comparing the stored weak
      // source with Link tells the two apart, and an expired duplicate is made anew.
      local = known.Source.lock() == Link ? known.Local.lock() : nullptr;
      if (!local) {
        local = Link->Duplicate(**c);
        known = {Link, local};
      }
      break;
    }
  TTagRecord record;
  record.Kind = tgBound;
  record.Link = std::move(local);
  SetTagRecord(Object, std::move(record));
}

QEvent::Type InterfaceBuiltEvent() {
  // The type is registered on the first call and kept, so the sender and anyone comparing event
  // types see the same number.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void TGuiController::TellInterfaceBuilt(QMainWindow &Window) {
  QEvent built(InterfaceBuiltEvent());
  // sendEvent delivers before it returns, which allows the event to live on the stack and means
  // the handlers have finished when Build ends.
  QCoreApplication::sendEvent(&Window, &built);
}

QToolBar *TGuiController::CreateStatusbar(QMainWindow &Window, std::uint32_t LayoutId) {
  TWindowUi *ui = Find(Window);
  // The window must have gone through ApplyLayoutCollection before; otherwise, or when the layout
  // is not found, the result is null.
  TPropertyLayout *layout = ui && fManager ? fManager->LocatePropertyLayout(LayoutId, false) : nullptr;
  if (!layout) return nullptr;
  auto *bar = new QToolBar(Window.statusBar());
  bar->setObjectName(QtText(GetCRC32Name(LayoutId)));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  Window.statusBar()->addWidget(bar, 1);
  // Being listed in Built, the bar is deleted when the interface is released, so callers must not
  // keep the returned pointer across a rebuild.
  ui->Built.emplace_back(bar);
  SetTagRecord(*bar, LayoutTag(layout));
  BuildLevel(*ui, layout->RootElement(), *bar, btStatusBar, 0);
  return bar;
}

TProperty *TGuiController::WindowProperty(TWindowUi &Ui, TPropertyLayoutItem &Item) const {
  if (!Item.PropertyLinkRef()) return nullptr;
  // The definitions bind items to the root collection; the window's copy
  // holds the values of this window.
  return Translate(Ui, Item.PropertyLinkRef()->GetProperty());
}

void TGuiController::Bind(QAction &Action, TProperty &Property, const TPropertyLink &Link) {
  auto binding = std::make_shared<TActionBinding>(Action, Property, Link);
  fBindings[&Action] = binding;
  Property.RegisterPropertyClient(binding);
  // The plain pointer is backed by the entry in fBindings, which the destroyed handler below
  // removes together with the action.
  connect(&Action, &QAction::triggered, this, [b = binding.get()](bool Checked) { b->Fire(Checked); });
  // While destroyed is signalled the object is only a QObject any more: the
  // binding is found by the address it was made with, never through a cast.
  connect(&Action, &QObject::destroyed, this, [this, Key = &Action](QObject *) {
    const auto it = fBindings.find(Key);
    if (it == fBindings.end()) return;
    // This copy keeps the binding alive after the map entry is erased, and Detach needs the shared
    // pointer to unregister it.
    const std::shared_ptr<TActionBinding> b = it->second;
    fBindings.erase(it);
    b->Detach(b);
  });
  // Gives the action its first state, as registering alone is not relied on to notify.
  binding->Refresh(Property);
}

QAction *TGuiController::MakeBoundAction(TWindowUi &Ui, TPropertyLayoutItem &Item, QObject &Parent, TBuildTarget Kind) {
  TProperty *p = WindowProperty(Ui, Item);
  const std::shared_ptr<TGuiTag> &tag = Item.GuiTag();
  // Menus and status bars show menu captions, toolbars their own; only menus show shortcuts.
  const bool ForMenu = Kind == btMenu;
  const bool menuCaption = Kind != btToolbar;
  // The item's own caption goes before the command's, so one command can appear under different
  // names. The hint below follows the same rule, and so does the image in SetIcon.
  std::u16string caption = menuCaption ? tag->GetMenuCaption() : tag->GetToolbarCaption();
  if (caption.empty() && p)
    caption = menuCaption ? p->SafeGuiTag()->GetMenuCaption() : p->SafeGuiTag()->GetToolbarCaption();
  auto *action = new QAction(QtText(caption), &Parent);
  std::u16string hint = tag->GetHint();
  if (hint.empty() && p) hint = p->SafeGuiTag()->GetHint();
  if (!hint.empty()) action->setStatusTip(QtText(hint));
  SetIcon(*action, *tag, p);
  // An item without a property still shows its caption, hint and image, but it is bound to nothing
  // and carries no shortcut.
  if (!p) return action;
  // A boolean (or a value of a selection) that never changes shows no check mark.
  const bool select = p->PropertyType() == ptSelect || p->PropertyType() == ptSelectMultiple;
  const bool fontStyle = p->PropertyType() == ptFont && Item.PropertyLinkRef() &&
                         IsFontStyleSid(Item.PropertyLinkRef()->SubPropertyId());
  if ((p->PropertyType() == ptBoolean || select || fontStyle) && p->ChangeMode() != pcmNeverChange)
    action->setCheckable(true);
  // Must follow setCheckable: Bind refreshes the action at once, and Refresh sets the check mark
  // on checkable actions alone.
  Bind(*action, *p, *Item.PropertyLinkRef());
  TagBound(Ui, *action, Item.PropertyLinkRef());
  // Can be set once Bind has made the entry in fBindings. Capturing tag by value keeps the item's
  // tag alive for as long as the callback.
  fBindings[action]->OnPresentation = [this, Kind, tag](QAction &A, TProperty &P) { PresentAgain(A, P, Kind, *tag); };
  // Outside the menu bar the key is mere text: Qt draws what follows the tab in the shortcut
  // column, as in "Copy\tCtrl+C", and no key is registered.
  if (Item.ShortCutCount() > 0 && !Item.NoShortcuts() && ForMenu && !fInMenuBar) {
    action->setText(action->text() + u'\t' + QtKeyOf(Item.GetShortCut(0)).toString(QKeySequence::NativeText));
  } else if (Item.ShortCutCount() > 0 && !Item.NoShortcuts() && fInMenuBar) {
    // Shortcuts are global only in a menu bar: the window's own action
    // carries the first one, so it works while the menu is closed; the menu
    // entry only shows it (two actions with one shortcut would both be
    // ambiguous). Popups show it; toolbars leave it to the menu bar.
    AddWindowShortcuts(Ui, Item, *p);
    if (ForMenu)
      action->setText(action->text() + u'\t' + QtKeyOf(Item.GetShortCut(0)).toString(QKeySequence::NativeText));
  }
  return action;
}

QAction *TGuiController::AddWindowShortcuts(TWindowUi &Ui, TPropertyLayoutItem &Item, TProperty &Property) {
  const TPropertyLink &link = *Item.PropertyLinkRef();
  // Property, sub-value and first parameter together make up the command, so two items linked to
  // one property with different parameters count as different owners of a key.
  TWindowUi::TKeyOwner owner{&Property, link.SubPropertyId(), link.ParamCount() > 0 ? link.GetPropertyLinkParam(0).I : 0};
  QList<QKeySequence> keys;
  for (const QKeySequence &key : ShortcutsOf(Item)) {
    const QString text = key.toString(QKeySequence::PortableText);
    // emplace leaves an existing owner in place. If the menu bar took Ctrl+S first, the same
    // command in a shortcuts layout adds nothing and is not logged, while another command loses
    // the key and is logged.
    const auto [at, added] = Ui.Keys.emplace(text, owner);
    if (added) {
      keys << key;
    } else if (!(at->second == owner)) {
      LogGuiDef(FormatW(u"Shortcut %s of [%s] is taken by [%s]",
                        {text.toStdU16String(), GetCRC32Name(Property.Id()), GetCRC32Name(at->second.Property->Id())}));
    }
  }
  // The same command placed twice (a menu and the shortcut list) keeps one action.
  if (keys.isEmpty()) return nullptr;
  auto *global = new QAction(Ui.Window);
  global->setShortcuts(keys);
  global->setShortcutContext(Qt::WindowShortcut);
  // A shortcut works once its action belongs to a widget; adding it to the window makes it work
  // without any menu being open.
  Ui.Window->addAction(global);
  Ui.Built.emplace_back(global);
  Bind(*global, Property, link);
  TagBound(Ui, *global, Item.PropertyLinkRef());
  return global;
}

TItemClient &TGuiController::Watch(TWindowUi &Ui, TProperty &Property, std::function<void(TProperty &)> Show) {
  // While a control writes its own value, fLock holds back the Show that the resulting
  // notification would cause, so that the text or cursor under the user's hands is not reset.
  auto client = std::make_shared<TItemClient>(Property, [this, Show = std::move(Show)](TProperty &P) {
    if (!fLock) Show(P);
  });
  Ui.Clients.push_back(client);
  Property.RegisterPropertyClient(client);
  // The widget is filled here for the first time, so it must be ready for Show before Watch is
  // called. The returned client belongs to Ui.Clients; WatchGroup adds its ContentChanged to it
  // afterwards.
  client->Show(Property);
  return *client;
}

void TGuiController::AddWidget(QWidget &Target, QWidget *Widget) {
  if (auto *bar = qobject_cast<QToolBar *>(&Target)) {
    bar->addWidget(Widget);
    return;
  }
  // A menu cannot hold a widget directly, so a QWidgetAction carries it and takes ownership of it.
  auto *entry = new QWidgetAction(&Target);
  entry->setDefaultWidget(Widget);
  Target.addAction(entry);
}

void TGuiController::AcceptComboText(QComboBox &Combo, TProperty &Property) {
  const QString text = Combo.currentText();
  // A text equal to an entry stands for that entry's value and is not offered to the property as
  // typed text.
  const int index = Combo.findText(text, Qt::MatchExactly);
  if (index >= 0) {
    Property.SetAsInteger(static_cast<std::intptr_t>(Combo.itemData(index).toLongLong()));
    return;
  }
  std::u16string typed = ModelText(text);
  // The property judges the typed text. On vaReject the box goes back to the property's present
  // number; on vaIgnore the text is tried as a plain number, so "12" sets 12 and "abc" changes
  // nothing.
  switch (Property.AssignTextValue(typed, 0)) {
    case vaAccept: Combo.setEditText(QtText(typed)); break;
    case vaReject: Combo.setEditText(QString::number(static_cast<qlonglong>(Property.GetAsInteger()))); break;
    case vaIgnore: {
      bool ok = false;
      const qlonglong v = text.toLongLong(&ok);
      if (ok) Property.SetAsInteger(static_cast<std::intptr_t>(v));
      break;
    }
  }
}

void TGuiController::WriteLocked(const std::function<void()> &Write) {
  // A flag and not a count: a nested call would clear it for the outer one as well. The catch
  // block clears it too, since a lock left on after an exception would stop the watched controls
  // from following their properties.
  fLock = true;
  try {
    Write();
  } catch (...) {
    fLock = false;
    throw;
  }
  fLock = false;
}

void TGuiController::MakePropertyItem(TWindowUi &Ui, TPropertyLayoutItem &Item, QWidget &Target, TBuildTarget Kind) {
  TProperty *p = WindowProperty(Ui, Item);
  const TPropertyType type = p ? p->PropertyType() : ptUnknown;
  const bool noCheck = p && p->ChangeMode() == pcmNeverChange;
  const std::uint32_t sid = Item.PropertyLinkRef() ? Item.PropertyLinkRef()->SubPropertyId() : 0;
  const std::shared_ptr<TGuiTag> &tag = Item.GuiTag();
  const auto locked = [this](const std::function<void()> &Write) { WriteLocked(Write); };
  // A link with a parameter names one value of the selection, so it falls through to a plain
  // action at the end, unless the item is marked as a single item. Without a parameter the whole
  // list is shown: as a single item, a combo or a group of entries.
  if ((type == ptSelect || type == ptSelectMultiple) && p->SelectionList() &&
      !(Item.PropertyLinkRef()->ParamCount() > 0 && !Item.IsSelectListSingleItem())) {
    if (Item.IsSelectListSingleItem()) {
      auto single = std::make_unique<TSelectionSingleItem>(Target);
      single->SetSelectionList(p->SelectionList(), p, noCheck, Item);
      TSelectionSingleItem *s = single.get();
      Ui.Singles.push_back(std::move(single));
      // s belongs to Ui.Singles; the window's clients are detached before that list is destroyed.
      Watch(Ui, *p, [s](TProperty &P) {
        s->Fill();
        s->SetVisible(P.IsVisible());
        if (s->Entry()) s->Entry()->setEnabled(P.IsEnabled());
      });
      return;
    }
    if (type == ptSelect && Item.IsCombo()) {
      auto *combo = new QComboBox;
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setMaxVisibleItems(9);
      combo->setToolTip(QtText(tag->GetHint()));
      const std::shared_ptr<TSelectionList> list = p->SelectionList();
      AddWidget(Target, combo);
      TagBound(Ui, *combo, Item.PropertyLinkRef());
      QPointer<QComboBox> guard(combo);
      Watch(Ui, *p, [guard, list](TProperty &P) {
        if (!guard) return;
        // Counted first: building the list shows it here once already.
        const int count = list->GetCount();
        // Clearing and refilling would otherwise send out signals for changes the user did not
        // make.
        const QSignalBlocker block(guard.data());
        guard->clear();
        for (int i = 0; i < count; ++i)
          if (const std::shared_ptr<TGuiTag> t = list->GetGuiTag(i))
            guard->addItem(SelectionEntryCaption(*t), QVariant::fromValue<qlonglong>(list->GetValue(i)));
        // A value without an entry gives -1, which empties the box; the property's own text is
        // then put in, so this must stay after setCurrentIndex.
        const int at = guard->findData(QVariant::fromValue<qlonglong>(P.GetAsInteger()));
        guard->setCurrentIndex(at);
        if (at < 0) guard->setEditText(QtText(P.GetTextValue(0)));
        guard->setEnabled(P.IsEnabled());
        guard->setVisible(P.IsVisible());
      });
      TProperty *prop = p;
      // activated is sent for a choice by the user and not for setCurrentIndex, so Show cannot set
      // it off. Typed text comes through editingFinished below, on Enter or when the focus leaves.
      connect(combo, &QComboBox::activated, combo, [combo, prop, locked](int Index) {
        locked([&] { prop->SetAsInteger(static_cast<std::intptr_t>(combo->itemData(Index).toLongLong())); });
      });
      connect(combo->lineEdit(), &QLineEdit::editingFinished, combo, [combo, prop, locked] {
        locked([&] { AcceptComboText(*combo, *prop); });
      });
      return;
    }
    WatchGroup(Ui, *p, noCheck, Target, Kind);
    return;
  }
  if (type == ptString || type == ptInteger) {
    QWidget *box;
    QPointer<QWidget> guard;
    TProperty *prop = p;
    if (type == ptString) {
      auto *edit = new QLineEdit;
      edit->setFixedWidth(100);
      edit->setPlaceholderText(QtText(tag->GetHint()));
      edit->setToolTip(QtText(tag->GetHint()));
      // textEdited is sent for typing and not for setText. Each keystroke is written to the
      // property, and the lock keeps Show from replacing the text meanwhile.
      connect(edit, &QLineEdit::textEdited, edit, [prop, sid, locked](const QString &T) {
        locked([&] { prop->SetAsString(ModelText(T), sid); });
      });
      box = edit;
    } else {
      auto *spin = new QSpinBox;
      // A QSpinBox starts with the range 0 to 99 and would clamp values outside it.
      spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
      connect(spin, &QSpinBox::valueChanged, spin, [prop, sid, locked](int V) {
        locked([&] { prop->SetAsInteger(V, sid); });
      });
      box = spin;
    }
    guard = box;
    AddWidget(Target, box);
    TagBound(Ui, *box, Item.PropertyLinkRef());
    // One Show serves both widgets and looks at the real type each time. The signal blocker
    // matters for the spin box, whose valueChanged is also sent by setValue.
    Watch(Ui, *p, [guard, sid](TProperty &P) {
      if (!guard) return;
      const QSignalBlocker block(guard.data());
      if (auto *edit = qobject_cast<QLineEdit *>(guard.data())) {
        edit->setText(QtText(P.GetAsString(sid)));
        const TSelectionRange r = P.SelectionRange();
        // setText drops the selection, so the range the property gives is set again afterwards
        // when it is not empty.
        if (r.SelLength > 0) edit->setSelection(r.SelStart, r.SelLength);
      } else if (auto *spin = qobject_cast<QSpinBox *>(guard.data())) {
        // A null value shows as an empty box, so it can be told from a real 0.
        if (P.IsNull(sid))
          spin->clear();
        else
          spin->setValue(static_cast<int>(P.GetAsInteger(sid)));
      }
      guard->setEnabled(P.IsEnabled());
      guard->setVisible(P.IsVisible());
    });
    return;
  }
  if (type == ptFont && !IsFontStyleSid(sid)) {
    TagBound(Ui, MakeFontCombo(Ui, *p, sid, *tag, Target), Item.PropertyLinkRef());
    return;
  }
  if (type == ptColor) {
    auto *selector = new TColorSelectorItem;
    selector->setText(QtText(tag->GetToolbarCaption()));
    selector->setToolTip(QtText(tag->GetHint()));
    TProperty *prop = p;
    selector->OnChange = [this, prop, sid, locked](TColorSelectorItem &, std::uint32_t C) {
      if (!fLock) locked([&] { prop->SetAsColor(C, sid); });
    };
    AddWidget(Target, selector);
    TagBound(Ui, *selector, Item.PropertyLinkRef());
    QPointer<TColorSelectorItem> guard(selector);
    Watch(Ui, *p, [this, guard, sid](TProperty &P) {
      if (!guard) return;
      // Setting the colour may call OnChange, which writes nothing while fLock is set; without it,
      // showing a value could store it again.
      fLock = true;
      guard->SetColor(P.GetAsColor(sid));
      fLock = false;
      guard->setEnabled(P.IsEnabled());
      guard->setVisible(P.IsVisible());
    });
    return;
  }
  // What is left becomes an action: triggers, booleans, font styles, single selection values and
  // items without a property.
  QAction *action = MakeBoundAction(Ui, Item, Target, Kind);
  Target.addAction(action);
  if (auto *menu = qobject_cast<QMenu *>(&Target); menu && Item.IsDefault()) menu->setDefaultAction(action);
}

// A reference the definitions could not resolve shows as a placeholder
// entry of its item's name, bound to nothing.
void TGuiController::AddUnresolvedEntry(QWidget &Target, const TPropertyLayoutElement &Element) {
  const QString caption = QStringLiteral("** ") + QtText(GetCRC32Name(Element.ItemId)) + QStringLiteral(" **");
  auto *placeholder = new QAction(caption, &Target);
  Target.addAction(placeholder);
}

// A combo container on a toolbar is a split button: its own part applies the
// container's command, its arrow opens the entries.
void TGuiController::ConnectComboContainer(TWindowUi &Ui, TPropertyLayoutItem &Item, QToolButton &Button) {
  TProperty *p = WindowProperty(Ui, Item);
  // Containers linked to anything but a trigger keep the InstantPopup mode set by BuildLevel,
  // where the whole button opens the menu.
  if (!p || p->PropertyType() != ptTrigger) return;
  Button.setPopupMode(QToolButton::MenuButtonPopup);
  const TPropertyLink &link = *Item.PropertyLinkRef();
  const std::intptr_t value = link.ParamCount() > 0 ? link.GetPropertyLinkParam(0).I : 0;
  // The collection's serial and the property's id are captured by value and looked up on each
  // click, so a button that outlives its collection does nothing.
  connect(&Button, &QToolButton::clicked, &Button, [Serial = p->Parent()->Serial(), Id = p->Id(), value] {
    TPropertyCollection::WithLiveCollection(Serial, [&](TPropertyCollection &C) {
      if (TProperty *own = C.FindProperty(Id)) own->Trigger(value);
    });
  });
}

// A captured control with a toolbar caption gets it as a label before it.
void TGuiController::AddCaptureLabel(TPropertyLayoutItem &Item, QToolBar &Bar) {
  if (!Item.HasGuiTag()) return;
  const QString caption = QtText(Item.GuiTag()->GetToolbarCaption()).remove(u'&');
  if (caption.isEmpty()) return;
  auto *label = new QLabel(caption, &Bar);
  label->setToolTip(QtText(Item.GuiTag()->GetHint()).remove(u'&'));
  Bar.addWidget(label);
}

// A command's new presentation: menu entries and status bars take its menu
// caption (keeping the shortcut shown, and the menu's accelerators given
// again), toolbar buttons its toolbar caption, as a build gives them (the
// button leaves out the mnemonic and shows "&&" as "&"); hint and image too.
void TGuiController::PresentAgain(QAction &Action, TProperty &Property, TBuildTarget Kind, const TGuiTag &ItemTag) {
  const std::shared_ptr<TGuiTag> tag = Property.SafeGuiTag();
  // The menu text holds its shortcut after the first tab, and setText would lose it: for
  // "Copy\tCtrl+C" the tail is "\tCtrl+C".
  const QString tail = Action.text().contains(u'\t') ? u'\t' + Action.text().section(u'\t', 1) : QString();
  // An item's own caption (an entry linked to the command with a value) stays.
  std::u16string caption = Kind == btToolbar ? ItemTag.GetToolbarCaption() : ItemTag.GetMenuCaption();
  if (caption.empty()) caption = Kind == btToolbar ? tag->GetToolbarCaption() : tag->GetMenuCaption();
  Action.setText(Kind == btToolbar ? QtText(caption) : QtText(caption) + tail);
  const QString hint = QtText(tag->GetHint()).remove(u'&');
  Action.setStatusTip(hint);
  // Toolbar buttons without a hint fall back to their caption as the tooltip.
  if (Kind == btToolbar) Action.setToolTip(hint.isEmpty() ? Action.text() : hint);
  SetIcon(Action, *tag, nullptr);
  // The new text no longer has the letter chosen for it, so the whole menu is done again.
  // MakeBoundAction makes the menu the action's parent, which is how it is found here.
  if (auto *menu = qobject_cast<QMenu *>(Action.parent()); menu && Kind == btMenu) GiveAccelerators(*menu);
}

// A group item's entries stand where the group was placed (before a hidden
// anchor entry) and are made again whenever the selection list is rebuilt;
// menus then give the new entries their accelerators.
void TGuiController::WatchGroup(TWindowUi &Ui, TProperty &Property, bool NoCheck, QWidget &Target, TBuildTarget Kind) {
  // The invisible anchor marks the group's place: entries made later go before it, even when the
  // items that follow in the layout are already there.
  auto *anchor = new QAction(&Target);
  anchor->setVisible(false);
  Target.addAction(anchor);
  auto group = std::make_unique<TSelectionGroupItem>(Target, anchor);
  group->SetSelectionList(Property.SelectionList(), &Property, NoCheck);
  TSelectionGroupItem *g = group.get();
  Ui.Groups.push_back(std::move(group));
  TItemClient &client = Watch(Ui, Property, [g](TProperty &P) {
    g->RefreshChecks();
    g->SetVisible(P.IsVisible());
    g->SetEnabled(P.IsEnabled());
  });
  QPointer<QWidget> target(&Target);
  // Runs ahead of the client's Show, which then refreshes the checks of the rebuilt entries
  // through g.
  client.ContentChanged = [this, g, target, Kind](TProperty &) {
    g->Rebuild();
    auto *menu = qobject_cast<QMenu *>(target.data());
    if (!menu) return;
    // BuildLevel connected the visibility signals of the entries present at that time. The rebuilt
    // ones are not among them, so whether the submenu still has something to show is worked out
    // here.
    UpdateContainerVisibility(*menu);
    if (Kind == btMenu) GiveAccelerators(*menu);
  };
}

// The font name combo (the system's fonts, each shown in its own face) for
// the value itself or its NAME, the size combo for SIZE; a change sets that
// sub-value as text, and an unset one shows as an empty box.
QComboBox &TGuiController::MakeFontCombo(TWindowUi &Ui, TProperty &Property, std::uint32_t Sid, const TGuiTag &Tag,
                                         QWidget &Target) {
  const bool size = Sid == kSidSize;
  // A link to the font as a whole has no sub-value of its own to edit, so it is treated like its
  // name.
  const std::uint32_t field = size ? kSidSize : kSidName;
  QComboBox *combo;
  if (size) {
    combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const int points : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
      combo->addItem(QString::number(points));
    combo->setMaxVisibleItems(10);
    combo->setFixedWidth(40);
    combo->view()->setMinimumWidth(38);
    combo->view()->setMaximumWidth(64);
  } else {
    auto *fonts = new QFontComboBox;
    fonts->setMaxVisibleItems(14);
    fonts->setFixedWidth(128);
    fonts->view()->setMinimumWidth(128);
    fonts->view()->setMaximumWidth(256);
    fonts->setEditText(QStringLiteral("Times New Roman"));
    combo = fonts;
  }
  combo->setToolTip(QtText(Tag.GetHint()));
  combo->setAccessibleName(QtText(Tag.GetToolbarCaption()).remove(u'&'));
  AddWidget(Target, combo);
  TProperty *prop = &Property;
  // Shared by choosing an entry and by finishing typed text, so a size missing from the list can
  // be entered too. Choosing 12 in the size box sets the SIZE sub-value to the text "12".
  const auto write = [this, prop, field](const QString &Text) {
    if (!fLock) WriteLocked([&] { prop->SetAsString(ModelText(Text), field); });
  };
  connect(combo, &QComboBox::textActivated, combo, write);
  connect(combo->lineEdit(), &QLineEdit::editingFinished, combo, [combo, write] { write(combo->currentText()); });
  QPointer<QComboBox> guard(combo);
  Watch(Ui, Property, [guard, field](TProperty &P) {
    if (!guard) return;
    const QSignalBlocker block(guard.data());
    guard->setEditText(P.IsNull(field) ? QString() : QtText(P.GetAsString(field)));
    guard->setEnabled(P.IsEnabled());
    guard->setVisible(P.IsVisible());
  });
  return *combo;
}

void TGuiController::SetImageCaches(TImageCache *Menu, TImageCache *Toolbar) {
  fMenuImages = Menu;
  fToolbarImages = Toolbar;
}

int TGuiController::ImageIndexOf(std::uint32_t GlyphId) {
  if (!fMenuImages || !fToolbarImages || GlyphId == 0 || GlyphId == kImageRefNone) return -1;
  const int menu = fMenuImages->GetImageIndex(GlyphId);
  const int toolbar = fToolbarImages->GetImageIndex(GlyphId);
  // SetIcon reads both caches with a single index, so an image counts when both give the same one:
  // 7 and 7 give 7, while 7 and 9 give -1, which means no image. Both caches must be set as well.
  return menu == toolbar ? menu : -1;
}

void TGuiController::SetIcon(QAction &Action, const TGuiTag &Tag, TProperty *Property) {
  std::uint32_t ref = Tag.ImageRef();
  // 0 means that the item says nothing about an image, and the command's own is taken.
  // kImageRefNone is an answer of its own: it stops the fallback and ends up without an icon.
  if (ref == 0 && Property) ref = Property->SafeGuiTag()->ImageRef();
  const int index = ImageIndexOf(ref);
  if (index < 0) return;
  QIcon icon;
  // Both pictures go into one icon, from which Qt picks the better fit for a menu or a toolbar.
  for (TImageCache *cache : {fMenuImages, fToolbarImages}) {
    TBitmap32 image;
    if (cache->Images().GetLegacyBitmap(index, image)) icon.addPixmap(QPixmap::fromImage(Bitmap32ToQImage(image)));
  }
  Action.setIcon(icon);
}

void TGuiController::BuildLevel(TWindowUi &Ui, TPropertyLayoutElement *First, QWidget &Target, TBuildTarget Kind,
                                int Depth) {
  // Children can come from the shared item and not just from the element, so a container that
  // leads back to itself would recurse without end; the depth limit stops it.
  if (Depth > kMaxLayoutDepth) return;
  for (TPropertyLayoutElement *e = First; e; e = e->Next.get()) {
    if (e->ElementType == etFormatCmd) {
      if (e->ColId == kFormatSeparator) {
        auto *separator = new QAction(&Target);
        separator->setSeparator(true);
        Target.addAction(separator);
      }
      continue;
    }
    if (e->ElementType == etUnresolvedItemRef) {
      AddUnresolvedEntry(Target, *e);
      continue;
    }
    TPropertyLayoutItem *item = e->Item();
    if (!item || item->IsHidden()) continue;
    switch (item->ItemType()) {
      case itItemContainer:
      case itItemContainerCombo: {
        auto *sub = new QMenu(QtText(item->GuiTag()->GetMenuCaption()), &Target);
        // Children of the item itself go before those of the element. They are built as menu
        // entries even below a toolbar, because the button opens a menu.
        BuildLevel(Ui, item->ChildElements() ? item->ChildElements().get() : e->Child.get(), *sub, btMenu, Depth + 1);
        if (Kind != btMenu) {
          auto *button = new QToolButton(&Target);
          button->setText(QtText(item->GuiTag()->GetToolbarCaption()));
          button->setMenu(sub);
          button->setPopupMode(QToolButton::InstantPopup);
          if (item->ItemType() == itItemContainerCombo) ConnectComboContainer(Ui, *item, *button);
          // The cast relies on Target being a QToolBar whenever Kind is not btMenu; the same holds
          // for captured controls below.
          static_cast<QToolBar &>(Target).addWidget(button);
        } else {
          Target.addAction(sub->menuAction());
        }
        // Must come before GiveAccelerators. Both connect to aboutToShow, and Qt calls the slots
        // in the order of connection, so the window fills the entries before letters are chosen
        // for them.
        ConnectPopupTrigger(Ui, *item, *sub);
        UpdateContainerVisibility(*sub);
        // Hiding the last visible entry hides the submenu's own action. That action is an entry of
        // the parent menu, which listens in the same way, so the change travels up level by level.
        for (QAction *a : sub->actions())
          connect(a, &QAction::visibleChanged, sub, [this, sub] { UpdateContainerVisibility(*sub); });
        GiveAccelerators(*sub);
        break;
      }
      case itCaptureControl: {
        QWidget *control = Ui.Window->findChild<QWidget *>(QString::fromStdString(item->CaptureControlName()));
        if (!control || Kind == btMenu) break;
        AddCaptureLabel(*item, static_cast<QToolBar &>(Target));
        // Parent and visibility are noted before the control moves, because adding it to the
        // holder's layout changes its parent. ReleaseInterface puts both back.
        Ui.Captures.push_back({control, control->parentWidget(), control->isVisibleTo(control->parentWidget())});
        // The toolbar would own (and free) a widget added as it is: the
        // control sits in a holder of ours and leaves it on release.
        auto *holder = new QWidget(&Target);
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(control);
        control->show();
        static_cast<QToolBar &>(Target).addWidget(holder);
        break;
      }
      case itSystemItem: {
        // The customisation submenu: one entry per toolbar of the window.
        if (Kind != btMenu) break;
        // Made once per window; a further system item in the same interface finds it and adds
        // nothing.
        if (!Ui.CustomizeSub) {
          Ui.CustomizeSub = new QMenu(QtText(item->GuiTag()->GetMenuCaption()), &Target);
          if (Ui.CustomizeSub->title().isEmpty()) Ui.CustomizeSub->setTitle(QStringLiteral("&Toolbars"));
          Target.addAction(Ui.CustomizeSub->menuAction());
        }
        break;
      }
      default: MakePropertyItem(Ui, *item, Target, Kind); break;
    }
  }
  // Submenus were given their letters when their container was finished, so just the outermost
  // menu is left.
  if (Depth == 0 && Kind == btMenu) GiveAccelerators(Target);
}

// The popup trigger of a submenu is the one its item has in the default
// layout (the definitions' own, before the user's changes): opening the
// submenu triggers that property of the window's collection, so the window
// can fill or refresh the entries first.
void TGuiController::ConnectPopupTrigger(TWindowUi &Ui, TPropertyLayoutItem &Item, QMenu &Submenu) {
  const TPropertyLayoutItem *source = &Item;
  // The item itself is the source when it has no parent layout or when its layout is already the
  // default one. If the default layout lacks the item, source becomes null and nothing is
  // connected.
  if (fManager && Item.Parent())
    if (TPropertyLayout *original = fManager->LocatePropertyLayout(Item.Parent()->Id(), true);
        original && original != Item.Parent())
      source = original->FindItem(Item.Id());
  if (!source || source->PopupTriggerPropertyId() == 0) return;
  const auto col = std::find_if(Ui.Collections.begin(), Ui.Collections.end(), [&](TPropertyCollection *C) {
    return C && C->Id() == source->PopupTriggerCollectionId();
  });
  // The window may have no collection with that id, or one without the property; the submenu then
  // opens without a trigger.
  if (col == Ui.Collections.end() || !(*col)->FindProperty(source->PopupTriggerPropertyId())) return;
  connect(&Submenu, &QMenu::aboutToShow, &Submenu,
          [Serial = (*col)->Serial(), PropId = source->PopupTriggerPropertyId()] {
            TPropertyCollection::WithLiveCollection(Serial, [&](TPropertyCollection &C) {
              if (TProperty *p = C.FindProperty(PropId)) p->Trigger(0);
            });
          });
}

void TGuiController::UpdateContainerVisibility(QMenu &Menu) {
  bool any = false;
  for (QAction *a : Menu.actions())
    if (!a->isSeparator() && a->isVisible()) any = true;
  Menu.menuAction()->setVisible(any);
}

namespace {

// Calls Give whenever the watched menu or menu bar is shown.
class TShowWatcher : public QObject {
public:
  // The menu is the watcher's parent, so the watcher goes when the menu does and needs no other
  // owner.
  TShowWatcher(QWidget &Menu, std::function<void()> Give) : QObject(&Menu), fGive(std::move(Give)) {
    Menu.installEventFilter(this);
  }
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::Show) fGive();
    return QObject::eventFilter(Watched, Event);
  }

private:
  std::function<void()> fGive;
};

}  // namespace

// A hidden menu gets its letters when it is about to show (after the entries
// that opening it fills) or shown, so that a window that never shows (a run
// from the command line) spends nothing on them.
void TGuiController::GiveAccelerators(QWidget &Menu) {
  if (Menu.isVisible()) {
    ChooseAccelerators(Menu);
    return;
  }
  // Marks the letters as due. Several requests while the menu is hidden lead to one round when it
  // next opens.
  Menu.setProperty("pellamAcceleratorsDue", true);
  // The handlers stay installed after the first request; a second set would add nothing, as they
  // look at the due mark.
  if (Menu.property("pellamAcceleratorsWatched").toBool()) return;
  Menu.setProperty("pellamAcceleratorsWatched", true);
  const auto due = [self = QPointer<TGuiController>(this), menu = QPointer<QWidget>(&Menu)] {
    if (self && menu && menu->property("pellamAcceleratorsDue").toBool()) self->ChooseAccelerators(*menu);
  };
  // A QMenu is served by aboutToShow and again by the show event, but the first round clears the
  // mark and the second finds nothing due. A menu bar has no aboutToShow and depends on the
  // watcher.
  if (auto *popup = qobject_cast<QMenu *>(&Menu)) connect(popup, &QMenu::aboutToShow, popup, due);
  new TShowWatcher(Menu, due);
}

void TGuiController::ChooseAccelerators(QWidget &Menu) {
  Menu.setProperty("pellamAcceleratorsDue", false);
  ++fAcceleratorRounds;
  std::vector<QAction *> actions;
  // The search for letters is bounded by MaxThinkTime, measured with the controller's clock.
  TCaptionSet set(fClock);
  set.MaxThinkTime = kAcceleratorThinkTime;
  set.SetProhibitedHotkeys(u"ilI");  // letters too narrow to see underlined
  set.AllowDuplicateHotkeys = true;
  for (QAction *a : Menu.actions()) {
    // Skipped entries must be left out of both lists, since Captions[i] is written back to
    // actions[i] below.
    if (a->isSeparator() || a->text().isEmpty()) continue;
    actions.push_back(a);
    // The shortcut after the tab is no part of the caption; its letters must not be picked. It is
    // put back together with the new text.
    set.AddCaption(ModelText(a->text().section(u'\t', 0, 0)));
  }
  if (actions.empty()) return;
  set.RethinkHotkeys();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const QString tail = actions[i]->text().contains(u'\t') ? u'\t' + actions[i]->text().section(u'\t', 1) : QString();
    actions[i]->setText(QtText(set.Captions[i]) + tail);
  }
}

void TGuiController::BuildShortcuts(TWindowUi &Ui, TPropertyLayout &Layout) {
  for (TPropertyLayoutElement *e = Layout.RootElement(); e; e = e->Next.get()) {
    if (e->ElementType == etFormatCmd) continue;
    TPropertyLayoutItem *item = e->Item();
    TProperty *p = item ? WindowProperty(Ui, *item) : nullptr;
    // A reference that cannot be resolved is logged and passed over, so the other shortcuts of the
    // layout still work.
    if (e->ElementType == etUnresolvedItemRef || !item || !p) {
      LogGuiDef(FormatW(u"Item reference is not resolved [%s].[%s]", {GetCRC32Name(e->ColId), GetCRC32Name(e->ItemId)}));
      continue;
    }
    if (item->ShortCutCount() == 0) continue;
    AddWindowShortcuts(Ui, *item, *p);
  }
}

void TGuiController::ReleaseInterface(QMainWindow &Window) {
  const auto it = std::find_if(fWindows.begin(), fWindows.end(), [&](const auto &W) { return W->Window == &Window; });
  if (it == fWindows.end()) return;
  // The entry leaves the list before anything is deleted, so that handlers running during the
  // teardown no longer find the window. The entry itself lives until the end of the method.
  std::unique_ptr<TWindowUi> ui = std::move(*it);
  fWindows.erase(it);
  // Captured controls go back to where they were before the toolbars go.
  for (const TCapture &c : ui->Captures) {
    if (!c.Control) continue;
    // A control whose old parent is gone moves to the window. setParent hides a widget, so its
    // former visibility has to be set afterwards.
    c.Control->setParent(c.OldParent ? c.OldParent.data() : &Window);
    c.Control->setVisible(c.WasVisible);
  }
  // An object already deleted along with its parent leaves an empty pointer here, and deleting
  // that does nothing. Deleting an action also runs the handlers that clear its binding and tag
  // record.
  for (const auto &o : ui->Built) delete o.data();
}

void TGuiController::TimedInterfaceRecreate() {
  // A running timer is not started again, so a burst of requests ends in one rebuild, counted from
  // the first of them.
  if (!fRecreateTimer.isActive()) fRecreateTimer.start();
}

void TGuiController::RecreateNow() {
  // A direct call covers a request still waiting, which would otherwise rebuild a second time.
  fRecreateTimer.stop();
  struct TAgain {
    QPointer<QMainWindow> Window;
    std::vector<TPropertyCollection *> Collections;
    std::uint32_t Id;
    std::string Category;
    std::vector<std::string> Nested;
  };
  // Category by category, in the order the categories first came.
  std::vector<TAgain> again;
  for (const auto &w : fWindows)
    if (w->Window) again.push_back({w->Window, w->DefCollections, w->LayoutCollectionId, w->Category, w->Nested});
  for (const TAgain &a : again) {
    // Rebuilding one window runs handlers that may close another, so each is checked again. The
    // list is a copy because releasing and applying both change fWindows.
    if (!a.Window) continue;
    ReleaseInterface(*a.Window);
    ApplyLayoutCollection(*a.Window, a.Collections, a.Id, a.Category, a.Nested);
  }
}

// A window's own collection takes its interface with it; a further one only
// leaves its lists (its items' bindings find no collection from now on).
void TGuiController::PropertyCollectionReleased(TPropertyCollection *Collection) {
  // Runs backwards because ReleaseInterface erases the entry at i; the entries still to come keep
  // their indexes.
  for (std::size_t i = fWindows.size(); i-- > 0;) {
    TWindowUi &w = *fWindows[i];
    if (w.Collection == Collection && w.Window) {
      ReleaseInterface(*w.Window);
      continue;
    }
    std::erase(w.DefCollections, Collection);
    std::erase(w.Collections, Collection);
  }
  // Duplicates made for this collection are forgotten by its serial, which is the second half of
  // their key.
  if (Collection) std::erase_if(fLocalLinks, [&](const auto &L) { return L.first.second == Collection->Serial(); });
}

std::vector<std::unique_ptr<TGuiController::TWindowUi>>::iterator TGuiController::CategoryEnd(
    const std::string &Category) {
  auto at = std::find(fCategories.begin(), fCategories.end(), Category);
  // A new category is ranked after the known ones and keeps its rank even when its last window
  // closes.
  if (at == fCategories.end()) at = fCategories.insert(fCategories.end(), Category);
  const auto rank = [this](const std::string &C) {
    return std::find(fCategories.begin(), fCategories.end(), C) - fCategories.begin();
  };
  const auto mine = at - fCategories.begin();
  // Gives the place just before the first window of a later category. With categories "main" and
  // "editor" and windows main, editor, editor, another "main" window goes to index 1.
  return std::find_if(fWindows.begin(), fWindows.end(), [&](const auto &W) { return rank(W->Category) > mine; });
}

void TGuiController::ReleaseLayoutCollection(std::uint32_t LayoutCollectionId, QMainWindow &Window) {
  const TWindowUi *ui = Find(Window);
  // Compares the id so that a window which has been given another layout collection since then
  // keeps it.
  if (ui && ui->LayoutCollectionId == LayoutCollectionId) ReleaseInterface(Window);
}

std::vector<QMainWindow *> TGuiController::CategoryWindows(const std::string &Category) const {
  std::vector<QMainWindow *> out;
  for (const auto &w : fWindows)
    if (w->Category == Category && w->Window) out.push_back(w->Window);
  return out;
}

TProperty *TGuiController::TranslateProperty(QMainWindow &Window, TProperty *Property) const {
  const TWindowUi *ui = Find(Window);
  // A window without an interface gets the property back unchanged.
  return ui ? Translate(*ui, Property) : Property;
}

TProperty *TGuiController::Translate(const TWindowUi &Ui, TProperty *Property) {
  if (!Property) return nullptr;
  // Looks for the first per-window collection that owns the property and takes its own property of
  // the same id. Without one, the given property is used, so an item can still work on the root's
  // value.
  for (TPropertyCollection *c : Ui.Collections)
    if (c && !c->IsRoot() && c->OwnesProperty(Property))
      if (TProperty *own = c->FindProperty(Property->Id())) return own;
  return Property;
}

TPropertyCollection *TGuiController::FindPropertyCollection(QMainWindow &Window, std::uint32_t Id) const {
  if (const TWindowUi *ui = Find(Window))
    for (TPropertyCollection *c : ui->Collections)
      if (c && c->Id() == Id) return c;
  return nullptr;
}

std::uint32_t TGuiController::WindowLayoutCollection(QMainWindow &Window,
                                                    std::vector<TPropertyCollection *> *Collections) const {
  const TWindowUi *ui = Find(Window);
  // The list is emptied for an unknown window, so the caller does not read old contents along with
  // the result 0.
  if (Collections) *Collections = ui ? ui->DefCollections : std::vector<TPropertyCollection *>();
  return ui ? ui->LayoutCollectionId : 0;
}

std::function<void(QMainWindow &Window, std::uint32_t ItemId)> &CustomizeHandler() {
  // Returned by reference so that it can be assigned from outside. It is empty until then, and a
  // caller has to test it first.
  static std::function<void(QMainWindow &, std::uint32_t)> handler;
  return handler;
}

int TGuiController::NestedCount(QMainWindow &Window) const {
  const TWindowUi *ui = Find(Window);
  return ui ? static_cast<int>(ui->Nested.size()) : 0;
}

QMainWindow *TGuiController::NestedWindow(QMainWindow &Window, int Index) const {
  const TWindowUi *ui = Find(Window);
  if (!ui || Index < 0 || Index >= static_cast<int>(ui->Nested.size())) return nullptr;
  // Nested holds category names and not windows, so the answer follows the windows open at the
  // moment: the first one of that category, or null when there is none.
  const std::vector<QMainWindow *> windows = CategoryWindows(ui->Nested[static_cast<std::size_t>(Index)]);
  return windows.empty() ? nullptr : windows.front();
}

QMenu *TGuiController::Popup(QMainWindow &Window, const std::string &Control) const {
  const TWindowUi *ui = Find(Window);
  if (!ui) return nullptr;
  const auto it = ui->Popups.find(Control);
  // The menu is deleted with the interface, so ask again after a rebuild instead of keeping the
  // pointer.
  return it == ui->Popups.end() ? nullptr : it->second.data();
}

QMenu *TGuiController::CustomizePopup(QMainWindow &Window) const {
  const TWindowUi *ui = Find(Window);
  return ui ? ui->Customize.data() : nullptr;
}

QMenu *TGuiController::CustomizeSubmenu(QMainWindow &Window) const {
  const TWindowUi *ui = Find(Window);
  return ui ? ui->CustomizeSub.data() : nullptr;
}

std::vector<QToolBar *> TGuiController::Toolbars(QMainWindow &Window) const {
  std::vector<QToolBar *> out;
  if (const TWindowUi *ui = Find(Window))
    for (const auto &b : ui->Toolbars)
      if (b) out.push_back(b);
  return out;
}

// The worker timers: the user definition file is written 2000 ms after the
// last save request, and the creation period ends 2000 ms after the last
// build or request. Each fires once.
void TGuiController::SetUpWorkerTimers() {
  fSaveTimer.setSingleShot(true);
  fSaveTimer.setInterval(kSaveDelay);
  connect(&fSaveTimer, &QTimer::timeout, this, &TGuiController::SaveTimerFired);
  fCreationTimer.setSingleShot(true);
  fCreationTimer.setInterval(kCreationPeriod);
  connect(&fCreationTimer, &QTimer::timeout, this, [this] { fCreationMode = false; });
}

// A save still pending is done at once; list headers draw their own arrows again.
void TGuiController::EndWorkerTimers() {
  fSaveTimer.stop();
  fCreationTimer.stop();
  // The timer is stopped, so a waiting request would be lost unless it is carried out here.
  if (fConfigSavePending) SaveTimerFired();
  // The painter installed by SetGlyphManager captures this controller and has to be taken away
  // before the controller goes.
  if (fGlyphs) SetGlyphManager(nullptr);
}

void TGuiController::StartCreationPeriod() {
  fCreationMode = true;
  fCreationTimer.start();
}

void TGuiController::SaveUserConfig() {
  StartCreationPeriod();
  fConfigSavePending = true;
  // Unlike the rebuild timer, this one starts over with each request: requests at 0 and 1500 ms
  // lead to one write at 3500 ms.
  fSaveTimer.start();
}

void TGuiController::SaveTimerFired() {
  // Cleared before writing, so that a request made during the write stays pending.
  fConfigSavePending = false;
  if (WriteUserConfig) WriteUserConfig();
}

void TGuiController::SetGlyphManager(TGlyphManager *Manager) {
  fGlyphs = Manager;
  // The cached references came from the former manager and are looked up again at the next
  // painting.
  fSortRef[0] = fSortRef[1] = nullptr;
  if (Manager)
    XTVSortMarkPainter = [this](TCanvas &Canvas, TRect &Rect, std::uint8_t Mark) { PaintSortMark(Canvas, Rect, Mark); };
  else
    XTVSortMarkPainter = nullptr;
}

void TGuiController::PaintSortMark(TCanvas &Canvas, TRect &Rect, std::uint8_t Mark) {
  if (fGlyphs) {
    fGlyphs->SelectNamedGlyphSet(u"ListIcons");
    if (!fSortRef[0]) {
      fSortRef[0] = fGlyphs->GetGlyphRefOf(GlyphIdOf(u"mlvSortDesc"));
      fSortRef[1] = fGlyphs->GetGlyphRefOf(GlyphIdOf(u"mlvSortAsc"));
    }
    // Any mark other than 0 takes the second slot, mlvSortAsc; 0 takes mlvSortDesc.
    const TGlyphRef *ref = fSortRef[Mark ? 1 : 0];
    TBitmap32 image;
    if (ref && ref->GlyphSet && ref->Index >= 0 && ref->GlyphSet->Images().GetLegacyBitmap(ref->Index, image))
      Canvas.DrawBitmap(Rect.Left, Rect.Top, image, 255);
  }
  // The space is taken even when no image could be drawn, so what the caller draws next starts at
  // the same place either way: a Left of 4 becomes 20.
  Rect.Left += 16;
}

namespace {

std::unique_ptr<TGuiController> gOwned;

}  // namespace

// Runs once: the controller of the property manager (made when there is
// none yet), with the menu and toolbar glyph caches of the program.
void InitializeTBXProps() {
  if (gOwned) return;
  if (!PropertyManager()) InitializePropertyManager();
  // The controller takes the manager by reference and registers with it in its constructor, so the
  // manager must exist by now.
  gOwned = std::make_unique<TGuiController>(*PropertyManager());
  gController = gOwned.get();
  CheckResources();
  TGlyphManager &glyphs = GlyphResources().Manager();
  gOwned->SetImageCaches(&glyphs.GetNamedGlyphSet("MenuIcons"), &glyphs.GetNamedGlyphSet("ToolbarIcons"));
  gOwned->SetGlyphManager(&glyphs);
  gOwned->WriteUserConfig = [] { WriteUserUIDefinitions(); };
}

void FinalizeTBXProps() {
  if (gOwned) gOwned->SetCreationMode();  // no toolbar moves are recorded from here on
  // Cleared before the controller is destroyed, so code that runs during its teardown gets null
  // from GuiController. The destructor still writes a pending save through WriteUserConfig.
  gController = nullptr;
  gOwned.reset();
}

namespace {

TStartupRegistration gInitializeTBXProps(InitializeTBXProps, slmAppCreated, 550, u"InitializeTBXProps");
TStartupRegistration gFinalizeTBXProps(FinalizeTBXProps, slmShutdown, 19880, u"FinalizeTBXProps");

}  // namespace
