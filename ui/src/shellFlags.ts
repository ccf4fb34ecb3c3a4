// Flags the game view and its overlays share, one set for the whole interface.
import { reactive, ref } from 'vue';

export const instanceSettingsOpen = ref(false);

export const contentOverlays = reactive({
  saves: false,
  mods: false,
  resourcepacks: false,
  screenshots: false,
  packs: false,
});

type Details = { mod: string | null; resourcepack: string | null; pack: string | null };
export const catalogueDetails = reactive<{ modrinth: Details; curseforge: Details }>({
  modrinth: { mod: null, resourcepack: null, pack: null },
  curseforge: { mod: null, resourcepack: null, pack: null },
});
