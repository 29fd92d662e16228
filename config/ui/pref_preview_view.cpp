/*
 * Builds the HTML of a preview sample and supplies the widget that shows it. PreviewHtml puts the
 * page's colours on the body and writes each run as a span that carries its class and its complete
 * look inline. CreatePrefPreview prefers the view from the service table and otherwise makes a
 * plain text browser.
 */
#include "config/ui/pref_preview_view.h"
#include "foundation/hook_tables.h"

#include <QScrollBar>
#include <QTextBrowser>

namespace {

// The double quote is escaped as well because the result also goes into the class attribute, which
// stands in double quotes.
void AppendEscaped(std::u16string &Out, const std::u16string &Text) {
  for (char16_t C : Text) {
    switch (C) {
      case u'&': Out += u"&amp;"; break;
      case u'<': Out += u"&lt;"; break;
      case u'>': Out += u"&gt;"; break;
      case u'"': Out += u"&quot;"; break;
      default: Out += C;
    }
  }
}

// A font family as a quoted CSS value: the characters that could end the
// value or the attribute are left out.
std::u16string FamilyValue(const QString &Family) {
  // Single quotes are used because the whole style attribute is enclosed in double ones. A family
  // named Bob's "Mono" becomes 'Bobs Mono'.
  std::u16string Out = u"'";
  for (char16_t C : Family.toStdU16String())
    if (C >= u' ' && C != u'\'' && C != u'"' && C != u';' && C != u'\\' && C != u'<' && C != u'>' && C != u'&' &&
        C != u'{' && C != u'}')
      Out += C;
  return Out + u"'";
}

// Gives the form #rrggbb, without alpha. An invalid colour would come out as black, so callers
// test isValid first.
std::u16string ColourValue(const QColor &C) { return C.name().toStdU16String(); }

// The runs' text with blanks that would collapse or end a line kept as
// no-break spaces; a single blank between two words of a run stays a blank,
// so that long lines still wrap there.
void AppendRunText(std::u16string &Out, const std::u16string &Text) {
  // "a  b" gets two no-break spaces, while "a b" keeps its blank. A blank at either end of a run
  // is always made no-break, as the neighbouring run is not seen here.
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t C = Text[i];
    if (C == u' ' || C == u'\t') {
      const bool Between = i > 0 && i + 1 < Text.size() && Text[i - 1] != u' ' && Text[i - 1] != u'\t' &&
                           Text[i + 1] != u' ' && Text[i + 1] != u'\t';
      Out += Between ? u" " : u"&nbsp;";
      continue;
    }
    AppendEscaped(Out, std::u16string(1, C));
  }
}

class TPlainPrefPreview : public QTextBrowser, public IPrefPreview {
public:
  explicit TPlainPrefPreview(QWidget *Parent) : QTextBrowser(Parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
  }
  void ShowPreview(const std::u16string &Html) override {
    // Setting the text moves the view to the top, so the position must be read before and put back
    // after. Qt limits it to the new range if the text became shorter.
    const int Scroll = verticalScrollBar()->value();
    setHtml(QString::fromStdU16String(Html));
    verticalScrollBar()->setValue(Scroll);
  }
  std::u16string ClassAt(const QPoint &) override { return {}; }
  std::u16string ShownText() const override { return toPlainText().toStdU16String(); }
  QWidget *Widget() override { return this; }
};

}  // namespace

std::u16string PreviewHtml(const std::vector<TPreviewLine> &Lines, const TPreviewLookOf &Look,
                           const TPreviewPage &Page) {
  std::u16string Out = u"<html><body style=\"margin:4px";
  if (Page.Background.isValid()) Out += u";background-color:" + ColourValue(Page.Background);
  if (Page.Text.isValid()) Out += u";color:" + ColourValue(Page.Text);
  if (!Page.Family.isEmpty()) Out += u";font-family:" + FamilyValue(Page.Family);
  Out += u"\">";
  bool First = true;
  for (const TPreviewLine &Line : Lines) {
    // The break goes before every line but the first, so three lines get two breaks and no empty
    // line follows the last.
    if (!First) Out += u"<br>";
    First = false;
    for (const TPreviewRun &Run : Line) {
      // Calling an empty std::function would throw, so without a look function the runs get the
      // default look.
      const TPreviewLook L = Look ? Look(Run.Class) : TPreviewLook{};
      std::u16string Style;
      if (L.Colour.isValid()) Style += u"color:" + ColourValue(L.Colour) + u";";
      if (!L.Family.isEmpty()) Style += u"font-family:" + FamilyValue(L.Family) + u";";
      if (L.PointSize > 0) Style += u"font-size:" + QString::number(L.PointSize).toStdU16String() + u"pt;";
      // The normal values are written out too, so that a style the view attaches to the class
      // cannot show through.
      Style += L.Bold ? u"font-weight:bold;" : u"font-weight:normal;";
      Style += L.Italic ? u"font-style:italic;" : u"font-style:normal;";
      Style += L.Underline ? u"text-decoration:underline" : u"text-decoration:none";
      Out += u"<span";
      if (!Run.Class.empty()) {
        Out += u" class=\"";
        AppendEscaped(Out, Run.Class);
        Out += u"\"";
      }
      Out += u" style=\"" + Style + u"\">";
      AppendRunText(Out, Run.Text);
      Out += u"</span>";
    }
  }
  return Out + u"</body></html>";
}

PL_HOOK_TABLE(TPrefPreviewServices, PrefPreviewServices)

IPrefPreview *CreatePrefPreview(QWidget *Parent) {
  // The service may be unset or may return null; both cases end in the plain browser, so the
  // caller always gets a view.
  if (PrefPreviewServices().CreateView)
    if (IPrefPreview *V = PrefPreviewServices().CreateView(Parent)) return V;
  return new TPlainPrefPreview(Parent);
}
