#include "model/inline_blocks.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <vector>

#include "msgformat/charset_converters.h"
#include "foundation/text_utils.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/security_objects.h"
#include "msgformat/message_parser.h"
#include "platform/utf.h"

namespace {

// One compiled pattern. Every group of anything is lazy, so that a pattern
// matches one block from its opening line to the first closing line after it
// (a greedy group would swallow two blocks and the text between them).
class TBlockPattern {
public:
  explicit TBlockPattern(const char *Pattern) {
    int Err = 0;
    PCRE2_SIZE Offset = 0;
    fCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_CASELESS | PCRE2_DOTALL | PCRE2_MULTILINE, &Err, &Offset, nullptr);
    fContext = pcre2_match_context_create(nullptr);
    // Damaged input (many opening lines and no closing one) stays bounded.
    if (fContext) pcre2_set_match_limit(fContext, 20000000);
  }
  ~TBlockPattern() {
    pcre2_match_context_free(fContext);
    pcre2_code_free(fCode);
  }
  TBlockPattern(const TBlockPattern &) = delete;
  TBlockPattern &operator=(const TBlockPattern &) = delete;

  // The first match in S: its start and length.
  bool Find(const std::string &S, std::size_t &Start, std::size_t &Length) const {
    if (!fCode || S.empty()) return false;
    pcre2_match_data *Md = pcre2_match_data_create_from_pattern(fCode, nullptr);
    if (!Md) return false;
    int Rc = pcre2_match(fCode, reinterpret_cast<PCRE2_SPTR>(S.data()), S.size(), 0, 0, Md, fContext);
    bool Found = Rc >= 0;
    if (Found) {
      PCRE2_SIZE *V = pcre2_get_ovector_pointer(Md);
      Start = V[0];
      Length = V[1] - V[0];
    }
    pcre2_match_data_free(Md);
    return Found;
  }
  bool Matches(const std::string &S) const {
    std::size_t A = 0, B = 0;
    return Find(S, A, B);
  }

private:
  pcre2_code *fCode = nullptr;
  pcre2_match_context *fContext = nullptr;
};

struct TPgpPatterns {
  TBlockPattern Armour{"^-----BEGIN PGP (.*?)^-----END PGP "};
  TBlockPattern Loose{"-----BEGIN(.*?)PGP(.*?)-----END(.*?)PGP"};
  TBlockPattern Signed{
      "^-----BEGIN PGP SIGNED MESSAGE-----(.*?)^-----BEGIN PGP SIGNATURE-----(.*?)^-----END PGP SIGNATURE-----"};
  TBlockPattern Encrypted{"^-----BEGIN PGP MESSAGE-----(.*?)^-----END PGP MESSAGE-----"};
  // A dash-escaped armour line is literal text of a clear-signed message, so
  // only a line that begins with the armour opens or closes a key block.
  TBlockPattern Key{"^-----BEGIN PGP PUBLIC KEY BLOCK-----(.*?)^-----END PGP PUBLIC KEY BLOCK-----"};
  TBlockPattern UUE{"^begin [0-9]+ (.*?)^`[\\r\\n]*end"};
};

std::recursive_mutex &UnitLock() {
  static auto *L = new std::recursive_mutex();
  return *L;
}

TPgpPatterns *gPatterns = nullptr;

TPgpPatterns &Patterns() {
  InitPgpPatterns();
  return *gPatterns;
}

// Takes the first match of P out of S and records it as an object of class
// C (X: the table to convert the block into from UTF-8, or none). True when
// something was taken out; Recorded becomes true when an object was made.
bool TakePgpBlock(TAttach &A, std::string &S, const TBlockPattern &P, TPGPMsgClass C, TAbstractXLAT *X,
                  bool &Recorded) {
  std::size_t Start = 0, Len = 0;
  if (!P.Find(S, Start, Len)) return false;
  std::string G = S.substr(Start, Len);
  S.erase(Start, Len);
  if (X) G = X->FromUnicode(Utf8ToUtf16(G));
  if (!G.empty()) {
    if (auto O = MessageSecurityServices().PGPCreateFromStream(C, std::make_unique<TMemoryStream>(std::move(G)))) {
      // A signature is checked against the sender of the message the block is in.
      constexpr std::int32_t kFromField = 74;
      if (auto *Msg = dynamic_cast<TMsgContent *>(A.Owner())) O->SetMessageFrom(Msg->GetStdFieldW(kFromField));
      A.AddSecurityObject(std::move(O));
      Recorded = true;
    }
  }
  return true;
}

// Key blocks of S recorded; S itself is left as it was.
void TakeKeyBlocks(TAttach &A, std::string &S, TAbstractXLAT *X, bool &Recorded) {
  TPgpPatterns &Pt = Patterns();
  if (!Pt.Key.Matches(S)) return;
  const std::string K = S;
  while (!S.empty() && TakePgpBlock(A, S, Pt.Key, pgpKeyMsg, X, Recorded)) {
  }
  S = K;
}

// Signed and encrypted blocks taken out of S, one of each kind a round.
void TakeMessageBlocks(TAttach &A, std::string &S, TAbstractXLAT *X, bool &Recorded) {
  TPgpPatterns &Pt = Patterns();
  bool Any = true;
  while (Any && !S.empty()) {
    Any = TakePgpBlock(A, S, Pt.Signed, pgpSignedMsg, X, Recorded);
    Any = TakePgpBlock(A, S, Pt.Encrypted, pgpCryptedMsg, X, Recorded) || Any;
  }
}

// The signed objects recorded from index First on learn whether text that
// no signature covers stands beside them: Rest is what the search left of
// the part's text (key blocks included, which nobody signed either).
void MarkUnsignedText(TAttach &A, std::size_t First, const std::string &Rest) {
  if (TrimA(Rest).empty()) return;
  for (std::size_t i = First; i < A.SecurityData.size(); ++i)
    if (A.SecurityData[i]->IsSignature()) A.SecurityData[i]->UnsignedTextBeside = true;
}

// Takes the first uuencoded block out of S; when A sits in a message tree
// the decoded file becomes a new part of A's owner. True when a block was
// taken out.
bool TakeUUEBlock(TAttach &A, std::string &S) {
  std::size_t Start = 0, Len = 0;
  if (!Patterns().UUE.Find(S, Start, Len) || Len == 0) return false;
  TMemoryStream Scratch(S.substr(Start, Len));
  S.erase(Start, Len);
  TTreeDataContainer *Owner = A.Owner();
  if (!Owner) return true;
  TRFCTextReader R(&Scratch);
  R.Reset(0);
  R.ClearLine();
  if (R.NextString(false) == 0) return true;
  std::u16string FN;
  if (!R.IsUUEStart(FN)) return true;
  auto Decoded = std::make_unique<TMemoryStream>();
  R.ClearLine();
  R.NextString(false);
  if (!R.UUDecode(Decoded.get())) return true;
  Decoded->SetPosition(0);
  auto Part = std::make_unique<TAttachRawStream>(Decoded.release(), true);
  Part->SetBasicsW(FN, u"application/octet-stream", dteUUE);
  Owner->AddPart(std::move(Part));
  return true;
}

struct TInstallInlineBlocks {
  TInstallInlineBlocks() {
    AttachServices().CheckPGPStuff = [](TAttach &A, TMemoryStream &M) { CheckPGPStuff(A, &M); };
    AttachServices().LooseArmourMatches = [](const std::string &S) { return LooseArmourMatches(S); };
  }
} gInstallInlineBlocks;

}  // namespace

void InitPgpPatterns() {
  std::lock_guard<std::recursive_mutex> Guard(UnitLock());
  if (!gPatterns) gPatterns = new TPgpPatterns();  // lives as long as the process
}

bool LooseArmourMatches(const std::string &Text) {
  TPgpPatterns &Pt = Patterns();
  return Pt.Loose.Matches(Text);
}

bool CheckPGPStuff(TAttach &A, TMemoryStream *M) {
  if (A.GetBool(attach_id::InlineBlocksSearched)) return false;
  A.SetBool(attach_id::InlineBlocksSearched, true);
  std::unique_ptr<TMemoryStream> Own;
  if (!M) {
    Own = A.GetMemStream();
    M = Own.get();
  }
  if (!M || M->GetSize() <= 0) return false;
  TPgpPatterns &Pt = Patterns();
  std::lock_guard<std::recursive_mutex> Guard(UnitLock());
  bool Recorded = false;
  if (Pt.Armour.Matches(M->DataString())) {
    std::string S = M->DataString();
    const std::size_t First = A.SecurityData.size();
    TakeKeyBlocks(A, S, nullptr, Recorded);
    TakeMessageBlocks(A, S, nullptr, Recorded);
    MarkUnsignedText(A, First, S);
  }
  if (Pt.UUE.Matches(M->DataString())) {
    std::string S = M->DataString();
    while (!S.empty() && TakeUUEBlock(A, S)) {
    }
    M->Clear();
    M->WriteString(S);
    M->SetPosition(0);
  }
  return Recorded;
}

bool AddPGPStuff(TAttach &A, std::string &Src) {
  TAbstractXLAT *X = A.XTable();
  InitPgpPatterns();
  std::lock_guard<std::recursive_mutex> Guard(UnitLock());
  bool Recorded = false;
  const std::size_t First = A.SecurityData.size();
  TakeKeyBlocks(A, Src, X, Recorded);
  TakeMessageBlocks(A, Src, X, Recorded);
  MarkUnsignedText(A, First, Src);
  bool Taken = false;
  while (!Src.empty() && TakeUUEBlock(A, Src)) Taken = true;
  return Taken;
}
