/*
 * Supplies what is needed to judge messages by their headers alone: the account's selective
 * download filters, a view that offers each header as a message source and writes the verdict back
 * to the list, and a short summary of a header. Source is called for a record before its test and
 * again afterwards, and Judge then stores the outcome through SetVerdict. The summary works on the
 * raw header text, where fields are first unfolded and then decoded.
 */
#include "net/pop3/pop3_prefilter.h"

#include <cctype>

#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_filters.h"
#include "model/model_startup.h"
#include "msgformat/address_lists.h"
#include "msgformat/encoded_words.h"

// Shared filters come first, then those of the account's own set. Only the shared ones are kept
// alive by the result; the others are bare pointers into the account's storage.
TSelectiveFilters SelectiveDownloadFilters(TUser &U) {
  TSelectiveFilters R;
  TAccountFilters &AF = AccountFilters(U);
  AF.GetFilterDB();
  for (TFilterRef &Ref : AF.SharedFilters(kFilterKindSelectiveDownload))
    if (auto *F = dynamic_cast<TMessageFilter *>(Ref.get())) {
      R.Filters.push_back(F);
      // Held takes over the reference, so that F in Filters stays valid as long as the result
      // does.
      R.Held.push_back(std::move(Ref));
    }
  TFilterStorage *Store = AccountFilterStore(U);
  // Without a store or a loaded set only the shared filters remain. Filters below level 0 are left
  // out.
  if (TMsgFilterList *Set = Store ? Store->LoadedFilterSet(kFilterKindSelectiveDownload) : nullptr)
    for (int I = 0; I < Set->Count(); ++I)
      if (Set->GetLevel(I) == 0)
        if (TMessageFilter *F = Set->GetFilter(I)) R.Filters.push_back(F);
  return R;
}

TMsgSource *TPopSelectiveView::Source(int I, const std::vector<std::u16string> *Signals) {
  // The second call for a record (after its test) only takes the context away.
  if (!fSource || fSourceIdx != I) {
    fSource = std::make_unique<TMemContentMsgSource>();
    fSource->SetData(fList.GetHeader(I));
    fSourceIdx = I;
  }
  fSignals.Clear();
  if (Signals)
    for (const std::u16string &S : *Signals) fSignals.Add(S);
  // The context points at the member, not at the caller's vector, and is null without signals.
  fSource->fContext = fSignals.Count() > 0 ? &fSignals : nullptr;
  return fSource.get();
}

void TPopSelectiveView::Judge(int I, std::uint16_t OldFlags, std::uint16_t NewFlags, TPopMsgFilterAction Action,
                              const std::u16string &FilterName) {
  fList.SetVerdict(I, TPopMsgFlags::FromBits(OldFlags), TPopMsgFlags::FromBits(NewFlags), Action, FilterName);
}

namespace {

// The value of the first header field Name with its folded lines joined.
std::string UnfoldedField(const std::string &Text, const char *Name) {
  const std::size_t NameLen = std::char_traits<char>::length(Name);
  std::size_t P = 0;
  while (P < Text.size()) {
    std::size_t E = Text.find("\r\n", P);
    if (E == std::string::npos) E = Text.size();
    if (E == P) break;  // the end of the header
    // The length test comes first and keeps the index inside the line. The colon must follow at
    // once, so "To" does not match "Total:".
    bool Same = E - P > NameLen && Text[P + NameLen] == ':';
    for (std::size_t K = 0; Same && K < NameLen; ++K)
      Same = std::tolower(static_cast<unsigned char>(Text[P + K])) == std::tolower(static_cast<unsigned char>(Name[K]));
    if (Same) {
      std::string V = Text.substr(P + NameLen + 1, E - P - NameLen - 1);
      // Continuation lines begin with a blank.
      while (E + 2 < Text.size() && (Text[E + 2] == ' ' || Text[E + 2] == '\t')) {
        const std::size_t B = E + 2;
        E = Text.find("\r\n", B);
        if (E == std::string::npos) E = Text.size();
        // The leading blank of the continuation stays, so "Subject: a", folded before " b", gives
        // " a b".
        V += Text.substr(B, E - B);
      }
      return V;
    }
    // On a last line without an end this passes the size and stops the loop.
    P = E + 2;
  }
  return {};
}

// Fields are tried in the order given; one without a usable address passes the turn to the next.
std::u16string FirstAddress(const std::string &Header, std::initializer_list<const char *> Fields) {
  for (const char *F : Fields) {
    TRFCAddressList L;
    // The view refers to a temporary string that lasts only to the end of this statement.
    L.AddFromString(std::string_view(UnfoldedField(Header, F)));
    for (int I = 0; I < L.Count(); ++I) {
      const std::u16string Addr = L.GetMailboxW(I).empty() ? std::u16string() : L.GetAddrW(I);
      if (Addr.empty()) continue;
      const std::u16string Name = TrimW(UnquoteW(L.GetNameDecodedW(I)));
      return Name.empty() ? Addr : Name + u" <" + Addr + u">";
    }
  }
  return {};
}

}  // namespace

THeaderSummary SummariseHeader(const std::string &Header) {
  THeaderSummary S;
  S.Sender = FirstAddress(Header, {"From", "Sender", "Reply-To"});
  S.Recipient = FirstAddress(Header, {"To", "Cc", "Bcc"});
  DecodeHeaderW(UnfoldedField(Header, "Subject"), false, S.Subject);
  // Trimming follows decoding and removes the blank after the colon, which UnfoldedField keeps.
  S.Subject = TrimW(S.Subject);
  DecodeHeaderW(UnfoldedField(Header, "Message-ID"), false, S.MessageId);
  S.MessageId = TrimW(S.MessageId);
  return S;
}
