#pragma once
// The message ticker's strip, "Message Ticker": a thin frameless window on
// top of the desktop that never takes the focus and scrolls the new messages
// of the ticker folders from right to left, one pixel a step, drawn once into
// an off-screen bitmap twice as wide as needed. The user moves it, sizes it
// at its ends, docks it at the top or bottom of the work area, and opens the
// message under the pointer with a double click.

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "organizer/message_ticker.h"

class QMenu;
class QAction;
class QTimer;
class TDrawPanel;

class TMessageTicker : public QWidget {
  Q_OBJECT
public:
  // Now: the current time in UTC; Tick: a millisecond tick count (tests pass their own).
  TMessageTicker(std::function<TDateTime()> Now, std::function<std::uint32_t()> Tick);
  ~TMessageTicker() override;

  TTickerTable &Table() { return fTable; }
  // The ticker settings applied, and the window's state written back to them.
  void LoadSettings();
  void StoreSettings();
  TTickerOptions TickOptions() const;
  void SetTickOptions(TTickerOptions Options);
  // The alpha value, or 256 when opaque.
  int Opacity() const { return fOpacity; }
  void SetOpacity(int V);
  void SetColour(int Colour);
  void SetStripFont(const std::u16string &Name, int Size, int Style);
  int StepDelay() const;
  bool Scrolling() const;

  // Resumes scrolling and shows the strip without activating it.
  void ShowNow();
  // Deferred and coalesced: the update-show request (with a drawing) and the drawing request.
  void UpdateShow(bool Redraw);
  void DrawMsgs();
  // What the requests run.
  void DoUpdateShow();
  void DoDraw();
  // One scroll step.
  void StepScroll();
  // Opens the message at X of the panel (nothing while suspended or when none is visible).
  void OpenMessages(int X);
  // Opens the first visible message (the hot key).
  void OpenFirst();
  // The menu's age limits dialog and folder choice.
  void mAgeLimitsClick();
  void mFoldersClick();

  const QImage &Bitmap() const { return fBmp; }
  const std::vector<TTickMsg *> &VisibleMsgs() const { return fVisible; }
  int BlockWidth() const { return fMWidth; }
  TDrawPanel *Panel() const { return fPanel; }
  QMenu *Menu() const { return fMenu; }
  QAction *MenuItem(const char *Name) const;
  // "%d new messages" with the number of visible messages.
  QString SummaryText();
  // The strip's opening of one block (tests replace it).
  std::function<void(TTickMsg &)> OpenItem;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void hideEvent(QHideEvent *Event) override;

private:
  void BuildMenu();
  void UpdateLayout();
  void ApplyWindowFlags();
  void Paint(TDrawPanel *Sender);
  void DrawBlock(QPainter &P, const TTickMsg &M, int X);
  // Opens Item (nothing for none) as the settings say, or through OpenItem.
  void OpenTickerMessage(TTickMsg *Item);
  void MousePress(QMouseEvent *E);
  void MouseMove(QMouseEvent *E);
  void MouseRelease(QMouseEvent *E);
  void Refill();

  TTickerTable fTable;
  TDrawPanel *fPanel;
  QTimer *fStep;
  QMenu *fMenu = nullptr;
  QImage fBmp;
  std::vector<TTickMsg *> fVisible;
  QImage fStamps[3];  // low, normal, high
  bool fStampsLoaded = false;
  QFont fFont;
  int fMWidth = 100;
  int fOpacity = 192;
  QColor fColour;
  bool fDrawPending = false, fUpdatePending = false, fUpdateRedraw = false;
  bool fEmpty = true;      // nothing drawn: the panel shows the summary alone
  bool fLaidOut = false;
  // The mouse: 0 idle, 1 moving, 2 sizing at the left end, 3 at the right end.
  int xDragging = 0;
  bool fMoved = false;
  QPoint fGrabPoint;
  QRect fStartGeometry;
  int fNormalWidth = 0, fNormalHeight = 0;
  bool fZoomed = false;
};

// The ticker (nullptr until the show mode or a command first needs it).
TMessageTicker *MessageTicker();
// Registers the ticker interface and fills the hooks of the preferences,
// the main window's hot key and the account commands (start-up runs it).
void InstallMessageTicker();
