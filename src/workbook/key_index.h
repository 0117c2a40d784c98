// Values by key, the keys compared byte for byte: the index a table's rows
// are looked up in by their joined key (a lookup's dictionary, a keep-list's
// list). One flat open-addressing table, each slot the key's hash and its
// item's number, kept at most half full, over the keys and values side by
// side: a lookup touches the table and, where the hash agrees, the one key
// it names, where a node-based map walks a bucket's chain through memory
// allocated key by key.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabulane::workbook {

template <class T>
class KeyIndex {
 public:
  // Room for `keys` keys without growing.
  void reserve(size_t keys) {
    items_.reserve(keys);
    size_t want = 16;
    while (want < 2 * keys) want *= 2;
    if (want <= slots_.size()) return;
    slots_.assign(want, 0);
    const size_t mask = want - 1;
    for (size_t i = 0; i < items_.size(); ++i) {
      const uint64_t h = hash(items_[i].first);
      size_t at = size_t(h) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = tag(h) | (i + 1);
    }
  }

  // The value of `key`, made from `made` where the key is new.
  T& entry(std::string key, T made) {
    if (2 * (items_.size() + 1) > slots_.size()) reserve(std::max<size_t>(8, 2 * items_.size()));
    const uint64_t h = hash(key);
    const size_t at = probe(key, h);
    if (slots_[at] != 0) return items_[item(at)].second;
    items_.emplace_back(std::move(key), std::move(made));
    slots_[at] = tag(h) | items_.size();
    return items_.back().second;
  }

  // The value of `key`, or nullptr.
  const T* find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    const size_t at = probe(key, hash(key));
    return slots_[at] != 0 ? &items_[item(at)].second : nullptr;
  }
  T* find(std::string_view key) { return const_cast<T*>(std::as_const(*this).find(key)); }

  size_t size() const { return items_.size(); }

 private:
  static uint64_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  static uint64_t tag(uint64_t h) { return h >> 32 << 32; }
  size_t item(size_t slot) const { return size_t(slots_[slot] & 0xFFFFFFFFu) - 1; }

  // The slot holding `key` (hashed `h`), or the free slot where it would go.
  size_t probe(std::string_view key, uint64_t h) const {
    const uint64_t t = tag(h);
    const size_t mask = slots_.size() - 1;
    size_t at = size_t(h) & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask)
      if ((slots_[at] & ~uint64_t{0xFFFFFFFFu}) == t && items_[item(at)].first == key) break;
    return at;
  }

  std::vector<std::pair<std::string, T>> items_;
  std::vector<uint64_t> slots_;  // the hash's high 32 bits, then the item's number + 1 (0: free)
};

}  // namespace tabulane::workbook
