// The census of live shared objects. Objects of one kind (segment metas,
// merge operations, searcher generations) are handed to many holders that
// never report when they let go; creating each one through its kind's
// `CensusRegistry` lets the engine list exactly the objects that some holder
// still holds, without the holders' help.
//
// `CensusRegistry::track` wraps a value in a `Tracked` handle: copies share
// the value, and it is alive while any copy exists. The registry keeps only
// weak references, so it never keeps an object alive; `list` returns a strong
// handle to every live object. Dead entries are pruned lazily, when they may
// be half of the list, so tracking costs constant time on average.
//
// Registries and handles may be used from any thread. A registry's lock is
// held only for a few steps and no other lock is taken under it; values are
// destroyed after it is released.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

namespace census_detail {

// The shared record of one registry: weak references to the tracked records
// (type-erased) and the number of those still alive.
class RegistryState {
 public:
  // Takes the lock; prunes dead entries when they may be half of the list.
  std::unique_lock<std::mutex> lock_and_prune();
  void add(std::weak_ptr<void> record);
  // The last holder of a record let go.
  void release();
  std::vector<std::shared_ptr<void>> live_records();
  uint64_t live_count();
  size_t entry_count();

 private:
  void prune();

  std::mutex mutex_;
  std::vector<std::weak_ptr<void>> items_;
  uint64_t count_ = 0;
};

}  // namespace census_detail

template <class T>
class CensusRegistry;

template <class T>
class Tracked {
 public:
  const T& get() const { return record_->value; }
  const T& operator*() const { return record_->value; }
  const T* operator->() const { return &record_->value; }

  // Whether both handles share one tracked object.
  bool same_object(const Tracked& other) const { return record_ == other.record_; }

  // "Tracked(" + the value's debug form + ")".
  std::string debug() const
    requires requires(const T& v) {
      { v.debug() } -> std::convertible_to<std::string>;
    }
  {
    return "Tracked(" + std::string(record_->value.debug()) + ")";
  }

 private:
  friend class CensusRegistry<T>;

  struct Record {
    Record(T v, std::shared_ptr<census_detail::RegistryState> r) : value(std::move(v)), registry(std::move(r)) {}
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // The count drops under the registry's lock; the value and the registry
    // handle go afterwards, when the members are destroyed.
    ~Record() { registry->release(); }

    T value;
    std::shared_ptr<census_detail::RegistryState> registry;
  };

  explicit Tracked(std::shared_ptr<Record> record) : record_(std::move(record)) {}

  std::shared_ptr<Record> record_;
};

// A handle on one registry; copies share it.
template <class T>
class CensusRegistry {
 public:
  CensusRegistry() : state_(std::make_shared<census_detail::RegistryState>()) {}

  Tracked<T> track(T value) const {
    auto record = std::make_shared<typename Tracked<T>::Record>(std::move(value), state_);
    state_->add(std::weak_ptr<void>(record));
    return Tracked<T>(std::move(record));
  }

  // A handle on every live object, in registry order.
  std::vector<Tracked<T>> list() const {
    std::vector<Tracked<T>> tracked;
    for (std::shared_ptr<void>& record : state_->live_records()) {
      tracked.push_back(Tracked<T>(std::static_pointer_cast<typename Tracked<T>::Record>(std::move(record))));
    }
    return tracked;
  }

  // The registry's lock, taken after pruning when due.
  std::unique_lock<std::mutex> lock_and_prune() const { return state_->lock_and_prune(); }

  // The number of live objects, and of entries kept (dead ones included until
  // pruned).
  uint64_t live_count() const { return state_->live_count(); }
  size_t entry_count() const { return state_->entry_count(); }

 private:
  std::shared_ptr<census_detail::RegistryState> state_;
};

}  // namespace korvane
