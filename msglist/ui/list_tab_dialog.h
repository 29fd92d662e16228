#pragma once
// The "Setup Message List Tab" dialog: a stored message-list tab's name and
// colour, where it is offered, the view mode it applies, the folders it
// lists and the filters it applies. The values' rules live in
// msglist/pane/view_mode_setup_rules.h.

#include <memory>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "msglist/foldertree/folder_select_rules.h"
#include "msglist/pane/view_mode_setup_rules.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class TColourBox;
class TConditionFrame;
class TMessageListTab;

class TMsgListSetup : public TBasicForm {
  Q_OBJECT
public:
  // Tabs: the tabs whose names must differ from this one's (nullptr: the
  // configuration store's tabs).
  TMsgListSetup(QWidget *Owner, TMessageListTab *Tab, const std::vector<TMessageListTab *> *Tabs);
  ~TMsgListSetup() override;

  // Only the name (read-only) and the three "Use in" boxes.
  void SetupShort();
  // The folder list text and the filter text: the stored texts until their
  // page was shown, the page's controls afterwards.
  std::u16string FolderList();
  std::u16string FilterText();
  bool FoldersFilled() const { return fFoldersFilled; }

  QTabWidget *Book = nullptr;
  QWidget *tsGeneral = nullptr, *tsList = nullptr, *tsFilter = nullptr;
  QLineEdit *eName = nullptr;
  QLabel *lColor = nullptr;
  TColourBox *cbColor = nullptr;
  QCheckBox *cbUseViewMode = nullptr, *cbUseMain = nullptr, *cbUseFldView = nullptr, *cbUseFinder = nullptr,
            *cbIncludeSubFolders = nullptr, *cbQFilter = nullptr, *cbAdvFilter = nullptr;
  QCheckBox *cbUnread = nullptr, *cbFlagged = nullptr, *cbReplied = nullptr, *cbNotReplied = nullptr,
            *cbAttachments = nullptr, *cbParked = nullptr;
  QGroupBox *gbMessageMust = nullptr;
  QComboBox *cbViewMode = nullptr;
  QPushButton *bEditViewMode = nullptr, *bOK = nullptr, *bCancel = nullptr;
  QRadioButton *rbSource[5] = {};
  QTreeWidget *xtFolders = nullptr;
  TConditionFrame *cfFilter = nullptr;
  QRadioButton *rbFilterReplace = nullptr, *rbFilterAdd = nullptr;

  void accept() override;

private:
  void PageShown(int I);
  void FillFolders();
  void SourceChanged();

  TMessageListTab *fTab;
  const std::vector<TMessageListTab *> *fTabList;
  TListTabSetupValues fValues;
  std::u16string fFolderList, fFilterText;
  bool fFltAssigned = false, fFoldersFilled = false;
  TSelectorNodes fFolderNodes;
};

// Runs the dialog on Tab; true when the user pressed OK and the name passed
// the check. Anything changed on a stored tab is saved.
bool EditMessageListTab(QWidget *Owner, TMessageListTab *Tab, const std::vector<TMessageListTab *> *Tabs);
// A test hook: called with each dialog before it runs modally; it may close it.
std::function<void(TMsgListSetup &)> &MsgListSetupRunHook();
