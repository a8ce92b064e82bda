#pragma once
// Locks of the spell runtime that remember a holder that failed while holding them. A holder unwound by an
// exception marks the lock; from then on every attempt answers kPoisonedLock and nothing repairs it. A holder
// that returns normally, even with an error value, leaves the lock usable.
#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vusk::spell {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

template <class Lock>
class PoisonGuard {
 public:
  PoisonGuard(Lock lock, std::atomic<bool>* poison_on_unwind)
      : lock_(std::move(lock)), poison_(poison_on_unwind), unwinding_at_start_(std::uncaught_exceptions()) {}
  PoisonGuard(PoisonGuard&& other) noexcept
      : lock_(std::move(other.lock_)), poison_(std::exchange(other.poison_, nullptr)),
        unwinding_at_start_(other.unwinding_at_start_) {}
  PoisonGuard(const PoisonGuard&) = delete;
  PoisonGuard& operator=(const PoisonGuard&) = delete;
  PoisonGuard& operator=(PoisonGuard&&) = delete;
  ~PoisonGuard() {
    if (poison_ && lock_.owns_lock() && std::uncaught_exceptions() > unwinding_at_start_) poison_->store(true);
  }

 private:
  Lock lock_;
  std::atomic<bool>* poison_;
  int unwinding_at_start_;
};

// A lock over nothing. Pack operations only try it; the personal dictionary waits for it.
class SpellLock {
 public:
  using Hold = PoisonGuard<std::unique_lock<std::mutex>>;

  std::expected<Hold, std::string> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLock));
    return Hold(std::move(lock), &poisoned_);
  }
  // None when another holder has it or when it is unusable.
  std::optional<Hold> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || poisoned_) return std::nullopt;
    return Hold(std::move(lock), &poisoned_);
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// A value behind a plain lock.
template <class T>
class SpellGuarded {
 public:
  class Guard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class SpellGuarded;
    Guard(std::unique_lock<std::mutex> lock, std::atomic<bool>* poison, T* value)
        : hold_(std::move(lock), poison), value_(value) {}
    PoisonGuard<std::unique_lock<std::mutex>> hold_;
    T* value_;
  };

  std::expected<Guard, std::string> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLock));
    return Guard(std::move(lock), &poisoned_, &value_);
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

// A value that any number of readers share and one writer changes. Only a failing writer marks it.
template <class T>
class SpellShared {
 public:
  class ReadGuard {
   public:
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    friend class SpellShared;
    ReadGuard(std::shared_lock<std::shared_mutex> lock, const T* value)
        : hold_(std::move(lock), nullptr), value_(value) {}
    PoisonGuard<std::shared_lock<std::shared_mutex>> hold_;
    const T* value_;
  };
  class WriteGuard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class SpellShared;
    WriteGuard(std::unique_lock<std::shared_mutex> lock, std::atomic<bool>* poison, T* value)
        : hold_(std::move(lock), poison), value_(value) {}
    PoisonGuard<std::unique_lock<std::shared_mutex>> hold_;
    T* value_;
  };

  explicit SpellShared(T value) : value_(std::move(value)) {}

  std::expected<ReadGuard, std::string> read() const {
    std::shared_lock lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLock));
    return ReadGuard(std::move(lock), &value_);
  }
  std::expected<WriteGuard, std::string> write() {
    std::unique_lock lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLock));
    return WriteGuard(std::move(lock), &poisoned_, &value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace vusk::spell
