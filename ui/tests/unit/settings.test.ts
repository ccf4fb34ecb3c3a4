import { describe, expect, it } from 'vitest';

import { shownPath, vendorName, withRuntimeEnabled } from '../../src/settings/java';
import { advancedChanged, resetAdvanced, type LaunchSettings } from '../../src/settings/launch';

describe('the Java list', () => {
  it.each([
    ['/usr/lib/jvm/java-17/bin/java', '/usr/lib/jvm/java-17/bin/java'],
    ['\\\\?\\C:\\Java\\bin\\java.exe', 'C:\\Java\\bin\\java.exe'],
    ['\\\\?\\UNC\\server\\share\\java.exe', '\\\\server\\share\\java.exe'],
    ['C:\\\\?\\odd', 'C:\\\\?\\odd'],
  ])('shows %s as %s', (path, shown) => {
    expect(shownPath(path)).toBe(shown);
  });

  it('names vendors, including the name the launcher sends for OpenJDK', () => {
    expect(['open_jdk', 'openjdk', 'semeru', 'unknown', 'someone'].map(vendorName)).toEqual([
      'OpenJDK',
      'OpenJDK',
      'IBM Semeru',
      'Unknown',
      'someone',
    ]);
    expect(vendorName('constructor')).toBe('constructor');
  });

  it('keeps a new list of disabled paths, each path once', () => {
    const disabled = ['/a'];
    const off = withRuntimeEnabled(disabled, '/b', false);
    expect(off).toEqual(['/a', '/b']);
    expect(off).not.toBe(disabled);
    expect(withRuntimeEnabled(off, '/b', false)).toEqual(['/a', '/b']);
    expect(withRuntimeEnabled(off, '/a', true)).toEqual(['/b']);
  });
});

describe('the advanced launch options', () => {
  const defaults = (): LaunchSettings => ({
    auto_memory: true,
    max_memory: 2048,
    width: 854,
    height: 480,
    fullscreen: false,
    quit_app_after_launch: false,
    gc: 'G1',
    extra_jvm_args: '',
    extra_mc_args: '',
    extra_class_paths: '',
    execute_before_launch: '',
    wrap_command: '',
    execute_after_launch: '',
    ignore_invalid_minecraft_certificates: false,
    ignore_patch_discrepancies: false,
    skip_check_files: false,
  });

  it.each([
    ['gc', 'Z'],
    ['wrap_command', 'gamemoderun'],
    ['ignore_patch_discrepancies', true],
  ] as const)('count as changed once %s is %s, but not for the file check', (key, value) => {
    const launch = defaults();
    launch.skip_check_files = true;
    expect(advancedChanged(launch)).toBe(false);
    (launch as unknown as Record<string, unknown>)[key] = value;
    expect(advancedChanged(launch)).toBe(true);
  });

  it('reset to the defaults, leaving the file check and the basic options alone', () => {
    const launch = {
      ...defaults(),
      gc: 'Serial',
      extra_jvm_args: '-Xss2m',
      ignore_invalid_minecraft_certificates: true,
      skip_check_files: true,
      width: 1280,
    };
    resetAdvanced(launch, defaults());
    expect(launch).toEqual({ ...defaults(), skip_check_files: true, width: 1280 });
  });

  it('count as unchanged when an instance leaves them out', () => {
    expect(advancedChanged({ enable_instance_specific_settings: false })).toBe(false);
    expect(
      advancedChanged({ gc: 'G1', extra_jvm_args: '', ignore_patch_discrepancies: false }),
    ).toBe(false);
    expect(advancedChanged({ gc: 'Z' })).toBe(true);
    expect(advancedChanged({ wrap_command: 'x' })).toBe(true);
    expect(advancedChanged({ ignore_invalid_minecraft_certificates: true })).toBe(true);
  });
});
