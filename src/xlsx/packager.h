// Assembling the zip package of every workbook the library writes. A new
// workbook hands over the parts it made and the packager lays out the rest
// around them: content types, the package's and the workbook's
// relationships, the theme. An edited copy hands over its source package with
// the entries it replaces and the ones it drops; every other entry goes into
// the copy as it was stored, compressed bytes, method and CRC included.
//
// Every package is written the same way (zip_writer.h): entries in the order
// added, each dated 1980-01-01 00:00, new parts deflated at the fast level,
// parts that arrive compressed copied unchanged; then to bytes, or through
// the file layer (file_output.h) to a path, where the file is the old one or
// the complete new one at every moment.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "xlsx/package.h"
#include "xlsx/file_output.h"
#include "xlsx/zip_entry.h"
#include "xlsx/zip_writer.h"

namespace xlsx {

class Packager {
 public:
  // A new part: `bytes` are deflated now.
  void add(std::string name, std::string_view bytes);
  // A part already compressed (streamed through a DeflateStream, or copied
  // from a package with Package::read_raw): its bytes go in unchanged.
  void add(std::string name, CompressedEntry entry);
  // A part whose stored bytes are copied while the package is written (from
  // another package's file, in chunks): see DeferredEntry.
  void add(std::string name, DeferredEntry entry);

  // The package's bytes. Fails, like save, when the archive would need zip64
  // (over 4 GB or 65,535 entries). The packager is spent afterwards.
  common::Result<std::string> to_bytes();
  // The same bytes as a byte vector (ZipWriter::finish_bytes).
  common::Result<std::vector<uint8_t>> to_byte_vector();
  // Writes the package to `path` as it is made, replacing what is there; on
  // failure the path is as it was and no temporary file is left.
  common::Status save(const std::string& path);
  // Hands the package's bytes, as they are made, to `write` (for a caller
  // that puts them in place itself); its failure fails the call.
  common::Status write_to(const ByteWriter& write);

 private:
  ZipWriter zip_;
};

// The parts of a new workbook. Sheet i (from 0) becomes the part
// "xl/worksheets/sheet{i+1}.xml" with relationship id
// new_sheet_relationship_id(i), the r:id its <sheet> in `workbook_xml` names.
struct NewWorkbookParts {
  std::string workbook_xml;
  std::vector<CompressedEntry> sheets;
  std::string styles_xml;
  std::optional<CompressedEntry> shared_strings;  // none: the package has no shared-strings part
};

std::string new_sheet_relationship_id(size_t index);

// The package of a new workbook, in this order: [Content_Types].xml,
// _rels/.rels, xl/workbook.xml, xl/_rels/workbook.xml.rels, the sheets,
// xl/theme/theme1.xml, xl/styles.xml, xl/sharedStrings.xml.
Packager package_new_workbook(NewWorkbookParts parts);

// What an edited copy changes in its source; names are entry names as stored.
struct PackageEdits {
  std::map<std::string, std::string> replaced;  // entry -> its new uncompressed bytes
  // entry -> its new bytes, deflated already and copied in from where they
  // were kept (DeflateStream::finish_deferred)
  std::map<std::string, DeferredEntry> deflated;
  std::set<std::string> dropped;
};

// The source's entries in its directory order, less the dropped ones and
// its folder entries (names ending in "/"), which are no parts; a
// replaced entry keeps its place with its new bytes deflated (or, in
// `deflated`, deflated already), every other entry is copied as stored.
// The copies are deferred: their bytes pass from the source to the output
// in chunks when the package is written, so `source` must outlive the
// packager. Fails when an entry cannot be copied raw (damaged, an unknown
// method, or stored bytes over 4 GiB), here or when written.
common::Result<Packager> package_edited_copy(const Package& source, PackageEdits edits);

}  // namespace xlsx
