/*
 * Drives a template editing frame: a menu bar over one text editor, either a plain-text driver or
 * an HTML one, plus a separate preview window. Menu actions end in PropertyChanged, which takes a
 * command name and an integer and inserts macros, switches the editor, checks spelling or passes
 * the command to the current editor. UseDriver is the place where one editor replaces the other;
 * it then hooks the new editor's signals, and these start short timers that refresh the preview
 * and the enabled state of the actions. Init builds the menus and the first editor, while SetTextW
 * picks the editor by the text it gets. The viewer profile and the HTML editor factory are shared
 * by all frames of the process.
 */
#include "templates/ui/template_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/editor_sections.h"
#include "foundation/charsets.h"
#include "foundation/main_requests.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "model/model_services.h"
#include "msgformat/html_text_utils.h"
#include "templates/ui/tpl_html_editor.h"
#include "templates/ui/tpl_previewer.h"
#include "templates/ui/tpl_spelling.h"
#include "templates/ui/tpl_txt_editor.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

const std::map<std::u16string, std::vector<TMacroMenuItem>> &MacroLists() {
  // The vectors keep menu order. An entry with message 1 and no text is a separator. For the
  // others the message number is also the command value, so it must be unique across all lists:
  // MacroTextOf looks it up without knowing the list. The same macro text may appear twice under
  // different numbers, as %REPLYTO="" does with 329 and 752.
  static const std::map<std::u16string, std::vector<TMacroMenuItem>> Lists = {
      {u"TextMacros",
       {{180, u"%CURSOR"}, {181, u"%QUOTES"}, {182, u"%TEXT"}, {183, u"%COOKIE"}, {766, u"%HEADERS"},
        {767, u"%QHEADERS"}, {1, nullptr}, {202, u"%DATE"}, {203, u"%DATESHORT"}, {204, u"%TIME"},
        {205, u"%TIMELONG"}, {206, u"%DOW"}, {207, u"%ODATE"}, {208, u"%ODATESHORT"}, {209, u"%OTIME"},
        {210, u"%OTIMELONG"}, {211, u"%ODOW"}, {212, u"%SUBJ"}, {213, u"%OSUBJ"}, {1, nullptr},
        {763, u"%REGEXPTEXT=\"\""}, {764, u"%REGEXPQUOTES=\"\""}, {774, u"%SETPATTREGEXP=\"\""},
        {775, u"%REGEXPMATCH=\"\""}}},
      {u"SenderMacros",
       {{187, u"%FROMNAME"}, {188, u"%FROMFNAME"}, {189, u"%FROMLNAME"}, {190, u"%REPLYNAME"},
        {191, u"%REPLYFNAME"}, {192, u"%REPLYLNAME"}, {215, u"%FROMADDR"}, {216, u"%REPLYADDR"}, {1, nullptr},
        {196, u"%OFROMNAME"}, {197, u"%OFROMFNAME"}, {198, u"%OFROMLNAME"}, {199, u"%OREPLYNAME"},
        {200, u"%OREPLYFNAME"}, {201, u"%OREPLYLNAME"}, {218, u"%OFROMADDR"}, {219, u"%OREPLYADDR"}}},
      {u"RcptMacros",
       {{184, u"%TONAME"}, {185, u"%TOFNAME"}, {186, u"%TOLNAME"}, {214, u"%TOADDR"}, {1, nullptr},
        {193, u"%OTONAME"}, {194, u"%OTOFNAME"}, {195, u"%OTOLNAME"}, {217, u"%OTOADDR"}}},
      {u"DefineMacros",
       {{773, u"%ACCOUNT=\"\""}, {265, u"%SUBJECT=\"\""}, {266, u"%TO=\"\""}, {267, u"%CC=\"\""},
        {268, u"%BCC=\"\""}, {328, u"%FROM=\"\""}, {329, u"%REPLYTO=\"\""}, {330, u"%RETURNPATH=\"\""}}},
      {u"MiscMacros",
       {{731, u"%ACCOUNTNAME"}, {732, u"%ATTACHMENTS"}, {733, u"%ATTACHVCARD"}, {734, u"%BLANK"},
        {735, u"%CHARSET=\"\""}, {765, u"%CLEAR"}, {736, u"%DATEEN"}, {737, u"%ENCRYPTCOMPLETE"},
        {738, u"%FOLDERFROMADDR"}, {739, u"%FOLDERFROMNAME"}, {740, u"%FOLDERNAME"}, {741, u"%FOLDERREPLYADDR"},
        {742, u"%FOLDERREPLYNAME"}, {743, u"%FROM=\"\""}, {768, u"%INSERTPGPKEY=\"\""}, {769, u"%ISSIGNATURE"},
        {744, u"%OATTACHMENTS"}, {745, u"%ODATEEN=\"\""}, {746, u"%ORGANISATION"}, {1, nullptr},
        {747, u"%OORGANISATION"}, {748, u"%OTEXTSIZE"}, {749, u"%OTIMELONGEN"}, {750, u"%RCPTCONFIRM"},
        {751, u"%READCONFIRM"}, {752, u"%REPLYTO=\"\""}, {771, u"%REPLYCOUNTER"}, {753, u"%RETURNPATH=\"\""},
        {754, u"%SIGNCOMPLETE"}, {755, u"%SINGLERE"}, {756, u"%SOFTWAREVERSION"}, {757, u"%TIMELONGEN"},
        {758, u"%WINDOWSBUILDNUMBER"}, {759, u"%WINDOWSCSDVERSION"}, {760, u"%WINDOWSMAJORVERSION"},
        {761, u"%WINDOWSMINORVERSION"}, {762, u"%WINDOWSPLATFORMNAME"}, {3047, u"%POSTPONE=\"\""}}},
  };
  return Lists;
}

// The message's macro text and description (split at U+0001); the built-in
// macro text when the message table has none.
void SplitMacroMessage(const TMacroMenuItem &I, std::u16string &Macro, std::u16string &Description) {
  const std::u16string S = GetLngString(I.Message);
  const auto p = S.find(u'\x01');
  // A message without U+0001 is dropped whole, not used as the macro, and the description is then
  // empty. Callers test for the empty description to leave out the brackets in the menu caption.
  if (S.empty() || p == std::u16string::npos) {
    Macro = I.Macro ? I.Macro : u"";
    Description.clear();
    return;
  }
  Macro = S.substr(0, p);
  Description = S.substr(p + 1);
}

std::u16string Fill(int Message, const char16_t *Default, int CodePage) {
  std::u16string S = GetLngString(Message);
  if (S.empty()) S = Default;
  // Only the first %d is replaced, and a text without one comes back unchanged, so rows without a
  // code page can pass 0. With 866, a text ending in "DOS-%d" ends in "DOS-866".
  if (auto p = S.find(u"%d"); p != std::u16string::npos) S.replace(p, 2, QString::number(CodePage).toStdU16String());
  return S;
}

std::uint32_t &TemplateViewerProfileSlot() {
  // One value for the whole process: choosing a profile in one frame also decides what another
  // frame's preview uses the next time it is shown.
  static std::uint32_t V = 0;
  return V;
}

}  // namespace

std::uint32_t TemplateViewerProfile() { return TemplateViewerProfileSlot(); }
void SetTemplateViewerProfile(std::uint32_t V) { TemplateViewerProfileSlot() = V; }

const std::vector<TMacroMenuItem> &MacroMenuItems(const std::u16string &List) {
  // An unknown list name gives this static empty vector, so the returned reference stays valid and
  // callers can loop over it without a check.
  static const std::vector<TMacroMenuItem> None;
  auto it = MacroLists().find(List);
  return it == MacroLists().end() ? None : it->second;
}

std::u16string MacroTextOf(int N) {
  // Number 1 is skipped because every separator carries it and several lists have one. A number
  // found in no list gives an empty text.
  for (const auto &[name, items] : MacroLists())
    for (const TMacroMenuItem &I : items)
      if (I.Message == N && N != 1) {
        std::u16string M, D;
        SplitMacroMessage(I, M, D);
        return M;
      }
  return {};
}

// Only the shell is built here. There is no editor until Init or SetTextW calls UseDriver, so
// DriverWidget returns null up to then.
TFr_Template::TFr_Template(QWidget *Owner) : QWidget(Owner) {
  auto *L = new QVBoxLayout(this);
  L->setContentsMargins(0, 0, 0, 0);
  MenuBar = new QMenuBar(this);
  L->addWidget(MenuBar);
  pnREdit = new QWidget(this);
  fEditLayout = new QVBoxLayout(pnREdit);
  fEditLayout->setContentsMargins(0, 0, 0, 0);
  L->addWidget(pnREdit, 1);
  actFormat = new QAction(QStringLiteral("&HTML"), this);
  actFormat->setCheckable(true);
  mPopup = new QMenu(this);
  mSpellPopup = new QMenu(this);
  // 123: the preview follows the text; 124: undo and redo; 125: the selection commands.
  auto Timer = [this](int Ms) {
    auto *T = new QTimer(this);
    T->setSingleShot(true);
    T->setInterval(Ms);
    return T;
  };
  // Starting a running single-shot timer restarts its wait, so a burst of typing leads to one
  // refresh: the preview follows 1500 ms after the last change, undo and redo after 250 ms, the
  // selection commands after 100 ms.
  fPreviewTimer = Timer(1500);
  fUndoTimer = Timer(250);
  fSelTimer = Timer(100);
  connect(fPreviewTimer, &QTimer::timeout, this, [this] {
    // Exceptions must not leave a slot and pass through Qt's event loop, so a template that fails
    // in the preview is reported here. A hidden preview is skipped; ShowPreview gives it the
    // current text when it is opened again.
    try {
      if (fPreview && fPreview->isVisible()) fPreview->SetTemplate(GetTextW());
    } catch (const Exception &E) {
      ErrorBox(E.Message());
    }
  });
  connect(fUndoTimer, &QTimer::timeout, this, [this] { RefreshProps(); });
  connect(fSelTimer, &QTimer::timeout, this, [this] { UpdateSelectionProps(); });
}

TFr_Template::~TFr_Template() {
  // The preview was created without a parent, so Qt does not delete it along with the frame.
  delete fPreview;
  // The HTML editor's control goes with its driver, before the frame's parts.
  delete fHighlighter;
  fHighlighter = nullptr;
  if (HtmlDriver) {
    // The connections are cut before the editor goes, so signals sent while it is torn down do not
    // reach a frame that is itself half destroyed.
    HtmlDriver->disconnect(this);
    HtmlDriver->document()->disconnect(this);
  }
  fHtmlEditor.reset();
  fTxtEditor.reset();
}

namespace {

TTplHtmlEditorFactory &HtmlEditorFactory() {
  // A function-local static exists from its first use, so the factory can be set from any start-up
  // code regardless of initialization order. A new factory takes effect at the next UseDriver;
  // editors already open stay as they are.
  static TTplHtmlEditorFactory f;
  return f;
}

}  // namespace

void SetTplHtmlEditorFactory(TTplHtmlEditorFactory Factory) { HtmlEditorFactory() = std::move(Factory); }
const TTplHtmlEditorFactory &TplHtmlEditorFactory() { return HtmlEditorFactory(); }

// Registers the action under its name, which is both the key for Prop and the command sent to
// PropertyChanged. A checkable action sends 1 or 0 for its new state, another one its integer
// data, or 0 when it has none. Triggers are ignored while fProgrammatic is above zero.
QAction *TFr_Template::AddProp(QMenu *M, const char16_t *Name, const QString &Caption, bool Checkable) {
  QAction *A = M->addAction(Caption);
  A->setObjectName(Q(Name));
  A->setCheckable(Checkable);
  fProps[Name] = A;
  const std::u16string N = Name;
  connect(A, &QAction::triggered, this, [this, N, A](bool On) {
    if (fProgrammatic) return;
    PropertyChanged(N, A->isCheckable() ? (On ? 1 : 0) : A->data().isValid() ? A->data().toInt() : 0);
  });
  return A;
}

QAction *TFr_Template::Prop(const std::u16string &Name) const {
  auto It = fProps.find(Name);
  return It == fProps.end() ? nullptr : It->second;
}

// Meant to run once per frame, since each call appends the menus again. The menus come first and
// the editor last.
void TFr_Template::Init(bool DisableHTML) {
  fDisableHtml = DisableHTML;
  for (const char16_t *List : {u"TextMacros", u"SenderMacros", u"RcptMacros", u"DefineMacros", u"MiscMacros"}) {
    QMenu *M = MenuBar->addMenu(Q(List));
    const std::u16string Name = List;
    for (const TMacroMenuItem &I : MacroMenuItems(Name)) {
      // Message 1 marks a separator and must be caught before SplitMacroMessage, which would look
      // it up as an ordinary text.
      if (I.Message == 1) {
        M->addSeparator();
        continue;
      }
      std::u16string Macro, Description;
      SplitMacroMessage(I, Macro, Description);
      QAction *A = M->addAction(Description.empty() ? Q(Macro) : Q(Macro + u" (" + Description + u")"));
      const int N = I.Message;
      connect(A, &QAction::triggered, this, [this, Name, N] { PropertyChanged(Name, N); });
    }
  }
  QMenu *Files = MenuBar->addMenu(QStringLiteral("&Files"));
  const std::pair<const char *, TFileMacro> FileItems[] = {{"%ATTACH", TFileMacro::Attach},
                                                           {"%INCLUDE", TFileMacro::Include},
                                                           {"%PUT", TFileMacro::Put},
                                                           {"%COOKIE", TFileMacro::Cookie}};
  for (const auto &[Caption, Kind] : FileItems)
    connect(Files->addAction(QString::fromLatin1(Caption)), &QAction::triggered, this,
            [this, K = Kind] { PropertyChanged(u"AddFileMacro", static_cast<int>(K)); });
  MenuBar->addAction(actFormat);
  connect(actFormat, &QAction::triggered, this, [this](bool On) {
    if (!fProgrammatic) PropertyChanged(u"TplMessageFormat", On ? 1 : 0);
  });
  fProps[u"TplMessageFormat"] = actFormat;

  QMenu *Edit = MenuBar->addMenu(QStringLiteral("&Edit"));
  AddProp(Edit, u"Undo", QStringLiteral("&Undo"));
  AddProp(Edit, u"Redo", QStringLiteral("&Redo"));
  Edit->addSeparator();
  AddProp(Edit, u"Cut", QStringLiteral("Cu&t"));
  AddProp(Edit, u"Copy", QStringLiteral("&Copy"));
  AddProp(Edit, u"Paste", QStringLiteral("&Paste"));
  AddProp(Edit, u"Delete", QStringLiteral("&Delete"));
  AddProp(Edit, u"SelectAll", QStringLiteral("Select &All"));
  Edit->addSeparator();
  // The entry is enabled by the list as it stands at this moment, so Emoticons has to be filled
  // before Init.
  AddProp(Edit, u"InsSmile", QStringLiteral("Insert &emoticon..."))->setEnabled(!Emoticons.empty());
  AddProp(Edit, u"AutoWrap", QStringLiteral("Automatic &wrap"), true);
  QMenu *Align = Edit->addMenu(QStringLiteral("A&lignment"));
  const std::pair<const char *, TTextAlign> Aligns[] = {{"Left", TTextAlign::Left},
                                                        {"Center", TTextAlign::Center},
                                                        {"Right", TTextAlign::Right},
                                                        {"Justify", TTextAlign::Justify}};
  for (const auto &[Caption, V] : Aligns) {
    QAction *A = Align->addAction(QString::fromLatin1(Caption));
    connect(A, &QAction::triggered, this, [this, V = V] { PropertyChanged(u"TextAlign", static_cast<int>(V)); });
  }
  // The popup shares the very same action objects with the Edit menu, so enabling, disabling or
  // ticking one shows in both places.
  mPopup->addActions(Edit->actions());

  QMenu *Spell = MenuBar->addMenu(QStringLiteral("&Spelling"));
  AddProp(Spell, u"AutoSpell", QStringLiteral("Check &automatically"), true);
  AddProp(Spell, u"SpellAll", QStringLiteral("Check &all"));
  AddProp(Spell, u"SpellFromCursor", QStringLiteral("Check from &cursor"));
  fLangMenu = Spell->addMenu(QStringLiteral("&Languages"));
  AddProp(Spell, u"SpellDict", QStringLiteral("User &dictionaries..."));
  AddProp(Spell, u"SpellOpts", QStringLiteral("&Options..."));
  FillSpellLanguages();

  QMenu *View = MenuBar->addMenu(QStringLiteral("&View"));
  AddProp(View, u"TplPreview", QStringLiteral("&Preview"), true);
  fProfileMenu = View->addMenu(QStringLiteral("Viewer &profile"));
  AddProp(View, u"EditViewerProfiles", QStringLiteral("&Edit viewer profiles..."));
  FillViewerProfiles();

  QMenu *Table = MenuBar->addMenu(QStringLiteral("&Table"));
  AddProp(Table, u"InsertRowU", QStringLiteral("Insert row &above"));
  AddProp(Table, u"InsertRowD", QStringLiteral("Insert row &below"));
  AddProp(Table, u"InsertColL", QStringLiteral("Insert column &left"));
  AddProp(Table, u"InsertColR", QStringLiteral("Insert column &right"));
  AddProp(Table, u"DelRow", QStringLiteral("Delete r&ow"));
  AddProp(Table, u"DelCol", QStringLiteral("Delete co&lumn"));
  AddProp(Table, u"MergeCell", QStringLiteral("&Merge cells"));
  AddProp(Table, u"meHtmlTableProp", QStringLiteral("Table &properties"));

  ++fProgrammatic;
  Prop(u"AutoSpell")->setChecked(EditorSettings().Autospell);
  Prop(u"AutoWrap")->setChecked(true);
  --fProgrammatic;
  // The editor is created only after all actions exist: UseDriver ends in RefreshProps, which uses
  // Undo, Copy, DelRow and others without a null check as soon as fProps holds anything.
  UseDriver(false, u"");
  // This takes away the user's switch, and PropertyChanged refuses the change to HTML as well.
  // SetTextW does not look at the flag and still opens the HTML editor for HTML text.
  if (DisableHTML) {
    actFormat->setVisible(false);
    actFormat->setEnabled(false);
  }
}

void TFr_Template::FillViewerProfiles() {
  fProfileMenu->clear();
  // The group is exclusive, so ticking one profile unticks the one before.
  auto *G = new QActionGroup(fProfileMenu);
  auto Add = [&](const std::u16string &Caption, std::uint32_t V) {
    QAction *A = fProfileMenu->addAction(Q(Caption));
    A->setCheckable(true);
    A->setData(static_cast<int>(V));
    A->setChecked(V == TemplateViewerProfile());
    G->addAction(A);
    // The id travels as an int and PropertyChanged casts it back to 32 bits unsigned, so large ids
    // survive: 0xFFFFFFFF goes as -1 and returns as 0xFFFFFFFF.
    connect(A, &QAction::triggered, this, [this, V] { PropertyChanged(u"ViewerProfile", static_cast<int>(V)); });
  };
  // Profile 0 is not taken from the database and is offered even when there is no database, so the
  // menu has at least this entry.
  Add(GetLngString(2909), 0);
  if (TConfigDB *DB = GetConfigDB())
    for (int i = 0; i < DB->ViewProfileCount(); ++i)
      if (TMsgViewerProfile *P = DB->GetViewProfile(i)) Add(P->NameW(), P->StoredID);
}

void TFr_Template::FillSpellLanguages() {
  fLangMenu->clear();
  // Captions are the interface texts "SpLng_" + code, else the code; sorted by caption.
  std::vector<std::pair<std::u16string, std::u16string>> Items;
  for (const std::u16string &L : SpellLanguageList()) {
    std::u16string Caption = InterfaceServices().GetNamedUIString(u"SpLng_" + L);
    Items.emplace_back(Caption.empty() ? L : Caption, L);
  }
  std::sort(Items.begin(), Items.end(),
            [](const auto &A, const auto &B) { return CompareTextW(A.first, B.first) < 0; });
  for (const auto &[Caption, L] : Items) {
    QAction *A = fLangMenu->addAction(Q(Caption));
    A->setData(Q(L));
    A->setCheckable(true);
    A->setChecked(std::find(fSpellLangs.begin(), fSpellLangs.end(), L) != fSpellLangs.end());
    connect(A, &QAction::triggered, this, [this, L](bool On) {
      // The click is applied to a copy, and SetSpellLanguages then makes the change, so that menu
      // ticks and live spelling are updated in one place. With "en,de" set, ticking "fr" passes
      // "en,de,fr" and unticking "en" passes "de".
      auto Now = fSpellLangs;
      auto It = std::find(Now.begin(), Now.end(), L);
      if (On && It == Now.end()) Now.push_back(L);
      if (!On && It != Now.end()) Now.erase(It);
      std::u16string Names;
      for (const auto &N : Now) Names += (Names.empty() ? u"" : u",") + N;
      SetSpellLanguages(Names);
    });
  }
}

std::vector<std::u16string> TFr_Template::SpellLanguageList() const { return TplSpeller().Languages(); }

std::u16string TFr_Template::SpellLanguages() const {
  std::u16string Names;
  for (const auto &N : fSpellLangs) Names += (Names.empty() ? u"" : u",") + N;
  return Names;
}

// Can be called before Init: without a language menu only the list is kept, and FillSpellLanguages
// ticks the entries from it later. The ticks are matched by the code in the action's data, not by
// the caption.
void TFr_Template::SetSpellLanguages(const std::u16string &Names) {
  fSpellLangs = SplitSpellLanguages(Names);
  if (fLangMenu)
    for (QAction *A : fLangMenu->actions())
      A->setChecked(std::find(fSpellLangs.begin(), fSpellLangs.end(), A->data().toString().toStdU16String()) !=
                    fSpellLangs.end());
  UpdateLiveSpelling();
}

// Once UseDriver has run, exactly one of HtmlDriver and TxtDriver is set; before that both are
// null and so is the result.
QWidget *TFr_Template::DriverWidget() const {
  return HtmlDriver ? static_cast<QWidget *>(HtmlDriver) : TxtDriver ? TxtDriver->Widget() : nullptr;
}

void TFr_Template::UpdateLiveSpelling() {
  // The tick of the AutoSpell action decides, not the stored setting, so callers must set the tick
  // first. Before Init there is no such action and live spelling counts as off.
  const bool On = Prop(u"AutoSpell") && Prop(u"AutoSpell")->isChecked();
  if (TxtDriver) {
    TxtDriver->SetLiveSpelling(On, fSpellLangs);
    return;
  }
  delete fHighlighter;
  fHighlighter = nullptr;
  // The HTML editor driver marks words on its spell thread; only the
  // stand-in edit gets the frame's highlighter.
  if (fHtmlEditor && fHtmlEditor->SetLiveSpelling(On, fSpellLangs)) return;
  // The highlighter is handed the address of the frame's language list, so it must not outlive the
  // frame; the destructor deletes it before the members go.
  if (On && HtmlDriver) fHighlighter = NewTplSpellHighlighter(HtmlDriver->document(), &fSpellLangs);
}

// Replaces the current editor by a new one holding PlainText. Formatting and undo history are not
// carried over, so a caller that wants to keep the text must read it before the call. The old
// control stays alive until the new one is in the layout.
void TFr_Template::UseDriver(bool Html, const std::u16string &PlainText) {
  QWidget *Old = DriverWidget();
  std::unique_ptr<TTplHtmlEditor> OldEditor = std::move(fHtmlEditor);
  std::unique_ptr<TTplTxtEditor> OldTxt = std::move(fTxtEditor);
  if (Old) Old->disconnect(this);
  // The old driver's callbacks capture the frame, so they are cleared before the driver is
  // destroyed and cannot start timers for an editor that is going away.
  if (OldTxt) OldTxt->OnChange = OldTxt->OnSelectionChange = nullptr;
  if (Html) {
    // With no factory, or one that returns null, a plain QTextEdit takes its place. In that case
    // fHtmlEditor stays null while HtmlDriver is set, and the other methods tell the two cases
    // apart by this.
    if (TplHtmlEditorFactory()) fHtmlEditor = TplHtmlEditorFactory()(pnREdit);
    if (fHtmlEditor) {
      HtmlDriver = fHtmlEditor->Edit();
      fHtmlEditor->SetPlainText(PlainText);
    } else {
      HtmlDriver = new QTextEdit(pnREdit);
      HtmlDriver->setAcceptRichText(true);
      HtmlDriver->setPlainText(Q(PlainText));
    }
    TxtDriver = nullptr;
  } else {
    if (TplTxtEditorFactory()) fTxtEditor = TplTxtEditorFactory()(pnREdit);
    if (!fTxtEditor) fTxtEditor = MakeTplPlainTextEdit(pnREdit);
    TxtDriver = fTxtEditor.get();
    TxtDriver->SetText(PlainText);
    HtmlDriver = nullptr;
  }
  // The control is added only if the layout does not hold it yet, since a factory gets the panel
  // and may have placed it there itself.
  if (fEditLayout->indexOf(DriverWidget()) < 0) fEditLayout->addWidget(DriverWidget());
  // The highlighter works on the old document, so it is deleted before that document's editor is
  // destroyed below.
  delete fHighlighter;
  fHighlighter = nullptr;
  // A driver's control goes with its driver.
  if (OldEditor) OldEditor.reset();
  else if (OldTxt) OldTxt.reset();
  else delete Old;
  itshtml = Html;
  ++fProgrammatic;
  actFormat->setChecked(Html);
  --fProgrammatic;
  // Hooking comes after the text has been put in, so filling the new editor does not start the
  // preview and undo timers.
  HookDriver();
  RefreshProps();
}

void TFr_Template::HookDriver() {
  auto Changed = [this] {
    fPreviewTimer->start();
    fUndoTimer->start();
  };
  auto Sel = [this] {
    // In a visible window the update waits for the timer, so dragging a selection does not refresh
    // the actions at each step. In a hidden window it runs at once, and the action states are
    // right without an event loop.
    if (window()->isVisible())
      fSelTimer->start();
    else
      UpdateSelectionProps();
  };
  if (HtmlDriver) {
    HtmlDriver->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(HtmlDriver, &QWidget::customContextMenuRequested, this, [this](const QPoint &P) { ShowContextMenu(P); });
    connect(HtmlDriver->document(), &QTextDocument::contentsChanged, this, Changed);
    connect(HtmlDriver, &QTextEdit::selectionChanged, this, Sel);
    connect(HtmlDriver, &QTextEdit::cursorPositionChanged, this, [this] { UpdateTableProps(); });
  } else {
    TxtDriver->OnChange = Changed;
    TxtDriver->OnSelectionChange = Sel;
    // The plain-text editor shows the menu itself and only asks which one: the spelling menu for a
    // misspelled word, otherwise the common popup.
    TxtDriver->OnPopup = [this](int Pos) {
      QMenu *M = PrepareSpellPopup(Pos);
      return M ? M : mPopup;
    };
  }
  UpdateLiveSpelling();
}

void TFr_Template::RefreshProps() {
  // Before Init there are no actions to refresh. After it an editor must exist, because the lines
  // below use TxtDriver without a check whenever HtmlDriver is null.
  if (fProps.empty()) return;
  Prop(u"Undo")->setEnabled(HtmlDriver ? HtmlDriver->document()->isUndoAvailable() : TxtDriver->CanUndo());
  Prop(u"Redo")->setEnabled(HtmlDriver ? HtmlDriver->document()->isRedoAvailable() : TxtDriver->CanRedo());
  ++fProgrammatic;
  // The setting is shared with other editors and may have changed elsewhere, so the tick is taken
  // from it again.
  Prop(u"AutoSpell")->setChecked(EditorSettings().Autospell);
  --fProgrammatic;
  UpdateSelectionProps();
  UpdateTableProps();
}

void TFr_Template::UpdateSelectionProps() {
  if (fProps.empty() || !DriverWidget()) return;
  const bool Has = HtmlDriver ? HtmlDriver->textCursor().hasSelection() : TxtDriver->HasSelection();
  for (const char16_t *N : {u"Copy", u"Cut", u"Delete"}) Prop(N)->setEnabled(Has);
}

bool TFr_Template::CaretInTable() const { return HtmlDriver && HtmlDriver->textCursor().currentTable(); }

void TFr_Template::UpdateTableProps() {
  if (fProps.empty()) return;
  // A plain-text editor has no tables, so all table commands are off there. Outside a table the
  // properties entry is hidden as well, while the others are only greyed.
  const bool In = CaretInTable();
  Prop(u"meHtmlTableProp")->setVisible(In);
  for (const char16_t *N : {u"DelCol", u"DelRow", u"InsertColL", u"InsertColR", u"InsertRowD", u"InsertRowU",
                            u"MergeCell", u"meHtmlTableProp"})
    Prop(N)->setEnabled(In);
}

void TFr_Template::RunTableCommand(const std::u16string &Name) {
  if (!HtmlDriver) return;
  QTextCursor C = HtmlDriver->textCursor();
  QTextTable *T = C.currentTable();
  if (!T) return;
  const QTextTableCell Cell = T->cellAt(C);
  const int R = Cell.row(), Col = Cell.column();
  // Qt inserts before the given index. With the caret in row 2, inserting above uses index 2 and
  // pushes the current row to 3, while inserting below uses index 3; an index equal to the row
  // count appends. Columns work the same way.
  if (Name == u"InsertRowU") T->insertRows(R, 1);
  else if (Name == u"InsertRowD") T->insertRows(R + 1, 1);
  else if (Name == u"InsertColL") T->insertColumns(Col, 1);
  else if (Name == u"InsertColR") T->insertColumns(Col + 1, 1);
  else if (Name == u"DelRow") T->removeRows(R, 1);
  else if (Name == u"DelCol") T->removeColumns(Col, 1);
  else if (Name == u"MergeCell") T->mergeCells(C);
  // Removing the last row or column removes the table itself, so the table commands are checked
  // again. T must not be used from here on.
  UpdateTableProps();
}

void TFr_Template::ShowPreview(bool On) {
  if (!On) {
    if (fPreview) fPreview->hide();
    return;
  }
  if (!fPreview) {
    fPreview = new TTemplatePreviewer(nullptr);
    // Closing only hides the window, so fPreview stays valid and the same window is shown the next
    // time.
    fPreview->setAttribute(Qt::WA_DeleteOnClose, false);
    fPreview->OnUserNeeded = [this] {
      // The user is looked up when the preview first needs one and then kept in User; as long as
      // the result is null, each request asks again.
      if (!User && OnUserNeeded) User = OnUserNeeded();
      fPreview->User = User;
    };
    fPreview->installEventFilter(this);
  }
  // Profile and text are set at every opening, because the timer skips a hidden preview and
  // another frame may have changed the shared profile meanwhile.
  fPreview->SetViewerProfile(TemplateViewerProfile());
  fPreview->SetTemplate(GetTextW());
  fPreview->show();
}

bool TFr_Template::eventFilter(QObject *O, QEvent *E) {
  // Closing the preview hides it and switches the preview off.
  if (O == fPreview && E->type() == QEvent::Close) {
    ++fProgrammatic;
    Prop(u"TplPreview")->setChecked(false);
    --fProgrammatic;
  }
  // The event is passed on, not swallowed, so the window still closes.
  return QWidget::eventFilter(O, E);
}

bool TFr_Template::WordAt(int Pos, int &Start, int &End, std::u16string &Word) const {
  // In the HTML editor words are looked for in the block of the position.
  std::u16string Text;
  int Base = 0;
  if (HtmlDriver) {
    const QTextBlock B = HtmlDriver->document()->findBlock(Pos);
    if (!B.isValid()) return false;
    Text = B.text().toStdU16String();
    Base = B.position();
  } else if (TxtDriver) {
    Text = TxtDriver->Text();
  }
  // Ranges are relative to Text, and Base shifts them to document positions. Both ends count as
  // hits: in a block starting at 20, a word at 4 to 9 is found from 24 up to 29, so a click just
  // behind its last letter works. When nothing matches, the output parameters stay untouched.
  for (const auto &[S, E] : TplSpellWordRanges(Text))
    if (Base + S <= Pos && Pos <= Base + E) {
      Start = Base + S;
      End = Base + E;
      Word = Text.substr(static_cast<std::size_t>(S), static_cast<std::size_t>(E - S));
      return true;
    }
  return false;
}

// Returns null when there is no word at the position, no language is set or the word is spelled
// correctly, and the caller then shows the common popup. Otherwise the word, its range and the
// suggestions are stored in the frame, since the choice arrives later through PropertyChanged.
QMenu *TFr_Template::PrepareSpellPopup(int Pos) {
  int Start = -1, End = -1;
  std::u16string Word;
  if (!WordAt(Pos, Start, End, Word) || fSpellLangs.empty() || TplSpeller().Check(Word, fSpellLangs)) return nullptr;
  LastMisSpell = Word;
  fSpellWordStart = Start;
  fSpellWordEnd = End;
  fSpellSuggestions = TplSpeller().Suggest(Word, fSpellLangs, kMaxSpellSuggestions);
  mSpellPopup->clear();
  for (std::size_t i = 0; i < fSpellSuggestions.size(); ++i) {
    QAction *A = mSpellPopup->addAction(Q(fSpellSuggestions[i]));
    A->setObjectName(QStringLiteral("SpellWords"));
    // The command value is the index into fSpellSuggestions, so that list must stay unchanged
    // until the menu is rebuilt.
    connect(A, &QAction::triggered, this, [this, i] { PropertyChanged(u"SpellWords", static_cast<int>(i)); });
  }
  QAction *None = mSpellPopup->addAction(QStringLiteral("(no suggestions)"));
  None->setObjectName(QStringLiteral("nosuggestions1"));
  None->setEnabled(false);
  None->setVisible(fSpellSuggestions.empty());
  mSpellPopup->addSeparator();
  QAction *Ignore = mSpellPopup->addAction(QStringLiteral("&Ignore"));
  Ignore->setObjectName(QStringLiteral("IgnoreWord"));
  // The language submenu is the one from the Spelling menu. It belongs to that menu, so clearing
  // this popup takes it out without deleting it.
  mSpellPopup->addMenu(fLangMenu);
  return mSpellPopup;
}

void TFr_Template::ShowContextMenu(const QPoint &Pos) {
  // The HTML editor's menu; the plain-text editor asks through OnPopup.
  if (!HtmlDriver) return;
  // For a scroll area such as QTextEdit the requested position is in viewport coordinates, which
  // is what both cursorForPosition and the viewport's mapToGlobal expect.
  QMenu *M = PrepareSpellPopup(HtmlDriver->cursorForPosition(Pos).position());
  (M ? M : mPopup)->popup(HtmlDriver->viewport()->mapToGlobal(Pos));
}

std::vector<std::u16string> TFr_Template::MarkedWords() const {
  if (TxtDriver) return TxtDriver->MarkedWords();
  if (fHtmlEditor && !fHighlighter) return fHtmlEditor->MarkedWords();
  std::vector<std::u16string> Out;
  if (!HtmlDriver) return Out;
  QTextDocument *Doc = HtmlDriver->document();
  for (QTextBlock B = Doc->begin(); B.isValid(); B = B.next())
    for (const QTextLayout::FormatRange &R : B.layout()->formats())
      if (R.format.underlineStyle() == QTextCharFormat::WaveUnderline)
        Out.push_back(B.text().mid(R.start, R.length).toStdU16String());
  return Out;
}

namespace {

// The text of the current editor for the manual check, with a way to
// replace a part of it; HTML blocks count one separator each, as in the
// document's positions.
struct TSpellTarget {
  std::function<std::u16string()> Text;
  std::function<void(int Start, int End, const std::u16string &By)> Replace;
};

}  // namespace

// Returns 2 when no language is set and 0 otherwise, even if there is no editor. Checked counts
// the words looked at and Changed the ones replaced; both are zeroed first, so they are valid on
// every return.
int TFr_Template::SpellCheck(bool FromCursor, int &Checked, int &Changed) {
  Checked = Changed = 0;
  if (fSpellLangs.empty()) return 2;
  TSpellTarget T;
  int From = 0;
  if (HtmlDriver) {
    QTextDocument *Doc = HtmlDriver->document();
    From = FromCursor ? HtmlDriver->textCursor().position() : 0;
    // The raw text has one character for each document position, block separators included, so
    // word ranges found in it can be used directly as cursor positions.
    T.Text = [Doc] { return Doc->toRawText().toStdU16String(); };
    T.Replace = [Doc](int Start, int End, const std::u16string &By) {
      QTextCursor C(Doc);
      C.setPosition(Start);
      C.setPosition(End, QTextCursor::KeepAnchor);
      C.insertText(Q(By));
    };
  } else if (TxtDriver) {
    From = FromCursor ? TxtDriver->CaretPos() : 0;
    T.Text = [this] { return TxtDriver->Text(); };
    T.Replace = [this](int Start, int End, const std::u16string &By) {
      TxtDriver->Select(Start, End);
      TxtDriver->InsertText(By);
    };
  } else {
    return 0;
  }
  // Words are taken from the text as it was when the check began; a
  // replacement moves the later ones by its change in length.
  const std::u16string Text = T.Text();
  int Offset = 0;
  for (const auto &[S, E] : TplSpellWordRanges(Text)) {
    // The word the caret stands in is checked too.
    if (E < From) continue;
    ++Checked;
    const std::u16string Word = Text.substr(static_cast<std::size_t>(S), static_cast<std::size_t>(E - S));
    if (TplSpeller().Check(Word, fSpellLangs)) continue;
    LastMisSpell = Word;
    // Without a callback the misspelled words are only counted, and LastMisSpell ends up with the
    // last of them.
    if (!OnSpellWord) continue;
    const std::u16string By = OnSpellWord(Word, TplSpeller().Suggest(Word, fSpellLangs, kMaxSpellSuggestions));
    // An empty answer or the word itself leaves the text as it is and does not count as a change.
    if (By.empty() || By == Word) continue;
    T.Replace(S + Offset, E + Offset, By);
    // Replacing a 3-letter word by one of 5 letters adds 2, so a later word found at 10 to 14 is
    // replaced at 12 to 16. A shorter replacement makes the offset go down.
    Offset += static_cast<int>(By.size()) - (E - S);
    ++Changed;
  }
  return 0;
}

void TFr_Template::InsertEmoticon(const TEmoticon &E) {
  // An emoticon with neither text nor picture is ignored, so a picker that returns an empty one
  // leaves the editor alone.
  if (E.Text.empty() && E.Picture.empty()) return;
  // The picture is used only in the HTML editor and only if the settings do not ask for textual
  // ones; in all other cases the text is inserted.
  if (HtmlDriver && !E.Picture.empty() && !EditorSettings().InsertTextualSmiles) {
    HtmlDriver->textCursor().insertImage(Q(E.Picture));
    HtmlDriver->setFocus();
    return;
  }
  InsertText(E.Text);
}

void TFr_Template::SetTextW(const std::u16string &Text) {
  std::u16string S = Text;
  // A leading "#H" is cut off when something follows it; a text that is just "#H" stays as it is.
  // The mark does not choose the editor: IsHtmlText judges the remaining text.
  if (S.size() > 2 && S.compare(0, 2, u"#H") == 0) S.erase(0, 2);
  const bool Html = IsHtmlText(S);
  // The editor is kept when it already has the right kind. The second test is needed for the first
  // call with plain text, when Html is false and HtmlDriver is null but there is no editor at all.
  if (Html != (HtmlDriver != nullptr) || !DriverWidget()) UseDriver(Html, u"");
  itshtml = Html;
  if (fHtmlEditor)
    fHtmlEditor->SetHtml(S);
  else if (HtmlDriver)
    HtmlDriver->setHtml(Q(S));
  else
    TxtDriver->SetText(S);
  // Filling the editor may mark it as changed, so the flag is cleared last and a freshly loaded
  // template counts as unmodified.
  SetModified(false);
}

std::u16string TFr_Template::GetTextW() const {
  if (fHtmlEditor && itshtml) return fHtmlEditor->GetHtml();
  if (HtmlDriver) return (itshtml ? HtmlDriver->toHtml() : HtmlDriver->toPlainText()).toStdU16String();
  return TxtDriver ? TxtDriver->Text() : std::u16string();
}

bool TFr_Template::Modified() const {
  const bool Doc = HtmlDriver ? HtmlDriver->document()->isModified()
                              : TxtDriver && TxtDriver->Modified();
  // A format switch creates a new document whose own flag does not tell of the switch, so
  // fFmtModified records it separately.
  return Doc || fFmtModified;
}

void TFr_Template::SetModified(bool V) {
  if (HtmlDriver) HtmlDriver->document()->setModified(V);
  if (TxtDriver) TxtDriver->SetModified(V);
  // The format flag is cleared for either value; with true, the editor's own flag set above
  // carries the mark.
  fFmtModified = false;
}

void TFr_Template::InsertText(const std::u16string &Text) {
  // Inserted as plain text, so markup in a macro is not interpreted. In the HTML editor it
  // replaces a selection. The focus then goes back to the editor, since the call mostly follows a
  // menu click.
  if (HtmlDriver)
    HtmlDriver->insertPlainText(Q(Text));
  else if (TxtDriver)
    TxtDriver->InsertText(Text);
  if (QWidget *W = DriverWidget()) W->setFocus();
}

// Single entry point for commands, from menu actions and from code. The meaning of Value depends
// on Name: a message number for macros, an enum value, a list index, a profile id or 1 and 0 for
// on and off. Exceptions end here in an error box.
void TFr_Template::PropertyChanged(const std::u16string &Name, int Value) {
  try {
    if (Name == u"TextMacros" || Name == u"SenderMacros" || Name == u"RcptMacros" || Name == u"DefineMacros" ||
        Name == u"MiscMacros") {
      if (Value > 1 && Value <= 3671) InsertText(MacroTextOf(Value));
    } else if (Name == u"AddFileMacro") {
      if (Value >= 0 && Value <= static_cast<int>(TFileMacro::Cookie)) InsertFileMacro(static_cast<TFileMacro>(Value));
    } else if (Name == u"TplMessageFormat") {
      const bool ToHtml = Value == 1;
      if (ToHtml == itshtml) return;
      if (ToHtml && fDisableHtml) return;
      // Leaving HTML drops all formatting, hence the question. The click has already unticked the
      // action, so a refusal has to tick it again.
      if (!ToHtml && !AskYesNoWarning(GetLngString(3015))) {
        ++fProgrammatic;
        actFormat->setChecked(true);
        --fProgrammatic;
        return;
      }
      // The text is read before UseDriver destroys the editor that holds it.
      const std::u16string Plain = HtmlDriver ? HtmlDriver->toPlainText().toStdU16String() : TxtDriver->Text();
      UseDriver(ToHtml, Plain);
      fFmtModified = true;
    } else if (Name == u"TplPreview") {
      ShowPreview(Value != 0);
    } else if (Name == u"ViewerProfile") {
      SetTemplateViewerProfile(static_cast<std::uint32_t>(Value));
      if (fPreview) fPreview->SetViewerProfile(TemplateViewerProfile());
    } else if (Name == u"EditViewerProfiles") {
      MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kRequestViewerProfiles, kViewerProfilesArg);
    } else if (Name == u"AutoSpell") {
      EditorSettings().Autospell = Value != 0;
      // When the command comes from code and not from a click, the tick has not moved yet. It is
      // set before UpdateLiveSpelling because that method reads the tick.
      ++fProgrammatic;
      Prop(u"AutoSpell")->setChecked(Value != 0);
      --fProgrammatic;
      UpdateLiveSpelling();
    } else if (Name == u"SpellAll" || Name == u"SpellFromCursor") {
      int Checked = 0, Changed = 0;
      const int R = SpellCheck(Name == u"SpellFromCursor", Checked, Changed);
      if (R == 0) InfoBox(FormatW(GetLngString(542), {Checked, Changed}));
      if (R == 2) ErrorBox(GetLngString(2914));
    } else if (Name == u"SpellDict" || Name == u"SpellOpts") {
      const auto &Hook = Name == u"SpellDict" ? OnEditUserDicts : OnSpellOptions;
      if (Hook && Hook()) {
        // A hook that returns true asks for a new check. The frame's own highlighter marks its
        // document again; otherwise the driver is given the spelling state once more.
        if (fHighlighter) fHighlighter->rehighlight();
        else UpdateLiveSpelling();
      }
    } else if (Name == u"IgnoreWord") {
    } else if (Name == u"SpellWords") {
      // The choice counts only for the last prepared popup: the index must lie in its suggestions,
      // and a start of -1 means the word has already been dealt with.
      if (Value < 0 || Value >= static_cast<int>(fSpellSuggestions.size()) || fSpellWordStart < 0) return;
      // The word is replaced only while it is still there.
      if (HtmlDriver) {
        QTextCursor C(HtmlDriver->document());
        C.setPosition(fSpellWordStart);
        C.setPosition(fSpellWordEnd, QTextCursor::KeepAnchor);
        if (C.selectedText().toStdU16String() == LastMisSpell) C.insertText(Q(fSpellSuggestions[Value]));
      } else if (TxtDriver) {
        const std::u16string Text = TxtDriver->Text();
        const auto S = static_cast<std::size_t>(fSpellWordStart), N = static_cast<std::size_t>(fSpellWordEnd - fSpellWordStart);
        // The length test has to come first, since compare throws when the start lies beyond the
        // text, which can happen if the text was shortened after the menu was opened.
        if (S + N <= Text.size() && Text.compare(S, N, LastMisSpell) == 0) {
          TxtDriver->Select(fSpellWordStart, fSpellWordEnd);
          TxtDriver->InsertText(fSpellSuggestions[Value]);
        }
      }
      fSpellWordStart = fSpellWordEnd = -1;
    } else if (Name == u"TextAlign" || Name == u"HtmlAlign") {
      // Indexed by the TTextAlign value that the Alignment menu sends, so the order must match
      // that enum. The plain-text editor ignores the command.
      static const Qt::Alignment Aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
      if (HtmlDriver && Value >= 0 && Value < 4) HtmlDriver->setAlignment(Aligns[Value]);
    } else if (Name == u"InsSmile") {
      if (Emoticons.empty() || !OnPickEmoticon) return;
      InsertEmoticon(OnPickEmoticon(Emoticons, lliketxt));
    } else if (Name == u"AutoWrap") {
      if (TxtDriver) TxtDriver->SetWordWrap(Value != 0);
      if (HtmlDriver) HtmlDriver->setLineWrapMode(Value ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    } else if (isVisible() || isEnabled()) {
      // Everything else is a command of the editor itself.
      if (Name.rfind(u"Insert", 0) == 0 || Name == u"DelRow" || Name == u"DelCol" || Name == u"MergeCell") {
        // Starting with "Insert" covers InsertRowU, InsertRowD, InsertColL and InsertColR;
        // RunTableCommand tells them apart and does nothing when the caret is not in a table.
        RunTableCommand(Name);
        return;
      }
      // The plain-text driver gets the name unchanged and interprets it itself, while for the HTML
      // editor the lambda below maps the known names to QTextEdit calls and ignores the rest.
      if (TxtDriver) TxtDriver->Command(Name);
      auto Run = [&](QTextEdit *D) {
        if (Name == u"Undo") D->undo();
        else if (Name == u"Redo") D->redo();
        else if (Name == u"Cut") D->cut();
        else if (Name == u"Copy") D->copy();
        else if (Name == u"Paste") D->paste();
        else if (Name == u"SelectAll") D->selectAll();
        else if (Name == u"Delete") D->textCursor().removeSelectedText();
      };
      if (HtmlDriver) Run(HtmlDriver);
    }
  } catch (const Exception &E) {
    ErrorBox(E.Message());
  }
}

QString TFr_Template::TextFileFilter() {
  const int A = LegacyAnsiCodePage(), O = LegacyOemCodePage();
  // The order of the rows is a contract with CharsetOfFilter, which gets the chosen row counted
  // from 1. Moving or adding a row means changing the cases there too.
  const std::pair<std::u16string, const char16_t *> Rows[] = {
      {Fill(2944, u"Text files", 0), u"*.txt;*.text"},
      {Fill(2940, u"Text files in \"Windows-%d\" character set", A), u"*.txt;*.text"},
      {Fill(2941, u"Text files in \"DOS-%d\" character set", O), u"*.txt;*.text"},
      {Fill(2942, u"Text files in \"UTF-8\" character set", 0), u"*.txt;*.text;*.utf8"},
      {Fill(2943, u"Text files in UNICODE (\"UTF-16\")", 0), u"*.txt;*.text"},
      {Fill(2946, u"Any file in \"Windows-%d\" character set", A), u"*.*"},
      {Fill(2947, u"Any file in \"DOS-%d\" character set", O), u"*.*"},
      {Fill(2948, u"Any file in \"UTF-8\" character set", 0), u"*.*"},
      {Fill(2949, u"Any file in UNICODE (\"UTF-16\")", 0), u"*.*"},
      {Fill(2945, u"All files", 0), u"*.*"},
  };
  QStringList Parts;
  // Descriptions and masks alternate in one list joined by a vertical bar, so the ten rows give
  // twenty parts.
  for (const auto &[D, M] : Rows) Parts << Q(D) << Q(M);
  return Parts.join(QLatin1Char('|'));
}

// Index is the row of TextFileFilter counted from 1: rows 2 to 5 are the text file rows and 6 to 9
// the same character sets for any file. Rows 1 and 10 name no character set and give an empty
// result. With code pages 1252 and 866 the names are "windows-1252" and "ibm866".
std::u16string TFr_Template::CharsetOfFilter(int Index) {
  const std::u16string Ansi = u"windows-" + QString::number(LegacyAnsiCodePage()).toStdU16String();
  const std::u16string Oem = u"ibm" + QString::number(LegacyOemCodePage()).toStdU16String();
  switch (Index) {
    case 2: case 6: return Ansi;
    case 3: case 7: return Oem;
    case 4: case 8: return u"utf-8";
    case 5: case 9: return u"unicode";
    default: return {};
  }
}

std::u16string TFr_Template::FileMacroText(const std::u16string &Macro, const std::vector<std::u16string> &Paths,
                                           const std::u16string &Charset) {
  std::u16string Out;
  for (const std::u16string &P : Paths) {
    std::u16string Quoted;
    for (char16_t c : P) {
      Quoted += c;
      // Quotes and percent signs are doubled inside the quoted path: %ATTACH with a%b.txt gives
      // %ATTACH="a%%b.txt".
      if (c == u'"' || c == u'%') Quoted += c;
    }
    // The joiner stands only between macros, never after the last one. Two files with a character
    // set give %PUT("a.txt","utf-8")%- and, on the next line, %PUT("b.txt","utf-8").
    if (!Out.empty()) Out += u"%-\n";
    if (Charset.empty())
      Out += Macro + u"=\"" + Quoted + u"\"";
    else
      Out += Macro + u"(\"" + Quoted + u"\",\"" + Charset + u"\")";
  }
  return Out;
}

void TFr_Template::InsertFileMacro(TFileMacro Kind) {
  // Indexed by the TFileMacro value, so the order must follow that enum.
  static const char16_t *const Names[] = {u"%ATTACH", u"%INCLUDE", u"%PUT", u"%COOKIE"};
  const bool Attach = Kind == TFileMacro::Attach;
  int Index = 1;
  // Attachments and text files each remember their own folder. Dir is a reference, so the
  // assignment after the dialog stores the folder of the first chosen file for the next time.
  QString &Dir = Attach ? LastAttachDir : LastTextDir;
  const QStringList Files = ShowFileDialog(Q(GetLngString(673)), Dir, QString(), Index, fdoFileMustExist, true, this,
                                           true, Attach ? QString() : QStringLiteral("txt"),
                                           Attach ? QString() : TextFileFilter());
  if (Files.isEmpty()) return;
  Dir = QFileInfo(Files.first()).absolutePath();
  std::vector<std::u16string> Paths;
  for (const QString &F : Files) Paths.push_back(F.toStdU16String());
  // Index holds the filter row the dialog ended with and selects the character set. Attachments
  // are taken without one, so their macros have the short form with the equals sign.
  InsertText(FileMacroText(Names[static_cast<int>(Kind)], Paths, Attach ? std::u16string() : CharsetOfFilter(Index)));
}
