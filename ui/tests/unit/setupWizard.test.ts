// The setup wizard's reckoning: which machines take the game maker's Java runtimes, the Java
// step switching them off elsewhere, and the first instance of the newest version.
import { describe, expect, it, vi } from 'vitest';

import type { InstanceConfig, PlatformInfo } from '../../src/bindings/types';
import { createLatestInstance, prepareJavaStep } from '../../src/setup/wizard';

describe('the Java step', () => {
  it('keeps the setting where the runtimes exist and switches it off elsewhere', () => {
    const cases: [PlatformInfo['arch'], string, boolean][] = [
      ['X64', 'Linux', true],
      ['Aarch64', 'Linux', false],
      ['Arm', 'Linux', false],
      ['X86', 'Linux', false],
      ['X64', 'Windows', true],
      ['Aarch64', 'Windows', true],
      ['X86', 'Windows', false],
      ['Aarch64', 'Macos', true],
      ['X64', 'Freebsd', false],
    ];
    for (const [arch, os_family, supported] of cases) {
      const config = { prefer_mojang_java: true };
      expect(prepareJavaStep(config, { arch, os_family }), `${arch} ${os_family}`).toBe(supported);
      expect(config.prefer_mojang_java).toBe(supported);
    }
    const config = { prefer_mojang_java: true };
    expect(prepareJavaStep(config, undefined)).toBe(false);
    expect(config.prefer_mojang_java).toBe(false);
  });
});

describe('the first instance', () => {
  const manifest = async () => ({ latest: { release: '1.21.4', snapshot: '25w02a' } });

  it('creates the newest version of each kind, named in the current language, without an id', async () => {
    const create = vi.fn(async (_config: InstanceConfig) => null);
    const name = (kind: string) => (kind === 'release' ? 'Latest release' : 'Latest snapshot');
    expect(await createLatestInstance('release', { fetchManifest: manifest, create, name })).toBe(
      '1.21.4',
    );
    expect(await createLatestInstance('snapshot', { fetchManifest: manifest, create, name })).toBe(
      '25w02a',
    );
    expect(create.mock.calls.map(([config]) => config)).toEqual([
      {
        name: 'Latest release',
        runtime: { minecraft: '1.21.4', mod_loader_type: null, mod_loader_version: null },
        launch_config: { enable_instance_specific_settings: false },
      },
      {
        name: 'Latest snapshot',
        runtime: { minecraft: '25w02a', mod_loader_type: null, mod_loader_version: null },
        launch_config: { enable_instance_specific_settings: false },
      },
    ]);
  });

  it('fails without creating anything when the manifest names no version', async () => {
    const create = vi.fn(async () => null);
    await expect(
      createLatestInstance('snapshot', {
        fetchManifest: async () => ({ latest: { release: '1.21.4' } }),
        create,
        name: () => 'x',
      }),
    ).rejects.toThrow('no latest snapshot');
    expect(create).not.toHaveBeenCalled();
  });
});
