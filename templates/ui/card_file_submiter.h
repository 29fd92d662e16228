#pragma once
// The window "Submit form": the form's page in the HTML view, the issuer,
// recipient and account, a preview of the output, and "&Submit". Its work
// is the form submission of the forms folder; the window adds the closing
// rules (OK only with valid values, any other close only when confirmed).

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "templates/forms/form_submission.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The HTML view that shows a form: a widget and the view interface. It is
// the rendering engine's view with live controls; without one (a test that
// empties it) the page has no controls.
struct TFormViewServices {
  // Events: the submission that handles the view's events, or nullptr for a view
  // that only shows the page (the form editor).
  std::function<std::pair<QWidget *, IFormView *>(QWidget *Parent, TCardFileSubmission *Events)> CreateView;
};
TFormViewServices &FormViewServices();

class TCardFileSubmiter : public QDialog {
  Q_OBJECT
public:
  explicit TCardFileSubmiter(QWidget *Owner = nullptr);
  ~TCardFileSubmiter() override;

  // Prepares the window for the stored form; false when it does not load
  // (the window then ends as soon as it is shown).
  bool SetData(TUser *AUser, TCardFileLink &Card, std::uint32_t AOptions, const std::u16string &VarFile,
               TMailMessage *ACurMsg);
  // The closing rules: OK closes when the values pass their checks (and the
  // form is then submitted); anything else when the user confirms.
  void done(int Result) override;
  // Turns to the preview page and builds the preview.
  bool ShowPreview();

  TCardFileSubmission Submission;
  QWidget *pnSecurity;
  QLabel *lbSecurityText;
  QPushButton *bSecurity;
  QLabel *lbIssuer;
  QComboBox *cobRecipient, *eFrom, *cbUser, *cb_lists;
  QTabWidget *pgSubmit;
  QPlainTextEdit *VFrame;
  QPushButton *bSubmit, *bCancel, *bHelp;

protected:
  void showEvent(QShowEvent *E) override;

private:
  bool fLoaded = false, fActivated = false, fClosed = false;
  QWidget *fViewWidget = nullptr;
  std::unique_ptr<IFormView> fEmptyView;  // while no rendering view exists
};
