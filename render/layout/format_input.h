#pragma once
// The inline objects of form controls as the builder makes them: text
// inputs, check boxes, radio buttons grouped by name, buttons, image
// buttons, memos, the grid input and SELECT's combo and list boxes, and the
// FORM object that collects its controls and submits and resets them. When
// the builder has a control factory, each control makes its window the
// first time it is measured, takes its size from it and keeps its value in
// it; without one it is a part of no size holding its document value.

#include <memory>
#include <string>
#include <vector>

#include "render/layout/css_driver.h"
#include "render/layout/form_controls.h"
#include "render/layout/html_grid.h"

namespace render {

class TFormatInputForm;

// Whether a flag attribute (CHECKED, SELECTED, DISABLED...) is set: its
// value is not "NOT", the value of an absent flag.
bool FlagSet(const TCssTag *Css, TCssParam Flag);

class TFormatInput : public TFormatInline {
public:
  // Joins the form of the nearest FORM element around Css.
  TFormatInput(TFormatObjType Kind, TCssTag *Css);
  ~TFormatInput() override;
  // Makes the control's window once (with the builder's factory), then one
  // part of the control's size.
  void BeforePlace(TTextMeasurer &Measurer) override;
  std::u16string GetTextW(int, int) const override { return u" "; }
  const std::u16string &GetName() const { return FName; }
  // The current value: the window's, or the initial one without a window.
  virtual std::u16string GetValueW() const { return FValue; }
  // A new initial value, shown at once.
  void SetValueW(const std::u16string &V) {
    FValue = V;
    SetDefValue();
  }
  // Puts FValue into the window.
  virtual void SetDefValue() {}
  // Tells the host the current value (its input-change event).
  void ValueChanged();
  // Scrolls the control into view and focuses it.
  void SetFocus();
  TFormControlWindow *Window() const { return Control.get(); }
  // The builder the control belongs to.
  TCssDriver *Driver() const { return static_cast<TCssDriver *>(CssTag->MyDriver); }

  // ---- What the window reports: its value was left or confirmed, a click, a double click.
  void ControlChanged() { ValueChanged(); }
  virtual void ControlClicked() {}
  virtual void ControlDoubleClicked() {}
  // Appends Name and value to the lists, or replaces the value of a name
  // listed already; the kind's name goes to Types when given.
  virtual void CollectValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                             std::vector<std::u16string> *Types) const;

  std::u16string FName, FValue;
  bool ValCheck = false;   // the value is a check state, "1" or "0"
  bool ImVariable = true;  // contributes a value on submit
  bool Disable = false, readonly = false;
  TFormatInputForm *Form = nullptr;
  int mywidth = 0, myheight = 0;
  // The colour SetFocusControl gave it, -1 for its own.
  std::int32_t FocusColor = -1;
  std::string flistnames;  // LISTS: a host list's name, "file" for a file chooser
  std::int32_t defcolor = -1;
  std::unique_ptr<TFormControlWindow> Control;

protected:
  // The window this kind uses; the grid makes its own.
  virtual bool ControlKind(TFormControlKind &Kind) const = 0;
  // Sizes and fills the window (the element's SIZE, COLS, ROWS...).
  virtual void SetupControl() {}
  // After the common set-up: the kind's own start.
  virtual void AfterSetup() {}
  // Runs the set-up common to every window control.
  void CommonSetup(TTextMeasurer &Measurer);
  // The value the document gives before the host's (CHECKED, VALUE).
  std::u16string fDocValue;
  // What the host stored for the control, empty when nothing.
  std::u16string fHostValue;
  bool fMade = false;
};

class TFormatInpText : public TFormatInput {
public:
  TFormatInpText(TCssTag *Css, bool Password) : TFormatInput(fotFormatInpText, Css), fpassword(Password) {}
  std::u16string GetValueW() const override { return Control ? Control->Text() : FValue; }
  void SetDefValue() override {
    if (Control) Control->SetText(FValue);
  }
  // With LISTS: the file chooser or the host's list; the result up to its first space.
  void ControlDoubleClicked() override;
  bool fpassword;

protected:
  bool ControlKind(TFormControlKind &K) const override { return K = fckEdit, true; }
  void SetupControl() override;
  void AfterSetup() override;
};

class TFormatInpCheckBox : public TFormatInput {
public:
  explicit TFormatInpCheckBox(TCssTag *Css);
  std::u16string GetValueW() const override { return Control ? (Control->Checked() ? u"1" : u"0") : FValue; }
  void SetDefValue() override {
    if (Control) Control->SetChecked(FValue != u"0");
  }
  void ControlClicked() override { ValueChanged(); }

protected:
  bool ControlKind(TFormControlKind &K) const override { return K = fckCheckBox, true; }
  void SetupControl() override;
  void AfterSetup() override;
};

class TFormatInpButton : public TFormatInput {
public:
  TFormatInpButton(TCssTag *Css, TInputType Type, TFormatObjType Kind = fotFormatInpButton)
      : TFormatInput(Kind, Css), Mytype(Type) {
    ImVariable = false;
  }
  // Submits or resets the form, then asks the host (hot spot, picked value).
  void OnClick();
  void ControlClicked() override { OnClick(); }
  TInputType Mytype;

protected:
  bool ControlKind(TFormControlKind &K) const override { return K = fckButton, true; }
  void SetupControl() override;
};

// An image button: a button whose type is ITimage, shown as its SRC picture.
class TFormatInpImg : public TFormatInpButton {
public:
  explicit TFormatInpImg(TCssTag *Css) : TFormatInpButton(Css, ITimage, fotFormatInpImg) {}
  // Of the picture's size (the missing-picture icon's when it has none).
  void BeforePlace(TTextMeasurer &Measurer) override;
  // The picture shown: the SRC value, the missing-picture icon when that
  // has none, empty when neither is available.
  std::u16string SRC;

protected:
  bool ControlKind(TFormControlKind &) const override { return false; }
};

class TFormatInpMemo : public TFormatInput {
public:
  explicit TFormatInpMemo(TCssTag *Css) : TFormatInput(fotFormatInpMemo, Css) {}
  // The lines joined with CR LF.
  std::u16string GetValueW() const override;
  void SetDefValue() override {
    if (Control) Control->SetText(FValue);
  }

protected:
  bool ControlKind(TFormControlKind &K) const override { return K = fckMemo, true; }
  void SetupControl() override;
  void AfterSetup() override;
};

class TFormatInpGrid : public TFormatInput {
public:
  explicit TFormatInpGrid(TCssTag *Css);
  // The grid's values, one a line.
  std::u16string GetValueW() const override;
  // With LISTS: the host's list of the current column fills the cell or the fields it names.
  void ControlDoubleClicked() override;
  // Names "&" + value name + "&" + row for every cell of each row that is not empty (row 1 always).
  void CollectValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                     std::vector<std::u16string> *Types) const override;
  // Sets the cell that CollectValues names Name ("&" + value name + "&" +
  // row); a row past the last one collected is an empty row after it, made
  // when the grid has too few. False when Name names no cell of this grid.
  bool SetCellValue(const std::u16string &Name, const std::u16string &Value);
  THtmlGrid FGrid;
  std::vector<std::u16string> FValName, FColsName;
  std::vector<int> FColsWidth;
  std::u16string FLastListNames;

protected:
  bool ControlKind(TFormControlKind &K) const override { return K = fckGrid, true; }
  void SetupControl() override;
  void AfterSetup() override;
};

// A SELECT: its options' texts and values, and which are selected.
class TFormatInputList : public TFormatInput {
public:
  using TFormatInput::TFormatInput;
  // Adds an option (its text and value with character references decoded).
  void addline(const std::u16string &Text, const std::u16string &Value, bool Select);
  // A SPECIALTYPE list of the host becomes options first.
  void BeforePlace(TTextMeasurer &Measurer) override;
  bool Formated = false;
  std::vector<std::u16string> strlistW, strvalw;
  std::vector<int> selectlist;
};

class TFormatListBox : public TFormatInputList {
public:
  explicit TFormatListBox(TCssTag *Css) : TFormatInputList(fotFormatListBox, Css) {}
  // ";" and each selected option's value followed by ";".
  std::u16string GetValueW() const override;
  void SetDefValue() override;

protected:
  bool ControlKind(TFormControlKind &K) const override { return K = fckListBox, true; }
  void SetupControl() override;
  void AfterSetup() override { SetDefValue(); }

private:
  std::vector<int> fDefSel;
};

class TFormatComboBox : public TFormatInputList {
public:
  explicit TFormatComboBox(TCssTag *Css) : TFormatInputList(fotFormatComboBox, Css) {}
  // The chosen option's value.
  std::u16string GetValueW() const override;
  void SetDefValue() override;

protected:
  bool ControlKind(TFormControlKind &K) const override { return K = fckComboBox, true; }
  void SetupControl() override;
  void AfterSetup() override { SetDefValue(); }

private:
  int fDefIndex = 0;
};

// A radio button. The first of a group (its name) keeps the group and stands
// in the builder's radio list; the others point to it and give no value of
// their own on submit.
class TFormatRadioLine : public TFormatInput {
public:
  // Mrl: the first radio line of the group, nil for a new group.
  TFormatRadioLine(TCssTag *Css, TFormatRadioLine *Mrl, TCssDriver *Driver);
  ~TFormatRadioLine() override;
  // Of the group: the value of the first checked button, empty when none.
  std::u16string GetValueW() const override;
  // Of the group: checks the first button whose FValue is "1", else the first.
  void SetDefValue() override;
  // Checks this button and unchecks the rest of its group.
  void SetChecked(bool Checked);
  bool GetChecked() const { return fch; }
  void ControlClicked() override;
  std::u16string svalue;
  TFormatRadioLine *MainRL = nullptr;
  std::vector<TFormatRadioLine *> rlines;  // the group, kept by the first

protected:
  bool ControlKind(TFormControlKind &K) const override { return K = fckRadio, true; }
  void SetupControl() override;
  void AfterSetup() override;

private:
  TCssDriver *fDriver;
  bool fch = false;
};

// A FORM: its controls in document order (not owned).
class TFormatInputForm : public TFormatObj {
public:
  explicit TFormatInputForm(TCssTag *Css) : TFormatObj(fotFormatInputForm, Css) {}
  ~TFormatInputForm() override;
  void addinput(TFormatInput *P) { inputs.push_back(P); }
  void removeinput(TFormatInput *P);
  // Hands ACTION, METHOD, ENCTYPE, CHARSET, TARGET and the controls' names
  // and values to the host's submit event; nothing without one.
  void Submit();
  // Every control that gives a value takes its initial value again.
  void ResetValue();
  std::vector<TFormatInput *> inputs;
};

}  // namespace render
