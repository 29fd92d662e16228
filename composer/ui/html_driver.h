#pragma once
// The editor driver of kind "html": the HTML editor of the message editor
// window (one editing core, composer/ui/html_editor.h) behind the driver
// interface, for the frames that embed an HTML editor (the template editor,
// the quick-reply pane). Its differences from the window's editor are
// switches of that core: Tab leaves the control, the driver's paste rule,
// the manual check offers link words, pictures saved as links to files
// (OnlyImgLink), the fonts of the driver's viewer profile.

#include <functional>
#include <memory>
#include <string>

#include "composer/edit_driver.h"

class THTMLEditCtl;
struct TMsgViewerSettings;

namespace EditDrv {

class THTMLEditCtl : public TEditDriver {
public:
  THTMLEditCtl(QWidget *Owner, TPropertyCollection *PropCol, QWidget *Parent);
  ~THTMLEditCtl() override;

  // The editing core (the window's HTML editor control).
  ::THTMLEditCtl &Core() { return *fCore; }
  // The property that triggered the last command.
  std::uint32_t LastProp = 0;
  bool LastInTable = false;
  // The content identifiers of the host's attached files count as existing "cid:" references.
  std::vector<std::u16string> AdditionalFiles;
  // The picture file ecmInsertImage inserts; unset: a file-open dialog asks.
  std::function<std::u16string()> OnChoosePicture;

  // ---- TEditDriverAbstract
  int DoFindNext(bool Auto) override;
  void DoPasteQuoted(const std::u16string &Text) override;
  std::u16string GetSelText() override;
  void UpdateTextParams() override {}
  void ProcessCommand(int Command) override;
  void XLatChange(const std::string &Charset) override;
  bool SupportsHTML() override { return true; }
  void SetTemplate(const std::u16string &Template) override;
  void SetTextW(const std::u16string &Text, bool AsHTML) override;
  std::u16string GetTextW(bool AsHTML) override;
  void InsertTextW(const std::u16string &Text) override;
  // Our writer's HTML; with ClearDefFont the default font's declarations go.
  void SaveAsHTML(TStream &Target) override;
  void LoadHTMLstr(const std::u16string &Html) override;
  std::u16string SaveHTMLstr() override;
  void InsertPictureF(const std::u16string &File) override;
  void InsertCookieW(const std::u16string &Text) override { InsertTextW(Text); }
  std::vector<int> SupportedBlockTypes() override { return {}; }
  int CurBlockType() override { return 0; }
  void FontChanged() override {}
  void Clear() override;
  void InsertQT(const std::u16string &Template, bool IsSignature, bool Clean) override;
  int GetParameter(int Parameter) override;
  // ecpViewerProfile (a profile the configuration knows), ecpModified and
  // ecpWantTab; the others are ignored. Answers false.
  bool SetParameter(int Parameter, int Value) override;
  bool QtemplNotFound() override;
  void GetContent(TEditContent &Content) override;
  void SetSpellCheckLanguages(const std::vector<int> &Ids) override;
  bool AutoSpellSupported() override { return true; }
  void ResetAutoSpellCheck() override;
  std::unique_ptr<TDriverManualSpeller> GetManualSpellChecker() override;
  void SetAutoSpell(bool On) override;
  void CancelSpellChecking() override;

  // ---- TEditDriver
  void PropertyValueChanged(std::uint32_t Property, std::uint32_t Sid) override;
  bool SupportFeature(int Feature) override;
  EditDrv::TSuportFeatues SupportedFeatures() override;
  int EditorID() override;
  // The 28 property ids of the registration and a closing 0.
  std::vector<std::uint32_t> GetMenuItems() override;
  std::vector<std::uint32_t> GetStatusItems() override;
  void Activated() override;
  void Deactivated() override;
  void SetFocus() override;
  QWidget *GetEditCtl() override;
  std::u16string GetSelectionW(bool AsHTML) override;
  bool SelectionVisible() override;
  bool IsModified() override;
  void SetModified(bool V) override;
  void ClearUndoInfo() override;
  std::u16string GetCurrentWord() override;
  std::u16string DeleteCurrentWord() override;
  // HTML (UTF-8) with its pictures from Files, or UTF-16 text.
  void SetBodyDateW(TStream &Body, bool Html, TDriverFiles &Files) override;
  void SetCharset(const std::string &Charset) override { XLatChange(Charset); }
  void SetCarretPos(int Pos) override;
  void GetFiles(TDriverFiles &Files) override;
  std::unique_ptr<TMemoryStream> GetBodyW(bool &Html) override;
  std::string GetCharset() override;
  int GetCarretPos() override;
  bool IsInTable() override { return LastInTable; }
  // Takes the body first and then its files: the files are those of that body.
  void Assign(TEditDriver &Source) override;
  void SetDefProfile(std::uint32_t Profile) override { DefProfile = Profile; }
  // A different profile reloads the document with its fonts and colours.
  void ProfileChanged(std::uint32_t Profile);
  void LoadHtml(TStream &Html) override;

private:
  class THost;
  void Sync();
  std::unique_ptr<THost> fHost;
  std::unique_ptr<::THTMLEditCtl> fCore;
};

}  // namespace EditDrv

// The index of the "html" entry in the driver registry.
int HtmlDriverIndex();

// Removes the default font from the head's style rules of saved HTML, as
// lines: " font-size: <Size>pt;" and " font-family: '<name lower-cased>';"
// lines and the rule from "body, table /* Normal text */" to the next "}".
// Nothing changes unless a line reads "</head>".
std::string RemoveDefaultFontFromHtml(const std::string &Html, const std::u16string &FontName, int Size);
// The removal for a default font of Size points: a 10-point font takes the
// 9-point declarations with it.
std::string RemoveDefaultFont(const std::string &Html, const std::u16string &FontName, int Size);
