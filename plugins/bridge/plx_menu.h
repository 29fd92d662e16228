#pragma once
// The menu objects of plug-ins (TPLXMenu): thin views over the interface
// model, a layout collection (TPLXMenu_Collection), a property layout
// (TPLXMenu_Layout) and an element of a layout (TPLXMenu_Element). A plug-in
// asks the bridge for the collection of a window, adds a toolbar to it and
// commands to the toolbar, and registers for event 10 on a command to hear
// when the user triggers it. The objects refer to the model's objects
// without owning them: the model keeps them for the run. They are used on
// the main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "plugins/bridge/pellam_plx_bridge.h"
#include "plugins/plx_objects.h"

PELLAM_EXCEPTION_CLASS(EPLXMenuError, Exception);

class TLayoutCollection;
class TPropertyLayout;
class TProperty;
struct TPropertyLayoutElement;
class TPLXMenuClient;

// The owner scope of the layouts plug-ins add.
inline constexpr std::uint32_t kPluginLayoutScope = 916149709u;
// The type of status bar layouts.
inline constexpr std::uint32_t kStatusBarLayoutType = 3228870711u;

class TPLXMenu : public TPLXObject {
public:
  TPLXMenu();
  // The interface, without a new reference.
  IPLXMenu *Intf() { return reinterpret_cast<IPLXMenu *>(&fIntf); }

  virtual std::uint32_t Identifier() = 0;
  virtual std::int32_t Kind() = 0;
  virtual std::u16string GetName() = 0;
  virtual void SetName(const std::u16string &) {}
  virtual std::u16string GetCaption() = 0;
  virtual void SetCaption(const std::u16string &) {}
  virtual std::u16string GetHint() { return {}; }
  virtual void SetHint(const std::u16string &) {}
  virtual std::int32_t GetImage() { return 0; }
  virtual void SetImage(std::int32_t) {}
  virtual void StartNotifications() {}
  virtual void StopNotifications() {}

  virtual std::int32_t ItemCount() { return static_cast<std::int32_t>(PLX_E_NOTIMPL); }
  virtual void Update() {}
  virtual PLXRESULT Add(IPLXDataProvider *Template, IPLXMenu **Item);

  PLXRESULT RegisterNotification(std::int32_t EventID, IPLXEventNotificator *N);
  PLXRESULT UnregisterNotification(std::int32_t EventID, IPLXEventNotificator *N);
  // Calls every notificator of event 10 (the last registered first).
  void NotifyCommand(std::int32_t PropertyId, std::uint32_t SubPropId);
  int NotificatorCount() const { return static_cast<int>(FPropClntNotifLst.size()); }

protected:
  ~TPLXMenu() override;
  void *FindInterface(const PLXGUID &IID) override;
  void ClearNotificators() { FPropClntNotifLst.clear(); }

private:
  TPLXInterface<IPLXMenuVtbl> fIntf;
  std::vector<TPLXRef<IPLXEventNotificator>> FPropClntNotifLst;
};

class TPLXMenu_Collection : public TPLXMenu {
public:
  explicit TPLXMenu_Collection(TLayoutCollection *ALC) : FLC(ALC) {}
  std::uint32_t Identifier() override;
  std::int32_t Kind() override { return PLX_MENU_KIND_COLLECTION; }
  std::u16string GetName() override;
  std::u16string GetCaption() override;
  std::int32_t ItemCount() override;
  PLXRESULT Add(IPLXDataProvider *Template, IPLXMenu **Item) override;

private:
  TLayoutCollection *UserCollection();
  TLayoutCollection *FLC;
  TLayoutCollection *FULC = nullptr;
};

class TPLXMenu_Layout : public TPLXMenu {
public:
  explicit TPLXMenu_Layout(TPropertyLayout *APL) : FPL(APL) {}
  std::uint32_t Identifier() override;
  std::int32_t Kind() override;
  std::u16string GetName() override;
  std::u16string GetCaption() override;
  std::int32_t ItemCount() override;
  PLXRESULT Add(IPLXDataProvider *Template, IPLXMenu **Item) override;

private:
  TPropertyLayout *FPL;
};

class TPLXMenu_Element : public TPLXMenu {
public:
  explicit TPLXMenu_Element(std::shared_ptr<TPropertyLayoutElement> AE);
  std::uint32_t Identifier() override;
  std::int32_t Kind() override;
  std::u16string GetName() override;
  std::u16string GetCaption() override;
  void SetCaption(const std::u16string &V) override;
  std::u16string GetHint() override;
  void SetHint(const std::u16string &V) override;
  std::int32_t GetImage() override;
  void SetImage(std::int32_t V) override;
  std::int32_t ItemCount() override { return 0; }
  void Update() override;
  void StartNotifications() override;
  void StopNotifications() override;
  // The property the element shows (nullptr when its item is gone).
  TProperty *Property() const;
  // Whether the element is registered with its property now.
  bool Registered() const { return !FClient.expired(); }
  // Lets go of the notificators and of the registration (the end of the run).
  void DropNotificators();

protected:
  ~TPLXMenu_Element() override;

private:
  std::shared_ptr<TPropertyLayoutElement> FE;
  // The element's client, held by the property while the element has
  // notificators; the client keeps the element alive meanwhile.
  std::weak_ptr<TPLXMenuClient> FClient;
  std::weak_ptr<TProperty> fProperty;
};

// The menu object of the layout collection MenuID (the default definition);
// E_INVALIDARG and null when there is none.
PLXRESULT GetPLXMenuInterface(std::uint32_t MenuID, IPLXMenu **Menu);
// Ends every element's registration with its property and lets go of their
// notificators: the plug-ins' code goes before the interface model does.
void PLXDropMenuNotifications();
