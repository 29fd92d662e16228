#pragma once
// The emoticons of the emoticon picker: one process-wide holder filled from
// the view frame's smiley list, and the picker's grid and placement
// arithmetic.

#include <memory>
#include <string>
#include <vector>

class TBitmap32;
class TStream;
struct TImageArea;
class TTextToImageDescrList;

// One emoticon: its name, its smiley text and the bytes of its picture.
struct TRogInfo {
  std::u16string name;
  std::u16string smile;
  std::string image;  // the picture file's bytes; empty when none
};

class TRogueHolder {
public:
  // Adds the emoticon of the picture file; a file that is missing or cannot
  // be read is skipped (false).
  bool AddRogueF(const std::u16string &Name, const std::u16string &File, const std::u16string &Smile);
  int Count() const { return static_cast<int>(fItems.size()); }
  // nullptr outside 0 .. Count - 1.
  const TRogInfo *Item(int Index) const;

  // Pictures that are drawn (the editors' emoticons): only bytes that the
  // image decoder takes are added; false adds nothing.
  bool AddRogue(const std::u16string &Name, const std::u16string &Smile, TStream &Stream);
  // A copy of the entry; outside the list a record without a picture.
  TRogInfo GetRogueByN(int Index) const;
  // Draws the picture of the entry into the cell (Right and Bottom belong to
  // it): centred when smaller, its top-left part when larger, clipped to the
  // cell. Nothing for an index without a picture.
  void ShowImg(int Index, TBitmap32 &DC, const TImageArea &Cell) const;
  void Clear() { fItems.clear(); }

private:
  std::vector<TRogInfo> fItems;
};

// Where a picture of W x H is drawn in a cell whose Right and Bottom belong
// to it: the answer's Right and Bottom lie just outside the drawn area.
TImageArea RogueImagePlace(int W, int H, const TImageArea &Cell);

// At most this many smiley list entries become emoticons.
constexpr int kMaxRogues = 300;

// Fills the holder from the list: of its first 300 entries, every one that
// is not a sender picture (kind 1), with its path's macros expanded.
void FillRogueHolder(TRogueHolder &H, const TTextToImageDescrList &List);
// The shared holder, filled from the smiley list on first use.
TRogueHolder &GetRogueHolder();
void FreeRogueHolder();

struct TRogueGrid {
  int Columns = 0, Rows = 0, VisibleRows = 0;
  int Width = 0, Height = 0;  // of the picker window
  bool ScrollBar = false;
};
// The grid and window size for Count emoticons in cells of CellW x CellH,
// with the info panel of InfoHeight pixels when AddInfo.
TRogueGrid ComputeRogueGrid(int CellW, int CellH, int Count, bool AddInfo, int InfoHeight = 24);

struct TWorkArea {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// The picker's left-top for the cursor at (X, Y): centred on it, kept 30
// pixels inside the work area's right and bottom edges and inside its left and top.
void PlaceRoguePanel(int X, int Y, int Width, int Height, const TWorkArea *Area, int &Left, int &Top);
