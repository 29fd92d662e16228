#pragma once
// The notes pad's storage: the settings file (section "Options" with the main
// pad's encoding and caret and the window options, section "Pads" with the
// further pads' files, encodings and carets and the active tab) and the pad
// files themselves. The notes pad window drives this store; the backup and
// the preferences read the settings through ReadSmartPadConfig.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One pad: its file, the encoding of that file and the remembered caret.
class TPellamPad {
public:
  std::u16string FName;
  int FCodepage = 0;  // 0: none
  struct {
    int X = 0, Y = 0;
  } Pos;
  std::string FCharset;    // "unicode", "unicodeFFFE", "utf-7", "utf-8" or a converter's name
  std::string NewCharset;  // the user's choice, in force from the next load
  std::string OldCharset;  // the charset before that choice, tried when the first decoding fails
  // For an enciphered pad, which only this program writes: the length and
  // CRC-32 of the bytes it last saved ("length:crc") and of those they
  // replaced, so that a read finds a file that is neither. Empty: unknown
  // (settings of older versions, a pad a restore merged into).
  std::string FCheck, FOldCheck;

  // The bytes of Text in the pad's encoding. A text the pad's 8-bit charset
  // cannot hold makes the pad a UTF-16 pad ("unicode") rather than lose characters.
  std::string ConvertTo8Bit(const std::u16string &Text);
};

// Whether a pad file passes through the store cipher: in an encrypted store, an ".EXT" file (any case).
bool IsEncipheredPadFile(const std::u16string &FileName);
// "ext" in an encrypted store, "txt" otherwise.
std::u16string GetPadDefaultExt();

// The settings file and main pad of a mail folder (with its trailing separator).
std::u16string SmartPadSettingsFile(const std::u16string &MailDir);
std::u16string SmartPadMainFile(const std::u16string &MailDir);

// The settings as the backup and the preferences read them: the expanded
// paths of the further pads that have one, the active tab, the two window
// options and the main pad's code page. MailDir empty: the program's mail folder.
struct TSmartPadConfig {
  std::vector<std::u16string> Pads;
  int Active = 0;
  bool TaskBar = false, StayOnTop = false;
  int MainCodepage = 0;
};
bool ReadSmartPadConfig(TSmartPadConfig &Config, const std::u16string &MailDir = u"");
// Writes the two window options into section "Options".
void WriteSmartPadOptions(bool TaskBar, bool StayOnTop, const std::u16string &MailDir = u"");

// The window's pad list: entry 0 the main pad (empty key), each further pad
// under its upper-cased path. Everything runs on the main thread.
class TNotesPadStore {
public:
  explicit TNotesPadStore(std::u16string MailDir);

  std::vector<std::pair<std::u16string, std::unique_ptr<TPellamPad>>> Pads;
  int Active = 0;
  bool TaskBar = false, StayOnTop = false;
  // The folder of the settings file and the main pad (with its trailing separator).
  const std::u16string &MailDir() const { return fMailDir; }
  // Where read and write errors are shown (unset: the program's error box).
  std::function<void(const std::u16string &)> ShowError;

  // Appends the further pads of the settings file and sets pad 0's encoding,
  // the options and the active tab (0 when out of range).
  void LoadCfg();
  void SaveCfg();
  // Adds a further pad, or gives the index of the pad that already has this file.
  int AddPad(const std::u16string &FileName);
  void ClosePad(int Index);
  // The pad's text, decoded as its charset says; its encoding is updated. A
  // read error is shown and gives an empty text. An enciphered pad whose bytes
  // are not those the program saved (cut short, written over, not enciphered)
  // is reported as damaged: a line in the exception log and one message, and
  // its text is shown as it reads; the next save keeps it aside first.
  std::u16string ReadPad(int Index);
  // Saves the active pad when Modified: the bytes go to a new file beside it
  // that is flushed and renamed over it, so the old text stays until the new
  // one is whole. A pad found damaged is first moved aside ("<file>.damaged").
  // False (error shown, Modified kept) when it cannot be saved.
  bool CheckModify(const std::u16string &Text, bool &Modified);

private:
  void Error(const std::u16string &Text);
  std::u16string fMailDir;
};
