/*
 * Checks that directory listings prepared ahead of a walk by several threads are the ones that a
 * run with no threads gives. Walk drives a ListingsAhead as a real traversal would: it asks for
 * the root, takes a listing when its directory comes off the stack, and gets a ticket for each
 * subdirectory through Child. The record it returns has a fixed order, so two runs can be compared
 * entry by entry with SameListing. Further tests drop tickets untaken and ask for a directory that
 * does not exist.
 */
#include "tools/ZoZazuDade/listings_ahead.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "tools/ZoZazuDade/pack_entries.h"

namespace zzd {
namespace {

// One directory as the walk met it.
struct Met {
  std::wstring path;
  DirectoryListing listing;
};

// The id counts only when the listing is known; by the last line both sides agree on that flag.
// The reason for a failure and the children are not compared.
bool SameListing(const DirectoryListing& a, const DirectoryListing& b) {
  if (a.known != b.known || a.listed != b.listed || a.files != b.files ||
      a.subdirectories != b.subdirectories) {
    return false;
  }
  return !a.known || a.id == b.id;
}

// The walk's own order, depth first from a stack, and its rule for links back
// into a directory's ancestry, with every listing taken from ahead.
std::vector<Met> Walk(const std::wstring& root, ListingsAhead* ahead) {
  struct Pending {
    std::wstring path;
    // Ids from the root down to the parent. Each entry has its own copy, because siblings on the
    // stack lead into different branches.
    std::vector<DirectoryId> ancestors;
    ListingsAhead::Ticket ticket;
  };
  std::vector<Met> met;
  std::vector<Pending> stack;
  stack.push_back({root, {}, ahead->Ask(root, {})});
  while (!stack.empty()) {
    Pending directory = std::move(stack.back());
    stack.pop_back();
    DirectoryListing listing;
    ahead->Take(directory.ticket, &listing);
    // The id comes with the listing, so a loop shows only after Take. For tree/d1/d2/up the id is
    // that of tree, the first ancestor: the entry is dropped and nothing below it is pushed.
    if (listing.known && std::find(directory.ancestors.begin(), directory.ancestors.end(),
                                   listing.id) != directory.ancestors.end()) {
      continue;
    }
    std::vector<DirectoryId> ancestors = directory.ancestors;
    if (listing.known) ancestors.push_back(listing.id);
    for (std::size_t i = 0; i < listing.subdirectories.size(); ++i) {
      const std::wstring path = JoinHostPath(directory.path, listing.subdirectories[i]);
      // The last subdirectory pushed is the first one popped. Child reads the listing, so this
      // loop has to run before the listing is moved into met.
      stack.push_back({path, ancestors, ahead->Child(listing, i, path, ancestors)});
    }
    met.push_back({directory.path, std::move(listing)});
  }
  return met;
}

class ListingsAheadTest : public test_support::ScratchDirTest {
 protected:
  // Three levels of four directories, each with files of differing sizes.
  void MakeTree() {
    MakeDir("tree");
    std::vector<std::string> level = {"tree"};
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<std::string> next;
      for (const std::string& parent : level) {
        for (int i = 0; i < 4; ++i) {
          const std::string child = parent + "/d" + std::to_string(i);
          MakeDir(child);
          for (int f = 0; f <= i; ++f) {
            // Sizes run from 0 bytes (depth 0, f0) to 23 (depth 2, f3); d0 holds one file and d3
            // four.
            MakeFile(child + "/f" + std::to_string(f), std::string(depth * 10 + f, 'x'));
          }
          next.push_back(child);
        }
      }
      level = std::move(next);
    }
  }
};

TEST_F(ListingsAheadTest, EveryWayOfListingGivesTheWalkTheSameListings) {
  MakeTree();
#ifndef _WIN32
  // A link back to the root, which the walk lists once more, and leaves there.
  MakeLink(Path("tree"), "tree/d1/d2/up");
#endif
  ListingsAhead serial(0, false);
  const std::vector<Met> expected = Walk(WidePath("tree"), &serial);
  // The link adds no entry, since Walk skips it before recording.
  ASSERT_EQ(expected.size(), 1u + 4 + 16 + 64);
  struct Way {
    unsigned threads;
    bool expand;
  };
  for (const Way way : {Way{1, false}, Way{4, false}, Way{1, true}, Way{4, true}, Way{7, true}}) {
    SCOPED_TRACE(testing::Message() << way.threads << " threads, expand " << way.expand);
    // Thread timing varies, so each setting is repeated with a fresh object.
    for (int round = 0; round < 5; ++round) {
      ListingsAhead ahead(way.threads, way.expand);
      const std::vector<Met> met = Walk(WidePath("tree"), &ahead);
      ASSERT_EQ(met.size(), expected.size());
      for (std::size_t i = 0; i < met.size(); ++i) {
        EXPECT_EQ(met[i].path, expected[i].path);
        EXPECT_TRUE(SameListing(met[i].listing, expected[i].listing)) << i;
      }
    }
  }
}

TEST_F(ListingsAheadTest, LeavingListingsUntakenEndsPromptly) {
  MakeTree();
  ListingsAhead serial(0, false);
  const std::vector<Met> expected = Walk(WidePath("tree"), &serial);
  for (int round = 0; round < 20; ++round) {
    ListingsAhead ahead(4, true);
    DirectoryListing root;
    ahead.Take(ahead.Ask(WidePath("tree"), {}), &root);
    ASSERT_TRUE(root.listed);
    std::vector<ListingsAhead::Ticket> tickets;
    for (std::size_t i = 0; i < root.subdirectories.size(); ++i) {
      const std::wstring path = JoinHostPath(WidePath("tree"), root.subdirectories[i]);
      tickets.push_back(ahead.Child(root, i, path, {}));
    }
    // One taken, whose own subdirectories the threads may be listing by now; the
    // rest are dropped with the object.
    DirectoryListing first;
    // The last ticket belongs to the subdirectory that Walk visits right after the root, hence
    // expected[1].
    ahead.Take(tickets.back(), &first);
    EXPECT_TRUE(SameListing(first, expected[1].listing));
  }
}

TEST_F(ListingsAheadTest, MissingDirectoryGivesItsReason) {
  // The failure must reach the caller in the listing itself, with threads or without.
  for (const unsigned threads : {0u, 3u}) {
    ListingsAhead ahead(threads, true);
    DirectoryListing listing;
    ahead.Take(ahead.Ask(WidePath("missing"), {}), &listing);
    EXPECT_FALSE(listing.known);
    EXPECT_FALSE(listing.listed);
    EXPECT_NE(listing.why.kind, HostError::Kind::kNone);
    EXPECT_TRUE(listing.children.empty());
  }
}

}  // namespace
}  // namespace zzd
