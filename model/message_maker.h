#pragma once
// The message maker: messages made without the message editor (replies and
// forwards of filters, redirects, receipts, command-line and plug-in
// messages) are built as a tree of part makers. The root, TMessageMaker,
// holds the account, the source of the original message, the header fields,
// the option container shared with the template processor and the list of
// parts, and writes a whole RFC 822/MIME message into a stream; every part
// maker writes its own MIME header and body.
//
// The environment of a part (account, charset, headers, source, loaded
// original, options, original-message settings) is asked of the parent up to
// the root. A part without a parent answers the root account, "utf-8", no
// headers, no source, no content, no options and empty settings.
//
// Header values never carry CR, LF or NUL into the written header: they are
// removed from every value before it is encoded, whatever its source.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/data_container.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/locks.h"
#include "foundation/small_tasks.h"
#include "foundation/streams.h"
#include "platform/object.h"

class TUser;
class TMailFolder;
class TMailMessage;
class TMsgContent;
class TAttach;
class TAbstractXLAT;
class IAccountTemplate;
class TMessagePartSaver;
class TMsgMakerPart;
class TMessageMaker;
class TMessageMakerSource;

// Raised when a part is added to, or asked of, a part without children.
PELLAM_EXCEPTION_CLASS(EMsgMakerPartError, Exception);
// Raised by a part that writes its own boundary lines instead of giving a
// header (the original-files part); the enclosing multipart catches it.
PELLAM_EXCEPTION_CLASS(EMsgMakerRawStream, EAbort);
// Raised when S/MIME signing or encrypting did not succeed.
PELLAM_EXCEPTION_CLASS(EMsgMakerSMIMEError, ESilentException);
// Raised when the options ask for a security mode the maker cannot carry out
// (OpenPGP without S/MIME); the message names the mode.
PELLAM_EXCEPTION_CLASS(EMsgMakerSecurityModeError, Exception);

// Identifiers of the root's option container (shared with the template processor).
namespace mmopt {
constexpr std::int32_t Sign = 204;             // each of 204..207 counts when above 0
constexpr std::int32_t Encrypt = 205;
constexpr std::int32_t UseSMIME = 206;
constexpr std::int32_t UsePGP = 207;
constexpr std::int32_t ReadConfirmation = 208;
constexpr std::int32_t DeliveryReceipt = 209;
constexpr std::int32_t SplitTooLarge = 210;    // 1 always, 0 as the account says
constexpr std::int32_t Priority = 212;         // above 0 high, below 0 low
constexpr std::int32_t AutoMakerValue = 281;   // passed on by the automatic makers
constexpr std::int32_t DelayText = 290;
constexpr std::int32_t ReplyToAddress = 427;
constexpr std::int32_t ReplyToAll = 428;
}  // namespace mmopt

// Values of a header record of the root's header list.
namespace mmhdr {
constexpr std::int32_t NameAsWritten = 1;
constexpr std::int32_t Name = 2;
constexpr std::int32_t IsAddressList = 3;  // Boolean
constexpr std::int32_t Value = 100;        // UTF-16
}  // namespace mmhdr

// Window message and code that hand an S/MIME task to the main thread. The L
// parameter is a ticket, never a pointer: the main window passes it to
// RunPostedMsgMakerTask on receipt.
inline constexpr std::uint32_t WM_MSGMAKER_TASK = 3071;
inline constexpr std::uintptr_t kMsgMakerSMIMETaskCode = 41;
// How long a worker waits for the main thread to run its S/MIME task (the back
// end may ask the user for a token PIN there).
inline constexpr std::uint32_t kMsgMakerTaskTimeoutMs = 5 * 60 * 1000;
// Runs the task a WM_MSGMAKER_TASK message stands for; false when the ticket
// is unknown (the waiting maker gave up, or it ran already). The task works on
// copies of its streams, so running it after the maker gave up is harmless.
bool RunPostedMsgMakerTask(std::uintptr_t Ticket);

// (Maker, InStream, OutStream, Sign, Encrypt, var Processed)
using TMsgMakerSMIMEEvent =
    std::function<void(TMessageMaker &Maker, TStream &InStream, TStream &OutStream, bool Sign, bool Encrypt,
                       bool &Processed)>;

// The URL (or file name) of a URL part, as the URL containers of the model
// give it: the file name (value 10 of a container) and a stream over the data.
class TMsgMakerURLContainer : public TObject {
public:
  // The file name the URL names; empty when it names none.
  virtual std::u16string FileName() = 0;
  // A stream over the data, at its start; nullptr when it cannot be read.
  // The container keeps it until CloseStream.
  virtual TStream *OpenStream() = 0;
  virtual void CloseStream() = 0;
};

// What the makers need of subsystems above the model (message security,
// configuration header definitions, template processing, URL containers).
// The owning subsystems fill the hooks when they start; until then the
// neutral defaults answer, and tests put fakes in.
struct TMessageMakerServices {
  TMessageMakerServices();
  // The S/MIME back end: signs and/or encrypts the MIME message In into Out;
  // Mode is 2 for signing plus 1 for encrypting. True on success.
  std::function<bool(TStream &In, TStream &Out, int Mode, TUser *Account)> SMIMEProcessStream =
      [](TStream &, TStream &, int, TUser *) { return false; };
  // The header definition for a header name (values 1 the name as written,
  // 2 the name, 3 the value is an address list); nullptr when there is none.
  // The caller owns the copy. The default knows the standard headers of a
  // new configuration (From, To, CC, ... as address lists);
  // ReadHeaderDefinitionsFromConfig puts the configuration's own in.
  std::function<std::unique_ptr<TDataContainer>(const std::string &Name)> FindHeaderDefinition;
  // The template processor of a part maker; when empty, the template
  // subsystem's account template (TemplateServices) is made.
  std::function<std::unique_ptr<IAccountTemplate>(TMsgMakerPart &Part)> CreateTemplateProcessor;
  // The URL container of a URL part's text. The default reads the text as a
  // local file name (a "file://" prefix is dropped).
  std::function<std::unique_ptr<TMsgMakerURLContainer>(const std::u16string &URL)> CreateURLContainer;
  // Whether the global preference adds "X-Mailer" (the workplace setting by default).
  std::function<bool()> UseXMailer;
};
TMessageMakerServices &MessageMakerServices();
// Makes FindHeaderDefinition read the configuration database's header
// definitions (TConfigDB::FindRFCHeader); called once the database can open.
void ReadHeaderDefinitionsFromConfig();

// The original-message part makers (header, whole message, attached files)
// live with the part savers, which fill this table from a static initialiser.
// An empty entry leaves that part out. The original-files part answers
// IsRawStream true and raises EMsgMakerRawStream from MIMEHeader; the
// enclosing multipart then hands it its boundary with SetRawBoundary, and the
// part writes its own boundary lines (but not the closing one) in SaveToStream.
struct TOriginalPartFactory {
  std::function<std::unique_ptr<TMsgMakerPart>(TMessageMakerSource *Source)> OrigHeader;
  std::function<std::unique_ptr<TMsgMakerPart>(TMessageMakerSource *Source, bool StoreFiles)> OrigMessage;
  std::function<std::unique_ptr<TMsgMakerPart>(TMessageMakerSource *Source, const std::u16string &Mask)> OrigFiles;
};
TOriginalPartFactory &OriginalPartFactory();

// ---- Part makers

class TMsgMakerPart : public TObject {
public:
  TMsgMakerPart() = default;
  ~TMsgMakerPart() override = default;
  TMsgMakerPart(const TMsgMakerPart &) = delete;
  TMsgMakerPart &operator=(const TMsgMakerPart &) = delete;

  // The original-message settings (kept by the root multipart).
  virtual std::u16string GetAttachOriginalFiles();
  virtual bool GetIncludeOriginal();
  virtual bool GetIncludeOriginalHeader();
  virtual bool GetSkipOriginalAttachments();
  virtual void SetAttachOriginalFiles(const std::u16string &V);
  virtual void SetIncludeOriginal(bool V);
  virtual void SetIncludeOriginalHeader(bool V);
  virtual void SetSkipOriginalAttachments(bool V);
  // Children: none here.
  virtual int GetCount();
  // Raises EMsgMakerPartError on a part without children.
  virtual TMsgMakerPart *GetPart(int Idx);
  virtual std::string GetBoundary();
  virtual void SetBoundary(const std::string &V);
  virtual TUser *GetUser();
  virtual void SetUser(TUser *V);
  virtual std::string GetCharset();
  virtual void SetCharset(const std::string &V);
  // A header value by name (trimmed, case-insensitive), of the root.
  virtual std::u16string GetHeader(const std::string &AHeader);
  virtual void SetHeader(const std::string &AHeader, const std::u16string &V);
  virtual TMessageMakerSource *GetSource();
  // The root owns the source from then on and frees the previous one.
  virtual void SetSource(std::unique_ptr<TMessageMakerSource> V);
  // The loaded original, nullptr without one.
  virtual TMsgContent *GetContent();
  // A new template processor for this part (MessageMakerServices, else the
  // template subsystem's account template); may be empty.
  virtual std::unique_ptr<IAccountTemplate> CreateTemplateProcessor();
  virtual TDataContainer *GetOptions();
  // Every header of the root except From, Reply-To, Organization, To, CC,
  // BCC, Comments, Return-Path, References, Subject and Date goes to the
  // processor's extra headers.
  virtual void ExportHeadersToTemplate(IAccountTemplate &ATemplate);
  // Raises EMsgMakerPartError on a part without children.
  virtual void AddPart(std::unique_ptr<TMsgMakerPart> APart);
  // Adds the part to the root.
  virtual void AddAttachment(std::unique_ptr<TMsgMakerPart> APart);
  // The part's MIME header lines, each ending in CR LF.
  virtual std::string MIMEHeader() = 0;
  // The part's body.
  virtual void SaveToStream(TStream &AStream) = 0;
  // Whether the part writes its own boundary lines (see TOriginalPartFactory).
  virtual bool IsRawStream();
  // Asks each child for its header, then adds it to L.
  virtual void GetPartList(std::vector<TMsgMakerPart *> &L);
  // The boundary of the enclosing multipart, for a raw-stream part; ignored by others.
  virtual void SetRawBoundary(const std::string &ABoundary);

  // Header text in 8 bits: unchanged (in the ANSI code page) when no
  // character is above 128, else encoded words in the part's charset when
  // its table can encode the text, else in UTF-8.
  std::string EncodeMimeHeader(const std::u16string &W);

  TMsgMakerPart *Parent = nullptr;

  // Property shorthands.
  int Count() { return GetCount(); }
  std::string Boundary() { return GetBoundary(); }
  TUser *User() { return GetUser(); }
  std::string Charset() { return GetCharset(); }
  TMessageMakerSource *Source() { return GetSource(); }
  TMsgContent *Content() { return GetContent(); }
  TDataContainer *Options() { return GetOptions(); }
  bool IncludeOriginal() { return GetIncludeOriginal(); }
  bool IncludeOriginalHeader() { return GetIncludeOriginalHeader(); }
  bool SkipOriginalAttachments() { return GetSkipOriginalAttachments(); }
  std::u16string AttachOriginalFiles() { return GetAttachOriginalFiles(); }
};

class TMsgMakerMultiPart : public TMsgMakerPart {
public:
  TMsgMakerMultiPart();
  ~TMsgMakerMultiPart() override;

  std::u16string GetAttachOriginalFiles() override;
  bool GetIncludeOriginal() override;
  bool GetIncludeOriginalHeader() override;
  bool GetSkipOriginalAttachments() override;
  void SetAttachOriginalFiles(const std::u16string &V) override;
  void SetIncludeOriginal(bool V) override;
  void SetIncludeOriginalHeader(bool V) override;
  void SetSkipOriginalAttachments(bool V) override;
  int GetCount() override;
  TMsgMakerPart *GetPart(int Idx) override;
  std::string GetBoundary() override;
  // Trimmed, without double quotes; an empty result gets a new boundary.
  void SetBoundary(const std::string &V) override;
  void AddPart(std::unique_ptr<TMsgMakerPart> APart) override;
  std::string MIMEHeader() override;
  void SaveToStream(TStream &AStream) override;
  void GetPartList(std::vector<TMsgMakerPart *> &L) override;
  // The subtype, "mixed" when empty.
  virtual std::string GetSubTypeText();

  std::string SubType() { return GetSubTypeText(); }
  void SetSubType(const std::string &V) { fSubType = V; }
  // Takes the part out of the children (its parent cleared) and hands it over;
  // nullptr when it is not a child.
  std::unique_ptr<TMsgMakerPart> ExtractPart(TMsgMakerPart *APart);
  // Puts APart (owned from now on) at Idx, clamped to 0 .. Count.
  void InsertPart(int Idx, std::unique_ptr<TMsgMakerPart> APart);

protected:
  // Whether this multipart keeps the original-message settings (the root does).
  bool KeepsOriginalSettings() { return Parent == nullptr; }

  std::vector<std::unique_ptr<TMsgMakerPart>> fSubParts;
  std::string fSubType = "mixed";
  std::string fBoundary;
  bool fIncludeOriginal = false;
  bool fIncludeOriginalHdr = false;
  bool fSkipOrgAtt = false;
  std::u16string fOrignialAttMask;
};

// A part without children.
class TMsgMakerSimplePart : public TMsgMakerPart {
public:
  TMsgMakerSimplePart() = default;
};

// A part made from an attachment object.
class TMsgMakerSinglePart : public TMsgMakerSimplePart {
public:
  TMsgMakerSinglePart(TAttach *AData, bool OwnData);
  ~TMsgMakerSinglePart() override;
  // The attachment's MIME header (no default charset), CR LF at its end.
  std::string MIMEHeader() override;
  // The attachment in its transfer encoding with a final line break.
  void SaveToStream(TStream &AStream) override;
  TAttach *Data() const { return fData; }

protected:
  TAttach *fData = nullptr;
  bool fOwnData = false;
};

// A part made from a URL or a file name, sent as base64.
class TMsgMakerURLPart : public TMsgMakerSimplePart {
public:
  explicit TMsgMakerURLPart(const std::u16string &AURL);
  ~TMsgMakerURLPart() override;
  std::string MIMEHeader() override;
  void SaveToStream(TStream &AStream) override;
  const std::u16string &URI() const { return fURI; }

protected:
  // The container, made from the text on first use.
  TMsgMakerURLContainer *URL();

  std::u16string fURI;
  std::string fHeader;
  bool fHeaderMade = false;
  std::unique_ptr<TMsgMakerURLContainer> fURL;
};

// A text part.
class TMsgMakerTextPart : public TMsgMakerPart {
public:
  explicit TMsgMakerTextPart(const std::u16string &AText);
  ~TMsgMakerTextPart() override;

  // Its own charset, else the parent's.
  std::string GetCharset() override;
  // Keeps a name whose table is not the empty one; also gives it to the
  // parent when the parent has none.
  void SetCharset(const std::string &V) override;
  int GetCount() override { return 0; }
  TMsgMakerPart *GetPart(int Idx) override;
  void AddPart(std::unique_ptr<TMsgMakerPart> APart) override;
  std::string MIMEHeader() override;
  void SaveToStream(TStream &AStream) override;

  // The text as UTF-16; setting it clears the lines and the analysis.
  std::u16string GetText();
  void SetText(const std::u16string &V);
  // The text as encoded 8-bit bytes (in the part's charset); setting it
  // clears the lines and the analysis.
  std::string GetEncodedText();
  void SetEncodedText(const std::string &V);
  // The lines of the text, split on first use.
  int LineCount();
  std::u16string Line(int Idx);
  std::string GetContentType() { return fContentType; }
  void SetContentType(const std::string &V) { fContentType = V; }

  std::u16string Text() { return GetText(); }
  std::string EncodedText() { return GetEncodedText(); }
  std::string ContentType() { return fContentType; }
  // The transfer encoding chosen by the analysis: the name hash of 7BIT,
  // QUOTED-PRINTABLE, BASE64 or 8BIT; 0 while unset.
  std::uint32_t Encoding() const { return fEncoding; }

protected:
  // The character table of the current charset (the empty table when it has none).
  TAbstractXLAT *XTable();
  // The text encoded in the current charset, else in its best charset.
  void EncodeText();
  // Encodes the text and chooses the transfer encoding, once.
  void Analyse();

  std::u16string fTextW;     // the text, unless fEncoded
  std::string fEncodedBytes;  // the encoded bytes, when fEncoded or after EncodeText
  std::string fEncodedCharset;  // the charset of fEncodedBytes
  std::string fCharset;
  bool fEncoded = false;
  std::unique_ptr<TStringList> fLines;
  bool fLinesModified = false;
  TAbstractXLAT *fXTable = nullptr;
  std::string fXTableCharset;  // the charset fXTable was looked up for
  bool fBytesReady = false;    // fEncodedBytes holds the encoded text
  bool fAnalysed = false;
  bool fNeedCharset = false;
  std::uint32_t fEncoding = 0;
  std::string fContentType;
};

// ---- The root: a whole message

class TMessageMaker : public TMsgMakerMultiPart {
public:
  explicit TMessageMaker(TUser *AUser);
  // CreateWithSource: the maker owns the source from then on.
  TMessageMaker(TUser *AUser, std::unique_ptr<TMessageMakerSource> ASource);
  ~TMessageMaker() override;

  TUser *GetUser() override;
  void SetUser(TUser *V) override;
  // Its own charset, else the account's default, else the empty table's.
  std::string GetCharset() override;
  // Accepts only names the charset registry knows.
  void SetCharset(const std::string &V) override;
  std::u16string GetHeader(const std::string &AHeader) override;
  void SetHeader(const std::string &AHeader, const std::u16string &V) override;
  TMessageMakerSource *GetSource() override;
  void SetSource(std::unique_ptr<TMessageMakerSource> V) override;
  TMsgContent *GetContent() override;
  TDataContainer *GetOptions() override;
  // The charset set on the maker itself; empty when none.
  const std::string &OwnCharset() const { return fCharset; }
  void ExportHeadersToTemplate(IAccountTemplate &ATemplate) override;
  void AddAttachment(std::unique_ptr<TMsgMakerPart> APart) override;
  // The root header, in the fixed order.
  std::string MIMEHeader() override;
  // The whole message (signed or encrypted when the options ask for it).
  void SaveToStream(TStream &AStream) override;
  // Runs PrepareContent and AddOriginalParts, then lists the root's parts.
  void GetPartList(std::vector<TMsgMakerPart *> &L) override;

  // "MIME-Version" is written before these lines by MIMEHeader.
  virtual std::string ContentHeader();
  virtual TDateTime MessageDate();
  // The original-message parts of the settings (header, message, files).
  virtual void AddOriginalParts();
  // The template of the template-driven makers; this maker has none (empty,
  // and setting it changes nothing).
  virtual std::u16string GetTemplate();
  virtual void SetTemplate(const std::u16string &V);
  // The delay text (option 290).
  virtual std::u16string GetDelay();
  virtual void SetDelay(const std::u16string &V);
  // Made for the account on first need; MIMEHeader forgets it first, so each
  // written header has a new one.
  virtual std::string GetMessageID();
  virtual void SetMessageID(const std::string &V);
  // From, Reply-to and Organization from the account (once).
  virtual void PrepareContent();

  // The message in the named file (truncated first), or in a new temporary
  // file when the name is blank; answers the name.
  std::u16string SaveToFileW(const std::u16string &AFileW);

  std::u16string Template() { return GetTemplate(); }
  std::u16string Delay() { return GetDelay(); }
  std::string MessageID() { return GetMessageID(); }
  // The header list: sorted, case-insensitive names, each object a
  // TDataContainer (values of mmhdr) owned by the maker.
  TAnsiStringList &HeaderList() { return fHeader; }

  TMsgMakerSMIMEEvent OnSMIMEEncode;
  // How long SaveToStream on a worker waits for the main thread's S/MIME task.
  std::uint32_t SMIMETaskTimeoutMs = kMsgMakerTaskTimeoutMs;

protected:
  // The header line of a record, CR LF at its end; empty when not written.
  std::string HeaderLine(TDataContainer &Rec);
  // The message itself: root header, empty line, body.
  void WriteMessage(TStream &AStream);
  // S/MIME processing of the written message In into Out. From a worker the
  // task goes to the main thread and is waited for at most SMIMETaskTimeoutMs;
  // false when it failed, timed out or the main window went away.
  bool ProcessSMIME(TStream &In, TStream &Out, bool Sign, bool Encrypt);
  void FreeHeaders();

  TUser *fUser = nullptr;
  std::string fCharset;
  TMsgContent *fContent = nullptr;  // borrowed from the source
  TAnsiStringList fHeader;
  std::unique_ptr<TMessageMakerSource> fSource;
  std::unique_ptr<TDataContainer> fOptions;
  bool fContentPrepared = false;
  bool fOriginalPartsAdded = false;
  std::string fMessageID;
};

// ---- Sources of the original message

class TMessageMakerSource : public TObject {
public:
  TMessageMakerSource() = default;
  ~TMessageMakerSource() override;
  TMessageMakerSource(const TMessageMakerSource &) = delete;
  TMessageMakerSource &operator=(const TMessageMakerSource &) = delete;

  // Whether the loaded original is freed with the source.
  virtual bool OwnsContent() { return true; }
  // The loaded original, loaded on first use; nullptr when none.
  virtual TMsgContent *GetContent();
  // A newly loaded original (owned by the source when OwnsContent); nullptr when none.
  virtual TMsgContent *CreateContent() = 0;
  // Appends the raw original to S.
  virtual void SaveContentToStream(TStream &S) = 0;
  // The raw original in a temporary buffered file, written once and
  // rewound; the source keeps it.
  virtual TStream *GetLeasedStream();
  // Does nothing here.
  virtual void SavePartsToStream(TStream &S, TMessagePartSaver *Saver);
  virtual TUser *GetUser() = 0;
  virtual TMailFolder *GetFolder() = 0;

protected:
  // Frees the loaded original (when owned) and the leased stream.
  void FreeContent();

  std::unique_ptr<TStream> fLeasedStream;
  TMsgContent *Content = nullptr;
  bool fContentLoaded = false;
  bool fContentOwned = false;
};

// The message at an index of a folder's base.
class TMsgMakerFolderSource : public TMessageMakerSource {
public:
  TMsgMakerFolderSource(TMailFolder *AFolder, std::int32_t AMessageIndex);
  TMsgContent *CreateContent() override;
  void SaveContentToStream(TStream &S) override;
  TUser *GetUser() override;
  TMailFolder *GetFolder() override;
  std::int32_t MessageIndex() const { return fMessageIndex; }

protected:
  TMailFolder *fFolder = nullptr;
  std::int32_t fMessageIndex = -1;
};

// The message of a message record (the record is held until the source is freed).
class TMsgMakerMessageSource : public TMsgMakerFolderSource {
public:
  explicit TMsgMakerMessageSource(TMailMessage *AMsg);
  ~TMsgMakerMessageSource() override;
  TMailMessage *Msg = nullptr;
};

// A message file; deleted with the source when DeleteAfter.
class TMsgMakerFileSource : public TMessageMakerSource {
public:
  TMsgMakerFileSource(const std::u16string &AFileNameW, bool ADeleteAfter, TUser *AUser);
  ~TMsgMakerFileSource() override;
  TMsgContent *CreateContent() override;
  void SaveContentToStream(TStream &S) override;
  TUser *GetUser() override { return fUser; }
  // The account's Inbox.
  TMailFolder *GetFolder() override;
  const std::u16string &FileNameW() const { return fNameW; }

protected:
  std::u16string fNameW;
  bool fDeleteAfter = false;
  TUser *fUser = nullptr;
};

// A message in a stream (not owned), read from position 0.
class TMsgMakerStreamSource : public TMessageMakerSource {
public:
  TMsgMakerStreamSource(TStream *AStream, TUser *AUser);
  TMsgContent *CreateContent() override;
  void SaveContentToStream(TStream &S) override;
  TUser *GetUser() override { return fUser; }
  // The account's Inbox.
  TMailFolder *GetFolder() override;

protected:
  TStream *fStream = nullptr;
  TUser *fUser = nullptr;
};

// No original: an empty content with the account and the folder.
class TMsgMakerEmptySource : public TMessageMakerSource {
public:
  TMsgMakerEmptySource(TUser *AUser, TMailFolder *AFolder);
  TMsgContent *CreateContent() override;
  // Writes nothing.
  void SaveContentToStream(TStream &S) override;
  // An empty memory stream.
  TStream *GetLeasedStream() override;
  TUser *GetUser() override { return fUser; }
  // The folder, else the account's Outbox.
  TMailFolder *GetFolder() override;

protected:
  TUser *fUser = nullptr;
  TMailFolder *fFolder = nullptr;
};

// ---- S/MIME tasks

// A security task over two streams; the events are manual-reset and are
// closed with the task.
class TCryptoSmallTask : public TSmallTask {
public:
  TCryptoSmallTask(TUser *AUser, bool AEncrypt, bool ASign, TStream *AOutStream, TStream *AInStream);
  const char *ClassName() const override { return "TCryptoSmallTask"; }

  TUser *User = nullptr;
  std::unique_ptr<TPellamEvent> ErrorEvent;
  std::unique_ptr<TPellamEvent> OKEvent;
  TStream *InStream = nullptr;
  TStream *OutStream = nullptr;
  bool OK = false;
  bool Sign = false;
  bool Encrypt = false;
};

// Signs and/or encrypts InStream into OutStream through the S/MIME back end.
class TSMIME_Cryptor : public TCryptoSmallTask {
public:
  using TCryptoSmallTask::TCryptoSmallTask;
  const char *ClassName() const override { return "TSMIME_Cryptor"; }
  // Clears OK; success sets OK and the OK event, failure or an exception the error event.
  void MainAction() override;
};
