#pragma once
// The GUI application as the program entry sees it: initialised once, runs
// the message loop until the application ends, and can be asked from any
// thread to end. Without a display the headless application runs the
// platform message loop; the Qt binding replaces it when the program starts.

#include <functional>
#include <memory>
#include <string>

#include "platform/message_loop.h"

class TGuiApplication {
public:
  virtual ~TGuiApplication() = default;
  virtual void Initialize() = 0;
  virtual void SetTitle(const std::u16string &Title) = 0;
  // Runs the loop until Terminate; answers the loop's exit code.
  virtual int Run() = 0;
  // Thread-safe: ends the loop as soon as it can.
  virtual void Terminate() = 0;

  // The application's own window handle (valid after Initialize); messages
  // to it go first through the hook, then to the default handling.
  HWND Handle() const { return fHandle; }
  void SetMessageHook(std::function<bool(TWindowMessage &)> Hook) { fHook = std::move(Hook); }

protected:
  // Allocates the application's window; implementations call it in Initialize.
  void CreateHandle();
  // What the application does with a message the hook left unhandled.
  virtual LRESULT DefaultHandler(TWindowMessage &Message);

private:
  HWND fHandle = 0;
  std::function<bool(TWindowMessage &)> fHook;
};

// Replaces the application (the Qt binding does so in main).
void SetGuiApplication(std::unique_ptr<TGuiApplication> App);
TGuiApplication &GuiApplication();
// Destroys the application in place (before the process's static objects go)
// and puts the headless one back.
void ReleaseGuiApplication();
