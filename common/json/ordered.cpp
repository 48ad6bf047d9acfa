#include "common/json/ordered.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quelto::json {
namespace {

using Ordered = nlohmann::ordered_json;

// Up to this many members a repeated key is looked for pair by pair, which
// costs less than hashing every key.
constexpr size_t kPairwiseMembers = 16;

// The members as the vector they are: `ordered_map`'s own `operator[]` takes a key.
using Members = Ordered::object_t::Container;

// Whether two members may share a key: pair by pair for a few members, else
// by their keys' hashes sorted (no allocation per key, as a hash set would
// make); a shared hash sends the object to the exact pass.
bool may_repeat_a_key(const Members& members) {
  if (members.size() <= kPairwiseMembers) {
    for (size_t i = 1; i < members.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (members[i].first == members[j].first) return true;
    return false;
  }
  std::vector<size_t> hashes;
  hashes.reserve(members.size());
  for (const auto& member : members) hashes.push_back(std::hash<std::string_view>{}(member.first));
  std::sort(hashes.begin(), hashes.end());
  return std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end();
}

// nlohmann's SAX events made into an ordered DOM: each array or object is
// gathered apart while it is open and moved into its parent when it closes,
// so no event looks through the members read before it.
class OrderedBuilder {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Ordered::number_integer_t value) { return put(value); }
  bool number_unsigned(Ordered::number_unsigned_t value) { return put(value); }
  bool number_float(Ordered::number_float_t value, const std::string&) { return put(value); }
  bool string(std::string& value) { return put(std::move(value)); }
  bool binary(Ordered::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) {
    open_.push_back(Open{.object = true});
    return true;
  }
  bool key(std::string& key) {
    open_.back().keys.push_back(std::move(key));
    return true;
  }
  bool end_object() {
    Open& done = open_.back();
    Ordered object = Ordered::object();
    auto& members = object.get_ref<Ordered::object_t&>();
    members.reserve(done.items.size());
    for (size_t i = 0; i < done.items.size(); ++i) members.emplace_back(std::move(done.keys[i]), std::move(done.items[i]));
    keep_last_of_repeated_keys(members);
    open_.pop_back();
    return put(std::move(object));
  }
  bool start_array(std::size_t) {
    open_.push_back(Open{.object = false});
    return true;
  }
  bool end_array() {
    Ordered array(std::move(open_.back().items));
    open_.pop_back();
    return put(std::move(array));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  Ordered& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // An array or object being read: its values so far, and an object's keys
  // beside them (kept apart, as the object's own keys are const and would be
  // copied each time its members grow).
  struct Open {
    bool object = false;
    Ordered::array_t items{};
    std::vector<std::string> keys{};
  };

  bool put(Ordered value) {
    if (open_.empty()) root_ = std::move(value);
    else open_.back().items.push_back(std::move(value));
    return true;
  }

  std::vector<Open> open_;  // outermost first
  Ordered root_;
  std::string error_;
};

}  // namespace

void keep_last_of_repeated_keys(Ordered::object_t& members) {
  if (!may_repeat_a_key(members)) return;
  // Keys are const inside the object, so the members are laid out anew.
  std::unordered_map<std::string_view, size_t> placed;  // key -> its place in `kept`
  Ordered::object_t kept;
  for (auto& [key, value] : members) {
    auto [at, added] = placed.try_emplace(key, kept.size());
    if (added) kept.emplace_back(key, std::move(value));
    else static_cast<Members&>(kept)[at->second].second = std::move(value);
  }
  placed.clear();  // its keys point into `members`
  members.swap(kept);
}

std::expected<Ordered, std::string> parse_ordered(std::string_view text) {
  OrderedBuilder builder;
  try {
    if (!Ordered::sax_parse(text.begin(), text.end(), &builder)) {
      if (builder.error().empty()) return std::unexpected(std::string("the text is not JSON"));
      return std::unexpected(builder.error());
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::move(builder.root());
}

}  // namespace quelto::json
