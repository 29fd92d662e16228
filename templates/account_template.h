#pragma once
// The template processor bound to an account and a folder: what message
// makers use to expand account, folder and quick templates. It implements
// the model's IAccountTemplate, adds the account macros and fills the
// template services (the account's From and Reply-To, language templates
// and the maker of account templates).

#include <optional>
#include <string>
#include <vector>

#include "msgformat/mail_services.h"
#include "templates/template_processor.h"

class TUser;
class TMailFolder;

class TAccountTemplate : public TTemplateProcessor, public IAccountTemplate {
public:
  explicit TAccountTemplate(TTemplateTrust ATrust = ttOwn, const TMacroTable *Table = nullptr);
  const char *ClassName() const override { return "TAccountTemplate"; }

  // IAccountTemplate
  void SetAccountData(TObject *Account, TObject *Folder) override;
  void AssignMsg(TObject *LoadedMessage, bool IsAnswered) override;
  void SetSubject(const std::u16string &Subject) override { TTemplateProcessor::SetSubject(Subject, false); }
  std::u16string Parse(const std::u16string &Template) override { return TTemplateProcessor::Parse(Template); }
  std::vector<std::u16string> FilesToAttachW() override { return TTemplateProcessor::FilesToAttachW; }
  TObject *User() override;
  void AddExtraHeader(const std::string &Name, const std::string &Value) override;
  void CopyFrom(IAccountTemplate &Source, const std::vector<std::int32_t> &Ids) override;
  TDataContainer *Values() override { return this; }

  std::u16string ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID, TMacroParams &Params) override;
  // The account's attachment folder, else the default working directory.
  std::u16string GetDefaultFileDir() override;
  // A file's cookie as the processor draws it; without a file a line of the
  // account's cookie list ("#" lines name cookie files, "##" stands for "#").
  std::u16string GetCookie(const std::u16string &ASource, const std::string &ACharset) override;
  // Address-book handles expanded for the account.
  bool ExpandAddrHandles(std::u16string &Addrs) override;
  using TTemplateProcessor::AssignMsg;
  using TTemplateProcessor::SetSubject;

  // The text of the account's quick template of that name; false when the
  // account has none (the account's template store answers).
  virtual bool FindQuickTemplate(const std::u16string &Name, std::u16string &Text);

  TUser *Account() const { return fUser; }
  TMailFolder *Folder() const { return fFolder; }

private:
  // The account's check, protocol and server settings; the folder's names
  // and counters (nullopt: not such a macro).
  std::optional<std::u16string> AccountSetting(std::uint32_t MacroID);
  std::optional<std::u16string> FolderValue(std::uint32_t MacroID, TMacroParams &Params);
  std::u16string IncludeQuickTemplate(TMacroParams &Params);
  // Switches to the account: its From, Reply-To (empty when the same) and
  // Organization become the message's.
  void SwitchUser(TUser *AUser);
  // Switches to the folder and its account; the folder's own From, Reply-To
  // and Organization win over the account's.
  void SwitchFolder(TMailFolder *AFolder);
  // The folder's own From, Reply-To (empty when it equals the From) and
  // Organization, each name or address falling back to the account's.
  void ApplyFolderSenders(TMailFolder *AFolder);
  // The folder a folder macro's first parameter names in the account (the
  // template's folder when it names none that exists).
  TMailFolder *NamedFolder(const std::u16string &Name);
  TUser *fUser = nullptr;
  TMailFolder *fFolder = nullptr;
};

namespace templates {
// The From (or Reply-To) of an account or of a folder's account, split into
// name and address.
TNameAddress AccountFromAddress(TObject *AccountOrFolder, bool ReplyTo);
// Sets the template services to this subsystem's functions.
void InstallTemplateServices();
}  // namespace templates
