// Spreadsheet serial numbers and calendar days, by arithmetic alone: no
// Date object and no time zone takes part, so a date never moves by a day.

export type CalendarDay = { y: number; m: number; d: number };
export type CalendarTime = CalendarDay & { H: number; M: number; S: number };

const DAY_MS = 86400000;

function civilFromDays(days: number, H = 0, M = 0, S = 0): CalendarTime {
  // Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const m = mp < 10 ? mp + 3 : mp - 9;
  return { y: yoe + era * 400 + (m <= 2 ? 1 : 0), m, d, H, M, S };
}

function daysFromCivil(y: number, m: number, d: number): number {
  const yy = m <= 2 ? y - 1 : y;
  const era = Math.floor(yy / 400);
  const yoe = yy - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

// Serial 25569 is 1970-01-01 in the 1900 system; serials up to 60 count the
// 1900 system's phantom 29 February 1900, which the arithmetic below keeps.
const EPOCH_1900 = 25569;
const EPOCH_1904 = 24107;

/** The calendar day and time of a serial; the time is rounded to the second. */
export function serialToCalendar(serial: number, date1904 = false): CalendarTime {
  let whole = Math.floor(serial);
  let seconds = Math.round((serial - whole) * 86400);
  if (seconds >= 86400) {
    whole += 1;
    seconds -= 86400;
  }
  const H = Math.floor(seconds / 3600);
  const M = Math.floor((seconds % 3600) / 60);
  const S = seconds % 60;
  if (!date1904) {
    if (whole === 60) return { y: 1900, m: 2, d: 29, H, M, S };
    if (whole < 60) whole += 1;
    return civilFromDays(whole - EPOCH_1900, H, M, S);
  }
  return civilFromDays(whole - EPOCH_1904, H, M, S);
}

/** The serial of a calendar day (midnight). */
export function calendarToSerial(y: number, m: number, d: number, date1904 = false): number {
  const days = daysFromCivil(y, m, d);
  if (date1904) return days + EPOCH_1904;
  const serial = days + EPOCH_1900;
  return serial <= 60 ? serial - 1 : serial;
}

export function isValidDay(y: number, m: number, d: number): boolean {
  if (!Number.isInteger(y) || !Number.isInteger(m) || !Number.isInteger(d)) return false;
  if (m < 1 || m > 12 || d < 1) return false;
  const dim = [31, y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1];
  return d <= dim;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function isoDay({ y, m, d }: CalendarDay): string {
  return `${String(y).padStart(4, "0")}-${pad2(m)}-${pad2(d)}`;
}

export function isoDateTime(t: CalendarTime): string {
  return `${isoDay(t)}T${pad2(t.H)}:${pad2(t.M)}:${pad2(t.S)}`;
}

export { DAY_MS };
