#include "filters/rules/program_actions.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "filters/rules/action_texts.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/shell_exec.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/security_objects.h"
#include "platform/utf.h"

namespace {

const std::initializer_list<const char16_t *> kRunWords = {u"RunHidden", u"Wait", u"ImportResult", u"AutoFolder",
                                                           u"StdIn"};
const std::initializer_list<const char16_t *> kModeWords = {u"IncrementName", u"OverwriteExist", u"IgnoreExist",
                                                            u"AppendExist"};
const std::initializer_list<const char16_t *> kPlayWords = {u"SystemSound", u"Time",     u"Default",  u"Exclamation",
                                                            u"Warning",     u"Asterisk", u"Question", u"Beep"};

std::u16string Msg(int N) { return GetLngString(N); }

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeBase64(const std::vector<std::uint8_t> &In) {
  std::string out;
  out.reserve((In.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < In.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{In[i]} << 16) | (i + 1 < In.size() ? std::uint32_t{In[i + 1]} << 8 : 0) |
                            (i + 2 < In.size() ? std::uint32_t{In[i + 2]} : 0);
    out += kB64[(n >> 18) & 63];
    out += kB64[(n >> 12) & 63];
    out += i + 1 < In.size() ? kB64[(n >> 6) & 63] : '=';
    out += i + 2 < In.size() ? kB64[n & 63] : '=';
  }
  return out;
}

// Decodes the standard alphabet; other characters are skipped, padding ends
// the data. The result is never longer than three quarters of the text.
std::vector<std::uint8_t> DecodeBase64(const std::string &In) {
  std::vector<std::uint8_t> out;
  out.reserve(In.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : In) {
    if (c == '=') break;
    const char *p = c ? std::strchr(kB64, c) : nullptr;
    if (!p) continue;
    acc = (acc << 6) | static_cast<std::uint32_t>(p - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

// ---- run a program

std::u16string TFilterRunExternalAction::GetText() {
  std::u16string t = IDName();
  AppendOptionWords(t, Options, kRunWords);
  AppendActionValue(t, u"CmdLine", CmdLine);
  AppendActionValue(t, u"folder", Folder);
  return t;
}

void TFilterRunExternalAction::SetText(const std::u16string &AText, int &Pos) {
  CmdLine.clear();
  Options = 0;
  const auto words = ActionTextWords(*this, AText, Pos);
  const std::uint32_t kCmd = FilterNameHash(u"CmdLine"), kFolder = FilterNameHash(u"folder");
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == kCmd)
      CmdLine = NextActionValue(words, i);
    else if (h == kFolder)
      Folder = NextActionValue(words, i);
    else if (const int bit = OptionWordBit(words[i], kRunWords); bit >= 0)
      Options |= static_cast<TMsgFilterExternalOptions>(1u << bit);
  }
}

void TFilterRunExternalAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  if (auto *b = dynamic_cast<TBaseMsgSource *>(AMsg)) b->RunExternal(CmdLine, Folder, Options);
}

bool TFilterRunExternalAction::FolderChanged(const std::u16string &OldName, const std::u16string &NewName,
                                             bool Partially) {
  return DefFolderChanged(Folder, OldName, NewName, Partially);
}

std::u16string TFilterRunExternalAction::GetMenuTextW() { return Msg(2450); }
std::u16string TFilterRunExternalAction::GetDisplayTextW() { return FormatW(Msg(2402), {CmdLine}); }

// ---- save attachments

std::u16string TFilterExtractFilesAction::GetText() {
  std::u16string t = IDName() + u" ";
  t += *(kModeWords.begin() + (Mode >= eemIncrement && Mode <= eemAppend ? Mode : 0));
  t += DirMode == 1 ? u" Parent" : DirMode == 2 ? u" Alt" : u" AutoPath";
  if (!TrimW(DirW).empty()) {
    AppendActionValue(t, u"dir", DirW);
    t += u" dirRelative " + EscapeSpecialW(CollapsePathMacros(DirW));
  }
  if (!TrimW(AltDirW).empty()) {
    AppendActionValue(t, u"altDir", AltDirW);
    t += u" altDirRelative " + EscapeSpecialW(CollapsePathMacros(AltDirW));
  }
  AppendActionValue(t, u"mask", Mask);
  return t;
}

void TFilterExtractFilesAction::SetText(const std::u16string &AText, int &Pos) {
  Mode = eemIncrement;
  DirW.clear();
  const auto words = ActionTextWords(*this, AText, Pos);
  const std::uint32_t kDir = FilterNameHash(u"dir"), kDirRel = FilterNameHash(u"dirRelative"),
                      kAlt = FilterNameHash(u"altDir"), kAltRel = FilterNameHash(u"altDirRelative"),
                      kMask = FilterNameHash(u"mask"), kParent = FilterNameHash(u"Parent"),
                      kAltWord = FilterNameHash(u"Alt"), kAuto = FilterNameHash(u"AutoPath");
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == kDir)
      DirW = NextActionValue(words, i);
    else if (h == kDirRel)
      DirW = ExpandPathMacros(NextActionValue(words, i));
    else if (h == kAlt)
      AltDirW = NextActionValue(words, i);
    else if (h == kAltRel)
      AltDirW = ExpandPathMacros(NextActionValue(words, i));
    else if (h == kMask)
      Mask = NextActionValue(words, i);
    else if (h == kParent)
      DirMode = 1;
    else if (h == kAltWord)
      DirMode = 2;
    else if (h == kAuto)
      DirMode = 0;
    else if (const int bit = OptionWordBit(words[i], kModeWords); bit >= 0)
      Mode = static_cast<TMsgFilterExtractExistMode>(bit);
  }
}

void TFilterExtractFilesAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  if (auto *b = dynamic_cast<TBaseMsgSource *>(AMsg)) b->ExtractFilesW(DirW, Mask, Mode, DirMode, AltDirW);
}

std::u16string TFilterExtractFilesAction::GetMenuTextW() { return Msg(2451); }

std::u16string TFilterExtractFilesAction::GetDisplayTextW() {
  std::u16string t = FormatW(Msg(2403), {DirW});
  if (!Mask.empty()) t += u", " + FormatW(Msg(3564), {Mask});
  return t;
}

// ---- plug-in

std::function<bool(TMsgSource &, const std::u16string &, const std::vector<std::uint8_t> &)> &FilterPluginRunHook() {
  static std::function<bool(TMsgSource &, const std::u16string &, const std::vector<std::uint8_t> &)> H;
  return H;
}

std::u16string TFilterRunPluginAction::GetText() {
  std::u16string t = IDName();
  if (TrimW(Name).empty()) return t;
  AppendActionValue(t, u"name", Name);
  if (!Data.empty()) t += u" data " + Utf8ToUtf16(EncodeBase64(Data));
  return t;
}

void TFilterRunPluginAction::SetText(const std::u16string &AText, int &Pos) {
  Data.clear();
  Name.clear();
  const auto words = ActionTextWords(*this, AText, Pos);
  const std::uint32_t kName = FilterNameHash(u"name"), kData = FilterNameHash(u"data");
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == kName) {
      Name = NextActionValue(words, i);
    } else if (h == kData && i + 1 < words.size()) {
      ++i;
      Data = DecodeBase64(Utf16ToUtf8(TrimW(words[i])));
    }
  }
}

void TFilterRunPluginAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  if (AMsg && FilterPluginRunHook()) FilterPluginRunHook()(*AMsg, Name, Data);
}

std::u16string TFilterRunPluginAction::GetMenuTextW() { return FormatW(Msg(2404), {u""}); }
std::u16string TFilterRunPluginAction::GetDisplayTextW() { return FormatW(Msg(2404), {Name}); }

// ---- sound

std::function<void(TFilterSoundKind, const std::u16string &)> &FilterSoundHook() {
  static std::function<void(TFilterSoundKind, const std::u16string &)> H;
  return H;
}

std::u16string TFilterSoundAction::GetText() {
  std::u16string t = IDName();
  std::uint32_t bit = 0;
  for (const char16_t *w : kPlayWords) {
    if (Options & (1u << bit)) {
      t += u" ";
      t += w;
      if (bit == fpoTime) t += u" " + Utf8ToUtf16(Time.Text());
    }
    ++bit;
  }
  AppendActionValue(t, u"file", CollapsePathMacros(Sound));
  return t;
}

void TFilterSoundAction::SetText(const std::u16string &AText, int &Pos) {
  Sound.clear();
  Options = 0;
  Time.Assign(0, 0, 24, 0);
  const auto words = ActionTextWords(*this, AText, Pos);
  const std::uint32_t kFile = FilterNameHash(u"file");
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (FilterNameHash(words[i]) == kFile) {
      Sound = ExpandPathMacros(NextActionValue(words, i));
      continue;
    }
    const int bit = OptionWordBit(words[i], kPlayWords);
    if (bit < 0) continue;
    Options |= static_cast<TMsgFilterPlayOptions>(1u << bit);
    if (bit == fpoTime && i + 1 < words.size()) {
      ++i;
      Time.AssignStr(words[i]);
    }
  }
}

void TFilterSoundAction::Execute(TMsgSource *, TFilterActionExecuteResult &) {
  if (Options & OptBit(fpoTime)) {
    const TSystemTime now = DateTimeToSysTime(FilterActionNow());
    if (!Time.IsValid(now.wHour, now.wMinute)) return;
  }
  auto play = [](TFilterSoundKind K, const std::u16string &File) {
    if (FilterSoundHook()) {
      FilterSoundHook()(K, File);
      return;
    }
    if (K == fskFile)
      PlaySoundDyn(File, SND_FILENAME | SND_SYNC);
    else
      PlayBeep(K == fskTone ? -1 : static_cast<int>(K));
  };
  if (Options & OptBit(fpoSystemSound)) {
    const TFilterSoundKind k = Options & (OptBit(fpoExclamation) | OptBit(fpoWarning)) ? fskWarning
                               : Options & OptBit(fpoAsterisk)                         ? fskInformation
                               : Options & OptBit(fpoQuestion)                         ? fskQuestion
                               : Options & OptBit(fpoDefault)                          ? fskDefault
                                                                                       : fskTone;
    play(k, u"");
    return;
  }
  std::error_code ec;
  if (!Sound.empty() && std::filesystem::is_regular_file(std::filesystem::path(Utf16ToUtf8(Sound)), ec))
    play(fskFile, Sound);
}

std::u16string TFilterSoundAction::GetMenuTextW() { return Msg(2452); }

// ---- decryption

TMsgSrcDecryptOptions TFilterDecryptAction::DecryptOptions() const {
  TMsgSrcDecryptOptions o = 0;
  if (SkipNoSign) o |= OptBit(msdoMustBeSigned);
  if (StoreDecrypted) o |= OptBit(msdoStore);
  if (StoreMode == 0) {
    o |= OptBit(msdoAdd) | OptBit(msdoDeleteOriginal);
  } else if (StoreMode == 2) {
    o |= OptBit(msdoOtherFolder);
    if (StoreDelOriginal) o |= OptBit(msdoDeleteOriginal);
    if (StoreAutoCreate) o |= OptBit(msdoFolderAutoCreate);
  } else {
    o |= OptBit(msdoAdd);
  }
  return o;
}

void TFilterDecryptAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) {
  auto *c = dynamic_cast<TContentMsgSource *>(AMsg);
  if (!c) return;
  bool moveAway = false;
  try {
    c->Decrypt(DecryptOptions(), StoreFolderName);
  } catch (const EMS_NotEncrypted &) {
    moveAway = AllNonDecrypted && MoveNonDecrypted;
  } catch (const EMS_CannotDecrypt &) {
    moveAway = MoveNonDecrypted;
  } catch (const EMSInvalidSignature &) {
    moveAway = MoveNonDecrypted;
  } catch (const EMSNoSignature &) {
    moveAway = MoveNonDecrypted;
  }
  if (!moveAway) return;
  auto *b = dynamic_cast<TBaseMsgSource *>(AMsg);
  if (!b) return;
  TMsgFilterSaveOptions o = OptBit(fsvDelSource) | OptBit(fsvOriginal);
  if (ND_FolderAutoCreate) o |= OptBit(fsvAutoFolder);
  if (b->SaveFilteredW(u"", ND_FolderName, o)) Res.SkipSubsequentActions = true;
}

std::u16string TFilterDecryptAction::GetText() {
  std::u16string t = IDName();
  auto word = [&t](bool On, const char16_t *W) {
    if (!On) return;
    t += u" ";
    t += W;
  };
  word(SkipNoSign, u"SkipNoSignature");
  word(StoreDecrypted, u"StoreDecrypted");
  word(StoreMode == 0, u"replace");
  word(StoreMode == 2, u"otherFolder");
  AppendActionValue(t, u"storeFolder", StoreFolderName);
  word(StoreAutoCreate, u"StoreFolderAutoCreate");
  word(StoreDelOriginal, u"StoreDelOriginal");
  word(AllNonDecrypted, u"AllNonDecrypted");
  word(MoveNonDecrypted, u"MoveNonDecrypted");
  AppendActionValue(t, u"NDStoreFolder", ND_FolderName);
  word(ND_FolderAutoCreate, u"ND_FolderAutoCreate");
  word(SetNonDecryptedUserParam, u"ND_SetUserParam");
  return t;
}

void TFilterDecryptAction::SetText(const std::u16string &AText, int &Pos) {
  SkipNoSign = StoreDecrypted = StoreDelOriginal = StoreAutoCreate = AllNonDecrypted = MoveNonDecrypted = false;
  ND_FolderAutoCreate = SetNonDecryptedUserParam = false;
  StoreMode = 1;
  StoreFolderName.clear();
  ND_FolderName.clear();
  ND_UserParamName.clear();
  ND_UserParamValue.clear();
  const auto words = ActionTextWords(*this, AText, Pos);
  struct TFlagWord {
    const char16_t *Word;
    bool TFilterDecryptAction::*Field;
  };
  const TFlagWord flags[] = {{u"SkipNoSignature", &TFilterDecryptAction::SkipNoSign},
                             {u"StoreDecrypted", &TFilterDecryptAction::StoreDecrypted},
                             {u"StoreFolderAutoCreate", &TFilterDecryptAction::StoreAutoCreate},
                             {u"StoreDelOriginal", &TFilterDecryptAction::StoreDelOriginal},
                             {u"AllNonDecrypted", &TFilterDecryptAction::AllNonDecrypted},
                             {u"MoveNonDecrypted", &TFilterDecryptAction::MoveNonDecrypted},
                             {u"ND_FolderAutoCreate", &TFilterDecryptAction::ND_FolderAutoCreate},
                             {u"ND_SetUserParam", &TFilterDecryptAction::SetNonDecryptedUserParam}};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == FilterNameHash(u"replace")) {
      StoreMode = 0;
    } else if (h == FilterNameHash(u"otherFolder")) {
      StoreMode = 2;
    } else if (h == FilterNameHash(u"storeFolder")) {
      StoreFolderName = NextActionValue(words, i);
    } else if (h == FilterNameHash(u"NDStoreFolder")) {
      ND_FolderName = NextActionValue(words, i);
    } else {
      for (const auto &f : flags)
        if (h == FilterNameHash(f.Word)) this->*f.Field = true;
    }
  }
}

std::u16string TFilterDecryptAction::GetMenuTextW() {
  std::u16string t = InterfaceServices().GetNamedUIString(u"FilterDecryptActionMenuText");
  return t.empty() ? u"Decrypt message" : t;
}

std::u16string TFilterDecryptAction::GetDisplayTextW() {
  std::u16string t = InterfaceServices().GetNamedUIString(u"FilterDecryptActionDisplay");
  return t.empty() ? u"Decrypt message" : t;
}

// ---- signature export

std::u16string TFilterExportSignatureAction::GetText() {
  return IDName() + u" file " + EscapeSpecialW(FileName) + u" format " + Utf8ToUtf16(std::to_string(FileFormat));
}

void TFilterExportSignatureAction::SetText(const std::u16string &AText, int &Pos) {
  FileName.clear();
  FileFormat = 0;
  const auto words = ActionTextWords(*this, AText, Pos);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t h = FilterNameHash(words[i]);
    if (h == FilterNameHash(u"file"))
      FileName = NextActionValue(words, i);
    else if (h == FilterNameHash(u"format"))
      FileFormat = static_cast<std::int32_t>(ActionNumber(NextActionValue(words, i), 1));
  }
}

void TFilterExportSignatureAction::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &) {
  if (auto *b = dynamic_cast<TBaseMsgSource *>(AMsg)) b->MakeExportSignatureWex(FileName, FileFormat);
}

std::u16string TFilterExportSignatureAction::GetMenuTextW() { return FormatW(Msg(3168), {u""}); }
std::u16string TFilterExportSignatureAction::GetDisplayTextW() { return FormatW(Msg(3168), {FileName}); }

namespace {

template <class T>
void Register() {
  RegisterFilterActionClass(T().ID(), [] { return std::make_unique<T>(); });
}

const bool kProgramActionsRegistered = [] {
  Register<TFilterRunExternalAction>();
  Register<TFilterExtractFilesAction>();
  Register<TFilterRunPluginAction>();
  Register<TFilterSoundAction>();
  Register<TFilterDecryptAction>();
  Register<TFilterExportSignatureAction>();
  return true;
}();

}  // namespace
