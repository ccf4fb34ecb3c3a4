// The message catalogue: one table per language, the current language as one reactive value, and
// English for every key a table lacks. Each language's table is the file `locales/<code>.ts`.
import { createI18n } from 'vue-i18n';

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

const tables = import.meta.glob<MessageTable>('./locales/*.ts', { eager: true, import: 'default' });

/** Every table, by language code. */
export const catalogue: Record<string, MessageTable> = Object.fromEntries(
  Object.entries(tables).map(([path, table]) => [path.replace(/^.*\/|\.ts$/g, ''), table]),
);

export function createCatalogue(messages: Record<string, MessageTable> = catalogue) {
  return createI18n({
    legacy: false,
    locale: 'zh_cn',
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
