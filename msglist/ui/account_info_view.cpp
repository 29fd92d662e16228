#include "msglist/ui/account_info_view.h"

#include "foundation/report_except.h"
#include "msglist/pane/account_info_page.h"

TAccountInfoView::TAccountInfoView(QWidget *Parent) : render::TCssViewerView(Parent) {
  setObjectName(QStringLiteral("fHTML"));
  setFocusPolicy(Qt::ClickFocus);
  Viewer().OnHotSpotClick = [this](TObject *, const std::u16string &Target, bool &Handled) {
    Handled = true;
    try {
      InfoViewHotSpotClick(Target);
    } catch (const std::exception &e) {
      WriteExLog(u"AccountInfo", u"InfoViewHotSpotClick", &e);
    }
  };
}

void TAccountInfoView::LoadInfoViewContent(TUser *U, TMailFolder *F, bool InfoTabOn) {
  fUser = U;
  fFolder = F;
  fInfoTabOn = InfoTabOn;
  fPage = AccountInfoPageText(U, F, InfoTabOn);
  Viewer().SetUserCharsetStr("utf-8");
  LoadHtml(fPage);
}

void TAccountInfoView::InfoViewHotSpotClick(const std::u16string &Url) {
  const TInfoLinkResult R = AccountInfoLinkClick(fUser, nullptr, Url);
  if (!R.Rebuild) return;
  LoadInfoViewContent(fUser, fFolder, fInfoTabOn);
  if (!R.ScrollTo.empty()) Viewer().GotoAnchor(R.ScrollTo);
  viewport()->update();
}
