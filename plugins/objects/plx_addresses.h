#pragma once
// The e-mail addresses and address lists of plug-ins (TPLXAddress,
// TPLXAddressList). A list either belongs to a parsed message, whose lists
// it shows read-only (E_ACCESSDENIED to the changes but Add, Insert,
// SetItem and an address's SetContact), or stands alone: made for a plug-in,
// it owns its addresses and goes with the plug-in's last reference. Each
// address keeps its object in its PlxIntf; a message's list keeps its
// latest object. While a plug-in holds an object of a message beyond the
// list's or address's own reference, the object holds the message's
// context, so that the message outlives the plug-in's references into it.
// The address pickers edit stand-alone lists in the address selector.

#include <cstdint>
#include <memory>

#include "plugins/objects/pellam_plx_addrbook.h"
#include "plugins/objects/pellam_plx_folders.h"
#include "plugins/plx_objects.h"

class TRFCAddressItem;
class TRFCAddressList;
class TRFCMessage;

// What an address and a list share: the parsed message (none for a
// stand-alone list) and the hold on its context.
class TPLXMessageBound : public TPLXObject {
public:
  TRFCMessage *Message() const { return FRFCM; }
  bool ReadOnly() const { return FRFCM != nullptr; }
  // The model's reference went (the list or the address was freed).
  void Unkept() { fKept = false; }

protected:
  TPLXMessageBound(TRFCMessage *RFCM, IPLXUnknown *Ctx, bool Kept) : FRFCM(RFCM), FCtx(Ctx), fKept(Kept) {}
  ~TPLXMessageBound() override;
  void CountChanged(std::int32_t Count, bool Added) override;

  TRFCMessage *FRFCM;
  IPLXUnknown *FCtx;

private:
  bool fKept;
  bool fCtxHeld = false;
};

class TPLXAddress : public TPLXMessageBound {
public:
  TPLXAddress(TRFCAddressItem *A, TRFCAddressList *AL, TRFCMessage *RFCM, IPLXUnknown *Ctx);
  IPLXAddressObj *AddressIntf() { return reinterpret_cast<IPLXAddressObj *>(&fIntf); }
  // The address; nullptr once it was freed.
  TRFCAddressItem *Address() const { return FA; }
  TRFCAddressList *List() const { return FAL; }
  void Forget() { FA = nullptr, FAL = nullptr; }
  // The linked contact's object (without a new reference), null for none.
  IPLXAddrBookContactObj *Contact() const { return FContact.Get(); }
  void SetContact(IPLXAddrBookContactObj *C) { FContact = TPLXRef<IPLXAddrBookContactObj>(C); }

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXAddressObjVtbl> fIntf;
  TRFCAddressItem *FA;
  TRFCAddressList *FAL;
  // Held by its object, which forgets its contact when the contact goes.
  TPLXRef<IPLXAddrBookContactObj> FContact;
};

class TPLXAddressList : public TPLXMessageBound {
public:
  // A message's list (RFCM given, AL the message's) or a stand-alone one,
  // which takes AL over. The list keeps the object in its PlxIntf.
  TPLXAddressList(TRFCAddressList *AL, TRFCMessage *RFCM, IPLXUnknown *Ctx);
  IPLXAddressListObj *ListIntf() { return reinterpret_cast<IPLXAddressListObj *>(&fIntf); }
  // The addresses; nullptr once a message's list was freed.
  TRFCAddressList *List() const { return FAL; }
  void Forget() { FAL = nullptr; }
  // The object of address Index (made on first use) with a new reference;
  // null outside the list.
  IPLXAddressObj *Item(std::int32_t Index);
  // The parsed message's structure object with a new reference; S_FALSE
  // and null for a stand-alone list.
  PLXRESULT ParentStructure(IPLXUnknown **Out);

protected:
  ~TPLXAddressList() override;
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXAddressListObjVtbl> fIntf;
  TRFCAddressList *FAL;
  std::unique_ptr<TRFCAddressList> fOwned;
};

// A new stand-alone list with one reference for the caller; S_OK.
PLXRESULT PLXCreateAddressList(IPLXAddressListObj **List);
// A new object over a parsed message's list AL; Ctx is the message's
// context object (the structure object that GetParentMessageStructure
// answers). One reference for the caller; S_OK.
PLXRESULT NewPLXAddressListIntf(TRFCAddressList *AL, TRFCMessage *RFCM, IPLXUnknown *Ctx, IPLXAddressListObj **List);
// The address behind an address object of the program; nullptr otherwise.
TRFCAddressItem *PLXAddressToRFCAddressItem(IPLXUnknown *Address);

// The address picker over one stand-alone list (captioned as a generic
// list), or over To, CC and BCC, opened on CC for TabIndex 1, on BCC for 2
// (a negative TabIndex: To alone; CC and BCC stay as they are). S_FALSE
// when the user cancelled; on OK the lists hold the chosen addresses, each
// linked to its contact. A message's list or a plug-in's own gives
// E_INVALIDARG, a call off the main thread E_FAIL, both without a window.
PLXRESULT PLXEditAddressList(IPLXAccountObj *Account, IPLXAddressListObj *List);
PLXRESULT PLXEditAddressLists(IPLXAccountObj *Account, std::int32_t TabIndex, IPLXAddressListObj *To,
                              IPLXAddressListObj *CC, IPLXAddressListObj *BCC);
