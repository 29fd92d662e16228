/*
 * Keeps a running list of signature checks in a window that does not block the program.
 * PgpLogAdd() makes the window when gLog is null, stamps the row and hands it to AddRow(). Closing
 * goes through done(), which saves the place and the top flag, clears gLog and schedules the
 * deletion, so a later row starts a fresh window. PgpCloseLog() takes the same path but frees the
 * window at once.
 */
#include "security/ui/pgp_log_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>

#include "config/workplace_settings.h"
#include "foundation/language_display.h"
#include "foundation/name_hashes.h"
#include "foundation/ui/qt_canvas.h"
#include "widgets/treeview/draw_helpers.h"
#include "platform/utf.h"
#include "security/openpgp/engine/pgp_engine_host.h"
#include "security/ui/pgp_window_bounds.h"

namespace {

// The one open window or null. Both done() and the destructor clear it, so it does not outlive the
// window it points to.
TPGPlogForm *gLog = nullptr;

// The position here is the image number that callers pass, so 3 picks CertFieldV1. Reordering the
// names would change the icons of existing calls.
const char *const kLogGlyphs[] = {"CertSmallNormal",  "CertSmallError",   "CertSmallWarning",  "CertFieldV1",
                                  "CertFieldV3NExt",  "CertFieldV3CExt",  "CertProp",          "CertHasPrivateKey",
                                  "CertWithPrivateKey", "CertUnknown"};

// Filled at first use and then kept. If the image list cannot be made the result stays empty, rows
// go without icons, and the next call tries again.
std::vector<QIcon> &LogIcons() {
  static std::vector<QIcon> icons;
  if (icons.empty()) {
    std::vector<std::uint32_t> ids;
    for (const char *g : kLogGlyphs) ids.push_back(Crc32OfAnsiCI(g));
    auto list = GM_CreateImageList(ids, u"WorkIcons");
    for (int i = 0; list && i < list->Count(); ++i) {
      TBitmap32 b;
      // A picture that fails still gets an empty icon, so the ones after it keep their numbers.
      icons.push_back(list->GetLegacyBitmap(i, b) ? QIcon(QPixmap::fromImage(Bitmap32ToQImage(b))) : QIcon());
    }
  }
  return icons;
}

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

}  // namespace

TPGPlogForm::TPGPlogForm(QWidget *Owner) : TBasicForm(Owner) {
  setWindowTitle(QStringLiteral("OpenPGP Signature Validation Log"));
  setWindowFlag(Qt::Window);
  setModal(false);
  resize(760, 220);
  auto *top = new QVBoxLayout(this);
  List = new QTreeWidget(this);
  List->setRootIsDecorated(false);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Signer"), QStringLiteral("Validity"),
                         QStringLiteral("Signed (UTC)")});
  List->header()->resizeSection(0, 150);
  List->header()->resizeSection(1, 215);
  List->header()->resizeSection(3, 190);
  top->addWidget(List);
  List->setContextMenuPolicy(Qt::ActionsContextMenu);
  miStayOnTop = new QAction(QStringLiteral("Stay on Top"), this);
  miStayOnTop->setCheckable(true);
  List->addAction(miStayOnTop);
  connect(miStayOnTop, &QAction::toggled, this, [this](bool On) { SetStayOnTop(On); });
  const TPgpWindowSettings &s = PgpWindowSettings();
  ApplyPgpWindowBounds(*this, s.Log);
  // Must come after miStayOnTop is made, because SetStayOnTop() reads and sets its check mark.
  SetStayOnTop(s.LogStayOnTop);
}

TPGPlogForm::~TPGPlogForm() {
  if (gLog == this) gLog = nullptr;
}

void TPGPlogForm::AddRow(const std::u16string &Time, int Image, const std::u16string &Signer,
                         const std::u16string &Validity, const std::u16string &Comment) {
  // Giving the list as parent appends the item and makes the list its owner.
  auto *item = new QTreeWidgetItem(List, {Q(Time), Q(Signer), Q(Validity), Q(Comment)});
  const std::vector<QIcon> &icons = LogIcons();
  // A number outside the loaded icons, such as -1, leaves the row without one.
  if (Image >= 0 && Image < static_cast<int>(icons.size())) item->setIcon(0, icons[static_cast<std::size_t>(Image)]);
  List->scrollToItem(item);
}

bool TPGPlogForm::StayOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void TPGPlogForm::SetStayOnTop(bool On) {
  if (StayOnTop() != On) {
    // Qt hides a window when its flags change, so a visible one is shown again; one not yet shown
    // stays hidden.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, On);
    if (shown) show();
  }
  // Setting the check mark fires toggled, which calls this method again. By then flag and mark
  // agree, so the second call changes nothing.
  if (miStayOnTop->isChecked() != On) miStayOnTop->setChecked(On);
}

void TPGPlogForm::StoreBounds() {
  // Closing can reach this from closeEvent() and again from done(); the first call wins.
  if (FStored) return;
  FStored = true;
  TPgpWindowSettings &s = PgpWindowSettings();
  // A maximized or minimized window keeps the bounds stored earlier.
  if (!isMaximized() && !isMinimized()) s.Log = PgpWindowBoundsOf(*this);
  s.LogStayOnTop = StayOnTop();
}

void TPGPlogForm::closeEvent(QCloseEvent *E) {
  StoreBounds();
  TBasicForm::closeEvent(E);
}

void TPGPlogForm::done(int R) {
  StoreBounds();
  TBasicForm::done(R);
  // Freed when closed; the next row makes a new window.
  if (gLog == this) gLog = nullptr;
  // The deletion waits for the event loop, since this may be running inside one of the window's
  // own event handlers.
  deleteLater();
}

TPGPlogForm *PgpLogWindow() { return gLog; }

void PgpLogAdd(int Image, const std::string &Signer, const std::string &Validity, const std::string &Comment) {
  if (!gLog) {
    gLog = TBasicForm::CreateForm<TPGPlogForm>(nullptr);
    // done() arranges the deletion itself, so Qt must not do it as well.
    gLog->setAttribute(Qt::WA_DeleteOnClose, false);
  }
  const std::int64_t now = PgpNow();
  const TDateTime dt = UnixToDateTime(static_cast<std::uint32_t>(now));
  const std::u16string time =
      FormatDateTimeSmart(dt, dt, 1, u"", false, false, u"", u" ", 1, true, u"HH:mm:ss", 0, false);
  gLog->AddRow(time, Image, Utf8ToUtf16(Signer), Utf8ToUtf16(Validity), Utf8ToUtf16(Comment));
  gLog->show();
}

void PgpCloseLog() {
  if (!gLog) return;
  // At the program's end the application has freed its windows already.
  if (!qApp) {
    gLog = nullptr;
    return;
  }
  // Not from the window's own events: freed at once.
  TPGPlogForm *log = gLog;
  // reject() leads to done(), which saves the settings and sets gLog to null; hence the local
  // copy. Deleting the window here also drops the deletion that done() had queued.
  log->reject();
  delete log;
}
