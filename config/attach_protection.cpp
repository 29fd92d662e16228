/*
 * Runs an attachment's name through a fixed chain of checks, where the first one that decides ends
 * the call. Both refusals come before the Shift shortcut, so holding the key can't bypass them.
 * Settings and texts are fetched anew at each call.
 */
#include "config/attach_protection.h"

#include "foundation/hook_tables.h"

#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "msgformat/mail_text_helpers.h"

PL_HOOK_TABLE(TOpenProtectionServices, OpenProtectionServices)

namespace {

// The name's last extension with its dot ("" when it has none).
std::u16string LastExtension(const std::u16string &Name) {
  std::u16string Dir, Stem, Ext;
  SplitFileNameW(Name, Dir, Stem, Ext);
  return Ext;
}

}  // namespace

int ConfirmOpenAttachment(const std::u16string &FileName, HWND Owner) {
  std::u16string Name = FileName;
  // Line breaks and other control characters become underscores before matching and display:
  // "x\r\nevil.txt" is checked as "x__evil.txt".
  for (char16_t &C : Name)
    if (C < 32) C = u'_';
  const TWorkplaceSettings &W = WorkplaceSettings();
  const std::u16string Disable = TrimW(W.ProtectDisableOpen);
  const std::u16string Warn = TrimW(W.ProtectWarnOpen);
  const std::u16string Caption = GetLngString(237);

  // A Yes only moves on to the next check: report.pdf.exe can still be refused below.
  if (W.ProtectDoubleExt && MatchesMaskW(UpperCaseW(Name), u"*.?*.?*")) {
    const std::u16string Text = FormatW(GetLngString(1229), {LastExtension(Name)});
    if (MessageBoxCaption(Text, MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2, Owner, Caption) != IDYES)
      return kOpenAttachCancel;
  }
  if (!Disable.empty() && MatchesMaskList(Name, Disable)) {
    MessageBoxCaption(GetLngString(928), MB_OK | MB_ICONERROR, Owner, Caption);
    return kOpenAttachCancel;
  }
  if (OpenProtectionServices().ShiftKeyDown()) return kOpenAttachOpen;
  // The allow list wins over the warn list, and an empty warn list asks nothing.
  if (MatchesMaskList(Name, W.ProtectAllowOpen) || Warn.empty() || !MatchesMaskList(Name, Warn))
    return kOpenAttachOpen;
  const std::u16string Text = FormatW(GetLngString(1272), {LastExtension(Name)}) + u"\r\n\r\n" + GetLngString(929);
  switch (MessageBoxCaption(Text, MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2, Owner, Caption)) {
    case IDYES: return kOpenAttachSave;
    case IDNO: return kOpenAttachOpen;
    default: return kOpenAttachCancel;
  }
}
