#pragma once
// "Delete a folder": an IMAP folder deleted on its server with its data, or
// only unsubscribed there (its data stay), and then removed here. The window
// does not block the main window; the server's task runs under the IMAP
// banner once OK is pressed, and the window closes when the task answered.

#include <functional>
#include <string>

#include "widgets/ui/basic_form.h"

class QLabel;
class QPushButton;
class QRadioButton;
class TMailFolder;
class TProtocolCmdTask;
class TUser;

class TDelImapFolderForm : public TBasicForm {
  Q_OBJECT
public:
  // OnRemoved removes the folder here once the server did its part.
  TDelImapFolderForm(TMailFolder *Folder, std::function<void(TMailFolder *)> OnRemoved, QWidget *Owner = nullptr);

  // Runs the task for the account and answers the task's result: 0 when the
  // server did it. The IMAP banner over this window unless replaced.
  std::function<int(TUser *, TProtocolCmdTask *)> RunTask;
  // Carries out the choice (OK); the window then closes.
  void OKClick();

  QLabel *lbCaption = nullptr;
  QRadioButton *rbDelete = nullptr, *rbUnsubscribe = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;

private:
  TUser *fUser;
  TMailFolder *fFolder;  // looked for among the account's folders before it is used
  std::u16string fName;  // its display name
  std::function<void(TMailFolder *)> fOnRemoved;
};

// Shows the window for the folder (it frees itself when it closes).
TDelImapFolderForm *ShowDelImapFolderForm(TMailFolder *Folder, std::function<void(TMailFolder *)> OnRemoved,
                                          QWidget *Owner);
