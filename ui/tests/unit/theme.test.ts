import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { applyTheme, switchTheme, themeClass, type ThemeSettings } from '../../src/theme';

const settings = (
  palette: string,
  followSystem: boolean,
  highContrast: boolean,
): ThemeSettings => ({
  palette,
  followSystem,
  highContrast,
});

describe('the theme class', () => {
  it.each([
    // palette, follow, high contrast, system dark, class
    ['Mocha', true, false, true, 'theme-Mocha'],
    ['Mocha', true, false, false, 'theme-Latte'],
    ['Frappe', true, true, false, 'theme-Latte-hc'],
    ['Latte', true, false, true, 'theme-Mocha'],
    ['Mocha', false, false, false, 'theme-Mocha'],
    ['Frappe', false, true, true, 'theme-Frappe-hc'],
    ['Macchiato', false, false, false, 'theme-Macchiato'],
    ['Latte', false, true, true, 'theme-Latte-hc'],
    ['Purple', false, false, true, 'theme-Mocha'],
  ] as const)('%s, following %s, high contrast %s, dark system %s: %s', (p, f, h, dark, name) => {
    expect(themeClass(settings(p, f, h), dark)).toBe(name);
  });
});

// The body's class list, without a browser.
class ClassList {
  names = new Set<string>();
  add = (name: string) => void this.names.add(name);
  remove = (name: string) => void this.names.delete(name);
  contains = (name: string) => this.names.has(name);
  toggle = (name: string, on: boolean) => void (on ? this.add(name) : this.remove(name));
  [Symbol.iterator] = () => this.names[Symbol.iterator]();
}

describe('switching themes', () => {
  let classes: ClassList;
  beforeEach(() => {
    vi.useFakeTimers();
    classes = new ClassList();
    classes.add('theme-Latte');
    classes.add('themed-by-hand');
    classes.add('saving-config');
    vi.stubGlobal('document', { body: { classList: classes } });
    vi.stubGlobal('matchMedia', () => ({ matches: true }));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('replaces every class starting with "theme" and keeps the others', () => {
    applyTheme(settings('Frappe', false, false));
    expect([...classes].sort()).toEqual(['saving-config', 'theme-Frappe']);
  });

  it('fades for 300 ms after the last of two quick switches', () => {
    switchTheme(settings('Frappe', false, false));
    vi.advanceTimersByTime(200);
    switchTheme(settings('Macchiato', false, true));
    vi.advanceTimersByTime(200);
    expect(classes.contains('changing-theme')).toBe(true);
    vi.advanceTimersByTime(100);
    expect(classes.contains('changing-theme')).toBe(false);
    expect(classes.contains('theme-Macchiato-hc')).toBe(true);
  });
});
