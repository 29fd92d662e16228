#pragma once
// Reading a text file into an editor at the caret and writing the selected
// text to a file, in the character encoding chosen in the file dialog. One
// shared TWMEFiler does both for every plain-text editor; the notes pad and
// the message editor use its filter list for their own files. The filer asks
// its window interface for file names and answers, so that it runs without Qt.

#include <string>
#include <string_view>

class TDizezAdW;

// How the bytes of a file are read or written.
enum TTextFileEncoding {
  tfeDetect,  // UTF-16 with a zero byte, else UTF-8 when well-formed, else ANSI
  tfeAnsi,    // the legacy ANSI code page
  tfeOem,     // the legacy OEM code page
  tfeUtf8,
  tfeUtf16,   // little-endian
};

// The encoding of an entry of the open filter list (from 1) and of the save list.
TTextFileEncoding OpenFilterEncoding(int Index);
TTextFileEncoding SaveFilterEncoding(int Index);

// The text of a file's bytes read with Encoding: a leading FF FE always
// means UTF-16, a leading UTF-8 byte-order mark is dropped, the text ends
// before its first Ctrl-Z, and tabs become blanks to the next multiple of 8.
std::u16string DecodeTextFileBytes(std::string_view Data, TTextFileEncoding Encoding);
// The bytes of Text written with Encoding (tfeDetect writes ANSI); UTF-16
// starts with FF FE when WithMark.
std::string EncodeTextFileBytes(std::u16string_view Text, TTextFileEncoding Encoding, bool WithMark);

// What the filer needs of the window it serves.
class TTextFilerWindow {
public:
  virtual ~TTextFilerWindow() = default;
  // Asks for a file to read (ForSave false: it must exist) or to write.
  // Filter is "description|mask|..."; FilterIndex (from 1) is the chosen
  // entry. False when cancelled.
  virtual bool AskFileName(bool ForSave, const std::u16string &Title, const std::u16string &Filter,
                           std::u16string &FileName, int &FilterIndex) = 0;
  // What to do with a file that exists already.
  enum TExistingChoice { ecOverwrite, ecAppend, ecCancel };
  virtual TExistingChoice AskExisting(const std::u16string &Caption, const std::u16string &Text) = 0;
  // An error box over the window.
  virtual void ShowError(const std::u16string &Text);
};

class TWMEFiler {
public:
  // The filter list of the open dialog (ten entries) or the save dialog (four).
  std::u16string MakeTextFileFilter(bool ForSave) const;
  // Asks for a file and gives its text; empty when cancelled or unreadable
  // (an unreadable file is reported with message 1158).
  std::u16string GetOpenFile(TTextFilerWindow &Owner);
  // Asks for a file and writes Text to it (nothing for empty text). An
  // existing file is overwritten through a new file renamed over it, so a
  // failed write leaves it whole; a failure is reported with message 1159.
  void GetSaveFile(TTextFilerWindow &Owner, const std::u16string &Text);
  // Connects the editor's block read and block write events to the filer,
  // with Owner as the dialogs' window (it must outlive the connection).
  void SetupEditor(TDizezAdW &Editor, TTextFilerWindow &Owner);
  // Reads a file and inserts its text at the caret as one undoable step.
  void EditReadBlock(TDizezAdW &Editor, TTextFilerWindow &Owner);
  // Writes the visible selection to a file; nothing without one.
  void EditSaveBlock(TDizezAdW &Editor, TTextFilerWindow &Owner);
};

// The process's shared filer, made on first use.
TWMEFiler &GetTextFiler();
