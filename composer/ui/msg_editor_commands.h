#pragma once
// What the editor's commands ask of windows that live elsewhere: the address
// picker (the address book's), and the showing of pop-up menus (tests
// record where a menu would open instead of running its loop).

#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class TGuiController;
class TUser;
class TMailFolder;
class TMemoryStream;
class TMsgEditor;

struct TMsgEditorCommandHooks {
  // The address picker "Pick e-mail addresses" on page FirstPage (0 To, 1 CC,
  // 2 BCC) over the three texts; true when the user chose OK. None: no picker.
  std::function<bool(TMsgEditor &Editor, int FirstPage, std::u16string &To, std::u16string &CC,
                     std::u16string &BCC)>
      PickAddresses;
  // The tag dialog over the tag field's text; true when the user chose OK. None: no dialog.
  std::function<bool(TMsgEditor &Editor, std::u16string &Tags)> PickTags;
  // Shows a pop-up menu at a screen position; none: the menu pops up there.
  std::function<void(QMenu &Menu, const QPoint &At)> ShowPopup;
  // The account password prompt for an account not open yet; false: cancelled.
  std::function<bool(TUser &Account, std::u16string &Password)> AskAccountPassword;
  // The account a value of "ActiveAccount" stands for; default: the account list's entry at that index.
  std::function<TUser *(std::intptr_t Value)> AccountOfValue;
  // The display text of a spelling language code; empty: the code itself.
  std::function<std::u16string(const std::u16string &Code)> SpellLanguageName;
  // Composes the message as a store would (the checks of a send, not as a
  // draft) into Message; false when it could not (the composition reports why).
  std::function<bool(TMsgEditor &Editor, std::unique_ptr<TMemoryStream> &Message)> ComposeForExport;
  // The spelling centre: suggestions for a word in the languages, the user
  // dictionaries offered and adding a word to one of them.
  std::function<std::vector<std::u16string>(const std::u16string &Word, const std::vector<std::u16string> &Lngs)>
      SpellSuggestions;
  std::function<int()> UserDictionaryCount;
  std::function<void(const std::u16string &Word, int Dictionary)> AddToUserDictionary;
  // Printing: the print set-up dialog over the print settings of the stored
  // copy's folder (nullptr: the global settings, written to the print
  // settings file on OK), and printing a stored message (the command Print
  // stores the message quietly first and prints the stored copy).
  std::function<void(TMsgEditor &Editor, TMailFolder *StoredIn)> PrintSetup;
  std::function<void(TMsgEditor &Editor, TMailFolder *Folder, std::int32_t Index)> PrintMessage;
  // The emoticon picker at the mouse over the shared emoticons, with the
  // window's options (insert as text, attach as file) and whether the body
  // takes pictures; Chosen gets the picked emoticon's picture file, its
  // smiley text and the options as the picker left them, Closed the options
  // when it closes. None: no picker.
  std::function<void(TMsgEditor &Editor, bool LikeText, bool AttachFile, bool Pictures,
                     std::function<void(const std::u16string &Picture, const std::u16string &Smile, bool LikeText,
                                        bool AttachFile)>
                         Chosen,
                     std::function<void(bool LikeText, bool AttachFile)> Closed)>
      ShowEmoticons;
  // The controller that builds the menus; none: the program's.
  TGuiController *Gui = nullptr;
};
TMsgEditorCommandHooks &MsgEditorCommandHooks();
