#pragma once
// What the content and attachment actions need of the windows above them:
// the message editor (opening one for an account, walking the open ones,
// setting it up as a reply, a forward or an edit), the message viewer (the
// state of a list frame's message view, its own attachment openers, the
// source window, opening a message file) and the table of messages being
// replied on other machines. The editor, viewer and list subsystems fill
// these hooks when they initialise; until then no editor opens, no view is
// shown and no message is replied elsewhere.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"

class TAttach;
class TMailFolder;
class TMailMessageAction;
class TMsgContent;
class TMsgTextSelection;
class TUser;

// The editor's options, bit by bit.
enum TMsgEditOption : unsigned {
  meoIsReply,
  meoIsForward,
  meoReplyAll,
  meoKludges,
  meoQuotes,
  meoReplySelection,
  meoReplySender,
  meoSuppressQuotes,
  meoRCR,
  meoForceMIMEFwd,
  meoForceStraightFwd,
  meoForceTemplate,
  meoReplyNoQuotes,
  meoForceEncrypt,
  meoEditAsNew,
  meoQuick,
};
using TMsgEditOptions = std::uint16_t;
constexpr TMsgEditOptions MeoBit(TMsgEditOption O) { return static_cast<TMsgEditOptions>(1u << O); }
constexpr bool MeoHas(TMsgEditOptions S, TMsgEditOption O) { return (S & MeoBit(O)) != 0; }

enum TCreateMsgEditPurpose { cemNewMessage, cemReply, cemForward, cemRedirect, cemEditExisting, cemRCR, cemBirthday, cemNoSound };

// The editor property that makes the completed message encrypted.
constexpr std::uint32_t kEditorEncryptProperty = 0xF25A30D4u;

// One open message editor window.
class IMsgEditor {
public:
  virtual ~IMsgEditor() = default;
  virtual void SetUser(TUser *U) = 0;
  // The organisation of the folder the message came from.
  virtual void SetOrganisation(TMailFolder *F) = 0;
  virtual void SetReplyTag(std::uint32_t Tag) = 0;
  virtual void Show() = 0;
  virtual void BringToFront() = 0;
  virtual void Refocus(bool Force) = 0;
  virtual HWND Handle() = 0;
  // A reply to (folder, index) with reply tag Tag / an edit of the stored message (folder, index).
  virtual bool IsReplyTo(TMailFolder *F, std::int32_t Index, std::uint32_t Tag) = 0;
  virtual bool EditsMessage(TMailFolder *F, std::int32_t Index) = 0;

  // A reply made from loaded content; Text, when not empty, is replied to instead of the content's text.
  virtual void ReplyFromContent(TMsgContent *C, TUser *U, TMailFolder *F, const std::u16string &Address,
                                TMsgTextSelection *Selection, const std::u16string &Text, TMsgEditOptions Options,
                                const std::u16string &Template) = 0;
  // A reply made from the stored message.
  virtual void ReplyFromBase(TUser *U, TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID,
                             const std::u16string &Address, TMsgTextSelection *Selection, const std::u16string &Text,
                             TMsgEditOptions Options, const std::u16string &Template) = 0;
  // Shows the content and edits the stored message.
  virtual void EditExisting(TMsgContent *C, TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID,
                            std::uint32_t ServerUID) = 0;
  virtual void QuickReply(TMsgContent *C, const std::u16string &Body, const std::u16string &Address, bool ToAll) = 0;
  virtual void ForwardFromBase(TUser *U, TMailFolder *F, std::int32_t Index, std::uint32_t BaseUID,
                               TMsgEditOptions Options, const std::u16string &Template) = 0;
  virtual void ForwardFromContent(TMsgContent *C, TMsgEditOptions Options) = 0;
  // The editor no longer counts as a forward (a message edited as new).
  virtual void SetNoForward() = 0;
  virtual void SetProperty(std::uint32_t Id, bool Value) = 0;
  // Attachments the editor owns from now on; actions it runs once the message is sent.
  virtual void AddAttachments(std::vector<std::unique_ptr<TAttach>> Parts) = 0;
  virtual void SetSentActions(std::vector<std::unique_ptr<TMailMessageAction>> Actions) = 0;
};

struct TMsgEditorHooks {
  // Opens a new editor for the account (owned by the window system); nullptr when none can open.
  std::function<IMsgEditor *(TUser *U, TCreateMsgEditPurpose Purpose)> OpenEditor = [](TUser *,
                                                                                      TCreateMsgEditPurpose) {
    return static_cast<IMsgEditor *>(nullptr);
  };
  // The open editors, in window order.
  std::function<std::vector<IMsgEditor *>()> OpenEditors = [] { return std::vector<IMsgEditor *>(); };
  // A template of the account by name; false when it has none of that name.
  std::function<bool(TUser *U, const std::u16string &Name, std::u16string &Template)> FindAccountTemplate =
      [](TUser *, const std::u16string &, std::u16string &) { return false; };
};
TMsgEditorHooks &MsgEditorHooks();

// The message view of a message-list frame as the reply actions see it.
struct TMsgViewState {
  bool Visible = false;
  // The active part was decrypted or had its signature verified.
  bool PartSecured = false;
  // The view's current part viewer answers replies and forwards itself.
  bool HandlesReplyFwd = false;
};

struct TMsgViewerHooks {
  // The state of the frame's message view; false when the frame is gone.
  std::function<bool(void *Frame, TMsgViewState &State)> ViewState = [](void *, TMsgViewState &) { return false; };
  // The view's current text as a selection (one use for the caller), nullptr when none.
  std::function<TMsgTextSelection *(void *Frame)> ViewText = [](void *) {
    return static_cast<TMsgTextSelection *>(nullptr);
  };
  // The current part viewer answers the reply or forward of that viewer tag.
  std::function<void(void *Frame, std::uint32_t Tag)> HandleReplyFwd = [](void *, std::uint32_t) {};
  // The viewer's own openers of an attachment written to its file; true when one opened it.
  std::function<bool(void *Frame, TAttach *A)> OpenAttachWithOpener = [](void *, TAttach *) { return false; };
  // Opens a file holding a mail message in the program's viewer; true when it did.
  std::function<bool(const std::u16string &File)> OpenMessageFile = [](const std::u16string &) { return false; };
  // The "Save Message As" dialog: true with the chosen path in FileName
  // (which holds the suggestion) and the chosen entry of Filter in FilterIndex (from 1).
  std::function<bool(HWND Owner, const std::u16string &Title, const std::u16string &InitialDir,
                     std::u16string &FileName, const std::u16string &Filter, int &FilterIndex)>
      SaveMessageFileDialog = [](HWND, const std::u16string &, const std::u16string &, std::u16string &,
                                 const std::u16string &, int &) { return false; };
  // Shows the message source window for the file (which it deletes once loaded).
  std::function<void(const std::u16string &File, TMailFolder *F)> ShowSource = [](const std::u16string &,
                                                                                  TMailFolder *) {};
};
TMsgViewerHooks &MsgViewerHooks();
