#pragma once
// The values of the integer spin edit without its window: the range (both
// limits 0: no range), the step, reading and writing the value as text,
// validating typed text, and the accelerating auto-repeat of a held button.
// TXSpinEdit (widgets/ui/x_spin_edit.h) keeps its text here.

#include <cstdint>
#include <string>

class TSpinEditValues {
public:
  std::int32_t MinValue() const { return fMin; }
  std::int32_t MaxValue() const { return fMax; }
  std::int32_t Step() const { return fStep; }
  // The text as a whole as an integer; MinValue when it is not one. No clamping.
  std::int32_t Value() const;
  // Clamped into the range when MinValue < MaxValue, written as decimal text.
  void SetValue(std::int32_t V);
  // A minimum above the maximum moves the maximum and the value to it (and
  // the other way round); then the value is clamped.
  void SetMinValue(std::int32_t V);
  void SetMaxValue(std::int32_t V);
  // The smaller of V and MaxValue - MinValue, but at least 1.
  void SetStep(std::int32_t V);
  void IncValue(bool Down);

  const std::u16string &Text() const { return fText; }
  void SetText(const std::u16string &T) { fText = T; }
  // V: the trimmed text as an integer (the value at focus when it is not
  // one), clamped when a limit is set; true when the trimmed text is exactly
  // V's decimal form (so "007" is not valid although it reads as 7).
  bool ValidateText(std::int32_t &V) const;
  // Focus gained: the fall-back value is the text as an integer (0 when none).
  void FocusGained();
  // Focus lost: the text becomes the validated value.
  void FocusLost();
  // Whether a typed character is let through: control characters and digits.
  static bool AcceptsChar(char16_t C);

private:
  void ClampValue();

  std::int32_t fMin = 0, fMax = 0, fStep = 1, fLastInt = 0;
  std::u16string fText = u"0";
};

// The auto-repeat of a held spin button: one step at once, then 2 steps at
// 500 ms, 4 at 250 ms, 8 at 150 ms and from then on every 100 ms.
class TSpinRepeat {
public:
  // The button went down: the interval of the first tick.
  int Start();
  // One tick: the interval of the next tick (it changes between stages).
  int Tick();
  int Interval() const { return fInterval; }
  int Stage() const { return fStage; }

private:
  int fStage = 1, fCountDown = 0, fInterval = 0;
};
