#include "xlsx/spill_file.h"

#include <string>

namespace xlsx {

std::shared_ptr<SpillFile> SpillFile::create() {
  std::FILE* f = std::tmpfile();
  if (!f) return nullptr;
  return std::shared_ptr<SpillFile>(new SpillFile(f));
}

SpillFile::~SpillFile() { std::fclose(file_); }

bool SpillFile::append(std::string_view bytes) {
  if (failed_) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
  if (!failed_) size_ += bytes.size();
  return !failed_;
}

common::Status SpillFile::copy_to(const ByteSink& sink) {
  if (failed_ || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
    return common::fail("无法读写临时文件");
  constexpr size_t kPiece = 1u << 20;
  std::string piece(kPiece, '\0');
  uint64_t left = size_;
  while (left > 0) {
    const size_t want = left < kPiece ? static_cast<size_t>(left) : kPiece;
    if (std::fread(piece.data(), 1, want, file_) != want) return common::fail("无法读写临时文件");
    RESULT_TRY(sink(std::string_view(piece.data(), want)));
    left -= want;
  }
  return {};
}

}  // namespace xlsx
