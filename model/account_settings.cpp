/*
 * Converts between the stored forms of account settings and the forms callers use, and carries
 * older forms over to newer ones. Getters look at the newest form first and fall back to older
 * ones; some of them write the converted value back, so that later reads find it directly.
 * ApplyOldOptionFlags spreads a packed bit set over separate values, and ApplyAccountInitialValues
 * fills a new container through the same setters. State lives in the container, apart from the
 * sound-time cache a caller may pass in.
 */
#include "model/account_settings.h"

#include "foundation/hook_tables.h"

#include "foundation/charsets.h"
#include "foundation/messages.h"
#include "msgformat/imap_utf7.h"
#include "msgformat/mail_text_helpers.h"

namespace {

// Older option bit -> Boolean value identifier.
struct TOptionBit {
  int Bit;
  std::int32_t Id;
};
// Bits that stand for a choice among several values, such as 5 and 6 or 79 to 82, are not listed
// here; ApplyOldOptionFlags turns those into enumerations and modes.
constexpr TOptionBit kOptionBits[] = {
    {0, 33042},  {1, 33022},  {2, 33034},  {3, 33062},  {4, 33010},  {7, 33091},  {9, 33082},  {10, 33008},
    {11, 33090}, {12, 33030}, {16, 33011}, {17, 33035}, {18, 33036}, {19, 33083}, {20, 33029}, {21, 33028},
    {24, 33078}, {26, 33044}, {27, 33068}, {29, 33026}, {30, 33086}, {31, 33020}, {32, 33003}, {33, 33004},
    {34, 33019}, {35, 33070}, {36, 33012}, {37, 33037}, {39, 33025}, {40, 33040}, {42, 33069}, {43, 33041},
    {44, 33071}, {46, 33087}, {47, 33088}, {48, 33067}, {49, 33027}, {50, 33065}, {51, 33076}, {52, 33021},
    {54, 33038}, {55, 33039}, {56, 33084}, {57, 33043}, {58, 33013}, {59, 33045}, {60, 33081}, {61, 33080},
    {62, 33064}, {63, 33063}, {64, 33089}, {65, 33072}, {67, 33024}, {68, 33016}, {69, 33014}, {70, 33018},
    {71, 33015}, {72, 33017}, {73, 33057}, {74, 33058}, {75, 33046}, {76, 33052}, {77, 33050}, {78, 33051},
    {83, 33054}, {84, 33055}, {85, 33061}, {86, 33048}, {87, 33059}, {88, 33047}, {89, 33056}, {90, 33023},
    {91, 33049}, {92, 33074}, {93, 33060}, {94, 33006}, {95, 33066}, {96, 33032}, {98, 33079}, {101, 33248},
};

bool IsPureAscii(std::u16string_view S) {
  for (char16_t c : S)
    if (c > 127) return false;
  return true;
}

// A missing minute part counts as 0, so "7" gives 420. Spaces are skipped, a second colon fails,
// and "24:30" passes the hour check but is cut to 1440.
int ParseClock(std::u16string_view S) {
  // "h:mm" or "hh:mm"; anything unreadable is midnight.
  int h = 0, m = 0, *cur = &h;
  bool any = false;
  for (char16_t c : S) {
    if (c >= u'0' && c <= u'9') {
      // Stops long digit runs before the multiplication can overflow an int; no number this large
      // passes the range check below anyway.
      if (*cur > 1000) return 0;
      *cur = *cur * 10 + (c - u'0');
      any = true;
    } else if (c == u':' && cur == &h) {
      cur = &m;
    } else if (c != u' ') {
      return 0;
    }
  }
  if (!any || h > 24 || m > 59) return 0;
  int v = h * 60 + m;
  return v > 24 * 60 ? 24 * 60 : v;
}

}  // namespace

std::u16string TimeRangeToStr(const TTimeRange &R) {
  auto two = [](int v) {
    std::u16string s;
    s += static_cast<char16_t>(u'0' + (v / 10) % 10);
    s += static_cast<char16_t>(u'0' + v % 10);
    return s;
  };
  return two(R.StartMin / 60) + u":" + two(R.StartMin % 60) + u"-" + two(R.EndMin / 60) + u":" + two(R.EndMin % 60);
}

TTimeRange ParseTimeRange(const std::u16string &S) {
  TTimeRange R;
  std::size_t p = S.find(u'-');
  // An empty text also lands here and gives 0 to 1440, so an unset sound time means the whole day.
  if (p == std::u16string::npos) {
    R.StartMin = ParseClock(S);
    R.EndMin = 24 * 60;
  } else {
    R.StartMin = ParseClock(std::u16string_view(S).substr(0, p));
    R.EndMin = ParseClock(std::u16string_view(S).substr(p + 1));
  }
  return R;
}

// An empty result under Id sends the read to the plain text under OldId, which is then stored
// scrambled under Id. The getter therefore changes the container the first time an older value is
// met; ClearOld decides whether that value is emptied as well.
std::u16string TAccountSettings::ConvertingCredential(std::int32_t Id, std::int32_t OldId, bool ClearOld) {
  std::u16string v = UnscramblePassword(fDC.GetAStr(Id), true);
  if (!v.empty()) return v;
  std::u16string old = fDC.GetWStr(OldId);
  if (!old.empty()) StoreCredential(Id, ClearOld ? OldId : 0, old);
  return old;
}

// Reads without converting: the container stays as it is until the setter runs. The test is on the
// stored string, so a present scrambled value wins even if it unscrambles to nothing.
std::u16string TAccountSettings::PlainFallbackCredential(std::int32_t Id, std::int32_t OldId) {
  std::string s = fDC.GetAStr(Id);
  if (!s.empty()) return UnscramblePassword(s, true);
  return fDC.GetWStr(OldId);
}

void TAccountSettings::StoreCredential(std::int32_t Id, std::int32_t OldId, const std::u16string &V) {
  fDC.SetAStr(Id, ScramblePassword(V, true));
  if (OldId != 0 && fDC.HasIndex(OldId)) fDC.SetWStr(OldId, std::u16string());
}

std::u16string TAccountSettings::RawTemplate(const std::int32_t (&Ids)[3]) {
  std::u16string w = fDC.GetWStr(Ids[2]);
  if (!w.empty()) return w;
  std::string a = fDC.GetAStr(Ids[1]);
  if (a.empty()) a = fDC.GetAStr(Ids[0]);
  return MarkedUtf8ToWide(a);
}

std::u16string TAccountSettings::GetTemplate(const std::int32_t (&Ids)[3], bool BlankWhenEmpty) {
  std::u16string r = RawTemplate(Ids);
  if (r.empty() && BlankWhenEmpty) return u"%BLANK";
  return r;
}

void TAccountSettings::SetTemplate(const std::int32_t (&Ids)[3], const std::u16string &V) {
  fDC.SetAStr(Ids[0], UnicodeToCodePage(V, LegacyAnsiCodePage()));
  fDC.SetAStr(Ids[1], WideToMarkedUtf8(V));
  fDC.SetWStr(Ids[2], V);
}

// A wide value that is pure ASCII and contains "&" is taken as already encoded and copied as it
// stands, since encoding again would turn "&" into "&-". Other wide names are encoded, "Entwürfe"
// becoming "Entw&APw-rfe". The new type is stored too, so the conversion runs once.
std::string TAccountSettings::GetImapName(std::int32_t Id) {
  if (fDC.FindType(Id) != dvtWideString) return fDC.GetAStr(Id);
  std::u16string w = fDC.GetWStr(Id);
  std::string a;
  if (IsPureAscii(w) && w.find(u'&') != std::u16string::npos) {
    a.reserve(w.size());
    for (char16_t c : w) a += static_cast<char>(c);
  } else {
    EncodeImapUTF7(w, a);
  }
  fDC.SetType(Id, dvtAnsiString);
  fDC.SetAStr(Id, a);
  return a;
}

void TAccountSettings::SetImapName(std::int32_t Id, const std::string &V) {
  if (fDC.FindType(Id) == dvtWideString) fDC.SetType(Id, dvtAnsiString);
  fDC.SetAStr(Id, V);
}

TTimeRange TAccountSettings::GetSoundTime(TSoundTimeCache *Cache) {
  if (Cache && Cache->Valid) return Cache->Range;
  TTimeRange r = ParseTimeRange(fDC.GetWStr(accs::SoundTime));
  if (Cache) {
    Cache->Range = r;
    Cache->Valid = true;
  }
  return r;
}

void TAccountSettings::SetSoundTime(const TTimeRange &R, TSoundTimeCache *Cache) {
  if (Cache) {
    Cache->Range = R;
    Cache->Valid = true;
  }
  fDC.SetWStr(accs::SoundTime, TimeRangeToStr(R));
}

// The literal below is split after some separators because a hex escape swallows the hex digits
// that follow: "\x01" joined to "15m" would no longer be U+0001.
std::u16string TAccountSettings::GetPostponedSendings() {
  std::u16string v = fDC.GetWStr(accs::PostponedSendings);
  if (!v.empty()) return v;
  v = GetLngString(3069);
  // A table without the entry answers a stand-in text without separators.
  if (v.find(u'\x01') == std::u16string::npos)
    v = u"+15 min\x01" u"15m\x01+1 hour\x01" u"1h\x01Next day\x01" u"8:00 1d";
  return v;
}

// The built-in text gives six entries, labels alternating with times: "+15 min", "15m" and so on.
// Empty pieces between separators are kept, so the pairs stay aligned.
std::unique_ptr<TStringList> TAccountSettings::ListPostponedSendings() {
  auto L = std::make_unique<TStringList>();
  std::u16string s = GetPostponedSendings();
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == u'\x01') {
      L->Add(s.substr(start, i - start));
      start = i + 1;
    }
  if (start < s.size()) L->Add(s.substr(start));
  return L;
}

std::u16string TAccountSettings::GetQReplyTemplateW() {
  std::u16string v = fDC.GetWStr(accs::QReplyTemplateW);
  return v.empty() ? u"%QBODY\r\n\r\n%QUOTES" : v;
}

std::int32_t TAccountSettings::ImapConnectMode() {
  std::int32_t v = fDC.GetInt(accs::ImapConnectMode);
  if (v != 0) return v;
  // The first switch that is set wins, and 2 also serves when none is. Storing the result ends the
  // use of the switches, so they must be in place before the first call.
  if (fDC.GetBool(33052)) v = 1;
  else if (fDC.GetBool(33051)) v = 2;
  else if (fDC.GetBool(33049)) v = 3;
  else if (fDC.GetBool(33050)) v = 4;
  else v = 2;
  fDC.SetInt(accs::ImapConnectMode, v);
  return v;
}

void TAccountSettings::ApplyOldOptionFlags(const std::uint8_t (&Bits)[13]) {
  // Bit n is counted from the low end of byte n / 8: bit 101 is bit 5 of byte 12. The bound of 104
  // matches the 13 bytes.
  auto bit = [&](int n) { return n >= 0 && n < 104 && ((Bits[n / 8] >> (n % 8)) & 1) != 0; };
  for (const TOptionBit &B : kOptionBits) fDC.SetBool(B.Id, bit(B.Bit));
  Set_8BitEncode(bit(5) ? u8eNone : bit(6) ? u8eQP : u8eBase64);
  TUserQuotationType q = uqtNone;
  if (bit(8)) q = bit(14) ? uqtFirstInitial : uqtInitials;
  else if (bit(13)) q = bit(14) ? uqtFirstName : bit(15) ? uqtLastName : uqtName;
  Set_QuoteType(q);
  Set_AttachmentEncode(bit(28) ? uaeUUE : uaeBase64);
  Set_ProtocolType(bit(41) ? uptIMAP : bit(100) ? uptExchange : bit(97) ? uptNNTP : uptPop);
  Set_RCRAction(bit(22) ? rcraPut : bit(23) ? rcraSend : bit(25) ? rcraEdit : rcraIgnore);
  Set_DelMode(bit(79) ? 1 : bit(80) ? 2 : 0);
  Set_AltDelMode(bit(81) ? 0 : bit(82) ? 2 : 1);
}

PL_HOOK_TABLE(TAccountSettingsServices, AccountSettingsServices)

void ApplyAccountInitialValues(TDataContainer &DC) {
  // Calling an empty std::function throws, hence the test before the call.
  const auto &hook = AccountSettingsServices().GlobalLogHighlight;
  const bool GlobalLogHighlight = hook ? hook() : false;
  TAccountSettings S(DC);
  bool modified = DC.Modified();
  S.SetRASRedialDelay(120);
  S.SetRASRedialTries(10);
  S.SetTimeout(60);
  S.SetReadTime(2);
  S.SetImapFolderRefresh(5);
  S.SetImapFolderRefreshType(1);
  S.SetImapFullTextLimit(10);
  S.SetImapMaxMultiPort(1);
  S.SetKnownChatAggressive(ucaFlash);
  S.SetUnknownChatAggressive(ucaFlash);
  S.SetChatMode(ucmKnown);
  S.SetMaxMsgSize(100);
  S.SetMaxLog(20);
  S.SetHistoryMax(40);
  S.SetLogHighlight(GlobalLogHighlight);
  S.SetSoundTime(TTimeRange());
  // Put back after the last setter, so that filling in defaults does not by itself count as a
  // change to save.
  DC.SetModified(modified);
}
