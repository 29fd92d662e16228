/*
 * Shows the raw source of one message in a read-only editor and lets the user save, print, search
 * and copy it or open the link at the caret. LoadFileW turns the file into lines for the editor;
 * from then on the commands work from the editor's lines or selection, so the file may be gone.
 * The actions go through Run, which turns exceptions into the error box. The file dialog,
 * printing, link opening and error box are function objects that all windows share and that can be
 * replaced. The placement is read from the shared settings in the constructor and written back in
 * closeEvent.
 */
#include "viewer/ui/msg_src_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/links.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/shell_exec.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "render/view/viewer_print.h"
#include "texteditor/text_caret.h"
#include "texteditor/ui/dizezad_widget.h"
#include "viewer/print/msg_printer.h"
#include "viewer/print/print_settings.h"
#include "viewer/source/msg_source_html.h"
#include "viewer/source/src_view_lines.h"
#include "viewer/source/src_view_strings.h"
#include "search/ui/search_frame.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

constexpr int kMsgSaveMessages = 6;
constexpr int kMsgAllFilesFilter = 633;
constexpr int kMsgCouldNotSave = 104;
// The main window's request that opens the preferences, at the source-viewer page.
constexpr std::uint32_t kReqPreferences = 0x18;
constexpr std::intptr_t kPageSourceViewer = 6;

}  // namespace

// Returns the function object by reference, so assigning to the result replaces it for all
// windows. FileName is the suggested name going in and the chosen one coming out; false means
// cancelled and leaves it as it was.
std::function<bool(QWidget *, std::u16string &)> &TMsgSrcView::SaveDialog() {
  static std::function<bool(QWidget *, std::u16string &)> F = [](QWidget *Owner, std::u16string &FileName) {
    // Only the label before the first bar of the message is used, and the pattern is added here: a
    // text like "All files|*.*" would give "All files (*)".
    QString Filter = Q(GetLngString(kMsgAllFilesFilter)).section(QLatin1Char('|'), 0, 0) + QStringLiteral(" (*)");
    QString Name = QFileDialog::getSaveFileName(Owner, Q(GetLngString(kMsgSaveMessages)), Q(FileName), Filter);
    if (Name.isEmpty()) return false;
    FileName = Name.toStdU16String();
    return true;
  };
  return F;
}

std::function<void(QWidget *, TMailFolder *, const std::string &)> &TMsgSrcView::PrintHtml() {
  static std::function<void(QWidget *, TMailFolder *, const std::string &)> F = [](QWidget *, TMailFolder *Folder,
                                                                                 const std::string &Html) {
    // The program's own print viewer lays the document out for the current
    // printer, with the margins of the folder's print settings (or the
    // default ones), and prints the pages the print dialog chose.
    viewer::TPrintHost *H = viewer::PrintHost();
    // Without a print host there is no printer to lay out for, so nothing is printed and no error
    // is shown.
    if (!H) return;
    render::TPrintViewer V(H->LayoutWindow(), H->Printer());
    TMsgPrintControl &C = Folder ? PrintControl(Folder) : GlobalPrintControl();
    V.InstantLoad = true;
    // The settings hold inches and the viewer is given centimetres: a margin of 0.5 becomes 1.27.
    V.PrintML = viewer::MLeft(C) * 2.54;
    V.PrintMR = viewer::MRight(C) * 2.54;
    V.PrintMT = viewer::MTop(C) * 2.54;
    V.PrintMB = viewer::MBottom(C) * 2.54;
    // The margins and the width are in place before the document is loaded, so that the page count
    // asked for below belongs to the layout that gets printed.
    V.CalckWidthForPrn();
    V.LoadFromStream(std::make_unique<TMemoryStream>(Html));
    viewer::TPrintDialogData D;
    D.MinPage = 1;
    // At least one page is offered; with a count of 0 the range would end before MinPage.
    D.MaxPage = std::max(1, V.NumPrinterPages());
    D.FromPage = 1;
    D.ToPage = D.MaxPage;
    D.Copies = 1;
    // The dialog works on D itself, and the page range the user chose is read back from it.
    if (!H->ExecutePrintDialog(D)) return;
    V.Print(D.FromPage, D.ToPage, false);
  };
  return F;
}

std::function<void(TMailFolder *, const std::u16string &)> &TMsgSrcView::OpenLink() {
  static std::function<void(TMailFolder *, const std::u16string &)> F = [](TMailFolder *Folder,
                                                                          const std::u16string &URL) {
    // The account's link handling first (mail addresses open an editor,
    // message identifiers the message); without an account only web links
    // go to the desktop's opener.
    if (Folder && Folder->User) {
      Folder->User->OpenURL(URL);
      return;
    }
    std::u16string Url;
    MakeUrlFromText(URL, Url);
    // Checked after MakeUrlFromText has had its turn at the text. Anything that still has another
    // scheme is dropped here without a message.
    if (Url.starts_with(u"http://") || Url.starts_with(u"https://") || Url.starts_with(u"ftp://"))
      ShellOpenW(0, Url);
  };
  return F;
}

std::function<void(QWidget *, const std::u16string &)> &TMsgSrcView::ShowError() {
  static std::function<void(QWidget *, const std::u16string &)> F = [](QWidget *, const std::u16string &Text) {
    ErrorBox(Text);
  };
  return F;
}

// The order matters: the stored settings come first because the Remember action and the placement
// read them, the editor comes before the search bar that works on it, and the actions exist before
// the handlers that enable or hide them.
TMsgSrcView::TMsgSrcView(QWidget *Parent) : QWidget(Parent) {
  // The font and colours the preferences set, and the last placement.
  TakeStoredSrcViewSettings();
  // A window made with new is freed by closing it. One that lives on the stack must switch this
  // off before it is closed.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Message Source"));
  auto *Box = new QVBoxLayout(this);
  Box->setContentsMargins(0, 0, 0, 0);
  Box->setSpacing(0);
  fMenuBar = new QMenuBar(this);
  Box->setMenuBar(fMenuBar);
  eMsg = new TDizezAdWidget(this);
  eMsg->Editor().SetReadOnly(true);
  Box->addWidget(eMsg, 1);
  frmSearch = new TSearchFrame(this);
  frmSearch->Setup(eMsg->Editor(), eMsg);
  Box->addWidget(frmSearch);
  auto *Bar = new QStatusBar(this);
  fStatus = new QLabel(Bar);
  Bar->addWidget(fStatus, 1);
  Box->addWidget(Bar);

  // Makes an action owned by the window and adds it to the window itself, so its keys work
  // wherever the focus is inside it and do not depend on a menu. Cmd is captured by value because
  // this local helper is gone by the time the action fires.
  auto Act = [this](const QString &Text, const QList<QKeySequence> &Keys, std::function<void()> Cmd) {
    auto *A = new QAction(Text, this);
    A->setShortcuts(Keys);
    A->setShortcutContext(Qt::WindowShortcut);
    connect(A, &QAction::triggered, this, [this, Cmd] { Run(Cmd); });
    addAction(A);
    return A;
  };
  QAction *aSave = Act(QStringLiteral("&Save..."), {QKeySequence(Qt::CTRL | Qt::Key_S)}, [this] { CmdSave(); });
  QAction *aPrint = Act(QStringLiteral("&Print..."), {QKeySequence(Qt::CTRL | Qt::Key_P)}, [this] { CmdPrint(); });
  QAction *aClose = Act(QStringLiteral("&Close"), {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F9)},
                        [this] { close(); });
  aCopy = Act(QStringLiteral("&Copy"), {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)},
              [this] { CmdCopy(); });
  QAction *aSelectAll =
      Act(QStringLiteral("Select &All"), {QKeySequence(Qt::CTRL | Qt::Key_A)}, [this] { CmdSelectAll(); });
  // The action has already toggled when this runs, so isChecked gives the new state. It goes into
  // the settings in memory; closeEvent stores it.
  aRemember = Act(QStringLiteral("&Remember Position"), {}, [this] {
    SrcViewSettings().RememberPos = aRemember->isChecked();
  });
  aRemember->setCheckable(true);
  aRemember->setChecked(SrcViewSettings().RememberPos);
  QAction *aSearch = Act(QStringLiteral("&Find..."), {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::Key_F7)},
                         [this] { CmdSearch(); });
  QAction *aSearchAgain = Act(QStringLiteral("Find &Next"), {QKeySequence(Qt::Key_F3), QKeySequence(Qt::SHIFT | Qt::Key_F7)},
                              [this] { CmdSearchAgain(false); });
  QAction *aReverseSearch = Act(QStringLiteral("Find &Previous"), {QKeySequence(Qt::ALT | Qt::Key_F7)},
                                [this] { CmdSearchAgain(true); });
  QAction *aPrefs = Act(QStringLiteral("&Preferences..."), {}, [this] { CmdPrefs(); });
  aURLOpen = Act(QStringLiteral("&Open Link"), {}, [this] { CmdMessageURLOpen(); });
  aURLCopy = Act(QStringLiteral("Copy &Link"), {}, [this] { CmdMessageURLCopy(); });

  QMenu *File = fMenuBar->addMenu(QStringLiteral("&File"));
  File->addAction(aSave);
  File->addAction(aPrint);
  File->addSeparator();
  File->addAction(aClose);
  QMenu *Edit = fMenuBar->addMenu(QStringLiteral("&Edit"));
  Edit->addAction(aCopy);
  Edit->addSeparator();
  Edit->addAction(aSearch);
  Edit->addAction(aSearchAgain);
  Edit->addAction(aReverseSearch);
  Edit->addSeparator();
  Edit->addAction(aSelectAll);
  QMenu *View = fMenuBar->addMenu(QStringLiteral("&View"));
  View->addAction(aRemember);
  View->addAction(aPrefs);
  ViewPopup = new QMenu(this);
  ViewPopup->addAction(aURLOpen);
  ViewPopup->addAction(aURLCopy);
  ViewPopup->addAction(aCopy);
  ViewPopup->addSeparator();
  ViewPopup->addAction(aSearch);
  ViewPopup->addAction(aSearchAgain);
  ViewPopup->addAction(aReverseSearch);
  ViewPopup->addSeparator();
  ViewPopup->addAction(aSelectAll);

  // Copy follows the selection at once. The delayed link check has the window as its context
  // object, so it is dropped if the window is destroyed within the 200 ms.
  eMsg->Editor().OnSelectionChange = [this] {
    aCopy->setEnabled(!eMsg->Editor().SelText().empty());
    // The selection may hold a link; worked out again shortly after it settles.
    QTimer::singleShot(200, this, [this] { CheckCurrentLink(true); });
  };
  // Goes through Run like the actions, so an exception from opening the link ends in the error box
  // and does not escape into Qt's event handling.
  eMsg->Editor().OnLinkClick = [this](const std::u16string &URL) {
    Run([this, URL] { OpenLink()(Folder, URL); });
  };
  fLinkTimer = new QTimer(this);
  // Polls the caret ten times a second while the window is shown; showEvent starts the timer and
  // hideEvent stops it.
  fLinkTimer->setInterval(100);
  connect(fLinkTimer, &QTimer::timeout, this, [this] { CheckCurrentLink(false); });
  aCopy->setEnabled(false);
  // fLastURL is still empty here, so both link commands start hidden and disabled.
  SetLinkCommands();

  // Placement: the last size, and the remembered position only when asked
  // for, kept on the screen.
  const TSrcViewSettings &S = SrcViewSettings();
  // Width and height fall back separately: a stored width of 500 without a usable height gives 500
  // by 380.
  resize(SrcViewValueSet(S.Width) && S.Width > 0 ? S.Width : 560, SrcViewValueSet(S.Height) && S.Height > 0 ? S.Height : 380);
  if (S.RememberPos && SrcViewValueSet(S.Top) && SrcViewValueSet(S.Left)) {
    // The screen under the middle of the wanted rectangle counts. If there is none, say because a
    // monitor was unplugged, the primary screen is used and the limits below bring the window onto
    // it.
    QRect Want(S.Left, S.Top, width(), height());
    if (QScreen *Sc = QGuiApplication::screenAt(Want.center()) ? QGuiApplication::screenAt(Want.center())
                                                               : QGuiApplication::primaryScreen()) {
      QRect Area = Sc->availableGeometry();
      // The min keeps the right edge on the screen, and the max is applied last so that a window
      // wider than the screen still shows its left edge. QRect::right() is left + width - 1, hence
      // the + 1: on an area from 0 to 1919 a window 560 wide starts at 1360 at most.
      Want.moveLeft(std::max(Area.left(), std::min(Want.left(), Area.right() - Want.width() + 1)));
      Want.moveTop(std::max(Area.top(), std::min(Want.top(), Area.bottom() - Want.height() + 1)));
    }
    move(Want.topLeft());
  }
}

// The members are destroyed before the QWidget base deletes the child widgets, so an editor left
// to Qt would outlive fStyleProvider while still pointing to it. That is why it is detached and
// deleted by hand here.
TMsgSrcView::~TMsgSrcView() {
  // The editor takes the shared provider back before the window's own goes.
  if (fStyleProvider) eMsg->Editor().Driver().SetStyleProvider(&SharedEditStyleProvider());
  delete eMsg;
  eMsg = nullptr;
}

// EAbort ends a command silently and the other exceptions caught here are shown. Its handler has
// to stay first, or a handler for a base class would report it.
void TMsgSrcView::Run(const std::function<void()> &Cmd) {
  try {
    Cmd();
  } catch (const EAbort &) {
  } catch (const Exception &E) {
    ShowError()(this, E.Message());
  } catch (const std::exception &E) {
    // what() is 8-bit text and must be decoded, while the program's own exceptions are passed on
    // as they are.
    ShowError()(this, DecodeUtf8OrAnsi(E.what()));
  }
}

void TMsgSrcView::LoadFileW(TMailFolder *F, const std::u16string &FileName, bool ADelFile, bool Wrap) {
  Folder = F;
  DelFile = ADelFile;
  // The texts found are kept in the history of the message's account.
  frmSearch->SetUser(F ? F->User : nullptr);
  eMsg->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(eMsg, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { ViewPopup->popup(eMsg->mapToGlobal(P)); });
  try {
    // Reading comes first: if it throws, the editor, the style provider and FNameW are untouched
    // and the file is not deleted.
    std::vector<TSrcViewLine> Lines = LoadSrcViewFile(FileName, fMsgSize, Wrap);
    auto Store = std::make_unique<TSrcViewStrings>();
    Store->AssignLines(Lines);
    fStyleProvider = std::make_unique<TSrcViewStyleProvider>(SrcViewSettings());
    // The driver takes over the lines but is only lent the style provider, which the window owns
    // and must keep alive as long as the driver uses it.
    eMsg->Editor().Driver().SetLines(std::move(Store));
    eMsg->Editor().Driver().SetStyleProvider(fStyleProvider.get());
    eMsg->Editor().SetReadOnly(true);
    eMsg->Editor().ResetCaret();
    FNameW = FileName;
    // Deleted last, once the lines are in the editor; nothing in this window reads the file again.
    if (DelFile) DeleteTempFile(FileName);
  } catch (const std::exception &) {
    ShowError()(this, FormatW(u"Could not load message source from file %s", {FileName}));
  }
  // Large enough for any 64-bit size: at most 20 characters for the number, 6 for the unit and the
  // closing zero.
  char B[48];
  std::snprintf(B, sizeof B, "%lld bytes", static_cast<long long>(fMsgSize));
  fStatus->setText(QString::fromLatin1(B));
}

// The entry point of ISrcViewWindow, differing only in case from QWidget::show, which it calls.
// When maximized, the size set by the constructor remains the one to restore to.
void TMsgSrcView::Show() {
  if (SrcViewSettings().Zoomed)
    showMaximized();
  else
    show();
  raise();
  activateWindow();
}

void TMsgSrcView::showEvent(QShowEvent *Event) {
  QWidget::showEvent(Event);
  fLinkTimer->start();
}

void TMsgSrcView::hideEvent(QHideEvent *Event) {
  fLinkTimer->stop();
  QWidget::hideEvent(Event);
}

void TMsgSrcView::closeEvent(QCloseEvent *Event) {
  TSrcViewSettings &S = SrcViewSettings();
  // A maximized window stores the size it would return to, with Zoomed noted apart. A 560 by 380
  // window closed while maximized is kept as 560 by 380 and opens maximized next time.
  QRect R = isMaximized() ? normalGeometry() : geometry();
  if (R.isValid()) {
    S.Width = R.width();
    S.Height = R.height();
  }
  S.Zoomed = isMaximized();
  // Without RememberPos the older Left and Top stay as they are.
  if (S.RememberPos) {
    S.Left = R.left();
    S.Top = R.top();
  }
  StoreSrcViewSettings();
  QWidget::closeEvent(Event);
}

// The link under the caret wins; failing that, the first one in the selection is taken. Force is
// needed after a selection change, because the 100 ms poll may already have recorded the new caret
// place, and the unforced check would then return early.
void TMsgSrcView::CheckCurrentLink(bool Force) {
  TMETextCaret &C = eMsg->Editor().Caret();
  int Line = C.LineIndex(), Char = C.CharPos();
  if (!Force && Line == fLastCheckLine && Char == fLastCheckChar) return;
  fLastCheckLine = Line;
  fLastCheckChar = Char;
  std::u16string URL = eMsg->Editor().GetCurrentURL(false);
  if (URL.empty()) {
    std::u16string Sel = eMsg->Editor().SelText();
    if (!Sel.empty()) ExtractFirstLinkW(Sel, URL);
  }
  fLastURL = URL;
  SetLinkCommands();
}

void TMsgSrcView::SetLinkCommands() {
  bool Has = !fLastURL.empty();
  aURLOpen->setVisible(Has);
  aURLOpen->setEnabled(Has);
  aURLCopy->setVisible(Has);
  aURLCopy->setEnabled(Has);
}

// CR LF goes between the lines and not after the last: "a" and "b" give "a\r\nb", and an editor
// without lines gives an empty string.
std::string TMsgSrcView::SourceText() {
  TTextProcessorBase &D = eMsg->Editor().Driver();
  std::string Out;
  int N = D.Lines().Count();
  for (int I = 0; I < N; ++I) {
    if (I) Out += "\r\n";
    Out += UnicodeToCodePage(D.Lines().Get(I), CP_ACP);
  }
  return Out;
}

bool TMsgSrcView::SaveToFile(const std::u16string &FileName) {
  // Adds the line end that SourceText leaves off, so the last line is closed too. Binary mode
  // below keeps the CR LF pairs as they are on every platform.
  std::string Text = SourceText() + "\r\n";
  std::string Path = Utf16ToUtf8(FileName);
  FILE *F = std::fopen(Path.c_str(), "wb");
  if (!F) return false;
  bool Ok = std::fwrite(Text.data(), 1, Text.size(), F) == Text.size();
  // Buffered data may fail to reach the disk only at closing, so that result counts as well.
  // fclose stands first so that it runs even after a short write.
  Ok = std::fclose(F) == 0 && Ok;
  return Ok;
}

void TMsgSrcView::CmdSave() {
  std::u16string Name;
  // Name starts empty, so the dialog suggests none; a cancelled dialog ends the command without a
  // message.
  if (!SaveDialog()(this, Name)) return;
  if (!SaveToFile(Name)) ShowError()(this, FormatW(GetLngString(kMsgCouldNotSave), {Name}));
}

void TMsgSrcView::CmdPrint() {
  // Prints what the editor holds, read back as a stream, and colours it anew as HTML.
  TMemoryStream S(SourceText());
  std::string Html;
  if (!WriteMsgSourceHtml(S, SrcViewSettings(), Html)) return;
  PrintHtml()(this, Folder, Html);
}

void TMsgSrcView::CmdSearch() {
  // A selection within one line is what the user wants to find.
  std::u16string Sel = eMsg->Editor().SelText();
  // A selection over several lines is ignored, and the search box keeps the text it had.
  if (Sel.find_first_of(u"\r\n") != std::u16string::npos) Sel.clear();
  if (!Sel.empty()) frmSearch->eSearchComboBox->setEditText(QString::fromStdU16String(Sel));
  frmSearch->SetSearchVisibleEx(true, true);
}

// True when a hit was found. With the bar hidden or its text empty this only opens the bar, even
// if CmdSearch has just filled the box from the selection; the next call does the stepping.
bool TMsgSrcView::CmdSearchAgain(bool Backwards) {
  if (frmSearch->isHidden() || frmSearch->Text().empty()) {
    CmdSearch();
    return false;
  }
  return frmSearch->SearchNextCombo(Backwards ? sfdBackward : sfdForward);
}

void TMsgSrcView::CmdPrefs() { MsgListWindowHooks().PostMainWindowRequest(kReqPreferences, kPageSourceViewer, u""); }

void TMsgSrcView::CmdCopy() { eMsg->Editor().CopyToClipboard(); }
void TMsgSrcView::CmdSelectAll() { eMsg->Editor().SelectAll(); }

void TMsgSrcView::CmdMessageURLCopy() {
  if (!fLastURL.empty()) QApplication::clipboard()->setText(Q(fLastURL));
}

void TMsgSrcView::CmdMessageURLOpen() {
  if (!fLastURL.empty()) OpenLink()(Folder, fLastURL);
}

void InstallMsgSrcView() {
  // The window has no parent and deletes itself on closing, so whoever calls the hook must not
  // delete it.
  SrcViewHooks().CreateSrcView = [] { return static_cast<ISrcViewWindow *>(new TMsgSrcView(nullptr)); };
}

namespace {

// The windows exist wherever this library is linked: the view-source action opens one.
struct TSrcViewWiring {
  TSrcViewWiring() { InstallMsgSrcView(); }
};
// Fills the hook during static initialisation. No widget is made then: the lambda runs only when a
// window is asked for.
TSrcViewWiring gSrcViewWiring;

}  // namespace
