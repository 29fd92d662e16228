#pragma once
// Command properties: a typed value with an enabled and a visible state,
// held by a property collection under the name hash of its name. Menus,
// toolbars and shortcut handlers bound to a property are its clients; the
// window owning the command hears through its collection's clients. Setting
// a trigger always notifies, even with an unchanged value: that is how a
// command is fired.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uidef/model/gui_tags.h"

class TProperty;
class TPropertyCollection;
class TPropertyRule;
class TSelectionList;

enum TPropertyType {
  ptUnknown, ptNull, ptBoolean, ptInteger, ptString, ptSelect, ptSelectMultiple, ptTrigger, ptFont, ptColor
};
enum TPropertyChangeMode { pcmNormal, pcmSilent, pcmForceChange, pcmNeverChange };
enum TValueAction { vaIgnore, vaAccept, vaReject };

// Sub-identifiers of font values (name hashes of the field names); 0 is the value itself.
inline constexpr std::uint32_t kSidName = 0x97496C4D, kSidSize = 0x3EAA3621, kSidBold = 0xB91DFF28,
                               kSidItalic = 0x3FBFC369, kSidUnderline = 0x76E3EFF7, kSidStrikeOut = 0x4CBDFFB2;
inline constexpr std::uint32_t kNoColor = 0x1FFFFFFF;

// State-change kinds.
inline constexpr int kStateEnabled = 1, kStateVisible = 2, kStateSelectionList = 3, kStateSelectionRange = 4,
                     kStateVisualParams = 5;

// A client hears of value changes; a client may also implement the two below.
class IPropertyClient {
public:
  virtual ~IPropertyClient() = default;
  virtual void PropertyValueChanged(TProperty &Property, std::uint32_t Sid) = 0;
};
class IPropertyStateClient {
public:
  virtual ~IPropertyStateClient() = default;
  virtual void PropertyStateChanged(TProperty &Property, int Kind) = 0;
};
class IAdvancedPropertyClient {
public:
  virtual ~IAdvancedPropertyClient() = default;
  virtual void AssignTextValue(TProperty &Property, std::uint32_t Sid, std::u16string &Text, TValueAction &Action) = 0;
  virtual void GetTextValue(TProperty &Property, std::uint32_t Sid, std::u16string &Text) = 0;
};
using TPropertyClientRef = std::shared_ptr<IPropertyClient>;

// A font value: each field unset until given; style bytes 0 unset, 1 on, 255 off.
struct TFontPropertyData {
  std::optional<std::string> Name;
  std::optional<int> Size;
  std::uint8_t Bold = 0, Italic = 0, Underline = 0, StrikeOut = 0;
};

struct TPropertyValue {
  TPropertyType Tag = ptNull;  // ptNull: the value is null; integers and triggers are ptInteger
  bool B = false;
  std::intptr_t I = 0;
  std::u16string WS;
  std::vector<std::intptr_t> SL;
  std::unique_ptr<TFontPropertyData> Font;
  std::uint32_t Color = kNoColor;

  TPropertyValue() = default;
  TPropertyValue(const TPropertyValue &O);
  TPropertyValue &operator=(const TPropertyValue &O);
};

struct TSelectionRange {
  int SelStart = 0;
  int SelLength = 0;
};

class TProperty {
public:
  // Made by its collection only: no type, disabled and hidden.
  TProperty(TPropertyCollection *AParent, std::uint32_t AId);
  ~TProperty();
  TProperty(const TProperty &) = delete;
  TProperty &operator=(const TProperty &) = delete;

  std::uint32_t Id() const { return FId; }
  TPropertyType PropertyType() const { return FType; }
  TPropertyCollection *Parent() const { return FParent; }
  TPropertyChangeMode ChangeMode() const { return FChangeMode; }

  void SetType(TPropertyType AType);
  void SetChangeMode(TPropertyChangeMode ChangeMode) { FChangeMode = ChangeMode; }

  void SetAsBoolean(bool B, std::uint32_t Sid = 0);
  void SetAsInteger(std::intptr_t I, std::uint32_t Sid = 0);
  void SetAsDword(std::uint32_t D, std::uint32_t Sid = 0) { SetAsInteger(static_cast<std::intptr_t>(D), Sid); }
  void SetAsString(const std::u16string &WS, std::uint32_t Sid = 0);
  void SetAsColor(std::uint32_t C, std::uint32_t Sid = 0);
  void SetSelection(std::intptr_t Value, bool State);
  void Trigger(std::intptr_t Value);
  void Clear(std::uint32_t Sid = 0);

  bool GetAsBoolean(std::uint32_t Sid = 0) const;
  std::intptr_t GetAsInteger(std::uint32_t Sid = 0) const;
  std::uint32_t GetAsDWORD(std::uint32_t Sid = 0) const { return static_cast<std::uint32_t>(GetAsInteger(Sid)); }
  std::u16string GetAsString(std::uint32_t Sid = 0) const;
  std::uint32_t GetAsColor(std::uint32_t Sid = 0) const;
  bool IsNull(std::uint32_t Sid = 0) const;
  bool GetSelection(std::intptr_t Value) const;
  int GetSelectionCount() const;
  // Raises std::out_of_range outside the selection.
  std::intptr_t GetSelectionValue(int Index) const;
  std::intptr_t GetSelectionLastValue() const { return FLastSelectionValue; }
  std::vector<std::intptr_t> GetSelectionValues() const;
  const TPropertyValue &Value() const { return FValue; }

  bool IsEnabled() const { return FEnabled; }
  bool IsVisible() const { return FVisible; }
  void Enable(bool NewState);
  void Show(bool Visible);
  void SetValueSelection(int SelStart, int SelLength);
  TSelectionRange SelectionRange() const { return FSelectionRange; }
  void UpdateVisualParams() { NotifyState(kStateVisualParams); }
  // Its selection list was rebuilt (state kind 3).
  void SelectionListRebuilt() { NotifyState(kStateSelectionList); }
  void Refresh() { NotifyChange(0); }

  // Registering takes a reference and ignores a client registered already.
  void RegisterPropertyClient(const TPropertyClientRef &AClient);
  void UnregisterPropertyClient(const TPropertyClientRef &AClient);
  // Silent clients miss change notifications (not a rejection's).
  void AddSilentClient(const TPropertyClientRef &AClient);
  void RemoveSilentClient(const TPropertyClientRef &AClient);
  bool IsSilent(const IPropertyClient *AClient) const;
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate() { --FUpdateCount; }

  void AttachSelectionList(const std::shared_ptr<TSelectionList> &SL);
  const std::shared_ptr<TSelectionList> &SelectionList() const { return FSelectionList; }
  void AddPropertyGroup(std::uint32_t Id) { FPropGroups.push_back(Id); }
  std::uint32_t GetPropertyGroup(int Index) const;
  int GetPropertyGroupCount() const { return static_cast<int>(FPropGroups.size()); }
  const std::vector<std::uint32_t> &PropertyGroups() const { return FPropGroups; }
  void AddRuleRef(const std::shared_ptr<TPropertyRule> &Rule);
  const std::vector<std::shared_ptr<TPropertyRule>> &RuleRefs() const { return FRuleRefs; }

  TValueAction AssignTextValue(std::u16string &NewValueText, std::uint32_t Sid);
  std::u16string GetTextValue(std::uint32_t Sid);

  // The tag, made on first use; shared with the per-window copies.
  const std::shared_ptr<TGuiTag> &SafeGuiTag();
  bool HasGuiTag() const { return FGuiTag != nullptr; }
  const std::shared_ptr<TGuiTag> &GuiTag() const { return FGuiTag; }
  void ShareGuiTag(const std::shared_ptr<TGuiTag> &Tag) { FGuiTag = Tag; }

  // Copies type, values, change mode, states, rules and groups of Source (a per-window copy).
  void CopyStateFrom(const TProperty &Source);

private:
  // Copies the value into FOldValue, stores through Store, notifies by mode.
  template <class F> void ChangeValue(std::uint32_t Sid, bool Always, F &&Store);
  void NotifyByMode(bool Effective, std::uint32_t Sid);
  void NotifyChange(std::uint32_t Sid);
  void NotifyState(int Kind);
  TFontPropertyData &SafeFont();

  std::uint32_t FId;
  TPropertyType FType = ptUnknown;
  TPropertyValue FValue;
  TPropertyValue FOldValue;
  TPropertyChangeMode FChangeMode = pcmNormal;
  TPropertyCollection *FParent;
  std::shared_ptr<TGuiTag> FGuiTag;
  bool FEnabled = false;
  bool FVisible = false;
  std::optional<std::vector<TPropertyClientRef>> FClients;  // made by the first registration
  std::vector<std::shared_ptr<TPropertyRule>> FRuleRefs;
  std::shared_ptr<TSelectionList> FSelectionList;
  int FUpdateCount = 0;
  TSelectionRange FSelectionRange;
  std::intptr_t FLastSelectionValue = 0;
  std::vector<TPropertyClientRef> FNotifyLocks;
  std::vector<std::uint32_t> FPropGroups;
};
