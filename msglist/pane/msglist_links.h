#pragma once
// Links followed from a list pane (the viewer's links, the list's own and the
// information page's), by their scheme: "mid:" and "msgid:" open the message
// they name, "combinemsg:" combines a split message, "pop:", "pops:" and
// "mailto:" go to the main window, web and FTP links go to the desktop's
// opener; a local file or a scheme this program does not handle itself opens
// only after the user agreed. Also the mailing-list commands that follow the
// List-* headers of the shown message.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_loop.h"

class TMsgListPane;

struct TMsgListLinkHooks {
  // Hands a link to the desktop's opener (an argument vector, no shell).
  std::function<bool(HWND Owner, const std::u16string &Url)> ShellOpen;
  // The main window treats the link like a command line (its message 3023, code 3).
  std::function<void(const std::u16string &Url)> MailtoToMainWindow = [](const std::u16string &) {};
};
TMsgListLinkHooks &MsgListLinkHooks();

// The main window's request for a POP link (3071 code 0x19).
constexpr std::uint32_t kReqOpenPopLink = 0x19;

// Opens AUrl, or the link under the viewer's cursor when AUrl is empty.
void OpenURL(TMsgListPane &P, const std::u16string &AUrl);
void DoOpenLinkW(TMsgListPane &P, const std::u16string &SW);

enum TMailListCmd : std::uint8_t { ListHelp, ListUnsub, ListSub, ListPost, ListOwner, ListArchive };
// Follows the shown message's mailing-list header of Cmd: a mail link opens a
// new message, any other link the desktop's opener.
void MailListCmdAction(TMsgListPane &P, TMailListCmd Cmd);
// The link of a mailing-list header value: the last entry in angle brackets, decoded and trimmed.
std::u16string MailListLink(const std::string &FieldValue);
