/*
 * Lets the user manage the OpenPGP key rings in a modal window and choose which found keys to
 * merge into them. Menu actions run through Guarded, act on the selected rows of the list view,
 * and mostly end in SaveAndRefresh. The rows point at keys that the engine owns and frees when the
 * rings are saved, so the rows are emptied before a save and filled again after it, and a key
 * pointer must not be used past that point. The import dialog does the same to an open key manager
 * through BeginRingChange and EndRingChange. File choices and questions go through the
 * PgpKeysDialogs table, which tests can replace.
 */
#include "security/ui/pgp_keys_form.h"

#include "foundation/hook_tables.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <fstream>

#include "config/security_settings.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "platform/utf.h"
#include "security/openpgp/engine/pgp_engine.h"
#include "security/openpgp/engine/pgp_key_commands.h"
#include "security/openpgp/pgp_host.h"
#include "security/ui/pgp_key_props_form.h"
#include "security/ui/pgp_keygen_form.h"
#include "security/ui/pgp_window_bounds.h"

namespace {

// Set by Activate and cleared by StoreState or the destructor, so it is non-null only while an
// activated window has not been closed.
TPGPkeysForm *gOpenKeyManager = nullptr;
// Remembered for the rest of the run.
TPgpKeyListState gKeyListState;

std::uint32_t NowSeconds() { return static_cast<std::uint32_t>(PgpNow()); }

std::string Comment() { return Utf16ToUtf8(PgpSettings().CommentBlock); }

// The whole file written anew (a new file beside it renamed over it). A
// file of secret keys is readable by the user alone, also when it replaces
// one that others could read.
bool WriteWhole(const std::u16string &Name, const std::string &Data, bool Secret) {
  if (Secret) ::chmod(Utf16ToUtf8(Name).c_str(), 0600);
  int error = 0;
  return WriteFileAtomically(Name, Data, error);
}

QString QT(const std::u16string &S) { return QString::fromStdU16String(S); }

// Two filters for Qt, separated by ";;": "txt" gives "*.txt;;*", the second of which shows every
// file.
std::u16string FileFilter(const std::u16string &Ext) { return u"*." + Ext + u";;*"; }

// Runs a command of the window; a failure is logged and shown, never left to Qt.
void Guarded(const char16_t *Where, const std::function<void()> &Command) {
  // Qt's event delivery is not made for exceptions passing through it, so a command started by a
  // signal has to end here. Only std::exception and its descendants are caught.
  try {
    Command();
  } catch (const std::exception &e) {
    WriteExLog(u"pgpkeys", Where, &e);
    ErrorBox(Utf8ToUtf16(e.what()));
  }
}

}  // namespace

// The defaults are built at the first call and live as long as the program. Callers get a
// reference, so replacing a member changes it for all later users.
TPgpKeysDialogs &PgpKeysDialogs() {
  static TPgpKeysDialogs d = hook_tables::RegisteredTableOver<TPgpKeysDialogs>("PgpKeysDialogs", &PgpKeysDialogs, [] {
    TPgpKeysDialogs r;
    r.SaveFile = [](QWidget *Owner, const std::u16string &Title, const std::u16string &Ext) {
      // A dialog object and not QFileDialog::getSaveFileName, because the static call has no
      // default suffix: here "keys" typed without one becomes "keys.txt".
      QFileDialog dlg(Owner, QT(Title), QString(), QT(FileFilter(Ext)));
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      dlg.setDefaultSuffix(QT(Ext));
      return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
                 ? dlg.selectedFiles().front().toStdU16String()
                 : std::u16string();
    };
    r.OpenFiles = [](QWidget *Owner, const std::u16string &Title, const std::u16string &Ext) {
      std::vector<std::u16string> out;
      for (const QString &f : QFileDialog::getOpenFileNames(Owner, QT(Title), QString(), QT(FileFilter(Ext))))
        out.push_back(f.toStdU16String());
      return out;
    };
    r.AskName = [](QWidget *, std::u16string &Name) {
      TInputRequest q;
      q.Caption = u"Create New Name (OpenPGP User ID)";
      q.Prompt = u"New Name (OpenPGP User ID)";
      return InputBox(q, Name);
    };
    r.GenerateKey = [](QWidget *Owner) { return PgpStartKeyGeneration(Owner); };
    r.Properties = [](QWidget *Owner, TpgpKey &Key) {
      return PgpShowKeyProperties(Owner, Key, [] {
        // The window is looked up when the callback runs, not captured, so nothing is touched if
        // no key manager is open by then.
        if (TPGPkeysForm *open = PgpOpenKeyManagerWindow()) open->ListBox->Changed();
      });
    };
    return r;
  }());
  return d;
}
PL_REGISTER_HOOK_TABLE(PgpKeysDialogs)

// ---- the key manager ----

TPGPkeysForm::TPGPkeysForm(QWidget *Owner) : TBasicForm(Owner) {
  setWindowTitle(QStringLiteral("OpenPGP Key Manager"));
  resize(720, 400);
  auto *top = new QVBoxLayout(this);
  Menu = new QMenuBar(this);
  top->setMenuBar(Menu);
  ListBox = new TPgpKeyListView(2, this);
  top->addWidget(ListBox);
  Popup = new QMenu(this);

  // For commands without parameters. The action is added to the window itself, so its shortcut
  // works anywhere in the window, and the slot runs inside Guarded.
  auto make = [this](const char *Text, QKeySequence Key, void (TPGPkeysForm::*Slot)()) {
    auto *a = new QAction(QString::fromLatin1(Text), this);
    if (!Key.isEmpty()) a->setShortcut(Key);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    connect(a, &QAction::triggered, this, [this, Slot] { Guarded(u"command", [this, Slot] { (this->*Slot)(); }); });
    return a;
  };
  miCopy = make("&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), &TPGPkeysForm::Copy);
  // setShortcuts replaces the whole list, so the key already given to make has to be named again.
  miCopy->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
  miPaste = make("&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), &TPGPkeysForm::Paste);
  miPaste->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
  miDelete = make("&Delete", QKeySequence(Qt::CTRL | Qt::Key_Delete), &TPGPkeysForm::DeleteSelection);
  miSelectAll = make("Select &All", QKeySequence(Qt::CTRL | Qt::Key_A), &TPGPkeysForm::SelectAll);
  // Collapse and expand share one method with a bool, which make cannot bind, so they are
  // connected by hand, as are enable and disable below.
  miCollapse = new QAction(QStringLiteral("Co&llapse Selection"), this);
  connect(miCollapse, &QAction::triggered, this, [this] { Guarded(u"collapse", [this] { CollapseSelection(false); }); });
  miExpand = new QAction(QStringLiteral("E&xpand Selection"), this);
  connect(miExpand, &QAction::triggered, this, [this] { Guarded(u"expand", [this] { CollapseSelection(true); }); });
  miSign = make("Sign...", QKeySequence(Qt::CTRL | Qt::Key_S), &TPGPkeysForm::Sign);
  miSetDefault = make("Set as Default Key", QKeySequence(Qt::ALT | Qt::Key_D), &TPGPkeysForm::SetAsDefault);
  miAddName = make("Add Name...", QKeySequence(Qt::ALT | Qt::Key_A), &TPGPkeysForm::AddName);
  miNewKey = make("&New Key...", QKeySequence(Qt::CTRL | Qt::Key_N), &TPGPkeysForm::NewKey);
  miEnable = new QAction(QStringLiteral("&Enable"), this);
  miEnable->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  addAction(miEnable);
  connect(miEnable, &QAction::triggered, this, [this] { Guarded(u"enable", [this] { SetEnabled(true); }); });
  miDisable = new QAction(QStringLiteral("&Disable"), this);
  miDisable->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  addAction(miDisable);
  connect(miDisable, &QAction::triggered, this, [this] { Guarded(u"disable", [this] { SetEnabled(false); }); });
  miRevoke = make("&Revoke...", QKeySequence(Qt::CTRL | Qt::Key_R), &TPGPkeysForm::Revoke);
  miImport = make("I&mport...", QKeySequence(Qt::Key_F2), &TPGPkeysForm::Import);
  miExport = make("E&xport...", QKeySequence(Qt::Key_F3), &TPGPkeysForm::Export);
  miProperties = make("Key P&roperties...", QKeySequence(Qt::Key_Return), &TPGPkeysForm::Properties);

  QMenu *edit = Menu->addMenu(QStringLiteral("&Edit"));
  QMenu *keys = Menu->addMenu(QStringLiteral("&Keys"));
  // The menu bar and the popup hold the same QAction objects, so UpdateMenus sets each state once
  // for both.
  for (QMenu *m : {edit, Popup}) {
    m->addActions({miCopy, miPaste, miDelete});
    m->addSeparator();
    m->addActions({miSelectAll, miCollapse, miExpand});
  }
  Popup->addSeparator();
  for (QMenu *m : {keys, Popup}) {
    m->addActions({miSign, miSetDefault, miAddName, miNewKey});
    m->addSeparator();
    m->addActions({miEnable, miDisable, miRevoke});
    m->addSeparator();
    m->addActions({miImport, miExport, miProperties});
  }
  ListBox->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListBox, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { Popup->popup(ListBox->mapToGlobal(P)); });
  connect(ListBox, &TPgpKeyListView::SelectionChanged, this, &TPGPkeysForm::UpdateMenus);
  connect(ListBox, &TPgpKeyListView::PropertiesRequested, this,
          [this] { Guarded(u"properties", [this] { Properties(); }); });
  ApplyPgpWindowBounds(*this, PgpWindowSettings().KeyManager);
}

TPGPkeysForm::~TPGPkeysForm() {
  // Covers a window destroyed without passing through done. The comparison keeps one window from
  // clearing the entry of another.
  if (gOpenKeyManager == this) gOpenKeyManager = nullptr;
}

void TPGPkeysForm::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // A window can get several show events in its life; only the first loads the rings.
  if (!FActivated) Activate();
}

void TPGPkeysForm::Activate() {
  if (FActivated) return;
  FActivated = true;
  gOpenKeyManager = this;
  PgpLoadKeyRings();
  // Filled with the state that the previous key manager left behind in this run, after the rings
  // are loaded, since the rows are made from them.
  ListBox->Fill(PgpKeyList(), &gKeyListState);
  UpdateMenus();
  bool secret = false;
  for (const auto &k : PgpKeyList()) secret = secret || k->F_sec;
  // Posted and not called, because the wizard is modal and would otherwise run inside the show
  // event, before this window is up. Rings holding only public keys count as having no key of the
  // user's own.
  if (!secret)
    QMetaObject::invokeMethod(this, [this] { Guarded(u"new key", [this] { NewKey(); }); }, Qt::QueuedConnection);
}

void TPGPkeysForm::UpdateMenus() {
  // The same rules are asked again inside SetAsDefault and Revoke, so the menu and the command
  // cannot disagree. Actions not set here, such as miDelete and miImport, stay enabled;
  // DeleteSelection returns by itself when nothing is selected.
  const TPgpKeyCommands c = PgpKeyCommandsFor(ListBox->Rows, PgpDefaultKey());
  miCopy->setEnabled(c.Copy);
  miPaste->setEnabled(!QApplication::clipboard()->text().isEmpty());
  miSign->setEnabled(c.Sign);
  miSetDefault->setEnabled(c.SetDefault);
  miAddName->setEnabled(c.AddName);
  miEnable->setEnabled(c.Enable);
  miDisable->setEnabled(c.Disable);
  miRevoke->setEnabled(c.Revoke);
  miExport->setEnabled(c.Export);
  miProperties->setEnabled(c.Properties);
}

void TPGPkeysForm::SaveAndRefresh() {
  // The state has to be taken while the rows still exist, and the rows emptied before the save,
  // which leaves their key pointers dangling. Callers must not use a TpgpKey pointer they took
  // before this call.
  const TPgpKeyListState state = ListBox->Rows.State();
  ListBox->Rows.Clear();
  PgpSaveKeyRings();
  ListBox->Fill(PgpKeyList(), &state);
  UpdateMenus();
}

void TPGPkeysForm::BeginRingChange() {
  // The first half of SaveAndRefresh for a caller that saves the rings itself. The state waits in
  // FPendingState, and the list stays empty until EndRingChange, so the two calls must come as a
  // pair.
  FPendingState = ListBox->Rows.State();
  ListBox->Rows.Clear();
}

void TPGPkeysForm::EndRingChange() {
  ListBox->Fill(PgpKeyList(), &FPendingState);
  UpdateMenus();
}

void TPGPkeysForm::Copy() {
  // Public parts only: the clipboard is readable by every program.
  const std::string text = PgpExportKeys(ListBox->Rows.SelectedKeys(), false, Comment());
  // With nothing to export the clipboard keeps what it had.
  if (!text.empty()) QApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TPGPkeysForm::Paste() {
  // Trimmed first, so a clipboard with only blanks or line ends counts as empty.
  const QByteArray text = QApplication::clipboard()->text().trimmed().toUtf8();
  if (text.isEmpty()) return;
  TMemoryStream s(std::string(text.constData(), static_cast<std::size_t>(text.size())));
  PgpImportKeys(&s, AsForm(this));
}

void TPGPkeysForm::DeleteSelection() {
  TPgpKeyRows &rows = ListBox->Rows;
  const int n = static_cast<int>(rows.SelectedItems().size());
  if (n == 0) return;
  // The question here is for several items only; a single one goes straight to DeleteSelected.
  if (n > 1) {
    static const char16_t *const kAsk[] = {u"Are you sure you wish to delete %d OpenPGP keys?",
                                           u"Are you sure you wish to delete %d OpenPGP user IDs?",
                                           u"Are you sure you wish to delete %d OpenPGP signatures?"};
    // The selection level picks the wording: 0 keys, 1 user IDs, 2 signatures. Three user IDs give
    // "Are you sure you wish to delete 3 OpenPGP user IDs?". The clamp keeps the index within the
    // table.
    std::u16string q = kAsk[std::clamp(rows.SelectionLevel, 0, 2)];
    q.replace(q.find(u"%d"), 2, Utf8ToUtf16(std::to_string(n)));
    if (!AskYesNoWarning(q)) return;
  }
  rows.DeleteSelected(PgpKeyList());
  // The default key may have been among those deleted, so this comes after the deletion and before
  // the save.
  PgpSelectDefaultKey();
  SaveAndRefresh();
}

void TPGPkeysForm::Sign() {
  if (PgpCheckDefaultKey()) return;
  std::vector<TpgpItem *> items;
  // Keys and user IDs can be signed; with signatures selected the list stays empty and the command
  // ends.
  if (ListBox->Rows.SelectionLevel <= 1) items = ListBox->Rows.SelectedItems();
  if (items.empty()) return;
  PgpSignItems(items, NowSeconds());
  SaveAndRefresh();
}

void TPGPkeysForm::SetEnabled(bool Enable) {
  // The engine stores the opposite flag, so Enable is inverted.
  PgpSetKeysDisabled(ListBox->Rows.SelectedKeys(), !Enable);
  SaveAndRefresh();
}

void TPGPkeysForm::AddName() {
  const std::vector<TpgpKey *> keys = ListBox->Rows.SelectedKeys();
  // The command needs exactly one key with a secret part; the test on the size also guards
  // keys[0].
  if (keys.size() != 1 || !keys[0]->F_sec) return;
  std::u16string name;
  if (!PgpKeysDialogs().AskName(this, name)) return;
  // The engine keeps user IDs in the ANSI code page's 8 bits as PGP 2.x did; UTF-8 here.
  if (!PgpAddUserId(*keys[0], Utf16ToUtf8(name), NowSeconds())) return;
  SaveAndRefresh();
}

void TPGPkeysForm::SetAsDefault() {
  const std::vector<TpgpKey *> keys = ListBox->Rows.SelectedKeys();
  if (keys.size() != 1 || !keys[0]->pub || !keys[0]->F_sec) return;
  if (!PgpKeyCommandsFor(ListBox->Rows, PgpDefaultKey()).SetDefault) return;
  PgpSetDefaultKey(*keys[0]);
  // No ring is saved here, so the row pointers stay good and a redraw is enough.
  ListBox->Changed();
  UpdateMenus();
}

void TPGPkeysForm::Revoke() {
  // Works on the key at the caret, not on the whole selection, and there may be none.
  TpgpKey *k = ListBox->Rows.CaretKey();
  if (!k || !PgpKeyCommandsFor(ListBox->Rows, PgpDefaultKey()).Revoke) return;
  const std::u16string q = u"Are you sure you want to revoke the OpenPGP key belonging to " + Utf8ToUtf16(k->Title()) +
                           u"?\r\nOnce distributed, others will be unable to encrypt data to this key.";
  if (!AskOkCancelWarning(q)) return;
  // Refreshed only when the revocation was made. The pointer k is not used after that, as the
  // refresh may free its key.
  if (PgpRevokeKey(*k, NowSeconds())) SaveAndRefresh();
}

void TPGPkeysForm::Export() {
  const std::vector<TpgpKey *> keys = ListBox->Rows.SelectedKeys();
  const std::string pub = PgpExportKeys(keys, false, Comment());
  if (!pub.empty()) {
    const std::u16string name = PgpKeysDialogs().SaveFile(this, u"Export OpenPGP Public Key(s) to File", u"txt");
    // Cancelling the public file ends the whole command, so the private keys are not offered
    // either. A failed write only shows its box, and the question below still comes.
    if (name.empty()) return;
    if (!WriteWhole(name, pub, false)) ErrorBox(u"Cannot create file \"" + name + u"\"");
  }
  bool secret = false;
  // One selected key with a secret part is enough for the question; for public keys alone it is
  // never asked.
  for (const TpgpKey *k : keys) secret = secret || k->F_sec;
  if (!secret || !AskYesNo(u"Export OpenPGP Private Key(s) as well?")) return;
  const std::u16string name = PgpKeysDialogs().SaveFile(this, u"Export OpenPGP Private Key(s) to File", u"txt");
  if (name.empty()) return;
  // Built only after the user has agreed and named a file, so a cancelled export does not bring
  // the private keys' text into memory.
  std::string sec = PgpExportKeys(keys, true, Comment());
  if (!WriteWhole(name, sec, true)) ErrorBox(u"Cannot create file \"" + name + u"\"");
  std::fill(sec.begin(), sec.end(), '\0');
}

void TPGPkeysForm::Import() {
  // Each file is read and imported by itself: one that cannot be opened is logged and shown, and
  // the loop goes on with the next.
  for (const std::u16string &name : PgpKeysDialogs().OpenFiles(this, u"Import OpenPGP Key(s) from File(s)", u"txt")) {
    std::string data;
    try {
      std::ifstream f(Utf16ToUtf8(name), std::ios::binary);
      // A stream does not throw by default when opening fails; this throw brings that case to the
      // same handler as a read error.
      if (!f) throw Exception(u"Cannot open file \"" + name + u"\"");
      data.assign(std::istreambuf_iterator<char>(f), {});
    } catch (const std::exception &e) {
      WriteExLog(u"pgpkeys", u"1", &e);
      ErrorBox(u"Cannot open file \"" + name + u"\"");
      continue;
    }
    TMemoryStream s(data);
    PgpImportKeys(&s, AsForm(this));
  }
}

void TPGPkeysForm::SelectAll() {
  ListBox->Rows.SelectAllKeys();
  ListBox->Changed();
  UpdateMenus();
}

void TPGPkeysForm::CollapseSelection(bool Expand) {
  TPgpKeyRows &rows = ListBox->Rows;
  // From the bottom up, because expanding or collapsing row r moves only the rows below it. With
  // keys in rows 0 and 1 selected, going down would expand 0 first and then find a user ID of it
  // in row 1.
  for (int r = rows.Count() - 1; r >= 0; --r) {
    // A reference into the vector that Expand and Collapse change, so it must not be used after
    // either call.
    const TPgpKeyRow &row = rows.Rows[static_cast<std::size_t>(r)];
    if (!row.Selected || row.Level != rows.SelectionLevel) continue;
    if (Expand) rows.Expand(r);
    else rows.Collapse(r);
  }
  ListBox->Changed();
}

void TPGPkeysForm::NewKey() {
  // The wizard has only put the key into the list in memory; it reaches the ring files with this
  // save.
  if (PgpKeysDialogs().GenerateKey(this)) SaveAndRefresh();
}

void TPGPkeysForm::Properties() {
  // Only with keys selected: for a user ID or a signature the command does nothing.
  TpgpKey *k = ListBox->Rows.SelectionLevel == 0 ? ListBox->Rows.CaretKey() : nullptr;
  if (!k) return;
  // True means that the key's trust changed, which has to be saved; otherwise the rings stay as
  // they are and the list is only redrawn.
  if (PgpKeysDialogs().Properties(this, *k)) SaveAndRefresh();
  else ListBox->Changed();
}

void TPGPkeysForm::StoreState() {
  // Runs once. A second pass would store the state of the emptied list over the good one.
  if (FClosed) return;
  FClosed = true;
  gKeyListState = ListBox->Rows.State();
  ListBox->Rows.Clear();
  // A maximised or minimised window keeps the bounds stored earlier, so the next one opens at its
  // last normal size.
  if (!isMaximized() && !isMinimized()) PgpWindowSettings().KeyManager = PgpWindowBoundsOf(*this);
  // The rings are read again at their next use.
  PgpImportCandidates().reset();
  // Comes after Rows.Clear, because this frees the keys that the rows pointed at.
  PgpFreeKeyLists();
  if (gOpenKeyManager == this) gOpenKeyManager = nullptr;
}

void TPGPkeysForm::done(int R) {
  // Stored before the base class closes the dialog, while its bounds and rows still stand.
  StoreState();
  TBasicForm::done(R);
}

TPGPkeysForm *PgpOpenKeyManagerWindow() { return gOpenKeyManager; }

bool PgpShowKeyManager(TForm *AOwner) {
  // The unique_ptr destroys the window once exec returns. The result is true however the user
  // closed it.
  std::unique_ptr<TPGPkeysForm> f(TBasicForm::CreateForm<TPGPkeysForm>(FormOf(AOwner)));
  f->exec();
  return true;
}

// ---- the import dialog ----

TPgpKeyImport::TPgpKeyImport(QWidget *Owner) : TBasicForm(Owner) {
  setWindowTitle(QStringLiteral("Select Keys to Import"));
  resize(640, 320);
  auto *top = new QVBoxLayout(this);
  ListBox = new TPgpKeyListView(0, this);
  ListBox->Header->resizeSection(0, 320);
  top->addWidget(ListBox);
  auto *row = new QHBoxLayout;
  bSelectAll = new QPushButton(QStringLiteral("&Select All"), this);
  bDeselectAll = new QPushButton(QStringLiteral("&Deselect All"), this);
  bImport = new QPushButton(QStringLiteral("&Import"), this);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bImport->setDefault(true);
  row->addWidget(bSelectAll);
  row->addWidget(bDeselectAll);
  row->addStretch();
  row->addWidget(bImport);
  row->addWidget(bCancel);
  top->addLayout(row);
  connect(bSelectAll, &QPushButton::clicked, this, [this] {
    ListBox->Rows.SelectAllKeys();
    ListBox->Changed();
    UpdateButtons();
  });
  connect(bDeselectAll, &QPushButton::clicked, this, [this] {
    // Clears the flags in the rows directly, so the view and the button have to be told by the two
    // calls that follow.
    for (auto &r : ListBox->Rows.Rows) r.Selected = false;
    ListBox->Changed();
    UpdateButtons();
  });
  connect(bImport, &QPushButton::clicked, this, [this] { Guarded(u"import", [this] { accept(); }); });
  connect(bCancel, &QPushButton::clicked, this, &TPgpKeyImport::reject);
  connect(ListBox, &TPgpKeyListView::SelectionChanged, this, &TPgpKeyImport::UpdateButtons);
}

void TPgpKeyImport::FillCandidates() {
  // The rings must be in memory before accept merges into them, and this dialog can open without a
  // key manager that has loaded them.
  PgpLoadKeyRings();
  auto &candidates = PgpImportCandidates();
  if (!candidates) return;
  ListBox->Fill(*candidates, nullptr);
  // Everything is selected at first, so pressing Import at once takes all the keys found.
  ListBox->Rows.SelectAllKeys();
  ListBox->Changed();
  UpdateButtons();
}

void TPgpKeyImport::UpdateButtons() { bImport->setEnabled(!ListBox->Rows.SelectedKeys().empty()); }

void TPgpKeyImport::accept() {
  auto &candidates = PgpImportCandidates();
  if (!candidates) return;
  // Taken before the rows are emptied. The pointers stay good after that because the candidates
  // list, not the rows, owns the keys.
  const std::vector<TpgpKey *> chosen = ListBox->Rows.SelectedKeys();
  ListBox->Rows.Clear();
  // The rings are read again after the save: the key manager's rows would point at freed keys.
  TPGPkeysForm *open = PgpOpenKeyManagerWindow();
  if (open) open->BeginRingChange();
  for (TpgpKey *k : chosen) {
    for (auto &p : *candidates) {
      // The selection gives plain pointers, so the owning entry is found by address and then moved
      // into the merge.
      if (p.get() != k) continue;
      PgpMergeKey(std::move(p));
      break;
    }
  }
  // Entries emptied by the move are dropped only now, so the loops above never erase from the list
  // they walk. Of candidates a, b and c with a and c chosen, b remains.
  std::erase_if(*candidates, [](const auto &p) { return !p; });
  PgpSaveKeyRings();
  // Only after the save, so that the key manager's new rows point at the keys as read again.
  if (open) open->EndRingChange();
  TBasicForm::accept();
}

void PgpShowImportDialogWindow() {
  if (!PgpImportCandidates() || PgpImportCandidates()->empty()) return;
  // The key manager becomes the owner when one is open; otherwise the dialog is created with a
  // null owner.
  std::unique_ptr<TPgpKeyImport> f(TBasicForm::CreateForm<TPgpKeyImport>(gOpenKeyManager));
  f->FillCandidates();
  f->exec();
}
