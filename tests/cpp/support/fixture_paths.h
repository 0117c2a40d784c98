// Paths of the checked-in fixtures, by their folder under tests/fixtures.
// One definition for every test file that reads those folders: the test
// binary compiles its files in batches, so two files' own copies of the same
// helper would meet in one translation unit.
#pragma once

#include <string>

inline std::string reader_fixture(const std::string& name) {
  return std::string(TABULANE_FIXTURES) + "/reader/" + name;
}

inline std::string xlsx_fixture(const std::string& name) {
  return std::string(TABULANE_FIXTURES) + "/xlsx/" + name;
}
