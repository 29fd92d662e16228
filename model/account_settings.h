/*
 * Builds typed accessors for account values from one macro list and adds hand-written ones where a
 * value needs a default, negation, scrambling, parsing or conversion. Calls go from an accessor,
 * directly or through a private helper, to the container, so several views over one container see
 * the same values. Reading is not always free of writes: converting credentials, IMAP names stored
 * as wide strings and the connect mode may store a new form. ApplyOldOptionFlags must run before
 * the first ImapConnectMode call, because the derived mode is kept and later switches are then
 * ignored.
 */
#pragma once
// Account settings: the named values of an account's container. Each setting
// lives under a fixed identifier that is part of the stored value file, so
// the identifiers below never change. TAccountSettings is a thin view over
// the account's container with one getter and one setter per setting; the
// getters of a few settings convert older stored forms (plain credentials,
// 8-bit template copies, UTF-16 IMAP names) as they read them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ansi_strings.h"
#include "foundation/data_container.h"
#include "model/model_services.h"
#include "msgformat/header_encoding.h"

// The enumerators' numbers go into the container as they are, so new ones belong at the end;
// inserting one would change the meaning of values already stored.
enum TUserQuotationType : int { uqtNone, uqtInitials, uqtFirstName, uqtLastName, uqtFirstInitial, uqtName };
// The older option bits give u8eNone for bit 5, u8eQP for bit 6 and u8eBase64 when neither is set,
// bit 5 being tested first.
enum TUser8bitEncode : int { u8eNone, u8eQP, u8eBase64 };
// An unset value reads as 0, which is rcraPut, whereas the older bit set with none of its three
// bits on is turned into rcraIgnore.
enum TRCRAction : int { rcraPut, rcraSend, rcraEdit, rcraIgnore };
// The older bit set can yield just the first two; uaeYEnc and uaeBinHex come from direct setting.
enum TUserAttachmentEncode : int { uaeBase64, uaeUUE, uaeYEnc, uaeBinHex };
// New accounts start with ucaFlash for known and unknown partners alike, not with the zero value.
enum TUserChatAggressive : int { ucaNone, ucaFlash, ucaAggressive };
enum TUserChatMode : int { ucmNone, ucmKnown, ucmAll };

// A time range of the day in minutes from midnight (0..1440).
struct TTimeRange {
  // Nothing demands that the start comes before the end: "22:00-6:00" parses to 1320 and 360, and
  // whoever uses the range has to deal with the wrap past midnight.
  std::int32_t StartMin = 0;
  // 1440 rather than 0, so that a default range covers the whole day and is written as
  // "00:00-24:00".
  std::int32_t EndMin = 24 * 60;
};
// "hh:mm-hh:mm" with two-digit hours and minutes.
std::u16string TimeRangeToStr(const TTimeRange &R);
// Parses "h:mm-h:mm"; a text without "-" ends at 24:00; unreadable parts give 00:00.
TTimeRange ParseTimeRange(const std::u16string &S);

// Settings read and written as they stand: (kind, name, identifier).
#define PELLAM_ACCOUNT_SETTINGS(X) \
  X(BOOL, _AddFolders, 33003) \
  X(BOOL, _AllowAttach, 33004) \
  X(BOOL, _AltDelPurge, 33006) \
  X(BOOL, _AskReceivePassword, 33008) \
  X(BOOL, _AutoCheck, 33010) \
  X(BOOL, _AutoDispatch, 33011) \
  X(BOOL, _AutoHangup, 33012) \
  X(BOOL, _CachePassword, 33013) \
  X(BOOL, _CanEditEditor, 33014) \
  X(BOOL, _CanEditHotKeys, 33015) \
  X(BOOL, _CanEditMsgList, 33016) \
  X(BOOL, _CanEditShortcuts, 33017) \
  X(BOOL, _CanEditXLAT, 33018) \
  X(BOOL, _ChangeSorting, 33019) \
  X(BOOL, _ChangeTransport, 33020) \
  X(BOOL, _CheckLocked, 33021) \
  X(BOOL, _CheckOnActivate, 33022) \
  X(BOOL, _CompressEmpty, 33023) \
  X(BOOL, _CompressFoldersOnExit, 33024) \
  X(BOOL, _ConfirmSendEditor, 33025) \
  X(BOOL, _DeferredSend, 33026) \
  X(BOOL, _DefMailTo, 33027) \
  X(BOOL, _DefRCR, 33028) \
  X(BOOL, _DefRRQ, 33029) \
  X(BOOL, _DelAttach, 33030) \
  X(BOOL, _DelLargeMsgs, 33032) \
  X(BOOL, _DelMessages, 33034) \
  X(BOOL, _DelOldMsgs, 33035) \
  X(BOOL, _DelTrashMsgs, 33036) \
  X(BOOL, _Dialup, 33037) \
  X(BOOL, _DontUsePGP, 33038) \
  X(BOOL, _DontUseSMIME, 33039) \
  X(BOOL, _DUNUseExisting, 33040) \
  X(BOOL, _EarlyBind, 33041) \
  X(BOOL, _EmptyTrash, 33042) \
  X(BOOL, _EncryptCompleted, 33043) \
  X(BOOL, _IgnoreAllCheck, 33044) \
  X(BOOL, _iKeySMTP, 33045) \
  X(BOOL, _ImapAutodisconnect, 33046) \
  X(BOOL, _ImapAutoRefresh, 33047) \
  X(BOOL, _ImapCompressClose, 33048) \
  X(BOOL, _ImapGetStruct, 33054) \
  X(BOOL, _ImapGetTextOnly, 33055) \
  X(BOOL, _ImapMultiPort, 33056) \
  X(BOOL, _ImapOutbox, 33057) \
  X(BOOL, _ImapSent, 33058) \
  X(BOOL, _ImapSyncDisconnect, 33059) \
  X(BOOL, _ImapTrash, 33060) \
  X(BOOL, _ImapUseGetTextLimit, 33061) \
  X(BOOL, _LimitSize, 33062) \
  X(BOOL, _MarkReadOpen, 33063) \
  X(BOOL, _MarkReadTime, 33064) \
  X(BOOL, _NoAutoDial, 33065) \
  X(BOOL, _NoDelMarkread, 33066) \
  X(BOOL, _NoFromInReply, 33067) \
  X(BOOL, _OldAPOP, 33068) \
  X(BOOL, _OptionsMenu, 33069) \
  X(BOOL, _OwnConnection, 33070) \
  X(BOOL, _AuthPopBeforeSMTP, 33071) \
  X(BOOL, _PromptOnSplit, 33072) \
  X(BOOL, _PurgeUnread, 33074) \
  X(BOOL, _RasLoginOverride, 33076) \
  X(BOOL, _RCRAsk, 33078) \
  X(BOOL, _ReenterAuth, 33079) \
  X(BOOL, _SA_cbSpecMD5, 33080) \
  X(BOOL, _SA_MailRetrMD5, 33081) \
  X(BOOL, _SendOnFetch, 33082) \
  X(BOOL, _ShowDspAll, 33083) \
  X(BOOL, _SignCompleted, 33084) \
  X(BOOL, _Slave, 33086) \
  X(BOOL, _SMTPAuth, 33087) \
  X(BOOL, _SpecSMTP, 33088) \
  X(BOOL, _SplitLimitSize, 33089) \
  X(BOOL, _StoreFiles, 33090) \
  X(BOOL, _UseMimeForward, 33091) \
  X(BOOL, DCExpandAll, 33104) \
  X(BOOL, LogHighlight, 33134) \
  X(BOOL, MCExpandAll, 33138) \
  X(BOOL, PlaySound, 33144) \
  X(BOOL, ReceCacheBIOEnabled, 33162) \
  X(BOOL, ReceEnableBIO, 33164) \
  X(BOOL, SCEmailsCrAPIReadFailed, 33175) \
  X(BOOL, SendCacheBIOEnabled, 33177) \
  X(BOOL, SendEnableBIO, 33179) \
  X(BOOL, TCExpandAll, 33184) \
  X(BOOL, VCExpandAll, 33188) \
  X(BOOL, ImapFixCourier, 33193) \
  X(BOOL, VerboseLog, 33200) \
  X(BOOL, ImapUseServerLock, 33203) \
  X(BOOL, ExchangeLog, 33207) \
  X(BOOL, NewPassword, 33217) \
  X(BOOL, _ConfirmUnencryptedSend, 33226) \
  X(BOOL, _ImapIgnoreFilters, 33230) \
  X(BOOL, _ImapDontUseIdleCmd, 33231) \
  X(BOOL, _ImapResetIdleCmd, 33237) \
  X(BOOL, _MarkRepliedRead, 33241) \
  X(INT, _AltDelMode, 33005) \
  X(INT, _DelMode, 33033) \
  X(INT, AuthMethod, 33096) \
  X(INT, AutoCheck, 33097) \
  X(INT, CachePwdMinutes, 33098) \
  X(INT, ConnRece, 33100) \
  X(INT, ConnSend, 33101) \
  X(INT, HistoryMax, 33116) \
  X(INT, ImapDCTime, 33120) \
  X(INT, ImapDCTimeType, 33121) \
  X(INT, ImapFolderRefresh, 33122) \
  X(INT, ImapFolderRefreshType, 33123) \
  X(INT, ImapFullTextLimit, 33124) \
  X(INT, ImapMaxMultiPort, 33125) \
  X(INT, Lastread, 33133) \
  X(INT, MaxDays, 33135) \
  X(INT, MaxLog, 33136) \
  X(INT, MaxMsgSize, 33137) \
  X(INT, RASRedialDelay, 33158) \
  X(INT, RASRedialTries, 33159) \
  X(INT, ReadTime, 33160) \
  X(INT, ReceCacheBIOTime, 33163) \
  X(INT, SendCacheBIOTime, 33178) \
  X(INT, SizeLimit, 33181) \
  X(INT, Timeout, 33185) \
  X(INT, TopLines, 33186) \
  X(INT, _DispatchLocked, 33202) \
  X(INT, TlsMinimumVersion, 33251) \
  X(BOOL, _AllowCleartextLogon, 34600) \
  X(BOOL, _ReceiveStartTlsRequired, 34601) \
  X(BOOL, _SendStartTlsRequired, 34602) \
  X(BOOL, _ClearTextNoticeShown, 34603) \
  X(WSTR, ABFile, 33092) \
  X(WSTR, ABName, 33093) \
  X(WSTR, AltDelFolderName, 33094) \
  X(WSTR, AttDir, 33095) \
  X(WSTR, Cookies, 33102) \
  X(WSTR, DefBookUID, 33105) \
  X(WSTR, DelFolderName, 33107) \
  X(WSTR, FromAddr, 33113) \
  X(WSTR, FromName, 33114) \
  X(WSTR, InSound, 33130) \
  X(WSTR, LastABSel, 33132) \
  X(WSTR, Memo, 33139) \
  X(WSTR, Name, 33140) \
  X(WSTR, Org, 33142) \
  X(WSTR, ReceiveHost, 33145) \
  X(WSTR, RAS_Entry, 33154) \
  X(WSTR, RASLoginDomain, 33155) \
  X(WSTR, RASLoginName, 33156) \
  X(WSTR, ReplyAddr, 33166) \
  X(WSTR, ReplyName, 33167) \
  X(WSTR, SA_POP, 33168) \
  X(WSTR, SA_POP_User, 33170) \
  X(WSTR, SA_SMTP_IKEYUser, 33171) \
  X(WSTR, SA_SMTP_User, 33173) \
  X(WSTR, Smtp, 33182) \
  X(WSTR, VFolderTemplate, 33189) \
  X(WSTR, ExchangeProfile, 33204) \
  X(ASTR, DefCharset, 33106) \
  X(ASTR, ReceBioReader, 33161) \
  X(ASTR, ReceTokenSN, 33165) \
  X(ASTR, SendBioReader, 33176) \
  X(ASTR, SendTokenSN, 33180) \
  X(ENUM_TUser8bitEncode, _8BitEncode, 33001) \
  X(ENUM_TUserAttachmentEncode, _AttachmentEncode, 33009) \
  X(ENUM_TUserProtocolType, _ProtocolType, 33073) \
  X(ENUM_TUserQuotationType, _QuoteType, 33075) \
  X(ENUM_TRCRAction, _RCRAction, 33077) \
  X(ENUM_TUserChatMode, ChatMode, 33099) \
  X(INT64, iKeySASerNum, 33118) \
  X(INT64, iKeySerNum, 33119) \
  X(ENUM_TUserChatAggressive, KnownChatAggressive, 33131) \
  X(ENUM_TUserChatAggressive, UnknownChatAggressive, 33187) \
  X(ENUM_THeaderEncodingMode, _HeaderEncoding, 33205) \
  X(DWORD, ColorGroup, 33250)

// Identifiers of settings with a conversion, and of values without a property.
namespace accs {
// Left out of the list above because its accessors negate the value. An entry that was never set
// reads as false here and so as true through Get_SingleRe.
constexpr std::int32_t SingleRe = 33216;
// Plain and TLS ports have identifiers of their own, so switching the connection type does not
// lose the port set for the other one.
constexpr std::int32_t Port_Imap = 33148, Port_Imap_TLS = 33149, Port_Pop = 33150, Port_Pop_TLS = 33151,
                       Port_Smtp = 33152, Port_Smtp_TLS = 33153;
// In each of these pairs the first identifier holds the scrambled narrow string and the Old one a
// plain wide string. They are not interchangeable, as the two are read with different container
// calls.
constexpr std::int32_t ReceiveUser = 33191, ReceiveUserOld = 33147;
constexpr std::int32_t ReceivePassword = 33190, ReceivePasswordOld = 33146;
constexpr std::int32_t GuiPassword = 33192, GuiPasswordOld = 33143;
constexpr std::int32_t RASLoginPassword = 33214, RASLoginPasswordOld = 33157;
constexpr std::int32_t SA_POP_Pwd = 33212, SA_POP_PwdOld = 33169;
constexpr std::int32_t SA_SMTP_Pwd = 33213, SA_SMTP_PwdOld = 33172;
// Templates: ANSI copy, marked UTF-8 copy, Unicode text.
constexpr std::int32_t TemplateW[3] = {33115, 33223, 33245};
// The helpers pick the copies by position: RawTemplate tries index 2, then 1, then 0, and
// SetTemplate writes each in its own encoding. Reordering an array would put text under an
// identifier meant for another encoding.
constexpr std::int32_t ConfirmTemplateW[3] = {33110, 33220, 33242};
constexpr std::int32_t ReplyTemplateW[3] = {33112, 33222, 33244};
constexpr std::int32_t FwdTemplateW[3] = {33111, 33221, 33243};
constexpr std::int32_t SaveTemplateW[3] = {33174, 33224, 33246};
// These have no second identifier for the older form. The type stored with the value tells a wide
// name from an encoded one, and GetImapName replaces the type when it converts.
constexpr std::int32_t ImapRootUtf7Encoded = 33127, ImapOutboxUtf7Encoded = 33126, ImapSentUtf7Encoded = 33128,
                       ImapTrashUtf7Encoded = 33129;
constexpr std::int32_t SoundTime = 33183;
constexpr std::int32_t UID = 33199;
constexpr std::int32_t PostponedSendings = 33225;
constexpr std::int32_t QReplyTemplateW = 33239;
constexpr std::int32_t SharedFilterIds = 33194;
constexpr std::int32_t LastFocusedFilter = 33195;
// 0 means that no mode has been derived yet, so it can't be used as a mode of its own.
constexpr std::int32_t ImapConnectMode = 33227;
constexpr std::int32_t ExtraSmtpCount = 33232;
constexpr std::int32_t ExtraSmtpIndex = 33233;
constexpr std::int32_t ExtraSmtpInUse = 33234;
constexpr std::int32_t DebugNewFilters = 50000;
}  // namespace accs

// Holds nothing but a reference, so it is cheap enough to make as a temporary for a single call,
// but the container must outlive it.
class TAccountSettings {
public:
  explicit TAccountSettings(TDataContainer &DC) : fDC(DC) {}
  TDataContainer &Container() { return fDC; }

// For the entry (BOOL, _DelMessages, 33034) the pasting yields Get_DelMessages and
// Set_DelMessages, both working on ID__DelMessages. The underscore is part of the listed name.
#define PELLAM_ACC_DECL_BOOL(N) bool Get##N() { return fDC.GetBool(ID_##N); } void Set##N(bool V) { fDC.SetBool(ID_##N, V); }
// Pastes KIND onto its own name to find the macro that writes the accessor pair, so a new kind in
// the list needs a PELLAM_ACC_DECL_ macro of the same name or the expansion fails to compile.
#define PELLAM_ACC_DECL(KIND, N, ID) static constexpr std::int32_t ID_##N = ID; PELLAM_ACC_DECL_##KIND(N)
#define PELLAM_ACC_DECL_INT(N) std::int32_t Get##N() { return fDC.GetInt(ID_##N); } void Set##N(std::int32_t V) { fDC.SetInt(ID_##N, V); }
#define PELLAM_ACC_DECL_INT64(N) std::int64_t Get##N() { return fDC.GetInt64(ID_##N); } void Set##N(std::int64_t V) { fDC.SetInt64(ID_##N, V); }
#define PELLAM_ACC_DECL_DWORD(N) std::uint32_t Get##N() { return fDC.GetDword(ID_##N); } void Set##N(std::uint32_t V) { fDC.SetDword(ID_##N, V); }
#define PELLAM_ACC_DECL_WSTR(N) std::u16string Get##N() { return fDC.GetWStr(ID_##N); } void Set##N(const std::u16string &V) { fDC.SetWStr(ID_##N, V); }
#define PELLAM_ACC_DECL_ASTR(N) std::string Get##N() { return fDC.GetAStr(ID_##N); } void Set##N(const std::string &V) { fDC.SetAStr(ID_##N, V); }
// Stores the enumeration as a 32-bit integer and casts it back unchecked, so a getter returns
// whatever number the container holds, with or without an enumerator for it.
#define PELLAM_ACC_DECL_ENUM(T, N) T Get##N() { return static_cast<T>(fDC.GetInt(ID_##N)); } void Set##N(T V) { fDC.SetInt(ID_##N, static_cast<std::int32_t>(V)); }
// The list has room for a single kind token, so the type's name is made part of the kind and a
// small wrapper like this one hands it on as T.
#define PELLAM_ACC_DECL_ENUM_TUser8bitEncode(N) PELLAM_ACC_DECL_ENUM(TUser8bitEncode, N)
#define PELLAM_ACC_DECL_ENUM_TUserAttachmentEncode(N) PELLAM_ACC_DECL_ENUM(TUserAttachmentEncode, N)
#define PELLAM_ACC_DECL_ENUM_TUserProtocolType(N) PELLAM_ACC_DECL_ENUM(TUserProtocolType, N)
#define PELLAM_ACC_DECL_ENUM_TUserQuotationType(N) PELLAM_ACC_DECL_ENUM(TUserQuotationType, N)
#define PELLAM_ACC_DECL_ENUM_TRCRAction(N) PELLAM_ACC_DECL_ENUM(TRCRAction, N)
#define PELLAM_ACC_DECL_ENUM_TUserChatMode(N) PELLAM_ACC_DECL_ENUM(TUserChatMode, N)
#define PELLAM_ACC_DECL_ENUM_TUserChatAggressive(N) PELLAM_ACC_DECL_ENUM(TUserChatAggressive, N)
#define PELLAM_ACC_DECL_ENUM_THeaderEncodingMode(N) PELLAM_ACC_DECL_ENUM(THeaderEncodingMode, N)
  // The listed accessors come into being here and can't be found by searching for their full
  // names; look for the part after Get or Set in the list. Two entries with the same name would
  // clash as duplicate members.
  PELLAM_ACCOUNT_SETTINGS(PELLAM_ACC_DECL)

  // Stored inverted: the value under 33216 is the negation.
  bool Get_SingleRe() { return !fDC.GetBool(accs::SingleRe); }
  // Negates on the way in to match the getter, so setting true stores false under 33216.
  void Set_SingleRe(bool V) { fDC.SetBool(accs::SingleRe, !V); }

  // Ports: an unset or zero port reads as the protocol's standard port.
  std::int32_t GetPort_Imap() { return PortOr(accs::Port_Imap, 143); }
  std::int32_t GetPort_Imap_TLS() { return PortOr(accs::Port_Imap_TLS, 993); }
  std::int32_t GetPort_Pop() { return PortOr(accs::Port_Pop, 110); }
  std::int32_t GetPort_Pop_TLS() { return PortOr(accs::Port_Pop_TLS, 995); }
  std::int32_t GetPort_Smtp() { return PortOr(accs::Port_Smtp, 25); }
  std::int32_t GetPort_Smtp_TLS() { return PortOr(accs::Port_Smtp_TLS, 465); }
  // The port is stored as given. Storing 0 goes back to the standard one: after SetPort_Imap(0),
  // GetPort_Imap answers 143.
  void SetPort_Imap(std::int32_t V) { fDC.SetInt(accs::Port_Imap, V); }
  void SetPort_Imap_TLS(std::int32_t V) { fDC.SetInt(accs::Port_Imap_TLS, V); }
  void SetPort_Pop(std::int32_t V) { fDC.SetInt(accs::Port_Pop, V); }
  void SetPort_Pop_TLS(std::int32_t V) { fDC.SetInt(accs::Port_Pop_TLS, V); }
  void SetPort_Smtp(std::int32_t V) { fDC.SetInt(accs::Port_Smtp, V); }
  void SetPort_Smtp_TLS(std::int32_t V) { fDC.SetInt(accs::Port_Smtp_TLS, V); }

  // Credentials, kept in the scrambled stored-password form.
  std::u16string GetReceiveUser() { return ConvertingCredential(accs::ReceiveUser, accs::ReceiveUserOld, false); }
  void SetReceiveUser(const std::u16string &V) { StoreCredential(accs::ReceiveUser, 0, V); }
  // Passes false, so a plain value found under 33146 is copied in scrambled form to 33190 and
  // otherwise left alone.
  std::u16string GetReceivePassword() {
    return ConvertingCredential(accs::ReceivePassword, accs::ReceivePasswordOld, false);
  }
  void SetReceivePassword(const std::u16string &V) { StoreCredential(accs::ReceivePassword, 0, V); }
  // Unlike the two receive credentials, this one passes true: once the plain value has been
  // converted, the entry under 33143 is emptied.
  std::u16string GetGuiPassword() { return ConvertingCredential(accs::GuiPassword, accs::GuiPasswordOld, true); }
  void SetGuiPassword(const std::u16string &V) { StoreCredential(accs::GuiPassword, accs::GuiPasswordOld, V); }
  // This getter and the two SA_ ones below fall back to the plain value without storing anything;
  // it moves to the new identifier when the setter is next called.
  std::u16string GetRASLoginPassword() { return PlainFallbackCredential(accs::RASLoginPassword, accs::RASLoginPasswordOld); }
  void SetRASLoginPassword(const std::u16string &V) {
    StoreCredential(accs::RASLoginPassword, accs::RASLoginPasswordOld, V);
  }
  std::u16string GetSA_POP_Pwd() { return PlainFallbackCredential(accs::SA_POP_Pwd, accs::SA_POP_PwdOld); }
  void SetSA_POP_Pwd(const std::u16string &V) { StoreCredential(accs::SA_POP_Pwd, accs::SA_POP_PwdOld, V); }
  std::u16string GetSA_SMTP_Pwd() { return PlainFallbackCredential(accs::SA_SMTP_Pwd, accs::SA_SMTP_PwdOld); }
  void SetSA_SMTP_Pwd(const std::u16string &V) { StoreCredential(accs::SA_SMTP_Pwd, accs::SA_SMTP_PwdOld, V); }

  // Templates: an empty one of the first four reads as "%BLANK".
  std::u16string GetTemplateW() { return GetTemplate(accs::TemplateW, true); }
  // "%BLANK" is stored like any other text, so writing back what GetTemplateW returned for an
  // unset template makes it a set one. RawTemplate tells the two apart.
  void SetTemplateW(const std::u16string &V) { SetTemplate(accs::TemplateW, V); }
  std::u16string GetConfirmTemplateW() { return GetTemplate(accs::ConfirmTemplateW, true); }
  void SetConfirmTemplateW(const std::u16string &V) { SetTemplate(accs::ConfirmTemplateW, V); }
  std::u16string GetReplyTemplateW() { return GetTemplate(accs::ReplyTemplateW, true); }
  void SetReplyTemplateW(const std::u16string &V) { SetTemplate(accs::ReplyTemplateW, V); }
  std::u16string GetFwdTemplateW() { return GetTemplate(accs::FwdTemplateW, true); }
  void SetFwdTemplateW(const std::u16string &V) { SetTemplate(accs::FwdTemplateW, V); }
  // Passes false, so an unset save template reads as empty text rather than "%BLANK".
  std::u16string GetSaveTemplateW() { return GetTemplate(accs::SaveTemplateW, false); }
  void SetSaveTemplateW(const std::u16string &V) { SetTemplate(accs::SaveTemplateW, V); }
  // The stored text of a template without the "%BLANK" stand-in (empty when unset).
  std::u16string RawTemplate(const std::int32_t (&Ids)[3]);

  // IMAP mailbox names in modified UTF-7.
  std::string GetImapRootUtf7Encoded() { return GetImapName(accs::ImapRootUtf7Encoded); }
  // V must already be in modified UTF-7, since the setter stores it without encoding it.
  void SetImapRootUtf7Encoded(const std::string &V) { SetImapName(accs::ImapRootUtf7Encoded, V); }
  std::string GetImapOutboxUtf7Encoded() { return GetImapName(accs::ImapOutboxUtf7Encoded); }
  void SetImapOutboxUtf7Encoded(const std::string &V) { SetImapName(accs::ImapOutboxUtf7Encoded, V); }
  std::string GetImapSentUtf7Encoded() { return GetImapName(accs::ImapSentUtf7Encoded); }
  void SetImapSentUtf7Encoded(const std::string &V) { SetImapName(accs::ImapSentUtf7Encoded, V); }
  std::string GetImapTrashUtf7Encoded() { return GetImapName(accs::ImapTrashUtf7Encoded); }
  void SetImapTrashUtf7Encoded(const std::string &V) { SetImapName(accs::ImapTrashUtf7Encoded, V); }

  // The sound time range; the parsed range is kept in Cache while Cache->Valid.
  struct TSoundTimeCache {
    bool Valid = false;  // the account's uifGotSoundTime
    // Has meaning just while Valid is true. Code that writes value 33183 without passing this
    // cache to SetSoundTime must clear Valid, or GetSoundTime keeps answering the old range.
    TTimeRange Range;
  };
  // Without a cache the stored text is parsed again on each call.
  TTimeRange GetSoundTime(TSoundTimeCache *Cache = nullptr);
  void SetSoundTime(const TTimeRange &R, TSoundTimeCache *Cache = nullptr);

  // The fallback list is returned but not stored, so an account that never set its own choices
  // follows the language table. Storing an empty text returns to that state.
  std::u16string GetPostponedSendings();
  void SetPostponedSendings(const std::u16string &V) { fDC.SetWStr(accs::PostponedSendings, V); }
  // The choices split at U+0001 (a last empty piece is dropped); the caller owns the list.
  std::unique_ptr<TStringList> ListPostponedSendings();
  // An empty stored text reads as the built-in "%QBODY", a blank line and "%QUOTES", so a
  // quick-reply template can't be made empty through the setter.
  std::u16string GetQReplyTemplateW();
  void SetQReplyTemplateW(const std::u16string &V) { fDC.SetWStr(accs::QReplyTemplateW, V); }

  // Returns the stored number as it is, without making one; TUser::UID is the call that creates a
  // missing identifier.
  std::int64_t GetUID() { return fDC.GetInt64(accs::UID); }
  void SetUID(std::int64_t V) { fDC.SetInt64(accs::UID, V); }

  // The IMAP connect mode, derived once from the older switches and stored.
  std::int32_t ImapConnectMode();

  // Sets the Booleans and enumerations from the older 13-byte option bit set.
  void ApplyOldOptionFlags(const std::uint8_t (&Bits)[13]);

private:
  // Treats 0 as not set, which costs nothing because 0 is no usable port. Other values pass
  // through without a range check.
  std::int32_t PortOr(std::int32_t Id, std::int32_t Default) {
    std::int32_t v = fDC.GetInt(Id);
    return v == 0 ? Default : v;
  }
  std::u16string ConvertingCredential(std::int32_t Id, std::int32_t OldId, bool ClearOld);
  std::u16string PlainFallbackCredential(std::int32_t Id, std::int32_t OldId);
  // Stores V scrambled under Id; OldId, when not 0, is cleared.
  void StoreCredential(std::int32_t Id, std::int32_t OldId, const std::u16string &V);
  // BlankWhenEmpty affects the returned text alone; the stored copies stay empty.
  std::u16string GetTemplate(const std::int32_t (&Ids)[3], bool BlankWhenEmpty);
  void SetTemplate(const std::int32_t (&Ids)[3], const std::u16string &V);
  std::string GetImapName(std::int32_t Id);
  // Changes a wide entry's type to the narrow one before storing, so that the next GetImapName
  // returns V as it is instead of converting it.
  void SetImapName(std::int32_t Id, const std::string &V);

  TDataContainer &fDC;
};

// What the settings need of the configuration: the global log highlight option
// (false while no configuration has filled the hook).
struct TAccountSettingsServices {
  // Empty until someone assigns it, so it has to be tested before a call;
  // ApplyAccountInitialValues does so and takes false in that case.
  std::function<bool()> GlobalLogHighlight;
};
TAccountSettingsServices &AccountSettingsServices();

// The values of a new account beyond those the account object sets itself;
// LogHighlight takes the global option's value. The modified flag is kept.
void ApplyAccountInitialValues(TDataContainer &DC);
