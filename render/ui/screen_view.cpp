#include "render/ui/screen_view.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/message_loop.h"
#include "platform/utf.h"

namespace render {

TScreenView::TScreenView(QWidget *Parent) : QAbstractScrollArea(Parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { BarAction(true, a); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int a) { BarAction(false, a); });
}

TScreenView::~TScreenView() {
  // The painter ends before its image goes.
  fCanvas.reset();
}

void TScreenView::SetScreen(TDtdScreen *Screen) {
  fScreen = Screen;
  if (fScreen != nullptr && fScreen->noFocus) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
  }
}

bool TScreenView::focusNextPrevChild(bool Next) {
  if (fScreen != nullptr && fScreen->GoTab && !fScreen->noFocus) return false;
  return QAbstractScrollArea::focusNextPrevChild(Next);
}

int TScreenView::ClientWidth() const { return viewport()->width(); }
int TScreenView::ClientHeight() const { return viewport()->height(); }

void TScreenView::ResizeBackBuffer(int Width, int Height, TColor Color) {
  fCanvas.reset();
  fImage = QImage(std::max(1, Width), std::max(1, Height), QImage::Format_RGB32);
  fImage.fill(ToQColor(Color));
  fCanvas = std::make_unique<TQtCanvas>(&fImage);
}

void TScreenView::Invalidate(const TRect &R) {
  if (!R.IsEmpty()) viewport()->update(QRect(R.Left, R.Top, R.Width(), R.Height()));
}

void TScreenView::UpdateNow() { viewport()->repaint(); }

void TScreenView::SetScrollBar(bool Vertical, int Max, int Page, int Pos, TScrollType Kind) {
  QScrollBar *bar = Vertical ? verticalScrollBar() : horizontalScrollBar();
  fSettingBars = true;
  // The bar's range is 0 .. Max - Page + 1 in Qt's terms (Max is the last document pixel).
  const int range = std::max(0, Max - Page + 1);
  bar->setRange(0, Kind == stNone ? 0 : range);
  bar->setPageStep(std::max(1, Page));
  bar->setSingleStep(10);
  bar->setValue(Pos);
  const Qt::ScrollBarPolicy policy =
      Kind == stNone ? Qt::ScrollBarAlwaysOff : (Kind == stAll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  if (Vertical)
    setVerticalScrollBarPolicy(policy);
  else
    setHorizontalScrollBarPolicy(policy);
  bar->setEnabled(range > 0);
  fSettingBars = false;
}

void TScreenView::BarAction(bool Vertical, int Action) {
  if (fSettingBars || fScreen == nullptr) return;
  QScrollBar *bar = Vertical ? verticalScrollBar() : horizontalScrollBar();
  int code = SB_ENDSCROLL;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
    default: return;
  }
  const int pos = bar->sliderPosition();
  if (Vertical)
    fScreen->WMVScroll(code, pos);
  else
    fScreen->WMHScroll(code, pos);
  // The surface sets the bar where it scrolled to.
  fSettingBars = true;
  bar->setSliderPosition(Vertical ? fScreen->ScreenBox->visTop : fScreen->ScreenBox->visLeft);
  fSettingBars = false;
}

void TScreenView::SetCursor(int Cursor) {
  fCursor = Cursor;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (Cursor) {
    case curspointer:
    case cursMailTo: shape = Qt::PointingHandCursor; break;
    case curstext: shape = Qt::IBeamCursor; break;
    case curswait: shape = Qt::WaitCursor; break;
    case curshelp: shape = Qt::WhatsThisCursor; break;
    case curscrosshair: shape = Qt::CrossCursor; break;
    case cursmove: shape = Qt::SizeAllCursor; break;
    default: break;
  }
  viewport()->setCursor(shape);
}

void TScreenView::SetTimer(int Id, unsigned IntervalMs) {
  auto &t = fTimers[Id];
  if (!t) {
    t = std::make_unique<QTimer>();
    QObject::connect(t.get(), &QTimer::timeout, this, [this, Id] {
      if (fScreen != nullptr) fScreen->WMTimer(Id);
    });
  }
  t->start(static_cast<int>(IntervalMs));
}

void TScreenView::KillTimer(int Id) {
  auto it = fTimers.find(Id);
  if (it != fTimers.end()) it->second->stop();
}

std::uint64_t TScreenView::TickCount() { return GetTickCount64(); }

bool TScreenView::CtrlDown() const { return QGuiApplication::keyboardModifiers() & Qt::ControlModifier; }

void TScreenView::paintEvent(QPaintEvent *Event) {
  QPainter p(viewport());
  if (fImage.isNull()) {
    p.fillRect(Event->rect(), Qt::white);
  } else {
    p.drawImage(Event->rect(), fImage, Event->rect());
    // What lies beyond the buffer during a live resize shows the control colour.
    const QRect outside = QRegion(Event->rect()).subtracted(QRegion(fImage.rect())).boundingRect();
    if (!outside.isEmpty()) p.fillRect(outside, Qt::white);
  }
  if (fScreen != nullptr) fScreen->WMPaint();
}

void TScreenView::resizeEvent(QResizeEvent *Event) {
  QAbstractScrollArea::resizeEvent(Event);
  if (fScreen != nullptr && isVisible()) fScreen->WMSize();
}

void TScreenView::showEvent(QShowEvent *Event) {
  QAbstractScrollArea::showEvent(Event);
  if (fScreen != nullptr && fScreen->FirstResize) fScreen->WMSize();
}

void TScreenView::mouseMoveEvent(QMouseEvent *Event) {
  QAbstractScrollArea::mouseMoveEvent(Event);
  if (fScreen != nullptr) fScreen->WMMouseMove(Event->position().toPoint().x(), Event->position().toPoint().y());
}

void TScreenView::wheelEvent(QWheelEvent *Event) {
  if (fScreen == nullptr) return;
  const int steps = Event->angleDelta().y() / 40;  // three lines a notch
  const int code = steps > 0 ? SB_LINEUP : SB_LINEDOWN;
  if (Event->modifiers() & Qt::ControlModifier) {
    if (steps != 0) fScreen->WMVScroll(code, 0);
  } else {
    for (int i = 0; i < std::abs(steps); ++i) fScreen->WMVScroll(code, 0);
  }
  Event->accept();
}

// ---- Embedded controls

TQtEmbeddedControl::~TQtEmbeddedControl() { delete fWidget; }
int TQtEmbeddedControl::Width() const { return fWidget->width(); }
int TQtEmbeddedControl::Height() const { return fWidget->height(); }
int TQtEmbeddedControl::Left() const { return fWidget->x(); }
int TQtEmbeddedControl::Top() const { return fWidget->y(); }
bool TQtEmbeddedControl::HasParent() const { return fWidget->parentWidget() != nullptr; }
bool TQtEmbeddedControl::Visible() const { return fWidget->isVisible(); }
void TQtEmbeddedControl::SetVisible(bool Visible) { fWidget->setVisible(Visible); }
void TQtEmbeddedControl::Move(int Left, int Top) { fWidget->move(Left, Top); }

void TQtEmbeddedControl::SetParentScreen(TDtdScreen *Screen) {
  if (auto *view = dynamic_cast<TScreenView *>(&Screen->Window())) fWidget->setParent(view->viewport());
}

// ---- Font families

namespace {

// What fontconfig makes of a family name, as the system's font mapper asks:
// the configuration's substitutions, then the defaults, then the best match.
struct TFontconfigAnswer {
  std::vector<std::string> Families;  // the pattern's families after the name itself
  std::vector<std::string> All;       // all of them, lower-cased
  std::string Match;                  // the family of the best match
};

TFontconfigAnswer AskFontconfig(const std::string &Family) {
  TFontconfigAnswer Out;
  FcPattern *P = FcPatternCreate();
  FcPatternAddString(P, FC_FAMILY, reinterpret_cast<const FcChar8 *>(Family.c_str()));
  FcConfigSubstitute(nullptr, P, FcMatchPattern);
  FcDefaultSubstitute(P);
  FcChar8 *Name = nullptr;
  for (int n = 0; FcPatternGetString(P, FC_FAMILY, n, &Name) == FcResultMatch; ++n) {
    std::string F = reinterpret_cast<const char *>(Name);
    for (char &C : F) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    if (n > 0) Out.Families.push_back(F);
    Out.All.push_back(std::move(F));
  }
  FcResult Result;
  if (FcPattern *Match = FcFontMatch(nullptr, P, &Result)) {
    if (FcPatternGetString(Match, FC_FAMILY, 0, &Name) == FcResultMatch) Out.Match = reinterpret_cast<const char *>(Name);
    FcPatternDestroy(Match);
  }
  FcPatternDestroy(P);
  return Out;
}

std::string LowerAscii(std::string S) {
  for (char &C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

bool IsGenericName(const std::string &F) {
  for (const char *G : {"sans-serif", "serif", "monospace", "sans", "mono", "cursive", "fantasy", "system-ui"})
    if (F == G) return true;
  return false;
}

// The family fontconfig matches for Family when that face is really the
// name's: the name itself, or a family the configuration puts in its place
// (a metric-compatible face). Empty when the match is only the face of the
// generic family the name falls back to, or when the configuration knows
// nothing of the name (the families it tries are those it tries for a name no
// configuration holds: its last resort only): the family list goes on to its
// next name then. Answers are kept: a document names the same families again
// and again.
class TFontconfigSubstitutes {
public:
  std::string operator()(const std::string &Family) {
    std::lock_guard<std::mutex> Lock(fLock);
    if (!fUnknownAsked) {
      fUnknown = AskFontconfig("pellam unknown family").Families;
      fUnknownAsked = true;
    }
    auto It = fKnown.find(Family);
    if (It != fKnown.end()) return It->second;
    TFontconfigAnswer A = AskFontconfig(Family);
    if (A.Families == fUnknown || !OwnFace(Family, A)) A.Match.clear();
    if (fKnown.size() < 4096) fKnown.emplace(Family, A.Match);
    return A.Match;
  }

private:
  // Whether the match is the name's own face. The configuration's families
  // for a name are its own substitutes, then the generic family it falls
  // back to, with that generic's faces inserted just before it: those faces
  // (the run before the first generic name that the generic gives too) are
  // the fallback, not the name's.
  bool OwnFace(const std::string &Family, const TFontconfigAnswer &A) {
    const std::string Match = LowerAscii(A.Match);
    if (Match == LowerAscii(Family)) return true;
    const std::vector<std::string> &L = A.Families;
    std::size_t Generic = 0;
    while (Generic < L.size() && !IsGenericName(L[Generic])) ++Generic;
    std::size_t Own = Generic;
    if (Generic < L.size()) {
      const std::vector<std::string> &Faces = GenericFaces(L[Generic]);
      while (Own > 0 && std::find(Faces.begin(), Faces.end(), L[Own - 1]) != Faces.end()) --Own;
    }
    return std::find(L.begin(), L.begin() + static_cast<std::ptrdiff_t>(Own), Match) != L.begin() + static_cast<std::ptrdiff_t>(Own);
  }
  // The families fontconfig's configuration gives a generic family.
  const std::vector<std::string> &GenericFaces(const std::string &Generic) {
    auto It = fGenerics.find(Generic);
    if (It == fGenerics.end()) It = fGenerics.emplace(Generic, AskFontconfig(Generic).All).first;
    return It->second;
  }

  std::mutex fLock;
  std::map<std::string, std::string> fKnown;
  std::map<std::string, std::vector<std::string>> fGenerics;
  std::vector<std::string> fUnknown;
  bool fUnknownAsked = false;
};

}  // namespace

TSystemFontFamilies FontconfigFamilies() {
  std::set<std::string> families;
  std::vector<std::pair<std::string, std::string>> generic;
  if (FcInit()) {
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet *set = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8 *family = nullptr;
        for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
          families.insert(reinterpret_cast<const char *>(family));
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    for (const char *name : {"serif", "sans-serif", "monospace", "cursive", "fantasy"}) {
      FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>(name));
      FcConfigSubstitute(nullptr, p, FcMatchPattern);
      FcDefaultSubstitute(p);
      FcResult result;
      if (FcPattern *match = FcFontMatch(nullptr, p, &result)) {
        FcChar8 *family = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
          generic.emplace_back(name, reinterpret_cast<const char *>(family));
        FcPatternDestroy(match);
      }
      FcPatternDestroy(p);
    }
  }
  TSystemFontFamilies Out;
  for (const std::string &f : families) Out.Names.push_back(Utf8ToUtf16(f));
  Out.Generic = std::move(generic);
  if (!families.empty()) {
    auto Substitutes = std::make_shared<TFontconfigSubstitutes>();
    Out.Substitute = [Substitutes](const std::string &Family) { return (*Substitutes)(Family); };
  }
  return Out;
}

TInstalledFonts SystemFontFamilies() {
  TSystemFontFamilies f = FontconfigFamilies();
  std::vector<std::string> names;
  for (const std::u16string &n : f.Names) names.push_back(Utf16ToUtf8(n));
  return TInstalledFonts(std::move(names), std::move(f.Generic));
}

}  // namespace render
