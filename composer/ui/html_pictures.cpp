/*
 * Turns the pictures of an HTML editor into bytes and back, and gives them cid: addresses when the
 * document is saved. The picture list keeps the original bytes of each known picture beside its
 * name and code. Location handles one picture item at a time: it leaves a reference to an
 * attachment alone, takes the original bytes of a known picture shown at its own size, and encodes
 * anything else as JPEG from the displayed image. Equal bytes share one identifier within a save
 * object, so one object has to serve the whole document.
 */
#include "composer/ui/html_pictures.h"

#include <QBuffer>
#include <QImageWriter>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>

#include "composer/edit_content.h"
#include "foundation/content_types.h"
#include "foundation/report_except.h"
#include "render/images/image_decoder.h"
#include "render/images/jpeg_glue.h"

namespace {

// Pictures above this many pixels a side are not shown in the editor.
constexpr int kMaxPictureSide = 16384;
// 67,108,864 pixels, or 256 MiB at four bytes each. The limit on the sides alone would let 16384 x
// 16384 through, four times as much.
constexpr std::int64_t kMaxPicturePixels = 64LL * 1024 * 1024;

// The encoding hash of "BASE64".
constexpr std::int32_t kBase64Hash = 0x6E7F0E65;

std::string Hex8(std::uint32_t V) {
  char b[9];
  std::snprintf(b, sizeof b, "%8.8x", V);
  return b;
}

}  // namespace

QImage DecodePictureBytes(const std::string &Bytes) {
  if (Bytes.empty()) return {};
  try {
    TImageDecoder d(0, true);
    TImageSize size;
    TImageAbstract *img = nullptr;
    if (!d.LoadFromStream(new TMemoryStream(Bytes), true, nullptr, &size, &img) || !img) return {};
    const int w = img->Width(), h = img->Height();
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide ||
        static_cast<std::int64_t>(w) * h > kMaxPicturePixels)
      return {};
    TBitmap32 b(w, h);
    img->PaintOnBitmap32(b, 0, 0);
    QImage q(w, h, QImage::Format_ARGB32);
    // Copied row by row because the two bitmaps may space their lines differently; both hold four
    // bytes a pixel, and the channels must be in the same order.
    for (int y = 0; y < h; ++y) std::memcpy(q.scanLine(y), b.ScanLine(y), static_cast<std::size_t>(w) * 4);
    // An opaque picture keeps no alpha of the painting.
    if (img->IsOpaque()) q = q.convertToFormat(QImage::Format_RGB32);
    return q;
  } catch (const std::exception &) {
    return {};
  }
}

std::string EncodePictureAsJpeg(const QImage &Image, int W, int H) {
  QImage img = Image;
  if (W > 0 && H > 0 && (W != img.width() || H != img.height()))
    img = img.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // A 24-bit bitmap over white where the picture is transparent.
  QImage rgb(img.size(), QImage::Format_RGB888);
  rgb.fill(Qt::white);
  {
    QImage over = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rgb.height(); ++y)
      for (int x = 0; x < rgb.width(); ++x) {
        const QRgb p = over.pixel(x, y);
        const int a = qAlpha(p);
        // Premultiplied channels are already scaled by the alpha, so adding 255 - a completes the
        // blend over white. Half-transparent red with a = 128 is stored as (128, 0, 0) and becomes
        // (255, 127, 127). No channel exceeds a, so no sum exceeds 255.
        rgb.setPixel(x, y, qRgb(qRed(p) + (255 - a), qGreen(p) + (255 - a), qBlue(p) + (255 - a)));
      }
  }
  QByteArray bmp;
  QBuffer buf(&bmp);
  buf.open(QIODevice::WriteOnly);
  if (rgb.isNull() || !QImageWriter(&buf, "BMP").write(rgb)) throw EJpeg(u"The picture cannot be converted");
  TMemoryStream src(std::string(bmp.constData(), static_cast<std::size_t>(bmp.size())));
  TMemoryStream dst;
  EncodeBmpToJpeg(src, dst);
  return dst.DataString();
}

std::uint64_t NowAsFileTime() {
  using namespace std::chrono;
  const auto unix100ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  // The first term counts 100 ns steps since 1970; the constant moves the start back to 1601.
  return static_cast<std::uint64_t>(unix100ns) + 116444736000000000ULL;
}

std::u16string NewHtmlContentId(std::uint64_t FileTime) {
  static std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> r(0, 0x7FFFFFFE);
  // The low half goes first. The random parts keep identifiers apart that are made with the same
  // time.
  const std::string s = Hex8(static_cast<std::uint32_t>(FileTime)) + "." + Hex8(static_cast<std::uint32_t>(FileTime >> 32)) +
                        "." + Hex8(r(gen)) + "." + Hex8(r(gen)) + "_csseditor";
  return std::u16string(s.begin(), s.end());
}

std::u16string FileNamePart(const std::u16string &Path) {
  const std::size_t p = Path.find_last_of(u"/\\");
  return p == std::u16string::npos ? Path : Path.substr(p + 1);
}

bool ExtensionIn(const std::u16string &File, const char *List) {
  const std::u16string name = FileNamePart(File);
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  QString ext = QString::fromStdU16String(name.substr(dot)).toUpper() + QLatin1Char('.');
  // The dots on both sides force a whole match: a.jp gives ".JP.", which is not found in ".JPG.".
  // Dots in directory names do not count, as only the last path part is searched.
  return QString::fromLatin1(List).contains(ext);
}

int THtmlPictureList::IndexOfCode(const std::u16string &Code) const {
  for (std::size_t i = 0; i < ImgLoadFromPellamCode.size(); ++i)
    if (ImgLoadFromPellamCode[i] == Code) return static_cast<int>(i);
  return -1;
}

int THtmlPictureList::IndexOfBytes(const std::string &Bytes) const {
  for (std::size_t i = 0; i < ImgLoadFromPellamStream.size(); ++i)
    if (ImgLoadFromPellamStream[i]->DataString().size() == Bytes.size() && ImgLoadFromPellamStream[i]->DataString() == Bytes)
      return static_cast<int>(i);
  return -1;
}

std::u16string THtmlPictureList::Register(std::unique_ptr<TMemoryStream> Stream, const std::u16string &Proposed) {
  // Equal bytes return the existing code; Proposed is then ignored and the stream passed in is
  // freed.
  const int known = IndexOfBytes(Stream->DataString());
  if (known >= 0) return ImgLoadFromPellamCode[static_cast<std::size_t>(known)];
  std::u16string code = Proposed;
  if (code.empty()) {
    // The index is the list's size before the append, so the first entry of an empty list becomes
    // 1:0.jpg.
    const std::string n = "1:" + std::to_string(ImgLoadFromPellamStream.size()) + ".jpg";
    code.assign(n.begin(), n.end());
  }
  ImgLoadFromPellamStream.push_back(std::move(Stream));
  ImgLoadFromPellamCode.push_back(code);
  ImgLoadFromPellamName.push_back(code);
  return code;
}

void THtmlPictureList::Add(const std::u16string &Name, const std::u16string &Code, std::string Bytes) {
  ImgLoadFromPellamName.push_back(Name);
  ImgLoadFromPellamCode.push_back(Code);
  ImgLoadFromPellamStream.push_back(std::make_unique<TMemoryStream>(std::move(Bytes)));
}

void THtmlPictureList::Clear() {
  ImgLoadFromPellamName.clear();
  ImgLoadFromPellamCode.clear();
  ImgLoadFromPellamStream.clear();
}

THtmlPictureSave::THtmlPictureSave(const THtmlPictureList &Known, TEditContent *Content, bool Internal)
    : fKnown(Known), CurEnumData(Content), InternalImgSave(Internal) {}

QString THtmlPictureSave::Location(const QString &Name, const QImage &Graphic, bool Scaled, int W, int H) {
  // A scaled picture loses its name, which skips both lookups below: neither the attachment nor
  // the original bytes have the displayed size.
  std::u16string name = Scaled ? std::u16string() : Name.toStdU16String();
  if (!name.empty()) {
    // A picture that already is an attachment of the message keeps its reference.
    for (std::u16string cid : AttachedCids) {
      if (cid.size() >= 2 && cid.front() == u'<' && cid.back() == u'>') cid = cid.substr(1, cid.size() - 2);
      if (!cid.empty() && u"cid:" + cid == name) return Name;
    }
  }
  // The bytes: those a known picture came with; anything else, a file name
  // included, is re-encoded from what the document shows, so that no HTML
  // can make a local file part of the message.
  std::string bytes;
  std::u16string fileName;
  const int known = name.empty() ? -1 : fKnown.IndexOfCode(name);
  try {
    if (known >= 0) {
      bytes = fKnown.ImgLoadFromPellamStream[static_cast<std::size_t>(known)]->DataString();
      fileName = fKnown.ImgLoadFromPellamName[static_cast<std::size_t>(known)];
    } else {
      bytes = EncodePictureAsJpeg(Graphic, W, H);
      int n = 1;
      // Takes the first number not used in this save; with 1 to 499 taken the loop ends at 500 and
      // that name is used.
      for (; n < 500; ++n) {
        const std::string c = "int_" + std::to_string(n) + ".jpg";
        if (std::find(SavedTmpNames.begin(), SavedTmpNames.end(), std::u16string(c.begin(), c.end())) ==
            SavedTmpNames.end())
          break;
      }
      const std::string c = "int_" + std::to_string(n) + ".jpg";
      fileName.assign(c.begin(), c.end());
    }
  } catch (const std::exception &e) {
    WriteExLog(u"HTEdit", u"1", &e);
    // Nothing has been recorded yet, so the item keeps the location it had.
    return Name;
  }
  // savedcid, SavedTmpImgs and SavedTmpNames run in step: the index of equal bytes is also that of
  // their identifier.
  for (std::size_t i = 0; i < SavedTmpImgs.size(); ++i)
    if (SavedTmpImgs[i].size() == bytes.size() && SavedTmpImgs[i] == bytes)
      return QStringLiteral("cid:") + QString::fromStdU16String(savedcid[i]);
  std::u16string stored = fileName;
  for (char16_t &c : stored)
    if (c == u'/') c = u'\\';
  const std::u16string cid = NewHtmlContentId(Clock());
  if (InternalImgSave) {
    InternImgName.push_back(fileName);
    InternImgCode.push_back(u"cid:" + cid);
    InternImgStream.push_back(std::make_unique<TMemoryStream>(bytes));
  } else if (CurEnumData) {
    try {
      TMemoryStream s(bytes);
      auto part = TEditContentPart::CreateFromStream(&s, false);
      part->SetWStr(ecpFileName, FileNamePart(fileName));
      part->SetWStr(ecpContentType, GetFileContentType(fileName));
      // The header form has angle brackets; the address in the HTML leaves them out.
      part->SetWStr(ecpContentID, u"<" + cid + u">");
      part->SetInt(ecpEncoding, kBase64Hash);
      CurEnumData->AddOns.push_back(std::move(part));
    } catch (const std::exception &e) {
      WriteExLog(u"HTEdit", u"1", &e);
    }
  }
  // Moved last, since the part or the hand-over stream above is built from bytes.
  SavedTmpImgs.push_back(std::move(bytes));
  SavedTmpNames.push_back(stored);
  savedcid.push_back(cid);
  return QStringLiteral("cid:") + QString::fromStdU16String(cid);
}
