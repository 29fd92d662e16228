#pragma once
// A read-only pane that shows one HTML page in the engine's viewer: the
// page loads whole before ShowHtml returns, its pictures come only from
// OnImage (the pane itself reads no file and fetches nothing) and its links
// open nothing unless the owner answers the viewer's click events.

#include <QByteArray>

#include <functional>
#include <string>

#include "render/ui/css_viewer_view.h"

namespace render {

class THtmlPaneView : public TCssViewerView {
public:
  explicit THtmlPaneView(QWidget *Parent = nullptr);
  // Shows Html (its own charset declarations are not followed: the text is Unicode).
  void ShowHtml(const std::u16string &Html);
  const std::u16string &Html() const { return fHtml; }
  // The text as shown, without markup.
  std::u16string ShownText() const;
  // Answers a picture's bytes by its source; empty when there is none.
  std::function<QByteArray(const std::u16string &Src)> OnImage;

private:
  std::u16string fHtml;
};

}  // namespace render
