#pragma once
// Routines around accounts and messages that several subsystems call: the
// Message-ID of a new message, the header lines of a message the program
// writes itself, the choice of an account for a request from outside, the
// per-address certificate records of an account, folder lists as text, and
// the confirmation the user types before a message leaves unencrypted.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "platform/object.h"

class TUser;
class TMailFolder;
class TAbstractXLAT;

// The domain of Message-IDs made without any address or host: reserved, it belongs to nobody.
inline constexpr const char *kPlaceholderMessageIdDomain = "pellam.invalid";

// A new Message-ID in angle brackets for the account (nullptr: none); its
// domain is that of the Reply-To address, else the From address, else the
// SMTP host, else the receive host, in ASCII form.
std::string MakeMessageID(TUser *Account);
// Appends "Message-ID: " and a new identifier.
void AddMessageIdHeader(TAnsiStringList &List, TUser *Account);

// The values of a message the program composes itself.
struct TNewMessageHeaderValues {
  std::u16string ReturnPath;  // "Name <address>" or an address; empty: no Return-Path
  std::u16string From;        // empty: the account's From name and address
  std::u16string Org;         // empty: the account's
  std::u16string To, CC, BCC, Subject, Comments;
  std::string References;  // message identifiers; the last one is the In-Reply-To
  int Priority = 1;        // 0 high, 1 normal, 2 low
};
// Appends the header lines: Return-Path, Date, From (with X-Mailer,
// Reply-To, Organization and X-Priority in one entry), Message-ID, To, CC,
// BCC, Subject, Comments, In-Reply-To and References. CR, LF and NUL are
// removed from every value, and display names are quoted where needed.
void AddNewMessageHeaders(TAnsiStringList &List, TUser *Account, const TNewMessageHeaderValues &V,
                          TAbstractXLAT *Table);
// A header value for the account: 8-bit text in Table (the default table when
// nullptr) as it stands, or encoded words; Has8Bit tells whether the text has
// bytes of 128 or more and no control byte. Address lists are encoded address
// by address.
std::string EncodeHeaderValue(const std::u16string &Text, bool &Has8Bit, TAbstractXLAT *Table, bool Unstructured,
                              TUser *Account);

// Flags of ChooseAccount.
constexpr std::uint32_t kChooseOpen = 0x01;          // the result must be open for use
constexpr std::uint32_t kChooseAsk = 0x02;           // ask the user when it is not
constexpr std::uint32_t kChooseNoRoot = 0x04;        // nullptr instead of the root account
constexpr std::uint32_t kChooseCheckEmptyPsw = 0x08;  // the picked account is opened when it has no password
constexpr std::uint32_t kChooseAllowRss = 0x10;      // an RSS account may be the result
// The account for a request that named none (Account may be nullptr).
TUser *ChooseAccount(TUser *Account, std::uint32_t Flags);

// The folder for per-user files: the slave account's home folder when a user
// logged on to one, else the default mail folder; ends with "/".
std::u16string GetLogonUserDir();

// The folders of a folder-identifier text (with their sub-folders when asked), appended to AList.
void FolderListFromText(const std::u16string &Value, bool WithSubFolders, std::vector<TMailFolder *> &AList);
// The folder-identifier text of the folders among the objects.
std::u16string FolderListToText(const std::vector<TObject *> &List);

// One certificate choice of an account for one address (a kind-1 entry of ACCOUNT.SCC).
class TSCEmailCrAPI : public TObject {
public:
  // Fields as (tag, length, bytes) with variable-length tags and lengths:
  // 1 the address (UTF-16LE), 2 Sign (one byte), 3 the issuer, 4 the serial
  // number, 0 the end. Store answers whether every write succeeded.
  bool Store(TStream &S) const;
  // Reads fields until tag 0 (true); false for a damaged record, whose fields
  // read so far are kept. Unknown fields are skipped by their length.
  bool Load(TStream &S);

  bool Sign = false;
  std::u16string EMail;
  std::string IssuerData;  // the certificate issuer's encoded name
  std::string SerialData;  // the certificate's serial number
};

// One UTF-16 string where an object is expected.
class TWStringBox : public TObject {
public:
  explicit TWStringBox(std::u16string AValue) : Value(std::move(AValue)) {}
  std::u16string Value;
};

// Asks the user to type the recipients' addresses before an unencrypted
// send; true when every recipient was confirmed, false when cancelled.
bool ConfirmUnencryptedRecipients(HWND Owner, const std::vector<std::u16string> &Recipients);
