#pragma once
// The HTML view of a fill-in form: the viewer's window with live form
// controls, answering the form submission as its IFormView, while the
// submission answers the viewer's events of the controls (stored values,
// changes, picked values and lists).

#include <utility>

#include "render/ui/css_viewer_view.h"
#include "templates/forms/form_submission.h"

class TCardFileSubmission;

namespace render {

class TFormViewCss : public TCssViewerView, public IFormView {
public:
  // Events: the submission that answers the controls' events, nil for a view that only shows the page.
  TFormViewCss(QWidget *Parent, TCardFileSubmission *Events);
  void LoadFromBuffer(const std::string &Html) override { LoadHtml(Html); }
  void GetValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                 std::vector<std::u16string> &Kinds) override;
  void SetValue(const std::u16string &Name, const std::u16string &Value) override;
  void SetFocusControl(const std::u16string &Name, std::int32_t Colour) override;
};

// The view as the fill-in form windows make it (their CreateView).
std::pair<QWidget *, IFormView *> CreateFormViewCss(QWidget *Parent, TCardFileSubmission *Events);

}  // namespace render
