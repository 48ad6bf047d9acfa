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

}  // namespace korvane
