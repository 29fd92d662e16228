#pragma once
// Composition of the message editor's outgoing message: the checks of From,
// recipients and subject, the header block, the MIME structure of the text
// parts, pictures and attachments, OpenPGP inline or as PGP/MIME, S/MIME,
// the anti-virus check and the unencrypted-send confirmation. It works on
// the small interface IComposeWindow, which the editor window implements,
// and writes the finished message into a private enciphered temporary file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "composer/security_backend.h"
#include "foundation/streams.h"

class TAbstractXLAT;
class TAttach;
class TEditContent;
class TMailFolder;
class TObject;
class TUser;

// A field of the header grid beyond the standard ones.
struct TFurtherField {
  std::u16string RfcName;  // as configured, with or without its ":"
  std::u16string Text;
  bool AddressList = false;
};

// Answers of the unencrypted-send confirmation.
enum TUnencryptedSendAnswer { usaNotAsked, usaConfirmed, usaRefused };

// What composition needs of the editor window.
class IComposeWindow {
public:
  virtual ~IComposeWindow() = default;
  // Header grid fields by name ("From", "To", "CC", "BCC", "Subject",
  // "Reply-to", "Return-path", "References", "Comments").
  virtual std::u16string Field(std::u16string_view Name) = 0;
  // The other fields of the grid, in its order.
  virtual std::vector<TFurtherField> FurtherFields() = 0;
  // Saves the grid's pending edit.
  virtual void SavePendingEdit() {}
  // The body editor's content; may raise ECannotEncodeEx.
  virtual void GetContent(TEditContent &Content) = 0;
  // The chosen charset (nullptr: none chosen) and a switch to another one.
  virtual TAbstractXLAT *Charset() = 0;
  virtual void SetCharsetByName(const std::string &Name) = 0;
  virtual TUser *Account() = 0;
  // Properties: "Sign", "Crypt", "ApplyPGP", "ApplySMIME", "ReadConfirm",
  // "RcptConfirm", "Split", "ForceAdmin"; "GPMIME" ("on", "off", "auto"),
  // "Priority" ("Low", "High", ...), "Organization", "Delay" (the sending
  // delay text, empty for none).
  virtual bool BoolProperty(std::u16string_view Name) = 0;
  virtual std::u16string TextProperty(std::u16string_view Name) = 0;
  // The window's attachments in order.
  virtual std::vector<TAttach *> Attachments() = 0;
  // The edited stored message was flagged; the replied message's identifier
  // (empty when the window does not reply).
  virtual bool EditedMessageFlagged() { return false; }
  virtual std::u16string RepliedMessageId() { return std::u16string(); }
  // The account's address-security word for the recipients; 0 without a checker.
  virtual std::uint32_t AddressSecurity(const std::u16string &Recipients) {
    (void)Recipients;
    return 0;
  }
  // The account's Outbox, and whether the global option writes "X-Mailer".
  virtual TMailFolder *Outbox() = 0;
  virtual bool UseXMailer() { return false; }

  // Questions and messages.
  virtual void Warning(const std::u16string &Text) = 0;
  // The stored confirmation 2 (empty subject): IDYES, IDNO or IDCANCEL.
  virtual int ConfirmEmptySubject() = 0;
  virtual void FocusSubject() = 0;
  // Asks when the account wants unencrypted sending confirmed.
  virtual TUnencryptedSendAnswer ConfirmUnencryptedSend(const std::vector<std::u16string> &Recipients) = 0;
  // The anti-virus check of the finished message; false when it is not clean.
  virtual bool AntiVirusClean(TStream &Message) {
    (void)Message;
    return true;
  }
  // The content identifiers of the pictures written.
  virtual void AddContentID(const std::u16string &CID) { (void)CID; }
  // The owner of dialogs that the security back end shows.
  virtual TObject *SecurityOwner() { return nullptr; }
};

// The finished message.
struct TComposedMessage {
  std::unique_ptr<TStream> Message;  // a TPrivateTempStream, at position 0
  std::string FileName;              // its file, deleted when Message is freed
  std::string MessageId;
  std::uint32_t Flags = 0;           // the record flags for the store
  std::u16string Subject, FromAddress;
  bool Encrypted = false;
  // The delayed-send event made for the message, 0 for none; whoever drops
  // the message unstored removes it (RemoveDelayedSendEvent).
  std::int32_t DelayEventId = 0;
  // Stored and sent beside the message, each to its own recipients.
  std::vector<TEnvelopeCopy> Copies;
};

// Composes the window's message. False, with nothing made, when a check, a
// question, a security step, an attachment or the anti-virus check stops
// it; a second ECannotEncodeEx of the body editor and other failures raise.
bool ComposeMessage(IComposeWindow &W, bool Draft, bool Quiet, TComposedMessage &Out);

// Record flags of a composed message.
enum : std::uint32_t {
  kMsgFlagRead = 0x2,
  kMsgFlagParked = 0x8,
  kMsgFlagFlagged = 0x40,
  kMsgFlagSplit = 0x1000,
  kMsgFlagEncrypted = 0x2000,
  kMsgFlagDelayed = 0x8000,
};
