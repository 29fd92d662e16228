#include "organizer/open_link_action.h"

#include <memory>

#include "foundation/log_window_services.h"
#include "foundation/messages.h"
#include "foundation/posted_objects.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/url_containers.h"
#include "platform/utf.h"

bool MeetsThreeWay(std::int32_t Condition, bool Has) {
  if (Condition == 1) return Has;
  if (Condition == 2) return !Has;
  return true;
}

std::u16string TOpenLinkAction::GetNameW() const { return GetLngString(2083); }

std::function<bool(TObject *, TOpenLinkAction &)> &TOpenLinkAction::EditHook() {
  static std::function<bool(TObject *, TOpenLinkAction &)> f;
  return f;
}

std::function<std::uint32_t(TMailFolder *, std::int32_t)> &TOpenLinkAction::ColourGroupHook() {
  static std::function<std::uint32_t(TMailFolder *, std::int32_t)> f = [](TMailFolder *, std::int32_t) {
    return 0u;
  };
  return f;
}

bool TOpenLinkAction::Edit(TObject *AOwner) { return EditHook() && EditHook()(AOwner, *this); }

TTPropertyArray TOpenLinkAction::PropertyIndex() {
  return {PropertyRecord(u"ConfirmNotify", taConfirmNotify, dvtBoolean),
          PropertyRecord(u"SearchFolders", olav::SearchFolders, dvtBoolean),
          PropertyRecord(u"OtherFolders", olav::OtherFolders, dvtWideString),
          PropertyRecord(u"Filter", olav::Filter, dvtBoolean),
          PropertyRecord(u"Replied", olav::Replied, dvtInteger),
          PropertyRecord(u"Forwarded", olav::Forwarded, dvtInteger),
          PropertyRecord(u"Flagged", olav::Flagged, dvtInteger),
          PropertyRecord(u"Read", olav::Read, dvtInteger),
          PropertyRecord(u"Colour", olav::Colour, dvtInteger),
          PropertyRecord(u"ColourGroups", olav::ColourGroups, dvtWideString)};
}

bool TOpenLinkAction::MeetsConditions(std::uint32_t Flags, std::uint32_t ColourGroup) {
  if (!MeetsThreeWay(GetInt(olav::Replied), Flags & mmflag::Replied)) return false;
  if (!MeetsThreeWay(GetInt(olav::Forwarded), Flags & mmflag::Forwarded)) return false;
  if (!MeetsThreeWay(GetInt(olav::Flagged), Flags & mmflag::Flagged)) return false;
  if (!MeetsThreeWay(GetInt(olav::Read), Flags & mmflag::Read)) return false;
  const std::int32_t colour = GetInt(olav::Colour);
  if (colour != 1 && colour != 2) return true;
  const std::u16string group = Utf8ToUtf16(std::to_string(ColourGroup));
  bool listed = false;
  for (const std::u16string &line : SplitLinesW(GetWStr(olav::ColourGroups)))
    if (TrimW(line) == group) listed = true;
  return MeetsThreeWay(colour, listed);
}

bool TOpenLinkAction::OpenMessageInFolders(const std::string &MsgID, const std::u16string &Folders, std::int32_t UID) {
  TUser *root = RootUser();
  if (!root) return false;
  for (const std::u16string &raw : SplitLinesW(Folders)) {
    const std::u16string path = TrimW(raw);
    if (path.empty()) continue;
    TMailFolder *F = root->FindFolder(path);
    if (!F) continue;
    std::int32_t index = -1;
    TFolderEntry entry;
    {
      TFolderSession base(F, TSessionKind::Read);
      if (!base) continue;
      if (UID > 0) index = base->FindBaseUID(static_cast<std::uint32_t>(UID));
      if (index < 0 && MsgID.size() > 2) index = base->FindMsgID(MsgID);
      if (index < 0) continue;
      entry = base->Entry(index);
    }
    if (GetBool(olav::Filter) && !MeetsConditions(entry.Flags, ColourGroupHook()(F, index))) return true;
    PostMessageEx(LogWindowServices().MainWindow(), WM_MAIN_REQUEST, kRequestOpenStoredMessage, 0,
                  std::make_unique<TOpenStoredMessage>(path, entry.BaseUID));
    return true;
  }
  return false;
}

void TOpenLinkAction::OpenMsgIdLink(const std::u16string &Line) {
  const std::size_t colon = Line.find(u':');
  std::unique_ptr<TURLContainer> url = CreateURLContainer(u"msgid:" + Line.substr(colon + 1));
  if (!dynamic_cast<TURLMsgID *>(url.get())) return;
  const std::string msgid = "<" + Utf16ToUtf8(TrimW(url->GetWStr(urlv::MsgID))) + ">";
  const std::int32_t uid = url->FindType(urlv::Path) == dvtInteger ? url->GetInt(urlv::Path) : -1;
  if (OpenMessageInFolders(msgid, url->GetWStr(urlv::Folder), uid)) return;
  if (GetBool(olav::SearchFolders)) OpenMessageInFolders(msgid, GetWStr(olav::OtherFolders), -1);
}

void TOpenLinkAction::Execute(bool &) {
  try {
    for (const std::u16string &raw : SplitLinesW(GetWStr(taLinkDocs))) {
      const std::u16string line = TrimW(raw);
      const std::size_t colon = line.find(u':');
      if (colon == std::u16string::npos) continue;
      const std::u16string scheme = UpperCaseW(TrimW(line.substr(0, colon)));
      if (scheme == u"MSGID")
        OpenMsgIdLink(line);
      else if (scheme != u"MID")
        // The main window opens web and mail links and asks before any other.
        PostMessageEx(LogWindowServices().MainWindow(), WM_MAIN_REQUEST, kRequestOpenLinkText, 0,
                      std::make_unique<TSentStringW>(line));
    }
  } catch (const std::exception &E) {
    WriteExLog(u"OpenLinkAction", u"Execute", &E);
  }
}
