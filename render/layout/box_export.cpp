// The export of boxes, lists and the body as HTML and RTF, for copying and
// for the editors.

#include <algorithm>
#include <cstdio>

#include "render/style/css_values.h"
#include "render/layout/format_box.h"

namespace render {

namespace {

// Copies each byte to one UTF-16 unit without decoding, so it fits ASCII text only, such as the
// numbers and colours passed here.
std::u16string Widen(const std::string &S) { return std::u16string(S.begin(), S.end()); }

// Gives the decimal language number for \deflang. A language without a case gets 1049, the same as
// lnidRusian.
const char *RtfLanguage(int Lang) {
  switch (Lang) {
    case lnidEnglish: return "9";
    case lnidRusian: return "1049";
    case lnidGreek: return "1032";
    case lnidArabic: return "1025";
    case lnidFrance: return "1036";
    case lnidUkraine: return "1058";
    case lnidGerman: return "1031";
    case lnidItalian: return "1040";
    case lnidPortugal: return "1046";
    case lnidCzech: return "1029";
    case lnidTurkish: return "1055";
    default: return "1049";
  }
}

// The list reference of a definition and override text, both added when new.
std::string ListRef(TRtfTables &T, const std::string &Definition, const std::string &Override) {
  auto Def = std::find(T.Lists.begin(), T.Lists.end(), Definition);
  // The index is taken before push_back, which may invalidate Def. For a new definition it equals
  // the old size, which is the place the entry then gets, in Lists and in the parallel ListIds.
  std::size_t D = static_cast<std::size_t>(Def - T.Lists.begin());
  if (Def == T.Lists.end()) {
    T.Lists.push_back(Definition);
    T.ListIds.push_back(T.NextId());
  }
  const std::string Text = std::to_string(T.ListIds[D]) + Override;
  auto O = std::find(T.Overrides.begin(), T.Overrides.end(), Text);
  if (O == T.Overrides.end()) O = T.Overrides.insert(T.Overrides.end(), Text);
  // \ls numbers count from 1, and DocumentToRtf writes the override table with the same i + 1, so
  // entries must never be reordered or removed once a reference is out.
  return "\\ls" + std::to_string(O - T.Overrides.begin() + 1);
}

// Recurses with BoxToRtf over the tree and passes VParams down unchanged. A child that is neither
// a box, a text nor a line break writes nothing.
void ChildrenToRtf(const TFormatBox &Box, std::string &Out, TRtfTables &Tables, double PxInInchY,
                   const std::string &VParams) {
  for (const auto &O : Box.Objs) {
    if (O->IsBox())
      BoxToRtf(static_cast<const TFormatBox &>(*O), Out, Tables, PxInInchY, VParams);
    else if (O->FormatType() == fotFormatText)
      static_cast<const TFormatText &>(*O).SaveToRtf(Out, Tables, PxInInchY);
    else if (O->FormatType() == fotFormatBR)
      Out += "\r\n\\par ";
  }
}

}  // namespace

// VParams equal to "noboxes" means that the caller writes the paragraph: this box and the boxes
// below it then add only their content. Any other value gives the box a paragraph group of its
// own. A list does not look at VParams and writes its groups in either case.
void BoxToRtf(const TFormatBox &Box, std::string &Out, TRtfTables &Tables, double PxInInchY,
              const std::string &VParams) {
  if (Box.FormatType() == fotFormatList) {
    const int Kind = static_cast<const TFormatList &>(Box).ListType;
    // Three number formats result: 23 for bullets (kinds 1 to 3), 3 for letters (5 and 6) and 0
    // for everything else, including the kinds that BoxToHtml writes as roman.
    const bool Bullets = Kind >= 1 && Kind <= 3, Letters = Kind == 5 || Kind == 6;
    // The template id becomes part of the text that ListRef compares, so two lists of one kind
    // share an entry only if their ids are equal too.
    const std::string Def = "\\listlisttemplateid" + std::to_string(Tables.NextId()) + "\\listsimple1\r\n" +
                            "{\\listlevel\\levelnfc" + (Bullets ? "23" : Letters ? "3" : "0") + "\\leveljc0" +
                            "{\\leveltext" + (Bullets ? "\\'01\\'b7;" : "\\'02\\'00.;") + "}" + "{\\levelnumbers" +
                            (Bullets ? ";" : Letters ? "\\'01" : "\\'01;") + "}" +
                            "\\li360\\fi-160\\jclisttab\\tx460\\levelstartat1}\r\n";
    const std::string Ref = ListRef(Tables, Def, "\\listoverridecount;");
    Out += "{\\pard";
    for (const auto &O : Box.Objs) {
      if (O->FormatType() == fotFormatListLine) {
        Out += "{\\pard" + Ref;
        // The item's \par is written once below, so boxes inside must not end paragraphs
        // themselves: an item holding two DIVs, a and b, comes out as one paragraph.
        ChildrenToRtf(static_cast<const TFormatBox &>(*O), Out, Tables, PxInInchY, "noboxes");
        Out += "\\par}\r\n";
      } else if (O->IsBox()) {
        // Ref differs from "noboxes", so a plain box directly inside the list opens its own
        // paragraph.
        BoxToRtf(static_cast<const TFormatBox &>(*O), Out, Tables, PxInInchY, Ref);
      }
    }
    Out += "\\par}";
    return;
  }
  const bool Paragraph = VParams != "noboxes";
  if (Paragraph) {
    Out += "{\\pard";
    // A box without a style, or with an alignment other than 1 to 3, gets no keyword and stays at
    // the left alignment that \pard restores. The group's closing brace ends the setting, so it
    // does not reach the next box.
    const int Align = Box.BoxStyle ? Box.BoxStyle->TAlign : 0;
    Out += Align == 1 ? "\\qr" : Align == 2 ? "\\qc" : Align == 3 ? "\\qj" : "";
    // The blank ends the control word before it; without it, text starting with a letter would be
    // read as part of \pard or \qc.
    Out += " ";
  }
  ChildrenToRtf(Box, Out, Tables, PxInInchY, VParams);
  if (Paragraph) Out += "\\par}";
}

// The content is written first, into its own string, because writing it fills the tables that have
// to stand before it in the document. The body goes straight to ChildrenToRtf and so gets no
// paragraph group of its own.
std::string DocumentToRtf(const TFormatBox &Body, double PxInInchY) {
  TRtfTables T;
  std::string Content;
  ChildrenToRtf(Body, Content, T, PxInInchY, "");
  std::string Out = "{\\rtf1\\ansi\\deflang";
  Out += RtfLanguage(Body.TextStyle ? static_cast<int>(Body.TextStyle->lang) : static_cast<int>(lnidDefault));
  Out += "\r\n{\\fonttbl";
  for (std::size_t i = 0; i < T.Fonts.size(); ++i) {
    std::string Name;
    // Each UTF-16 unit beyond ASCII becomes one question mark, so a character stored as a
    // surrogate pair gives two.
    for (char16_t C : T.Fonts[i]) Name += C < 0x80 ? static_cast<char>(C) : '?';
    Out += "{\\f" + std::to_string(i) + "\\fnil\\charset1 " + Name + ";}\r\n";
  }
  // The semicolon right after \colortbl makes entry 0 the automatic colour, so T.Colors[0] is
  // colour 1 in the document.
  Out += "}\r\n{\\colortbl;";
  // Red is in the lowest byte: 0x332211 gives \red17\green34\blue51.
  for (std::int32_t C : T.Colors)
    Out += "\\red" + std::to_string(C & 0xFF) + "\\green" + std::to_string((C >> 8) & 0xFF) + "\\blue" +
           std::to_string((C >> 16) & 0xFF) + ";";
  Out += "}\r\n";
  if (!T.Lists.empty()) {
    Out += "{\\*\\listtable\r\n";
    for (std::size_t i = 0; i < T.Lists.size(); ++i)
      Out += "{\\list" + T.Lists[i] + "\\listid" + std::to_string(T.ListIds[i]) + "}\r\n";
    Out += "}\r\n{\\*\\listoverridetable";
    // An override text begins with its list's id, as ListRef built it, so it can follow \listid
    // directly.
    for (std::size_t i = 0; i < T.Overrides.size(); ++i)
      Out += "{\\listoverride\\listid" + T.Overrides[i] + "\\ls" + std::to_string(i + 1) + "}\r\n";
    Out += "}\r\n";
  }
  Out += "\r\n\\pard" + Content + "}";
  return Out;
}

namespace {

// The attributes a box exports: its border width and background colour.
std::u16string BoxAttrs(const TFormatBox &Box) {
  std::u16string Out;
  if (!Box.BoxStyle) return Out;
  TBoxStyleInfo &S = *Box.BoxStyle;
  // The left border's width stands for the whole frame; a box with only a top border exports none.
  if (S.border.Left != 0) Out += u" border=" + Widen(std::to_string(S.border.Left));
  const std::int32_t Bk = S.HasBkData() ? S.BkData()->Color : kTransparent;
  // White is left out just as transparent is.
  if (Bk != kTransparent && Bk != 0xFFFFFF) Out += u" BGCOLOR=" + Widen(ColorToHtmlText(Bk));
  return Out;
}

// A table's cells, each after a line end, "<tr><td" where a row begins in
// the export; a selection starts at the row of the cell before the first
// selected one and ends with the last selected cell.
std::u16string TableToHtml(TFormatBox &Table, bool SelectedOnly, const TUrlList &Urls) {
  std::u16string Out = u"<table" + BoxAttrs(Table) + u">";
  const int Count = static_cast<int>(Table.Objs.size());
  int From = 0, To = Count - 1;
  if (SelectedOnly) {
    // A negative beginselect means that nothing is selected, and the table comes out without
    // cells.
    if (Table.beginselect < 0) return Out + u"</table>";
    From = Table.beginselect;
    To = std::min(To, Table.endselect);
    // With cells a in row 0 and b, c in row 1, a selection of c (index 2) looks at b, steps to 1
    // and stops there, since a is in another row. A selection that begins at b looks at a, so the
    // export takes in row 0 as well.
    if (From > 0 && Table.Objs[static_cast<std::size_t>(From - 1)]->FormatType() == fotFormatCell) {
      const int Row = static_cast<const TFormatCell &>(*Table.Objs[static_cast<std::size_t>(From - 1)]).CellLine;
      From -= 1;
      while (From > 0 && Table.Objs[static_cast<std::size_t>(From - 1)]->FormatType() == fotFormatCell &&
             static_cast<const TFormatCell &>(*Table.Objs[static_cast<std::size_t>(From - 1)]).CellLine == Row)
        --From;
    }
  }
  // No row has been opened yet: -1 makes the first exported cell write its <tr>, provided that
  // CellLine is not negative.
  int LastRow = -1;
  for (int i = std::max(0, From); i <= To; ++i) {
    TFormatObj *O = Table.Objs[static_cast<std::size_t>(i)].get();
    if (O->FormatType() != fotFormatCell) continue;
    auto &Cell = static_cast<TFormatCell &>(*O);
    Out += u"\r\n";
    Out += Cell.CellLine != LastRow ? u"<tr><td" : u"<td";
    LastRow = Cell.CellLine;
    Out += BoxAttrs(Cell);
    if (Cell.ColSpan > 1) Out += u" colspan = " + Widen(std::to_string(Cell.ColSpan));
    if (Cell.RowSpan > 1) Out += u" rowspan = " + Widen(std::to_string(Cell.RowSpan));
    Out += u">";
    // The cell's content as a box's, without the box's own tags.
    std::u16string Inner = BoxToHtml(Cell, SelectedOnly && Cell.HaveSelect(), Urls);
    // Cuts the opening tag at the first '>' and the last 6 characters. This relies on BoxToHtml
    // closing a cell with </div> and on BoxAttrs writing no '>', so a change to either must be
    // matched here.
    const std::size_t Open = Inner.find(u'>');
    Inner = Inner.substr(Open + 1, Inner.size() - Open - 1 - 6);  // "</div>"
    Out += Inner + u"</td>";
  }
  return Out + u"</table>";
}

}  // namespace

std::u16string BoxToHtml(TFormatBox &Box, bool SelectedOnly, const TUrlList &Urls) {
  // The ranges of the inner boxes are collected once, at the body, before the recursion reads
  // them. A call that starts at a smaller box uses the ranges already stored in it.
  if (Box.FormatType() == fotFormatBody && SelectedOnly) Box.CollectSelect(true);
  if (Box.FormatType() == fotFormatTable) return TableToHtml(Box, SelectedOnly, Urls);
  const bool Hr = Box.CssTag && Box.CssTag->tagtype == htidHr;
  std::u16string Out;
  switch (Box.FormatType()) {
    case fotFormatBody: Out = u"<body"; break;
    case fotFormatListLine: Out = u"<li"; break;
    case fotFormatList: {
      // A numbered list stays numbered, from its own first number, where the
      // copy is pasted: an OL with its type and start.
      const auto &List = static_cast<const TFormatList &>(Box);
      const int Kind = List.ListType;
      if (Kind >= 1 && Kind <= 3) {
        Out = u"<ul";
        break;
      }
      // Kinds without a case of their own become type=1, so an unknown kind is still a numbered
      // list.
      Out = Kind == 5 ? u"<ol type=a" : Kind == 6 ? u"<ol type=A" : Kind == 8 || Kind == 11 ? u"<ol type=i"
            : Kind == 12 ? u"<ol type=I" : u"<ol type=1";
      if (List.BeginNum != 1) {
        const std::string N = std::to_string(List.BeginNum);
        Out += u" start=" + std::u16string(N.begin(), N.end());
      }
      break;
    }
    default: Out = Hr ? u"<hr" : u"<div"; break;
  }
  if (!Hr) Out += BoxAttrs(Box);
  Out += u">";
  // A rule is a single tag: no attributes, children or closing tag follow.
  if (Hr) return Out;
  const int From = SelectedOnly ? Box.beginselect : 0;
  const int To = SelectedOnly ? Box.endselect : static_cast<int>(Box.Objs.size()) - 1;
  // A negative endselect skips the loop, so an unselected box leaves only its tags. The second
  // bound guards against an endselect past the last child.
  for (int i = std::max(0, From); i <= To && i < static_cast<int>(Box.Objs.size()); ++i) {
    TFormatObj *O = Box.Objs[static_cast<std::size_t>(i)].get();
    if (O->IsBox()) {
      Out += BoxToHtml(static_cast<TFormatBox &>(*O), SelectedOnly, Urls);
    } else if (O->FormatType() == fotFormatText) {
      const auto &Run = static_cast<const TFormatText &>(*O);
      std::u16string Url, Anchor, Title;
      Urls.GetUrlStr(Run.UrlId, Url, Anchor, Title);
      Out += Run.SaveToHtmlAdv(SelectedOnly, Url);
    } else if (O->FormatType() == fotFormatBR) {
      Out += u"<br>";
    } else if (O->FormatType() == fotFormatIMG || O->FormatType() == fotFormatFloat) {
      // A float is looked through to the object it holds, and only an image is exported from it.
      // In a selection it is enough that either the wrapper or the image is selected.
      const TFormatObj *I = O->FormatType() == fotFormatFloat ? static_cast<TFormatFloat &>(*O).FInLine.get() : O;
      if (I->FormatType() == fotFormatIMG && (!SelectedOnly || O->HaveSelect() || I->HaveSelect()))
        Out += static_cast<const TFormatIMG &>(*I).HtmlTagContent();
    }
  }
  switch (Box.FormatType()) {
    case fotFormatBody: return Out + u"</body>";
    case fotFormatListLine: return Out + u"</li>";
    case fotFormatList: {
      // The range 1 to 3 must stay the same as in the opening switch, or a list would open as one
      // element and close as another.
      const int Kind = static_cast<const TFormatList &>(Box).ListType;
      return Out + (Kind >= 1 && Kind <= 3 ? u"</ul>" : u"</ol>");
    }
    default: return Out + u"</div>";
  }
}

// Returns the opening tags and sets Closing to what must follow the content. BkUrl comes from the
// caller and is not read from the style; when it is empty, repeat and position are dropped too.
std::string BodyHtmlHead(const TFormatBox &Body, const std::string &BkUrl, std::string &Closing) {
  std::string Head = "<body";
  const TBoxStyleInfo *S = Body.BoxStyle;
  const TBkData *Bk = S && S->HasBkData() ? const_cast<TBoxStyleInfo *>(S)->BkData() : nullptr;
  if (!BkUrl.empty()) {
    Head += " style=\"background:url('" + BkUrl + "')";
    if (Bk) {
      Head += Bk->imRepeat == norepeat ? " no-repeat" : Bk->imRepeat == repeatx ? " repeat-x"
              : Bk->imRepeat == repeaty ? " repeat-y" : "";
      // A position of 0% 0% is the CSS default and is left out, as is plain repetition above.
      if (Bk->imPositionX != 0 || Bk->imPositionY != 0)
        Head += " " + std::to_string(Bk->imPositionX) + "% " + std::to_string(Bk->imPositionY) + "%";
    }
    Head += "\"";
  }
  if (Bk && Bk->Color != 0xFFFFFF && Bk->Color != kTransparent) Head += " BGCOLOR=" + ColorToHtmlText(Bk->Color);
  const int Align = S ? S->TAlign : 0;
  // Callers may reuse the string, and the code below appends to it.
  Closing.clear();
  if (Align == 1) {
    // The last tag is left open in each branch, because the return adds the final '>'. Without an
    // alignment that same '>' closes <body itself.
    Head += " align=right> <div align=right";
    Closing = "</div>";
  } else if (Align == 2) {
    Head += " align=center> <center";
    Closing = "</center>";
  } else if (Align == 3) {
    Head += " align=justify> <div align=justify";
    Closing = "</div>";
  }
  Closing += "</body>";
  return Head + ">";
}

}  // namespace render
