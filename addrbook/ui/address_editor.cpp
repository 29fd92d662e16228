/*
 * Builds the contact editor and moves one contact between a book and the form. LoadFields copies
 * an entry into the widgets and StoreToEntry copies the widgets back; both use the kFields table
 * for the plain text fields. PerformOK decides where the result goes: into a mass edit template,
 * the personal card, the entry already in its book, or a new entry. SetData or one of its variants
 * has to run before the form is shown, because it sets Data, DataID and XBook, on which PerformOK
 * relies. Open editors sit in one shared list, so entries can be matched to editors and editors
 * closed from outside.
 */
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/group_selector.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <mutex>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/contact_certs.h"
#include "addrbook/contact_photos.h"
#include "addrbook/photo_cache.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/contact_cert_page.h"
#include "addrbook/ui/image_selector.h"
#include "addrbook/ui/template_pages.h"
#include "config/security_settings.h"
#include "foundation/canvas.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/ui/qt_canvas.h"
#include "foundation/shell_exec.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "templates/ui/template_frame.h"
#include "widgets/ui/small_controls.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// The constructor adds each editor and the destructor removes it, so the list holds live editors
// only. Closing an editor can change the list, so code that closes editors walks a copy of it.
std::vector<TAddressEditor *> &EditorList() {
  static std::vector<TAddressEditor *> L;
  return L;
}

// Message texts of the editor.
constexpr int kMsgMoveQuestion = 1282, kMsgInvalidGroups = 424, kMsgDuplicateHandle = 332, kMsgNoBookToAdd = 429,
              kMsgClearPhoto = 430, kMsgOnlyWebLinks = 6550, kMsgPhotoMisSized = 6551;

// Takes the date part only. An all-zero time gives an invalid QDate, since month 0 does not exist.
QDate ToQDate(const TSystemTime &T) { return QDate(T.wYear, T.wMonth, T.wDay); }

}  // namespace

TAddressEditor::TAddressEditor(TAddrWindowData &Data, QWidget *Owner) : TBasicForm(Owner), fData(Data) {
  setObjectName(QStringLiteral("AddressEditor"));
  setWindowTitle(QStringLiteral("Edit Address Entry"));
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // LoadFields asks this clock for the date to show when a contact has no readable birthday. It is
  // a replaceable function, so a fixed time can be put in its place.
  Clock = [] { return NowLocal(); };
  BuildForm();
  EditorList().push_back(this);
}

TAddressEditor::~TAddressEditor() { std::erase(EditorList(), this); }

const std::vector<TAddressEditor *> &TAddressEditor::Editors() { return EditorList(); }

// Ends every open editor without running its callbacks, which are cleared first. The loop runs
// over a copy, and each pointer is looked up in the live list before use, because ending one
// editor may destroy another. Editors that delete themselves on close are deleted here; for others
// the dialog is only ended and the object stays with its owner.
void TAddressEditor::FreeAll() {
  for (TAddressEditor *E : std::vector<TAddressEditor *>(EditorList())) {
    if (std::find(EditorList().begin(), EditorList().end(), E) == EditorList().end()) continue;
    E->fContProcOK = nullptr;
    E->fContProcCancel = nullptr;
    E->Data = nullptr;
    if (E->testAttribute(Qt::WA_DeleteOnClose))
      delete E;
    else
      E->done(QDialog::Rejected);
  }
}

// Creates all widgets first and connects the signals near the end, so filling the combo boxes and
// adding the tabs does not run handlers that expect a complete form. The tab handler in particular
// needs fTplPages to exist.
void TAddressEditor::BuildForm() {
  auto line = [this](QWidget *P, const char *Name) {
    auto *e = new QLineEdit(P);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
  };
  auto *outer = new QVBoxLayout(this);
  Book = new QTabWidget(this);
  Book->setObjectName(QStringLiteral("Book"));
  outer->addWidget(Book, 1);

  // General
  tsGeneral = new QWidget(Book);
  auto *g = new QGridLayout(tsGeneral);
  eFirstName = line(tsGeneral, "eFirstName");
  eMiddleName = line(tsGeneral, "eMiddleName");
  eLastName = line(tsGeneral, "eLastName");
  cbPresentType = new QComboBox(tsGeneral);
  cbPresentType->setObjectName(QStringLiteral("cbPresentType"));
  // The position of an item is the value stored in fDisplayNameAs and handed to
  // ComposeDisplayName, so these texts must keep their order. The first one stands for dntUser, a
  // name typed by hand.
  for (const char *t : {"User-defined", "Prefix First Middle Last, Suffix", "First Middle Last, Suffix",
                        "Last, First Middle", "First Middle Last", "First Last"})
    cbPresentType->addItem(QString::fromLatin1(t));
  ePresent = line(tsGeneral, "ePresent");
  eGroups = line(tsGeneral, "eGroups");
  bGroups = new QPushButton(QStringLiteral("..."), tsGeneral);
  bGroups->setObjectName(QStringLiteral("bGroups"));
  eHandle = line(tsGeneral, "eHandle");
  cbSex = new QComboBox(tsGeneral);
  cbSex->setObjectName(QStringLiteral("cbSex"));
  // The index is cast straight to TSex and back, so the order here must match that enum.
  for (const char *t : {"Unspecified", "Male", "Female", "None or N/A", "Other"}) cbSex->addItem(QString::fromLatin1(t));
  eSexComment = line(tsGeneral, "eSexComment");
  eMail = new QPlainTextEdit(tsGeneral);
  eMail->setObjectName(QStringLiteral("eMail"));
  eMail->setTabChangesFocus(true);
  gPhoto = new QLabel(tsGeneral);
  gPhoto->setObjectName(QStringLiteral("gPhoto"));
  // Two pixels more than the photo each way leave room for the one-pixel box frame on both sides.
  gPhoto->setFixedSize(kPhotoWidth + 2, kPhotoHeight + 2);
  gPhoto->setFrameShape(QFrame::Box);
  gPhoto->setAlignment(Qt::AlignCenter);
  gPhoto->setContextMenuPolicy(Qt::CustomContextMenu);
  bChangePhoto = new QPushButton(QStringLiteral("Change..."), tsGeneral);
  bChangePhoto->setObjectName(QStringLiteral("bChangePhoto"));
  bClearPhoto = new QPushButton(QStringLiteral("Clear Photo"), tsGeneral);
  bClearPhoto->setObjectName(QStringLiteral("bClearPhoto"));
  // Counts the grid rows as they are added. Its final value is the row span of the photo column,
  // so a field added above that point widens the span by itself.
  int r = 0;
  auto label = [](const char *T, QWidget *Buddy) {
    auto *l = new QLabel(QString::fromUtf8(T), Buddy->parentWidget());
    // The buddy does more than give the keyboard shortcut: SetPersonalCard and SetMassEdit find
    // the label of a disabled field through it.
    l->setBuddy(Buddy);
    return l;
  };
  g->addWidget(label("&First name:", eFirstName), r, 0);
  g->addWidget(eFirstName, r++, 1, 1, 2);
  g->addWidget(label("&Middle name:", eMiddleName), r, 0);
  g->addWidget(eMiddleName, r++, 1, 1, 2);
  g->addWidget(label("&Last name:", eLastName), r, 0);
  g->addWidget(eLastName, r++, 1, 1, 2);
  g->addWidget(label("&Display name as:", cbPresentType), r, 0);
  g->addWidget(cbPresentType, r++, 1, 1, 2);
  g->addWidget(label("Display name:", ePresent), r, 0);
  g->addWidget(ePresent, r++, 1, 1, 2);
  g->addWidget(label("Gro&ups:", eGroups), r, 0);
  g->addWidget(eGroups, r, 1);
  g->addWidget(bGroups, r++, 2);
  g->addWidget(label("&Nickname (Handle):", eHandle), r, 0);
  g->addWidget(eHandle, r++, 1, 1, 2);
  g->addWidget(label("&Sex:", cbSex), r, 0);
  auto *sexRow = new QHBoxLayout;
  sexRow->addWidget(cbSex);
  sexRow->addWidget(eSexComment, 1);
  g->addLayout(sexRow, r++, 1, 1, 2);
  g->addWidget(label("&E-mail addresses:", eMail), r, 0, Qt::AlignTop);
  g->addWidget(eMail, r++, 1, 1, 2);
  auto *photoBox = new QVBoxLayout;
  auto *photoLabel = new QLabel(QStringLiteral("&Photo"), tsGeneral);
  photoLabel->setBuddy(bChangePhoto);
  photoBox->addWidget(photoLabel);
  photoBox->addWidget(gPhoto);
  photoBox->addWidget(bChangePhoto);
  photoBox->addWidget(bClearPhoto);
  photoBox->addStretch(1);
  g->addLayout(photoBox, 0, 3, r, 1);
  g->setColumnStretch(1, 1);
  Book->addTab(tsGeneral, QStringLiteral("General"));

  // Personal
  tsPersonal = new QWidget(Book);
  auto *p = new QFormLayout(tsPersonal);
  eHomeAddr = line(tsPersonal, "eHomeAddr");
  eHomeCity = line(tsPersonal, "eHomeCity");
  eHomeState = line(tsPersonal, "eHomeState");
  eHomeZIP = line(tsPersonal, "eHomeZIP");
  eHomeCountry = line(tsPersonal, "eHomeCountry");
  eHomePage = line(tsPersonal, "eHomePage");
  bHomeWeb = new QPushButton(QStringLiteral("&Go"), tsPersonal);
  eHomePhone = line(tsPersonal, "eHomePhone");
  eHomeFax = line(tsPersonal, "eHomeFax");
  eHomeMobile = line(tsPersonal, "eHomeMobile");
  eNamePrefix = line(tsPersonal, "eNamePrefix");
  eNameSuffix = line(tsPersonal, "eNameSuffix");
  cbBirthday = new QCheckBox(QStringLiteral("Birthday"), tsPersonal);
  cbBirthday->setObjectName(QStringLiteral("cbBirthday"));
  dtBirthday = new QDateEdit(tsPersonal);
  dtBirthday->setObjectName(QStringLiteral("dtBirthday"));
  dtBirthday->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  dtBirthday->setCalendarPopup(true);
  // Qt's own minimum for a date edit lies in 1752, and an earlier stored birthday would be moved
  // up to it on loading.
  dtBirthday->setMinimumDate(QDate(1, 1, 1));
  p->addRow(QStringLiteral("Street:"), eHomeAddr);
  p->addRow(QStringLiteral("City:"), eHomeCity);
  p->addRow(QStringLiteral("State/Province:"), eHomeState);
  p->addRow(QStringLiteral("ZIP code:"), eHomeZIP);
  p->addRow(QStringLiteral("Country:"), eHomeCountry);
  auto *homeWeb = new QHBoxLayout;
  homeWeb->addWidget(eHomePage, 1);
  homeWeb->addWidget(bHomeWeb);
  p->addRow(QStringLiteral("Web page:"), homeWeb);
  p->addRow(QStringLiteral("Phone:"), eHomePhone);
  p->addRow(QStringLiteral("Fax:"), eHomeFax);
  p->addRow(QStringLiteral("Mobile:"), eHomeMobile);
  p->addRow(QStringLiteral("Name prefix:"), eNamePrefix);
  p->addRow(QStringLiteral("Name suffix:"), eNameSuffix);
  p->addRow(cbBirthday, dtBirthday);
  Book->addTab(tsPersonal, QStringLiteral("Personal"));

  // Business
  tsBusiness = new QWidget(Book);
  auto *b = new QFormLayout(tsBusiness);
  eCompany = line(tsBusiness, "eCompany");
  eJobTitle = line(tsBusiness, "eJobTitle");
  eBusDept = line(tsBusiness, "eBusDept");
  eBusOffice = line(tsBusiness, "eBusOffice");
  eBusAddr = line(tsBusiness, "eBusAddr");
  eBusCity = line(tsBusiness, "eBusCity");
  eBusState = line(tsBusiness, "eBusState");
  eBusZIP = line(tsBusiness, "eBusZIP");
  eBusCountry = line(tsBusiness, "eBusCountry");
  eBusPhone = line(tsBusiness, "eBusPhone");
  eBusFax = line(tsBusiness, "eBusFax");
  eBusPager = line(tsBusiness, "eBusPager");
  eUaEDRPOU = line(tsBusiness, "eUaEDRPOU");
  // In no layout and never shown, but still listed in kFields, so attribute 39 is read into it and
  // written back unseen.
  eUaEDRPOU->hide();
  eBusPage = line(tsBusiness, "eBusPage");
  bVisitBusPage = new QPushButton(QStringLiteral("&Go"), tsBusiness);
  b->addRow(QStringLiteral("Company:"), eCompany);
  b->addRow(QStringLiteral("Job title:"), eJobTitle);
  b->addRow(QStringLiteral("Department:"), eBusDept);
  b->addRow(QStringLiteral("Office:"), eBusOffice);
  b->addRow(QStringLiteral("Street:"), eBusAddr);
  b->addRow(QStringLiteral("City:"), eBusCity);
  b->addRow(QStringLiteral("State/Province:"), eBusState);
  b->addRow(QStringLiteral("ZIP code:"), eBusZIP);
  b->addRow(QStringLiteral("Country:"), eBusCountry);
  b->addRow(QStringLiteral("Phone:"), eBusPhone);
  b->addRow(QStringLiteral("Fax:"), eBusFax);
  b->addRow(QStringLiteral("Pager:"), eBusPager);
  auto *busWeb = new QHBoxLayout;
  busWeb->addWidget(eBusPage, 1);
  busWeb->addWidget(bVisitBusPage);
  b->addRow(QStringLiteral("Web page:"), busWeb);
  Book->addTab(tsBusiness, QStringLiteral("Business"));

  // The three template pages share one template frame.
  fTplPages = new TTemplatePages(*Book,
                                 {"&Use a specific template for new messages", "&Use a specific template for replies",
                                  "&Use a specific template for forwarding messages"},
                                 {"New message", "Reply", "Forward"});
  tsTemplate = fTplPages->Pages[0];
  tsReply = fTplPages->Pages[1];
  tsForward = fTplPages->Pages[2];
  cbTemplate = fTplPages->Boxes[0];
  cbReply = fTplPages->Boxes[1];
  cbForward = fTplPages->Boxes[2];
  TplFrame = fTplPages->Frame;

  // Other
  tsMemo = new QWidget(Book);
  auto *m = new QVBoxLayout(tsMemo);
  m->addWidget(new QLabel(QStringLiteral("Memo"), tsMemo));
  eMemo = new QPlainTextEdit(tsMemo);
  eMemo->setObjectName(QStringLiteral("eMemo"));
  QFont fixed(QStringLiteral("DejaVu Sans Mono"));
  fixed.setStyleHint(QFont::Monospace);
  eMemo->setFont(fixed);
  m->addWidget(eMemo, 1);
  cbCharset = new QCheckBox(QStringLiteral("&When writing messages, always use character set:"), tsMemo);
  eCharset = new QComboBox(tsMemo);
  eCharset->setObjectName(QStringLiteral("eCharset"));
  eCharset->setEnabled(false);
  FillXlatCombo(*eCharset);
  // No character set is chosen at first. The check box handler below picks the first item when the
  // box is ticked while this is still -1.
  eCharset->setCurrentIndex(-1);
  cbFavourite = new QCheckBox(QStringLiteral("&Add this address to the instant address (Favourite) pop-up menu"), tsMemo);
  cbAddSecondary = new QCheckBox(QStringLiteral("Automatically add secondary addresses to the &BCC field"), tsMemo);
  m->addWidget(cbCharset);
  m->addWidget(eCharset);
  m->addWidget(cbFavourite);
  m->addWidget(cbAddSecondary);
  Book->addTab(tsMemo, QStringLiteral("Other"));

  // Certificates, kept by the contact unless S/MIME keeps them on the system's token.
  if (SMIMESettings().Engine != 1) {
    // With engine 1 this page is not built, which is why the other methods test tsCerts before
    // using it.
    tsCerts = new TContactCertPage(Book);
    tsCerts->setObjectName(QStringLiteral("tsCerts"));
    // Data is read when the callback runs, not now, so it names the entry being edited at that
    // moment even after SetData has changed it.
    tsCerts->OnRemoveElsewhere = [this](const TCertWrapper &W) { RemoveCertFromOtherEntry(fData, W.Cert(), Data); };
    // Lets the page get an entry filled with what the form holds now, including edits not stored
    // yet.
    tsCerts->FillEntry = [this](TAddressItem &E) { StoreToEntry(E); };
    Book->addTab(tsCerts, QStringLiteral("Certificates"));
  }

  // The entries to add, and the buttons.
  pnAdd = new QWidget(this);
  auto *a = new QHBoxLayout(pnAdd);
  a->setContentsMargins(0, 0, 0, 0);
  cbAdd = new QComboBox(pnAdd);
  cbAdd->setObjectName(QStringLiteral("cbAdd"));
  bAdd = new QPushButton(QStringLiteral("&Add to address book"), pnAdd);
  bAdd->setObjectName(QStringLiteral("bAdd"));
  auto *entryLabel = new QLabel(QStringLiteral("En&try"), pnAdd);
  entryLabel->setBuddy(cbAdd);
  a->addWidget(entryLabel);
  a->addWidget(cbAdd, 1);
  a->addWidget(bAdd);
  // Stays hidden until SetAddList is given a list with at least one entry.
  pnAdd->hide();
  outer->addWidget(pnAdd);
  auto *buttons = new QHBoxLayout;
  cbABook = new QComboBox(this);
  cbABook->setObjectName(QStringLiteral("cbABook"));
  bOK = new QPushButton(QStringLiteral("&OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  bHelp = new QPushButton(QStringLiteral("Help"), this);
  bHelp->setEnabled(false);
  buttons->addWidget(new QLabel(QStringLiteral("Address Book:"), this));
  buttons->addWidget(cbABook, 1);
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  buttons->addWidget(bHelp);
  outer->addLayout(buttons);
  FillBooks();
  // Wide enough that every page's tab shows in the tab row, none behind its scroll buttons.
  const int tabsWidth = Book->tabBar()->sizeHint().width() + outer->contentsMargins().left() +
                        outer->contentsMargins().right() + 2 * Book->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  // 600 pixels is the least width. If the tab row with margins and frame needs 680, for instance,
  // the window opens 680 wide.
  resize(std::max(600, tabsWidth), 520);

  // textChanged also fires when LoadFields sets these texts, so UpdateDisplayName checks fLoading;
  // otherwise loading would replace the stored display name with a composed one.
  for (QLineEdit *e : {eFirstName, eMiddleName, eLastName, eNamePrefix, eNameSuffix})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateDisplayName(); });
  connect(cbPresentType, &QComboBox::currentIndexChanged, this, [this] { UpdateDisplayName(); });
  // textEdited fires for typing only, so a name composed by UpdateDisplayName does not switch the
  // type. The switch to dntUser calls UpdateDisplayName in turn, which returns at once for that
  // type and leaves the typed text alone.
  connect(ePresent, &QLineEdit::textEdited, this, [this] {
    if (ePresent->hasFocus()) cbPresentType->setCurrentIndex(dntUser);
  });
  connect(ePresent, &QLineEdit::textChanged, this, [this] { UpdateCaption(); });
  connect(eGroups, &QLineEdit::textEdited, this, [this] { GroupsModified = true; });
  connect(bGroups, &QPushButton::clicked, this, [this] {
    // Groups belong to a book, so the selector works on the one PerformOK would choose: the book
    // picked in the combo box first, then XBook.
    TAddressBook *B = ChosenBook();
    if (!B) B = XBook;
    std::u16string groups = U(eGroups->text());
    if (B && SelectGroups(*B, groups, this)) {
      eGroups->setText(Q(groups));
      // setText does not emit textEdited, so the flag has to be set by hand here.
      GroupsModified = true;
    }
  });
  connect(cbCharset, &QCheckBox::toggled, this, [this](bool On) {
    eCharset->setEnabled(On);
    if (On && eCharset->currentIndex() < 0 && eCharset->count() > 0) eCharset->setCurrentIndex(0);
  });
  // LoadFields changes the box and the date too. Only changes made outside loading count as
  // touched, and that flag decides in StoreToEntry whether an unreadable stored birthday is kept.
  connect(cbBirthday, &QCheckBox::toggled, this, [this](bool On) {
    dtBirthday->setVisible(On);
    if (!fLoading) fBirthdayTouched = true;
  });
  connect(dtBirthday, &QDateEdit::dateChanged, this, [this] {
    if (!fLoading) fBirthdayTouched = true;
  });
  connect(Book, &QTabWidget::currentChanged, this, [this](int I) { fTplPages->PageChanged(I); });
  connect(bHomeWeb, &QPushButton::clicked, this, [this] { OpenWebPage(eHomePage); });
  connect(bVisitBusPage, &QPushButton::clicked, this, [this] { OpenWebPage(eBusPage); });
  connect(bChangePhoto, &QPushButton::clicked, this, [this] { bChangePhotoClick(); });
  connect(bClearPhoto, &QPushButton::clicked, this, [this] { mpClearPhotoClick(); });
  // A QLabel has no signal for a double click, so eventFilter catches it.
  gPhoto->installEventFilter(this);
  connect(gPhoto, &QLabel::customContextMenuRequested, this, [this](const QPoint &At) {
    QMenu menu(this);
    connect(menu.addAction(QStringLiteral("Clear Photo")), &QAction::triggered, this, [this] { mpClearPhotoClick(); });
    menu.exec(gPhoto->mapToGlobal(At));
  });
  connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
  connect(bAdd, &QPushButton::clicked, this, [this] { bAddClick(); });
  connect(cbAdd, &QComboBox::activated, this, [this](int I) { cbAddChange(I); });
  dtBirthday->setVisible(false);
  ShowPhoto();
}

// Lists the books that can take an entry, leaving out read-only and CA books. The lock is held
// while the book list is walked. Each item carries the raw book pointer, which may outlive the
// book, so it is to be read through ChosenBook.
void TAddressEditor::FillBooks() {
  cbABook->clear();
  std::lock_guard lock(fData.CS);
  for (TAddressBook *B : fData.AddrBooks())
    if (!B->ReadOnly() && !IsCABook(*B)) cbABook->addItem(Q(B->fName), QVariant::fromValue(static_cast<void *>(B)));
}

// Gives null when nothing is selected or the selected book has been closed since the list was
// filled. IsOpen is asked about the pointer before it is handed out, and callers then fall back to
// XBook.
TAddressBook *TAddressEditor::ChosenBook() const {
  if (cbABook->currentIndex() < 0) return nullptr;
  auto *B = static_cast<TAddressBook *>(cbABook->currentData().value<void *>());
  return fData.IsOpen(B) ? B : nullptr;
}

// ---- loading

namespace {

// The attribute of each plain text field.
struct TFieldLink {
  // A pointer to the member, not to a widget, so one constant table serves every editor object.
  QLineEdit *TAddressEditor::*Edit;
  int Attr;
};
// The numbers are the indexes passed to GetIdxAttr and SetIdxAttr. LoadFields and StoreToEntry
// both walk this table, so a new plain text field needs its widget and one row here. Attributes
// needing special treatment are handled by hand in those two methods: 22 for the memo, 23 to 25
// for the templates, 26 for the birthday and 29 for the character set.
constexpr TFieldLink kFields[] = {
    {&TAddressEditor::eHomeAddr, 0},    {&TAddressEditor::eHomeCity, 1},    {&TAddressEditor::eHomeState, 2},
    {&TAddressEditor::eHomeZIP, 3},     {&TAddressEditor::eHomeCountry, 4}, {&TAddressEditor::eHomePhone, 5},
    {&TAddressEditor::eHomeFax, 6},     {&TAddressEditor::eHomeMobile, 7},  {&TAddressEditor::eHomePage, 8},
    {&TAddressEditor::eCompany, 9},     {&TAddressEditor::eBusAddr, 10},    {&TAddressEditor::eBusCity, 11},
    {&TAddressEditor::eBusState, 12},   {&TAddressEditor::eBusZIP, 13},     {&TAddressEditor::eBusCountry, 14},
    {&TAddressEditor::eJobTitle, 15},   {&TAddressEditor::eBusDept, 16},    {&TAddressEditor::eBusOffice, 17},
    {&TAddressEditor::eBusPhone, 18},   {&TAddressEditor::eBusFax, 19},     {&TAddressEditor::eBusPager, 20},
    {&TAddressEditor::eBusPage, 21},    {&TAddressEditor::eNamePrefix, 27}, {&TAddressEditor::eNameSuffix, 28},
    {&TAddressEditor::eUaEDRPOU, 39},   {&TAddressEditor::eSexComment, 46},
};

// The template pages and the option and attribute of each.
constexpr TAItemOption kTplOptions[3] = {aio_Template, aio_Reply, aio_Forward};
// Runs parallel to kTplOptions and to the template pages: index 0 is new messages, 1 replies and 2
// forwards. All three must keep the same order.
constexpr int kTplAttrs[3] = {23, 24, 25};

}  // namespace

// With a null entry only the bookkeeping is reset and the fields stay as they are; SetNewEntry and
// SetMassEdit then fill them from a template.
void TAddressEditor::SetData(TAddressItem *AData, TAddressBook *ABook) {
  NewDisabled = false;
  XBook = ABook;
  Data = AData;
  // The ID is kept beside the pointer so that PerformOK can find the entry again if its object was
  // replaced or deleted while the editor was open. All bits set means no entry.
  DataID = AData ? AData->fBookID : 0xFFFFFFFFu;
  if (AData) LoadFields(*AData, ABook);
}

// Data stays null, which makes PerformOK add a new entry. The template is only read here and need
// not live on after the call.
void TAddressEditor::SetNewEntry(TAddressItem &Template, TAddressBook *ABook) {
  SetData(nullptr, ABook);
  LoadFields(Template, ABook);
}

void TAddressEditor::LoadFields(TAddressItem &E, TAddressBook *ABook) {
  // Until this is cleared at the end, the handlers neither compose a display name nor mark the
  // birthday as touched.
  fLoading = true;
  xImageClear = true;
  xImageModified = false;
  Book->setCurrentWidget(tsGeneral);
  if (tsCerts) tsCerts->SetCerts(LoadContactCerts(E));
  // A read-only or CA book is not in the list, so the index is -1 and the box shows no choice.
  // ChosenBook then gives null and XBook takes over.
  const int bookIndex = cbABook->findData(QVariant::fromValue(static_cast<void *>(ABook)));
  cbABook->setCurrentIndex(bookIndex);
  eFirstName->setText(Q(E.fFirstName));
  eMiddleName->setText(Q(E.fMiddleName));
  eLastName->setText(Q(E.fLastName));
  eHandle->setText(Q(E.Handle()));
  QString mails;
  // Remembers the stored addresses so that PerformOK can also tell the photo cache about those the
  // user removes.
  fOldEmails.clear();
  for (const std::u16string &m : E.Emails()) {
    if (!mails.isEmpty()) mails += u'\n';
    mails += Q(m);
    fOldEmails.push_back(m);
  }
  // The main address goes first.
  if (E.MainEmailIndex() > 0 && E.MainEmailIndex() < static_cast<int>(E.Emails().size())) {
    std::vector<std::u16string> order = E.Emails();
    // Brings the main address to the front and keeps the order of the rest: with three addresses
    // A, B, C and main index 2, the result is C, A, B. Index 0 needs no move and one out of range
    // is ignored. StoreToEntry counts on this order, as it makes the first line the main address.
    std::rotate(order.begin(), order.begin() + E.MainEmailIndex(), order.begin() + E.MainEmailIndex() + 1);
    mails.clear();
    for (const std::u16string &m : order) {
      if (!mails.isEmpty()) mails += u'\n';
      mails += Q(m);
    }
  }
  eMail->setPlainText(mails);
  // The box has six items, so a stored value outside 0 to 5 is brought to the nearer end.
  cbPresentType->setCurrentIndex(std::clamp(static_cast<int>(E.fDisplayNameAs), 0, 5));
  ePresent->setText(Q(E.Name()));
  for (const TFieldLink &F : kFields) (this->*F.Edit)->setText(Q(E.GetIdxAttr(F.Attr)));
  const TSex sex = E.Sex();
  cbSex->setCurrentIndex(static_cast<int>(sex));
  QCheckBox *boxes[3] = {cbTemplate, cbReply, cbForward};
  std::array<std::u16string, 3> texts;
  for (int i = 0; i < 3; ++i) {
    boxes[i]->setChecked(E.HasOption(kTplOptions[i]));
    texts[static_cast<std::size_t>(i)] = E.GetIdxAttr(kTplAttrs[i]);
  }
  fTplPages->SetTexts(texts);
  cbCharset->setChecked(E.HasOption(aio_Charset));
  cbFavourite->setChecked(E.HasOption(aioFavourite));
  // The box and the option have opposite senses: the box is ticked when the option is absent.
  // StoreToEntry turns it round again.
  cbAddSecondary->setChecked(!E.HasOption(aio_BCCSecondary));
  // The stored text is kept exactly as it was, because the edit control changes line ends and
  // StoreToEntry must be able to tell an untouched memo.
  fLoadedMemo = E.GetIdxAttr(22);
  eMemo->setPlainText(Q(fLoadedMemo));
  const QString charset = Q(E.GetIdxAttr(29));
  // Stays -1 when no character set is stored or the stored name is not in the list. Upper and
  // lower case count as equal.
  int cs = -1;
  for (int i = 0; i < eCharset->count() && !charset.isEmpty(); ++i)
    if (eCharset->itemData(i).toString().compare(charset, Qt::CaseInsensitive) == 0) cs = i;
  // Comes after cbCharset is set, because ticking that box may select the first item; this puts
  // the stored choice, or none, back in place.
  eCharset->setCurrentIndex(cs);
  eCharset->setEnabled(cbCharset->isChecked());
  SetImage(E.Photo());
  // SetImage has put a copy in xImage, so an entry that belongs to a book can let its own value
  // go. An entry without an owner keeps its photo, which bAddClick may still read from it.
  if (E.Owner()) E.ReleaseLargeValue(TAddressItem::lvPhoto);
  std::u16string groups;
  // Groups are read only from an entry that belongs to this very book. For a template or a
  // received card the field starts empty.
  if (ABook && E.Owner() == ABook) groups = E.GetIdxAttr(afield::Groups);
  eGroups->setText(Q(groups));
  GroupsModified = false;
  // The birthday; a stored text that does not read as a date is kept as it is.
  fUnreadBirthday.reset();
  fBirthdayTouched = false;
  TSystemTime bd;
  const std::u16string stored = E.GetIdxAttr(26);
  const bool has = !stored.empty() && TryParseIsoDateW(stored, bd);
  // A text that is no ISO date cannot be shown in the date field, so it is put aside here and
  // StoreToEntry writes it back unless the user touches the birthday.
  if (!stored.empty() && !has) fUnreadBirthday = stored;
  cbBirthday->setChecked(has);
  dtBirthday->setVisible(has);
  dtBirthday->setDate(has ? ToQDate(bd) : ToQDate(DateTimeToSysTime(Clock())));
  fLoading = false;
  UpdateCaption();
}

// ---- storing

void TAddressEditor::StoreToEntry(TAddressItem &E) {
  // Writes the form into the given entry without adding it to a book. Photo, groups and
  // certificates are not written here; PerformOK stores those itself once it knows the receiving
  // entry.
  E.fFirstName = TrimW(U(eFirstName->text()));
  E.fMiddleName = TrimW(U(eMiddleName->text()));
  E.fLastName = TrimW(U(eLastName->text()));
  E.SetHandle(TrimW(U(eHandle->text())));
  const std::u16string present = U(ePresent->text());
  E.fDisplayNameAs = cbPresentType->currentIndex() < 0 ? dntUser : cbPresentType->currentIndex();
  E.SetName(present);
  // The address list is rebuilt from the text, one address per line, trimmed and with blank lines
  // dropped. The first one left becomes the main address.
  E.ClearEmails();
  for (const QString &L : eMail->toPlainText().split(u'\n'))
    if (const std::u16string a = TrimW(U(L)); !a.empty()) E.AddEmail(a);
  E.SetMainEmailIndex(0);
  E.SetName(present);
  for (const TFieldLink &F : kFields) E.SetIdxAttr(F.Attr, U((this->*F.Edit)->text()));
  // No selection means the sex is to stay as it is, which happens in a mass edit over contacts
  // that differ.
  if (cbSex->currentIndex() >= 0) E.SetSex(static_cast<TSex>(cbSex->currentIndex()));
  QCheckBox *boxes[3] = {cbTemplate, cbReply, cbForward};
  for (int i = 0; i < 3; ++i) E.SetOption(kTplOptions[i], boxes[i]->isChecked());
  E.SetOption(aio_Charset, cbCharset->isChecked());
  E.SetOption(aioFavourite, cbFavourite->isChecked());
  E.SetOption(aio_BCCSecondary, !cbAddSecondary->isChecked());
  // The pages share one frame, so the text on the page now shown has to be saved into Texts before
  // the loop reads them.
  fTplPages->SavePage();
  for (int i = 0; i < 3; ++i) {
    // Line ends at the end are cut from this copy, so a text of nothing but line breaks is stored
    // as empty; breaks inside the text stay.
    std::u16string t = fTplPages->Texts[static_cast<std::size_t>(i)];
    while (!t.empty() && (t.back() == u'\r' || t.back() == u'\n')) t.pop_back();
    E.SetIdxAttr(kTplAttrs[i], t);
  }
  E.SetIdxAttr(29, eCharset->currentIndex() < 0 ? std::u16string() : U(eCharset->currentData().toString()));
  // The memo's lines end in CR LF; an unchanged memo keeps its stored text.
  const QString memo = eMemo->toPlainText();
  // The control gives lines ending in LF, so the loaded text is brought to the same form before
  // comparing. An unchanged memo goes back exactly as stored, even with bare LF line ends. A
  // changed one gets CR LF throughout.
  if (memo != Q(fLoadedMemo).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
    E.SetIdxAttr(22, U(QString(memo).replace(u'\n', QStringLiteral("\r\n"))));
  else
    E.SetIdxAttr(22, fLoadedMemo);
  // Three cases in this order: an unreadable stored text the user left alone goes back unchanged,
  // an unticked box clears the birthday with a zero time, and otherwise the shown date is stored.
  if (fUnreadBirthday && !fBirthdayTouched) {
    E.SetIdxAttr(26, *fUnreadBirthday);
  } else if (!cbBirthday->isChecked()) {
    E.SetBirthday(TSystemTime{});
  } else {
    const QDate d = dtBirthday->date();
    TSystemTime t;
    t.wYear = static_cast<std::uint16_t>(d.year());
    t.wMonth = static_cast<std::uint16_t>(d.month());
    t.wDay = static_cast<std::uint16_t>(d.day());
    // A date that fails this test is not stored, and the birthday already in the entry stays.
    if (d.isValid() && d.year() > 0) E.SetBirthday(t);
  }
}

// Edits a card that lives outside the books. Only its address is kept, so the card must outlive
// the editor. Fields that make sense only in a book are disabled or hidden but not removed:
// StoreToEntry still reads them and writes their loaded values back.
void TAddressEditor::SetPersonalCard(TAddressItem &Card) {
  fPersonal = &Card;
  SetData(&Card, nullptr);
  HideBookSelector();
  const std::vector<QWidget *> off = {eGroups, bGroups, eHandle};
  for (QLabel *L : findChildren<QLabel *>())
    if (std::find(off.begin(), off.end(), L->buddy()) != off.end()) L->setEnabled(false);
  for (QWidget *W : off) W->setEnabled(false);
  for (QWidget *page : {tsTemplate, tsReply, tsForward})
    if (const int at = Book->indexOf(page); at >= 0) Book->setTabVisible(at, false);
  for (QWidget *W : std::initializer_list<QWidget *>{cbCharset, eCharset, cbFavourite, cbAddSecondary})
    if (W) W->hide();
}

// Does nothing when the page was not built. Hiding the tab keeps the page and its certificates.
void TAddressEditor::ShowCertificatesPage(bool Show) {
  if (!tsCerts) return;
  if (const int at = Book->indexOf(tsCerts); at >= 0) Book->setTabVisible(at, Show);
}

void TAddressEditor::HideBookSelector() {
  cbABook->hide();
  // This label has no buddy, so it is found by its text, which must stay the same as in BuildForm.
  for (QLabel *L : findChildren<QLabel *>())
    if (L->text() == QStringLiteral("Address Book:")) L->hide();
}

// Stores the form and returns true when the editor may close; false leaves it open with the user's
// input. The book, the move question, the groups and the handle are settled before the first write
// to a book. Exceptions pass through to the callers, which show them.
bool TAddressEditor::PerformOK() {
  // A mass edit only fills the template passed to SetMassEdit; no book is touched here.
  if (fMassEdit) {
    StoreToEntry(*fMassEdit);
    fSuccess = true;
    return true;
  }
  if (fPersonal) {
    StoreToEntry(*fPersonal);
    // The personal card is written directly, and its photo only if it was changed.
    if (xImageModified) fPersonal->SetLargeValue(TAddressItem::lvPhoto, xImage);
    xImageModified = false;
    fSuccess = true;
    return true;
  }
  TAddressBook *target = ChosenBook();
  if (!target) target = XBook;
  // Only an open book that may be written takes the entry.
  if (target && (!fData.IsOpen(target) || target->ReadOnly())) target = nullptr;
  // A closed book is forgotten before anything below reads through XBook.
  if (XBook && !fData.IsOpen(XBook)) XBook = nullptr;
  if (!target && !NewDisabled) {
    // Nothing can take the entry (its book was closed meanwhile or is read
    // only): the editor stays open with the user's changes.
    ErrorBox(GetLngString(kMsgNoBookToAdd));
    return false;
  }
  // Searches by ID because the object behind Data may be gone. If the entry was deleted meanwhile,
  // Data becomes null and the form is stored as a new entry. This has to come before Data->Owner()
  // is read in the next lines.
  if (Data && XBook && !XBook->FindItemByID(DataID)) Data = nullptr;
  bool move = false;
  const bool inXBook = Data && XBook && Data->Owner() == XBook;
  if (target && target != XBook && inXBook) {
    // Yes moves the contact to the other book, No leaves the old one and adds a copy there, and
    // Cancel goes back to the editor with nothing changed.
    const int answer = AskYesNoCancel(FormatW(GetLngString(kMsgMoveQuestion), {XBook->fName}));
    if (answer == IDCANCEL) return false;
    move = answer == IDYES;
  }
  if (target) {
    std::vector<TAddressGroup *> groups;
    std::vector<std::u16string> missing;
    // The typed groups are resolved in the target book, not in the one the entry came from. Names
    // it does not know are collected in missing and shown together, and nothing is stored.
    ResolveGroupHandles(U(eGroups->text()), *target, groups, &missing);
    if (!missing.empty()) {
      std::u16string list;
      for (const std::u16string &h : missing) list += (list.empty() ? u"" : u", ") + h;
      InfoBox(FormatW(GetLngString(kMsgInvalidGroups), {list}));
      Book->setCurrentWidget(tsGeneral);
      eGroups->setFocus();
      return false;
    }
    const std::u16string handle = TrimW(U(eHandle->text()));
    // Empty handles may repeat; any other must be unique in the target book. The entry's own
    // handle is no clash when it is edited in its own book.
    if (!handle.empty())
      if (TBookEntry *other = target->FindHandle(handle); other && !(target == XBook && other == Data)) {
        ErrorBox(GetLngString(kMsgDuplicateHandle));
        Book->setCurrentWidget(tsGeneral);
        eHandle->setFocus();
        return false;
      }
  }
  // The entry may have been replaced since the editor opened.
  if (!NewDisabled && Data && XBook && Data->Owner() == XBook) Data = XBook->FindItemByID(DataID);
  const bool edited = Data && XBook && Data->Owner() == XBook;
  // A working copy. An edited entry is copied into it first, so the form's values go on top of the
  // stored ones.
  TAddressItem made;
  if (edited) {
    Data->fTimeStamp = XBook->Now();
    made.fOptions = Data->fOptions;
    made.Assign(*Data, false);
  }
  StoreToEntry(made);
  if (target != XBook && edited) {
    TAddressItem *old = Data;
    // Forgotten first: deleting it closes the editors of the entry.
    Data = nullptr;
    if (move) {
      // The copy for the deleted book and the grid message both need the old entry, so they come
      // before Delete. When the user chose No, this block is skipped and only Data is cleared,
      // which leads to the Add branch below.
      fData.DeletedBook().Add(old, aaoSilent);
      fData.PostGridChange(kAddrMsgGridDrop, *old);
      XBook->Delete(old);
    }
  }
  TAddressItem *entry = nullptr;
  // Set only when the entry is updated in place. The certificate step below compares against it to
  // tell a new entry from an edited one.
  TAddressItem *const editedBefore = Data && XBook && Data->Owner() == XBook && XBook == target ? Data : nullptr;
  if (Data && XBook && Data->Owner() == XBook && XBook == target) {
    // Assigning into the existing object keeps its address, so pointers to the entry stay valid.
    // The photo is written only when it was changed.
    Data->Assign(made, false);
    entry = Data;
    if (xImageModified) entry->SetLargeValue(TAddressItem::lvPhoto, xImage);
  } else if (target && !NewDisabled) {
    entry = target->Add(&made);
    if (entry) {
      if (!entry->Handle().empty()) target->AddHandle(entry->Handle(), entry);
      // A new entry has no photo of its own, so any loaded picture is written, changed or not. The
      // in-place branch above looks at xImageModified instead.
      if (xImage) entry->SetLargeValue(TAddressItem::lvPhoto, xImage);
      fData.PostGridChange(kAddrMsgGridAdd, *entry);
      // From here on the editor edits the entry it has just added, so a second OK updates it and
      // does not add another.
      Data = entry;
      DataID = entry->fBookID;
      XBook = target;
    }
  }
  if (!entry && !NewDisabled) {
    // The book refused the new entry.
    ErrorBox(GetLngString(kMsgNoBookToAdd));
    return false;
  }
  if (entry) {
    // Groups come after the entry is in its book, as both kinds of entry arrive here with an
    // owner.
    entry->SetIdxAttr(afield::Groups, U(eGroups->text()));
    // A new entry takes the certificates it was made with; an edited one those changed.
    if (tsCerts && (tsCerts->Modified() || entry != editedBefore)) {
      StoreContactCerts(*entry, tsCerts->Certificates());
      entry->ReleaseLargeValue(TAddressItem::lvCert);
    }
    entry->ReleaseLargeValue(TAddressItem::lvPhoto);
    // bAddClick reads this to link its list item to the stored entry.
    fStored = entry;
  }
  xImageModified = false;
  fSuccess = true;
  // The work is stored, so the cancel callback must no longer run when the window closes.
  fContProcCancel = nullptr;
  // Taken out and cleared before the call, so it runs once even if it leads back here. The code
  // below still uses the editor, so the callback must not delete it.
  if (TContOK ok = std::move(fContProcOK)) {
    fContProcOK = nullptr;
    ok(*this);
  }
  // The photo cache forgets the addresses the entry had and has.
  std::vector<std::u16string> addresses = fOldEmails;
  // Old and new addresses are put together: with A and B loaded and B and C typed, the cache is
  // told about A, B, B and C, so the removed A is refreshed as well.
  for (const QString &L : eMail->toPlainText().split(u'\n'))
    if (const std::u16string a = TrimW(U(L)); !a.empty()) addresses.push_back(a);
  fOldEmails.clear();
  // The stored addresses become the starting point for the next OK on the same editor.
  if (entry) fOldEmails = entry->Emails();
  for (const std::u16string &a : addresses) PhotoCacheManager().AddrUpdated(a);
  if (TAddrWindow *W = AddrBookWindow(); W && W->isVisible()) W->Refresh();
  return true;
}

// Any failure keeps the editor open. A modeless editor ends through close(), which deletes it if
// WA_DeleteOnClose is set; a modal one ends through accept() so that exec() gets its result.
void TAddressEditor::bOKClick() {
  try {
    if (!PerformOK()) return;
  } catch (const Exception &e) {
    ErrorBox(e.Message());
    return;
  }
  if (!isModal()) {
    close();
  } else {
    accept();
  }
}

void TAddressEditor::bCancelClick() {
  if (isModal())
    reject();
  else
    close();
}

// An unsaved editor first asks the cancel callback, which can refuse by setting canClose to false.
// The callback is taken out before the call and so is asked once; after a refusal, the next close
// goes through without it.
void TAddressEditor::closeEvent(QCloseEvent *E) {
  if (!fSuccess && fContProcCancel) {
    TContCancel cancel = std::move(fContProcCancel);
    fContProcCancel = nullptr;
    bool canClose = true;
    cancel(*this, canClose);
    if (!canClose) {
      E->ignore();
      return;
    }
  }
  // QDialog::closeEvent calls reject(), and the reject below would call close() again. This flag
  // sends it to the base class.
  fClosing = true;
  TBasicForm::closeEvent(E);
  fClosing = false;
}

// Escape arrives here. A modeless editor is sent through close() so that closeEvent can ask the
// cancel callback; a modal one is rejected directly.
void TAddressEditor::reject() {
  if (isModal() || fClosing)
    TBasicForm::reject();
  else
    close();
}

bool TAddressEditor::eventFilter(QObject *O, QEvent *E) {
  if (O == gPhoto && E->type() == QEvent::MouseButtonDblClick) {
    bChangePhotoClick();
    return true;
  }
  return TBasicForm::eventFilter(O, E);
}

void TAddressEditor::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  // An empty fCaption means the window has not been shown yet. The title set so far becomes the
  // fixed part of the caption, so a title has to be set before the first show.
  if (fCaption.empty()) {
    // The first show: typing starts in the first name.
    fCaption = U(windowTitle());
    Book->setCurrentWidget(tsGeneral);
    eFirstName->setFocus();
    if (tsCerts) tsCerts->EnableTokenEditor();
  }
  // Runs after the first-show steps, so a pending request for the certificates page wins over the
  // General tab.
  ShowPendingCerts();
  UpdateCaption();
}

// Carries out a request from OpenCertificates once and clears it. Without a certificates page it
// does nothing.
void TAddressEditor::ShowPendingCerts() {
  if (fOpenCerts && tsCerts) {
    fOpenCerts = false;
    Book->setCurrentWidget(tsCerts);
    tsCerts->CertList->setFocus();
    if (std::optional<std::string> data = std::move(fCertImport)) {
      // A moved-from optional still counts as holding a value, so it is emptied explicitly. The
      // import itself is queued on this object, and Qt drops it if the editor is destroyed first.
      fCertImport.reset();
      // After the show, so that a password box has the editor as its owner.
      QMetaObject::invokeMethod(this, [this, d = std::move(*data)] { tsCerts->ImportData({d}); }, Qt::QueuedConnection);
    }
  }
}

// Without import data only the page is opened. If the window is not visible yet, the request waits
// for showEvent; the data is copied, so the caller's string may go.
void TAddressEditor::OpenCertificates(const std::string *Import) {
  fOpenCerts = true;
  if (Import) fCertImport = *Import;
  if (isVisible()) ShowPendingCerts();
}

// Returns at once; the outcome comes through the callbacks, either of which may be null. The
// editor deletes itself on close, so it must be created with new and its pointer must not be used
// after that.
void TAddressEditor::ShowWithContProc(TContOK OK, TContCancel Cancel) {
  fContProcOK = std::move(OK);
  fContProcCancel = std::move(Cancel);
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  show();
  raise();
  activateWindow();
}

// The template is kept by address and receives the result in PerformOK, so it must outlive the
// editor.
void TAddressEditor::SetMassEdit(TAddressItem &Template, TAddressBook *ABook, bool MixedSex) {
  SetData(nullptr, ABook);
  LoadFields(Template, ABook);
  fMassEdit = &Template;
  // Must follow SetData, which clears this flag.
  NewDisabled = true;
  setWindowTitle(Q(GetLngString(423)));
  // The fields that name one contact, with their labels.
  std::vector<QWidget *> off = {eLastName, eHandle, cbPresentType, ePresent, eMail, gPhoto, bChangePhoto, cbBirthday};
  // Without a common book there is nothing to resolve group names in, so the groups are disabled
  // too.
  if (!ABook) off.insert(off.end(), {eGroups, bGroups});
  for (QLabel *L : findChildren<QLabel *>())
    if (std::find(off.begin(), off.end(), L->buddy()) != off.end()) L->setEnabled(false);
  // The addresses stay for reading: each contact keeps its own.
  off.erase(std::remove(off.begin(), off.end(), static_cast<QWidget *>(eMail)), off.end());
  eMail->setReadOnly(true);
  for (QWidget *W : off) W->setEnabled(false);
  dtBirthday->setEnabled(false);
  // No selection stands for "leave each contact's sex": StoreToEntry skips the field and SexChosen
  // gives false until the user picks one.
  if (MixedSex) cbSex->setCurrentIndex(-1);
  HideBookSelector();
}

bool TAddressEditor::SexChosen() const { return cbSex->currentIndex() >= 0; }

// Only the OK button is hidden; the fields are not disabled here.
void TAddressEditor::SetReadOnly(bool ReadOnly) { bOK->setVisible(!ReadOnly); }

// Null never matches, so an editor for a new entry, whose Data is null, is not taken for a match.
bool TAddressEditor::Edits(const TAddressItem *AItem) const { return AItem && Data == AItem; }

// Closes the editors of an entry, for instance before it is deleted. The list is copied, and each
// editor is looked up in the live list before it is read, since closing one may destroy others.
// Data is cleared first so that the closing editor no longer refers to the entry.
void TAddressEditor::CancelEditing(const TAddressItem *AItem) {
  const std::vector<TAddressEditor *> list = EditorList();
  for (TAddressEditor *E : list)
    if (std::find(EditorList().begin(), EditorList().end(), E) != EditorList().end() && E->Edits(AItem)) {
      E->Data = nullptr;
      if (E->isModal())
        E->done(QDialog::Rejected);
      else
        E->close();
    }
}

// ---- the display name and the caption

void TAddressEditor::UpdateDisplayName() {
  if (fLoading) return;
  const int type = cbPresentType->currentIndex();
  // Covers both the user-defined type and -1 for no choice; in both cases the name in the field is
  // left alone.
  if (type <= dntUser) return;
  ePresent->setText(Q(ComposeDisplayName(U(eNamePrefix->text()), U(eFirstName->text()), U(eMiddleName->text()),
                                         U(eLastName->text()), U(eNameSuffix->text()), type)));
}

void TAddressEditor::UpdateCaption() {
  // A mass edit names no contact.
  if (fCaption.empty() || fMassEdit) return;
  // With the title "Edit Address Entry" and the display name "Sales Desk" this gives "Edit Address
  // Entry - Sales Desk".
  setWindowTitle(Q(fCaption + u" - " + U(ePresent->text())));
}

// ---- the photo

void TAddressEditor::SetImage(const std::optional<std::string> &Photo) {
  // Leaves xImageModified alone, so a loaded photo does not count as a change.
  xImage = Photo;
  ShowPhoto();
}

// An empty result means either that nothing changed or that the photo was cleared; xImageModified
// tells the two apart.
std::optional<std::string> TAddressEditor::GetImage() const {
  return xImageModified ? xImage : std::nullopt;
}

void TAddressEditor::SetChangedImage(const std::string &Jpeg) {
  // Empty data is ignored; removing a photo goes through mpClearPhotoClick.
  if (Jpeg.empty()) return;
  xImage = Jpeg;
  xImageModified = true;
  xImageClear = false;
  ShowPhoto();
}

// Starts from a blank picture in the button colour and full photo size, so the label keeps a
// pixmap of the expected size even with no photo or one that cannot be decoded. bChangePhotoClick
// checks that size.
void TAddressEditor::ShowPhoto() {
  const TColor face = ColorToRGB(clBtnFace);
  TBitmap32 shown(kPhotoWidth, kPhotoHeight);
  shown.Fill(face);
  if (xImage) {
    // The first four bytes choose the decoder, whatever the data claims to be elsewhere. A shorter
    // string is passed as it is.
    const TPhotoFormat f = PhotoSignatureOf(xImage->substr(0, 4));
    TBitmap32 picture;
    if (f == TPhotoFormat::Png || f == TPhotoFormat::Jpeg) {
      if (DecodePhoto(*xImage, f, picture))
        shown = FitPhoto(picture, kPhotoWidth, kPhotoHeight, face);
      else if (f == TPhotoFormat::Jpeg) {
        // A JPEG that fails to decode is logged and the blank picture shown; a PNG that fails
        // gives the blank picture without a log entry.
        const Exception e(u"The contact's photo does not decode as JPEG");
        WriteExLog(u"AddrEntr", u"1", &e);
      }
    }
  }
  gPhoto->setPixmap(QPixmap::fromImage(Bitmap32ToQImage(shown)));
}

void TAddressEditor::mpClearPhotoClick() {
  if (!AskYesNo(GetLngString(kMsgClearPhoto))) return;
  // Only the editor's copy goes now; a stored entry keeps its photo until OK, when xImageModified
  // makes PerformOK write the empty value.
  xImage.reset();
  xImageModified = true;
  xImageClear = true;
  ShowPhoto();
}

void TAddressEditor::bChangePhotoClick() {
  const QSize box = gPhoto->pixmap().size();
  if (box.width() != kPhotoWidth || box.height() != kPhotoHeight) {
    ErrorBox(GetLngString(kMsgPhotoMisSized));
    return;
  }
  TImageSelector selector(this);
  selector.AfterConstruction();
  selector.DefineSelectionArea(kPhotoWidth, kPhotoHeight);
  // The last selection and file name go in here and are read back after an accepted choice, so the
  // next call starts where this one ended.
  selector.SetRecallData({LastSelRect.Left, LastSelRect.Top, LastSelRect.Right, LastSelRect.Bottom}, LastPhotoFName);
  selector.CallLoad = true;
  if (selector.exec() != QDialog::Accepted) return;
  TBitmap32 chosen;
  if (!selector.GetSelectedBitmap(chosen)) return;
  TRect r;
  selector.GetRecallData(r, LastPhotoFName);
  LastSelRect = {r.Left, r.Top, r.Right, r.Bottom};
  try {
    SetChangedImage(EncodePhotoJpeg(chosen));
  } catch (const std::exception &e) {
    WriteExLog(u"AddrEntr", u"7", &e);
    // After a failed encoding the editor shows no photo, but as it is not marked as changed, an OK
    // on an entry edited in place leaves its stored photo alone.
    xImage.reset();
    xImageModified = false;
    ShowPhoto();
    ErrorBox(Utf8ToUtf16(e.what()));
  }
}

// ---- web pages

void TAddressEditor::OpenWebPage(QLineEdit *Field) {
  const std::u16string url = TrimW(U(Field->text()));
  if (url.empty()) return;
  const std::u16string lower = LowerCaseW(url);
  // A field may come from a received card: only web links are opened.
  if (!lower.starts_with(u"http://") && !lower.starts_with(u"https://")) {
    ErrorBox(FormatW(GetLngString(kMsgOnlyWebLinks), {url}));
    return;
  }
  ShellOpen(0, url);
}

// ---- the list of entries to add

void TAddressEditor::SetAddList(const std::vector<TAddressItem *> &L) {
  cbAdd->clear();
  // The list items hold plain pointers, so the entries must live as long as the editor offers
  // them.
  for (TAddressItem *I : L) cbAdd->addItem(Q(I->Name()), QVariant::fromValue(static_cast<void *>(I)));
  pnAdd->setVisible(!L.empty());
  // Enter should no longer trigger OK while a list of entries is being worked through.
  bOK->setDefault(false);
  bOK->setAutoDefault(false);
  if (!L.empty()) {
    cbAdd->setCurrentIndex(0);
    // Setting the index from code does not emit activated, so the first entry is loaded by an
    // explicit call.
    cbAddChange(0);
  }
}

void TAddressEditor::cbAddChange(int Index) {
  // A stored entry being edited is stored before the next one is shown.
  if (Data && XBook && fData.IsOpen(XBook) && Data->Owner() == XBook && cbAdd->count() > 0) {
    bool ok = false;
    try {
      ok = PerformOK();
    } catch (const Exception &e) {
      ErrorBox(e.Message());
    }
    if (!ok) {
      // Storing failed, so the box goes back to the entry still on the form. Doing this from code
      // does not emit activated and so does not lead back here.
      const int shown = cbAdd->findData(QVariant::fromValue(static_cast<void *>(Data)));
      if (shown >= 0) cbAdd->setCurrentIndex(shown);
      return;
    }
  }
  if (Index < 0 || Index >= cbAdd->count()) return;
  auto *I = static_cast<TAddressItem *>(cbAdd->itemData(Index).value<void *>());
  if (!I) return;
  // PerformOK may have set this for the previous entry; the newly shown one counts as unsaved
  // again.
  fSuccess = false;
  SetData(I, I->Owner());
  const bool unstored = !I->Owner();
  bAdd->setEnabled(unstored);
  if (unstored) {
    // An entry without a book is offered to the default book if that is open. If the book is not
    // in the combo box, for instance because it is read-only, the selection stays as LoadFields
    // left it.
    XBook = fData.DefaultBook && fData.IsOpen(fData.DefaultBook) ? fData.DefaultBook : nullptr;
    if (const int b = cbABook->findData(QVariant::fromValue(static_cast<void *>(XBook))); b >= 0)
      cbABook->setCurrentIndex(b);
  }
}

void TAddressEditor::bAddClick() {
  const int index = cbAdd->currentIndex();
  TAddressBook *target = ChosenBook();
  if (!target) target = XBook;
  if (!target || index < 0) {
    ErrorBox(GetLngString(kMsgNoBookToAdd));
    return;
  }
  auto *listed = static_cast<TAddressItem *>(cbAdd->itemData(index).value<void *>());
  // An entry already in a book is not added again.
  if (listed && listed->Owner()) return;
  // A new entry from the listed one, with its photo unless the editor has another.
  Data = nullptr;
  // With no entry set, PerformOK takes its Add branch and makes a new entry from the form.
  DataID = 0xFFFFFFFFu;
  if (!xImageModified && listed && listed->HasPhoto()) {
    xImage = listed->Photo();
    xImageModified = true;
    xImageClear = !xImage;
  }
  bool ok = false;
  try {
    ok = PerformOK();
  } catch (const Exception &e) {
    ErrorBox(e.Message());
  }
  // On failure the list item still points to the unstored entry, so the user can correct the form
  // and add it again.
  if (!ok || !fStored) return;
  NewDisabled = true;
  bAdd->setEnabled(false);
  // The item now stands for the stored entry. Choosing it later loads that one, and the owner test
  // above keeps it from being added twice.
  cbAdd->setItemData(index, QVariant::fromValue(static_cast<void *>(fStored)));
  cbAdd->setItemText(index, Q(fStored->Name()));
  SetData(fStored, fStored->Owner());
  // SetData has just cleared the flag set a few lines above, so it is set again. It keeps
  // PerformOK from adding another entry while changes to this one are still stored in place.
  NewDisabled = true;
}

// ---- opening

TAddressEditor *EditAddressEntry(TAddrWindowData &Data, TAddressItem &Entry, QWidget *Owner) {
  // An entry already open in a modeless editor is brought to the front, so two such windows do not
  // overwrite each other's changes. Modal editors are passed over.
  for (TAddressEditor *E : TAddressEditor::Editors())
    if (E->Edits(&Entry) && !E->isModal()) {
      E->raise();
      E->activateWindow();
      return E;
    }
  auto *E = TBasicForm::CreateForm<TAddressEditor>(Data, Owner);
  E->SetData(&Entry, Entry.Owner());
  // No callbacks are needed because PerformOK writes to the book itself. The returned editor
  // deletes itself on close, so the pointer is good only until then.
  E->ShowWithContProc(nullptr, nullptr);
  return E;
}

TAddressEditor *NewAddressEntry(TAddrWindowData &Data, TAddressBook *Book, const std::u16string &Groups,
                                QWidget *Owner) {
  auto *E = TBasicForm::CreateForm<TAddressEditor>(Data, Owner);
  // May be a local, since SetNewEntry reads it and keeps no reference.
  TAddressItem blank;
  E->SetNewEntry(blank, Book);
  // Has to follow SetNewEntry, which empties the groups field because the blank entry belongs to
  // no book.
  E->eGroups->setText(QString::fromStdU16String(Groups));
  E->ShowWithContProc(nullptr, nullptr);
  return E;
}
