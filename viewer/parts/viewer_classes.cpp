/*
 * Decides which viewer class shows a message part by walking one ordered table and taking the
 * first row that accepts it. Rows go by type and subtype hashes, the file name's extension and the
 * settings; for parts of type IMAGE, rows with a signature test also read the leading bytes, which
 * can overrule the declared type. FindTabViewerClass uses the declared data alone, while
 * ChooseViewerClass looks into the contents too and can switch the own HTML viewer off for the
 * length of its call.
 */
#include "viewer/parts/viewer_classes.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/text_utils.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "msgformat/header_names.h"
#include "msgformat/part_items.h"
#include "platform/utf.h"
#include "viewer/parts/win_html_viewer.h"

namespace {

constexpr std::uint32_t H(std::string_view Name) { return HeaderNameHash(Name); }

// Set while a choice treats the program's own HTML viewer as off (an RSS item).
bool gOwnHtmlViewerOff = false;

std::uint32_t TypeOf(TAttach &A) { return A.GetDword(attach_id::TypeHash); }
std::uint32_t SubTypeOf(TAttach &A) { return A.GetDword(attach_id::SubTypeHash); }
// Compares hashes with hashes, so both names must be given in the form HeaderNameHash is used with
// elsewhere in this table.
bool Is(TAttach &A, std::string_view Type, std::string_view Sub) {
  return TypeOf(A) == H(Type) && SubTypeOf(A) == H(Sub);
}
bool NoContentType(TAttach &A) { return A.GetAStr(part_item::MainType).empty(); }
bool IsImage(TAttach &A) { return TypeOf(A) == H("IMAGE"); }

// The file name's extension with its dot, upper-cased; empty when it has none.
std::string ExtensionOf(TAttach &A) {
  const std::string Name = Utf16ToUtf8(A.GetFileNameW());
  const std::size_t Dot = Name.rfind('.');
  const std::size_t Sep = Name.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "a.b/readme" has its dot at 1 and its
  // separator at 3, so there is no extension. "Photo.jpg" gives ".JPG".
  if (Dot == std::string::npos || (Sep != std::string::npos && Dot < Sep)) return {};
  return UpperCaseAsciiA(std::string_view(Name).substr(Dot));
}
// The comparison is exact, so the listed extensions need their dot and upper case.
bool HasExtension(TAttach &A, std::initializer_list<std::string_view> Exts) {
  const std::string E = ExtensionOf(A);
  for (std::string_view X : Exts)
    if (E == X) return true;
  return false;
}

bool IsPgpText(TAttach &A) { return Is(A, "APPLICATION", "PGP") && A.GetAStr(part_item::Format) == "TEXT"; }
bool IsPlainOrAscii(TAttach &A) { return Is(A, "TEXT", "PLAIN") || Is(A, "TEXT", "ASCII"); }
bool IsHtmlByType(TAttach &A) { return Is(A, "TEXT", "HTML") || Is(A, "TEXT", "X-HTML"); }
bool IsHtmlByExtension(TAttach &A) { return HasExtension(A, {".HTML", ".HTM", ".SHTML"}); }

// Both must agree: the setting asks for the own viewer, and no choice in progress has switched it
// off.
bool UsesOwnHtmlViewer() { return !gOwnHtmlViewerOff && ViewSections().Viewer.UsePellamHtmlViewer; }

// ---- the class-level tests, in the table's order

bool CanViewWMEPlainText(TAttach &A) {
  // PGP text is taken whatever the preview setting; plain text only when that setting is 0.
  if (IsPgpText(A)) return true;
  return WorkplaceSettings().MessagePreviewType == 0 && (NoContentType(A) || IsPlainOrAscii(A));
}
// The browser-hosted classes take parts only in a build that has the browser view.
bool CanViewWinHTML(TAttach &A) {
  // This row comes before the own HTML viewer's, so it has to refuse while that one is in use or
  // it would take its parts.
  return WebBrowserAvailable() && !UsesOwnHtmlViewer() && (IsHtmlByType(A) || IsHtmlByExtension(A));
}
// Keeps the row in the table for lookup by kind, while no walk ever picks it.
bool CanViewNothing(TAttach &) { return false; }
bool CanViewHTMLHeader(TAttach &A) {
  return Is(A, "MESSAGE", "DELIVERY-STATUS") || Is(A, "MESSAGE", "DISPOSITION-NOTIFICATION") ||
         Is(A, "TEXT", "RFC822-HEADERS");
}
bool CanViewHTMLPlain(TAttach &A) {
  // Only an exact size can rule a part out; one whose size is not exact passes on to the type
  // tests.
  if (A.SizeIsExact() && A.Size() >= kMaxHtmlPlainSize) return false;
  return NoContentType(A) || IsPlainOrAscii(A) || IsPgpText(A);
}
bool CanViewHTML(TAttach &A) { return MsgHTMLViewerCanView(A); }
bool CanViewIn(TAttach &A) { return Is(A, "MESSAGE", "RFC822"); }
bool CanViewBmp(TAttach &A) { return HasExtension(A, {".BMP"}) || Is(A, "IMAGE", "BITMAP"); }
bool CanViewIcon(TAttach &A) { return HasExtension(A, {".ICO"}) || Is(A, "IMAGE", "ICON"); }
bool CanViewPng(TAttach &A) { return HasExtension(A, {".PNG"}) || Is(A, "IMAGE", "PNG"); }
bool CanViewJpeg(TAttach &A) {
  return HasExtension(A, {".JPG", ".JPEG", ".JPE"}) || Is(A, "IMAGE", "JPEG") || Is(A, "IMAGE", "PJPEG");
}
bool CanViewGIF(TAttach &A) { return HasExtension(A, {".GIF"}) || Is(A, "IMAGE", "GIF"); }
bool CanViewWMF(TAttach &A) {
  return HasExtension(A, {".WMF", ".EMF"}) || Is(A, "IMAGE", "WMF") || Is(A, "IMAGE", "EMF");
}
// Takes whatever IMAGE part the picture rows above have refused, such as one whose bytes match no
// signature.
bool CanViewInvalidImage(TAttach &A) { return IsImage(A); }
bool CanViewEnrichedPlain(TAttach &A) { return Is(A, "TEXT", "ENRICHED"); }
bool CanViewRTF(TAttach &A) {
  return Is(A, "TEXT", "RTF") || Is(A, "TEXT", "RICHTEXT") || Is(A, "TEXT", "MS-RICHTEXT") ||
         Is(A, "TEXT", "MS-RTF") || HasExtension(A, {".RTF"});
}
bool CanViewRssEntireText(TAttach &A) { return WebBrowserAvailable() && Is(A, "APPLICATION", "X-RSS-ITEM-LINK"); }
// The last row: it catches text subtypes that no earlier row took, and parts without a type.
bool CanViewDefaultText(TAttach &A) { return NoContentType(A) || TypeOf(A) == H("TEXT"); }

// ---- the signatures of the picture classes

TIsHdrValidResult Signature(TStream &Data, std::string_view Sig) {
  std::string Head(Sig.size(), '\0');
  Data.SetPosition(0);
  const std::int64_t Got = Data.Read(Head.data(), static_cast<std::int64_t>(Head.size()));
  Data.SetPosition(0);
  return Got == static_cast<std::int64_t>(Sig.size()) && Head == Sig ? hvrYes : hvrNo;
}
TIsHdrValidResult BmpHeader(TStream &D) { return Signature(D, "BM"); }
// The length is given because the bytes begin with a zero; without it the view would be empty.
TIsHdrValidResult IconHeader(TStream &D) { return Signature(D, std::string_view("\0\0\1\0", 4)); }
TIsHdrValidResult PngHeader(TStream &D) { return Signature(D, "\x89PNG\r\n\x1A\n"); }
TIsHdrValidResult JpegHeader(TStream &D) { return Signature(D, "\xFF\xD8\xFF"); }
TIsHdrValidResult GIFHeader(TStream &D) { return Signature(D, "GIF"); }
// No opinion from the bytes, so CanViewContents keeps the answer based on type and extension.
TIsHdrValidResult NoHeader(TStream &) { return hvrUnknown; }

using K = TPartViewerKind;
// Row order carries two meanings. It is the priority of the walks, and PartViewerClass uses the
// kind's number as the index, so each row must stand at the position of its kind in
// TPartViewerKind.
const std::array<TMsgPartViewerClass, kPartViewerClassCount> kClasses{{
    {K::WMEPlainText, "TWMEPlainTextViewer", CanViewWMEPlainText, nullptr, true, true},
    {K::WinHTML, "TMsgWinHTMLViewer", CanViewWinHTML, nullptr, false, false},
    {K::Uni, "TMsgUniViewer", CanViewNothing, nullptr, false, false},
    {K::HTMLHeader, "TMsgHTMLHeaderViewer", CanViewHTMLHeader, nullptr, true, false},
    {K::HTMLPlain, "TMsgHTMLPlainViewer", CanViewHTMLPlain, nullptr, true, false},
    {K::HTML, "TMsgHTMLViewer", CanViewHTML, nullptr, false, false},
    {K::In, "TMsgInViewer", CanViewIn, nullptr, false, false},
    {K::Bmp, "TMsgBmpViewer", CanViewBmp, BmpHeader, false, false},
    {K::Icon, "TMsgIconViewer", CanViewIcon, IconHeader, false, false},
    {K::Png, "TMsgPngViewer", CanViewPng, PngHeader, false, false},
    {K::Jpeg, "TMsgJpegViewer", CanViewJpeg, JpegHeader, false, false},
    {K::GIF, "TMsgGIFViewer", CanViewGIF, GIFHeader, false, false},
    {K::WMF, "TMsgWMFViewer", CanViewWMF, NoHeader, false, false},
    // Only the class-level walk of the tabs skips it; the invalid-image
    // viewer has no signature, so the choice takes it on the type alone.
    {K::InvalidImage, "TMsgInvalidImageViewer", CanViewInvalidImage, nullptr, false, false},
    {K::EnrichedPlain, "TMsgEnrichedPlainViewer", CanViewEnrichedPlain, nullptr, false, false},
    {K::RTF, "TMsgRTFViewer", CanViewRTF, nullptr, false, false},
    {K::RssEntireText, "TMsgRssEntireTextViewer", CanViewRssEntireText, nullptr, false, false},
    {K::DefaultText, "TDefaultTextViewer", CanViewDefaultText, nullptr, true, false},
}};

// Turns the own HTML viewer off for one choice.
class TOwnHtmlViewerOff {
public:
  // A nested scope with Off false leaves the viewer off if an outer one switched it off. The
  // destructor restores the earlier value on every way out, exceptions included.
  explicit TOwnHtmlViewerOff(bool Off) : fSaved(gOwnHtmlViewerOff) { gOwnHtmlViewerOff = Off || fSaved; }
  ~TOwnHtmlViewerOff() { gOwnHtmlViewerOff = fSaved; }

private:
  bool fSaved;
};

}  // namespace

// For IMAGE parts a clear signature result replaces the declared type. A part marked IMAGE/JPEG
// whose data starts with the PNG signature is refused by the Bmp and Icon rows and accepted by the
// Png row, before Jpeg is tried. Other parts, and rows without a signature test, go by CanView
// alone.
bool TMsgPartViewerClass::CanViewContents(TAttach &A, std::unique_ptr<TMemoryStream> &Contents) const {
  const bool R = CanView(A);
  if (!IsHdrValid || !IsImage(A)) return R;
  // Loaded by the first row that needs it and then reused by the later ones through the caller's
  // pointer.
  if (!Contents) Contents = A.GetMemStream();
  // Without contents to look at, the declared type decides.
  if (!Contents) return R;
  switch (IsHdrValid(*Contents)) {
    case hvrYes:
      return true;
    case hvrNo:
      return false;
    case hvrUnknown:
      break;
  }
  return R;
}

const std::array<TMsgPartViewerClass, kPartViewerClassCount> &PartViewerClasses() { return kClasses; }

// Kind must be one of the table's kinds; the index is not checked.
const TMsgPartViewerClass &PartViewerClass(TPartViewerKind Kind) { return kClasses[static_cast<std::size_t>(Kind)]; }

// Does not open the contents, so a wrongly labelled picture is found by its label or extension.
// Returns nullptr when no row takes the part, as can happen with a picture type that has no row of
// its own.
const TMsgPartViewerClass *FindTabViewerClass(TAttach &A) {
  for (const TMsgPartViewerClass &C : kClasses)
    if (C.Kind != TPartViewerKind::InvalidImage && C.CanView(A)) return &C;
  return nullptr;
}

const TMsgPartViewerClass *ChooseViewerClass(TAttach &A, bool OwnHtmlViewerOff) {
  TOwnHtmlViewerOff Scope(OwnHtmlViewerOff);
  std::unique_ptr<TMemoryStream> Contents;  // shared by the classes tried, freed here
  // The first acceptance wins, so a part that suits several rows goes to the topmost.
  for (const TMsgPartViewerClass &C : kClasses) {
    if (!C.CanViewContents(A, Contents)) continue;
    // Text of a known size above the limit that has come down to the last row is given to the
    // plain-text viewer instead, even where the preview setting made that viewer's own row refuse
    // it.
    if (C.Kind == TPartViewerKind::DefaultText && A.SizeIsExact() && A.Size() > kMaxHtmlPlainSize)
      return &PartViewerClass(TPartViewerKind::WMEPlainText);
    return &C;
  }
  return nullptr;
}
