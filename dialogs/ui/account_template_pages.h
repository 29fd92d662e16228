#pragma once
// The Templates branch and the Postponed Sending page of "Account
// Properties": the pages of the new message, the reply, the forward, the
// reading confirmation, the saved message and Quick Reply share one template
// editor that moves to the page shown, each with the options of its kind of
// message; the Postponed Sending page lists the account's named
// postponements. Everything stays in the window until OK.

#include <QObject>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/account_properties.h"
#include "dialogs/account_templates.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QWidget;
class TFmMessageDelay;
class TFr_Template;
class TUser;

class TAccountTemplatePages : public QObject {
public:
  // Builds the pages into the window's sheets, by page number (the Postponed
  // Sending page's sheet apart); User answers the account whose macros the
  // editor offers.
  TAccountTemplatePages(QWidget *Owner, const std::vector<QWidget *> &Sheets, QWidget *PostponedSheet,
                        std::function<TUser *()> User);
  // Shows the values of Form.
  void Fill(const TAccountEditForm &Form);
  // Puts the pages' values into Form, the text the editor holds among them.
  void Take(TAccountEditForm &Form);
  // The page Page is shown: the editor keeps the text of the page it leaves
  // and moves to Page's panel, or hides on a page without a template.
  void PageShown(int Page);
  // The template position the editor shows (-1 none).
  int ShownTemplate() const { return fCurTplPos; }

  // New message, Reply and Reading confirmation.
  QComboBox *cbCharset, *cbQuote;
  std::array<QRadioButton *, 4> rgRCRaction{};  // put in Outbox, send, edit, ignore
  QCheckBox *cbRCRPrompt;
  TFr_Template *TplFrame;
  std::array<QPushButton *, atpCount> bRestore{};  // "&Restore Default Template" by position
  QPushButton *bQuick;                             // "Edit Quick Templates"
  // Postponed Sending
  QTreeWidget *lPostponedSending;
  QPushButton *bAddPostponedSending, *bEditPostponedSending, *bDeletePostponedSending;
  QAction *mNewCG, *mEditCG, *mDeleteCG;  // the list's context menu
  // Runs the postponement dialog (its exec by default; tests answer it).
  std::function<int(TFmMessageDelay &)> RunDelayDialog;
  // Opens the quick templates editor on the account, modally.
  std::function<void(TUser *)> EditQuickTemplates;

private:
  void ShowTemplatePane(int Pos);
  // Keeps the text of the template shown when the editor changed it.
  void TakeShownTemplate();
  void AddPreset();
  void EditPreset();
  void DeletePreset();
  void UpdatePresetButtons();
  std::function<TUser *()> fUser;
  std::array<QWidget *, atpCount> fTplPanes{};
  std::array<std::u16string, atpCount> fTemplates;
  int fCurTplPos = -1;
};
