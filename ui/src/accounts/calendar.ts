// The activity calendar: launches per day over the last year, laid out in week columns with
// Sunday at the top, and the texts around it.
import type { StatisticsEntry } from '../bindings/types';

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

/** Lays out daily counts whose last entry is `today`. */
export function calendarLayout(counts: number[], today: Date): CalendarLayout {
  const first = addDays(midnight(today), -(counts.length - 1));
  const leading = first.getDay();
  const cells = counts.map((count, day) => {
    const date = addDays(first, day);
    return {
      date,
      count,
      level: activityLevel(count),
      tooltip: `${dateText(date)} · ${count} 次启动`,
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
    if (end - column >= 2) months.push({ label: `${month + 1}月`, left: 32 + column * 14 });
    column = end;
  }
  return { leading, cells, columns, months };
}
