#pragma once
// TPcre: the program's regular-expression object over PCRE2, with Perl
// syntax on 8-bit or UTF-8 subjects. It compiles its pattern on first use
// after a change, keeps the compiled form (JIT-compiled when the library can)
// and exposes the last match and its groups by 1-based positions. Every match
// runs under match, depth and heap limits, so a pathological pattern ends
// with an error code instead of hanging.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/enum_set.h"
#include "foundation/exceptions.h"
#include "platform/object.h"

PELLAM_EXCEPTION_CLASS(ERegExp, Exception);

enum TPattOption : unsigned {
  poAnchored,
  poCaseless,
  poDollarEndOnly,
  poDotAll,
  poExtended,
  poExtra,  // kept in stored sets; PCRE2 has no counterpart, so it is ignored
  poMultiline,
  poUngreedy,
  poNotEmpty,  // applied when matching
  poUTF8,      // UTF-8 pattern and subjects; invalid UTF-8 in a subject never matches
};
using TPattOptions = TEnumSet<TPattOption, std::uint16_t>;

enum TMatchOption : unsigned { moNotBol, moNotEol };
using TMatchOptions = TEnumSet<TMatchOption, std::uint16_t>;

// The classic option word of a set (caseless 0x1 ... UTF-8 0x800), as the
// stored filters and scripts of older versions give them; and back.
std::uint32_t PattOptionsToFlags(TPattOptions Options);
TPattOptions PattOptionsFromFlags(std::uint32_t Flags);
std::uint32_t MatchOptionsToFlags(TMatchOptions Options);

// One pair of the offset vector: byte offsets of a group in the subject.
struct TVector {
  std::int32_t Start = 0;
  std::int32_t End = 0;
};

// The limits every match runs under.
constexpr std::uint32_t kRegExpMatchLimit = 10000000;
constexpr std::uint32_t kRegExpDepthLimit = 1000000;
constexpr std::uint32_t kRegExpHeapLimitKiB = 128 * 1024;

class TPcre : public TObject {
public:
  TPcre();
  ~TPcre() override;
  TPcre(const TPcre &) = delete;
  TPcre &operator=(const TPcre &) = delete;

  // Setting any of these drops the compiled pattern; the next match compiles.
  const std::string &Pattern() const { return FPatt; }
  void SetPattern(std::string_view Value);
  TPattOptions PattOptions() const { return FPattOptions; }
  void SetPattOptions(TPattOptions Value);
  TMatchOptions MatchOptions() const { return FMatchOptions; }
  void SetMatchOptions(TMatchOptions Value);

  // The library's text of the last compile error (empty when it compiled) and
  // its 1-based position in the pattern (0 when none).
  const std::string &ErrMsg() const { return FErrMsg; }
  int ErrPtr() const { return FErrPtr; }

  // Compiles when needed and prepares the fast matcher; false when the
  // pattern does not compile (ErrMsg tells why).
  bool Study();

  // Matches S from StartPos (1-based) to its end; positions of the result
  // count from the start of S. Raises ERegExp for a pattern that does not
  // compile. Answers MatchCount.
  int Match(std::string_view S) { return MatchAt(S, 1); }
  int MatchAt(std::string_view S, int StartPos);
  // Matches ABufSize bytes at ABuf (nullptr with size 0 is an empty subject),
  // starting the search StartOffset bytes in, so that "^", "\b" and
  // look-behinds still see the bytes before it. The buffer must outlive the
  // reading of the groups, whose positions count from 1 at ABuf.
  int MatchAtBuf(const char *ABuf, std::ptrdiff_t ABufSize, std::size_t StartOffset = 0);

  // The library's answer of the last match: the number of pairs set (group 0
  // is the whole match), -1 no match, other negative values errors (the
  // limits above among them); 0 before any match.
  int MatchCount() const { return FMatchCount; }
  // 1 + the number of "(" in the pattern not right after a backslash: the
  // group count as the pattern text suggests it.
  int MatchesMax() const { return FMatchesMax; }
  // The number of capture groups of the compiled pattern (0 before compiling).
  int CaptureCount() const { return fCaptureCount; }

  // Group I of the last match for 0 <= I < MatchCount: its bytes, its 1-based
  // position in the subject and its length. Out of range (or a group that
  // took no part in the match): empty, position 1 (0 for an unset group) and
  // size 0.
  std::string GetMatch(int I) const;
  int GetPos(int I) const;
  int GetSize(int I) const;
  // The byte offsets of group I in the matched buffer; false out of range or unset.
  bool GetVector(int I, TVector &V) const;

private:
  void Changed();
  void Compile();
  void ReleaseCompiled();
  int DoMatch(const char *Buf, std::size_t Size, std::size_t StartOffset);

  void *FPcre = nullptr;        // pcre2_code_8
  void *fMatchData = nullptr;   // pcre2_match_data_8, one pair per group
  void *fMatchContext = nullptr;
  void *fJitStack = nullptr;
  bool FExtra = false;          // studied: the fast matcher is wanted
  bool fJitted = false;
  std::string FSubj;            // copy of the subject of the last MatchAt
  const char *fSubjPtr = nullptr;  // the bytes the last match ran over
  std::size_t fSubjSize = 0;
  std::string FErrMsg;
  int FErrPtr = 0;
  int FMatchCount = 0;
  int FMatchesMax = 1;
  int fCaptureCount = 0;
  int FStart = 1;
  TPattOptions FPattOptions;
  TMatchOptions FMatchOptions;
  std::string FPatt;
};
