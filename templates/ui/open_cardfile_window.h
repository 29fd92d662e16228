#pragma once
// "New Submission Form": shows a fill-in form received as an attachment or
// chosen as a file, lets the user name it, and stores it with its lists
// among the installed forms. A form named like a stored one offers to
// overwrite that one.

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

#include "templates/forms/card_file.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

class Tfm_OpenAttachCardfile : public QDialog {
  Q_OBJECT
public:
  explicit Tfm_OpenAttachCardfile(QWidget *Owner = nullptr);
  ~Tfm_OpenAttachCardfile() override;

  // Loads the form; errors of the form's reader reach the caller.
  void LoadStream(TStream &AStream);
  bool LoadFile(const std::u16string &FileName);
  // "Overwrite existing form" shows, ticked, when a stored form has the name.
  void CheckExisting();
  // "Add": stores the lists and the form, and closes with OK.
  void Add();

  TCardFile *CardFile() const { return fCardFile.get(); }
  std::uint32_t savedId = 0xFFFFFFFFu;

  QLineEdit *eNameW;
  QCheckBox *cb_override;
  QPlainTextEdit *m_lists;
  // Where the HTML view of the form goes.
  QWidget *pnForm;

private:
  // The pairs of struct and data strings of the form's lists.
  std::vector<std::pair<std::u16string, std::u16string>> ListTexts() const;

  std::unique_ptr<TCardFile> fCardFile;
};
