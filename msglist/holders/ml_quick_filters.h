#pragma once
// Quick filters of a message list: each narrows the list by one condition
// (unread, flagged, the sender, size or day of a message, a quick-search
// text, a stored condition group). The filters of one list form a chain
// ordered by weight, cheapest first, that passes a message when every
// filter does. Each filter carries the layer that set it, so one source of
// conditions can be taken away alone, and can add its equivalent condition
// to a condition group of the sorting office (AddToMsgFilter).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/msg_source.h"
#include "filters/engine/other_conditions.h"
#include "foundation/enum_set.h"

class TMailMessage;

// Who set a filter: the list's display-filter commands, a view mode, the
// quick-search box, a list tab, a preset, the holder of a multi-folder view.
enum TFilterLayer : unsigned { flUnknown, flManual, flViewMode, flQSearch, flTab, flPreset, flHolder };
using TFilterLayers = TEnumSet<TFilterLayer, std::uint8_t>;

// The base of every filter; a filter owns the rest of its chain (Next), so
// deleting a head deletes the chain. A chain shared with a load task is
// counted with RegisterUse / UnregisterUse.
class TXTMLFilter {
public:
  TXTMLFilter() = default;
  virtual ~TXTMLFilter();
  TXTMLFilter(const TXTMLFilter &) = delete;
  TXTMLFilter &operator=(const TXTMLFilter &) = delete;

  virtual std::uint32_t DataID() const { return 0; }
  // This filter's test and, when it passes, the rest of the chain's.
  bool IsMessageOK(TMailMessage *M);
  virtual bool MessageOK(TMailMessage *M) = 0;
  // Orders the chain: a higher weight goes first.
  virtual std::int32_t Weigth() const { return 0; }
  // Inserts F by weight (after the filters of equal weight); answers the new head.
  TXTMLFilter *AddFilter(TXTMLFilter *F);
  // Removes and frees the first filter whose MyText is AText; answers the new head.
  TXTMLFilter *DelFilterByText(const std::u16string &AText);
  // Removes and frees every filter of the layers; answers the new head (nullptr when all went).
  TXTMLFilter *RemoveFilterLayers(TFilterLayers Layers, bool &Changed);
  bool HasFilterLayer(TFilterLayer ALayer) const;
  // The text form of this filter's condition; equal filters have equal texts.
  virtual std::u16string MyText();
  // MyText of every filter of the chain, joined with CR LF.
  std::u16string GetText();
  std::u16string Caption() const;
  bool IsEqual(TXTMLFilter *F) { return F != nullptr && F->MyText() == MyText(); }
  // True when this and every later filter is a quick filter.
  bool IsQuickOnly() const;
  virtual bool IsQuick() const { return false; }
  // The display-filter kind of this filter: 1 to 8 for the flag filters, 1000 otherwise.
  virtual std::int16_t MyKind() const { return 1000; }
  // The chain's display-filter kind: one kind for all, else 1000.
  std::int16_t Kind() const;
  // The sorting-office condition equivalent to this filter; nullptr when none.
  virtual std::unique_ptr<TBasicMsgFilter> MakeBasicFilter() { return nullptr; }
  virtual void AddToMsgFilter(TMsgComplexFilter &F);
  // Builds one condition group of the whole chain.
  void ChainToMsgFilter(TMsgComplexFilter &F);

  void RegisterUse() { fUseCount.fetch_add(1); }
  // The release that reaches 0 frees the filter with its chain.
  void UnregisterUse();
  std::int32_t UseCount() const { return fUseCount.load(); }

  TXTMLFilter *Next = nullptr;
  TFilterLayer Layer = flUnknown;

private:
  std::atomic<std::int32_t> fUseCount{0};
};

// Marks the quick filters (the ones whose value comes from one message field).
class TXTMLQuickFilter : public TXTMLFilter {
public:
  bool IsQuick() const override { return true; }
};

// A Boolean property of the message equals V.
class TXTMLBoolFilter : public TXTMLQuickFilter {
public:
  explicit TXTMLBoolFilter(bool AV = true) : V(AV) {}
  void AssignMessage(TMailMessage *M) { V = GetProp(M); }
  virtual bool GetProp(TMailMessage *M) = 0;
  // True when the condition's flag says the opposite of the property.
  virtual bool FltInverseLogic() const { return false; }
  virtual TFilterMsgFlag GetFltMsgFlag() const = 0;
  virtual std::u16string GetMenuCaptionW(bool Value) const = 0;
  bool MessageOK(TMailMessage *M) override { return GetProp(M) == V; }
  std::u16string MyText() override;
  std::unique_ptr<TBasicMsgFilter> MakeBasicFilter() override;

  bool V;
};

class TXTMLUnreadFilter : public TXTMLBoolFilter {
public:
  using TXTMLBoolFilter::TXTMLBoolFilter;
  std::uint32_t DataID() const override { return 245091; }
  bool GetProp(TMailMessage *M) override;
  bool FltInverseLogic() const override { return true; }
  TFilterMsgFlag GetFltMsgFlag() const override { return fmfRead; }
  std::u16string GetMenuCaptionW(bool Value) const override;
  std::int16_t MyKind() const override { return V ? 1 : 2; }
};

class TXTMLFlagFilter : public TXTMLBoolFilter {
public:
  using TXTMLBoolFilter::TXTMLBoolFilter;
  std::uint32_t DataID() const override { return 245092; }
  bool GetProp(TMailMessage *M) override;
  TFilterMsgFlag GetFltMsgFlag() const override { return fmfFlagged; }
  std::u16string GetMenuCaptionW(bool Value) const override;
  std::int16_t MyKind() const override { return V ? 3 : 4; }
};

class TXTMLParkFilter : public TXTMLBoolFilter {
public:
  using TXTMLBoolFilter::TXTMLBoolFilter;
  std::uint32_t DataID() const override { return 245094; }
  bool GetProp(TMailMessage *M) override;
  TFilterMsgFlag GetFltMsgFlag() const override { return fmfParked; }
  std::u16string GetMenuCaptionW(bool Value) const override;
  std::int16_t MyKind() const override { return V ? 5 : 6; }
};

class TXTMLAttachmentFilter : public TXTMLBoolFilter {
public:
  using TXTMLBoolFilter::TXTMLBoolFilter;
  std::uint32_t DataID() const override { return 245093; }
  bool GetProp(TMailMessage *M) override;
  TFilterMsgFlag GetFltMsgFlag() const override { return fmfAttach; }
  std::u16string GetMenuCaptionW(bool Value) const override;
  std::int16_t MyKind() const override { return V ? 7 : 8; }
};

// A text field of the message equals V, ignoring case.
class TXTMLWTextFilter : public TXTMLQuickFilter {
public:
  explicit TXTMLWTextFilter(std::u16string AV = {}) : V(std::move(AV)) {}
  void AssignMessage(TMailMessage *M) { V = GetProp(M); }
  virtual std::u16string GetProp(TMailMessage *M) = 0;
  // A new text condition of the field's class.
  virtual std::unique_ptr<TBasicMsgFilter> NewBasicFilter() const = 0;
  // The class name.
  virtual std::u16string GetMenuCaption() const = 0;
  bool MessageOK(TMailMessage *M) override;
  std::u16string MyText() override;
  std::unique_ptr<TBasicMsgFilter> MakeBasicFilter() override;

  std::u16string V;
};

class TXTMLWFromFilter : public TXTMLWTextFilter {
public:
  using TXTMLWTextFilter::TXTMLWTextFilter;
  std::uint32_t DataID() const override { return 246094; }
  std::u16string GetProp(TMailMessage *M) override;
  std::u16string GetMenuCaption() const override { return u"TXTMLWFromFilter"; }
  std::unique_ptr<TBasicMsgFilter> NewBasicFilter() const override;
};

class TXTMLFromAddrFilter : public TXTMLWFromFilter {
public:
  using TXTMLWFromFilter::TXTMLWFromFilter;
  std::uint32_t DataID() const override { return 246104; }
  std::u16string GetProp(TMailMessage *M) override;
  std::u16string GetMenuCaption() const override { return u"TXTMLFromAddrFilter"; }
};

class TXTMLWToFilter : public TXTMLWTextFilter {
public:
  using TXTMLWTextFilter::TXTMLWTextFilter;
  std::uint32_t DataID() const override { return 246095; }
  std::u16string GetProp(TMailMessage *M) override;
  std::u16string GetMenuCaption() const override { return u"TXTMLWToFilter"; }
  std::unique_ptr<TBasicMsgFilter> NewBasicFilter() const override;
};

class TXTMLToAddrFilter : public TXTMLWToFilter {
public:
  using TXTMLWToFilter::TXTMLWToFilter;
  std::uint32_t DataID() const override { return 246105; }
  std::u16string GetProp(TMailMessage *M) override;
  std::u16string GetMenuCaption() const override { return u"TXTMLToAddrFilter"; }
};

class TXTMLWSubjFilter : public TXTMLWTextFilter {
public:
  using TXTMLWTextFilter::TXTMLWTextFilter;
  std::uint32_t DataID() const override { return 246096; }
  std::u16string GetProp(TMailMessage *M) override;
  std::u16string GetMenuCaption() const override { return u"TXTMLWSubjFilter"; }
  std::unique_ptr<TBasicMsgFilter> NewBasicFilter() const override;
};

class TXTMLWMemoFilter : public TXTMLWTextFilter {
public:
  using TXTMLWTextFilter::TXTMLWTextFilter;
  std::uint32_t DataID() const override { return 246097; }
  std::u16string GetProp(TMailMessage *M) override;
  std::u16string GetMenuCaption() const override { return u"TXTMLWMemoFilter"; }
  std::unique_ptr<TBasicMsgFilter> NewBasicFilter() const override;
};

// The message size lies in [LowSize, HighSize): one whole KiB step.
class TXTMLSizeFilter : public TXTMLQuickFilter {
public:
  std::uint32_t DataID() const override { return 247091; }
  std::int32_t Weigth() const override { return 100; }
  void AssignMessage(TMailMessage *M);
  bool MessageOK(TMailMessage *M) override;
  std::u16string MyText() override;
  void AddToMsgFilter(TMsgComplexFilter &F) override;

  std::int32_t LowSize = 0, HighSize = 0;
};

// The message's colour group is Value.
class TXTMLColorFilter : public TXTMLQuickFilter {
public:
  explicit TXTMLColorFilter(std::int32_t AValue = 0) : Value(AValue) {}
  std::uint32_t DataID() const override { return 248091; }
  std::int32_t Weigth() const override { return 150; }
  virtual std::int32_t MsgValue(TMailMessage *M);
  void AssignMessage(TMailMessage *M) { Value = MsgValue(M); }
  bool MessageOK(TMailMessage *M) override { return MsgValue(M) == Value; }
  std::u16string MyText() override;
  std::unique_ptr<TBasicMsgFilter> MakeBasicFilter() override;

  std::int32_t Value;
};

// The message's priority level (high, normal, low) is that of Value.
class TXTMLPriorityFilter : public TXTMLColorFilter {
public:
  using TXTMLColorFilter::TXTMLColorFilter;
  std::uint32_t DataID() const override { return 248092; }
  std::int32_t MsgValue(TMailMessage *M) override;
  bool MessageOK(TMailMessage *M) override;
  std::unique_ptr<TBasicMsgFilter> MakeBasicFilter() override;
};

// The message's written date lies on one local calendar day, kept as the
// UTC instants [LowDateUnixUTC, HighDateUnixUTC) of its two midnights.
class TXTMLDateFilter : public TXTMLQuickFilter {
public:
  std::uint32_t DataID() const override { return 247093; }
  std::int32_t Weigth() const override { return 50; }
  // The message's date as UTC Unix seconds.
  virtual std::int64_t MsgDateUnixUTC(TMailMessage *M);
  virtual TMsgKindOfDate DateKind() const { return mkdCreated; }
  void AssignMessage(TMailMessage *M);
  bool MessageOK(TMailMessage *M) override;
  std::u16string MyText() override;
  void AddToMsgFilter(TMsgComplexFilter &F) override;

  std::int64_t LowDateUnixUTC = 0, HighDateUnixUTC = 0;
};

class TXTMLRcvDateFilter : public TXTMLDateFilter {
public:
  std::uint32_t DataID() const override { return 247092; }
  std::int64_t MsgDateUnixUTC(TMailMessage *M) override;
  TMsgKindOfDate DateKind() const override { return mkdReceived; }
};

// The fields a quick search looks in.
enum TXTMLSubFlag : unsigned { xmffFrom, xmffTo, xmffSubject, xmffMemo };
using TXTMLSubFlags = TEnumSet<TXTMLSubFlag, std::uint8_t>;

// The quick-search text: a part of the chosen fields, ignoring case.
class TXTMLSubWTextFilter : public TXTMLFilter {
public:
  std::uint32_t DataID() const override { return 246098; }
  std::int32_t Weigth() const override { return -100; }
  void SetWText(const std::u16string &V);
  const std::u16string &WText() const { return fText; }
  bool MessageOK(TMailMessage *M) override;
  std::u16string MyText() override;
  void AddToMsgFilter(TMsgComplexFilter &F) override;

  TXTMLSubFlags Flags;

private:
  std::u16string fText, fUText;
};

// A stored condition group of the sorting office.
class TXTMLAdvFilter : public TXTMLFilter {
public:
  explicit TXTMLAdvFilter(const std::u16string &AText);
  ~TXTMLAdvFilter() override;
  std::uint32_t DataID() const override { return 248094; }
  std::int32_t Weigth() const override { return -10; }
  // One message at a time: the list and a load task may test one chain at
  // once. A test that fails with an error passes no message (logged once).
  bool MessageOK(TMailMessage *M) override;
  std::u16string MyText() override;
  void AddToMsgFilter(TMsgComplexFilter &F) override;
  // The group has conditions and all of them can work (expressions compile).
  bool Usable();

private:
  std::unique_ptr<TMsgMsgSource> MsgSrc;
  std::unique_ptr<TMsgComplexFilter> Flt;
  std::mutex fLock;
  bool fErrorLogged = false;
};

// Every bit of OnFlags set in the message's base flags and none of OffFlags.
class TXTMLQuickFlagFilter : public TXTMLFilter {
public:
  TXTMLQuickFlagFilter(std::uint32_t AOnFlags, std::uint32_t AOffFlags) : OnFlags(AOnFlags), OffFlags(AOffFlags) {}
  std::uint32_t DataID() const override { return 248095; }
  std::int32_t Weigth() const override { return 150; }
  bool MessageOK(TMailMessage *M) override;
  std::u16string MyText() override;

  std::uint32_t OnFlags, OffFlags;
};

// The chain of a stored filter text, every filter on ALayer: keywords
// between #1 characters ("U", "F", "RP", "URP", "P", "A") make a flag
// filter, the rest a condition group. nullptr when the text gives no filter.
TXTMLFilter *ParseFilterText(const std::u16string &AText, TFilterLayer ALayer);
