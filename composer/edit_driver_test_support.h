/*
 * Stands in for a real driver without any widget, so the base class can be tested alone. Tests set
 * the public fields to choose what the fake answers, call a base method, then read the fields or
 * the call list to see which overrides it reached. The HTML flag is fixed at construction and
 * decides the features offered and the form in which the body is returned.
 */
#pragma once
// A driver for the tests of the driver layer: it holds a text (and, as an
// HTML driver, that text's HTML form), a charset, a caret offset and file
// lists, and records the commands the base passes on.

#include <string>
#include <vector>

#include "composer/edit_driver.h"
#include "platform/utf.h"

class TFakeEditDriver : public TEditDriver {
public:
  explicit TFakeEditDriver(bool AsHtml = false) : TEditDriver(nullptr, nullptr, nullptr), fHtml(AsHtml) {}

  // Two independent values: setting, inserting or clearing text changes Text and leaves Html as it
  // was, so a test must fill in both.
  std::u16string Text, Html;
  std::string Charset;
  int Caret = 0;
  // In call order. Tests compare the whole list, so recording in a further override can break
  // existing expectations.
  std::vector<std::u16string> Calls;
  int FindNextLeft = 0;  // matches DoFindNext reports before it answers -1
  TDriverFiles Files;

  // ---- TEditDriverAbstract
  int DoFindNext(bool Auto) override {
    Calls.push_back(Auto ? u"FindNext(auto)" : u"FindNext");
    // Compares before it decrements: starting from 2, the answers are 0, 0, -1. The field drops
    // below zero after that and the answer stays -1, so set it again before another search.
    return FindNextLeft-- > 0 ? 0 : -1;
  }
  void PasteFile(bool Quoted) override { Calls.push_back(Quoted ? u"PasteFile(quoted)" : u"PasteFile"); }
  std::u16string GetSelText() override { return u""; }
  void UpdateTextParams() override {}
  void XLatChange(const std::string &C) override { Charset = C; }
  bool SupportsHTML() override { return fHtml; }
  void SetTemplate(const std::u16string &) override {}
  void SetTextW(const std::u16string &T, bool) override { Text = T; }
  std::u16string GetTextW(bool AsHTML) override { return AsHTML && fHtml ? Html : Text; }
  void InsertTextW(const std::u16string &T) override {
    Calls.push_back(u"Insert:" + T);
    // Appends at the end, whatever Caret says.
    Text += T;
  }
  void SaveAsHTML(TStream &) override {}
  void LoadHTMLstr(const std::u16string &) override {}
  std::u16string SaveHTMLstr() override { return Html; }
  void InsertPictureF(const std::u16string &) override {}
  void InsertCookieW(const std::u16string &) override {}
  std::vector<int> SupportedBlockTypes() override { return {}; }
  int CurBlockType() override { return 0; }
  void FontChanged() override {}
  void Clear() override { Text.clear(); }
  void InsertQT(const std::u16string &, bool, bool) override {}
  // Makes undo available and redo not, so the two can be told apart in a test.
  int GetParameter(int P) override { return P == EditDrv::ecpCanUndo ? 1 : 0; }
  bool SetParameter(int, int) override { return false; }
  bool QtemplNotFound() override { return false; }
  void GetContent(TEditContent &) override {}
  void SetSpellCheckLanguages(const std::vector<int> &) override {}
  bool AutoSpellSupported() override { return false; }
  void ResetAutoSpellCheck() override {}
  std::unique_ptr<TDriverManualSpeller> GetManualSpellChecker() override { return nullptr; }
  void SetAutoSpell(bool) override {}
  void CancelSpellChecking() override {}

  // ---- TEditDriver
  void PropertyValueChanged(std::uint32_t, std::uint32_t) override {}
  EditDrv::TSuportFeatues SupportedFeatures() override {
    return fHtml ? EditDrv::FeatureBit(EditDrv::sfHTMLObjects) | EditDrv::FeatureBit(EditDrv::sfFont) : 0;
  }
  // Not a registry index, as the fake belongs to no particular entry.
  int EditorID() override { return -1; }
  std::vector<std::uint32_t> GetMenuItems() override { return {}; }
  std::vector<std::uint32_t> GetStatusItems() override { return {}; }
  void SetFocus() override { Calls.push_back(u"SetFocus"); }
  std::u16string DeleteCurrentWord() override {
    // Only records the call; Text keeps the word.
    Calls.push_back(u"DeleteCurrentWord");
    return u"";
  }
  void SetCharset(const std::string &C) override { Charset = C; }
  std::string GetCharset() override { return Charset; }
  int GetCarretPos() override { return Caret; }
  void SetCarretPos(int P) override { Caret = P; }
  void GetFiles(TDriverFiles &F) override {
    // Streams are left out: they are held by unique_ptr and cannot be copied, so the receiver gets
    // names and codes only.
    F.Names = Files.Names;
    F.Codes = Files.Codes;
  }
  // The HTML form when asked for HTML and this is an HTML driver, else the text as UTF-16 bytes.
  std::unique_ptr<TMemoryStream> GetBodyW(bool &AsHtml) override {
    // The flag is both request and answer: a plain-text fake turns it to false, telling the caller
    // that the stream holds UTF-16.
    AsHtml = AsHtml && fHtml;
    if (AsHtml) return std::make_unique<TMemoryStream>(Utf16ToUtf8(Html));
    std::string bytes;
    for (char16_t c : Text) {
      // Low byte first, whatever the machine's byte order: U+20AC becomes AC 20, and n units give
      // 2n bytes with no terminator.
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return std::make_unique<TMemoryStream>(bytes);
  }
  void SetDefProfile(std::uint32_t) override {}

private:
  bool fHtml;
};
