// Start-up wiring of the previews of the viewer pages: they show their samples
// in the rendering engine's viewer, which tells the class under a click.

#include <QMouseEvent>

#include "config/ui/pref_preview_view.h"
#include "render/ui/html_pane_view.h"

namespace {

class TEnginePrefPreview : public render::THtmlPaneView, public IPrefPreview {
public:
  explicit TEnginePrefPreview(QWidget *Parent) : render::THtmlPaneView(Parent) {}

  void ShowPreview(const std::u16string &Html) override {
    // A redraw after an edited colour keeps the place the user looks at.
    const int Top = Viewer().TextUpPos();
    ShowHtml(Html);
    Viewer().SetTextUpPos(Top);
    viewport()->update();
  }

  std::u16string ClassAt(const QPoint &Point) override {
    std::u16string Id, Class;
    int X = 0, Y = 0, W = 0, H = 0;
    if (!Viewer().GetIdClassObj(Point.x(), Point.y(), Id, Class, X, Y, W, H)) return {};
    return Class;
  }

  std::u16string ShownText() const override { return render::THtmlPaneView::ShownText(); }
  QWidget *Widget() override { return this; }

protected:
  void mousePressEvent(QMouseEvent *Event) override {
    render::THtmlPaneView::mousePressEvent(Event);
    if (Event->button() == Qt::LeftButton && OnClassClick) OnClassClick(ClassAt(Event->position().toPoint()));
  }
};

struct TPrefPreviewWiring {
  TPrefPreviewWiring() {
    PrefPreviewServices().CreateView = [](QWidget *Parent) -> IPrefPreview * { return new TEnginePrefPreview(Parent); };
  }
};
TPrefPreviewWiring gPrefPreviewWiring;

}  // namespace
