// Combining scorers hold their children either by value (term scorers,
// postings: called directly, without the virtual interface) or as owned
// scorers. `deref` gives the child itself in both cases.
#pragma once

#include <memory>

namespace korvane {

template <class T>
T& deref(T& child) {
  return child;
}
template <class T>
const T& deref(const T& child) {
  return child;
}
template <class T>
T& deref(std::unique_ptr<T>& child) {
  return *child;
}
template <class T>
const T& deref(const std::unique_ptr<T>& child) {
  return *child;
}

// Removes `items[i]` by moving the last item into its place.
template <class T>
void swap_remove(std::vector<T>& items, size_t i) {
  if (i + 1 != items.size()) items[i] = std::move(items.back());
  items.pop_back();
}

}  // namespace korvane
