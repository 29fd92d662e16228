// The menu objects over a small interface model: a layout collection
// "MainForm" with its property collection, as the definitions make it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/bridge/plx_menu.h"
#include "uidef/model/collections.h"
#include "uidef/model/layouts.h"
#include "uidef/model/properties.h"
#include "uidef/model/uidef_test_support.h"

namespace {

// A plug-in's notificator: records the values of each event it hears.
struct TNotificator {
  TNotificator();
  // Must stay the first member, because NOf casts the interface pointer straight back to the
  // notificator.
  IPLXEventNotificator Intf;
  // Only counted, never acted on: the tests keep their notificators on the stack, so Release must
  // not delete. A count back at 0 shows that the menu has let go.
  int Refs = 0;
  struct THeard {
    std::int32_t Event = 0;
    IPLXUnknown *Element = nullptr;
    // SubId starts at -1 so that a delivered 0 differs from a value that never arrived.
    std::int32_t PropertyId = 0, SubId = -1;
  };
  std::vector<THeard> Heard;
};
TNotificator &NOf(IPLXEventNotificator *S) { return *reinterpret_cast<TNotificator *>(S); }
// The entries are positional and must follow the slot order of the interface: query, add
// reference, release, event. The lambdas capture nothing, which is what lets them become plain
// function pointers.
const IPLXEventNotificatorVtbl kNotificatorVtbl = {
    [](IPLXEventNotificator *, const PLXGUID *, void **Out) {
      *Out = nullptr;
      return PLX_E_NOINTERFACE;
    },
    [](IPLXEventNotificator *S) -> std::uint32_t { return static_cast<std::uint32_t>(++NOf(S).Refs); },
    [](IPLXEventNotificator *S) -> std::uint32_t { return static_cast<std::uint32_t>(--NOf(S).Refs); },
    [](IPLXEventNotificator *S, std::int32_t Event, IPLXDataProvider *In, IPLXDataProvider *) -> std::int32_t {
      TNotificator::THeard h;
      h.Event = Event;
      IPLXUnknown *element = nullptr;
      // GetInterface hands out a reference, which is given back at once. The pointer kept in
      // Element is therefore good for comparing identity, not for calls.
      if (In->lpVtbl->GetInterface(In, 2, &element) == PLX_S_OK) {
        h.Element = element;
        element->lpVtbl->Release(element);
      }
      In->lpVtbl->GetInteger(In, 3, &h.PropertyId);
      In->lpVtbl->GetInteger(In, 4, &h.SubId);
      NOf(S).Heard.push_back(h);
      return 0;
    },
};
TNotificator::TNotificator() : Intf{&kNotificatorVtbl} {}

// Each test starts with the window's collection object in fColl and an empty layout collection
// behind it, so the item counts the tests expect include only what they add themselves.
class PLXMenus : public UidefTest {
protected:
  void SetUp() override {
    UidefTest::SetUp();
    fMain = Id(u"MainForm");
    // The property and layout collections share the window's identifier, and both exist before the
    // menu object is asked for, since an unknown identifier is refused.
    M().CreatePropertyCollection(fMain);
    TLayoutCollection *lc = M().CreateLayoutCollection(fMain);
    SetStringLinkText(lc->CaptionLink, u"Main window");
    ASSERT_EQ(GetPLXMenuInterface(fMain, fColl.Out()), PLX_S_OK);
  }
  void TearDown() override {
    // The order matters: the menu objects point into the model without owning it, so the reference
    // and the notificators go before the base class takes the model down.
    fColl.Reset();
    PLXDropMenuNotifications();
    UidefTest::TearDown();
  }
  // A template of kind Kind (with name, caption, hint and image unless omitted).
  TPLXRef<IPLXDataProvider> Template(std::int32_t Kind, const char *Name = "Run", const char16_t *Caption = u"Run it",
                                     bool WithImage = true) {
    IPLXDataProvider *p = nullptr;
    EXPECT_EQ(CreatePLXDataProvider(&p), PLX_S_OK);
    // Adopt takes over the reference the creation call returned. Callers may pass
    // Template(...).Get() directly, as the temporary lives until the end of the full expression,
    // past the Add call.
    auto t = TPLXRef<IPLXDataProvider>::Adopt(p);
    p->lpVtbl->SetInteger(p, PLX_MENU_KIND, Kind);
    if (Name) p->lpVtbl->SetString(p, PLX_MENU_NAME, Name);
    if (Caption) p->lpVtbl->SetWidestring(p, PLX_MENU_CAPTION, Caption);
    p->lpVtbl->SetWidestring(p, PLX_MENU_HINT, u"Runs it");
    if (WithImage) p->lpVtbl->SetInteger(p, PLX_MENU_IMAGE, 7);
    return t;
  }
  // Holds an out value's reference.
  class TMenuRef {
  public:
    TMenuRef() = default;
    // A copy would duplicate a raw pointer not yet adopted, and its single reference would be
    // released twice.
    TMenuRef(const TMenuRef &) = delete;
    TMenuRef &operator=(const TMenuRef &) = delete;
    // A reference handed out and never looked at is released too.
    ~TMenuRef() { Get(); }
    void Reset() {
      // Adopts a pending out value first, so that clearing fRef releases that one too.
      Get();
      fRef = {};
    }
    IPLXMenu **Out() {
      fRef = {};
      return &fRaw;
    }
    IPLXMenu *Get() {
      // The callee writes a bare pointer through Out, so ownership is taken at the first look. The
      // exchange empties fRaw, which makes later calls return the same object without adopting it
      // again.
      if (fRaw) fRef = TPLXRef<IPLXMenu>::Adopt(std::exchange(fRaw, nullptr));
      return fRef.Get();
    }
    IPLXMenu *operator->() { return Get(); }

  private:
    IPLXMenu *fRaw = nullptr;
    TPLXRef<IPLXMenu> fRef;
  };
  static std::int32_t Int(IPLXMenu *M, std::int32_t ID) {
    // A start value no test expects, so an unwritten result stands out.
    std::int32_t v = -99;
    EXPECT_EQ(M->lpVtbl->GetInteger(M, ID, &v), PLX_S_OK);
    return v;
  }
  static std::u16string Wide(IPLXMenu *M, std::int32_t ID) {
    char16_t buf[256];
    std::uint32_t len = 0;
    EXPECT_EQ(M->lpVtbl->GetWidestring(M, ID, buf, 256, &len), PLX_S_OK);
    // The length comes from the call, so the text does not depend on a terminator in the buffer.
    return std::u16string(buf, len);
  }
  static std::string Ansi(IPLXMenu *M, std::int32_t ID) {
    char buf[256];
    std::uint32_t len = 0;
    EXPECT_EQ(M->lpVtbl->GetString(M, ID, buf, 256, &len), PLX_S_OK);
    return std::string(buf, len);
  }
  // Adds the toolbar "My Bar!" and its command "RunIt".
  void AddBarAndCommand(TMenuRef &Bar, TMenuRef &Cmd) {
    // The toolbar comes first because the command is added to the object that Bar receives. The
    // assertions require this helper to return void.
    ASSERT_EQ(fColl->lpVtbl->Add(fColl.Get(), Template(PLX_MENU_KIND_TOOLBAR, "My Bar!", u"My bar").Get(), Bar.Out()),
              PLX_S_OK);
    ASSERT_EQ(Bar->lpVtbl->Add(Bar.Get(), Template(PLX_MENU_KIND_COMMAND, "RunIt").Get(), Cmd.Out()), PLX_S_OK);
  }
  std::uint32_t fMain = 0;
  TMenuRef fColl;
};

TEST_F(PLXMenus, UnknownCollectionAndWrongKindsAreRefused) {
  TMenuRef none;
  EXPECT_EQ(GetPLXMenuInterface(Id(u"NoSuchWindow"), none.Out()), PLX_E_INVALIDARG);
  EXPECT_EQ(none.Get(), nullptr);

  // The target decides which kinds fit, and a wrong kind answers differently from a missing value:
  // a command on the toolbar is a valid kind, yet without its image index it yields PLX_E_FAIL
  // instead of PLX_E_INVALIDARG.
  struct TCase {
    const char *What;
    bool OnLayout;
    std::int32_t Kind;
    bool WithImage;
    PLXRESULT Expected;
  } cases[] = {
      {"a command on a collection", false, PLX_MENU_KIND_COMMAND, true, PLX_E_INVALIDARG},
      {"a toolbar on a layout", true, PLX_MENU_KIND_TOOLBAR, true, PLX_E_INVALIDARG},
      {"a command without an image index", true, PLX_MENU_KIND_COMMAND, false, PLX_E_FAIL},
  };
  TMenuRef bar;
  ASSERT_EQ(fColl->lpVtbl->Add(fColl.Get(), Template(PLX_MENU_KIND_TOOLBAR, "Bar").Get(), bar.Out()), PLX_S_OK);
  for (const TCase &c : cases) {
    TMenuRef item;
    IPLXMenu *target = c.OnLayout ? bar.Get() : fColl.Get();
    EXPECT_EQ(target->lpVtbl->Add(target, Template(c.Kind, "X", u"X", c.WithImage).Get(), item.Out()), c.Expected)
        << c.What;
    EXPECT_EQ(item.Get(), nullptr) << c.What;
  }
  // A template without a kind cannot be read.
  IPLXDataProvider *empty = nullptr;
  ASSERT_EQ(CreatePLXDataProvider(&empty), PLX_S_OK);
  auto held = TPLXRef<IPLXDataProvider>::Adopt(empty);
  TMenuRef item;
  EXPECT_EQ(fColl->lpVtbl->Add(fColl.Get(), empty, item.Out()), PLX_E_FAIL);
}

TEST_F(PLXMenus, ToolbarIdentifierCollectionAndLayoutAnswers) {
  TMenuRef bar, cmd;
  AddBarAndCommand(bar, cmd);
  // The name's blank and exclamation mark are written as their codes.
  EXPECT_EQ(GetCRC32Name(static_cast<std::uint32_t>(Int(bar.Get(), PLX_MENU_ID))), u"MainForm_My32Bar33");
  // The interface carries identifiers as signed integers; the cast restores the unsigned value the
  // model looks up by.
  const std::uint32_t barId = static_cast<std::uint32_t>(Int(bar.Get(), PLX_MENU_ID));
  TPropertyLayout *layout = M().LocatePropertyLayout(barId, true);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->OwnerScope(), kPluginLayoutScope);
  EXPECT_EQ(layout->TypeId(), LayoutTypeToolbar());
  // The collection's entry is found under the layout's own identifier, which ties the two
  // together.
  TLayoutCollectionItem *entry = M().FindLayoutCollection(fMain, true)->FindItemByItemId(barId);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->TypeId, LayoutTypeToolbar());
  EXPECT_EQ(entry->Control, ";100;100");

  // The kinds are written as numbers, so a changed constant fails here. The collection counts its
  // one toolbar, the toolbar its one command, and an element has no items.
  struct TCase {
    const char *What;
    IPLXMenu *Menu;
    std::int32_t Kind;
    std::u16string Caption;
    std::int32_t Items;
  } cases[] = {
      {"collection", fColl.Get(), 0, u"Main window", 1},
      {"toolbar", bar.Get(), 2, u"My bar", 1},
      {"command", cmd.Get(), 13, u"Run it", 0},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(Int(c.Menu, PLX_MENU_KIND), c.Kind) << c.What;
    EXPECT_EQ(Wide(c.Menu, PLX_MENU_CAPTION), c.Caption) << c.What;
    EXPECT_EQ(c.Menu->lpVtbl->ItemCount(c.Menu), c.Items) << c.What;
    std::int32_t v = 0;
    EXPECT_EQ(c.Menu->lpVtbl->SetInteger(c.Menu, PLX_MENU_KIND, 3), PLX_E_INVALIDARG) << c.What;
    // The null out pointer is harmless only while this getter answers without writing.
    EXPECT_EQ(c.Menu->lpVtbl->GetInt64(c.Menu, 1, nullptr), PLX_E_NOTIMPL) << c.What;
    EXPECT_EQ(c.Menu->lpVtbl->GetInteger(c.Menu, 9, &v), PLX_E_INVALIDARG) << c.What;
    TMenuRef sub;
    // Items can be counted but not fetched by index.
    EXPECT_EQ(c.Menu->lpVtbl->GetItem(c.Menu, 0, sub.Out()), PLX_E_NOTIMPL) << c.What;
  }
  EXPECT_EQ(Ansi(cmd.Get(), PLX_MENU_NAME), "RunIt");
  EXPECT_EQ(Wide(cmd.Get(), PLX_MENU_HINT), u"Runs it");
  EXPECT_EQ(Int(cmd.Get(), PLX_MENU_IMAGE), 7);
  // The command is a trigger of the toolbar's property collection.
  TProperty *p = M().FindPropertyCollection(barId)->FindProperty(Id(u"RunIt"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PropertyType(), ptTrigger);
}

TEST_F(PLXMenus, CaptionChangesReachOnlyElements) {
  TMenuRef bar, cmd;
  AddBarAndCommand(bar, cmd);
  // Collections and layouts inherit the empty SetCaption, so the call succeeds and changes
  // nothing. A caller cannot tell this from the result.
  for (IPLXMenu *m : {fColl.Get(), bar.Get()}) {
    const std::u16string before = Wide(m, PLX_MENU_CAPTION);
    EXPECT_EQ(m->lpVtbl->SetWidestring(m, PLX_MENU_CAPTION, u"Other"), PLX_S_OK);
    EXPECT_EQ(Wide(m, PLX_MENU_CAPTION), before);
  }
  EXPECT_EQ(cmd->lpVtbl->SetWidestring(cmd.Get(), PLX_MENU_CAPTION, u"Other"), PLX_S_OK);
  EXPECT_EQ(Wide(cmd.Get(), PLX_MENU_CAPTION), u"Other");
  EXPECT_EQ(cmd->lpVtbl->SetInteger(cmd.Get(), PLX_MENU_IMAGE, 9), PLX_S_OK);
  EXPECT_EQ(Int(cmd.Get(), PLX_MENU_IMAGE), 9);
}

TEST_F(PLXMenus, NotificatorsRegisterTheElementOnceAndHearTheCommand) {
  TMenuRef bar, cmd;
  AddBarAndCommand(bar, cmd);
  auto *element = dynamic_cast<TPLXMenu_Element *>(plx::ObjectOf(cmd.Get()));
  ASSERT_NE(element, nullptr);
  TProperty *p = element->Property();
  ASSERT_NE(p, nullptr);
  TNotificator first, second;
  // A refused event must leave no registration behind; only event 10 is accepted.
  EXPECT_EQ(cmd->lpVtbl->RegisterNotification(cmd.Get(), 9, nullptr, &first.Intf), PLX_E_INVALIDARG);
  EXPECT_FALSE(element->Registered());
  ASSERT_EQ(cmd->lpVtbl->RegisterNotification(cmd.Get(), 10, nullptr, &first.Intf), PLX_S_OK);
  // A client that is not the menu's joins the same property. Registered looks only at the
  // element's own client, so this one does not affect it.
  const auto client = std::make_shared<TRecordingClient>();
  p->RegisterPropertyClient(client);
  ASSERT_EQ(cmd->lpVtbl->RegisterNotification(cmd.Get(), 10, nullptr, &second.Intf), PLX_S_OK);
  EXPECT_TRUE(element->Registered());

  p->Trigger(5);
  // One registration of the element: each notificator hears the command once.
  ASSERT_EQ(first.Heard.size(), 1u);
  ASSERT_EQ(second.Heard.size(), 1u);
  EXPECT_EQ(first.Heard[0].Event, 10);
  // The event passes the very interface pointer the plug-in holds for its command.
  EXPECT_EQ(first.Heard[0].Element, reinterpret_cast<IPLXUnknown *>(cmd.Get()));
  EXPECT_EQ(static_cast<std::uint32_t>(first.Heard[0].PropertyId), Id(u"RunIt"));
  EXPECT_EQ(first.Heard[0].SubId, 0);

  EXPECT_EQ(cmd->lpVtbl->UnregisterNotification(cmd.Get(), 10, nullptr, &first.Intf), PLX_S_OK);
  // One notificator remains, so the element stays registered; removing the last one ends the
  // registration.
  EXPECT_TRUE(element->Registered());
  EXPECT_EQ(cmd->lpVtbl->UnregisterNotification(cmd.Get(), 10, nullptr, &first.Intf), PLX_E_INVALIDARG);
  // Both notificators must be off the list before the test ends, because they are destroyed before
  // the menu references declared above them.
  EXPECT_EQ(cmd->lpVtbl->UnregisterNotification(cmd.Get(), 10, nullptr, &second.Intf), PLX_S_OK);
  EXPECT_FALSE(element->Registered());
  EXPECT_EQ(first.Refs, 0);
  EXPECT_EQ(second.Refs, 0);
  p->Trigger(5);
  EXPECT_EQ(second.Heard.size(), 1u);
  p->UnregisterPropertyClient(client);
}

TEST_F(PLXMenus, SeparatorJoinsTheToolbarWithoutAnItem) {
  TMenuRef bar, cmd, sep;
  AddBarAndCommand(bar, cmd);
  EXPECT_EQ(bar->lpVtbl->Add(bar.Get(), Template(PLX_MENU_KIND_SEPARATOR).Get(), sep.Out()), PLX_S_OK);
  // Success with a null item: callers must check the pointer as well as the result. The separator
  // still counts, giving two items with the command.
  EXPECT_EQ(sep.Get(), nullptr);
  EXPECT_EQ(bar->lpVtbl->ItemCount(bar.Get()), 2);
  // The same toolbar added again is the same layout with its command kept.
  TMenuRef again;
  // The same name gives the same identifier, even though this template's caption differs, so the
  // existing layout is reused and the collection still counts one.
  ASSERT_EQ(fColl->lpVtbl->Add(fColl.Get(), Template(PLX_MENU_KIND_TOOLBAR, "My Bar!").Get(), again.Out()), PLX_S_OK);
  EXPECT_EQ(again->lpVtbl->ItemCount(again.Get()), 2);
  EXPECT_EQ(fColl->lpVtbl->ItemCount(fColl.Get()), 1);
}

}  // namespace
