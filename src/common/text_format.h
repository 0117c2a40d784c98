// format_template: fills the "{}" places of a fixed message template in order.
// Failure texts of the program are built from such templates.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace common {

inline std::string format_template(std::string_view tpl,
                                   std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(tpl.size() + 32);
  auto it = args.begin();
  for (size_t i = 0; i < tpl.size(); ++i) {
    if (tpl[i] == '{' && i + 1 < tpl.size() && tpl[i + 1] == '}' && it != args.end()) {
      out.append(*it++);
      ++i;
    } else {
      out.push_back(tpl[i]);
    }
  }
  return out;
}

}  // namespace common

// The program names these unqualified, as it does Result (result.h).
namespace tabulane {
using common::format_template;
}  // namespace tabulane
