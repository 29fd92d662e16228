/* The message object plug-ins are handed, in C: a stored message of the
 * program with its header texts, flags, dates and raw bytes, and the requests
 * a plug-in may make on it. Its first slots are those of the string provider
 * of pellam_plx.h, so it may be passed where one is asked for. */
#ifndef PELLAM_PLX_MESSAGE_H
#define PELLAM_PLX_MESSAGE_H

#include "plugins/pellam_plx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* {87F58F3A-C4CC-4B9B-9B98-CBEC5404DB29} */
#define PLX_IID_IMESSAGE {0x87F58F3Au, 0xC4CC, 0x4B9B, {0x9B, 0x98, 0xCB, 0xEC, 0x54, 0x04, 0xDB, 0x29}}

/* The values of GetWidestring besides the raw items of the record. */
#define PLX_MSG_FROM_ADDRESS 5
#define PLX_MSG_FROM_NAME 6
#define PLX_MSG_REPLY_ADDRESS 11
#define PLX_MSG_REPLY_NAME 12
#define PLX_MSG_SUBJECT 13
#define PLX_MSG_TO_ADDRESS 14
#define PLX_MSG_TO_NAME 15
#define PLX_MSG_ORGANIZATION 27
#define PLX_MSG_NOTE 36 /* the only text SetWidestring changes */
#define PLX_MSG_NOTE_EX 37
#define PLX_MSG_COMMENTS 38

/* The base flags of GetFlags and SetFlags. */
#define PLX_MSGF_DELETED 0x1u
#define PLX_MSGF_READ 0x2u
#define PLX_MSGF_REPLIED 0x4u
#define PLX_MSGF_PARKED 0x8u
#define PLX_MSGF_ATTACHMENT 0x10u
#define PLX_MSGF_FLAGGED 0x40u
#define PLX_MSGF_FORWARDED 0x80u

typedef struct IPLXMailMessage IPLXMailMessage;
typedef struct IPLXMailMessageVtbl {
  PLX_STRING_PROVIDER_SLOTS(IPLXMailMessage)
  /* The stored message parsed anew (IPLXMessageStructureObj of
   * pellam_plx_structure.h); E_FAIL and null when it cannot be read. */
  PLXRESULT (*GetStructure)(IPLXMailMessage *self, IPLXUnknown **structure);
  /* Automatic reply, forward, redirect and new message; a blank recipient
   * where one is needed keeps the made message as a draft. */
  PLXRESULT (*MakeReply)(IPLXMailMessage *self, const char16_t *templ, int32_t sendNow);
  PLXRESULT (*MakeForward)(IPLXMailMessage *self, const char16_t *templ, const char16_t *recipient, int32_t sendNow);
  PLXRESULT (*MakeRedirect)(IPLXMailMessage *self, const char16_t *recipient, int32_t sendNow);
  PLXRESULT (*MakeNewMessage)(IPLXMailMessage *self, const char16_t *templ, const char16_t *recipient,
                              int32_t sendNow);
  /* The folder object (IPLXFolderObj of pellam_plx_folders.h) of the message's folder. */
  PLXRESULT (*GetParentFolder)(IPLXMailMessage *self, IPLXUnknown **folder);
  /* A folder object of the program, or a plug-in's own named by its wide
   * string 501, the folder's full path "\\Account\Folder". */
  PLXRESULT (*CopyToFolder)(IPLXMailMessage *self, IPLXUnknown *folder);
  PLXRESULT (*CopyToFolderByName)(IPLXMailMessage *self, const char16_t *fullName);
  PLXRESULT (*MoveToFolder)(IPLXMailMessage *self, IPLXUnknown *folder);
  PLXRESULT (*MoveToFolderByName)(IPLXMailMessage *self, const char16_t *fullName);
  /* As the account's delete settings say (alternative: its second mode). */
  PLXRESULT (*DeleteMessage)(IPLXMailMessage *self, int32_t alternative);
  /* Writes count bytes of the stored message from offset to the stream. */
  PLXRESULT (*SaveContentToStream)(IPLXMailMessage *self, IPLXStream *stream, int32_t offset, int32_t count);
  PLXRESULT (*GetFlags)(IPLXMailMessage *self, uint32_t *flags);
  PLXRESULT (*SetFlags)(IPLXMailMessage *self, uint32_t flagsOn, uint32_t flagsOff);
  /* Dates as file times of the wall-clock time (no zone shift). */
  PLXRESULT (*GetDate)(IPLXMailMessage *self, int64_t *date);
  /* The sender's wall-clock time and its offset from UTC in minutes. */
  PLXRESULT (*GetDateEx)(IPLXMailMessage *self, int64_t *date, int32_t *utcOffset);
  PLXRESULT (*GetReceiveDate)(IPLXMailMessage *self, int64_t *date);
  PLXRESULT (*GetPriority)(IPLXMailMessage *self, int32_t *priority);
  PLXRESULT (*GetSize)(IPLXMailMessage *self, int32_t *size);
  /* A new tags object (IPLXMessageTags of pellam_plx_structure.h); usable
   * while the plug-in holds this message object. */
  PLXRESULT (*GetTags)(IPLXMailMessage *self, IPLXUnknown **tags);
} IPLXMailMessageVtbl;
struct IPLXMailMessage {
  const IPLXMailMessageVtbl *lpVtbl;
};

#ifdef __cplusplus
}
#endif

#endif
