#pragma once
// The address book's print layout: the contacts the window shows, drawn page
// by page in device pixels in one of four styles (Memo, Business card,
// Telephone list, Address list), each page with its header and a numbered
// footer. The layout draws on a canvas and measures text through the
// canvas's measurer, so that it runs without a printer.

#include <string>
#include <vector>

#include "foundation/canvas.h"

class TAddressItem;

enum TABookPrintStyle { psMemo, psBusinessCard, psTelephoneList, psAddressList };

// The printer as the layout sees it: its canvas, its pages and resolution.
class IABookPrintPages {
public:
  virtual ~IABookPrintPages() = default;
  virtual TCanvas &Canvas() = 0;
  virtual void NewPage() = 0;
  virtual int PageWidth() = 0;
  virtual int PageHeight() = 0;
  virtual int DpiX() = 0;
  virtual int DpiY() = 0;
};

// The key a contact is printed and sorted under: "Last, First Middle", the
// last name alone, else the display name, the first name or the handle.
std::u16string PrintSortKey(TAddressItem &I);
// The entries without empty slots, sorted by last name (else display name),
// first name and handle, ignoring case.
std::vector<TAddressItem *> SortedPrintEntries(const std::vector<TAddressItem *> &L);

class TABookPrintLayout {
public:
  // Header: the text of every page's header ("Address Group ...", "Address Book ...").
  TABookPrintLayout(IABookPrintPages &Pages, std::u16string Header);
  // The page header, the entries in Style, the last page's footer.
  void Print(const std::vector<TAddressItem *> &Entries, TABookPrintStyle Style);
  int PageNumber() const { return fPage; }

private:
  TCanvas &C() { return fPages.Canvas(); }
  void SetFont(int Points, bool Bold);
  int LineHeight() { return C().TextHeight() + 2; }
  void Text(int X, const std::u16string &S, bool Advance);
  void Ruled(int X, const std::u16string &S, int Thickness);
  void PageHeader();
  void Footer();
  void NewPage();
  // A new page when Text with Extra pixels more does not fit above the content's bottom.
  void BreakTest(int Extra);
  void Photo(TAddressItem &I, int Top);
  void Memo(TAddressItem &I);
  void BusinessCard(TAddressItem &I);
  void List(TAddressItem &I, bool Phones, char16_t &Letter, bool First, int CaptionWidth);

  IABookPrintPages &fPages;
  std::u16string fHeader;
  int fMargin, fUnit, fFooterLine, fContentBottom, fRightLimit, fNameColumn;
  int fPhotoWidth, fPhotoHeight;
  int fY = 0;
  int fPage = 1;
};
