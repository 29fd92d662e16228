#pragma once
// The application hooker: the one object through which start-up asks the
// edition how to create the main window and where the working data lives
// (the master key of the encrypted store is the configuration's own step). The virtual operations carry
// the default answers; an edition derives from it and overrides some.

#include <functional>
#include <memory>
#include <string>

#include "platform/message_loop.h"
#include "platform/object.h"

class TApplicationHooker : public TObject {
public:
  // Creates the main window (and whatever the edition shows beside it).
  virtual void CreateMainForm() = 0;
  virtual void DefineWorkDir() {}
  virtual void ApplicationTitle(std::u16string &Title);
  virtual void UsersLoaded() {}
  // The root account was made; the account list was loaded.
  virtual void RootUserCreated() {}
  virtual void ConfigLoaded() {}
  virtual void StartupCheckLanguage() {}
  virtual void BeforeMainformInitialize() {}
  virtual void SetupTokenAfterLoadMasterKey() {}
  virtual void SetupTokenBeforeDefineWorkDir() {}
  virtual void BeforeCiphersSelfTest() {}
  // What the edition does before the configuration's own step sets up the
  // store key; raising EAbort ends the start quietly.
  virtual void SetupTokenBeforeCfgLoadStartup() {}
  // A message to the application's window; answers true when handled.
  virtual bool MainWindowMsgHook(TWindowMessage &Message);
  // Makes the mail window visible when the setting ShowTask is off.
  virtual void ShowMailWindowDirectly() {}
};

using THookerFactory = std::function<std::unique_ptr<TApplicationHooker>()>;

// The edition's unit sets the class to instantiate before the hooker is first used.
void SetAppHookerClass(THookerFactory Factory);
// The hooker, created on first use from the registered class.
TApplicationHooker *GetAppHooker();
// Frees the hooker (the last shutdown steps, and tests).
void FreeAppHooker();
