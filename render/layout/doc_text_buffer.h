#pragma once
// What the document builder keeps for the whole document: the one UTF-16
// buffer that holds all text (text runs address ranges of it through a
// pointer to the buffer, which stays valid when the buffer grows), the list
// of link targets, and the charset chosen for an element's language.

#include <string>
#include <vector>

#include "msgformat/viewer_charsets.h"

namespace render {

class TDocTextBuffer {
public:
  // Extra units a growing buffer takes beyond what it needs.
  static constexpr int kGrowth = 1000000;

  // The buffer the runs read (its size is the capacity).
  const std::u16string *Buffer() const { return &mainpwc; }
  const char16_t *Data() const { return mainpwc.data(); }
  int Used() const { return wcindex; }
  int Capacity() const { return wclen; }
  void Clear() { wcindex = 0; }
  // Makes sure the buffer holds at least Size units.
  void PreResizeBuffers(int Size);
  // The text converted with Table and its character references decoded,
  // appended behind the units in use; its start, and its length in Len.
  int AddWString(const std::string &Text, TXLatTable *Table, int &Len);
  // Appends units as they stand; their start.
  int AddUnits(const std::u16string &Units);
  // A run's range of OldLen units from Beg takes NewLen units: the last run
  // grows or shrinks in place, an earlier one that grows moves to the end
  // (its units copied), an earlier one that shrinks stays.
  void ResizeRun(int &Beg, int OldLen, int NewLen);
  // The units from Beg (which the caller may rewrite after ResizeRun).
  char16_t *At(int Beg) { return mainpwc.data() + Beg; }
  // 8-bit text converted with Table, its character references decoded when Decode.
  static std::u16string StrToWStr(const std::string &Text, TXLatTable *Table, bool Decode);

private:
  // Room for N more units: the capacity becomes what is needed plus kGrowth.
  void EnsureRoom(int N);
  std::u16string mainpwc;
  int wcindex = 0;
  int wclen = 0;
};

// The link targets of a document: entries of URL, title and anchor name; an
// entry's index is an inline object's UrlId.
class TUrlList {
public:
  // The entry's index (compared without regard to case), appended when new;
  // -1 for a URL that is an integer number.
  int GetUrlId(const std::u16string &Url, const std::u16string &Title, const std::u16string &Anchor);
  // The parts of an entry; all empty for an index outside the list.
  void GetUrlStr(int Id, std::u16string &Url, std::u16string &Anchor, std::u16string &Title) const;
  int Count() const { return static_cast<int>(fUrlList.size()); }
  void Clear() { fUrlList.clear(); }

private:
  std::vector<std::u16string> fUrlList;  // URL LF title LF anchor
};

// The charsets a document is read with.
struct TDocCharsets {
  TCharSetsCode User = csiddefault;      // the viewer's user charset
  TCharSetsCode Document = csiddefault;  // the document's own
  TCharSetsCode Default = csiddefault;   // the default charset
  int CharSetPriority = 0;               // 1: the default before the document's
};

// The charset of a language and the language of a charset.
TCharSetsCode LanguageCharset(TLangsCode Lang);
TLangsCode CharsetLanguage(TCharSetsCode Charset);
// The charset an element of the language is shown in.
TCharSetsCode LangToCharset(TLangsCode Lang, const TDocCharsets &Charsets);
// For that charset: the table's Windows font charset (0 without a table), its
// internal charset (1 without one), the table (the default table without
// one) and the Windows code page (0 without a table).
int LangToWinCharset(TLangsCode Lang, const TDocCharsets &Charsets);
int LangToInterCharset(TLangsCode Lang, const TDocCharsets &Charsets);
TXLatTable *LangToXlat(TLangsCode Lang, const TDocCharsets &Charsets);
int LangToWinCodPage(TLangsCode Lang, const TDocCharsets &Charsets);

}  // namespace render
