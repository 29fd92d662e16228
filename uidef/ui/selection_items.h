#pragma once
// Menu entries of selection and colour commands: a group item puts every
// value of a selection list into its menu (nested values in submenus), a
// single item shows one chosen value, and the colour selector is a toolbar
// dropdown with a default colour entry, a palette and the colour dialog.

#include <QColor>
#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "uidef/model/collections.h"
#include "uidef/model/layouts.h"

class QAction;
class QMenu;
class QWidget;

// A selection entry's menu caption and hint without "&".
QString SelectionEntryCaption(const TGuiTag &Tag);

class TSelectionGroupItem {
public:
  // The entries go into Menu before Anchor (at the end for nullptr).
  TSelectionGroupItem(QWidget &Menu, QAction *Anchor = nullptr);
  ~TSelectionGroupItem();
  TSelectionGroupItem(const TSelectionGroupItem &) = delete;
  TSelectionGroupItem &operator=(const TSelectionGroupItem &) = delete;

  // The list shown and the property the clicks select in (may be nullptr).
  void SetSelectionList(std::shared_ptr<TSelectionList> List, TProperty *Property, bool NoCheck);
  void Rebuild();
  void RefreshChecks();
  void SetVisible(bool Visible);
  void SetEnabled(bool Enabled);
  // The top-level entries made (separators, items and submenu entries).
  const std::vector<QPointer<QAction>> &Entries() const { return fTop; }
  std::function<void()> OnUpdate;

private:
  void Clear();
  void Clicked(QAction &Entry);

  QPointer<QWidget> fMenu;
  QPointer<QAction> fAnchor;
  std::shared_ptr<TSelectionList> fList;
  TProperty *fProperty = nullptr;
  bool fNoCheck = false;
  std::vector<QPointer<QAction>> fTop;
  std::vector<QPointer<QAction>> fAll;  // every selectable entry, at any depth
  std::vector<QPointer<QMenu>> fSubmenus;
  bool fRebuilding = false;
};

class TSelectionSingleItem {
public:
  TSelectionSingleItem(QWidget &Menu, QAction *Anchor = nullptr);
  ~TSelectionSingleItem();
  TSelectionSingleItem(const TSelectionSingleItem &) = delete;
  TSelectionSingleItem &operator=(const TSelectionSingleItem &) = delete;

  // Item gives the value shown, its own caption and shortcut, and whether it is hidden.
  void SetSelectionList(std::shared_ptr<TSelectionList> List, TProperty *Property, bool NoCheck,
                        const TPropertyLayoutItem &Item);
  void Fill();
  void Refresh();
  void SetVisible(bool Visible);
  QAction *Entry() const { return fEntry; }
  std::function<void()> OnUpdate;

private:
  QPointer<QWidget> fMenu;
  QPointer<QAction> fAnchor;
  std::shared_ptr<TSelectionList> fList;
  TProperty *fProperty = nullptr;
  bool fNoCheck = false;
  std::intptr_t fValue = 0;
  bool fIsHidden = false;
  bool fVisible = true;
  std::shared_ptr<TGuiTag> fGuiTag;
  std::uint16_t fShortcut = 0;
  QPointer<QAction> fEntry;
  bool fFilling = false;
};

// Colours are 0x00BBGGRR; kNoColor is the default colour.
QColor ColorOf(std::uint32_t Color);
std::uint32_t ColorValueOf(const QColor &Color);

class TColorSelectorItem : public QToolButton {
  Q_OBJECT
public:
  explicit TColorSelectorItem(QWidget *Parent = nullptr);
  std::uint32_t Color() const { return fColor; }
  // Stores the colour and reports it through OnChange, even when unchanged.
  void SetColor(std::uint32_t Color);
  QAction *DefaultColorEntry() const { return fDefault; }
  QAction *MoreColorsEntry() const { return fMore; }
  const std::vector<QAction *> &PaletteEntries() const { return fPalette; }
  std::function<void(TColorSelectorItem &Sender, std::uint32_t Color)> OnChange;
  // Chooses a colour for "more colours" (the colour dialog unless a test sets it).
  std::function<std::optional<std::uint32_t>(std::uint32_t Current)> ChooseColor;

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  std::uint32_t fColor = kNoColor;
  bool fSettingValues = false;
  QAction *fDefault = nullptr;
  QAction *fMore = nullptr;
  std::vector<QAction *> fPalette;
};
