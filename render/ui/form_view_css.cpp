/*
 * Joins the HTML viewer to the form submission in both directions. The constructor forwards the
 * viewer's control events to the submission, and the view's methods pass the submission's requests
 * on to the viewer or its driver. The handlers keep the bare pointer, so the submission must
 * outlive any event of the view.
 */
#include "render/ui/form_view_css.h"

#include "render/layout/format_input.h"

namespace render {

TFormViewCss::TFormViewCss(QWidget *Parent, TCardFileSubmission *Events) : TCssViewerView(Parent) {
  TFormEvents &E = Viewer().FormEvents;
  // Without a submission no handler is set, not even the file chooser, which does not use it.
  if (!Events) return;
  E.OnReadInputValue = [Events](TObject *, const std::u16string &Name, std::u16string &Value) {
    Value = Events->OnReadInputValue(Name);
  };
  E.OnInpValChange = [Events](TObject *, const std::u16string &Name, const std::u16string &Value,
                              const std::vector<std::u16string> *Names, const std::vector<std::u16string> *Values) {
    // The viewer may pass null for either list, while the submission is given references.
    static const std::vector<std::u16string> None;
    Events->OnInpValChange(Name, Value, Names ? *Names : None, Values ? *Values : None);
  };
  E.OnGetValue = [Events](TObject *, const std::u16string &Kind, std::u16string &Value, const std::u16string &) {
    Events->OnGetValue(Kind, Value);
  };
  E.OnShowList = [Events](TObject *, const std::u16string &Lists, std::function<void(const std::u16string &)> Result) {
    Events->OnShowList(Lists, std::move(Result));
  };
  E.ChooseFile = [](const std::u16string &Folder, std::u16string &Path) {
    return FormSubmissionServices().ChooseFile(Folder, Path);
  };
}

void TFormViewCss::GetValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                             std::vector<std::u16string> &Kinds) {
  Viewer().GetValues(Names, Values, Kinds);
}

void TFormViewCss::SetValue(const std::u16string &Name, const std::u16string &Value) { Viewer().SetValue(Name, Value); }

void TFormViewCss::SetFocusControl(const std::u16string &Name, std::int32_t Colour) {
  // At once, whoever has the focus: after a failed submission the form's
  // window marks and focuses the first failing field while its button still
  // has the focus.
  if (TCssDriver *D = Viewer().Driver()) D->SetFocusControl(Name, Colour);
}

// Both halves of the pair are the same object, so it is to be deleted once, by Parent if there is
// one.
std::pair<QWidget *, IFormView *> CreateFormViewCss(QWidget *Parent, TCardFileSubmission *Events) {
  auto *V = new TFormViewCss(Parent, Events);
  return {V, V};
}

}  // namespace render
