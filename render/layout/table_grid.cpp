#include "render/layout/table_grid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace render {

namespace {

// The first index of the largest value.
std::size_t FirstLargest(const std::vector<int> &V) {
  return static_cast<std::size_t>(std::max_element(V.begin(), V.end()) - V.begin());
}

// One cell in the column measurement, at its first column: its amounts
// still to be given to its columns.
struct TDataCellPar {
  int myx = 0, myy = 0, ColSpan = 1;
  int LWU = -1, LWMi = 1, LWMa = 1;
  int usedcells = 0;  // columns of the cell accounted so far
};

// One column place of a cell in its first row.
struct TDataCellAbstr {
  TDataCellPar *Par = nullptr;
  int Index = 0;  // offset from the cell's first column
  bool Calculated = false;
  int MyXPos() const { return Par->myx + Index; }
  int Freecells() const { return Par->ColSpan - Par->usedcells; }
};

enum TWidthKind { wkSpec, wkMin, wkPref };

class TColumnMeasure {
public:
  TColumnMeasure(const TTableGrid &Grid, const std::vector<TCellWidths> &Cells) {
    const int N = Grid.ColsCount();
    W.Spec.assign(static_cast<std::size_t>(N), 0);
    W.Min.assign(static_cast<std::size_t>(N), 0);
    W.Pref.assign(static_cast<std::size_t>(N), 0);
    ByCol.resize(static_cast<std::size_t>(N));
    const std::size_t Count = std::min(Grid.Cells.size(), Cells.size());
    Pars.resize(Count);
    for (std::size_t i = 0; i < Count; ++i) {
      const TGridCell &G = Grid.Cells[i];
      if (G.Col < 0 || G.Col >= N) continue;
      TDataCellPar &P = Pars[i];
      P.myx = G.Col;
      P.myy = G.Row;
      P.ColSpan = std::max(1, std::min(G.ColSpan, N - G.Col));
      P.LWU = Cells[i].UserWidth > 0 ? Cells[i].UserWidth : -1;
      P.LWMi = std::max(1, Cells[i].MinWidth);
      P.LWMa = std::max(1, Cells[i].MaxWidth);
      for (int k = 0; k < P.ColSpan; ++k) Datas.push_back({&P, k, false});
    }
    for (std::size_t d = 0; d < Datas.size(); ++d) ByCol[static_cast<std::size_t>(Datas[d].MyXPos())].push_back(d);
    for (auto &Col : ByCol)
      std::stable_sort(Col.begin(), Col.end(), [&](std::size_t A, std::size_t B) {
        return Datas[A].Par->myy < Datas[B].Par->myy;
      });
  }

  TColumnWidths Run() {
    const std::size_t N = ByCol.size();
    // The data cells not yet accounted, kept short as columns are measured.
    std::vector<std::size_t> Open(Datas.size());
    std::iota(Open.begin(), Open.end(), std::size_t{0});
    while (!Open.empty()) {
      // The cells with one column left propose their remaining amounts for
      // it; each column keeps the largest.
      std::vector<int> PU(N, -1), PMi(N, -1), PMa(N, -1);
      std::vector<bool> Has(N, false);
      bool Any = false;
      for (std::size_t d : Open) {
        const TDataCellAbstr &D = Datas[d];
        if (D.Freecells() != 1) continue;
        const std::size_t X = static_cast<std::size_t>(D.MyXPos());
        PU[X] = std::max(PU[X], D.Par->LWU);
        PMi[X] = std::max(PMi[X], D.Par->LWMi);
        PMa[X] = std::max(PMa[X], D.Par->LWMa);
        Has[X] = Any = true;
      }
      if (!Any) break;  // cannot happen in a grid whose every column starts a cell
      for (std::size_t X = 0; X < N; ++X) {
        if (!Has[X]) continue;
        W.Spec[X] = std::max(0, PU[X]);
        W.Min[X] = std::max(0, PMi[X]);
        W.Pref[X] = std::max(0, PMa[X]);
        // Every cell over the column takes it into account, with the
        // column's widths as they stand after the spreads before it.
        for (std::size_t d : ByCol[X]) {
          TDataCellAbstr &D = Datas[d];
          if (D.Calculated) continue;
          D.Calculated = true;
          TDataCellPar &P = *D.Par;
          if (W.Spec[X] > 0) P.LWU -= W.Spec[X];
          P.LWMa -= W.Pref[X];
          P.LWMi = std::max(0, P.LWMi - W.Min[X]);
          ++P.usedcells;
          if (P.ColSpan >= 2 && P.usedcells == P.ColSpan) {
            Spread(P, P.LWMi, wkMin, wkSpec, wkPref);
            Spread(P, P.LWU, wkSpec, wkMin, wkPref);
            Spread(P, P.LWMa, wkPref, wkMin, wkSpec);
          }
        }
      }
      std::erase_if(Open, [&](std::size_t d) { return Datas[d].Calculated; });
    }
    return std::move(W);
  }

private:
  std::vector<int> &List(TWidthKind K) { return K == wkSpec ? W.Spec : K == wkMin ? W.Min : W.Pref; }

  // Spreads V over the columns of P into the Target list: first raising
  // them towards list A, then towards list B, the rest in proportion to
  // the target values themselves.
  void Spread(const TDataCellPar &P, int V, TWidthKind Target, TWidthKind A, TWidthKind B) {
    if (V <= 0) return;
    std::vector<int> &T = List(Target);
    const auto First = T.begin() + P.myx, Last = First + P.ColSpan;
    const std::vector<int> Old(First, Last);
    for (TWidthKind K : {A, B}) {
      if (V <= 0) break;
      const std::vector<int> &L = List(K);
      std::vector<int> Excess(static_cast<std::size_t>(P.ColSpan));
      long long Total = 0;
      for (int k = 0; k < P.ColSpan; ++k) {
        Excess[static_cast<std::size_t>(k)] = std::max(0, L[static_cast<std::size_t>(P.myx + k)] - First[k]);
        Total += Excess[static_cast<std::size_t>(k)];
      }
      if (Total < V) {
        for (int k = 0; k < P.ColSpan; ++k) First[k] += Excess[static_cast<std::size_t>(k)];
        V -= static_cast<int>(Total);
      } else {
        const std::size_t Big = FirstLargest(Excess);
        int Given = 0;
        for (std::size_t k = 0; k < Excess.size(); ++k) {
          if (k == Big) continue;
          const int Add = static_cast<int>(static_cast<long long>(Excess[k]) * V / Total);
          First[static_cast<std::ptrdiff_t>(k)] += Add;
          Given += Add;
        }
        First[static_cast<std::ptrdiff_t>(Big)] += V - Given;
        V = 0;
      }
    }
    if (V > 0) {
      std::vector<int> Weights(First, Last);
      if (std::accumulate(Weights.begin(), Weights.end(), 0LL) <= 0) std::fill(Weights.begin(), Weights.end(), 1);
      const std::vector<int> Add = ShareByWeight(V, Weights);
      for (std::size_t k = 0; k < Add.size(); ++k) First[static_cast<std::ptrdiff_t>(k)] += Add[k];
    }
    // Cells over a grown column that have taken it into account already and
    // still have columns to go owe that much less.
    for (int k = 0; k < P.ColSpan; ++k) {
      const int Growth = First[k] - Old[static_cast<std::size_t>(k)];
      if (Growth <= 0) continue;
      for (std::size_t d : ByCol[static_cast<std::size_t>(P.myx + k)]) {
        TDataCellAbstr &D = Datas[d];
        if (!D.Calculated || D.Freecells() <= 0) continue;
        int &Amount = Target == wkSpec ? D.Par->LWU : Target == wkMin ? D.Par->LWMi : D.Par->LWMa;
        Amount -= Growth;
        if (Target == wkMin) Amount = std::max(0, Amount);
      }
    }
  }

  TColumnWidths W;
  std::vector<TDataCellPar> Pars;
  std::vector<TDataCellAbstr> Datas;
  std::vector<std::vector<std::size_t>> ByCol;
};

}  // namespace

TColumnWidths MeasureColumnWidths(const TTableGrid &Grid, const std::vector<TCellWidths> &Cells) {
  TColumnWidths W = TColumnMeasure(Grid, Cells).Run();
  // A column's preferred width is at least its specified and its minimum width.
  for (std::size_t k = 0; k < W.Pref.size(); ++k) W.Pref[k] = std::max({W.Pref[k], W.Spec[k], W.Min[k]});
  // The percentages: a column takes the largest of its own cells', then the
  // cells over several columns, narrower spans first, give what theirs
  // exceeds their columns' to those of them without one.
  const int N = Grid.ColsCount();
  W.Percent.assign(static_cast<std::size_t>(N), 0);
  const std::size_t Count = std::min(Grid.Cells.size(), Cells.size());
  std::vector<std::size_t> Wide;
  for (std::size_t i = 0; i < Count; ++i) {
    const TGridCell &G = Grid.Cells[i];
    const double P = std::clamp(Cells[i].Percent, 0.0, 100.0);
    if (G.Col < 0 || G.Col >= N || !(P > 0)) continue;
    if (std::min(G.ColSpan, N - G.Col) > 1) Wide.push_back(i);
    else W.Percent[static_cast<std::size_t>(G.Col)] = std::max(W.Percent[static_cast<std::size_t>(G.Col)], P);
  }
  std::stable_sort(Wide.begin(), Wide.end(),
                   [&](std::size_t A, std::size_t B) { return Grid.Cells[A].ColSpan < Grid.Cells[B].ColSpan; });
  for (std::size_t i : Wide) {
    const TGridCell &G = Grid.Cells[i];
    const std::size_t First = static_cast<std::size_t>(G.Col);
    const std::size_t Last = First + static_cast<std::size_t>(std::min(G.ColSpan, N - G.Col));
    double Have = 0;
    long long Weight = 0;
    for (std::size_t k = First; k < Last; ++k) {
      Have += W.Percent[k];
      if (!(W.Percent[k] > 0)) Weight += W.Pref[k];
    }
    const double Lack = std::clamp(Cells[i].Percent, 0.0, 100.0) - Have;
    if (!(Lack > 0) || Weight <= 0) continue;
    for (std::size_t k = First; k < Last; ++k)
      if (!(W.Percent[k] > 0)) W.Percent[k] = Lack * W.Pref[k] / static_cast<double>(Weight);
  }
  return W;
}

int TTableGrid::ColsCount() const {
  std::size_t N = 0;
  for (const auto &R : Lines) N = std::max(N, R.size());
  return static_cast<int>(N);
}

int TTableGrid::At(int Row, int Col) const {
  const auto &R = Lines.at(static_cast<std::size_t>(Row));
  return Col < static_cast<int>(R.size()) ? R[static_cast<std::size_t>(Col)] : gmNone;
}

void TTableGrid::AddRow(const std::vector<std::pair<int, int>> &Spans) {
  const std::size_t R = NextRow;
  if (R >= static_cast<std::size_t>(kMaxRows)) {
    Dropped += static_cast<int>(Spans.size());
    return;
  }
  if (Lines.size() <= R) Lines.resize(R + 1);
  ++NextRow;
  std::size_t Cur = 0;
  for (auto [C, Rs] : Spans) {
    C = std::clamp(C, 1, kMaxSpan);
    Rs = std::clamp(Rs, 1, kMaxSpan);
    auto &Line = Lines[R];
    while (Cur < Line.size() && Line[Cur] != gmNone) ++Cur;
    if (Cur >= static_cast<std::size_t>(kMaxCols)) {
      ++Dropped;
      continue;
    }
    C = std::min<int>(C, kMaxCols - static_cast<int>(Cur));
    Rs = std::min<int>(Rs, kMaxRows - static_cast<int>(R));
    if (Line.size() <= Cur) Line.resize(Cur + 1, gmNone);
    Cells.push_back({static_cast<int>(R), static_cast<int>(Cur), C, Rs});
    Line[Cur] = static_cast<int>(Cells.size());
    if (C > 1) {
      // A span is cut before a place already covered in this row.
      for (std::size_t K = Cur + 1; K < Line.size() && K < Cur + static_cast<std::size_t>(C); ++K)
        if (Line[K] < 0) {
          C = static_cast<int>(K - Cur);
          break;
        }
      if (Line.size() < Cur + static_cast<std::size_t>(C)) Line.resize(Cur + static_cast<std::size_t>(C), gmNone);
      for (int K = 1; K < C; ++K) Line[Cur + static_cast<std::size_t>(K)] = gmLeftSpan;
      Cells.back().ColSpan = C;
    }
    if (Rs > 1) {
      if (Lines.size() < R + static_cast<std::size_t>(Rs)) Lines.resize(R + static_cast<std::size_t>(Rs));
      for (int K = 1; K < Rs; ++K) {
        auto &Below = Lines[R + static_cast<std::size_t>(K)];
        if (Below.size() < Cur + static_cast<std::size_t>(C)) Below.resize(Cur + static_cast<std::size_t>(C), gmNone);
        for (int J = 0; J < C; ++J) Below[Cur + static_cast<std::size_t>(J)] = gmUpSpan;
      }
    }
    Cur += static_cast<std::size_t>(C);
    if (C > 1 || Rs > 1) Lines[R + static_cast<std::size_t>(Rs) - 1][Cur - 1] = Rs > 1 ? gmCornerRows : gmCornerCols;
  }
}

void TTableGrid::RemoveColumn(int Col) {
  const std::size_t C = static_cast<std::size_t>(Col);
  for (auto &Line : Lines) {
    if (Line.size() <= C) continue;
    const int E = Line[C];
    if ((E == gmCornerRows || E == gmCornerCols) && C > 0 && (Line[C - 1] == gmLeftSpan || Line[C - 1] == gmUpSpan))
      Line[C - 1] = E;
    Line.erase(Line.begin() + Col);
  }
  for (auto &Cell : Cells) {
    if (Cell.Col < Col && Cell.Col + Cell.ColSpan > Col) --Cell.ColSpan;
    else if (Cell.Col > Col) --Cell.Col;
  }
}

void TTableGrid::RemoveRow(int Row) {
  const std::size_t R = static_cast<std::size_t>(Row);
  std::vector<const TGridCell *> NowOneRow;
  for (auto &Cell : Cells) {
    if (Cell.Row < Row && Cell.Row + Cell.RowSpan > Row) {
      if (--Cell.RowSpan == 1 && Cell.ColSpan > 1) NowOneRow.push_back(&Cell);
    } else if (Cell.Row > Row) {
      --Cell.Row;
    }
  }
  const auto &Line = Lines[R];
  auto &Above = Lines[R - 1];
  for (std::size_t C = 0; C < Line.size() && C < Above.size(); ++C)
    if ((Line[C] == gmCornerRows || Line[C] == gmCornerCols) && (Above[C] == gmLeftSpan || Above[C] == gmUpSpan))
      Above[C] = Line[C];
  // A cell of several columns left with one row ends its span in that row.
  for (const TGridCell *Cell : NowOneRow) {
    const std::size_t Last = static_cast<std::size_t>(Cell->Col + Cell->ColSpan - 1);
    if (Last < Above.size()) Above[Last] = gmCornerCols;
  }
  Lines.erase(Lines.begin() + Row);
}

void TTableGrid::RemoveEmpty() {
  for (int Col = ColsCount() - 1; Col >= 1; --Col) {
    bool Used = false;
    for (const auto &Line : Lines)
      if (static_cast<std::size_t>(Col) < Line.size() && Line[static_cast<std::size_t>(Col)] > 0) Used = true;
    if (!Used) RemoveColumn(Col);
  }
  for (int Row = RowsCount() - 1; Row >= 1; --Row)
    if (std::none_of(Lines[static_cast<std::size_t>(Row)].begin(), Lines[static_cast<std::size_t>(Row)].end(),
                     [](int E) { return E > 0; }))
      RemoveRow(Row);
}

std::vector<int> ShareByWeight(int Amount, const std::vector<int> &Weights) {
  std::vector<int> Out(Weights.size(), 0);
  const long long Sum = std::accumulate(Weights.begin(), Weights.end(), 0LL);
  if (Weights.empty() || Sum <= 0) return Out;
  const std::size_t Big = FirstLargest(Weights);
  int Given = 0;
  for (std::size_t i = 0; i < Weights.size(); ++i) {
    if (i == Big) continue;
    Out[i] = static_cast<int>(static_cast<long long>(Amount) * Weights[i] / Sum);
    Given += Out[i];
  }
  Out[Big] = Amount - Given;
  return Out;
}

namespace {

bool HasPercent(const TColumnWidths &W, std::size_t i) { return i < W.Percent.size() && W.Percent[i] > 0; }
bool HasPixels(const TColumnWidths &W, std::size_t i) {
  return !HasPercent(W, i) && i < W.Spec.size() && W.Spec[i] > 0;
}

// A column's preferred width: a width in pixels wins over its content, not
// over its minimum.
int PreferredOf(const TColumnWidths &W, std::size_t i) {
  const int Min = i < W.Min.size() ? W.Min[i] : 0;
  if (HasPixels(W, i)) return std::max(Min, W.Spec[i]);
  return std::max(Min, i < W.Pref.size() ? W.Pref[i] : 0);
}

// A percentage can ask for a table of a million pixels; none is wider.
constexpr long long kWidestTable = 1000000;

// The columns' percentages as they count: in order, each at most what
// the ones before it leave of 100.
std::vector<double> CountedPercents(const TColumnWidths &W) {
  std::vector<double> Out(W.Min.size(), 0);
  double Left = 100;
  for (std::size_t i = 0; i < Out.size(); ++i)
    if (HasPercent(W, i)) {
      Out[i] = std::min(W.Percent[i], Left);
      Left -= Out[i];
    }
  return Out;
}

}  // namespace

int PreferredColumnsWidth(const TColumnWidths &W, bool Scaled) {
  const std::vector<double> Percents = CountedPercents(W);
  long long Sum = 0, Others = 0, Need = 0;
  double Percent = 0;
  bool AnyPercent = false;
  for (std::size_t i = 0; i < W.Min.size(); ++i) {
    const int P = PreferredOf(W, i);
    Sum += P;
    if (HasPercent(W, i)) {
      AnyPercent = true;
      Percent += Percents[i];
      const long long Table = Percents[i] > 0 ? static_cast<long long>(std::ceil(P * 100.0 / Percents[i])) : kWidestTable;
      Need = std::max(Need, Table);
    } else {
      Others += P;
    }
  }
  if (!Scaled) return static_cast<int>(std::min(Sum, kWidestTable));
  // The columns without a percentage fill what the percentages leave;
  // when they leave nothing, the table is as wide as it can be.
  if (AnyPercent && Others > 0)
    Need = std::max(Need, Percent < 100 ? static_cast<long long>(std::ceil(static_cast<double>(Others) * 100.0 /
                                                                            (100.0 - Percent)))
                                        : kWidestTable);
  return static_cast<int>(std::min(std::max(Sum, Need), kWidestTable));
}

std::vector<int> AutoColumnWidths(const TColumnWidths &W, int Space, bool Stated, bool Scaled) {
  const std::size_t N = W.Min.size();
  std::vector<int> Out(W.Min);
  const long long SumMin = std::accumulate(Out.begin(), Out.end(), 0LL);
  const long long Room = Stated ? Space : std::min<long long>(Space, PreferredColumnsWidth(W, Scaled));
  if (N == 0 || Room <= SumMin) return Out;
  int Left = static_cast<int>(Room - SumMin);
  // Each column grows by what it needs when the room left holds all the
  // needs, else by its share of that room in proportion to its need.
  auto Grow = [&](const std::vector<int> &Need) {
    const long long Sum = std::accumulate(Need.begin(), Need.end(), 0LL);
    if (Sum <= 0 || Left <= 0) return;
    const std::vector<int> Add = Sum <= Left ? Need : ShareByWeight(Left, Need);
    for (std::size_t i = 0; i < N; ++i) {
      Out[i] += Add[i];
      Left -= Add[i];
    }
  };
  const std::vector<double> Percents = CountedPercents(W);
  std::vector<int> Need(N, 0);
  for (std::size_t i = 0; i < N; ++i) {
    const int Share = static_cast<int>(std::nearbyint(static_cast<double>(Room) * Percents[i] / 100));
    Need[i] = HasPercent(W, i) ? std::max(0, Share - Out[i]) : 0;
  }
  Grow(Need);
  for (std::size_t i = 0; i < N; ++i) Need[i] = HasPixels(W, i) ? std::max(0, W.Spec[i] - Out[i]) : 0;
  Grow(Need);
  for (std::size_t i = 0; i < N; ++i)
    Need[i] = HasPercent(W, i) || HasPixels(W, i) ? 0 : std::max(0, PreferredOf(W, i) - Out[i]);
  Grow(Need);
  if (Left <= 0) return Out;
  // Room beyond every preferred width: to the columns without a given
  // width by their preferred widths, else to those of pixels by theirs,
  // else to those of percentages by their percentages.
  std::vector<int> Weights(N, 0);
  for (int Kind = 0; Kind < 3; ++Kind) {
    for (std::size_t i = 0; i < N; ++i) {
      const bool Percent = HasPercent(W, i), Pixels = HasPixels(W, i);
      if (Kind == 0 && !Percent && !Pixels) Weights[i] = PreferredOf(W, i);
      if (Kind == 1 && Pixels) Weights[i] = PreferredOf(W, i);
      if (Kind == 2 && Percent) Weights[i] = static_cast<int>(std::ceil(Percents[i] * 100));
    }
    if (std::accumulate(Weights.begin(), Weights.end(), 0LL) > 0) break;
  }
  if (std::accumulate(Weights.begin(), Weights.end(), 0LL) <= 0) std::fill(Weights.begin(), Weights.end(), 1);
  const std::vector<int> Add = ShareByWeight(Left, Weights);
  for (std::size_t i = 0; i < N; ++i) Out[i] += Add[i];
  return Out;
}

std::vector<int> FixedColumnWidths(const std::vector<int> &Given, int Space) {
  std::vector<int> W = Given;
  const int N = static_cast<int>(W.size());
  if (N == 0) return W;
  const int Sum = std::accumulate(W.begin(), W.end(), 0);
  const int Without = static_cast<int>(std::count(W.begin(), W.end(), 0));
  if (Without == 0) {
    for (int &V : W) V += (Space - Sum) / N;
  } else if (Space < Sum) {
    std::fill(W.begin(), W.end(), Space / N);
  } else {
    for (int &V : W)
      if (V == 0) V = (Space - Sum) / Without;
  }
  // What integer division leaves goes a pixel each to the first columns.
  int Total = std::accumulate(W.begin(), W.end(), 0);
  for (int i = 0; Total < Space && i < N; ++i, ++Total) ++W[static_cast<std::size_t>(i)];
  return W;
}

std::vector<int> RowHeights(int Rows, const std::vector<TRowNeed> &Cells) {
  std::vector<int> H(static_cast<std::size_t>(std::max(0, Rows)), 1);
  struct TOut {
    const TRowNeed *Cell;
    int Out;
    bool Settled;
  };
  std::vector<TOut> Multi;
  int Longest = 1;
  for (const auto &C : Cells) {
    if (C.Row < 0 || C.Row >= Rows) continue;
    if (C.RowSpan <= 1) {
      H[static_cast<std::size_t>(C.Row)] = std::max(H[static_cast<std::size_t>(C.Row)], C.Need);
    } else {
      Multi.push_back({&C, std::max(0, C.Need), false});
      Longest = std::max(Longest, C.RowSpan);
    }
  }
  auto Covers = [&](const TOut &O, int R) { return O.Cell->Row <= R && R < O.Cell->Row + O.Cell->RowSpan && R < Rows; };
  // A row's height (or its growth) is taken off what the cells over it still need.
  auto Deduct = [&](int R, int By, const TOut *Except) {
    for (auto &O : Multi) {
      if (&O == Except || O.Settled || !Covers(O, R)) continue;
      if (By < O.Out) O.Out -= By;
      else O.Settled = true;
    }
  };
  for (int R = 0; R < Rows; ++R) Deduct(R, H[static_cast<std::size_t>(R)], nullptr);
  for (int Span = 2; Span <= Longest; ++Span)
    for (int Start = 0; Start < Rows; ++Start) {
      int Need = 0;
      bool Any = false;
      for (auto &O : Multi)
        if (!O.Settled && O.Cell->RowSpan == Span && O.Cell->Row == Start) {
          O.Settled = true;
          Need = std::max(Need, O.Out);
          Any = true;
        }
      if (!Any || Need <= 0) continue;
      const int End = std::min(Rows, Start + Span);
      const std::vector<int> Part(H.begin() + Start, H.begin() + End);
      const std::vector<int> Add = ShareByWeight(Need, Part);
      for (std::size_t i = 0; i < Part.size(); ++i) {
        H[static_cast<std::size_t>(Start) + i] += Add[i];
        Deduct(Start + static_cast<int>(i), Add[i], nullptr);
      }
    }
  return H;
}

}  // namespace render
