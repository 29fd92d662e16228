#pragma once
// The tag editor: a tag's name (fixed for a tag that exists), the colour
// group it gives its messages (the first item, the default group, for none)
// and whether that group overrides the message's own, and the tag's own text
// and background colours with a sample. Leaving the name field on the name of
// another known tag loads that tag's settings. The window's place is kept.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/pref_general_pages.h"
#include "widgets/ui/basic_form.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TTagLabel;
struct TCanvasFont;

class TTagEditor : public TBasicForm {
  Q_OBJECT
public:
  // Groups: the colour groups, the default group first; FindLabel: the stored
  // label of a tag name, nullptr for none; ChooseColour: true for OK.
  using TFindLabel = std::function<TTagLabel *(const std::u16string &Name)>;
  using TChooseColour = std::function<bool(std::uint32_t &Colour)>;
  TTagEditor(std::vector<TPrefColourGroup> Groups, TFindLabel FindLabel, TChooseColour ChooseColour,
             QWidget *Owner = nullptr);

  void SetData(TTagLabel &Label, bool NameReadOnly);
  void GetData(TTagLabel &Label) const;
  // The name field lost the focus: another known tag's settings come in.
  void NameLeft();
  // The sample shows the tag in the font the message list draws tags with.
  void SetSampleFont(const TCanvasFont &Font);

  QLineEdit *edName = nullptr;
  QComboBox *cbGroup = nullptr;
  QCheckBox *cbOverrides = nullptr;
  QPushButton *btText = nullptr, *btBack = nullptr, *btDefault = nullptr;
  QLabel *lSample = nullptr;
  QDialogButtonBox *Buttons = nullptr;

protected:
  void showEvent(QShowEvent *Event) override;
  void done(int Result) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void ShowSample();
  void SetColours(TTagLabel &Label);

  std::vector<TPrefColourGroup> fGroups;
  TFindLabel fFindLabel;
  TChooseColour fChooseColour;
  std::u16string fLoadedName;
  std::uint32_t fText = 0x20000000u, fBack = 0x20000000u;
};

// The place the editor keeps its window under.
inline constexpr const char16_t *kTagEditorPlacement = u"\\TagEdit";

// Edits the label, its sample in the tag manager's tag font; true for OK.
bool RunTagEditor(TTagLabel &Label, bool NameReadOnly, const std::vector<TPrefColourGroup> &Groups,
                  const TTagEditor::TFindLabel &FindLabel, const TTagEditor::TChooseColour &ChooseColour,
                  QWidget *Owner = nullptr);
