#pragma once
// Attachments carried inside a TNEF stream (a part of type
// application/ms-tnef). The reader walks the stream's attributes, keeps the
// attachments' names, dates, MIME types and data and skips the message-level
// attributes. All numbers in the stream are little-endian; every length and
// count is checked against the data before it is used.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/streams.h"

struct T_TNEF_Attr;

// One attribute of the stream.
struct T_TNEF_Object {
  std::uint8_t lvl_type = 0;   // 1 message, 2 attachment
  std::uint32_t tn = 0;        // the whole tag
  std::uint16_t tnef_type = 0; // the tag's low word (the attribute's identifier)
  std::uint16_t tnef_name = 0; // the tag's high word (its data type)
  std::uint32_t len = 0;
  std::string Value;
  std::uint16_t checksum = 0;

  // True when the stored checksum is the sum of the data bytes modulo 65536.
  bool CheckChecksum() const;
  // Reads the data as a MAPI property list into Attrs; EAbort on a property
  // type it does not know, an odd UTF-16 length or data too short for what
  // the list announces.
  void GetMAPIAttributes(std::vector<T_TNEF_Attr> &Attrs) const;
};

// One MAPI property of an attribute's property list.
struct T_TNEF_Attr {
  std::uint32_t tn = 0;          // the whole tag
  std::uint16_t MAPI_type = 0;
  std::uint32_t MAPI_name = 0;   // the tag's high word, or a named property's numeric identifier
  std::uint64_t Value = 0;       // a 4- or 8-byte value
  bool Named = false;
  std::array<std::uint8_t, 16> TagGUID{};   // property set of a named property
  std::array<std::uint8_t, 16> ValueGUID{}; // value of type 72
  std::vector<std::u16string> WL;           // UTF-16 values (type 31)
  std::vector<std::string> SL;              // values of the other counted types
  std::vector<std::string> Names;           // names of a named property
};

// Encoding handed to SetBasicsExW: the part's data is binary.
constexpr int kTnefEncodingBinary = 1;

// An attachment object as the message model makes it: its part over a
// decoded memory stream (TAttachRawStream) with the values the reader sets.
class TTnefAttachment : public TObject {
public:
  // The data stream the object owns.
  virtual TMemoryStream &Data() = 0;
  // Values 3067 (modification) and 3068 (creation) as file times.
  virtual void SetFileTimeValue(int ValueId, TFileTime Time) = 0;
  // Items of the part's header, here 8 (type) and 9 (subtype).
  virtual void SetItemW(int Item, const std::u16string &Value) = 0;
  // File name, MIME type, subtype and type identifiers, encoding.
  virtual void SetBasicsExW(const std::u16string &Name, const std::u16string &ContentType,
                            std::uint32_t SubTypeId, std::uint32_t TypeId, int Encoding) = 0;
};
using TTnefAttachmentList = std::vector<std::unique_ptr<TTnefAttachment>>;

// The record the reader makes when the model has installed no maker; tests
// and tools read the values from it.
class TTnefRawAttachment : public TTnefAttachment {
public:
  TMemoryStream &Data() override { return fData; }
  void SetFileTimeValue(int ValueId, TFileTime Time) override;
  void SetItemW(int Item, const std::u16string &Value) override;
  void SetBasicsExW(const std::u16string &Name, const std::u16string &ContentType, std::uint32_t SubTypeId,
                    std::uint32_t TypeId, int Encoding) override;

  TMemoryStream fData;
  std::u16string FileName, ContentType, TypeItem, SubTypeItem;
  std::uint32_t TypeId = 0, SubTypeId = 0;
  int Encoding = 0;
  TFileTime CreationTime = 0, ModificationTime = 0;
};

// The maker of attachment objects; the message model installs its own.
struct TTnefModelHooks {
  std::function<std::unique_ptr<TTnefAttachment>()> CreateAttachRawStream = [] {
    return std::make_unique<TTnefRawAttachment>();
  };
};
TTnefModelHooks &TnefModelHooks();

// Reads the TNEF data of Stream from its position and appends one object per
// attachment to List. Raises EAbort on a bad signature or checksum, an
// attachment rendering attribute of a length other than 14, a property of an
// unknown type, an odd UTF-16 length, an unconvertible date or a length or
// count beyond the data; attachments appended before stay in the list. Bytes
// after a complete last attachment (one with its data) that hold no whole
// attribute end the stream without an error. Embedded messages and OLE
// objects are attachments too: an attached object's value replaces the
// placeholder of the attachment data attribute; an embedded message is kept
// as the TNEF stream of its own (application/ms-tnef), an OLE object whole.
// File names are reduced to safe single names.
void ReadTNEFAttachments(TMemoryStream &Stream, TTnefAttachmentList &List);
