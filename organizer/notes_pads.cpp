/*
 * Keeps the notes pads on disk: a settings file lists them, and each pad's text is a file of its
 * own. Pads are numbered from 1 in the settings, which matches their index in the store's list,
 * where index 0 is the main pad with its own keys under "Options". Reading goes from bytes through
 * a damage check to decoding, which may change the pad's charset; saving runs the other way and
 * stores the settings before the text. Three global objects at the end register callbacks through
 * which backup and restore reach the same settings.
 */
#include "organizer/notes_pads.h"

#include <sys/stat.h>

#include "backup/backup_writer.h"
#include "backup/restore_thread.h"
#include "config/damaged_files.h"
#include "config/ini_files.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/name_hashes.h"
#include "foundation/streams.h"
#include "foundation/sys_errors.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/charset_table.h"
#include "platform/utf.h"

namespace {

constexpr const char *kOptions = "Options";
constexpr const char *kPads = "Pads";
constexpr const char16_t *kUnit = u"SmartPad";

// The number is simply appended, with no printf formatting: Key("Pad#", 3) gives "Pad#3".
std::string Key(const char *Format, int I) { return Format + std::to_string(I); }

std::u16string MailDirOr(const std::u16string &MailDir) {
  return AddBackslash(MailDir.empty() ? GetDefaultMailDir() : MailDir);
}

// Writes no byte-order mark, and surrogate pairs go out unit by unit. U+20AC becomes AC 20, or 20
// AC with BigEndian.
std::string Utf16Bytes(const std::u16string &Text, bool BigEndian) {
  std::string out;
  out.reserve(Text.size() * 2);
  for (char16_t c : Text) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += BigEndian ? hi : lo;
    out += BigEndian ? lo : hi;
  }
  return out;
}

// The converter of a charset name, or none when the registry has no such charset.
TAbstractXLAT *KnownXlat(const std::string &Name) {
  if (Name.empty()) return nullptr;
  TAbstractXLAT *x = GetXlatByName(Name);
  // The lookup answers an unknown name with the default converter, so that one counts as no match.
  // Callers must expect null.
  return x == XlatTables().DefaultXlat() ? nullptr : x;
}

// Gives the pad's bytes after deciphering, so checks and decoding work on the same plain bytes for
// both kinds of pad.
std::string FileBytes(const std::u16string &FileName) {
  std::string bytes;
  if (IsEncipheredPadFile(FileName)) {
    LoadStoreFileToAnsiString(FileName, bytes);
    return bytes;
  }
  int error = 0;
  // Any result but 1 becomes an exception, which ReadPad catches and shows.
  if (ReadFileToStrA(FileName, bytes, error) != 1)
    throw Exception(u"Cannot read file \"" + FileName + u"\": " + GetWin32ErrorText(static_cast<std::uint32_t>(error)));
  return bytes;
}

// Both ways of writing start from plain bytes; enciphering is left to the store's own save
// routine.
void WriteFileBytes(const std::u16string &FileName, const std::string &Bytes) {
  if (IsEncipheredPadFile(FileName)) {
    TMemoryStream data;
    data.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    SaveStreamToStoreFile(FileName, data);
    return;
  }
  int error = 0;
  if (!WriteFileAtomically(FileName, Bytes, error))
    throw Exception(u"Cannot write file \"" + FileName + u"\": " + GetWin32ErrorText(static_cast<std::uint32_t>(error)));
}

// The check of a pad's bytes: their length and CRC-32.
std::string CheckOf(const std::string &Bytes) {
  // Starting from all ones and inverting at the end is the usual CRC-32 convention. Changing it
  // would make every check already in the settings mismatch.
  const std::uint32_t crc = Crc32Update(Bytes.data(), Bytes.size(), 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
  char hex[9];
  static const char kDigits[] = "0123456789abcdef";
  // Takes the highest four bits first and always fills eight digits, because checks are compared
  // as strings: a CRC of 0x1F over 5 bytes gives "5:0000001f".
  for (int i = 0; i < 8; ++i) hex[i] = kDigits[(crc >> (28 - 4 * i)) & 0xF];
  hex[8] = 0;
  return std::to_string(Bytes.size()) + ":" + hex;
}

}  // namespace

// The answer depends on the store's current state, so the same ".ext" path stops counting as
// enciphered once the store is no longer encrypted.
bool IsEncipheredPadFile(const std::u16string &FileName) {
  return IsStoreEncrypted() && GetFileExtUpper(FileName) == u".EXT";
}

std::u16string GetPadDefaultExt() { return IsStoreEncrypted() ? u"ext" : u"txt"; }

std::u16string SmartPadSettingsFile(const std::u16string &MailDir) {
  return MailDirOr(MailDir) + GetSmartPellamIniFileName();
}

std::u16string SmartPadMainFile(const std::u16string &MailDir) {
  return MailDirOr(MailDir) + GetSmartPellamTxtFileName();
}

// A charset name takes precedence over the code page, which counts only while FCharset is empty.
// The call can change the pad's encoding, so settings must be saved after it and not before.
std::string TPellamPad::ConvertTo8Bit(const std::u16string &Text) {
  // The code page follows, as a reload of the file would set it, and a
  // charset the user chose that cannot hold the text gives way.
  auto unicode = [&] {
    FCharset = "unicode";
    FCodepage = 1200;
    // Left set, the old choice would be put back into FCharset by the next ReadPad, although the
    // file now holds UTF-16.
    NewCharset.clear();
    return Utf16Bytes(Text, false);
  };
  auto byConverter = [&](const std::string &Name) {
    TAbstractXLAT *x = KnownXlat(Name);
    // An unknown charset and a text that does not fit end the same way: "5 €" in an iso-8859-1 pad
    // turns the pad to UTF-16.
    if (x && x->CanEncode(Text, static_cast<int>(Text.size()))) return x->FromUnicode(Text);
    return unicode();
  };
  if (FCharset == "unicode") return Utf16Bytes(Text, false);
  if (FCharset == "unicodeFFFE") return Utf16Bytes(Text, true);
  if (FCharset == "utf-7") return XlatTables().WideToUTF7(Text);
  if (FCharset == "utf-8") return GetXlatByName("utf-8")->FromUnicode(Text);
  if (!FCharset.empty()) return byConverter(FCharset);
  // FCharset stays empty after a save by code page, unless byConverter has to fall back to UTF-16.
  switch (FCodepage) {
    case 1200:
      return Utf16Bytes(Text, false);
    case 1201:
      return Utf16Bytes(Text, true);
    case 65000:
      return XlatTables().WideToUTF7(Text);
    case 65001:
      return GetXlatByName("utf-8")->FromUnicode(Text);
    // A pad fresh from AddPad has neither charset nor code page, so its first save without a read
    // in between makes it a UTF-16 pad.
    case 0:
      return unicode();
    default:
      return byConverter(CodePageToCharset(FCodepage));
  }
}

// The result is true in every case; missing keys give the defaults. Active is passed on as stored,
// without the range check LoadCfg makes, and it counts the main pad as 0, so Active 1 means
// Pads[0] here.
bool ReadSmartPadConfig(TSmartPadConfig &Config, const std::u16string &MailDir) {
  TBigIniFile ini(SmartPadSettingsFile(MailDir), true);
  // Clears whatever the caller's object held, since the loop below only appends.
  Config = TSmartPadConfig();
  const int count = ini.ReadInteger(kPads, "Count", 0);
  for (int i = 1; i <= count; ++i) {
    const std::u16string path = ini.ReadStringU(kPads, Key("Pad#", i), u"");
    if (!TrimW(path).empty()) Config.Pads.push_back(ExpandPathMacros(path));
  }
  Config.Active = ini.ReadInteger(kPads, "Active", 0);
  Config.TaskBar = ini.ReadBool(kOptions, "TaskBar", false);
  Config.StayOnTop = ini.ReadBool(kOptions, "StayOnTop", false);
  Config.MainCodepage = ini.ReadInteger(kOptions, "MainTabCodepage", LegacyAnsiCodePage());
  return true;
}

void WriteSmartPadOptions(bool TaskBar, bool StayOnTop, const std::u16string &MailDir) {
  TBigIniFile ini(SmartPadSettingsFile(MailDir), true);
  ini.WriteBool(kOptions, "TaskBar", TaskBar);
  ini.WriteBool(kOptions, "StayOnTop", StayOnTop);
  ini.FlushFile();
}

// Puts the main pad at index 0 at once. LoadCfg and SaveCfg take Pads.front() without a check, so
// this entry must stay there.
TNotesPadStore::TNotesPadStore(std::u16string MailDir) : fMailDir(MailDirOr(MailDir)) {
  auto main = std::make_unique<TPellamPad>();
  main->FName = SmartPadMainFile(fMailDir);
  Pads.emplace_back(u"", std::move(main));
}

void TNotesPadStore::Error(const std::u16string &Text) {
  if (ShowError)
    ShowError(Text);
  else
    ErrorBox(Text);
}

// Appends to the list, so it belongs on a freshly constructed store; a second call would list the
// further pads twice.
void TNotesPadStore::LoadCfg() {
  TBigIniFile ini(SmartPadSettingsFile(fMailDir), true);
  const int count = ini.ReadInteger(kPads, "Count", 0);
  for (int i = 1; i <= count; ++i) {
    auto pad = std::make_unique<TPellamPad>();
    // An entry with an empty path is kept here, unlike in ReadSmartPadConfig, so that list index
    // and settings number stay equal.
    pad->FName = ExpandPathMacros(ini.ReadStringU(kPads, Key("Pad#", i), u""));
    pad->FCodepage = ini.ReadInteger(kPads, Key("Codepage#", i), LegacyAnsiCodePage());
    pad->FCharset = ini.ReadStringA(kPads, Key("Charset#", i), "");
    pad->Pos.X = ini.ReadInteger(kPads, Key("CursorX#", i), 0);
    pad->Pos.Y = ini.ReadInteger(kPads, Key("CursorY#", i), 0);
    pad->FCheck = ini.ReadStringA(kPads, Key("Check#", i), "");
    pad->FOldCheck = ini.ReadStringA(kPads, Key("OldCheck#", i), "");
    // Has to be made the same way as in AddPad, which finds an already listed file by this key.
    std::u16string key = UpperCaseW(pad->FName);
    Pads.emplace_back(std::move(key), std::move(pad));
  }
  TPellamPad &main = *Pads.front().second;
  main.FCodepage = ini.ReadInteger(kOptions, "MainTabCodepage", LegacyAnsiCodePage());
  main.FCharset = ini.ReadStringA(kOptions, "MainTabCharset", "");
  main.Pos.X = ini.ReadInteger(kOptions, "MainTabCursorX", 0);
  main.Pos.Y = ini.ReadInteger(kOptions, "MainTabCursorY", 0);
  main.FCheck = ini.ReadStringA(kOptions, "MainTabCheck", "");
  main.FOldCheck = ini.ReadStringA(kOptions, "MainTabOldCheck", "");
  TaskBar = ini.ReadBool(kOptions, "TaskBar", false);
  StayOnTop = ini.ReadBool(kOptions, "StayOnTop", false);
  Active = ini.ReadInteger(kPads, "Active", 0);
  // With two further pads the list has three entries, so 2 is kept while 3 and -1 become 0.
  if (Active < 0 || Active >= static_cast<int>(Pads.size())) Active = 0;
}

// Rewrites keys 1 to Count and leaves higher numbers from a formerly longer list in the file;
// readers stop at Count and never reach them.
void TNotesPadStore::SaveCfg() {
  TBigIniFile ini(SmartPadSettingsFile(fMailDir), true);
  const TPellamPad &main = *Pads.front().second;
  ini.WriteInteger(kOptions, "MainTabCodepage", main.FCodepage);
  ini.WriteStringA(kOptions, "MainTabCharset", main.FCharset);
  ini.WriteInteger(kOptions, "MainTabCursorX", main.Pos.X);
  ini.WriteInteger(kOptions, "MainTabCursorY", main.Pos.Y);
  ini.WriteStringA(kOptions, "MainTabCheck", main.FCheck);
  ini.WriteStringA(kOptions, "MainTabOldCheck", main.FOldCheck);
  const int count = static_cast<int>(Pads.size()) - 1;
  ini.WriteInteger(kPads, "Count", count);
  for (int i = 1; i <= count; ++i) {
    const TPellamPad &pad = *Pads[static_cast<std::size_t>(i)].second;
    // The counterpart of ExpandPathMacros in LoadCfg; in memory FName holds the expanded path.
    ini.WriteStringU(kPads, Key("Pad#", i), CollapsePathMacros(pad.FName));
    ini.WriteInteger(kPads, Key("Codepage#", i), pad.FCodepage);
    ini.WriteStringA(kPads, Key("Charset#", i), pad.FCharset);
    ini.WriteInteger(kPads, Key("CursorX#", i), pad.Pos.X);
    ini.WriteInteger(kPads, Key("CursorY#", i), pad.Pos.Y);
    ini.WriteStringA(kPads, Key("Check#", i), pad.FCheck);
    ini.WriteStringA(kPads, Key("OldCheck#", i), pad.FOldCheck);
  }
  ini.WriteInteger(kPads, "Active", Active);
  ini.FlushFile();
}

// Changes only the list: Active stays as it is, and the settings learn of the pad at the next
// SaveCfg.
int TNotesPadStore::AddPad(const std::u16string &FileName) {
  const std::u16string key = UpperCaseW(FileName);
  for (std::size_t i = 1; i < Pads.size(); ++i)
    if (Pads[i].first == key) return static_cast<int>(i);
  auto pad = std::make_unique<TPellamPad>();
  pad->FName = FileName;
  Pads.emplace_back(key, std::move(pad));
  return static_cast<int>(Pads.size()) - 1;
}

void TNotesPadStore::ClosePad(int Index) {
  // The main pad cannot be closed.
  if (Index < 1 || Index >= static_cast<int>(Pads.size())) return;
  Pads.erase(Pads.begin() + Index);
  // Keeps the same pad active when one before it goes: closing 2 with 3 active gives 2. Closing
  // the active pad 2 itself moves to 1.
  if (Active >= Index) Active = Active > 0 ? Active - 1 : 0;
  SaveCfg();
}

std::u16string TNotesPadStore::ReadPad(int Index) {
  if (Index < 0 || Index >= static_cast<int>(Pads.size())) return {};
  TPellamPad &pad = *Pads[static_cast<std::size_t>(Index)].second;
  // A pad whose file does not exist yet reads as empty without an error, and its encoding and
  // checks stay untouched.
  if (!IsExistingFile(pad.FName)) return {};
  try {
    const std::string bytes = FileBytes(pad.FName);
    if (IsEncipheredPadFile(pad.FName) && !pad.FCheck.empty()) {
      const std::string check = CheckOf(bytes);
      // CheckModify stores the new check before it writes the file, so bytes matching the older
      // check mean an interrupted save and not damage.
      if (check == pad.FOldCheck) {
        // The last save did not reach the file: it holds the text before it.
        pad.FCheck = check;
      } else if (check != pad.FCheck) {
        // Reporting does not stop the read: the bytes are still decoded and returned below.
        ReportDamagedFile(kUnit, pad.FName,
                          u"the notes pad holds " + Utf8ToUtf16(std::to_string(bytes.size())) +
                              u" bytes that are not those saved last");
      }
    }
    if (pad.FCharset.empty() && pad.FCodepage != 0) pad.FCharset = CodePageToCharset(pad.FCodepage);
    std::u16string charset(pad.FCharset.begin(), pad.FCharset.end());
    bool valid = false;
    std::u16string text = DecodeTextByCharset(bytes, charset, valid);
    // The charset is read back after decoding because the decoder can replace it, for instance by
    // what a byte-order mark says. A second try is made only where OldCharset would differ from
    // the first.
    if (!valid && pad.OldCharset != pad.FCharset) {
      charset.assign(pad.OldCharset.begin(), pad.OldCharset.end());
      text = DecodeTextByCharset(bytes, charset, valid);
    }
    // The user's choice is recorded even when the text was decoded otherwise: a file marked as
    // UTF-8 with NewCharset "koi8-r" shows its UTF-8 text but will be saved as koi8-r.
    const std::string found = pad.NewCharset.empty() ? std::string(charset.begin(), charset.end()) : pad.NewCharset;
    pad.FCharset = found;
    if (TAbstractXLAT *x = KnownXlat(found)) pad.FCodepage = x->WindowsCodePage;
    return text;
  } catch (const std::exception &e) {
    Error(ExceptionMessage(e));
    return {};
  }
}

// Works on the active pad only, so Active must be set before the call. Nothing modified, or Active
// out of range, counts as success.
bool TNotesPadStore::CheckModify(const std::u16string &Text, bool &Modified) {
  if (Active < 0 || Active >= static_cast<int>(Pads.size()) || !Modified) return true;
  TPellamPad &pad = *Pads[static_cast<std::size_t>(Active)].second;
  try {
    std::u16string dir, name, ext;
    SplitFileNameW(pad.FName, dir, name, ext);
    if (!dir.empty()) ForceDirectoriesLogged(dir);
    // Converting comes before any file is touched, and before SaveCfg, because it may change the
    // charset to be stored.
    const std::string bytes = pad.ConvertTo8Bit(Text);
    // A file found damaged is kept aside, never written over.
    if (!KeepAsideIfReportedDamaged(kUnit, pad.FName))
      throw Exception(u"Cannot write file \"" + pad.FName + u"\": the damaged file cannot be kept aside");
    if (IsEncipheredPadFile(pad.FName)) {
      // Either text is whole if the write below does not get through.
      if (IsExistingFile(pad.FName)) pad.FOldCheck = pad.FCheck;
      else pad.FOldCheck.clear();
      pad.FCheck = CheckOf(bytes);
    } else {
      // Plain pads carry no check, so edits made by other programs are not taken for damage.
      pad.FCheck.clear();
      pad.FOldCheck.clear();
    }
    // Must come before the write. If the program stops in between, the file still matches
    // FOldCheck and reads as whole; in the other order the new bytes would match neither stored
    // check and be reported as damaged.
    SaveCfg();  // stores a charset the conversion changed and the check
    WriteFileBytes(pad.FName, bytes);
  } catch (const std::exception &e) {
    Error(ExceptionMessage(e));
    return false;
  }
  // Reached only after the write succeeded, so a failed save leaves the text marked as modified.
  Modified = false;
  return true;
}

namespace {

// The backup stores the further pads of the settings.
struct TBackupPadFiles {
  // Runs while globals are constructed, so the callback is in place before main. The settings are
  // read afresh at each call, from the default mail folder.
  TBackupPadFiles() {
    BackupWriterServices().NotePadFiles = [] {
      std::vector<std::pair<std::u16string, bool>> out;
      TSmartPadConfig config;
      if (ReadSmartPadConfig(config))
        for (const std::u16string &p : config.Pads) out.emplace_back(p, IsEncipheredPadFile(p));
      return out;
    };
  }
} gBackupPadFiles;

// A restore merges a further pad of an archive into the configured pad of
// its file name (or the encrypted store's ".ext" for ".txt"), else into a new
// pad of the data directory that joins the settings. Only text pads are made.
struct TRestorePadFiles {
  TRestorePadFiles() {
    // An empty path in the result means the archive's pad is refused.
    RestoreServices().PadFile = [](const std::u16string &PadName) -> std::pair<std::u16string, bool> {
      const std::u16string ext = GetFileExtUpper(PadName);
      if (ext != u".TXT" && ext != u".EXT") return {};
      // Both extensions are four characters with the dot, so cutting four fits either: in an
      // encrypted store "list.txt" becomes "list.ext", in a plain one "list.ext" becomes
      // "list.txt".
      const std::u16string variant = PadName.substr(0, PadName.size() - 4) + u"." + GetPadDefaultExt();
      TSmartPadConfig config;
      ReadSmartPadConfig(config);
      for (const std::u16string &p : config.Pads) {
        const std::size_t slash = p.find_last_of(u"/\\");
        // Configured pads are full paths while PadName is compared as a bare name, so the folder
        // is cut off first. The first pad that matches is taken.
        const std::u16string name = slash == std::u16string::npos ? p : p.substr(slash + 1);
        if (CompareTextW(name, PadName) == 0 || CompareTextW(name, variant) == 0) return {p, IsEncipheredPadFile(p)};
      }
      const std::u16string path = MailDirOr(u"") + variant;
      TBigIniFile ini(SmartPadSettingsFile(u""), true);
      const int count = static_cast<int>(config.Pads.size()) + 1;
      ini.WriteInteger(kPads, "Count", count);
      // Only the settings entry is made here; the pad file itself is not created.
      ini.WriteStringU(kPads, Key("Pad#", count), CollapsePathMacros(path));
      ini.FlushFile();
      return {path, IsEncipheredPadFile(path)};
    };
  }
} gRestorePadFiles;

// A pad file the restore is about to merge into, and settings it may have
// brought back, no longer say what the program saved last: the pad's check is
// forgotten, so that its next read takes the file as it is.
struct TRestoredPadChecks {
  TRestoredPadChecks() {
    RestoreServices().PadRestored = [](const std::u16string &File) {
      // Compares device and inode when the paths differ as text, so another spelling of the path
      // or a link to the same file still matches. That needs both files to exist.
      auto same = [&File](const std::u16string &Path) {
        if (Path == File) return true;
        struct stat a {}, b {};
        return ::stat(Utf16ToUtf8(Path).c_str(), &a) == 0 && ::stat(Utf16ToUtf8(File).c_str(), &b) == 0 &&
               a.st_dev == b.st_dev && a.st_ino == b.st_ino;
      };
      TBigIniFile ini(SmartPadSettingsFile(u""), true);
      if (same(SmartPadMainFile(u""))) {
        // An empty check makes ReadPad skip the comparison. Only the settings change here: a store
        // loaded earlier keeps its checks in memory.
        ini.WriteStringA(kOptions, "MainTabCheck", "");
        ini.WriteStringA(kOptions, "MainTabOldCheck", "");
      }
      const int count = ini.ReadInteger(kPads, "Count", 0);
      for (int i = 1; i <= count; ++i) {
        // Goes on after a match, so several entries leading to the same file are all cleared.
        if (!same(ExpandPathMacros(ini.ReadStringU(kPads, Key("Pad#", i), u"")))) continue;
        ini.WriteStringA(kPads, Key("Check#", i), "");
        ini.WriteStringA(kPads, Key("OldCheck#", i), "");
      }
      ini.FlushFile();
    };
  }
} gRestoredPadChecks;

}  // namespace
