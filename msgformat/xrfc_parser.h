#pragma once
// TXRFCParser reads a stored message once, line by line, and records every
// line with its file position and kind (header, body, boundary, preamble ...)
// while it builds a light tree of MIME parts from the Content-Type headers
// and the boundaries it meets. It keeps lines, not parsed values: the source
// view colours lines by kind with it, and the search loaders (search_loaders.h)
// collect header text, body text and attachment names on top of it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "foundation/streams.h"

class TAbstractXLAT;
class TXRFCPart;
class TXRFCTextFilter;

enum TXRFCRecordType {
  rftHeader,
  rftBody,
  rftPreamble,
  rftPostAmble,
  rftEvenBoundary,
  rftOddBoundary,
  rftRefHeader,  // References, Message-ID and In-Reply-To with their continuations
  rftPartHeader,
};

// One line: where its first byte lies, its kind and its text without the line break.
struct TXRFCRecord {
  std::int64_t Position = 0;
  TXRFCRecordType RType = rftBody;
  std::string Text;
};

// Limits that keep a hostile message from costing more than its own size.
constexpr int kXRFCMaxOpenBoundaries = 64;       // deeper multiparts are leaves
constexpr int kXRFCMaxParts = 100000;            // later boundaries are text
constexpr std::size_t kXRFCMaxHeaderText = 65536;  // a longer header is cut
constexpr std::size_t kXRFCMaxContent = 64u << 20;  // bytes kept of one part's content or file

// ---- Part contents

// The collected content of a text part. The raw bytes are turned into text
// with the part's converter, or with the one OnGetCharset names.
class TXRFCPartContent : public TObject {
public:
  ~TXRFCPartContent() override;

  // The content bytes (decoded from the transfer encoding).
  virtual std::string RawText();
  // The converter of the content: the registry's converter of the index that
  // OnGetCharset gives, when it gives one (not 0), else the part's; for a
  // part that names no charset, UTF-8 when its bytes are valid UTF-8.
  virtual TAbstractXLAT *PartCharset();
  virtual void SetPart(TXRFCPart *APart);
  virtual void AddLine(std::string_view Line);
  // A stream on the raw content from its start, or nullptr; CloseStream
  // after use.
  virtual TStream *OpenStream();
  virtual void CloseStream();
  // WideText and CR LF as UTF-16 (little-endian) into OutStream.
  virtual void SaveTextW(TStream &OutStream);
  // RawText in the 8-bit form of the converter's Windows code page.
  virtual std::string Text();
  // RawText as UTF-16; widened byte by byte without a converter.
  virtual std::u16string WideText();
  virtual std::string UTF8Text();

  TAbstractXLAT *_Charset = nullptr;
  TXRFCPart *fPart = nullptr;
  std::function<std::uint32_t()> OnGetCharset;
  bool fUndeclared = false;  // the part names no charset: _Charset is taken from the bytes
};

// The lines kept in a memory stream, each followed by CR LF (at most
// kXRFCMaxContent bytes).
class TXRFCMStreamContent : public TXRFCPartContent {
public:
  void AddLine(std::string_view Line) override;
  TStream *OpenStream() override;
  std::string RawText() override { return fStream.DataString(); }

protected:
  // Appends bytes unless the content is full.
  void Append(std::string_view Bytes);
  TMemoryStream fStream;
};

// Each line decoded from quoted-printable as it comes.
class TXRFCQPContent : public TXRFCMStreamContent {
public:
  void AddLine(std::string_view Line) override;
};

// The lines kept as they are and converted once, when the content is first asked for.
class TXRFCCodedOut : public TXRFCMStreamContent {
public:
  std::string RawText() override;
  TStream *OpenStream() override;
  // Replaces the kept lines by their decoded form.
  virtual void ConvertStream() = 0;

protected:
  void EnsureConverted();
  bool fConverted = false;
};

class TXRFCBase64Content : public TXRFCCodedOut {
public:
  void ConvertStream() override;
};

// The content is the file the part's XFile names; lines are not kept. The
// file is read on each request (at most kXRFCMaxContent bytes); a file that
// cannot be opened gives empty content.
class TXRFCXFileContent : public TXRFCPartContent {
public:
  void AddLine(std::string_view) override {}
  std::string RawText() override;
  TStream *OpenStream() override;
  void CloseStream() override;

private:
  std::unique_ptr<TStream> fFile;
};

// ---- Parts

// One MIME part of the light tree. The Content-Type values sit in the
// container under the identifiers of the message part model: 8 type and
// 9 subtype (upper case), 18 charset (upper case), 19 boundary, 21 name or
// file name, 60 protocol (61, 62 its halves) and the others of the table in
// the source.
class TXRFCPart : public TDataContainer {
public:
  explicit TXRFCPart(TXRFCPart *AParent = nullptr);
  ~TXRFCPart() override;
  const char *ClassName() const override { return "TXRFCPart"; }

  // Appends P (taken over) and makes this part its parent.
  void AddPart(TXRFCPart *P);
  int PartCount() const { return static_cast<int>(fSubParts.size()); }
  TXRFCPart *SubPart(int I) const { return fSubParts[static_cast<std::size_t>(I)].get(); }
  TXRFCPart *Parent() const { return fParent; }
  // Reads the header line "Content-Type: type/subtype; name=value ...".
  void SetContentType(std::string_view Header);
  // Makes Content for a text part: from the file XFile when set, else by the
  // transfer encoding (quoted-printable, base64, anything else kept as it is).
  void CreateContent();

  std::vector<std::unique_ptr<TXRFCPart>> fSubParts;
  TXRFCPart *fParent = nullptr;
  std::string fOrgContentType;
  std::uint32_t ContentTypeID = 0;
  std::uint32_t ContentSubTypeID = 0;
  std::uint32_t fCharsetID = 0;
  std::uint32_t EncodingID = 0;
  std::int64_t DataEnd = 0;
  bool IsOpen = false;       // its first boundary has been met
  bool IsClosed = false;     // its closing boundary has been met
  bool IsMultiPart = false;  // a multipart with a boundary of its own
  bool HasContentType = false;
  std::unique_ptr<TXRFCPartContent> Content;
  std::u16string XFile;  // the part's external file, only inside the attachment folder
  const TXRFCTextFilter *Filter = nullptr;
};

// ---- Text filters

// Decides which parts give search text and how it is written.
class TXRFCTextFilter {
public:
  virtual ~TXRFCTextFilter() = default;
  virtual bool IsTextPart(const TXRFCPart &Part) const = 0;
  // The part's text as UTF-16 into OutStream.
  virtual void SavePartW(TXRFCPart &Part, TStream &OutStream) const = 0;
  virtual int Weight() const = 0;
};

// Parts without a Content-Type or of type TEXT: their text.
class TXRFCPlainTextFilter : public TXRFCTextFilter {
public:
  bool IsTextPart(const TXRFCPart &Part) const override;
  void SavePartW(TXRFCPart &Part, TStream &OutStream) const override;
  int Weight() const override { return 0; }
};

// Parts of subtype HTML or X-HTML: the source as text, then its plain text.
class TXRFCHtmlTextFilter : public TXRFCTextFilter {
public:
  bool IsTextPart(const TXRFCPart &Part) const override;
  void SavePartW(TXRFCPart &Part, TStream &OutStream) const override;
  int Weight() const override { return 10; }
};

// Writes W to Out as UTF-16LE, the form of the text the filters write.
void WriteXRFCWideText(TStream &Out, std::u16string_view W);

// The registered filters, heaviest first; the HTML and the plain filter are
// there from the start. A new filter goes before the first one of lower or
// equal weight. Filters are not owned and must live until the end.
void RegisterXRFCTextFilter(const TXRFCTextFilter *Filter);
const std::vector<const TXRFCTextFilter *> &XRFCTextFilters();

// ---- Store files

// How a file of the message store is opened for reading: the configuration
// puts its cipher stream over the file; until it does, the file is read as
// it is.
struct TXRFCServices {
  std::function<std::unique_ptr<TStream>(std::unique_ptr<TStream> &&)> WrapStoreStream;
};
TXRFCServices &XRFCServices();

// ---- The parser

class TXRFCParser : public TObject {
public:
  TXRFCParser();
  ~TXRFCParser() override;
  TXRFCParser(const TXRFCParser &) = delete;
  TXRFCParser &operator=(const TXRFCParser &) = delete;

  // A parser of type T over S from its position (nullptr S: nothing parsed).
  template <class T = TXRFCParser> static std::unique_ptr<T> CreateFromStream(TStream *S, std::u16string AttachDir = {});
  // A parser of type T over the file, read through the store's cipher stream
  // when Wrapped; nullptr when the file cannot be opened.
  template <class T = TXRFCParser>
  static std::unique_ptr<T> CreateFromFileW(const std::u16string &FileName, bool Wrapped, std::u16string AttachDir = {});

  // Parses S from its position; false when the parse was aborted (no reader).
  bool Parse(TStream &S);
  // Drops the lines and the part tree.
  void ClearLines();

  int LineCount() const { return static_cast<int>(Lines.size()); }
  TXRFCPart *Root() const { return Parts.get(); }

  std::vector<TXRFCRecord> Lines;
  TXRFCPart *CurPart = nullptr;
  std::unique_ptr<TXRFCPart> Parts;
  // The account's attachment folder: an X-Content-File field is honoured only
  // for a file inside it (the program's own external attachments). Empty:
  // never, so that a received header never makes the program read a file.
  std::u16string AttachDir;

protected:
  // Reads AStream line by line; raises EAbort when no reader can be made.
  virtual void ParseStream(TStream &AStream);
  // Keeps the line (the loaders keep none).
  virtual void AddLine(std::string_view Line, std::int64_t Pos, TXRFCRecordType AType);
  // A header (its name hash and its whole unfolded text) is complete.
  virtual void GotHeader(std::uint32_t Hash, const std::string &Header);
  // The header of Part ended with an empty line.
  virtual void PartHeaderEnd(TXRFCPart *Part);
  // The data of Part ended at a boundary.
  virtual void PartDataEnd(TXRFCPart *Part);

private:
  struct TOpenBoundary {
    std::string Boundary;
    TXRFCPart *Part;
  };
  void FinishHeader();
  bool HandleBoundary(const std::string &Line, std::int64_t Pos);
  std::u16string AcceptedXFile(std::string_view Value) const;

  // Parse state.
  bool fInHeader = true;
  bool fHaveHeader = false;
  std::string fHeader;
  std::uint32_t fHeaderHash = 0;
  TXRFCRecordType fHeaderKind = rftHeader;  // kind of header lines of the current header
  TXRFCRecordType fPartHeaderKind = rftHeader;  // kind of new header lines
  std::vector<TOpenBoundary> fOpen;
  int fPartCount = 1;
};

// The path of FileName when it names an existing regular file inside Folder
// (after resolving links and ".."); empty otherwise.
std::u16string ResolveInsideFolder(const std::u16string &FileName, const std::u16string &Folder);

template <class T> std::unique_ptr<T> TXRFCParser::CreateFromStream(TStream *S, std::u16string AttachDir) {
  auto p = std::make_unique<T>();
  p->AttachDir = std::move(AttachDir);
  if (S) p->Parse(*S);
  return p;
}

std::unique_ptr<TStream> OpenXRFCFile(const std::u16string &FileName, bool Wrapped);

template <class T>
std::unique_ptr<T> TXRFCParser::CreateFromFileW(const std::u16string &FileName, bool Wrapped, std::u16string AttachDir) {
  auto s = OpenXRFCFile(FileName, Wrapped);
  if (!s) return nullptr;
  return CreateFromStream<T>(s.get(), std::move(AttachDir));
}
