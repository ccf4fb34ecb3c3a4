// The screens the game view lays over itself: the five content overlays and the six catalogue
// detail views, each loaded the first time it opens (the readme renderer and sanitiser with them).
import { defineAsyncComponent, type Component } from 'vue';

import type { CatalogueKind, Platform } from '../../content/catalogue';

export type ContentOverlay = 'saves' | 'mods' | 'resourcepacks' | 'screenshots' | 'packs';

const catalogueView = (name: 'ContentMods' | 'ContentResourcepacks' | 'ContentPacks') =>
  defineAsyncComponent(() => import('./catalogueViews').then((views) => views[name]));

export const contentOverlayViews: Record<ContentOverlay, Component> = {
  saves: defineAsyncComponent(() => import('./ContentSaves.vue')),
  mods: catalogueView('ContentMods'),
  resourcepacks: catalogueView('ContentResourcepacks'),
  screenshots: defineAsyncComponent(() => import('./ContentScreenshots.vue')),
  packs: catalogueView('ContentPacks'),
};

const detailView = (platform: Platform, kind: CatalogueKind) =>
  defineAsyncComponent(() =>
    import('./catalogueViews').then((views) => views.catalogueDetailViews[platform][kind]),
  );

export const catalogueDetailOverlayViews: Record<Platform, Record<CatalogueKind, Component>> = {
  modrinth: {
    mod: detailView('modrinth', 'mod'),
    resourcepack: detailView('modrinth', 'resourcepack'),
    pack: detailView('modrinth', 'pack'),
  },
  curseforge: {
    mod: detailView('curseforge', 'mod'),
    resourcepack: detailView('curseforge', 'resourcepack'),
    pack: detailView('curseforge', 'pack'),
  },
};
