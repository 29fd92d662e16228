#pragma once
// The editor-driver layer: frames that embed a body editor without being a
// message editor window (the template editor, the viewer's quick-reply pane)
// reach it through a TEditDriver, created by kind name ("txt", "html") from
// a registry that the drivers fill at start-up. The layer numbers its
// commands and parameters in its own namespace EditDrv; one table maps them
// to the message editor window's numbering (composer/edit_ctl.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "composer/edit_content.h"
#include "composer/edit_ctl.h"
#include "foundation/exceptions.h"
#include "foundation/streams.h"

class QWidget;  // the host's container; the layer keeps it and never uses it
class TInputHistory;
class TPropertyCollection;
class TEditDriver;

namespace EditDrv {

enum TSuportFeatue {
  sfFont, sfHTMLAlign, sfHTMLObjects, sfRedo, sfPasteFormated, sfFormat, sfWrap, sfReverseSearch,
  sfSupportedBlockTypes, sfImage, sfLoadHTML,
};
using TSuportFeatues = std::uint32_t;  // bit n: feature n
constexpr TSuportFeatues FeatureBit(TSuportFeatue F) { return 1u << F; }

enum TEditCtlParameter {
  ecpInsertMode, ecpSpellCheckValid, ecpAutoSpellCheck, ecpAutowrap, ecpAutoformat, ecpWrapJustify, ecpCanUndo,
  ecpCanRedo, ecpCanPaste, ecpCanInsOver, ecpCanReportPos, ecpPosLine, ecpPosChar, ecpLineOriented,
  ecpViewerProfile, ecpModified, ecpWantTab,
};
constexpr int kParameterCount = ecpWantTab + 1;

enum TEditorCtlCommand {
  ecmInsertDate, ecmInsertTime, ecmCalculate, ecmAlignChange, ecmFormatLeft, ecmFormatRight, ecmFormatCenter,
  ecmFormatJustify, ecmoAutoformat, ecmoAutoWrap, ecmoWrapJustfy, ecmUndo, ecmRedo, ecmCopy, ecmCut, ecmPaste,
  ecmDelete, ecmSelectAll, ecmCopyTo, ecmPasteFrom, ecmPasteFormatted, ecmPasteQuoted, ecmPasteQuotedFrom, ecmFind,
  ecmReplace, ecmSearchBackward, ecmSearchForward, ecmoBlockStream, ecmoBlockVertical, ecmoBlockLine,
  ecmQuoteNoPrefix, ecmSpellOptions, ecmSpellSuggestMore, ecmSpellIgnoreAll, ecmEditDictionaries, ecmSpellAdd,
  ecmFontBold, ecmFontItalic, ecmFontUnderline, ecmFontSelect, ecmFontSizeChange, ecmFontStyle,
  ecmFontColorSelect, ecmFontBkgColorSelect, ecmBkgColorSelect, ecmInsertImage, ecmInsertLink, ecmSetDocBkg,
  ecmSetFocus, ecmInsertListB, ecmInsertListN, ecmInsertTable, ecmTableProp, ecmDelCol, ecmDelRow, ecmInsertColL,
  ecmInsertColR, ecmInsertRowD, ecmInsertRowU, ecmMergeCell, ecmSplitCell, ecmInsertHrLine, ecmUpperCase,
  ecmLowerCase, ecmChangeCase, ecmCapitalise, ecmSetStadartFont, ecmSpellWordSelected, ecmSplitTable,
  ecmAfterTime, ecmInsertBr,
};
constexpr int kCommandCount = ecmInsertBr + 1;

// The top bit of a command or parameter identifier is a flag that the drivers ignore.
constexpr int StripTopBit(int Id) { return Id & 0x7FFFFFFF; }

// One row of the mapping between the driver's numbering and the window's;
// -1 on the side that has no such member.
struct TNumberMapping {
  int Driver;
  int Window;
};
// Every member of both command enumerations, once each.
const std::vector<TNumberMapping> &CommandMapping();
// Every member of both parameter enumerations, once each.
const std::vector<TNumberMapping> &ParameterMapping();
// The window's member for a driver's, and back; false when the other side has none.
bool ToWindowCommand(TEditorCtlCommand C, ::TEditorCtlCommand &Out);
bool ToDriverCommand(::TEditorCtlCommand C, TEditorCtlCommand &Out);
bool ToWindowParameter(TEditCtlParameter P, ::TEditCtlParameter &Out);
bool ToDriverParameter(::TEditCtlParameter P, TEditCtlParameter &Out);

}  // namespace EditDrv

// A manual spelling check over a driver's control, made by the driver and
// freed by its caller.
class TDriverManualSpeller {
public:
  virtual ~TDriverManualSpeller() = default;
  // Checks the words from the start or from the caret; 0 when done.
  virtual int Check(bool FromCursor) = 0;
};

// The lists of pictures and other files that go with an HTML body.
struct TDriverFiles {
  std::vector<std::u16string> Names, Codes;
  std::vector<std::unique_ptr<TStream>> Streams;
};

// The abstract interface every driver implements, with the find and replace state.
class TEditDriverAbstract {
public:
  virtual ~TEditDriverAbstract() = default;

  std::u16string LastSearch, LastSearchReplaceText;
  int LastSearchOpt = 1;  // 1 always, 2 whole words, 4 case sensitive
  bool LastSearchReplace = false, LastSearchReplacePrompt = false;
  TInputHistory *fHistory = nullptr;
  int fHistoryMax = 0;

  virtual void DoFind() = 0;
  virtual void DoReplace() = 0;
  // The next match (Auto: replace without asking); negative when there is none.
  virtual int DoFindNext(bool Auto) = 0;
  virtual void DoPasteQuoted(const std::u16string &) {}
  virtual void PasteFile(bool) {}
  virtual std::u16string GetSelText() = 0;
  virtual void UpdateTextParams() = 0;
  virtual void ProcessCommand(int Command) = 0;
  virtual void XLatChange(const std::string &Charset) = 0;
  virtual bool SupportsHTML() = 0;
  virtual void SetTemplate(const std::u16string &Template) = 0;
  virtual void SetTextW(const std::u16string &Text, bool AsHTML) = 0;
  virtual std::u16string GetTextW(bool AsHTML) = 0;
  virtual void InsertTextW(const std::u16string &Text) = 0;
  virtual void SaveAsHTML(TStream &Target) = 0;
  virtual void LoadHTMLstr(const std::u16string &Html) = 0;
  virtual std::u16string SaveHTMLstr() = 0;
  virtual void InsertPictureF(const std::u16string &File) = 0;
  virtual void InsertCookieW(const std::u16string &Text) = 0;
  virtual std::vector<int> SupportedBlockTypes() = 0;
  virtual int CurBlockType() = 0;
  virtual void FontChanged() = 0;
  virtual void Clear() = 0;
  virtual void InsertQT(const std::u16string &Template, bool IsSignature, bool Clean) = 0;
  virtual int GetParameter(int Parameter) = 0;
  virtual bool SetParameter(int Parameter, int Value) = 0;
  virtual bool QtemplNotFound() = 0;
  virtual void GetContent(TEditContent &Content) = 0;
  virtual void SetSpellCheckLanguages(const std::vector<int> &Ids) = 0;
  virtual bool AutoSpellSupported() = 0;
  virtual void ResetAutoSpellCheck() = 0;
  virtual std::unique_ptr<TDriverManualSpeller> GetManualSpellChecker() = 0;
  virtual void SetAutoSpell(bool On) = 0;
  virtual void CancelSpellChecking() = 0;
  virtual void ReplaceSpellWordWith(const std::u16string &Word) = 0;
};

// The clipboard-state callback of the host's property layer for one driver.
class TEditorClpBrdCB {
public:
  explicit TEditorClpBrdCB(TEditDriver *ED) : fED(ED) {}
  TEditDriver *GetUser() const { return fED; }
  bool HaveSelect();
  bool CanUndo();
  bool CanRedo();
  void PropertyValueChanged(void *Sender, std::uint32_t Property, std::uint32_t Sid);

private:
  TEditDriver *fED;
};

class TEditDriver : public TEditDriverAbstract {
public:
  TEditDriver(QWidget *Owner, TPropertyCollection *PropCol, QWidget *Parent);
  ~TEditDriver() override = default;
  TEditDriver(const TEditDriver &) = delete;
  TEditDriver &operator=(const TEditDriver &) = delete;

  bool DontSetPropSingle = false;
  TPropertyCollection *FPropCol;
  // Asks the host for the pop-up menu (kind 0 normal, 2 misspelled word); the menu is the host's.
  std::function<void(TEditDriver &Sender, int Kind, void *&Menu)> NeedPopup;
  std::function<void(TEditDriver &Sender, void *A, void *B)> OnEnter, OnExit, OnSelectionChange;
  std::function<void(TEditDriver &Sender)> OnShow;
  // The misspelt word under the caret before a pop-up (empty: none).
  std::function<void(TEditDriver &Sender, const std::u16string &Word)> OnSetMisSpell;
  std::function<void(TEditDriver &Sender, const std::u16string &URL)> OnOpenURL;
  QWidget *FParent;
  QWidget *FOwner;  // the host component that owns the driver
  std::function<void(TEditDriver &Sender)> OnModified;
  std::function<void(TEditDriver &Sender)> OnInTableChange;
  bool ModifiedTmp = false;
  std::uint32_t DefProfile = 0;
  bool ClearDefFont = false, OnlyImgLink = false;
  std::function<void(TEditDriver &Sender)> LoadExFiles, SaveExFiles;

  QWidget *Parent() const { return FParent; }
  QWidget *Owner() const { return FOwner; }
  bool TempModify() const { return ModifiedTmp; }
  void SetTempModify(bool V) { ModifiedTmp = V; }

  // A named command of the host: the name hash of the property that changed.
  virtual void PropertyValueChanged(std::uint32_t Property, std::uint32_t Sid) = 0;
  virtual std::unique_ptr<TEditorClpBrdCB> GetClipCallBack();
  // False above 15, else the feature's bit in SupportedFeatures.
  virtual bool SupportFeature(int Feature);
  virtual EditDrv::TSuportFeatues SupportedFeatures() = 0;
  // The registry index of the driver's entry.
  virtual int EditorID() = 0;
  virtual std::vector<std::uint32_t> GetMenuItems() = 0;
  virtual std::vector<std::uint32_t> GetStatusItems() = 0;
  virtual void EnterNotify(void *A, void *B);
  virtual void ExitNotify(void *A, void *B);
  virtual void SelectionNotify(void *A, void *B);
  virtual void Activated() {}
  virtual void Deactivated() {}
  virtual void SetFocus() {}
  virtual QWidget *GetEditCtl() { return nullptr; }
  virtual std::u16string GetSelectionW(bool AsHTML) { (void)AsHTML; return u""; }
  virtual bool SelectionVisible() { return false; }
  virtual bool CanUndo();
  virtual bool CanRedo();
  virtual bool IsModified() { return false; }
  virtual void SetModified(bool) {}
  virtual void ClearUndoInfo() {}
  virtual std::u16string GetCurrentWord() { return u""; }
  virtual std::u16string DeleteCurrentWord() { return u""; }
  // Takes a body (UTF-16 bytes, or HTML when Html) with its files. A driver
  // that takes no body keeps the base, which raises "The method SetBodyDateW
  // is not implemented" (an Assign to it fails so).
  virtual void SetBodyDateW(TStream &Body, bool Html, TDriverFiles &Files);
  virtual void SetCharset(const std::string &) {}
  virtual void SetCarretPos(int) {}
  virtual void GetFiles(TDriverFiles &Files) { (void)Files; }
  // A new stream with the body; Html says on entry whether HTML is wanted and
  // on return whether the stream holds it.
  virtual std::unique_ptr<TMemoryStream> GetBodyW(bool &Html) = 0;
  virtual std::string GetCharset() { return ""; }
  virtual int GetCarretPos() { return 0; }
  virtual bool IsInTable() { return false; }
  // Takes the text, charset, files and caret of Source.
  virtual void Assign(TEditDriver &Source);
  // The default view profile, by its viewer-profile id.
  virtual void SetDefProfile(std::uint32_t Profile) = 0;
  virtual void LoadHtml(TStream &) {}
  // The driver makes its control inside FParent.
  virtual void AfterCreate() {}
  virtual void BefoDestroy() {}

  // Fires OnOpenURL.
  void OpenURL(const std::u16string &URL);

  // The base search: the "Find Text" and "Replace Text" dialogs.
  void DoFind() override;
  void DoReplace() override;
  // Runs the base commands (paste from file, find, replace, search forward, focus).
  void ProcessCommand(int Command) override;
  void ReplaceSpellWordWith(const std::u16string &Word) override;
};

// The search dialog the base opens for a driver (Replace: the replace
// dialog); it stores the texts and options in the driver's LastSearch...
// fields and answers the dialog result (1 OK, 6 replace all, else cancel).
using TDriverSearchDialog = std::function<int(TEditDriver &Driver, bool Replace)>;
void SetDriverSearchDialog(TDriverSearchDialog Dialog);
const TDriverSearchDialog &DriverSearchDialog();

// ---- The registry

using TEditDriverFactory = std::function<std::unique_ptr<TEditDriver>(QWidget *Owner, QWidget *Parent,
                                                                      TPropertyCollection *PropCol)>;

struct TEditRegister {
  std::string name;     // UTF-8, at most 100 characters
  std::string EdType;   // the kinds served, ";html;"
  std::string CEdType;  // the driver's own kind
  TEditDriverFactory fcreate;
  std::vector<std::uint32_t> MenuIds, StatusIds;  // the ids this entry registered
};

// Adds a driver and merges its menu and status-bar ids into the shared lists
// (each id once, in first-seen order); the index of the new entry.
int RegisterEditDriver(const std::u16string &Name, const std::u16string &Kinds, const std::u16string &OwnKind,
                       const std::vector<std::uint32_t> &MenuIds, const std::vector<std::uint32_t> &StatusIds,
                       TEditDriverFactory Factory);
// A new driver of the first entry serving Kind (any letter case); nullptr for none.
std::unique_ptr<TEditDriver> CreateEditDriver(const std::u16string &Kind, QWidget *Owner, QWidget *Parent,
                                              TPropertyCollection *PropCol);
const std::vector<TEditRegister> &EditDriverRegistry();
// The menu and status-bar ids of every driver.
const std::vector<std::uint32_t> &EditDriverMenuIds();
const std::vector<std::uint32_t> &EditDriverStatusIds();
// The entry's own lists (empty for an unknown index).
std::vector<std::uint32_t> EditDriverMenuIdsOf(int Index);
std::vector<std::uint32_t> EditDriverStatusIdsOf(int Index);
