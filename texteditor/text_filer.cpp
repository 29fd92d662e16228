/*
 * Turns file bytes into editor text and back, and runs the dialogs around it. When reading, the
 * window gives a file name and a filter index, OpenFilterEncoding turns the index into an
 * encoding, DecodeTextFileBytes makes the text and the editor inserts it; saving goes the other
 * way through SaveFilterEncoding and EncodeTextFileBytes. The index is the only link between the
 * dialog and the encoding, so the order of entries in MakeTextFileFilter and the two index
 * functions must change together. The filer itself holds no state.
 */
#include "texteditor/text_filer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/utf.h"
#include "templates/quoting.h"
#include "texteditor/editor_control.h"

namespace {

// Halving the size drops an odd last byte. The casts to unsigned char matter where char is signed:
// byte E4 would otherwise be extended with one bits and spoil the high half, while E4 00 must give
// U+00E4.
std::u16string Utf16LeToText(std::string_view Bytes) {
  std::u16string out(Bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(Bytes[2 * i]) |
                                   static_cast<unsigned char>(Bytes[2 * i + 1]) << 8);
  return out;
}

std::u16string Utf8Text(std::string_view Bytes) {
  // Left in place, the mark would decode to a U+FEFF character at the start of the text.
  if (Bytes.size() >= 3 && Bytes.substr(0, 3) == "\xEF\xBB\xBF") Bytes.remove_prefix(3);
  return Utf8ToUtf16(Bytes);
}

// Writes all of Data to the end of an existing file.
bool AppendToFile(const std::u16string &Path, const std::string &Data) {
  // Without O_CREAT the open fails if the file has gone since it was found to exist. O_APPEND puts
  // each write at the file's current end.
  const int fd = ::open(Utf16ToUtf8(Path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  // write may take only part of the data, so the loop goes on from the count done so far until
  // everything is written.
  while (done < Data.size()) {
    const ssize_t n = ::write(fd, Data.data() + done, Data.size() - done);
    if (n < 0) {
      // A signal interrupted the call before anything was written; done is unchanged and the same
      // piece is tried again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors show up only at fsync or close, so both count towards the result. Both also
  // run after a failed write, so the descriptor is closed in either case.
  if (::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

// Follows the open list of MakeTextFileFilter: 2 to 5 are the text masks and 6 to 9 the same
// encodings for any file, so 3 and 7 both mean OEM. Entries 1 and 10, and an index out of range,
// detect the encoding.
TTextFileEncoding OpenFilterEncoding(int Index) {
  switch (Index) {
    case 2: case 6: return tfeAnsi;
    case 3: case 7: return tfeOem;
    case 4: case 8: return tfeUtf8;
    case 5: case 9: return tfeUtf16;
    default: return tfeDetect;
  }
}

// The save list has no general first entry, so its numbers are one lower than in the open list:
// UTF-8 is 3 here and 4 there. Entry 1 takes the default, ANSI.
TTextFileEncoding SaveFilterEncoding(int Index) {
  switch (Index) {
    case 2: return tfeOem;
    case 3: return tfeUtf8;
    case 4: return tfeUtf16;
    default: return tfeAnsi;
  }
}

std::u16string DecodeTextFileBytes(std::string_view Data, TTextFileEncoding Encoding) {
  std::u16string text;
  if (Data.size() >= 2 && Data.substr(0, 2) == "\xFF\xFE") {
    text = Utf16LeToText(Data.substr(2));
  } else {
    TTextFileEncoding enc = Encoding;
    if (enc == tfeDetect) {
      // The zero byte is looked for first because it is also well-formed UTF-8: the bytes 41 00
      // would otherwise pass as UTF-8 and give "A" followed by a null character.
      if (Data.find('\0') != std::string_view::npos) enc = tfeUtf16;
      else if (IsValidUtf8(Data)) enc = tfeUtf8;
      else enc = tfeAnsi;
    }
    switch (enc) {
      case tfeUtf16: text = Utf16LeToText(Data); break;
      case tfeUtf8: text = Utf8Text(Data); break;
      case tfeOem: text = CodePageToUnicode(Data, LegacyOemCodePage()); break;
      default: text = CodePageToUnicode(Data, LegacyAnsiCodePage()); break;
    }
  }
  // The search runs on decoded characters, so a 1A byte that is half of another UTF-16 unit does
  // not end the text. Cutting before the tabs are expanded also keeps the dropped part out of that
  // work.
  const std::size_t eof = text.find(u'\x1A');
  if (eof != std::u16string::npos) text.resize(eof);
  if (text.find(u'\t') != std::u16string::npos) text = ExpandTabsInText(text, 8);
  return text;
}

std::string EncodeTextFileBytes(std::u16string_view Text, TTextFileEncoding Encoding, bool WithMark) {
  switch (Encoding) {
    case tfeOem: return UnicodeToCodePage(Text, LegacyOemCodePage());
    case tfeUtf8: return Utf16ToUtf8(Text);
    case tfeUtf16: {
      // Only UTF-16 looks at WithMark; the other encodings are written without a mark whatever it
      // says.
      std::string out = WithMark ? std::string("\xFF\xFE") : std::string();
      out.reserve(out.size() + Text.size() * 2);
      for (char16_t c : Text) {
        // The low byte goes first, so U+00E4 becomes E4 00. Surrogate pairs pass through as two
        // units.
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
      }
      return out;
    }
    default: return UnicodeToCodePage(Text, LegacyAnsiCodePage());
  }
}

void TTextFilerWindow::ShowError(const std::u16string &Text) { ErrorBox(Text); }

std::u16string TWMEFiler::MakeTextFileFilter(bool ForSave) const {
  const int ansi = LegacyAnsiCodePage(), oem = LegacyOemCodePage();
  const std::u16string txt = u"*.txt;*.text", all = u"*.*";
  struct TEntry {
    std::u16string Text, Mask;
  };
  std::vector<TEntry> entries;
  // This entry exists only in the open list and moves the four after it down by one, which is why
  // opening and saving need separate index functions.
  if (!ForSave) entries.push_back({GetLngStringDef(2944, u"Text files"), txt});
  entries.push_back({FormatW(GetLngStringDef(2940, u"Text files in \"Windows-%d\" character set"), {ansi}), txt});
  entries.push_back({FormatW(GetLngStringDef(2941, u"Text files in \"DOS-%d\" character set"), {oem}), txt});
  entries.push_back({GetLngStringDef(2942, u"Text files in \"UTF-8\" character set"), u"*.txt;*.text;*.utf8"});
  entries.push_back({GetLngStringDef(2943, u"Text files in UNICODE (\"UTF-16\")"), txt});
  if (!ForSave) {
    entries.push_back({FormatW(GetLngStringDef(2946, u"Any file in \"Windows-%d\" character set"), {ansi}), all});
    entries.push_back({FormatW(GetLngStringDef(2947, u"Any file in \"DOS-%d\" character set"), {oem}), all});
    entries.push_back({GetLngStringDef(2948, u"Any file in \"UTF-8\" character set"), all});
    entries.push_back({GetLngStringDef(2949, u"Any file in UNICODE (\"UTF-16\")"), all});
    entries.push_back({GetLngStringDef(2945, u"All files"), all});
  }
  std::u16string out;
  for (const TEntry &e : entries) {
    // The bar goes between entries and not after the last, so n entries hold 2n - 1 bars: 19 for
    // the open list and 7 for the save list.
    if (!out.empty()) out += u'|';
    out += e.Text + u'|' + e.Mask;
  }
  return out;
}

std::u16string TWMEFiler::GetOpenFile(TTextFilerWindow &Owner) {
  std::u16string name;
  int index = 1;
  if (!Owner.AskFileName(false, GetLngStringDef(2952, u"Read From File"), MakeTextFileFilter(false), name, index))
    return u"";
  std::string data;
  int error = 0;
  // Only a result of 1 counts as read. An empty file passes and gives empty text without a
  // message, which callers can't tell from a cancelled dialog.
  if (ReadFileToStrA(name, data, error) != 1) {
    Owner.ShowError(FormatW(GetLngStringDef(1158, u"Error reading file %s"), {name}));
    return u"";
  }
  return DecodeTextFileBytes(data, OpenFilterEncoding(index));
}

void TWMEFiler::GetSaveFile(TTextFilerWindow &Owner, const std::u16string &Text) {
  // Returns before any dialog, so empty text can't replace an existing file.
  if (Text.empty()) return;
  const std::u16string title = GetLngStringDef(2951, u"Save To File");
  std::u16string name;
  int index = 1;
  if (!Owner.AskFileName(true, title, MakeTextFileFilter(true), name, index)) return;
  const TTextFileEncoding enc = SaveFilterEncoding(index);
  bool ok;
  if (IsExistingFile(name)) {
    const auto choice = Owner.AskExisting(
        title, FormatW(GetLngStringDef(2950, u"The file \"%s\" already exists\r\rDo you still want to proceed?"),
                       {name}));
    if (choice == TTextFilerWindow::ecCancel) return;
    if (choice == TTextFilerWindow::ecAppend) {
      // A second byte-order mark in the middle of a UTF-16 file would be read as text.
      const bool empty = GetFileSize64(name) == 0;
      ok = AppendToFile(name, EncodeTextFileBytes(Text, enc, empty));
    } else {
      int error = 0;
      ok = WriteFileAtomically(name, EncodeTextFileBytes(Text, enc, true), error);
    }
  } else {
    int error = 0;
    ok = WriteFileAtomically(name, EncodeTextFileBytes(Text, enc, true), error);
  }
  // The three ways of writing all set ok, so one message serves them all.
  if (!ok) Owner.ShowError(FormatW(GetLngStringDef(1159, u"Error writing file %s"), {name}));
}

void TWMEFiler::SetupEditor(TDizezAdW &Editor, TTextFilerWindow &Owner) {
  TDizezAdW *editor = &Editor;
  TTextFilerWindow *owner = &Owner;
  // The handlers hold plain pointers to the filer, the editor and the window, so the filer must
  // also outlive the connection, as the shared one from GetTextFiler does. A second call replaces
  // the handlers of the first.
  Editor.OnBlockRead = [this, editor, owner] { EditReadBlock(*editor, *owner); };
  Editor.OnBlockWrite = [this, editor, owner] { EditSaveBlock(*editor, *owner); };
}

void TWMEFiler::EditReadBlock(TDizezAdW &Editor, TTextFilerWindow &Owner) {
  const std::u16string text = GetOpenFile(Owner);
  // Empty text is not inserted, so a cancelled dialog or a failed read leaves the editor's text as
  // it was.
  if (!text.empty()) Editor.InsertText(text);
}

void TWMEFiler::EditSaveBlock(TDizezAdW &Editor, TTextFilerWindow &Owner) {
  if (Editor.SelectionVisible()) GetSaveFile(Owner, Editor.SelText());
}

TWMEFiler &GetTextFiler() {
  // The language makes a local static once, even when several threads call this first at the same
  // time.
  static TWMEFiler filer;
  return filer;
}
