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

// The folder of one command's fixtures, tests/fixtures/FOLDER.
inline std::string fixture_folder(const std::string& folder) { return std::string(TABULANE_FIXTURES) + "/" + folder; }

inline std::string lookup_fixture(const std::string& name) { return fixture_folder("lookup") + "/" + name; }
inline std::string keep_list_fixture(const std::string& name) { return fixture_folder("keep_list") + "/" + name; }
inline std::string overlay_fixture(const std::string& name) { return fixture_folder("overlay") + "/" + name; }
inline std::string template_fill_fixture(const std::string& name) {
  return fixture_folder("template_fill") + "/" + name;
}
inline std::string mapping_fixture(const std::string& name) { return fixture_folder("mapping") + "/" + name; }
inline std::string merge_fixture(const std::string& name) { return fixture_folder("merge") + "/" + name; }
