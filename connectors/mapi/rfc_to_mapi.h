#pragma once
// RfcToMapiMessage: an RFC 822/MIME message filled into a new, empty
// Extended MAPI message (one made in the Exchange Outbox): recipients,
// sender, reply recipients, subject and identifiers, receipt requests,
// priority, one body and the attachments. The message is saved and the keys
// that identify it are read back, so that the sending session can keep the
// message from being fetched back later. Failed MAPI calls are not reported:
// a step that fails is left out and the next goes on.

#include <cstdint>
#include <string>
#include <vector>

#include "connectors/mapi/mapi_binding.h"

class TStream;

// The keys of a saved message: the bytes of its binary properties, empty
// when unknown.
struct TMapiMsgProps {
  std::string SearchKey, RecordKey, EntryId;
};

// Whether a store's support mask lets it take HTML bodies (HTML_OK).
inline bool StoreTakesHtml(std::uint32_t SupportMask) { return (SupportMask & 0x10000u) != 0; }

// Fills Msg from the message in Source (read from its start). With a Sent
// folder identifier Exchange keeps the submitted message there, without one
// it deletes it after submission. A store that does not take HTML gets an
// HTML body as an attachment and the plain text as the body. AddrBook (may
// be null) makes the one-off entries of the addresses. With Props the
// message is saved and the answer is whether its three keys were read;
// without, the answer is true.
bool RfcToMapiMessage(mapi::IMessage *Msg, TStream &Source, const TMapiInterface &Mapi, TMapiMsgProps *Props,
                      const std::string &SentFolderId, bool HtmlOk, mapi::IAddrBook *AddrBook);

// MAPI's flat entry list of the entries: a 32-bit count, the 32-bit byte
// size of what follows, then each entry's 32-bit length and its bytes padded
// with zeros to a multiple of 4 (all little-endian).
std::string MakeFlatEntryList(const std::vector<std::string> &Entries);
