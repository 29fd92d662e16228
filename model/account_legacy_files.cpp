/*
 * Reads an account's older files (values, folders, rules and quick templates) into its present
 * objects. Each file is loaded whole and walked by a bounded cursor, which raises ELegacyFileError
 * on damage; the readers catch and log it and keep much of what came before. Folders and rules are
 * merged by name into those in memory, so known objects live on. The templates need the account's
 * password setting to choose their first decoding, and the rules can be converted only once the
 * filter store is loaded. The last function hangs the loaders into the account files' hooks.
 */
#include "model/account_legacy_files.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "config/config_db_items.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_filters.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/model_startup.h"
#include "model/template_stores.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

PL_HOOK_TABLE(TLegacyFileServices, LegacyFileServices)

const char kLegacyQuickTemplateSignature[] = "Pellam User Quick Template file\r\n\x1a";

namespace {

// Marks damaged or cut-off data. Having its own type lets a reader stop at the damage and keep its
// results, while other exceptions pass on to an outer handler.
PELLAM_EXCEPTION_CLASS(ELegacyFileError, Exception);

// A bounded reader over a whole file image; every read past the end raises.
class TCursor {
public:
  explicit TCursor(const std::string &D) : fD(D) {}
  std::size_t Left() const { return fD.size() - fPos; }
  bool AtEnd() const { return fPos >= fD.size(); }
  void Need(std::size_t N) const {
    if (N > Left()) throw ELegacyFileError("Unexpected end of file");
  }
  std::string Bytes(std::size_t N) {
    Need(N);
    std::string s = fD.substr(fPos, N);
    fPos += N;
    return s;
  }
  // Stops at the end of the data instead of raising, unlike Bytes; callers that must notice a
  // short record check the size with Length first.
  void Skip(std::size_t N) { fPos += std::min(N, Left()); }
  std::uint8_t U8() {
    Need(1);
    return static_cast<std::uint8_t>(fD[fPos++]);
  }
  // Little-endian: the loop takes the highest byte first, so the bytes 01 02 00 00 give 0x0201,
  // which is 513. The position moves only after all four bytes are read.
  std::int32_t I32() {
    Need(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(fD[fPos + static_cast<std::size_t>(i)]);
    fPos += 4;
    return static_cast<std::int32_t>(v);
  }
  // A length read from the file, checked against what is left (Unit bytes each).
  std::size_t Length(std::int64_t N, std::size_t Unit = 1) const {
    // A negative count is refused before the cast could turn it into a huge one, and the product
    // is formed in 64 bits. With 10 bytes left, 6 units of 2 bytes need 12 and raise. The cursor
    // itself does not move.
    if (N < 0 || static_cast<std::uint64_t>(N) * Unit > Left()) throw ELegacyFileError("Invalid length");
    return static_cast<std::size_t>(N);
  }

  // The filer encoding: integers, Booleans, strings.
  std::int32_t Integer() {
    // A type byte tells the width of the value that follows, which is sign-extended: the bytes 02
    // FF read as -1, the end mark of folder records and hot key lists.
    switch (U8()) {
      case 2: return static_cast<std::int8_t>(U8());
      case 3: {
        // The two declarators are evaluated in order, so the low byte is read first; both calls
        // inside one expression would leave that order open.
        const std::uint8_t lo = U8(), hi = U8();
        return static_cast<std::int16_t>(lo | (hi << 8));
      }
      case 4: return I32();
      default: throw ELegacyFileError("Invalid property value");
    }
  }
  bool Boolean() {
    switch (U8()) {
      case 8: return false;
      case 9: return true;
      default: throw ELegacyFileError("Invalid property value");
    }
  }
  // A string: 8-bit bytes as they are (Utf8 tells a UTF-8 string); a UTF-16
  // string arrives as UTF-8.
  std::string String(bool *Utf8 = nullptr) {
    if (Utf8) *Utf8 = false;
    const std::uint8_t code = U8();
    switch (code) {
      // This form has a one-byte length, so at most 255 bytes; the other forms carry four length
      // bytes.
      case 6: return Bytes(U8());
      case 12: return Bytes(Length(I32()));
      case 20:
        if (Utf8) *Utf8 = true;
        return Bytes(Length(I32()));
      case 18: {
        // The length counts UTF-16 units, not bytes: n = 3 takes 6 bytes, hence the unit of 2 in
        // the check.
        const std::size_t n = Length(I32(), 2);
        const std::string b = Bytes(n * 2);
        std::u16string w(n, u'\0');
        for (std::size_t i = 0; i < n; ++i)
          w[i] = static_cast<char16_t>(static_cast<std::uint8_t>(b[2 * i]) |
                                       (static_cast<std::uint8_t>(b[2 * i + 1]) << 8));
        if (Utf8) *Utf8 = true;
        return Utf16ToUtf8(w);
      }
      default: throw ELegacyFileError("Invalid property value");
    }
  }

private:
  // Borrowed, not copied: the file image must outlive the cursor and stay unchanged while it
  // reads.
  const std::string &fD;
  // Stays at or below the size of the data; Left subtracts it unsigned and would wrap to a huge
  // number otherwise.
  std::size_t fPos = 0;
};

std::u16string Ansi(const std::string &S) { return CodePageToUnicode(S, LegacyAnsiCodePage()); }
std::u16string Marked(const std::string &S) { return MarkedUtf8ToWide(S); }
std::u16string Guessed(const std::string &S) { return DecodeUtf8OrAnsi(S); }
std::u16string Unscrambled(const std::string &S) { return UnscramblePassword(S, true); }

// Reads a whole older file; an empty answer when it is missing, unreadable or too large.
bool ReadOlderFile(const std::u16string &FileName, std::string &Data) {
  Data.clear();
  if (!IsExistingFile(FileName)) return false;
  TMemoryStream ms;
  if (!LoadStoreFileToStream(FileName, ms)) return false;
  // An oversized file raises instead of answering false, so callers need a handler around this
  // call. An existing empty file answers true with empty Data.
  if (ms.GetSize() > kMaxLegacyFileSize) throw ELegacyFileError("Older file too large");
  Data.resize(static_cast<std::size_t>(ms.GetSize()));
  ms.SetPosition(0);
  if (!Data.empty()) ms.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  return true;
}

void Log(const char16_t *Place, const std::exception &E) { WriteExLog(u"Records", Place, &E); }

// ---- ACCOUNT.CFG

enum TCfgKind { ckInt, ckByte, ckAnsi, ckRaw, ckMarked, ckPassword, ckBlock, ckBits13 };

// Reads the payload by Kind into one of i, b or raw, then hands it to the setter for Tag. The read
// must come first and happen for each known tag, because the next record starts where it ends.
void ApplyCfgRecord(TUser &U, TAccountFiles &Files, std::int32_t Tag, TCfgKind Kind, TCursor &C, std::size_t Len) {
  TAccountSettings S(U);
  std::int32_t i = 0;
  bool b = false;
  std::string raw;
  switch (Kind) {
    case ckInt: i = C.I32(); break;
    case ckByte: b = C.U8() != 0; break;
    case ckBlock:
    case ckBits13: {
      // Blocks are brought to a fixed size. For ckBlock, a record of 700 bytes is padded with
      // zeros to 902; of one with 1000 bytes, 902 are kept and 98 skipped.
      const std::size_t want = Kind == ckBlock ? 902 : 13;
      raw = C.Bytes(std::min(want, Len));
      raw.resize(want, '\0');
      if (Len > want) C.Skip(Len - want);
      break;
    }
    default: raw = C.Bytes(C.Length(C.I32())); break;
  }
  // Only the three text kinds are decoded. For ckRaw the setters take the bytes in raw, and w
  // stays empty.
  const std::u16string w = Kind == ckAnsi ? Ansi(raw)
                           : Kind == ckMarked ? Marked(raw)
                           : Kind == ckPassword ? Unscrambled(raw)
                                                : std::u16string();
  // The column blocks are only put aside here. LoadLegacyValues converts slots 0 to 2 after the
  // last record, when the expand settings are known too.
  auto block = [&](int Which) { Files.LegacyColumnBlocks[Which] = raw; };
  switch (Tag) {
    case 1: S.SetFromName(w); break;
    case 2: S.SetFromAddr(w); break;
    case 3: S.SetReplyName(w); break;
    case 4: S.SetReplyAddr(w); break;
    case 5: S.SetDefCharset(raw); break;
    case 6: S.SetMaxDays(i); break;
    case 7: S.SetAttDir(w); break;
    case 8: S.SetOrg(w); break;
    case 9: S.SetMaxLog(i); break;
    case 10: S.SetSmtp(w); break;
    case 11: S.SetReceiveHost(w); break;
    case 12: S.SetPort_Smtp(i); break;
    case 13: S.SetPort_Pop(i); break;
    case 14: S.SetPort_Imap(i); break;
    case 15: S.SetReceiveUser(w); break;
    case 16: S.SetReceivePassword(w); break;
    case 17: S.SetGuiPassword(w); break;
    case 19: S.SetLastread(i); break;
    case 20: S.SetTopLines(i); break;
    case 21: S.SetReadTime(i); break;
    case 22: S.SetTemplateW(w); break;
    case 23: S.SetConfirmTemplateW(w); break;
    case 24: S.SetReplyTemplateW(w); break;
    case 25: S.SetFwdTemplateW(w); break;
    case 26: S.SetMemo(w); break;
    case 27: S.SetAutoCheck(i); break;
    case 28: S.SetSizeLimit(i); break;
    case 29:
    case 69: {
      std::uint8_t bits[13];
      // raw holds exactly 13 bytes here, because both tags are of kind ckBits13, which pads or
      // cuts to that size.
      std::memcpy(bits, raw.data(), 13);
      S.ApplyOldOptionFlags(bits);
      break;
    }
    case 30: S.SetCookies(w); break;
    case 31: S.SetInSound(w); break;
    case 32: S.SetPlaySound(b); break;
    case 33: S.SetSoundTime(ParseTimeRange(w), &Files.SoundTime); break;
    case 37: S.SetRAS_Entry(w); break;
    case 38:
    case 99: block(0); break;
    case 39:
    case 100: block(1); break;
    case 40: S.SetSA_POP(w); break;
    case 41: S.SetSA_POP_User(w); break;
    case 43: S.SetSA_SMTP_User(w); break;
    case 46: S.SetSA_POP_Pwd(w); break;
    case 47: S.SetSA_SMTP_Pwd(w); break;
    case 48: S.SetRASRedialTries(i); break;
    case 49: S.SetRASLoginName(w); break;
    case 50: S.SetRASLoginDomain(w); break;
    case 51: S.SetRASLoginPassword(w); break;
    case 52: S.SetRASRedialDelay(i); break;
    case 55: block(3); break;
    case 56: S.SetSaveTemplateW(w); break;
    case 57: S.SetAuthMethod(i); break;
    case 58: S.SetCachePwdMinutes(i); break;
    case 60: S.SetNewPassword(b); break;
    case 61: S.SetSA_SMTP_IKEYUser(w); break;
    case 63: S.SetHistoryMax(i); break;
    case 64: S.SetABName(w); break;
    case 65: S.SetABFile(w); break;
    case 66: S.SetLastABSel(w); break;
    // The byte has been read to move the cursor past it; its value is not used.
    case 67: break;
    case 68: S.SetMaxMsgSize(i); break;
    case 70: S.SetSendTokenSN(raw); break;
    case 71: S.SetReceTokenSN(raw); break;
    case 72: S.SetPort_Smtp_TLS(i); break;
    case 73: S.SetPort_Pop_TLS(i); break;
    case 74: S.SetPort_Imap_TLS(i); break;
    case 75: S.SetConnSend(i); break;
    case 76: S.SetConnRece(i); break;
    case 77: S.SetDefBookUID(w); break;
    case 78:
    case 101: block(2); break;
    case 79: S.SetImapRootUtf7Encoded(raw); break;
    case 80: S.SetImapOutboxUtf7Encoded(raw); break;
    case 81: S.SetImapSentUtf7Encoded(raw); break;
    case 82: S.SetImapDCTime(i); break;
    case 83: S.SetImapDCTimeType(i); break;
    case 84: S.SetDelFolderName(w); break;
    case 85: S.SetAltDelFolderName(w); break;
    case 86: S.SetImapFullTextLimit(i); break;
    case 87: S.SetImapFolderRefresh(i); break;
    case 88: S.SetImapFolderRefreshType(i); break;
    case 89: S.SetImapMaxMultiPort(i); break;
    case 90: S.SetImapTrashUtf7Encoded(raw); break;
    case 91: S.SetSendEnableBIO(b); break;
    case 92: S.SetSendCacheBIOEnabled(b); break;
    case 93: S.SetSendCacheBIOTime(i); break;
    case 94: S.SetReceEnableBIO(b); break;
    case 95: S.SetReceCacheBIOEnabled(b); break;
    case 96: S.SetReceCacheBIOTime(i); break;
    case 97: S.SetSendBioReader(raw); break;
    case 98: S.SetReceBioReader(raw); break;
    case 103: S.SetTimeout(i); break;
    case 104: S.SetMCExpandAll(b); break;
    case 105: S.SetVCExpandAll(b); break;
    case 106: S.SetTCExpandAll(b); break;
    case 107: S.SetLogHighlight(b); break;
    case 108: S.SetVFolderTemplate(w); break;
    case 109: S.SetKnownChatAggressive(static_cast<TUserChatAggressive>(i)); break;
    case 110: S.SetUnknownChatAggressive(static_cast<TUserChatAggressive>(i)); break;
    case 111: S.SetChatMode(static_cast<TUserChatMode>(i)); break;
    default: break;
  }
}

// Must agree with the switch in ApplyCfgRecord: the kind decides which variable gets the value and
// how far the cursor moves. A tag listed under a wrong kind hands its setter an empty value or
// puts the following records out of step. False means an unknown tag, which the caller skips by
// its length.
bool CfgKindOf(std::int32_t Tag, TCfgKind &K) {
  switch (Tag) {
    case 5: case 70: case 71: case 79: case 80: case 81: case 90: case 97: case 98: K = ckRaw; return true;
    case 6: case 9: case 12: case 13: case 14: case 19: case 20: case 21: case 27: case 28: case 48: case 52:
    case 57: case 58: case 63: case 68: case 72: case 73: case 74: case 75: case 76: case 82: case 83: case 86:
    case 87: case 88: case 89: case 93: case 96: case 103: case 109: case 110: case 111: K = ckInt; return true;
    case 15: case 16: case 17: case 46: case 47: case 51: K = ckPassword; return true;
    case 22: case 23: case 24: case 25: case 56: K = ckMarked; return true;
    case 29: case 69: K = ckBits13; return true;
    case 32: case 60: case 67: case 91: case 92: case 94: case 95: case 104: case 105: case 106: case 107:
      K = ckByte; return true;
    case 38: case 99: case 39: case 100: case 55: case 78: case 101: K = ckBlock; return true;
    case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11: case 26: case 30: case 31: case 33: case 37:
    case 40: case 41: case 43: case 49: case 50: case 61: case 64: case 65: case 66: case 77: case 84: case 85:
    case 108: K = ckAnsi; return true;
    default: return false;
  }
}

// ---- ACCOUNT.FLX

// Folder values of the texts and settings an older folder record carries.
namespace oldfld {
constexpr std::int32_t ConfirmTemplateW = 375, FwdTemplateW = 376, ReplyTemplateW = 377, SaveTemplateW = 378,
                       TemplateW = 379;
constexpr std::int32_t PurgeDays = 201, PurgeMsgs = 202, ConfirmAction = 204, ConfirmAsk = 205,
                       ConfirmPersonal = 206, DefaultViewXLT = 208, Dir = 209, ExitPurge = 211, FromAddr = 214,
                       FromName = 215, InSound = 218, LastMsgIndex = 219, MaxDays = 220, MaxMsgs = 221, Memo = 222,
                       Org = 225, PlaySound = 227, ReplyAddr = 228, ReplyName = 229, SoundTime = 233,
                       UsePrnCtl = 237;
constexpr std::int32_t ListLayouts[3] = {266, 264, 265};  // message list, virtual list, third setup
}  // namespace oldfld

// Ties one folder text to its two possible tags, 8-bit and UTF-8. Marked picks the decoder for the
// 8-bit form: Marked when true, Ansi when false.
struct TFlxText {
  std::int32_t Id;
  int AnsiTag, Utf8Tag;
  bool Marked;
};
constexpr TFlxText kFlxTexts[] = {
    {fldv::Name, 0, 45, false},
    {oldfld::TemplateW, 1, 46, true},
    {oldfld::ReplyTemplateW, 2, 47, true},
    {oldfld::FwdTemplateW, 3, 48, true},
    {oldfld::SaveTemplateW, 38, 49, true},
    {oldfld::ConfirmTemplateW, 31, 59, true},
    {oldfld::Memo, 4, 50, false},
    {oldfld::Dir, 12, 51, false},
    {oldfld::InSound, 15, 52, false},
    {oldfld::FromName, 17, 53, false},
    {oldfld::FromAddr, 18, 54, false},
    {oldfld::ReplyName, 19, 55, false},
    {oldfld::ReplyAddr, 20, 56, false},
    {oldfld::Org, 21, 57, false},
};

class TFlxReader {
public:
  TFlxReader(TUser &U, TCursor &C) : fU(U), fC(C) {}

  // One folder record (and its nested records) under Parent; nullptr when
  // the data ended before the record could start.
  TMailFolder *ReadFolder(TMailFolder *Parent, int Depth) {
    // Top folders start at depth 0 and each nesting adds 1, so damaged data cannot drive the
    // recursion without limit.
    if (Depth > kMaxLegacyFolderDepth) throw ELegacyFileError("Folders nested too deep");
    TMailFolder *F = fU.NewFolderObject();
    F->SetData(&fU, Parent, u"");
    // Texts wait here until the record ends, because the 8-bit and UTF-8 forms of one text are
    // separate fields and may come in either order.
    std::map<int, std::string> texts;
    try {
      for (;;) {
        // A field is a tag, a length and that many bytes; tag -1 ends the record. The bytes are
        // consumed before the tag is looked at, so an unknown field cannot put the reading out of
        // step.
        const std::int32_t tag = fC.Integer();
        if (tag == -1) break;
        const std::size_t len = fC.Length(fC.Integer());
        const std::string data = fC.Bytes(len);
        // The first four bytes, padded with zeros, are read as a little-endian number whatever the
        // tag, so the two bytes 2C 01 give 300. Longer data keeps its first four bytes.
        std::string num4 = data.substr(0, 4);
        num4.resize(4, '\0');
        const std::int32_t number = static_cast<std::int32_t>(
            static_cast<std::uint8_t>(num4[0]) | (static_cast<std::uint8_t>(num4[1]) << 8) |
            (static_cast<std::uint8_t>(num4[2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(num4[3])) << 24));
        const bool flag = !data.empty() && data[0] != 0;
        Apply(F, tag, data, number, flag, texts, Depth);
      }
    } catch (...) {
      // The texts gathered so far are set even when the record breaks off, before the error goes
      // on to the caller.
      FinishTexts(F, texts);
      throw;
    }
    FinishTexts(F, texts);
    return F;
  }

private:
  void Apply(TMailFolder *F, std::int32_t Tag, const std::string &Data, std::int32_t Number, bool Flag,
             std::map<int, std::string> &Texts, int Depth) {
    switch (Tag) {
      case 6: F->SetInt(oldfld::MaxMsgs, Number); break;
      case 7: F->SetInt(oldfld::MaxDays, Number); break;
      case 8: F->SetBool(oldfld::PurgeMsgs, Flag); break;
      case 9: F->SetBool(oldfld::PurgeDays, Flag); break;
      case 10: F->SetBool(oldfld::ExitPurge, Flag); break;
      case 11: F->SetExitCompress(Flag); break;
      case 16: F->SetInt(oldfld::PlaySound, Number); break;
      case 22:
      case 23:
      case 37: {
        // A column setup in the stored view-mode layout (521 or 902 bytes), kept as the folder's layout record.
        std::string block = Data.substr(0, 902);
        // Gives the block one of its two sizes: 300 bytes become 521, 600 become 902, and longer
        // data was already cut to 902 above.
        block.resize(block.size() <= 521 ? 521 : 902, '\0');
        const int which = Tag == 22 ? 0 : Tag == 23 ? 1 : 2;
        F->SetAStr(oldfld::ListLayouts[which], block);
        break;
      }
      // The end tag -1 takes two bytes, so with 10 bytes left a count above 5 is refused before
      // any folder is made.
      case 24: {
        // The nested records follow this field; each must have room for at least its end tag.
        if (Number < 0 || static_cast<std::size_t>(Number) > fC.Left() / 2)
          throw ELegacyFileError("Invalid sub-folder count");
        for (std::int32_t k = 0; k < Number; ++k) {
          // The nested records come from the same cursor, so when the loop ends it stands at the
          // parent's next field.
          TMailFolder *S = ReadFolder(F, Depth + 1);
          if (S) F->AddSubFolder(S);
        }
        break;
      }
      case 25: F->SetAStr(oldfld::DefaultViewXLT, Data); break;
      case 26: F->SetInt(oldfld::LastMsgIndex, Number); break;
      case 27: F->SetBool(fldv::Expanded, Flag); break;
      case 28: {
        const TTimeRange r = ParseTimeRange(Ansi(Data));
        // Both ends of the range share one integer, start in the upper 16 bits and end in the
        // lower: 480 and 1020 become 480 * 65536 + 1020 = 31458300.
        F->SetInt(oldfld::SoundTime, (r.StartMin << 16) | (r.EndMin & 0xFFFF));
        break;
      }
      case 29: F->SetBool(fldv::OKTicker, Flag); break;
      case 30:
        F->SetBool(fldv::UseDefColumns, Flag);
        // Only a set flag touches the columns type; a cleared one leaves it as it was.
        if (Flag) F->SetInt(fldv::ColumnsType, mlvfctAccount);
        break;
      case 32: F->SetInt(oldfld::ConfirmAction, Number); break;
      case 33: F->SetBool(oldfld::ConfirmAsk, Flag); break;
      case 34: F->SetBool(oldfld::ConfirmPersonal, Flag); break;
      case 36: F->SetBool(oldfld::UsePrnCtl, Flag); break;
      default:
        // Text fields are kept undecoded under their tag, the last one winning when a tag repeats.
        // Tags not in the table are dropped.
        for (const auto &t : kFlxTexts)
          if (Tag == t.AnsiTag || Tag == t.Utf8Tag) Texts[Tag] = Data;
        break;
    }
  }

  // Picks one form of each text: with tags 1 and 46 both present, the UTF-8 text of 46 is used and
  // tag 1 ignored. A text with neither tag leaves the folder's value untouched.
  void FinishTexts(TMailFolder *F, const std::map<int, std::string> &Texts) {
    for (const auto &t : kFlxTexts) {
      std::u16string v;
      bool have = false;
      if (auto it = Texts.find(t.Utf8Tag); it != Texts.end()) {
        v = Utf8ToUtf16(it->second);
        have = true;
      } else if (auto it2 = Texts.find(t.AnsiTag); it2 != Texts.end()) {
        v = t.Marked ? Marked(it2->second) : Ansi(it2->second);
        have = true;
      }
      if (!have) continue;
      if (t.Id == fldv::Name)
        F->SetPhysicalName(v);
      else
        F->SetWStr(t.Id, v);
    }
  }

  TUser &fU;
  TCursor &fC;
};

// Drops folder objects made from the file that do not go into the tree (and
// never had files of their own): out of the store, not into the deleted folders.
void DiscardFolders(TUser &U, TMailFolder *F, bool WithSubFolders) {
  // An explicit stack takes the place of recursion. The subfolders are pushed before the folder's
  // list is cleared, since they could not be reached afterwards.
  std::vector<TMailFolder *> pending{F};
  while (!pending.empty()) {
    TMailFolder *X = pending.back();
    pending.pop_back();
    if (!X) continue;
    // Callers pass false when the subfolders have already moved to another folder and must stay.
    if (WithSubFolders)
      for (TMailFolder *S : X->GetFolderList().Items()) pending.push_back(S);
    X->GetFolderList().Clear();
    X->Owner = nullptr;
    X->SetIsDeleted(true);
    // Comes last: X is not used again once the store has been told to remove it.
    if (U.FolderDB && X->Storage == U.FolderDB.get()) U.FolderDB->RemoveItem(X);
  }
}

// Merges the folders of the file into the folders that were in memory, level
// by level by searchable name; answers the list that takes the place of NewList.
void MergeLevel(TUser &U, TMailFolder *Owner, std::vector<TMailFolder *> Old, std::vector<TMailFolder *> &NewList) {
  // N is a reference into NewList, so the assignment at the end of the loop puts the old object at
  // the new one's place. Old {Inbox, Work} and new {Inbox, Trash} give the old Inbox object and
  // the new Trash, and Work goes to the deleted folders.
  for (TMailFolder *&N : NewList) {
    auto it = std::find_if(Old.begin(), Old.end(), [&](TMailFolder *O) {
      return O && CompareTextW(O->GetSearchableName(), N->GetSearchableName()) == 0;
    });
    if (it == Old.end()) continue;
    TMailFolder *O = *it;
    // A matched folder leaves Old, so no second new folder can claim it, and what remains at the
    // end is what the file does not have.
    Old.erase(it);
    // Both lists of subfolders are copied before either folder is changed, because the next level
    // has to compare them as they were.
    std::vector<TMailFolder *> oldSubs = O->GetFolderList().Items();
    std::vector<TMailFolder *> newSubs = N->GetFolderList().Items();
    O->AssignEx(N, false);
    O->Owner = Owner;
    // Rewrites newSubs into the merged list, which then becomes O's; only after that can the
    // owners be set.
    MergeLevel(U, O, oldSubs, newSubs);
    O->GetFolderList().Items() = newSubs;
    for (TMailFolder *S : newSubs) S->Owner = O;
    N->GetFolderList().Clear();
    // False, because N's subfolders now stand under O; only the emptied N itself is dropped.
    DiscardFolders(U, N, false);
    N = O;
  }
  for (TMailFolder *O : Old)
    if (O) U.fDeletedFolders.push_back(O);
}

// ---- ACCOUNT.SRX

TMailFolder *ResolvePath(TUser &U, const std::string &Raw, TMailFolder *Current) {
  // A path that names no folder keeps the current one, so a default set earlier survives a stale
  // path.
  TMailFolder *F = U.FindFolder(Guessed(Raw));
  return F ? F : Current;
}

// Splits at CR, LF or the pair CR LF, which counts as one break. "a", CR LF, CR LF, "b" gives "a",
// an empty line and "b"; a break at the very end adds no further line.
std::vector<std::u16string> Lines(const std::u16string &Text) {
  std::vector<std::u16string> out;
  std::u16string cur;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'\r' || Text[i] == u'\n') {
      out.push_back(cur);
      cur.clear();
      if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
    } else {
      cur += Text[i];
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::unique_ptr<TLegacyRule> ReadLegacyRuleV2(TUser &U, TCursor &C, int SetIndex) {
  auto R = std::make_unique<TLegacyRule>();
  R->AddAddrItems = R->DelAddrItems = SetIndex == 1 ? 7 : 8;
  // The defaults go in before any field is read, so fields of the file replace them and unresolved
  // paths fall back on them.
  if (LegacyFileServices().DefaultRuleFolders) LegacyFileServices().DefaultRuleFolders(U, *R);
  for (;;) {
    const std::int32_t tag = C.Integer();
    if (tag == 0) break;
    const std::int32_t len = C.Integer();
    // A negative length ends the rule just as tag 0 does, without an error.
    if (len < 0) break;
    const std::size_t n = C.Length(len);
    // The helpers consume exactly n bytes however many they want, so that the next tag is found.
    // With n = 6, number takes 4 and skips 2; with n = 2 it pads with zeros. Any new case below
    // has to consume its n bytes as well.
    auto number = [&] {
      std::string b = C.Bytes(std::min<std::size_t>(n, 4));
      C.Skip(n > 4 ? n - 4 : 0);
      b.resize(4, '\0');
      return static_cast<std::int32_t>(static_cast<std::uint8_t>(b[0]) | (static_cast<std::uint8_t>(b[1]) << 8) |
                                       (static_cast<std::uint8_t>(b[2]) << 16) |
                                       (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[3])) << 24));
    };
    auto raw = [&](std::size_t Want) {
      std::string b = C.Bytes(std::min(n, Want));
      C.Skip(n > Want ? n - Want : 0);
      b.resize(Want, '\0');
      return b;
    };
    auto text = [&] { return Guessed(C.Bytes(n)); };
    // Lets the UTF-8 templates win in either order: the older tags fill only an empty field, while
    // tags 40 to 44 assign outright.
    auto unlessSet = [&](std::u16string &Field, const std::u16string &V) {
      if (Field.empty()) Field = V;
    };
    if (tag >= 30000 && tag <= 50000) {
      // The tag carries the index of the condition list: 30002 fills list 2.
      R->AltConditions[tag - 30000] = Lines(text());
      continue;
    }
    switch (tag) {
      case 1: R->Name = text(); break;
      case 2: R->Source = ResolvePath(U, C.Bytes(n), R->Source); break;
      case 18: R->Target = ResolvePath(U, C.Bytes(n), R->Target); break;
      case 12: {
        const std::string p = C.Bytes(n);
        // An empty path clears the copy folder, whereas an unknown one keeps it.
        R->CopyFolder = p.empty() ? nullptr : ResolvePath(U, p, R->CopyFolder);
        break;
      }
      case 3: R->L = Lines(text()); break;
      case 4: R->Active = raw(1)[0] != 0; break;
      case 5: {
        // raw pads to 11 bytes, so the copy below has its full length even when the field is
        // shorter.
        const std::string b = raw(11);
        std::memcpy(R->Actions.data(), b.data(), 11);
        break;
      }
      case 6: {
        const auto &cp = LegacyFileServices().LanguageCodePage;
        // Without the hook, or when it answers no positive number, the page falls back to the
        // legacy ANSI one.
        const int page = cp ? cp() : 0;
        unlessSet(R->ReplyTemplateW, CodePageToUnicode(C.Bytes(n), page > 0 ? page : LegacyAnsiCodePage()));
        break;
      }
      case 7: R->FwdAddr = text(); break;
      case 8: R->RedirectAddr = text(); break;
      case 9: R->NewAddr = text(); break;
      case 10: unlessSet(R->NewTemplateW, text()); break;
      case 11: R->ExtCmd = text(); break;
      case 13: R->AddGroups = text(); break;
      case 14: R->DelGroups = text(); break;
      case 15: unlessSet(R->ForwardTemplateW, text()); break;
      case 16: unlessSet(R->ConfirmTemplateW, text()); break;
      case 17: R->ExtFile = text(); break;
      case 19: R->ExtractDir = text(); break;
      case 20: R->Color = number(); break;
      case 21: R->AddAddrItems = number(); break;
      case 22: R->DelAddrItems = number(); break;
      case 23: R->HotKey = number(); break;
      case 24: R->SizeBigger = number(); break;
      case 25: R->SizeSmaller = number(); break;
      case 26: R->AgeOlder = number(); break;
      case 27: R->AgeNewer = number(); break;
      case 28: R->IsOfColor = number(); break;
      case 29: R->InAddrPos = number(); break;
      case 30: R->OutAddrPos = number(); break;
      case 31: R->InAddrGroups = text(); break;
      case 32: R->KillFile = text(); break;
      case 33: R->KillMethod = number(); break;
      case 34: R->SndFile = text(); break;
      case 35: R->SysSound = number(); break;
      case 36:
      case 37: {
        const std::string b = raw(8);
        std::memcpy((tag == 36 ? R->SndTime : R->AllowTime).data(), b.data(), 8);
        break;
      }
      case 38: R->NoAddrGroups = text(); break;
      case 39: unlessSet(R->SaveTemplateW, text()); break;
      case 40: R->ReplyTemplateW = Utf8ToUtf16(C.Bytes(n)); break;
      case 41: R->NewTemplateW = Utf8ToUtf16(C.Bytes(n)); break;
      case 42: R->ForwardTemplateW = Utf8ToUtf16(C.Bytes(n)); break;
      case 43: R->ConfirmTemplateW = Utf8ToUtf16(C.Bytes(n)); break;
      case 44: R->SaveTemplateW = Utf8ToUtf16(C.Bytes(n)); break;
      default: C.Skip(n); break;
    }
  }
  for (auto it = R->AltConditions.begin(); it != R->AltConditions.end();) {
    // True for a list without any lines too, so such entries are dropped along with those that
    // hold only empty lines.
    const bool empty = std::all_of(it->second.begin(), it->second.end(), [](const auto &l) { return l.empty(); });
    it = empty ? R->AltConditions.erase(it) : std::next(it);
  }
  // The source is settled first because the target falls back on it. Both can stay null when the
  // account has no folders.
  if (!R->Source && U.Folders && U.Folders->Count() > 0) R->Source = U.Folders->GetSubfolder(0);
  if (!R->Target) R->Target = R->Source;
  return R;
}

// Gives a rule whose name an earlier one of the set has the smallest free " #n".
void MakeNamesUnique(std::vector<std::unique_ptr<TLegacyRule>> &Set) {
  // Three rules named "Spam" become "Spam", "Spam #1" and "Spam #2". Later rules count as well: if
  // the third is already called "Spam #1", the second becomes "Spam #2". ReadLegacyRuleImage
  // matches rules by name and relies on this.
  for (std::size_t i = 0; i < Set.size(); ++i) {
    auto taken = [&](const std::u16string &N, std::size_t Except) {
      for (std::size_t k = 0; k < Set.size(); ++k)
        if (k != Except && CompareTextW(Set[k]->Name, N) == 0) return true;
      return false;
    };
    bool earlier = false;
    for (std::size_t k = 0; k < i && !earlier; ++k) earlier = CompareTextW(Set[k]->Name, Set[i]->Name) == 0;
    if (!earlier) continue;
    for (int n = 1;; ++n) {
      const std::u16string candidate = Set[i]->Name + u" #" + Utf8ToUtf16(std::to_string(n));
      if (!taken(candidate, i)) {
        Set[i]->Name = candidate;
        break;
      }
    }
  }
}

// ---- ACCOUNT.QTN

std::string Scrambled(std::string D) {
  // XOR with one key byte is its own inverse, so the same call scrambles and unscrambles.
  for (char &c : D) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ kQuickTemplateScrambleKey);
  return D;
}

bool SignatureAccepted(const std::string &Sig) {
  if (Sig == kLegacyQuickTemplateSignature) return true;
  static const std::string tail = " User Quick Template file\r\n\x1a";
  // Besides the fixed signature, one that starts with the program's internal name is taken; both
  // are compared byte for byte.
  const std::string own = Utf16ToUtf8(GetInternalNameText()) + tail;
  return Sig == own;
}

// The templates after an accepted signature; damage keeps what was read.
void ReadTemplates(TCursor &C, std::vector<std::unique_ptr<TQTemplate>> &Out) {
  std::set<std::u16string> handles;
  try {
    const std::int32_t n = C.Integer();
    if (n < 0 || static_cast<std::size_t>(n) > C.Left()) throw ELegacyFileError("Invalid template count");
    for (std::int32_t k = 0; k < n; ++k) {
      bool u1 = false, u2 = false, u3 = false;
      // Separate declarators keep the reads in file order: handle, name, text.
      const std::string handle = C.String(&u1), name = C.String(&u2), text = C.String(&u3);
      const bool common = C.Boolean();
      const std::int32_t flags = C.Integer();
      auto T = std::make_unique<TQTemplate>();
      // Bit 15 marks all three strings as UTF-8. The value -1 means no flags at all and has every
      // bit set, so it must be ruled out before the bit is tested.
      const bool utf8 = flags != -1 && (flags & (1 << 15));
      auto conv = [&](const std::string &S, bool IsUtf8) { return (IsUtf8 || utf8) ? Utf8ToUtf16(S) : Ansi(S); };
      T->SetName(conv(name, u2));
      T->SetTemplate(conv(text, u3));
      T->SetCommon(common);
      const std::u16string h = TrimW(conv(handle, u1));
      if (flags != -1) {
        T->SetForNew(flags & (1 << 1));
        T->SetForReply(flags & (1 << 2));
        T->SetForForward(flags & (1 << 3));
        std::vector<std::int32_t> keys;
        // The hot keys follow only when there are flags, and run up to -1. The first three are
        // used; further ones are read just to reach the next template.
        for (;;) {
          const std::int32_t v = C.Integer();
          if (v == -1) break;
          keys.push_back(v);
        }
        if (keys.size() > 0) T->SetNewMsgHotkey(keys[0]);
        if (keys.size() > 1) T->SetReplyHotkey(keys[1]);
        if (keys.size() > 2) T->SetEditorHotkey(keys[2]);
      }
      const std::u16string key = UpperCaseW(h);
      // Handles are unique without regard to case, and the first one wins. The test waits until
      // the whole template is read, because skipping earlier would leave the cursor inside it.
      if (h.empty() || !handles.insert(key).second) continue;
      T->SetWStr(305, h);
      Out.push_back(std::move(T));
    }
  } catch (const ELegacyFileError &e) {
    Log(u"16", e);
  }
}

}  // namespace

// ---- ACCOUNT.CFG

namespace {
bool ApplyRecords(TUser &U, TAccountFiles &files, TCursor &C);
}  // namespace

bool ApplyLegacyValueRecords(TUser &U, const std::string &Data) {
  TCursor C(Data);
  auto &files = AccountFiles(U);
  try {
    // True only when the end tag was reached. Records applied before a cut stay in force although
    // the answer is false.
    return ApplyRecords(U, files, C);
  } catch (const ELegacyFileError &e) {
    Log(u"LoadLegacyValues", e);  // a short file keeps the records before the cut
    return false;
  }
}

namespace {
bool ApplyRecords(TUser &U, TAccountFiles &files, TCursor &C) {
  // Fewer than four bytes cannot hold a tag, so such a remainder ends the loop like a missing end
  // tag, with false.
  while (C.Left() >= 4) {
    const std::int32_t tag = C.I32();
    if (tag == -1) return true;
    const std::int32_t len = C.I32();
    TCfgKind kind;
    if (!CfgKindOf(tag, kind)) {
      // Length refuses a negative or too long record here, where Skip alone would just run to the
      // end.
      C.Skip(C.Length(len));
      continue;
    }
    // Only the block kinds use this length. A negative one becomes 0, which yields a block of
    // zeros.
    ApplyCfgRecord(U, files, tag, kind, C, len < 0 ? 0 : static_cast<std::size_t>(len));
  }
  return false;
}
}  // namespace

void LoadLegacyValues(TUser &U) {
  TAccountSettings S(U);
  auto &files = AccountFiles(U);
  // Set before the file is read, so that record 108 can replace it.
  S.SetVFolderTemplate(u"* %Name *");
  const std::u16string cfg = files.FileInHome(GetAccountCfgFileName());
  std::string data;
  try {
    if (ReadOlderFile(cfg, data)) {
      files.CFGAge = AccountFileAge(cfg);
      // The address book values are emptied only once a file was read, so that none from memory
      // survives beside the file's own.
      S.SetABName(u"");
      S.SetABFile(u"");
      S.SetDefBookUID(u"");
      files.DefAddrBook = nullptr;
      // A file read through to its end tag is what confirms the key; one that breaks off does not.
      if (ApplyLegacyValueRecords(U, data)) files.ConfirmStoreKey();
      // Follows the records, since they bring the book's name, file and identifier.
      files.ABLoaded();
    }
  } catch (const std::exception &e) {
    Log(u"LoadLegacyValues", e);
  }
  U.SetDefaultPorts();
  // Must follow the records: the expand settings come from tags 104 to 106 and may stand after the
  // blocks in the file.
  ColumnSetupToViewMode(U, files.LegacyColumnBlocks[0], S.GetMCExpandAll(), 0);
  ColumnSetupToViewMode(U, files.LegacyColumnBlocks[1], S.GetVCExpandAll(), 1);
  ColumnSetupToViewMode(U, files.LegacyColumnBlocks[2], S.GetTCExpandAll(), 2);
}

void ColumnSetupToViewMode(TUser &U, const std::string &Block, bool ExpandAll, int Which) {
  // No block was read for this list, so its view mode keeps the columns it has.
  if (Block.empty()) return;
  TViewMode *vm = MLVRecServices().AccountViewMode(U, Which);
  if (!vm) return;
  TMLVRec rec;
  ReadMLVRec(reinterpret_cast<const std::uint8_t *>(Block.data()), Block.size(), rec);
  SetColumnSetup(*vm, rec, ExpandAll);
}

// ---- ACCOUNT.FLX

void ReadLegacyFolderImage(TUser &U, const std::string &Data, TMailFolder *Root, bool *Expanded) {
  TCursor C(Data);
  TFlxReader reader(U, C);
  try {
    const std::int32_t n = C.Integer();
    // A folder record is at least the two bytes of its end tag, which bounds a believable count by
    // half of what is left.
    if (n < 0 || static_cast<std::size_t>(n) > C.Left() / 2) throw ELegacyFileError("Invalid folder count");
    for (std::int32_t k = 0; k < n; ++k) {
      TMailFolder *F = nullptr;
      try {
        F = reader.ReadFolder(Root, 0);
      } catch (const ELegacyFileError &e) {
        Log(u"24", e);
        break;  // a damaged record leaves nothing to read the next from
      }
      auto &top = Root->GetFolderList().Items();
      // When a top folder has the same searchable name, the later record takes its place in the
      // list, and the earlier folder is dropped with its subfolders.
      auto same = std::find_if(top.begin(), top.end(), [&](TMailFolder *O) {
        return CompareTextW(O->GetSearchableName(), F->GetSearchableName()) == 0;
      });
      if (same != top.end()) {
        TMailFolder *old = *same;
        *same = F;
        DiscardFolders(U, old, true);
      } else {
        Root->AddSubFolder(F);
      }
    }
    // Has its own handler, so a missing flag is logged and leaves the caller's value alone.
    try {
      const bool e = C.Boolean();
      if (Expanded) *Expanded = e;
    } catch (const ELegacyFileError &e) {
      Log(u"25", e);
    }
  } catch (const std::exception &e) {
    Log(u"28", e);
  }
  // "SENT MAIL" stands for the Sent folder where both exist.
  TMailFolder *sent = nullptr, *sentMail = nullptr;
  for (TMailFolder *F : Root->GetFolderList().Items()) {
    if (CompareTextW(F->GetSearchableName(), u"SENT") == 0) sent = F;
    if (CompareTextW(F->GetSearchableName(), u"SENT MAIL") == 0) sentMail = F;
  }
  // Done after the loop, because removing a folder changes the list the loop walks.
  if (sent && sentMail) {
    Root->DeleteSubFolder(sent);
    DiscardFolders(U, sent, true);
  }
}

void LoadLegacyFolders(TUser &U) {
  auto &files = AccountFiles(U);
  if (!U.Folders) U.CreateFolders();
  if (!U.Folders) return;
  // The folders in memory are put aside and the list emptied, so that the file builds its own
  // tree; the merge below then brings the old objects back where the names agree.
  std::vector<TMailFolder *> old = U.Folders->GetFolderList().Items();
  U.Folders->GetFolderList().Clear();
  const std::u16string flx = files.FileInHome(GetAccountFlxFileName());
  std::string data;
  try {
    if (ReadOlderFile(flx, data)) {
      files.FLXAge = AccountFileAge(flx);
      bool expanded = files.Expanded;
      ReadLegacyFolderImage(U, data, U.Folders, &expanded);
      files.Expanded = expanded;
    }
  } catch (const std::exception &e) {
    Log(u"28", e);
  }
  std::vector<TMailFolder *> fresh = U.Folders->GetFolderList().Items();
  MergeLevel(U, U.Folders, old, fresh);
  U.Folders->GetFolderList().Items() = fresh;
  // Folders that were merged or newly read alike end up owned by the root.
  for (TMailFolder *F : fresh) F->Owner = U.Folders;
  if (MainWindowServices().MainWindowExists()) {
    std::vector<TMailFolder *> all;
    std::vector<TMailFolder *> pending(fresh.begin(), fresh.end());
    // The whole tree is gathered before anything is posted. The limit ends the walk after a
    // million folders; those beyond it get no message.
    while (!pending.empty() && all.size() < 1000000) {
      TMailFolder *F = pending.back();
      pending.pop_back();
      all.push_back(F);
      for (TMailFolder *S : F->GetFolderList().Items()) pending.push_back(S);
    }
    // The message carries the folder's address, so the folder has to be alive when the window
    // handles it.
    for (TMailFolder *F : all)
      MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_CHANGED, 0, reinterpret_cast<std::uintptr_t>(F));
  }
}

// ---- ACCOUNT.SRX

bool ReadLegacyRuleImage(TUser &U, const std::string &Data, TLegacyRuleLists &Lists) {
  TCursor C(Data);
  std::int32_t sets = 0;
  try {
    // Without a readable number of sets nothing in Lists is touched.
    sets = C.Integer();
    if (sets < 0 || static_cast<std::size_t>(sets) > C.Left()) throw ELegacyFileError("Invalid rule set count");
  } catch (const ELegacyFileError &e) {
    Log(u"29", e);
    return false;
  }
  bool intact = true;
  // A damaged set ends the loop only at this test, after its whole rules were merged below. Sets
  // that were not reached keep their rules in memory.
  for (std::int32_t i = 0; i < sets && intact; ++i) {
    std::vector<std::unique_ptr<TLegacyRule>> read;
    try {
      const std::int32_t n = C.Integer();
      if (n < 0 || static_cast<std::size_t>(n) > C.Left()) throw ELegacyFileError("Invalid rule count");
      // A rule that breaks off raises before push_back runs, so only complete rules get into the
      // set.
      for (std::int32_t k = 0; k < n; ++k) read.push_back(ReadLegacyRuleV2(U, C, i));
    } catch (const ELegacyFileError &e) {
      // The rules of the set read whole before the damage are kept.
      Log(u"29", e);
      intact = false;
    }
    if (i >= kLegacyRuleSets) continue;  // the account has five rule lists; further sets are read and dropped
    MakeNamesUnique(read);
    // A rule that was in memory under a name read keeps its object.
    auto &list = Lists[static_cast<std::size_t>(i)];
    std::vector<std::unique_ptr<TLegacyRule>> kept;
    for (auto &R : read) {
      auto it = std::find_if(list.begin(), list.end(),
                             [&](const auto &O) { return O && CompareTextW(O->Name, R->Name) == 0; });
      if (it != list.end()) {
        **it = *R;
        // Moving the object out leaves a null entry in the old list, which is why the search above
        // tests O first.
        kept.push_back(std::move(*it));
      } else {
        kept.push_back(std::move(R));
      }
    }
    // Replacing the list frees the rules in memory that the file no longer names, and gives the
    // file's order to the rest.
    list = std::move(kept);
  }
  return intact;
}

int LoadLegacyRules(TUser &U, const std::u16string &FileName) {
  auto &files = AccountFiles(U);
  try {
    std::string data;
    if (!ReadOlderFile(FileName, data)) return 1;
    files.SRXAge = AccountFileAge(FileName);
    // Answers 0 only for a file read whole. A damaged one answers 1, though the rules before the
    // damage are already in files.Rules.
    return ReadLegacyRuleImage(U, data, files.Rules) ? 0 : 1;
  } catch (const std::exception &e) {
    Log(u"29", e);
    return 1;
  }
}

void ConvertRulesToStore(TUser &U) {
  auto &S = LegacyFileServices();
  auto &files = AccountFiles(U);
  // Called once the store exists (by the loading of the filters).
  if (!AccountFilters(U).FilterDBLoaded()) return;
  // GetFilterDB would load a missing store, so the test above has to come first: this function
  // runs as part of that loading.
  TAbstractFilterStorage *db = AccountFilters(U).GetFilterDB();
  if (!db || !S.ConvertOldRuleToFilter) return;
  if (S.BeginWrite) S.BeginWrite(*db);
  for (int i = 0; i < kLegacyRuleSets; ++i) {
    for (const auto &R : files.Rules[static_cast<std::size_t>(i)]) {
      // The rule lists count from 0 and the filter sets from 1, so list 0 goes to set 1 and list 4
      // to set 5.
      auto f = S.ConvertOldRuleToFilter(U, *db, *R, i + 1);
      if (f && S.AddToSet) S.AddToSet(*db, i + 1, f);
    }
    // Runs for a set without rules too, and only after all filters of the set were added.
    if (S.StoreSet) S.StoreSet(*db, i + 1);
  }
  if (S.EndWrite) S.EndWrite(*db);
}

// ---- ACCOUNT.QTN

std::vector<std::unique_ptr<TQTemplate>> ReadLegacyTemplateImage(TUser &U, std::string Data) {
  std::vector<std::unique_ptr<TQTemplate>> out;
  if (Data.empty()) return out;
  // With a password the file is expected to be scrambled and is unscrambled first. If the
  // signature then does not fit, the second attempt flips the bytes back, so a file in the other
  // state is read as well.
  if (!TAccountSettings(U).GetGuiPassword().empty()) Data = Scrambled(std::move(Data));
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Made anew for each attempt, because the data it refers to was replaced.
    TCursor C(Data);
    bool accepted = false;
    try {
      accepted = SignatureAccepted(C.String());
    } catch (const ELegacyFileError &) {
      accepted = false;
    } catch (const std::exception &e) {
      Log(u"15", e);
    }
    if (accepted) {
      ReadTemplates(C, out);
      break;
    }
    Data = Scrambled(std::move(Data));
  }
  return out;
}

std::vector<std::unique_ptr<TQTemplate>> LoadLegacyTemplates(TUser &U) {
  auto &files = AccountFiles(U);
  std::u16string name = files.FileInHome(GetAccountQtnFileName());
  // The other file name is tried only when the store is not encrypted and the first file is
  // missing.
  if (!IsStoreEncrypted() && !IsExistingFile(name)) name = files.FileInHome(u"/ACCOUNT.QTP");
  std::string data;
  try {
    if (!ReadOlderFile(name, data)) return {};
  } catch (const std::exception &e) {
    Log(u"16", e);
    return {};
  }
  return ReadLegacyTemplateImage(U, std::move(data));
}

void InstallLegacyFileHooks() {
  auto &files = AccountFilesServices();
  files.LoadLegacyValues = [](TUser &U) { LoadLegacyValues(U); };
  files.LoadLegacyFolders = [](TUser &U) { LoadLegacyFolders(U); };
  files.LoadLegacyTemplates = [](TUser &U) { return LoadLegacyTemplates(U); };
  // The 0 or 1 of LoadLegacyRules is dropped here.
  files.LoadLegacyRules = [](TUser &U) {
    LoadLegacyRules(U, AccountFiles(U).FileInHome(GetAccountSrxFileName()));
  };
  files.ConvertRulesToStore = [](TUser &U) { ConvertRulesToStore(U); };
}
