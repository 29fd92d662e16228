/*
 * Filters that narrow a message list, linked through Next into a chain that a message must pass as
 * a whole. IsMessageOK asks the filters one after another, and MyText gives each a key text by
 * which DelFilterByText finds it again. ChainToMsgFilter turns the same chain into conditions of a
 * TMsgComplexFilter, so a filter's MessageOK and its AddToMsgFilter or MakeBasicFilter have to be
 * changed together. The size and date filters take their bounds from a sample message in
 * AssignMessage, while ParseFilterText builds a chain from a stored text. Calls that add or remove
 * filters return the head of the chain, which the caller must keep in place of the old one.
 */
#include "msglist/holders/ml_quick_filters.h"

#include <cmath>
#include <cstdio>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/other_conditions.h"
#include "filters/engine/text_conditions.h"
#include "foundation/date_time.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/message_record.h"
#include "platform/utf.h"

namespace {

// Pads with zeros to eight lower-case digits, so 0x40 gives "00000040".
std::u16string Hex8(std::uint32_t V) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%8.8x", V);
  return Utf8ToUtf16(buf);
}

std::u16string Dec(std::int64_t V) { return Utf8ToUtf16(std::to_string(V)); }

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a date-time value

// Rounds to the nearest second because a day fraction held in a double is seldom exact, and plain
// truncation could lose a second. 25570.5 is 1.5 days after the epoch and gives 129600.
std::int64_t DateTimeToUnixSeconds(TDateTime T) {
  return static_cast<std::int64_t>(std::llround((T - kUnixEpochDays) * 86400.0));
}
TDateTime UnixSecondsToDateTime(std::int64_t S) { return static_cast<double>(S) / 86400.0 + kUnixEpochDays; }

// The local calendar day (a whole date-time value) of a UTC instant.
double LocalDayOf(std::int64_t UnixUTC) { return std::floor(UtcToLocalDateTime(UnixSecondsToDateTime(UnixUTC))); }
// "yyyymmdd" of a local calendar day.
std::u16string DayText(double Day) {
  const TSystemTime t = DateTimeToSysTime(Day);
  char buf[16];
  // The remainders cap the digits at 4, 2 and 2, so the text is eight characters whatever the
  // fields hold.
  std::snprintf(buf, sizeof buf, "%04u%02u%02u", static_cast<unsigned>(t.wYear) % 10000u,
                static_cast<unsigned>(t.wMonth) % 100u, static_cast<unsigned>(t.wDay) % 100u);
  return Utf8ToUtf16(buf);
}

// DTS and DTString are both made from Day, so the binary and the text form of the date agree.
std::unique_ptr<TBasicMsgFilter> DayCondition(TMsgKindOfDate Kind, double Day, TMsgSizeCompare Compare) {
  auto c = std::make_unique<TMsgCreationTimeFilter>();
  c->KindOfDate = Kind;
  c->Compare = Compare;
  c->DTS = DateTimeToSysTime(Day);
  c->DTString = DayText(Day);
  return c;
}

template <class C> std::unique_ptr<TBasicMsgFilter> TextCondition(const std::u16string &Text, TMsgTextFilterSearch S) {
  auto c = std::make_unique<C>();
  c->SetSearchType(S);
  c->SetMatchTextW(Text);
  return c;
}

}  // namespace

// ---- the chain -------------------------------------------------------------------------

TXTMLFilter::~TXTMLFilter() {
  // Freed one by one, so that a long chain does not recurse deeply.
  TXTMLFilter *n = Next;
  Next = nullptr;
  while (n) {
    TXTMLFilter *after = n->Next;
    // Detached before the delete, or the destructor of n would itself walk and free the rest that
    // this loop still holds in after.
    n->Next = nullptr;
    delete n;
    n = after;
  }
}

// Stops at the first filter that refuses, so the filters in front spare the later ones work. The
// walk starts at this; called on a filter inside the chain, it leaves out those ahead of it.
bool TXTMLFilter::IsMessageOK(TMailMessage *M) {
  for (TXTMLFilter *f = this; f; f = f->Next)
    if (!f->MessageOK(M)) return false;
  return true;
}

// Call it on the head and go on with the returned pointer: a heavier F becomes the new head,
// otherwise this stays. A null F changes nothing. F belongs to the chain afterwards and is freed
// with it.
TXTMLFilter *TXTMLFilter::AddFilter(TXTMLFilter *F) {
  if (!F) return this;
  if (F->Weigth() > Weigth()) {
    // F heads the chain; what F already carries goes in by the same rule.
    TXTMLFilter *head = F;
    TXTMLFilter *rest = F->Next;
    F->Next = nullptr;
    head->Next = this;
    while (rest) {
      TXTMLFilter *after = rest->Next;
      // Cut loose first, because AddFilter would otherwise take along everything still hanging
      // behind rest. The head is taken anew on each round, as any insertion may change it.
      rest->Next = nullptr;
      head = head->AddFilter(rest);
      rest = after;
    }
    return head;
  }
  // This filter is known to be at least as heavy as F, so the search starts behind it. Equal
  // weights are passed over and keep their order of arrival: with 9, 5, 2 in the chain, a single F
  // of weight 5 lands between 5 and 2.
  TXTMLFilter *at = this;
  while (at->Next && at->Next->Weigth() >= F->Weigth()) at = at->Next;
  TXTMLFilter *tail = F;
  while (tail->Next) tail = tail->Next;
  tail->Next = at->Next;
  at->Next = F;
  return this;
}

// Removes the first filter whose MyText equals AText. This may be the object the call was made on,
// so only the returned head may be used afterwards; it is null when the last filter went. Without
// a match the chain stays as it was.
TXTMLFilter *TXTMLFilter::DelFilterByText(const std::u16string &AText) {
  TXTMLFilter *head = this;
  // Points at the pointer that leads to f, either head or the Next of the filter before, so
  // removing the first filter needs no case of its own.
  TXTMLFilter **link = &head;
  for (TXTMLFilter *f = this; f; link = &f->Next, f = f->Next)
    if (f->MyText() == AText) {
      *link = f->Next;
      f->Next = nullptr;
      delete f;
      // Leaving here is required: f is freed, and the loop's step would read its Next.
      break;
    }
  return head;
}

// Deletes every filter whose Layer is in Layers, possibly this one too, and returns the remaining
// head or null. Changed is reset on entry, so it speaks for this call alone.
TXTMLFilter *TXTMLFilter::RemoveFilterLayers(TFilterLayers Layers, bool &Changed) {
  Changed = false;
  TXTMLFilter *head = this;
  TXTMLFilter **link = &head;
  while (*link) {
    TXTMLFilter *f = *link;
    if (Layers.Has(f->Layer)) {
      *link = f->Next;
      f->Next = nullptr;
      delete f;
      Changed = true;
    } else {
      // Moves on only past a filter that is kept; after a removal *link already names the next one
      // to look at.
      link = &f->Next;
    }
  }
  return head;
}

bool TXTMLFilter::HasFilterLayer(TFilterLayer ALayer) const {
  for (const TXTMLFilter *f = this; f; f = f->Next)
    if (f->Layer == ALayer) return true;
  return false;
}

std::u16string TXTMLFilter::MyText() { return u"TXTMLFilter"; }

std::u16string TXTMLFilter::GetText() {
  std::u16string s;
  for (TXTMLFilter *f = this; f; f = f->Next) {
    if (f != this) s += u"\r\n";
    s += f->MyText();
  }
  return s;
}

std::u16string TXTMLFilter::Caption() const { return GetLngString(3128); }

bool TXTMLFilter::IsQuickOnly() const {
  for (const TXTMLFilter *f = this; f; f = f->Next)
    if (!f->IsQuick()) return false;
  return true;
}

// The common kind of the chain from here on, or 1000 when kinds are mixed. For kinds 3, 3, 4 the
// last two give 1000, which differs from 3, so the whole gives 1000 as well.
std::int16_t TXTMLFilter::Kind() const {
  if (!Next) return MyKind();
  const std::int16_t rest = Next->Kind();
  return rest == MyKind() ? rest : 1000;
}

// A filter whose MakeBasicFilter gives null adds no condition.
void TXTMLFilter::AddToMsgFilter(TMsgComplexFilter &F) {
  if (std::unique_ptr<TBasicMsgFilter> c = MakeBasicFilter()) F.Add(std::move(c));
}

void TXTMLFilter::ChainToMsgFilter(TMsgComplexFilter &F) {
  for (TXTMLFilter *f = this; f; f = f->Next) f->AddToMsgFilter(F);
}

// fetch_sub returns the count before the subtraction, so just the caller that takes it from 1 to 0
// deletes, even when several threads let go at once. The delete also frees the filters behind this
// one, and a caller must not touch the object after its own call.
void TXTMLFilter::UnregisterUse() {
  if (fUseCount.fetch_sub(1) == 1) delete this;
}

// ---- Boolean filters --------------------------------------------------------------------

std::u16string TXTMLBoolFilter::MyText() { return Hex8(DataID()) + u":" + (V ? u"1" : u"0"); }

std::unique_ptr<TBasicMsgFilter> TXTMLBoolFilter::MakeBasicFilter() {
  auto c = std::make_unique<TMsgMessageFilter>();
  c->Flag = GetFltMsgFlag();
  // Some flags are stored in the opposite sense to the property the filter names; for those V true
  // asks for the flag to be absent.
  c->Presence = FltInverseLogic() ? !V : V;
  return c;
}

namespace {
// The interface text of a caption's key, the English text while there is none.
std::u16string MenuCaption(const char16_t *Key, const char16_t *English) {
  std::u16string text = InterfaceServices().GetNamedUIString(Key);
  return text.empty() ? English : text;
}
}  // namespace

bool TXTMLUnreadFilter::GetProp(TMailMessage *M) { return M->Unread(); }
std::u16string TXTMLUnreadFilter::GetMenuCaptionW(bool Value) const {
  return Value ? MenuCaption(u"xtvUnreadFilter", u"Unread") : MenuCaption(u"xtvReadFilter", u"Read");
}
bool TXTMLFlagFilter::GetProp(TMailMessage *M) { return M->Flagged(); }
std::u16string TXTMLFlagFilter::GetMenuCaptionW(bool Value) const {
  return Value ? MenuCaption(u"xtvFlaggedFilter", u"Flagged") : MenuCaption(u"xtvUnflaggedFilter", u"Unflagged");
}
bool TXTMLParkFilter::GetProp(TMailMessage *M) { return M->Parked(); }
std::u16string TXTMLParkFilter::GetMenuCaptionW(bool Value) const {
  return Value ? MenuCaption(u"xtvParkedFilter", u"Parked") : MenuCaption(u"xtvUnparkedFilter", u"Unparked");
}
bool TXTMLAttachmentFilter::GetProp(TMailMessage *M) { return M->Attach(); }
std::u16string TXTMLAttachmentFilter::GetMenuCaptionW(bool Value) const {
  return Value ? MenuCaption(u"xtvAttachFilter", u"With attachments")
               : MenuCaption(u"xtvNoAttachFilter", u"No attachments");
}

// ---- field-text filters -----------------------------------------------------------------

bool TXTMLWTextFilter::MessageOK(TMailMessage *M) { return CompareTextW(GetProp(M), V) == 0; }

std::u16string TXTMLWTextFilter::MyText() { return Hex8(DataID()) + u":" + EscapeSpecialW(V); }

std::unique_ptr<TBasicMsgFilter> TXTMLWTextFilter::MakeBasicFilter() {
  // "is": the filter takes the whole field, so "contains" would pass more.
  std::unique_ptr<TBasicMsgFilter> c = NewBasicFilter();
  // The cast is unchecked, so each NewBasicFilter override used here has to return a class derived
  // from TMsgTextFilter.
  auto *t = static_cast<TMsgTextFilter *>(c.get());
  t->SetSearchType(tfsIs);
  t->SetMatchTextW(V);
  return c;
}

std::u16string TXTMLWFromFilter::GetProp(TMailMessage *M) { return M->FromName(); }
std::unique_ptr<TBasicMsgFilter> TXTMLWFromFilter::NewBasicFilter() const {
  return std::make_unique<TMsgSenderFilter>();
}
std::u16string TXTMLFromAddrFilter::GetProp(TMailMessage *M) { return M->FromAddrW(); }
std::u16string TXTMLWToFilter::GetProp(TMailMessage *M) { return M->ToNameW(); }
std::unique_ptr<TBasicMsgFilter> TXTMLWToFilter::NewBasicFilter() const {
  return std::make_unique<TMsgRecipientFilter>();
}
std::u16string TXTMLToAddrFilter::GetProp(TMailMessage *M) { return M->ToAddrW(); }
std::u16string TXTMLWSubjFilter::GetProp(TMailMessage *M) { return M->CutResSubj(); }
std::unique_ptr<TBasicMsgFilter> TXTMLWSubjFilter::NewBasicFilter() const {
  return std::make_unique<TMsgSubjectFilter>();
}
std::u16string TXTMLWMemoFilter::GetProp(TMailMessage *M) { return M->MemoExW(); }
std::unique_ptr<TBasicMsgFilter> TXTMLWMemoFilter::NewBasicFilter() const {
  return std::make_unique<TMsgMemoFilter>();
}

// ---- size, colour, priority -------------------------------------------------------------

void TXTMLSizeFilter::AssignMessage(TMailMessage *M) {
  // The integer division rounds down to a whole 1024 bytes: a message of 2500 bytes gives 2048 to
  // 3072. The upper bound is excluded in MessageOK, so a size of 3072 belongs to the next step.
  LowSize = M->Size / 1024 * 1024;
  HighSize = LowSize + 1024;
}

bool TXTMLSizeFilter::MessageOK(TMailMessage *M) { return LowSize <= M->Size && M->Size < HighSize; }

std::u16string TXTMLSizeFilter::MyText() { return Hex8(DataID()) + u":" + Dec(HighSize) + u":" + Dec(LowSize); }

void TXTMLSizeFilter::AddToMsgFilter(TMsgComplexFilter &F) {
  auto below = std::make_unique<TMsgSizeFilter>();
  // The bounds are handed over in units of 1024 bytes, 3 and 2 for a message of 2500 bytes.
  // Clamping at 0 keeps a negative bound from becoming a huge unsigned number.
  below->Size = static_cast<std::uint32_t>(std::max(HighSize, 0) / 1024);
  below->Compare = mscSmaller;
  F.Add(std::move(below));
  auto notBelowLow = std::make_unique<TMsgSizeFilter>();
  notBelowLow->Size = static_cast<std::uint32_t>(std::max(LowSize, 0) / 1024);
  notBelowLow->Compare = mscSmaller;
  // Negates the second comparison: smaller than the high bound and not smaller than the low one.
  notBelowLow->Logic = floANDNOT;
  F.Add(std::move(notBelowLow));
}

std::int32_t TXTMLColorFilter::MsgValue(TMailMessage *M) { return static_cast<std::int32_t>(M->xColor()); }

std::u16string TXTMLColorFilter::MyText() { return Hex8(DataID()) + u":" + Dec(Value); }

std::unique_ptr<TBasicMsgFilter> TXTMLColorFilter::MakeBasicFilter() {
  auto c = std::make_unique<TMsgColourFilter>();
  c->Colour = static_cast<std::uint32_t>(Value);
  c->Presence = false;  // the condition's "is"
  return c;
}

std::int32_t TXTMLPriorityFilter::MsgValue(TMailMessage *M) { return M->Priority; }

namespace {
// Only the sign counts, so a filter made with priority 5 also passes a message with priority 1.
// MessageOK and MakeBasicFilter both go through here and therefore agree.
int PriorityLevel(std::int32_t V) { return V > 0 ? mfpHigh : V < 0 ? mfpLow : mfpNormal; }
}  // namespace

bool TXTMLPriorityFilter::MessageOK(TMailMessage *M) { return PriorityLevel(MsgValue(M)) == PriorityLevel(Value); }

std::unique_ptr<TBasicMsgFilter> TXTMLPriorityFilter::MakeBasicFilter() {
  auto c = std::make_unique<TMsgPriorityFilter>();
  c->Priority = static_cast<TMsgFilterPriority>(PriorityLevel(Value));
  return c;
}

// ---- dates ------------------------------------------------------------------------------

std::int64_t TXTMLDateFilter::MsgDateUnixUTC(TMailMessage *M) { return DateTimeToUnixSeconds(M->_DateUTC); }
std::int64_t TXTMLRcvDateFilter::MsgDateUnixUTC(TMailMessage *M) { return DateTimeToUnixSeconds(M->_RcvDateUTC); }

void TXTMLDateFilter::AssignMessage(TMailMessage *M) {
  // The day is the local calendar day the list shows, as the date
  // conditions take it; its two midnights bound the filter.
  const double day = LocalDayOf(MsgDateUnixUTC(M));
  LowDateUnixUTC = DateTimeToUnixSeconds(LocalToUtcDateTime(day));
  // Each midnight is converted separately instead of adding 86400, since a local day on which the
  // clocks change lasts longer or shorter than 24 hours.
  HighDateUnixUTC = DateTimeToUnixSeconds(LocalToUtcDateTime(day + 1));
  // Keeps the interval from being empty or reversed, in which case no message could pass.
  if (HighDateUnixUTC <= LowDateUnixUTC) HighDateUnixUTC = LowDateUnixUTC + 86400;
}

bool TXTMLDateFilter::MessageOK(TMailMessage *M) {
  const std::int64_t t = MsgDateUnixUTC(M);
  // The upper midnight is excluded, so a message at exactly that instant belongs to the following
  // day alone.
  return LowDateUnixUTC <= t && t < HighDateUnixUTC;
}

std::u16string TXTMLDateFilter::MyText() {
  return Hex8(DataID()) + u":" + DayText(LocalDayOf(LowDateUnixUTC)) + u":" + DayText(LocalDayOf(HighDateUnixUTC));
}

void TXTMLDateFilter::AddToMsgFilter(TMsgComplexFilter &F) {
  // The bounds are kept as UTC instants, so each is turned back into the local day that
  // DayCondition takes.
  F.Add(DayCondition(DateKind(), LocalDayOf(LowDateUnixUTC), mscSmaller));   // from the day on
  F.Add(DayCondition(DateKind(), LocalDayOf(HighDateUnixUTC), mscLarger));   // before the next day
}

// ---- quick search -----------------------------------------------------------------------

void TXTMLSubWTextFilter::SetWText(const std::u16string &V) {
  fText = V;
  // Upper-cased once here instead of for each message. MessageOK searches with fUText, while
  // MyText and the conditions use fText, so the two must be set together.
  fUText = UpperCaseW(V);
}

bool TXTMLSubWTextFilter::MessageOK(TMailMessage *M) {
  // An empty text is found at position 0 of any string and would pass every message that has some
  // text; here it passes none, as in AddToMsgFilter.
  if (fUText.empty()) return false;
  std::u16string s;
  // The \r closes each field, so a search text without one cannot match across the end of one
  // field and the start of the next.
  if (Flags.Has(xmffFrom)) s += M->FromName() + M->FromAddrW() + u"\r";
  if (Flags.Has(xmffTo)) s += M->ToNameW() + M->ToAddrW() + u"\r";
  if (Flags.Has(xmffSubject)) s += M->SubjW() + u"\r";
  if (Flags.Has(xmffMemo)) s += M->MemoExW();
  if (s.empty()) return false;
  return UpperCaseW(s).find(fUText) != std::u16string::npos;
}

std::u16string TXTMLSubWTextFilter::MyText() {
  return Hex8(DataID()) + u":" + Hex8(Flags.Bits()) + u":" + EscapeSpecialW(fText);
}

void TXTMLSubWTextFilter::AddToMsgFilter(TMsgComplexFilter &F) {
  // The alternatives go into a group of their own: added to F directly, an
  // OR would join them with F's other conditions.
  auto group = std::make_unique<TMsgComplexFilter>();
  auto add = [&](std::unique_ptr<TBasicMsgFilter> c) {
    // The first condition keeps its own Logic, having no earlier one in the group to be joined
    // with.
    if (group->Count() > 0) c->Logic = floOR1;
    group->Add(std::move(c));
  };
  if (!fText.empty()) {
    if (Flags.Has(xmffFrom)) add(TextCondition<TMsgSenderFilter>(fText, tfsContain));
    if (Flags.Has(xmffTo)) add(TextCondition<TMsgRecipientFilter>(fText, tfsContain));
    if (Flags.Has(xmffSubject)) add(TextCondition<TMsgSubjectFilter>(fText, tfsContain));
    if (Flags.Has(xmffMemo)) add(TextCondition<TMsgMemoFilter>(fText, tfsContain));
  }
  if (group->Count() == 0) {
    // An empty search or one without fields passes nothing: "not any message".
    auto never = std::make_unique<TBasicMsgFilter>();
    never->Logic = floANDNOT;
    group->Add(std::move(never));
  }
  F.Add(std::move(group));
}

// ---- condition groups and flag masks ----------------------------------------------------

TXTMLAdvFilter::TXTMLAdvFilter(const std::u16string &AText)
    : MsgSrc(std::make_unique<TMsgMsgSource>()), Flt(std::make_unique<TMsgComplexFilter>()) {
  // Nothing is reported here when the text cannot be used; ask Usable before the filter goes into
  // a chain, as ParseFilterText does.
  Flt->SetText(AText);
}

TXTMLAdvFilter::~TXTMLAdvFilter() = default;

bool TXTMLAdvFilter::Usable() {
  std::u16string errors;
  // The error texts are dropped, as only the answer is needed. A text that yields no condition
  // counts as unusable too.
  return Flt->Count() > 0 && Flt->IsValid(errors);
}

bool TXTMLAdvFilter::MessageOK(TMailMessage *M) {
  // All calls share the one MsgSrc. Without the lock, a second thread could put in its own message
  // while Flt still tests the first.
  std::lock_guard<std::mutex> lock(fLock);
  MsgSrc->SetMsg(M);
  bool ok = false;
  try {
    ok = Flt->Test(*MsgSrc);
  } catch (const std::exception &E) {
    // Logged once per filter, since a failing condition would probably fail for each message of
    // the list. The message that raised the exception does not pass.
    if (!fErrorLogged) WriteExLog(u"ml_quick_filters", u"TXTMLAdvFilter.MessageOK", &E);
    fErrorLogged = true;
  }
  // Reached after a normal test and after a caught exception alike, so M is not left in the source
  // once the call is over.
  MsgSrc->SetMsg(nullptr);
  return ok;
}

std::u16string TXTMLAdvFilter::MyText() {
  return Hex8(DataID()) + u":" + Utf8ToUtf16(EscapeSpecialA(Utf16ToUtf8(Flt->GetText())));
}

void TXTMLAdvFilter::AddToMsgFilter(TMsgComplexFilter &F) {
  if (Flt->Count() == 0) return;
  // With other conditions before or after it, the text gets a group of its own, so that its inner
  // alternatives do not mix with them. Alone in an empty F, it can be set directly without the
  // extra level.
  if (F.Count() > 0 || Next) {
    auto group = std::make_unique<TMsgComplexFilter>();
    group->SetText(Flt->GetText());
    F.Add(std::move(group));
  } else {
    F.SetText(Flt->GetText());
  }
}

bool TXTMLQuickFlagFilter::MessageOK(TMailMessage *M) {
  const std::uint32_t f = M->BaseFlags();
  // All bits of OnFlags must be set and none of OffFlags. With 0x40 on and 0x02 off, flags 0x41
  // pass and 0x43 do not.
  return (f & OnFlags) == OnFlags && (f & OffFlags) == 0;
}

std::u16string TXTMLQuickFlagFilter::MyText() { return Hex8(OnFlags) + u"-" + Hex8(OffFlags); }

// ---- stored filter texts ----------------------------------------------------------------

TXTMLFilter *ParseFilterText(const std::u16string &AText, TFilterLayer ALayer) {
  struct TKeyword {
    const char16_t *Key;
    std::uint32_t On, Off;
  };
  // On lists bits that must be set, Off bits that must be clear. Keys must be upper case and at
  // most three characters long, or the comparison below never finds them.
  static const TKeyword kKeywords[] = {{u"U", 0, 0x02},  {u"F", 0x40, 0}, {u"RP", 0x04, 0},
                                       {u"URP", 0, 0x04}, {u"P", 0x08, 0}, {u"A", 0x10, 0x20}};
  TXTMLFilter *head = nullptr;
  std::size_t pos = 0;
  // A leading #1 announces keywords, each ended by #1, and a further #1 separates them from the
  // condition text. F, #1, U, #1, #1 and a condition after the leading #1 give on 0x40, off 0x02
  // and pos at the condition. Without the leading #1 the whole text is the condition.
  if (!AText.empty() && AText[0] == u'\x01') {
    std::uint32_t on = 0, off = 0;
    pos = 1;
    while (pos < AText.size()) {
      std::size_t end = AText.find(u'\x01', pos);
      if (end == std::u16string::npos) end = AText.size();
      if (end == pos) break;  // two #1 in a row end the keywords
      // Just the first three characters count, in either case, so "urpx" is read as URP. An
      // unknown keyword is passed over without effect.
      const std::u16string key = UpperCaseW(AText.substr(pos, std::min<std::size_t>(end - pos, 3)));
      for (const TKeyword &k : kKeywords)
        if (key == k.Key) {
          on |= k.On;
          off |= k.Off;
        }
      // After a last keyword without a closing #1 this is one past the length; the later uses of
      // pos compare it with the size first.
      pos = end + 1;
    }
    while (pos < AText.size() && AText[pos] == u'\x01') ++pos;
    // Equal masks make no filter: with no known keyword both are 0, and RP together with URP gives
    // 0x04 in both.
    if (on != off) {
      head = new TXTMLQuickFlagFilter(on, off);
      head->Layer = ALayer;
    }
  }
  if (pos < AText.size()) {
    auto adv = std::make_unique<TXTMLAdvFilter>(AText.substr(pos));
    // A text without a readable, working condition makes no filter, rather
    // than one that passes everything or fails on every message.
    if (adv->Usable()) {
      adv->Layer = ALayer;
      // The weights decide whether the condition or the flag filter comes first, so head is taken
      // from AddFilter. The release hands the object over to the chain.
      head = head ? head->AddFilter(adv.release()) : adv.release();
    }
  }
  // Null when neither part gave a filter; otherwise the caller owns the chain.
  return head;
}
