#pragma once
// What sending needs of the message editor, which lives above this folder:
// the composer fills these hooks when it initialises. Until then there is no
// editor: nothing is found open, nothing is reopened, no request is made.

#include <cstdint>
#include <functional>
#include <string>

class TMailFolder;
class TObject;
class TUser;

struct TMsgEditorServices {
  // Closes every open editor of the message at BaseIndex of the account's
  // Outbox; true when one was found.
  std::function<bool(TUser *Account, std::int32_t BaseIndex)> CloseMsgEditorsFor = [](TUser *, std::int32_t) {
    return false;
  };
  // Whether the form that asked for the sending is a message editor.
  std::function<bool(TObject *Form)> IsMsgEditor = [](TObject *) { return false; };
  // Shows the editor that asked for the sending again; a non-empty error is
  // handed to it as well (message 3072).
  std::function<void(TObject *Editor, const std::u16string &Error)> ReopenMsgEditor = [](TObject *,
                                                                                       const std::u16string &) {};
  // Asks the main window to open a stored message in the editor with a note
  // (message 3166 with a TMsgEditOpenExisting request).
  std::function<void(TMailFolder *Folder, const std::u16string &Note, std::int32_t BaseIndex)> OpenExisting =
      [](TMailFolder *, const std::u16string &, std::int32_t) {};
};
TMsgEditorServices &MsgEditorServices();
