// Random lines of text files for the cookie macros, and the folder that
// relative file names of templates are taken from.

#include <fstream>
#include <random>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "msgformat/charset_converters.h"
#include "templates/template_processor.h"

namespace {

// Bounds the files opened in one call: the first and at most ten more reached through references.
constexpr int kCookieRounds = 11;
// An empty line uses up a try, so a round over a file of mostly blank lines can end without a
// line.
constexpr int kLineTries = 21;
constexpr int kBlockTries = 11;
constexpr std::int64_t kSmallFileBytes = 32768;
// A text file read whole (small files, UTF-16 files) is read up to this size.
constexpr std::int64_t kMaxWholeFileBytes = 8 << 20;
// The longest line taken from around a random position of a large file.
constexpr std::int64_t kMaxLineBytes = 64 * 1024;

// One generator per thread, seeded on first use, so callers need no lock.
std::mt19937 &Random() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return gen;
}

// For 0 the answer is 0, because N - 1 would wrap round to the largest value; a caller must still
// check for an empty list before indexing with it.
std::size_t RandomBelow(std::size_t N) {
  return N == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, N - 1)(Random());
}

std::string ToPath(const std::u16string &S) { return UnicodeToCodePage(S, CP_UTF8); }

// CR LF, a lone CR and a lone LF each end one line. A break at the very end leaves a last empty
// line: "a", CR LF, "b", LF gives "a", "b" and "". The loop runs one step past the text to add
// that last piece.
template <class S> std::vector<S> SplitLines(const S &Text) {
  std::vector<S> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= Text.size(); ++i) {
    if (i == Text.size() || Text[i] == '\r' || Text[i] == '\n') {
      lines.push_back(Text.substr(start, i - start));
      if (i < Text.size() && Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

// Byte order marks go first, wherever they stand; one left at the start of a file's first line
// would hide the "#" that GetCookie looks for.
std::u16string TrimBlanks(const std::u16string &S) {
  std::u16string t = S;
  std::erase(t, u'\uFEFF');
  return TrimW(t);
}

// The line around a random position of a large file.
std::string LineAround(std::ifstream &In, std::int64_t Size) {
  // The draw is by byte, so a long line is likelier than a short one. A position on the LF of a CR
  // LF pair gives an empty line and the caller draws again; one on the CR gives the line before
  // it.
  std::int64_t pos = static_cast<std::int64_t>(RandomBelow(static_cast<std::size_t>(Size)));
  std::int64_t start = std::max<std::int64_t>(0, pos - 256);
  std::int64_t len = std::min<std::int64_t>(1024, Size - start);
  std::string block(static_cast<std::size_t>(len), '\0');
  // A read that came up short leaves the stream failed, and later seeks and reads would do nothing
  // until it is cleared.
  In.clear();
  In.seekg(start);
  In.read(block.data(), len);
  block.resize(static_cast<std::size_t>(In.gcount()));
  std::int64_t rel = pos - start;
  // Extend backwards while the line crosses the block's start.
  std::int64_t b = rel;
  while (b > 0 && block[static_cast<std::size_t>(b - 1)] != '\r' && block[static_cast<std::size_t>(b - 1)] != '\n') --b;
  // b is 0 when no break was found before the position, so the line may begin earlier. Each block
  // put in front lowers start and raises rel by the same amount, which keeps start + rel on the
  // drawn byte: 744 and 256 become 0 and 1000.
  while (b == 0 && start > 0 && static_cast<std::int64_t>(block.size()) < kMaxLineBytes) {
    std::int64_t more = std::min<std::int64_t>(1024, start);
    std::string head(static_cast<std::size_t>(more), '\0');
    In.clear();
    In.seekg(start - more);
    In.read(head.data(), more);
    head.resize(static_cast<std::size_t>(In.gcount()));
    start -= static_cast<std::int64_t>(head.size());
    rel += static_cast<std::int64_t>(head.size());
    block = head + block;
    b = rel;
    while (b > 0 && block[static_cast<std::size_t>(b - 1)] != '\r' && block[static_cast<std::size_t>(b - 1)] != '\n') --b;
    if (head.empty()) break;
  }
  // Extend forwards while the line crosses the block's end.
  std::int64_t e = rel;
  for (;;) {
    while (e < static_cast<std::int64_t>(block.size()) && block[static_cast<std::size_t>(e)] != '\r' &&
           block[static_cast<std::size_t>(e)] != '\n')
      ++e;
    // The length is tested once per appended block, so a line can pass the limit by up to 1023
    // bytes.
    if (e < static_cast<std::int64_t>(block.size()) || start + e >= Size || e - b >= kMaxLineBytes) break;
    std::string tail(1024, '\0');
    In.clear();
    In.seekg(start + static_cast<std::int64_t>(block.size()));
    In.read(tail.data(), 1024);
    tail.resize(static_cast<std::size_t>(In.gcount()));
    if (tail.empty()) break;
    block += tail;
  }
  return block.substr(static_cast<std::size_t>(b), static_cast<std::size_t>(e - b));
}

}  // namespace

std::u16string TTemplateProcessor::GetDefaultFileDir() { return GetDefaultMailDir(); }

std::u16string TTemplateProcessor::GetCookie(const std::u16string &ASource, const std::string &ACharset) {
  // This comes before any file is touched, so a restricted template does not even get the message
  // about a missing file.
  if (IsRestricted()) return std::u16string();
  std::u16string source = ASource;
  TAbstractXLAT *xlat = ACharset.empty() ? nullptr : GetXlatByName(ACharset);
  // Without a conversion table the processor's code page decodes the line, or the legacy ANSI one
  // when that is 0.
  auto decode = [&](const std::string &Line) {
    if (xlat) {
      bool bad = false;
      return xlat->ToUnicodeEx(Line, bad);
    }
    int cp = GetCodePage();
    return CodePageToUnicode(Line, cp == 0 ? LegacyAnsiCodePage() : cp);
  };
  for (int round = 0; round < kCookieRounds; ++round) {
    std::u16string path = source;
    if (path.empty() || path[0] != u'/') {
      std::u16string dir = GetDefaultFileDir();
      if (!dir.empty() && dir.back() != u'/') dir += u'/';
      path = dir + path;
    }
    std::ifstream in(ToPath(path), std::ios::binary);
    if (!in) return FormatW(GetLngString(262), {source});
    in.seekg(0, std::ios::end);
    std::int64_t size = static_cast<std::int64_t>(in.tellg());
    in.seekg(0);
    char bom[2] = {0, 0};
    in.read(bom, 2);
    bool utf16 = in.gcount() == 2 && static_cast<unsigned char>(bom[0]) == 0xFF &&
                 static_cast<unsigned char>(bom[1]) == 0xFE;
    std::u16string line;
    // UTF-16 files are read whole at any size up to the cap, since LineAround looks for single CR
    // and LF bytes, which can be halves of other characters there.
    if (utf16 || size <= kSmallFileBytes) {
      // A file shorter than two bytes has already failed the read of the mark.
      in.clear();
      in.seekg(0);
      std::string bytes(static_cast<std::size_t>(std::min(size, kMaxWholeFileBytes)), '\0');
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      if (utf16) {
        std::vector<std::u16string> lines = SplitLines(BytesAsWide(bytes.substr(2)));
        for (int t = 0; t < kLineTries && line.empty() && !lines.empty(); ++t)
          line = TrimBlanks(lines[RandomBelow(lines.size())]);
      } else {
        std::vector<std::string> lines = SplitLines(bytes);
        for (int t = 0; t < kLineTries && line.empty() && !lines.empty(); ++t)
          line = TrimBlanks(decode(lines[RandomBelow(lines.size())]));
      }
    } else {
      for (int t = 0; t < kBlockTries && line.empty(); ++t) line = TrimBlanks(decode(LineAround(in, size)));
    }
    // "#small.txt" makes small.txt the source of the next round, while "##hash line" is the
    // literal text "#hash line". The size test keeps rest[0] valid and lets a lone "#" through as
    // text.
    if (line.size() > 1 && line[0] == u'#') {
      std::u16string rest = line.substr(1);
      if (rest[0] == u'#') return rest;
      source = rest;
      continue;
    }
    // An empty result falls through to another round on the same source, so a file of blank lines
    // ends as an empty string after the last round.
    if (!line.empty()) return line;
  }
  return std::u16string();
}
