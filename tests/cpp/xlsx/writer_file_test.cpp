// Writing to a path: replacing a file, failures that leave the original as it
// was, and streamed sheets of many rows.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "xlsx/file_output.h"
#include "xlsx/support/readback.h"
#include "xlsx/workbook_writer.h"

namespace {

namespace fs = std::filesystem;

std::string small_workbook_bytes(const std::string& marker) {
  xlsx::NewWorkbook wb;
  EXPECT_TRUE(wb.sheet(0).set_text({1, 1}, marker).ok());
  auto bytes = wb.to_bytes();
  EXPECT_TRUE(bytes.ok());
  return *bytes;
}

// A workbook whose package is well over 64 KiB even compressed.
common::Status save_big_workbook(const std::string& path) {
  xlsx::NewWorkbook wb;
  uint64_t x = 88172645463325252ull;
  for (uint32_t r = 1; r <= 6000; ++r) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    RESULT_TRY(wb.sheet(0).set_text({1, r}, std::to_string(x) + std::to_string(x * 31)));
  }
  return wb.save(path);
}

bool only_file_in(const std::string& dir, const std::string& name) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++n;
    if (e.path().filename() != name) return false;
  }
  return n == 1;
}

struct TmpfsMount {
  std::string dir;
  bool mounted = false;
  explicit TmpfsMount(const std::string& options) {
    dir = xlsx_test::make_temp_dir();
    mounted = geteuid() == 0 &&
              xlsx_test::run_command("mount -t tmpfs -o " + options + " tmpfs '" + dir + "' 2>/dev/null") == 0;
  }
  ~TmpfsMount() {
    if (mounted) xlsx_test::run_command("umount '" + dir + "'");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Row r of the sheets below, the same in any workbook that fills row 1 with
// `texts` first (so the texts have the same indexes): every kind of cell, a
// style now and then, formulas with cached values of each kind, and heights
// on some rows, among them rows with no cells. Rows of one stretch have
// cells only: no height and no formula (texts in the formulas' places).
bool in_stretch_of_cells(uint32_t r) { return r >= 15000 && r < 25000; }

common::Status fill_mixed_row(xlsx::SheetWriter& s, uint32_t r, uint32_t bold,
                              const std::vector<std::string>& texts) {
  const uint32_t style = r % 7 == 0 ? bold : 0;
  const bool cells_only = in_stretch_of_cells(r);
  if (!cells_only && r % 101 == 0) return s.set_row_height(r, 20.25 + r % 3);  // a row with a height and no cells
  if (!cells_only && r % 13 == 0) RESULT_TRY(s.set_row_height(r, 7.5));
  for (uint32_t c = 1; c <= 24; ++c) {
    const uint32_t k = (r * 31 + c * 7) % 9;
    const xlsx::CellRef ref{c, r};
    switch (k) {
      case 0: RESULT_TRY(s.set_number(ref, r * 0.25 + c, style)); break;
      case 1: RESULT_TRY(s.set_number(ref, -1.0 * r * c / 3.0)); break;
      case 2: RESULT_TRY(s.set_text(ref, texts[(r + c) % texts.size()], style)); break;
      case 3: RESULT_TRY(s.set_boolean(ref, (r + c) % 2 == 0)); break;
      case 4: RESULT_TRY(s.set_error(ref, xlsx::ErrorCode::div0, style)); break;
      case 5: RESULT_TRY(s.set_value(ref, xlsx::CellValue{}, bold)); break;  // styled blank
      case 6: {
        if (cells_only) {
          RESULT_TRY(s.set_text(ref, "in place of a formula", style));
          break;
        }
        xlsx::CellValue v;
        v.kind = (r + c) % 3 == 0 ? xlsx::ValueKind::number
                 : (r + c) % 3 == 1 ? xlsx::ValueKind::text
                                    : xlsx::ValueKind::boolean;
        v.number = r * 1.5;
        v.text = "f<" + std::to_string(r) + ">";
        v.boolean = true;
        RESULT_TRY(s.set_formula(ref, "=A" + std::to_string(r) + "*2&\"<x>\"", v, style));
        break;
      }
      case 7: break;  // no cell
      default: RESULT_TRY(s.set_number(ref, 1e-7 * r + 1e21 * (c % 2))); break;
    }
  }
  return {};
}

// The XML of each row of a sheet, by row number, and the text around them.
struct SheetRows {
  std::map<uint32_t, std::string> rows;
  std::string head, tail;
};

SheetRows split_sheet_rows(const std::string& xml) {
  SheetRows out;
  size_t at = xml.find("<row ");
  out.head = xml.substr(0, at);
  while (at != std::string::npos && xml.compare(at, 5, "<row ") == 0) {
    const size_t open_end = xml.find('>', at);
    const size_t end = xml[open_end - 1] == '/' ? open_end + 1 : xml.find("</row>", at) + 6;
    const uint32_t r = static_cast<uint32_t>(std::stoul(xml.substr(at + 8, 12)));
    out.rows[r] = xml.substr(at, end - at);
    at = end;
  }
  out.tail = at == std::string::npos ? "" : xml.substr(at);
  return out;
}

TEST(WriterFile, SaveReplacesAnExistingFileAndLeavesNoTemporaryFile) {
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string path = dir + "/out.xlsx";
  xlsx_test::write_file(path, "old contents");
  xlsx::NewWorkbook wb;
  ASSERT_TRUE(wb.sheet(0).set_text({1, 1}, "new").ok());
  ASSERT_TRUE(wb.save(path).ok());
  EXPECT_TRUE(only_file_in(dir, "out.xlsx"));
  EXPECT_EQ(xlsx_test::openpyxl_dump(path)["sheets"][0]["cells"]["A1"]["value"], "new");
  // A workbook is written once.
  auto again = wb.to_bytes();
  EXPECT_FALSE(again.ok());
}

TEST(WriterFile, ReadOnlyFolderLeavesTheOriginalAndAnswersTheSystemsError) {
  const std::string original = small_workbook_bytes("original");
  std::string dir;
  std::unique_ptr<TmpfsMount> mount;
  if (geteuid() == 0) {
    mount = std::make_unique<TmpfsMount>("size=1m");
    if (!mount->mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    dir = mount->dir;
    xlsx_test::write_file(dir + "/book.xlsx", original);
    ASSERT_EQ(xlsx_test::run_command("mount -o remount,ro '" + dir + "'"), 0);
  } else {
    dir = xlsx_test::make_temp_dir();
    xlsx_test::write_file(dir + "/book.xlsx", original);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  }
  xlsx::NewWorkbook wb;
  ASSERT_TRUE(wb.sheet(0).set_text({1, 1}, "replacement").ok());
  auto st = wb.save(dir + "/book.xlsx");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().find("(os error 30)") != std::string::npos ||
              st.error().find("(os error 13)") != std::string::npos)
      << st.error();
  EXPECT_EQ(xlsx_test::read_file(dir + "/book.xlsx"), original);
  EXPECT_TRUE(only_file_in(dir, "book.xlsx"));
  if (geteuid() != 0) fs::permissions(dir, fs::perms::owner_all);
}

TEST(WriterFile, FullDiskLeavesTheOriginalAndNoTemporaryFile) {
  const std::string original = small_workbook_bytes("original");
  TmpfsMount mount("size=64k");
  if (mount.mounted) {
    const std::string path = mount.dir + "/book.xlsx";
    xlsx_test::write_file(path, original);
    auto st = save_big_workbook(path);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("(os error 28)"), std::string::npos) << st.error();
    EXPECT_EQ(xlsx_test::read_file(path), original);
    EXPECT_TRUE(only_file_in(mount.dir, "book.xlsx"));
    return;
  }
  // No mount here: the same with a file-size limit in a child process.
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string path = dir + "/book.xlsx";
  xlsx_test::write_file(path, original);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto st = save_big_workbook(path);
    const std::string msg = st.ok() ? "ok" : st.error();
    (void)!write(fds[1], msg.data(), msg.size());
    _exit(0);
  }
  close(fds[1]);
  std::string msg;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) msg.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(child, nullptr, 0);
  EXPECT_NE(msg.find("(os error 27)"), std::string::npos) << msg;
  EXPECT_EQ(xlsx_test::read_file(path), original);
  EXPECT_TRUE(only_file_in(dir, "book.xlsx"));
}

TEST(WriterFile, StreamedRowsMakeAValidSheetAndRefuseLateWrites) {
  const std::string path = xlsx_test::make_temp_dir() + "/streamed.xlsx";
  xlsx::NewWorkbook wb;
  auto& s = wb.sheet(0);
  ASSERT_TRUE(s.set_column_width(1, 12).ok());
  const uint32_t rows = 90000;  // about 20 MB of sheet XML: crosses into streamed compression
  for (uint32_t r = 1; r <= rows; ++r) {
    for (uint32_t c = 1; c <= 5; ++c) ASSERT_TRUE(s.set_number({c, r}, r * 1.5 + c).ok());
    for (uint32_t c = 6; c <= 10; ++c) ASSERT_TRUE(s.set_text({c, r}, "t" + std::to_string(r % 977 + c)).ok());
    if (r % 1000 == 0) {
      ASSERT_TRUE(s.flush_rows_before(r + 1).ok());
    }
  }
  auto late = s.set_text({1, 5}, "late");
  ASSERT_FALSE(late.ok());
  EXPECT_NE(late.error().find("第 5 行已写出"), std::string::npos) << late.error();
  EXPECT_FALSE(s.set_column_width(2, 5).ok());
  ASSERT_TRUE(wb.save(path).ok());

  std::string out;
  const int rc = xlsx_test::run_command(
      "/usr/bin/python3 -c \"import sys,zipfile,openpyxl\n"
      "assert zipfile.ZipFile(sys.argv[1]).testzip() is None\n"
      "ws=openpyxl.load_workbook(sys.argv[1],read_only=True).active\n"
      "rows=list(ws.iter_rows(values_only=True))\n"
      "print(len(rows), rows[0][0], rows[-1][0], rows[-1][9], len(rows[-1]))\" '" + path + "' 2>&1",
      &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "90000 2.5 135001 t126 10\n");
}

TEST(WriterFile, RowsOfALongSheetComeOutAsTheyDoInAShortOne) {
  // A long sheet's rows are turned into XML away from the caller once its
  // part goes out in chunks; a short one's on the spot. Rows with the same
  // cells must read the same either way, among them a stretch of rows with
  // cells only, whose chunks are written without copying row by row.
  const std::vector<std::string> texts = {"甲", "a & b", " lead", "_x0041_", "tab\there", "<b>"};
  auto book = [&](const std::vector<uint32_t>& rows, const std::string& path) -> common::Status {
    xlsx::NewWorkbook wb;
    xlsx::CellStyle style;
    style.font.bold = true;
    const uint32_t bold = wb.style_id(style);
    auto& s = wb.sheet(0);
    RESULT_TRY(s.set_column_width(2, 14));
    for (uint32_t c = 0; c < texts.size(); ++c) RESULT_TRY(s.set_text({c + 1, 1}, texts[c]));
    uint32_t n = 0;
    for (uint32_t r : rows) {
      RESULT_TRY(fill_mixed_row(s, r, bold, texts));
      if (++n % 777 == 0) RESULT_TRY(s.flush_rows_before(r + 1));
    }
    RESULT_TRY(s.merge(xlsx::MergedRange{1, 2, 2, 3}));
    return wb.save(path);
  };
  const uint32_t last = 40000;  // some 25 MB of sheet XML
  std::vector<uint32_t> all, few;
  for (uint32_t r = 2; r <= last; ++r) all.push_back(r);
  for (uint32_t r : all)
    if (r < 40 || r % 1111 < 3 || r > last - 300) few.push_back(r);
  const std::string dir = xlsx_test::make_temp_dir();
  ASSERT_TRUE(book(all, dir + "/long.xlsx").ok());
  ASSERT_TRUE(book(few, dir + "/short.xlsx").ok());
  const auto long_entries = xlsx_test::zip_entries(dir + "/long.xlsx");
  const auto short_entries = xlsx_test::zip_entries(dir + "/short.xlsx");
  const std::string& long_xml = long_entries.at("xl/worksheets/sheet1.xml");
  ASSERT_GT(long_xml.size(), size_t{20} << 20);
  const SheetRows a = split_sheet_rows(long_xml), b = split_sheet_rows(short_entries.at("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(a.rows.size(), all.size() + 1);
  EXPECT_EQ(a.head, b.head);
  EXPECT_EQ(a.tail, b.tail);
  ASSERT_EQ(b.rows.size(), few.size() + 1);
  for (const auto& [r, xml] : b.rows) {
    ASSERT_TRUE(a.rows.count(r)) << r;
    EXPECT_EQ(a.rows.at(r), xml) << "row " << r;
  }
  EXPECT_NE(a.rows.at(last - 1).find("<f>"), std::string::npos);
  EXPECT_NE(a.rows.at(39895).find(" customHeight=\"1\"/>"), std::string::npos);  // a height, no cells
  size_t cells_only_rows = 0;
  for (const auto& [r, xml] : b.rows) cells_only_rows += in_stretch_of_cells(r) ? 1 : 0;
  EXPECT_GT(cells_only_rows, 20u);
  // The same texts at the same indexes (the count of cells aside).
  const auto texts_of = [](const std::string& sst) { return sst.substr(sst.find("uniqueCount=")); };
  EXPECT_EQ(texts_of(short_entries.at("xl/sharedStrings.xml")), texts_of(long_entries.at("xl/sharedStrings.xml")));
}

TEST(WriterFile, TextsOfALongSheetKeepTheOrderTheyWereSetIn) {
  // Once a sheet is long, its texts are added to the table on a thread of
  // the table's own. Texts set meanwhile elsewhere (another sheet, a rich
  // text) must still take their places in the order of the calls, and each
  // cell must point at its own text.
  xlsx::NewWorkbook wb;
  auto& first = wb.sheet(0);
  auto second_or = wb.add_sheet("二");
  ASSERT_TRUE(second_or.ok());
  auto& second = **second_or;
  std::vector<std::string> order;  // the table's items as they should be, in order
  std::map<std::string, size_t> index;
  auto expect_text = [&](const std::string& key) {
    if (index.emplace(key, order.size()).second) order.push_back(key);
  };
  const uint32_t rows = 30000;  // some 20 MB of sheet XML
  for (uint32_t r = 1; r <= rows; ++r) {
    const std::string own = "t" + std::to_string(r);
    if (r % 997 == 0) {
      ASSERT_TRUE(first.set_text({1, r}, "overwritten" + own).ok());  // stays in the table, unused
      expect_text("overwritten" + own);
    }
    ASSERT_TRUE(first.set_text({1, r}, own).ok());
    expect_text(own);
    for (uint32_t c = 2; c <= 24; ++c) ASSERT_TRUE(first.set_number({c, r}, r * 0.5 + c).ok());
    ASSERT_TRUE(first.set_text({25, r}, r % 3 ? "甲" : "乙").ok());
    expect_text(r % 3 ? "甲" : "乙");
    if (r % 500 == 0) {
      const uint32_t k = r / 500;
      ASSERT_TRUE(second.set_text({1, k}, "s" + std::to_string(r)).ok());
      expect_text("s" + std::to_string(r));
      ASSERT_TRUE(second.set_text({2, k}, "t" + std::to_string(r + 7)).ok());  // a text the first sheet sets later
      expect_text("t" + std::to_string(r + 7));
      ASSERT_TRUE(second.set_rich_text({3, k}, {xlsx::RichRun{"rich" + std::to_string(r), std::nullopt}}).ok());
      expect_text("rich:rich" + std::to_string(r));
    }
    if (r % 1000 == 0) { ASSERT_TRUE(first.flush_rows_before(r + 1).ok()); }
  }
  const std::string path = xlsx_test::make_temp_dir() + "/texts.xlsx";
  ASSERT_TRUE(wb.save(path).ok());
  const auto entries = xlsx_test::zip_entries(path);
  const std::string& sst = entries.at("xl/sharedStrings.xml");
  ASSERT_GT(entries.at("xl/worksheets/sheet1.xml").size(), size_t{16} << 20);

  std::vector<std::string> items;
  for (size_t at = sst.find("<si>"); at != std::string::npos; at = sst.find("<si>", at + 4))
    items.push_back(sst.substr(at + 4, sst.find("</si>", at) - at - 4));
  ASSERT_EQ(items.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string& key = order[i];
    const std::string want = key.rfind("rich:", 0) == 0 ? "<r><t>" + key.substr(5) + "</t></r>" : "<t>" + key + "</t>";
    ASSERT_EQ(items[i], want) << i;
  }
  // Cells point at their own texts, in both sheets, early and late rows.
  auto cell_index = [](const std::string& xml, const std::string& ref) {
    const size_t at = xml.find("<c r=\"" + ref + "\" t=\"s\"><v>");
    EXPECT_NE(at, std::string::npos) << ref;
    return at == std::string::npos ? size_t(-1) : std::stoul(xml.substr(xml.find("<v>", at) + 3, 12));
  };
  const std::string& sheet1 = entries.at("xl/worksheets/sheet1.xml");
  for (uint32_t r : {1u, 997u, 15000u, 29910u, rows}) {
    EXPECT_EQ(cell_index(sheet1, "A" + std::to_string(r)), index.at("t" + std::to_string(r))) << r;
    EXPECT_EQ(cell_index(sheet1, "Y" + std::to_string(r)), index.at(r % 3 ? "甲" : "乙")) << r;
  }
  const std::string& sheet2 = entries.at("xl/worksheets/sheet2.xml");
  EXPECT_EQ(cell_index(sheet2, "B60"), index.at("t30007"));
  EXPECT_EQ(cell_index(sheet2, "C59"), index.at("rich:rich29500"));
}

}  // namespace
