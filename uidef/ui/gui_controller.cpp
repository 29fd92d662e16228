#include "uidef/ui/gui_controller.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidgetAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <limits>

#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "foundation/ui/qt_canvas.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/image_cache.h"
#include "uidef/model/caption_set.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/toolbar_placements.h"
#include "uidef/ui/qt_texts.h"
#include "uidef/ui/selection_items.h"

namespace {

constexpr std::uint32_t kFormatSeparator = 1;

}  // namespace

// One action bound to one property of a window's collection. The action
// leaves the binding at once when Qt frees it; the property is reached by
// its collection's serial, so a binding outliving its collection does nothing.
class TActionBinding : public IPropertyClient, public IPropertyStateClient {
public:
  TActionBinding(QAction &Action, TProperty &Property, const TPropertyLink &Link)
      : fAction(&Action), fSerial(Property.Parent()->Serial()), fPropId(Property.Id()),
        fParam(Link.ParamCount() > 0 ? Link.GetPropertyLinkParam(0).I : 0), fSid(Link.SubPropertyId()) {}

  void PropertyValueChanged(TProperty &Property, std::uint32_t) override { Refresh(Property); }
  void PropertyStateChanged(TProperty &Property, int) override { Refresh(Property); }

  void Refresh(TProperty &P) {
    if (!fAction) return;
    fUpdating = true;
    fAction->setEnabled(P.IsEnabled());
    fAction->setVisible(P.IsVisible());
    if (fAction->isCheckable())
      fAction->setChecked(P.PropertyType() == ptBoolean ? P.GetAsBoolean(fSid) : P.GetSelection(fParam));
    fUpdating = false;
  }
  // The user used the action.
  void Fire(bool Checked) {
    if (fUpdating) return;
    WithProperty([&](TProperty &P) {
      if (P.PropertyType() == ptBoolean) {
        if (P.ChangeMode() == pcmNeverChange)
          P.Refresh();
        else
          P.SetAsBoolean(Checked, fSid);
      } else if (P.PropertyType() == ptSelect || P.PropertyType() == ptSelectMultiple) {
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
  void PropertyStateChanged(TProperty &Property, int) override { Show(Property); }
  void Detach(const std::shared_ptr<TItemClient> &Self) {
    TPropertyCollection::WithLiveCollection(fSerial, [&](TPropertyCollection &C) {
      if (TProperty *P = C.FindProperty(fPropId)) P->UnregisterPropertyClient(Self);
    });
  }
  std::function<void(TProperty &)> Show;

private:
  int fSerial;
  std::uint32_t fPropId;
};

TGuiController::TWindowUi::~TWindowUi() {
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
}

TGuiController::~TGuiController() {
  FlushPendingSave();
  ReleaseEverything();
  if (fManager && fManager->UserInterfaceController() == this) fManager->SetUserInterfaceController(nullptr);
}

void TGuiController::ReleaseEverything() {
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
  fManager = nullptr;
}

TGuiController::TWindowUi *TGuiController::Find(const QMainWindow &Window) const {
  for (const auto &w : fWindows)
    if (w->Window == &Window) return w.get();
  return nullptr;
}

void TGuiController::ApplyLayoutCollection(QMainWindow &Window, TPropertyCollection &Collection,
                                           std::uint32_t LayoutCollectionId) {
  if (Find(Window)) return;
  auto ui = std::make_unique<TWindowUi>();
  ui->Window = &Window;
  ui->Collection = &Collection;
  ui->LayoutCollectionId = LayoutCollectionId;
  TWindowUi &ref = *ui;
  fWindows.push_back(std::move(ui));
  // A window freed without a release leaves the controller too (one connection per window).
  disconnect(&Window, &QObject::destroyed, this, nullptr);
  connect(&Window, &QObject::destroyed, this, [this](QObject *Gone) {
    std::erase_if(fWindows, [Gone](const auto &W) { return W->Window.isNull() || W->Window == Gone; });
  });
  Build(ref);
}

void TGuiController::Build(TWindowUi &Ui) {
  ++fBuildCount;
  QMainWindow &window = *Ui.Window;
  TLayoutCollection *lc = fManager ? fManager->FindLayoutCollection(Ui.LayoutCollectionId, false) : nullptr;
  std::vector<TBarEntry> bars;
  bool hasMenuBar = false;
  for (int i = 0; lc && i < lc->ItemCount(); ++i) {
    const TLayoutCollectionItem *entry = lc->GetItem(i);
    TPropertyLayout *layout = fManager ? fManager->LocatePropertyLayout(entry->ItemId, false) : nullptr;
    if (!layout) continue;
    const std::uint32_t type = layout->TypeId();
    if (type == LayoutTypeShortcuts()) {
      BuildShortcuts(Ui, *layout);
    } else if (type == LayoutTypePopupMenu()) {
      auto *menu = new QMenu(&window);
      Ui.Built.emplace_back(menu);
      BuildLevel(Ui, layout->RootElement(), *menu, btMenu, 0);
      Ui.Popups[entry->Control] = menu;
      if (QWidget *owner = window.findChild<QWidget *>(QString::fromStdString(entry->Control))) {
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(owner, &QWidget::customContextMenuRequested, menu,
                [menu, owner](const QPoint &At) { menu->popup(owner->mapToGlobal(At)); });
      }
    } else if (type == LayoutTypeMenuBar() && ParseToolbarPlacement(entry->Control).Dock.empty()) {
      hasMenuBar = true;
      auto *bar = new QMenuBar(&window);
      window.setMenuBar(bar);
      Ui.Built.emplace_back(bar);
      fInMenuBar = true;
      BuildLevel(Ui, layout->RootElement(), *bar, btMenu, 0);
      fInMenuBar = false;
    } else {
      hasMenuBar = hasMenuBar || type == LayoutTypeMenuBar();
      bars.push_back({entry, layout});
    }
  }
  PlaceToolbars(Ui, bars, hasMenuBar);
}

TProperty *TGuiController::WindowProperty(TWindowUi &Ui, TPropertyLayoutItem &Item) const {
  if (!Item.PropertyLinkRef()) return nullptr;
  TProperty *p = Item.PropertyLinkRef()->GetProperty();
  if (!p) return nullptr;
  // The definitions bind items to the root collection; the window's copy
  // holds the values of this window.
  if (p->Parent() != Ui.Collection && Ui.Collection->OwnesProperty(p))
    if (TProperty *own = Ui.Collection->FindProperty(p->Id())) return own;
  return p;
}

void TGuiController::Bind(QAction &Action, TProperty &Property, const TPropertyLink &Link) {
  auto binding = std::make_shared<TActionBinding>(Action, Property, Link);
  fBindings[&Action] = binding;
  Property.RegisterPropertyClient(binding);
  connect(&Action, &QAction::triggered, this, [b = binding.get()](bool Checked) { b->Fire(Checked); });
  // While destroyed is signalled the object is only a QObject any more: the
  // binding is found by the address it was made with, never through a cast.
  connect(&Action, &QObject::destroyed, this, [this, Key = &Action](QObject *) {
    const auto it = fBindings.find(Key);
    if (it == fBindings.end()) return;
    const std::shared_ptr<TActionBinding> b = it->second;
    fBindings.erase(it);
    b->Detach(b);
  });
  binding->Refresh(Property);
}

QAction *TGuiController::MakeBoundAction(TWindowUi &Ui, TPropertyLayoutItem &Item, QObject &Parent, bool ForMenu) {
  TProperty *p = WindowProperty(Ui, Item);
  const std::shared_ptr<TGuiTag> &tag = Item.GuiTag();
  std::u16string caption = ForMenu ? tag->GetMenuCaption() : tag->GetToolbarCaption();
  if (caption.empty() && p) caption = ForMenu ? p->SafeGuiTag()->GetMenuCaption() : p->SafeGuiTag()->GetToolbarCaption();
  auto *action = new QAction(QtText(caption), &Parent);
  std::u16string hint = tag->GetHint();
  if (hint.empty() && p) hint = p->SafeGuiTag()->GetHint();
  if (!hint.empty()) action->setStatusTip(QtText(hint));
  SetIcon(*action, *tag, p);
  if (!p) return action;
  // A boolean (or a value of a selection) that never changes shows no check mark.
  const bool select = p->PropertyType() == ptSelect || p->PropertyType() == ptSelectMultiple;
  if ((p->PropertyType() == ptBoolean || select) && p->ChangeMode() != pcmNeverChange) action->setCheckable(true);
  Bind(*action, *p, *Item.PropertyLinkRef());
  if (Item.ShortCutCount() > 0 && !Item.NoShortcuts() && ForMenu && !fInMenuBar) {
    action->setText(action->text() + u'\t' + QtKeyOf(Item.GetShortCut(0)).toString(QKeySequence::NativeText));
  } else if (Item.ShortCutCount() > 0 && !Item.NoShortcuts() && fInMenuBar) {
    // Shortcuts are global only in a menu bar: the window's own action
    // carries the first one, so it works while the menu is closed; the menu
    // entry only shows it (two actions with one shortcut would both be
    // ambiguous). Popups show it; toolbars leave it to the menu bar.
    auto *global = new QAction(Ui.Window);
    global->setShortcut(QtKeyOf(Item.GetShortCut(0)));
    global->setShortcutContext(Qt::WindowShortcut);
    Ui.Window->addAction(global);
    Ui.Built.emplace_back(global);
    Bind(*global, *p, *Item.PropertyLinkRef());
    if (ForMenu) action->setText(action->text() + u'\t' + global->shortcut().toString(QKeySequence::NativeText));
  }
  return action;
}

TItemClient &TGuiController::Watch(TWindowUi &Ui, TProperty &Property, std::function<void(TProperty &)> Show) {
  auto client = std::make_shared<TItemClient>(Property, [this, Show = std::move(Show)](TProperty &P) {
    if (!fLock) Show(P);
  });
  Ui.Clients.push_back(client);
  Property.RegisterPropertyClient(client);
  client->Show(Property);
  return *client;
}

void TGuiController::AddWidget(QWidget &Target, QWidget *Widget) {
  if (auto *bar = qobject_cast<QToolBar *>(&Target)) {
    bar->addWidget(Widget);
    return;
  }
  auto *entry = new QWidgetAction(&Target);
  entry->setDefaultWidget(Widget);
  Target.addAction(entry);
}

void TGuiController::AcceptComboText(QComboBox &Combo, TProperty &Property) {
  const QString text = Combo.currentText();
  const int index = Combo.findText(text, Qt::MatchExactly);
  if (index >= 0) {
    Property.SetAsInteger(static_cast<std::intptr_t>(Combo.itemData(index).toLongLong()));
    return;
  }
  std::u16string typed = ModelText(text);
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

void TGuiController::MakePropertyItem(TWindowUi &Ui, TPropertyLayoutItem &Item, QWidget &Target, TBuildTarget Kind) {
  TProperty *p = WindowProperty(Ui, Item);
  const TPropertyType type = p ? p->PropertyType() : ptUnknown;
  const bool noCheck = p && p->ChangeMode() == pcmNeverChange;
  const std::uint32_t sid = Item.PropertyLinkRef() ? Item.PropertyLinkRef()->SubPropertyId() : 0;
  const std::shared_ptr<TGuiTag> &tag = Item.GuiTag();
  const auto locked = [this](const std::function<void()> &Write) {
    fLock = true;
    try {
      Write();
    } catch (...) {
      fLock = false;
      throw;
    }
    fLock = false;
  };
  if ((type == ptSelect || type == ptSelectMultiple) && p->SelectionList() &&
      !(Item.PropertyLinkRef()->ParamCount() > 0 && !Item.IsSelectListSingleItem())) {
    if (Item.IsSelectListSingleItem()) {
      auto single = std::make_unique<TSelectionSingleItem>(Target);
      single->SetSelectionList(p->SelectionList(), p, noCheck, Item);
      TSelectionSingleItem *s = single.get();
      Ui.Singles.push_back(std::move(single));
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
      QPointer<QComboBox> guard(combo);
      Watch(Ui, *p, [guard, list](TProperty &P) {
        if (!guard) return;
        const QSignalBlocker block(guard.data());
        guard->clear();
        for (int i = 0; i < list->GetCount(); ++i)
          if (const std::shared_ptr<TGuiTag> t = list->GetGuiTag(i))
            guard->addItem(SelectionEntryCaption(*t), QVariant::fromValue<qlonglong>(list->GetValue(i)));
        const int at = guard->findData(QVariant::fromValue<qlonglong>(P.GetAsInteger()));
        guard->setCurrentIndex(at);
        if (at < 0) guard->setEditText(QtText(P.GetTextValue(0)));
        guard->setEnabled(P.IsEnabled());
        guard->setVisible(P.IsVisible());
      });
      TProperty *prop = p;
      connect(combo, &QComboBox::activated, combo, [combo, prop, locked](int Index) {
        locked([&] { prop->SetAsInteger(static_cast<std::intptr_t>(combo->itemData(Index).toLongLong())); });
      });
      connect(combo->lineEdit(), &QLineEdit::editingFinished, combo, [combo, prop, locked] {
        locked([&] { AcceptComboText(*combo, *prop); });
      });
      return;
    }
    auto group = std::make_unique<TSelectionGroupItem>(Target);
    group->SetSelectionList(p->SelectionList(), p, noCheck);
    TSelectionGroupItem *g = group.get();
    Ui.Groups.push_back(std::move(group));
    Watch(Ui, *p, [g](TProperty &P) {
      g->RefreshChecks();
      g->SetVisible(P.IsVisible());
      g->SetEnabled(P.IsEnabled());
    });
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
      connect(edit, &QLineEdit::textEdited, edit, [prop, sid, locked](const QString &T) {
        locked([&] { prop->SetAsString(ModelText(T), sid); });
      });
      box = edit;
    } else {
      auto *spin = new QSpinBox;
      spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
      connect(spin, &QSpinBox::valueChanged, spin, [prop, sid, locked](int V) {
        locked([&] { prop->SetAsInteger(V, sid); });
      });
      box = spin;
    }
    guard = box;
    AddWidget(Target, box);
    Watch(Ui, *p, [guard, sid](TProperty &P) {
      if (!guard) return;
      const QSignalBlocker block(guard.data());
      if (auto *edit = qobject_cast<QLineEdit *>(guard.data())) {
        edit->setText(QtText(P.GetAsString(sid)));
        const TSelectionRange r = P.SelectionRange();
        if (r.SelLength > 0) edit->setSelection(r.SelStart, r.SelLength);
      } else if (auto *spin = qobject_cast<QSpinBox *>(guard.data())) {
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
  if (type == ptColor) {
    auto *selector = new TColorSelectorItem;
    selector->setText(QtText(tag->GetToolbarCaption()));
    selector->setToolTip(QtText(tag->GetHint()));
    TProperty *prop = p;
    selector->OnChange = [this, prop, sid, locked](TColorSelectorItem &, std::uint32_t C) {
      if (!fLock) locked([&] { prop->SetAsColor(C, sid); });
    };
    AddWidget(Target, selector);
    QPointer<TColorSelectorItem> guard(selector);
    Watch(Ui, *p, [this, guard, sid](TProperty &P) {
      if (!guard) return;
      fLock = true;
      guard->SetColor(P.GetAsColor(sid));
      fLock = false;
      guard->setEnabled(P.IsEnabled());
      guard->setVisible(P.IsVisible());
    });
    return;
  }
  Target.addAction(MakeBoundAction(Ui, Item, Target, Kind == btMenu));
}

void TGuiController::SetImageCaches(TImageCache *Menu, TImageCache *Toolbar) {
  fMenuImages = Menu;
  fToolbarImages = Toolbar;
}

int TGuiController::ImageIndexOf(std::uint32_t GlyphId) {
  if (!fMenuImages || !fToolbarImages || GlyphId == 0 || GlyphId == kImageRefNone) return -1;
  const int menu = fMenuImages->GetImageIndex(GlyphId);
  const int toolbar = fToolbarImages->GetImageIndex(GlyphId);
  return menu == toolbar ? menu : -1;
}

void TGuiController::SetIcon(QAction &Action, const TGuiTag &Tag, TProperty *Property) {
  std::uint32_t ref = Tag.ImageRef();
  if (ref == 0 && Property) ref = Property->SafeGuiTag()->ImageRef();
  const int index = ImageIndexOf(ref);
  if (index < 0) return;
  QIcon icon;
  for (TImageCache *cache : {fMenuImages, fToolbarImages}) {
    TBitmap32 image;
    if (cache->Images().GetLegacyBitmap(index, image)) icon.addPixmap(QPixmap::fromImage(Bitmap32ToQImage(image)));
  }
  Action.setIcon(icon);
}

void TGuiController::BuildLevel(TWindowUi &Ui, TPropertyLayoutElement *First, QWidget &Target, TBuildTarget Kind,
                                int Depth) {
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
    TPropertyLayoutItem *item = e->Item();
    if (!item || item->IsHidden()) continue;
    switch (item->ItemType()) {
      case itItemContainer:
      case itItemContainerCombo: {
        auto *sub = new QMenu(QtText(item->GuiTag()->GetMenuCaption()), &Target);
        BuildLevel(Ui, item->ChildElements() ? item->ChildElements().get() : e->Child.get(), *sub, btMenu, Depth + 1);
        if (Kind == btToolbar) {
          auto *button = new QToolButton(&Target);
          button->setText(QtText(item->GuiTag()->GetToolbarCaption()));
          button->setMenu(sub);
          button->setPopupMode(QToolButton::InstantPopup);
          static_cast<QToolBar &>(Target).addWidget(button);
        } else {
          Target.addAction(sub->menuAction());
        }
        UpdateContainerVisibility(*sub);
        for (QAction *a : sub->actions())
          connect(a, &QAction::visibleChanged, sub, [this, sub] { UpdateContainerVisibility(*sub); });
        GiveAccelerators(*sub);
        break;
      }
      case itCaptureControl: {
        QWidget *control = Ui.Window->findChild<QWidget *>(QString::fromStdString(item->CaptureControlName()));
        if (!control || Kind != btToolbar) break;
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
  if (Depth == 0 && Kind == btMenu) GiveAccelerators(Target);
}

void TGuiController::UpdateContainerVisibility(QMenu &Menu) {
  bool any = false;
  for (QAction *a : Menu.actions())
    if (!a->isSeparator() && a->isVisible()) any = true;
  Menu.menuAction()->setVisible(any);
}

void TGuiController::GiveAccelerators(QWidget &Menu) {
  std::vector<QAction *> actions;
  TCaptionSet set(fClock);
  set.MaxThinkTime = kAcceleratorThinkTime;
  for (QAction *a : Menu.actions()) {
    if (a->isSeparator() || a->text().isEmpty()) continue;
    actions.push_back(a);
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
    if (e->ElementType == etUnresolvedItemRef || !item || !p) {
      LogGuiDef(FormatW(u"Item reference is not resolved [%s].[%s]", {GetCRC32Name(e->ColId), GetCRC32Name(e->ItemId)}));
      continue;
    }
    for (int i = 0; i < item->ShortCutCount(); ++i) {
      auto *a = new QAction(Ui.Window);
      a->setShortcut(QtKeyOf(item->GetShortCut(i)));
      a->setShortcutContext(Qt::WindowShortcut);
      Ui.Window->addAction(a);
      Ui.Built.emplace_back(a);
      Bind(*a, *p, *item->PropertyLinkRef());
    }
  }
}

void TGuiController::ReleaseInterface(QMainWindow &Window) {
  const auto it = std::find_if(fWindows.begin(), fWindows.end(), [&](const auto &W) { return W->Window == &Window; });
  if (it == fWindows.end()) return;
  std::unique_ptr<TWindowUi> ui = std::move(*it);
  fWindows.erase(it);
  // Captured controls go back to where they were before the toolbars go.
  for (const TCapture &c : ui->Captures) {
    if (!c.Control) continue;
    c.Control->setParent(c.OldParent ? c.OldParent.data() : &Window);
    c.Control->setVisible(c.WasVisible);
  }
  for (const auto &o : ui->Built) delete o.data();
}

void TGuiController::TimedInterfaceRecreate() {
  if (!fRecreateTimer.isActive()) fRecreateTimer.start();
}

void TGuiController::RecreateNow() {
  fRecreateTimer.stop();
  RecreateAround(nullptr);
}

void TGuiController::PropertyCollectionReleased(TPropertyCollection *Collection) {
  for (std::size_t i = fWindows.size(); i-- > 0;)
    if (fWindows[i]->Collection == Collection && fWindows[i]->Window) ReleaseInterface(*fWindows[i]->Window);
}

QMenu *TGuiController::Popup(QMainWindow &Window, const std::string &Control) const {
  const TWindowUi *ui = Find(Window);
  if (!ui) return nullptr;
  const auto it = ui->Popups.find(Control);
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

namespace {

std::unique_ptr<TGuiController> gOwned;

// Runs once: the controller of the property manager (made when there is
// none yet), with the menu and toolbar glyph caches of the program.
void InitializeTBXProps() {
  if (gOwned) return;
  if (!PropertyManager()) InitializePropertyManager();
  gOwned = std::make_unique<TGuiController>(*PropertyManager());
  gController = gOwned.get();
  CheckResources();
  TGlyphManager &glyphs = GlyphResources().Manager();
  gOwned->SetImageCaches(&glyphs.GetNamedGlyphSet("MenuIcons"), &glyphs.GetNamedGlyphSet("ToolbarIcons"));
}

void FinalizeTBXProps() {
  gController = nullptr;
  gOwned.reset();
}

TStartupRegistration gInitializeTBXProps(InitializeTBXProps, slmAppCreated, 550, u"InitializeTBXProps");
TStartupRegistration gFinalizeTBXProps(FinalizeTBXProps, slmShutdown, 19880, u"FinalizeTBXProps");

}  // namespace
