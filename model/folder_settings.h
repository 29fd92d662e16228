#pragma once
// A folder's own settings that fall back on its account's: the sender and
// reply addresses of new messages, the templates, the read-confirmation
// behaviour, the new-mail sound and its time range, and the message-list
// layout (view mode and column records). Templates are kept in three forms
// at once (an ANSI, a marked UTF-8 and a UTF-16 value); view modes come from
// the folder itself, its owner, its account or the configuration store, as
// the folder's columns type says. The fixed column records are read and
// written by config/mlv_column_setup.h.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/mlv_column_setup.h"
#include "foundation/date_time.h"
#include "model/account_settings.h"
#include "model/folder.h"

class TUser;
class TViewMode;

namespace fldv {
constexpr std::int32_t ConfirmAction = 204;
constexpr std::int32_t ConfirmAsk = 205;
constexpr std::int32_t ConfirmPersonal = 206;
constexpr std::int32_t DefaultViewXLT = 208;
constexpr std::int32_t FromAddr = 214;
constexpr std::int32_t FromName = 215;
constexpr std::int32_t InSound = 218;
constexpr std::int32_t PlaySound = 227;
constexpr std::int32_t ReplyAddr = 228;
constexpr std::int32_t ReplyName = 229;
constexpr std::int32_t SoundTime = 233;
constexpr std::int32_t UsePrnCtl = 237;
constexpr std::int32_t ColumnsRecV = 264;
constexpr std::int32_t ColumnsRecDef = 265;
constexpr std::int32_t ColumnsRecM = 266;
constexpr std::int32_t ViewModeID = 268;
constexpr std::int32_t QReplyTemplateW = 380;
// A template's ANSI, marked UTF-8 and UTF-16 values.
constexpr std::int32_t ConfirmTemplate[3] = {207, 320, 375};
constexpr std::int32_t FwdTemplate[3] = {216, 321, 376};
constexpr std::int32_t ReplyTemplate[3] = {230, 322, 377};
constexpr std::int32_t SaveTemplate[3] = {231, 323, 378};
constexpr std::int32_t NewTemplate[3] = {234, 324, 379};
}  // namespace fldv

// Templates: the folder's own text (UTF-16, else the marked or the ANSI form).
std::u16string ReadTemplateTriple(TDataContainer &DC, const std::int32_t (&Ids)[3]);
void WriteTemplateTriple(TDataContainer &DC, const std::int32_t (&Ids)[3], const std::u16string &V);
std::u16string TemplateW(TMailFolder *F);
void SetTemplateW(TMailFolder *F, const std::u16string &V);
std::u16string ReplyTemplateW(TMailFolder *F);
void SetReplyTemplateW(TMailFolder *F, const std::u16string &V);
std::u16string FwdTemplateW(TMailFolder *F);
void SetFwdTemplateW(TMailFolder *F, const std::u16string &V);
// The folder's text with ConfirmPersonal, else the account's; storing the
// account's own text stores nothing.
std::u16string ConfirmTemplateW(TMailFolder *F);
void SetConfirmTemplateW(TMailFolder *F, const std::u16string &V);
std::u16string SaveTemplateW(TMailFolder *F);
void SetSaveTemplateW(TMailFolder *F, const std::u16string &V);
std::u16string QReplyTemplateW(TMailFolder *F);
void SetQReplyTemplateW(TMailFolder *F, const std::u16string &V);
// The folder's text, else the account's.
std::u16string GetNewTemplateW(TMailFolder *F);
std::u16string GetFwdTemplateW(TMailFolder *F);
std::u16string GetConfirmTemplateW(TMailFolder *F);

// Read confirmations: the folder's own with ConfirmPersonal (or without an account), else the account's.
TRCRAction GetRCRAction(TMailFolder *F);
bool GetRCRAsk(TMailFolder *F);

// The From and Reply-To lines of new messages of the folder.
void GetMessageAddrsW(TMailFolder *F, std::u16string &From, std::u16string &Reply);
// The addresses the folder forces on replies and new messages; empty unless it sets them.
void GetForceAddrs(TMailFolder *F, std::u16string &From, std::u16string &Reply);

// The new-mail sound's time range: SH * 1000000 + SM * 10000 + EH * 100 + EM.
std::int32_t PackTimeInterval(const TTimeInterval &T);
TTimeInterval UnpackTimeInterval(std::int32_t V);
TTimeInterval SoundTime(TMailFolder *F);
void SetSoundTime(TMailFolder *F, const TTimeInterval &T);
// Plays the folder's new-mail sound (mode in value 227: 0 the account's, at
// most once per delivery through SkipUserSound; 1 the folder's own; bit 2
// the folder's own time range). Never waits for the sound.
void PlayFolderSoundEx(TMailFolder *F, bool &SkipUserSound);

// Seams of the sound: the player (started without waiting) and the local
// time of day in minutes. Tests replace them.
struct TFolderSoundHooks {
  std::function<void(const std::u16string &File)> PlaySoundFile;
  std::function<int()> LocalMinuteOfDay;
};
TFolderSoundHooks &FolderSoundHooks();

// ---- Character table

// The name of the folder's default character table for viewing (value 208)
// and its index in the character-set tables.
std::string DefaultViewXLT(TMailFolder *F);
void SetDefaultViewXLT(TMailFolder *F, const std::string &V);
std::uint32_t DefaultCharsetIdx(TMailFolder *F);

// ---- Print settings

// The viewer's print settings: values 701 to 727 of a container. The viewer
// fills in how they are read from a settings file (LoadFromIniFile).
class TMsgPrintControl : public TDataContainer {
public:
  static constexpr std::int32_t kFirst = 701, kLast = 727;
  const char *ClassName() const override { return "TMsgPrintControl"; }
  // Takes the print values of Src (a print control or a folder).
  void AssignPrintValues(TDataContainer &Src);
  bool LoadFromIniFile(const std::u16string &FileName);
};
// How the viewer reads print settings from a file; the default reads nothing.
std::function<bool(TMsgPrintControl &, const std::u16string &FileName)> &PrintControlLoader();
// How the viewer writes them to a file (the backup writes the global ones
// before it stores the file); empty until the viewer fills it.
std::function<void(TMsgPrintControl &, const std::u16string &FileName)> &PrintControlSaver();
// The global print settings, made on first use and read from "PRINT" with
// the settings-file extension in the working directory.
TMsgPrintControl &GlobalPrintControl();
// Drops the global print settings (shutdown, tests).
void FreeGlobalPrintControl();
// The folder's own print settings with UsePrnCtl, else the global ones.
TMsgPrintControl &PrintControl(TMailFolder *F);
void SetPrintControl(TMailFolder *F, TMsgPrintControl &V);
bool UsePrnCtl(TMailFolder *F);
// A change frees the folder's cached own print settings.
void SetUsePrnCtl(TMailFolder *F, bool V);
// Before the folder is stored: its own print settings into its values 701-727.
void StorePrintControlValues(TMailFolder *F);

// ---- View modes and column records

// The account's view modes and column records (config/mlv_column_setup.h
// holds the records themselves); the neutral defaults know no layout.
struct TMLVRecServices {
  // The account's view mode of a tag (0 message list, 1 virtual list), and its column record.
  std::function<TViewMode *(TUser &, int Tag)> AccountViewMode = [](TUser &, int) -> TViewMode * { return nullptr; };
  // Tag 2: the account's default layout.
  std::function<bool(TUser &, int Tag, std::uint8_t *Full)> AccountColumnsRec =
      [](TUser &, int, std::uint8_t *) { return false; };
  std::function<void(TUser &, int Tag, TViewMode &V)> SetAccountViewMode = [](TUser &, int, TViewMode &) {};
  std::function<void(TUser &, int Tag, const std::uint8_t *Full)> SetAccountColumnsRec =
      [](TUser &, int, const std::uint8_t *) {};
};
TMLVRecServices &MLVRecServices();

TFolderColumnsType ColumnsType(TMailFolder *F);
void SetColumnsType(TMailFolder *F, TFolderColumnsType V);
std::u16string ViewModeID(TMailFolder *F);
// Also resolves the named view mode in the configuration store.
void SetViewModeID(TMailFolder *F, const std::u16string &V);
// The view mode of a list (0 message list, 1 virtual list), nullptr when the folder has none.
TViewMode *GetFolderViewMode(TMailFolder *F, int Tag);
inline TViewMode *MViewMode(TMailFolder *F) { return GetFolderViewMode(F, 0); }
inline TViewMode *VViewMode(TMailFolder *F) { return GetFolderViewMode(F, 1); }
// Writes V's settings where the columns type says (own values, the owner,
// the account, the named view mode of the configuration store).
void SetFolderViewMode(TMailFolder *F, int Tag, TViewMode &V);
inline void SetMViewMode(TMailFolder *F, TViewMode &V) { SetFolderViewMode(F, 0, V); }
inline void SetVViewMode(TMailFolder *F, TViewMode &V) { SetFolderViewMode(F, 1, V); }
// The column records of the virtual list, the default layout and the message list, by the columns type.
void GetVColumnsRec(TMailFolder *F, std::uint8_t *Out);
void GetDefColumnsRec(TMailFolder *F, std::uint8_t *Out);
void SetVColumnsRec(TMailFolder *F, const std::uint8_t *Rec);
void SetDefColumnsRec(TMailFolder *F, const std::uint8_t *Rec);
void SetMColumnsRec(TMailFolder *F, const std::uint8_t *Rec);
// Hands the folder's layout to Obj (a folder or an account), or to every item of List.
void DistributeColumns(TMailFolder *F, TObject *Obj);
void DistributeColumns(TMailFolder *F, const std::vector<TObject *> &List);
// With a view mode: columns type 4 naming it; without: the folder's own settings.
void UseViewMode(TMailFolder *F, TViewMode *VM);
// Folders of the subtree that name VM fall back on their own settings.
void ViewModeDeleted(TMailFolder *F, TViewMode *VM);
// Reads column record R (264, 265, 266) with the older short form as a
// fallback and the defaults for anything else; always 902 bytes.
void ReadColumnsRec(TMailFolder *F, std::int32_t R, std::uint8_t *Out);
// Stores the record and its short form.
void WriteColumnsRec(TMailFolder *F, std::int32_t R, const std::uint8_t *Rec);
