#pragma once
// The questions before a folder or an account is deleted: "Delete Mail
// Folder" (what becomes of the folder's messages: moved to the Trash, wiped,
// or the folder only made invisible with its files kept) and "Delete Mail
// Account" (whether the account's files stay on the disk). No is the
// default; the account's event sound plays when a question first shows.

#include "widgets/ui/basic_form.h"

#include <string>
#include <vector>

class QPushButton;
class QRadioButton;
class TMailFolder;
class TUser;

// A question with a choice of radio buttons and Yes or No.
class TDeleteQuestion : public TBasicForm {
  Q_OBJECT
public:
  QPushButton *bYes = nullptr, *bNo = nullptr;
  std::vector<QRadioButton *> Choices;
  // The chosen entry's number counted from First; 0 unless Yes closed the dialog.
  int Answer() const;

protected:
  TDeleteQuestion(TUser *U, const char16_t *Sound, const std::u16string &Caption, bool Warning,
                  const std::u16string &Question, const std::u16string &GroupCaption,
                  const std::vector<std::u16string> &ChoiceCaptions, int Chosen, int First, QWidget *Owner);
  void showEvent(QShowEvent *Event) override;

private:
  TUser *fUser;
  std::u16string fSound;
  int fFirst;
  bool fActivated = false;
};

class TDelFolderConfirm : public TDeleteQuestion {
  Q_OBJECT
public:
  // OfferTrash: whether "Move to Trash" is among the choices (else "Make
  // invisible" is chosen at first). Answers 1 to the Trash, 2 wipe, 3 invisible.
  TDelFolderConfirm(TMailFolder *Folder, bool OfferTrash, QWidget *Owner = nullptr);
  QRadioButton *rbTrash = nullptr, *rbWipe = nullptr, *rbInvisible = nullptr;
};

class TDelAccCfmForm : public TDeleteQuestion {
  Q_OBJECT
public:
  // Answers 1 to leave the account's files on the disk, 2 to delete them.
  TDelAccCfmForm(TUser *Account, const std::u16string &Question, QWidget *Owner = nullptr);
  QRadioButton *rbLeaveFiles = nullptr, *rbDeleteFiles = nullptr;
};

// Asks before F is deleted; the answer of TDelFolderConfirm.
int AskDeleteFolder(TMailFolder *F, bool OfferTrash, QWidget *Owner);
// Asks before U is deleted with Question; the answer of TDelAccCfmForm.
int AskDeleteAccount(TUser *U, const std::u16string &Question, QWidget *Owner);
