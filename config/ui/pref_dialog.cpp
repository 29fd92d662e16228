/*
 * Builds the preferences dialog from the page table: a tree on the left and a tab book with a
 * hidden tab bar on the right, matched by position, so that tree node i in depth-first order
 * stands for tab i. The constructor makes the pages and installs their handlers; the first show
 * fixes the captions, removes restricted pages and picks the start page. A selection runs from the
 * tree through tvTreeChange to BookChange, which lets the page's handler load its controls. OK
 * checks the folder template, lets the loaded handlers store, writes the settings and closes
 * through done.
 */
#include "config/ui/pref_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "config/config_db.h"
#include "config/editor_sections.h"
#include "config/pref_pages.h"
#include "config/ui/pref_general_pages.h"
#include "config/ui/pref_list_pages.h"
#include "config/ui/pref_message_list_pages.h"
#include "config/ui/pref_plugin_pages.h"
#include "config/ui/pref_program_services.h"
#include "config/ui/pref_viewer_pages.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/ui/dialog_utils.h"

namespace {

QString Q(const char16_t *s) { return QString::fromStdU16String(s); }

}  // namespace

TGlobalPrefDlg::TGlobalPrefDlg(QWidget *Owner, int StartFrom, std::set<int> Restrictions, TPrefNeighbours Neighbours)
    : QDialog(Owner),
      FStartFrom(StartFrom),
      fRestrictions(std::move(Restrictions)),
      fNeighbours(WithProgramNeighbours(Neighbours)) {
  setObjectName(QStringLiteral("GlobalPrefDlg"));
  setWindowTitle(QStringLiteral("Preferences"));
  tvTree = new QTreeWidget(this);
  tvTree->setObjectName(QStringLiteral("tvTree"));
  tvTree->setHeaderHidden(true);
  tvTree->setMinimumWidth(200);
  Book = new QTabWidget(this);
  Book->setObjectName(QStringLiteral("Book"));
  Book->tabBar()->hide();

  const auto &table = PrefPageTable();
  std::vector<QTreeWidgetItem *> nodes;
  for (const TPrefPageInfo &info : table) {
    auto *page = new QWidget;
    page->setObjectName(Q(info.Name));
    page->setProperty("helpContext", info.HelpContext);
    auto *layout = new QVBoxLayout(page);
    auto *title = new QLabel(Q(info.Caption), page);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    // The constructor and bOKClick use edVFolderTempl without a check, so the table must keep a
    // page of this name.
    if (info.Name == std::u16string_view(u"tsGeneral")) {
      auto *label = new QLabel(QStringLiteral("&Virtual folder name template:"), page);
      edVFolderTempl = new QLineEdit(page);
      edVFolderTempl->setObjectName(QStringLiteral("edVFolderTempl"));
      label->setBuddy(edVFolderTempl);
      layout->addWidget(label);
      layout->addWidget(edVFolderTempl);
    }
    layout->addStretch();
    Book->addTab(page, Q(info.Caption));
    // Parent is an index into the nodes made so far, so a parent must stand before its children in
    // the table. Since nodes and tabs are matched by position, the rows must also follow the
    // depth-first order of the tree.
    QTreeWidgetItem *node = info.Parent < 0 ? new QTreeWidgetItem(tvTree)
                                            : new QTreeWidgetItem(nodes[static_cast<std::size_t>(info.Parent)]);
    node->setText(0, Q(info.Name));
    nodes.push_back(node);
  }

  bOK = new QPushButton(QStringLiteral("OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  bHelp = new QPushButton(QStringLiteral("Help"), this);
  bHelp->setObjectName(QStringLiteral("bHelp"));
  auto *top = new QHBoxLayout;
  top->addWidget(tvTree);
  top->addWidget(Book, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  buttons->addWidget(bHelp);
  auto *main = new QVBoxLayout(this);
  main->addLayout(top, 1);
  main->addLayout(buttons);
  resize(760, 520);

  connect(bOK, &QPushButton::clicked, this, &TGlobalPrefDlg::bOKClick);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(tvTree, &QTreeWidget::currentItemChanged, this, [this] { tvTreeChange(); });
  // Lets eventFilter see the keys before the tree does while the tree has the focus.
  tvTree->installEventFilter(this);

  // The Active Correspondents page goes before the dialog is shown; its node
  // is re-used by the page after it.
  if (QWidget *meta = Page(QStringLiteral("MetaFolder"))) {
    // removeTab only takes the page out of the book and does not delete it, hence the delete that
    // follows.
    Book->removeTab(Book->indexOf(meta));
    delete meta;
  }
  // Stays hidden until FormActivate has removed pages and selected the first one to show.
  Book->hide();

  // Kept so that OK writes the template only if it was changed; without an account the field just
  // shows the default.
  fInitVFolderTempl = fNeighbours.Account ? fNeighbours.Account->VFolderTemplate() : std::u16string(u"%Name");
  edVFolderTempl->setText(QString::fromStdU16String(fInitVFolderTempl));
  InstallGeneralPrefPages(*this, fNeighbours);
  InstallViewerPrefPages(*this, fNeighbours);
  InstallListPrefPages(*this, fNeighbours);
  InstallPluginPrefPages(*this, fNeighbours);
  InstallMessageListPrefPages(*this, fNeighbours);
}

TGlobalPrefDlg::~TGlobalPrefDlg() = default;

// The dialog owns the handler. A second call for the same page replaces the first handler and
// counts as not loaded, so nothing is stored through it until it has loaded.
void TGlobalPrefDlg::SetPageHandler(const QString &PageName, TPrefLoadTime When,
                                    std::unique_ptr<TPrefPageHandler> Handler) {
  fHandlers[PageName] = THandler{When, std::move(Handler), false};
}

// Null when no page has that name, for instance after the page was removed; callers have to expect
// this.
QWidget *TGlobalPrefDlg::Page(const QString &Name) const {
  for (int i = 0; i < Book->count(); ++i)
    if (Book->widget(i)->objectName() == Name) return Book->widget(i);
  return nullptr;
}

// The page setup must happen once, but a show event comes each time the dialog is shown; fShown
// guards FormShow, and FormActivate guards itself with Activated.
void TGlobalPrefDlg::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  if (!fShown) {
    fShown = true;
    FormShow();
  }
  FormActivate();
}

void TGlobalPrefDlg::FormShow() {
  // Each node takes its page's caption; nodes beyond the pages go.
  std::vector<QTreeWidgetItem *> all;
  for (QTreeWidgetItemIterator it(tvTree); *it; ++it) all.push_back(*it);
  // The constructor deleted a page but kept its node, so later captions move up by one: with tab 4
  // gone, node 4 takes the caption of the old tab 5, and the last node is left over. Going
  // backwards deletes children before their parent, whose deletion would otherwise free them first
  // and leave dangling pointers in the list.
  for (std::size_t i = all.size(); i-- > 0;) {
    if (static_cast<int>(i) < Book->count()) all[i]->setText(0, Book->tabText(static_cast<int>(i)));
    else delete all[i];
  }
}

void TGlobalPrefDlg::FormActivate() {
  if (Activated) return;
  Activated = true;
  HiPage = Book->count() - 1;
  fLink = std::make_unique<TTreePageLink>(this, tvTree, Book);
  for (const std::u16string &name : PrefPagesToRemove(fRestrictions))
    fLink->DeletePageByName(QString::fromStdU16String(name));
  // HiPage is the highest page that may be selected. With 30 pages it starts at 29, and two marked
  // pages bring it down to 27.
  HiPage -= fLink->MarkedCount();
  fLink->RemoveDeletedPages();

  // These handlers load even if their page is never opened, so OK stores them as well. Pages above
  // HiPage are passed over and stay unloaded.
  for (auto &[name, h] : fHandlers)
    if (h.When == TPrefLoadTime::Activation && Page(name) && Book->indexOf(Page(name)) <= HiPage) {
      h.Handler->Load(*this);
      h.Loaded = true;
    }

  const int other = Book->indexOf(Page(QStringLiteral("tsExpertOptions")));
  // Opens every branch except the expert options; if that page is gone, other is -1 and all
  // branches open.
  for (QTreeWidgetItemIterator it(tvTree); *it; ++it)
    (*it)->setExpanded(TTreePageLink::IndexOfNode(tvTree, *it) != other || other < 0);
  // Up to three selections follow one another and the last valid one wins: page 0, the remembered
  // page, then the page the caller asked for. Each passes through BookChange, so a page selected
  // only on the way may load its handler too.
  SelectPage(0);

  const int stored = EditorSettings().PreferenceIndex;
  // The stored index counts from 1, so 0 means nothing is remembered and 5 means page 4. A value
  // past HiPage is ignored, as pages may be missing this time.
  if (stored >= 1 && stored - 1 <= HiPage) SelectPage(stored - 1);

  const std::u16string start = PrefStartPageName(FStartFrom);
  QWidget *startPage = start.empty() ? nullptr : Page(QString::fromStdU16String(start));
  const int startIndex = startPage ? Book->indexOf(startPage) : -1;
  if (startIndex > 0 && startIndex <= HiPage) SelectPage(startIndex);
  Book->show();
}

void TGlobalPrefDlg::SelectPage(int Index) {
  if (QTreeWidgetItem *node = TTreePageLink::NodeAt(tvTree, Index)) {
    // Setting the item that is already current sends no signal, so tvTreeChange would not run; the
    // page is then switched directly.
    if (tvTree->currentItem() == node) {
      Book->setCurrentIndex(Index);
      BookChange();
    } else {
      tvTree->setCurrentItem(node);
    }
  }
}

void TGlobalPrefDlg::tvTreeChange() {
  QTreeWidgetItem *node = tvTree->currentItem();
  // Loading a page may move the tree selection again; the flag stops that from starting a second
  // page change inside the first.
  if (!node || fChangingPage) return;
  fChangingPage = true;
  try {
    Book->setCurrentIndex(TTreePageLink::IndexOfNode(tvTree, node));
    BookChange();
  } catch (const std::exception &e) {
    // A page that fails to load is logged and the dialog stays usable. Its handler is not marked
    // as loaded by that attempt.
    WriteExLog(u"GlbPrefs", u"3", &e);
  }
  fChangingPage = false;
}

void TGlobalPrefDlg::BookChange() {
  QWidget *page = Book->currentWidget();
  if (!page) return;
  const int help = page->property("helpContext").toInt();
  // A page without a help context of its own leaves the one of the previous page in force.
  if (help != 0) fHelpContext = help;
  auto it = fHandlers.find(page->objectName());
  if (it == fHandlers.end()) return;
  THandler &h = it->second;
  // EveryShow fills the page at each visit, FirstShow only until one load has succeeded.
  // Activation handlers are not loaded here, as FormActivate does that.
  if (h.When == TPrefLoadTime::EveryShow || (h.When == TPrefLoadTime::FirstShow && !h.Loaded)) {
    h.Handler->Load(*this);
    h.Loaded = true;
  }
}

void TGlobalPrefDlg::SwitchPage(bool Back) { SelectPage(PrefNextPage(Book->currentIndex(), HiPage, Back)); }

void TGlobalPrefDlg::keyPressEvent(QKeyEvent *Event) {
  const bool ctrl = Event->modifiers() & Qt::ControlModifier;
  if (ctrl && (Event->key() == Qt::Key_Tab || Event->key() == Qt::Key_Backtab)) {
    // Ctrl+Shift+Tab can arrive as Backtab or as Tab with Shift held; both go back.
    SwitchPage(Event->key() == Qt::Key_Backtab || (Event->modifiers() & Qt::ShiftModifier));
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TGlobalPrefDlg::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == tvTree && Event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(Event);
    if ((key->modifiers() & Qt::ControlModifier) && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
      keyPressEvent(key);
      // Returning true keeps the key from the tree, which would otherwise handle it as well.
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TGlobalPrefDlg::bOKClick() {
  if (ViewSetChange && fNeighbours.EditorStyles) fNeighbours.EditorStyles->ResetToGenericStyles();
  const std::u16string templ = edVFolderTempl->text().toStdU16String();
  // The placeholder may be in any case, so "%name mail" passes. Without it the dialog stays open
  // and returns before any page handler stores or the settings are written.
  if (!edVFolderTempl->text().toUpper().contains(QStringLiteral("%NAME"))) {
    ErrorBox(GetLngString(2297) + u"\r\n\r\n" + FormatW(GetLngString(2296), {u"%Name"}));
    SelectPage(0);
    edVFolderTempl->setFocus();
    setResult(0);
    return;
  }
  if (templ != fInitVFolderTempl && fNeighbours.Account) fNeighbours.Account->SetVFolderTemplate(templ);
  // Counts from 1, to match FormActivate, which takes 1 off again.
  EditorSettings().PreferenceIndex = TTreePageLink::IndexOfNode(tvTree, tvTree->currentItem()) + 1;
  // A page that never loaded has controls that were not filled from the settings, so storing it
  // could overwrite good values with blanks.
  for (auto &[name, h] : fHandlers)
    if (h.Loaded) h.Handler->Store(*this);
  if (fNeighbours.MenuNavigators) fNeighbours.MenuNavigators->SetNavigatorsVisible(IsMenuNavigatorVisible());
  (fNeighbours.Stores ? fNeighbours.Stores : &fRealStores)->StoreGlobalSettings();
  accept();
}

// OK, Cancel, Escape and the window's close button all end here, so the config store is compressed
// however the dialog closes. After OK this comes behind StoreGlobalSettings, and Closed keeps it
// to one time.
void TGlobalPrefDlg::done(int Result) {
  if (!Closed) {
    Closed = true;
    (fNeighbours.Stores ? fNeighbours.Stores : &fRealStores)->CompressConfigStore();
  }
  QDialog::done(Result);
}

// Blocks until the dialog is closed; answers 1 after OK and 2 for any other way out.
int ShowGlobalPreferences(int StartFrom, QWidget *Owner, std::set<int> Restrictions, TPrefNeighbours Neighbours) {
  TGlobalPrefDlg dialog(Owner, StartFrom, std::move(Restrictions), Neighbours);
  return dialog.exec() == QDialog::Accepted ? 1 : 2;
}
