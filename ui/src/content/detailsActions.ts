// What a catalogue detail view does with its project: the favourite, whether the current
// instance has it installed (mods), downloading a file of it and removing it again.
import { computed, ref, shallowRef, watch, type Ref } from 'vue';

import { checkModInstalled, removeModFiles, type ResolvedMod } from '../bindings/content';
import { getModFileDownloadUrl, getModFiles } from '../bindings/curseforge';
import { getDataLocation, getInstanceRoot } from '../bindings/folder';
import { listProjectVersions } from '../bindings/modrinth';
import { ContentDownloadTask } from '../bindings/tasks';
import type { DownloadTask } from '../bindings/types';
import { errorText } from '../errors';
import { useGameContentStore } from '../stores/gameContent';
import { useInstanceStore } from '../stores/instance';
import {
  curseforgeLoaderNumber,
  favoriteContentType,
  type CatalogueKind,
  type Platform,
} from './catalogue';
import { isFavorited, toggleFavorite } from './favorites';
import {
  chooseCurseforgeFile,
  chooseModrinthFile,
  curseforgeDownloadTask,
  modrinthDownloadTask,
  type Wanted,
} from './fileChoice';

export interface InstalledInfo {
  installed: boolean;
  mods: ResolvedMod[];
}

const contentFolder: Record<CatalogueKind, string> = {
  mod: 'mods',
  resourcepack: 'resourcepacks',
  pack: 'modpacks',
};

/** The folder a download of this kind goes to. */
async function targetFolder(kind: CatalogueKind, instanceId: string): Promise<string> {
  if (kind === 'pack') return `${(await getDataLocation()).root}/${contentFolder.pack}`;
  return `${await getInstanceRoot(instanceId)}/${contentFolder[kind]}`;
}

/** The job for the project's file that best fits what the instance wants. */
async function downloadJob(
  platform: Platform,
  projectId: string,
  wanted: Wanted,
  folder: string,
): Promise<DownloadTask> {
  if (platform === 'modrinth') {
    const versions = await listProjectVersions(projectId, {
      ...(wanted.loader ? { loaders: JSON.stringify([wanted.loader]) } : {}),
      ...(wanted.gameVersion ? { game_versions: JSON.stringify([wanted.gameVersion]) } : {}),
    });
    return modrinthDownloadTask(chooseModrinthFile(versions, wanted, projectId).file, folder);
  }
  const modId = Number(projectId);
  const loaderNumber = wanted.loader ? curseforgeLoaderNumber[wanted.loader] : undefined;
  const answer = await getModFiles(modId, {
    ...(wanted.gameVersion ? { gameVersion: wanted.gameVersion } : {}),
    ...(loaderNumber !== undefined ? { modLoaderType: loaderNumber } : {}),
  });
  const file = chooseCurseforgeFile(answer.data ?? [], modId);
  let url = file.downloadUrl ?? '';
  if (!url) url = (await getModFileDownloadUrl(modId, file.id)).data ?? '';
  return curseforgeDownloadTask(file, url, folder);
}

export function useCatalogueDetailsActions(
  platform: Platform,
  kind: CatalogueKind,
  projectId: Ref<string | null>,
) {
  const instances = useInstanceStore();
  const content = useGameContentStore();
  const contentType = favoriteContentType[kind];
  // Replaced whole by each check, never changed within.
  const installedInfo = shallowRef<InstalledInfo | null>(null);
  const checkingInstalled = ref(false);
  const operating = ref(false);
  // Why the last download failed, until the next one starts or the project changes.
  const installFailure = ref<unknown>(null);

  const favorited = computed(() =>
    projectId.value === null ? false : isFavorited(platform, contentType, projectId.value),
  );
  const installed = computed(() => installedInfo.value?.installed === true);
  const installedVersion = computed(() => installedInfo.value?.mods[0]?.version ?? null);

  async function checkInstalled(): Promise<void> {
    const instanceId = instances.currentInstance?.id;
    const id = projectId.value;
    if (kind !== 'mod' || instanceId === undefined || id === null) return;
    checkingInstalled.value = true;
    try {
      const info = await checkModInstalled(instanceId, platform, id);
      if (projectId.value === id) installedInfo.value = info;
    } catch (error) {
      console.error(`Failed to check mod installed status: ${errorText(error)}`);
      if (projectId.value === id) installedInfo.value = null;
    } finally {
      checkingInstalled.value = false;
    }
  }

  watch(
    projectId,
    () => {
      installedInfo.value = null;
      installFailure.value = null;
      void checkInstalled();
    },
    { immediate: true },
  );

  async function install(): Promise<void> {
    const instance = instances.currentInstance;
    const id = projectId.value;
    if (!instance || id === null || operating.value) return;
    operating.value = true;
    installFailure.value = null;
    try {
      const runtime = instance.config.runtime;
      const wanted: Wanted = {
        ...(runtime.minecraft ? { gameVersion: runtime.minecraft } : {}),
        ...(kind === 'mod' && runtime.mod_loader_type
          ? { loader: runtime.mod_loader_type.toLowerCase() }
          : {}),
      };
      const folder = await targetFolder(kind, instance.id);
      await new ContentDownloadTask(await downloadJob(platform, id, wanted, folder)).start();
      if (kind === 'mod') {
        // The mod listing takes the new file in; the instance's mods list shows it at once.
        await content.refresh('mods', instance.id);
        await checkInstalled();
      }
    } catch (error) {
      console.error(`Failed to download content: ${errorText(error)}`);
      if (projectId.value === id) installFailure.value = error;
    } finally {
      operating.value = false;
    }
  }

  async function removeMod(): Promise<void> {
    const instanceId = instances.currentInstance?.id;
    const files = (installedInfo.value?.mods ?? []).map((mod) => mod.path);
    if (kind !== 'mod' || instanceId === undefined || !installed.value || !files.length) return;
    operating.value = true;
    try {
      await removeModFiles(instanceId, files);
      installedInfo.value = null;
    } catch (error) {
      console.error(`Failed to remove mod: ${errorText(error)}`);
    }
    // What is left is shown whether or not every file went.
    await content
      .refresh('mods', instanceId)
      .catch((error: unknown) => console.error(`Failed to refresh mods: ${errorText(error)}`));
    operating.value = false;
  }

  return {
    isFavorited: favorited,
    toggleFavorite: () =>
      projectId.value === null
        ? Promise.resolve()
        : toggleFavorite(platform, contentType, projectId.value),
    installedInfo,
    installed,
    installedVersion,
    checkingInstalled,
    operating,
    installFailure,
    install,
    removeMod,
  };
}
