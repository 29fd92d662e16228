/*
 * Reads, decodes, encodes and copies attachment bodies held in memory, in disk files, in windows
 * of larger files or on a server. The two streamer bases share one pattern: OpenStream yields a
 * stream or nullptr, the body is copied or converted, and FinalizeStream runs on the normal and
 * the throwing path. Whether FinalizeStream deletes depends on the class: streams opened per call
 * are deleted, while a stream held in FStream is shared between calls and stays. Shared streams
 * keep their position, so readers rewind before use. GetCopy gives in-memory data a stream of its
 * own, but disk files and file windows are copied by reference to the same file.
 */
#include "model/attachment_storage.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "config/store_files.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/lists.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "msgformat/header_names.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

// Until the hooks are filled, their defaults answer empty folders and no stream, so a lookup finds
// nothing instead of calling an empty function.
PL_HOOK_TABLE(TAttachStorageServices, AttachStorageServices)

namespace {

constexpr std::int64_t kCopyBlock = 64 * 1024;

// Copies S from position 0 into Out; answers the bytes copied.
std::int64_t CopyWhole(TStream &S, TStream &Out) {
  // Rewinding makes the result independent of earlier reads, because several classes hand out the
  // same stream on each OpenStream.
  S.SetPosition(0);
  // A text part is read for every message a search looks into: the buffer
  // is no larger than the stream needs, and not cleared before it is read into.
  const std::int64_t block = std::clamp<std::int64_t>(S.GetSize(), 4096, kCopyBlock);
  const std::unique_ptr<char[]> Buf(new char[static_cast<std::size_t>(block)]);
  std::int64_t Total = 0;
  for (;;) {
    std::int64_t Got = S.Read(Buf.get(), block);
    if (Got <= 0) break;
    std::int64_t Put = Out.Write(Buf.get(), Got);
    if (Put > 0) Total += Put;
    // A short write ends the copy. The total then falls below the stream's size, which is how
    // callers that compare the two detect the failure.
    if (Put != Got) break;
  }
  return Total;
}

// floor(3 * M / 4) without overflow; negative lengths count as 0.
std::int64_t ThreeQuarters(std::int64_t M) {
  if (M <= 0) return 0;
  // Dividing before multiplying keeps large lengths in range. For M = 10: (10 / 4) * 3 = 6, plus
  // (2 * 3) / 4 = 1, gives 7, the floor of 7.5.
  return (M / 4) * 3 + ((M % 4) * 3) / 4;
}

// Takes off one character per LineLen, then three quarters of the rest. With N = 7200 and LineLen
// = 72: 7200 - 100 = 7100, giving 5325. LineLen must not be zero.
std::int64_t EstimateDecoded(std::int64_t N, std::int64_t LineLen) {
  if (N <= 0) return 0;
  return ThreeQuarters(N - N / LineLen);
}

// The name on a "begin 644 " line, with control characters replaced so that
// it stays on its line.
std::string UUBeginName(const std::u16string &Name) {
  std::string R = Utf16ToUtf8(Name);
  // The cast to unsigned matters: where char is signed, the UTF-8 bytes from 128 up would compare
  // as negative and be replaced too.
  for (char &C : R)
    if (static_cast<std::uint8_t>(C) < 32 || C == 127) C = '_';
  return R;
}

// Writes the rest of Source to Out in the transfer encoding of the name hash.
bool EncodeTransferEncoding(std::uint32_t Hash, TStream &Source, TStream &Out, bool AddCR,
                            const std::u16string &FileName) {
  try {
    // AddCR takes effect only here and in the plain copy at the end; the Base64 and UUE branches
    // ignore it.
    if (Hash == HeaderNameHash("QUOTED-PRINTABLE")) return EncodeQuotedPrintableStream(Source, Out, AddCR);
    if (Hash == HeaderNameHash("BASE64")) return Base64Coder().EncodeStream(Source, Out, true);
    if (UpdateEncodingOfHash(Hash) == dteUUE) {
      Out.WriteString("begin 644 " + UUBeginName(FileName) + "\r\n");
      // A source already at its end skips the coder and counts as success, so an empty attachment
      // still gets its begin and end lines.
      bool OK = Source.GetPosition() >= Source.GetSize() || UUCoder().EncodeStream(Source, Out, true);
      Out.WriteString("`\r\nend\r\n");
      return OK;
    }
    // Taken before the loop, since reading moves the position that the remainder is computed from.
    std::int64_t Rest = Source.GetSize() - Source.GetPosition();
    std::vector<char> Buf(kCopyBlock);
    std::int64_t Total = 0;
    for (;;) {
      std::int64_t Got = Source.Read(Buf.data(), kCopyBlock);
      if (Got <= 0) break;
      Out.WriteBuffer(Buf.data(), Got);
      Total += Got;
    }
    if (AddCR) Out.WriteString("\r\n");
    return Total == Rest;
  } catch (const std::exception &E) {
    WriteExLog(u"attach", u"encode", &E);
    return false;
  }
}

}  // namespace

// ---- Raw streamers ------------------------------------------------------

bool TAttachRawStreamer::WriteToStream(TStream &AStream) {
  TStream *S = OpenStream();
  if (!S) throw EAttachContentsError(FormatW(GetLngString(2761), {GetDisplayNameW()}));
  bool OK = false;
  try {
    // The size is compared before FinalizeStream, which may delete S. An empty stream succeeds
    // here, as 0 equals 0.
    OK = CopyWhole(*S, AStream) == S->GetSize();
  } catch (...) {
    FinalizeStream(S);
    throw;
  }
  FinalizeStream(S);
  return OK;
}

// Without a stream this answers false, where WriteToStream raises. Standard exceptions from the
// encoding step are already logged and turned into false by EncodeTransferEncoding.
bool TAttachRawStreamer::WriteEncoded(TStream &AStream, bool AddCR) {
  TStream *S = OpenStream();
  if (!S) return false;
  bool OK = false;
  try {
    S->SetPosition(0);
    OK = EncodeTransferEncoding(EncodingNameHash(), *S, AStream, AddCR, GetFileNameW());
  } catch (...) {
    FinalizeStream(S);
    throw;
  }
  FinalizeStream(S);
  return OK;
}

// Two nested handlers: the inner one releases the stream and rethrows, the outer one logs. A
// missing stream gives 0 without a log entry.
std::int64_t TAttachRawStreamer::Size() {
  std::int64_t R = 0;
  try {
    if (TStream *S = OpenStream()) {
      try {
        R = S->GetSize();
      } catch (...) {
        FinalizeStream(S);
        throw;
      }
      FinalizeStream(S);
    }
  } catch (const std::exception &E) {
    WriteExLog(u"attach", u"2", &E);
  }
  return R;
}

TAttachRawStream::~TAttachRawStream() {
  // A borrowed stream must outlive this object, because OpenStream keeps handing out the bare
  // pointer.
  if (fOwnStream) delete FStream;
}

std::u16string TAttachRawStream::GetSizeStrW() {
  if (!FStream) return std::u16string();
  return TAttachRawStreamer::GetSizeStrW();
}

// The copy owns its memory stream even if the original only borrowed its own. A null stream stays
// null, so the copy also reports an empty size text.
std::unique_ptr<TAttach> TAttachRawStream::GetCopy() {
  TMemoryStream *M = nullptr;
  if (FStream) {
    M = new TMemoryStream();
    CopyWhole(*FStream, *M);
    M->SetPosition(0);
  }
  auto R = std::make_unique<TAttachRawStream>(M, true);
  R->Assign(this);
  return R;
}

// ---- Disk files ---------------------------------------------------------

std::unique_ptr<TAttachDiskFile> TAttachDiskFile::CreateW(const std::u16string &AFileW, const std::u16string &ANameW,
                                                          TUser *AUser) {
  auto R = std::make_unique<TAttachDiskFile>();
  std::u16string Dir, Name, Ext;
  SplitFileNameW(ANameW.empty() ? AFileW : ANameW, Dir, Name, Ext);
  R->SetFileNameW(Name + Ext);
  R->SetWStr(attach_id::SourceFile, AFileW);
  R->fUser = AUser;
  return R;
}

std::u16string TAttachDiskFile::TimeStrW() {
  // The time is looked up only while none is stored, then kept as a value, so later calls skip the
  // disk. A size of 0 is accepted, so empty files get a time too.
  if (GetInt64(attach_id::FileTime) <= 0) {
    std::u16string Path = LocateFileW();
    std::int64_t LastWrite = 0;
    if (!Path.empty() && FindFileSizeAndTime(Path, LastWrite) >= 0 && LastWrite > 0)
      SetInt64(attach_id::FileTime, LastWrite);
  }
  return TAttach::TimeStrW();
}

std::u16string TAttachDiskFile::LocateFileW() {
  std::u16string Path = GetWStr(attach_id::SourceFile);
  // A stored path that exists wins. Without an account there is no folder search, and the path
  // comes back unchecked, so a non-empty answer does not prove that the file exists.
  if (Path.empty() || IsExistingFile(Path) || !fUser) return Path;
  // Only the file name is carried into the search, so a file is still found after its folder has
  // moved.
  const std::u16string Safe = MakeSafeFileName(ExtractSafeFileName(Path));
  std::vector<std::u16string> Dirs;
  Dirs.push_back(AttachStorageServices().AttachDir(fUser));
  for (auto &D : AttachStorageServices().UnlockedAttachDirs()) Dirs.push_back(std::move(D));
  // The first hit wins: a file of this name in the account's own folder hides one of the same name
  // in another account's folder.
  for (const auto &D : Dirs) {
    if (D.empty()) continue;
    std::u16string Candidate = AppendPathW(D, Safe);
    if (IsExistingFile(Candidate)) {
      SetWStr(attach_id::SourceFile, Candidate);
      return Candidate;
    }
  }
  return Path;
}

TStream *TAttachDiskFile::OpenStream() {
  std::u16string Path = LocateFileW();
  if (Path.empty()) return nullptr;
  try {
    // Failure can show as an exception, a null result or a non-zero status; all three become
    // nullptr. On success the caller owns the stream until it passes it to FinalizeStream.
    auto S = TDosStream::CreateW(Path, foRead | foShareAllowRead | foShareAllowWrite, emAfterCreation);
    if (!S || S->Status() != 0) return nullptr;
    return S.release();
  } catch (const std::exception &e) {
    // The caller tells the user that the file cannot be read; the reason goes to the log.
    WriteExLog(u"Attachments", u"OpenStream " + Path, &e);
    return nullptr;
  }
}

void TAttachDiskFile::FinalizeStream(TStream *AStream) { delete AStream; }

// Both objects refer to the same file on disk, so deleting it through one takes it from the other.
// The account is handed over so that the copy can search the folders as well.
std::unique_ptr<TAttach> TAttachDiskFile::GetCopy() {
  auto R = std::make_unique<TAttachDiskFile>();
  R->Assign(this);
  R->fUser = fUser;
  return R;
}

void TAttachDiskFile::DeleteSourceFile(const std::u16string &SourceDir) {
  if (SourceDir.empty()) return;
  std::u16string Path = LocateFileW();
  if (Path.empty()) return;
  // Both resolved, so that ".." in a stored path cannot leave the folder.
  // File names on this system differ by case, so the prefix is exact.
  std::u16string Dir = AddBackslash(ExpandFileNameW(SourceDir));
  std::u16string Full = ExpandFileNameW(Path);
  // The separator at the end of Dir keeps a sibling out: "/a/att/" matches "/a/att/x.txt" but not
  // "/a/attic/x.txt". Requiring a longer path excludes the folder itself.
  if (Full.size() > Dir.size() && Full.compare(0, Dir.size(), Dir) == 0) FileDelete(Full);
}

// ---- Encoded streamers --------------------------------------------------

bool TAttachEncodedStreamer::WriteToStream(TStream &AStream) {
  TStream *S = OpenStream();
  if (!S) return false;
  bool OK = false;
  try {
    S->SetPosition(0);
    TRFCTextReader R(S);
    R.Reset(0);
    switch (GetEncoding()) {
      case dteQuoted: OK = R.DecodeQP(&AStream); break;
      case dteBase64: OK = R.Decode64(&AStream); break;
      // No decoder is called for these two encodings: nothing is written and the result is false.
      case dteBinHex:
      case dteYenc: OK = false; break;
      case dteUUE: {
        // Up to a "begin" line or a first data line, then the block; data
        // without either decode to nothing and still count as read.
        std::u16string Name;
        while (!R.Eof()) {
          R.ClearLine();
          if (R.NextString(false) == 0) break;
          // Only the first block is decoded, since the loop ends after it. Name merely receives
          // the output of IsUUEStart and is not used further.
          if (R.IsUUEStart(Name) || R.IsUUEStr()) {
            R.UUDecode(&AStream);
            break;
          }
        }
        OK = true;
        break;
      }
      default: {
        std::int64_t Len = S->GetSize();
        // Unencoded data are copied as they are. Unlike in the raw streamer, an empty body counts
        // as failure here.
        OK = Len > 0 && CopyWhole(*S, AStream) == Len;
        break;
      }
    }
  } catch (...) {
    FinalizeStream(S);
    throw;
  }
  FinalizeStream(S);
  return OK;
}

bool TAttachEncodedStreamer::WriteEncoded(TStream &AStream, bool AddCR) {
  TStream *S = OpenStream();
  if (!S) return false;
  bool OK = false;
  try {
    // The body already is in its transfer encoding, so its bytes go out unchanged.
    OK = CopyWhole(*S, AStream) == S->GetSize();
    // Write stands left of the &&, so the line end is written even after an incomplete copy, while
    // the result stays false.
    if (AddCR) OK = AStream.Write("\r\n", 2) == 2 && OK;
  } catch (...) {
    FinalizeStream(S);
    throw;
  }
  FinalizeStream(S);
  return OK;
}

TAttachEncodedStream::TAttachEncodedStream(TStream *AStream, bool OwnStream) : FStream(AStream), fOwnStream(OwnStream) {
  SetInt64(attach_id::DecodedSize, EstimateDecoded(FStream ? FStream->GetSize() : 0, 72));
}

TAttachEncodedStream::~TAttachEncodedStream() {
  if (fOwnStream) delete FStream;
}

std::unique_ptr<TAttach> TAttachEncodedStream::GetCopy() {
  auto *M = new TMemoryStream();
  // A null source gives an empty stream here, not a null one, so the copy can always be opened.
  if (FStream) CopyWhole(*FStream, *M);
  M->SetPosition(0);
  auto R = std::make_unique<TAttachEncodedStream>(M, true);
  R->Assign(this);
  return R;
}

std::unique_ptr<TAttachEncodedPart> TAttachEncodedPart::CreateW(const std::u16string &AFile, std::int64_t AStart,
                                                                std::int64_t ASize, bool AEncrypted) {
  // The file is not opened here. Its path, window and encryption flag are all kept as stored
  // values, which is why GetCopy needs nothing beyond Assign.
  auto R = std::make_unique<TAttachEncodedPart>();
  R->SetWStr(attach_id::SourceFile, AFile);
  R->SetInt(attach_id::SourceEncrypted, AEncrypted ? 1 : 0);
  R->SetInt64(attach_id::EncodedOffset, AStart);
  R->SetInt64(attach_id::EncodedLength, ASize);
  R->SetInt64(attach_id::DecodedSize, EstimateDecoded(ASize, 38));
  return R;
}

TStream *TAttachEncodedPart::OpenStream() {
  std::unique_ptr<TStream> File =
      TDosStream::CreateW(GetWStr(attach_id::SourceFile), foRead | foShareAllowRead | foShareAllowWrite);
  // Wrapping comes before the size is taken, so offset and length are measured in the wrapped
  // stream, not in the file underneath.
  if (GetInt(attach_id::SourceEncrypted) == 1) File = WrapStoreStream(std::move(File));
  // The window never reaches past the end of the file, whatever was stored.
  const std::int64_t FileSize = File->GetSize();
  // Start is limited first so that FileSize - Start cannot be negative. With a size of 1000,
  // offset 900 and length 300 give a window of 100 bytes; offset 1200 gives an empty one at 1000.
  const std::int64_t Start = std::clamp<std::int64_t>(GetInt64(attach_id::EncodedOffset), 0, FileSize);
  const std::int64_t Len = std::clamp<std::int64_t>(GetInt64(attach_id::EncodedLength), 0, FileSize - Start);
  return new TPartialStream(File.release(), Start, Len, true);
}

void TAttachEncodedPart::FinalizeStream(TStream *AStream) { delete AStream; }

std::unique_ptr<TAttach> TAttachEncodedPart::GetCopy() {
  auto R = std::make_unique<TAttachEncodedPart>();
  R->Assign(this);
  return R;
}

TStream *TAttachEncodedRemote::OpenStream() {
  // Each call fetches the part again; nothing is cached in this object.
  return AttachStorageServices().FetchRemotePart(fFolder, fServerUID, fRemotePartID).release();
}

void TAttachEncodedRemote::FinalizeStream(TStream *AStream) { delete AStream; }

// Fetches once and returns an in-memory attachment that no longer needs the folder or the server.
// If the fetch yields nothing, the copy has a null stream.
std::unique_ptr<TAttach> TAttachEncodedRemote::GetCopy() {
  TMemoryStream *M = nullptr;
  if (TStream *S = OpenStream()) {
    M = new TMemoryStream();
    try {
      CopyWhole(*S, *M);
    } catch (...) {
      delete M;
      FinalizeStream(S);
      throw;
    }
    FinalizeStream(S);
    M->SetPosition(0);
  }
  auto R = std::make_unique<TAttachEncodedStream>(M, true);
  R->Assign(this);
  return R;
}

// ---- Combined parts -----------------------------------------------------

TAttachCombinedParts::TAttachCombinedParts(std::vector<std::unique_ptr<TAttach>> AParts)
    : TAttachRawStream(nullptr, true), fCombined(std::move(AParts)) {
  if (!fCombined.empty() && fCombined.front()) Assign(fCombined.front().get());
}

TAttachCombinedParts::~TAttachCombinedParts() = default;

std::unique_ptr<TDataContainer> TAttachCombinedParts::NewInstance() const {
  return std::make_unique<TAttachCombinedParts>(std::vector<std::unique_ptr<TAttach>>());
}

TStream *TAttachCombinedParts::OpenStream() {
  // The text is joined on first use and kept, so later changes to the parts do not show in the
  // stream. The base was constructed as owner and deletes it.
  if (!FStream) {
    auto M = std::make_unique<TMemoryStream>();
    for (const auto &P : fCombined) {
      if (!P) continue;
      // The separator depends on what is already written, not on the part's index: a leading empty
      // part adds no line break, while "a", "", "b" gives "a", two line breaks, "b". TextW follows
      // the same rule and must stay in step.
      if (M->GetSize() > 0) M->WriteString("\r\n");
      M->WriteString(Utf16ToUtf8(P->TextW()));
    }
    M->SetPosition(0);
    FStream = M.release();
  }
  return FStream;
}

std::u16string TAttachCombinedParts::GetSizeStrW() {
  // The base answers an empty text while FStream is null, so the stream has to be built first.
  OpenStream();
  return TAttachRawStream::GetSizeStrW();
}

std::unique_ptr<TAttach> TAttachCombinedParts::GetCopy() {
  std::vector<std::unique_ptr<TAttach>> Copies;
  for (const auto &P : fCombined)
    if (P) Copies.push_back(P->GetCopy());
  // The joined stream is not copied; the new object builds its own from the copied parts.
  // Assigning afterwards applies this object's values over those the constructor took from the
  // first part.
  auto R = std::make_unique<TAttachCombinedParts>(std::move(Copies));
  R->Assign(this);
  return R;
}

std::u16string TAttachCombinedParts::TextW() {
  std::u16string R;
  for (const auto &P : fCombined) {
    if (!P) continue;
    if (!R.empty()) R += u"\r\n";
    R += P->TextW();
  }
  return R;
}

// Matches the UTF-8 that OpenStream produces, whatever charsets the parts had.
TAbstractXLAT *TAttachCombinedParts::XTable() { return XlatTables().GetXlatByName("utf-8"); }

// ---- Feed text ----------------------------------------------------------

TAttachRssEntireText::TAttachRssEntireText() {
  // The type is stored as text and again as two hashes, so all three values have to change
  // together.
  SetAStr(part_item::MainType, "application/x-rss-item-link");
  SetDword(attach_id::TypeHash, HeaderNameHash("APPLICATION"));
  SetDword(attach_id::SubTypeHash, HeaderNameHash("X-RSS-ITEM-LINK"));
  SetTabNameW(GetLngString(3592));
}
