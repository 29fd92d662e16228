#pragma once
// What a filter action needs of the dialog it edits its parameters in: it
// sets and reads controls by their names, without knowing the dialog's
// class. The windows fill it over their widget trees; names a dialog does
// not have are ignored by the setters and give the default in the getters.

#include <string>

class TDataContainer;

class IActionDialog {
public:
  virtual ~IActionDialog() = default;
  virtual void SetCaption(const std::u16string &ACaption) = 0;
  virtual void SetText(const std::u16string &AName, const std::u16string &V) = 0;
  // The template text of "eTemplate" goes into the dialog's template editor.
  virtual void SetTextW(const std::u16string &AName, const std::u16string &V) = 0;
  // Checks or unchecks and then runs the click handler, so that dependent
  // controls follow.
  virtual void SetCheck(const std::u16string &AName, bool V) = 0;
  virtual void SetIndex(const std::u16string &AName, int V) = 0;
  virtual std::u16string GetText(const std::u16string &AName, const std::u16string &V = {}) = 0;
  virtual std::u16string GetTextW(const std::u16string &AName, const std::u16string &V = {}) = 0;
  virtual bool GetCheck(const std::u16string &AName, bool V = false) = 0;
  virtual int GetIndex(const std::u16string &AName, int V = -1) = 0;
  virtual void OnOff(const std::u16string &AName, bool V) = 0;
  // Data handed to the dialog, and data exchanged through its own events.
  virtual void SetData(TDataContainer *AData) = 0;
  virtual void SetSpecialData(TDataContainer *AData) = 0;
  virtual void GetSpecialData(TDataContainer *AData) = 0;
  // Shows the dialog modally; 1 when the user confirmed.
  virtual int Execute() = 0;
};
