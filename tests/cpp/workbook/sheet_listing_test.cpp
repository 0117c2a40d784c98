// list_excel_sheets over real workbooks and over crafted zips.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"
#include "support/zip_craft.h"
#include "workbook/sheet_listing.h"
#include "xlsx/workbook.h"
#include "support/fixture_paths.h"

namespace {

namespace wbk = tabulane::workbook;

std::string book(const std::string& sheets) {
  return "<?xml version=\"1.0\"?><workbook><sheets>" + sheets + "</sheets></workbook>";
}

TEST(SheetListing, NamesOfRealWorkbooksInOrderAsTheReaderSeesThem) {
  for (const char* name : {"basic.xlsx", "lo_basic.xlsx", "lo_rich.xlsx", "many_sheets.xlsx", "date1904.xlsx"}) {
    auto listed = wbk::list_excel_sheets("  " + reader_fixture(name) + "\u3000");
    ASSERT_TRUE(listed.ok()) << name << ": " << listed.error();
    auto wb = xlsx::Workbook::open(reader_fixture(name));
    ASSERT_TRUE(wb.ok());
    std::vector<std::string> expected;
    for (const auto& s : wb->sheets()) expected.push_back(s.name);
    EXPECT_EQ(*listed, expected) << name;
  }
  auto basic = wbk::list_excel_sheets(reader_fixture("basic.xlsx"));
  EXPECT_EQ(*basic, (std::vector<std::string>{"数据", "隐藏表", "Sheet 3 "}));
}

TEST(SheetListing, TheTextScan) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"<sheet name=\"a\"/><SHEET name=\"b\"/><Sheet\tname=\"c\">", {"a", "b", "c"}},
      {"<sheets><sheetPr name=\"no\"/><sheet name=\"yes\"/></sheets>", {"yes"}},
      // A prefixed main namespace: the prefix is not part of the element's name.
      {"<x:workbook><x:sheets><x:sheetPr name=\"no\"/><x:sheet name=\"甲\" r:id=\"rId1\"/>"
       "<main:Sheet\nname=\"乙\"/></x:sheets></x:workbook>",
       {"甲", "乙"}},
      {"<:sheet name=\"bare colon\"/><x:y:sheet name=\"two\"/></x:sheet><x:sheet", {}},
      {"<sheet name=\"\"/><sheet name='apos'/><sheet name=\"d\"/><sheet name=\"d\"/>", {"d", "d"}},
      {"<sheet name=\"A &amp;amp; B &lt;1&gt; &quot;q&quot; &apos; &#20013;\"/>", {"A &amp; B <1> \"q\" ' &#20013;"}},
      {"<sheet sheetname=\"x\" name=\"y\"/>", {"x"}},
      {"<sheet/>", {}},
      {"<sheet name=\"open", {}},
      {"short", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(wbk::scan_sheet_names(c.text), c.names) << c.text;
}

TEST(SheetListing, CraftedZips) {
  TempDir dir;
  auto listed = [&](const std::string& name, const std::string& bytes) {
    zip_craft::write_file(dir.file(name), bytes);
    return wbk::list_excel_sheets(dir.file(name));
  };
  // Stored and deflated entries read alike; case matters in the entry name.
  auto stored = listed("stored.xlsx", zip_craft::build({zip_craft::stored("xl/workbook.xml", book("<sheet name=\"s\"/>"))}));
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, std::vector<std::string>{"s"});
  auto deflated = listed("deflated.xlsx", zip_craft::build({zip_craft::stored("a", "x"),
                                                             zip_craft::deflated("xl/workbook.xml", book("<sheet name=\"d\"/>"))}));
  ASSERT_TRUE(deflated.ok()) << deflated.error();
  EXPECT_EQ(*deflated, std::vector<std::string>{"d"});
  auto invalid = listed("invalid.xlsx", zip_craft::build({zip_craft::stored("xl/workbook.xml", book("<sheet name=\"a\xff\"/>"))}));
  EXPECT_EQ(*invalid, std::vector<std::string>{"a\xEF\xBF\xBD"});

  std::string p = dir.file("x.xlsx");
  struct Case {
    std::string bytes;
    std::string text;
  };
  auto other_method = zip_craft::stored("xl/workbook.xml", "abc");
  other_method.method = 12;
  auto damaged = zip_craft::stored("xl/workbook.xml", "\xff\xff\xff\xff");
  damaged.method = 8;
  auto huge = zip_craft::stored("xl/workbook.xml", "abc");
  huge.declared_size = 0x20000001;
  std::string bad_local = zip_craft::build({zip_craft::stored("xl/workbook.xml", "abc")});
  bad_local[0] = 'Q';
  std::string eocd_in_comment = zip_craft::build({zip_craft::stored("xl/workbook.xml", "abc")}, std::string("PK\x05\x06", 4) + "0123");
  std::string dir_outside = zip_craft::build({zip_craft::stored("xl/workbook.xml", "abc")});
  dir_outside[dir_outside.size() - 6] = char(0xF0);  // directory offset far past the end
  const Case cases[] = {
      {"0123456789", p + ": 不是有效的 xlsx"},
      {std::string(100, 't'), p + ": 找不到 ZIP 目录（可能不是 xlsx）"},
      {zip_craft::build({zip_craft::stored("XL/Workbook.xml", "abc")}), p + ": 缺少 xl/workbook.xml"},
      {zip_craft::build({other_method}), p + ": 不支持的压缩方式：12"},
      {zip_craft::build({huge}), p + ": 条目尺寸异常过大"},
      {bad_local, p + ": 本地文件头损坏"},
      {eocd_in_comment, p + ": EOCD 损坏"},
      {dir_outside, p + ": ZIP 目录损坏"},
  };
  for (const auto& c : cases) {
    zip_craft::write_file(p, c.bytes);
    auto r = wbk::list_excel_sheets(p);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
  zip_craft::write_file(p, zip_craft::build({damaged}));
  auto r = wbk::list_excel_sheets(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind(p + ": 解压失败：", 0), 0u) << r.error();
}

TEST(SheetListing, WorkbookPartInflatingFarPastItsDeclaredSizeIsRefused) {
  TempDir dir;
  zip_craft::Entry bomb{"xl/workbook.xml", zip_craft::deflated_zeros(uint64_t{64} << 20), 8, 4096, 0};
  zip_craft::write_file(dir.file("bomb.xlsx"), zip_craft::build({bomb}));
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto r = wbk::list_excel_sheets(dir.file("bomb.xlsx"));
  getrusage(RUSAGE_SELF, &after);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), dir.file("bomb.xlsx") + ": 解压失败：解压后的数据超过声明的大小");
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);
}

TEST(SheetListing, PathChecks) {
  EXPECT_EQ(wbk::list_excel_sheets(" \u3000 ").error(), "路径无效。");
  EXPECT_EQ(wbk::list_excel_sheets("/nonexistent/a.xlsx").error(), "文件不存在。");
  TempDir dir;
  std::ofstream(dir.file("big.xlsx")).put('x');
  ASSERT_EQ(truncate(dir.file("big.xlsx").c_str(), 524'288'001), 0);
  EXPECT_EQ(wbk::list_excel_sheets(dir.file("big.xlsx")).error(), "文件过大（500.0 MB），最大支持 500.0 MB。");
}

}  // namespace
