#pragma once
// The viewer's own openers of attachments, asked before a part goes to the
// desktop's opener: attached messages open in a message-list window over a
// temporary folder, vCards go to the address book's import, card files to
// their form, JPEG, PNG and GIF pictures to the picture viewer window. And
// the list of a message's pictures that the picture viewer steps through.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_loop.h"

class TAttach;
class TMailFolder;
class TMsgContent;
class TStream;
class TTmpMailFolder;
class TUser;

// The abstract list of pictures the picture viewer window shows.
class TContentAccess {
public:
  virtual ~TContentAccess() = default;
  virtual int GetItemIndex() = 0;
  virtual void SetItemIndex(int Value) = 0;
  virtual int Count() = 0;
  // The current picture's bytes written into S (a new memory stream when S is nullptr).
  virtual TStream *GetCurrentStream(TStream *S) = 0;
  // "%d / %d" of Index (the current one when negative) and Count.
  virtual std::u16string GetItemName(int Index);
  virtual void SaveCurrentStream(HWND) {}
  // The next index, wrapping from the last to 0; answers it.
  virtual int NextItem();
  // The previous index, wrapping from 0 (and below) to the last; answers it.
  virtual int PrevItem();
};

// What the openers need of the view frame that shows the message.
class IVFOpenerFrame {
public:
  virtual ~IVFOpenerFrame() = default;
  virtual TUser *User() = 0;
  virtual TMailFolder *Folder() = 0;
  // The shown message (its parts in order), nullptr when none.
  virtual TMsgContent *Content() = 0;
  virtual HWND OwnerWindow() = 0;
};

// The windows and services the openers reach; their owners fill them.
struct TAttachOpenerHooks {
  // The view frame behind the attachment actions' frame pointer (nullptr: none).
  std::function<IVFOpenerFrame *(void *Frame)> FrameOf = [](void *) { return static_cast<IVFOpenerFrame *>(nullptr); };
  // A message-list window on the temporary folder positioned at the message
  // of that index; false when the list has no holder for the folder.
  std::function<bool(TTmpMailFolder *F, std::int32_t Index)> OpenMsgListViewerForMessage =
      [](TTmpMailFolder *, std::int32_t) { return false; };
  // Shows a new picture viewer window, which owns the content.
  std::function<void(std::unique_ptr<TContentAccess> Content, bool AllowWinImages)> ShowPictureViewer =
      [](std::unique_ptr<TContentAccess>, bool) {};
  // The address book's vCard import of a file (option 1: tell when it holds none).
  std::function<void(const std::u16string &File, int Option, HWND Owner)> ImportVCardFile =
      [](const std::u16string &, int, HWND) {};
  // The fill-in form of a card file, shown modally.
  std::function<void(TAttach &A, HWND Owner)> OpenCardFileForm = [](TAttach &, HWND) {};
};
TAttachOpenerHooks &AttachOpenerHooks();

// True when one of the viewer's openers took A (the walk stops at the first
// that accepts it). An exception shows its message over the frame and answers false.
bool OpenAttachWithOpener(IVFOpenerFrame *Frame, TAttach *A);
// True when the file starts with mail header lines and was opened as a message.
bool OpenFileAsMessage(IVFOpenerFrame *Frame, TAttach *A, const std::u16string &FileName);

// A file that starts with header lines as a message of a temporary folder of
// the root account, in a message-list window; false when it is none.
bool OpenMessageFileInTemp(const std::u16string &File);

// The opener classes in the order they are asked.
enum TVFOpenerKind { vfoMessage, vfoVCard, vfoCardFile, vfoJpeg, vfoNone };
// The first opener kind that accepts A.
TVFOpenerKind FindAttachOpener(IVFOpenerFrame *Frame, TAttach *A);
// Opens the frame's message parts that are messages (and A with Forced) as
// messages of a temporary folder; false when none was stored.
bool OpenPartsAsMessages(IVFOpenerFrame *Frame, TAttach *A, bool Forced);

// The picture parts (.JPG, .JPEG, .PNG, .GIF) of the frame's message. It
// keeps copies of them, so that it stays usable after the frame shows
// another message.
class TVFPictureContent : public TContentAccess {
public:
  TVFPictureContent(IVFOpenerFrame *AFrame, TAttach *A);
  ~TVFPictureContent() override;
  int GetItemIndex() override { return fIndex; }
  // Negative: the last item; above the count: the first.
  void SetItemIndex(int Value) override;
  int Count() override { return static_cast<int>(fItems.size()); }
  TStream *GetCurrentStream(TStream *S) override;
  std::u16string GetItemName(int Index) override;
  void SaveCurrentStream(HWND AOwner) override;

private:
  std::vector<std::unique_ptr<TAttach>> fItems;
  int fIndex = 0;
  TUser *fUser = nullptr;
};
