import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { nextTick } from 'vue';

import type { Config } from '../../src/bindings/types';
import { useGlobalConfigStore } from '../../src/stores/globalConfig';
import { initial } from '../../src/stores/initial';
import { fakeHost, type FakeHost } from './bridge';

const save = 'plugin:config|cmd_save_config';

function stored(): Config {
  return {
    auto_update: true,
    current_account: null,
    appearance: {
      palette_follow_system: true,
      palette: 'Mocha',
      background_camera_move: true,
      background_parallax: true,
      background_image: null,
      background_darkness: 0,
    },
    accessibility: {
      release_reminder: false,
      snapshot_reminder: false,
      change_game_language: true,
      disable_animations: false,
      high_contrast_mode: false,
    },
    language: null,
    update_channel: 'stable',
    disabled_java_runtime: [],
    prefer_mojang_java: true,
    launch: { gc: 'G1' },
    download: {},
    music: {
      enabled: false,
      resume_on_startup: true,
      show_visualizer: true,
      pause_on_launch: false,
      main_volumn: 100,
      main_volumn_background: 25,
    },
  };
}

describe('the settings store', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = fakeHost();
    setActivePinia(createPinia());
  });

  const saves = () => host.posted.filter((c) => c.cmd === save);

  it('links each member to the record and links absent members as null', () => {
    const { language, ...rest } = stored();
    initial.config = rest as Config;
    expect(language).toBeNull();
    const store = useGlobalConfigStore();
    expect(store.language).toBeNull();
    store.language = 'en_us';
    expect(store.config.language).toBe('en_us');
    store.appearance.palette = 'Latte';
    expect(store.config.appearance.palette).toBe('Latte');
  });

  it('saves the whole record after every change, one save after another, in order', async () => {
    initial.config = stored();
    const store = useGlobalConfigStore();
    store.language = 'ru_ru';
    await nextTick();
    await host.settle();
    expect(saves()).toHaveLength(1);
    expect(saves()[0]!.args.config).toMatchObject({ language: 'ru_ru', launch: { gc: 'G1' } });

    // The next change waits for the running save; it then sends the record as it is by then.
    store.accessibility.high_contrast_mode = true;
    await nextTick();
    await host.settle();
    store.appearance.palette = 'Frappe';
    await nextTick();
    await host.settle();
    expect(saves()).toHaveLength(1);

    // A failed save does not stop the ones after it, and stays on show until one succeeds.
    host.reject(saves()[0]!, { kind: 'Io', message: 'disk full' });
    await host.settle();
    expect(store.saveError).toBe('disk full');
    expect(saves()).toHaveLength(2);
    expect(saves()[1]!.args.config).toMatchObject({
      accessibility: { high_contrast_mode: true },
      appearance: { palette: 'Frappe' },
    });
    host.resolve(saves()[1]!, null);
    await host.settle();
    expect(store.saveError).toBeNull();
    expect(saves()).toHaveLength(3);
    host.resolve(saves()[2]!, null);
    await expect(store.saved()).resolves.toBeNull();
  });
});
