/*
 * Puts pictures in place of smiley texts in HTML pages, applies regular-expression rules to them
 * and serves image files. Init reads the .msl lists into a table and Prepare builds one pattern
 * from it; TextToImagesEx searches a page with that pattern, writes image links and records their
 * paths as internal. TSimpleSmilePreproc runs this first and the rules of txt2html.regexps after
 * it. TImageLoaderManager resolves an image source to a file and hands it to the loader for its
 * extension. The list, its setting, the internal paths and the loaders are shared through function
 * statics; the list finds nothing before Init.
 */
#include "viewer/parts/smileys.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

#include "foundation/charsets.h"
#include "foundation/text_format.h"
#include "foundation/files_paths.h"
#include "foundation/name_hashes.h"
#include "foundation/regexp.h"
#include "foundation/report_except.h"
#include "foundation/text_reader.h"
#include "foundation/text_utils.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

namespace fs = std::filesystem;

// Empty means no override: SmileyProgramDir then asks GetProgramDir.
std::u16string &ProgramDirOverride() {
  static std::u16string Dir;
  return Dir;
}

fs::path FsPath(const std::u16string &P) { return fs::path(Utf16ToUtf8(P)); }

bool IsRegularFile(const std::u16string &P) {
  std::error_code E;
  return fs::is_regular_file(FsPath(P), E);
}

// Reads from the start, whatever the position was. A negative size counts as zero, and a short
// read cuts the string to the bytes received, so no padding zeros reach the page.
std::string ReadAll(TStream &S) {
  std::string Text(static_cast<std::size_t>(std::max<std::int64_t>(S.GetSize(), 0)), '\0');
  S.SetPosition(0);
  const std::int64_t Got = S.Read(Text.data(), static_cast<std::int64_t>(Text.size()));
  Text.resize(static_cast<std::size_t>(std::max<std::int64_t>(Got, 0)));
  return Text;
}

std::u16string Unquote(std::u16string S) {
  // The length test keeps a lone quote from counting as its own partner.
  if (S.size() >= 2 && S.front() == u'"' && S.back() == u'"') S = S.substr(1, S.size() - 2);
  return S;
}

// Takes the next field of Rest up to one of Seps: the search starts after
// the separators at its start (they stay in the field); Rest becomes the text
// after the separator found, or nothing.
std::u16string NextField(std::u16string &Rest, std::u16string_view Seps) {
  Rest = TrimW(Rest);
  std::size_t From = 0;
  while (From < Rest.size() && Seps.find(Rest[From]) != std::u16string_view::npos) ++From;
  // Searching from From keeps a leading separator in the text: with "," as separator, ",) x, y"
  // gives ",) x" and leaves " y" in Rest.
  std::size_t End = Rest.find_first_of(Seps, From);
  std::u16string Field;
  if (End == std::u16string::npos) {
    Field = Rest;
    Rest.clear();
  } else {
    Field = Rest.substr(0, End);
    Rest = Rest.substr(End + 1);
  }
  return TrimW(Field);
}

// The picture file of a smiley line, or empty when the name could leave the
// image folder or names something that is no file.
std::u16string UsablePicture(const std::u16string &Name) {
  if (Name.empty()) return {};
  if (Name.find(u':') != std::u16string::npos || Name.find(u'/') != std::u16string::npos ||
      Name.find(u"..") != std::u16string::npos || Name.find(u"\\\\") != std::u16string::npos)
    return {};
  // Backslashes may separate subfolders, so they are replaced before IsValidFileName sees the name
  // as one piece.
  std::u16string Flat = Name;
  std::replace(Flat.begin(), Flat.end(), u'\\', u'_');
  if (!IsValidFileName(Flat, 1)) return {};
  std::u16string Rel = Name;
  std::replace(Rel.begin(), Rel.end(), u'\\', u'/');
  const std::u16string Path = SmileyImageDir() + Rel;
  // A device in the first name part, or something that is no disk file.
  const std::size_t Slash = Rel.find(u'/');
  if (!IsUsableFileName(SmileyImageDir() + Rel.substr(0, Slash)) || !IsUsableFileName(Path)) return {};
  if (!IsRegularFile(Path)) return {};
  // The resolved picture must stay inside the image folder (links included).
  const std::string Canon = CanonicalPath(Path), Root = CanonicalPath(SmileyImageDir());
  if (Canon.empty() || Root.empty() || !IsPathInside(Canon, Root)) return {};
  return Path;
}

// Writes each character special to a regular expression as a hex escape, so a smiley matches
// literally: ":)" becomes ":\x29". Other bytes, those of UTF-8 sequences included, pass unchanged.
std::string EscapeSmileyText(const std::string &Text) {
  static const std::string kSpecial = "\\.*(){}[]?`^'!|+$";
  static const char kHex[] = "0123456789abcdef";
  std::string Out;
  for (char C : Text) {
    if (kSpecial.find(C) == std::string::npos) {
      Out += C;
      continue;
    }
    const auto B = static_cast<unsigned char>(C);
    Out += "\\x";
    Out += kHex[B >> 4];
    Out += kHex[B & 15];
  }
  return Out;
}

// A pattern that fails is logged and answered with false, so Process skips that one rule and goes
// on with the others.
bool PatternCompiles(TPcre &Re) {
  if (Re.Study()) return true;
  const Exception E(FormatW(u"Regexp \"%s\" is wrong: %s", {Utf8ToUtf16(Re.Pattern()), Utf8ToUtf16(Re.ErrMsg())}));
  WriteExLog(u"TRegExpReplace", u"Process", &E);
  return false;
}

// Replacement with each "\N" replaced by group N of the last match.
std::string ExpandGroups(const std::string &Repl, const TPcre &Re) {
  std::string Out;
  for (std::size_t I = 0; I < Repl.size(); ++I) {
    if (Repl[I] == '\\' && I + 1 < Repl.size() && Repl[I + 1] >= '0' && Repl[I + 1] <= '9') {
      // The digits that follow form one number, so "\12" is group 12, not group 1 with a 2 after
      // it. The bound in the loop keeps N below a million and so from overflowing.
      std::size_t J = I + 1;
      int N = 0;
      while (J < Repl.size() && Repl[J] >= '0' && Repl[J] <= '9' && N < 100000) N = N * 10 + (Repl[J++] - '0');
      Out += Re.GetMatch(N);
      I = J - 1;
    } else {
      Out += Repl[I];
    }
  }
  return Out;
}

class TRefusingLoader : public TImageLoader {
public:
  bool LoadSrcTo(const std::u16string &, std::unique_ptr<TMemoryStream> &) override { return false; }
};

class TFileCopyLoader : public TImageLoader {
public:
  bool LoadSrcTo(const std::u16string &Source, std::unique_ptr<TMemoryStream> &Stream) override {
    std::ifstream In(FsPath(Source), std::ios::binary);
    if (!In) return false;
    std::string Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // Tells a read error from the plain end of the file; Stream is set only once the whole file
    // was read.
    if (In.bad()) return false;
    Stream = std::make_unique<TMemoryStream>(std::move(Data));
    Stream->SetPosition(0);
    return true;
  }
};

// Gives 0 for a path without an extension. A dot before the last slash belongs to a folder, so
// "/a.b/c" has none. Uppercasing lets ".gif" find the loader stored under ".GIF".
std::uint32_t ExtensionHash(const std::u16string &Path) {
  const std::size_t Dot = Path.rfind(u'.'), Slash = Path.rfind(u'/');
  if (Dot == std::u16string::npos || (Slash != std::u16string::npos && Dot < Slash)) return 0;
  return Crc32OfTextCI(UpperCaseW(Path.substr(Dot)));
}

}  // namespace

// ------------------------------------------------------------ folders and settings

std::u16string SmileyProgramDir() {
  const std::u16string &O = ProgramDirOverride();
  // The result must end in a separator, since names are appended to it directly.
  return O.empty() ? Utf8ToUtf16(GetProgramDir()) : AddBackslash(O);
}

void SetSmileyProgramDirForTest(const std::u16string &Dir) { ProgramDirOverride() = Dir; }

std::u16string SmileyImageDir() { return SmileyProgramDir() + u"images/"; }

std::u16string &SmileyListSetting() {
  static std::u16string Setting;
  return Setting;
}

namespace {
// Guards InternalPaths; AddInternalImagePath and IsInternalImagePath hold it for the whole insert
// or lookup.
std::mutex &InternalPathsLock() {
  static std::mutex M;
  return M;
}
std::set<std::u16string> &InternalPaths() {
  static std::set<std::u16string> S;
  return S;
}
}  // namespace

// The path is kept as spelled in the image link, and lookups compare exactly, so another spelling
// of the same file is not found. Entries stay until the program ends.
void AddInternalImagePath(const std::u16string &Path) {
  std::lock_guard<std::mutex> G(InternalPathsLock());
  InternalPaths().insert(Path);
}

bool IsInternalImagePath(const std::u16string &Path) {
  std::lock_guard<std::mutex> G(InternalPathsLock());
  return InternalPaths().count(Path) != 0;
}

// ------------------------------------------------------------ TTextToImageDescrList

bool TTextToImageDescrList::TNoCase::operator()(const std::u16string &A, const std::u16string &B) const {
  return UpperCaseW(A) < UpperCaseW(B);
}

TTextToImageDescrList::TTextToImageDescrList() = default;
TTextToImageDescrList::~TTextToImageDescrList() = default;

// Reads everything anew. The files of the setting come before those found in the image folder, and
// since Add keeps the first entry for a text, the setting's files win.
void TTextToImageDescrList::Init() {
  fInitialized = true;
  fList.clear();
  // fOrder holds pointers into fList, so the two must be emptied together.
  fOrder.clear();
  fPattern.clear();
  std::vector<std::u16string> Files;
  std::set<std::u16string, TNoCase> Known;
  // Drops empty names and repeats, ignoring case, while Files keeps the order in which names were
  // first seen.
  auto Take = [&](const std::u16string &F) {
    if (!F.empty() && Known.insert(F).second) Files.push_back(F);
  };
  const std::u16string &Setting = SmileyListSetting();
  // With "a*b" the rounds start at 0 and 2; From then becomes 4, past the size of 3, which ends
  // the loop.
  for (std::size_t From = 0; From <= Setting.size();) {
    std::size_t Star = Setting.find(u'*', From);
    if (Star == std::u16string::npos) Star = Setting.size();
    Take(ExpandPathMacros(TrimW(std::u16string_view(Setting).substr(From, Star - From))));
    From = Star + 1;
  }
  std::vector<std::u16string> InFolder;
  std::error_code E;
  // The error_code forms keep a missing or unreadable folder from throwing; the loop just ends.
  for (fs::directory_iterator It(FsPath(SmileyImageDir()), E), End; !E && It != End; It.increment(E)) {
    std::error_code R;
    if (!It->is_regular_file(R)) continue;
    const std::u16string Name = Utf8ToUtf16(It->path().filename().string());
    if (Name.size() > 4 && UpperCaseW(Name.substr(Name.size() - 4)) == u".MSL") InFolder.push_back(Name);
  }
  // Directory order is unspecified; sorting makes the same file win each time two of them define
  // one text.
  std::sort(InFolder.begin(), InFolder.end());
  for (const std::u16string &Name : InFolder) Take(SmileyImageDir() + Name);
  for (const std::u16string &F : Files) LoadFromFileW(F);
  Prepare();
  std::u16string Joined;
  for (const std::u16string &F : Files) {
    if (!Joined.empty()) Joined += u'*';
    Joined += CollapsePathMacros(F);
  }
  // Files found in the folder enter the setting too, and a listed file that could not be read
  // stays in it.
  SmileyListSetting() = Joined;
}

// Kind starts at 0 for each file, and a TYPE line changes it only for the SMILEY lines after it.
// The value "smile.gif", Smile, ":) :-)" gives one picture with two texts, ":)" and ":-)".
void TTextToImageDescrList::LoadFromFileW(const std::u16string &FileName) {
  std::vector<std::u16string> Lines;
  if (!AppendTextFileLines(FileName, Lines)) return;
  int Kind = 0;
  for (const std::u16string &Line : Lines) {
    const std::size_t Eq = Line.find(u'=');
    if (Eq == std::u16string::npos) continue;
    const std::u16string Key = UpperCaseW(TrimW(std::u16string_view(Line).substr(0, Eq)));
    std::u16string Value = TrimW(std::u16string_view(Line).substr(Eq + 1));
    if (Key == u"TYPE") {
      if (UpperCaseW(Unquote(Value)) == u"ROGUES") Kind = 1;
      continue;
    }
    if (Key != u"SMILEY") continue;
    std::u16string Picture = Unquote(NextField(Value, u","));
    if (Picture.rfind(u".\\", 0) == 0) Picture = Picture.substr(2);
    NextField(Value, u" ,");  // the name, not used
    std::u16string Texts = NextField(Value, u",");
    // Quotes are removed wherever they stand, so a smiley text cannot contain one.
    Texts.erase(std::remove(Texts.begin(), Texts.end(), u'"'), Texts.end());
    const std::u16string Path = UsablePicture(Picture);
    if (Path.empty() || Texts.empty()) continue;
    const std::u16string Stored = CollapsePathMacros(Path);
    for (std::size_t From = 0; From < Texts.size();) {
      std::size_t Blank = Texts.find(u' ', From);
      if (Blank == std::u16string::npos) Blank = Texts.size();
      std::u16string T = Texts.substr(From, Blank - From);
      From = Blank + 1;
      if (T.empty()) continue;
      std::u16string Escaped;
      // The search runs over HTML, where these two characters stand as entities, so the texts must
      // be stored in that form to match.
      for (char16_t C : T) Escaped += C == u'<' ? u"&lt;" : C == u'>' ? u"&gt;" : std::u16string(1, C);
      Add(Escaped, Stored, Kind);
    }
  }
}

// The first entry for a text wins. fOrder is rebuilt in the key order of fList, but the pattern is
// not, so Prepare must follow before a new text can be found.
void TTextToImageDescrList::Add(const std::u16string &Text, const std::u16string &ImagePath, int AType) {
  if (Text.empty() || fList.count(Text)) return;
  fList.emplace(Text, TTextToImageDescr{Text, ImagePath, AType});
  fOrder.clear();
  for (const auto &[K, D] : fList) fOrder.push_back(&D);
}

void TTextToImageDescrList::Prepare() {
  fPattern.clear();
  if (fList.empty()) return;
  std::string Alternatives;
  for (const TTextToImageDescr *D : fOrder) Alternatives += EscapeSmileyText(Utf16ToUtf8(D->fText)) + "|";
  // Completes the "|" left open by the last entry, which would otherwise allow an empty smiley. It
  // also matches words such as ":smile:" that may not be in the table; TextToImagesEx steps over
  // those.
  Alternatives += ":(?:[0-9a-z]|_)+:";
  // A smiley counts only between delimiters: a blank, the byte A0 or a line break, or else the end
  // of a tag before it and the start of one after it. Because the closing delimiter must follow, a
  // listed ":-" does not cut ":-)" short.
  fPattern = "(?: |\\xa0|\\x0a|\\x0d|\\x3e)(" + Alternatives + ")(?: |\\xa0|\\x0a|\\x0d|\\x3c)";
}

const TTextToImageDescr *TTextToImageDescrList::GetByText(const std::u16string &Text) const {
  auto It = fList.find(Text);
  return It == fList.end() ? nullptr : &It->second;
}

std::u16string TTextToImageDescrList::GetRogue(const std::u16string &Text) const {
  const TTextToImageDescr *D = GetByText(Text);
  // Type 1 marks entries read after TYPE=ROGUES; a plain smiley gives an empty path just as an
  // unknown text does.
  return D && D->fType == 1 ? D->fImagePath : std::u16string();
}

// Returns null when no picture was put in, so the caller keeps its own stream; RoguePath may be
// set even then. A rogue text stays in the page, and only the first one found is reported.
std::unique_ptr<TMemoryStream> TTextToImageDescrList::TextToImagesEx(TStream &Stream, std::u16string &RoguePath) {
  if (fPattern.empty()) return nullptr;
  const std::string Text = ReadAll(Stream);
  const std::size_t Body = UpperCaseAsciiA(Text).find("<BODY");
  // What comes before the body tag, such as the title, is copied unchanged; a fragment without
  // that tag is searched from its start.
  const std::size_t Start = Body == std::string::npos ? 0 : Body;
  TPcre Re;
  Re.SetPattern(fPattern);
  Re.SetPattOptions(TPattOptions{poCaseless});
  std::string Out = Text.substr(0, Start);
  std::size_t Pos = Start, Copied = Start;
  bool Changed = false, RogueFound = false;
  while (Pos < Text.size()) {
    if (Re.MatchAtBuf(Text.data(), static_cast<std::ptrdiff_t>(Text.size()), Pos) < 2) break;
    TVector G;
    // The group must end past Pos, or the loop would not advance.
    if (!Re.GetVector(1, G) || static_cast<std::size_t>(G.End) <= Pos) break;
    const std::string Matched = Text.substr(static_cast<std::size_t>(G.Start), static_cast<std::size_t>(G.End - G.Start));
    if (const TTextToImageDescr *D = GetByText(DecodeUtf8OrAnsi(Matched))) {
      if (D->fType == 0) {
        Out.append(Text, Copied, static_cast<std::size_t>(G.Start) - Copied);
        Out += "<a href=\"#internal_img#\"><img src=\"pellamfile:///" + Utf16ToUtf8(D->fImagePath) + "\" alt=\"" +
               Matched + "\" brackets=\"no\" valign=\"center\"></a>";
        Copied = static_cast<std::size_t>(G.End);
        AddInternalImagePath(D->fImagePath);
        Changed = true;
      } else if (!RogueFound) {
        RoguePath = D->fImagePath;
        RogueFound = true;
      }
    }
    // Goes on at the end of the group, not of the match, so the blank between two smileys can
    // close one and open the next: in " :) :) " the groups span 1 to 3 and 4 to 6.
    Pos = static_cast<std::size_t>(G.End);
  }
  if (!Changed) return nullptr;
  Out.append(Text, Copied, std::string::npos);
  return std::make_unique<TMemoryStream>(std::move(Out));
}

TTextToImageDescrList &SmileyList() {
  static TTextToImageDescrList List;
  return List;
}

// ------------------------------------------------------------ TRegExpReplace

void TRegExpReplace::Init() {
  fList.clear();
  AppendTextFileLinesA(SmileyProgramDir() + u"txt2html.regexps", fList);
}

// Each rule works on the result of the one before, so their order in the file matters. The first
// "=" splits pattern from replacement, so a pattern cannot contain that character itself. A line
// without it has an empty pattern and changes nothing.
std::string TRegExpReplace::Process(const std::string &Text) {
  std::string Cur = Text;
  for (const std::string &Rule : fList) {
    const std::size_t Eq = Rule.find('=');
    TPcre Re;
    Re.SetPattern(Eq == std::string::npos ? std::string() : Rule.substr(0, Eq));
    Re.SetPattOptions(TPattOptions{poCaseless, poMultiline, poUTF8});
    const std::string Repl = Eq == std::string::npos ? std::string() : Rule.substr(Eq + 1);
    if (!PatternCompiles(Re)) continue;
    std::string Out;
    std::size_t Pos = 0, Copied = 0;
    while (Pos <= Cur.size()) {
      if (Re.MatchAtBuf(Cur.data(), static_cast<std::ptrdiff_t>(Cur.size()), Pos) < 1) break;
      TVector G;
      // A match ending at Pos, such as an empty one, would be found again forever, so it ends the
      // rule; the remaining text is copied unchanged.
      if (!Re.GetVector(0, G) || static_cast<std::size_t>(G.End) <= Pos) break;
      Out.append(Cur, Copied, static_cast<std::size_t>(G.Start) - Copied);
      Out += ExpandGroups(Repl, Re);
      Copied = Pos = static_cast<std::size_t>(G.End);
    }
    Out.append(Cur, Copied, std::string::npos);
    Cur = std::move(Out);
  }
  return Cur;
}

// ------------------------------------------------------------ TSimpleSmilePreproc

void TSimpleSmilePreproc::ApplyTo(std::unique_ptr<TStream> &Stream, TObject *) {
  // An empty smiley list ends the work here, so the rules of txt2html.regexps do not run either.
  if (!Stream || SmileyList().Count() == 0) return;
  Stream->SetPosition(0);
  std::u16string Rogue;
  std::unique_ptr<TMemoryStream> New = SmileyList().TextToImagesEx(*Stream, Rogue);
  // The rules see the page with the image links already in it. Their file is read on each call, so
  // a change shows on the next page.
  if (IsRegularFile(SmileyProgramDir() + u"txt2html.regexps")) {
    TRegExpReplace Rules;
    Rules.Init();
    const std::string Text = New ? New->DataString() : ReadAll(*Stream);
    New = std::make_unique<TMemoryStream>(Rules.Process(Text));
  }
  if (New) Stream = std::move(New);
  // Reading moved the position, so it is put back for the next reader whether or not the stream
  // was replaced.
  Stream->SetPosition(0);
}

TSimpleSmilePreproc &GlobalSmilePreproc() {
  static TSimpleSmilePreproc P;
  return P;
}

// ------------------------------------------------------------ TImageLoaderManager

TImageLoaderManager::TImageLoaderManager() {
  // An extension without an entry is refused just as this one is. The names are in upper case to
  // give the same hashes as ExtensionHash.
  fCRCs[Crc32OfTextCI(u".DLL")] = std::make_unique<TRefusingLoader>();
  for (const char16_t *Ext : {u".GIF", u".PNG", u".JPG", u".JPEG", u".JPE"})
    fCRCs[Crc32OfTextCI(Ext)] = std::make_unique<TFileCopyLoader>();
}

TImageLoaderManager::~TImageLoaderManager() = default;

// Tries the source as an absolute path, then under the program folder, then under the image
// folder; the first regular file wins and the later checks apply to it alone. Stream is null
// whenever the answer is false.
bool TImageLoaderManager::LoadSrcTo(const std::u16string &Source, std::unique_ptr<TMemoryStream> &Stream) {
  Stream.reset();
  std::u16string Src = Source;
  std::replace(Src.begin(), Src.end(), u'\\', u'/');
  const std::u16string Program = SmileyProgramDir();
  std::u16string Found;
  if (!Src.empty() && Src[0] == u'/' && IsRegularFile(Src))
    Found = Src;
  else if (IsRegularFile(Program + Src))
    Found = Program + Src;
  else if (IsRegularFile(SmileyImageDir() + Src))
    Found = SmileyImageDir() + Src;
  if (Found.empty()) return false;
  // Only pictures of the program's folder (its image folder included) are served.
  const std::string Canon = CanonicalPath(Found);
  const std::string InProgram = CanonicalPath(Program), InImages = CanonicalPath(SmileyImageDir());
  // A file whose canonical path is empty is refused, and a folder whose own is empty does not
  // count as containing it.
  if (Canon.empty() || !((!InProgram.empty() && IsPathInside(Canon, InProgram)) ||
                         (!InImages.empty() && IsPathInside(Canon, InImages))))
    return false;
  auto It = fCRCs.find(ExtensionHash(Found));
  if (It == fCRCs.end() || !It->second->LoadSrcTo(Found, Stream)) {
    Stream.reset();
    return false;
  }
  return true;
}

TImageLoaderManager &ImageLoaderManager() {
  static TImageLoaderManager M;
  return M;
}
