#pragma once
// The parsed form of a message: TRFCMessage holds the header values it knows
// as numbered 8-bit strings, seven address lists and a few dates and sizes;
// its root TRFCMessagePart and the tree below it describe the MIME structure
// by positions into the source stream. Bodies are never copied: they are
// decoded on demand from those positions (TRFCMessage::DecodePart).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/string_container.h"
#include "msgformat/address_lists.h"
#include "msgformat/header_names.h"
#include "msgformat/part_items.h"
#include "msgformat/rfc822_tokens.h"

class TRFCMessage;
class TRFCMessageParser;
class TAbstractXLAT;

// Name hashes of the MIME words the model and the parser test.
namespace mime_hash {
constexpr std::uint32_t TEXT = HeaderNameHash("TEXT");
constexpr std::uint32_t PLAIN = HeaderNameHash("PLAIN");
constexpr std::uint32_t MULTIPART = HeaderNameHash("MULTIPART");
constexpr std::uint32_t MESSAGE = HeaderNameHash("MESSAGE");
constexpr std::uint32_t RFC822 = HeaderNameHash("RFC822");
constexpr std::uint32_t GLOBAL = HeaderNameHash("GLOBAL");
constexpr std::uint32_t EXTERNAL_BODY = HeaderNameHash("EXTERNAL-BODY");
constexpr std::uint32_t DIGEST = HeaderNameHash("DIGEST");
constexpr std::uint32_t SIGNED = HeaderNameHash("SIGNED");
constexpr std::uint32_t ALTERNATIVE = HeaderNameHash("ALTERNATIVE");
constexpr std::uint32_t ENCRYPTED = HeaderNameHash("ENCRYPTED");
constexpr std::uint32_t APPLICATION = HeaderNameHash("APPLICATION");
constexpr std::uint32_t PKCS7_SIGNATURE = HeaderNameHash("PKCS7-SIGNATURE");
constexpr std::uint32_t X_PKCS7_SIGNATURE = HeaderNameHash("X-PKCS7-SIGNATURE");
constexpr std::uint32_t PKCS7_MIME = HeaderNameHash("PKCS7-MIME");
constexpr std::uint32_t X_PKCS7_MIME = HeaderNameHash("X-PKCS7-MIME");
constexpr std::uint32_t DISPOSITION_NOTIFICATION = HeaderNameHash("DISPOSITION-NOTIFICATION");
constexpr std::uint32_t NONE = HeaderNameHash("NONE");
constexpr std::uint32_t INLINE = HeaderNameHash("INLINE");
constexpr std::uint32_t ATTACHMENT = HeaderNameHash("ATTACHMENT");
constexpr std::uint32_t US_ASCII = HeaderNameHash("US-ASCII");
constexpr std::uint32_t QUOTED_PRINTABLE = HeaderNameHash("QUOTED-PRINTABLE");
constexpr std::uint32_t BASE64 = HeaderNameHash("BASE64");
constexpr std::uint32_t NAME = HeaderNameHash("NAME");
constexpr std::uint32_t FILENAME = HeaderNameHash("FILENAME");
}  // namespace mime_hash

// What a part's own content type says of its protection, apart from the
// parts inside it: multipart/signed and an S/MIME signed-data object are
// signed; multipart/encrypted and an S/MIME object (application/pkcs7-mime
// or x-pkcs7-mime) that is no signed-data or certs-only object are
// encrypted. Type and SubType are name hashes (HeaderNameHash); SmimeType
// is the smime-type parameter as it came (empty when there is none). Every
// record of a stored message takes its signed and encrypted marks from it,
// whether the message came whole or as an IMAP body structure.
struct TPartProtection {
  bool Signed = false;
  bool Encrypted = false;
};
TPartProtection PartProtectionOf(std::uint32_t Type, std::uint32_t SubType, std::string_view SmimeType);

// The plug-in interface objects of a message and of a part; the plug-in
// interface makes them, the model only keeps them.
class IPLXMessageStructure {
public:
  virtual ~IPLXMessageStructure() = default;
};
class IPLXMessagePart {
public:
  virtual ~IPLXMessagePart() = default;
};

// Called when a file that a part refers to is missing; may change FileName.
using TRFCFileCheckEvent = std::function<void(TObject *Sender, std::u16string &FileName)>;

// Nested multiparts and embedded messages deeper than this stay one leaf
// part each, so that a hostile message cannot exhaust the stack.
constexpr int kMaxPartNesting = 64;
// A message (with everything nested in it) gets at most this many parts;
// boundary lines after that are read as body text of the part before.
constexpr int kMaxPartsPerMessage = 100000;
// At most this many unparsed header fields are kept per part.
constexpr int kMaxUnparsedFields = 1000;

// Reads a MIME header value from the tokens from Idx: answers its first
// parameter (the text before the first ';') and calls Store with the name
// hash and value of every further name=value parameter. The pieces of an
// RFC 2231 parameter are joined into one value (an encoded word when they
// carry a charset or escapes), given after the plain parameters.
std::string ReadMimeParams(const TRFCTokenList &TL, int Idx,
                           const std::function<void(std::uint32_t, const std::string &)> &Store);

class TRFCMessagePart : public TStringContainer {
public:
  explicit TRFCMessagePart(TRFCMessagePart *AOwner = nullptr);
  ~TRFCMessagePart() override;
  TRFCMessagePart(const TRFCMessagePart &) = delete;
  TRFCMessagePart &operator=(const TRFCMessagePart &) = delete;

  // Strings, sizes, hashes, deep copies of children and embedded message.
  // The owner, fOrgContentType and the unparsed fields are not copied.
  void Assign(const TObject *O) override;
  void SaveToStream(TStream &S) override;
  void LoadFromStream(TStream &S) override;

  // Appends AP (nullptr adds nothing) and makes this part its owner.
  void AddPart(TRFCMessagePart *AP);
  // Children, or the parts of the embedded message's root.
  int PartCount() const;
  // Child Idx, else the embedded root's part Idx, else the shared empty part.
  TRFCMessagePart *GetSubPart(int Idx) const;
  // Absolute position of the part in the source stream; inside a message
  // read from a decoded body (HoldsEncodedMessage), in that decoded body.
  std::int64_t GetPos() const;
  // A message part whose body is base64 or quoted-printable: its embedded
  // message is parsed from the decoded body, which is its stream.
  bool HoldsEncodedMessage() const;
  // The nearest part above this one that HoldsEncodedMessage, or nullptr.
  const TRFCMessagePart *EncodedMessageHost() const;
  // "1", "1.2", "2.1.3"; empty for a root of a top-level message.
  std::string PartID() const;

  // Reads Content-Type from the tokens from Idx.
  void GetContent(const TRFCTokenList &TL, int Idx);
  // Reads Content-Disposition from the tokens from Idx.
  void ParseDisposition(const TRFCTokenList &TL, int Idx);

  bool IsMultipart() const { return fContentTypeID == mime_hash::MULTIPART; }
  bool IsRemote() { return !GetItem(part_item::RemoteSize).empty(); }
  bool IsAttachment();
  bool HasAttachments();
  bool IsSigned() const;
  // Multipart/encrypted (OpenPGP), or application/(x-)pkcs7-mime that is no
  // signed-data or certs-only object, here or in a part below.
  bool IsEncrypted();
  bool HasExtraFiles();
  std::string FindCharsetA();
  std::u16string DeKludge(std::string_view S, bool IsAL);
  // Frees children of size 0, recursively, also inside the embedded message.
  void Pack();

  std::string GetContentFileNameMimeEncoded() { return GetItem(part_item::ContentFile); }
  void SetContentFileNameMimeEncoded(const std::string &V) { SetItem(part_item::ContentFile, V); }
  std::u16string ContentFileNameW();
  // The part's file name; "MESSAGE.ATT" for none when MakeUpEmptyName.
  std::u16string GetFileNameW(bool MakeUpEmptyName, std::uint32_t AXLT);

  // Unparsed fields: name and value trimmed, both non-empty, at most
  // kMaxUnparsedFields; the getters answer UTF-8.
  void AddUnparsed(std::string_view AField, std::string_view AValue);
  std::string GetUnparsedField(int Idx);
  void SetUnparsedField(int Idx, std::string_view V);
  std::string GetUnparsed(int Idx);
  void SetUnparsed(int Idx, std::string_view V);
  int UnparsedCount() const { return fUnparsedCount; }

  std::shared_ptr<IPLXMessagePart> PlxIntf() const { return fPlxIntf; }
  void SetPlxIntf(std::shared_ptr<IPLXMessagePart> V) { fPlxIntf = std::move(V); }

  // Direct children only (not the embedded message's parts).
  int ChildCount() const { return static_cast<int>(fItems.size()); }
  TRFCMessagePart *Child(int Idx) const { return fItems[static_cast<std::size_t>(Idx)].get(); }
  // Takes the children away (their owner is reset).
  std::vector<std::unique_ptr<TRFCMessagePart>> TakeChildren();
  void SetEmbedded(std::unique_ptr<TRFCMessage> M);
  TRFCMessage *Embedded() const { return fMsg.get(); }
  TRFCMessagePart *Owner() const { return fOwner; }

  std::shared_ptr<IPLXMessagePart> fPlxIntf;
  std::string fOrgContentType;
  TRFCMessagePart *fOwner = nullptr;
  std::int64_t fSize = 0;
  std::int32_t fLines = 0;
  std::int32_t fHeaderSize = 0;
  std::int32_t fHeaderLines = 0;
  std::uint32_t fContentTypeID = mime_hash::TEXT;
  std::uint32_t fContentSubTypeID = mime_hash::PLAIN;
  std::uint32_t fEncodingID = mime_hash::NONE;
  std::uint32_t fDispositionID = mime_hash::INLINE;
  std::uint32_t fCharsetID = mime_hash::US_ASCII;
  std::int64_t fStart = 0;
  // The message this part is the root of (nullptr for other parts).
  TRFCMessage *fRootOf = nullptr;

private:
  friend class TRFCMessage;
  void LoadFromStreamDepth(TStream &S, int Depth);
  void StoreParam(std::uint32_t Hash, const std::string &Value);
  void CompactUnparsed();
  bool HasAttachmentsDepth(int Depth);

  std::vector<std::unique_ptr<TRFCMessagePart>> fItems;
  std::unique_ptr<TRFCMessage> fMsg;
  std::unique_ptr<TStringContainer> fUnparsed;  // names and values as UTF-8
  std::int32_t fUnparsedCount = 0;
};

// The shared empty part that out-of-range reads answer; never change or free it.
TRFCMessagePart *EmptyMessagePart();

// The handler that answers TRFCMessage::GetDataByID; installed by the start-up code.
using TMessageDataHandler = std::function<std::int32_t(TRFCMessage &Msg, std::int32_t ID, void *B, std::int32_t BSize)>;
TMessageDataHandler &MessageDataHandler();

class TRFCMessage : public TStringContainer {
public:
  static constexpr int kAddressLists = 7;
  enum : int { alTo = 0, alCc = 1, alBcc = 2, alFrom = 3, alReplyTo = 4, alSender = 5, alXSender = 6 };

  explicit TRFCMessage(TStream *ASourceStream = nullptr);
  ~TRFCMessage() override;
  TRFCMessage(const TRFCMessage &) = delete;
  TRFCMessage &operator=(const TRFCMessage &) = delete;

  void Assign(const TObject *O) override;
  void SaveToStream(TStream &S) override;
  void LoadFromStream(TStream &S) override;
  std::int32_t GetDataByID(std::int32_t ID, void *B, std::int32_t BSize) override;
  std::int32_t SetDataByID(std::int32_t ID, const void *B, std::int32_t BSize) override;
  std::int32_t InheritedGetDataByID(std::int32_t ID, void *B, std::int32_t BSize) {
    return TStringContainer::GetDataByID(ID, B, BSize);
  }

  std::u16string SubjectW();
  std::u16string DeKludge(std::string_view S, bool IsAL);
  void DecodeParams();
  std::u16string GetAttachListW(char16_t CharSeparator);
  std::string GetAttachListA(char16_t CharSeparator);
  void GetSendersRecipients(std::vector<std::u16string> *Senders, std::vector<std::u16string> *Recipients);
  void GetSendersRecipients(TAnsiStringList *Senders, TAnsiStringList *Recipients);
  bool HasAttachments() { return fStructure->HasAttachments(); }
  bool IsSigned() const { return fStructure->IsSigned(); }
  bool IsEncrypted() { return fStructure->IsEncrypted(); }
  bool HasExtraFiles();
  void Pack() { fStructure->Pack(); }

  // Writes the decoded body of P to FS.
  void DecodePart(TRFCMessagePart *P, TStream *FS);
  bool CheckPartFile(std::u16string &FN);

  IPLXMessageStructure *PlxIntf() const { return fPlxIntf; }
  void SetPlxIntf(IPLXMessageStructure *V) { fPlxIntf = V; }

  TRFCAddressList *Addresses(int Idx) const;
  // The list, created when missing.
  TRFCAddressList *EnsureAddresses(int Idx);
  TRFCMessagePart *Structure() const { return fStructure.get(); }
  // Replaces the root part.
  void SetStructure(std::unique_ptr<TRFCMessagePart> P);
  TStream *Stream() const { return fStream; }
  void SetStream(TStream *S) { fStream = S; }
  // A stream the message keeps alive itself (the decoded body of the part
  // that holds it, see TRFCMessagePart::HoldsEncodedMessage); also its Stream.
  void SetOwnedStream(std::shared_ptr<TStream> S) {
    fOwnedStream = std::move(S);
    fStream = fOwnedStream.get();
  }
  bool OwnsStream() const { return fOwnedStream != nullptr; }

  IPLXMessageStructure *fPlxIntf = nullptr;
  TDateTimeEx fDateEx;
  TDateTime fDate = 0;
  TDateTime fRcvDate = 0;
  TDateTime fSaveDate = 0;
  std::int64_t fSize = 0;
  TRFCMessageParser *fParser = nullptr;
  void *fGetDataByID_User = nullptr;
  TRFCFileCheckEvent OnFindLost;
  // Set only for messages the program made itself and keeps locally: then
  // the private fields that name local files are honoured.
  bool fLocalOrigin = false;
  // The part whose embedded message this is (nullptr at the top).
  TRFCMessagePart *fHostPart = nullptr;

private:
  friend class TRFCMessagePart;
  void LoadFromStreamDepth(TStream &S, int Depth);

  std::unique_ptr<TRFCAddressList> fAddresses[kAddressLists];
  std::unique_ptr<TRFCMessagePart> fStructure;
  TStream *fStream = nullptr;
  std::shared_ptr<TStream> fOwnedStream;
};

// Index and converter of a charset name in the charset registry.
std::uint32_t XlatIndexByName(std::string_view Name);
TAbstractXLAT *XlatByName(std::string_view Name);
