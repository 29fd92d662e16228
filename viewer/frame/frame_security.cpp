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

void TVFSecurity::ComposeGlyph() {
  TGlyphManagerHook *G = GlyphManager();
  if (!G) return;
  G->SelectNamedGlyphSet(u"Buttons");
  if (fSeen.KeyOnly()) return;  // the widget shows the key manager's glyph itself
  int W = 0, H = 0;
  G->GetCurrentGlyphSize(W, H);
  FGlyphImg.SetSize(W, H);
  FGlyphImg.Clear(0);
  for (std::size_t i = 0; i < fGlyphs.size(); ++i)
    G->Draw(FGlyphImg, 0, i > 0, static_cast<int>(UIIdentOf(fGlyphs[i])), 0);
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
  // The part's objects first, then those of the message.
  TAttach *A = fFrame.GetActivePart();
  if (!A || !TTreeDataContainer::ExecSecurityCommand(A, Content, C, false, D.get()))
    TTreeDataContainer::ExecSecurityCommand(nullptr, Content, C, false, D.get());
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
