#include "xlsx/shared_strings_writer.h"

#include <functional>

#include "xlsx/styles_writer.h"
#include "xlsx/xml_writer.h"

namespace xlsx {

namespace {

uint32_t key_hash(std::string_view key) { return static_cast<uint32_t>(std::hash<std::string_view>{}(key)); }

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

uint32_t SharedStringTable::intern(std::string key) {
  ++references_;
  if ((items_.size() + 1) * 2 > index_.size()) grow_index();
  const uint32_t h = key_hash(key);
  const size_t mask = index_.size() - 1;
  size_t i = h & mask;
  for (; index_[i] != 0; i = (i + 1) & mask) {
    const uint64_t slot = index_[i];
    if (static_cast<uint32_t>(slot) != h) continue;
    const auto id = static_cast<uint32_t>((slot >> 32) - 1);
    if (items_[id] == key) return id;
  }
  items_.push_back(std::move(key));
  const auto id = static_cast<uint32_t>(items_.size() - 1);
  index_[i] = (uint64_t(id) + 1) << 32 | h;
  return id;
}

uint32_t SharedStringTable::add(std::string_view text) {
  std::string key;
  key.reserve(text.size() + 1);
  key += '\0';
  key += text;
  return intern(std::move(key));
}

uint32_t SharedStringTable::add_rich(const std::vector<RichRun>& runs) {
  std::string key = "\x01";
  for (const auto& run : runs) {
    key += "<r>";
    if (run.font) append_run_properties(key, *run.font);
    append_text_element(key, "t", run.text);
    key += "</r>";
  }
  return intern(std::move(key));
}

void SharedStringTable::write(DeflateStream& stream) const {
  std::string& out = stream.buffer();
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
  append_uint(out, references_);
  out += "\" uniqueCount=\"";
  append_uint(out, items_.size());
  out += "\">";
  for (const auto& item : items_) {
    out += "<si>";
    const std::string_view body = std::string_view(item).substr(1);
    if (item[0] == '\0') append_text_element(out, "t", body);
    else out += body;
    out += "</si>";
    stream.maybe_flush();
  }
  out += "</sst>";
}

}  // namespace xlsx
