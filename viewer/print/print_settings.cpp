/*
 * Gives the print settings typed getters and setters over the numbered fields of a
 * TMsgPrintControl, and moves them to and from an ini file and out of a binary block. A getter
 * returns a built-in default while its field is not stored, so an empty control already reads as a
 * complete set. Both loaders write through the same setters and overlay what the control holds:
 * what the source lacks keeps its value. At program start a static object installs the ini
 * functions and the global template as hooks, through which other code reaches them.
 */
#include "viewer/print/print_settings.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "config/ini_files.h"
#include "config/store_files.h"
#include "filters/rules/viewer_services.h"
#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace viewer {

namespace {

// The default of all four fonts: normal, preformatted, quote and page number.
constexpr const char16_t *kCourier = u"Courier New";
const std::string kSection = "Print";

// Asks for presence, not value, so that a stored 0, false or empty text is not mistaken for a
// missing one.
bool Has(TMsgPrintControl &C, std::int32_t Id) { return C.FindType(Id) >= 0; }

std::int32_t Int(TMsgPrintControl &C, std::int32_t Id, std::int32_t Default) {
  return Has(C, Id) ? C.GetInt(Id) : Default;
}
bool Bool(TMsgPrintControl &C, std::int32_t Id, bool Default) { return Has(C, Id) ? C.GetBool(Id) : Default; }
// Has no default parameter because only the four margins are stored as floats, and each of them
// defaults to 1.0.
double Float(TMsgPrintControl &C, std::int32_t Id) { return Has(C, Id) ? C.GetFloat(Id) : 1.0; }
std::u16string WStr(TMsgPrintControl &C, std::int32_t Id, const std::u16string &Default) {
  return Has(C, Id) ? C.GetWStr(Id) : Default;
}

// A margin as text with a decimal point, whatever the locale.
std::string MarginText(double V) {
  // std::to_chars writes the shortest text that reads back as the same number, at most 24
  // characters for a double, so 64 bytes cannot run out. It adds no closing zero, so the length is
  // taken from R.ptr.
  char Buf[64];
  const auto R = std::to_chars(Buf, Buf + sizeof(Buf), V);
  return std::string(Buf, R.ptr);
}

// A margin written with a point or a comma; false for anything else.
bool ParseMargin(std::string Text, double &V) {
  Text = TrimA(Text);
  for (char &c : Text)
    if (c == ',') c = '.';
  // from_chars knows only the point, so "2,5" has become "2.5" by now.
  if (Text.empty()) return false;
  double D = 0;
  const auto R = std::from_chars(Text.data(), Text.data() + Text.size(), D);
  // The whole text must be a number: "2 cm" stops after the 2, and "1.234,5", now "1.234.5", stops
  // at the second point, so both are refused. V is written only on success, and callers rely on it
  // keeping its old value otherwise.
  if (R.ec != std::errc() || R.ptr != Text.data() + Text.size()) return false;
  V = D;
  return true;
}

// Reads the block's integers: a type byte 2, 3 or 4, then a signed 8-,
// 16- or 32-bit little-endian value.
class TBlockReader {
public:
  // Only the pointer is kept, so the buffer must outlive the reader.
  TBlockReader(const void *Buf, std::size_t Size) : fData(static_cast<const std::uint8_t *>(Buf)), fSize(Size) {}
  bool Integer(std::int32_t &V) {
    if (fPos >= fSize) return false;
    const std::uint8_t Type = fData[fPos++];
    const std::size_t Bytes = Type == 2 ? 1 : Type == 3 ? 2 : Type == 4 ? 4 : 0;
    // An unknown type byte has no known length, so reading cannot go on behind it. The subtraction
    // cannot wrap, because fPos never passes fSize.
    if (Bytes == 0 || fSize - fPos < Bytes) return false;
    std::uint32_t U = 0;
    // The lowest byte comes first: type 3 followed by 2C 01 gives 0x012C, which is 300.
    for (std::size_t i = 0; i < Bytes; ++i) U |= static_cast<std::uint32_t>(fData[fPos + i]) << (8 * i);
    fPos += Bytes;
    // The cast to the stored width extends the sign, so type 2 with the byte FF gives -1 and not
    // 255. The end mark of a block depends on this.
    if (Bytes == 1) V = static_cast<std::int8_t>(U);
    else if (Bytes == 2) V = static_cast<std::int16_t>(U);
    else V = static_cast<std::int32_t>(U);
    return true;
  }
  // Up to Count bytes, cut at the end of the buffer.
  std::string Bytes(std::int32_t Count) {
    // A zero or negative count gives an empty text, and a count of 10 with 4 bytes left gives
    // those 4. This keeps fPos within the buffer whatever length the block claims.
    const std::size_t N = Count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(Count), fSize - fPos);
    std::string S(reinterpret_cast<const char *>(fData + fPos), N);
    fPos += N;
    return S;
  }

private:
  const std::uint8_t *fData;
  std::size_t fSize, fPos = 0;
};

// The value bytes as a number, missing bytes read as zero.
std::uint32_t LE32(const std::string &V) {
  std::uint32_t U = 0;
  // Unlike the reader's integers this does not extend a sign: the single byte FF gives 255. An
  // empty value gives 0, and bytes after the fourth are ignored.
  for (std::size_t i = 0; i < 4 && i < V.size(); ++i) U |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(V[i])) << (8 * i);
  return U;
}
std::u16string BlockText(const std::string &V) {
  std::u16string W = DecodeUtf8OrAnsi(V);
  // A value for which the first decoding yields nothing gets a second try in the system's ANSI
  // code page.
  if (W.empty()) W = CodePageToUnicode(V, CP_ACP);
  return W;
}

}  // namespace

// Each use defines a getter and a setter; Set##Name turns _Unit into Set_Unit. Fields are stored
// as signed 32-bit numbers, so an unsigned colour or style is cast both ways and keeps its bits.
#define PELLAM_PRINT_INT(Type, Name, Id, Default)                             \
  Type Name(TMsgPrintControl &C) { return static_cast<Type>(Int(C, Id, static_cast<std::int32_t>(Default))); } \
  void Set##Name(TMsgPrintControl &C, Type V) { C.SetInt(Id, static_cast<std::int32_t>(V)); }
#define PELLAM_PRINT_BOOL(Name, Id)                                 \
  bool Name(TMsgPrintControl &C) { return Bool(C, Id, false); }     \
  void Set##Name(TMsgPrintControl &C, bool V) { C.SetBool(Id, V); }
#define PELLAM_PRINT_FLOAT(Name, Id)                                  \
  double Name(TMsgPrintControl &C) { return Float(C, Id); }           \
  void Set##Name(TMsgPrintControl &C, double V) { C.SetFloat(Id, V); }
// Default is an expression that is evaluated at each call of the getter, not once at program
// start. For NumTemplate the language string is therefore looked up when it is needed.
#define PELLAM_PRINT_WSTR(Name, Id, Default)                                               \
  std::u16string Name(TMsgPrintControl &C) { return WStr(C, Id, Default); }                \
  void Set##Name(TMsgPrintControl &C, std::u16string V) { C.SetWStr(Id, V); }

// The single place for the defaults: SetPrintDefaults and both ini functions get them through
// these getters, so a change here reaches them all.
PELLAM_PRINT_INT(std::int32_t, _Unit, prnv::Unit, 1)
PELLAM_PRINT_INT(std::uint32_t, DefColor, prnv::DefColor, 0)
PELLAM_PRINT_WSTR(DefFont, prnv::DefFont, kCourier)
PELLAM_PRINT_WSTR(DefPre, prnv::DefPre, kCourier)
PELLAM_PRINT_INT(std::int32_t, DefSize, prnv::DefSize, 10)
PELLAM_PRINT_INT(std::uint32_t, DefStyle, prnv::DefStyle, 0)
PELLAM_PRINT_INT(std::uint32_t, HColor, prnv::HColor, 0xFF0000)
PELLAM_PRINT_FLOAT(MBottom, prnv::MBottom)
PELLAM_PRINT_FLOAT(MLeft, prnv::MLeft)
PELLAM_PRINT_FLOAT(MRight, prnv::MRight)
PELLAM_PRINT_FLOAT(MTop, prnv::MTop)
PELLAM_PRINT_INT(std::int32_t, NumAlign, prnv::NumAlign, alNone)
PELLAM_PRINT_BOOL(Numbers, prnv::Numbers)
PELLAM_PRINT_INT(std::uint32_t, NumColor, prnv::NumColor, 0)
PELLAM_PRINT_WSTR(NumFont, prnv::NumFont, kCourier)
PELLAM_PRINT_BOOL(NumOnTop, prnv::NumOnTop)
PELLAM_PRINT_INT(std::int32_t, NumSize, prnv::NumSize, 8)
PELLAM_PRINT_INT(std::uint32_t, NumStyle, prnv::NumStyle, 0)
PELLAM_PRINT_WSTR(NumTemplate, prnv::NumTemplate, GetLngString(867))
PELLAM_PRINT_BOOL(NumUseTemplate, prnv::NumUseTemplate)
PELLAM_PRINT_INT(std::uint32_t, QColor, prnv::QColor, 0x000080)
PELLAM_PRINT_WSTR(QFont, prnv::QFont, kCourier)
PELLAM_PRINT_INT(std::int32_t, QSize, prnv::QSize, 9)
PELLAM_PRINT_INT(std::uint32_t, QStyle, prnv::QStyle, fsBold)
PELLAM_PRINT_INT(std::int32_t, VProfileID, prnv::VProfileID, 0)

std::u16string TemplateW(TMsgPrintControl &C) {
  // The default text applies only when neither field is stored. If both are stored but empty, the
  // result is an empty template, and the caller has to deal with that.
  if (!Has(C, prnv::Template) && !Has(C, prnv::OldTemplate)) return GetLngString(51);
  std::u16string T = C.GetWStr(prnv::Template);
  if (T.empty()) T = C.GetWStr(prnv::OldTemplate);
  return T;
}

void SetTemplateW(TMsgPrintControl &C, std::u16string V) {
  // Both fields are written because TemplateW falls back to the second when the first is empty. If
  // only the first were cleared, the earlier text would come back.
  C.SetWStr(prnv::Template, V);
  C.SetWStr(prnv::OldTemplate, V);
}

void SetPrintDefaults(TMsgPrintControl &C) {
  // Defaults are read from a new control and stored in C. Afterwards the fields exist in C, so its
  // getters no longer fall back, and the template and page number text stay as the language
  // strings were at this moment.
  TMsgPrintControl Fresh;
  Set_Unit(C, _Unit(Fresh));
  SetDefColor(C, DefColor(Fresh));
  SetDefFont(C, DefFont(Fresh));
  SetDefPre(C, DefPre(Fresh));
  SetDefSize(C, DefSize(Fresh));
  SetDefStyle(C, DefStyle(Fresh));
  SetHColor(C, HColor(Fresh));
  // The margins and switches are given directly; the values are the same as the fallbacks of their
  // getters.
  SetMBottom(C, 1.0);
  SetMLeft(C, 1.0);
  SetMRight(C, 1.0);
  SetMTop(C, 1.0);
  SetNumAlign(C, NumAlign(Fresh));
  SetNumbers(C, false);
  SetNumColor(C, NumColor(Fresh));
  SetNumFont(C, NumFont(Fresh));
  SetNumOnTop(C, false);
  SetNumSize(C, NumSize(Fresh));
  SetNumStyle(C, NumStyle(Fresh));
  SetNumTemplate(C, NumTemplate(Fresh));
  SetNumUseTemplate(C, false);
  SetQColor(C, QColor(Fresh));
  SetQFont(C, QFont(Fresh));
  SetQSize(C, QSize(Fresh));
  SetQStyle(C, QStyle(Fresh));
  SetTemplateW(C, TemplateW(Fresh));
  SetVProfileID(C, VProfileID(Fresh));
}

bool LoadFromIniFile(TMsgPrintControl &C, const std::u16string &FileName) {
  std::error_code Ec;
  // With the error code passed in, a failed file query counts as "no file" instead of throwing.
  // The result false means that C has not been touched.
  if (!std::filesystem::is_regular_file(Utf16ToUtf8(FileName), Ec)) return false;
  auto Ini = std::make_unique<TBigIniFile>(FileName, IsStoreEncrypted());
  // Each margin on its own: a failure is logged and the others are still read.
  struct TMargin {
    const char *Key, *Place;
    double (*Get)(TMsgPrintControl &);
    void (*Set)(TMsgPrintControl &, double);
  } const Margins[] = {{"MarginTop", "49", MTop, SetMTop},
                       {"MarginBottom", "50", MBottom, SetMBottom},
                       {"MarginLeft", "51", MLeft, SetMLeft},
                       {"MarginRight", "52", MRight, SetMRight}};
  for (const TMargin &M : Margins) {
    try {
      double V = M.Get(C);
      // The present margin, written as text, is the default for a missing key. If the text does
      // not parse, Set is skipped and the margin keeps its value.
      if (ParseMargin(Ini->ReadStringA(kSection, M.Key, MarginText(V)), V)) M.Set(C, V);
    } catch (const std::exception &E) {
      // Place tells in the log which of the four margins failed.
      WriteExLog(u"Records", Utf8ToUtf16(M.Place), &E);
    }
  }
  // The default is escaped before it is passed in, because whatever ReadStringA returns is
  // unescaped afterwards. A raw default with a backslash or line break would not survive that.
  std::u16string T = UnescapeSpecialToW(Ini->ReadStringA(kSection, "Template", EscapeSpecialA(Utf16ToUtf8(TemplateW(C)))));
  // A template of nothing but blanks is replaced by the default text, which TemplateW alone would
  // not do for a stored value.
  SetTemplateW(C, TrimW(T).empty() ? GetLngString(51) : T);
  // From here on each setting is its own default, so a key missing from the file leaves it as it
  // was.
  SetDefFont(C, Ini->ReadUTF8String(kSection, "DefFont", DefFont(C)));
  SetDefPre(C, Ini->ReadUTF8String(kSection, "DefPre", DefPre(C)));
  SetDefSize(C, Ini->ReadInteger(kSection, "DefSize", DefSize(C)));
  SetDefStyle(C, static_cast<std::uint32_t>(Ini->ReadInteger(kSection, "DefStyle", static_cast<std::int32_t>(DefStyle(C)))));
  SetDefColor(C, static_cast<std::uint32_t>(Ini->ReadInteger(kSection, "DefColor", static_cast<std::int32_t>(DefColor(C)))));
  SetQFont(C, Ini->ReadUTF8String(kSection, "QuoteFont", QFont(C)));
  SetQSize(C, Ini->ReadInteger(kSection, "QuoteSize", QSize(C)));
  SetQStyle(C, static_cast<std::uint32_t>(Ini->ReadInteger(kSection, "QuoteStyle", static_cast<std::int32_t>(QStyle(C)))));
  SetQColor(C, static_cast<std::uint32_t>(Ini->ReadInteger(kSection, "QuoteColor", static_cast<std::int32_t>(QColor(C)))));
  SetHColor(C, static_cast<std::uint32_t>(Ini->ReadInteger(kSection, "LinkColor", static_cast<std::int32_t>(HColor(C)))));
  Set_Unit(C, Ini->ReadInteger(kSection, "Units", _Unit(C)));
  SetNumbers(C, Ini->ReadBool(kSection, "Numbers", Numbers(C)));
  SetNumOnTop(C, Ini->ReadBool(kSection, "PgNumOnTop", NumOnTop(C)));
  SetNumUseTemplate(C, Ini->ReadBool(kSection, "PgNumUseTemplate", NumUseTemplate(C)));
  SetNumAlign(C, Ini->ReadInteger(kSection, "PgNumAlign", NumAlign(C)));
  // The UTF-8 form first; the older escaped ANSI form only when that is empty.
  std::u16string N = Ini->ReadUTF8String(kSection, "PgNumTemplateUTF", NumTemplate(C));
  if (N.empty())
    N = UnescapeSpecialToW(
        Ini->ReadStringA(kSection, "PgNumTemplate", EscapeSpecialA(UnicodeToCodePage(NumTemplate(C), CP_ACP))));
  SetNumTemplate(C, N);
  SetNumFont(C, Ini->ReadUTF8String(kSection, "PgNumFont", NumFont(C)));
  SetNumSize(C, Ini->ReadInteger(kSection, "PgNumSize", NumSize(C)));
  SetNumStyle(C, static_cast<std::uint32_t>(Ini->ReadInteger(kSection, "PgNumStyle", static_cast<std::int32_t>(NumStyle(C)))));
  SetNumColor(C, static_cast<std::uint32_t>(Ini->ReadInteger(kSection, "PgNumColor", static_cast<std::int32_t>(NumColor(C)))));
  SetVProfileID(C, Ini->ReadInteger(kSection, "ViewerProfile", VProfileID(C)));
  // True means that the file was there and was read; a margin that was logged as failed does not
  // change it.
  return true;
}

// Values are taken through the getters, so a setting that was never stored is written with its
// default and the file always holds the full set. Keys and conversions must match LoadFromIniFile.
void SaveToIniFile(TMsgPrintControl &C, const std::u16string &FileName) {
  // Uses the same encryption switch as the loader, without which the file could not be read back.
  TBigIniFile Ini(FileName, IsStoreEncrypted());
  Ini.WriteString(kSection, "MarginTop", MarginText(MTop(C)));
  Ini.WriteString(kSection, "MarginBottom", MarginText(MBottom(C)));
  Ini.WriteString(kSection, "MarginLeft", MarginText(MLeft(C)));
  Ini.WriteString(kSection, "MarginRight", MarginText(MRight(C)));
  // Escaped because a template has several lines and an ini value only one.
  Ini.WriteString(kSection, "Template", EscapeSpecialA(Utf16ToUtf8(TemplateW(C))));
  Ini.WriteStringU(kSection, "DefFont", DefFont(C));
  Ini.WriteStringU(kSection, "DefPre", DefPre(C));
  Ini.WriteInteger(kSection, "DefSize", DefSize(C));
  Ini.WriteInteger(kSection, "DefStyle", static_cast<std::int32_t>(DefStyle(C)));
  // Written as a signed number: a colour with the top bit set, such as 0xFF000000, appears as
  // -16777216, and the loader's cast restores it.
  Ini.WriteInteger(kSection, "DefColor", static_cast<std::int32_t>(DefColor(C)));
  Ini.WriteStringU(kSection, "QuoteFont", QFont(C));
  Ini.WriteInteger(kSection, "QuoteSize", QSize(C));
  Ini.WriteInteger(kSection, "QuoteStyle", static_cast<std::int32_t>(QStyle(C)));
  Ini.WriteInteger(kSection, "QuoteColor", static_cast<std::int32_t>(QColor(C)));
  Ini.WriteInteger(kSection, "LinkColor", static_cast<std::int32_t>(HColor(C)));
  Ini.WriteInteger(kSection, "Units", _Unit(C));
  Ini.WriteBool(kSection, "Numbers", Numbers(C));
  Ini.WriteBool(kSection, "PgNumOnTop", NumOnTop(C));
  Ini.WriteBool(kSection, "PgNumUseTemplate", NumUseTemplate(C));
  Ini.WriteInteger(kSection, "PgNumAlign", NumAlign(C));
  // The ANSI form loses characters outside the system code page, so the UTF-8 form is written
  // beside it, and the loader prefers that one.
  Ini.WriteString(kSection, "PgNumTemplate", EscapeSpecialA(UnicodeToCodePage(NumTemplate(C), CP_ACP)));
  Ini.WriteStringU(kSection, "PgNumTemplateUTF", NumTemplate(C));
  Ini.WriteStringU(kSection, "PgNumFont", NumFont(C));
  Ini.WriteInteger(kSection, "PgNumSize", NumSize(C));
  Ini.WriteInteger(kSection, "PgNumStyle", static_cast<std::int32_t>(NumStyle(C)));
  Ini.WriteInteger(kSection, "PgNumColor", static_cast<std::int32_t>(NumColor(C)));
  Ini.WriteInteger(kSection, "ViewerProfile", VProfileID(C));
  Ini.FlushFile();
}

// The block is a row of records: an id, a length, then that many value bytes. For example 02 08,
// 02 04, 0C 00 00 00 is id 8 with 4 bytes and sets DefSize to 12. A block that breaks off just
// ends the loop, and the settings read up to there stay set.
void LoadFromBlock(TMsgPrintControl &C, const void *Buf, std::size_t Size) {
  TBlockReader R(Buf, Size);
  std::int32_t Id = 0, Len = 0;
  while (R.Integer(Id) && R.Integer(Len)) {
    // The value is taken before the id is looked at, so a record with an unknown id is stepped
    // over and the next one is read from the right place.
    const std::string V = R.Bytes(Len);
    if (Id == -1) break;
    double D = 0.0;
    // A margin is the 8 raw bytes of a double, copied with memcpy because they need not be
    // aligned. With any other length D stays 0.0, and that becomes the margin.
    if (Id >= 1 && Id <= 4 && V.size() == 8) std::memcpy(&D, V.data(), 8);
    const std::int32_t I = static_cast<std::int32_t>(LE32(V));
    // Switches and styles use only the first byte of their value, and an empty value counts as 0.
    const std::uint8_t B = V.empty() ? 0 : static_cast<std::uint8_t>(V[0]);
    switch (Id) {
      // These numbers belong to the stored format, so an existing one must keep its meaning. The
      // viewer profile has no id here and keeps its value when a block is loaded.
      case 1: SetMTop(C, D); break;
      case 2: SetMBottom(C, D); break;
      case 3: SetMLeft(C, D); break;
      case 4: SetMRight(C, D); break;
      case 5: SetTemplateW(C, BlockText(V)); break;
      case 6: SetDefFont(C, BlockText(V)); break;
      case 7: SetDefPre(C, BlockText(V)); break;
      case 8: SetDefSize(C, I); break;
      case 9: SetDefStyle(C, B); break;
      case 10: SetDefColor(C, static_cast<std::uint32_t>(I)); break;
      case 11: SetQFont(C, BlockText(V)); break;
      case 12: SetQSize(C, I); break;
      case 13: SetQStyle(C, B); break;
      case 14: SetQColor(C, static_cast<std::uint32_t>(I)); break;
      case 15: SetHColor(C, static_cast<std::uint32_t>(I)); break;
      case 16: Set_Unit(C, I); break;
      case 17: SetNumbers(C, B != 0); break;
      case 18: SetNumOnTop(C, B != 0); break;
      case 19: SetNumUseTemplate(C, B != 0); break;
      case 20: SetNumAlign(C, I); break;
      case 21: SetNumTemplate(C, BlockText(V)); break;
      case 22: SetNumFont(C, BlockText(V)); break;
      case 23: SetNumSize(C, I); break;
      case 24: SetNumStyle(C, B); break;
      case 25: SetNumColor(C, static_cast<std::uint32_t>(I)); break;
      default: break;
    }
  }
}

void InstallPrintSettingsHooks() {
  // The hooks are plain assignments without captured state, so calling this function again only
  // sets the same functions anew.
  PrintControlLoader() = [](TMsgPrintControl &C, const std::u16string &FileName) {
    return LoadFromIniFile(C, FileName);
  };
  PrintControlSaver() = [](TMsgPrintControl &C, const std::u16string &FileName) { SaveToIniFile(C, FileName); };
  // The global control is fetched when the hook is called, not when it is installed. A template
  // changed later is therefore seen, and installing does not touch the control during program
  // start.
  GlobalPrintTemplateHook() = [](std::u16string &Template) {
    Template = TemplateW(GlobalPrintControl());
    return true;
  };
}

namespace {
struct TInstall {
  // Runs during static initialisation, before main. kSection stands earlier in this file and is
  // therefore constructed first, so the installed functions can use it from then on.
  TInstall() { InstallPrintSettingsHooks(); }
} gInstall;
}  // namespace

}  // namespace viewer
