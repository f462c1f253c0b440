// The content layout with overlap: an exact search that scales.
//
// OverlapSearch lays files out into one content area in the order they are
// presented and, for each, applies the builder's layout rule: the file goes to the
// lowest position p with p + size <= end at which its bytes already occur in the
// area laid out so far (a match may span the bytes of several earlier files), and
// is appended at end only when they occur nowhere. The result is byte for byte the
// one an exhaustive scan of every position gives; the index only makes it fast.
//
// The index. The area is cut into 8-byte tiles, and the tile at every multiple of
// 16 goes into a hash table whose buckets chain their tiles. An occurrence at p of
// a needle of at least 23 bytes covers, for exactly one residue r of the needle
// offset modulo 16, the whole tiles at needle offsets r, r + 16, ... So for each
// residue the search picks one offset whose bucket is short, walks that bucket and
// verifies its candidates from the lowest up; the lowest verified p over the
// sixteen residues is the answer. A tile whose window (from 16 bytes before it to
// 24 after its start) has period 8 lies inside a stretch of period 8 (a run of one
// byte value, or a repeated 2-, 4- or 8-byte pattern) and is left out of the
// index, so such stretches never grow a bucket. The search stays exact because it
// only anchors on needle offsets whose window breaks period 8 (every needle
// without period 8 has one in every residue), and a needle that has period 8 as a
// whole is looked for at the first tile at or after the start of such a stretch:
// that tile's window holds the byte before the stretch, so the tile is indexed.
//
// Other paths, all exact: needles of 1 to 3 bytes answer from tables of the first
// occurrence of every 1-, 2- and 3-byte value, filled lazily as far as questions
// need; needles of 4 to 22 bytes that were declared with Expect answer from
// ShortNeedles, which checks every start position once as the area grows (others
// are scanned for); an exact duplicate of an earlier file answers from a map of
// content hashes (its earlier place is the answer, or, when that copy was
// appended, an upper bound below which only an occurrence overlapping the copy can
// lie).
//
// Early searches. Another thread may search a file ahead of its turn (SearchEarly)
// while the owner goes on placing the files before it: against the tiles linked
// so far, for the lowest occurrence that ends at or below their end, the bound.
// Such an occurrence is the file's answer in its turn too, as any other ends above
// the bound and so starts later. When there is none, AddFile only walks each
// chain, from its newest tile, down to the occurrences that end above the bound:
// the bytes placed since, a short stretch. So the long part of the search runs
// on other cores, and the result is the same.
//
// A chain can hold many tiles of the needle's word that are no occurrence of it
// (text of repeated short lines: every word of a file recurs in hundreds of
// others). Once searches meet long chains in an area of up to 64 MiB, each
// indexed tile also gets a byte: four bits of a hash of the word kTile bytes
// after it and four of the word kTile bytes before it (both within its window),
// and a candidate whose bits differ from the needle's words beside the anchor is
// turned away before the area is read.
//
// Content of a few short blocks in random order has few distinct windows too. A
// second window index, keyed by 512 bytes from the same positions, is made once
// long needles' window walks have cost about what indexing the area again would,
// if the area's long windows differ (they do not in content of one block
// repeated). The positions of a window index's long buckets are sorted, once
// walks through them have cost about what sorting them does, so that a needle
// reads its candidates there in order, from the lowest up, and walks only the
// windows linked since. And a needle too short for any window, whose anchors'
// buckets hold a large share of the tiles, reads the area from its bound up
// instead of walking the chains, for all such residues in one pass (or a byte per
// 16 of it, a hash of those bytes, once the needle is long enough): its first
// match there is its lowest. Before such a read, the first positions of the
// area's 8-byte words (WordPresence) raise its bound to where every word of the
// needle could first lie, or rule it out where one of them lies nowhere: a needle
// with one byte changed, which would otherwise read the whole area to learn that
// it occurs nowhere, mostly reads none of it.
//
// Memory: three eighths of a byte per byte of capacity for the tiles' links (4
// bytes per 16) and the buckets (8 bytes per 64 to 128, at most 16 MiB), about half as much again
// once the window index is made (4 bytes per 64, and 8 per 1,024 to 2,048), as
// much again for the long windows where they are made, up to 4 bytes per 64 for
// each index's sorted positions where its buckets are long, a
// sixteenth (at most 4 MiB) once the neighbour bits are kept, another sixteenth
// once the steps' hashes are (the area scans of long needles), 4.25 MiB for the
// words' first positions once the area is read for a needle, a 12-byte
// record per distinct file content, and the first-occurrence tables, which grow
// with the distinct 1-, 2- and 3-byte values found (at most 64 MiB, for an area
// holding every 3-byte value), and only once needles that short are asked for.
//
// Ownership: the caller owns the area and keeps it allocated and otherwise unwritten
// while the search lives; the search appends files into it and owns its index.
#ifndef ZZD_INDEX_IMAGE_OVERLAP_SEARCH_H_
#define ZZD_INDEX_IMAGE_OVERLAP_SEARCH_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "base/heap_array.h"
#include "base/memory_hints.h"
#include "base/threads.h"
#include "index_image/placed_files.h"
#include "index_image/short_needles.h"
#include "index_image/word_presence.h"

namespace zzd {

// A block of memory that its owner is about to free.
struct ReleasableBlock {
  std::uint8_t* data;
  std::size_t size;
};

class OverlapSearch {
 public:
  // What a search made ahead of a file's turn, on another thread, found among the
  // bytes laid out and indexed by then (SearchEarly); AddFile then only has to look
  // at the occurrences that end above bound.
  struct EarlySearch {
    bool searched = false;       // false: nothing was found out, and AddFile searches as usual
    std::uint32_t bound = 0;     // every occurrence ending at or below this was looked at
    std::uint32_t position = 0;  // the lowest of those, or kNoOccurrence
    std::uint32_t tiles = 0;     // in the buckets of the offsets below, at the time
    // Per residue of the tile step, the needle offset whose tile was looked up.
    std::uint32_t offsets[16] = {};
  };
  static constexpr std::uint32_t kNoOccurrence = 0xFFFFFFFFu;

  OverlapSearch();
  ~OverlapSearch();
  OverlapSearch(const OverlapSearch&) = delete;
  OverlapSearch& operator=(const OverlapSearch&) = delete;

  // Prepares an empty layout into area, which holds capacity bytes; hints reach the
  // index's large tables. False when the index cannot be allocated. Call once.
  bool Init(std::uint8_t* area, std::uint32_t capacity, MemoryHints hints = {});

  // Finishes the work that still reads the area (indexing the last file appended,
  // the short files' check on the helper thread), so that its block may be moved
  // or freed. Changes no result.
  void Settle();

  // Stops the helper thread, which may be reading the area, before the area and
  // the index are given back (LargeBlocks). Nothing may be added afterwards.
  void StopHelper();

  // The index's blocks that hold most of its memory (the links of the tile and
  // window indexes, the neighbour bits), so that a caller may have the host take
  // their pages back on several threads before the search is freed. REQUIRES:
  // StopHelper called.
  std::vector<ReleasableBlock> LargeBlocks();

  // Moves the layout to area, a larger block that holds capacity bytes and already
  // starts with the end() bytes laid out so far (the old block, grown). The index
  // grows with it; a result is the same as had the larger block been given to
  // Init. False when the index cannot grow: the search then still uses the old
  // block and capacity. REQUIRES: capacity >= the capacity so far, and Settle
  // called since the last AddFile unless the old block is still there to read.
  bool Grow(std::uint8_t* area, std::uint32_t capacity);

  // Has the host commit the tile links that indexing the area bytes from from to to
  // will write (CommitBlock). Changes nothing the search sees; may run on another
  // thread while the search works, but not during Init or Grow. REQUIRES: to is at
  // most the capacity.
  void CommitIndex(std::uint32_t from, std::uint32_t to);

  // Declares a file that is going to be placed, so that a file of 4 to 22 bytes is
  // answered without a scan of the area. Declaring is optional and changes no
  // result. REQUIRES: no AddFile yet.
  void Expect(const std::uint8_t* bytes, std::uint32_t size);

  // Adds one file of size bytes to the layout and returns its position in the
  // area: the lowest earlier occurrence of its bytes, or end() before the call
  // when they were appended. The bytes may lie at the area's end already (from end() on), where
  // they then stay or are left as free room. An appended file is indexed at the
  // next AddFile or Grow, so its bytes may be read on another thread meanwhile.
  // REQUIRES: Init succeeded, size >= 1, end() + size <= capacity.
  std::uint32_t AddFile(const std::uint8_t* bytes, std::uint32_t size);
  // As AddFile, with ContentHash(bytes, size) worked out already (by the thread
  // that read the file, say).
  std::uint32_t AddFile(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t content_hash);
  // As AddFile, with what SearchEarly found out about the same bytes (when
  // early->searched), so that only occurrences ending above early->bound are
  // looked for here.
  std::uint32_t AddFile(const std::uint8_t* bytes, std::uint32_t size, std::uint64_t content_hash,
                        const EarlySearch* early);

  // Searches the bytes laid out and indexed so far for needle, on any thread, while
  // the owner goes on adding files: the lowest occurrence that ends at or below
  // the indexed end of this moment. Leaves out->searched false for a needle that
  // other paths answer (shorter than 23 bytes, or of period 8), one whose buckets
  // are long, and while the index is rebuilt (Grow) or relinked on several
  // threads. Allocates nothing and changes no result. REQUIRES: the area stays
  // in place meanwhile (the caller keeps Grow's move of it and the search's end
  // apart from this call).
  void SearchEarly(const std::uint8_t* needle, std::uint32_t size, EarlySearch* out) const;

  // The hash by which the search knows the files placed so far.
  static std::uint64_t ContentHash(const std::uint8_t* bytes, std::uint32_t size);

  // The number of tile candidates for one file above which the window index is
  // made (16,384 by default). Changes no result; tests lower it to 0 so that small
  // sets use the window index too.
  void set_window_trigger(std::uint64_t tiles) { window_trigger_ = tiles; }

  // The window candidates that searches of needles of 575 bytes or more meet, in
  // all, after which the long-window index is made; only residues of 4,096
  // candidates or more count, and only those try it then. By default a quarter of
  // the windows indexed at the time. Changes no result; tests set 0, so that the
  // index is made at the first such search and tried for every residue.
  void set_long_window_trigger(std::uint64_t candidates);

  // The links that window walks through buckets of 1,024 windows or more pass, in
  // all, after which the positions of such buckets are sorted (by default a
  // sixteenth of the windows indexed; counted again from 0 after each sort, for the
  // windows linked since). Changes no result; tests set 0, so that every bucket
  // walked is sorted at once, and again whenever it has grown.
  void set_sorted_window_trigger(std::uint64_t links);

  // The number of tiles of an anchor's bucket from which a search first looks among
  // the bucket's lowest tiles (16,384 by default). Changes no result; tests lower
  // it so that small sets go that way too.
  void set_bottom_from(std::uint32_t tiles) { bottom_from_ = tiles; }

  // The candidates of one chain that a search gathers before it verifies them
  // (65,536 by default, at least 1), and so the memory its walks hold. Changes no
  // result; tests lower it so that small sets verify in batches too.
  void set_most_kept(std::size_t candidates) { most_kept_ = std::max<std::size_t>(candidates, 1); }

  // The appended size from which the index's work for an appended file is shared
  // with the helper thread (256 KiB by default): the tiles here, the short needles
  // and the window index there; and the growth from which the short needles' scan
  // is shared among several threads (8 MiB by default). Changes no result; tests
  // lower both to 0. The same size also starts sharing the finding of a growth's
  // tiles' and windows' buckets among threads (8 MiB by default).
  void set_parallel_from(std::uint32_t bytes) {
    parallel_from_ = bytes;
    shared_index_from_ = bytes;
    short_needles_.set_threads_from(bytes);
  }

  // Tells how many files are going to be placed (a hint; optional, changes no
  // result), so that the memory of their content hashes is made once.
  void ExpectFiles(std::size_t count) { placed_.Reserve(count); }

  // Bytes laid out so far.
  std::uint32_t end() const { return end_; }

 private:
  // A hash bucket: its newest tile and how many tiles it holds. Its tiles are
  // chained through next_ from the newest down, so adding a tile touches only its
  // bucket and its own link, written in order. In the tile index each link also
  // carries a few bits of its tile's hash (see kLinkBits).
  struct Bucket {
    std::uint32_t last;
    std::uint32_t count;  // 0: empty, and last means nothing
  };
  // A bucket of the tile index, whose links carry tags: tiles packs the count of
  // its tiles (in the low kCountBits, staying at their top once there) with a bit
  // for each group of tags among them (above), so that a search for a tag that
  // the bucket has never held walks nothing. Both change in one store.
  struct TileBucket {
    std::uint32_t last;
    std::uint32_t tiles;  // count 0: empty, and last means nothing
  };

  // First occurrence (plus one, 0 for none yet) of every value of width bytes,
  // complete for the start positions below frontier. The values are kept in pages
  // of 256 by their higher bytes, made as the scan meets them, so a table costs
  // memory only for the values the area holds.
  //
  // Filling the table costs a random access per position, so a value not in it is
  // first looked for on its own, by a scan many times faster, from where its last
  // such scan ended; its first occurrence found that way goes into the table too.
  // Only once these scans have read several times the area does the table fill
  // instead, which bounds the work for any number of distinct values asked.
  struct GramTable {
    std::vector<HeapArray<std::uint32_t>> pages;  // every page, empty until made; none until used
    std::uint32_t frontier = 0;
    bool abandoned = false;     // an allocation failed; the table is not used any more
    std::uint64_t scanned = 0;  // bytes read by the scans for single values
    // Per value asked but not yet found: no occurrence starts below this.
    std::unordered_map<std::uint32_t, std::uint32_t> absent_below;
  };

  // A residue of the tile step stands for this many of the window index's step.
  static constexpr std::uint32_t kWindowsPerResidue = 4;

  // One chosen needle offset of a residue, with its tile and bucket, in the tile
  // index or, when long_key is set, kWindowsPerResidue in the window index: one for
  // each residue of its step that the residue stands for (count is then their sum).
  struct Anchor {
    std::uint32_t offset;
    std::uint64_t word;
    std::uint32_t bucket;
    std::uint32_t count;
    bool long_key;
    // Found among the lowest tiles of its bucket (or no better than an answer
    // already found): the residue needs no walk.
    bool answered = false;
    // With long_key: the windows are the long-window index's.
    bool long_windows = false;
    // The window index's: as offset, word and bucket, one per residue of its step.
    std::uint32_t window_offsets[kWindowsPerResidue] = {};
    std::uint64_t window_words[kWindowsPerResidue] = {};
    std::uint32_t window_buckets[kWindowsPerResidue] = {};
  };

  // Where the positions of one long bucket of a window index lie in its sorted
  // positions: count of them from begin on, lowest first.
  struct SortedRun {
    std::uint32_t begin;
    std::uint32_t count;
  };
  // Every fourth sampled position again, keyed by the whole window of kWindow
  // bytes from it; made only once a search meets long buckets in the tile index.
  struct WindowIndex {
    HeapArray<std::uint32_t> next;  // as next_
    HeapArray<Bucket> buckets;
    int hash_shift = 0;
    std::uint32_t indexed = 0;  // positions below this are in the index
    // The positions below sorted_below of each bucket of sorted_from_ windows or
    // more at the time, lowest first, once walks of such buckets have cost about
    // what sorting them does (SortWindows): a walk then reads only the positions
    // linked since, and its candidates below are read in order.
    HeapArray<std::uint32_t> sorted;
    std::unordered_map<std::uint32_t, SortedRun> runs;  // by bucket
    std::uint32_t sorted_below = 0;
    std::uint64_t walked = 0;  // links of long buckets walked since, or since made
  };

  std::uint32_t Find(const std::uint8_t* needle, std::uint32_t size, std::uint64_t hash,
                     const EarlySearch* early);
  bool FindAbove(const std::uint8_t* needle, std::uint32_t size, std::uint32_t low,
                 const std::uint32_t* offsets, std::uint32_t* found);
  template <typename ProbeAt>
  void PrefetchProbes(const std::uint8_t* needle, std::uint32_t size, std::uint32_t most,
                      ProbeAt probe_at) const;
  // Chains to walk side by side (WalkChains): the links of an index, the bytes
  // between its positions, the bits of a link that give its position, and per
  // chain the positions its walk keeps.
  struct ChainSet {
    const std::uint32_t* next;
    std::uint32_t step;
    std::uint32_t position_mask;
    std::uint32_t chains;
    std::vector<std::uint32_t>* kept;
  };
  ChainSet TileChains();
  template <typename Keep>
  bool WalkChains(const ChainSet& set, std::uint32_t* links, const std::uint64_t* lowest,
                  std::uint32_t most, std::size_t most_kept, Keep keep);
  std::uint32_t Search(const std::uint8_t* needle, std::uint32_t size, std::uint32_t low,
                       std::uint32_t limit);
  std::uint32_t FindGram(const std::uint8_t* needle, std::uint32_t width, std::uint32_t limit);
  bool NoteGram(GramTable& table, std::uint32_t value, std::uint32_t at);
  std::uint32_t ScanShort(const std::uint8_t* needle, std::uint32_t size, std::uint32_t low,
                          std::uint32_t limit) const;
  // The lowest occurrence below limit, or kNotFound; its walks end at low, below
  // which no occurrence starts.
  std::uint32_t FindIndexed(const std::uint8_t* needle, std::uint32_t size, std::uint32_t low,
                            std::uint32_t limit);
  std::uint32_t FindPeriodic(const std::uint8_t* needle, std::uint32_t size, std::uint32_t limit);
  std::uint32_t ScanTiles(const std::uint8_t* needle, std::uint32_t size, const Anchor& anchor,
                          std::uint64_t from, std::uint32_t best) const;
  void ReadInParts(std::uint64_t first, std::uint64_t last,
                   const std::function<void(std::uint64_t, std::uint64_t)>& scan) const;
  template <typename MakePasses>
  std::uint32_t ScanParts(const std::uint8_t* needle, std::uint32_t size,
                          const std::uint32_t* offsets, std::uint32_t most, std::uint64_t first,
                          std::uint64_t last, std::uint32_t low, std::uint32_t best,
                          MakePasses make_passes) const;
  std::uint32_t ScanResidues(const std::uint8_t* needle, std::uint32_t size,
                             const std::uint32_t* offsets, std::uint32_t count, std::uint32_t low,
                             std::uint32_t best) const;
  std::uint32_t BoundByWords(const std::uint8_t* needle, std::uint32_t size, std::uint32_t low,
                             std::uint32_t best, Anchor* anchors);
  // A residue not answered yet whose anchor's tile bucket is long enough that it
  // may read the area instead of walking the chain (FindIndexed).
  bool ReadsArea(const Anchor& anchor) const {
    return !anchor.answered && !anchor.long_key && anchor.count != 0 &&
           anchor.count >= bottom_from_;
  }
  bool SignSteps();
  void DropSignatures();
  std::size_t SixteenthsBytes() const;
  bool SixteenthFits(std::size_t bytes) const;
  bool ScanSteps(const std::uint8_t* needle, std::uint32_t size, const std::uint32_t* residues,
                 std::uint32_t count, std::uint32_t low, std::uint32_t* best) const;
  bool ChooseAnchor(const std::uint8_t* needle, std::uint32_t size, std::uint32_t residue,
                    Anchor* anchor) const;
  void ChooseFromEveryOffset(const std::uint8_t* needle, std::uint32_t size, std::uint32_t residue,
                             Anchor* anchor) const;
  bool ConsiderAnchor(const std::uint8_t* needle, std::uint32_t size, std::uint32_t offset,
                      bool chosen, Anchor* anchor) const;
  bool Matches(const std::uint8_t* needle, std::uint32_t size, std::uint32_t position) const;
  std::uint32_t BucketOf(std::uint64_t word) const;
  std::uint32_t TagOf(std::uint64_t word) const;
  // The newest tile of the bucket, or kEndOfChain when none of its tiles may carry
  // tag (as in a link).
  std::uint32_t NewestTile(std::uint32_t bucket, std::uint32_t tag) const;
  const std::vector<std::uint32_t>* BottomOf(std::uint32_t bucket);
  std::uint32_t PendingTile() const;
  std::uint32_t TileCode(std::uint32_t tile) const;
  std::uint32_t WindowBucket(std::uint32_t position) const;
  void CodeOnThreads(std::uint32_t first, std::uint32_t count, std::uint32_t* links,
                     bool windows) const;
  std::size_t IndexShares(std::uint32_t count, bool windows) const;
  bool IndexOnThreads(std::uint32_t first, std::uint32_t count, std::size_t shares, bool windows);
  void IndexNewTiles();
  void IndexLastAppend();
  void IndexAppended(std::uint32_t size);
  bool StartHelper();
  struct Helper;
  void HelperLoop(Helper* helper);
  void PostToHelper(bool windows_due, bool needles_due);
  void WaitForNeedles();
  template <typename BucketType>
  bool SizeTable(std::uint32_t capacity, std::uint32_t step, std::size_t per_bucket,
                 HeapArray<std::uint32_t>* next, HeapArray<BucketType>* buckets,
                 int* hash_shift) const;
  bool StartWindowIndex();
  void IndexNewWindows();
  bool StartNeighbours();
  void NoteNeighbours(std::uint32_t first, std::uint32_t last);
  void ChooseWindowAnchor(const std::uint8_t* needle, std::uint32_t size, std::uint32_t residue,
                          Anchor* anchor) const;
  void ChooseLongWindowAnchor(const std::uint8_t* needle, std::uint32_t size, std::uint32_t residue,
                              Anchor* anchor) const;
  template <typename BucketOfWindow>
  void ChooseWindows(const std::uint8_t* needle, std::uint32_t size, std::uint32_t residue,
                     std::uint32_t window, const WindowIndex& index, bool long_windows,
                     Anchor* anchor, BucketOfWindow bucket_of) const;
  bool LongWindowsVary() const;
  std::uint64_t UnsortedWindows(const WindowIndex& index, std::uint32_t bucket) const;
  void SortWindows(WindowIndex& index);
  void ChooseRunFilter(const std::uint8_t* needle, std::uint32_t size, std::uint32_t offset,
                       const std::uint32_t** from, const std::uint32_t** end,
                       std::int64_t* shift) const;
  bool StartLongWindowIndex();
  void IndexNewLongWindows();

  std::uint8_t* area_ = nullptr;  // borrowed
  std::uint32_t end_ = 0;
  std::uint32_t unindexed_ = 0;  // the size of the last file appended, until it is indexed
  MemoryHints hints_;
  HeapArray<std::uint32_t> next_;  // per indexed tile, the next older one of its bucket
  HeapArray<TileBucket> buckets_;
  int hash_shift_ = 0;               // 64 minus the bucket index width
  std::uint32_t indexed_tiles_ = 0;  // tiles below this have been indexed or left out
  // For SearchEarly on other threads. The tiles below published_tiles_ are linked,
  // and the area below published_tiles_ * kStep laid out; a bucket's count and
  // newest tile are stored with release order after the tile's own link, so a
  // chain read from any bucket leads through linked tiles only. While the tables
  // are rebuilt or relinked on several threads, early_mutex_ is held exclusively
  // (early_paused_ set first, so that the early searches give way at once).
  std::atomic<std::uint32_t> published_tiles_{0};
  mutable std::shared_mutex early_mutex_;
  std::atomic<bool> early_paused_{false};
  GramTable grams_[3];          // widths 1, 2, 3; tables owned
  ShortNeedles short_needles_;  // the declared files of 4 to 22 bytes
  WindowIndex windows_;
  // The same positions keyed by longer windows, made only for content whose
  // windows are few (see set_long_window_trigger).
  WindowIndex long_windows_;
  std::uint64_t long_walked_ = 0;  // window candidates of long needles so far, until made
  bool long_failed_ = false;       // not allocated; not tried again
  // Per tile, the NeighbourBits of the words kTile bytes on (high half) and back;
  // complete below indexed_tiles_ once made, empty before (StartNeighbours).
  HeapArray<std::uint8_t> neighbours_;
  bool neighbours_failed_ = false;  // too large or not allocated; not tried again
  // Per step of the area below signed_steps_, a hash of its bytes (ScanSteps); empty
  // until first wanted, then room for the whole capacity.
  HeapArray<std::uint8_t> signatures_;
  std::uint32_t signed_steps_ = 0;
  bool signatures_failed_ = false;  // not allocated; not tried again
  // The first positions of the area's words, once residues of long tile buckets
  // are many (BoundByWords); taken in up to end_ at each such search.
  WordPresence presence_;
  std::uint64_t window_trigger_;     // see set_window_trigger
  std::uint32_t parallel_from_;      // see set_parallel_from
  std::uint32_t shared_index_from_;  // see set_parallel_from
  std::uint32_t bottom_from_;        // see set_bottom_from
  std::size_t most_kept_;            // see set_most_kept
  std::uint64_t long_trigger_;       // see set_long_window_trigger
  std::uint64_t long_from_;          // see set_long_window_trigger
  std::uint64_t sorted_trigger_;     // see set_sorted_window_trigger
  std::uint32_t sorted_from_;        // see set_sorted_window_trigger

  // The helper thread, started when first wanted. While the owner indexes a large
  // append's tiles, it indexes the append's windows, and, for a small area, its
  // short needles; the owner then waits for it. For a large area it checks the
  // short needles against the appended bytes in the background, and the owner
  // waits for that only before it asks about a short needle or moves the area.
  // Each thread writes only its own index; the area below end_ never changes.
  struct Helper {
    ThreadGroup thread;  // the one helper thread, joined by ~OverlapSearch after stop
    std::mutex mutex;
    std::condition_variable wake;  // to the thread: work is due, or stop
    std::condition_variable done;  // to the owner: work is done
    bool windows_due = false;
    // With cores to spare the thread waits for new work a while before it sleeps,
    // as a wake costs the owner more than the work of a batch; the owner wakes it
    // only when it sleeps, and counts what it hands over in posts.
    bool spins = false;
    bool sleeping = false;
    std::atomic<std::uint32_t> posts{0};
    std::uint32_t needles_goal = 0;   // check the short needles up to this end
    std::uint32_t needles_taken = 0;  // the goal of the check begun last
    std::uint32_t needles_done = 0;
    bool stop = false;
  };
  std::unique_ptr<Helper> helper_;
  bool needles_on_helper_ = false;   // the short needles are checked in the background
  std::uint32_t needles_asked_ = 0;  // the last end handed to the background check
  std::uint32_t capacity_ = 0;
  PlacedFiles placed_;                     // by content hash
  std::vector<std::uint32_t> candidates_;  // tiles of a chain to try (FindPeriodic)
  // Per residue, the tiles of its chain that its walk kept, and per residue's part
  // of the window index's step, the windows (FindIndexed, FindAbove).
  std::vector<std::uint32_t> chain_tiles_[16];
  std::vector<std::uint32_t> window_tiles_[16 * kWindowsPerResidue];
  // The candidates of a stretch of a sorted run that its filter passed.
  std::vector<std::uint32_t> run_candidates_;
  // The lowest tiles' links of buckets of very many tiles, lowest first
  // (BottomOf); made again after Grow, which renumbers the buckets.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> bottoms_;
};

}  // namespace zzd

#endif  // ZZD_INDEX_IMAGE_OVERLAP_SEARCH_H_
