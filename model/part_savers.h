#pragma once
// Part savers write a new message, or a piece of one, straight from the raw
// bytes of an original message: its header lines copied with some of them
// changed, dropped or added, and its body copied whole or part by part. They
// make redirected messages, copies without attachments, the original-message
// parts of replies and forwards, and the body of a read confirmation.
//
// A saver reads the original through the message source's leased stream and
// parses it once (ParseSource). Header names are compared by their name hash
// (GetBufHeading: upper-cased ASCII, blanks skipped, up to the first ':').
//
// Header text that a saver makes itself never carries CR, LF or NUL from a
// value, and addresses that stand for a member list ("LIST") or a file of
// addresses ("FILE") are never copied from the original's address fields:
// a copy must not gain the power to expand them when it is sent.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/streams.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"

#include "model/message_maker.h"

class TMessagePartSaver : public TObject {
public:
  explicit TMessagePartSaver(TMessageMakerSource *ASource);  // CreateFromSource
  ~TMessagePartSaver() override;
  TMessagePartSaver(const TMessagePartSaver &) = delete;
  TMessagePartSaver &operator=(const TMessagePartSaver &) = delete;

  // The base writes the source's raw original.
  virtual void SaveToStream(TStream *S);
  virtual bool HasData() { return true; }
  virtual bool IsPartOK(TRFCMessagePart * /*P*/) { return true; }

  // Parses the leased stream on first use; false when there is no stream or
  // no message in it.
  bool ParseSource();
  TMessageMakerSource *Source() const { return fSource; }
  // The parsed original (nullptr until ParseSource succeeded).
  TRFCMessage *Content() const { return fContent; }
  // The last byte this saver wrote itself, or -1 when it wrote none (the
  // base SaveToStream writes through the source and leaves it unknown).
  int LastByte() const { return fLastByte; }

protected:
  TStream *LeasedStream();
  void WriteText(TStream *S, std::string_view Text);
  // Copies Size bytes of the leased stream from Pos (clamped to the stream).
  void CopyRange(TStream *S, std::int64_t Pos, std::int64_t Size);
  // A line end unless the last byte written ends a line already.
  void EnsureLineEnd(TStream *S);

  TMessageMakerSource *fSource = nullptr;  // not owned
  std::unique_ptr<TRFCMessageParser> fParser;
  TRFCMessage *fContent = nullptr;  // owned by fParser
  bool fParsed = false;
  int fLastByte = -1;
};

// Copies the header with OKHeader deciding about each field, then the body.
class TMessagePartHeaderChanger : public TMessagePartSaver {
public:
  using TMessagePartSaver::TMessagePartSaver;
  void SaveToStream(TStream *S) override;

protected:
  virtual void ProcessHeader(TStream *S);
  virtual void ProcessBody(TStream *S);
  // ID is the field's name hash, Text the whole field (continuation lines
  // joined by CR LF, no final line end). True and a non-empty Text write it.
  virtual bool OKHeader(std::uint32_t /*ID*/, std::string & /*Text*/) { return true; }
  // Runs after the last field, before the empty line.
  virtual void FinishHeaders(TStream * /*S*/) {}

  // Where the original's header starts and its body begins.
  std::int64_t HeaderStart() const;
  std::int64_t BodyStart() const;
};

// Only the header block of the original.
class TMessageHeaderSaver : public TMessagePartHeaderChanger {
public:
  using TMessagePartHeaderChanger::TMessagePartHeaderChanger;

protected:
  void ProcessBody(TStream *) override {}
};

// The original with its attachments left out unless StoreFiles is set.
class TMessageAttachSaver : public TMessagePartHeaderChanger {
public:
  using TMessagePartHeaderChanger::TMessagePartHeaderChanger;
  bool IsPartOK(TRFCMessagePart *P) override;
  bool StoreFiles() const { return fStoreFiles; }
  void SetStoreFiles(bool V) { fStoreFiles = V; }

protected:
  void ProcessHeader(TStream *S) override;
  void ProcessBody(TStream *S) override;
  bool OKHeader(std::uint32_t ID, std::string &Text) override;

  // The one part of a single-part original.
  TRFCMessagePart *SinglePart() const;
  bool IsMultipartOriginal() const;
  // True when a leaf below Node (searched from the last to the first) is accepted.
  bool HasAcceptedLeaf(TRFCMessagePart *Node, int Depth);
  // The accepted parts of a multipart node, with its boundary lines.
  void WalkMultipart(TStream *S, TRFCMessagePart *Node, int Depth);

  bool fStoreFiles = false;
  bool fFirstPart = false;
  bool fReplaceContentType = false;
};

// A copy without the attachments that are files of their own.
class TNoAttachSaver : public TMessageAttachSaver {
public:
  using TMessageAttachSaver::TMessageAttachSaver;
  bool IsPartOK(TRFCMessagePart *P) override;

protected:
  bool OKHeader(std::uint32_t, std::string &) override { return true; }
};

// The recipient fields a redirect still has to write.
enum TRedirectField : unsigned { rdfTo = 1, rdfCC = 2, rdfBCC = 4 };
using TRedirectFields = unsigned;
constexpr TRedirectFields kAllRedirectFields = rdfTo | rdfCC | rdfBCC;

// The original with new recipients and a "Resent-From" line.
class TMessageRedirector : public TMessageAttachSaver {
public:
  using TMessageAttachSaver::TMessageAttachSaver;

  const std::u16string &NewAddress() const { return fNewAddress; }
  void SetNewAddress(const std::u16string &V) { fNewAddress = V; }
  const std::u16string &NewCC() const { return fNewCC; }
  void SetNewCC(const std::u16string &V) { fNewCC = V; }
  const std::u16string &NewBCC() const { return fNewBCC; }
  void SetNewBCC(const std::u16string &V) { fNewBCC = V; }
  const std::u16string &Resender() const { return fResender; }
  void SetResender(const std::u16string &V) { fResender = V; }

  // An address list as header text in the charset of the original.
  std::string EncodeAddressHeader(const std::u16string &V);

  TRedirectFields AddTo = 0;
  bool AddResender = false;

protected:
  void ProcessHeader(TStream *S) override;
  bool OKHeader(std::uint32_t ID, std::string &Text) override;
  void FinishHeaders(TStream *S) override;

  std::u16string fResender;
  std::u16string fNewAddress;
  std::u16string fNewCC;
  std::u16string fNewBCC;
};

// The original's named attachments, each after a boundary line of the
// enclosing multipart (which writes the closing line itself).
class TMessageLinearSaver : public TMessagePartSaver {
public:
  using TMessagePartSaver::TMessagePartSaver;
  void SaveToStream(TStream *S) override;
  bool IsPartOK(TRFCMessagePart *P) override;

  const std::u16string &Filter() const { return fFilter; }
  void SetFilter(const std::u16string &V) { fFilter = V; }
  const std::string &Boundary() const { return fBoundary; }
  void SetBoundary(const std::string &V) { fBoundary = V; }

private:
  void WriteLeaves(TStream *S, TRFCMessagePart *P, int Depth);

  std::u16string fFilter = u"*";
  std::string fBoundary;
};

// ---- Original-message parts of the message maker

// The original's header block as a text/rfc822-header part.
class TMsgMakerOrigMsgHeader : public TMsgMakerSimplePart {
public:
  explicit TMsgMakerOrigMsgHeader(TMessageMakerSource *ASource) : fSource(ASource) {}
  std::string MIMEHeader() override;
  // The saver's output, ended by a line break for the boundary line after it.
  void SaveToStream(TStream &AStream) override;

protected:
  virtual std::unique_ptr<TMessagePartSaver> CreatePartSaver();

  TMessageMakerSource *fSource = nullptr;  // not owned
};

// The original as a message/rfc822 attachment, with or without its attachments.
class TMsgMakerOrigMessage : public TMsgMakerOrigMsgHeader {
public:
  TMsgMakerOrigMessage(TMessageMakerSource *ASource, bool AStoreFiles)
      : TMsgMakerOrigMsgHeader(ASource), fStoreFiles(AStoreFiles) {}
  std::string MIMEHeader() override;

protected:
  std::unique_ptr<TMessagePartSaver> CreatePartSaver() override;

  bool fStoreFiles = false;
};

// The original's attachments that match a mask, written as parts of the
// enclosing multipart: it has no header of its own (MIMEHeader raises
// EMsgMakerRawStream) and is handed the enclosing boundary instead.
class TMsgMakerOrigFiles : public TMsgMakerOrigMsgHeader {
public:
  TMsgMakerOrigFiles(TMessageMakerSource *ASource, const std::u16string &AMask)
      : TMsgMakerOrigMsgHeader(ASource), fMask(AMask) {}
  std::string MIMEHeader() override;
  bool IsRawStream() override { return true; }
  void SetRawBoundary(const std::string &ABoundary) override { fBoundary = ABoundary; }

protected:
  std::unique_ptr<TMessagePartSaver> CreatePartSaver() override;

  std::u16string fMask;
  std::string fBoundary;
};

// Fills the maker core's original-part table with the three parts above
// (done at start-up; tests that reset the table call it again).
void RegisterOriginalPartMakers();

// Modifiers of a disposition.
enum TMDNModifier : unsigned { mdnError, mdnWarning, mdnSuperseded, mdnExpired, mdnMboxTerminated };
class TMDNModifiers {
public:
  TMDNModifiers() = default;
  TMDNModifiers(std::initializer_list<TMDNModifier> L) {
    for (TMDNModifier m : L) Include(m);
  }
  void Include(TMDNModifier M) { fBits |= 1u << M; }
  void Exclude(TMDNModifier M) { fBits &= ~(1u << M); }
  bool Contains(TMDNModifier M) const { return (fBits >> M) & 1u; }
  bool Empty() const { return fBits == 0; }

private:
  unsigned fBits = 0;
};

// The body of a read confirmation (message/disposition-notification).
class TMessageReadConfirmationSender : public TMessagePartSaver {
public:
  using TMessagePartSaver::TMessagePartSaver;
  void SaveToStream(TStream *S) override;

  // The "Disposition: " value without the field name.
  std::string DispositionText() const;

  std::uint32_t Status() const { return fStatus; }
  void SetStatus(std::uint32_t V) { fStatus = V; }
  bool AutoSend() const { return fAutoSend; }
  void SetAutoSend(bool V) { fAutoSend = V; }
  bool AutoCreation() const { return fAutoCreation; }
  void SetAutoCreation(bool V) { fAutoCreation = V; }
  const std::u16string &SenderAddr() const { return fSenderAddr; }
  void SetSenderAddr(const std::u16string &V) { fSenderAddr = V; }
  const std::u16string &FinalRcpt() const { return fFinalRcpt; }
  void SetFinalRcpt(const std::u16string &V) { fFinalRcpt = V; }
  const std::u16string &XModifiers() const { return fXModifiers; }
  void SetXModifiers(const std::u16string &V) { fXModifiers = V; }
  const TMDNModifiers &Modifiers() const { return fModifiers; }
  void SetModifiers(const TMDNModifiers &V) { fModifiers = V; }

private:
  std::uint32_t fStatus = 0;
  bool fAutoSend = false;
  bool fAutoCreation = false;
  std::u16string fSenderAddr;
  std::u16string fFinalRcpt;
  std::u16string fXModifiers;
  TMDNModifiers fModifiers;
};
