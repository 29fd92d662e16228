// The main window's maker for the edition's hooker.

#include "foundation/ui/main_form_creation.h"
#include "mainwindow/ui/mailer_form.h"

namespace {

struct TRegisterMailerForm {
  TRegisterMailerForm() {
    MainFormCreationHook() = [] {
      std::unique_ptr<QWidget> form(TBasicForm::CreateForm<TMailerForm>());
      return form;
    };
  }
} gRegisterMailerForm;

}  // namespace
