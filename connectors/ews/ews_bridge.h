#ifndef PELLAM_CONNECTORS_EWS_EWS_BRIDGE_H
#define PELLAM_CONNECTORS_EWS_EWS_BRIDGE_H
/* The C interface between the program and the EWS bridge library, the
   shared library that speaks Exchange Web Services for EWS accounts. The
   program loads it at run time by an absolute path and binds the 44 entry
   points below by name; a library that lacks any of them is refused, so the
   ones the program never calls are declared too. Every call uses the C
   calling convention at the platform's natural sizes and alignment.

   Texts: "UTF-16" is a NUL-terminated char16_t text, "8-bit" and "UTF-8"
   NUL-terminated char texts, each valid for the duration of the call.
   Records that the library hands back through the callbacks are UTF-16
   lines ended by CR LF (see "Item records" below). Calls that can fail take
   an error buffer of EWS_ERROR_BUFFER_SIZE bytes as their last argument,
   into which the library writes a NUL-terminated 8-bit text. */

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The text GetEwsVersion answers, compared exactly (27 characters): the
   library's version and the program and major version it is built for. */
#define EWS_BRIDGE_VERSION "EWS bridge 1.0 for Pellam 0"
#define EWS_BRIDGE_VERSION_LENGTH 27

/* The size of the error buffer of the failing calls, its last byte included. */
#define EWS_ERROR_BUFFER_SIZE 301

/* The default file name of the library in the program's library folder. */
#define EWS_BRIDGE_FILE_NAME "libpellam-ews.so"

/* ---- Callbacks the program hands to the library ---- */

/* One item record (a folder, a mail, one property of a mail, one attachment
   content); object is kept with the record, context is TEwsInterface1's. */
typedef void (*TEwsSerializeItemProc)(const char16_t *record, void *object, void *context);
/* One statistics record: kind "items" or "finishedThreadFolder" (others are
   ignored), the folder's key (UTF-8) and the record (UTF-16). */
typedef void (*TEwsSerializeStatisticsProc)(void *unused, const char *kind, const char *folderKey,
                                            const char16_t *record, void *context);
/* From when (Unix seconds) the folder's items are wanted. */
typedef int64_t (*TEwsGetFolderRawtimeStartProc)(void *unused, const char *folderKey, void *context);
/* 1: load the item, 0: skip it. */
typedef int32_t (*TEwsIsLoadElementProc)(void *unused, const char *folderKey, const char *itemId, void *context);
/* An error the library met (UTF-8 text); the answer is the program's. */
typedef int32_t (*TEwsTreatErrorProc)(void *unused1, void *unused2, const char *text, void *context);

/* The callback record registered with SetSerializerInfo1. The library keeps
   a pointer to it, so it stays in place while the connection lives. The four
   record callbacks may all be one routine: the record's second line tells
   the kinds apart. */
typedef struct TEwsInterface1 {
  TEwsSerializeItemProc serializeExchangeFolder;
  TEwsSerializeItemProc serializeExchangeMail;
  TEwsSerializeItemProc serializeExchangeMailBody;
  TEwsSerializeItemProc serializeExchangeMailAttachments;
  TEwsSerializeStatisticsProc serializeExchangeStatistics;
  TEwsGetFolderRawtimeStartProc getFolderRawtimeStart;
  TEwsIsLoadElementProc isLoadElement;
  void *context;
  uint8_t retrieveAttachmentsAsBase64; /* 1: attachment contents come as base64 text */
  uint8_t returnAsap;
  uint8_t sortItemsByDate;
  uint8_t sortAscending;
  uint8_t exportVcfAsContactAttachment;
  int32_t reserved; /* 0 */
} TEwsInterface1;

/* One attachment handed to SendMail, in a singly linked list in the order of
   the message's parts; all memory stays the caller's until SendMail returns. */
typedef struct TAttachmentInfo {
  const char16_t *name;    /* the file name */
  const char *tip;         /* content type and subtype joined by a slash */
  const char *contentId;   /* the content identifier of an inline part, else NULL */
  uint32_t size;           /* bytes of the decoded data */
  const void *ptr;         /* the decoded data */
  struct TAttachmentInfo *next;
} TAttachmentInfo;

/* ---- Entry points (the exported names are the names after "TEws" and before "Proc") ---- */

/* Any entry point the program binds and never calls. */
typedef void (*TEwsUnusedProc)(void);

/* 1 */ typedef const char *(*TEwsGetEwsVersionProc)(void);
/* 2: endpoint (empty: discovered), user id, password, certificate flags
   (0: not verified; else 1 plus 4 "host name not compared", 8 "expiry not
   checked"), 0. NULL on failure. */
typedef void *(*TEwsConnectAccountProc)(const char16_t *endpoint, const char16_t *userId, const char16_t *password,
                                        int32_t certificateFlags, int32_t reserved);
/* 3 */ typedef int32_t (*TEwsDisconnectAccountProc)(void *handle);
/* 4: non-zero when the connection is usable. */
typedef uint8_t (*TEwsTestConnectProc)(void *handle, char *error);
/* 5: delivers every folder record through the item callback before it
   returns; non-zero on success. */
typedef int32_t (*TEwsLoadFoldersSchemaProc)(void *handle, int32_t mode, char *error);
/* 6: delivers the statistics and item records of every folder newer than
   startTime (Unix seconds; 0 everything) before it returns; non-NULL on
   success. The program passes -1, -1, 0, -1, 1, 1 for the six options. */
typedef void *(*TEwsRefreshFoldersContentProc)(void *handle, int64_t startTime, int32_t option1, int32_t option2,
                                               int32_t option3, int32_t option4, int32_t option5, int32_t option6,
                                               char *error);
/* 7 LoadTopFolder, 8 LoadFolders, 9 LoadFolder, 10 RegisterResourceWithAccount: unused. */
/* 11: releases a text or object the library handed out. */
typedef int32_t (*TEwsUnregisterResourceWithAccountProc)(void *handle, const void *resource);
/* 12 */ typedef int32_t (*TEwsAddTreatErrorDelegateProc)(void *handle, TEwsTreatErrorProc delegate, void *context);
/* 13 RemoveTreatErrorDelegate: unused. */
/* 14, 16: released with entry 11. */
typedef const char16_t *(*TEwsGetUserDisplayNameCopyProc)(void *handle);
/* 15 GetUserIdCopy: unused. */
typedef const char16_t *(*TEwsGetEndPointCopyProc)(void *handle);
/* 17 GetSiteCopy: unused. */
/* 18: not released. */
typedef const char *(*TEwsGetDebugDiscoverCopyProc)(void *handle);
/* 19 GetPointer, 20 GetBase64Copy: unused. */
/* 21 */ typedef int32_t (*TEwsSetSerializerInfo1Proc)(void *handle, TEwsInterface1 *callbacks, void *scratch);
/* 22 Serialize1, 23 Serialize2, 24 ExportContacts: unused. */
/* 25: parent key (UTF-8, empty for the top level), name; non-NULL when created. */
typedef void *(*TEwsCreateFolderProc)(void *handle, const char *parentKey, const char16_t *name, char *error);
/* 26: the folder's key after the rename (UTF-8), NULL on failure. */
typedef const char *(*TEwsUpdateFolderProc)(void *handle, const char *folderKey, const char *changeKey,
                                            const char16_t *newName, char *error);
/* 27: mode 2 when the local folder goes to the Trash, else 1. */
typedef uint8_t (*TEwsDeleteFolderProc)(void *handle, const char *folderKey, int32_t mode, char *error);
/* 28 */ typedef uint8_t (*TEwsMoveFolderProc)(void *handle, const char *folderKey, const char *newParentKey,
                                               char *error);
/* 29 CopyFolder: unused. */
/* 30: To, CC, BCC, Subject, body; plainText 1 for plain text, 0 for HTML;
   0, 0; the attachment list or NULL. Non-NULL (released with entry 11) when
   the server took the message. */
typedef void *(*TEwsSendMailProc)(void *handle, const char16_t *to, const char16_t *cc, const char16_t *bcc,
                                  const char16_t *subject, const char16_t *body, uint8_t plainText,
                                  int32_t reserved1, int32_t reserved2, TAttachmentInfo *attachments,
                                  char *error);
/* 31 ReplyMail, 32 ForwardMail, 33 ReplyAllMail: unused. */
/* 34: importance 0 low, 1 normal, 2 high. 35: sensitivity 0 normal, 1
   personal, 2 private, 3 confidential, -1 removed. 36: 1 read, 0 unread. */
typedef uint8_t (*TEwsUpdateMessageIntProc)(void *handle, const char *itemId, const char *changeKey, int32_t value,
                                            char *error);
typedef TEwsUpdateMessageIntProc TEwsUpdateMessageImportanceProc;
typedef TEwsUpdateMessageIntProc TEwsUpdateMessageSensitivityProc;
typedef TEwsUpdateMessageIntProc TEwsUpdateMessageSetReadProc;
/* 37 UpdateMessageSetDraft: unused. */
/* 38: flag status "2" flagged, "0" not flagged. */
typedef uint8_t (*TEwsUpdateMessageSetFlagProc)(void *handle, const char *itemId, const char *changeKey,
                                                const char *status, char *error);
/* 39 UpdateMessageIsReadReceiptRequested, 40 UpdateMessageIsDeliveryReceiptRequested: unused. */
/* 41 */ typedef uint8_t (*TEwsDeleteMailProc)(void *handle, const char *itemId, int32_t mode, char *error);
/* 42 MoveMail, 43 CopyMail: unused. */
/* 44: once when the program ends, before the library is unloaded. */
typedef void (*TEwsShutdownProc)(void);

/* The exported names in binding order. */
#define EWS_BRIDGE_ENTRY_POINTS(X)                                                                          \
  X(GetEwsVersion) X(ConnectAccount) X(DisconnectAccount) X(TestConnect) X(LoadFoldersSchema)               \
  X(RefreshFoldersContent) X(LoadTopFolder) X(LoadFolders) X(LoadFolder) X(RegisterResourceWithAccount)     \
  X(UnregisterResourceWithAccount) X(AddTreatErrorDelegate) X(RemoveTreatErrorDelegate)                     \
  X(GetUserDisplayNameCopy) X(GetUserIdCopy) X(GetEndPointCopy) X(GetSiteCopy) X(GetDebugDiscoverCopy)      \
  X(GetPointer) X(GetBase64Copy) X(SetSerializerInfo1) X(Serialize1) X(Serialize2) X(ExportContacts)        \
  X(CreateFolder) X(UpdateFolder) X(DeleteFolder) X(MoveFolder) X(CopyFolder) X(SendMail) X(ReplyMail)      \
  X(ForwardMail) X(ReplyAllMail) X(UpdateMessageImportance) X(UpdateMessageSensitivity)                     \
  X(UpdateMessageSetRead) X(UpdateMessageSetDraft) X(UpdateMessageSetFlag)                                  \
  X(UpdateMessageIsReadReceiptRequested) X(UpdateMessageIsDeliveryReceiptRequested) X(DeleteMail)          \
  X(MoveMail) X(CopyMail) X(Shutdown)

#define EWS_BRIDGE_ENTRY_POINT_COUNT 44

/* ---- Item records ----
   Lines (each ended by CR LF; an empty field is an empty line):
   0 the account's key, 1 the kind ("Roots" a top-level folder, "Folders",
   "Mails", "Body" one property of a mail, "Attachment" one attachment's
   content), 2 the owner's key (parent folder, folder of a mail, item id of
   a body record, attachment key), 3 the object's own key (for "Body" and
   "Attachment" the property name), 4 "Delete" or any other text for add or
   replace. Folders and mails go on with 5 the name, 6 the counters of a
   folder ("[sub-folders+]unread/total" or "total") or a mail's hint, 7 "1"
   for bold, 8 "objectType[/folderType]", 9 the change key. A body or
   attachment record carries its value from line 5 on (for the properties
   "body", "headers", "times" and "attachments" every line to the end).
   Folder kinds: 0 calendar, 1 contacts, 2 deleteditems, 3 drafts, 4 inbox,
   5 journal, 6 notes, 7 outbox, 8 sentitems, 9 tasks, 10 msgfolderroot, 11
   publicfoldersroot, 12 root, 13 junkemail.

   ---- Statistics records ----
   "items": 0 the folder's name, 1 its new items, 2 the threads started for
   it, then one thread number per line. "finishedThreadFolder": 0 the
   folder's name, 1 the finished thread's number, 2 the Unix time of the
   folder's newest item (may be empty), 3 the time used when 2 is empty. */

#ifdef __cplusplus
}
#endif

#endif
