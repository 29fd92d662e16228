/* The parsed form of a message as plug-ins see it, in C: the structure (its
 * header items, dates, address lists and root part), its MIME parts with
 * their geometry, header lines and content, and the tags of a stored
 * message. The first slots of each are those of the string provider of
 * pellam_plx.h. All objects of one parsed message keep it alive together:
 * it is freed when the plug-in has released every one of them. */
#ifndef PELLAM_PLX_STRUCTURE_H
#define PELLAM_PLX_STRUCTURE_H

#include "plugins/objects/pellam_plx_message.h"

#ifdef __cplusplus
extern "C" {
#endif

/* {2C70DD26-7FE9-410A-911C-C3D7E1605D08} */
#define PLX_IID_IMESSAGEPART {0x2C70DD26u, 0x7FE9, 0x410A, {0x91, 0x1C, 0xC3, 0xD7, 0xE1, 0x60, 0x5D, 0x08}}
/* {D6936721-6F65-4CF7-B659-2BF1B31183AE} */
#define PLX_IID_IMESSAGESTRUCTURE {0xD6936721u, 0x6F65, 0x4CF7, {0xB6, 0x59, 0x2B, 0xF1, 0xB3, 0x11, 0x83, 0xAE}}
/* {D82EBD58-EF4F-47F7-8265-CBD6455C6E16} */
#define PLX_IID_IMESSAGETAGS {0xD82EBD58u, 0xEF4F, 0x47F7, {0x82, 0x65, 0xCB, 0xD6, 0x45, 0x5C, 0x6E, 0x16}}

/* GetWidestring of a part: its decoded file name (empty when it has none). */
#define PLX_PART_FILE_NAME 500

typedef struct IPLXMessagePartObj IPLXMessagePartObj;
typedef struct IPLXMessageStructureObj IPLXMessageStructureObj;

/* GetString and GetWidestring read the part's header items by the parser's
 * numbers (wide: decoded); Start, Size and SaveContentToStream's range are
 * bytes of the source, Start relative to the parent part. */
#define PLX_MESSAGE_PART_SLOTS(Self)                                                                 \
  PLX_STRING_PROVIDER_SLOTS(Self)                                                                    \
  /* Sub-parts of a multipart (0 for any other part). */                                            \
  int32_t (*PartCount)(Self * self);                                                                 \
  PLXRESULT (*GetPart)(Self * self, int32_t index, IPLXMessagePartObj * *part);                         \
  /* The message inside a message part; S_FALSE and null for none. */                              \
  PLXRESULT (*GetNestedMessage)(Self * self, IPLXMessageStructureObj * *structure);                     \
  int32_t (*Start)(Self * self);                                                                     \
  int32_t (*HeaderSize)(Self * self);                                                                \
  int32_t (*Size)(Self * self);                                                                      \
  int32_t (*HeaderLines)(Self * self);                                                               \
  int32_t (*Lines)(Self * self);                                                                     \
  uint32_t (*ContentTypeID)(Self * self);                                                            \
  uint32_t (*ContentSubTypeID)(Self * self);                                                         \
  uint32_t (*EncodingID)(Self * self);                                                               \
  uint32_t (*DispositionID)(Self * self);                                                            \
  uint32_t (*CharsetID)(Self * self);                                                                \
  /* count raw bytes of the part (header included) from offset. */                                  \
  PLXRESULT (*SaveContentToStream)(Self * self, IPLXStream * stream, int32_t offset, int32_t count); \
  /* The body, transfer encoding undone. */                                                         \
  PLXRESULT (*SaveDecodedToStream)(Self * self, IPLXStream * stream);                                \
  /* Header lines the parser kept as they were, by name and value (UTF-8). */                        \
  int32_t (*UnparsedCount)(Self * self);                                                             \
  PLXRESULT (*GetUnparsedField)(Self * self, int32_t index, char *buf, uint32_t maxLen, uint32_t *len); \
  PLXRESULT (*GetUnparsedValue)(Self * self, int32_t index, char *buf, uint32_t maxLen, uint32_t *len); \
  /* S_FALSE and null for a root part. */                                                           \
  PLXRESULT (*GetParentPart)(Self * self, IPLXMessagePartObj * *part);                                  \
  PLXRESULT (*GetParentMessageStructure)(Self * self, IPLXMessageStructureObj * *structure);            \
  /* The stored message that was parsed; S_FALSE and null for none. */                              \
  PLXRESULT (*GetParentMessage)(Self * self, IPLXMailMessage * *message);                            \
  PLXRESULT (*SetParentMessage)(Self * self, IPLXMailMessage * message);                             \
  /* The plug-in's stream that was parsed; S_FALSE and null for none. */                            \
  PLXRESULT (*GetParentStream)(Self * self, IPLXStream * *stream);                                   \
  PLXRESULT (*SetParentStream)(Self * self, IPLXStream * stream);

typedef struct IPLXMessagePartObjVtbl {
  PLX_MESSAGE_PART_SLOTS(IPLXMessagePartObj)
} IPLXMessagePartObjVtbl;
struct IPLXMessagePartObj {
  const IPLXMessagePartObjVtbl *lpVtbl;
};

/* The structure is the root part with the message's items besides: its
 * texts are the message's header items, and the root part's items (such as
 * its content type, 8 and 9) for the numbers the message does not hold.
 * Assign, LoadFromStream and SaveToStream work on the whole parsed message
 * (the first two only on a top-level structure). */
typedef struct IPLXMessageStructureObjVtbl {
  PLX_MESSAGE_PART_SLOTS(IPLXMessageStructureObj)
  /* 0 To, 1 CC, 2 BCC, 3 From, 4 Reply-To, 5 Sender, 6 X-Sender. */
  PLXRESULT (*GetAddressList)(IPLXMessageStructureObj *self, int32_t index, IPLXUnknown **list);
  /* The Date header as a file time of the wall-clock time (no zone shift). */
  PLXRESULT (*GetDate)(IPLXMessageStructureObj *self, int64_t *date);
  /* The sender's wall-clock time and its offset from UTC in minutes;
   * S_FALSE, 0 and 0 without a Date header. */
  PLXRESULT (*GetDateEx)(IPLXMessageStructureObj *self, int64_t *date, int32_t *utcOffset);
} IPLXMessageStructureObjVtbl;
struct IPLXMessageStructureObj {
  const IPLXMessageStructureObjVtbl *lpVtbl;
};

/* The tags of a stored message as one text (GetWidestring, any ID), changed
 * through the folder's tag actions: SetWidestring replaces them. */
typedef struct IPLXMessageTags IPLXMessageTags;
typedef struct IPLXMessageTagsVtbl {
  PLX_STRING_PROVIDER_SLOTS(IPLXMessageTags)
  PLXRESULT (*AddTags)(IPLXMessageTags *self, const char16_t *tags);
  PLXRESULT (*DeleteTags)(IPLXMessageTags *self, const char16_t *tags);
} IPLXMessageTagsVtbl;
struct IPLXMessageTags {
  const IPLXMessageTagsVtbl *lpVtbl;
};

#ifdef __cplusplus
}
#endif

#endif
