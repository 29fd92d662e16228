/*
 * Keeps downloaded data in a cache folder, one file per address, with an index of text lines that
 * says which file belongs to which address. LoadBD fills the map from the index and must run
 * before entries of an earlier run can be found; it also clears the folder of files the map does
 * not name. DoSaveStream writes a file and then the index, and Stream reads the file back and
 * renews its last use. Entries call their storage for the folder, the clock and the index, so it
 * must outlive them.
 */
#include "render/remote/file_storage.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/store_files.h"
#include "crypto/hashes.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

// Indexed by TStorageType, so the order must follow the enum. The index file holds these names in
// its last field: after a change here, lines saved with the former name are dropped on loading.
const char16_t *const kStorageNames[] = {u"",         u"ImgForHtml",    u"HintHtml", u"InfoHtml",
                                         u"ServerInfo", u"FilesConfigBd", u"UserPhoto"};

fs::path PathOf(const std::u16string &S) { return fs::path(Utf16ToUtf8(S)); }

// With an error_code a missing or unreachable path gives false instead of an exception.
bool IsFile(const std::u16string &S) {
  std::error_code ec;
  return fs::is_regular_file(PathOf(S), ec);
}

void RemoveFile(const std::u16string &S) {
  std::error_code ec;
  fs::remove(PathOf(S), ec);
}

// Addresses that differ only in case share one entry. Whatever looks into futls or changes it by
// address must go through this key.
std::u16string Key(const std::u16string &Url) { return UpperCaseW(Url); }

}  // namespace

const char16_t *StorageTypeName(TStorageType Type) { return kStorageNames[Type]; }

// Counted in days: 120 hours are 5 days and 720 hours are 30. 0 means that lack of use does not
// expire the entry.
TDateTime NotUsedLifeTime(TStorageType Type) {
  switch (Type) {
    case stDonloadImg: return 120.0 / 24;
    case stServerInfo: return 720.0 / 24;
    default: return 0;
  }
}

// The name is the SHA-256 digest of the UTF-8 address in hex, so characters of the address cannot
// shape the path. Unlike Key, the digest depends on upper and lower case.
std::u16string CacheFileName(const std::u16string &Url) {
  TaSHA256 h;
  const std::string utf8 = Utf16ToUtf8(Url);
  std::vector<std::uint8_t> digest;
  std::size_t size = 0;
  std::u16string name;
  if (h.HashInit() && h.HashUpdate(utf8.data(), utf8.size()) && h.HashFinal(digest, size))
    for (std::size_t i = 0; i < size; ++i) name += ByteToHexW(digest[i]);
  // The extension comes from the path alone: "img.png?x=a.com" is a ".png".
  std::u16string path = Url;
  const std::size_t cut = path.find_first_of(u"?#");
  if (cut != std::u16string::npos) path.resize(cut);
  const std::size_t slash = path.rfind(u'/');
  const std::size_t dot = path.rfind(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
    // At most three characters are taken, and they must reach the end of the path. In /a.png the
    // dot is at 2 and 2 + 1 + 3 = 6 is the full length, so .png is added. In /a.jpeg the sum is 6
    // of 7, and the name gets no extension.
    std::u16string ext = path.substr(dot + 1, 3);
    const bool plain = !ext.empty() && dot + 1 + ext.size() == path.size() &&
                       std::all_of(ext.begin(), ext.end(), [](char16_t c) {
                         return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
                       });
    if (plain) name += u"." + ext;
  }
  return name;
}

// ---- one entry ----

bool TFileInfoData::CheckFilePresent() {
  const bool present = !ffilename.empty() && IsFile(ffilename);
  fFileOnDisk = present ? tcTrue : tcFalse;
  return present;
}

TCheckTimes TFileInfoData::CheckTimes(TDateTime Now) const {
  const TDateTime life = NotUsedLifeTime(fStorageType);
  // An age equal to the limit is not over it: with 5 days and a last use at 100.0, the entry
  // expires at 105.5 but not at 105.0.
  if (life != 0 && Now - flastuseedata > life) return ctNotUsed;
  if (fcreatedata != 0 && flivetime != 0 && Now < fcreatedata + flivetime) return ctOld;
  return ctOk;
}

void TFileInfoData::DelFile() {
  if (!ffilename.empty()) RemoveFile(ffilename);
  fFileOnDisk = tcFalse;
}

bool TFileInfoData::DoSaveStream(TMemoryStream &Data) {
  try {
    // A name is chosen only while no file of this entry is known to be on disk; later saves write
    // to the same name again.
    if (ffilename.empty() || fFileOnDisk != tcTrue) {
      const std::u16string dir = fFileStorage->Dir();
      if (dir.empty()) return false;
      const std::u16string name = CacheFileName(furl);
      const std::size_t dot = name.find(u'.');
      const std::u16string base = name.substr(0, dot), ext = dot == std::u16string::npos ? u"" : name.substr(dot);
      std::u16string path = dir + base + ext;
      // Files already there are not overwritten: the next free name is taken, with _1 before the
      // extension, then _2, up to _999.
      for (int n = 1; IsFile(path) && n < 1000; ++n) path = dir + base + u"_" + IntToStrW(n) + ext;
      ffilename = path;
    } else {
      RemoveFile(ffilename);
    }
    Data.SetPosition(0);
    SaveStreamToStoreFile(ffilename, Data, TFileSync::ToSystem);
    // Reached only after the file is written, so a write that throws leaves the times and the
    // index as they were.
    fcreatedata = flastuseedata = fFileStorage->Now();
    fFileOnDisk = tcTrue;
    fFileStorage->Changed();
    fFileStorage->SaveBD();
    return true;
  } catch (const std::exception &E) {
    WriteExLog(u"DLMGR", u"TFileInfoDate.SaveStream", &E);
    return false;
  }
}

// Gives nullptr when the file is missing or cannot be read, and then the last use is not renewed.
// The caller owns the stream, which stands at its beginning.
std::unique_ptr<TMemoryStream> TFileInfoData::Stream() {
  auto ms = std::make_unique<TMemoryStream>();
  try {
    if (!LoadStoreFileToStream(ffilename, *ms)) return nullptr;
  } catch (const std::exception &E) {
    WriteExLog(u"DLMGR", u"TFileInfoData.Stream", &E);
    return nullptr;
  }
  const TDateTime now = fFileStorage->Now();
  // The index is written when the managers go; a picture in daily use would
  // otherwise look unused to the next start after a crash.
  const bool stale = now - flastuseedata > 1;
  // Must come after the comparison above, which needs the previous use. With a last use at 10.0, a
  // read at 10.4 leaves the index for later, and one at 11.5 writes it at once.
  flastuseedata = now;
  fFileStorage->Changed();
  if (stale) fFileStorage->SaveBD();
  ms->SetPosition(0);
  return ms;
}

void TFileInfoData::SetLoadInfo(const std::u16string &Url, TStorageType Type) {
  furl = Url;
  fStorageType = Type;
}

// The six fields stand in the order SetWStrInfo reads them. Address and file name are escaped so
// that a semicolon inside them does not split the line.
std::u16string TFileInfoData::GetWstrInfo() const {
  return EscapeStoredField(furl) + u";" + EscapeStoredField(ffilename) + u";" + RemoteTimeToText(fcreatedata) + u";" +
         RemoteTimeToText(flastuseedata) + u";" + RemoteTimeToText(flivetime) + u";" + StorageTypeName(fStorageType);
}

// On false the entry may be partly filled, so the caller has to discard it, as LoadBD does.
bool TFileInfoData::SetWStrInfo(const std::u16string &Line) {
  const std::vector<std::u16string> f = CutStoredFields(Line);
  if (f.size() != 6) return false;
  fStorageType = sterror;
  for (int i = stDonloadImg; i <= stUserPhoto; ++i)
    if (f[5] == kStorageNames[i]) fStorageType = static_cast<TStorageType>(i);
  furl = UnescapeStoredField(f[0]);
  // Only the last name of a stored path counts, inside the cache folder: an
  // index never leads a purge outside it (older indexes hold full paths).
  const std::u16string name = ExtractSafeFileName(UnescapeStoredField(f[1]));
  ffilename = name.empty() || name == u"." || name == u".." ? u"" : fFileStorage->Dir() + name;
  fcreatedata = RemoteTextToTime(f[2]);
  flastuseedata = RemoteTextToTime(f[3]);
  flivetime = RemoteTextToTime(f[4]);
  return fStorageType != sterror && !furl.empty() && !ffilename.empty();
}

// ---- the index ----

TFileStorage::TFileStorage(std::u16string Dir, TRemoteClock Clock) : fDir(std::move(Dir)), fClock(std::move(Clock)) {
  // Paths are made as fDir plus a name, and LoadBD compares them as strings with the folder
  // listing, so the slash must be there.
  if (!fDir.empty() && fDir.back() != u'/') fDir += u'/';
}

TFileStorage::~TFileStorage() {
  if (flowchangescount > 0) SaveBD();
}

// Also creates the folder when it is gone. An empty result means it could not be made, and nothing
// may be written then.
std::u16string TFileStorage::Dir() {
  const fs::path p = PathOf(fDir);
  std::error_code ec;
  if (fs::is_directory(p, ec)) return fDir;
  if (fs::exists(fs::symlink_status(p, ec))) fs::remove(p, ec);
  ForceDirectoriesLogged(fDir);
  return fs::is_directory(p, ec) ? fDir : std::u16string();
}

TFileInfoData *TFileStorage::FindFidByUrl(const std::u16string &Url) const {
  auto it = futls.find(Key(Url));
  return it == futls.end() ? nullptr : it->second.get();
}

// An entry that exists is reused: address, type and fSleep are replaced, while its file name and
// times stay. The returned pointer remains valid while other entries are added.
TFileInfoData *TFileStorage::CreateFIDByUrl(const std::u16string &Url, TStorageType Type, bool Sleep) {
  auto &slot = futls[Key(Url)];
  if (!slot) slot = std::make_unique<TFileInfoData>(this);
  slot->SetLoadInfo(Url, Type);
  slot->fSleep = Sleep;
  return slot.get();
}

// Destroys the entry, so pointers to it from FindFidByUrl or CreateFIDByUrl must be given up
// first.
void TFileStorage::DeleteFidsByUrl(const std::u16string &Url) {
  if (futls.erase(Key(Url))) ++flowchangescount;
}

void TFileStorage::LoadBD() {
  TMemoryStream data;
  bool damaged = false;
  try {
    if (!LoadStoreFileToStream(IndexFile(), data)) LoadStoreFileToStream(IndexFile() + u"_", data);
  } catch (const std::exception &E) {
    WriteExLog(u"DLMGR", u"TFileStorage.LoadBD", &E);
    // Leaving here also skips the clean-up below, which with an empty map would delete the cached
    // files.
    return;
  }
  // UTF-16 little-endian with a byte-order mark, lines ended by CR LF.
  const std::string &raw = data.DataString();
  std::u16string text;
  std::size_t i = raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE' ? 2 : 0;
  // Each pair is low byte first, so 41 00 becomes 0x0041. A single byte left at the end is
  // ignored.
  for (; i + 1 < raw.size(); i += 2)
    text += static_cast<char16_t>(static_cast<std::uint8_t>(raw[i]) | (static_cast<std::uint8_t>(raw[i + 1]) << 8));
  const TDateTime now = Now();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (line.empty()) continue;
    auto fid = std::make_unique<TFileInfoData>(this);
    // The first line for an address wins, and a repeated one counts as damage. An entry whose file
    // has vanished is dropped without a report.
    if (!fid->SetWStrInfo(line) || futls.count(Key(fid->furl))) {
      damaged = true;
      ++flowchangescount;
      continue;
    }
    if (!fid->CheckFilePresent()) {
      ++flowchangescount;
      continue;
    }
    // An entry that would be fetched again (live time not over) is served as
    // it is: this program never writes a live time.
    if (fid->CheckTimes(now) == ctNotUsed) {
      fid->DelFile();
      ++flowchangescount;
      continue;
    }
    futls[Key(fid->furl)] = std::move(fid);
  }
  if (damaged) {
    const Exception e(u"damaged lines in the index were dropped");
    WriteExLog(u"DLMGR", u"TFileStorage.LoadBD", &e);
  }
  // The folder holds only what the index names, and the index itself.
  std::vector<fs::path> names;
  // The paths are collected before the first removal, so the listing does not run over a folder
  // that is changing. Removing a symbolic link takes the link, not its target.
  std::error_code ec;
  for (fs::directory_iterator it(PathOf(fDir), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) || it->is_symlink(ec)) names.push_back(it->path());
  std::vector<std::u16string> kept;
  for (const auto &[key, fid] : futls) kept.push_back(fid->ffilename);
  const std::u16string index = IndexFile();
  for (const fs::path &p : names) {
    const std::u16string s = Utf8ToUtf16(p.string());
    if (s == index || std::find(kept.begin(), kept.end(), s) != kept.end()) continue;
    fs::remove(p, ec);
  }
  SaveBD();
}

void TFileStorage::SaveBD() {
  std::string out = "\xFF\xFE";
  auto put = [&](const std::u16string &S) {
    for (char16_t c : S) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
  };
  for (const auto &[key, fid] : futls) {
    // Entries without stored data, such as waiting or failed ones, get no line.
    if (!fid->ReadyForSave()) continue;
    put(fid->GetWstrInfo());
    put(u"\r\n");
  }
  try {
    if (Dir().empty()) return;
    TMemoryStream ms(std::move(out));
    SaveStreamToStoreFile(IndexFile(), ms, TFileSync::ToSystem);
    // Cleared only after a successful write; a count left above zero makes the destructor try
    // again.
    flowchangescount = 0;
  } catch (const std::exception &E) {
    WriteExLog(u"DLMGR", u"TFileStorage.SaveBD", &E);
  }
}
