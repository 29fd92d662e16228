#pragma once
// Charset converters: 8-bit text of one character set to UTF-16 and back, and
// to the 8-bit form of the matching ANSI code page and back. TWindowsXLAT
// works through the code-page tables of the foundation (ICU), TUsAsciiXLAT is
// the same with a strict 7-bit test, TIconvXLAT works by charset name through
// ICU or glibc iconv, TUserXLAT through a user's 256-byte table over a code
// page. Converters keep no mutable state: the conversion objects of the
// libraries are held per thread, so every thread may use every converter.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/exceptions.h"
#include "foundation/streams.h"
#include "msgformat/charset_table.h"

// Raised when the tables of a conversion cannot be opened.
PELLAM_EXCEPTION_CLASS(EIConvError, Exception);

enum THeaderEncodingMode : int;  // header_encoding.h

// The interface text named LngID (GetNamedUIString), or the built-in default
// text of the row with that LngID; empty when neither exists.
std::u16string BuiltinCharsetDisplayText(const std::string &LngID);

class TAbstractXLAT : public TObject {
public:
  explicit TAbstractXLAT(const TCSetDBRecord &Rec);

  // Converts the content of M in place for sending (UTF-16 text for the
  // code-page converters, 8-bit text of the Windows charset for the others).
  virtual void EncodeMStream(TMemoryStream &M);
  // Charset text to the 8-bit text of WindowsCodePage, and back.
  virtual std::string ConvertString(std::string_view S) = 0;
  virtual std::string RevertString(std::string_view S) = 0;
  // Charset text to UTF-16; HasErrors tells whether bad input was met.
  virtual std::u16string ToUnicodeEx(std::string_view S, bool &HasErrors) = 0;
  virtual std::string FromUnicode(std::u16string_view S) = 0;
  // Whether Len units of S can be written in the charset without loss.
  virtual bool CanEncode(std::u16string_view S, int Len) = 0;
  // Whether Len bytes of S are valid charset text.
  virtual bool CanDecode(std::string_view S, int Len) = 0;
  virtual bool IsCustom() { return false; }
  // The display text named LngID, or the built-in default text, or Charset.
  virtual std::u16string DisplayName();

  std::u16string ToUnicode(std::string_view S) {
    bool errors = false;
    return ToUnicodeEx(S, errors);
  }
  // H as it goes into a header: unchanged when plain ASCII, else encoded
  // words (header_encoding.cpp).
  std::string EncodeHeader(std::u16string_view H, THeaderEncodingMode Encoding, std::string_view Separator);

  std::string Charset;
  int WindowsCodePage = 0;
  int RecoverCodepage = 0;
  bool RecoverW = false;
  int Script = 0;
  std::uint32_t Index = 0;
  bool IsDBCS = false;
  std::string LngID;
};

class TWindowsXLAT : public TAbstractXLAT {
public:
  explicit TWindowsXLAT(const TCSetDBRecord &Rec);

  std::string ConvertString(std::string_view S) override;
  std::string RevertString(std::string_view S) override;
  std::u16string ToUnicodeEx(std::string_view S, bool &HasErrors) override;
  std::string FromUnicode(std::u16string_view S) override;
  bool CanEncode(std::u16string_view S, int Len) override;
  bool CanDecode(std::string_view S, int Len) override;

  int MappedCP = 0;  // the charset's own code page

protected:
  // True when the code-page tables serve MappedCP; otherwise the tables of
  // Charset are used by name.
  bool ServedByCodePage() const;
};

class TUsAsciiXLAT : public TWindowsXLAT {
public:
  using TWindowsXLAT::TWindowsXLAT;
  bool CanEncode(std::u16string_view S, int Len) override;
};

using TXlatTable = std::array<std::uint8_t, 256>;

class TUserXLAT : public TAbstractXLAT {
public:
  explicit TUserXLAT(const TCSetDBRecord &Rec);

  void EncodeMStream(TMemoryStream &M) override;
  std::string ConvertString(std::string_view S) override;
  std::string RevertString(std::string_view S) override;
  std::u16string ToUnicodeEx(std::string_view S, bool &HasErrors) override;
  std::string FromUnicode(std::u16string_view S) override;
  bool CanEncode(std::u16string_view, int) override { return true; }
  bool CanDecode(std::string_view, int) override { return true; }
  bool IsCustom() override { return true; }
  std::u16string DisplayName() override;

  virtual TXlatTable GetTable() { return T; }
  virtual TXlatTable GetBackTable() { return B; }
  virtual void SetTable(const TXlatTable &V) { T = V; }
  virtual void SetBackTable(const TXlatTable &V) { B = V; }
  // Rebuilds B from T (identity, B[0] = 32, then B[T[i]] = i for 32..255).
  void SyncTables();

  TXlatTable T{};  // into the code page
  TXlatTable B{};  // from the code page
  std::u16string fDisplayName;
};

class TIconvXLAT : public TAbstractXLAT {
public:
  explicit TIconvXLAT(const TCSetDBRecord &Rec);

  void EncodeMStream(TMemoryStream &M) override;
  std::string ConvertString(std::string_view S) override;
  std::string RevertString(std::string_view S) override;
  std::u16string ToUnicodeEx(std::string_view S, bool &HasErrors) override;
  std::string FromUnicode(std::u16string_view S) override;
  // Both raise EIConvError when the charset's tables cannot be opened.
  bool CanEncode(std::u16string_view S, int Len) override;
  bool CanDecode(std::string_view S, int Len) override;

  std::string WinCSName;  // the Windows charset of ConvertString and RevertString

private:
  std::string fEngines;  // the tables of Charset (BuiltinCharsetEngines)
};
