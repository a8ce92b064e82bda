#pragma once
// A value behind a mutex that remembers when a holder failed while holding it.
//
// A C++ mutex cannot be left "poisoned", yet some answers depend on knowing that an earlier holder broke
// off half-way ("estado bloqueado" for the workspace root). So the guard sets a flag when it is destroyed
// while an exception is unwinding past it; from then on every lock() reports the value as unusable and
// nothing repairs it. A holder that returns normally, even with an error value, leaves the lock usable.
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace vusk {

struct PoisonedLock {};

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          unwinding_at_start_(other.unwinding_at_start_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > unwinding_at_start_) owner_->poisoned_ = true;
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Guard(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), unwinding_at_start_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_at_start_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Waits for the lock; PoisonedLock when an earlier holder failed while holding it.
  std::expected<Guard, PoisonedLock> lock() {
    Guard guard(*this);
    if (poisoned_) return std::unexpected(PoisonedLock{});
    return guard;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // only read or written with mutex_ held
  T value_{};
};

}  // namespace vusk
