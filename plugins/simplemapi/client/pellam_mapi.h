/* The Simple MAPI functions that libpellam-mapi.so offers to other programs,
   which send and read mail through the running Pellam with them. Plain C:
   the records and the twelve functions, with the result codes and flags the
   functions answer and read. Every call travels to the running program over
   its local socket; nothing is done in the calling process but copying. */
#ifndef PELLAM_MAPI_H
#define PELLAM_MAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PELLAM_MAPI_BUILDING)
#define PELLAM_MAPI_API __attribute__((visibility("default")))
#else
#define PELLAM_MAPI_API
#endif

/* A session handle: what MAPILogon answers and the other calls take. */
typedef uint64_t LHANDLE;
/* The caller's parent window (not used on this platform; passed through). */
typedef uint64_t MAPI_UIPARAM;

/* Result codes. */
#define SUCCESS_SUCCESS 0u
#define MAPI_USER_ABORT 1u
#define MAPI_E_FAILURE 2u
#define MAPI_E_LOGIN_FAILURE 3u
#define MAPI_E_DISK_FULL 4u
#define MAPI_E_INSUFFICIENT_MEMORY 5u
#define MAPI_E_ATTACHMENT_NOT_FOUND 11u
#define MAPI_E_ATTACHMENT_OPEN_FAILURE 12u
#define MAPI_E_ATTACHMENT_WRITE_FAILURE 13u
#define MAPI_E_UNKNOWN_RECIPIENT 14u
#define MAPI_E_NO_MESSAGES 16u
#define MAPI_E_INVALID_MESSAGE 17u
#define MAPI_E_INVALID_SESSION 19u
#define MAPI_E_AMBIGUOUS_RECIPIENT 21u
#define MAPI_E_NOT_SUPPORTED 26u

/* Flags of the calls. */
#define MAPI_LOGON_UI 0x1u
#define MAPI_NEW_SESSION 0x2u
#define MAPI_DIALOG 0x8u
#define MAPI_UNREAD_ONLY 0x20u
#define MAPI_ENVELOPE_ONLY 0x40u
#define MAPI_BODY_AS_FILE 0x200u
#define MAPI_AB_NOMODIFY 0x400u
#define MAPI_SUPPRESS_ATTACH 0x800u
/* Flags of a message (flFlags). */
#define MAPI_UNREAD 0x1u
#define MAPI_RECEIPT_REQUESTED 0x2u

/* Recipient classes. */
#define MAPI_ORIG 0u
#define MAPI_TO 1u
#define MAPI_CC 2u
#define MAPI_BCC 3u

/* The size of the buffers that MAPIFindNext and MAPISaveMail fill with a
   message identifier (with its terminating zero). */
#define PELLAM_MAPI_MESSAGE_ID_SIZE 512

typedef struct MapiRecipDesc {
  uint32_t ulReserved;
  uint32_t ulRecipClass;
  char *lpszName;
  char *lpszAddress;
  uint32_t ulEIDSize;
  void *lpEntryID;
} MapiRecipDesc;

typedef struct MapiFileDesc {
  uint32_t ulReserved;
  uint32_t flFlags;
  uint32_t nPosition;
  char *lpszPathName;
  char *lpszFileName;
  void *lpFileType;
} MapiFileDesc;

typedef struct MapiMessage {
  uint32_t ulReserved;
  char *lpszSubject;
  char *lpszNoteText;
  char *lpszMessageType;
  char *lpszDateReceived;
  char *lpszConversationID;
  uint32_t flFlags;
  MapiRecipDesc *lpOriginator;
  uint32_t nRecipCount;
  MapiRecipDesc *lpRecips;
  uint32_t nFileCount;
  MapiFileDesc *lpFiles;
} MapiMessage;

PELLAM_MAPI_API uint32_t MAPILogon(MAPI_UIPARAM ulUIParam, const char *lpszProfileName, const char *lpszPassword,
                                   uint32_t flFlags, uint32_t ulReserved, LHANDLE *lplhSession);
PELLAM_MAPI_API uint32_t MAPILogoff(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, uint32_t flFlags, uint32_t ulReserved);
PELLAM_MAPI_API uint32_t MAPIFreeBuffer(void *pv);
PELLAM_MAPI_API uint32_t MAPISendMail(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, MapiMessage *lpMessage,
                                      uint32_t flFlags, uint32_t ulReserved);
PELLAM_MAPI_API uint32_t MAPISendDocuments(MAPI_UIPARAM ulUIParam, const char *lpszDelimChar,
                                           const char *lpszFilePaths, const char *lpszFileNames,
                                           uint32_t ulReserved);
/* lpszMessageID receives at most PELLAM_MAPI_MESSAGE_ID_SIZE bytes. */
PELLAM_MAPI_API uint32_t MAPIFindNext(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszMessageType,
                                      const char *lpszSeedMessageID, uint32_t flFlags, uint32_t ulReserved,
                                      char *lpszMessageID);
/* The message answered is freed with MAPIFreeBuffer. */
PELLAM_MAPI_API uint32_t MAPIReadMail(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszMessageID,
                                      uint32_t flFlags, uint32_t ulReserved, MapiMessage **lppMessage);
/* lpszMessageID names the message to replace (or is empty) and receives the
   saved message's identifier: a buffer of PELLAM_MAPI_MESSAGE_ID_SIZE bytes. */
PELLAM_MAPI_API uint32_t MAPISaveMail(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, MapiMessage *lpMessage,
                                      uint32_t flFlags, uint32_t ulReserved, char *lpszMessageID);
PELLAM_MAPI_API uint32_t MAPIDeleteMail(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszMessageID,
                                        uint32_t flFlags, uint32_t ulReserved);
/* The recipient list answered is freed with MAPIFreeBuffer. */
PELLAM_MAPI_API uint32_t MAPIAddress(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszCaption,
                                     uint32_t nEditFields, const char *lpszLabels, uint32_t nRecips,
                                     MapiRecipDesc *lpRecips, uint32_t flFlags, uint32_t ulReserved,
                                     uint32_t *lpnNewRecips, MapiRecipDesc **lppNewRecips);
PELLAM_MAPI_API uint32_t MAPIDetails(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, MapiRecipDesc *lpRecip,
                                     uint32_t flFlags, uint32_t ulReserved);
/* The recipient answered is freed with MAPIFreeBuffer. */
PELLAM_MAPI_API uint32_t MAPIResolveName(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszName,
                                         uint32_t flFlags, uint32_t ulReserved, MapiRecipDesc **lppRecip);

#ifdef __cplusplus
}
#endif

#endif
