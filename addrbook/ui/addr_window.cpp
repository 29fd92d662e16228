/*
 * Shows the address books as a tree of books and groups beside a grid of contacts. Focusing a node
 * runs xTreeFocusItem, which sets the current book and group, lists the contacts and updates the
 * commands; a command arrives as a changed property in PropertyValueChanged and acts on that
 * state. Tree objects point to books and groups without owning them, so nodes are dropped before
 * their book is freed. CreateAddressBookWindow also connects the books to editors, filters,
 * templates and message lists through hooks, which FreeAddressBookWindow withdraws before it frees
 * the data.
 */
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/addr_history_tab.h"
#include "addrbook/ui/abook_print.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>

#include "addrbook/addr_profile.h"
#include "addrbook/address_adding.h"
#include "addrbook/address_completion.h"
#include "addrbook/contact_certs.h"
#include "addrbook/contact_messages.h"
#include "addrbook/address_handles.h"
#include "addrbook/address_lookup.h"
#include "addrbook/book_vcard.h"
#include "addrbook/net/book_sync_runs.h"
#include "addrbook/net/directory_search.h"
#include "addrbook/ui/addr_search_window.h"
#include "addrbook/photo_cache.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "addrbook/ui/address_selector.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/book_property_editor.h"
#include "addrbook/ui/column_setup.h"
#include "addrbook/ui/group_editor.h"
#include "addrbook/ui/memo_display.h"
#include "addrbook/ui/sign_in_form.h"
#include "addrbook/net/oauth_task.h"
#include "addrbook/ui/multi_addr_add.h"
#include "addrbook/ui/new_msg_to.h"
#include "composer/address_search.h"
#include "composer/editor_address_book.h"
#include "config/security_settings.h"
#include "foundation/exceptions.h"
#include "foundation/hook_tables.h"
#include "foundation/ui/dialog_utils.h"
#include "foundation/message_boxes.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "filters/engine/msg_source.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/message_helpers.h"
#include "model/model_services.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "msglist/list/ml_columns.h"
#include "msglist/pane/address_helpers.h"
#include "msglist/pane/msglist_pane.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "templates/template_processor.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/ui/vista_status_bar.h"

namespace {

// Window message 2979: the focused node is selected anew once the window is shown.
constexpr int kReselectEvent = QEvent::User + 2979;

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

// The order of group nodes under one node of the tree.
int CompareGroupNodes(TObject *A, TObject *B) {
  // A node without a group compares as equal (0), so this order only has a say between two group
  // nodes.
  auto *GA = dynamic_cast<TAddrTreeObject *>(A);
  auto *GB = dynamic_cast<TAddrTreeObject *>(B);
  return GA && GB && GA->Group && GB->Group ? CompareGroups(GA->Group, GB->Group) : 0;
}

// The drag types of the window's own contacts and group nodes.
const QString kContactsMime = QStringLiteral("application/x-pellam-addrbook-contacts");

// The local files of a drop from outside the window (file URLs), in their order.
std::vector<std::u16string> DroppedFiles(const QMimeData &M) {
  std::vector<std::u16string> r;
  if (!M.hasUrls()) return r;
  // URLs that are not local files are passed over; a drop of web links alone gives an empty list
  // and counts as no file drop.
  for (const QUrl &U : M.urls())
    if (U.isLocalFile()) r.push_back(U.toLocalFile().toStdU16String());
  return r;
}

// Imports the cards of the vCard file F into Book (the new contacts to
// Items); a file that cannot be read is shown to the user: false.
bool ImportVCardFile(const std::u16string &F, TAddressBook &Book, std::vector<TAddressItem *> &Items, QWidget *Owner) {
  std::ifstream in(Utf16ToUtf8(F), std::ios::binary);
  // errno is read straight after the failed opening, before another call can change it.
  if (!in) {
    ShowFileReadError(QString::fromStdU16String(F), errno, QString(), Owner);
    return false;
  }
  TMemoryStream text(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  ImportVCards(text, Book, &Items);
  return true;
}

// Only the last four characters count. The length test comes first because size() - 4 would wrap
// round for a shorter name; a file called just ".vcf" passes.
bool IsVCardFile(const std::u16string &F) {
  return F.size() >= 4 && CompareTextW(std::u16string_view(F).substr(F.size() - 4), u".vcf") == 0;
}
const QString kGroupMime = QStringLiteral("application/x-pellam-addrbook-group");

// The static is made on the first call, so the order of static initialisation does not matter, and
// the guarded pointer turns null when the window is deleted.
QPointer<TAddrWindow> &TheWindow() {
  static QPointer<TAddrWindow> W;
  return W;
}

// The tree images by index: books, directories, the search results, Deleted
// items, groups and the two kinds of certificate-authority books.
const char *const kTreeGlyphs[] = {"abBook",          "abBookOpen",     "abDirectory", "abDirectoryOpen",
                                   "abSearchResults", "abDeletedItems", "abGroup",     "abRootCA",
                                   "abRootCAOpen",    "abIntermediateCA", "abIntermediateCAOpen"};

// The tree's columns: the node's name and its number of contacts.
class TXTVGroupColumns : public TXTVColumns {
public:
  explicit TXTVGroupColumns(const std::vector<std::shared_ptr<TBitmap32>> &Images) : fImages(Images) {}
  // AIndex is the id given to Columns().Add, 1 for the name and 3 for the total, not the position
  // on screen. Any other id gets an empty text.
  void GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) override {
    auto *O = dynamic_cast<TAddrTreeObject *>(AData);
    Text.clear();
    if (!O) return;
    if (AIndex == 1) Text = O->GetNameW();
    if (AIndex == 3) Text = FormatW(u"%d", {O->GetTotalCount()});
  }
  std::u16string GetColumnName(std::int32_t AIndex) override {
    if (AIndex == 1) return GetLngString(1379);
    if (AIndex == 3) return GetLngString(1381);
    return {};
  }
  TXTVColumnFlags GetColumnFlags(std::int32_t) override { return xtcText; }
  int GetImageWidth(std::int32_t, TObject *) override { return 20 + 2; }
  void DrawItemImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState State, const TRect &R,
                     TCanvas &Canvas) override {
    auto *O = dynamic_cast<TAddrTreeObject *>(AData);
    if (!O) return;
    // Each tree object carries two image numbers, one for the selected state. A number outside the
    // list or a glyph that did not load draws nothing.
    const int index = (State & xdsSelected) ? O->SelectedIndex : O->ImageIndex;
    if (index < 0 || index >= static_cast<int>(fImages.size()) || !fImages[static_cast<std::size_t>(index)]) return;
    Canvas.DrawBitmap(R.Left, R.Top, *fImages[static_cast<std::size_t>(index)], 255);
  }

private:
  // A reference to the window's own vector: LoadTreeImages fills it later, and the columns see the
  // images without being told.
  const std::vector<std::shared_ptr<TBitmap32>> &fImages;
};

}  // namespace

// Passes property changes on to the window. The collection shares ownership of this object and may
// keep it longer than the window lives; after Detach it drops every change.
class TAddrWindow::TClient : public IPropertyClient {
public:
  explicit TClient(TAddrWindow &W) : fW(&W) {}
  void PropertyValueChanged(TProperty &P, std::uint32_t) override {
    if (fW) fW->PropertyValueChanged(P);
  }
  void Detach() { fW = nullptr; }

private:
  TAddrWindow *fW;
};

// FPropCol stays null until CreatePropertyManager runs as a later startup step, so the methods
// used before that test it first.
TAddrWindow::TAddrWindow(TAddrWindowData &Data, QWidget *Owner) : TBasicForm(Owner), fData(Data) {
  // Files dropped from outside: vCards to import, other files to send.
  setAcceptDrops(true);
  setObjectName(QStringLiteral("AddrWindow"));
  setWindowTitle(QStringLiteral("Address Book"));
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  fDocks = new QMainWindow(this);
  // A QMainWindow is a window of its own by default; Qt::Widget embeds it in the form, where it
  // serves as the docking area for the toolbars.
  fDocks->setWindowFlags(Qt::Widget);
  fDocks->setObjectName(QStringLiteral("Docks"));
  outer->addWidget(fDocks);
  spContact = new QSplitter(Qt::Horizontal, fDocks);
  spContact->setObjectName(QStringLiteral("spContact"));
  spContact->setChildrenCollapsible(false);
  fDocks->setCentralWidget(spContact);

  xTree = new TXTreeView(spContact);
  xTree->setObjectName(QStringLiteral("xTree"));
  xTree->SetColumns(std::make_unique<TXTVGroupColumns>(fImages));
  xTree->Core().SetShowHeader(true);
  xTree->Core().SetOptions((xTree->Core().Options() | xtoDrawTreeLines | xtoDrawTreeBoxes | xtoAltDrag) &
                           ~(xtoHeaderClickSort | xtoMultiSort | xtoMultiSelect));
  // The commands, drags and deletions read one SelectedItem, so the tree must not hold several.
  xTree->Nodes().SetMultiSelect(false);
  xTree->Columns().Add(1, 200);
  xTree->Columns().Add(3, 50);
  gAddr = new TAddressBookGridView(spContact);
  gAddr->Grid().FillDefaultColumns(true);
  spContact->addWidget(xTree);
  spContact->addWidget(gAddr);
  spContact->setSizes({260, 640});
  // The tree keeps its width as the window grows or shrinks; the list takes the change.
  spContact->setStretchFactor(0, 0);
  spContact->setStretchFactor(1, 1);

  sBar = new TMxVistaStatusBar(this);
  sBar->setObjectName(QStringLiteral("sBar"));
  fState = &sBar->Add();
  fState->SetPriority(101);
  outer->addWidget(sBar);
  resize(900, 560);

  // From here on the data object holds a pointer and callbacks into this window. It outlives the
  // window, so the destructor has to take back every one of them.
  fData.SetView(this);
  fData.AllocateHandle();
  // Setting the property to false makes FillTree leave the certificate-authority books out. The
  // focused node may have been one of them, so the first visible node is chosen afterwards.
  fData.HideCertificateDatabases = [this] {
    if (TProperty *P = FPropCol ? FPropCol->FindProperty(Id(u"CertificateDatabase")) : nullptr) P->SetAsBoolean(false);
    FillTree(nullptr);
    if (std::int32_t first = xTree->Nodes().GetVisibleItem(0); first > 0) xTree->Nodes().MoveTo(first);
  };
  // The property dialogs of books and groups.
  fData.EditBookProperties = [this](TAddressBook &B) { return EditBookProperties(fData, B, this); };
  fData.SyncBookNow = [this](TAddressBook &B) { return SyncBookNow(B); };
  // A group without an owner book cannot be edited and gives false; so does a dialog that returns
  // no group.
  fData.EditGroup = [this](TAddressGroup &G) {
    return G.Owner() && EditAddressGroup(*G.Owner(), &G, fData.AddrBooks(), this) != nullptr;
  };
  // Without a chosen default book, Deleted items stands in, so that the pointer is not null.
  if (!fData.DefaultBook) fData.DefaultBook = &fData.DeletedBook();
  // A directory book is searched on its server two seconds after the last key.
  tmLdapSearch = new QTimer(this);
  tmLdapSearch->setSingleShot(true);
  fDirSearch = std::make_unique<TDirectorySearch>(fData);
  // QTimer::start on a running timer begins the wait anew, so a further key puts the server search
  // off again.
  fDirSearch->StartTimer = [this](std::uint32_t Ms) { tmLdapSearch->start(static_cast<int>(Ms)); };
  fDirSearch->StopTimer = [this] { tmLdapSearch->stop(); };
  fDirSearch->Beep = [] { QApplication::beep(); };
  // The hits have arrived in the server's order; setting the sorting again puts them in place. A
  // grid without a sort (SortCode 0) is sorted by name, and the contact that was active becomes
  // active again.
  fDirSearch->OnSearchDone = [this] {
    TAddressItem *active = Grid().ActiveItem();
    bool reverse = false;
    const int key = Grid().SortCode() ? Grid().GetSorting(reverse) : afield::Name;
    Grid().SetSorting(key, reverse);
    if (active) Grid().SetActiveItemEx(active);
  };
  connect(tmLdapSearch, &QTimer::timeout, this, [this] { fDirSearch->TimerFired(); });
  // Typing into the grid searches its rows 100 ms after the last key.
  tmSearch = new QTimer(this);
  tmSearch->setSingleShot(true);
  fTypeAhead.Search = [this](const std::u16string &Text) { return Grid().QuickSearch(Text, 0); };
  // Unlike the directory timer, one already running is left alone; to begin the delay anew the
  // timer has to be stopped first.
  fTypeAhead.StartTimer = [this](std::uint32_t Ms) {
    if (!tmSearch->isActive()) tmSearch->start(static_cast<int>(Ms));
  };
  fTypeAhead.StopTimer = [this] { tmSearch->stop(); };
  connect(tmSearch, &QTimer::timeout, this, [this] { fTypeAhead.TimerFired(); });
  // False leaves the key to the grid. While a cell editor is open the keys belong to it, and only
  // the first UTF-16 unit of the text is handed on.
  gAddr->OnKeyPress = [this](const QString &Text) {
    if (gAddr->EditorVisible() || Text.isEmpty()) return false;
    return fTypeAhead.KeyPress(Text.at(0).unicode());
  };
  // The tree is filled before the other handlers are set; FillTree itself keeps the focus handler
  // off while it works.
  FillTree(nullptr);
  xTree->OnFocusItem = [this](TXTreeView *, TObject *D) { xTreeFocusItem(D); };
  gAddr->OnDblClick = [this](TAddressItem &I) { EditContact(&I); };
  gAddr->OnHeaderRightClick = [this] { ColumnsClick(); };
  gAddr->OnUpdated = [this] { UpdateLastEntry(false); };
  // Contacts dragged from the grid and group nodes dragged inside the tree
  // travel under types of their own; the drop reads the window's selection,
  // so nothing from outside the window is taken.
  gAddr->OnStartDrag = [this]() -> QMimeData * {
    std::vector<TAddressItem *> L;
    Grid().GetSelectedList(L);
    if (L.empty() || !CurObject) return nullptr;
    auto *M = new QMimeData;
    // The number is only there to give the type some content; the drop tests for the type and
    // reads the contacts from the selection.
    M->setData(kContactsMime, QByteArray::number(static_cast<int>(L.size())));
    return M;
  };
  xTree->AutoDrag = true;
  xTree->OnStartDrag = [this](TXTreeView *) -> QMimeData * {
    // Only group nodes can be dragged; a book or a special node gives no drag data. The node is
    // remembered in fDraggedGroup for the checks on the way and at the drop.
    const std::int32_t node = xTree->Nodes().SelectedItem();
    auto *O = node > 0 ? dynamic_cast<TAddrTreeObject *>(xTree->Nodes().GetData(node)) : nullptr;
    if (!O || !O->Group) return nullptr;
    auto *M = new QMimeData;
    M->setData(kGroupMime, QByteArray::number(node));
    fDraggedGroup = node;
    return M;
  };
  // Node 0 is refused by IsValidGroupDrop, so a leftover number cannot move a group after the drag
  // has ended.
  xTree->OnEndDrag = [this](TXTreeView *, Qt::DropAction) { fDraggedGroup = 0; };
  // Files are tested first and accepted over any node; what becomes of them is settled in
  // DropFiles. Contacts and groups depend on the node below the pointer.
  xTree->OnDragOver = [this](TXTreeView *, const QMimeData *M, std::int32_t Target) {
    if (!M) return false;
    if (!DroppedFiles(*M).empty()) return true;
    if (M->hasFormat(kContactsMime)) return CanDropContacts(Target);
    if (M->hasFormat(kGroupMime)) return IsValidGroupDrop(fDraggedGroup, Target);
    return false;
  };
  xTree->OnDragDrop = [this](TXTreeView *, const QMimeData *M, std::int32_t Target) {
    if (!M) return;
    if (const std::vector<std::u16string> files = DroppedFiles(*M); !files.empty()) {
      // After the drag has ended: the import question and the editor are windows of their own.
      QTimer::singleShot(0, this, [this, files, Target] { DropFiles(files, Target, false, -1); });
      return;
    }
    if (M->hasFormat(kContactsMime))
      DropContacts(Target, QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    else if (M->hasFormat(kGroupMime))
      DropGroup(fDraggedGroup, Target);
  };
  // The editors of a deleted contact close, and the grid lets go of it: a
  // contact deleted outside the window's own commands would be left behind
  // in the grid's rows, freed.
  fData.OnItemDeleted = [this](TAddressItem &I) {
    TAddressEditor::CancelEditing(&I);
    // Widgets may be touched on the main thread only. A deletion during a synchronisation comes
    // from the run's thread, and for that time the grid has been emptied already.
    if (IsMainThread()) Grid().DeleteItem(&I);
  };
}

// The order matters: first the timers and callbacks that could still reach the grid or the tree,
// then the tree itself, then the pointers the data holds, and last the toolbars and the property
// collection.
TAddrWindow::~TAddrWindow() {
  gAddr->OnUpdated = nullptr;
  tmLdapSearch->stop();
  tmSearch->stop();
  fDirSearch.reset();
  xTree->OnFocusItem = nullptr;
  // As in FillTree, CheckExpand gets the nodes while they still exist.
  TXTVAddrBookFiller::CheckExpand(xTree->Nodes());
  xTree->Nodes().Clear();
  CurObject = nullptr;
  if (fData.View() == this) fData.SetView(nullptr);
  fData.HideCertificateDatabases = nullptr;
  fData.OnItemDeleted = nullptr;
  fData.EditBookProperties = nullptr;
  fData.SyncBookNow = nullptr;
  fData.EditGroup = nullptr;
  if (TGuiController *Gui = GuiController()) Gui->ReleaseInterface(*fDocks);
  // Detached before it is unregistered, so that a change reported in between no longer reaches a
  // window being destroyed.
  if (fClient) fClient->Detach();
  if (FPropCol) {
    FPropCol->UnregisterPropertyClient(fClient);
    if (TPropertyManager *M = PropertyManager()) M->ReleasePropertyCollection(FPropCol);
  }
  if (TheWindow() == this) TheWindow() = nullptr;
}

TAddressBookGrid &TAddrWindow::Grid() { return gAddr->Grid(); }

// Connects the window to its toolbars and menus, once: a second call after success throws. Without
// a property manager or a collection named AddrBook it returns with the window usable but without
// commands.
void TAddrWindow::CreatePropertyManager() {
  if (FPropCol) throw Exception(u"Duplicate call to CreatePropertyManager");
  TPropertyManager *M = PropertyManager();
  if (!M) return;
  FPropCol = M->DuplicatePropertyCollection(Id(u"AddrBook"));
  if (!FPropCol) return;
  fClient = std::make_shared<TClient>(*this);
  FPropCol->RegisterPropertyClient(fClient);
  // The client and both dynamic lists are registered before the layout is applied, so that the
  // toolbars find their lists when they are built.
  fNewMsgTo = std::make_shared<TNewMsgToList>();
  FPropCol->RegisterDynamicItemProvider(TNewMsgToList::ListId(), fNewMsgTo);
  fQuickTemplates = std::make_shared<TQuickTemplateList>();
  FPropCol->RegisterDynamicItemProvider(TQuickTemplateList::ListId(), fQuickTemplates);
  if (TGuiController *Gui = GuiController()) Gui->ApplyLayoutCollection(*fDocks, {FPropCol.get()}, Id(u"AddrBook"), "Address Book");
  FPropCol->EnableProperty(Id(u"ViewAddrMsgHistory"), false);
  // The tree was first filled without a collection. Filling it again lets FillTree show or hide
  // the two certificate entries and obey the CertificateDatabase property.
  FillTree(nullptr);
  UpdateCommandStates();
  UpdateLastEntry(true);
}

// Before the property exists the certificate-authority books count as shown.
bool TAddrWindow::CertificateDatabaseShown() const {
  TProperty *P = FPropCol ? FPropCol->FindProperty(Id(u"CertificateDatabase")) : nullptr;
  return !P || P->GetAsBoolean();
}

// The images keep the order of kTreeGlyphs, since ImageIndex and SelectedIndex count into it. The
// flag is set first, so the glyphs are loaded once even if one of them comes back empty.
void TAddrWindow::LoadTreeImages() {
  fImagesLoaded = true;
  fImages.clear();
  for (const char *name : kTreeGlyphs) fImages.push_back(GM_CreateGlyphBitmap(Crc32OfAnsiCI(name), u"AddrBook", true));
}

// ---- the tree

void TAddrWindow::FillTree(TAExpandItem *ToFocus) {
  if (!fImagesLoaded) LoadTreeImages();
  // The engine number decides which of the two entries the menu offers: 0 shows
  // CertificateDatabase, 1 shows WindowsCertificateStore, and any other value shows neither.
  const int engine = SMIMESettings().Engine;
  if (FPropCol) {
    FPropCol->ShowProperty(Id(u"CertificateDatabase"), engine == 0);
    FPropCol->ShowProperty(Id(u"WindowsCertificateStore"), engine == 1);
  }
  // Clearing and refilling move the focus. With the handler set aside, xTreeFocusItem does not run
  // on a half-built tree and overwrite the current book that is to be focused again.
  auto handler = std::move(xTree->OnFocusItem);
  xTree->OnFocusItem = nullptr;
  // Without a given target the current group is focused again, else the current book; the target
  // may still be null.
  if (!ToFocus) ToFocus = CurGroup ? static_cast<TAExpandItem *>(CurGroup) : fData.CurBook;
  try {
    TXTVAddrBookFiller filler(ToFocus);
    filler.OnWarning = [this](const std::u16string &Text) { WarningBox(Text, 0); };
    TXTVNodes &nodes = xTree->Nodes();
    nodes.BeginUpdate();
    TXTVAddrBookFiller::CheckExpand(nodes);
    nodes.Clear();
    // The old tree's objects are no longer to be used. CurObject is set again below when the node
    // to focus is found, and stays null otherwise.
    CurObject = nullptr;
    std::vector<TAddressBook *> books;
    std::vector<TAddressBook *> caBooks;
    for (TAddressBook *B : fData.AddrBooks()) (IsCABook(*B) ? caBooks : books).push_back(B);
    // The sort is stable, so books that compare as equal keep the order they have in the data. The
    // certificate-authority books are not sorted here.
    std::stable_sort(books.begin(), books.end(), [](TAddressBook *A, TAddressBook *B) { return CompareBooks(A, B) < 0; });
    for (TAddressBook *B : books) filler.AddBook(new TAddrBookTO(fData, Grid(), *B), true);
    if (engine == 0 && CertificateDatabaseShown())
      for (TAddressBook *B : caBooks) filler.AddBook(new TAddrBookTO(fData, Grid(), *B), true);
    auto *found = new TAddrListTO(fData, Grid(), fData.FoundBook, GetLngString(6200));
    filler.Fill(nodes);
    // The filler is given books only, so the search results and Deleted items are added by hand at
    // the top level (parent 0).
    nodes.Add(0, found);
    nodes.Add(0, new TAddrBookTO(fData, Grid(), fData.DeletedBook()));
    nodes.EndUpdate();
    if (filler.FocusItem > 0) {
      nodes.MoveTo(filler.FocusItem);
      CurObject = dynamic_cast<TAddrTreeObject *>(nodes.GetData(filler.FocusItem));
    } else if (ToFocus == &fData.DeletedBook() || (!ToFocus && CurBook() == nullptr && FirstShown)) {
      // The special nodes are found by what they show.
      nodes.ForEach([&](TObject *, std::int32_t Node, TObject *D, bool &Stop) {
        auto *O = dynamic_cast<TAddrTreeObject *>(D);
        // With a target the node is matched by its book, which finds Deleted items. Without one,
        // the first node that shows a list of its own is taken.
        if (O && ((ToFocus && O->Book == ToFocus) || (!ToFocus && O->fItems))) {
          nodes.MoveTo(Node);
          CurObject = O;
          Stop = true;
        }
      });
    }
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"FillTree", &e);
  }
  // Reached after a caught exception as well, so a failed fill does not leave the tree deaf to
  // focus changes. If no handler was set before, the usual one is.
  xTree->OnFocusItem = handler ? std::move(handler) : [this](TXTreeView *, TObject *D) { xTreeFocusItem(D); };
  xTree->viewport()->update();
}

// Makes a node the current one. It is also called directly for the node already focused, to list
// its contacts again. Before the window's first showing it does nothing; ReselectNode makes up for
// that.
void TAddrWindow::xTreeFocusItem(TObject *AData) {
  auto *O = dynamic_cast<TAddrTreeObject *>(AData);
  if (!O || !FirstShown) return;
  CurObject = O;
  // The directory search is told before the current book changes. O->Book may be null for a node
  // that stands for no book.
  fDirSearch->BookFocused(O->Book);
  fData.CurBook = O->Book;
  CurGroup = O->Group;
  fData.CurGroup = O->Group;
  O->ListItems();
  // A synchronisation changes and deletes the book's contacts on its own
  // thread: the grid shows them once it is over (BookModified).
  if (O->Book && TBookSyncRuns::Instance().Running(*O->Book)) Grid().Clear();
  UpdateCommandStates();
  UpdateLastEntry(true);
  TAddressBook *B = O->Book;
  // Counted after the listing, so a book being synchronised, whose grid was just emptied, is
  // reported with 0 rows beside its own count.
  const int rows = Grid().GetCount();
  if (O->Group)
    SetStateW(FormatW(GetLngString(6201), {O->Group->fName, O->Group->Handle(), rows}));
  else if (B && B->IsLdap() && !B->fLdapServer.empty())
    SetStateW(FormatW(GetLngString(6202), {B->fName, B->Count()}));
  else if (B)
    SetStateW(FormatW(GetLngString(6203), {B->fName, rows, B->Count()}));
  else
    SetStateW(u"");
}

void TAddrWindow::UpdateCommandStates() {
  if (!FPropCol) return;
  TAddressBook *B = CurBook();
  // Adding needs an open book that can be written and is not Deleted items; creating groups,
  // contacts and importing all hang on this one test.
  const bool canAdd = B && B != &fData.DeletedBook() && !B->ReadOnly();
  FPropCol->EnableProperty(Id(u"NewGroup"), canAdd);
  FPropCol->EnableProperty(Id(u"NewContact"), canAdd);
  // The Import menu's entries read into the current book.
  FPropCol->EnableProperty(Id(u"AddrBookImport"), canAdd);
  // Delete stays enabled in Deleted items, where canAdd is false, because contacts are removed for
  // good from there. A node without a book disables it.
  FPropCol->EnableProperty(Id(u"Delete"), B && !B->ReadOnly());
  const bool sync = canAdd && B->CanSync();
  // While a run is busy with the book the command stays visible but disabled; for a book that
  // cannot synchronise it is hidden altogether.
  FPropCol->EnableProperty(Id(u"Synchronize"), sync && !TBookSyncRuns::Instance().Running(*B));
  FPropCol->ShowProperty(Id(u"Synchronize"), sync);
  FPropCol->EnableProperty(Id(u"AddressBookLog"), B && !B->Log().empty());
}

// Listing the node again loses the active row, so the contact is remembered and made active
// afterwards.
void TAddrWindow::Refresh() {
  TAddressItem *active = Grid().ActiveItem();
  RefocusSelected();
  if (active) Grid().SetActiveItemEx(active);
}

void TAddrWindow::ReloadBooks() {
  // A copy: a reload may reorder the list. Each reload focuses its book:
  // the book shown before is focused again at the end.
  TAddressBook *shown = fData.CurBook;
  const std::vector<TAddressBook *> books = fData.AddrBooks();
  // A book with an empty fFileName is passed over, as there is no file to read it from again.
  for (TAddressBook *B : books)
    if (B && !B->fFileName.empty()) ReloadBookInWindow(fData, *B);
  if (shown) FillTree(shown);
  Refresh();
}

// Runs the focus handler as if the node had just been chosen, which brings the grid, the commands
// and the status text up to date together.
void TAddrWindow::RefocusSelected() {
  if (std::int32_t n = xTree->Nodes().SelectedItem(); n > 0) xTreeFocusItem(xTree->Nodes().GetData(n));
  xTree->viewport()->update();
}

// Before the first showing it returns false and leaves Top and Zoomed as the caller had them; the
// other values are filled in either case.
bool TAddrWindow::GetPlacement(TAddrWindowPlacement &P) {
  P.Separator = spContact->sizes().value(0, P.Separator);
  P.LockToolbars = AreToolbarsLocked(*fDocks);
  // These are positions on screen, 0 and 1, not the column ids 1 and 3 used when the columns were
  // added.
  P.TreeNameWidth = xTree->Columns().GetWidth(0);
  P.TreeTotalWidth = xTree->Columns().GetWidth(1);
  // A maximised window gives its normal rectangle, so that restoring it later returns to a
  // sensible size.
  const QRect r = isMaximized() ? normalGeometry() : geometry();
  P.Left = r.left();
  P.Width = r.width();
  P.Height = r.height();
  if (!FirstShown) return false;
  P.Top = r.top();
  P.Zoomed = isMaximized();
  return true;
}

void TAddrWindow::SetPlacement(const TAddrWindowPlacement &P) {
  QScreen *screen = QGuiApplication::primaryScreen();
  QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // A Top below -9999 or an empty size means there is no stored place, and the window is centred.
  // Otherwise the screen is chosen by the rectangle's centre; if that lies on no present screen,
  // the primary one is used.
  if (P.Top >= -9999 && P.Width > 0 && P.Height > 0) {
    const QPoint centre(P.Left + P.Width / 2, P.Top + P.Height / 2);
    if (QScreen *s = QGuiApplication::screenAt(centre)) work = s->availableGeometry();
    // The rectangle stays inside the screen's work area, shrunk where it is larger.
    const int w = std::min(P.Width, work.width()), h = std::min(P.Height, work.height());
    // QRect::right() is the last column inside, hence the + 1. With a work area from 0 to 1919 and
    // a width of 900, left is at most 1919 + 1 - 900 = 1020. Since w was cut to the work area, the
    // upper bound cannot fall below the lower one.
    const int left = std::clamp(P.Left, work.left(), work.right() + 1 - w);
    const int top = std::clamp(P.Top, work.top(), work.bottom() + 1 - h);
    setGeometry(left, top, w, h);
  } else {
    move(work.center() - rect().center());
  }
  setWindowState(P.Zoomed ? (windowState() | Qt::WindowMaximized) : (windowState() & ~Qt::WindowMaximized));
  // The splitter shares out its width only once it is laid out: a hidden
  // window takes the tree width when it shows.
  fPendingSeparator = std::clamp(P.Separator, 1, std::max(1, width() - 6));
  if (isVisible()) ApplyPendingSeparator();
  SetToolbarsLocked(*fDocks, P.LockToolbars);
  xTree->Columns().SetWidth(0, P.TreeNameWidth);
  xTree->Columns().SetWidth(1, P.TreeTotalWidth);
}

void TAddrWindow::ApplyPendingSeparator() {
  // Zero means that nothing is waiting. The value is cleared before use, so a width the user has
  // dragged since is not overridden at the next showing.
  if (fPendingSeparator <= 0) return;
  const int sep = fPendingSeparator;
  fPendingSeparator = 0;
  // The list gets what the tree and the handle leave, at least 1: a splitter 905 wide with a
  // handle of 5 and a tree of 260 gives it 640.
  spContact->setSizes({sep, std::max(1, spContact->width() - spContact->handleWidth() - sep)});
}

void TAddrWindow::SetStateW(const std::u16string &Text) {
  if (fState) fState->SetCaption(Text);
}

QString TAddrWindow::StatusText() const { return fState ? QString::fromStdU16String(fState->Caption()) : QString(); }

// The book's node goes with everything below it, so that no tree object is
// left pointing to the book once it is freed.
void TAddrWindow::BookClosing(TAddressBook &Book) {
  // A search in the book is ended first, so that it brings no more hits while the rows and nodes
  // go.
  if (TABSearchWindow *S = ABSearchWindow()) S->BookClosing(Book);
  BookClearing(Book);
  TXTVNodes &nodes = xTree->Nodes();
  const std::int32_t bookNode = BookNode(Book);
  if (bookNode <= 0) return;
  nodes.BeginUpdate();
  DropNode(bookNode);
  nodes.EndUpdate();
}

// Gives -1 when the tree has no node for the book. Group nodes are skipped because they carry
// their book as well and would match it.
std::int32_t TAddrWindow::BookNode(const TAddressBook &Book) {
  std::int32_t found = -1;
  xTree->Nodes().ForEach([&](TObject *, std::int32_t Node, TObject *D, bool &Stop) {
    auto *O = dynamic_cast<TAddrTreeObject *>(D);
    if (O && !O->Group && O->IsAddressBook(const_cast<TAddressBook *>(&Book))) {
      found = Node;
      Stop = true;
    }
  });
  return found;
}

// The objects are collected before the nodes are deleted, since the tree cannot name them
// afterwards, and freed only after it, when no node points to them any more. CurObject is cleared
// if it is among them.
void TAddrWindow::DropNode(std::int32_t Node) {
  TXTVNodes &nodes = xTree->Nodes();
  std::vector<TObject *> objects;
  nodes.ForEachSubItem(Node, true, [&objects](TObject *, std::int32_t, TObject *D, bool &) { objects.push_back(D); });
  if (std::find(objects.begin(), objects.end(), CurObject) != objects.end()) CurObject = nullptr;
  nodes.Delete(Node);
  for (TObject *O : objects) delete O;
}

// Removes everything shown of the book's contents but keeps the book's own node. The grid is
// emptied first, while its contacts still exist.
void TAddrWindow::BookClearing(TAddressBook &Book) {
  if (&Book == CurBook()) Grid().Clear();
  TXTVNodes &nodes = xTree->Nodes();
  const std::int32_t bookNode = BookNode(Book);
  if (bookNode <= 0) return;
  nodes.BeginUpdate();
  std::vector<std::int32_t> below;
  // The child nodes are listed before any is dropped, because NextTo could not go on from a node
  // already deleted.
  for (std::int32_t c = nodes.FirstChild(bookNode); c > 0; c = nodes.NextTo(c)) below.push_back(c);
  for (std::int32_t c : below) DropNode(c);
  // A current group of this book is about to be freed; the window's pointer and the one in the
  // data are cleared together.
  if (CurGroup && CurGroup->Owner() == &Book) CurGroup = fData.CurGroup = nullptr;
  nodes.EndUpdate();
}

bool TAddrWindow::SyncBookNow(TAddressBook &Book) {
  // The run changes and deletes the book's contacts on its own thread: the
  // grid lets go of them until the run is over (BookModified shows them again).
  if (&Book == &fData.DeletedBook() || !TBookSyncRuns::Instance().SyncBookNow(fData, Book)) return false;
  if (&Book == CurBook()) Grid().Clear();
  UpdateCommandStates();
  return true;
}

// The end of a synchronisation comes through here: the contacts are listed again if the book is
// the one shown, and Synchronize is enabled again.
void TAddrWindow::BookModified(TAddressBook &Book) {
  if (&Book == CurBook()) RefocusSelected();
  UpdateCommandStates();
}

void TAddrWindow::GridItemAdded(TAddressItem &Item) { Grid().AddItem(&Item); }

void TAddrWindow::GridItemRemoved(const TAddressItem *Item) { Grid().DeleteItem(Item); }

void TAddrWindow::FoundBookChanged() {
  // The search results node is recognised by the list it shows. With another node focused nothing
  // needs drawing, as the results are listed when their node is.
  if (CurObject && CurObject->fItems == &fData.FoundBook) xTreeFocusItem(CurObject);
}

void TAddrWindow::SearchStarted() {
  // The search results node shows the hits as they come.
  TXTVNodes &nodes = xTree->Nodes();
  nodes.ForEach([&](TObject *, std::int32_t Node, TObject *D, bool &Stop) {
    auto *O = dynamic_cast<TAddrTreeObject *>(D);
    if (!O || O->fItems != &fData.FoundBook) return;
    nodes.UnselectAll();
    nodes.MoveTo(Node);
    // Called directly because MoveTo need not report a change when the results node already had
    // the focus; the old hits have to leave the grid either way.
    xTreeFocusItem(O);
    Stop = true;
  });
  xTree->viewport()->update();
}

void TAddrWindow::FoundItemAdded(TAddressItem &Item) {
  // A hit that arrives while another node is shown stays out of the grid; it appears when the
  // results node is focused.
  if (CurObject && CurObject->fItems == &fData.FoundBook) Grid().AddItem(&Item);
}

// ---- showing and closing

void TAddrWindow::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  ApplyPendingSeparator();
  // The accounts' quick templates may have changed while the window was hidden.
  if (FPropCol && fQuickTemplates) FPropCol->UpdateDynamicItemProvider(TQuickTemplateList::ListId());
  // The flag is set before the event is posted, as xTreeFocusItem ignores every call until then.
  // Posting lets the showing finish before the contacts are listed.
  if (!FirstShown) {
    FirstShown = true;
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(kReselectEvent)));
  }
  TXTVNodes &nodes = xTree->Nodes();
  if (nodes.SelectedItem() <= 0) {
    if (nodes.GetItemCount() == 0) FillTree(nullptr);
    if (std::int32_t first = nodes.GetVisibleItem(0); first > 0) nodes.MoveTo(first);
  }
  if (FPropCol) {
    bool reverse = false;
    // The sort entries of the menu take over what the grid is sorted by; a grid without a sort
    // shows as sorted by name, not reversed.
    const int key = Grid().SortCode() ? Grid().GetSorting(reverse) : afield::Name;
    if (TProperty *P = FPropCol->FindProperty(Id(u"SortBy"))) P->SetAsInteger(key, 0);
    if (TProperty *P = FPropCol->FindProperty(Id(u"SortReverse"))) P->SetAsBoolean(reverse, 0);
  }
}

// Selects the node anew and lists its contacts, which focus changes before the first showing did
// not do. Without a selection the first visible node is taken; an empty tree is left as it is.
void TAddrWindow::ReselectNode() {
  TXTVNodes &nodes = xTree->Nodes();
  std::int32_t node = nodes.SelectedItem();
  if (node <= 0) node = nodes.GetVisibleItem(0);
  if (node <= 0) return;
  nodes.UnselectAll();
  nodes.MoveTo(node);
  xTreeFocusItem(nodes.GetData(node));
}

bool TAddrWindow::event(QEvent *E) {
  if (E->type() == kReselectEvent) {
    ReselectNode();
    return true;
  }
  return TBasicForm::event(E);
}

void TAddrWindow::closeEvent(QCloseEvent *E) {
  // Closing only hides the window; it lives until the program ends. Its
  // place goes into the profile now: the program may end without a quit. A
  // window closed again while hidden has nothing new to keep.
  E->ignore();
  if (!isVisible()) return;
  for (TAddressBook *B : fData.AddrBooks()) B->CheckSyncInfo();
  ProfileChanged();
  hide();
}

void TAddrWindow::changeEvent(QEvent *E) {
  TBasicForm::changeEvent(E);
  // Maximising and restoring are stored at once. The tests keep SetPlacement, which sets the state
  // of a still hidden window at startup, from writing the profile it was read from.
  if (E->type() == QEvent::WindowStateChange && FirstShown && isVisible()) ProfileChanged();
}

std::u16string TAddrWindow::QuickSearchText() const {
  TProperty *Q = FPropCol ? FPropCol->FindProperty(Id(u"QuickSearch")) : nullptr;
  return Q ? Q->GetAsString() : std::u16string();
}

QLineEdit *TAddrWindow::QuickSearchEdit() const {
  // The quick-search field is the only text field of the window's toolbars.
  for (QToolBar *T : fDocks->findChildren<QToolBar *>())
    if (QLineEdit *E = T->findChild<QLineEdit *>()) return E;
  return nullptr;
}

void TAddrWindow::UpdateLastEntry(bool Force) {
  if (!FPropCol || !fNewMsgTo) return;
  // SetEntry tells whether the entry changed, so moving within the same contact does not rebuild
  // the list; Force is handed on for the cases where it must be.
  if (!fNewMsgTo->SetEntry(Grid().ActiveItem(), Grid().SelCount() <= 1, Force)) return;
  FPropCol->UpdateDynamicItemProvider(TNewMsgToList::ListId());
  FPropCol->ShowProperty(Id(u"NewMsgTo"), fNewMsgTo->Shown());
  FPropCol->ShowProperty(Id(u"ViewAHWith"), fNewMsgTo->Shown());
}

void TAddrWindow::AddressHistoryWithClick(std::intptr_t Value) {
  TAddressItem *E = fNewMsgTo ? fNewMsgTo->Entry() : nullptr;
  const std::u16string address = fNewMsgTo ? fNewMsgTo->Address(Value) : std::u16string();
  // The remembered contact may have been deleted since. RowOf looks for it among the grid's rows
  // before its name is read.
  if (!E || address.empty() || Grid().RowOf(E) < 0) return;
  // The main window's request 44 takes "Name <address>" (the bare address
  // when the name is empty or the address itself) into the address history.
  constexpr std::uint32_t kRequestAddressHistory = 44;
  const std::u16string name = E->Name();
  const std::u16string text = name.empty() || name == address ? address : FormatW(u"%s <%s>", {name, address});
  MsgListWindowHooks().PostMainWindowRequest(kRequestAddressHistory, 0, text);
}

void TAddrWindow::NewMsgToClick(std::intptr_t Value) {
  TAddressItem *E = fNewMsgTo ? fNewMsgTo->Entry() : nullptr;
  // Only a contact the grid still shows: a deleted one has left the grid first.
  if (!E || fNewMsgTo->Address(Value).empty() || Grid().RowOf(E) < 0) return;
  // The message goes to the contact as it is, with the chosen address as its main one for this message only.
  const int main = E->MainEmailIndex();
  E->SetMainEmailIndex(static_cast<int>(Value));
  try {
    WriteMessage({E}, u"");
  } catch (...) {
    E->SetMainEmailIndex(main);
    throw;
  }
  E->SetMainEmailIndex(main);
}

void TAddrWindow::ColumnsClick() {
  SetupGridColumns(Grid(), this, [this] { ProfileChanged(); });
}

void TAddrWindow::ProfileChanged() {
  // Only the window over the program's own data writes the profile; a window over other data
  // leaves it untouched.
  if (&fData != AddrWindow()) return;
  // A profile that cannot be written is logged; the window goes on.
  try {
    StoreProgramProfile();
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"StoreProfile", &e);
  }
}

void TAddrWindow::ShowWindow() {
  // "Next Window" goes back to the window the user came from.
  if (QWidget *A = QApplication::activeWindow(); A && A != this) fPrevWindow = A;
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TAddrWindow::ToggleWindow() {
  // A minimised window counts as not shown, so the command brings it back instead of hiding it.
  if (isVisible() && !isMinimized())
    hide();
  else
    ShowWindow();
}

// ---- commands

void TAddrWindow::PropertyValueChanged(TProperty &P) {
  // The id is compared with the command names one after the other; the first match acts, and an id
  // without a branch ends in the message at the bottom.
  const std::uint32_t id = P.Id();
  // The lists that start an action forget the chosen entry once it acted,
  // so that choosing the same entry again acts again.
  const bool action = id == Id(u"NewMsgTo") || id == Id(u"AddrBookImport") || id == Id(u"AddrBookExport") ||
                      id == Id(u"NewMessageQT") || id == Id(u"MassMessageQT") || id == Id(u"ViewAHWith");
  // Clearing the entry reports a change too. That second call arrives with a null value and ends
  // here.
  if (action && P.IsNull()) return;
  // The destructor clears the entry on every way out, an exception included. For other commands
  // the pointer is null and their value stays.
  struct TForget {
    TProperty *P;
    ~TForget() {
      if (P) P->Clear();
    }
  } forget{action ? &P : nullptr};
  try {
    if (id == Id(u"Refresh")) {
      Refresh();
    } else if (id == Id(u"Exit")) {
      close();
    } else if (id == Id(u"CertificateDatabase")) {
      FillTree(nullptr);
    } else if (id == Id(u"SortBy")) {
      // Only the sort field changes; the direction in force is fetched first and kept.
      bool reverse = false;
      Grid().GetSorting(reverse);
      Grid().SetSorting(static_cast<int>(P.GetAsInteger()), reverse);
      ProfileChanged();
    } else if (id == Id(u"SortReverse")) {
      bool reverse = false;
      const int key = Grid().SortCode() ? Grid().GetSorting(reverse) : afield::Name;
      Grid().SetSorting(key, P.GetAsBoolean());
      ProfileChanged();
    } else if (id == Id(u"Properties")) {
      // The active contact, else (or with the tree focused) the focused group or book.
      TAddressItem *I = Grid().ActiveItem();
      // With several contacts selected they are edited together. If the tree has the focus, the
      // grid's contact is passed over in favour of the group or book.
      if (I && !xTree->hasFocus() && Grid().SelCount() > 1) {
        MassEdit();
      } else if (I && !xTree->hasFocus()) {
        EditContact(I);
      } else if (CurGroup && fData.EditGroup) {
        if (fData.EditGroup(*CurGroup)) xTree->viewport()->update();
      } else if (CurBook() && CurBook() != &fData.DeletedBook() && fData.EditBookProperties) {
        fData.EditBookProperties(*CurBook());
      }
    } else if (id == Id(u"NewContact")) {
      TAddressBook *B = CurBook();
      if (B && B != &fData.DeletedBook() && !B->ReadOnly())
        NewAddressEntry(fData, B, CurGroup ? CurGroup->Handle() : std::u16string(), nullptr);
    } else if (id == Id(u"TextShowQRCode")) {
      if (TAddressItem *I = Grid().ActiveItem()) ModelOrganizerServices().ShowQrForContact(QrContactOf(*I));
    } else if (id == Id(u"AddrBookImport")) {
      DoImport(static_cast<int>(P.GetAsInteger()));
    } else if (id == Id(u"AddrBookExport")) {
      DoExport(static_cast<int>(P.GetAsInteger()), false);
    } else if (id == Id(u"ExportSelection")) {
      DoExport(6, true);
    } else if (id == Id(u"AddrBookImportOutlookContacts")) {
      ImportOtherStore(osOutlook);
    } else if (id == Id(u"AddrBookImportOutlookExpress")) {
      ImportOtherStore(osOutlookExpress);
    } else if (id == Id(u"AddrBookImportWindowsMailVista")) {
      ImportOtherStore(osWindowsContacts);
    } else if (id == Id(u"AddrBookImportGoogleContacts")) {
      ImportServiceContacts();
    } else if (id == Id(u"AddrBookExportGoogleContacts")) {
      if (CurBook()) ExportServiceContacts();
    } else if (id == Id(u"Copy")) {
      CopyClick();
    } else if (id == Id(u"Cut")) {
      CutClick();
    } else if (id == Id(u"Paste")) {
      PasteClick();
    } else if (id == Id(u"AddrBookOpen")) {
      OpenBooksClick();
    } else if (id == Id(u"AddrBookSaveAs")) {
      SaveBookAsClick();
    } else if (id == Id(u"AddrBookRecover")) {
      RecoverClick();
    } else if (id == Id(u"AddrBookSaveSet")) {
      SaveProfileSetClick();
    } else if (id == Id(u"AddrBookLoadSet")) {
      LoadProfileSetClick();
    } else if (id == Id(u"NewGroup")) {
      NewGroup();
    } else if (id == Id(u"AddrBookNew")) {
      NewAddressBook(fData, this);
    } else if (id == Id(u"MessageNew")) {
      // Where the command came from decides the recipients: with the tree focused the whole group
      // or book, otherwise the selected contacts.
      WriteMessage(MessageRecipients(xTree->hasFocus()), u"");
    } else if (id == Id(u"Delete")) {
      DeleteClick(xTree->hasFocus());
    } else if (id == Id(u"Synchronize") && CurBook() && CurBook()->CanSync()) {
      SyncBookNow(*CurBook());
    } else if (id == Id(u"Search")) {
      ShowAddrSearchWindow(fData, this);
    } else if (id == Id(u"AddressBookLog")) {
      if (TAddressBook *B = CurBook())
        if (TMemoDisplay *D = CreateBookLogDisplay(*B, this)) D->exec();
    } else if (id == Id(u"QuickSearch")) {
      // In a directory book the text is searched on the server after a
      // pause; elsewhere the grid goes to the first contact that matches.
      const std::u16string text = P.GetAsString();
      // The directory search hears of every text, empty or not and in any book; the grid is
      // searched only for a non-empty text in a book that is not a directory.
      fDirSearch->SearchTextChanged(text);
      if (!text.empty() && !IsDirectorySearchBook(CurBook())) Grid().QuickSearch(text, 0);
    } else if (id == Id(u"NewMsgTo")) {
      NewMsgToClick(P.GetAsInteger());
    } else if (id == Id(u"ViewAHWith")) {
      AddressHistoryWithClick(P.GetAsInteger());
    } else if (id == Id(u"ActionEditQuckTemplates")) {
      // The program's one quick-template editor, on the main window's account.
      TMailFolder *F = MainWindowServices().CurrentFolder();
      MsgListWindowHooks().EditQuickTemplates(ChooseAccount(F ? F->User : nullptr, 0));
    } else if (id == Id(u"AddrBookPrint")) {
      PrintClick();
    } else if (id == Id(u"NewMessageQT") || id == Id(u"MassMessageQT")) {
      // The integer value of the chosen entry is the address of its quick template.
      NewQTClick(reinterpret_cast<TQTemplate *>(P.GetAsInteger()), id == Id(u"MassMessageQT"));
    } else if (id == Id(u"Columns")) {
      ColumnsClick();
    } else if (id == Id(u"SelectAll")) {
      Grid().SetSelection(-1, -1, true);
    } else if (id == Id(u"QSFindNext") || id == Id(u"QSFindPrev")) {
      const std::u16string text = QuickSearchText();
      // A step of 1 goes on to the next match and -1 back to the one before; typing in the field
      // searches with step 0.
      if (!text.empty()) Grid().QuickSearch(text, id == Id(u"QSFindNext") ? 1 : -1);
    } else if (id == Id(u"QSFilter") || id == Id(u"FilterColumn")) {
      TAddressBook *B = CurBook();
      // In a directory book with a server the filter command starts the server search at once,
      // without the pause that typing has.
      if (id == Id(u"QSFilter") && B && B->IsLdap() && !B->fLdapServer.empty())
        fDirSearch->StartLdapSearch();
      else
        Grid().Filter(QuickSearchText(), id == Id(u"FilterColumn"));
    } else if (id == Id(u"CancelFilter") || id == Id(u"CancelSearch")) {
      // While the directory client is connected, cancelling only ends the connection and keeps the
      // rows received. Otherwise the node is listed in full again and the search text emptied.
      if (fDirSearch->Client().State() != lcsDisconnected) {
        fDirSearch->Client().Disconnect();
        SetStateW(GetLngString(410));
      } else {
        Refresh();
        if (TProperty *Q = FPropCol->FindProperty(Id(u"QuickSearch"))) Q->SetAsString(u"");
      }
    } else if (id == Id(u"qsUndo") || id == Id(u"qsCut") || id == Id(u"qsCopy") || id == Id(u"qsPaste") ||
               id == Id(u"qsSelectAll")) {
      if (QLineEdit *E = QuickSearchEdit()) {
        if (id == Id(u"qsUndo")) E->undo();
        else if (id == Id(u"qsCut")) E->cut();
        else if (id == Id(u"qsCopy")) E->copy();
        else if (id == Id(u"qsPaste")) E->paste();
        else E->selectAll();
      }
    } else if (id == Id(u"NextWindow")) {
      hide();
      if (fPrevWindow) {
        fPrevWindow->show();
        fPrevWindow->raise();
        fPrevWindow->activateWindow();
      }
    } else {
      // The command's name is taken from its menu caption: "Sa&ve as..." loses the "&" and then
      // its trailing dots and spaces, which gives "Save as".
      const std::u16string caption = P.SafeGuiTag()->GetMenuCaption();
      std::u16string name;
      for (char16_t c : caption)
        if (c != u'&') name += c;
      while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
      InfoBox(FormatW(GetLngString(5737), {name}), 0);
    }
  } catch (const Exception &e) {
    // Exceptions end in a message box and do not travel back into the property collection.
    // Exception comes first because it has a UTF-16 message of its own; the others give UTF-8.
    ErrorBox(e.Message(), 0);
  } catch (const std::exception &e) {
    ErrorBox(Utf8ToUtf16(e.what()), 0);
  }
}

void TAddrWindow::PrintClick() {
  std::vector<TAddressItem *> selected, all;
  Grid().GetSelectedList(selected);
  // "All" means the rows of the grid in their present order, so a filter also narrows the
  // printout.
  for (int row = 0, n = Grid().GetCount(); row < n; ++row) all.push_back(Grid().GetItem(row));
  // The heading names what is shown: "Address Group Friends" for a group, "Address Book People"
  // for a book, and "Address Book" alone without either.
  std::u16string header = u"Address Book";
  if (CurGroup)
    header = u"Address Group " + CurGroup->fName;
  else if (CurBook())
    header += u" " + CurBook()->fName;
  TABookPrint D(std::move(selected), std::move(all), header, this);
  D.exec();
}

void TAddrWindow::EditContact(TAddressItem *Item) {
  // A contact without a book, or whose book has been closed, is not opened for editing.
  if (!Item || !Item->Owner() || !fData.IsOpen(Item->Owner())) return;
  EditAddressEntry(fData, *Item, nullptr);
}

// Deletes contacts or, from the tree, the focused group or book. Contacts in Deleted items are
// asked about first because they are gone for good; an empty selection there ends the command.
void TAddrWindow::DeleteClick(bool FromTree) {
  TXTVNodes &nodes = xTree->Nodes();
  const std::int32_t node = nodes.SelectedItem();
  auto *O = node > 0 ? dynamic_cast<TAddrTreeObject *>(nodes.GetData(node)) : nullptr;
  if (!O) return;
  if (!FromTree) {
    // Deleted items is the last place a contact is kept.
    if (O->Book == &fData.DeletedBook() && !O->Group) {
      std::vector<TAddressItem *> L;
      O->GetSelection(L);
      if (L.empty() || !AskOkCancelWarning(FormatW(GetLngString(6000), {static_cast<int>(L.size())}))) return;
    }
    O->DeleteItems();
    RefocusSelected();
    return;
  }
  // A group node forgets its group in Delete: which kind it is is taken first.
  const bool isBookNode = O->Book && !O->Group && !O->fItems;
  if (!O->CanBeDeleted() || !O->Delete()) return;
  if (isBookNode) {
    TAddressBook *book = O->Book;
    // The name is copied now, because the book object is gone once DeleteAddressBook has run.
    const std::u16string file = book->fFileName;
    bool deleteFile = false;
    if (!file.empty()) {
      std::u16string text = InterfaceServices().GetNamedUIString(u"cfmDeleteAddrBookFileToo");
      if (text.empty()) text = u"Delete the address book file %s as well?";
      // The file name is put in by replacement, since the text may come from the interface's own
      // strings as well as from the line above.
      ReplaceAllW(u"%s", file, text);
      deleteFile = MessageBoxCaption(text, MB_OKCANCEL | MB_ICONWARNING, 0, GetLngString(237)) == IDOK;
    }
    // Closing the book takes its node and the nodes of its groups.
    fData.DeleteAddressBook(book);
    // The file goes only after the book is closed. If that fails the user is told, and the book
    // stays closed.
    if (deleteFile && !FileDelete(file)) WarningBox(FormatW(GetLngString(6001), {file}), 0);
  } else {
    nodes.BeginUpdate();
    // The group has already been deleted; this takes away its node, the nodes below it and their
    // tree objects.
    DropNode(node);
    nodes.EndUpdate();
  }
  // The deleted node had the selection. If none is left, the first visible node takes it, so that
  // RefocusSelected has something to show.
  if (std::int32_t n = nodes.SelectedItem(); n <= 0)
    if (std::int32_t first = nodes.GetVisibleItem(0); first > 0) nodes.MoveTo(first);
  RefocusSelected();
  ProfileChanged();
}

void TAddrWindow::UpdateTree(const std::vector<TAddressGroup *> &Groups, TAddressBook &Book) {
  if (Groups.empty()) return;
  const std::int32_t parent = BookNode(Book);
  if (parent <= 0) return;
  TXTVNodes &nodes = xTree->Nodes();
  nodes.BeginUpdate();
  // Null entries are skipped, and the branch is sorted once at the end instead of after each added
  // group.
  for (TAddressGroup *G : Groups)
    if (G) nodes.Add(parent, new TAddrGroupTO(fData, Grid(), *G));
  nodes.SortBranch(parent, false, true, CompareGroupNodes);
  nodes.EndUpdate();
}

TAddressGroup *TAddrWindow::NewGroup() { return CreateABGroup(nullptr); }

TAddressGroup *TAddrWindow::CreateABGroup(TAddressBook *Given) {
  TAddressBook *book = Given ? Given : CurBook();
  if (!book || book == &fData.DeletedBook() || book->ReadOnly()) return nullptr;
  TXTVNodes &nodes = xTree->Nodes();
  // For a given book the selection does not matter and the group goes below the book's node.
  // Otherwise the selected node is the parent, provided it belongs to the current book.
  std::int32_t parent = Given ? -1 : nodes.SelectedItem();
  auto *O = parent > 0 ? dynamic_cast<TAddrTreeObject *>(nodes.GetData(parent)) : nullptr;
  if (!O || O->Book != book) parent = BookNode(*book), O = nullptr;
  if (parent <= 0) return nullptr;
  TAddressGroup *G = EditAddressGroup(*book, nullptr, fData.AddrBooks(), this);
  if (!G) return nullptr;
  if (O && O->Group) {
    // Created on a group node, the new group becomes its subgroup: it takes that group's id as
    // parent, and the book is told of the change.
    G->fParentBookID = O->Group->fBookID;
    book->ItemModified(G);
  }
  nodes.BeginUpdate();
  const std::int32_t node = nodes.Add(parent, new TAddrGroupTO(fData, Grid(), *G));
  nodes.SortBranch(parent, false, true, CompareGroupNodes);
  nodes.SetExpanded(parent, true);
  nodes.EndUpdate();
  // For a given book the focus stays where it is, since the call did not come from the tree.
  if (!Given) {
    nodes.MoveTo(node);
    xTreeFocusItem(nodes.GetData(node));
  }
  return G;
}

// A group from the tree is handed over as one entry. A book node gives all the contacts the grid
// shows, so a filter narrows them; without the tree it is the selection.
std::vector<TBookEntry *> TAddrWindow::MessageRecipients(bool FromTree) {
  std::vector<TBookEntry *> L;
  if (FromTree && CurGroup) {
    L.push_back(CurGroup);
    return L;
  }
  std::vector<TAddressItem *> items;
  if (FromTree && CurObject && CurObject->Book) {
    for (int row = 0, n = Grid().GetCount(); row < n; ++row)
      if (TAddressItem *I = Grid().GetItem(row)) items.push_back(I);
  } else {
    Grid().GetSelectedList(items);
  }
  L.assign(items.begin(), items.end());
  return L;
}

// False means that no message was opened: no recipients (with a beep), no account chosen, or no
// editor to be had.
bool TAddrWindow::WriteMessage(const std::vector<TBookEntry *> &L, const std::u16string &Template,
                               const std::vector<std::u16string> &Files) {
  if (L.empty()) {
    QApplication::beep();
    return false;
  }
  TUser *U = ChooseAccount(nullptr, kChooseOpen | kChooseAsk);
  if (!U) return false;
  // Composing shares the recipients out between the To and BCC fields and settles the template
  // from the given one and the account's.
  const TContactMessage M = ComposeContactMessage(L, Template, AccountNewTemplate(*U));
  TNewMessageData D;
  D.Address = M.To;
  D.BCC = M.BCC;
  D.Template = M.Template;
  D.Files = Files;
  return OpenNewMessage(*U, cemNewMessage, D);
}

// The inbox's template comes first; one that is blank after trimming counts as none, and the
// account's own is used.
std::u16string TAddrWindow::AccountNewTemplate(TUser &U) {
  std::u16string base = U.Inbox ? GetNewTemplateW(U.Inbox) : std::u16string();
  if (TrimW(base).empty()) base = TAccountSettings(U).GetTemplateW();
  return base;
}

// The data comes by value, so the account and folder can be filled in here. The editor is shown
// only after FillNewEditor, complete with recipients and text.
bool TAddrWindow::OpenNewMessage(TUser &U, TCreateMsgEditPurpose Purpose, TNewMessageData D) {
  IMsgEditor *E = MsgEditorHooks().OpenEditor(&U, Purpose);
  if (!E) return false;
  TMailFolder *F = U.Inbox;
  D.User = &U;
  D.Folder = F;
  D.KeepTemplate = true;
  E->SetUser(&U);
  if (F) E->SetOrganisation(F);
  MsgListWindowHooks().FillNewEditor(E, D);
  E->Show();
  E->Refocus(true);
  E->BringToFront();
  return true;
}

void TAddrWindow::dragEnterEvent(QDragEnterEvent *E) {
  if (!DroppedFiles(*E->mimeData()).empty())
    E->acceptProposedAction();
  else
    TBasicForm::dragEnterEvent(E);
}

void TAddrWindow::dragMoveEvent(QDragMoveEvent *E) {
  // The move has to be accepted as well as the entry: Qt delivers the drop only if the last move
  // was accepted.
  if (!DroppedFiles(*E->mimeData()).empty())
    E->acceptProposedAction();
  else
    TBasicForm::dragMoveEvent(E);
}

void TAddrWindow::dropEvent(QDropEvent *E) {
  const std::vector<std::u16string> files = DroppedFiles(*E->mimeData());
  if (files.empty()) return TBasicForm::dropEvent(E);
  E->acceptProposedAction();
  // The tree takes its own drops; here the grid's rows or the rest of the window.
  const QPoint at = gAddr->viewport()->mapFrom(this, E->position().toPoint());
  const bool onGrid = gAddr->viewport()->rect().contains(at);
  const int row = onGrid ? gAddr->RowAt(at.y()) : -1;
  // Run after the drop has returned, because DropFiles may open dialogs. The files are captured by
  // value, and with this as context the call is dropped if the window is gone by then.
  QTimer::singleShot(0, this, [this, files, onGrid, row] { DropFiles(files, 0, onGrid, row); });
}

// Imports the files as contacts or sends them as attachments. A drop on a node (TreeNode above 0)
// uses that node's book and group; other drops use the current ones. A node that no longer exists
// gives no book and so no import.
void TAddrWindow::DropFiles(const std::vector<std::u16string> &Files, std::int32_t TreeNode, bool OnGrid,
                            int GridRow) {
  if (Files.empty()) return;
  TAddressBook *book = CurBook();
  TAddressGroup *group = CurGroup;
  TAddrTreeObject *O = TreeNode > 0 ? dynamic_cast<TAddrTreeObject *>(xTree->Nodes().GetData(TreeNode)) : nullptr;
  if (TreeNode > 0) {
    book = O ? O->Book : nullptr;
    group = O ? O->Group : nullptr;
  }
  // One file that is not a vCard is enough to make the whole drop an attachment; cards and other
  // files are not split up.
  const bool allCards = std::all_of(Files.begin(), Files.end(), IsVCardFile);
  if (allCards && book && book != &fData.DeletedBook() && !book->ReadOnly()) {
    const int answer = AskYesNoCancel(GetLngString(1312));
    // Yes imports, No goes on to a message with the cards attached, and Cancel does nothing.
    if (answer == IDCANCEL) return;
    if (answer == IDYES) {
      std::vector<TAddressItem *> items;
      for (const std::u16string &F : Files) ImportVCardFile(F, *book, items, this);
      // Dropped on a group, the imported contacts become its members too.
      if (group && !items.empty()) group->AddItems(items);
      Refresh();
      return;
    }
  }
  std::vector<TBookEntry *> L;
  std::vector<TAddressItem *> items;
  // The recipients follow the place of the drop: the contact in the row, the group, every contact
  // of the book, or else the grid's selection. An empty list ends in WriteMessage's beep.
  if (OnGrid && GridRow >= 0 && Grid().GetItem(GridRow)) {
    L.push_back(Grid().GetItem(GridRow));
  } else if (!OnGrid && O && O->Book && O->Group) {
    L.push_back(O->Group);
  } else if (!OnGrid && O && O->Book) {
    for (int i = 0, n = O->Book->Count(); i < n; ++i) L.push_back(O->Book->GetItem(i));
  } else {
    Grid().GetSelectedList(items);
    L.assign(items.begin(), items.end());
  }
  WriteMessage(L, u"", Files);
}

std::u16string TAddrWindow::GetFavText(int Idx) {
  // The index counts into the menu's entries, so the menu is checked against the books before each
  // look-up.
  fFavourites.CheckMenu(fData.AddrBooks(), fData.AddrBooksModified);
  return fFavourites.GetFavText(Idx);
}

TBookEntry *TAddrWindow::GetFavObject(int Idx) {
  fFavourites.CheckMenu(fData.AddrBooks(), fData.AddrBooksModified);
  return fFavourites.GetFavObject(Idx);
}

TFavouritesMenu *TAddrWindow::FavouritesMenu() {
  fFavourites.CheckMenu(fData.AddrBooks(), fData.AddrBooksModified);
  return &fFavourites;
}

bool TAddrWindow::WriteToFav(int Idx) {
  TBookEntry *E = GetFavObject(Idx);
  return E && WriteMessage({E}, u"");
}

bool TAddrWindow::CanDropContacts(std::int32_t Target) {
  auto *T = Target > 0 ? dynamic_cast<TAddrTreeObject *>(xTree->Nodes().GetData(Target)) : nullptr;
  // Contacts cannot go back onto the node they come from or into a read-only book. A node without
  // a book is not ruled out here.
  return T && T != CurObject && !(T->Book && T->Book->ReadOnly());
}

void TAddrWindow::DropContacts(std::int32_t Target, bool Copy) {
  // Checked again at the drop, since the tree may have changed since the last movement; the cast
  // below relies on this check.
  if (!CanDropContacts(Target) || !CurObject) return;
  // A read-only book cannot give its contacts up: a move out of it would leave them in both places.
  if (!Copy && CurObject->Book && CurObject->Book->ReadOnly()) {
    QApplication::beep();
    return;
  }
  auto *T = static_cast<TAddrTreeObject *>(xTree->Nodes().GetData(Target));
  T->MoveItemsIn(CurObject, !Copy);
  RefocusSelected();
}

// A group moves only within its own writable book, onto another group or the book's node. With B a
// subgroup of A, dropping B on A is refused because it is there already.
bool TAddrWindow::IsValidGroupDrop(std::int32_t Node, std::int32_t Target) {
  TXTVNodes &nodes = xTree->Nodes();
  if (Node <= 0 || Target <= 0 || Node == Target) return false;
  auto *N = dynamic_cast<TAddrTreeObject *>(nodes.GetData(Node));
  auto *T = dynamic_cast<TAddrTreeObject *>(nodes.GetData(Target));
  if (!N || !T || !N->Group || N->fItems || T->fItems || T->Book != N->Book || !N->Book) return false;
  if (N->Book->ReadOnly() || nodes.ParentOf(Node, 0) == Target) return false;
  return !nodes.IsParentOf(Target, Node);
}

void TAddrWindow::DropGroup(std::int32_t Node, std::int32_t Target) {
  if (!IsValidGroupDrop(Node, Target)) return;
  TXTVNodes &nodes = xTree->Nodes();
  auto *N = static_cast<TAddrTreeObject *>(nodes.GetData(Node));
  auto *T = static_cast<TAddrTreeObject *>(nodes.GetData(Target));
  // Dropped on a group it becomes that group's child; dropped on the book's node it gets
  // kNoParentGroup and stands at the top.
  N->Group->fParentBookID = T->Group ? T->Group->fBookID : kNoParentGroup;
  // The book is told before the tree is rearranged; the group's place is kept in the group itself,
  // and the node only shows it.
  N->Book->ItemModified(N->Group);
  nodes.BeginUpdate();
  nodes.DropOn(Node, Target, true);
  nodes.SortBranch(Target, false, true, CompareGroupNodes);
  nodes.EndUpdate();
  xTree->viewport()->update();
}

// ---- the program's window

TAddrWindow *AddrBookWindow() { return TheWindow().data(); }

void ShowAddressBookWindow() {
  if (TAddrWindow *W = AddrBookWindow()) W->ShowWindow();
}

void ToggleAddressBookWindow() {
  if (TAddrWindow *W = AddrBookWindow()) W->ToggleWindow();
}

namespace {

// The editors' search of the books while the user types an address.
class TWindowAddressScanner : public IAddressBookScanner {
public:
  void ScanAddressPart(const std::u16string &Text, bool DefaultBookOnly,
                       const std::function<bool(const std::u16string &Entry)> &Report) override {
    TAddrWindowData *data = AddrWindow();
    if (!data) return;
    ::ScanAddressPart(*data, nullptr, Text, [&Report](const std::u16string &Item, bool &Stop) {
      // An empty item is passed over without ending the scan; a Report that answers false ends it.
      if (!Item.empty() && !Report(Item)) Stop = true;
    }, DefaultBookOnly ? TFindABOptions(abfDefaultOnly) : TFindABOptions(0));
  }
  bool CompleteAddress(const std::u16string &Typed, int Step, std::u16string &Start, std::u16string &Ending) override {
    TAddrWindowData *data = AddrWindow();
    if (!data) return false;
    // Start goes in as the typed text and may come back changed. fScanner remembers where the last
    // step stopped, so Step moves on from there.
    Start = Typed;
    return FindNextAddress(*data, nullptr, Step, Start, Ending, fScanner, abfIgnoreEmptyAddr);
  }

private:
  // The position of the last completion, kept between the steps (main thread).
  std::unique_ptr<TAddrBookScanner> fScanner;
};

// The message editor's question for its recipients' template.
class TEditorBooks : public IEditorAddressBook {
public:
  std::u16string RecipientTemplate(const std::string &To, int Kind) override {
    TAddrWindowData *data = AddrWindow();
    if (!data) return {};
    try {
      // The first template found wins. An error in the look-up is logged and counts as no
      // template, so the editor can still open.
      const std::vector<std::u16string> found = FindRecipientTemplates(data->AddrBooks(), To, Kind);
      return found.empty() ? std::u16string() : found.front();
    } catch (const std::exception &e) {
      WriteExLog(u"AddrBook", u"47", &e);
      return {};
    }
  }
};

// The filters' address-book conditions and actions, on the thread that runs the filters.
class TFilterAddressBook : public IFilterAddressBook {
public:
  bool FindEntry(const std::u16string &Addr, const std::vector<std::u16string> &Books, const std::u16string &Groups,
                 std::u16string &FullName) override {
    TAddrWindowData *data = AddrWindow();
    if (!data) return false;
    std::u16string uids;
    // The look-up takes all book ids as one string, so they are joined without a separator; no
    // books give an empty string.
    for (const std::u16string &B : Books) uids += B;
    // Held until the name has been copied out, because this runs on the filters' thread while
    // other threads may change the books.
    std::lock_guard lock(data->CS);
    std::vector<TAddressItem *> found;
    FindAddressEx(*data, Addr, &found, uids);
    for (TAddressItem *I : found) {
      // Blank groups set no condition. Otherwise the handles are resolved in the contact's own
      // book, and a contact in none of those groups is passed over for the next one found.
      if (!TrimW(Groups).empty()) {
        std::vector<TAddressGroup *> groups;
        if (I->Owner()) ResolveGroupHandles(Groups, *I->Owner(), groups);
        if (std::none_of(groups.begin(), groups.end(), [I](TAddressGroup *G) { return G->HasMember(I->fBookID); }))
          continue;
      }
      FullName = I->Name();
      return true;
    }
    return false;
  }
  bool AddAddress(const std::u16string &Addr, const std::u16string &Groups, const std::vector<std::string> &) override {
    TAddrWindowData *data = AddrWindow();
    return data && AddAddressEx(*data, nullptr, Addr, Groups, nullptr, nullptr) != nullptr;
  }
  void DeleteAddress(const std::u16string &Addr, const std::u16string &Groups, int Mode) override {
    TAddrWindowData *data = AddrWindow();
    if (!data) return;
    // Mode 2 and 3 choose the two group methods; every other value deletes from all.
    const TAddressDelMethod method = Mode == 2 ? dmFromGroup : Mode == 3 ? dmFromGroupCompletely : dmFromAll;
    ::DeleteAddress(*data, nullptr, Addr, Groups, nullptr, method);
  }
};

// A static object, because the filters are given a plain pointer to it.
TFilterAddressBook &FilterBooks() {
  static TFilterAddressBook B;
  return B;
}

// The templates' look-ups: an address's entry and the handles of an address list.
class TTemplateBooks : public ITemplateAddressBook {
public:
  // The result points to fLast, so it is valid until the next call, which overwrites it.
  ITemplateAddressEntry *FindAddress(const std::u16string &Address) override {
    TAddrWindowData *data = AddrWindow();
    TAddressItem *I = data ? FindAddressEx(*data, Address, nullptr, u"") : nullptr;
    fLast.Item = I;
    return I ? &fLast : nullptr;
  }
  bool ExpandAddressHandles(TObject *Account, std::u16string &Addresses) override {
    TAddrWindowData *data = AddrWindow();
    return data && ::ExpandAddressHandles(*data, dynamic_cast<TUser *>(Account), Addresses);
  }

private:
  // The entry found last, as the template's macros read it (main thread).
  struct TEntry : ITemplateAddressEntry {
    std::u16string GetIdxAttr(int Attribute) override { return Item ? Item->GetIdxAttr(Attribute) : std::u16string(); }
    std::u16string GetIdxEmail(int N) override { return Item ? Item->GetIdxEmail(N) : std::u16string(); }
    TAddressItem *Item = nullptr;
  } fLast;
};

TTemplateBooks &TemplateBooks() {
  static TTemplateBooks B;
  return B;
}

// The message editor's chain of addresses to add; the next chain replaces it.
std::unique_ptr<TMultiAddrAddCtrl> &EditorAddChain() {
  static std::unique_ptr<TMultiAddrAddCtrl> Chain;
  return Chain;
}

// The message list's and the viewer's adds and deletes of senders. An
// interactive add opens the contact editor on a new entry of the address,
// in the book and groups asked for, else the default book; the callback
// object hears of its OK or its Cancel.
void InstallSenderHooks() {
  TMsgListAddressBookHooks &H = MsgListAddressBookHooks();
  H.AddAddressInteractiveEx = [](const std::u16string &NameAddr, TAddAddressCtrl *Ctrl, void *Book,
                                 const std::u16string &Groups) {
    TAddrWindowData *data = AddrWindow();
    if (!data) return;
    auto *book = static_cast<TAddressBook *>(Book);
    // The caller's pointer may be to a book closed since. It is only looked up among the open
    // books here, and falls back to none.
    if (book && !data->IsOpen(book)) book = nullptr;
    // Only a refresh object carries an account; for any other callback object the search for the
    // target runs without one.
    auto *refresh = dynamic_cast<TAddrAddRefreshCtrl *>(Ctrl);
    std::vector<TAddressGroup *> groups;
    std::vector<TAddressBook *> books;
    std::u16string name, mail;
    FindTargetList(*data, refresh ? refresh->User : nullptr, CleanMessageAddress(NameAddr), Groups, book, groups,
                   books, name, mail);
    TAddressItem entry;
    entry.SetName(name);
    entry.AddEmail(mail);
    // The caller completes the new entry (a signed message's certificates);
    // what fails there is logged, and the address is offered all the same.
    if (Ctrl) {
      try {
        Ctrl->FillAddressItem(&entry);
      } catch (const std::exception &e) {
        WriteExLog(u"AddrBook", u"FillAddressItem", &e);
      }
    }
    std::u16string handles;
    // The editor takes the groups as text, friends and work becoming "friends+work". Only groups
    // of the first book count, because the entry is opened in that book.
    for (TAddressGroup *G : groups)
      if (!books.empty() && G->Owner() == books.front()) handles += (handles.empty() ? u"" : u"+") + G->Handle();
    auto *E = TBasicForm::CreateForm<TAddressEditor>(*data, nullptr);
    E->SetNewEntry(entry, books.empty() ? nullptr : books.front());
    E->eGroups->setText(QString::fromStdU16String(handles));
    // The callback object may be gone by the time the user answers (its pane
    // ended, or a later add replaced it): then nobody is told.
    const std::weak_ptr<void> life = Ctrl ? Ctrl->Life() : std::weak_ptr<void>();
    // The callback object is held by a plain pointer, so its life is tested before it is touched;
    // without an object nothing happens at all.
    auto done = [Ctrl, life](bool OK, TAddressEditor &Ed) {
      if (!Ctrl || life.expired()) return;
      TAddressEditorResult result;
      // After Cancel there may be no stored entry, and the result then names no book.
      result.Book = Ed.StoredEntry() ? Ed.StoredEntry()->Owner() : nullptr;
      if (OK)
        Ctrl->OnOK(&result);
      else
        Ctrl->OnCancel(&result);
      // Such an object belongs to nobody else once it has been told, so it is freed here as the
      // last step.
      if (Ctrl->AutoKill()) delete Ctrl;
    };
    E->ShowWithContProc([done](TAddressEditor &Ed) { done(true, Ed); },
                        [done](TAddressEditor &Ed, bool &) { done(false, Ed); });
  };
  // A signed message's signers' certificates go with the new entry of its
  // sender: only those whose signature checked out and whose address is one
  // of the entry's, so that no other key is ever taken for this person's.
  H.AddSignerCertsToAddressItem = [](const std::vector<TSignerCertificate> &Certs, TObject *AI, TUser *) {
    auto *item = dynamic_cast<TAddressItem *>(AI);
    if (!item) return;
    auto isItems = [item](const std::u16string &Address) {
      for (const std::u16string &e : item->Emails())
        if (!e.empty() && CompareTextW(e, Address) == 0) return true;
      return false;
    };
    std::vector<std::string> data;
    for (const TSignerCertificate &c : Certs)
      if (c.Verified && !c.Certificate.empty() && isItems(c.Signer)) data.push_back(c.Certificate);
    // Without a certificate that qualifies, the entry's stored ones are neither read nor written.
    if (data.empty()) return;
    TCertWrapperList certs = LoadContactCerts(*item);
    // Written back only when at least one certificate was really added.
    if (AddCertsFromData(certs, data, nullptr, 0) > 0) StoreContactCerts(*item, certs);
  };
  H.DeleteAddress = [](TUser *U, const std::u16string &Address) {
    TAddrWindowData *data = AddrWindow();
    return data ? DeleteAddress(*data, U, Address, u"", nullptr, dmFromDefault) : 0;
  };
}

}  // namespace

TAddrWindow *CreateAddressBookWindow() {
  // A second call returns the window already there. Without an application object no window can be
  // made, and the result may be null.
  if (TheWindow() || !qApp) return TheWindow().data();
  TAddrWindowData &data = CreateAddrWindow();
  // The data is made first, because the window keeps a reference to it for its whole life.
  auto *W = TBasicForm::CreateForm<TAddrWindow>(data, nullptr);
  TheWindow() = W;
  SetEditorAddressScanner(std::make_shared<TWindowAddressScanner>());
  // A Google book's sign-in shows its window beside the browser.
  InstallSignInForm();
  SetEditorAddressBook(std::make_shared<TEditorBooks>());
  InstallSenderHooks();
  SetProgramFilterAddressBook(&FilterBooks());
  SetTemplateAddressBook(&TemplateBooks());
  // The message lists draw their sender pictures from the photo cache, and
  // repaint them when the editor changed a cached address.
  TMsgListColumns::DefaultDrawPicture() = [](TCanvas &Canvas, const TRect &R, const std::u16string &Address,
                                             const std::u16string &Name) {
    PhotoCacheManager().DrawAt(Address, Name, R, Canvas);
  };
  PhotoCacheManager().Changed = [] { UpdateAllMessageListFrames(TMsgListFrameUpdateItems{fuiRefresh}); };
  SetProgramProfileGrid(&W->Grid());
  InstallAddressSelector(data);
  // Both functions hold the window's plain pointer, so every way of ending it has to withdraw them
  // before it is deleted.
  SetProgramProfilePlacement([W](TAddrWindowPlacement &P) { return W->GetPlacement(P); },
                             [W](const TAddrWindowPlacement &P) { W->SetPlacement(P); });
  EditorAddressAdder() = [](TUser *Account, const std::vector<std::u16string> &Addresses) {
    if (Addresses.empty() || !AddrWindow()) return;
    // Replacing the chain ends one still in progress. The first address is offered right away.
    EditorAddChain() = std::make_unique<TMultiAddrAddCtrl>(Addresses, nullptr, Account);
    EditorAddChain()->AddCurrent();
  };
  // The window goes before the application does.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, W, [W] {
    // The editors go first. The profile is stored while the grid and the placement can still be
    // asked, then both are withdrawn, and only then is the window deleted.
    TAddressEditor::FreeAll();
    StoreProgramProfile();
    SetProgramProfileGrid(nullptr);
    SetProgramProfilePlacement(nullptr, nullptr);
    delete W;
  });
  return W;
}

// Takes back what CreateAddressBookWindow set up, in an order that lets nobody reach the books
// after they are freed: editors, profile, hooks, background runs, window, data.
void FreeAddressBookWindow() {
  // The open contact editors go before the books they edit.
  TAddressEditor::FreeAll();
  OAuthSignInHooks().ShowSignIn = nullptr;
  StoreProgramProfile();
  SetProgramProfileGrid(nullptr);
  SetProgramProfilePlacement(nullptr, nullptr);
  SetEditorAddressScanner(nullptr);
  SetEditorAddressBook(nullptr);
  SetProgramFilterAddressBook(nullptr);
  SetTemplateAddressBook(nullptr);
  TMsgListColumns::DefaultDrawPicture() = nullptr;
  PhotoCacheManager().Changed = nullptr;
  EditorAddressAdder() = nullptr;
  EditorAddChain().reset();
  ResetHookTable(MsgListAddressBookHooks(), &TMsgListAddressBookHooks::AddAddressInteractiveEx,
                 &TMsgListAddressBookHooks::DeleteAddress);
  // Synchronisation runs change the books: they end before the books go.
  TBookSyncRuns::Instance().StopAll();
  // So do the folder pane's look-ups of correspondents.
  StopAddressHistoryLookups();
  // Null when the window already went at aboutToQuit, and deleting a null pointer does nothing.
  // The data follows, as the window refers to it until its end.
  delete TheWindow().data();
  FreeAddrWindow();
}

namespace {

void InitAddrBook() { CreateAddressBookWindow(); }

void AddrBookSetup() {
  // Does nothing when InitAddrBook made no window.
  if (TAddrWindow *W = AddrBookWindow()) W->CreatePropertyManager();
}

// The sort lock goes after the window, whose grid is the one that sorts.
void FinalizeABCGrid() {
  FreeAddressBookWindow();
  FinalizeGridSortLock();
}

// InitAddrBook (5000) must come before AddrBookSetup (5020) in the same stage, because the
// toolbars are attached to a window that has to exist by then.
TStartupRegistration gSteps[] = {
    {InitAddrBook, slmMainFormCreated, 5000, u"InitAddrBook"},
    {AddrBookSetup, slmMainFormCreated, 5020, u"AddrBookSetup"},
    {FinalizeABCGrid, slmShutdown, 19910, u"FinalizeABCGrid"},
};

}  // namespace
