#pragma once
// The request that opens a new message editor for other parts of the program
// (window message 3166): fields by name, the folder, the account, a template,
// a charset, files and attachment objects. The request itself is Qt-free;
// opening the editor window is the editor's, which fills MsgEditorCallOpener
// when it arrives. A request stays with its creator until it is posted; the
// main window's handler of 3166 runs one and frees it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"

class TAttach;
class TMailFolder;
class TMsgEditor;
class TUser;

// Window message to the main window that runs and frees a request. The
// message makers post the same number with a TMsgEditOpenExisting and
// WParam 0; a TMsgEditorCall goes with WParam kMsgEditorCallRequest.
inline constexpr std::uint32_t WM_RUN_MSG_EDITOR_CALL = 3166;
inline constexpr std::uintptr_t kMsgEditorCallRequest = 1;

// The content of one field of a request.
class TMsgEditorFieldContent : public TObject {
public:
  std::u16string Text;
};

class TMsgEditorCall : public TObject {
public:
  TMsgEditorCall();
  ~TMsgEditorCall() override;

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
  // Opens the editor through MsgEditorCallOpener; the window it made
  // (nullptr when none, or when no editor is there to open).
  virtual TMsgEditor *Execute();

  bool OwnTemplate() const { return fMyTemplate; }
  // Appends the names not yet listed (exact comparison).
  void AddFileNames(const std::vector<std::u16string> *Names);
  // The editor takes the objects over in Execute.
  void AddFiles(std::vector<std::unique_ptr<TAttach>> Files);
  const std::vector<std::u16string> &FileNames() const { return fFNames; }
  // The attachment objects not yet taken over; the opener moves them out.
  std::vector<std::unique_ptr<TAttach>> TakeFiles();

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

// Opens the editor window for a request; the editor fills it at start-up.
std::function<TMsgEditor *(TMsgEditorCall &)> &MsgEditorCallOpener();

// Posts Call to the main window (message 3166 with kMsgEditorCallRequest);
// without a main window it is freed and nothing happens.
void PostMsgEditorCall(std::unique_ptr<TMsgEditorCall> Call);
