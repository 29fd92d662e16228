#pragma once
// Type-checked formatting of message texts. Formats come from the message
// table and from language files, so they are data: a conversion that does not
// fit its argument, or one with no argument left, is copied as it stands
// instead of reading a wrong type.
//
// Conversions: "%" [index ":"] ["-"] [width | "*"] ["." precision | ".*"] type,
// with the types d, u, x (integers), e, f, g, n, m (numbers) and s (texts),
// and "%%" for a percent sign. "n" writes thousands separators.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class TFormatArg {
public:
  enum TKind { fkInt, fkFloat, fkText };

  TFormatArg(int V) : Kind(fkInt), Int(V) {}
  TFormatArg(unsigned V) : Kind(fkInt), Int(V) {}
  TFormatArg(long V) : Kind(fkInt), Int(V) {}
  TFormatArg(unsigned long V) : Kind(fkInt), Int(static_cast<std::int64_t>(V)) {}
  TFormatArg(long long V) : Kind(fkInt), Int(V) {}
  TFormatArg(unsigned long long V) : Kind(fkInt), Int(static_cast<std::int64_t>(V)) {}
  TFormatArg(double V) : Kind(fkFloat), Float(V) {}
  TFormatArg(std::u16string_view V) : Kind(fkText), Text(V) {}
  TFormatArg(const std::u16string &V) : Kind(fkText), Text(V) {}
  TFormatArg(const char16_t *V) : Kind(fkText), Text(V ? V : u"") {}

  TKind Kind;
  std::int64_t Int = 0;
  double Float = 0;
  std::u16string_view Text;
};

// Fmt with its conversions filled from Args, in order unless an index says
// otherwise.
std::u16string FormatW(std::u16string_view Fmt, std::initializer_list<TFormatArg> Args);
// The same with an argument list built at run time.
std::u16string FormatW(std::u16string_view Fmt, const std::vector<TFormatArg> &Args);

// The separators that "n", "f" and "m" write; default "," and ".".
void SetFormatSeparators(char16_t Thousands, char16_t Decimal);
