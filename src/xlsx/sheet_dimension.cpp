#include "xlsx/sheet_dimension.h"

#include <algorithm>
#include <string>

#include "xlsx/cell_ref.h"
#include "xlsx/limits.h"
#include "xlsx/xml_scan.h"

namespace xlsx {

namespace {

// The head of a part is small; a dimension past this is not looked for.
constexpr size_t kHeadBytes = 64 * 1024;

bool read_end(std::string_view text, std::optional<uint32_t>& col, std::optional<uint32_t>& row) {
  uint64_t c = 0, r = 0;
  if (!parse_cell_ref_wide(text, c, r) || c == 0) return false;
  col = uint32_t(std::min<uint64_t>(c, kMaxColumns));
  row = uint32_t(std::min<uint64_t>(r, kMaxRows));
  return true;
}

}  // namespace

MergedRange declared_sheet_range(const Package& package, std::string_view part) {
  std::string head;
  auto streamed = package.stream(
      part,
      [&](std::string_view chunk) {
        head.append(chunk);
        return head.size() < kHeadBytes && head.find("sheetData") == std::string::npos;
      },
      16 * 1024);
  MergedRange range;
  if (!streamed.ok()) return range;
  size_t pos = 0;
  xml::Tag tag;
  while (xml::next_tag(head, pos, tag)) {
    const std::string_view name = xml::local_name(tag.name);
    if (name == "sheetData") break;
    if (tag.closing || name != "dimension") continue;
    std::string_view ref;
    if (!xml::find_attr(tag.attrs, "ref", ref)) break;
    const size_t colon = ref.find(':');
    MergedRange r;
    if (!read_end(ref.substr(0, colon), r.first_col, r.first_row)) break;
    if (colon == std::string_view::npos) {
      r.last_col = r.first_col;
      r.last_row = r.first_row;
    } else if (!read_end(ref.substr(colon + 1), r.last_col, r.last_row)) {
      break;
    }
    range = r;
    break;
  }
  return range;
}

}  // namespace xlsx
