#pragma once
// "OpenPGP Signature Validation Log": one window for the whole run, made by
// the first signature check that reports and freed when closed. Each check
// adds a row (time, signer, validity, comment). Its place and its
// "Stay on Top" flag are kept in PgpWindowSettings().

#include <QAction>
#include <QTreeWidget>

#include <string>

#include "widgets/ui/basic_form.h"

class TPGPlogForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TPGPlogForm(QWidget *Owner = nullptr);
  ~TPGPlogForm() override;
  // Appends a row; image 3 good, 4 bad or unknown.
  void AddRow(const std::u16string &Time, int Image, const std::u16string &Signer, const std::u16string &Validity,
              const std::u16string &Comment);
  bool StayOnTop() const;
  void SetStayOnTop(bool On);

  QTreeWidget *List;
  QAction *miStayOnTop;

protected:
  void closeEvent(QCloseEvent *E) override;
  void done(int R) override;

private:
  void StoreBounds();
  bool FStored = false;
};

// The window, or null while none is open.
TPGPlogForm *PgpLogWindow();
// Makes the window when there is none, shows it (not modally) and appends a
// row stamped with the engine clock's time (UTC).
void PgpLogAdd(int Image, const std::string &Signer, const std::string &Validity, const std::string &Comment);
// Closes the window when there is one (the engine's shutdown).
void PgpCloseLog();
