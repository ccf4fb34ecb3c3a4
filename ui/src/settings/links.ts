// The addresses the about section opens. The project's own are settings of the build
// (BRASK_SOURCE_URL, BRASK_ISSUES_URL when the front end is built).

export const sourceUrl = __BRASK_SOURCE_URL__;
export const issuesUrl = __BRASK_ISSUES_URL__;
export const usageGuidelinesUrl = 'https://www.minecraft.net/usage-guidelines';

export const creditUrls = {
  osu: 'https://osu.ppy.sh',
  catppuccin: 'https://catppuccin.com',
  bmclapi: 'https://bmclapidoc.bangbang93.com',
} as const;
