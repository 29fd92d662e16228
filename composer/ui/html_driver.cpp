/*
 * Registers the "html" editor driver and implements it as an adapter over one editing core. Host
 * commands and property changes are translated into the core's own command set, while callbacks
 * set in the constructor carry the core's events back to the host. Bodies travel as a byte stream
 * plus a list of picture files, and loading HTML resolves its pictures from that list alone. Some
 * core options are shared between calls, so the saving methods copy the driver's switches into the
 * core first. A separate text filter can strip the default font from saved HTML.
 */
#include "composer/ui/html_driver.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QTextEdit>
#include <QTime>

#include "composer/ui/html_editor.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/pref_viewer_pages.h"
#include "foundation/messages.h"
#include "foundation/ui/dialog_utils.h"
#include "platform/utf.h"
#include "uidef/model/ident_cache.h"

namespace ED = EditDrv;

namespace {

// The property names of the driver's menu, in the registration's order.
const char16_t *const kMenuNames[] = {
    u"TextStyle", u"FontNameN", u"FontSizeS", u"Bold", u"Italic", u"Underline", u"TextColor", u"BkColor",
    u"DocBkg", u"alignleft", u"aligncenter", u"alignright", u"alignjustify", u"TextImage", u"AddLink",
    u"AddHrLine", u"InsSmile", u"ListBullets", u"ListNumbers", u"InsertTable", u"DelCol", u"DelRow",
    u"InsertColL", u"InsertColR", u"InsertRowD", u"InsertRowU", u"MergeCell", u"meHtmlTableProp",
};

// Turns the names into identifiers in table order, so the order of kMenuNames is the order of the
// registered menu.
std::vector<std::uint32_t> HtmlMenuIds() {
  std::vector<std::uint32_t> ids;
  for (const char16_t *n : kMenuNames) ids.push_back(UIIdentOf(n));
  return ids;
}

// The registration runs during static initialisation, and the returned index is kept because
// EditorID and the menu and status lookups need it. The factory receives the parent before the
// property collection, whereas the constructor takes them the other way round.
const int kHtmlIndex = RegisterEditDriver(
    u"html", u";html;", u"html", HtmlMenuIds(), {6},
    [](QWidget *Owner, QWidget *Parent, TPropertyCollection *PropCol) -> std::unique_ptr<TEditDriver> {
      return std::make_unique<ED::THTMLEditCtl>(Owner, PropCol, Parent);
    });

// The commands of the host's named properties.
struct TPropCommand {
  const char16_t *Property;
  ED::TEditorCtlCommand Command;
};
// PropertyValueChanged searches this table from the top and stops at the first match. Several
// properties may share a command, as TextAlign and HtmlAlign do; the core then tells them apart by
// the property's name.
const TPropCommand kPropCommands[] = {
    {u"Bold", ED::ecmFontBold}, {u"Italic", ED::ecmFontItalic}, {u"Underline", ED::ecmFontUnderline},
    {u"TextColor", ED::ecmFontColorSelect}, {u"BkColor", ED::ecmFontBkgColorSelect},
    {u"FontNameN", ED::ecmFontSelect}, {u"FontSizeS", ED::ecmFontSizeChange}, {u"TextStyle", ED::ecmFontStyle},
    {u"DocBkg", ED::ecmSetDocBkg}, {u"TextAlign", ED::ecmAlignChange}, {u"HtmlAlign", ED::ecmAlignChange},
    {u"alignleft", ED::ecmFormatLeft}, {u"alignright", ED::ecmFormatRight}, {u"aligncenter", ED::ecmFormatCenter},
    {u"alignjustify", ED::ecmFormatJustify}, {u"AddHrLine", ED::ecmInsertHrLine}, {u"AddLink", ED::ecmInsertLink},
    {u"ListBullets", ED::ecmInsertListB}, {u"ListNumbers", ED::ecmInsertListN}, {u"TextImage", ED::ecmInsertImage},
    {u"InsertTime", ED::ecmInsertTime}, {u"InsertDate", ED::ecmInsertDate}, {u"InsertTable", ED::ecmInsertTable},
    {u"meHtmlTableProp", ED::ecmTableProp}, {u"DelCol", ED::ecmDelCol}, {u"DelRow", ED::ecmDelRow},
    {u"InsertColL", ED::ecmInsertColL}, {u"InsertColR", ED::ecmInsertColR}, {u"InsertRowD", ED::ecmInsertRowD},
    {u"InsertRowU", ED::ecmInsertRowU}, {u"MergeCell", ED::ecmMergeCell}, {u"SplitCell", ED::ecmSplitCell},
    {u"Copy", ED::ecmCopy}, {u"Cut", ED::ecmCut}, {u"Paste", ED::ecmPaste}, {u"Delete", ED::ecmDelete},
    {u"Undo", ED::ecmUndo}, {u"Redo", ED::ecmRedo}, {u"SelectAll", ED::ecmSelectAll}, {u"Search", ED::ecmFind},
    {u"Searchagain", ED::ecmSearchForward}, {u"ReverseSearch", ED::ecmSearchBackward},
    {u"Replace", ED::ecmReplace},
};

// The manual check of the core, as the driver layer hands it out.
class THtmlDriverSpeller : public TDriverManualSpeller {
public:
  explicit THtmlDriverSpeller(std::unique_ptr<TEditManualSpellChecker> C) : fC(std::move(C)) {}
  // A core that supplied no checker gives 0 here, so callers need not test for it.
  int Check(bool FromCursor) override { return fC ? fC->Execute(FromCursor) : 0; }

private:
  std::unique_ptr<TEditManualSpellChecker> fC;
};

std::string ToLowerUtf8(const std::u16string &S) { return QString::fromStdU16String(S).toLower().toStdString(); }

bool SameNoCase(const std::string &A, const std::string &B) {
  return QString::fromStdString(A).compare(QString::fromStdString(B), Qt::CaseInsensitive) == 0;
}

// Strips only carriage returns, so lines of a CRLF text compare equal to the patterns. Spaces must
// stay, because the font patterns begin with one.
std::string Trimmed(const std::string &S) {
  std::size_t a = 0, b = S.size();
  while (a < b && (S[a] == '\r')) ++a;
  while (b > a && (S[b - 1] == '\r')) --b;
  return S.substr(a, b - a);
}

}  // namespace

int HtmlDriverIndex() { return kHtmlIndex; }

// Splits the text at line feeds, drops the matching lines and joins the rest again. The input is
// returned untouched when no line is a head end tag.
std::string RemoveDefaultFontFromHtml(const std::string &Html, const std::u16string &FontName, int Size) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = Html.find('\n', start);
    // The piece after the last line feed is kept even when empty: "a\n" gives "a" and "", which
    // join back to "a\n".
    lines.push_back(Html.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  bool head = false;
  for (const std::string &l : lines)
    if (SameNoCase(Trimmed(l), "</head>")) head = true;
  if (!head) return Html;
  // With Size 9 and the font Arial the two patterns are " font-size: 9pt;" and " font-family:
  // 'arial';".
  const std::string size = " font-size: " + std::to_string(Size) + "pt;";
  const std::string family = " font-family: '" + ToLowerUtf8(FontName) + "';";
  std::vector<std::string> out;
  bool inRule = false;
  for (const std::string &l : lines) {
    const std::string t = Trimmed(l);
    if (inRule) {
      // The closing brace belongs to the rule, so it is dropped along with the lines before it.
      if (t == "}") inRule = false;
      continue;
    }
    if (t == "body, table /* Normal text */") {
      inRule = true;
      continue;
    }
    if (SameNoCase(t, size) || SameNoCase(t, family)) continue;
    // The untrimmed line is kept, so a carriage return at its end survives the removal.
    out.push_back(l);
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) joined += '\n';
    joined += out[i];
  }
  return joined;
}

std::string RemoveDefaultFont(const std::string &Html, const std::u16string &FontName, int Size) {
  // For Size 10 the first pass removes the 9pt lines and the second the 10pt lines; for Size 12
  // only the 12pt pass runs.
  std::string h = Size == 10 ? RemoveDefaultFontFromHtml(Html, FontName, 9) : Html;
  return RemoveDefaultFontFromHtml(h, FontName, Size);
}

namespace EditDrv {

// The core's window side: an embedded editor has no header grid, no chosen
// charset and no window properties.
class THTMLEditCtl::THost : public TEditCtlHost {
public:
  std::u16string HeaderGridText() override { return u""; }
  TAbstractXLAT *ChosenCharset() override { return nullptr; }
  std::u16string NowText(bool Date) override {
    const QLocale l;
    return (Date ? l.toString(QDate::currentDate(), QLocale::LongFormat)
                 : l.toString(QTime::currentTime(), QLocale::ShortFormat))
        .toStdU16String();
  }
};

THTMLEditCtl::THTMLEditCtl(QWidget *Owner, TPropertyCollection *PropCol, QWidget *Parent)
    : TEditDriver(Owner, PropCol, Parent), fHost(std::make_unique<THost>()) {
  // The core gets a raw pointer to the host. fHost is therefore created first, and as it is
  // declared before fCore it is also destroyed after it.
  fCore = std::make_unique<::THTMLEditCtl>(fHost.get(), Parent);
  ::THTMLEditCtl &c = *fCore;
  c.Options.TabLeaves = true;
  c.Options.DriverPaste = true;
  c.Options.CheckLinkWords = true;
  // Evaluated whenever the core asks, so a changed DefProfile takes effect without setting the
  // callback again. Profile 0, no configuration or an unknown profile all fall back to the global
  // settings.
  c.Options.ViewerSettings = [this] {
    if (DefProfile != 0)
      if (TConfigDB *db = GetConfigDB())
        if (TMsgViewerProfile *p = db->GetViewerProfileByDword(DefProfile)) return p->ViewSettings();
    return GlobalViewerSettings();
  };
  // The options above have to be set before this call, which applies them to the control.
  c.ApplyOptions();
  // No window takes the table split or the end of a double click.
  c.OnPostMessage = [](int) {};
  // The host's handler is looked up when the event happens, so it may be assigned after
  // construction or left unset.
  c.OnModified = [this] {
    if (OnModified) OnModified(*this);
  };
  c.OnSelectionChange = [this] { SelectionNotify(nullptr, nullptr); };
  c.OnEnterEditor = [this] { EnterNotify(nullptr, nullptr); };
  // A target such as "#top" scrolls to the anchor "top" within the document; other targets are
  // handed to OpenURL.
  c.OnFollowLink = [this](const std::u16string &Target) {
    if (!Target.empty() && Target[0] == u'#') fCore->Editor()->scrollToAnchor(QString::fromStdU16String(Target.substr(1)));
    else OpenURL(Target);
  };
  c.OnPopupMenu = [this](const std::u16string &Word) -> QMenu * {
    if (!NeedPopup) return nullptr;
    // The kind stays -1 for an ordinary popup. It becomes 2 only when there is a word and the host
    // has taken it through OnSetMisSpell, which must happen before NeedPopup asks for the menu.
    int kind = -1;
    if (!Word.empty() && OnSetMisSpell) {
      OnSetMisSpell(*this, Word);
      kind = 2;
    }
    // Remains null if the host supplies no menu, and the core then receives null.
    void *menu = nullptr;
    NeedPopup(*this, kind, menu);
    return static_cast<QMenu *>(menu);
  };
  c.OnAttachedContentIds = [this] { return AdditionalFiles; };
  QObject::connect(c.Editor(), &QTextEdit::cursorPositionChanged, c.Editor(), [this] {
    const bool in = fCore->Editor()->textCursor().currentTable() != nullptr;
    // The cursor moves far more often than it enters or leaves a table, so the host hears only of
    // the transitions. LastInTable is updated before the call, so IsInTable already answers
    // correctly inside the handler.
    if (in == LastInTable) return;
    LastInTable = in;
    if (OnInTableChange) OnInTableChange(*this);
  });
}

THTMLEditCtl::~THTMLEditCtl() = default;

// GetBodyW switches the core's option off and leaves it so. The other saving methods call this
// first to bring the driver's own value back.
void THTMLEditCtl::Sync() { fCore->Options.OnlyImgLink = OnlyImgLink; }

// The driver owns the search state, so all four fields are copied into the core before each step.
int THTMLEditCtl::DoFindNext(bool Auto) {
  fCore->LastSearch = LastSearch;
  fCore->LastSearchReplaceText = LastSearchReplaceText;
  fCore->LastSearchOpt = LastSearchOpt;
  fCore->LastSearchReplace = LastSearchReplace;
  return fCore->SearchStep(Auto);
}

// The text goes through the clipboard and replaces what was there. The command is sent straight to
// the core, since the driver's own ecmPasteQuoted case calls this method.
void THTMLEditCtl::DoPasteQuoted(const std::u16string &Text) {
  auto *mime = new QMimeData;
  mime->setText(QString::fromStdU16String(Text));
  // The clipboard takes ownership of the object, so it is not deleted here.
  QApplication::clipboard()->setMimeData(mime);
  fCore->ProcessCommand(::ecmPasteQuoted);
}

std::u16string THTMLEditCtl::GetSelText() { return fCore->GetSelectionW(false); }

// Commands that need the driver's dialogs, search state or notifications are handled in the
// switch. The rest are translated for the core, and those without a counterpart go to the base
// class with the original value, top bit included.
void THTMLEditCtl::ProcessCommand(int Command) {
  const int cmd = StripTopBit(Command);
  switch (cmd) {
    case ecmRedo:
      // The driver and the core have separate enumerations with the same names; the leading "::"
      // picks the core's.
      fCore->ProcessCommand(::ecmRedo);
      SelectionNotify(nullptr, nullptr);
      return;
    case ecmInsertImage: {
      std::u16string file;
      if (OnChoosePicture) {
        file = OnChoosePicture();
      } else {
        int index = 1;
        const QStringList chosen =
            ShowFileDialog(QString(), QString(), QString(), index, 0, false, fCore->Editor(), true, QString(),
                           QString::fromStdU16String(GetLngString(427)));
        if (!chosen.isEmpty()) file = chosen.front().toStdU16String();
      }
      // An empty name means nothing was chosen. The focus returns to the editor in either case.
      if (!file.empty()) fCore->InsertPicture(file);
      SetFocus();
      return;
    }
    case ecmPasteFrom: PasteFile(false); return;
    case ecmPasteQuotedFrom: PasteFile(true); return;
    case ecmPasteQuoted: {
      const QMimeData *d = QApplication::clipboard()->mimeData();
      if (d && d->hasText()) DoPasteQuoted(d->text().toStdU16String());
      return;
    }
    case ecmFind: DoFind(); return;
    case ecmReplace: DoReplace(); return;
    case ecmSearchForward: DoFindNext(false); return;
    // Deliberately consumed here, so it reaches neither the core nor the base class.
    case ecmInsertBr: return;
    default: break;
  }
  ::TEditorCtlCommand w;
  if (ToWindowCommand(static_cast<TEditorCtlCommand>(cmd), w)) fCore->ProcessCommand(w);
  else TEditDriver::ProcessCommand(Command);
}

// A property outside the table only updates LastProp and runs no command.
void THTMLEditCtl::PropertyValueChanged(std::uint32_t Property, std::uint32_t) {
  LastProp = Property;
  for (const TPropCommand &p : kPropCommands)
    if (UIIdentOf(p.Property) == Property) {
      // The core picks the alignment of ecmAlignChange by the property's name.
      fCore->LastProp = p.Property;
      ProcessCommand(p.Command);
      return;
    }
}

void THTMLEditCtl::XLatChange(const std::string &Charset) { fCore->XLatChange(Charset); }

void THTMLEditCtl::SetTemplate(const std::u16string &Template) { fCore->InsertQT(Template, false, true); }

void THTMLEditCtl::SetTextW(const std::u16string &Text, bool AsHTML) { fCore->SetTextW(Text, AsHTML); }

std::u16string THTMLEditCtl::GetTextW(bool AsHTML) {
  Sync();
  return fCore->GetTextW(AsHTML);
}

void THTMLEditCtl::InsertTextW(const std::u16string &Text) { fCore->InsertTextW(Text); }

// The filter needs the same font that the core writes, so name and size come from the first font
// of the core's current viewer settings.
void THTMLEditCtl::SaveAsHTML(TStream &Target) {
  Sync();
  std::string html = fCore->SaveAsHTML();
  if (ClearDefFont) {
    const TFontDesc f = fCore->ViewerSettings().Fonts[0];
    html = RemoveDefaultFont(html, f.Name, f.Size);
  }
  Target.Write(html.data(), static_cast<std::int64_t>(html.size()));
}

// Clearing comes first, so an empty string simply leaves an empty document. The undo information
// is dropped last, so that undo cannot step back past the load.
void THTMLEditCtl::LoadHTMLstr(const std::u16string &Html) {
  fCore->ClearRVE();
  if (!Html.empty()) fCore->LoadHtml(Html);
  fCore->ClearUndoInfo();
}

std::u16string THTMLEditCtl::SaveHTMLstr() {
  TMemoryStream s;
  SaveAsHTML(s);
  std::string h = s.DataString();
  // Zero bytes become spaces before the conversion, which keeps the length unchanged.
  for (char &ch : h)
    if (ch == '\0') ch = ' ';
  return Utf8ToUtf16(h);
}

void THTMLEditCtl::InsertPictureF(const std::u16string &File) { fCore->InsertPicture(File); }

void THTMLEditCtl::Clear() { fCore->Clear(); }

void THTMLEditCtl::InsertQT(const std::u16string &Template, bool IsSignature, bool Clean) {
  fCore->InsertQT(Template, IsSignature, Clean);
}

// Modified and tab state are read directly; other parameters are translated for the core, and one
// without a counterpart gives 0.
int THTMLEditCtl::GetParameter(int Parameter) {
  const int p = StripTopBit(Parameter);
  if (p == ecpModified) return fCore->IsModified();
  if (p == ecpWantTab) return !fCore->Editor()->tabChangesFocus();
  ::TEditCtlParameter w;
  return ToWindowParameter(static_cast<TEditCtlParameter>(p), w) ? fCore->GetParameter(w) : 0;
}

bool THTMLEditCtl::SetParameter(int Parameter, int Value) {
  switch (StripTopBit(Parameter)) {
    case ecpViewerProfile:
      // The value is looked up before it is used, so an unknown profile leaves the current one in
      // place.
      if (TConfigDB *db = GetConfigDB())
        if (db->GetViewerProfileByDword(static_cast<std::uint32_t>(Value)))
          ProfileChanged(static_cast<std::uint32_t>(Value));
      break;
    case ecpModified: fCore->SetModified(Value != 0); break;
    case ecpWantTab:
      // The two switches are opposites: wanting the Tab key (a nonzero Value) means Tab does not
      // leave the control.
      fCore->Options.TabLeaves = Value == 0;
      fCore->ApplyOptions();
      break;
    default: break;
  }
  return false;
}

bool THTMLEditCtl::QtemplNotFound() { return fCore->QtemplNotFound(); }

void THTMLEditCtl::GetContent(TEditContent &Content) {
  Sync();
  fCore->GetContent(Content);
  ModifiedTmp = false;
}

void THTMLEditCtl::SetSpellCheckLanguages(const std::vector<int> &Ids) { fCore->SetSpellLngIdx(Ids); }
void THTMLEditCtl::ResetAutoSpellCheck() { fCore->RecheckAllSpell(); }
void THTMLEditCtl::SetAutoSpell(bool On) { fCore->SetAutoSpell(On); }
void THTMLEditCtl::CancelSpellChecking() { fCore->CancelSpellChecking(); }

std::unique_ptr<TDriverManualSpeller> THTMLEditCtl::GetManualSpellChecker() {
  return std::make_unique<THtmlDriverSpeller>(fCore->GetManualSpellChecker());
}

bool THTMLEditCtl::SupportFeature(int Feature) {
  switch (Feature) {
    case sfFont: case sfHTMLAlign: case sfHTMLObjects: case sfRedo: case sfImage: return true;
    default: return false;
  }
}

TSuportFeatues THTMLEditCtl::SupportedFeatures() { return FeatureBit(sfRedo); }

int THTMLEditCtl::EditorID() { return kHtmlIndex; }

std::vector<std::uint32_t> THTMLEditCtl::GetMenuItems() {
  std::vector<std::uint32_t> ids = EditDriverMenuIdsOf(kHtmlIndex);
  ids.push_back(0);
  return ids;
}

std::vector<std::uint32_t> THTMLEditCtl::GetStatusItems() { return EditDriverStatusIdsOf(kHtmlIndex); }

void THTMLEditCtl::Activated() { fCore->Editor()->show(); }
void THTMLEditCtl::Deactivated() { fCore->Deactivated(); }
void THTMLEditCtl::SetFocus() { fCore->Editor()->setFocus(); }
QWidget *THTMLEditCtl::GetEditCtl() { return fCore->Editor(); }
std::u16string THTMLEditCtl::GetSelectionW(bool AsHTML) { return fCore->GetSelectionW(AsHTML); }
bool THTMLEditCtl::SelectionVisible() { return fCore->SelectionVisible(); }
bool THTMLEditCtl::IsModified() { return fCore->IsModified(); }
void THTMLEditCtl::SetModified(bool V) { fCore->SetModified(V); }
void THTMLEditCtl::ClearUndoInfo() { fCore->ClearUndoInfo(); }
std::u16string THTMLEditCtl::GetCurrentWord() { return fCore->GetCurrentWord(false); }
std::u16string THTMLEditCtl::DeleteCurrentWord() { return fCore->DeleteCurrentWord(false); }
void THTMLEditCtl::SetCarretPos(int Pos) { fCore->SetCarretPos(Pos); }
std::string THTMLEditCtl::GetCharset() { return fCore->GetCharset(); }
int THTMLEditCtl::GetCarretPos() { return fCore->GetCarretPos(); }

// Reads the whole stream from its start, whatever its position. Plain text is decoded here, while
// HTML goes through LoadHTMLstr with a temporary picture source.
void THTMLEditCtl::SetBodyDateW(TStream &Body, bool Html, TDriverFiles &Files) {
  Body.Seek(0, soBeginning);
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(Body.GetSize(), 0)), '\0');
  // Cut to the number of bytes actually read, which may be below the reported size.
  bytes.resize(static_cast<std::size_t>(Body.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()))));
  if (!Html) {
    // Two bytes form one unit, low byte first: 0x41 0x04 gives 0x0441. An odd last byte is
    // ignored, so 5 bytes give 2 units.
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    fCore->SetTextW(text, false);
    return;
  }
  // The pictures the HTML names come from the given files only.
  auto saved = std::move(fCore->CurGie);
  // The callback holds a reference to Files, so it must not remain installed after this method
  // returns. The first entry with an equal code and a stream wins.
  fCore->CurGie = [&Files](const QString &Src, std::string &Bytes, std::u16string &Name) {
    for (std::size_t i = 0; i < Files.Codes.size() && i < Files.Streams.size(); ++i)
      if (QString::fromStdU16String(Files.Codes[i]) == Src && Files.Streams[i]) {
        TStream &s = *Files.Streams[i];
        // Rewound on each request, as the HTML may name the same picture more than once.
        s.Seek(0, soBeginning);
        Bytes.assign(static_cast<std::size_t>(std::max<std::int64_t>(s.GetSize(), 0)), '\0');
        Bytes.resize(static_cast<std::size_t>(s.Read(Bytes.data(), static_cast<std::int64_t>(Bytes.size()))));
        // The list of names may be shorter than the others; the picture is then given an empty
        // name.
        Name = i < Files.Names.size() ? Files.Names[i] : std::u16string();
        return true;
      }
    return false;
  };
  try {
    LoadHTMLstr(Utf8ToUtf16(bytes));
  } catch (...) {
    // The former source is put back on failure too, before the exception goes on to the caller.
    fCore->CurGie = std::move(saved);
    throw;
  }
  fCore->CurGie = std::move(saved);
}

void THTMLEditCtl::GetFiles(TDriverFiles &Files) {
  std::vector<std::unique_ptr<TMemoryStream>> streams;
  // Starts from an empty set, so entries the caller passed in are discarded.
  Files = TDriverFiles();
  fCore->GetFiles(Files.Names, Files.Codes, streams);
  for (auto &s : streams) Files.Streams.push_back(std::move(s));
}

// Html is set by the core to tell the caller which form the bytes have.
std::unique_ptr<TMemoryStream> THTMLEditCtl::GetBodyW(bool &Html) {
  // The hand-over keeps pictures as pictures, whatever OnlyImgLink says.
  fCore->Options.OnlyImgLink = false;
  return fCore->GetBodyW(Html);
}

void THTMLEditCtl::Assign(TEditDriver &Source) {
  SetCharset(Source.GetCharset());
  bool html = true;
  std::unique_ptr<TMemoryStream> body = Source.GetBodyW(html);
  TDriverFiles files;
  Source.GetFiles(files);
  TMemoryStream empty;
  // A source without a body is treated as an empty stream, so the old content is still replaced.
  TStream &b = body ? static_cast<TStream &>(*body) : static_cast<TStream &>(empty);
  SetBodyDateW(b, html, files);
  SetCarretPos(Source.GetCarretPos());
  // Set after the load, so that the copied document counts as changed whatever state loading left.
  SetModified(true);
}

// Saves the document and its pictures, switches the profile and loads them back. The same profile
// returns early and spares the reload.
void THTMLEditCtl::ProfileChanged(std::uint32_t Profile) {
  if (Profile == DefProfile) return;
  bool html = true;
  std::unique_ptr<TMemoryStream> doc = GetBodyW(html);
  TDriverFiles files;
  GetFiles(files);
  // Read before the reload and restored after it, because a change of profile is not an edit by
  // the user.
  const bool modified = IsModified();
  // Must precede the reload, since the ViewerSettings callback reads DefProfile to find the new
  // fonts.
  DefProfile = Profile;
  SetBodyDateW(*doc, true, files);
  SetModified(modified);
}

void THTMLEditCtl::LoadHtml(TStream &Html) {
  // With an empty file list the lookup fails for each picture the HTML names.
  TDriverFiles none;
  SetBodyDateW(Html, true, none);
}

}  // namespace EditDrv
