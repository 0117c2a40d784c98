#include "dispatch/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace tabulane::dispatch {

namespace {

struct Index {
  std::unordered_map<std::string_view, const CommandEntry*> by_name;
  std::vector<std::string_view> names;
};

const Index& index() {
  static const Index built = [] {
    Index ix;
    for (const CommandFamily& family : command_families()) {
      for (const CommandEntry& e : family.entries()) {
        if (ix.by_name.emplace(e.name, &e).second) continue;
        std::fprintf(stderr, "tabulane: the command %.*s is registered twice (family %.*s)\n",
                     int(e.name.size()), e.name.data(), int(family.name.size()), family.name.data());
        std::abort();
      }
    }
    for (const auto& [name, entry] : ix.by_name) ix.names.push_back(name);
    std::sort(ix.names.begin(), ix.names.end());
    return ix;
  }();
  return built;
}

}  // namespace

const CommandEntry* find_command(std::string_view name) {
  const auto& m = index().by_name;
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}

const std::vector<std::string_view>& command_names() { return index().names; }

std::string_view byte_array_key(std::string_view name) {
  const CommandEntry* e = find_command(name);
  return e == nullptr ? std::string_view{} : e->byte_array_key;
}

std::string_view text_rows_key(std::string_view name) {
  const CommandEntry* e = find_command(name);
  return e == nullptr ? std::string_view{} : e->text_rows_key;
}

}  // namespace tabulane::dispatch
