/*
 * Shows pages in a Qt text browser, which also stands in when the installed view service is unset
 * or returns null.
 */
#include "filters/ui/html_view.h"
#include "foundation/hook_tables.h"

TPlainHtmlView::TPlainHtmlView(QWidget *Parent) : QTextBrowser(Parent) {
  // Pages are built by the program; links and remote content stay off.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
}

void TPlainHtmlView::SetHtml(const std::u16string &Html) {
  // Kept as given, because the browser's own toHtml returns markup rewritten by Qt.
  fHtml = Html;
  setHtml(QString::fromStdU16String(Html));
}

std::u16string TPlainHtmlView::ShownText() const { return toPlainText().toStdU16String(); }

PL_HOOK_TABLE(THtmlViewServices, HtmlViewServices)

IHtmlView *CreateHtmlView(QWidget *Parent) {
  if (HtmlViewServices().CreateView)
    if (IHtmlView *V = HtmlViewServices().CreateView(Parent)) return V;
  return new TPlainHtmlView(Parent);
}
