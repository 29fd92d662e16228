#pragma once
// A text search of one open folder base on several threads: each thread
// tests whole runs of the folder's records with a searcher of its own (its
// own message source, decoders and buffers over the shared base), and the
// task's own thread hands progress and results to the updater in the order
// of the walk, exactly as one searcher on one thread would.

#include <cstdint>
#include <vector>

class TFolderBase;
class TMailFolder;
class TMsgSrcBasicSearcher;

// Tests the records at Indices (in the walk's order) of the open Base of F
// with the Workers (one thread each, every one set to the folder already)
// and reports each record through Main as its IsMessageOK would. A stop the
// updater asks for ends the search: the threads take no further record and
// nothing after that record is reported. An exception a test raised is
// raised here when the report reaches its record. Answers whether the
// search was stopped.
bool SearchFolderOnThreads(TFolderBase &Base, TMailFolder *F, const std::vector<std::int32_t> &Indices,
                           TMsgSrcBasicSearcher &Main, const std::vector<TMsgSrcBasicSearcher *> &Workers);

// The number of search threads for a folder of Count records: the machine's
// cores, at most eight, and none (1: the task's own thread) for a folder too
// small to gain from them. Wanted, when not 0, is taken instead (at most one
// thread per run of records).
unsigned FolderSearchThreads(std::int32_t Count, unsigned Wanted);
