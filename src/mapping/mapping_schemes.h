// The mapping schemes kept as files: one "{id}.json" per scheme in the folder
// `mapping-schemes` through the scheme store (written complete or not at
// all), and the bodies of the four scheme commands.
#pragma once

#include <string_view>
#include <vector>

#include "common/result.h"
#include "mapping/mapping_scheme.h"
#include "storage/scheme_store.h"

namespace tabulane::mapping {

// Trims the name ("请填写方案名称。" when blank), refuses an empty target
// ("目标列不能为空。"), gives a blank id a new one ("scheme-{ns}"; a sent id
// keeps its blanks, only the file name is trimmed), stamps `updatedAt`, then
// writes the file (the id's and the folder's texts, "保存方案失败：{}").
Result<MappingScheme> save_mapping_scheme(MappingScheme scheme);
// The id's and the folder's texts, "方案不存在。", the system's reason when
// the file cannot be read, "方案文件损坏：{}" with the reader's refusal.
Result<MappingScheme> load_mapping_scheme(std::string_view id);
// The summaries of every file that reads as a scheme, newest first.
Result<std::vector<storage::SchemeSummary>> list_mapping_schemes();
// A missing file is no failure.
Status delete_mapping_scheme(std::string_view id);

}  // namespace tabulane::mapping
