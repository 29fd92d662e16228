#pragma once
// The HTML view control of the part viewers: the engine's message viewer
// control, whose pictures (their sizes for the layout and their painting
// over the laid-out lines) come from the viewer's picture source, answered
// by the part viewer's image request. A document rebuilt after a download
// asks again.

#include "render/view/viewer_css.h"

class TMsgViewerCss : public render::TViewerCss {
public:
  explicit TMsgViewerCss(render::TScreenWindow *Window) : TViewerCss(Window) {}
};
