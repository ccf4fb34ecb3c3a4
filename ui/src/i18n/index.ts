// The message catalogue: one table per language, the current language as one reactive value, and
// English for every key a table lacks. Each language's table is the file `locales/<code>.ts`;
// English is part of the page, every other table is loaded the first time its language is shown
// (eleven tables held at once were megabytes of the page's memory for one language on show).
import { createI18n } from 'vue-i18n';

import english from './locales/en_us';

import { latest } from '../newest';
import { polishPlural, russianPlural } from './plural';

/** The language codes, in the order the language choosers offer them, with their own names. */
export const languages = [
  { code: 'en_us', name: 'English' },
  { code: 'zh_cn', name: '简体中文' },
  { code: 'zh_tw', name: '繁體中文' },
  { code: 'ja_jp', name: '日本語' },
  { code: 'ko_kr', name: '한국어' },
  { code: 'de_de', name: 'Deutsch' },
  { code: 'fr_fr', name: 'Français' },
  { code: 'es_es', name: 'Español' },
  { code: 'pt_br', name: 'Português (Brasil)' },
  { code: 'ru_ru', name: 'Русский' },
  { code: 'tr_tr', name: 'Türkçe' },
  { code: 'pl_pl', name: 'Polski' },
] as const;

export type LanguageCode = (typeof languages)[number]['code'];

export type MessageTable = { [key: string]: string | MessageTable };

const loaders = import.meta.glob<MessageTable>(['./locales/*.ts', '!./locales/en_us.ts'], {
  import: 'default',
});
const tableLoaders: Record<string, () => Promise<MessageTable>> = Object.fromEntries(
  Object.entries(loaders).map(([path, load]) => [path.replace(/^.*\/|\.ts$/g, ''), load]),
);

/** The table of `code`, loaded when first asked for; null for a language without one. */
export async function loadTable(code: string): Promise<MessageTable | null> {
  if (code === 'en_us') return english;
  const load = tableLoaders[code];
  return load ? load() : null;
}

/** The catalogue's language until start-up has chosen one; English fills whatever it lacks. */
export const initialLanguage = 'zh_cn';

export function createCatalogue(messages: Record<string, MessageTable> = { en_us: english }) {
  return createI18n({
    legacy: false,
    locale: initialLanguage,
    fallbackLocale: 'en_us',
    messages,
    // A missing key shows English, or the key itself: nothing to warn about at run time.
    missingWarn: false,
    fallbackWarn: false,
    // Descriptions of the catalogue hold markup on purpose; data never goes into a message.
    warnHtmlMessage: false,
    pluralRules: { ru_ru: russianPlural, pl_pl: polishPlural },
  });
}

export const i18n = createCatalogue();

const shownRequests = latest();

/**
 * Shows the language `code`: its table is loaded first, so every text switches at once. Of
 * requests that overlap, the last one wins. A language without a table shows English.
 */
export async function showLanguage(code: string, catalogue = i18n): Promise<void> {
  const current = shownRequests.begin();
  const global = catalogue.global;
  if (!global.availableLocales.includes(code)) {
    const table = await loadTable(code).catch((error: unknown) => {
      console.error(`The messages of ${code} could not be loaded: ${String(error)}`);
      return null;
    });
    if (table) global.setLocaleMessage(code, table);
  }
  if (current()) global.locale.value = code;
}

/**
 * The language the interface starts in: the setting `language` when set (the system is not
 * asked then), else the system's; a system that cannot say leaves the initial language. Start-up
 * shows it before anything is painted, so nobody sees another language first.
 */
export async function startingLanguage(
  setting: string | null | undefined,
  systemLanguage: () => Promise<string>,
): Promise<string> {
  if (setting) return setting;
  const system = await systemLanguage().catch((error: unknown) => {
    console.error(`The system's language is not known: ${String(error)}`);
    return null;
  });
  return system || initialLanguage;
}
