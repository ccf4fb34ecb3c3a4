// What an offline player name risks: the game's own names are 3 to 16 of the letters A–Z, digits
// and "_", and servers may refuse others; two offline accounts of one name are one player to a
// server. Any name may still be created: these are warnings.
export type PlayerNameWarning = 'length' | 'characters' | 'duplicate';

const gameCharacters = /^[A-Za-z0-9_]*$/;

/** The warnings for a typed name (blanks around it aside), given the names already taken. */
export function playerNameWarnings(typed: string, taken: Iterable<string>): PlayerNameWarning[] {
  const name = typed.trim();
  if (!name) return [];
  const warnings: PlayerNameWarning[] = [];
  const length = [...name].length;
  if (length < 3 || length > 16) warnings.push('length');
  if (!gameCharacters.test(name)) warnings.push('characters');
  const lower = name.toLowerCase();
  if ([...taken].some((other) => other.trim().toLowerCase() === lower)) warnings.push('duplicate');
  return warnings;
}
