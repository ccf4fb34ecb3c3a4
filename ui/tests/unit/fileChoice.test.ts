import { describe, expect, it } from 'vitest';

import {
  chooseCurseforgeFile,
  chooseModrinthFile,
  curseforgeDownloadTask,
  modrinthDownloadTask,
  safeFileName,
} from '../../src/content/fileChoice';

const file = (name: string, extra = {}) => ({
  url: `https://cdn.example/${name}`,
  filename: name,
  ...extra,
});
const version = (
  id: string,
  game_versions: string[],
  loaders: string[],
  files = [file(`${id}.jar`)],
) => ({ id, game_versions, loaders, files });

describe('the file a catalogue download takes', () => {
  it('takes the first Modrinth version that fits, else the first with files', () => {
    const versions = [
      version('empty', [], [], []),
      version('forge', ['1.20.1'], ['forge']),
      version('fabric-old', ['1.19.2'], ['fabric']),
      version('any', [], ['fabric']),
      version('fabric', ['1.20.1'], ['fabric']),
    ];
    const wanted = { gameVersion: '1.20.1', loader: 'fabric' };
    expect(chooseModrinthFile(versions, wanted, 'p').version.id).toBe('any');
    expect(chooseModrinthFile(versions.slice(0, 3), wanted, 'p').version.id).toBe('forge');
    expect(chooseModrinthFile(versions, {}, 'p').version.id).toBe('forge');
    const primary = version('v', [], [], [file('a.jar'), file('b.jar', { primary: true })]);
    expect(chooseModrinthFile([primary], wanted, 'p').file.filename).toBe('b.jar');
    expect(() => chooseModrinthFile([version('x', [], [], [])], wanted, 'abc')).toThrow(
      'No compatible Modrinth version found for project abc',
    );
  });

  it('takes the first available CurseForge file, else the first', () => {
    expect(chooseCurseforgeFile([{ id: 1 }, { id: 2, isAvailable: true }], 7).id).toBe(2);
    expect(chooseCurseforgeFile([{ id: 1, isAvailable: false }, { id: 2 }], 7).id).toBe(1);
    expect(() => chooseCurseforgeFile([], 7)).toThrow(
      'No compatible CurseForge file found for mod 7',
    );
  });

  it('builds the jobs with their digests, or none', () => {
    const modrinth = file('m.jar', { size: 12, hashes: { sha512: 'ab', sha1: 'cd' } });
    expect(modrinthDownloadTask(modrinth, '/data/instances/i/mods/')).toEqual({
      url: 'https://cdn.example/m.jar',
      file: '/data/instances/i/mods/m.jar',
      size_bytes: 12,
      checksum: { Sha512: 'ab' },
      task_type: 'ModrinthMod',
    });
    expect(modrinthDownloadTask(file('n.jar'), '/m').checksum).toBe('None');
    const curseforge = {
      fileName: 'c.jar',
      fileLength: 99,
      hashes: [
        { algo: 2, value: 'md5' },
        { algo: 1, value: 'sha1' },
      ],
    };
    expect(curseforgeDownloadTask(curseforge, 'https://edge.example/c.jar', '/p')).toEqual({
      url: 'https://edge.example/c.jar',
      file: '/p/c.jar',
      size_bytes: 99,
      checksum: { Sha1: 'sha1' },
      task_type: 'CurseforgeMod',
    });
    expect(curseforgeDownloadTask({ fileName: 'd.jar' }, 'u', '/p')).toMatchObject({
      size_bytes: null,
      checksum: 'None',
    });
  });

  it.each([
    ['plain.jar', 'plain.jar'],
    ['../../config.toml', 'config.toml'],
    ['/etc/passwd', 'passwd'],
    ['..\\..\\evil.jar', 'evil.jar'],
    ['sub/dir/x.zip', 'x.zip'],
  ])('keeps the base name of %j', (name, base) => {
    expect(safeFileName(name)).toBe(base);
    expect(modrinthDownloadTask(file(name), '/i/mods').file).toBe(`/i/mods/${base}`);
  });

  it.each(['', '..', 'a/..', 'x/.', 'a\0b', 'dir/'])('refuses the file name %j', (name) => {
    expect(() => safeFileName(name)).toThrow('The catalogue gave no usable file name');
  });
});
