#pragma once
// The security state of the message view frame: one button in the header
// block whose image combines the states of the message's and the shown
// part's security objects (signatures, encryption, carried keys), its popup
// menu that the objects fill themselves, the security commands run on the
// active part through decryptors, and the results of decryption or
// verification taken back as new parts of the shown message.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image_lists.h"
#include "foundation/streams.h"
#include "model/attachments.h"
#include "model/security_objects.h"

class TMailFolder;
class TMsgContent;
class TMsgViewFrame;

// A popup menu without widgets: what the security objects add their items
// to (they get it as the opaque menu of FillMenu).
class TVFMenu : public TObject {
public:
  struct TItem {
    std::u16string Caption;
    bool Default = false;
    std::function<void()> OnClick;
  };
  void Clear() { Items.clear(); }
  void Add(std::u16string Caption, std::function<void()> OnClick, bool Default = false) {
    Items.push_back({std::move(Caption), Default, std::move(OnClick)});
  }
  std::vector<TItem> Items;
};

// What the security objects seen said, and the glyphs the button shows.
struct TVFSecuritySeen {
  std::vector<TMailSignatureStatus> Statuses;
  bool Encrypted = false;
  bool Key = false;
  // Only keys were seen: the button shows the key manager's glyph.
  bool KeyOnly() const { return Key && Statuses.empty() && !Encrypted; }
};
// The status overlay for the statuses seen ("ovrInvalid", "ovrCantVerify",
// "ovrExpired", "ovrValid", "ovrUnknown"); empty without a signature.
std::u16string SecurityStatusOverlay(const std::vector<TMailSignatureStatus> &Statuses);
// The glyph names of the button's image in drawing order: "bKeyManager"
// alone for keys only, else "bkgMessage", the status overlay, then
// "ovrEncrypted" and "ovrKey" as they apply. The image is the message glyph
// with each overlay at half size in a corner: the status lower right, the
// encryption lower left, the key upper right.
std::vector<std::u16string> SecurityButtonGlyphs(const TVFSecuritySeen &Seen);
// The caption of a menu item as a hint: "&&" shows as "&", other marks go.
std::u16string StripAccelerators(const std::u16string &Caption);

// The form of the live frame whose security state Frame is (the frame the
// security objects are given), or nullptr; fills the security objects'
// owner-form hook.
TForm *FrameOwnerFormOf(TObject *Frame);

class TVFSecurity : public TObject {
public:
  explicit TVFSecurity(TMsgViewFrame &AFrame);
  ~TVFSecurity() override;
  TVFSecurity(const TVFSecurity &) = delete;
  TVFSecurity &operator=(const TVFSecurity &) = delete;

  // Rebuilds the menu and the button for the shown message and part A
  // (nullptr: the message only). Errors of the objects propagate.
  void DoSecurityMenu(TAttach *A);
  // Runs C on the active part of the shown message.
  void DoSecurityCommand(TVFSecurityCommand C);
  // Takes a decryption or verification result (see the .cpp for the three cases).
  void AddDecodedPage(std::unique_ptr<TMemoryStream> &M, const std::u16string &ATitle,
                      TMailSecurityObject *ASecurityObject, bool SaveToBase, bool IsDecrypted, bool VerifiedOK,
                      bool IsVerified);

  // The button: its click runs the one (or the one default) item, else
  // answers false so that the caller opens the menu.
  bool Click();
  TVFMenu &Menu() { return pSecurity; }
  bool HasItems() const { return !pSecurity.Items.empty(); }
  const TVFSecuritySeen &Seen() const { return fSeen; }
  const std::vector<std::u16string> &ButtonGlyphs() const { return fGlyphs; }
  const TBitmap32 &GlyphImg() const { return FGlyphImg; }
  const std::u16string &Hint() const { return fHint; }
  // The frame this security part belongs to (the security objects ask it for
  // its account and active part).
  TMsgViewFrame &ViewFrame() { return fFrame; }

  // The button and panel are to be shown anew (the widget side listens).
  std::function<void()> OnChanged;
  // Stores the decrypted message in its folder (the message's SaveDecrypted
  // by default; tests put a fake in).
  std::function<void(TMsgContent &C, TStream &M, TMailFolder *Folder)> SaveDecrypted;

private:
  void ComposeGlyph();
  TMsgViewFrame &fFrame;
  TVFMenu pSecurity;
  TVFSecuritySeen fSeen;
  std::vector<std::u16string> fGlyphs;
  TBitmap32 FGlyphImg;
  std::u16string fHint;
  int fClickItem = -1;
};

// The frame's decryptors: the object decrypts into the frame (mode 0, shown
// as new parts) or into the message's folder (mode 1).
class TVFrameAbstractDecryptor : public TDecryptor {
public:
  explicit TVFrameAbstractDecryptor(TVFSecurity &AFrame) : fFrame(AFrame) {}

protected:
  TVFSecurity &fFrame;
};
class TVFrameDecryptor : public TVFrameAbstractDecryptor {
public:
  using TVFrameAbstractDecryptor::TVFrameAbstractDecryptor;
  bool Decrypt(TMailSecurityObject *Obj) override;
};
class TVFrameFileDecryptor : public TVFrameAbstractDecryptor {
public:
  using TVFrameAbstractDecryptor::TVFrameAbstractDecryptor;
  bool Decrypt(TMailSecurityObject *Obj) override;
};
