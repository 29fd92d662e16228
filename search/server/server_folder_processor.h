#pragma once
// The finder's search of IMAP folders: the server is asked with the
// searcher's IMAP rendering (after the folder was listed, so that every
// message on the server has a record with its envelope), and its hits join
// the messages whose local copy passes the searcher. A folder whose server
// cannot be asked (offline, refused, or a condition the server cannot test)
// is searched in its local copy alone, and the updater hears which.

#include <cstdint>
#include <set>

#include "search/finder/finder_holder.h"

class TServerFolderFinderProcessor : public TFinderFolderProcessor {
public:
  using TFinderFolderProcessor::TFinderFolderProcessor;
  // Folders that mirror a mailbox of an IMAP server.
  static bool IsServerFolder(TMailFolder *F);
  bool ProcessesFolder(TMailFolder *F) const override { return IsServerFolder(F); }
  void MainAction() override;
};

// The test of one folder's records once the server answered: a record the
// server found passes the attribute test alone; any other record is tested
// by the searcher only when its text is held locally (the server has
// spoken for the others).
class TServerHitsFilter : public TMBaseDefLoadFilter {
public:
  TServerHitsFilter(TFinderMsgLoader &ASearcher, std::set<std::int32_t> AHits, bool AServerAnswered);
  bool IsHeaderOK(TMailFolder *Folder, std::int32_t Index, const TUNewBaseIdxRecord &Rec) override;
  bool IsMessageOK(TMailMessage *M, TFolderBase *MB, bool &Stop) override;

private:
  TFinderMsgLoader &fSearcher;
  std::set<std::int32_t> fHits;
  bool fServerAnswered;
};
