#pragma once
// The inline objects of form controls as the builder makes them: text
// inputs, check boxes, radio buttons grouped by name, buttons, image
// buttons, memos, the grid input and SELECT's combo and list boxes, and the
// FORM object that collects its controls. The window controls themselves
// come with the layout's control objects; here each control is one part of
// its size, its name and its initial value.

#include <string>
#include <vector>

#include "render/layout/css_driver.h"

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
  // One part of the control's size.
  void BeforePlace(TTextMeasurer &) override { Parts = {TPartInLine{mywidth, 1, 1, false, false}}; }
  std::u16string GetTextW(int, int) const override { return u" "; }
  const std::u16string &GetName() const { return FName; }
  // The current value (the initial one until a control changes it).
  virtual std::u16string GetValueW() const { return FValue; }
  void SetValueW(const std::u16string &V) { FValue = V; }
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
};

class TFormatInpText : public TFormatInput {
public:
  TFormatInpText(TCssTag *Css, bool Password) : TFormatInput(fotFormatInpText, Css), fpassword(Password) {}
  bool fpassword;
};

class TFormatInpCheckBox : public TFormatInput {
public:
  explicit TFormatInpCheckBox(TCssTag *Css);
};

class TFormatInpButton : public TFormatInput {
public:
  TFormatInpButton(TCssTag *Css, TInputType Type, TFormatObjType Kind = fotFormatInpButton)
      : TFormatInput(Kind, Css), Mytype(Type) {
    ImVariable = false;
  }
  TInputType Mytype;
};

// An image button: a button whose type is ITimage, shown as its SRC picture.
class TFormatInpImg : public TFormatInpButton {
public:
  explicit TFormatInpImg(TCssTag *Css) : TFormatInpButton(Css, ITimage, fotFormatInpImg) {}
};

class TFormatInpMemo : public TFormatInput {
public:
  explicit TFormatInpMemo(TCssTag *Css) : TFormatInput(fotFormatInpMemo, Css) {}
};

class TFormatInpGrid : public TFormatInput {
public:
  explicit TFormatInpGrid(TCssTag *Css) : TFormatInput(fotFormatInpGrid, Css) {}
};

// A SELECT: its options' texts and values, and which are selected.
class TFormatInputList : public TFormatInput {
public:
  using TFormatInput::TFormatInput;
  // Adds an option (its text and value with character references decoded).
  void addline(const std::u16string &Text, const std::u16string &Value, bool Select);
  bool Formated = false;
  std::vector<std::u16string> strlistW, strvalw;
  std::vector<int> selectlist;
};

class TFormatListBox : public TFormatInputList {
public:
  explicit TFormatListBox(TCssTag *Css) : TFormatInputList(fotFormatListBox, Css) {}
};

class TFormatComboBox : public TFormatInputList {
public:
  explicit TFormatComboBox(TCssTag *Css) : TFormatInputList(fotFormatComboBox, Css) {}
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
  std::u16string svalue;
  TFormatRadioLine *MainRL = nullptr;
  std::vector<TFormatRadioLine *> rlines;  // the group, kept by the first

private:
  TCssDriver *fDriver;
};

// A FORM: its controls in document order (not owned).
class TFormatInputForm : public TFormatObj {
public:
  explicit TFormatInputForm(TCssTag *Css) : TFormatObj(fotFormatInputForm, Css) {}
  ~TFormatInputForm() override;
  void addinput(TFormatInput *P) { inputs.push_back(P); }
  void removeinput(TFormatInput *P);
  std::vector<TFormatInput *> inputs;
};

}  // namespace render
