/*
 * Recognises URL, e-mail and phone texts and builds the strings that a QR code carries for links,
 * contacts, messages, places and networks. The functions keep no state, and the builders do not
 * call the recognisers, so a caller that wants checked input has to check it first. Bookmark,
 * MeCard and Wi-Fi values are escaped before joining; the other builders insert theirs without
 * escaping.
 */
#include "organizer/qr_payloads.h"

#include "foundation/charsets.h"
#include "foundation/regexp.h"
#include "foundation/text_utils.h"

namespace qr {

namespace {

constexpr std::u16string_view kCrLf = u"\r\n";

// The URL pattern keeps the characters of "&amp;" in its classes and the
// blanks before its address branch, so a bare IP address is no URL.
constexpr std::string_view kUrlPattern =
    R"re(^(http\://|https\://|ftp\://)?([a-zA-Z0-9\.\-]+(\:[a-zA-Z0-9\.&amp;%\$\-]+)*@)?((      25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[1-9])\.(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[1-9]|0)\.(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[1-9]|0)\.(25[0-5]|2[0-4][0-9]|[0-1]{1}[0-9]{2}|[1-9]{1}[0-9]{1}|[0-9])|([a-zA-Z0-9\-]+\.)*[a-zA-Z0-9\-]+\.[a-zA-Z]{2,4})(\:[0-9]+)?(/[^/][a-zA-Z0-9\.\,\?\'\\/\+&amp;%\$#\=~_\-@]*)*$)re";
// The last label takes 2 to 6 letters: "museum" passes, a seven-letter one does not.
constexpr std::string_view kEmailPattern = R"re(^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,6}$)re";

// Both patterns are anchored at each end, so the whole trimmed text has to match. The text is
// converted to UTF-8 to agree with the poUTF8 option.
bool Matches(std::string_view Pattern, std::u16string_view Text) {
  TPcre re;
  re.SetPattern(Pattern);
  re.SetPattOptions(TPattOptions{poUTF8});
  return re.Match(UnicodeToCodePage(TrimW(Text), CP_UTF8)) > 0;
}

// The views may point into temporaries, such as escaped values, because those live until the
// calling expression ends and the result holds its own copy.
std::u16string Join(std::initializer_list<std::u16string_view> Parts) {
  std::u16string result;
  for (std::u16string_view part : Parts) result += part;
  return result;
}

}  // namespace

// Blanks count as text here, since nothing is trimmed.
bool IsNonEmptyText(std::u16string_view Text) { return !Text.empty(); }
bool IsURLText(std::u16string_view Text) { return Matches(kUrlPattern, Text); }
bool IsEmailText(std::u16string_view Text) { return Matches(kEmailPattern, Text); }

// One pass checks each character against the one before it. "+49 (30) 123-456" passes with 10
// digits, while "12-34.56" fails for mixing separators.
bool IsPhoneText(std::u16string_view Text) {
  const std::u16string text = TrimW(Text);
  if (text.empty()) return false;
  int digits = 0;
  bool bracketOpen = false;
  char16_t separator = 0;  // the kind of separator in use, "-" or "."
  char16_t previous = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      ++digits;
    } else if (c == u' ') {
      if (previous == u' ') return false;
    } else if (c == u'+') {
      // The index refers to the trimmed text, so leading blanks before the plus do no harm.
      if (i != 0) return false;
    } else if (c == u'(') {
      if (bracketOpen) return false;
      bracketOpen = true;
    } else if (c == u')') {
      // Refuses a closing bracket without an opening one, and the empty pair "()".
      if (!bracketOpen || previous == u'(') return false;
      bracketOpen = false;
    } else if (c == u'-' || c == u'.') {
      if (separator != 0 && separator != c) return false;
      if (previous == c) return false;
      separator = c;
    } else {
      return false;
    }
    previous = c;
  }
  // Only digits count towards the 4 to 18; a bracket still open at the end fails.
  return !bracketOpen && digits >= 4 && digits <= 18;
}

std::u16string UrlPayload(std::u16string_view Url) { return TrimW(Url); }
std::u16string EmailPayload(std::u16string_view Address) { return Join({u"EMAIL:", Address}); }

// "+49 (30) 123-456" becomes "TEL:+4930123456". Text without digits or plus leaves just "TEL:".
std::u16string PhonePayload(std::u16string_view Number) {
  std::u16string result = u"TEL:";
  for (char16_t c : TrimW(Number))
    if (c == u'+' || (c >= u'0' && c <= u'9')) result += c;
  return result;
}

std::u16string VCardPayload(std::u16string_view First, std::u16string_view Last, std::u16string_view Phone,
                            std::u16string_view Site, std::u16string_view Org, std::u16string_view Email) {
  return Join({u"BEGIN:VCARD\r\nN:", First, u" ", Last, u"; ", kCrLf, u"TEL:", Phone, u"; ", kCrLf, u"EMAIL:", Email,
               u"; ", kCrLf, u"ORG:", Org, u"; ", kCrLf, u"URL:", Site, kCrLf, u"END:VCARD"});
}

// Call this on single values, not on a joined payload, whose own delimiters would be escaped too.
// The value a;b\c becomes a\;b\\c.
std::u16string EscapeFieldValue(std::u16string_view Value) {
  std::u16string result;
  for (char16_t c : Value) {
    if (c == u'\\' || c == u';' || c == u',' || c == u':' || c == u'"') result += u'\\';
    result += c;
  }
  return result;
}

// The title is written first although the URL is the first parameter. The colon after the URL's
// scheme comes out as \: in the payload.
std::u16string BookmarkPayload(std::u16string_view Url, std::u16string_view Title) {
  return Join({u"MEBKM:TITLE:", EscapeFieldValue(Title), u"; ", u"URL:", EscapeFieldValue(Url), u";"});
}

std::u16string SendEmailPayload(std::u16string_view To, std::u16string_view Subject, std::u16string_view Body) {
  return Join({u"MATMSG:TO:", To, u"; ", u"SUB:", Subject, u"; ", u"BODY:", Body, u";"});
}

std::u16string SmsPayload(std::u16string_view Phone, std::u16string_view Message) {
  return Join({u"SMSTO:", Phone, u":", Message});
}

// The commas between address parts are added after escaping, so a comma inside a value appears as
// \, and stays distinct from a separator. Empty fields still get their line, for example "NOTE:;".
std::u16string MeCardPayload(const TMeCardFields &F) {
  auto e = EscapeFieldValue;
  return Join({u"MECARD:\r\nN:", e(F.Last), u",", e(F.First), kCrLf, u"TEL-AV:", e(F.VideoCall), u";", kCrLf,
               u"TEL:", e(F.Phone), u";", kCrLf, u"EMAIL:", e(F.Email), u";", kCrLf, u"URL:", e(F.Url), u";", kCrLf,
               u"NOTE:", e(F.Note), u";", kCrLf, u"BDAY:", e(F.Birthday), u";", kCrLf, u"ADR:,,", e(F.Address), u",",
               e(F.District), u",", e(F.City), u",", e(F.Zip), u",", e(F.Country), u";", kCrLf, u";"});
}

// Latitude comes before longitude, and both are copied without a range or format check.
std::u16string GeoPayload(std::u16string_view Name, std::u16string_view Latitude, std::u16string_view Longitude) {
  return Join({u"BEGIN:VCARD\r\nN:;", Name, kCrLf, u"GEO:", Latitude, u";", Longitude, kCrLf, u"END:VCARD"});
}

// The type is written before the password, the reverse of the parameter order; the lone semicolon
// ends the record.
std::u16string WiFiPayload(std::u16string_view Ssid, std::u16string_view Password, std::u16string_view Type) {
  return Join({u"WIFI:\r\nS:", EscapeFieldValue(Ssid), u";", kCrLf, u"T:", EscapeFieldValue(Type), u";", kCrLf,
               u"P:", EscapeFieldValue(Password), u";", kCrLf, u";"});
}

}  // namespace qr
