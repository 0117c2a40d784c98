// Writes the installer kind into a linked program file: finds the one block
// that begins with the mark's magic text and fills its kind bytes, NUL-padded.
//   mark_installer_kind <program file> <kind>     (kind "none" clears it)
// Fails when the block is missing or occurs more than once.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mark_installer_kind <program file> <kind>\n");
    return 2;
  }
  const std::string kind = std::strcmp(argv[2], "none") == 0 ? "" : argv[2];
  const size_t capacity = 16;
  if (kind.size() >= capacity) {
    std::fprintf(stderr, "mark_installer_kind: kind too long: %s\n", argv[2]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "mark_installer_kind: cannot read %s\n", argv[1]);
    return 1;
  }
  // Built from two halves so that this tool's own file holds no copy.
  const std::string magic = std::string("TABULANE_INSTALLER") + "_KIND=";
  const size_t at = bytes.find(magic);
  if (at == std::string::npos || bytes.find(magic, at + 1) != std::string::npos || at + magic.size() + capacity > bytes.size()) {
    std::fprintf(stderr, "mark_installer_kind: %s has no single installer-kind block\n", argv[1]);
    return 1;
  }
  std::string block(capacity, '\0');
  block.replace(0, kind.size(), kind);
  std::fstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(std::streamoff(at + magic.size()));
  out.write(block.data(), std::streamsize(block.size()));
  out.flush();
  if (!out) {
    std::fprintf(stderr, "mark_installer_kind: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
