// Start-up wiring of the editor drivers into the windows below them: the
// template edit frame writes HTML in the "html" driver (pictures as links
// to files), and the "txt" driver's manual spelling check is the manual
// speller over its control.

#include <QTextEdit>

#include "composer/ui/html_driver.h"
#include "composer/ui/txt_driver.h"
#include "templates/ui/tpl_html_editor.h"
#include "texteditor/spell/manual_speller.h"

namespace {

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

private:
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
    SetTxtDriverSpellerFactory([](TDizezAdW &E) -> std::unique_ptr<TDriverManualSpeller> {
      return std::make_unique<TTxtDriverSpeller>(E);
    });
  }
};
TEditDriverWiring gEditDriverWiring;

}  // namespace
