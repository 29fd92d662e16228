/*
 * Turns an XML glyph set document into bitmaps, named sizes, animations and glyph rectangles that
 * callers look up by id. Load fetches the bytes and LoadFromBuffer hands them to Expat, whose
 * callbacks drive a TGlyphDocumentScan; its element handlers write into the parser's tables.
 * References are resolved as the elements are read, so a size must precede its users, a bitmap its
 * glyphs and a glyph its aliases. The current source and grid live in the parser and carry over to
 * the next document, while the nesting and the cell cursor start anew with each scan.
 */
#include "uidef/glyphs/glyph_parser.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "foundation/files_paths.h"
#include "foundation/program_resources.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "render/images/bitmap_utils.h"
#include "uidef/model/ident_cache.h"

std::uint32_t GlyphIdOf(std::u16string_view Name) { return UIIdentOf(Name); }

void TAnimation::AddFrame(std::uint32_t FrameId, int Time) {
  FFrames.push_back(FrameId);
  // A time of 0 adds the frame but leaves both times alone: frames timed 0, 80 and 0 give a speed
  // of 80.
  if (Time != 0) {
    FTime = Time;
    if (FAnimSpeed == 0) FAnimSpeed = Time;
  }
}

namespace {

// Size, animation and bitmap ids are compared through this, so "Big" and "BIG" are one id.
std::string Key(std::string_view S) { return UpperCaseAsciiA(S); }

// Each side of a glyph or bitmap is at most this long; larger values come
// only from broken documents.
constexpr std::int64_t kMaxSide = MaxImageSide;

// A whole file of at most Limit bytes; false when it cannot be read or is larger.
bool ReadWholeFile(const std::u16string &Name, std::size_t Limit, std::string &Bytes) {
  // The size is asked first so that an oversized file is not loaded; the second check, on Bytes,
  // covers a file that grew in between.
  std::error_code ec;
  const auto size = std::filesystem::file_size(Utf16ToUtf8(Name), ec);
  if (ec || size > Limit) return false;
  int error = 0;
  return ReadFileToStrA(Name, Bytes, error) == 1 && Bytes.size() <= Limit;
}

}  // namespace

// The scan of one document: the section it is in, the nesting, and the
// animation being read.
struct TGlyphDocumentScan {
  enum TSection { secNone, secSizes, secAnimations, secBitmaps, secGlyphs };

  TXMLGlyphParser &P;
  bool InResource;
  // Must be the very bytes passed to XML_Parse, since IsEmptyElementTag indexes it with Expat's
  // byte offsets.
  std::string_view Buffer;
  XML_Parser Parser = nullptr;
  TSection Section = secNone;
  // Depth counts the open elements, the root being 1. SectionDepth and AnimDepth keep the depth at
  // which the section or animation opened, so that End can recognise its end tag; -1 means no
  // animation is open.
  int Depth = 0, SectionDepth = 0, AnimDepth = -1;
  TAnimation *Anim = nullptr;  // nullptr inside an animation that is ignored
  // The cell for the next glyph that gives no col or row, counted in grid steps.
  std::int64_t ColCursor = 0, RowCursor = 0;
  bool Started = false;

  using TAttrs = std::map<std::string, std::string>;

  static bool Has(const TAttrs &A, const char *Name) { return A.count(Name) != 0; }
  static std::string Str(const TAttrs &A, const char *Name) {
    auto it = A.find(Name);
    return it == A.end() ? std::string() : it->second;
  }
  // Decimal, or hexadecimal after "$"; Default when missing or malformed.
  static int Num(const TAttrs &A, const char *Name, int Default) {
    auto it = A.find(Name);
    if (it == A.end()) return Default;
    try {
      const std::int64_t v = StrToIntDefA(it->second, Default);
      // A value beyond 32 bits, such as 2147483648, gives Default rather than a truncated number.
      if (v < INT32_MIN || v > INT32_MAX) return Default;
      return static_cast<int>(v);
    } catch (const Exception &) {
      return Default;
    }
  }
  // The size named by the attribute Name when given and known, else the
  // width and height attributes with the defaults.
  TGlyphSize SizeOf(const TAttrs &A, const char *Name, const char *W, const char *H, TGlyphSize Def) const {
    // A known name wins over width and height; an unknown one is no error and falls through to
    // them.
    if (Has(A, Name)) {
      auto it = P.FSizes.find(Key(Str(A, Name)));
      if (it != P.FSizes.end()) return it->second;
    }
    return {Num(A, W, Def.Width), Num(A, H, Def.Height)};
  }

  TBitmap32 *CurrentSource() const {
    // The index is -1 after a source naming an unknown bitmap. It starts at 0, which is out of
    // range as long as there are no bitmaps.
    if (P.FCurSourceIdx < 0 || P.FCurSourceIdx >= static_cast<int>(P.FBitmaps.size())) return nullptr;
    return P.FBitmaps[static_cast<std::size_t>(P.FCurSourceIdx)].second.get();
  }

  // An image file (or resource) read whole into a new bitmap; nullptr when
  // it is neither on the path nor a resource, or cannot be read.
  std::unique_ptr<TBitmap32> ReadImage(const std::string &File) const {
    bool fromResource = InResource;
    const std::u16string name = LocateImageFile(Utf8ToUtf16(File), P.FSearchPath, fromResource);
    if (name.empty()) return nullptr;
    auto bitmap = std::make_unique<TBitmap32>();
    try {
      LoadImageToBitmap32(name, *bitmap, fromResource);
    } catch (const Exception &) {
      return nullptr;
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    return bitmap;
  }

  // A repeated id replaces the earlier size, but only with a valid one: "Big" at 32 x 32 followed
  // by "Big" with width 0 stays 32 x 32. A missing side counts as 16.
  void Size(const TAttrs &A) {
    if (!Has(A, "id")) return;
    const TGlyphSize s{Num(A, "width", 16), Num(A, "height", 16)};
    // A named size becomes the size of a glyph set's images: an absurd one is skipped.
    if (s.Width <= 0 || s.Height <= 0 || s.Width > MaxGlyphSetSide || s.Height > MaxGlyphSetSide) return;
    P.FSizes[Key(Str(A, "id"))] = s;
  }

  void Bitmap(const TAttrs &A) {
    if (!Has(A, "id") || !Has(A, "file")) return;
    // All four are set anew before each image is read, so no crop carries over from the bitmap
    // before.
    P.FCropX = Num(A, "cropx", 0);
    P.FCropY = Num(A, "cropy", 0);
    P.FCropW = Num(A, "cropwidth", 0);
    P.FCropH = Num(A, "cropheight", 0);
    std::unique_ptr<TBitmap32> image = ReadImage(Str(A, "file"));
    if (!image) return;
    if (!image->Empty()) {
      // A crop side of 0 reaches to the far edge: 700 pixels with cropx 100 leave 600. The 64-bit
      // type keeps FCropX + w from overflowing in the check below.
      const std::int64_t w = P.FCropW != 0 ? P.FCropW : std::int64_t(image->Width()) - P.FCropX;
      const std::int64_t h = P.FCropH != 0 ? P.FCropH : std::int64_t(image->Height()) - P.FCropY;
      // A crop that leaves the image, or keeps nothing, skips the element.
      if (P.FCropX < 0 || P.FCropY < 0 || w <= 0 || h <= 0 || P.FCropX + w > image->Width() ||
          P.FCropY + h > image->Height())
        return;
      if (w != image->Width() || h != image->Height() || P.FCropX != 0 || P.FCropY != 0) {
        // Rows are copied one by one because the part may be narrower than the image. DrawMode is
        // not part of the pixels and has to be carried over separately.
        auto part = std::make_unique<TBitmap32>(static_cast<int>(w), static_cast<int>(h));
        for (int y = 0; y < h; ++y)
          std::memcpy(part->ScanLine(y), image->ScanLine(P.FCropY + y) + P.FCropX,
                      static_cast<std::size_t>(w) * sizeof(std::uint32_t));
        part->DrawMode = image->DrawMode;
        image = std::move(part);
      }
    }
    P.AddBitmap(Str(A, "id"), std::move(image));
  }

  void Source(const TAttrs &A) {
    // Without a bitmap attribute the previous source stays; in a fresh parser that is index 0, the
    // first bitmap. An unknown id gives -1, and glyphs placed by cell then need a bitmap attribute
    // of their own.
    if (Has(A, "bitmap")) P.FCurSourceIdx = P.FindBitmapIndex(Str(A, "bitmap"));
    const TGlyphSize s = SizeOf(A, "size", "width", "height", {24, 24});
    P.FCurWidth = s.Width;
    P.FCurHeight = s.Height;
  }

  void Grid(const TAttrs &A) {
    // The cell defaults to the current source's size, so a grid without a size has to follow its
    // source.
    const TGlyphSize s = SizeOf(A, "cellsize", "width", "height", {P.FCurWidth, P.FCurHeight});
    P.FCurGridW = s.Width;
    P.FCurGridH = s.Height;
    P.FCurOfsX = Num(A, "xofs", 0);
    P.FCurOfsY = Num(A, "yofs", 0);
    ColCursor = RowCursor = 0;
  }

  void Glyph(const TAttrs &A) {
    if (!Has(A, "id")) return;
    const std::u16string name = Utf8ToUtf16(Str(A, "id"));
    // Registering yields the same id as GlyphIdOf and lets the identifier cache turn the id back
    // into the name.
    const std::uint32_t id = IdentCache().RegisterString(name);
    if (Has(A, "alias")) {
      // An alias keeps each version's top left corner but gives them all one size. Versions of
      // equal size replace each other, so the last one that fits remains: corners (32, 32) and (0,
      // 0) at 16 x 16 leave only (0, 0, 16, 16).
      const TGlyphSize s{Num(A, "width", P.FCurWidth), Num(A, "height", P.FCurHeight)};
      auto it = P.FGlyphs.find(GlyphIdOf(Utf8ToUtf16(Str(A, "alias"))));
      if (it == P.FGlyphs.end()) return;
      const std::vector<TGlyphVersion> versions = it->second.Versions;  // the alias may name itself
      for (const TGlyphVersion &v : versions)
        P.AddGlyphVersion(id, v.Bitmap, v.Flags, v.SrcRect.Left, v.SrcRect.Top, s.Width, s.Height);
      return;
    }
    // The cursor stands in only for an absent attribute; one that is present but malformed counts
    // as 0.
    const std::int64_t col = Has(A, "col") ? Num(A, "col", 0) : ColCursor;
    const std::int64_t row = Has(A, "row") ? Num(A, "row", 0) : RowCursor;
    const std::int64_t ofsX = Num(A, "xofs", P.FCurOfsX), ofsY = Num(A, "yofs", P.FCurOfsY);
    const TGlyphSize s = SizeOf(A, "size", "width", "height", {P.FCurWidth, P.FCurHeight});
    TBitmap32 *bitmap = Has(A, "bitmap") ? P.FindBitmap(Str(A, "bitmap")) : CurrentSource();
    // A col or row of -1 leaves the glyph out without moving the cursor, whereas a rectangle that
    // AddGlyphVersion rejects still uses up its cell.
    if (!bitmap || col == -1 || row == -1) return;
    // 64-bit sums: a column of 2^31 - 1 must not wrap into the bitmap.
    P.AddGlyphVersion(id, bitmap, 0, P.FCurGridW * col + ofsX, P.FCurGridH * row + ofsY, s.Width, s.Height);
    ColCursor = col + 1;
    RowCursor = row;
    // The next cell starting beyond the right edge wraps to the next row.
    if (P.FCurGridW * ColCursor + ofsX > bitmap->Width()) {
      ColCursor = 0;
      RowCursor = row + 1;
    }
  }

  void GlyphEx(const TAttrs &A) {
    if (!Has(A, "id") || !Has(A, "file")) return;
    std::unique_ptr<TBitmap32> image = ReadImage(Str(A, "file"));
    if (!image || image->Empty()) return;
    const std::int64_t x = Num(A, "xofs", 0), y = Num(A, "yofs", 0);
    // Without a size the glyph takes all that lies right of and below the offset: 128 x 64 at
    // (100, 60) leaves 28 x 4. This has to be worked out before the image is moved into AddBitmap.
    const TGlyphSize rest{static_cast<int>(std::max<std::int64_t>(0, image->Width() - x)),
                          static_cast<int>(std::max<std::int64_t>(0, image->Height() - y))};
    const TGlyphSize s = SizeOf(A, "size", "width", "height", rest);
    const std::string id = Str(A, "id");
    const std::uint32_t glyphId = IdentCache().RegisterString(Utf8ToUtf16(id));
    const std::string bitmapId = "*" + id + "*";
    P.AddBitmap(bitmapId, std::move(image));
    // The bitmap is looked up by id because image has been moved from, and because AddBitmap may
    // have put the pixels into an older object of that id.
    P.AddGlyphVersion(glyphId, P.FindBitmap(bitmapId), 0, x, y, s.Width, s.Height);
  }

  void Animation(const TAttrs &A) {
    // Cleared first, so that the frames of an animation without an id, or with a repeated one, are
    // dropped by Frame instead of joining an earlier animation.
    Anim = nullptr;
    if (!Has(A, "id")) return;
    const std::string key = Key(Str(A, "id"));
    if (P.FAnims.count(key)) return;  // a repeated id is ignored with its frames
    auto anim = std::make_unique<TAnimation>();
    anim->FrameSize = SizeOf(A, "size", "width", "height", {16, 16});
    Anim = anim.get();
    P.FAnims[key] = std::move(anim);
  }

  void Frame(const TAttrs &A) {
    if (!Anim || !Has(A, "glyph")) return;
    // Only the id is stored, so the glyph may be defined later in the document.
    Anim->AddFrame(GlyphIdOf(Utf8ToUtf16(Str(A, "glyph"))), Num(A, "time", 0));
  }

  // Whether the start tag just reported ends in "/>".
  bool IsEmptyElementTag() const {
    // Expat reports an empty tag and a plain start tag alike, hence the look at the raw text. A
    // grid tag without attributes, written as an empty tag, is 7 bytes long, so the byte at offset
    // 5 is the slash.
    const XML_Index at = XML_GetCurrentByteIndex(Parser);
    const int count = XML_GetCurrentByteCount(Parser);
    if (at < 0 || count < 2 || static_cast<std::size_t>(at) + count > Buffer.size()) return false;
    return Buffer[static_cast<std::size_t>(at) + count - 2] == '/';
  }

  // A section name opens a section at any depth. While one is open, other section names are
  // ordinary tags until End closes it.
  void Start(const char *Name, const char **Attrs) {
    ++Depth;
    Started = true;
    const std::string_view name(Name);
    if (Section == secNone) {
      TSection s = name == "sizes"        ? secSizes
                   : name == "animations" ? secAnimations
                   : name == "bitmaps"    ? secBitmaps
                   : name == "glyphs"     ? secGlyphs
                                          : secNone;
      if (s != secNone && !IsEmptyElementTag()) {
        Section = s;
        SectionDepth = Depth;
        if (s == secGlyphs) ColCursor = RowCursor = 0;
      }
      return;
    }
    TAttrs attrs;
    for (int i = 0; Attrs[i] && Attrs[i + 1]; i += 2) attrs[Attrs[i]] = Attrs[i + 1];
    const bool empty = IsEmptyElementTag();
    // AnimDepth is set even when Animation ignores the element, so that its frames are matched to
    // it and dropped. An animation nested in another one is passed over.
    if (Section == secAnimations && name == "animation" && !empty && AnimDepth < 0) {
      AnimDepth = Depth;
      Animation(attrs);
      return;
    }
    // Elements other than an animation count only when written as an empty tag; with a separate
    // end tag they define nothing.
    if (!empty) return;
    switch (Section) {
      case secSizes:
        if (name == "size") Size(attrs);
        break;
      case secAnimations:
        // Only a direct child is a frame: for an animation at depth 3, Depth has to be 4.
        if (name == "frame" && AnimDepth == Depth - 1) Frame(attrs);
        break;
      case secBitmaps:
        if (name == "bitmap") Bitmap(attrs);
        break;
      case secGlyphs:
        if (name == "source") Source(attrs);
        else if (name == "grid") Grid(attrs);
        else if (name == "glyph") Glyph(attrs);
        else if (name == "glyphex") GlyphEx(attrs);
        break;
      case secNone:
        break;
    }
  }

  void End() {
    // The comparisons come before the decrement, because Start stores the depth after its
    // increment. Expat calls End for empty tags too, which keeps the count balanced.
    if (Depth == AnimDepth) {
      AnimDepth = -1;
      Anim = nullptr;
    }
    if (Section != secNone && Depth == SectionDepth) Section = secNone;
    --Depth;
  }
};

TXMLGlyphParser::TXMLGlyphParser() = default;
TXMLGlyphParser::~TXMLGlyphParser() = default;

void TXMLGlyphParser::SetSearchPath(const std::u16string &Path) {
  // Only absolute folders: a relative entry would let a file planted in the
  // current folder replace the program's images.
  std::u16string rest = Path, folder, kept;
  // Entries are judged one by one: "/a;img;/b" is kept as "/a;/b".
  while (!rest.empty()) {
    FetchTokenW(rest, u";", folder);
    if (folder.empty() || folder[0] != u'/') continue;
    if (!kept.empty()) kept += u';';
    kept += folder;
  }
  FSearchPath = kept;
}

bool TXMLGlyphParser::Load(const std::u16string &Name, bool InResource, const std::u16string &) {
  std::string bytes;
  std::error_code ec;
  if (!InResource && std::filesystem::is_regular_file(Utf16ToUtf8(Name), ec)) {
    // The file, or nothing: one that is too large is not read at all.
    if (!ReadWholeFile(Name, MaxGlyphDocumentSize, bytes)) return false;
  } else {
    // Reached also when Name is no regular file. InResource is passed on unchanged, so the images
    // of such a document are still located as for a file.
    const std::string *res = FindProgramResource(ImageResName(Name));
    if (!res) return false;
    bytes = *res;
  }
  return LoadFromBuffer(bytes, InResource);
}

bool TXMLGlyphParser::LoadFromBuffer(std::string_view Document, bool InResource) {
  // The limit also keeps the size within the int that XML_Parse takes.
  if (Document.size() > MaxGlyphDocumentSize) return false;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) return false;
  TGlyphDocumentScan scan{*this, InResource, Document};
  scan.Parser = parser;
  XML_SetUserData(parser, &scan);
  XML_SetElementHandler(
      parser,
      [](void *Data, const XML_Char *Name, const XML_Char **Attrs) {
        static_cast<TGlyphDocumentScan *>(Data)->Start(Name, Attrs);
      },
      [](void *Data, const XML_Char *) { static_cast<TGlyphDocumentScan *>(Data)->End(); });
  // No document type declarations: no entities, internal or external.
  XML_SetStartDoctypeDeclHandler(parser, [](void *Data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
    // XML_FALSE stops the parser for good, so XML_Parse fails with XML_ERROR_ABORTED, by which the
    // refusal is recognised below.
    XML_StopParser(static_cast<TGlyphDocumentScan *>(Data)->Parser, XML_FALSE);
  });
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  const bool ok = XML_Parse(parser, Document.data(), static_cast<int>(Document.size()), XML_TRUE) == XML_STATUS_OK;
  // What was scanned before an error stays defined; only a document the
  // parser could not start on, or one with a document type, counts as failed.
  const bool refused = XML_GetErrorCode(parser) == XML_ERROR_ABORTED;
  XML_ParserFree(parser);
  return !refused && (ok || scan.Started);
}

int TXMLGlyphParser::FindBitmapIndex(const std::string &Id) const {
  // The stored ids keep their case, so both sides go through Key. AddBitmap adds no second entry
  // for a key, hence at most one matches.
  const std::string key = Key(Id);
  for (std::size_t i = 0; i < FBitmaps.size(); ++i)
    if (Key(FBitmaps[i].first) == key) return static_cast<int>(i);
  return -1;
}

TBitmap32 *TXMLGlyphParser::FindBitmap(const std::string &Id) const {
  const int i = FindBitmapIndex(Id);
  return i < 0 ? nullptr : FBitmaps[static_cast<std::size_t>(i)].second.get();
}

void TXMLGlyphParser::AddBitmap(const std::string &Id, std::unique_ptr<TBitmap32> Bitmap) {
  // Glyph versions point at the TBitmap32 object, so a repeated id is moved into the existing
  // object instead of replacing it. Growing FBitmaps moves only the owning pointers.
  const int i = FindBitmapIndex(Id);
  if (i >= 0) {
    // Glyphs already defined on the bitmap show the new image.
    *FBitmaps[static_cast<std::size_t>(i)].second = std::move(*Bitmap);
    return;
  }
  FBitmaps.emplace_back(Id, std::move(Bitmap));
}

void TXMLGlyphParser::AddGlyphVersion(std::uint32_t Id, TBitmap32 *Bitmap, std::uint32_t Flags, std::int64_t Left,
                                      std::int64_t Top, std::int64_t Width, std::int64_t Height) {
  // All checks come before the glyph is created, so a rejected rectangle leaves no glyph without
  // versions. Right and bottom are exclusive: left 96 with width 32 just fits a width of 128.
  if (!Bitmap || Left < 0 || Top < 0 || Width <= 0 || Height <= 0 || Width > kMaxSide || Height > kMaxSide ||
      Left + Width > Bitmap->Width() || Top + Height > Bitmap->Height())
    return;
  auto [it, added] = FGlyphs.try_emplace(Id);
  // An id is listed once, with its first version, so indexes do not shift when versions are added.
  if (added) FGlyphOrder.push_back(Id);
  const TRect r{static_cast<int>(Left), static_cast<int>(Top), static_cast<int>(Left + Width),
                static_cast<int>(Top + Height)};
  std::vector<TGlyphVersion> &versions = it->second.Versions;
  auto same = std::find_if(versions.begin(), versions.end(), [&](const TGlyphVersion &v) {
    return v.SrcRect.Width() == Width && v.SrcRect.Height() == Height;
  });
  // A version of equal size is overwritten in place and keeps its rank, which matters because
  // FindGlyphOfSize falls back to the first one.
  if (same == versions.end()) same = versions.insert(versions.end(), TGlyphVersion{});
  *same = TGlyphVersion{Bitmap, r, Flags};
}

PGlyphDef TXMLGlyphParser::FindGlyphDef(std::uint32_t Id) const {
  // The pointer leads into the map and survives the adding of other glyphs, since unordered_map
  // does not move its elements.
  auto it = FGlyphs.find(Id);
  return it == FGlyphs.end() ? nullptr : &it->second;
}

// Index has to lie between 0 and GetGlyphDefCount() - 1; GetGlyphId does not check it.
PGlyphDef TXMLGlyphParser::GetGlyphDef(int Index) const { return FindGlyphDef(GetGlyphId(Index)); }

TGlyphSize TXMLGlyphParser::GetNamedSize(const std::string &Name, TGlyphSize DefSize) const {
  auto it = FSizes.find(Key(Name));
  return it == FSizes.end() ? DefSize : it->second;
}

const TAnimation *TXMLGlyphParser::FindAnimation(const std::string &Id) const {
  auto it = FAnims.find(Key(Id));
  return it == FAnims.end() ? nullptr : it->second.get();
}

const TGlyphVersion *FindGlyphOfSize(PGlyphDef Def, int Width, int Height) {
  if (!Def || Def->Versions.empty()) return nullptr;
  // The result points into Versions, so adding a version to this glyph can invalidate it.
  for (const TGlyphVersion &v : Def->Versions)
    if (v.SrcRect.Width() == Width && v.SrcRect.Height() == Height) return &v;
  return &Def->Versions.front();
}

const TGlyphVersion *FindGlyphOfSize(std::uint32_t Id, int Width, int Height, const TXMLGlyphParser &Parser) {
  return FindGlyphOfSize(Parser.FindGlyphDef(Id), Width, Height);
}
