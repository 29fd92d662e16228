/* Lists of stored messages for plug-ins, in C: read, rearranged, sorted,
 * narrowed by filters and acted on in one batch. A filter and a comparator
 * are objects a plug-in makes. */
#ifndef PELLAM_PLX_LISTS_H
#define PELLAM_PLX_LISTS_H

#include "plugins/objects/pellam_plx_folders.h"
#include "plugins/objects/pellam_plx_message.h"

#ifdef __cplusplus
extern "C" {
#endif

/* {A18F7033-9AF3-4E58-A0EB-5A40B0246BE4} */
#define PLX_IID_IMESSAGELIST {0xA18F7033u, 0x9AF3, 0x4E58, {0xA0, 0xEB, 0x5A, 0x40, 0xB0, 0x24, 0x6B, 0xE4}}
/* {1D904026-DD2F-4C3C-9F7F-AAB6F4F318D3} */
#define PLX_IID_IMESSAGEFILTER {0x1D904026u, 0xDD2F, 0x4C3C, {0x9F, 0x7F, 0xAA, 0xB6, 0xF4, 0xF3, 0x18, 0xD3}}
/* {448950C6-F549-40EF-85F3-0F38EE3A38A1} */
#define PLX_IID_IMESSAGECOMPARATOR {0x448950C6u, 0xF549, 0x40EF, {0x85, 0xF3, 0x0F, 0x38, 0xEE, 0x3A, 0x38, 0xA1}}

/* Non-zero when the message passes. */
typedef struct IPLXMessageFilter IPLXMessageFilter;
typedef struct IPLXMessageFilterVtbl {
  PLXRESULT (*QueryInterface)(IPLXMessageFilter *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXMessageFilter *self);
  uint32_t (*Release)(IPLXMessageFilter *self);
  int32_t (*IsMessageOK)(IPLXMessageFilter *self, IPLXMailMessage *message);
} IPLXMessageFilterVtbl;
struct IPLXMessageFilter {
  const IPLXMessageFilterVtbl *lpVtbl;
};

/* Negative when a comes before b, 0 when they are equal, positive after. */
typedef struct IPLXMessageComparator IPLXMessageComparator;
typedef struct IPLXMessageComparatorVtbl {
  PLXRESULT (*QueryInterface)(IPLXMessageComparator *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXMessageComparator *self);
  uint32_t (*Release)(IPLXMessageComparator *self);
  int32_t (*Compare)(IPLXMessageComparator *self, IPLXMailMessage *a, IPLXMailMessage *b);
} IPLXMessageComparatorVtbl;
struct IPLXMessageComparator {
  const IPLXMessageComparatorVtbl *lpVtbl;
};

/* The entries are messages of the program (a plug-in's own message objects
 * are refused with PLX_E_INVALIDARG). The batch requests (copy, move,
 * delete, flags) hand their actions to the program's task runner and return
 * at once: a move or delete empties the list before the actions ran, except
 * for the parked messages a delete keeps. */
typedef struct IPLXMessageList IPLXMessageList;
typedef struct IPLXMessageListVtbl {
  PLXRESULT (*QueryInterface)(IPLXMessageList *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXMessageList *self);
  uint32_t (*Release)(IPLXMessageList *self);
  int32_t (*Count)(IPLXMessageList *self);
  PLXRESULT (*GetItem)(IPLXMessageList *self, int32_t index, IPLXMailMessage **message);
  PLXRESULT (*SetItem)(IPLXMessageList *self, int32_t index, IPLXMailMessage *message);
  PLXRESULT (*Clear)(IPLXMessageList *self);
  PLXRESULT (*Add)(IPLXMessageList *self, IPLXMailMessage *message);
  PLXRESULT (*Insert)(IPLXMessageList *self, int32_t index, IPLXMailMessage *message);
  PLXRESULT (*Delete)(IPLXMessageList *self, int32_t index);
  PLXRESULT (*Exchange)(IPLXMessageList *self, int32_t index1, int32_t index2);
  PLXRESULT (*Move)(IPLXMessageList *self, int32_t curIndex, int32_t newIndex);
  PLXRESULT (*Sort)(IPLXMessageList *self, IPLXMessageComparator *comparator);
  PLXRESULT (*GetParentFolder)(IPLXMessageList *self, IPLXFolderObj **folder);
  PLXRESULT (*SetParentFolder)(IPLXMessageList *self, IPLXFolderObj *folder);
  PLXRESULT (*GetFilter)(IPLXMessageList *self, IPLXMessageFilter **filter);
  PLXRESULT (*SetFilter)(IPLXMessageList *self, IPLXMessageFilter *filter);
  /* Every message of the parent folder again (the filter is not applied);
   * S_FALSE and an empty list without parent folder. */
  PLXRESULT (*Update)(IPLXMessageList *self);
  /* A new list of the entries that pass filter and the list's own filter. */
  PLXRESULT (*GetSubset)(IPLXMessageList *self, IPLXMessageFilter *filter, IPLXMessageList **list);
  PLXRESULT (*CopyToFolder)(IPLXMessageList *self, IPLXUnknown *folder);
  PLXRESULT (*CopyToFolderByName)(IPLXMessageList *self, const char16_t *fullName);
  PLXRESULT (*MoveToFolder)(IPLXMessageList *self, IPLXUnknown *folder);
  PLXRESULT (*MoveToFolderByName)(IPLXMessageList *self, const char16_t *fullName);
  /* As each account's delete settings say; parked messages only with deleteParked. */
  PLXRESULT (*DeleteMessages)(IPLXMessageList *self, int32_t alternative, int32_t deleteParked);
  PLXRESULT (*SetFlags)(IPLXMessageList *self, uint32_t flagsOn, uint32_t flagsOff);
} IPLXMessageListVtbl;
struct IPLXMessageList {
  const IPLXMessageListVtbl *lpVtbl;
};

#ifdef __cplusplus
}
#endif

#endif
