/* The account and folder objects plug-ins are handed, in C. Both are data
 * providers over the account's and the folder's values (by the model's value
 * identifiers: the account name 33140, a folder's total 361, unread 362,
 * sub-total 368, sub-unread 369), with navigation and counts besides. */
#ifndef PELLAM_PLX_FOLDERS_H
#define PELLAM_PLX_FOLDERS_H

#include "plugins/pellam_plx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* {C97577E4-98DB-4DBC-A85A-EE04A64FD876} */
#define PLX_IID_IACCOUNT {0xC97577E4u, 0x98DB, 0x4DBC, {0xA8, 0x5A, 0xEE, 0x04, 0xA6, 0x4F, 0xD8, 0x76}}
/* {67D0A3E1-A1EB-4C1D-99DF-FEAEB93F1AF7} */
#define PLX_IID_IFOLDER {0x67D0A3E1u, 0xA1EB, 0x4C1D, {0x99, 0xDF, 0xFE, 0xAE, 0xB9, 0x3F, 0x1A, 0xF7}}

/* The texts a folder answers itself (GetWidestring; GetString in the ANSI
 * code page). */
#define PLX_FOLDER_NAME 500
#define PLX_FOLDER_FULL_PATH 501 /* "\\Account\Folder", as PLXGetFolderByFullName reads it */
#define PLX_FOLDER_DISPLAY_NAME 502
#define PLX_FOLDER_FULL_DISPLAY_NAME 503

#define PLX_DATA_PROVIDER_SLOTS(Self)                                        \
  PLX_STRING_PROVIDER_SLOTS(Self)                                            \
  PLXRESULT (*GetInteger)(Self * self, int32_t id, int32_t *value);          \
  PLXRESULT (*SetInteger)(Self * self, int32_t id, int32_t value);           \
  PLXRESULT (*GetInt64)(Self * self, int32_t id, int64_t *value);            \
  PLXRESULT (*SetInt64)(Self * self, int32_t id, int64_t value);             \
  PLXRESULT (*GetBoolean)(Self * self, int32_t id, int32_t *value);          \
  PLXRESULT (*SetBoolean)(Self * self, int32_t id, int32_t value);           \
  PLXRESULT (*GetFloat)(Self * self, int32_t id, double *value);             \
  PLXRESULT (*SetFloat)(Self * self, int32_t id, double value);              \
  PLXRESULT (*GetPointer)(Self * self, int32_t id, void **value);            \
  PLXRESULT (*SetPointer)(Self * self, int32_t id, void *value);             \
  PLXRESULT (*GetInterface)(Self * self, int32_t id, IPLXUnknown **value);   \
  PLXRESULT (*SetInterface)(Self * self, int32_t id, IPLXUnknown *value);

typedef struct IPLXAccountObj IPLXAccountObj;
typedef struct IPLXFolderObj IPLXFolderObj;

typedef struct IPLXAccountObjVtbl {
  PLX_DATA_PROVIDER_SLOTS(IPLXAccountObj)
  int32_t (*FolderCount)(IPLXAccountObj *self);
  /* Top-level folders; E_INVALIDARG and null for an index or name that finds none. */
  PLXRESULT (*GetFolder)(IPLXAccountObj *self, int32_t index, IPLXFolderObj **folder);
  PLXRESULT (*GetFolderByName)(IPLXAccountObj *self, const char16_t *name, IPLXFolderObj **folder);
  int32_t (*TotalMsgs)(IPLXAccountObj *self);
  int32_t (*UnreadMsgs)(IPLXAccountObj *self);
  /* A new top-level folder (shown in the main window when focusOn); E_FAIL and null when none was made. */
  PLXRESULT (*CreateFolder)(IPLXAccountObj *self, const char16_t *name, int32_t focusOn, IPLXFolderObj **folder);
  /* A new message of the account; a blank recipient keeps it as a draft. */
  PLXRESULT (*MakeNewMessage)(IPLXAccountObj *self, const char16_t *templ, const char16_t *recipient,
                              int32_t sendNow);
  /* The account's own card as a contact (IPLXAddrBookContact); E_FAIL and null without one. */
  PLXRESULT (*GetPersonalVCard)(IPLXAccountObj *self, IPLXUnknown **contact);
} IPLXAccountObjVtbl;
struct IPLXAccountObj {
  const IPLXAccountObjVtbl *lpVtbl;
};

typedef struct IPLXFolderObjVtbl {
  PLX_DATA_PROVIDER_SLOTS(IPLXFolderObj)
  int32_t (*SubFolderCount)(IPLXFolderObj *self);
  PLXRESULT (*GetSubFolder)(IPLXFolderObj *self, int32_t index, IPLXFolderObj **folder);
  PLXRESULT (*GetSubFolderByName)(IPLXFolderObj *self, const char16_t *name, IPLXFolderObj **folder);
  /* A new list (IPLXMessageList of pellam_plx_lists.h) of the folder's
   * messages that filter (an IPLXMessageFilter, or null for all) accepts. */
  PLXRESULT (*GetMessageList)(IPLXFolderObj *self, IPLXUnknown *filter, IPLXUnknown **list);
  /* S_FALSE and null when the folder has no parent folder or no account. */
  PLXRESULT (*GetParentFolder)(IPLXFolderObj *self, IPLXFolderObj **folder);
  PLXRESULT (*GetParentAccount)(IPLXFolderObj *self, IPLXAccountObj **account);
  int32_t (*TotalMsgs)(IPLXFolderObj *self);
  int32_t (*UnreadMsgs)(IPLXFolderObj *self);
  int32_t (*SubTotalMsgs)(IPLXFolderObj *self);
  int32_t (*SubUnreadMsgs)(IPLXFolderObj *self);
  /* A new sub-folder, as CreateFolder of the account. */
  PLXRESULT (*CreateSubFolder)(IPLXFolderObj *self, const char16_t *name, int32_t focusOn, IPLXFolderObj **folder);
} IPLXFolderObjVtbl;
struct IPLXFolderObj {
  const IPLXFolderObjVtbl *lpVtbl;
};

#ifdef __cplusplus
}
#endif

#endif
