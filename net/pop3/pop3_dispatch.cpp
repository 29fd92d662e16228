/*
 * Turns the raw header of a message on the server into the texts the message manager lists. The
 * TPopMessage constructor drives it: FieldOf cuts a field out of the header, the decoders make it
 * readable, and PopAddressTexts merges the address fields into one line. A missing field simply
 * leaves its text empty. The end of the file holds the replaceable hooks and the wait time of the
 * session.
 */
#include "net/pop3/pop3_dispatch.h"

#include "foundation/hook_tables.h"

#include <algorithm>

#include "foundation/language_display.h"
#include "msgformat/address_lists.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_dates.h"
#include "msgformat/mail_text_helpers.h"

namespace {

std::u16string TrimW(std::u16string S) {
  while (!S.empty() && (S.front() == u' ' || S.front() == u'\t')) S.erase(0, 1);
  while (!S.empty() && (S.back() == u' ' || S.back() == u'\t')) S.pop_back();
  return S;
}

std::string TrimA(std::string S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.erase(0, 1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.pop_back();
  return S;
}

// The unfolded value of the first field Name of the header, or empty.
std::string FieldOf(const std::string &Header, const std::string &Name) {
  std::size_t P = 0;
  while (P < Header.size()) {
    std::size_t E = Header.find('\n', P);
    if (E == std::string::npos) E = Header.size();
    std::string Line = Header.substr(P, E - P);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    // The blank line ends the header, so a body line such as "Subject: x" is never taken for a
    // field.
    if (Line.empty()) break;
    // Has to move on before the checks below, as their continue would otherwise read the same line
    // forever. After a last line without a line break P lies past the end, which ends the loop.
    P = E + 1;
    // The size check keeps the index in range. The colon must follow the name directly, so
    // "Subject-X:" does not match "Subject".
    if (Line.size() <= Name.size() || Line[Name.size()] != ':') continue;
    bool Same = true;
    for (std::size_t K = 0; K < Name.size() && Same; ++K)
      Same = std::tolower(static_cast<unsigned char>(Line[K])) == std::tolower(static_cast<unsigned char>(Name[K]));
    if (!Same) continue;
    std::string V = Line.substr(Name.size() + 1);
    // Folded continuation lines belong to the value.
    while (P < Header.size() && (Header[P] == ' ' || Header[P] == '\t')) {
      std::size_t F = Header.find('\n', P);
      if (F == std::string::npos) F = Header.size();
      std::string More = Header.substr(P, F - P);
      if (!More.empty() && More.back() == '\r') More.pop_back();
      // Only the line break is dropped; the leading blank stays and separates the words, so "a",
      // CR LF, " b" gives "a b".
      V += More;
      P = F + 1;
    }
    return TrimA(V);
  }
  return {};
}

}  // namespace

void PopAddressTexts(const std::string &Header, const std::vector<std::string> &Fields, std::u16string &Shown,
                     std::u16string &Names) {
  struct TEntry {
    std::u16string Addr, Text;
    bool Named;
  };
  // A list rather than a map, because the addresses are shown in the order they were met.
  std::vector<TEntry> Display;
  std::vector<std::u16string> NameList;
  for (const std::string &F : Fields) {
    const std::string V = FieldOf(Header, F);
    if (V.empty()) continue;
    TRFCAddressList L;
    L.AddFromString(V);
    for (int I = 0; I < L.Count(); ++I) {
      std::u16string Addr = L.GetMailboxW(I);
      const std::u16string Domain = L.GetDomainW(I);
      if (!Domain.empty()) Addr += u"@" + Domain;
      std::u16string Name = TrimW(L.GetNameDecodedW(I));
      if (!Name.empty() && Name.front() != u'"') {
        if (Name.size() >= 2 && Name.back() == u'"') Name = Name.substr(1, Name.size() - 2);
        if (Name == Addr) Name.clear();
      }
      if (Addr.empty() && Name.empty()) continue;
      // Collected before the duplicate check, so a name given in both From and Sender appears
      // twice in Names though its address is shown once.
      if (!Name.empty()) NameList.push_back(Name);
      const std::u16string Text = Name.empty() ? Addr : Name + u" <" + Addr + u">";
      auto Met = std::find_if(Display.begin(), Display.end(), [&](const TEntry &E) { return E.Addr == Addr; });
      if (Met == Display.end()) {
        Display.push_back({Addr, Text, !Name.empty()});
      } else if (!Met->Named && !Name.empty()) {
        // A named entry replaces the plain address met before.
        Display.erase(Met);
        Display.push_back({Addr, Text, true});
      }
    }
  }
  auto Join = [](const std::vector<std::u16string> &Parts) {
    std::u16string R;
    for (const auto &P : Parts) {
      if (!R.empty()) R += u",";
      // The blanks around each part give "A , B" for two parts; the final trim removes the outer
      // ones.
      R += u" " + P + u" ";
    }
    return TrimW(R);
  };
  std::vector<std::u16string> Texts;
  for (const auto &E : Display) Texts.push_back(E.Text);
  Shown = Join(Texts);
  // With no name at all, Names falls back to the first address only, even when Shown lists
  // several.
  Names = NameList.empty() ? (Texts.empty() ? std::u16string() : Texts.front()) : Join(NameList);
}

TPopMessage::TPopMessage(std::int32_t AN, const std::string &AHeader, TPopMsgFlags AFlags, std::int64_t ASize)
    : N(AN), Flags(AFlags), Size(ASize), FHeaders(AHeader) {
  std::u16string Subj;
  DecodeHeaderW(FieldOf(AHeader, "Subject"), false, Subj);
  fSubjW = TrimW(Subj);
  // Works on the trimmed subject, so the line above must come first.
  fSubjCutResW = StripReplyPrefix(fSubjW);
  fMsgID = FieldOf(AHeader, "Message-ID");
  // The order of the fields decides the order shown, so From leads.
  PopAddressTexts(AHeader, {"From", "Sender", "Reply-To"}, fFromW, fFromNameW);
  PopAddressTexts(AHeader, {"To", "Cc", "Bcc"}, fToW, fToNameW);
  TDateTimeEx Ex{};
  const std::string D = FieldOf(AHeader, "Date");
  // Without a Date field, or with one that cannot be parsed, fTimeW stays empty.
  if (!D.empty() && ParseRFCDate(D, Time, Ex))
    fTimeW = FormatDateTimeSmart(Time, NowLocal(), 0, u"", false, false, u"", u" ", 0, false, u"", 1, false);
}

PL_HOOK_TABLE(TPopDispatcherHooks, PopDispatcherHooks)

std::function<std::uint32_t()> &PopDispatcherWaitSliceMs() {
  // Created at the first call and handed out by reference, so assigning to the result changes the
  // wait for the whole process until it is set back.
  static std::function<std::uint32_t()> F = [] { return 30000u; };
  return F;
}
