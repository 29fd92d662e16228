#pragma once
// A flat list of text lines with check boxes on the tree/list control, each
// line carrying an object (not owned). The lines are a string list
// (TxtvCheckLines), so that forms fill the box as any list of strings with
// objects; checks are read and written by line or as the objects of the
// checked lines; with ManualSort the user reorders lines by dragging them.
// Index errors raise EListError "List index out of bounds (%d)".

#include <string>
#include <vector>

#include "foundation/ansi_strings.h"
#include "foundation/lists.h"
#include "widgets/treeview/ui/xtree_view.h"

class TXTVCheckListBox;

struct TxtvCheckLineItem {
  std::u16string Text;
  TObject *Data = nullptr;
  std::int32_t Index = 0;  // the line's node
};

class TxtvCheckLines : public TStrings {
public:
  explicit TxtvCheckLines(TXTreeView *AView);

  std::u16string Get(int Index) const override;
  void Put(int Index, const std::u16string &S) override;
  TObject *GetObject(int Index) const override;
  // Also the node's data.
  void PutObject(int Index, TObject *AObject) override;
  int GetCount() const override { return static_cast<int>(fItems.size()); }
  int GetCapacity() const override { return static_cast<int>(fItems.capacity()); }
  // Only grows.
  void SetCapacity(int NewCapacity) override;
  void InsertObject(int Index, const std::u16string &S, TObject *AObject) override;
  void Delete(int Index) override;
  void Clear() override;

  // The line of a node (-1 for none) and the node of a line (-1 out of range).
  int IndexOfTreeItem(std::int32_t AItem);
  std::int32_t TreeItemOfIndex(int AIndex) const;
  // Moves line AItem to ATarget keeping its check box and check, and selects it.
  void MoveItemTo(int AItem, int ATarget);
  // The objects of the checked lines in line order, into L (emptied first).
  void GetChecks(std::vector<TObject *> &L) const;
  // Every line when DefValue, else exactly the lines whose object is in L.
  void SetChecks(const std::vector<TObject *> *L, bool DefValue);
  bool GetCheck(int Index) const;
  void SetCheck(int Index, bool Value);
  bool GetCheckBox(int Index) const;
  void SetCheckBox(int Index, bool Value);

private:
  void CheckIndex(int Index) const;
  void RebuildIndexMap();
  TXTVNodes &Nodes() const { return fView->Nodes(); }

  std::vector<TxtvCheckLineItem> fItems;
  TXTreeView *fView;
  std::vector<int> fItemIndex;
  bool fIndexValid = false;
};

// The one column of the box: the text of each node's line.
class TXTVCheckLineColumns : public TXTVColumns {
public:
  explicit TXTVCheckLineColumns(TxtvCheckLines *ALines) : fLines(ALines) {}
  TXTVColumnFlags GetColumnFlags(std::int32_t) override { return xtcText; }
  void GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex) override;

private:
  TxtvCheckLines *fLines;
};

class TXTVCheckListBox : public TXTreeView {
public:
  explicit TXTVCheckListBox(QWidget *Parent = nullptr);
  ~TXTVCheckListBox() override;

  int AddItem(const std::u16string &WS, TObject *O) { return fXLines->AddObject(WS, O); }
  void Clear() { fXLines->Clear(); }
  int Count() const { return fXLines->Count(); }
  TxtvCheckLines &Items() { return *fXLines; }
  // The selected line, -1 for none; an index out of range selects nothing.
  int ItemIndex();
  void SetItemIndex(int Value);
  bool GetItemCheck(int Idx) const { return Count() > 0 && fXLines->GetCheck(Idx); }
  void SetItemCheck(int Idx, bool V) { fXLines->SetCheck(Idx, V); }
  bool GetCheckBox(int Index) const { return Count() > 0 && fXLines->GetCheckBox(Index); }
  void SetCheckBox(int Index, bool Value) { fXLines->SetCheckBox(Index, Value); }
  // The objects of the checked lines in line order: into L when given (its
  // old contents discarded), else into a new list the caller owns.
  std::vector<TObject *> *GetChecks(std::vector<TObject *> *L);
  void SetChecks(const std::vector<TObject *> &L) { fXLines->SetChecks(&L, false); }
  void SetAllChecks(bool Value) { fXLines->SetChecks(nullptr, Value); }
  void MoveItemTo(int AItemIndex, int ATargetIndex) { fXLines->MoveItemTo(AItemIndex, ATargetIndex); }
  void MoveItemUp();
  void MoveItemDown();
  bool ManualSort() const { return fManualSort; }
  // On also lets the user drag lines (AutoDrag); off leaves that as it was.
  void SetManualSort(bool Value);
  // After the view handled a change of the focused line.
  std::function<void(TXTVCheckListBox *Sender)> OnClick;

  // A drag of this box's own lines over Target: accepted when sorting by hand,
  // onto another line than the selected one.
  bool CanDropLine(bool FromSelf, std::int32_t Target);
  void DropLine(std::int32_t Target);

protected:
  void resizeEvent(QResizeEvent *E) override;

private:
  bool fManualSort = false;
  std::unique_ptr<TxtvCheckLines> fXLines;
};
