// The shared-strings part of a new workbook: each distinct text (and each
// distinct rich text) is stored once and cells refer to it by index.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell.h"
#include "xlsx/zip_writer.h"

namespace xlsx {

class SharedStringTable {
 public:
  uint32_t add(std::string_view text);
  uint32_t add_rich(const std::vector<RichRun>& runs);
  size_t size() const { return items_.size(); }
  uint64_t references() const { return references_; }
  // Counts `n` more cells referring to texts already added (the part's
  // count attribute), for a caller that adds each distinct text once.
  void add_references(uint64_t n) { references_ += n; }
  // Writes the part's XML into `out`. The XML of a long table is made on the
  // deflater's pool from the table itself, which must not change until
  // `out` is finished.
  void write(DeflateStream& out) const;

 private:
  // The item of that kind ("\x00" plain, "\x01" rich) and body, added when new.
  uint32_t intern(char kind, std::string_view body);
  void grow_index();
  // Plain texts are stored as "\x00" + text, rich texts as "\x01" + the <si>
  // content, so that the two never collide.
  std::deque<std::string> items_;
  // An open-addressing index over items_: each slot holds the low 32 bits of
  // the key's hash and its item number + 1 (0 = free), so a lookup touches
  // one flat array and, on a hash match, the item itself. Kept at most half
  // full.
  std::vector<uint64_t> index_;
  uint64_t references_ = 0;
};

}  // namespace xlsx
