#pragma once
// The controls of one condition line of the condition editor. A condition
// kind describes its line by a control-set string ("presence:sc,text:e"):
// comma-separated descriptions of a name, a kind and an optional setup text.
// ParseControlSet reads such a string; MakeListControl turns one description
// into a control object (TIFListControl) that owns its widget and reads and
// writes the value text of one field of the condition.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filters/engine/filter_conditions.h"

class QMenu;
class TIFContainerLine;
class TMailFolder;
class TUser;

// A clickable word showing the selected item of a list; a click, Alt+Down,
// Ctrl+Down or Ctrl+Enter opens a menu of the items, Space and Shift+Space
// step through them, a typed character jumps to the next item starting with it.
class TPellamStaticText : public QWidget {
  Q_OBJECT
public:
  explicit TPellamStaticText(QWidget *AParent = nullptr);

  // Items from a "|"-separated text; an empty piece becomes "-".
  void SetItemsTextW(const std::u16string &AText);
  // The fixed item lists of the drop-down words (0 logic words, 2 text
  // comparisons, 12 string comparisons, ...); item 0 is then selected.
  virtual void SetItemsStyle(int AStyle);
  // Clamped to the items; the caption becomes the item's text.
  virtual void SetItemIndex(int V);
  int ItemIndex() const { return fItemIndex; }
  // " " outside the list.
  virtual std::u16string GetItemTextW(int Idx) const;
  int ItemCount() const { return static_cast<int>(fItems.size()); }
  const std::vector<std::u16string> &Items() const { return fItems; }
  void SetItems(std::vector<std::u16string> AItems);
  std::u16string CaptionW() const { return fCaptionW; }
  void SetCaptionW(const std::u16string &V);
  // Whether a click opens the item menu.
  bool HasItemMenu = true;
  // The user's choice: a value other than the current one is set and OnChange raised.
  void ChooseItem(int V);
  virtual void RotateCurrent(bool Reverse);
  virtual void SearchChar(char16_t Key);
  // Fills AMenu with one entry per item (its value as data), the current one
  // as default; the menu is rebuilt each time it opens.
  virtual void BuildMenu(QMenu &AMenu);
  // Opens the item menu below the word (not modal).
  void OpenMenu();
  QMenu *OpenedMenu() const { return fMenu; }

  std::function<void()> OnChange;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *) override;
  void keyPressEvent(QKeyEvent *) override;
  void UpdateSize();

  std::u16string fCaptionW;
  std::vector<std::u16string> fItems;
  int fItemIndex = -1;
  QMenu *fMenu = nullptr;
};

// The first control of a line: the kind of condition. Its item index is a
// condition identifier; its list is the registry of kinds allowed in the
// line's context.
class TFilterConditionText : public TPellamStaticText {
  Q_OBJECT
public:
  TFilterConditionText(TIFContainerLine *ALine, QWidget *AParent);
  TIFContainerLine *IFC;
  TMsgFilterContext Context() const;
  // Position of the current kind in the registry; -1 when it is not there.
  int CurrentPositionIdx() const;
  void SetItemIndex(int V) override;
  std::u16string GetItemTextW(int Idx) const override;
  void BuildMenu(QMenu &AMenu) override;
  void RotateCurrent(bool Reverse) override;
  void SearchChar(char16_t Key) override;

private:
  bool Allowed(const TMsgFilterClass *C) const;
};

// The pickers and lists a line's button edits and colour-group words use;
// the host fills what it has, the defaults are stand-ins that keep the
// value as it is.
struct TAddrBookInfo {
  std::u16string BookUID, Name;
};
struct TColourGroupInfo {
  std::u16string Name;
  std::uint32_t ID = 0;
};
// The program's tag dialog over a tag list, which every condition frame's
// selectors start with; none leaves the list as it is.
std::function<bool(std::u16string &Tags)> &ConditionTagSelector();

struct TConditionSelectors {
  // The folder selector with Checked pre-checked; false when cancelled.
  std::function<bool(const std::u16string &ATitle, std::vector<TMailFolder *> &Checked)> SelectFolders =
      [](const std::u16string &, std::vector<TMailFolder *> &) { return true; };
  // The group selector over "+"-separated group handles.
  std::function<bool(std::u16string &Groups)> SelectGroups = [](std::u16string &) { return true; };
  // The tag dialog over a tag list (the program's, ConditionTagSelector).
  std::function<bool(std::u16string &Tags)> SelectTags = [](std::u16string &Tags) {
    const auto &select = ConditionTagSelector();
    return !select || select(Tags);
  };
  std::function<std::vector<TAddrBookInfo>()> AddressBooks = [] { return std::vector<TAddrBookInfo>{}; };
  // The book selector over ","-separated book identifiers.
  std::function<bool(std::u16string &BookIDs)> SelectBooks = [](std::u16string &) { return true; };
  // The colour groups in list order; the generic group has GenericColourGroupID.
  std::function<std::vector<TColourGroupInfo>()> ColourGroups;
  std::uint32_t GenericColourGroupID = 0;
  // The header names offered by the header-field box.
  std::function<std::vector<std::u16string>()> HeaderNames;
};

// One control description of a control-set string.
struct TControlDescription {
  std::string Name;
  std::u16string Kind;
  std::u16string SetupName;  // the name of the user-interface text, unquoted
};
// The descriptions in order; a description without a name is left out.
std::vector<TControlDescription> ParseControlSet(std::u16string_view AControlSet);

// The base of the control objects of a line; each owns its widget.
class TIFListControl {
public:
  TIFListControl(std::string AName, TIFContainerLine *ALine);
  virtual ~TIFListControl();
  TIFListControl(const TIFListControl &) = delete;
  TIFListControl &operator=(const TIFListControl &) = delete;

  virtual void CreateControl(const std::u16string &ASetupTextW, QWidget *AOwner) = 0;
  QWidget *Control() const { return fControl; }
  virtual void SetText(const std::u16string &AText) = 0;
  virtual std::u16string GetText() = 0;
  // The widget's vertical offset on the line's baseline (2 for edits, 0 for words).
  int Tag() const { return fTag; }

  std::string Name;
  std::uint32_t NameCRC;
  TIFContainerLine *Line;

protected:
  void SetControl(QWidget *W, int ATag);
  void Changed(bool Relayout);

  QWidget *fControl = nullptr;
  int fTag = 0;
};

// The control object for a kind word ("d", "sc", "n", "e", ...), built with
// the setup text (already looked up); nullptr for an unknown kind.
std::unique_ptr<TIFListControl> MakeListControl(const std::u16string &AKind, const std::string &AName,
                                                const std::u16string &ASetupTextW, QWidget *AOwner,
                                                TIFContainerLine *ALine);
// The text of a named user-interface text of a setup ("" when unknown).
std::u16string SetupUIText(const std::u16string &AName);
