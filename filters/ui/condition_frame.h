#pragma once
// The condition frame: edits a condition tree as a column of condition lines
// in a scroll box. Lines can be joined into groups (drawn as group boxes),
// groups nest, and every item after the first of its group starts with a
// logic word (AND, OR, AND NOT, OR NOT). The frame reads and writes the
// condition's text form ("{" ... "}" around a group, one line per condition).

#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/engine/filter_conditions.h"
#include "filters/ui/condition_controls.h"

class QGroupBox;
class QPushButton;
class QScrollArea;
class TIFContainerList;
class TUser;

// The base of groups and lines.
class TIFContainer {
public:
  TIFContainer(QWidget *AOwner, TIFContainerList *AParent, QWidget *AHolder);
  virtual ~TIFContainer();
  TIFContainer(const TIFContainer &) = delete;
  TIFContainer &operator=(const TIFContainer &) = delete;

  virtual void CreateControls() = 0;
  // Puts the controls into the holding window and shows them.
  virtual void InsertControls() = 0;
  virtual void DeleteControls() = 0;
  // Lays the item out at its position (its rect's top-left).
  virtual void AdjustBounds() = 0;
  virtual int Count() const { return 0; }
  virtual TIFContainer *GetItem(int) const { return nullptr; }
  virtual void SetText(const std::u16string &V) = 0;
  virtual std::u16string GetText() = 0;
  virtual void SetTabOrder(QWidget *&APrev) = 0;
  // The item's first control (its logic word when it has one).
  virtual QWidget *FirstControl() const = 0;
  // The first control after the logic word.
  virtual QWidget *FirstNoSelector() const = 0;
  // The item owning AControl, nullptr when none.
  virtual TIFContainer *FindControlOwner(QWidget *AControl) = 0;
  virtual void SetHolderSize(int ASize) = 0;
  virtual int GetHolderSize() const;
  virtual void MarkChanged();

  // The window holding the item's controls.
  QWidget *HoldingControl() const;
  TIFContainerList *GetRoot();
  // The control to focus when AItem is deleted.
  QWidget *NextAfterDel(TIFContainer *AItem);
  TUser *User();
  TMsgFilterContext Context();
  TConditionSelectors &Selectors();
  TPellamStaticText *Selector() const { return fSelector.get(); }

  TIFContainerList *fParent;
  QWidget *fOwner;
  QWidget *fHolder;
  int fIndex = 0;
  QRect fRect;
  bool fVisible = false;

protected:
  void MakeSelector(int AIndex);
  std::unique_ptr<TPellamStaticText> fSelector;
};

// A group of lines and groups.
class TIFContainerList : public TIFContainer {
public:
  using TIFContainer::TIFContainer;
  ~TIFContainerList() override;

  void CreateControls() override;
  void InsertControls() override;
  void DeleteControls() override;
  void AdjustBounds() override;
  int Count() const override { return static_cast<int>(fItems.size()); }
  TIFContainer *GetItem(int AIndex) const override { return fItems.at(static_cast<std::size_t>(AIndex)).get(); }
  void Add(std::unique_ptr<TIFContainer> AItem);
  void Insert(int AIndex, std::unique_ptr<TIFContainer> AItem);
  // Removes the item (its controls freed) and frees it.
  void Delete(TIFContainer *AItem);
  int IndexOf(const TIFContainer *AItem) const;
  void SetText(const std::u16string &V) override;
  std::u16string GetText() override;
  void SetTabOrder(QWidget *&APrev) override;
  QWidget *FirstControl() const override;
  QWidget *FirstNoSelector() const override;
  TIFContainer *FindControlOwner(QWidget *AControl) override;
  void SetHolderSize(int ASize) override;
  int GetHolderSize() const override;
  void MarkChanged() override;
  // Adds an empty line, or with Block a group of one empty line, to the group
  // holding the item that owns AControl (the root when none); answers the new
  // item's first control.
  QWidget *AddLine(QWidget *AControl, bool Block, bool Before);
  bool Changed() const;
  void ClearChanged();
  // The group box of an inner group.
  QGroupBox *GroupBox() const { return fGroupBox.get(); }
  // Lays out the whole tree from the root.
  void Relayout();
  void RenumberTabs();

  TMsgFilterContext fContext = mfcFilters;
  std::function<TUser *()> OnGetUser;
  TConditionSelectors fSelectors;

private:
  std::vector<std::unique_ptr<TIFContainer>> fItems;
  std::unique_ptr<QGroupBox> fGroupBox;
  bool fChanged = false;
  int fSelectorIndex = 0;
  int fHolderWidth = 0;
};

// One condition line.
class TIFContainerLine : public TIFContainer {
public:
  using TIFContainer::TIFContainer;
  ~TIFContainerLine() override;

  void CreateControls() override;
  void InsertControls() override;
  void DeleteControls() override;
  void AdjustBounds() override;
  void SetText(const std::u16string &V) override;
  std::u16string GetText() override;
  void SetTabOrder(QWidget *&APrev) override;
  QWidget *FirstControl() const override;
  QWidget *FirstNoSelector() const override;
  TIFContainer *FindControlOwner(QWidget *AControl) override;
  void SetHolderSize(int ASize) override { fHolderSize = ASize; }
  int GetHolderSize() const override { return fHolderSize; }

  // Builds the controls of kind AID after the kind word, keeping the values
  // of controls with the same names.
  void AddControls(std::uint32_t AID);
  // A control of the line changed; Relayout for drop-down words.
  void ControlChanged(bool Relayout);
  // The kind word changed: the line is built again for the new kind.
  void KindChanged();
  TFilterConditionText *KindWord() const { return fKind.get(); }
  const std::vector<std::unique_ptr<TIFListControl>> &Vars() const { return fVars; }
  TIFListControl *FindVar(const std::string &AName) const;

private:
  void GrabValues();
  void StoreValue(std::uint32_t AHash, const std::u16string &V);
  std::u16string ReadValue(std::uint32_t AHash) const;

  std::vector<std::u16string> fItemsText;
  std::unique_ptr<TFilterConditionText> fKind;
  std::vector<std::unique_ptr<TIFListControl>> fVars;
  int fHolderSize = 0;
  std::vector<std::pair<std::uint32_t, std::u16string>> GrabbedVars;
  int fLogicIndex = 0;
  std::uint32_t fKindID = 0;
};

// The frame: a scroll box of condition lines with "&Add condition",
// "Add &Block" and "&Delete" (also on the scroll box's context menu).
class TConditionFrame : public QFrame {
  Q_OBJECT
public:
  explicit TConditionFrame(QWidget *AParent = nullptr);
  ~TConditionFrame() override;

  // Creates the root group over the scroll box.
  void Setup(TMsgFilterContext AContext = mfcFilters);
  // Empty before Setup.
  std::u16string Text() const;
  // Replaces the tree; Changed becomes false.
  void SetText(const std::u16string &V);
  bool Changed() const;
  void FreeData();
  TIFContainerList *Root() const { return IFL.get(); }
  // The control commands use as the current one: the focused control, or
  // the one set by SetActiveControl (focus is not reliable offscreen).
  QWidget *ActiveControl() const;
  void SetActiveControl(QWidget *W);

  void bAddClick();
  void bBlockClick();
  void bDeleteClick();

  QScrollArea *sbIF;
  QPushButton *bAdd, *bBlock, *bDelete;

private:
  std::unique_ptr<TIFContainerList> IFL;
  QWidget *fContent = nullptr;
  QPointer<QWidget> fActive;
};
