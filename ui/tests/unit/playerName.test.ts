// The warnings beside an offline player's name.
import { describe, expect, it } from 'vitest';

import { playerNameWarnings } from '../../src/accounts/playerName';

describe('an offline player name', () => {
  it.each([
    ['Steve', []],
    ['  Alex_2  ', []],
    ['', []],
    ['ab', ['length']],
    ['abc', []],
    ['a'.repeat(16), []],
    ['a'.repeat(17), ['length']],
    ['bad name!', ['characters']],
    ['Émile', ['characters']],
    // Counted in characters, not UTF-16 units: three emoji are three characters.
    ['💀💀💀', ['characters']],
    [`${'x'.repeat(30)}../💀`, ['length', 'characters']],
    ['notch', ['duplicate']],
  ])('%j warns %j', (name, warnings) => {
    expect(playerNameWarnings(name, ['Herobrine', 'Notch'])).toEqual(warnings);
  });
});
