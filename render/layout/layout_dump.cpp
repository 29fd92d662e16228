#include "render/layout/layout_dump.h"

#include <map>

#include "platform/utf.h"
#include "render/layout/format_box.h"

namespace render {

namespace {

const char *KindName(TFormatObjType T) {
  switch (T) {
    case fotFormatBody: return "body";
    case fotFormatList: return "list";
    case fotFormatListLine: return "item";
    case fotFormatQuote: return "quote";
    case fotFormatTable: return "table";
    default: return "box";
  }
}

std::string Printable(const std::u16string &S) {
  std::u16string T;
  for (char16_t C : S) T += C == u'\r' ? u'~' : C == 0xA0 ? u'_' : C < 0x20 ? u'^' : C;
  return Utf16ToUtf8(T);
}

// Style records are numbered in the order the dump first meets them, so
// that dumps compare whatever order the styles were interned in.
struct TStyleNumbers {
  std::map<const void *, int> Ids;
  std::string operator()(const void *S) {
    if (!S) return "0";
    auto [It, New] = Ids.emplace(S, static_cast<int>(Ids.size()) + 1);
    return std::to_string(It->second);
  }
};

void DumpBox(const TFormatBox &B, int Depth, std::string &Out, TStyleNumbers &Id) {
  const std::string Indent(static_cast<std::size_t>(Depth) * 2, ' ');
  Out += Indent + KindName(B.FormatType()) + " " + std::to_string(B.Left) + "," + std::to_string(B.Top) + " " +
         std::to_string(B.VisWidth) + "x" + std::to_string(B.VisHeight) + " content " +
         std::to_string(B.ContentWidth) + "x" + std::to_string(B.ContentHeight) + " style " +
         Id(B.BoxStyle) + "\n";
  if (B.FormatType() == fotFormatListLine) {
    const auto &Item = static_cast<const TFormatListLine &>(B);
    if (const TListMarker *M = Item.Marker.get())
      Out += Indent + "  marker " + std::to_string(M->Kind) + " \"" + Printable(M->Text) + "\" " +
             std::to_string(M->Left) + "," + std::to_string(M->Top) + " " + std::to_string(M->Width) + "x" +
             std::to_string(M->Height) + "\n";
  }
  std::size_t NextLine = 0;
  auto FlushLinesBefore = [&](int Y) {
    for (; NextLine < B.Lines.size() && B.Lines[NextLine]->BegY < Y; ++NextLine) {
      const TFormatLine &L = *B.Lines[NextLine];
      Out += Indent + "  line " + std::to_string(L.BegX) + "," + std::to_string(L.BegY) + " w " +
             std::to_string(L.Width) + " h " + std::to_string(L.Height) + " base " + std::to_string(L.BasLine) + ":";
      for (const auto &P : L.parts) {
        const std::u16string T = P.FormatInline ? P.FormatInline->GetTextW(P.partfirst, P.partcount) : u"";
        Out += " \"" + Printable(T) + "\"@" + std::to_string(P.X) + "+" + std::to_string(P.Width);
        if (P.FormatInline && P.FormatInline->TextStyle) Out += "/" + Id(P.FormatInline->TextStyle);
      }
      Out += "\n";
    }
  };
  for (const auto &O : B.Objs)
    if (O->IsBox()) {
      const auto &Child = static_cast<const TFormatBox &>(*O);
      FlushLinesBefore(Child.Top);
      DumpBox(Child, Depth + 1, Out, Id);
    }
  FlushLinesBefore(0x7FFFFFFF);
}

}  // namespace

std::string DumpLayout(const TFormatBox &Box) {
  std::string Out;
  TStyleNumbers Id;
  DumpBox(Box, 0, Out, Id);
  return Out;
}

}  // namespace render
