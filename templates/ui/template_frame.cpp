#include "templates/ui/template_frame.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include <map>

#include "foundation/charsets.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/dialog_utils.h"
#include "msgformat/html_text_utils.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

const std::map<std::u16string, std::vector<TMacroMenuItem>> &MacroLists() {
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
  if (auto p = S.find(u"%d"); p != std::u16string::npos) S.replace(p, 2, QString::number(CodePage).toStdU16String());
  return S;
}

}  // namespace

const std::vector<TMacroMenuItem> &MacroMenuItems(const std::u16string &List) {
  static const std::vector<TMacroMenuItem> None;
  auto it = MacroLists().find(List);
  return it == MacroLists().end() ? None : it->second;
}

std::u16string MacroTextOf(int N) {
  for (const auto &[name, items] : MacroLists())
    for (const TMacroMenuItem &I : items)
      if (I.Message == N && N != 1) {
        std::u16string M, D;
        SplitMacroMessage(I, M, D);
        return M;
      }
  return {};
}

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
}

TFr_Template::~TFr_Template() = default;

void TFr_Template::Init(bool DisableHTML) {
  fDisableHtml = DisableHTML;
  for (const char16_t *List : {u"TextMacros", u"SenderMacros", u"RcptMacros", u"DefineMacros", u"MiscMacros"}) {
    QMenu *M = MenuBar->addMenu(Q(List));
    const std::u16string Name = List;
    for (const TMacroMenuItem &I : MacroMenuItems(Name)) {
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
  UseDriver(false, u"");
  if (DisableHTML) {
    actFormat->setVisible(false);
    actFormat->setEnabled(false);
  }
}

QWidget *TFr_Template::DriverWidget() const {
  return HtmlDriver ? static_cast<QWidget *>(HtmlDriver) : static_cast<QWidget *>(TxtDriver);
}

void TFr_Template::UseDriver(bool Html, const std::u16string &PlainText) {
  QWidget *Old = DriverWidget();
  if (Html) {
    HtmlDriver = new QTextEdit(pnREdit);
    HtmlDriver->setAcceptRichText(true);
    HtmlDriver->setPlainText(Q(PlainText));
    TxtDriver = nullptr;
  } else {
    TxtDriver = new QPlainTextEdit(pnREdit);
    TxtDriver->setPlainText(Q(PlainText));
    HtmlDriver = nullptr;
  }
  fEditLayout->addWidget(DriverWidget());
  delete Old;
  itshtml = Html;
  ++fProgrammatic;
  actFormat->setChecked(Html);
  --fProgrammatic;
}

void TFr_Template::SetTextW(const std::u16string &Text) {
  std::u16string S = Text;
  if (S.size() > 2 && S.compare(0, 2, u"#H") == 0) S.erase(0, 2);
  const bool Html = IsHtmlText(S);
  if (Html != (HtmlDriver != nullptr) || !DriverWidget()) UseDriver(Html, u"");
  itshtml = Html;
  if (HtmlDriver)
    HtmlDriver->setHtml(Q(S));
  else
    TxtDriver->setPlainText(Q(S));
  SetModified(false);
}

std::u16string TFr_Template::GetTextW() const {
  if (HtmlDriver) return (itshtml ? HtmlDriver->toHtml() : HtmlDriver->toPlainText()).toStdU16String();
  return TxtDriver ? TxtDriver->toPlainText().toStdU16String() : std::u16string();
}

bool TFr_Template::Modified() const {
  const bool Doc = HtmlDriver ? HtmlDriver->document()->isModified()
                              : TxtDriver && TxtDriver->document()->isModified();
  return Doc || fFmtModified;
}

void TFr_Template::SetModified(bool V) {
  if (HtmlDriver) HtmlDriver->document()->setModified(V);
  if (TxtDriver) TxtDriver->document()->setModified(V);
  fFmtModified = false;
}

void TFr_Template::InsertText(const std::u16string &Text) {
  if (HtmlDriver)
    HtmlDriver->insertPlainText(Q(Text));
  else if (TxtDriver)
    TxtDriver->insertPlainText(Q(Text));
  if (QWidget *W = DriverWidget()) W->setFocus();
}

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
      if (!ToHtml && !AskYesNoWarning(GetLngString(3015))) {
        ++fProgrammatic;
        actFormat->setChecked(true);
        --fProgrammatic;
        return;
      }
      const QString Plain = HtmlDriver ? HtmlDriver->toPlainText() : TxtDriver->toPlainText();
      UseDriver(ToHtml, Plain.toStdU16String());
      fFmtModified = true;
    }
  } catch (const Exception &E) {
    ErrorBox(E.Message());
  }
}

QString TFr_Template::TextFileFilter() {
  const int A = LegacyAnsiCodePage(), O = LegacyOemCodePage();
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
  for (const auto &[D, M] : Rows) Parts << Q(D) << Q(M);
  return Parts.join(QLatin1Char('|'));
}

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
      if (c == u'"' || c == u'%') Quoted += c;
    }
    if (!Out.empty()) Out += u"%-\n";
    if (Charset.empty())
      Out += Macro + u"=\"" + Quoted + u"\"";
    else
      Out += Macro + u"(\"" + Quoted + u"\",\"" + Charset + u"\")";
  }
  return Out;
}

void TFr_Template::InsertFileMacro(TFileMacro Kind) {
  static const char16_t *const Names[] = {u"%ATTACH", u"%INCLUDE", u"%PUT", u"%COOKIE"};
  const bool Attach = Kind == TFileMacro::Attach;
  int Index = 1;
  QString &Dir = Attach ? LastAttachDir : LastTextDir;
  const QStringList Files = ShowFileDialog(Q(GetLngString(673)), Dir, QString(), Index, fdoFileMustExist, true, this,
                                           true, Attach ? QString() : QStringLiteral("txt"),
                                           Attach ? QString() : TextFileFilter());
  if (Files.isEmpty()) return;
  Dir = QFileInfo(Files.first()).absolutePath();
  std::vector<std::u16string> Paths;
  for (const QString &F : Files) Paths.push_back(F.toStdU16String());
  InsertText(FileMacroText(Names[static_cast<int>(Kind)], Paths, Attach ? std::u16string() : CharsetOfFilter(Index)));
}
