#pragma once
// The photo cache of sender pictures: for each picture size, the photos of
// up to 30 addresses decoded once and scaled into the tiles of one strip
// bitmap, and, for an address whose contacts have no photo, the initials
// drawn in a rounded box. The message list draws its picture column through
// the program's manager (PhotoCacheManager), which keeps a cache for each of
// the last five picture widths; the contact editor tells it when a contact's
// addresses changed. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/canvas.h"

class TAddrWindowData;

// What the books know of an address: the initials of the first contact with a
// full name and the photo bytes of the first contact with a photo. False when
// no contact holds the address.
using TPhotoLookup = std::function<bool(const std::u16string &Address, std::u16string &Initials, std::string &Photo)>;
// The look-up over the open books of Data.
bool FindContactPhoto(TAddrWindowData &Data, const std::u16string &Address, std::u16string &Initials,
                      std::string &Photo);

// One cached address: its tile (-1 without photo), last use and initials.
struct TABImgCacheRec {
  int Index = -1;
  std::uint64_t Time = 0;
  std::u16string Initials;
};

// The cache of one picture size.
class TABImageCache {
public:
  static constexpr int kTiles = 30, kColumns = 10;
  TABImageCache(int Width, int Height, const TPhotoLookup &Lookup, const std::function<std::uint64_t()> &Ticks);

  // Forgets the address (its tile becomes free); true when it was cached.
  bool AddrUpdated(const std::u16string &Address);
  // Draws the address's photo, else the initials (of its contacts, else of Name) in a rounded box.
  void DrawAt(const std::u16string &Address, const std::u16string &Name, const TRect &R, TCanvas &Canvas);

  int PhotoWidth() const { return fWidth; }
  int PhotoHeight() const { return fHeight; }
  std::uint64_t Time = 0;
  // The record of an address, nullptr when none is cached.
  const TABImgCacheRec *Find(const std::u16string &Address) const;
  // The strip of tiles (empty before the first photo).
  const TBitmap32 &Strip() const { return fImage; }

private:
  TABImgCacheRec *Load(const std::u16string &Address);
  int TakeTile();

  int fWidth, fHeight;
  const TPhotoLookup &fLookup;
  const std::function<std::uint64_t()> &fTicks;
  TBitmap32 fImage;
  std::map<std::u16string, TABImgCacheRec> fAddrs;  // by upper-cased address
  std::array<bool, kTiles> fMap{};
};

class TABImageCacheManager {
public:
  static constexpr int kCaches = 5;
  // Lookup: the books' answer for an address (default: the program's open
  // books); Ticks: milliseconds (default: the tick count); Changed: told when
  // a cached address was updated, to repaint the lists.
  explicit TABImageCacheManager(TPhotoLookup Lookup = {}, std::function<std::uint64_t()> Ticks = {});
  TABImageCacheManager(const TABImageCacheManager &) = delete;
  TABImageCacheManager &operator=(const TABImageCacheManager &) = delete;

  // Draws the picture for the address into R, in the cache of R's width.
  void DrawAt(const std::u16string &Address, const std::u16string &Name, const TRect &R, TCanvas &Canvas);
  // Forgets the address in every cache; true (and Changed told) when any had it.
  bool AddrUpdated(const std::u16string &Address);

  std::function<void()> Changed;
  // The cache in slot I, nullptr when the slot is empty.
  const TABImageCache *Cache(int I) const { return fCaches[static_cast<std::size_t>(I)].get(); }

private:
  TPhotoLookup fLookup;
  std::function<std::uint64_t()> fTicks;
  std::array<std::unique_ptr<TABImageCache>, kCaches> fCaches;
};

// The program's manager, made on first use.
TABImageCacheManager &PhotoCacheManager();
