/*
 * Answers lookups between file extensions and MIME types from tables that Tables() builds on the
 * first call, reading the system file before the built-in list so that the file's entries win.
 * Register stores types in upper case and extensions in lower case, and the lookups fold their
 * argument to match before they search. Changing the file or shutting down only drops the tables;
 * the next lookup builds them again.
 */
#include "foundation/content_types.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "foundation/collections.h"
#include "foundation/startup_mgr.h"
#include "platform/utf.h"

namespace {

// Common types for systems without a table of their own.
const char *const kFallbackTypes[][2] = {
    {"txt", "text/plain"},         {"text", "text/plain"},        {"log", "text/plain"},
    {"htm", "text/html"},          {"html", "text/html"},         {"css", "text/css"},
    {"csv", "text/csv"},           {"xml", "application/xml"},    {"ics", "text/calendar"},
    {"vcf", "text/vcard"},         {"eml", "message/rfc822"},     {"rtf", "application/rtf"},
    {"pdf", "application/pdf"},    {"zip", "application/zip"},    {"gz", "application/gzip"},
    {"7z", "application/x-7z-compressed"}, {"tar", "application/x-tar"}, {"json", "application/json"},
    {"js", "text/javascript"},     {"doc", "application/msword"}, {"xls", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},        {"jpe", "image/jpeg"},
    {"png", "image/png"},          {"gif", "image/gif"},          {"bmp", "image/bmp"},
    {"tif", "image/tiff"},         {"tiff", "image/tiff"},        {"ico", "image/vnd.microsoft.icon"},
    {"svg", "image/svg+xml"},      {"webp", "image/webp"},        {"mp3", "audio/mpeg"},
    {"wav", "audio/x-wav"},        {"ogg", "audio/ogg"},          {"mp4", "video/mp4"},
    {"mpg", "video/mpeg"},         {"mpeg", "video/mpeg"},        {"avi", "video/x-msvideo"},
    {"mov", "video/quicktime"},    {"exe", "application/x-msdos-program"},
    {"bin", "application/octet-stream"}, {"p7s", "application/pkcs7-signature"},
    {"p7m", "application/pkcs7-mime"}, {"asc", "application/pgp-signature"},
};

// Folds ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), while an accented
// letter stays as it is.
std::u16string Lower(std::u16string S) {
  for (auto &c : S)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return S;
}

std::u16string Upper(std::u16string S) {
  for (auto &c : S)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return S;
}

// Removes one leading dot at most: ".jpg" gives "jpg" and "..jpg" gives ".jpg".
std::u16string DropDot(const std::u16string &S) { return !S.empty() && S[0] == u'.' ? S.substr(1) : S; }

struct TContentTables {
  TContentTypeColl ByExt{false};      // E: upper-cased type by lower-cased extension
  TContentTypeColl ByType{true};      // T: one extension per upper-cased type
  TContentTypeColl Preferred{true};   // the first extension that the table lists for a type
  TContentTypeColl Cache{true};       // C: answers by upper-cased type
  std::vector<std::u16string> FileTypes;  // F: upper-cased extensions in table order
};

// Guards the path and the tables. Lookups need it too, since ContentTypeToExt adds to the cache.
// It is not recursive, so code that holds it must not call a public function of this module.
std::mutex gLock;
std::string gMimeTypesFile = "/etc/mime.types";
std::unique_ptr<TContentTables> gTables;

// Adds one registration; the first registration of an extension wins.
void Register(TContentTables &T, const std::u16string &Ext, const std::u16string &Type) {
  if (Ext.empty() || Type.empty()) return;
  auto *item = new TContentType(Upper(Type), Lower(Ext));
  int index = 0;
  // When the extension is missing, Search leaves in index the place where AtInsert has to put it.
  if (T.ByExt.Search(&item->Extension, index)) {
    delete item;
    return;
  }
  T.ByExt.AtInsert(index, item);
  T.FileTypes.push_back(Upper(Ext));
  // Reached only by an extension that was new. If the file lists just jpg, under another type, the
  // built-in jpg entry for image/jpeg is dropped above and jpeg becomes the preferred extension of
  // image/jpeg.
  auto *pref = new TContentType(item->ContentType, item->Extension);
  if (T.Preferred.Search(&pref->ContentType, index)) delete pref;
  else T.Preferred.AtInsert(index, pref);
}

// The caller must hold gLock, and may use the reference only while it does, because
// SetMimeTypesFile and FinalizeRegExt free the tables.
TContentTables &Tables() {
  if (gTables) return *gTables;
  auto t = std::make_unique<TContentTables>();
  std::ifstream f(gMimeTypesFile);
  std::string line;
  // A file that cannot be opened ends this loop at once, and the built-in list alone fills the
  // tables.
  while (std::getline(f, line)) {
    std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string type, ext;
    if (!(words >> type) || type.find('/') == std::string::npos) continue;
    std::u16string wtype = Utf8ToUtf16(type);
    while (words >> ext) Register(*t, Utf8ToUtf16(ext), wtype);
  }
  for (const auto &e : kFallbackTypes) Register(*t, Utf8ToUtf16(e[0]), Utf8ToUtf16(e[1]));
  // T from the last entry of E to the first: for a type with several
  // extensions the one that sorts last stays.
  for (int i = t->ByExt.Count() - 1; i >= 0; --i) {
    auto *e = static_cast<TContentType *>(t->ByExt.At(i));
    int index = 0;
    if (!t->ByType.Search(&e->ContentType, index)) t->ByType.AtInsert(index, new TContentType(e->ContentType, e->Extension));
  }
  // Published only when complete: an exception during the build leaves gTables empty, and the next
  // call starts over.
  gTables = std::move(t);
  return *gTables;
}

void FinalizeRegExt() {
  std::lock_guard<std::mutex> lock(gLock);
  gTables.reset();
}

TStartupRegistration gFinalizeRegExt(FinalizeRegExt, slmShutdown, 19830, u"FinalizeRegExt");

}  // namespace

std::u16string ExtToContentType(const std::u16string &Ext) {
  std::lock_guard<std::mutex> lock(gLock);
  TContentTables &t = Tables();
  std::u16string key = Lower(DropDot(Ext));
  int index = 0;
  if (!t.ByExt.Search(&key, index)) return {};
  return Lower(static_cast<TContentType *>(t.ByExt.At(index))->ContentType);
}

std::u16string ContentTypeToExt(const std::u16string &ContentType) {
  std::lock_guard<std::mutex> lock(gLock);
  TContentTables &t = Tables();
  std::u16string key = Upper(DropDot(ContentType));
  int index = 0;
  if (t.Cache.Search(&key, index)) return static_cast<TContentType *>(t.Cache.At(index))->Extension;
  std::u16string ext;
  if (t.Preferred.Search(&key, index)) ext = static_cast<TContentType *>(t.Preferred.At(index))->Extension;
  else if (t.ByType.Search(&key, index)) ext = static_cast<TContentType *>(t.ByType.At(index))->Extension;
  // Only hits are cached, so an unknown type is searched for again on each call. The cache goes
  // away with the tables it belongs to.
  if (!ext.empty()) t.Cache.Insert(new TContentType(key, ext));
  return ext;
}

std::u16string GetFileContentType(const std::u16string &FileName) {
  std::size_t slash = FileName.find_last_of(u"/\\");
  std::size_t dot = FileName.rfind(u'.');
  std::u16string type;
  // The dot must follow the last separator: in "dir.d/README" the dot is at 3 and the slash at 5,
  // so there is no extension. For "name." the extension is empty, which Register never stores, so
  // the default type results.
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
    type = ExtToContentType(FileName.substr(dot + 1));
  return type.empty() ? u"application/octet-stream" : type;
}

int FileTypeFilterIndex(const std::u16string &Ext) {
  std::lock_guard<std::mutex> lock(gLock);
  TContentTables &t = Tables();
  std::u16string key = Upper(DropDot(Ext));
  // The list keeps registration order without duplicates, so a position depends on the system file
  // in use.
  for (std::size_t i = 0; i < t.FileTypes.size(); ++i)
    if (t.FileTypes[i] == key) return static_cast<int>(i) + 1;
  return static_cast<int>(t.FileTypes.size()) + 1;
}

void SetMimeTypesFile(const std::string &Path) {
  std::lock_guard<std::mutex> lock(gLock);
  gMimeTypesFile = Path;
  gTables.reset();
}
