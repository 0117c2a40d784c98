#include "xlsx/shared_strings_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "common/large_pages.h"
#include "common/ordered_pipeline.h"
#include "common/progress_count.h"

#include "xlsx/styles_writer.h"
#include "xlsx/xml_writer.h"

namespace xlsx {

namespace {

// The hash of an item from its kind byte and its body, so that a text
// already in the table is found without building its key.
uint32_t item_key_hash(char kind, std::string_view body) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(body)) ^ (kind == '\0' ? 0u : 0x9e3779b9u);
}

// An item's length is stored before it in 7-bit groups, low group first,
// the high bit set on all but the last: a short text's takes one byte.
constexpr size_t kMaxLengthBytes = 10;

size_t put_length(char* out, size_t n) {
  size_t k = 0;
  for (; n >= 0x80; n >>= 7) out[k++] = static_cast<char>(static_cast<uint8_t>(n) | 0x80);
  out[k++] = static_cast<char>(n);
  return k;
}

// The item (kind byte and body) stored at `p` by store().
std::string_view item_at(const char* p) {
  size_t n = 0;
  unsigned shift = 0;
  uint8_t b = 0;
  do {
    b = static_cast<uint8_t>(*p++);
    n |= size_t(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  return {p, n};
}

}  // namespace

// The texts taken for later: gathered by the caller into blocks, handed to
// the table's thread block by block, their indexes kept by ticket in pages
// that stay put (the table of pages is made whole at the start), so that
// any thread may read an index once it is told the text is added.
struct SharedStringTable::Later {
  static constexpr uint32_t kBlockTexts = 4096;
  static constexpr unsigned kPageBits = 16;
  static constexpr size_t kPages = size_t(1) << (32 - kPageBits);
  struct Block {
    uint32_t first = 0;  // its first text's ticket
    std::string texts;   // one after another
    std::vector<uint32_t> ends;
  };

  explicit Later(SharedStringTable* table)
      : pages(new std::unique_ptr<uint32_t[]>[kPages]),
        page_reads(new std::atomic<uint32_t>[kPages]()),
        adder(kWaitingBlocks, [this, table](std::unique_ptr<Block>& b) { return add(table, *b); }) {}

  // On the adder's thread. A failure (out of memory) ends the adding: every
  // later text fails.
  common::Status add(SharedStringTable* table, const Block& b) {
    try {
      indexes.resize(b.ends.size());
      table->intern_texts(b.texts, b.ends, indexes.data());
      for (size_t i = 0; i < b.ends.size(); ++i) {
        const uint32_t t = b.first + static_cast<uint32_t>(i);
        pages[t >> kPageBits][t & ((1u << kPageBits) - 1)] = indexes[i];
      }
    } catch (...) {
      added.break_off();
      return common::fail("");
    }
    added.advance_to(uint64_t(b.first) + b.ends.size());
    return {};
  }

  // Until every ticket below `tickets` is added; false once adding failed.
  bool wait_added(uint64_t tickets) { return added.wait_for(tickets); }

  // Blocks sent and not yet added, at most: as many as the tickets can
  // fill, so the caller never waits to hand one over.
  static constexpr size_t kWaitingBlocks = size_t(1) << 20;

  // Tickets below its count are added: the adder's, waited on by the
  // threads that write the texts' indexes.
  common::ProgressCount added;
  bool failed = false;             // the caller's: a block could not be handed over
  // The caller's, on a cache line of their own (the adder writes `added`
  // all the time):
  alignas(64) std::unique_ptr<Block> filling;
  uint64_t taken = 0;    // tickets given out
  uint64_t settled = 0;  // tickets known to be added
  // Ticket -> index; a page is made by the caller before its first ticket
  // is given out. Read by every thread, written never after the start: on
  // a line of its own.
  alignas(64) const std::unique_ptr<std::unique_ptr<uint32_t[]>[]> pages;
  // By page: its tickets read for the last time; the page is freed by
  // whichever thread counts the last of them.
  const std::unique_ptr<std::atomic<uint32_t>[]> page_reads;
  std::vector<uint32_t> indexes;  // the adder's: of the block being added
  // Last: its thread starts once the rest is built, and ends before it goes.
  alignas(64) common::BackgroundConsumer<std::unique_ptr<Block>> adder;
};

SharedStringTable::SharedStringTable() = default;
SharedStringTable::~SharedStringTable() = default;

bool SharedStringTable::can_add_later() {
  if (!later_ && !no_later_) {
    try {
      later_ = std::make_unique<Later>(this);
    } catch (...) {  // no thread to be had: texts are added at once, as ever
      no_later_ = true;
    }
  }
  return later_ && later_->taken < UINT32_MAX;
}

uint32_t SharedStringTable::add_later(std::string_view text) {
  Later& l = *later_;
  const auto t = static_cast<uint32_t>(l.taken);
  if ((t & ((1u << Later::kPageBits) - 1)) == 0)
    l.pages[t >> Later::kPageBits].reset(new uint32_t[size_t(1) << Later::kPageBits]);
  if (!l.filling) {
    l.filling = std::make_unique<Later::Block>();
    l.filling->first = t;
    l.filling->ends.reserve(Later::kBlockTexts);
    l.filling->texts.reserve(Later::kBlockTexts * 16);
  }
  l.filling->texts.append(text);
  l.filling->ends.push_back(static_cast<uint32_t>(l.filling->texts.size()));
  ++l.taken;
  if (l.filling->ends.size() == Later::kBlockTexts) send_later();
  return t;
}

void SharedStringTable::send_later() {
  if (!later_ || !later_->filling) return;
  Later& l = *later_;
  if (!l.adder.push(std::move(l.filling))) l.failed = true;
  l.filling.reset();
}

void SharedStringTable::wait_for(uint32_t ticket) const {
  if (!later_->wait_added(uint64_t(ticket) + 1)) throw std::bad_alloc();
}

uint32_t SharedStringTable::ticket_index(uint32_t ticket) const {
  return later_->pages[ticket >> Later::kPageBits][ticket & ((1u << Later::kPageBits) - 1)];
}

bool SharedStringTable::same_ticket_page(uint32_t a, uint32_t b) {
  return (a >> Later::kPageBits) == (b >> Later::kPageBits);
}

void SharedStringTable::tickets_read(uint32_t ticket, uint32_t n) const {
  Later& l = *later_;
  const size_t page = ticket >> Later::kPageBits;
  // The reads of the page by every thread come before its freeing.
  if (l.page_reads[page].fetch_add(n, std::memory_order_acq_rel) + n == (uint32_t(1) << Later::kPageBits))
    l.pages[page].reset();
}

void SharedStringTable::settle_later() const {
  Later& l = *later_;
  if (l.settled == l.taken) return;
  const_cast<SharedStringTable*>(this)->send_later();
  if (l.failed || !l.wait_added(l.taken)) throw std::bad_alloc();
  l.settled = l.taken;
}

void SharedStringTable::release() {
  settle();
  later_.reset();
  std::vector<const char*>().swap(items_);
  std::vector<uint32_t>().swap(hashes_);
  arena_.clear();
  arena_at_ = nullptr;
  arena_left_ = 0;
  index_.reset();
  index_slots_ = 0;
  item_bytes_ = 0;
  references_ = 0;
}

void SharedStringTable::FreeIndex::operator()(uint64_t* p) const { std::free(p); }

namespace {

// The arena's blocks: texts are copied in one after another; a longer one
// gets a block of its own. A table made for this many texts takes the
// larger blocks.
constexpr size_t kLargeTableTexts = size_t(1) << 16;
constexpr size_t kLargeArenaBlockBytes = size_t(8) << 20;
constexpr size_t kFirstIndexSlots = 1024;

// An index is kept at most three quarters full: the slots a lookup runs
// through then mostly share a cache line, and a table of millions of texts
// spares half the memory a half-full index takes.
bool index_holds(size_t slots, size_t items) { return items * 4 <= slots * 3; }

}  // namespace

void SharedStringTable::grow_index(size_t slots) {
  // Its slots are touched all over: with large pages, a few faults and few
  // misses of the address cache rather than one of each per 4 KB. A large
  // index is placed on a large page's boundary and cleared by a pass of its
  // own, front to back: memory taken zeroed from the system is first read
  // as the shared page of zeros, and writes into it then fault it in again
  // 4 KB at a time, in the order the slots are filled.
  const size_t bytes = slots * sizeof(uint64_t);
  constexpr size_t kLargePage = size_t(2) << 20;
  void* room = nullptr;
  if (posix_memalign(&room, bytes >= kLargePage ? kLargePage : alignof(uint64_t), bytes) != 0) throw std::bad_alloc();
  auto* fresh = static_cast<uint64_t*>(room);
  common::advise_large_pages(fresh, bytes);
  std::memset(fresh, 0, bytes);
  std::unique_ptr<uint64_t[], FreeIndex> old(fresh);
  old.swap(index_);
  const size_t old_slots = index_slots_;
  index_slots_ = slots;
  const size_t mask = slots - 1;
  for (size_t k = 0; k < old_slots; ++k) {
    const uint64_t slot = old[k];
    if (slot == 0) continue;
    size_t i = static_cast<uint32_t>(slot) & mask;
    while (index_[i] != 0) i = (i + 1) & mask;
    index_[i] = slot;
  }
}

void SharedStringTable::grow_items() {
  // Grown as a vector would grow, but its new room asked in large pages, as
  // reserve() asks it: a table that grows to millions of texts without being
  // reserved for them otherwise faults in tens of megabytes a small page at
  // a time on the way. Past the size reserve() takes for a large table, its
  // texts go into large blocks too.
  std::vector<const char*> grown;
  grown.reserve(std::max<size_t>(64, items_.capacity() * 2));
  common::advise_large_pages(grown.data(), grown.capacity() * sizeof(grown[0]));
  grown.insert(grown.end(), items_.begin(), items_.end());
  items_.swap(grown);
  if (items_.capacity() >= kLargeTableTexts) arena_block_bytes_ = kLargeArenaBlockBytes;
}

void SharedStringTable::reserve(size_t texts) {
  settle();
  if (texts > UINT32_MAX) texts = UINT32_MAX;
  size_t slots = index_slots_ == 0 ? kFirstIndexSlots : index_slots_;
  while (!index_holds(slots, texts)) slots *= 2;
  // Only room made early: without it the table grows as texts come.
  try {
    if (slots > index_slots_) grow_index(slots);
    items_.reserve(texts);
    common::advise_large_pages(items_.data(), items_.capacity() * sizeof(items_[0]));
    if (texts >= kLargeTableTexts) arena_block_bytes_ = kLargeArenaBlockBytes;
  } catch (const std::bad_alloc&) {
  }
}

const char* SharedStringTable::store(char kind, std::string_view body) {
  char length[kMaxLengthBytes];
  const size_t length_bytes = put_length(length, body.size() + 1);
  const size_t n = length_bytes + body.size() + 1;
  if (n > arena_left_) {
    const size_t block = std::max(n, arena_block_bytes_);
    arena_.push_back(std::unique_ptr<char[]>(new char[block]));
    arena_at_ = arena_.back().get();
    if (block == kLargeArenaBlockBytes) common::advise_large_pages(arena_at_, block);
    arena_left_ = block;
  }
  char* at = arena_at_;
  std::memcpy(at, length, length_bytes);
  at[length_bytes] = kind;
  if (!body.empty()) std::memcpy(at + length_bytes + 1, body.data(), body.size());
  arena_at_ += n;
  arena_left_ -= n;
  return at;
}

uint32_t SharedStringTable::intern(char kind, std::string_view body, uint32_t h) {
  ++references_;
  if (!index_holds(index_slots_, items_.size() + 1)) grow_index(index_slots_ == 0 ? kFirstIndexSlots : index_slots_ * 2);
  const size_t mask = index_slots_ - 1;
  size_t i = h & mask;
  for (; index_[i] != 0; i = (i + 1) & mask) {
    const uint64_t slot = index_[i];
    if (static_cast<uint32_t>(slot) != h) continue;
    const auto id = static_cast<uint32_t>((slot >> 32) - 1);
    const std::string_view item = item_at(items_[id]);
    if (item[0] == kind && item.substr(1) == body) return id;
  }
  if (items_.size() == items_.capacity()) grow_items();
  items_.push_back(store(kind, body));
  item_bytes_ += body.size() + 1;
  const auto id = static_cast<uint32_t>(items_.size() - 1);
  index_[i] = (uint64_t(id) + 1) << 32 | h;
  return id;
}

void SharedStringTable::intern_texts(std::string_view texts, const std::vector<uint32_t>& ends, uint32_t* indexes) {
  // How many texts ahead a slot is fetched: enough to cover a miss to
  // memory while the texts between are added.
  constexpr size_t kAhead = 8;
  const size_t n = ends.size();
  hashes_.resize(n);
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    hashes_[i] = item_key_hash('\0', texts.substr(at, ends[i] - at));
    at = ends[i];
  }
  at = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n && index_slots_ != 0) __builtin_prefetch(&index_[hashes_[i + kAhead] & (index_slots_ - 1)]);
    indexes[i] = intern('\0', texts.substr(at, ends[i] - at), hashes_[i]);
    at = ends[i];
  }
}

uint32_t SharedStringTable::add(std::string_view text) {
  settle();
  return intern('\0', text, item_key_hash('\0', text));
}

uint32_t SharedStringTable::add_rich(const std::vector<RichRun>& runs) {
  settle();
  std::string body;
  for (const auto& run : runs) {
    body += "<r>";
    if (run.font) append_run_properties(body, *run.font);
    append_text_element(body, "t", run.text);
    body += "</r>";
  }
  return intern('\x01', body, item_key_hash('\x01', body));
}

namespace {

void append_string_item(std::string& out, std::string_view item) {
  out += "<si>";
  const std::string_view body = item.substr(1);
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
  settle();
  std::string& out = stream.buffer();
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
  append_uint(out, references_);
  out += "\" uniqueCount=\"";
  append_uint(out, items_.size());
  out += "\">";
  // A long table goes out in chunks from its first item, all of them made
  // on the pool.
  stream.expect_size(out.size() + item_bytes_ + items_.size() * kItemBytes);
  size_t i = 0;
  for (; i < items_.size() && !stream.chunked(); ++i) {
    append_string_item(stream.buffer(), item_at(items_[i]));
    stream.maybe_flush();
  }
  while (i < items_.size()) {
    const size_t first = i;
    size_t estimate = 0;
    for (; i < items_.size() && estimate < kItemRunBytes; ++i) estimate += item_at(items_[i]).size() + kItemBytes;
    stream.add_made([this, first, end = i, estimate](std::string& chunk) {
      chunk.reserve(estimate + estimate / 4);
      for (size_t k = first; k < end; ++k) append_string_item(chunk, item_at(items_[k]));
    });
  }
  stream.buffer() += "</sst>";
}

}  // namespace xlsx
