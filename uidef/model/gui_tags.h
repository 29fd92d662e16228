#pragma once
// What a command looks like: string links (how to obtain a text rather than
// the text) and GUI tags (captions, hint, image, help context), which inherit
// whatever they leave unset from a parent tag. Tags are shared: a property,
// its per-window copies and the layout items that show it hold the same tag.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum TStrFunction { sfUnknown, sfNone, sfUTF8Constant, sfWideString, sfLngFunc, sfStrFunc };

// A link owns the text it holds: Str for sfUTF8Constant and sfStrFunc, WStr
// for sfWideString, StrId for sfLngFunc.
struct TStringLink {
  TStrFunction StrFunction = sfUnknown;
  std::string Str;
  std::u16string WStr;
  std::uint32_t StrId = 0;
};

// "*unknown*", empty, the UTF-8 text, the text, "**GetLng(<id>)**" or the named UI text.
std::u16string StringLinkToString(const TStringLink &Link);
// Frees the text; the kind becomes sfNone.
void ClearStringLink(TStringLink &Link);
void CopyStringLink(const TStringLink &Source, TStringLink &Target);
// sfWideString with Text.
void SetStringLinkText(TStringLink &Link, const std::u16string &Text);

// The named user-interface texts behind sfStrFunc links; their owner installs
// the lookup (unset: empty texts).
using TNamedUIStringLookup = std::function<std::u16string(const std::string &Key)>;
void SetNamedUIStringLookup(TNamedUIStringLookup Lookup);

class TImageListRef;  // an image list of the controller; not owned

// Caption indexes.
inline constexpr int kCaptionIndex = 0, kMenuCaptionIndex = 1, kHintIndex = 2, kFourthTextIndex = 3;
inline constexpr std::uint32_t kImageRefNone = 1;
inline constexpr std::uint32_t kDefaultBkColor = 0x20000000u;

class TGuiTag {
public:
  TGuiTag();
  ~TGuiTag();
  TGuiTag(const TGuiTag &) = delete;
  TGuiTag &operator=(const TGuiTag &) = delete;

  // Clears the four links.
  void Clear();
  TStringLink &GetCaptionLink(int Index);
  const TStringLink &GetCaptionLink(int Index) const;

  // Link Index becomes the text; GetAsString renders it, inherited.
  void SetAsString(int Index, const std::u16string &AValue);
  std::u16string GetAsString(int Index) const;
  std::u16string GetMenuCaption() const;
  std::u16string GetToolbarCaption() const;
  std::u16string GetHint() const;
  int GetHelpContext() const;

  // The own image reference when set, else the parent's; 1 means no image.
  std::uint32_t ImageRef() const;
  bool HasImageRef() const { return FImageRef != 0; }
  void SetImageRef(std::uint32_t ImageId) { FImageRef = ImageId; }
  void SetImageRefNone() { FImageRef = kImageRefNone; }
  void SetImage(TImageListRef *ImageList, int ImageIndex) {
    FImageList = ImageList;
    FImageIndex = ImageIndex;
  }
  void SetPopupRef(std::uint32_t PopupId) { FPopupRef = PopupId; }
  void SetHelpContext(int Context) { FHelpContext = Context; }
  // The parent tag; a parent that would close a cycle is refused (the old one stays).
  void SetUpper(std::shared_ptr<TGuiTag> UpperGuiTag);
  const std::shared_ptr<TGuiTag> &Upper() const { return FUpper; }

  // Separator flag, image reference, help context and the four links; the
  // rest (parent, popup, image list, fonts, colour, single use) is not copied.
  std::shared_ptr<TGuiTag> Duplicate() const;

  bool IsSeparator() const { return fIsSeparator; }
  void SetSeparator(bool Value) { fIsSeparator = Value; }
  std::uint32_t PopupRef() const { return FPopupRef; }
  TImageListRef *Images() const { return FImageList; }
  int ImageIndex() const { return FImageIndex; }

  bool UseFontSettings = false;
  std::uint32_t FontStyle = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
  std::u16string FontName;
  int FontSize = 0;
  std::uint32_t FontColor = 0;
  std::uint32_t BkColor = kDefaultBkColor;
  // Made for one use (a dynamic provider's tag): whoever receives it drops it after use.
  bool SingleUse = false;

  // The tags alive now (tests and the shutdown check).
  static int LiveCount();

private:
  bool fIsSeparator = false;
  std::shared_ptr<TGuiTag> FUpper;
  std::uint32_t FPopupRef = 0;
  TImageListRef *FImageList = nullptr;
  int FImageIndex = -1;
  std::uint32_t FImageRef = 0;
  std::array<TStringLink, 4> FCaptions;
  int FHelpContext = 0;
};
