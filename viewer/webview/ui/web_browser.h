#pragma once
// The web-browser control of the browser-hosted HTML view, over Qt
// WebEngine. Every control shares one private profile (off the record: no
// cookies, cache or history on disk) with JavaScript and plug-ins off. The
// profile answers the internal schemes itself: "lsp://<serial>" gives the
// HTML the control was last handed, "cid:<id>" a part of a message a list
// pane shows. A request guard on each page refuses every other request,
// fonts included; only the RSS entire-text view may load http and https.
// The control's own navigation is refused too: a chosen link goes to the
// viewer (the frame opens it), a link that would open a new window counts
// as a click on the link under the mouse, and Ctrl+N runs the window's
// command.

#include <QWebEnginePage>
#include <QWebEngineView>

#include <string>

#include "viewer/parts/win_html_viewer.h"

class TQtViewPopup;

// The module's start-up step, run when the program loads it (or by a test
// before its application object exists): registers the internal schemes
// with the engine and, from here on, the program's views make browser controls.
void InitWinHTML();
// Shutdown step: no more controls are made; the shared profile goes.
void DoneWinHTML();

// The scheme names of the internal pages and pictures.
inline constexpr char kInternalPageScheme[] = "lsp";
inline constexpr char kContentIdScheme[] = "cid";

class TWinWebBrowser : public QWebEngineView, public TWebBrowserControl {
public:
  explicit TWinWebBrowser(QWidget *Parent = nullptr);
  ~TWinWebBrowser() override;

  bool Visible() const override { return isVisible(); }
  void SetVisible(bool V) override { setVisible(V); }
  int WwbId() const override { return fMyId; }
  void LoadFromStream(TStream &Stream) override;
  void Navigate(const std::u16string &URL) override;
  std::string GetSelectedTxt() override;
  std::string GetSelectedHtml() override;
  bool ScrollContent() override;
  void SetHint(const std::u16string &Hint) override;
  std::u16string Hint() const override { return toolTip().toStdU16String(); }
  void SetPopup(TViewPopup *Popup) override;
  void PostKeyToWindow(int Key, std::uint16_t Shift) override;
  const std::string &LastLoad() const override { return fLastLoad; }

  // The link under the mouse (the last one hovered; empty when none).
  const std::u16string &HotSpotUrl() const { return fHotSpotUrl; }
  // The living control of a serial number; nullptr when none has it.
  static TWinWebBrowser *FindControl(int Id);

  // The page's decisions, also reached by the tests.
  bool AllowRequest(const QUrl &Url, bool FontResource) const;
  bool AcceptNavigation(const QUrl &Url, QWebEnginePage::NavigationType Type, bool MainFrame);
  void NewWindowRequested();

protected:
  void contextMenuEvent(QContextMenuEvent *Event) override;
  bool event(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  // Runs the click event after the browser's call has returned (the frame
  // may ask the user before it opens a link).
  void PostClick(const std::u16string &URL);

  int fMyId = 0;
  std::string fLastLoad;
  std::u16string fHotSpotUrl;
  std::string fSelectedHtml;
  int fLastScrollTop = -1;
  TQtViewPopup *fPopup = nullptr;
};
