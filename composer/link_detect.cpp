/*
 * Decides by plain string tests whether text is a link, with no full URL or address parsing.
 * FindLinkWord cuts the word before the caret out of a run and judges it by the prefix table and
 * the e-mail test; LinkTargetFor uses the same two tests to decide on "mailto:". The functions
 * keep no state.
 */
#include "composer/link_detect.h"

#include <array>

namespace {

// Entries must be lower case, because StartsWithCI lowers only the text and not the prefix.
constexpr std::array<std::u16string_view, 33> kLinkPrefixes = {
    u"http://", u"ftp://",   u"file://",  u"gopher://", u"mailto:",  u"https://", u"news:",   u"telnet:",
    u"wais:",   u"www.",     u"ftp.",     u"callto://", u"skype://", u"tel://",   u"tel:+",   u"carmen://",
    u"snews://", u"nntps://", u"callme:", u"wais://",   u"iecm://",  u"afs://",   u"msgid:",  u"pops:",
    u"sips:",   u"nntp:",    u"mid:",     u"pop:",      u"jid:",     u"url:",     u"sip:",    u"icq:",
    u"rss:",
};

char16_t LowerAscii(char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; }

bool StartsWithCI(std::u16string_view Text, std::u16string_view Prefix) {
  if (Prefix.empty() || Text.size() < Prefix.size()) return false;
  for (std::size_t i = 0; i < Prefix.size(); ++i)
    if (LowerAscii(Text[i]) != Prefix[i]) return false;
  return true;
}

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t' || C == 0x00A0 || C == u'\r' || C == u'\n' || C == 0x2028 || C == 0x2029; }

bool IsSmartQuote(char16_t C) { return C >= 0x0091 && C <= 0x0094; }

bool IsOpening(char16_t C) {
  return C == u'"' || C == u'\'' || C == u'(' || C == u'<' || C == u'[' || C == u'{' || IsSmartQuote(C);
}

bool IsClosing(char16_t C) {
  return C == u'"' || C == u'\'' || C == u')' || C == u',' || C == u':' || C == u';' || C == u'>' || C == u']' ||
         C == u'}' || IsSmartQuote(C);
}

}  // namespace

bool HasLinkPrefix(std::u16string_view Text) {
  for (std::u16string_view p : kLinkPrefixes)
    if (StartsWithCI(Text, p)) return true;
  return false;
}

bool LooksLikeEmail(std::u16string_view Text) {
  const std::size_t at = Text.find(u'@');
  if (at == std::u16string_view::npos) return false;
  // The first "@" is compared with the last dot: "a.b@org" has them at 3 and 1 and fails.
  const std::size_t dot = Text.rfind(u'.');
  return dot != std::u16string_view::npos && dot > at;
}

bool IsUrlText(std::u16string_view Text) {
  for (std::u16string_view p : kLinkPrefixes)
    if (p != u"tel:+" && Text.size() > p.size() && StartsWithCI(Text, p)) return true;
  return false;
}

std::u16string CleanLinkTarget(std::u16string_view Target) {
  std::u16string r;
  r.reserve(Target.size());
  for (char16_t c : Target)
    if (c != u'\r' && c != u'\n') r += c;
  return r;
}

std::u16string LinkTargetFor(const std::u16string &Target) {
  if (!HasLinkPrefix(Target) && LooksLikeEmail(Target) && (Target.empty() || Target[0] != u'_'))
    return u"mailto:" + Target;
  return Target;
}

bool FindLinkWord(std::u16string_view Text, int Caret, TLinkWord &Out) {
  Out = TLinkWord{};
  // The upper bound also keeps the index end - 1 below inside Text.
  if (Caret <= 2 || Caret > static_cast<int>(Text.size())) return false;
  int start = Caret;
  while (start > 0 && !IsBlank(Text[static_cast<std::size_t>(start - 1)])) --start;
  int end = Caret;
  if (start < end && IsOpening(Text[static_cast<std::size_t>(start)])) ++start;
  if (start < end && IsClosing(Text[static_cast<std::size_t>(end - 1)])) {
    --end;
    Out.DroppedLast = true;
  }
  if (start >= end) return false;
  Out.Start = start;
  Out.Length = end - start;
  // Filled in before the verdict, so a caller can get a word along with false.
  Out.Word = std::u16string(Text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  return LooksLikeEmail(Out.Word) || HasLinkPrefix(Out.Word);
}
