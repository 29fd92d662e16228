/*
 * Finds the contact behind a message's sender or recipient, or behind typed text, and shows it as
 * an HTML card. SetData, the combo box, the delayed timer and the window's commands lead to
 * FindAddress, which searches the address books and hands a stored or makeshift item to Render.
 * Render keeps the HTML and a copy of the photo, so Print can lay the same card out again later.
 * The functions at the end manage the program's one viewer and feed it the people of the message
 * list's current message.
 */
#include "addrbook/ui/address_viewer.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_item.h"
#include "addrbook/address_lookup.h"
#include "addrbook/contact_card.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/address_editor.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_layout.h"
#include "config/window_sizes.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/streams.h"
#include "foundation/text_utils.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgformat/address_lists.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/message_loop.h"
#include "render/ui/css_viewer_view.h"
#include "render/ui/printer_info_prn.h"
#include "render/ui/screen_view.h"
#include "render/view/viewer_print.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"

namespace {

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }
QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

TAddressViewerSettings &Settings() { return ViewSections().AddressViewer; }

// The QPointer turns null by itself when the viewer is destroyed, so callers test it for null and
// never hold a dangling pointer.
QPointer<TAddressViewer> &TheViewer() {
  static QPointer<TAddressViewer> V;
  return V;
}

}  // namespace

TAddressViewer::TAddressViewer(TAddrWindowData &Data, QWidget *Owner) : TBasicForm(Owner), fData(Data) {
  setObjectName(QStringLiteral("AddressViewer"));
  setWindowTitle(QStringLiteral("Address Viewer"));
  setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  Clock = [] { return GetTickCount64(); };
  ChooseFont = [this](QFont &F) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, F, this);
    if (ok) F = chosen;
    return ok;
  };
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  fDocks = new QMainWindow(this);
  // A QMainWindow is a top-level window even with a parent; Qt::Widget lets it sit inside this
  // form's layout.
  fDocks->setWindowFlags(Qt::Widget);
  fDocks->setObjectName(QStringLiteral("TopDock"));
  auto *central = new QWidget(fDocks);
  auto *col = new QVBoxLayout(central);
  col->setContentsMargins(2, 2, 2, 2);
  auto *row = new QHBoxLayout;
  cbAddr = new QComboBox(central);
  cbAddr->setObjectName(QStringLiteral("cbAddr"));
  cbAddr->setEditable(true);
  // Without NoInsert, pressing Enter would add the typed text to the list of the message's people.
  cbAddr->setInsertPolicy(QComboBox::NoInsert);
  bSearch = new QPushButton(QStringLiteral("&Lookup"), central);
  bSearch->setObjectName(QStringLiteral("bSearch"));
  row->addWidget(cbAddr, 1);
  row->addWidget(bSearch);
  col->addLayout(row);
  HTML = new render::TCssViewerView(central);
  HTML->setObjectName(QStringLiteral("HTML"));
  col->addWidget(HTML, 1);
  fDocks->setCentralWidget(central);
  outer->addWidget(fDocks);

  render::TViewerCss &v = HTML->Viewer();
  v.FViewImages = true;
  // The page asks for nothing but the photo it is handed.
  v.FOnImageRequest = [this](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&, int,
                             int) {
    Stream = nullptr;
    if (Src != kCardPhotoSource || !fPhoto) return;
    // The bytes are moved out, so each Render serves one request; a second one gets a null stream
    // until the next card sets fPhoto again.
    Stream = new TMemoryStream(std::move(*fPhoto));
    fPhoto.reset();
  };

  fTimer = new QTimer(this);
  fTimer->setSingleShot(true);
  connect(fTimer, &QTimer::timeout, this, [this] { LookupTimer(); });
  connect(cbAddr, &QComboBox::editTextChanged, this, [this] { cbAddrChange(); });
  connect(cbAddr, qOverload<int>(&QComboBox::activated), this, [this] { FindAddress(U(cbAddr->currentText()), false); });
  connect(bSearch, &QPushButton::clicked, this, [this] { FindAddress(U(cbAddr->currentText()), false); });

  if (TPropertyManager *M = PropertyManager()) {
    fPropCol = M->DuplicatePropertyCollection(Id(u"AddressViewer"));
    if (fPropCol) {
      fClient = std::make_shared<TWindowPropertyClient>([this](TProperty &P) { PropertyValueChanged(P); });
      fPropCol->RegisterPropertyClient(fClient);
    }
  }
  if (TGuiController *Gui = GuiController(); Gui && fPropCol)
    Gui->ApplyLayoutCollection(*fDocks, {fPropCol.get()}, Id(u"AddressViewer"), "Address Viewer");
  // Runs last because it sets a property in fPropCol and restores the size of a window whose
  // contents already exist.
  LoadRegistry();
}

// A viewer built directly, not through ShowAddressViewer, is not the registered one, hence the
// comparison before clearing. The client's callback captures this, so the client is detached and
// unregistered before the members go.
TAddressViewer::~TAddressViewer() {
  if (TheViewer() == this) TheViewer() = nullptr;
  if (TGuiController *Gui = GuiController()) Gui->ReleaseInterface(*fDocks);
  if (fClient) fClient->Detach();
  if (fPropCol) {
    fPropCol->UnregisterPropertyClient(fClient);
    if (TPropertyManager *M = PropertyManager()) M->ReleasePropertyCollection(fPropCol);
  }
}

void TAddressViewer::LoadRegistry() {
  const TAddressViewerSettings &S = Settings();
  fFont = font();
  if (!S.Font.Font.empty()) fFont.setFamily(Q(S.Font.Font));
  // A stored size of 4 or less counts as unset and leaves the form's own size in place; Render
  // applies the same limit.
  if (S.Font.Size > 4) fFont.setPointSize(S.Font.Size);
  fOnTop = S.OnTop;
  if (fOnTop) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (fPropCol)
    if (TProperty *P = fPropCol->FindProperty(Id(u"AlwaysOnTop"))) {
      // While fSwitches is above zero PropertyValueChanged returns at once. Otherwise a
      // notification from this assignment would reach SwitchAlwaysOnTop, which saves the settings
      // before the stored window size below has been read.
      ++fSwitches;
      P->SetAsBoolean(fOnTop);
      --fSwitches;
    }
  try {
    TQtSizedWindow W(this);
    TFormSizesSaver::LoadFromRegistry(W, u"\\Address Viewer", false);
  } catch (const std::exception &E) {
    // A failure to read the sizes is only logged, so the viewer still opens.
    WriteExLog(u"AbKVIEW", u"LoadSizes", &E);
  }
}

void TAddressViewer::SaveRegistry() {
  TAddressViewerSettings &S = Settings();
  S.Font.Font = U(fFont.family());
  S.Font.Size = fFont.pointSize();
  S.OnTop = fOnTop;
  try {
    TQtSizedWindow W(this);
    TFormSizesSaver::SaveToRegistry(W, u"\\Address Viewer");
  } catch (const std::exception &E) {
    WriteExLog(u"AbKVIEW", u"SaveSizes", &E);
  }
}

// Signals of the box stay blocked until the method returns; otherwise filling it would count as
// typing and start a second, delayed look-up. A look-up still pending from earlier typing is
// dropped too, since its text has been replaced. An empty list clears the box but leaves the last
// card on view.
void TAddressViewer::SetData(TUser *AUser, const std::u16string &Addresses) {
  User = AUser;
  const QSignalBlocker block(cbAddr);
  cbAddr->clear();
  for (const std::u16string &e : AddressViewerEntries(Addresses)) cbAddr->addItem(Q(e));
  fPending = false;
  fTimer->stop();
  if (cbAddr->count() == 0) {
    cbAddr->setEditText(QString());
    return;
  }
  cbAddr->setCurrentIndex(0);
  FindAddress(U(cbAddr->itemText(0)), false);
}

void TAddressViewer::FindAddress(const std::u16string &Address, bool Edit) {
  ++fLookups;
  std::u16string name, addr;
  SplitAddressW(Address, name, addr);
  if (addr.empty()) addr = TrimW(Address);
  TAddressItem *found = nullptr;
  {
    std::lock_guard lock(fData.CS);
    found = addr.empty() ? nullptr : FindAddressEx(fData, addr, nullptr, {});
  }
  if (!found) {
    // A temporary item stands in for the unknown person, so the same card code serves both cases.
    // The address doubles as the name when none was given.
    TAddressItem shown;
    shown.SetName(name.empty() ? addr : name);
    if (!addr.empty()) shown.AddEmail(addr);
    if (!Edit) {
      Render(shown, std::nullopt);
      return;
    }
    TAddressBook *book = AccountDefaultBook(fData, User);
    if (!book) return;
    TAddressEditor editor(fData, this);
    editor.AfterConstruction();
    editor.SetNewEntry(shown, book);
    editor.exec();
    // Cancelling leaves the earlier card on view; a stored contact goes on to be rendered like one
    // found in a book.
    if (!editor.Success() || !editor.StoredEntry()) return;
    found = editor.StoredEntry();
  } else if (Edit) {
    TAddressEditor editor(fData, this);
    editor.AfterConstruction();
    editor.SetData(found, found->Owner());
    editor.exec();
    if (TAddrWindow *W = AddrBookWindow(); W && W->isVisible()) W->Refresh();
    return;
  }
  // The photo is taken into a local value first, so Render does not depend on what the item still
  // holds once its large value is released.
  std::optional<std::string> photo = found->HasPhoto() ? found->Photo() : std::nullopt;
  Render(*found, std::move(photo));
  if (found->Owner()) found->ReleaseLargeValue(TAddressItem::lvPhoto);
}

// The photo must be in fPhoto before LoadHtml, because the page asks for it through the image
// handler. fCardPhoto is a separate copy, since the handler empties fPhoto while Print may need
// the picture many times.
void TAddressViewer::Render(TAddressItem &E, std::optional<std::string> Photo) {
  try {
    fHasPhoto = Photo.has_value();
    fCardPhoto = Photo;
    fPhoto = std::move(Photo);
    const std::string html = ContactCardHtml(E, fHasPhoto);
    render::TViewerCss &v = HTML->Viewer();
    v.Font.Name = U(fFont.family());
    // Converts points to pixels at 96 dots an inch, in whole numbers: 12 gives 16, and 10 gives 40
    // / 3 = 13. pointSize() is -1 for a font set in pixels, which leaves the height alone.
    if (fFont.pointSize() > 4) v.Font.Height = fFont.pointSize() * 4 / 3;
    CurHM = html;
    HTML->LoadHtml(html);
  } catch (const std::exception &Ex) {
    WriteExLog(u"AbKVIEW", u"1", &Ex);
  }
}

// Works from CurHM and fCardPhoto, not from the box, so it prints the last card even if other text
// has been typed since. Before any card was rendered it returns without touching a printer.
void TAddressViewer::Print() {
  if (CurHM.empty()) return;
  QPrinter printer(QPrinter::HighResolution);
  if (PreparePrinter) PreparePrinter(printer);
  render::TPrinterInfoPrn info(&printer);
  // The print copy lays the card out for the page on a hidden window, with
  // the screen's fonts and the same photo.
  render::TScreenView window;
  window.resize(HTML->width(), HTML->height());
  render::TPrintViewer prn(&window, &info);
  const render::TViewerCss &shown = HTML->Viewer();
  prn.Font = shown.Font;
  prn.PreFont = shown.PreFont;
  prn.LColor = shown.LColor;
  prn.FViewImages = true;
  prn.FOnImageRequest = [this](TObject *, const std::u16string &Src, TStream *&Stream, std::u16string &, void *&,
                               int, int) {
    Stream = nullptr;
    // Each request gets its own copy, so the card can be printed again.
    if (Src == kCardPhotoSource && fCardPhoto) Stream = new TMemoryStream(std::string(*fCardPhoto));
  };
  prn.LoadFromBuffer(CurHM.data(), CurHM.size());
  prn.Print(0, std::numeric_limits<int>::max(), false);
}

// Each change moves the deadline: keys at 1000, 1100 and 1200 leave fDueAt at 1700. Restarting the
// single-shot timer replaces the earlier wait.
void TAddressViewer::cbAddrChange() {
  fDueAt = Clock() + kLookupDelayMs;
  fPending = true;
  fTimer->start(kLookupDelayMs);
}

// Checks the deadline against Clock rather than relying on the timer alone. With fDueAt at 1700, a
// call at 1699 waits 1 ms more and a call at 1700 looks up. Clearing fPending makes further calls
// do nothing until the text changes again.
void TAddressViewer::LookupTimer() {
  if (!fPending) return;
  const std::uint64_t now = Clock();
  if (now < fDueAt) {
    fTimer->start(static_cast<int>(fDueAt - now));
    return;
  }
  fPending = false;
  fTimer->stop();
  FindAddress(U(cbAddr->currentText()), false);
}

void TAddressViewer::SwitchAlwaysOnTop(bool On) {
  fOnTop = On;
  // Qt hides a window when its flags change, so visibility is noted first and restored afterwards.
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, On);
  if (shown) show();
  SaveRegistry();
}

void TAddressViewer::PropertyValueChanged(TProperty &P) {
  // Changes made while a command is running, or while LoadRegistry sets the switch, are not
  // treated as new commands.
  if (fSwitches) return;
  ++fSwitches;
  const std::uint32_t I = P.Id();
  auto Is = [I](std::u16string_view N) { return I == Id(N); };
  try {
    if (Is(u"Close")) {
      // Queued so that closeEvent runs from the event loop, after this handler has finished and
      // restored fSwitches.
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else if (Is(u"Print")) {
      Print();
    } else if (Is(u"AlwaysOnTop")) {
      SwitchAlwaysOnTop(P.GetAsBoolean());
    } else if (Is(u"Edit")) {
      FindAddress(U(cbAddr->currentText()), true);
    } else if (Is(u"Search")) {
      FindAddress(U(cbAddr->currentText()), false);
    } else if (Is(u"ChangeFont")) {
      // The dialog edits a copy, so cancelling leaves fFont untouched. The new font reaches the
      // page only through Render, hence the fresh look-up.
      QFont f = fFont;
      if (ChooseFont && ChooseFont(f)) {
        fFont = f;
        FindAddress(U(cbAddr->currentText()), false);
        SaveRegistry();
      }
    }
  } catch (const Exception &E) {
    ErrorBox(E.Message());
  }
  --fSwitches;
}

void TAddressViewer::closeEvent(QCloseEvent *E) {
  SaveRegistry();
  // The message lists' "Address Viewer" goes off.
  if (!TMsgListPane::AllFrames().empty()) TMsgListPane::AllFrames().front()->Commands().ShowABView(0);
  TBasicForm::closeEvent(E);
}

TAddressViewer *AddressViewer() { return TheViewer().data(); }

namespace {

// The people of a message: its sender and its recipients.
std::u16string MessageAddresses(TMailMessage &M) {
  std::u16string from = M.FromAddrW(), to = M.ToAddrW();
  const std::u16string fromName = M.FromName(), toName = M.ToNameW();
  auto one = [](const std::u16string &Name, const std::u16string &Addr) {
    if (Addr.empty()) return Name;
    if (Name.empty() || Name == Addr) return Addr;
    return u"\"" + Name + u"\" <" + Addr + u">";
  };
  std::u16string all = one(fromName, from);
  const std::u16string rest = one(toName, to);
  // The comma goes in only when both sides have text, so a message without a sender does not start
  // the list with an empty entry.
  if (!rest.empty()) all += (all.empty() ? u"" : u", ") + rest;
  return all;
}

}  // namespace

// Closing also deletes the viewer, because of WA_DeleteOnClose, so a later show builds a new one
// from the saved settings. Without address book data nothing opens.
void ShowAddressViewer(bool Show) {
  TAddressViewer *V = AddressViewer();
  if (!Show) {
    if (V && V->isVisible()) V->close();
    return;
  }
  TAddrWindowData *data = AddrWindow();
  if (!data) return;
  if (!V) {
    V = new TAddressViewer(*data, nullptr);
    V->setAttribute(Qt::WA_DeleteOnClose);
    V->AfterConstruction();
    TheViewer() = V;
  }
  // Must come before AddressViewerFollows, which ignores a viewer that is not visible.
  V->show();
  V->raise();
  if (TMsgListPane *P = TMsgListCommands::CurrentPane()) AddressViewerFollows(P->LastMessage());
}

void AddressViewerFollows(TMailMessage *M) {
  TAddressViewer *V = AddressViewer();
  if (!V || !V->isVisible() || !M) return;
  // A message outside any folder has no user; SetData then stores null, which FindAddress passes
  // on when it picks the book for a new contact.
  V->SetData(M->Folder ? M->Folder->User : nullptr, MessageAddresses(*M));
}

namespace {

void InstallAddressViewerHooks() { MsgListWindowHooks().ShowAddressViewer = ShowAddressViewer; }

// Registers during static initialisation; the hook itself is set when the start-up manager runs
// the function.
TStartupRegistration gInstallAddressViewer(InstallAddressViewerHooks, slmAppCreated, 434, u"InstallAddressViewerHooks");

}  // namespace
