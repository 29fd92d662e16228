/*
 * Takes apart and builds the parameter texts of filter actions. Readers split the text into words
 * and walk them with an index that NextActionValue advances past each value; writers append every
 * piece with a leading blank. Option bits and words are matched by position, so both directions
 * need the same list order. The two hooks start empty.
 */
#include "filters/rules/action_texts.h"

#include "filters/rules/viewer_services.h"
#include "foundation/text_utils.h"

std::vector<std::u16string> ActionTextWords(TFilterAction &A, const std::u16string &AText, int &Pos) {
  std::vector<std::u16string> words = FilterTextWords(AText, Pos);
  // Only the first word is compared, so the key word appearing later as a value is kept.
  if (!words.empty() && FilterNameHash(words.front()) == A.ID()) words.erase(words.begin());
  return words;
}

void AppendActionValue(std::u16string &Text, const char16_t *Key, const std::u16string &Value) {
  if (TrimW(Value).empty()) return;
  Text += u" ";
  Text += Key;
  Text += u" " + EscapeSpecialW(Value);
}

std::u16string NextActionValue(const std::vector<std::u16string> &Words, std::size_t &I) {
  if (I + 1 >= Words.size()) return {};
  ++I;
  return UnescapeSpecialW(Words[I]);
}

void AppendOptionWords(std::u16string &Text, std::uint32_t Set, std::initializer_list<const char16_t *> Words) {
  std::uint32_t bit = 0;
  for (const char16_t *w : Words) {
    // A list may hold at most 32 words, because a shift by the full width is undefined.
    if (Set & (1u << bit)) {
      Text += u" ";
      Text += w;
    }
    ++bit;
  }
}

int OptionWordBit(const std::u16string &Word, std::initializer_list<const char16_t *> Words) {
  const std::uint32_t h = FilterNameHash(Word);
  int bit = 0;
  for (const char16_t *w : Words) {
    if (FilterNameHash(w) == h) return bit;
    ++bit;
  }
  return -1;
}

std::int64_t ActionNumber(const std::u16string &Word, std::int64_t Default) {
  const std::u16string t = TrimW(Word);
  if (t.empty()) return Default;
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == u'-' || t[0] == u'+') {
    negative = t[0] == u'-';
    i = 1;
  }
  // At most 18 digits are taken, leading zeros included; 999999999999999999 still fits, so the sum
  // cannot overflow.
  if (i >= t.size() || t.size() - i > 18) return Default;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return Default;
    v = v * 10 + (t[i] - u'0');
  }
  return negative ? -v : v;
}

std::function<bool(std::u16string &)> &GlobalPrintTemplateHook() {
  static std::function<bool(std::u16string &)> H;
  return H;
}

bool GlobalPrintTemplateW(std::u16string &Template) {
  // Without a hook the caller gets an empty text and false.
  Template.clear();
  return GlobalPrintTemplateHook() && GlobalPrintTemplateHook()(Template);
}

std::function<TDateTime()> &FilterActionClockHook() {
  static std::function<TDateTime()> H;
  return H;
}

TDateTime FilterActionNow() { return FilterActionClockHook() ? FilterActionClockHook()() : NowLocal(); }
