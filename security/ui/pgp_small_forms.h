#pragma once
// The small OpenPGP windows: the choice of the OpenPGP implementation
// ("Select OpenPGP Implementation"), the own engine's preferences ("Privacy
// Preferences") and the output of an external program that failed
// ("Execution Error").

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"

class TOpenPgpVersionForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TOpenPgpVersionForm(QWidget *Owner = nullptr);
  // The check that the first activation starts: the current implementation
  // checked, each available one enabled, then OK, Cancel and Help.
  void RunCheck();

  // In the host list's order (the index is the "PGP Mode" value).
  std::array<QRadioButton *, 6> Buttons{};
  QPushButton *bOK, *bCancel, *bHelp;
  int CheckedIndex = -1;
  bool Checked = false;
  QTimer *RunTimer;

  void accept() override;
  void reject() override;

protected:
  void showEvent(QShowEvent *E) override;

private:
  bool FActivated = false;
};

// Shows the chooser; true when closed with OK (the choice stored).
bool ShowImplementationDialog(TForm *AOwner);
// Told after a new implementation was chosen (the main window's request).
std::function<void()> &PgpImplementationChangedHook();

class TPgpPreferencesForm : public TBasicForm {
  Q_OBJECT
public:
  // ShowKeyManager: the GnuPG host's "GnuPGP External Key Manager" group.
  TPgpPreferencesForm(QWidget *Owner, bool ShowKeyManager);
  void LoadValues();

  QTabWidget *Pages;
  QWidget *pgGeneral, *pgFiles;
  QCheckBox *cbEncDefKey, *cbCompress, *cbCacheDec, *cbCacheSig;
  QSpinBox *eMinDec, *eMinSig;
  QLineEdit *eComment, *ePubring, *eSecring, *eRandSeed, *eKeyManager;
  QGroupBox *gbKeyManager;
  QPushButton *bPubring, *bSecring, *bRandSeed, *bKeyManager, *bOK, *bCancel;

  void accept() override;

private:
  void Browse(QLineEdit *Edit, const QString &Title, const QString &Ext);
};

// Shows the preferences; true on OK.
bool PgpOpenPreferences(TForm *AOwner, bool ShowKeyManager);

class TOutputForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TOutputForm(QWidget *Owner = nullptr);
  QPlainTextEdit *eOut;
  QPushButton *bClose;
};

// Shows a failed program's output lines, modally; Caption replaces "Execution Error" when not empty.
void PgpShowProgramOutput(TForm *AOwner, const std::u16string &Caption, const std::vector<std::u16string> &Lines);
