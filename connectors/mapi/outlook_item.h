#pragma once
// OutlookItemToRfc: a mail item of an Outlook store, read through the
// interfaces below, written as RFC 822/MIME text with the part builder of
// the MAPI conversion (TTextualPart, JoinTextualParts). The Outlook import
// fills the interfaces from the store it reads; every read may fail by
// throwing, and the header it would feed is then left out. No value can add
// a header line: CR, LF and NUL become blanks and quotes in names are
// escaped.

#include <cstdint>
#include <string>

#include "connectors/mapi/mapi_to_rfc.h"
#include "foundation/date_time.h"

// The address entry of a recipient: its address type ("SMTP", "EX" ...),
// display name and address.
class IOutlookAddressEntry {
public:
  virtual ~IOutlookAddressEntry() = default;
  virtual std::u16string Type() = 0;
  virtual std::u16string Name() = 0;
  virtual std::u16string Address() = 0;
};

class IOutlookRecipient {
public:
  virtual ~IOutlookRecipient() = default;
  // Owned by the recipient.
  virtual IOutlookAddressEntry *AddressEntry() = 0;
};

// A collection of recipients, 1-based; the items are owned by it.
class IOutlookRecipients {
public:
  virtual ~IOutlookRecipients() = default;
  virtual int Count() = 0;
  virtual IOutlookRecipient *Item(int Index) = 0;
};

class IOutlookAttachment {
public:
  virtual ~IOutlookAttachment() = default;
  virtual std::u16string FileName() = 0;
  // Writes the attachment's data into the file at Path.
  virtual void SaveAsFile(const std::u16string &Path) = 0;
};

// The attachments, 1-based; the items are owned by it.
class IOutlookAttachments {
public:
  virtual ~IOutlookAttachments() = default;
  virtual int Count() = 0;
  virtual IOutlookAttachment *Item(int Index) = 0;
};

// One mail item. The collections are owned by the item.
class IOutlookMailItem {
public:
  virtual ~IOutlookMailItem() = default;
  virtual IOutlookRecipients *Recipients() = 0;
  virtual IOutlookRecipients *ReplyRecipients() = 0;
  virtual std::u16string SenderName() = 0;
  virtual std::u16string SentOnBehalfOfName() = 0;
  virtual std::u16string Subject() = 0;
  // Local time.
  virtual TDateTime LastModificationTime() = 0;
  // 0 low, 1 normal, 2 high.
  virtual int Importance() = 0;
  // 0 normal, 1 personal, 2 private, 3 confidential.
  virtual int Sensitivity() = 0;
  virtual TDateTime ReceivedTime() = 0;
  virtual std::u16string EntryID() = 0;
  virtual bool UnRead() = 0;
  virtual std::u16string HTMLBody() = 0;
  virtual std::u16string Body() = 0;
  virtual IOutlookAttachments *Attachments() = 0;
};

// Appends the item to Out; true when a message with at least one part was
// written. An item with neither body nor attachment writes nothing and sets
// NoMajorParts. Attachments pass through files of the program's private
// temporary folder, each removed once read.
bool OutlookItemToRfc(IOutlookMailItem &Item, std::string &Out, TM2R_InternalAttributes &Attributes);
