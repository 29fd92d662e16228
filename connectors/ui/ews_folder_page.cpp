/*
 * Gives the EWS folder handler access to the folder properties dialog through control names
 * instead of widget pointers, converting between UTF-16 strings and Qt's. For captions and
 * visibility a name is tried first as a tab name and then as a control; the other accessors go
 * straight to Control. The dialog drives the handler through this page, and the handler calls back
 * into the same page to read and fill the controls. A name that resolves to nothing reads as an
 * empty value, and setting it does nothing.
 */
#include "connectors/ui/ews_folder_page.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

#include <utility>

#include "foundation/message_boxes.h"

namespace {

// The pages by the names of their tabs.
TFolderEditPage PageOf(const std::string &Name) {
  static const std::map<std::string, TFolderEditPage> pages = {
      {"tsGeneral", fepGeneral},       {"tsPOP", fepAdditional},      {"tsIMAP", fepImap},
      {"tsImapDownload", fepImapDownload}, {"tsFilter", fepFilter},   {"tsTemplates", fepTemplates},
      {"tsTemplate", fepNewMessage},   {"tsReply", fepReply},         {"tsForward", fepForward},
      {"tsConfirm", fepConfirmation},  {"tsQReply", fepQuickReply},   {"tsSound", fepSound},
      {"tsIdentity", fepIdentity},     {"tsDelete", fepDeletion},     {"tsDeletion", fepDeletion},
      {"tsMemo", fepMemo},
  };
  const auto it = pages.find(Name);
  // fepPageCount stands for "no page of that name"; callers then treat the name as a control.
  return it == pages.end() ? fepPageCount : it->second;
}

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string W(const QString &S) { return S.toStdU16String(); }

// The variable exists for its initialiser, which fills the hook while the program's static objects
// are set up.
[[maybe_unused]] const bool gInstalled = [] {
  InstallEwsFolderEditorPage();
  return true;
}();

}  // namespace

// fHandler is constructed before fCleared and fTakenPlaces, so its constructor must not call back
// into this page. The connection's context is the dialog, which can outlive the page.
TEwsFolderEditorPage::TEwsFolderEditorPage(TFolderEditor &ADlg) : fDlg(ADlg), fHandler(ADlg.Folder(), *this) {
  // The download mode shows the folder's own preferences or what it inherits.
  if (fDlg.cobDownloadMode)
    fModeChanged = QObject::connect(fDlg.cobDownloadMode, qOverload<int>(&QComboBox::currentIndexChanged), &fDlg,
                                    [this] { fHandler.DownloadModeChanged(); });
}

// Without this a later mode change would call into a destroyed handler. If the dialog has no mode
// box the connection is empty and disconnecting it does nothing.
TEwsFolderEditorPage::~TEwsFolderEditorPage() { QObject::disconnect(fModeChanged); }

// Clears the mark of an earlier OK, because DoneOnServer reports Renamed and the dialog may stay
// open and be accepted again. fCleared is not reset.
bool TEwsFolderEditorPage::ValidateRest() {
  Renamed = false;
  return fHandler.ValidateRest();
}

TMailFolder *TEwsFolderEditorPage::Folder() { return fCleared ? nullptr : fDlg.Folder(); }

TMailFolder *TEwsFolderEditorPage::Parent() { return fDlg.ChosenParent(); }

// Searches the dialog's whole widget tree by object name first, so a real widget of that name wins
// over the table below. A table entry may hold nullptr, which callers see just like an unknown
// name.
QWidget *TEwsFolderEditorPage::Control(const std::string &Name) const {
  if (auto *w = fDlg.findChild<QWidget *>(QString::fromStdString(Name))) return w;
  // The controls that the dialog keeps once, on the page of the folder's
  // kind, under that page's names; and the directory's buttons.
  const std::pair<const char *, QWidget *> members[] = {
      {"cbKeepMsgs", fDlg.cbKeepMsgs}, {"cbKeepDays", fDlg.cbKeepDays}, {"eMaxMsgs", fDlg.eMaxMsgs},
      {"eMaxDays", fDlg.eMaxDays},     {"cbPurge", fDlg.cbPurge},       {"cbExitCompress", fDlg.cbExitCompress},
      {"bClear", fDlg.bClearHome},     {"bBrowse", fDlg.bHomeDir},      {"eName", fDlg.edName},
      {"eParent", fDlg.lParent},
  };
  for (const auto &[name, w] : members)
    if (Name == name) return w;
  return nullptr;
}

// qobject_cast passes nullptr through, so a missing control falls past each test and ends as an
// empty caption. A spin box gives its text as displayed, with any prefix or suffix.
std::u16string TEwsFolderEditorPage::Text(const std::string &C) {
  QWidget *w = Control(C);
  if (auto *e = qobject_cast<QLineEdit *>(w)) return W(e->text());
  if (auto *b = qobject_cast<QComboBox *>(w)) return W(b->currentText());
  if (auto *m = qobject_cast<QPlainTextEdit *>(w)) return W(m->toPlainText());
  if (auto *s = qobject_cast<QSpinBox *>(w)) return W(s->text());
  return Caption(C);
}

// On a combo box that is not editable, setCurrentText selects the matching item and changes
// nothing when there is none.
void TEwsFolderEditorPage::SetText(const std::string &C, const std::u16string &T) {
  QWidget *w = Control(C);
  if (auto *e = qobject_cast<QLineEdit *>(w)) e->setText(Q(T));
  else if (auto *b = qobject_cast<QComboBox *>(w)) b->setCurrentText(Q(T));
  else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) m->setPlainText(Q(T));
  else SetCaption(C, T);
}

std::u16string TEwsFolderEditorPage::Caption(const std::string &C) {
  if (const TFolderEditPage p = PageOf(C); p != fepPageCount) return fDlg.PageTitle(p);
  QWidget *w = Control(C);
  if (auto *b = qobject_cast<QAbstractButton *>(w)) return W(b->text());
  if (auto *l = qobject_cast<QLabel *>(w)) return W(l->text());
  if (auto *g = qobject_cast<QGroupBox *>(w)) return W(g->title());
  return {};
}

void TEwsFolderEditorPage::SetCaption(const std::string &C, const std::u16string &T) {
  if (const TFolderEditPage p = PageOf(C); p != fepPageCount) return fDlg.SetPageTitle(p, T);
  QWidget *w = Control(C);
  if (auto *b = qobject_cast<QAbstractButton *>(w)) b->setText(Q(T));
  else if (auto *l = qobject_cast<QLabel *>(w)) l->setText(Q(T));
  else if (auto *g = qobject_cast<QGroupBox *>(w)) g->setTitle(Q(T));
}

void TEwsFolderEditorPage::SetVisible(const std::string &C, bool V) {
  if (const TFolderEditPage p = PageOf(C); p != fepPageCount) return fDlg.SetPageShown(p, V);
  QWidget *w = Control(C);
  // A place and its new control can be one widget under two names. After PutInPlaceOf("a", "b")
  // with both names on one widget, hiding "b" is skipped, since it would hide "a" too; showing "b"
  // still goes through.
  if (!w) return;
  // The place a control took keeps it: the dialog has one control for both names.
  if (const auto it = fTakenPlaces.find(C); !V && it != fTakenPlaces.end() && Control(it->second) == w) return;
  w->setVisible(V);
}

void TEwsFolderEditorPage::SetEnabled(const std::string &C, bool E) {
  if (QWidget *w = Control(C)) w->setEnabled(E);
}

bool TEwsFolderEditorPage::ReadOnly(const std::string &C) {
  auto *e = qobject_cast<QLineEdit *>(Control(C));
  return e && e->isReadOnly();
}

void TEwsFolderEditorPage::SetReadOnly(const std::string &C, bool R) {
  if (auto *e = qobject_cast<QLineEdit *>(Control(C))) e->setReadOnly(R);
}

bool TEwsFolderEditorPage::Checked(const std::string &C) {
  auto *b = qobject_cast<QAbstractButton *>(Control(C));
  return b && b->isChecked();
}

void TEwsFolderEditorPage::SetChecked(const std::string &C, bool V) {
  if (auto *b = qobject_cast<QAbstractButton *>(Control(C))) b->setChecked(V);
}

// -1 means either no such combo box or one with nothing selected.
std::int32_t TEwsFolderEditorPage::ItemIndex(const std::string &C) {
  auto *b = qobject_cast<QComboBox *>(Control(C));
  return b ? b->currentIndex() : -1;
}

void TEwsFolderEditorPage::SetItemIndex(const std::string &C, std::int32_t I) {
  if (auto *b = qobject_cast<QComboBox *>(Control(C))) b->setCurrentIndex(I);
}

void TEwsFolderEditorPage::PutInPlaceOf(const std::string &C, const std::string &P) {
  QWidget *control = Control(C), *place = Control(P);
  if (!control || !place) return;
  // Recorded before the test for equal widgets, because that is the very case SetVisible looks up.
  fTakenPlaces[P] = C;
  if (control == place) return;
  QWidget *holder = place->parentWidget();
  if (QLayout *l = holder ? holder->layout() : nullptr) {
    // The layout of a form keeps its rows in sub-layouts: replaceWidget looks through them.
    if (l->replaceWidget(place, control, Qt::FindChildrenRecursively)) {
      // replaceWidget takes the old widget out of the layout but leaves it a child of the holder,
      // so it would stay on screen at its old position.
      place->hide();
      control->show();
    }
  }
}

void TEwsFolderEditorPage::ErrorBox(const std::u16string &T) { ::ErrorBox(T); }

// Creates the summary view on the first call and finds it by object name afterwards, even from
// another page object on the same dialog. The name also lets Control reach it, so SetVisible works
// on it. Without a preference group on a page with a box layout nothing is shown.
void TEwsFolderEditorPage::SetInheritedDwnPrefs(const std::vector<ews::TEwsDwnPrefsLine> &Lines) {
  QGroupBox *group = fDlg.gbDownloadPreferences;
  QWidget *page = group ? group->parentWidget() : nullptr;
  auto *column = page ? qobject_cast<QBoxLayout *>(page->layout()) : nullptr;
  if (!column) return;
  auto *view = fDlg.findChild<QTextEdit *>(QStringLiteral("reInheritedDwnPrefs"));
  if (!view) {
    view = new QTextEdit(page);
    view->setObjectName(QStringLiteral("reInheritedDwnPrefs"));
    view->setReadOnly(true);
    view->setFont(fDlg.cobDownloadMode ? fDlg.cobDownloadMode->font() : view->font());
    column->insertWidget(column->indexOf(group) + 1, view);
  }
  QString html;
  for (const ews::TEwsDwnPrefsLine &L : Lines) {
    // Label and text are escaped because the view takes HTML: label "A" with text "x<y" becomes
    // <b>A</b>x&lt;y<br>. No space is put between the two.
    if (!L.Label.empty()) html += QStringLiteral("<b>") + Q(L.Label).toHtmlEscaped() + QStringLiteral("</b>");
    html += Q(L.Text).toHtmlEscaped() + QStringLiteral("<br>");
  }
  view->setHtml(html);
}

// Each call of the hook makes a new page for the given dialog. The page keeps a reference to that
// dialog and must not be used after it is gone.
void InstallEwsFolderEditorPage() {
  EwsFolderEditPageHook() = [](TFolderEditor &D) -> std::unique_ptr<TFolderEditPageHandler> {
    return std::make_unique<TEwsFolderEditorPage>(D);
  };
}
