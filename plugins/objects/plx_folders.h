#pragma once
// The account and folder objects of plug-ins (TPLXAccount, TPLXFolder): one
// per account and folder, made by its PlxIntf and kept by it with one
// reference; they do not keep their account or folder alive. Both show the
// model object's values as a data provider and add navigation and counts.
// The routines below serve the core bridge.

#include <functional>
#include <memory>

#include "model/model_services.h"
#include "plugins/objects/pellam_plx_folders.h"
#include "plugins/plx_objects.h"

class TUser;
class TMailFolder;
class TAddressItem;

class TPLXAccount : public TPLXDataProviderAdaptor {
public:
  explicit TPLXAccount(TUser *AU);
  IPLXAccountObj *AccountIntf() { return reinterpret_cast<IPLXAccountObj *>(&fAccIntf); }
  TUser *User() const { return FU; }

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXAccountObjVtbl> fAccIntf;
  TUser *FU;
};

class TPLXFolder : public TPLXDataProviderAdaptor {
public:
  explicit TPLXFolder(TMailFolder *AF);
  IPLXFolderObj *FolderIntf() { return reinterpret_cast<IPLXFolderObj *>(&fFldIntf); }
  TMailFolder *Folder() const { return FF; }
  // The texts 500 to 503; false for any other ID.
  bool FolderText(std::int32_t ID, std::u16string &Value);

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXFolderObjVtbl> fFldIntf;
  TMailFolder *FF;
};

// The objects of an account and a folder through their PlxIntf, with a new
// reference for the caller; null for null.
IPLXAccountObj *PLXAccountOf(TUser *U);
IPLXFolderObj *PLXFolderOf(TMailFolder *F);
// The model object behind an object of the program; nullptr for a plug-in's
// own object and for null.
TUser *PLXAccountToUser(IPLXUnknown *Account);
TMailFolder *PLXFolderToMailFolder(IPLXUnknown *Folder);

// What the model keeps (PluginModelServices().CreateAccountIntf and CreateFolderIntf).
std::shared_ptr<IPLXAccount> NewPLXAccountIntf(TUser *U);
std::shared_ptr<IPLXFolder> NewPLXFolderIntf(TMailFolder *F);

// Account Index of the list of accounts; E_INVALIDARG and null outside it.
PLXRESULT PLXGetAccount(std::int32_t Index, IPLXAccountObj **Account);
// Null or empty gives the root account; a name that finds none E_INVALIDARG and null.
PLXRESULT PLXGetAccountByName(const char16_t *Name, IPLXAccountObj **Account);
// The folder of a full path (a folder's text 501); E_INVALIDARG and null when none.
PLXRESULT PLXGetFolderByFullName(const char16_t *Name, IPLXFolderObj **Folder);
// The main window's current account and the folder its list shows; null when
// none; always S_OK.
PLXRESULT PLXGetCurAccount(IPLXAccountObj **Account);
PLXRESULT PLXGetCurFolder(IPLXFolderObj **Folder);
// A new folder of the full path "\\Account\Folder" (shown in the main
// window when FocusOn); E_FAIL and null when none was made.
PLXRESULT PLXCreateFolder(const char16_t *FullName, std::int32_t FocusOn, IPLXFolderObj **Folder);
// The account's own card (its vCard file in the store) as a contact object
// with the caller's reference; E_FAIL and null without a readable card.
PLXRESULT PLXGetPersonalVCard(TUser *U, IPLXUnknown **Contact);
// A new message of the account (a blank recipient keeps it as a draft); S_OK.
PLXRESULT PLXMakeNewMessage(IPLXAccountObj *Account, const char16_t *Template, const char16_t *Recipient,
                            std::int32_t SendImmediately);
