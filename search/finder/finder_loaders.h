#pragma once
// The searchers of a search: load filters of the message base that a folder
// processor hands every index record of a folder. Each first applies the
// attribute options (flags, dates, sizes, colour group) to the
// record; accepted messages and the folder's progress go to the updater.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filters/engine/filter_conditions.h"
#include "foundation/small_tasks.h"
#include "msgbase/load_filters.h"
#include "search/finder/find_params.h"

class TAdvSearchParam;
class TAdvWebLikeParams;
class TFolderBase;
class TMailFolder;
class TMailMessage;
class TMsgBaseMsgSource;
class TMsgComplexFilter;
class TMsgSource;
class TMemoryStream;

// The receiver of a search's results and progress. The base adds each
// message of a list with AddMessage and does nothing else; the search
// window's updater overrides what it shows.
class TFindMsgUpdater : public TTaskUpdater {
public:
  const char *ClassName() const override { return "TFindMsgUpdater"; }
  virtual void AddMessage(TMailMessage *) {}
  virtual void AddMessages(const std::vector<TMailMessage *> &L) {
    for (TMailMessage *m : L) AddMessage(m);
  }
  virtual void PokeMessages() {}
  virtual bool MessagesReady() { return false; }
  // The folder being read: its record count, whether newest first, the record at hand.
  virtual void UpdateFolder(TMailFolder *, std::int32_t /*Total*/, bool /*Reverse*/, std::int32_t /*Index*/) {}
  virtual void UpdateStatus(const std::u16string &) {}
  // A folder whose server could not be asked: only its local copy was
  // searched, for the reason given.
  virtual void FolderNotSearchedOnServer(TMailFolder *, const std::u16string & /*Why*/) {}
};

// The base of the searchers: the attribute options of one search.
class TFinderMsgLoader : public TMBaseDefLoadFilter {
public:
  // From the parameters; a received-before or -after day that is no valid
  // date becomes Now. The updater (may be nil) is held with one use.
  TFinderMsgLoader(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now);
  ~TFinderMsgLoader() override;

  // The attribute test of a record: deleted state, flags, arrival dates (or
  // the message's own dates), sizes and colour group as the options ask.
  virtual bool DefaultCheckMessage(TMailMessage *M) const;
  // The parts of a message the searcher reads (the base: only what an IMAP
  // server cannot test for it).
  virtual TFilterMessageParts MsgPartsRequired() const;
  // The parts the attribute options alone need: the body for bits 0 and 18,
  // and a local test for the options an IMAP search cannot express.
  TFilterMessageParts DefaultMsgParts() const;
  // The searcher's test as IMAP SEARCH keys; MultiArg tells that they are
  // several keys (parentheses when combined). A text holding a CR goes into
  // LongLiterals line by line (the answer is then empty). The base renders nothing.
  virtual std::string ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals);
  // The keys of the attribute options; none when the caller's MultiArg is set.
  std::string DefaultImapSearchText(bool MultiArg) const;
  // The folder about to be read, its open base and its number of records.
  virtual void SetFolder(TMailFolder *F, TFolderBase *B, std::int32_t Total);

  std::uint32_t Scope = 0;
  TDateTime DTBefore = 0, DTAfter = 0;  // midnight of the chosen days
  std::int64_t SzLarger = 0, SzSmaller = 0;  // bytes
  std::uint32_t Color = 0;
  TMailFolder *Folder = nullptr;
  TFindMsgUpdater *Updater = nullptr;
  std::int32_t FoundCount = 0;
  bool ReverseOrder = false;
};

// The searcher without a text condition: every record that passes the
// attribute test is a result; each record reports progress and may stop.
class TZeroTextSearcher : public TFinderMsgLoader {
public:
  using TFinderMsgLoader::TFinderMsgLoader;
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override;
  TFilterMessageParts MsgPartsRequired() const override { return DefaultMsgParts(); }
};

// A searcher that tests the text of each message that passed the attribute
// test through a message source over the folder's base.
class TMsgSrcBasicSearcher : public TFinderMsgLoader {
public:
  using TFinderMsgLoader::TFinderMsgLoader;
  ~TMsgSrcBasicSearcher() override;
  void SetFolder(TMailFolder *F, TFolderBase *B, std::int32_t Total) override;
  // Progress, then the attribute test, then Test; an accepted message goes to the updater.
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override;
  virtual bool Test(TMsgSource &Source) = 0;
  // The attribute test and Test of one record, without a word to the
  // updater: what a search thread asks of its own searcher. Stored: the
  // message's stored bytes when the caller read them (else read from the base).
  bool Matches(TMailMessage *M, std::unique_ptr<TMemoryStream> Stored);
  // The progress of one record and, when Found, the record as a result, as
  // IsMessageOK gives them; Stop as the updater asks.
  void Report(TMailMessage *M, bool Found, bool &Stop);

protected:
  std::int32_t FTotal = 0;
  std::unique_ptr<TMsgBaseMsgSource> fTestSource;
};

// "&" and "|": every (any) condition line of the text must match. With no
// non-empty line "all" takes every message that passed the attribute test
// and "any" none.
class TAllTextSearcher : public TMsgSrcBasicSearcher {
public:
  TAllTextSearcher(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now, bool AFindAll = true);
  ~TAllTextSearcher() override;
  // Its conditions fold the body as they compare it: the source leaves the body's case alone.
  void SetFolder(TMailFolder *F, TFolderBase *B, std::int32_t Total) override;
  bool Test(TMsgSource &Source) override;
  TFilterMessageParts MsgPartsRequired() const override;
  std::string ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals) override;
  std::vector<std::unique_ptr<TAdvSearchParam>> Strs;
  const bool FindAll;
};
class TAnyTextSearcher : public TAllTextSearcher {
public:
  TAnyTextSearcher(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now)
      : TAllTextSearcher(P, AUpdater, Now, false) {}
};

// "@": a web-like query over the parts its scope names.
class TWebTextMsgSearcher : public TMsgSrcBasicSearcher {
public:
  TWebTextMsgSearcher(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now);
  ~TWebTextMsgSearcher() override;
  bool Test(TMsgSource &Source) override;
  TFilterMessageParts MsgPartsRequired() const override;
  std::string ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals) override;
  std::unique_ptr<TAdvWebLikeParams> AdvWeb;
};

// "?" (or any other text): a condition group of the sorting office, which
// carries all of its conditions; only the index flag masks narrow it besides.
class TAdvFilterMsgSearcher : public TMsgSrcBasicSearcher {
public:
  TAdvFilterMsgSearcher(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now);
  ~TAdvFilterMsgSearcher() override;
  bool DefaultCheckMessage(TMailMessage *) const override { return true; }
  bool Test(TMsgSource &Source) override;
  TFilterMessageParts MsgPartsRequired() const override;
  std::string ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals) override;
  std::unique_ptr<TMsgComplexFilter> AdvFilter;
};

// The searcher the parameters' text chooses (FinderSearcherKind), with a use
// count of 0: the caller takes the first use.
TFinderMsgLoader *CreateFinderSearcher(const TFindMsgParams &P, TFindMsgUpdater *AUpdater, TDateTime Now);
