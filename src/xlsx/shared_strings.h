// The shared-string table of a workbook (xl/sharedStrings.xml): every entry's
// text, rich-text runs joined, and the runs themselves for entries that have
// them. Phonetic runs (rPh) are not part of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "xlsx/cell.h"
#include "xlsx/pod_vector.h"

namespace xlsx {

class Package;

// A table as large as this is refused before it is inflated: a workbook whose
// sheets hold millions of distinct texts stays far below it.
inline constexpr uint64_t kMaxSharedStringsXmlBytes = uint64_t{2} << 30;
// Entries: sixteen full-height columns of distinct texts.
inline constexpr size_t kMaxSharedStrings = size_t{1} << 24;
// The entries' texts and runs: half a gigabyte, a full table of average
// thirty-byte texts.
inline constexpr uint64_t kMaxSharedStringsTextBytes = uint64_t{512} << 20;
// One entry: 32,767 characters in as many formatted runs stay far below.
inline constexpr size_t kMaxSharedStringItemBytes = size_t{64} << 20;

class SharedStrings {
 public:
  // Reads the part streaming: the XML is inflated in chunks and never held
  // whole, so memory holds the entries. Texts are valid UTF-8. Fails
  // ("{part}: {reason}") for XML cut off in the middle of an entry, and past
  // the caps above.
  static common::Result<SharedStrings> read(const Package& package, const std::string& part);
  // The same over the part's XML held in memory (any element prefix).
  static common::Result<SharedStrings> parse(std::string_view xml);

  size_t size() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  // The entry's text (runs joined); empty for an index out of range.
  std::string_view text(uint32_t index) const {
    if (index + size_t{1} >= offsets_.size()) return {};
    return std::string_view(pool_.begin() + offsets_[index], size_t(offsets_[index + 1] - offsets_[index]));
  }
  // The entry's runs when it is a rich text (written with <r> elements), else nullptr.
  const std::vector<RichRun>* runs(uint32_t index) const {
    if (runs_.empty()) return nullptr;  // plain tables: no lookup per cell
    auto it = runs_.find(index);
    return it == runs_.end() ? nullptr : &it->second;
  }

  // Appends one entry (used by the parser).
  void add(std::string_view text, std::vector<RichRun> runs);
  void add(std::string_view text) {
    pool_.append(text.data(), text.size());
    offsets_.push_back(pool_.size());
  }
  // Where an entry of at most `max_bytes` can be written in place, when the
  // texts' room holds it without growing (nullptr otherwise); the entry
  // written there is then added with add_written. The room grows only as
  // add() grows it, so a table holds what it would hold built by add().
  char* spare_room(size_t max_bytes) {
    return pool_.capacity() - pool_.size() >= max_bytes && pool_.capacity() != 0 ? pool_.end() : nullptr;
  }
  void add_written(size_t bytes) {
    pool_.extend_written(bytes);
    offsets_.push_back(pool_.size());
  }

  // Empties the table, keeping its room for the next entries.
  void clear() {
    pool_.clear();
    offsets_.truncate(1);
    runs_.clear();
  }

  // Approximate heap held: texts, offsets and runs.
  size_t memory_bytes() const;

 private:
  friend class SharedStringsBuilder;
  // The texts end to end, and where each ends (offsets_[0] is 0): arrays that
  // grow by realloc, so a table of hundreds of megabytes grows without being
  // copied at every doubling, and never briefly held twice.
  PodVector<char> pool_;
  PodVector<uint64_t> offsets_ = first_offset();
  static PodVector<uint64_t> first_offset() {
    PodVector<uint64_t> v;
    v.push_back(0);
    return v;
  }
  std::unordered_map<uint32_t, std::vector<RichRun>> runs_;
};

// Reads a colour element's attributes (auto, rgb, theme, indexed, tint).
Color parse_color_attrs(std::string_view attrs);

// Reads the run properties of a rich-text run (<rPr> content: rFont, sz, b, i,
// strike, u, vertAlign, color, family, charset, scheme) into a Font.
Font parse_run_font(std::string_view rpr_xml);

// Reads an <si> or <is> element's content: the joined text of its <t>
// elements outside phonetic runs, and the runs when it has <r> elements.
void parse_string_item(std::string_view item_xml, std::string& text, std::vector<RichRun>& runs);
// The text of an item that is one <t> element holding `raw` and no markup
// (what parse_string_item reads for it).
void parse_plain_item_text(std::string_view raw, std::string& text);

}  // namespace xlsx
