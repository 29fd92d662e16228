/*
 * Runs a window with a text notepad and a scheduler page. Its commands are properties of a
 * collection the window holds for itself: a change lands in PropertyValueChanged, which carries
 * the command out and then refreshes the status bar and the enabled states. fPads keeps the pads,
 * and fActiveTab tells whose text is in the single editor; TextTabsChange saves the old text
 * through CheckModify before it loads another. Values set by the window itself are bracketed by
 * fCanChangeProp so that they do not run as commands. CurrentPad finds the window, and SavedPlant
 * remembers the one before it.
 */
#include "organizer/ui/smart_pellam.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/editor_sections.h"
#include "config/workplace_settings.h"
#include "config/ui/window_sizes_qt.h"
#include "config/window_sizes.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/links.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/shell_exec.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "model/model_services.h"
#include "msgformat/charset_table.h"
#include "platform/utf.h"
#include "msgformat/mail_services.h"
#include "organizer/file_times.h"
#include "organizer/events_file.h"
#include "organizer/notes_pad_text.h"
#include "organizer/qr_payloads.h"
#include "organizer/scheduler.h"
#include "organizer/task_watcher.h"
#include "organizer/ui/event_reminder_window.h"
#include "organizer/ui/qr_display_form.h"
#include "organizer/ui/task_planner_page.h"
#include "search/ui/search_frame.h"
#include "texteditor/editor_options.h"
#include "texteditor/mail_lines.h"
#include "texteditor/spell/manual_speller.h"
#include "texteditor/spell/spell_centre.h"
#include "texteditor/text_filer.h"
#include "texteditor/ui/dizezad_widget.h"
#include "texteditor/ui/search_dialogs.h"
#include "texteditor/ui/spell_dialogs.h"
#include "texteditor/ui/text_filer_dialogs.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"
#include "viewer/print/msg_printer.h"
#include "uidef/model/property_manager.h"
#include "uidef/ui/gui_controller.h"
#include "widgets/ui/gui_utils_qt.h"
#include "widgets/ui/vista_status_bar.h"

namespace {

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }
QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }
std::u16string U(const QString &S) { return S.toStdU16String(); }

// The status bar's elements.
constexpr std::uint32_t kModifiedElement = 1, kCaretElement = 2, kLanguageElement = 4, kCharsetElement = 10;

// The row of a charset in the program's charset list (the values of "XLats"), -1 for none.
int CharsetRow(const std::string &Charset) {
  if (Charset.empty()) return -1;
  // The table is set up before its rows are read.
  EnsureCharsetTable();
  const TCSetDBRecord *rows = BuiltinCharsets();
  // Rows without a name are skipped and case is ignored, so "UTF-8" and "utf-8" give the same row.
  // The first match wins, and its number is what the "XLats" property carries.
  for (int i = 0; i < kBuiltinCharsetCount; ++i)
    if (rows[i].ID && UpperCaseAsciiA(rows[i].ID) == UpperCaseAsciiA(Charset)) return i;
  return -1;
}

// A list of the window's commands, captions with their values, made anew by
// Fill each time a menu shows it; Reset is false for an empty list.
class TEntryListProvider : public IDynamicItemProvider {
public:
  using TEntries = std::vector<std::pair<std::u16string, std::intptr_t>>;
  explicit TEntryListProvider(std::function<TEntries()> Fill) : fFill(std::move(Fill)) {}
  // Takes a snapshot that GetCount, GetGuiTag and GetValue then read, so the captions and values
  // of one menu belong together even if the source changes meanwhile. An index past the snapshot
  // throws from at.
  bool Reset(std::uint32_t) override {
    fEntries = fFill();
    return !fEntries.empty();
  }
  int GetCount(std::uint32_t) override { return static_cast<int>(fEntries.size()); }
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t, int Index) override {
    auto tag = std::make_shared<TGuiTag>();
    tag->SetAsString(kCaptionIndex, fEntries.at(static_cast<std::size_t>(Index)).first);
    return tag;
  }
  std::uint16_t GetShortcut(std::uint32_t, int) override { return 0; }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
  std::intptr_t GetValue(std::uint32_t, int Index) override {
    return fEntries.at(static_cast<std::size_t>(Index)).second;
  }
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &Text) override { Text.clear(); }

private:
  std::function<TEntries()> fFill;
  TEntries fEntries;
};

// The charsets of the "Character Set" menu (the list "GetCharsets"), valued by their rows.
TEntryListProvider::TEntries CharsetEntries() {
  TEntryListProvider::TEntries entries;
  for (const auto &[caption, row] : CharsetMenuEntries()) entries.push_back({caption, row});
  return entries;
}

// The viewer profiles that can colour the pads: the generic profile (0),
// then the configuration's by name, valued by their stored identifiers.
TEntryListProvider::TEntries ViewerProfileEntries() {
  TEntryListProvider::TEntries entries{{GetLngString(2909), 0}};
  // Without a configuration the menu still offers the generic profile, whose value 0 is also what
  // SetCharsetSelection falls back to.
  if (TConfigDB *db = GetConfigDB())
    for (int i = 0; i < db->ViewProfileCount(); ++i)
      if (TMsgViewerProfile *p = db->GetViewProfile(i)) entries.push_back({p->NameW(), p->StoredID});
  return entries;
}

// The page tabs on the left: each caption turned to read upwards, bold on
// the selected tab, shortened with "..." to the tab's length.
class TPageTabBar : public QTabBar {
public:
  using QTabBar::QTabBar;

protected:
  // Measured in bold for every tab, so a tab keeps its size when it becomes the selected one.
  // Width and height are swapped for the upright tabs: a caption 80 pixels long gives a tab 104
  // high, and one 30 long gets the minimum of 60.
  QSize tabSizeHint(int Index) const override {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    return QSize(fm.height() + 12, std::max(fm.horizontalAdvance(tabText(Index)) + 24, 60));
  }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    for (int i = 0; i < count(); ++i) {
      QStyleOptionTab opt;
      initStyleOption(&opt, i);
      // The style draws the bare tab shape; the turned caption is painted by hand below.
      opt.text.clear();
      style()->drawControl(QStyle::CE_TabBarTabShape, &opt, &p, this);
      const QRect r = tabRect(i);
      QFont f = font();
      f.setBold(i == currentIndex());
      p.setFont(f);
      const QFontMetrics fm(f);
      // Keeps 8 pixels free at either end: a tab 104 high leaves 88 for the caption, and a longer
      // one is shortened by FitTabCaption, which measures with the font really used for this tab.
      const int space = r.height() - 16;
      const std::u16string caption = FitTabCaption(U(tabText(i)), space, [&fm](const std::u16string &S) {
        return fm.horizontalAdvance(Q(S));
      });
      p.save();
      // The origin moves to the tab's centre and the axes turn a quarter to the left, so the
      // rectangle is given lying down: for a tab 30 wide and 104 high it is 88 by 30 around the
      // origin. save and restore keep the turn from adding up over the tabs.
      p.translate(r.center());
      p.rotate(-90);
      p.drawText(QRect(-space / 2, -r.width() / 2, space, r.width()), Qt::AlignCenter, Q(caption));
      p.restore();
    }
  }
};

}  // namespace

// QTabWidget::setTabBar is protected, so a subclass is needed to put in the turned tab bar; it has
// to be done before the first tab is added.
class TSmartPellam::TBook : public QTabWidget {
public:
  explicit TBook(QWidget *Parent) : QTabWidget(Parent) {
    setTabBar(new TPageTabBar(this));
    setTabPosition(QTabWidget::West);
    setDocumentMode(true);
  }
};

namespace {

// The pointer clears itself when the window is destroyed, so FindSmartPad gives null then and not
// a dangling address.
QPointer<TSmartPellam> &CurrentPad() {
  static QPointer<TSmartPellam> P;
  return P;
}

// The events file's clean-up, once per run at the first window's opening.
void CleanupEventsOnce() {
  static bool done = false;
  TEventList *list = GlobalEventList();
  // Without an events list the flag stays unset, so a later window tries again. Once a list exists
  // the flag is set before the work, and a failed clean-up is not repeated in this run.
  if (done || !list) return;
  done = true;
  auto presenter = GetMessageBoxPresenter();
  if (presenter) presenter->SetBusyCursor(true);
  // A failure is logged and swallowed here, so that the window still opens and the busy cursor is
  // taken off again.
  try {
    CleanupEventsFile(*list, WorkplaceSettings().PurgeCompletedEvents, WorkplaceSettings().PurgeCompletedEventsAfter,
                      LocalNowFT(), [](TTimeTemplate *E) {
                        // An event handed over by the clean-up may still have a reminder window
                        // and an entry in the task watcher; both are dropped here.
                        CloseEventReminders(E);
                        if (TTaskWatcher *w = GlobalTaskWatcher()) w->Delete(E, false);
                      });
  } catch (const std::exception &E) {
    WriteExLog(u"SmartPad", u"CleanupEvents", &E);
  }
  if (presenter) presenter->SetBusyCursor(false);
}

// The events file's settings record value set when a notes pad window hides.
constexpr int kPadHiddenValue = 199;

}  // namespace

// The order of the steps matters. The clock is set before the planner that uses it, old events are
// cleaned before the planner fills its tree, and the editor, the property collection and the
// layout stand before FillTabs loads the first pad. CurrentPad changes last, when the window is
// complete.
TSmartPellam::TSmartPellam(QWidget *Owner, const std::u16string &MailDir)
    : TBasicForm(Owner), fPads(std::make_unique<TNotesPadStore>(MailDir)) {
  setObjectName(QStringLiteral("SmartPellam"));
  setWindowTitle(QStringLiteral("SmartPellam :-)"));
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  LocalNow = [] { return LocalNowFT(); };
  fPads->ShowError = [this](const std::u16string &Text) { ErrorBox(Text); };

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  fDocks = new QMainWindow(this);
  // A QMainWindow is a window of its own by default; as a plain widget it sits inside this form,
  // and the tool bars dock around the book.
  fDocks->setWindowFlags(Qt::Widget);
  fDocks->setObjectName(QStringLiteral("TopDock"));
  Book = new TBook(fDocks);
  Book->setObjectName(QStringLiteral("Book"));
  auto *central = new QWidget(Book);
  central->setObjectName(QStringLiteral("tsNotepad"));
  auto *col = new QVBoxLayout(central);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto *searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(4, 2, 4, 2);
  auto *searchLabel = new QLabel(QStringLiteral("Quick search:"), central);
  eSearch = new QLineEdit(central);
  eSearch->setObjectName(QStringLiteral("eSearch"));
  searchLabel->setBuddy(eSearch);
  dtDate = new QDateEdit(central);
  dtDate->setObjectName(QStringLiteral("dtDate"));
  dtDate->setCalendarPopup(true);
  searchRow->addWidget(dtDate);
  searchRow->addStretch(1);
  searchRow->addWidget(searchLabel);
  searchRow->addWidget(eSearch);
  col->addLayout(searchRow);
  eText = new TDizezAdWidget(central);
  eText->setObjectName(QStringLiteral("eText"));
  col->addWidget(eText, 1);
  TextTabs = new QTabBar(central);
  TextTabs->setObjectName(QStringLiteral("TextTabs"));
  TextTabs->setShape(QTabBar::RoundedSouth);
  TextTabs->setExpanding(false);
  TextTabs->setDrawBase(false);
  TextTabs->hide();
  col->addWidget(TextTabs);
  frmSearch = new TSearchFrame(central);
  frmSearch->hide();
  col->addWidget(frmSearch);
  Book->addTab(central, QStringLiteral("Notepad"));
  CleanupEventsOnce();
  Planner = new TTaskPlannerPage(Book);
  // Calls through the window's LocalNow instead of copying it, so a clock replaced later also
  // reaches the planner.
  Planner->LocalNow = [this] { return LocalNow(); };
  Planner->OnStateChange = [this] { UpdateCommandStates(); };
  Book->addTab(Planner, QStringLiteral("Scheduler"));
  fDocks->setCentralWidget(Book);
  outer->addWidget(fDocks, 1);
  StatusBar = new TMxVistaStatusBar(this);
  outer->addWidget(StatusBar);

  TDizezAdW &e = Editor();
  e.Driver().SetLines(std::make_unique<TWEmailTextStrings>());
  SetupEditorOptions(e);
  e.SetOption(meoTraceQuotes, true);
  // The searcher works on this editor, and the handler below calls it through the member; the
  // destructor therefore empties the handler before it frees the searcher.
  fSearcher = std::make_unique<TWMESearcher>(eText, u"ReplaceText", u"SearchText", nullptr, nullptr, &e);
  e.OnStartSearch = [this](bool Replace, const std::u16string &Value) { fSearcher->MsgStartSearch(Replace, Value); };
  SetupEditorFiler(eText);
  frmSearch->Setup(e, eText);
  e.OnCaretMoved = [this](int, int, int) { UpdateStatus(); };
  e.OnChange = [this] {
    UpdateStatus();
    UpdateCommandStates();
  };
  e.OnSelectionChange = [this] { UpdateCommandStates(); };
  SetupStatusBar();

  SearchTimer = new QTimer(this);
  SearchTimer->setSingleShot(true);
  SearchTimer->setInterval(kTypeAheadDelayMs);
  connect(SearchTimer, &QTimer::timeout, this, [this] { SearchText(0); });
  // Each keystroke restarts the single-shot timer, so the search runs once after typing has paused
  // for kTypeAheadDelayMs. SearchText stops the timer itself when a command gets there first.
  connect(eSearch, &QLineEdit::textChanged, this, [this] { SearchTimer->start(); });
  // A tab the user picks; a refused change puts the tab of the pad shown back.
  connect(TextTabs, &QTabBar::currentChanged, this, [this](int N) {
    // Skips the signal for the pad already shown, which would otherwise be saved and read again.
    if (N >= 0 && N != fActiveTab) TextTabsChange(N);
  });
  // Leaving a pad that cannot be saved is refused.
  connect(Book, &QTabWidget::currentChanged, this, [this](int N) {
    if (N == fBookPage) return;
    // The book has already turned to the scheduler when this signal arrives. SelectPage still sees
    // the old fBookPage, saves the pad and, if that fails, leaves it unchanged, so the book can be
    // turned back to it.
    if (N == Book->indexOf(Planner) && !SelectPage(true)) {
      const QSignalBlocker block(Book);
      Book->setCurrentIndex(fBookPage);
      return;
    }
    fBookPage = N;
  });
  connect(dtDate, &QDateEdit::dateChanged, this, [this](QDate D) {
    FocusDate(D.toString(QStringLiteral("yyyyMMdd")).toStdU16String());
  });

  if (TPropertyManager *M = PropertyManager()) {
    // The window works on its own copy of the collection, so its ticks and enabled states belong
    // to this window. Without a property manager fPropCol stays null, and the methods that need it
    // return early.
    fPropCol = M->DuplicatePropertyCollection(Id(u"SmartPad"));
    if (fPropCol) {
      fClient = std::make_shared<TWindowPropertyClient>([this](TProperty &P) { PropertyValueChanged(P); });
      fPropCol->RegisterPropertyClient(fClient);
      fCharsets = std::make_shared<TEntryListProvider>(CharsetEntries);
      fPropCol->RegisterDynamicItemProvider(Id(u"GetCharsets"), fCharsets);
      fProfiles = std::make_shared<TEntryListProvider>(ViewerProfileEntries);
      fPropCol->RegisterDynamicItemProvider(Id(u"ViewerProfile"), fProfiles);
    }
  }
  // The layout is built from this window's collection and attached to fDocks; the destructor
  // releases it before it gives the collection back.
  if (TGuiController *Gui = GuiController(); Gui && fPropCol) {
    Gui->ApplyLayoutCollection(*fDocks, {fPropCol.get()}, Id(u"SmartPad"), "Smart Pad");
    Planner->TaskPopup = Gui->Popup(*fDocks, "pnTaskPopup");
    fEditorPopup = Gui->Popup(*fDocks, "pnEditorPopup");
  }
  // The right button has put the caret on the word clicked; a misspelt word
  // gets its suggestions above the pad's own items.
  eText->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(eText, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &At) { EditorPopup()->popup(eText->mapToGlobal(At)); });
  e.OnLinkClick = [](const std::u16string &Link) { OpenPadLink(Link); };
  // The spell-checking centre with the configuration's speller options, made
  // by the first window that checks; then the languages of the plain-text editors.
  if (!SpellCentre()) {
    TConfigDB *db = GetConfigDB();
    InitSpellCentre(db ? db->SpellConfig() : nullptr);
  }
  e.SetSpellLanguages(EditorSettings().Languages);
  SetAutoSpell(EditorSettings().Autospell);
  UpdateStatus();
  // The menu ticks start from what SetupEditorOptions has left in the editor. Set quietly, they do
  // not run as commands that would write the same options again.
  SetPropertyQuietly(u"AutoWrap", e.GetOption(meoAutoWrap));
  SetPropertyQuietly(u"AutoFormat", e.GetOption(meoAutoFormat));
  SetPropertyQuietly(u"WrapJustify", e.GetOption(meoFormatJustify));

  Planner->FillTree();
  // LoadCfg supplies the options and the active pad used by the next lines. The options are
  // applied without writing, since they have just been read.
  fPads->LoadCfg();
  ApplySmartPadOptions(fPads->TaskBar, fPads->StayOnTop, false);
  FillTabs(fPads->Active);
  UpdateCommandStates();
  resize(640, 480);
  // Read after the default size is set, so a window without stored sizes keeps 640 by 480; a
  // failing read is logged and does not stop the window.
  try {
    TQtSizedWindow W(this);
    TFormSizesSaver::LoadFromRegistry(W, u"\\SmartPad", false);
  } catch (const std::exception &E) {
    WriteExLog(u"SmartPad", u"LoadSizes", &E);
  }

  // The windows form a chain: a second one, opened over a modal dialog, becomes current and hands
  // the place back to the first when it closes.
  SavedPlant = CurrentPad();
  CurrentPad() = this;
}

// Takes the connections down in the reverse sense of the constructor: the interface built on the
// collection goes first, then the client is detached so that no change calls into this object,
// then providers and client are unregistered and the collection is released.
TSmartPellam::~TSmartPellam() {
  if (CurrentPad() == this) CurrentPad() = SavedPlant;
  if (TGuiController *Gui = GuiController()) Gui->ReleaseInterface(*fDocks);
  if (fClient) fClient->Detach();
  if (fPropCol) {
    fPropCol->UnregisterDynamicItemProvider(Id(u"GetCharsets"), fCharsets);
    fPropCol->UnregisterPropertyClient(fClient);
    if (TPropertyManager *M = PropertyManager()) M->ReleasePropertyCollection(fPropCol);
  }
  Editor().OnStartSearch = nullptr;
  fSearcher.reset();
}

TDizezAdW &TSmartPellam::Editor() { return eText->Editor(); }

bool TSmartPellam::GetIconHandle(QIcon &Big, QIcon &Small) {
  QPixmap large, small;
  // Without the pictures the form's ordinary icon is used, and that call's answer is passed on.
  if (!LoadIconPair(u"AAA_ICON_012_SMARTPELLAM_PNG", large, small)) return TBasicForm::GetIconHandle(Big, Small);
  Big = QIcon(large);
  Small = QIcon(small);
  return true;
}

void TSmartPellam::SetupStatusBar() {
  auto add = [this](std::uint32_t No, TMxVistaStatusBarElementKind Kind, const std::u16string &Hint) {
    TMxVistaStatusBarElement &el = StatusBar->Add();
    el.ID = No;
    el.Hint = Hint;
    el.SetKind(Kind);
    return &el;
  };
  add(kModifiedElement, sbetLabel, u"Not modified");
  add(kCaretElement, sbetLabel, u"Caret position");
  add(kLanguageElement, sbetButton, u"Spell checker language(s)");
  add(kCharsetElement, sbetButton, u"Character Set");
  StatusBar->Core().OnElementClick = [this](TMxVistaStatusBarCore *, TMxVistaStatusBarElement &El) {
    // The two button elements have menus; a click on the other elements leaves menu null and does
    // nothing.
    QMenu *menu = nullptr;
    if (El.ID == kLanguageElement) {
      menu = LanguageMenu();
    } else if (El.ID == kCharsetElement) {
      TGuiController *Gui = GuiController();
      menu = Gui ? Gui->Popup(*fDocks, "pnCharSetPop") : nullptr;
    }
    if (!menu) return;
    QPoint at = StatusBar->mapToGlobal(QPoint(El.Left(), 0));
    // The menu opens upwards: its top lies its own height above the bar, so a menu 200 pixels high
    // starts 200 pixels higher and ends at the bar.
    at.ry() -= menu->sizeHint().height();
    menu->popup(at);
  };
  UpdateStatus();
}

std::u16string TSmartPellam::CaretElementText() const {
  TMETextCaret &c = eText->Editor().Caret();
  return CaretPositionText(c.LineIndex() + 1, c.CharPos() + 1);
}

std::u16string TSmartPellam::CharsetElementText() const {
  // Message 142 stands in when no pad is shown, and below also when the pad has no charset or one
  // that counts as no code page.
  if (fActiveTab < 0 || fActiveTab >= static_cast<int>(fPads->Pads.size())) return GetLngString(142);
  const TPellamPad &pad = *fPads->Pads[static_cast<std::size_t>(fActiveTab)].second;
  if (pad.FCharset.empty() || IsNoCodePageCharset(pad.FCharset)) return GetLngString(142);
  const int row = CharsetRow(pad.FCharset);
  const char *text = row >= 0 ? BuiltinCharsetDefaultText(row) : nullptr;
  // A charset that is not in the table, or has no display text there, appears under its own name.
  return text && *text ? Utf8ToUtf16(text) : std::u16string(pad.FCharset.begin(), pad.FCharset.end());
}

std::u16string TSmartPellam::LanguageElementText() const {
  std::vector<std::u16string> names;
  // Language numbers outside the centre's current list are left out of the text, which guards
  // LanguageCode against a stale index.
  if (TWMESpellCentre *centre = SpellCentre())
    for (int i : eText->Editor().SpellLngIDs())
      if (i >= 0 && i < centre->LanguageCount()) names.push_back(GetSpellLanguageName(centre->LanguageCode(i)));
  if (names.empty()) return GetLngString(2915);
  // Sorted so that the text does not depend on the order in which the languages were ticked; two
  // names are joined as "English+German".
  std::sort(names.begin(), names.end());
  std::u16string text;
  for (const std::u16string &n : names) text += (text.empty() ? u"" : u"+") + n;
  return text;
}

QMenu *TSmartPellam::LanguageMenu() {
  // The previous menu is deleted when the next one is asked for, not when it closes, so the menu
  // returned here is valid until the following call.
  delete fLanguagePopup;
  fLanguagePopup = new QMenu(this);
  fLanguagePopup->setObjectName(QStringLiteral("pnLanguagePop"));
  TWMESpellCentre *centre = SpellCentre();
  if (!centre) return fLanguagePopup;
  // Every language of the spell-checking centre by its name; a click adds
  // it to the pad's languages or takes it off.
  std::vector<std::pair<std::u16string, int>> known;
  for (int i = 0; i < centre->LanguageCount(); ++i) known.push_back({GetSpellLanguageName(centre->LanguageCode(i)), i});
  // Sorting by name moves each index along with its name; the index, not the place in the menu, is
  // what the editor stores.
  std::sort(known.begin(), known.end());
  const std::vector<int> chosen = Editor().SpellLngIDs();
  for (const auto &[name, index] : known) {
    QAction *a = fLanguagePopup->addAction(Q(name));
    a->setCheckable(true);
    a->setChecked(std::find(chosen.begin(), chosen.end(), index) != chosen.end());
    connect(a, &QAction::triggered, this, [this, index = index](bool On) {
      // Reads the languages at the time of the click. Erasing first and adding after means that a
      // language cannot stand in the list twice.
      std::vector<int> ids = Editor().SpellLngIDs();
      std::erase(ids, index);
      if (On) ids.push_back(index);
      Editor().SetSpellLngIDs(ids);
      // The setting is applied again from the stored wish, and the text is rechecked because words
      // judged in the old languages may now be right or wrong.
      SetAutoSpell(EditorSettings().Autospell);
      Editor().RecheckAll();
      UpdateStatus();
    });
  }
  return fLanguagePopup;
}

// Rebuilds all four elements from the editor and the active pad. It is called after each change of
// text, caret, pad or language, so nothing needs to remember what the bar last showed.
void TSmartPellam::UpdateStatus() {
  if (!StatusBar) return;
  const bool modified = eText->Editor().Modified();
  if (TMxVistaStatusBarElement *el = StatusBar->GetElementByID(kModifiedElement)) {
    el->SetCaption(modified ? u"Modified" : u"");
    el->Hint = modified ? u"Modified" : u"Not modified";
  }
  if (TMxVistaStatusBarElement *el = StatusBar->GetElementByID(kCaretElement)) el->SetCaption(CaretElementText());
  if (TMxVistaStatusBarElement *el = StatusBar->GetElementByID(kLanguageElement)) el->SetCaption(LanguageElementText());
  if (TMxVistaStatusBarElement *el = StatusBar->GetElementByID(kCharsetElement)) el->SetCaption(CharsetElementText());
}

void TSmartPellam::UpdateCommandStates() {
  if (!fPropCol) return;
  TDizezAdW &e = Editor();
  const bool selected = e.SelectionVisible();
  const std::u16string sel = selected ? e.SelText() : std::u16string();
  auto enable = [this](std::u16string_view Name, bool On) {
    // A property whose state already fits is left alone; this method runs on every change of the
    // text and the selection, and most states do not alter.
    if (TProperty *P = fPropCol->FindProperty(Id(Name)); P && P->IsEnabled() != On) P->Enable(On);
  };
  enable(u"Undo", e.CanUndo());
  enable(u"Redo", e.CanRedo());
  for (std::u16string_view n : {u"Copy", u"Cut", u"Delete1", u"CopyTo"}) enable(n, selected);
  // Tab 0 is the main pad, which ClosePad refuses to close.
  enable(u"ClosePad", fActiveTab > 0);
  // The QR commands depend on what the selection looks like; without a selection sel is empty.
  enable(u"ShowQRFreeText", qr::IsNonEmptyText(sel));
  enable(u"ShowQRURL", qr::IsURLText(sel));
  enable(u"ShowQREMAIL", qr::IsEmailText(sel));
  enable(u"ShowQRPhone", qr::IsPhoneText(sel));
  if (Planner) {
    const bool editable = Planner->CanEditCurrent();
    enable(u"NewTask", GlobalEventList() != nullptr);
    enable(u"EditTask", editable);
    enable(u"DeleteEvent", editable);
    enable(u"ScheduleActive", editable);
    enable(u"RunTask", Planner->CanRunCurrent());
    TTimeTemplate *cur = Planner->CurrentEvent();
    // Shows whether the current event is enabled. It has to be quiet: as a command it would call
    // the planner's SetScheduleActive just because another event was picked.
    SetPropertyQuietly(u"ScheduleActive", cur && cur->Enabled());
  }
}

void TSmartPellam::SetPropertyQuietly(std::u16string_view Name, bool Value) {
  if (!fPropCol) return;
  if (TProperty *P = fPropCol->FindProperty(Id(Name))) {
    // PropertyValueChanged returns at once while the counter is above zero. A counter, not a flag,
    // lets such sections nest, as the inner end does not lift the outer guard.
    ++fCanChangeProp;
    P->SetAsBoolean(Value);
    --fCanChangeProp;
  }
}

void TSmartPellam::SetAutoSpell(bool Wanted) {
  // Without a language to check in there is nothing to check automatically.
  TWMESpellCentre *centre = SpellCentre();
  const bool on = Wanted && centre && centre->LanguageCount() > 0;
  Editor().SetAutoSpellcheck(on);
  // The tick shows the state reached, not the one wanted: without any language it stays off. The
  // wish itself is kept in EditorSettings, from which callers apply it again.
  SetPropertyQuietly(u"sbAutoSpell", on);
}

// Builds the context menu anew for the word at the caret and appends the pad's own items. The
// spelling part is added when automatic checking is on and the word there fails the check;
// otherwise the pad's items stand alone.
QMenu *TSmartPellam::EditorPopup() {
  delete fSpellPopup;
  fSpellPopup = new QMenu(this);
  fSpellPopup->setObjectName(QStringLiteral("pnSpellPopup"));
  TDizezAdW &e = Editor();
  std::u16string word;
  // The place is kept by value for the menu's actions, which run later and return the caret to
  // this word first, wherever it is by then.
  const int line = e.Caret().LineIndex(), ch = e.Caret().CharPos();
  if (e.AutoSpellcheck() && !e.GetSpellInfo(line, ch, word) && !word.empty()) {
    TStringList words;
    GetSpellSuggestions(word, e.SpellLanguages(), words);
    for (int i = 0; i < words.Count(); ++i) {
      const std::u16string w = words.Strings(i);
      connect(fSpellPopup->addAction(Q(w)), &QAction::triggered, this, [this, line, ch, w] {
        TDizezAdW &ed = Editor();
        ed.Caret().MoveSilent(line, ch);
        ed.GetWordAt(line, ch, true);
        ed.InsertText(w);
      });
    }
    // A greyed line tells that there are no suggestions, so the menu does not look as if the check
    // had not run.
    if (words.Count() == 0) fSpellPopup->addAction(Q(GetLngString(6910)))->setEnabled(false);
    fSpellPopup->addSeparator();
    connect(fSpellPopup->addAction(Q(GetLngString(258))), &QAction::triggered, this, [this, line, ch] {
      Editor().Caret().MoveSilent(line, ch);
      Editor().IgnoreCurrentWord();
    });
    // The user dictionaries of the pad's languages; the word added is accepted from then on.
    // The user dictionaries that check one of the pad's languages (or any language).
    std::vector<TNamedUserDictionary> dics;
    if (TWMESpellCentre *centre = SpellCentre()) {
      const std::vector<int> &ids = e.SpellLngIDs();
      std::vector<std::u16string> codes;
      for (int i : ids) codes.push_back(centre->LanguageCode(i));
      // The lock is held while the user dictionaries are listed and asked for their languages; it
      // is recursive, so calls below that take it again on this thread do not block.
      std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
      for (TNamedUserDictionary &d : UserDictionariesFor(codes)) {
        // The buffer is zeroed and one longer than the limit passed, so the text read from it is
        // terminated.
        char16_t buf[256] = {};
        d.Dictionary->GetLanguages(buf, 255);
        const std::u16string langs = buf;
        // A dictionary marked _any_ fits every pad. Otherwise one shared language is enough: for a
        // pad with languages 2 and 5, a dictionary for 5 and 7 is offered.
        bool fits = LowerCaseW(langs).find(u"_any_") != std::u16string::npos;
        for (int i : centre->GetLngIndexes(langs))
          fits = fits || std::find(ids.begin(), ids.end(), i) != ids.end();
        if (fits) dics.push_back(std::move(d));
      }
    }
    if (!dics.empty()) {
      QMenu *add = fSpellPopup->addMenu(Q(GetLngString(6911)));
      add->setObjectName(QStringLiteral("pnAddToDictionary"));
      for (const TNamedUserDictionary &d : dics) {
        // Captured by value, because the list of dictionaries ends with this call while the action
        // runs later.
        IWMEUserDictionaryPtr dic = d.Dictionary;
        connect(add->addAction(Q(d.Name)), &QAction::triggered, this, [this, dic, word] {
          {
            // The inner block gives the lock back before RecheckAll, so the new check does not
            // start with the spelling engine held by this click.
            std::lock_guard<std::recursive_mutex> guard(SpellEngineLock());
            dic->AddWord(word.c_str(), udaIgnore, nullptr);
          }
          Editor().RecheckAll();
        });
      }
    }
    fSpellPopup->addSeparator();
  }
  // The actions are shared, not copied: the menu does not own them, so deleting it before the next
  // request leaves the toolbar popup's actions intact.
  if (fEditorPopup) fSpellPopup->addActions(fEditorPopup->actions());
  return fSpellPopup;
}

std::function<void(QWidget *Owner)> &SmartPadPrintSetup() {
  // Filled from outside; while it is empty, the PrintSetup command does nothing.
  static std::function<void(QWidget *)> f;
  return f;
}

void OpenPadLink(const std::u16string &Link) {
  std::u16string url;
  MakeUrlFromText(Link, url);
  // Only what the desktop opens as a document or a page: web and mail links
  // and files. The opener gets the link as one argument, never a shell.
  const std::u16string lower = LowerCaseW(url);
  for (std::u16string_view scheme : {u"http://", u"https://", u"ftp://", u"mailto:", u"file://"})
    if (lower.starts_with(scheme)) {
      ShellOpenW(0, url);
      return;
    }
}

void TSmartPellam::SetViewerProfile(std::int32_t ProfileID) {
  fViewerProfile = ProfileID;
  // The editor takes its styles from the profile's provider, and the viewport is repainted since
  // the text itself has not changed.
  Editor().Driver().SetStyleProvider(&GetProfileStyleProvider(static_cast<std::uint32_t>(ProfileID)));
  eText->viewport()->update();
  // The Viewer Profile menu shows the profile, also when a charset chose it.
  if (TProperty *P = fPropCol ? fPropCol->FindProperty(Id(u"ViewerProfile")) : nullptr) {
    ++fCanChangeProp;
    P->SetAsInteger(ProfileID);
    --fCanChangeProp;
  }
}

void TSmartPellam::RunSpellCheck(bool FromCursor) {
  TWMEditManualSpeller speller(Editor());
  // A finished run reports its counts and a missing language is an error; any other result closes
  // without a message.
  switch (speller.Execute(static_cast<QWidget *>(this), FromCursor)) {
    case scrFinished: InfoBox(FormatW(GetLngString(542), {speller.WordCount, speller.ChangeCount})); break;
    case scrNoLanguages: ErrorBox(GetLngString(2914)); break;
    default: break;
  }
}

void TSmartPellam::ApplySmartPadOptions(bool TaskBar, bool StayOnTop, bool Write) {
  fPads->TaskBar = TaskBar;
  fPads->StayOnTop = StayOnTop;
  // Qt hides a visible window when its flags are set, so the state is noted first and the window
  // shown again after. That repeated showEvent adds no second time tag, because fShownOnce is
  // already set.
  const bool shown = isVisible();
  // Without a taskbar button the window is a tool window.
  Qt::WindowFlags flags = (windowFlags() & ~Qt::WindowType_Mask) | (TaskBar ? Qt::Window : Qt::Tool);
  flags.setFlag(Qt::WindowStaysOnTopHint, StayOnTop);
  if (flags != windowFlags()) setWindowFlags(flags);
  if (shown) show();
  SetPropertyQuietly(u"spShowInTaskbar", TaskBar);
  SetPropertyQuietly(u"spAlwaysOnTop", StayOnTop);
  // The constructor passes false here, because its values come from the configuration; the menu
  // commands pass true.
  if (Write) WriteSmartPadOptions(TaskBar, StayOnTop, fPads->MailDir());
}

void TSmartPellam::FocusEditor() {
  // Waits until the events in hand are done, so that the activation or menu closing under way does
  // not take the focus back.
  QTimer::singleShot(0, this, [w = QPointer<TDizezAdWidget>(eText)] {
    if (w) w->setFocus();
  });
}

// Writes the shown pad if it was edited. True means that the editor may be given another text,
// also when there was nothing to save; false means that the file could not be written, and then
// the text stays marked as modified.
bool TSmartPellam::CheckModify() {
  if (fActiveTab < 0) return true;
  bool modified = Editor().Modified();
  if (!modified) return true;
  // The store saves its own active pad, so that index has to name the pad in the editor before the
  // call.
  fPads->Active = fActiveTab;
  if (!fPads->CheckModify(Editor().Text(), modified)) return false;
  Editor().SetModified(false);
  UpdateStatus();
  return true;
}

// Shows pad N: it keeps the caret and text of the pad being left, then reads the new file into the
// editor. Called with the pad already shown, it saves and rereads it, which is how PickCharset
// applies another charset.
bool TSmartPellam::TextTabsChange(int N) {
  if (N < 0 || N >= static_cast<int>(fPads->Pads.size())) return false;
  TDizezAdW &e = Editor();
  if (fActiveTab >= 0 && fActiveTab < static_cast<int>(fPads->Pads.size())) {
    TPellamPad &left = *fPads->Pads[static_cast<std::size_t>(fActiveTab)].second;
    // Noted before the save and the reading, so that a pad that is left, or reread in another
    // charset, comes back with its caret in the same place.
    left.Pos.X = e.Caret().CharPos();
    left.Pos.Y = e.Caret().LineIndex();
    if (!CheckModify()) {
      // After a failed save the tab bar returns to the pad still in the editor; the signal is
      // blocked, since this is no choice of the user.
      const QSignalBlocker block(TextTabs);
      TextTabs->setCurrentIndex(fActiveTab);
      return false;
    }
  }
  fActiveTab = N;
  fPads->Active = N;
  const std::u16string text = fPads->ReadPad(N);
  e.SetText(text);
  // Without this, undo could bring the text of the previous pad into this one, where it would be
  // saved under the wrong file.
  e.ClearUndo();
  // Loading a text is not an edit; left marked, the pad would be written back at the next switch.
  e.SetModified(false);
  TPellamPad &pad = *fPads->Pads[static_cast<std::size_t>(N)].second;
  const int lines = e.Driver().Lines().Count();
  // The file may have become shorter since the position was stored, so the line is limited to the
  // text's line count.
  const int y = std::clamp(pad.Pos.Y, 0, std::max(lines, 0));
  e.Caret().MoveTo(y, std::max(pad.Pos.X, 0), false, true, esmClearSelection);
  e.ShowCaretInView();
  fPads->SaveCfg();
  SetCharsetSelection(pad.FCharset);
  {
    // The bar follows without reporting a new choice. The tab may also not exist yet, hence the
    // comparison with the count.
    const QSignalBlocker block(TextTabs);
    if (TextTabs->count() > N) TextTabs->setCurrentIndex(N);
  }
  eText->viewport()->update();
  UpdateStatus();
  UpdateCommandStates();
  return true;
}

void TSmartPellam::SetCharsetSelection(const std::string &Charset) {
  if (!fPropCol) return;
  TProperty *P = fPropCol->FindProperty(Id(u"XLats"));
  if (!P) return;
  // "US-ASCII" counts as no code page.
  const int row = IsNoCodePageCharset(Charset) ? -1 : CharsetRow(Charset);
  // Another code page brings the viewer profile bound to its charset (the
  // generic one when none is); the same one keeps the profile the user chose.
  if (row != fCharsetRow) {
    fCharsetRow = row;
    // For a pad without a code page the row -1 is remembered but the profile stays as it is; the
    // property is cleared further down.
    if (row >= 0) {
      TConfigDB *db = GetConfigDB();
      SetViewerProfile(db ? static_cast<std::int32_t>(db->GetCharsetViewerProfile(Charset)) : 0);
    }
  }
  ++fCanChangeProp;
  if (row >= 0)
    P->SetAsInteger(row);
  else
    P->Clear();
  --fCanChangeProp;
}

void TSmartPellam::PickCharset(const std::string &Charset) {
  if (fActiveTab < 0) return;
  TPellamPad &pad = *fPads->Pads[static_cast<std::size_t>(fActiveTab)].second;
  // The former charset is kept beside the new one until the store has handled the change.
  pad.OldCharset = pad.FCharset;
  pad.FCharset = Charset;
  pad.NewCharset = Charset;
  // A modified text is saved in the new charset first, then the file is read in it.
  TextTabsChange(fActiveTab);
  fPads->SaveCfg();
}

// Rebuilds the tab bar from the pad list and, for ATab of 0 or more, shows that pad. The first tab
// has a fixed caption, the others take theirs from the file name.
void TSmartPellam::FillTabs(int ATab) {
  {
    // Removing and adding tabs moves the current index; unblocked, each move would arrive as a
    // choice of the user and switch pads halfway through.
    const QSignalBlocker block(TextTabs);
    while (TextTabs->count() > 0) TextTabs->removeTab(0);
    TextTabs->addTab(Q(GetLngString(1656)));
    for (std::size_t i = 1; i < fPads->Pads.size(); ++i)
      TextTabs->addTab(Q(PadCaptionFromFileName(fPads->Pads[i].second->FName)));
    TextTabs->setVisible(fPads->Pads.size() >= 2);
  }
  if (ATab >= 0) {
    // Limits the tab to the last pad: with three pads a request for 5 shows tab 2. The pad already
    // in the editor is merely selected, so its unsaved text is not read over.
    const int tab = std::min(ATab, static_cast<int>(fPads->Pads.size()) - 1);
    if (tab == fActiveTab) {
      const QSignalBlocker block(TextTabs);
      TextTabs->setCurrentIndex(tab);
    } else {
      TextTabsChange(tab);
    }
  }
}

void TSmartPellam::NewPad() {
  TWMEFiler filer;
  int filter = 1;
  const QStringList files =
      ShowFileDialog(Q(GetLngString(1371)), Q(GetDefaultMailDir()), QString(), filter, fdoHideReadOnly, false, this,
                     true, Q(GetPadDefaultExt()), Q(filer.MakeTextFileFilter(false)));
  // A cancelled dialog gives no file.
  if (files.size() != 1) return;
  const std::u16string path = U(files.front());
  const std::u16string key = UpperCaseW(path);
  // Upper-case paths are compared, so a file opened before under another spelling is shown again
  // instead of getting a second tab. The main pad at 0 has no key of its own and is left out.
  for (std::size_t i = 1; i < fPads->Pads.size(); ++i)
    if (fPads->Pads[i].first == key) {
      FillTabs(static_cast<int>(i));
      FocusEditor();
      return;
    }
  const int index = fPads->AddPad(path);
  TPellamPad &pad = *fPads->Pads[static_cast<std::size_t>(index)].second;
  // The chosen file filter carries the encoding. It has to be on the pad before FillTabs, which
  // reads the file; with detection the pad keeps what AddPad gave it.
  switch (OpenFilterEncoding(filter)) {
    case tfeAnsi: pad.FCodepage = LegacyAnsiCodePage(); break;
    case tfeOem: pad.FCodepage = LegacyOemCodePage(); break;
    case tfeUtf8: pad.FCharset = "utf-8"; pad.FCodepage = 65001; break;
    case tfeUtf16: pad.FCharset = "unicode"; pad.FCodepage = 1200; break;
    case tfeDetect: break;
  }
  FillTabs(index);
  fPads->SaveCfg();
  FocusEditor();
}

void TSmartPellam::SaveAs() {
  if (fActiveTab < 0) return;
  TPellamPad &pad = *fPads->Pads[static_cast<std::size_t>(fActiveTab)].second;
  TWMEFiler filer;
  int filter = 1;
  std::u16string dir, name, ext;
  SplitFileNameW(pad.FName, dir, name, ext);
  const QStringList files = ShowFileDialog(Q(GetLngString(1372)), Q(dir), Q(name + ext), filter,
                                           fdoHideReadOnly | fdoOverwritePrompt, false, this, false,
                                           Q(GetPadDefaultExt()), Q(filer.MakeTextFileFilter(true)));
  if (files.isEmpty()) return;
  if (files.size() == 1) {
    const std::u16string old = pad.FName;
    pad.FName = U(files.front());
    // Marked as modified so that CheckModify writes the new file even when the text was not
    // touched since the last save.
    Editor().SetModified(true);
    if (!CheckModify()) {
      // The new name is given up when the file could not be written, so the pad still refers to
      // the file it had.
      pad.FName = old;
    } else if (pad.FName != old) {
      // The key has to follow the name, because NewPad looks for open files by it.
      fPads->Pads[static_cast<std::size_t>(fActiveTab)].first = UpperCaseW(pad.FName);
      if (fActiveTab == 0) {
        // The saved text becomes a pad of its own beside a new, empty main pad.
        // Its file lasts until the window closes: the next window uses the fixed main pad file again.
        std::u16string mainDir, mainName, mainExt;
        SplitFileNameW(old, mainDir, mainName, mainExt);
        auto main = std::make_unique<TPellamPad>();
        main->FName = AddBackslash(mainDir) + u"SmartPad." + GetPadDefaultExt();
        main->FCodepage = pad.FCodepage;
        // The entry moves to place 1 and a new one takes place 0: main and A become new main,
        // saved text and A. fActiveTab goes to 1 with it, as the editor still holds the saved
        // text.
        auto saved = std::move(fPads->Pads.front());
        fPads->Pads.front() = {u"", std::move(main)};
        fPads->Pads.insert(fPads->Pads.begin() + 1, std::move(saved));
        fActiveTab = 1;
        fPads->Active = 1;
      }
      fPads->SaveCfg();
      // The active tab is the one asked for, so the bar is rebuilt and the text in the editor
      // stays.
      FillTabs(fActiveTab);
    }
  }
  FocusEditor();
}

// Removes the pad from the list but leaves its file. The main pad cannot be closed, and a pad
// whose text could not be saved stays open.
void TSmartPellam::ClosePad() {
  if (fActiveTab <= 0 || !CheckModify()) return;
  const int index = fActiveTab;
  fPads->Pads.erase(fPads->Pads.begin() + index);
  // No pad counts as shown now. Otherwise TextTabsChange would store the closed pad's caret in the
  // pad that has moved up into its place.
  fActiveTab = -1;
  fPads->Active = 0;
  // The right-hand neighbour takes over, or the last pad: of four pads, closing 1 shows the former
  // 2, and closing 3 shows 2.
  FillTabs(std::min(index, static_cast<int>(fPads->Pads.size()) - 1));
  fPads->SaveCfg();
}

void TSmartPellam::InsertAtCaret(const std::u16string &Text) {
  Editor().InsertText(Text);
  UpdateStatus();
}

// Puts a line with the current time into the text without splitting a line, and leaves the caret
// at the end of the whole text.
void TSmartPellam::TypeTimeTag() {
  TDizezAdW &e = Editor();
  TMETextCaret &c = e.Caret();
  int line = c.LineIndex();
  const int count = e.Driver().Lines().Count();
  // A caret inside or behind text moves on to the next line; at the start of a line, or on an
  // empty one, the tag goes in at that line.
  if (c.CharPos() > 0 && line < count && !e.GetLine(line).empty()) ++line;
  const std::u16string tag = TimeTagLine(LocalNow());
  // The tag and an empty line go in as lines of their own below the caret's line.
  if (line >= count) {
    // Past the last line there is no line to insert at. With the lines "a" and "b" and the caret
    // behind "b", line becomes 2, and the tag is appended to "b" with a line break in front. An
    // empty last line takes the tag directly.
    const std::u16string lastText = count > 0 ? e.GetLine(count - 1) : std::u16string();
    if (count > 0 && !lastText.empty()) {
      e.InsertText(u"\r\n" + tag + u"\r\n", count - 1, static_cast<int>(lastText.size()));
    } else {
      e.InsertText(tag + u"\r\n", std::max(count - 1, 0), 0);
    }
  } else {
    e.InsertText(tag + u"\r\n\r\n", line, 0);
  }
  const int last = std::max(e.Driver().Lines().Count() - 1, 0);
  c.MoveTo(last, static_cast<int>(e.GetLine(last).size()), false, true, esmClearSelection);
  e.ShowCaretInView();
  UpdateStatus();
}

void TSmartPellam::FocusDate(const std::u16string &Date) {
  TDizezAdW &e = Editor();
  const int line = FocusDateLine([&e](int I) { return e.GetLine(I); }, e.Driver().Lines().Count(), Date);
  // A date that is not found leaves caret and view where they are.
  if (line < 0) return;
  e.Caret().MoveTo(line, 0, false, true, esmClearSelection);
  e.ShowCaretInView();
  UpdateStatus();
}

// Direction is 0 while typing and +1 or -1 for the next and previous hit. Stopping the timer first
// keeps a pending typing search from running after a command.
void TSmartPellam::SearchText(int Direction) {
  SearchTimer->stop();
  const std::u16string text = U(eSearch->text());
  // An emptied box also forgets the last hit, so that a later miss does not bring an old text
  // back.
  if (text.empty()) {
    LastSearchW.clear();
    return;
  }
  TDizezAdW &e = Editor();
  TMETextCaret &c = e.Caret();
  const auto hit = TypeAheadSearch([&e](int I) { return e.GetLine(I); }, e.Driver().Lines().Count(), c.LineIndex(),
                                   c.CharPos(), text, Direction);
  if (!hit) {
    // A text without a hit is refused: after "me" was found, a failing "mex" turns back into "me".
    // The signal is blocked, or this correction would start the timer again.
    const QSignalBlocker block(eSearch);
    eSearch->setText(Q(LastSearchW));
    eSearch->setCursorPosition(static_cast<int>(eSearch->text().size()));
    return;
  }
  if (hit->Select) {
    // The caret first drops the old selection at the hit and then selects to its end, so a hit of
    // length 4 at character 10 covers 10 to 14.
    c.MoveTo(hit->Line, hit->Char, false, true, esmClearSelection);
    c.MoveTo(hit->Line, hit->Char + hit->Length, false, true, esmSelect);
    // The caret stays at the hit's start, so that a longer text extends it.
    c.MoveSilent(hit->Line, hit->Char);
  } else {
    c.MoveTo(hit->Line, hit->Char, false, true, esmClearSelection);
  }
  e.ShowCaretInView();
  eText->viewport()->update();
  // Remembered after a hit only, since this is the text a later miss restores.
  LastSearchW = text;
  UpdateStatus();
  UpdateCommandStates();
}

void TSmartPellam::ShowSelectionAsQr(std::u16string_view Command) {
  const std::u16string sel = Editor().SelText();
  if (Command == u"ShowQRPhone") ShowQrPhone(sel);
  else if (Command == u"ShowQRURL") ShowQrURL(sel);
  else if (Command == u"ShowQREMAIL") ShowQrEmail(sel);
  else ShowQrText(sel);
}

// Runs a command by name the way a menu would: the property is changed or triggered, and the work
// happens in PropertyValueChanged. A boolean is toggled; an unknown name does nothing.
void TSmartPellam::RunCommand(std::u16string_view Name) {
  if (!fPropCol) return;
  TProperty *P = fPropCol->FindProperty(Id(Name));
  if (!P) return;
  if (P->PropertyType() == ptBoolean)
    P->SetAsBoolean(!P->GetAsBoolean());
  else
    P->Trigger(0);
}

void TSmartPellam::PropertyValueChanged(TProperty &P) {
  // The window is setting a value itself, to show a state and not to run a command.
  if (fCanChangeProp) return;
  const std::uint32_t I = P.Id();
  auto Is = [I](std::u16string_view N) { return I == Id(N); };
  TDizezAdW &e = Editor();
  auto macro = [&e](const char16_t *M) { e.ExecuteMacro(M); };
  // The clipboard commands act on the search box while it has the focus.
  QLineEdit *box = eSearch->hasFocus() ? eSearch : nullptr;
  try {
    // The chain compares identifiers, and one branch runs for each change. Exit and Close are
    // queued, because closing leads to the window's deletion, which must not happen while its
    // property is still reporting.
    if (Is(u"NewTask")) Planner->NewTask();
    else if (Is(u"EditTask")) Planner->EditTask();
    else if (Is(u"DeleteEvent")) Planner->DeleteEvent();
    else if (Is(u"RunTask")) Planner->RunTask();
    else if (Is(u"ScheduleActive")) Planner->SetScheduleActive(P.GetAsBoolean());
    else if (Is(u"NewPad")) NewPad();
    else if (Is(u"Save")) SaveAs();
    else if (Is(u"mNextPad")) FillTabs(NeighbourTab(fActiveTab, static_cast<int>(fPads->Pads.size()), +1));
    else if (Is(u"PreviousPad")) FillTabs(NeighbourTab(fActiveTab, static_cast<int>(fPads->Pads.size()), -1));
    else if (Is(u"ClosePad")) ClosePad();
    else if (Is(u"Exit") || Is(u"Close")) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    else if (Is(u"Undo")) box ? box->undo() : e.Undo();
    else if (Is(u"Redo")) macro(u"Redo");
    else if (Is(u"Copy")) box ? box->copy() : e.CopyToClipboard();
    else if (Is(u"Cut")) box ? box->cut() : e.CutToClipboard();
    else if (Is(u"Paste1")) box ? box->paste() : e.PasteFromClipboard(0);
    else if (Is(u"Delete1")) box ? box->del() : e.DeleteSelection();
    else if (Is(u"SelectAll")) box ? box->selectAll() : e.SelectAll();
    else if (Is(u"CopyTo")) macro(u"BlockWrite");
    else if (Is(u"PasteFrom")) macro(u"BlockRead");
    else if (Is(u"PasteFormatted")) macro(u"PasteFormatted");
    else if (Is(u"InsertTimeTag")) TypeTimeTag();
    else if (Is(u"InsertDate")) InsertAtCaret(FormatDateTimeFT(u"dddddd", LocalNow()));
    else if (Is(u"InsertTime")) InsertAtCaret(FormatDateTimeFT(u"tt", LocalNow()));
    else if (Is(u"Evaluate")) macro(u"Calculate");
    else if (Is(u"FormatLeft")) macro(u"FormatLeft");
    else if (Is(u"Centre")) macro(u"FormatCenter");
    else if (Is(u"Right")) macro(u"FormatRight");
    else if (Is(u"Justify")) macro(u"FormatJustify");
    else if (Is(u"Uppercase")) macro(u"Uppercase");
    else if (Is(u"Lowercase")) macro(u"Lowercase");
    else if (Is(u"Capitalise")) macro(u"Capitalize");
    else if (Is(u"Changecase")) macro(u"InvertCase");
    else if (Is(u"Replace")) macro(u"StartReplace");
    else if (Is(u"Search")) frmSearch->SetSearchVisibleEx(true, true);
    else if (Is(u"Searchagain")) {
      // The first call opens the search bar; with the bar open the same command repeats the
      // search.
      if (!frmSearch->isVisible()) frmSearch->SetSearchVisibleEx(true, true);
      else frmSearch->SearchNextCombo(sfdForward);
    } else if (Is(u"ReverseSearch")) {
      if (!frmSearch->isVisible()) frmSearch->SetSearchVisibleEx(true, true);
      else frmSearch->SearchNextCombo(sfdBackward);
    } else if (Is(u"Print") || Is(u"MsgPrintPreview")) {
      // A print dialog first (options 33), or the preview (37).
      const viewer::TPrintMsgOptions options =
          viewer::PrintOption(viewer::pimManual) | viewer::PrintOption(viewer::pimTextOnly) |
          (Is(u"MsgPrintPreview") ? viewer::PrintOption(viewer::pimPreview) : 0);
      // The selection goes along with the full text, and is empty if there is none. Profile 0, the
      // generic one, is passed as no profile.
      viewer::PrintPlainText(e.Text(), options, e.SelectionVisible() ? e.SelText() : std::u16string(),
                             fViewerProfile > 0 ? fViewerProfile : viewer::kNoViewerProfile);
    } else if (Is(u"PrintSetup")) {
      if (SmartPadPrintSetup()) SmartPadPrintSetup()(this);
    } else if (Is(u"msSearchNext")) SearchText(+1);
    else if (Is(u"msSearchBack")) SearchText(-1);
    else if (Is(u"ShowQRPhone") || Is(u"ShowQRFreeText") || Is(u"ShowQRURL") || Is(u"ShowQREMAIL")) {
      for (std::u16string_view n : {u"ShowQRPhone", u"ShowQRFreeText", u"ShowQRURL", u"ShowQREMAIL"})
        if (Is(n)) ShowSelectionAsQr(n);
    } else if (Is(u"spAlwaysOnTop")) ApplySmartPadOptions(fPads->TaskBar, P.GetAsBoolean(), true);
    else if (Is(u"spShowInTaskbar")) ApplySmartPadOptions(P.GetAsBoolean(), fPads->StayOnTop, true);
    else if (Is(u"AutoWrap")) e.SetOption(meoAutoWrap, P.GetAsBoolean());
    else if (Is(u"AutoFormat")) e.SetOption(meoAutoFormat, P.GetAsBoolean());
    else if (Is(u"WrapJustify")) e.SetOption(meoFormatJustify, P.GetAsBoolean());
    else if (Is(u"SpellAll") || Is(u"SpellFromCursor")) RunSpellCheck(Is(u"SpellFromCursor"));
    // Words added or options changed: the text is checked again.
    else if (Is(u"SpellDict")) {
      if (EditSpellDictionaries(this)) e.RecheckAll();
    } else if (Is(u"SpellOpts")) {
      if (ShowSpellOptions(this)) e.RecheckAll();
    }
    else if (Is(u"sbAutoSpell")) {
      // The wish is stored even if SetAutoSpell cannot switch checking on for want of a language,
      // so it takes effect when one becomes available.
      EditorSettings().Autospell = P.GetAsBoolean();
      SetAutoSpell(P.GetAsBoolean());
    } else if (Is(u"ViewerProfile")) {
      SetViewerProfile(static_cast<std::int32_t>(P.GetAsInteger()));
    } else if (Is(u"XLats")) {
      const std::intptr_t row = P.GetAsInteger();
      // The value is a row of the charset table, as CharsetEntries gave it; a row outside the
      // table or without a name is ignored.
      if (row >= 0 && row < kBuiltinCharsetCount && BuiltinCharsets()[row].ID) PickCharset(BuiltinCharsets()[row].ID);
    }
  } catch (const Exception &E) {
    ErrorBox(E.Message());
  } catch (const std::exception &E) {
    ErrorBox(ExceptionMessage(E));
  }
  // Also reached after a failed command, since the handlers above end in a message box; the
  // display then matches whatever the command had done so far.
  UpdateStatus();
  UpdateCommandStates();
}

void TSmartPellam::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  {
    // Setting today's date would otherwise count as picking it, and FocusDate would move the
    // caret.
    const QSignalBlocker block(dtDate);
    std::uint16_t y = 0, m = 0, d = 0;
    if (DecodeDateFT(LocalNow(), y, m, d)) dtDate->setDate(QDate(y, m, d));
  }
  // The time tag and the note of the former window belong to the first showing; the window is also
  // shown again when its flags change.
  if (fShownOnce) return;
  fShownOnce = true;
  // The window to return to at closing. changeEvent clears it as soon as this window loses the
  // activation, so the focus is handed back only if the user stayed here.
  Xwnd = QApplication::activeWindow();
  TDizezAdW &e = Editor();
  const int count = e.Driver().Lines().Count();
  // A single line of blanks counts as empty, and the tag then goes in at the top.
  const bool empty = count == 0 || (count == 1 && TrimW(e.GetLine(0)).empty());
  if (empty) {
    e.Caret().MoveTo(0, 0, false, true, esmClearSelection);
  } else {
    // Below the last line, so that the tag starts a line of its own.
    e.Caret().MoveTo(count - 1, static_cast<int>(e.GetLine(count - 1).size()), false, true, esmClearSelection);
  }
  // Noted before the tag goes in, because the insertion marks the text as modified.
  const bool wasModified = e.Modified();
  TypeTimeTag();
  // The tag alone does not make the pad dirty.
  if (!wasModified) e.SetModified(false);
  UpdateStatus();
  FocusEditor();
}

void TSmartPellam::hideEvent(QHideEvent *E) {
  TBasicForm::hideEvent(E);
  if (TEventList *list = GlobalEventList(); list && !list->Settings().GetBool(kPadHiddenValue)) {
    // The settings are replaced as a whole: a copy is changed and handed back through SetSettings.
    // The test before it avoids a needless change once the value is set.
    TEventTemplate settings;
    settings.Assign(&list->Settings());
    settings.SetBool(kPadHiddenValue, true);
    list->SetSettings(settings);
  }
}

bool TSmartPellam::SelectPage(bool Scheduler) {
  const int page = Scheduler ? Book->indexOf(Planner) : 0;
  // The save is needed when the notepad page is being left; from the scheduler to the scheduler
  // there is nothing to write.
  if (Scheduler && fBookPage == 0 && !CheckModify()) return false;
  // Set before the book turns, so that fBookPage and the page shown agree for whoever asks next.
  fBookPage = page;
  {
    const QSignalBlocker block(Book);
    Book->setCurrentIndex(page);
  }
  if (Scheduler) {
    // On the first visit no view is chosen yet, so the root is taken; later visits find the view
    // last selected.
    if (!Planner->SelectedView()) Planner->SelectView(&Planner->Root(), true);
    Planner->tvTree->setFocus();
  } else {
    FocusEditor();
  }
  return true;
}

void TSmartPellam::EventUpdated(TTimeTemplate *E, TEventUpdateType How) {
  if (Planner) Planner->EventUpdated(E, How);
}

void TSmartPellam::changeEvent(QEvent *E) {
  TBasicForm::changeEvent(E);
  if (E->type() == QEvent::ActivationChange && !isActiveWindow()) Xwnd = nullptr;
}

// Escape arrives here directly and is sent through close, so that the pad is saved first. The
// base's closeEvent may call reject in turn; the flag then lets it through to the base instead of
// starting another close.
void TSmartPellam::reject() {
  if (fInCloseEvent)
    TBasicForm::reject();
  else
    close();
}

void TSmartPellam::closeEvent(QCloseEvent *E) {
  fInCloseEvent = true;
  // Resets the flag on every way out, including the refused close; left set, the next Escape would
  // skip the save.
  struct TLeave {
    bool &Flag;
    ~TLeave() { Flag = false; }
  } leave{fInCloseEvent};
  // The question appears when the text could not be saved. Any answer but Yes keeps the window
  // open with the text in it.
  if (!CheckModify() &&
      MsgBox(GetLngString(1708), MB_YESNO | MB_ICONQUESTION, 0) != IDYES) {
    E->ignore();
    return;
  }
  fPads->SaveCfg();
  // A further close event must not store the sizes or hand the activation back a second time.
  if (!fClosed) {
    fClosed = true;
    EditorSettings().Languages = Editor().SpellLanguages();
    try {
      TQtSizedWindow W(this);
      TFormSizesSaver::SaveToRegistry(W, u"\\SmartPad");
    } catch (const std::exception &Ex) {
      WriteExLog(u"SmartPad", u"SaveSizes", &Ex);
    }
    if (Xwnd) Xwnd->activateWindow();
    // Deletion follows later, so the place is given up here already and ShowSmartPad makes a new
    // window instead of finding this one.
    if (CurrentPad() == this) CurrentPad() = SavedPlant;
  }
  // Set when the close goes through, not at creation: QDialog::exec clears this attribute on
  // entry, and a modal window would otherwise not be deleted.
  setAttribute(Qt::WA_DeleteOnClose);
  TBasicForm::closeEvent(E);
}

TSmartPellam *FindSmartPad() { return CurrentPad().data(); }

void ShowSmartPad(bool ShowScheduler) {
  TSmartPellam *W = FindSmartPad();
  // The command works as a switch: called for the notepad while the window is active, it closes
  // it. A request for the scheduler turns the page instead.
  if (W && W->isActiveWindow() && !ShowScheduler) {
    QMetaObject::invokeMethod(W, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  if (QGuiApplication::modalWindow()) {
    // Over a modal dialog only a modal window can take the keyboard: a second one, on the saved pad.
    if (W) W->CheckModify();
    auto *modal = new TSmartPellam(nullptr);
    modal->AfterConstruction();
    modal->SelectPage(ShowScheduler);
    // Returns when the window has closed; closeEvent has arranged for its deletion, so it is not
    // deleted here.
    modal->exec();
    return;
  }
  if (!W) {
    W = new TSmartPellam(nullptr);
    W->AfterConstruction();
  }
  W->show();
  W->SelectPage(ShowScheduler);
  W->raise();
  W->activateWindow();
}

void CloseSmartPad() {
  // Queued so that the caller, who may be running inside one of the window's own handlers, is
  // finished before the window closes.
  if (TSmartPellam *W = FindSmartPad()) QMetaObject::invokeMethod(W, &QWidget::close, Qt::QueuedConnection);
}

namespace {

void InstallSmartPad() {
  ModelOrganizerServices().ShowSmartPad = [] { ShowSmartPad(false); };
  ModelOrganizerServices().ShowScheduler = [] { ShowSmartPad(true); };
  // The window is saved and deleted directly, without the question closeEvent can ask. Its
  // destructor passes CurrentPad on.
  OrganizerServices().DoneSmartPellam = [] {
    if (TSmartPellam *W = FindSmartPad()) {
      W->CheckModify();
      W->Pads().SaveCfg();
      delete W;
    }
  };
}

// A static object registers the function, so the start-up sequence installs the window without any
// direct call to this unit.
TStartupRegistration gInstallSmartPad(InstallSmartPad, slmStartImmediately, 96, u"InstallSmartPad");

}  // namespace
