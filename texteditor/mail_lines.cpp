/*
 * Keeps the positions of the header and signature blocks in step with the lines and chooses the
 * styles of a line from them. The overrides that change lines let the base class do so first, then
 * hand any new position to MoveStart, which clears the styles of the affected lines and fires the
 * events. Single-line edits mostly shift or compare a position and search again when the line
 * holding a block start is lost. Replacing or clearing the whole text searches from scratch
 * through SearchBlocks.
 */
#include "texteditor/mail_lines.h"

#include <algorithm>

#include "foundation/text_utils.h"
#include "templates/quoting.h"

namespace {

// The length and first character are tested first, which spares most lines the full check. Two
// dashes alone are too short to count.
bool IsSignatureSeparator(const std::u16string &S) { return S.size() > 2 && S[0] == u'-' && IsSigSeparatorLine(S); }

int LinkStyleOf(int TextStyle) {
  switch (TextStyle) {
    case wsiQuoteEven:
      return wsiQuoteEvenLink;
    case wsiQuoteOdd:
      return wsiQuoteOddLink;
    case wsiSignature:
      return wsiSignatureLink;
    default:
      return wsiLink;
  }
}

}  // namespace

int TWEmailTextStrings::QuoteLevel(std::u16string_view Prefix) {
  int level = 0;
  // "ab> > " gives 2: blanks are passed over and the "b" ends the count.
  for (auto i = Prefix.size(); i-- > 0;) {
    const char16_t c = Prefix[i];
    if (c == u'>')
      ++level;
    else if (c != u' ' && c != u'\u00A0')
      break;
  }
  return level;
}

// The signature is tested first, so it wins where both blocks would claim a line. A header start
// of -1 makes every other line a header line, and the empty line that ends the header still
// belongs to it.
void TWEmailTextStrings::CalculateLineStyles(int LineIndex, const std::u16string &S, TWTextStyleArray &Styles) {
  int prefix = 0, text = wsiNormal, prefixStyle = wsiNormal;
  if (fShowSignature && fSignatureStart >= 0 && fSignatureStart <= LineIndex) {
    text = wsiSignature;
  } else if (fShowHeader && (fHeaderStart < 0 || LineIndex <= fHeaderStart)) {
    text = wsiHeaderValue;
    prefixStyle = wsiHeaderName;
    // A line starting with a blank continues the header above and is all value. For "Subject: hi"
    // the colon is at 7, so the name run takes 8 characters. An empty line is fine here: S[0] is
    // then the terminating null and no colon is found.
    if (S[0] != u' ' && S[0] != u'\t') {
      const auto colon = S.find(u':');
      if (colon != std::u16string::npos) prefix = static_cast<int>(colon) + 1;
    }
  } else {
    const std::u16string quote = GetQuotePrefix(S);
    if (!quote.empty()) {
      prefix = static_cast<int>(quote.size());
      // Only odd or even matters, so levels 1 and 3 look alike.
      const bool odd = QuoteLevel(quote) % 2 == 1;
      text = odd ? wsiQuoteOdd : wsiQuoteEven;
      prefixStyle = odd ? wsiQuotePrefixOdd : wsiQuotePrefixEven;
    }
  }
  BuildRuns(S, prefix, prefixStyle, text, LinkStyleOf(text), Styles);
}

int TWEmailTextStrings::GetAfterEndStyleID() const {
  return fShowSignature && fSignatureStart < fLineCount ? wsiSignature : wsiNormal;
}

std::u16string TWEmailTextStrings::GetDefaultURLPrefix(int Index) const {
  // Unlike the styling, this needs a known end of the header and gives nothing while fHeaderStart
  // is -1.
  if (!fShowHeader || fHeaderStart < 0 || Index < 0 || Index >= fHeaderStart) return {};
  const std::u16string &S = fLines[Index].S;
  if (S.size() < 3 || S[0] == u' ' || S[0] == u'\t') return {};
  const auto colon = S.find(u':');
  if (colon == std::u16string::npos) return {};
  std::u16string name = S.substr(0, colon);
  while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.pop_back();
  // Only ASCII letters are raised. "x-message-id :" loses its blank, becomes "X-MESSAGE-ID", then
  // drops the "X-" and matches.
  for (auto &c : name)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (name.compare(0, 2, u"X-") == 0) name.erase(0, 2);
  if (name == u"REFERENCES" || name == u"IN-REPLY-TO" || name == u"MESSAGE-ID") return u"msgid:";
  return {};
}

int TWEmailTextStrings::FindHeaderStart() const {
  for (int i = 0; i < fLineCount; ++i)
    if (fLines[i].S.empty()) return i;
  return -1;
}

int TWEmailTextStrings::FindSignatureStart() const {
  // Searched from the end because the last separator starts the signature; an earlier one is
  // ordinary text.
  for (int i = fLineCount - 1; i >= 0; --i)
    if (IsSignatureSeparator(fLines[i].S)) return i;
  return -1;
}

void TWEmailTextStrings::MoveStart(int &Start, int Value, bool Header) {
  const int last = fLineCount - 1;
  auto restyle = [&](int From, int To) {
    for (int i = std::max(From, 0); i <= std::min(To, last); ++i) fLines[i].Styles.clear();
  };
  if (Start < 0 && Value >= 0)
    restyle(Value, last);
  else if (Start >= 0 && Value >= 0)
    restyle(std::min(std::min(Start, last), Value), std::max(std::min(Start, last), Value));
  else if (Start >= 0 && Value < 0)
    restyle(Header ? 0 : Start, last);
  if (Value == Start) return;
  // Stored before the events fire, so a handler that asks for the position gets the new one.
  Start = Value;
  const TWNotifyEvent &moved = Header ? fOnHeaderPosChanged : fOnSignaturePosChanged;
  if (moved) moved();
  if (fOnRefreshNeeded) fOnRefreshNeeded();
}

void TWEmailTextStrings::SearchBlocks() {
  if (fShowSignature)
    MoveStart(fSignatureStart, FindSignatureStart(), false);
  else
    fSignatureStart = -1;
  if (fShowHeader)
    MoveStart(fHeaderStart, FindHeaderStart(), true);
  else
    fHeaderStart = -1;
}

void TWEmailTextStrings::Assign(const TStringsOf<std::string> &Source) {
  TWTextStrings::Assign(Source);
  SearchBlocks();
}

void TWEmailTextStrings::Assign(const TStringsOf<std::u16string> &Source) {
  TWTextStrings::Assign(Source);
  SearchBlocks();
}

void TWEmailTextStrings::Clear() {
  TWTextStrings::Clear();
  SearchBlocks();
}

void TWEmailTextStrings::InsertObject(int Index, const std::u16string &Str, TObject *AObject) {
  const int count = fLineCount;
  TWTextStrings::InsertObject(Index, Str, AObject);
  // An unchanged count means that nothing was inserted, so no position may shift.
  if (fLineCount == count) return;
  if (fShowSignature) {
    // A separator below the present start takes over as the last one. Any other line inserted at
    // or above the start pushes it down: with a start of 4, inserting at 4 gives 5.
    if ((fSignatureStart < 0 || fSignatureStart < Index) && IsSignatureSeparator(Str))
      MoveStart(fSignatureStart, Index, false);
    else if (fSignatureStart >= Index)
      MoveStart(fSignatureStart, fSignatureStart + 1, false);
  }
  if (fShowHeader) {
    // The mirror case: the first empty line wins. An empty line inserted exactly at the start
    // changes nothing, because it is now the first one itself.
    if (Str.empty() && (fHeaderStart < 0 || fHeaderStart > Index))
      MoveStart(fHeaderStart, Index, true);
    else if (!Str.empty() && fHeaderStart >= Index)
      MoveStart(fHeaderStart, fHeaderStart + 1, true);
  }
}

void TWEmailTextStrings::Put(int Index, const std::u16string &Str) {
  if (!ValidIndex(Index)) return;
  TWTextStrings::Put(Index, Str);
  const std::u16string &stored = fLines[Index].S;
  if (fShowSignature) {
    // A separator stored above the present start is ignored. Overwriting the start line with other
    // text means looking for the next candidate.
    if (IsSignatureSeparator(stored) && (fSignatureStart < 0 || fSignatureStart < Index))
      MoveStart(fSignatureStart, Index, false);
    else if (!IsSignatureSeparator(stored) && Index == fSignatureStart)
      MoveStart(fSignatureStart, FindSignatureStart(), false);
  }
  if (fShowHeader) {
    if (stored.empty() && (fHeaderStart < 0 || fHeaderStart > Index))
      MoveStart(fHeaderStart, Index, true);
    else if (!stored.empty() && Index == fHeaderStart)
      MoveStart(fHeaderStart, FindHeaderStart(), true);
  }
}

void TWEmailTextStrings::Delete(int Index) {
  if (!ValidIndex(Index)) return;
  TWTextStrings::Delete(Index);
  if (fShowSignature) {
    // The positions still use the numbering from before the deletion, so they compare directly
    // with Index. With no block the start is -1, and neither branch applies to a valid Index.
    if (Index == fSignatureStart)
      MoveStart(fSignatureStart, FindSignatureStart(), false);
    else if (Index < fSignatureStart)
      MoveStart(fSignatureStart, fSignatureStart - 1, false);
  }
  if (fShowHeader) {
    if (Index == fHeaderStart)
      MoveStart(fHeaderStart, FindHeaderStart(), true);
    else if (Index < fHeaderStart)
      MoveStart(fHeaderStart, fHeaderStart - 1, true);
  }
}

void TWEmailTextStrings::Exchange(int Index1, int Index2) {
  TWTextStrings::Exchange(Index1, Index2);
  if (fShowSignature && (Index1 == fSignatureStart || Index2 == fSignatureStart))
    MoveStart(fSignatureStart, FindSignatureStart(), false);
  if (fShowHeader && (Index1 == fHeaderStart || Index2 == fHeaderStart))
    MoveStart(fHeaderStart, FindHeaderStart(), true);
}

void TWEmailTextStrings::SetShowRfcHeader(bool Value) {
  if (Value == fShowHeader) return;
  fShowHeader = Value;
  const int old = fHeaderStart;
  // Lines styled before the flag changed are styled again.
  ResetStyles();
  if (Value) {
    MoveStart(fHeaderStart, FindHeaderStart(), true);
  } else {
    // The styles are already reset, so the position is dropped directly; this asks for a refresh
    // but does not fire fOnHeaderPosChanged.
    fHeaderStart = -1;
    if (old != -1 && fOnRefreshNeeded) fOnRefreshNeeded();
  }
}

void TWEmailTextStrings::SetShowSignature(bool Value) {
  if (Value == fShowSignature) return;
  fShowSignature = Value;
  const int old = fSignatureStart;
  ResetStyles();
  if (Value) {
    MoveStart(fSignatureStart, FindSignatureStart(), false);
  } else {
    fSignatureStart = -1;
    if (old != -1 && fOnRefreshNeeded) fOnRefreshNeeded();
  }
}
