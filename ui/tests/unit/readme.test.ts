// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import {
  UNSAFE_CONTENT_TEXT,
  renderDescription,
  renderMarkdown,
  sanitizeHtml,
} from '../../src/content/readme';

// What a readme may hold once shown: no handler, nothing that runs, loads a frame, submits or
// redirects, and only web, mail or picture addresses.
function expectHarmless(html: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = html;
  for (const element of root.querySelectorAll('*')) {
    const tag = element.tagName.toLowerCase();
    expect([
      'script',
      'style',
      'iframe',
      'form',
      'meta',
      'base',
      'object',
      'embed',
      'svg',
      'link',
    ]).not.toContain(tag);
    for (const { name, value } of element.attributes) {
      expect(name, `${tag} keeps ${name}`).not.toMatch(/^on/i);
      expect(['style', 'id', 'name', 'target', 'action', 'formaction']).not.toContain(name);
      if (name === 'href') expect(value).toMatch(/^(https?:|mailto:)/i);
      if (name === 'src') expect(value).toMatch(/^(https?:|data:image\/)/i);
    }
  }
  return root;
}

const cut = (html: string) => html.split(UNSAFE_CONTENT_TEXT).length - 1;

describe('catalogue readmes', () => {
  // Each hostile text, and how many notes stand for what was cut.
  const hostile: [string, string, number][] = [
    ['a picture with an error handler', '<img src=x onerror="alert(1)">', 0],
    ['a frame', '<p>a</p><iframe src="https://evil.example/"></iframe><p>b</p>', 1],
    ['a refresh', '<meta http-equiv="refresh" content="0;url=https://evil.example/">', 1],
    [
      'a form',
      '<form action="https://evil.example/"><input name="q"><button>go</button></form>',
      1,
    ],
    ['a base address', '<base href="https://evil.example/"><a href="/x">x</a>', 1],
    ['a script link', '<a href="javascript:alert(1)">x</a><a href=" JaVaScRiPt:alert(2)">y</a>', 0],
    ['a handler on a good link', '<a href="https://ok.example/" onclick="alert(1)">ok</a>', 0],
    ['an SVG with a handler', '<svg onload="alert(1)"><circle r="4"/></svg>', 1],
    ['a style sheet', '<style>body { display: none }</style><p>text</p>', 1],
    ['an inline style', '<div style="position: fixed; inset: 0">cover</div>', 0],
    ['an object and an embed', '<object data="x.swf"></object><embed src="x.swf">', 2],
    ['a toggle handler', '<details open ontoggle="alert(1)"><summary>s</summary></details>', 0],
    ['a parser trick', '<noscript><p title="</noscript><img src=x onerror=alert(1)>">', 1],
    ['a clobbering name', '<img name="body"><form id="x"></form>', 1],
    ['a data link', '<a href="data:text/html,<script>alert(1)</script>">x</a>', 0],
  ];

  it.each(hostile)('cuts %s', (_, html, notes) => {
    for (const shown of [sanitizeHtml(html), renderMarkdown(html)]) {
      expectHarmless(shown);
      expect(cut(shown)).toBe(notes);
    }
  });

  it('keeps what a readme is made of', () => {
    const html = renderMarkdown(
      [
        '# Title',
        'one line',
        'same paragraph [site](https://example.org/a) ![pic](https://cdn.example/p.png "t")',
        '',
        '| a | b |',
        '|---|---|',
        '| 1 | 2 |',
        '',
        '- [x] done',
        '',
        '<img src="https://cdn.example/q.png" width="64" align="right">',
        '',
        '[local](/relative) [script](javascript:alert(1))',
      ].join('\n'),
    );
    const root = expectHarmless(html);
    expect(root.querySelector('h1')?.textContent).toBe('Title');
    // Single line breaks do not become breaks.
    expect(root.querySelector('p')?.innerHTML).not.toContain('<br>');
    expect(root.querySelector('a')?.getAttribute('href')).toBe('https://example.org/a');
    expect(root.querySelector('img')?.getAttribute('title')).toBe('t');
    expect(root.querySelector('table td')?.textContent).toBe('1');
    const sized = root.querySelector('img[width]');
    expect(sized?.getAttribute('width')).toBe('64');
    expect(sized?.getAttribute('align')).toBe('right');
    const links = [...root.querySelectorAll('a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual(['https://example.org/a', null, null]);
  });

  it('shows only the note for a description with a script or style, however written', () => {
    for (const html of ['<p>x</p><script>alert(1)</script>', '< script>x', '<STYLE >a{}</STYLE>']) {
      const shown = renderDescription(html);
      expect(cut(shown)).toBe(1);
      expect(shown).not.toContain('alert');
    }
    expect(renderDescription('<p>plain <b>text</b></p>')).toBe('<p>plain <b>text</b></p>');
  });
});
