/*
 * Shows and stores the properties of a mail folder, or gathers those of a folder about to be made.
 * Build picks the pages that suit the folder's kind, FillValues puts the stored values into their
 * fields, and FillTree lists the pages in the tree. OK runs Apply, which checks name, parent and
 * deletion folders, reads the fields back with GatherValues, then creates or moves, renames and
 * stores the folder. A null fFolder marks a new folder throughout. Fields of pages that were not
 * built stay null, so most steps test a field before they use it. RunFolderEditor and
 * RunNewFolderEditor are the ways in.
 */
#include "dialogs/ui/folder_editor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/store_files.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "foundation/report_except.h"
#include "dialogs/folder_edit.h"
#include "filters/ui/condition_frame.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/startup_login.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/folder.h"
#include "model/folder_dirs.h"
#include "model/folder_files.h"
#include "model/folder_settings.h"
#include "model/imap_folders.h"
#include "msgformat/charset_registry.h"
#include "msgformat/imap_utf7.h"
#include "model/model_services.h"
#include "msglist/foldertree/folder_sets.h"
#include "msglist/list/folder_select_options.h"
#include "msglist/ui/folder_selector.h"
#include "msglist/ui/view_mode_dialog.h"
#include "platform/utf.h"
#include "search/virtual/virtual_folders.h"
#include "templates/ui/template_frame.h"
#include "viewer/ui/msg_print_setup.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The key of the dialog's size among the program's window sizes.
const std::u16string kSizesKey = u"\\FolderEditor";
std::u16string W(const QString &S) { return S.toStdU16String(); }

// The login may not change the sender's identity (bit 30 of its rights).
bool RestrictedLogin() { return SessionRights().test(30); }

// The parent's full name, or "< Root Folder >" for the account's top level.
std::u16string ParentText(TMailFolder *Parent, TUser *Account) {
  // Three cases count as the top level: no parent at all, the root of the given account, and the
  // root of the parent's own account. The last covers a parent that belongs to another account
  // than the one passed in.
  if (!Parent || (Account && Parent == Account->Folders) || (Parent->User && Parent == Parent->User->Folders))
    return GetLngString(3154);
  return Parent->FullDisplayName();
}

// Null without a configuration, so callers have to test the result. The options are made sure of
// before the pointer is taken.
TMiscOptions *MiscOptions() {
  TConfigDB *db = GetConfigDB();
  if (!db) return nullptr;
  db->EnsureMiscOptions();
  return db->MiscOptions();
}

// The names of the pages in the tree.
const char *PageCaption(TFolderEditPage P) {
  switch (P) {
    case fepGeneral: return "General";
    case fepAdditional: return "Additional";
    case fepImap: return "IMAP-Specific";
    case fepImapDownload: return "Download preferences";
    case fepFilter: return "Filter";
    case fepTemplates: return "Templates";
    case fepNewMessage: return "New Message";
    case fepReply: return "Reply";
    case fepForward: return "Forward";
    case fepConfirmation: return "Confirmation";
    case fepQuickReply: return "Quick Reply";
    case fepSound: return "Sound";
    case fepIdentity: return "Identity";
    case fepDeletion: return "Deletion";
    case fepMemo: return "Memo";
    default: return "";
  }
}

// Which of the five template texts a page edits (-1 for none).
int TemplateIndex(TFolderEditPage P) {
  // The result is an index into fValues.Templates. Every other page gives -1, and so does
  // fepPageCount, which fTemplateShown holds while no template is on show.
  switch (P) {
    case fepNewMessage: return 0;
    case fepReply: return 1;
    case fepForward: return 2;
    case fepConfirmation: return 3;
    case fepQuickReply: return 4;
    default: return -1;
  }
}

QCheckBox *Check(const char *Caption, QWidget *Parent, const char *Name) {
  auto *c = new QCheckBox(QString::fromUtf8(Caption), Parent);
  c->setObjectName(QString::fromUtf8(Name));
  return c;
}

QPushButton *Button(const char *Caption, QWidget *Parent, const char *Name) {
  auto *b = new QPushButton(QString::fromUtf8(Caption), Parent);
  b->setObjectName(QString::fromUtf8(Name));
  // A page's button must not become the default one when it gets the focus, or Return would press
  // it where OK is expected.
  b->setAutoDefault(false);
  return b;
}

QSpinBox *Spin(QWidget *Parent, const char *Name, int Low, int High) {
  auto *s = new QSpinBox(Parent);
  s->setObjectName(QString::fromUtf8(Name));
  s->setRange(Low, High);
  return s;
}

QComboBox *Choices(QWidget *Parent, const char *Name, std::initializer_list<const char *> Items) {
  auto *c = new QComboBox(Parent);
  c->setObjectName(QString::fromUtf8(Name));
  for (const char *i : Items) c->addItem(QString::fromUtf8(i));
  return c;
}

// The name of the directory that holds a base file ("" without one).
std::u16string DirNameOfBase(const std::u16string &Base) {
  if (Base.empty()) return {};
  std::u16string dir, name, ext;
  SplitFileNameW(Base, dir, name, ext);
  while (!dir.empty() && (dir.back() == u'/' || dir.back() == u'\\')) dir.pop_back();
  // With dir as "/mail/Work/Lists/" the loop above leaves "/mail/Work/Lists", and the part after
  // the last separator is "Lists". Trailing separators have to go first, or the result would be
  // empty. A directory without any separator is returned whole.
  const std::size_t at = dir.find_last_of(u"/\\");
  return at == std::u16string::npos ? dir : dir.substr(at + 1);
}

// Runs the dialog, answered by the test hook when one is set.
bool ExecEditor(TFolderEditor &Dialog) {
  if (auto &hook = FolderEditorAnswerHook()) {
    // The timer fires once exec() runs its event loop, so the hook meets an open dialog. If the
    // hook returns true and accept() passes, the result is Accepted and the dialog is done. In the
    // other cases reject() ends it, so a test cannot hang in the modal loop.
    QTimer::singleShot(0, &Dialog, [&Dialog, &hook] {
      if (hook(Dialog)) Dialog.accept();
      // A value that did not pass keeps the dialog open, as for a user: the answer ends it.
      if (Dialog.result() != QDialog::Accepted) Dialog.reject();
    });
  }
  return Dialog.exec() == QDialog::Accepted;
}

// The view modes of the configuration, by identifier and name.
std::vector<TViewModeName> ConfiguredViewModes() {
  // The list is empty without a configuration, and null entries are skipped. FillValues keeps the
  // result in fViewModes, which StoreColumnEntry needs again on OK.
  std::vector<TViewModeName> out;
  TConfigDB *db = GetConfigDB();
  if (!db) return out;
  std::vector<TViewMode *> modes;
  db->GetViewModeList(modes, true);
  for (TViewMode *m : modes)
    if (m) out.emplace_back(m->UniqueID(), m->Name());
  return out;
}

}  // namespace

// The title shows the display name while the name field gets the searchable name; Apply compares
// the field with that same searchable name, unless a page handler is at work. fParent starts as
// the present owner, so the folder counts as moved only after another parent was chosen.
TFolderEditor::TFolderEditor(TMailFolder *AFolder, QWidget *Owner) : TBasicForm(Owner), fFolder(AFolder) {
  fUser = fFolder->User;
  fParent = fFolder->Owner;
  Build(FormatW(GetLngString(43), {fFolder->DisplayName()}), fFolder->GetSearchableName(), fFolder->Owner,
        fFolder->User, dynamic_cast<TFilterMailFolder *>(fFolder) != nullptr);
}

// The request is moved into fNew, so everything after that reads fNew and not the emptied
// parameter. fUser and fParent are set before Build because the pages built there already use
// them.
TFolderEditor::TFolderEditor(TNewFolderRequest ANew, QWidget *Owner) : TBasicForm(Owner), fNew(std::move(ANew)) {
  fUser = fNew.Account;
  fParent = fNew.Parent;
  Build(fNew.Caption, fNew.Name, fNew.Parent, fNew.Account, fNew.Filtered);
}

TFolderEditor::~TFolderEditor() = default;

// The order matters here. The kind of folder decides the pages, the pages create the fields, and
// only then can values be filled in. The tree comes last, so that a page handler can still hide or
// rename pages before it is drawn.
void TFolderEditor::Build(const std::u16string &Caption, const std::u16string &Name, TMailFolder *Parent,
                          TUser *Account, bool Filtered) {
  setObjectName(QStringLiteral("FolderEditor"));
  std::u16string caption = Caption;
  // The encrypted store names the folder's directory: it tells two folders of one name apart.
  if (fFolder && IsStoreEncrypted()) {
    if (const std::u16string dir = DirNameOfBase(fFolder->BaseName()); !dir.empty()) caption += u" (" + dir + u")";
  }
  setWindowTitle(Q(caption));

  const bool gathering = fFolder ? dynamic_cast<TVirtualMailFolder *>(fFolder) != nullptr : Filtered;
  // An existing folder is classified by its own class, with a hint whether it gathers from others.
  // A new one has no object yet, so the request's Filtered flag decides between virtual and plain;
  // the account's protocol may still override that below.
  fHandler = fFolder ? ChooseFolderEditHandler(fFolder, gathering) : (Filtered ? fehVirtual : fehBase);
  // A new folder of a server account is edited as a folder of its kind's class.
  if (!fFolder && Account && Account->EnsureProtocolHandler()) {
    // The folder made here serves only to ask for its kind and is destroyed at the end of this
    // block. Only the IMAP and Exchange kinds are taken over; with any other the choice made above
    // stays.
    if (const std::unique_ptr<TMailFolder> kind = Account->ProtocolHandler()->NewFolderOfKind()) {
      const TFolderEditHandlerKind k = ChooseFolderEditHandler(kind.get(), false);
      if (k == fehImap || k == fehEws) fHandler = k;
    }
  }
  // A new folder is shown with the pages of its kind.
  fShown = fFolder ? FolderEditPages(fHandler, fFolder, Filtered, RestrictedLogin()) : TFolderEditPages();
  if (!fFolder) {
    // General is there for every new folder, Filter is added for a filtered one, and Additional
    // for a plain one of the base kind. A new IMAP folder that is not filtered therefore shows
    // General alone.
    fShown.set(fepGeneral);
    if (Filtered) fShown.set(fepFilter);
    // A new plain folder may take a directory of its own and its purge settings.
    if (!Filtered && fHandler == fehBase) fShown.set(fepAdditional);
  }
  fValues = fFolder ? ReadFolderEditValues(fFolder) : TFolderEditValues();
  if (fFolder) {
    // The folders watched now are loaded at the start, so Apply can tell a virtual folder with
    // nothing to watch from one whose list was simply not opened.
    if (auto *v = dynamic_cast<TVirtualMailFolder *>(fFolder)) v->GetHandledFolders(fSelFlds);
  }

  auto *outer = new QVBoxLayout(this);
  auto *middle = new QHBoxLayout();
  outer->addLayout(middle, 1);
  tvOptions = new QTreeWidget(this);
  tvOptions->setObjectName(QStringLiteral("tvOptions"));
  tvOptions->setHeaderHidden(true);
  tvOptions->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvOptions->setMaximumWidth(180);
  middle->addWidget(tvOptions);
  Book = new QStackedWidget(this);
  Book->setObjectName(QStringLiteral("Book"));
  middle->addWidget(Book, 1);

  // One editor serves the five template pages. It belongs to the dialog and stays hidden until
  // PageChanged puts it into the page that needs it.
  Ed_template = new TFr_Template(this);
  Ed_template->setObjectName(QStringLiteral("Ed_template"));
  Ed_template->Init(false);
  Ed_template->hide();

  // Both lists are indexed by page number and cover all pages. A page that is not built keeps a
  // null widget but has a title, so PageTitle and SetPageTitle work for it too.
  fPages.assign(fepPageCount, nullptr);
  fPageTitles.clear();
  for (int i = 0; i < fepPageCount; ++i)
    fPageTitles.push_back(Utf8ToUtf16(PageCaption(static_cast<TFolderEditPage>(i))));
  for (int i = 0; i < fepPageCount; ++i) {
    const auto p = static_cast<TFolderEditPage>(i);
    if (!fShown[static_cast<std::size_t>(i)]) continue;
    QWidget *w = nullptr;
    switch (p) {
      case fepGeneral: w = BuildGeneral(Name); break;
      case fepAdditional: w = BuildAdditional(); break;
      case fepImap: w = BuildImap(); break;
      case fepImapDownload: w = BuildImapDownload(); break;
      case fepFilter: w = BuildFilter(); break;
      case fepTemplates: {
        w = new QWidget(Book);
        auto *l = new QVBoxLayout(w);
        auto *text = new QLabel(Q(GetLngString(144)), w);
        text->setWordWrap(true);
        l->addWidget(text);
        l->addStretch(1);
        break;
      }
      case fepNewMessage:
      case fepReply:
      case fepForward: w = BuildTemplatePage(p); break;
      case fepConfirmation: w = BuildConfirmation(); break;
      case fepQuickReply: w = BuildQuickReply(); break;
      case fepSound: w = BuildSound(); break;
      case fepIdentity: w = BuildIdentity(); break;
      case fepDeletion: w = BuildDeletion(); break;
      case fepMemo: w = BuildMemo(); break;
      default: break;
    }
    if (!w) continue;
    // Spaces and hyphens are dropped from the caption: "New Message" gives NewMessagePage and
    // "IMAP-Specific" gives IMAPSpecificPage. The names come from PageCaption and not from
    // fPageTitles, so a changed title does not alter them.
    w->setObjectName(QString::fromUtf8(PageCaption(p)).remove(QLatin1Char(' ')).remove(QLatin1Char('-')) +
                     QStringLiteral("Page"));
    fPages[static_cast<std::size_t>(i)] = w;
    Book->addWidget(w);
  }
  // lParent is made by BuildGeneral. Here, in FillValues and in Apply the fields of General are
  // used without a test, so that page has to be among the shown ones for every kind of folder.
  if (Parent) lParent->setText(Q(ParentText(Parent, Account)));

  auto *buttons = new QHBoxLayout();
  btnSelFolders = Button("&Select folders", this, "btnSelFolders");
  btnSelFolders->setToolTip(QStringLiteral("Select folders for filtering"));
  btnWatchBy = Button("Watched by...", this, "btnWatchBy");
  buttons->addWidget(btnSelFolders);
  buttons->addWidget(btnWatchBy);
  buttons->addStretch(1);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->addWidget(Buttons);
  outer->addLayout(buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &TFolderEditor::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TFolderEditor::reject);
  connect(btnSelFolders, &QPushButton::clicked, this, [this] { SelectFolders(); });
  connect(btnWatchBy, &QPushButton::clicked, this, [this] { WatchBy(); });

  // The pages must all exist by now, since values are written straight into their fields. It ends
  // with UpdateEnabling, so the first view already has the right fields enabled.
  FillValues();
  // An Exchange folder's page sets the dialog up for it before the page tree is built.
  if (fHandler == fehEws) {
    // At this point the tree has no nodes yet, so calls of SetPageShown and SetPageTitle from
    // SetupDialog just change what FillTree will read. Without a hook, or when it returns null,
    // the dialog goes on as a plain one.
    if (auto &make = EwsFolderEditPageHook()) fPageHandler = make(*this);
    if (fPageHandler) fPageHandler->SetupDialog();
  }
  FillTree();
  // The signal is connected after the tree was filled, so adding the nodes does not switch pages.
  // A null item arrives when the tree loses its current node, as it can while SetPageShown clears
  // it.
  connect(tvOptions, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *Item) {
    if (!Item) return;
    PageChanged(static_cast<TFolderEditPage>(Item->data(0, Qt::UserRole).toInt()));
  });
  ShowPage(fepGeneral);
  // ShowPage switches the page by way of the tree's signal, which is silent if General is the
  // current node already. The direct call makes sure that the page is up in either case; doing it
  // twice changes nothing.
  PageChanged(fepGeneral);
  edName->setFocus();
  // This is the size for a first use; a stored size replaces it below. Failing to load one is only
  // logged, and the dialog then opens as set here.
  resize(720, 466);
  try {
    TQtSizedWindow sized(this);
    TFormSizesSaver::LoadFromRegistry(sized, kSizesKey, false);
  } catch (const std::exception &E) {
    WriteExLog(u"FolderEditor", u"LoadSize", &E);
  }
}

void TFolderEditor::done(int R) {
  // The window's size is kept for the next folder, once per dialog.
  if (!fSizeSaved) {
    // The flag is set before the attempt, so a failed save is not repeated if done() runs again.
    // OK and Cancel both pass through here, so the size is kept either way.
    fSizeSaved = true;
    try {
      TQtSizedWindow sized(this);
      TFormSizesSaver::SaveToRegistry(sized, kSizesKey);
    } catch (const std::exception &E) {
      WriteExLog(u"FolderEditor", u"SaveSize", &E);
    }
  }
  TBasicForm::done(R);
}

QWidget *TFolderEditor::BuildGeneral(const std::u16string &Name) {
  auto *page = new QWidget(Book);
  auto *form = new QFormLayout(page);
  edName = new QLineEdit(page);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setMaxLength(255);
  edName->setText(Q(Name));
  edName->selectAll();
  // A standard folder of the account and a folder of a fixed type keep their names.
  if (fFolder && (IsSpecial(fFolder) || fFolder->GetFolderType() > 0)) {
    // Apply takes a read-only field as not renamed. That is needed because the field now shows the
    // display name, which may differ from the searchable name it would be compared with.
    edName->setReadOnly(true);
    edName->setText(Q(fFolder->DisplayName()));
  }
  auto *nameLabel = new QLabel(QStringLiteral("&Name:"), page);
  nameLabel->setBuddy(edName);
  form->addRow(nameLabel, edName);

  auto *parentRow = new QHBoxLayout();
  lParent = new QLineEdit(page);
  lParent->setObjectName(QStringLiteral("lParent"));
  lParent->setReadOnly(true);
  lParent->setText(Q(GetLngString(3154)));
  bBrowseParent = Button("&Browse...", page, "bBrowseParent");
  // The parent is fixed for a standard folder and for the IMAP kind, be it an existing folder or a
  // new one. With the button off, fParent keeps the value from the constructor.
  bBrowseParent->setEnabled(!(fFolder && IsSpecial(fFolder)) && fHandler != fehImap);
  parentRow->addWidget(lParent, 1);
  parentRow->addWidget(bBrowseParent);
  form->addRow(new QLabel(QStringLiteral("Parent folder:"), page), parentRow);
  connect(bBrowseParent, &QPushButton::clicked, this, [this] { BrowseParent(); });

  auto *columnsRow = new QHBoxLayout();
  cobColumnsType = new QComboBox(page);
  cobColumnsType->setObjectName(QStringLiteral("cobColumnsType"));
  btnEditVM = Button("Edit View Mode", page, "btnEditVM");
  btnEditVM->setEnabled(false);
  btnDistribute = Button("Copy to ...", page, "btnDistribute");
  columnsRow->addWidget(cobColumnsType, 1);
  columnsRow->addWidget(btnEditVM);
  columnsRow->addWidget(btnDistribute);
  form->addRow(new QLabel(QStringLiteral("Column settings:"), page), columnsRow);
  // The index is -1 while the list is empty, hence the range check. Only an entry that stands for
  // a view mode can be edited, so the button is off for the others.
  connect(cobColumnsType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int I) {
    btnEditVM->setEnabled(I >= 0 && I < static_cast<int>(fColumnEntries.size()) &&
                          fColumnEntries[static_cast<std::size_t>(I)].Type == mlvfctViewMode);
  });
  connect(btnEditVM, &QPushButton::clicked, this, [this] { EditViewMode(); });
  connect(btnDistribute, &QPushButton::clicked, this, [this] { DistributeColumns(); });
  // Column settings are a stored folder's: a new one takes them after OK.
  btnDistribute->setEnabled(fFolder != nullptr);

  cobDefCharset = new QComboBox(page);
  cobDefCharset->setObjectName(QStringLiteral("cobDefCharset"));
  auto *charsetLabel = new QLabel(QStringLiteral("Default character set:"), page);
  charsetLabel->setObjectName(QStringLiteral("lbDefCharset"));
  form->addRow(charsetLabel, cobDefCharset);
  cbOKTicker = Check("Show unread messages on Roll&wire(tm)", page, "cbOKTicker");
  form->addRow(cbOKTicker);
  auto *printRow = new QHBoxLayout();
  cbUsePrnCtl = Check("Use &folder-specific print settings", page, "cbUsePrnCtl");
  bPrintSettings = Button("Print settings...", page, "bPrintSettings");
  printRow->addWidget(cbUsePrnCtl, 1);
  printRow->addWidget(bPrintSettings);
  form->addRow(printRow);
  connect(cbUsePrnCtl, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(bPrintSettings, &QPushButton::clicked, this, [this] { EditPrintSettings(); });
  return page;
}

QWidget *TFolderEditor::BuildAdditional() {
  auto *page = new QWidget(Book);
  auto *form = new QFormLayout(page);
  auto *dirRow = new QHBoxLayout();
  eHomeDir = new QLineEdit(page);
  eHomeDir->setObjectName(QStringLiteral("eHomeDir"));
  eHomeDir->setReadOnly(true);
  bHomeDir = Button("Browse", page, "bHomeDir");
  bClearHome = Button("Clear", page, "bClearHome");
  dirRow->addWidget(eHomeDir, 1);
  dirRow->addWidget(bHomeDir);
  dirRow->addWidget(bClearHome);
  form->addRow(new QLabel(QStringLiteral("&Directory:"), page), dirRow);
  // The directory is chosen for a new folder; an existing folder's files move with the folder tree's commands.
  const bool canChoose = !fFolder && !RestrictedLogin();
  bHomeDir->setEnabled(canChoose);
  bClearHome->setEnabled(canChoose);
  connect(bHomeDir, &QPushButton::clicked, this, [this] {
    // Text 220 is shown where no directory is set. It is no path, so the file dialog gets an empty
    // start instead; Clear puts it back, and GatherValues turns it into an empty string.
    const QString start = eHomeDir->text() == Q(GetLngString(220)) ? QString() : eHomeDir->text();
    const QString chosen = QFileDialog::getExistingDirectory(this, Q(GetLngString(222)), start);
    if (!chosen.isEmpty()) eHomeDir->setText(chosen);
  });
  connect(bClearHome, &QPushButton::clicked, this, [this] { eHomeDir->setText(Q(GetLngString(220))); });

  AddPurgeLimits(form, page, "");
  auto *exitGroup = new QGroupBox(QStringLiteral("On exit"), page);
  auto *exitLayout = new QVBoxLayout(exitGroup);
  cbPurge = Check("&Remove old messages", exitGroup, "cbPurge");
  exitLayout->addWidget(cbPurge);
  auto *rateRow = new QHBoxLayout();
  cbExitCompress = Check("Compact if deleted messages occupy more than ", exitGroup, "cbExitCompress");
  eDelRate = Spin(exitGroup, "eDelRate", 1, 100);
  rateRow->addWidget(cbExitCompress);
  rateRow->addWidget(eDelRate);
  rateRow->addWidget(new QLabel(QStringLiteral("% of used space"), exitGroup));
  rateRow->addStretch(1);
  exitLayout->addLayout(rateRow);
  form->addRow(exitGroup);
  return page;
}

// Both callers fill the same members, as they do with cbPurge and cbExitCompress, so the page
// built last would own them. A folder's kind should therefore show either the Additional or the
// IMAP page, not both.
void TFolderEditor::AddPurgeLimits(QFormLayout *Form, QWidget *Page, const char *Kind) {
  // The Additional page and the IMAP page each hold the two limits, named after their page.
  const auto name = [Kind](const char *Box, const char *Rest) {
    // The page's kind goes into the middle of the object name: "cb", "Imap" and "KeepMsgs" give
    // cbImapKeepMsgs, and with an empty kind it is cbKeepMsgs. The two pages can thus be told
    // apart when a field is looked up by name.
    return std::string(Box) + Kind + Rest;
  };
  cbKeepMsgs = Check("&Maximum number of stored messages is:", Page, name("cb", "KeepMsgs").c_str());
  eMaxMsgs = Spin(Page, name("e", "MaxMsgs").c_str(), 0, 100000);
  Form->addRow(cbKeepMsgs, eMaxMsgs);
  cbKeepDays = Check("&Keep messages in the base for (days) :", Page, name("cb", "KeepDays").c_str());
  eMaxDays = Spin(Page, name("e", "MaxDays").c_str(), 0, 100000);
  Form->addRow(cbKeepDays, eMaxDays);
  connect(cbKeepMsgs, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(cbKeepDays, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

QWidget *TFolderEditor::BuildImap() {
  auto *page = new QWidget(Book);
  auto *form = new QFormLayout(page);
  eImapName = new QLineEdit(page);
  eImapName->setObjectName(QStringLiteral("eImapName"));
  eImapName->setReadOnly(true);
  eBaseName = new QLineEdit(page);
  eBaseName->setObjectName(QStringLiteral("eBaseName"));
  eBaseName->setReadOnly(true);
  if (fFolder) {
    auto *nameLabel = new QLabel(QStringLiteral("Full IMAP folder path:"), page);
    nameLabel->setObjectName(QStringLiteral("lbImapName"));
    auto *baseLabel = new QLabel(QStringLiteral("Full cache message base path:"), page);
    baseLabel->setObjectName(QStringLiteral("lbBaseName"));
    form->addRow(nameLabel, eImapName);
    form->addRow(baseLabel, eBaseName);
  } else {
    // A new folder has neither a server path nor a cache file. The fields are still created, as
    // members of the page, but hidden and left out of the form; FillValues skips them without a
    // folder.
    eImapName->hide();
    eBaseName->hide();
  }
  // The folder's local copy goes and the server's content comes again; a new
  // folder has nothing to clear.
  bFlushImap = Button("Clear cache no&w", page, "bFlushImap");
  bFlushImap->setEnabled(fFolder != nullptr);
  form->addRow(bFlushImap);
  connect(bFlushImap, &QPushButton::clicked, this, [this] { FlushCache(); });
  // The purge limits and exit actions have their places here for an IMAP folder.
  AddPurgeLimits(form, page, "Imap");
  auto *exitGroup = new QGroupBox(QStringLiteral(" Exit actions"), page);
  exitGroup->setObjectName(QStringLiteral("gbImapExit"));
  auto *exitLayout = new QVBoxLayout(exitGroup);
  cbExitCompress = Check("&Compact the folder", exitGroup, "cbImapCompressExit");
  cbPurge = Check("&Remove old messages", exitGroup, "cbImapPurgeExit");
  cbImapFlushCached = Check("&Clear message cache", exitGroup, "cbImapFlushCached");
  exitLayout->addWidget(cbExitCompress);
  exitLayout->addWidget(cbPurge);
  exitLayout->addWidget(cbImapFlushCached);
  form->addRow(exitGroup);
  return page;
}

// This acts at once and does not wait for OK, so Cancel in the dialog does not bring the cache
// back. The question warns of changes made offline, and only a Yes goes on. The cache is cleared
// before the rescan is requested, so the scan starts from an empty copy.
void TFolderEditor::FlushCache() {
  if (!fFolder) return;
  const std::u16string question = GetLngString(1950) +
                                  u"\n\nIf you were changing content of the folder while\n"
                                  u"being off-line, the changes will be lost";
  if (!AskYesNo(question)) return;
  fFolder->ClearCache();
  fFolder->RequestSingleFolderRescan();
}

QWidget *TFolderEditor::BuildImapDownload() {
  auto *page = new QWidget(Book);
  auto *column = new QVBoxLayout(page);
  // The position in each of these lists is the stored number, so entries must not be reordered.
  // Position 0 follows the parent, and UpdateEnabling then greys out the group below.
  cobDownloadMode = Choices(page, "cobDownloadMode",
                            {"Use parent's settings (default)", "Overwrite settings of this folder only",
                             "Overwrite settings of this folder and sub-folders"});
  column->addWidget(cobDownloadMode);
  gbDownloadPreferences = new QGroupBox(QStringLiteral("Message download preferences"), page);
  gbDownloadPreferences->setObjectName(QStringLiteral("gbDownloadPreferences"));
  auto *form = new QFormLayout(gbDownloadPreferences);
  const std::initializer_list<const char *> levels = {"Get only message header",
                                                      "Get message header and textual parts", "Get entire message"};
  cobUnseen = Choices(gbDownloadPreferences, "cobUnseen", levels);
  cobSeen = Choices(gbDownloadPreferences, "cobSeen", levels);
  form->addRow(new QLabel(QStringLiteral("Unread messages"), gbDownloadPreferences), cobUnseen);
  form->addRow(new QLabel(QStringLiteral("Read messages"), gbDownloadPreferences), cobSeen);
  cbDwnOnTimer = Check("Download during periodical checks", gbDownloadPreferences, "cbDwnOnTimer");
  cbDwnOnManual = Check("Download on \"Receive new mail\" command", gbDownloadPreferences, "cbDwnOnManual");
  form->addRow(cbDwnOnTimer);
  form->addRow(cbDwnOnManual);
  column->addWidget(gbDownloadPreferences);
  column->addStretch(1);
  connect(cobDownloadMode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateEnabling(); });
  return page;
}

QWidget *TFolderEditor::BuildFilter() {
  // For a new folder the pointer is null and the cast gives null as well. The page then shows its
  // defaults: no filter, no fast types and the three options unchecked.
  auto *filter = dynamic_cast<TFilterMailFolder *>(fFolder);
  auto *page = new QWidget(Book);
  auto *column = new QVBoxLayout(page);
  cbUseFilter = Check("Advanced &filter settings", page, "cbUseFilter");
  cbUseFilter->setChecked(filter && filter->GetUseFilter());
  column->addWidget(cbUseFilter);
  Conditions = new TConditionFrame(page);
  Conditions->setObjectName(QStringLiteral("Conditions"));
  Conditions->Setup(mfcSearch);
  // The account is copied into a local so that the lambda holds the pointer itself and not the
  // dialog. It stays the account the dialog was opened for.
  TUser *account = fUser;
  Conditions->Root()->OnGetUser = [account] { return account; };
  // What the frame writes for a list without conditions, to tell one apart.
  Conditions->SetText(u"");
  fEmptyConditions = Conditions->Text();
  if (filter) Conditions->SetText(filter->Filter());
  column->addWidget(Conditions, 1);
  cbFastSearch = Check("Use f&ast search:", page, "cbFastSearch");
  column->addWidget(cbFastSearch);
  auto *types = new QGroupBox(QStringLiteral("Fast search &types:"), page);
  auto *typesRow = new QHBoxLayout(types);
  const char *names[5] = {"&Unread", "&Parked", "Fla&gged", "&Not replied", "A&ttachments"};
  const char *ids[5] = {"cbUnread", "cbParked", "cbFlagged", "cbNotReplied", "cbAttachments"};
  const std::uint32_t flags = filter ? filter->PreSearchFlags() : 0;
  for (int i = 0; i < 5; ++i) {
    cbFastTypes[i] = Check(names[i], types, ids[i]);
    // Bit i of the flags belongs to the i-th box. Flags of 5, binary 00101, check Unread and
    // Flagged; flags of 0 leave all five clear and switch fast search off below. Apply puts the
    // bits together in the same order.
    cbFastTypes[i]->setChecked((flags >> i) & 1u);
    typesRow->addWidget(cbFastTypes[i]);
  }
  column->addWidget(types);
  cbFastSearch->setChecked(flags != 0);
  cbAutoSync = Check("Auto &refresh", page, "cbAutoSync");
  cbSaveState = Check("Store state bet&ween sessions", page, "cbSaveState");
  cbUseCounters = Check("Count in upper level", page, "cbUseCounters");
  if (filter) {
    cbAutoSync->setChecked(filter->AutoSync());
    cbSaveState->setChecked(filter->SaveState());
    cbUseCounters->setChecked(filter->UseCounters());
  }
  column->addWidget(cbAutoSync);
  column->addWidget(cbSaveState);
  column->addWidget(cbUseCounters);
  connect(cbFastSearch, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(cbUseFilter, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  return page;
}

// The page starts as an empty layout. PageChanged adds the shared template editor when the page is
// opened and loads the text that belongs to it.
QWidget *TFolderEditor::BuildTemplatePage(TFolderEditPage P) {
  auto *page = new QWidget(Book);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  (void)P;
  return page;
}

QWidget *TFolderEditor::BuildConfirmation() {
  auto *page = new QWidget(Book);
  auto *column = new QVBoxLayout(page);
  cbRCR = Check("O&verride account's Reading Confirmation settings", page, "cbRCR");
  cbRCRPrompt = Check("Prompt before the &Action", page, "cbRCRPrompt");
  column->addWidget(cbRCR);
  column->addWidget(cbRCRPrompt);
  auto *group = new QGroupBox(QStringLiteral("Action"), page);
  group->setObjectName(QStringLiteral("rgRCRaction"));
  auto *groupRow = new QHBoxLayout(group);
  rgRCRaction = new QButtonGroup(page);
  // In the order of the stored actions: put, send, edit, ignore.
  const char *actions[4] = {"&Put in Outbox", "&Send immediately", "&Edit", "&Ignore"};
  for (int i = 0; i < 4; ++i) {
    auto *r = new QRadioButton(QString::fromUtf8(actions[i]), group);
    // The button's id is the number stored as ConfirmAction, so the position in the list above is
    // part of the stored format. FillValues finds the button by this id and GatherValues reads it
    // back.
    rgRCRaction->addButton(r, i);
    groupRow->addWidget(r);
  }
  column->addWidget(group);
  // The label is the last thing in the layout. PageChanged appends the template editor to it,
  // which then sits right below the label; Quick Reply works the same way.
  column->addWidget(new QLabel(QStringLiteral("&Template:"), page));
  connect(cbRCR, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  return page;
}

QWidget *TFolderEditor::BuildQuickReply() {
  auto *page = new QWidget(Book);
  auto *column = new QVBoxLayout(page);
  auto *row = new QHBoxLayout();
  cbShowQReply = Choices(page, "cbShowQReply", {"Use default settings", "Always show", "Always hide"});
  row->addWidget(new QLabel(QStringLiteral("&Show Quick Reply pane:"), page));
  row->addWidget(cbShowQReply, 1);
  column->addLayout(row);
  column->addWidget(new QLabel(QStringLiteral("&Template:"), page));
  return page;
}

QWidget *TFolderEditor::BuildSound() {
  auto *page = new QWidget(Book);
  auto *column = new QVBoxLayout(page);
  // Position 1, the folder's own sound, is the one that shows the settings group. UpdateEnabling
  // tests for that number.
  cbSound = Choices(page, "cbSound", {"Use &Account settings", "&Use own sound settings", "&Sound disabled"});
  column->addWidget(cbSound);
  gbSound = new QGroupBox(QStringLiteral("Settings"), page);
  gbSound->setObjectName(QStringLiteral("gbSound"));
  auto *form = new QFormLayout(gbSound);
  auto *fileRow = new QHBoxLayout();
  eSound = new QLineEdit(gbSound);
  eSound->setObjectName(QStringLiteral("eSound"));
  bBrowseWAV = Button("&Browse...", gbSound, "bBrowseWAV");
  bTestSound = Button("&Test now", gbSound, "bTestSound");
  fileRow->addWidget(eSound, 1);
  fileRow->addWidget(bBrowseWAV);
  fileRow->addWidget(bTestSound);
  form->addRow(new QLabel(QStringLiteral("&File:"), gbSound), fileRow);
  cbOwnTime = Check("&Override account's allowance interval:", gbSound, "cbOwnTime");
  eInterval = new QLineEdit(gbSound);
  eInterval->setObjectName(QStringLiteral("eInterval"));
  // The mask takes four pairs of digits, as in "08:00-22:30". It checks for digits only, not that
  // the hours and minutes are real times.
  eInterval->setInputMask(QStringLiteral("99:99-99:99"));
  form->addRow(cbOwnTime, eInterval);
  column->addWidget(gbSound);
  column->addStretch(1);
  connect(cbSound, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateEnabling(); });
  connect(cbOwnTime, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(bBrowseWAV, &QPushButton::clicked, this, [this] {
    // "Sound files (*.wav)|*.wav|All files (*.*)|*.*" as the dialog's filters.
    const QStringList parts = Q(GetLngString(48)).split(QLatin1Char('|'));
    QStringList filters;
    // Captions and patterns take turns in the list, and the caption already names its pattern in
    // brackets, which is the form Qt wants. Taking every second part turns the example into "Sound
    // files (*.wav);;All files (*.*)". A caption without a pattern after it is left out.
    for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    QString start;
    if (!eSound->text().isEmpty()) {
      std::u16string dir, name, ext;
      SplitFileNameW(W(eSound->text()), dir, name, ext);
      start = Q(dir);
    }
    const QString chosen =
        QFileDialog::getOpenFileName(this, Q(GetLngString(47)), start, filters.join(QStringLiteral(";;")));
    if (!chosen.isEmpty()) eSound->setText(Q(ExpandFileNameW(W(chosen))));
  });
  connect(bTestSound, &QPushButton::clicked, this, [this] {
    // The file typed in the field is played, stored or not. Nothing happens for an empty field or
    // while no player is installed.
    const std::u16string file = TrimW(W(eSound->text()));
    if (!file.empty() && FolderSoundHooks().PlaySoundFile) FolderSoundHooks().PlaySoundFile(file);
  });
  return page;
}

QWidget *TFolderEditor::BuildIdentity() {
  auto *page = new QWidget(Book);
  auto *column = new QVBoxLayout(page);
  auto *from = new QGroupBox(QStringLiteral("From information"), page);
  auto *fromForm = new QFormLayout(from);
  auto *reply = new QGroupBox(QStringLiteral("Reply-To information"), page);
  auto *replyForm = new QFormLayout(reply);
  const char *captions[5] = {"&From Name:", "From &Address:", "&Organisation:", "&Reply-To Name:",
                             "Reply-To A&ddress:"};
  const char *ids[5] = {"eFromName", "eFromAddr", "eOrg", "eReplyName", "eReplyAddr"};
  // The five fields run in one fixed order: from name, from address, organisation, reply name,
  // reply address. FillValues and GatherValues use the same index for Identity, so a change of
  // order has to be made in all three places. The first three go into the From group, the others
  // into Reply-To.
  for (int i = 0; i < 5; ++i) {
    QWidget *group = i < 3 ? from : reply;
    eIdentity[i] = new QComboBox(group);
    eIdentity[i]->setObjectName(QString::fromUtf8(ids[i]));
    eIdentity[i]->setEditable(true);
    auto *label = new QLabel(QString::fromUtf8(captions[i]), group);
    label->setBuddy(eIdentity[i]);
    (i < 3 ? fromForm : replyForm)->addRow(label, eIdentity[i]);
  }
  column->addWidget(from);
  column->addWidget(reply);
  column->addStretch(1);
  return page;
}

QWidget *TFolderEditor::BuildDeletion() {
  auto *page = new QWidget(Book);
  auto *column = new QVBoxLayout(page);
  cbFolderDel = Check("&Use folder-specific deletion settings", page, "cbFolderDel");
  column->addWidget(cbFolderDel);
  // The members are passed as references to pointers, so this one lambda builds the group for
  // normal deletion and the one for alternative deletion, and leaves the widgets in the right
  // members. Both browse buttons get the same object name at first; the second is renamed below.
  const auto group = [&](const char *Caption, const char *Name, QButtonGroup *&Radios, QLineEdit *&Field,
                         QPushButton *&Browse) {
    auto *g = new QGroupBox(QString::fromUtf8(Caption), page);
    g->setObjectName(QString::fromUtf8(Name));
    auto *l = new QVBoxLayout(g);
    Radios = new QButtonGroup(g);
    const char *modes[3] = {"Move messages to the Trash folder", "Mark as deleted, do not use the Trash folder",
                            "Move to the specified folder"};
    for (int i = 0; i < 3; ++i) {
      auto *r = new QRadioButton(QString::fromUtf8(modes[i]), g);
      Radios->addButton(r, i);
      l->addWidget(r);
    }
    auto *row = new QHBoxLayout();
    Field = new QLineEdit(g);
    Browse = Button("Browse", g, "bDelFolder");
    row->addWidget(Field, 1);
    row->addWidget(Browse);
    l->addLayout(row);
    // idClicked comes from a user's click and not from setChecked. FillValues checks the buttons
    // from code, so it has to call UpdateEnabling itself.
    connect(Radios, &QButtonGroup::idClicked, this, [this] { UpdateEnabling(); });
    column->addWidget(g);
    return g;
  };
  gbNormalDel = group("Normal deletion (Delete key/toolbar button)", "gbNormalDel", rgDel, eDelFolder, bDelFolder);
  eDelFolder->setObjectName(QStringLiteral("eDelFolder"));
  gbAltDel = group("Alternative deletion (Shift + Delete key/toolbar button)", "gbAltDel", rgAltDel, eAltDelFolder,
                   bAltDelFolder);
  eAltDelFolder->setObjectName(QStringLiteral("eAltDelFolder"));
  bAltDelFolder->setObjectName(QStringLiteral("bAltDelFolder"));
  cbAltPurge = Check("Use alternative deletion for purging this folder", gbAltDel, "cbAltPurge");
  // The box sits inside the alternative group and so is hidden together with it, whereas
  // cbCompressEmpty is on the page and gets a line of its own in UpdateEnabling.
  gbAltDel->layout()->addWidget(cbAltPurge);
  cbCompressEmpty = Check("Compact emptied folder automatically", page, "cbCompressEmpty");
  column->addWidget(cbCompressEmpty);
  column->addStretch(1);
  connect(cbFolderDel, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(bDelFolder, &QPushButton::clicked, this, [this] { BrowseDeletionFolder(eDelFolder); });
  connect(bAltDelFolder, &QPushButton::clicked, this, [this] { BrowseDeletionFolder(eAltDelFolder); });
  return page;
}

QWidget *TFolderEditor::BuildMemo() {
  auto *page = new QWidget(Book);
  auto *column = new QVBoxLayout(page);
  eMemo = new QPlainTextEdit(page);
  eMemo->setObjectName(QStringLiteral("eMemo"));
  auto *label = new QLabel(QStringLiteral("&Memo:"), page);
  label->setBuddy(eMemo);
  column->addWidget(label);
  column->addWidget(eMemo, 1);
  return page;
}

// Each part is guarded by one field of its page, which stands for the whole page: if that field
// was built, the others were too. Signals fire while values are set, so the handlers must cope
// with pages that are filled in half.
void TFolderEditor::FillValues() {
  const TFolderEditValues &v = fValues;
  // Column settings.
  fViewModes = ConfiguredViewModes();
  if (fFolder) {
    int selected = 0;
    // The entries are stored before the combo box gets its items. Its signal looks into
    // fColumnEntries as soon as the first item becomes the current one, and both lists must agree
    // in order for the index to fit.
    fColumnEntries = FolderColumnEntries(fFolder, fViewModes, selected);
    for (const TColumnEntry &e : fColumnEntries) cobColumnsType->addItem(Q(e.Text));
    cobColumnsType->setCurrentIndex(selected);
  } else {
    cobColumnsType->setEnabled(false);
  }
  // Character sets: "None", then those offered.
  cobDefCharset->addItem(Q(GetLngString(142)));
  TXLATTables &tables = XlatTables();
  int charset = 0;
  for (const TCharsetDisplayItem &I : tables.GetCharsetDisplayList(false)) {
    const std::string name = tables.GetXlat(I.Index) ? tables.GetXlat(I.Index)->Charset : std::string();
    // The charset's name travels as the item's data, and GatherValues reads it from there, so the
    // visible text can be anything. The item just added is the last one, hence count() - 1. If the
    // stored name is not on offer, the index stays 0 and the box shows "None".
    cobDefCharset->addItem(Q(I.Text), QString::fromStdString(name));
    if (!v.Charset.empty() && CompareTextW(Utf8ToUtf16(name), Utf8ToUtf16(v.Charset)) == 0)
      charset = cobDefCharset->count() - 1;
  }
  cobDefCharset->setCurrentIndex(charset);
  // The message ticker is on for a new folder, whatever the default values say.
  cbOKTicker->setChecked(fFolder ? v.OKTicker : true);
  cbUsePrnCtl->setChecked(v.UsePrnCtl);

  if (eHomeDir) eHomeDir->setText(Q(v.Dir.empty() ? GetLngString(220) : v.Dir));
  if (cbKeepMsgs) {
    cbKeepMsgs->setChecked(v.KeepMsgs);
    eMaxMsgs->setValue(v.MaxMsgs);
    cbKeepDays->setChecked(v.KeepDays);
    eMaxDays->setValue(v.MaxDays);
    cbPurge->setChecked(v.ExitPurge);
    cbExitCompress->setChecked(v.ExitCompress);
  }
  if (eDelRate) eDelRate->setValue(v.DelRate);
  if (cbImapFlushCached) cbImapFlushCached->setChecked(v.FlushCachedOnExit);
  if (eImapName && fFolder) {
    std::u16string decoded;
    // IMAP sends mailbox names in a modified UTF-7. A name such as "Entw&APw-rfe" is shown as
    // "Entwürfe".
    DecodeImapUTF7(fFolder->GetAStr(imapv::FullName), decoded);
    eImapName->setText(Q(decoded));
    eBaseName->setText(Q(fFolder->BaseName()));
  }
  if (cobDownloadMode) {
    // Stored numbers are forced into the list's range, so a damaged value cannot leave the box
    // without a selection. A stored 7 shows as 2, and OK then gathers 2.
    cobDownloadMode->setCurrentIndex(std::clamp(v.DownloadMode, 0, 2));
    cobUnseen->setCurrentIndex(std::clamp(v.DownloadUnseen, 0, 2));
    cobSeen->setCurrentIndex(std::clamp(v.DownloadSeen, 0, 2));
    cbDwnOnTimer->setChecked(v.DownloadOnTimer);
    cbDwnOnManual->setChecked(v.DownloadOnManual);
  }
  if (cbRCR) {
    cbRCR->setChecked(v.ConfirmPersonal);
    cbRCRPrompt->setChecked(v.ConfirmAsk);
    if (QAbstractButton *b = rgRCRaction->button(std::clamp(v.ConfirmAction, 0, 3))) b->setChecked(true);
  }
  if (cbShowQReply) cbShowQReply->setCurrentIndex(std::clamp(v.ShowQReply, 0, 2));
  if (cbSound) {
    cbSound->setCurrentIndex(std::clamp(v.SoundChoice, 0, 2));
    cbOwnTime->setChecked(v.OwnSoundTime);
    eSound->setText(Q(v.SoundFile));
    eInterval->setText(Q(v.SoundTime));
  }
  if (eIdentity[0]) {
    // Every account's values to choose from, in the account list's order.
    for (TUser *A : UsersList()) {
      if (!A) continue;
      TAccountSettings S(*A);
      const std::u16string values[5] = {S.GetFromName(), S.GetFromAddr(), S.GetOrg(), S.GetReplyName(),
                                        S.GetReplyAddr()};
      for (int k = 0; k < 5; ++k)
        if (!values[k].empty() && eIdentity[k]->findText(Q(values[k])) < 0) eIdentity[k]->addItem(Q(values[k]));
    }
    for (int k = 0; k < 5; ++k) eIdentity[k]->setCurrentText(Q(v.Identity[k]));
  }
  if (cbFolderDel) {
    cbFolderDel->setChecked(v.OwnDeletion);
    if (QAbstractButton *b = rgDel->button(std::clamp(v.DelMode, 0, 2))) b->setChecked(true);
    if (QAbstractButton *b = rgAltDel->button(std::clamp(v.AltDelMode, 0, 2))) b->setChecked(true);
    eDelFolder->setText(Q(v.DelFolder));
    eAltDelFolder->setText(Q(v.AltDelFolder));
    cbCompressEmpty->setChecked(v.CompressEmptied);
    cbAltPurge->setChecked(v.AltPurge);
  }
  if (eMemo) eMemo->setPlainText(Q(v.Memo));
  UpdateEnabling();
}

void TFolderEditor::FillTree() {
  // The list is filled with nulls, so a page without a node can be recognised. That it is no
  // longer empty tells SetPageShown that the tree exists.
  fNodes.assign(fepPageCount, nullptr);
  for (TFolderEditPage p : FolderEditPageOrder(fShown)) {
    const TFolderEditPage parent = FolderEditPageParent(p);
    QTreeWidgetItem *item = nullptr;
    // A child is attached only if its parent already has a node, so the order must name parents
    // first. If the parent page is not shown, the child moves up to the top level and stays
    // reachable.
    if (parent != fepPageCount && fNodes[static_cast<std::size_t>(parent)])
      item = new QTreeWidgetItem(fNodes[static_cast<std::size_t>(parent)]);
    else
      item = new QTreeWidgetItem(tvOptions);
    item->setText(0, Q(fPageTitles[static_cast<std::size_t>(p)]));
    // The page number is kept with the node, because the position in the tree changes with the
    // pages shown. The tree's signal reads it back to find the page.
    item->setData(0, Qt::UserRole, static_cast<int>(p));
    fNodes[static_cast<std::size_t>(p)] = item;
  }
  tvOptions->expandAll();
}

// A page without a node is ignored, so asking for a hidden page leaves the present one up. The
// node list is indexed here, so FillTree must have run before the first call. The page itself
// changes through the tree's signal.
void TFolderEditor::ShowPage(TFolderEditPage P) {
  if (P < 0 || P >= fepPageCount || !fNodes[static_cast<std::size_t>(P)]) return;
  tvOptions->setCurrentItem(fNodes[static_cast<std::size_t>(P)]);
}

void TFolderEditor::SetPageShown(TFolderEditPage P, bool Shown) {
  // Only a page that Build has made can be shown, since none is built later. Hiding keeps the
  // widget and its fields, so its values are still gathered on OK.
  if (P < 0 || P >= fepPageCount || (Shown && !fPages[static_cast<std::size_t>(P)])) return;
  if (fShown[static_cast<std::size_t>(P)] == Shown) return;
  fShown.set(static_cast<std::size_t>(P), Shown);
  // Before the tree is built it takes the pages as they are; afterwards it is built again.
  if (fNodes.empty()) return;
  // Clearing the tree can emit a change of the current node, and its handler may alter fCurrent.
  // The copy keeps the page the user was on; if that is the page now hidden, General is shown
  // instead.
  const TFolderEditPage current = fCurrent;
  tvOptions->clear();
  FillTree();
  ShowPage(fShown[static_cast<std::size_t>(current)] ? current : fepGeneral);
}

std::u16string TFolderEditor::PageTitle(TFolderEditPage P) const {
  return P >= 0 && P < fepPageCount ? fPageTitles[static_cast<std::size_t>(P)] : std::u16string();
}

void TFolderEditor::SetPageTitle(TFolderEditPage P, const std::u16string &Title) {
  if (P < 0 || P >= fepPageCount) return;
  fPageTitles[static_cast<std::size_t>(P)] = Title;
  // The stored title is what FillTree uses when the tree is built again; a node that already
  // exists is changed along with it.
  if (!fNodes.empty() && fNodes[static_cast<std::size_t>(P)]) fNodes[static_cast<std::size_t>(P)]->setText(0, Q(Title));
}

void TFolderEditor::PageChanged(TFolderEditPage P) {
  QWidget *page = P >= 0 && P < fepPageCount ? fPages[static_cast<std::size_t>(P)] : nullptr;
  // A page that was not built changes nothing, and that is settled before the template text is
  // moved or fCurrent is set.
  if (!page) return;
  // The template editor gives its text back to the template it showed.
  if (const int was = TemplateIndex(fTemplateShown); was >= 0)
    fValues.Templates[was] = Ed_template->GetTextW();
  fCurrent = P;
  Book->setCurrentWidget(page);
  if (const int now = TemplateIndex(P); now >= 0) {
    // Adding the editor to this layout also takes it out of the page it was in before. Going from
    // Reply to Forward thus saves the text under index 1, moves the editor, and loads the text of
    // index 2.
    page->layout()->addWidget(Ed_template);
    Ed_template->SetTextW(fValues.Templates[now]);
    Ed_template->show();
    fTemplateShown = P;
  } else {
    Ed_template->hide();
    // fepPageCount means that no template is on show. Without it the next change of page would
    // save the hidden editor's text once more, over a template that may have changed since.
    fTemplateShown = fepPageCount;
  }
  // Folders gathered from others choose theirs; the others list who watches them.
  const bool gathered = fFolder ? (fFolder->ClassMetaInfo() & 1u) != 0 : fNew.Filtered;
  btnWatchBy->setVisible(!gathered && fFolder);
  btnSelFolders->setVisible(gathered);
  UpdateEnabling();
}

// Every box that switches other fields leads here, and the whole state is worked out anew from the
// fields, so the order of the calls does not matter. It may run before or after any page is
// filled.
void TFolderEditor::UpdateEnabling() {
  if (eMaxMsgs) eMaxMsgs->setEnabled(cbKeepMsgs->isChecked());
  if (eMaxDays) eMaxDays->setEnabled(cbKeepDays->isChecked());
  if (bPrintSettings) bPrintSettings->setEnabled(cbUsePrnCtl->isChecked());
  if (gbDownloadPreferences) gbDownloadPreferences->setEnabled(cobDownloadMode->currentIndex() != 0);
  if (cbFastSearch)
    for (QCheckBox *c : cbFastTypes) c->setEnabled(cbFastSearch->isChecked());
  if (cbRCR) {
    cbRCRPrompt->setEnabled(cbRCR->isChecked());
    for (QAbstractButton *b : rgRCRaction->buttons()) b->setEnabled(cbRCR->isChecked());
    // The template editor is shared, so it may be greyed out only while it shows the confirmation
    // text. On any other page it has to be switched on again, or it would stay locked after a
    // visit to Confirmation.
    if (fTemplateShown == fepConfirmation) Ed_template->setEnabled(cbRCR->isChecked());
    else Ed_template->setEnabled(true);
  }
  if (cbSound) {
    gbSound->setVisible(cbSound->currentIndex() == 1);
    eInterval->setEnabled(cbOwnTime->isChecked());
  }
  if (cbFolderDel) {
    const bool own = cbFolderDel->isChecked();
    gbNormalDel->setVisible(own);
    gbAltDel->setVisible(own);
    cbCompressEmpty->setVisible(own);
    // Id 2 is "Move to the specified folder", the only mode that needs a folder name.
    // CheckDeletionFields relies on this: it skips a field that is disabled.
    const bool del = rgDel->checkedId() == 2, alt = rgAltDel->checkedId() == 2;
    eDelFolder->setEnabled(del);
    bDelFolder->setEnabled(del);
    eAltDelFolder->setEnabled(alt);
    bAltDelFolder->setEnabled(alt);
  }
}

bool TFolderEditor::event(QEvent *E) {
  // Ctrl+Tab and Ctrl+Shift+Tab step through the page tree and wrap around.
  if (E->type() == QEvent::KeyPress || E->type() == QEvent::ShortcutOverride) {
    auto *k = static_cast<QKeyEvent *>(E);
    const bool ctrl = k->modifiers() & Qt::ControlModifier;
    if (ctrl && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)) {
      // Accepting the ShortcutOverride claims the key for the dialog, and Qt then sends it as a
      // KeyPress. The page moves on the KeyPress alone; otherwise one stroke would step two pages.
      // Shift+Tab may come as Backtab or as Tab with Shift, and both count as backwards.
      if (E->type() == QEvent::KeyPress) {
        const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
        ShowPage(NextFolderEditPage(fShown, fCurrent, !back));
      }
      E->accept();
      return true;
    }
  }
  return TBasicForm::event(E);
}

bool TFolderEditor::ChooseParent(TMailFolder *P) {
  TMailFolder *self = fFolder;
  // The answer is 0 for a valid parent, else the number of the text that tells why not. The folder
  // itself is passed along, null for a new one. fParent changes only after the check, and nothing
  // is moved before OK.
  if (std::int32_t problem = ValidateParent(self, P)) {
    ErrorBox(GetLngString(problem));
    return false;
  }
  fParent = P;
  lParent->setText(Q(ParentText(P, P ? P->User : fUser)));
  return true;
}

void TFolderEditor::BrowseParent() {
  // An Exchange folder stays among its account's folders.
  const fsel::TFolderSelectOptions options =
      fHandler == fehEws ? fsel::fsoForceSelect | fsel::fsoNoNew | fsel::fsoNoCommon | fsel::fsoNoVirtual |
                               fsel::fsoSelectUsers | fsel::fsoNoPasswordUsers | fsel::fsoDefaultUserOnly
                         : fsel::fsoForceSelect | fsel::fsoNoNew | fsel::fsoNoIMAP | fsel::fsoSelectUsers |
                               fsel::fsoNoPasswordUsers | fsel::fsoDefaultUserOnly;
  // ChooseParent has already told the user why a folder was refused, so the selector opens again,
  // still starting at the old parent. The loop ends with a valid choice or with Cancel, which
  // leaves the parent as it was.
  for (;;) {
    TMailFolder *chosen = SelectFolderEx(fUser, this, fParent, options, nullptr, GetLngString(3233));
    if (!chosen) return;
    if (ChooseParent(chosen)) return;
  }
}

void TFolderEditor::BrowseDeletionFolder(QLineEdit *Field) {
  TMailFolder *start = fUser ? fUser->FindFolder(TrimW(W(Field->text()))) : nullptr;
  // If the field is empty or names no folder, the selector starts at the account's Trash. The
  // choice is written as the searchable name, the form in which the field is looked up again when
  // it is browsed the next time.
  if (!start && fUser) start = fUser->Trash;
  if (TMailFolder *chosen = SelectFolder(fUser, this, start, u"")) Field->setText(Q(chosen->GetSearchableName()));
}

void TFolderEditor::EditViewMode() {
  const int i = cobColumnsType->currentIndex();
  if (i < 0 || i >= static_cast<int>(fColumnEntries.size())) return;
  // A reference is taken, since the new caption has to be kept in the entry as well as in the box.
  TColumnEntry &e = fColumnEntries[static_cast<std::size_t>(i)];
  TConfigDB *db = GetConfigDB();
  TViewMode *vm = db ? db->GetViewModeById(e.ViewModeID) : nullptr;
  if (!vm) return;
  // The scope sign is needed: the plain name would mean this method. The view mode is changed by
  // its own dialog, so Cancel in the folder's dialog does not undo it. The entry keeps its
  // identifier, and just the text follows a new name.
  if (TViewMode *edited = ::EditViewMode(this, vm, false)) {
    e.Text = GetLngString(6585) + u" " + edited->Name();
    cobColumnsType->setItemText(i, Q(e.Text));
  }
}

void TFolderEditor::DistributeColumns() {
  if (!fFolder) return;
  std::vector<TMailFolder *> checked;
  const fsel::TFolderSelectOptions options = fsel::fsoForceSelect | fsel::fsoShowViewMode | fsel::fsoNoHistory;
  bool accepted = false;
  bool clip = false, subs = false;
  ExecFolderSelector(fUser, this, fFolder, nullptr, clip, subs, options, &checked, GetLngString(2193), &accepted);
  if (!accepted) return;
  std::vector<TObject *> targets;
  // The source folder may be checked in the selector, but copying its columns to itself makes no
  // sense and it is dropped. If nothing else is left, nothing is done. The copying happens at once
  // and is handed the folder, not the choice in the box, so a choice not yet confirmed with OK is
  // not passed on.
  for (TMailFolder *F : checked)
    if (F && F != fFolder) targets.push_back(F);
  if (!targets.empty()) ::DistributeColumns(fFolder, targets);
}

void TFolderEditor::EditPrintSettings() {
  // The first call makes a working copy from the folder's settings, or from the program's for a
  // new folder. If that first dialog is cancelled the copy is dropped again, because Apply takes
  // an existing copy as edited settings to be stored. After an accepted dialog the copy stays, and
  // a later Cancel keeps it.
  const bool fresh = !fPrnCtl;
  if (fresh) {
    fPrnCtl = std::make_unique<TMsgPrintControl>();
    fPrnCtl->AssignPrintValues(fFolder ? PrintControl(fFolder) : GlobalPrintControl());
  }
  viewer::TMsgPrintSetup dialog(this);
  dialog.SetPrnCtl(*fPrnCtl);
  if (dialog.exec() == QDialog::Accepted) {
    fPrnCtl->AssignPrintValues(dialog.PrnCtl());
  } else if (fresh) {
    fPrnCtl.reset();
  }
}

void TFolderEditor::SelectFolders() {
  std::vector<TMailFolder *> list = fSelFlds;
  fsel::TFolderSelectOptions options = fsel::fsoNoVirtual;
  // With nothing watched yet, the selector is told to insist on a selection.
  if (list.empty()) options |= fsel::fsoForceSelect;
  bool accepted = false, clip = false, subs = false;
  ExecFolderSelector(fUser, this, fFolder ? fFolder->Owner : fParent, nullptr, clip, subs, options, &list,
                     GetLngString(2299), &accepted);
  if (!accepted) return;
  fSelFlds.clear();
  // The folder itself is left out, as it cannot gather from itself.
  for (TMailFolder *F : list)
    if (F && F != fFolder) fSelFlds.push_back(F);
  // The flag tells Apply that the list was confirmed here; without it the stored list is not
  // written again.
  fSelFldsChosen = true;
}

void TFolderEditor::WatchBy() {
  if (!fFolder) return;
  std::vector<TMailFolder *> watching;
  // The present watchers are remembered, and the selector works on a second copy. The difference
  // between the two tells later what the user changed.
  for (TVirtualMailFolder *V : VirtualFolderListSnapshot())
    if (V && V->Handles(fFolder)) watching.push_back(V);
  std::vector<TMailFolder *> list = watching;
  bool accepted = false, clip = false, subs = false;
  ExecFolderSelector(fUser, this, nullptr, nullptr, clip, subs, fsel::fsoVirtualOnly | fsel::fsoNoHistory, &list,
                     GetLngString(2316), &accepted);
  if (!accepted) return;
  for (TVirtualMailFolder *V : VirtualFolderListSnapshot()) {
    if (!V) continue;
    const bool was = std::find(watching.begin(), watching.end(), V) != watching.end();
    const bool now = std::find(list.begin(), list.end(), V) != list.end();
    // Only folders whose state changed are touched. If A and B watched this folder and the user
    // leaves B and adds C, then A loses it, C gains it and B is not written or synchronised. This
    // takes effect at once, before and regardless of OK.
    if (was == now) continue;
    std::vector<TMailFolder *> handled;
    V->GetHandledFolders(handled);
    if (now)
      handled.push_back(fFolder);
    else
      handled.erase(std::remove(handled.begin(), handled.end(), fFolder), handled.end());
    bool resync = false;
    // The call reports through resync whether the changed list calls for a new synchronisation.
    // The account is stored first and the request follows.
    V->SetHandledFolders(handled, resync);
    if (V->User) V->User->StoreFolders();
    if (resync) V->RequestSync();
  }
}

TFolderEditValues TFolderEditor::GatherValues() {
  // The copy of the stored values is the base, so a page that was not built keeps what the folder
  // has. Apply can then compare the whole record and sees no change from such a page.
  TFolderEditValues v = fValues;
  // The text on show is still in the editor, as PageChanged saves it only when the page is left.
  // The other templates are in fValues by now.
  if (const int shown = TemplateIndex(fTemplateShown); shown >= 0) v.Templates[shown] = Ed_template->GetTextW();
  v.OKTicker = cbOKTicker->isChecked();
  v.UsePrnCtl = cbUsePrnCtl->isChecked();
  // Position 0 is "None" and is stored as an empty name.
  v.Charset = cobDefCharset->currentIndex() > 0 ? cobDefCharset->currentData().toString().toStdString()
                                                : std::string();
  if (eHomeDir) v.Dir = eHomeDir->text() == Q(GetLngString(220)) ? std::u16string() : W(eHomeDir->text());
  if (cbKeepMsgs) {
    v.KeepMsgs = cbKeepMsgs->isChecked();
    v.MaxMsgs = eMaxMsgs->value();
    v.KeepDays = cbKeepDays->isChecked();
    v.MaxDays = eMaxDays->value();
    v.ExitPurge = cbPurge->isChecked();
    v.ExitCompress = cbExitCompress->isChecked();
  }
  if (eDelRate) v.DelRate = eDelRate->value();
  if (cbImapFlushCached) v.FlushCachedOnExit = cbImapFlushCached->isChecked();
  if (cobDownloadMode) {
    v.DownloadMode = cobDownloadMode->currentIndex();
    v.DownloadUnseen = cobUnseen->currentIndex();
    v.DownloadSeen = cobSeen->currentIndex();
    v.DownloadOnTimer = cbDwnOnTimer->isChecked();
    v.DownloadOnManual = cbDwnOnManual->isChecked();
  }
  if (cbRCR) {
    v.ConfirmPersonal = cbRCR->isChecked();
    v.ConfirmAsk = cbRCRPrompt->isChecked();
    // checkedId() is -1 when no button is checked; that counts as the first choice.
    v.ConfirmAction = std::max(0, rgRCRaction->checkedId());
  }
  if (cbShowQReply) v.ShowQReply = cbShowQReply->currentIndex();
  if (cbSound) {
    v.SoundChoice = cbSound->currentIndex();
    v.OwnSoundTime = cbOwnTime->isChecked();
    v.SoundFile = TrimW(W(eSound->text()));
    v.SoundTime = W(eInterval->text());
  }
  if (eIdentity[0])
    for (int k = 0; k < 5; ++k) v.Identity[k] = TrimW(W(eIdentity[k]->currentText()));
  if (cbFolderDel) {
    v.OwnDeletion = cbFolderDel->isChecked();
    v.DelMode = std::max(0, rgDel->checkedId());
    v.AltDelMode = std::max(0, rgAltDel->checkedId());
    v.DelFolder = TrimW(W(eDelFolder->text()));
    v.AltDelFolder = TrimW(W(eAltDelFolder->text()));
    v.CompressEmptied = cbCompressEmpty->isChecked();
    v.AltPurge = cbAltPurge->isChecked();
  }
  if (eMemo) v.Memo = W(eMemo->toPlainText());
  return v;
}

bool TFolderEditor::CheckDeletionFields() {
  // A page the folder's kind hides keeps what the folder has: it is not checked.
  if (!cbFolderDel || !cbFolderDel->isChecked() || !fShown[fepDeletion]) return true;
  for (QLineEdit *field : {eDelFolder, eAltDelFolder}) {
    // A disabled field belongs to a mode that moves nothing to a named folder, so its leftover
    // text may be anything.
    if (!field->isEnabled()) continue;
    const std::u16string name = TrimW(W(field->text()));
    if (const std::int32_t problem = CheckDeletionFolder(fUser, name)) {
      // Text 1832 has a place for the folder's name, the other texts are shown as they are. The
      // page is opened before the field gets the focus, so the user lands on the name to correct.
      WarningBox(problem == 1832 ? FormatW(GetLngString(1832), {name}) : GetLngString(problem));
      ShowPage(fepDeletion);
      field->setFocus();
      return false;
    }
  }
  return true;
}

void TFolderEditor::accept() {
  // A false answer means that the user has been told or has cancelled, and the dialog stays open.
  // In one case, a refused IMAP folder, Apply has closed it with reject() itself, so nothing more
  // may be done here.
  if (!Apply()) return;
  TBasicForm::accept();
}

// The order is: checks first, then what the server does, then the fields are read, and last the
// folder is created or changed. A new folder returns early, while an existing one goes on through
// move, name, filter, values, columns and print settings. The account is stored once near the end.
bool TFolderEditor::Apply() {
  // Both forms are kept. The text as typed goes to the name check, so that it can judge stray
  // spaces, while the trimmed one is compared and stored.
  const std::u16string typed = edName->text().toStdU16String();
  const std::u16string name = TrimW(typed);
  // The EWS page shows a folder's display name, which its server renames.
  const bool renamed =
      !edName->isReadOnly() &&
      (!fFolder || name != (fPageHandler ? fFolder->DisplayName() : fFolder->GetSearchableName()));
  TMailFolder *oldParent = fFolder ? fFolder->Owner : fNew.Parent;
  // Only an existing folder can be moved; for a new one the chosen parent is simply where it is
  // made.
  const bool moved = fFolder && fParent != oldParent;
  const auto toGeneral = [this](QWidget *Focus) {
    ShowPage(fepGeneral);
    if (Focus && Focus->isEnabled()) Focus->setFocus();
  };
  // The name, then the parent, then what the folder's kind asks.
  if (renamed || moved) {
    if (const std::int32_t problem = ValidateName(fParent, fFolder, typed)) {
      // For this problem the field is reset to a usable name, a fresh suggestion or the one from
      // the request. The message below still shows what was typed, because that is a copy taken
      // before.
      if (problem == 1833) edName->setText(Q(fFolder ? fFolder->GetNewFolderNameW() : fNew.Name));
      if (problem == 1833)
        ErrorBox(FolderNameProblemText(problem, typed));
      else
        WarningBox(FolderNameProblemText(problem, typed));
      toGeneral(edName);
      return false;
    }
  }
  if (moved) {
    if (const std::int32_t problem = ValidateParent(fFolder, fParent)) {
      ErrorBox(GetLngString(problem));
      toGeneral(bBrowseParent);
      return false;
    }
  }
  // The server holds an IMAP folder's name: its own manager renames it there.
  if (fFolder && fFolder->IsIMAP() && (renamed || moved)) {
    ErrorBox(GetLngString(6683));
    return false;
  }
  // An Exchange folder is made, renamed or moved on the server first; a refusal keeps the dialog open.
  if (fPageHandler && !fPageHandler->ValidateRest()) return false;
  // This is asked after ValidateRest, which does the server's part. When it is true, the local
  // steps for creating, moving and renaming below are skipped, as they would repeat what the
  // server did.
  const bool onServer = fPageHandler && fPageHandler->DoneOnServer();
  // A folder gathered from others needs folders to watch.
  if (fFolder && (fFolder->ClassMetaInfo() & 1u) && fHandler == fehVirtual && fSelFlds.empty()) {
    // The user gets one chance to choose. If the list is still empty afterwards, the dialog stays
    // open and nothing is stored.
    SelectFolders();
    if (fSelFlds.empty()) return false;
  }
  if (!CheckDeletionFields()) return false;

  const TFolderEditValues values = GatherValues();
  // A directory that holds a message base already is another folder's, unless the user says otherwise.
  if (!fFolder && !values.Dir.empty() && IsExistingFile(AppendPathW(values.Dir, GetMessagesFileName())) &&
      !AskOkCancel(GetLngString(311))) {
    ShowPage(eHomeDir ? fepAdditional : fepGeneral);
    return false;
  }
  // Only an edited list replaces the stored condition, and a list left
  // empty keeps it: then only whether it is used changes.
  auto *filter = dynamic_cast<TFilterMailFolder *>(fFolder);
  // Traced for a folder that has a filter: an untouched list gives an empty string, and a list the
  // user emptied equals fEmptyConditions and is cleared. Both then take the stored condition, so
  // the comparison below sees a change only if the use flag differs. An edited list with
  // conditions is kept as it is.
  std::u16string condition = Conditions && Conditions->Changed() ? Conditions->Text() : std::u16string();
  if (condition == fEmptyConditions) condition.clear();
  if (filter && condition.empty()) condition = filter->Filter();
  const bool use = cbUseFilter && cbUseFilter->isChecked();

  if (!fFolder && onServer) {
    // The new folder entered the tree from the server's record: the dialog
    // answers it, found by its name under the parent, so that the window shows it.
    TMailFolder *under = fParent ? fParent : fUser ? fUser->Folders : nullptr;
    for (int i = 0; under && !fCreated && i < under->Count(); ++i) {
      TMailFolder *S = under->GetSubfolder(i);
      // Either name may match, since the server's record can differ in its display form. The loop
      // stops at the first match. If none is found fCreated stays null, and the caller gets null
      // although the dialog was accepted.
      if (S && (CompareTextW(S->GetSearchableName(), name) == 0 || CompareTextW(S->DisplayName(), name) == 0))
        fCreated = S;
    }
    fChanged = true;
    return true;
  }
  if (!fFolder) {
    // Without a creating function the result is null, which is handled like a refusal.
    fCreated = fNew.Create ? fNew.Create(fParent, name) : nullptr;
    if (!fCreated) {
      // The server's task reports its own answer; a local account refused
      // a character its storage cannot hold.
      if (fNew.Account && fNew.Account->ProtocolType() == uptIMAP) {
        reject();
        return false;
      }
      WarningBox(GetLngString(2216));
      return false;
    }
    // A new filter folder is given its condition only if there is one or if the filter is to be
    // used; otherwise it keeps what it was made with.
    if (auto *made = dynamic_cast<TFilterMailFolder *>(fCreated); made && (use || !condition.empty())) {
      made->SetFilter(condition, use);
      fFilterChanged = true;
    }
    TFolderEditValues made = values;
    // The order of the test matters: for an IMAP folder no directory is made on the disk, and the
    // wish is dropped in silence. For others the directory is created here, and if that fails the
    // user is told and the folder goes on without one.
    if (!made.Dir.empty() && (fCreated->IsIMAP() || !ForceDirectoriesLogged(made.Dir))) {
      if (!fCreated->IsIMAP()) ErrorBox(FormatW(GetLngString(6586), {made.Dir}));
      made.Dir.clear();
    }
    // Only a folder whose Additional page was built has values worth storing; the others keep what
    // they were created with.
    if (eHomeDir) StoreFolderEditValues(fCreated, made, RestrictedLogin());
    if (fCreated->User) fCreated->User->StoreFolders();
    fChanged = true;
    return true;
  }

  // A move under another parent takes the folder's files and sub-folders along.
  if (moved && !onServer) {
    TUser *target = fParent && fParent->User ? fParent->User : fUser;
    // The mover is given null for the top level of the account, so the account's root folder is
    // translated into that.
    TMailFolder *dest = fParent && target && fParent == target->Folders ? nullptr : fParent;
    auto &mover = FolderTreeMover();
    TMailFolder *now = mover ? mover(fFolder, target, dest, -1) : nullptr;
    // No mover installed or a refused move keeps the dialog open with nothing changed yet.
    if (!now) return false;
    // The move may answer with another object than the one passed in, so the folder, its account
    // and the filter pointer are all taken anew. Anything derived from the old pointer must not be
    // used below this line.
    fFolder = now;
    fUser = now->User;
    filter = dynamic_cast<TFilterMailFolder *>(fFolder);
    fChanged = true;
  }
  // The stored condition and flag are compared, so OK without an edit does not cause a search.
  if (filter) fFilterChanged = condition != filter->Filter() || use != filter->GetUseFilter();
  if (renamed && onServer) {
    fChanged = true;
  } else if (renamed) {
    try {
      // A folder without a message base of its own has no files to move.
      if (fFolder->NeedsBase())
        fFolder->SetName(name);
      else
        fFolder->SetPhysicalName(name);
    } catch (const Exception &E) {
      ErrorBox(FormatW(GetLngString(6684), {E.Message()}));
      // The dialog stays open with the name still in the field, so that the user can try another
      // one.
      return false;
    }
    fChanged = true;
  }
  if (fFilterChanged) filter->SetFilter(condition, use);
  if (auto *v = dynamic_cast<TVirtualMailFolder *>(fFolder)) {
    bool resync = fFilterChanged;
    if (filter && cbFastSearch) {
      std::uint32_t flags = 0;
      // With fast search off the flags stay 0, whatever types are still checked. With Unread and
      // Attachments checked they are 1 | 16 = 17.
      if (cbFastSearch->isChecked())
        for (int i = 0; i < 5; ++i)
          if (cbFastTypes[i]->isChecked()) flags |= 1u << i;
      if (flags != filter->PreSearchFlags()) {
        filter->SetPreSearchFlags(flags);
        // Other flags can select other messages, so the folder has to be synchronised. The three
        // options below do not alter the content and just mark the account for storing.
        resync = true;
      }
      if (cbAutoSync->isChecked() != filter->AutoSync()) {
        filter->SetAutoSync(cbAutoSync->isChecked());
        fChanged = true;
      }
      if (cbSaveState->isChecked() != filter->SaveState()) {
        filter->SetSaveState(cbSaveState->isChecked());
        fChanged = true;
      }
      if (cbUseCounters->isChecked() != filter->UseCounters()) {
        filter->SetUseCounters(cbUseCounters->isChecked());
        // Counting in the upper level changes the account's totals, which are worked out again
        // right after the switch.
        if (fFolder->User) fFolder->User->RecalcTotals();
        fChanged = true;
      }
    }
    // The list is written only if it was confirmed in the selector during this dialog.
    // SetHandledFolders tells in its second argument whether the folder needs a new
    // synchronisation.
    if (fSelFldsChosen) {
      std::vector<TMailFolder *> list = fSelFlds;
      bool will = false;
      v->SetHandledFolders(list, will);
      resync = resync || will;
    }
    if (resync) {
      // fFilterChanged also stands for "synchronise at the end", so a changed list or changed fast
      // types end in the same request as a changed condition.
      fFilterChanged = true;
      fChanged = true;
    }
  }

  // The values are read afresh, after the move and the rename, since the folder may be another
  // object now. Equal records mean that nothing is written and no message is sent.
  const TFolderEditValues before = ReadFolderEditValues(fFolder);
  if (!(values == before)) {
    // The main window is told only when the store step answers true. The message is posted with
    // the folder's address.
    if (StoreFolderEditValues(fFolder, values, RestrictedLogin()))
      MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_CHANGED, 0, reinterpret_cast<std::uintptr_t>(fFolder));
    fChanged = true;
  }
  // The box is disabled when there are no column settings to choose. Type and identifier are
  // compared before and after, because this is how a real change is recognised.
  if (cobColumnsType->isEnabled()) {
    const int i = cobColumnsType->currentIndex();
    const TColumnEntry *e = i >= 0 && i < static_cast<int>(fColumnEntries.size())
                                ? &fColumnEntries[static_cast<std::size_t>(i)]
                                : nullptr;
    const TFolderColumnsType type = ColumnsType(fFolder);
    const std::u16string id = ViewModeID(fFolder);
    StoreColumnEntry(fFolder, e, fViewModes);
    if (ColumnsType(fFolder) != type || ViewModeID(fFolder) != id) fChanged = true;
  }
  // Print settings: the folder's own from the copy edited, or the program's.
  const bool usePrn = cbUsePrnCtl->isChecked();
  // When own settings are switched on without being edited, the program's settings are copied, so
  // the folder starts with a full set. If they were on already, they are written only when an
  // edited copy exists. Switching them off just clears the flag.
  if (usePrn != before.UsePrnCtl) {
    SetUsePrnCtl(fFolder, usePrn);
    if (usePrn) SetPrintControl(fFolder, fPrnCtl ? *fPrnCtl : GlobalPrintControl());
    fChanged = true;
  } else if (usePrn && fPrnCtl) {
    SetPrintControl(fFolder, *fPrnCtl);
    fChanged = true;
  }
  if (fPageHandler) {
    // The page handler is given the folder as it is now, after a move may have replaced it.
    fPageHandler->CollectData(fFolder);
    fChanged = true;
  }
  // One store covers all changes above. The request to synchronise comes after it, so the search
  // runs on settings that are already kept.
  if (fChanged && fFolder->User) fFolder->User->StoreFolders();
  if (fFilterChanged) fFolder->RequestSync();
  return true;
}

// The static lives inside the function, so it is ready whenever the first caller needs it, even if
// that caller runs during program start. The default is an empty function, which Build tests for.
std::function<std::unique_ptr<TFolderEditPageHandler>(TFolderEditor &Dialog)> &EwsFolderEditPageHook() {
  static std::function<std::unique_ptr<TFolderEditPageHandler>(TFolderEditor &)> hook;
  return hook;
}

std::function<bool(TFolderEditor &Dialog)> &FolderEditorAnswerHook() {
  static std::function<bool(TFolderEditor &)> hook;
  return hook;
}

bool RunFolderEditor(TMailFolder *F, QWidget *Owner) {
  if (!F) return false;
  TFolderEditor dialog(F, Owner);
  // As with the new-folder dialog below, this has to be called by hand once the object is
  // complete; the constructor does not do it.
  dialog.AfterConstruction();
  TMiscOptions *options = MiscOptions();
  if (options) {
    // The position in the tree's depth-first order, 1-based.
    const std::vector<TFolderEditPage> order = FolderEditPageOrder(dialog.ShownPages());
    // The number counts only the pages shown for this folder. If these are General, Additional and
    // Sound, 3 opens Sound. A number outside the range, perhaps kept from a folder with more
    // pages, leaves General open.
    const int page = options->PrevFolderEditTab();
    if (page >= 1 && page <= static_cast<int>(order.size())) dialog.ShowPage(order[static_cast<std::size_t>(page - 1)]);
  }
  const bool accepted = ExecEditor(dialog);
  if (options) {
    // The order is worked out again, as a page handler or a hook may have changed the pages shown.
    // The page is remembered after Cancel too, and 1 is stored if it is no longer in the order.
    const std::vector<TFolderEditPage> order = FolderEditPageOrder(dialog.ShownPages());
    const auto it = std::find(order.begin(), order.end(), dialog.CurrentPage());
    options->SetPrevFolderEditTab(it == order.end() ? 1 : static_cast<int>(it - order.begin()) + 1);
  }
  // OK without any change answers false, just like Cancel, so the caller has nothing to refresh.
  return accepted && (dialog.Changed() || dialog.FilterChanged());
}

TMailFolder *RunNewFolderEditor(TNewFolderRequest New, QWidget *Owner) {
  // Account and parent are tested before the request is moved into the dialog, since New must not
  // be read after that.
  if (!New.Account || !New.Parent) return nullptr;
  TFolderEditor dialog(std::move(New), Owner);
  dialog.AfterConstruction();
  return ExecEditor(dialog) ? dialog.Created() : nullptr;
}
