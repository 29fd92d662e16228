#pragma once
// The address book objects of plug-ins (TPLXAddressBook, TPLXAddrBookGroup,
// TPLXAddrBookContact): one per book, group and contact, made by its PlxIntf
// and kept by it with one reference. They do not keep their model object
// alive: once the book, group or contact is gone the object answers E_FAIL
// to everything but Release. Changes refresh the address book window
// through PLXAddrBookWindow(), on the main thread only. TPLXvCardContact
// owns a contact of no book (an account's own card).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "addrbook/addrbook_plugins.h"
#include "addrbook/address_picking.h"
#include "plugins/objects/pellam_plx_addrbook.h"
#include "plugins/plx_objects.h"

class TAddressBook;
class TAddressGroup;
class TAddressItem;
class TUser;

class TPLXAddressBook : public TPLXObject {
public:
  explicit TPLXAddressBook(TAddressBook *AB);
  IPLXAddressBookObj *BookIntf() { return reinterpret_cast<IPLXAddressBookObj *>(&fIntf); }
  // The book; nullptr once it was closed.
  TAddressBook *Book() const { return FAB; }
  void Forget() { FAB = nullptr; }
  void BeginUpdate() { ++FUpdateCount; }
  // The last EndUpdate refreshes the window.
  void EndUpdate();
  // Refreshes the window, or once at the end of the plug-in's own update.
  void NotifyChanged();

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXAddressBookObjVtbl> fIntf;
  TAddressBook *FAB;
  std::atomic<std::int32_t> FUpdateCount{0};
};

class TPLXAddrBookGroup : public TPLXObject {
public:
  explicit TPLXAddrBookGroup(TAddressGroup *AG);
  IPLXAddrBookGroupObj *GroupIntf() { return reinterpret_cast<IPLXAddrBookGroupObj *>(&fIntf); }
  TAddressGroup *Group() const { return FG; }
  void Forget() { FG = nullptr; }

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXAddrBookGroupObjVtbl> fIntf;
  TAddressGroup *FG;
};

class TPLXAddrBookContact : public TPLXObject {
public:
  explicit TPLXAddrBookContact(TAddressItem *AA);
  IPLXAddrBookContactObj *ContactIntf() { return reinterpret_cast<IPLXAddrBookContactObj *>(&fIntf); }
  TAddressItem *Contact() const { return FA; }
  void Forget() { FA = nullptr; }
  // After field ID was set: the display name composed anew from the name
  // parts, unless the user chose it.
  void UpdateDisplayName(std::int32_t ID);

protected:
  void *FindInterface(const PLXGUID &IID) override;
  TAddressItem *FA;

private:
  TPLXInterface<IPLXAddrBookContactObjVtbl> fIntf;
};

// A contact object that owns its contact, which belongs to no book.
class TPLXvCardContact : public TPLXAddrBookContact {
public:
  explicit TPLXvCardContact(std::unique_ptr<TAddressItem> Item);

protected:
  ~TPLXvCardContact() override;

private:
  std::unique_ptr<TAddressItem> fItem;
};

// A new stand-alone contact object over Item with one reference for the caller.
IPLXAddrBookContactObj *NewPLXvCardContact(std::unique_ptr<TAddressItem> Item);

// What the model keeps (AddrBookPluginServices()).
std::shared_ptr<IPLXAddressBook> NewPLXAddressBookIntf(TAddressBook *B);
std::shared_ptr<IPLXAddrBookGroup> NewPLXAddrBookGroupIntf(TAddressGroup *G);
std::shared_ptr<IPLXAddrBookContact> NewPLXAddrBookContactIntf(TAddressItem *A);

// The objects of a book, group and contact through their PlxIntf, with a
// new reference for the caller; null for null.
IPLXAddressBookObj *PLXAddressBookOf(TAddressBook *B);
IPLXAddrBookGroupObj *PLXAddrBookGroupOf(TAddressGroup *G);
IPLXAddrBookContactObj *PLXAddrBookContactOf(TAddressItem *A);
// The model object behind an object of the program; nullptr for a
// plug-in's own object, for null and for an object whose model object went.
TAddressGroup *PLXGroupToAddressGroup(IPLXUnknown *Group);
TAddressItem *PLXContactToAddressItem(IPLXUnknown *Contact);

// The books of the address book window: their count (0 without the
// window) and book Index (E_INVALIDARG outside the list, E_FAIL without
// the window).
std::int32_t PLXAddressBookCount();
PLXRESULT PLXGetAddressBook(std::int32_t Index, IPLXAddressBookObj **Book);
// A new book named Name written to FileName (empty: "AB#n" with the first
// free n of 1 to 999) in the folder of the address book profile, with the
// encrypted-book extension; added to the window, whose profile is stored.
// An existing FileName, no free number, no window or a call off the main
// thread give E_FAIL.
PLXRESULT PLXCreateAddressBook(const char16_t *Name, const char16_t *FileName, IPLXAddressBookObj **Book);

// A list of picked addresses: each text with the contact it came from.
using TPLXPickList = std::vector<TRecipientList::TEntry>;

// What the address book window gives the plug-in objects; the windows'
// start-up fills it.
struct TPLXAddrBookWindowHooks {
  // Rebuilds the window's tree and lists its focused node again.
  std::function<void()> RefreshWindow = [] {};
  // The modal address picker over the lists (CC and BCC null with a negative
  // TabIndex: the To list alone, captioned for a generic list at -2; 1 opens
  // on CC, 2 on BCC); true when the user confirmed, the lists then hold
  // the chosen entries.
  std::function<bool(TUser *U, int TabIndex, TPLXPickList *To, TPLXPickList *CC, TPLXPickList *BCC)>
      PickAddressLists = [](TUser *, int, TPLXPickList *, TPLXPickList *, TPLXPickList *) { return false; };
};
TPLXAddrBookWindowHooks &PLXAddrBookWindow();
