#pragma once

#include <cstdlib>
#include <memory>

namespace iso11898 {

struct HeapDeleter {
  void operator()(auto* object) const {
    std::destroy_at(object);
    std::free(object);
  }
};

template <typename T>
using HeapPtr = std::unique_ptr<T, HeapDeleter>;

// Gives null when memory has run out. `new (std::nothrow)` would not do: it throws and catches
// inside, and MinGW's run-time aborts when it has no memory for a thread's first throw.
template <typename T>
HeapPtr<T> Allocate(auto... arguments) {
  auto* memory = static_cast<T*>(std::malloc(sizeof(T)));
  return HeapPtr<T>(memory ? std::construct_at(memory, arguments...) : nullptr);
}

}  // namespace iso11898
