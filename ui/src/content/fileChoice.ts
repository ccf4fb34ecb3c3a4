// Which file of a catalogue project is downloaded, and the download job made of it.
import type { CurseforgeFile } from '../bindings/curseforge';
import type { ModrinthFile, ModrinthVersion } from '../bindings/modrinth';
import type { Checksum, DownloadTask } from '../bindings/types';
import { curseforgeHashAlgo } from './catalogue';
import { NoCompatibleFile } from '../network';

/** What the current instance wants of a file; absent members accept anything. */
export interface Wanted {
  gameVersion?: string;
  loader?: string;
}

const numberOrNull = (value: number | undefined) =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;

/** An empty list of a version accepts anything; otherwise it must hold what is wanted. */
const accepts = (list: string[], wanted: string | undefined) =>
  wanted === undefined || list.length === 0 || list.includes(wanted);

/**
 * The name a downloaded file gets: the last part of the catalogue's file name, so that no name a
 * catalogue sends can put the file anywhere but the folder chosen for it.
 */
export function safeFileName(catalogueName: string): string {
  const name = catalogueName.split(/[/\\]/).pop() ?? '';
  if (name === '' || name === '.' || name === '..' || name.includes('\0')) {
    throw new Error(`The catalogue gave no usable file name: ${JSON.stringify(catalogueName)}`);
  }
  return name;
}

/** The download target: the file's own name inside `folder`. */
export const targetPath = (folder: string, catalogueName: string) =>
  `${folder.replace(/\/+$/, '')}/${safeFileName(catalogueName)}`;

/** A file chosen from a Modrinth project's versions. */
export function chooseModrinthFile(
  versions: readonly ModrinthVersion[],
  wanted: Wanted,
  projectId: string,
): { version: ModrinthVersion; file: ModrinthFile } {
  const withFiles = versions.filter((v) => (v.files ?? []).length > 0);
  const version =
    withFiles.find(
      (v) =>
        accepts(v.game_versions ?? [], wanted.gameVersion) &&
        accepts(v.loaders ?? [], wanted.loader),
    ) ?? withFiles[0];
  if (!version)
    throw new NoCompatibleFile(`No compatible Modrinth version found for project ${projectId}`);
  const files = version.files ?? [];
  const file = files.find((f) => f.primary === true) ?? files[0];
  if (!file)
    throw new NoCompatibleFile(`No downloadable file found for Modrinth project ${projectId}`);
  return { version, file };
}

/** The job for a Modrinth file: its SHA-512 checks what arrives. */
export function modrinthDownloadTask(file: ModrinthFile, folder: string): DownloadTask {
  const sha512 = file.hashes?.sha512;
  const checksum: Checksum = sha512 ? { Sha512: sha512 } : 'None';
  return {
    url: file.url ?? '',
    file: targetPath(folder, file.filename ?? ''),
    size_bytes: numberOrNull(file.size),
    checksum,
    task_type: 'ModrinthMod',
  };
}

/** A file chosen from a CurseForge file list: the first available one, else the first. */
export function chooseCurseforgeFile(
  files: readonly CurseforgeFile[],
  modId: number | string,
): CurseforgeFile {
  const file = files.find((f) => f.isAvailable === true) ?? files[0];
  if (!file) throw new NoCompatibleFile(`No compatible CurseForge file found for mod ${modId}`);
  return file;
}

/** The job for a CurseForge file from `url`: its SHA-1 checks what arrives. */
export function curseforgeDownloadTask(
  file: Pick<CurseforgeFile, 'fileName' | 'fileLength' | 'hashes'>,
  url: string,
  folder: string,
): DownloadTask {
  const sha1 = (file.hashes ?? []).find((h) => h.algo === curseforgeHashAlgo.sha1)?.value;
  const checksum: Checksum = sha1 ? { Sha1: sha1 } : 'None';
  return {
    url,
    file: targetPath(folder, file.fileName ?? ''),
    size_bytes: numberOrNull(file.fileLength),
    checksum,
    task_type: 'CurseforgeMod',
  };
}
