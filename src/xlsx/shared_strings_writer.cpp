#include "xlsx/shared_strings_writer.h"

#include <functional>

#include "xlsx/styles_writer.h"
#include "xlsx/xml_writer.h"

namespace xlsx {

namespace {

// The hash of an item from its kind byte and its body, so that a text
// already in the table is found without building its key.
uint32_t item_key_hash(char kind, std::string_view body) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(body)) ^ (kind == '\0' ? 0u : 0x9e3779b9u);
}

}  // namespace

void SharedStringTable::grow_index() {
  std::vector<uint64_t> old;
  old.swap(index_);
  index_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const size_t mask = index_.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    size_t i = static_cast<uint32_t>(slot) & mask;
    while (index_[i] != 0) i = (i + 1) & mask;
    index_[i] = slot;
  }
}

uint32_t SharedStringTable::intern(char kind, std::string_view body) {
  ++references_;
  if ((items_.size() + 1) * 2 > index_.size()) grow_index();
  const uint32_t h = item_key_hash(kind, body);
  const size_t mask = index_.size() - 1;
  size_t i = h & mask;
  for (; index_[i] != 0; i = (i + 1) & mask) {
    const uint64_t slot = index_[i];
    if (static_cast<uint32_t>(slot) != h) continue;
    const auto id = static_cast<uint32_t>((slot >> 32) - 1);
    const std::string& item = items_[id];
    if (item[0] == kind && std::string_view(item).substr(1) == body) return id;
  }
  std::string key;
  key.reserve(body.size() + 1);
  key += kind;
  key += body;
  items_.push_back(std::move(key));
  const auto id = static_cast<uint32_t>(items_.size() - 1);
  index_[i] = (uint64_t(id) + 1) << 32 | h;
  return id;
}

uint32_t SharedStringTable::add(std::string_view text) { return intern('\0', text); }

uint32_t SharedStringTable::add_rich(const std::vector<RichRun>& runs) {
  std::string body;
  for (const auto& run : runs) {
    body += "<r>";
    if (run.font) append_run_properties(body, *run.font);
    append_text_element(body, "t", run.text);
    body += "</r>";
  }
  return intern('\x01', body);
}

namespace {

void append_string_item(std::string& out, const std::string& item) {
  out += "<si>";
  const std::string_view body = std::string_view(item).substr(1);
  if (item[0] == '\0') append_text_element(out, "t", body);
  else out += body;
  out += "</si>";
}

// Once the part goes out in chunks, items are handed to the pool in runs of
// about a chunk of XML, made into XML there side by side.
constexpr size_t kItemRunBytes = 1u << 20;
constexpr size_t kItemBytes = 16;  // <si><t></t></si> around each text

}  // namespace

void SharedStringTable::write(DeflateStream& stream) const {
  std::string& out = stream.buffer();
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
  append_uint(out, references_);
  out += "\" uniqueCount=\"";
  append_uint(out, items_.size());
  out += "\">";
  size_t i = 0;
  for (; i < items_.size() && !stream.chunked(); ++i) {
    append_string_item(stream.buffer(), items_[i]);
    stream.maybe_flush();
  }
  while (i < items_.size()) {
    const size_t first = i;
    size_t estimate = 0;
    for (; i < items_.size() && estimate < kItemRunBytes; ++i) estimate += items_[i].size() + kItemBytes;
    stream.add_made([this, first, end = i, estimate](std::string& chunk) {
      chunk.reserve(estimate + estimate / 4);
      for (size_t k = first; k < end; ++k) append_string_item(chunk, items_[k]);
    });
  }
  stream.buffer() += "</sst>";
}

}  // namespace xlsx
