#pragma once
// The template processor: expands a template text, in which macros written
// with a leading "%" are replaced by values, and keeps in its numbered values
// everything a template reads (addresses, dates and texts of the account and
// of the original message) and sets for its caller (headers, options, files to
// attach). Callers fill values, call Parse once and read values back.
//
// Macros are dispatched through a TMacroTable (user-defined macros of htable
// first); the built-in table is filled by the macro subsystem, tests give their
// own. A processor is used by one thread at a time; the only shared state is
// the bounded cache of quoted texts.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/data_container.h"

class TMsgContent;
class TTemplateProcessor;
class TTemplateRichTextExtender;

// ---- Numbered values (the contract with the callers)
enum : std::int32_t {
  tvQuotePrefix = 200,
  tvFrom = 215, tvReplyTo = 216, tvReturnPath = 217, tvTo = 218, tvCC = 219, tvBCC = 220, tvOrganization = 221,
  tvSubjectNoPrefix = 222, tvSubject = 223, tvComments = 224,
  tvOrigTo = 225, tvOrigFrom = 226, tvOrigReplyTo = 227, tvOrigCC = 228, tvOrigBCC = 229, tvOrigSubject = 230,
  tvOrigComments = 231,
  tvMessageID = 234, tvOrigMessageID = 235, tvOrigDate = 236, tvOrigReceived = 237, tvOrigReturnPath = 238,
  tvOrigOrganization = 239, tvOrigText = 241, tvOrigHeaders = 243, tvAttachments = 244, tvOrigAttachments = 245,
  tvOrigCharset = 247, tvQuoteStyle = 249, tvRegExpPattern = 251, tvRegExpSubject = 252, tvHeaderCount = 253,
  tvOrigHeaderCount = 255, tvVarCount = 256, tvQuoteEmptyLines = 264, tvReferences = 265, tvOrigReferences = 266,
  tvUseHtmlPart = 268, tvCanShowHtml = 270, tvOrigTextSet = 282, tvOrigHtml = 283, tvOrigHtmlCharset = 284,
  tvMemo = 286, tvOrigBaseIndex = 287, tvQuoteSignature = 289, tvTags = 300, tvOrigTags = 301,
  tvAppendSignature = 423, tvSignature = 424, tvSignatureIsHtml = 425,
  tvHeaderName = 400000, tvHeaderValue = 500000, tvOrigHeaderName = 1400000, tvOrigHeaderValue = 1500000,
  tvVarName = 2400000, tvVarValue = 2500000,
};

// The parameters of one macro call. Every entry carries a state mark: "?"
// for a parameter not expanded yet, a blank for one that has been.
class TMacroParams {
public:
  explicit TMacroParams(TTemplateProcessor *AProcessor) : Processor(AProcessor) {}
  virtual ~TMacroParams() = default;
  // Adds (inserts) S as a parameter not expanded yet; answers its index.
  int Add(const std::u16string &S);
  void Insert(int Idx, const std::u16string &S);
  // Replaces the parameter by S, taken as expanded already; nothing outside the list.
  void Set(int Idx, const std::u16string &S);
  // The parameter expanded (once, when first read); empty outside the list.
  std::u16string Get(int Idx);
  // The parameter as written, not expanded; empty outside the list.
  std::u16string GetEncoded(int Idx) const;
  int Count() const { return static_cast<int>(fItems.size()); }
  void Clear() { fItems.clear(); }

  TTemplateProcessor *Processor;

private:
  std::vector<std::u16string> fItems;
};

// One macro of a table: what it yields. KeepsMarkup exempts its value from
// the HTML conversion (a macro that includes HTML text).
struct TMacroEntry {
  std::function<std::u16string(TTemplateProcessor &P, const std::u16string &AMacro, TMacroParams &Params)> Handler;
  bool KeepsMarkup = false;
};

// Macros by the identifier of their upper-cased name.
class TMacroTable {
public:
  void Add(const std::u16string &Name, TMacroEntry Entry);
  const TMacroEntry *Find(std::uint32_t MacroID) const;
  // The handler of names that no entry has (macros known by the pattern of
  // their names); it receives the name as written.
  void SetFallback(TMacroEntry Entry) { fFallback = std::move(Entry); }
  const TMacroEntry &Fallback() const { return fFallback; }

private:
  std::unordered_map<std::uint32_t, TMacroEntry> fEntries;
  TMacroEntry fFallback;
};
// The built-in macros (builtin_macros.h), filled on first use.
TMacroTable &BuiltInMacros();

// The identifier of a macro name: the CRC-32 of its upper-cased form.
std::uint32_t MacroNameID(const std::u16string &Name);

// ---- The address book as the template macros see it

// An address-book entry: its attributes by the numbers of the address macros
// and its numbered e-mail addresses.
class ITemplateAddressEntry {
public:
  virtual ~ITemplateAddressEntry() = default;
  virtual std::u16string GetIdxAttr(int Attribute) = 0;
  virtual std::u16string GetIdxEmail(int N) = 0;
};

class ITemplateAddressBook {
public:
  virtual ~ITemplateAddressBook() = default;
  // The entry of an address in all books, or nullptr.
  virtual ITemplateAddressEntry *FindAddress(const std::u16string &Address) = 0;
  // Replaces address-book handles in the list by full addresses; true when any was replaced.
  virtual bool ExpandAddressHandles(TObject *Account, std::u16string &Addresses) = 0;
};
// The book the processors use; one that knows no address until the address
// book registers its own (SetTemplateAddressBook, nullptr restores it).
ITemplateAddressBook &TemplateAddressBook();
void SetTemplateAddressBook(ITemplateAddressBook *Book);

// Whose template this is: the user's own (account, folder, quick, filter and
// print texts, the command line) or one received from others (a form).
// Restricted templates read no file.
enum TTemplateTrust { ttOwn, ttRestricted };

class TTemplateProcessor : public TDataContainer {
public:
  // Macros of Table (the built-in table when nullptr).
  explicit TTemplateProcessor(TTemplateTrust ATrust = ttOwn, const TMacroTable *Table = nullptr);
  ~TTemplateProcessor() override;
  const char *ClassName() const override { return "TTemplateProcessor"; }

  // Expands S. Re-entrant: macros call it again for parameters and included
  // texts; past kMaxParseDepth nested calls it yields kNestingError.
  virtual std::u16string Parse(const std::u16string &S);
  // The value of one macro: htable, then the macro table; unknown macros
  // are empty. In HTML mode the outermost call's values become HTML.
  virtual std::u16string ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID, TMacroParams &Params);
  virtual std::unique_ptr<TMacroParams> NewParamList();
  // The text quoted with GetQuoteStart (values 264, 289), through the cache.
  virtual std::u16string QuoteText(const std::u16string &S);
  // The quote prefix of the quotation style (value 249), stored as value 200.
  virtual std::u16string GetQuoteStart();
  virtual bool CantModifyHeader(const std::u16string &AHeader);
  virtual void HeaderModified(const std::u16string &AHeader);
  virtual std::u16string GetMsgMemo();
  // Part PartNo (0 address, 1 full name, 2 first, 3 last name) of the first
  // address of value Idx after its SubPartNo-th comma.
  virtual std::u16string GetAddrSplitPart(std::int32_t Idx, int PartNo, int SubPartNo);
  // A random non-empty line of the text file ASource ("#" lines refer to further files).
  virtual std::u16string GetCookie(const std::u16string &ASource, const std::string &ACharset);
  // The folder that relative file names are taken from.
  virtual std::u16string GetDefaultFileDir();
  // Value 241 without CR, cached.
  virtual std::u16string GetBodyTextLF();
  // Copies the message's data into the values of the original (IsOriginal)
  // or of the message being built.
  virtual void AssignMsg(TMsgContent *AMsg, bool IsOriginal);
  // The value's slot of a header (-1 when absent); Old: of the original.
  std::int32_t FindHeader(const std::u16string &AHeader, bool Old);
  virtual bool SetHeader(const std::u16string &AHeader, const std::u16string &Value, bool DoAdd);
  // The index of a template variable (case-insensitive); -1, or with
  // AutoCreate a new empty one, when absent.
  std::int32_t GetVarIndex(const std::u16string &AName, bool AutoCreate);
  virtual bool ExpandAddrHandles(std::u16string &Addrs);
  virtual void SetSubject(const std::u16string &ASubj, bool IsOld);
  // Code page of 8-bit files (0: the ANSI code page).
  virtual int GetCodePage() { return 0; }

  bool IsHtml() const { return fIsHtml; }
  int MacroStep() const { return fMacroStep; }
  TTemplateTrust Trust() const { return fTrust; }
  bool IsRestricted() const { return fTrust == ttRestricted; }

  static constexpr int kMaxParseDepth = 64;
  static const char16_t kNestingError[];

  std::vector<std::u16string> FilesToAttachW;
  struct TAttachmentName {
    std::u16string Name;
    std::int64_t Size = 0;
  };
  std::vector<TAttachmentName> AttachmentsW;
  std::u16string BodyTextLF;
  ITemplateAddressEntry *LastAddrItem = nullptr;
  std::vector<std::unique_ptr<TDataContainer>> fParams;  // argument sets of included quick templates
  TMsgContent *CMsg = nullptr;
  bool HasOriginal = false;
  // Optional user-defined macros: identifier to value number, looked up first.
  const std::unordered_map<std::uint32_t, std::int32_t> *htable = nullptr;
  ITemplateAddressBook *AddressBook;
  // The rich-text extension of an HTML editor, owned; nullptr for plain text.
  std::unique_ptr<TTemplateRichTextExtender> fRTExtender;

protected:
  bool fIsHtml = false;
  int fMacroStep = 0;

private:
  std::u16string ParseBody(const std::u16string &S);
  TTemplateTrust fTrust;
  const TMacroTable *fMacros;
};

// The text as HTML: CR as "<br>", LF dropped, runs of blanks alternating
// with no-break spaces, markup characters and everything from U+007F as
// character references (outside "%!" spans, whose marks are dropped).
std::u16string TextToHtmlValue(const std::u16string &Text);
// Every CR to a blank, the run of tabs, CR, LF and blanks after it removed, trimmed.
std::u16string JoinIntoOneLine(const std::u16string &Text);

// The cache of quoted texts, shared by all processors and bounded by the
// total size of the texts it holds (oldest entries go first).
namespace templates {
constexpr std::size_t kQuoteCacheMaxChars = 4u << 20;
// The cached text of a key (Check: a second hash of the same key), or false.
bool QuoteCacheFind(std::uint32_t Key, std::uint64_t Check, std::u16string &Text);
void QuoteCacheAdd(std::uint32_t Key, std::uint64_t Check, const std::u16string &Text);
std::size_t QuoteCacheChars();
void QuoteCacheClear();
// How many times QuoteText quoted rather than found (for tests of the cache).
std::uint64_t QuoteCacheMisses();
}  // namespace templates
