// The photo cache of sender pictures over a recording canvas: placeholders
// and their look-ups, the tiles of one size and their reuse, the caches of
// five sizes, forgetting an updated address, and the look-up over real books.

#include "addrbook/photo_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/contact_photos.h"
#include "platform/utf.h"
#include "tests/support/recording_canvas.h"

namespace {

// A photo of one colour.
std::string PhotoOf(std::uint32_t Rgb) {
  TBitmap32 b(12, 16);
  b.Clear(0xFF000000u | Rgb);
  return EncodePhotoJpeg(b);
}

// Books as the cache asks them: each address's initials and photo, and how often each was looked up.
struct TFakeBooks {
  // An empty Photo stands for a contact without one; an address missing from Entries has no
  // contact at all.
  struct TEntry {
    std::u16string Initials;
    std::string Photo;
  };
  std::map<std::u16string, TEntry> Entries;
  // Counts misses as well as hits, under the exact spelling that the cache passed on.
  std::map<std::u16string, int> Lookups;
  std::uint64_t Now = 1000;
  // Both callbacks capture this, so they read the maps and the clock of this very object. Being
  // declared after them, the manager is also destroyed before them.
  TABImageCacheManager Manager{
      [this](const std::u16string &A, std::u16string &I, std::string &P) {
        ++Lookups[A];
        auto it = Entries.find(A);
        if (it == Entries.end()) return false;
        I = it->second.Initials;
        P = it->second.Photo;
        return true;
      },
      [this] { return Now; }};
  void Draw(const std::u16string &A, TRecordingCanvas &C, int Width = 30, int Height = 36) {
    // Each draw gets its own tick, so which tile or cache was used least recently is never a tie.
    ++Now;
    // The name is empty, so initials in the output can come only from Entries.
    Manager.DrawAt(A, u"", {0, 0, Width, Height}, C);
  }
};

std::u16string Addr(int N) { return u"sender" + Utf8ToUtf16(std::to_string(N)) + u"@example.test"; }

// An address that no contact holds is not remembered, so that a contact added later shows up at
// the next draw. Each of the two draws therefore asks the books and draws one box without text.
TEST(PhotoCache, AnAddressWithoutContactDrawsAnEmptyBoxAndIsLookedUpAgain) {
  TFakeBooks books;
  TRecordingCanvas c;
  books.Draw(u"nobody@example.test", c);
  books.Draw(u"nobody@example.test", c);
  EXPECT_EQ(books.Lookups[u"nobody@example.test"], 2);
  EXPECT_EQ(c.CallsStartingWith("Polygon").size(), 2u);
  EXPECT_TRUE(c.CallsStartingWith("Text").empty());
  EXPECT_TRUE(c.Bitmaps.empty());
  // Without a contact the name gives the initials.
  c.Calls.clear();
  books.Manager.DrawAt(u"nobody@example.test", u"Ann Lee", {0, 0, 30, 36}, c);
  ASSERT_EQ(c.CallsStartingWith("Text").size(), 1u);
  // rfind with position 0 tests for a prefix, so whatever the canvas records after the rectangle
  // does not matter.
  EXPECT_EQ(c.CallsStartingWith("Text")[0].rfind("Text \"AL\" 3,3,27,33", 0), 0u) << c.CallsStartingWith("Text")[0];
}

TEST(PhotoCache, AContactWithoutPhotoDrawsItsInitialsWithoutAnotherLookup) {
  TFakeBooks books;
  books.Entries[u"ann@example.test"] = {u"AL", ""};
  TRecordingCanvas c;
  books.Draw(u"ann@example.test", c);
  // The records are kept by upper-cased address, so this spelling meets the record made by the
  // first draw. Had the books been asked again, Lookups would hold a second key.
  books.Draw(u"ANN@example.test", c);
  EXPECT_EQ(books.Lookups.size(), 1u);
  const std::vector<std::string> texts = c.CallsStartingWith("Text \"AL\"");
  ASSERT_EQ(texts.size(), 2u);
  // Drawn inside the box shrunk by 3 pixels; the canvas keeps its own font afterwards.
  EXPECT_EQ(texts[0].rfind("Text \"AL\" 3,3,27,33", 0), 0u) << texts[0];
  EXPECT_EQ(c.Font().Style & cfsBold, 0u);
}

// A photo that fails to decode leaves a record without a tile. That record answers the second
// draw, so broken bytes are not decoded again at each repaint.
TEST(PhotoCache, APhotoThatDoesNotDecodeGivesThePlaceholderWithoutAnotherLookup) {
  TFakeBooks books;
  // The bytes begin as a JPEG does, but no image follows them.
  books.Entries[u"ann@example.test"] = {u"", std::string("\xFF\xD8\xFF not really a JPEG")};
  TRecordingCanvas c;
  books.Draw(u"ann@example.test", c);
  books.Draw(u"ann@example.test", c);
  EXPECT_EQ(books.Lookups[u"ann@example.test"], 1);
  EXPECT_TRUE(c.Bitmaps.empty());
  EXPECT_EQ(c.CallsStartingWith("Polygon").size(), 2u);
}

TEST(PhotoCache, APhotoIsDecodedOnceAndDrawnWithRoundedCorners) {
  TFakeBooks books;
  books.Entries[u"ann@example.test"] = {u"AL", PhotoOf(0x2060C0)};
  TRecordingCanvas c;
  books.Draw(u"ann@example.test", c);
  books.Draw(u"ann@example.test", c);
  EXPECT_EQ(books.Lookups[u"ann@example.test"], 1);
  ASSERT_EQ(c.Bitmaps.size(), 2u);
  // The second bitmap is the one drawn from the cached tile, so the checks below cover the reuse
  // as well as the decoding.
  const TBitmap32 &b = c.Bitmaps[1];
  ASSERT_EQ(b.Width(), 30);
  ASSERT_EQ(b.Height(), 36);
  // Three pixels at the top left and three at the bottom right, and the outermost one of the other
  // two corners, must be fully transparent.
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {29, 35}, {28, 35}, {29, 34}, {29, 0}, {0, 35}})
    EXPECT_EQ(b.Pixel(x, y) >> 24, 0u) << x << "," << y;
  const std::uint32_t mid = b.Pixel(15, 18);
  EXPECT_EQ(mid >> 24, 0xFFu);
  // JPEG is lossy, so the colour of the middle pixel is compared with a tolerance of 6 per
  // channel.
  EXPECT_NEAR(static_cast<int>((mid >> 16) & 0xFF), 0x20, 6);
  EXPECT_NEAR(static_cast<int>(mid & 0xFF), 0xC0, 6);
  EXPECT_TRUE(c.CallsStartingWith("Polygon").empty());
  // A smaller row of the same width shows the tile scaled.
  ++books.Now;
  // The rectangle is 30 wide and 20 high. The manager chooses the cache by width alone, so the 36
  // pixel high tile is found again and scaled down, with no new look-up.
  books.Manager.DrawAt(u"ann@example.test", u"", {5, 5, 35, 25}, c);
  ASSERT_EQ(c.Bitmaps.size(), 3u);
  EXPECT_EQ(c.Bitmaps[2].Height(), 20);
  EXPECT_EQ(books.Lookups[u"ann@example.test"], 1);
}

// Fills all 30 tiles of one size, then adds one more photo. The record that loses its tile must
// disappear, since otherwise two addresses would share one picture.
TEST(PhotoCache, The31stPhotoOfOneSizeTakesTheTileDrawnLeastRecently) {
  TFakeBooks books;
  // Photo i is a grey of level i * 8, from 0 to 240, so a pixel tells which photo a tile holds.
  for (int i = 0; i <= 30; ++i) books.Entries[Addr(i)] = {u"S", PhotoOf(0x010101u * static_cast<std::uint32_t>(i * 8))};
  TRecordingCanvas c;
  for (int i = 0; i < 30; ++i) books.Draw(Addr(i), c);
  // The first cache made is expected in the last slot, number 4.
  const TABImageCache *cache = books.Manager.Cache(TABImageCacheManager::kCaches - 1);
  ASSERT_NE(cache, nullptr);
  std::set<int> tiles;
  for (int i = 0; i < 30; ++i) tiles.insert(cache->Find(Addr(i))->Index);
  EXPECT_EQ(tiles.size(), 30u);
  // Ten columns of 30 pixels make 300, and the 30 tiles take three rows of 36, which make 108.
  EXPECT_EQ(cache->Strip().Width(), 300);
  EXPECT_EQ(cache->Strip().Height(), 108);
  // The first is drawn again, so the second is now the least recently drawn.
  books.Draw(Addr(0), c);
  // Read before the next draw, which removes this record.
  const int second = cache->Find(Addr(1))->Index;
  books.Draw(Addr(30), c);
  EXPECT_EQ(cache->Find(Addr(1)), nullptr);
  ASSERT_NE(cache->Find(Addr(30)), nullptr);
  EXPECT_EQ(cache->Find(Addr(30))->Index, second);
  EXPECT_NE(cache->Find(Addr(0)), nullptr);
  // Its tile shows the new photo, not the old one.
  const TBitmap32 &shown = c.Bitmaps.back();
  // Photo 30 has the level 30 * 8 = 240, while the photo that held the tile before had 8.
  EXPECT_NEAR(static_cast<int>(shown.Pixel(15, 18) & 0xFF), 240, 6);
}

TEST(PhotoCache, ASixthPictureWidthReplacesTheLeastRecentlyUsedCache) {
  TFakeBooks books;
  books.Entries[u"ann@example.test"] = {u"AL", PhotoOf(0x808080)};
  TRecordingCanvas c;
  // Five widths fill the five slots. Drawing at 20 again leaves 21 as the oldest, so width 25
  // takes the place of 21.
  for (int w : {20, 21, 22, 23, 24}) books.Draw(u"ann@example.test", c, w, 24);
  books.Draw(u"ann@example.test", c, 20, 24);
  books.Draw(u"ann@example.test", c, 25, 24);
  // A multiset, so that two caches of the same width would show up as a difference.
  std::multiset<int> widths;
  for (int i = 0; i < TABImageCacheManager::kCaches; ++i)
    if (const TABImageCache *k = books.Manager.Cache(i)) widths.insert(k->PhotoWidth());
  EXPECT_EQ(widths, (std::multiset<int>{20, 22, 23, 24, 25}));
  // Each size decoded the photo once.
  EXPECT_EQ(books.Lookups[u"ann@example.test"], 6);
}

// Two widths hold the address, yet Changed must be called once per update and not once per cache.
// An address that no cache holds must not cause a repaint.
TEST(PhotoCache, AnUpdatedAddressIsForgottenInEveryCacheAndTheListsAreTold) {
  TFakeBooks books;
  books.Entries[u"ann@example.test"] = {u"AL", PhotoOf(0x808080)};
  int told = 0;
  books.Manager.Changed = [&told] { ++told; };
  TRecordingCanvas c;
  books.Draw(u"ann@example.test", c, 20, 24);
  books.Draw(u"ann@example.test", c, 30, 36);
  EXPECT_FALSE(books.Manager.AddrUpdated(u"bob@example.test"));
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(books.Manager.AddrUpdated(u"Ann@Example.test"));
  EXPECT_EQ(told, 1);
  // The books change after the cache has forgotten the address, so the next draw has to ask them
  // again.
  books.Entries[u"ann@example.test"].Photo.clear();
  books.Draw(u"ann@example.test", c, 20, 24);
  // One look-up for each of the two widths, and one more after the update.
  EXPECT_EQ(books.Lookups[u"ann@example.test"], 3);
  // The two earlier draws showed the photo, so only the last one writes initials.
  EXPECT_EQ(c.CallsStartingWith("Text \"AL\"").size(), 1u);
}

TEST(PhotoCache, ThePhotoOfAnAddressIsTheFirstContactsWithOneAndTheInitialsTheFirstWithAName) {
  TAddrWindowData data;
  auto made = std::make_unique<TAddressBook>();
  // The book is moved into data; from here on it is reached through the returned pointer.
  TAddressBook *book = data.AddAddressBook(std::move(made));
  TAddressItem *bare = book->AddAddress(u"", u"ann@example.test");
  // This contact comes first but has neither name nor photo, so it must supply neither answer. The
  // initials then come from the second contact and the photo from the third.
  bare->fFirstName.clear();
  book->AddAddress(u"Ann Lee", u"ann@example.test")->fFirstName = u"Ann";
  book->GetItem(1)->fLastName = u"Lee";
  book->AddAddress(u"Other", u"ann@example.test")->SetLargeValue(TAddressItem::lvPhoto, std::string("photo"));
  std::u16string initials;
  std::string photo;
  // The look-up also accepts an address written with a display name and angle brackets.
  EXPECT_TRUE(FindContactPhoto(data, u"Ann <ann@example.test>", initials, photo));
  EXPECT_EQ(initials, u"AL");
  EXPECT_EQ(photo, "photo");
  initials.clear();
  photo.clear();
  EXPECT_FALSE(FindContactPhoto(data, u"nobody@example.test", initials, photo));
}

}  // namespace
