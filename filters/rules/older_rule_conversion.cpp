/*
 * Builds a new filter from the flat record of an older rule and brings the rules of an account
 * into its filter store. Condition lines become text conditions, option flags become further
 * conditions behind them, and the filter receives both as the text of one group. Action flags
 * become lines of key words, stored beside the hash of their first word. Rules with faoIsKnown and
 * rules of list 4 leave this path early with a condition of their own. The account model reaches
 * the conversion through three hooks that convert a rule, add the result to a set and store a set.
 */
#include "filters/rules/older_rule_conversion.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/other_conditions.h"
#include "filters/engine/text_conditions.h"
#include "filters/rules/filter_actions.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/message_filters.h"
#include "filters/rules/older_filter_records.h"
#include "foundation/files_paths.h"
#include "foundation/text_utils.h"
#include "model/account_filters.h"
#include "model/account_legacy_files.h"
#include "model/folder.h"
#include "platform/utf.h"

namespace {

// The characters that need a backslash to stand for themselves in an expression. The hyphen is not
// among them: it has a special meaning just inside a character class, and the brackets that would
// open one are escaped.
bool IsRegExpSpecial(char16_t C) { return std::u16string_view(u"\\^$.|?*+()[]{}").find(C) != std::u16string_view::npos; }

// The first digit of a line picks the part of the message to test. An unknown digit is not an
// error: a line that starts with 9 tests the entire message.
std::unique_ptr<TMsgTextFilter> TextFilterOfClass(char16_t C) {
  switch (C) {
    case u'0': return std::make_unique<TMsgSenderFilter>();
    case u'1': return std::make_unique<TMsgRecipientFilter>();
    case u'2': return std::make_unique<TMsgSubjectFilter>();
    case u'3': return std::make_unique<TMsgBodyFilter>();
    case u'4': return std::make_unique<TMsgHeaderFilter>();
    default: return std::make_unique<TMsgEntireMessageFilter>();
  }
}

// One condition line: class digit, test digit, text.
std::unique_ptr<TMsgTextFilter> LineCondition(const std::u16string &Line, bool RegExp) {
  // Both digits are read without a length check, so Line needs at least two characters;
  // ConvertOldRule passes lines of three or more.
  auto f = TextFilterOfClass(Line[0]);
  // Any second character other than 0 negates the test: "20offer" looks for offer in the subject,
  // "21offer" wants it absent.
  const bool positive = Line[1] == u'0';
  std::u16string text = Line.substr(2);
  if (RegExp) {
    // The text of an expression rule is taken unchanged, so the brackets in "^re: [x]" keep their
    // meaning as a character class and do not mark a whole word.
    f->SetSearchType(positive ? tfsMatch : tfsNotMatch);
  } else if (text.find_first_of(u"\"'[|") != std::u16string::npos) {
    // One of these four signs makes the line a pattern, which needs the match test: "invoice
    // [due]" is searched as invoice \bdue\b. Text without them keeps the plain contains test.
    f->SetSearchType(positive ? tfsMatch : tfsNotMatch);
    text = OldPatternToRegExp(text);
  } else {
    f->SetSearchType(positive ? tfsContain : tfsNotContain);
  }
  f->SetMatchTextW(text);
  return f;
}

// A missing folder gives an empty path, which TLineBuilder::Value then drops together with its key
// word.
std::u16string FolderPath(TMailFolder *F) { return F ? F->FullUserNameSearchable() : std::u16string(); }

// The text form of an action that the filter reads back by the key word's hash.
struct TActionLine {
  std::u16string Text;
  // The first word of Text once more, kept apart because SetActionLines hashes it alone, without
  // the options that follow it.
  std::u16string KeyWord;
};

// Puts an action line together word by word. The calls return the builder so that they can be
// chained, and their order is the order of the words in the line.
class TLineBuilder {
public:
  explicit TLineBuilder(const std::u16string &KeyWord) : fKey(KeyWord), fText(KeyWord) {}
  TLineBuilder &Word(const std::u16string &W) {
    fText += u' ';
    fText += W;
    return *this;
  }
  // An option that is off leaves the line untouched, so a chain can name all its options without
  // branching.
  TLineBuilder &Word(bool On, const std::u16string &W) { return On ? Word(W) : *this; }
  // A keyword and its escaped value, when the value is not blank.
  TLineBuilder &Value(const std::u16string &Key, const std::u16string &V) {
    // Blankness is judged on the trimmed value, but a value that passes is written with its outer
    // spaces. Key and value are dropped together, so no key word is left standing without its
    // value.
    if (TrimW(V).empty()) return *this;
    return Word(Key).Word(EscapeSpecialW(V));
  }
  TActionLine Done() const { return {fText, fKey}; }

private:
  std::u16string fKey, fText;
};

// The words follow a fixed order, not the order of the bits: Items 9 has bit 0 (afiTO) and bit 3
// (afiFrom) and gives "From TO". B is changed in place and must outlive the returned reference.
TLineBuilder &FieldWords(TLineBuilder &B, TAddressFieldItems Items) {
  auto has = [Items](TAddressFieldItem I) { return (Items >> I) & 1u; };
  B.Word(has(afiFrom), u"From").Word(has(afiReplyTo), u"Reply-To").Word(has(afiTO), u"TO");
  return B.Word(has(afiCC), u"CC").Word(has(afiBCC), u"BCC");
}

// Pads hours and minutes to two digits, so 9, 0, 17 and 0 give "09:00-17:00". Output longer than
// the buffer would be cut off by snprintf, not written past its end.
std::u16string IntervalText(const TTimeInterval &T) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2.2d:%2.2d-%2.2d:%2.2d", T.SH, T.SM, T.EH, T.EM);
  return Utf8ToUtf16(buf);
}

// Tests the action flags in a fixed order, which alone decides the order of the actions in the new
// filter. Most option flags just add words to the line of their action, but faoNoFlag,
// faoToggleFlag and faoMakeRCR produce lines of their own.
std::vector<TActionLine> ActionLines(const TMsgFilter &R) {
  const TFilterActions &A = R.Actions;
  auto has = [&A](TFilterActionFlag F) { return A.Has(F); };
  // One word for the whole rule: its reply, read confirmation, forward, redirect and new message
  // are either all sent at once or all queued.
  const std::u16string delivery = has(faoSendNow) ? u"send" : u"queue";
  std::vector<TActionLine> out;
  // A rule whose target is the folder it watches leaves the message where it is and gets no move
  // action.
  if (R.Target != R.Source)
    out.push_back(TLineBuilder(u"MoveMessage").Word(u"AutoFolder").Value(u"folder", FolderPath(R.Target)).Done());
  if (has(faMarkRead)) out.push_back(TLineBuilder(u"MarkRead").Done());
  if (has(faPrint)) out.push_back(TLineBuilder(u"Print").Done());
  if (has(faFlag)) out.push_back(TLineBuilder(u"Flag").Done());
  if (has(faoNoFlag)) out.push_back(TLineBuilder(u"Unflag").Done());
  if (has(faoToggleFlag)) out.push_back(TLineBuilder(u"ToggleFlagged").Done());
  if (has(faPark)) out.push_back(TLineBuilder(u"Park").Done());
  if (has(faSetPriority)) {
    // Priority and colour go through a real action object, whose GetText and IDName supply the
    // line, so their text form is not spelled a second time here.
    TFilterSetPriorityAction p;
    // High wins when both flags are set, and a rule with neither sets normal priority.
    p.Priority = has(faoHighPriority) ? mfpHigh : has(faoLowPriority) ? mfpLow : mfpNormal;
    out.push_back({p.GetText(), p.IDName()});
  }
  if (has(faSetColor)) {
    TFilterSetColourAction c;
    c.CGroup = R.Color;
    out.push_back({c.GetText(), c.IDName()});
  }
  if (has(faAddAddress)) {
    TLineBuilder b(u"AddToAddressBook");
    out.push_back(FieldWords(b, R.AddAddrItems).Value(u"groups", R.AddGroups).Done());
  }
  if (has(faDelAddress)) {
    TLineBuilder b(u"DeleteFromAddressBook");
    FieldWords(b, R.DelAddrItems);
    // The two endings exclude each other. With faoDelFromGroups the line names the groups and may
    // add groupcomplete; without it DelGroups is ignored and the line ends in complete.
    if (has(faoDelFromGroups)) b.Value(u"groups", R.DelGroups).Word(has(faoDelGroupComplete), u"groupcomplete");
    else b.Word(u"complete");
    out.push_back(b.Done());
  }
  if (has(faAutoReply))
    out.push_back(TLineBuilder(u"Reply").Value(u"template", R.ReplyTemplateW).Word(delivery).Done());
  if (has(faoMakeRCR))
    out.push_back(TLineBuilder(u"ConfirmRead").Value(u"template", R.ConfirmTemplateW).Word(delivery).Done());
  if (has(faFwdMsg))
    out.push_back(TLineBuilder(u"Forward")
                      .Value(u"template", R.ForwardTemplateW)
                      .Word(has(faoFwdKludges), u"Kludges")
                      .Word(has(faoFwdNoAttach), u"NoAttach")
                      .Word(has(faoFwdMime), u"MIME")
                      .Word(delivery)
                      .Value(u"address", R.FwdAddr)
                      .Done());
  if (has(faRedirect))
    out.push_back(TLineBuilder(u"Redirect")
                      .Word(has(faoRedirNoAttach), u"NoAttach")
                      .Word(delivery)
                      .Value(u"address", R.RedirectAddr)
                      .Done());
  if (has(faNewMsg))
    out.push_back(TLineBuilder(u"CreateMessage")
                      .Value(u"template", R.NewTemplateW)
                      .Word(delivery)
                      .Value(u"address", R.NewAddr)
                      .Done());
  if (has(faExport)) {
    // The first format flag found wins, in this order, and a rule with none of them exports as
    // text.
    const std::u16string format = has(faoSaveMsg)       ? u"FmtRFC822"
                                  : has(faoSaveUnix)    ? u"FmtUnix"
                                  : has(faoSaveRFC1866) ? u"FmtRFC1866"
                                                        : u"FmtText";
    TLineBuilder b(u"ExportMessage");
    b.Word(has(faoExportKludges), u"Kludges").Word(has(faoExportOver), u"OverwriteExist").Word(format);
    // A file name is written in two forms, as stored and with its path macros collapsed. The
    // extract folder further down is treated the same way.
    if (!TrimW(R.ExtFile).empty())
      b.Value(u"filename", R.ExtFile).Value(u"filenamerelative", CollapsePathMacros(R.ExtFile));
    out.push_back(b.Value(u"template", R.SaveTemplateW).Done());
  }
  if (has(faExternal))
    out.push_back(TLineBuilder(u"RunExternal")
                      .Word(has(faoRunDetached), u"RunHidden")
                      .Word(has(faoWaitCompletion), u"Wait")
                      .Value(u"CmdLine", R.ExtCmd)
                      .Done());
  if (has(faExtractFiles)) {
    // Overwriting wins over ignoring when both flags are set; with neither, the files get
    // incremented names.
    const std::u16string mode = has(faoExtractOverride)  ? u"OverwriteExist"
                                : has(faoExtractIgnore) ? u"IgnoreExist"
                                                        : u"IncrementName";
    TLineBuilder b(u"ExtractFiles");
    b.Word(mode).Word(u"AutoPath");
    if (!TrimW(R.ExtractDir).empty())
      b.Value(u"dir", R.ExtractDir).Value(u"dirRelative", CollapsePathMacros(R.ExtractDir));
    out.push_back(b.Done());
  }
  if (has(faCopyMsg)) {
    TLineBuilder b(u"CopyMessage");
    // A copy marked as read carries MarkRead in place of AutoFolder, never both.
    b.Word(has(faoCopyRead) ? u"MarkRead" : u"AutoFolder");
    if (R.CopyFolder) b.Value(u"folder", FolderPath(R.CopyFolder));
    out.push_back(b.Done());
  }
  if (has(faPlaySound)) {
    TLineBuilder b(u"PlaySound");
    // The system sound is the default; a rule must carry faoPlayWAV to drop it.
    const bool system = !has(faoPlayWAV);
    b.Word(system, u"SystemSound");
    if (has(faoSoundTime)) b.Word(u"Time").Word(IntervalText(R.SndTime));
    if (system) {
      switch (R.SysSound) {
        case 0: b.Word(u"Default"); break;
        case 32: b.Word(u"Question"); break;
        case 48: b.Word(u"Exclamation"); break;
        case 64: b.Word(u"Asterisk"); break;
        // Covers the values without a word of their own, such as 16.
        default: b.Word(u"Beep"); break;
      }
    }
    // The file is added for either kind of sound, but an empty name is dropped, so a plain system
    // sound ends with its sound word.
    out.push_back(b.Value(u"file", CollapsePathMacros(R.SndFile)).Done());
  }
  if (has(faDelServer)) out.push_back(TLineBuilder(u"DeleteFromServer").Done());
  // Deleting closes the list, behind the actions that copy, export or forward the same message.
  if (has(faDelMsg)) out.push_back(TLineBuilder(u"Delete").Done());
  return out;
}

// Logic tells how the condition joins those before it in G. It is set first because F is empty
// after the move.
template <class T> void AddItem(TMsgComplexFilter &G, std::unique_ptr<T> F, TFilterLogicOperation Logic) {
  F->Logic = Logic;
  G.Add(std::move(F));
}

// Builds the single condition of a selective download rule. The flags are tested in turn and the
// first hit decides, so a rule with both fkoDetectSubj and fkoDetectRcpt tests the subject;
// without a flag the sender is tested.
std::unique_ptr<TMsgTextFilter> SelectiveCondition(const TMsgFilter &R) {
  const TFilterActions &A = R.Actions;
  std::unique_ptr<TMsgTextFilter> f;
  if (A.Has(fkoDetectSubj)) {
    f = std::make_unique<TMsgSubjectFilter>();
  } else if (A.Has(fkoDetectRoute)) {
    auto h = std::make_unique<TMsgHeaderFieldFilter>();
    h->SetHeader(u"Received");
    f = std::move(h);
  } else if (A.Has(fkoDetectRcpt)) {
    f = std::make_unique<TMsgRecipientFilter>();
  } else if (A.Has(fkoDetectHeader)) {
    f = std::make_unique<TMsgHeaderFilter>();
  } else {
    f = std::make_unique<TMsgSenderFilter>();
  }
  std::u16string lines;
  // The lines form one text with a line break between them. Trimming happens after joining, so it
  // reaches just the outer ends: " spam" and "offer " give "spam", a break and "offer".
  for (std::size_t i = 0; i < R.L.size(); ++i) {
    if (i) lines += u"\r\n";
    lines += R.L[i];
  }
  f->SetMatchTextW(TrimW(lines));
  // Methods 0 to 5 map to search types 10 to 15. Anything else falls back to type 0, so 5 gives 15
  // but 9 gives 0.
  const int kind = R.KillMethod >= 0 && R.KillMethod <= 5 ? 10 + R.KillMethod : 0;
  f->SetSearchType(static_cast<TMsgTextFilterSearch>(kind));
  return f;
}

// Appends the conditions of the option flags to Outer, joined with AND. The order of the blocks
// below is the order in the group, and the text conditions are expected to be there already.
void AddFurtherConditions(const TMsgFilter &R, TMsgComplexFilter &Outer) {
  const TFilterActions &A = R.Actions;
  if (A.Has(faoScrSaverOn) || A.Has(faoScrSaverOff)) {
    auto s = std::make_unique<TMsgSSaverFilter>();
    // When both screen saver flags are set, the on flag wins.
    s->Activity = A.Has(faoScrSaverOn);
    AddItem(Outer, std::move(s), floAND);
  }
  std::vector<std::unique_ptr<TMsgPriorityFilter>> priorities;
  for (auto [flag, p] : {std::pair{faoAdvPriorityHigh, mfpHigh}, std::pair{faoAdvPriorityLow, mfpLow},
                         std::pair{faoAdvPriorityNormal, mfpNormal}}) {
    if (!A.Has(flag)) continue;
    auto f = std::make_unique<TMsgPriorityFilter>();
    f->Priority = p;
    priorities.push_back(std::move(f));
  }
  if (priorities.size() == 1) {
    AddItem(Outer, std::move(priorities[0]), floAND);
  } else if (priorities.size() > 1) {
    auto g = std::make_unique<TMsgComplexFilter>();
    // Several priorities share a group of their own, which keeps their OR apart from the ANDs of
    // Outer. The first one has nothing to join and takes AND.
    for (std::size_t i = 0; i < priorities.size(); ++i) AddItem(*g, std::move(priorities[i]), i ? floOR1 : floAND);
    AddItem(Outer, std::move(g), floAND);
  }
  for (auto [is, no, flag] : {std::tuple{faoAdvIsFlagged, faoAdvNoFlagged, fmfFlagged},
                              std::tuple{faoAdvIsParked, faoAdvNoParked, fmfParked},
                              std::tuple{faoAdvIsAttach, faoAdvNoAttach, fmfAttach}}) {
    // With neither flag the property is not tested at all; with both, its presence is required.
    if (!A.Has(is) && !A.Has(no)) continue;
    auto f = std::make_unique<TMsgMessageFilter>();
    f->Flag = flag;
    f->Presence = A.Has(is);
    AddItem(Outer, std::move(f), floAND);
  }
  if (A.Has(faoAdvColor)) {
    auto f = std::make_unique<TMsgColourFilter>();
    f->Colour = static_cast<std::uint32_t>(R.IsOfColor);
    AddItem(Outer, std::move(f), floAND);
  }
  auto size = [&Outer](std::int32_t N, TMsgSizeCompare C) {
    auto f = std::make_unique<TMsgSizeFilter>();
    // A negative stored number becomes 0. The bare cast would turn -1 into 4294967295. Ages below
    // are limited in the same way.
    f->Size = static_cast<std::uint32_t>(std::max(N, 0));
    f->Compare = C;
    AddItem(Outer, std::move(f), floAND);
  };
  if (A.Has(faoAdvLarger)) size(R.SizeBigger, mscLarger);
  if (A.Has(faoAdvSmaller)) size(R.SizeSmaller, mscSmaller);
  auto age = [&Outer](std::int32_t N, TMsgSizeCompare C) {
    auto f = std::make_unique<TMsgAgeFilter>();
    f->Age = static_cast<std::uint32_t>(std::max(N, 0));
    f->Compare = C;
    AddItem(Outer, std::move(f), floAND);
  };
  if (A.Has(faoAdvOlder)) age(R.AgeOlder, mscLarger);
  if (A.Has(faoAdvNewer)) age(R.AgeNewer, mscSmaller);
  auto address = [&Outer](bool Groups, const std::u16string &GroupList, bool Contains, std::int32_t Pos) {
    // The stored number is checked before the cast, so one outside the enumeration tests the
    // sender.
    const TMsgAddressMatch match = Pos >= mamSender && Pos <= mamSenderAllRcpts ? static_cast<TMsgAddressMatch>(Pos)
                                                                              : mamSender;
    std::unique_ptr<TMsgAddressBookFilter> f;
    // A group test needs both the flag and a list that is not blank. Otherwise the condition asks
    // about the address book as a whole, even if a list is stored.
    if (Groups && !TrimW(GroupList).empty()) {
      auto g = std::make_unique<TMsgAddressGroupFilter>();
      g->GroupList = GroupList;
      f = std::move(g);
    } else {
      f = std::make_unique<TMsgAddressBookFilter>();
    }
    f->Contains = Contains;
    f->Match = match;
    AddItem(Outer, std::move(f), floAND);
  };
  if (A.Has(faoAdvAddressIn)) address(A.Has(faoAdvAddressInGroups), R.InAddrGroups, true, R.InAddrPos);
  if (A.Has(faoAdvAddressOut)) address(A.Has(faoAdvNoGroups), R.NoAddrGroups, false, R.OutAddrPos);
  if (A.Has(faoAdvAllowTime)) {
    auto f = std::make_unique<TMsgTimeFilter>();
    f->Time = R.AllowTime;
    AddItem(Outer, std::move(f), floAND);
  }
}

// Stores the actions as a count and two parallel runs of values: action i has its text at
// ActionText + i and the hash of its key word at ActionID + i. The two must stay in step.
void SetActionLines(TMessageFilter &F, const std::vector<TActionLine> &Lines) {
  const auto n = static_cast<std::int32_t>(Lines.size());
  F.SetInt(fltv::ActionCount, n);
  for (std::int32_t i = 0; i < n; ++i) {
    const TActionLine &l = Lines[static_cast<std::size_t>(i)];
    F.SetWStr(fltv::ActionText + i, l.Text);
    F.SetDword(fltv::ActionID + i, FilterNameHash(l.KeyWord));
  }
}

}  // namespace

// Reads the pattern once and keeps the open parts on a stack, so that quotes can stand inside a
// whole-word part. In ['x]'y] the first bracket is closed by the last one, as the one between the
// apostrophes is literal, and the result is \bx\]y\b.
std::u16string OldPatternToRegExp(const std::u16string &Pattern) {
  enum TPart { pOutside, pDouble, pApostrophe, pWord };
  // The bottom entry is never popped, because just the parts pushed above it can close;
  // open.back() therefore has a value at every step.
  std::vector<TPart> open{pOutside};
  std::u16string r;
  const std::size_t n = Pattern.size();
  auto copyEscaped = [&r](char16_t C) {
    if (IsRegExpSpecial(C)) r += u'\\';
    r += C;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = Pattern[i];
    switch (open.back()) {
      case pOutside:
        if (c == u'"') {
          r += u"(?-i)";
          open.push_back(pDouble);
        } else if (c == u'\'') {
          open.push_back(pApostrophe);
        } else if (c == u'[') {
          r += u"\\b";
          open.push_back(pWord);
        } else if (c == u'|') {
          // A bar is written when text follows it and an alternative stands before it, so "|a"
          // gives a. In "a||b" the second bar finds r ending in one and is skipped, giving a|b.
          if (i + 1 < n && !r.empty() && r.back() != u'|') r += u'|';
        } else {
          // Outside the marked parts nothing is escaped: the dot in x.y reaches the expression as
          // it is.
          r += c;
        }
        break;
      case pDouble:
      case pApostrophe: {
        const char16_t quote = open.back() == pDouble ? u'"' : u'\'';
        if (c != quote) {
          copyEscaped(c);
        } else if (i + 1 < n && Pattern[i + 1] == quote) {
          // A doubled quote stands for one quote character. The extra step of i passes the second
          // one, which would otherwise close the part: 'it''s' gives it's.
          copyEscaped(c);
          ++i;
        } else {
          if (quote == u'"') r += u"(?-i)";
          open.pop_back();
        }
        break;
      }
      case pWord:
        if (c == u'"') {
          r += u"(?i)";
          open.push_back(pDouble);
        } else if (c == u'\'') {
          open.push_back(pApostrophe);
        } else if (c == u']') {
          r += u"\\b";
          open.pop_back();
        } else {
          copyEscaped(c);
        }
        break;
    }
  }
  // A part still open at the end gets no closing marker, so "[open" gives \bopen.
  return r;
}

std::unique_ptr<TMessageFilter> ConvertOldRule(const TMsgFilter &R, int ListIndex) {
  auto F = std::make_unique<TMessageFilter>();
  const TFilterActions &A = R.Actions;
  F->SetName(R.Name);
  F->SetUID(MakeFilterUID());
  F->SetIsActive(R.Active);
  F->SetIsContinue(A.Has(faoContinueProcessing));
  F->SetIsManual(A.Has(faoManualOnly));
  F->SetIsHotkey(A.Has(faoHotKey));
  F->SetIsCheckRuleHotkey(A.Has(faoHKCheckMsg));
  F->SetIsSendNow(A.Has(faoSendNow));
  F->SetIsSendQueue(!A.Has(faoSendNow));
  F->SetHotkey(R.HotKey());

  TMsgComplexFilter outer;
  std::vector<TActionLine> actions;
  // A rule for known senders ends here. Its lines, option flags and other actions are ignored, and
  // the move is written even when the target is the watched folder.
  if (A.Has(faoIsKnown)) {
    auto known = std::make_unique<TMsgAddressBookFilter>();
    known->Match = mamSender;
    known->Contains = true;
    outer.Add(std::move(known));
    actions.push_back(TLineBuilder(u"MoveMessage").Word(u"AutoFolder").Value(u"folder", FolderPath(R.Target)).Done());
    F->SetFilterText(outer.GetText());
    SetActionLines(*F, actions);
    return F;
  }
  // Selective download rules carry a kill action instead of action lines, so they return before
  // any are written.
  if (ListIndex == 4) {
    outer.Add(SelectiveCondition(R));
    F->SetKillAction(A.Has(faoKillIgnore) ? fkaIgnore : fkaKill);
    if (A.Has(faoKillFromFile)) {
      F->SetLoadListFromFile(true);
      F->SetListFile(R.KillFile);
    }
    F->SetFilterText(outer.GetText());
    return F;
  }

  // The text conditions of the lines and the alternative lists; the first
  // condition of an alternative list joins with OR once conditions exist.
  // With an OR they form an inner group, else they are the outer group.
  auto valid = [](const std::vector<std::u16string> &Lines) {
    // Two digits without text are no condition. This limit must agree with the one in addLines, or
    // anyOr would count lists that add nothing.
    for (const std::u16string &line : Lines)
      if (line.size() > 2) return true;
    return false;
  };
  bool anyOr = false;
  bool made = valid(R.L);
  for (const auto &alt : R.Alt) {
    if (!valid(alt)) continue;
    // An OR arises once a second list has a usable line; a single usable list, even an alternative
    // one, needs no inner group.
    if (made) anyOr = true;
    made = true;
  }
  TMsgComplexFilter *texts = &outer;
  if (anyOr) {
    auto inner = std::make_unique<TMsgComplexFilter>();
    // The address is taken before the move, after which inner is empty while outer still owns the
    // group.
    texts = inner.get();
    outer.Add(std::move(inner));
  }
  auto addLines = [&](const std::vector<std::u16string> &Lines, bool Alternative) {
    bool first = true;
    for (const std::u16string &line : Lines) {
      if (line.size() <= 2) continue;
      // The count is checked so that an alternative list with nothing before it starts with AND.
      // The first flag turns off at the first usable line, so a short line ahead of it does not
      // use up the OR.
      const TFilterLogicOperation logic = Alternative && first && texts->Count() > 0 ? floOR1 : floAND;
      first = false;
      AddItem(*texts, LineCondition(line, A.Has(faoRegExp)), logic);
    }
  };
  addLines(R.L, false);
  for (const auto &alt : R.Alt) addLines(alt, true);
  AddFurtherConditions(R, outer);

  // When the OR group is all there is, its own text is used, which saves a needless level of
  // nesting.
  if (anyOr && outer.Count() == 1) F->SetFilterText(outer.GetFilter(0)->GetText());
  else F->SetFilterText(outer.GetText());

  // Rules for read and replied messages are tied to the folder they watch. The other lists set no
  // source folder here.
  if ((ListIndex == 2 || ListIndex == 3) && R.Source) F->SetSourceFolders(1, {R.Source});
  SetActionLines(*F, ActionLines(R));
  F->SetIsHotkeyOnly(A.Has(faoHotKeyOnly));
  return F;
}

// ---- Converting an account's older rules into its filter store

void InstallOlderRuleHooks() {
  auto &S = LegacyFileServices();
  S.ConvertOldRuleToFilter = [](TUser &U, TAbstractFilterStorage &DB, const TLegacyRule &Rule,
                                int Set) -> std::shared_ptr<TAbstractMessageFilter> {
    TFilterStorage *store = FilterStoreOf(DB);
    if (!store) return nullptr;
    const TMsgFilter record(&U, Rule);
    // Sets count from 1 and rule lists from 0, so set 5 reaches list 4, selective download.
    std::unique_ptr<TMessageFilter> f = ConvertOldRule(record, Set - 1);
    f->U = &U;
    // The converted filter dies with this hook. The caller needs the one the store returns, which
    // is the one that can join a set.
    auto *own = dynamic_cast<TMessageFilter *>(store->UpdateItem(f.get()));
    if (!own) return nullptr;
    // This constructor points at the filter but shares the ownership held by Life(), so releasing
    // the pointer never deletes the filter by itself.
    return std::shared_ptr<TAbstractMessageFilter>(store->Life(), own);
  };
  S.AddToSet = [](TAbstractFilterStorage &DB, int Set, const std::shared_ptr<TAbstractMessageFilter> &F) {
    TFilterStorage *store = FilterStoreOf(DB);
    auto *f = dynamic_cast<TMessageFilter *>(F.get());
    TMsgFilterList *set = store ? store->GetFilterSet(Set) : nullptr;
    // A store, set or filter of another kind makes the hook do nothing; the casts give null for a
    // null pointer as well.
    if (set && f) set->AddFilter(f);
  };
  S.StoreSet = [](TAbstractFilterStorage &DB, int Set) {
    TFilterStorage *store = FilterStoreOf(DB);
    if (TMsgFilterList *set = store ? store->GetFilterSet(Set) : nullptr) store->UpdateItem(set);
  };
}

namespace {
// The hooks are filled when the program starts.
struct TOlderRuleHookFiller {
  // Runs while the globals of the program are built, before main. Calling InstallOlderRuleHooks
  // again just assigns the same three functions.
  TOlderRuleHookFiller() { InstallOlderRuleHooks(); }
} gOlderRuleHookFiller;
}  // namespace
