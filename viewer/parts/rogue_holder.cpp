#include "viewer/parts/rogue_holder.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "foundation/files_paths.h"
#include "platform/utf.h"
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
  while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
    Data.append(Buf, static_cast<std::size_t>(In.gcount()));
    if (Data.size() > kMaxRoguePicture) return false;
  }
  if (Data.empty()) return false;
  fItems.push_back({Name, Smile, std::move(Data)});
  return true;
}

const TRogInfo *TRogueHolder::Item(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return &fItems[static_cast<std::size_t>(Index)];
}

void FillRogueHolder(TRogueHolder &H, const TTextToImageDescrList &List) {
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

void FreeRogueHolder() { gHolder.reset(); }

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
  if (Left < Area->Left) Left = Area->Left;
  if (Top < Area->Top) Top = Area->Top;
}
