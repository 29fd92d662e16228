/* The address book objects plug-ins are handed, in C: the books of the
 * address book window with their groups and contacts, and the e-mail
 * addresses and address lists of messages and of the plug-in's own making.
 * Each object's first slots are those of the string provider of
 * pellam_plx.h, so it may be passed where one is asked for. Objects of
 * another book, a plug-in's own objects where the program's are needed and
 * bad indices answer PLX_E_INVALIDARG. */
#ifndef PELLAM_PLX_ADDRBOOK_H
#define PELLAM_PLX_ADDRBOOK_H

#include "plugins/pellam_plx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* {CA1CECFD-3A45-4A82-AD35-DE5820026C9C} */
#define PLX_IID_IADDRESSBOOK {0xCA1CECFDu, 0x3A45, 0x4A82, {0xAD, 0x35, 0xDE, 0x58, 0x20, 0x02, 0x6C, 0x9C}}
/* {3316BCF3-874E-4DB9-B968-F049EA133C26} */
#define PLX_IID_IADDRBOOKGROUP {0x3316BCF3u, 0x874E, 0x4DB9, {0xB9, 0x68, 0xF0, 0x49, 0xEA, 0x13, 0x3C, 0x26}}
/* {34E8BBAB-699E-4E42-AA09-807E6F0B91D2} */
#define PLX_IID_IADDRBOOKCONTACT {0x34E8BBABu, 0x699E, 0x4E42, {0xAA, 0x09, 0x80, 0x7E, 0x6F, 0x0B, 0x91, 0xD2}}
/* {97AFED9D-01FE-45D7-8AFE-6E6E547CC482} */
#define PLX_IID_IADDRESS {0x97AFED9Du, 0x01FE, 0x45D7, {0x8A, 0xFE, 0x6E, 0x6E, 0x54, 0x7C, 0xC4, 0x82}}
/* {6A3B8DE5-62EE-4C16-9423-6BF20AC288CA} */
#define PLX_IID_IADDRESSLIST {0x6A3B8DE5u, 0x62EE, 0x4C16, {0x94, 0x23, 0x6B, 0xF2, 0x0A, 0xC2, 0x88, 0xCA}}
/* {509F4087-9E5F-496F-BE58-98222C48AFE0} */
#define PLX_IID_IADDRESSCOMPARATOR {0x509F4087u, 0x9E5F, 0x496F, {0xBE, 0x58, 0x98, 0x22, 0x2C, 0x48, 0xAF, 0xE0}}

/* The texts of a book: 1 its name, 2 its memo, 3 its file name (read only);
 * SetWidestring 4 imports the text as vCards into the book. */
#define PLX_BOOK_NAME 1
#define PLX_BOOK_MEMO 2
#define PLX_BOOK_FILE_NAME 3
#define PLX_BOOK_IMPORT_VCARDS 4

/* The fields of an address (and, by PLX_ADDRESS_LIST_ID, of a list's
 * addresses): 1 display name, 2 source route, 3 mailbox, 4 domain, 5 comment
 * (GetString raw, GetWidestring decoded); 20 and 21 name and comment decoded;
 * 22 the address ("Postmaster" for an empty mailbox); 23 name, address and
 * comment. 20 to 23 are read only (20 and 21 take SetWidestring). */
#define PLX_ADDR_NAME 1
#define PLX_ADDR_ROUTE 2
#define PLX_ADDR_MAILBOX 3
#define PLX_ADDR_DOMAIN 4
#define PLX_ADDR_COMMENT 5
#define PLX_ADDR_NAME_DECODED 20
#define PLX_ADDR_COMMENT_DECODED 21
#define PLX_ADDR_ADDRESS 22
#define PLX_ADDR_NAME_WITH_ADDRESS 23
/* A list's text identifier of field Field (1..23) of address Index. */
#define PLX_ADDRESS_LIST_ID(Index, Field) ((Index) * 23 + (Field) - 1)

typedef struct IPLXAddressBookObj IPLXAddressBookObj;
typedef struct IPLXAddrBookGroupObj IPLXAddrBookGroupObj;
typedef struct IPLXAddrBookContactObj IPLXAddrBookContactObj;
typedef struct IPLXAddressObj IPLXAddressObj;
typedef struct IPLXAddressListObj IPLXAddressListObj;
typedef struct IPLXAddressComparator IPLXAddressComparator;

/* The changes refresh the address book window; between BeginUpdate and
 * EndUpdate they refresh it once, at the last EndUpdate. */
typedef struct IPLXAddressBookObjVtbl {
  PLX_STRING_PROVIDER_SLOTS(IPLXAddressBookObj)
  int32_t (*GroupCount)(IPLXAddressBookObj *self);
  PLXRESULT (*GetGroup)(IPLXAddressBookObj *self, int32_t index, IPLXAddrBookGroupObj **group);
  int32_t (*ContactCount)(IPLXAddressBookObj *self);
  PLXRESULT (*GetContact)(IPLXAddressBookObj *self, int32_t index, IPLXAddrBookContactObj **contact);
  /* With a group its membership (S_OK member, S_FALSE not); with none the
   * contact's visibility in the book (S_FALSE: hidden). AddLink and
   * RemoveLink answer S_FALSE when there is nothing to change. */
  PLXRESULT (*HasLink)(IPLXAddressBookObj *self, IPLXAddrBookGroupObj *group, IPLXAddrBookContactObj *contact);
  PLXRESULT (*AddLink)(IPLXAddressBookObj *self, IPLXAddrBookGroupObj *group, IPLXAddrBookContactObj *contact);
  PLXRESULT (*RemoveLink)(IPLXAddressBookObj *self, IPLXAddrBookGroupObj *group, IPLXAddrBookContactObj *contact);
  /* A handle another entry of the book uses: E_INVALIDARG. */
  PLXRESULT (*CreateGroup)(IPLXAddressBookObj *self, const char16_t *name, const char16_t *handle,
                           IPLXAddrBookGroupObj **group);
  PLXRESULT (*CreateContact)(IPLXAddressBookObj *self, IPLXAddrBookContactObj **contact);
  /* Closes the book (and with delStorage deletes its file); only Release
   * is allowed on the object afterwards. */
  PLXRESULT (*Delete)(IPLXAddressBookObj *self, int32_t delStorage);
  PLXRESULT (*SaveChanges)(IPLXAddressBookObj *self);
  void (*BeginUpdate)(IPLXAddressBookObj *self);
  void (*EndUpdate)(IPLXAddressBookObj *self);
} IPLXAddressBookObjVtbl;
struct IPLXAddressBookObj {
  const IPLXAddressBookObjVtbl *lpVtbl;
};

/* Texts 0..16: name, handle, the new, reply and forward templates, comment,
 * option string, character set, the templates in UTF-7, the parent's
 * identifier, the synchronisation identifier, data and marker, the cloud
 * user and handle; any other identifier reads as empty. */
typedef struct IPLXAddrBookGroupObjVtbl {
  PLX_STRING_PROVIDER_SLOTS(IPLXAddrBookGroupObj)
  int32_t (*ContactCount)(IPLXAddrBookGroupObj *self);
  PLXRESULT (*GetContact)(IPLXAddrBookGroupObj *self, int32_t index, IPLXAddrBookContactObj **contact);
  PLXRESULT (*GetParentAddressBook)(IPLXAddrBookGroupObj *self, IPLXAddressBookObj **book);
  /* S_FALSE and null for a top-level group. */
  PLXRESULT (*GetParentGroup)(IPLXAddrBookGroupObj *self, IPLXAddrBookGroupObj **group);
  /* Null makes the group a top-level one. */
  PLXRESULT (*SetParentGroup)(IPLXAddrBookGroupObj *self, IPLXAddrBookGroupObj *group);
  PLXRESULT (*SaveChanges)(IPLXAddrBookGroupObj *self);
  /* Deletes the group with its nested groups, and the members then left in no group. */
  PLXRESULT (*Delete)(IPLXAddrBookGroupObj *self);
  int32_t (*HasNestedGroups)(IPLXAddrBookGroupObj *self);
} IPLXAddrBookGroupObjVtbl;
struct IPLXAddrBookGroupObj {
  const IPLXAddrBookGroupObjVtbl *lpVtbl;
};

/* Texts by the contact's field numbers: 0..65 the stored attributes, -1
 * display name, -2 first, -3 last, -4 middle name, -5 group handles, -7
 * handle, -8 main e-mail index, -9 sex, -99 the e-mail list, -100 the main
 * e-mail, below -100 the other e-mails. Setting a name part (or 27, 28)
 * composes the display name anew unless the user chose it. The photo and the
 * certificate come as streams of their bytes; null clears them. A contact
 * of no book answers E_FAIL for GetParentAddressBook, SaveChanges and Delete. */
typedef struct IPLXAddrBookContactObjVtbl {
  PLX_STRING_PROVIDER_SLOTS(IPLXAddrBookContactObj)
  PLXRESULT (*GetParentAddressBook)(IPLXAddrBookContactObj *self, IPLXAddressBookObj **book);
  PLXRESULT (*SaveChanges)(IPLXAddrBookContactObj *self);
  int32_t (*HasPhoto)(IPLXAddrBookContactObj *self);
  PLXRESULT (*GetPhoto)(IPLXAddrBookContactObj *self, IPLXStream **stream);
  PLXRESULT (*SetPhoto)(IPLXAddrBookContactObj *self, IPLXStream *stream);
  int32_t (*HasCertificate)(IPLXAddrBookContactObj *self);
  PLXRESULT (*GetCertificate)(IPLXAddrBookContactObj *self, IPLXStream **stream);
  PLXRESULT (*SetCertificate)(IPLXAddrBookContactObj *self, IPLXStream *stream);
  PLXRESULT (*Delete)(IPLXAddrBookContactObj *self);
} IPLXAddrBookContactObjVtbl;
struct IPLXAddrBookContactObj {
  const IPLXAddrBookContactObjVtbl *lpVtbl;
};

/* An address of a message (read only: E_ACCESSDENIED to changes; the
 * contact link may still be set) or of a list of the plug-in's own. */
typedef struct IPLXAddressObjVtbl {
  PLX_STRING_PROVIDER_SLOTS(IPLXAddressObj)
  /* S_FALSE and null when the address is in no list. */
  PLXRESULT (*GetParentAddressList)(IPLXAddressObj *self, IPLXAddressListObj **list);
  /* The linked contact, null for none; S_OK. */
  PLXRESULT (*GetContact)(IPLXAddressObj *self, IPLXAddrBookContactObj **contact);
  /* A contact object of the program (not null). */
  PLXRESULT (*SetContact)(IPLXAddressObj *self, IPLXAddrBookContactObj *contact);
} IPLXAddressObjVtbl;
struct IPLXAddressObj {
  const IPLXAddressObjVtbl *lpVtbl;
};

/* Negative, 0 or positive as a sorts before, with or after b. */
typedef struct IPLXAddressComparatorVtbl {
  PLXRESULT (*QueryInterface)(IPLXAddressComparator *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXAddressComparator *self);
  uint32_t (*Release)(IPLXAddressComparator *self);
  int32_t (*Compare)(IPLXAddressComparator *self, IPLXAddressObj *a, IPLXAddressObj *b);
} IPLXAddressComparatorVtbl;
struct IPLXAddressComparator {
  const IPLXAddressComparatorVtbl *lpVtbl;
};

/* A list's texts are its addresses' fields under PLX_ADDRESS_LIST_ID. A list
 * of a message is read only for the changes but Add, Insert and SetItem
 * (E_ACCESSDENIED); a list of the plug-in's own (PLXCreateAddressList of
 * the core bridge) lives while the plug-in holds it. */
typedef struct IPLXAddressListObjVtbl {
  PLX_STRING_PROVIDER_SLOTS(IPLXAddressListObj)
  int32_t (*Count)(IPLXAddressListObj *self);
  PLXRESULT (*GetItem)(IPLXAddressListObj *self, int32_t index, IPLXAddressObj **address);
  /* Copies the fields of address into the list's address at index. */
  PLXRESULT (*SetItem)(IPLXAddressListObj *self, int32_t index, IPLXAddressObj *address);
  PLXRESULT (*Clear)(IPLXAddressListObj *self);
  /* Appends a copy of address. */
  PLXRESULT (*Add)(IPLXAddressListObj *self, IPLXAddressObj *address);
  /* Appends the addresses of a header value. */
  PLXRESULT (*AddFromStr)(IPLXAddressListObj *self, const char *addresses);
  PLXRESULT (*AddFromWStr)(IPLXAddressListObj *self, const char16_t *addresses);
  PLXRESULT (*Insert)(IPLXAddressListObj *self, int32_t index, IPLXAddressObj *address);
  PLXRESULT (*InsertFromStr)(IPLXAddressListObj *self, int32_t index, const char *addresses);
  PLXRESULT (*InsertFromWStr)(IPLXAddressListObj *self, int32_t index, const char16_t *addresses);
  PLXRESULT (*Delete)(IPLXAddressListObj *self, int32_t index);
  PLXRESULT (*Exchange)(IPLXAddressListObj *self, int32_t index1, int32_t index2);
  PLXRESULT (*Move)(IPLXAddressListObj *self, int32_t curIndex, int32_t newIndex);
  PLXRESULT (*Sort)(IPLXAddressListObj *self, IPLXAddressComparator *comparator);
  int32_t (*CalcID)(IPLXAddressListObj *self, int32_t index, int32_t field);
  /* Deletes every later address with an earlier one's mailbox and domain. */
  PLXRESULT (*RemoveDuplicates)(IPLXAddressListObj *self);
  /* The parsed message's structure; S_FALSE and null for a list of the plug-in's own. */
  PLXRESULT (*GetParentMessageStructure)(IPLXAddressListObj *self, IPLXUnknown **structure);
} IPLXAddressListObjVtbl;
struct IPLXAddressListObj {
  const IPLXAddressListObjVtbl *lpVtbl;
};

#ifdef __cplusplus
}
#endif

#endif
