// Number formats: the display text of a cell value under an Excel format code,
// as Excel in a zh-CN locale shows it (General at Excel's digit limit, decimals
// and thousands, percent, scientific, currency, sections and colours, text "@",
// dates and times with 年/月/日 and 星期, elapsed time, Chinese numerals of
// [DBNum1..3] and of the numeral systems that locale tags name
// ([$-1E000804]), "G/通用格式" as General), and the built-in ids. Values are
// taken to 15 significant digits, like Excel, then rounded half away from
// zero. Every double formats without undefined behaviour: numbers past any
// integer type keep all their digits, dates past 9999-12-31, negative dates
// and non-finite values under a date code show "########".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xlsx {

namespace numfmt {
struct FormatCode;
}

// Format code of a built-in number-format id as a zh-CN Excel defines it
// (0 "General", 14, 22, 27..36, 50..58 with their Chinese forms, ...); empty
// when the id has no built-in code.
std::string builtin_number_format(uint32_t id);

// The code to write for `code` into a new workbook, where built-in ids that
// depend on the reader's locale are written out as codes: the same code,
// except for the zh-CN built-in times with 上午/下午 (34, 35, 55, 56), which
// become "[$-804]AM/PM..." (shown alike by zh-CN Excel and read by
// LibreOffice, which does not read 上午/下午 in a written code).
std::string portable_number_format_code(std::string_view code);

// Display text of a number under `code` ("General" when empty). `date1904`
// selects the workbook's date system for date and time codes.
std::string format_number(double value, std::string_view code, bool date1904);

// The parsed form of `code`, parsed once per process and cached
// (thread-safe). Formatting many values under one code through it skips the
// lookup of the code.
std::shared_ptr<const numfmt::FormatCode> parsed_number_format(std::string_view code);
std::string format_number(double value, const numfmt::FormatCode& code, bool date1904);

// Display text of a text value under `code`: the text section (or "@") applied,
// otherwise the text itself.
std::string format_text(std::string_view text, std::string_view code);

// True when `code` shows a number as a date and/or time.
bool is_date_format(std::string_view code);

// True when `code` is General itself (empty, "General" in any case, or its
// zh-CN name): what format_number shows under it is General's text.
bool is_general_format(std::string_view code);

// True when `code` shows a number as a calendar date: its first section has a
// year, month, day or weekday. Times of day ("h:mm") and elapsed times
// ("[h]:mm") are no calendar dates: their value does not depend on the date
// system (1900 or 1904) of the workbook.
bool shows_calendar_date(std::string_view code);

// The shortest decimal text that reads back as the same double, never with an
// exponent: 1 for 1.0, 0.1 for 0.1, 1E-7 as 0.0000001.
std::string plain_number_text(double value);

}  // namespace xlsx
