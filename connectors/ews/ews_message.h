#pragma once
// An EWS mail item and its RFC 822 form. The bridge library hands a mail over
// as one "Mails" record and one body record per property (ews_records.h);
// TEwsMessage collects those properties into a typed item (AddInfo), which
// also yields the local message flags, the tags and the reminder data the
// storing step uses. ComposeRfcMessage writes the item as an RFC 822 / MIME
// message.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/streams.h"

class TUser;

namespace ews {

// A property value that cannot be read (a date that is not a date, an
// attachment list cut short); the item is not stored.
PELLAM_EXCEPTION_CLASS(EEwsMessageError, Exception);

enum TEwsMessageImportance { emiHigh, emiNormal, emiLow };
enum TEwsMessageSensitivity { emsNormal, emsPersonal, emsPrivate, emsConfidential };
enum TEwsBoolean { isFalse, isTrue, isUndefined };

// The local message flags an item sets (the message base's flag bits).
inline constexpr std::uint32_t kEwsFlagRead = 0x2;
inline constexpr std::uint32_t kEwsFlagAnswered = 0x4;
inline constexpr std::uint32_t kEwsFlagDraft = 0x8;
inline constexpr std::uint32_t kEwsFlagFlagged = 0x40;
inline constexpr std::uint32_t kEwsFlagResent = 0x80;
inline constexpr std::uint32_t kEwsFlagDeliveryReceipt = 0x2000;
inline constexpr std::uint32_t kEwsFlagReadReceipt = 0x800000;

struct TEwsAttachment {
  std::u16string Key;  // the key under which its content record arrives
  std::u16string Name;  // file name
  std::u16string ContentType;
  bool IsInline = false;
  std::u16string ContentID;
  bool IsFile = false;
  std::int32_t Size = 0;
  std::string Content;  // as delivered: base64 text for file attachments
};

class TEwsMessage {
public:
  explicit TEwsMessage(std::u16string AKey);

  // Applies one body record: InfoType is the record's myKey (compared exactly),
  // Value its value. Unknown types are ignored. Raises EEwsMessageError for a
  // value that cannot be read.
  void AddInfo(std::u16string_view InfoType, std::u16string_view Value);

  std::u16string FKey;
  std::u16string FBody;
  std::u16string FSubject;
  std::u16string FInReplyTo;
  std::u16string FReferences;
  std::u16string FHeaders;  // the item's internet header block, lines ended by CR LF
  std::u16string FFrom, FTo, FCC, FBCC;
  // Local date-times from the "times" record; a mail without one is dated
  // when its item was made.
  TDateTime FDateTimeReceived = 0, FDateTimeCreated = 0, FDateTimeModified = 0;
  TEwsMessageImportance FImportance = emiNormal;
  TEwsMessageSensitivity FSensitivity = emsNormal;
  bool FIsAssociated = false, FIsDraft = false, FIsFromMe = false, FIsResend = false, FIsSubmitted = false,
       FIsUnmodified = false, FHasAttachments = false, FIsRead = false, FIsResponseRequested = false;
  bool FIsHtml = false;
  std::uint32_t FFlags = 0;  // kEwsFlag... bits
  std::u16string FTags;  // tag names, each followed by ","
  bool FReminderIsSet = false;
  std::int64_t FReminderMinutesBeforeStart = 0;
  TDateTime FReminderDueBy = 0;  // local; 0 = none
  TEwsBoolean FNonCalendarReminderIsSet = isUndefined;
  // 0 = absent.
  TDateTime FNonCalendarReminderPendingToOverdue = 0, FNonCalendarReminderSignalTime = 0,
            FNonCalendarReminderAppointmentMeeting = 0;
  std::vector<TEwsAttachment> FAttachments;

  // The tag names of FTags, in order.
  std::vector<std::u16string> TagList() const;

private:
  void ParseFlags(std::u16string_view Value);
  void ParseTimes(std::u16string_view Value);
  void ParseAttachments(std::u16string_view Value);
  void ParseReminder(std::u16string_view Value);
};

// What the composer takes from its surroundings; the defaults are the
// program's own (this computer's zone, the account's message identifiers,
// random boundaries). Tests pass their own to be independent of the machine.
struct TRfcComposeOptions {
  std::function<TDateTime(TDateTime Local)> LocalToUtc;  // empty: LocalToUtcDateTime
  std::function<std::string(TUser *Account)> MakeMessageID;  // "<id>"; empty: MakeMessageID
  std::function<std::string()> MakeBoundary;  // empty: MakeMimeBoundaryA
};

// Writes an item as an RFC 822 / MIME message.
class TRfcMessageComposer {
public:
  TRfcMessageComposer(TUser *AUser, const TEwsMessage &AEwsMessage, TRfcComposeOptions AOptions = {});
  // The composed message (composed once, on the first call).
  TMemoryStream &GetResult();

private:
  void WriteHeaders();
  // The item's own header block; answers whether it has a MIME-Version field.
  bool WriteExtraHeaders();
  bool ComposesField(std::string_view Name) const;
  static std::string EncodeAddresses(const std::u16string &List);
  static std::string EncodeText(const std::u16string &Text);
  void WriteBody();
  void BeginMultipart(const std::string &Subtype);
  void EndMultipart();
  void WriteAttachments(const std::vector<const TEwsAttachment *> &List);
  void Write(const std::string &S);

  const TEwsMessage &FEwsMessage;
  std::vector<const TEwsAttachment *> FRelatedAttachments, FOtherAttachments;
  std::unique_ptr<TMemoryStream> FResult;
  TUser *FUser;
  std::vector<std::string> FBoundaries;
  TRfcComposeOptions FOptions;
  std::string fText;
};

// The item composed for the account (may be null); the caller owns the stream.
std::unique_ptr<TMemoryStream> ComposeRfcMessage(TUser *Account, const TEwsMessage &Item,
                                                 const TRfcComposeOptions &Options = {});

}  // namespace ews
