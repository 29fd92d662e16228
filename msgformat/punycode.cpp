/*
 * Converts UTF-16 text to and from Punycode and applies this label by label to host names. The
 * encoder writes the ASCII characters first, then one variable-length number for each other code
 * point, in rising code point order; the decoder replays those numbers as insertions. Both step
 * the same state (n, delta, bias) through Adapt and Threshold, so a change on one side needs its
 * mirror on the other. The host routines split at dots, call the coders for labels that qualify
 * and fall back to an ANSI code page conversion when a coder reports failure.
 */
#include "msgformat/punycode.h"

#include <cstdint>
#include <vector>

#include "foundation/charsets.h"

namespace {

// The parameter values RFC 3492 fixes for Punycode. Encoder and decoder share them, and other
// values would give strings that other implementations read as different text.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;
constexpr char kDelimiter = '-';
constexpr std::uint32_t kMaxInt = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

// The digit value of a byte, or kBase when it is no digit.
std::uint32_t DecodeDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return kBase;
}

// Digits 0 to 25 are letters and 26 to 35 are '0' to '9', so the case flag shows only on digits
// below 26.
char EncodeDigit(std::uint32_t d, bool upper) {
  if (d < 26) return static_cast<char>((upper ? 'A' : 'a') + d);
  return static_cast<char>('0' + d - 26);
}

// A basic code point with its letter case forced by the flag.
char EncodeBasic(std::uint32_t cp, bool upper) {
  char c = static_cast<char>(cp);
  if (upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (!upper && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Derives the bias for the next number from the size of the last one. A delta of 2000 with 10
// points, not the first, becomes 1100, then 31 with k = 36 after one division, giving 36 + 1116 /
// 69 = 52. The loop leaves delta at 455 or less, so the final product cannot overflow.
std::uint32_t Adapt(std::uint32_t delta, std::uint32_t numPoints, bool firstTime) {
  delta = firstTime ? delta / kDamp : delta >> 1;
  delta += delta / numPoints;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// The smallest digit at position k that means another digit follows; a lower digit ends the
// number. With bias 72 the thresholds for k = 36, 72 and 108 are 1, 1 and 26.
std::uint32_t Threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

// Output bytes of the encoder, counted always, stored while there is room.
struct TPunyOut {
  char *Buf;
  std::size_t Room;
  std::size_t Len = 0;
  bool Put(char c) {
    // Without a buffer Room is ignored, so a length query works with OutputLength at 0.
    if (Buf) {
      if (Len >= Room) return false;
      Buf[Len] = c;
    }
    ++Len;
    return true;
  }
};

bool IsAsciiLabel(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 128) return false;
  return true;
}

}  // namespace

int PunycodeEncode(std::size_t InputLength, const char16_t *Input, std::size_t &OutputLength,
                   const bool *CaseFlags, char *Output) {
  // Code points with the case flag of their first unit.
  std::vector<std::uint32_t> cps;
  std::vector<bool> flags;
  cps.reserve(InputLength);
  for (std::size_t i = 0; i < InputLength; ++i) {
    std::uint32_t c = Input[i];
    bool flag = CaseFlags ? CaseFlags[i] : false;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < InputLength && Input[i + 1] >= 0xDC00 && Input[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (Input[i + 1] - 0xDC00u);
      ++i;
    }
    cps.push_back(c);
    flags.push_back(flag);
  }
  if (cps.size() >= kMaxInt) return punycodeOverflow;

  TPunyOut out{Output, OutputLength};
  auto fail = [&](int status) {
    // With a buffer the caller learns how many bytes were stored before the failure; without one
    // it gets 0.
    OutputLength = out.Buf ? out.Len : 0;
    return status;
  };

  for (std::size_t j = 0; j < cps.size(); ++j) {
    if (cps[j] < 0x80) {
      char c = CaseFlags ? EncodeBasic(cps[j], flags[j]) : static_cast<char>(cps[j]);
      if (!out.Put(c)) return fail(punycodeBigOutput);
    }
  }
  const std::uint32_t b = static_cast<std::uint32_t>(out.Len);
  std::uint32_t h = b;
  // Pure ASCII input therefore ends in a delimiter: "abc" gives "abc-".
  if (b > 0 && !out.Put(kDelimiter)) return fail(punycodeBigOutput);

  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  const std::uint32_t total = static_cast<std::uint32_t>(cps.size());
  // h is the number of code points below n, all of them written already, so while h < total the
  // search for m finds a code point.
  while (h < total) {
    std::uint32_t m = kMaxInt;
    for (std::uint32_t c : cps)
      if (c >= n && c < m) m = c;
    // Each code point value skipped between n and m costs h + 1 insertion places. For "bücher"
    // that is (252 - 128) * 6 = 744; the 'b' before the ü adds one, and 745 is written as "kva".
    if (m - n > (kMaxInt - delta) / (h + 1)) return fail(punycodeOverflow);
    delta += (m - n) * (h + 1);
    n = m;
    for (std::size_t j = 0; j < cps.size(); ++j) {
      std::uint32_t c = cps[j];
      if (c < n) {
        if (++delta == 0) return fail(punycodeOverflow);
      }
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = kBase;; k += kBase) {
          std::uint32_t t = Threshold(k, bias);
          if (q < t) break;
          if (!out.Put(EncodeDigit(t + (q - t) % (kBase - t), false))) return fail(punycodeBigOutput);
          q = (q - t) / (kBase - t);
        }
        // The last digit is below a threshold of at most 26, so it is a letter and can carry the
        // flag.
        if (!out.Put(EncodeDigit(q, CaseFlags && flags[j]))) return fail(punycodeBigOutput);
        bias = Adapt(delta, h + 1, h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  OutputLength = out.Len;
  return punycodeSuccess;
}

int PunycodeDecode(std::size_t InputLength, const char *Input, std::size_t &OutputLength, bool *CaseFlags,
                   char16_t *Output) {
  // Every code point costs at least one input byte, so the input length bounds
  // the work buffers.
  if (InputLength >= kMaxInt) return punycodeOverflow;
  std::vector<std::uint32_t> cps;
  std::vector<bool> upper;
  cps.reserve(InputLength);
  upper.reserve(InputLength);

  std::size_t b = 0;
  // The last delimiter counts, since the basic part may hold hyphens itself.
  for (std::size_t j = 0; j < InputLength; ++j)
    if (Input[j] == kDelimiter) b = j;
  for (std::size_t j = 0; j < b; ++j) {
    unsigned char c = static_cast<unsigned char>(Input[j]);
    if (c >= 0x80) return punycodeBadInput;
    cps.push_back(c);
    upper.push_back(c >= 'A' && c <= 'Z');
  }

  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  for (std::size_t in = b > 0 ? b + 1 : 0; in < InputLength;) {
    const std::uint32_t oldi = i;
    std::uint32_t w = 1;
    std::uint32_t digit = 0;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= InputLength) return punycodeBadInput;
      digit = DecodeDigit(static_cast<unsigned char>(Input[in++]));
      if (digit >= kBase) return punycodeBadInput;
      if (digit > (kMaxInt - i) / w) return punycodeOverflow;
      i += digit * w;
      std::uint32_t t = Threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return punycodeOverflow;
      w *= kBase - t;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(cps.size()) + 1;
    bias = Adapt(i - oldi, count, oldi == 0);
    // i counts insertion places across code point values: the quotient moves n on and the
    // remainder is the position. In "bcher-kva" i is 745 and count 6, so n becomes 128 + 124 = 252
    // and the ü goes to index 1.
    if (i / count > kMaxInt - n) return punycodeOverflow;
    n += i / count;
    i %= count;
    // A code point beyond Unicode has no UTF-16 form.
    if (n > kMaxCodePoint) return punycodeBadInput;
    cps.insert(cps.begin() + i, n);
    // The case of a decoded letter is the case of the last digit of its delta.
    unsigned char last = static_cast<unsigned char>(Input[in - 1]);
    upper.insert(upper.begin() + i, last >= 'A' && last <= 'Z');
    // Steps past the inserted point. This also keeps i above 0, so oldi == 0 marks the first
    // number only.
    ++i;
  }

  std::size_t units = 0;
  for (std::uint32_t c : cps) units += c > 0xFFFF ? 2 : 1;
  if (Output) {
    // Tested before the first write, so a buffer that is too short is left untouched.
    if (units > OutputLength) return punycodeBigOutput;
    std::size_t o = 0;
    for (std::size_t j = 0; j < cps.size(); ++j) {
      std::uint32_t c = cps[j];
      if (c > 0xFFFF) {
        c -= 0x10000;
        if (CaseFlags) CaseFlags[o] = CaseFlags[o + 1] = upper[j];
        Output[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
        Output[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      } else {
        if (CaseFlags) CaseFlags[o] = upper[j];
        Output[o++] = static_cast<char16_t>(c);
      }
    }
  }
  OutputLength = units;
  return punycodeSuccess;
}

std::string EncodePunycodeHost(std::u16string_view Host) {
  std::string result;
  if (Host.empty()) return result;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = Host.find(u'.', start);
    std::u16string_view label = Host.substr(start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
    // An ASCII label is copied: its Punycode would only add a delimiter. The
    // test is on the characters, as a label like U+0080 'a' also encodes to
    // one byte more than its length.
    bool copied = true;
    if (!label.empty() && label.size() <= kMaxPunycodeHostLabel && !IsAsciiLabel(label)) {
      std::size_t len = 0;
      // The first call measures and the second writes into a string of that size. If either fails,
      // copied stays true and the label takes the code page path.
      if (PunycodeEncode(label.size(), label.data(), len, nullptr, nullptr) == punycodeSuccess) {
        std::string enc(len, '\0');
        if (PunycodeEncode(label.size(), label.data(), len, nullptr, enc.data()) == punycodeSuccess) {
          enc.resize(len);
          result += "xn--";
          result += enc;
          copied = false;
        }
      }
    }
    if (copied) result += UnicodeToCodePage(label, CP_ACP);
    // A trailing dot leaves one empty last label, which adds nothing, so the dot stays at the end.
    if (dot == std::u16string_view::npos) break;
    result += '.';
    start = dot + 1;
  }
  return result;
}

std::u16string DecodePunycodeHost(std::string_view Host) {
  std::u16string result;
  if (Host.empty()) return result;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = Host.find('.', start);
    std::string_view label = Host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    bool copied = true;
    if (label.size() > 4 && label.size() <= kMaxPunycodeHostLabel && (label[0] == 'x' || label[0] == 'X') &&
        (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-') {
      std::string_view body = label.substr(4);
      // At most two units per input byte.
      std::u16string dec(body.size() * 2, u'\0');
      std::size_t len = dec.size();
      if (PunycodeDecode(body.size(), body.data(), len, nullptr, dec.data()) == punycodeSuccess) {
        dec.resize(len);
        result += dec;
        copied = false;
      }
    }
    // A label that failed to decode is taken whole, with its prefix.
    if (copied) result += CodePageToUnicode(label, CP_ACP);
    if (dot == std::string_view::npos) break;
    result += u'.';
    start = dot + 1;
  }
  return result;
}
