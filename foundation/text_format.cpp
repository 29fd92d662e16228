/*
 * Fills message formats from typed arguments. Both FormatW overloads turn their list into pointers
 * for FormatArgPointers, which scans the format once from left to right, parses each conversion
 * and hands numbers to the small helpers above it. One position in the argument list runs through
 * the whole scan: an index sets it, and a star or a filled conversion moves it on by one. The
 * separators are process-wide and are read while a number is being written.
 */
#include "foundation/text_format.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Atomic because formatting reads them without a lock while SetFormatSeparators may store new
// ones.
std::atomic<char16_t> gThousands{u','};
std::atomic<char16_t> gDecimal{u'.'};

// Widens byte by byte, which is right only for the ASCII that number formatting gives.
std::u16string Widen(const std::string &S) { return std::u16string(S.begin(), S.end()); }

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// Digits of a number in fixed notation with Prec decimals, '.' as the point.
std::string FixedDigits(double V, int Prec) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", Prec, V);
  return buf;
}

// Fixed notation with the configured separators; thousands groups when Group.
std::u16string LocalFixed(double V, int Prec, bool Group) {
  std::string s = FixedDigits(V, Prec);
  // The sign is set aside before grouping; otherwise -123 would have three digits left after the
  // minus and come out as "-,123".
  std::size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
  std::size_t point = s.find('.');
  std::size_t intEnd = point == std::string::npos ? s.size() : point;
  std::u16string out = Widen(s.substr(0, start));
  for (std::size_t i = start; i < intEnd; ++i) {
    out.push_back(static_cast<char16_t>(s[i]));
    // Digits still to come before the point. For 1234567 a separator follows the 1 (six left) and
    // the 4 (three left), and none follows the 7.
    std::size_t left = intEnd - i - 1;
    if (Group && left > 0 && left % 3 == 0) out.push_back(gThousands.load());
  }
  if (point != std::string::npos) {
    out.push_back(gDecimal.load());
    out += Widen(s.substr(point + 1));
  }
  return out;
}

std::u16string General(double V, int Prec) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*G", Prec, V);
  std::u16string out = Widen(buf);
  for (char16_t &c : out)
    if (c == u'.') c = gDecimal.load();
  return out;
}

std::u16string Scientific(double V, int Prec) {
  char buf[400];
  // The precision counts all significant digits, one before the point.
  std::snprintf(buf, sizeof buf, "%.*E", Prec > 0 ? Prec - 1 : 0, V);
  std::u16string out = Widen(buf);
  for (char16_t &c : out)
    if (c == u'.') c = gDecimal.load();
  return out;
}

std::u16string PadDigits(std::u16string Digits, int MinDigits) {
  // The minus does not count as a digit, so -7 with three digits becomes -007.
  bool negative = !Digits.empty() && Digits[0] == u'-';
  std::u16string body = negative ? Digits.substr(1) : Digits;
  if (MinDigits > 0 && static_cast<int>(body.size()) < MinDigits)
    body.insert(0, static_cast<std::size_t>(MinDigits) - body.size(), u'0');
  return negative ? u"-" + body : body;
}

}  // namespace

void SetFormatSeparators(char16_t Thousands, char16_t Decimal) {
  gThousands = Thousands;
  gDecimal = Decimal;
}

namespace {
// Declared ahead because both public overloads call it before its definition.
std::u16string FormatArgPointers(std::u16string_view Fmt, const std::vector<const TFormatArg *> &args);
}  // namespace

std::u16string FormatW(std::u16string_view Fmt, std::initializer_list<TFormatArg> ArgList) {
  std::vector<const TFormatArg *> v;
  // Pointers are enough here: the list's elements live until the call returns, and the result is a
  // string of its own.
  for (const TFormatArg &a : ArgList) v.push_back(&a);
  return FormatArgPointers(Fmt, v);
}

std::u16string FormatW(std::u16string_view Fmt, const std::vector<TFormatArg> &ArgList) {
  std::vector<const TFormatArg *> v;
  for (const TFormatArg &a : ArgList) v.push_back(&a);
  return FormatArgPointers(Fmt, v);
}

namespace {
std::u16string FormatArgPointers(std::u16string_view Fmt, const std::vector<const TFormatArg *> &args) {
  std::u16string out;
  std::size_t next = 0;
  std::size_t i = 0;
  const std::size_t n = Fmt.size();
  constexpr int kMaxField = 4096;  // widths and precisions from the format are bounded
  while (i < n) {
    char16_t c = Fmt[i];
    if (c != u'%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t specStart = i++;
    if (i < n && Fmt[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    // Reads a width or precision, either digits or a star that takes the next integer argument. No
    // digits give 0. False means that the star had no integer to take, and the whole conversion is
    // then copied as written.
    auto readNumber = [&](int &Value) -> bool {
      if (i < n && Fmt[i] == u'*') {
        ++i;
        if (next >= args.size() || args[next]->Kind != TFormatArg::fkInt) return false;
        std::int64_t v = args[next++]->Int;
        // Limits a star value to 0..4096: -5 becomes 0 and does not switch to left alignment, 5000
        // becomes 4096.
        Value = v < 0 ? 0 : v > kMaxField ? kMaxField : static_cast<int>(v);
        return true;
      }
      long long v = 0;
      while (i < n && IsDigit(Fmt[i])) {
        v = v * 10 + (Fmt[i++] - u'0');
        // Limited after every digit, so a long run of digits cannot overflow v.
        if (v > kMaxField) v = kMaxField;
      }
      Value = static_cast<int>(v);
      return true;
    };
    bool ok = true;
    // An index "n:" selects the argument.
    std::size_t save = i;
    int index = -1;
    {
      long long v = 0;
      bool digits = false;
      while (i < n && IsDigit(Fmt[i])) {
        v = v * 10 + (Fmt[i++] - u'0');
        if (v > 1000000) v = 1000000;
        digits = true;
      }
      if (digits && i < n && Fmt[i] == u':') {
        index = static_cast<int>(v);
        ++i;
      } else {
        // The digits were a width, not an index. In "%5d" the scan goes back to the 5 and
        // readNumber reads it again.
        i = save;
      }
    }
    // Later conversions go on from here. With arguments a and b, "%1:s %0:s %s" takes b, then a,
    // then position 1 again, which is b.
    if (index >= 0) next = static_cast<std::size_t>(index);
    bool left = false;
    if (i < n && Fmt[i] == u'-') {
      left = true;
      ++i;
    }
    int width = 0;
    ok = readNumber(width) && ok;
    int prec = -1;
    if (i < n && Fmt[i] == u'.') {
      ++i;
      prec = 0;
      ok = readNumber(prec) && ok;
    }
    if (i >= n) {
      // The format ended before a type letter, as in "end %", so the unfinished rest is copied.
      out.append(Fmt.substr(specStart));
      break;
    }
    char16_t type = Fmt[i++];
    // Types work in either case; x writes capital hex digits for both.
    if (type >= u'A' && type <= u'Z') type = static_cast<char16_t>(type - u'A' + u'a');
    const TFormatArg *arg = ok && next < args.size() ? args[next] : nullptr;
    std::u16string field;
    bool done = arg != nullptr;
    if (arg) {
      switch (type) {
        case u'd':
          if (arg->Kind != TFormatArg::fkInt) done = false;
          else field = PadDigits(Widen(std::to_string(arg->Int)), prec);
          break;
        case u'u':
          if (arg->Kind != TFormatArg::fkInt) done = false;
          else {
            // A negative value that fits in 32 bits is shown as a 32-bit number, so -1 gives
            // 4294967295 and not the 64-bit 18446744073709551615.
            std::uint64_t u = arg->Int < 0 && arg->Int >= INT32_MIN ? static_cast<std::uint32_t>(arg->Int)
                                                                   : static_cast<std::uint64_t>(arg->Int);
            field = PadDigits(Widen(std::to_string(u)), prec);
          }
          break;
        case u'x':
          if (arg->Kind != TFormatArg::fkInt) done = false;
          else {
            char buf[32];
            // Same 32-bit rule as for u: -1 gives FFFFFFFF.
            std::uint64_t u = arg->Int < 0 && arg->Int >= INT32_MIN ? static_cast<std::uint32_t>(arg->Int)
                                                                   : static_cast<std::uint64_t>(arg->Int);
            std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(u));
            field = PadDigits(Widen(buf), prec);
          }
          break;
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
          if (arg->Kind == TFormatArg::fkText) {
            done = false;
            break;
          }
          double v = arg->Kind == TFormatArg::fkInt ? static_cast<double>(arg->Int) : arg->Float;
          // Kept away from the digit helpers, which would treat the letters of such a value as
          // digits to group.
          if (!std::isfinite(v)) {
            field = std::isnan(v) ? u"NAN" : v > 0 ? u"INF" : u"-INF";
          } else if (type == u'e') {
            field = Scientific(v, prec < 0 ? 15 : prec);
          } else if (type == u'g') {
            // Unlike e, a precision of 0 also means the default of 15 here.
            field = General(v, prec <= 0 ? 15 : prec);
          } else {
            // n and m group the thousands, f does not; all three default to two decimals.
            field = LocalFixed(v, prec < 0 ? 2 : prec, type != u'f');
          }
          break;
        }
        case u's':
          if (arg->Kind != TFormatArg::fkText) done = false;
          else {
            field = std::u16string(arg->Text);
            // For texts the precision is a maximum length in UTF-16 units: "%.3s" turns abcdef
            // into abc.
            if (prec >= 0 && static_cast<int>(field.size()) > prec) field.resize(static_cast<std::size_t>(prec));
          }
          break;
        default:
          done = false;
      }
    }
    if (!done) {
      // Copied as written; the argument is not taken.
      out.append(Fmt.substr(specStart, i - specStart));
      continue;
    }
    ++next;
    // Width only pads; a field that is already longer stays whole.
    if (static_cast<int>(field.size()) < width) {
      std::u16string pad(static_cast<std::size_t>(width) - field.size(), u' ');
      field = left ? field + pad : pad + field;
    }
    out += field;
  }
  return out;
}
}  // namespace
