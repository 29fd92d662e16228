/*
 * Wraps the plain-text editor control as the driver "Txt", which enters itself in the driver
 * registry during static initialisation. AfterCreate builds the control, its event handlers and
 * the searcher, and has to run before the operations that go through Editor(). Commands,
 * parameters and named properties are then translated into calls or macros of that control, and
 * bodies pass in and out as UTF-16 bytes, low byte first. The control belongs to the parent panel
 * and may die before the driver, so the teardown copes with either order.
 */
#include "composer/ui/txt_driver.h"

#include <QContextMenuEvent>
#include <QDate>
#include <QLocale>
#include <QMenu>
#include <QTime>

#include "composer/ui/edit_panel.h"
#include "texteditor/editor_options.h"
#include "texteditor/mail_lines.h"
#include "texteditor/ui/dizezad_widget.h"
#include "texteditor/ui/search_dialogs.h"
#include "texteditor/ui/text_filer_dialogs.h"
#include "uidef/model/ident_cache.h"

namespace ED = EditDrv;

namespace {

// A local static is built on first use, so the factory can be set even from another file's static
// initialisation, whatever order the files run in.
TTxtSpellerFactory &SpellerFactory() {
  static TTxtSpellerFactory factory;
  return factory;
}

std::vector<std::uint32_t> TxtMenuIds() {
  return {UIIdentOf(u"alignleft"), UIIdentOf(u"aligncenter"), UIIdentOf(u"alignright"), UIIdentOf(u"alignjustify")};
}

// The initialiser does the registration as a side effect. The index it returns is the driver's
// EditorID and the key to its menu and status lists.
const int kTxtIndex = RegisterEditDriver(
    u"Txt", u";txt;", u"txt", TxtMenuIds(), {6},
    [](QWidget *Owner, QWidget *Parent, TPropertyCollection *PropCol) -> std::unique_ptr<TEditDriver> {
      return std::make_unique<TTxtDriver>(Owner, PropCol, Parent);
    });

// Gives the host's pop-up menu instead of the control's own.
class TPopupFilter : public QObject {
public:
  // Parent owns the filter, so it goes away together with the control it watches.
  TPopupFilter(QObject *Parent, std::function<void(bool &)> OnPopup) : QObject(Parent), fOnPopup(std::move(OnPopup)) {}
  // Returning true stops the event and with it the control's own menu; when OnPopup leaves handled
  // false, the event goes on to the control.
  bool eventFilter(QObject *, QEvent *E) override {
    if (E->type() != QEvent::ContextMenu) return false;
    bool handled = false;
    fOnPopup(handled);
    return handled;
  }

private:
  std::function<void(bool &)> fOnPopup;
};

std::u16string DefaultNowText(bool Date) {
  // Built on each call, so a change of the application's default locale shows in the next
  // insertion.
  const QLocale l;
  return (Date ? l.toString(QDate::currentDate(), QLocale::LongFormat)
               : l.toString(QTime::currentTime(), QLocale::ShortFormat))
      .toStdU16String();
}

}  // namespace

// The factory is looked up at each request, so a new one also serves drivers that exist already,
// and an empty one withdraws the manual check.
void SetTxtDriverSpellerFactory(TTxtSpellerFactory Factory) { SpellerFactory() = std::move(Factory); }

int TxtDriverIndex() { return kTxtIndex; }

TTxtDriver::TTxtDriver(QWidget *Owner, TPropertyCollection *PropCol, QWidget *Parent)
    : TEditDriver(Owner, PropCol, Parent), fPropCol(PropCol), NowText(DefaultNowText) {}

// The host may have called BefoDestroy already; a second run finds both pointers empty and does
// nothing.
TTxtDriver::~TTxtDriver() { BefoDestroy(); }

// Dereferences the control without a test, so it may be called only between AfterCreate and the
// end of the control.
TDizezAdW &TTxtDriver::Editor() { return FDizezAdW->Editor(); }

TDizezAdWidget *TTxtDriver::Widget() const { return FDizezAdW; }

void TTxtDriver::AfterCreate() {
  // A second call keeps the first control and its handlers.
  if (FDizezAdW) return;
  FDizezAdW = new TDizezAdWidget(FParent);
  TDizezAdW &e = Editor();
  e.SetBorderStyle(ebsNone);
  e.OnChange = [this] {
    if (OnModified) OnModified(*this);
  };
  e.OnLinkClick = [this](const std::u16string &URL) { OpenURL(URL); };
  e.OnSelectionChange = [this] { SelectionNotify(nullptr, nullptr); };
  // In a scroll area the viewport is the child under the mouse, so that is where the context-menu
  // event arrives.
  FDizezAdW->viewport()->installEventFilter(new TPopupFilter(FDizezAdW, [this](bool &Handled) { Popup(Handled); }));
  auto lines = std::make_unique<TWEmailTextStrings>();
  lines->SetShowSignature(true);
  e.Driver().SetLines(std::move(lines));
  SetupEditorOptions(e);
  fSearcher = std::make_unique<TWMESearcher>(FOwner, u"QTReplace", u"QTSearch", nullptr, nullptr, &e);
  // The account is fetched when the searcher asks for it: the host's handler may set User, which
  // is then passed on. Without a handler the current User is used, null by default.
  fSearcher->OnUserNeeded = [this] {
    if (OnUserNeeded) OnUserNeeded(*this);
    fSearcher->User = User;
  };
  e.OnStartSearch = [this](bool Replace, const std::u16string &Value) { fSearcher->MsgStartSearch(Replace, Value); };
  SetupEditorFiler(FDizezAdW);
  // The panel may free the control before the driver: the searcher then goes
  // with it. Its dialogs are children of the same owner and may be gone
  // already, so a searcher that opened one is let go rather than freed twice.
  QObject::connect(FDizezAdW, &QObject::destroyed, [this] {
    if (fSearcher && (fSearcher->Finder() || fSearcher->Replacer()))
      (void)fSearcher.release();
    fSearcher.reset();
  });
  PlaceInEditPanel(FParent, FDizezAdW);
}

void TTxtDriver::BefoDestroy() {
  // The searcher works on the editor inside the control, so it goes first.
  fSearcher.reset();
  // Keeps the delete below from calling back into the driver. It cuts every receiver of this
  // control's destroyed signal, not just the handler from AfterCreate.
  if (FDizezAdW) FDizezAdW->disconnect(FDizezAdW, &QObject::destroyed, nullptr, nullptr);
  // Deleting the control clears the guarded pointer; if the panel took the control earlier, the
  // pointer is null and this does nothing.
  delete FDizezAdW;
}

// Works on the word at the caret, not the one under the mouse. Handled stays false on the early
// returns, and the control then shows its own menu.
void TTxtDriver::Popup(bool &Handled) {
  if (!NeedPopup) return;
  TDizezAdW &e = Editor();
  std::u16string word;
  const bool spelt = e.GetSpellInfo(e.Caret().LineIndex(), e.Caret().CharPos(), word);
  // Sent before the menu is requested, so the host knows the word when it builds the menu. A
  // misspelt "teh" is passed on and asks for menu kind 2; a correct word sends an empty string,
  // which clears the previous one, and asks for kind 0.
  if (OnSetMisSpell) OnSetMisSpell(*this, spelt ? std::u16string() : word);
  void *menu = nullptr;
  NeedPopup(*this, !spelt && !word.empty() ? 2 : 0, menu);
  if (!menu) return;
  // The host must have stored a QMenu pointer, as the cast from void cannot check or adjust it.
  // popup() returns at once, so the menu has to stay alive after this call; the driver does not
  // free it.
  static_cast<QMenu *>(menu)->popup(QCursor::pos());
  Handled = true;
}

void TTxtDriver::Activated() {}

void TTxtDriver::SetFocus() {
  if (FDizezAdW) FDizezAdW->setFocus();
}

// Null before AfterCreate and again once the control is gone.
QWidget *TTxtDriver::GetEditCtl() { return FDizezAdW; }

// The HTML flag is ignored here and in the text calls below: the control is given and returns
// plain text.
std::u16string TTxtDriver::GetSelectionW(bool) { return Editor().SelText(); }
bool TTxtDriver::SelectionVisible() { return Editor().SelectionVisible(); }
bool TTxtDriver::IsModified() { return Editor().Modified(); }
void TTxtDriver::SetModified(bool V) { Editor().SetModified(V); }
void TTxtDriver::ClearUndoInfo() { Editor().ClearUndo(); }
// Reading and deleting the word are the same control call and differ only in the last argument.
std::u16string TTxtDriver::GetCurrentWord() { return Editor().GetCurrentText(false, false); }
std::u16string TTxtDriver::DeleteCurrentWord() { return Editor().GetCurrentText(false, true); }
void TTxtDriver::InsertTextW(const std::u16string &Text) { Editor().InsertText(Text); }
void TTxtDriver::SetTextW(const std::u16string &Text, bool) { Editor().SetText(Text); }
std::u16string TTxtDriver::GetTextW(bool) { return Editor().Text(); }
void TTxtDriver::SetAutoSpell(bool On) { Editor().SetAutoSpellcheck(On); }
void TTxtDriver::SetSpellCheckLanguages(const std::vector<int> &Ids) { Editor().SetSpellLngIDs(Ids); }
void TTxtDriver::ResetAutoSpellCheck() { Editor().RecheckAll(); }

// Gives null when no factory is set, so a caller must test the result.
std::unique_ptr<TDriverManualSpeller> TTxtDriver::GetManualSpellChecker() {
  return SpellerFactory() ? SpellerFactory()(Editor()) : nullptr;
}

void TTxtDriver::ReplaceSpellWordWith(const std::u16string &Word) {
  TDizezAdW &e = Editor();
  // The returned value is dropped; the call is made for its effect on the editor at the caret, so
  // it has to come before the insertion.
  e.GetWordAt(e.Caret().LineIndex(), e.Caret().CharPos(), true);
  e.InsertText(Word);
}

std::vector<int> TTxtDriver::SupportedBlockTypes() { return {btStream, btColumn, btLine}; }

void TTxtDriver::SetBodyDateW(TStream &Body, bool, TDriverFiles &) {
  // The stream may stand anywhere, for instance at its end after being written, so reading starts
  // from the beginning.
  Body.Seek(0, soBeginning);
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(Body.GetSize(), 0)), '\0');
  // Cuts the buffer to what was really read, so a short read leaves no zero characters at the end
  // of the text.
  bytes.resize(static_cast<std::size_t>(Body.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()))));
  // Two bytes make one character and an odd last byte is dropped: 5 bytes give 2 characters.
  std::u16string text(bytes.size() / 2, u'\0');
  // Puts the low byte first whatever the machine's byte order: AC 20 becomes U+20AC. The unsigned
  // casts matter, since a signed AC would be widened with ones and turn the result into U+FFAC.
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  Editor().SetText(text);
}

// Whatever the caller's set held is replaced by an empty one, as a plain text carries no files.
void TTxtDriver::GetFiles(TDriverFiles &Files) { Files = TDriverFiles(); }

// The reverse of SetBodyDateW: U+20AC is written as AC 20. No byte order mark or final zero is
// added, so the size is exactly twice the number of UTF-16 units, and an empty text gives an empty
// stream.
std::unique_ptr<TMemoryStream> TTxtDriver::GetBodyW(bool &) {
  const std::u16string text = Editor().Text();
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return std::make_unique<TMemoryStream>(std::move(bytes));
}

// Goes through SetParameter and so needs the control; the number is also kept in DefProfile.
void TTxtDriver::SetDefProfile(std::uint32_t Profile) {
  DefProfile = Profile;
  SetParameter(ED::ecpViewerProfile, static_cast<int>(Profile));
}

EditDrv::TSuportFeatues TTxtDriver::SupportedFeatures() {
  return ED::FeatureBit(ED::sfPasteFormated) | ED::FeatureBit(ED::sfFormat) | ED::FeatureBit(ED::sfWrap) |
         ED::FeatureBit(ED::sfReverseSearch) | ED::FeatureBit(ED::sfSupportedBlockTypes);
}

int TTxtDriver::EditorID() { return kTxtIndex; }
std::vector<std::uint32_t> TTxtDriver::GetMenuItems() { return EditDriverMenuIdsOf(kTxtIndex); }
std::vector<std::uint32_t> TTxtDriver::GetStatusItems() { return EditDriverStatusIdsOf(kTxtIndex); }

// Yes/no answers come back as 1 or 0. An unknown parameter reads 0 too, so a caller cannot tell it
// from an option that is off.
int TTxtDriver::GetParameter(int Parameter) {
  TDizezAdW &e = Editor();
  switch (ED::StripTopBit(Parameter)) {
    case ED::ecpAutowrap: return e.GetOption(meoAutoWrap);
    case ED::ecpAutoformat: return e.GetOption(meoAutoFormat);
    case ED::ecpWrapJustify: return e.GetOption(meoFormatJustify);
    case ED::ecpCanUndo: return e.CanUndo();
    case ED::ecpCanRedo: return e.CanRedo();
    case ED::ecpCanPaste: return e.SelectionVisible();
    case ED::ecpLineOriented: return 1;
    case ED::ecpModified: return e.Modified();
    case ED::ecpWantTab: return e.GetOption(meoWantTab);
    default: return 0;  // ecpAutoSpellCheck and ecpViewerProfile read 0 too
  }
}

// The result tells whether the parameter can be set here, not whether its value changed; a state
// such as ecpCanUndo, which can only be read, gives false.
bool TTxtDriver::SetParameter(int Parameter, int Value) {
  TDizezAdW &e = Editor();
  switch (Parameter) {
    case ED::ecpAutoSpellCheck: e.SetAutoSpellcheck(Value != 0); return true;
    case ED::ecpAutowrap: e.SetOption(meoAutoWrap, Value != 0); return true;
    case ED::ecpAutoformat: e.SetOption(meoAutoFormat, Value != 0); return true;
    case ED::ecpWrapJustify: e.SetOption(meoFormatJustify, Value != 0); return true;
    case ED::ecpViewerProfile:
      e.Driver().SetStyleProvider(&GetProfileStyleProvider(static_cast<std::uint32_t>(Value)));
      return true;
    case ED::ecpModified: e.SetModified(Value != 0); return true;
    case ED::ecpWantTab: e.SetOption(meoWantTab, Value != 0); return true;
    default: return false;
  }
}

// Commands without a case are ignored, and the caller is not told.
void TTxtDriver::ProcessCommand(int Command) {
  TDizezAdW &e = Editor();
  switch (ED::StripTopBit(Command)) {
    case ED::ecmFormatLeft: e.ExecuteMacro(u"FormatLeft"); break;
    case ED::ecmFormatRight: e.ExecuteMacro(u"FormatRight"); break;
    case ED::ecmFormatCenter: e.ExecuteMacro(u"FormatCenter"); break;
    case ED::ecmFormatJustify: e.ExecuteMacro(u"FormatJustify"); break;
    case ED::ecmUndo: e.Undo(); break;
    case ED::ecmRedo: e.Redo(); break;
    case ED::ecmCopy: e.CopyToClipboard(); break;
    case ED::ecmCut: e.CutToClipboard(); break;
    case ED::ecmPaste: e.ExecuteMacro(u"Paste"); break;
    case ED::ecmDelete: e.DeleteSelection(); break;
    case ED::ecmSelectAll: e.SelectAll(); break;
    case ED::ecmCopyTo: e.ExecuteMacro(u"BlockWrite"); break;
    case ED::ecmPasteFrom: e.ExecuteMacro(u"BlockRead"); break;
    case ED::ecmFind: e.ExecuteMacro(u"StartSearch"); break;
    case ED::ecmReplace: e.ExecuteMacro(u"StartReplace"); break;
    default: break;
  }
}

// Compares the property id with ids derived from names and stops at the first match: the extra
// lowercase id, then the macro table, then the direct actions. "Searchagain", for example, runs
// the macro FindNext. The second argument is ignored.
void TTxtDriver::PropertyValueChanged(std::uint32_t Property, std::uint32_t) {
  TDizezAdW &e = Editor();
  struct TNamed {
    const char16_t *Property;
    const char16_t *Macro;  // nullptr: an action of the control
  };
  static const TNamed kMacros[] = {
      {u"CopyTo", u"BlockWrite"},   {u"PasteFrom", u"BlockRead"},   {u"Search", u"StartSearch"},
      {u"Replace", u"StartReplace"}, {u"Searchagain", u"FindNext"}, {u"ReverseSearch", u"FindPrev"},
      {u"Evaluate", u"Calculate"},  {u"Uppercase", u"Uppercase"},   {u"Lowercase", u"Lowercase"},
      {u"Changecase", u"InvertCase"}, {u"Capitalise", u"Capitalize"},
  };
  // A second property id that also lowers the case.
  constexpr std::uint32_t kLowercaseAlias = 0xE377BB56;
  // Tested by itself because it is known only as a number, while the table is searched by name.
  if (Property == kLowercaseAlias) {
    e.ExecuteMacro(u"Lowercase");
    return;
  }
  for (const TNamed &n : kMacros)
    if (Property == UIIdentOf(n.Property)) {
      // A new command that is just a macro needs only a row in the table; the chain below is for
      // calls on the control and for inserted text.
      e.ExecuteMacro(n.Macro);
      return;
    }
  // An id that matches no name falls through without effect. The date and time call NowText, so a
  // host that replaces it must supply a callable function: an empty std::function throws when
  // called.
  if (Property == UIIdentOf(u"Copy")) e.CopyToClipboard();
  else if (Property == UIIdentOf(u"Cut")) e.CutToClipboard();
  else if (Property == UIIdentOf(u"Paste")) e.ExecuteMacro(u"Paste");
  else if (Property == UIIdentOf(u"Delete")) e.DeleteSelection();
  else if (Property == UIIdentOf(u"SelectAll")) e.SelectAll();
  else if (Property == UIIdentOf(u"Undo")) e.Undo();
  else if (Property == UIIdentOf(u"Redo")) e.Redo();
  else if (Property == UIIdentOf(u"InsertDate")) e.InsertText(NowText(true));
  else if (Property == UIIdentOf(u"InsertTime")) e.InsertText(NowText(false));
}
