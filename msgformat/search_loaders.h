#pragma once
// The search loaders: streaming parsers that keep no lines but collect what
// filters and search look at, written as UTF-16 text by SaveSearchTextW.
//  - TXRFCSearchHeaderLoader: the decoded header text; it stops reading after
//    the message header.
//  - TXRFCSearchTextLoader: the header text of all parts and the text of
//    every text part, HTML also turned into plain text.
//  - TXRFCSearchAttachNameLoader: the file names of the parts.
// A caller creates one over a stream (TXRFCParser::CreateFromStream), sets
// DefaultCharset before or after, calls SaveSearchTextW and may take over the
// header text with TakeHeaders.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/enum_set.h"
#include "msgformat/xrfc_parser.h"

enum TXRFCSearchSaveOption : unsigned { ssoHeaders, ssoText, ssoALL, ssoAttachmentNames };
using TXRFCSearchSaveOptions = TEnumSet<TXRFCSearchSaveOption, std::uint8_t>;

// One header of TXRFCHeaders: its name hash, its raw text until compiled,
// and the place of its decoded line in the compiled text.
struct TXRFCHeaderRecord {
  std::uint32_t ID = 0;
  std::string Text;
  std::int32_t Pos = 0;
  std::int32_t Len = 0;
};

// The header text of the search loaders: headers are kept raw and decoded
// (encoded words, the address fields as addresses) on first use into one
// UTF-8 text, one line ending in CR LF per header.
class TXRFCHeaders : public TObject {
public:
  TXRFCHeaders();
  // Keeps the header; once compiled, decodes it at once.
  void Add(std::uint32_t Hash, const std::string &Value);
  // The decoded text (UTF-8), compiled on first use.
  const std::string &Text();
  int Count() const { return static_cast<int>(fItems.size()); }
  const TXRFCHeaderRecord &Item(int I) const { return fItems[static_cast<std::size_t>(I)]; }

  // The converter index used for 8-bit text outside encoded words (0: none).
  std::function<std::uint32_t()> OnGetCharset;

  // At most this many headers are kept; later ones are dropped.
  static constexpr int kMaxHeaders = 100000;

private:
  void Compile(TXRFCHeaderRecord &R);

  std::vector<TXRFCHeaderRecord> fItems;
  bool fCompiled = false;
  std::string fText;
};

// True for the headers whose values are decoded as address lists.
bool IsXRFCAddressHeader(std::uint32_t Hash);

class TXRFCSearchLoader : public TXRFCParser {
public:
  // Writes the collected text chosen by Options as UTF-16 (little-endian).
  virtual void SaveSearchTextW(TStream &OutStream, TXRFCSearchSaveOptions Options) = 0;
  // The converter index forced on the message's text (0: the declared charsets).
  std::uint32_t DefaultCharset = 0;
};

class TXRFCSearchHeaderLoader : public TXRFCSearchLoader {
public:
  TXRFCSearchHeaderLoader();
  ~TXRFCSearchHeaderLoader() override;
  void SaveSearchTextW(TStream &OutStream, TXRFCSearchSaveOptions Options) override;
  TXRFCHeaders *Headers() const { return fHeaders.get(); }
  // Hands the header text to the caller; the loader then has none.
  std::unique_ptr<TXRFCHeaders> TakeHeaders() { return std::move(fHeaders); }

protected:
  void ParseStream(TStream &AStream) override;
  void AddLine(std::string_view Line, std::int64_t Pos, TXRFCRecordType AType) override;
  void GotHeader(std::uint32_t Hash, const std::string &Header) override;
  // Ends the parse: only the message header is wanted.
  void PartHeaderEnd(TXRFCPart *Part) override;
  void SaveHeadersW(TStream &OutStream);

  std::unique_ptr<TXRFCHeaders> fHeaders;
};

class TXRFCSearchTextLoader : public TXRFCSearchHeaderLoader {
public:
  void SaveSearchTextW(TStream &OutStream, TXRFCSearchSaveOptions Options) override;

protected:
  void AddLine(std::string_view Line, std::int64_t Pos, TXRFCRecordType AType) override;
  void PartHeaderEnd(TXRFCPart *Part) override;

private:
  void SavePartsW(TXRFCPart &Part, TStream &OutStream, int Depth);
};

class TXRFCSearchAttachNameLoader : public TXRFCSearchLoader {
public:
  void SaveSearchTextW(TStream &OutStream, TXRFCSearchSaveOptions Options) override;
  // The names collected, separated by CR LF.
  const std::u16string &FilesW() const { return fFilesW; }

protected:
  void AddLine(std::string_view, std::int64_t, TXRFCRecordType) override {}
  void PartHeaderEnd(TXRFCPart *Part) override;

private:
  std::u16string fFilesW;
};
