#pragma once
// Submitting a fill-in form: the work of the "Submit form" window without its
// widgets. TCardFileSubmission fills the form's controls with their first
// values, keeps calculated fields up to date, checks the values and turns
// them into an output message (RFC-1866 form data or XML, directly or
// through the form's output template) that goes to the account's Outbox.
// The HTML view that shows the form is reached through IFormView; the
// windows and dialogs it needs come through FormSubmissionServices().
//
// A form comes from someone else: its templates run restricted, and only
// files the user picked in this window (or named in a values file of the
// user's own command line) are ever attached.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/template_makers.h"
#include "templates/account_template.h"
#include "templates/forms/card_file.h"
#include "templates/forms/form_values.h"

class TCardFileLink;
class TListData;
class TMailMessage;
class TMailSecurityObject;
class TUser;

// The HTML view of a form, as far as the submission uses it.
class IFormView {
public:
  virtual ~IFormView() = default;
  // Shows an HTML document given as UTF-8 bytes.
  virtual void LoadFromBuffer(const std::string &Html) = 0;
  // Names, values and kinds ("FormatInpMemo", ...) of all controls; the cells
  // of a table control are named "&" + column + "&" + row.
  virtual void GetValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                         std::vector<std::u16string> &Kinds) = 0;
  virtual void SetValue(const std::u16string &Name, const std::u16string &Value) = 0;
  // Highlights the named control in the colour; no name and -1 remove it.
  virtual void SetFocusControl(const std::u16string &Name, std::int32_t Colour) = 0;
};

// Where a picked list row goes (the view's list-result routine).
using TFormListResult = std::function<void(const std::u16string &Data)>;

// One failed check: the parameter's name and the message.
struct TFormCheckError {
  std::u16string Name, Message;
};

// The windows, dialogs and stores the submission uses; the defaults pick
// nothing and show nothing, and the store defaults to the Outbox's.
struct TFormSubmissionServices {
  // Protects the message file with S/MIME when asked, stores it in the
  // account's Outbox (committed before it counts as stored) and sends the
  // queue when SendNow; the file is deleted in every case. The stored
  // message's index, or -1.
  std::function<std::int32_t(const std::u16string &FileName, const std::u16string &Recipient,
                             std::uint32_t Flags, bool SendNow, TUser *User, bool Encrypt, bool Sign, bool SMIME)>
      StoreFileInOutbox;
  // The address picker on its To page; false when cancelled.
  std::function<bool(TUser *User, std::u16string &Addresses)> PickAddresses = [](TUser *, std::u16string &) {
    return false;
  };
  // The file-open dialog in Folder; false when nothing was chosen.
  std::function<bool(const std::u16string &Folder, std::u16string &Path)> ChooseFile = [](const std::u16string &,
                                                                                         std::u16string &) {
    return false;
  };
  // The window "Errors" (not modal) with the failed checks.
  std::function<void(const std::vector<TFormCheckError> &Errors)> ShowErrors = [](const std::vector<TFormCheckError> &) {};
  // The list picker over the list's rows; Result gets the picked row's
  // values joined by U+00A0.
  std::function<void(TListData &List, const std::vector<std::u16string> &Fields, TFormListResult Result)>
      ShowListPicker = [](TListData &, const std::vector<std::u16string> &, TFormListResult) {};
  // The "Submit form" window, modal: true when it closed with OK. Without
  // windows nothing is shown and the answer is false.
  std::function<bool(TUser *User, TCardFileLink &Card, std::uint32_t Options, const std::u16string &ValuesFile,
                     TMailMessage *CurMsg)>
      ShowCardFileSubmiter = [](TUser *, TCardFileLink &, std::uint32_t, const std::u16string &, TMailMessage *) {
        return false;
      };
};
TFormSubmissionServices &FormSubmissionServices();

// Submission options (TSubmitCardFileCommand.Options): submit as soon as the
// window is shown; delete the values file once it has been read.
inline constexpr std::uint32_t kFormSubmitAtOnce = 1, kFormDeleteValuesFile = 2;
// Message flags of a submitted form in the Outbox.
inline constexpr std::uint32_t kFormOutboxFlags = 0x2002;

// The submitted names and values of a form and their three encodings.
class TSubmissionContext {
public:
  TSubmissionContext(const std::vector<std::u16string> &ANames, TCardFile *ACardFile,
                     const std::vector<std::u16string> &ATypes, const std::vector<std::u16string> &AValuesW,
                     std::vector<std::u16string> *AAttachs);
  std::u16string GetValueByName(const std::u16string &Name) const;
  std::u16string GetTypeByName(const std::u16string &Name) const;
  // "name=value" pairs URL-encoded in the form's character set (UTF-8 when
  // it has none the tables know), "&" after all but the last parameter's.
  std::string GetRFCData();
  // "<form>", one "<param name=.. value=../>" line per field, "</form>".
  std::u16string GetXMLData();
  // One element per field (per row for a field of several lines, with a
  // ROWNUM attribute), each line indented by LSpace spaces; made once.
  std::u16string GetXMLData2(int LSpace);

  std::u16string SubmissionTextW;

private:
  bool Attach(std::size_t Idx);

  std::u16string fXML2Data, fXMLData;
  std::string fRFCData;
  bool fHaveXML2 = false, fHaveXML = false, fHaveRFC = false;
  std::set<std::size_t> fAttachsDone;
  std::vector<std::u16string> names, types, ValuesW;
  std::vector<std::u16string> *Attachs;
  TCardFile *CardFile;
};

// The XML escape of the submission: the five markup characters as entities,
// and a space first, last or after a kept space as U+00A0.
std::u16string FormXmlEscape(const std::u16string &S);
// A calculated text cut (never rounded) to Digits decimals, 0 to 5.
std::u16string CutFormDecimals(const std::u16string &Text, int Digits);

// The template processor of the output template: the submission macros
// (PARAMETER, RFCDATA, XMLDATA, TEXT) over the account template's, run
// restricted.
class TSubmissionTemplate : public TAccountTemplate {
public:
  explicit TSubmissionTemplate(TSubmissionContext *AContext);
  const char *ClassName() const override { return "TSubmissionTemplate"; }
  std::u16string ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID, TMacroParams &Params) override;

  TSubmissionContext *fContext;
};

// The output message of a submission.
class TCardFileOutMaker : public TMessageMakerTpl {
public:
  TCardFileOutMaker(TUser *AUser, TSubmissionContext *AContext, TCardFile *ACardFile);
  std::unique_ptr<IAccountTemplate> CreateTemplateProcessor() override;
  // Subject, receipt request and the body: the expanded output template,
  // else the submission text; text/html or text/xml by the output type.
  void MakeTextPart() override;

private:
  TSubmissionContext *fContext;
  TCardFile *fCardFile;
};

// The submission of one form (the "Submit form" window's work).
class TCardFileSubmission {
public:
  TCardFileSubmission();
  ~TCardFileSubmission();

  // Prepares for the stored form: loads it, reads the values file and shows
  // the page in the view (set before). False when the form does not load.
  bool SetData(TUser *AUser, TCardFileLink &Card, std::uint32_t AOptions, const std::u16string &VarFile,
               TMailMessage *ACurMsg);
  // The same over a form already loaded (taken over).
  bool SetCardFile(TUser *AUser, std::unique_ptr<TCardFile> ACardFile, std::uint32_t AOptions,
                   const std::u16string &VarFile, TMailMessage *ACurMsg);

  // View events.
  std::u16string OnReadInputValue(const std::u16string &Name);
  void OnInpValChange(const std::u16string &Name, const std::u16string &ValueW,
                      const std::vector<std::u16string> &Names, const std::vector<std::u16string> &Values);
  void OnGetValue(const std::u16string &Kind, std::u16string &Value);
  void OnShowList(const std::u16string &ListNames, TFormListResult Result);

  // Recalculates every calculated field and sends changed results to the view.
  void Recalculate();
  // Builds the output: checks, values store, message. With Preview the
  // message bytes (protected as the form asks) go to PreviewMessage; with
  // Submit the message goes to the Outbox. True when no check failed.
  bool MakeOutput(bool Preview, bool Submit);
  // The closing work with the OK result: submits unless the form makes no
  // message. False (and reported) when the submission failed.
  bool SubmitOnClose();

  TCardFile *CardFile() const { return fCardFile.get(); }
  TUser *User() const { return fUser; }
  std::uint32_t Options() const { return fOptions; }
  const std::vector<TFormCheckError> &Errors() const { return fErrors; }
  // The allowed recipients in order; Recipient is the chosen one.
  std::vector<std::u16string> Recipients() const;
  // The form's lists that the list store holds and may be edited.
  std::vector<std::u16string> EditableLists() const { return fEditableLists; }

  IFormView *View = nullptr;
  std::u16string Recipient;
  std::string PreviewMessage;
  // The form's signature objects, taken over from the card file.
  std::vector<std::unique_ptr<TMailSecurityObject>> SObjects;
  // Every signature object reports a valid signature.
  bool SignedOK() const;
  std::vector<std::u16string> CurVariable, CurValue;

private:
  std::u16string CurrentValue(const std::u16string &Name, bool &Found) const;
  void Record(const std::u16string &Name, const std::u16string &Value);
  std::u16string ExpandTemplate(const std::string &Template);
  std::u16string FieldScope(TCardFileParam &P) const;
  void OnCalcFunction(const std::u16string &Name, const std::u16string &Param, double &N);

  std::unique_ptr<TCardFile> fCardFile;
  TUser *fUser = nullptr;
  TMailMessage *fCurMsg = nullptr;
  std::uint32_t fOptions = 0;
  TFormFileValues fFile;
  std::unique_ptr<TAccountTemplate> fTemplate;
  std::vector<std::u16string> fListsName, fListsScope, fEditableLists;
  // Files the user chose in this window (and those of the values file of
  // the user's own command): the only ones that may be attached.
  std::set<std::u16string> fPickedFiles;
  std::vector<TFormCheckError> fErrors;
};
