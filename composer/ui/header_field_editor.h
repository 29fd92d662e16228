#pragma once
// The header grid's in-place field editor: a plain-text edit that wraps and
// grows to at most three lines, with the field's buttons at its right and the
// drop-down list below it; its keys, paste and change timer, and what the
// field's handler makes of them. The viewer's variant is read-only, for
// selecting text and opening links.

#include <QTextEdit>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "composer/header_columns.h"
#include "widgets/treeview/xtv_editors.h"

class TXTreeView;
class TXTHeaderDropdownList;
class TContainerPanel;
class TXSpeedButton;

// The edit control: no horizontal scrolling, a change timer read against an injectable clock.
class TXTRichEdit : public QTextEdit {
  Q_OBJECT
public:
  explicit TXTRichEdit(QWidget *Parent);
  // The clock of the change timer in milliseconds (the platform's tick count by default).
  std::function<std::uint64_t()> Clock;
  std::function<void()> OnChangeTimer;
  // Starts or restarts the timer: it fires Interval ms after now.
  void StartChangeTimer(std::uint32_t Interval);
  void StopChangeTimer();
  bool ChangeTimerActive() const { return fDue != 0; }
  std::uint64_t ChangeTimerDue() const { return fDue; }
  // Fires the timer when its time has come; the real timer calls it too.
  void CheckChangeTimer();
  // What a paste or a drop inserts of a text (none: the text as it is).
  std::function<QString(const QString &)> PasteFilter;

protected:
  void insertFromMimeData(const QMimeData *Source) override;

private:
  QTimer fTimer;
  std::uint64_t fDue = 0;
};

class TXTRichTextEditor : public TXTInplaceTextEditor {
public:
  // Grid: the control the editor works on (its viewport carries the edit).
  TXTRichTextEditor(TXTreeView &Grid, TXTHeaderEditorColumns &Columns);
  ~TXTRichTextEditor() override;
  const char *ClassName() const override { return "TXTRichTextEditor"; }

  // An Enter key has been consumed already.
  bool ReturnCleared = false;
  // The row height last set by this editor (-1: none yet).
  int LastRowHeight = -1;
  std::u16string CurEditName;

  std::function<void(TObject *Sender, bool Backward)> OnTabOut;
  std::function<void(TObject *Sender)> OnSelectionChange;
  std::function<void(TObject *Sender, int X, int Y)> OnPopupRequest;

  TXTRichEdit *Edit();
  TXTreeView &Grid() { return fGrid; }
  TXTHeaderDropdownList *Dropdown() const { return fDropdown; }

  void SetEditItem(std::int32_t AItemID, TObject *Data, std::int32_t Index) override;
  bool Modified() override;
  void SetPlacement(const TRect &R) override;
  void Show() override;
  void Hide() override;
  void SetFocus() override;
  bool IsFocused() override;
  std::u16string GetCurrentText() override { return GetEditText(); }
  void GetSelectionPos(int &Start, int &End) override;
  void SetSelectionPos(int Start, int End) override;
  std::u16string GetSelectedText() override;
  void ReplaceSelection(const std::u16string &NewText) override;
  void CopyToClipboard() override;
  void CutToClipboard() override;
  void PasteFromClipboard() override;
  void Undo() override;
  void Redo() override;
  bool CanUndo() override;
  bool CanRedo() override;
  std::u16string GetEditText() override;
  void SetEditText(const std::u16string &Text, bool SelectAll) override;
  void StoreCurrentItemData() override { SetItemTextChecked(GetEditText()); }
  // Stores Text into the field, letting the handler rewrite it first.
  void SetItemTextChecked(const std::u16string &Text);

  // The drop-down list: attach (and show), whether it shows, close.
  void SetDropdown(TXTHeaderDropdownList *List, bool ShowNow);
  bool DropDownVisible();
  void CloseDropDown(bool OK);
  // The row's height follows the text (at most three lines).
  void GrowWithText();

protected:
  virtual void AdjustPlacementRect(TRect &R);
  virtual bool ReadOnly() const { return false; }
  TXTreeView &fGrid;
  TXTHeaderEditorColumns &fColumns;

private:
  friend class TXTRichEditFilter;
  TXTRichEdit *fEdit = nullptr;
  QObject *fFilter = nullptr;
  TXTHeaderDropdownList *fDropdown = nullptr;
  TContainerPanel *fButtonPanel = nullptr;
  std::vector<TXSpeedButton *> fButtons;
  TRect fArea;
  bool fSettingText = false;

  void CreateEdit();
  TXTHeaderEditorHandler *Handler() { return fColumns.GetHeaderHandler(DataObject); }
  void PlaceEdit(const TRect &Area);
  void LayButtons(TRect &R);
  void EditChanged();
  // The key-down step and the character step of a key; true when the key is consumed.
  bool KeyDown(int Key, Qt::KeyboardModifiers Mods);
  bool KeyPress(QChar Ch, Qt::KeyboardModifiers Mods);
  bool CaretOnEdgeLine(bool First);
  // Moves editing Delta visible rows on; false when there is no such row.
  bool MoveToRow(int Delta);
  void TabOut(bool Backward);
  void OwnPaste();
};

class TXTRichTextViewer : public TXTRichTextEditor {
public:
  using TXTRichTextEditor::TXTRichTextEditor;
  const char *ClassName() const override { return "TXTRichTextViewer"; }
  bool Modified() override { return false; }
  void PasteFromClipboard() override {}

protected:
  void AdjustPlacementRect(TRect &R) override { R.Left += 1; }
  bool ReadOnly() const override { return true; }
};

// The clipboard text as the field editor pastes it into the field RfcName:
// line feeds go, carriage returns become blanks, and a "mailto:" link in an
// address field gives its address alone.
std::u16string HeaderPasteText(const std::u16string &Clip, const std::u16string &RfcName);
