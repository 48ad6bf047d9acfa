// Runtime type identity for the query side's interfaces: a value unique to
// each concrete class, and conversions from an owned object, a shared handle
// or a reference back to a concrete class (none when it is another class).
// Boolean queries use it to pick out term scorers among their clauses.
#pragma once

#include <memory>
#include <typeindex>
#include <typeinfo>

namespace korvane {

template <class Base>
class TypeIdentity {
 public:
  virtual ~TypeIdentity() = default;

  // The dynamic class of the object.
  std::type_index type_id() const { return typeid(*this); }

  template <class T>
  bool is() const {
    return type_id() == std::type_index(typeid(T));
  }
  template <class T>
  const T* as() const {
    return is<T>() ? static_cast<const T*>(static_cast<const Base*>(this)) : nullptr;
  }
  template <class T>
  T* as() {
    return is<T>() ? static_cast<T*>(static_cast<Base*>(this)) : nullptr;
  }
};

// The owned object as `T`, or the object back untouched in `owned` when it
// is another class.
template <class T, class Base>
std::unique_ptr<T> downcast_owned(std::unique_ptr<Base>& owned) {
  if (!owned || !owned->template is<T>()) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(owned.release()));
}

template <class T, class Base>
std::shared_ptr<T> downcast_shared(const std::shared_ptr<Base>& shared) {
  if (!shared || !shared->template is<T>()) return nullptr;
  return std::static_pointer_cast<T>(shared);
}

}  // namespace korvane
