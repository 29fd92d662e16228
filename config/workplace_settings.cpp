/*
 * Loads and stores the program's settings between global.ini, or a file the caller names, and the
 * objects that WorkplaceSettings and PgpWindowSettings return. A set of flags picks the parts;
 * each part's function works in the section "General" and returns to it, and parts kept elsewhere
 * are reached through the section hooks. Passwords go to a separate secrets file with a check
 * value, and what was read from it is remembered so that only changes are written back. A load
 * logs its failures and keeps what it has read, while a store passes failures of the settings file
 * on to its caller.
 */
#include "config/workplace_settings.h"

#include "foundation/hook_tables.h"

#include "foundation/hook_tables.h"


#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>

#include "config/damaged_files.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

void Log(const std::u16string &Text) { StartupTimingLog(Text); }

std::u16string K(const char *Key) { return Utf8ToUtf16(Key); }

// The lists kept in one text hold line breaks, which would split the INI
// line: they are written with CR, LF and the backslash as hex escapes.
std::u16string EscapeListText(const std::u16string &S) {
  // The backslash must be escaped too: a text that really holds "\0D" is written as "\5C0D" and so
  // does not come back as a line break.
  std::u16string out;
  for (char16_t c : S) {
    if (c == u'\r')
      out += u"\\0D";
    else if (c == u'\n')
      out += u"\\0A";
    else if (c == u'\\')
      out += u"\\5C";
    else
      out += c;
  }
  return out;
}

std::u16string UnescapeListText(const std::u16string &S) {
  std::u16string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    // A backslash counts as an escape only with two characters after it that form a known code;
    // otherwise it is kept as it stands. Decoded text is not scanned again, so "\5C0D" gives "\0D"
    // and no line break.
    if (S[i] == u'\\' && i + 2 < S.size()) {
      const std::u16string code = S.substr(i + 1, 2);
      if (code == u"0D" || code == u"0d") {
        out += u'\r';
        i += 2;
        continue;
      }
      if (code == u"0A" || code == u"0a") {
        out += u'\n';
        i += 2;
        continue;
      }
      if (code == u"5C" || code == u"5c") {
        out += u'\\';
        i += 2;
        continue;
      }
    }
    out += S[i];
  }
  return out;
}

std::u16string WorkingDir() {
  // The hook decides when it is set; the default mail directory is only the fallback.
  auto &h = WorkplaceSectionHooks();
  return h.WorkingDirectory ? h.WorkingDirectory() : GetDefaultMailDir();
}

// The working directory exists (made with its parents) and takes a new file;
// otherwise message 630 and the process ends.
void CheckWorkingDirectory() {
  const std::u16string dir = WorkingDir();
  bool ok = ForceDirectoriesLogged(dir);
  if (ok) {
    const std::string probe = Utf16ToUtf8(AppendPathW(dir, u"test.tmp"));
    // O_NOFOLLOW makes the open fail when test.tmp is a symbolic link, so the probe never empties
    // a file the link points to. Creating a real file shows more than the directory's mode bits
    // would, such as a file system mounted read-only.
    int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    ok = fd >= 0;
    if (ok) {
      ::close(fd);
      ::unlink(probe.c_str());
    }
  }
  if (ok) return;
  const std::u16string text = FormatW(GetLngString(630), {dir});
  // The message is shown before the process ends, through the service when there is one, since
  // this early in the start it may not be set.
  if (FoundationServices().ErrorBox)
    FoundationServices().ErrorBox(text);
  else
    ErrorBox(text);
  auto &h = WorkplaceSectionHooks();
  // Without a working directory the start failed.
  if (h.TerminateProcess)
    h.TerminateProcess(1);
  else
    TerminateProcessNow(1);
}

// ---- passwords ----

// What the secret store held for each password key at the last load: Known
// is false when nothing could be read for it. A password is written back only
// when it differs from that, so a store that could not be read, or a key it
// lacks, is never written over with "no password".
struct TLoadedSecret {
  bool Known = false;
  std::u16string Value;
};

std::map<std::string, TLoadedSecret> &LoadedSecrets() {
  // Allocated once and never destroyed, so it can still be used while other static objects are
  // being torn down.
  static auto *m = new std::map<std::string, TLoadedSecret>;
  return *m;
}

bool ReadSecret(const std::u16string &Name, std::u16string &Secret) {
  auto &h = WorkplaceSecretHooks();
  // A missing hook, an absent key and a failed read all give false, so the caller treats each of
  // them as "not known". Failures are only logged, which keeps one bad password from ending the
  // whole load.
  if (!h.Read) return false;
  try {
    return h.Read(Name, Secret);
  } catch (const std::exception &e) {
    WriteExLog(u"workplace_settings", u"ReadSecret", &e);
    return false;
  }
}

// The stored secret wins; an older global.ini may still hold the scrambled form.
std::u16string LoadPassword(TConfigStorageIni &Store, const char *Key) {
  std::u16string secret;
  if (ReadSecret(K(Key), secret)) {
    // An empty secret that was read counts as known too, so the older line is not consulted for
    // it.
    LoadedSecrets()[Key] = {true, secret};
    return secret;
  }
  // Recorded as not known even when the scrambled form below gives a password. The next
  // StorePassword therefore writes that password to the secret store and then empties the plain
  // line.
  LoadedSecrets()[Key] = {false, std::u16string()};
  const std::u16string scrambled = Store.ReadNonPathString(K(Key), std::u16string());
  if (scrambled.empty()) return std::u16string();
  return UnscramblePassword(Utf16ToUtf8(scrambled), true);
}

// The secret goes to the encrypted store; only once it is there is the
// plain file's line emptied, so a failure never loses the password.
void StorePassword(TConfigStorageIni &Store, const char *Key, const std::u16string &Value) {
  auto &h = WorkplaceSecretHooks();
  if (!h.Write) return;
  // A key that was never loaded counts as not known, just like one whose read failed.
  const auto it = LoadedSecrets().find(Key);
  const bool known = it != LoadedSecrets().end() && it->second.Known;
  // Nothing was read and nothing is set: there is nothing to store.
  if (!known && Value.empty()) return;
  // With "a" read and "a" set nothing is written; with "a" read and an empty value set, the empty
  // value is written, which is how a password is removed.
  if (!known || it->second.Value != Value) {
    try {
      h.Write(K(Key), Value);
    } catch (const std::exception &e) {
      WriteExLog(u"workplace_settings", u"StorePassword", &e);
      // Returning here leaves the line in the plain file, which may be the only copy of the
      // password.
      return;
    }
    // Remembered only after the write succeeded, so a failed write is tried again at the next
    // store.
    LoadedSecrets()[Key] = {true, Value};
  }
  // Reached for an unchanged password as well, so an old scrambled line is emptied even when the
  // secret store already held the value.
  if (Store.KeyExists(K(Key))) Store.WriteNonPathString(K(Key), std::u16string());
}

// ---- the parts of "General" ----

void LoadStartup(TConfigStorageIni &S, TWorkplaceSettings &W) {
  Log(u"LoadWorkplaceSettingsEx.ssfStartup - Start");
  // The legacy code pages first: the texts after them are read through them.
  const int ansi = S.ReadInteger(u"LegacyAnsiCodePage", LegacyAnsiCodePage());
  if (ansi != LegacyAnsiCodePage() && IsCodePageSupported(ansi)) SetLegacyAnsiCodePage(ansi);
  const int oem = S.ReadInteger(u"LegacyOemCodePage", LegacyOemCodePage());
  if (oem != LegacyOemCodePage() && IsCodePageSupported(oem)) SetLegacyOemCodePage(oem);
  // A negative language means that none was chosen yet; the language now in use then serves as the
  // default.
  W.Language = S.ReadInteger(u"Language", W.Language >= 0 ? W.Language : CurrentLanguage());
  Log(u"LoadWorkplaceSettingsEx.ssfStartup - Language read");
  W.WorkingDirectory = S.ReadNonPathString(u"Working Directory", W.WorkingDirectory);
  Log(u"LoadWorkplaceSettingsEx.ssfStartup - WDir read");
  W.Version = S.ReadNonPathString(u"Version", W.Version);
  Log(u"LoadWorkplaceSettingsEx.ssfStartup - DONE!");
}

void StoreStartup(TConfigStorageIni &S, TWorkplaceSettings &W) {
  // The code pages come from the running program and not from W, as LoadStartup applies them at
  // once and keeps no copy there.
  S.WriteInteger(u"LegacyAnsiCodePage", LegacyAnsiCodePage());
  S.WriteInteger(u"LegacyOemCodePage", LegacyOemCodePage());
  S.WriteInteger(u"Language", W.Language >= 0 ? W.Language : CurrentLanguage());
  // The version of the running program is written, not the W.Version that was loaded, so the file
  // names the program that last stored it.
  S.WriteNonPathString(u"Version", GetFileVersionText());
  S.WriteInteger(u"EncryptedLayerMode", 6);
}

// These macros are applied to the key lists, one call for each field, and expect S and W as local
// names. The list's default D is not used: the field's present value is the fallback, so an absent
// key leaves it unchanged.
#define PELLAM_WP_READ_I(F, Key, D) W.F = S.ReadInteger(K(Key), W.F);
#define PELLAM_WP_READ_B(F, Key, D) W.F = S.ReadBool(K(Key), W.F);
#define PELLAM_WP_READ_T(F, Key, D) W.F = S.ReadNonPathString(K(Key), W.F);
#define PELLAM_WP_READ_P(F, Key, D) W.F = S.ReadPathString(K(Key), W.F);
#define PELLAM_WP_READ_LP(F, Key) W.F = S.ReadPathString(K(Key), W.F);
#define PELLAM_WP_WRITE_I(F, Key, D) S.WriteInteger(K(Key), W.F);
#define PELLAM_WP_WRITE_B(F, Key, D) S.WriteBool(K(Key), W.F);
#define PELLAM_WP_WRITE_T(F, Key, D) S.WriteNonPathString(K(Key), W.F);
#define PELLAM_WP_WRITE_P(F, Key, D) S.WritePathString(K(Key), W.F);
// Last directories are written as full paths, so they do not depend on the current directory of a
// later run. An empty one stays empty.
#define PELLAM_WP_WRITE_LP(F, Key) S.WritePathString(K(Key), W.F.empty() ? W.F : ExpandFileNameW(W.F));

void LoadEnvironment(TConfigStorageIni &S, TWorkplaceSettings &W) {
  // Comes before anything is read, as it may end the process when the working directory cannot be
  // used.
  CheckWorkingDirectory();
  PELLAM_WP_ENVIRONMENT_KEYS(PELLAM_WP_READ_I, PELLAM_WP_READ_B, PELLAM_WP_READ_T, PELLAM_WP_READ_P)
  W.AddressBookFile = S.ReadNonPathString(u"Address Book file", W.AddressBookFile);
  W.MessageBaseVersion = S.ReadInteger(u"MessageBaseVersion", W.MessageBaseVersion);
  W.AssociationsStored = S.ReadInteger(u"Associations Stored", W.AssociationsStored);
  W.NeedUndockMainQSearch = S.ReadBool(u"NeedUndockMainQSearch", W.NeedUndockMainQSearch);
  W.MapiProviderLibrary = S.ReadNonPathString(u"MapiProviderLibrary", W.MapiProviderLibrary);
}

void StoreEnvironment(TConfigStorageIni &S, TWorkplaceSettings &W) {
  PELLAM_WP_ENVIRONMENT_KEYS(PELLAM_WP_WRITE_I, PELLAM_WP_WRITE_B, PELLAM_WP_WRITE_T, PELLAM_WP_WRITE_P)
  S.WriteInteger(u"MessageBaseVersion", 3);
  S.WriteInteger(u"Associations Stored", 1);
  S.WriteBool(u"NeedUndockMainQSearch", true);
  // An empty name writes nothing, and a line already in the file stays.
  if (!W.MapiProviderLibrary.empty()) S.WriteNonPathString(u"MapiProviderLibrary", W.MapiProviderLibrary);
}

void LoadLastDirs(TConfigStorageIni &S, TWorkplaceSettings &W) { PELLAM_WP_LASTDIR_KEYS(PELLAM_WP_READ_LP) }
void StoreLastDirs(TConfigStorageIni &S, TWorkplaceSettings &W) { PELLAM_WP_LASTDIR_KEYS(PELLAM_WP_WRITE_LP) }

void LoadSelected(TConfigStorageIni &S, TWorkplaceSettings &W) {
  PELLAM_WP_SELECTED_KEYS(PELLAM_WP_READ_I, PELLAM_WP_READ_B, PELLAM_WP_READ_T)
}
void StoreSelected(TConfigStorageIni &S, TWorkplaceSettings &W) {
  PELLAM_WP_SELECTED_KEYS(PELLAM_WP_WRITE_I, PELLAM_WP_WRITE_B, PELLAM_WP_WRITE_T)
}

void LoadPrefs(TConfigStorageIni &S, TWorkplaceSettings &W) {
  // Kept to see whether the file brings another first day; the hook is called only for a real
  // change.
  const int firstDay = W.FirstDayOfWeek;
  PELLAM_WP_PREF_KEYS(PELLAM_WP_READ_I, PELLAM_WP_READ_B, PELLAM_WP_READ_T)
  if (W.FirstDayOfWeek != firstDay) WorkplaceSectionHooks().ApplyFirstDayOfWeek(W.FirstDayOfWeek);
  W.RASLoginPwd = LoadPassword(S, "RAS Login Pwd");
  W.SOCKSProxyPassword = LoadPassword(S, "SOCKS Proxy Password");
  W.HttpProxyPassword = LoadPassword(S, "Http Proxy Password");
  // A delay below one second stands for the older threshold in minutes.
  W.RedialDelay = S.ReadInteger(u"Redial delay", W.RedialDelay);
  // For example a delay of 0 with an older threshold of 2 gives 120. When the older key is absent
  // too, a delay of 0 stays 0.
  if (W.RedialDelay < 1) W.RedialDelay = S.ReadInteger(u"Dial Treshhold", W.RedialDelay) * 60;
  W.CopyToOutboxProhibited = S.ReadBool(u"CopyToOutboxProhibited", W.CopyToOutboxProhibited);
  W.MslOrder2 = S.ReadNonPathString(u"MslOrder2", W.MslOrder2);
  // The older order is converted only when the newer key gives nothing, so a stored MslOrder2 wins
  // over it.
  if (W.MslOrder2.empty()) {
    const std::u16string old = S.ReadNonPathString(u"MslOrder", std::u16string());
    if (!old.empty()) W.MslOrder2 = WorkplaceSectionHooks().ConvertMslOrder(old);
  }
  // The test for the key tells an absent line, which keeps the present list, from an empty one,
  // which clears it.
  if (S.KeyExists(u"HideInfoBlocks"))
    W.HideInfoBlocks = UnescapeListText(S.ReadNonPathString(u"HideInfoBlocks", std::u16string()));
  if (S.KeyExists(u"TemplatePreviewHeaders"))
    W.TemplatePreviewHeaders = UnescapeListText(S.ReadNonPathString(u"TemplatePreviewHeaders", std::u16string()));
  std::uint8_t bin[8];
  // When the block cannot be read, LastBirthCheck keeps its value.
  if (S.ReadBinaryDataFixedBlock(u"LastBirthCheckBin", bin, 8)) {
    std::uint64_t v = 0;
    // The lowest byte comes first in the file, whatever the machine's own byte order: 01 02
    // followed by six zero bytes gives 0x0201, which is 513.
    for (int i = 7; i >= 0; --i) v = (v << 8) | bin[i];
    W.LastBirthCheck = static_cast<std::int64_t>(v);
  }
  S.ReadBinaryDataFixedBlock(u"CC Columns", W.CCColumns.data(), static_cast<int>(W.CCColumns.size()));
  S.ReadBinaryDataFixedBlock(u"SO Columns", W.SOColumns.data(), static_cast<int>(W.SOColumns.size()));
}

void StorePrefs(TConfigStorageIni &S, TWorkplaceSettings &W) {
  std::uint8_t bin[8];
  std::uint64_t v = static_cast<std::uint64_t>(W.LastBirthCheck);
  // The reverse of the loop in LoadPrefs: 513 gives the bytes 01 02 and then six zeros. The
  // unsigned copy makes the shifts well defined for a negative time.
  for (int i = 0; i < 8; ++i) bin[i] = static_cast<std::uint8_t>(v >> (8 * i));
  S.WriteBinaryData(u"LastBirthCheckBin", bin, 8);
  // This list does not cover the keys written by hand below, which need a conversion or a store of
  // their own; a new key of that kind must be added to LoadPrefs as well.
  PELLAM_WP_PREF_KEYS(PELLAM_WP_WRITE_I, PELLAM_WP_WRITE_B, PELLAM_WP_WRITE_T)
  StorePassword(S, "RAS Login Pwd", W.RASLoginPwd);
  StorePassword(S, "SOCKS Proxy Password", W.SOCKSProxyPassword);
  StorePassword(S, "Http Proxy Password", W.HttpProxyPassword);
  S.WriteInteger(u"Redial delay", W.RedialDelay);
  S.WriteNonPathString(u"MslOrder2", W.MslOrder2);
  S.WriteNonPathString(u"HideInfoBlocks", EscapeListText(W.HideInfoBlocks));
  S.WriteNonPathString(u"TemplatePreviewHeaders", EscapeListText(W.TemplatePreviewHeaders));
  S.WriteBinaryData(u"CC Columns", W.CCColumns.data(), static_cast<int>(W.CCColumns.size()));
  S.WriteBinaryData(u"SO Columns", W.SOColumns.data(), static_cast<int>(W.SOColumns.size()));
}

// The quoting and wrapping values of "Editor"; a value out of its range in
// the file is brought back into it.
void LoadQuoteWrap(TConfigStorageIni &S, TWorkplaceSettings &W) {
  S.SetSection(u"Editor");
  W.SmartWrapQuotes = S.ReadBool(u"SmartWrapQuotes", W.SmartWrapQuotes);
  // A margin of 40000 in the file becomes 32000, and a quote position of 0 becomes 1.
  W.QuoteWrapWidth = std::clamp(S.ReadInteger(u"Left margin", W.QuoteWrapWidth), 0, 32000);
  W.WrapInWindowsEditor = S.ReadBool(u"Wrap in Windows editor", W.WrapInWindowsEditor);
  W.QuoteNameLimit = std::clamp(S.ReadInteger(u"Quote Position", W.QuoteNameLimit), 1, 60);
  // The functions that follow read their keys without choosing a section, so "General" must be
  // current again.
  S.SetSection(u"General");
}

void StoreQuoteWrap(TConfigStorageIni &S, const TWorkplaceSettings &W) {
  S.SetSection(u"Editor");
  S.WriteBool(u"SmartWrapQuotes", W.SmartWrapQuotes);
  S.WriteInteger(u"Left margin", W.QuoteWrapWidth);
  S.WriteBool(u"Wrap in Windows editor", W.WrapInWindowsEditor);
  S.WriteInteger(u"Quote Position", W.QuoteNameLimit);
  S.SetSection(u"General");
}

void LoadPgpWindowBounds(TConfigStorageIni &S, const char16_t *Prefix, TPgpWindowBounds &B) {
  // The prefix is joined to each name without a separator, giving keys such as "KeysLeft" and
  // "LogWidth", so both windows share one section.
  const std::u16string p(Prefix);
  B.Left = S.ReadInteger(p + u"Left", B.Left);
  B.Top = S.ReadInteger(p + u"Top", B.Top);
  B.Width = S.ReadInteger(p + u"Width", B.Width);
  B.Height = S.ReadInteger(p + u"Height", B.Height);
}

void StorePgpWindowBounds(TConfigStorageIni &S, const char16_t *Prefix, const TPgpWindowBounds &B) {
  const std::u16string p(Prefix);
  S.WriteInteger(p + u"Left", B.Left);
  S.WriteInteger(p + u"Top", B.Top);
  S.WriteInteger(p + u"Width", B.Width);
  S.WriteInteger(p + u"Height", B.Height);
}

void LoadPgpWindows(TConfigStorageIni &S) {
  // These bounds live in their own global object and not in the settings W, which is why this
  // function takes no W.
  TPgpWindowSettings &P = PgpWindowSettings();
  S.SetSection(u"PGP Windows");
  LoadPgpWindowBounds(S, u"Keys", P.KeyManager);
  LoadPgpWindowBounds(S, u"Log", P.Log);
  P.LogStayOnTop = S.ReadBool(u"Log Stay on Top", P.LogStayOnTop);
  S.SetSection(u"General");
}

void StorePgpWindows(TConfigStorageIni &S) {
  const TPgpWindowSettings &P = PgpWindowSettings();
  S.SetSection(u"PGP Windows");
  StorePgpWindowBounds(S, u"Keys", P.KeyManager);
  StorePgpWindowBounds(S, u"Log", P.Log);
  S.WriteBool(u"Log Stay on Top", P.LogStayOnTop);
  S.SetSection(u"General");
}

void Section(TWorkplaceSectionStep Step, TConfigStorageIni &S) {
  // A hook may leave another section selected. Choosing "General" afterwards lets the next part
  // read and write its keys where it expects them.
  WorkplaceSectionHooks().Section(Step, S);
  S.SetSection(u"General");
}

// Indexed by the number of the flag, so the order must follow TSettingsStoreFlag, and a new flag
// needs its name here.
const char16_t *const kFlagNames[] = {u"ssfStartup",   u"ssfWindowSize", u"ssfLastDir", u"ssfSelectedObject",
                                      u"ssfGlobalPref", u"ssfEnvironment", u"ssfEditor", u"ssfTicker",
                                      u"ssfHdrData",   u"ssfXLTs",       u"ssfWorkingDir"};

}  // namespace

std::u16string SettingsStoreFlagName(TSettingsStoreFlag F) {
  const int i = static_cast<int>(F);
  // A number outside the table gives an empty name instead of a read past its end.
  return (i >= 0 && i <= ssfWorkingDir) ? std::u16string(kFlagNames[i]) : std::u16string();
}

std::u16string SettingsStoreFlagsText(TSettingsStoreFlags Flags) {
  std::u16string out;
  for (int i = 0; i <= ssfWorkingDir; ++i) {
    if (!SsfHas(Flags, static_cast<TSettingsStoreFlag>(i))) continue;
    if (!out.empty()) out += u", ";
    out += kFlagNames[i];
  }
  return out;
}

TWorkplaceSettings &WorkplaceSettings() {
  // Made at the first call and never destroyed, so references to it stay valid until the process
  // ends.
  static auto *s = new TWorkplaceSettings;
  return *s;
}

TPgpWindowSettings &PgpWindowSettings() {
  static auto *s = new TPgpWindowSettings;
  return *s;
}

void ResetWorkplaceSettings() {
  // The defaults are assigned into the existing objects, so references that others hold stay valid
  // and see the new values.
  WorkplaceSettings() = TWorkplaceSettings();
  PgpWindowSettings() = TPgpWindowSettings();
  // What was read before no longer matches the emptied passwords. With it forgotten, a store after
  // the reset counts them as not known and does not write empty values over the stored secrets.
  LoadedSecrets().clear();
}

PL_HOOK_TABLE(TWorkplaceSectionHooks, WorkplaceSectionHooks)

std::u16string WorkplaceSecretsFileName() { return AppendPathW(WorkingDir(), u"WorkplaceSecrets.ENI"); }

namespace {

// The secrets file is the INI section "General" of the values and the section
// "Check" whose "CRC" is the CRC-32 of the General lines (trimmed, each ended
// by LF): a single changed byte shows. A file without the check, as first
// written, counts as sound when every line is a section name or a key and
// value of printable text.
constexpr char kSecretCheckSection[] = "Check";
constexpr char kSecretCheckKey[] = "CRC";

// Missing is kept apart from Damaged because a missing file is simply created, while a damaged one
// is reported and moved aside before a new one is written.
enum class TSecretFile { Missing, Sound, Damaged };

std::string SecretLinesCheck(TBigIniFile &Ini) {
  // Only "General" is summed: the check's own section must stay out, or writing the check would
  // change the sum it holds.
  const std::string text = Ini.SectionItemsText("General");
  std::string canonical;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    // Lines are trimmed and ended by a single LF, so blanks around a line or another kind of line
    // end do not change the sum.
    canonical += TrimA(std::string_view(text).substr(at, end - at));
    canonical += '\n';
    // Steps over CR LF. After a last line without one, this passes the end of the text and
    // finishes the loop.
    at = end + 2;
  }
  const std::uint32_t crc = Crc32Update(canonical.data(), canonical.size(), 0xFFFFFFFFu) ^ 0xFFFFFFFFu;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The highest four bits come first and leading zeros are kept, so the text is always eight
  // digits: 0x1A gives "0000001A". The check is compared as text, so the form must not vary.
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(crc >> shift) & 15]);
  return out;
}

// Printable text: no control characters, and what is not ASCII is UTF-8.
bool IsPrintableLine(const std::string &Line) {
  for (std::size_t i = 0; i < Line.size();) {
    const auto c = static_cast<unsigned char>(Line[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return false;
      ++i;
      continue;
    }
    // The first byte tells how many bytes must follow: 0xC3 asks for one and 0xE2 for two, while
    // 0x80 to 0xC1 cannot start a character.
    const int more = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    // All following bytes must lie within the line; a character cut off at its end makes the line
    // unprintable, and the loop below never reads past it.
    if (more < 0 || i + static_cast<std::size_t>(more) >= Line.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(Line[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

bool IsWellFormedIni(const std::string &Data) {
  bool section = false;
  for (std::size_t at = 0; at <= Data.size();) {
    // CR and LF each end a line, so CR LF yields one empty line between them, which is skipped
    // like any blank line.
    std::size_t end = Data.find_first_of("\r\n", at);
    if (end == std::string::npos) end = Data.size();
    const std::string line = TrimA(std::string_view(Data).substr(at, end - at));
    at = end + 1;
    if (line.empty()) continue;
    if (!IsPrintableLine(line)) return false;
    if (line.front() == '[' && line.back() == ']') {
      section = true;
      continue;
    }
    // Refuses a line before the first section, a line without an equals sign and a line with no
    // name before it: "a=1" alone fails, "[General]" followed by "a=1" passes.
    if (!section || line.find('=') == std::string::npos || line.front() == '=') return false;
  }
  // Empty or blank text has no section and so does not count as well formed.
  return section;
}

// How the secrets file stands; What says why a damaged one is. Raises
// E_OTFE_Not_Initialized when it exists and no store key is loaded.
TSecretFile CheckSecretFile(const std::u16string &File, std::u16string &What) {
  if (!IsExistingFile(File)) return TSecretFile::Missing;
  TMemoryStream data;
  try {
    if (!LoadStoreFileToStream(File, data)) {
      What = u"it cannot be opened";
      return TSecretFile::Damaged;
    }
  } catch (const E_OTFE_Not_Initialized &) {
    // Must stand before the general handler. An absent store key says nothing about the file, and
    // calling it damaged would let the next write move good secrets aside.
    throw;
  } catch (const std::exception &e) {
    What = Utf8ToUtf16(e.what());
    return TSecretFile::Damaged;
  }
  // Kept for the test further down, which looks at the raw text and not at the parsed settings.
  const std::string text = data.DataString();
  std::unique_ptr<TBigIniFile> ini = TBigIniFile::CreateFromStream(&data);
  const std::string check = ini->ReadStringA(kSecretCheckSection, kSecretCheckKey, std::string());
  // An absent check and an empty one look alike here; both are judged by the form of the text
  // instead.
  if (!check.empty()) {
    if (check == SecretLinesCheck(*ini)) return TSecretFile::Sound;
    What = u"its check does not match its contents";
    return TSecretFile::Damaged;
  }
  if (IsWellFormedIni(text)) return TSecretFile::Sound;
  What = u"it holds no settings text";
  return TSecretFile::Damaged;
}

// A damaged secrets file is reported once; true when it is sound.
bool SecretFileReadable(const std::u16string &File, bool &Missing) {
  std::u16string what;
  const TSecretFile state = CheckSecretFile(File, what);
  // A missing file also gives false, and this flag is how the caller tells it from a damaged one.
  Missing = state == TSecretFile::Missing;
  if (state != TSecretFile::Damaged) return state == TSecretFile::Sound;
  // Each password is read by a call of its own, so without this test one damaged file would be
  // reported several times in a single load.
  if (!IsReportedDamaged(File)) ReportDamagedFile(u"workplace_settings", File, what);
  return false;
}

}  // namespace

TWorkplaceSecretHooks &WorkplaceSecretHooks() {
  static auto *h = [] {
    // Starts from a copy of the registered table and then sets its own Read and Write. This runs
    // once; later calls return the same table.
    auto *t = new TWorkplaceSecretHooks(hook_tables::RegisteredTable<TWorkplaceSecretHooks>("WorkplaceSecretHooks", &WorkplaceSecretHooks));
    t->Read = [](const std::u16string &Name, std::u16string &Secret) {
      const std::u16string file = WorkplaceSecretsFileName();
      bool missing = false;
      if (!SecretFileReadable(file, missing)) return false;
      TConfigStorageIni store(file);
      // False for an absent key sends LoadPassword to the older line in the settings file, while a
      // key with an empty value counts as an answer.
      if (!store.KeyExists(Name)) return false;
      Secret = store.ReadNonPathString(Name, std::u16string());
      return true;
    };
    t->Write = [](const std::u16string &Name, const std::u16string &Secret) {
      // The directory is made first, because the first password may be stored before anything else
      // has created it.
      ForceDirectoriesLogged(WorkingDir());
      const std::u16string file = WorkplaceSecretsFileName();
      bool missing = false;
      // A damaged file is moved aside (raising when it cannot be) and a new one started.
      if (!SecretFileReadable(file, missing) && !missing) KeepDamagedFileAside(u"workplace_settings", file);
      TConfigStorageIni store(file);
      store.WriteNonPathString(Name, Secret);
      // Computed after the new value is set and before the flush, so the file gets both together.
      // Any other code that changes this section must renew the check, or the file will count as
      // damaged at the next read.
      store.Ini().WriteString(kSecretCheckSection, kSecretCheckKey, SecretLinesCheck(store.Ini()));
      store.Flush();
    };
    return t;
  }();
  return *h;
}
PL_REGISTER_HOOK_TABLE(WorkplaceSecretHooks)

std::u16string GlobalIniFileName() { return GetSettingsDir() + u"global.ini"; }

namespace {
// The program's choice of its working directory reads the "Working Directory"
// setting of global.ini; a file that cannot be read names none.
struct TRegisterWorkDirSetting {
  TRegisterWorkDirSetting() {
    // Installed while static objects are constructed, so it is in place before main runs. An
    // absent file, an absent setting and a failed read all give an empty text.
    WorkDirSettingReader() = [](const std::u16string &SettingsDir) {
      const std::u16string file = SettingsDir + u"global.ini";
      if (!IsExistingFile(file)) return std::u16string();
      try {
        TConfigStorageIni store(file);
        store.SetReadOnly(true);
        store.SetSection(u"General");
        return store.ReadNonPathString(u"Working Directory", std::u16string());
      } catch (const std::exception &) {
        return std::u16string();
      }
    };
  }
} gRegisterWorkDirSetting;
}  // namespace

std::unique_ptr<TConfigStorageIni> CreateConfigStorage(const std::u16string &FileName, TSettingsStoreFlags Flags) {
  Log(u"Before.CreateConfigStorage \"" + FileName + u"\" " + SettingsStoreFlagsText(Flags));
  // An empty name stands for global.ini, here and in the functions that take a file name. The log
  // line above shows the name as it was passed, the one below the name in use.
  const std::u16string name = FileName.empty() ? GlobalIniFileName() : FileName;
  auto store = std::make_unique<TConfigStorageIni>(name);
  Log(u"After.CreateConfigStorage " + name);
  return store;
}

void LoadWorkplaceSettingsEx(TSettingsStoreFlags Flags, const std::u16string &FileName) {
  TWorkplaceSettings &W = WorkplaceSettings();
  auto has = [&](TSettingsStoreFlag F) { return SsfHas(Flags, F); };
  // Decided during the load but acted on after it, when the read-only store is closed and a
  // writable one can be opened on the same file.
  bool purge = false;
  Log(u"LoadWorkplaceSettingsEx - Start");
  try {
    std::unique_ptr<TConfigStorageIni> S = CreateConfigStorage(FileName, Flags);
    S->SetReadOnly(true);
    S->SetSection(u"General");
    // The start-up part comes first, because it sets the code pages through which later texts are
    // read.
    if (has(ssfStartup)) LoadStartup(*S, W);
    if (has(ssfEnvironment)) {
      LoadEnvironment(*S, W);
      Log(u"LoadWorkplaceSettingsEx.ssfEnvironment");
    }
    if (has(ssfLastDir)) {
      LoadLastDirs(*S, W);
      Log(u"LoadWorkplaceSettingsEx.ssfLastDir");
    }
    if (has(ssfSelectedObject)) {
      LoadSelected(*S, W);
      Log(u"LoadWorkplaceSettingsEx.ssfSelectedObject");
    }
    // The preferences load in several steps spread among the other parts; a hook step may rely on
    // what an earlier part has read, so the order should be kept.
    if (has(ssfGlobalPref)) {
      LoadPrefs(*S, W);
      Log(u"LoadWorkplaceSettingsEx.ssfGlobalPref#1");
    }
    if (has(ssfWindowSize)) {
      Section(wssLoadWindowSize, *S);
      LoadPgpWindows(*S);
      Log(u"LoadWorkplaceSettingsEx.ssfWindowSize");
    }
    if (has(ssfGlobalPref)) {
      Section(wssLoadGlobalPref2, *S);
      Log(u"LoadWorkplaceSettingsEx.ssfGlobalPref#2");
    }
    if (has(ssfEditor)) {
      LoadQuoteWrap(*S, W);
      Section(wssLoadEditor, *S);
      Log(u"LoadWorkplaceSettingsEx.ssfEditor");
    }
    if (has(ssfTicker)) {
      Section(wssLoadTicker, *S);
      Log(u"LoadWorkplaceSettingsEx.ssfTicker");
    }
    if (has(ssfGlobalPref)) {
      Section(wssLoadGlobalPref3, *S);
      // Asked straight after the third preferences step and before the later ones run.
      purge = WorkplaceSectionHooks().LdapPurgeNeeded();
      Log(u"LoadWorkplaceSettingsEx.ssfGlobalPref#3");
      Section(wssLoadGlobalPref4, *S);
      Log(u"LoadWorkplaceSettingsEx.ssfGlobalPref#4");
      Section(wssLoadGlobalPref5, *S);
      Log(u"LoadWorkplaceSettingsEx.ssfGlobalPref#5");
    }
    if (has(ssfSelectedObject)) {
      Section(wssLoadSelectedObject2, *S);
      Log(u"LoadWorkplaceSettingsEx.ssfSelectedObject");
    }
    if (has(ssfHdrData)) {
      Section(wssLoadHdrData, *S);
      Log(u"LoadWorkplaceSettingsEx.ssfHdrData");
    }
    if (has(ssfXLTs)) {
      Section(wssLoadXLTs, *S);
      Log(u"LoadWorkplaceSettingsEx.ssfXLTs");
    }
    if (has(ssfGlobalPref)) {
      Section(wssLoadGlobalPref6, *S);
      Log(u"LoadWorkplaceSettingsEx.ssfGlobalPref#6");
    }
  } catch (const std::exception &e) {
    // A settings load never fails the caller: what was read stays, the rest keeps its defaults.
    WriteExLog(u"workplace_settings", u"LoadWorkplaceSettingsEx", &e);
    // After a failed load the values in memory may be incomplete, and purging would replace the
    // stored section with them.
    purge = false;
  }
  Log(u"LoadWorkplaceSettingsEx - Finish");
  if (!purge) return;
  Log(u"Purging LDAP Advanced...");
  try {
    if (FileName.empty()) ForceDirectoriesLogged(GetSettingsDir());
    TConfigStorageIni S(FileName.empty() ? GlobalIniFileName() : FileName);
    S.SetReadOnly(false);
    S.SetSection(u"LDAP Search");
    // The whole section goes before it is written anew, so names that are no longer used do not
    // stay behind.
    S.DeleteSection();
    WorkplaceSectionHooks().WriteLdapSearch(S);
    // Flushed inside the try block, so a failure to write is logged here and the load still
    // returns normally.
    S.Flush();
  } catch (const std::exception &e) {
    WriteExLog(u"workplace_settings", u"Purging LDAP", &e);
  }
  Log(u"Purging LDAP Complete");
}

void StoreWorkplaceSettingsEx(TSettingsStoreFlags Flags, const std::u16string &FileName) {
  TWorkplaceSettings &W = WorkplaceSettings();
  auto has = [&](TSettingsStoreFlag F) { return SsfHas(Flags, F); };
  Log(u"StoreWorkplaceSettingsEx - Start");
  try {
    // The settings folder of a user's first run does not exist yet.
    if (FileName.empty()) ForceDirectoriesLogged(GetSettingsDir());
    std::unique_ptr<TConfigStorageIni> S = CreateConfigStorage(FileName, Flags);
    S->SetReadOnly(false);
    S->SetSection(u"General");
    if (has(ssfStartup)) StoreStartup(*S, W);
    if (has(ssfEnvironment)) StoreEnvironment(*S, W);
    if (has(ssfLastDir)) StoreLastDirs(*S, W);
    if (has(ssfSelectedObject)) StoreSelected(*S, W);
    if (has(ssfGlobalPref)) StorePrefs(*S, W);
    if (has(ssfWindowSize)) {
      // The window hook goes first and "PGP Windows" after it, in the same order as when loading.
      Section(wssStoreWindowSize, *S);
      StorePgpWindows(*S);
    }
    if (has(ssfGlobalPref)) Section(wssStoreGlobalPref2, *S);
    if (has(ssfEditor)) {
      Section(wssStoreEditor, *S);
      StoreQuoteWrap(*S, W);
    }
    if (has(ssfGlobalPref)) Section(wssStoreGlobalPref4, *S);
    if (has(ssfTicker)) Section(wssStoreTicker, *S);
    if (has(ssfHdrData)) Section(wssStoreHdrData, *S);
    if (has(ssfXLTs)) Section(wssStoreXLTs, *S);
    if (has(ssfSelectedObject)) Section(wssStoreSelectedObject2, *S);
    if (has(ssfGlobalPref)) Section(wssStoreGlobalPref6, *S);
    // Written here rather than by the destructor, so that a failure reaches the caller.
    S->Flush();
  } catch (...) {
    // Logs the end on the failing path too, then hands the error on: unlike a load, a failed store
    // must be known to the caller.
    Log(u"StoreWorkplaceSettingsEx - Finish");
    throw;
  }
  Log(u"StoreWorkplaceSettingsEx - Finish");
}

void LoadStartupSettings() { LoadWorkplaceSettingsEx(SsfSet(ssfStartup)); }

void LoadMainSettings() {
  // The general settings are in place before the PGP and S/MIME hooks load theirs.
  LoadWorkplaceSettingsEx(kMainSettingsStoreFlags);
  Log(u"LoadWorkplaceSettingsEx.MAIN");
  WorkplaceSectionHooks().LoadPgpSettings();
  Log(u"LoadPgpSettings");
  WorkplaceSectionHooks().LoadSMIMESettings();
  Log(u"LoadSMIMESettings");
}

void StoreGlobalSettings() {
  WorkplaceSectionHooks().StorePgpSettings();
  WorkplaceSectionHooks().StoreSMIMESettings();
  StoreWorkplaceSettingsEx(kMainSettingsStoreFlags);
  // Reached only when the store succeeded, as StoreWorkplaceSettingsEx throws on failure.
  ClearRunOnce();
}

void StoreEditorSettings() { StoreWorkplaceSettingsEx(SsfSet(ssfEditor)); }

void StoreLanguageSetting() {
  // Taken over before the store, because StoreStartup writes W.Language whenever it is not
  // negative and would otherwise write the earlier choice.
  WorkplaceSettings().Language = CurrentLanguage();
  StoreWorkplaceSettingsEx(SsfSet(ssfStartup));
}

bool SetProgramLanguage(int Language) {
  // Remembered so that the earlier language can be loaded again when the new one throws part way.
  // A negative number means there was none to return to.
  const int previous = CurrentLanguage();
  bool ok;
  try {
    ok = LoadLanguage(Language);
  } catch (...) {
    if (previous >= 0) LoadLanguage(previous);
    throw;
  }
  if (!ok) return false;
  // The help file is set up only once the new language is in use; a refused language leaves it
  // alone.
  FoundationServices().SetupHelpFile();
  return true;
}

std::u16string StoreSettingsForBackup() {
  const std::u16string name = MakeTempFileName();
  StoreWorkplaceSettingsEx(kBackupSettingsStoreFlags, name);
  // The file stays on disk for the caller, and nothing here removes it. When the store throws, no
  // name is returned.
  return name;
}

void LoadSettingsFromBackup(const std::u16string &FileName) {
  LoadWorkplaceSettingsEx(kBackupSettingsStoreFlags, FileName);
}

void ClearRunOnce() {
  auto &h = WorkplaceSectionHooks();
  // The value is kept only when both hold: the user wants the session restored and the session is
  // ending. In every other case it is cleared, so the program is not started again by it.
  if (WorkplaceSettings().RestoreSession && h.SessionEnding()) return;
  h.ClearRunOnceValue(GetInternalNameText());
}

namespace {
// The program start reads the start-up part once the store key can be had
// (see the master key's steps in config/master_key.cpp).
void CfgLoadStartup() { LoadStartupSettings(); }
// Constructing this object only registers the function; the load itself runs later, when the start
// reaches its step.
TStartupRegistration gCfgLoadStartup(CfgLoadStartup, slmAppCreated, 210, u"CfgLoadStartup");
}  // namespace
