#pragma once
// The viewer's own small family of charset tables: 27 internal charset codes,
// each with a Windows code page, a font charset and a conversion class. A
// table turns document bytes into the 8-bit text of a Windows code page ("to
// Windows") or into UTF-16, converts back, and changes letter case. Tables are
// created on first use and cached for the life of the process.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/object.h"

// The internal charset codes.
enum TCharSetsCode {
  csidautodetect,
  csiderror,
  csiddefault,
  csidWin1250,
  csidWin1251,
  csidChin2312,
  csidWin1253,
  csidiso_8859_1,
  csidWin1254,
  csidWin1257,
  csidTHAI,
  csidChinBig5,
  csidkoi8r,
  csidkoi8u,
  csidiso_8859_5,
  csidibm866,
  csidiso_8859_4,
  csidISO_2022_JP,
  csidiso_8859_7,
  csidiso_8859_2,
  csidiso_8859_15,
  csidWin1252,
  csidWin1255,
  csidWin1256,
  csidWin1258,
  csidUTF8,
  csidiso_2022_kr,
};
constexpr int kCharSetsCodeCount = csidiso_2022_kr + 1;

// The language codes of the viewer (the LANG attribute of an element).
enum TLangsCode {
  lnidError, lnidDefault, lnidEnglish, lnidRusian, lnidChinese, lnidGreek, lnidArabic, lnidFrance, lnidUkraine,
  lnidGerman, lnidItalian, lnidGolland, lnidPortugal, lnidEvreisk, lnidJapan, lnidCzech, lnidThai, lnidTurkish,
  lnidBaltic, lnidVietnamese, lnidkarea,
};

// The conversions share one calling form: (Buf, BufSize, OutSize, OutBuf). With
// OutSize 0 or a null OutBuf they answer the size the output would need;
// otherwise they write at most OutSize units and answer the number written.
class TXLatTable : public TObject {
public:
  explicit TXLatTable(TCharSetsCode ACharSet) : FInterCharSet(ACharSet) {}

  // The Windows font charset.
  virtual int GetCharSet();
  // The Windows code page (0: the ANSI code page).
  virtual int GetCodePage();
  // True when the text must be recoded before it is shown as Windows text.
  virtual bool NeedRecode();
  // Document bytes to bytes of the Windows code page.
  virtual int ConverToWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf);
  // Document bytes to UTF-16.
  virtual int ConverToWinW(const char *Buf, int BufSize, int &OutSize, char16_t *OutBuf);
  // Bytes of the Windows code page to document bytes.
  virtual int ConverFromWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf);
  // UTF-16 to document bytes.
  virtual int ConverFromWinW(const char16_t *Buf, int BufSize, int &OutSize, char *OutBuf);
  // Letter case of 8-bit text; recode tables answer in the parent code page.
  virtual std::string UpperCase(std::string_view S);
  virtual std::string LowerCase(std::string_view S);

  // The charset's name ("WINDOWS-1251").
  std::string NameA() const;
  TCharSetsCode InterCharSet() const { return FInterCharSet; }
  // Whole strings decoded from or encoded into GetCodePage.
  std::u16string WinStrToWidestr(std::string_view S);
  std::string WinWidestrToStr(std::u16string_view S);
  // S through ConverToWinW; empty when S is empty or the size is below 1.
  std::u16string ConverToWinStrW(std::string_view S);

protected:
  TCharSetsCode FInterCharSet;
  std::string FDefFont;
};

// Charsets the viewer reads directly: a system code page, or the built-in
// Windows-1251 tables.
class TXLatTableNative : public TXLatTable {
public:
  explicit TXLatTableNative(TCharSetsCode ACharSet);
  int ConverToWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) override;
  int ConverToWinW(const char *Buf, int BufSize, int &OutSize, char16_t *OutBuf) override;
  int ConverFromWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) override;
  int ConverFromWinW(const char16_t *Buf, int BufSize, int &OutSize, char *OutBuf) override;
  std::string UpperCase(std::string_view S) override;
  std::string LowerCase(std::string_view S) override;

private:
  bool BuiltIn() const { return FInterCharSet == csidWin1251; }
  void BuildReverse();
  // The 128 UTF-16 values of the bytes 80-FF sorted by value, with their bytes.
  char16_t pWidecharToChar[128] = {};
  std::uint8_t pWidecharToCharI[128] = {};
  std::once_flag fReverseOnce;
};

// Charsets shown through a parent Windows code page: each byte is recoded to
// the parent's byte of the same character.
class TXLatTableConvert : public TXLatTable {
public:
  TXLatTableConvert(TCharSetsCode ACharSet, TXLatTable *AParent);
  int GetCharSet() override;
  int GetCodePage() override;
  bool NeedRecode() override { return true; }
  int ConverToWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) override;
  int ConverToWinW(const char *Buf, int BufSize, int &OutSize, char16_t *OutBuf) override;
  int ConverFromWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) override;
  int ConverFromWinW(const char16_t *Buf, int BufSize, int &OutSize, char *OutBuf) override;
  std::string UpperCase(std::string_view S) override;
  std::string LowerCase(std::string_view S) override;
  TXLatTable *ParentXLat() const { return FParentXLat; }

private:
  void BuildReverse();
  const std::uint8_t *PReTable;
  std::uint8_t fReverse[256] = {};
  std::once_flag fReverseOnce;
  TXLatTable *FParentXLat;
};

// UTF-8 documents.
class TXLatTableUtf8 : public TXLatTable {
public:
  using TXLatTable::TXLatTable;
  bool NeedRecode() override { return true; }
  int ConverToWin(const char *Buf, int BufSize, int &OutSize, char *OutBuf) override;
  int ConverToWinW(const char *Buf, int BufSize, int &OutSize, char16_t *OutBuf) override;
  int ConverFromWin(const char *, int, int &, char *) override { return 0; }
  int ConverFromWinW(const char16_t *, int, int &, char *) override { return 0; }
};

// The cached table of a code, created on first use; null for the codes that
// have none (autodetect, error, ISO-2022-JP).
TXLatTable *GetXLatTableFor(TCharSetsCode Code);
// The table of a charset name of the viewer's name table (any case); null for
// names it does not hold.
TXLatTable *GetXLatTableByName(std::string_view Name);
