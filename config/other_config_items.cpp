/*
 * Keeps several small process-wide settings in function-local statics: the OpenPGP key-ring paths,
 * the header colour container, the folder tree's font size and the sorted list of collapsed
 * sections. Two startup registrations run the colour steps, and the start-up one also settles the
 * font size that is read later. The section functions all reach their list through one holder,
 * whose null pointer means that nothing has been collapsed or loaded yet. The path-list conversion
 * at the end keeps no state.
 */
#include "config/other_config_items.h"

#include "foundation/hook_tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

// A folder that exists and belongs to this user (so that another user cannot
// hand us key rings by setting the variable).
bool IsOwnFolder(const std::string &Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool IsFolder(const std::u16string &Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Utf16ToUtf8(Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty path stays empty. A slash added to it would turn "pubring.pgp" into "/pubring.pgp", a
// file in the root folder.
std::u16string WithSlash(std::u16string Path) {
  if (!Path.empty() && Path.back() != u'/' && Path.back() != u'\\') Path += u'/';
  return Path;
}

// Only the folder from the environment has its owner checked; the two fallbacks need only exist.
// An empty result tells the caller that there is no folder to create a ring in.
std::u16string KeyringFolder() {
  if (const char *env = std::getenv("PGPPATH"); env != nullptr && IsOwnFolder(env)) return Utf8ToUtf16(env);
  const std::u16string work = GetDefaultMailDir();
  if (IsFolder(work)) return work;
  const std::vector<std::u16string> macros = GetPathMacroValues();
  if (macros.size() > 1 && IsFolder(macros[1])) return macros[1];
  return {};
}

// The empty default public key ring, made only when no file of that name exists.
void CreateDefaultPubRing(const std::u16string &FileName) {
  const std::string name = Utf16ToUtf8(FileName);
  // O_EXCL together with O_CREAT makes the open fail when the name is already taken, even by a
  // dangling link, so an existing ring is never truncated. A failure is passed over in silence,
  // since a ring that is already there is the ordinary case. Mode 0600 keeps the new file to its
  // owner.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

std::unique_ptr<TDataContainer> &HeaderColorsHolder() {
  static std::unique_ptr<TDataContainer> colors;
  return colors;
}

int &FolderTreeFontSize() {
  static int size = 9;
  return size;
}

// The collapsed sections, sorted without regard to case; made on first change.
std::unique_ptr<std::vector<std::u16string>> &InfoSections() {
  static std::unique_ptr<std::vector<std::u16string>> sections;
  return sections;
}

// Needs the list in the order that InsertSection keeps. The binary search stops at the first id
// not less than ID, which may be the next greater one, so a second comparison decides whether it
// is a match.
std::vector<std::u16string>::iterator FindSection(std::vector<std::u16string> &L, const std::u16string &ID) {
  auto it = std::lower_bound(L.begin(), L.end(), ID,
                             [](const std::u16string &A, const std::u16string &B) { return CompareTextW(A, B) < 0; });
  return it != L.end() && CompareTextW(*it, ID) == 0 ? it : L.end();
}

void InsertSection(std::vector<std::u16string> &L, const std::u16string &ID) {
  auto it = std::lower_bound(L.begin(), L.end(), ID,
                             [](const std::u16string &A, const std::u16string &B) { return CompareTextW(A, B) < 0; });
  // The spelling that came first stays: adding "MAIL" to a list with "Mail" changes nothing.
  if (it != L.end() && CompareTextW(*it, ID) == 0) return;
  L.insert(it, ID);
}

TStartupRegistration gInitColors(InitializeMHColors, slmStartImmediately, 140, u"InitializeMHColors");
TStartupRegistration gFinalColors(FinalizeMHColors, slmShutdown, 19680, u"FinalizeMHColors");

}  // namespace

// ---- key rings ------------------------------------------------------------------------------

TPgpKeyringFiles &PgpKeyringFiles() {
  // Never destroyed: the OpenPGP engine's shutdown at exit saves its seed file here.
  static auto *files = new TPgpKeyringFiles;
  return *files;
}

// Paths filled once are kept by later calls, even when PGPPATH has changed since. With no usable
// folder they become bare file names and no ring is created.
void GetPgpKeyringFiles() {
  TPgpKeyringFiles &f = PgpKeyringFiles();
  const std::u16string dir = WithSlash(KeyringFolder());
  if (f.PubRing.empty()) f.PubRing = dir + u"pubring.pgp";
  if (f.SecRing.empty()) f.SecRing = dir + u"secring.pgp";
  if (f.RandSeed.empty()) f.RandSeed = dir + u"randseed.bin";
  // Uses the path in the structure and not dir, so a public ring path set beforehand is the one
  // created.
  if (!dir.empty()) CreateDefaultPubRing(f.PubRing);
}

// ---- header pane colours --------------------------------------------------------------------

TDataContainer *HeaderPaneColors() { return HeaderColorsHolder().get(); }

void InitializeMHColors() {
  auto colors = std::make_unique<TDataContainer>();
  for (int i = 0; i < kHeaderColorCount; ++i) {
    colors->SetDword(kViewerHeaderColorBase + i, 0x20000000u);
    colors->SetDword(kEditorHeaderColorBase + i, 0x20000000u);
  }
  // Replacing the holder's container destroys the former one, so a pointer taken from
  // HeaderPaneColors before a second run must not be used afterwards.
  HeaderColorsHolder() = std::move(colors);
  bool touch = false;
  try {
    // Calling an empty std::function throws, hence the test before the call. When the hook itself
    // throws, touch stays false and the size becomes 9.
    touch = ConfigItemHooks().TouchScreenReady && ConfigItemHooks().TouchScreenReady();
  } catch (const std::exception &e) {
    WriteExLog(u"Config", u"InitializeMHColors", &e);
  }
  FolderTreeFontSize() = touch ? 11 : 9;
}

void FinalizeMHColors() { HeaderColorsHolder().reset(); }

int FolderTreeDefaultFontSize() { return FolderTreeFontSize(); }

PL_HOOK_TABLE(TConfigItemHooks, ConfigItemHooks)

// ---- account information view ---------------------------------------------------------------

void ToggleInfoSection(const std::u16string &ID) {
  auto &sections = InfoSections();
  if (sections) {
    auto it = FindSection(*sections, ID);
    if (it != sections->end()) {
      sections->erase(it);
      return;
    }
  }
  // Tested only after the search, so the removal path treats all ids alike and just the adding is
  // refused.
  if (ID.empty()) return;
  if (!sections) sections = std::make_unique<std::vector<std::u16string>>();
  InsertSection(*sections, ID);
}

bool IsInfoSectionVisible(const std::u16string &ID) {
  const auto &sections = InfoSections();
  return !sections || FindSection(*sections, ID) == sections->end();
}

std::u16string CollapsedInfoSectionsText() {
  std::u16string text;
  if (InfoSections())
    for (const auto &id : *InfoSections()) text += id + u"\n";
  return text;
}

void SetCollapsedInfoSectionsText(const std::u16string &Text) {
  auto sections = std::make_unique<std::vector<std::u16string>>();
  std::size_t start = 0;
  // The comparison includes the end so that the piece after a final line break is visited too; it
  // is empty and gets skipped. For "A\nB" start goes 0, 2, 4, and 4 exceeds the size 3, which ends
  // the loop.
  while (start <= Text.size()) {
    std::size_t end = Text.find(u'\n', start);
    if (end == std::u16string::npos) end = Text.size();
    std::u16string id = Text.substr(start, end - start);
    // Text with CR LF line ends leaves a CR on the id, which would then match no section.
    if (!id.empty() && id.back() == u'\r') id.pop_back();
    if (!id.empty()) InsertSection(*sections, id);
    start = end + 1;
  }
  // The new set is built apart and replaces the old one whole, so nothing of the former set is
  // merged in. Empty text gives an empty set, which shows all sections just as a null one does.
  InfoSections() = std::move(sections);
}

// ---- path lists -----------------------------------------------------------------------------

std::u16string PathsToMacroList(const std::u16string &Lines) {
  std::u16string out;
  bool first = true;
  std::size_t start = 0;
  while (start < Lines.size()) {
    // CR and LF each end a piece, so a CR LF pair yields an empty piece between them. Empty pieces
    // are dropped below: "a\r\n\nb" gives "a*b", without doubled separators.
    std::size_t end = Lines.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = Lines.size();
    const std::u16string path = Lines.substr(start, end - start);
    if (!path.empty()) {
      if (!first) out += u'*';
      out += CollapsePathMacros(path);
      first = false;
    }
    start = end + 1;
  }
  return out;
}
