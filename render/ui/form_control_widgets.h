#pragma once
// The windows of the layout's form controls as Qt widgets in the viewer's
// viewport: a line edit, a plain-text memo, push buttons, check boxes, radio
// buttons (grouped by the layout, not by Qt), list and combo boxes and a
// table for the grid input. The viewport clips them where the view ends.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "render/layout/form_controls.h"

namespace render {

// Makes the widgets as children of Viewport. Keys pressed on a push button
// other than Space, Tab and Shift+Tab go on to Viewer (the viewer's window).
class TQtFormControlFactory : public TFormControlFactory {
public:
  explicit TQtFormControlFactory(QWidget *Viewport, QWidget *Viewer = nullptr)
      : fViewport(Viewport), fViewer(Viewer) {}
  std::unique_ptr<TFormControlWindow> CreateControl(TFormControlKind Kind, TFormatInput &Owner) override;

private:
  QWidget *fViewport;
  QWidget *fViewer;
};

// One control's widget.
class TQtFormControl : public TFormControlWindow {
public:
  // Takes Widget.
  TQtFormControl(TFormControlKind Kind, QWidget *Widget, TFormatInput &AOwner);
  ~TQtFormControl() override;
  QWidget *Widget() const { return fWidget; }
  TFormControlKind Kind() const { return fKind; }

  int Width() const override;
  int Height() const override;
  int Left() const override;
  int Top() const override;
  bool HasParent() const override;
  void SetParentScreen(TDtdScreen *) override {}
  bool Visible() const override;
  void SetVisible(bool Visible) override;
  void SetVisibleRect(int, int, int, int) override {}
  void Move(int Left, int Top) override;
  void SetSize(int Width, int Height) override;
  void SetClientSize(int Width, int Height) override;
  void SetText(const std::u16string &Text) override;
  std::u16string Text() const override;
  void SetChecked(bool Checked) override;
  bool Checked() const override;
  void SetItems(const std::vector<std::u16string> &Items) override;
  void SetItemSelected(int I, bool Selected) override;
  bool ItemSelected(int I) const override;
  void SetItemIndex(int I) override;
  int ItemIndex() const override;
  void SetGrid(THtmlGrid *Grid) override;
  void SetReadOnly(bool ReadOnly) override;
  void SetEnabled(bool Enabled) override;
  void SetPassword(bool Password) override;
  void SetMaxLength(int Max) override;
  void SetHint(const std::u16string &Hint) override;
  void SetColor(std::int32_t Color) override;
  void SetFocus() override;
  bool Focused() const override;
  std::u16string FontName() const override;
  int FontHeight() const override;
  int TextWidth(const std::u16string &Text) const override;
  void SetMonospaceFont() override;

  // Shows the grid's cells anew.
  void RefreshGrid();

private:
  TFormControlKind fKind;
  QPointer<QWidget> fWidget;
  THtmlGrid *fGrid = nullptr;
  bool fFilling = false;
  QPalette fOwnPalette;
};

}  // namespace render
