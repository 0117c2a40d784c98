// Reading our outputs back with programs nobody here wrote: openpyxl (through
// /usr/bin/python3) and LibreOffice headless.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace xlsx_test {

// A fresh empty folder under the system's temporary folder.
std::string make_temp_dir();

// Runs a shell command, giving its exit status and standard output.
int run_command(const std::string& command, std::string* output = nullptr);

// What openpyxl reads from the workbook (see support/openpyxl_dump.py); a
// null value with the failure message under "error" when openpyxl fails.
nlohmann::json openpyxl_dump(const std::string& path);

// The first sheet's rows as openpyxl's read-only mode reads them (see
// support/openpyxl_rows.py), one JSON array per row; empty when it fails.
std::vector<nlohmann::json> openpyxl_rows(const std::string& path);

// The uncompressed size of one entry of a zip archive (read with Python's
// zipfile), or -1 when there is none.
int64_t zip_entry_size(const std::string& path, const std::string& entry);

// Converts every sheet to CSV with LibreOffice headless: sheet name -> CSV
// text. Empty when the conversion fails.
std::map<std::string, std::string> libreoffice_csv(const std::string& path);

// Converts a workbook with LibreOffice (xlsx -> xlsx, the way a user would
// save it there) into `out_dir`; gives the new file's path or "" on failure.
std::string libreoffice_roundtrip(const std::string& path, const std::string& out_dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Entries of a zip archive, name -> uncompressed bytes (read with Python's zipfile).
std::map<std::string, std::string> zip_entries(const std::string& path);
// Name -> (compress type, CRC, compressed size) from the central directory.
nlohmann::json zip_infos(const std::string& path);






namespace {
// An absolute path from the build: __FILE__ may be relative to the build
// folder (ccache's base-folder rewriting), and the tests run elsewhere.
inline std::string support_dir() { return TABULANE_TEST_SUPPORT; }
inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}
}  // namespace

inline std::string make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tabulane-xlsx-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  return made ? std::string(made) : std::string();
}

inline int run_command(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (output) *output = std::move(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline nlohmann::json openpyxl_dump(const std::string& path) {
  std::string out;
  const int rc = run_command("/usr/bin/python3 " + quote(support_dir() + "/openpyxl_dump.py") + " " + quote(path) +
                                 " 2>&1",
                             &out);
  if (rc != 0) return nlohmann::json{{"error", out}};
  try {
    return nlohmann::json::parse(out);
  } catch (const std::exception& e) {
    return nlohmann::json{{"error", std::string(e.what()) + ": " + out}};
  }
}

inline std::vector<nlohmann::json> openpyxl_rows(const std::string& path) {
  std::string out;
  const int rc = run_command("/usr/bin/python3 " + quote(support_dir() + "/openpyxl_rows.py") + " " + quote(path), &out);
  std::vector<nlohmann::json> rows;
  if (rc != 0) return rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
  return rows;
}

inline int64_t zip_entry_size(const std::string& path, const std::string& entry) {
  std::string out;
  const std::string script =
      "import sys, zipfile\n"
      "try: print(zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]).file_size)\n"
      "except KeyError: print(-1)\n";
  if (run_command("/usr/bin/python3 -c " + quote(script) + " " + quote(path) + " " + quote(entry), &out) != 0) return -1;
  return std::stoll(out);
}

inline bool soffice_convert(const std::string& path, const std::string& filter, const std::string& out_dir) {
  const std::string profile = make_temp_dir();
  const std::string cmd = "HOME=" + quote(profile) + " soffice -env:UserInstallation=file://" + profile +
                          " --headless --norestore --convert-to " + quote(filter) + " --outdir " + quote(out_dir) +
                          " " + quote(path) + " >/dev/null 2>&1";
  const int rc = run_command(cmd);
  std::error_code ec;
  std::filesystem::remove_all(profile, ec);
  return rc == 0;
}

inline std::map<std::string, std::string> libreoffice_csv(const std::string& path) {
  std::map<std::string, std::string> sheets;
  const std::string dir = make_temp_dir();
  // Filter options: comma, double quote, UTF-8, from line 1, ..., cells as shown, every sheet (-1).
  if (!soffice_convert(path, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1", dir))
    return sheets;
  const std::string stem = std::filesystem::path(path).stem().string();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().stem().string();
    if (name.rfind(stem + "-", 0) == 0) name = name.substr(stem.size() + 1);
    sheets[name] = read_file(entry.path().string());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return sheets;
}

inline std::string libreoffice_roundtrip(const std::string& path, const std::string& out_dir) {
  if (!soffice_convert(path, "xlsx:Calc MS Excel 2007 XML", out_dir)) return "";
  const std::string out = (std::filesystem::path(out_dir) / (std::filesystem::path(path).stem().string() + ".xlsx")).string();
  return std::filesystem::exists(out) ? out : "";
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::map<std::string, std::string> zip_entries(const std::string& path) {
  std::string out;
  run_command("/usr/bin/python3 -c " +
                  quote("import sys,zipfile,json,base64\n"
                        "z=zipfile.ZipFile(sys.argv[1])\n"
                        "print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))") +
                  " " + quote(path),
              &out);
  std::map<std::string, std::string> entries;
  try {
    auto j = nlohmann::json::parse(out);
    static const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (auto& [name, value] : j.items()) {
      const std::string in = value.get<std::string>();
      std::string bytes;
      uint32_t acc = 0;
      int bits = 0;
      for (char c : in) {
        const auto pos = b64.find(c);
        if (pos == std::string::npos) continue;
        acc = (acc << 6) | static_cast<uint32_t>(pos);
        bits += 6;
        if (bits >= 8) {
          bits -= 8;
          bytes += static_cast<char>((acc >> bits) & 0xFF);
        }
      }
      entries[name] = std::move(bytes);
    }
  } catch (...) {
  }
  return entries;
}

inline nlohmann::json zip_infos(const std::string& path) {
  std::string out;
  run_command("/usr/bin/python3 -c " +
                  quote("import sys,zipfile,json\n"
                        "z=zipfile.ZipFile(sys.argv[1])\n"
                        "print(json.dumps({i.filename: [i.compress_type, i.CRC, i.compress_size] for i in z.infolist()}))") +
                  " " + quote(path),
              &out);
  try {
    return nlohmann::json::parse(out);
  } catch (...) {
    return nlohmann::json::object();
  }
}

}  // namespace xlsx_test
