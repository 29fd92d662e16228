/*
 * Renders string links as text and resolves what a tag leaves unset by walking up its chain of
 * parents. The getters start at the tag itself, follow FUpper and stop at the first set value. For
 * a link, unset means sfUnknown, while sfNone counts as a set, empty text and ends the walk; for
 * the image reference and the help context, unset is 0. The walks end only because SetUpper keeps
 * cycles out of the chain.
 */
#include "uidef/model/gui_tags.h"

#include <atomic>

#include "platform/utf.h"

namespace {
std::atomic<int> gLiveTags{0};

// Built on first use, so a lookup installed during another unit's static initialisation is not
// lost.
TNamedUIStringLookup &NamedLookup() {
  static TNamedUIStringLookup lookup;
  return lookup;
}
}  // namespace

std::u16string StringLinkToString(const TStringLink &Link) {
  switch (Link.StrFunction) {
    case sfUnknown: return u"*unknown*";
    case sfNone: return {};
    case sfUTF8Constant: return Utf8ToUtf16(Link.Str);
    case sfWideString: return Link.WStr;
    case sfLngFunc: return u"**GetLng(" + Utf8ToUtf16(std::to_string(Link.StrId)) + u")**";
    case sfStrFunc: return NamedLookup() ? NamedLookup()(Link.Str) : std::u16string();
  }
  return {};
}

void ClearStringLink(TStringLink &Link) {
  Link.Str.clear();
  Link.Str.shrink_to_fit();
  Link.WStr.clear();
  Link.WStr.shrink_to_fit();
  Link.StrId = 0;
  Link.StrFunction = sfNone;
}

void CopyStringLink(const TStringLink &Source, TStringLink &Target) {
  // The clear below would otherwise empty the source too.
  if (&Source == &Target) return;
  ClearStringLink(Target);
  Target.StrFunction = Source.StrFunction;
  switch (Source.StrFunction) {
    case sfUTF8Constant:
    case sfStrFunc: Target.Str = Source.Str; break;
    case sfWideString: Target.WStr = Source.WStr; break;
    case sfLngFunc: Target.StrId = Source.StrId; break;
    // sfUnknown and sfNone carry no data; copying the kind alone lets an unset link go on
    // inheriting.
    default: break;
  }
}

void SetStringLinkText(TStringLink &Link, const std::u16string &Text) {
  ClearStringLink(Link);
  Link.StrFunction = sfWideString;
  Link.WStr = Text;
}

void SetNamedUIStringLookup(TNamedUIStringLookup Lookup) { NamedLookup() = std::move(Lookup); }

TGuiTag::TGuiTag() { ++gLiveTags; }
TGuiTag::~TGuiTag() {
  Clear();
  --gLiveTags;
}

int TGuiTag::LiveCount() { return gLiveTags.load(); }

// The links end as sfNone, not sfUnknown, so a cleared tag yields empty texts rather than its
// parent's.
void TGuiTag::Clear() {
  for (TStringLink &l : FCaptions) ClearStringLink(l);
}

TStringLink &TGuiTag::GetCaptionLink(int Index) { return FCaptions.at(static_cast<std::size_t>(Index)); }
const TStringLink &TGuiTag::GetCaptionLink(int Index) const { return FCaptions.at(static_cast<std::size_t>(Index)); }

void TGuiTag::SetAsString(int Index, const std::u16string &AValue) { SetStringLinkText(GetCaptionLink(Index), AValue); }

std::u16string TGuiTag::GetAsString(int Index) const {
  for (const TGuiTag *t = this; t; t = t->FUpper.get()) {
    const TStringLink &l = t->GetCaptionLink(Index);
    if (l.StrFunction != sfUnknown) return StringLinkToString(l);
  }
  return {};
}

std::u16string TGuiTag::GetToolbarCaption() const { return GetAsString(kCaptionIndex); }
std::u16string TGuiTag::GetHint() const { return GetAsString(kHintIndex); }

std::u16string TGuiTag::GetMenuCaption() const {
  // A menu caption set anywhere up the chain, else the chain's caption: an
  // upper tag's plain caption never hides a caption of this tag's own.
  for (const TGuiTag *t = this; t; t = t->FUpper.get()) {
    const TStringLink &l = t->FCaptions[kMenuCaptionIndex];
    if (l.StrFunction != sfUnknown) return StringLinkToString(l);
  }
  // Reached only when no tag of the chain has a menu caption: an own caption "Open" under a parent
  // with the menu caption "Open file" gives "Open file".
  return GetToolbarCaption();
}

int TGuiTag::GetHelpContext() const {
  for (const TGuiTag *t = this; t; t = t->FUpper.get())
    if (t->FHelpContext != 0) return t->FHelpContext;
  return 0;
}

std::uint32_t TGuiTag::ImageRef() const {
  for (const TGuiTag *t = this; t; t = t->FUpper.get())
    if (t->FImageRef != 0) return t->FImageRef;
  return 0;
}

void TGuiTag::SetUpper(std::shared_ptr<TGuiTag> UpperGuiTag) {
  // The walk starts at the new parent itself, so a tag is also refused as its own parent. A null
  // parent passes and detaches the tag.
  for (const TGuiTag *t = UpperGuiTag.get(); t; t = t->FUpper.get())
    if (t == this) return;
  FUpper = std::move(UpperGuiTag);
}

std::shared_ptr<TGuiTag> TGuiTag::Duplicate() const {
  auto r = std::make_shared<TGuiTag>();
  r->fIsSeparator = fIsSeparator;
  r->FImageRef = FImageRef;
  r->FHelpContext = FHelpContext;
  for (std::size_t i = 0; i < FCaptions.size(); ++i) CopyStringLink(FCaptions[i], r->FCaptions[i]);
  return r;
}
