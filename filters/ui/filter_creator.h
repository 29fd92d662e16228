#pragma once
// "Create Mail Filter": makes a filter from a message in a few clicks. It
// detects by sender, subject and recipient, moves to a folder (made when the
// name names none), sets or clears the flagged and parked marks, and stores
// the filter into one of the account's (or the common) filter sets. It can
// also give the messages a colour group.

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TMailFolder;
class TMailMessage;
class TMessageFilter;
class TUser;

class TFilterCreator : public QDialog {
  Q_OBJECT
public:
  explicit TFilterCreator(QWidget *Parent = nullptr);

  // Fills the dialog from a message and the From and To/CC list texts of
  // the message shown; a message without a folder leaves it empty.
  void SetData(TMailMessage *M, const std::u16string &AFromList, const std::u16string &AToList);
  // Makes the filter (once); nullptr when it could not be made.
  TMessageFilter *CreateFilter();
  TMessageFilter *Created() const { return fCreated; }
  TMailFolder *TargetFolder() const { return fTarget; }

  // "&Edit": opens the sorting office on the new filter (the default opens
  // the window for the account and selects the filter there).
  std::function<void(TUser *AUser, TMessageFilter *AFilter)> OpenEditor;
  // "Bro&wse...": the folder selector; nullptr when cancelled.
  std::function<TMailFolder *(TUser *AUser)> ChooseFolder;

  QComboBox *NameBox() const { return cbName; }
  QRadioButton *UseFor(int Set) const { return fUseFor[Set - 1]; }
  QCheckBox *SenderBox() const { return cbSender; }
  QCheckBox *SubjectBox() const { return cbSubject; }
  QCheckBox *RecipientBox() const { return cbRecipient; }
  QComboBox *SenderEdit() const { return eSender; }
  QLineEdit *SubjectEdit() const { return eSubject; }
  QComboBox *RecipientEdit() const { return eRecipient; }
  QCheckBox *OverrideBox() const { return cbOverride; }
  QCheckBox *CommonBox() const { return cbCommon; }
  QCheckBox *MoveBox() const { return cbMove; }
  QLineEdit *FolderEdit() const { return eFolder; }
  QCheckBox *FlagBox() const { return cbFlag; }
  QCheckBox *UnflagBox() const { return cbUnflag; }
  QCheckBox *ParkBox() const { return cbPark; }
  QCheckBox *UnparkBox() const { return cbUnpark; }
  QCheckBox *ColourBox() const { return cbColour; }
  QComboBox *ColourGroupList() const { return cbColourGroup; }
  QPushButton *OkButton() const { return bOK; }
  QPushButton *EditButton() const { return bEdit; }

private:
  void UpdateStates();
  void Finish(bool Edit);

  QComboBox *cbName;
  QRadioButton *fUseFor[4];
  QCheckBox *cbSender, *cbSubject, *cbRecipient;
  QComboBox *eSender, *eRecipient;
  QLineEdit *eSubject;
  QCheckBox *cbOverride, *cbCommon, *cbMove;
  QLineEdit *eFolder;
  QPushButton *bBrowse;
  QCheckBox *cbFlag, *cbUnflag, *cbPark, *cbUnpark, *cbColour;
  QComboBox *cbColourGroup;
  QPushButton *bOK, *bEdit, *bCancel, *bHelp;
  TUser *CurUser = nullptr;
  TMailFolder *CurFolder = nullptr;
  TMessageFilter *fCreated = nullptr;
  TMailFolder *fTarget = nullptr;
  bool Closed = false;
};
