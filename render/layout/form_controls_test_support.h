#pragma once
// A control factory for tests: its windows keep what the layout gives them
// and report nothing by themselves; a test plays the user by changing a
// window's fields and calling its owner's Control... routines.

#include <memory>
#include <string>
#include <vector>

#include "render/layout/form_controls.h"

namespace render {

// A control window that keeps what the layout gives it; letters are 7
// pixels wide and lines 15 high in its font.
class FakeWindow : public TFormControlWindow {
public:
  explicit FakeWindow(TFormControlKind K) : Kind(K) {}
  int Width() const override { return W; }
  int Height() const override { return H; }
  int Left() const override { return X; }
  int Top() const override { return Y; }
  bool HasParent() const override { return true; }
  void SetParentScreen(TDtdScreen *) override {}
  bool Visible() const override { return Shown; }
  void SetVisible(bool V) override { Shown = V; }
  void SetVisibleRect(int, int, int, int) override {}
  void Move(int L, int T) override { X = L, Y = T; }
  void SetSize(int AW, int AH) override { W = AW, H = AH; }
  void SetText(const std::u16string &T) override { Txt = T; }
  std::u16string Text() const override { return Txt; }
  void SetChecked(bool C) override { Check = C; }
  bool Checked() const override { return Check; }
  void SetItems(const std::vector<std::u16string> &I) override {
    Items = I;
    Sel.assign(I.size(), false);
  }
  void SetItemSelected(int I, bool S) override { Sel.at(static_cast<std::size_t>(I)) = S; }
  bool ItemSelected(int I) const override { return Sel.at(static_cast<std::size_t>(I)); }
  void SetItemIndex(int I) override { Index = I; }
  int ItemIndex() const override { return Index; }
  void SetReadOnly(bool R) override { ReadOnly = R; }
  void SetColor(std::int32_t C) override { Color = C; }
  void SetFocus() override { HasFocus = true; }
  bool Focused() const override { return HasFocus; }
  int FontHeight() const override { return 15; }
  int TextWidth(const std::u16string &T) const override { return 7 * static_cast<int>(T.size()); }

  TFormControlKind Kind;
  int W = 100, H = 21, X = 0, Y = 0, Index = -1;
  bool HasFocus = false;
  std::int32_t Color = -1;
  bool Shown = true, Check = false, ReadOnly = false;
  std::u16string Txt;
  std::vector<std::u16string> Items;
  std::vector<bool> Sel;
};

struct FakeFactory : TFormControlFactory {
  std::unique_ptr<TFormControlWindow> CreateControl(TFormControlKind Kind, TFormatInput &Owner) override {
    auto W = std::make_unique<FakeWindow>(Kind);
    W->Owner = &Owner;
    Made.push_back(W.get());
    return W;
  }
  std::vector<FakeWindow *> Made;
};

}  // namespace render
