// The content overlays with catalogue sources, the six catalogue lists and the six detail views,
// by the names the game view and the command palette know them by: one overlay, one list and one
// detail component, each set to a catalogue and a kind.
import { type Component, defineComponent, h } from 'vue';

import type { CatalogueKind, Platform } from '../../content/catalogue';
import CatalogueDetails from './CatalogueDetails.vue';
import CatalogueList from './CatalogueList.vue';
import ContentSourcesOverlay from './ContentSourcesOverlay.vue';

/** A named component that draws `component` with `props`. */
const named = (name: string, component: Component, props: Record<string, string>) =>
  defineComponent({ name, setup: () => () => h(component, props) });

const list = (name: string, platform: Platform, kind: CatalogueKind) =>
  named(name, CatalogueList, { platform, kind });
const details = (name: string, platform: Platform, kind: CatalogueKind) =>
  named(name, CatalogueDetails, { platform, kind });
const overlay = (name: string, kind: CatalogueKind) => named(name, ContentSourcesOverlay, { kind });

export const ContentMods = overlay('ContentMods', 'mod');
export const ContentResourcepacks = overlay('ContentResourcepacks', 'resourcepack');
export const ContentPacks = overlay('ContentPacks', 'pack');

export const ContentModsModrinth = list('ContentModsModrinth', 'modrinth', 'mod');
export const ContentModsCurseforge = list('ContentModsCurseforge', 'curseforge', 'mod');
export const ContentResourcepacksModrinth = list(
  'ContentResourcepacksModrinth',
  'modrinth',
  'resourcepack',
);
export const ContentResourcepacksCurseforge = list(
  'ContentResourcepacksCurseforge',
  'curseforge',
  'resourcepack',
);
export const ContentPacksModrinth = list('ContentPacksModrinth', 'modrinth', 'pack');
export const ContentPacksCurseforge = list('ContentPacksCurseforge', 'curseforge', 'pack');

export const ContentModrinthModDetails = details('ContentModrinthModDetails', 'modrinth', 'mod');
export const ContentModrinthResourcepackDetails = details(
  'ContentModrinthResourcepackDetails',
  'modrinth',
  'resourcepack',
);
export const ContentModrinthPackDetails = details('ContentModrinthPackDetails', 'modrinth', 'pack');
export const ContentCurseforgeModDetails = details(
  'ContentCurseforgeModDetails',
  'curseforge',
  'mod',
);
export const ContentCurseforgeResourcepackDetails = details(
  'ContentCurseforgeResourcepackDetails',
  'curseforge',
  'resourcepack',
);
export const ContentCurseforgePackDetails = details(
  'ContentCurseforgePackDetails',
  'curseforge',
  'pack',
);

/** The detail view of each catalogue and kind, as the game view places them. */
export const catalogueDetailViews = {
  modrinth: {
    mod: ContentModrinthModDetails,
    resourcepack: ContentModrinthResourcepackDetails,
    pack: ContentModrinthPackDetails,
  },
  curseforge: {
    mod: ContentCurseforgeModDetails,
    resourcepack: ContentCurseforgeResourcepackDetails,
    pack: ContentCurseforgePackDetails,
  },
};
