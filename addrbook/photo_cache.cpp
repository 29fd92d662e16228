/*
 * Draws contact photos from memory, or a box with initials where there is no photo. The manager
 * keeps a few caches, chosen by the width asked for, and each cache keeps its scaled photos as
 * tiles of one shared bitmap, with a record per address telling the tile, the time of use and the
 * initials. A draw looks for the record, loads it through the lookup when missing, and then paints
 * the tile or the placeholder. When tiles or caches run out, the one used least recently is
 * replaced. A changed contact must be reported through AddrUpdated, or its old picture keeps being
 * drawn.
 */
#include "addrbook/photo_cache.h"

#include <mutex>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_lookup.h"
#include "addrbook/contact_photos.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/message_loop.h"
#include "render/images/bitmap_utils.h"
#include "render/images/resamplers.h"
#include "widgets/treeview/draw_helpers.h"

// True means that the address is known, even if it has no photo. The initials come from the first
// contact with a name that is not blank, the photo from the first contact that has one, so the two
// may stem from different contacts. Initials already filled on entry are kept.
bool FindContactPhoto(TAddrWindowData &Data, const std::u16string &Address, std::u16string &Initials,
                      std::string &Photo) {
  std::vector<TAddressItem *> found;
  FindAddressEx(Data, Address, &found, u"");
  if (found.empty()) return false;
  // Held while the contacts' names and photos are read.
  std::lock_guard lock(Data.CS);
  for (TAddressItem *I : found) {
    if (Initials.empty())
      if (const std::u16string full = I->FullName(); !TrimW(full).empty()) Initials = GetInitials(full);
    if (I->HasPhoto()) {
      if (std::optional<std::string> p = I->GivePhotoAway()) Photo = std::move(*p);
      break;
    }
  }
  return true;
}

namespace {

// Every access to fAddrs goes through this key, so case and outer blanks make no difference.
// Without a mail part the whole text serves as key.
std::u16string Key(const std::u16string &Address) {
  std::u16string name, mail;
  SplitAddressW(Address, name, mail);
  return UpperCaseW(TrimW(mail.empty() ? Address : mail));
}

}  // namespace

TABImageCache::TABImageCache(int Width, int Height, const TPhotoLookup &Lookup,
                             const std::function<std::uint64_t()> &Ticks)
    : fWidth(Width), fHeight(Height), fLookup(Lookup), fTicks(Ticks) {}

// Only looks: it neither loads a photo nor renews the time of use.
const TABImgCacheRec *TABImageCache::Find(const std::u16string &Address) const {
  auto it = fAddrs.find(Key(Address));
  return it == fAddrs.end() ? nullptr : &it->second;
}

bool TABImageCache::AddrUpdated(const std::u16string &Address) {
  auto it = fAddrs.find(Key(Address));
  if (it == fAddrs.end()) return false;
  // An index of -1 means a record with initials only, which has no tile to free. The pixels stay
  // in the bitmap until another photo takes the tile.
  if (it->second.Index >= 0) fMap[static_cast<std::size_t>(it->second.Index)] = false;
  fAddrs.erase(it);
  return true;
}

// Answers a tile but does not mark it as used; Load does that. Since it may erase a record, it has
// to run before Load takes a reference to its own.
int TABImageCache::TakeTile() {
  for (int i = 0; i < kTiles; ++i)
    if (!fMap[static_cast<std::size_t>(i)]) return i;
  // Every tile is used: the photo drawn least recently gives its tile up.
  auto oldest = fAddrs.end();
  // Records without a tile are passed over, as dropping them would free nothing. With times 50, 20
  // and 90 the record of 20 goes.
  for (auto it = fAddrs.begin(); it != fAddrs.end(); ++it)
    if (it->second.Index >= 0 && (oldest == fAddrs.end() || it->second.Time < oldest->second.Time)) oldest = it;
  if (oldest == fAddrs.end()) return -1;
  const int tile = oldest->second.Index;
  fMap[static_cast<std::size_t>(tile)] = false;
  fAddrs.erase(oldest);
  return tile;
}

TABImgCacheRec *TABImageCache::Load(const std::u16string &Address) {
  std::u16string initials;
  std::string photo;
  // An unknown address leaves no record, so the next draw asks again and finds a contact added
  // meanwhile.
  if (!fLookup || !fLookup(Address, initials, photo)) return nullptr;
  TBitmap32 picture;
  if (!photo.empty() && DecodePhoto(photo, TPhotoFormat::Jpeg, picture)) {
    // The shared bitmap is made with the first photo that decodes; a cache showing only initials
    // never allocates it.
    if (fImage.Empty()) fImage.SetSize(kColumns * fWidth, (kTiles / kColumns) * fHeight);
    const int tile = TakeTile();
    TABImgCacheRec &rec = fAddrs[Key(Address)];
    rec = {tile, fTicks(), initials};
    if (tile >= 0) {
      fMap[static_cast<std::size_t>(tile)] = true;
      SetLanczosResampler(picture);
      TBitmap32 scaled;
      ResampleBitmap32(picture, scaled, fWidth, fHeight);
      // Tiles run row by row: tile kColumns is the first of the second row, at x 0 and y fHeight.
      const int x0 = (tile % kColumns) * fWidth, y0 = (tile / kColumns) * fHeight;
      for (int y = 0; y < scaled.Height(); ++y)
        for (int x = 0; x < scaled.Width(); ++x) fImage.Pixel(x0 + x, y0 + y) = scaled.Pixel(x, y) | 0xFF000000u;
    }
    return &rec;
  }
  // A photo that does not decode is not decoded again at every paint.
  if (initials.empty() && photo.empty()) return nullptr;
  // Index -1 sends DrawAt to the placeholder, which uses the initials kept here.
  TABImgCacheRec &rec = fAddrs[Key(Address)];
  rec = {-1, fTicks(), initials};
  return &rec;
}

void TABImageCache::DrawAt(const std::u16string &Address, const std::u16string &Name, const TRect &R,
                           TCanvas &Canvas) {
  if (R.IsEmpty()) return;
  TABImgCacheRec *rec = nullptr;
  if (auto it = fAddrs.find(Key(Address)); it != fAddrs.end())
    rec = &it->second;
  else
    rec = Load(Address);
  if (rec && rec->Index >= 0) {
    // Renewing the time at each draw is what makes TakeTile's choice the least recently drawn
    // photo, not the oldest loaded.
    rec->Time = fTicks();
    // The tile is copied out, so that scaling sees no pixels of neighbouring tiles and clearing
    // the corners leaves the cached photo whole.
    TBitmap32 tile(fWidth, fHeight);
    const int x0 = (rec->Index % kColumns) * fWidth, y0 = (rec->Index / kColumns) * fHeight;
    for (int y = 0; y < fHeight; ++y)
      for (int x = 0; x < fWidth; ++x) tile.Pixel(x, y) = fImage.Pixel(x0 + x, y0 + y);
    TBitmap32 shown;
    // The manager picks a cache by width alone, so the height can differ: a cache made for 40 x 48
    // also serves a 40 x 40 rectangle.
    if (R.Width() != fWidth || R.Height() != fHeight) {
      SetLanczosResampler(tile);
      ResampleBitmap32(tile, shown, R.Width(), R.Height());
    } else {
      shown = std::move(tile);
    }
    // The corners are rounded off: each corner pixel and its two neighbours
    // along the edges let what lies below show through.
    const int w = shown.Width(), h = shown.Height();
    // The bounds check matters for tiny rectangles: at width 1 the neighbour of column 0 would be
    // column 1, outside the bitmap.
    auto clear = [&shown, w, h](int X, int Y) {
      if (X >= 0 && Y >= 0 && X < w && Y < h) shown.Pixel(X, Y) = 0;
    };
    for (int cx : {0, w - 1})
      for (int cy : {0, h - 1}) {
        clear(cx, cy);
        clear(cx == 0 ? 1 : cx - 1, cy);
        clear(cx, cy == 0 ? 1 : cy - 1);
      }
    // Blending leaves the canvas visible where alpha is 0; Load set the alpha of all other pixels
    // to full.
    shown.DrawMode = TDrawMode::dmBlend;
    Canvas.DrawBitmap(R.Left, R.Top, shown, 255);
    return;
  }
  // The placeholder: a box with rounded corners and the initials fitted to its inner width.
  const TColor fill = MixColors(ColorToRGB(clBtnFace), ColorToRGB(clHighlight), 0.2);
  const int c = 3;
  const TCanvasPoint box[] = {{R.Left + c, R.Top},         {R.Right - c, R.Top},         {R.Right, R.Top + c},
                              {R.Right, R.Bottom - c},     {R.Right - c, R.Bottom},      {R.Left + c, R.Bottom},
                              {R.Left, R.Bottom - c},      {R.Left, R.Top + c}};
  Canvas.Polygon(box, 8, fill);
  // Initials from the address book win over those made from the name the caller passes.
  const std::u16string text = rec && !rec->Initials.empty() ? rec->Initials : GetInitials(Name);
  const TRect inner{R.Left + 3, R.Top + 3, R.Right - 3, R.Bottom - 3};
  if (text.empty() || inner.IsEmpty()) return;
  const TCanvasFont saved = Canvas.Font();
  TCanvasFont font = saved;
  font.Style |= cfsBold;
  font.Color = MixColors(ColorToRGB(clBtnText), ColorToRGB(clHighlightText), 0.5);
  // The bold font is set before measuring, since the width has to be that of the text as drawn.
  Canvas.SetFont(font);
  if (const int tw = Canvas.TextWidth(text); tw > 0) {
    // Scales the size by the ratio of widths: size 12 with a text 20 wide and 34 available gives
    // 408 / 20 = 20, rounded down. The product is formed in 64 bits, and the size never falls
    // below 1.
    font.Size = std::max(1, static_cast<int>(static_cast<std::int64_t>(font.Size) * inner.Width() / tw));
    Canvas.SetFont(font);
  }
  Canvas.DrawText(text, inner, dtCenter | dtVCenter | dtSingleLine | dtNoPrefix | dtNoClip);
  Canvas.SetFont(saved);
}

// Empty arguments select the defaults: the open address book's contacts and the system tick count.
// With no address book data the lookup answers false, and the placeholder is drawn from the name
// alone.
TABImageCacheManager::TABImageCacheManager(TPhotoLookup Lookup, std::function<std::uint64_t()> Ticks)
    : fLookup(std::move(Lookup)), fTicks(std::move(Ticks)) {
  if (!fLookup)
    fLookup = [](const std::u16string &A, std::u16string &I, std::string &P) {
      TAddrWindowData *data = AddrWindow();
      return data && FindContactPhoto(*data, A, I, P);
    };
  if (!fTicks) fTicks = [] { return GetTickCount64(); };
}

void TABImageCacheManager::DrawAt(const std::u16string &Address, const std::u16string &Name, const TRect &R,
                                  TCanvas &Canvas) {
  if (R.IsEmpty()) return;
  TABImageCache *cache = nullptr;
  for (auto &C : fCaches)
    if (C && C->PhotoWidth() == R.Width()) cache = C.get();
  if (!cache) {
    int slot = -1;
    for (int i = 0; i < kCaches; ++i)
      if (!fCaches[static_cast<std::size_t>(i)]) slot = i;
    if (slot < 0) {
      // With every slot taken, the cache drawn from least recently is replaced and its photos go
      // with it: times 30, 10 and 20 give up slot 1.
      slot = 0;
      for (int i = 1; i < kCaches; ++i)
        if (fCaches[static_cast<std::size_t>(i)]->Time < fCaches[static_cast<std::size_t>(slot)]->Time) slot = i;
    }
    auto &S = fCaches[static_cast<std::size_t>(slot)];
    S = std::make_unique<TABImageCache>(R.Width(), R.Height(), fLookup, fTicks);
    cache = S.get();
  }
  cache->Time = fTicks();
  cache->DrawAt(Address, Name, R, Canvas);
}

bool TABImageCacheManager::AddrUpdated(const std::u16string &Address) {
  bool any = false;
  // Every cache is asked, since the same address may be held at several widths. Changed runs once,
  // after all have dropped it, so a repaint it starts loads the new photo.
  for (auto &C : fCaches)
    if (C && C->AddrUpdated(Address)) any = true;
  if (any && Changed) Changed();
  return any;
}

// One manager for the whole program, built with the default lookup and clock at the first call.
TABImageCacheManager &PhotoCacheManager() {
  static TABImageCacheManager M;
  return M;
}
