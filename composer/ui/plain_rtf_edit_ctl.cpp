/*
 * Carries plain text through a rich-text widget: HTML is flattened on the way in, and the text is
 * encoded into a single part on the way out. SetTemplate and Assign both feed SetTextW, which
 * settles the wrapping before it hands the text to the HTML editor's own SetTextW. GetContent
 * reads the text back and either encodes it or throws, and a throw leaves the caller's content as
 * it was.
 */
#include "composer/ui/plain_rtf_edit_ctl.h"

#include <QFont>
#include <QFontMetrics>
#include <QMimeData>
#include <QTextEdit>

#include "config/config_db_items.h"
#include "config/pref_viewer_pages.h"
#include "config/workplace_settings.h"
#include "foundation/data_container.h"
#include "foundation/streams.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/html_to_text.h"
#include "platform/utf.h"
#include "templates/editor_template.h"
#include "texteditor/editor_control.h"

namespace {

int NormalFontAverageWidth() {
  const TFontDesc f = GlobalViewerSettings().Fonts[0];
  QFont font;
  if (!f.Name.empty()) font.setFamily(QString::fromStdU16String(f.Name));
  if (f.Size > 0) font.setPointSize(f.Size);
  font.setBold(f.Style & fsBold);
  font.setItalic(f.Style & fsItalic);
  font.setUnderline(f.Style & fsUnderline);
  return QFontMetrics(font).averageCharWidth();
}

}  // namespace

// The measuring function is stored, not its result, so a changed viewer font counts from the next
// SetTextW that wraps.
TPlainRTFEditCtl::TPlainRTFEditCtl(TEditCtlHost *Host, QWidget *Parent)
    : THTMLEditCtl(Host, Parent), AverageCharWidth(NormalFontAverageWidth) {}

void TPlainRTFEditCtl::SetTemplate(TDataContainer &Template) { SetTextW(Template.GetWStr(tvResultText), false); }

void TPlainRTFEditCtl::SetTextW(const std::u16string &Text, bool) {
  Clear();
  if (WorkplaceSettings().WrapInWindowsEditor) {
    // Column 72 with an average width of 7 wraps at 504 pixels. A product of 0, from a zero column
    // or an empty function, leaves the widget's wrap settings alone.
    const int width = EditorWrapWidth() * (AverageCharWidth ? AverageCharWidth() : 0);
    if (width > 0) {
      Editor()->setLineWrapMode(QTextEdit::FixedPixelWidth);
      Editor()->setLineWrapColumnOrWidth(width);
    }
  }
  std::u16string text = Text;
  if (text.starts_with(u"<html><head>")) {
    std::u16string plain;
    HtmlToPlainW(Utf16ToUtf8(text), GetXlatByName("utf-8"), true, plain, true);
    text = std::move(plain);
  }
  THTMLEditCtl::SetTextW(text, false);
}

void TPlainRTFEditCtl::GetContent(TEditContent &Content) {
  TAbstractXLAT *table = ME->ChosenCharset();
  if (!table) table = XlatTables().DefaultXlat();
  const std::u16string text = GetTextW(false);
  // One unit above 127 is enough to mark the part as translated; pure ASCII text leaves the mark
  // off.
  const bool translated = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 127; });
  if (!table->CanEncode(text, static_cast<int>(text.size()))) {
    std::string best;
    GetBestCharset(text, best);
    throw ECannotEncodeEx(u"The message characters that cannot be encoded using currently selected \"" +
                              table->DisplayName() + u"\" character set. Please use \"" + Utf8ToUtf16(best) + u"\".",
                          best);
  }
  const std::string bytes = table->FromUnicode(text);
  auto part = std::make_unique<TEditContentPart>(translated);
  part->fDataStream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  part->SetAStr(ecpCharset, table->Charset);
  part->DontXLAT = true;
  Content.Text.push_back(std::move(part));
  SetTempModify(false);
}

void TPlainRTFEditCtl::Assign(TEditCtl &Source) {
  XLatChange(Source.GetCharset());
  const int pos = Source.GetCarretPos();
  std::u16string text = Source.PlainBodyText();
  SetTextW(text, false);
  SetCarretPos(pos);
  // The order matters for the end state: the text counts as modified while the temporary flag is
  // clear.
  SetModified(true);
  SetTempModify(false);
}

void TPlainRTFEditCtl::rvePaste(const QMimeData &Data) {
  if (Data.hasText()) InsertTextW(Data.text().toStdU16String());
}
