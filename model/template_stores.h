#pragma once
// The quick-template store of an account and its items. A quick template is a
// text the editor inserts when its handle is typed or its hot key pressed. The
// account lists its templates by handle (a sorted, case-insensitive list of
// handle -> TQTemplate whose objects belong to the store); the store keeps
// that list in step with the file as items are read, changed or deleted.

#include <cstdint>
#include <memory>
#include <string>

#include "config/data_store.h"
#include "foundation/ansi_strings.h"

class TUser;

class TQTemplate : public TStoredDC {
public:
  static constexpr std::uint32_t kStorageFlags = 16;
  const char *ClassName() const override { return "TQTemplate"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TQTemplate>(); }
  void Assign(const TObject *O) override;
  std::uint32_t GetStorageFlags() override { return kStorageFlags; }

  std::int32_t NewMsgHotkey() { return GetInt(301); }
  void SetNewMsgHotkey(std::int32_t V) { SetInt(301, V); }
  std::int32_t ReplyHotkey() { return GetInt(302); }
  void SetReplyHotkey(std::int32_t V) { SetInt(302, V); }
  std::int32_t EditorHotkey() { return GetInt(303); }
  void SetEditorHotkey(std::int32_t V) { SetInt(303, V); }
  std::u16string Name() { return GetWStr(304); }
  void SetName(const std::u16string &V) { SetWStr(304, V); }
  std::u16string Handle() { return GetWStr(305); }
  // Stores the handle; a template listed in its account's list moves to the
  // sorted place of the new handle there.
  void SetHandle(const std::u16string &V);
  std::u16string Template() { return GetWStr(306); }
  void SetTemplate(const std::u16string &V) { SetWStr(306, V); }
  bool Common() { return GetBool(307); }
  void SetCommon(bool V) { SetBool(307, V); }
  bool ForNew() { return GetBool(308); }
  void SetForNew(bool V) { SetBool(308, V); }
  bool ForReply() { return GetBool(309); }
  void SetForReply(bool V) { SetBool(309, V); }
  bool ForForward() { return GetBool(310); }
  void SetForForward(bool V) { SetBool(310, V); }
  bool ForQReply() { return GetBool(311); }
  void SetForQReply(bool V) { SetBool(311, V); }

  TUser *User = nullptr;              // the owning account, not owned
  TStringList *UserTemplates = nullptr;  // the account's list of templates by handle, not owned
};

// A new sorted, case-insensitive handle list of the kind the account keeps.
std::unique_ptr<TStringList> NewQTemplateList();

// The quick-template store over one account's template file.
class TQTStorage : public TDCStorageExplicitFilename {
public:
  // FileName is the account's home directory followed by the template file name.
  TQTStorage(TUser *AUser, TStringList *ATemplates, std::u16string FileName)
      : TDCStorageExplicitFilename(std::move(FileName)), User(AUser), Templates(ATemplates) {}
  const char *ClassName() const override { return "TQTStorage"; }
  // Templates for storage flags 16 to 31, nothing for any other item.
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;
  void ItemsDeleted(const TDCSItemList &AItems) override;
  void CheckInItems(const TDCSItemList &AItems, bool Added) override;

  TUser *User;
  TStringList *Templates;
};
