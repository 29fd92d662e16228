#pragma once
// The template processor bound to an open message editor: it takes the
// editor's header fields, attached files and answered message as input,
// applies option macros to the editor as they run and writes back only the
// fields the template changed. The message editor reaches it through
// ITemplateEditor, which it implements.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "templates/account_template.h"
#include "templates/builtin_macros.h"

class TDataContainer;

// The part of the original that the user selected before answering.
struct TEditorSelection {
  std::u16string Text;
  std::int32_t Start = 0;
  std::int32_t End = 0;
  std::string HtmlUtf8;  // the selection as HTML
};

enum TEditorSwitch { esReadConfirm, esRcptConfirm, esUsePGP, esUseSMIME, esSignComplete, esEncryptComplete, esSplit };
enum TEditorPgpFormat { epfClearSign, epfPgpMime, epfAuto };

class ITemplateEditor {
public:
  virtual ~ITemplateEditor() = default;
  virtual TUser *Account() = 0;
  virtual TMailFolder *Folder() = 0;
  // The message the editor answers or forwards, or nullptr.
  virtual TMsgContent *OriginalMessage() = 0;
  // Whether the original is answered with a selection of its text, and the
  // selection (nullopt: the message has no selection object).
  virtual bool AnswersSelection() = 0;
  virtual std::optional<TEditorSelection> Selection() = 0;
  // Bit 3 (value 8): quote the original with its header block.
  virtual int Options() = 0;
  // The header editor's fields in their order (name as shown, value).
  virtual std::vector<std::pair<std::u16string, std::u16string>> HeaderFields() = 0;
  virtual void SetHeaderField(const std::u16string &Name, const std::u16string &Value) = 0;
  virtual std::vector<std::u16string> AttachedFiles() = 0;
  // Attaches the files with the default attachment kind; true on success.
  virtual bool AttachFiles(const std::vector<std::u16string> &Files) = 0;
  virtual void RefreshAttachments() = 0;
  // Attaches the account's vCard.
  virtual void AttachVCard() = 0;
  virtual void SetQuoteStart(const std::u16string &Prefix) = 0;
  // Cookies remembered across template runs in this window: value 0 the
  // count, 1 the next index, 100000 + i the source and 200000 + i the text.
  virtual TDataContainer &CookieStore() = 0;
  // Headers modified in this window (by the user or by templates).
  virtual std::set<std::u16string> &ModifiedHeaders() = 0;
  virtual int TextCodePage() = 0;
  // Options set without reacting to the change.
  virtual void SetSwitch(TEditorSwitch Switch, bool On) = 0;
  virtual void SetPriority(int Priority) = 0;
  virtual void SetPgpFormat(TEditorPgpFormat Format) = 0;
  virtual void SetSpellLanguages(const std::u16string &Languages) = 0;
  virtual void SetSendDelay(const std::u16string &Delay) = 0;
  virtual void SetCharset(const std::u16string &Charset) = 0;
  virtual void SetAccount(TUser *Account) = 0;
};

// Values of the cursor placement (%CURSOR with a field).
enum : std::int32_t { tvCursorPlace = 260, tvCursorField = 261, tvResultText = 271 };

class TEditorTemplate : public TAccountTemplate {
public:
  using TAccountTemplate::TAccountTemplate;
  const char *ClassName() const override { return "TEditorTemplate"; }

  // Expands ATemplate into AEditor (Quick: a quick template inserted into
  // the text, not a whole message template) and returns the expanded text.
  std::u16string Execute(const std::u16string &ATemplate, ITemplateEditor *AEditor, bool Quick);

  bool CantModifyHeader(const std::u16string &AHeader) override;
  void HeaderModified(const std::u16string &AHeader) override;
  std::u16string ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID, TMacroParams &Params) override;
  std::u16string GetCookie(const std::u16string &ASource, const std::string &ACharset) override;
  int GetCodePage() override;

  ITemplateEditor *Editor = nullptr;
  bool IsQuick = false;
  std::set<std::u16string> LockedHeaders;    // upper case
  std::set<std::u16string> ModifiedHeaders;  // as the macros name them

private:
  void ApplyEditorOptions(std::uint32_t MacroID, TMacroParams &Params);
};
