#pragma once
// The colour group editor: a group's name and handle
// (typed for a new group only, checked by the caller on OK), the colours and
// styles of its six row states and the styles of its three single-column
// rows, the rows reserved for the announce, and a sample list that draws
// made-up messages with the group in four columns or in one.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/pref_general_pages.h"
#include "search/colours/colour_group_sample.h"
#include "search/colours/colour_groups.h"
#include "widgets/ui/basic_form.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;

class TColourGroupEdit : public TBasicForm {
  Q_OBJECT
public:
  // CheckHandle answers 0 for a handle it takes (with its identifier), else
  // the refusal it has shown; ChooseColour edits a colour, true for OK.
  using TCheckHandle = std::function<int(const std::u16string &Handle, std::uint32_t &Id)>;
  using TChooseColour = std::function<bool(std::uint32_t &Colour)>;
  // Edits a copy of the whole group the entry carries (or of the entry's
  // values for a group without one).
  TColourGroupEdit(const TPrefColourGroup &Group, bool IsNew, TCheckHandle CheckHandle, TChooseColour ChooseColour,
                   QWidget *Owner = nullptr);
  ~TColourGroupEdit() override;

  // The group as the controls show it, carrying the whole edited group.
  TPrefColourGroup Group();
  // The edited copy, with the controls stored into it.
  const TColorGroup &Data();
  // OK: a new group's handle must pass the check, else the handle keeps the focus.
  void accept() override;
  // The sample's item height in the current layout.
  int SampleItemHeight() const;
  // Whether the sample shows the single column.
  bool SampleHasOneColumn() const;

  QTabWidget *Book = nullptr;
  QLineEdit *edName = nullptr;
  QLineEdit *edHandle = nullptr;
  // The item (TCGColorID, then the single-column rows) the controls below show.
  QComboBox *cbColorItem = nullptr;
  QPushButton *btText = nullptr, *btBack = nullptr, *btSCAddr = nullptr;
  QCheckBox *cbBold = nullptr, *cbItalic = nullptr, *cbUnderline = nullptr, *cbStrikeOut = nullptr;
  QSpinBox *eSummaryRows = nullptr;
  QTreeWidget *xtSample = nullptr;
  // Every change starts it; when it fires the sample is drawn again.
  QTimer *tmUpdate = nullptr;
  QDialogButtonBox *Buttons = nullptr;

protected:
  void showEvent(QShowEvent *Event) override;

private:
  class TSampleDelegate;
  std::array<QCheckBox *, 4> StyleBoxes() const;
  // Shows fLastColorItem's values, and stores them back.
  void ShowItem(int Item);
  void CollectItem();
  void CollectData();
  void Changed(bool Recalc);
  void RefreshSample();
  void UpdateSampleColumns();
  void PickColour(int Which);

  TColorGroup fData;
  bool fIsNew;
  TCheckHandle fCheckHandle;
  TChooseColour fChooseColour;
  int fLastColorItem = -1;
  bool fRecalcHeight = true;
  int fItemHeight = 16;
  bool fOneColumn = false;
  std::array<int, 4> fColumns = {150, 200, 120, 150};
  std::vector<TCGSampleItem> fItems;
  bool fShowing = false;
};

// Edits the group; true for OK with the group changed.
bool RunColourGroupEdit(TPrefColourGroup &Group, bool IsNew, const TColourGroupEdit::TCheckHandle &CheckHandle,
                        const TColourGroupEdit::TChooseColour &ChooseColour, QWidget *Owner = nullptr);
