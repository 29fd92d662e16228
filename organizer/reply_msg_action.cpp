/*
 * Answers one stored message that the event links to. Execute looks for the message, takes the
 * account from its folder, picks a template and sets up a TAutoReplyMaker, which TNewMsgAction's
 * RunMaker then runs. When the message, the account or the template choice fails, it returns
 * before a maker exists and no reply is made.
 */
#include "organizer/reply_msg_action.h"

#include <memory>

#include "foundation/ansi_strings.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/message_maker.h"
#include "model/url_containers.h"

std::u16string TReplyMsgAction::GetNameW() const { return GetLngString(2695); }

std::function<bool(TObject *, TReplyMsgAction &)> &TReplyMsgAction::EditHook() {
  static std::function<bool(TObject *, TReplyMsgAction &)> f;
  return f;
}

bool TReplyMsgAction::Edit(TObject *AOwner) { return EditHook() && EditHook()(AOwner, *this); }

TTPropertyArray TReplyMsgAction::PropertyIndex() {
  return {PropertyRecord(u"Action", nmav::Action, dvtInteger),
          PropertyRecord(u"Source", nmav::Source, dvtInteger),
          PropertyRecord(u"Template", nmav::Template, 0),
          PropertyRecord(u"TemplateW", nmav::TemplateW, dvtWideString),
          PropertyRecord(u"QTName", nmav::QTName, 0),
          PropertyRecord(u"AttachLinks", nmav::AttachLinks, dvtBoolean),
          PropertyRecord(u"AttachOriginal", rmav::AttachOriginal, dvtBoolean)};
}

bool FindFirstLinkedMessage(const std::u16string &Links, TMailFolder *&Folder, std::int32_t &Index) {
  TStringList lines;
  lines.SetText(Links);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::u16string line = TrimW(lines.Strings(i));
    if (line.empty()) continue;
    std::unique_ptr<TURLContainer> link = CreateURLContainer(line);
    // A null container fails both casts too, so a line that gives no link is skipped like a link
    // of another kind.
    if (!dynamic_cast<TURLMsgID *>(link.get()) && !dynamic_cast<TURLMID *>(link.get())) continue;
    // A message link that leads nowhere does not end the search; the next line is tried.
    if (FindMessageFromURL(*link, Folder, Index)) return true;
  }
  return false;
}

void TReplyMsgAction::Execute(bool &) {
  TMailFolder *folder = nullptr;
  std::int32_t index = -1;
  if (!FindFirstLinkedMessage(GetWStr(taLinkDocs), folder, index)) return;
  TUser *account = folder->User ? folder->User : RootUser();
  if (!account) return;
  std::u16string tpl;
  if (!ChooseActionTemplate(*this, nmav::TemplateW, *account, tpl)) return;
  // An empty template is no failure: the reply template of the message's folder takes its place.
  if (tpl.empty()) tpl = ReplyTemplateW(folder);
  TAutoReplyMaker maker(std::make_unique<TMsgMakerFolderSource>(folder, index));
  maker.SetUser(account);
  maker.SetTemplate(tpl);
  maker.SetAfterMake(AfterMakeOfAction(GetInt(nmav::Action)));
  // The whole link text is added, so the link to the answered message is among the documents.
  if (GetBool(nmav::AttachLinks)) {
    TStringList links;
    links.SetText(GetWStr(taLinkDocs));
    maker.AddURLs(links);
  }
  maker.SetWStr(amv::MakerValue, GetWStr(taDescription));
  // The maker lives only until this method returns, so the hook must not keep a reference to it.
  TNewMsgAction::RunMaker()(maker);
}
