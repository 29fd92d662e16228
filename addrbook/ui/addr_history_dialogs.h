#pragma once
// The address history's small dialogs: "Remove from Address History" (the
// history tab's "AddrHstDontTrack": remove the entry or all matching ones and
// optionally add a do-not-track pattern), "Edit Do-Not-Track List " (the
// preferences' button) and "Add addresses to Address History" (the main
// menu's "AddrHstAddAddress").

#include <string>

#include "widgets/ui/basic_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAddrHistoryDeleter : public TBasicForm {
  Q_OBJECT
public:
  explicit TAddrHistoryDeleter(QWidget *Owner = nullptr);

  // The choices as the history's ProcessDontTrack takes them: the mask, its
  // match mode (0 exact, 1 substring, 2 start, 3 end), whether the list takes
  // the mask, and what is removed (0 the exact entry, -1 all matches, 100 none).
  std::u16string Mask() const;
  int MatchMode() const;
  bool AddToList() const;
  int RemoveMode() const;
  // Applies the choices to the program's history; answers the entries removed.
  int Apply();

  QLabel *lQuery = nullptr, *lbMaskType = nullptr;
  QCheckBox *cbAddDontTrack = nullptr, *cbRemoveExact = nullptr, *cbRemoveMatches = nullptr;
  QLineEdit *eText = nullptr;
  QComboBox *cbMaskType = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;
};

// Asks the removal of the address from the history; true when anything was done.
bool RemoveFromAddressHistory(const std::u16string &Address, QWidget *Owner);

class TDontTrackEditor : public TBasicForm {
  Q_OBJECT
public:
  explicit TDontTrackEditor(QWidget *Owner = nullptr);

  // The list file into the editor; a file that exists but cannot be read
  // leaves it empty and says so.
  void LoadData();
  // The editor into the list file, then the history reads it again; false
  // (and said) when the file cannot be written.
  bool SaveData();
  // The list file (the history's).
  std::u16string FileName() const;

  QPlainTextEdit *eText = nullptr;
  QLabel *lNote = nullptr;
  QPushButton *bOK = nullptr, *bCancel = nullptr;

protected:
  void showEvent(QShowEvent *E) override;

private:
  void OkClick();
  void CancelClick();
  bool fLoaded = false;
};

// The do-not-track list's editor, modal.
void EditDontTrackList(QWidget *Owner);

class TAddrHistoryAdder : public TBasicForm {
  Q_OBJECT
public:
  explicit TAddrHistoryAdder(QWidget *Owner = nullptr);

  // The address selector over the text (one list); on OK the picked addresses replace it.
  void bBrowseClick();
  // Adds the addresses of the text to the history; with exactly one the
  // folder panes show the history and select its entry.
  void bOKClick();

  QLabel *lbAddr = nullptr;
  QLineEdit *eAddr = nullptr;
  QPushButton *bBrowse = nullptr, *bOK = nullptr, *bCancel = nullptr;
};

// The adder, modal.
void AddToAddressHistory(QWidget *Owner);
