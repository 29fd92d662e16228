#pragma once
// The seam between the layout's form controls and the window controls that
// show them: the control windows a factory makes (a Qt widget in the
// viewer's viewport, a fake in tests), the events of the viewer's host that
// the controls raise, and the pictures of controls drawn when a document is
// printed. The controls' values, radio groups, options, submission and reset
// live in the layout objects (format_input.h); the windows only show them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "render/paint/visual_objects.h"

class TObject;

namespace render {

class TFormatInput;
class TFormatInputForm;
class THtmlGrid;

// The window control a form control asks its factory for.
enum TFormControlKind { fckEdit, fckMemo, fckButton, fckCheckBox, fckRadio, fckListBox, fckComboBox, fckGrid };

// A control window. The layout sizes, fills and reads it; the window reports
// the user's acts to its owner (TFormatInput's Control... routines).
class TFormControlWindow : public TEmbeddedControl {
public:
  // The control the window shows; the factory sets it.
  TFormatInput *Owner = nullptr;
  virtual void SetSize(int Width, int Height) = 0;
  // The size inside the control's frame and scroll bars.
  virtual void SetClientSize(int Width, int Height) { SetSize(Width, Height); }
  // Edit, memo and combo box text; a button's caption.
  virtual void SetText(const std::u16string &Text) = 0;
  virtual std::u16string Text() const = 0;
  virtual void SetChecked(bool) {}
  virtual bool Checked() const { return false; }
  // List and combo boxes: the option texts, the selection, the chosen index.
  virtual void SetItems(const std::vector<std::u16string> &) {}
  virtual void SetItemSelected(int, bool) {}
  virtual bool ItemSelected(int) const { return false; }
  virtual void SetItemIndex(int) {}
  virtual int ItemIndex() const { return -1; }
  // A grid shows and edits the cells of its model.
  virtual void SetGrid(THtmlGrid *) {}
  virtual void SetReadOnly(bool) {}
  virtual void SetEnabled(bool) {}
  virtual void SetPassword(bool) {}
  virtual void SetMaxLength(int) {}
  virtual void SetHint(const std::u16string &) {}
  virtual void SetTabOrder(int) {}
  // The background colour (0x00BBGGRR), -1 for the control's own.
  virtual void SetColor(std::int32_t) {}
  virtual void SetFocus() {}
  virtual bool Focused() const { return false; }
  // The control's font: its face, its line height and text widths in it.
  virtual std::u16string FontName() const { return u"DejaVu Sans"; }
  virtual int FontHeight() const = 0;
  virtual int TextWidth(const std::u16string &Text) const = 0;
  // A memo writes in "Courier New" of 10 points.
  virtual void SetMonospaceFont() {}
};

class TFormControlFactory {
public:
  virtual ~TFormControlFactory() = default;
  // A hidden window for Owner; nil when the kind cannot be made.
  virtual std::unique_ptr<TFormControlWindow> CreateControl(TFormControlKind Kind, TFormatInput &Owner) = 0;
};

// Windows without a screen, for a document that is only printed: they keep
// the controls' state, measure with Measurer and have the usual sizes of
// their kinds, so that the printed page lays the controls out and draws
// their pictures.
class TPictureControlFactory : public TFormControlFactory {
public:
  explicit TPictureControlFactory(TTextMeasurer &Measurer) : fMeasurer(Measurer) {}
  std::unique_ptr<TFormControlWindow> CreateControl(TFormControlKind Kind, TFormatInput &Owner) override;

private:
  TTextMeasurer &fMeasurer;
};

// The events of the viewer's host that form controls raise; an unset event
// is not answered (no stored values, no lists, no submission).
struct TFormEvents {
  TObject *Sender = nullptr;  // the viewer
  // The stored value of a named control while the page is built.
  std::function<void(TObject *Sender, const std::u16string &Name, std::u16string &Value)> OnReadInputValue;
  // A value changed; Names and Values may hold further changed pairs (nil here).
  std::function<void(TObject *Sender, const std::u16string &Name, const std::u16string &Value,
                     const std::vector<std::u16string> *Names, const std::vector<std::u16string> *Values)>
      OnInpValChange;
  // The entries of the data list of a type (a SELECT's SPECIALTYPE).
  std::function<void(TObject *Sender, const std::u16string &Type, std::vector<std::u16string> &List)> OnGetDataList;
  // A value picked for a control by kind (a button's SPECIALTYPE), with the control's list names.
  std::function<void(TObject *Sender, const std::u16string &Type, std::u16string &Value, const std::u16string &Type2)>
      OnGetValue;
  // The list picker for the list names; Result takes the picked data.
  std::function<void(TObject *Sender, const std::u16string &ListNames,
                     std::function<void(const std::u16string &Data)> Result)>
      OnShowList;
  // A form submitted: ACTION, METHOD, ENCTYPE, CHARSET, TARGET; the names and values.
  std::function<void(TFormatInputForm *Sender, const std::vector<std::u16string> &Properties,
                     const std::vector<std::u16string> &Variables, const std::vector<std::u16string> &Values)>
      OnSubmit;
  // A button pressed: its value as the target, "button" as the text; Handled stops it.
  std::function<void(TObject *Sender, const std::u16string &Target, const std::u16string &Text, bool Internal,
                     bool &Handled)>
      OnHotSpotClickEx;
  // The file chooser of an input with LISTS="file", titled "Open file", in Folder.
  std::function<bool(const std::u16string &Folder, std::u16string &Path)> ChooseFile;
};

// ---- Pictures of controls, for printing. (x, y) is the top left; Wc and Hc
// are the control window's own size; Font is the control's font, whose
// height the pictures scale with the target size.
struct TControlPicture {
  int Wc = 0, Hc = 0;
  std::u16string FontName = u"DejaVu Sans";
  int FontHeight = 13;
};
// The colours of the frames.
constexpr TColor kFrameMidGrey = 0x99A8AC, kFrameDarkGrey = 0x646F71, kFrameLightGrey = 0xE2EFF1,
                 kFrameWhite = 0xFFFFFF;
// A sunken (filled white) or raised (filled with the button face) box with a frame T thick.
void PaintControlBox(TCanvas &C, const TRect &R, int T, bool Sunken);
void PaintEditPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P, const std::u16string &Text);
void PaintMemoPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P, const std::u16string &Text);
void PaintButtonPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P, const std::u16string &Caption);
void PaintComboPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P, const std::u16string &Text);
void PaintListPicture(TCanvas &C, int X, int Y, int W, const TControlPicture &P,
                      const std::vector<std::u16string> &Items);
// S: the target size (the object's height).
void PaintCheckPicture(TCanvas &C, int X, int Y, int S, const TControlPicture &P, bool Checked);
// S: the object's height less a sixth of it.
void PaintRadioPicture(TCanvas &C, int X, int Y, int S, bool Checked);
// The picture of a laid-out control at (X, Y), of the object's size.
void PaintFormControl(TCanvas &C, const TFormatInput &In, int X, int Y);

}  // namespace render
