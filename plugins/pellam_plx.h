/* The interface between the program and its plug-in libraries, in C.
 *
 * A plug-in is a shared library that exports plain C functions whose names
 * begin with "PLX_"; the program looks each one up by name and treats a
 * missing one as "not offered". Integers are 32-bit signed, Booleans are
 * int32_t (non-zero is true), 8-bit text is in the legacy ANSI code page of
 * the settings, UTF-16 text is char16_t. Every object handed across is a
 * struct whose first member points to its table of functions, the first
 * three of which are QueryInterface, AddRef and Release; results are the
 * HRESULT values below. */
#ifndef PELLAM_PLX_H
#define PELLAM_PLX_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PLXRESULT;

#define PLX_S_OK ((PLXRESULT)0)
#define PLX_S_FALSE ((PLXRESULT)1)
#define PLX_E_NOTIMPL ((PLXRESULT)0x80004001u)
#define PLX_E_NOINTERFACE ((PLXRESULT)0x80004002u)
#define PLX_E_POINTER ((PLXRESULT)0x80004003u)
#define PLX_E_FAIL ((PLXRESULT)0x80004005u)
#define PLX_E_ACCESSDENIED ((PLXRESULT)0x80070005u)
#define PLX_E_INVALIDARG ((PLXRESULT)0x80070057u)
#define PLX_TYPE_E_BUFFERTOOSMALL ((PLXRESULT)0x80028016u)

/* An interface identifier: 16 bytes as four fields. */
typedef struct PLXGUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} PLXGUID;

/* The base of every interface. */
typedef struct IPLXUnknown IPLXUnknown;
typedef struct IPLXUnknownVtbl {
  PLXRESULT (*QueryInterface)(IPLXUnknown *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXUnknown *self);
  uint32_t (*Release)(IPLXUnknown *self);
} IPLXUnknownVtbl;
struct IPLXUnknown {
  const IPLXUnknownVtbl *lpVtbl;
};

/* {6A1E5C30-2B7D-4F0E-9C41-70D2A8E3B101} */
#define PLX_IID_IUNKNOWN {0x6A1E5C30u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x01}}
/* {6A1E5C31-2B7D-4F0E-9C41-70D2A8E3B102}: the stream of bytes. */
#define PLX_IID_ISTREAM {0x6A1E5C31u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x02}}
/* {6A1E5C32-2B7D-4F0E-9C41-70D2A8E3B103}: the core bridge. */
#define PLX_IID_ICOREBRIDGE {0x6A1E5C32u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x03}}
/* {6A1E5C33-2B7D-4F0E-9C41-70D2A8E3B104}: the data provider of template macros. */
#define PLX_IID_IMACRODATAPROVIDER {0x6A1E5C33u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x04}}

/* A stream of bytes: sequential reads and writes, and a seek. */
typedef struct IPLXStream IPLXStream;
typedef struct IPLXStreamVtbl {
  PLXRESULT (*QueryInterface)(IPLXStream *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXStream *self);
  uint32_t (*Release)(IPLXStream *self);
  /* Reads up to size bytes; *done (may be null) gets the count read. */
  PLXRESULT (*Read)(IPLXStream *self, void *buf, uint32_t size, uint32_t *done);
  PLXRESULT (*Write)(IPLXStream *self, const void *buf, uint32_t size, uint32_t *done);
  /* origin: 0 from the start, 1 from the position, 2 from the end. */
  PLXRESULT (*Seek)(IPLXStream *self, int64_t offset, uint32_t origin, uint64_t *position);
} IPLXStreamVtbl;
struct IPLXStream {
  const IPLXStreamVtbl *lpVtbl;
};

/* Objects the plug-in only passes on in this version of the interface. */
typedef struct IPLXUnknown IPLXCoreBridge;

/* The numbered items of a template macro call: the template's values or the
 * macro's parameters, as 8-bit text. GetDataByID: with buf null the length
 * of the item, otherwise the bytes copied (at most size, no terminating
 * zero). SetDataByID stores at most 10,240,000 bytes (none: an empty text)
 * and answers the length stored. ExecuteMacro expands maxLen bytes of
 * template text at macro into item 0 of outData. */
typedef struct IPLXMacroDataProvider IPLXMacroDataProvider;
typedef struct IPLXMacroDataProviderVtbl {
  PLXRESULT (*QueryInterface)(IPLXMacroDataProvider *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXMacroDataProvider *self);
  uint32_t (*Release)(IPLXMacroDataProvider *self);
  int32_t (*GetDataByID)(IPLXMacroDataProvider *self, int32_t id, void *buf, int32_t size);
  int32_t (*SetDataByID)(IPLXMacroDataProvider *self, int32_t id, const void *buf, int32_t size);
  int32_t (*GetIntValue)(IPLXMacroDataProvider *self, int32_t id);
  int32_t (*SetIntValue)(IPLXMacroDataProvider *self, int32_t id, int32_t value);
  int32_t (*GetIDType)(IPLXMacroDataProvider *self, int32_t id);
  int32_t (*ItemCount)(IPLXMacroDataProvider *self);
  PLXRESULT (*ExecuteMacro)(IPLXMacroDataProvider *self, const char *macro, int32_t maxLen,
                            IPLXMacroDataProvider *inData, IPLXMacroDataProvider *outData);
} IPLXMacroDataProviderVtbl;
struct IPLXMacroDataProvider {
  const IPLXMacroDataProviderVtbl *lpVtbl;
};

/* {6A1E5C34-2B7D-4F0E-9C41-70D2A8E3B105}: an object of the program itself. */
#define PLX_IID_IPLXOBJECT {0x6A1E5C34u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x05}}
/* {6A1E5C35-2B7D-4F0E-9C41-70D2A8E3B106}: texts under numeric IDs. */
#define PLX_IID_ISTRINGPROVIDER {0x6A1E5C35u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x06}}
/* {6A1E5C36-2B7D-4F0E-9C41-70D2A8E3B107}: typed values under numeric IDs. */
#define PLX_IID_IDATAPROVIDER {0x6A1E5C36u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x07}}
/* {6A1E5C37-2B7D-4F0E-9C41-70D2A8E3B108}: the receiver of events, made by a plug-in. */
#define PLX_IID_IEVENTNOTIFICATOR {0x6A1E5C37u, 0x2B7D, 0x4F0E, {0x9C, 0x41, 0x70, 0xD2, 0xA8, 0xE3, 0xB1, 0x08}}

/* What an object of the program answers about itself; an object whose
 * GetModule is not the program's own is a plug-in's. */
typedef struct IPLXObject IPLXObject;
typedef struct IPLXObjectVtbl {
  PLXRESULT (*QueryInterface)(IPLXObject *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXObject *self);
  uint32_t (*Release)(IPLXObject *self);
  void *(*GetModule)(IPLXObject *self);
  void *(*GetObject)(IPLXObject *self);
} IPLXObjectVtbl;
struct IPLXObject {
  const IPLXObjectVtbl *lpVtbl;
};

/* The buffer rule of the text getters: *len always gets the text's length in
 * characters (bytes of ANSI text, UTF-16 units); when maxLen is smaller the
 * answer is PLX_TYPE_E_BUFFERTOOSMALL and nothing is written, otherwise the
 * characters are copied without a terminating zero. Ask with maxLen 0 to
 * learn the length. An ID the object does not hold answers
 * PLX_E_INVALIDARG with *len 0; a read-only object answers
 * PLX_E_ACCESSDENIED to every change. */
#define PLX_STRING_PROVIDER_SLOTS(Self)                                                     \
  PLXRESULT (*QueryInterface)(Self * self, const PLXGUID *iid, void **out);                  \
  uint32_t (*AddRef)(Self * self);                                                           \
  uint32_t (*Release)(Self * self);                                                          \
  PLXRESULT (*GetString)(Self * self, int32_t id, char *buf, uint32_t maxLen, uint32_t *len); \
  PLXRESULT (*SetString)(Self * self, int32_t id, const char *value);                        \
  PLXRESULT (*GetWidestring)(Self * self, int32_t id, char16_t *buf, uint32_t maxLen, uint32_t *len); \
  PLXRESULT (*SetWidestring)(Self * self, int32_t id, const char16_t *value);                \
  /* Copies every value of another object of the program of the same kind. */              \
  PLXRESULT (*Assign)(Self * self, IPLXUnknown * source);                                     \
  PLXRESULT (*LoadFromStream)(Self * self, IPLXStream * stream);                              \
  PLXRESULT (*SaveToStream)(Self * self, IPLXStream * stream);

typedef struct IPLXStringProvider IPLXStringProvider;
typedef struct IPLXStringProviderVtbl {
  PLX_STRING_PROVIDER_SLOTS(IPLXStringProvider)
} IPLXStringProviderVtbl;
struct IPLXStringProvider {
  const IPLXStringProviderVtbl *lpVtbl;
};

/* A string provider with typed values besides; its first slots are the
 * string provider's, so it may be passed where one is asked for. Booleans
 * read back -1 for true; an interface read with GetInterface carries a new
 * reference, which the caller releases. */
typedef struct IPLXDataProvider IPLXDataProvider;
typedef struct IPLXDataProviderVtbl {
  PLX_STRING_PROVIDER_SLOTS(IPLXDataProvider)
  PLXRESULT (*GetInteger)(IPLXDataProvider *self, int32_t id, int32_t *value);
  PLXRESULT (*SetInteger)(IPLXDataProvider *self, int32_t id, int32_t value);
  PLXRESULT (*GetInt64)(IPLXDataProvider *self, int32_t id, int64_t *value);
  PLXRESULT (*SetInt64)(IPLXDataProvider *self, int32_t id, int64_t value);
  PLXRESULT (*GetBoolean)(IPLXDataProvider *self, int32_t id, int32_t *value);
  PLXRESULT (*SetBoolean)(IPLXDataProvider *self, int32_t id, int32_t value);
  PLXRESULT (*GetFloat)(IPLXDataProvider *self, int32_t id, double *value);
  PLXRESULT (*SetFloat)(IPLXDataProvider *self, int32_t id, double value);
  PLXRESULT (*GetPointer)(IPLXDataProvider *self, int32_t id, void **value);
  PLXRESULT (*SetPointer)(IPLXDataProvider *self, int32_t id, void *value);
  PLXRESULT (*GetInterface)(IPLXDataProvider *self, int32_t id, IPLXUnknown **value);
  PLXRESULT (*SetInterface)(IPLXDataProvider *self, int32_t id, IPLXUnknown *value);
} IPLXDataProviderVtbl;
struct IPLXDataProvider {
  const IPLXDataProviderVtbl *lpVtbl;
};

/* The events a plug-in may register a notificator for. */
#define PLX_EVENT_MAINFORM_AFTER_CREATE 1 /* once */
#define PLX_EVENT_MAINFORM_BEFORE_SHOW 2  /* once */
#define PLX_EVENT_MAINFORM_AFTER_SHOW 3   /* once */
#define PLX_EVENT_MAINFORM_BEFORE_CLOSE 4 /* once */
#define PLX_EVENT_CUR_ACCOUNT_CHANGED 5
#define PLX_EVENT_CUR_FOLDER_CHANGED 6
#define PLX_EVENT_CUR_MESSAGE_CHANGED 7
/* A message is about to be filtered: a notificator answering 1 takes it, and
 * the program's filters do not run on it. Raised on any thread. */
#define PLX_EVENT_BEFORE_FILTER 8
/* The message has been filtered; the answer is not used. Raised on any thread. */
#define PLX_EVENT_AFTER_FILTER 9

/* The values of the filter events' InData (read-only): 2 the message
 * (GetInterface), 3 to 6 whether the run's filter kinds 1 to 4 are among its
 * kinds, 7 a plug-in took the message, 8 a filter ended the run, 9 the
 * message was deleted (7 to 9 of event 9 only), 10 the run was started by
 * the user, 11 by a hot key, 12 only manual filters run, 13 the run only
 * logs. */
#define PLX_FILTER_MESSAGE 2
#define PLX_FILTER_TAKEN 7
#define PLX_FILTER_PROCESSED 8
#define PLX_FILTER_DELETED 9

/* Made by a plug-in and registered for an event: ProcessEvent is called with
 * the event's code; inData and outData may be null. */
typedef struct IPLXEventNotificator IPLXEventNotificator;
typedef struct IPLXEventNotificatorVtbl {
  PLXRESULT (*QueryInterface)(IPLXEventNotificator *self, const PLXGUID *iid, void **out);
  uint32_t (*AddRef)(IPLXEventNotificator *self);
  uint32_t (*Release)(IPLXEventNotificator *self);
  int32_t (*ProcessEvent)(IPLXEventNotificator *self, int32_t eventId, IPLXDataProvider *inData,
                          IPLXDataProvider *outData);
} IPLXEventNotificatorVtbl;
struct IPLXEventNotificator {
  const IPLXEventNotificatorVtbl *lpVtbl;
};

/* The capability bits the program finds in a plug-in. */
#define PLXC_ANTISPAM 0x0001
#define PLXC_MACRO 0x0002
#define PLXC_FILTER 0x0004
#define PLXC_LOADFILTER 0x0008
#define PLXC_ATTACHHANDLER 0x0010
#define PLXC_COMMAND 0x0020
#define PLXC_FILTERACTION 0x0040
#define PLXC_SCHEDULERACTION 0x0080
#define PLXC_EDITOR 0x0100
#define PLXC_FEEDSPAM 0x0200
#define PLXC_COMBRIDGE 0x0400

/* Reads data of the message MsgID for the identifier ID: with buf null the
 * size of the value, otherwise the bytes copied (at most bufSize); -1 when
 * MsgID is unknown. Valid only during the export call it was handed to. */
typedef int32_t (*PLXDataCallback)(int32_t msgId, int32_t id, void *buf, int32_t bufSize);

/* The exports, by the type of their functions. */
typedef void (*PLXProcedure)(void);                                   /* PLX_Initialize, PLX_Finalize */
typedef int32_t (*PLXSetBridge)(IPLXCoreBridge *bridge);              /* PLX_SetCoreBridge */
typedef int32_t (*PLXStringFunc)(char *buf, int32_t bufSize);         /* PLX_GetName, PLX_GetVersion, PLX_GetInfo */
typedef int32_t (*PLXBooleanFunc)(void);                              /* PLX_GetStatus, PLX_NeedCOM, PLX_NeedConfig,
                                                                         PLX_NeedResave, PLX_Setup */
typedef int32_t (*PLXSetCfgDataFunc)(const void *data, int32_t dataSize); /* PLX_SetConfigData */
typedef int32_t (*PLXGetCfgDataFunc)(void *data, int32_t dataSize);   /* PLX_GetConfigData, PLX_GetMacroList */
typedef int32_t (*PLXGetSpamScoreFunc)(int32_t msgId, PLXDataCallback callback); /* PLX_GetSpamScore */
typedef int32_t (*PLXGetSpamLearnFunc)(int32_t msgId, int32_t isSpam, PLXDataCallback callback); /* PLX_FeedSpam */
typedef int32_t (*PLXGetMacroResult)(const char *macro, int32_t maxLen, IPLXMacroDataProvider *templ,
                                     IPLXMacroDataProvider *params); /* PLX_ExecMacro */

#ifdef __cplusplus
}
#endif

#endif
