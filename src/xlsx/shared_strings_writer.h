// The shared-strings part of a new workbook: each distinct text (and each
// distinct rich text) is stored once and cells refer to it by index.
#pragma once

#include <cstdint>
#include <deque>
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

 private:
  struct Later;
  // The item of that kind ("\x00" plain, "\x01" rich) and body, added when new.
  uint32_t intern(char kind, std::string_view body, uint32_t hash);
  void grow_index();
  // Waits until every text taken for later is added.
  void settle() const {
    if (later_) settle_later();
  }
  void settle_later() const;
  // Plain texts are stored as "\x00" + text, rich texts as "\x01" + the <si>
  // content, so that the two never collide.
  std::deque<std::string> items_;
  // An open-addressing index over items_: each slot holds the low 32 bits of
  // the key's hash and its item number + 1 (0 = free), so a lookup touches
  // one flat array and, on a hash match, the item itself. Kept at most half
  // full.
  std::vector<uint64_t> index_;
  uint64_t references_ = 0;
  // Texts taken for later and the thread adding them; none until the first.
  // Read by the caller with every text, on a cache line apart from the
  // fields that thread writes.
  alignas(64) std::unique_ptr<Later> later_;
  bool no_later_ = false;  // its thread could not be started
};

}  // namespace xlsx
