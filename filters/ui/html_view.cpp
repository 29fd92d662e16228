#include "filters/ui/html_view.h"

TPlainHtmlView::TPlainHtmlView(QWidget *Parent) : QTextBrowser(Parent) {
  // Pages are built by the program; links and remote content stay off.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
}

void TPlainHtmlView::SetHtml(const std::u16string &Html) {
  fHtml = Html;
  setHtml(QString::fromStdU16String(Html));
}

std::u16string TPlainHtmlView::ShownText() const { return toPlainText().toStdU16String(); }

THtmlViewServices &HtmlViewServices() {
  static THtmlViewServices S;
  return S;
}

IHtmlView *CreateHtmlView(QWidget *Parent) {
  if (HtmlViewServices().CreateView)
    if (IHtmlView *V = HtmlViewServices().CreateView(Parent)) return V;
  return new TPlainHtmlView(Parent);
}
