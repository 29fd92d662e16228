/*
 * Keeps one image cache per named glyph set over a single parsed skin document and installs their
 * manager as the program's glyph manager. TGlyphManager draws from the set last selected, or from
 * a reference that remembers its own set and index. TGlyphResources owns parser and manager, and
 * CheckResources builds the one shared instance, reached from the startup step and from the
 * service hooks alike. Skin documents must be loaded before a set is first asked for, because its
 * cache is sized at that moment and later requests return it unchanged.
 */
#include "uidef/glyphs/glyph_manager.h"

#include <filesystem>

#include "foundation/files_paths.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "widgets/treeview/draw_helpers.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "render/images/bitmap_utils.h"

// Only a reference is kept, so the parser must outlive the manager; TGlyphResources declares its
// parser first for that order.
TGlyphManager::TGlyphManager(const TXMLGlyphParser &AGlyphs) : FGlyphs(AGlyphs) {}

TGlyphManager::~TGlyphManager() {
  // A manager that was never installed, or was replaced by another, leaves the installed one
  // alone.
  if (::GlyphManager() == this) SetGlyphManager(nullptr);
}

TImageCache &TGlyphManager::GetNamedGlyphSet(const std::string &Id) {
  const std::string key = UpperCaseAsciiA(Id);
  for (auto &[name, set] : FGlyphSets)
    if (name == key) return *set;
  auto set = std::make_unique<TImageCache>(FGlyphs);
  const TGlyphSize size = FGlyphs.GetNamedSize(Id, {16, 16});
  set->SetImageSize(size.Width, size.Height);
  // The caches sit behind unique_ptr because the current set, the glyph references and the menu
  // and toolbar pointers hold their addresses: a growing vector moves the pointers, not the
  // caches.
  FGlyphSets.emplace_back(key, std::move(set));
  return *FGlyphSets.back().second;
}

TGlyphSize TGlyphManager::GetNamedGlyphSize(const std::string &Id) const {
  const std::string key = UpperCaseAsciiA(Id);
  for (const auto &[name, set] : FGlyphSets)
    if (name == key) return {set->Width(), set->Height()};
  return {0, 0};
}

void TGlyphManager::SelectNamedGlyphSet(const std::u16string &Name) {
  FCurGlyphSet = &GetNamedGlyphSet(Utf16ToUtf8(Name));
}

void TGlyphManager::GetCurrentGlyphSize(int &Width, int &Height) {
  Width = FCurGlyphSet ? FCurGlyphSet->Width() : 0;
  Height = FCurGlyphSet ? FCurGlyphSet->Height() : 0;
}

int TGlyphManager::GetImageIndex(std::uint32_t GlyphId) {
  return FCurGlyphSet ? FCurGlyphSet->GetImageIndex(GlyphId) : -1;
}

TBitmap32AbstractImageList *TGlyphManager::GetCurrentImageList() {
  return FCurGlyphSet ? &FCurGlyphSet->Images() : nullptr;
}

bool TGlyphManager::FindGlyphOfSize(std::uint32_t GlyphId, int Width, int Height, TGlyphFrame &Frame) {
  const TGlyphVersion *v = ::FindGlyphOfSize(GlyphId, Width, Height, FGlyphs);
  // A version may be known while its bitmap is not there; Frame is left untouched in both
  // failures.
  if (!v || !v->Bitmap) return false;
  // The rectangle is a place inside the strip bitmap, not a cut-out picture.
  Frame = {v->Bitmap, v->SrcRect.Left, v->SrcRect.Top, v->SrcRect.Width(), v->SrcRect.Height()};
  return true;
}

PGlyphRef TGlyphManager::GetGlyphRefOf(std::uint32_t Id) {
  if (!FCurGlyphSet) return nullptr;
  // Each call makes a new reference, also for a repeated Id, and it stays valid until the manager
  // is destroyed. An unknown glyph gets index -1 but still reports the size of its set.
  FGlyphRefs.push_back(std::make_unique<TGlyphRef>(TGlyphRef{FCurGlyphSet, FCurGlyphSet->GetImageIndex(Id)}));
  return FGlyphRefs.back().get();
}

TGlyphSize TGlyphManager::GetGlyphRefSize(PGlyphRef Ref) const {
  if (!Ref || !Ref->GlyphSet) return {0, 0};
  return {Ref->GlyphSet->Width(), Ref->GlyphSet->Height()};
}

void TGlyphManager::GetGlyphSize(const void *Ref, int &Width, int &Height) {
  // The void pointer must be one that GetGlyphRef gave out, as the cast checks nothing.
  const TGlyphSize s = GetGlyphRefSize(static_cast<PGlyphRef>(Ref));
  Width = s.Width;
  Height = s.Height;
}

void TGlyphManager::DrawGlyphRef(TBitmap32 &Canvas, int X, int Y, PGlyphRef Ref, TBlendType) {
  if (!Ref || !Ref->GlyphSet || Ref->Index < 0 || Ref->Index >= Ref->GlyphSet->Images().Count()) return;
  Ref->GlyphSet->Images().DrawOnCanvas(Canvas, X, Y, Ref->Index, true, 255);
}

void TGlyphManager::DrawRef(TBitmap32 &Canvas, int X, int Y, const void *Ref) {
  DrawGlyphRef(Canvas, X, Y, static_cast<PGlyphRef>(Ref));
}

void TGlyphManager::Draw(TBitmap32 &Canvas, int X, bool, int Id, int Y) {
  if (!FCurGlyphSet) return;
  // The hook passes ids as int; the cast restores those above 0x7FFFFFFF, which arrive as negative
  // numbers.
  const int index = FCurGlyphSet->GetImageIndex(static_cast<std::uint32_t>(Id));
  if (index < 0) return;
  FCurGlyphSet->Images().DrawOnCanvas(Canvas, X, Y, index, true, 255);
}

// ------------------------------------------------------------------ resources

namespace {

constexpr const char16_t *kSkinFile = u"pellamskin.xml";

std::u16string WithSlash(std::u16string Folder) {
  // An empty folder stays empty, since adding a slash would turn it into the root.
  if (!Folder.empty() && Folder.back() != u'/') Folder += u'/';
  return Folder;
}

std::unique_ptr<TGlyphResources> &Resources() {
  static std::unique_ptr<TGlyphResources> resources;
  return resources;
}

}  // namespace

TGlyphResources::TGlyphResources(const std::u16string &SearchPath, const std::u16string &SkinFolders)
{
  FGlyphs.SetSearchPath(SearchPath);
  std::u16string rest = SkinFolders, folder;
  while (!rest.empty()) {
    // Takes one folder off the front of rest at a time. From "/a;b;;/c" the kept list is "/a;/c",
    // in the same order.
    FetchTokenW(rest, u";", folder);
    if (folder.empty() || folder[0] != u'/') continue;  // a planted file would replace the program's glyphs
    if (!FSkinFolders.empty()) FSkinFolders += u';';
    FSkinFolders += folder;
  }
}

void TGlyphResources::Load() {
  // The manager can be made before the parsing since it only refers to the parser, but no set may
  // be requested until both documents are in.
  FManager = std::make_unique<TGlyphManager>(FGlyphs);
  StartupTimingLog(u"TGUIController.CheckResources#2");
  FGlyphs.Load(kSkinFile, true);
  StartupTimingLog(u"TGUIController.CheckResources#3");
  std::u16string rest = FSkinFolders, folder;
  while (!rest.empty()) {
    FetchTokenW(rest, u";", folder);
    const std::u16string file = WithSlash(folder) + kSkinFile;
    // With an error code, a folder that is missing or cannot be read counts as having no skin
    // instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(Utf16ToUtf8(file), ec)) {
      StartupTimingLog(u"TGUIController.CheckResources#4");
      FGlyphs.Load(file, false);
      // The first file found wins; skins are not merged across folders.
      break;
    }
  }
  StartupTimingLog(u"TGUIController.CheckResources#5");
  FMenuImages = &FManager->GetNamedGlyphSet("MenuIcons");
  StartupTimingLog(u"TGUIController.CheckResources#6");
  FToolbarImages = &FManager->GetNamedGlyphSet("ToolbarIcons");
}

int TGlyphResources::GetImageIndex(std::uint32_t ImageId) {
  // Called for its effect alone: the glyph enters the toolbar cache as well. Load must have run,
  // as both pointers are null before it.
  FToolbarImages->GetImageIndex(ImageId);
  return FMenuImages->GetImageIndex(ImageId);
}

void CheckResources() {
  if (Resources()) return;
  StartupTimingLog(u"TGUIController.CheckResources#1");
  const std::u16string D = GetDefaultMailDir();
  const std::u16string P = WithSlash(Utf8ToUtf16(GetProgramDir()));
  // In the second list the order is precedence: a skin in D hides one in P.
  auto resources = std::make_unique<TGlyphResources>(D + u";" + D + u"BMPS;" + P + u";" + P + u"BMPS;" + P + u"../BMPS",
                                                     D + u";" + P);
  resources->Load();
  // Stored only after loading, so an exception from Load leaves nothing behind and the next call
  // starts afresh. The move hands over the pointer, and the manager keeps its address for the line
  // below.
  Resources() = std::move(resources);
  SetGlyphManager(&Resources()->Manager());
  StartupTimingLog(u"TGUIController.CheckResources#7");
}

TGlyphResources &GlyphResources() {
  CheckResources();
  return *Resources();
}

void FreeGlyphResources() {
  if (!Resources()) return;
  if (::GlyphManager() == &Resources()->Manager()) SetGlyphManager(nullptr);
  // Released while the manager and its caches still exist; the reset below destroys them.
  UnloadControlGlyphs();
  Resources().reset();
}

namespace {
// The value is of no use; its initialiser runs during static initialisation and fills the service
// hooks, so callers reach the glyphs without including this unit.
const bool gInstalled = [] {
  InterfaceServices().CheckResources = [] { CheckResources(); };
  InterfaceServices().LoadControlGlyphs = [] { LoadControlGlyphs(); };
  return true;
}();

// The client parts load the glyph resources and the controls' glyphs once the
// interface scripts and the toolbar theme are in, before the connection centre.
void LoadStartupGlyphs() {
  CheckResources();
  LoadControlGlyphs();
}

TStartupRegistration gSteps[] = {
    {LoadStartupGlyphs, slmMainFormCreated, 5006, u"LoadControlGlyphs"},
};
}  // namespace
