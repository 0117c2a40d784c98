#include "workbook/error_texts.h"

#include "common/ascii.h"
#include "common/os_error.h"
#include "common/text_format.h"
#include "platform/lock_files.h"

namespace tabulane::workbook {

std::string describe_write_error(std::string_view text, const std::string& target_path) {
  bool held = text.find("拒绝访问") != std::string_view::npos || text.find("另一个程序正在使用") != std::string_view::npos;
  if (!held) {
    std::string lower = common::ascii_lowercase(text);
    // The numbers that mean "held open" are the system's own: on Linux 5 and
    // 32 are EIO and EPIPE (a failing disk, a broken pipe), so the number
    // test is the busy test below, not "os error 5" or "os error 32".
    for (std::string_view needle : {"access is denied", "permission denied", "sharing violation",
                                    "being used by another process"}) {
      if (lower.find(needle) != std::string::npos) {
        held = true;
        break;
      }
    }
  }
  if (!held) held = platform::is_busy_error_text(text) || platform::has_office_lock_file(target_path);
  if (held) return std::string(kHeldOpenText);
  return format_template("写入失败：{}", {text});
}

std::string xlsx_write_error_text(std::string_view text) { return format_template("写入 xlsx 失败：{}", {text}); }

std::string path_io_error_text(std::string_view path, int error_number) {
  return format_template("{}: {}", {path, os_error_text(error_number)});
}

std::string path_error_text(std::string_view path, std::string_view message) {
  return format_template("{}: {}", {path, message});
}

std::string sheet_error_text(std::string_view path, std::string_view sheet, std::string_view message) {
  return format_template("{}: {}（工作表：{}）", {path, message, sheet});
}

std::string inflate_error_text(std::string_view text) { return format_template("解压失败：{}", {text}); }

}  // namespace tabulane::workbook
