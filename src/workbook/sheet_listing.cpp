#include "workbook/sheet_listing.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "common/ascii.h"
#include "common/os_error.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "platform/file_read.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "xlsx/compound_file.h"
#include "xlsx/zip_reason.h"

namespace tabulane::workbook {

namespace {

uint32_t le16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t le32(const unsigned char* p) { return le16(p) | (le16(p + 2) << 16); }

// Reads exactly n bytes at the current position; the system's text on failure.
Result<std::string> read_exact(std::FILE* f, uint64_t n) {
  std::string out;
  out.resize(size_t(n));
  if (n > 0 && std::fread(out.data(), 1, size_t(n), f) != size_t(n)) {
    int e = std::ferror(f) ? errno : 0;
    return fail(e != 0 ? os_error_text(e) : std::string("文件不完整（读到文件末尾）"));
  }
  return out;
}

Status seek(std::FILE* f, uint64_t offset) {
  if (fseeko(f, off_t(offset), SEEK_SET) != 0) return fail(os_error_text(errno));
  return {};
}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};


void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (s.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t p = 0;
  for (size_t hit; (hit = s.find(from, p)) != std::string::npos; p = hit + from.size()) {
    out.append(s, p, hit - p);
    out.append(to);
  }
  out.append(s, p, std::string::npos);
  s.swap(out);
}

}  // namespace


Result<std::string> read_zip_entry(std::FILE* f, uint64_t offset, uint16_t method, uint64_t compressed_size,
                                   uint64_t uncompressed_size, uint64_t file_length) {
  if (compressed_size > kMaxZipPieceBytes || uncompressed_size > kMaxZipPieceBytes) return fail("条目尺寸异常过大");
  if (offset > file_length) return fail("本地文件头偏移越界");
  RESULT_TRY(seek(f, offset));
  RESULT_ASSIGN_OR_RETURN(std::string header, read_exact(f, 30));
  const auto* h = reinterpret_cast<const unsigned char*>(header.data());
  if (le32(h) != 0x04034B50) return fail("本地文件头损坏");
  uint64_t skip = uint64_t(le16(h + 26)) + le16(h + 28);
  RESULT_TRY(seek(f, offset + 30 + skip));
  RESULT_ASSIGN_OR_RETURN(std::string data, read_exact(f, compressed_size));
  if (method == 0) return data;
  if (method != 8) return fail(format_template("不支持的压缩方式：{}", {std::to_string(method)}));

  // Raw deflate into an output of the declared size; a stream that would
  // produce more is refused instead of being followed.
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return fail(inflate_error_text("初始化失败"));
  std::string out;
  out.resize(size_t(uncompressed_size));
  z.next_in = reinterpret_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  unsigned char probe = 0;
  bool probing = false;
  for (;;) {
    if (z.avail_out == 0) {
      // Output full: the stream must end now, or it lies about its size.
      probing = true;
      z.next_out = &probe;
      z.avail_out = 1;
    }
    int rc = inflate(&z, Z_NO_FLUSH);
    if (probing && z.avail_out == 0) {
      inflateEnd(&z);
      return fail(inflate_error_text("解压后的数据超过声明的大小"));
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    std::string why = z.msg ? z.msg : (rc == Z_BUF_ERROR ? "压缩数据不完整" : zError(rc));
    inflateEnd(&z);
    return fail(inflate_error_text(why));
  }
  out.resize(size_t(z.total_out));
  inflateEnd(&z);
  return out;
}

Result<std::string> read_workbook_xml(std::FILE* f, uint64_t len, const std::string& path) {
  auto framed = [&](std::string_view text) { return fail(path_error_text(path, text)); };
  uint64_t t = len < kEndRecordSearchBytes ? len : kEndRecordSearchBytes;
  if (auto s = seek(f, len - t); !s.ok()) return framed(s.error());
  auto tail_r = read_exact(f, t);
  if (!tail_r.ok()) return framed(tail_r.error());
  const std::string& tail = *tail_r;
  const auto* tb = reinterpret_cast<const unsigned char*>(tail.data());
  int64_t hit = -1;
  for (int64_t i = int64_t(t) - 4; i >= 0; --i) {
    if (tb[i] == 0x50 && tb[i + 1] == 0x4B && tb[i + 2] == 0x05 && tb[i + 3] == 0x06) {
      hit = i;
      break;
    }
  }
  if (hit < 0) return framed("找不到 ZIP 目录（可能不是 xlsx）");
  if (t - uint64_t(hit) < 22) return framed("EOCD 损坏");
  uint64_t dir_size = le32(tb + hit + 12), dir_offset = le32(tb + hit + 16);
  if (dir_offset > len || dir_size > len - dir_offset) return framed("ZIP 目录损坏");
  if (dir_size > kMaxZipPieceBytes) return framed("ZIP 目录异常过大");
  if (auto s = seek(f, dir_offset); !s.ok()) return framed(s.error());
  auto dir_r = read_exact(f, dir_size);
  if (!dir_r.ok()) return framed(dir_r.error());
  const std::string& dir = *dir_r;
  const auto* d = reinterpret_cast<const unsigned char*>(dir.data());
  const std::string missing = path_error_text(path, "缺少 xl/workbook.xml");
  // The walk looks for the workbook part and for the package's
  // relationships, which every reader of the workbook reads first; past the
  // workbook part, a damaged header only ends the walk.
  struct Found {
    const unsigned char* header = nullptr;  // its central directory header
    std::string_view name;
  } workbook, rels;
  for (uint64_t pos = 0;;) {
    if (dir.size() - pos < 46 || le32(d + pos) != 0x02014B50) {
      if (workbook.header) break;
      return fail(missing);
    }
    uint64_t name_len = le16(d + pos + 28), extra_len = le16(d + pos + 30), comment_len = le16(d + pos + 32);
    if (name_len > dir.size() - pos - 46) {
      if (workbook.header) break;
      return fail(missing);
    }
    std::string_view name(dir.data() + pos + 46, size_t(name_len));
    if (!workbook.header && name == "xl/workbook.xml" && common::is_valid_utf8(name)) workbook = {d + pos, name};
    // Part names compare without regard to case, as the reader finds them.
    if (!rels.header && common::ascii_iequals(name, "_rels/.rels")) rels = {d + pos, name};
    if (workbook.header && rels.header) break;
    pos += 46 + name_len + extra_len + comment_len;
    if (pos > dir.size()) {
      if (workbook.header) break;
      return fail(missing);
    }
  }
  // An entry as the reader takes it: its data checked against its CRC-32,
  // so that what a reader refuses is refused here too. `named`: the texts
  // name the entry.
  auto checked_entry = [&](const Found& e, bool named) -> Result<std::string> {
    const unsigned char* h = e.header;
    const std::string prefix = named ? std::string(e.name) + ": " : std::string();
    auto entry = read_zip_entry(f, le32(h + 42), uint16_t(le16(h + 10)), le32(h + 20), le32(h + 24), len);
    if (!entry.ok()) return framed(prefix + entry.error());
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entry->data()), uInt(entry->size())));
    if (crc != le32(h + 16)) return framed(std::string(e.name) + ": " + xlsx::kChecksumErrorText);
    return entry;
  };
  // Relationships compressed in a way this reading does not inflate are left
  // to the reader, which may.
  if (rels.header && (le16(rels.header + 10) == 0 || le16(rels.header + 10) == 8))
    RESULT_TRY(checked_entry(rels, true));
  return checked_entry(workbook, false);
}

std::vector<std::string> scan_sheet_names(std::string_view s) {
  std::vector<std::string> names;
  if (s.size() < 7) return names;
  using common::ascii_lower;
  auto prefix_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
  };
  size_t p = 0;
  while (p + 6 < s.size()) {
    if (s[p] != '<') {
      ++p;
      continue;
    }
    // The element name may carry a namespace prefix ("<x:sheet"), as
    // workbooks written with a prefixed main namespace have it.
    size_t n = p + 1;
    while (n < s.size() && prefix_char(s[n])) ++n;
    n = n < s.size() && s[n] == ':' && n > p + 1 ? n + 1 : p + 1;
    bool start = n + 5 < s.size() && ascii_lower(s[n]) == 's' && ascii_lower(s[n + 1]) == 'h' &&
                 ascii_lower(s[n + 2]) == 'e' && ascii_lower(s[n + 3]) == 'e' && ascii_lower(s[n + 4]) == 't';
    char after = start ? s[n + 5] : '\0';
    if (!start || !(after == '\t' || after == '\n' || after == '\r' || after == ' ' || after == '/')) {
      ++p;
      continue;
    }
    size_t gt = s.find('>', p);
    size_t end = gt == std::string_view::npos ? s.size() : gt;
    std::string_view tag = s.substr(p, end - p);
    size_t needle = tag.find("name=\"");
    if (needle != std::string_view::npos) {
      size_t vs = needle + 6;
      size_t ve = tag.find('"', vs);
      if (ve != std::string_view::npos && ve > vs) {
        std::string v(tag.substr(vs, ve - vs));
        replace_all(v, "&quot;", "\"");
        replace_all(v, "&apos;", "'");
        replace_all(v, "&lt;", "<");
        replace_all(v, "&gt;", ">");
        replace_all(v, "&amp;", "&");
        names.push_back(std::move(v));
      }
    }
    if (gt == std::string_view::npos) break;
    p = gt + 1;
  }
  return names;
}

Result<std::vector<std::string>> list_excel_sheets(const std::string& raw_path) {
  std::string path = trim_text(raw_path);
  if (path.empty()) return fail("路径无效。");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("文件不存在。");
  RESULT_TRY(check_file_size(path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(platform::unreadable_path_text(path, errno));
  FileCloser closer{f};
  struct stat open_st {};
  if (::fstat(fileno(f), &open_st) != 0) return fail(platform::unreadable_path_text(path, errno));
  uint64_t len = uint64_t(open_st.st_size);
  if (len < 22) return fail(path_error_text(path, "不是有效的 xlsx"));
  // A password-protected workbook is a compound file holding the encrypted
  // package, with no zip directory to be found: it is said what it is.
  if (xlsx::holds_encrypted_package(f)) return fail(path_error_text(path, xlsx::kEncryptedWorkbookText));
  RESULT_ASSIGN_OR_RETURN(std::string xml, read_workbook_xml(f, len, path));
  return scan_sheet_names(common::to_valid_utf8(xml));
}

}  // namespace tabulane::workbook
