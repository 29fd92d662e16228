#pragma once
// An editor control on a fake window for the tests: the window records what
// the control asks of it, the measuring canvas gives every character 6
// pixels and every line the same height.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "texteditor/editor_control.h"
#include "tests/support/recording_canvas.h"

class TFakeEditorWindow : public TEditorWindow {
public:
  TRect Client{0, 0, 400, 200};
  std::vector<TRect> Invalidated;
  int WholeInvalidations = 0;
  std::deque<int> Posted;
  std::vector<TScrollInfo> Vertical, Horizontal;
  bool HasFocus = true;
  bool CaretShown = false;
  TCanvasPoint CaretAt{-1, -1};
  int CaretWidth = 0, CaretHeight = 0;
  int VPos = 0, HPos = 0;
  int Drags = 0;
  // What a drag answers: true for a drop elsewhere that took the text as a move.
  std::function<bool()> OnDrag;
  std::vector<int> Timers;
  TCanvasPoint Cursor{-1, -1};
  TCanvasPoint CursorPos() override { return Cursor; }

  TRect ClientRect() override { return Client; }
  void Invalidate(const TRect *R) override {
    if (R)
      Invalidated.push_back(*R);
    else
      ++WholeInvalidations;
  }
  void SetScrollInfo(bool IsVertical, const TScrollInfo &Info, bool) override {
    (IsVertical ? Vertical : Horizontal).push_back(Info);
    if (Info.Mask & TScrollInfo::sifPos) (IsVertical ? VPos : HPos) = Info.Pos;
  }
  bool IsScrollBarVisible(bool) override { return false; }
  int ScrollBarSize(bool) override { return 16; }
  int ScrollPos(bool IsVertical) override { return IsVertical ? VPos : HPos; }
  void CreateCaret(int W, int H) override {
    CaretWidth = W;
    CaretHeight = H;
  }
  void SetCaretPos(int X, int Y) override { CaretAt = {X, Y}; }
  void ShowSystemCaret() override { CaretShown = true; }
  void HideSystemCaret() override { CaretShown = false; }
  bool Focused() override { return HasFocus; }
  void SetFocus() override { HasFocus = true; }
  void SetTimer(int Id, int) override { Timers.push_back(Id); }
  void KillTimer(int) override {}
  void PostToSelf(int Message) override { Posted.push_back(Message); }
  bool RunTextDrag() override {
    ++Drags;
    return OnDrag && OnDrag();
  }
};

class TEditorTestBase : public ::testing::Test {
protected:
  void SetUp() override {
    saved = TextStyleServices();
    TextStyleServices().MeasuringCanvas = [this] { return static_cast<TCanvas *>(&canvas); };
    edit = std::make_unique<TDizezAdW>();
    edit->SetWindow(&window);
  }
  void TearDown() override {
    edit.reset();
    TextStyleServices() = saved;
  }
  // Runs what the control posted to itself.
  void Pump() {
    while (!window.Posted.empty()) {
      const int m = window.Posted.front();
      window.Posted.pop_front();
      edit->HandleMessage(m);
    }
  }
  void Run(const char16_t *Macro) { EXPECT_TRUE(edit->ExecuteMacro(Macro)) << "unhandled"; }
  void Type(const std::u16string &Text) {
    for (char16_t c : Text) edit->InsertText(std::u16string(1, c));
  }
  void At(int Line, int Char) { edit->Caret().MoveTo(Line, Char, false, true, esmClearSelection); }
  // Adds a visible selection of kind Kind from (L1, C1) to (L2, C2).
  void SelectRange(int L1, int C1, int L2, int C2, int Kind = selStream) {
    auto s = edit->Caret().CreateSelection(Kind);
    s->SetStart({C1, L1});
    s->SetEnding({C2, L2});
    s->SetVisible(true);
    edit->Caret().AppendSelection(std::move(s));
  }
  int LineHeight() { return edit->Display().GetLineHeight(0); }

  TTextStyleServices saved;
  TRecordingCanvas canvas;
  TFakeEditorWindow window;
  std::unique_ptr<TDizezAdW> edit;
};
