#pragma once
// The glyph manager: one image cache per named glyph set, the current set,
// and the glyph references that buttons keep. It is the foundation's glyph
// manager (SetGlyphManager) once the glyph resources were checked. The
// glyph resources: the parser and manager of the program, made once from
// the built-in "pellamskin.xml" and a file of that name beside the program
// or in the working folder.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uidef/glyphs/image_cache.h"

struct TGlyphRef {
  TImageCache *GlyphSet = nullptr;
  int Index = -1;
};
using PGlyphRef = const TGlyphRef *;

class TGlyphManager : public TGlyphManagerHook {
public:
  explicit TGlyphManager(const TXMLGlyphParser &AGlyphs);
  ~TGlyphManager() override;

  // The set of that name (case-insensitive); a new one sized by the named
  // size of the document, 16 x 16 when none, the first time.
  TImageCache &GetNamedGlyphSet(const std::string &Id);
  TBitmap32HolderImageList &GetNamedImageList(const std::string &Id) { return GetNamedGlyphSet(Id).Images(); }
  // The size of a set in use; (0, 0) for a name never used.
  TGlyphSize GetNamedGlyphSize(const std::string &Id) const;
  TImageCache *GetCurrentGlyphSet() const { return FCurGlyphSet; }
  PGlyphRef GetGlyphRefOf(std::uint32_t Id);
  TGlyphSize GetGlyphRefSize(PGlyphRef Ref) const;
  // The reference's image drawn at (X, Y), enabled and opaque; a reference
  // of index -1 draws nothing.
  void DrawGlyphRef(TBitmap32 &Canvas, int X, int Y, PGlyphRef Ref, TBlendType Blend = btBlend100);
  bool HighColorMode = true;

  // TGlyphManagerHook
  void SelectNamedGlyphSet(const std::u16string &Name) override;
  void GetCurrentGlyphSize(int &Width, int &Height) override;
  // Draws glyph Id of the current set; nothing without a set or for an unknown glyph.
  void Draw(TBitmap32 &Canvas, int X, bool Blend, int Id, int Y) override;
  int GetImageIndex(std::uint32_t GlyphId) override;
  TBitmap32AbstractImageList *GetCurrentImageList() override;
  bool FindGlyphOfSize(std::uint32_t GlyphId, int Width, int Height, TGlyphFrame &Frame) override;
  const void *GetGlyphRef(std::uint32_t GlyphId) override { return GetGlyphRefOf(GlyphId); }
  void GetGlyphSize(const void *Ref, int &Width, int &Height) override;
  void DrawRef(TBitmap32 &Canvas, int X, int Y, const void *Ref) override;

private:
  const TXMLGlyphParser &FGlyphs;
  std::vector<std::pair<std::string, std::unique_ptr<TImageCache>>> FGlyphSets;  // key upper case
  TImageCache *FCurGlyphSet = nullptr;
  std::vector<std::unique_ptr<TGlyphRef>> FGlyphRefs;
};

// The program's glyph resources, made by CheckResources.
class TGlyphResources {
public:
  // SearchPath: the folders (absolute) where images are sought; SkinFolders:
  // those where a "pellamskin.xml" is sought, both ";"-separated.
  TGlyphResources(const std::u16string &SearchPath, const std::u16string &SkinFolders);
  // Reads the built-in document, then the first "pellamskin.xml" of the
  // skin folders on top, and makes the menu and toolbar caches.
  void Load();
  TXMLGlyphParser &Glyphs() { return FGlyphs; }
  TGlyphManager &Manager() { return *FManager; }
  TImageCache &MenuImages() { return *FMenuImages; }
  TImageCache &ToolbarImages() { return *FToolbarImages; }
  // Renders glyph ImageId into the toolbar cache and answers its index in
  // the menu cache.
  int GetImageIndex(std::uint32_t ImageId);

private:
  std::u16string FSkinFolders;
  TXMLGlyphParser FGlyphs;
  std::unique_ptr<TGlyphManager> FManager;
  TImageCache *FMenuImages = nullptr, *FToolbarImages = nullptr;
};

// Makes the program's glyph resources the first time (later calls return at
// once) and sets the foundation's glyph manager.
void CheckResources();
// The program's glyph resources; CheckResources runs when needed.
TGlyphResources &GlyphResources();
// Drops the program's glyph resources (shutdown, tests); the foundation's
// glyph manager is cleared first.
void FreeGlyphResources();
