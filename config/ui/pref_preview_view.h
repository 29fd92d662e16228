#pragma once
// The live previews of the viewer pages: a read-only view that draws each
// run of a sample in the style of its class and tells which class lies under
// a click, so that the page can choose the item of that style. The sample is
// shown as HTML; the start-up gives the pages the rendering engine's viewer
// to show it.

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "config/pref_viewer_pages.h"

// How a preview draws the runs of one class; unset parts take the preview's own.
struct TPreviewLook {
  QColor Colour;      // invalid: the preview's text colour
  QString Family;     // empty: the preview's font
  int PointSize = 0;  // 0: the preview's size
  bool Bold = false, Italic = false, Underline = false;
};
using TPreviewLookOf = std::function<TPreviewLook(const std::u16string &Class)>;

// The page of a preview: its background, text colour and font family.
struct TPreviewPage {
  QColor Background, Text;
  QString Family;
};

// The sample as HTML: each run a span of its class in its class's look, the
// lines kept as they are (blanks included), over the page's colours.
std::u16string PreviewHtml(const std::vector<TPreviewLine> &Lines, const TPreviewLookOf &Look,
                           const TPreviewPage &Page);

class IPrefPreview {
public:
  virtual ~IPrefPreview() = default;
  // Shows the sample's HTML (PreviewHtml), keeping the scroll position.
  virtual void ShowPreview(const std::u16string &Html) = 0;
  // The class of the run at a point of the view; empty over plain text or space.
  virtual std::u16string ClassAt(const QPoint &Point) = 0;
  // The text as shown, without markup.
  virtual std::u16string ShownText() const = 0;
  virtual QWidget *Widget() = 0;
  // Called with the class under each left click.
  std::function<void(const std::u16string &)> OnClassClick;
};

// Makes the previews' view; unset, they show the HTML in a plain Qt text
// browser that knows no classes. The start-up fills it with the rendering
// engine's viewer.
struct TPrefPreviewServices {
  std::function<IPrefPreview *(QWidget *Parent)> CreateView;
};
TPrefPreviewServices &PrefPreviewServices();
// The view the service makes (its widget owned by Parent, or by the caller's layout).
IPrefPreview *CreatePrefPreview(QWidget *Parent);
