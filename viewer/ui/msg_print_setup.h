#pragma once
// The dialog "Print Setup": one set of print settings (margins, print
// template, page numbers, viewer profile) edited in place. The caller sets
// the settings with SetPrnCtl, shows the dialog and after OK takes PrnCtl.

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "config/config_db_items.h"
#include "model/folder_settings.h"
#include "viewer/print/print_setup_values.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace viewer {

class TMsgPrintSetup : public QDialog {
public:
  explicit TMsgPrintSetup(QWidget *Parent = nullptr);
  ~TMsgPrintSetup() override;

  // Shows a copy of C.
  void SetPrnCtl(TMsgPrintControl &C);
  // The controls stored into the dialog's own settings (owned by the dialog).
  TMsgPrintControl &PrnCtl();
  // The margin Idx (0 left, 1 right, 2 top, 3 bottom) in inches.
  double GetMargin(int Idx);
  void SetMargin(int Idx, double V);
  // The sample label takes the page-number font.
  void MakeUpHTML();
  // Hides the page "Template" and leaves the template as it was shown, for
  // callers whose printouts take no template (the notes pad).
  void HideTemplatePage();
  // Opens the preferences at the viewer profiles (filled at start-up); the list is filled again after it.
  std::function<void()> OnViewerProfiles;

  QLineEdit *Masks[4];
  QRadioButton *rbInches, *rbMillimeters;
  QComboBox *cbProfile;
  QPushButton *bViewerProfiles, *bSetupPrinter, *bFont, *bOK, *bCancel, *bHelp;
  QPlainTextEdit *edTemplate, *edNumTemplate;
  QCheckBox *cbNumbers, *cbUseTemplate;
  QRadioButton *rbLeft, *rbCentre, *rbRight, *rbTop, *rbBottom;
  QLabel *lSample;
  QTabWidget *Pages;

protected:
  void done(int Result) override;

private:
  void UnitClicked(int Unit);
  void EnableControls();
  void FillProfiles(std::int32_t Select);

  std::unique_ptr<TMsgPrintControl> fCtl;
  int LUnit = kUnitMillimetres;
  TFontDesc Fonts[5];
  std::vector<TProfileEntry> fProfiles;
};

}  // namespace viewer
