#pragma once
// The values a submission form starts from besides its own defaults: the
// values file that a "/CARDFILE" command names (XML elements, or a text of
// name=value pairs), and the values store "intval.dat" in the working
// directory, where cross-linked fields keep values between submissions.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBigIniFile;
class TMemoryStream;

// Names and values read from a values file, in file order (a name may repeat).
struct TFormFileValues {
  std::vector<std::u16string> Names, Values;
  void Add(const std::u16string &Name, const std::u16string &Value) {
    Names.push_back(Name);
    Values.push_back(Value);
  }
  // The value of the first entry of that exact name; false when there is none.
  bool Find(const std::u16string &Name, std::u16string &Value) const;
};

// Raised for a values file that is not well-formed XML, declares a document
// type or entities, or passes the size bounds.
struct EFormValuesFile {
  std::string Reason;
};

// The XML reader of values files. The text of an element is reported under
// the element's name, or under name + "&" + n when the element carries a
// positive whole number n as its ROWNUM attribute (so a file written as the
// row form of a table reads back into the table's cells). Document types,
// entity declarations and external entities are refused.
class TXMLValueNotifier {
public:
  // (notifier, tag name, content, context)
  using TXMLContentNotify = std::function<void(TXMLValueNotifier &, const std::u16string &CurTagName,
                                               const std::u16string &Content, std::int32_t Context)>;
  void SetContext(std::int32_t Context) { FContext = Context; }
  // Scans the whole document; raises EFormValuesFile.
  void Scan(const std::string &Xml);

  TXMLContentNotify OnContentNotify;

  // Called by the scanner.
  void StartTag(const std::u16string &Name, const std::string &RowNum);
  void EndTag();
  void Content(const std::u16string &Text);

private:
  void FlushContent();

  std::u16string FCurTagName;
  std::string FAtrRowNum;
  std::int32_t FCurLevel = 0;
  std::int32_t FContext = 0;
  std::u16string fPending;
};

// Reads a values file: ".xml" (any case) by the XML reader, anything else as
// name=value pairs joined by "&" (no unescaping; the text is UTF-8, or
// UTF-16 by its byte-order mark, else the ANSI code page). A missing or
// unreadable file, or one past the bounds, gives no values.
TFormFileValues ReadFormValuesFile(const std::u16string &Path);
// The pairs text as the reader splits it: "=" ends a name, "&" ends a value;
// a pair without "=" takes the name last read.
TFormFileValues ParseFormValuesText(const std::u16string &Text);

// Bounds on what a values file may hold.
inline constexpr std::int64_t kMaxFormValuesFileSize = 8 << 20;
inline constexpr std::size_t kMaxFormValuesEntries = 100000;

// The values store: sections are scopes and keys are names, both as UTF-8.
// It passes the store cipher like every data file; a plain store left by an
// older installation is still read.
class TFormValuesStore {
public:
  TFormValuesStore();
  ~TFormValuesStore();
  // The file: "intval.dat" in the working directory.
  static std::u16string FileName();
  // Empty on any reading error.
  std::u16string Read(const std::u16string &Scope, const std::u16string &Key);
  void Write(const std::u16string &Scope, const std::u16string &Key, const std::u16string &Value);
  // Writes the file when it changed; raises when it cannot.
  void Close();

private:
  std::unique_ptr<TMemoryStream> fSource;
  std::unique_ptr<TBigIniFile> fIni;
  bool fChanged = false;
};
