#pragma once
// The quick templates editor: the quick templates of all accounts in one
// tree, one template at a time in the edit panel, every change an undoable
// action, and the accounts' template stores written only when the user
// confirms the changes (OK, or Yes to the question on Cancel).

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TXTreeView;
class TQTRowData;
class TFr_Template;
class TQTemplate;
class TUser;
class TQTemplatesEditor;

// A row of the templates list: its node in the list, 0 for none.
using TQTRow = std::int32_t;

// The editable values of a quick template, as the edit panel shows them.
struct TQTValues {
  std::u16string Text, Name, Handle;
  bool Common = false, ForNew = false, ForReply = false, ForForward = false, ForQReply = false;
  std::int32_t EditorHotkey = 0, NewMsgHotkey = 0, ReplyHotkey = 0;
  static TQTValues Of(TQTemplate *T);
  // Gives T these values; the handle only when it differs.
  void ApplyTo(TQTemplate *T) const;
};

// One undoable change of the editor.
class TQTEAction {
public:
  explicit TQTEAction(TQTemplate *QT) : fQT(QT) {}
  virtual ~TQTEAction() = default;
  virtual void Execute(TQTemplatesEditor &E) { (void)E; }
  // True when undone (redone); false when it only selected the row concerned.
  virtual bool Undo(TQTemplatesEditor &E);
  virtual bool Redo(TQTemplatesEditor &E);
  bool WorksOnChange(TQTemplatesEditor &E);
  // Finishes the action when the changes are confirmed (Commit) or rolled
  // back; false when it removed itself from L.
  virtual bool Cleanup(TQTemplatesEditor &E, bool Commit, std::vector<std::unique_ptr<TQTEAction>> &L);
  TUser *RelatedUser();

  TQTemplate *fQT;
  // The editor state to bring back on a redo.
  std::unique_ptr<TQTValues> fRedoInfo;

protected:
  void SaveEditorState(TQTemplatesEditor &E);
  void RestoreEditorState(TQTemplatesEditor &E);
  // Selects the template's row; false (after selecting it) when it was not
  // the selected one. Raises EQTItemNotFound when the row has gone.
  bool EnsureSelected(TQTemplatesEditor &E);
};

class TQTEModifyAction : public TQTEAction {
public:
  using TQTEAction::TQTEAction;
  void Execute(TQTemplatesEditor &E) override;
  bool Undo(TQTemplatesEditor &E) override;
  bool Redo(TQTemplatesEditor &E) override;
  bool Cleanup(TQTemplatesEditor &E, bool Commit, std::vector<std::unique_ptr<TQTEAction>> &L) override;
  bool fRedoOnly = false;
  TQTValues fEarlier;  // the template before the change
};

class TQTENewAction : public TQTEAction {
public:
  TQTENewAction(TUser *U, std::u16string Text) : TQTEAction(nullptr), fUser(U), fText(std::move(Text)) {}
  void Execute(TQTemplatesEditor &E) override;
  bool Undo(TQTemplatesEditor &E) override;
  bool Redo(TQTemplatesEditor &E) override;
  bool Cleanup(TQTemplatesEditor &E, bool Commit, std::vector<std::unique_ptr<TQTEAction>> &L) override;
  bool Undone = false;
  TUser *fUser;
  std::u16string fText;
};

class TQTEDeleteAction : public TQTEAction {
public:
  using TQTEAction::TQTEAction;
  void Execute(TQTemplatesEditor &E) override;
  bool Undo(TQTemplatesEditor &E) override;
  bool Redo(TQTemplatesEditor &E) override;
  bool Cleanup(TQTemplatesEditor &E, bool Commit, std::vector<std::unique_ptr<TQTEAction>> &L) override;
  bool WasNew = false;
  bool Undone = false;
};

class TQTemplatesEditor : public QDialog {
  Q_OBJECT
public:
  explicit TQTemplatesEditor(QWidget *Owner = nullptr);
  ~TQTemplatesEditor() override;

  // Rebuilds the tree from the root account and the accounts list.
  void FillTree();
  // Expands and selects the row of account U.
  void SetUser(TUser *U);
  // A new template for U with AText as its text, when U is open for use.
  void QuickAdd(TUser *U, const std::u16string &AText);
  TQTRow FindTreeItem(const void *AData) const;
  void ExecAction(std::unique_ptr<TQTEAction> A);

  // The commands.
  void NewQT();
  void DelQT();
  void UndoQT();
  void RedoQT();
  // Commits pending edits and confirms every change (false when a duplicate
  // handle keeps the edits pending).
  bool SaveAllChanges();
  void ApplyChanges(bool Commit);
  // "OK" and "Cancel" of the window.
  void OKClicked();
  void CancelClicked();
  // The change check the 200 ms timer runs.
  void CheckChanges();
  // Quick search for the search box text in names, handles and texts: Dir 0
  // from the selected row itself (typing), 1 from the row after it, -1
  // backward from the row before it; wrapping around. False when nothing matched.
  bool QuickSearch(int Dir);
  // Stores the window's placement in the workplace settings.
  void StorePlacement();

  // Row helpers.
  bool IsTemplateRow(TQTRow It) const;
  TQTemplate *TemplateOf(TQTRow It) const;
  TUser *UserOf(TQTRow It) const;
  // The account of a template row (its template's, else the one named by the
  // row) or of an account row.
  TUser *AccountOfRow(TQTRow It) const;
  TQTRow AddTemplateRow(TQTRow AccountRow, TQTemplate *T);
  void RefreshRow(TQTRow It);
  // Takes the row out of the tree and frees it (CurItem is cleared first when it is the row).
  void RemoveRow(TQTRow It);
  void SelectRow(TQTRow It);
  bool EditsPending();
  // Commits CurItem's pending edits; false when a duplicate handle refuses them.
  bool CommitPending();
  TQTValues ControlValues();
  void SetControls(const TQTValues &V, bool AsEdits);
  // Shows the item in the edit panel and makes it CurItem.
  void ShowItem(TQTRow It);
  // CurItem cleared and the selected row shown again from its template.
  void ReshowSelected();
  // H, or H followed by 1, 2, ... : the first that U's list does not hold (except for T itself).
  static std::u16string UniqueHandle(TUser *U, const std::u16string &H, TQTemplate *T);
  static void AddToAccount(TQTemplate *T);
  static void RemoveFromAccount(TQTemplate *T);
  void RefreshMenus();
  void Repaint();

  TXTreeView *tvTemplates;
  // The focused row of the list (0 for none).
  TQTRow CurrentRow() const;
  QLineEdit *eName, *eHandle;
  QCheckBox *cbCommon, *cbNew, *cbReply, *cbForward, *cbQReply;
  QSpinBox *hkEditor, *hkNewMsg, *hkReply;
  // The template edit frame of the template text.
  TFr_Template *Frame;
  QPushButton *btnNewTemplate, *btnOK, *btnCancel;
  QTimer *ChangeTimer;
  QLineEdit *eSearch;
  QTimer *SearchTimer;
  std::u16string QSText;
  class QSplitter *Split;
  bool UndoEnabled = false, RedoEnabled = false, DelEnabled = false;

  std::vector<std::unique_ptr<TQTEAction>> ChangeList, RedoList;
  TQTRow CurItem = 0;
  std::vector<TQTemplate *> NewTpls, DeletedTpls;
  // Templates this window made; they live as long as it does.
  std::vector<std::unique_ptr<TQTemplate>> OwnTemplates;
  // Called whenever the quick-template menus of the program are outdated.
  std::function<void()> OnTemplatesChanged;

protected:
  void closeEvent(QCloseEvent *Event) override;

private:
  void CurrentChanged(TQTRow It);
  void TreeClicked(TQTRow It, int Column);
  bool fFilling = false;
  bool fClosing = false;
  // What each row of the list stands for; rebuilt with the list.
  std::vector<std::unique_ptr<TQTRowData>> fRowData;
  TQTRow AddRow(TQTRow Parent, int Kind, void *Ptr, const std::u16string &UserName, const std::u16string &Caption);
  const TQTRowData *RowData(TQTRow It) const;
};
