/*
 * Draws message blocks side by side into fBmp and scrolls by copying from it at fTable.CurX, so a
 * step redraws the blocks only when the table asks for it. UpdateShow and DrawMsgs collect
 * requests into deferred calls of DoUpdateShow and DoDraw; DoDraw rebuilds fVisible, which double
 * clicks are matched against. Settings live in ViewSections().Ticker: LoadSettings applies them
 * and StoreSettings writes the window's state back. One program-wide strip, made on demand by
 * EnsureTicker, serves the program through a TTickerControl, the preferences hooks and two
 * start-up registrations.
 */
#include "organizer/ui/message_ticker_window.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "config/ui/pref_dialog.h"
#include "config/ui/pref_program_services.h"
#include "config/workplace_settings.h"
#include "dialogs/ui/small_controls.h"
#include "foundation/lists.h"
#include "foundation/log_window_services.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "foundation/ui/qt_canvas.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/holders/ticker_holders.h"
#include "msglist/ui/folder_selector.h"
#include "msglist/ui/msglist_viewer.h"
#include "organizer/ui/age_limit_dialog.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

constexpr int kSummaryText = 6470;  // "%d new messages"
constexpr int kFromLabel = 52, kToLabel = 54, kSubjLabel = 549, kFoldersCaption = 1727;
// The main window's request 3071 with code 10: its list focuses the message.
constexpr std::uint32_t kMsgPostCommand = 3071;
constexpr WPARAM kCommandFocusViewed = 10;
constexpr int kPreferencesTickerPage = 14;
constexpr int kEndZone = 10;  // pixels at either end that size the strip
constexpr int kDefaultWidth = 480;

// Red sits in the lowest byte and blue in the third: 0x654545 gives red 0x45, green 0x45 and blue
// 0x65.
QColor ColourOf(int C) { return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }

const QColor kSilver(192, 192, 192), kGrey(128, 128, 128);

QColor PriorityColour(int Priority) {
  if (Priority < 0) return QColor(128, 128, 0);  // olive
  if (Priority > 0) return QColor(255, 255, 0);  // yellow
  return QColor(0, 255, 0);                      // lime
}

// The menu item of each tick-option bit.
const std::pair<const char *, TTickerOption> kBits[] = {
    {"mOnTop", mtoOnTop}, {"mZoom", mtoZoom},     {"mNormal", mtoNormal}, {"mHigh", mtoHigh},    {"mLow", mtoLow},
    {"msFaster", mtsFast}, {"msNormal", mtsNormal}, {"msSlower", mtsSlow}, {"mShort", mtoThin}};

// The result indexes fStamps, so it must keep the order of the glyph names in DrawBlock: low 0,
// normal 1, high 2.
int StampIndex(int Priority) { return Priority < 0 ? 0 : Priority > 0 ? 2 : 1; }

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// At most 800 characters, ending with an ellipsis where the room ends.
QString Elided(const QFontMetrics &FM, const std::u16string &Text, int Width) {
  // The cut bounds how much text has to be measured. A negative Width, which a narrow block can
  // produce, is raised to 0 below.
  QString t = Q(Text.size() > 800 ? Text.substr(0, 800) : Text);
  return FM.elidedText(t, Qt::ElideRight, std::max(Width, 0));
}

}  // namespace

TMessageTicker::TMessageTicker(std::function<TDateTime()> Now, std::function<std::uint32_t()> Tick)
    : QWidget(nullptr), fTable(std::move(Now), std::move(Tick)) {
  setObjectName(QStringLiteral("MessageTicker"));
  setWindowTitle(QStringLiteral("Message Ticker"));
  setWindowRole(QStringLiteral("ticker"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  fPanel = new TDrawPanel(this);
  fPanel->setObjectName(QStringLiteral("bImage"));
  fPanel->setFrameShape(QFrame::NoFrame);
  // Without tracking, Qt reports moves only while a button is held, and MouseMove could not change
  // the cursor over the end zones.
  fPanel->setMouseTracking(true);
  fPanel->installEventFilter(this);
  fPanel->OnRepaint = [this](TDrawPanel *Sender) { Paint(Sender); };
  row->addWidget(fPanel);
  fStep = new QTimer(this);
  fStep->setTimerType(Qt::PreciseTimer);
  connect(fStep, &QTimer::timeout, this, [this] { StepScroll(); });
  // The table calls back into this window through these three functions, which capture this; the
  // destructor therefore detaches the holder while the window still exists.
  fTable.OnUpdateShow = [this](bool Redraw) { UpdateShow(Redraw); };
  fTable.OnDraw = [this] { DrawMsgs(); };
  fTable.IsShown = [this] { return isVisible(); };
  fColour = ColourOf(0x654545);
  // The menu must exist before ApplyWindowFlags, which reads the check mark of mOnTop.
  BuildMenu();
  ApplyWindowFlags();
}

TMessageTicker::~TMessageTicker() { fTable.SetHolder(nullptr); }

// Looks the action up by object name and gives null for an unknown one. Callers use the result
// unchecked, so the names in kBits and those set in BuildMenu must stay the same.
QAction *TMessageTicker::MenuItem(const char *Name) const {
  return fMenu->findChild<QAction *>(QString::fromLatin1(Name));
}

void TMessageTicker::BuildMenu() {
  fMenu = new QMenu(this);
  auto item = [this](const char *Name, const QString &Caption, bool Checkable) {
    QAction *a = fMenu->addAction(Caption);
    a->setObjectName(QString::fromLatin1(Name));
    a->setCheckable(Checkable);
    return a;
  };
  connect(item("mOnTop", QStringLiteral("&Always on top"), true), &QAction::triggered, this, [this] {
    ApplyWindowFlags();
    ShowNow();
    StoreSettings();
  });
  connect(item("mZoom", QStringLiteral("Auto-&Zoom"), true), &QAction::triggered, this, [this] { StoreSettings(); });
  connect(item("mShort", QStringLiteral("&Thin view"), true), &QAction::triggered, this, [this] {
    UpdateLayout();
    StoreSettings();
  });
  fMenu->addSeparator();
  for (const char *name : {"mNormal", "mHigh", "mLow"}) {
    const QString caption = name == std::string_view("mNormal") ? QStringLiteral("&Normal priority")
                            : name == std::string_view("mHigh") ? QStringLiteral("&High priority")
                                                                 : QStringLiteral("&Low priority");
    connect(item(name, caption, true), &QAction::triggered, this, [this] {
      // Refill comes last because it reads the messages again through the filter, which must
      // already hold the new priorities.
      fTable.Filter.Options = TickOptions();
      StoreSettings();
      Refill();
    });
  }
  fMenu->addSeparator();
  // The group is exclusive, so checking one speed unchecks the other two and TickOptions reports a
  // single speed bit.
  auto *speed = new QActionGroup(this);
  for (const char *name : {"msFaster", "msNormal", "msSlower"}) {
    const QString caption = name == std::string_view("msFaster")   ? QStringLiteral("&Faster")
                            : name == std::string_view("msNormal") ? QStringLiteral("&Normal")
                                                                   : QStringLiteral("&Slower");
    QAction *a = item(name, caption, true);
    speed->addAction(a);
    connect(a, &QAction::triggered, this, [this] {
      fStep->setInterval(TickDelayOf(TickOptions()));
      StoreSettings();
    });
  }
  fMenu->addSeparator();
  connect(item("mFont", QStringLiteral("Font..."), false), &QAction::triggered, this, [this] {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, fFont, nullptr);
    if (!ok) return;
    SetStripFont(chosen.family().toStdU16String(), chosen.pointSize(), 0);
    StoreSettings();
  });
  connect(item("mFolders", QStringLiteral("&Folders..."), false), &QAction::triggered, this,
          [this] { mFoldersClick(); });
  connect(item("mAgeLimits", QStringLiteral("&Age Limits..."), false), &QAction::triggered, this,
          [this] { mAgeLimitsClick(); });
  connect(item("mProperties", QStringLiteral("Properties"), false), &QAction::triggered, this, [] {
    ShowGlobalPreferences(kPreferencesTickerPage, nullptr);
  });
  fMenu->addSeparator();
  // Goes through the show mode instead of calling hide(), because in mode 2 DoUpdateShow would
  // show a merely hidden strip again while messages remain.
  connect(item("mHide", QStringLiteral("&Hide"), false), &QAction::triggered, this, [] { SetTickerShowMode(0); });
  // Kept for the menu's layout; they do nothing and are never shown.
  item("mHideAll", QStringLiteral("Hide &all"), false)->setVisible(false);
  item("mShowHidden", QStringLiteral("&Show hidden"), false)->setVisible(false);
  connect(fMenu, &QMenu::aboutToShow, this, [this] {
    MenuItem("mHideAll")->setEnabled(fVisible.size() > 1);
    MenuItem("mShowHidden")->setEnabled(fTable.Count() > 1);
  });
}

// The menu's check marks are the live copy of the options; StoreSettings and the timer's delay
// both take them from here.
TTickerOptions TMessageTicker::TickOptions() const {
  TTickerOptions o = 0;
  for (const auto &[name, bit] : kBits)
    if (MenuItem(name)->isChecked()) o |= TickBit(bit);
  return o;
}

void TMessageTicker::SetTickOptions(TTickerOptions Options) {
  // setChecked does not emit triggered, so the menu handlers stay quiet here and nothing is stored
  // halfway through the loop.
  for (const auto &[name, bit] : kBits) MenuItem(name)->setChecked((Options & TickBit(bit)) != 0);
  // Read back from the menu instead of copied from Options, since the speed group keeps at most
  // one bit. With msFaster and msSlower both set, the later one in kBits, msSlower, remains.
  fTable.Filter.Options = TickOptions();
  ApplyWindowFlags();
  fStep->setInterval(TickDelayOf(TickOptions()));
  SetOpacity(fOpacity);
  UpdateLayout();
  UpdateShow(true);
}

int TMessageTicker::StepDelay() const { return fStep->interval(); }
bool TMessageTicker::Scrolling() const { return fStep->isActive(); }

void TMessageTicker::SetOpacity(int V) {
  // 256 stands for opaque, whatever value came in. A translucent 192 is kept as it is and gives a
  // window opacity of 192 / 255, about 0.75.
  fOpacity = OpacityTranslucent(V) ? V : 256;
  // Without a compositing manager the strip stays opaque.
  setWindowOpacity(OpacityTranslucent(V) ? V / 255.0 : 1.0);
}

void TMessageTicker::SetColour(int Colour) {
  fColour = ColourOf(Colour);
  DrawMsgs();
}

void TMessageTicker::SetStripFont(const std::u16string &Name, int Size, int Style) {
  QFont f = Name.empty() ? QApplication::font() : QFont(Q(Name));
  if (Size > 0) f.setPointSize(Size);
  // Bit 1 is bold and bit 2 is italic, so 3 means both. kNotSet is tested first so that its own
  // bits are not read as a style.
  f.setBold(Style != kNotSet && (Style & 1));
  f.setItalic(Style != kNotSet && (Style & 2));
  // Sharp glyphs in the priority colours on the strip's dark blocks.
  f.setStyleStrategy(QFont::NoAntialias);
  fFont = f;
  // The settings keep what was asked for, not the resolved font: an empty name stays empty and
  // goes on meaning the application's font.
  TTickerSettings &T = ViewSections().Ticker;
  T.Font = Name;
  T.FontSize = Size > 0 ? Size : kNotSet;
  T.FontStyle = Style;
  UpdateLayout();
}

void TMessageTicker::ApplyWindowFlags() {
  // setWindowFlags hides a visible window, so the state is noted first and the strip is shown
  // again afterwards. Unchanged flags return early and spare it that hiding.
  const bool shown = isVisible();
  Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
  if (MenuItem("mOnTop")->isChecked()) flags |= Qt::WindowStaysOnTopHint;
  if (flags == windowFlags()) return;
  setWindowFlags(flags);
  if (shown) show();
}

void TMessageTicker::LoadSettings() {
  const TTickerSettings &T = ViewSections().Ticker;
  fZoomed = T.Zoomed;
  SetOpacity(T.Opacity);
  fColour = ColourOf(T.Color);
  fTable.Filter = TTickerFilter::FromSettings(T);
  // The font and the options come before the placing below: both lead to UpdateLayout, which sets
  // the fMWidth and the height that the width checks and the default position use.
  SetStripFont(T.Font, T.FontSize, T.FontStyle);
  SetTickOptions(TickOptionsOrDefault(T.Options));
  // The stored place, else the default: the width × 1.5 from the right and
  // twice the height from the bottom of the primary screen.
  const int width = T.Width != kNotSet && T.Width >= fMWidth / 2 ? T.Width : kDefaultWidth;
  resize(width, height());
  fNormalWidth = T.NormalWidth != kNotSet && T.NormalWidth >= fMWidth / 2 ? T.NormalWidth : width;
  fNormalHeight = height();
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                         : QRect(0, 0, 1024, 768);
  // On a screen whose area runs from 0 to 1919, the default width of 480 gives 1919 - 720 = 1199,
  // which leaves half a strip's width free at the right.
  const int left = T.Left != kNotSet ? T.Left : screen.right() - width * 3 / 2;
  const int top = T.Top != kNotSet ? T.Top : screen.bottom() - 2 * height();
  move(left, top);
}

void TMessageTicker::StoreSettings() {
  TTickerSettings &T = ViewSections().Ticker;
  T.Left = x();
  T.Top = y();
  T.Width = width();
  T.Zoomed = fZoomed;
  T.NormalWidth = fNormalWidth;
  T.Options = TickOptions();
  T.Opacity = fOpacity;
  // Rebuilt last, because it reads the options written just above. The height is not stored at
  // all, as UpdateLayout derives it from the font and the thin view.
  fTable.Filter = TTickerFilter::FromSettings(T);
}

void TMessageTicker::UpdateLayout() {
  const QFontMetrics fm(fFont);
  fMWidth = TickerBlockWidth(fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWZYXabcdefghijklmnopqrstuvwxyz")));
  const int h = TickerClientHeight(MenuItem("mShort")->isChecked(), fm.height());
  // The height is fixed, so the user can change only the width; it follows the font and the view.
  setFixedHeight(h);
  if (!fZoomed) fNormalHeight = h;
  // DoDraw returns without drawing until this is set, so no bitmap is made before fMWidth has been
  // measured.
  fLaidOut = true;
  DrawMsgs();
}

void TMessageTicker::ShowNow() {
  fStep->start(TickDelayOf(TickOptions()));
  if (!isVisible()) {
    // The mark of mOnTop may have changed while the strip was hidden, so the flags are brought up
    // to date before it appears.
    ApplyWindowFlags();
    show();
  }
  UpdateLayout();
}

void TMessageTicker::hideEvent(QHideEvent *Event) {
  // A hidden strip does not scroll. DoDraw restarts the timer only when the window is visible, so
  // later drawings do not undo this.
  fStep->stop();
  QWidget::hideEvent(Event);
}

void TMessageTicker::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  DrawMsgs();
}

void TMessageTicker::UpdateShow(bool Redraw) {
  if (Redraw) DrawMsgs();
  fUpdateRedraw = fUpdateRedraw || Redraw;
  if (fUpdatePending) return;
  fUpdatePending = true;
  // A burst of requests ends in one call from the event loop, after the caller has finished its
  // changes. With this as the context object, Qt drops the call if the window is destroyed first.
  QTimer::singleShot(0, this, [this] { DoUpdateShow(); });
}

void TMessageTicker::DrawMsgs() {
  if (fDrawPending) return;
  fDrawPending = true;
  QTimer::singleShot(0, this, [this] { DoDraw(); });
}

void TMessageTicker::DoUpdateShow() {
  // Cleared before the work, so that a request made during it schedules a new run instead of being
  // lost.
  fUpdatePending = false;
  fUpdateRedraw = false;
  const int mode = ViewSections().Ticker.ShowMode;
  if (mode == 0) return;
  const int n = fTable.CountVisibleMsgs();
  // Mode 1 keeps the strip on screen even without messages, while mode 2 shows it only as long as
  // there are some.
  if (mode == 1) {
    if (n > 0) {
      if (isVisible()) fStep->start(TickDelayOf(TickOptions()));
    } else {
      // Scrolling starts over from the beginning when messages arrive again, and the panel falls
      // back to the summary.
      fTable.CurM = fTable.CurX = 0;
      fPanel->update();
    }
  } else if (mode == 2) {
    if (n == 0 && isVisible()) hide();
    else if (n > 0 && !isVisible()) ShowNow();
  }
}

QString TMessageTicker::SummaryText() {
  return Q(FormatW(GetLngString(kSummaryText), {fTable.CountVisibleMsgs()}));
}

void TMessageTicker::DoDraw() {
  // Cleared first, so a drawing requested from here on is scheduled anew. StepScroll and
  // mFoldersClick also call this directly; a request still pending then only draws once more.
  fDrawPending = false;
  if (ViewSections().Ticker.ShowMode == 0 || !fLaidOut) return;
  const int panelWidth = std::max(fPanel->width(), 1), panelHeight = std::max(fPanel->height(), 1);
  // Room beyond the panel lets the view slide without a redraw: a panel of 480 and blocks of 100
  // need 2 * 580 = 1160 pixels. An existing bitmap is widened when needed but never narrowed.
  const int bmpWidth = 2 * (panelWidth + fMWidth);
  if (fBmp.width() < bmpWidth || fBmp.height() != panelHeight)
    fBmp = QImage(std::max(bmpWidth, fBmp.width()), panelHeight, QImage::Format_RGB32);
  fBmp.fill(Qt::black);
  fVisible = fTable.DrawOrder(panelWidth, fMWidth, fBmp.width());
  fEmpty = fVisible.empty();
  if (!fEmpty) {
    QPainter p(&fBmp);
    p.setFont(fFont);
    int x = 0;
    for (TTickMsg *M : fVisible) {
      // The count changes with the table, so the text is renewed for each drawing, before
      // DrawBlock, which takes the block as const.
      if (M->IsSummary()) M->_SubjW = FormatW(GetLngString(kSummaryText), {fTable.CountVisibleMsgs()});
      DrawBlock(p, *M, x);
      x += M->Width;
    }
    // A hidden strip still gets its bitmap, but neither the timer nor the raising.
    if (isVisible()) {
      fStep->start(TickDelayOf(TickOptions()));
      // On top without a window manager that keeps it there: above the
      // windows raised since, never activated.
      if (MenuItem("mOnTop")->isChecked()) raise();
    }
  } else {
    fStep->stop();
    // False matters here: UpdateShow(true) would request another drawing, which would find the
    // table empty again and repeat without end.
    if (ViewSections().Ticker.ShowMode == 2) UpdateShow(false);
  }
  // What the strip shows, for the accessibility tools.
  QStringList shown;
  for (TTickMsg *M : fVisible)
    if (!M->IsSummary()) shown << Q(M->Texts().FromW) + QStringLiteral(": ") + Q(M->Texts().SubjW);
  fPanel->setAccessibleName(SummaryText());
  fPanel->setAccessibleDescription(shown.join(QStringLiteral("\n")));
  fPanel->update();
}

// Paints one block from X to X + M.Width. The summary block gets a single centred line; other
// blocks get rows of a label, a value and a right-aligned extra text.
void TMessageTicker::DrawBlock(QPainter &P, const TTickMsg &M, int X) {
  const int w = M.Width, h = fBmp.height();
  P.fillRect(X, 0, w, h, fColour);
  P.setPen(Qt::white);
  P.drawLine(X, 0, X, h - 1);
  P.setPen(kGrey);
  P.drawLine(X + w - 1, 0, X + w - 1, h - 1);
  const QFontMetrics fm(fFont);
  if (M.IsSummary()) {
    P.setPen(kSilver);
    P.drawText(QRect(X, 0, w, h), Qt::AlignCenter, fm.elidedText(Q(M._SubjW), Qt::ElideRight, w));
    return;
  }
  if (!fStampsLoaded) {
    // Set before loading, so the glyphs are looked up once. One that is not found leaves a null
    // image, and its blocks are drawn without a stamp.
    fStampsLoaded = true;
    const char16_t *names[] = {u"LowPriority", u"NormalPriority", u"HighPriority"};
    for (int i = 0; i < 3; ++i)
      if (auto bmp = GM_CreateGlyphBitmap(Crc32OfAnsiCI(Utf16ToUtf8(names[i])), u"WorkIcons", true))
        fStamps[i] = Bitmap32ToQImage(*bmp).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  const QColor colour = PriorityColour(M.Priority);
  const bool thin = MenuItem("mShort")->isChecked();
  const int rowHeight = fm.height() + 2;
  struct TRow {
    int Label;
    const std::u16string *Value;
    const std::u16string *Extra;
    QColor ExtraColour;
  };
  std::vector<TRow> rows;
  const TTickMsg::TTexts &texts = M.Texts();
  if (thin) {
    rows = {{kFromLabel, &texts.FromW, &texts.SizeW, kSilver}, {kSubjLabel, &texts.SubjW, &texts.XTimeW, kSilver}};
  } else {
    rows = {{kFromLabel, &texts.FromW, &texts.SizeW, kSilver},
            {kToLabel, &texts.ToW, &texts.TimeW, kSilver},
            {kSubjLabel, &texts.SubjW, &texts.DateW, kGrey}};
  }
  int labelWidth = 0;
  // The widest label sets the column for all rows, so the values line up in whichever language the
  // labels come.
  for (const TRow &r : rows)
    labelWidth = std::max(labelWidth, fm.horizontalAdvance(QStringLiteral(" ") + Q(GetLngString(r.Label))));
  // In the thin view the stamp stands at the left, so the labels start 18 pixels in instead of 4.
  const int labelLeft = X + (thin ? 18 : 4);
  int y = thin ? 2 : 6;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TRow &r = rows[i];
    // The first row of the normal view leaves room for the stamp.
    const int right = X + w - 4 - (!thin && i == 0 ? 22 : 0);
    const QString extra = Q(*r.Extra);
    // The extra text takes its full width at the right and the value gets the rest. For X 0, w 300
    // and the first row of the normal view, right is 274; with an extra of 40 and a value starting
    // at 58, 274 - 40 - 4 - 58 leaves 172 pixels.
    const int extraWidth = fm.horizontalAdvance(extra);
    P.setPen(Qt::white);
    P.drawText(QRect(labelLeft, y, labelWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter, Q(GetLngString(r.Label)));
    const int valueLeft = labelLeft + labelWidth + 4;
    P.setPen(colour);
    P.drawText(QRect(valueLeft, y, right - extraWidth - 4 - valueLeft, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
               Elided(fm, *r.Value, right - extraWidth - 4 - valueLeft));
    P.setPen(r.ExtraColour);
    P.drawText(QRect(right - extraWidth, y, extraWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter, extra);
    y += rowHeight;
  }
  const QImage &stamp = fStamps[StampIndex(M.Priority)];
  if (!stamp.isNull()) {
    // The thin view centres the 16-pixel stamp vertically but keeps it at least 2 pixels from the
    // top: a height of 30 gives 7.
    if (thin) P.drawImage(X + 3, std::max(2, (h - 16) / 2), stamp);
    else P.drawImage(X + w - 18, 2, stamp);
  }
}

void TMessageTicker::Paint(TDrawPanel *Sender) {
  QPainter *p = Sender->Canvas();
  if (!p) return;
  const QRect r = Sender->rect();
  // Without blocks the bitmap is only black, so the summary is drawn straight onto the panel.
  if (fEmpty || fBmp.isNull()) {
    p->fillRect(r, Qt::black);
    p->setFont(fFont);
    p->setPen(kSilver);
    p->drawText(r, Qt::AlignCenter, SummaryText());
    return;
  }
  // Scrolling is this offset: the same bitmap is copied from CurX, one panel wide.
  p->drawImage(QPoint(0, 0), fBmp, QRect(fTable.CurX, 0, r.width(), r.height()));
}

void TMessageTicker::StepScroll() {
  // Drawn at once, not through DrawMsgs: a paint coming in between would combine the advanced
  // scroll position with the old bitmap.
  if (fTable.Step()) DoDraw();
  else fPanel->update();
}

void TMessageTicker::Refill() {
  fTable.FillFromHolder();
  DrawMsgs();
}

void TMessageTicker::OpenMessages(int X) {
  // A stopped timer counts as suspended. fVisible is the order last drawn, so X is matched against
  // the blocks the user actually sees.
  if (!fStep->isActive() || fVisible.empty()) return;
  OpenTickerMessage(fTable.OpenTarget(fVisible, X));
}

void TMessageTicker::OpenFirst() { OpenTickerMessage(fTable.OpenTarget({}, 0)); }

void TMessageTicker::OpenTickerMessage(TTickMsg *Item) {
  if (!Item) return;
  // A set OpenItem replaces everything below, including the password check and the configured
  // action.
  if (OpenItem) {
    OpenItem(*Item);
    return;
  }
  TTickMsg &M = *Item;
  if (!M.Msg || !M.Folder) return;
  TUser *U = M.Folder->User;
  // The password is asked for only if the account has not passed it yet; if the check fails,
  // nothing opens.
  if (U && !U->OKPassword() && !U->CheckSinglePassword(0, false)) return;
  switch (ViewSections().Ticker.PerformAction) {
    case 0: {
      TMsgList records = fTable.VisibleRecords();
      if (records.empty()) {
        // ReleaseMsgList below runs for this list as well, so the single message needs a use of
        // its own for that call to give back.
        M.Msg->IncUse();
        records.push_back(M.Msg);
      }
      TList list;
      for (TMailMessage *R : records) list.Add(R);
      TMsgListHolder *H =
          MLHolders ? MLHolders->GetHolder(TMsgTickerSimpleListHolder::kClassID, &list, false, true) : nullptr;
      ReleaseMsgList(&records);
      if (H) OpenMsgListViewerForHolder(H, M.Folder, M.FPosition);
      break;
    }
    case 1:
      if (HWND main = LogWindowServices().MainWindow())
        SendMessageTimeout(main, kMsgPostCommand, kCommandFocusViewed, reinterpret_cast<LPARAM>(M.Msg), nullptr, 0,
                           nullptr);
      break;
    default: break;
  }
}

void TMessageTicker::mAgeLimitsClick() {
  TTickerSettings &T = ViewSections().Ticker;
  if (!ExecAgeLimitDialog(this, T)) return;
  // The dialog edits the settings in place. StoreSettings rebuilds the filter from them, and only
  // then can Refill apply the new limits.
  StoreSettings();
  Refill();
}

void TMessageTicker::mFoldersClick() {
  std::vector<TUser *> users;
  if (RootUser()) users.push_back(RootUser());
  // Accounts whose password has not been passed are left out, so their folders are neither listed
  // nor changed below.
  for (TUser *U : UsersList())
    if (U && U != RootUser() && U->OKPassword()) users.push_back(U);
  std::vector<TMailFolder *> all, checked;
  // A std::function, because the lambda has to call itself. Each folder is added before its own
  // subfolders.
  std::function<void(TMailFolder *)> walk = [&](TMailFolder *F) {
    for (int i = 0; i < F->Count(); ++i) {
      TMailFolder *S = F->GetSubfolder(i);
      all.push_back(S);
      if (IsTickerFolder(S)) checked.push_back(S);
      walk(S);
    }
  };
  for (TUser *U : users)
    if (U->Folders) walk(U->Folders);
  bool accepted = false, copy = false, subfolders = false;
  ExecFolderSelector(nullptr, this, nullptr, nullptr, copy, subfolders, fsel::fsoNoHistory, &checked,
                     GetLngString(kFoldersCaption), &accepted);
  if (!accepted) return;
  std::vector<TUser *> changed;
  for (TMailFolder *F : all) {
    const bool now = std::find(checked.begin(), checked.end(), F) != checked.end();
    // Skipping unchanged folders keeps their messages in place and spares their accounts a
    // needless store.
    if (now == IsTickerFolder(F)) continue;
    F->SetBool(fldv::OKTicker, now);
    if (now) {
      fTable.CheckHolder();
      // A folder switched on has no blocks yet, so the holder is told to look at it again; one
      // switched off only needs its blocks removed from the table.
      if (fTable.Holder()) fTable.Holder()->InvalidateFolder(F);
    } else {
      fTable.ClearFolder(F);
    }
    // Each account is listed once, however many of its folders changed, so its folders are stored
    // a single time.
    if (std::find(changed.begin(), changed.end(), F->User) == changed.end()) changed.push_back(F->User);
  }
  for (TUser *U : changed)
    if (U) U->StoreFolders();
  // Drawn directly instead of requested, because the next line reads the fVisible that this
  // drawing rebuilds.
  DoDraw();
  if (ViewSections().Ticker.ShowMode == 2 && fVisible.size() <= 1) hide();
}

bool TMessageTicker::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched != fPanel) return QWidget::eventFilter(Watched, Event);
  switch (Event->type()) {
    case QEvent::MouseButtonPress: MousePress(static_cast<QMouseEvent *>(Event)); return true;
    case QEvent::MouseMove: MouseMove(static_cast<QMouseEvent *>(Event)); return true;
    case QEvent::MouseButtonRelease: MouseRelease(static_cast<QMouseEvent *>(Event)); return true;
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton)
        OpenMessages(static_cast<int>(static_cast<QMouseEvent *>(Event)->position().x()));
      return true;
    case QEvent::Resize: DrawMsgs(); break;
    default: break;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TMessageTicker::MousePress(QMouseEvent *E) {
  if (E->button() == Qt::RightButton) {
    fMenu->popup(E->globalPosition().toPoint());
    return;
  }
  if (E->button() != Qt::LeftButton) return;
  const int x = static_cast<int>(E->position().x());
  // For a panel 480 wide, x from 0 to 9 sizes the left end, 470 to 479 the right end, and anything
  // between moves the strip.
  xDragging = x < kEndZone ? 2 : x >= fPanel->width() - kEndZone ? 3 : 1;
  fMoved = false;
  // Taken in screen coordinates, since positions inside the panel would shift along with the
  // window while it is dragged.
  fGrabPoint = E->globalPosition().toPoint();
  fStartGeometry = geometry();
}

void TMessageTicker::MouseMove(QMouseEvent *E) {
  const QPoint at = E->globalPosition().toPoint();
  if (xDragging == 0) {
    const int x = static_cast<int>(E->position().x());
    fPanel->setCursor(x < kEndZone || x >= fPanel->width() - kEndZone ? Qt::SizeHorCursor : Qt::SizeAllCursor);
    return;
  }
  const QPoint d = at - fGrabPoint;
  if (xDragging == 1) {
    // A drag begins beyond 4 pixels, so a click with a slight tremor does not move the strip: (3,
    // 2) gives 13 and is ignored, (4, 1) gives 17 and counts. After that, smaller distances count
    // too.
    if (!fMoved && d.x() * d.x() + d.y() * d.y() <= 16) return;
    if (!fMoved && fZoomed) {
      // Undocked by the first move: back to the normal size, centred on the pointer.
      fZoomed = false;
      const int w = fNormalWidth > 0 ? fNormalWidth : kDefaultWidth;
      resize(w, fNormalHeight > 0 ? fNormalHeight : height());
      // The start geometry and the grab point are set anew, so the following moves are measured
      // from the undocked place and the strip does not jump.
      fStartGeometry = QRect(at.x() - w / 2, at.y() - height() / 2, w, height());
      fGrabPoint = at;
      move(fStartGeometry.topLeft());
      fMoved = true;
      return;
    }
    fMoved = true;
    move(fStartGeometry.topLeft() + d);
    return;
  }
  fZoomed = false;
  if (xDragging == 2) {
    const int w = TickerSizedWidth(fStartGeometry.width() - d.x(), fMWidth);
    // The right edge stays where it was. From left 100 and width 480, a drag of 20 to the left
    // asks for 500; if that width is granted, the new left is 580 - 500 = 80.
    setGeometry(fStartGeometry.right() + 1 - w, fStartGeometry.top(), w, height());
  } else {
    resize(TickerSizedWidth(fStartGeometry.width() + d.x(), fMWidth), height());
  }
  fNormalWidth = width();
}

void TMessageTicker::MouseRelease(QMouseEvent *E) {
  if (E->button() != Qt::LeftButton) return;
  const bool moved = xDragging == 1 && fMoved;
  xDragging = 0;
  // Docking is tried only after a real move with Auto-Zoom checked; a click or a resize never
  // docks the strip.
  if (moved && MenuItem("mZoom")->isChecked()) {
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect work = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    TTickRect docked;
    if (TickerDockRect({x(), y(), width(), height()}, {work.x(), work.y(), work.width(), work.height()}, docked)) {
      // The size before docking is saved first, because MouseMove restores it when the strip is
      // dragged away again.
      fNormalWidth = width();
      fNormalHeight = height();
      fZoomed = true;
      setGeometry(docked.Left, docked.Top, docked.Width, docked.Height);
    }
  }
  StoreSettings();
}

// ---- the ticker of the program ----

namespace {

// A QPointer becomes null when the window is deleted, so after Close the next EnsureTicker makes a
// new strip.
QPointer<TMessageTicker> gTicker;

// Cut to 32 bits, so the count wraps to 0 after about 49.7 days.
std::uint32_t SystemTick() { return static_cast<std::uint32_t>(GetTickCount64()); }
TDateTime NowUtc() { return UnixToDateTime(static_cast<std::uint32_t>(UnixTimeNow())); }

TMessageTicker *EnsureTicker() {
  if (!gTicker) {
    gTicker = new TMessageTicker(NowUtc, SystemTick);
    gTicker->LoadSettings();
  }
  return gTicker;
}

// Joins the program's requests to the single strip. Requests that show or scan create it when
// needed; clearing, opening and closing act only on an existing one, as there is nothing to clear
// or open otherwise.
class TProgramTicker : public TTickerControl {
public:
  void ApplyShowMode(std::int32_t V) override {
    TMessageTicker *T = EnsureTicker();
    if (V > 0) {
      // A strip that was hidden starts from an empty table, and the refresh below fills it again;
      // one already on screen keeps its blocks.
      if (!T->isVisible()) T->Table().ClearAllMsgs();
      T->Table().CheckHolder();
      if (TMsgListHolder *H = T->Table().Holder()) H->Refresh(hrtRoutine, false);
    }
    if (V == 1) T->ShowNow();
    else T->hide();
    if (V > 0) T->UpdateShow(true);
  }
  void TotalRescan() override {
    TMessageTicker *T = EnsureTicker();
    T->Table().CheckHolder();
    if (TMsgListHolder *H = T->Table().Holder()) H->Refresh(hrtRoutine, false);
  }
  void RescanFolder(TMailFolder *F) override {
    TMessageTicker *T = EnsureTicker();
    T->Table().CheckHolder();
    if (TMsgListHolder *H = T->Table().Holder()) H->InvalidateFolder(F);
  }
  void ClearFolder(TMailFolder *F) override {
    if (gTicker) gTicker->Table().ClearFolder(F);
  }
  void ForgetAccount(TUser *U) override {
    if (gTicker) gTicker->Table().ClearAccount(U);
  }
  void ShowNow() override {
    TMessageTicker *T = EnsureTicker();
    T->Table().CheckHolder();
    T->ShowNow();
  }
  // The browse window over the visible messages, on the first of them.
  void OpenMessages() override {
    if (gTicker) gTicker->OpenFirst();
  }
  void Close() override {
    if (!gTicker) return;
    // Stored before the deletion, since the position and the size are read from the living window.
    gTicker->StoreSettings();
    delete gTicker.data();
  }
};

TProgramTicker gProgramTicker;

}  // namespace

TMessageTicker *MessageTicker() { return gTicker; }

void InstallMessageTicker() {
  SetTickerControl(&gProgramTicker);
  TPrefTickerHooks &h = PrefTickerHooks();
  // The ticker is made when the preferences first need it.
  h.TickerExists = [] { return true; };
  h.ApplyTicker = [](int Colour, int Opacity, int Options, bool Show) {
    TMessageTicker *T = EnsureTicker();
    T->SetColour(Colour);
    // The opacity comes before the options because SetTickOptions applies the stored fOpacity once
    // more.
    T->SetOpacity(Opacity);
    T->SetTickOptions(Options);
    if (Show) T->ShowNow();
    else T->hide();
  };
  h.TickerSettingsChanged = [](int ShowMode) {
    TMessageTicker *T = EnsureTicker();
    const TTickerSettings &S = ViewSections().Ticker;
    T->SetColour(S.Color);
    T->SetOpacity(S.Opacity);
    T->SetTickOptions(TickOptionsOrDefault(S.Options));
    SetTickerShowMode(ShowMode);
    // Comes last, to write back the strip's final state and rebuild the whole filter;
    // SetTickOptions alone renews only the filter's options.
    T->StoreSettings();
  };
  h.TickerFontName = [] { return ViewSections().Ticker.Font; };
  h.TickerFontSize = [] {
    const int s = ViewSections().Ticker.FontSize;
    // The preferences get 0 for a size that was never set, and SetStripFont turns a size of 0 back
    // into kNotSet.
    return s == kNotSet ? 0 : s;
  };
  h.TickerFontStyle = [] {
    const int s = ViewSections().Ticker.FontStyle;
    return s == kNotSet ? 0 : s;
  };
  h.SetTickerFont = [](const std::u16string &Name, int Size, int Style) {
    EnsureTicker()->SetStripFont(Name, Size, Style);
  };
  h.EditTickerFolders = [] { EnsureTicker()->mFoldersClick(); };
  h.EditTickerAgeLimits = [] { EnsureTicker()->mAgeLimitsClick(); };
}

namespace {

TStartupRegistration gInstallTicker(InstallMessageTicker, slmStartImmediately, 96, u"InstallMessageTicker");

// The stored show mode takes effect once the main window and the holders exist.
void StartMessageTicker() {
  const int mode = ViewSections().Ticker.ShowMode;
  if (mode > 0) SetTickerShowMode(mode);
}

// Runs at a later stage than the installation above, which has to register the control before a
// show mode can reach the strip.
TStartupRegistration gStartTicker(StartMessageTicker, slmMainFormCreated, 365, u"StartMessageTicker");

}  // namespace
