/*
 * Builds the dialog that sets up one filter action, and lets other code fill and read dialogs by
 * control name. The TActionSetup constructor makes the pages in a stacked widget; Prepare picks
 * one from the action's ID, fills its lists and sizes the form. TDialogController looks controls
 * up by object name, so those names are the contract between a page and the code that uses it. On
 * OK, done runs CheckPage over the current page and keeps the dialog open when something is wrong.
 */
#include "filters/ui/action_setup.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "filters/engine/filter_conditions.h"
#include "filters/rules/filter_actions.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }


std::u16string Named(const std::u16string &Name, const char16_t *Default) {
  std::u16string s = ConditionUIString(Name);
  return s.empty() ? std::u16string(Default) : s;
}

}  // namespace

// ---- Small components

TTemplateFrame::TTemplateFrame(QWidget *AParent) : QWidget(AParent) {
  auto *l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fEdit = new QPlainTextEdit(this);
  l->addWidget(fEdit);
}
void TTemplateFrame::SetTextW(const std::u16string &V) {
  fEdit->setPlainText(Q(V));
  // Filling the frame from code must not count as an edit, so the flag is cleared after the text
  // is set and Modified() then reports changes made since.
  fEdit->document()->setModified(false);
}
std::u16string TTemplateFrame::GetTextW() const { return U(fEdit->toPlainText()); }
bool TTemplateFrame::Modified() const { return fEdit->document()->isModified(); }
void TTemplateFrame::SetModified(bool V) { fEdit->document()->setModified(V); }

TRadioGroup::TRadioGroup(const QString &ATitle, const QStringList &AItems, QWidget *AParent)
    : QGroupBox(ATitle, AParent), fGroup(new QButtonGroup(this)) {
  // The layout installs itself on the group box. It must exist before SetItems runs, because that
  // adds its buttons through layout().
  new QVBoxLayout(this);
  connect(fGroup, &QButtonGroup::idClicked, this, [this] {
    // OnClick is looked up at the time of the click, so it can be assigned after construction.
    // idClicked follows clicks and not setChecked, so a handler may call SetItemIndex without
    // being entered again.
    if (OnClick) OnClick();
  });
  SetItems(AItems);
}
void TRadioGroup::SetItems(const QStringList &AItems) {
  // buttons() returns a list of its own, so removing and deleting buttons does not disturb the
  // loop. Deleting a button also takes it out of the layout.
  for (QAbstractButton *b : fGroup->buttons()) {
    fGroup->removeButton(b);
    delete b;
  }
  // Ids are dealt out from 0 in list order, which makes the checked id equal to the item's
  // position.
  int i = 0;
  for (const QString &s : AItems) {
    auto *r = new QRadioButton(s, this);
    layout()->addWidget(r);
    fGroup->addButton(r, i++);
  }
}
// Gives -1 when no button is checked, as after SetItems has replaced the buttons.
int TRadioGroup::ItemIndex() const { return fGroup->checkedId(); }
void TRadioGroup::SetItemIndex(int V) {
  if (QAbstractButton *b = fGroup->button(V)) {
    b->setChecked(true);
  } else if (QAbstractButton *c = fGroup->checkedButton()) {
    // An index without a button, such as -1, clears the choice. An exclusive group refuses to
    // uncheck its checked button, so exclusivity is lifted for that one call.
    fGroup->setExclusive(false);
    c->setChecked(false);
    fGroup->setExclusive(true);
  }
}
int TRadioGroup::Count() const { return static_cast<int>(fGroup->buttons().size()); }

// ---- TDialogController

TDialogController::TDialogController(QObject *AD, TSetSpecialDataEvent AOnGetSpecialData,
                                     TSetSpecialDataEvent AOnSetSpecialData)
    : D(AD), fOnSetSpecialData(std::move(AOnSetSpecialData)), fOnGetSpecialData(std::move(AOnGetSpecialData)) {}

// Tests the dialog itself, then all its descendants, ignoring case; the first match wins, so names
// must differ by more than case. The empty name is refused because unnamed child objects would
// match it. A null result passes through the callers' qobject_casts as null, so setters do nothing
// and getters answer their default.
QObject *TDialogController::Find(const std::u16string &AName) const {
  if (!D || AName.empty()) return nullptr;
  const QString name = Q(AName);
  if (D->objectName().compare(name, Qt::CaseInsensitive) == 0) return D;
  for (QObject *o : D->findChildren<QObject *>())
    if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) return o;
  return nullptr;
}

void TDialogController::SetCaption(const std::u16string &ACaption) {
  if (auto *w = qobject_cast<QDialog *>(D)) w->setWindowTitle(Q(ACaption));
}

void TDialogController::SetText(const std::u16string &AName, const std::u16string &V) {
  QObject *o = Find(AName);
  if (auto *k = qobject_cast<TTextKeeper *>(o)) k->Text = V;
  else if (auto *l = qobject_cast<QLabel *>(o)) l->setText(Q(V));
  else if (auto *e = qobject_cast<QLineEdit *>(o)) e->setText(Q(V));
  else if (auto *m = qobject_cast<QPlainTextEdit *>(o)) m->setPlainText(Q(V));
  else if (auto *r = qobject_cast<QTextEdit *>(o)) r->setPlainText(Q(V));
  else if (auto *c = qobject_cast<QComboBox *>(o)) {
    const QString v = Q(V);
    int found = -1;
    // The text is first matched against the items without regard to case, and a hit selects that
    // item. Otherwise it goes into the edit part, and a fixed list is made editable for this, so
    // that a value missing from the list is still shown.
    for (int i = 0; i < c->count() && found < 0; ++i)
      if (QString::localeAwareCompare(c->itemText(i).toLower(), v.toLower()) == 0) found = i;
    if (found >= 0) c->setCurrentIndex(found);
    else if (c->isEditable()) c->setEditText(v);
    else {
      c->setEditable(true);
      c->setEditText(v);
    }
  }
}

void TDialogController::SetTextW(const std::u16string &AName, const std::u16string &V) {
  QObject *o = Find(AName);
  // A dialog may hold its template in a TTemplateFrame named TplFrame instead of an object named
  // eTemplate. The frame is tried when no eTemplate exists; in TActionSetup the text keeper of
  // that name is found first.
  if (!o && Q(AName).compare(QStringLiteral("eTemplate"), Qt::CaseInsensitive) == 0) {
    if (auto *f = qobject_cast<TTemplateFrame *>(Find(u"TplFrame"))) f->SetTextW(V);
    return;
  }
  SetText(AName, V);
}

void TDialogController::SetCheck(const std::u16string &AName, bool V) {
  QObject *o = Find(AName);
  if (auto *b = qobject_cast<QAbstractButton *>(o)) {
    b->setChecked(V);
    // setChecked does not emit clicked, yet the handlers that enable dependent controls are
    // connected to clicked. Emitting it by hand brings those controls into step with a value
    // loaded from code.
    emit b->clicked(V);
  } else if (auto *a = qobject_cast<QAction *>(o)) {
    a->setChecked(V);
  }
}

void TDialogController::SetIndex(const std::u16string &AName, int V) {
  QObject *o = Find(AName);
  if (auto *c = qobject_cast<QComboBox *>(o)) c->setCurrentIndex(V);
  else if (auto *l = qobject_cast<QListWidget *>(o)) l->setCurrentRow(V);
  else if (auto *r = qobject_cast<TRadioGroup *>(o)) r->SetItemIndex(V);
  else if (auto *s = qobject_cast<QSpinBox *>(o)) s->setValue(V);
}

std::u16string TDialogController::GetText(const std::u16string &AName, const std::u16string &V) {
  QObject *o = Find(AName);
  // A masked edit (the time interval) answers its edit text: its plain text
  // leaves out the mask's blank characters.
  if (auto *e = qobject_cast<QLineEdit *>(o)) return U(e->inputMask().isEmpty() ? e->text() : e->displayText());
  if (auto *m = qobject_cast<QPlainTextEdit *>(o)) return U(m->toPlainText());
  if (auto *c = qobject_cast<QComboBox *>(o)) return U(c->currentText());
  return V;
}

// Reads what GetText does not cover, namely rich text edits, text keepers and the template frame,
// and leaves the other controls to it. V comes back when no control can supply a text.
std::u16string TDialogController::GetTextW(const std::u16string &AName, const std::u16string &V) {
  QObject *o = Find(AName);
  if (!o && Q(AName).compare(QStringLiteral("eTemplate"), Qt::CaseInsensitive) == 0) {
    if (auto *f = qobject_cast<TTemplateFrame *>(Find(u"TplFrame"))) return f->GetTextW();
    return V;
  }
  if (auto *r = qobject_cast<QTextEdit *>(o)) return U(r->toPlainText());
  if (auto *k = qobject_cast<TTextKeeper *>(o)) return k->Text;
  return GetText(AName, V);
}

bool TDialogController::GetCheck(const std::u16string &AName, bool V) {
  QObject *o = Find(AName);
  if (auto *b = qobject_cast<QAbstractButton *>(o)) return b->isChecked();
  if (auto *a = qobject_cast<QAction *>(o)) return a->isChecked();
  return V;
}

int TDialogController::GetIndex(const std::u16string &AName, int V) {
  QObject *o = Find(AName);
  if (auto *c = qobject_cast<QComboBox *>(o)) return c->currentIndex();
  if (auto *l = qobject_cast<QListWidget *>(o)) return l->currentRow();
  if (auto *r = qobject_cast<TRadioGroup *>(o)) return r->ItemIndex();
  if (auto *s = qobject_cast<QSpinBox *>(o)) return s->value();
  return V;
}

void TDialogController::OnOff(const std::u16string &AName, bool V) {
  QObject *o = Find(AName);
  if (auto *w = qobject_cast<QWidget *>(o)) w->setEnabled(V);
  else if (auto *a = qobject_cast<QAction *>(o)) a->setEnabled(V);
}

void TDialogController::SetSpecialData(TDataContainer *AData) {
  if (fOnSetSpecialData) fOnSetSpecialData(*this, AData);
}

void TDialogController::GetSpecialData(TDataContainer *AData) {
  if (fOnGetSpecialData) fOnGetSpecialData(*this, AData);
}

int TDialogController::Execute() {
  auto *d = qobject_cast<QDialog *>(D);
  if (!d) return 2;
  // Set before exec, because exec does not return until the dialog closes and code running inside
  // the dialog may need the data.
  d->setProperty("Tag", QVariant::fromValue(static_cast<void *>(fData)));
  // 1 stands for accepted and 2 for everything else, the same answer as for an object that is not
  // a dialog.
  return d->exec() == QDialog::Accepted ? 1 : 2;
}

std::function<bool(TDataContainer &Data, QWidget *Owner)> &TagActionEditor() {
  // A local static is created on the first call, so the hook can be filled from another file's
  // static initialiser whatever the order. The reference returned lets the caller assign to it.
  static std::function<bool(TDataContainer &, QWidget *)> edit;
  return edit;
}

// ---- Folder paths

std::u16string CheckFolderPath(const std::u16string &APath) {
  // An empty result means the path is acceptable; otherwise the result is the message to show.
  // Spaces around the path are dropped before the tests.
  const std::u16string s = U(Q(APath).trimmed());
  const std::u16string noBackslash = GetLngStringDef(2485, u"Full folder name should contain at least \\");
  const std::u16string onlyAccount = GetLngStringDef(2483, u"Path contains only account or folder name");
  // An empty path and one with a single leading backslash, such as "\Inbox", stop here. A path
  // that starts with no backslash, such as "Inbox", passes on and has just its last part tested.
  if (s.empty() || (s[0] == u'\\' && (s.size() < 2 || s[1] != u'\\'))) return noBackslash;
  if (s.size() >= 2 && s[0] == u'\\' && s[1] == u'\\') {
    const std::size_t slash = s.find(u'\\', 2);
    // An account alone is not a folder: "\\Work" has no further backslash and "\\Work\" has
    // nothing after it. "\\Work\Inbox" goes on with Work as the account.
    if (slash == std::u16string::npos || slash + 1 == s.size()) return onlyAccount;
    const std::u16string account = s.substr(2, slash - 2);
    // An account holding a percent sign may be a macro, whose value is not known while the action
    // is being edited, so it is not looked up. An empty account name is let through as well.
    if (!account.empty() && account.find(u'%') == std::u16string::npos && !FindUserByName(account))
      return GetLngStringDef(2484, u"Invalid account for folder");
  }
  const std::size_t last = s.rfind(u'\\');
  // Only the part after the last backslash is tested as a name. "\\Work\Lists\" gets this far but
  // leaves an empty name, so it is refused too.
  const std::u16string name = U(Q(last == std::u16string::npos ? s : s.substr(last + 1)).trimmed());
  if (name.empty()) return onlyAccount;
  if (name.find(u'%') == std::u16string::npos && (!IsValidNewFileName(name, 0) || name.back() == u'.'))
    return GetLngStringDef(2216, u"A folder name must not contain non-printable characters,\r\", *, ?, /, \\, :  and trailing dots");
  return {};
}

// ---- TActionSetup

namespace {

// Gives the control the name by which TDialogController and findChild look it up, and returns it
// so that calls can be nested. Ownership comes from the parent passed to the widget's constructor,
// not from Parent here.
template <class T> T *Named(QWidget *Parent, const char *Name, T *W) {
  W->setObjectName(QString::fromLatin1(Name));
  Q_UNUSED(Parent);
  return W;
}

QCheckBox *Check(QWidget *P, QLayout *L, const char *Name, const QString &Caption) {
  auto *c = Named(P, Name, new QCheckBox(Caption, P));
  L->addWidget(c);
  return c;
}

// Puts an optional label above a row with the edit and, when ButtonName is given, a browse button.
// The button's click is connected elsewhere; Button hands the pointer back to callers that must
// enable or connect it.
QLineEdit *Edit(QWidget *P, QLayout *L, const char *Name, const QString &Label, const char *ButtonName = nullptr,
                QToolButton **Button = nullptr) {
  auto *row = new QWidget(P);
  auto *h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  QLabel *lab = Label.isEmpty() ? nullptr : new QLabel(Label, row);
  if (lab) L->addWidget(lab);
  auto *e = Named(P, Name, new QLineEdit(row));
  // The buddy makes the label's ampersand shortcut move the focus to the edit.
  if (lab) lab->setBuddy(e);
  h->addWidget(e, 1);
  if (ButtonName) {
    auto *b = Named(P, ButtonName, new QToolButton(row));
    b->setText(QStringLiteral("..."));
    h->addWidget(b);
    if (Button) *Button = b;
  }
  L->addWidget(row);
  return e;
}

// L is replaced by the new page's layout, so the calls that follow add to this page. A page's
// index is its place in the order of these calls, which must match the TPage values used by
// Prepare and CheckPage.
QWidget *Page(QStackedWidget *Book, const char *Name, QVBoxLayout *&L) {
  auto *p = new QWidget(Book);
  p->setObjectName(QString::fromLatin1(Name));
  L = new QVBoxLayout(p);
  Book->addWidget(p);
  return p;
}

void EnableWith(QAbstractButton *Box, std::initializer_list<QWidget *> AWs) {
  // The list is copied into a vector because the array behind an initializer_list does not outlive
  // the call, while the lambda runs on later clicks.
  const auto apply = [Box, Ws = std::vector<QWidget *>(AWs)] {
    for (QWidget *w : Ws) w->setEnabled(Box->isChecked());
  };
  QObject::connect(Box, &QAbstractButton::clicked, Box, apply);
  // Run once at once, so the controls start out matching the box before anyone clicks it.
  apply();
}

std::uint32_t H(const char16_t *Name) { return FilterNameHash(Name); }

}  // namespace

TActionSetup::TActionSetup(QWidget *AParent) : QDialog(AParent) {
  setObjectName(QStringLiteral("ActionSetup"));
  auto *top = new QVBoxLayout(this);
  Book = new QStackedWidget(this);
  Book->setObjectName(QStringLiteral("Book"));
  top->addWidget(Book, 1);
  // A text holder without a visible control: the template button edits its Text, and a
  // TDialogController finds it under the name eTemplate.
  eTemplate = new TTextKeeper(this);
  eTemplate->setObjectName(QStringLiteral("eTemplate"));
  QVBoxLayout *L;

  QWidget *p = Page(Book, "tsFolder", L);
  L->addWidget(new QLabel(tr("&Folders:"), p));
  xtFolders = Named(p, "xtFolders", new QTreeWidget(p));
  xtFolders->setHeaderHidden(true);
  L->addWidget(xtFolders, 1);
  QLineEdit *eFolder = Edit(p, L, "eFolder", tr("&Destination folder:"));
  Check(p, L, "cbFolderAutoCreate", tr("&Automatically create if necessary"));
  Check(p, L, "cbCopyRead", tr("&Mark the copy as read"));
  // FillFolders stores each folder's path in this data role. The account rows carry none, so
  // clicking one empties the edit.
  connect(xtFolders, &QTreeWidget::itemClicked, this, [eFolder](QTreeWidgetItem *it) {
    eFolder->setText(it->data(0, Qt::UserRole + 1).toString());
    eFolder->selectAll();
  });

  // The two address pages differ in names and captions but share their build. The pass with del 0
  // makes the adding page and the next the deleting one, which fixes their order in Book.
  for (int del = 0; del < 2; ++del) {
    p = Page(Book, del ? "tsDelAddr" : "tsAddAddr", L);
    auto *g = new QGroupBox(del ? tr("Addresses are taken from") : tr("Header fields to add addresses from"), p);
    auto *gl = new QVBoxLayout(g);
    const char *const add[] = {"cbAddFrom", "cbAddReplyTo", "cbAddTo", "cbAddCC", "cbAddBCC"};
    const char *const rem[] = {"cbDelFrom", "cbDelReplyTo", "cbDelTo", "cbDelCC", "cbDelBCC"};
    const QString caps[] = {tr("&From"), tr("&Reply-To"), tr("&To"), tr("&Carbon Copy (CC)"),
                            tr("&Blind Carbon Copy (BCC)")};
    for (int i = 0; i < 5; ++i) Check(p, gl, del ? rem[i] : add[i], caps[i]);
    L->addWidget(g);
    QToolButton *gb = nullptr;
    QCheckBox *only = nullptr;
    QCheckBox *completely = nullptr;
    if (del) {
      Check(p, L, "cbDelCompletely", tr("Delete address(es) completely"));
      only = Check(p, L, "cbDelFromGroups", tr("Only delete from these groups:"));
    }
    QLineEdit *ge = Edit(p, L, del ? "eDelGroups" : "eAddGroups", del ? QString() : tr("Add addresses to these groups:"),
                         del ? "bDelGroups" : "bAddGroups", &gb);
    if (del) {
      completely = Check(p, L, "cbDelGroupsCompletely", tr("Delete completely if the address is removed from all groups"));
      // Must come after the button and the box are created, since EnableWith copies the pointers
      // as they are at the call.
      EnableWith(only, {ge, gb, completely});
    }
    // The dialog works on a copy of the text, which is written back when SelectGroups returns
    // true; otherwise the edit keeps what it had.
    connect(gb, &QToolButton::clicked, this, [this, ge] {
      std::u16string v = U(ge->text());
      if (SelectGroups(v)) {
        ge->setText(Q(v));
        ge->setFocus();
      }
    });
    QCheckBox *body = Check(p, L,
                            del ? "cbDelMsgBody" : "cbAddMsgBody",
                            del ? tr("Get addresses from message body using template:")
                                : tr("Add addresses from message body using template:"));
    auto *re = Named(p, del ? "reDelTemplate" : "reAddTemplate", new QTextEdit(p));
    // Pasted text loses its formatting, as the template is set and read as plain text.
    re->setAcceptRichText(false);
    L->addWidget(re, 1);
    EnableWith(body, {re});
  }

  p = Page(Book, "tsTemplate", L);
  L->addStretch(1);

  p = Page(Book, "tsRedirect", L);
  Edit(p, L, "eRedirectAddr", tr("&Redirect message to:"), "bRedirectAddr");
  Check(p, L, "cbRedirectNoAttach", tr("&Do not include attachments "));
  L->addStretch(1);

  p = Page(Book, "tsExport", L);
  Edit(p, L, "eExportFile", tr("&Export message to file:"), "bExportFile");
  {
    auto *g = new QGroupBox(tr("Export format"), p);
    auto *gl = new QVBoxLayout(g);
    auto *text = Named(p, "cbExportText", new QRadioButton(tr("&Plain text"), g));
    gl->addWidget(text);
    auto *tpl = Named(p, "bExportTpl", new QPushButton(tr("&Template..."), g));
    gl->addWidget(tpl);
    auto *rfc = Named(p, "cbExportRFC", new QRadioButton(tr("&RFC 822 message (.MSG/.EML, plain text)"), g));
    gl->addWidget(rfc);
    auto *unx = Named(p, "cbExportUNIX", new QRadioButton(tr("&Unix mailbox (lines delimited by LF)"), g));
    gl->addWidget(unx);
    gl->addWidget(Named(p, "cbExport1866", new QRadioButton(tr("&From RFC 1866 to CSV"), g)));
    auto *hdr = Check(p, gl, "cbExportHeaders", tr("&Include message headers"));
    text->setChecked(true);
    L->addWidget(g);
    auto *ex = Named(p, "cbExportExists",
                     new TRadioGroup(tr("When the destination file exists"),
                                     {tr("O&verwrite the existing file"), tr("&Append to the existing file"),
                                      tr("&Increment the file name")},
                                     p));
    ex->SetItemIndex(0);
    L->addWidget(ex);
    // The template button and the header box apply to plain text alone. Choosing RFC 822 also sets
    // the existing-file choice back to overwriting. Plain text is checked at the start, so both
    // controls begin enabled without a first call.
    for (QRadioButton *r : g->findChildren<QRadioButton *>())
      connect(r, &QAbstractButton::clicked, this, [text, tpl, hdr, rfc, ex] {
        tpl->setEnabled(text->isChecked());
        hdr->setEnabled(text->isChecked());
        if (rfc->isChecked()) ex->SetItemIndex(0);
      });
    // Closes the other way to the same pair: with RFC 822 checked, a click on append, index 1,
    // falls back to overwrite, index 0, while incrementing the name stays possible.
    ex->OnClick = [rfc, ex] {
      if (rfc->isChecked() && ex->ItemIndex() == 1) ex->SetItemIndex(0);
    };
  }

  p = Page(Book, "tsExternal", L);
  Edit(p, L, "eCmdLine", tr("&Command line:"), "bExternal");
  L->addWidget(new QLabel(tr("(Use %1 parameter to specify the file name containing the message in RFC-822 format. It "
                             "is also possible to use template macros like %FROM,%TOLIST etc. to pass message "
                             "properties as parameters)"),
                          p));
  Check(p, L, "cbRunHidden", tr("&Hide the process"));
  QCheckBox *wait = Check(p, L, "cbRunWait", tr("&Wait for completion"));
  Check(p, L, "cbRunStdIn", tr("&Pass the message as the input stream (stdin)"));
  QCheckBox *imp = Check(p, L, "cbRunImport", tr("&Import the process' stdout as an RFC 822 message"));
  auto *impLabel = new QLabel(tr("if the process finishes normally"), p);
  L->addWidget(impLabel);
  QToolButton *rif = nullptr;
  QLineEdit *eRunImport = Edit(p, L, "eRunImportFolder", tr("&Destination folder:"), "bRunImportFolder", &rif);
  QCheckBox *runAuto = Check(p, L, "cbRunAutoFolder", tr("&Automatically create if necessary"));
  {
    // Importing the output depends on waiting for the process, and the folder controls depend on
    // both. The two ticks are tested together because a disabled box keeps its tick: with waiting
    // off and import still ticked, the folder controls must go off as well.
    const auto follow = [wait, imp, impLabel, eRunImport, rif, runAuto] {
      imp->setEnabled(wait->isChecked());
      impLabel->setEnabled(wait->isChecked());
      const bool both = wait->isChecked() && imp->isChecked();
      for (QWidget *w : {static_cast<QWidget *>(eRunImport), static_cast<QWidget *>(rif), static_cast<QWidget *>(runAuto)})
        w->setEnabled(both);
    };
    connect(wait, &QAbstractButton::clicked, this, follow);
    connect(imp, &QAbstractButton::clicked, this, follow);
    follow();
  }

  p = Page(Book, "tsExtract", L);
  Edit(p, L, "eExtractDir", tr("&Extract attachments to (template):"), "bExtractDir");
  {
    auto *rg = Named(p, "rgExtractExists",
                     new TRadioGroup(tr("If a file with the same name exists on destination path"),
                                     {tr("&Increment file name"), tr("O&verwrite the existing file"),
                                      tr("&Do not extract the new file (ignore)")},
                                     p));
    rg->SetItemIndex(0);
    L->addWidget(rg);
    auto *g = new QGroupBox(tr("If the destination path does not exist"), p);
    auto *gl = new QVBoxLayout(g);
    Check(p, gl, "cbAutoCreateExtPath", tr("Create path automatically"))->setChecked(true);
    Check(p, gl, "cbExtDeepParent", tr("Use the deepest existing parent path"));
    QCheckBox *force = Check(p, gl, "cbForceExt", tr("Use alternative path:"));
    QToolButton *ab = nullptr;
    QLineEdit *alt = Edit(p, gl, "eAltExtDir", QString(), "bAltExtDir", &ab);
    // The alternative path and its button stay disabled until the box is ticked; the two other
    // boxes in this group do not affect them.
    EnableWith(force, {alt, ab});
    L->addWidget(g);
    QCheckBox *byMask = Check(p, L, "cbExtractByMask", tr("Extract only attachments with names corresponding to masks:"));
    QLineEdit *mask = Edit(p, L, "eExtractMask", QString());
    mask->setText(QStringLiteral("*"));
    EnableWith(byMask, {mask});
  }

  p = Page(Book, "tsSound", L);
  {
    auto *wav = Named(p, "rbWAV", new QRadioButton(tr("Play this &WAV file:"), p));
    L->addWidget(wav);
    QToolButton *sb = nullptr;
    QLineEdit *es = Edit(p, L, "eSound", QString(), "bSound", &sb);
    auto *sys = Named(p, "rbSysSound", new QRadioButton(tr("Play this &System Sound:"), p));
    L->addWidget(sys);
    auto *list = Named(p, "cbSysSound", new QComboBox(p));
    // GetIndex and SetIndex work by position in this list, so reordering the entries changes what
    // an index selects.
    list->addItems({tr("Beep using PC Speaker"), tr("Default sound"), tr("Exclamation sound"), tr("Warning sound"),
                    tr("Asterisk sound"), tr("Question sound")});
    L->addWidget(list);
    wav->setChecked(true);
    // The two radio buttons share a parent and so exclude each other; testing the WAV button alone
    // is enough to switch between the file controls and the list.
    const auto follow = [wav, es, sb, list] {
      es->setEnabled(wav->isChecked());
      sb->setEnabled(wav->isChecked());
      list->setEnabled(!wav->isChecked());
    };
    connect(wav, &QAbstractButton::clicked, this, follow);
    connect(sys, &QAbstractButton::clicked, this, follow);
    follow();
    QCheckBox *st = Check(p, L, "cbSoundTime", tr("&Enable sound only within this time interval:"));
    QLineEdit *interval = Edit(p, L, "eSoundTime", QString());
    // Each 9 takes a digit and the part after the semicolon makes 0 the blank character, so an
    // untouched field shows 00:00-00:00. That is 11 characters, the maximum length set below.
    interval->setInputMask(QStringLiteral("99:99-99:99;0"));
    interval->setMaxLength(11);
    EnableWith(st, {interval});
    L->addWidget(Named(p, "cbTestSound", new QPushButton(tr("&Test sound now!"), p)));
  }

  p = Page(Book, "tsColour", L);
  L->addWidget(new QLabel(tr("Select colour group:"), p));
  L->addWidget(Named(p, "cobColour", new QComboBox(p)));
  L->addStretch(1);

  p = Page(Book, "tsPriority", L);
  L->addWidget(Named(p, "rgPriority", new TRadioGroup(tr("Priority:"), {tr("Low"), tr("Normal"), tr("High")}, p)));
  L->addStretch(1);

  p = Page(Book, "tsUserParam", L);
  Edit(p, L, "eParam", tr("Parameter &name:"));
  Edit(p, L, "eValue", tr("Parameter &value:"));
  L->addStretch(1);

  p = Page(Book, "tsRemindLater", L);
  // Starts without items; Prepare adds the preset titles when this page is chosen.
  L->addWidget(Named(p, "rgRemind", new TRadioGroup(tr("Remind after"), {}, p)));
  L->addWidget(Named(p, "bCustomize", new QPushButton(tr("Additional options ..."), p)));

  p = Page(Book, "tsDecrypt", L);
  {
    Check(p, L, "cbVerifySignature", tr("Skip if the message does not have signature or the signature is invalid"));
    QCheckBox *store = Check(p, L, "cbStoreDecrypted", tr("Store decrypted message"));
    auto *rep = Named(p, "rbReplaceDecrypted", new QRadioButton(tr("Replace the original message"), p));
    auto *add = Named(p, "rbAddDecrypted", new QRadioButton(tr("Add to the originating folder"), p));
    auto *to = Named(p, "rbDecryptToFolder", new QRadioButton(tr("Add to specific folder:"), p));
    for (QRadioButton *r : {rep, add, to}) L->addWidget(r);
    rep->setChecked(true);
    QToolButton *db = nullptr;
    QLineEdit *df = Edit(p, L, "eDecryptFolder", QString(), "bBrowseDecryptFolder", &db);
    // The folder-button code further down reads this number to find the edit that belongs to the
    // button; 23 does the same for the second folder.
    db->setProperty("Tag", 22);
    QCheckBox *dAuto = Check(p, L, "cbAutoCreateDecryptFolder", tr("Create automatically if needed"));
    QCheckBox *dDel = Check(p, L, "cbDeleteDecryptOriginal", tr("Delete the original message once decrypted"));
    // The three destinations follow the store box, and the folder controls need the
    // specific-folder choice on top. The handler is connected to all four buttons, since a click
    // on any of them can change the outcome.
    const auto follow = [store, rep, add, to, df, db, dAuto, dDel] {
      for (QWidget *w : {static_cast<QWidget *>(rep), static_cast<QWidget *>(add), static_cast<QWidget *>(to)})
        w->setEnabled(store->isChecked());
      const bool folder = store->isChecked() && to->isChecked();
      for (QWidget *w : {static_cast<QWidget *>(df), static_cast<QWidget *>(db), static_cast<QWidget *>(dAuto),
                         static_cast<QWidget *>(dDel)})
        w->setEnabled(folder);
    };
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(store), static_cast<QAbstractButton *>(rep),
                               static_cast<QAbstractButton *>(add), static_cast<QAbstractButton *>(to)})
      connect(b, &QAbstractButton::clicked, this, follow);
    follow();
    auto *g = new QGroupBox(tr("When message could not be decrypted or verified"), p);
    auto *gl = new QVBoxLayout(g);
    Check(p, gl, "cbIncludeNonEncrypted", tr("Including non-encrypted messages"));
    QCheckBox *mv = Check(p, gl, "cbMoveNonDecrypted", tr("Move to folder"));
    QToolButton *nb = nullptr;
    QLineEdit *nf = Edit(p, gl, "eNonDecryptedFolder", QString(), "bBrowseNonDecryptedFolder", &nb);
    nb->setProperty("Tag", 23);
    QCheckBox *nAuto = Check(p, gl, "cbAutoCreateNonDecryptedFolder", tr("Create automatically if needed"));
    // The box is created but hidden, so it can still be found by name although it does not show on
    // the page.
    Check(p, gl, "cbND_SetUserParam", tr("Set user parameter"))->hide();
    EnableWith(mv, {nf, nb, nAuto});
    L->addWidget(g);
  }

  // The folder buttons of the External and Decrypt pages.
  for (const char *name : {"bRunImportFolder", "bBrowseDecryptFolder", "bBrowseNonDecryptedFolder"}) {
    auto *b = findChild<QToolButton *>(QString::fromLatin1(name));
    // The External page's button has no Tag property. The missing value converts to 0, which leads
    // to the last choice, eRunImportFolder.
    const int tag = b->property("Tag").toInt();
    const char *edit = tag == 22 ? "eDecryptFolder" : tag == 23 ? "eNonDecryptedFolder" : "eRunImportFolder";
    auto *e = findChild<QLineEdit *>(QString::fromLatin1(edit));
    connect(b, &QToolButton::clicked, this, [this, e] {
      // Without an account of its own the dialog uses the first in the list, and with no accounts
      // the search starts from no folder. The edit changes when SelectFolder succeeds and f is not
      // null.
      TUser *u = User ? User : (UsersList().empty() ? nullptr : UsersList().front());
      TMailFolder *f = u ? u->FindFolder(U(e->text())) : nullptr;
      if (SelectFolder(f) && f) e->setText(Q(f->FullUserNameSearchable()));
    });
  }

  // The file, folder and address buttons.
  struct FileButton {
    const char *Button, *Edit;
    int Title, Filter;
    const char16_t *DefExt;
  };
  const FileButton files[] = {{"bExportFile", "eExportFile", 643, 0, u"txt"},
                              {"bExternal", "eCmdLine", 644, 640, u"EXE"},
                              {"bSound", "eSound", 47, 48, u"WAV"}};
  for (const FileButton &fb : files) {
    auto *e = findChild<QLineEdit *>(QString::fromLatin1(fb.Edit));
    // The lambda takes its own copy of the row because the files array is gone once the
    // constructor returns, long before the button is clicked.
    const FileButton b = fb;
    connect(findChild<QToolButton *>(QString::fromLatin1(fb.Button)), &QToolButton::clicked, this, [this, e, b] {
      std::u16string path = U(e->text());
      const std::u16string filter = b.Filter ? GetLngString(b.Filter) : std::u16string();
      bool ok = false;
      // A filled BrowseFile hook takes the place of Qt's file dialog and gets the filter in its
      // stored form; the rewriting below serves Qt's dialog alone.
      if (BrowseFile) {
        ok = BrowseFile(GetLngString(b.Title), filter, b.DefExt, path);
      } else {
        QString mask;
        const QStringList parts = Q(filter).split(QLatin1Char('|'));
        // The filter text holds captions and masks in turn, split by bars: "Sounds|*.wav|All|*.*"
        // becomes "Sounds (*.wav);;All (*.*)". A last part without a partner is skipped, and an
        // empty filter gives an empty mask.
        for (int i = 0; i + 1 < parts.size(); i += 2) mask += (mask.isEmpty() ? "" : ";;") + parts[i] + " (" + parts[i + 1] + ")";
        const QString got = QFileDialog::getOpenFileName(this, Q(GetLngString(b.Title)), Q(path), mask);
        ok = !got.isEmpty();
        if (ok) path = U(got);
      }
      if (ok) e->setText(Q(path));
    });
  }
  for (const auto &[button, editName] : {std::pair{"bExtractDir", "eExtractDir"}, std::pair{"bAltExtDir", "eAltExtDir"}}) {
    auto *e = findChild<QLineEdit *>(QString::fromLatin1(editName));
    connect(findChild<QToolButton *>(QString::fromLatin1(button)), &QToolButton::clicked, this, [this, e] {
      std::u16string path = U(e->text());
      bool ok = false;
      if (BrowseDirectory) {
        ok = BrowseDirectory(GetLngString(222), path);
      } else {
        const QString got = QFileDialog::getExistingDirectory(this, Q(GetLngString(222)), Q(path));
        // Qt answers a cancelled dialog with an empty path, so that counts as no choice.
        ok = !got.isEmpty();
        path = U(got);
      }
      // A blank path is refused even when the choice was confirmed, so the old text is not lost to
      // it.
      if (ok && !Q(path).trimmed().isEmpty()) e->setText(Q(path).trimmed());
    });
  }
  {
    auto *e = findChild<QLineEdit *>(QStringLiteral("eRedirectAddr"));
    connect(findChild<QToolButton *>(QStringLiteral("bRedirectAddr")), &QToolButton::clicked, this, [this, e] {
      std::u16string v = U(e->text());
      if (PickAddresses(v)) {
        e->setText(Q(v));
        e->selectAll();
      }
    });
    connect(findChild<QPushButton *>(QStringLiteral("bExportTpl")), &QPushButton::clicked, this, [this] {
      std::u16string t = eTemplate->Text;
      // Edits a copy, so a cancelled edit changes nothing; an empty result also leaves the stored
      // template as it was.
      if (EditTemplate(t) && !t.empty()) eTemplate->Text = t;
    });
  }

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto *ok = new QPushButton(tr("&OK"), this);
  ok->setObjectName(QStringLiteral("bOK"));
  ok->setDefault(true);
  auto *cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("bCancel"));
  auto *help = new QPushButton(tr("Help"), this);
  for (QPushButton *b : {ok, cancel, help}) buttons->addWidget(b);
  top->addLayout(buttons);
  // accept and reject both end in the virtual done, so OK goes through CheckPage there and Cancel
  // closes without a check.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TActionSetup::PageIndex() const { return Book->currentIndex(); }

// Picks the control nearest the top of the page, and the leftmost within a row, from those that
// can take focus by Tab. The result is null when the page has none.
QWidget *TActionSetup::FirstPageControl() const {
  QWidget *page = Book->currentWidget();
  QWidget *best = nullptr;
  QPoint bestAt;
  for (QWidget *w : page->findChildren<QWidget *>()) {
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || w->isHidden() || w->focusProxy()) continue;
    // An unchecked radio button is passed over, so within a set of them the focus goes to the
    // current choice.
    if (auto *r = qobject_cast<QRadioButton *>(w); r && !r->isChecked()) continue;
    bool shown = true;
    // isHidden on the control itself does not tell of a hidden container, so the parents up to the
    // page are examined too.
    for (QWidget *p = w->parentWidget(); p && p != page; p = p->parentWidget()) shown = shown && !p->isHidden();
    if (!shown) continue;
    const QPoint at = w->mapTo(page, QPoint(0, 0));
    // Tops within 8 pixels count as one row, since controls of different heights rarely line up
    // exactly. With best at (200, 40), a control at (10, 46) wins as further left, while one at
    // (10, 60) is in a lower row and loses.
    const bool sameRow = best && std::abs(at.y() - bestAt.y()) <= 8;
    if (!best || (sameRow ? at.x() < bestAt.x() : at.y() < bestAt.y())) {
      best = w;
      bestAt = at;
    }
  }
  return best;
}

void TActionSetup::showEvent(QShowEvent *E) {
  QDialog::showEvent(E);
  // Once the page is laid out: focus its first control; on the Folder page
  // also select the folder named in the destination edit.
  QTimer::singleShot(0, this, [this] {
    if (Book->currentIndex() == tsFolder) {
      const QString name = findChild<QLineEdit *>(QStringLiteral("eFolder"))->text().trimmed();
      TMailFolder *f = name.isEmpty() ? nullptr : FindFolderByPath(U(name), RootUser());
      // The text as typed is tried first, then the full name of the folder it leads to, because
      // the tree stores full names and a shorter spelling would not match them.
      for (const QString &wanted : {name, f ? Q(f->FullUserNameSearchable()) : QString()}) {
        if (wanted.isEmpty()) continue;
        QTreeWidgetItem *found = nullptr;
        for (QTreeWidgetItemIterator it(xtFolders); *it && !found; ++it)
          if ((*it)->data(0, Qt::UserRole + 1).toString().compare(wanted, Qt::CaseInsensitive) == 0) found = *it;
        if (found) {
          xtFolders->setCurrentItem(found);
          break;
        }
      }
    }
    if (QWidget *w = FirstPageControl()) w->setFocus(Qt::OtherFocusReason);
  });
}

// Expects User and the title and colour hooks to be set already, as the lists are filled here and
// not again on showing. An ID that is not in the table leaves the current page in place.
void TActionSetup::Prepare(std::uint32_t AID) {
  struct Row {
    std::uint32_t ID;
    TPage Page;
  };
  // Ties action names to pages by the same hash as the actions' ID(), so each name must equal the
  // action's IDName. Several actions can share a page; a new one needs a row here to get its own.
  const Row rows[] = {
      {H(u"MoveMessage"), tsFolder},       {H(u"CopyMessage"), tsFolder},
      {H(u"AddToAddressBook"), tsAddAddr}, {H(u"DeleteFromAddressBook"), tsDelAddr},
      {H(u"Print"), tsTemplate},           {H(u"SetMemo"), tsTemplate},
      {H(u"Reply"), tsTemplate},           {H(u"ConfirmRead"), tsTemplate},
      {H(u"Redirect"), tsRedirect},        {H(u"ExportMessage"), tsExport},
      {H(u"RunExternal"), tsExternal},     {H(u"ExtractFiles"), tsExtract},
      {H(u"PlaySound"), tsSound},          {H(u"SetColour"), tsColour},
      {H(u"Priority"), tsPriority},        {H(u"UserParam"), tsUserParam},
      {H(u"RemindLater"), tsRemindLater},  {H(u"decrypt"), tsDecrypt},
  };
  for (const Row &r : rows) {
    if (r.ID != AID) continue;
    Book->setCurrentIndex(r.Page);
    if (r.Page == tsFolder) {
      FillFolders();
      // Moving and copying share this page, but marking the copy as read makes sense for copying
      // alone. The result of findChild is used directly, so the name must stay equal to the one
      // given in the constructor.
      findChild<QCheckBox *>(QStringLiteral("cbCopyRead"))->setVisible(AID == H(u"CopyMessage"));
    } else if (r.Page == tsColour) {
      FillColours();
    } else if (r.Page == tsRemindLater) {
      QStringList titles;
      if (ReminderTitles)
        for (const auto &t : ReminderTitles()) titles << Q(t);
      findChild<TRadioGroup *>(QStringLiteral("rgRemind"))->SetItems(titles);
    }
    break;
  }
  // The form takes the size of the shown page.
  QWidget *page = Book->currentWidget();
  QRect box;
  for (QWidget *w : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    if (!w->isHidden()) box |= w->geometry();
  // Read after the lists are filled and the unneeded box is hidden, since both change the hint. A
  // page of 300 by 200 gives a form 360 wide, the minimum, and 280 high.
  const QSize need = page->layout() ? page->layout()->sizeHint() : box.size();
  resize(std::max(need.width() + 24, 360), need.height() + 80);
}

void TActionSetup::FillFolders() {
  xtFolders->clear();
  QTreeWidgetItem *inbox = nullptr;
  // The lambda calls itself for subfolders, which is why it is a std::function with a name and not
  // auto. It records the inbox row on the way when the folder belongs to User.
  const std::function<void(QTreeWidgetItem *, TMailFolder *)> add = [&](QTreeWidgetItem *parent, TMailFolder *f) {
    auto *it = new QTreeWidgetItem(parent);
    it->setText(0, Q(f->DisplayName()));
    it->setData(0, Qt::UserRole + 1, Q(f->FullUserNameSearchable()));
    if (User && f->User == User && f == User->Inbox) inbox = it;
    for (int i = 0; i < f->Count(); ++i)
      if (TMailFolder *c = f->GetSubfolder(i)) add(it, c);
  };
  for (TUser *u : UsersList()) {
    // Accounts without a folder tree are left out, so no empty account row appears.
    if (!u || !u->Folders) continue;
    auto *top = new QTreeWidgetItem(xtFolders);
    top->setText(0, Q(u->Name()));
    for (int i = 0; i < u->Folders->Count(); ++i)
      if (TMailFolder *f = u->Folders->GetSubfolder(i)) add(top, f);
  }
  xtFolders->resizeColumnToContents(0);
  // Selecting from code does not emit itemClicked, so the destination edit stays as it is.
  if (inbox) xtFolders->setCurrentItem(inbox);
}

void TActionSetup::FillColours() {
  auto *c = findChild<QComboBox *>(QStringLiteral("cobColour"));
  c->clear();
  // The id travels as item data beside the visible name, so code that reads the choice does not
  // depend on the caption.
  if (ColourGroups)
    for (const auto &[name, id] : ColourGroups()) c->addItem(Q(name), QVariant::fromValue(id));
  if (c->count() > 0) c->setCurrentIndex(0);
}

// Returns true when the current page may be accepted. Otherwise Reason holds the text to show and
// Focus the control to return to. Hidden pages are not examined, as their controls do not belong
// to the action being edited.
bool TActionSetup::CheckPage(std::u16string &Reason, QWidget *&Focus) {
  const auto edit = [this](const char *n) { return findChild<QLineEdit *>(QString::fromLatin1(n)); };
  const auto checked = [this](const char *n) { return findChild<QAbstractButton *>(QString::fromLatin1(n))->isChecked(); };
  const auto folder = [&](QLineEdit *e) {
    Reason = CheckFolderPath(U(e->text()));
    if (Reason.empty()) {
      // The form of the path is checked first, then the folder is sought in the action's own
      // account and after that among all. A folder that is not found passes, since it may be
      // created later; a virtual one is refused.
      TMailFolder *f = User ? User->FindFolder(U(e->text().trimmed())) : nullptr;
      if (!f) f = FindFolderByPath(U(e->text().trimmed()), nullptr);
      if (f && f->IsVirtual()) Reason = GetLngStringDef(2705, u"You can't select virtual folder as destination");
    }
    // Set on success as well, which does no harm because done reads Focus when the check fails.
    Focus = e;
    return Reason.empty();
  };
  const auto filled = [&](QLineEdit *e, const std::u16string &Name, const char16_t *Default) {
    if (!e->text().trimmed().isEmpty()) return true;
    Reason = Named(Name, Default);
    Focus = e;
    return false;
  };
  switch (Book->currentIndex()) {
  case tsFolder: return folder(edit("eFolder"));
  case tsRedirect: return filled(edit("eRedirectAddr"), u"FltActInvalidRedirectAddress", u"Please, fill the redirect address");
  case tsExport: return filled(edit("eExportFile"), u"FltActInvalidFileName", u"Please, fill the file name");
  case tsExternal:
    if (!filled(edit("eCmdLine"), u"FltActInvalidCommandLine", u"Command line should be filled")) return false;
    // The folder is tested when import is ticked; without the tick an empty folder edit is
    // accepted.
    return !checked("cbRunImport") || folder(edit("eRunImportFolder"));
  case tsExtract:
    return filled(edit("eExtractDir"), u"FltActInvalidDestDir", u"Please, specify destination directory");
  case tsSound:
    // isFile is false for a missing path and for a directory, so an empty edit fails here too. The
    // test is skipped when a system sound is chosen.
    if (checked("rbWAV") && !QFileInfo(edit("eSound")->text()).isFile()) {
      Reason = Named(u"FltActInvalidWAVFile", u"You have to select correct WAV file");
      Focus = edit("eSound");
      return false;
    }
    return true;
  case tsUserParam:
    return filled(edit("eParam"), u"FltActInvalidUserParam", u"Please, fill the user parameter name");
  default: return true;
  }
}

// Catches every way of closing through QDialog's result. Returning before QDialog::done leaves the
// dialog open with its contents, so the user can correct the entry.
void TActionSetup::done(int r) {
  if (r == QDialog::Accepted) {
    std::u16string reason;
    QWidget *focus = nullptr;
    if (!CheckPage(reason, focus)) {
      // The text stays in LastError after a failed check, and is cleared again once the dialog
      // really closes, by OK or by Cancel.
      LastError = GetLngStringDef(2482, u"Validation") + u"\r\n\r\n" + reason;
      if (ShowError) ShowError(LastError);
      else QMessageBox::critical(this, windowTitle(), Q(LastError));
      // Comes after the message, so the focus lands in the faulty control once the message box has
      // closed.
      if (focus) focus->setFocus();
      return;
    }
  }
  LastError.clear();
  QDialog::done(r);
}
