#include "viewer/frame/frame_security.h"

#include <algorithm>
#include <fstream>

#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "model/attachment_files.h"
#include "model/attachment_storage.h"
#include "model/content_loader.h"
#include "msgformat/charset_registry.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"
#include "uidef/model/ident_cache.h"
#include "viewer/frame/msg_view_frame.h"

namespace {

constexpr std::int32_t kPartVerified = 3043, kPartVerifiedOK = 3044, kPartDecrypted = 3060;
constexpr std::int32_t kPartNumber = 3064;
// The content-type's charset item of a parsed part.
constexpr std::int32_t kCharsetItem = 18;

bool Has(const std::vector<TMailSignatureStatus> &L, TMailSignatureStatus S) {
  return std::find(L.begin(), L.end(), S) != L.end();
}

// What the first line of a result says: header lines, plain text or binary
// data. Lines are looked at up to 1000 bytes.
enum TResultKind { rkHeaders, rkText, rkBinary };

TResultKind AnalyseResult(const std::string &Head) {
  for (unsigned char c : Head)
    if (c == 0 || (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1B && c != '\f')) return rkBinary;
  const std::size_t Eol = Head.find('\n');
  const std::string First = Head.substr(0, std::min<std::size_t>(Eol == std::string::npos ? Head.size() : Eol, 1000));
  const std::size_t Colon = First.find(':');
  if (Colon != std::string::npos && Colon > 0) {
    bool Name = true;
    for (std::size_t i = 0; i < Colon; ++i) {
      const unsigned char c = static_cast<unsigned char>(First[i]);
      if (c <= 0x20 || c >= 0x7F) Name = false;
    }
    if (Name) return rkHeaders;
  }
  return rkText;
}

}  // namespace

std::u16string SecurityStatusOverlay(const std::vector<TMailSignatureStatus> &Statuses) {
  if (Statuses.empty()) return {};
  if (Has(Statuses, mssInvalid)) return u"ovrInvalid";
  if (Has(Statuses, mssCantVerify)) return u"ovrCantVerify";
  if (Has(Statuses, mssExpired)) return u"ovrExpired";
  if (std::all_of(Statuses.begin(), Statuses.end(), [](TMailSignatureStatus S) { return S == mssOK; }))
    return u"ovrValid";
  return u"ovrUnknown";
}

std::vector<std::u16string> SecurityButtonGlyphs(const TVFSecuritySeen &Seen) {
  if (Seen.KeyOnly()) return {u"bKeyManager"};
  std::vector<std::u16string> G{u"bkgMessage"};
  const std::u16string Status = SecurityStatusOverlay(Seen.Statuses);
  if (!Status.empty()) G.push_back(Status);
  if (Seen.Encrypted) G.push_back(u"ovrEncrypted");
  if (Seen.Key && Seen.Statuses.empty()) G.push_back(u"ovrKey");
  return G;
}

std::u16string StripAccelerators(const std::u16string &Caption) {
  std::u16string R;
  for (std::size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == u'&') {
      if (i + 1 < Caption.size() && Caption[i + 1] == u'&') {
        R += u'&';
        ++i;
      }
      continue;
    }
    R += Caption[i];
  }
  return R;
}

namespace {

// The security states alive now: a security object may outlive the frame it
// was shown in, so the owner of its dialogs is looked up among these only.
std::vector<TVFSecurity *> &LiveSecurityStates() {
  static std::vector<TVFSecurity *> L;
  return L;
}

struct TFrameOwnerWiring {
  TFrameOwnerWiring() { SecurityFormServices().FrameOwnerForm = FrameOwnerFormOf; }
};
TFrameOwnerWiring gFrameOwnerWiring;

}  // namespace

TForm *FrameOwnerFormOf(TObject *Frame) {
  for (TVFSecurity *S : LiveSecurityStates())
    if (S == Frame) return S->ViewFrame().OwningForm();
  return nullptr;
}

TVFSecurity::TVFSecurity(TMsgViewFrame &AFrame) : fFrame(AFrame) {
  SaveDecrypted = [](TMsgContent &C, TStream &M, TMailFolder *Folder) { C.SaveDecrypted(M, Folder, nullptr); };
  LiveSecurityStates().push_back(this);
}

TVFSecurity::~TVFSecurity() {
  auto &L = LiveSecurityStates();
  L.erase(std::remove(L.begin(), L.end(), this), L.end());
}

void TVFSecurity::DoSecurityMenu(TAttach *A) {
  pSecurity.Clear();
  TMsgContent *C = fFrame.Content();
  if (!C) return;
  fSeen = {};
  auto Walk = [&](TSecurityObjectList &L) {
    for (auto &O : L) {
      O->SetFrame(this);
      if (O->IsSignature()) fSeen.Statuses.push_back(O->SignatureStatus());
      if (O->IsEncrypted()) fSeen.Encrypted = true;
      if (O->IsKey()) fSeen.Key = true;
      if (!O->GetBool(kSecurityObjectWrappedID)) O->FillMenu(&pSecurity);
    }
  };
  if (A) Walk(A->SecurityData);
  Walk(C->SecurityData);
  fClickItem = -1;
  fHint.clear();
  fGlyphs.clear();
  if (HasItems()) {
    fGlyphs = SecurityButtonGlyphs(fSeen);
    ComposeGlyph();
    if (pSecurity.Items.size() == 1) {
      fClickItem = 0;
      fHint = StripAccelerators(pSecurity.Items[0].Caption);
    } else {
      int Defaults = 0;
      for (std::size_t i = 0; i < pSecurity.Items.size(); ++i)
        if (pSecurity.Items[i].Default) {
          ++Defaults;
          fClickItem = static_cast<int>(i);
        }
      if (Defaults != 1) fClickItem = -1;
      fHint = u"Message Security";
    }
  }
  fFrame.SecurityItems = HasItems();
  if (OnChanged) OnChanged();
}

namespace {

// Pixel S (0xAARRGGBB) laid over D by its alpha.
std::uint32_t Over(std::uint32_t S, std::uint32_t D) {
  const std::uint32_t Sa = S >> 24, Da = D >> 24;
  if (Sa == 255 || Da == 0) return S;
  if (Sa == 0) return D;
  const std::uint32_t Oa = Sa + Da * (255 - Sa) / 255;
  auto Channel = [&](int Shift) {
    const std::uint32_t Sc = (S >> Shift) & 255, Dc = (D >> Shift) & 255;
    return ((Sc * Sa + Dc * Da * (255 - Sa) / 255) / Oa) & 255;
  };
  return (Oa << 24) | (Channel(16) << 16) | (Channel(8) << 8) | Channel(0);
}

// Draws glyph Name into the rectangle (X, Y, W, H) of B, scaled to it (nearest
// pixel) and blended by its alpha; false when the glyph manager has no such glyph.
bool DrawGlyphInto(TGlyphManagerHook &G, TBitmap32 &B, const std::u16string &Name, int X, int Y, int W, int H) {
  TGlyphManagerHook::TGlyphFrame F;
  if (W <= 0 || H <= 0 || !G.FindGlyphOfSize(UIIdentOf(Name), W, H, F) || !F.Source || F.Width <= 0 || F.Height <= 0)
    return false;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int Sx = F.Left + x * F.Width / W, Sy = F.Top + y * F.Height / H;
      if (Sx < 0 || Sy < 0 || Sx >= F.Source->Width() || Sy >= F.Source->Height()) continue;
      if (X + x < 0 || Y + y < 0 || X + x >= B.Width() || Y + y >= B.Height()) continue;
      std::uint32_t &D = B.Pixel(X + x, Y + y);
      D = Over(F.Source->Pixel(Sx, Sy), D);
    }
  return true;
}

}  // namespace

void TVFSecurity::ComposeGlyph() {
  FGlyphImg = TBitmap32();
  TGlyphManagerHook *G = GlyphManager();
  if (!G || fGlyphs.empty() || fSeen.KeyOnly()) return;  // the widget shows the key manager's glyph itself
  G->SelectNamedGlyphSet(u"Buttons");
  int W = 0, H = 0;
  G->GetCurrentGlyphSize(W, H);
  TBitmap32 Img;
  Img.SetSize(W, H);
  // Without the message glyph the image stays empty and the widget shows a stand-in.
  if (!DrawGlyphInto(*G, Img, fGlyphs[0], 0, 0, W, H)) return;
  // The overlays are whole pictures, not corner marks: each takes a quarter
  // of the image, the signature state the lower right, the encryption the
  // lower left and a carried key the upper right.
  const int Ow = W / 2, Oh = H / 2;
  for (std::size_t i = 1; i < fGlyphs.size(); ++i) {
    const std::u16string &N = fGlyphs[i];
    DrawGlyphInto(*G, Img, N, N == u"ovrEncrypted" ? 0 : W - Ow, N == u"ovrKey" ? 0 : H - Oh, Ow, Oh);
  }
  FGlyphImg = std::move(Img);
}

bool TVFSecurity::Click() {
  if (fClickItem < 0 || fClickItem >= static_cast<int>(pSecurity.Items.size())) return false;
  // The item may rebuild the menu; run a copy of its handler.
  auto Run = pSecurity.Items[static_cast<std::size_t>(fClickItem)].OnClick;
  if (Run) Run();
  return true;
}

void TVFSecurity::DoSecurityCommand(TVFSecurityCommand C) {
  TMsgContent *Content = fFrame.Content();
  if (!Content) return;
  std::unique_ptr<TDecryptor> D;
  if (C == vfscDecrypt) D = std::make_unique<TVFrameDecryptor>(*this);
  else if (C == vfscDecryptToMsgBase) D = std::make_unique<TVFrameFileDecryptor>(*this);
  // The shown part's objects when one of them offers the command, else
  // those of the message. A command that ran and failed (a signature not
  // valid, a decryption refused) is not run again on the message: its
  // report would come a second time.
  TAttach *A = fFrame.GetActivePart();
  bool PartOffers = false;
  if (A)
    for (const auto &O : A->SecurityData)
      if (O && (O->SecurityCommands() & SecurityCommandBit(C))) PartOffers = true;
  TTreeDataContainer::ExecSecurityCommand(PartOffers ? A : nullptr, Content, C, false, D.get());
}

void TVFSecurity::AddDecodedPage(std::unique_ptr<TMemoryStream> &M, const std::u16string &ATitle,
                                 TMailSecurityObject *ASecurityObject, bool SaveToBase, bool IsDecrypted,
                                 bool VerifiedOK, bool IsVerified) {
  TMsgContent *C = fFrame.Content();
  if (!M || !C) return;
  M->SetPosition(0);
  TAttach *Active = fFrame.GetActivePart();
  std::string Charset;
  if (Active) {
    Charset = Active->GetAStr(attach_id::CharsetName);
    if (Charset.empty()) Charset = Active->GetAStr(kCharsetItem);
  }
  auto Mark = [&](TAttach &P) {
    if (IsVerified) {
      P.SetBool(kPartVerified, true);
      P.SetBool(kPartVerifiedOK, VerifiedOK);
    }
    P.SetBool(kPartDecrypted, IsDecrypted);
  };

  if (SaveToBase) {
    if (C->Folder) SaveDecrypted(*C, *M, C->Folder);
    return;
  }

  std::string Head(static_cast<std::size_t>(std::min<std::int64_t>(M->GetSize(), 4000)), '\0');
  if (!Head.empty()) Head.resize(static_cast<std::size_t>(M->Read(Head.data(), static_cast<std::int64_t>(Head.size()))));
  M->SetPosition(0);
  const TResultKind Kind = M->GetSize() == 0 ? rkText : AnalyseResult(Head);

  if (Kind == rkHeaders) {
    TMsgContentLoader L;
    L.User = fFrame.User();
    std::unique_ptr<TMsgContent> Tmp = L.LoadFromStream(M.get());
    if (!Tmp) return;
    std::vector<TAttach *> Added;
    while (Tmp->PartCount() > 0) {
      std::unique_ptr<TAttach> P = Tmp->DeletePart(Tmp->GetPart(0), false);
      if (!P) break;
      if (Added.empty() && ASecurityObject) P->AddSecurityObject(TMsgSecurityWrapper::CreateWrapped(ASecurityObject));
      const std::string PartCharset = P->GetAStr(attach_id::CharsetName);
      if (!PartCharset.empty()) {
        const std::uint32_t X = XlatTables().IndexByName(PartCharset);
        P->SetDword(attach_id::XTableIndex, X);
        C->SetDword(attach_id::XTableIndex, X);
      }
      Mark(*P);
      Added.push_back(P.get());
      C->AddPart(std::move(P));
    }
    fFrame.ReloadContent();
    for (TAttach *P : Added)
      if (fFrame.SelectAttachTab(P)) break;
    return;
  }

  if (Kind == rkText) {
    std::int64_t MaxPos = 0;
    for (int i = 0; i < C->PartCount(); ++i)
      MaxPos = std::max(MaxPos, C->GetPart(i)->GetInt64(attach_id::SourcePosition));
    auto P = std::make_unique<TAttachRawStream>(M.release(), true);
    P->SetBasicsExW(ATitle, u"TEXT/PLAIN", dteBinary, mime_hash::TEXT, mime_hash::PLAIN);
    P->SetAStr(8, "TEXT");
    P->SetAStr(9, "PLAIN");
    P->SetInt64(attach_id::SourcePosition, MaxPos + 1);
    P->SetInt(kPartNumber, C->PartCount() + 1);
    if (Active && !Charset.empty()) {
      P->SetAStr(attach_id::CharsetName, Charset);
      P->SetDword(attach_id::XTableIndex, Active->GetDword(attach_id::XTableIndex));
    }
    Mark(*P);
    TAttach *Added = P.get();
    C->AddPart(std::move(P));
    fFrame.ReloadContent();
    fFrame.SelectAttachTab(Added);
    return;
  }

  // Binary data: the user picks a file for it.
  std::u16string Path;
  try {
    if (!AttachFileServices().SaveFileDialog(0, u"Save attachment as", LastAttachmentDir(), ATitle, Path)) return;
    std::string Data(static_cast<std::size_t>(M->GetSize()), '\0');
    const std::int64_t Got = Data.empty() ? 0 : M->Read(Data.data(), static_cast<std::int64_t>(Data.size()));
    std::ofstream F(Utf16ToUtf8(Path), std::ios::binary | std::ios::trunc);
    if (!F) throw Exception(u"Cannot create " + Path);
    F.write(Data.data(), static_cast<std::streamsize>(Got));
    F.close();
    // A short copy aborts the store.
    if (!F || Got != static_cast<std::int64_t>(Data.size())) throw Exception(u"Short write to " + Path);
  } catch (const std::exception &e) {
    WriteExLog(u"ViewFrame", u"6", &e);
    fFrame.ReportError(u"Cannot store decrypted file\r" + Path);
  }
}

bool TVFrameDecryptor::Decrypt(TMailSecurityObject *Obj) {
  if (Obj) Obj->DecryptToFrame(&fFrame, false, nullptr);
  return true;
}

bool TVFrameFileDecryptor::Decrypt(TMailSecurityObject *Obj) {
  if (Obj) Obj->DecryptToFrame(&fFrame, true, nullptr);
  return true;
}
