// The result workbook of a mapping run and where it is saved: one sheet
// "映射结果", the header texts in row 1 and each row below, every cell a text
// (also one that looks like a number or a date), empty texts left out. The
// file goes to the user's Downloads folder as "mapped_{seconds}.xlsx", or
// "mapped_{nanoseconds}.xlsx" when that name is taken; the folder is never
// created and no existing file is ever replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "mapping/mapping_replies.h"

namespace tabulane::mapping {

// The workbook's bytes; "无法创建工作表" or "写入 xlsx 失败：{}".
Result<std::string> build_mapping_workbook(const std::vector<std::string>& headers,
                                           const std::vector<std::vector<std::string>>& rows);

// What build_mapping_workbook would refuse of a table with more rows than
// the sheet holds, without writing any of it: its checks in its order (each
// header, then each row's texts) up to the first row past the grid, whose
// first text it refuses; "写入 xlsx 失败：{}" with the writer's text. A table
// that fits is not looked at.
Status check_mapping_rows(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

// The path written, or none when Downloads is not located or the file
// cannot be created there (the reason is dropped: the bytes go back instead).
std::optional<std::string> save_mapped_output(const std::string& bytes);

// Builds and saves the workbook and makes the reply: "处理完成。", the counts,
// the problems under `problems_head`, "已保存到：{}" when saved, the bytes
// when not. The caller holds the busy flag.
MappingOutputResult write_mapped_result(const std::vector<std::string>& headers,
                                        const std::vector<std::vector<std::string>>& rows, uint32_t ok_count,
                                        const std::vector<std::string>& problems, const char* problems_head);

// The body of finalize_mapping_apply, taking the busy flag itself.
MappingOutputResult finalize_mapping_output(const std::vector<std::string>& headers,
                                            const std::vector<std::vector<std::string>>& rows, uint32_t ok_count,
                                            const std::vector<std::string>& errors);

}  // namespace tabulane::mapping
