#pragma once
// The pictures of the HTML editors: the known pictures of a document (the
// bytes each came with, its name and the code the document refers to it
// by), the decoding of picture bytes through the program's image decoder,
// and the rule one save follows to turn each picture into a related message
// part (or a hand-over entry) referenced by a "cid:" address.

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"

class TEditContent;

// Decodes picture bytes with the image decoder into an image of their own
// size; a null image when they hold no picture (or one too large to show).
QImage DecodePictureBytes(const std::string &Bytes);
// The image as JPEG data (quality 100) at W x H (its own size when 0);
// raises when it cannot be encoded.
std::string EncodePictureAsJpeg(const QImage &Image, int W = 0, int H = 0);
// A new content identifier: "%8.8x.%8.8x.%8.8x.%8.8x_csseditor" from the
// low and high halves of the file time and two random numbers.
std::u16string NewHtmlContentId(std::uint64_t FileTime);
// The current time as a file time (100 ns since 1601).
std::uint64_t NowAsFileTime();
// Whether the upper-cased extension of File followed by "." occurs in List
// (".GIF.BMP."); false without an extension.
bool ExtensionIn(const std::u16string &File, const char *List);
// The last part of a path (after "/" or "\").
std::u16string FileNamePart(const std::u16string &Path);

// The known pictures: entry i of each list describes one picture.
struct THtmlPictureList {
  std::vector<std::u16string> ImgLoadFromPellamName;
  std::vector<std::u16string> ImgLoadFromPellamCode;
  std::vector<std::unique_ptr<TMemoryStream>> ImgLoadFromPellamStream;

  int Count() const { return static_cast<int>(ImgLoadFromPellamCode.size()); }
  int IndexOfCode(const std::u16string &Code) const;
  // The entry whose bytes equal Bytes; -1 when none.
  int IndexOfBytes(const std::string &Bytes) const;
  // The code of the picture: a known one with equal bytes, else the stream
  // is appended under the proposed name ("1:" index ".jpg" when empty).
  std::u16string Register(std::unique_ptr<TMemoryStream> Stream, const std::u16string &Proposed);
  // Appends an entry as it stands (name, code, bytes).
  void Add(const std::u16string &Name, const std::u16string &Code, std::string Bytes);
  void Clear();
};

// The working lists of one save and its picture rule. Pictures equal in
// bytes share one content identifier and one part.
class THtmlPictureSave {
public:
  // Parts go to Content's related parts, or with Internal to the hand-over lists.
  THtmlPictureSave(const THtmlPictureList &Known, TEditContent *Content, bool Internal);

  // The location to write for a picture item named Name (empty: none), shown
  // at W x H; Graphic is what the document shows; Scaled: the displayed size
  // differs from the graphic's own.
  QString Location(const QString &Name, const QImage &Graphic, bool Scaled, int W, int H);

  // The content identifiers of the window's attached files ("<" and ">" optional).
  std::vector<std::u16string> AttachedCids;
  // The clock of the identifiers (file time).
  std::function<std::uint64_t()> Clock = NowAsFileTime;

  std::vector<std::u16string> savedcid;
  std::vector<std::string> SavedTmpImgs;
  std::vector<std::u16string> SavedTmpNames;
  // The hand-over lists.
  std::vector<std::u16string> InternImgName, InternImgCode;
  std::vector<std::unique_ptr<TMemoryStream>> InternImgStream;

private:
  const THtmlPictureList &fKnown;
  TEditContent *CurEnumData;
  bool InternalImgSave;
};
