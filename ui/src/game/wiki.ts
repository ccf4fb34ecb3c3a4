// The game wiki's page of a game version, opened in the system's browser.
export function gameWikiPage(version: string, chinese: boolean): string {
  const name = encodeURIComponent(version);
  return chinese
    ? `https://zh.minecraft.wiki/w/Java%E7%89%88${name}`
    : `https://minecraft.wiki/w/Java_Edition_${name}`;
}
