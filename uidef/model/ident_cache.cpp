/*
 * Turns names into 32-bit identifiers and remembers which name each came from, finds and reads
 * definition texts, and offers small string helpers for them. An identifier is a checksum of the
 * upper-cased name, so it can be computed without the cache; the cache is needed only to get from
 * the number back to the name and to find unused names. One program-wide cache is created on
 * demand and can be replaced, the new one taking over the old one's records.
 */
#include "uidef/model/ident_cache.h"

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/name_hashes.h"
#include "foundation/program_resources.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

// Upper-casing comes first, so "MsgTags" and "MSGTAGS" give the same identifier.
std::uint32_t UIIdentOf(std::u16string_view Name) { return Crc32OfAnsi(Utf16ToUtf8(UpperCaseW(Name))); }

std::uint32_t TIdentCache::RegisterIdent(std::intptr_t) { return 0xFFFFFFFFu; }

std::uint32_t TIdentCache::RegisterString(std::u16string_view Name) {
  return AddRecord(UIIdentOf(Name), Name, -1);
}

// The first record of a checksum stays: a later call with the same Crc changes neither its name
// nor its Ident. The maps hold positions in FRecs, so records may only be appended. An Ident of -1
// means there is none to index.
std::uint32_t TIdentCache::AddRecord(std::uint32_t Crc, std::u16string_view Name, std::intptr_t Ident) {
  if (FByCRC32.count(Crc)) return Crc;
  FRecs.push_back(TIdentRec{Crc, std::u16string(Name), Ident});
  FByCRC32[Crc] = FRecs.size() - 1;
  if (Ident != -1) FByIdents[Ident] = FRecs.size() - 1;
  return Crc;
}

std::u16string TIdentCache::GetCRC32Name(std::uint32_t Id) const {
  auto it = FByCRC32.find(Id);
  return it == FByCRC32.end() ? std::u16string(u"<unknown>") : FRecs[it->second].Name;
}

// Tries UserDefined1, UserDefined2 and so on. The name found is registered at once, so the next
// call cannot return it again.
std::uint32_t TIdentCache::MakeUniqueId() {
  for (int n = 1;; ++n) {
    const std::u16string name = u"UserDefined" + Utf8ToUtf16(std::to_string(n));
    if (!FByCRC32.count(UIIdentOf(name))) return RegisterString(name);
  }
}

void TIdentCache::Adopt(const TIdentCache &Other) {
  for (const TIdentRec &rec : Other.FRecs) AddRecord(rec.Crc32, rec.Name, rec.Ident);
}

namespace {
std::unique_ptr<TIdentCache> &CacheSlot() {
  static std::unique_ptr<TIdentCache> cache;
  return cache;
}
}  // namespace

TIdentCache &IdentCache() {
  auto &slot = CacheSlot();
  if (!slot) slot = std::make_unique<TIdentCache>();
  return *slot;
}

void SetIdentCache(std::unique_ptr<TIdentCache> Cache) {
  auto &slot = CacheSlot();
  // Adopting must precede the move, which destroys the old cache and leaves references from
  // IdentCache() dangling. Where both know a checksum, the new cache's record wins. With a null
  // Cache the records are dropped and the next IdentCache() starts empty.
  if (Cache && slot) Cache->Adopt(*slot);
  slot = std::move(Cache);
}

std::u16string GetCRC32Name(std::uint32_t Id) { return IdentCache().GetCRC32Name(Id); }

// "menus/main-bar.txt" becomes "MAIN_BAR_TXT".
std::u16string DefinitionResourceName(const std::u16string &FileName) {
  const std::size_t slash = FileName.find_last_of(u"/\\");
  std::u16string name = UpperCaseW(slash == std::u16string::npos ? FileName : FileName.substr(slash + 1));
  for (char16_t &c : name)
    if (c == u'.' || c == u'-') c = u'_';
  return name;
}

namespace {

// The file Name: itself when it names a folder and exists, else the first
// folder of SearchPath holding its bare name; empty when none.
std::u16string LocateDefinitionFile(const std::u16string &Name, const std::u16string &SearchPath) {
  const std::size_t slash = Name.find_last_of(u"/\\");
  if (slash != std::u16string::npos && IsExistingFile(Name)) return Name;
  const std::u16string bare = slash == std::u16string::npos ? Name : Name.substr(slash + 1);
  if (bare.empty()) return {};
  std::size_t start = 0;
  while (start <= SearchPath.size()) {
    std::size_t end = SearchPath.find(u';', start);
    if (end == std::u16string::npos) end = SearchPath.size();
    const std::u16string dir = SearchPath.substr(start, end - start);
    if (!dir.empty()) {
      const std::u16string path = AppendPathW(dir, bare);
      if (IsExistingFile(path)) return path;
    }
    // After the last folder start is one past the size, which ends the loop; an empty path makes
    // one pass and finds nothing.
    start = end + 1;
  }
  return {};
}

}  // namespace

// A file is looked for only when Instance is 0, and one that is found wins over the resource even
// if it is empty. Text stays empty when neither exists.
void LoadDefinitionText(const std::u16string &Name, const std::u16string &SearchPath, std::intptr_t Instance,
                        std::string &Text, bool Decrypt) {
  Text.clear();
  if (Instance == 0) {
    const std::u16string file = LocateDefinitionFile(Name, SearchPath);
    if (!file.empty()) {
      std::unique_ptr<TStream> stream = TDosStream::CreateW(file, foRead | foShareAllowRead);
      if (Decrypt) stream = WrapStoreStream(std::move(stream));
      stream->SetPosition(0);
      Text = stream->ReadString(stream->GetSize());
      return;
    }
  }
  if (const std::string *bytes = FindProgramResource(DefinitionResourceName(Name))) Text = *bytes;
}

// Other bytes become their decimal value: "a-b" gives "a45b". This cannot be reversed, as "a45b"
// gives the same. The unsigned type keeps UTF-8 bytes above 127 from turning into negative
// numbers.
std::string EncodeIdentChars(std::string_view S) {
  std::string r;
  for (unsigned char c : S) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
      r += static_cast<char>(c);
    else
      r += std::to_string(c);
  }
  return r;
}

std::string EscapeDefString(std::string_view S) {
  std::string r;
  for (char c : S) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r;
}

std::u16string RemoveChars(std::u16string_view Chars, std::u16string_view S) {
  std::u16string r;
  for (char16_t c : S)
    if (Chars.find(c) == std::u16string_view::npos) r += c;
  return r;
}

std::u16string StripAmpersands(std::u16string_view S) { return RemoveChars(u"&", S); }

std::string SpaceString(int Count) { return Count > 0 ? std::string(static_cast<std::size_t>(Count), ' ') : std::string(); }

// Quotes go before the slash, so a slash just inside the closing quote is removed too. At most one
// of each is taken, and the quotes need not match.
std::u16string UnquoteTrimSlash(std::u16string_view S) {
  std::u16string r(S);
  if (!r.empty() && (r.front() == u'"' || r.front() == u'\'')) r.erase(0, 1);
  if (!r.empty() && (r.back() == u'"' || r.back() == u'\'')) r.pop_back();
  if (!r.empty() && r.back() == u'/') r.pop_back();
  return r;
}
