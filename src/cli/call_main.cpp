// tabulane-call: runs one command by name with a JSON argument object, given
// as the second argument or on standard input, and prints the reply. A failed
// call prints its failure text and exits with status 1. The argument is read
// as the shells read a call's body (call_body.h, the command's byte array
// read as bytes), and the reply is written as they write it, a chunk at a
// time (reply_text.h); a binary reply is written as its bytes alone.
#include <cstdio>
#include <iostream>
#include <string>

#include "dispatch/barrier.h"
#include "dispatch/call_body.h"
#include "dispatch/dispatch.h"
#include "dispatch/reply_text.h"

int main(int argc, char** argv) {
  using namespace tabulane::dispatch;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tabulane-call COMMAND [JSON|-]\n");
    return 2;
  }
  try {
    std::string text;
    if (argc == 3 && std::string(argv[2]) != "-") {
      text = argv[2];
    } else {
      // Large blocks straight from the descriptor: a character at a time
      // through the stream costs more than the parse of a large body.
      char block[1 << 16];
      for (size_t n; (n = std::fread(block, 1, sizeof block, stdin)) > 0;) text.append(block, n);
    }
    auto body = read_json_body(text, byte_array_key(argv[1]), text_rows_key(argv[1]));
    text.clear();
    text.shrink_to_fit();
    if (!body.ok()) {
      std::fprintf(stderr, "tabulane-call: the argument is not valid JSON\n");
      return 2;
    }
    Reply reply = call_command(argv[1], std::move(body).value());
    if (!reply.ok) {
      std::cout << reply.failure_text() << std::endl;
      return 1;
    }
    if (reply.binary_body) {
      // A binary reply goes out as its bytes, with nothing after them.
      std::cout.write(reinterpret_cast<const char*>(reply.body.data), std::streamsize(reply.body.size));
      return std::cout.flush() ? 0 : 1;
    }
    ReplyTextReader reader(std::move(reply));
    std::string chunk(1 << 16, '\0');
    while (size_t n = reader.read(chunk.data(), chunk.size())) std::cout.write(chunk.data(), std::streamsize(n));
    std::cout << std::endl;
    return 0;
  } catch (...) {
    // Reading the argument or writing the reply failed (the command itself
    // never throws): the same texts as a call's failure.
    std::cout << current_exception_text() << std::endl;
    return 1;
  }
}
