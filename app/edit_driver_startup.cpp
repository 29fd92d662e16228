// Start-up wiring of the editor drivers into the windows below them: the
// template edit frame writes HTML in the "html" driver (pictures as links
// to files) and plain text in the "txt" driver, and the "txt" driver's
// manual spelling check is the manual speller over its control.

#include <QMenu>
#include <QTextEdit>

#include <algorithm>
#include <utility>

#include "composer/ui/html_driver.h"
#include "composer/ui/html_editor.h"
#include "composer/ui/txt_driver.h"
#include "templates/ui/tpl_html_editor.h"
#include "templates/ui/tpl_txt_editor.h"
#include "texteditor/editor_control.h"
#include "texteditor/spell/hunspell_engine.h"
#include "texteditor/spell/manual_speller.h"
#include "texteditor/spell/spell_centre.h"
#include "texteditor/text_caret.h"
#include "texteditor/text_lines.h"
#include "texteditor/text_processor.h"

namespace {

// The frame names dictionaries ("en_US"); the spell centre knows the
// languages by its own codes, joined by commas.
std::u16string SpellCentreCodes(const std::vector<std::u16string> &Langs) {
  std::u16string Codes;
  for (const std::u16string &L : Langs) {
    const std::u16string Code = FindHunspellLanguage(L);
    if (!Code.empty()) Codes += (Codes.empty() ? u"" : u",") + Code;
  }
  return Codes;
}

// The "html" driver as the template frame's HTML editor.
class TTplHtmlDriverEditor : public TTplHtmlEditor {
public:
  explicit TTplHtmlDriverEditor(QWidget *Parent) : fDriver(CreateEditDriver(u"html", Parent, Parent, nullptr)) {
    fDriver->AfterCreate();
    fDriver->OnlyImgLink = true;
  }
  QTextEdit *Edit() override { return static_cast<QTextEdit *>(fDriver->GetEditCtl()); }
  void SetHtml(const std::u16string &Html) override {
    fDriver->LoadHTMLstr(Html);
    fDriver->SetModified(false);
  }
  std::u16string GetHtml() override { return fDriver->SaveHTMLstr(); }
  void SetPlainText(const std::u16string &Text) override { fDriver->SetTextW(Text, false); }
  // Live spelling is the driver's own, checked on the spell thread.
  bool SetLiveSpelling(bool On, const std::vector<std::u16string> &Langs) override {
    TWMESpellCentre *Centre = SpellCentre();
    std::vector<int> Ids;
    if (Centre) Ids = Centre->GetLngIndexes(SpellCentreCodes(Langs));
    fDriver->SetSpellCheckLanguages(Ids);
    fDriver->SetAutoSpell(On && !Ids.empty());
    return true;
  }
  std::vector<std::u16string> MarkedWords() override {
    auto *Html = dynamic_cast<EditDrv::THTMLEditCtl *>(fDriver.get());
    return Html ? Html->Core().MarkedWords() : std::vector<std::u16string>();
  }

private:
  std::unique_ptr<TEditDriver> fDriver;
};

// The "txt" driver as the template frame's plain-text editor. The control
// keeps its lines apart; the frame sees them joined by "\n", and positions
// are offsets into that text.
class TTplTxtDriverEditor : public TTplTxtEditor {
public:
  explicit TTplTxtDriverEditor(QWidget *Parent) : fDriver(CreateEditDriver(u"txt", Parent, Parent, nullptr)) {
    fDriver->AfterCreate();
    fDriver->OnModified = [this](TEditDriver &) {
      if (OnChange) OnChange();
    };
    fDriver->OnSelectionChange = [this](TEditDriver &, void *, void *) {
      if (OnSelectionChange) OnSelectionChange();
    };
    // The driver asks for its menu at the caret and pops it up itself.
    fDriver->NeedPopup = [this](TEditDriver &, int, void *&Menu) {
      Menu = OnPopup ? OnPopup(CaretPos()) : nullptr;
    };
  }
  ~TTplTxtDriverEditor() override {
    fDriver->OnModified = nullptr;
    fDriver->OnSelectionChange = nullptr;
  }
  QWidget *Widget() override { return fDriver->GetEditCtl(); }
  std::u16string Text() override {
    std::u16string Out;
    const std::u16string In = fDriver->GetTextW(false);
    Out.reserve(In.size());
    for (std::size_t i = 0; i < In.size(); ++i) {
      if (In[i] == u'\r') {
        Out += u'\n';
        if (i + 1 < In.size() && In[i + 1] == u'\n') ++i;
      } else {
        Out += In[i];
      }
    }
    return Out;
  }
  void SetText(const std::u16string &Text) override {
    std::u16string Lines;
    for (char16_t c : Text) {
      if (c == u'\n') Lines += u'\r';
      Lines += c;
    }
    fDriver->SetTextW(Lines, false);
    fDriver->SetModified(false);
  }
  void InsertText(const std::u16string &Text) override { fDriver->InsertTextW(Text); }
  bool Modified() override { return fDriver->IsModified(); }
  void SetModified(bool V) override { fDriver->SetModified(V); }
  bool CanUndo() override { return Editor().CanUndo(); }
  bool CanRedo() override { return Editor().CanRedo(); }
  bool HasSelection() override { return fDriver->SelectionVisible(); }
  void Command(const std::u16string &Name) override {
    namespace ED = EditDrv;
    static const std::pair<const char16_t *, ED::TEditorCtlCommand> kCommands[] = {
        {u"Undo", ED::ecmUndo},   {u"Redo", ED::ecmRedo},     {u"Cut", ED::ecmCut},
        {u"Copy", ED::ecmCopy},   {u"Paste", ED::ecmPaste},   {u"Delete", ED::ecmDelete},
        {u"SelectAll", ED::ecmSelectAll},
    };
    for (const auto &[N, C] : kCommands)
      if (Name == N) fDriver->ProcessCommand(C);
  }
  void SetWordWrap(bool On) override { fDriver->SetParameter(EditDrv::ecpAutowrap, On ? 1 : 0); }
  int CaretPos() override {
    TMETextCaret &C = Editor().Caret();
    return OffsetOf(C.LineIndex(), C.CharPos());
  }
  void Select(int Start, int End) override {
    int L1 = 0, C1 = 0, L2 = 0, C2 = 0;
    LinePosOf(Start, L1, C1);
    LinePosOf(End, L2, C2);
    TMETextCaret &C = Editor().Caret();
    C.MoveTo(L1, C1, false, true, esmClearSelection);
    C.MoveTo(L2, C2, false, true, esmSelect);
  }
  void SetLiveSpelling(bool On, const std::vector<std::u16string> &Langs) override {
    const std::u16string Codes = SpellCentreCodes(Langs);
    Editor().SetSpellLanguages(Codes);
    const bool Live = On && !Codes.empty();
    fDriver->SetAutoSpell(Live);
    if (Live) fDriver->ResetAutoSpellCheck();
  }
  std::vector<std::u16string> MarkedWords() override {
    std::vector<std::u16string> Out;
    TDizezAdW &E = Editor();
    if (!E.AutoSpellcheck()) return Out;
    TWTextStrings &Lines = E.Driver().Lines();
    for (int i = 0; i < Lines.Count(); ++i) {
      const std::u16string Line = E.GetLine(i);
      for (const TWMESpellWord &W : Lines.GetSpelling(i))
        if (W.Start >= 0 && W.Len > 0 && static_cast<std::size_t>(W.Start + W.Len) <= Line.size())
          Out.push_back(Line.substr(static_cast<std::size_t>(W.Start), static_cast<std::size_t>(W.Len)));
    }
    return Out;
  }

private:
  TDizezAdW &Editor() { return static_cast<TTxtDriver &>(*fDriver).Editor(); }
  int OffsetOf(int Line, int Char) {
    TDizezAdW &E = Editor();
    int Offset = 0;
    for (int i = 0; i < Line; ++i) Offset += static_cast<int>(E.GetLine(i).size()) + 1;
    return Offset + Char;
  }
  void LinePosOf(int Offset, int &Line, int &Char) {
    TDizezAdW &E = Editor();
    const int Count = E.Driver().Lines().Count();
    Line = 0;
    for (; Line + 1 < Count; ++Line) {
      const int Len = static_cast<int>(E.GetLine(Line).size());
      if (Offset <= Len) break;
      Offset -= Len + 1;
    }
    Char = std::max(Offset, 0);
  }
  std::unique_ptr<TEditDriver> fDriver;
};

// The manual speller over the plain-text driver's control.
class TTxtDriverSpeller : public TDriverManualSpeller {
public:
  explicit TTxtDriverSpeller(TDizezAdW &E) : fSpeller(E) {}
  int Check(bool FromCursor) override {
    // The dialog is centred on the screen: the control's window is not known here.
    switch (fSpeller.Execute(nullptr, FromCursor)) {
      case scrFinished: return 0;
      case scrNoLanguages: return 2;
      default: return 1;
    }
  }

private:
  TWMEditManualSpeller fSpeller;
};

struct TEditDriverWiring {
  TEditDriverWiring() {
    (void)HtmlDriverIndex();
    (void)TxtDriverIndex();
    SetTplHtmlEditorFactory([](QWidget *Parent) -> std::unique_ptr<TTplHtmlEditor> {
      return std::make_unique<TTplHtmlDriverEditor>(Parent);
    });
    SetTplTxtEditorFactory([](QWidget *Parent) -> std::unique_ptr<TTplTxtEditor> {
      return std::make_unique<TTplTxtDriverEditor>(Parent);
    });
    SetTxtDriverSpellerFactory([](TDizezAdW &E) -> std::unique_ptr<TDriverManualSpeller> {
      return std::make_unique<TTxtDriverSpeller>(E);
    });
  }
};
TEditDriverWiring gEditDriverWiring;

}  // namespace
