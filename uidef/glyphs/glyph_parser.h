#pragma once
// The glyph set document and its reader. Every image of a command, folder,
// list state or control is a glyph: a named rectangle of a larger bitmap,
// with at most one version per size. The program carries the document
// "pellamskin.xml" as a resource; a file of that name on the image search
// path, and plug-ins, may load further documents on top of it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/canvas.h"
#include "foundation/image_lists.h"

struct TGlyphSize {
  int Width = 0, Height = 0;
  bool operator==(const TGlyphSize &) const = default;
};

// One version of a glyph: a rectangle of a bitmap that the parser owns.
struct TGlyphVersion {
  TBitmap32 *Bitmap = nullptr;
  TRect SrcRect;
  std::uint32_t Flags = 0;
};

struct TGlyphDef {
  std::vector<TGlyphVersion> Versions;
};
using PGlyphDef = const TGlyphDef *;

// The frames of an animation (glyph ids) and their times.
class TAnimation {
public:
  void AddFrame(std::uint32_t FrameId, int Time);
  int FrameCount() const { return static_cast<int>(FFrames.size()); }
  std::uint32_t Frame(int Index) const { return FFrames[static_cast<std::size_t>(Index)]; }
  // The first non-zero frame time (ms).
  int Speed() const { return FAnimSpeed; }
  TGlyphSize FrameSize;

private:
  std::vector<std::uint32_t> FFrames;
  int FTime = 0, FAnimSpeed = 0;
};

// Documents above this size are refused unread.
constexpr std::size_t MaxGlyphDocumentSize = 8 * 1024 * 1024;
// Named sizes larger than this a side (or not positive) are skipped.
constexpr int MaxGlyphSetSide = 512;

class TXMLGlyphParser {
public:
  TXMLGlyphParser();
  ~TXMLGlyphParser();
  TXMLGlyphParser(const TXMLGlyphParser &) = delete;
  TXMLGlyphParser &operator=(const TXMLGlyphParser &) = delete;

  // Reads the document Name: unless InResource, the file when it exists,
  // else the program's resource named after it. With InResource the images
  // are taken from resources only. False when nothing could be read or the
  // XML parser rejects the document; bad elements are skipped silently.
  bool Load(const std::u16string &Name, bool InResource, const std::u16string &LegacyName = u"");
  // The same over a document already in memory.
  bool LoadFromBuffer(std::string_view Document, bool InResource);

  PGlyphDef FindGlyphDef(std::uint32_t Id) const;
  int GetGlyphDefCount() const { return static_cast<int>(FGlyphOrder.size()); }
  PGlyphDef GetGlyphDef(int Index) const;
  std::uint32_t GetGlyphId(int Index) const { return FGlyphOrder[static_cast<std::size_t>(Index)]; }
  // The named size (case-insensitive), or DefSize.
  TGlyphSize GetNamedSize(const std::string &Name, TGlyphSize DefSize) const;
  // The animation of that id (case-insensitive), nullptr for none.
  const TAnimation *FindAnimation(const std::string &Id) const;
  int BitmapCount() const { return static_cast<int>(FBitmaps.size()); }
  // The bitmap of that id, nullptr for none.
  TBitmap32 *FindBitmap(const std::string &Id) const;

  // ";"-separated absolute folders where image files are sought.
  const std::u16string &SearchPath() const { return FSearchPath; }
  void SetSearchPath(const std::u16string &Path);

private:
  friend struct TGlyphDocumentScan;
  int FindBitmapIndex(const std::string &Id) const;
  void AddBitmap(const std::string &Id, std::unique_ptr<TBitmap32> Bitmap);
  void AddGlyphVersion(std::uint32_t Id, TBitmap32 *Bitmap, std::uint32_t Flags, std::int64_t Left, std::int64_t Top,
                       std::int64_t Width, std::int64_t Height);

  int FCurSourceIdx = 0;
  int FCropX = 0, FCropY = 0, FCropW = 0, FCropH = 0;
  int FCurGridW = 24, FCurGridH = 24;
  int FCurWidth = 24, FCurHeight = 24;
  int FCurOfsX = 0, FCurOfsY = 0;
  std::u16string FSearchPath;
  std::vector<std::pair<std::string, std::unique_ptr<TBitmap32>>> FBitmaps;
  std::unordered_map<std::uint32_t, TGlyphDef> FGlyphs;
  std::vector<std::uint32_t> FGlyphOrder;
  std::map<std::string, TGlyphSize> FSizes;                   // keyed upper case
  std::map<std::string, std::unique_ptr<TAnimation>> FAnims;  // keyed upper case
};

// The version of glyph Id whose rectangle is exactly Width x Height, else the
// first; nullptr for an unknown id or a glyph without versions.
const TGlyphVersion *FindGlyphOfSize(std::uint32_t Id, int Width, int Height, const TXMLGlyphParser &Parser);
const TGlyphVersion *FindGlyphOfSize(PGlyphDef Def, int Width, int Height);

// The id of a glyph name: the user-interface name hash.
std::uint32_t GlyphIdOf(std::u16string_view Name);
