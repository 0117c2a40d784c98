// The shared-strings part of a new workbook: each distinct text (and each
// distinct rich text) is stored once and cells refer to it by index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell.h"
#include "xlsx/zip_writer.h"

namespace xlsx {

class SharedStringTable {
 public:
  SharedStringTable();
  ~SharedStringTable();
  // Its thread works on the table where it is.
  SharedStringTable(const SharedStringTable&) = delete;
  SharedStringTable& operator=(const SharedStringTable&) = delete;

  uint32_t add(std::string_view text);
  uint32_t add_rich(const std::vector<RichRun>& runs);
  // Room for about `texts` distinct texts, made once, for a caller that
  // knows how many may come (a sheet's cells): the index is then never
  // grown and moved on the way. More may still be added.
  void reserve(size_t texts);
  size_t size() const {
    settle();
    return items_.size();
  }
  uint64_t references() const {
    settle();
    return references_;
  }
  // Counts `n` more cells referring to texts already added (the part's
  // count attribute), for a caller that adds each distinct text once.
  void add_references(uint64_t n) {
    settle();
    references_ += n;
  }
  // Writes the part's XML into `out`. The XML of a long table is made on the
  // deflater's pool from the table itself, which must not change until
  // `out` is finished.
  void write(DeflateStream& out) const;
  // Frees the texts, their index and the thread adding them, once the part
  // is written and nothing more will be added: a long table's memory is
  // then free for the archive that is made next. The table is empty after.
  void release();

  // Adding texts on a thread of the table's own, for a caller with many to
  // add and no need of their indexes at once (a long sheet's cells): looking
  // a text up in a table of a million is mostly waiting on memory, and that
  // waiting then happens beside the caller's work. Each text taken gives a
  // ticket; the texts are added in the order taken, and every other use of
  // the table first waits for the texts taken before it, so the indexes are
  // those add() would have given in the same order.
  // Whether add_later() may be called (it starts the thread when first asked).
  bool can_add_later();
  uint32_t add_later(std::string_view text);  // the text's ticket
  // Hands the texts taken so far to the table's thread; called before
  // anything else waits on their tickets.
  void send_later();
  // From any thread, once the ticket's text is sent: waits until it is
  // added (throws std::bad_alloc when adding failed), and gives its index.
  void wait_for(uint32_t ticket) const;
  uint32_t ticket_index(uint32_t ticket) const;  // after wait_for() of it or a later one
  // Tickets are kept in pages; tickets_read() counts `n` tickets of the
  // page holding `ticket` as read for the last time (from any thread), and
  // a page whose every ticket is read so is freed: a long sheet's tickets
  // then take the memory of its rows in flight, not of all its cells. A
  // ticket counted so is never read again.
  static bool same_ticket_page(uint32_t a, uint32_t b);
  void tickets_read(uint32_t ticket, uint32_t n) const;

 private:
  struct Later;
  // The item of that kind ("\x00" plain, "\x01" rich) and body, added when new.
  uint32_t intern(char kind, std::string_view body, uint32_t hash);
  // Adds plain texts lying one after another in `texts` (text i ends at
  // ends[i]), in order, giving text i's index in indexes[i]. Looking a text
  // up in a big table mostly waits on memory: the slots of the texts a few
  // ahead are fetched meanwhile.
  void intern_texts(std::string_view texts, const std::vector<uint32_t>& ends, uint32_t* indexes);
  std::vector<uint32_t> hashes_;  // intern_texts's, kept for the next block
  void grow_index(size_t slots);
  void grow_items();  // items_ is full: room for twice as many
  // A copy of the item's bytes in the arena, which never moves them: its
  // length, then the kind byte and the body (item_at reads it back).
  const char* store(char kind, std::string_view body);
  // Waits until every text taken for later is added.
  void settle() const {
    if (later_) settle_later();
  }
  void settle_later() const;
  // Plain texts are stored as "\x00" + text, rich texts as "\x01" + the <si>
  // content, so that the two never collide. Their bytes lie one after
  // another in blocks of the arena (a table of a million texts is mostly
  // short ones: a string and an allocation each cost more than the text),
  // each after its length, so that an item is known by where it starts: a
  // table of millions of short texts holds one pointer for each, not a
  // pointer and a length.
  std::vector<const char*> items_;
  uint64_t item_bytes_ = 0;  // the items' sizes, kind bytes included
  std::vector<std::unique_ptr<char[]>> arena_;
  char* arena_at_ = nullptr;
  size_t arena_left_ = 0;
  // A new block's size: larger, in large pages, once the table is made for
  // many texts (they come to tens of megabytes).
  size_t arena_block_bytes_ = size_t(1) << 20;
  // An open-addressing index over items_: each slot holds the low 32 bits of
  // the key's hash and its item number + 1 (0 = free), so a lookup touches
  // one flat array and, on a hash match, the item itself. Kept at most three
  // quarters full; a large one in large pages (grow_index).
  struct FreeIndex {
    void operator()(uint64_t* p) const;
  };
  std::unique_ptr<uint64_t[], FreeIndex> index_;
  size_t index_slots_ = 0;
  uint64_t references_ = 0;
  // Texts taken for later and the thread adding them; none until the first.
  // Read by the caller with every text, on a cache line apart from the
  // fields that thread writes.
  alignas(64) std::unique_ptr<Later> later_;
  bool no_later_ = false;  // its thread could not be started
};

}  // namespace xlsx
