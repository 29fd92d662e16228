#include "widgets/gauge.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/utf.h"

void TPellamGaugeCore::SetMinValue(std::int64_t V) {
  if (V == FMinValue) return;
  if (V > FMaxValue)
    throw EInvalidOperation(u"Value must be between -2147483647 and " +
                            Utf8ToUtf16(std::to_string(FMaxValue - 1)));
  FMinValue = V;
  if (FCurValue < V) FCurValue = static_cast<long double>(V);
  Refresh();
}

void TPellamGaugeCore::SetMaxValue(std::int64_t V) {
  if (V == FMaxValue) return;
  if (V < FMinValue)
    throw EInvalidOperation(u"Value must be between " + Utf8ToUtf16(std::to_string(FMinValue + 1)) +
                            u" and 2147483647");
  FMaxValue = V;
  if (FCurValue > V) FCurValue = static_cast<long double>(V);
  Refresh();
}

int TPellamGaugeCore::PercentDone() const {
  if (FMaxValue == FMinValue) return 0;
  const long double R = std::round(FCurValue - static_cast<long double>(FMinValue));
  return static_cast<int>(std::trunc(R * 100 / static_cast<long double>(FMaxValue - FMinValue)));
}

void TPellamGaugeCore::SetProgress(long double V, std::uint32_t NowMs) {
  const int Old = PercentDone();
  V = std::clamp(V, static_cast<long double>(FMinValue), static_cast<long double>(FMaxValue));
  if (!FAnimated) {
    if (V == FCurValue) return;
    FCurValue = V;
    if (PercentDone() != Old) Refresh();
    return;
  }
  FAnimTimerSet = true;
  const long double Interval =
      std::clamp(static_cast<long double>(static_cast<std::uint32_t>(NowMs - FLastTickCount)), 50.0L, 5000.0L);
  FLastTickCount = NowMs;
  FAnimInterval = Interval;
  FAnimTarget = V;
  if (V < FCurValue) FCurValue = static_cast<long double>(FMinValue);
  FAnimStepSize = (FAnimTarget - FCurValue) / (Interval / 50);
  Refresh();
}

void TPellamGaugeCore::SetAnimated(bool V) {
  if (V == FAnimated) return;
  FAnimated = V;
  FAnimSteps = 0;
  FAnimTimerSet = false;
}

bool TPellamGaugeCore::Tick() {
  if (FCurValue == FAnimTarget) return false;
  const bool Short = FAnimStepSize > 0 ? FCurValue < FAnimTarget : FCurValue > FAnimTarget;
  if (!Short) return false;  // one step beyond the target at most: it stays there
  FCurValue += FAnimStepSize;
  ++FAnimSteps;
  Refresh();
  return true;
}

TRect ClassicBarFill(const TRect &R, int PercentDone, bool Vertical) {
  const std::int64_t W = R.Width() + 1, H = R.Height() + 1;
  if (!Vertical) {
    const std::int64_t F = std::min<std::int64_t>(W * PercentDone / 100, W);
    if (F <= 0) return {};
    return TRect{R.Left, R.Top, static_cast<int>(F), static_cast<int>(H)};
  }
  std::int64_t F = H * PercentDone / 100;
  if (F >= H) F = H - 1;
  if (F <= 0) return {};
  return TRect{R.Left, static_cast<int>(H - F), static_cast<int>(W), static_cast<int>(H)};
}

TRect StyledBarFill(const TRect &R, long double Value, std::int64_t Min, std::int64_t Max) {
  TRect F = R;
  if (Value > Min && Min < Max) {
    const long double Right = std::round((Value - Min) * R.Width() / static_cast<long double>(Max - Min) + R.Left);
    if (Right < F.Right) F.Right = static_cast<int>(Right);
    return F;
  }
  return {};
}

TCanvasPoint ClassicPieEnd(int PercentDone, int W, int H) {
  const double A = (PercentDone / 50.0 + 0.5) * std::numbers::pi;
  const int HW = W / 2, HH = H / 2;
  return TCanvasPoint{static_cast<int>(std::lround((1 - std::cos(A)) * HW)),
                      static_cast<int>(std::lround((1 - std::sin(A)) * HH))};
}

std::u16string FormatNumber(long double V, int Digits, char16_t Decimal, char16_t Thousands) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.*Lf", Digits, V);
  std::string S = Buf;
  std::string Sign;
  if (!S.empty() && S[0] == '-') Sign = "-", S.erase(0, 1);
  const auto Dot = S.find('.');
  std::string Int = S.substr(0, Dot), Frac = Dot == std::string::npos ? "" : S.substr(Dot + 1);
  std::u16string Out = Utf8ToUtf16(Sign);
  for (std::size_t i = 0; i < Int.size(); ++i) {
    if (i > 0 && (Int.size() - i) % 3 == 0 && Thousands) Out.push_back(Thousands);
    Out.push_back(static_cast<char16_t>(Int[i]));
  }
  if (!Frac.empty()) {
    Out.push_back(Decimal);
    Out += Utf8ToUtf16(Frac);
  }
  return Out;
}

std::u16string GaugePercentText(int PercentDone) { return Utf8ToUtf16(std::to_string(PercentDone)) + u"%"; }

std::u16string ClassicSizeText(std::int64_t Max, char16_t Decimal, char16_t Thousands) {
  const long double M = static_cast<long double>(Max);
  if (Max < 0x100000) return FormatNumber(M / 1024, 1, Decimal, Thousands) + u"K";
  if (Max < 0x40000000) return FormatNumber(M / 1048576, 1, Decimal, Thousands) + u"M";
  return FormatNumber(M / 1073741824, 1, Decimal, Thousands) + u"G";
}

std::u16string PieSizeText(std::int64_t Max, char16_t Decimal, char16_t Thousands) {
  const long double K = static_cast<long double>(Max) / 1024;
  if (K < 100) return FormatNumber(K, 1, Decimal, Thousands) + u"K";
  if (K < 1024) return FormatNumber(K, 0, Decimal, Thousands) + u"K";
  if (K < 1048576) return FormatNumber(K / 1024, 1, Decimal, Thousands) + u"M";
  return FormatNumber(K / 1048576, 1, Decimal, Thousands) + u"G";
}
