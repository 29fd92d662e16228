#pragma once
// The "Customise" dialog: the menus, toolbars, popup menus and shortcut
// lists of one window, edited on private copies of their layouts. Applying
// stores a user toolbar as a whole layout and the user's edits of any other
// layout as its modification in the user's configuration, then has the
// user definition file written and the interface rebuilt.

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "widgets/treeview/xtv_columns.h"
#include "platform/object.h"
#include "uidef/model/custo_edits.h"

class QCheckBox;
class QComboBox;
class QMainWindow;
class QPushButton;
class QTabWidget;
class TPropertyCollection;
class TXTreeView;

// What the dialog customises: a window's layout collection and the
// collections its commands come from, with those of the windows nested in it.
struct TCustomizationObject {
  std::vector<TPropertyCollection *> Collections;  // the window's own first
  std::uint32_t LayoutCollectionId = 0;
  std::u16string ClassName;  // the caption of a collection without one
  std::vector<TCustomizationObject> Nested;
};

struct TContainerNode : public TObject {
  std::unique_ptr<TContainerInfo> Ci;
};
struct TActionInfo : public TObject {
  std::u16string Caption;
  TPropertyLayoutElement *E = nullptr;
  bool IsSelectionItem = false;  // one value of a selection property
  int SelectionIndex = -1;
};
struct TLayoutItemInfo : public TObject {
  TPropertyLayoutElement *E = nullptr;
};
struct TShortcutInfo : public TObject {
  std::u16string Caption;
  TContainerNode *ci = nullptr;
  TPropertyLayoutElement *E = nullptr;  // nullptr for collection and container nodes
};

// The text of an element as the trees show it.
std::u16string ElementText(const TPropertyLayoutElement &E);

class TCustomizeColumns : public TXTVColumns {
public:
  explicit TCustomizeColumns(std::u16string Heading) : FHeading(std::move(Heading)) {}
  std::u16string GetColumnName(std::int32_t AIndex) override;
  void GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex) override;
  void DrawIndexText(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State, const TRect &R,
                     TCanvas &Canvas, std::int32_t Index) override;

protected:
  virtual TPropertyLayoutElement *ElementOf(TObject *) const { return nullptr; }
  std::u16string FHeading;
};
class TContainerColumns : public TCustomizeColumns {
public:
  TContainerColumns() : TCustomizeColumns(u"Containers") {}
};
class TActionsColumns : public TCustomizeColumns {
public:
  TActionsColumns() : TCustomizeColumns(u"Actions") {}

protected:
  TPropertyLayoutElement *ElementOf(TObject *O) const override;
};
class TLayoutColumns : public TCustomizeColumns {
public:
  TLayoutColumns() : TCustomizeColumns(u"Layout") {}

protected:
  TPropertyLayoutElement *ElementOf(TObject *O) const override;
};
class TShortcutsColumns : public TCustomizeColumns {
public:
  TShortcutsColumns() : TCustomizeColumns(u"Items") {}
  std::u16string GetColumnName(std::int32_t AIndex) override;
  void GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex) override;

protected:
  TPropertyLayoutElement *ElementOf(TObject *O) const override;
};

class TfrmCustomizer2 : public TBasicForm {
  Q_OBJECT
public:
  explicit TfrmCustomizer2(QWidget *Owner = nullptr);
  ~TfrmCustomizer2() override;

  // Fills the trees for Obj and selects the container of LayoutId (0: the first).
  void Fill(const TCustomizationObject &Obj, std::uint32_t LayoutId);
  bool HasUnsavedChanges() const;
  void ApplyChanges();

  // The nested dialogs and the controller, replaceable by tests.
  std::function<bool(TPropertyLayoutItem &Item, std::uint16_t Shortcut)> EditItemShortcuts;
  std::function<std::int64_t(std::uint32_t Current)> ChooseGlyph;
  std::function<void()> SaveUserConfig, RecreateInterface;

  // Selecting in the trees.
  bool SelectContainer(std::uint32_t LayoutId);
  TContainerNode *CurrentContainer() const { return FCurCon; }
  // The action of E, or with Value >= 0 the selection value of that index.
  void SelectAction(TPropertyLayoutElement *E, int Value = -1);
  void SetCurrentItem(TPropertyLayoutElement *E);
  TPropertyLayoutElement *CurrentItem() const { return FCurItem; }

  // The operations of the buttons.
  void InsertItem(int Tag, bool Shift);
  void RemoveItem();
  void MoveItem(int Dir);
  void RenameItem(bool Shift);
  void ChangeImage();
  void NewToolbar();
  void RenameToolbar();
  void DeleteToolbar();
  void RestoreLayout();
  void IconSizeChosen(int Index);

  QTabWidget *Tabs = nullptr;
  TXTreeView *xtvContainer = nullptr, *xtvAction = nullptr, *xtvLayout = nullptr, *xtvShortcuts = nullptr;
  QPushButton *bInsertItem = nullptr, *bRemoveItem = nullptr, *bInsertSepItem = nullptr, *btInsertContainer = nullptr,
              *btInsertInto_DEL = nullptr, *btMoveUp = nullptr, *btMoveDown = nullptr, *btNewToolbar = nullptr,
              *btRenameToolbar = nullptr, *btDeleteToolbar = nullptr, *btRestoreLayout = nullptr,
              *bAssignItemImage = nullptr, *bRenameItem = nullptr, *btOK = nullptr, *btCancel = nullptr,
              *btHelp = nullptr;
  QCheckBox *cbHiddenItem = nullptr, *cbShowButtonCaptions = nullptr, *cbForceToolbarMenuIcons = nullptr,
            *cbSimpleShortcutAssign = nullptr;
  QComboBox *cbToolbarImageSize = nullptr;

protected:
  void done(int R) override;
  void keyPressEvent(QKeyEvent *E) override;
  bool eventFilter(QObject *O, QEvent *E) override;
  void showEvent(QShowEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;

private:
  void ShowContainerLayout();
  void AddLayoutNodes(std::int32_t Parent, TPropertyLayoutElement *First, int Depth);
  void RebuildLayoutTree(TPropertyLayoutElement *Select);
  void UpdateItemControls();
  void RebuildShortcuts();
  void CycleTabs(bool Back);
  // Shortcut assignment from a tree's key; whether the key was taken.
  bool ShortcutKey(QKeyEvent *K, bool InShortcuts);
  TContainerNode *AddContainer(std::int32_t Parent, std::unique_ptr<TContainerInfo> Ci);
  std::int32_t NodeOfElement(TXTreeView &Tree, const TPropertyLayoutElement *E) const;

  const TCustomizationObject *FCustObj = nullptr;
  TLayoutCollection *FLayCol = nullptr;
  TContainerNode *FCurCon = nullptr;
  TPropertyLayoutElement *FCurAction = nullptr;
  int FCurActionValue = -1;
  TPropertyLayoutElement *FCurItem = nullptr;
  bool FValueSet = false;
  bool FAllowFormChanges = false;
  bool FChangesApplied = false;
  std::vector<std::uint32_t> FDeleteMods;
  std::vector<std::unique_ptr<TContainerNode>> FDeleteUTB;
  std::vector<std::unique_ptr<TContainerNode>> FContainers;  // in node order
  std::vector<std::unique_ptr<TObject>> FActionNodes, FLayoutNodes, FShortcutNodes;
  QTimer FShowTimer, FSizeTimer;
};

// Runs the dialog for Obj over Owner with the container of LayoutId selected.
void ShowCustomizer(QWidget *Owner, const TCustomizationObject &Obj, std::uint32_t LayoutId);
