/*
 * Loads emoticon pictures into a list, draws them, and works out the size and position of the
 * picker window that shows them. Each picture is kept as its undecoded bytes: AddRogue decodes
 * them once as a test before storing, and ShowImg decodes them again for each draw.
 * FillRogueHolder goes from the smiley list through AddRogueF to AddRogue, so a picture that fails
 * on the way leaves no entry. The shared holder is built on the first GetRogueHolder call and
 * lives until FreeRogueHolder.
 */
#include "viewer/parts/rogue_holder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "foundation/files_paths.h"
#include "platform/utf.h"
#include "render/images/image_decoder.h"
#include "viewer/parts/smileys.h"

namespace {
// A picture larger than this is no emoticon.
constexpr std::size_t kMaxRoguePicture = 1u << 20;
}  // namespace

bool TRogueHolder::AddRogueF(const std::u16string &Name, const std::u16string &File, const std::u16string &Smile) {
  std::ifstream In(Utf16ToUtf8(File), std::ios::binary);
  if (!In) return false;
  std::string Data;
  char Buf[8192];
  // The last block usually comes up short and makes the read fail, yet its bytes count: gcount
  // keeps the loop going for that tail and ends it on the next pass.
  while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
    Data.append(Buf, static_cast<std::size_t>(In.gcount()));
    // Checked after each block, so an endless or huge file is not read to its end; exactly 1048576
    // bytes still pass.
    if (Data.size() > kMaxRoguePicture) return false;
  }
  if (Data.empty()) return false;
  // Only a picture the decoder takes becomes an emoticon.
  TMemoryStream S(std::move(Data));
  return AddRogue(Name, Smile, S);
}

bool TRogueHolder::AddRogue(const std::u16string &Name, const std::u16string &Smile, TStream &Stream) {
  if (Stream.GetSize() <= 0 || Stream.GetSize() > static_cast<std::int64_t>(kMaxRoguePicture)) return false;
  // The stream may arrive at any position, while the size counts from its start.
  Stream.SetPosition(0);
  std::string Data = Stream.ReadString(Stream.GetSize());
  try {
    TImageDecoder D(0, true);
    TImageAbstract *Img = nullptr;
    if (!D.LoadFromStream(new TMemoryStream(Data), true, nullptr, nullptr, &Img) || !Img || Img->Width() <= 0 ||
        Img->Height() <= 0)
      return false;
  } catch (const std::exception &) {
    return false;
  }
  fItems.push_back({Name, Smile, std::move(Data)});
  return true;
}

TRogInfo TRogueHolder::GetRogueByN(int Index) const {
  const TRogInfo *R = Item(Index);
  return R ? *R : TRogInfo{};
}

TImageArea RogueImagePlace(int W, int H, const TImageArea &Cell) {
  const int CellW = Cell.Right - Cell.Left + 1, CellH = Cell.Bottom - Cell.Top + 1;
  const int DW = std::min(W, CellW), DH = std::min(H, CellH);
  const int X = Cell.Left + (W < CellW ? (CellW - W) / 2 : 0), Y = Cell.Top + (H < CellH ? (CellH - H) / 2 : 0);
  return {X, Y, X + DW, Y + DH};
}

void TRogueHolder::ShowImg(int Index, TBitmap32 &DC, const TImageArea &Cell) const {
  const TRogInfo *R = Item(Index);
  if (!R || R->image.empty()) return;
  try {
    TImageDecoder D(0, true);
    TImageAbstract *Img = nullptr;
    if (!D.LoadFromStream(new TMemoryStream(R->image), true, nullptr, nullptr, &Img) || !Img) return;
    const TImageArea At = RogueImagePlace(Img->Width(), Img->Height(), Cell);
    if (At.Right <= At.Left || At.Bottom <= At.Top) return;
    // The clip's right and bottom lie outside the area, so the cell's inclusive edges go up by
    // one.
    Img->Render(DC, At.Left, At.Top, At.Right - At.Left, At.Bottom - At.Top, 0, 0, true,
                {Cell.Left, Cell.Top, Cell.Right + 1, Cell.Bottom + 1});
  } catch (const std::exception &) {
    // A picture that cannot be drawn leaves the cell as it was.
  }
}

const TRogInfo *TRogueHolder::Item(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return &fItems[static_cast<std::size_t>(Index)];
}

void FillRogueHolder(TRogueHolder &H, const TTextToImageDescrList &List) {
  // The limit counts list entries, not added emoticons: skipped and unreadable ones use up places
  // too.
  int N = std::min(List.Count(), kMaxRogues);
  for (int I = 0; I < N; ++I) {
    const TTextToImageDescr &D = List.GetDescr(I);
    if (D.fType == 1) continue;
    std::u16string Path = ExpandPathMacros(D.fImagePath);
    H.AddRogueF(Path, Path, D.fText);
  }
}

namespace {
std::unique_ptr<TRogueHolder> gHolder;
}

TRogueHolder &GetRogueHolder() {
  if (!gHolder) {
    gHolder = std::make_unique<TRogueHolder>();
    FillRogueHolder(*gHolder, SmileyList());
  }
  return *gHolder;
}

// References handed out by GetRogueHolder dangle after this; the next call there builds and fills
// a new holder.
void FreeRogueHolder() { gHolder.reset(); }

// Up to 36 emoticons take six columns, and up to 144 a nearly square grid: 100 gives sqrt(100 +
// 10) = 10.49, so 10 columns and 10 rows. Beyond that the columns stay at 12 and only the rows
// grow.
TRogueGrid ComputeRogueGrid(int CellW, int CellH, int Count, bool AddInfo, int InfoHeight) {
  TRogueGrid G;
  if (Count > 0) {
    auto CeilDiv = [](int A, int B) { return (A + B - 1) / B; };
    if (CeilDiv(Count, 6) <= 6)
      G.Columns = 6;
    else if (CeilDiv(Count, 12) <= 12)
      G.Columns = static_cast<int>(std::lround(std::sqrt(Count + std::sqrt(static_cast<double>(Count)))));
    else
      G.Columns = 12;
    G.Rows = CeilDiv(Count, G.Columns);
    G.VisibleRows = G.Rows;
    G.Width = G.Columns * (CellW + 1) + 4;
    if (G.Rows > 10) {
      G.Width += 20;
      G.VisibleRows = 10;
      G.ScrollBar = true;
    }
    G.Height = G.VisibleRows * (CellH + 1) + InfoHeight + 4;
  } else {
    G.Height = InfoHeight + 4;
  }
  if (!AddInfo) G.Height -= InfoHeight;
  return G;
}

void PlaceRoguePanel(int X, int Y, int Width, int Height, const TWorkArea *Area, int &Left, int &Top) {
  Left = X - Width / 2;
  Top = Y - Height / 2;
  if (!Area) return;
  if (Left + Width > Area->Right - 30) Left = Area->Right - 30 - Width;
  if (Top + Height > Area->Bottom - 30) Top = Area->Bottom - 30 - Height;
  // Left and top are corrected last, so a panel larger than the work area keeps its top-left
  // corner inside and runs over the right or bottom.
  if (Left < Area->Left) Left = Area->Left;
  if (Top < Area->Top) Top = Area->Top;
}
