#pragma once
// The shared records that start-up registers for the life of the process, found by their type.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeindex>

namespace vusk {

class StateRegistry {
 public:
  // Registering one type twice is a programming error and stops the program.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto [it, inserted] = records_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) {
      std::fprintf(stderr, "state registered twice: %s\n", typeid(T).name());
      std::abort();
    }
    auto record = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *record;
    it->second = std::move(record);
    return ref;
  }

  // Cannot fail once start-up has registered the type.
  template <class T>
  T& state() const {
    auto it = records_.find(std::type_index(typeid(T)));
    if (it == records_.end()) {
      std::fprintf(stderr, "state not registered: %s\n", typeid(T).name());
      std::abort();
    }
    return *static_cast<T*>(it->second.get());
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace vusk
