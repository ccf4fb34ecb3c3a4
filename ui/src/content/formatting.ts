// The game's formatted texts, as pack descriptions, world names and mod descriptions carry them:
// "§" codes inside a text (a colour, bold, italic, underline, strikethrough, obfuscated, reset)
// and text components with the same styles as members. They become runs of plain text with a
// style each; the page draws them as text, never as markup.
import type { Json, JsonObject } from '../bindings/types';

export interface TextStyle {
  /** A CSS colour ("#55FF55"), or null for the page's own. */
  color: string | null;
  bold: boolean;
  italic: boolean;
  underlined: boolean;
  strikethrough: boolean;
  /** The game scrambles these letters; they are drawn plain. */
  obfuscated: boolean;
}

export interface TextRun extends TextStyle {
  text: string;
}

const plain: TextStyle = {
  color: null,
  bold: false,
  italic: false,
  underlined: false,
  strikethrough: false,
  obfuscated: false,
};

/** The game's sixteen colours by code and by name. */
const colours: [code: string, name: string, hex: string][] = [
  ['0', 'black', '#000000'],
  ['1', 'dark_blue', '#0000AA'],
  ['2', 'dark_green', '#00AA00'],
  ['3', 'dark_aqua', '#00AAAA'],
  ['4', 'dark_red', '#AA0000'],
  ['5', 'dark_purple', '#AA00AA'],
  ['6', 'gold', '#FFAA00'],
  ['7', 'gray', '#AAAAAA'],
  ['8', 'dark_gray', '#555555'],
  ['9', 'blue', '#5555FF'],
  ['a', 'green', '#55FF55'],
  ['b', 'aqua', '#55FFFF'],
  ['c', 'red', '#FF5555'],
  ['d', 'light_purple', '#FF55FF'],
  ['e', 'yellow', '#FFFF55'],
  ['f', 'white', '#FFFFFF'],
];
const colourByCode = new Map(colours.map(([code, , hex]) => [code, hex]));
const colourByName = new Map(colours.map(([, name, hex]) => [name, hex]));
const flagByCode: Record<string, keyof Omit<TextStyle, 'color'>> = {
  k: 'obfuscated',
  l: 'bold',
  m: 'strikethrough',
  n: 'underlined',
  o: 'italic',
};

function push(runs: TextRun[], text: string, style: TextStyle): void {
  if (!text) return;
  const last = runs[runs.length - 1];
  if (last && (Object.keys(plain) as (keyof TextStyle)[]).every((k) => last[k] === style[k])) {
    last.text += text;
  } else {
    runs.push({ ...style, text });
  }
}

// "§x§1§2§3§4§5§6": a colour of any value, as some servers and packs write it.
const hexColour = /^[xX](?:§[0-9a-fA-F]){6}/;

/**
 * A text with "§" codes as styled runs, starting from `base`. A colour code sets the colour and
 * ends the other styles, as in the game; "§r" returns to `base`; an unknown code, and a "§" at
 * the end, are dropped.
 */
export function formattedRuns(text: string, base: TextStyle = plain): TextRun[] {
  const runs: TextRun[] = [];
  let style = { ...base };
  let piece = '';
  for (let i = 0; i < text.length; i++) {
    const character = text[i]!;
    if (character !== '§') {
      piece += character;
      continue;
    }
    push(runs, piece, style);
    piece = '';
    const code = (text[i + 1] ?? '').toLowerCase();
    const rest = text.slice(i + 1);
    if (hexColour.test(rest)) {
      const digits = rest.slice(1, 13).replace(/§/g, '');
      style = { ...plain, color: `#${digits.toUpperCase()}` };
      i += 13;
      continue;
    }
    const colour = colourByCode.get(code);
    if (colour !== undefined) style = { ...plain, color: colour };
    else if (code === 'r') style = { ...base };
    else if (code in flagByCode) style = { ...style, [flagByCode[code]!]: true };
    i += 1;
  }
  push(runs, piece, style);
  return runs;
}

const isObject = (value: Json | undefined): value is JsonObject =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function componentStyle(component: JsonObject, parent: TextStyle): TextStyle {
  const style = { ...parent };
  const colour = component.color;
  if (typeof colour === 'string') {
    style.color = colourByName.get(colour) ?? (/^#[0-9a-fA-F]{6}$/.test(colour) ? colour : null);
  }
  for (const flag of Object.values(flagByCode)) {
    const value = component[flag];
    if (typeof value === 'boolean') style[flag] = value;
  }
  return style;
}

function collect(value: Json | undefined, style: TextStyle, runs: TextRun[], depth: number): void {
  if (depth > 16) return;
  if (typeof value === 'string') {
    for (const run of formattedRuns(value, style)) push(runs, run.text, run);
  } else if (typeof value === 'number' || typeof value === 'boolean') {
    push(runs, String(value), style);
  } else if (Array.isArray(value)) {
    // A list's first element is the parent of the rest.
    const [first, ...rest] = value;
    if (first === undefined) return;
    const inner = isObject(first) ? componentStyle(first, style) : style;
    collect(first, style, runs, depth + 1);
    for (const item of rest) collect(item, inner, runs, depth + 1);
  } else if (isObject(value)) {
    const own = componentStyle(value, style);
    collect(value.text, own, runs, depth + 1);
    // The extra parts are siblings: each takes the component's style, none another's.
    const extra = Array.isArray(value.extra) ? value.extra : [value.extra];
    for (const part of extra) collect(part, own, runs, depth + 1);
  }
}

/** A text component (a text, an object with `text` and `extra`, or a list) as styled runs. */
export function componentRuns(value: Json | undefined): TextRun[] {
  const runs: TextRun[] = [];
  collect(value, plain, runs, 0);
  return runs;
}

/** The text of the runs without their styles. */
export const runsText = (runs: TextRun[]) => runs.map((run) => run.text).join('');
