#include "foundation/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>

#include "foundation/charsets.h"
#include "foundation/text_format.h"

namespace {

// The library allocates through these, so that its memory comes from the
// program's allocator and can be counted or replaced in one place.
void *RegExpAlloc(PCRE2_SIZE Size, void *) { return std::malloc(Size ? Size : 1); }
void RegExpFree(void *Block, void *) { std::free(Block); }

// Contexts shared by every object: they are only read after creation.
struct TRegExpContexts {
  pcre2_general_context *General = nullptr;
  pcre2_compile_context *Compile = nullptr;
  bool HaveJit = false;

  TRegExpContexts() {
    General = pcre2_general_context_create(RegExpAlloc, RegExpFree, nullptr);
    Compile = pcre2_compile_context_create(General);
    std::uint32_t jit = 0;
    HaveJit = pcre2_config(PCRE2_CONFIG_JIT, &jit) >= 0 && jit != 0;
  }
};

TRegExpContexts &Contexts() {
  static auto *c = new TRegExpContexts;
  return *c;
}

struct TFlagMap {
  TPattOption Member;
  std::uint32_t Classic;
};
constexpr TFlagMap kPattFlags[] = {
    {poCaseless, 0x1},  {poMultiline, 0x2}, {poDotAll, 0x4},    {poExtended, 0x8},   {poAnchored, 0x10},
    {poDollarEndOnly, 0x20}, {poExtra, 0x40}, {poUngreedy, 0x200}, {poNotEmpty, 0x400}, {poUTF8, 0x800},
};

std::uint32_t CompileOptions(TPattOptions O) {
  std::uint32_t r = 0;
  if (O.Has(poAnchored)) r |= PCRE2_ANCHORED;
  if (O.Has(poCaseless)) r |= PCRE2_CASELESS;
  if (O.Has(poDollarEndOnly)) r |= PCRE2_DOLLAR_ENDONLY;
  if (O.Has(poDotAll)) r |= PCRE2_DOTALL;
  if (O.Has(poExtended)) r |= PCRE2_EXTENDED;
  if (O.Has(poMultiline)) r |= PCRE2_MULTILINE;
  if (O.Has(poUngreedy)) r |= PCRE2_UNGREEDY;
  if (O.Has(poUTF8)) r |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  return r;
}

int CountOpenParens(std::string_view P) {
  int n = 0;
  for (std::size_t i = 0; i < P.size(); ++i)
    if (P[i] == '(' && (i == 0 || P[i - 1] != '\\')) ++n;
  return n;
}

}  // namespace

std::uint32_t PattOptionsToFlags(TPattOptions Options) {
  std::uint32_t r = 0;
  for (const auto &f : kPattFlags)
    if (Options.Has(f.Member)) r |= f.Classic;
  return r;
}

TPattOptions PattOptionsFromFlags(std::uint32_t Flags) {
  TPattOptions r;
  for (const auto &f : kPattFlags)
    if (Flags & f.Classic) r.Include(f.Member);
  return r;
}

std::uint32_t MatchOptionsToFlags(TMatchOptions Options) {
  return (Options.Has(moNotBol) ? 0x80u : 0u) | (Options.Has(moNotEol) ? 0x100u : 0u);
}

TPcre::TPcre() = default;

TPcre::~TPcre() {
  ReleaseCompiled();
  if (fMatchContext) pcre2_match_context_free(static_cast<pcre2_match_context *>(fMatchContext));
  if (fJitStack) pcre2_jit_stack_free(static_cast<pcre2_jit_stack *>(fJitStack));
}

void TPcre::ReleaseCompiled() {
  if (fMatchData) pcre2_match_data_free(static_cast<pcre2_match_data *>(fMatchData));
  if (FPcre) pcre2_code_free(static_cast<pcre2_code *>(FPcre));
  fMatchData = nullptr;
  FPcre = nullptr;
  fJitted = false;
  fCaptureCount = 0;
  fSubjPtr = nullptr;
  fSubjSize = 0;
}

void TPcre::Changed() {
  ReleaseCompiled();
  FMatchCount = 0;
  FErrMsg.clear();
  FErrPtr = 0;
}

void TPcre::SetPattern(std::string_view Value) {
  FPatt.assign(Value);
  Changed();
}

void TPcre::SetPattOptions(TPattOptions Value) {
  FPattOptions = Value;
  Changed();
}

void TPcre::SetMatchOptions(TMatchOptions Value) {
  FMatchOptions = Value;
  Changed();
}

void TPcre::Compile() {
  ReleaseCompiled();
  FErrPtr = 0;
  FMatchCount = 0;
  TRegExpContexts &ctx = Contexts();
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FPatt.data()), FPatt.size(),
                                 CompileOptions(FPattOptions), &code, &offset, ctx.Compile);
  if (!re) {
    PCRE2_UCHAR text[256];
    int n = pcre2_get_error_message(code, text, sizeof text);
    FErrMsg = n > 0 ? std::string(reinterpret_cast<const char *>(text), static_cast<std::size_t>(n))
                    : "error " + std::to_string(code);
    FErrPtr = static_cast<int>(offset) + 1;
    return;
  }
  FErrMsg.clear();
  FPcre = re;
  FMatchesMax = 1 + CountOpenParens(FPatt);
  std::uint32_t captures = 0;
  pcre2_pattern_info(re, PCRE2_INFO_CAPTURECOUNT, &captures);
  fCaptureCount = static_cast<int>(captures);
  // One pair for every group the pattern has, so a match is never cut short
  // by the vector, whatever the text of the pattern suggests.
  fMatchData = pcre2_match_data_create(captures + 1, ctx.General);
  if (!fMatchData) {
    ReleaseCompiled();
    FErrMsg = "out of memory";
    return;
  }
  // The fast matcher is taken whenever the library has one, except for UTF-8
  // patterns: in the mode that accepts invalid UTF-8 the JIT of PCRE2 10.42
  // ends "\S+" before a non-ASCII letter (the interpreter does not), so
  // those run in the interpreter. A pattern the JIT cannot take runs there too.
  if (ctx.HaveJit && !FPattOptions.Has(poUTF8)) fJitted = pcre2_jit_compile(re, PCRE2_JIT_COMPLETE) == 0;
  if (!fMatchContext) {
    auto *mc = pcre2_match_context_create(ctx.General);
    pcre2_set_match_limit(mc, kRegExpMatchLimit);
    pcre2_set_depth_limit(mc, kRegExpDepthLimit);
    pcre2_set_heap_limit(mc, kRegExpHeapLimitKiB);
    fMatchContext = mc;
  }
  if (fJitted && !fJitStack) {
    fJitStack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, ctx.General);
    if (fJitStack)
      pcre2_jit_stack_assign(static_cast<pcre2_match_context *>(fMatchContext), nullptr,
                             static_cast<pcre2_jit_stack *>(fJitStack));
  }
}

bool TPcre::Study() {
  if (!FErrMsg.empty()) return false;
  FExtra = false;
  if (!FPcre) Compile();
  if (!FPcre) return false;
  FExtra = true;
  return true;
}

int TPcre::MatchAt(std::string_view S, int StartPos) {
  FSubj.assign(S);
  FStart = StartPos < 1 ? 1 : StartPos;
  std::size_t from = static_cast<std::size_t>(FStart - 1);
  if (from >= FSubj.size()) return DoMatch("", 0, 0);
  return DoMatch(FSubj.data() + from, FSubj.size() - from, 0);
}

int TPcre::MatchAtBuf(const char *ABuf, std::ptrdiff_t ABufSize, std::size_t StartOffset) {
  FStart = 1;
  if (!ABuf || ABufSize <= 0) return DoMatch("", 0, 0);
  std::size_t size = static_cast<std::size_t>(ABufSize);
  if (StartOffset > size) {
    // Nothing is left to search: no match, as for an empty subject.
    DoMatch("", 0, 0);
    return FMatchCount = PCRE2_ERROR_NOMATCH;
  }
  return DoMatch(ABuf, size, StartOffset);
}

int TPcre::DoMatch(const char *Buf, std::size_t Size, std::size_t StartOffset) {
  if (!FPcre) Compile();
  if (!FPcre)
    throw ERegExp(FormatW(u"Regexp \"%s\" is wrong: %s", {DecodeUtf8OrAnsi(FPatt), DecodeUtf8OrAnsi(FErrMsg)}));
  fSubjPtr = Buf;
  fSubjSize = Size;
  std::uint32_t opts = 0;
  if (FPattOptions.Has(poNotEmpty)) opts |= PCRE2_NOTEMPTY;
  if (FMatchOptions.Has(moNotBol)) opts |= PCRE2_NOTBOL;
  if (FMatchOptions.Has(moNotEol)) opts |= PCRE2_NOTEOL;
  auto *re = static_cast<pcre2_code *>(FPcre);
  auto *md = static_cast<pcre2_match_data *>(fMatchData);
  auto *mc = static_cast<pcre2_match_context *>(fMatchContext);
  // pcre2_match takes the JIT-compiled form by itself when there is one.
  int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(Buf), Size, StartOffset, opts, md, mc);
  FMatchCount = rc;
  return rc;
}

bool TPcre::GetVector(int I, TVector &V) const {
  if (I < 0 || I >= FMatchCount || !fMatchData) return false;
  const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data *>(fMatchData));
  PCRE2_SIZE s = ov[2 * I], e = ov[2 * I + 1];
  if (s == PCRE2_UNSET || e == PCRE2_UNSET || e < s || e > fSubjSize) return false;
  V.Start = static_cast<std::int32_t>(s);
  V.End = static_cast<std::int32_t>(e);
  return true;
}

std::string TPcre::GetMatch(int I) const {
  TVector v;
  if (!GetVector(I, v) || !fSubjPtr) return std::string();
  return std::string(fSubjPtr + v.Start, static_cast<std::size_t>(v.End - v.Start));
}

int TPcre::GetPos(int I) const {
  if (I < 0 || I >= FMatchCount) return 1;
  TVector v;
  if (!GetVector(I, v)) return 0;
  return v.Start + FStart;
}

int TPcre::GetSize(int I) const {
  TVector v;
  if (!GetVector(I, v)) return 0;
  return v.End - v.Start;
}
