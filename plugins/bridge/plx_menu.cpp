/*
 * Gives plug-ins a COM-like view of the program's toolbars and commands. Plain functions in one
 * shared table check the arguments and forward to the virtual methods of the TPLXMenu behind the
 * pointer. A collection adds toolbars, a layout adds separators and commands, and an element
 * stands for one command; captions, hints and images live in the interface model, not in these
 * objects. An element's first notificator registers a client with the command's property and the
 * last one to leave ends that. Until then client and element keep each other in use, so
 * PLXDropMenuNotifications must cut the remaining ties at the end of the run.
 */
#include "plugins/bridge/plx_menu.h"

#include <algorithm>
#include <set>

#include "foundation/report_except.h"
#include "platform/utf.h"
#include "uidef/model/collections.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/layouts.h"
#include "uidef/model/properties.h"
#include "uidef/model/property_manager.h"

namespace {

// A format command of kind 1 is a separator.
constexpr std::uint32_t kSeparatorFormat = 1;
// Where a new toolbar of a collection is placed first.
const std::string kNewToolbarPlacement = ";100;100";

// The cast holds just for objects built on TPLXMenu, whose constructor pairs this table with the
// object; an IPLXMenu implemented by a plug-in must not get here.
TPLXMenu &Of(IPLXMenu *S) { return *static_cast<TPLXMenu *>(plx::ObjectOf(S)); }

// A template value, or Fallback when the template has none.
std::string TemplateAnsi(IPLXDataProvider *T, std::int32_t ID) {
  // The first call has no buffer and asks for the length. A failure there means "no value" only if
  // the length stayed 0, so a provider may report the missing buffer as an error and still give
  // the size. A missing value comes back as an empty string.
  std::uint32_t len = 0;
  if (T->lpVtbl->GetString(T, ID, nullptr, 0, &len) < 0 && len == 0) return {};
  std::string out(len, '\0');
  if (len && T->lpVtbl->GetString(T, ID, out.data(), len, &len) != PLX_S_OK) return {};
  // The second call may report another length: after a first answer of 5, a 3 cuts the text to 3,
  // while a 9 leaves it at 5, the size of the buffer.
  out.resize(std::min<std::size_t>(len, out.size()));
  return out;
}
std::u16string TemplateWide(IPLXDataProvider *T, std::int32_t ID) {
  // The same two steps as TemplateAnsi, with lengths in UTF-16 units instead of bytes.
  std::uint32_t len = 0;
  if (T->lpVtbl->GetWidestring(T, ID, nullptr, 0, &len) < 0 && len == 0) return {};
  std::u16string out(len, u'\0');
  if (len && T->lpVtbl->GetWidestring(T, ID, out.data(), len, &len) != PLX_S_OK) return {};
  out.resize(std::min<std::size_t>(len, out.size()));
  return out;
}

// The body becomes a lambda, so a return in it ends the lambda and not the function around it. The
// macro has one parameter: a comma outside parentheses, as in a declaration of two variables,
// would split the body into two arguments.
#define PLX_MENU_GUARD(body) PLXGuarded([&]() -> PLXRESULT { body })

PLXRESULT MenuQueryInterface(IPLXMenu *S, const PLXGUID *IID, void **Out) { return plx::CallQueryInterface(S, IID, Out); }
std::uint32_t MenuAddRef(IPLXMenu *S) { return plx::CallAddRef(S); }
std::uint32_t MenuRelease(IPLXMenu *S) { return plx::CallRelease(S); }

PLXRESULT MenuGetString(IPLXMenu *S, std::int32_t ID, char *P, std::uint32_t Max, std::uint32_t *Len) {
  // Len is required even when P is null. It is zeroed before the guarded part, so a refused ID
  // leaves a length of 0.
  if (!Len) return PLX_E_POINTER;
  *Len = 0;
  return PLX_MENU_GUARD({
    if (ID != PLX_MENU_NAME) return PLX_E_INVALIDARG;
    const std::string v = Utf16ToUtf8(Of(S).GetName());
    return PLXPutText(v.data(), v.size(), P, Max, Len);
  });
}
// A null text counts as an empty one. Update follows the change so that what is on screen can
// catch up.
PLXRESULT MenuSetString(IPLXMenu *S, std::int32_t ID, const char *V) {
  return PLX_MENU_GUARD({
    if (ID != PLX_MENU_NAME) return PLX_E_INVALIDARG;
    Of(S).SetName(Utf8ToUtf16(V ? V : ""));
    Of(S).Update();
    return PLX_S_OK;
  });
}
// Caption and hint exist just as wide strings and the name just as a narrow one; the wrong pairing
// gives PLX_E_INVALIDARG.
PLXRESULT MenuGetWidestring(IPLXMenu *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) {
  if (!Len) return PLX_E_POINTER;
  *Len = 0;
  return PLX_MENU_GUARD({
    std::u16string v;
    if (ID == PLX_MENU_CAPTION)
      v = Of(S).GetCaption();
    else if (ID == PLX_MENU_HINT)
      v = Of(S).GetHint();
    else
      return PLX_E_INVALIDARG;
    return PLXPutText(v.data(), v.size(), P, Max, Len);
  });
}
PLXRESULT MenuSetWidestring(IPLXMenu *S, std::int32_t ID, const char16_t *V) {
  return PLX_MENU_GUARD({
    const std::u16string v = V ? std::u16string(V) : std::u16string();
    if (ID == PLX_MENU_CAPTION)
      Of(S).SetCaption(v);
    else if (ID == PLX_MENU_HINT)
      Of(S).SetHint(v);
    else
      return PLX_E_INVALIDARG;
    Of(S).Update();
    return PLX_S_OK;
  });
}
PLXRESULT MenuAssign(IPLXMenu *, IPLXUnknown *) { return PLX_E_NOTIMPL; }
PLXRESULT MenuStream(IPLXMenu *, IPLXStream *) { return PLX_E_NOTIMPL; }
PLXRESULT MenuGetInteger(IPLXMenu *S, std::int32_t ID, std::int32_t *V) {
  if (!V) return PLX_E_POINTER;
  return PLX_MENU_GUARD({
    switch (ID) {
      // Identifiers are unsigned; one above 0x7FFFFFFF comes out negative, such as 0xFFFFFFFE as
      // -2. Casting back restores it.
      case PLX_MENU_ID: *V = static_cast<std::int32_t>(Of(S).Identifier()); return PLX_S_OK;
      case PLX_MENU_KIND: *V = Of(S).Kind(); return PLX_S_OK;
      case PLX_MENU_IMAGE: *V = Of(S).GetImage(); return PLX_S_OK;
      default: return PLX_E_INVALIDARG;
    }
  });
}
// The image is the one number that can be set; the identifier and the kind are read-only.
PLXRESULT MenuSetInteger(IPLXMenu *S, std::int32_t ID, std::int32_t V) {
  return PLX_MENU_GUARD({
    if (ID != PLX_MENU_IMAGE) return PLX_E_INVALIDARG;
    Of(S).SetImage(V);
    Of(S).Update();
    return PLX_S_OK;
  });
}
// Fills the slots for value types a menu does not have. The output is left untouched.
template <class T>
PLXRESULT MenuGetOther(IPLXMenu *, std::int32_t, T *) {
  return PLX_E_NOTIMPL;
}
template <class T>
PLXRESULT MenuSetOther(IPLXMenu *, std::int32_t, T) {
  return PLX_E_NOTIMPL;
}
PLXRESULT MenuGetInterface(IPLXMenu *, std::int32_t, IPLXUnknown **V) {
  // An interface pointer is cleared even though the call is refused, so a caller that releases it
  // regardless does no harm.
  if (V) *V = nullptr;
  return PLX_E_NOTIMPL;
}
std::int32_t MenuItemCount(IPLXMenu *S) {
  // This slot returns the count itself and has no room for a result code, so n starts as the error
  // and keeps it if the body throws.
  std::int32_t n = static_cast<std::int32_t>(PLX_E_FAIL);
  PLX_MENU_GUARD({
    n = Of(S).ItemCount();
    return PLX_S_OK;
  });
  return n;
}
PLXRESULT MenuGetItem(IPLXMenu *, std::int32_t, IPLXMenu **Item) {
  if (Item) *Item = nullptr;
  return PLX_E_NOTIMPL;
}
// Returns nothing, so a failure in the body is dropped here.
void MenuUpdate(IPLXMenu *S) {
  PLX_MENU_GUARD({
    Of(S).Update();
    return PLX_S_OK;
  });
}
PLXRESULT MenuAdd(IPLXMenu *S, IPLXDataProvider *T, IPLXMenu **Item) {
  // The item is cleared before the work starts; it stays null on failure and also after adding a
  // separator, which succeeds without an object.
  if (!Item) return PLX_E_POINTER;
  *Item = nullptr;
  return PLX_MENU_GUARD({ return Of(S).Add(T, Item); });
}
PLXRESULT MenuInsert(IPLXMenu *, std::int32_t, IPLXDataProvider *, IPLXMenu **Item) {
  if (Item) *Item = nullptr;
  return PLX_E_NOTIMPL;
}
PLXRESULT MenuDelete(IPLXMenu *, std::int32_t) { return PLX_E_NOTIMPL; }
PLXRESULT MenuRegister(IPLXMenu *S, std::int32_t EventID, IPLXDataProvider *, IPLXEventNotificator *N) {
  return PLX_MENU_GUARD({ return Of(S).RegisterNotification(EventID, N); });
}
PLXRESULT MenuUnregister(IPLXMenu *S, std::int32_t EventID, IPLXDataProvider *, IPLXEventNotificator *N) {
  return PLX_MENU_GUARD({ return Of(S).UnregisterNotification(EventID, N); });
}

// The entries are matched to the slots by position, so their order must follow IPLXMenuVtbl. The
// compiler would not notice two entries of the same signature changing places.
const IPLXMenuVtbl kMenuVtbl = {
    MenuQueryInterface, MenuAddRef, MenuRelease,
    MenuGetString, MenuSetString, MenuGetWidestring, MenuSetWidestring,
    MenuAssign, MenuStream, MenuStream,
    MenuGetInteger, MenuSetInteger,
    MenuGetOther<std::int64_t>, MenuSetOther<std::int64_t>,
    MenuGetOther<std::int32_t>, MenuSetOther<std::int32_t>,
    MenuGetOther<double>, MenuSetOther<double>,
    MenuGetOther<void *>, MenuSetOther<void *>,
    MenuGetInterface, MenuSetOther<IPLXUnknown *>,
    MenuItemCount, MenuGetItem, MenuUpdate, MenuAdd, MenuInsert, MenuDelete,
    MenuRegister, MenuUnregister,
};

const PLXGUID kIIDMenu = PLX_IID_IMENU;
const PLXGUID kIIDDataProvider = PLX_IID_IDATAPROVIDER;
const PLXGUID kIIDStringProvider = PLX_IID_ISTRINGPROVIDER;

// Throws instead of returning null, so callers need no check of their own but must run inside a
// guarded body.
TPropertyManager &Manager() {
  TPropertyManager *m = PropertyManager();
  if (!m) throw EPLXMenuError(u"The interface model is not loaded");
  return *m;
}

// Hands out a new menu object with one reference.
IPLXMenu *Handed(TPLXMenu *M) {
  // This is the reference the plug-in gives back with Release.
  M->AddRef();
  return M->Intf();
}

}  // namespace

// Hears the command of an element and tells the element's notificators; it
// keeps the element alive while registered with the property.
class TPLXMenuClient : public IPropertyClient, public std::enable_shared_from_this<TPLXMenuClient> {
public:
  // The property holds the client and the client holds the element, so notifications go on after
  // the plug-in has released its menu object.
  explicit TPLXMenuClient(TPLXMenu_Element *E) : fElement(E) { fElement->AddRef(); }
  ~TPLXMenuClient() override {
    // Leaves the set first, as Release may destroy the element and nothing here may touch it
    // afterwards.
    Live().erase(this);
    fElement->Release();
  }
  void PropertyValueChanged(TProperty &Property, std::uint32_t Sid) override {
    if (!fElement || Property.IsNull(Sid) || fElement->NotificatorCount() == 0) return;
    // A notificator that unregisters ends this client's registration.
    const std::shared_ptr<TPLXMenuClient> self = shared_from_this();
    // Keeps the element usable until the loop over its notificators has ended, even if one of them
    // drops the last other reference.
    TPLXRef<IPLXMenu> keep(fElement->Intf());
    fElement->NotifyCommand(static_cast<std::int32_t>(Property.Id()), Sid);
  }
  // The set of clients registered now, for the end of the run.
  static std::set<TPLXMenuClient *> &Live() {
    static std::set<TPLXMenuClient *> live;
    return live;
  }
  TPLXMenu_Element *Element() const { return fElement; }

private:
  TPLXMenu_Element *fElement;
};

TPLXMenu::TPLXMenu() : fIntf{&kMenuVtbl, this} {}
TPLXMenu::~TPLXMenu() = default;

void *TPLXMenu::FindInterface(const PLXGUID &IID) {
  // One pointer answers for all three interfaces, which works as long as the menu's table begins
  // with the slots of the two provider interfaces in their own order.
  if (IID == kIIDMenu || IID == kIIDDataProvider || IID == kIIDStringProvider) return &fIntf;
  return nullptr;
}

// The answer of menu kinds that take no items; collection and layout override it.
PLXRESULT TPLXMenu::Add(IPLXDataProvider *, IPLXMenu **Item) {
  if (Item) *Item = nullptr;
  return PLX_E_NOTIMPL;
}

PLXRESULT TPLXMenu::RegisterNotification(std::int32_t EventID, IPLXEventNotificator *N) {
  if (EventID != PLX_EVENT_MENU_COMMAND || !N) return PLX_E_INVALIDARG;
  // The list takes a reference and does not look for duplicates: a notificator registered twice is
  // told twice and must be unregistered twice. Just the step from none to one starts the
  // notifications.
  FPropClntNotifLst.emplace_back(N);
  if (FPropClntNotifLst.size() == 1) StartNotifications();
  return PLX_S_OK;
}

PLXRESULT TPLXMenu::UnregisterNotification(std::int32_t EventID, IPLXEventNotificator *N) {
  if (EventID != PLX_EVENT_MENU_COMMAND) return PLX_E_INVALIDARG;
  auto it = std::find_if(FPropClntNotifLst.begin(), FPropClntNotifLst.end(),
                         [N](const TPLXRef<IPLXEventNotificator> &R) { return R.Get() == N; });
  if (it == FPropClntNotifLst.end()) return PLX_E_INVALIDARG;
  // Moved out of the list so that the notificator is released at the return, when list and
  // registration are settled; its Release may run the plug-in's code.
  TPLXRef<IPLXEventNotificator> gone = std::move(*it);
  FPropClntNotifLst.erase(it);
  if (FPropClntNotifLst.empty()) StopNotifications();
  return PLX_S_OK;
}

void TPLXMenu::NotifyCommand(std::int32_t PropertyId, std::uint32_t SubPropId) {
  // The event's data holds the menu under 2, the property's id under 3 and the sub-property's
  // under 4. It is locked after filling, because every notificator gets the same object.
  auto *data = new TPLXDataProviderAdaptor(new TDataContainer, true, false);
  TPLXRef<IPLXDataProvider> in(data->Intf());
  data->StoreInterface(2, reinterpret_cast<IPLXUnknown *>(Intf()));
  data->Data()->SetInt(3, PropertyId);
  data->Data()->SetInt(4, static_cast<std::int32_t>(SubPropId));
  data->SetReadOnly(true);
  // A copy: a notificator may unregister while it is called.
  const std::vector<TPLXRef<IPLXEventNotificator>> list = FPropClntNotifLst;
  // The notificator registered last is told first. An exception from one is logged and the others
  // still get their turn.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    try {
      (*it)->lpVtbl->ProcessEvent(it->Get(), PLX_EVENT_MENU_COMMAND, in.Get(), nullptr);
    } catch (const std::exception &e) {
      WriteExLog(u"TPLXMenu", u"TPLXMenu.NotifyCommand", &e);
    }
  }
}

// The collection.

TLayoutCollection *TPLXMenu_Collection::UserCollection() {
  // The user's copy may not exist yet, so a failed search is not remembered and the next call
  // tries again; until then the default collection stands in.
  if (!FULC) FULC = Manager().FindLayoutCollection(FLC->Id(), false);
  return FULC ? FULC : FLC;
}

std::uint32_t TPLXMenu_Collection::Identifier() { return FLC->Id(); }

// The name is the raw text of the link in the user's copy, whereas GetCaption resolves the link of
// the default collection.
std::u16string TPLXMenu_Collection::GetName() {
  const TStringLink &link = UserCollection()->CaptionLink;
  return link.StrFunction == sfWideString ? link.WStr : Utf8ToUtf16(link.Str);
}

std::u16string TPLXMenu_Collection::GetCaption() { return StringLinkToString(FLC->CaptionLink); }

std::int32_t TPLXMenu_Collection::ItemCount() { return FLC->ItemCount(); }

// Adds a toolbar, or refreshes the caption of the one already there under that name. Without a
// user's copy the loop near the end meets the default collection twice; the second pass finds the
// entry and adds nothing.
PLXRESULT TPLXMenu_Collection::Add(IPLXDataProvider *T, IPLXMenu **Item) {
  *Item = nullptr;
  std::int32_t kind = 0;
  if (!T || T->lpVtbl->GetInteger(T, PLX_MENU_KIND, &kind) != PLX_S_OK) return PLX_E_FAIL;
  if (kind != PLX_MENU_KIND_TOOLBAR) return PLX_E_INVALIDARG;
  const std::string name = TemplateAnsi(T, PLX_MENU_NAME);
  const std::u16string caption = TemplateWide(T, PLX_MENU_CAPTION);
  // The collection's id is part of the text, so equal names in two collections stay apart, while
  // the same name in the same collection leads to the same toolbar each time.
  const std::u16string identText =
      GetCRC32Name(FLC->Id()) + u"_" + Utf8ToUtf16(EncodeIdentChars(name));
  const std::uint32_t id = IdentCache().RegisterString(identText);

  TPropertyManager &m = Manager();
  // A toolbar added again keeps its commands (and the objects handed out for it).
  TPropertyCollection *col = m.FindPropertyCollection(id);
  // The property collection and the layout share one id; TPLXMenu_Layout::Add relies on that to
  // find where the toolbar's commands belong.
  if (!col) col = m.CreatePropertyCollection(id);
  SetStringLinkText(col->CaptionLink, caption);
  TPropertyLayout *layout = m.LocatePropertyLayout(id, true);
  if (!layout) {
    layout = m.CreatePropertyLayout(id);
    if (!layout) return PLX_E_FAIL;
    layout->SetOwnerScope(kPluginLayoutScope);
    layout->SetPropertyLayoutType(LayoutTypeToolbar());
    layout->SetId(id);
  }
  SetStringLinkText(layout->CaptionLink, caption);
  // The entry goes to the default collection and to the user's copy of it,
  // which the windows show once the user's configuration is loaded.
  for (TLayoutCollection *lc : {FLC, UserCollection()})
    if (!lc->FindItemByItemId(id)) lc->SetItem(LayoutTypeToolbar(), id, kNewToolbarPlacement);
  // The rebuild is put off, so several additions in a row need not each wait for one. Without a
  // controller there is no interface to rebuild.
  if (IUserInterfaceController *ui = m.UserInterfaceController()) ui->RecreateUserInterfaceLater();
  *Item = Handed(new TPLXMenu_Layout(layout));
  return PLX_S_OK;
}

// The layout.

std::uint32_t TPLXMenu_Layout::Identifier() { return FPL->Id(); }

// Layouts use the kinds 1 to 5 and elements 6 to 15; plug-ins see these numbers, so they must stay
// as they are.
std::int32_t TPLXMenu_Layout::Kind() {
  const std::uint32_t t = FPL->TypeId();
  if (t == LayoutTypeMenuBar()) return 1;
  if (t == LayoutTypeToolbar()) return 2;
  if (t == LayoutTypePopupMenu()) return 3;
  if (t == kStatusBarLayoutType) return 4;
  if (t == LayoutTypeShortcuts()) return 5;
  return -1;
}

std::u16string TPLXMenu_Layout::GetName() {
  const TStringLink &link = FPL->CaptionLink;
  return link.StrFunction == sfWideString ? link.WStr : Utf8ToUtf16(link.Str);
}

std::u16string TPLXMenu_Layout::GetCaption() { return StringLinkToString(FPL->CaptionLink); }

// Walks the linked list on each call; separators count as well.
std::int32_t TPLXMenu_Layout::ItemCount() {
  std::int32_t n = 0;
  for (TPropertyLayoutElement *e = FPL->RootElement(); e; e = e->Next.get()) ++n;
  return n;
}

PLXRESULT TPLXMenu_Layout::Add(IPLXDataProvider *T, IPLXMenu **Item) {
  *Item = nullptr;
  std::int32_t kind = 0;
  if (!T || T->lpVtbl->GetInteger(T, PLX_MENU_KIND, &kind) != PLX_S_OK) return PLX_E_FAIL;
  if (kind == PLX_MENU_KIND_SEPARATOR) {
    // For a format command ColId carries the format's kind, not the id of a collection.
    TPropertyLayoutElement *e = FPL->AddPropertyLayoutElement(etFormatCmd);
    e->ColId = kSeparatorFormat;
    if (IUserInterfaceController *ui = Manager().UserInterfaceController()) ui->RecreateUserInterfaceLater();
    return PLX_S_OK;
  }
  if (kind != PLX_MENU_KIND_COMMAND) return PLX_E_INVALIDARG;
  const std::u16string name = Utf8ToUtf16(TemplateAnsi(T, PLX_MENU_NAME));
  const std::u16string caption = TemplateWide(T, PLX_MENU_CAPTION);
  const std::u16string hint = TemplateWide(T, PLX_MENU_HINT);
  std::int32_t image = 0;
  // The image is required: a template without one fails here, before the model is changed.
  if (T->lpVtbl->GetInteger(T, PLX_MENU_IMAGE, &image) != PLX_S_OK) return PLX_E_FAIL;
  // The id comes from the name alone. Two toolbars may use the same name, since each looks it up
  // in its own collection.
  const std::uint32_t cmd = IdentCache().RegisterString(name);

  TPropertyManager &m = Manager();
  TPropertyCollection *col = m.FindPropertyCollection(FPL->Id());
  if (!col) return PLX_E_FAIL;
  // A command added again keeps its property and with it the clients registered there; caption and
  // image are overwritten.
  TProperty *p = col->FindProperty(cmd);
  if (!p) p = col->DefineProperty(cmd);
  p->SetType(ptTrigger);
  // A plug-in's command can be run from the moment it is added.
  p->Enable(true);
  p->Show(true);
  p->SafeGuiTag()->SetAsString(kCaptionIndex, caption);
  // An empty hint leaves the hint of an earlier addition in place.
  if (!hint.empty()) p->SafeGuiTag()->SetAsString(kHintIndex, hint);
  p->SafeGuiTag()->SetImageRef(static_cast<std::uint32_t>(image));

  // The element starts with just the two ids; ResolveElementLinks then connects it to the
  // property, which the object handed out needs to reach it.
  TPropertyLayoutElement *e = FPL->AddPropertyLayoutElement(etUnresolvedItemRef);
  e->ColId = col->Id();
  e->ItemId = cmd;
  TElementRef ref = FPL->ElementRef(e);
  FPL->ResolveElementLinks();
  if (!ref) return PLX_E_FAIL;
  if (IUserInterfaceController *ui = m.UserInterfaceController()) ui->RecreateUserInterfaceLater();
  *Item = Handed(new TPLXMenu_Element(std::move(ref)));
  return PLX_S_OK;
}

// The element.

TPLXMenu_Element::TPLXMenu_Element(std::shared_ptr<TPropertyLayoutElement> AE) : FE(std::move(AE)) {}

TPLXMenu_Element::~TPLXMenu_Element() = default;

// Null while the element has no item or the item no linked property. The setters, Update and
// StartNotifications then do nothing.
TProperty *TPLXMenu_Element::Property() const {
  TPropertyLayoutItem *item = FE->Item();
  return item && item->PropertyLinkRef() ? item->PropertyLinkRef()->GetProperty() : nullptr;
}

std::uint32_t TPLXMenu_Element::Identifier() { return FE->ItemId; }

std::int32_t TPLXMenu_Element::Kind() {
  TProperty *p = Property();
  if (!p) return 6;
  switch (p->PropertyType()) {
    case ptNull: return 7;
    case ptBoolean: return 8;
    case ptInteger: return 9;
    case ptString: return 10;
    case ptSelect: return 11;
    case ptSelectMultiple: return 12;
    case ptTrigger: return 13;
    case ptFont: return 14;
    case ptColor: return 15;
    default: return 6;
  }
}

// The name is derived from the id; the text the plug-in gave is not read back.
std::u16string TPLXMenu_Element::GetName() { return GetCRC32Name(FE->ItemId); }

// Reads through the layout's item, while SetCaption writes to the property behind it; hint and
// image work the same way.
std::u16string TPLXMenu_Element::GetCaption() {
  TPropertyLayoutItem *item = FE->Item();
  return item ? item->GuiTag()->GetAsString(kCaptionIndex) : std::u16string();
}

void TPLXMenu_Element::SetCaption(const std::u16string &V) {
  if (TProperty *p = Property()) p->SafeGuiTag()->SetAsString(kCaptionIndex, V);
}

std::u16string TPLXMenu_Element::GetHint() {
  TPropertyLayoutItem *item = FE->Item();
  return item ? item->GuiTag()->GetAsString(kHintIndex) : std::u16string();
}

void TPLXMenu_Element::SetHint(const std::u16string &V) {
  if (TProperty *p = Property()) p->SafeGuiTag()->SetAsString(kHintIndex, V);
}

std::int32_t TPLXMenu_Element::GetImage() {
  TPropertyLayoutItem *item = FE->Item();
  return item ? static_cast<std::int32_t>(item->GuiTag()->ImageRef()) : 0;
}

void TPLXMenu_Element::SetImage(std::int32_t V) {
  if (TProperty *p = Property()) p->SafeGuiTag()->SetImageRef(static_cast<std::uint32_t>(V));
}

void TPLXMenu_Element::Update() {
  if (TProperty *p = Property()) p->UpdateVisualParams();
}

void TPLXMenu_Element::StartNotifications() {
  TProperty *p = Property();
  // FClient does not own the client, so it is expired once the registration has gone; a live one
  // means there is nothing to start.
  if (!p || !FClient.expired()) return;
  auto client = std::make_shared<TPLXMenuClient>(this);
  TPLXMenuClient::Live().insert(client.get());
  FClient = client;
  // Remembers the property the client is registered with, so StopNotifications can reach it even
  // if the element's link has changed, and can tell when it no longer exists.
  fProperty = p->Parent() ? p->Parent()->FindPropertyRef(p->Id()) : nullptr;
  p->RegisterPropertyClient(client);
}

void TPLXMenu_Element::StopNotifications() {
  // The local reference holds the client until the function ends. The client may own the last
  // reference to this element, so both members are reset before it can go.
  std::shared_ptr<TPLXMenuClient> client = FClient.lock();
  FClient.reset();
  std::shared_ptr<TProperty> p = fProperty.lock();
  fProperty.reset();
  // The client goes with its registration and lets go of the element.
  if (client && p) p->UnregisterPropertyClient(client);
}

void PLXDropMenuNotifications() {
  // Each client's registration ends with its property or here; a copy, as
  // ending one changes the set.
  const std::set<TPLXMenuClient *> live = TPLXMenuClient::Live();
  for (TPLXMenuClient *c : live) {
    // Dropping one element's notificators can end other clients too, so the pointer is looked up
    // in the current set before it is followed.
    if (!TPLXMenuClient::Live().count(c)) continue;
    TPLXRef<IPLXMenu> keep(c->Element()->Intf());
    c->Element()->DropNotificators();
  }
}

// The caller must hold a reference to the element, as ending the registration can release the last
// one.
void TPLXMenu_Element::DropNotificators() {
  ClearNotificators();
  StopNotifications();
}

PLXRESULT GetPLXMenuInterface(std::uint32_t MenuID, IPLXMenu **Menu) {
  if (!Menu) return PLX_E_POINTER;
  *Menu = nullptr;
  return PLXGuarded([&]() -> PLXRESULT {
    // Asks for the manager directly instead of through Manager(), so a missing model gives
    // PLX_E_INVALIDARG just like an unknown id.
    TPropertyManager *m = PropertyManager();
    TLayoutCollection *lc = m ? m->FindLayoutCollection(MenuID, true) : nullptr;
    if (!lc) return PLX_E_INVALIDARG;
    *Menu = Handed(new TPLXMenu_Collection(lc));
    return PLX_S_OK;
  });
}
