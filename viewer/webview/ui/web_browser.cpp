#include "viewer/webview/ui/web_browser.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QHostAddress>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/streams.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "msglist/pane/msglist_pane.h"
#include "platform/utf.h"
#include "viewer/parts/ui/part_view_controls.h"
#include "viewer/parts/view_controls.h"

namespace {

// ---- before the engine starts

// The internal schemes are known to the browser engine before it starts,
// that is before the first profile or page is made; so is the sandbox
// choice: the engine's sandbox cannot run as root, and the engine refuses to
// start as root with it on. The engine shares its drawing contexts with the
// application's, which the application object is told before it is made
// (the program does so itself when the module is there).
void PrepareEngine() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  for (const char *Name : {kInternalPageScheme, kContentIdScheme}) {
    QWebEngineUrlScheme S(Name);
    S.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(S);
  }
  if (geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  if (!QCoreApplication::instance()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// ---- the controls and their shared profile

std::vector<TWinWebBrowser *> &Controls() {
  static std::vector<TWinWebBrowser *> L;
  return L;
}
int gLastId = 0;
QWebEngineProfile *gProfile = nullptr;

// The address after "scheme:", with up to two leading "/" removed; empty
// when the address is too short to name anything.
QString RestOf(const QUrl &Url) {
  const QString Full = Url.toString();
  const int Colon = Full.indexOf(QLatin1Char(':'));
  if (Colon < 0) return {};
  QString Rest = Full.mid(Colon + 1);
  if (Rest.size() <= 2) return {};
  for (int i = 0; i < 2 && Rest.startsWith(QLatin1Char('/')); ++i) Rest.remove(0, 1);
  return QUrl::fromPercentEncoding(Rest.toUtf8());
}

// The serial number of an internal address. Qt spells the number after
// "lsp://" as an IPv4 address ("lsp://1" is "lsp://0.0.0.1"), which gives
// the number back.
int InternalSerialOf(const QUrl &Url, const QString &Rest) {
  bool Ok = false;
  const quint32 N = QHostAddress(Url.host()).toIPv4Address(&Ok);
  if (Ok && N <= 0x7FFFFFFF) return static_cast<int>(N);
  return InternalPageSerial(Rest.toStdU16String());
}

// The part with content id Cid among the parts of the messages the list
// panes show, the oldest pane first; nullptr when none has it.
TAttach *FindContentIdPart(const std::u16string &Cid) {
  for (TMsgListPane *P : TMsgListPane::AllFrames()) {
    IMsgViewFrame *V = P ? P->VFrame() : nullptr;
    TMsgContent *C = V ? V->Content() : nullptr;
    if (!C) continue;
    for (int i = 0; i < C->PartCount(); ++i)
      if (TAttach *A = C->GetPart(i); A && A->GetCID() == Cid) return A;
  }
  return nullptr;
}

// Answers the internal schemes from memory.
class TCidToStream : public QWebEngineUrlSchemeHandler {
public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob *Job) override {
    const QUrl Url = Job->requestUrl();
    const QString Scheme = Url.scheme().toLower();
    const QString Rest = RestOf(Url);
    if (Rest.isEmpty()) return Job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    if (Scheme == QLatin1String(kInternalPageScheme)) {
      TWinWebBrowser *B = TWinWebBrowser::FindControl(InternalSerialOf(Url, Rest));
      if (!B) return Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      const std::string Page = InternalPageAnswer(B->LastLoad(), B->LoadState, B->UserCharSetStr, B->DefCharSetStr);
      return Reply(Job, "text/html", QByteArray(Page.data(), static_cast<qsizetype>(Page.size())));
    }
    if (Scheme == QLatin1String(kContentIdScheme)) {
      TAttach *A = FindContentIdPart(Rest.toStdU16String());
      std::unique_ptr<TMemoryStream> S = A ? A->GetMemStream() : nullptr;
      if (!S) return Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      const std::string Data = S->DataString();
      return Reply(Job, "application/octet-stream", QByteArray(Data.data(), static_cast<qsizetype>(Data.size())));
    }
    Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }

private:
  static void Reply(QWebEngineUrlRequestJob *Job, const char *Mime, const QByteArray &Data) {
    auto *B = new QBuffer(Job);
    B->setData(Data);
    Job->reply(QByteArray(Mime), B);
  }
};

QWebEngineProfile *Profile() {
  if (gProfile) return gProfile;
  // Off the record: nothing of what the view shows is kept on disk.
  gProfile = new QWebEngineProfile();
  gProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  gProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  gProfile->setSpellCheckEnabled(false);
  QWebEngineSettings *S = gProfile->settings();
  S->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  S->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  S->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  S->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  S->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  S->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  auto *H = new TCidToStream(gProfile);
  gProfile->installUrlSchemeHandler(kInternalPageScheme, H);
  gProfile->installUrlSchemeHandler(kContentIdScheme, H);
  return gProfile;
}

// Refuses every request the control may not make.
class TRequestGuard : public QWebEngineUrlRequestInterceptor {
public:
  TRequestGuard(TWinWebBrowser &B, QObject *Parent) : QWebEngineUrlRequestInterceptor(Parent), fB(B) {}
  void interceptRequest(QWebEngineUrlRequestInfo &Info) override {
    if (!fB.AllowRequest(Info.requestUrl(), Info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeFontResource))
      Info.block(true);
  }

private:
  TWinWebBrowser &fB;
};

class TWebBrowserPage : public QWebEnginePage {
public:
  TWebBrowserPage(TWinWebBrowser &B) : QWebEnginePage(Profile(), &B), fB(B) {}

protected:
  bool acceptNavigationRequest(const QUrl &Url, NavigationType Type, bool MainFrame) override {
    return fB.AcceptNavigation(Url, Type, MainFrame);
  }
  QWebEnginePage *createWindow(WebWindowType) override {
    fB.NewWindowRequested();
    return nullptr;
  }

private:
  TWinWebBrowser &fB;
};

bool StartsWith(const QString &S, const char *Prefix, Qt::CaseSensitivity Case = Qt::CaseSensitive) {
  return S.startsWith(QLatin1String(Prefix), Case);
}

bool IsCtrlN(QKeyEvent *K) {
  return K->key() == Qt::Key_N && (K->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                                     Qt::MetaModifier)) == Qt::ControlModifier;
}

}  // namespace

TWinWebBrowser::TWinWebBrowser(QWidget *Parent) : QWebEngineView(Parent) {
  auto *P = new TWebBrowserPage(*this);
  P->setUrlRequestInterceptor(new TRequestGuard(*this, P));
  setPage(P);
  fMyId = ++gLastId;
  Controls().push_back(this);
  QObject::connect(P, &QWebEnginePage::linkHovered, this, [this](const QString &Url) {
    fHotSpotUrl = Url.toStdU16String();
    if (OnHotSpotCovered) OnHotSpotCovered(fHotSpotUrl);
  });
  QObject::connect(P, &QWebEnginePage::loadFinished, this, [this](bool) {
    LoadState = false;
    fLastScrollTop = -1;
    if (OnDocumentComplete) OnDocumentComplete();
  });
  // The selected HTML is read with each change of the selection: the
  // engine answers such questions only later. The script runs in the
  // program's own world, apart from the page (whose scripts stay off).
  QObject::connect(P, &QWebEnginePage::selectionChanged, this, [this] {
    fSelectedHtml.clear();
    if (!page()->hasSelection()) return;
    QPointer<TWinWebBrowser> Self(this);
    page()->runJavaScript(
        QStringLiteral("(function(){var s=window.getSelection();if(!s||!s.rangeCount)return '';"
                       "var d=document.createElement('div');d.appendChild(s.getRangeAt(0).cloneContents());"
                       "return d.innerHTML;})()"),
        QWebEngineScript::ApplicationWorld, [Self](const QVariant &V) {
          if (Self) Self->fSelectedHtml = V.toString().toStdString();
        });
  });
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

TWinWebBrowser::~TWinWebBrowser() {
  // The page goes before the profile it was made on.
  delete page();
  Controls().erase(std::remove(Controls().begin(), Controls().end(), this), Controls().end());
  if (Controls().empty() && gProfile) {
    delete gProfile;
    gProfile = nullptr;
  }
}

TWinWebBrowser *TWinWebBrowser::FindControl(int Id) {
  for (TWinWebBrowser *B : Controls())
    if (B->fMyId == Id) return B;
  return nullptr;
}

void TWinWebBrowser::LoadFromStream(TStream &Stream) {
  fLastScrollTop = -1;
  LoadState = true;
  const std::int64_t Size = Stream.GetSize() - Stream.GetPosition();
  fLastLoad.assign(static_cast<std::size_t>(std::max<std::int64_t>(Size, 0)), '\0');
  if (Size > 0) Stream.Read(fLastLoad.data(), Size);
  fSelectedHtml.clear();
  setUrl(QUrl(QStringLiteral("%1://%2").arg(QLatin1String(kInternalPageScheme)).arg(fMyId)));
}

void TWinWebBrowser::Navigate(const std::u16string &URL) {
  fSelectedHtml.clear();
  setUrl(QUrl(QString::fromStdU16String(URL)));
}

std::string TWinWebBrowser::GetSelectedTxt() { return page()->selectedText().toStdString(); }

std::string TWinWebBrowser::GetSelectedHtml() { return page()->hasSelection() ? fSelectedHtml : std::string(); }

bool TWinWebBrowser::ScrollContent() {
  const int Top = static_cast<int>(page()->scrollPosition().y());
  const int Height = static_cast<int>(page()->contentsSize().height());
  if (Top + height() >= Height) return false;
  if (fLastScrollTop > 0 && fLastScrollTop == Top) return false;
  fLastScrollTop = Top;
  page()->runJavaScript(QStringLiteral("window.scrollBy(0, window.innerHeight);"), QWebEngineScript::ApplicationWorld);
  return true;
}

void TWinWebBrowser::SetHint(const std::u16string &Hint) { setToolTip(QString::fromStdU16String(Hint)); }

void TWinWebBrowser::SetPopup(TViewPopup *Popup) { fPopup = dynamic_cast<TQtViewPopup *>(Popup); }

void TWinWebBrowser::PostKeyToWindow(int Key, std::uint16_t Shift) {
  Qt::KeyboardModifiers M;
  if (Shift & kShiftKey) M |= Qt::ShiftModifier;
  if (Shift & kAltKey) M |= Qt::AltModifier;
  if (Shift & kCtrlKey) M |= Qt::ControlModifier;
  const QKeySequence Seq(QKeyCombination(M, static_cast<Qt::Key>(Key)));
  QPointer<QWidget> Window(window());
  QTimer::singleShot(0, this, [Window, Seq] {
    if (!Window) return;
    // The window's own command of that key: an action, else a shortcut.
    QList<QAction *> Actions = Window->actions();
    Actions += Window->findChildren<QAction *>();
    for (QAction *A : Actions)
      if (A->isEnabled() && A->shortcuts().contains(Seq)) {
        A->trigger();
        return;
      }
    for (QShortcut *S : Window->findChildren<QShortcut *>())
      if (S->isEnabled() && S->keys().contains(Seq)) {
        emit S->activated();
        return;
      }
  });
}

bool TWinWebBrowser::AllowRequest(const QUrl &Url, bool FontResource) const {
  const QString Scheme = Url.scheme().toLower();
  if (Scheme == QLatin1String(kInternalPageScheme) || Scheme == QLatin1String(kContentIdScheme)) return true;
  // Inline data and the empty page never leave the process.
  if (Scheme == QLatin1String("data") || Scheme == QLatin1String("about")) return true;
  if (OnlyLocalBrowsingIsAllowed || FontResource) return false;
  return Scheme == QLatin1String("http") || Scheme == QLatin1String("https");
}

bool TWinWebBrowser::AcceptNavigation(const QUrl &Url, QWebEnginePage::NavigationType Type, bool) {
  if (!OnlyLocalBrowsingIsAllowed) return true;
  const QString U = Url.toString();
  if (StartsWith(U, kInternalPageScheme)) return true;
  if (Type == QWebEnginePage::NavigationTypeLinkClicked && OnHotSpotClick) PostClick(U.toStdU16String());
  // A click on any other address is the frame's to open.
  return StartsWith(U, "about:blank");
}

void TWinWebBrowser::NewWindowRequested() {
  if (OnHotSpotClick && !fHotSpotUrl.empty()) PostClick(fHotSpotUrl);
}

void TWinWebBrowser::PostClick(const std::u16string &URL) {
  QTimer::singleShot(0, this, [this, URL] {
    bool Handled = false;
    if (OnHotSpotClick) OnHotSpotClick(URL, Handled);
  });
}

void TWinWebBrowser::contextMenuEvent(QContextMenuEvent *Event) {
  // The frame's view menu, never the browser's own (its entries navigate).
  if (fPopup && fPopup->Menu()) fPopup->Menu()->popup(Event->globalPos());
  Event->accept();
}

bool TWinWebBrowser::event(QEvent *Event) {
  // The engine's render widget takes the keys: Ctrl+N is caught there.
  if (Event->type() == QEvent::ChildAdded || Event->type() == QEvent::ChildPolished)
    if (auto *C = static_cast<QChildEvent *>(Event)->child(); C && C->isWidgetType()) {
      C->removeEventFilter(this);
      C->installEventFilter(this);
    }
  return QWebEngineView::event(Event);
}

bool TWinWebBrowser::eventFilter(QObject *Watched, QEvent *Event) {
  if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
    auto *K = static_cast<QKeyEvent *>(Event);
    if (IsCtrlN(K)) {
      // Taken from the shortcut map here, so that the window's command runs
      // once, through OnCtrlN, and the browser never sees the key.
      K->accept();
      if (Event->type() == QEvent::KeyPress && OnCtrlN) OnCtrlN();
      return true;
    }
  }
  return QWebEngineView::eventFilter(Watched, Event);
}

void InitWinHTML() {
  PrepareEngine();
  WebBrowserServices().MakeBrowser = [](TViewParent *Parent) -> std::unique_ptr<TWebBrowserControl> {
    auto *W = dynamic_cast<QWidget *>(Parent);
    if (!W) return nullptr;
    auto B = std::make_unique<TWinWebBrowser>(W);
    B->hide();
    if (W->layout()) W->layout()->addWidget(B.get());
    return B;
  };
}

void DoneWinHTML() {
  WebBrowserServices().MakeBrowser = nullptr;
  // Controls still alive keep the profile; the last one frees it.
  if (Controls().empty() && gProfile) {
    delete gProfile;
    gProfile = nullptr;
  }
}

// The module's entry points, which the program looks up when it loads it.
extern "C" {
__attribute__((visibility("default"))) void PellamWebViewInit() { InitWinHTML(); }
__attribute__((visibility("default"))) void PellamWebViewDone() { DoneWinHTML(); }
}
