// The activity calendar: launches per day over the last year, laid out in week columns with
// Sunday at the top, and the texts around it.
import type { StatisticsEntry } from '../bindings/types';
import type { Translate } from '../game/format';

const DAY = 86_400_000;

const midnight = (date: Date) => new Date(date.getFullYear(), date.getMonth(), date.getDate());
const addDays = (date: Date, days: number) =>
  new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);

/**
 * Launches per day from the same date one year ago (local midnight) to today inclusive; an
 * entry counts on the day its launch time falls in, when that day lies in the range.
 */
export function dailyCounts(entries: StatisticsEntry[], now: Date): number[] {
  const today = midnight(now);
  const start = new Date(today.getFullYear() - 1, today.getMonth(), today.getDate());
  const days = Math.round((today.getTime() - start.getTime()) / DAY) + 1;
  const counts: number[] = new Array(days).fill(0);
  for (const entry of entries) {
    const day = Math.floor((entry.launch_at_unix_secs * 1000 - start.getTime()) / DAY);
    if (day >= 0 && day < days) counts[day]! += 1;
  }
  return counts;
}

/** 0 for none, then 1 up to 2 launches, 2 up to 5, 3 up to 10, 4 above. */
export function activityLevel(count: number | undefined): number {
  if (!count) return 0;
  if (count <= 2) return 1;
  if (count <= 5) return 2;
  if (count <= 10) return 3;
  return 4;
}

export interface CalendarCell {
  date: Date;
  count: number;
  level: number;
  tooltip: string;
}

export interface CalendarLayout {
  /** Empty cells before the first day, so that it falls on its weekday. */
  leading: number;
  cells: CalendarCell[];
  columns: number;
  months: { label: string; left: number }[];
}

const two = (n: number) => String(n).padStart(2, '0');
export const dateText = (date: Date) =>
  `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;

/** A language code of the catalogue ("zh_cn") as the browser's date names know it ("zh-CN"). */
const dateLocale = (language: string) => language.replace('_', '-');

/** The short name of a month (0 to 11) in the language: "Jan", "1月". */
export function monthName(month: number, language: string): string {
  const format = new Intl.DateTimeFormat(dateLocale(language), { month: 'short' });
  return format.format(new Date(2001, month, 1));
}

/** The short name of a weekday (0 Sunday to 6 Saturday) in the language: "Mon", "周一". */
export function weekdayName(day: number, language: string): string {
  const format = new Intl.DateTimeFormat(dateLocale(language), { weekday: 'short' });
  // 2001-01-07 was a Sunday.
  return format.format(new Date(2001, 0, 7 + day));
}

/** Lays out daily counts whose last entry is `today`, its texts in the language given. */
export function calendarLayout(
  counts: number[],
  today: Date,
  t: Translate,
  language: string,
): CalendarLayout {
  const first = addDays(midnight(today), -(counts.length - 1));
  const leading = first.getDay();
  const cells = counts.map((count, day) => {
    const date = addDays(first, day);
    return {
      date,
      count,
      level: activityLevel(count),
      tooltip: t('accounts.calendar.day', { date: dateText(date), count }),
    };
  });
  const columns = Math.ceil((leading + counts.length) / 7);
  // Each column belongs to the month of its Sunday, the first one to the month of the first day;
  // a month's run of at least two columns is labelled at its first column.
  const monthOf = (column: number) =>
    column === 0 ? first.getMonth() : addDays(first, column * 7 - leading).getMonth();
  const months: { label: string; left: number }[] = [];
  for (let column = 0; column < columns;) {
    const month = monthOf(column);
    let end = column + 1;
    while (end < columns && monthOf(end) === month) end += 1;
    if (end - column >= 2)
      months.push({ label: monthName(month, language), left: 32 + column * 14 });
    column = end;
  }
  return { leading, cells, columns, months };
}
