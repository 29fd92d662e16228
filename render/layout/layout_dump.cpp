/*
 * Writes a box tree as indented text, with the same output for equal layouts wherever their
 * objects lie in memory. DumpLayout starts DumpBox with an empty text and a new style numbering,
 * which are passed down through all the helpers. DumpBox prints a head for each box and merges its
 * lines with its child boxes by their tops. DumpLine calls DumpBox again for a box that stands
 * inside a line, so that box's content appears under the line.
 */
#include "render/layout/layout_dump.h"

#include <map>
#include <vector>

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
    case fotFormatCell: return "cell";
    default: return "box";
  }
}

std::string Printable(const std::u16string &S) {
  std::u16string T;
  // Swapping control characters for visible ones keeps each record on one line: "a\rb" prints as
  // "a~b".
  for (char16_t C : S) T += C == u'\r' ? u'~' : C == 0xA0 ? u'_' : C < 0x20 ? u'^' : C;
  return Utf16ToUtf8(T);
}

// Style records are numbered in the order the dump first meets them, so
// that dumps compare whatever order the styles were interned in.
struct TStyleNumbers {
  std::map<const void *, int> Ids;
  std::string operator()(const void *S) {
    if (!S) return "0";
    // The size is read before the insertion, so the first style gets 1 and the next new one 2. A
    // style met before keeps its number, as emplace leaves an existing entry alone.
    auto [It, New] = Ids.emplace(S, static_cast<int>(Ids.size()) + 1);
    return std::to_string(It->second);
  }
};

void DumpHead(const TFormatBox &B, const std::string &Indent, std::string &Out, TStyleNumbers &Id) {
  Out += Indent + KindName(B.FormatType()) + " " + std::to_string(B.Left) + "," + std::to_string(B.Top) + " " +
         std::to_string(B.VisWidth) + "x" + std::to_string(B.VisHeight) + " content " +
         std::to_string(B.ContentWidth) + "x" + std::to_string(B.ContentHeight) + " style " +
         Id(B.BoxStyle) + "\n";
  for (const auto &O : B.Objs) {
    if (O->FormatType() != fotFormatFloat) continue;
    const auto &F = static_cast<const TFormatFloat &>(*O);
    // The position is taken from fline, so a float without one has nothing to print.
    if (!F.fline) continue;
    Out += Indent + "  float " + (F.FloatLeft ? "left " : "right ") + std::to_string(F.fline->BegX) + "," +
           std::to_string(F.fline->BegY) + " " + std::to_string(F.Width) + "x" + std::to_string(F.FHeight) + "\n";
  }
  if (B.FormatType() == fotFormatListLine) {
    const auto &Item = static_cast<const TFormatListLine &>(B);
    if (const TListMarker *M = Item.Marker.get())
      Out += Indent + "  marker " + std::to_string(M->Kind) + " \"" + Printable(M->Text) + "\" " +
             std::to_string(M->Left) + "," + std::to_string(M->Top) + " " + std::to_string(M->Width) + "x" +
             std::to_string(M->Height) + "\n";
  }
}

// Declared ahead because DumpLine and DumpBox call each other.
void DumpBox(const TFormatBox &Root, const std::string &RootIndent, std::string &Out, TStyleNumbers &Id);

void DumpLine(const TFormatLine &L, const std::string &Indent, std::string &Out, TStyleNumbers &Id) {
  Out += Indent + "  line " + std::to_string(L.BegX) + "," + std::to_string(L.BegY) + " w " +
         std::to_string(L.Width) + " h " + std::to_string(L.Height) + " base " + std::to_string(L.BasLine) + ":";
  // A part prints as its text, x, width and style number, such as "one"@0+18/2; the style is left
  // out when there is none.
  for (const auto &P : L.parts) {
    const std::u16string T = P.FormatInline ? P.FormatInline->GetTextW(P.partfirst, P.partcount) : u"";
    Out += " \"" + Printable(T) + "\"@" + std::to_string(P.X) + "+" + std::to_string(P.Width);
    if (P.FormatInline && P.FormatInline->TextStyle) Out += "/" + Id(P.FormatInline->TextStyle);
  }
  if (L.Parent && L.Parent->FormatType() == fotFormatQuote) {
    const auto &Q = static_cast<const TFormatQuote &>(*L.Parent);
    int X = 0, Y = 0;
    Q.PrefixPlace(L, X, Y);
    Out += " prefix \"" + Printable(Q.Prefix()) + "\"@" + std::to_string(X) + "," + std::to_string(Y) + "+" +
           std::to_string(Q.PrefWidth);
  }
  Out += "\n";
  // The content of the inline boxes standing on the line, under it.
  for (const auto &P : L.parts)
    if (P.FormatInline && P.FormatInline->FormatType() == fotFormatInlBox)
      DumpBox(*static_cast<const TFormatInlineBox *>(P.FormatInline)->fBox, Indent + "    ", Out, Id);
}

// A box's head, then its lines and child boxes in the order of their tops,
// walked with a stack of its own (documents nest thousands deep).
void DumpBox(const TFormatBox &Root, const std::string &RootIndent, std::string &Out, TStyleNumbers &Id) {
  // NextObj and NextLine keep how far a box has been printed, so that its walk goes on from there
  // once a child is done.
  struct TFrame {
    const TFormatBox *Box;
    std::string Indent;
    std::size_t NextObj = 0, NextLine = 0;
  };
  std::vector<TFrame> Stack;
  DumpHead(Root, RootIndent, Out, Id);
  Stack.push_back({&Root, RootIndent});
  while (!Stack.empty()) {
    TFrame &F = Stack.back();
    const TFormatBox &B = *F.Box;
    while (F.NextObj < B.Objs.size() && !B.Objs[F.NextObj]->IsBox()) ++F.NextObj;
    const TFormatBox *Child =
        F.NextObj < B.Objs.size() ? static_cast<const TFormatBox *>(B.Objs[F.NextObj].get()) : nullptr;
    // With no child left, the largest int lets the remaining lines through.
    const int Y = Child ? Child->Top : 0x7FFFFFFF;
    // Stops at the first line that is not above the child. With lines at 0, 10 and 20 and a child
    // at 20, the first two come before the child and the third after it.
    for (; F.NextLine < B.Lines.size() && B.Lines[F.NextLine]->BegY < Y; ++F.NextLine)
      DumpLine(*B.Lines[F.NextLine], F.Indent, Out, Id);
    if (!Child) {
      Stack.pop_back();
      continue;
    }
    // Stepped before the push_back below, which may move the frames and leave F dangling; nothing
    // uses F after that.
    ++F.NextObj;
    std::string Indent = F.Indent + "  ";
    DumpHead(*Child, Indent, Out, Id);
    Stack.push_back({Child, std::move(Indent)});
  }
}

}  // namespace

std::string DumpLayout(const TFormatBox &Box) {
  std::string Out;
  TStyleNumbers Id;
  DumpBox(Box, "", Out, Id);
  return Out;
}

}  // namespace render
