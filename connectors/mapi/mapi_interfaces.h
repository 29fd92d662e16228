/*
 * Declares the binary contract between the program and a MAPI provider: result codes, property
 * tags, plain records, abstract interfaces and the signatures of the exported functions. A session
 * from MAPILogonEx opens stores, stores open folders and messages by entry identifier, and tables
 * list what a container, message or session holds. Data travels as tagged property values, where
 * the low word of the tag selects the union member. Record layouts, enumerator values and the
 * order of virtual methods are all part of the contract, so changing one means rebuilding the
 * providers too.
 */
#pragma once
// The interfaces through which the program talks to an Extended MAPI
// provider: a shared library that exports the entry points of TMapiInterface
// by their plain names and hands out objects implementing the classes below.
// Linux has no Extended MAPI of its own, so these are the program's own
// declarations, written from the methods the program calls. Provider and
// program are built with the same compiler; every object is reference
// counted (AddRef, Release) and every method answers a MAPI result code.
//
// Memory that a method hands out (property arrays, row sets, entry
// identifiers, error records) comes from the provider's MAPIAllocateBuffer
// and is given back with its MAPIFreeBuffer; row sets with FreeProws.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mapi {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using ULONG_PTR = std::uintptr_t;

// ---- result codes ----
inline constexpr HRESULT S_OK = 0;
// Positive, so it counts as success; code that must tell it from S_OK has to compare the value
// itself.
inline constexpr HRESULT S_FALSE = 1;
// A success code as well: 0x00040380 is the positive number 263040. The property array was
// delivered, but some of its values may be of type PT_ERROR.
inline constexpr HRESULT MAPI_W_ERRORS_RETURNED = 0x00040380;
// The failure codes have the top bit set and do not fit a positive 32-bit integer, hence the cast
// from unsigned. This one becomes -2147467259.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// The same number as E_FAIL, so the two cannot be told apart in a comparison or in two cases of
// one switch. The same goes for the two further aliases below.
inline constexpr HRESULT MAPI_E_CALL_FAILED = E_FAIL;
inline constexpr HRESULT MAPI_E_NO_SUPPORT = static_cast<HRESULT>(0x80040102u);
inline constexpr HRESULT MAPI_E_BAD_CHARWIDTH = static_cast<HRESULT>(0x80040103u);
inline constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010Fu);
inline constexpr HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT MAPI_E_NETWORK_ERROR = static_cast<HRESULT>(0x80040115u);
inline constexpr HRESULT MAPI_E_USER_CANCEL = static_cast<HRESULT>(0x80040113u);
inline constexpr HRESULT MAPI_E_NO_ACCESS = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT MAPI_E_INVALID_PARAMETER = E_INVALIDARG;
inline constexpr HRESULT MAPI_E_UNCONFIGURED = static_cast<HRESULT>(0x8004011Cu);
inline constexpr HRESULT MAPI_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80040605u);

// Tests the sign, not inequality with zero, so warnings such as S_FALSE and MAPI_W_ERRORS_RETURNED
// pass as success.
inline constexpr bool Failed(HRESULT R) { return R < 0; }

// ---- flags ----
inline constexpr ULONG MAPI_UNICODE = 0x80000000u;
// Flag values are reused between methods: 0x8 is also MAPI_ALLOW_OTHERS, 0x10 is also
// MAPI_EXPLICIT_PROFILE, and 0x1 and 0x2 have several names too. A flag means something only
// together with the method that takes it.
inline constexpr ULONG MAPI_DEFERRED_ERRORS = 0x00000008u;
inline constexpr ULONG MAPI_BEST_ACCESS = 0x00000010u;
inline constexpr ULONG MAPI_MODIFY = 0x00000001u;
inline constexpr ULONG MAPI_CREATE = 0x00000002u;
inline constexpr ULONG MAPI_LOGON_UI = 0x00000001u;
inline constexpr ULONG MAPI_PASSWORD_UI = 0x00020000u;
inline constexpr ULONG MAPI_FORCE_DOWNLOAD = 0x00001000u;
inline constexpr ULONG MAPI_EXTENDED = 0x00000020u;
inline constexpr ULONG MAPI_EXPLICIT_PROFILE = 0x00000010u;
inline constexpr ULONG MAPI_ALLOW_OTHERS = 0x00000008u;
inline constexpr ULONG MAPI_NEW_SESSION = 0x00000002u;
// The logon flags of an Exchange session.
inline constexpr ULONG kMapiSessionLogonFlags = MAPI_PASSWORD_UI | MAPI_FORCE_DOWNLOAD | MAPI_EXTENDED |
                                                MAPI_EXPLICIT_PROFILE | MAPI_ALLOW_OTHERS | MAPI_NEW_SESSION;
// Guards the combination at compile time: 0x20000 + 0x1000 + 0x20 + 0x10 + 0x8 + 0x2 = 0x2103A.
static_assert(kMapiSessionLogonFlags == 0x2103A);
inline constexpr ULONG AB_NO_DIALOG = 0x00000001u;
inline constexpr ULONG STGM_SHARE_EXCLUSIVE = 0x00000010u;
// The kinds of element that STATSTG::type reports.
inline constexpr ULONG STGTY_STORAGE = 1, STGTY_STREAM = 2;

// ---- property tags (low word: the type) ----
inline constexpr ULONG PT_UNSPECIFIED = 0x0000, PT_LONG = 0x0003, PT_ERROR = 0x000A, PT_BOOLEAN = 0x000B,
                       PT_OBJECT = 0x000D, PT_STRING8 = 0x001E, PT_UNICODE = 0x001F, PT_SYSTIME = 0x0040,
                       PT_BINARY = 0x0102;
// For PR_SUBJECT_W, 0x0037001F, the type is 0x001F (PT_UNICODE) and PropId gives 0x0037.
inline constexpr ULONG PropType(ULONG Tag) { return Tag & 0xFFFFu; }
inline constexpr ULONG PropId(ULONG Tag) { return Tag >> 16; }
// Keeps the id and swaps the type: PR_SUBJECT_W with PT_STRING8 becomes 0x0037001E, which is
// PR_SUBJECT_A. Type must fit in the low word, since it is not masked.
inline constexpr ULONG ChangePropType(ULONG Tag, ULONG Type) { return (Tag & 0xFFFF0000u) | Type; }

// An _A and _W pair shares its id and differs only in type, 001E for narrow text read from lpszA
// and 001F for UTF-16 read from lpszW. Reading the wrong member misinterprets the pointer, so the
// returned tag has to be checked.
inline constexpr ULONG PR_DISPLAY_NAME_A = 0x3001001E, PR_DISPLAY_NAME_W = 0x3001001F;
inline constexpr ULONG PR_ADDRTYPE_A = 0x3002001E, PR_ADDRTYPE_W = 0x3002001F;
inline constexpr ULONG PR_EMAIL_ADDRESS_A = 0x3003001E, PR_EMAIL_ADDRESS_W = 0x3003001F;
inline constexpr ULONG PR_SMTP_ADDRESS_A = 0x39FE001E, PR_SMTP_ADDRESS_W = 0x39FE001F;
inline constexpr ULONG PR_RECIPIENT_TYPE = 0x0C150003;
inline constexpr ULONG PR_RECIPIENT_DISPLAY_NAME_A = 0x5FF6001E, PR_RECIPIENT_DISPLAY_NAME_W = 0x5FF6001F;
inline constexpr ULONG PR_ENTRYID = 0x0FFF0102;
inline constexpr ULONG PR_DEFAULT_STORE = 0x3400000B;
inline constexpr ULONG PR_SERVICE_UID = 0x3D0C0102;
inline constexpr ULONG PR_PROFILE_UNRESOLVED_NAME = 0x6607001E, PR_PROFILE_UNRESOLVED_SERVER = 0x6608001E;
inline constexpr ULONG PR_STORE_SUPPORT_MASK = 0x340D0003;
// Entry identifiers are PT_BINARY values; their bin.cb and bin.lpb are what OpenEntry takes as
// length and pointer.
inline constexpr ULONG PR_IPM_SUBTREE_ENTRYID = 0x35E00102, PR_IPM_OUTBOX_ENTRYID = 0x35E20102,
                       PR_IPM_WASTEBASKET_ENTRYID = 0x35E30102, PR_IPM_SENTMAIL_ENTRYID = 0x35E40102,
                       PR_SENTMAIL_ENTRYID = 0x0E0A0102;
inline constexpr ULONG PR_IPM_APPOINTMENT_ENTRYID = 0x36D00102, PR_IPM_CONTACT_ENTRYID = 0x36D10102,
                       PR_IPM_JOURNAL_ENTRYID = 0x36D20102, PR_IPM_NOTE_ENTRYID = 0x36D30102,
                       PR_IPM_TASK_ENTRYID = 0x36D40102;
inline constexpr ULONG PR_CONTAINER_CLASS_A = 0x3613001E, PR_CONTENT_COUNT = 0x36020003,
                       PR_FOLDER_TYPE = 0x36010003, PR_SUBFOLDERS = 0x360A000B;
// Message properties.
inline constexpr ULONG PR_MESSAGE_CLASS_A = 0x001A001E, PR_MESSAGE_CLASS_W = 0x001A001F;
inline constexpr ULONG PR_SUBJECT_A = 0x0037001E, PR_SUBJECT_W = 0x0037001F;
inline constexpr ULONG PR_CONVERSATION_TOPIC_A = 0x0070001E, PR_CONVERSATION_TOPIC_W = 0x0070001F;
inline constexpr ULONG PR_IMPORTANCE = 0x00170003, PR_PRIORITY = 0x00260003, PR_MESSAGE_FLAGS = 0x0E070003,
                       PR_SENSITIVITY = 0x00360003;
// PT_SYSTIME values, read from the ft member.
inline constexpr ULONG PR_CREATION_TIME = 0x30070040, PR_LAST_MODIFICATION_TIME = 0x30080040,
                       PR_MESSAGE_DELIVERY_TIME = 0x0E060040, PR_DELIVER_TIME = 0x00100040;
inline constexpr ULONG PR_SENDER_ADDRTYPE_W = 0x0C1E001F, PR_SENT_REPRESENTING_ADDRTYPE_W = 0x0064001F;
inline constexpr ULONG PR_SENDER_NAME_A = 0x0C1A001E, PR_SENDER_NAME_W = 0x0C1A001F;
inline constexpr ULONG PR_SENDER_EMAIL_ADDRESS_A = 0x0C1F001E, PR_SENDER_EMAIL_ADDRESS_W = 0x0C1F001F;
inline constexpr ULONG PR_SENT_REPRESENTING_NAME_A = 0x0042001E, PR_SENT_REPRESENTING_NAME_W = 0x0042001F;
inline constexpr ULONG PR_SENT_REPRESENTING_EMAIL_ADDRESS_A = 0x0065001E,
                       PR_SENT_REPRESENTING_EMAIL_ADDRESS_W = 0x0065001F;
inline constexpr ULONG PR_REPORT_NAME_A = 0x003A001E, PR_REPORT_NAME_W = 0x003A001F;
inline constexpr ULONG PR_TNEF_CORRELATION_KEY = 0x007F0102, PR_INTERNET_MESSAGE_ID_A = 0x1035001E,
                       PR_INTERNET_CPID = 0x3FDE0003, PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED = 0x0023000B,
                       PR_READ_RECEIPT_REQUESTED = 0x0029000B, PR_MSG_EDITOR_FORMAT = 0x59090003;
inline constexpr ULONG PR_TRANSPORT_MESSAGE_HEADERS_A = 0x007D001E, PR_TRANSPORT_MESSAGE_HEADERS_W = 0x007D001F;
inline constexpr ULONG PR_INTERNET_CONTENT = 0x66590102;
// PR_HTML and PR_BODY_HTML_A are the same property id, 0x1013, as bytes and as narrow text.
// PR_RTF_COMPRESSED holds compressed data that must go through WrapCompressedRTFStream before it
// can be read as RTF.
inline constexpr ULONG PR_BODY_A = 0x1000001E, PR_BODY_W = 0x1000001F, PR_HTML = 0x10130102,
                       PR_BODY_HTML_A = 0x1013001E, PR_RTF_COMPRESSED = 0x10090102;
// Attachment properties.
inline constexpr ULONG PR_ATTACH_SIZE = 0x0E200003, PR_ATTACH_NUM = 0x0E210003,
                       PR_ATTACH_FILENAME_A = 0x3704001E, PR_ATTACH_FILENAME_W = 0x3704001F,
                       PR_ATTACH_METHOD = 0x37050003, PR_ATTACH_LONG_FILENAME_A = 0x3707001E,
                       PR_ATTACH_LONG_FILENAME_W = 0x3707001F, PR_RENDERING_POSITION = 0x370B0003,
                       PR_ATTACH_MIME_TAG_W = 0x370E001F, PR_ATTACH_CONTENT_ID_A = 0x3712001E,
                       PR_ATTACH_CONTENT_BASE_A = 0x3711001E, PR_ATTACH_CONTENT_LOCATION_A = 0x3713001E,
                       PR_ATTACH_DATA_OBJ = 0x3701000D, PR_ATTACH_DATA_BIN = 0x37010102;
// Values of PR_ATTACH_METHOD, which decide where the content is: by value it is the bytes of
// PR_ATTACH_DATA_BIN, while an embedded message or OLE object is opened through
// PR_ATTACH_DATA_OBJ.
inline constexpr ULONG ATTACH_BY_VALUE = 1, ATTACH_EMBEDDED_MSG = 5, ATTACH_OLE = 6;
// A bit within PR_MESSAGE_FLAGS, to be tested with AND since other bits may be set beside it.
inline constexpr ULONG MSGFLAG_READ = 0x1;
// Values of PR_RECIPIENT_TYPE.
inline constexpr ULONG MAPI_TO = 1, MAPI_CC = 2, MAPI_BCC = 3;

// ---- records ----
// Interface identities that QueryInterface, OpenProperty and OpenEntry take.
enum TMapiIID : ULONG {
  // The enumerators count up from 0 to 10 and cross the library boundary as numbers. A new one
  // belongs at the end, or existing providers would answer for the wrong interface.
  IID_IUnknown = 0,
  IID_IMAPIProp,
  IID_IMsgStore,
  IID_IMAPIFolder,
  IID_IMessage,
  IID_IAttachment,
  IID_IMAPITable,
  IID_IStream,
  IID_IStorage,
  IID_IAddrBook,
  IID_IMAPIContainer,
};

// A counted byte block. It has no terminator and may contain zero bytes, so cb alone gives its
// length.
struct SBinary {
  ULONG cb;
  std::uint8_t *lpb;
};
// A 64-bit count of 100-nanosecond steps since the start of 1601 in UTC, split into halves: the
// value is high * 2^32 + low.
struct FILETIME {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};
// Only the member that matches the type in the tag is valid: l for PT_LONG, b for PT_BOOLEAN, ft
// for PT_SYSTIME, lpszA or lpszW for text, bin for PT_BINARY and err for PT_ERROR.
union UPropValue {
  LONG l;
  std::uint16_t b;
  FILETIME ft;
  char *lpszA;
  char16_t *lpszW;
  SBinary bin;
  LONG err;
  std::int64_t li;
};
// One property. Its tag has to be checked before Value is read, because GetProps can return a
// PT_ERROR value in the place of a requested one: a missing 0x0037001F comes back as 0x0037000A.
struct SPropValue {
  ULONG ulPropTag;
  ULONG dwAlignPad;
  UPropValue Value;
};
// A column set: cValues tags follow the count.
struct SPropTagArray {
  ULONG cValues;
  // Declared with one element but really cValues long; sizeof covers a single tag only. TTagArray
  // builds longer sets.
  ULONG aulPropTag[1];
};
// One table row or address entry: cValues properties starting at lpProps. The array is an
// allocation apart from the row, which is why ResolveName can exchange it.
struct SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  SPropValue *lpProps;
};
// cRows rows lie one after another from aRow on, past the declared single element. FreeProws also
// frees the property arrays of the rows, which MAPIFreeBuffer on the set alone would not do.
struct SRowSet {
  ULONG cRows;
  SRow aRow[1];
};
// An address list: the rows of ResolveName.
using ADRENTRY = SRow;
using ADRLIST = SRowSet;
struct MAPIUID {
  std::uint8_t ab[16];
};
// An opaque identifier of variable length, so the byte count always travels beside the pointer and
// sizeof says nothing about the real size.
struct ENTRYID {
  std::uint8_t abFlags[4];
  std::uint8_t ab[1];
};
// Error details from GetLastError; the texts are narrow strings, and the record belongs to the
// caller, who frees it with MAPIFreeBuffer.
struct MAPIERROR {
  ULONG ulVersion;
  char *lpszError;
  char *lpszComponent;
  ULONG ulLowLevelError;
  ULONG ulContext;
};
// Declared but not defined here: restrictions and sort orders pass only as pointers, and their
// content is not accessible through this header.
struct SRestriction;
struct SSortOrderSet;
struct STATSTG {
  char16_t *pwcsName;  // freed with MAPIFreeBuffer
  ULONG type;
  std::uint64_t cbSize;
};

// ---- interfaces ----
class IMapiUnknown {
public:
  // On success Obj receives a reference of its own, which the caller ends with Release.
  virtual HRESULT QueryInterface(TMapiIID Iid, void **Obj) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  // Protected, so that deleting through this interface does not compile; an object's life ends
  // through Release, inside the library that allocated it.
  virtual ~IMapiUnknown() = default;
};

class IStream : public IMapiUnknown {
public:
  // Read receives the number of bytes actually delivered, which can be less than Cb; at the end of
  // the stream it is 0.
  virtual HRESULT Read(void *Buf, ULONG Cb, ULONG *Read) = 0;
  virtual HRESULT Write(const void *Buf, ULONG Cb, ULONG *Written) = 0;
  // Copies at most Cb bytes from the current position into Target.
  virtual HRESULT CopyTo(IStream *Target, std::uint64_t Cb, std::uint64_t *Read, std::uint64_t *Written) = 0;
  virtual HRESULT Commit(ULONG Flags) = 0;
};

class IEnumSTATSTG : public IMapiUnknown {
public:
  // Fills up to Celt records; S_FALSE when fewer were left.
  virtual HRESULT Next(ULONG Celt, STATSTG *Elements, ULONG *Fetched) = 0;
};

class IStorage : public IMapiUnknown {
public:
  // The name in the record is provider memory and has to be freed if it is returned.
  virtual HRESULT Stat(STATSTG *Stat, ULONG Flag) = 0;
  // The enumerator delivers the elements of this storage only; a nested storage appears as one
  // element of type STGTY_STORAGE.
  virtual HRESULT EnumElements(ULONG Reserved1, void *Reserved2, ULONG Reserved3, IEnumSTATSTG **Enum) = 0;
  virtual HRESULT OpenStream(const char16_t *Name, void *Reserved1, ULONG Mode, ULONG Reserved2,
                             IStream **Stream) = 0;
};

class IMAPITable : public IMapiUnknown {
public:
  virtual HRESULT GetStatus(ULONG *TableStatus, ULONG *TableType) = 0;
  // Chooses the columns that later QueryRows calls return, in the order of the tags, so it has to
  // come before reading.
  virtual HRESULT SetColumns(const SPropTagArray *Columns, ULONG Flags) = 0;
  virtual HRESULT GetRowCount(ULONG Flags, ULONG *Count) = 0;
  // Gives the current row, and the position as a fraction, Numerator / Denominator.
  virtual HRESULT QueryPosition(ULONG *Row, ULONG *Numerator, ULONG *Denominator) = 0;
  virtual HRESULT QuerySortOrder(SSortOrderSet **Sort) = 0;
  // Up to RowCount rows from the current position, which moves past them.
  virtual HRESULT QueryRows(LONG RowCount, ULONG Flags, SRowSet **Rows) = 0;
};

class IMAPIProp : public IMapiUnknown {
public:
  // The values of the tags in their order; a missing one comes as a PT_ERROR
  // value of its id (and the result MAPI_W_ERRORS_RETURNED).
  virtual HRESULT GetProps(const SPropTagArray *Tags, ULONG Flags, ULONG *Count, SPropValue **Props) = 0;
  // Changes properties on the open object; on messages and attachments they become permanent only
  // with SaveChanges.
  virtual HRESULT SetProps(ULONG Count, const SPropValue *Props, void *Problems) = 0;
  // Opens a property as an object, such as a stream for a long text or an attachment's data as a
  // message or storage. It suits values too large for GetProps to return whole. Obj comes as the
  // base interface, and Iid says what it really is.
  virtual HRESULT OpenProperty(ULONG PropTag, TMapiIID Iid, ULONG InterfaceOptions, ULONG Flags,
                               IMapiUnknown **Obj) = 0;
  virtual HRESULT SaveChanges(ULONG Flags) = 0;
};

// Adds no methods: an attachment is read and written through its properties alone, but the
// separate type keeps it from being mixed up with a message.
class IAttach : public IMAPIProp {};

class IMessage : public IMAPIProp {
public:
  virtual HRESULT GetAttachmentTable(ULONG Flags, IMAPITable **Table) = 0;
  // AttachNum is the PR_ATTACH_NUM value of a row in the attachment table, not the row's position.
  virtual HRESULT OpenAttach(ULONG AttachNum, TMapiIID Iid, ULONG Flags, IAttach **Attach) = 0;
  // Returns the number and the new object. The attachment needs its own SaveChanges, and then the
  // message needs one, before it is stored.
  virtual HRESULT CreateAttach(TMapiIID Iid, ULONG Flags, ULONG *AttachNum, IAttach **Attach) = 0;
  virtual HRESULT GetRecipientTable(ULONG Flags, IMAPITable **Table) = 0;
  // Mods is an address list, typically one that ResolveName has completed with entry identifiers.
  virtual HRESULT ModifyRecipients(ULONG Flags, const ADRLIST *Mods) = 0;
  // Hands the message over for sending; afterwards the caller should only release it.
  virtual HRESULT SubmitMessage(ULONG Flags) = 0;
};

class IMAPIContainer : public IMAPIProp {
public:
  // Lists the messages of the container, while GetHierarchyTable lists its subfolders.
  virtual HRESULT GetContentsTable(ULONG Flags, IMAPITable **Table) = 0;
  virtual HRESULT GetHierarchyTable(ULONG Flags, IMAPITable **Table) = 0;
  // ObjType tells which kind of object was opened; Obj is the base interface pointer and has to be
  // cast to the interface that was asked for.
  virtual HRESULT OpenEntry(ULONG CbEntryID, const ENTRYID *EntryID, TMapiIID Iid, ULONG Flags, ULONG *ObjType,
                            IMapiUnknown **Obj) = 0;
  virtual HRESULT GetSearchCriteria(ULONG Flags, SRestriction **Restriction, void **Containers,
                                    ULONG *SearchState) = 0;
};

class IMAPIFolder : public IMAPIContainer {
public:
  // The new message is not visible in the folder until its SaveChanges succeeds.
  virtual HRESULT CreateMessage(TMapiIID Iid, ULONG Flags, IMessage **Msg) = 0;
  // Takes a plain array of Count identifiers, without a surrounding count record.
  virtual HRESULT DeleteMessages(const SBinary *EntryIDs, ULONG Count, ULONG Flags) = 0;
};

// A store is not a container, so it declares an OpenEntry of its own; it is the usual way from a
// stored entry identifier to a folder or message.
class IMsgStore : public IMAPIProp {
public:
  virtual HRESULT OpenEntry(ULONG CbEntryID, const ENTRYID *EntryID, TMapiIID Iid, ULONG Flags, ULONG *ObjType,
                            IMapiUnknown **Obj) = 0;
  // Gives the folder into which messages of the class are delivered. The identifier and the class
  // text are provider memory that the caller frees.
  virtual HRESULT GetReceiveFolder(const char *MessageClass, ULONG Flags, ULONG *CbEntryID, ENTRYID **EntryID,
                                   char **ExplicitClass) = 0;
  // Two different byte sequences can identify the same object, so identifiers are compared here
  // and not with memcmp. The answer is in Result, nonzero for equal; the return code only tells
  // whether the comparison worked.
  virtual HRESULT CompareEntryIDs(ULONG Cb1, const ENTRYID *E1, ULONG Cb2, const ENTRYID *E2, ULONG Flags,
                                  ULONG *Result) = 0;
};

class IAddrBook : public IMAPIProp {
public:
  // Builds an entry identifier for an address that is in no address book, from its display name,
  // address type and address.
  virtual HRESULT CreateOneOff(const char *Name, const char *AddrType, const char *Address, ULONG Flags,
                               ULONG *CbEntryID, ENTRYID **EntryID) = 0;
  // Resolves each entry of the list in place: the provider may put a new
  // property array in place of an entry's (the old one is then the caller's
  // to free with MAPIFreeBuffer).
  virtual HRESULT ResolveName(ULONG_PTR UIParam, ULONG Flags, const char *Title, ADRLIST *AdrList) = 0;
};

class IMAPISession : public IMapiUnknown {
public:
  // Has one row per message store of the profile; the row's PR_ENTRYID opens it, and
  // PR_DEFAULT_STORE marks the default one.
  virtual HRESULT GetMsgStoresTable(ULONG Flags, IMAPITable **Table) = 0;
  virtual HRESULT OpenMsgStore(ULONG_PTR UIParam, ULONG CbEntryID, const ENTRYID *EntryID, TMapiIID Iid,
                               ULONG Flags, IMsgStore **Store) = 0;
  virtual HRESULT OpenAddressBook(ULONG_PTR UIParam, TMapiIID Iid, ULONG Flags, IAddrBook **AddrBook) = 0;
  // Ends the session, but does not replace the Release of the session pointer.
  virtual HRESULT Logoff(ULONG_PTR UIParam, ULONG Flags, ULONG Reserved) = 0;
};

class IMsgServiceAdmin : public IMapiUnknown {
public:
  // Result is the code that the failed call on this same object returned; Error can come back null
  // when there are no details.
  virtual HRESULT GetLastError(HRESULT Result, ULONG Flags, MAPIERROR **Error) = 0;
  virtual HRESULT GetMsgServiceTable(ULONG Flags, IMAPITable **Table) = 0;
  virtual HRESULT CreateMsgService(const char *Service, const char *DisplayName, ULONG_PTR UIParam,
                                   ULONG Flags) = 0;
  // Uid is the service's PR_SERVICE_UID, found in the table from GetMsgServiceTable. A new service
  // is therefore created first, looked up there, and then configured with the properties.
  virtual HRESULT ConfigureMsgService(const MAPIUID *Uid, ULONG_PTR UIParam, ULONG Flags, ULONG Count,
                                      const SPropValue *Props) = 0;
};

class IProfAdmin : public IMapiUnknown {
public:
  virtual HRESULT GetLastError(HRESULT Result, ULONG Flags, MAPIERROR **Error) = 0;
  virtual HRESULT GetProfileTable(ULONG Flags, IMAPITable **Table) = 0;
  virtual HRESULT CreateProfile(const char *Name, const char *Password, ULONG_PTR UIParam, ULONG Flags) = 0;
  virtual HRESULT DeleteProfile(const char *Name, ULONG Flags) = 0;
  // Leads from a profile's name to the administration of its services, and so follows
  // CreateProfile when a profile is built up.
  virtual HRESULT AdminServices(const char *Name, const char *Password, ULONG_PTR UIParam, ULONG Flags,
                                IMsgServiceAdmin **Admin) = 0;
};

// ---- entry points, exported by the provider under these plain names ----
extern "C" {
using HrQueryAllRowsProc = HRESULT (*)(IMAPITable *Table, const SPropTagArray *Columns, SRestriction *Restriction,
                                       SSortOrderSet *Sort, LONG RowsMax, SRowSet **Rows);
using FreeProwsProc = void (*)(SRowSet *Rows);
using WrapCompressedRTFStreamProc = HRESULT (*)(IStream *Compressed, ULONG Flags, IStream **Uncompressed);
using MAPIInitializeProc = HRESULT (*)(void *Init);
using MAPIUninitializeProc = void (*)();
using MAPILogonExProc = HRESULT (*)(ULONG_PTR UIParam, const char *ProfileName, const char *Password, ULONG Flags,
                                    IMAPISession **Session);
using MAPIAllocateBufferProc = HRESULT (*)(ULONG Size, void **Buffer);
using MAPIAllocateMoreProc = HRESULT (*)(ULONG Size, void *Base, void **Buffer);
using MAPIFreeBufferProc = ULONG (*)(void *Buffer);
using MAPIAdminProfilesProc = HRESULT (*)(ULONG Flags, IProfAdmin **Admin);
// The entry points that the program binds but does not call.
using MapiOtherProc = void (*)();
}

// A column set of the tags, laid out as SPropTagArray.
class TTagArray {
public:
  // Reserves one element more than there are tags, for the count in front. The tags PR_ENTRYID and
  // PR_SUBJECT_W give the three numbers 2, 0x0FFF0102 and 0x0037001F.
  TTagArray(std::initializer_list<ULONG> Tags) : fData(Tags.size() + 1) {
    fData[0] = static_cast<ULONG>(Tags.size());
    std::size_t i = 1;
    for (ULONG T : Tags) fData[i++] = T;
  }
  // Count and tags are all ULONG, so the vector's elements lie just as SPropTagArray expects. The
  // pointer refers into this object and must not be used after it is gone; a temporary lasts only
  // until the end of the full call expression.
  const SPropTagArray *Get() const { return reinterpret_cast<const SPropTagArray *>(fData.data()); }

private:
  std::vector<ULONG> fData;
};

}  // namespace mapi
