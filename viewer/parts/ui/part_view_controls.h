#pragma once
// The part viewers' controls as widgets: the HTML view (the engine's viewer
// window with the pictures of its document), the read-only editor widget,
// and the view panel that makes them inside itself, filling it. The frame
// frees its viewers, and with them their controls, before its panel.

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "render/ui/css_viewer_view.h"
#include "texteditor/ui/dizezad_widget.h"
#include "viewer/parts/picture_viewers.h"
#include "viewer/parts/view_controls.h"

class QMenu;

// A popup menu of the frame as a Qt menu.
class TQtViewPopup : public TViewPopup {
public:
  explicit TQtViewPopup(QMenu *Menu = nullptr) : fMenu(Menu) {}
  // nullptr once the menu is gone (its window's menus built again).
  QMenu *Menu() const { return fMenu.data(); }

private:
  QPointer<QMenu> fMenu;
};

class TMsgHtmlView : public render::TCssViewerView, public THtmlViewControl {
public:
  explicit TMsgHtmlView(QWidget *Parent = nullptr);
  bool Visible() const override { return isVisible(); }
  void SetVisible(bool V) override { setVisible(V); }
  TMsgViewerCss &Viewer() override;
  void SetHint(const std::u16string &Hint) override;
  std::u16string Hint() const override;
  void SetPopup(TViewPopup *Popup) override { fPopup = dynamic_cast<TQtViewPopup *>(Popup); }

protected:
  void PaintViewer(TCanvas &C) override;
  void keyPressEvent(QKeyEvent *Event) override;
  void contextMenuEvent(QContextMenuEvent *Event) override;

private:
  TQtViewPopup *fPopup = nullptr;
};

class TPlainTextView : public TDizezAdWidget, public TTextViewControl {
public:
  explicit TPlainTextView(QWidget *Parent = nullptr) : TDizezAdWidget(Parent) {}
  bool Visible() const override { return isVisible(); }
  void SetVisible(bool V) override { setVisible(V); }
  TDizezAdW &Editor() override { return TDizezAdWidget::Editor(); }
  void SetPopup(TViewPopup *Popup) override { fPopup = dynamic_cast<TQtViewPopup *>(Popup); }

protected:
  // The frame's view menu when it has one, else the editor's own.
  void contextMenuEvent(QContextMenuEvent *Event) override;

private:
  TQtViewPopup *fPopup = nullptr;
};

// The frame's view panel.
class TQtViewPanel : public QWidget, public TViewControlHost, public TPictureControlHost {
public:
  explicit TQtViewPanel(QWidget *Parent = nullptr);
  std::unique_ptr<THtmlViewControl> MakeHtmlControl() override;
  std::unique_ptr<TTextViewControl> MakeTextControl() override;
  // The scroll box of the picture viewers.
  std::unique_ptr<TPictureViewControl> MakePictureControl() override;
};
