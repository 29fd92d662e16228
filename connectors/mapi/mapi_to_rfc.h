#pragma once
// MapiMessageToRfc: an Extended MAPI message written as RFC 822/MIME text,
// either its stored Internet form copied as it is, or a message built from
// its properties, recipients, bodies and attachments. Every part is built as
// a TTextualPart first; JoinTextualParts nests parts into multipart bodies.
// No property of a message can add header lines: CR, LF and NUL in values
// become blanks, and quoted parameters escape their quotes and backslashes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connectors/mapi/mapi_binding.h"

// One MIME part under construction: its header lines (each ending in CR LF)
// and its encoded body.
struct TTextualPart {
  std::string ContentHeaders;
  std::string ContentBody;
  // The headers, an empty line and the body.
  std::string Saved() const { return ContentHeaders + "\r\n" + ContentBody; }
};
using TTextualParts = std::vector<std::unique_ptr<TTextualPart>>;

enum TM2RFlag : std::uint32_t { m2rRead = 1, m2rAttach = 2 };

// What a conversion reports to its caller.
struct TM2R_InternalAttributes {
  std::uint32_t Flags = 0;  // TM2RFlag bits
  std::int64_t ReceivedFileTime = 0;  // UTC file time, 0 when unknown
  bool NoMajorParts = false;
  bool NotEmail = false;  // the message class is not converted
  std::u16string MsgSubject, MsgClass;
};

// Options of MapiMessageToRfc.
inline constexpr std::uint32_t kM2RTryInternetForm = 1;  // copy the stored Internet form when there is one
inline constexpr std::uint32_t kM2RSkipContacts = 2;
inline constexpr std::uint32_t kM2RSkipOtherItems = 4;  // calendar, task, note and document items
// Embedded messages deeper than this are left out.
inline constexpr int kM2RMaxEmbeddingDepth = 16;

// Writes the message to Out; true when something was written. AddrBook
// (may be null) resolves addresses that are not SMTP.
bool MapiMessageToRfc(mapi::IMessage *Msg, std::string &Out, const TMapiInterface &Mapi, std::uint32_t Options,
                      mapi::IAddrBook *AddrBook, TM2R_InternalAttributes &Attributes);

// False for an empty list; the only part for one; else a new multipart part
// of the subtype holding them in order. The list is emptied.
bool JoinTextualParts(TTextualParts &Parts, const std::string &Subtype, std::unique_ptr<TTextualPart> &Result);

// Whether a message class is converted under the options.
bool IsConvertibleMessageClass(const std::string &Class, std::uint32_t Options);
// A header value: ASCII text as it is, other text as one encoded word (in the
// code page's charset when CodePage is not 0).
std::string EncodeHeaderText(const std::u16string &S, int CodePage);
// "Name <address>", or the address alone.
std::string FormatAddress(const std::u16string &DisplayName, const std::string &Address);
// CR, LF and NUL made blanks.
std::u16string HeaderSafe(std::u16string S);
std::string HeaderSafeA(std::string S);
