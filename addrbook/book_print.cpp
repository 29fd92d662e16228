/*
 * Lays contacts out from top to bottom with one shared cursor, fY, which text and rules move down.
 * Print draws the first page header, hands each entry to Memo, BusinessCard or List, and closes
 * the last page with Footer, while NewPage closes and opens the pages between. Memo and
 * BusinessCard measure their whole block and change the page before they draw; List looks for room
 * row by row. Sizes come from the canvas's current font, so a font is set before anything is
 * measured in it. Print keeps the order it is given, and the letter headings of List rely on
 * sorted entries.
 */
#include "addrbook/book_print.h"

#include <algorithm>
#include <cmath>

#include "addrbook/address_item.h"
#include "foundation/streams.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "render/images/jpeg_glue.h"

namespace {

constexpr char16_t kBullet[] = u"\u2022 ";
constexpr TColor kSilver = 0xC0C0C0;
constexpr TColor kBlack = 0x000000;

// The non-empty lines of a field's value.
std::vector<std::u16string> ValueLines(const std::u16string &V) {
  // Trimming only decides whether a line is kept; a kept line retains its own outer spaces.
  std::vector<std::u16string> out;
  for (std::u16string &l : SplitLinesW(V))
    if (!TrimW(l).empty()) out.push_back(std::move(l));
  return out;
}

// An empty part adds only a space, which the final trim removes at either end: an empty state with
// "12345" gives "12345", and two empty parts give an empty string, which ValueLines then drops.
std::u16string Joined(std::initializer_list<std::u16string> Parts) {
  std::u16string r;
  for (const std::u16string &p : Parts) r += p + u" ";
  return TrimW(r);
}

// The lines of an address: street, city, state and postal code, country.
std::vector<std::u16string> AddressLines(TAddressItem &I, int Street, int City, int State, int Zip, int Country) {
  std::vector<std::u16string> out;
  for (const std::u16string &l : {I.GetIdxAttr(Street), I.GetIdxAttr(City),
                                   Joined({I.GetIdxAttr(State), I.GetIdxAttr(Zip)}), I.GetIdxAttr(Country)})
    for (const std::u16string &v : ValueLines(l)) out.push_back(v);
  return out;
}

struct TPhoneField {
  const char16_t *Caption;
  int Field;
};
// Field is the index handed to GetIdxAttr, and the table's order is the order in which
// BusinessCard and List show the numbers.
constexpr TPhoneField kPhones[] = {{u"B/Phone", 18}, {u"B/Fax", 19}, {u"Pager", 20},
                                   {u"Phone", 5},    {u"Fax", 6},    {u"Mobile", 7}};

}  // namespace

// A middle name counts only beside a first name: "Adams", "Ann" and "M" give "Adams, Ann M", but
// without "Ann" the key is "Adams". The key is empty when every fallback is empty, which List
// allows for.
std::u16string PrintSortKey(TAddressItem &I) {
  std::u16string key = I.fLastName;
  if (!key.empty() && !I.fFirstName.empty()) key += u", " + TrimW(I.fFirstName + u" " + I.fMiddleName);
  if (key.empty()) key = I.Name();
  if (key.empty()) key = I.fFirstName;
  if (key.empty()) key = I.Handle();
  return key;
}

std::vector<TAddressItem *> SortedPrintEntries(const std::vector<TAddressItem *> &L) {
  std::vector<TAddressItem *> out;
  // Empty slots must go before the sort, since the comparison dereferences both pointers.
  for (TAddressItem *I : L)
    if (I) out.push_back(I);
  if (out.size() < 2) return out;
  // A contact without a last name is ranked by its display name among the others' last names, so
  // "Display" falls between "Adams" and "Zed". Entries equal in all three comparisons keep their
  // incoming order.
  std::stable_sort(out.begin(), out.end(), [](TAddressItem *A, TAddressItem *B) {
    const auto last = [](TAddressItem *I) { return I->fLastName.empty() ? I->Name() : I->fLastName; };
    if (const int c = CompareTextW(last(A), last(B))) return c < 0;
    if (const int c = CompareTextW(A->fFirstName, B->fFirstName)) return c < 0;
    return CompareTextW(A->Handle(), B->Handle()) < 0;
  });
  return out;
}

TABookPrintLayout::TABookPrintLayout(IABookPrintPages &Pages, std::u16string Header)
    : fPages(Pages), fHeader(std::move(Header)) {
  // On a page of 850 x 1100 at 100 dots an inch, margin and unit are 50, the footer line is at
  // 1100 - 75 = 1025, content ends at 975, rules and photos end at x = 637 and the name column is
  // at 283.
  const int w = Pages.PageWidth(), h = Pages.PageHeight();
  fMargin = Pages.DpiX() / 2;
  fUnit = Pages.DpiY() / 2;
  fFooterLine = h - (3 * fUnit) / 2;
  fContentBottom = fFooterLine - fUnit;
  fRightLimit = w * 3 / 4;
  fNameColumn = w / 3;
  fPhotoWidth = 2 * fMargin;
  // Six by five of the margin, the same shape on pixels that are not square.
  fPhotoHeight = fUnit > 0 ? static_cast<int>(std::lround(static_cast<double>(fPhotoWidth) * fMargin * 6 /
                                                         (static_cast<double>(fUnit) * 5)))
                           : fPhotoWidth;
}

void TABookPrintLayout::SetFont(int Points, bool Bold) {
  TCanvasFont F;
  F.Name = u"Arial";
  F.Size = Points;
  F.Style = Bold ? static_cast<std::uint32_t>(cfsBold) : 0u;
  F.Color = kBlack;
  C().SetFont(F);
}

// An empty S draws nothing but still moves fY when Advance is set, which is how blank rows arise.
// Without Advance the next call draws on the same line, as a caption and its value do.
void TABookPrintLayout::Text(int X, const std::u16string &S, bool Advance) {
  const int h = LineHeight();
  if (!S.empty()) C().DrawText(S, TRect{X, fY, X + C().TextWidth(S) + 1, fY + h}, dtLeft | dtSingleLine | dtNoPrefix | dtNoClip);
  if (Advance) fY += h;
}

// Takes two line heights: the text, then a line with the rule centred in it. With lines of 15 and
// a thickness of 3 the rule starts 6 pixels into the second line.
void TABookPrintLayout::Ruled(int X, const std::u16string &S, int Thickness) {
  Text(X, S, true);
  const int h = LineHeight();
  const int top = fY + (h - Thickness) / 2;
  C().FillRect(TRect{fMargin, top, fRightLimit, top + Thickness}, kBlack);
  fY += h;
}

// Sets fY outright, so it must follow Footer, which leaves the cursor at the page's foot. It also
// leaves the font at 14 bold.
void TABookPrintLayout::PageHeader() {
  fY = fUnit;
  SetFont(14, true);
  Text(fMargin, fHeader, true);
  C().FillRect(TRect{fMargin, fY + 2, fPages.PageWidth() - fMargin, fY + 9}, kBlack);
  fY += fUnit;
}

void TABookPrintLayout::Footer() {
  const TCanvasFont keep = C().Font();
  const int w = fPages.PageWidth();
  C().FillRect(TRect{2 * fMargin, fFooterLine, w - 2 * fMargin, fFooterLine + 1}, kBlack);
  fY = fFooterLine + 2;
  SetFont(12, false);
  Text(w / 2, IntToStrW(fPage), true);
  // Counted up after drawing, so fPage names the page still open, and once Print is done it is one
  // more than the number of pages.
  ++fPage;
  C().SetFont(keep);
}

// The footer belongs to the old page and must be drawn before the printer moves on. The font is
// put back because a caller may break between rows and go on drawing in its own font.
void TABookPrintLayout::NewPage() {
  const TCanvasFont keep = C().Font();
  Footer();
  fPages.NewPage();
  PageHeader();
  C().SetFont(keep);
}

void TABookPrintLayout::BreakTest(int Extra) {
  // An exact fit stays on the page: with content ending at 975 and text 13 high, a row at 962
  // still fits and one at 963 does not.
  if (fContentBottom < fY + Extra + C().TextHeight()) NewPage();
}

void TABookPrintLayout::Photo(TAddressItem &I, int Top) {
  const std::optional<std::string> data = I.Photo();
  if (!data) return;
  TMemoryStream S(*data);
  TJpegImage J;
  J.LoadFromStream(S);
  const TBitmap32 &P = J.Picture();
  // Thrown before the frame is filled, and caught only in Print, so the entries after this one are
  // not drawn.
  if (P.Width() <= 0 || P.Height() <= 0) throw EJpeg(u"The photo of " + I.Name() + u" is no JPEG picture");
  const TRect frame{fRightLimit - fPhotoWidth, Top, fRightLimit, Top + fPhotoHeight};
  C().FillRect(frame, kSilver);
  C().DrawBitmapScaled(P, fPhotoWidth, fPhotoHeight, TRect{0, 0, fPhotoWidth, fPhotoHeight}, frame.Left, frame.Top);
}

void TABookPrintLayout::Memo(TAddressItem &I) {
  struct TRow {
    std::u16string Caption, Value;
  };
  std::vector<TRow> rows;
  bool gap = false;
  // The wish for a blank row outlives an empty field: without a business address, its gap passes
  // on to the next field that has lines. No blank row is put before the first row.
  auto field = [&](const char16_t *Caption, const std::vector<std::u16string> &Lines, bool Gap) {
    gap = gap || Gap;
    if (Lines.empty()) return;
    if (gap && !rows.empty() && !(rows.back().Caption.empty() && rows.back().Value.empty())) rows.push_back({});
    gap = false;
    for (std::size_t n = 0; n < Lines.size(); ++n) rows.push_back({n == 0 ? Caption : u"", Lines[n]});
  };
  auto attr = [&](int F) { return ValueLines(I.GetIdxAttr(F)); };
  field(u"Name", ValueLines(I.FullName()), false);
  field(u"Job title", attr(15), false);
  field(u"Department", attr(16), false);
  field(u"Office", attr(17), false);
  field(u"Company", attr(9), false);
  field(u"B/Address", AddressLines(I, 10, 11, 12, 13, 14), true);
  field(u"Address", AddressLines(I, 0, 1, 2, 3, 4), true);
  field(u"B/Phone", attr(18), true);
  field(u"B/Fax", attr(19), false);
  field(u"Pager", attr(20), false);
  field(u"Phone", attr(5), false);
  field(u"Fax", attr(6), false);
  field(u"Mobile", attr(7), false);
  std::vector<std::u16string> mails;
  for (const std::u16string &m : I.Emails())
    if (!TrimW(m).empty()) mails.push_back(m);
  field(u"E-mail", mails, true);
  field(u"B/Homepage", attr(21), true);
  field(u"Homepage", attr(8), true);

  // Captions are drawn in 10 bold, so the value column is measured in that font, before the
  // title's font is set.
  SetFont(10, true);
  int valueColumn = fMargin;
  for (const TRow &r : rows) valueColumn = std::max(valueColumn, C().TextWidth(r.Caption + u"    ") + fMargin);
  int block = static_cast<int>(rows.size()) * LineHeight();
  if (I.HasPhoto()) block = std::max(block, fPhotoHeight);

  SetFont(14, true);
  // The only page test of the entry: nothing below it breaks, so title, rows and photo stay
  // together. The three text heights are taken in the title's larger font.
  if (fContentBottom < fY + block + 3 * C().TextHeight() + 6) NewPage();
  Ruled(fMargin, kBullet + PrintSortKey(I), 3);
  const int top = fY;
  Photo(I, top);
  for (const TRow &r : rows) {
    SetFont(10, true);
    Text(fMargin, r.Caption, false);
    SetFont(10, false);
    Text(valueColumn, r.Value, true);
  }
  // A photo taller than the rows pushes the closing rule below it: three rows of 15 beside a photo
  // of 120 end at top + 120, not top + 45.
  fY = std::max(fY, top + block);
  Ruled(fMargin, u"", 3);
  fY += fUnit / 2;
}

void TABookPrintLayout::BusinessCard(TAddressItem &I) {
  std::vector<std::u16string> lines;
  auto add = [&](const std::u16string &Caption, const std::u16string &Value) {
    const std::vector<std::u16string> v = ValueLines(Value);
    if (v.empty()) return;
    // Only the first line of a value carries the caption; further lines follow without it.
    lines.push_back(TrimW(Caption.empty() ? v[0] : Caption + u": " + v[0]));
    for (std::size_t n = 1; n < v.size(); ++n) lines.push_back(TrimW(v[n]));
  };
  for (int f : {15, 9, 10, 11}) add(u"", I.GetIdxAttr(f));
  add(u"", Joined({I.GetIdxAttr(12), I.GetIdxAttr(13)}));
  add(u"", I.GetIdxAttr(14));
  for (const TPhoneField &p : kPhones) add(p.Caption, I.GetIdxAttr(p.Field));
  const std::u16string home = TrimW(I.GetIdxAttr(21));

  SetFont(8, false);
  // Counted in the 8 point font of the rows, before the title's font is set. Empty addresses count
  // too, since the loop below moves down a line for each.
  int block = (static_cast<int>(lines.size()) + I.EmailCount() + (home.empty() ? 0 : 1)) * LineHeight();
  if (I.HasPhoto()) block = std::max(block, fPhotoHeight);
  SetFont(12, true);
  if (fContentBottom < fY + block + 3 * C().TextHeight()) NewPage();
  Ruled(fMargin, PrintSortKey(I), 3);
  const int top = fY;
  Photo(I, top);
  SetFont(8, false);
  for (const std::u16string &l : lines) Text(fMargin, l, true);
  const std::u16string caption = u"E-mail   ";
  Text(fMargin, caption, false);
  const int x = fMargin + C().TextWidth(caption);
  for (int n = 0; n < I.EmailCount(); ++n) Text(x, I.GetIdxEmail(n), true);
  if (!home.empty()) Text(fMargin, u"B/Homepage " + home, true);
  fY = std::max(fY, top + block);
  Ruled(fMargin, u" ", 3);
  fY += fUnit / 2;
}

void TABookPrintLayout::List(TAddressItem &I, bool Phones, char16_t &Letter, bool First, int CaptionWidth) {
  const std::u16string key = PrintSortKey(I);
  // The letter comes from the printed key, so a contact without a last name is filed under its
  // display name.
  const char16_t letter = key.empty() ? u' ' : LowerCaseW(key.substr(0, 1))[0];
  if (First || letter != Letter) {
    Letter = letter;
    SetFont(14, true);
    // BreakTest changes fPage only when it starts a page; the extra space above a heading is left
    // out at the top of a new page.
    const int before = fPage;
    BreakTest(fUnit);
    if (fPage == before) fY += fUnit / 2;
    Ruled(fMargin, kBullet + std::u16string(1, letter), 4);
  }
  std::vector<std::u16string> middle, right;
  if (Phones) {
    for (const TPhoneField &p : kPhones) {
      const std::u16string v = TrimW(I.GetIdxAttr(p.Field));
      if (v.empty()) continue;
      middle.push_back(std::u16string(p.Caption) + u": ");
      right.push_back(v);
    }
  } else {
    for (const std::u16string &m : I.Emails())
      if (!TrimW(m).empty()) middle.push_back(m);
  }
  if (middle.empty()) middle.push_back(u"(None)");
  // The empty last row parts this entry from the next.
  middle.push_back(u"");
  // Pads the right column with empty strings so that right[n] exists for each row, also in the
  // address list, which fills only the middle one.
  right.resize(middle.size());

  SetFont(8, false);
  const int midX = fNameColumn + fMargin / 2, rightX = midX + CaptionWidth;
  for (std::size_t n = 0; n < middle.size(); ++n) {
    // Tested for each row, so an entry can run over to the next page; its name stands only beside
    // the first row.
    BreakTest(0);
    if (n == 0) {
      // The name with full stops up to the name column.
      std::u16string name = key;
      const int limit = fNameColumn - fMargin;
      if (C().TextWidth(name) < limit) {
        while (C().TextWidth(name + u".") < limit) name += u'.';
        // Drops one added stop to leave a space before the column; the size test spares a stop
        // that belongs to the name. With a limit of 233 and characters 10 wide, a short name grows
        // to 23 characters and ends with 22.
        if (!name.empty() && name.back() == u'.' && name.size() > key.size()) name.pop_back();
      }
      Text(fMargin, name, false);
    }
    Text(midX, middle[n], false);
    Text(rightX, right[n], true);
  }
}

void TABookPrintLayout::Print(const std::vector<TAddressItem *> &Entries, TABookPrintStyle Style) {
  PageHeader();
  int captionWidth = 0;
  if (Style == psTelephoneList || Style == psAddressList) {
    SetFont(14, true);
    for (const TPhoneField &p : kPhones)
      captionWidth = std::max(captionWidth, C().TextWidth(std::u16string(p.Caption) + u":     "));
  }
  // List keeps the current heading's letter here between entries; first forces a heading for the
  // first entry drawn, whatever its letter.
  char16_t letter = 0;
  bool first = true;
  try {
    for (TAddressItem *I : Entries) {
      if (!I) continue;
      switch (Style) {
        case psMemo: Memo(*I); break;
        case psBusinessCard: BusinessCard(*I); break;
        case psTelephoneList: List(*I, true, letter, first, captionWidth); break;
        case psAddressList: List(*I, false, letter, first, captionWidth); break;
      }
      first = false;
    }
  } catch (const std::exception &e) {
    // A photo that does not decode ends the style's drawing; the pages drawn so far are printed.
    WriteExLog(u"ABPrint", Style == psBusinessCard ? u"2" : u"1", &e);
  }
  Footer();
}
