#pragma once
// Requests that open a message editor for other parts of the program: a new
// message with given fields, files and attachment objects (TMsgEditorCall),
// and a stored message reopened through its folder's "edit" action
// (TMsgEditOpenExisting). A request stays with its creator; the handler of
// window message 3166 runs one and frees it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"

class TAttach;
class TMailFolder;
class TMsgEditor;
class TUser;

// The content of one field of a request.
class TMsgEditorFieldContent : public TObject {
public:
  std::u16string Text;
};

class TMsgEditorCall : public TObject {
public:
  TMsgEditorCall() = default;
  ~TMsgEditorCall() override = default;

  // The account asked for, else the one chosen for outside requests.
  virtual TUser *GetUser();
  virtual void SetUser(TUser *U) { fUser = U; }
  // The template given, else the folder's or account's new-message template.
  virtual std::u16string GetTemplate();
  virtual void SetTemplate(const std::u16string &T);
  // Names are trimmed and upper-cased; empty names are ignored.
  virtual std::u16string GetField(const std::u16string &Name);
  virtual void SetField(const std::u16string &Name, const std::u16string &Value);
  virtual std::string GetCharset();
  virtual void SetCharset(const std::string &C) { fCSet = C; }
  // The folder given, else the account's Inbox (nullptr without an account).
  virtual TMailFolder *GetFolder();
  // Setting the folder takes its account when none is set.
  virtual void SetFolder(TMailFolder *F);
  // Opens the editor; the window it made (nullptr when none).
  virtual TMsgEditor *Execute();

  bool OwnTemplate() const { return fMyTemplate; }
  // Appends the names not yet listed (exact comparison).
  void AddFileNames(const std::vector<std::u16string> *Names);
  // The editor takes the objects over in Execute.
  void AddFiles(std::vector<std::unique_ptr<TAttach>> Files);
  const std::vector<std::u16string> &FileNames() const { return fFNames; }

protected:
  TUser *fUser = nullptr;
  TMailFolder *fFolder = nullptr;
  std::u16string fTemplate;
  bool fMyTemplate = false;
  std::map<std::u16string, TMsgEditorFieldContent> fFields;
  std::vector<std::u16string> fFNames;
  std::string fCSet;
  std::vector<std::unique_ptr<TAttach>> fFiles;
};

// Reopens the message at a position of a folder's base with a note shown.
class TMsgEditOpenExistingCall : public TMsgEditorCall {
public:
  TMsgEditOpenExistingCall(TMailFolder *F, std::int32_t BaseIndex, const std::u16string &ShowMessage);
  // Runs the folder's "edit" action on the stored message; nothing (nullptr) when none is found.
  TMsgEditor *Execute() override;
  std::int32_t BaseIndex() const { return fMsgBaseIndex; }
  const std::u16string &ShowMessage() const { return fShowMessage; }

private:
  std::u16string fShowMessage;
  std::int32_t fMsgBaseIndex = -1;
};

// The handler of window message 3166: runs the request and frees it.
void RunMsgEditorCall(std::unique_ptr<TMsgEditorCall> Call);
// The same for the message makers' request to reopen a stored message.
struct TMsgEditOpenExisting;
void RunMsgEditOpenExisting(std::unique_ptr<TMsgEditOpenExisting> Request);
