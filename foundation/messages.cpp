/*
 * Serves the program's numbered texts from a table in memory that starts as the built-in English
 * and is overlaid by one section of a language file. LoadLanguageFromFile finds the section,
 * parses it completely into a temporary structure, and then writes its messages, forms and named
 * texts to the shared state. The table has a reader/writer lock, hooks, forms and help file share
 * a mutex, and the current language sits in atomics. Lookups fill the table on first use, and
 * after FinalizeLanguage has released it they fall back to the built-in texts. Shortcut names and
 * the choice of help file build on the same language state.
 */
#include "foundation/messages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/message_table_data.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/streams.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

// Makes a missing text visible, for example "[message 7]". GetLngStringDef recognizes it by the
// opening "[message ", so the two have to change together.
std::u16string Placeholder(int N) { return u"[message " + Utf8ToUtf16(std::to_string(N)) + u"]"; }

// ---- The table ---------------------------------------------------------------

enum class TTableState { Unfilled, Filled, Released };

// Message N is kept at index N - 1 of both vectors, which have kLngStringCount entries while the
// state is Filled. Lock guards every field.
struct TTable {
  std::shared_mutex Lock;
  std::vector<std::u16string> Texts;
  // Tells a message whose text is empty from one that has no text at all; the latter gets the
  // placeholder.
  std::vector<char> Known;
  // Unfilled is filled on demand by EnsureFilled; Released is not, so a late lookup does not
  // rebuild the table during shutdown.
  TTableState State = TTableState::Unfilled;
  bool Adapted = false;  // the product-name pass ran
};

// Built on the first call, so it also works from static initializers of other files, and never
// deleted, so destruction order at exit cannot take it away from a reader.
TTable &Table() {
  static TTable *table = new TTable();  // read by threads until the very end
  return *table;
}

// Binary search, so kBuiltinMessages must stay sorted by Number. It reads constant data and needs
// no lock; the result is null when N has no entry.
const char16_t *BuiltinText(int N) {
  const TBuiltinMessage *begin = kBuiltinMessages;
  const TBuiltinMessage *end = kBuiltinMessages + kBuiltinMessageCount;
  auto it = std::lower_bound(begin, end, N, [](const TBuiltinMessage &m, int n) { return m.Number < n; });
  if (it == end || it->Number != N) return nullptr;
  return it->Text;
}

// The caller holds the exclusive lock. Every slot is reset first, so texts from a loaded language
// are dropped. Adapted is left alone; ResetLanguageForTest clears it separately.
void FillLocked(TTable &t) {
  t.Texts.assign(kLngStringCount, std::u16string());
  t.Known.assign(kLngStringCount, 0);
  for (std::size_t i = 0; i < kBuiltinMessageCount; ++i) {
    int n = kBuiltinMessages[i].Number;
    // Numbers outside the table have no slot here. GetLngString reads the range kOwnMessageFirst
    // to kOwnMessageLast straight from the built-in data.
    if (n < 1 || n > kLngStringCount) continue;
    t.Texts[static_cast<std::size_t>(n - 1)] = kBuiltinMessages[i].Text;
    t.Known[static_cast<std::size_t>(n - 1)] = 1;
  }
  t.State = TTableState::Filled;
}

// ---- Languages ------------------------------------------------------------------

struct TLanguageInfo {
  // Also the section number in the language file. Language 41 is the exception: it has no row here
  // and reads section 0.
  int Number;
  const char16_t *Code;
  int Locale;
  int Charset;
};

// The numbers have gaps (4, 36 and 37 are absent), so rows are found by Number and not by index. A
// language without a row, such as 0 or 41, gets the defaults of the calling function.
constexpr TLanguageInfo kLanguages[] = {
    {1, u"RUS", 25, 204},   {2, u"MIT", 25, 204},   {3, u"ROM", 24, 238},  {5, u"UKR", 34, 204},
    {6, u"BUL", 2, 204},    {7, u"POL", 21, 238},   {8, u"GER", 7, 0},     {9, u"DUT", 19, 0},
    {10, u"ESP", 10, 0},    {11, u"SWE", 29, 0},    {12, u"FIN", 11, 0},   {13, u"ITL", 16, 0},
    {14, u"CZH", 5, 238},   {15, u"HUN", 14, 238},  {16, u"POR", 22, 0},   {17, u"LIT", 39, 186},
    {18, u"CHN", 4, 134},   {19, u"FRA", 12, 0},    {20, u"NOR", 20, 0},   {21, u"TUR", 31, 162},
    {22, u"BEL", 35, 204},  {23, u"DAN", 6, 0},     {24, u"SRB", 2074, 238}, {25, u"GRE", 8, 161},
    {26, u"SRC", 3098, 204}, {27, u"SKY", 27, 238}, {28, u"HRV", 26, 238}, {29, u"CHT", 4, 136},
    {30, u"ENG", 3, 1},     {31, u"HEB", 13, 177},  {32, u"GAL", 86, 1},   {33, u"ETI", 37, 186},
    {34, u"IND", 33, 0},    {35, u"SLV", 36, 238},  {38, u"KOR", 18, 129}, {39, u"JPN", 17, 128},
};

const TLanguageInfo *FindLanguage(int L) {
  for (const auto &info : kLanguages)
    if (info.Number == L) return &info;
  return nullptr;
}

// Hooks are copied out under the lock and called after it is released, because a hook may call
// back into functions that take this non-recursive mutex.
struct TLanguageState {
  std::mutex Lock;  // hooks and help file
  TLanguageHooks Hooks;
  std::function<void()> EnsureNamedTexts;
  std::function<void(TStream &, int)> LoadNamedTexts;
  std::u16string HelpFile;
  std::vector<TFFormEntry> Forms;
};

TLanguageState &LangState() {
  static TLanguageState *state = new TLanguageState();
  return *state;
}

// Stays -1 until a section has been loaded successfully; a failed load keeps the previous value.
std::atomic<int> gCurrentLanguage{-1};
std::atomic<int> gLanguageCodePage{0};
std::atomic<int> gLanguageCharset{1};
std::atomic<bool> gAmericanForms{false};

// ---- Reading the language file ------------------------------------------------

constexpr std::size_t kSignatureLength = 9;
// Both signatures are nine bytes, seven letters and a line end, without the terminating zero of
// the array. The one that matches decides how every string of the file is read.
constexpr char kSignatureWide[] = "FBPRW2W\r\n";
constexpr char kSignatureAnsi[] = "FBPRPBP\r\n";

// Reads at explicit offsets with pread, so the descriptor's own position plays no part. It does
// not own the descriptor; TFdCloser closes it.
class TFileReader {
public:
  explicit TFileReader(int Fd) : fFd(Fd) {
    // If fstat fails the size stays 0, and every later read of one byte or more is refused.
    struct stat st {};
    if (fstat(Fd, &st) == 0) fSize = st.st_size;
  }
  std::int64_t Size() const { return fSize; }
  // Exactly Count bytes at Offset, else false.
  bool ReadAt(std::int64_t Offset, void *Buffer, std::size_t Count) const {
    // Compares with the bytes left instead of adding to Offset, so a huge offset cannot overflow.
    // In a 100-byte file, 4 bytes at offset 96 pass and 5 do not.
    if (Offset < 0 || Offset > fSize || static_cast<std::int64_t>(Count) > fSize - Offset) return false;
    auto *p = static_cast<char *>(Buffer);
    while (Count > 0) {
      ssize_t n = pread(fFd, p, Count, Offset);
      if (n < 0 && errno == EINTR) continue;
      // Zero means that the file became shorter after its size was taken; without this check the
      // loop would not end.
      if (n <= 0) return false;
      p += n;
      Offset += n;
      Count -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool ReadInt32At(std::int64_t Offset, std::int32_t &Value) const {
    unsigned char b[4];
    if (!ReadAt(Offset, b, 4)) return false;
    // The file stores the low byte first. Building the value unsigned keeps the shift of the top
    // byte out of the sign bit of an int.
    Value = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    return true;
  }

private:
  int fFd;
  std::int64_t fSize = 0;
};

// Finds the signature at a multiple of 512; answers the offset after it, or -1.
std::int64_t FindSignature(const TFileReader &file, bool &Wide) {
  for (std::int64_t offset = 0; offset + static_cast<std::int64_t>(kSignatureLength) <= file.Size(); offset += 512) {
    char sig[kSignatureLength];
    if (!file.ReadAt(offset, sig, kSignatureLength)) return -1;
    if (std::memcmp(sig, kSignatureWide, kSignatureLength) == 0) {
      Wide = true;
      return offset + static_cast<std::int64_t>(kSignatureLength);
    }
    if (std::memcmp(sig, kSignatureAnsi, kSignatureLength) == 0) {
      Wide = false;
      return offset + static_cast<std::int64_t>(kSignatureLength);
    }
  }
  return -1;
}

// A cursor over the bytes of a section's window; every read is checked
// against what is left.
class TWindow {
public:
  // Data is held by reference, so the string must outlive the window. CodePage matters just for
  // files with the non-wide signature.
  TWindow(const std::string &Data, bool Wide, int CodePage) : fData(Data), fWide(Wide), fCodePage(CodePage) {}
  // The subtraction cannot wrap, because every read and Seek keeps fPos at or below the size.
  std::size_t Remaining() const { return fData.size() - fPos; }
  std::size_t Pos() const { return fPos; }
  std::string Bytes(std::size_t From, std::size_t Count) const { return fData.substr(From, Count); }
  bool Seek(std::size_t Pos) {
    if (Pos > fData.size()) return false;
    fPos = Pos;
    return true;
  }
  bool U8(std::uint8_t &V) {
    if (Remaining() < 1) return false;
    V = static_cast<std::uint8_t>(fData[fPos++]);
    return true;
  }
  bool U16(std::uint16_t &V) {
    if (Remaining() < 2) return false;
    V = static_cast<std::uint16_t>(static_cast<unsigned char>(fData[fPos]) |
                                   static_cast<unsigned char>(fData[fPos + 1]) << 8);
    fPos += 2;
    return true;
  }
  bool I32(std::int32_t &V) {
    if (Remaining() < 4) return false;
    std::uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = u << 8 | static_cast<unsigned char>(fData[fPos + static_cast<std::size_t>(i)]);
    V = static_cast<std::int32_t>(u);
    fPos += 4;
    return true;
  }
  // The prefix counts characters, not bytes: a length of 3 takes 2 + 6 bytes in a wide file and 2
  // + 3 otherwise. When the text runs past the window the call fails with the prefix already
  // consumed, so the caller has to give up.
  bool Str(std::u16string &S) {
    std::uint16_t len = 0;
    if (!U16(len)) return false;
    S.clear();
    if (len == 0) return true;
    std::size_t bytes = fWide ? 2u * len : len;
    if (Remaining() < bytes) return false;
    if (fWide) {
      S.resize(len);
      for (std::size_t i = 0; i < len; ++i)
        S[i] = static_cast<char16_t>(static_cast<unsigned char>(fData[fPos + 2 * i]) |
                                     static_cast<unsigned char>(fData[fPos + 2 * i + 1]) << 8);
    } else {
      std::string_view raw = std::string_view(fData).substr(fPos, bytes);
      // A code page without a table still gives readable Latin-1 text rather than nothing.
      S = IsCodePageSupported(fCodePage) ? CodePageToUnicode(raw, fCodePage) : WidenBytes(raw);
    }
    fPos += bytes;
    return true;
  }
  // A count read from the file may not promise more items than the bytes left
  // could hold at MinItemSize each.
  bool Count(std::int32_t &N, std::size_t MinItemSize) {
    // With 80 bytes left and items of at least 8 bytes, 10 passes and 11 fails. Callers reserve
    // memory by this number, so a damaged count must be refused before it is used.
    if (!I32(N)) return false;
    return N >= 0 && static_cast<std::uint64_t>(N) <= Remaining() / MinItemSize;
  }

private:
  const std::string &fData;
  std::size_t fPos = 0;
  bool fWide;
  int fCodePage;
};

// Holds the whole section until parsing has succeeded, so a damaged one leaves the message table
// untouched.
struct TParsedSection {
  std::vector<TFFormEntry> Forms;
  std::vector<std::pair<int, std::u16string>> Messages;  // number, text
  std::string NamedTexts;  // the bytes of the named-texts block (type 3)
};

// Parses a whole section body; false when any count or length runs past it.
bool ParseSection(TWindow &w, TParsedSection &out) {
  std::int32_t formCount = 0;
  // The smallest form takes 8 bytes: two empty strings of 2 each and a 4-byte control count.
  // Likewise 7 for a control (name 2, kind 1, count 4), 2 for a string and 4 for a message.
  if (!w.Count(formCount, 8)) return false;
  out.Forms.reserve(static_cast<std::size_t>(formCount));
  for (std::int32_t f = 0; f < formCount; ++f) {
    TFFormEntry form;
    std::int32_t controlCount = 0;
    if (!w.Str(form.Name) || !w.Str(form.Title) || !w.Count(controlCount, 7)) return false;
    form.Controls.reserve(static_cast<std::size_t>(controlCount));
    for (std::int32_t c = 0; c < controlCount; ++c) {
      TFControlEntry control;
      std::int32_t stringCount = 0;
      if (!w.Str(control.Name) || !w.U8(control.Kind) || !w.Count(stringCount, 2)) return false;
      control.Strings.resize(static_cast<std::size_t>(stringCount));
      for (auto &s : control.Strings)
        if (!w.Str(s)) return false;
      form.Controls.push_back(std::move(control));
    }
    out.Forms.push_back(std::move(form));
  }

  std::int32_t msgCount = 0;
  if (!w.Count(msgCount, 4)) return false;
  // Runs one turn more than msgCount so that the end mark is read too: with two messages, the
  // third turn meets 0xFFFF. The 64-bit counter cannot overflow at the largest count.
  for (std::int64_t i = 0; i <= msgCount; ++i) {
    std::uint16_t index = 0;
    if (!w.U16(index)) return false;
    if (index == 0xFFFF) break;
    std::u16string text;
    // The text is read before the number is judged, so that a skipped message still moves the
    // cursor to the next record.
    if (!w.Str(text)) return false;
    // The file counts from 0, the table from 1. Index 0 would be message 1, which is skipped here,
    // so a language file cannot replace it.
    int number = index + 1;
    if (number >= 2 && number <= kLngStringCount) out.Messages.emplace_back(number, std::move(text));
  }
  // At most MsgCount + 1 records: a section may leave the end mark out.

  // Extension blocks.
  if (w.Remaining() > 14) {
    std::uint16_t dropped = 0;
    w.U16(dropped);
    // More than 12 bytes must be left, which covers marker, length and type at 4 each. That is why
    // the first two reads need no check of their own.
    while (w.Remaining() > 12) {
      std::size_t markerPos = w.Pos();
      std::int32_t marker = 0, length = 0, type = 0;
      w.I32(marker);
      if (marker != -1) break;
      w.I32(length);
      // Such a block has no type or content: the cursor already stands after its length, and the
      // next marker is looked for there.
      if (length < 1) continue;
      if (!w.I32(type)) return false;
      // The block occupies 4 + Length bytes from its marker; one that runs
      // past the window marks a damaged file.
      std::uint64_t next = static_cast<std::uint64_t>(markerPos) + 4u + static_cast<std::uint64_t>(length);
      // Length counts from just after the marker and so includes the length and type fields. A
      // marker at 100 with length 20 gives next = 124 and textStart = 112, leaving 12 bytes of
      // text.
      const std::size_t textStart = w.Pos();
      if (next > SIZE_MAX || !w.Seek(static_cast<std::size_t>(next))) return false;
      // A length below 8 puts next before textStart; the comparison keeps the subtraction from
      // wrapping. If there are several blocks of type 3, the last one wins.
      if (type == 3 && next > textStart) out.NamedTexts = w.Bytes(textStart, static_cast<std::size_t>(next) - textStart);
    }
  }
  return true;
}

// The caller holds the exclusive lock. Slots without a text are skipped, so they stay unknown.
void AdaptMessageTableLocked(TTable &t) {
  for (std::size_t i = 0; i < t.Texts.size(); ++i)
    if (t.Known[i]) AdaptProductText(t.Texts[i]);
}

// Takes the lock itself, so it must not be called while holding it. The common case needs just the
// shared lock.
void EnsureFilled() {
  TTable &t = Table();
  {
    std::shared_lock<std::shared_mutex> read(t.Lock);
    if (t.State != TTableState::Unfilled) return;
  }
  std::unique_lock<std::shared_mutex> write(t.Lock);
  // Looked at again, because another thread may have filled the table between the two locks.
  if (t.State == TTableState::Unfilled) FillLocked(t);
}

// True for regular files alone, so a directory of that name does not count. St is written on
// success and otherwise left as it was.
bool FileExists(const std::string &Path, struct stat *St = nullptr) {
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (St) *St = st;
  return true;
}

// Hands the named texts of a language file to their index.
void AddNamedTexts(const std::string &Bytes, int CodePage) {
  std::function<void()> ensure;
  std::function<void(TStream &, int)> load;
  {
    std::lock_guard<std::mutex> guard(LangState().Lock);
    ensure = LangState().EnsureNamedTexts;
    load = LangState().LoadNamedTexts;
  }
  // Ensure runs before Load, so the receiver can prepare its index first. Without a Load hook the
  // bytes are dropped.
  if (ensure) ensure();
  if (!load) return;
  TMemoryStream stream;
  stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  // Writing leaves the position at the end; without the rewind the hook would find nothing to
  // read.
  stream.SetPosition(0);
  load(stream, CodePage);
}

void FinishLoad() {
  // Forms belong to the main thread, so a load on another thread changes the texts but does not
  // relabel any form.
  if (!IsMainThread()) return;
  std::function<void()> localize;
  {
    std::lock_guard<std::mutex> guard(LangState().Lock);
    localize = LangState().Hooks.LocalizeForms;
  }
  if (localize) localize();
}

// Close the descriptor when the load ends, however it ends.
struct TFdCloser {
  // A negative value means that open failed and there is nothing to close. A copy of this object
  // would close the same descriptor twice.
  int Fd;
  ~TFdCloser() {
    if (Fd >= 0) close(Fd);
  }
};

void StepFillEnglishLng() { FillEnglishLng(); }
void StepFinalizeLngStrs() { FinalizeLngStrs(); }
void StepFinalizeLanguage() { FinalizeLanguage(); }

TStartupRegistration gFillEnglishLng(StepFillEnglishLng, slmStartImmediately, 5, u"FillEnglishLng");
TStartupRegistration gFinalizeLngStrs(StepFinalizeLngStrs, slmShutdown, 19800, u"FinalizeLngStrs");
TStartupRegistration gFinalizeLanguage(StepFinalizeLanguage, slmShutdown, 19810, u"FinalizeLanguage");

}  // namespace

// ---- The table ------------------------------------------------------------------

std::u16string GetLngStringDef(int N, const char16_t *Default) {
  std::u16string s = GetLngString(N);
  // An empty text also yields the default, not just a missing one. Default must not be null, since
  // a string is built from it.
  if (s.empty() || s.rfind(u"[message ", 0) == 0) return Default;
  return s;
}

// Answers a copy made under the lock, so a later load cannot change a text the caller already has.
// Own-range numbers bypass the table, and any number without a text gives the placeholder, never
// an error.
std::u16string GetLngString(int N) {
  if (N >= kOwnMessageFirst && N <= kOwnMessageLast) {
    const char16_t *text = BuiltinText(N);
    return text ? std::u16string(text) : Placeholder(N);
  }
  if (N < 1 || N > kLngStringCount) return Placeholder(N);
  EnsureFilled();
  TTable &t = Table();
  std::shared_lock<std::shared_mutex> read(t.Lock);
  // Checked before indexing, because a released table has empty vectors. The text then comes back
  // as built in, without product name or spelling changes.
  if (t.State == TTableState::Released) {
    const char16_t *text = BuiltinText(N);
    return text ? std::u16string(text) : Placeholder(N);
  }
  std::size_t i = static_cast<std::size_t>(N - 1);
  if (!t.Known[i]) return Placeholder(N);
  return t.Texts[i];
}

// Trims first, so the result ends in the same two spaces whatever the translated text has there.
std::u16string InvalidPasswordRetryText() { return TrimW(GetLngString(985)) + u"  "; }

void FillEnglishLng() {
  TTable &t = Table();
  std::unique_lock<std::shared_mutex> write(t.Lock);
  FillLocked(t);
}

void FinalizeLngStrs() {
  TTable &t = Table();
  std::unique_lock<std::shared_mutex> write(t.Lock);
  // A no-op unless the table is filled, so it has an effect only before FinalizeLanguage.
  if (t.State != TTableState::Filled) return;
  // The vectors keep their size and Known stays set, so a lookup after this gives an empty string
  // instead of a placeholder.
  for (auto &s : t.Texts) s.clear();
}

void FinalizeLanguage() {
  {
    std::lock_guard<std::mutex> guard(LangState().Lock);
    // This lock is released before the table's is taken; the two are not nested here, which leaves
    // no lock order to respect.
    LangState().Forms.clear();
  }
  TTable &t = Table();
  std::unique_lock<std::shared_mutex> write(t.Lock);
  t.Texts.clear();
  t.Texts.shrink_to_fit();
  t.Known.clear();
  t.State = TTableState::Released;
}

void ResetLanguageForTest() {
  {
    std::lock_guard<std::mutex> guard(LangState().Lock);
    LangState().Forms.clear();
  }
  TTable &t = Table();
  {
    std::unique_lock<std::shared_mutex> write(t.Lock);
    FillLocked(t);
    // Lets the next load run the product-name pass again over the freshly filled texts. Hooks and
    // help file are kept.
    t.Adapted = false;
  }
  gCurrentLanguage = -1;
  gLanguageCodePage = 0;
  gLanguageCharset = 1;
  gAmericanForms = false;
}

void SetLanguageHooks(TLanguageHooks Hooks) {
  std::lock_guard<std::mutex> guard(LangState().Lock);
  LangState().Hooks = std::move(Hooks);
}

void SetNamedTextHooks(std::function<void()> Ensure, std::function<void(TStream &, int)> Load) {
  std::lock_guard<std::mutex> guard(LangState().Lock);
  LangState().EnsureNamedTexts = std::move(Ensure);
  LangState().LoadNamedTexts = std::move(Load);
}

// ---- Languages ---------------------------------------------------------------------

std::u16string GetLanguageFileName() { return GetExePathStem() + u"LNG"; }

bool LoadLanguage(int L) { return LoadLanguageFromFile(GetLanguageFileName(), L); }

// True when the section was found and parsed. Messages missing from the section keep the text they
// had. A failed load keeps the current language number, but the form entries are already gone and
// the spelling flag is already set.
bool LoadLanguageFromFile(const std::u16string &FileName, int L) {
  bool result = false;
  // Set before any text is adapted, because AdaptProductText reads it. Language 41 is section 0
  // with its spelling converted, yet CurrentLanguage reports 41.
  gAmericanForms = (L == 41);
  int section = L == 41 ? 0 : L;

  {
    TTable &t = Table();
    // Has to come before the exclusive lock, since it locks the same mutex.
    EnsureFilled();
    std::unique_lock<std::shared_mutex> write(t.Lock);
    // The pass over the whole table runs once; after that, each load adapts just the texts it
    // brings in.
    if (!t.Adapted && t.State == TTableState::Filled) {
      t.Adapted = true;
      AdaptMessageTableLocked(t);
    }
  }
  {
    std::lock_guard<std::mutex> guard(LangState().Lock);
    LangState().Forms.clear();
  }

  std::string path = Utf16ToUtf8(FileName);
  if (!FileExists(path)) {
    WriteExLog(u"Language", u"File does not exist (" + FileName + u")");
    // Even without a file the forms are localized, from the texts the table holds at that moment.
    FinishLoad();
    return false;
  }
  TFdCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.Fd < 0) {
    FinishLoad();
    return false;
  }
  TFileReader reader(file.Fd);
  bool wide = false;
  std::int64_t pos = FindSignature(reader, wide);
  if (pos < 0) return false;

  // Section headers: number, Size; the next one starts 4 + Size bytes on.
  std::int64_t windowStart = -1, windowSize = 0;
  while (true) {
    std::int32_t number = 0, size = 0;
    if (!reader.ReadInt32At(pos, number) || !reader.ReadInt32At(pos + 4, size)) break;
    // Size includes its own 4 bytes, so less than 4 is impossible. The lower bound also makes pos
    // grow by at least 8 each turn, which ends the loop.
    if (size < 4 || size > reader.Size() - pos - 4) break;  // damaged: the section is not all there
    if (number == section) {
      // For a header at 9 with Size 100 the body starts at 17 and the next header is at 113. The
      // window reaches 117, or 113 if the file ends there.
      windowStart = pos + 8;
      // The window is Size bytes long; the last section's window ends with the file.
      windowSize = std::min<std::int64_t>(size, reader.Size() - windowStart);
      break;
    }
    pos += 4 + static_cast<std::int64_t>(size);
  }

  if (windowStart >= 0) {
    int codePage = 0, charset = 1;
    GetLanguageCharset(L, codePage, charset);
    // Code page 0 means none is known for the charset. The system's legacy page is tried next,
    // then 1250, so the parser always gets a definite page.
    if (codePage == 0) codePage = LegacyAnsiCodePage();
    if (codePage == 0) codePage = 1250;

    std::string data(static_cast<std::size_t>(windowSize), '\0');
    TParsedSection parsed;
    if (reader.ReadAt(windowStart, data.data(), data.size())) {
      TWindow window(data, wide, codePage);
      if (ParseSection(window, parsed)) {
        result = true;
        {
          TTable &t = Table();
          std::unique_lock<std::shared_mutex> write(t.Lock);
          // Another thread may have released the table since the fill above; its vectors would
          // then be empty and the indexing below out of bounds.
          if (t.State == TTableState::Filled) {
            for (auto &[number, text] : parsed.Messages) {
              AdaptProductText(text);
              // In range without a check, because ParseSection passes on just the numbers 2 to
              // kLngStringCount.
              std::size_t i = static_cast<std::size_t>(number - 1);
              t.Texts[i] = std::move(text);
              t.Known[i] = 1;
            }
          }
        }
        {
          std::lock_guard<std::mutex> guard(LangState().Lock);
          LangState().Forms = std::move(parsed.Forms);
        }
        gCurrentLanguage = L;
        gLanguageCodePage = codePage;
        gLanguageCharset = charset;
        // A wide file is passed on with code page 0, since its strings need no conversion.
        if (!parsed.NamedTexts.empty()) AddNamedTexts(parsed.NamedTexts, wide ? 0 : codePage);
      }
    }
  }
  FinishLoad();
  return result;
}

void LoadLanguageAndFont(int L) {
  // A destructor, so the font is set after LoadLanguage on every way out, including an exception.
  // The hook itself must not throw: leaving a destructor by exception ends the program.
  struct TFontAfter {
    ~TFontAfter() {
      std::function<void()> font;
      {
        std::lock_guard<std::mutex> guard(LangState().Lock);
        font = LangState().Hooks.SetDefaultUIFont;
      }
      if (font) font();
    }
  } after;
  LoadLanguage(L);
}

bool ListAvailableLanguages(std::vector<int> &List) { return ListAvailableLanguagesInFile(GetLanguageFileName(), List); }

// Adds the languages found to List, keeping what it holds and skipping duplicates. True means that
// the file exists and is recent enough, even when no section could be read from it.
bool ListAvailableLanguagesInFile(const std::u16string &FileName, std::vector<int> &List) {
  try {
    std::string path = Utf16ToUtf8(FileName);
    struct stat st {};
    if (!FileExists(path, &st)) return false;
    constexpr time_t kNovember1998 = 909878400;  // 1998-11-01 00:00 UTC
    if (st.st_mtime < kNovember1998) return false;
    TFdCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    std::vector<int> found;
    if (file.Fd >= 0) {
      TFileReader reader(file.Fd);
      bool wide = false;
      std::int64_t pos = FindSignature(reader, wide);
      while (pos >= 0) {
        std::int32_t number = 0, size = 0;
        if (!reader.ReadInt32At(pos, number) || !reader.ReadInt32At(pos + 4, size)) break;
        if (number < 0 || number > 255) break;
        // Same extent as in LoadLanguageFromFile: a header at 9 with size 100 ends at 113. A
        // section that runs past the file stops the scan, but those found before it still count.
        std::int64_t end = pos + 8 + static_cast<std::int64_t>(size) - 4;
        if (end < 0 || end > reader.Size() || size < 4) break;
        found.push_back(number);
        // Section 0 serves two languages, itself and 41, the American spelling of the same texts.
        if (number == 0) found.push_back(41);
        pos += 4 + static_cast<std::int64_t>(size);
      }
    }
    std::sort(found.begin(), found.end());
    for (int n : found)
      if (std::find(List.begin(), List.end(), n) == List.end()) List.push_back(n);
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"Hooker", u"TApplicationHooker.GetAvailableLanguages", &e);
    return false;
  }
}

int CurrentLanguage() { return gCurrentLanguage; }
int CurrentLanguageCodePage() { return gLanguageCodePage; }
int CurrentLanguageCharset() { return gLanguageCharset; }

// A reference to the live list, not a copy: the next load, FinalizeLanguage or a reset discards
// its entries.
const std::vector<TFFormEntry> &LanguageFormEntries() { return LangState().Forms; }

std::u16string GetLanguageCode(int L) {
  const TLanguageInfo *info = FindLanguage(L);
  return info ? info->Code : u"ENG";
}

int GetUILangPrimaryId() {
  const TLanguageInfo *info = FindLanguage(gCurrentLanguage);
  return info ? info->Locale : 9;
}

// Sets both outputs in every case; a language without a row gets charset 1 and the code page that
// goes with it.
void GetLanguageCharset(int L, int &CodePage, int &Charset) {
  const TLanguageInfo *info = FindLanguage(L);
  Charset = info ? info->Charset : 1;
  CodePage = FontCharsetToCodePage(Charset);
}

bool AdaptProductText(std::u16string &S) {
  bool changed = false;
  std::u16string product = GetProductName();
  // A text that already has the product name is left alone. With a product called "Pellam Pro", a
  // second pass would otherwise turn "Pellam Pro" into "Pellam Pro Pro".
  if (S.find(product) == std::u16string::npos) changed = ReplaceAllW(u"Pellam", product, S);
  if (gAmericanForms && UkToUsSpelling(S)) changed = true;
  return changed;
}

// The stems leave out the first letter, so "Colour" and "colour" both match "olour". They are
// replaced anywhere in the text, also inside longer words, so a new stem must be long enough not
// to hit others.
bool UkToUsSpelling(std::u16string &S) {
  static const std::pair<const char16_t *, const char16_t *> kStems[] = {
      {u"uthoris", u"uthoriz"},     {u"ehaviour", u"ehavior"},   {u"entre", u"enter"},
      {u"olour", u"olor"},          {u"ustomis", u"ustomiz"},    {u"ialling", u"ialing"},
      {u"nrolment", u"nrollment"},  {u"avourite", u"avorite"},   {u"nitialis", u"nitializ"},
      {u"inimise", u"inimize"},     {u"rganisation", u"rganization"}, {u"ecognise", u"ecognize"},
      {u"ynchronis", u"ynchroniz"}, {u"tilise", u"tilize"},
  };
  bool changed = false;
  for (const auto &[uk, us] : kStems)
    if (ReplaceAllW(uk, us, S)) changed = true;
  return changed;
}

// ---- Key names -------------------------------------------------------------------------

namespace {
struct TKeyName {
  std::uint8_t First, Last;  // a range of codes named with a running number (F1-F10)
  const char16_t *English;
  int Message;  // 1: no message
};

// Codes are looked up in kKeys1, then kKeys2, then kKeys3, and the first match wins.
constexpr TKeyName kKeys1[] = {
    {0x1B, 0x1B, u"Esc", 1126},     {0x08, 0x08, u"BkSp", 1124},   {0x09, 0x09, u"Tab", 1125},
    {0x0D, 0x0D, u"Enter", 1127},   {0xA1, 0xA1, u"Right Shift", 1}, {0x6A, 0x6A, u"Num *", 1},
    {0x14, 0x14, u"Caps Lock", 1},  {0x20, 0x20, u"Space", 1128},  {0x70, 0x79, u"F", 1},
    {0x13, 0x13, u"Pause", 1},      {0x91, 0x91, u"Scroll Lock", 1}, {0x67, 0x67, u"Num 7", 1},
    {0x68, 0x68, u"Num 8", 1},      {0x69, 0x69, u"Num 9", 1},     {0x6D, 0x6D, u"Num -", 1},
    {0x64, 0x64, u"Num 4", 1},      {0x65, 0x65, u"Num 5", 1},     {0x66, 0x66, u"Num 6", 1},
    {0x6B, 0x6B, u"Num +", 1},      {0x61, 0x61, u"Num 1", 1},     {0x62, 0x62, u"Num 2", 1},
    {0x63, 0x63, u"Num 3", 1},      {0x60, 0x60, u"Num 0", 1},     {0x6E, 0x6E, u"Num Del", 1},
    {0x7A, 0x87, u"F", 1},
};
constexpr TKeyName kKeys2[] = {
    {0xA3, 0xA3, u"Right Control", 1}, {0x6F, 0x6F, u"Num /", 1},     {0x2A, 0x2A, u"Prnt Scrn", 1},
    {0xA5, 0xA5, u"Right Alt", 1},     {0x90, 0x90, u"Num Lock", 1},  {0x03, 0x03, u"Break", 1},
    {0x24, 0x24, u"Home", 1132},       {0x26, 0x26, u"Up", 1134},     {0x21, 0x21, u"Page Up", 1129},
    {0x25, 0x25, u"Left", 1133},       {0x27, 0x27, u"Right", 1135},  {0x23, 0x23, u"End", 1131},
    {0x28, 0x28, u"Down", 1136},       {0x22, 0x22, u"Page Down", 1130}, {0x2D, 0x2D, u"Ins", 1137},
    {0x2E, 0x2E, u"Del", 1138},        {0x5D, 0x5D, u"Application", 1},
};
constexpr TKeyName kKeys3[] = {
    {0xBA, 0xBA, u";", 1}, {0xBB, 0xBB, u"=", 1}, {0xBC, 0xBC, u",", 1}, {0xBD, 0xBD, u"-", 1},
    {0xBE, 0xBE, u".", 1}, {0xBF, 0xBF, u"/", 1}, {0xDB, 0xDB, u"[", 1}, {0xDC, 0xDC, u"\\", 1},
    {0xDE, 0xDE, u"'", 1}, {0xDD, 0xDD, u"]", 1}, {0xC0, 0xC0, u"`", 1},
};

// Leaves text untouched when no row matches, so the caller can try the next table with the same
// string.
template <std::size_t N>
bool FindKey(const TKeyName (&table)[N], std::uint8_t code, bool English, std::u16string &text) {
  for (const auto &k : table) {
    if (code < k.First || code > k.Last) continue;
    if (k.First != k.Last) {
      // F1-F10 and F11-F24: the number counts from the range's start.
      int first = k.First == 0x70 ? 1 : 11;
      // Code 0x74 gives 1 + 4, "F5"; 0x7B gives 11 + 1, "F12". A range starting anywhere but 0x70
      // is numbered from 11, so another range would need its own start here.
      text = std::u16string(k.English) + Utf8ToUtf16(std::to_string(first + code - k.First));
    } else if (English || k.Message == 1) {
      text = k.English;
    } else {
      text = GetLngString(k.Message);
    }
    return true;
  }
  return false;
}
}  // namespace

// The low byte is the key code and the high bits are the modifiers. English, 0x6041 has 0x2000,
// 0x4000 and code 65, and becomes "Shift+Ctrl+A". A key without a name gives an empty string, with
// no modifiers either.
std::u16string ShortCutToLngText(std::uint16_t ShortCut, bool English) {
  std::uint8_t code = static_cast<std::uint8_t>(ShortCut & 0xFF);
  if (code == 0) return std::u16string();
  std::u16string key;
  // Codes 16 to 18 are Shift, Ctrl and Alt themselves; a blank takes the place of the key name.
  if (code >= 16 && code <= 18) {
    key = u" ";
  } else if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) {
    // The codes of digits and capital letters equal their characters, so no table is needed.
    key = std::u16string(1, static_cast<char16_t>(code));
  } else if (!FindKey(kKeys1, code, English, key) && !FindKey(kKeys2, code, English, key) &&
             !FindKey(kKeys3, code, English, key)) {
    return std::u16string();
  }
  std::u16string out;
  // Nothing is put between the parts, so messages 1139 to 1141 have to bring their own separator,
  // like the "+" in the English names.
  if (ShortCut & 0x2000) out += English ? u"Shift+" : GetLngString(1139);
  if (ShortCut & 0x4000) out += English ? u"Ctrl+" : GetLngString(1140);
  if (ShortCut & 0x8000) out += English ? u"Alt+" : GetLngString(1141);
  return out + key;
}

// ---- Help file -----------------------------------------------------------------------------

void SetupHelpFile() {
  std::string dir = GetProgramDir();
  std::string code = Utf16ToUtf8(GetLanguageCode(gCurrentLanguage));
  // In order of preference: the language's own CHM, its HLP, then the general CHM.
  const std::string candidates[] = {dir + "PELLAM_" + code + ".CHM", dir + "PELLAM_" + code + ".HLP",
                                    dir + "PELLAM.CHM"};
  // Stays the choice when none of the files exists, so the help file name is never empty after
  // this call.
  std::string chosen = dir + "PELLAM.CHM";
  for (const auto &c : candidates) {
    if (FileExists(c)) {
      chosen = c;
      break;
    }
  }
  // Taken just for the store, so the file checks above do not hold up other users of the lock.
  std::lock_guard<std::mutex> guard(LangState().Lock);
  LangState().HelpFile = Utf8ToUtf16(chosen);
}

namespace {
// The start-up sequence chooses the help file of the language through its hook.
[[maybe_unused]] const bool gHelpFileHookFilled = [] {
  // Runs during static initialization; the constant exists to trigger it. The help file itself is
  // chosen later, when the hook is called.
  FoundationServices().SetupHelpFile = [] { SetupHelpFile(); };
  return true;
}();
}  // namespace

// Answers a copy made under the lock, empty until SetupHelpFile has run.
std::u16string GetApplicationHelpFile() {
  std::lock_guard<std::mutex> guard(LangState().Lock);
  return LangState().HelpFile;
}
