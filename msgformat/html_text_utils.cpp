#include "msgformat/html_text_utils.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "foundation/canvas.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"

const THtmlEntity kHtmlEntities[kHtmlEntityCount] = {
    {"Aacute", 0x00C1}, {"aacute", 0x00E1}, {"Acirc", 0x00C2}, {"acirc", 0x00E2}, {"acute", 0x00B4},
    {"AElig", 0x00C6}, {"aelig", 0x00E6}, {"Agrave", 0x00C0}, {"agrave", 0x00E0}, {"alefsym", 0x2135},
    {"Alpha", 0x0391}, {"alpha", 0x03B1}, {"amp", 0x0026}, {"and", 0x2227}, {"ang", 0x2220},
    {"Aring", 0x00C5}, {"aring", 0x00E5}, {"asymp", 0x2248}, {"Atilde", 0x00C3}, {"atilde", 0x00E3},
    {"Auml", 0x00C4}, {"auml", 0x00E4}, {"bdquo", 0x201E}, {"Beta", 0x0392}, {"beta", 0x03B2},
    {"brvbar", 0x00A6}, {"bull", 0x2022}, {"cap", 0x2229}, {"Ccedil", 0x00C7}, {"ccedil", 0x00E7},
    {"cedil", 0x00B8}, {"cent", 0x00A2}, {"Chi", 0x03A7}, {"chi", 0x03C7}, {"circ", 0x02C6},
    {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0x00A9}, {"crarr", 0x21B5}, {"cup", 0x222A},
    {"curren", 0x00A4}, {"Dagger", 0x2021}, {"dagger", 0x2020}, {"dArr", 0x21D3}, {"darr", 0x2193},
    {"deg", 0x00B0}, {"Delta", 0x0394}, {"delta", 0x03B4}, {"diams", 0x2666}, {"divide", 0x00F7},
    {"Eacute", 0x00C9}, {"eacute", 0x00E9}, {"Ecirc", 0x00CA}, {"ecirc", 0x00EA}, {"Egrave", 0x00C8},
    {"egrave", 0x00E8}, {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"Epsilon", 0x0395},
    {"epsilon", 0x03B5}, {"equiv", 0x2261}, {"Eta", 0x0397}, {"eta", 0x03B7}, {"ETH", 0x00D0},
    {"eth", 0x00F0}, {"Euml", 0x00CB}, {"euml", 0x00EB}, {"euro", 0x20AC}, {"exist", 0x2203},
    {"fnof", 0x0192}, {"forall", 0x2200}, {"frac12", 0x00BD}, {"frac14", 0x00BC}, {"frac34", 0x00BE},
    {"frasl", 0x2044}, {"Gamma", 0x0393}, {"gamma", 0x03B3}, {"ge", 0x2265}, {"gt", 0x003E}, {"hArr", 0x21D4},
    {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026}, {"Iacute", 0x00CD}, {"iacute", 0x00ED},
    {"Icirc", 0x00CE}, {"icirc", 0x00EE}, {"iexcl", 0x00A1}, {"Igrave", 0x00CC}, {"igrave", 0x00EC},
    {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B}, {"Iota", 0x0399}, {"iota", 0x03B9},
    {"iquest", 0x00BF}, {"isin", 0x2208}, {"Iuml", 0x00CF}, {"iuml", 0x00EF}, {"Kappa", 0x039A},
    {"kappa", 0x03BA}, {"Lambda", 0x039B}, {"lambda", 0x03BB}, {"lang", 0x2329}, {"laquo", 0x00AB},
    {"lArr", 0x21D0}, {"larr", 0x2190}, {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264},
    {"lfloor", 0x230A}, {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039},
    {"lsquo", 0x2018}, {"lt", 0x003C}, {"macr", 0x00AF}, {"mdash", 0x2014}, {"micro", 0x00B5},
    {"middot", 0x00B7}, {"minus", 0x2212}, {"Mu", 0x039C}, {"mu", 0x03BC}, {"nabla", 0x2207},
    {"nbsp", 0x00A0}, {"ndash", 0x2013}, {"ne", 0x2260}, {"ni", 0x220B}, {"not", 0x00AC}, {"notin", 0x2209},
    {"nsub", 0x2284}, {"Ntilde", 0x00D1}, {"ntilde", 0x00F1}, {"Nu", 0x039D}, {"nu", 0x03BD},
    {"Oacute", 0x00D3}, {"oacute", 0x00F3}, {"Ocirc", 0x00D4}, {"ocirc", 0x00F4}, {"OElig", 0x0152},
    {"oelig", 0x0153}, {"Ograve", 0x00D2}, {"ograve", 0x00F2}, {"oline", 0x203E}, {"Omega", 0x03A9},
    {"omega", 0x03C9}, {"Omicron", 0x039F}, {"omicron", 0x03BF}, {"oplus", 0x2295}, {"or", 0x2228},
    {"ordf", 0x00AA}, {"ordm", 0x00BA}, {"Oslash", 0x00D8}, {"oslash", 0x00F8}, {"Otilde", 0x00D5},
    {"otilde", 0x00F5}, {"otimes", 0x2297}, {"Ouml", 0x00D6}, {"ouml", 0x00F6}, {"para", 0x00B6},
    {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5}, {"Phi", 0x03A6}, {"phi", 0x03C6}, {"Pi", 0x03A0},
    {"pi", 0x03C0}, {"piv", 0x03D6}, {"plusmn", 0x00B1}, {"pound", 0x00A3}, {"Prime", 0x2033},
    {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D}, {"Psi", 0x03A8}, {"psi", 0x03C8}, {"quot", 0x0022},
    {"radic", 0x221A}, {"rang", 0x232A}, {"raquo", 0x00BB}, {"rArr", 0x21D2}, {"rarr", 0x2192},
    {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0x00AE}, {"rfloor", 0x230B},
    {"Rho", 0x03A1}, {"rho", 0x03C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019},
    {"sbquo", 0x201A}, {"Scaron", 0x0160}, {"scaron", 0x0161}, {"sdot", 0x22C5}, {"sect", 0x00A7},
    {"shy", 0x00AD}, {"Sigma", 0x03A3}, {"sigma", 0x03C3}, {"sigmaf", 0x03C2}, {"sim", 0x223C},
    {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0x00B9},
    {"sup2", 0x00B2}, {"sup3", 0x00B3}, {"supe", 0x2287}, {"szlig", 0x00DF}, {"Tau", 0x03A4}, {"tau", 0x03C4},
    {"there4", 0x2234}, {"Theta", 0x0398}, {"theta", 0x03B8}, {"thetasym", 0x03D1}, {"thinsp", 0x2009},
    {"THORN", 0x00DE}, {"thorn", 0x00FE}, {"tilde", 0x02DC}, {"times", 0x00D7}, {"trade", 0x2122},
    {"Uacute", 0x00DA}, {"uacute", 0x00FA}, {"uArr", 0x21D1}, {"uarr", 0x2191}, {"Ucirc", 0x00DB},
    {"ucirc", 0x00FB}, {"Ugrave", 0x00D9}, {"ugrave", 0x00F9}, {"uml", 0x00A8}, {"upsih", 0x03D2},
    {"Upsilon", 0x03A5}, {"upsilon", 0x03C5}, {"Uuml", 0x00DC}, {"uuml", 0x00FC}, {"weierp", 0x2118},
    {"Xi", 0x039E}, {"xi", 0x03BE}, {"Yacute", 0x00DD}, {"yacute", 0x00FD}, {"yen", 0x00A5}, {"Yuml", 0x0178},
    {"yuml", 0x00FF}, {"Zeta", 0x0396}, {"zeta", 0x03B6}, {"zwj", 0x200D}, {"zwnj", 0x200C},
};

namespace {

char16_t AsciiUpper(char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; }

std::u16string AsciiUpperCopy(std::u16string_view S) {
  std::u16string Out(S);
  for (auto &C : Out) C = AsciiUpper(C);
  return Out;
}

int DigitValue(char16_t C, int Base) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (Base == 16) {
    if (C >= u'a' && C <= u'f') return C - u'a' + 10;
    if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  }
  return -1;
}

// The run of digits of Base at From: false when there is none; otherwise
// Value (32 when the run's value does not fit in 32 bits) and the position
// after the run.
bool ReadDigits(const std::u16string &T, std::size_t From, int Base, std::uint32_t &Value, std::size_t &End) {
  std::uint64_t V = 0;
  bool TooLarge = false;
  std::size_t I = From;
  for (int D; I < T.size() && (D = DigitValue(T[I], Base)) >= 0; ++I) {
    if (TooLarge) continue;
    V = V * static_cast<unsigned>(Base) + static_cast<unsigned>(D);
    if (V > 0xFFFFFFFFu) TooLarge = true;
  }
  if (I == From) return false;
  Value = TooLarge ? 32u : static_cast<std::uint32_t>(V);
  End = I;
  return true;
}

// The reference at T[At] == '&' (with at least two characters after it):
// its value and the position after it (before any ";").
bool ReadReference(const std::u16string &T, std::size_t At, bool RequireSemicolon, std::uint32_t &Value,
                   std::size_t &End) {
  const std::size_t N = T.size();
  const std::size_t P = At + 1;
  if (T[P] == u'#') {
    if (P + 1 < N && (T[P + 1] == u'x' || T[P + 1] == u'X')) return ReadDigits(T, P + 2, 16, Value, End);
    return ReadDigits(T, P + 1, 10, Value, End);
  }
  for (const THtmlEntity &E : kHtmlEntities) {
    if (char16_t(static_cast<unsigned char>(E.Name[0])) != T[P]) continue;
    std::size_t L = 0;
    while (E.Name[L] && P + L < N && T[P + L] == char16_t(static_cast<unsigned char>(E.Name[L]))) ++L;
    if (E.Name[L]) continue;
    if (RequireSemicolon && P + L < N && T[P + L] != u';') continue;
    Value = E.Code;
    End = P + L;
    return true;
  }
  return false;
}

// The next position at or after a growing start that holds a character of a
// set. Starts never go back, so each stretch of the text is searched once.
class TNextOf {
public:
  TNextOf(const std::u16string &T, std::u16string_view Set) : fT(T), fSet(Set) {}
  std::size_t From(std::size_t S) {
    if (!fValid || S < fFrom || (fAt != std::u16string::npos && fAt < S)) {
      fAt = fT.find_first_of(fSet, S);
      fFrom = S;
      fValid = true;
    }
    return fAt;
  }

private:
  const std::u16string &fT;
  std::u16string_view fSet;
  std::size_t fFrom = 0, fAt = std::u16string::npos;
  bool fValid = false;
};

void CollectAttributeValues(const std::u16string &Text, const std::u16string &Upper, std::u16string_view Name,
                            std::unique_ptr<TStringList> &Out) {
  const std::size_t N = Text.size();
  TNextOf Quote(Text, u"\""), Forbidden(Text, u"\r\n<>"), ValueEnd(Text, u"\r\n< >");
  for (std::size_t Pos = Upper.find(Name); Pos != std::u16string::npos; Pos = Upper.find(Name, Pos + Name.size())) {
    std::size_t I = Pos + Name.size();
    while (I < N && Text[I] == u' ') ++I;
    if (I >= N || Text[I] != u'=') continue;
    ++I;
    while (I < N && Text[I] == u' ') ++I;
    if (I >= N) break;
    std::u16string Value;
    if (Text[I] == u'"') {
      const std::size_t E = Quote.From(I + 1);
      if (E == std::u16string::npos) continue;
      const std::size_t F = Forbidden.From(I + 1);
      if (F != std::u16string::npos && F < E) continue;
      Value = Text.substr(I + 1, E - I - 1);
    } else {
      const std::size_t E = ValueEnd.From(I);
      if (E == std::u16string::npos || (Text[E] != u' ' && Text[E] != u'>')) continue;
      Value = Text.substr(I, E - I);
    }
    // An empty value names nothing.
    if (Value.empty()) continue;
    if (!Out) {
      Out = std::make_unique<TStringList>();
      Out->SetDuplicates(dupIgnore);
      Out->SetSorted(true);
    }
    Out->Add(Value);
  }
}

}  // namespace

void DecodeHtmlEntitiesInPlace(std::u16string &Text, bool RequireSemicolon) {
  const std::size_t N = Text.size();
  std::size_t R = 0, W = 0;
  while (R < N) {
    const char16_t C = Text[R];
    std::uint32_t Value = 0;
    std::size_t End = 0;
    if (C == u'&' && N - R > 2 && ReadReference(Text, R, RequireSemicolon, Value, End)) {
      if (End < N && Text[End] == u';') ++End;
      Text[W++] = static_cast<char16_t>(Value & 0xFFFFu);
      R = End;
    } else {
      Text[W++] = C;
      ++R;
    }
  }
  Text.resize(W);
}

std::u16string DecodeHtmlEntities(const std::u16string &Text) {
  std::u16string Out = Text;
  DecodeHtmlEntitiesInPlace(Out, false);
  return Out;
}

std::unique_ptr<TStringList> ExtractHtmlImageRefs(const std::u16string &Text) {
  std::unique_ptr<TStringList> Out;
  const std::u16string Upper = AsciiUpperCopy(Text);
  CollectAttributeValues(Text, Upper, u"SRC", Out);
  CollectAttributeValues(Text, Upper, u"BACKGROUND", Out);
  return Out;
}

std::u16string ReplaceListNoCase(const std::u16string &Text, const std::vector<std::u16string> &Search,
                                 const std::vector<std::u16string> &Replacements) {
  const std::size_t Count = std::min(Search.size(), Replacements.size());
  std::u16string Work = Text;
  // Upper-casing stretches of the working copy leaves its folded form as it
  // is, so one folded copy finds the occurrences of every item.
  const std::u16string Folded = AsciiUpperCopy(Text);
  std::vector<std::u16string> Upper(Count);
  for (std::size_t i = 0; i < Count; ++i) {
    Upper[i] = AsciiUpperCopy(Search[i]);
    const std::u16string &U = Upper[i];
    if (U.empty()) continue;
    for (std::size_t P = Folded.find(U); P != std::u16string::npos; P = Folded.find(U, P + U.size()))
      Work.replace(P, U.size(), U);
  }
  for (std::size_t i = 0; i < Count; ++i) {
    const std::u16string &U = Upper[i];
    if (U.empty()) continue;
    std::size_t P = Work.find(U);
    if (P == std::u16string::npos) continue;
    std::u16string Out;
    Out.reserve(Work.size());
    std::size_t From = 0;
    for (; P != std::u16string::npos; P = Work.find(U, From)) {
      Out.append(Work, From, P - From);
      Out += Replacements[i];
      From = P + U.size();
    }
    Out.append(Work, From, std::u16string::npos);
    Work = std::move(Out);
  }
  return Work;
}

bool IsHtmlText(const std::u16string &Text) {
  if (Text.empty() || Text[0] != u'<') return false;
  // Both marks are ASCII: upper-casing only the ASCII letters keeps the test
  // the same in every locale (a Turkish "i" would not become "I").
  return AsciiUpperCopy(std::u16string_view(Text).substr(0, 21)) == u"<!DOCTYPE HTML PUBLIC" ||
         AsciiUpperCopy(std::u16string_view(Text).substr(0, 6)) == u"<HTML>";
}

std::u16string TransformOutsideMarks(const std::u16string &Text,
                                     const std::function<std::u16string(const std::u16string &)> &Fn,
                                     bool KeepMarks) {
  std::u16string result;
  std::size_t i = 0;
  while (i < Text.size()) {
    std::size_t open = Text.find(u"%!", i);
    std::size_t close = open == std::u16string::npos ? std::u16string::npos : Text.find(u"%!", open + 2);
    if (close == std::u16string::npos) {
      result += Fn(Text.substr(i));
      return result;
    }
    if (open > i) result += Fn(Text.substr(i, open - i));
    if (KeepMarks)
      result.append(Text, open, close + 2 - open);
    else
      result.append(Text, open + 2, close - open - 2);
    i = close + 2;
  }
  return result;
}

std::u16string StripTags(const std::u16string &Text) {
  std::u16string result;
  result.reserve(Text.size());
  std::size_t i = 0;
  while (i < Text.size()) {
    std::size_t lt = Text.find(u'<', i);
    if (lt == std::u16string::npos) {
      result.append(Text, i, std::u16string::npos);
      break;
    }
    result.append(Text, i, lt - i);
    std::size_t gt = Text.find(u'>', lt + 1);
    if (gt == std::u16string::npos) break;
    i = gt + 1;
  }
  return result;
}

namespace {
// The position of "<TAG" (any case) followed by ">" or a blank, from From; npos when none.
std::size_t FindTagNoCase(const std::u16string &Text, std::u16string_view Tag, std::size_t From) {
  for (std::size_t i = Text.find(u'<', From); i != std::u16string::npos; i = Text.find(u'<', i + 1)) {
    if (i + 1 + Tag.size() > Text.size()) return std::u16string::npos;
    bool same = true;
    for (std::size_t k = 0; k < Tag.size() && same; ++k) {
      char16_t c = Text[i + 1 + k];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      same = c == Tag[k];
    }
    if (!same) continue;
    std::size_t after = i + 1 + Tag.size();
    if (after == Text.size() || Text[after] == u'>' || Text[after] == u' ' || Text[after] == u'\t' ||
        Text[after] == u'\r' || Text[after] == u'\n' || Text[after] == u'/')
      return i;
  }
  return std::u16string::npos;
}
}  // namespace

std::u16string ExtractHtmlBodyContent(const std::u16string &Html) {
  std::size_t body = FindTagNoCase(Html, u"BODY", 0);
  if (body == std::u16string::npos) return Html;
  std::size_t start = Html.find(u'>', body);
  if (start == std::u16string::npos) return std::u16string();
  ++start;
  std::size_t end = FindTagNoCase(Html, u"/BODY", start);
  if (end == std::u16string::npos) end = Html.size();
  return Html.substr(start, end - start);
}

std::string EncodeHtmlEntities(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char16_t C : Text) {
    const THtmlEntity *Named = nullptr;
    if (C >= 0xA0 || C == u'"' || C == u'&' || C == u'<' || C == u'>')
      for (const THtmlEntity &E : kHtmlEntities)
        if (E.Code == C) {
          Named = &E;
          break;
        }
    if (Named) {
      Out += '&';
      Out += Named->Name;
      Out += ';';
    } else if (C < 256) {
      Out += static_cast<char>(C);
    } else {
      Out += "&#" + std::to_string(static_cast<unsigned>(C)) + ";";
    }
  }
  return Out;
}

std::string EscapeHtmlText(std::u16string_view Text, unsigned Options) {
  std::string Out;
  Out.reserve(Text.size() + Text.size() / 8);
  bool AfterSpace = (Options & kEscapeAfterSpace) != 0;
  static const char kHex[] = "0123456789ABCDEF";
  for (char16_t C : Text) {
    switch (C) {
      case u' ':
        if (!AfterSpace) {
          Out += ' ';
          AfterSpace = true;
        } else if (Options & kEscapeRepeatedSpaceAsNbsp) {
          Out += "&nbsp;";
        } else if (!(Options & kEscapeDropRepeatedSpaces)) {
          Out += ' ';
        }
        continue;
      case u'\u00A0':
        if (!(AfterSpace && (Options & kEscapeDropRepeatedSpaces))) Out += "&nbsp;";
        continue;
      case u'"': Out += "&quot;"; break;
      case u'&': Out += "&amp;"; break;
      case u'<': Out += "&lt;"; break;
      case u'>': Out += "&gt;"; break;
      default:
        if (C > 255) {
          std::string Digits;
          for (unsigned V = C; V; V >>= 4) Digits.insert(Digits.begin(), kHex[V & 15]);
          Out += "&#x" + Digits + ";";
        } else {
          Out += static_cast<char>(C);
        }
    }
    AfterSpace = false;
  }
  return Out;
}

namespace {
// The charset a document's head declares ("charset=x" or charset="x"), the first non-empty one.
std::string DeclaredCharset(std::string_view Head) {
  const std::string U = UpperCaseAsciiA(Head);
  for (std::size_t At = U.find("CHARSET"); At != std::string::npos; At = U.find("CHARSET", At + 1)) {
    std::size_t P = At + 7;
    while (P < U.size() && U[P] == ' ') ++P;
    if (P < U.size() && U[P] == '=') ++P;
    while (P < U.size() && U[P] == ' ') ++P;
    std::size_t E = P;
    if (P < U.size() && U[P] == '"') {
      E = ++P;
      while (E < U.size() && U[E] != '"' && U[E] != '\r') ++E;
    } else {
      while (E < U.size() && U[E] != '"' && U[E] != '>' && U[E] != ';' && U[E] != ' ') ++E;
    }
    if (E > P) return std::string(Head.substr(P, E - P));
  }
  return {};
}
}  // namespace

std::u16string ConvertHtmlBody(std::string_view Html, std::string_view Charset, std::string_view DefaultCharset,
                               bool Quote) {
  const std::size_t Body = UpperCaseAsciiA(Html).find("<BODY");
  const std::string Declared = Body == std::string::npos ? std::string() : DeclaredCharset(Html.substr(0, Body));
  std::string_view Name = !Charset.empty() ? Charset : !Declared.empty() ? std::string_view(Declared) : DefaultCharset;
  std::u16string Text = ExtractHtmlBodyContent(GetXlatByName(Name)->ToUnicode(Html));
  std::size_t Lead = 0;
  while (Lead < Text.size() && (Text[Lead] == u'\r' || Text[Lead] == u'\n')) ++Lead;
  Text.erase(0, Lead);
  if (!Quote) return Text;
  return u"<BLOCKQUOTE dir=ltr style=\"PADDING-RIGHT: 0px; PADDING-LEFT: 5px; MARGIN-LEFT: 5px; BORDER-LEFT: "
         u"#000000 2px solid; MARGIN-RIGHT: 0px\">\r\n" +
         Text + u"\r\n</BLOCKQUOTE></table></table></table>";
}

std::u16string HtmlBodyToUnicode(std::string_view Html, std::string_view Charset, std::string_view DefaultCharset) {
  return ConvertHtmlBody(Html, Charset, DefaultCharset, false);
}

std::u16string QuoteHtmlBody(std::string_view Html, std::string_view Charset, std::string_view DefaultCharset) {
  return ConvertHtmlBody(Html, Charset, DefaultCharset, true);
}

std::string ColorToHtmlHex(std::uint32_t Color) {
  static const char kHex[] = "0123456789ABCDEF";
  // A system colour is written as the palette's colour it stands for: its
  // number alone would read as a near-black colour.
  Color = ColorToRGB(Color);
  std::string Out = "#";
  for (int Shift : {0, 8, 16}) {
    const unsigned B = (Color >> Shift) & 0xFF;
    Out += kHex[B >> 4];
    Out += kHex[B & 15];
  }
  return Out;
}

std::string MakeHtmlQuoteTable(std::string_view Html, int BoxWidth, std::uint32_t BoxColor) {
  std::string Upper = UpperCaseAsciiA(Html);
  std::string Head, Attrs, Rest;
  const std::size_t Body = Upper.find("<BODY");
  const std::size_t Gt = Body == std::string::npos ? std::string::npos : Upper.find('>', Body);
  if (Gt != std::string::npos) {
    Head = std::string(Html.substr(0, Body + 5)) + " STYLE=\"BACKGROUND:  \">";
    Attrs = Upper.substr(Body + 5, Gt - Body - 5);
    Rest = std::string(Html.substr(Gt + 1));
  } else {
    Head = "<body STYLE=\"BACKGROUND:  \">";
    Rest = std::string(Html);
  }
  Rest += "<body ";
  for (const char *Tag : {"<HTML", "</HTML", "<TITLE", "<META"}) {
    const std::string RestUpper = UpperCaseAsciiA(Rest);
    const std::size_t At = RestUpper.find(Tag);
    if (At == std::string::npos) continue;
    const std::size_t End = RestUpper.find('>', At);
    Rest.erase(At, End == std::string::npos ? std::string::npos : End + 1 - At);
  }
  return Head + "<table border=0 " + Attrs + " > <tr> <td width=" + std::to_string(BoxWidth) +
         " BGCOLOR=" + ColorToHtmlHex(BoxColor) + " border=0 color=white> <td>" + Rest;
}

void StripCssUrl(std::string &Text) {
  if (UpperCaseAsciiA(Text).find("URL(") == std::string::npos || Text.size() < 5) return;
  Text = Text.substr(4, Text.size() - 5);
}

void ReplaceAllOccurrences(std::u16string_view Search, std::u16string_view Replacement, std::u16string &Text) {
  if (Search.empty()) return;
  for (std::size_t At = Text.find(Search); At != std::u16string::npos; At = Text.find(Search, At + Replacement.size()))
    Text.replace(At, Search.size(), Replacement);
}

void ReplaceCharA(std::string &Text, char From, char To) { std::replace(Text.begin(), Text.end(), From, To); }

namespace {
template <typename S>
void StripQuotesOf(S &Text) {
  if (!Text.empty() && (Text.front() == '"' || Text.front() == '\'')) Text.erase(0, 1);
  if (!Text.empty() && (Text.back() == '"' || Text.back() == '\'')) Text.pop_back();
}

template <typename S>
void CollapseSpacesOf(S &Text) {
  std::size_t W = 0;
  bool InRun = false;
  for (std::size_t R = 0; R < Text.size(); ++R) {
    const auto C = Text[R];
    const bool Blank = C == ' ' || C == '\n' || C == '\r' || C == '\t';
    if (Blank && InRun) continue;
    InRun = Blank;
    Text[W++] = Blank ? ' ' : C;
  }
  Text.resize(W);
}
}  // namespace

void StripQuotesA(std::string &Text) { StripQuotesOf(Text); }
void StripQuotesW(std::u16string &Text) { StripQuotesOf(Text); }
void NbspToSpaceA(std::string &Text) { ReplaceCharA(Text, '\xA0', ' '); }
void CollapseSpacesA(std::string &Text) { CollapseSpacesOf(Text); }
void CollapseSpacesW(std::u16string &Text) { CollapseSpacesOf(Text); }

void SpacesToNbspA(std::string &Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char C = Text[i];
    if (C == ' ' || C == '\t')
      Out += "&nbsp;";
    else if (C == '\n' && i > 0 && Text[i - 1] != '\r')
      Out += '\r';
    else
      Out += C;
  }
  Text = std::move(Out);
}

void WhiteToNbspA(std::string &Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char C : Text)
    if (C == ' ' || C == '\t' || C == '\r' || C == '\n')
      Out += "&nbsp;";
    else
      Out += C;
  Text = std::move(Out);
}
