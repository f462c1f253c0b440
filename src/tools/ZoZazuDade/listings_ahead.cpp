#include "tools/ZoZazuDade/listings_ahead.h"

#include <algorithm>
#include <new>
#include <thread>
#include <utility>

#include "tools/ZoZazuDade/pack_entries.h"

namespace zzd {

void DirectoryListing::Make(const std::wstring& path) {
  files.clear();
  subdirectories.clear();
  children.clear();
  known = GetDirectoryId(path, &id);
  listed = ListDirectory(path, files, subdirectories);
  // Taken at once, before anything else can record a failure on this thread.
  why = listed ? HostError{} : LastHostError();
}

ListingsAhead::~ListingsAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    stop_flag_.store(true);
  }
  work_.notify_all();
  threads_.Join();
}

ListingsAhead::Ticket ListingsAhead::AddSlot(std::unique_ptr<Slot> slot) {
  const Ticket ticket = slots_.size();
  slots_.push_back(std::move(slot));
  if (most_threads_ == 0) {
    slots_.back()->state = State::kLeft;
  } else {
    asked_.push_back(ticket);
    asked_count_.store(asked_.size());
  }
  return ticket;
}

// One more thread while more listings wait than threads have started, besides
// the one that the walk is about to make itself (so a walk of one directory
// starts none). Only the walk's thread starts them. REQUIRES: the mutex held.
void ListingsAhead::StartThreadIfDue() {
  if (threads_.size() < most_threads_ && asked_.size() > threads_.size() + 1) {
    threads_.Start([this] { Run(); });
  }
}

ListingsAhead::Ticket ListingsAhead::Ask(const std::wstring& path,
                                         const std::vector<DirectoryId>& ancestors) {
  auto slot = std::make_unique<Slot>();
  slot->path = path;
  if (expand_ahead_) slot->ancestors = ancestors;
  if (most_threads_ == 0) return AddSlot(std::move(slot));
  std::unique_lock<std::mutex> lock(mutex_);
  const Ticket ticket = AddSlot(std::move(slot));
  StartThreadIfDue();
  // Only a thread asleep needs the host to wake it.
  const bool wake = sleeping_ > 0;
  lock.unlock();
  if (wake) work_.notify_one();
  return ticket;
}

ListingsAhead::Ticket ListingsAhead::Child(const DirectoryListing& listing, std::size_t index,
                                           const std::wstring& path,
                                           const std::vector<DirectoryId>& ancestors) {
  if (index < listing.children.size()) return listing.children[index];
  return Ask(path, ancestors);
}

void ListingsAhead::Take(Ticket ticket, DirectoryListing* listing) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  if (most_threads_ > 0) lock.lock();
  std::unique_ptr<Slot>& held = slots_[ticket];
  Slot& slot = *held;
  if (slot.state == State::kAsked) {
    asked_.erase(std::find(asked_.rbegin(), asked_.rend(), ticket).base() - 1);
    asked_count_.store(asked_.size());
    slot.state = State::kLeft;
  }
  StartThreadIfDue();
  if (slot.state == State::kListing) {
    // A listing takes some microseconds, less than a thread's sleep and wake-up
    // on some hosts: it is awaited awake for a while first.
    lock.unlock();
    constexpr int kSpins = 20000;
    for (int spin = 0; spin < kSpins && slot.state.load() == State::kListing; ++spin) {
      std::this_thread::yield();
    }
    lock.lock();
    done_.wait(lock, [&slot] { return slot.state != State::kListing; });
  }
  // Taken off the list under the mutex; freed, which can take a while, after.
  std::unique_ptr<Slot> taken = std::move(held);
  if (lock.owns_lock()) lock.unlock();
  if (taken->state == State::kDone) {
    held_names_ -= taken->listing.files.size() + taken->listing.subdirectories.size();
    *listing = std::move(taken->listing);
    return;
  }
  // No thread made it (or one ran out of memory making it): made here.
  listing->Make(taken->path);
}

// The slots of the subdirectories of the slot's directory, which the walk is
// going to walk, once the slot is listed: none for a link back into its own
// ancestry, where the walk goes no further.
std::vector<std::unique_ptr<ListingsAhead::Slot>> ListingsAhead::ChildrenOf(Slot& slot) const {
  std::vector<std::unique_ptr<Slot>> children;
  const DirectoryListing& listing = slot.listing;
  if (!expand_ahead_ || !listing.listed || held_names_.load() > kMostHeldNames) return children;
  std::vector<DirectoryId> ancestors = std::move(slot.ancestors);
  if (listing.known) {
    if (std::find(ancestors.begin(), ancestors.end(), listing.id) != ancestors.end()) {
      return children;
    }
    ancestors.push_back(listing.id);
  }
  children.reserve(listing.subdirectories.size());
  for (const std::wstring& name : listing.subdirectories) {
    auto child = std::make_unique<Slot>();
    child->path = JoinHostPath(slot.path, name);
    child->ancestors = ancestors;
    children.push_back(std::move(child));
  }
  return children;
}

void ListingsAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!stop_ && asked_.empty()) {
      // The next listings are asked for within microseconds, while a sleep and a
      // wake-up cost more on some hosts: a thread looks for work awake for a while
      // before it sleeps.
      lock.unlock();
      constexpr int kSpins = 2000;
      for (int spin = 0; spin < kSpins && asked_count_.load() == 0 && !stop_flag_.load(); ++spin) {
        std::this_thread::yield();
      }
      lock.lock();
      ++sleeping_;
      work_.wait(lock, [this] { return stop_ || !asked_.empty(); });
      --sleeping_;
    }
    if (stop_) return;
    const Ticket ticket = asked_.back();
    asked_.pop_back();
    asked_count_.store(asked_.size());
    Slot& slot = *slots_[ticket];
    slot.state = State::kListing;
    lock.unlock();
    // An exception would end the process on this thread; the walk's own thread
    // then makes the listing again, where a failure is reported as usual.
    bool made = true;
    std::vector<std::unique_ptr<Slot>> children;
    try {
      slot.listing.Make(slot.path);
      children = ChildrenOf(slot);
      slot.listing.children.reserve(children.size());
    } catch (const std::bad_alloc&) {
      made = false;
    }
    lock.lock();
    if (made) {
      // The walk takes the children from the listing; with none there (memory ran
      // out making them) it asks for them itself.
      for (std::unique_ptr<Slot>& child : children) {
        slot.listing.children.push_back(AddSlot(std::move(child)));
      }
      held_names_ += slot.listing.files.size() + slot.listing.subdirectories.size();
    }
    slot.state = made ? State::kDone : State::kLeft;
    done_.notify_all();
    const bool more = asked_.size() > 1 && sleeping_ > 0;
    if (more) work_.notify_one();
  }
}

}  // namespace zzd
