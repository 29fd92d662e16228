/*
 * Scans text for tabs, NULs and line ends and rewrites it only when needed. IsNormal keeps the
 * result of its scan, and a Normalise call that follows with the same pointer and length takes it
 * over instead of scanning again; NormaliseWStr makes the two calls in that order. The base class
 * finds every text normal, so its Normalise produces nothing.
 */
#include "texteditor/text_normaliser.h"

#include "texteditor/text_lines.h"

namespace {

constexpr TWTextAnalisysResults Bit(TWTextAnalisysResult R) { return 1u << R; }
// CR LF and a lone CR are not in this set: a text with only those line ends passes as normal and
// keeps them.
constexpr TWTextAnalisysResults kNotNormal = Bit(wtaTabs) | Bit(wtaLFCR) | Bit(wtaSingleLF) | Bit(wtaZero);

}  // namespace

bool TWTextNormaliser::IsNormal(const char16_t *, int) { return true; }

bool TWTextNormaliser::Normalise(const char16_t *, int, std::u16string &, int &) { return false; }

void TWTextNormaliser::NormaliseWStr(std::u16string &S) {
  if (IsNormal(S.data(), static_cast<int>(S.size()))) return;
  std::u16string out;
  int len = 0;
  if (Normalise(S.data(), static_cast<int>(S.size()), out, len)) S.assign(out.data(), len);
}

TWTextAnalisysResults TWTextEmailNormaliser::Analyse(const char16_t *W, int Len, int &Tabs) {
  TWTextAnalisysResults r = 0;
  Tabs = 0;
  for (int i = 0; i < Len; ++i) {
    const char16_t c = W[i];
    if (c == 0) {
      r |= Bit(wtaZero);
    } else if (c == u'\t') {
      r |= Bit(wtaTabs);
      ++Tabs;
    } else if (c == u'\r') {
      if (i + 1 < Len && W[i + 1] == u'\n') {
        r |= Bit(wtaCRLF);
        ++i;
      } else {
        r |= Bit(wtaSingleCR);
      }
    } else if (c == u'\n') {
      if (i + 1 < Len && W[i + 1] == u'\r') {
        r |= Bit(wtaLFCR);
        ++i;
      } else {
        r |= Bit(wtaSingleLF);
      }
    } else if (c == 27) {
      r |= Bit(wtaEscape);
    } else if (c < 32) {
      r |= Bit(wtaSubSpace);
    } else if (c < 128) {
      r |= Bit(wta7bit);
    } else if (c < 256) {
      r |= Bit(wta8bit);
    } else {
      r |= Bit(wtaUnicode);
    }
  }
  return r;
}

bool TWTextEmailNormaliser::IsNormal(const char16_t *W, int Len) {
  LastW = W;
  LastWL = Len;
  LastR = Analyse(W, Len, LastTabs);
  return (LastR & kNotNormal) == 0;
}

bool TWTextEmailNormaliser::Normalise(const char16_t *W, int Len, std::u16string &NewW, int &NewLen) {
  TWTextAnalisysResults r;
  int tabs;
  if (W == LastW && Len == LastWL) {
    r = LastR;
    tabs = LastTabs;
  } else {
    r = Analyse(W, Len, tabs);
  }
  // The remembered scan serves one call, since the same buffer may hold other text later.
  LastW = nullptr;
  LastWL = 0;
  if ((r & kNotNormal) == 0) return false;
  // Room for the worst case, where each tab becomes kTextTabWidth blanks.
  NewW.assign(static_cast<std::size_t>(Len) + static_cast<std::size_t>(kTextTabWidth - 1) * tabs, u'\0');
  std::size_t o = 0;
  int column = 0;
  for (int i = 0; i < Len; ++i) {
    const char16_t c = W[i];
    if (c == u'\t') {
      // Writes at least one blank: with a width of 8, a tab at column 1 adds 7 blanks and one at
      // column 8 adds 8.
      do {
        NewW[o++] = u' ';
      } while (++column % kTextTabWidth != 0);
      continue;
    }
    if (c == u'\r' || c == u'\n') {
      if (i + 1 < Len && W[i + 1] == (c == u'\r' ? u'\n' : u'\r')) ++i;
      NewW[o++] = u'\r';
      column = 0;
      continue;
    }
    NewW[o++] = c == 0 ? u' ' : c;
    ++column;
  }
  NewLen = static_cast<int>(o);
  NewW.resize(o);
  return true;
}

TWTextEmailNormaliser &EmailNormaliser() {
  static TWTextEmailNormaliser normaliser;
  return normaliser;
}
