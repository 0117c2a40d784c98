// normalize_cell_text over the table of odd white space that the page's
// normalizeCellText is tested on too, so both sides colour the same cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/cell_normalize.h"

namespace {

TEST(CellNormalize, SharedTableOfOddWhiteSpace) {
  std::ifstream in(std::filesystem::path(TABULANE_FIXTURES) / "text" / "normalize_cases.json");
  std::stringstream ss;
  ss << in.rdbuf();
  const auto table = nlohmann::json::parse(ss.str());
  ASSERT_GT(table.at("cases").size(), 20u);
  for (const auto& c : table.at("cases")) {
    const std::string input = c.at(0), expected = c.at(1);
    EXPECT_EQ(common::normalize_cell_text(input), expected) << c.dump();
  }
}

TEST(CellNormalize, InvalidBytesPassThrough) {
  EXPECT_EQ(common::normalize_cell_text("\xff  a"), "\xff a");
}

}  // namespace
