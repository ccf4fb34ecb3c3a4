// The texts several screens write from numbers: play time, how long ago something happened and
// sizes. Each takes the caller's message function, so the caller's language applies.
import { useI18n } from 'vue-i18n';

import { i18n } from '../i18n';

/** A message of the catalogue with its named values and, for plural forms, a count. */
export type Translate = (key: string, values?: Record<string, unknown>, count?: number) => string;

/** The message function of the component that calls it. */
export function useTranslate(): Translate {
  const { t } = useI18n();
  return (key, values = {}, count) =>
    count === undefined ? t(key, values) : t(key, values, count);
}

/** The language the window shows, as a language code ("de_de"). */
const shownLanguage = () => String(i18n.global.locale.value);

/** One decimal place with the language's own decimal sign, a whole number without any. */
function oneDecimal(value: number, language: string): string {
  const rounded = Math.round(value * 10) / 10;
  try {
    const format = new Intl.NumberFormat(language.replace('_', '-'), {
      maximumFractionDigits: 1,
      useGrouping: false,
    });
    return format.format(rounded);
  } catch {
    return String(rounded);
  }
}

/**
 * Seconds played as seconds, minutes or hours: 59.9 gives "59 sec", 90 "1.5 min" (in German
 * "1,5 Min.").
 */
export function formatPlaytime(seconds: number, t: Translate, language = shownLanguage()): string {
  if (seconds < 60) return t('game.time.seconds', { count: Math.floor(seconds) });
  const minutes = seconds / 60;
  if (minutes < 60) return t('game.time.minutes', { count: oneDecimal(minutes, language) });
  return t('game.time.hours', { count: oneDecimal(minutes / 60, language) });
}

const dayStart = (date: Date) => new Date(date.getFullYear(), date.getMonth(), date.getDate());

/**
 * A moment (milliseconds since the epoch) against the local calendar: just now or hours ago on
 * the same day, yesterday, the month and day within the year, else the whole date.
 */
export function formatRelativeDate(ms: number, t: Translate, now = Date.now()): string {
  const then = new Date(ms);
  const today = dayStart(new Date(now));
  const day = dayStart(then);
  if (day.getTime() === today.getTime()) {
    // A moment later today (a clock set back) counts as just now.
    const hours = Math.max(0, Math.floor((now - ms) / 3_600_000));
    return hours === 0 ? t('game.time.justNow') : t('game.time.hoursAgo', { count: hours }, hours);
  }
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (day.getTime() === yesterday.getTime()) return t('game.time.yesterday');
  const month = then.getMonth() + 1;
  const date = then.getDate();
  if (then.getFullYear() === today.getFullYear()) {
    return t('game.time.monthDay', { month, day: date });
  }
  return t('game.time.yearMonthDay', { year: then.getFullYear(), month, day: date });
}

const units = ['KB', 'MB', 'GB', 'TB'];

/** A byte count: "1023 B", "1.50 KB", "150.0 KB"; two decimals below 100, else one. */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(value < 100 ? 2 : 1)} ${units[unit]}`;
}
