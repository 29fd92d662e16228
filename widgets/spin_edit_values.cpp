/*
 * Keeps the spin edit's number as text and parses it again at each reading, so half-typed text can
 * stand until the focus leaves. Steps and limit changes write through SetValue, which clamps.
 * FocusGained stores the number that ValidateText falls back to, and FocusLost writes the
 * validated result back. The repeat timing is a separate countdown that shares nothing with the
 * values.
 */
#include "widgets/spin_edit_values.h"

#include <charconv>
#include <string>

#include "foundation/text_utils.h"

namespace {

// The whole text as a 32-bit decimal integer with an optional sign.
bool ParseInt(const std::u16string &S, std::int32_t &V) {
  if (S.empty() || S.size() > 16) return false;
  std::string A;
  for (char16_t C : S) {
    if (C > 0x7F) return false;
    A += static_cast<char>(C);
  }
  const char *B = A.data(), *E = A.data() + A.size();
  // from_chars accepts a minus sign but no plus, so the plus is skipped here.
  if (*B == '+') ++B;
  const auto R = std::from_chars(B, E, V);
  // The end check rejects text such as "12a", of which from_chars would read just the 12.
  return R.ec == std::errc() && R.ptr == E && B != E;
}

std::u16string DecimalText(std::int32_t V) {
  const std::string A = std::to_string(V);
  return std::u16string(A.begin(), A.end());
}

}  // namespace

std::int32_t TSpinEditValues::Value() const {
  std::int32_t V = 0;
  return ParseInt(fText, V) ? V : fMin;
}

void TSpinEditValues::SetValue(std::int32_t V) {
  if (fMin < fMax) V = V < fMin ? fMin : (V > fMax ? fMax : V);
  fText = DecimalText(V);
}

void TSpinEditValues::ClampValue() {
  if (!(fMin < fMax)) return;
  const std::int32_t V = Value();
  if (V < fMin) SetValue(fMin);
  else if (V > fMax) SetValue(fMax);
}

void TSpinEditValues::SetMinValue(std::int32_t V) {
  fMin = V;
  if (fMax < V) {
    fMax = V;
    // Needed because ClampValue does nothing once both limits are equal. With a maximum of 5,
    // SetMinValue(10) makes both limits 10 and the text "10".
    SetValue(V);
  }
  ClampValue();
}

void TSpinEditValues::SetMaxValue(std::int32_t V) {
  fMax = V;
  if (V < fMin) {
    fMin = V;
    SetValue(V);
  }
  ClampValue();
}

void TSpinEditValues::SetStep(std::int32_t V) {
  // 64 bits, as the span between the two extreme limits does not fit in 32. With both limits 0 the
  // span is 0 and the step becomes 1, so the limits have to be set first.
  const std::int64_t Span = static_cast<std::int64_t>(fMax) - fMin;
  std::int64_t S = V < Span ? V : Span;
  fStep = S < 1 ? 1 : static_cast<std::int32_t>(S);
}

void TSpinEditValues::IncValue(bool Down) {
  // Added in 64 bits so that a step at either end of the 32-bit range is cut off instead of
  // overflowing.
  const std::int64_t V = static_cast<std::int64_t>(Value()) + (Down ? -fStep : fStep);
  const std::int64_t Lo = INT32_MIN, Hi = INT32_MAX;
  SetValue(static_cast<std::int32_t>(V < Lo ? Lo : (V > Hi ? Hi : V)));
}

bool TSpinEditValues::ValidateText(std::int32_t &V) const {
  const std::u16string T = TrimW(fText);
  if (!ParseInt(T, V)) V = fLastInt;
  if (fMin != 0 || fMax != 0) V = V < fMin ? fMin : (V > fMax ? fMax : V);
  return T == DecimalText(V);
}

void TSpinEditValues::FocusGained() {
  // Resets the number of an earlier focus, which a failed parse could leave in place.
  if (!ParseInt(fText, fLastInt)) fLastInt = 0;
}

void TSpinEditValues::FocusLost() {
  std::int32_t V = 0;
  ValidateText(V);
  fText = DecimalText(V);
}

bool TSpinEditValues::AcceptsChar(char16_t C) { return C < 0x20 || C == 0x7F || (C >= u'0' && C <= u'9'); }

int TSpinRepeat::Start() {
  fStage = 1;
  fCountDown = 2;
  fInterval = 500;
  return fInterval;
}

int TSpinRepeat::Tick() {
  // Start sets 2: the first tick leaves 1 and keeps 500 ms, the second reaches 0 and moves on to
  // 250 ms.
  if (--fCountDown > 0) return fInterval;
  ++fStage;
  switch (fStage) {
    case 2:
      fCountDown = 4;
      fInterval = 250;
      break;
    case 3:
      fCountDown = 8;
      fInterval = 150;
      break;
    default:
      fCountDown = 100;
      fInterval = 100;
      break;
  }
  return fInterval;
}
