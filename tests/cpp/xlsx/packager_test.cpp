// The packages the library writes, byte for byte. Each case rebuilds a
// workbook the same way its reference under fixtures/xlsx/packager was built
// and compares every output byte: entry order, names, flags, timestamps,
// compression and the directory. The new parts' deflated bytes come from
// libdeflate at its fast level, so a different libdeflate may deflate them
// differently; the edited copies' untouched entries are the input's own bytes.
//
// Setting TABULANE_WRITE_PACKAGER_REFERENCES to a folder writes the outputs
// there instead of comparing them; that is how the references were made, and
// how they are remade when an output changes on purpose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "xlsx/editor.h"
#include "xlsx/support/readback.h"
#include "xlsx/workbook_writer.h"
#include "support/fixture_paths.h"

namespace {

xlsx::Color argb_color(uint32_t argb) {
  xlsx::Color c;
  c.kind = xlsx::Color::Kind::rgb;
  c.argb = argb;
  return c;
}

// Two sheets with styles, merges, layout, shared and rich texts, formulas,
// booleans and errors.
common::Result<std::string> styled_workbook() {
  xlsx::NewWorkbook wb;
  RESULT_TRY(wb.rename_sheet(0, "数据"));
  auto& s = wb.sheet(0);
  xlsx::CellStyle header;
  header.font.bold = true;
  header.font.color = argb_color(0xFFC00000);
  header.fill.pattern = "solid";
  header.fill.fg = argb_color(0xFFFFF3C7);
  header.alignment.horizontal = "center";
  header.border.bottom = {"thin", argb_color(0xFF000000)};
  xlsx::CellStyle percent;
  percent.number_format = {170, "0.000%"};
  xlsx::CellStyle date;
  date.number_format = {14, "yyyy\"年\"m\"月\"d\"日\""};
  const uint32_t h = wb.style_id(header), p = wb.style_id(percent), d = wb.style_id(date);

  RESULT_TRY(s.set_text({1, 1}, "标题", h));
  RESULT_TRY(s.merge({1, 1, 3, 1}));
  RESULT_TRY(s.merge({5, 2, 6, 4}));
  for (uint32_t r = 2; r <= 6; ++r) {
    RESULT_TRY(s.set_text({1, r}, "item" + std::to_string(r % 3)));
    RESULT_TRY(s.set_number({2, r}, r * 0.125, p));
    RESULT_TRY(s.set_number({3, r}, 45000 + r, d));
  }
  xlsx::Font red = header.font;
  RESULT_TRY(s.set_rich_text({4, 2}, {{"普通", std::nullopt}, {" 红色", red}}));
  xlsx::CellValue cached;
  cached.kind = xlsx::ValueKind::number;
  cached.number = 0.75;
  RESULT_TRY(s.set_formula({4, 3}, "=B2+B3", cached));
  RESULT_TRY(s.set_boolean({4, 4}, true));
  RESULT_TRY(s.set_error({4, 5}, xlsx::ErrorCode::div0));
  RESULT_TRY(s.set_text({4, 6}, "  前后空格 "));
  RESULT_TRY(s.set_row_height(1, 30.5));
  RESULT_TRY(s.set_column_width(1, 20.5555555555556));
  RESULT_TRY(s.freeze_panes({2, 2}));
  RESULT_ASSIGN_OR_RETURN(xlsx::SheetWriter * second, wb.add_sheet("第二"));
  RESULT_TRY(second->set_text({1, 1}, "item2", h));
  RESULT_TRY(second->set_number({2, 1}, -1.5e300));
  return wb.to_bytes();
}

// No texts at all: a package without a shared-strings part.
common::Result<std::string> numbers_only_workbook() {
  xlsx::NewWorkbook wb;
  RESULT_TRY(wb.sheet(0).set_number({1, 1}, 42));
  RESULT_TRY(wb.sheet(0).set_number({3, 7}, 0.1));
  return wb.to_bytes();
}

// Cells, a row height and a column width edited on two sheets.
common::Result<std::string> edited_source() {
  RESULT_ASSIGN_OR_RETURN(xlsx::WorkbookEditor ed, xlsx::WorkbookEditor::open_path(xlsx_fixture("edit_source.xlsx")));
  RESULT_ASSIGN_OR_RETURN(xlsx::SheetEditor * data, ed.sheet("数据"));
  RESULT_TRY(data->set_text({3, 2}, "12.50"));
  RESULT_TRY(data->set_text({26, 100}, "远处"));
  RESULT_ASSIGN_OR_RETURN(xlsx::SheetEditor * other, ed.sheet("Other"));
  RESULT_TRY(other->set_row_height(2, 24.5));
  RESULT_TRY(other->set_column_width(3, 12));
  return ed.to_bytes();
}

// A shared-formula master edited: the calculation chain is dropped with its
// relationship and content type.
common::Result<std::string> edited_shared() {
  RESULT_ASSIGN_OR_RETURN(xlsx::WorkbookEditor ed, xlsx::WorkbookEditor::open_path(xlsx_fixture("edit_shared.xlsx")));
  RESULT_ASSIGN_OR_RETURN(xlsx::SheetEditor * data, ed.sheet("数据"));
  RESULT_TRY(data->set_text({4, 2}, "手填"));
  return ed.to_bytes();
}

// Nothing asked: every entry copied.
common::Result<std::string> unedited_copy() {
  RESULT_ASSIGN_OR_RETURN(xlsx::WorkbookEditor ed, xlsx::WorkbookEditor::open_path(xlsx_fixture("edit_shared.xlsx")));
  return ed.to_bytes();
}

TEST(Packager, OutputsAreTheReferencePackagesByteForByte) {
  const struct {
    const char* reference;
    std::function<common::Result<std::string>()> make;
  } cases[] = {
      {"new_styled.xlsx", styled_workbook},     {"new_numbers_only.xlsx", numbers_only_workbook},
      {"edited_source.xlsx", edited_source},    {"edited_shared.xlsx", edited_shared},
      {"unedited_copy.xlsx", unedited_copy},
  };
  const char* write_to = std::getenv("TABULANE_WRITE_PACKAGER_REFERENCES");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto bytes = c.make();
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    if (write_to) {
      xlsx_test::write_file(std::string(write_to) + "/" + c.reference, *bytes);
      continue;
    }
    const std::string want = xlsx_test::read_file(xlsx_fixture(std::string("packager/") + c.reference));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(bytes->size(), want.size());
    EXPECT_TRUE(*bytes == want) << "the package differs from its reference";
  }
}

TEST(Packager, SavingWritesTheSameBytesAsToBytes) {
  const std::string dir = xlsx_test::make_temp_dir();
  {
    xlsx::NewWorkbook a, b;
    ASSERT_TRUE(a.sheet(0).set_text({1, 1}, "同一个").ok());
    ASSERT_TRUE(b.sheet(0).set_text({1, 1}, "同一个").ok());
    ASSERT_TRUE(a.save(dir + "/new.xlsx").ok());
    auto bytes = b.to_bytes();
    ASSERT_TRUE(bytes.ok());
    EXPECT_TRUE(xlsx_test::read_file(dir + "/new.xlsx") == *bytes);
  }
  {
    auto ed = xlsx::WorkbookEditor::open_path(xlsx_fixture("edit_source.xlsx"));
    ASSERT_TRUE(ed.ok()) << ed.error();
    auto s = ed->sheet("Other");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE((*s)->set_text({1, 1}, "改").ok());
    ASSERT_TRUE(ed->save(dir + "/edited.xlsx").ok());
    auto bytes = ed->to_bytes();  // an editor can write again
    ASSERT_TRUE(bytes.ok());
    EXPECT_TRUE(xlsx_test::read_file(dir + "/edited.xlsx") == *bytes);
  }
}

}  // namespace
