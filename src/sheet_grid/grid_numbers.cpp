#include "sheet_grid/grid_numbers.h"

#include <cmath>
#include <cstdint>

namespace tabulane::sheet_grid {

size_t general_hundredths_text(double value, char* out) {
  if (!(value > -1e8 && value < 1e8)) return 0;  // NaN too
  const long long n = std::llround(value * 100);
  // The division is correctly rounded: equal means `value` is the double
  // nearest to n/100.
  if (static_cast<double>(n) / 100 != value) return 0;
  uint64_t a = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
  char* p = out;
  if (n < 0) *p++ = '-';  // -0.0 gives n = 0 and shows "0", as General does
  const uint64_t whole = a / 100;
  const unsigned cents = static_cast<unsigned>(a % 100);
  char digits[12];
  int k = 0;
  uint64_t w = whole;
  do {
    digits[k++] = static_cast<char>('0' + w % 10);
    w /= 10;
  } while (w != 0);
  while (k > 0) *p++ = digits[--k];
  if (cents != 0) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + cents / 10);
    if (cents % 10 != 0) *p++ = static_cast<char>('0' + cents % 10);
  }
  return static_cast<size_t>(p - out);
}

}  // namespace tabulane::sheet_grid
