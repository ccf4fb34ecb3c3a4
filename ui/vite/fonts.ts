// The fonts that draw the page's twelve languages and the names people type on a machine without
// fonts of its own for them, as one style sheet (`virtual:fonts.css`):
// - Chinese (Simplified and Traditional), Japanese and Korean from Debian's Noto Sans CJK, cut at
//   build time by fonttools' subsetter to the characters the language's message table and the
//   page's own texts use (a whole CJK font is 20 MB). Each cut is a face whose unicode-range is
//   exactly its characters, so a page that shows none of them loads none.
// - Colour emoji from Debian's Noto Color Emoji (bitmaps, which every engine the page meets draws;
//   the emoji fonts of the npm registry are SVG ones, which Chromium and WebKitGTK draw blank),
//   whole, as one face whose unicode-range is the font's own characters: it loads the first time
//   a text holds an emoji, and only then.
// The faces' order in `--cjk-fonts` follows the document's language, so that a character all four
// cuts hold takes the shape its language writes.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  renameSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import type { Plugin } from 'vite';

import { monthName, weekdayName } from '../src/accounts/calendar';

const id = 'virtual:fonts.css';

/** One cut of Noto Sans CJK: its face name, its table, its place in the collection files. */
export interface CjkCut {
  family: string;
  language: string;
  /** The document languages (BCP 47) that put this cut first. */
  lang: string[];
  fontNumber: number;
}

// The face numbers of Debian's NotoSansCJK-*.ttc collections.
export const cjkCuts: CjkCut[] = [
  { family: 'Brask CJK SC', language: 'zh_cn', lang: ['zh', 'zh-CN'], fontNumber: 2 },
  { family: 'Brask CJK TC', language: 'zh_tw', lang: ['zh-TW'], fontNumber: 3 },
  { family: 'Brask CJK JP', language: 'ja_jp', lang: ['ja'], fontNumber: 0 },
  { family: 'Brask CJK KR', language: 'ko_kr', lang: ['ko'], fontNumber: 1 },
];
const weights = [
  { weight: 400, file: 'NotoSansCJK-Regular.ttc' },
  { weight: 700, file: 'NotoSansCJK-Bold.ttc' },
];

/** Ideographs, kana, Hangul, CJK punctuation and full-width forms: from U+2E80 up, emoji aside. */
export const needsCjkFont = (code: number) =>
  code >= 0x2e80 && !(code >= 0x1f000 && code < 0x20000);

/** The code points of a text that a CJK cut must hold, in order. */
export function cjkCodePoints(text: string): number[] {
  const codes = new Set<number>();
  for (const char of text) {
    const code = char.codePointAt(0)!;
    if (needsCjkFont(code)) codes.add(code);
  }
  return [...codes].sort((a, b) => a - b);
}

/** Sorted code points as a CSS unicode-range: "U+4E00-4E01, U+4E03". */
export function unicodeRange(codes: number[]): string {
  const parts: string[] = [];
  for (let i = 0; i < codes.length;) {
    let j = i;
    while (j + 1 < codes.length && codes[j + 1] === codes[j]! + 1) j += 1;
    const hex = (n: number) => n.toString(16).toUpperCase();
    parts.push(i === j ? `U+${hex(codes[i]!)}` : `U+${hex(codes[i]!)}-${hex(codes[j]!)}`);
    i = j + 1;
  }
  return parts.join(', ');
}

function filesUnder(folder: string, accept: (name: string) => boolean): string[] {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && accept(entry.name))
    .map((entry) => join(entry.parentPath, entry.name));
}

/**
 * The names of the days and months the activity calendar writes in the language: the date
 * library of the page makes them, so no table or source holds them.
 */
export function dateNames(language: string): string {
  const days = [0, 1, 2, 3, 4, 5, 6].map((day) => weekdayName(day, language));
  const months = Array.from({ length: 12 }, (_, month) => monthName(month, language));
  return [...days, ...months].join('');
}

/**
 * The characters each cut holds: those of its language's table, the calendar's date names, and
 * those of every other source of the page (the language names the pickers show, whatever a
 * screen writes itself).
 */
export function cutCharacters(source: string): Map<string, number[]> {
  const locales = join(source, 'i18n/locales');
  const own = filesUnder(source, (name) => /\.(ts|vue)$/.test(name))
    .filter((path) => !path.startsWith(locales))
    .map((path) => readFileSync(path, 'utf8'))
    .join('');
  return new Map(
    cjkCuts.map((cut) => [
      cut.family,
      cjkCodePoints(
        own + readFileSync(join(locales, `${cut.language}.ts`), 'utf8') + dateNames(cut.language),
      ),
    ]),
  );
}

/** Runs a program to its end; answers its standard output. */
function run(program: string, args: string[], packageName: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    let errors = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (errors += chunk));
    child.on('error', (error) =>
      reject(
        new Error(
          `${program} could not run (${error.message}): scripts/install-deps installs ${packageName}`,
        ),
      ),
    );
    child.on('exit', (code) =>
      code === 0 ? resolve(output) : reject(new Error(`${program} ended with ${code}: ${errors}`)),
    );
  });
}

/** Fontconfig's character set of a font file ("20 23 2a 30-39 a9"), as sorted code points. */
export function charsetCodePoints(charset: string): number[] {
  return charset
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .flatMap((part) => {
      const [first, last = first] = part.split('-').map((hex) => parseInt(hex, 16));
      return Array.from({ length: last! - first! + 1 }, (_, i) => first! + i);
    });
}

/** What a file is made from, for the name of what is made from it. */
function fileDigest(path: string, ...more: unknown[]): string {
  const { size, mtimeMs } = statSync(path);
  return createHash('sha256')
    .update(JSON.stringify([path, size, mtimeMs, ...more]))
    .digest('hex')
    .slice(0, 16);
}

/** Runs the jobs, at most `limit` at a time. */
async function inTurns(jobs: (() => Promise<void>)[], limit: number): Promise<void> {
  const queue = [...jobs];
  const worker = async () => {
    for (let job = queue.shift(); job; job = queue.shift()) await job();
  };
  await Promise.all(Array.from({ length: Math.min(limit, queue.length) }, worker));
}

export interface FontOptions {
  /** The page's sources (ui/src). */
  source: string;
  /** Where the cuts and the style sheet are written; the same characters reuse earlier cuts. */
  cache: string;
  /** The folder of NotoSansCJK-Regular.ttc and NotoSansCJK-Bold.ttc. */
  cjkFolder?: string;
  emojiFont?: string;
  subsetter?: string;
}

/**
 * Writes the cuts that are missing and the style sheet that names them; answers the sheet's
 * path. A cut's file name is the digest of what it is made from.
 */
export async function writeFontSheet(options: FontOptions): Promise<string> {
  const cjkFolder =
    options.cjkFolder ?? process.env.BRASK_CJK_FONT_DIR ?? '/usr/share/fonts/opentype/noto';
  const subsetter = options.subsetter ?? process.env.BRASK_PYFTSUBSET ?? 'pyftsubset';
  mkdirSync(options.cache, { recursive: true });
  const characters = cutCharacters(options.source);
  const faces: string[] = [];
  const jobs: (() => Promise<void>)[] = [];
  for (const cut of cjkCuts) {
    const codes = characters.get(cut.family)!;
    for (const { weight, file } of weights) {
      const font = join(cjkFolder, file);
      if (!existsSync(font)) {
        throw new Error(`${font} is missing: scripts/install-deps installs fonts-noto-cjk`);
      }
      const digest = fileDigest(font, cut.fontNumber, codes);
      const name = `${cut.family.toLowerCase().replaceAll(' ', '-')}-${weight}-${digest}.woff2`;
      const output = join(options.cache, name);
      if (!existsSync(output)) {
        jobs.push(async () => {
          const list = `${output}.unicodes`;
          writeFileSync(list, codes.map((code) => code.toString(16)).join('\n'));
          const partial = `${output}.part`;
          await run(
            subsetter,
            [
              font,
              `--font-number=${cut.fontNumber}`,
              `--unicodes-file=${list}`,
              '--layout-features=*',
              '--flavor=woff2',
              // The names the licence asks to keep: copyright, trademark, licence and its address.
              '--name-IDs=0,1,2,3,4,5,6,7,13,14',
              `--output-file=${partial}`,
            ],
            'fonttools',
          );
          renameSync(partial, output);
        });
      }
      faces.push(
        [
          '@font-face {',
          `  font-family: '${cut.family}';`,
          '  font-style: normal;',
          '  font-display: swap;',
          `  font-weight: ${weight};`,
          `  src: url('./${name}') format('woff2');`,
          `  unicode-range: ${unicodeRange(codes)};`,
          '}',
        ].join('\n'),
      );
    }
  }
  await inTurns(jobs, 4);

  const emojiFont =
    options.emojiFont ??
    process.env.BRASK_EMOJI_FONT ??
    '/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf';
  if (!existsSync(emojiFont)) {
    throw new Error(
      `${emojiFont} is missing: scripts/install-deps installs fonts-noto-color-emoji`,
    );
  }
  // Its ASCII (the space, digits, "#" and "*" of keycaps) stays with the text faces.
  const charset = await run('fc-query', ['--format=%{charset}', emojiFont], 'fontconfig');
  const emojiCodes = charsetCodePoints(charset).filter((code) => code >= 0x80);
  const emojiName = `brask-emoji-${fileDigest(emojiFont)}.ttf`;
  if (!existsSync(join(options.cache, emojiName))) {
    copyFileSync(emojiFont, join(options.cache, `${emojiName}.part`));
    renameSync(join(options.cache, `${emojiName}.part`), join(options.cache, emojiName));
  }
  faces.push(
    [
      '@font-face {',
      "  font-family: 'Brask Emoji';",
      '  font-style: normal;',
      '  font-display: swap;',
      `  src: url('./${emojiName}') format('truetype');`,
      `  unicode-range: ${unicodeRange(emojiCodes)};`,
      '}',
    ].join('\n'),
  );

  const order = (first: CjkCut) =>
    [first, ...cjkCuts.filter((cut) => cut !== first)].map((cut) => `'${cut.family}'`).join(', ');
  const stacks = cjkCuts.map((cut, index) => {
    const selector =
      index === 0 ? ':root' : cut.lang.map((lang) => `:root:lang(${lang})`).join(', ');
    return `${selector} {\n  --cjk-fonts: ${order(cut)};\n}`;
  });
  const sheet = [...faces, ...stacks].join('\n') + '\n';
  const path = join(options.cache, 'fonts.css');
  if (!existsSync(path) || readFileSync(path, 'utf8') !== sheet) writeFileSync(path, sheet);
  return path;
}

export function pageFonts(): Plugin {
  let sheet: Promise<string> | null = null;
  return {
    name: 'brask-fonts',
    async resolveId(source) {
      if (source !== id) return undefined;
      sheet ??= writeFontSheet({
        source: fileURLToPath(new URL('../src', import.meta.url)),
        cache: fileURLToPath(new URL('../node_modules/.cache/brask-fonts', import.meta.url)),
      });
      return sheet;
    },
  };
}
