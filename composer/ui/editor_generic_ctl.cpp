// The find and replace dialogs, quoted paste and block files of the body
// editors with their own dialogs.

#include "composer/ui/editor_generic_ctl.h"

#include <QWidget>

#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/ui/dialog_utils.h"

namespace {

constexpr const char16_t *kTextFilter = u"Text files (*.txt)|*.txt|All files (*.*)|*.*";

}  // namespace

// The dialog has already stored the answers in this object when it returns 1, so DoFindNext needs
// no arguments for them. Any other result, such as cancel, starts no search.
void TGenericEditCtl::DoFind() {
  if (RunFindReplaceDialog(DialogOwner(), *this, false) == 1) DoFindNext(false);
}

void TGenericEditCtl::DoReplace() {
  const int result = RunFindReplaceDialog(DialogOwner(), *this, true);
  if (result == 1) {
    DoFindNext(false);
  } else if (result == 6) {
    // Each step reports its outcome through the return value alone: zero or more asks for another
    // step, the first negative value ends the loop. An implementation that never returned a
    // negative value would hang here.
    while (DoFindNext(true) >= 0) {
    }
  }
}

// A CR LF pair is reduced to its LF, so it counts as one line end and not two. With the quote
// start "> ", "a\r\nb" is inserted as "> a\n> b". A line end that closes the text gets no quote
// start after it, so "a\n" gives "> a\n", while empty text still inserts one bare quote start.
void TGenericEditCtl::DoPasteQuoted(const std::u16string &Text) {
  // Every line of the text starts with the window's quote start.
  const std::u16string q = ME->QuoteStart();
  std::u16string out = q;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t ch = Text[i];
    if (ch == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') continue;
    out += ch;
    if ((ch == u'\r' || ch == u'\n') && i + 1 < Text.size()) out += q;
  }
  InsertTextW(out);
}

void TGenericEditCtl::DoCopyToFile() {
  QString file;
  if (!FileDialog(QStringLiteral("Write Block to File"), QString(), QString(), file, DialogOwner(), false,
                  QStringLiteral("txt"), QString::fromStdU16String(kTextFilter)))
    return;
  // UTF-16 (little-endian, with its byte-order mark, so that it reads back as UTF-16).
  const std::u16string text = GetBlockText();
  std::string bytes("\xFF\xFE", 2);
  // The low byte goes first to match the mark above: U+00FC is written as FC 00. Surrogate pairs
  // need no special case, since each half is written as its own unit.
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  int error = 0;
  if (!WriteFileAtomically(file.toStdU16String(), bytes, error)) {
    const std::u16string msg = FormatW(GetLngString(1890), {file.toStdU16String()});
    if (OnFileError) OnFileError(msg);
    else ErrorBox(msg);
  }
}

void TGenericEditCtl::DoPasteFromFile(bool AsQuotation) {
  QString file;
  if (!FileDialog(AsQuotation ? QStringLiteral("Paste From file as Quotation") : QStringLiteral("Read File as Block"),
                  QString(), QString(), file, DialogOwner(), true, QStringLiteral("txt"),
                  QString::fromStdU16String(kTextFilter)))
    return;
  std::u16string text;
  int error = 0;
  if (ReadTextFileW(file.toStdU16String(), text, error) != 1) {
    const std::u16string msg = FormatW(GetLngString(262), {file.toStdU16String()});
    if (OnFileError) OnFileError(msg);
    else ErrorBox(msg);
    // Leaving here keeps a failed read from inserting anything into the message.
    return;
  }
  if (AsQuotation) DoPasteQuoted(text);
  else InsertTextW(text);
}
