/* The core bridge plug-ins receive through PLX_SetCoreBridge, its menu
 * objects and its crypto service, in C. Conventions as in pellam_plx.h; a
 * method that hands out an interface clears its out parameter first and
 * leaves it null on failure. */
#ifndef PELLAM_PLX_BRIDGE_H
#define PELLAM_PLX_BRIDGE_H

#include "plugins/objects/pellam_plx_addrbook.h"
#include "plugins/objects/pellam_plx_folders.h"
#include "plugins/objects/pellam_plx_lists.h"
#include "plugins/objects/pellam_plx_message.h"
#include "plugins/objects/pellam_plx_structure.h"
#include "plugins/pellam_plx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* {6A1E5C38-2B7D-4F0E-9C41-70D2A8E3B109}: a menu, toolbar or command. */
#define PLX_IID_IMENU {0x6A1E5C38u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x09}}
/* {6A1E5C39-2B7D-4F0E-9C41-70D2A8E3B10A}: the crypto service. */
#define PLX_IID_ICRYPTO {0x6A1E5C39u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x0A}}
/* {6A1E5C3A-2B7D-4F0E-9C41-70D2A8E3B10B}: the outcome of a signature check. */
#define PLX_IID_IVERIFYRESULT {0x6A1E5C3Au, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x0B}}

/* The values of a menu object and of the template handed to Add. */
#define PLX_MENU_ID 1      /* integer, read only: the object's name hash */
#define PLX_MENU_KIND 2    /* integer, read only (kinds below) */
#define PLX_MENU_NAME 3    /* ANSI text, UTF-8 encoded */
#define PLX_MENU_CAPTION 4 /* UTF-16 text */
#define PLX_MENU_HINT 5    /* UTF-16 text */
#define PLX_MENU_IMAGE 6   /* integer: the image index */

/* Kinds: 0 a layout collection; 1 a menu bar, 2 a toolbar, 3 a popup menu,
 * 4 a status bar, 5 a shortcut set, -1 a layout of another type; an element
 * 6 (no listed type) or 7 to 15 by its property's type: null, Boolean,
 * integer, string, select, select multiple, command, font, colour; 16 a
 * separator (templates only). */
#define PLX_MENU_KIND_COLLECTION 0
#define PLX_MENU_KIND_TOOLBAR 2
#define PLX_MENU_KIND_COMMAND 13
#define PLX_MENU_KIND_SEPARATOR 16

/* The event a command's notificator hears when the user triggers it: InData
 * holds 2 the element (GetInterface), 3 the command's identifier and 4 the
 * sub-identifier (integers). */
#define PLX_EVENT_MENU_COMMAND 10

typedef struct IPLXMenu IPLXMenu;
typedef struct IPLXMenuVtbl {
  PLX_DATA_PROVIDER_SLOTS(IPLXMenu)
  int32_t (*ItemCount)(IPLXMenu *self);
  PLXRESULT (*GetItem)(IPLXMenu *self, int32_t index, IPLXMenu **item);
  void (*Update)(IPLXMenu *self);
  /* A collection adds a toolbar (template kind 2), a toolbar a command (13)
   * or a separator (16, no item). */
  PLXRESULT (*Add)(IPLXMenu *self, IPLXDataProvider *templ, IPLXMenu **item);
  PLXRESULT (*Insert)(IPLXMenu *self, int32_t index, IPLXDataProvider *templ, IPLXMenu **item);
  PLXRESULT (*Delete)(IPLXMenu *self, int32_t index);
  /* Event 10 only. */
  PLXRESULT (*RegisterNotification)(IPLXMenu *self, int32_t eventId, IPLXDataProvider *params,
                                    IPLXEventNotificator *notificator);
  PLXRESULT (*UnregisterNotification)(IPLXMenu *self, int32_t eventId, IPLXDataProvider *params,
                                      IPLXEventNotificator *notificator);
} IPLXMenuVtbl;
struct IPLXMenu {
  const IPLXMenuVtbl *lpVtbl;
};

/* GetSignatureInfo kinds. */
#define PLX_SIGINFO_CERTIFICATE 1 /* DER */
#define PLX_SIGINFO_CERT_RESULT 2 /* 4 bytes */
#define PLX_SIGINFO_SIGNER_RESULT 3 /* 4 bytes */
#define PLX_SIGINFO_SIGNING_TIME 4 /* 8 bytes, the program's date-time double */

/* GetCertificateProperty kinds: 1 serial number, 2 signature algorithm OID,
 * 3 issuer (one attribute value a line, CR LF), 4 and 5 start and end of
 * validity (date-time doubles), 6 subject, 7 public key algorithm OID, 9
 * e-mail addresses, 10 the certificate (DER), 11 issuer caption, 12 subject
 * caption, 15 signature algorithm caption, 16 public key algorithm caption,
 * 17 public key bits (4 bytes); texts UTF-8 without a terminating zero. */
#define PLX_CERTPROP_SERIAL 1
#define PLX_CERTPROP_DER 10
#define PLX_CERTPROP_KEY_BITS 17

typedef struct IPLXVerifyResult IPLXVerifyResult;
typedef struct IPLXVerifyResultVtbl {
  PLXRESULT (*QueryInterface)(IPLXVerifyResult *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXVerifyResult *self);
  uint32_t (*Release)(IPLXVerifyResult *self);
  PLXRESULT (*GetVerifyResult)(IPLXVerifyResult *self, uint32_t *result);
  PLXRESULT (*GetSignatureCount)(IPLXVerifyResult *self, uint32_t *count);
  PLXRESULT (*GetSignatureInfo)(IPLXVerifyResult *self, uint32_t index, uint32_t type, IPLXStream *output);
  /* propertyIndex and attributeOid are accepted and not used. */
  PLXRESULT (*GetCertificateProperty)(IPLXVerifyResult *self, uint32_t certIndex, uint32_t propertyType,
                                      uint32_t propertyIndex, const char *attributeOid, IPLXStream *output);
} IPLXVerifyResultVtbl;
struct IPLXVerifyResult {
  const IPLXVerifyResultVtbl *lpVtbl;
};

/* Senders and recipients: e-mail addresses, one a line. Flags are accepted
 * and not used. A null account is the default account, else the first one. */
typedef struct IPLXCrypto IPLXCrypto;
typedef struct IPLXCryptoVtbl {
  PLXRESULT (*QueryInterface)(IPLXCrypto *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXCrypto *self);
  uint32_t (*Release)(IPLXCrypto *self);
  PLXRESULT (*SignData)(IPLXCrypto *self, const char *senders, IPLXStream *data, uint32_t flags,
                        IPLXStream *output, IPLXAccountObj *account);
  PLXRESULT (*VerifyData)(IPLXCrypto *self, IPLXStream *data, IPLXStream *signature, IPLXVerifyResult **result,
                          IPLXAccountObj *account);
  PLXRESULT (*EncryptData)(IPLXCrypto *self, const char *senders, const char *recipients, uint32_t flags,
                           IPLXStream *data, IPLXStream *output, IPLXAccountObj *account);
  PLXRESULT (*DecryptData)(IPLXCrypto *self, IPLXStream *data, IPLXStream *output, IPLXAccountObj *account);
} IPLXCryptoVtbl;
struct IPLXCrypto {
  const IPLXCryptoVtbl *lpVtbl;
};

/* The core bridge: the table of PLX_SetCoreBridge's object. The second slot
 * after the first three is reserved. The methods that read the main window
 * or show a window (GetCurAccount to GetSelectedMessages, AddressBookCount
 * to GetMenuInterface) answer E_FAIL (null, 0) off the main thread. */
typedef struct IPLXCoreBridgeObj IPLXCoreBridgeObj;
typedef struct IPLXCoreBridgeVtbl {
  PLXRESULT (*QueryInterface)(IPLXCoreBridgeObj *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXCoreBridgeObj *self);
  uint32_t (*Release)(IPLXCoreBridgeObj *self);
  /* 0 product name, 1 version, 2 legal notice, 3 file version, 4 file
   * description, 5 about text; another ID an empty text. */
  PLXRESULT (*GetVersionInfo)(IPLXCoreBridgeObj *self, int32_t id, char16_t *buf, uint32_t maxLen, uint32_t *len);
  void (*Reserved)(IPLXCoreBridgeObj *self);
  int32_t (*AccountCount)(IPLXCoreBridgeObj *self);
  PLXRESULT (*GetAccount)(IPLXCoreBridgeObj *self, int32_t index, IPLXAccountObj **account);
  PLXRESULT (*GetAccountByName)(IPLXCoreBridgeObj *self, const char16_t *name, IPLXAccountObj **account);
  PLXRESULT (*GetFolderByFullName)(IPLXCoreBridgeObj *self, const char16_t *fullName, IPLXFolderObj **folder);
  PLXRESULT (*GetCurAccount)(IPLXCoreBridgeObj *self, IPLXAccountObj **account);
  PLXRESULT (*GetCurFolder)(IPLXCoreBridgeObj *self, IPLXFolderObj **folder);
  PLXRESULT (*GetCurMessage)(IPLXCoreBridgeObj *self, IPLXMailMessage **message);
  PLXRESULT (*GetSelectedMessages)(IPLXCoreBridgeObj *self, IPLXMessageList **list);
  PLXRESULT (*CreateAccount)(IPLXCoreBridgeObj *self);
  PLXRESULT (*CreateFolder)(IPLXCoreBridgeObj *self, const char16_t *fullName, int32_t focusOn,
                            IPLXFolderObj **folder);
  PLXRESULT (*GetCryptoInterface)(IPLXCoreBridgeObj *self, IPLXCrypto **crypto);
  PLXRESULT (*RegisterNotification)(IPLXCoreBridgeObj *self, int32_t eventId, IPLXDataProvider *params,
                                    IPLXEventNotificator *notificator);
  PLXRESULT (*UnregisterNotification)(IPLXCoreBridgeObj *self, int32_t eventId, IPLXDataProvider *params,
                                      IPLXEventNotificator *notificator);
  PLXRESULT (*CreateStringProvider)(IPLXCoreBridgeObj *self, IPLXStringProvider **provider);
  PLXRESULT (*CreateDataProvider)(IPLXCoreBridgeObj *self, IPLXDataProvider **provider);
  PLXRESULT (*CreateMessageList)(IPLXCoreBridgeObj *self, IPLXMessageList **list);
  PLXRESULT (*CreateAddressList)(IPLXCoreBridgeObj *self, IPLXAddressListObj **list);
  PLXRESULT (*CreateMessageStructure)(IPLXCoreBridgeObj *self, IPLXMessageStructureObj **structure);
  PLXRESULT (*GetMessageStructureFromStream)(IPLXCoreBridgeObj *self, IPLXStream *stream,
                                             IPLXMessageStructureObj **structure);
  int32_t (*AddressBookCount)(IPLXCoreBridgeObj *self);
  PLXRESULT (*GetAddressBook)(IPLXCoreBridgeObj *self, int32_t index, IPLXAddressBookObj **book);
  PLXRESULT (*EditAddressList)(IPLXCoreBridgeObj *self, IPLXAccountObj *account, IPLXAddressListObj *list);
  PLXRESULT (*EditAddressLists)(IPLXCoreBridgeObj *self, IPLXAccountObj *account, int32_t tabIndex,
                                IPLXAddressListObj *to, IPLXAddressListObj *cc, IPLXAddressListObj *bcc);
  PLXRESULT (*LoadGlyphs)(IPLXCoreBridgeObj *self, const char16_t *xmlFileName);
  PLXRESULT (*GetMenuInterface)(IPLXCoreBridgeObj *self, uint32_t menuId, IPLXMenu **menu);
  PLXRESULT (*AddCertificateToTrusted)(IPLXCoreBridgeObj *self, const void *cert, int32_t certSize);
  PLXRESULT (*GetPreferences)(IPLXCoreBridgeObj *self, IPLXDataProvider **prefs);
  PLXRESULT (*CreateAddressBook)(IPLXCoreBridgeObj *self, const char16_t *name, const char16_t *fileName,
                                 IPLXAddressBookObj **book);
} IPLXCoreBridgeVtbl;
struct IPLXCoreBridgeObj {
  const IPLXCoreBridgeVtbl *lpVtbl;
};

#ifdef __cplusplus
}
#endif

#endif
