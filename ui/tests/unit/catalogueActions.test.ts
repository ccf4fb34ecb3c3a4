// Favourites, translations and a detail view's download against a fake host.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { ref } from 'vue';

import type { Instance } from '../../src/bindings/types';
import { useCatalogueDetailsActions } from '../../src/content/detailsActions';
import {
  isFavorited,
  loadFavorites,
  resetFavorites,
  toggleFavorite,
} from '../../src/content/favorites';
import { loadTranslations, translated } from '../../src/content/translations';
import { i18n } from '../../src/i18n';
import { initial } from '../../src/stores/initial';
import { fakeHost, type FakeHost } from './bridge';

(globalThis as unknown as { localStorage: Partial<Storage> }).localStorage = {
  getItem: () => null,
  setItem: () => {},
};

let host: FakeHost;
beforeEach(() => {
  host = fakeHost();
});
const answer = async (cmd: string, value: unknown) => {
  host.resolve(host.last(cmd), value);
  await host.settle();
};

describe('favourites', () => {
  beforeEach(() => resetFavorites());

  it('change at once and go back when the launcher refuses', async () => {
    const adding = toggleFavorite('curseforge', 'mod', 42);
    expect(isFavorited('curseforge', 'mod', '42')).toBe(true);
    expect(host.last('plugin:content|cmd_add_favorite').args).toEqual({
      platform: 'curseforge',
      contentType: 'mod',
      projectId: '42',
    });
    host.reject(host.last('plugin:content|cmd_add_favorite'), { kind: 'Io', message: 'x' });
    await adding;
    expect(isFavorited('curseforge', 'mod', 42)).toBe(false);
  });

  it('are read once, and again after a failure', async () => {
    const first = loadFavorites();
    host.reject(host.last('plugin:content|cmd_list_favorites'), 'refused');
    await first;
    const second = loadFavorites();
    host.resolve(host.last('plugin:content|cmd_list_favorites'), [
      { platform: 'modrinth', content_type: 'pack', project_id: 'AbC' },
    ]);
    await second;
    await loadFavorites();
    expect(host.posted.filter((c) => c.cmd === 'plugin:content|cmd_list_favorites').length).toBe(2);
    expect(isFavorited('modrinth', 'pack', 'AbC')).toBe(true);
    expect(isFavorited('modrinth', 'pack', 'abc')).toBe(false);
  });
});

describe('translations', () => {
  it('are asked for in Chinese only, once per project', async () => {
    i18n.global.locale.value = 'en_us';
    await loadTranslations('modrinth', ['p1']);
    expect(host.posted).toEqual([]);
    i18n.global.locale.value = 'zh_cn';
    const loading = loadTranslations('curseforge', [7, 7, 8]);
    expect(host.last('plugin:curseforge|cmd_get_mod_translations').args).toEqual({
      modIds: [7, 8],
    });
    host.resolve(host.last('plugin:curseforge|cmd_get_mod_translations'), [
      { modid: 7, translated: '七' },
      { modid: 8, translated: '' },
    ]);
    await loading;
    expect(translated('curseforge', 7)).toBe('七');
    expect(translated('curseforge', 8)).toBeUndefined();
    host.posted.length = 0;
    await loadTranslations('curseforge', [7]);
    expect(host.posted).toEqual([]);
    i18n.global.locale.value = 'en_us';
    expect(translated('curseforge', 7)).toBeUndefined();
  });
});

describe('a detail view download', () => {
  const fabric: Instance = {
    id: 'inst',
    config: {
      name: 'inst',
      runtime: { minecraft: '1.20.1', mod_loader_type: 'Fabric', mod_loader_version: '0.16' },
    },
    installed: true,
    last_played: null,
    has_background: false,
  };

  it('takes a CurseForge file into the mods folder under its own name', async () => {
    initial.instances = [fabric];
    setActivePinia(createPinia());
    const actions = useCatalogueDetailsActions('curseforge', 'mod', ref('77'));
    await answer('plugin:content|cmd_check_mod_installed', { installed: false, mods: [] });
    const install = actions.install();
    expect(actions.operating.value).toBe(true);
    await answer('plugin:folder|cmd_get_instance_root', '/data/instances/inst');
    expect(host.last('plugin:curseforge|cmd_get_mod_files').args).toEqual({
      modId: 77,
      params: { gameVersion: '1.20.1', modLoaderType: 4 },
    });
    await answer('plugin:curseforge|cmd_get_mod_files', {
      data: [
        { id: 1, fileName: 'old.jar', isAvailable: false },
        {
          id: 2,
          fileName: '../../../config.toml',
          isAvailable: true,
          downloadUrl: '',
          fileLength: 10,
          hashes: [{ algo: 1, value: 'f00d' }],
        },
      ],
    });
    expect(host.last('plugin:curseforge|cmd_get_mod_file_download_url').args).toEqual({
      modId: 77,
      fileId: 2,
    });
    await answer('plugin:curseforge|cmd_get_mod_file_download_url', {
      data: 'https://edge.example/2.jar',
    });
    expect(host.last('plugin:download|cmd_spawn_download_task').args.downloadTask).toEqual({
      url: 'https://edge.example/2.jar',
      file: '/data/instances/inst/mods/config.toml',
      size_bytes: 10,
      checksum: { Sha1: 'f00d' },
      task_type: 'CurseforgeMod',
    });
    await answer('plugin:download|cmd_spawn_download_task', null);
    await answer('plugin:content|cmd_parse_mods', []);
    await answer('plugin:content|cmd_check_mod_installed', {
      installed: true,
      mods: [{ path: '/data/instances/inst/mods/config.toml', version: '2.0' }],
    });
    await install;
    expect(actions.operating.value).toBe(false);
    expect(actions.installedVersion.value).toBe('2.0');

    const removing = actions.removeMod();
    expect(host.last('plugin:content|cmd_remove_mod_files').args).toEqual({
      instanceId: 'inst',
      files: ['/data/instances/inst/mods/config.toml'],
    });
    await answer('plugin:content|cmd_remove_mod_files', null);
    await answer('plugin:content|cmd_parse_mods', []);
    await removing;
    expect(actions.installed.value).toBe(false);
  });

  it('shows what is left after a removal that was refused', async () => {
    initial.instances = [fabric];
    setActivePinia(createPinia());
    const actions = useCatalogueDetailsActions('modrinth', 'mod', ref('p'));
    await answer('plugin:content|cmd_check_mod_installed', {
      installed: true,
      mods: [{ path: '/elsewhere/a.jar', version: '1.0' }],
    });
    const removing = actions.removeMod();
    host.reject(host.last('plugin:content|cmd_remove_mod_files'), {
      kind: 'Io',
      message: '1 of 1 files were not removed: /elsewhere/a.jar',
    });
    await host.settle();
    await answer('plugin:content|cmd_parse_mods', []);
    await removing;
    expect(actions.installed.value).toBe(true);
    expect(actions.operating.value).toBe(false);
  });

  it('does nothing without a current instance', async () => {
    initial.instances = [];
    setActivePinia(createPinia());
    const actions = useCatalogueDetailsActions('modrinth', 'pack', ref('p'));
    await actions.install();
    expect(host.posted).toEqual([]);
  });
});
