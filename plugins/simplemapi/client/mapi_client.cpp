// The twelve Simple MAPI functions of libpellam-mapi.so: each call becomes a
// request of the command stream, sent to the running program over its local
// socket, and the reply's result code (and data) is what the caller gets.
// What the program answers with is copied into memory that MAPIFreeBuffer
// releases.
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>

#include "plugins/simplemapi/client/mapi_channel.h"
#include "plugins/simplemapi/client/mapi_stream.h"
#include "plugins/simplemapi/client/pellam_mapi.h"

namespace {

// Buffers handed to the caller, with how each is released.
struct TOwned {
  // Selects the Dispose routine in MAPIFreeBuffer. Count matters for Recips only, because a bare
  // array does not know its length; a message record holds its own counts, so Message entries
  // store 0.
  enum { Recips, Message } Kind;
  std::uint32_t Count;
};
std::mutex gOwnedLock;
// Keyed by the pointer the caller received. Only the outermost record or array is entered; the
// texts and lists inside a message are released along with it. Calls from several threads share
// this map, so each access holds gOwnedLock.
std::map<void *, TOwned> gOwned;

// Null is not registered, which lets MAPIAddress pass an empty recipient list here unchecked.
void Own(void *P, TOwned O) {
  if (!P) return;
  std::lock_guard<std::mutex> guard(gOwnedLock);
  gOwned[P] = O;
}

// Sends the request and reads the reply; the reply stream is positioned
// after its result code, which is answered (2 when the program cannot be
// reached or the reply is cut short).
std::uint32_t Call(TMapiStream &Request, TMapiStream &Reply) {
  // Each call opens and closes its own connection, so calls share no socket state, and a session
  // lives on only as the identifier that later requests carry.
  const int fd = ConnectMapiSocket(MapiClientSocketPath());
  if (fd < 0) return MAPI_E_FAILURE;
  std::string bytes;
  // The -1 waits for the reply without a time limit.
  const bool ok = WriteMapiFrame(fd, Request.Bytes()) && ReadMapiFrame(fd, bytes, kMapiReplyMax, -1) == 1;
  close(fd);
  // Without the length check, ReadInt32 would answer 0 for a reply of, say, 2 bytes, and 0 is
  // SUCCESS_SUCCESS.
  if (!ok || bytes.size() < 4) return MAPI_E_FAILURE;
  Reply = TMapiStream(std::move(bytes));
  return static_cast<std::uint32_t>(Reply.ReadInt32());
}

// Lays down the common head of a request. For mapiSendMail that is 8 + 4 + 8 = 20 bytes; for
// mapiLogOn and mapiSendDocuments it is 12, and the Session argument is ignored.
TMapiStream Request(std::int32_t Cmd, LHANDLE Session) {
  TMapiStream s = TMapiStream::CreateCmd(Cmd);
  if (MapiCommandHasSession(Cmd)) s.WriteInt64(static_cast<std::int64_t>(Session));
  return s;
}

// Constructing a std::string from a null pointer is undefined, so an omitted argument is sent as
// an empty text.
std::string Text(const char *P) { return P ? std::string(P) : std::string(); }

// Copies at most PELLAM_MAPI_MESSAGE_ID_SIZE - 1 bytes and always terminates, cutting a longer
// identifier. A non-null Out must have room for PELLAM_MAPI_MESSAGE_ID_SIZE bytes.
void CopyId(const std::string &Id, char *Out) {
  if (!Out) return;
  const std::size_t n = Id.size() < PELLAM_MAPI_MESSAGE_ID_SIZE - 1 ? Id.size() : PELLAM_MAPI_MESSAGE_ID_SIZE - 1;
  std::memcpy(Out, Id.data(), n);
  Out[n] = '\0';
}

// Keeps exceptions from leaving the extern "C" functions, whose callers may be plain C. A
// malformed reply that raises EMapiStream ends as MAPI_E_FAILURE; a failed allocation gets its own
// code.
template <class F> std::uint32_t Guarded(F Body) {
  try {
    return Body();
  } catch (const std::bad_alloc &) {
    return MAPI_E_INSUFFICIENT_MEMORY;
  } catch (...) {
    return MAPI_E_FAILURE;
  }
}

}  // namespace

extern "C" {

uint32_t MAPILogon(MAPI_UIPARAM ulUIParam, const char *lpszProfileName, const char *lpszPassword, uint32_t flFlags,
                   uint32_t, LHANDLE *lplhSession) {
  return Guarded([&]() -> std::uint32_t {
    TMapiStream req = Request(mapiLogOn, 0), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    req.WriteStr(Text(lpszProfileName));
    req.WriteStr(Text(lpszPassword));
    req.WriteInt32(static_cast<std::int32_t>(flFlags));
    const std::uint32_t r = Call(req, reply);
    // The reply holds the session as 4 bytes although requests send it as 8. The step through
    // uint32_t stops an identifier with its top bit set from being sign-extended in a wider
    // LHANDLE.
    if (r == SUCCESS_SUCCESS && lplhSession) *lplhSession = static_cast<std::uint32_t>(reply.ReadInt32());
    return r;
  });
}

uint32_t MAPILogoff(LHANDLE lhSession, MAPI_UIPARAM, uint32_t, uint32_t) {
  return Guarded([&]() -> std::uint32_t {
    TMapiStream req = Request(mapiLogOff, lhSession), reply;
    return Call(req, reply);
  });
}

uint32_t MAPIFreeBuffer(void *pv) {
  if (!pv) return SUCCESS_SUCCESS;
  TOwned o{};
  {
    std::lock_guard<std::mutex> guard(gOwnedLock);
    auto it = gOwned.find(pv);
    // A pointer that was never handed out, or was already released, is not in the map and gets an
    // error instead of a second free.
    if (it == gOwned.end()) return MAPI_E_FAILURE;
    o = it->second;
    // The entry goes before the memory does. In the other order, another thread could be given the
    // same address by malloc and register it, and this erase would then drop that new entry.
    gOwned.erase(it);
  }
  if (o.Kind == TOwned::Message)
    DisposeMapiMessage(static_cast<MapiMessage *>(pv));
  else
    DisposeMapiRecip(static_cast<MapiRecipDesc *>(pv), o.Count);
  return SUCCESS_SUCCESS;
}

uint32_t MAPISendMail(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, MapiMessage *lpMessage, uint32_t flFlags, uint32_t) {
  return Guarded([&]() -> std::uint32_t {
    if (!lpMessage) return MAPI_E_FAILURE;
    TMapiStream req = Request(mapiSendMail, lhSession), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    req.WriteMapiMessage(*lpMessage);
    req.WriteInt32(static_cast<std::int32_t>(flFlags));
    return Call(req, reply);
  });
}

uint32_t MAPISendDocuments(MAPI_UIPARAM ulUIParam, const char *lpszDelimChar, const char *lpszFilePaths,
                           const char *lpszFileNames, uint32_t) {
  return Guarded([&]() -> std::uint32_t {
    TMapiStream req = Request(mapiSendDocuments, 0), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    // Only the first character of the delimiter text is sent; a null or empty text sends a zero
    // byte.
    req.WriteByte(static_cast<std::uint8_t>(lpszDelimChar ? lpszDelimChar[0] : '\0'));
    req.WriteStr(Text(lpszFilePaths));
    req.WriteStr(Text(lpszFileNames));
    return Call(req, reply);
  });
}

uint32_t MAPIFindNext(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszMessageType,
                      const char *lpszSeedMessageID, uint32_t flFlags, uint32_t, char *lpszMessageID) {
  return Guarded([&]() -> std::uint32_t {
    TMapiStream req = Request(mapiFindNext, lhSession), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    req.WriteStr(Text(lpszMessageType));
    req.WriteStr(Text(lpszSeedMessageID));
    req.WriteInt32(static_cast<std::int32_t>(flFlags));
    const std::uint32_t r = Call(req, reply);
    // The seed was copied into the request earlier, so lpszSeedMessageID and lpszMessageID may be
    // the same buffer. On any other result the output buffer is left untouched.
    if (r == SUCCESS_SUCCESS) CopyId(reply.ReadStr(), lpszMessageID);
    return r;
  });
}

uint32_t MAPIReadMail(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszMessageID, uint32_t flFlags,
                      uint32_t, MapiMessage **lppMessage) {
  return Guarded([&]() -> std::uint32_t {
    // Cleared before anything can fail, so an error return never leaves an old pointer that the
    // caller might free.
    if (lppMessage) *lppMessage = nullptr;
    TMapiStream req = Request(mapiReadMail, lhSession), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    req.WriteStr(Text(lpszMessageID));
    req.WriteInt32(static_cast<std::int32_t>(flFlags));
    const std::uint32_t r = Call(req, reply);
    if (r != SUCCESS_SUCCESS) return r;
    MapiMessage *m = reply.ReadMapiMessage();
    if (!m) return MAPI_E_FAILURE;
    // Registered even when lppMessage is null, because MAPIFreeBuffer below releases only pointers
    // it finds in gOwned.
    Own(m, {TOwned::Message, 0});
    if (lppMessage)
      *lppMessage = m;
    else
      MAPIFreeBuffer(m);
    return r;
  });
}

uint32_t MAPISaveMail(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, MapiMessage *lpMessage, uint32_t flFlags, uint32_t,
                      char *lpszMessageID) {
  return Guarded([&]() -> std::uint32_t {
    if (!lpMessage) return MAPI_E_FAILURE;
    TMapiStream req = Request(mapiSaveMail, lhSession), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    req.WriteMapiMessage(*lpMessage);
    req.WriteInt32(static_cast<std::int32_t>(flFlags));
    // Of the requests built here, only this one has a constant 0 between the flags and the
    // identifier, which therefore starts 4 bytes later.
    req.WriteInt32(0);
    // lpszMessageID works both ways: its text is sent here, and on success the identifier from the
    // reply overwrites it.
    req.WriteStr(Text(lpszMessageID));
    const std::uint32_t r = Call(req, reply);
    if (r == SUCCESS_SUCCESS) CopyId(reply.ReadStr(), lpszMessageID);
    return r;
  });
}

uint32_t MAPIDeleteMail(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszMessageID, uint32_t flFlags,
                        uint32_t) {
  return Guarded([&]() -> std::uint32_t {
    TMapiStream req = Request(mapiDeleteMail, lhSession), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    req.WriteStr(Text(lpszMessageID));
    req.WriteInt32(static_cast<std::int32_t>(flFlags));
    return Call(req, reply);
  });
}

uint32_t MAPIAddress(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszCaption, uint32_t nEditFields,
                     const char *lpszLabels, uint32_t nRecips, MapiRecipDesc *lpRecips, uint32_t flFlags, uint32_t,
                     uint32_t *lpnNewRecips, MapiRecipDesc **lppNewRecips) {
  return Guarded([&]() -> std::uint32_t {
    if (lpnNewRecips) *lpnNewRecips = 0;
    if (lppNewRecips) *lppNewRecips = nullptr;
    TMapiStream req = Request(mapiAddress, lhSession), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    req.WriteStr(Text(lpszCaption));
    req.WriteInt32(static_cast<std::int32_t>(nEditFields));
    req.WriteStr(Text(lpszLabels));
    req.WriteMapiRecip(lpRecips, nRecips);
    req.WriteInt32(static_cast<std::int32_t>(flFlags));
    const std::uint32_t r = Call(req, reply);
    if (r != SUCCESS_SUCCESS) return r;
    std::uint32_t n = 0;
    // An empty list is a valid answer here: list is null, n is 0 and the call still succeeds. Own
    // and MAPIFreeBuffer both accept that null.
    MapiRecipDesc *list = reply.ReadMapiRecip(n);
    Own(list, {TOwned::Recips, n});
    if (lpnNewRecips) *lpnNewRecips = n;
    if (lppNewRecips)
      *lppNewRecips = list;
    else
      MAPIFreeBuffer(list);
    return r;
  });
}

uint32_t MAPIDetails(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, MapiRecipDesc *lpRecip, uint32_t flFlags, uint32_t) {
  return Guarded([&]() -> std::uint32_t {
    TMapiStream req = Request(mapiDetails, lhSession), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    // A null recipient is not rejected here; it travels as a list with count 0.
    req.WriteMapiRecip(lpRecip, lpRecip ? 1 : 0);
    req.WriteInt32(static_cast<std::int32_t>(flFlags));
    return Call(req, reply);
  });
}

uint32_t MAPIResolveName(LHANDLE lhSession, MAPI_UIPARAM ulUIParam, const char *lpszName, uint32_t flFlags, uint32_t,
                         MapiRecipDesc **lppRecip) {
  return Guarded([&]() -> std::uint32_t {
    if (lppRecip) *lppRecip = nullptr;
    TMapiStream req = Request(mapiResolveName, lhSession), reply;
    req.WriteInt64(static_cast<std::int64_t>(ulUIParam));
    req.WriteStr(Text(lpszName));
    req.WriteInt32(static_cast<std::int32_t>(flFlags));
    const std::uint32_t r = Call(req, reply);
    if (r != SUCCESS_SUCCESS) return r;
    std::uint32_t n = 0;
    MapiRecipDesc *list = reply.ReadMapiRecip(n);
    // Unlike in MAPIAddress, a successful result without a recipient is reported as a failure, so
    // success always comes with an entry.
    if (!list) return MAPI_E_FAILURE;
    Own(list, {TOwned::Recips, n});
    if (lppRecip)
      *lppRecip = list;
    else
      MAPIFreeBuffer(list);
    return r;
  });
}

}  // extern "C"
