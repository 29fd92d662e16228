// Start-up wiring of the HTML panes: the sorting office's information panes
// show their pages in the rendering engine's viewer.

#include "filters/ui/html_view.h"
#include "render/ui/html_pane_view.h"

namespace {

class TEngineHtmlView : public render::THtmlPaneView, public IHtmlView {
public:
  explicit TEngineHtmlView(QWidget *Parent) : render::THtmlPaneView(Parent) {}
  void SetHtml(const std::u16string &Html) override { ShowHtml(Html); }
  std::u16string Html() const override { return render::THtmlPaneView::Html(); }
  std::u16string ShownText() const override { return render::THtmlPaneView::ShownText(); }
  QWidget *Widget() override { return this; }
};

struct THtmlViewsWiring {
  THtmlViewsWiring() {
    HtmlViewServices().CreateView = [](QWidget *Parent) -> IHtmlView * { return new TEngineHtmlView(Parent); };
  }
};
THtmlViewsWiring gHtmlViewsWiring;

}  // namespace
