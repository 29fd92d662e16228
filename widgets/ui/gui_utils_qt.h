#pragma once
// The Qt side of the small shared window pieces: routines over arrays of
// controls, icon pairs from the program's resources, the screen's colour
// depth, and the adapters through which the scroll-bar cache and the stored
// tree positions reach Qt widgets.

#include <QPixmap>
#include <QWidget>

#include <string>
#include <vector>

#include "widgets/gui_utils.h"

class QAbstractScrollArea;
class QComboBox;
class QTreeWidget;

using TControls = std::vector<QWidget *>;

void EnableControls(const TControls &Controls, bool Value);
// The same, and for every child widget of each control.
void EnableControlsDeep(const TControls &Controls, bool Value);
void ShowControls(const TControls &Controls, bool Value);
void HideControls(const TControls &Controls);
void ShowOrHideControls(const TControls &Controls, bool Show);
void SetControlsTop(const TControls &Controls, int Value);
// Each box's height = Value x the form's logical pixels per inch / 96, rounded.
void ScaleControlHeights(const std::vector<QComboBox *> &Boxes, int Value);
// Selects the source's selected index in the target when the target has it.
void CopyComboItemIndex(const QComboBox *Source, QComboBox *Target);
// The control's window id, 0 for none.
WId GetControlHandle(const QWidget *Control);
// Bits per pixel of the primary screen, -1 without one.
int GetScreenColorDepth();
// The picture resource Name (foundation/program_resources.h) at 32 x 32 and 16 x 16;
// false when it is missing or not a picture.
bool LoadIconPair(const std::u16string &Name, QPixmap &Large, QPixmap &Small);
// A copy of Source whose pixels of the transparent colour become Background.
QPixmap ReplaceTransparentColor(const QPixmap &Source, QColor Transparent, QColor Background);

// The scroll bars of a scroll area as the scroll-bar cache drives them.
class TQtScrollBars : public TScrollBarTarget {
public:
  explicit TQtScrollBars(QAbstractScrollArea *Area) : fArea(Area) {}
  void SetScrollInfo(bool Vertical, const TScrollInfo &Info, bool Redraw) override;

private:
  QAbstractScrollArea *fArea;
};

// A tree widget as the stored-position routines walk it: its top-level items
// and their descendants in pre-order are its flat order.
class TQtTreePositions : public TTreePositionSource {
public:
  explicit TQtTreePositions(QTreeWidget *Tree);
  int NodeCount() override;
  const void *NodeAt(int Index) override;
  int ChildCount(const void *Node) override;
  const void *Child(const void *Node, int Index) override;
  const void *Selected() override;
  void Select(const void *Node) override;

private:
  QTreeWidget *fTree;
  std::vector<const void *> fFlat;
};
