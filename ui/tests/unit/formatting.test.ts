// The game's formatted texts as styled runs: "§" codes and text components.
import { describe, expect, it } from 'vitest';

import { componentRuns, formattedRuns, runsText, type TextRun } from '../../src/content/formatting';

const run = (text: string, style: Partial<TextRun> = {}): TextRun => ({
  text,
  color: null,
  bold: false,
  italic: false,
  underlined: false,
  strikethrough: false,
  obfuscated: false,
  ...style,
});
const green = '#55FF55';

describe('texts with § codes', () => {
  it.each<[string, TextRun[]]>([
    ['plain', [run('plain')]],
    [
      '§aA green §lwalk§r pack',
      [run('A green ', { color: green }), run('walk', { color: green, bold: true }), run(' pack')],
    ],
    // A colour ends the styles before it, as in the game; codes are read in either case.
    [
      '§l§oBold§Cred',
      [run('Bold', { bold: true, italic: true }), run('red', { color: '#FF5555' })],
    ],
    ['§n§mlined', [run('lined', { underlined: true, strikethrough: true })]],
    ['§kxyz', [run('xyz', { obfuscated: true })]],
    ['§x§1§2§3§a§b§chex', [run('hex', { color: '#123ABC' })]],
    // Unknown codes and a § at the end go; nothing of them is shown.
    ['a§zb§', [run('ab')]],
    ['§', []],
    ['<b>not markup</b>', [run('<b>not markup</b>')]],
  ])('%j', (text, runs) => {
    expect(formattedRuns(text)).toEqual(runs);
  });
});

describe('text components', () => {
  it.each<[unknown, TextRun[]]>([
    ['§6gold', [run('gold', { color: '#FFAA00' })]],
    [
      { text: 'A ', color: 'dark_red', extra: [{ text: 'bold', bold: true }, ' tail'] },
      [
        run('A ', { color: '#AA0000' }),
        run('bold', { color: '#AA0000', bold: true }),
        run(' tail', { color: '#AA0000' }),
      ],
    ],
    // A list's first element styles the rest.
    [
      [{ text: '', italic: true }, 'one', { text: 'two', italic: false }],
      [run('one', { italic: true }), run('two')],
    ],
    [{ text: 'x', color: '#12ab34' }, [run('x', { color: '#12ab34' })]],
    [{ text: 'x', color: 'no such colour' }, [run('x')]],
    [{ translate: 'pack.description' }, []],
    [42, [run('42')]],
  ])('%j', (component, runs) => {
    expect(componentRuns(component as never)).toEqual(runs);
  });

  it('stops at a depth no pack needs', () => {
    let deep: unknown = 'bottom';
    for (let i = 0; i < 40; i++) deep = { text: '', extra: [deep] };
    expect(runsText(componentRuns(deep as never))).toBe('');
  });
});
