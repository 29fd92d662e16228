// Feeds arbitrary rule texts and declaration blocks to the selectors and the
// cascade: the input up to its first NUL byte is a style sheet, the rest the
// STYLE attribute of an element under a few others. Every property of every
// element is then asked for; nothing may crash or hang, and every element
// must have gathered exactly the rules that match it one by one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/exceptions.h"
#include "render/style/cascade_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string In(reinterpret_cast<const char *>(Data), Size);
  const std::size_t Nul = In.find('\0');
  const std::string Sheet = In.substr(0, Nul);
  std::string Attr = Nul == std::string::npos ? std::string() : In.substr(Nul + 1);
  for (char &C : Attr)
    if (C == '\'' || C == '>') C = ' ';
  const render::TInstalledFonts Fonts({"Arial", "Verdana"}, {{"serif", "DejaVu Serif"}});
  render::test::Styled S("<style>" + Sheet + "</style><div class='a b' id=x><p title=t><a href=h><b style='" +
                             Attr + "' lang=en>t</b></a><i>u</i></p></div>",
                         "p{margin:1px 2px}", &Fonts);
  std::string Why;
  if (!render::test::GatheredAsMatched(S, Why)) {
    std::fprintf(stderr, "%s\n", Why.c_str());
    std::abort();
  }
  for (const char *Name : {"DIV", "P", "A", "B", "I"}) {
    render::TCssTag *T = S.Of(Name);
    if (!T) continue;
    for (int P = 0; P < render::kCssParamCount; ++P) {
      const auto Param = static_cast<render::TCssParam>(P);
      try {
        (void)T->GetStrParamFromCSS(Param);
      } catch (const Exception &) {
        // inherited from a layout object, or no integer form
      }
    }
  }
  return 0;
}
